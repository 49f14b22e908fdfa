// Check-in and check-out of items, the list of what a user holds checked
// out, and library transactions.
//
// Check-outs and check-ins go through the session check-out list, which adds
// the library orders only when the session's holds of an item begin or end;
// each call reads the item row in the same request, so that an item in a
// work flow gets its history event. A transaction is a handle of its own with
// a library session of its own: the dispatcher runs every call made on it in
// that session and sends no end-of-transaction order until EndTransaction.
#include "fipevent.h"
#include "fipint.h"
#include "fiprows.h"
#include "fiptrans.h"
#include "kqz/bytes.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmreply.h"
#include "kqzfmrequest.h"
#include "kqzfmrows.h"
#include "kqzfmtoc.h"
#include "kqzfmtrans.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kqz::fip {

namespace {

namespace rows = kqz::fi::rows;
using kqz::fm::Request;

constexpr const char *kSourceCheckOut = "FI\\FIPCKOI2";
constexpr const char *kSourceCheckIn = "FI\\FIPCKII2";
constexpr const char *kSourceList = "FI\\FIPLCHK2";
constexpr const char *kSourceEnd = "FI\\FIPENDT2";
constexpr const char *kSourceTocUpdates = "FI\\FIPGTCU2";

constexpr uint16_t kQueryItemsByName = 1;
constexpr int32_t kSqlVarChar = 448;
constexpr uint16_t kItemInfoKind = 0;
constexpr uint32_t kOneRow = 1;
constexpr USHORT kUserNameMax = SIM_USERID_SIZE - 1;
constexpr ULONG kTransactionWait = FM_SESSION_MUTEX_WAIT;
// The table-of-contents update call that drops lost check-outs.
constexpr ULONG kFnGetTOCUpdates = 37;

// The check-out rows of one item: item id, then the holding user's name.
constexpr const char *kCheckedOutSelect = "SELECT ITEMID, USERNAME FROM QDTCHECKEDOUT WHERE ITEMID = ";
constexpr std::string_view kCheckOutRowItem = "ITEMID";
constexpr size_t kItemIdChars = FM_ITEMID_SIZE - 1;
// A holder entry of a check-out or check-in reply: item id, then the user.
constexpr size_t kCheckOutRowUser = FM_ITEMID_SIZE - 1;
constexpr size_t kCheckOutRowUserWidth = SIM_USERID_SIZE - 1;

void ClearResults(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// The session data the dispatcher runs the call with.
QX3SESSIONDATA *CallData(RCSTRUCT *pRC)
{
    return reinterpret_cast<QX3SESSIONDATA *>(pRC->ulReserved);
}

// The item row of a reply: its index class and work-in-process status.
struct ItemRow {
    USHORT usIndexClass = 0;
    USHORT usWipStatus = 0;
};

USHORT ProcessItemRow(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    if (usRow != 0)
        return 0;
    auto &r = *static_cast<ItemRow *>(pUser);
    r.usIndexClass = static_cast<USHORT>(rows::Number(pRow, kItemRowClass, rows::kSmall));
    r.usWipStatus = static_cast<USHORT>(rows::Number(pRow, kItemRowWipStatus, rows::kSmall));
    return 0;
}

// The record of the user that a check-in or check-out reply names as
// holding the item, read only as far as the reply goes, handed to the
// caller with usParam 1. 0, 6288 when the reply cannot be read, 5001.
USHORT HandHolder(const LSTELEMHANDLE *pReply, SHORT sReply, RCSTRUCT *pRC)
{
    LIBREPLYDATA data{};
    if (const uint16_t rcLib =
            LibGetReplyInfo(pReply, sReply, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, nullptr);
        rcLib != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibGetReplyInfo", rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    const void *pWhole = nullptr;
    if (const uint16_t rcLib = LibGetReply(pReply, LC_WHICH_REPLY, sReply, &pWhole); rcLib != 0 || !pWhole) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibGetReplyInfo", rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    auto *pHolder = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(USERACCESSSTRUCT_SIZE));
    if (!pHolder)
        return FM_RC_NO_MEMORY;
    pHolder->ulStruct = USERACCESSSTRUCT_STRUCT;
    pHolder->ulAccessLevel = 0;
    // The list of holders lies inside the reply; an entry that would reach
    // past the reply's end is not read.
    const auto *p = static_cast<const uint8_t *>(pWhole);
    const uint32_t cbReply = kqz::bytes::GetLe32(p);
    const auto *pItems = static_cast<const uint8_t *>(data.pItems);
    if (data.usValue > 0 && pItems && pItems >= p &&
        static_cast<size_t>(pItems - p) + kCheckOutRowUser + kCheckOutRowUserWidth <= cbReply) {
        const auto *pEntry = reinterpret_cast<const char *>(pItems);
        rows::Chars(pEntry, FM_ITEMID_SIZE - 1, pHolder->szItemID, sizeof pHolder->szItemID);
        rows::Chars(pEntry + kCheckOutRowUser, kCheckOutRowUserWidth, pHolder->useridCheckout,
                    sizeof pHolder->useridCheckout);
        CutAtBlanks(pHolder->useridCheckout, sizeof pHolder->useridCheckout);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pHolder);
    return 0;
}

// The part of CheckOutItem and CheckInItem after their check-list step.
struct HoldCall {
    bool fCheckOut;
    ULONG ulFunction;
    const char *pszSource;
    SHORT sEvent;
};

USHORT RunHoldCall(const HoldCall &call, QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID)
{
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fOrder = 0;
    USHORT rc = call.fCheckOut ? FmCheckOut(s, pszItemID, FM_HOLD_PERMANENT, 0, &pEntry, &fOrder, pRC)
                               : FmCheckIn(s, pszItemID, FM_HOLD_PERMANENT, 0, &pEntry, &fOrder, pRC);
    if (rc != 0)
        return rc;
    ItemRow item;
    {
        Request req(s, pRC);
        if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszItemID, kItemInfoKind, kOneRow, kRowsAsText);
            rcLib != 0)
            rc = req.Refused("LibQueryItemInfo", rcLib);
        else
            rc = req.Submit(call.fCheckOut ? FM_SUBMIT_COMMIT_LAST : FM_SUBMIT_COMMIT, call.ulFunction);
        if (rc == FM_RC_CHECKED_OUT_ELSEWHERE)
            rc = FM_RC_CHECKED_OUT_BY_OTHER;
        const USHORT rcFix = call.fCheckOut
                                 ? FmCheckOutFixUp(s, rc == 0, fOrder, pszItemID, FM_HOLD_PERMANENT, 0, pEntry, pRC)
                                 : FmCheckInFixUp(s, rc == 0, fOrder, pszItemID, FM_HOLD_PERMANENT, 0, pEntry, pRC);
        if (rcFix != 0) {
            (void)Report(rcFix, __LINE__, rcFix, call.pszSource);
            if (rc == 0)
                rc = rcFix;
        }
        if (rc == FM_RC_CHECKED_OUT_BY_OTHER && fOrder) {
            if (const USHORT rcHolder = HandHolder(req.reply(), kReplyFirst, pRC); rcHolder != 0)
                rc = rcHolder;
        }
        if (rc == 0)
            rc = ProcessQueryRows(fOrder ? kReplySecond : kReplyFirst, req.reply(), kOneRow, nullptr, nullptr,
                                  ProcessItemRow, &item, pRC);
        if ((rc = req.Release(rc)) != 0)
            return rc;
    }
    if ((item.usWipStatus & kWipInWorkFlow) == 0)
        return 0;
    // A session that records no events adds no order: nothing is sent then.
    bool fAdded = false;
    if ((rc = RecordItemEvent(s, pRC, pszItemID, call.sEvent, &fAdded)) != 0 || !fAdded)
        return rc;
    DOCSSRESPONSEINFO info{};
    rc = SubmitRequestBlock(s, FM_SUBMIT_COMMIT, call.ulFunction, &info, pRC);
    if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
        (void)LogDocSSError(&info);
        rc = static_cast<USHORT>(info.lFMCode);
    }
    return rc;
}

