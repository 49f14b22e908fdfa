// The windows that list one kind of storage entity of the managed object
// server, with the templates new entities start from, and the convention
// every storage-management settings dialog follows: tied to its record
// while it is open, closed at once when its record goes, and reporting its
// end to the window that opened it.
#include "sasms.h"
#include "sadlg.h"

#include "kqz/win.h"

#include <cstring>
#include <map>
#include <string>

namespace kqz::sa {
namespace {

constexpr ULONG kCmdOpen = 111, kCmdOpenAs = 112, kCmdDelete = 119, kCmdCopy = 118, kCmdIconView = 121,
                kCmdDetailsView = 122, kCmdSort = 124, kCmdRefresh = 126;
constexpr ULONG kMenuSelected = 110, kMenuEdit = 117, kMenuView = 120, kMenuBackgroundView = 137;
constexpr ULONG kIdRecordMenu = 101, kIdBackgroundMenu = 103, kIdConfirmDelete = 180;
constexpr ULONG kStrIconView = 152, kStrDetailsView = 153;
constexpr ULONG kMsgNoData = 8503, kMsgNoBackgroundMenu = 8512, kMsgNoRecordMenu = 8513, kMsgNoColumns = 8514,
                kMsgCloseOpen = 4602;
constexpr ULONG kRcNothingFound = 9978;
constexpr ULONG kTitleChars = 80;

// What a new entity starts from, shown in the list as a read-only record. The owner value is
// copied into that record's extra field, where DialogOf reads it to tell apart templates of the
// same kind.
struct Template {
    ULONG type, icon, nameString, owner;
};
// All that sets one kind of list window apart from another. A new kind needs a row in kKinds and,
// for its settings to open, a case in DialogOf.
struct Kind {
    ULONG mainType, entityType;
    int16_t platform; // -1: any
    ULONG frameIcon, icon1, icon2;
    // Names the saved window placement: SetUp places the frame by it and Close saves the frame
    // under it, so two rows that share a slot would share a placement.
    size_t slot;
    // A title1 of 0 means the kind has no column titles of its own; title2 is read only together
    // with title1.
    ULONG help, title1, title2;
    // An entry whose type is 0 is unused and skipped, so a kind may have two templates, one or
    // none, as the device managers do.
    Template templates[2];
};
// Volumes have two rows, one for each platform, with the same help and titles but different icons,
// slot and templates.
constexpr Kind kKinds[] = {
    {kSmsTypeStgClasses,
     SMS_ENTITY_STGCLASS,
     -1,
     5070,
     5079,
     5101,
     8,
     20050,
     0,
     0,
     {{0x20068, 5078, 309, 1}, {0x200F5, 5100, 342, 2}}},
    {kSmsTypeStgGroups, SMS_ENTITY_STGGROUP, -1, 5071, 5081, 0, 7, 20060, 0, 0, {{0x20070, 5080, 310, 0}}},
    {kSmsTypeVolumes, SMS_ENTITY_VOLUME, kSmsPlatformOwn, 5072, 5083, 0, 9, 20070, 302, 166, {{0x20072, 5082, 311, 0}}},
    {kSmsTypeVolumes,
     SMS_ENTITY_VOLUME,
     kSmsPlatformSwapped,
     5072,
     5109,
     5111,
     20,
     20070,
     302,
     166,
     {{0x20072, 5108, 345, 0}, {0x200F7, 5110, 347, 99}}},
    {kSmsTypeMgtClasses, SMS_ENTITY_MGTCLASS, -1, 5073, 5085, 0, 11, 20080, 0, 0, {{0x20074, 5084, 312, 0}}},
    {kSmsTypeCollections, SMS_ENTITY_COLLECTION, -1, 5074, 5087, 0, 6, 20090, 305, 303, {{0x20076, 5086, 313, 0}}},
    {kSmsTypeConfigs, SMS_ENTITY_CONFIG, -1, 5076, 5089, 5090, 12, 20100, 168, 165, {{0x20078, 5088, 314, 0}}},
    {kSmsTypeDevMgrs, SMS_ENTITY_DEVMGR, -1, 5077, 5091, 5092, 10, 20110, 167, 165, {}},
    {kSmsTypeObjServers, SMS_ENTITY_OBJSERVER, -1, 5099, 5103, 0, 19, 20120, 0, 0, {{0x200F3, 5102, 341, 0}}},
};

const Kind *KindOf(ULONG mainType)
{
    // The first fitting row wins. For volumes on the swapped platform the first volume row fails
    // the platform test and the second is taken; on a platform that neither row names the result
    // is null, and SetUp then refuses the window.
    for (const Kind &k : kKinds)
        if (k.mainType == mainType && (k.platform < 0 || k.platform == gSms.platform))
            return &k;
    return nullptr;
}

// The settings dialog of a kind's records.
ULONG DialogOf(ULONG entityType, ULONG owner)
{
    // The owner matters for two kinds only. A storage class with owner 1 gets dialog 2020 and any
    // other owner 2010; on the swapped platform a volume with owner 0 gets 2230 and any other,
    // such as the template with 99, gets 2243.
    switch (entityType) {
    case SMS_ENTITY_COLLECTION: return 2140;
    case SMS_ENTITY_STGGROUP: return 2060;
    case SMS_ENTITY_STGCLASS: return owner == 1 ? 2020 : 2010;
    case SMS_ENTITY_VOLUME: return gSms.platform != kSmsPlatformSwapped ? 2040 : owner == 0 ? 2230 : 2243;
    case SMS_ENTITY_DEVMGR: return 2000;
    case SMS_ENTITY_MGTCLASS: return 2080;
    case SMS_ENTITY_CONFIG: return 150;
    case SMS_ENTITY_OBJSERVER: return 6780;
    default: return 0;
    }
}

// A static inside the function is built at the first call, so a registration made while another
// source file is being initialised already finds a usable map.
std::map<ULONG, SmsDialogProc> &DialogProcs()
{
    static std::map<ULONG, SmsDialogProc> procs;
    return procs;
}

// Procedures laid over a dialog after it has loaded, kept apart from the main procedures so that a
// dialog number can have both.
std::map<ULONG, SmsDialogProc> &DialogSubclasses()
{
    static std::map<ULONG, SmsDialogProc> procs;
    return procs;
}
// The procedure that the latest subclassing replaced; a subclass procedure gets it through
// SASmsSubclassedProc to pass on what it does not handle.
PFNWP gSubclassed = nullptr;
// Replies owed to each open storage-management dialog (first thread only).
std::map<HWND, int> gDialogBusy;

// Null before Create has stored the data and after WM_DESTROY has cleared it, so the callers test
// the result.
SmsWindowData *DataOf(HWND client)
{
    return static_cast<SmsWindowData *>(WinQueryWindowPtr(client, QWL_USER));
}

// One busy mark per request: input comes back when every one has answered.
void Busy(SmsWindowData *wd, int delta)
{
    // The count stops at zero: with 0 and a delta of -1 it stays 0. A count of -1 would let the
    // next request bring it to 0 and leave the input enabled during that request.
    wd->busy = std::max(0, wd->busy + delta);
    const bool on = wd->busy > 0;
    // Only the container and the menu are disabled. The client window itself still gets messages,
    // which it must, since the replies that release the marks arrive there.
    WinEnableWindow(wd->cnr, !on);
    WinEnableWindow(WinWindowFromID(wd->frame, FID_MENU), !on);
}

// The window that receives the worker's requests, read from the data of the main window's client.
// It is 0 when the main window or its data is gone, which HandQuery reports as missing data.
HWND ObjectWindow()
{
    if (!gSms.frame)
        return 0;
    const SmsMainData *md =
        static_cast<const SmsMainData *>(WinQueryWindowPtr(WinWindowFromID(gSms.frame, FID_CLIENT), QWL_USER));
    return md ? md->object : 0;
}

// Runs inside WM_CREATE, when the record to list is not yet known; the rest waits for
// kSmsMsgSetUp, which brings it.
bool Create(HWND h)
{
    auto *wd = new (std::nothrow) SmsWindowData;
    if (!wd) {
        SASmsShowError(h, 0, kSmsKindNoMemory, 0);
        return false;
    }
    WinSetWindowPtr(h, QWL_USER, wd);
    wd->client = h;
    wd->frame = WinQueryWindow(h, QW_PARENT);
    wd->cnr = WinCreateWindow(h, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE | CCS_AUTOPOSITION | CCS_EXTENDSEL,
                              0, 0, 0, 0, h, HWND_TOP, kSmsCnr, nullptr, nullptr);
    if (!wd->cnr) {
        SASmsShowError(h, 0, kSmsKindWindow, 0);
        delete wd;
        // Cleared so that no later message finds the data just freed.
        WinSetWindowPtr(h, QWL_USER, nullptr);
        return false;
    }
    // This mark belongs to the first load. It is released once: by the answer to kSmsReqFill, by
    // HandQuery when the reply cannot be handed on, or by the window procedure when SetUp fails.
    Busy(wd, 1);
    return true;
}

// Set-up: false when the window closes again.
bool SetUp(HWND h, SmsWindowData *wd, SaCnrRecord *mainRecord)
{
    // Stored before anything can fail, because WM_DESTROY uses it to tell the main window that
    // this record is no longer open, also after a failed set-up.
    wd->mainRecord = mainRecord;
    // The frame's menu comes after its client's creation.
    const HWND menu = WinWindowFromID(wd->frame, FID_MENU);
    // Takes the commands this window does not offer out of the frame's menu.
    for (ULONG id : {kCmdOpenAs, 132u, 116u, 142u, 141u, 139u, 133u, 123u, 115u})
        SASmsDeleteItem(menu, id);
    const HWND edit = SASmsSubmenuOf(menu, kMenuEdit);
    SASmsDeleteItem(edit, kCmdCopy);
    SASmsDeleteItem(edit, 132);
    const Kind *k = mainRecord ? KindOf(mainRecord->type) : nullptr;
    if (!k) {
        SASmsShowError(h, 0, kSmsKindNoData, 0);
        return false;
    }
    wd->entityType = k->entityType;
    wd->slot = k->slot;
    wd->helpPanel = k->help;
    SASmsPlaceFrame(wd->frame, k->slot);
    wd->icon1 = WinLoadPointer(HWND_DESKTOP, g.res, k->icon1);
    wd->icon2 = k->icon2 ? WinLoadPointer(HWND_DESKTOP, g.res, k->icon2) : 0;
    wd->frameIcon = WinLoadPointer(HWND_DESKTOP, g.res, k->frameIcon);
    // A missing second icon is a failure only if the kind names one: storage groups have 0 there
    // and pass with icon2 left at 0.
    if (!wd->icon1 || (k->icon2 && !wd->icon2) || !wd->frameIcon) {
        SASmsShowError(h, 0, kSmsKindWindow, 0);
        return false;
    }
    WinSendMsg(wd->frame, WM_SETICON, MPFROMLONG(wd->frameIcon), MPVOID);
    wd->menuRecord = WinLoadMenu(h, g.res, kIdRecordMenu);
    // Either popup menu failing to load is reported but does not end the set-up, unlike a missing
    // icon or template record; the window can still be worked from its menu bar.
    if (!wd->menuRecord) {
        SASmsShowError(h, 0, kMsgNoRecordMenu, 0);
    } else {
        wd->openAsMenu = SASmsSubmenuOf(wd->menuRecord, kMenuEdit);
        SASmsDeleteItem(wd->openAsMenu, kCmdCopy);
        SASmsDeleteItem(wd->openAsMenu, 132);
        for (ULONG id : {kCmdOpenAs, 132u, 116u, 142u, 141u, 139u})
            SASmsDeleteItem(wd->menuRecord, id, false);
    }
    wd->menuBackground = WinLoadMenu(h, g.res, kIdBackgroundMenu);
    if (!wd->menuBackground)
        SASmsShowError(h, 0, kMsgNoBackgroundMenu, 0);
    else
        SASmsDeleteItem(wd->menuBackground, 123);
    if (g.help)
        WinAssociateHelpInstance(g.help, wd->frame);
    if (k->title1) {
        wd->columnTitles[0] = SALoadString(k->title1, 39);
        wd->columnTitles[1] = SALoadString(k->title2, 39);
    }
    // Without columns the window lives on in icon view. The flag keeps the details command off in
    // Command and InitMenu, and tells Close whether there are columns to remove.
    wd->detailColumns = SASmsInsertColumns(wd, wd->cnr, k->mainType) == 1;
    if (!wd->detailColumns)
        SASmsShowError(h, 0, kMsgNoColumns, 0);
    for (const Template &t : k->templates) {
        if (!t.type)
            continue;
        SaCnrRecord tmpl{};
        tmpl.type = t.type;
        // Lets OpenSettings choose the dialog for a template the same way as for a stored record.
        tmpl.extra = t.owner;
        tmpl.core.flRecordAttr = CRA_RECORDREADONLY;
        SAPutField(tmpl.name, SALoadString(t.nameString, kRecordNameChars));
        SaCnrRecord *rec = SAInsertRecord(wd->cnr, tmpl, nullptr, true);
        if (!rec) {
            SASmsShowError(h, 0, kSmsKindWindow, 0);
            return false;
        }
        rec->core.hptrIcon = WinLoadPointer(HWND_DESKTOP, g.res, t.icon);
    }
    // The reply block travels with the message: HandQuery either passes it to the worker or frees
    // it, so nothing here may touch it after the post.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        SASmsShowError(h, 0, kSmsKindNoMemory, 0);
        return false;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    rc->ulApplData = wd->entityType;
    Qx3SMSQueryEntityInfo(gSms.session, wd->entityType, nullptr, SMSA_COUNT_ALL, 0, nullptr, rc);
    // This query is given no async block, unlike the one in StartRefresh, so its result is posted
    // here by hand, with the block in mp2 where the refresh reply has it too. Its return code is
    // examined only in HandQuery.
    WinPostMsg(h, kSmsMsgFirstQuery, MPVOID, MPFROMP(rc));
    // The focus moves only when this frame is already the active one; otherwise a window that
    // opens late would pull the focus away from where the user is working.
    if (WinQueryActiveWindow(HWND_DESKTOP) == wd->frame)
        WinSetFocus(HWND_DESKTOP, wd->cnr);
    return true;
}

// A query's reply handed to the worker: false when it failed (shown).
bool HandQuery(HWND h, SmsWindowData *wd, ULONG msg, RCSTRUCT *rc)
{
    ULONG kind = 0, code = 0;
    if (!rc) {
        kind = kSmsKindNoData;
    } else if (rc->ulRC == kRcNothingFound) {
        // Nothing found is an ordinary empty result, so the code is cleared and the worker still
        // gets its request; it is the worker's answer that releases the busy mark.
        rc->ulRC = 0;
        rc->ulParam2 = 0;
    } else if (rc->ulRC != 0) {
        kind = kSmsKindSms;
        code = rc->ulRC;
    }
    const HWND object = ObjectWindow();
    if (!kind && !object)
        kind = kSmsKindNoData;
    // Both messages share this path; the first query becomes a fill, any later one a refresh.
    if (!kind &&
        SAPostMsgRetry(object, msg == kSmsMsgFirstQuery ? kSmsReqFill : kSmsReqRefresh, MPFROMHWND(h), MPFROMP(rc), 10))
        return true;
    // No worker answer will come now, so the mark taken by Create or StartRefresh is released
    // here.
    Busy(wd, -1);
    // If kind is still 0 at this point, the reply was good and only the post failed, which is
    // shown as a window error.
    SASmsShowError(h, 0, kind ? kind : kSmsKindWindow, code);
    if (rc) {
        // The entities belong to the library and go back through its own call, before the block
        // that points to them is deleted. A separate block takes that call's result.
        if (rc->ulParam1) {
            RCSTRUCT freed{};
            Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc->ulParam1), wd->entityType, &freed);
        }
        delete rc;
    }
    return false;
}

