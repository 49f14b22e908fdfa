// The main window: one record per folder the user's privileges allow, its
// menus and commands, the product information and the closing sequence,
// which keeps the layout.
#include "sacnr.h"
#include "saprog.h"

#include "kqz/win.h"

#include <cstring>
#include <string>

namespace kqz::sa {

MRESULT ShowHandedBox(MPARAM mp1);

namespace {

constexpr ULONG kIdMainCnr = 1000, kIdLogoDialog = 30000, kIdBackgroundMenu = 1123;
constexpr ULONG kCmdOpen = 1101, kCmdOpenIcons = 1118, kCmdOpenDetails = 1119, kCmdIconView = 1105,
                kCmdDetailsView = 1106, kCmdSort = 1107, kCmdHelpIndex = 1111, kCmdHelpContents = 1134,
                kCmdGeneralHelp = 1112, kCmdUsingHelp = 1113, kCmdKeysHelp = 1122, kCmdProductInfo = 1114;
constexpr ULONG kMenuView = 1104, kMenuBackgroundView = 1126;
constexpr ULONG kMsgCnrFailed = 8502, kMsgCommandFailed = 8503, kMsgRecordFailed = 8507, kMsgIconFailed = 8508;
constexpr ULONG kKeysPanel = 30000;
constexpr ULONG kLogoFirstLine = 30012, kLogoLines = 12, kLogoBitmap = 30013, kLogoNote = 30014;
constexpr ULONG kStrLogoFirst = 100, kStrLogoTitle = 112, kStrLogoNote = 113, kLogoTimer = 1;
constexpr size_t kNameChars = 80;
// Text-table entries that label the view items put back into the background menu.
constexpr size_t kTextIconView = 5, kTextDetailsView = 3;

// The main container's records: the core record, the type and the name.
struct MainRecord {
    RECORDCORE core;
    ULONG type;
    char *name;
    char text[kNameChars + 1];
};

struct MainFolder {
    ULONG icon, nameString, type;
    uint32_t anyFlag; // 0: always
    ULONG kind;       // folder kind, 4 the storage window
};
constexpr MainFolder kFolders[] = {
    {5007, 162, 0x1000D, 0, 7},
    {5005, 159, 0x1000E, kPrivAttributes | kPrivIndexClasses, 8},
    {5008, 160, 0x10016, kPrivLibraryServer, 11},
    {5004, 158, 0x10009, kPrivStorage, 4},
    {5006, 161, 0x10001, kPrivUsers | kPrivGroups | kPrivPrivSets | kPrivAccessLists, 5},
    {5001, 155, 0xB, kPrivWorkBaskets, 1},
    {5002, 156, 0xC, kPrivWorkflows, 2},
};

FolderOpener gOpener = nullptr;

void *VoidOf(MRESULT mr)
{
    return reinterpret_cast<void *>(mr);
}

void EnableItem(HWND menu, ULONG id, bool on)
{
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}
ULONG gRemovedViewItem = 0;

const MainFolder *FolderOfType(ULONG type)
{
    for (const MainFolder &f : kFolders)
        if (f.type == type)
            return &f;
    return nullptr;
}

MainRecord *SelectedRecord()
{
    return static_cast<MainRecord *>(VoidOf(WinSendMsg(
        g.cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)), MPFROMSHORT(CRA_SELECTED))));
}

LONG OpenMainRecord(MainRecord *rec, ULONG view)
{
    if (!rec)
        return 0;
    const MainFolder *f = FolderOfType(rec->type);
    if (!f)
        return -1;
    // Until a folder window is plugged in for the kind, its record opens nothing.
    if (!gOpener)
        return 0;
    const LONG r = gOpener(f->kind, rec->text, view, g.client);
    if (r == 0)
        WinPostMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_INUSE));
    return r;
}

