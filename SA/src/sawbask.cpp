// The work-baskets window and the settings dialog of a work basket: a new
// one from the template, or a listed one with the number of items it holds.
// Every library call runs asynchronously and posts its reply back, so the
// dialog counts what is outstanding and takes no input meanwhile.
#include "sawork.h"

#include "salist.h"

#include "kqzsawork.h"

#include "kqz/win.h"

#include <cstdio>
#include <new>

namespace kqz::sa {
namespace {

// The range kGroupFirst to kGroupLast begins at kLimit and takes in kFunction and kModule, so a
// control given an id from 8109 to 8115 is switched with the load limit. kLimitOn, 8108, has to
// stay outside it, or switching the limit off would disable the box that switches it on again.
constexpr ULONG kDlgWorkBasket = 8100, kName = 8101, kCount = 8102, kRemoveAfter = 8103, kAcl = 8104, kAclLabel = 8105,
                kSystem = 8106, kUserCntl = 8107, kLimitOn = 8108, kLimit = 8109, kGroupFirst = 8109, kGroupLast = 8115,
                kFunction = 8112, kModule = 8114, kOk = 8116, kCancel = 8117;
// One message per kind of request, so the message alone tells Reply what came back. A new one
// needs a case in BasketDlgProc as well as in Reply, or its reply goes to the default procedure
// and the count of open requests does not fall.
constexpr ULONG kReplyAcls = WM_USER + 80, kReplyInfo = WM_USER + 81, kReplyCreated = WM_USER + 82,
                kReplyModified = WM_USER + 83, kReplyCount = WM_USER + 84;
constexpr ULONG kMsgNoMemory = 8012, kMsgNoReply = 8503, kMsgGone = 8531, kMsgWindowError = 8515;
constexpr ULONG kRcNoSuchBasket = 6266;
constexpr ULONG kStrTemplate = 225, kStrNewBasket = 335;
// What the count query counts: documents and folders, in a flow or not, suspended or not.
constexpr USHORT kCountItemType = 256, kCountWipFilter = 128, kCountSuspendFilter = 128;

using BasketDlg = WorkDialog;

BasketDlg *Data(HWND dlg)
{
    return SAWorkDialogOf(dlg);
}

std::string Text(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), max);
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND dlg, ULONG id, bool on)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

// The spin button's value: false when it holds no number within its limits.
bool LimitValue(HWND dlg, LONG *value)
{
    *value = 0;
    // A buffer size of 0 makes the spin button store a LONG through the pointer instead of text.
    // SPBQ_DONOTUPDATE leaves what the user typed as it is, so checking during typing does not
    // rewrite the field.
    return WinSendDlgItemMsg(dlg, kLimit, SPBM_QUERYVALUE, MPFROMP(value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE)) != 0;
}

void EnableExit(HWND dlg, bool on)
{
    for (ULONG id = kGroupFirst; id <= kGroupLast; ++id)
        WinEnableWindow(WinWindowFromID(dlg, id), on);
}

WorkBasketEntries Entries(HWND dlg)
{
    WorkBasketEntries e;
    e.name = Text(dlg, kName, FM_WB_NAME_SIZE - 1);
    e.accessList = Text(dlg, kAcl, FM_WF_ACLNAME_SIZE - 1);
    e.limitOn = Checked(dlg, kLimitOn);
    LONG v = 0;
    e.limitValid = LimitValue(dlg, &v);
    e.function = Text(dlg, kFunction, FM_WB_USRFUN_SIZE - 1);
    // Reads eight characters more than kExitModuleChars, so an overlong module name reaches
    // WorkBasketComplete as overlong instead of being cut to a length that could pass.
    e.module = Text(dlg, kModule, kExitModuleChars + 8);
    return e;
}

// Has to run after any change to a field that Entries reads, including changes made by the
// program, because the state of OK is worked out from the fields at that moment.
void Validate(HWND dlg)
{
    SASetOkButton(dlg, kOk, kCancel, WorkBasketComplete(Entries(dlg)));
}

bool Start(HWND dlg, BasketDlg *d, ULONG msg, const AsyncCall &call)
{
    // True means that a reply will come and is counted; false means that none will, so the caller
    // must decide itself whether the dialog stays.
    return SAStartWorkCall(dlg, d, msg, call);
}

