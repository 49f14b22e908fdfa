/*
 * KQZOIMG: the users' window program. It shows the logo, logs the user on,
 * and then offers, in one container, the components the user's privileges
 * allow. Its start and end are written to DA_TERM.LOG so that a client that
 * did not end can be traced after the trace itself is gone.
 */
#include "imgexits.h"
#include "imgopen.h"
#include "imgparts.h"

#include "kqz/bytes.h"
#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaucnr.h"
#include "kqzaucurvw.h"
#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzauux.h"
#include "kqzauwin.h"
#include "kqzcomponents.h"
#include "kqzoar.h"
#include "kqzoem.h"
#include "kqzomm.h"
#include "kqzolg.h"
#include "kqzopm.h"
#include "kqzosrqf.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <span>
#include <vector>
#include <string>

namespace {

namespace img = kqz::img;
namespace rec = kqz::aucf;

constexpr const char *kClientClass = "MainSelectionPanel";
constexpr ULONG kIdMain = 8100;         // menu, accelerators, icon and container
// main posts this to the client window, so the logon and the filling of the container run from the
// message loop rather than inside window creation.
constexpr ULONG kMsgClientInit = 12106; // run the client initialisation
constexpr USHORT kCaptionString = 25088;
constexpr ULONG kLogonCaption = 8068;
constexpr ULONG kPopupBackground = 8103, kPopupObject = 8104;
constexpr ULONG kIconViewTail = 12138, kDetailsViewTail = 12137;
constexpr ULONG kCnrViewIcon = 4, kCnrViewDetails = 8;
constexpr USHORT kWindowSaveIndex = 31;
constexpr ULONG kMaximisedFlag = 0x0800;

// Messages of this program.
constexpr USHORT kErrWindowCall = 6511, kErrNoResources = 6720, kErrHelp = 6794, kErrExits = 6581;
constexpr USHORT kErrLogon = 6728, kErrLogonUser = 6735, kErrLogonPassword = 6732, kErrReadSetting = 6730;
constexpr USHORT kErrStoreSetting = 6725, kErrModule = 5011, kInfoNoObject = 2958, kErrTermConfig = 6726;
constexpr USHORT kMsgTermConfig = 6710, kErrLogoff = 6506, kWarnNoReports = 6727;
// The logon's detail when the library server's name is too long for stored settings.
constexpr USHORT kSettingsServerNameLong = 5433;
constexpr ULONG kLogonRefusedDetailUser = 6235, kLogonRefusedDetailPassword = 6316;
constexpr USHORT kStyleError = 0x40, kStyleWarning = 0x30;

// The menu commands the start touches.
constexpr USHORT kCmdQueryForm = 8407, kCmdImport = 8408, kCmdScanBasic = 8409, kCmdScanAdvanced = 8420;
constexpr USHORT kCmdReceiveMail = 8429, kCmdConsoleToc = 8425, kCmdPrinterToc = 8426, kCmdAutoClose = 8427;
constexpr USHORT kCmdProductInfo = 8415, kCmdSendMail = 8428;
constexpr ULONG kMsgScanEnded = 18098;
constexpr USHORT kErrQueryForm = 6722, kErrImport = 6723, kErrScanRefused = 6724, kErrSendMail = 6749,
                 kErrReceiveMail = 6748;
constexpr USHORT kCmdIconView = 8404, kCmdDetailsView = 8405, kCmdCurrentView = 8422;
// The submenus whose items follow the program's state when they open.
constexpr USHORT kSubmenuView = 8403, kSubmenuViewPopup = 8416, kSubmenuOptions = 8421;
constexpr uint16_t kTocConsole = 1, kTocPrinter = 2;

// The close and quit sequences.
constexpr ULONG kMsgAskSearchClose = 12099;
constexpr ULONG kMsgPrintClosed = 12113, kMsgScanClosed = 12112, kMsgImportClosed = 12114, kMsgExportClosed = 12115,
                kMsgMailClosed = 12116;
// A request module is still at work when ulParam1 of its answer equals the code here;
// ProcessCloseMsg compares them and then gives up the close until the module's message arrives.
constexpr ULONG kPrintBusy = 9002, kScanBusy = 2896, kImportBusy = 2917, kMailBusy = 2937, kExportBusy = 2937;
constexpr USHORT kMsgStillBusy = 2532, kStyleQuestion = 0x20;
constexpr ULONG kQuitTimer = 1, kQuitPollMs = 2000;
constexpr int kQuitPolls = 5; // polls after the first before the program gives up quitting
// A library object window the quit sequence waits for was hidden or destroyed (a
// message of this program alone): the poll is made then, not at the timer's next tick.
constexpr ULONG kMsgQuitLowGone = 12190;
constexpr const char *kLowClass = "PLIX_LOW";
constexpr const char *kSearchContainerClass = "Search Container";
constexpr const char *kClosedByMainClasses[] = {"QueryForm", "Print Manager", "Scan Manager"};
constexpr const char *kWorkBasketClass = "WBContClass";
constexpr int kExitCode = 1;

// The search container's initialisation runs beside the window thread.
constexpr uint32_t kSearchInitStack = 64 * 1024;
constexpr USHORT kInfoNoSearchThread = 6742, kHelpNoSearchThread = 8171;

using img::kPrintProfiles;
using img::kScanProfiles;
using img::kSearch;
using img::kWorkBaskets;
using img::MainObject;
constexpr size_t kObjectTextKeep = 30;

// Opening an object: the open mode chooses the view its window shows.
constexpr USHORT kCmdOpen = 8401, kCmdOpenDetails = 8402;
using img::kOpenDetails;
using img::kOpenIcons;

// Help.
constexpr USHORT kCmdHelpIndex = 8411, kCmdHelpGeneral = 8412, kCmdHelpUsing = 8413, kCmdHelpHowDo = 8414,
                 kCmdHelpKeys = 8418;
constexpr USHORT kPanelGeneral = 51000, kPanelUsingHelp = 0, kPanelHowDo = 51337, kPanelKeys = 10542;

// Privileges that decide which objects are offered.
constexpr USHORT kPrivScan = 1, kPrivPrint = 2, kPrivImport = 5, kPrivWorkBaskets = 168;
// The order counts: InitMainContainer tests these from left to right, and a failed query of the
// first is handled as a refusal, unlike one of the other two.
constexpr USHORT kPrivSearch[] = {8, 150, 161};

// The state of the whole program, held in the one instance g. The window procedure and the
// functions it calls read and change it without locking, so it belongs to the window thread; the
// search initialisation thread gets its values in a SearchInitBlock instead of reading g.
struct Program {
    HAB hab = 0;
    HMODULE hmod = 0;
    HWND frame = 0, client = 0, cnr = 0, menu = 0, popupBackground = 0, popupObject = 0;
    std::string logPath;
    std::string title; // string 25088, cut at its first "%"
    std::string titleFull;
    SIMSESSION *session = nullptr;
    void *userLogonInfo = nullptr;
    std::string userId;
    // loggedOn decides whether DestroyMain has a session to end. quit lets the message loop
    // finish, while quitting says that an ordered close is under way and also selects the exit
    // code.
    bool configLoaded = false, loggedOn = false, quit = false, quitting = false, searchInitialised = false;
    bool quitPollDue = false; // the quit timer runs: its poll has yet to come
    // Counts the quit polls that found a library object window still shown; set back to 0 when the
    // quit goes through or is given up.
    int busy = 0;
    // Records inserted so far. If it is still 0 when the start has finished, the program tells the
    // user and quits.
    int objects = 0;
    ULONG view = kCnrViewIcon;
    img::ObjectWindows opened;
};
Program g;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The user's privilege string, as the logon left it.
const char *PrivString()
{
    return g.userLogonInfo ? static_cast<USERLOGONINFOSTRUCT *>(g.userLogonInfo)->szPrivString : "";
}

// A stamped line ends with the process id and the time, an unstamped one is appended as given and
// must bring its own newline. Microseconds become hundredths by division: 987654 gives 98. A
// failed append is ignored, so logging cannot stop the program.
void TermLog(const std::string &text, bool stamped)
{
    if (!stamped) {
        img::AppendTermLog(g.logPath, text);
        return;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm when{};
    localtime_r(&tv.tv_sec, &when);
    img::AppendTermLog(
        g.logPath, img::StampedLine(text, static_cast<unsigned>(getpid()), when, static_cast<int>(tv.tv_usec / 10000)));
}

void LogWindowFailure(const char *call)
{
    DALogError(__FILE__, __LINE__, kErrWindowCall, 0, 0, call, nullptr);
}

// Room is made for cch characters and the terminator, and the string is then cut to the length
// WinLoadString reports. A failed load and an empty string both come back empty, so callers test
// with empty().
std::string LoadText(ULONG id, LONG cch)
{
    std::string s(static_cast<size_t>(cch) + 1, '\0');
    const LONG n = WinLoadString(g.hab, g.hmod, id, cch + 1, s.data());
    if (n <= 0)
        return {};
    s.resize(static_cast<size_t>(n));
    return s;
}

// Every box of the program carries its message number as its help id (and
// window id): the help library holds a panel per message under that number.
void ShowError(USHORT msg, USHORT style = kStyleError)
{
    MsgDisplayError(g.client, kCaptionString, nullptr, msg, style, msg, nullptr);
}

// True when the privilege is granted; a failed query counts as refused
// but tells the caller through *failed.
bool Granted(const char *priv, USHORT number, bool *failed = nullptr)
{
    RCSTRUCT rc = Rc();
    const LONG r = Qx3QueryPrivBuffer(priv, number, &rc);
    if (failed)
        *failed = r != 0;
    // The answer in usParam counts only when the query itself succeeded. Callers that want to keep
    // a command after a failed query must look at *failed, since the result is false in both
    // cases.
    return r == 0 && rc.usParam != 0;
}

void DisableInMenus(USHORT item)
{
    DisableMenuItem(g.menu, item, TRUE);
    DisableMenuItem(g.popupBackground, item, TRUE);
}

// Menus whose handle is 0 are skipped.
void RemoveFromMenus(USHORT item)
{
    for (HWND m : {g.menu, g.popupBackground})
        if (m)
            WinSendMsg(m, MM_DELETEITEM, MPFROM2SHORT(item, TRUE), MPVOID);
}

// ulOwner ties the record to its MainObject: opening, help and the clearing of the emphasis all
// find the object again through it. The count in g.objects grows only after the container has
// taken the record.
bool InsertObject(const MainObject &o)
{
    DACNRRECORD r{};
    r.ulOwner = o.type;
    std::string text = LoadText(o.text, 50);
    // Up to 50 characters are loaded but 30 are kept, so a text of 42 characters loses its last
    // 12.
    if (text.size() > kObjectTextKeep)
        text.resize(kObjectTextKeep);
    std::snprintf(r.szName, sizeof r.szName, "%s", text.c_str());
    const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, g.hmod, o.icon);
    if (!DAInsertContainerObject(g.cnr, &r, icon, TRUE))
        return false;
    ++g.objects;
    return true;
}

// Brings container and title in line with g.view, which must be set first. The title is read back
// from the frame and its old view tail replaced, so repeated switches do not pile up tails. False
// when the container refuses the attribute or the title cannot be set.
bool ApplyView()
{
    const ULONG cv = g.view == kCnrViewIcon ? CV_ICON : CV_DETAIL | CA_DETAILSVIEWTITLES;
    CNRINFO info{};
    info.cb = sizeof info;
    info.flWindowAttr = cv;
    if (!WinSendMsg(g.cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR)))
        return false;
    WinSendMsg(g.cnr, CM_ARRANGE, MPVOID, MPVOID);
    char current[300] = {};
    WinQueryWindowText(g.frame, sizeof current, current);
    const std::string tail = LoadText(g.view == kCnrViewIcon ? kIconViewTail : kDetailsViewTail, 64);
    return WinSetWindowText(g.frame, img::TitleWithView(current, tail).c_str());
}

