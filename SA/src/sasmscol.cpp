// The collection settings dialog: a collection's management class, and a
// storage group that the storage-management server accepts for that
// class. A new collection is also defined in the library server for the
// managed object server, so that documents can be stored into it.
#include "sasmsdlg1.h"

#include "kqz/win.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace kqz::sa {
namespace {

// Up to three reads are started together: the management classes, the storage groups and, for an
// existing collection, the collection itself. Their replies may come in any order, but the groups
// wait for the classes, because each listed class is then tested against each group to learn which
// pairs the server accepts. Choosing a class offers just its accepted groups. OK starts a create
// or update once name, class and group are filled. A create passes through two replies, first from
// storage management and then from the library server, before its record is inserted and the
// dialog closes.
constexpr ULONG kName = 2141, kClass = 2142, kGroup = 2143;
constexpr ULONG kReplyStgGroups = WM_USER + 60, kReplyClasses = WM_USER + 63, kReplyDefined = kSmsReplyTargets;
constexpr ULONG kStrTitle = 320;
constexpr ULONG kRcExists = 9983, kRcNoMgtClass = SMSA_RC_NO_MGTCLASS_NAME, kRcNoColl = SMSA_RC_NO_COLL_NAME,
                kRcNoGroup = SMSA_RC_NO_GROUP_NAME;
// Taken from the record's own fields, less one for the terminating zero.
constexpr LONG kNameChars = sizeof(SMSCOLLECTION::szCollName) - 1,
               kClassChars = sizeof(SMSCOLLECTION::szMgtClassName) - 1,
               kGroupChars = sizeof(SMSCOLLECTION::szStgGroupName) - 1;

struct CollectionDlg : SmsDialog {
    // Read from the server, or zero for a new collection, then overwritten by OK. The reply
    // handlers take the values from here and not from the fields on screen.
    SMSCOLLECTION coll{};
    bool create = false;
    // Set once every class is in the list; the groups' reply is put off until then.
    bool classesFilled = false;
    bool groupsKnown = false; // valid holds what the server accepts
    uint32_t bits = 0;
    // The storage groups each management class accepts, by class name.
    std::map<std::string, std::vector<std::string>> valid;
};

CollectionDlg *Data(HWND dlg)
{
    return SASmsDialogAs<CollectionDlg>(dlg, kSmsDlgOk);
}

void SetBit(HWND dlg, CollectionDlg *d, uint32_t bit, ULONG id, LONG chars)
{
    d->bits = SmsFieldBit(d->bits, bit, SASmsItemText(dlg, id, chars));
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, d->bits == kCollComplete);
}

// Every bit from the fields as they stand (the dialog's own writes tell nothing).
void Recheck(HWND dlg, CollectionDlg *d)
{
    d->bits = SmsFieldBit(d->bits, kCollNameOk, SASmsItemText(dlg, kName, kNameChars));
    d->bits = SmsFieldBit(d->bits, kCollClassOk, SASmsItemText(dlg, kClass, kClassChars));
    // The last bit goes through SetBit, which sets the OK button when all three are current.
    SetBit(dlg, d, kCollGroupOk, kGroup, kGroupChars);
}

// A set-up reply that failed: shown with the close flag, the dialog goes once idle.
void SetUpFailed(HWND dlg, CollectionDlg *d, ULONG kind, ULONG code)
{
    SASmsShowError(dlg, kSmsDlgCancel, kind, code);
    // With replies still owed, only the flag is left at Cancel and the dialog stays to take them.
    // With none it closes here, so callers must return without touching d again.
    if (d->busy == 0)
        SASmsCloseDialog(dlg, d);
}

bool Init(HWND dlg, SaCnrRecord *rec)
{
    auto *d = SASmsNewDialog<CollectionDlg>(dlg, rec);
    if (!d)
        return false;
    SACascadeWindow(dlg);
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, false);
    SASmsDialogTitle(dlg, kStrTitle, rec->name);
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
    // A template record stands for a new collection; any other is an existing one, whose name
    // cannot be edited.
    d->create = (rec->type & kTypeTemplateBit) != 0;
    if (!d->create)
        WinSendDlgItemMsg(dlg, kName, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
    WinSetWindowULong(WinWindowFromID(dlg, kSmsDlgCancel), QWL_USER, 0);
    // No input until the reads are under way: the set-up's own mark, released once they started.
    SASmsDialogBusy(dlg, d, +1);
    // The reads start from a posted message, so Init has returned before any of them is under way.
    SAPostMsgRetry(dlg, kSmsMsgSetUp, MPFROMP(rec), MPVOID, 10);
    return true;
}