void CloseLater(HWND dlg)
{
    SACloseWorkDialogLater(dlg);
}

// The definition of the dialog's fields; false when there was no memory.
bool Definition(HWND dlg, WORKBASKETINFOSTRUCT *wb)
{
    const WorkBasketEntries e = Entries(dlg);
    wb->cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    PutField(wb->szWorkBasketName, sizeof wb->szWorkBasketName, StripBlanks(e.name));
    PutField(wb->chAccessListName, sizeof wb->chAccessListName, StripBlanks(e.accessList));
    wb->bRemoveAfterIndex = Checked(dlg, kRemoveAfter) ? 1 : 0;
    wb->bSystemCntl = Checked(dlg, kSystem) ? 1 : 0;
    // With the limit off, function and module keep the zeros of Apply's new structure. Text still
    // standing in the disabled fields is therefore not stored.
    if (e.limitOn) {
        LONG v = 0;
        LimitValue(dlg, &v);
        // The cast relies on the limits Init gives the spin button: kLoadLimitMax must fit a
        // USHORT. It must also stay apart from kNoLoadLimit, or a stored limit would come back as
        // no limit in ShowDefinition.
        wb->usWBLoadLimit = static_cast<USHORT>(v);
        PutField(wb->szWBUsrFun, sizeof wb->szWBUsrFun, StripBlanks(e.function));
        PutField(wb->szWBUsrDLL, sizeof wb->szWBUsrDLL, StripBlanks(e.module));
    } else {
        wb->usWBLoadLimit = kNoLoadLimit;
    }
    return true;
}