// The user's settings of group 3000. Without stored settings (a library
// server whose name the store cannot make its groups of) they live for this
// session only.
std::map<std::pair<USHORT, USHORT>, std::vector<uint8_t>> sessionSettings;

// Reads from the store when it was loaded, else from sessionSettings, imitating the store's
// answer. The buffer is zeroed first, so a setting not yet made reads as zeros with return code 0.
// ulParam1 then stays as the caller set it, which is how ProcessMainClientInit tells a missing
// window placement from a stored one.
USHORT GetSetting(USHORT item, const USHORT *index, void *data, LONG length, RCSTRUCT *rc)
{
    if (g.configLoaded)
        return AuCnfGetVal(g.session, AUCF_GROUP_USER, item, index, nullptr, data, length, rc);
    std::memset(data, 0, static_cast<size_t>(length));
    // A setting without an index is filed under index 0, so an item must not be used both without
    // an index and with index 0.
    if (auto it = sessionSettings.find({item, index ? *index : USHORT{0}}); it != sessionSettings.end()) {
        // A value shorter than the buffer leaves zeros behind it, a longer one is cut to the
        // buffer.
        const size_t n = std::min(it->second.size(), static_cast<size_t>(length));
        std::memcpy(data, it->second.data(), n);
        rc->ulParam1 = static_cast<ULONG>(n);
    }
    return 0;
}

// The counterpart of GetSetting: both must choose between store and sessionSettings by the same
// flag, or a value written would not be found again. In the map, assign replaces an earlier value
// together with its length.
USHORT PutSetting(USHORT item, const USHORT *index, const void *data, LONG length, RCSTRUCT *rc)
{
    if (g.configLoaded)
        return AuCnfPutVal(g.session, AUCF_GROUP_USER, item, index, nullptr, data, length, rc);
    const auto *bytes = static_cast<const uint8_t *>(data);
    sessionSettings[{item, index ? *index : USHORT{0}}].assign(bytes, bytes + length);
    return 0;
}

// The store keeps the 16-bit "Console TOC" in a 32-bit field: its first two bytes.
bool ReadConsoleToc(uint16_t *toc, ULONG *code)
{
    // The low 16 bits come first: the bytes 02 00 00 00 give 2. On a failed read the field may
    // still be zero, so *toc is to be used only when the result is true.
    uint8_t field[4] = {};
    RCSTRUCT rc = Rc();
    *code = GetSetting(AUCF_CONSOLE_TOC, nullptr, field, sizeof field, &rc);
    *toc = kqz::bytes::GetLe16(field);
    return *code == 0;
}

