// The management-class settings dialog: the class's name, its transition
// rows five at a time and an optional final storage class; and what every
// storage-entity dialog of a class, group or volume shares, from its
// opening to its close.
#include "sasmsent.h"
#include "sadlg.h"
#include "salist.h"

#include "kqzsasmsdlg2.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace kqz::sa {

// Filled at the first need by SASmsZeroDays. A first byte of 0 means not loaded yet, and the last
// byte is kept for the terminator.
char szSmsZeroDays[41] = {};

namespace {

constexpr ULONG kStrZeroDays = 173;
constexpr size_t kTitleChars = 79, kRecordName = 80;

// The dialogs open now, by window: their state lives beside them.
std::map<HWND, SmsEntityDlg *> &Open()
{
    // SASmsEntityOpen adds the entry, and the WM_DESTROY branch of SASmsEntityDefault erases it
    // and deletes the state. Being local to the function, the map is built at its first use.
    static std::map<HWND, SmsEntityDlg *> open;
    return open;
}

RCSTRUCT *NewRc(ULONG applData)
{
    // Made on the heap because the library fills it after the request has returned. The reply
    // hands it back, and SASmsEntityFreeReply or a follow-up query then disposes of it. ulApplData
    // carries the entity type, which is needed later to free the data.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (rc) {
        rc->ulStruct = RCSTRUCT_STRUCT;
        rc->ulApplData = applData;
    }
    return rc;
}

} // namespace

const char *SASmsZeroDays()
{
    if (!szSmsZeroDays[0])
        SAPutField(szSmsZeroDays, SALoadString(kStrZeroDays, sizeof szSmsZeroDays - 1));
    return szSmsZeroDays;
}

SmsEntityDlg *SASmsEntityOf(HWND dlg)
{
    const auto it = Open().find(dlg);
    return it != Open().end() ? it->second : nullptr;
}

SaCnrRecord *SASmsEntityRecord(HWND dlg)
{
    // The record is kept in the window word of a control, not in SmsEntityDlg. It becomes null
    // once SASmsEntityClose has let the record go.
    return static_cast<SaCnrRecord *>(WinQueryWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER));
}

HWND SASmsEntityOwner(HWND dlg)
{
    return WinQueryWindowULong(WinWindowFromID(dlg, kSmsCtlOwner), QWL_USER);
}

HWND SASmsWorker()
{
    // The answer is 0 while no main window is open, before the worker has reported in and after it
    // has gone. SASmsPostWorker turns that into an error box.
    if (!gSms.frame)
        return 0;
    const auto *md =
        static_cast<const SmsMainData *>(WinQueryWindowPtr(WinWindowFromID(gSms.frame, FID_CLIENT), QWL_USER));
    return md ? md->object : 0;
}

bool SASmsEntityOpen(HWND dlg, MPARAM mp2, SmsEntityDlg *d, ULONG title, ULONG apply)
{
    auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
    if (g.help)
        WinAssociateHelpInstance(g.help, dlg);
    // From here on d belongs to the dialog. When the record or the memory is missing, both d and
    // the window are disposed of here, so a caller that gets false must not touch either.
    if (!rec || !d) {
        SASmsShowError(dlg, 0, d ? kSmsKindNoData : kSmsKindNoMemory, 0);
        delete d;
        WinDestroyWindow(dlg);
        return false;
    }
    // Entered in the map before the calls below, so that messages they cause can already find the
    // state.
    Open()[dlg] = d;
    SACascadeWindow(dlg);
    SASetOkButton(dlg, apply, kSmsCtlCancel, false);
    std::string form = SALoadString(title, kTitleChars);
    // The first %1 of the form gives way to the record's trimmed name; a form without it is shown
    // as it is.
    if (const size_t at = form.find("%1"); at != std::string::npos)
        form.replace(at, 2, SATrimmedField(rec->name, kRecordName));
    SASetWindowText(dlg, form);
    WinSetWindowULong(WinWindowFromID(dlg, kSmsCtlCancel), QWL_USER, 0);
    // A template record stands for an entity that does not exist yet, so applying creates one
    // instead of updating.
    d->createMode = (rec->type & kTypeTemplateBit) != 0;
    // Posted, so that the loading starts when the dialog's creation is over.
    WinPostMsg(dlg, kSmsMsgSetUp, MPVOID, MPFROMP(rec));
    return true;
}

void SASmsEntityBusy(HWND dlg, SmsEntityDlg *d, int delta)
{
    // busy is the number of answers still awaited. SASmsEntityDefault ignores keys and commands
    // while it is above 0, and SASmsEntityClose does not destroy the window before it is back at
    // 0.
    d->busy = SACountRequests(dlg, d->busy, delta);
}

bool SASmsEntityQuery(HWND dlg, SmsEntityDlg *d, ULONG type, const char *name, USHORT count, ULONG reply, ULONG *code)
{
    RCSTRUCT *rc = NewRc(type);
    if (!rc) {
        *code = 0;
        return false;
    }
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, reply);
    const LONG r = Qx3SMSQueryEntityInfo(gSms.session, type, name, count, 0, &async, rc);
    if (SAAsyncRefused(r)) {
        // A refused request brings no reply, so the structure is freed here and nothing is
        // counted. After an accepted one it belongs to the reply.
        delete rc;
        *code = static_cast<ULONG>(r);
        return false;
    }
    SASmsEntityBusy(dlg, d, 1);
    return true;
}