// Asks for the list again without blocking the window; the result comes back as
// kSmsMsgRefreshQuery and goes through HandQuery like the first one.
void StartRefresh(HWND h, SmsWindowData *wd)
{
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        SASmsShowError(h, 0, kSmsKindNoMemory, 0);
        return;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    rc->ulApplData = wd->entityType;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(h, kSmsMsgRefreshQuery);
    const LONG r = Qx3SMSQueryEntityInfo(gSms.session, wd->entityType, nullptr, SMSA_COUNT_ALL, 0, &async, rc);
    // A refused request brings no reply, so the block is still owned here and has to be freed. No
    // mark has been taken yet, so none needs releasing.
    if (SAAsyncRefused(r)) {
        SASmsShowError(h, 0, kSmsKindSms, static_cast<ULONG>(r));
        delete rc;
        return;
    }
    Busy(wd, 1);
}

// Each selected record is its own request with its own mark. With two stored records and one
// template selected, two requests go out, and the input returns after two calls of DeleteReply.
void StartDelete(HWND h, SmsWindowData *wd)
{
    // The dialog gets the container's handle as its parameter; any result but TRUE leaves
    // everything as it was.
    if (WinDlgBox(HWND_DESKTOP, h, SASelectionDlgProc, g.res, kIdConfirmDelete, PVOIDFROMMP(MPFROMLONG(wd->cnr))) !=
        TRUE)
        return;
    const HWND object = ObjectWindow();
    for (SaCnrRecord *rec = SANextSelected(wd->cnr, nullptr); rec; rec = SANextSelected(wd->cnr, rec)) {
        // Templates exist only in this window, not on the server, and a mixed selection may
        // contain them.
        if (rec->type & kTypeTemplateBit)
            continue;
        Busy(wd, 1);
        // The mark is taken before the post and given back when it fails. Requests already posted
        // go on and are answered; the records after the failing one are not asked for.
        if (!SAPostMsgRetry(object, kSmsReqDelete, MPFROMHWND(h), MPFROMP(rec), 10)) {
            Busy(wd, -1);
            SASmsShowError(h, 0, kSmsKindWindow, 0);
            return;
        }
    }
}

