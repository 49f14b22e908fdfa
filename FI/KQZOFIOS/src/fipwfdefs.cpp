// The calls that create, change and delete the definitions of work baskets
// and work flows. Each definition is one item of its definition class; the
// calls use only the general item orders and numbered statistics queries.
// A creation or deletion takes two requests, each committed on its own: the
// first checks (access list found, work baskets valid, no items left), the
// second changes.
#include "fipwf.h"

#include "fipint.h"
#include "fiprows.h"
#include "fiptrans.h"
#include "kqzfmcore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kqz::fip::wf {

namespace {

using toc::CopyId;
using toc::kReply1;
using toc::kReply2;
using toc::kReply3;
using toc::kRowsCounted;

constexpr ULONG kFlowFunction = FM_FN_CREATEWORKFLOW; // every work-flow definition request
constexpr uint16_t kItemTypeBasket = 4, kItemTypeFlow = 32;
constexpr uint16_t kAddRow = 1, kChangeRow = 2;
constexpr uint32_t kAttrValues = 1;
constexpr int32_t kSqlVarchar = 448, kSqlInteger = 496, kSqlSmall = 500;
constexpr ULONG kNameRows = 10000, kAclRowsOfModify = 100, kTypeRows = 10000;
constexpr USHORT kTypeRowsRead = 100;
constexpr int16_t kLinkKindFlow = 5;
constexpr uint16_t kLinkAdd = 0;
constexpr char kNoLocation[] = "   ";
constexpr uint16_t kDiscardItem = 10;
constexpr char kNewItemId[] = "NullBlob";
constexpr USHORT kNoCheckOut = 0;
constexpr ULONG kHistoryLow = FM_WF_HISTORY_1, kHistoryHigh = FM_WF_HISTORY_2;

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// A caller's text of a fixed field, at most n characters, NUL-ended.
template <size_t N>
struct Text {
    char sz[N + 1];
    Text(const char *psz) { kqz::fi::rows::Chars(psz ? psz : "", N, sz, sizeof sz); }
};
using AclName = Text<FM_WF_ACLNAME_SIZE>;

ATTRVALUELIST TextValue(USHORT usAttr, const char *psz)
{
    ATTRVALUELIST v{};
    v.usAttrID = static_cast<int16_t>(usAttr);
    v.lAttrType = kSqlVarchar;
    // An empty text is no value.
    v.sLength = *psz ? -1 : 0;
    v.value.pszValue = psz;
    return v;
}
ATTRVALUELIST IntegerValue(USHORT usAttr, int32_t lValue)
{
    ATTRVALUELIST v{};
    v.usAttrID = static_cast<int16_t>(usAttr);
    v.lAttrType = kSqlInteger;
    v.sLength = -1;
    v.value.lValue = lValue;
    return v;
}
ATTRVALUELIST SmallValue(USHORT usAttr, int16_t sValue)
{
    ATTRVALUELIST v{};
    v.usAttrID = static_cast<int16_t>(usAttr);
    v.lAttrType = kSqlSmall;
    v.sLength = sizeof(int16_t);
    v.value.sValue = sValue;
    return v;
}

// The first row's item id of a name query; false when it has no row.
USHORT FirstItemId(Request &req, SHORT sReply, char (&szId)[FM_ITEMID_SIZE], bool *pfFound)
{
    USHORT usRows = 0;
    char *cursor = szId;
    // Only the first row is read: more rows than the limit still name it.
    USHORT rc = ProcessQueryRows(sReply, req.reply(), 1, &usRows, nullptr, ProcessItemIDRow, &cursor, req.pRC());
    if (rc == FM_RC_TOO_MANY_ROWS)
        rc = 0;
    *pfFound = usRows != 0;
    return rc;
}

// The access list's item id of its name, in a request of its own. 0, 8368,
// or the request's code.
USHORT LookUpAccessList(QX3SESSION *s, RCSTRUCT *pRC, const char *pszName, ULONG ulFunction,
                        char (&szAcl)[FM_ITEMID_SIZE])
{
    Request req(s, pRC);
    const AclName name(pszName);
    if (const USHORT rc = QueryItemsByName(s, req.lib(), name.sz, kNameRows, pRC); rc != 0)
        return rc;
    req.Added();
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    bool fFound = false;
    if (rc == 0)
        rc = FirstItemId(req, kReply1, szAcl, &fFound);
    if (rc == 0 && !fFound)
        rc = FM_RC_WF_ACL_NOT_FOUND;
    return req.Release(rc);
}

// The item-attributes block of a definition: its access list and, when
// given, its name.
LibItemInfoRecord DefinitionAttrs(const char *pszAcl, const char *pszName)
{
    LibItemInfoRecord r{};
    r.fAccess = 1;
    r.ulAccessKind = 0;
    CopyId(r.achAccessItem, pszAcl);
    if (pszName) {
        r.fDescription = 1;
        std::snprintf(r.achDescription, sizeof r.achDescription, "%s", pszName);
    }
    return r;
}

// The store, the attribute values and the item attributes of a new
// definition item into the open request. The buffer holds the placeholder
// while the orders are added; the store order puts the new id into it.
USHORT AddNewDefinition(Request &req, char *pszBuffer, uint16_t usItemType, const LibItemInfoRecord &store,
                        USHORT usClass, const char *pszAclForValues, const ATTRVALUELIST *pValues, uint16_t usValues,
                        const char *pszAcl, const char *pszPrefix)
{
    if (const uint16_t rcLib = LibStoreItemOnly(req.lib(), &store, usItemType, pszBuffer); rcLib != 0)
        return req.Refused("LibStoreItemOnly", rcLib);
    req.Added();
    if (const uint16_t rcLib =
            LibSetAttrValues(req.lib(), kAddRow, pszBuffer, usClass, kAttrValues, pszAclForValues, usValues, pValues);
        rcLib != 0)
        return req.Refused("LibSetAttrValues", rcLib);
    const DefinitionName name(pszPrefix, pszBuffer);
    const LibItemInfoRecord attrs = DefinitionAttrs(pszAcl, name.sz);
    if (const uint16_t rcLib = LibSetItemAttributes(req.lib(), pszBuffer, &attrs); rcLib != 0)
        return req.Refused("LibSetItemAttributes", rcLib);
    return 0;
}

// The buffer of a new definition's id, handed back on success.
struct NewId {
    char *psz = static_cast<char *>(FmAllocResultBlock(FM_ITEMID_SIZE));
    NewId()
    {
        if (psz)
            std::snprintf(psz, FM_ITEMID_SIZE, "%s", kNewItemId);
    }
    ~NewId()
    {
        if (psz && FmTakeResultBlock(psz))
            std::free(psz);
    }
    USHORT HandOver(RCSTRUCT *pRC)
    {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(psz);
        psz = nullptr;
        return 0;
    }
};

// ---- work baskets ---------------------------------------------------------------

// The six attribute values of a basket's record; the texts live in it.
struct BasketValues {
    Text<FM_WB_NAME_SIZE - 1> name;
    Text<FM_WB_USRFUN_SIZE - 1> fun;
    Text<FM_WB_USRDLL_SIZE - 1> dll;
    ATTRVALUELIST v[6];
    BasketValues(const WORKBASKETINFOSTRUCT &wb, const WORKBASKETATTRIDS &ids)
        : name(wb.szWorkBasketName), fun(wb.szWBUsrFun),
          dll(wb.szWBUsrDLL), v{TextValue(ids.usAttrWBName, name.sz),
                                IntegerValue(ids.usAttrWBLoadLimit, wb.usWBLoadLimit),
                                IntegerValue(ids.usAttrWBRmvAfterIdx, static_cast<int32_t>(wb.bRemoveAfterIndex)),
                                IntegerValue(ids.usAttrWBSystemCtl, static_cast<int32_t>(wb.bSystemCntl)),
                                TextValue(ids.usAttrWBUsrFun, fun.sz),
                                TextValue(ids.usAttrWBUsrDLL, dll.sz)}
    {
    }
    BasketValues(const BasketValues &) = delete;
    BasketValues &operator=(const BasketValues &) = delete;
};

USHORT CreateBasket(QX3SESSION *s, const WORKBASKETINFOSTRUCT &wb, RCSTRUCT *pRC)
{
    if (wb.szWorkBasketName[0] == '\0')
        return FM_RC_NO_WB_NAME;
    if (wb.chAccessListName[0] == '\0')
        return FM_RC_WF_ACL_NAME_REQUIRED;
    USHORT usClass = 0;
    WORKBASKETATTRIDS ids{};
    (void)GetWBClassAttrIDs(&usClass, &ids);
    NewId id;
    if (!id.psz)
        return FM_RC_NO_MEMORY;
    char acl[FM_ITEMID_SIZE] = {};
    if (const USHORT rc = LookUpAccessList(s, pRC, wb.chAccessListName, FM_FN_CREATEWORKBASKET, acl); rc != 0)
        return rc;
    const BasketValues values(wb, ids);
    LibItemInfoRecord store{};
    CoSetItemAttrsStoreOnly(&store, kItemTypeBasket);
    Request req(s, pRC);
    if (const USHORT rc =
            AddNewDefinition(req, id.psz, kItemTypeBasket, store, usClass, nullptr, values.v, 6, acl, kBasketPrefix);
        rc != 0)
        return rc;
    if (const USHORT rc = req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_CREATEWORKBASKET); rc != 0)
        return rc;
    return id.HandOver(pRC);
}

