// The local storage-class settings dialog: the class's name and its device
// managers in their order, picked from those the object server has. The
// worker writes the associations of the device managers that were moved
// since the dialog opened, once the class itself is written.
#include "sasmsent.h"
#include "sadlg.h"
#include "salist.h"

#include "kqzsasmsdlg2.h"

#include "kqz/win.h"

#include <new>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kTitle = 316;
constexpr ULONG kName = 2021, kOthers = 2022, kAdd = 2023, kRemove = 2024, kOfClass = 2025, kUp = 2026, kDown = 2027;
// Answers the query for all device managers; it is a number of this dialog's own, so that
// DevMgrsIn is not confused with the other replies.
constexpr ULONG kReplyDevMgrs = WM_USER + 59;
constexpr size_t kNameChars = 8;
constexpr ULONG kLocal = 1;

// Keeps the whole class record from loading to writing, so that fields the dialog does not show go
// back as they came.
struct StgDlg : SmsEntityDlg {
    SMSSTGCLASS record{};
};

HWND Item(HWND dlg, ULONG id)
{
    return WinWindowFromID(dlg, id);
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(Item(dlg, id), on);
}

// The buttons of the class's list as its selection allows, the focus kept on a usable one.
void ClassListButtons(HWND dlg)
{
    // The selection is negative when nothing is selected. With three items last is 2: item 0 can
    // only go down, item 1 both ways, item 2 only up. A single item leaves both buttons off.
    const LONG sel = SAListQuerySelection(Item(dlg, kOfClass), nullptr, nullptr);
    const LONG last = SAListCount(Item(dlg, kOfClass)) - 1;
    // Read before any button changes, because the tests below need to know where the focus was
    // before its button was disabled.
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    Enable(dlg, kRemove, sel >= 0);
    const bool up = sel > 0, down = sel >= 0 && sel < last;
    Enable(dlg, kUp, up);
    Enable(dlg, kDown, down);
    // When the item reaches the top while Up has the focus, the focus passes to Down, so the
    // keyboard is not left on a disabled button. With neither direction open it stays where it is.
    if (!up && down && focus == Item(dlg, kUp))
        SASmsFocus(dlg, kDown);
    if (!down && up && focus == Item(dlg, kDown))
        SASmsFocus(dlg, kUp);
}