// Writes the value as four bytes, lowest first: 1 becomes 01 00 00 00. A failure is logged and
// shown here, so callers only have to leave their menu marks unchanged.
bool StoreSetting(USHORT item, uint32_t value)
{
    const uint8_t field[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    RCSTRUCT rc = Rc();
    if (PutSetting(item, nullptr, field, sizeof field, &rc) == 0)
        return true;
    DALogError(__FILE__, __LINE__, kErrStoreSetting, rc.ulRC, 0, nullptr);
    ShowError(kErrStoreSetting);
    return false;
}

// The choice in force is the disabled item, leaving the other one to pick. A value other than
// kTocConsole, 0 included, disables the printer item.
void ShowConsoleToc(HWND menu, uint16_t toc)
{
    DisableMenuItem(menu, kCmdConsoleToc, toc == kTocConsole);
    DisableMenuItem(menu, kCmdPrinterToc, toc != kTocConsole);
}

// The view now shown is the disabled item. Both the menu bar and the background's pop-up need this
// after a change of g.view.
void ShowViewItems(HWND menu)
{
    DisableMenuItem(menu, kCmdIconView, g.view == kCnrViewIcon);
    DisableMenuItem(menu, kCmdDetailsView, g.view != kCnrViewIcon);
}

bool Checked(HWND menu, USHORT item)
{
    // The answer is masked with MIA_CHECKED because the result is wanted as a plain yes or no.
    return (SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(item, TRUE), MPFROMSHORT(MIA_CHECKED))) &
            MIA_CHECKED) != 0;
}

void SetChecked(HWND menu, USHORT item, bool on)
{
    // The first half of the second parameter names the attribute to change and the second half its
    // new value, so other attributes of the item stay as they are.
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(item, TRUE), MPFROM2SHORT(MIA_CHECKED, on ? MIA_CHECKED : 0));
}

// Runs when a submenu is about to open and sets its items from the current state. The options are
// read from the settings at each opening; if a read fails, the error is shown and the remaining
// items keep their former look.
void InitSubmenu(USHORT id, HWND submenu)
{
    if (id == kSubmenuView || id == kSubmenuViewPopup) {
        ShowViewItems(submenu);
        return;
    }
    // Submenus without items that depend on state are left alone.
    if (id != kSubmenuOptions)
        return;
    uint16_t toc = 0;
    ULONG code = 0;
    if (!ReadConsoleToc(&toc, &code)) {
        DALogError(__FILE__, __LINE__, kErrReadSetting, code, 0, nullptr);
        ShowError(kErrReadSetting);
        return;
    }
    ShowConsoleToc(submenu, toc);
    uint32_t autoClose = 0;
    RCSTRUCT rc = Rc();
    if (GetSetting(AUCF_AUTO_CLOSE, nullptr, &autoClose, sizeof autoClose, &rc) != 0) {
        DALogError(__FILE__, __LINE__, kErrReadSetting, rc.ulRC, 0, nullptr);
        ShowError(kErrReadSetting);
        return;
    }
    // Only the value 1 counts as on, so a setting that reads as zeros shows no check mark.
    SetChecked(submenu, kCmdAutoClose, autoClose == 1);
}

// The parcel for the search initialisation thread. StartSearchInit allocates it, and it changes
// owner once the thread has started: from then on SearchInitThread frees it.
struct SearchInitBlock {
    SIMSESSION *session;
    HMODULE resources;
};

void SearchInitThread(void *arg)
{
    // The block is copied and freed before the long call, so nothing is left to release when
    // SRInitialize returns.
    const SearchInitBlock block = *static_cast<SearchInitBlock *>(arg);
    XPlixFree(arg, nullptr, __FILE__, __LINE__);
    SRInitialize(block.session, block.resources);
}

// Starts the search component's initialisation on its own thread so that the main window need not
// wait for it. If memory or the thread is not to be had, a warning is shown and the start of the
// program goes on.
void StartSearchInit()
{
    auto *block = static_cast<SearchInitBlock *>(XPlixAlloc(sizeof(SearchInitBlock), nullptr, __FILE__, __LINE__));
    bool started = false;
    if (block) {
        *block = SearchInitBlock{g.session, g.hmod};
        // Only a thread that did not start leaves the block with this function, which then has to
        // free it; after a successful start it must not be touched here again.
        started = PlixStartAsync(SearchInitThread, kSearchInitStack, block) != -1;
        if (!started)
            XPlixFree(block, nullptr, __FILE__, __LINE__);
    }
    if (!started)
        MsgDisplayMessage(g.client, kCaptionString, nullptr, kInfoNoSearchThread, kStyleWarning, kHelpNoSearchThread,
                          nullptr);
    // EndSession calls SRFree when this is set.
    g.searchInitialised = true;
}

// Fills the container with the objects the privileges allow and takes away the commands they do
// not. False means either that there is no container or that the console setting could not be
// read; the caller tells them apart by g.cnr, because the second has already been shown.
bool InitMainContainer(const char *priv)
{
    if (!g.cnr)
        return false;
    bool failed = false;
    // Three cases: a granted privilege inserts the object, a refused one disables both scan
    // commands, and a failed query inserts nothing but leaves the commands usable.
    if (Granted(priv, kPrivScan, &failed)) {
        InsertObject(kScanProfiles);
    } else if (!failed) {
        DisableInMenus(kCmdScanAdvanced);
        DisableInMenus(kCmdScanBasic);
    }
    if (Granted(priv, kPrivPrint))
        InsertObject(kPrintProfiles);
    // The search object needs all three privileges; a failed query of the
    // later two leaves the query-form command where it is.
    bool search = true, keepQueryForm = false;
    for (USHORT p : kPrivSearch) {
        const bool granted = Granted(priv, p, &failed);
        // A failed query of 150 or 161 drops the search object but keeps the query-form command.
        // If the query of 8 fails, this test is passed over and the refusal below removes the
        // command as well.
        if (failed && p != kPrivSearch[0]) {
            search = false;
            keepQueryForm = true;
            break;
        }
        if (!granted) {
            search = false;
            break;
        }
    }
    // The initialisation starts only for an object that is really in the container. If all
    // privileges are there but the insertion failed, search is still true and the query-form
    // command is removed.
    const bool searchShown = search && InsertObject(kSearch);
    if (searchShown)
        StartSearchInit();
    else if (search || !keepQueryForm)
        RemoveFromMenus(kCmdQueryForm);
    RCSTRUCT rc = Rc();
    if (Qx3ListWorkBaskets(g.session, nullptr, &rc) == 0) {
        // The list is fetched only to learn whether it has entries. That is noted first, then the
        // memory handed over in ulParam1 is freed, and the object is inserted if the privilege is
        // there too.
        const bool any = rc.ulParam2 > 0;
        RCSTRUCT f = Rc();
        if (rc.ulParam1)
            ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &f);
        if (any && Granted(priv, kPrivWorkBaskets))
            InsertObject(kWorkBaskets);
    }
    // As with scanning, a refusal disables the commands and a failed query leaves them alone.
    if (!Granted(priv, kPrivImport, &failed) && !failed) {
        DisableInMenus(kCmdImport);
        DisableInMenus(kCmdReceiveMail);
    }
    uint16_t toc = 0;
    ULONG code = 0;
    if (!ReadConsoleToc(&toc, &code)) {
        DALogError(__FILE__, __LINE__, kErrReadSetting, code, 0, nullptr);
        ShowError(kErrReadSetting);
        return false;
    }
    // 0 is neither of the two valid choices and stands for a setting not yet made, so the console
    // is chosen and stored. A failure to store it is shown by StoreSetting and does not stop the
    // start.
    if (toc == 0) {
        ShowConsoleToc(g.menu, kTocConsole);
        StoreSetting(AUCF_CONSOLE_TOC, kTocConsole);
    }
    WinSendMsg(g.cnr, CM_ARRANGE, MPVOID, MPVOID);
    return true;
}

void SwitchView(ULONG view)
{
    // g.view must change before the calls below, which all read it.
    g.view = view;
    ApplyView();
    ShowViewItems(g.menu);
    ShowViewItems(g.popupBackground);
}

