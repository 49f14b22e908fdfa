// The QueryForm window: an invisible window that owns one form of the form
// manager, keeps the form's state, runs its searches and opens what they
// find. Everything runs on the window thread of the client that created it;
// the search itself runs on a thread of the client interface and reaches
// the form only through its posted reply.
#include "qfclasses.h"
#include "qfcore.h"

#include "kqzofrmg.h"
#include "kqzolw.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaulkup.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauoim.h"
#include "kqzaustr.h"
#include "kqzdbcs.h"
#include "kqzauux.h"
#include "kqzauwin.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"
#include "kqzoar.h"

#include "kqz/win.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace kqz::qf;

constexpr const char *kSource = "KQZOSRQF\\QFFORM";
constexpr const char *kClassQueryForm = "QueryForm";
constexpr const char *kClassProgInd = "ProgInd";
constexpr ULONG kWindowData = 376;
constexpr ULONG kProgIndData = 26;
constexpr ULONG kWindowId = 28;
constexpr USHORT kFrameId = 11;
constexpr USHORT kCallerWord = 11100;
// Bounds the wait for the forms mutex to five seconds. QFCreateQueryFormWin gives up and returns 0
// when the lock is not obtained in that time.
constexpr auto kFormsWait = std::chrono::milliseconds(5000);

// Messages, strings and dialogs.
constexpr uint32_t kMsgNoMemory = 5001;
constexpr uint32_t kMsgLoadString = 6501;
constexpr uint32_t kMsgDialogFailed = 6502;
constexpr uint32_t kMsgCallFailed = 6506;
constexpr uint32_t kMsgWindowCall = 6511;
constexpr uint32_t kMsgConfigWrite = 6540;
constexpr uint32_t kMsgOpenCall = 6562;
constexpr uint32_t kMsgFormStep = 6581;
constexpr uint32_t kMsgNoOpenPriv = 6765;
constexpr uint32_t kMsgNotOpened = 6771;
constexpr uint32_t kMsgOther = 6772;
constexpr uint32_t kMsgFormFailed = 6773;
constexpr uint32_t kMsgSearchFailed = 6775;
constexpr uint32_t kMsgUnknownClass = 6782;
constexpr uint32_t kMsgWindowNotCreated = 6783;
constexpr uint32_t kMsgNoView = 6784;
constexpr uint32_t kMsgSendData = 6785;
constexpr uint32_t kMsgRebuildFailed = 6786;
constexpr uint32_t kMsgResetFlags = 6787;
constexpr uint32_t kMsgFieldInError = 6788;
constexpr uint32_t kMsgFieldAudit = 6795;
constexpr uint32_t kMsgTooManyQuestion = 6797;
constexpr uint32_t kMsgTooManyOpen = 4307;
constexpr uint32_t kMsgNotPosted = 11830;
constexpr uint32_t kStrCaption = 11101;
constexpr uint32_t kStrCaptionEmbedded = 11102;
constexpr uint32_t kStrAllViewName = 11103;
constexpr uint32_t kStrAllMnemonic = 11104;
constexpr uint32_t kStrAllDisplay = 20619;
constexpr uint32_t kStrFirstLabel = 11220;
// The labels are read from consecutive string ids starting at kStrFirstLabel, so five buttons use
// 11220 to 11224. The label array in Process and the label pointers handed to the form manager
// have this size too.
constexpr int kButtons = 5;
constexpr ULONG kDlgSearching = 11300;
constexpr ULONG kDlgNoItems = 11310;
constexpr ULONG kDlgOptions = 11320;
constexpr ULONG kDidSearchHelp = 11301;
constexpr ULONG kDidSearchStop = 11302;
constexpr ULONG kDidSearchClose = 11303;
constexpr ULONG kDidNoItemOk = 11311;
constexpr ULONG kDidNoItemIcon = 11313;
constexpr ULONG kDidOptTitle = 11321;
constexpr ULONG kDidOptSet = 11329;
constexpr ULONG kDidOptCancel = 11332;
constexpr ULONG kHelpStandAlone = 51156;
constexpr ULONG kHelpEmbedded = 51157;
constexpr ULONG kHelpKeys = 10542;
constexpr ULONG kQueryKeysHelp = 560;
constexpr USHORT kCmdSearch = 5005;
constexpr USHORT kCmdOptions = 5007;
constexpr USHORT kCmdClear = 5008;
constexpr USHORT kCmdSave = 5012;
constexpr USHORT kCnfLastView = 3021;
constexpr USHORT kCnfLastViewKey = 7;
constexpr ULONG kRcRunning = 1001;
constexpr ULONG kRcExitFailed = 5005;
constexpr ULONG kRcNoMemory = 5006;
constexpr ULONG kRcNothing = 5047;
constexpr ULONG kRcTooMany = 9036;
constexpr ULONG kRcTooManyMore = 9037;
constexpr ULONG kRcTocOneItem = 6236;
constexpr ULONG kOpenCancelled = 113;
constexpr USHORT kPrivSearch = 154;
// Asks for the reply as a posted message. InitiateSearch fills in the window, the message id and
// the first parameter that go with it.
constexpr USHORT kAsyncPost = 6;
constexpr USHORT kStatDyn = 1;
constexpr int16_t kNoFocusChange = FM_COMPUTE;

// The check boxes of the options dialog with their option bits.
struct OptionBox {
    ULONG id;
    uint16_t bit;
};
// The order matters for the first two entries: OptionsDlgProc disables them by index for an
// embedded form, so the document and folder boxes must stay in front.
constexpr OptionBox kOptionBoxes[] = {{11322, QF_OPT_DOCUMENTS},   {11323, QF_OPT_FOLDERS},
                                      {11324, QF_OPT_WIP_ACTIVE},  {11325, QF_OPT_WIP_NEVER},
                                      {11326, QF_OPT_WIP_REMOVED}, {11327, QF_OPT_WIP_COMPLETED},
                                      {11328, QF_OPT_SUSP_ACTIVE}, {11331, QF_OPT_SUSP_SUSPENDED}};

// The reply block of one search: the library fills its RCSTRUCT and posts
// the block's address; the rest is the form's.
struct QFSEARCHREPLY {
    RCSTRUCT rc;
    LIBSEARCHCRITERIASTRUCT criteria;
    // Filled on the user exit path, where rc.ulParam1 points back into this array. FreeReply
    // compares the two addresses to tell this storage from a block the library allocated.
    char itemId[UID_LENGTH];
    ULONG ulMemListRequest;
    // Copied from SearchTickets when the search starts and compared when the reply arrives. This
    // is how a reply finds out that its search was stopped or replaced.
    uint32_t ticket;
    // Owned by the block. The criteria point at this text while the search runs on another thread,
    // so it must live until the reply has been handled.
    char *pszText;
    ASYNCCTLSTRUCT async;
};
static_assert(offsetof(QFSEARCHREPLY, rc) == 0, "the block is known by its RCSTRUCT");

// Carries a window and the results for it from Apply to WindowCreate through a posted message. The
// window handle travels in rc.ulParam1, and WindowCreate deletes the block.
struct QFRESULTSBLOCK {
    RCSTRUCT rc;
    char item[UID_LENGTH];
    USHORT usCount;
};

// The state of one form, reached through the window pointer at QWL_USER. QFCreateQueryFormWin
// allocates it, the window owns it from the moment the set-up message is posted, and WM_DESTROY
// deletes it. Code that has called Terminate successfully must therefore not touch it again.
struct QfData {
    int16_t number = 1;
    bool embedded = false;
    HWND self = 0;
    HWND form = 0;
    // pAttrs and pFields belong to the form and are released by FreeClassData. Field 0 is the
    // class name; the attributes refer to fields from 1 up through sFieldPos.
    FRMCLASSINFO cls{};
    // 0 means that no options have been read yet. ReadOptions leaves a nonzero value in every
    // case, because both defaults are nonzero and a stored zero is ignored.
    uint16_t options = 0;
    HWND frameControls[3] = {};
    bool dialogUp = false;
    HWND dialog = 0;
    bool stoppedByUser = false;
    // Set just around the close that the window procedure sends to the searching dialog when the
    // reply is in. It keeps that close from counting as the user's Stop.
    bool closingOnReply = false;
    // While this is set Terminate refuses to run, since the set-up code further up the call stack
    // still uses this data.
    bool setupRunning = false;
    HWND owner = 0;
    // The window that SetupQueryForm disabled for an embedded form. It is remembered so that
    // Terminate enables the same one again, and so that a rebuild does not repeat the search for
    // it.
    HWND disabledApp = 0;
    std::string caption;
    ResultsJoin join;
    SearchTickets tickets;
    // Set at the start of Terminate. A second request that comes in while the first is still
    // releasing things returns at once with success.
    bool ended = false;
};

// The process's share of all query forms.
struct Process {
    std::timed_mutex formsMutex;
    FormNumbers numbers;
    bool labelsLoaded = false;
    std::string labels[kButtons];
    USHORT lastView = 0;
    // The class list used by the open forms, with the all-classes entry last. SetupQueryForm
    // relies on that position when it needs a fallback view.
    std::vector<DOCCLASSENTRY> shared;
    // Fixed-size text cells of FM_LIST_ENTRY_SIZE bytes, one for each entry of shared and in the
    // same order. The class field of a form points straight into this buffer, so it must not be
    // changed or cleared while a form is open.
    std::vector<char> prompts;
    SIMSESSION *session = nullptr;
    HMODULE resources = 0;
};
Process &P()
{
    static Process p;
    return p;
}

void Log(unsigned line, uint32_t msg, uint32_t rc = 0, const char *call = nullptr)
{
    if (call) {
        const std::string code = std::to_string(rc);
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str());
    } else {
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, "");
    }
}

USHORT Show(HWND owner, uint32_t msg, ULONG style, const char *insert = nullptr)
{
    return MsgDisplayMessage(static_cast<uint32_t>(owner), 0, nullptr, msg, style, 0, insert, nullptr);
}