bool SASmsEntityAssocQuery(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG type, const std::string &name, ULONG wanted,
                           ULONG reply, ULONG *code)
{
    // The reply it reuses has given back what it carried.
    const ULONG applData = rc->ulApplData;
    *rc = RCSTRUCT{};
    rc->ulStruct = RCSTRUCT_STRUCT;
    // The entity type is carried across the reset, since the reply's data is freed by it. rc must
    // not be used by the caller after this call: it is either under way again or deleted.
    rc->ulApplData = applData;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, reply);
    const LONG r =
        Qx3SMSQueryAssociatedEntityInfo(gSms.session, type, name.c_str(), wanted, SMSA_COUNT_ALL, &async, rc);
    if (SAAsyncRefused(r)) {
        delete rc;
        *code = static_cast<ULONG>(r);
        return false;
    }
    SASmsEntityBusy(dlg, d, 1);
    return true;
}

bool SASmsEntityWrite(HWND dlg, SmsEntityDlg *d, ULONG type, const std::string &oldName, const void *record,
                      ULONG *code)
{
    RCSTRUCT *rc = NewRc(type);
    if (!rc) {
        *code = 0;
        return false;
    }
    const bool create = d->createMode;
    // The reply message is chosen by mode, which lets the receiver tell a finished creation from a
    // finished update. The old name goes with an update alone, so the record sent may carry a new
    // one.
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, create ? kSmsReplyCreate : kSmsReplyUpdate);
    const LONG r = create ? Qx3SMSCreateEntity(gSms.session, type, record, &async, rc)
                          : Qx3SMSUpdateEntity(gSms.session, type, oldName.c_str(), record, 0, &async, rc);
    if (SAAsyncRefused(r)) {
        delete rc;
        *code = static_cast<ULONG>(r);
        return false;
    }
    SASmsEntityBusy(dlg, d, 1);
    return true;
}

void SASmsEntityFreeReply(RCSTRUCT *rc)
{
    if (!rc)
        return;
    // The library allocated the data and takes it back by entity type; the structure itself came
    // from NewRc and is deleted here.
    if (rc->ulParam1) {
        RCSTRUCT freed{};
        freed.ulStruct = RCSTRUCT_STRUCT;
        Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc->ulParam1), rc->ulApplData, &freed);
    }
    delete rc;
}