// The block for requests whose end is not awaited. It names neither a window nor a message;
// OpenScanSession adds both because it has to learn when the scan session ends.
ASYNCCTLSTRUCT Asynchronous()
{
    ASYNCCTLSTRUCT a{};
    a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    a.fOptions = 2;
    return a;
}

// A request of another module that runs on: its failure is only logged.
void StartRequest(ULONG (*start)(SIMSESSION *, ASYNCCTLSTRUCT *, RCSTRUCT *), USHORT failure)
{
    ASYNCCTLSTRUCT a = Asynchronous();
    RCSTRUCT rc = Rc();
    if (const ULONG r = start(g.session, &a, &rc))
        DALogError(__FILE__, __LINE__, failure, r, 0, nullptr);
}

// Undoes what OpenScanSession disabled. Which of the two commands that was is not remembered, so
// both are enabled in both menus.
void EnableScanCommands()
{
    for (USHORT cmd : {kCmdScanAdvanced, kCmdScanBasic}) {
        DisableMenuItem(g.menu, cmd, FALSE);
        DisableMenuItem(g.popupBackground, cmd, FALSE);
    }
}

// Opens a scan session and disables the other kind of scanning while it lasts: after kCmdScanBasic
// the advanced command is disabled. MainProc enables both again when kMsgScanEnded arrives. A
// refused session leaves the menus as they were, since no such message is to be expected for it.
void OpenScanSession(USHORT cmd)
{
    const char *priv = PrivString();
    ASYNCCTLSTRUCT a = Asynchronous();
    a.hSync = g.client;
    a.ulMsgId = kMsgScanEnded;
    RCSTRUCT rc = Rc();
    const ULONG r = Qx3OpenScanSession(g.session, priv, cmd == kCmdScanBasic ? 1 : 0, nullptr, nullptr, &a, &rc);
    if (r == SM_RC_REFUSED) {
        DALogError(__FILE__, __LINE__, kErrScanRefused, r, 0, nullptr);
        return;
    }
    DisableInMenus(cmd == kCmdScanAdvanced ? kCmdScanBasic : kCmdScanAdvanced);
}

void OpenQueryForm()
{
    QFCONTEXT context{};
    context.hwndOwner = g.client;
    context.pszUserID = g.userId.c_str();
    context.hSession = g.session;
    const SWP place{};
    if (!QFCreateQueryFormWin(&context, HWND_DESKTOP, 0, 0, &place, 0))
        DALogError(__FILE__, __LINE__, kErrQueryForm, 0, 0, nullptr);
}

// ---- Opening the container's objects ---------------------------------------

img::OpenContext Opening()
{
    // The context is filled anew for each opening, so it carries the session and window handles of
    // that moment.
    img::OpenContext c;
    c.session = g.session;
    c.hab = g.hab;
    c.resources = g.hmod;
    c.frame = g.frame;
    c.client = g.client;
    c.cnr = g.cnr;
    c.userId = g.userId;
    c.privString = PrivString();
    return c;
}

void ProcessOpenObject(DACNRRECORD *r, ULONG mode)
{
    g.opened.OpenRecord(Opening(), r, mode);
}

DACNRRECORD *SelectedRecord()
{
    MRESULT r = WinSendMsg(g.cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)),
                           MPFROMSHORT(CRA_SELECTED));
    // The container answers -1 on an error and 0 when no record is selected. Both become null,
    // which OpenRecord accepts by doing nothing.
    if (reinterpret_cast<intptr_t>(r) == -1)
        return nullptr;
    return static_cast<DACNRRECORD *>(static_cast<void *>(r));
}

// The pop-up menu of a record (selected first) or of the background, at the
// pointer, in the client's coordinates.
void ShowPopup(DACNRRECORD *r)
{
    if (r)
        WinSendMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(TRUE, CRA_SELECTED));
    POINTL at{};
    WinQueryPointerPos(HWND_DESKTOP, &at);
    SWP frame{}, client{};
    WinQueryWindowPos(g.frame, &frame);
    WinQueryWindowPos(g.client, &client);
    // The pointer comes in desktop coordinates, so the frame's origin and the client's place
    // within the frame are taken off. A pointer at 500,400 over a frame at 100,50 with its client
    // at 4,4 gives 396,346.
    LONG x = at.x - frame.x - client.x, y = at.y - frame.y - client.y;
    // With the menu asked for by keyboard the pointer may be anywhere; outside the client area the
    // menu appears at its centre instead.
    if (x < 0 || y < 0 || x >= client.cx || y >= client.cy) {
        x = client.cx / 2;
        y = client.cy / 2;
    }
    WinPopupMenu(g.client, g.client, r ? g.popupObject : g.popupBackground, x, y, 0, 0);
}

void ShowHelpPanel(USHORT panel)
{
    // Without a help instance, as after a failed CreateHelpInstance, the help requests do nothing.
    if (HWND help = WinQueryHelpInstance(g.frame))
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMLONG(HM_RESOURCEID));
}

void HelpCommand(ULONG msg)
{
    if (HWND help = WinQueryHelpInstance(g.frame))
        WinSendMsg(help, msg, MPVOID, MPVOID);
}

// The help key: the panel of the object the container's cursor is on (the
// container is all the window holds), else the window's extended help.
void HelpRequest()
{
    MRESULT r = WinSendMsg(g.cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)),
                           MPFROMSHORT(CRA_CURSORED));
    // No record under the cursor, an error answer of -1 and a record of unknown type all fall
    // through to the extended help.
    if (r && reinterpret_cast<intptr_t>(r) != -1)
        if (const MainObject *o = img::ObjectOfType(static_cast<DACNRRECORD *>(static_cast<void *>(r))->ulOwner)) {
            ShowHelpPanel(o->help);
            return;
        }
    HelpCommand(HM_EXT_HELP);
}

// Handles what the container reports: Enter or a double click opens the object, a context request
// shows a pop-up menu, and the help key shows the object's panel. A null record means the
// background, which opens nothing and gets its own pop-up menu.
MRESULT ContainerNotice(USHORT code, MPARAM mp2)
{
    switch (code) {
    case CN_ENTER: {
        const auto *ne = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
        if (ne && ne->pRecord)
            ProcessOpenObject(reinterpret_cast<DACNRRECORD *>(ne->pRecord), kOpenIcons);
        break;
    }
    case CN_CONTEXTMENU: ShowPopup(static_cast<DACNRRECORD *>(PVOIDFROMMP(mp2))); break;
    case CN_HELP:
        if (auto *r = static_cast<DACNRRECORD *>(PVOIDFROMMP(mp2)))
            if (const MainObject *o = img::ObjectOfType(r->ulOwner))
                ShowHelpPanel(o->help);
        break;
    default: break;
    }
    return MRFROMLONG(0);
}