void Queries(HWND dlg, CollectionDlg *d)
{
    d->coll.ulEntityType = SMS_ENTITY_COLLECTION;
    d->coll.usRecLength = static_cast<USHORT>(sizeof d->coll);
    // Each read starts only if the one before it did, and a new collection has nothing of its own
    // to read.
    LONG r = SASmsStartCall(dlg, d, kReplyClasses, SMS_ENTITY_MGTCLASS, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_MGTCLASS, nullptr, SMSA_COUNT_ALL, 0, a, rc);
    });
    if (r == 0)
        r = SASmsStartCall(dlg, d, kReplyStgGroups, SMS_ENTITY_STGGROUP, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_STGGROUP, nullptr, SMSA_COUNT_ALL, 0, a, rc);
        });
    if (r == 0 && !d->create) {
        const std::string name = d->rec->name;
        r = SASmsStartCall(dlg, d, kSmsReplyRead, SMS_ENTITY_COLLECTION, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_COLLECTION, name.c_str(), 1, 0, a, rc);
        });
    }
    // Released before the failure test, so that a failure with no read under way finds busy at 0
    // and closes the dialog at once.
    SASmsDialogBusy(dlg, d, -1);
    if (r != 0)
        SetUpFailed(dlg, d, r == static_cast<LONG>(kSmsKindNoMemory) ? kSmsKindNoMemory : kSmsKindSms,
                    static_cast<ULONG>(r));
}

// A set-up reply's code: 0 to go on, else the failure shown.
bool ReplyUsable(HWND dlg, CollectionDlg *d, RCSTRUCT *rc, bool emptyIsNone)
{
    // On true the reply is still the caller's to free; on false it has been freed here or was
    // null.
    if (!rc) {
        SetUpFailed(dlg, d, kSmsKindNoData, 0);
        return false;
    }
    // For a list this code just means there is nothing to list, and it becomes a count of 0. For
    // the collection itself it stays an error.
    if (rc->ulRC == SMSA_RC_NO_NAME && emptyIsNone) {
        rc->ulRC = 0;
        rc->ulParam2 = 0;
    }
    if (rc->ulRC != 0) {
        const ULONG code = rc->ulRC;
        SASmsFreeReply(rc);
        SetUpFailed(dlg, d, kSmsKindSms, code);
        return false;
    }
    // ulParam1 is the array and ulParam2 its count; a count without an array cannot be read.
    if (rc->ulParam2 && !rc->ulParam1) {
        SASmsFreeReply(rc);
        SetUpFailed(dlg, d, kSmsKindNoData, 0);
        return false;
    }
    return true;
}

void ClassesListed(HWND dlg, CollectionDlg *d, RCSTRUCT *rc)
{
    if (!ReplyUsable(dlg, d, rc, true))
        return;
    const HWND list = WinWindowFromID(dlg, kClass);
    const auto *classes = reinterpret_cast<const SMSMGTCLASS *>(rc->ulParam1);
    bool ok = true;
    for (uintptr_t i = 0; ok && i < rc->ulParam2; ++i)
        ok = SAListInsertItem(list, LIT_SORTASCENDING, SATrimmedField(classes[i].szMgtClassName, kClassChars), 0) >= 0;
    SASmsFreeReply(rc);
    if (!ok) {
        SetUpFailed(dlg, d, kSmsKindWindow, 0);
        return;
    }
    // The collection's class arrived first: it is found in the list now.
    if (const std::string shown = SASmsItemText(dlg, kClass, kClassChars); !shown.empty())
        SAListSelectString(list, shown);
    // Set last: from here on the groups' reply is handled and no longer posted again.
    d->classesFilled = true;
}