// ---- DropLostCheckOut ---------------------------------------------------------

// The holder of the item's first check-out row; rows of other items are
// passed over.
struct FirstHolder {
    const char *pszItemID;
    bool fFound = false;
    char szUser[SIM_USERID_SIZE] = {};
};

USHORT ProcessCheckOutRow(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUser, USHORT usColumns,
                          const void *pColumns)
{
    auto &w = *static_cast<FirstHolder *>(pUser);
    if (w.fFound)
        return 0;
    const std::optional<kqz::fm::Column> id = kqz::fm::FindColumn(pRow, usColumns, pColumns, kCheckOutRowItem);
    if (!id || id->fNull ||
        std::string_view(id->pValue, std::min(id->cbValue, kItemIdChars)) !=
            std::string_view(w.pszItemID, strnlen(w.pszItemID, kItemIdChars)))
        return 0;
    w.fFound = true;
    return kqz::fm::ReadCheckOutHolder(usRow, ulLimit, pRow, w.szUser, usColumns, pColumns);
}

// ---- ChangeItemAccess ---------------------------------------------------------

constexpr const char *kSourceChangeAccess = "FI\\FIPCHIA2";
constexpr uint32_t kItemRows = kListRows;
constexpr ULONG kItemMutexWait = FM_SESSION_MUTEX_WAIT;
constexpr size_t kClassTextRoom = 8;