// Brings lists and buttons into step after loading. It is called from whichever reply completes
// the load, so it relies only on what the lists now hold.
void SelectFirsts(HWND dlg)
{
    const bool others = SAListCount(Item(dlg, kOthers)) > 0, own = SAListCount(Item(dlg, kOfClass)) > 0;
    if (others)
        WinSendDlgItemMsg(dlg, kOthers, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    if (own)
        WinSendDlgItemMsg(dlg, kOfClass, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    Enable(dlg, kAdd, others);
    if (!own) {
        Enable(dlg, kRemove, false);
        Enable(dlg, kUp, false);
        Enable(dlg, kDown, false);
    } else {
        ClassListButtons(dlg);
    }
}

void Load(HWND dlg, StgDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    // Gives a new class a valid header; for an existing one ClassIn overwrites the whole record.
    d->record.ulEntityType = SMS_ENTITY_STGCLASS;
    d->record.ulAttributes = kLocal;
    d->record.usRecLength = SMS_RECLEN_STGCLASS;
    SASmsEntityLoad(dlg, d, SASmsRecordName(mp2, kNameChars), {{SMS_ENTITY_DEVMGR, kReplyDevMgrs}},
                    SMS_ENTITY_STGCLASS);
}

// Every device manager that is not one of the class's goes into the other list.
void DevMgrsIn(HWND dlg, StgDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    ULONG code = 0;
    const ULONG kind = SASmsEachEntity(rc, &code, [&](const void *e) {
        // The name is trimmed of its padding, since it is compared with the list's text and shown
        // as it is.
        const std::string name = SATrimmedField(static_cast<const SMSDEVMGR *>(e)->szDevMgrName, kNameChars);
        // A name already in the class's list counts as handled. Together with the deletion in
        // ClassDevMgrsIn this keeps a device manager out of both lists at once, whichever reply
        // arrives first. Loaded items start with handle 0.
        return SASmsFindItem(Item(dlg, kOfClass), name) != LIT_NONE ||
               SAListInsertItem(Item(dlg, kOthers), LIT_SORTASCENDING, name, 0) >= 0;
    });
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        SelectFirsts(dlg);
}

void ClassIn(HWND dlg, StgDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    SASmsEntityIn(dlg, d, SASmsReplyOf(mp2), SMS_ENTITY_STGCLASS, SMS_ENTITY_DEVMGR, [&](const void *e) {
        // Copied in full, because the entity belongs to the reply and the record is needed until
        // Apply.
        d->record = *static_cast<const SMSSTGCLASS *>(e);
        const std::string name = SATrimmedField(d->record.szStgClassName, kNameChars);
        SASetDlgItemText(dlg, kName, name);
        // Apply follows the name as if it had been typed.
        SASetOkButton(dlg, kSmsCtlApply, kSmsCtlCancel, !name.empty());
        return name;
    });
}

// The class's own device managers, in their order, taken out of the other list.
void ClassDevMgrsIn(HWND dlg, StgDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    RCSTRUCT *rc = SASmsReplyOf(mp2);
    std::vector<std::string> names;
    ULONG code = 0;
    ULONG kind = SASmsAssociatedNames(rc, kNameChars, &names, &code);
    for (const std::string &name : names) {
        // The name may be missing from the other list, either because that list has not been
        // filled yet or because the server no longer names it; then there is nothing to take out.
        if (const LONG at = SASmsFindItem(Item(dlg, kOthers), name); at >= 0)
            WinSendDlgItemMsg(dlg, kOthers, LM_DELETEITEM, MPFROMSHORT(at), MPVOID);
        // Appending keeps the order in which the names arrive, which is the order of the class.
        if (SAListInsertItem(Item(dlg, kOfClass), LIT_END, name, 0) < 0) {
            kind = kSmsKindWindow;
            break;
        }
    }
    if (SASmsEntityLoadStep(dlg, d, rc, kind, code))
        SelectFirsts(dlg);
}

// One item taken from one list to the other: its handle says it moved (or moved back).
void Move(HWND dlg, ULONG from, ULONG to)
{
    std::string text;
    ULONG handle = 0;
    // Text and handle are fetched before the deletion, as they are lost with the item.
    const LONG at = SAListQuerySelection(Item(dlg, from), &text, &handle);
    if (at < 0)
        return;
    WinSendDlgItemMsg(dlg, from, LM_DELETEITEM, MPFROMSHORT(at), MPVOID);
    const LONG placed =
        SAListInsertItem(Item(dlg, to), to == kOfClass ? LIT_END : LIT_SORTASCENDING, text, SmsMovedHandle(handle));
    if (placed >= 0)
        WinSendDlgItemMsg(dlg, to, LM_SELECTITEM, MPFROMSHORT(placed), MPFROMSHORT(TRUE));
    // If that was the last item, the button just used has nothing left to act on, so the focus
    // goes to the one for the opposite direction. Otherwise the first remaining item is selected,
    // and repeated presses move one item after another.
    if (SAListCount(Item(dlg, from)) == 0) {
        if (from == kOthers) {
            Enable(dlg, kAdd, false);
            SASmsFocus(dlg, kRemove);
        } else {
            Enable(dlg, kRemove, false);
            Enable(dlg, kUp, false);
            Enable(dlg, kDown, false);
            SASmsFocus(dlg, kAdd);
        }
    } else {
        WinSendDlgItemMsg(dlg, from, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    }
    // Both sides are worked out again from the real selections, whatever the branches above have
    // set.
    Enable(dlg, kAdd, SAListQuerySelection(Item(dlg, kOthers), nullptr, nullptr) >= 0);
    ClassListButtons(dlg);
}

// The selected device manager of the class one place higher or lower; its handle goes with it.
void Shift(HWND dlg, int by)
{
    std::string text;
    ULONG handle = 0;
    const LONG at = SAListQuerySelection(Item(dlg, kOfClass), &text, &handle);
    const LONG to = at + by;
    // Tested before anything is removed, so a shift beyond either end changes nothing. With three
    // items, moving item 1 down gives 2: after the deletion two items remain, and inserting at 2
    // puts it last.
    if (at < 0 || to < 0 || to >= SAListCount(Item(dlg, kOfClass)))
        return;
    WinSendDlgItemMsg(dlg, kOfClass, LM_DELETEITEM, MPFROMSHORT(at), MPVOID);
    const LONG placed = SAListInsertItem(Item(dlg, kOfClass), to, text, handle);
    if (placed >= 0)
        WinSendDlgItemMsg(dlg, kOfClass, LM_SELECTITEM, MPFROMSHORT(placed), MPFROMSHORT(TRUE));
    ClassListButtons(dlg);
}

// A name in use sends the user back to the name field; codes without a message of their own are
// shown as a general server error with the code.
void ShowCode(HWND dlg, ULONG code)
{
    switch (code) {
    case kSmsRcNameInUse:
        SASmsShowError(dlg, 0, code, 0);
        SASmsFocus(dlg, kName);
        return;
    case SMSA_RC_NO_STGCLASS_NAME: SASmsShowError(dlg, 0, code, 0); return;
    default: SASmsShowError(dlg, 0, kSmsKindSms, code); return;
    }
}

void Apply(HWND dlg, StgDlg *d)
{
    SAPutField(d->record.szStgClassName, SmsUpperName(SASmsText(dlg, kName, kNameChars), kNameChars));
    d->record.ulEntityType = SMS_ENTITY_STGCLASS;
    d->record.ulAttributes = kLocal;
    d->record.usRecLength = SMS_RECLEN_STGCLASS;
    // The record's present name goes along with the new one, as the two differ when the user has
    // renamed the class. Without a record it is empty.
    const SaCnrRecord *rec = SASmsEntityRecord(dlg);
    ULONG code = 0;
    // A false result is reported at once and the dialog stays open. If the write was started, its
    // outcome arrives in Written.
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_STGCLASS, rec ? SATrimmedField(rec->name, kNameChars) : "", &d->record,
                          &code))
        ShowCode(dlg, code);
}

// The class written: the worker writes the moved device managers' associations next.
void Written(HWND dlg, StgDlg *d, ULONG msg, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    if (!SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code)) {
        if (kind == kSmsKindSms)
            ShowCode(dlg, code);
        else
            SASmsShowError(dlg, 0, kind, 0);
        return;
    }
    // Formed exactly as in Apply, so the list, the field and the stored class carry the same name.
    const std::string name = SmsUpperName(SASmsText(dlg, kName, kNameChars), kNameChars);
    // The worker reads the class's name from the field: it finds it as it was stored.
    SASetDlgItemText(dlg, kName, name);
    const bool existing = msg == kSmsReplyUpdate;
    if (!existing) {
        // The class exists from this moment, so create mode ends before the next step, which can
        // fail.
        d->createMode = false;
        if (!SASmsEntityInsert(dlg, kSmsRecLocalClass, name, kLocal, false)) {
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
            return;
        }
    } else {
        SASmsEntityRenamed(dlg, name);
    }
    // The worker learns from the 1 or 0 whether the class existed before this write.
    SASmsPostWorker(dlg, d, kSmsReqClassDevMgrs, MPFROMLONG(existing ? 1 : 0));
}

