// Open-attribute handles: OpenItemAttr reads an item's system attributes
// and the values of its class's current view into a handle, ReadAttr and
// WriteAttr read and change one value, ChangeIndexClass moves the item to
// another class, SaveAttr stores the changes in one request and CloseAttr
// stores or drops them, checks the item in and ends the handle.
//
// A handle opened for update holds the item checked out through the
// session's check-out list until it is closed. Handles live in the registry
// of internal handles: a call takes a use of its handle before it reads it,
// so a handle that is closed, or never was one, is refused and never read,
// and a close frees the handle only when no other call of the session still
// works on it.
#include "fipint.h"
#include "fipitemops.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmlookupops.h"
#include "kqzfmreply.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::fip;
using namespace kqz::fip::items;

// These names go to Report together with the line and the code, so that a report tells which call
// it came from. kSourceQuery goes with the session's folder marks instead, which open sets and
// close clears.
constexpr const char *kSourceOpen = "FI\\FIPOPNI2";
constexpr const char *kSourceWrite = "FI\\FIPWRIA2";
constexpr const char *kSourceSave = "FI\\FIPSAVI2";
constexpr const char *kSourceClose = "FI\\FIPCLOI2";
constexpr const char *kSourceQuery = "FI\\FIPQUERY";

constexpr uint16_t kItemRowKind = 0;
constexpr uint32_t kItemRowLimit = 10000;
constexpr uint32_t kTextRows = 1;
constexpr USHORT kOneRow = 1;
// Replies are numbered in the order the orders were placed. An open puts the item query first,
// then the check-out when it needs an order, then the values: the values are reply 3 behind a
// check-out order and reply 2 without one. A new order between them shifts these numbers.
constexpr SHORT kItemReply = 1, kCheckOutReply = 2, kValuesAfterItem = 2, kValuesAfterCheckOut = 3;
constexpr SHORT kFirstReply = 1;

// Kinds of the set-attribute-values order.
constexpr uint16_t kAddRow = 1, kUpdateRow = 2, kDeleteRow = 3;
constexpr uint32_t kValueFlag = 1;

// Where the check-out reply names the holder: the item id, then the user.
constexpr size_t kHolderItemChars = 16, kHolderUserChars = 26;

// SaveItemName cuts the item's name to this many characters before it sends it.
constexpr size_t kNameChars = 50;

// The handle's end: its mutex, its lists and its memory.
void FreeItemHandle(void *p)
{
    auto *h = static_cast<ITEM *>(p);
    // An open that fails before it has its memory comes here with null; one that fails later
    // brings a handle whose mutex or lists may still be null.
    if (!h)
        return;
    if (h->hmtxItemSem)
        (void)sCloseMutexSem(h->hmtxItemSem);
    FreeOpenAttrList(h->pattrSystem);
    FreeOpenAttrList(h->pattrUser);
    // The tag is wiped before the memory goes back, so the block no longer carries the mark of an
    // item handle.
    h->ulCheckValue = 0;
    std::free(h);
}

// The session's folder marks, under its user-exit mutex.
void SetSessionOpenFolder(QX3SESSION *s, const char *pszItemID)
{
    if (USHORT rc = sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); rc != 0) {
        (void)Report(rc, __LINE__, rc, kSourceQuery);
        // A mutex that cannot be had is reported and the mark stays as it was; the function has no
        // result, so the open goes on regardless.
        return;
    }
    CopyItemId(s->szOpenFolderID, pszItemID);
    (void)sReleaseMutexSem(s->hmtxUserExitSem);
}

void ClearSessionFolders(QX3SESSION *s, const char *pszItemID)
{
    if (USHORT rc = sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); rc != 0) {
        (void)Report(rc, __LINE__, rc, kSourceQuery);
        return;
    }
    // Only a mark that names this item is cleared: closing one folder leaves the mark of another
    // folder opened after it. The search mark is compared only once the open mark has matched.
    if (std::strncmp(s->szOpenFolderID, pszItemID, FM_ITEMID_SIZE - 1) == 0) {
        s->szOpenFolderID[0] = '\0';
        if (std::strncmp(s->szSearchFolderID, pszItemID, FM_ITEMID_SIZE - 1) == 0)
            s->szSearchFolderID[0] = '\0';
    }
    (void)sReleaseMutexSem(s->hmtxUserExitSem);
}