// The holder record of another user's check-out of the handle's item.
USHORT HandHolderOf(const char *pszUser, const char *pszItemID, RCSTRUCT *pRC)
{
    auto *pHolder = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(USERACCESSSTRUCT_SIZE));
    if (!pHolder)
        return FM_RC_NO_MEMORY;
    pHolder->ulStruct = USERACCESSSTRUCT_STRUCT;
    rows::Chars(pszUser, SIM_USERID_SIZE - 1, pHolder->useridCheckout, sizeof pHolder->useridCheckout);
    rows::Chars(pszItemID, FM_ITEMID_SIZE - 1, pHolder->szItemID, sizeof pHolder->szItemID);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pHolder);
    return 0;
}

// The user values of the handle's class, read again for update access.
USHORT ReloadUserAttrs(QX3SESSION *s, RCSTRUCT *pRC, ITEM *pItem)
{
    ATTRDATA *pList = nullptr;
    USHORT usCount = 0, usView = 0;
    if (const USHORT rc = BuildOpenAttrList(s, pItem->usIndexClass, &pList, &usCount, &usView); rc != 0)
        return rc;
    pItem->pattrUser = pList;
    pItem->usNumUserAttrs = usCount;
    pItem->usBaseViewID = usView;
    if (usCount == 0)
        return 0;
    Request req(s, pRC);
    USHORT rc = SearchItemByID(req.lib(), pItem->itemidItem, usView, pRC);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_CHANGEITEMACCESS);
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kOneRow, nullptr, nullptr, ProcessItemAttrRow, pList, pRC);
    return req.Release(rc);
}