QfData *Data(HWND hwnd)
{
    return static_cast<QfData *>(WinQueryWindowPtr(hwnd, QWL_USER));
}

HWND Frame(const QfData &d)
{
    return d.form ? WinQueryWindow(d.form, QW_PARENT) : 0;
}

// An embedded form reports to the window that embeds it. A stand-alone form reports to itself, and
// the WM_QFM_NOTIFY case of QueryFormWinProc then does the owner's part.
HWND Target(const QfData &d)
{
    return d.embedded ? d.owner : d.self;
}

std::string LoadText(uint32_t id)
{
    char buf[DA_MESSAGE_SIZE] = {};
    // A missing string comes back as an empty text, which the callers test for.
    if (WinLoadString(0, P().resources, id, sizeof buf, buf) <= 0)
        return {};
    return buf;
}

void LoadLabels()
{
    Process &p = P();
    if (p.labelsLoaded)
        return;
    // Set before the loop, so a failed load is not repeated by later forms. Labels that were not
    // reached stay empty, and ProcessSetup checks the first one for an embedded form.
    p.labelsLoaded = true;
    for (int i = 0; i < kButtons; ++i) {
        p.labels[i] = LoadText(kStrFirstLabel + static_cast<uint32_t>(i));
        if (p.labels[i].empty()) {
            Log(__LINE__, kMsgLoadString, kStrFirstLabel + static_cast<uint32_t>(i));
            break;
        }
    }
}

const DOCCLASSENTRY *CurrentEntry(const QfData &d)
{
    for (const DOCCLASSENTRY &e : P().shared)
        if (e.usViewID == d.cls.usViewID)
            return &e;
    return nullptr;
}

std::string ClassText(const QfData &d)
{
    const DOCCLASSENTRY *e = CurrentEntry(d);
    if (!e)
        return {};
    char text[FRM_TEXT_SIZE];
    ConcatNameMne(text, e->szViewName, e->szMnemonic);
    return text;
}

void SetClassValue(QfData &d)
{
    if (d.cls.pFields && d.cls.pFields[0].pszValue) {
        const std::string t = ClassText(d);
        // The size passed is the text limit plus one byte for the terminator.
        StrCopy(d.cls.pFields[0].pszValue, t.c_str(), static_cast<uint16_t>(d.cls.pFields[0].sTextLimit + 1));
    }
}

bool Redisplay(QfData &d, int16_t focus, int16_t button)
{
    if (SendData(d.form, focus, button, nullptr) != 0) {
        Show(d.self, kMsgSendData, MB_OK | MB_ERROR);
        return false;
    }
    return true;
}

// ---- notifications -----------------------------------------------------------

bool PostNotify(QfData &d, USHORT code, USHORT count, const char *item, ULONG memList)
{
    // The block belongs to the receiver once the post has succeeded, and FreeNotify releases it
    // there. When the post fails it is released here and false is returned, which also tells
    // ProcessReply not to end the form.
    auto *n = static_cast<QFMNOTIFY *>(XPlixAlloc(sizeof(QFMNOTIFY), nullptr, __FILE__, __LINE__));
    if (!n)
        return false;
    std::memset(n, 0, sizeof *n);
    n->usCount = count;
    if (item && count) {
        // The item id gets a block of its own because the caller frees the search reply soon after
        // this returns. If this allocation fails, the notice still goes out with a null item, and
        // its receiver has to allow for that.
        n->pItem = static_cast<char *>(XPlixAlloc(UID_LENGTH, nullptr, __FILE__, __LINE__));
        if (n->pItem)
            std::memcpy(n->pItem, item, UID_LENGTH);
    }
    n->usViewID = d.cls.usViewID;
    n->hwndQueryForm = d.self;
    n->ulMemListRequest = memList;
    if (!WinPostMsg(Target(d), WM_QFM_NOTIFY, MPFROMSHORT(code), MPFROMP(n))) {
        XPlixFree(n->pItem, nullptr, __FILE__, __LINE__);
        XPlixFree(n, nullptr, __FILE__, __LINE__);
        Log(__LINE__, kMsgNotPosted);
        return false;
    }
    return true;
}

void FreeNotify(QFMNOTIFY *n)
{
    if (!n)
        return;
    XPlixFree(n->pItem, nullptr, __FILE__, __LINE__);
    XPlixFree(n, nullptr, __FILE__, __LINE__);
}

// ---- set-up ------------------------------------------------------------------

void FreeClassData(QfData &d)
{
    XPlixFree(d.cls.pAttrs, nullptr, __FILE__, __LINE__);
    XPlixFree(d.cls.pFields, nullptr, __FILE__, __LINE__);
    d.cls.pAttrs = nullptr;
    d.cls.pFields = nullptr;
    // With the pointers null and the counts 0, loops over the fields do nothing until the next
    // successful build.
    d.cls.sAttrCount = d.cls.sFieldCount = 0;
}

bool SetupFields(QfData &d)
{
    // The old arrays go first, because the build calls below store new pointers in the same
    // members.
    FreeClassData(d);
    Process &p = P();
    const bool ok = d.cls.usViewID == FRM_ALL_CLASSES ? BuildAllFields(p.session, &d.cls)
                                                      : FrmBuildFields(p.session, &d.cls, 0) == 1;
    if (!ok) {
        Log(__LINE__, kMsgFormStep);
        return false;
    }
    // Field 0 is the class name with its drop-down list. FormEvent treats an edit of index 0 as a
    // change of class, and the other fields are set up without a list and with auditing.
    FMFIELDSTRUCT &c = d.cls.pFields[0];
    c.usFlags |= FMF_NOTIFY;
    c.ulComboStyle = 2;
    c.sListCount = static_cast<int16_t>(p.shared.size());
    // The field gets the address of the process's prompt buffer, not a copy. ReleaseShared
    // therefore clears that buffer only after the last form has been counted out.
    c.pListEntries = p.prompts.data();
    c.pfnAudit = nullptr;
    c.pfnExtraAudit = nullptr;
    for (int16_t i = 1; i < d.cls.sFieldCount; ++i) {
        FMFIELDSTRUCT &f = d.cls.pFields[i];
        f.usFlags |= FMF_AUDIT;
        f.ulComboStyle = 0;
        f.sListCount = 0;
        f.pListEntries = nullptr;
        f.pfnAudit = nullptr;
        f.pfnExtraAudit = nullptr;
    }
    return true;
}

std::string Title(const QfData &d, bool withView)
{
    // With the caption "Search ", number 2 and a view named Letters, the result is "Search 2 -
    // Letters". An embedded form shows no number.
    std::string t = d.caption;
    if (!d.embedded)
        t += std::to_string(d.number);
    if (withView) {
        const DOCCLASSENTRY *e = CurrentEntry(d);
        t += " - ";
        t += e ? e->szViewName : "";
    }
    return t;
}

// The form's entry in the task list, and a system menu that offers no
// sizing (a stand-alone form keeps its minimise).
void TaskListAndSystemMenu(QfData &d, HWND frame)
{
    constexpr USHORT kSystemMenuExtra = 0x802A;
    SWCNTRL sw{};
    sw.hwnd = frame;
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    StrCopy(sw.szSwtitle, Title(d, false).c_str(), MAXNAMEL + 4);
    // This runs again after a class change, when the frame may already have its entry. The
    // existing entry is then changed instead of adding a second one.
    if (const HSWITCH h = WinQuerySwitchHandle(frame, 0))
        WinChangeSwitchEntry(h, &sw);
    else
        WinAddSwitchEntry(&sw);
    const HWND sysmenu = WinWindowFromID(frame, FID_SYSMENU);
    if (!sysmenu)
        return;
    std::vector<USHORT> items = {SC_RESTORE, SC_SIZE, SC_MAXIMIZE, kSystemMenuExtra};
    if (d.embedded)
        items.push_back(SC_MINIMIZE);
    for (USHORT id : items)
        WinSendMsg(sysmenu, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), 0);
}