USHORT ModifyBasket(QX3SESSION *s, const char *pszId, const WORKBASKETINFOSTRUCT &wb, RCSTRUCT *pRC)
{
    if (!pszId)
        return FM_RC_NO_WB_ID;
    if (wb.szWorkBasketName[0] == '\0')
        return FM_RC_NO_WB_NAME;
    USHORT usClass = 0;
    WORKBASKETATTRIDS ids{};
    (void)GetWBClassAttrIDs(&usClass, &ids);
    const BasketValues values(wb, ids);
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszId);
    // The access list and the item's name stay as they are.
    Request req(s, pRC);
    if (const uint16_t rcLib = LibSetAttrValues(req.lib(), kChangeRow, id, usClass, kAttrValues, nullptr, 6, values.v);
        rcLib != 0)
        return req.Refused("LibSetAttrValues", rcLib);
    return req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_MODIFYWORKBASKET);
}

USHORT DiscardDefinition(Request &req, const char *pszId)
{
    char noRep[sizeof(uint32_t)] = {};
    if (const uint16_t rcLib = LibDiscardBlobs(req.lib(), kDiscardItem, 0, 1, pszId, noRep, 0, 0, 1); rcLib != 0)
        return req.Refused("LibDiscardBlobs", rcLib);
    req.Added();
    return 0;
}