USHORT RunChangeItemAccess(QX3SESSION *s, RCSTRUCT *pRC, ITEM *pItem, USHORT usLevel)
{
    if (usLevel != FM_ACCESS_READ && usLevel != FM_ACCESS_UPDATE)
        return FM_RC_BAD_ACCESS_LEVEL;
    if (usLevel == pItem->usAccessLevel)
        return FM_RC_BAD_ACCESS_LEVEL;
    if (usLevel == FM_ACCESS_READ && pItem->bModified)
        return FM_RC_UNSAVED_CHANGES;
    const char *id = pItem->itemidItem;
    const auto hHandle = reinterpret_cast<uintptr_t>(pItem);
    const bool fUpdate = usLevel == FM_ACCESS_UPDATE;

    Request req(s, pRC);
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), id, kItemInfoKind, kItemRows, kRowsAsText); rcLib != 0)
        return req.Refused("LibQueryItemInfo", rcLib);
    if (const USHORT rc = QueryItemDB(req.lib(), id, nullptr, FM_QUERYDB_CHECKOUT, pRC); rc != 0)
        return rc;
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fOrder = 0;
    USHORT rc = fUpdate ? FmCheckOut(s, id, FM_HOLD_OPENITEM, hHandle, &pEntry, &fOrder, pRC)
                        : FmCheckIn(s, id, FM_HOLD_OPENITEM, hHandle, &pEntry, &fOrder, pRC);
    if (rc != 0) {
        (void)LibAbortRequest(req.lib());
        return rc;
    }
    if ((rc = QueryItemDB(req.lib(), id, nullptr, FM_QUERYDB_CHECKOUT, pRC)) == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_CHANGEITEMACCESS);
    const bool fOther = rc == FM_RC_CHECKED_OUT_ELSEWHERE || rc == FM_RC_CHECKED_OUT_BY_OTHER;
    const USHORT rcFix = fUpdate ? FmCheckOutFixUp(s, rc == 0, fOrder, id, FM_HOLD_OPENITEM, hHandle, pEntry, pRC)
                                 : FmCheckInFixUp(s, rc == 0, fOrder, id, FM_HOLD_OPENITEM, hHandle, pEntry, pRC);
    if (rcFix != 0) {
        (void)Report(rcFix, __LINE__, rcFix, kSourceChangeAccess);
        if (rc == 0)
            rc = rcFix;
    }
    if (rc != 0 && !fOther)
        return req.Release(rc);

    char szHolder[SIM_USERID_SIZE] = {};
    if (fOther) {
        rc = ProcessQueryRows(kReplySecond, req.reply(), kItemRows, nullptr, nullptr, ProcessCheckedOutProc, szHolder,
                              pRC);
        if (rc == 0)
            rc = HandHolderOf(szHolder, id, pRC);
        if (rc != 0)
            return req.Release(rc);
    }

    if ((rc = sRequestMutexSem(pItem->hmtxItemSem, kItemMutexWait)) != 0) {
        (void)Report(rc, __LINE__, rc, kSourceChangeAccess);
        return req.Release(rc);
    }
    if (!fOther) {
        pItem->bModified = 0;
        pItem->usAccessLevel = usLevel;
        FreeOpenAttrList(pItem->pattrUser);
        pItem->pattrUser = nullptr;
        pItem->usNumUserAttrs = 0;
    }
    const char *pszHolder = fOther ? szHolder : fUpdate ? s->pszUserIDSession : "";
    rc =
        SetOpenAttrValue(pItem->pattrSystem, OIM_ID_CHECKOUT, true, pszHolder, strnlen(pszHolder, SIM_USERID_SIZE - 1));
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kOneRow, nullptr, nullptr, ProcessItemSysAttrRow,
                              pItem->pattrSystem, pRC);
    rc = req.Release(rc);
    if (rc == 0 && fOther)
        rc = FM_RC_CHECKED_OUT_BY_OTHER;
    if (rc == 0) {
        char szClass[kClassTextRoom] = {};
        if (GetOpenAttrValue(pItem->pattrSystem, OIM_ID_CLASS, szClass, sizeof szClass) == 0)
            pItem->usIndexClass = static_cast<USHORT>(std::strtoul(szClass, nullptr, 10));
        if (pItem->usIndexClass != 0 && fUpdate)
            rc = ReloadUserAttrs(s, pRC, pItem);
    }
    (void)sReleaseMutexSem(pItem->hmtxItemSem);
    return rc;
}

} // namespace

// ---- shared pieces ------------------------------------------------------------