// Decides what becomes of a reply before its own handler sees it: true means handle it now. The rc
// flag says that mp2 is an RCSTRUCT, which has to be freed when the reply is dropped.
bool SASmsEntityTake(HWND dlg, SmsEntityDlg *d, ULONG msg, MPARAM mp1, MPARAM mp2, bool rc)
{
    if (!d) {
        if (rc)
            SASmsEntityFreeReply(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return false;
    }
    // A held reply is neither freed nor counted down here, because it is still to be handled.
    if (SAHoldReply(dlg, msg, mp1, mp2))
        return false;
    if (!d->closing && !SASmsCloseFlag(dlg))
        return true;
    if (rc)
        SASmsEntityFreeReply(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
    SASmsEntityBusy(dlg, d, -1);
    // The last awaited reply of a closing dialog takes the window away. SASmsEntityClose destroys
    // it, so d must not be used afterwards.
    if (d->busy == 0)
        SASmsEntityClose(dlg, d);
    return false;
}

void SASmsEntityLoadFailed(HWND dlg, SmsEntityDlg *d, ULONG kind, ULONG code)
{
    SASmsShowError(dlg, kSmsCtlCancel, kind, code);
    // With replies still on their way the dialog stays for now, and SASmsEntityTake closes it when
    // the last one is in.
    if (d->busy == 0)
        SASmsEntityClose(dlg, d);
}

ULONG SASmsEntityCheck(const RCSTRUCT *rc, bool listing, ULONG *code)
{
    *code = 0;
    if (!rc)
        return kSmsKindNoData;
    // For a listing, no name found simply means an empty list. For a single entity the same code
    // is an error.
    if (rc->ulRC == SMSA_RC_NO_NAME && listing)
        return 0;
    if (rc->ulRC != 0) {
        *code = rc->ulRC;
        return kSmsKindSms;
    }
    // A query for one entity that succeeds with a count of 0 is reported as if the library had
    // said that the name does not exist.
    if (!listing && rc->ulParam2 == 0) {
        *code = SMSA_RC_NO_NAME;
        return kSmsKindSms;
    }
    // A count without data would make the callers read through a null pointer.
    if (rc->ulParam2 != 0 && !rc->ulParam1)
        return kSmsKindNoData;
    return 0;
}

std::string SASmsRecordName(MPARAM mp2, size_t max)
{
    const auto *rec = static_cast<const SaCnrRecord *>(PVOIDFROMMP(mp2));
    return rec ? SATrimmedField(rec->name, max) : std::string();
}

bool SASmsEntityLoad(HWND dlg, SmsEntityDlg *d, const std::string &name, std::initializer_list<SmsListQuery> lists,
                     ULONG type)
{
    // One extra count is held while the requests go out, so the dialog stays busy throughout. With
    // one list and an existing entity, busy runs 1, 2, 3 and ends at 2; in create mode there is no
    // entity query, and it runs 1, 2, 1.
    SASmsEntityBusy(dlg, d, 1);
    ULONG code = 0;
    bool ok = true;
    for (const SmsListQuery &q : lists)
        ok = ok && SASmsEntityQuery(dlg, d, q.type, nullptr, SMSA_COUNT_ALL, q.reply, &code);
    if (ok && !d->createMode)
        ok = SASmsEntityQuery(dlg, d, type, name.c_str(), 1, kSmsReplyEntity, &code);
    SASmsEntityBusy(dlg, d, -1);
    if (!ok)
        SASmsEntityLoadFailed(dlg, d, kSmsKindSms, code);
    return ok;
}

ULONG SASmsEachEntity(const RCSTRUCT *rc, ULONG *code, const std::function<bool(const void *entity)> &each)
{
    if (const ULONG kind = SASmsEntityCheck(rc, true, code))
        return kind;
    const size_t size = SASmsEntitySize(rc->ulApplData);
    const auto *bytes = rc->ulRC == 0 ? reinterpret_cast<const unsigned char *>(rc->ulParam1) : nullptr;
    // Entities lie one behind the other, so number i starts at i * size. An empty listing leaves
    // bytes null and ends as a success; a callback that returns false stops the loop with a window
    // error.
    for (ULONG i = 0; bytes && size && i < rc->ulParam2; ++i)
        if (!each(bytes + static_cast<size_t>(i) * size))
            return kSmsKindWindow;
    return 0;
}

bool SASmsEntityLoadStep(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG kind, ULONG code)
{
    SASmsEntityFreeReply(rc);
    // Counted down before the failure is handled, so that busy == 0 there means no other reply is
    // awaited. A failure can destroy the dialog, so the caller must leave d alone when this
    // returns false.
    SASmsEntityBusy(dlg, d, -1);
    if (kind)
        SASmsEntityLoadFailed(dlg, d, kind, code);
    return kind == 0;
}

void SASmsEntityIn(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG type, ULONG wanted, const SmsShowEntity &show)
{
    ULONG code = 0;
    if (const ULONG kind = SASmsEntityCheck(rc, false, &code)) {
        SASmsEntityLoadStep(dlg, d, rc, kind, code);
        return;
    }
    // show gets a pointer into the library's data, which is freed right after it, so it must copy
    // what it wants to keep. The name it returns is looked up next; an empty one ends the loading.
    const std::string name = show(reinterpret_cast<const void *>(rc->ulParam1));
    RCSTRUCT freed{};
    Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc->ulParam1), rc->ulApplData, &freed);
    // Cleared because the data has just been given back and the structure lives on for the next
    // query.
    rc->ulParam1 = 0;
    SASmsEntityBusy(dlg, d, -1);
    if (name.empty()) {
        delete rc;
        return;
    }
    // On failure the query has already deleted rc, so just the dialog is left to deal with.
    if (!SASmsEntityAssocQuery(dlg, d, rc, type, name, wanted, kSmsReplyAssocQuery, &code))
        SASmsEntityLoadFailed(dlg, d, kSmsKindSms, code);
}

ULONG SASmsAssociatedNames(const RCSTRUCT *rc, size_t max, std::vector<std::string> *names, ULONG *code)
{
    *code = 0;
    if (!rc)
        return kSmsKindNoData;
    if (rc->ulRC) {
        *code = rc->ulRC;
        return kSmsKindSms;
    }
    if (rc->ulParam2 && !rc->ulParam1)
        return kSmsKindNoData;
    const auto *slots = reinterpret_cast<const char *>(rc->ulParam1);
    // Names lie in slots of fixed size, and one byte of each is left for the terminator. They are
    // added behind what the vector already holds, and the reply is not freed here.
    for (ULONG i = 0; slots && i < rc->ulParam2; ++i)
        names->push_back(SATrimmedField(slots + static_cast<size_t>(i) * SMS_ASSOC_NAME_SIZE,
                                        std::min<size_t>(max, SMS_ASSOC_NAME_SIZE - 1)));
    return 0;
}

bool SASmsEntityWriteDone(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG *kind, ULONG *code)
{
    SASmsEntityBusy(dlg, d, -1);
    *kind = !rc ? kSmsKindNoData : rc->ulRC ? kSmsKindSms : 0;
    *code = rc ? rc->ulRC : 0;
    // Freed after kind and code have been read from it; a null reply is reported as missing data
    // with code 0.
    SASmsEntityFreeReply(rc);
    return *kind == 0;
}