// Success does not close the dialog here; that happens in SAWorkSaved once the reply has come. If
// the call is refused, SAStartDialogCall has already shown why, and the dialog stays open with its
// entries.
void Apply(HWND dlg, BasketDlg *d)
{
    // What OK sends is checked once more: a module that is no plain module
    // name is never stored, whatever enabled the button.
    if (!WorkBasketComplete(Entries(dlg))) {
        Validate(dlg);
        return;
    }
    auto *wb = new (std::nothrow) WORKBASKETINFOSTRUCT{};
    if (!wb) {
        SAMessageBox(dlg, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        CloseLater(dlg);
        return;
    }
    Definition(dlg, wb);
    char id[FM_ITEMID_SIZE] = {};
    PutField(id, sizeof id, d->rec ? d->rec->shortName : "");
    // The call copies the definition before it returns.
    if (d->isNew)
        Start(dlg, d, kReplyCreated,
              [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3CreateWorkBasket(g.session, wb, a, rc); });
    else
        Start(dlg, d, kReplyModified,
              [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ModifyWorkBasket(g.session, id, wb, a, rc); });
    delete wb;
}

void FreeResult(RCSTRUCT *rc)
{
    SAFreeReply(rc);
}

// With gone left at 0, no return code is treated as a missing basket.
bool ReplyOk(HWND dlg, const RCSTRUCT *rc, ULONG gone = 0)
{
    return SAWorkReplyOk(dlg, rc, gone, kMsgGone, "SAWUWB");
}

void ShowDefinition(HWND dlg, const WORKBASKETINFOSTRUCT &wb)
{
    SASetDlgItemText(dlg, kName, FieldText(wb.szWorkBasketName, sizeof wb.szWorkBasketName));
    Check(dlg, kRemoveAfter, wb.bRemoveAfterIndex != 0);
    const std::string acl = FieldText(wb.chAccessListName, sizeof wb.chAccessListName);
    // For a listed basket the access lists are not fetched, so its own list is put in as an item
    // first; otherwise there would be nothing to select.
    SAListInsertItem(WinWindowFromID(dlg, kAcl), LIT_END, acl, 0);
    SAListSelectString(WinWindowFromID(dlg, kAcl), acl);
    Check(dlg, wb.bSystemCntl ? kSystem : kUserCntl, true);
    Check(dlg, wb.bSystemCntl ? kUserCntl : kSystem, false);
    // Only kNoLoadLimit means unlimited; a stored limit of 0 still shows the box checked and the
    // group enabled.
    const bool limited = wb.usWBLoadLimit != kNoLoadLimit;
    Check(dlg, kLimitOn, limited);
    // Setting the check box from code is not a click, so the BN_CLICKED branch does not do this.
    EnableExit(dlg, limited);
    if (limited) {
        WinSendDlgItemMsg(dlg, kLimit, SPBM_SETCURRENTVALUE, MPFROMLONG(wb.usWBLoadLimit), MPVOID);
        SASetDlgItemText(dlg, kFunction, FieldText(wb.szWBUsrFun, sizeof wb.szWBUsrFun));
        SASetDlgItemText(dlg, kModule, FieldText(wb.szWBUsrDLL, sizeof wb.szWBUsrDLL));
    }
}

void Reply(HWND dlg, BasketDlg *d, ULONG msg, RCSTRUCT *rc)
{
    // Undoes the +1 of SAStartWorkCall. For a listed basket the count runs 1, 0, 1, 0: the info
    // reply takes it down, the count query started below raises it again, and the count reply ends
    // it.
    d->busy = SACountRequests(dlg, d->busy, -1);
    switch (msg) {
    case kReplyAcls:
        if (ReplyOk(dlg, rc))
            SAFillAccessLists(dlg, kAcl, *rc);
        else
            CloseLater(dlg);
        Validate(dlg);
        FreeResult(rc);
        return;
    case kReplyInfo: {
        if (!ReplyOk(dlg, rc, kRcNoSuchBasket) || !rc->ulParam1) {
            // ReplyOk has already reported a missing reply or an error code. This leaves the one
            // silent case, a successful reply without a definition, so no failure is shown twice.
            if (rc && rc->ulRC == 0)
                SAMessageBox(dlg, kStyleNormal, kMsgNoReply, kMsgNoReply, {});
            FreeResult(rc);
            CloseLater(dlg);
            return;
        }
        char id[FM_ITEMID_SIZE] = {};
        PutField(id, sizeof id, d->rec ? d->rec->shortName : "");
        if (!Start(dlg, d, kReplyCount, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *r) {
                return Qx3TOCCount(g.session, id, kCountItemType, kCountWipFilter, kCountSuspendFilter, 0, nullptr, a,
                                   r);
            })) {
            FreeResult(rc);
            CloseLater(dlg);
            return;
        }
        // The definition lies in memory that belongs to the reply, so it must be read before
        // FreeResult.
        ShowDefinition(dlg, *reinterpret_cast<const WORKBASKETINFOSTRUCT *>(rc->ulParam1));
        FreeResult(rc);
        Validate(dlg);
        return;
    }
    case kReplyCount:
        if (ReplyOk(dlg, rc))
            SASetDlgItemText(dlg, kCount, std::to_string(rc->ulParam1));
        else
            CloseLater(dlg);
        // The count is a plain number in ulParam1, not a pointer to data as in the info and access
        // list replies, so only the structure itself is deleted.
        delete rc;
        return;
    case kReplyCreated:
    case kReplyModified:
        // A failed reply is passed on as null, which keeps the dialog open. The reply is freed
        // only afterwards, because SAWorkSaved reads the new basket's id from it.
        SAWorkSaved(dlg, d, msg == kReplyCreated, ReplyOk(dlg, rc) ? rc : nullptr, kTypeWorkBasket, kKindWorkBaskets,
                    kName, StripBlanks(Text(dlg, kName, FM_WB_NAME_SIZE - 1)));
        FreeResult(rc);
        return;
    default: delete rc; return;
    }
}

