// The view window's rules, apart from its window and from the library and
// image services it drives: which parts are opened and in what order they
// load, which display functions a user gets, what a save creates, writes and
// deletes. Everything it asks of the outside goes through Ports, so that the
// window (viewwin.cpp) passes the real library and image services and the
// tests pass their own.
//
// All of it runs on the view window's thread: the library's completions and
// the services' events arrive as posted messages, so loads and saves never
// overlap.
#ifndef KQZ_VIEWCORE_H
#define KQZ_VIEWCORE_H

#include "kqzfmsettings.h"
#include "kqzovw.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kqz::vw {

// Codes and messages of the view window.
constexpr ULONG kRcNoMemory = 5001, kRcNoPart = 6753, kRcBusy = 6265;
constexpr ULONG kMsgRetry = 4320, kMsgPartsLost = 4330, kMsgAnnotLost = 4331, kMsgSaveFailed = 6625;
constexpr ULONG kMsgHandlerRuns = 2703, kMsgHandlerReg = 6755, kMsgTooManyParts = 4332;
constexpr ULONG kStrStatusLoading = 1008, kStrStatusLoaded = 1006, kStrTitle = 1001;
constexpr ULONG kAffContent = 128, kAffAnnotation = 8;
constexpr ULONG kCodePageNoAnnotations = 1381;
constexpr ULONG kHandlerProgram = 3; // a content-class handler kind: an outside program

// Image-services attributes the view uses.
constexpr ULONG kWsPageList = 13, kWsPages = 17, kWsParent = 18, kWsDamaged = 20, kWsChanged = 39, kWsTracking = 40,
                kWsAnnotations = 41;
constexpr ULONG kDspCacheAhead = 7, kDspCacheKept = 8, kDspCurrent = 12, kDspShown = 40, kDspStatus = 43,
                kDspUpdate = 45, kDspUpdateWait = 5;
constexpr ULONG kMenuEnable = 40, kMenuBar = 1, kMenuPopup = 2;
constexpr ULONG kButtonOff = 3, kButtonOn = 4, kButtonShown = 5, kButtonGreyed = 6;

// What a part is loaded as.
struct LoadSpec {
    ULONG ulKind = VW_SLOT_CONTENT;
    ULONG ulContentClass = 0;
    ULONG hParent = 0;         // the working set, or the annotation's page
    bool fDisplayOnly = false; // a content part opened for display
    bool fAnnotation = false;  // an annotation on its page at x, y
    ULONG x = 0, y = 0;
};

// The outside, as the view window uses it.
class Ports {
public:
    virtual ~Ports() = default;
    // The library's document parts.
    virtual ULONG StartOpen(ULONG index, const OBJ &obj) = 0;                       // completion: Core::OnOpenComplete
    virtual ULONG LoadPart(void *hPart, const LoadSpec &spec, ULONG *phObject) = 0; // read whole, load
    virtual void ClosePart(void *hPart) = 0;
    virtual ULONG CreatePart(const OBJ &obj) = 0; // a page part
    virtual ULONG StorePart(ULONG hObject, ULONG ulContentClass, ULONG ulMode, const OBJ &obj) = 0;
    virtual ULONG StoreNewAnnotations(ULONG hWorkingSet, const OBJ &obj, const ANNOTATIONSTRUCT &aff) = 0;
    virtual ULONG DeletePart(const OBJ &obj) = 0;
    // The image services.
    virtual ULONG WsQuery(ULONG hObject, ULONG ulAttr, ULONG *pValue) = 0;
    virtual ULONG WsSet(ULONG hObject, ULONG ulAttr, ULONG ulValue) = 0;
    virtual ULONG WsFindPage(ULONG hIn, ULONG ulIndex, ULONG *phPage) = 0;
    virtual ULONG HandlerKind(ULONG ulContentClass, ULONG *pulKind) = 0;
    virtual ULONG StartTracking() = 0; // the page-added and leaf-changed events
    virtual void StopTracking() = 0;
    virtual ULONG DspSet(ULONG ulAttr, ULONG ulValue) = 0;
    virtual ULONG DspSetText(ULONG ulAttr, const std::string &text) = 0;
    virtual ULONG DspQuery(ULONG ulAttr, ULONG *pValue) = 0;
    virtual ULONG DspSetMenu(ULONG ulMenu, ULONG ulItem, ULONG ulAttr, ULONG ulValue) = 0;
    virtual ULONG DspSetSpeedBar(ULONG ulButton, ULONG ulState) = 0;
    virtual ULONG DspGotoPage(ULONG hPage) = 0;
    virtual ULONG DspSetClassTable(ULONG ulContentClass, const char *pszProgram, const char *pszWorkDir,
                                   const char *pszHandler, const char *pszArgs) = 0;
    virtual ULONG WsSetClassTable(ULONG ulContentClass, const char *pszModule, const char *pszText1,
                                  const char *pszText2) = 0;
    // The user and the library object window.
    virtual USHORT Message(ULONG ulMsg, ULONG flStyle, const std::vector<std::string> &inserts) = 0;
    virtual std::string String(ULONG ulId) = 0;
    virtual void PostOpenResult(LONG lCode) = 0;
    virtual void PostSaveResult(LONG lCode) = 0;
    virtual void Log(const char *pszCall, ULONG ulRc) = 0;
    virtual ULONG FirstCodePage() = 0;
};