// Builds the form for d.cls.usViewID. With first set it creates the form manager session;
// otherwise it rebuilds the existing one in place, so d.form stays the same window. On false
// nothing is undone here: both callers report the failure and call Terminate.
bool SetupQueryForm(QfData &d, SWP place, bool first)
{
    Process &p = P();
    // View 0 asks for the last one used. The value held by the process comes first, then the one
    // stored for the user, and all classes when neither exists.
    if (d.cls.usViewID == 0) {
        if (p.lastView == 0) {
            USHORT v = 0;
            RCSTRUCT rc{};
            const USHORT key = kCnfLastViewKey;
            if (AuCnfGetVal(p.session, AUCF_GROUP_USER, kCnfLastView, &key, nullptr, &v, sizeof v, &rc) != 0 || !v)
                v = FRM_ALL_CLASSES;
            p.lastView = v;
        }
        d.cls.usViewID = p.lastView;
    }
    // A remembered view may be missing from the class list. The form then falls back to the last
    // entry, which PrepareClasses made the all-classes one.
    if (!CurrentEntry(d)) {
        Log(__LINE__, kMsgUnknownClass, d.cls.usViewID);
        p.lastView = FRM_ALL_CLASSES;
        d.cls.usViewID = p.shared.empty() ? FRM_ALL_CLASSES : p.shared.back().usViewID;
    }
    if (!SetupFields(d))
        return false;
    FMFORMSTRUCT f{};
    f.hab = WinQueryAnchorBlock(d.self);
    f.idFrame = kFrameId;
    f.hmodResources = p.resources;
    f.hwndOwner = d.self;
    f.hwndParent = HWND_DESKTOP;
    f.sFieldCount = d.cls.sFieldCount;
    f.sButtonCount = kButtons;
    f.x = static_cast<int16_t>(place.x);
    f.y = static_cast<int16_t>(place.y);
    f.cx = static_cast<int16_t>(place.cx);
    f.cy = static_cast<int16_t>(place.cy);
    // A new form starts in the class field. After a class change the user has just left that
    // field, so the focus goes to the first query field, or back to 0 when the view has none.
    f.sInitialField = first ? 0 : 1;
    if (f.sInitialField >= f.sFieldCount)
        f.sInitialField = 0;
    f.sDefaultButton = QFM_BUTTON_SEARCH;
    f.sHelpButton = QFM_BUTTON_HELP;
    f.sCancelButton = QFM_BUTTON_CANCEL;
    f.fWildCards = 1;
    StrCopy(f.szTitle, Title(d, true).c_str(), sizeof f.szTitle);
    const char *labels[kButtons];
    for (int i = 0; i < kButtons; ++i)
        labels[i] = p.labels[i].c_str();
    if (first) {
        HWND form = 0;
        const uint16_t r = EnableSession(f, labels, d.cls.pFields, &form, nullptr);
        if (r != 0) {
            Log(__LINE__, kMsgFormStep, r);
            return false;
        }
        d.form = form;
        if (HWND help = WinQueryHelpInstance(WinQueryWindow(d.owner, QW_PARENT)))
            WinAssociateHelpInstance(help, d.form);
    } else if (const uint16_t r = RebuildSession(d.form, f, labels, d.cls.pFields, nullptr); r != 0) {
        Log(__LINE__, kMsgFormStep, r);
        return false;
    }
    // The class text has to be in field 0 before SendData passes the values on for display.
    SetClassValue(d);
    if (SendData(d.form, f.sInitialField, QFM_BUTTON_SEARCH, nullptr) != 0) {
        Log(__LINE__, kMsgFormStep);
        return false;
    }
    const HWND frame = Frame(d);
    if (d.embedded && !d.disabledApp) {
        // The form's own window is not visible, so the walk goes up the owner chain to the first
        // visible window. Its parent is disabled, normally the frame, or the window itself when
        // the parent is the desktop. This gives the embedded form its modal behaviour.
        HWND w = d.self;
        while (w && !WinIsWindowVisible(w))
            w = WinQueryWindow(w, QW_OWNER);
        if (w) {
            d.disabledApp = WinQueryWindow(w, QW_PARENT);
            if (d.disabledApp == HWND_DESKTOP)
                d.disabledApp = w;
            WinEnableWindow(d.disabledApp, FALSE);
        }
        // An embedded form is neither minimised nor maximised on its own.
        if (const HWND minmax = WinWindowFromID(frame, FID_MINMAX)) {
            WinDestroyWindow(minmax);
            WinSendMsg(frame, WM_UPDATEFRAME, 0, 0);
        }
    }
    // When the position was left open, the place the form manager chose is read back. Otherwise
    // the call below would move the frame to the placeholder values.
    if (place.x == FM_COMPUTE || place.x == 0)
        WinQueryWindowPos(frame, &place);
    WinSetWindowPos(frame, HWND_TOP, place.x, place.y, place.cx, place.cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinShowWindow(frame, TRUE);
    TaskListAndSystemMenu(d, frame);
    WinSetFocus(HWND_DESKTOP, d.form);
    return true;
}

SWP DefaultPlace(HWND parent)
{
    SWP s{};
    const LONG cxs = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG cys = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    s.x = 10;
    // Presentation Manager counts y from the bottom of the screen. On 1024 by 768 this gives y =
    // 128 and a height of 512, which leaves 128 free above as well.
    s.y = cys / 6;
    s.cy = cys * 2 / 3;
    LONG labels = 0;
    if (HPS hps = WinGetScreenPS(parent ? parent : HWND_DESKTOP)) {
        for (const std::string &l : P().labels) {
            POINTL box[TXTBOX_COUNT] = {};
            if (!l.empty() && GpiQueryTextBox(hps, static_cast<LONG>(l.size()), l.c_str(), TXTBOX_COUNT, box))
                labels += box[TXTBOX_CONCAT].x;
        }
        WinReleasePS(hps);
    }
    // At 640 by 480 the width is fixed at 620. On a screen 1024 wide the integer division gives
    // 341 * 2 + 60 = 742.
    const LONG fit = (cxs == 640 && cys == 480) ? 620 : cxs / 3 * 2 + 60;
    s.cx = std::max(labels * 2 / 10, fit);
    return s;
}

// ---- ending ------------------------------------------------------------------

void ReleaseShared()
{
    Process &p = P();
    // Must come after LowerCounts, as Terminate and the failure path of QFCreateQueryFormWin do
    // it. Before that the closing form still counts, and the lists would be kept.
    if (p.numbers.open() == 0) {
        p.shared.clear();
        p.prompts.clear();
    }
}

void LowerCounts(QfData &d)
{
    Process &p = P();
    std::unique_lock lock(p.formsMutex, kFormsWait);
    p.numbers.Close(d.embedded, d.number);
}

void Apply(QfData &d, const ResultsJoin::Action &a);

// Ends the form and releases what it holds, returning false only while set-up is running. On the
// first successful pass the window is destroyed and d with it, so a caller has to return without
// using d afterwards.
bool Terminate(QfData &d)
{
    if (d.setupRunning)
        return false;
    if (d.ended)
        return true;
    d.ended = true;
    // A results window kept from a search the user stopped goes with the form.
    if (d.join.windowReady())
        Apply(d, d.join.Failed());
    if (d.form) {
        if (const HSWITCH h = WinQuerySwitchHandle(Frame(d), 0))
            WinRemoveSwitchEntry(h);
        // The application is enabled before the form's window goes away, because a disabled window
        // cannot take over the activation.
        if (d.embedded && d.disabledApp)
            WinEnableWindow(d.disabledApp, TRUE);
        DisableSession(d.form, nullptr);
        d.form = 0;
    }
    FreeClassData(d);
    XPlixFree(d.cls.pClassTable, nullptr, __FILE__, __LINE__);
    d.cls.pClassTable = nullptr;
    LowerCounts(d);
    ReleaseShared();
    // WinDestroyWindow sends WM_DESTROY before it returns, and that case deletes the QfData behind
    // d. Nothing after this line may read it.
    WinDestroyWindow(d.self);
    return true;
}

// ---- class change ------------------------------------------------------------

USHORT ClassEdited(QfData &d)
{
    // Works out which class the text in field 0 names. An unknown name puts the old class text
    // back and returns 2, the same class just refreshes the display, and another class rebuilds
    // the form while carrying the typed values over.
    const char *typed = d.cls.pFields && d.cls.pFields[0].pszValue ? d.cls.pFields[0].pszValue : "";
    const DOCCLASSENTRY *e = FindDocClass(typed, P().shared);
    if (!e) {
        Show(d.self, kMsgUnknownClass, MB_OK | MB_INFORMATION);
        SetClassValue(d);
        Redisplay(d, kNoFocusChange, kNoFocusChange);
        Log(__LINE__, kMsgFieldAudit);
        return 2;
    }
    if (e->usViewID == d.cls.usViewID) {
        Redisplay(d, kNoFocusChange, kNoFocusChange);
        if (ResetErrFlags(d.form, 0, nullptr) != 0)
            Show(d.self, kMsgResetFlags, MB_OK | MB_ERROR);
        return 0;
    }
    // Keep the values of the old view's fields by attribute.
    struct Kept {
        USHORT attr;
        std::string text;
    };
    // The texts are copied because SetupFields frees the old field array. They are keyed by
    // attribute id, since the same attribute can sit in a different field of the new view: field 3
    // before, field 1 after.
    std::vector<Kept> kept;
    for (int16_t i = 0; i < d.cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d.cls.pAttrs[i];
        if (a.sFieldPos > 0 && d.cls.pFields[a.sFieldPos].pszValue && d.cls.pFields[a.sFieldPos].pszValue[0])
            kept.push_back(Kept{a.usAttrId, d.cls.pFields[a.sFieldPos].pszValue});
    }
    d.cls.usViewID = e->usViewID;
    SWP place{};
    // The current place is read before the rebuild, so the form stays where the user has put it.
    WinQueryWindowPos(Frame(d), &place);
    d.setupRunning = true;
    const bool ok = SetupQueryForm(d, place, false);
    // Cleared before the failure branch, because Terminate would refuse to run while it is set.
    d.setupRunning = false;
    if (!ok) {
        Show(d.self, kMsgRebuildFailed, MB_OK | MB_ERROR);
        // Sent, not posted, so that the receiver has dealt with it before Terminate destroys the
        // form.
        WinSendMsg(Target(d), WM_QFM_NOTIFY, MPFROMSHORT(QFM_SETUP_FAILED), 0);
        Terminate(d);
        return 0;
    }
    for (const Kept &k : kept)
        for (int16_t i = 0; i < d.cls.sAttrCount; ++i) {
            const FRMATTRENTRY &a = d.cls.pAttrs[i];
            // Attributes without a field in the new view are passed over, and their kept text is
            // dropped. The copy is limited by the new field's size, not the old one's.
            if (a.usAttrId == k.attr && a.sFieldPos > 0 && d.cls.pFields[a.sFieldPos].pszValue)
                StrCopy(d.cls.pFields[a.sFieldPos].pszValue, k.text.c_str(),
                        static_cast<uint16_t>(d.cls.pFields[a.sFieldPos].sTextLimit + 1));
        }
    Redisplay(d, kNoFocusChange, kNoFocusChange);
    return 0;
}

void ClearForm(QfData &d)
{
    for (int16_t i = 0; i < d.cls.sFieldCount; ++i) {
        FMFIELDSTRUCT &f = d.cls.pFields[i];
        // The class field keeps its text, since clearing the form does not change the class. Its
        // error mark is removed like that of the other fields.
        if (i > 0 && f.pszValue)
            f.pszValue[0] = 0;
        if (f.pulStatus)
            *f.pulStatus &= ~FMS_ERROR;
    }
    SendFlags(d.form, d.cls.pFields, nullptr);
    Redisplay(d, 0, QFM_BUTTON_SEARCH);
}

// Returns the index of the first field marked in error, or -1. KeyboardSearch compares the result
// before and after a check to recognise a new error.
int FirstError(const QfData &d)
{
    for (int16_t i = 0; i < d.cls.sFieldCount; ++i)
        if (d.cls.pFields[i].pulStatus && (*d.cls.pFields[i].pulStatus & FMS_ERROR))
            return i;
    return -1;
}

// ---- options -----------------------------------------------------------------

void ReadOptions(QfData &d)
{
    // The default is set first and stays when nothing is stored or the read fails.
    d.options = d.embedded ? kOptionsEmbedded : kOptionsStandAlone;
    std::array<uint8_t, kOptionsRecordSize> b{};
    RCSTRUCT rc{};
    const USHORT item = d.embedded ? kItemEmbedded : kItemStandAlone;
    if (AuCnfGetVal(P().session, AUCF_GROUP_USER, item, nullptr, nullptr, b.data(), kOptionsRecordSize, &rc) == 0) {
        const OptionsRecord r = DecodeOptions(b);
        // Only the low 16 bits of the stored number are options. A value such as 0x00010000 has
        // none of them set and leaves the default in place.
        if (r.options & 0xFFFFu)
            d.options = static_cast<uint16_t>(r.options);
    }
}

void SaveOptions(QfData &d)
{
    // Embedded and stand-alone forms write to separate configuration items with their own tags, so
    // neither overwrites the other's choice. A failed write is logged and the caller carries on.
    const auto b =
        EncodeOptions(OptionsRecord{d.options, static_cast<uint16_t>(d.embedded ? kTagEmbedded : kTagStandAlone)});
    RCSTRUCT rc{};
    const USHORT item = d.embedded ? kItemEmbedded : kItemStandAlone;
    if (const USHORT r =
            AuCnfPutVal(P().session, AUCF_GROUP_USER, item, nullptr, nullptr, b.data(), kOptionsRecordSize, &rc);
        r != 0)
        Log(__LINE__, kMsgConfigWrite, r);
}

// The dialog works on its own copy of the options. The form's value changes when Set is accepted,
// so Cancel needs no undo.
struct OptionsDlg {
    QfData *form;
    uint16_t options;
};

MRESULT OptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *o = static_cast<OptionsDlg *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        o = static_cast<OptionsDlg *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, o);
        char title[FM_TITLE_SIZE] = {};
        WinQueryWindowText(Frame(*o->form), sizeof title, title);
        WinSetDlgItemText(hwnd, kDidOptTitle, title);
        for (const OptionBox &b : kOptionBoxes)
            WinSendDlgItemMsg(hwnd, b.id, BM_SETCHECK, MPFROMSHORT((o->options & b.bit) ? 1 : 0), 0);
        if (o->form->embedded) {
            WinEnableWindow(WinWindowFromID(hwnd, kOptionBoxes[0].id), FALSE);
            WinEnableWindow(WinWindowFromID(hwnd, kOptionBoxes[1].id), FALSE);
        }
        WinEnableWindow(WinWindowFromID(hwnd, kDidOptSet), OptionsComplete(o->options));
        WinCenterWindow(hwnd);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kDidOptCancel));
        // TRUE tells the dialog manager that the focus was set here and must not be moved to the
        // first control.
        return MRFROMLONG(TRUE);
    }
    case WM_CONTROL:
        if (o && SHORT2FROMMP(mp1) == BN_CLICKED) {
            for (const OptionBox &b : kOptionBoxes)
                if (b.id == SHORT1FROMMP(mp1))
                    o->options ^= b.bit;
            WinEnableWindow(WinWindowFromID(hwnd, kDidOptSet), OptionsComplete(o->options));
        }
        return 0;
    case WM_COMMAND:
        // The completeness test is repeated here, so the result does not depend on the button's
        // enabled state alone.
        if (SHORT1FROMMP(mp1) == kDidOptSet && o && OptionsComplete(o->options)) {
            o->form->options = o->options;
            // An embedded form stores the choice at once. For a stand-alone form it is stored by
            // InitiateSearch when the next search starts.
            if (o->form->embedded)
                SaveOptions(*o->form);
            WinDismissDlg(hwnd, kDidOptSet);
        } else if (SHORT1FROMMP(mp1) == kDidOptCancel) {
            WinDismissDlg(hwnd, kDidOptCancel);
        }
        return 0;
    case WM_CLOSE: WinDismissDlg(hwnd, kDidOptCancel); return 0;
    case kQueryKeysHelp: return MRFROMLONG(kHelpKeys);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// ---- the searching dialog and its indicator ----------------------------------

