/*
 * The editor's frame: start-up, the container of the seven objects, the main
 * window's commands, the file commands with the question before unsaved
 * changes are lost, and the conventions every dialog of the editor shares.
 */
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win_container.h"
#include "kqz/win_gpi.h"
#include "kqz/win_help.h"
#include "kqz/win_input.h"
#include "kqz/win_menu.h"
#include "kqz/win_pointer.h"
#include "kqz/win_switch.h"
#include "kqzdbcs.h"
#include "kqznetcf.h"

namespace kqz::netcf {

APIRET UTSaveConfigFileAs();

namespace {

constexpr const char *kResourceModule = "KQZOINRS";
constexpr const char *kMessageFile = "KQZOINMS.MSG";
constexpr const char *kHelpLibrary = "KQZOINMS.HLP";
constexpr const char *kPattern = "*.CFG";

constexpr ULONG kIdResources = 100; // menu, accelerators, frame icon, help table
constexpr ULONG kIdPopup = 101;
constexpr ULONG kIdContainer = 200;
constexpr ULONG kIdPulldownConfig = 21;
constexpr ULONG kHelpTableFiles = 256;
constexpr ULONG kMsgFinishSetUp = 100; // the file dialog's own message, after the platform's initialisation

// Menu commands.
enum : ULONG {
    kCmdNew = 23,
    kCmdOpen = 24,
    kCmdProductInfo = 25,
    kCmdGeneralHelp = 26,
    kCmdUsingHelp = 27,
    kCmdVerify = 28,
    kCmdSave = 29,
    kCmdSaveAs = 30,
    kCmdOpenObject = 31,
    kCmdHowTo = 33,
    kCmdIconView = 35,
    kCmdDetailsView = 36,
    kCmdArrange = 37,
    kCmdHelpIndex = 38,
    kCmdKeysHelp = 40,
};

// Strings.
enum : ULONG {
    kStrHelpNotStarted = 2,
    kStrHelpFailed = 3,
    kStrHelpError = 4,
    kStrHelpCaption = 5,
    kStrHelpTitle = 6,
    kStrCaption = 16,
    kStrFileCaption = 18,
    kStrHelpErrorCaption = 22,
    kStrHelpNotShown = 23,
    kStrVerifyCaption = 29,
    kStrOpenTitle = 35,
    kStrSaveAsTitle = 36,
    kStrFirstChars = 527,
    kStrNameChars = 528,
    kStrClass = 33109,
    kStrUntitled = 33111,
    kStrIconColumn = 33119,
    kStrTextColumn = 33120,
    kStrTitle = 33121,
};

constexpr ULONG kPanelGeneral = 35000, kPanelProduct = 20760, kPanelHowTo = 61800, kPanelKeys = 35290;
constexpr ULONG kPanelOpenDlg = 36070, kPanelSaveAsDlg = 36060, kPanelDlgKeys = 999;
constexpr uint32_t kBeepHz = 2000, kBeepMs = 100, kDragBeepHz = 3000, kDragBeepMs = 70;
constexpr ULONG kHmNoMemory = 8199; // the help manager's out-of-memory error
constexpr ULONG kRecordAttr = 0x40000;
constexpr LONG kLabelBuffer = 81;
constexpr size_t kDisplayName = 30;
// The container's drag notifications.
constexpr USHORT kCnDragAfter = 1, kCnDragOver = 2;

struct Object {
    uint16_t id;
    ULONG label; // its icon is label - 33010
    ULONG dialog;
    PFNWP proc;
    ULONG objectPanel;
};
constexpr Object kObjects[] = {
    {kObjNewNode, 33116, 700, UTWPNodeNewDlgProc, 35090},
    {kObjOpenNode, 33112, 420, UTWPNodeOpenDlgProc, 35040},
    {kObjLsToCs, 33113, 300, UTWPLsToCSerLksDlgProc, 35060},
    {kObjClToCs, 33114, 200, UTWPWkstToCSerLksDlgProc, 35050},
    {kObjOsToLs, 33115, 1202, UTWPOsToLsLksDlgProc, 35070},
    {kObjLmToCs, 33117, 702, UTWPLmToCsLksDlgProc, 35080},
    {kObjTimeouts, 33118, 601, UTWPPerformInhanceDlgProc, 35100},
};
constexpr ULONG kIconOffset = 33010;

// A container record: the platform's record, then the object's id.
struct CNRURECORD {
    RECORDCORE core;
    uint16_t iconobjid;
};

Editor g_app;
HSWITCH g_switch = 0;
PFNWP g_cnrDefault = nullptr;
std::string g_labels[std::size(kObjects)];
std::string g_columnTitles[2];
std::string g_title;
HWND g_fileHelp = 0; // the help of the file dialog that is up

const Object *ObjectOf(uint16_t id)
{
    for (const Object &o : kObjects)
        if (o.id == id)
            return &o;
    return nullptr;
}

void ShowPanel(HWND help, ULONG panel)
{
    if (help)
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

CNRURECORD *SelectedRecord()
{
    return static_cast<CNRURECORD *>(PVOIDFROMMP(
        WinSendMsg(g_app.container, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
}

// The help errors of the main window: kinds 1 to 3 of its own, else the help manager's.
void UTKQZNETCFDisplayHelpError(ULONG kind)
{
    ULONG text = kind == 1   ? ULONG(kStrHelpNotStarted)
                 : kind == 2 ? ULONG(kStrHelpFailed)
                 : kind == 3 ? ULONG(kStrHelpNotShown)
                             : 0;
    std::string caption = ResString(kStrHelpErrorCaption);
    if (text) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, ResString(text).c_str(), caption.c_str(), 1,
                      MB_OK | MB_ERROR | MB_MOVEABLE);
        if (kind != 1 && g_app.help) {
            WinDestroyHelpInstance(g_app.help);
            g_app.help = 0;
        }
        return;
    }
    WinMessageBox(HWND_DESKTOP, g_app.frame, ResString(kStrHelpError).c_str(), caption.c_str(), 10,
                  MB_OK | MB_ERROR | MB_HELP | MB_MOVEABLE);
}

// A help manager's error report to a window of the editor.
void HelpManagerError(HWND owner, HWND &help, ULONG code, const char *insert2)
{
    if (help && code == kHmNoMemory) {
        ShowNcMessage(owner, kMsgHelpError, kStrHelpCaption, MB_OK | MB_MOVEABLE, insert2, "IN");
        WinDestroyHelpInstance(help);
        help = 0;
        return;
    }
    ShowNcMessage(owner, kMsgHelpError, kStrHelpCaption, MB_OK | MB_MOVEABLE, insert2, "IN");
}

void SetTitle()
{
    std::string t = ResString(kStrTitle);
    t += g_app.fileDlg.szFullFile[0] ? g_app.fileName2 : ResString(kStrUntitled);
    WinSetWindowText(g_app.frame, t.c_str());
}

void TakeDisplayName()
{
    mc_strncpy(g_app.fileName2, g_app.fileDlg.szFullFile, kDisplayName);
    g_app.fileName2[kDisplayName] = '\0';
}

void ForgetFile()
{
    g_app.fileDlg.szFullFile[0] = '\0';
    g_app.fileName2[0] = '\0';
}

// Fills the file dialog settings of an Open or Save As dialog.
void PrepareFileDialog(bool save)
{
    if (!g_app.rootTaken) {
        // The root's folder is where a configuration is looked for; taken once, as the title bar shows it.
        g_app.defaultPath = KqzRootDir();
        g_app.rootTaken = true;
    }
    FILEDLG &f = g_app.fileDlg;
    std::memset(&f, 0, sizeof f);
    f.cbSize = sizeof f;
    f.fl = FDS_CENTER | FDS_HELPBUTTON | (save ? FDS_SAVEAS_DIALOG : FDS_OPEN_DIALOG);
    g_title = ResString(save ? kStrSaveAsTitle : kStrOpenTitle);
    f.pszTitle = g_title.c_str();
    f.pfnDlgProc = KQZFileDlgProc;
    std::snprintf(f.szFullFile, sizeof f.szFullFile, "%s/%s", g_app.defaultPath.c_str(), kPattern);
    g_app.panelId = save ? kPanelSaveAsDlg : kPanelOpenDlg;
}

// Runs the prepared file dialog: the chosen path (in szFullFile), or false.
bool RunFileDialog()
{
    HWND h = WinFileDlg(HWND_DESKTOP, g_app.client, &g_app.fileDlg);
    if (g_fileHelp)
        WinDestroyHelpInstance(g_fileHelp);
    g_fileHelp = 0;
    return h && g_app.fileDlg.lReturn == DID_OK;
}

ULONG AskUnsaved()
{
    // A configuration without a file is named as its title names it.
    std::string name = g_app.fileName2[0] ? g_app.fileName2 : ResString(kStrUntitled);
    return ShowNcMessage(g_app.frame, kMsgUnsaved, kStrCaption, MB_YESNOCANCEL | MB_HELP | MB_QUERY, name.c_str());
}

// The question's Yes: true when it took the Save As way.
bool SaveUnderCurrentName()
{
    if (g_app.fileDlg.szFullFile[0]) {
        if (NetConfigSave(g_app.fileDlg.szFullFile) != 0)
            NcBeep(kBeepHz, kBeepMs);
        else
            g_app.fileSaved = true;
        return false;
    }
    APIRET rc = UTSaveConfigFileAs();
    if (rc && g_app.okSelected)
        ShowNcMessage(g_app.frame, rc, kStrFileCaption, MB_OK | MB_ERROR | MB_HELP, g_app.fileName2);
    return true;
}

APIRET ReadChosenFile()
{
    g_app.fileIsOpen = true;
    TakeDisplayName();
    APIRET rc = NetConfigRead(g_app.fileDlg.szFullFile);
    if (rc == 0) {
        SetTitle();
        return 0;
    }
    g_app.fileIsOpen = false;
    ShowNcMessage(g_app.frame, rc, kStrFileCaption, MB_OK | MB_ERROR | MB_HELP, g_app.fileName2);
    ForgetFile();
    SetTitle();
    return rc;
}

void CnrOpenExNetConfigFile()
{
    PrepareFileDialog(false);
    if (RunFileDialog()) {
        ReadChosenFile();
        return;
    }
    ForgetFile();
    g_app.fileIsOpen = false;
    SetTitle(); // the title names no file the editor does not have
}

void CmdNew()
{
    if (g_app.Unsaved()) {
        ULONG a = AskUnsaved();
        if (a == MBID_CANCEL)
            return;
        if (a == MBID_YES) {
            if (SaveUnderCurrentName())
                g_app.fileChanged = false;
        } else {
            g_app.fileChanged = false;
        }
    }
    NetConfigDeleteALL();
    g_app.fileIsOpen = false;
    ForgetFile();
    SetTitle();
}

void CmdOpen()
{
    if (g_app.Unsaved()) {
        ULONG a = AskUnsaved();
        if (a == MBID_CANCEL)
            return;
        if (a == MBID_YES)
            SaveUnderCurrentName();
        NetConfigDeleteALL();
        g_app.fileChanged = false;
    } else {
        ForgetFile();
        SetTitle();
        NetConfigDeleteALL();
        g_app.fileIsOpen = false;
    }
    CnrOpenExNetConfigFile();
}

void CmdSaveAs()
{
    APIRET rc = UTSaveConfigFileAs();
    if (rc && g_app.okSelected)
        ShowNcMessage(g_app.frame, rc, kStrFileCaption, MB_OK | MB_ERROR | MB_HELP, g_app.fileName2);
    SetTitle();
}

void CmdSave()
{
    if (!g_app.fileDlg.szFullFile[0]) {
        CmdSaveAs();
        return;
    }
    APIRET rc = NetConfigSave(g_app.fileDlg.szFullFile);
    if (rc)
        ShowNcMessage(g_app.frame, rc, kStrFileCaption, MB_OK | MB_WARNING | MB_HELP, g_app.fileName2);
    else
        g_app.fileSaved = true;
}

void CmdVerify()
{
    APIRET rc = NetConfigVerify();
    if (rc == 0) {
        ShowNcMessage(g_app.frame, kMsgVerifyClean, kStrVerifyCaption, MB_OK | MB_WARNING);
        return;
    }
    NcBeep(kBeepHz, kBeepMs);
    ShowNcMessage(g_app.frame, rc, kStrFileCaption, MB_OK | MB_ERROR | MB_HELP);
}

// Closing the main window: false keeps it open.
bool MayClose()
{
    if (!g_app.Unsaved())
        return true;
    ULONG a = AskUnsaved();
    if (a == MBID_CANCEL)
        return false;
    if (a == MBID_YES) {
        APIRET rc = UTSaveConfigFileAs();
        if (rc && g_app.okSelected)
            ShowNcMessage(g_app.frame, rc, kStrFileCaption, MB_OK | MB_ERROR | MB_HELP, g_app.fileName2);
    } else {
        NetConfigDeleteALL();
        g_app.fileChanged = false;
    }
    return true;
}

int CnrProcessIconSelected()
{
    CNRURECORD *rec = SelectedRecord();
    if (!rec)
        return -1;
    const Object *o = ObjectOf(rec->iconobjid);
    if (!o)
        return -1;
    WinDlgBox(HWND_DESKTOP, g_app.frame, o->proc, g_app.resources, o->dialog, nullptr);
    return 0;
}

void SetView(ULONG attr)
{
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = attr;
    WinSendMsg(g_app.container, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
}

void InitMenu(ULONG pulldown)
{
    if (g_app.help)
        WinAssociateHelpInstance(g_app.help, g_app.client);
    if (pulldown != kIdPulldownConfig || !SelectedRecord())
        return;
    HWND menu = WinWindowFromID(g_app.frame, FID_MENU);
    auto enable = [menu](ULONG id, bool on) {
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
    };
    enable(kCmdNew, true);
    enable(kCmdOpen, true);
    enable(kCmdVerify, g_app.fileIsOpen || g_app.fileChanged);
    enable(kCmdSave, g_app.fileChanged);
    enable(kCmdSaveAs, g_app.fileChanged);
}

void Command(ULONG id)
{
    switch (id) {
    case kCmdNew: CmdNew(); break;
    case kCmdOpen: CmdOpen(); break;
    case kCmdVerify: CmdVerify(); break;
    case kCmdSave: CmdSave(); break;
    case kCmdSaveAs: CmdSaveAs(); break;
    case kCmdOpenObject:
        if (CnrProcessIconSelected() != 0)
            NcBeep(kBeepHz, kBeepMs);
        break;
    case kCmdIconView: SetView(CV_ICON); break;
    case kCmdDetailsView: SetView(CV_DETAIL | CA_DETAILSVIEWTITLES | CA_DRAWICON); break;
    case kCmdArrange: WinSendMsg(g_app.container, CM_ARRANGE, MPVOID, MPVOID); break;
    case kCmdHelpIndex:
        if (g_app.help)
            WinSendMsg(g_app.help, HM_HELP_INDEX, MPVOID, MPVOID);
        break;
    case kCmdKeysHelp:
        if (g_app.help)
            WinSendMsg(g_app.help, HM_KEYS_HELP, MPVOID, MPVOID);
        break;
    case kCmdGeneralHelp: ShowPanel(g_app.help, kPanelGeneral); break;
    case kCmdUsingHelp: ShowPanel(g_app.help, 0); break;
    case kCmdHowTo: ShowPanel(g_app.help, kPanelHowTo); break;
    case kCmdProductInfo: ShowPanel(g_app.help, kPanelProduct); break;
    default: break;
    }
}

void ContainerNotice(USHORT code, MPARAM mp2)
{
    switch (code) {
    case CN_ENTER:
        if (CnrProcessIconSelected() != 0)
            NcBeep(kBeepHz, kBeepMs);
        break;
    case CN_HELP: {
        auto *rec = static_cast<CNRURECORD *>(PVOIDFROMMP(mp2));
        if (const Object *o = rec ? ObjectOf(rec->iconobjid) : nullptr)
            ShowPanel(g_app.help, o->objectPanel);
        break;
    }
    case CN_CONTEXTMENU: {
        auto *rec = static_cast<PRECORDCORE>(PVOIDFROMMP(mp2));
        if (rec)
            WinSendMsg(g_app.container, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED));
        POINTL pt{};
        WinQueryPointerPos(HWND_DESKTOP, &pt);
        WinMapWindowPoints(HWND_DESKTOP, g_app.client, &pt, 1);
        if (g_app.popup)
            WinPopupMenu(g_app.client, g_app.client, g_app.popup, pt.x, pt.y, 0, 0);
        break;
    }
    case kCnDragOver:
    case kCnDragAfter: NcBeep(kDragBeepHz, kDragBeepMs); break;
    default: break;
    }
}

// Nothing is ever dropped on the container.
MRESULT CnrSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == DM_DRAGOVER) {
        NcBeep(kDragBeepHz, kDragBeepMs);
        return MRFROMLONG(DOR_NEVERDROP);
    }
    return g_cnrDefault ? g_cnrDefault(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool MakeMainWindow()
{
    std::string cls = ResString(kStrClass);
    if (!WinRegisterClass(g_app.hab, cls.c_str(), KQZNetCfgClientProc, CS_SIZEREDRAW, 0))
        return false;
    ULONG flags =
        FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ACCELTABLE;
    std::string title = ResString(kStrTitle) + ResString(kStrUntitled);
    g_app.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, cls.c_str(), title.c_str(), 0, g_app.resources,
                                     kIdResources, &g_app.client);
    return g_app.frame != 0;
}

void MakeHelp()
{
    static std::string title;
    title = ResString(kStrHelpTitle);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(kIdResources);
    hi.hmodHelpTableModule = g_app.resources;
    hi.pszHelpWindowTitle = title.c_str();
    hi.pszHelpLibraryName = kHelpLibrary;
    g_app.help = WinCreateHelpInstance(g_app.hab, &hi);
    if (!g_app.help) {
        UTKQZNETCFDisplayHelpError(1);
    } else if (hi.ulReturnCode) {
        UTKQZNETCFDisplayHelpError(2);
    }
    if (g_app.help)
        WinAssociateHelpInstance(g_app.help, g_app.client);
}

} // namespace

Editor &App()
{
    return g_app;
}

std::string ResString(ULONG id, LONG cchMax)
{
    std::string s(static_cast<size_t>(cchMax), '\0');
    LONG n = WinLoadString(g_app.hab, g_app.resources, id, cchMax, s.data());
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

void NcBeep(uint32_t, uint32_t)
{
    // No tone generator: the terminal's bell stands for every pitch and length.
    ssize_t ignored = write(STDERR_FILENO, "\a", 1);
    (void)ignored;
}

ULONG ShowNcMessage(HWND owner, uint32_t number, ULONG captionString, ULONG style, const char *insert2,
                    const char *insert1)
{
    const char *table[2] = {insert1, insert2 ? insert2 : ""};
    char buf[256];
    ULONG len = 0;
    DosGetMessage(table, 2, buf, sizeof buf - 1, number, kMessageFile, &len);
    len = len > sizeof buf - 1 ? sizeof buf - 1 : len;
    buf[len] = '\0';
    std::string caption = ResString(captionString);
    return WinMessageBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, buf, caption.c_str(), number, style | MB_MOVEABLE);
}

bool DialogHelpMessage(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG extendedPanel, MRESULT *result)
{
    switch (msg) {
    case HM_QUERY_KEYS_HELP: *result = MRFROMSHORT(kPanelDlgKeys); return true;
    case HM_ERROR:
        HelpManagerError(dlg, g_app.help, LONGFROMMP(mp1), nullptr);
        *result = nullptr;
        return true;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        if ((fs & KC_VIRTUALKEY) && !(fs & (KC_KEYUP | KC_SHIFT | KC_CTRL | KC_ALT)) &&
            SHORT2FROMMP(mp2) == VK_F1 + 1) {
            ShowPanel(g_app.help, extendedPanel);
            *result = MRFROMLONG(TRUE);
            return true;
        }
        return false;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == 99) {
            // Panel 0 would ask the help table; the dialog's own panel is what it names.
            ShowPanel(g_app.help, extendedPanel);
            *result = nullptr;
            return true;
        }
        return false;
    default: return false;
    }
}

void UTSwitchTabs(HWND dlg, ULONG from, ULONG to, bool disableFrom)
{
    HWND hf = WinWindowFromID(dlg, from), ht = to ? WinWindowFromID(dlg, to) : 0;
    if (!hf)
        return;
    bool wasDefault = WinQueryWindowULong(hf, QWL_STYLE) & BS_DEFAULT;
    bool hadFocus = WinQueryFocus(HWND_DESKTOP) == hf;
    WinEnableWindow(hf, !disableFrom);
    if (ht)
        WinEnableWindow(ht, TRUE);
    if (hadFocus && ht)
        WinSetFocus(HWND_DESKTOP, ht);
    if (wasDefault && ht) {
        WinSendMsg(hf, BM_SETDEFAULT, MPFROMLONG(FALSE), MPVOID);
        WinSendMsg(ht, BM_SETDEFAULT, MPFROMLONG(TRUE), MPVOID);
    }
}

void MarkChanged()
{
    g_app.fileChanged = true;
    g_app.fileSaved = false;
}

APIRET UTSaveConfigFileAs()
{
    FILEDLG kept = g_app.fileDlg;
    char keptName[sizeof g_app.fileName2];
    std::memcpy(keptName, g_app.fileName2, sizeof keptName);
    g_app.okSelected = false;
    PrepareFileDialog(true);
    if (RunFileDialog()) {
        g_app.okSelected = true;
        TakeDisplayName();
        APIRET rc = NetConfigSave(g_app.fileDlg.szFullFile);
        if (rc)
            return rc; // the chosen path stays, so that a later Save tries it again
        g_app.fileSaved = true;
        g_app.fileChanged = false;
        return 0;
    }
    g_app.fileDlg = kept;
    std::memcpy(g_app.fileName2, keptName, sizeof keptName);
    return 0;
}

APIRET NcfOpenAndFill(const char *path)
{
    if (!g_app.frame && CnrInitProg() != 0)
        return NC_RC_OPEN_FAILED;
    while (g_app.cnrIconObjs != kAllObjects && CnrInsertCnrObj() == 0) {
    }
    NetConfigDeleteALL();
    g_app.fileChanged = false;
    std::snprintf(g_app.fileDlg.szFullFile, sizeof g_app.fileDlg.szFullFile, "%s", path ? path : "");
    return ReadChosenFile();
}

int CnfKQZNETCF()
{
    char failed[260] = "";
    if (DosLoadModule(failed, sizeof failed, kResourceModule, &g_app.resources) != NO_ERROR) {
        g_app.resources = 0;
        NcBeep(kBeepHz, kBeepMs);
        return static_cast<int>(kExitNoResources);
    }
    if (CnrInitProg() != 0) {
        CnrTermProg();
        return -1;
    }
    QMSG qmsg;
    while (WinGetMsg(g_app.hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(g_app.hab, &qmsg);
    CnrTermProg();
    return 0;
}

} // namespace kqz::netcf

using namespace kqz::netcf;

KQZ_BEGIN_C

int CnrInitProg(void)
{
    if (!g_app.hab) {
        g_app.hab = WinInitialize(0);
        g_app.hmq = g_app.hab ? WinCreateMsgQueue(g_app.hab, 0) : 0;
        if (!g_app.hmq)
            return -1;
    }
    if (!g_app.resources) {
        char failed[260] = "";
        if (DosLoadModule(failed, sizeof failed, kResourceModule, &g_app.resources) != NO_ERROR)
            return -1;
    }
    g_app.alphas = ResString(kStrFirstChars, 256);
    g_app.alphaNums = ResString(kStrNameChars, 256);
    if (!MakeMainWindow())
        return -1;
    MakeHelp();

    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    LONG sw = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sh = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG cx = sw * 65 / 100, cy = static_cast<LONG>(sh / 1.6);

    SWCNTRL sc{};
    sc.hwnd = g_app.frame;
    sc.uchVisibility = SWL_VISIBLE;
    sc.fbJump = SWL_JUMPABLE;
    std::snprintf(sc.szSwtitle, sizeof sc.szSwtitle, "%s", ResString(kStrHelpTitle).c_str());
    g_switch = WinAddSwitchEntry(&sc);

    RECTL rc{};
    WinQueryWindowRect(g_app.client, &rc);
    g_app.container =
        WinCreateWindow(g_app.client, WC_CONTAINER, "", CCS_SINGLESEL | CCS_AUTOPOSITION, 0, 0, rc.xRight - rc.xLeft,
                        rc.yTop - rc.yBottom, g_app.client, HWND_TOP, kIdContainer, nullptr, nullptr);
    if (!g_app.container)
        return -1;
    g_cnrDefault = WinSubclassWindow(g_app.container, CnrSubclassProc);
    g_app.popup = WinLoadMenu(g_app.client, g_app.resources, kIdPopup);
    if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, g_app.resources, kIdResources)) {
        WinSendMsg(g_app.frame, WM_SETICON, MPFROMLONG(icon), MPVOID);
        WinDestroyPointer(icon);
    }
    while (CnrInsertCnrObj() == 0) {
    }
    WinSetWindowPos(g_app.frame, HWND_TOP, (sw - cx) / 2, sh - cy, cx, cy,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    WinShowWindow(g_app.container, TRUE);
    WinSetFocus(HWND_DESKTOP, g_app.container);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    return 0;
}

int CnrInsertCnrObj(void)
{
    if (g_app.cnrIconObjs == kAllObjects)
        return -1;
    size_t k = 0;
    while (k < std::size(kObjects) && (g_app.cnrIconObjs & kObjects[k].id))
        ++k;
    if (k == std::size(kObjects))
        return -1;
    const Object &o = kObjects[k];
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, g_app.resources, o.label - kIconOffset);
    if (!icon)
        return -1;
    auto *rec = static_cast<CNRURECORD *>(PVOIDFROMMP(WinSendMsg(
        g_app.container, CM_ALLOCRECORD, MPFROMLONG(sizeof(CNRURECORD) - sizeof(RECORDCORE)), MPFROMLONG(1))));
    if (!rec) {
        WinDestroyPointer(icon);
        return -1;
    }
    g_labels[k] = ResString(o.label, kLabelBuffer);
    rec->core.flRecordAttr = kRecordAttr;
    rec->core.pszIcon = rec->core.pszText = rec->core.pszName = rec->core.pszTree = g_labels[k].data();
    rec->core.hptrIcon = icon;
    rec->iconobjid = o.id;
    if (g_app.cnrIconObjs == 0) {
        g_columnTitles[0] = ResString(kStrIconColumn);
        g_columnTitles[1] = ResString(kStrTextColumn);
        auto *fi = static_cast<PFIELDINFO>(
            PVOIDFROMMP(WinSendMsg(g_app.container, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(2), MPVOID)));
        if (fi && fi->pNextFieldInfo) {
            fi->flData = CFA_BITMAPORICON | CFA_VCENTER;
            fi->flTitle = CFA_FITITLEREADONLY;
            fi->pTitleData = g_columnTitles[0].data();
            fi->offStruct = offsetof(RECORDCORE, hptrIcon);
            PFIELDINFO text = fi->pNextFieldInfo;
            text->flData = CFA_STRING | CFA_VCENTER;
            text->pTitleData = g_columnTitles[1].data();
            text->offStruct = offsetof(RECORDCORE, pszIcon);
            FIELDINFOINSERT fii{};
            fii.cb = sizeof fii;
            fii.pFieldInfoOrder = reinterpret_cast<PFIELDINFO>(CMA_FIRST);
            fii.fInvalidateFieldInfo = TRUE;
            fii.cFieldInfoInsert = 2;
            WinSendMsg(g_app.container, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii));
        }
    }
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.fInvalidateRecord = TRUE;
    ri.zOrder = CMZ_TOP;
    ri.cRecordsInsert = 1;
    WinSendMsg(g_app.container, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
    g_app.cnrIconObjs = static_cast<uint16_t>(g_app.cnrIconObjs | o.id);
    WinSendMsg(g_app.container, CM_ARRANGE, MPVOID, MPVOID);
    return 0;
}

