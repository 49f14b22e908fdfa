// The storage-management main window: the object server is chosen among
// those the library defines and the network lists, the administrator's
// own logon opens its storage-management session, and a worker thread
// takes the work that touches many records. Every storage-management
// window shows its errors through one table.
#include "sasms.h"
#include "sadlg.h"

#include "kqzcmn.h"
#include "kqzdbcs.h"
#include "kqzli.h"
#include "kqzfmadmin.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace kqz::sa {

// Holds the one storage-management session and main window that the code below works through.
// CreateMain sets the frame, the server dialog fills in the names and the platform, LogOnAndFill
// stores the session, and DestroyMain logs off and clears session and frame. A frame of 0 means
// that no main window is open; SASmsOpenMain, SASmsCloseMain and SASmsWorker test for it.
SmsState gSms;

namespace {

constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
constexpr ULONG kIdFrame = 100, kIdRecordMenu = 101, kIdBackgroundMenu = 103, kIdSelectDialog = 4950,
                kIdServerList = 4951, kIdStagerDialog = 2120, kIconMain = 5004;
constexpr ULONG kCmdOpen = 111, kMenuOpenAs = 112, kCmdOpenIcons = 113, kCmdOpenDetails = 114, kMenuSelected = 110,
                kMenuView = 120, kCmdIconView = 121, kCmdDetailsView = 122, kMenuBackgroundView = 137, kMenuEdit = 117;
constexpr ULONG kStrIconView = 152, kStrDetailsView = 153, kStrTitle = 300;
constexpr ULONG kMsgNoData = 8503, kMsgNoBackgroundMenu = 8512, kMsgNoRecordMenu = 8513, kMsgNoColumns = 8514,
                kMsgThread = 6062;
constexpr ULONG kHelpMain = 20040;
constexpr ULONG kMainFolderGone = 4; // the administration main window's kind of this window
constexpr size_t kSlotSms = 5;
// Sizes two buffers, each with one byte more for the terminator: the random client name given to
// IsoConnect and the server text read back from the list box.
constexpr size_t kIsoClientChars = 35;
constexpr ULONG kBoxStyle = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;

// The nine records of the main container, in their order.
struct MainEntry {
    ULONG nameString, type, icon;
};
constexpr MainEntry kMainRecords[] = {
    {306, kSmsTypeCollections, 5074}, {307, kSmsTypeConfigs, 5076}, {308, kSmsTypeDevMgrs, 5077},
    {305, kSmsTypeMgtClasses, 5073},  {301, kSmsTypeStager, 5075},  {302, kSmsTypeStgClasses, 5070},
    {303, kSmsTypeStgGroups, 5071},   {304, kSmsTypeVolumes, 5072}, {340, kSmsTypeObjServers, 5099},
};

// The kind texts of the titles, by object type.
struct KindText {
    ULONG type, string;
};
// SASmsSetTitle searches this table and leaves the title alone for a type it does not find.
// kSmsTypeStager has a main record but no entry here, since it opens a dialog and not a folder
// window.
constexpr KindText kKindTexts[] = {
    {kSmsTypeMain, 158},    {kSmsTypeStgClasses, 302}, {kSmsTypeStgGroups, 303},
    {kSmsTypeVolumes, 304}, {kSmsTypeMgtClasses, 305}, {kSmsTypeCollections, 306},
    {kSmsTypeConfigs, 307}, {kSmsTypeDevMgrs, 308},    {kSmsTypeObjServers, 340},
};

SmsMainData *DataOf(HWND client)
{
    // Null until CreateMain has stored the data and again after DestroyMain, so callers test it
    // before use.
    return static_cast<SmsMainData *>(WinQueryWindowPtr(client, QWL_USER));
}

// ---- the object server's choice --------------------------------------------

// The servers the isolator knows, each checked against the count it gave.
bool ListNetworkServers(std::vector<kqz::sa::SmsNetServer> *out)
{
    ISOCONNECTION *conn = nullptr;
    const APIRET rc = kqz::sa::ConnectUnderFreshName(
        [] {
            // The buffer is one longer than the name and starts zeroed, so the string built from
            // it ends inside the buffer.
            char name[kIsoClientChars + 1] = {};
            CmnGenerateRandomString(name, sizeof name);
            return std::string(name);
        },
        [&](const std::string &name) { return IsoConnect(name.c_str(), &conn); });
    if (rc != NO_ERROR)
        return false;
    ULONG count = 0;
    void *list = nullptr;
    const APIRET listed = IsoListServers(conn, &count, &list);
    // The connection serves this one listing, so it is closed before the result is looked at. Both
    // ways out below then have just the list to free.
    IsoDisconnect(conn);
    if (listed != NO_ERROR) {
        std::free(list);
        return false;
    }
    const auto *bytes = static_cast<const unsigned char *>(list);
    // A null list yields no entries whatever the count says, and the method still succeeds: a
    // network without servers is not an error. Entry i starts at i * sizeof(ISOSERVERENTRY).
    for (ULONG i = 0; bytes && i < count; ++i) {
        const kqz::li::ServerEntry e = kqz::li::DecodeServerEntry(bytes + i * sizeof(ISOSERVERENTRY));
        out->push_back({e.name, e.type});
    }
    std::free(list);
    return true;
}

// Fills list box 4951: 0, or the error kind (code in *code).
ULONG FillServerList(HWND dlg, ULONG *code)
{
    std::vector<kqz::sa::SmsNetServer> net;
    // When the network cannot be listed the library is not asked at all. *code is left as the
    // caller set it, which is 0 in the dialog.
    if (!ListNetworkServers(&net))
        return kSmsKindIsolator;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = Qx3ListObjServ(g.session, nullptr, &rc);
    // The code shown is the one in rc when there is one, otherwise the call's own return value. It
    // is read before the listing is given back.
    if (SASyncFailed(r, rc)) {
        *code = rc.ulRC ? rc.ulRC : static_cast<ULONG>(r);
        SAFreeListing(rc);
        return kSmsKindLibrary;
    }
    std::vector<std::string> defined;
    const auto *os = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; os && i < rc.ulParam2; ++i)
        defined.push_back(SATrimmedField(os[i].szObjServName, sizeof os[i].szObjServName));
    // The names now live in strings of their own, so the listing can go before the list box is
    // filled, and the error return in the loop below has nothing left to free.
    SAFreeListing(rc);
    const HWND list = WinWindowFromID(dlg, kIdServerList);
    for (const kqz::sa::SmsOffer &o : kqz::sa::SmsOfferedServers(net, defined, mc_stricmp)) {
        const LONG at = LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING),
                                              MPFROMP(const_cast<char *>(o.name.c_str()))));
        // LM_INSERTITEM answers with the position the sorted list gave the item, or with a
        // negative value such as LIT_MEMERROR when it could not be added.
        if (at < 0) {
            *code = 0;
            return kSmsKindWindow;
        }
        // The platform travels as the item's handle, so it stays with its name when later
        // insertions shift the positions. The dialog's OK branch reads it back into gSms.platform.
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(static_cast<ULONG>(o.platform)));
    }
    return 0;
}