void FrameControls(QfData &d, bool enable)
{
    const HWND frame = Frame(d);
    // The handles are looked up when the controls are disabled and reused to enable them. Enabling
    // without an earlier disable finds zeros and does nothing.
    if (!enable) {
        d.frameControls[0] = WinWindowFromID(frame, FID_SYSMENU);
        d.frameControls[1] = WinWindowFromID(frame, FID_MINMAX);
        d.frameControls[2] = WinWindowFromID(frame, FID_TITLEBAR);
    }
    for (HWND c : d.frameControls)
        if (c)
            WinEnableWindow(c, enable ? TRUE : FALSE);
}

void RestoreFocusToForm(QfData &d);

// A dialog the form put up has ended, however it was ended (also when the
// window layer answered it for an installation without an operator).
void DialogDown(QfData &d, HWND dlg)
{
    // Does nothing when the dialog procedure has already reported the end, or when another dialog
    // is up. This makes it usable as a catch-all after a dialog call returns.
    if (!d.dialogUp || (dlg && d.dialog && d.dialog != dlg))
        return;
    d.dialogUp = false;
    d.dialog = 0;
    FrameControls(d, true);
}

void RestoreFocusToForm(QfData &d)
{
    HENUM e = WinBeginEnumWindows(d.form);
    HWND child;
    while ((child = WinGetNextWindow(e)) != 0) {
        char cls[32] = {};
        WinQueryClassName(child, sizeof cls, cls);
        // "#3" is the class name of Presentation Manager's buttons. The focus goes to the first
        // child that is not one, so the user lands in an input field.
        if (std::strcmp(cls, "#3") != 0) {
            WinSetFocus(HWND_DESKTOP, child);
            break;
        }
    }
    WinEndEnumWindows(e);
}

// Runs while a search is out. Stop, Close and Escape all end in one branch, which also serves the
// form's own close when the reply arrives; closingOnReply tells the two apart.
MRESULT SearchingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<QfData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        d = static_cast<QfData *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, d);
        d->dialogUp = true;
        d->stoppedByUser = false;
        d->dialog = hwnd;
        FrameControls(*d, false);
        WinCenterWindow(hwnd);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kDidSearchHelp:
            if (HWND help = WinQueryHelpInstance(hwnd))
                WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(52340), 0);
            return 0;
        case kDidSearchStop:
        case kDidSearchClose:
        case DID_CANCEL:
            if (d) {
                // Only the form's own close on the reply is not the user's.
                const bool byUser = !d->closingOnReply;
                d->closingOnReply = false;
                if (byUser) {
                    d->stoppedByUser = true;
                    // Stops the ticket, not the search itself. The library's reply still comes
                    // later, fails Accept and is released there.
                    d->tickets.Stop();
                }
                d->dialog = 0;
                d->dialogUp = false;
                FrameControls(*d, true);
                RestoreFocusToForm(*d);
            }
            WinDismissDlg(hwnd, 1);
            return 0;
        }
        return 0;
    case WM_CLOSE:
        // Closing the window takes the same path as the Stop button, so the ticket and the frame
        // controls are handled in one place.
        WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(kDidSearchStop), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        return 0;
    case WM_DESTROY:
        // The form may already have ended by the time the dialog window is destroyed, hence the
        // test of d->form.
        if (d && d->form)
            WinInvalidateRect(d->form, nullptr, TRUE);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

struct ProgInd {
    LONG cx = 0, cy = 0;
    int step = kIndicatorSteps;
};

MRESULT ProgIndWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *pi = static_cast<ProgInd *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_CREATE: {
        auto *n = new (std::nothrow) ProgInd;
        if (!n)
            return MRFROMLONG(TRUE);
        RECTL r{};
        WinQueryWindowRect(hwnd, &r);
        n->cx = (r.xRight - r.xLeft) / 2;
        n->cy = (r.yTop - r.yBottom) / 2;
        WinSetWindowPtr(hwnd, QWL_USER, n);
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, 0, kIndicatorTimerMs);
        return 0;
    }
    // The timer asks for a repaint and the step is advanced in WM_PAINT, so a repaint for another
    // reason moves the indicator on as well.
    case WM_TIMER: WinInvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_PAINT: {
        RECTL r{};
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, CLR_BACKGROUND);
        if (pi) {
            pi->cx = (r.xRight - r.xLeft) / 2;
            pi->cy = (r.yTop - r.yBottom) / 2;
            // These parameters describe a unit circle, so the multiplier 10 in the arc calls below
            // is the radius.
            ARCPARAMS arc{1, 1, 0, 0};
            GpiSetArcParams(hps, &arc);
            const POINTL centre{pi->cx, pi->cy};
            GpiMove(hps, &centre);
            GpiFullArc(hps, DRO_OUTLINE, MAKEFIXED(10, 0));
            GpiBeginArea(hps, BA_NOBOUNDARY);
            GpiMove(hps, &centre);
            // A quarter-circle wedge whose start angle is step * 20 degrees: 360, 340 and so on
            // down to 20. Angles grow counterclockwise, so it turns clockwise, and 18 steps of 250
            // ms take about 4.5 seconds for a round.
            GpiPartialArc(hps, &centre, MAKEFIXED(10, 0), MAKEFIXED(pi->step * kIndicatorDegrees, 0), MAKEFIXED(90, 0));
            GpiLine(hps, &centre);
            GpiEndArea(hps);
            pi->step = NextIndicatorStep(pi->step);
        }
        WinEndPaint(hps);
        return 0;
    }
    case WM_DESTROY:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, 0);
        // Cleared before the delete, so a message that still arrives finds null, which WM_PAINT
        // tests for.
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        delete pi;
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---- the search --------------------------------------------------------------