bool SASmsPostWorker(HWND dlg, SmsEntityDlg *d, ULONG request, MPARAM mp2)
{
    const HWND worker = SASmsWorker();
    if (!worker) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return false;
    }
    // Counted before the post and taken back when the post fails, since no answer comes then.
    // Nothing here frees what mp2 may point to, so on false it is still the caller's.
    SASmsEntityBusy(dlg, d, 1);
    if (!SAPostMsgRetry(worker, request, MPFROMHWND(dlg), mp2, 10)) {
        SASmsEntityBusy(dlg, d, -1);
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return false;
    }
    return true;
}

bool SASmsWorkerDone(HWND dlg, SmsEntityDlg *d, MPARAM mp1, MPARAM mp2, std::initializer_list<ULONG> own)
{
    SASmsEntityBusy(dlg, d, -1);
    const ULONG state = SHORT1FROMMP(mp1);
    if (state == 0)
        return true;
    if (state == kSmsKindWindow) {
        SASmsShowError(dlg, 0, kSmsKindWindow, SHORT1FROMMP(mp2));
    } else if (state == kSmsKindSms) {
        const ULONG code = SHORT2FROMMP(mp2);
        // Codes listed in own have an error text of their own. With own {7}, code 7 is shown as
        // kind 7 with code 0; with an empty list it is shown as kSmsKindSms with code 7.
        const bool shownAsItself = std::find(own.begin(), own.end(), code) != own.end();
        SASmsShowError(dlg, 0, shownAsItself ? code : kSmsKindSms, shownAsItself ? 0 : code);
    } else {
        SASmsShowError(dlg, 0, state, 0);
    }
    return false;
}

bool SASmsLaterUnlessReady(HWND dlg, const SmsEntityDlg *d, bool ready, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // A dialog that is closing does not put the message off again, so that the reply goes on to be
    // freed and counted down.
    if (ready || !d || d->closing || SASmsCloseFlag(dlg))
        return false;
    // Posting sends the message to the back of the queue, behind replies that are already waiting
    // there. True tells the caller to do nothing more with it.
    WinPostMsg(dlg, msg, mp1, mp2);
    return true;
}

void SASmsEntityClose(HWND dlg, SmsEntityDlg *d)
{
    // A close asked for behind a message box comes again once the box is answered.
    if (SACloseAfterBoxes(dlg))
        return;
    if (SaCnrRecord *rec = SASmsEntityRecord(dlg)) {
        if (const HWND owner = SASmsEntityOwner(dlg))
            SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(rec), MPFROMSHORT(FALSE), 10);
        // Cleared so that the second call, made when the last reply is in, does not tell the owner
        // again.
        WinSetWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER, nullptr);
    }
    if (d && d->busy > 0) {
        // Replies still to come are freed as they come; the last one takes the dialog away.
        d->closing = true;
        // The window is only hidden, because the replies still to come are addressed to it.
        WinShowWindow(dlg, FALSE);
        return;
    }
    WinDestroyWindow(dlg);
}

SaCnrRecord *SASmsEntityInsert(HWND dlg, ULONG type, const std::string &name, ULONG owner, bool secondIcon)
{
    SaCnrRecord *from = SASmsEntityRecord(dlg);
    const HWND client = SASmsEntityOwner(dlg);
    if (!from || !from->owningCnr)
        return nullptr;
    const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(client, QWL_USER));
    SaCnrRecord tmpl{};
    tmpl.type = type;
    tmpl.extra = owner;
    SAPutField(tmpl.name, name);
    tmpl.core.pszIcon = tmpl.name;
    // The second icon is used when asked for and present, otherwise the first; without window data
    // there is none.
    tmpl.core.hptrIcon = wd ? (secondIcon && wd->icon2 ? wd->icon2 : wd->icon1) : 0;
    tmpl.openWindow = dlg;
    tmpl.owningCnr = from->owningCnr;
    SaCnrRecord *rec = SAInsertRecord(from->owningCnr, tmpl, nullptr, true);
    if (!rec)
        return nullptr;
    // The template's text pointer leads into the local variable, which is gone after the return,
    // so it is pointed at the inserted record's own name.
    rec->core.pszIcon = rec->name;
    SAPostMsgRetry(client, kSmsMsgInUse, MPFROMP(rec), MPFROMSHORT(TRUE), 10);
    // The dialog changes records here: the new one is marked in use, the one it was opened from is
    // released, and a later close lets go of the new one.
    SAPostMsgRetry(client, kSmsMsgInUse, MPFROMP(from), MPFROMSHORT(FALSE), 10);
    WinSetWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER, rec);
    return rec;
}

void SASmsMoveButton(HWND dlg, ULONG button, ULONG to)
{
    SWP place{};
    WinQueryWindowPos(WinWindowFromID(dlg, to), &place);
    // With SWP_MOVE alone, the zero size and HWND_TOP have no effect, and the button keeps its
    // size.
    WinSetWindowPos(WinWindowFromID(dlg, button), HWND_TOP, place.x, place.y, 0, 0, SWP_MOVE);
}