USHORT DeleteBasket(QX3SESSION *s, const char *pszId, RCSTRUCT *pRC)
{
    if (!pszId)
        return FM_RC_NO_WB_ID;
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszId);
    {
        Request req(s, pRC);
        USHORT rc = QueryWBItemCount(req, id);
        if (rc == 0)
            rc = QueryById(req, kQueryLinksOfItem, kLinkRows, id);
        if (rc == 0)
            rc = QueryById(req, kQueryAwaitingBasket, 1, id);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_DELETEWORKBASKET);
        // The basket's own items first: they decide before the other counts.
        USHORT usItems = 0, usLinks = 0, usAwaiting = 0;
        if (rc == 0)
            rc = req.Walk(kReply1, 1, ProcessWFCount, &usItems);
        if (rc == 0 && usItems != 0)
            rc = FM_RC_WB_HOLDS_ITEMS;
        if (rc == 0)
            rc = req.Count(kReply2, kRowsCounted, &usLinks);
        if (rc == 0 && usLinks != 0)
            rc = FM_RC_WB_LINKED;
        if (rc == 0)
            rc = req.Walk(kReply3, 1, ProcessWFCount, &usAwaiting);
        if (rc == 0 && usAwaiting != 0)
            rc = FM_RC_WB_AWAITED;
        if (rc = req.Release(rc); rc != 0)
            return rc;
    }
    Request req(s, pRC);
    if (const USHORT rc = DiscardDefinition(req, id); rc != 0)
        return rc;
    return req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DELETEWORKBASKET);
}