void GroupsListed(HWND dlg, CollectionDlg *d, MPARAM mp1, RCSTRUCT *rc)
{
    if (!d->classesFilled && rc && !d->closing) {
        // The groups are tied to the class items: they wait for the class list.
        SASmsDialogBusy(dlg, d, +1);
        // The same reply goes back into this dialog's queue and so stays owed: busy was raised
        // first and comes down again below if the post fails.
        if (SAPostMsgRetry(dlg, kReplyStgGroups, mp1, MPFROMP(rc), 10))
            return;
        SASmsDialogBusy(dlg, d, -1);
    }
    if (!ReplyUsable(dlg, d, rc, true))
        return;
    // The names are copied out, so the reply can be freed before the long round of tests.
    std::vector<std::string> groups;
    const auto *g = reinterpret_cast<const SMSSTGGROUP *>(rc->ulParam1);
    for (uintptr_t i = 0; i < rc->ulParam2; ++i)
        groups.push_back(SATrimmedField(g[i].szStgGroupName, kGroupChars));
    SASmsFreeReply(rc);
    const HWND list = WinWindowFromID(dlg, kClass);
    // One call for each pair, made one after another inside this message: 5 classes and 4 groups
    // make 20 calls.
    for (LONG i = SAListCount(list) - 1; i >= 0; --i) {
        const std::string cls = SAListItemText(list, i);
        std::vector<std::string> &valid = d->valid[cls];
        valid.clear();
        for (const std::string &group : groups) {
            RCSTRUCT vrc{};
            vrc.ulStruct = RCSTRUCT_STRUCT;
            const LONG r = Qx3SMSValidateEntities(gSms.session, SMS_ENTITY_MGTCLASS, cls.c_str(), SMS_ENTITY_STGGROUP,
                                                  group.c_str(), 1, nullptr, &vrc);
            // On failure groupsKnown stays false, so ClassChosen leaves the group field alone. The
            // reply's code is shown if there is one, else the call's return value.
            if (SASyncFailed(r, vrc)) {
                SetUpFailed(dlg, d, kSmsKindSms, vrc.ulRC ? vrc.ulRC : static_cast<ULONG>(r));
                return;
            }
            // A call can succeed and still refuse the pair; only 1 counts as accepted.
            if (vrc.ulParam1 == 1)
                valid.push_back(group);
        }
    }
    d->groupsKnown = true;
    // A class already chosen offers its groups now.
    if (const LONG at = SAListQuerySelection(list, nullptr, nullptr); at >= 0)
        WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(kClass, CBN_LBSELECT), MPFROMHWND(list));
}

void CollectionRead(HWND dlg, CollectionDlg *d, RCSTRUCT *rc)
{
    if (!ReplyUsable(dlg, d, rc, false))
        return;
    // An answer without a record is shown with the same code as an unknown name.
    if (rc->ulParam2 == 0) {
        SASmsFreeReply(rc);
        SetUpFailed(dlg, d, kSmsKindSms, SMSA_RC_NO_NAME);
        return;
    }
    std::memcpy(&d->coll, reinterpret_cast<const void *>(rc->ulParam1), sizeof d->coll);
    SASmsFreeReply(rc);
    SASetDlgItemText(dlg, kName, SATrimmedField(d->coll.szCollName, kNameChars));
    SASetDlgItemText(dlg, kGroup, SATrimmedField(d->coll.szStgGroupName, kGroupChars));
    const std::string cls = SATrimmedField(d->coll.szMgtClassName, kClassChars);
    const HWND list = WinWindowFromID(dlg, kClass);
    // The class list may not have arrived, or may lack this class. The name then goes into the
    // entry field as text, where ClassesListed finds it if the list comes later.
    if (SAListCount(list) == 0 || SAListSelectString(list, cls) < 0)
        SASetDlgItemText(dlg, kClass, cls);
    Recheck(dlg, d);
}