bool Init(HWND dlg, BasketDlg *d)
{
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_WB_NAME_SIZE - 1), MPVOID);
    WinSendDlgItemMsg(dlg, kFunction, EM_SETTEXTLIMIT, MPFROMSHORT(FM_WB_USRFUN_SIZE - 1), MPVOID);
    WinSendDlgItemMsg(dlg, kModule, EM_SETTEXTLIMIT, MPFROMSHORT(FM_WB_USRDLL_SIZE - 1), MPVOID);
    // The upper limit comes first in this message, then the lower one.
    WinSendDlgItemMsg(dlg, kLimit, SPBM_SETLIMITS, MPFROMLONG(kLoadLimitMax), MPFROMLONG(0));
    // OK stays off until a reply has filled the fields and Validate has judged them.
    SASetOkButton(dlg, kOk, kCancel, false);
    if (d->isNew) {
        SASetDlgItemText(dlg, kCount, "0");
        SASetWindowText(dlg, SASettingsTitle(SALoadString(kStrNewBasket, kRecordNameChars)));
        Check(dlg, kRemoveAfter, true);
        Check(dlg, kUserCntl, true);
        Check(dlg, kLimitOn, false);
        EnableExit(dlg, false);
        return Start(dlg, d, kReplyAcls,
                     [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListAccessLists(g.session, nullptr, a, rc); });
    }
    SASetWindowText(dlg, SASettingsTitle(d->rec->name));
    // The access list of a listed basket can be seen but not changed here. Entries still reads the
    // disabled field, so the same name goes back with a modification.
    WinEnableWindow(WinWindowFromID(dlg, kAcl), FALSE);
    WinEnableWindow(WinWindowFromID(dlg, kAclLabel), FALSE);
    char id[FM_ITEMID_SIZE] = {};
    PutField(id, sizeof id, d->rec->shortName);
    // The lambda refers to the local id, which works because SAStartDialogCall runs it before
    // Start returns. If the call were put off, it would read an array that is gone.
    return Start(dlg, d, kReplyInfo,
                 [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3GetWorkBasketInfo(g.session, id, a, rc); });
}

MRESULT BasketDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Before WM_INITDLG has been handled, no dialog data is attached to the window. The pointer
    // can be null for other messages too, so the handlers below must cope with that.
    BasketDlg *d = msg == WM_INITDLG ? nullptr : Data(dlg);
    switch (msg) {
    case WM_INITDLG: return SAInitWorkDialog<BasketDlg>(dlg, mp2, Init);
    case kReplyAcls:
    case kReplyInfo:
    case kReplyCount:
    case kReplyCreated:
    case kReplyModified: {
        RCSTRUCT *rc = nullptr;
        // On false the dialog may already have been closed and d deleted, so nothing after this
        // may use d.
        if (SATakeWorkReply(dlg, d, msg, mp1, mp2, &rc))
            Reply(dlg, d, msg, rc);
        return MRFROMLONG(0);
    }
    case WM_CONTROL: {
        if (!SAWorkDialogOpen(d))
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kLimitOn && code == BN_CLICKED) {
            const bool on = Checked(dlg, kLimitOn);
            EnableExit(dlg, on);
            LONG v = 0;
            const bool valid = LimitValue(dlg, &v);
            // LimitValue sets v to 0 before it asks, so a 0 in the field gets the starting value.
            // A field holding 25 keeps it both ways: it stays while the limit is off and is there
            // again when the limit is switched on. An unreadable entry becomes 0 on switching off.
            if (on && v == 0)
                WinSendDlgItemMsg(dlg, kLimit, SPBM_SETCURRENTVALUE, MPFROMLONG(kLoadLimitSwitchedOn), MPVOID);
            else if (!on && !valid)
                WinSendDlgItemMsg(dlg, kLimit, SPBM_SETCURRENTVALUE, MPFROMLONG(0), MPVOID);
            Validate(dlg);
        } else if (id == kName || id == kAcl || id == kLimit || id == kFunction || id == kModule) {
            Validate(dlg);
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (!SAWorkTakesCommands(d))
            return MRFROMLONG(0);
        // Every command other than OK closes the dialog. WM_CLOSE is sent, not posted, so d may be
        // gone when the call returns.
        if (SHORT1FROMMP(mp1) == kOk)
            Apply(dlg, d);
        else
            WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default: break;
    }
    return SAWorkDialogDefault(dlg, d, msg, mp1, mp2);
}

LONG FillWorkBasketCnr(CnrWindowData *wd)
{
    return SAFillTemplateCnr(wd, kTypeNewWorkBasket, kStrTemplate);
}

// Serves the template and listed baskets alike; SAAttachWorkDialog tells them apart by the
// template bit in the record's type.
LONG OpenWorkBasket(SaCnrRecord *rec, HWND client)
{
    return SAOpenMemberDialog(rec, client, kDlgWorkBasket, BasketDlgProc);
}