// ---- work flows -------------------------------------------------------------------

// The type check of the listed work baskets: the distinct item types of the
// listed ids must be exactly one, 4. The ids stand in the query as quoted
// literals; one that cannot is no basket's.
struct TypeRows {
    USHORT types[kTypeRowsRead] = {};
};

// Submits the open request for the work-flow
// definitions after adding, when ids are listed, the query of their item
// types; then checks the types (8470). The reply stays for the caller.
USHORT SubmitWithWBTypeCheck(Request &req, ULONG ulFunction, SHORT sLastOrder, bool fCheck, WORKBASKETATTRIDS *pIds,
                             USHORT usCount, const char *pszIds)
{
    USHORT usClass = 0;
    if (fCheck)
        (void)GetWFClassAttrIDs(&usClass, pIds);
    else
        (void)GetWBClassAttrIDs(&usClass, pIds);
    const bool fQuery = fCheck && usCount != 0;
    if (fQuery) {
        std::string text = "SELECT DISTINCT SEMTYPE FROM QDTITEMS WHERE ITEMID IN (";
        for (USHORT i = 0; i < usCount; ++i) {
            if (i != 0)
                text += ", ";
            if (!toc::AppendIdLiteral(text, pszIds + size_t{i} * FM_ITEMID_SIZE))
                return FM_RC_NOT_A_WORKBASKET;
        }
        text += ")";
        if (const uint16_t rcLib = LibDynQuery(req.lib(), kTypeRows, text.c_str(), 1); rcLib != 0)
            return req.Refused("LibDynQuery", rcLib);
        req.Added();
    }
    if (const USHORT rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction); rc != 0 || !fQuery)
        return rc;
    TypeRows rows;
    USHORT usRows = 0;
    USHORT *cursor = rows.types;
    const auto sReply = static_cast<SHORT>(sLastOrder + 1);
    if (const USHORT rc = ProcessQueryRows(sReply, req.reply(), kTypeRowsRead, &usRows, nullptr, ProcessShortValueRow,
                                           &cursor, req.pRC());
        rc != 0 && rc != FM_RC_TOO_MANY_ROWS)
        return rc;
    return usRows == 1 && rows.types[0] == kItemTypeBasket ? 0 : FM_RC_NOT_A_WORKBASKET;
}

bool HistoryValid(USHORT usDisposition)
{
    return usDisposition >= kHistoryLow && usDisposition <= kHistoryHigh;
}

struct FlowValues {
    Text<FM_WF_NAME_SIZE - 1> name;
    ATTRVALUELIST v[2];
    FlowValues(const WFINFOSTRUCT &wf, const WORKBASKETATTRIDS &ids)
        : name(wf.szWorkFlowName), v{TextValue(ids.usAttrWBName, name.sz),
                                     SmallValue(ids.usAttrACL, static_cast<int16_t>(wf.cmdHistoryLogDisposition))}
    {
        // The name is required even where an empty text would make no value.
        v[0].sLength = -1;
    }
    FlowValues(const FlowValues &) = delete;
    FlowValues &operator=(const FlowValues &) = delete;
};