// The chosen class's groups offered; the group shown stays only when the class accepts it.
void ClassChosen(HWND dlg, CollectionDlg *d)
{
    const HWND classes = WinWindowFromID(dlg, kClass), groups = WinWindowFromID(dlg, kGroup);
    std::string cls;
    // The collection's own class may come before the groups: its group stays until they are known.
    if (!d->groupsKnown || SAListQuerySelection(classes, &cls, nullptr) < 0)
        return;
    // Taken before the list is emptied, so that emptying it cannot change what is compared below.
    const std::string shown = SASmsItemText(dlg, kGroup, kGroupChars);
    WinSendMsg(groups, LM_DELETEALL, MPVOID, MPVOID);
    // A class that was not tested offers no groups; that is not an error.
    const auto it = d->valid.find(cls);
    const std::vector<std::string> none;
    const std::vector<std::string> &valid = it != d->valid.end() ? it->second : none;
    for (const std::string &group : valid)
        SAListInsertItem(groups, LIT_SORTASCENDING, group, 0);
    // With group B shown and only A and C accepted, nothing is kept: the field is emptied, and the
    // recheck in Control switches OK off.
    const std::string kept = SmsGroupAfterClassChange(shown, valid);
    SASetDlgItemText(dlg, kGroup, kept);
    if (!kept.empty())
        SAListSelectString(groups, kept);
}

// A storage-management code of a create or change: shown, the focus where it belongs.
void ShowStoreError(HWND dlg, ULONG code)
{
    if (code == kRcExists) {
        SASmsShowError(dlg, 0, kRcExists, 0);
        SASmsTurnToPageControl(dlg, kName, 0);
    } else if (code == kRcNoColl || code == kRcNoGroup || code == kRcNoMgtClass) {
        SASmsShowError(dlg, 0, code, 0);
    } else {
        SASmsShowError(dlg, 0, kSmsKindSms, code);
    }
}

void Ok(HWND dlg, CollectionDlg *d)
{
    // Kept in the dialog's data because the reply handlers need the values after this returns.
    // Blanks are stripped from the name only.
    SAPutField(d->coll.szCollName, StripBlanks(SASmsItemText(dlg, kName, kNameChars)));
    SAPutField(d->coll.szMgtClassName, SASmsItemText(dlg, kClass, kClassChars));
    SAPutField(d->coll.szStgGroupName, SASmsItemText(dlg, kGroup, kGroupChars));
    const SMSCOLLECTION coll = d->coll;
    if (!d->create && !d->rec) {
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return;
    }
    // An update addresses the collection by the name its record has, apart from the values in
    // coll.
    const std::string before = d->rec ? d->rec->name : "";
    // Only the start is judged here: 0 means the result comes later as a reply, to Created or
    // Updated.
    const LONG r =
        d->create ? SASmsStartCall(dlg, d, kSmsReplyCreate, 0,
                                   [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                                       return Qx3SMSCreateEntity(gSms.session, SMS_ENTITY_COLLECTION, &coll, a, rc);
                                   })
                  : SASmsStartCall(dlg, d, kSmsReplyUpdate, 0, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                        return Qx3SMSUpdateEntity(gSms.session, SMS_ENTITY_COLLECTION, before.c_str(), &coll, 0, a, rc);
                    });
    if (r == static_cast<LONG>(kSmsKindNoMemory))
        SASmsShowError(dlg, 0, kSmsKindNoMemory, 0);
    else if (r != 0)
        ShowStoreError(dlg, static_cast<ULONG>(r));
}

void Created(HWND dlg, CollectionDlg *d, RCSTRUCT *rc)
{
    // Read before the reply is freed; afterwards rc is only compared with null.
    const ULONG code = rc ? rc->ulRC : 0;
    SASmsFreeReply(rc);
    if (!rc) {
        SASmsShowError(dlg, 0, kSmsKindNoData, 0);
        return;
    }
    if (code != 0) {
        ShowStoreError(dlg, code);
        return;
    }
    // Documents reach the collection through the library server: it is defined there too.
    char server[FM_OSNAME_SIZE] = {}, name[FM_COLLNAME_SIZE] = {}, none[1] = {};
    // The library's calls take libraryName, which can carry a network id in front, so objServer
    // would not do here.
    PutField(server, sizeof server, gSms.libraryName);
    PutField(name, sizeof name, SATrimmedField(d->coll.szCollName, kNameChars));
    // A second call, this time on the library session. The dialog stays open until the reply
    // reaches Defined.
    const LONG r = SASmsStartCall(dlg, d, kReplyDefined, 0, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *drc) {
        return Qx3DefineObjServColl(g.session, FM_DEFINE_ADD, server, name, none, a, drc);
    });
    if (r != 0)
        SASmsShowError(dlg, 0, kSmsKindLibrary, static_cast<ULONG>(r));
}