// The current view of a cached class: its id and whether it has attributes.
struct ClassView {
    // The defaults describe a class that was not found: view 0 and no attributes. A caller that
    // looks at fNoAttrs alone then asks for no values.
    bool fFound = false;
    USHORT usView = 0;
    bool fNoAttrs = true;
};
ClassView CurrentView(const QX3SESSION *s, USHORT usClass)
{
    ClassView v;
    const SESSIONCLASSINFO *c = FindClassInCache(s, usClass);
    // A class that is not cached, has no view array, or whose current index lies outside the array
    // counts as not found. With 3 views the indexes 0 to 2 are good and 3 is refused.
    if (!c || !c->pViewInfo || c->usCurrentViewIndex >= c->usNumViews)
        return v;
    const SESSIONVIEWINFO &view = c->pViewInfo[c->usCurrentViewIndex];
    v.fFound = true;
    v.usView = view.usView;
    v.fNoAttrs = view.usNumAttrs == 0;
    return v;
}

// The holder that the check-out reply of a refused check-out names.
USHORT HolderRecord(const LSTELEMHANDLE *reply, RCSTRUCT *pRC)
{
    // Works on the reply of the refused request, so it must run before that reply is freed. It
    // turns the check-out reply into a result block for the caller, and its return value is a
    // failure code even when the block was built.
    uint16_t usCode = 0;
    int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
    LIBREPLYDATA data{};
    if (const uint16_t rc =
            LibGetReplyInfo(reply, kCheckOutReply, &usCode, &lib, &sql, &os, &cache, &iso, &data, nullptr);
        rc != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibGetReplyInfo", rc, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    auto *u = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(sizeof(USERACCESSSTRUCT)));
    if (!u)
        return FM_RC_NO_MEMORY;
    u->ulStruct = USERACCESSSTRUCT_STRUCT;
    // The holder is read only when the reply names one and holds its bytes.
    const void *pReply = nullptr;
    // usValue and pItems tell whether the reply names a holder; the start of the reply is fetched
    // as well, because the bounds check below needs it.
    if (data.pItems && data.usValue != 0 && LibGetReply(reply, LC_WHICH_REPLY, kCheckOutReply, &pReply) == 0 &&
        pReply) {
        LS_ORDER_HEADER head{};
        LsReadOrderHeader(pReply, &head);
        const auto *p = static_cast<const char *>(data.pItems);
        // The offset of the holder's text within the reply. A pointer that lay before the reply
        // would turn into a huge offset and fail the first test below.
        const auto at = static_cast<size_t>(p - static_cast<const char *>(pReply));
        // The offset is compared first so that the subtraction cannot wrap. Item id and user take
        // 16 + 26 = 42 bytes: in a reply of 100 bytes an offset of 58 just fits, and 59 leaves 41
        // and is passed over.
        if (at <= head.ulLength && head.ulLength - at >= kHolderItemChars + kHolderUserChars) {
            // Both texts have a fixed width and need not end in a NUL, so strnlen keeps each copy
            // within its own field.
            std::memcpy(u->szItemID, p, strnlen(p, kHolderItemChars));
            const char *user = p + kHolderItemChars;
            std::memcpy(u->useridCheckout, user, strnlen(user, kHolderUserChars));
            TrimTrailingBlanks(u->useridCheckout);
        }
    }
    // usParam of 1 tells that ulParam1 holds a block, although the call as a whole fails.
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(u);
    return FM_RC_CHECKED_OUT_BY_OTHER;
}

// Reads the attribute values of the item's row in a view into the user list.
USHORT ReadUserValues(SHORT sReply, const LSTELEMHANDLE *reply, ITEM *h, RCSTRUCT *pRC)
{
    // The reply number differs from case to case: 2 or 3 when the values came with the first
    // request of the open, 1 when they were asked for by themselves. The user list must already be
    // built for the view that was queried.
    return ProcessQueryRows(sReply, reply, kOneRow, nullptr, nullptr, ProcessItemAttrRow, h->pattrUser, pRC);
}

// The save's orders, added to the call's open request: the item's name, the
// old view's row deleted when the view changed, then the changed values.
// *pcOrders counts them. On failure the request is aborted.
USHORT SaveItemName(QX3SESSION *s, PLIBSESSION lib, ITEM *h, RCSTRUCT *pRC, ULONG *pcOrders)
{
    const ATTRDATA *name = FindOpenAttr(h->pattrSystem, OIM_ID_ITEM_NAME);
    // An item without a name keeps its name: the library takes no empty one.
    if (!name || !name->bChangedFlag || !name->pvData || !*static_cast<const char *>(name->pvData))
        return 0;
    LibItemInfoRecord r{};
    r.fDescription = 1;
    // The precision cuts a longer name: of 60 characters the first 50 are sent.
    std::snprintf(r.achDescription, sizeof r.achDescription, "%.*s", static_cast<int>(kNameChars),
                  static_cast<const char *>(name->pvData));
    if (const uint16_t rc = LibSetItemAttributes(lib, h->itemidItem, &r); rc != 0)
        return LibFailed(s, "LibSetItemAttributes", rc, pRC);
    // The count decides later whether there is anything to submit and whether the request must be
    // kept whole, so it goes up only after an order was taken.
    ++*pcOrders;
    return 0;
}

USHORT SaveAttrValues(QX3SESSION *s, PLIBSESSION lib, ITEM *h, RCSTRUCT *pRC, ULONG *pcOrders)
{
    // The old ids are what the library holds, the others what the handle holds now. They differ
    // from a class change until the next successful save.
    const bool fViewChanged = h->usOldBaseViewID != h->usBaseViewID;
    std::vector<ATTRVALUELIST> values;
    // The list ends at the entry whose sConstant is -1, not at a count; an item without a class
    // may have no list at all.
    for (const ATTRDATA *e = h->pattrUser; e && e->sConstant != -1; ++e)
        if (e->bChangedFlag) {
            ATTRVALUELIST v{};
            (void)BuildAttrValueEntry(&v, e);
            values.push_back(v);
        }
    // View 0 means the item has no class now, so there is no row to write. With an unchanged view
    // and no changed value there is nothing to send, but a new view gets its row even without
    // values.
    if (h->usBaseViewID == 0 || (values.empty() && !fViewChanged))
        return 0;
    // After a change of view the item has no row in the new view yet, so the row is added;
    // otherwise the existing row is updated and only the changed values travel.
    const uint16_t kind = fViewChanged ? kAddRow : kUpdateRow;
    if (const uint16_t rc =
            LibSetAttrValues(lib, kind, h->itemidItem, h->usBaseViewID, kValueFlag, nullptr,
                             static_cast<uint16_t>(values.size()), values.empty() ? nullptr : values.data());
        rc != 0)
        return LibFailed(s, "LibSetAttrValues", rc, pRC);
    ++*pcOrders;
    return 0;
}

// A save of one order is whole by itself; one of several (a class change
// with the new class's values, a check-in behind them) must not keep its
// first orders when a later one is refused.
USHORT SubmitWhole(QX3SESSION *s, ULONG cOrders, ULONG fn, DOCSSRESPONSEINFO *info, RCSTRUCT *pRC)
{
    return cOrders > 1 ? SubmitRequestBlockWhole(s, fn, info, pRC)
                       : SubmitRequestBlock(s, FM_SUBMIT_COMMIT, fn, info, pRC);
}

// The order of the steps matters: the old view's row is deleted before the new one is added. A
// change from view 5 to 7 deletes in 5 and adds in 7, two orders, or three with a changed name.
// From 5 to 0 there is only the delete, from 0 to 7 only the add.
USHORT AddSaveOrders(QX3SESSION *s, PLIBSESSION lib, ITEM *h, RCSTRUCT *pRC, ULONG *pcOrders)
{
    *pcOrders = 0;
    if (USHORT rc = SaveItemName(s, lib, h, pRC, pcOrders); rc != 0)
        return rc;
    // An old view of 0 means the item had no class at the last save or open, so no row exists to
    // delete.
    if (h->usOldBaseViewID != 0 && h->usOldBaseViewID != h->usBaseViewID) {
        if (const uint16_t rc =
                LibSetAttrValues(lib, kDeleteRow, h->itemidItem, h->usOldBaseViewID, kValueFlag, nullptr, 0, nullptr);
            rc != 0)
            return LibFailed(s, "LibSetAttrValues", rc, pRC);
        ++*pcOrders;
    }
    return SaveAttrValues(s, lib, h, pRC, pcOrders);
}

// What OpenItemAttr builds before the handle is handed out.
struct OpenRun {
    QX3SESSION *s;
    RCSTRUCT *pRC;
    PLIBSESSION lib;
    char id[FM_ITEMID_SIZE];
    ULONG ulLevel;
    ITEM *h = nullptr;

    // The check-out this call made, taken back after a failure: the undoing's
    // code when it fails, else the first error.
    USHORT Undo(USHORT rc, uintptr_t key)
    {
        ITEMCHECKOUTLIST *entry = nullptr;
        BOOL32 fIn = 0;
        // The key must be the one the check-out was made with. fIn tells whether a check-in order
        // was placed in the request; without one there is nothing to submit.
        USHORT rcUndo = FmCheckIn(s, id, FM_HOLD_OPENITEM, key, &entry, &fIn, pRC);
        if (rcUndo == 0 && fIn) {
            DOCSSRESPONSEINFO info{};
            rcUndo = Submitted(SubmitRequestBlock(s, FM_SUBMIT_COMMIT, FM_FN_OPENITEMATTR, &info, pRC), info);
        }
        if (entry) {
            // The session's list is settled after a failed submit too: the flag rcUndo == 0 tells
            // it which way the check-in went.
            const USHORT rcFix = FmCheckInFixUp(s, rcUndo == 0, fIn, id, FM_HOLD_OPENITEM, key, entry, pRC);
            if (rcFix != 0) {
                (void)Report(rcFix, __LINE__, rcFix, kSourceOpen);
                if (rcUndo == 0)
                    rcUndo = rcFix;
            }
        }
        return rcUndo != 0 ? rcUndo : rc;
    }
};

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT OpenItemAttr(void *pArgBlock)
{
    auto &b = *static_cast<OPENITEMATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC);
    if (!b.pszItemID)
        return Done(pRC, FM_RC_NO_ITEM_ID);
    if (b.ulAccessLevel != FM_ACCESS_READ && b.ulAccessLevel != FM_ACCESS_UPDATE)
        return Done(pRC, FM_RC_BAD_ACCESS_LEVEL);
    OpenRun run{s, pRC, static_cast<PLIBSESSION>(GetLibSession(s, pRC)), {}, b.ulAccessLevel};
    CopyItemId(run.id, b.pszItemID);
    const uintptr_t key = reinterpret_cast<uintptr_t>(b.pszItemID);

    // The class the caller expects: its values come with the first request.
    USHORT usClass = b.usClassId;
    // Set when the caller's class is not cached or is not the item's class. The open still goes
    // through and only its final code changes.
    bool fMismatch = false;
    ClassView given;
    if (usClass != 0) {
        given = CurrentView(s, usClass);
        if (!given.fFound) {
            fMismatch = true;
            // The wrong expectation is dropped here; the values are then read in a second request,
            // once the item's own class is known.
            usClass = 0;
        }
    }
    // This only places an order in the open request, and it must be the first one, because its
    // rows are read as reply 1. Any early return from here to the submit has to abort the request,
    // or the order would stay in it.
    if (const uint16_t rc = LibQueryItemInfo(run.lib, run.id, kItemRowKind, kItemRowLimit, kTextRows); rc != 0)
        return Done(pRC, LibFailed(s, "LibQueryItemInfo", rc, pRC));
    ITEMCHECKOUTLIST *entry = nullptr;
    BOOL32 fOrder = 0;
    if (b.ulAccessLevel == FM_ACCESS_UPDATE) {
        if (USHORT rc = FmCheckOut(s, run.id, FM_HOLD_OPENITEM, key, &entry, &fOrder, pRC); rc != 0) {
            (void)LibAbortRequest(run.lib);
            return Done(pRC, rc);
        }
    }
    // 0 means the values did not come with the first request. The number is also set for a view
    // without attributes, where no query is placed, so the later steps test fNoAttrs as well
    // before they read it.
    SHORT sValuesReply = usClass != 0 ? (fOrder ? kValuesAfterCheckOut : kValuesAfterItem) : 0;
    USHORT rc = 0;
    if (usClass != 0 && !given.fNoAttrs) {
        // The search is placed on the caller's word, before the item's class is known. When the
        // caller is right, one request brings item, check-out and values together.
        rc = SearchItemByID(run.lib, run.id, given.usView, pRC);
        if (rc != 0)
            (void)LibAbortRequest(run.lib);
    }
    DOCSSRESPONSEINFO info{};
    LSTELEMHANDLE *reply = nullptr;
    if (rc == 0)
        rc = Submitted(SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT, FM_FN_OPENITEMATTR, &info, pRC, &reply), info);
    if (rc == FM_RC_CHECKED_OUT_ELSEWHERE)
        rc = FM_RC_CHECKED_OUT_BY_OTHER;
    // A failed submit can still hand back a reply, and here the reply is what names the holder.
    if (rc == FM_RC_CHECKED_OUT_BY_OTHER && reply)
        rc = HolderRecord(reply, pRC);
    bool fMadeCheckOut = false;
    if (entry) {
        // Runs after success and failure alike, since the check-out left an entry in the session's
        // list that has to be confirmed or taken back.
        const USHORT rcFix = FmCheckOutFixUp(s, rc == 0, fOrder, run.id, FM_HOLD_OPENITEM, key, entry, pRC);
        if (rcFix != 0) {
            (void)Report(rcFix, __LINE__, rcFix, kSourceOpen);
            if (rc == 0)
                rc = rcFix;
        }
        // Remembered for the end of the call: a later failure has to undo a check-out that the
        // library has already carried out.
        fMadeCheckOut = fOrder && rc == 0;
    }
    USHORT usType = 0;
    if (rc == 0) {
        USHORT usRows = 0;
        // Reply 1 is read twice: here for the item's type alone, and below for the system
        // attributes, once there is a list to take them.
        rc = ProcessQueryRows(kItemReply, reply, kOneRow, &usRows, nullptr, ProcessItemTypeRow, &usType, pRC);
        if (rc == 0 && usRows == 0)
            rc = FM_RC_ITEM_NOT_FOUND;
    }
    if (rc == 0) {
        if (usType == FM_ITEMTYPE_FOLDER)
            SetSessionOpenFolder(s, run.id);
        else if (usType != FM_ITEMTYPE_DOCUMENT && usType != FM_ITEMTYPE_2080 && usType != FM_ITEMTYPE_2112)
            rc = FM_RC_NOT_DOC_OR_FOLDER;
    }

    // The handle.
    ITEM *h = nullptr;
    if (rc == 0) {
        // The zeroed memory is what lets FreeItemHandle end a handle at any stage of its building.
        h = static_cast<ITEM *>(std::calloc(1, sizeof(ITEM)));
        if (h)
            h->pattrSystem = BuildSysAttrList();
        if (!h || !h->pattrSystem)
            rc = FM_RC_NO_MEMORY;
    }
    if (rc == 0) {
        h->usNumSysAttrs = OIM_NUM_SYS_ATTRS;
        h->usAccessLevel = static_cast<USHORT>(b.ulAccessLevel);
        std::memcpy(h->itemidItem, run.id, FM_ITEMID_SIZE);
        const std::string type = std::to_string(usType);
        // The item row does not supply this value: an update handle shows the session's own user
        // as the holder, a read handle shows none.
        const char *checkout = b.ulAccessLevel == FM_ACCESS_UPDATE ? s->pszUserIDSession : "";
        rc = SetOpenAttrValue(h->pattrSystem, OIM_ID_UID, true, run.id, FM_ITEMID_SIZE);
        if (rc == 0)
            rc = SetOpenAttrValue(h->pattrSystem, OIM_ID_SUPER_CLASS, true, type.c_str(), type.size());
        if (rc == 0)
            rc = SetOpenAttrValue(h->pattrSystem, OIM_ID_CHECKOUT, true, checkout, SIM_USERID_SIZE);
        if (rc == 0)
            rc = ProcessQueryRows(kItemReply, reply, kOneRow, nullptr, nullptr, ProcessItemSysAttrRow, h->pattrSystem,
                                  pRC);
    }
    ClassView own;
    if (rc == 0) {
        // The class is taken from the system attributes just filled, where it stands as decimal
        // text.
        char text[FM_ITEMID_SIZE] = {};
        rc = GetOpenAttrValue(h->pattrSystem, OIM_ID_CLASS, text, sizeof text);
        if (rc == 0) {
            h->usIndexClass = static_cast<USHORT>(std::strtoul(text, nullptr, 10));
            // The caller learns the item's real class even when it expected another one.
            pRC->ulParam2 = h->usIndexClass;
            // The values that came along belong to the wrong view. If the caller expected class 3
            // and the item is in 7, usClass and sValuesReply go to 0, the list is built for 7 and
            // a second request reads the values.
            if (h->usIndexClass != 0 && usClass != 0 && usClass != h->usIndexClass) {
                fMismatch = true;
                usClass = 0;
                sValuesReply = 0;
            }
        }
    }
    if (rc == 0 && h->usIndexClass != 0) {
        // When the expectation held, the view found at the start is used again; otherwise the
        // item's own class is looked up now. Without a view there is nothing to build the list
        // from, and the open fails.
        own = usClass != 0 ? given : CurrentView(s, h->usIndexClass);
        if (!own.fFound)
            rc = FM_RC_CLASS_WITHOUT_VIEW;
        if (rc == 0)
            rc = BuildOpenAttrList(s, h->usIndexClass, &h->pattrUser, &h->usNumUserAttrs, &h->usBaseViewID);
    }
    if (rc == 0 && usClass != 0 && !given.fNoAttrs && h->usIndexClass != 0)
        rc = ReadUserValues(sValuesReply, reply, h, pRC);
    // The first reply is freed on every path that gets here, after its last reader and before the
    // second request sets the same variable.
    rc = FreeReply(run.lib, reply, rc, pRC);
    // The second request is needed only when the first brought no fitting values and the view has
    // attributes to read. It holds a single order, so its values are reply 1.
    if (rc == 0 && sValuesReply == 0 && h->usIndexClass != 0 && !own.fNoAttrs && h->usBaseViewID != 0) {
        rc = SearchItemByID(run.lib, run.id, h->usBaseViewID, pRC);
        if (rc != 0)
            (void)LibAbortRequest(run.lib);
        DOCSSRESPONSEINFO info2{};
        if (rc == 0)
            rc =
                Submitted(SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT, FM_FN_OPENITEMATTR, &info2, pRC, &reply), info2);
        if (rc == 0)
            rc = ReadUserValues(kFirstReply, reply, h, pRC);
        rc = FreeReply(run.lib, reply, rc, pRC);
    }
    if (rc == 0)
        rc = sCreateMutexSem(&h->hmtxItemSem);
    if (rc == 0) {
        // Current and old ids start out equal, so a save without a class change updates the
        // existing row.
        h->usOldIndexClass = h->usIndexClass;
        h->usOldBaseViewID = h->usBaseViewID;
        h->ulCheckValue = FM_TAG_ITEM;
        // Registration comes last: from here on other calls can find the handle, so it has to be
        // complete. Until then this call alone owns it, which is why it was filled without its
        // mutex.
        rc = FmRegisterInternal(FM_HANDLE_ITEM, h, FreeItemHandle);
    }
    if (rc != 0) {
        // The handle may be null or half built here. It is freed first, and then the check-out is
        // undone, which needs only the session and the id.
        FreeItemHandle(h);
        if (pRC->usParam == 0)
            pRC->ulParam2 = 0;
        return Done(pRC, fMadeCheckOut ? run.Undo(rc, key) : rc);
    }
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(h);
    // With a mismatch the caller gets a nonzero code and a working handle together; that handle
    // must still be closed.
    return Done(pRC, fMismatch ? FM_RC_CLASS_WITHOUT_VIEW : 0);
}