void SetOk(HWND dlg, bool on)
{
    SASetOkButton(dlg, kSmsCtlOk, kSmsCtlCancel, on);
}

// ---- the worker thread ------------------------------------------------------

void ObjectThread(HWND storage)
{
    // A Presentation Manager thread needs its own anchor block and message queue before it can
    // create a window. The storage window gets one of two answers from here: kSmsMsgThreadReady
    // with the object window, or kSmsMsgThreadFailed.
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 50);
    HWND object = 0;
    // The four extra bytes per window are the QWL_USER word that receives the storage window's
    // handle below.
    if (hmq && WinRegisterClass(hab, kSmsClassObject, SASmsObjectWndProc, 0, 4))
        object = WinCreateWindow(HWND_OBJECT, kSmsClassObject, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (!object) {
        // What was made is undone in reverse order, and the queue may be the part that failed. The
        // main window answers the posted failure with an error box and a close.
        if (hmq)
            WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        SAPostMsgRetry(storage, kSmsMsgThreadFailed, MPVOID, MPVOID, 10);
        return;
    }
    // The handle is stored before the ready message goes out, so the worker already knows its
    // storage window when the first request can reach it.
    WinSetWindowULong(object, QWL_USER, storage);
    SAPostMsgRetry(storage, kSmsMsgThreadReady, MPFROMHWND(object), MPVOID, 10);
    QMSG qmsg{};
    // WinGetMsg ends the loop on the WM_QUIT that DestroyMain posts to the object window. The
    // thread is detached, so nobody waits for the clean-up that follows.
    while (WinGetMsg(hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    WinDestroyWindow(object);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// ---- the main window ---------------------------------------------------------

void SetFrameBusy(HWND client, bool on)
{
    const HWND frame = WinQueryWindow(client, QW_PARENT);
    WinEnableWindow(WinWindowFromID(frame, FID_MENU), !on);
    // The container is found through the window's data, so CreateMain stores that data before it
    // makes the window busy. The container then stays disabled until kSmsMsgThreadReady arrives.
    if (SmsMainData *d = DataOf(client))
        WinEnableWindow(d->cnr, !on);
}

// Returns 1 when the whole table is in. It returns 0 at the first record that cannot be inserted
// and leaves the earlier ones in place, because the caller then closes the window, which removes
// them.
LONG FillMainCnr(HWND cnr)
{
    for (const MainEntry &e : kMainRecords) {
        SaCnrRecord t{};
        t.type = e.type;
        SAPutField(t.name, SALoadString(e.nameString, kRecordNameChars));
        t.core.flRecordAttr = CRA_RECORDREADONLY;
        SaCnrRecord *rec = SAInsertRecord(cnr, t, nullptr, false);
        if (!rec)
            return 0;
        // The icon is set on the record that SAInsertRecord returned, not on the local template.
        // The one redraw after the loop shows the finished records.
        rec->core.hptrIcon = WinLoadPointer(HWND_DESKTOP, g.res, e.icon);
    }
    SARedrawCnr(cnr);
    return 1;
}

void OpenStager(HWND h, SmsMainData *d, SaCnrRecord *rec)
{
    SASmsOpenDialog(h, d->cnr, rec, kIdStagerDialog, SASmsDialogProcOf(kIdStagerDialog), d);
}

void OpenSecondary(SmsMainData *d, ULONG view)
{
    SaCnrRecord *rec = SANextSelected(d->cnr, nullptr);
    if (!rec)
        return;
    // A record counts as open when it has both the in-use emphasis and a window. A second open
    // then restores and raises that window instead of creating another; CloseMain relies on the
    // same pair.
    if ((rec->core.flRecordAttr & CRA_INUSE) && rec->openWindow) {
        const HWND f = rec->openWindow;
        WinSetWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
        // A disabled frame cannot take the focus, for instance while a modal dialog runs over it.
        // The focus then goes to the window just above it in the z-order.
        if (WinIsWindowEnabled(f)) {
            if (const HWND client = WinWindowFromID(f, FID_CLIENT))
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(client, kSmsCnr));
        } else if (const HWND above = WinQueryWindow(f, QW_PREV)) {
            WinSetFocus(HWND_DESKTOP, above);
        }
        return;
    }
    // The class is registered on the first call and the result is kept for the later ones.
    static const bool registered =
        WinRegisterClass(g.hab, kSmsClassSecondary, SASmsSecondaryWndProc, CS_SIZEREDRAW, sizeof(void *));
    if (!registered)
        return;
    ULONG fl = kFrameFlags;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kSmsClassSecondary, "", 0, g.res, kIdFrame, &client);
    if (!frame)
        return;
    rec->openWindow = frame;
    rec->owningCnr = d->cnr;
    // Both messages go to the same queue and keep their order, so the client is set up with its
    // record before the view command reaches it.
    SAPostMsgRetry(client, kSmsMsgSetUp, MPFROMP(rec), MPVOID, 10);
    // The way of opening turns into a view command: 113 becomes 121 for icons, and 114 becomes 122
    // for details.
    SAPostMsgRetry(client, WM_COMMAND, MPFROMSHORT(view == kCmdOpenIcons ? kCmdIconView : kCmdDetailsView),
                   MPFROM2SHORT(CMDSRC_MENU, FALSE), 10);
    SAPostMsgRetry(d->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_INUSE), 0);
}