// Runs once for each posted deletion, failed or not, so the mark is released before the outcome is
// looked at.
void DeleteReply(HWND h, SmsWindowData *wd, ULONG state, ULONG code)
{
    Busy(wd, -1);
    switch (state) {
    case 0: return;
    case kSmsKindWindow:
    case kSmsKindLibrary: SASmsShowError(h, 0, state, code); return;
    // Some codes have a message of their own, and SmsDeleteShowsCode picks them out; the others
    // appear under the general server error with the code as detail.
    case kSmsKindSms: SASmsShowError(h, 0, SmsDeleteShowsCode(code) ? code : state, code); return;
    default: SASmsShowError(h, 0, state, 0); return;
    }
}

void OpenSettings(HWND h, SmsWindowData *wd)
{
    SaCnrRecord *first = SANextSelected(wd->cnr, nullptr);
    if (!first)
        return;
    // One dialog for the whole selection, chosen from the first record.
    const ULONG dialog = DialogOf(wd->entityType, first->extra);
    // If no procedure was registered for the number, this yields SASmsDefDialogProc, so the dialog
    // can still be opened and closed.
    const PFNWP proc = SASmsDialogProcOf(dialog);
    for (SaCnrRecord *rec = first; rec; rec = SANextSelected(wd->cnr, rec))
        SASmsOpenDialog(h, wd->cnr, rec, dialog, proc, rec);
}