KQZAPI USHORT ReadAttr(void *pArgBlock)
{
    auto &b = *static_cast<READATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    ClearResults(pRC);
    kqz::fm::HandleUse use(FM_HANDLE_ITEM, b.hItem);
    if (!use.ok())
        return Done(pRC, FM_RC_BAD_ITEM_HANDLE);
    ITEM *h = b.hItem;
    // The system attributes are searched first, so they win if an id is in both lists.
    ATTRDATA *e = FindOpenAttr(h->pattrSystem, b.usAttributeId);
    if (!e)
        e = FindOpenAttr(h->pattrUser, b.usAttributeId);
    if (!e)
        return Done(pRC, FM_RC_ATTR_NOT_FOUND);
    // An empty or absent value is answered by a null ulParam1 with usParam 1 and code 0, so the
    // caller must test the pointer before reading it.
    char *copy = nullptr;
    if (const auto *v = static_cast<const char *>(e->pvData); v && *v) {
        const size_t n = std::strlen(v);
        copy = static_cast<char *>(FmAllocResultBlock(n + 1));
        if (!copy)
            return Done(pRC, FM_RC_NO_MEMORY);
        std::memcpy(copy, v, n + 1);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(copy);
    return Done(pRC, 0);
}

namespace {

// The write itself. A class change reaches it directly: the client base
// exports a WriteAttr of its own, which would answer a call by name in a
// process that has both loaded.
USHORT WriteAttrOp(void *pArgBlock)
{
    auto &b = *static_cast<WRITEATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC);
    kqz::fm::HandleUse use(FM_HANDLE_ITEM, b.hItem);
    if (!use.ok())
        return Done(pRC, FM_RC_BAD_ITEM_HANDLE);
    ITEM *h = b.hItem;
    if (h->usAccessLevel != FM_ACCESS_UPDATE)
        return Done(pRC, FM_RC_READ_ONLY_HANDLE);
    const char *value = b.pszAttributeValue;
    ATTRDATA *e = FindOpenAttr(h->pattrSystem, b.usAttributeId);
    // The class is an ordinary system attribute to the caller, but writing it also exchanges the
    // whole user list.
    const bool fClassChange = e && b.usAttributeId == OIM_ID_CLASS;
    USHORT usNewClass = 0;
    if (fClassChange) {
        usNewClass = value ? static_cast<USHORT>(std::strtoul(value, nullptr, 10)) : 0;
        // Writing the class the item already has succeeds at once and keeps the user values,
        // changed ones included.
        if (usNewClass == h->usIndexClass)
            return Done(pRC, 0);
        // An unknown class is refused before anything in the handle is touched. Class 0 needs no
        // cache entry: it takes the item out of its class.
        if (usNewClass != 0 && !FindClassInCache(s, usNewClass))
            return Done(pRC, FM_RC_BAD_VALUE);
    }
    if (!e)
        e = FindOpenAttr(h->pattrUser, b.usAttributeId);
    if (!e)
        return Done(pRC, FM_RC_ATTR_NOT_FOUND);
    if (!(e->usAttrStyle & FM_STYLE_WRITABLE))
        return Done(pRC, FM_RC_READ_ONLY_ATTR);
    if (!(e->usAttrStyle & FM_STYLE_OPTIONAL) && (!value || !*value))
        return Done(pRC, FM_RC_REQUIRED_VALUE);
    // From here on the handle changes, so the mutex covers the value, the exchange of the list and
    // the ids as one step.
    if (USHORT rc = sRequestMutexSem(h->hmtxItemSem, FM_SESSION_MUTEX_WAIT); rc != 0)
        return Done(pRC, Report(rc, __LINE__, rc, kSourceWrite));
    USHORT rc = SetOpenAttrValue(e, b.usAttributeId, false, value, value ? std::strlen(value) : 0);
    USHORT usNewView = 0;
    if (rc == 0 && fClassChange) {
        // The attributes belong to the old class, so their values go with it, unsaved ones too.
        // The pointer is cleared before the new list is built: if that fails, the handle does not
        // point at freed memory.
        FreeOpenAttrList(h->pattrUser);
        h->pattrUser = nullptr;
        h->usNumUserAttrs = 0;
        if (usNewClass != 0)
            rc = BuildOpenAttrList(s, usNewClass, &h->pattrUser, &h->usNumUserAttrs, &usNewView);
    }
    if (rc == 0) {
        h->bModified = 1;
        if (fClassChange) {
            // The old ids are left alone on purpose: their difference from the new ones is what
            // makes the next save delete the old view's row and add the new one.
            h->usIndexClass = usNewClass;
            h->usBaseViewID = usNewView;
        }
    }
    (void)sReleaseMutexSem(h->hmtxItemSem);
    return Done(pRC, rc);
}

} // namespace