// Dispatches the commands of the menu bar, the pop-up menus and the accelerators alike. Where a
// command changes a setting, the menu follows only after the setting was stored, so the marks do
// not claim something that was not kept.
void Command(USHORT cmd)
{
    switch (cmd) {
    case kCmdIconView: SwitchView(kCnrViewIcon); break;
    case kCmdDetailsView: SwitchView(kCnrViewDetails); break;
    case kCmdCurrentView: StartSetCurrentViewDlg(g.session, g.client); break;
    case kCmdQueryForm: OpenQueryForm(); break;
    case kCmdImport: StartRequest(Qx3ImportFiles, kErrImport); break;
    case kCmdSendMail: StartRequest(Qx3SendMailMessage, kErrSendMail); break;
    case kCmdReceiveMail: StartRequest(Qx3ReceiveMail, kErrReceiveMail); break;
    case kCmdScanAdvanced:
    case kCmdScanBasic: OpenScanSession(cmd); break;
    case kCmdProductInfo: DisplayLogo(g.client, 1); break;
    case kCmdOpen:
    case kCmdOpenDetails: ProcessOpenObject(SelectedRecord(), cmd == kCmdOpen ? kOpenIcons : kOpenDetails); break;
    case kCmdHelpIndex: HelpCommand(HM_HELP_INDEX); break;
    case kCmdHelpGeneral: ShowHelpPanel(kPanelGeneral); break;
    case kCmdHelpUsing: ShowHelpPanel(kPanelUsingHelp); break;
    case kCmdHelpHowDo: ShowHelpPanel(kPanelHowDo); break;
    case kCmdHelpKeys: ShowHelpPanel(kPanelKeys); break;
    case kCmdConsoleToc:
    case kCmdPrinterToc: {
        const uint16_t toc = cmd == kCmdConsoleToc ? kTocConsole : kTocPrinter;
        if (StoreSetting(AUCF_CONSOLE_TOC, toc))
            ShowConsoleToc(g.menu, toc);
        break;
    }
    case kCmdAutoClose: {
        // The check mark in the menu bar is the state that is toggled: checked stores 0, unchecked
        // stores 1.
        const bool on = !Checked(g.menu, kCmdAutoClose);
        if (StoreSetting(AUCF_AUTO_CLOSE, on ? 1 : 0))
            SetChecked(g.menu, kCmdAutoClose, on);
        break;
    }
    default: break;
    }
}

void Quit()
{
    // The flag must accompany the message: the loop in main takes a WM_QUIT without g.quit for the
    // system's shutdown and turns it into a close request.
    g.quit = true;
    WinPostMsg(g.client, WM_QUIT, MPVOID, MPVOID);
}

// ---- Closing --------------------------------------------------------------

// A component's window procedure is its client's: the close goes there (a
// frame's own answer to a close would end the queue the frame is on).
HWND ClientOf(HWND top)
{
    const HWND client = WinWindowFromID(top, FID_CLIENT);
    return client ? client : top;
}

// Names a top window by the class of its client, since frames of different components share the
// frame class. A window without a client is named by its own class, and a name longer than 63
// characters is cut.
std::string ClientClass(HWND top)
{
    HWND client = WinWindowFromID(top, FID_CLIENT);
    char name[64] = {};
    WinQueryClassName(client ? client : top, sizeof name, name);
    return name;
}

// Calls f for the desktop's child windows except this program's own frame, until f returns false.
// The enumeration is ended on either way out. Callers that destroy windows gather the handles
// first and act after the walk.
template <typename F>
void ForEachTopWindow(F f)
{
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    while (HWND w = WinGetNextWindow(e))
        if (w != g.frame && !f(w))
            break;
    WinEndEnumWindows(e);
}

bool VisibleLowExists()
{
    bool found = false;
    ForEachTopWindow([&](HWND w) {
        // found is overwritten for each window, and the walk stops at the first hit so that a
        // later window cannot reset it.
        found = ClientClass(w) == kLowClass && WinIsWindowVisible(w);
        return !found;
    });
    return found;
}

// The library object windows that are kept hidden for reuse are closed.
bool CloseCachedLows()
{
    // The handles are gathered first, because destroying windows during the enumeration would
    // change the list being walked.
    std::vector<HWND> hidden;
    ForEachTopWindow([&](HWND w) {
        if (ClientClass(w) == kLowClass && !WinIsWindowVisible(w))
            hidden.push_back(w);
        return true;
    });
    bool ok = true;
    for (HWND w : hidden)
        ok = WinDestroyWindow(w) && ok;
    return ok;
}

// The system menu is switched along with the menu bar, otherwise a second close could be chosen
// from it while the first is being worked on.
void EnableMenus(bool on)
{
    WinEnableWindow(WinWindowFromID(g.frame, FID_SYSMENU), on);
    WinEnableWindow(g.menu, on);
}

void SaveWindowPosition()
{
    SWP swp{};
    WinQueryWindowPos(g.frame, &swp);
    rec::WindowPlacement place{};
    // A minimised window's own position is that of its icon, so the place it would be restored to
    // is saved instead.
    if (swp.fl & SWP_MINIMIZE) {
        place.x = WinQueryWindowUShort(g.frame, QWS_XRESTORE);
        place.y = WinQueryWindowUShort(g.frame, QWS_YRESTORE);
        place.cx = WinQueryWindowUShort(g.frame, QWS_CXRESTORE);
        place.cy = WinQueryWindowUShort(g.frame, QWS_CYRESTORE);
    } else {
        place.x = swp.x;
        place.y = swp.y;
        place.cx = swp.cx;
        place.cy = swp.cy;
    }
    // The view goes with the position: the start reads it back from here.
    place.windowFlags = g.view;
    // The record is stored under the index and in the encoding that ProcessMainClientInit reads at
    // the next start; a change to one needs the same change in the other.
    const auto bytes = rec::Encode(place);
    const USHORT index = kWindowSaveIndex;
    RCSTRUCT rc = Rc();
    if (PutSetting(AUCF_WINDOW_PLACEMENT, &index, bytes.data(), static_cast<LONG>(bytes.size()), &rc) != 0) {
        DALogError(__FILE__, __LINE__, kErrStoreSetting, rc.ulRC, 0, nullptr);
        ShowError(kErrStoreSetting);
    }
}

// Has a request module report its end by a message to the main client. MainProc answers those
// messages by posting WM_CLOSE, which starts the close over.
ASYNCCTLSTRUCT Notification(ULONG msg)
{
    ASYNCCTLSTRUCT a{};
    a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    a.fOptions = 6;
    a.hSync = g.client;
    a.ulMsgId = msg;
    return a;
}

