// Image services standing in for DorvWS and DorvD in the view window's
// tests: each call is recorded in the state the test binds, and answers as
// the state says.
#ifndef KQZ_FAKEIMAGING_H
#define KQZ_FAKEIMAGING_H

#include "kqz/win_base.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct FakeImagingState {
    std::map<ULONG, ULONG> dspAttrs;                    // display attributes set (numbers)
    std::map<ULONG, std::string> dspTexts;              // display attributes set (texts)
    std::map<std::pair<ULONG, ULONG>, ULONG> menus;     // (menu, item) -> enabled
    std::map<ULONG, ULONG> buttons;                     // speed-bar button -> state
    std::map<std::pair<ULONG, ULONG>, ULONG> wsAttrs;   // (object, query) -> answer
    std::map<ULONG, std::string> dspClasses, wsClasses; // content class -> what was registered
    std::vector<std::string> calls;
    std::vector<std::string> loaded; // the bytes of each SimWsLoadObj, in order
    std::string toStore;             // what SimWsStoreObj hands out
    HWND dspFrame = 0, dspParent = 0, dspOwner = 0;
    HWND iconFrame = 0;       // a frame showing the icon the display was made with, as the display's would
    ULONG createFailure = 0;  // SimWsCreateObj answers this when set
    ULONG displayFailure = 0; // SimDspCreateWin answers this when set
};

using PFNFAKEIMAGINGBIND = void (*)(FakeImagingState *);

#endif