KQZAPI USHORT WriteAttr(void *pArgBlock)
{
    return WriteAttrOp(pArgBlock);
}

KQZAPI USHORT ChangeIndexClass(void *pArgBlock)
{
    auto &b = *static_cast<CHANGEINDEXCLASSDATA *>(pArgBlock);
    char value[8];
    // The class travels as text, as any attribute value does. The widest number, 65535, gives six
    // characters with its leading blank, plus the NUL, which fits in eight. Class 12 becomes four
    // blanks and "12", and strtoul skips the blanks when it reads it back.
    std::snprintf(value, sizeof value, "%6u", static_cast<unsigned>(b.usClassId));
    WRITEATTRDATA w{};
    w.cbStruct = WRITEATTRDATA_SIZE;
    w.pSession = b.pSession;
    w.hItem = b.hItem;
    w.usAttributeId = OIM_ID_CLASS;
    w.pszAttributeValue = value;
    w.pAsyncCtl = b.pAsyncCtl;
    // The caller's own result block is passed on, so the code and results of the write land there
    // directly.
    w.pRC = b.pRC;
    return WriteAttrOp(&w);
}

KQZAPI USHORT SaveAttr(void *pArgBlock)
{
    auto &b = *static_cast<SAVEATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC);
    kqz::fm::HandleUse use(FM_HANDLE_ITEM, b.hItem);
    if (!use.ok())
        return Done(pRC, FM_RC_BAD_ITEM_HANDLE);
    ITEM *h = b.hItem;
    if (h->usAccessLevel != FM_ACCESS_UPDATE)
        return Done(pRC, FM_RC_READ_ONLY_HANDLE);
    if (!h->bModified)
        return Done(pRC, FM_RC_NOTHING_WRITTEN);
    // Both lists are checked before the first order is placed, so a missing value leaves no open
    // request behind.
    if (USHORT rc = CheckRequiredValues(h->pattrSystem); rc != 0)
        return Done(pRC, rc);
    if (USHORT rc = CheckRequiredValues(h->pattrUser); rc != 0)
        return Done(pRC, rc);
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    ULONG cOrders = 0;
    USHORT rc = AddSaveOrders(s, lib, h, pRC, &cOrders);
    // A modified handle can still yield no order, for example when only the item's name was
    // written and it is empty. Nothing is sent then, and the save succeeds.
    if (rc == 0 && cOrders != 0) {
        DOCSSRESPONSEINFO info{};
        rc = Submitted(SubmitWhole(s, cOrders, FM_FN_SAVEATTR, &info, pRC), info);
    }
    // After a failure the marks and the old ids stay as they were, so the same save can be tried
    // again.
    if (rc != 0)
        return Done(pRC, rc);
    if (USHORT rcLock = sRequestMutexSem(h->hmtxItemSem, FM_SESSION_MUTEX_WAIT); rcLock != 0)
        return Done(pRC, Report(rcLock, __LINE__, rcLock, kSourceSave));
    h->bModified = 0;
    for (ATTRDATA *e = h->pattrUser; e && e->sConstant != -1; ++e)
        e->bChangedFlag = 0;
    // What was just stored becomes the new baseline: a further save in the same view updates the
    // row instead of deleting and adding it again.
    h->usOldIndexClass = h->usIndexClass;
    h->usOldBaseViewID = h->usBaseViewID;
    (void)sReleaseMutexSem(h->hmtxItemSem);
    return Done(pRC, 0);
}