void SetView(HWND h, SmsMainData *d, bool details)
{
    const HWND frame = WinQueryWindow(h, QW_PARENT);
    // The view argument is 1 for icons and 2 for details. The title names the view, so it is
    // rebuilt with each change.
    SASetCnrView(frame, d->cnr, details ? 2 : 1);
    SASmsSetTitle(frame, kSmsTypeMain, details ? kStrDetailsView : kStrIconView);
}

void MainCommand(HWND h, SmsMainData *d, ULONG cmd)
{
    switch (cmd) {
    case kCmdOpen:
        // The folder bit separates the two ways to open: a record without it gets a dialog here,
        // one with it gets a window through the two open-as commands. InitMenu and CN_ENTER make
        // the same test, so the three must change together.
        if (SaCnrRecord *rec = SANextSelected(d->cnr, nullptr); rec && !(rec->type & kTypeFolderBit))
            OpenStager(h, d, rec);
        return;
    case kCmdOpenIcons:
    case kCmdOpenDetails: OpenSecondary(d, cmd); return;
    case kCmdIconView: SetView(h, d, false); return;
    case kCmdDetailsView: SetView(h, d, true); return;
    default: SASmsHelpCommand(h, cmd); return;
    }
}

// The frame menu keeps what this window offers; false when it lacks an item
// the trimming counts on.
bool TrimFrameMenu(HWND frame)
{
    // The menu comes from the resource that the secondary windows load too, which is why the items
    // that are theirs alone have to be taken out here.
    const HWND menu = WinWindowFromID(frame, FID_MENU);
    bool ok = menu != 0;
    if (ok) {
        const HWND selected = SASmsSubmenuOf(menu, kMenuSelected);
        for (ULONG id : {132u, 116u, 142u, 141u, 139u})
            SASmsDeleteItem(selected, id, false);
        SASmsDeleteItem(menu, 115);
        SASmsDeleteItem(menu, kMenuEdit);
        // The view menu keeps icon and details view; what follows them is the secondary windows'.
        const HWND view = SASmsSubmenuOf(menu, kMenuView);
        LONG at = -1;
        const LONG items = view ? LONGFROMMR(WinSendMsg(view, MM_QUERYITEMCOUNT, MPVOID, MPVOID)) : 0;
        for (LONG i = 0; i < items && at < 0; ++i)
            if (LONGFROMMR(WinSendMsg(view, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID)) ==
                static_cast<LONG>(kCmdDetailsView))
                at = i;
        // Five items must follow the details view. With 7 items and that view at position 1, 7 - 1
        // - 1 = 5 passes; with 6 items the result is 4, and the method returns false without
        // deleting from the view menu.
        ok = at >= 0 && items - at - 1 >= 5;
        for (int i = 0; ok && i < 5; ++i) {
            // Deleting an item moves the next one up, so the one to delete is at position at + 1
            // in each round.
            const LONG id = LONGFROMMR(WinSendMsg(view, MM_ITEMIDFROMPOSITION, MPFROMSHORT(at + 1), MPVOID));
            WinSendMsg(view, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), MPVOID);
        }
    }
    return ok;
}