SaCnrRecord *SASmsEntityInsertFrom(HWND dlg, ULONG type, const void *entity, bool tie)
{
    SaCnrRecord *from = SASmsEntityRecord(dlg);
    const HWND owner = SASmsEntityOwner(dlg);
    const auto *wd = static_cast<const SmsWindowData *>(WinQueryWindowPtr(owner, QWL_USER));
    if (!from || !from->owningCnr) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return nullptr;
    }
    SaCnrRecord tmpl{};
    tmpl.owningCnr = from->owningCnr;
    tmpl.openWindow = tie ? dlg : 0;
    // This first pass fills the template and may attach an SmsDetails to it. The pass after the
    // insertion fills the record that the container really holds.
    if (SASmsEntityToRecord(type, entity, &tmpl, true) != 0) {
        SASmsShowError(dlg, 0, kSmsKindNoMemory, 0);
        return nullptr;
    }
    const bool second = tmpl.type == kSmsRecConfigFlag || tmpl.type == kSmsRecOutsideVolume ||
                        tmpl.type == kSmsRecRemoteClass || tmpl.type == kSmsRecDevMgrDrives;
    tmpl.core.hptrIcon = wd ? (second && wd->icon2 ? wd->icon2 : wd->icon1) : 0;
    SaCnrRecord *rec = SAInsertRecord(from->owningCnr, tmpl, nullptr, true);
    if (!rec) {
        // No record took over the details, so they are freed here.
        delete static_cast<SmsDetails *>(tmpl.data);
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return nullptr;
    }
    rec->core.pszIcon = rec->name;
    SASmsEntityToRecord(type, entity, rec, false);
    // Only a tied dialog moves over to the new record. Without tie the record is added and the
    // dialog stays with the one it has.
    if (tie) {
        SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(rec), MPFROMSHORT(TRUE), 10);
        SAPostMsgRetry(owner, kSmsMsgInUse, MPFROMP(from), MPFROMSHORT(FALSE), 10);
        WinSetWindowPtr(WinWindowFromID(dlg, kSmsCtlRecord), QWL_USER, rec);
    }
    return rec;
}

void SASmsEntityRenamed(HWND dlg, const std::string &name)
{
    SaCnrRecord *rec = SASmsEntityRecord(dlg);
    if (!rec)
        return;
    SAPutField(rec->name, name);
    rec->core.pszIcon = rec->name;
    // CM_INVALIDATERECORD expects an array of record pointers, so the address of the one pointer
    // is passed with a count of 1.
    if (rec->owningCnr)
        WinSendMsg(rec->owningCnr, CM_INVALIDATERECORD, MPFROMP(&rec), MPFROM2SHORT(1, CMA_TEXTCHANGED));
}

void SASmsEntityRefreshRecord(SaCnrRecord *rec, ULONG type, const void *entity)
{
    if (!rec)
        return;
    SASmsEntityToRecord(type, entity, rec, false);
    if (rec->owningCnr)
        WinSendMsg(rec->owningCnr, CM_INVALIDATERECORD, MPFROMP(&rec), MPFROM2SHORT(1, CMA_TEXTCHANGED));
}

MRESULT SASmsEntityDefault(HWND dlg, SmsEntityDlg *d, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CHAR:
        if (d && d->busy > 0)
            return MRFROMLONG(0);
        break;
    case WM_COMMAND:
        // Commands end here with 0 in each case, because WinDefDlgProc would answer a WM_COMMAND
        // by dismissing the dialog.
        if (!d || d->busy > 0 || d->closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kSmsCtlCancel || SHORT1FROMMP(mp1) == DID_CANCEL)
            SASmsEntityClose(dlg, d);
        return MRFROMLONG(0);
    case kSmsMsgCloseNow: SASmsEntityClose(dlg, d); return MRFROMLONG(0);
    // Not blocked by busy, as SASmsEntityClose can hide the window and finish later.
    case WM_CLOSE: SASmsEntityClose(dlg, d); return MRFROMLONG(TRUE);
    case WM_ACTIVATE:
        SASmsHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(SHORT1FROMMP(mp1) ? dlg : 0),
                  MPFROMHWND(SHORT1FROMMP(mp1) ? dlg : 0));
        break;
    case WM_DESTROY:
        // The one place where the state of an opened dialog is deleted, after its map entry has
        // gone.
        Open().erase(dlg);
        delete d;
        break;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

std::string SASmsText(HWND dlg, ULONG id, size_t max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), static_cast<LONG>(max));
}

void SASmsFocus(HWND dlg, ULONG id)
{
    SASmsTurnToPageControl(dlg, id, 0);
}

LONG SASmsFindItem(HWND list, const std::string &text)
{
    const LONG n = SAListCount(list);
    // Compares whole texts with case, and returns the first match or LIT_NONE.
    for (LONG i = 0; i < n; ++i)
        if (SAListItemText(list, i) == text)
            return i;
    return LIT_NONE;
}

// ---- the management class ---------------------------------------------------