void SetView(SmsWindowData *wd, bool details)
{
    SASetCnrView(wd->frame, wd->cnr, details ? 2 : 1);
    SASmsSetTitle(wd->frame, wd->mainRecord ? wd->mainRecord->type : 0, details ? kStrDetailsView : kStrIconView);
}

void Command(HWND h, SmsWindowData *wd, ULONG cmd)
{
    switch (cmd) {
    case kCmdOpen: OpenSettings(h, wd); return;
    case kCmdDelete: StartDelete(h, wd); return;
    case kCmdIconView: SetView(wd, false); return;
    case kCmdDetailsView:
        // InitMenu disables the item as well, but a command can arrive without its menu having
        // been opened, so the condition is tested again.
        if (wd->detailColumns)
            SetView(wd, true);
        return;
    case kCmdSort:
        // The container gets the address of the comparison function and calls it itself for pairs
        // of records.
        WinPostMsg(wd->cnr, CM_SORTRECORD, MPFROMP(reinterpret_cast<void *>(SACompareRecords)), MPVOID);
        return;
    case kCmdRefresh: StartRefresh(h, wd); return;
    default: SASmsHelpCommand(h, cmd); return;
    }
}

void InitMenu(SmsWindowData *wd, ULONG id, HWND menu)
{
    SASmsHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(wd->frame), MPFROMHWND(wd->frame));
    SaCnrRecord *first = SANextSelected(wd->cnr, nullptr);
    // True only when the selection is exactly one record and that is a template. A template
    // selected along with stored records leaves Delete enabled, since StartDelete skips the
    // template.
    const bool onlyTemplate = first && (first->type & kTypeTemplateBit) && !SANextSelected(wd->cnr, first);
    const bool details = SAQueryCnrView(wd->cnr) == kViewDetails;
    if (id == kMenuSelected) {
        SASmsEnableItem(menu, kCmdOpen, first != nullptr);
    } else if (id == kMenuEdit) {
        SASmsEnableItem(menu, kCmdDelete, first && !onlyTemplate);
    } else if (id == kMenuView || id == kMenuBackgroundView) {
        // The item of the view already showing is disabled and the other one enabled; the details
        // item also needs its columns.
        SASmsEnableItem(menu, kCmdIconView, details);
        SASmsEnableItem(menu, kCmdDetailsView, !details && wd->detailColumns);
    }
}