// Creation: 0 when the window may be created.
bool CreateMain(HWND h)
{
    auto *d = new (std::nothrow) SmsMainData;
    if (!d) {
        SASmsShowError(h, 0, kSmsKindNoMemory, 0);
        return false;
    }
    WinSetWindowPtr(h, QWL_USER, d);
    const HWND frame = WinQueryWindow(h, QW_PARENT);
    d->cnr = WinCreateWindow(h, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_SINGLESEL, 0,
                             0, 0, 0, h, HWND_TOP, kSmsCnr, nullptr, nullptr);
    const bool ok = d->cnr != 0;
    if (!ok) {
        SASmsShowError(h, 0, kSmsKindWindow, 0);
        // The false returned here makes WM_CREATE answer 1, which stops the creation. Clearing the
        // pointer after the delete keeps later messages to this window from reaching freed data.
        delete d;
        WinSetWindowPtr(h, QWL_USER, nullptr);
        gSms.frame = 0;
        SAPostMsgRetry(g.client, kMsgFolderClosed, MPFROMLONG(kMainFolderGone), MPVOID, 0);
        return false;
    }
    // Posted so that it runs after the creation is complete: LogOnAndFill trims the frame's menu
    // and shows a modal dialog.
    WinPostMsg(h, kSmsMsgSetUp, MPVOID, MPVOID);
    gSms.frame = frame;
    SASmsPlaceFrame(frame, kSlotSms);
    SetFrameBusy(h, true);
    return true;
}