std::vector<QueryTerm> Terms(const QfData &d)
{
    // One term is made for each attribute of the view, also for those without a field.
    // BuildCriteria skips these as conditions, but it may use the first term's attribute id for a
    // search without values.
    std::vector<QueryTerm> terms;
    for (int16_t i = 0; i < d.cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d.cls.pAttrs[i];
        QueryTerm t;
        t.attrId = a.usAttrId;
        t.attrType = a.usAttrType;
        t.maxLen = a.usMaxLen;
        // Field 0 is the class name, so an attribute with position 0 has no query field.
        t.hasField = a.sFieldPos > 0 && a.sFieldPos < d.cls.sFieldCount;
        if (t.hasField && d.cls.pFields[a.sFieldPos].pszValue) {
            const char *typed = d.cls.pFields[a.sFieldPos].pszValue;
            if (*typed) {
                char *out = nullptr;
                uint16_t size = 0;
                // If the conversion fails, the text goes into the criteria as it was typed.
                if (ConvertToOim(typed, a.usAttrType, &out, &size) && out)
                    t.value = out;
                else
                    t.value = typed;
                XPlixFree(out, nullptr, __FILE__, __LINE__);
            }
        }
        terms.push_back(std::move(t));
    }
    return terms;
}

Wildcards FormWildcards()
{
    Wildcards wc;
    wc.all = szWildCards;
    // The setting may be a single character or a pair separated by a comma, in which case the part
    // after the comma counts: both "+" and "*,+" give "+". With "*," the result is 0, meaning no
    // national wildcard.
    wc.multi = szWCMulti[0] && szWCMulti[1] == ',' ? szWCMulti[2] : szWCMulti[0];
    wc.single = szWCSingle[0] && szWCSingle[1] == ',' ? szWCSingle[2] : szWCSingle[0];
    if (wc.all.empty())
        wc.all = "*?";
    return wc;
}

void FreeReply(QFSEARCHREPLY *r, bool libraryBlock)
{
    if (!r)
        return;
    // libraryBlock is false where the search was not run yet. Otherwise ulParam1 is a block from
    // the library, unless it points at itemId, which is part of this reply and goes with it.
    if (libraryBlock && r->rc.ulParam1 && reinterpret_cast<char *>(r->rc.ulParam1) != r->itemId) {
        RCSTRUCT f{};
        ZarUdiFree(P().session, reinterpret_cast<void *>(r->rc.ulParam1), &f);
    }
    delete[] r->pszText;
    delete r;
}

void CreateResultsWindow(QfData &d)
{
    if (d.join.windowReady())
        return; // a window kept from a stopped search serves this one
    // The result block outlives this call: it comes back with WM_SRC_LOM_CREATED, and LomCreated
    // deletes it.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        Log(__LINE__, kMsgNoMemory);
        return;
    }
    // The owner of the form's creation record is the user id's.
    const ULONG r = Qx3LibObjCreateWin(P().session, d.self, d.cls.pszOwnerData, 0, 0, 0, 0, 0, WM_SRC_LOM_CREATED, rc);
    if (r != 0) {
        // The creation was refused, so no message will bring the block back. It is deleted here,
        // and the same message is sent with the code and no block, so LomCreated handles both
        // kinds of failure.
        delete rc;
        WinSendMsg(d.self, WM_SRC_LOM_CREATED, MPFROMLONG(r), 0);
    }
}

// 0 started or the user stopped waiting, 1 could not be started, 2 refused.
int InitiateSearch(QfData &d)
{
    Process &p = P();
    // The view is remembered when a stand-alone form searches in it, not when it is merely chosen.
    // A failed write is logged and does not hold up the search.
    if (!d.embedded && d.cls.usViewID != p.lastView) {
        p.lastView = d.cls.usViewID;
        RCSTRUCT rc{};
        const USHORT key = kCnfLastViewKey;
        if (const USHORT r = AuCnfPutVal(p.session, AUCF_GROUP_USER, kCnfLastView, &key, nullptr, &p.lastView,
                                         sizeof p.lastView, &rc);
            r != 0)
            Log(__LINE__, kMsgConfigWrite, r);
    }
    const bool all = d.cls.usViewID == FRM_ALL_CLASSES;
    const Criteria c = BuildCriteria(Terms(d), all, FormWildcards());
    if (c.code != 0) {
        // The code from BuildCriteria is itself the message number.
        Show(d.self, c.code, MB_OK | MB_INFORMATION);
        return 2;
    }
    auto *reply = new (std::nothrow) QFSEARCHREPLY{};
    if (!reply) {
        Log(__LINE__, kMsgNoMemory);
        return 1;
    }
    reply->pszText = new (std::nothrow) char[c.text.size() + 1];
    if (!reply->pszText) {
        delete reply;
        Log(__LINE__, kMsgNoMemory);
        return 1;
    }
    // The text moves into the reply block because c is local to this function, while the search
    // may read the text after it has returned.
    std::memcpy(reply->pszText, c.text.c_str(), c.text.size() + 1);
    reply->criteria.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    // One more than the display limit is requested, so that OpenResults can tell a full list from
    // one that was cut. With a limit of 200 the search asks for up to 201.
    reply->criteria.ulReturnLimit = static_cast<ULONG>(GetDisplayCount(p.session) + 1);
    reply->criteria.fSearch = all ? FM_SEARCH_ALL_CLASSES : FM_SEARCH_VIEW;
    reply->criteria.pszSearchString = reply->pszText;
    reply->criteria.usViewID = all ? 0 : d.cls.usViewID;
    if (d.options == 0)
        ReadOptions(d);
    const Filters f = FiltersOf(d.options);
    // The ticket and the join are set up before anything that could answer. Starting a ticket also
    // makes replies to earlier searches stale.
    reply->ticket = d.tickets.Start();
    d.join.Begin();
    SaveOptions(d);

    PFN exitFn = nullptr;
    const USHORT exitView = all ? (p.shared.empty() ? 0 : p.shared.front().usViewID) : d.cls.usViewID;
    UxLoadUserExit(p.session, 2, exitView, &exitFn);
    // A user exit replaces the library search. It runs to its end right here without the searching
    // dialog, and its outcome is put into the reply in the library's form, so the rest of the path
    // is shared.
    if (exitFn) {
        reply->ulMemListRequest = SIM_SEARCH_MAKE_FOLDER;
        if (!d.embedded)
            CreateResultsWindow(d);
        using PFNALTSEARCH = USHORT (*)(SIMSESSION *, HWND, const char *, USHORT, ULONG, USHORT, USHORT, USHORT,
                                        LIBSEARCHCRITERIASTRUCT *, char *);
        const USHORT r = reinterpret_cast<PFNALTSEARCH>(reinterpret_cast<void (*)()>(exitFn))(
            p.session, d.form, d.cls.pszOwnerData, f.type, f.wip, f.suspend, ResultsClass(), 1, &reply->criteria,
            reply->itemId);
        if (r != 0) {
            reply->rc.ulRC = kRcExitFailed;
            ClearUid(reply->itemId);
        } else if (!IsNullUid(reply->itemId)) {
            RCSTRUCT toc{};
            const LONG t = ZarUdiGetTOC(p.session, reply->itemId, 256, 128, 128, 0, nullptr, nullptr, nullptr, &toc);
            if (t == 0 || static_cast<ULONG>(t) == kRcTocOneItem) {
                reply->rc.ulParam2 = t == 0 ? toc.ulParam2 : 1;
                reply->rc.usParam = static_cast<USHORT>(reply->rc.ulParam2);
            } else {
                Log(__LINE__, kMsgCallFailed, static_cast<uint32_t>(t), "ZarUdiGetTOC");
                reply->rc.ulRC = static_cast<ULONG>(t);
            }
            if (toc.ulParam1) {
                RCSTRUCT fr{};
                ZarUdiFree(p.session, reinterpret_cast<void *>(toc.ulParam1), &fr);
            }
        }
        // ProcessResults reads the item id through ulParam1, whoever did the search. The 0 posted
        // as first parameter below says that no dialog has to be closed.
        reply->rc.ulParam1 = reinterpret_cast<uintptr_t>(reply->itemId);
        WinPostMsg(d.self, WM_QFM_OIM_REPLY, 0, MPFROMP(reply));
        return 0;
    }

    reply->ulMemListRequest = d.embedded ? SIM_SEARCH_MAKE_FOLDER : SIM_SEARCH_MEMLIST_ONE;
    const HWND frame = Frame(d);
    // The dialog is loaded before the search starts, because its handle goes into the control
    // block and returns with the reply.
    const HWND dlg = WinLoadDlg(frame ? WinQueryWindow(frame, QW_PARENT) : HWND_DESKTOP, d.form, SearchingDlgProc,
                                p.resources, kDlgSearching, &d);
    if (!dlg) {
        Log(__LINE__, kMsgWindowCall, 0, "WinLoadDlg");
        Show(d.self, kMsgDialogFailed, MB_OK | MB_ERROR);
        FreeReply(reply, false);
        WinPostMsg(Target(d), WM_QFM_NOTIFY, MPFROMSHORT(QFM_SEARCH_NOT_RUN), 0);
        Terminate(d);
        return 1;
    }
    reply->async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    reply->async.fOptions = kAsyncPost;
    reply->async.hSync = static_cast<ULONG>(d.self);
    reply->async.ulMsgId = WM_QFM_OIM_REPLY;
    // The window procedure compares this with d.dialog and closes the dialog only if it is still
    // the one on display.
    reply->async.ulMsgparm1 = static_cast<uintptr_t>(dlg);
    const LONG r = ZarUdiSearch(p.session, nullptr, nullptr, kStatDyn, f.type, f.wip, f.suspend, ResultsClass(), 1,
                                &reply->criteria, reply->ulMemListRequest, &reply->async, &reply->rc);
    if (r != 0 && reply->rc.ulRC != kRcRunning) {
        // Refused before it ran: answered here, as the library would.
        reply->rc.ulRC = static_cast<ULONG>(r);
        WinPostMsg(d.self, WM_QFM_OIM_REPLY, MPFROMHWND(dlg), MPFROMP(reply));
    }
    if (!d.embedded)
        CreateResultsWindow(d);
    // Runs the dialog's message loop until the user stops it or the reply closes it. The form's
    // own messages are dispatched meanwhile, so the reply and the new results window can arrive in
    // here.
    WinProcessDlg(dlg);
    DialogDown(d, dlg);
    // A dialog made with WinLoadDlg is only hidden by WinDismissDlg and has to be destroyed
    // explicitly.
    WinDestroyWindow(dlg);
    return 0;
}