namespace {

constexpr ULONG kDlgMgtClass = 2080, kTitle = 319;
// Each column of the page is a run of five ids, so line i has sequence 2082 + i, class 2087 + i
// and days 2092 + i: the third line is 2084, 2089 and 2094. More than five lines would make the
// runs overlap.
constexpr ULONG kName = 2081, kFirstSequence = 2082, kFirstClass = 2087, kFirstDays = 2092, kSort = 2097,
                kPrevious = 2098, kNext = 2099, kFinal = 2101;
constexpr ULONG kReplyClasses = WM_USER + 61;
constexpr size_t kClassChars = 8, kNumberChars = 9;

struct MgtDlg : SmsEntityDlg {
    SmsMcRows rows;
    uint32_t flags = 0;
    bool filling = false;   // fields set by the dialog itself, not typed
    bool classesIn = false; // the storage classes are in the boxes
    // Starts with the empty choice that Init also puts into the final box; ClassesIn adds the same
    // names to both.
    std::vector<std::string> finalChoices{""};
};

void EvaluateApply(HWND dlg, const MgtDlg *d)
{
    SASetOkButton(dlg, kSmsCtlApply, kSmsCtlCancel, SmsMcApplyUsable(d->flags));
}

void ShowPage(HWND dlg, MgtDlg *d, size_t from)
{
    d->rows.Show(from);
    // Setting a field's text notifies the dialog just as typing does. Without this flag Control
    // would write the shown texts back into the rows.
    d->filling = true;
    bool classShown = false;
    for (size_t line = 0; line < kSmsMcLines; ++line) {
        const SmsMcRow *r = d->rows.RowOfLine(line);
        const auto id = static_cast<ULONG>(line);
        SASetDlgItemText(dlg, kFirstSequence + id, SmsMcSequenceText(r->sequence));
        SASetDlgItemText(dlg, kFirstClass + id, r->storageClass);
        SASetDlgItemText(dlg, kFirstDays + id, SmsMcDaysText(r->days, SASmsZeroDays()));
        classShown = classShown || !r->storageClass.empty();
    }
    d->filling = false;
    if (classShown) {
        // This method only sets the flag. A page without classes says nothing about the other
        // pages, so Apply and the sort command clear it themselves.
        d->flags |= kSmsMcHasRowClass;
        WinEnableWindow(WinWindowFromID(dlg, kNext), TRUE);
    }
    EvaluateApply(dlg, d);
}

void Load(HWND dlg, MgtDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    if (SASmsEntityLoad(dlg, d, SASmsRecordName(mp2, kClassChars), {{SMS_ENTITY_STGCLASS, kReplyClasses}},
                        SMS_ENTITY_MGTCLASS) &&
        d->createMode)
        ShowPage(dlg, d, std::string::npos);
}

void ClassesIn(HWND dlg, MgtDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    ULONG code = 0;
    const ULONG kind = SASmsEachEntity(rc, &code, [&](const void *e) {
        const auto *c = static_cast<const SMSSTGCLASS *>(e);
        const std::string name = SATrimmedField(c->szStgClassName, kClassChars);
        // Rows go through local classes; the final class may be a remote one.
        if (c->ulAttributes != kLocalKind) {
            d->finalChoices.push_back(name);
            return SAListInsertItem(WinWindowFromID(dlg, kFinal), LIT_SORTASCENDING, name, 0) >= 0;
        }
        for (ULONG line = 0; line < kSmsMcLines; ++line)
            if (SAListInsertItem(WinWindowFromID(dlg, kFirstClass + line), LIT_SORTASCENDING, name, 0) < 0)
                return false;
        return true;
    });
    // Set even when the listing failed, or a waiting entity reply would be posted again and again.
    // It has to come before the next call, which may close the dialog and delete d.
    d->classesIn = true;
    SASmsEntityLoadStep(dlg, d, rc, kind, code);
}

void ClassIn(HWND dlg, MgtDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    SASmsEntityIn(dlg, d, SASmsReplyOf(mp2), SMS_ENTITY_MGTCLASS, 0, [&](const void *e) {
        const auto *mc = static_cast<const SMSMGTCLASS *>(e);
        std::string final;
        d->rows.Load(SmsMcTransitionsOf(*mc), d->finalChoices, &final);
        if (!final.empty() && SAListSelectString(WinWindowFromID(dlg, kFinal), final) >= 0)
            d->flags |= kSmsMcHasFinal;
        const std::string name = SATrimmedField(mc->szMgtClassName, kClassChars);
        d->filling = true;
        SASetDlgItemText(dlg, kName, name);
        d->filling = false;
        // Set by hand, since Control ignored the change made while filling was on.
        if (!name.empty())
            d->flags |= kSmsMcHasName;
        ShowPage(dlg, d, 0);
        // The empty name tells SASmsEntityIn that no associated entities are to be asked for.
        return std::string();
    });
}

// What Apply and the replies to it show for a code.
void ShowCode(HWND dlg, ULONG kind, ULONG code)
{
    if (kind != kSmsKindSms) {
        SASmsShowError(dlg, 0, kind, kind == kSmsKindWindow ? code : 0);
        return;
    }
    switch (code) {
    case kSmsRcNameInUse:
        SASmsShowError(dlg, 0, code, 0);
        SASmsFocus(dlg, kName);
        return;
    case SMSA_RC_NO_TRANSITIONS:
        SASmsShowError(dlg, 0, code, 0);
        SASmsFocus(dlg, kFirstClass);
        return;
    case SMSA_RC_DAYS:
    case SMSA_RC_NO_STGCLASS_NAME:
    case SMSA_RC_NO_MGTCLASS_NAME: SASmsShowError(dlg, 0, code, 0); return;
    default: SASmsShowError(dlg, 0, kSmsKindSms, code); return;
    }
}

void Apply(HWND dlg, MgtDlg *d)
{
    // Sorted first, so that the transitions are taken from the rows in their final order.
    d->rows.Sort();
    SMSMGTCLASS mc{};
    mc.ulEntityType = SMS_ENTITY_MGTCLASS;
    mc.lValue = -1;
    mc.usRecLength = SMS_RECLEN_MGTCLASS;
    SAPutField(mc.szMgtClassName, SmsUpperName(SASmsText(dlg, kName, kClassChars), kClassChars));
    std::string final;
    SAListQuerySelection(WinWindowFromID(dlg, kFinal), &final, nullptr);
    const std::vector<SmsTransition> sent = d->rows.Transitions(final.substr(0, kClassChars));
    std::vector<SMSTRANSITION> array(sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        array[i].ulDays = static_cast<ULONG>(sent[i].days);
        SAPutField(array[i].szStgClassName, sent[i].storageClass);
    }
    mc.usTransCount = static_cast<USHORT>(array.size());
    mc.pTransitions = array.empty() ? nullptr : array.data();
    const SaCnrRecord *rec = SASmsEntityRecord(dlg);
    ULONG code = 0;
    const bool started =
        SASmsEntityWrite(dlg, d, SMS_ENTITY_MGTCLASS, rec ? SATrimmedField(rec->name, kClassChars) : "", &mc, &code);
    // The page is drawn again from the rows as they now stand; its blank rows are never sent.
    ShowPage(dlg, d, 0);
    // ShowPage may just have set the flag for a row that has a class but is not complete. After
    // the sort the first row decides whether there is something to apply.
    if (!d->rows.RowOfLine(0)->Complete())
        d->flags &= ~kSmsMcHasRowClass;
    EvaluateApply(dlg, d);
    if (!started)
        ShowCode(dlg, kSmsKindSms, code);
}

void Written(HWND dlg, MgtDlg *d, ULONG msg, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (!SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code)) {
        ShowCode(dlg, kind, code);
        return;
    }
    const std::string name = SmsTrimmedName(SASmsText(dlg, kName, kClassChars), kClassChars);
    if (msg == kSmsReplyCreate) {
        // Switched off as soon as the creation has succeeded, so that another Apply does not try
        // to create the class a second time.
        d->createMode = false;
        if (!SASmsEntityInsert(dlg, kSmsRecMgtClass, name, 0, false)) {
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
            return;
        }
    } else {
        SASmsEntityRenamed(dlg, name);
    }
    SASmsEntityClose(dlg, d);
}