USHORT CreateFlow(QX3SESSION *s, const WFINFOSTRUCT &wf, RCSTRUCT *pRC)
{
    if (wf.usNbrWbIds != 0 && !wf.pWbIds)
        return FM_RC_WB_IDS_MISSING;
    if (!HistoryValid(wf.cmdHistoryLogDisposition))
        return FM_RC_BAD_HISTORY_DISP;
    NewId id;
    if (!id.psz)
        return FM_RC_NO_MEMORY;
    char acl[FM_ITEMID_SIZE] = {};
    WORKBASKETATTRIDS ids{};
    {
        Request req(s, pRC);
        const AclName name(wf.chAccessListName);
        if (const USHORT rc = QueryItemsByName(s, req.lib(), name.sz, kNameRows, pRC); rc != 0)
            return rc;
        req.Added();
        USHORT rc = SubmitWithWBTypeCheck(req, kFlowFunction, kReply1, true, &ids, wf.usNbrWbIds, wf.pWbIds);
        bool fFound = false;
        if (rc == 0)
            rc = FirstItemId(req, kReply1, acl, &fFound);
        if (rc == 0 && !fFound)
            rc = FM_RC_WF_ACL_NOT_FOUND;
        if (rc = req.Release(rc); rc != 0)
            return rc;
    }
    const FlowValues values(wf, ids);
    LibItemInfoRecord store{};
    CoSetItemAttrsStoreOnly(&store, kItemTypeFlow);
    store.ulAccessKind = 0;
    CopyId(store.achAccessItem, acl);
    Request req(s, pRC);
    if (const USHORT rc =
            AddNewDefinition(req, id.psz, kItemTypeFlow, store, ids.usViewID, acl, values.v, 2, acl, kFlowPrefix);
        rc != 0)
        return rc;
    for (USHORT i = 0; i < wf.usNbrWbIds; ++i) {
        char position[FM_ITEMID_SIZE];
        std::snprintf(position, sizeof position, "%05u", static_cast<unsigned>(i + 1));
        char basket[FM_ITEMID_SIZE];
        CopyId(basket, wf.pWbIds + size_t{i} * FM_ITEMID_SIZE);
        if (const uint16_t rcLib =
                LibLinkItems(req.lib(), id.psz, kNoLocation, kLinkKindFlow, basket, kNoLocation, position, kLinkAdd);
            rcLib != 0)
            return req.Refused("LibLinkItems", rcLib);
    }
    if (const USHORT rc = toc::SubmitWipUpdate(req, s, kFlowFunction, nullptr, kNoCheckOut, 0, nullptr, pRC); rc != 0)
        return rc;
    return id.HandOver(pRC);
}

USHORT ModifyFlow(QX3SESSION *s, const char *pszId, const WFINFOSTRUCT &wf, RCSTRUCT *pRC)
{
    if (!HistoryValid(wf.cmdHistoryLogDisposition))
        return FM_RC_BAD_HISTORY_DISP;
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszId);
    char acl[FM_ITEMID_SIZE] = {};
    WORKBASKETATTRIDS ids{};
    {
        Request req(s, pRC);
        const DefinitionName flow(kFlowPrefix, id);
        const AclName name(wf.chAccessListName);
        USHORT rc = QueryItemsByName(s, req.lib(), flow.sz, kNameRows, pRC);
        if (rc == 0) {
            req.Added();
            rc = QueryItemsByName(s, req.lib(), name.sz, kAclRowsOfModify, pRC);
        }
        if (rc == 0)
            rc = SubmitWithWBTypeCheck(req, kFlowFunction, kReply2, true, &ids, 0, nullptr);
        char found[FM_ITEMID_SIZE] = {};
        bool fFlow = false, fAcl = false;
        if (rc == 0)
            rc = FirstItemId(req, kReply1, found, &fFlow);
        if (rc == 0 && !fFlow)
            rc = FM_RC_WF_UNKNOWN;
        if (rc == 0)
            rc = FirstItemId(req, kReply2, acl, &fAcl);
        if (rc == 0 && !fAcl)
            rc = FM_RC_WF_ACL_NOT_FOUND;
        if (rc = req.Release(rc); rc != 0)
            return rc;
    }
    // The flow's work baskets and their order stay as they are.
    const FlowValues values(wf, ids);
    Request req(s, pRC);
    if (const uint16_t rcLib =
            LibSetAttrValues(req.lib(), kChangeRow, id, ids.usViewID, kAttrValues, nullptr, 2, values.v);
        rcLib != 0)
        return req.Refused("LibSetAttrValues", rcLib);
    req.Added();
    const LibItemInfoRecord attrs = DefinitionAttrs(acl, nullptr);
    if (const uint16_t rcLib = LibSetItemAttributes(req.lib(), id, &attrs); rcLib != 0)
        return req.Refused("LibSetItemAttributes", rcLib);
    return toc::SubmitWipUpdate(req, s, kFlowFunction, nullptr, kNoCheckOut, 0, nullptr, pRC);
}