// ---- results -----------------------------------------------------------------

void CloseWindow(HWND low)
{
    if (low)
        WinPostMsg(low, WM_CLOSE, 0, 0);
}

// Carries out what ResultsJoin decided. Open is posted, not done directly, so the caller finishes
// its own work first. Without memory for the block the window is closed, because nothing would
// open results in it.
void Apply(QfData &d, const ResultsJoin::Action &a)
{
    using K = ResultsJoin::Action::Kind;
    if (a.kind == K::Close) {
        CloseWindow(a.window.hwnd);
    } else if (a.kind == K::Open) {
        auto *b = new (std::nothrow) QFRESULTSBLOCK{};
        if (!b) {
            Log(__LINE__, kMsgNoMemory);
            CloseWindow(a.window.hwnd);
            return;
        }
        b->rc.ulParam1 = static_cast<uintptr_t>(a.window.hwnd);
        std::memcpy(b->item, a.results.item.data(), std::min<size_t>(UID_LENGTH, a.results.item.size()));
        b->usCount = a.results.count;
        WinPostMsg(d.self, WM_FILEROOM_WIN_CREATE, MPFROMLONG(a.window.code), MPFROMP(b));
    }
}

void NoItems(QfData &d);

void ProcessResults(QfData &d, QFSEARCHREPLY &r)
{
    // The user's Stop holds here too, for a reply that had already passed the ticket check.
    if (d.stoppedByUser)
        return;
    if (r.rc.ulParam2 == 0) {
        if (!d.embedded)
            Apply(d, d.join.Failed());
        NoItems(d);
        return;
    }
    const char *item = reinterpret_cast<const char *>(r.rc.ulParam1);
    // For a stand-alone form this notice comes back to its own window and leads to OpenResults. An
    // embedded form's owner receives it and decides what to do with the items.
    PostNotify(d, QFM_ITEMS_FOUND, static_cast<USHORT>(r.rc.ulParam2), item, r.ulMemListRequest);
}

// Acts on the return code of a finished search, then frees the reply on the one way out of the
// function. For a stand-alone form, a results window created meanwhile is either used or closed
// through the join.
void ProcessReply(QfData &d, QFSEARCHREPLY *r)
{
    const ULONG code = r->rc.ulRC;
    const bool tooMany = code == kRcTooMany || code == kRcTooManyMore;
    // The results window waits for the answer to the too-many question: a
    // window closed before it could never show the results the user accepts.
    if (code != 0 && !tooMany && !d.embedded)
        Apply(d, d.join.Failed());
    bool end = false;
    switch (code) {
    case 0: ProcessResults(d, *r); break;
    case kRcTooMany:
    case kRcTooManyMore:
        if (Show(d.self, kMsgTooManyQuestion, MB_YESNO | MB_ERROR) == MBID_YES) {
            ProcessResults(d, *r);
        } else {
            if (!d.embedded)
                Apply(d, d.join.Failed());
            // The user does not want the incomplete results, so the folder made to hold them is
            // deleted from the library. A member list request has no such folder.
            if (r->ulMemListRequest == SIM_SEARCH_MAKE_FOLDER && r->rc.ulParam1) {
                RCSTRUCT del{};
                if (const LONG rc =
                        ZarUdiDeleteItem(P().session, reinterpret_cast<char *>(r->rc.ulParam1), nullptr, &del);
                    rc != 0)
                    Log(__LINE__, kMsgCallFailed, static_cast<uint32_t>(rc), "ZarUdiDeleteItem");
            }
        }
        break;
    case kRcNothing: break;
    case FM_RC_SEARCH_NO_VIEW: Show(d.self, kMsgNoView, MB_OK | MB_ERROR); break;
    case kRcNoMemory:
        Log(__LINE__, kMsgCallFailed, code, "ZarUdiSearch");
        MemAllocError();
        // end becomes true only if the notice was posted. Terminate waits until after the switch,
        // because the form's data is gone once it returns.
        end = PostNotify(d, QFM_SEARCH_NO_MEMORY, 0, nullptr, 0);
        break;
    case kRcExitFailed: {
        Log(__LINE__, kMsgCallFailed, code);
        const std::string c = std::to_string(code);
        Show(d.self, kMsgSearchFailed, MB_OK | MB_ERROR, c.c_str());
        end = PostNotify(d, QFM_EXIT_FAILED, 0, nullptr, 0);
        break;
    }
    default: {
        Log(__LINE__, kMsgCallFailed, code, "ZarUdiSearch");
        const std::string c = std::to_string(code);
        Show(d.self, kMsgSearchFailed, MB_OK | MB_ERROR, c.c_str());
        break;
    }
    }
    FreeReply(r, true);
    // The form ends once its owner has been told (a notice that could not be
    // posted leaves it open).
    if (end)
        Terminate(d);
}

MRESULT NoItemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<QfData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        d = static_cast<QfData *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, d);
        d->dialogUp = true;
        d->dialog = hwnd;
        FrameControls(*d, false);
        WinSendDlgItemMsg(hwnd, kDidNoItemIcon, SM_SETHANDLE,
                          MPFROMLONG(WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONINFORMATION, FALSE)), 0);
        WinCenterWindow(hwnd);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kDidNoItemOk));
        return MRFROMLONG(TRUE);
    case WM_COMMAND:
        if (d) {
            d->dialogUp = false;
            d->dialog = 0;
            FrameControls(*d, true);
            RestoreFocusToForm(*d);
        }
        WinDismissDlg(hwnd, 1);
        return 0;
    // Closing the window is turned into the OK command, so the frame controls and the focus are
    // restored in one place.
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kDidNoItemOk), 0); return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void NoItems(QfData &d)
{
    const HWND frame = Frame(d);
    if (WinDlgBox(frame ? WinQueryWindow(frame, QW_PARENT) : HWND_DESKTOP, d.form, NoItemDlgProc, P().resources,
                  kDlgNoItems, &d) == DID_ERROR)
        Log(__LINE__, kMsgWindowCall, 0, "WinDlgBox");
    // Normally the dialog procedure has already cleared its marks and this does nothing. It
    // restores the frame when the dialog ended without that command.
    DialogDown(d, d.dialog);
}

// Decides whether found items may be opened, then hands them to the join. Every early return
// reports Failed to the join, so a results window that is ready or still to come is closed instead
// of staying empty.
void OpenResults(QfData &d, QFMNOTIFY *n)
{
    Process &p = P();
    const SHORT limit = GetDisplayCount(p.session);
    ResultsJoin::Results res;
    res.count = n->usCount;
    if (n->pItem)
        res.item.assign(n->pItem, UID_LENGTH);
    // With a limit of 200 and 201 items found, the question names both numbers. A limit of 0 or
    // less skips it.
    if (limit > 0 && n->usCount > limit) {
        const std::string more = std::to_string(limit + 1), shown = std::to_string(limit);
        if (MsgDisplayMessage(static_cast<uint32_t>(d.self), 0, nullptr, kMsgTooManyOpen, MB_YESNO | MB_WARNING, 0,
                              more.c_str(), shown.c_str(), nullptr) != MBID_YES) {
            if (n->pItem) {
                RCSTRUCT del{};
                ZarUdiDeleteItem(p.session, n->pItem, nullptr, &del);
            }
            Apply(d, d.join.Failed());
            return;
        }
    }
    // A single result is opened directly, so the privilege for its own class is checked first. The
    // lookup goes from the item to its index class, from there to the view, and then to the
    // privileges held for that view.
    if (n->usCount == 1 && n->pItem) {
        RCSTRUCT info{};
        const LONG r = ZarUdiGetItemInfo(p.session, n->pItem, 0, nullptr, &info);
        if (r != 0 || !info.ulParam1) {
            Log(__LINE__, kMsgCallFailed, static_cast<uint32_t>(r), "ZarUdiGetItemInfo");
            Apply(d, d.join.Failed());
            return;
        }
        // The class is copied out before the block that holds it is freed.
        const USHORT cls = reinterpret_cast<const ITEMINFOSTRUCT *>(info.ulParam1)->usIndexClass;
        RCSTRUCT f{};
        ZarUdiFree(p.session, reinterpret_cast<void *>(info.ulParam1), &f);
        RCSTRUCT view{};
        if (const LONG v = ZarUdiGetIndexClassView(p.session, cls, nullptr, &view); v != 0) {
            Log(__LINE__, kMsgCallFailed, static_cast<uint32_t>(v), "ZarUdiGetIndexClassView");
            Apply(d, d.join.Failed());
            return;
        }
        RCSTRUCT priv{};
        const LONG q =
            Qx3QueryClassPriv(p.session, FM_CLASSTYPE_VIEW, static_cast<USHORT>(view.ulParam1), nullptr, &priv);
        bool held = false;
        if (q == 0 && priv.ulParam1) {
            RCSTRUCT t{};
            held = Qx3QueryPrivBuffer(reinterpret_cast<const char *>(priv.ulParam1), kPrivSearch, &t) == 0 &&
                   t.usParam == 1;
            ZarUdiFree(p.session, reinterpret_cast<void *>(priv.ulParam1), &f);
        } else {
            Log(__LINE__, kMsgCallFailed, static_cast<uint32_t>(q), "Qx3QueryClassPriv");
            Apply(d, d.join.Failed());
            return;
        }
        if (!held) {
            Show(d.self, kMsgNoOpenPriv, MB_OK | MB_INFORMATION);
            Apply(d, d.join.Failed());
            return;
        }
    }
    Apply(d, d.join.ResultsArrived(std::move(res)));
}