void Help(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
{
    if (g.help)
        WinSendMsg(g.help, msg, mp1, mp2);
}

LONG MainCommand(ULONG id)
{
    switch (id) {
    case kCmdOpen: return OpenMainRecord(SelectedRecord(), 4);
    case kCmdOpenIcons: return OpenMainRecord(SelectedRecord(), 1);
    case kCmdOpenDetails: return OpenMainRecord(SelectedRecord(), 2);
    case kCmdIconView: SASetCnrView(g.frame, g.cnr, 1); return 0;
    case kCmdDetailsView: SASetCnrView(g.frame, g.cnr, 2); return 0;
    case kCmdSort: return 0;
    case kCmdHelpIndex: Help(HM_HELP_INDEX); return 0;
    case kCmdHelpContents: Help(HM_HELP_CONTENTS); return 0;
    case kCmdGeneralHelp: Help(HM_EXT_HELP); return 0;
    case kCmdUsingHelp: Help(HM_DISPLAY_HELP, MPFROMLONG(0), MPFROMSHORT(HM_RESOURCEID)); return 0;
    case kCmdKeysHelp: Help(HM_DISPLAY_HELP, MPFROMLONG(kKeysPanel), MPFROMSHORT(HM_RESOURCEID)); return 0;
    case kCmdProductInfo: SAShowLogo(g.client, true); return 0;
    default: return 0;
    }
}

HWND ViewSubmenu()
{
    MENUITEM mi{};
    if (!SHORT1FROMMR(
            WinSendMsg(g.menuBackground, MM_QUERYITEM, MPFROM2SHORT(kMenuBackgroundView, TRUE), MPFROMP(&mi))))
        return 0;
    return mi.hwndSubMenu;
}

void InitMenu(ULONG id, HWND menu)
{
    Help(HM_SET_ACTIVE_WINDOW, MPFROMHWND(g.frame), MPFROMHWND(g.frame));
    const bool icons = SAQueryCnrView(g.cnr) != kViewDetails;
    if (id == kMenuView) {
        EnableItem(menu, kCmdIconView, !icons);
        EnableItem(menu, kCmdDetailsView, icons);
    }
}

// Puts the view item taken out of the background menu back where it was,
// with its label from the text table.
void RestoreViewItem()
{
    if (!gRemovedViewItem)
        return;
    const HWND sub = ViewSubmenu();
    const bool icon = gRemovedViewItem == kCmdIconView;
    const std::string &label = g.textTable[icon ? kTextIconView : kTextDetailsView];
    MENUITEM mi{};
    mi.iPosition = icon ? 0 : 1;
    mi.afStyle = MIS_TEXT;
    mi.id = static_cast<USHORT>(gRemovedViewItem);
    MENUITEM there{};
    if (sub && !SHORT1FROMMR(WinSendMsg(sub, MM_QUERYITEM, MPFROM2SHORT(mi.id, FALSE), MPFROMP(&there))))
        WinSendMsg(sub, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(const_cast<char *>(label.c_str())));
    gRemovedViewItem = 0;
}

// The background menu shows what it holds when it pops up: the view shown
// is taken out of its view submenu before, and put back when it ends (or,
// when that end has not come through yet, before the next one pops up).
int gBackgroundUp = 0; // background menus popped up whose end has not come through

void PrepareBackgroundMenu()
{
    ++gBackgroundUp;
    RestoreViewItem();
    const HWND sub = ViewSubmenu();
    if (!sub)
        return;
    gRemovedViewItem = SAQueryCnrView(g.cnr) == kViewDetails ? kCmdDetailsView : kCmdIconView;
    WinSendMsg(sub, MM_DELETEITEM, MPFROM2SHORT(gRemovedViewItem, FALSE), MPVOID);
}

void MenuEnd(ULONG id, HWND menu)
{
    if (id == kMenuView) {
        EnableItem(menu, kCmdIconView, TRUE);
        EnableItem(menu, kCmdDetailsView, TRUE);
    } else if (id == kIdBackgroundMenu && gBackgroundUp > 0 && --gBackgroundUp == 0) {
        // The end of an earlier menu that comes after the next one popped up leaves that one as it is.
        RestoreViewItem();
    }
}

// The logo's bitmap control: white, with the program's bitmap at its
// lower-left corner, drawn anew whenever it is resized.
HBITMAP gLogoBitmap = 0;

MRESULT LogoBitmapProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return WinDefWindowProc(h, msg, mp1, mp2);
    RECTL r{};
    HPS ps = WinBeginPaint(h, 0, nullptr);
    WinQueryWindowRect(h, &r);
    WinFillRect(ps, &r, CLR_WHITE);
    if (gLogoBitmap) {
        const POINTL at{0, 0};
        WinDrawBitmap(ps, gLogoBitmap, nullptr, &at, CLR_BLACK, CLR_BACKGROUND, DBM_NORMAL);
    }
    WinEndPaint(ps);
    return MRFROMLONG(0);
}

// The product information's dialog: the lines in use, the note, the title;
// a start-up logo leaves by itself after the profile's time.
struct LogoParams {
    LONG displayMs;
};