USHORT DeleteFlow(QX3SESSION *s, const char *pszId, RCSTRUCT *pRC)
{
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszId);
    {
        Request req(s, pRC);
        const DefinitionName flow(kFlowPrefix, id);
        USHORT rc = CountFlowItems(req, id, false, nullptr);
        if (rc == 0)
            rc = QueryItemsByName(s, req.lib(), flow.sz, kNameRows, pRC);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT, kFlowFunction);
        USHORT usItems = 0;
        if (rc == 0)
            rc = req.Walk(kReply1, 1, ProcessWFCount, &usItems);
        if (rc == 0 && usItems != 0)
            rc = FM_RC_WF_HOLDS_ITEMS;
        char found[FM_ITEMID_SIZE] = {};
        bool fFlow = false;
        if (rc == 0)
            rc = FirstItemId(req, kReply2, found, &fFlow);
        if (rc == 0 && !fFlow)
            rc = FM_RC_WF_UNKNOWN;
        if (rc = req.Release(rc); rc != 0)
            return rc;
    }
    Request req(s, pRC);
    if (const USHORT rc = DiscardDefinition(req, id); rc != 0)
        return rc;
    return toc::SubmitWipUpdate(req, s, kFlowFunction, nullptr, kNoCheckOut, 0, nullptr, pRC);
}

} // namespace

} // namespace kqz::fip::wf

using namespace kqz::fip::wf;

KQZ_BEGIN_C

KQZAPI USHORT CreateWorkBasket(void *pArgBlock)
{
    auto *d = static_cast<CREATEWORKBASKETDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return Done(d->pRC, CreateBasket(d->pSession, *d->pWorkBasketInfo, d->pRC));
}

KQZAPI USHORT ModifyWorkBasket(void *pArgBlock)
{
    auto *d = static_cast<MODIFYWORKBASKETDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return Done(d->pRC, ModifyBasket(d->pSession, d->pWBitemID, *d->pWorkBasketInfo, d->pRC));
}

KQZAPI USHORT DeleteWorkBasket(void *pArgBlock)
{
    auto *d = static_cast<DELETEWORKBASKETDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return Done(d->pRC, DeleteBasket(d->pSession, d->pWBitemID, d->pRC));
}

KQZAPI USHORT CreateWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<CREATEWORKFLOWDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    // The ids travel beside the record, so that an asynchronous call's copy
    // of the block holds its own copy of them.
    d->pwfInfo->pWbIds = d->pWbIds;
    return Done(d->pRC, CreateFlow(d->pSession, *d->pwfInfo, d->pRC));
}

KQZAPI USHORT ModifyWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<MODIFYWORKFLOWDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return Done(d->pRC, ModifyFlow(d->pSession, d->pitemidWF, *d->pwfInfo, d->pRC));
}

KQZAPI USHORT DeleteWorkFlow(void *pArgBlock)
{
    auto *d = static_cast<DELETEWORKFLOWDATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    return Done(d->pRC, DeleteFlow(d->pSession, d->pitemidWF, d->pRC));
}

KQZ_END_C