// The last step: the dialog closes only if SASmsWorkerDone returns true. The codes listed are
// those handed to it for separate treatment.
void Associated(HWND dlg, StgDlg *d, ULONG, MPARAM mp1, MPARAM mp2)
{
    if (SASmsWorkerDone(dlg, d, mp1, mp2, {kSmsRcNotAssociated, SMSA_RC_NO_STGCLASS_NAME, SMSA_RC_NO_DEVMGR_NAME}))
        SASmsEntityClose(dlg, d);
}

// Connects each message with its step: the first four rows load the dialog, the last three follow
// Apply. kSmsReqClassDevMgrs is both the request to the worker and the number of its answer.
const SmsReplyRoute<StgDlg> kRoutes[] = {
    {kSmsMsgSetUp, SmsRoute::Own, Load},
    {kReplyDevMgrs, SmsRoute::ReplyRc, DevMgrsIn},
    {kSmsReplyEntity, SmsRoute::ReplyRc, ClassIn},
    {kSmsReplyAssocQuery, SmsRoute::ReplyRc, ClassDevMgrsIn},
    {kSmsReplyCreate, SmsRoute::ReplyRc, Written},
    {kSmsReplyUpdate, SmsRoute::ReplyRc, Written},
    {kSmsReqClassDevMgrs, SmsRoute::Reply, Associated},
};