USHORT QueryItemsByName(QX3SESSION *s, PLIBSESSION pLib, const char *pszName, ULONG ulMaxRows, RCSTRUCT *pRC)
{
    ATTRVALUELIST name{};
    name.lAttrType = kSqlVarChar;
    name.sLength = static_cast<int16_t>(pszName ? std::strlen(pszName) : 0);
    name.value.pszValue = pszName ? pszName : "";
    if (const uint16_t rcLib = LibStatQuery(pLib, kQueryItemsByName, ulMaxRows, kRowsAsText, 0, 1, &name); rcLib != 0) {
        (void)ReturnExtError(s, FM_RC_LIBCLIENT_FAILED, "LibStatQuery", rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return 0;
}

USHORT ProcessCheckedOutItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *)
{
    auto **ppCursor = static_cast<char **>(pUserData);
    if (!pRow || !ppCursor || !*ppCursor)
        return 0;
    rows::Fixed(pRow, 0, FM_ITEMID_SIZE - 1, *ppCursor, FM_ITEMID_SIZE);
    *ppCursor += FM_ITEMID_SIZE;
    return 0;
}

USHORT ProcessItemFlagsRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *)
{
    if (pRow && pUserData)
        *static_cast<USHORT *>(pUserData) = static_cast<USHORT>(rows::Number(pRow, kItemRowWipStatus, rows::kSmall));
    return 0;
}

bool CheckedOutQueryText(const char *pszItemID, char *pszText, size_t cbText)
{
    if (!pszItemID || !pszText)
        return false;
    std::string text(kCheckedOutSelect);
    text += '\'';
    for (size_t i = 0; i < FM_ITEMID_SIZE - 1; ++i) {
        const auto c = static_cast<unsigned char>(pszItemID[i]);
        if (c < 0x20 || c == 0x7F)
            return false; // a NUL before the id's end, or a control character
        if (c == '\'')
            text += '\'';
        text += static_cast<char>(c);
    }
    text += '\'';
    if (text.size() + 1 > cbText)
        return false;
    std::memcpy(pszText, text.c_str(), text.size() + 1);
    return true;
}

USHORT DropLostCheckOut(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID)
{
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fFound = 0;
    USHORT rc = FmCheckOutStatus(s, pszItemID, &pEntry, &fFound, pRC);
    if (rc != 0 || !fFound)
        return rc;
    if ((rc = FmCheckOutStatusRelease(s, pszItemID, pEntry, pRC)) != 0)
        return rc;

    char szQuery[FM_QUERY_TEXT_BUFFER_SIZE];
    if (!CheckedOutQueryText(pszItemID, szQuery, sizeof szQuery))
        return FM_RC_BAD_ITEM_ID_ARG;
    Request req(s, pRC);
    if (const uint16_t rcLib = LibDynQuery(req.lib(), kListRows, szQuery, kRowsAsText); rcLib != 0)
        return req.Refused("LibDynQuery", rcLib);
    if ((rc = req.Submit(FM_SUBMIT_COMMIT, kFnGetTOCUpdates)) != 0)
        return req.Release(rc);
    FirstHolder first{pszItemID};
    if ((rc = req.Walk(kReplyFirst, kCountRowsLimit, ProcessCheckOutRow, &first)) != 0)
        return req.Release(rc);
    if ((rc = req.Release(0)) != 0)
        return rc;

    char szSelf[SIM_USERID_SIZE];
    rows::Chars(s->pszUserIDSession, SIM_USERID_SIZE - 1, szSelf, sizeof szSelf);
    CutAtBlanks(szSelf, sizeof szSelf);
    const bool fLost = !first.fFound || std::strcmp(first.szUser, szSelf) != 0;
    if (!fLost)
        return 0;
    if ((rc = FmCheckOutStatus(s, pszItemID, &pEntry, &fFound, pRC)) != 0) {
        (void)Report(rc, __LINE__, rc, kSourceTocUpdates);
        return rc;
    }
    if (!fFound)
        return 0;
    return FmCheckInFixUp(s, 1, 1, pszItemID, FM_HOLD_PERMANENT, 0, pEntry, pRC);
}

} // namespace kqz::fip

using namespace kqz::fip;

KQZ_BEGIN_C

