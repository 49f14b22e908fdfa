// A stand-in for the image services' working-set and display entries that
// the image-host exits call back: a test binds its state to the module
// (loaded by name as DorvWS and DorvD from the test root's DLL folder) and
// says what each query answers.
#ifndef KQZ_FAKEHOST_H
#define KQZ_FAKEHOST_H

#include "kqz/dos_base.h"

#include <map>
#include <string>
#include <utility>

struct FakeHostState {
    std::map<std::pair<ULONG, ULONG>, ULONG> attrs; // (object or display, attribute) -> value
    std::map<ULONG, std::string> content;           // object -> its content (query 19)
    std::map<ULONG, std::string> stored;            // object -> what SimWsSetObj read from a file
    ULONG queryFailure = 0;                         // answered by every SimWsQueryObj when set
    ULONG dspFailure = 0;                           // answered by every SimDspQueryWin when set
    ULONG setFailure = 0;
    int setCalls = 0;
};

using PFNFAKEHOSTBIND = void (*)(FakeHostState *);
#define FAKEHOST_MODULE "kqzfakehost"

#endif