// Opens the results in the window that is now ready. It owns b and deletes it on both ways out.
void WindowCreate(QfData &d, ULONG code, QFRESULTSBLOCK *b)
{
    const HWND low = static_cast<HWND>(b->rc.ulParam1);
    if (code != 0) {
        const std::string c = std::to_string(code);
        Log(__LINE__, kMsgWindowNotCreated, code, "Qx3LibObjCreate");
        Show(d.self, kMsgWindowNotCreated, MB_OK | MB_ERROR, c.c_str());
        delete b;
        return;
    }
    LOWITEM item{};
    item.ulStruct = LOWITEM_STRUCT;
    // Several results are opened as one object of type 2 under the results class. For a single
    // item both members stay 0.
    if (b->usCount > 1) {
        item.usIndexClass = ResultsClass();
        item.usObjType = 2;
    }
    std::memcpy(item.uid, b->item, UID_LENGTH);
    // Goes along with the open request and returns with WM_FILEROOM_ITEM_OPEN, where ItemOpened
    // deletes it. If the request fails at once, it is deleted here.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    const ULONG r =
        rc ? Qx3LibObjOpenObject(P().session, d.self, low, &item, 1, 0, 0, 0, 1, 0, 0, WM_FILEROOM_ITEM_OPEN, rc)
           : kMsgNoMemory;
    if (r != 0) {
        Log(__LINE__, kMsgOpenCall, r, "Qx3LibObjOpenObject");
        Show(d.self, kMsgNotOpened, MB_OK | MB_ERROR);
        CloseWindow(low);
        delete rc;
    }
    delete b;
}

void LomCreated(QfData &d, ULONG code, RCSTRUCT *rc)
{
    const HWND low = rc ? static_cast<HWND>(rc->ulParam1) : 0;
    delete rc;
    // If results are already waiting, a failure code is passed on with them, and WindowCreate
    // shows the message. If the search is still running, the failed window is kept with handle 0
    // and cleared by the test below.
    Apply(d, d.join.WindowCreated(code, code == 0 ? low : 0));
    if (code != 0 && d.join.windowReady()) {
        // A window that could not be created never joins the results.
        Apply(d, d.join.Failed());
    }
}

void ItemOpened(QfData &d, ULONG code, RCSTRUCT *rc)
{
    // A cancelled open is no error and gives no message, but the empty window is still closed
    // below. After a success the window stays.
    if (code != 0 && code != kOpenCancelled) {
        Log(__LINE__, kMsgNotOpened, code, "Qx3LibObjOpen");
        Show(d.self, kMsgNotOpened, MB_OK | MB_ERROR);
    }
    if (code != 0 && rc)
        CloseWindow(static_cast<HWND>(rc->ulParam1));
    delete rc;
}

// ---- the window procedure ----------------------------------------------------

void ProcessSetup(QfData &d, SWP *copy)
{
    d.setupRunning = true;
    d.caption = LoadText(d.embedded ? kStrCaptionEmbedded : kStrCaption);
    if (d.caption.empty())
        Log(__LINE__, kMsgLoadString, d.embedded ? kStrCaptionEmbedded : kStrCaption);
    bool ok = true;
    if (d.embedded) {
        // A stand-alone form had its labels loaded in QFCreateQueryFormWin; an embedded one gets
        // them here. Without the first label the set-up is given up.
        LoadLabels();
        ok = !P().labels[0].empty();
    }
    if (ok)
        ok = SetupQueryForm(d, *copy, true);
    delete copy;
    d.setupRunning = false;
    if (!ok) {
        // Sent with no notice block, so a receiver must accept a null second parameter. It has to
        // happen before Terminate, because Target reads d.
        WinSendMsg(Target(d), WM_QFM_NOTIFY, MPFROMSHORT(QFM_SETUP_FAILED), 0);
        Terminate(d);
    }
}

MRESULT FormEvent(QfData &d, MPARAM mp1)
{
    const USHORT ev = SHORT1FROMMP(mp1);
    const USHORT index = SHORT2FROMMP(mp1);
    switch (ev) {
    // The result goes back to the form manager: 2 when the class name was refused, otherwise 0.
    case EV_EDIT: return MRFROMSHORT(index == 0 ? ClassEdited(d) : 0);
    case EV_BUTTON:
        switch (index) {
        case QFM_BUTTON_SEARCH:
            if (FirstError(d) >= 0)
                Show(d.self, kMsgFieldInError, MB_OK | MB_INFORMATION);
            else
                InitiateSearch(d);
            break;
        case QFM_BUTTON_OPTIONS: {
            // WinDlgBox does not return until the dialog has ended, so this local can be handed to
            // it by address.
            OptionsDlg o{&d, d.options ? d.options : (d.embedded ? kOptionsEmbedded : kOptionsStandAlone)};
            const ULONG r = WinDlgBox(HWND_DESKTOP, d.form, OptionsDlgProc, P().resources, kDlgOptions, &o);
            if (r == DID_ERROR) {
                Log(__LINE__, kMsgWindowCall, 0, "WinDlgBox");
                Show(d.self, kMsgDialogFailed, MB_OK | MB_ERROR);
            }
            break;
        }
        case QFM_BUTTON_CLEAR: ClearForm(d); break;
        // Cancel is posted as a close event, so this handler has returned to the form manager
        // before the form is taken down.
        case QFM_BUTTON_CANCEL: WinPostMsg(d.self, WM_FM_NOTIFY, MPFROMSHORT(EV_CLOSE), MPFROMHWND(d.form)); break;
        }
        return 0;
    // A close is a request to the target window. A stand-alone form answers it by ending itself,
    // while the owner of an embedded form sends WM_QFM_CLOSEFORM when it is ready.
    case EV_CLOSE: PostNotify(d, QFM_CLOSE_REQUESTED, 0, nullptr, 0); return 0;
    }
    return 0;
}

// The window with the id among the children of a window and theirs.
HWND FindChild(HWND parent, ULONG id)
{
    if (HWND direct = WinWindowFromID(parent, id))
        return direct;
    // Direct children were tried first; now the search goes down into each child until one has the
    // id.
    HWND found = 0;
    HENUM e = WinBeginEnumWindows(parent);
    for (HWND c; !found && (c = WinGetNextWindow(e)) != 0;)
        found = FindChild(c, id);
    WinEndEnumWindows(e);
    return found;
}

// A search asked for from the keyboard: the class field's new name changes
// the class first, and a field that fails its check when it is left stops
// the search. 0 search, 1 or 2 not.
int KeyboardSearch(QfData &d)
{
    constexpr ULONG kFocusAway = 5004;
    const int before = FirstError(d);
    const uint16_t mod = QueryModFlags(d.form, nullptr);
    if (mod == FM_RC_NOTFORM)
        return 1;
    if (mod == FM_NO_FIELD)
        return 0;
    // The class field holds an edited, known name. The class change is sent, so the form has been
    // rebuilt by the time 0 is returned and the search uses the new view.
    if (mod == 0 && d.cls.pFields[0].pszValue && FindDocClass(d.cls.pFields[0].pszValue, P().shared)) {
        WinSendMsg(d.self, WM_FM_NOTIFY, MPFROM2SHORT(EV_EDIT, 0), MPFROMHWND(d.form));
        return 0;
    }
    const HWND field = FindChild(d.form, FM_ID_FIELD0 + mod);
    const HWND away = WinWindowFromID(WinQueryWindow(d.owner, QW_PARENT), kFocusAway);
    // Taking the focus away makes the field run its check as if the user had left it. Without a
    // window to take the focus, the check is asked for directly.
    if (away)
        WinSetFocus(HWND_DESKTOP, away);
    else if (field)
        WinSendMsg(field, WM_FM_AUDITFIELD, 0, 0);
    const int after = FirstError(d);
    // An edited class field that reaches this point holds an unknown name and stops the search.
    // For other fields only a new error does so; one that existed before is reported by FormEvent
    // when the search button event arrives.
    if (mod == 0 || (after >= 0 && after != before)) {
        Log(__LINE__, kMsgFieldAudit);
        if (field)
            WinSetFocus(HWND_DESKTOP, field);
        return 2;
    }
    return 0;
}