// Asks each window and request module to close: false when one of them is
// still at work and will send the close again when it has ended; *lows
// counts the visible library object windows asked.
bool ProcessCloseMsg(int *lows)
{
    // The steps run from what can still object to what merely has to end: first the search
    // container and the windows closed with the main one, then the request modules, last the
    // library object and work basket windows. The menus stay disabled on return; CloseRequest
    // enables them again if the result is false.
    bool close = true;
    EnableMenus(false);
    _fMainContainerBeingClosed = 1;
    // Without a logon there is no session to store the position under, and the window was not yet
    // placed by the user.
    if (g.loggedOn)
        SaveWindowPosition();

    bool refused = false;
    ForEachTopWindow([&](HWND w) {
        const std::string cls = ClientClass(w);
        HWND client = WinWindowFromID(w, FID_CLIENT);
        if (cls == kSearchContainerClass) {
            // An answer of 0 means that the search container does not agree, which ends the walk
            // and the whole close.
            if (!WinSendMsg(client ? client : w, kMsgAskSearchClose, MPVOID, MPVOID)) {
                refused = true;
                return false;
            }
        } else {
            for (const char *c : kClosedByMainClasses)
                if (cls == c)
                    WinSendMsg(ClientOf(w), WM_CLOSE, MPVOID, MPVOID);
        }
        return true;
    });
    // The box is shown after the enumeration has been closed, not from within the callback. *lows
    // keeps the value the caller gave it on this path.
    if (refused) {
        MsgDisplayMessage(g.client, kCaptionString, nullptr, kMsgStillBusy, kStyleQuestion, kMsgStillBusy, nullptr);
        return false;
    }

    struct Request {
        ULONG msg, busy;
        ULONG (*ask)(ASYNCCTLSTRUCT *, RCSTRUCT *);
    };
    const Request requests[] = {
        {kMsgPrintClosed, kPrintBusy, Qx3RequestClosePrint},
        {kMsgScanClosed, kScanBusy,
         [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3RequestScanSessionClose(g.session, a, rc); }},
        {kMsgImportClosed, kImportBusy, Qx3RequestCloseImport},
        {kMsgMailClosed, kMailBusy, Qx3RequestCloseMail},
        {kMsgExportClosed, kExportBusy, Qx3RequestCloseExport},
    };
    // A busy module does not end the loop, so the others are asked to close as well. Whether one
    // is busy is read from ulParam1 of the answer, not from the return value.
    for (const Request &r : requests) {
        ASYNCCTLSTRUCT a = Notification(r.msg);
        RCSTRUCT rc = Rc();
        r.ask(&a, &rc);
        if (rc.ulParam1 == r.busy)
            close = false;
    }

    for (const char *cls : {kLowClass, kWorkBasketClass}) {
        std::vector<HWND> windows;
        ForEachTopWindow([&](HWND w) {
            // The class name is compared as text, whereas cls and kLowClass are pointers to the
            // same constant, so comparing them directly is enough. Hidden library object windows
            // are passed over here; CloseCachedLows deals with them.
            if (ClientClass(w) == cls && (cls != kLowClass || WinIsWindowVisible(w)))
                windows.push_back(w);
            return true;
        });
        if (cls == kLowClass)
            *lows = static_cast<int>(windows.size());
        // The close is sent after the walk, since it can destroy windows. An answer of 1 means
        // that the window stays, and the program then stays too.
        for (HWND w : windows)
            if (LONGFROMMR(WinSendMsg(ClientOf(w), WM_CLOSE, MPVOID, MPFROMHWND(g.client))) == 1)
                close = false;
    }
    return close;
}

// Test seam: KQZIMGTESTQUITPOLLMS shortens the quit sequence's polls for the tests of
// a window that stays shown; the product never sets it.
ULONG QuitPollMs()
{
    if (const char *v = std::getenv("KQZIMGTESTQUITPOLLMS")) {
        char *end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        // The whole value must be a number from 1 to 2000. "50" is taken, while "50x", "0" and
        // "2001" fall back to the normal interval.
        if (end != v && *end == '\0' && ms > 0 && ms <= static_cast<long>(kQuitPollMs))
            return static_cast<ULONG>(ms);
    }
    return kQuitPollMs;
}

// The flag is set together with the timer so that kMsgQuitLowGone can tell whether a poll is still
// to come.
void StartQuitTimer()
{
    g.quitPollDue = true;
    WinStartTimer(g.hab, g.client, kQuitTimer, QuitPollMs());
}

// Starts the wait for visible library object windows to go. The timer polls in any case, and the
// watches on those windows can bring the poll forward. With no such window the message is posted
// at once, so the poll comes without waiting for the timer.
void StartQuitSequence()
{
    WinDisplayHourGlass(0, TRUE);
    g.quitting = true;
    StartQuitTimer();
    // The poll looks for visible library object windows: with none there is nothing
    // to wait for, and the going of each one there is told as it happens.
    bool waits = false;
    ForEachTopWindow([&](HWND w) {
        if (ClientClass(w) == kLowClass && WinIsWindowVisible(w)) {
            WinWatchWindow(w, g.client, kMsgQuitLowGone, WW_DESTROYED | WW_HIDDEN);
            waits = true;
        }
        return true;
    });
    if (!waits)
        WinPostMsg(g.client, kMsgQuitLowGone, MPVOID, MPVOID);
}

// Answers a close in one of three ways. If something objects, the menus come back and the program
// goes on. If no library object window was asked, the hidden ones are destroyed and the quit
// sequence starts. If some were asked, the sequence starts directly and its polls wait for them to
// disappear.
void CloseRequest()
{
    TermLog("Received Close message", true);
    SwitchActiveWindow(g.frame);
    ResetRing();
    int lows = 0;
    if (!ProcessCloseMsg(&lows)) {
        EnableMenus(true);
        WinEnableWindow(g.frame, TRUE);
        TermLog("   Not closing.\n", false);
        return;
    }
    if (lows == 0) {
        if (CloseCachedLows()) {
            g.quit = true;
            StartQuitSequence();
        }
        // The text follows g.quit and reads "Shutting down." or "Not shutting down.".
        TermLog(std::string("   0 LOWs -- ") + (g.quit ? "S" : "Not s") + "hutting down.\n", false);
        return;
    }
    StartQuitSequence();
    g.quit = true;
    TermLog("   Shutting down.\n", false);
}

// One poll of the quit sequence, made by the timer or earlier by kMsgQuitLowGone. The timer is
// stopped first, so one start gives one poll and a further one needs StartQuitTimer again.
void QuitTimer()
{
    WinStopTimer(g.hab, g.client, kQuitTimer);
    g.quitPollDue = false;
    if (!g.quitting) {
        TermLog("Not quitting yet", true);
        return;
    }
    TermLog("Quitting", true);
    if (VisibleLowExists()) {
        char line[64];
        std::snprintf(line, sizeof line, "   Busy -- Counter = %d.\n", g.busy);
        TermLog(line, false);
        // busy goes from 0 to 1 at the first poll, and values up to 5 start the timer again. The
        // sixth poll that still finds a window gives up, about twelve seconds after the start at
        // the normal interval.
        if (++g.busy <= kQuitPolls) {
            StartQuitTimer();
            return;
        }
        MsgDisplayMessage(g.client, kCaptionString, nullptr, kMsgStillBusy, kStyleWarning, kMsgStillBusy, nullptr);
        EnableMenus(true);
        // The program stays: usable again, whatever the pointer did over it while it meant to end.
        WinEnableWindow(g.frame, TRUE);
        WinDisplayHourGlass(0, FALSE);
        // Taking back all three values returns the program to its state before the close, so that
        // a later close starts counting from 0 and the mouse is accepted again.
        g.quitting = false;
        g.quit = false;
        g.busy = 0;
        return;
    }
    g.busy = 0;
    // With no visible window left, the hidden ones are destroyed before the quit message is
    // posted, and a failure there keeps that message from being posted.
    if (CloseCachedLows()) {
        g.quit = true;
        TermLog("   Posting quit message...\n", false);
        WinPostMsg(g.client, WM_QUIT, MPVOID, MPVOID);
    }
    TermLog("   Timer processing complete.\n", false);
}

// A start that cannot be completed ends the program, logged off, rather
// than leave a program running that no one can see or use.
void FailStart(const char *call)
{
    // A null call means that the cause has already been shown to the user, so the program just
    // ends.
    if (call) {
        LogWindowFailure(call);
        ShowError(kErrWindowCall);
    }
    Quit();
}