void Defined(HWND dlg, CollectionDlg *d, RCSTRUCT *rc)
{
    // No reply at all becomes an error code of its own, so one test covers both cases.
    const ULONG code = rc ? rc->ulRC : kSmsKindNoData;
    SASmsFreeReply(rc);
    if (code != 0) {
        // The storage-management collection stays; the library does not know it.
        SASmsShowError(dlg, 0, kSmsKindLibrary, code);
        return;
    }
    d->create = false;
    SaCnrRecord t{};
    if (SASmsEntityToRecord(SMS_ENTITY_COLLECTION, &d->coll, &t, true) != 0) {
        SASmsShowError(dlg, 0, kSmsKindNoMemory, 0);
        return;
    }
    if (!SASmsInsertNewRecord(dlg, t, false)) {
        // The detail block allocated for t passes to the container's record only when the
        // insertion succeeds, so here it is freed by hand.
        delete static_cast<SmsDetails *>(t.data);
        return;
    }
    SASmsCloseDialog(dlg, d);
}

void Updated(HWND dlg, CollectionDlg *d, RCSTRUCT *rc)
{
    const ULONG code = rc ? rc->ulRC : kSmsKindNoData;
    SASmsFreeReply(rc);
    if (code != 0) {
        ShowStoreError(dlg, code);
        return;
    }
    // The record can be gone by now, and then there is nothing to refresh. One still there is
    // filled without allocating a detail block, and redrawn to show the change.
    if (d->rec) {
        SASmsEntityToRecord(SMS_ENTITY_COLLECTION, &d->coll, d->rec, false);
        SARedrawCnr(d->rec->owningCnr);
    }
    SASmsCloseDialog(dlg, d);
}

void Control(HWND dlg, CollectionDlg *d, ULONG id, ULONG code)
{
    if (id == kName && code == EN_CHANGE) {
        SetBit(dlg, d, kCollNameOk, kName, kNameChars);
    } else if (id == kClass && code == CBN_EFCHANGE) {
        SetBit(dlg, d, kCollClassOk, kClass, kClassChars);
    } else if (id == kClass && code == CBN_LBSELECT) {
        // Choosing from the list can empty the group field, so all bits are worked out again
        // afterwards. Typing a class changes just its own bit.
        ClassChosen(dlg, d);
        Recheck(dlg, d);
    } else if (id == kGroup && code == CBN_EFCHANGE) {
        SetBit(dlg, d, kCollGroupOk, kGroup, kGroupChars);
    }
}

} // namespace

MRESULT SACollectionDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    CollectionDlg *d = Data(dlg);
    if (MRESULT r = 0; SASmsDialogMessage(dlg, d, msg, mp1, mp2, Init, &r))
        return r;
    switch (msg) {
    case kSmsMsgSetUp: return SASmsSetUpAs<CollectionDlg, Queries>(dlg, d);
    case kReplyClasses:
    case kReplyStgGroups:
    case kSmsReplyRead:
    case kSmsReplyCreate:
    case kReplyDefined:
    case kSmsReplyUpdate:
        return SASmsOnReply(dlg, d, msg, mp1, mp2, [&](RCSTRUCT *rc) {
            switch (msg) {
            case kReplyClasses: ClassesListed(dlg, d, rc); break;
            case kReplyStgGroups: GroupsListed(dlg, d, mp1, rc); break;
            case kSmsReplyRead: CollectionRead(dlg, d, rc); break;
            case kSmsReplyCreate: Created(dlg, d, rc); break;
            case kReplyDefined: Defined(dlg, d, rc); break;
            default: Updated(dlg, d, rc); break;
            }
        });
    case WM_CONTROL:
        if (d)
            Control(dlg, d, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Tested again and not left to the button's state, since a command may have been queued
        // before OK was disabled.
        if (SHORT1FROMMP(mp1) == kSmsDlgOk && d && d->busy == 0 && d->bits == kCollComplete)
            Ok(dlg, d);
        // Commands end here, since WinDefDlgProc would dismiss the dialog.
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