// Undoes what InitMenu disabled, so that the state worked out for one opening of a menu does not
// outlast it. The condition names the same four menus that InitMenu handles.
void MenuEnd(ULONG id, HWND menu)
{
    if (id == kMenuSelected || id == kMenuEdit || id == kMenuView || id == kMenuBackgroundView)
        for (ULONG item : {kCmdOpen, kCmdDelete, kCmdIconView, kCmdDetailsView})
            SASmsEnableItem(menu, item, true);
}

// Returns false when the window stays open. A refused WM_CLOSE is not repeated later, so code that
// wants the window closed must release its busy mark before posting the message, as the failure
// paths of the window procedure do.
bool Close(HWND h, SmsWindowData *wd)
{
    // Without data there is nothing to save or release, so just the frame goes.
    if (!wd) {
        WinDestroyWindow(WinQueryWindow(h, QW_PARENT));
        return true;
    }
    // Replies still owed to this window arrive to it; it waits for them.
    if (wd->busy > 0)
        return false;
    bool open = false;
    // One record with the in-use mark is enough to ask the user; any answer but Yes keeps the
    // window.
    for (SaCnrRecord *rec = SANextRecord(wd->cnr, nullptr); rec && !open; rec = SANextRecord(wd->cnr, rec))
        open = (rec->core.flRecordAttr & CRA_INUSE) != 0;
    if (open) {
        const std::string title = SAQueryWindowText(wd->frame, kTitleChars);
        if (SAMessageBox(h, MB_MOVEABLE | MB_WARNING | MB_YESNO | MB_HELP, kMsgCloseOpen, kMsgCloseOpen, {title}) !=
            MBID_YES)
            return false;
    }
    for (SaCnrRecord *rec = SANextRecord(wd->cnr, nullptr); rec;) {
        // The following record is fetched first, because after the removal the current one can no
        // longer serve as the starting point.
        SaCnrRecord *next = SANextRecord(wd->cnr, rec);
        SASmsRemoveRecord(wd->cnr, rec, (rec->type & kTypeTemplateBit) != 0);
        rec = next;
    }
    if (wd->icon1)
        WinDestroyPointer(wd->icon1);
    if (wd->icon2)
        WinDestroyPointer(wd->icon2);
    if (wd->detailColumns)
        WinSendMsg(wd->cnr, CM_REMOVEDETAILFIELDINFO, MPVOID, MPFROM2SHORT(0, CMA_FREE));
    // The placement and view are read from live windows, so this has to come before they are
    // destroyed.
    SASaveWindowConfig(wd->frame, wd->cnr, wd->slot);
    // Destroying the frame destroys the client too, and its WM_DESTROY deletes wd; nothing after
    // this line may use it.
    WinDestroyWindow(wd->frame);
    return true;
}

} // namespace