// The registration runs as a side effect of initializing this constant, before any dialog can be
// opened through it. The chain stops at the first call that fails.
const bool kRegistered = SASetKindFill(kKindWorkBaskets, FillWorkBasketCnr) &&
                         SASetTypeSettings(kTypeWorkBasket, OpenWorkBasket) &&
                         SASetTypeSettings(kTypeNewWorkBasket, OpenWorkBasket);

} // namespace

// Puts the insert in place of the first %1, so "X %1" with "Mail" gives "X Mail". A string without
// %1 is used unchanged, and the result is cut to kRecordNameChars.
std::string SASettingsTitle(const std::string &insert)
{
    constexpr ULONG kStrTitle = 56;
    std::string title = SALoadString(kStrTitle, kRecordNameChars);
    if (const size_t at = title.find("%1"); at != std::string::npos)
        title.replace(at, 2, insert);
    return title.substr(0, kRecordNameChars);
}

// Returns -1 without starting the thread if the name string is empty or the template record cannot
// be inserted; otherwise the template is in the container before the thread starts.
LONG SAFillTemplateCnr(CnrWindowData *wd, ULONG type, ULONG nameString)
{
    SaCnrRecord t{};
    t.type = type;
    const std::string name = SALoadString(nameString, 299);
    SAPutField(t.name, name.substr(0, kRecordNameChars));
    if (name.empty() || !SAInsertRecord(wd->cnr, t, nullptr, true))
        return -1;
    return SAStartTaskThread(wd);
}