MRESULT QueryFormWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    QfData *d = Data(hwnd);
    // There is no data during creation, before the pointer is set, or after WM_DESTROY has cleared
    // it.
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_QFM_SETUP: ProcessSetup(*d, static_cast<SWP *>(PVOIDFROMMP(mp2 ? mp2 : mp1))); return 0;
    case WM_FM_NOTIFY: return FormEvent(*d, mp1);
    case WM_QFM_NOTIFY: {
        auto *n = static_cast<QFMNOTIFY *>(PVOIDFROMMP(mp2));
        switch (SHORT1FROMMP(mp1)) {
        case QFM_ITEMS_FOUND:
            if (n)
                OpenResults(*d, n);
            break;
        case QFM_CLOSE_REQUESTED:
            // The notice is freed before the close, and the function returns right after it,
            // because d is deleted once the form has ended.
            FreeNotify(n);
            WinSendMsg(hwnd, WM_QFM_CLOSEFORM, 0, 0);
            return 0;
        case QFM_OTHER: Show(hwnd, kMsgOther, MB_OK | MB_INFORMATION); break;
        case QFM_SEARCH_NOT_RUN:
        case QFM_SETUP_FAILED: Show(d->owner ? d->owner : hwnd, kMsgFormFailed, MB_OK | MB_ERROR); break;
        default: break;
        }
        FreeNotify(n);
        return 0;
    }
    case WM_QFM_QUERYFRAMEHWND: return MRFROMLONG(Frame(*d));
    case WM_QFM_CLOSEFORM: return MRFROMLONG(Terminate(*d) ? 1 : 0);
    case WM_QFM_QUERYDOCCLASS: return MRFROMSHORT(d->cls.usViewID);
    case WM_QFM_QUERYSEARCHSTAT: return MRFROMLONG(d->dialogUp ? 1 : 0);
    case WM_QFM_SETFOCUSTOFORM: return MRFROMLONG(Redisplay(*d, 0, QFM_BUTTON_SEARCH) ? 1 : 0);
    case WM_QFM_RESETCLASS: SetClassValue(*d); return MRFROMLONG(1);
    case WM_QFM_OIM_REPLY: {
        auto *r = static_cast<QFSEARCHREPLY *>(PVOIDFROMMP(mp2));
        if (!r)
            return 0;
        if (!d->tickets.Accept(r->ticket)) {
            // A search the user stopped: its reply never touches a later one.
            FreeReply(r, true);
            return 0;
        }
        // The ticket is used up, so a second reply with the same number would be refused.
        d->tickets.Finish();
        if (const HWND dlg = HWNDFROMMP(mp1); dlg && dlg == d->dialog) {
            d->closingOnReply = true;
            WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(kDidSearchStop), MPFROM2SHORT(CMDSRC_OTHER, 0));
            d->closingOnReply = false;
        }
        // Processing can open message boxes and further dialogs. Posting it lets the searching
        // dialog end its own loop first.
        WinPostMsg(hwnd, WM_QFM_PROCESS_OIM_REPLY, mp1, mp2);
        return 0;
    }
    case WM_QFM_PROCESS_OIM_REPLY: ProcessReply(*d, static_cast<QFSEARCHREPLY *>(PVOIDFROMMP(mp2))); return 0;
    case WM_SRC_LOM_CREATED: LomCreated(*d, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))); return 0;
    case WM_FILEROOM_WIN_CREATE:
        WindowCreate(*d, LONGFROMMP(mp1), static_cast<QFRESULTSBLOCK *>(PVOIDFROMMP(mp2)));
        return 0;
    case WM_FILEROOM_ITEM_OPEN: ItemOpened(*d, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))); return 0;
    case kQueryKeysHelp: return MRFROMLONG(kHelpKeys);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kCmdSearch:
            // From the keyboard the field being edited is checked first.
            if (SHORT2FROMMP(mp2) || KeyboardSearch(*d) == 0)
                WinPostMsg(hwnd, WM_FM_NOTIFY, MPFROM2SHORT(EV_BUTTON, QFM_BUTTON_SEARCH), MPFROMHWND(d->form));
            break;
        case kCmdOptions:
            WinPostMsg(hwnd, WM_FM_NOTIFY, MPFROM2SHORT(EV_BUTTON, QFM_BUTTON_OPTIONS), MPFROMHWND(d->form));
            break;
        case kCmdClear:
            WinPostMsg(hwnd, WM_FM_NOTIFY, MPFROM2SHORT(EV_BUTTON, QFM_BUTTON_CLEAR), MPFROMHWND(d->form));
            break;
        case kCmdSave: break;
        }
        return 0;
    case WM_HELP:
        if (HWND help = WinQueryHelpInstance(WinQueryWindow(d->owner, QW_PARENT))) {
            WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(hwnd), MPFROMHWND(hwnd));
            WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(d->embedded ? kHelpEmbedded : kHelpStandAlone), 0);
            WinSendMsg(help, HM_SET_ACTIVE_WINDOW, 0, 0);
        }
        return 0;
    case WM_CLOSE: WinPostMsg(hwnd, WM_FM_NOTIFY, MPFROMSHORT(EV_CLOSE), MPFROMHWND(d->form)); return 0;
    case WM_DESTROY:
        // Cleared before the delete, so messages that still follow go to the default procedure.
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        delete d;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool PrepareClasses(QfData &d)
{
    Process &p = P();
    if (FrmInitDocClasses(p.session, &d.cls, 0) != 1 || d.cls.sClassCount <= 0) {
        Log(__LINE__, kMsgFormStep);
        return false;
    }
    // The first form builds the shared list and the later ones reuse it until the last form has
    // closed. Because of this, a change of the classes shows up only after that.
    if (p.shared.empty()) {
        std::vector<DOCCLASSENTRY> table(d.cls.pClassTable, d.cls.pClassTable + d.cls.sClassCount);
        DOCCLASSENTRY all{};
        all.usViewID = FRM_ALL_CLASSES;
        const std::string name = LoadText(kStrAllViewName), mne = LoadText(kStrAllMnemonic);
        if (name.empty() || mne.empty())
            return false;
        StrCopy(all.szViewName, name.c_str(), sizeof all.szViewName);
        StrCopy(all.szMnemonic, mne.c_str(), sizeof all.szMnemonic);
        char display[DA_MESSAGE_SIZE] = {};
        InsertMessage(LoadText(kStrAllDisplay).c_str(), display, 0, all.szViewName, all.szMnemonic, nullptr);
        StrCopy(all.szDisplay, display, sizeof all.szDisplay);
        // Added last on purpose: SetupQueryForm takes the last entry as its fallback, and
        // InitiateSearch takes the first one as the view for a user exit.
        table.push_back(all);
        p.shared = std::move(table);
        // One zero-filled cell more than there are classes, so the list ends with an empty entry.
        p.prompts.assign(p.shared.size() * FM_LIST_ENTRY_SIZE + FM_LIST_ENTRY_SIZE, 0);
        for (size_t i = 0; i < p.shared.size(); ++i)
            ConcatNameMne(&p.prompts[i * FM_LIST_ENTRY_SIZE], p.shared[i].szViewName, p.shared[i].szMnemonic);
    }
    // The shared copy takes over, so the form's own table is released. The count stored below
    // includes the all-classes entry.
    XPlixFree(d.cls.pClassTable, nullptr, __FILE__, __LINE__);
    d.cls.pClassTable = nullptr;
    d.cls.sClassCount = static_cast<SHORT>(p.shared.size());
    return true;
}

} // namespace

KQZ_BEGIN_C

HWND QFCreateQueryFormWin(const QFCONTEXT *pContext, HWND hwndParent, USHORT usViewID, ULONG fEmbedded, const SWP *pswp,
                          ULONG)
{
    // Creates the form's data and its hidden window, then returns before the visible form exists.
    // The rest happens in ProcessSetup when the posted message is handled, so a later failure
    // arrives as a QFM_SETUP_FAILED notice, not as a 0 from here.
    Process &p = P();
    static std::once_flag dbcs;
    std::call_once(dbcs, [] { initdbcs(); });
    const HPOINTER was = WinDisplayHourGlass(0, TRUE);
    struct Restore {
        HPOINTER was;
        // The destructor takes the hourglass away on every return below.
        ~Restore() { WinDisplayHourGlass(was, FALSE); }
    } restore{was};
    if (!pContext)
        return 0;
    p.session = pContext->hSession;
    if (!p.resources && GetResourceDLLHandle(&p.resources) != 0)
        p.resources = 0;
    const bool embedded = fEmbedded != 0;
    // Must come before DefaultPlace, which measures the labels to find the width.
    if (!embedded)
        LoadLabels();
    SWP place = DefaultPlace(hwndParent);
    (void)pswp;
    const HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
    if (!WinRegisterClass(hab, kClassQueryForm, QueryFormWinProc, 0, kWindowData) ||
        !WinRegisterClass(hab, kClassProgInd, ProgIndWinProc, CS_SIZEREDRAW, kProgIndData)) {
        Log(__LINE__, kMsgWindowCall, 0, "WinRegisterClass");
        return 0;
    }
    auto d = std::unique_ptr<QfData>(new (std::nothrow) QfData);
    if (!d) {
        Log(__LINE__, kMsgNoMemory);
        return 0;
    }
    {
        std::unique_lock lock(p.formsMutex, kFormsWait);
        if (!lock.owns_lock()) {
            Log(__LINE__, kMsgFormStep);
            return 0;
        }
        // From here on the form is counted as open. Every later failure goes through fail, which
        // lowers the count and releases the lists if no other form uses them.
        d->number = p.numbers.Open(embedded);
    }
    d->embedded = embedded;
    d->owner = embedded ? hwndParent : pContext->hwndOwner;
    d->cls.usCallerWord = kCallerWord;
    d->cls.usViewID = usViewID;
    d->cls.pszOwnerData = pContext->pszUserID;
    ReadOptions(*d);
    auto fail = [&](unsigned line, uint32_t msg, const char *call) {
        Log(line, msg, 0, call);
        XPlixFree(d->cls.pClassTable, nullptr, __FILE__, __LINE__);
        d->cls.pClassTable = nullptr;
        LowerCounts(*d);
        ReleaseShared();
        return HWND(0);
    };
    if (!PrepareClasses(*d))
        return fail(__LINE__, kMsgFormStep, nullptr);
    // An object window owned by the caller's window: the form's own frame
    // must not share the state of the application window an embedded form
    // disables, while the owner chain still leads to the caller.
    const HWND hwnd = WinCreateWindow(HWND_OBJECT, kClassQueryForm, "", 0, 0, 0, 0, 0, hwndParent, HWND_BOTTOM,
                                      kWindowId, nullptr, nullptr);
    if (!hwnd)
        return fail(__LINE__, kMsgWindowCall, "WinCreateWindow");
    d->self = hwnd;
    if (!WinSetWindowPtr(hwnd, QWL_USER, d.get())) {
        WinDestroyWindow(hwnd);
        return fail(__LINE__, kMsgWindowCall, "WinSetWindowPtr");
    }
    auto *copy = new (std::nothrow) SWP(place);
    if (!copy || !WinPostMsg(hwnd, WM_QFM_SETUP, MPFROMP(copy), 0)) {
        delete copy;
        // d is still owned by the unique_ptr and is needed by fail. Clearing the pointer first
        // keeps WM_DESTROY from deleting it a second time.
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        WinDestroyWindow(hwnd);
        return fail(__LINE__, kMsgNoMemory, nullptr);
    }
    // The window owns the data now and deletes it in WM_DESTROY.
    d.release();
    return hwnd;
}

KQZ_END_C