// Opens the settings of one record, or brings them to the front when they are open already, so a
// record has at most one dialog. The owner is the window that later gets kSmsMsgInUse.
void SASmsOpenDialog(HWND owner, HWND cnr, SaCnrRecord *rec, ULONG dialog, PFNWP proc, void *param)
{
    // The open window says it before the in-use emphasis, which is posted, has come.
    if (rec->openWindow && WinIsWindow(g.hab, rec->openWindow)) {
        WinSetWindowPos(rec->openWindow, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
        // An open dialog keeps in its own user word the window that should have the focus. If that
        // is 0 or no longer a window, the dialog itself gets it.
        const HWND focus = static_cast<HWND>(WinQueryWindowULong(rec->openWindow, QWL_USER));
        WinSetFocus(HWND_DESKTOP, focus && WinIsWindow(g.hab, focus) ? focus : rec->openWindow);
        return;
    }
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, owner, proc, g.res, dialog, param);
    if (!dlg)
        return;
    // The record is linked only after the dialog has loaded, so a failed load leaves it free to be
    // opened again.
    rec->openWindow = dlg;
    rec->owningCnr = cnr;
    // Comes after WinLoadDlg, so during WM_INITDLG the dialog cannot yet find its record through
    // its controls and must take what it needs from the parameter.
    SASmsTieDialog(dlg, rec, owner);
    // The subclass procedure is put on after loading as well, and so does not see WM_INITDLG.
    if (const auto sub = DialogSubclasses().find(dialog); sub != DialogSubclasses().end())
        gSubclassed = WinSubclassWindow(dlg, sub->second);
    WinShowWindow(dlg, TRUE);
    SAPostMsgRetry(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_INUSE), 0);
}