MRESULT LogoProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        const auto *p = static_cast<const LogoParams *>(PVOIDFROMMP(mp2));
        for (ULONG i = 0; i < kLogoLines; ++i)
            SASetDlgItemText(dlg, kLogoFirstLine - i, SALoadString(kStrLogoFirst + i, 69));
        SASetDlgItemText(dlg, kLogoNote, SALoadString(kStrLogoNote, 299));
        SASetWindowText(dlg, SALoadString(kStrLogoTitle, 299));
        RECTL r{};
        const HWND bitmap = WinWindowFromID(dlg, kLogoBitmap);
        WinQueryWindowRect(bitmap, &r);
        gLogoBitmap = GpiLoadBitmap(0, g.res, kLogoBitmap, r.xRight - r.xLeft, r.yTop - r.yBottom);
        if (p && p->displayMs > 0)
            WinStartTimer(g.hab, dlg, kLogoTimer, static_cast<ULONG>(p->displayMs));
        return MRFROMLONG(0);
    }
    case WM_TIMER: WinDismissDlg(dlg, TRUE); return MRFROMLONG(0);
    case WM_COMMAND: WinDismissDlg(dlg, SHORT1FROMMP(mp1) == DID_OK); return MRFROMLONG(0);
    case WM_CLOSE: WinDismissDlg(dlg, FALSE); return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// Set once the main window has closed: the program ends as soon as no
// settings window waits for a reply any more.
bool gEnding = false, gEnded = false;

void EndMain(HWND h)
{
    if (gEnded)
        return;
    gEnded = true;
    SAWriteLayout();
    // The default processing posts the quit.
    WinSendMsg(g.cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    WinSendMsg(g.cnr, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    WinDefWindowProc(h, WM_CLOSE, MPVOID, MPVOID);
}

// A settings window closed with the others may still wait, hidden, for the
// reply to what its OK asked: the call runs on the session, which the
// program's end logs off. The main window goes at once and the end waits
// for the last such window.
bool CloseMain(HWND h)
{
    if (gEnding)
        return true;
    if (!SACloseAll(false))
        return false;
    SASaveWindowConfig(g.frame, g.cnr, kSlotMain);
    gEnding = true;
    if (SASettingsOwing())
        WinShowWindow(g.frame, FALSE);
    else
        EndMain(h);
    return true;
}

} // namespace

void SASetFolderOpener(FolderOpener opener)
{
    gOpener = opener;
}

bool SAShowLogo(HWND owner, bool untilClosed)
{
    LogoParams p{untilClosed ? -1 : PrfQueryProfileInt(HINI_USERPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1)};
    if (p.displayMs == 0)
        return true;
    static const bool registered = WinRegisterClass(g.hab, "OKVLogoClass", LogoBitmapProc, CS_SIZEREDRAW, 0);
    (void)registered;
    const bool ok = WinDlgBox(HWND_DESKTOP, owner, LogoProc, g.res, kIdLogoDialog, &p) == TRUE;
    if (gLogoBitmap)
        GpiDeleteBitMap(gLogoBitmap);
    gLogoBitmap = 0;
    return ok;
}

ULONG SAQueryCnrView(HWND cnr)
{
    CNRINFO ci{};
    if (!cnr || !WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMLONG(sizeof ci)))
        return 0;
    if (ci.flWindowAttr & CV_DETAIL)
        return kViewDetails;
    if (ci.flWindowAttr & CV_TREE)
        return kViewTree;
    if (ci.flWindowAttr & CV_ICON)
        return kViewIcon;
    return 0;
}

void SASetCnrView(HWND frame, HWND cnr, ULONG view)
{
    constexpr ULONG kStrIconView = 152, kStrDetailsView = 153, kStrTreeView = 154;
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = view == 2   ? CV_DETAIL | CA_DETAILSVIEWTITLES | CA_DRAWICON
                      : view == 3 ? CV_TREE | CV_ICON | CA_TREELINE | CA_DRAWICON
                                  : CV_ICON | CA_DRAWICON;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    WinSendMsg(cnr, CM_ARRANGE, MPVOID, MPVOID);
    const ULONG name = view == 2 ? kStrDetailsView : view == 3 ? kStrTreeView : kStrIconView;
    SASetWindowText(frame, TitleWithView(SAQueryWindowText(frame, 299), SALoadString(name, 80)));
}