void LogOnAndFill(HWND h, SmsMainData *d)
{
    const HWND frame = WinQueryWindow(h, QW_PARENT);
    // The frame's menu comes after its client's creation.
    if (!TrimFrameMenu(frame)) {
        SASmsShowError(h, 0, kSmsKindWindow, 0);
        // Posted, not sent: closing destroys the window and deletes d, which must not happen while
        // this method still runs. The failures further down do the same.
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    if (g.help)
        WinAssociateHelpInstance(g.help, frame);
    if (const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, g.res, kIconMain))
        WinSendMsg(frame, WM_SETICON, MPFROMLONG(icon), MPVOID);
    // Emptied before the dialog, so that the title set next shows no server from an earlier
    // opening.
    gSms.objServer[0] = 0;
    gSms.libraryName[0] = 0;
    SASmsSetTitle(frame, kSmsTypeMain, kStrIconView);
    // The dialog writes its choice straight into gSms.objServer and answers 1 for OK. Another
    // answer, be it a cancel or a list that could not be filled, closes the main window.
    if (WinDlgBox(HWND_DESKTOP, h, SASelectObjServerDlgProc, g.res, kIdSelectDialog, gSms.objServer) != 1) {
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    SMSSESSION *session = nullptr;
    Qx3SMSLogonDAZE(g.user.c_str(), g.password, gSms.objServer, &session, &rc);
    if (rc.ulRC != 0) {
        gSms.session = nullptr;
        SASmsShowError(h, 0, kSmsKindSms, rc.ulRC);
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    gSms.session = session;
    // Set a second time because the title carries the server's name, which was still empty before
    // the choice.
    SASmsSetTitle(frame, kSmsTypeMain, kStrIconView);
    try {
        // The std::thread constructor throws when the system cannot start a thread, hence the try.
        // It starts after the logon, so gSms.session is already set when the worker gets its first
        // request.
        std::thread(ObjectThread, h).detach();
    } catch (...) {
        SASmsShowError(h, 0, kSmsKindThread, 0);
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    d->menuRecord = WinLoadMenu(h, g.res, kIdRecordMenu);
    // A missing pop-up menu or missing columns are shown as errors but do not end the set-up; a
    // container that cannot be filled does.
    if (!d->menuRecord) {
        SASmsShowError(h, 0, kMsgNoRecordMenu, 0);
    } else {
        // The submenu's handle is kept because MenuEnd needs it to put the item back after
        // InitMenu has removed it.
        d->openAsMenu = SASmsSubmenuOf(d->menuRecord, kMenuOpenAs);
        SASmsDeleteItem(d->openAsMenu, 115);
        for (ULONG id : {132u, 116u, 142u, 141u, 139u, 133u, 117u})
            SASmsDeleteItem(d->menuRecord, id, false);
    }
    d->menuBackground = WinLoadMenu(h, g.res, kIdBackgroundMenu);
    if (!d->menuBackground)
        SASmsShowError(h, 0, kMsgNoBackgroundMenu, 0);
    else
        SASmsDeleteItem(d->menuBackground, 123);
    // When this is false, InitMenu does not offer the details view and CloseMain has no columns to
    // remove.
    d->detailColumns = SASmsInsertColumns(nullptr, d->cnr, kSmsTypeMain) == 1;
    if (!d->detailColumns)
        SASmsShowError(h, 0, kMsgNoColumns, 0);
    if (!FillMainCnr(d->cnr)) {
        SASmsShowError(h, 0, kSmsKindWindow, 0);
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // The focus is taken only when this frame is already the active one, so a user who has moved
    // on to another window is not interrupted.
    if (WinQueryActiveWindow(HWND_DESKTOP) == frame)
        WinSetFocus(HWND_DESKTOP, d->cnr);
}

// Menu items taken out while a menu is up, put back at its end.
struct Removed {
    bool icon = false, details = false, open = false, openAs = false;
} gRemoved;

// Items that do not fit the selection are greyed in the frame's menus but removed from the pop-up
// menus. MenuEnd undoes both when the menu goes down.
void InitMenu(SmsMainData *d, ULONG id, HWND menu)
{
    SASmsHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(gSms.frame), MPFROMHWND(gSms.frame));
    const bool details = SAQueryCnrView(d->cnr) == kViewDetails;
    const SaCnrRecord *rec = SANextSelected(d->cnr, nullptr);
    if (id == kMenuSelected) {
        SASmsEnableItem(menu, kCmdOpen, rec && !(rec->type & kTypeFolderBit));
        SASmsEnableItem(menu, kMenuOpenAs, rec && (rec->type & kTypeFolderBit));
    } else if (id == kMenuView) {
        SASmsEnableItem(menu, kCmdIconView, details);
        SASmsEnableItem(menu, kCmdDetailsView, !details && d->detailColumns);
    } else if (id == kMenuBackgroundView) {
        if (!details) {
            // In icon view the icon item goes and the details item stays, if there are columns for
            // it. In details view it is the other way round.
            gRemoved.icon = SASmsDeleteItem(menu, kCmdIconView);
            if (!d->detailColumns)
                gRemoved.details = SASmsDeleteItem(menu, kCmdDetailsView);
        } else {
            gRemoved.details = SASmsDeleteItem(menu, kCmdDetailsView);
        }
    } else if (menu == d->menuRecord && rec) {
        // A folder record loses Open and keeps Open as; another record loses Open as and keeps
        // Open.
        if (rec->type & kTypeFolderBit)
            gRemoved.open = SASmsDeleteItem(menu, kCmdOpen, false);
        else
            gRemoved.openAs = SASmsDeleteItem(menu, kMenuOpenAs, false);
    }
}

void InsertItem(HWND menu, ULONG id, SHORT pos, const char *text, HWND sub = 0)
{
    MENUITEM mi{};
    mi.iPosition = pos;
    mi.afStyle = sub ? MIS_SUBMENU | MIS_TEXT : MIS_TEXT;
    mi.id = static_cast<USHORT>(id);
    mi.hwndSubMenu = sub;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(const_cast<char *>(text)));
}

void MenuEnd(SmsMainData *d, ULONG id, HWND menu)
{
    if (id == kMenuSelected || id == kMenuView) {
        // Enabled again without asking which were greyed, since InitMenu works the states out
        // afresh the next time the menu opens.
        for (ULONG item : {kCmdOpen, kMenuOpenAs, kCmdIconView, kCmdDetailsView})
            SASmsEnableItem(menu, item, true);
        return;
    }
    if (id == kMenuBackgroundView) {
        if (gRemoved.icon)
            InsertItem(menu, kCmdIconView, 0, "~Icon View");
        // Position 1 puts it back behind the icon item. Without columns it is not put back, so it
        // stays out of the menu from then on.
        if (gRemoved.details && d->detailColumns)
            InsertItem(menu, kCmdDetailsView, 1, "~Details View");
        gRemoved.icon = gRemoved.details = false;
    } else if (menu == d->menuRecord) {
        if (gRemoved.open)
            InsertItem(menu, kCmdOpen, 0, "~Open");
        if (gRemoved.openAs)
            InsertItem(menu, kMenuOpenAs, 1, "Open ~as", d->openAsMenu);
        gRemoved.open = gRemoved.openAs = false;
    }
}

// A frame hears its close through its client; a dialog is its own.
bool CloseWindow(HWND w)
{
    const HWND client = WinWindowFromID(w, FID_CLIENT);
    return WinSendMsg(client ? client : w, WM_CLOSE, MPVOID, MPVOID) != 0;
}

// Closing: every window opened from a record is asked first; one that stays keeps this one.
bool CloseMain(HWND h, SmsMainData *d)
{
    const HWND frame = WinQueryWindow(h, QW_PARENT);
    if (!d) {
        SASmsShowError(h, 0, kMsgNoData, 0);
        WinDestroyWindow(frame);
        return true;
    }
    // The windows are asked in a pass of their own before a record is removed, so a refusal leaves
    // the container whole. WinIsWindow skips a handle whose window has already gone.
    for (SaCnrRecord *rec = SANextRecord(d->cnr, nullptr); rec; rec = SANextRecord(d->cnr, rec))
        if ((rec->core.flRecordAttr & CRA_INUSE) && rec->openWindow && WinIsWindow(g.hab, rec->openWindow))
            if (!CloseWindow(rec->openWindow))
                return false;
    for (SaCnrRecord *rec = SANextRecord(d->cnr, nullptr); rec;) {
        // The next record is fetched first, because the current one can no longer be used as a
        // starting point once it is removed.
        SaCnrRecord *next = SANextRecord(d->cnr, rec);
        SASmsRemoveRecord(d->cnr, rec, true);
        rec = next;
    }
    // A count of 0 means all columns, and CMA_FREE gives their memory back.
    if (d->detailColumns)
        WinSendMsg(d->cnr, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    // Saved while the frame and the container still exist, as the next call destroys both.
    SASaveWindowConfig(frame, d->cnr, kSlotSms);
    WinDestroyWindow(frame);
    return true;
}

void DestroyMain(HWND h, SmsMainData *d)
{
    if (gSms.session) {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        Qx3SMSLogoffDAZE(gSms.session, &rc);
        if (rc.ulRC != 0)
            SASmsShowError(h, 0, kSmsKindSms, rc.ulRC);
    }
    gSms.session = nullptr;
    // The object handle is 0 when the worker has not reported in or has already gone, and then
    // there is nobody to stop.
    if (d && d->object)
        SAPostMsgRetry(d->object, WM_QUIT, MPVOID, MPVOID, 10);
    delete d;
    WinSetWindowPtr(h, QWL_USER, nullptr);
    // With the frame at 0, SASmsOpenMain creates a new window again and SASmsCloseMain can report
    // success.
    gSms.frame = 0;
    SAPostMsgRetry(g.client, kMsgFolderClosed, MPFROMLONG(kMainFolderGone), MPVOID, 0);
}

} // namespace

void SASmsShowError(HWND win, ULONG flagControl, ULONG kind, ULONG code)
{
    if (flagControl)
        WinSetWindowULong(WinWindowFromID(win, flagControl), QWL_USER, 1);
    const SmsErrorBox box = SmsErrorFor(kind, code);
    if (box.report) {
        const ULONG values[4] = {code, 0, 0, 0};
        SALogProblem(box.message, kSmsSource, __LINE__, box.inserts.empty() ? nullptr : values);
    }
    SAMessageBox(win, kBoxStyle, box.message, box.message, box.inserts);
}

void SASmsSetTitle(HWND frame, ULONG objectType, ULONG viewString)
{
    ULONG kindString = 0;
    for (const KindText &k : kKindTexts)
        if (k.type == objectType)
            kindString = k.string;
    const std::string form = SALoadString(kStrTitle, 79), kind = kindString ? SALoadString(kindString, 49) : "",
                      view = SALoadString(viewString, 39);
    // The title stays as it was when one of the three texts is missing, so a half-filled form is
    // never shown.
    if (form.empty() || kind.empty() || view.empty())
        return;
    const std::string inserts[3] = {kind, gSms.objServer, view};
    std::string title;
    for (size_t i = 0; i < form.size(); ++i) {
        // %1 is the kind, %2 the server and %3 the view. A form "%1 - %2" gives the kind, " - "
        // and the server; a percent sign without a digit from 1 to 3 behind it is copied as it
        // stands.
        if (form[i] == '%' && i + 1 < form.size() && form[i + 1] >= '1' && form[i + 1] <= '3') {
            title += inserts[form[i + 1] - '1'];
            ++i;
        } else {
            title += form[i];
        }
    }
    constexpr size_t kTitleBytes = 115;
    // Cut to 114 bytes, which leaves room for the terminator in 115.
    if (title.size() > kTitleBytes - 1)
        title.resize(kTitleBytes - 1);
    SASetWindowText(frame, title);
}

LONG SASmsInsertColumns(const SmsWindowData *wd, HWND cnr, ULONG objectType)
{
    bool ok = SAInsertNameColumns(cnr) == 0;
    const bool extra = objectType == kSmsTypeVolumes || objectType == kSmsTypeCollections ||
                       objectType == kSmsTypeConfigs || objectType == kSmsTypeDevMgrs;
    if (ok && extra && wd) {
        for (int i = 0; ok && i < 2; ++i) {
            FIELDINFO f{};
            f.flData = CFA_STRING;
            f.flTitle = CFA_FITITLEREADONLY | CFA_VCENTER;
            f.pTitleData = const_cast<char *>(wd->columnTitles[i].c_str());
            // The two extra columns read two neighbouring char pointers that start at details.
            // Changing the type or order of what stands there in SaCnrRecord breaks the second
            // column.
            f.offStruct = static_cast<ULONG>(i == 0 ? offsetof(SaCnrRecord, details)
                                                    : offsetof(SaCnrRecord, details) + sizeof(char *));
            ok = SAInsertDetailField(cnr, f) == 0;
        }
    }
    if (!ok) {
        // A failure takes out the columns already inserted, the name columns included, so the
        // container ends up with the full set or with none.
        WinSendMsg(cnr, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, CMA_FREE));
        return 0;
    }
    return 1;
}

LONG SASmsOpenMain(HWND owner)
{
    if (gSms.frame) {
        WinSetWindowPos(gSms.frame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
        if (const HWND client = WinWindowFromID(gSms.frame, FID_CLIENT))
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(client, kSmsCnr));
        return 0;
    }
    static const bool registered =
        WinRegisterClass(g.hab, kSmsClassMain, SASmsMainWndProc, CS_SIZEREDRAW, sizeof(void *));
    if (!registered)
        return -1;
    ULONG fl = kFrameFlags;
    HWND client = 0;
    // CreateMain runs inside this call and records the frame in gSms itself, so the result is
    // needed here just to tell success from failure.
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kSmsClassMain, "", 0, g.res, kIdFrame, &client);
    (void)owner;
    return frame ? 0 : -1;
}

