/*
 * What the settings dialogs of management classes, local storage classes,
 * storage groups and volumes share: they count the replies they wait for
 * (and take no input meanwhile), read what they show when they open, let a
 * failed load close them once nothing is owed any more, and insert the
 * record of an entity they created themselves.
 */
#ifndef KQZ_SA_SMS_ENT_H
#define KQZ_SA_SMS_ENT_H

#include "sasms.h"
#include "sasmspath.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kqz::sa {

// The word a days field shows for 0 days, loaded by the first dialog that needs it.
extern char szSmsZeroDays[41];
const char *SASmsZeroDays();

inline constexpr ULONG kSmsCtlApply = 152;
// The kind of a storage class (its attributes word) that makes it a local one.
inline constexpr ULONG kLocalKind = 1;
// Answers of the storage-management server the dialogs show as messages of their own.
inline constexpr ULONG kSmsRcNameInUse = 9983, kSmsRcNotAssociated = 9954, kSmsRcAlreadyAssociated = 9958,
                       kSmsRcCapacity = 9971, kSmsRcVolumeInUse = 9733;
// Replies of the dialogs' calls.
inline constexpr ULONG kSmsReplyAssocQuery = WM_USER + 48, kSmsReplyCreate = WM_USER + 51,
                       kSmsReplyUpdate = WM_USER + 55, kSmsReplyEntity = WM_USER + 56;

// One dialog's state; each kind adds its own.
struct SmsEntityDlg {
    int busy = 0; // replies and requests outstanding
    bool createMode = false;
    bool closing = false; // let go of its record; goes when the last reply is in
    bool loadedAll = false;
    virtual ~SmsEntityDlg() = default;
};

// WM_INITDLG: the state taken over, the dialog placed, titled from string
// title with the record's name, Apply (apply) unusable, and its load
// posted. false when it cannot open (shown, the dialog destroyed, d freed).
bool SASmsEntityOpen(HWND dlg, MPARAM mp2, SmsEntityDlg *d, ULONG title, ULONG apply);
SmsEntityDlg *SASmsEntityOf(HWND dlg);
template <class D>
D *SASmsEntityAs(HWND dlg)
{
    return dynamic_cast<D *>(SASmsEntityOf(dlg));
}
// The record shown (control 191) and the window the dialog reports to.
SaCnrRecord *SASmsEntityRecord(HWND dlg);
HWND SASmsEntityOwner(HWND dlg);
// The worker's object window, 0 while it has none.
HWND SASmsWorker();

void SASmsEntityBusy(HWND dlg, SmsEntityDlg *d, int delta);
// An asynchronous query whose reply is posted as reply; counted when it
// started, else false with its code.
bool SASmsEntityQuery(HWND dlg, SmsEntityDlg *d, ULONG type, const char *name, USHORT count, ULONG reply, ULONG *code);
// The entities of type associated with the named one, reusing rc.
bool SASmsEntityAssocQuery(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG type, const std::string &name, ULONG wanted,
                           ULONG reply, ULONG *code);
// A create (name empty) or update of the entity, replied to as create or update.
bool SASmsEntityWrite(HWND dlg, SmsEntityDlg *d, ULONG type, const std::string &oldName, const void *record,
                      ULONG *code);
// A reply freed with the entities it carries.
void SASmsEntityFreeReply(RCSTRUCT *rc);

// Whether a reply is for the handler: not while a box of the dialog is up
// (it comes again), nor once a failed load or a close let the dialog go
// (freed then, and the dialog closed when it was the last). rc: the reply
// carries a record to free.
bool SASmsEntityTake(HWND dlg, SmsEntityDlg *d, ULONG msg, MPARAM mp1, MPARAM mp2, bool rc);
// A load step failed: shown with the close flag, and the dialog closes once nothing is owed.
void SASmsEntityLoadFailed(HWND dlg, SmsEntityDlg *d, ULONG kind, ULONG code);
// What a load reply holds: 0 and the reply taken, else the kind (code in
// *code). An entity read by name that is not there is 9978.
ULONG SASmsEntityCheck(const RCSTRUCT *rc, bool listing, ULONG *code);
// A load reply dealt with: freed, one less owed, and a failure (kind) shown
// for the load. true when it had none.
bool SASmsEntityLoadStep(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG kind, ULONG code);
// The entity read by its name came: show puts it into the dialog and
// answers the name its associated entities of type wanted are asked for
// by, reusing the reply ("" asks for none).
using SmsShowEntity = std::function<std::string(const void *entity)>;
void SASmsEntityIn(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG type, ULONG wanted, const SmsShowEntity &show);
// The names an associated query answered, read only as far as its count
// says, each at most max characters: 0, or the kind with *code.
ULONG SASmsAssociatedNames(const RCSTRUCT *rc, size_t max, std::vector<std::string> *names, ULONG *code);
// A create or update answered: true when it wrote; else false with the
// kind and code. The reply is freed and one less owed either way.
bool SASmsEntityWriteDone(HWND dlg, SmsEntityDlg *d, RCSTRUCT *rc, ULONG *kind, ULONG *code);
// The worker asked to write the dialog's associations (request, mp2): false when it could not be (shown).
bool SASmsPostWorker(HWND dlg, SmsEntityDlg *d, ULONG request, MPARAM mp2);
// The worker's answer: true when it wrote them all; else its failure is
// shown (the codes in own as their own messages) and false.
bool SASmsWorkerDone(HWND dlg, SmsEntityDlg *d, MPARAM mp1, MPARAM mp2, std::initializer_list<ULONG> own);