void Control(HWND dlg, ULONG id, ULONG code)
{
    if (id == kOthers && code == LN_SELECT) {
        Enable(dlg, kAdd, SAListQuerySelection(Item(dlg, kOthers), nullptr, nullptr) >= 0);
    } else if (id == kOfClass && code == LN_SELECT) {
        ClassListButtons(dlg);
    } else if (id == kName && code == EN_CHANGE) {
        // Also runs when the program itself sets the field, as ClassIn and Written do, so the
        // Apply button follows the text in either case.
        SASetOkButton(dlg, kSmsCtlApply, kSmsCtlCancel, !SASmsText(dlg, kName, kNameChars).empty());
    }
}

bool Init(HWND dlg, MPARAM mp2)
{
    auto *d = new (std::nothrow) StgDlg;
    if (!SASmsEntityOpen(dlg, mp2, d, kTitle, kSmsCtlApply))
        return false;
    // Holds the typed name to the length of the name handled everywhere else here, so nothing has
    // to be cut off when it is stored.
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
    // Nothing can be moved until the lists are loaded; SelectFirsts then enables what fits.
    for (ULONG id : {kAdd, kRemove, kUp, kDown})
        Enable(dlg, id, false);
    return true;
}

} // namespace

MRESULT SALocalStgClassDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // During WM_INITDLG the data does not exist yet, because Init creates it.
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<StgDlg>(dlg);
    switch (msg) {
    // FALSE tells the system that the focus was not set here, so it gives it to the default
    // control.
    case WM_INITDLG: Init(dlg, mp2); return MRFROMLONG(FALSE);
    case WM_CONTROL:
        // Once the dialog is closing, notifications from its controls are ignored.
        if (d && !d->closing)
            Control(dlg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        // While commands are not accepted, even this dialog's own buttons fall through to
        // SASmsEntityRest, as do Cancel and any other command.
        if (SASmsTakesCommands(d)) {
            switch (SHORT1FROMMP(mp1)) {
            case kAdd: Move(dlg, kOthers, kOfClass); return MRFROMLONG(0);
            case kRemove: Move(dlg, kOfClass, kOthers); return MRFROMLONG(0);
            case kUp: Shift(dlg, -1); return MRFROMLONG(0);
            case kDown: Shift(dlg, 1); return MRFROMLONG(0);
            case kSmsCtlApply: Apply(dlg, d); return MRFROMLONG(0);
            default: break;
            }
        }
        break;
    default: break;
    }
    // Replies are handled here through kRoutes, along with every message that did not return
    // above.
    return SASmsEntityRest(dlg, d, msg, mp1, mp2, kRoutes);
}

} // namespace kqz::sa