bool SASmsCloseMain()
{
    if (!gSms.frame)
        return true;
    // The frame is cleared by DestroyMain while the close is being handled, so it tells whether
    // the window has really gone.
    return CloseWindow(gSms.frame) && !gSms.frame;
}

MRESULT SASmsMainWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    SmsMainData *d = DataOf(h);
    // Shared handling needs the data, so WM_CREATE and messages after DestroyMain go straight to
    // the switch.
    if (MRESULT r = 0; d && SASmsCommonMessage(h, msg, mp1, mp2, d->cnr, gSms.frame, kHelpMain, &r))
        return r;
    switch (msg) {
    case WM_CREATE: return MRFROMLONG(CreateMain(h) ? 0 : 1);
    case kSmsMsgSetUp:
        if (d)
            LogOnAndFill(h, d);
        return MRFROMLONG(0);
    case kSmsMsgThreadReady:
        SetFrameBusy(h, false);
        if (d)
            d->object = HWNDFROMMP(mp1);
        return MRFROMLONG(0);
    case kSmsMsgThreadFailed:
        SASmsShowError(h, 0, kMsgThread, 0);
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kSmsMsgObjectGone:
        if (d)
            d->object = 0;
        return MRFROMLONG(0);
    case kSmsMsgInUse:
        if (auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp1)); rec && d) {
            WinSendMsg(d->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec),
                       MPFROM2SHORT(SHORT1FROMMP(mp2) ? TRUE : FALSE, CRA_INUSE));
            rec->openWindow = 0;
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (d)
            MainCommand(h, d, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (d && SHORT1FROMMP(mp1) == kSmsCnr) {
            switch (SHORT2FROMMP(mp1)) {
            case CN_CONTEXTMENU:
                SASmsPopup(h, d->cnr, static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2)), d->menuRecord, d->menuBackground);
                break;
            case CN_ENTER:
                // The record is null when the user double-clicks the empty background, and then
                // nothing opens.
                if (const auto *n = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2)); n && n->pRecord) {
                    const auto *rec = reinterpret_cast<const SaCnrRecord *>(n->pRecord);
                    WinPostMsg(h, WM_COMMAND, MPFROMSHORT((rec->type & kTypeFolderBit) ? kCmdOpenIcons : kCmdOpen),
                               MPFROM2SHORT(CMDSRC_OTHER, FALSE));
                }
                break;
            default: break;
            }
        }
        return MRFROMLONG(0);
    case WM_INITMENU:
        if (d)
            InitMenu(d, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_MENUEND:
        if (d)
            MenuEnd(d, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_CLOSE: return MRFROMLONG(CloseMain(h, d) ? TRUE : FALSE);
    case WM_DESTROY: DestroyMain(h, d); return MRFROMLONG(0);
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

MRESULT SASelectObjServerDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        if (g.help)
            WinAssociateHelpInstance(g.help, dlg);
        // The creation parameter is the caller's name buffer. OK writes up to sizeof
        // gSms.objServer bytes to it, so a caller must pass a buffer at least that large.
        WinSetWindowPtr(dlg, QWL_USER, PVOIDFROMMP(mp2));
        ULONG code = 0;
        const ULONG kind = FillServerList(dlg, &code);
        const HWND list = WinWindowFromID(dlg, kIdServerList);
        const bool any = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) > 0;
        if (any)
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        SetOk(dlg, any);
        if (kind) {
            SASmsShowError(dlg, 0, kind, code);
            // The box comes first and the dialog then ends with 0, which LogOnAndFill treats like
            // a cancel.
            WinDismissDlg(dlg, 0);
        }
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdServerList) {
            if (SHORT2FROMMP(mp1) == LN_SELECT) {
                const SHORT sel = SHORT1FROMMR(
                    WinSendDlgItemMsg(dlg, kIdServerList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
                SetOk(dlg, sel != LIT_NONE);
            } else if (SHORT2FROMMP(mp1) == LN_ENTER) {
                WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kSmsCtlOk), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            }
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kSmsCtlOk: {
            const SHORT sel =
                SHORT1FROMMR(WinSendDlgItemMsg(dlg, kIdServerList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            char text[kIsoClientChars + 1] = {};
            if (sel == LIT_NONE || !WinSendDlgItemMsg(dlg, kIdServerList, LM_QUERYITEMTEXT,
                                                      MPFROM2SHORT(sel, sizeof text), MPFROMP(text))) {
                SASmsShowError(dlg, 0, kSmsKindWindow, 0);
                return MRFROMLONG(0);
            }
            // A server the network knows by "<network id>.<server>" is logged on to by its own name.
            const char *dot = std::strrchr(text, '.');
            // The part after the last dot is used for the logon, while libraryName keeps the full
            // text. "NET1.SRV2" gives objServer "SRV2" and libraryName "NET1.SRV2"; "SRV2" gives
            // the same text for both.
            const std::string own = dot ? dot + 1 : text;
            if (auto *name = static_cast<char *>(WinQueryWindowPtr(dlg, QWL_USER)))
                std::snprintf(name, sizeof gSms.objServer, "%s", own.c_str());
            std::snprintf(gSms.libraryName, sizeof gSms.libraryName, "%s", text);
            gSms.platform = static_cast<int16_t>(
                LONGFROMMR(WinSendDlgItemMsg(dlg, kIdServerList, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID)));
            WinDismissDlg(dlg, 1);
            return MRFROMLONG(0);
        }
        case kSmsCtlCancel:
        case DID_CANCEL: WinDismissDlg(dlg, 0); return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    case WM_CLOSE: WinDismissDlg(dlg, 0); return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