LONG SAFillMainCnr()
{
    if (SAInsertNameColumns(g.cnr) != 0)
        return -1;
    for (const MainFolder &f : kFolders) {
        if (f.anyFlag && !(g.privFlags & f.anyFlag))
            continue;
        auto *rec = static_cast<MainRecord *>(VoidOf(
            WinSendMsg(g.cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(MainRecord) - sizeof(RECORDCORE)), MPFROMLONG(1))));
        if (!rec) {
            SAMessageBox(g.client, kStyleNormal, kMsgRecordFailed, kMsgRecordFailed, {});
            return -1;
        }
        const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, g.res, f.icon);
        if (!icon) {
            SAMessageBox(g.client, kStyleNormal, kMsgIconFailed, kMsgIconFailed, {});
            return -1;
        }
        const std::string name = SALoadString(f.nameString, kNameChars);
        std::strncpy(rec->text, name.c_str(), kNameChars);
        rec->type = f.type;
        rec->name = rec->text;
        rec->core.pszIcon = rec->core.pszName = rec->core.pszText = rec->text;
        rec->core.hptrIcon = icon;
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
        ri.zOrder = CMZ_TOP;
        ri.cRecordsInsert = 1;
        ri.fInvalidateRecord = TRUE;
        if (!WinSendMsg(g.cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri)))
            return -1;
    }
    WinSendMsg(g.cnr, CM_ARRANGE, MPVOID, MPVOID);
    return 0;
}

MRESULT SAMainWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        g.cnr = WinCreateWindow(h, WC_CONTAINER, "", WS_VISIBLE | CCS_SINGLESEL | CCS_AUTOPOSITION, 0, 0, 0, 0, h,
                                HWND_TOP, kIdMainCnr, nullptr, nullptr);
        if (!g.cnr) {
            SAMessageBox(h, kStyleNormal, kMsgCnrFailed, kMsgCnrFailed, {});
            SARequestExit(WM_CLOSE);
        }
        return MRFROMLONG(0);
    case WM_SIZE:
        if (g.cnr)
            WinSetWindowPos(g.cnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (MainCommand(SHORT1FROMMP(mp1)) == -1) {
            SAMessageBox(h, kStyleNormal, kMsgCommandFailed, kMsgCommandFailed, {});
            SARequestExit(WM_CLOSE);
        }
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdMainCnr) {
            switch (SHORT2FROMMP(mp1)) {
            case CN_ENTER: {
                const auto *n = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
                if (n && n->pRecord)
                    OpenMainRecord(reinterpret_cast<MainRecord *>(n->pRecord), 4);
                break;
            }
            case CN_CONTEXTMENU: {
                auto *rec = static_cast<MainRecord *>(PVOIDFROMMP(mp2));
                POINTL pt{};
                WinQueryPointerPos(HWND_DESKTOP, &pt);
                WinMapWindowPoints(HWND_DESKTOP, h, &pt, 1);
                if (rec)
                    WinSendMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED));
                else
                    PrepareBackgroundMenu();
                WinPopupMenu(h, h, rec ? g.menuRecord : g.menuBackground, pt.x, pt.y, 0, 0);
                break;
            }
            default: break;
            }
        }
        return MRFROMLONG(0);
    case WM_CONTEXTMENU:
        WinSendMsg(h, WM_CONTROL, MPFROM2SHORT(kIdMainCnr, CN_CONTEXTMENU), MPFROMP(SelectedRecord()));
        return MRFROMLONG(TRUE);
    case WM_INITMENU: InitMenu(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)); return MRFROMLONG(0);
    case WM_MENUEND: MenuEnd(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)); return MRFROMLONG(0);
    case kMsgFolderClosed: {
        const ULONG kind = LONGFROMMP(mp1);
        for (auto *rec = static_cast<MainRecord *>(
                 VoidOf(WinSendMsg(g.cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
             rec; rec = static_cast<MainRecord *>(
                      VoidOf(WinSendMsg(g.cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))))) {
            const MainFolder *f = FolderOfType(rec->type);
            if (f && f->kind == kind)
                WinSendMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(FALSE, CRA_INUSE));
        }
        return MRFROMLONG(0);
    }
    case kMsgShowBox: return ShowHandedBox(mp1);
    case kMsgSettingsGone:
        if (gEnding && !SASettingsOwing())
            EndMain(h);
        return MRFROMLONG(0);
    case WM_CLOSE: return MRFROMLONG(CloseMain(h) ? TRUE : FALSE);
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
