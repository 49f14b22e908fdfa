// The menu bar of a library object window: its commands, and the enabling
// of each submenu's items when it is about to show. Commands and submenus
// that belong to a pane or a companion window go on to that window; those
// of modules that are not there do nothing.
#include "lowdata.h"
#include "lowrules.h"
#include "partners.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"

#include "kqz/win.h"
#include "kqz/win_help.h"

#include <vector>

namespace kqz::low {
namespace {

// Commands.
constexpr USHORT kCmdShowMain = 15023, kCmdShowContents = 15037, kCmdShowIndex = 15024, kCmdShowNote = 15025,
                 kCmdSaveLayout = 15026, kCmdSetA = 15028, kCmdSetB = 15029, kCmdSetC = 15032, kCmdFormLayout = 15031,
                 kCmdTile = 15052, kCmdCascade = 15053, kCmdRefresh = 15054, kCmdWindowFirst = 15056,
                 kCmdWindowLast = 15078, kCmdProcess = 15080, kCmdProcessFirst = 15081, kCmdProcessLast = 15094,
                 kCmdProcessB = 15095, kCmdProcessC = 15096, kCmdHelpForHelp = 15101, kCmdExtendedHelp = 15102,
                 kCmdKeysHelp = 15103, kCmdHelpIndex = 15104, kCmdAbout = 15105, kCmdHowTo = 15107, kCmdSave = 15123,
                 kCmdSave2 = 15152, kCmdFolderA = 15125, kCmdFolderB = 15126, kCmdFolderC = 15131, kCmdPrint = 15129,
                 kCmdFax = 15130, kCmdFax2 = 15151, kCmdExport = 15142, kCmdMail = 15153, kCmdMail2 = 15154,
                 kCmdDelete = 15132, kCmdClose = 15133, kCmdSaveNext = 15134, kCmdNext = 15135, kCmdRingNext = 15148,
                 kCmdRingPrevious = 15149, kCmdRingToggle = 15150;
// Process commands past the contiguous run.
constexpr USHORT kCmdRemoveFlow = 15090, kCmdCompleteFlow = 15092, kCmdActLogCurrent = 15093, kCmdActLogAll = 15094;
// Items that the menu initialisation names besides the commands.
constexpr USHORT kItemFolderX = 15124, kItemFolderY = 15127, kItemFolderZ = 15128, kItemProcessFile = 15087,
                 kItemIndexA = 15041, kItemIndexB = 15027;
// Submenus.
constexpr USHORT kMenuDocOptions = 15020, kMenuFolderOptions = 15021, kMenuQueueOptions = 15022, kMenuWindow = 15050,
                 kMenuFileFirst = 15120, kMenuFileLast = 15122;
// Messages of the folder manager's commands.
constexpr ULONG kFolderMsgA = 3552, kFolderMsgB = 3553, kFolderMsgC = 3554;
constexpr ULONG kPanelKeys = 10542, kPanelHowTo = 51337, kPanelHelpForHelp = 0;
constexpr ULONG kMsgLogArrange = 6513, kMsgLogStart = 6605, kMsgSelectionTimeout = 6734;
constexpr LONG kRcSelectionTimeout = 6057;
constexpr ULONG kFaxDevice = 9005;
constexpr USHORT kPaneBusyBits = LOW_PANE_OPEN | LOW_PANE_OPENING | LOW_PANE_SAVING;

void Log(ULONG msg, ULONG rc)
{
    DALogError("lo_menu", 0, msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

bool Busy(const LowData *d)
{
    return d->state & (kOpening | kSaving | kClosing);
}

bool Shows(const LowData *d, size_t pane)
{
    const Pane &p = d->panes[pane];
    return p.hwnd && (p.status & LOW_PANE_OPEN);
}

bool Has(const char *priv, USHORT privilege)
{
    return LowCheckAccessControl(priv, privilege) != 0;
}

MRESULT ToPane(LowData *d, size_t pane, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return Shows(d, pane) ? WinSendMsg(d->panes[pane].hwnd, msg, mp1, mp2) : MRFROMLONG(0);
}

// The pane whose frame is the topmost visible one among the window's
// children: the pane the user works in.
int ActivePane(LowData *d)
{
    int found = -1;
    HENUM e = WinBeginEnumWindows(d->client);
    while (HWND w = WinGetNextWindow(e)) {
        if (!WinIsWindowVisible(w))
            continue;
        for (size_t i = 0; i < LOW_PANES && found < 0; ++i)
            if (d->panes[i].hwnd && PaneFrameOf(d, i) == w)
                found = static_cast<int>(i);
        break;
    }
    WinEndEnumWindows(e);
    return found;
}

// A command or a submenu that is not the window's own goes to the index
// form when the user works in it, else to the pane in front.
MRESULT PassOn(LowData *d, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // A pane that hands what it does not know back to its window ends the
    // pass here rather than going round for ever.
    thread_local bool passing = false;
    const int active = passing ? -1 : ActivePane(d);
    if (active < 0)
        return MRFROMLONG(0);
    passing = true;
    HWND pane = d->panes[static_cast<size_t>(active)].hwnd;
    const MRESULT r = active == static_cast<int>(LOW_PANE_INDEX) ? ToPane(d, LOW_PANE_INDEX, msg, mp1, mp2)
                      : pane                                     ? WinSendMsg(pane, msg, mp1, mp2)
                                                                 : MRFROMLONG(0);
    passing = false;
    return r;
}

void ShowPane(LowData *d, size_t pane)
{
    if (Shows(d, pane)) {
        WinSendMsg(d->client, WM_DM_ACTIVATE_CHILD, MPFROMLONG(pane), MPVOID);
        return;
    }
    if ((d->state & kOpen) && !Busy(d) && !OpenPaneOnDemand(d, pane))
        Log(kMsgLogStart, 0);
}

void Help(LowData *d, ULONG msg, ULONG panel)
{
    if (HWND help = WinQueryHelpInstance(d->frame))
        WinSendMsg(help, msg, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

bool SaveRight(const LowData *d)
{
    const char *priv = d->privString.c_str();
    return Has(priv, 159) || Has(priv, 156) || Has(priv, 155) || (d->objectType == LOW_OBJ_DOCUMENT && Has(priv, 165));
}

void Disable(HWND menu, USHORT id, bool off = true)
{
    DisableMenuItem(menu, id, off ? TRUE : FALSE);
}

// What the file and process menus act on: the object, or what the contents
// pane has selected. False when the selection could not be read.
bool WorkOutRights(LowData *d, MenuFacts &f)
{
    f.objectType = d->objectType;
    f.requestFlags = d->requestFlags;
    if (!SelectionShown(d)) {
        f.act = f.same = d->objectType == LOW_OBJ_DOCUMENT || d->objectType == LOW_OBJ_FOLDER;
        if (f.act)
            ObjectRights(
                f, [](const void *ctx, USHORT p) { return Has(static_cast<const char *>(ctx), p); },
                d->privString.c_str());
        else
            f.rightPrint = f.rightFax = f.rightOutput = f.rightDelete = f.rightSave = false;
        return true;
    }
    f.act = f.same = false;
    f.rightPrint = f.rightFax = f.rightOutput = f.rightDelete = f.rightSave = false;
    DMUIDLIST list{};
    const LONG code = AskSelection(d, &list).value_or(-1);
    if (code == kRcSelectionTimeout) {
        FreeList(list);
        Box(d->frame, kMsgSelectionTimeout, MB_OK | MB_ERROR, static_cast<USHORT>(kMsgSelectionTimeout),
            d->name.c_str());
        return false;
    }
    if (code != 0) {
        FreeList(list);
        MemAllocError();
        return false;
    }
    std::vector<SelectedItem> items;
    for (USHORT i = 0; list.pUids && list.pPrivStrings && list.pusTypes && i < list.usCount; ++i)
        items.push_back({list.pusTypes[i], list.pPrivStrings[i]});
    const bool itself = items.size() == 1 && SameUid(list.pUids[0], d->uid);
    SelectionRights(f, items.data(), items.size(), itself, d->privString.c_str(), Has);
    FreeList(list);
    return true;
}

// The file pull-down of the object's kind: the partners it is passed on to
// are told which one it is (the folder manager offers its remove command in
// a folder's alone).
void InitFileMenu(LowData *d, USHORT submenu, HWND menu)
{
    MenuFacts f;
    f.resultFolder = ResultFolder(d);
    f.displayOnly = d->options == 0;
    f.opening = d->state & kOpening;
    f.saving = d->state & kSaving;
    f.closing = d->state & kClosing;
    f.busy = !(d->state & kOpen) || f.opening || f.saving || f.closing;
    f.outputRunning = d->printRunning || d->exportRunning || d->mailRunning;
    f.ownLevel = d->objectType == LOW_OBJ_FOLDER ? d->levels[2] : d->levels[3];
    f.noteLevel = d->levels[4];
    f.indexLevel = d->levels[5];
    f.folderLevel = d->levels[2];
    WorkOutRights(d, f);
    const Partners &ps = Bound();
    RCSTRUCT fax{};
    f.faxDevice = ps.faxReal && ps.faxDevice && ps.faxDevice(&fax) == 0 && fax.ulParam1 == kFaxDevice;
    // A module that is only a stand-in leaves its command disabled.
    f.printModule = ps.printReal;
    f.faxModule = ps.faxReal;
    f.exportModule = ps.exportReal;
    f.mailModule = ps.mailReal;
    for (const MenuItem &m : FileMenu(f))
        Disable(menu, m.id, !m.enabled);
    const MPARAM id = MPFROMSHORT(submenu);
    if (f.busy) {
        for (USHORT i : {kCmdFolderA, kCmdFolderB, kCmdFolderC})
            Disable(menu, i);
    } else if (d->folders) {
        WinSendMsg(d->folders, WM_INITMENU, id, MPFROMHWND(menu));
    }
    if (SelectionShown(d))
        WinSendMsg(d->panes[LOW_PANE_SELMGR].hwnd, WM_INITMENU, id, MPFROMHWND(menu));
    else if (d->objectType == LOW_OBJ_FOLDER || d->objectType == LOW_OBJ_WORKQ)
        for (USHORT i : {kItemFolderX, kItemFolderY, kItemFolderZ})
            Disable(menu, i);
    if ((d->state & kOpen) && d->process)
        WinSendMsg(d->process, WM_INITMENU, id, MPFROMHWND(menu));
    else
        Disable(menu, kItemProcessFile);
    if (!f.act)
        for (USHORT i : {kCmdPrint, kCmdFax, kCmdFax2, kItemProcessFile, kCmdDelete})
            Disable(menu, i);
}

void InitProcessMenu(LowData *d, USHORT id, HWND menu)
{
    MenuFacts f;
    const bool open = d->state & kOpen;
    if (open && WorkOutRights(d, f) && f.act && d->process) {
        WinSendMsg(d->process, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(menu));
        return;
    }
    for (USHORT i : kProcessItems)
        Disable(menu, i);
}

void InitOptionsMenu(LowData *d, USHORT id, HWND menu)
{
    const bool resultFolder = ResultFolder(d);
    if (!KeepRingItems(RingMember(d->uid, d->client), resultFolder, RingOperation())) {
        for (USHORT i : {kCmdRingNext, kCmdRingPrevious, kCmdRingToggle})
            WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(i, TRUE), MPVOID);
    } else {
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kCmdRingToggle, TRUE),
                   MPFROM2SHORT(MIA_CHECKED, RingManagerShowing() ? MIA_CHECKED : 0));
    }
    OptionsFacts o;
    o.objectType = d->objectType;
    o.open = d->state & kOpen;
    o.displayOnly = d->options == 0;
    o.resultFolder = resultFolder;
    o.hasEntries = d->affCount > 0;
    o.hasNote = d->open.pNotePart != nullptr;
    o.hasPanePart = d->objectType == LOW_OBJ_FOLDER; // a folder's contents are its own
    o.noteLevel = d->levels[4];
    o.requestFlags = d->requestFlags;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        o.status[i] = d->panes[i].status;
        o.display[i] = d->panes[i].display;
    }
    for (const MenuItem &m : OptionsMenu(o))
        Disable(menu, m.id, !m.enabled);
    if (SelectionShown(d))
        WinSendMsg(d->panes[LOW_PANE_SELMGR].hwnd, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(menu));
    if (Shows(d, LOW_PANE_INDEX) && ActivePane(d) == static_cast<int>(LOW_PANE_INDEX))
        WinSendMsg(d->panes[LOW_PANE_INDEX].hwnd, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(menu));
    else
        for (USHORT i : {kItemIndexA, kItemIndexB, kCmdFormLayout})
            Disable(menu, i);
}

} // namespace

void InitMenu(LowData *d, USHORT id, HWND menu)
{
    // A box shown under a passing help instance may have left the frame
    // with another one: the menu's help is the frame's own again.
    if (d->helpFrame && WinQueryHelpInstance(d->frame) != d->helpFrame)
        WinAssociateHelpInstance(d->helpFrame, d->frame);
    switch (id) {
    case kMenuDocOptions:
    case kMenuFolderOptions: InitOptionsMenu(d, id, menu); return;
    case kMenuQueueOptions: {
        const Pane &sm = d->panes[LOW_PANE_SELMGR];
        const bool busyPane = sm.hwnd && (sm.status & (LOW_PANE_OPEN | LOW_PANE_OPENING));
        if (busyPane)
            WinSendMsg(sm.hwnd, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(menu));
        Disable(menu, kCmdShowContents, busyPane);
        return;
    }
    case kMenuWindow: return;
    case kCmdProcess:
    case kCmdProcessB:
    case kCmdProcessC: InitProcessMenu(d, id, menu); return;
    default:
        if (id >= kMenuFileFirst && id <= kMenuFileLast) {
            InitFileMenu(d, id, menu);
            return;
        }
        PassOn(d, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(menu));
    }
}

MRESULT Command(LowData *d, MPARAM mp1, MPARAM mp2)
{
    const USHORT cmd = SHORT1FROMMP(mp1);
    const Partners &ps = Bound();
    if (cmd >= kCmdWindowFirst && cmd <= kCmdWindowLast) {
        if (ps.mdiSelect)
            ps.mdiSelect(d->client, cmd, nullptr);
        return MRFROMLONG(0);
    }
    if (cmd == kCmdProcess || (cmd >= kCmdProcessFirst && cmd <= kCmdProcessLast) || cmd == kCmdProcessB ||
        cmd == kCmdProcessC || cmd == kCmdRemoveFlow || cmd == kCmdCompleteFlow || cmd == kCmdActLogCurrent ||
        cmd == kCmdActLogAll) {
        if (d->process)
            WinSendMsg(d->process, cmd, MPFROMLONG(1), mp2);
        return MRFROMLONG(0);
    }
    switch (cmd) {
    case kCmdShowMain:
    case kCmdShowContents: ShowPane(d, d->objectType == LOW_OBJ_DOCUMENT ? LOW_PANE_VIEW : LOW_PANE_SELMGR); break;
    case kCmdShowIndex: ShowPane(d, LOW_PANE_INDEX); break;
    case kCmdShowNote: ShowPane(d, LOW_PANE_NOTE); break;
    case kCmdSaveLayout: {
        if (d->objectType == LOW_OBJ_DOCUMENT && Shows(d, LOW_PANE_VIEW) &&
            !LONGFROMMR(WinSendMsg(d->panes[LOW_PANE_VIEW].hwnd, WM_DM_SAVECHILDWINDOW, MPVOID, MPVOID)))
            break;
        StoreLayout(d);
        if (d->process)
            WinSendMsg(d->process, WM_COMMAND, mp1, mp2);
        break;
    }
    case kCmdSetA:
    case kCmdSetB:
    case kCmdSetC:
    case kCmdRefresh: ToPane(d, LOW_PANE_SELMGR, WM_COMMAND, mp1, mp2); break;
    case kCmdFormLayout: ToPane(d, LOW_PANE_INDEX, WM_COMMAND, mp1, mp2); break;
    case kCmdTile:
    case kCmdCascade:
        if (ps.mdiArrange && !ps.mdiArrange(d->client, cmd == kCmdTile ? 1 : 2))
            Log(kMsgLogArrange, 0);
        break;
    case kCmdHelpForHelp: Help(d, HM_DISPLAY_HELP, kPanelHelpForHelp); break;
    case kCmdExtendedHelp: Help(d, HM_DISPLAY_HELP, ExtendedHelpPanel(d->objectType)); break;
    case kCmdKeysHelp: Help(d, HM_DISPLAY_HELP, kPanelKeys); break;
    case kCmdHelpIndex: Help(d, HM_HELP_INDEX, 0); break;
    case kCmdHowTo: Help(d, HM_DISPLAY_HELP, kPanelHowTo); break;
    case kCmdAbout:
        if (ps.logo)
            ps.logo(d->client, 1);
        break;
    case kCmdSave:
    case kCmdSave2:
        if (!SaveRight(d))
            break;
        d->closeTarget = kTargetAll;
        d->busy = 1;
        d->saveFailed = false;
        if (!StartSave(d)) {
            d->busy = 0;
            Log(kMsgLogStart, 0);
        }
        break;
    case kCmdFolderA:
        if (d->folders)
            WinPostMsg(d->folders, kFolderMsgA, MPVOID, MPVOID);
        break;
    case kCmdFolderB:
        if (d->folders)
            WinSendMsg(d->folders, kFolderMsgB, MPVOID, MPVOID);
        break;
    case kCmdFolderC:
        if (d->folders)
            WinSendMsg(d->folders, kFolderMsgC, MPFROMP(d->uid), MPVOID);
        break;
    case kCmdPrint: OutputCommand(d, kOutPrint); break;
    case kCmdFax:
    case kCmdFax2: OutputCommand(d, kOutFax); break;
    case kCmdExport: OutputCommand(d, kOutExport); break;
    case kCmdMail:
    case kCmdMail2: OutputCommand(d, kOutMail); break;
    case kCmdDelete:
        if (!DeleteObject(d, true, nullptr))
            Log(kMsgLogStart, 0);
        break;
    case kCmdClose: WinPostMsg(d->client, WM_CLOSE, MPVOID, MPVOID); break;
    case kCmdSaveNext:
    case kCmdNext: NextItem(d, cmd == kCmdSaveNext); break;
    case kCmdRingNext:
    case kCmdRingPrevious:
        if (const Ring &r = Bound().ring; r.cycle)
            r.cycle(cmd == kCmdRingNext ? MDV_CYCLE_NEXT : MDV_CYCLE_PREVIOUS);
        break;
    case kCmdRingToggle:
        if (const Ring &r = Bound().ring; r.toggle)
            r.toggle();
        break;
    default: return PassOn(d, WM_COMMAND, mp1, mp2);
    }
    return MRFROMLONG(0);
}

} // namespace kqz::low