// The second half of the start, run from the message loop: logon, user exits, saved settings,
// container, and only then the window. Each failure along the way ends in Quit, and DestroyMain
// later ends the session if g.loggedOn was set by then.
void ProcessMainClientInit()
{
    LOGONSTRUCT logon{};
    logon.hwndOwner = g.client;
    const std::string caption = LoadText(kLogonCaption, 63);
    if (caption.empty()) {
        FailStart("WinLoadString");
        return;
    }
    std::snprintf(logon.szCaption, sizeof logon.szCaption, "%s", caption.c_str());
    std::snprintf(logon.szHelpLibs, sizeof logon.szHelpLibs, "%s", "kqzodams.hlp dorvhmst.hlp");
    logon.ulSessionType = 2;
    logon.fStartImage = 1;
    logon.fLoadConfig = 1;

    // The wait pointer is taken away while the user works in the logon dialog and put back for the
    // loading that follows.
    WinDisplayHourGlass(0, FALSE);
    DisplayLogo(g.client, 0);
    const ULONG r = Qx3Logon(&logon);
    WinDisplayHourGlass(0, TRUE);
    if (r != 0) {
        DALogError(__FILE__, __LINE__, static_cast<uint32_t>(r), logon.ulSecondaryRC, 0, nullptr);
        USHORT shown = kErrLogon;
        // Two refusals have messages of their own, chosen by the secondary code; other failures
        // get the general logon message.
        if (r == LG_RC_REFUSED && logon.ulSecondaryRC == kLogonRefusedDetailUser)
            shown = kErrLogonUser;
        else if (r == LG_RC_REFUSED && logon.ulSecondaryRC == kLogonRefusedDetailPassword)
            shown = kErrLogonPassword;
        ShowError(shown);
        Quit();
        return;
    }
    // A cancelled logon is no error: the program ends without a message, and as g.loggedOn is
    // still false no session is ended.
    if (!logon.hSession || logon.ulSecondaryRC == LG_RC_CANCELLED) {
        Quit();
        return;
    }
    // These values are set before anything else uses the session, because GetSetting, PrivString
    // and DestroyMain all read them from g.
    g.loggedOn = true;
    g.session = logon.hSession;
    g.userLogonInfo = logon.pUserLogonInfo;
    // strnlen keeps the read within the field even if the id fills it without a terminator.
    g.userId.assign(logon.szUserID, strnlen(logon.szUserID, sizeof logon.szUserID));
    g.configLoaded = logon.fConfigLoaded != 0;
    if (!g.configLoaded && logon.ulSecondaryRC == kSettingsServerNameLong)
        ShowError(kSettingsServerNameLong);
    TermLog("User " + g.userId + " is now logged on.\n", false);
    WinSetWindowText(g.frame, g.titleFull.c_str());
    // The passwords of the record are not kept here: the logon module holds them.
    explicit_bzero(logon.szPassword, sizeof logon.szPassword);
    // explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
    // again.
    explicit_bzero(logon.szNewPassword, sizeof logon.szNewPassword);

    size_t installed = 0;
    // A problem with the user exits is logged, and the start goes on without them.
    if (img::EnableUserExits(g.session, std::getenv("KQZEXITS"), &installed) != 0)
        DALogError(__FILE__, __LINE__, kErrExits, 0, 0, nullptr);

    // The pop-up menus must be loaded before InitMainContainer, which disables and removes items
    // in the background's menu as well as in the menu bar.
    g.popupBackground = WinLoadMenu(HWND_OBJECT, g.hmod, kPopupBackground);
    g.popupObject = WinLoadMenu(HWND_OBJECT, g.hmod, kPopupObject);

    uint8_t saved[rec::kWindowPlacementLen] = {};
    RCSTRUCT rc = Rc();
    const USHORT index = kWindowSaveIndex;
    if (GetSetting(AUCF_WINDOW_PLACEMENT, &index, saved, sizeof saved, &rc) != 0) {
        Quit();
        // The frame was created without being visible, so it is shown here before the error box
        // appears.
        WinSetWindowPos(g.frame, HWND_TOP, 0, 0, 0, 0, SWP_SIZE | SWP_SHOW);
        ShowError(kErrReadSetting);
        return;
    }
    rec::WindowPlacement place{};
    // Only a record of exactly the expected length is decoded. Otherwise place stays all zero,
    // which gives the default geometry and the icon view.
    if (rc.ulParam1 == rec::kWindowPlacementLen)
        if (auto d = rec::DecodeWindowPlacement(std::span<const uint8_t>(saved, sizeof saved)))
            place = *d;
    const LONG screenCx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG screenCy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    const img::Geometry geo = img::WindowGeometry({place.x, place.y, place.cx, place.cy}, screenCx, screenCy);
    g.view = place.windowFlags ? place.windowFlags : kCnrViewIcon;
    // The background's pop-up menu offers the view not shown, as the View menu does.
    ShowViewItems(g.popupBackground);

    const char *priv = PrivString();
    if (!InitMainContainer(priv)) {
        // An unreadable setting has been shown already; a missing container has not.
        FailStart(g.cnr ? nullptr : "WinCreateWindow");
        return;
    }

    WinDisplayHourGlass(0, FALSE);
    // The frame becomes visible only now, with its container already filled and its place known.
    ULONG swp = SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER;
    if (place.flags & kMaximisedFlag)
        swp |= SWP_MAXIMIZE;
    if (!WinSetWindowPos(g.frame, HWND_TOP, geo.x, geo.y, geo.cx, geo.cy, swp)) {
        FailStart("WinSetWindowPos");
        return;
    }
    if (!ApplyView()) {
        FailStart("CM_SETCNRINFO");
        return;
    }
    if (!WinSetFocus(HWND_DESKTOP, g.cnr)) {
        FailStart("WinSetFocus");
        return;
    }
    if (g.objects == 0) {
        MsgDisplayMessage(g.client, kCaptionString, nullptr, kInfoNoObject, kStyleWarning, kInfoNoObject, nullptr);
        Quit();
    }
}

// The end of the user's session: settings stored, resources freed, logged off.
void EndSession()
{
    if (g.configLoaded) {
        const USHORT r = Qx3TermAuCnf(g.userId.c_str());
        if (r != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "%u", r);
            MsgDisplayMessage(g.client, kCaptionString, nullptr, kMsgTermConfig, kStyleError, kMsgTermConfig, code,
                              nullptr);
            DALogError(__FILE__, __LINE__, kErrTermConfig, r, 0, nullptr);
        }
    }
    TermLog("   Config session terminated...\n", false);
    if (pCCSHandler) {
        RCSTRUCT f = Rc();
        ZarUdiFree(g.session, pCCSHandler, &f);
        // Cleared after the free so that the same memory is not freed again.
        pCCSHandler = nullptr;
    }
    if (g.searchInitialised)
        SRFree(g.session);
    // Messaging ends with the client: its thread, its session and the messaging module.
    MM_LogoffMailSystem();
    UxTerminate();
    TermLog("   Resources freed; logging off...\n", false);
    // A fresh block is used so that the codes written to the log below are those of the logoff
    // alone.
    RCSTRUCT rc = Rc();
    const LONG r = ZarUdiLogoff(g.session, nullptr, &rc);
    if (r != 0)
        DALogError(__FILE__, __LINE__, kErrLogoff, static_cast<uint32_t>(r), 0, nullptr);
    char line[128];
    std::snprintf(line, sizeof line, "   ZarUdiLogoff RCs: %ld, %lu, %lu, %lu...\n", static_cast<long>(r),
                  static_cast<unsigned long>(rc.ulRC), static_cast<unsigned long>(rc.ulExtRC),
                  static_cast<unsigned long>(rc.ulExtReason));
    TermLog(line, false);
    g.loggedOn = false;
}

// Reached through WM_DESTROY when the main window is destroyed, which main does after its message
// loop has ended. The container is emptied first, with a count of 0 meaning all records, and the
// session is ended only if a logon succeeded.
void DestroyMain()
{
    TermLog("Destroying main window", true);
    DestroyHelpInstance(g.frame, 0);
    WinSendMsg(g.cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE));
    TermLog("   User: " + (g.loggedOn ? g.userId : std::string("<NONE>")) + " ...\n", false);
    if (g.loggedOn)
        EndSession();
    UtlPrbStop();
    TermLog("   Finished destroy processing.\n", false);
}