KQZAPI USHORT CheckOutItem(void *pArgBlock)
{
    auto *d = static_cast<CHECKOUTITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    static constexpr HoldCall kCall{true, FM_FN_CHECKOUTITEM, kSourceCheckOut, FM_EVENT_CHECKOUT};
    return Done(pRC, RunHoldCall(kCall, d->pSession, pRC, d->pitemidItem));
}

KQZAPI USHORT CheckInItem(void *pArgBlock)
{
    auto *d = static_cast<CHECKINITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (!d->pitemidItem || d->pitemidItem[0] == '\0')
        return Done(pRC, FM_RC_NO_ITEM_ID);
    static constexpr HoldCall kCall{false, FM_FN_CHECKINITEM, kSourceCheckIn, FM_EVENT_CHECKIN};
    return Done(pRC, RunHoldCall(kCall, d->pSession, pRC, d->pitemidItem));
}

KQZAPI USHORT ChangeItemAccess(void *pArgBlock)
{
    auto *d = static_cast<CHANGEITEMACCESSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    // The handle stays alive while this call works on it.
    const kqz::fm::HandleUse use(FM_HANDLE_ITEM, d->hItem);
    if (!use.ok() || ulCheckInternalStruct(FM_HANDLE_ITEM, d->hItem) != 0)
        return Done(pRC, FM_RC_BAD_ITEM_HANDLE);
    return Done(pRC, RunChangeItemAccess(d->pSession, pRC, d->hItem, d->usAccessLevel));
}

KQZAPI USHORT ListCheckedOutItems(void *pArgBlock)
{
    auto *d = static_cast<LISTCHECKEDOUTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    char szUser[SIM_USERID_SIZE] = {};
    if (d->pszUserName) {
        if (const USHORT rc =
                ValidateString(d->pszUserName, 1, kUserNameMax, FM_RC_USERNAME_BAD_CHAR, FM_RC_USERNAME_BAD_LENGTH);
            rc != 0)
            return Done(pRC, rc);
        rows::Chars(d->pszUserName, kUserNameMax, szUser, sizeof szUser);
    } else {
        rows::Chars(s->pszUserIDSession, kUserNameMax, szUser, sizeof szUser);
    }
    if (NLSstrupr(szUser) != 0)
        return Done(pRC, Report(FM_RC_UPPERCASE_FAILED, __LINE__, FM_RC_UPPERCASE_FAILED, kSourceList));

    // Every check-out row of the user: the rows carry the time each
    // check-out was made, which lies before now for every one of them.
    Request req(s, pRC);
    if (const uint16_t rcLib =
            LibQueryCheckedoutInfo(req.lib(), nullptr, szUser, nullptr, nullptr, nullptr, kListRows, kRowsAsText);
        rcLib != 0)
        return Done(pRC, req.Refused("LibQueryCheckedOut", rcLib));
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTCHECKEDOUTITEMS);
    USHORT usRows = 0;
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kCountRowsLimit, &usRows, nullptr, nullptr, nullptr, pRC);
    if (rc != 0 || usRows == 0)
        return Done(pRC, req.Release(rc));
    auto *pIds = static_cast<char *>(FmAllocResultBlock(size_t{usRows} * FM_ITEMID_SIZE));
    if (!pIds)
        return Done(pRC, req.Release(FM_RC_NO_MEMORY));
    char *pCursor = pIds;
    rc = ProcessQueryRows(kReplyFirst, req.reply(), usRows, nullptr, nullptr, ProcessCheckedOutItemRow, &pCursor, pRC);
    rc = req.Release(rc);
    if (rc != 0) {
        if (FmTakeResultBlock(pIds))
            std::free(pIds);
        return Done(pRC, rc);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pIds);
    pRC->ulParam2 = usRows;
    return Done(pRC, 0);
}