void Control(HWND dlg, MgtDlg *d, ULONG id, ULONG code)
{
    if (d->filling)
        return;
    if (id == kName && code == EN_CHANGE) {
        d->flags = SASmsText(dlg, kName, kClassChars).empty() ? d->flags & ~kSmsMcHasName : d->flags | kSmsMcHasName;
        EvaluateApply(dlg, d);
    } else if (id >= kFirstSequence && id < kFirstSequence + kSmsMcLines && code == EN_CHANGE) {
        // The id gives the line and the line gives the row on the current page: 2084 - 2082 = 2 is
        // the third line shown.
        if (SmsMcRow *r = d->rows.RowOfLine(id - kFirstSequence))
            r->sequence = SmsMcSequenceOf(SASmsText(dlg, id, kNumberChars));
    } else if (id >= kFirstClass && id < kFirstClass + kSmsMcLines && code == CBN_EFCHANGE) {
        // An emptied box keeps the row's class.
        const std::string text = SASmsText(dlg, id, kClassChars);
        if (text.empty())
            return;
        if (SmsMcRow *r = d->rows.RowOfLine(id - kFirstClass))
            r->storageClass = text;
        d->flags |= kSmsMcHasRowClass;
        EvaluateApply(dlg, d);
        WinEnableWindow(WinWindowFromID(dlg, kNext), TRUE);
    } else if (id >= kFirstClass && id < kFirstClass + kSmsMcLines && code == CBN_SHOWLIST) {
        // Opening the list of an empty box picks its first class. The text set here arrives again
        // as CBN_EFCHANGE, and the branch above stores it in the row.
        if (SASmsText(dlg, id, kClassChars).empty())
            SASetDlgItemText(dlg, id, SAListItemText(WinWindowFromID(dlg, id), 0).substr(0, kClassChars));
    } else if (id >= kFirstDays && id < kFirstDays + kSmsMcLines && code == EN_CHANGE) {
        if (SmsMcRow *r = d->rows.RowOfLine(id - kFirstDays))
            r->days = SmsMcDaysOf(SASmsText(dlg, id, kNumberChars), SASmsZeroDays());
    } else if (id == kFinal && code == CBN_EFCHANGE) {
        d->flags = SASmsText(dlg, kFinal, kClassChars).empty() ? d->flags & ~kSmsMcHasFinal : d->flags | kSmsMcHasFinal;
        EvaluateApply(dlg, d);
    }
}