void CnrTermProg(void)
{
    if (g_app.container && LONGFROMMR(WinSendMsg(g_app.container, CM_REMOVERECORD, MPVOID,
                                                 MPFROM2SHORT(0, CMA_FREE))) == static_cast<ULONG>(-1))
        NcBeep(kBeepHz, kBeepMs);
    if (g_switch)
        WinRemoveSwitchEntry(g_switch);
    g_switch = 0;
    if (g_app.help)
        WinDestroyHelpInstance(g_app.help);
    g_app.help = 0;
    if (g_app.frame)
        WinDestroyWindow(g_app.frame);
    g_app.frame = g_app.client = g_app.container = 0;
    if (g_app.hmq)
        WinDestroyMsgQueue(g_app.hmq);
    if (g_app.hab)
        WinTerminate(g_app.hab);
    g_app.hmq = 0;
    g_app.hab = 0;
}

MRESULT KQZNetCfgClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_COMMAND: Command(SHORT1FROMMP(mp1)); return nullptr;
    case WM_INITMENU: InitMenu(SHORT1FROMMP(mp1)); break;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdContainer)
            ContainerNotice(SHORT2FROMMP(mp1), mp2);
        return nullptr;
    case WM_SIZE:
        if (g_app.container) {
            WinSetWindowPos(g_app.container, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_SIZE | SWP_MOVE);
            WinInvalidateRect(g_app.container, nullptr, TRUE);
        }
        return nullptr;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinEndPaint(hps);
        return nullptr;
    }
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelKeys);
    case WM_HELP: ShowPanel(g_app.help, g_app.panelId); return nullptr;
    case HM_ERROR: HelpManagerError(g_app.frame, g_app.help, LONGFROMMP(mp1), g_app.fileName2); return nullptr;
    case WM_CLOSE:
        if (!MayClose())
            return nullptr;
        break;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT KQZFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND &help = g_fileHelp;
    switch (msg) {
    case WM_INITDLG:
        WinSetDlgItemText(hwnd, DID_FILENAME_ED, kPattern);
        WinPostMsg(hwnd, kMsgFinishSetUp, MPVOID, MPVOID);
        return nullptr;
    case kMsgFinishSetUp: {
        static std::string title;
        title = ResString(kStrHelpTitle, 61);
        HELPINIT hi{};
        hi.cb = sizeof hi;
        hi.phtHelpTable = HELPTABLE_RESOURCE(kHelpTableFiles);
        hi.hmodHelpTableModule = g_app.resources;
        hi.pszHelpWindowTitle = title.c_str();
        hi.pszHelpLibraryName = kHelpLibrary;
        help = WinCreateHelpInstance(g_app.hab, &hi);
        if (!help || hi.ulReturnCode) {
            ShowNcMessage(hwnd, kMsgHelpError, kStrHelpCaption, MB_OK | MB_MOVEABLE, nullptr, "IN");
            if (help)
                WinDestroyHelpInstance(help);
            help = 0;
        } else {
            WinAssociateHelpInstance(help, hwnd);
        }
        return nullptr;
    }
    case WM_HELP: ShowPanel(help, g_app.panelId); return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        if ((fs & KC_VIRTUALKEY) && !(fs & (KC_KEYUP | KC_SHIFT | KC_CTRL | KC_ALT)) && SHORT2FROMMP(mp2) == VK_F1 + 1)
            ShowPanel(help, g_app.panelId);
        return nullptr;
    }
    case WM_CLOSE:
    case WM_DESTROY:
        if (help)
            WinDestroyHelpInstance(help);
        help = 0;
        if (msg == WM_CLOSE)
            WinDismissDlg(hwnd, 0);
        return nullptr;
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelDlgKeys);
    case HM_ERROR:
        ShowNcMessage(hwnd, kMsgHelpError, kStrHelpCaption, MB_OK | MB_MOVEABLE, nullptr, "IN");
        return nullptr;
    default: return nullptr;
    }
}

KQZ_END_C