KQZAPI USHORT StartTransaction(void *pArgBlock)
{
    auto *d = static_cast<STARTTRANSACTIONDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    if (const QX3SESSIONDATA *pCall = CallData(pRC); pCall && pCall->bInTransaction)
        return Done(pRC, FM_RC_IN_TRANSACTION);

    auto *h = static_cast<SIMSESSION *>(std::calloc(1, sizeof(SIMSESSION)));
    auto *data = static_cast<QX3SESSIONDATA *>(std::calloc(1, sizeof(QX3SESSIONDATA)));
    if (!h || !data) {
        std::free(h);
        std::free(data);
        return Done(pRC, FM_RC_NO_MEMORY);
    }
    std::memcpy(h->pszPlatformType, "QX3", sizeof h->pszPlatformType);
    h->pPlatsession = s;
    h->pvPlatformData = data;
    h->ulCheckData = SIM_CHECK_DATA;
    rows::Chars(s->pszUserIDSession, SIM_USERID_SIZE - 1, h->szUserID, sizeof h->szUserID);
    data->hOwnerSession = h;
    USHORT rc = sCreateMutexSem(&data->hmtxTransactionSem);
    if (rc == 0) {
        rc = FmLibDupSession(s, pRC, data, FM_DUP_TRANSACTION);
        if (rc == 0) {
            data->bInTransaction = 1;
            data->bTransactionError = 0;
            if ((rc = FmRegisterHandle(h)) != 0)
                (void)FmLibEndSession(s, pRC, data->pSession);
        }
        if (rc != 0)
            (void)sCloseMutexSem(data->hmtxTransactionSem);
    }
    if (rc != 0) {
        std::free(h);
        std::free(data);
        return Done(pRC, rc);
    }
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(h);
    return Done(pRC, 0);
}

KQZAPI USHORT EndTransaction(void *pArgBlock)
{
    auto *d = static_cast<ENDTRANSACTIONDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    if (d->usAction != FM_END_ROLLBACK && d->usAction != FM_END_COMMIT)
        return Done(pRC, FM_RC_BAD_END_ACTION);
    QX3SESSIONDATA *data = CallData(pRC);
    if (!data || !data->bInTransaction)
        return Done(pRC, FM_RC_NOT_A_TRANSACTION);
    if (const USHORT rc = sRequestMutexSem(data->hmtxTransactionSem, kTransactionWait); rc != 0)
        return Done(pRC, Report(rc, __LINE__, rc, kSourceEnd));
    SIMSESSION *h = data->hOwnerSession;
    if (!h || h->ulCheckData != SIM_CHECK_DATA || FmBeginHandleEnd(h) != 0) {
        (void)sReleaseMutexSem(data->hmtxTransactionSem);
        return Done(pRC, FM_RC_BAD_SESSION);
    }
    // A transaction in which a call failed is always rolled back.
    const bool fCommit = d->usAction == FM_END_COMMIT && !data->bTransactionError;
    data->bInTransaction = 0;
    DOCSSRESPONSEINFO info{};
    USHORT rc =
        SubmitRequestBlock(s, fCommit ? FM_SUBMIT_COMMIT : FM_SUBMIT_ROLLBACK, FM_FN_ENDTRANSACTION, &info, pRC);
    if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
        if (!fCommit && info.lLibraryCode == LS_RC_ROLLED_BACK) {
            rc = 0;
        } else {
            (void)LogDocSSError(&info);
            rc = static_cast<USHORT>(info.lFMCode);
        }
    }
    if (rc == 0)
        h->ulCheckData = 0;
    (void)sReleaseMutexSem(data->hmtxTransactionSem);
    if (rc != 0) {
        FmCancelHandleEnd(h);
        return Done(pRC, rc);
    }
    if ((rc = sRequestMutexSem(data->hmtxTransactionSem, kTransactionWait)) == 0) {
        rc = FmLibEndSession(s, pRC, data->pSession);
        if (rc == 0)
            data->pSession = nullptr;
        (void)sReleaseMutexSem(data->hmtxTransactionSem);
    }
    if (rc != 0) {
        FmCancelHandleEnd(h);
        return Done(pRC, rc);
    }
    (void)sCloseMutexSem(data->hmtxTransactionSem);
    FmRetireHandle(h);
    std::free(h);
    std::free(data);
    return Done(pRC, 0);
}

KQZ_END_C