// The load's queries: the lists the dialog offers (entity type and reply
// each), and, unless it makes a new one, the entity of that name. false
// when one could not start (shown).
struct SmsListQuery {
    ULONG type, reply;
};
bool SASmsEntityLoad(HWND dlg, SmsEntityDlg *d, const std::string &name, std::initializer_list<SmsListQuery> lists,
                     ULONG type);
// The name of the record a dialog was opened with, at most max characters.
std::string SASmsRecordName(MPARAM mp2, size_t max);
// Each entity of a list query's reply, read only as far as its count says:
// 0, the kind of a failed reply (code in *code), or 1000 when each refused one.
ULONG SASmsEachEntity(const RCSTRUCT *rc, ULONG *code, const std::function<bool(const void *entity)> &each);

// Where each message of a dialog of kind D goes: the dialog's own (taken
// while it is open), or a reply (with or without a reply record to free),
// and the handler that takes it up.
enum class SmsRoute { Own, Reply, ReplyRc };
template <class D>
struct SmsReplyRoute {
    ULONG msg;
    SmsRoute kind;
    void (*handle)(HWND dlg, D *d, ULONG msg, MPARAM mp1, MPARAM mp2);
};
// A message routed to its handler when the dialog takes it: false when msg is none of them.
template <class D, size_t N>
bool SASmsRouteReply(HWND dlg, D *d, ULONG msg, MPARAM mp1, MPARAM mp2, const SmsReplyRoute<D> (&routes)[N])
{
    for (const SmsReplyRoute<D> &r : routes) {
        if (r.msg != msg)
            continue;
        if (r.kind == SmsRoute::Own ? d && !d->closing
                                    : SASmsEntityTake(dlg, d, msg, mp1, mp2, r.kind == SmsRoute::ReplyRc))
            r.handle(dlg, d, msg, mp1, mp2);
        return true;
    }
    return false;
}
// The rest of a dialog's messages: its routes, then what every one of them answers alike.
template <class D, size_t N>
MRESULT SASmsEntityRest(HWND dlg, D *d, ULONG msg, MPARAM mp1, MPARAM mp2, const SmsReplyRoute<D> (&routes)[N])
{
    if (SASmsRouteReply(dlg, d, msg, mp1, mp2, routes))
        return MRFROMLONG(0);
    return SASmsEntityDefault(dlg, d, msg, mp1, mp2);
}
// Whether the person's commands are taken: not while replies are owed, nor once it closes.
inline bool SASmsTakesCommands(const SmsEntityDlg *d)
{
    return d && d->busy == 0 && !d->closing;
}
// A button moved to where another one stands.
void SASmsMoveButton(HWND dlg, ULONG button, ULONG to);
// The record of an entity a dialog created, made from the entity and
// inserted into the window it came from (0 when it could not be, shown).
// tie: it becomes the dialog's record, shown in use.
SaCnrRecord *SASmsEntityInsertFrom(HWND dlg, ULONG type, const void *entity, bool tie);

inline RCSTRUCT *SASmsReplyOf(MPARAM mp2)
{
    return static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
}
// A reply that needs another to have come first (ready) is posted again
// until it has: true when it was.
bool SASmsLaterUnlessReady(HWND dlg, const SmsEntityDlg *d, bool ready, ULONG msg, MPARAM mp1, MPARAM mp2);

// The dialog lets go of its record and goes, at once or once nothing is owed.
void SASmsEntityClose(HWND dlg, SmsEntityDlg *d);
// The record of an entity it created (type, name, owner value, second icon)
// inserted into the window it came from: the dialog's record from then on.
SaCnrRecord *SASmsEntityInsert(HWND dlg, ULONG type, const std::string &name, ULONG owner, bool secondIcon);
// The record's name changed after an update, shown again.
void SASmsEntityRenamed(HWND dlg, const std::string &name);
// The record rewritten from its entity and shown again.
void SASmsEntityRefreshRecord(SaCnrRecord *rec, ULONG type, const void *entity);

// What every one of these dialogs answers alike: input ignored while busy,
// Cancel, Escape, close-now and WM_CLOSE closing, help activation.
MRESULT SASmsEntityDefault(HWND dlg, SmsEntityDlg *d, ULONG msg, MPARAM mp1, MPARAM mp2);

// A field's text through the exits, at most max characters.
std::string SASmsText(HWND dlg, ULONG id, size_t max);
// The focus to a control of the dialog after a message.
void SASmsFocus(HWND dlg, ULONG id);
// Exact (case-sensitive) search of a list: the item's index or LIT_NONE.
LONG SASmsFindItem(HWND list, const std::string &text);

MRESULT SAMgmtClassDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SALocalStgClassDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SAStgGroupDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SAVolumeDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// The volume dialogs of a swapped-order server (2230 file systems, 2243
// storage-manager volumes), whose subclass owns the fields that name the
// volume: it keeps the name and fourth bits of the completeness word (the
// 32-bit window word 0 of the storage-class box, SAPathVolumeSetBits), and
// writes the volume's name fields into the working record (OK's window
// pointer) before OK or Apply of a new volume and before an existing one is
// written; it fills its own fields once the volume came (WM_USER+56 answered 0).
MRESULT SAPathVolumeDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SASmsConfigNotebookProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SAHoldrimVolumeSubclassProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

} // namespace kqz::sa

#endif