// The record of one open, from the first part's open to the last completion.
struct OpenControl {
    ULONG issued = 0, handled = 0;
    LONG lastLoaded = -1; // -1 none yet
    bool failed = false;
    LONG lastContent = -1;
    ULONG startPage = 0;
    std::array<void *, VW_MAX_PARTS> handles{}; // null: not yet completed
    std::array<bool, VW_MAX_PARTS> loaded{};
    std::array<const AFFTOCENTRYSTRUCT *, VW_MAX_PARTS> entry{};
    std::array<LONG, VW_MAX_PARTS> contentOf{}; // an annotation's content slot, -1 none
    bool answered = false;                      // the library object window told (part 0 shown, or failed)
    bool damaged = false;                       // a loaded part has pages that cannot be shown
};

// Which functions a privilege grants: the first granted of 167, 166, 165, 164 decides.
using PrivilegeCheck = bool (*)(const char *pszPrivString, USHORT usPrivilege);
void SwitchesFromPrivileges(VIEWDATA &v, const char *pszPrivString, PrivilegeCheck check);

// The content-class handler records, given to the display's and the
// working set's class tables.
void RegisterHandlers(Ports &p, const CONTENTCLASSHANDLER *records, ULONG count);

// Display attributes 7 and 8 from KQZCACHEPAGE (null or empty: untouched).
void ApplyPageCache(Ports &p, const char *pszValue);

class Core {
public:
    Core(VIEWDATA &view, Ports &ports) : v_(view), p_(ports) {}
    ~Core();

    // Opens the parts of the document the open block names (from
    // WM_DM_OPENOBJECT): 0, 5001 or 6753.
    ULONG Open(AFFTOCENTRYSTRUCT *entries, ULONG count, ULONG openMode, ULONG startPage);
    // A part's open completed (WM_VW_OPEN_COMPLETE).
    void OnOpenComplete(ULONG index, ULONG rc, void *hPart);
    bool Opening() const { return ctl_ != nullptr; }

    // The working set reports a page added (WM_VW_PAGE_ADD) or a changed leaf.
    void OnPageAdded();
    void OnLeafChanged(ULONG hObject, ULONG ulKind);

    // WM_DM_REQUESTCLOSEOBJECT: 0, 1 when changed, 2 refused.
    LONG RequestClose();
    // WM_DM_SAVEOBJECT: stores and posts the result.
    void Save();
    // VWSaveObject: 0 or the first failure.
    ULONG StoreParts();
    // Forgets the document (WM_DM_CLOSEOBJECT without destroy).
    void Reset();

    // The display's menu items and speed-bar buttons set from the switches;
    // fOpened: the last part has loaded (buttons of S3 to S7 become usable).
    void ShowSwitches(bool fOpened);

private:
    ULONG LoadSlot(ULONG k);
    void Fail(ULONG index, ULONG rc);
    void Finished();
    void RemoveSlot(ULONG k);
    ULONG NextPartNumber() const;
    LONG SlotOfObject(ULONG hObject) const;

    VIEWDATA &v_;
    Ports &p_;
    std::unique_ptr<OpenControl> ctl_;
    std::vector<std::unique_ptr<VWADDEDPAGE>> added_; // pages added since the last save, in order
};

} // namespace kqz::vw

#endif