void Command(HWND dlg, MgtDlg *d, ULONG cmd)
{
    switch (cmd) {
    case kSort:
        d->rows.Sort();
        WinEnableWindow(WinWindowFromID(dlg, kPrevious), FALSE);
        // Both buttons start disabled because the first page is shown again; ShowPage enables Next
        // when that page has a class.
        WinEnableWindow(WinWindowFromID(dlg, kNext), FALSE);
        ShowPage(dlg, d, 0);
        if (d->rows.RowOfLine(0)->storageClass.empty()) {
            d->flags &= ~kSmsMcHasRowClass;
            EvaluateApply(dlg, d);
        }
        return;
    case kPrevious: {
        const bool atHead = d->rows.PreviousPage();
        ShowPage(dlg, d, d->rows.first);
        if (atHead) {
            // The focus moves on before the button is disabled, so it does not stay on a control
            // that no longer reacts.
            SASmsFocus(dlg, kNext);
            WinEnableWindow(WinWindowFromID(dlg, kPrevious), FALSE);
        }
        return;
    }
    case kNext: {
        // Disabled before the page is drawn, because ShowPage enables it again when the new page
        // shows a class. Done afterwards, it would undo that.
        WinEnableWindow(WinWindowFromID(dlg, kNext), FALSE);
        const bool ended = d->rows.NextPage();
        ShowPage(dlg, d, d->rows.first);
        if (ended)
            SASmsFocus(dlg, kPrevious);
        WinEnableWindow(WinWindowFromID(dlg, kPrevious), TRUE);
        return;
    }
    case kSmsCtlApply: Apply(dlg, d); return;
    default: return;
    }
}

// Links each message to its handler. ReplyRc marks those whose mp2 is a reply structure; creation
// and update share Written, which tells them apart by the message.
const SmsReplyRoute<MgtDlg> kRoutes[] = {
    {kSmsMsgSetUp, SmsRoute::Own, Load},           {kReplyClasses, SmsRoute::ReplyRc, ClassesIn},
    {kSmsReplyEntity, SmsRoute::ReplyRc, ClassIn}, {kSmsReplyCreate, SmsRoute::ReplyRc, Written},
    {kSmsReplyUpdate, SmsRoute::ReplyRc, Written},
};

bool Init(HWND dlg, MPARAM mp2)
{
    auto *d = new (std::nothrow) MgtDlg;
    // On false the dialog and d are already gone, so nothing below may run.
    if (!SASmsEntityOpen(dlg, mp2, d, kTitle, kSmsCtlApply))
        return false;
    SASmsZeroDays();
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kClassChars), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, kPrevious), FALSE);
    WinEnableWindow(WinWindowFromID(dlg, kNext), FALSE);
    SAListInsertItem(WinWindowFromID(dlg, kFinal), LIT_SORTASCENDING, "", 0);
    return true;
}

} // namespace

MRESULT SAMgmtClassDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // At WM_INITDLG no state exists yet; Init creates it and SASmsEntityOpen enters it in the map.
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<MgtDlg>(dlg);
    switch (msg) {
    case WM_INITDLG: Init(dlg, mp2); return MRFROMLONG(FALSE);
    case kSmsReplyEntity:
        // The final box is searched for the last transition: the classes come first.
        if (SASmsLaterUnlessReady(dlg, d, d && d->classesIn, msg, mp1, mp2))
            return MRFROMLONG(0);
        break;
    case WM_CONTROL:
        if (d && !d->closing)
            Control(dlg, d, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Cancel is left to the shared handling at the end, which knows how to close with replies
        // outstanding.
        if (SASmsTakesCommands(d) && SHORT1FROMMP(mp1) != kSmsCtlCancel && SHORT1FROMMP(mp1) != DID_CANCEL) {
            Command(dlg, d, SHORT1FROMMP(mp1));
            return MRFROMLONG(0);
        }
        break;
    default: break;
    }
    return SASmsEntityRest(dlg, d, msg, mp1, mp2, kRoutes);
}

namespace {
// The dialogs of management classes, local storage classes, storage groups,
// volumes and configurations, opened from their windows' records. A file-system volume's
// dialog is SAPathVolumeDlgProc under the file systems' own subclass.
[[maybe_unused]] const bool kRegistered = [] {
    SASmsSetDialogProc(kDlgMgtClass, SAMgmtClassDlgProc);
    SASmsSetDialogProc(2020, SALocalStgClassDlgProc);
    SASmsSetDialogProc(2060, SAStgGroupDlgProc);
    SASmsSetDialogProc(2040, SAVolumeDlgProc);
    SASmsSetDialogProc(2230, SAPathVolumeDlgProc);
    SASmsSetDialogProc(2243, SAHoldrimVolumeSubclassProc);
    SASmsSetDialogProc(150, SASmsConfigNotebookProc);
    return true;
}();
} // namespace

} // namespace kqz::sa