KQZAPI USHORT CloseAttr(void *pArgBlock)
{
    auto &b = *static_cast<CLOSEATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC, false);
    kqz::fm::HandleUse use(FM_HANDLE_ITEM, b.hItem);
    if (!use.ok())
        return Done(pRC, FM_RC_BAD_ITEM_HANDLE);
    ITEM *h = b.hItem;
    if (b.ulDisposition != FM_CLOSE_STORE && b.ulDisposition != FM_CLOSE_DROP)
        return Done(pRC, FM_RC_BAD_DISPOSITION);
    // A read handle holds no changes to store, so it can only be closed by dropping.
    if (b.ulDisposition == FM_CLOSE_STORE && h->usAccessLevel != FM_ACCESS_UPDATE)
        return Done(pRC, FM_RC_BAD_DISPOSITION);
    // Dropping the changes needs no value: a handle that lacks a required
    // one can always be closed that way.
    if (b.ulDisposition == FM_CLOSE_STORE) {
        if (USHORT rc = CheckRequiredValues(h->pattrSystem); rc != 0)
            return Done(pRC, rc);
        if (USHORT rc = CheckRequiredValues(h->pattrUser); rc != 0)
            return Done(pRC, rc);
    }
    ClearSessionFolders(s, h->itemidItem);
    if (USHORT rc = sRequestMutexSem(h->hmtxItemSem, FM_SESSION_MUTEX_WAIT); rc != 0)
        return Done(pRC, Report(rc, __LINE__, rc, kSourceClose));
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    ULONG cOrders = 0;
    USHORT rc = 0;
    // Dropping places no save orders, yet an update handle still goes through the check-in below.
    if (b.ulDisposition == FM_CLOSE_STORE && h->bModified)
        rc = AddSaveOrders(s, lib, h, pRC, &cOrders);
    ITEMCHECKOUTLIST *entry = nullptr;
    BOOL32 fIn = 0;
    const auto key = reinterpret_cast<uintptr_t>(h);
    if (rc == 0 && h->usAccessLevel == FM_ACCESS_UPDATE) {
        // The check-in joins the save orders in the same open request, so the changes are stored
        // and the item given back together. If it cannot be placed, the save orders already there
        // are aborted.
        rc = FmCheckIn(s, h->itemidItem, FM_HOLD_OPENITEM, key, &entry, &fIn, pRC);
        if (rc != 0 && cOrders != 0)
            (void)LibAbortRequest(lib);
    }
    if (rc == 0 && (cOrders != 0 || fIn)) {
        DOCSSRESPONSEINFO info{};
        // The check-in counts as an order: one changed row and a check-in make 2 and are submitted
        // whole, while a check-in alone goes as a plain request.
        rc = Submitted(SubmitWhole(s, cOrders + (fIn ? 1 : 0), FM_FN_CLOSEATTR, &info, pRC), info);
    }
    if (entry) {
        const USHORT rcFix = FmCheckInFixUp(s, rc == 0, fIn, h->itemidItem, FM_HOLD_OPENITEM, key, entry, pRC);
        if (rcFix != 0) {
            (void)Report(rcFix, __LINE__, rcFix, kSourceClose);
            if (rc == 0)
                rc = rcFix;
        }
    }
    (void)sReleaseMutexSem(h->hmtxItemSem);
    // The mutex is released first because ending the handle closes it. After any earlier failure
    // the handle stays registered, so the caller can close it again, for instance by dropping the
    // changes.
    if (rc == 0 && FmCloseInternal(FM_HANDLE_ITEM, h) != 0)
        rc = FM_RC_BAD_ITEM_HANDLE; // another close came first
    return Done(pRC, rc);
}

KQZ_END_C