// The procedure of the client window, through which everything after the start passes: commands,
// container notices, the quit timer, and the messages that components and request modules post.
// Messages it does not handle go on to WinDefWindowProc.
MRESULT MainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        // WM_CREATE arrives before WinCreateStdWindow has returned, so the handle is kept here for
        // code that already needs it. A failed container does not stop the creation;
        // InitMainContainer detects it later.
        g.client = hwnd;
        g.cnr = DACreateContainer(hwnd, kIdMain, CCS_READONLY | CCS_SINGLESEL | CCS_AUTOPOSITION, 0);
        if (g.cnr)
            img::SubclassMainContainer(g.cnr);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdMain)
            return ContainerNotice(SHORT2FROMMP(mp1), mp2);
        return MRFROMLONG(0);
    case WM_MOUSEMOVE:
        // Once the program is to end, it takes nothing more from the user.
        if (g.quit) {
            DADisplayWaitIconPtr(1);
            WinEnableWindow(g.frame, FALSE);
            return MRFROMLONG(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_HELP: HelpRequest(); return MRFROMLONG(0);
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelKeys);
    case WM_SIZE:
        if (g.cnr) {
            // The container fills the whole client area, and its records are arranged again for
            // the new size.
            WinSetWindowPos(g.cnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
            WinSendMsg(g.cnr, CM_ARRANGE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case WM_COMMAND: Command(SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    case WM_INITMENU: InitSubmenu(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)); return MRFROMLONG(0);
    case WM_CLOSE: CloseRequest(); return MRFROMLONG(0);
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == kQuitTimer) {
            QuitTimer();
            return MRFROMLONG(0);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_DESTROY: DestroyMain(); return MRFROMLONG(0);
    default:
        if (msg == kMsgClientInit) {
            ProcessMainClientInit();
            return MRFROMLONG(0);
        }
        // A request module whose requests have ended asks for the close again.
        for (ULONG resent : {kMsgScanClosed, kMsgPrintClosed, kMsgImportClosed, kMsgExportClosed, kMsgMailClosed})
            if (msg == resent) {
                // The close is posted rather than carried out here, so the module's message is
                // finished first. CloseRequest then asks all modules again, and this repeats until
                // none is busy.
                WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
                return MRFROMLONG(0);
            }
        if (msg == kMsgScanEnded) {
            EnableScanCommands();
            return MRFROMLONG(0);
        }
        // The poll comes early only once the windows it would wait for are gone: while
        // one is still shown, the timer's polls count as before.
        if (msg == kMsgQuitLowGone) {
            // Several watched windows can each send this message. After the first poll quitPollDue
            // is false, so the late ones do nothing.
            if (g.quitPollDue && !VisibleLowExists())
                QuitTimer();
            return MRFROMLONG(0);
        }
        if (msg == img::kMsgComponentClosed) {
            // The first parameter carries the closedKind that the component was given when it was
            // opened.
            g.opened.Closed(g.cnr, LONGFROMMP(mp1));
            return MRFROMLONG(0);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

// Sets up the message queue, the resources and the frame, then hands over to the message loop,
// where the posted kMsgClientInit brings the logon. A failure before the frame exists is logged
// and returns 1 at once, since there is no window yet to own an error box.
int main()
{
    g.logPath = img::TermLogPath();
    // Trimming comes before the first line is written. The banner below begins with "=", the
    // character TrimTermLog looks for at the next start.
    img::TrimTermLog(g.logPath);
    TermLog("=====================================\nStarting QM Client       ", true);
    WinDisplayHourGlass(0, TRUE);
    // Problem reports of the client are filed under its own name; without them it still runs.
    static ULONG prbLevel = 0;
    const bool reporting = UtlPrbStrt("KQZOIMG", &prbLevel) == 0;

    g.hab = WinInitialize(0);
    if (!g.hab) {
        LogWindowFailure("WinInitialize");
        return 1;
    }
    HMQ hmq = WinCreateMsgQueue(g.hab, 120);
    if (!hmq) {
        LogWindowFailure("WinCreateMsgQueue");
        return 1;
    }
    WinSetSysPointer(SPTR_WAIT);
    if (!WinRegisterClass(g.hab, kClientClass, MainProc, 0, 0)) {
        LogWindowFailure("WinRegisterClass");
        return 1;
    }
    HMODULE cc = 0;
    char failing[16] = {};
    // This module is loaded ahead of its use; a failure is logged and the start goes on. The
    // resources below are indispensable and end the program if missing.
    if (const APIRET r = DosLoadModule(failing, sizeof failing, "KQZOUECC", &cc))
        DALogError(__FILE__, __LINE__, kErrModule, r, 0, nullptr);
    if (GetResourceDLLHandle(&g.hmod) != 0) {
        DALogError(__FILE__, __LINE__, kErrNoResources, 0, 0, nullptr);
        return 1;
    }
    g.titleFull = LoadText(kCaptionString, 64);
    if (g.titleFull.empty()) {
        LogWindowFailure("WinLoadString");
        return 1;
    }
    g.title = g.titleFull;
    // A title such as "Abc%d" becomes "Abc ". The uncut string stays in titleFull and is set after
    // the logon, where its "%" marks the place for the view tail.
    if (const size_t pct = g.title.find('%'); pct != std::string::npos)
        g.title = g.title.substr(0, pct) + " ";

    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON |
               FCF_ACCELTABLE | FCF_SHELLPOSITION | FCF_TASKLIST;
    g.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kClientClass, g.title.c_str(), 0, g.hmod, kIdMain, &g.client);
    if (!g.frame) {
        LogWindowFailure("WinCreateStdWindow");
        return 1;
    }
    g.menu = WinWindowFromID(g.frame, FID_MENU);
    // The warning about missing problem reports had to wait until the client window existed to own
    // the box.
    if (!reporting)
        ShowError(kWarnNoReports, kStyleWarning);
    if (!CreateHelpInstance(g.frame, 0)) {
        DALogError(__FILE__, __LINE__, kErrHelp, 0, 0, nullptr);
        ShowError(kErrHelp);
    }
    // Posted, not sent, so that the initialisation begins once the loop below is running.
    WinPostMsg(g.client, kMsgClientInit, MPVOID, MPVOID);

    QMSG qmsg{};
    for (;;) {
        // WinGetMsg returns false on WM_QUIT. With g.quit set the program really ends; otherwise
        // the message is turned into a close and the loop is entered again, giving the user's
        // windows the chance to object.
        while (WinGetMsg(g.hab, &qmsg, 0, 0, 0))
            WinDispatchMsg(g.hab, &qmsg);
        if (g.quit)
            break;
        // A quit from the system's shutdown becomes a close of the window it names.
        char line[64];
        std::snprintf(line, sizeof line, "Posting Close to %lX", static_cast<unsigned long>(LONGFROMMP(qmsg.mp2)));
        TermLog(line, true);
        // If the message names no window, the close goes to the main client.
        WinPostMsg(HWNDFROMMP(qmsg.mp2) ? HWNDFROMMP(qmsg.mp2) : g.client, WM_CLOSE, MPVOID, MPVOID);
    }
    // This runs DestroyMain, whose message boxes and logoff still need the queue and the anchor
    // block, so both are given up afterwards.
    WinDestroyWindow(g.frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(g.hab);
    TermLog("Ending QM Client", true);
    // An ordered close ends well; a start that came to nothing (no logon, no object) ends with 1.
    return g.quitting ? 0 : kExitCode;
}