// A second registration for the same number replaces the first; dialogs already open keep the
// procedure they were loaded with.
void SASmsSetDialogProc(ULONG dialog, SmsDialogProc proc)
{
    DialogProcs()[dialog] = proc;
}

void SASmsSetDialogSubclass(ULONG dialog, SmsDialogProc proc)
{
    DialogSubclasses()[dialog] = proc;
}

// Falls back to the default procedure while nothing has been subclassed, so the result can be
// called without a test.
SmsDialogProc SASmsSubclassedProc()
{
    return gSubclassed ? gSubclassed : SASmsDefDialogProc;
}

// The flag is kept in the user word of the cancel button and counts as set with any value but 0.
bool SASmsCloseFlag(HWND dlg)
{
    return WinQueryWindowULong(WinWindowFromID(dlg, kSmsCtlCancel), QWL_USER) != 0;
}

int SASmsDialogBusyCount(HWND dlg, int delta)
{
    // A dialog seen for the first time gets an entry that starts at 0.
    int &count = gDialogBusy[dlg];
    count = SACountRequests(dlg, count, delta);
    // Copied before the erase, because count refers into the map entry and would dangle once that
    // entry is gone.
    const int now = count;
    if (now == 0)
        gDialogBusy.erase(dlg);
    return now;
}

SmsDialogProc SASmsDialogProcOf(ULONG dialog)
{
    const auto it = DialogProcs().find(dialog);
    return it != DialogProcs().end() ? it->second : SASmsDefDialogProc;
}

// Record and owner are kept in the user words of two controls, which leaves the dialog's own word
// free for its focus window. A dialog resource must therefore contain both controls, or
// SASmsDialogClosed finds nothing to report.
void SASmsTieDialog(HWND dlg, SaCnrRecord *rec, HWND owner)
{
    WinSetWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER, rec);
    WinSetWindowULong(WinWindowFromID(dlg, kSmsCtlOwner), QWL_USER, owner);
}

// The one way out for a tied dialog. Both words are read first, since they vanish with the
// controls. The owner's answer to the message clears the in-use mark and openWindow, after which
// the record can be opened anew.
void SASmsDialogClosed(HWND dlg)
{
    auto *rec = static_cast<SaCnrRecord *>(WinQueryWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER));
    const HWND owner = WinQueryWindowULong(WinWindowFromID(dlg, kSmsCtlOwner), QWL_USER);
    if (rec && owner)
        SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(rec), MPFROMSHORT(FALSE), 10);
    WinDestroyWindow(dlg);
}

MRESULT SASmsDefDialogProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    // Sent when the record goes: the dialog closes without asking or saving.
    case kSmsMsgCloseNow: SASmsDialogClosed(dlg); return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kSmsCtlCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            SASmsDialogClosed(dlg);
            return MRFROMLONG(0);
        }
        // Other buttons are swallowed here, because WinDefDlgProc would dismiss the dialog for any
        // command, and the owner would never hear of its end.
        return MRFROMLONG(0);
    case WM_CLOSE: SASmsDialogClosed(dlg); return MRFROMLONG(TRUE);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// Page 0 means that the control lies directly on the dialog; any other value is the id of a
// notebook page, whose window is then the control's parent.
bool SASmsTurnToPageControl(HWND dlg, ULONG control, ULONG page)
{
    constexpr ULONG kNotebook = 151;
    HWND parent = dlg;
    if (page) {
        const HWND book = WinWindowFromID(dlg, kNotebook);
        const ULONG top = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_TOP, 0)));
        // Turned only when another page is on top, so a page already showing is not turned to
        // again.
        if (top != page)
            WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(page), MPVOID);
        parent = static_cast<HWND>(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(page), MPVOID)));
    }
    return WinSetFocus(HWND_DESKTOP, WinWindowFromID(parent, control)) != FALSE;
}