MRESULT SAWorkDialogDefault(HWND dlg, WorkDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Returning TRUE marks the key as handled, so typing has no effect while the dialog takes no
    // commands.
    if (msg == WM_CHAR && d && !SAWorkTakesCommands(d))
        return MRFROMLONG(TRUE);
    // The message is not handed to WinDefDlgProc, so closing goes through SACloseWorkDialog, which
    // knows about outstanding replies and frees the data.
    if (msg == WM_CLOSE) {
        if (d)
            SACloseWorkDialog(dlg);
        return MRFROMLONG(0);
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

// Takes ownership of d, whatever the result. On false d has been deleted and the window destroyed,
// so the caller may use neither.
bool SAAttachWorkDialog(HWND dlg, MPARAM mp2, WorkDialog *d)
{
    auto *open = static_cast<MemberDialogOpen *>(PVOIDFROMMP(mp2));
    if (!d || !open || !open->rec) {
        delete d;
        SAMessageBox(dlg, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        WinDestroyWindow(dlg);
        return false;
    }
    d->rec = open->rec;
    d->cnr = open->cnr;
    d->isNew = (open->rec->type & kTypeTemplateBit) != 0;
    WinSetWindowPtr(dlg, QWL_USER, d);
    return true;
}

WorkDialog *SAWorkDialogOf(HWND dlg)
{
    return static_cast<WorkDialog *>(WinQueryWindowPtr(dlg, QWL_USER));
}

bool SATakeWorkReply(HWND dlg, WorkDialog *d, ULONG msg, MPARAM mp1, MPARAM mp2, RCSTRUCT **rc, ReplyFree release)
{
    // A held reply ends here before *rc is set, so the caller's pointer must not be used when the
    // result is false.
    if (SAHoldReply(dlg, msg, mp1, mp2))
        return false;
    *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
    return d && SATakeReply(dlg, d->wait, *rc, SACloseWorkDialog, release);
}

bool SAStartWorkCall(HWND dlg, WorkDialog *d, ULONG msg, const AsyncCall &call)
{
    if (!SAStartDialogCall(dlg, msg, call))
        return false;
    // Counted only once the call is accepted, because a refused call brings no reply to take the
    // count down again. The reply is posted, so it cannot be handled before this line has run.
    ++d->wait.outstanding;
    d->busy = SACountRequests(dlg, d->busy, +1);
    return true;
}

// Can run more than once for one dialog. If SAMayGo holds it back, the window and d live on, and
// SATakeWorkReply hands this function to SATakeReply so that a later reply can finish the closing.
void SACloseWorkDialog(HWND dlg)
{
    if (SACloseAfterBoxes(dlg))
        return;
    WorkDialog *d = SAWorkDialogOf(dlg);
    // The flag makes the record be reported as closed just once. After that d->rec is null, which
    // is why code handling replies tests it before use.
    if (d && !d->wait.closing) {
        d->wait.closing = true;
        SASettingsClosed(d->rec, d->cnr);
        d->rec = nullptr;
    }
    if (d && !SAMayGo(dlg, d->wait))
        return;
    // Cleared before the delete, so messages sent while the window is being destroyed find no data
    // instead of a freed pointer.
    WinSetWindowPtr(dlg, QWL_USER, nullptr);
    delete d;
    WinDestroyWindow(dlg);
}

// Posting lets the caller finish with the dialog, its data and the reply first; a direct close
// could delete d under it.
void SACloseWorkDialogLater(HWND dlg)
{
    WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
}

bool SAWorkReplyOk(HWND dlg, const RCSTRUCT *rc, ULONG gone, ULONG goneMessage, const char *source)
{
    if (rc && rc->ulRC == 0)
        return true;
    RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
    ULONG code = rc ? rc->ulRC : kMsgNoReply;
    // For example, return code 6266 on the info reply equals gone and becomes message 8531, shown
    // as a plain message box. Another code keeps its number and goes to SAShowApiError.
    if (gone && code == gone)
        code = goneMessage;
    if (code == kMsgNoReply || code == goneMessage)
        SAMessageBox(dlg, kStyleNormal, code, code, {});
    else
        SAShowApiError(dlg, &shown, source, __LINE__, code);
    return false;
}

void SAWorkSaved(HWND dlg, WorkDialog *d, bool created, const RCSTRUCT *rc, ULONG type, LONG kind, ULONG nameField,
                 const std::string &name)
{
    // The failure has already been shown, so the user only gets the focus back on the name, with
    // all entries kept.
    if (!rc) {
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, nameField));
        return;
    }
    if (created) {
        SaCnrRecord t{};
        t.type = type;
        SAPutField(t.name, name);
        // Without an id in the reply, the new record is still inserted, with an empty shortName.
        if (const auto *id = reinterpret_cast<const char *>(rc->ulParam1))
            PutField(t.shortName, sizeof t.shortName, FieldText(id, FM_ITEMID_SIZE - 1));
        const HWND cnr = SAKindCnr(kind);
        // The library has already created the basket, so a failure to show it is reported but does
        // not keep the dialog open.
        if (!cnr || !SAInsertRecord(cnr, t, nullptr, true))
            SAMessageBox(dlg, kStyleNormal, kMsgWindowError, kMsgWindowError, {});
    } else if (d->rec && name != d->rec->name) {
        // The listed record is changed in place and redrawn, and only if the name really differs.
        SAPutField(d->rec->name, name);
        SARedrawCnr(d->cnr);
    }
    SACloseWorkDialogLater(dlg);
}

bool SAStartDialogCall(HWND dlg, ULONG msg, const AsyncCall &call)
{
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        SAMessageBox(dlg, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        return false;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, msg);
    const LONG r = call(&async, rc);
    // A refused call brings no reply, so the structure is deleted here. An accepted one keeps rc
    // until the reply message brings the pointer back in mp2, and whoever handles that message
    // frees it.
    if (SAAsyncRefused(r)) {
        delete rc;
        SAMessageBox(dlg, kStyleNormal, static_cast<ULONG>(r), static_cast<ULONG>(r), {});
        return false;
    }
    return true;
}

void SAFillAccessLists(HWND dlg, ULONG list, const RCSTRUCT &rc)
{
    const HWND h = WinWindowFromID(dlg, list);
    const auto *s = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc.ulParam1);
    // ulParam1 points to an array of ulParam2 entries; a null pointer leaves the list as it is.
    for (ULONG i = 0; s && i < rc.ulParam2; ++i) {
        const std::string name = StripBlanks(FieldText(s[i].chAccessListName, sizeof s[i].chAccessListName));
        if (!name.empty())
            SAListInsertItem(h, LIT_SORTASCENDING, name, 0);
    }
    // Blank names are skipped, so three entries can yield fewer items, or none; hence the count of
    // the list itself is tested. Item 0 is the first name in sort order.
    if (s && rc.ulParam2 > 0 && SAListCount(h) > 0)
        WinSendMsg(h, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
}

} // namespace kqz::sa