MRESULT SASmsSecondaryWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    SmsWindowData *wd = DataOf(h);
    // Shared handling goes first, but only once the data exists, since it needs the container and
    // the frame.
    if (MRESULT r = 0; wd && SASmsCommonMessage(h, msg, mp1, mp2, wd->cnr, wd->frame, wd->helpPanel, &r))
        return r;
    switch (msg) {
    // A result of 1 makes the system give up creating the window.
    case WM_CREATE: return MRFROMLONG(Create(h) ? 0 : 1);
    case kSmsMsgSetUp:
        if (wd && !SetUp(h, wd, static_cast<SaCnrRecord *>(PVOIDFROMMP(mp1)))) {
            // Releases the mark from Create; with it still held, Close would refuse the WM_CLOSE
            // posted next.
            Busy(wd, -1);
            WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case kSmsMsgFirstQuery:
    case kSmsMsgRefreshQuery:
        if (!wd) {
            SASmsShowError(h, 0, kMsgNoData, 0);
            return MRFROMLONG(0);
        }
        // Without its first list the window has nothing to show and closes. After a failed refresh
        // it stays open.
        if (!HandQuery(h, wd, msg, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))) && msg == kSmsMsgFirstQuery)
            WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    // The worker's answer to a fill or refresh, with the state in the low word of mp1 and 0 for
    // success. The mark is released before the close is posted, for the same reason as in a failed
    // set-up.
    case kSmsReqFill:
    case kSmsReqRefresh:
        if (!wd)
            return MRFROMLONG(0);
        Busy(wd, -1);
        if (const ULONG state = SHORT1FROMMP(mp1)) {
            SASmsShowError(h, 0, state, state == kSmsKindWindow ? SHORT1FROMMP(mp2) : 0);
            if (msg == kSmsReqFill)
                WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case kSmsReqDelete:
        // Here both values are packed into mp1, the state in the low word and the code in the high
        // one.
        if (wd)
            DeleteReply(h, wd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp2));
        return MRFROMLONG(0);
    // Sent by a dialog when it ends. Clearing openWindow along with the emphasis lets
    // SASmsOpenDialog load a new dialog instead of looking for the old one.
    case kSmsMsgInUse:
        if (auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp1)); rec && wd) {
            const bool on = SHORT1FROMMP(mp2) != 0;
            WinSendMsg(wd->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(on ? TRUE : FALSE, CRA_INUSE));
            if (!on)
                rec->openWindow = 0;
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!wd)
            SASmsShowError(h, 0, kMsgNoData, 0);
        else
            Command(h, wd, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (wd && SHORT1FROMMP(mp1) == kSmsCnr) {
            switch (SHORT2FROMMP(mp1)) {
            case CN_CONTEXTMENU:
                SASmsPopup(h, wd->cnr, static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2)), wd->menuRecord,
                           wd->menuBackground);
                break;
            case CN_ENTER:
                // The record is null when the user double-clicks on empty space. Posting the
                // command lets the container finish its notification before a dialog opens.
                if (const auto *n = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2)); n && n->pRecord)
                    WinPostMsg(h, WM_COMMAND, MPFROMSHORT(kCmdOpen), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
                break;
            default: break;
            }
        }
        return MRFROMLONG(0);
    case WM_INITMENU:
        if (wd)
            InitMenu(wd, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_MENUEND: MenuEnd(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)); return MRFROMLONG(0);
    case WM_CLOSE: return MRFROMLONG(Close(h, wd) ? TRUE : FALSE);
    case WM_DESTROY:
        // The main window is told that its record is no longer open, unless it is itself already
        // gone.
        if (wd && wd->mainRecord && gSms.frame)
            SAPostMsgRetry(WinWindowFromID(gSms.frame, FID_CLIENT), kSmsMsgInUse, MPFROMP(wd->mainRecord),
                           MPFROMSHORT(FALSE), 10);
        // The data may be null after a failed creation, which delete accepts. The word is cleared
        // next, so that messages arriving later find no data.
        delete wd;
        WinSetWindowPtr(h, QWL_USER, nullptr);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
