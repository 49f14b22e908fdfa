// The lists of the library's work baskets and work flows and the definition
// of one of them: from the session's caches when it keeps them, from the
// library server otherwise, with the same records either way.
#include "fipwf.h"

#include "fipint.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::fip::wf {

using toc::CharCriterion;
using toc::CopyId;
using toc::kReply1;
using toc::kReply2;
using toc::kReply3;
using toc::kReply4;
using toc::kRowsCounted;
using toc::kTextRows;
using toc::Row;

// Serves four exported calls that list baskets and flows and fetch one definition of either. Each
// entry point takes its argument block, clears the result structure and lets the validity of the
// session's cache pick one of two paths. The cache path copies from session entries; the library
// path fills a Request with queries, submits once and walks the replies in the order the queries
// were added. Results are blocks whose address goes into ulParam1 only on success; a failing path
// frees what it allocated. Done stores the code in ulRC and returns the same value.
DefinitionName::DefinitionName(const char *pszPrefix, const char *pszId)
{
    const size_t prefix = std::strlen(pszPrefix);
    std::memcpy(sz, pszPrefix, prefix);
    // A null id gives the prefix alone, and a longer one is cut at kIdChars, so sz needs room for
    // the prefix, kIdChars and the terminator.
    const size_t len = pszId ? strnlen(pszId, kIdChars) : 0;
    std::memcpy(sz + prefix, pszId ? pszId : "", len);
    // With a prefix of 6 characters and an id of 8, the terminator lands at index 14.
    sz[prefix + len] = '\0';
}

USHORT GetWFClassAttrIDs(USHORT *pusClass, WORKBASKETATTRIDS *pIds)
{
    *pIds = WORKBASKETATTRIDS{};
    pIds->usViewID = FM_WF_CLASS;
    pIds->usAttrWBName = FM_WF_ATTR_NAME;
    // The history attribute travels in the usAttrACL member, so a caller that wants a flow's
    // history disposition looks there.
    pIds->usAttrACL = FM_WF_ATTR_HISTORY;
    *pusClass = FM_WF_CLASS;
    return 0;
}

// Fills the structure by position: the values follow the member order of WORKBASKETATTRIDS, and
// reordering those members would silently reassign the attributes. The third member stays 0.
USHORT GetWBClassAttrIDs(USHORT *pusClass, WORKBASKETATTRIDS *pIds)
{
    *pIds = WORKBASKETATTRIDS{FM_WB_CLASS,          FM_WB_ATTR_NAME,     0,
                              FM_WB_ATTR_LOADLIMIT, FM_WB_ATTR_RMVAFTER, FM_WB_ATTR_SYSTEMCNTL,
                              FM_WB_ATTR_USRDLL,    FM_WB_ATTR_USRFUN};
    *pusClass = FM_WB_CLASS;
    return 0;
}

// Works in two modes. With fSubmit false it only adds the count query to the caller's request, and
// the caller submits and walks the reply itself; with fSubmit true it runs the whole request and
// stores the count in pInfo.
USHORT CountFlowItems(Request &req, const char *pszWFID, bool fSubmit, WFINFOSTRUCT *pInfo)
{
    if (const USHORT rc = QueryById(req, kQueryFlowItemCount, 1, pszWFID); rc != 0 || !fSubmit)
        return rc;
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETWORKFLOWINFO);
    // Reading reply 1 is right only when the count is the sole query in the request, as it is for
    // FlowFromCache.
    if (rc == 0)
        rc = req.Walk(kReply1, 1, ProcessWFCount, &pInfo->usNbrItemsinWf);
    return req.Release(rc);
}

namespace {

constexpr uint16_t kSearchWithValues = 2, kScopeAll = 3;
constexpr int16_t kCompareAll = 2;
constexpr int16_t kSqlVarchar = 448;
// Stays below 65535, the largest row count the USHORT in ListDefinitions can hold.
constexpr ULONG kListRows = 64000;
constexpr size_t kListNameChars = FM_WB_NAME_SIZE - 1;
// One less than the field size, which leaves room for the terminator.
constexpr size_t kFlowNameChars = FM_WF_NAME_SIZE - 1;
constexpr size_t kAclNameChars = FM_ITEMID_SIZE - 1;

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// Releases a result block only when FmTakeResultBlock accepts it; null is ignored, so error paths
// can call this without a test.
template <typename T>
void FreeBlock(T *p)
{
    if (p && FmTakeResultBlock(p))
        std::free(p);
}

// Ends the source at its first NUL before CopyCut sees it, so a view over a whole fixed-size field
// does not carry the bytes behind its text.
void CopyText(char *dst, size_t room, std::string_view src)
{
    CopyCut(dst, room, src.substr(0, strnlen(src.data(), src.size())));
}

// ---- the lists ------------------------------------------------------------------

// The list entries of the cached definitions, in cache order: each one's id
// and name from the fields id and name of its cache entry.
template <typename Entry, size_t cbId, size_t cbName>
USHORT BuildNameList(const Entry *pCache, USHORT usCount, RCSTRUCT *pRC, char (Entry::*id)[cbId],
                     char (Entry::*name)[cbName])
{
    // An empty cache is a success: usParam is 1, while ulParam1 and ulParam2 stay as List cleared
    // them. The caller has to test for a list before reading it.
    if (usCount == 0 || !pCache) {
        pRC->usParam = 1;
        return 0;
    }
    // The count is widened to size_t first, so the product is computed in that type.
    auto *list = static_cast<WFLISTSTRUCT *>(FmAllocResultBlock(size_t{usCount} * sizeof(WFLISTSTRUCT)));
    if (!list)
        return FM_RC_NO_MEMORY;
    for (USHORT i = 0; i < usCount; ++i) {
        WFLISTSTRUCT &e = list[i];
        e.ulStruct = WFLISTSTRUCT_STRUCT;
        CopyText(e.itemidWF, sizeof e.itemidWF, std::string_view(pCache[i].*id));
        CopyText(e.szWorkFlowName, sizeof e.szWorkFlowName, std::string_view(pCache[i].*name));
        Trace("..copied name %s id %s", e.szWorkFlowName, e.itemidWF);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = usCount;
    return 0;
}

// The cursor of one walk over the definition rows: the entry to fill next, and the attribute
// number under which this class keeps its name.
struct ListWalk {
    WFLISTSTRUCT *pNext;
    USHORT usNameAttr;
};

// One definition row into the next list entry: its id and its name.
USHORT ProcessDefListRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto &w = *static_cast<ListWalk *>(pUserData);
    // The cursor moves on with each row and has no end check; it relies on ListDefinitions having
    // sized the block from the count of the same reply.
    WFLISTSTRUCT &e = *w.pNext++;
    e.ulStruct = WFLISTSTRUCT_STRUCT;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        // The name is recognised by attribute number because it differs between the two classes,
        // the id by its fixed column name. Other columns are passed over.
        if (AttributeNumber(c.name) == w.usNameAttr)
            CopyText(e.szWorkFlowName, sizeof e.szWorkFlowName, Row::Varchar(&c).substr(0, kListNameChars));
        else if (kqz::fm::SameColumnName(c.name, "ITEMID"))
            Row::Text(&c, kIdChars, e.itemidWF, sizeof e.itemidWF);
        return true;
    });
    return 0;
}

// Every definition of the class, through the library server.
USHORT ListDefinitions(QX3SESSION *s, RCSTRUCT *pRC, USHORT usClass, USHORT usNameAttr, ULONG ulFunction)
{
    static const char blank[] = " ";
    // The length of 1 matches the single blank that the node points to.
    const LS_SEARCH_NODE all{kCompareAll, static_cast<int16_t>(usNameAttr), kSqlVarchar, 1, blank, nullptr};
    Request req(s, pRC);
    if (const uint16_t rcLib =
            LibItemSearch(req.lib(), usClass, kSearchWithValues, kScopeAll, kListRows, 1, 1, 1, &all);
        rcLib != 0)
        return req.Refused("LibItemSearch", rcLib);
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    USHORT usRows = 0;
    // The rows are counted before the walk because the block must have its full size when the
    // first row is written.
    if (rc == 0)
        rc = req.Count(kReply1, kRowsCounted, &usRows);
    WFLISTSTRUCT *list = nullptr;
    // With no rows nothing is allocated, and the call succeeds with a null list and a count of 0.
    if (rc == 0 && usRows != 0) {
        list = static_cast<WFLISTSTRUCT *>(FmAllocResultBlock(size_t{usRows} * sizeof(WFLISTSTRUCT)));
        if (!list)
            rc = FM_RC_NO_MEMORY;
        ListWalk walk{list, usNameAttr};
        // A failed allocation has set rc by now, so the walk never starts with a null cursor.
        if (rc == 0)
            rc = req.Walk(kReply1, kRowsCounted, ProcessDefListRow, &walk);
    }
    // Release comes before the test of rc, so a failure it returns also frees the list instead of
    // handing it out.
    rc = req.Release(rc);
    if (rc != 0) {
        FreeBlock(list);
        return rc;
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = usRows;
    return 0;
}

// A list call: from the cache when the session keeps it (the fields id and
// name of its entries), else from the library server (the class's name
// attribute).
template <typename Entry, size_t cbId, size_t cbName>
USHORT List(QX3SESSION *s, RCSTRUCT *pRC, bool fCached, const Entry *pCache, USHORT usCount, char (Entry::*id)[cbId],
            char (Entry::*name)[cbName], USHORT usClass, USHORT usNameAttr, ULONG ulFunction)
{
    // Clearing comes first, so that an empty or failed list does not leave the results of an
    // earlier call in the structure.
    toc::ClearResults(pRC);
    // The member pointers let one template serve both cache entry types, with the array sizes
    // deduced from the fields. The class, attribute and function numbers matter only on the
    // library path.
    if (fCached)
        return Done(pRC, BuildNameList(pCache, usCount, pRC, id, name));
    return Done(pRC, ListDefinitions(s, pRC, usClass, usNameAttr, ulFunction));
}

// ---- the definitions --------------------------------------------------------------

// The privilege string of a definition row: 400 characters, those the
// column lacks '0'.
void CopyPrivString(const Column &c, char *psz)
{
    // Filling first and overlaying afterwards supplies the missing characters: a column of "110"
    // gives "110" followed by 397 zeros, and a longer column is cut at 400. The target needs one
    // more byte for the terminator.
    std::memset(psz, '0', FM_PRIV_CHARS);
    std::memcpy(psz, c.pValue, std::min<size_t>(c.cbValue, FM_PRIV_CHARS));
    psz[FM_PRIV_CHARS] = '\0';
}

// The record being filled, plus a mark that a row arrived at all; without it an unknown id would
// look like a basket with no values.
struct BasketRow {
    WORKBASKETINFOSTRUCT *pInfo;
    bool fFound;
};

// Copies the columns of a definition row into the basket record, choosing the field by attribute
// number. The order of the columns does not matter.
USHORT ProcessWBInfoRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto &r = *static_cast<BasketRow *>(pUserData);
    WORKBASKETINFOSTRUCT &wb = *r.pInfo;
    r.fFound = true;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        switch (AttributeNumber(c.name)) {
        case FM_WB_ATTR_NAME: CopyText(wb.szWorkBasketName, sizeof wb.szWorkBasketName, Row::Varchar(&c)); break;
        case FM_WB_ATTR_USRFUN: CopyText(wb.szWBUsrFun, sizeof wb.szWBUsrFun, Row::Varchar(&c)); break;
        case FM_WB_ATTR_USRDLL: CopyText(wb.szWBUsrDLL, sizeof wb.szWBUsrDLL, Row::Varchar(&c)); break;
        case FM_WB_ATTR_LOADLIMIT: wb.usWBLoadLimit = static_cast<USHORT>(Row::Number(&c)); break;
        case FM_WB_ATTR_RMVAFTER: wb.bRemoveAfterIndex = static_cast<BOOL32>(Row::Number(&c)); break;
        case FM_WB_ATTR_SYSTEMCNTL: wb.bSystemCntl = static_cast<BOOL32>(Row::Number(&c)); break;
        default:
            // The privilege column is matched by the start of its name, since none of the
            // attribute numbers above stands for it.
            if (kqz::fm::ColumnNameStartsWith(c.name, "EVAL"))
                CopyPrivString(c, wb.szWorkBasketPrivString);
            break;
        }
        return true;
    });
    return 0;
}

// The flow counterpart of BasketRow: FlowFromLibrary reads fFound after the walk to tell an
// unknown id from a found one.
struct FlowRow {
    WFINFOSTRUCT *pInfo;
    bool fFound;
};

// Takes only the name, the history disposition and the privilege string from the row. The baskets,
// access list and item count come from other replies.
USHORT ProcessWFInfoRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto &r = *static_cast<FlowRow *>(pUserData);
    WFINFOSTRUCT &wf = *r.pInfo;
    r.fFound = true;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        switch (AttributeNumber(c.name)) {
        case FM_WF_ATTR_NAME:
            CopyText(wf.szWorkFlowName, sizeof wf.szWorkFlowName, Row::Varchar(&c).substr(0, kFlowNameChars));
            break;
        case FM_WF_ATTR_HISTORY: wf.cmdHistoryLogDisposition = static_cast<USHORT>(Row::Number(&c)); break;
        default:
            if (kqz::fm::ColumnNameStartsWith(c.name, "EVAL"))
                CopyPrivString(c, wf.szWorkFlowPrivString);
            break;
        }
        return true;
    });
    return 0;
}

// The access list's name of a definition row: its first column, at most 16
// characters (user data: the record's field).
USHORT ProcessDefNameRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    const Row row(pRow, usColumns, pColumns);
    const Column *c = row.At(0);
    auto *psz = static_cast<char *>(pUserData);
    // The column's type picks the reader. A missing first column fails this test and takes the
    // other branch.
    if (c && c->usType == kSqlVarchar)
        CopyText(psz, FM_WF_ACLNAME_SIZE, Row::Varchar(c).substr(0, kAclNameChars));
    else
        Row::Text(c, kAclNameChars, psz, FM_WF_ACLNAME_SIZE);
    // Trimming after both branches gives the same name whether or not the column was padded with
    // blanks.
    TrimTrailingBlanks(psz);
    return 0;
}

// Adds the query of the name of a definition's access list. The library's
// item-name query names the item it is given, which for a definition item
// is the definition itself ("KQZ$WB..."), so the access list is reached
// through the definition's access-list code. An id that cannot stand in the
// query text is no definition's and finds nothing.
USHORT QueryAccessListName(Request &req, const char *pszDefId)
{
    // The join goes from the definition d to its access-list code c, and from there to the item a
    // that is the access list, whose name is selected.
    std::string text = "SELECT a.ITEMNAME FROM QDTITEMS d, QDTACCESSCODES c, QDTITEMS a WHERE d.ITEMID = ";
    if (!toc::AppendIdLiteral(text, pszDefId))
        text += "''";
    text += " AND c.ACCESSLISTCODE = d.ACCESSLISTCODE AND a.ITEMID = c.ACCESSLISTITEMID";
    if (const uint16_t rcLib = LibDynQuery(req.lib(), 1, text.c_str(), kTextRows); rcLib != 0)
        return req.Refused("LibDynQuery", rcLib);
    req.Added();
    return 0;
}

// Builds the record from the cache entry alone. The lookup precedes the allocation, so an unknown
// id leaves nothing to free.
USHORT BasketFromCache(QX3SESSION *s, const char *pszId, RCSTRUCT *pRC)
{
    const WORKBASKETCACHEINFO *e = FindWBIDInCache(s, pszId);
    if (!e)
        return FM_RC_WB_UNKNOWN;
    auto *wb = static_cast<WORKBASKETINFOSTRUCT *>(FmAllocResultBlock(sizeof(WORKBASKETINFOSTRUCT)));
    if (!wb)
        return FM_RC_NO_MEMORY;
    wb->cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    CopyText(wb->szWorkBasketName, sizeof wb->szWorkBasketName, e->szWorkBasketName);
    CopyText(wb->chAccessListName, sizeof wb->chAccessListName, e->szAccessListName);
    wb->usWBLoadLimit = e->usWBLoadLimit;
    wb->bRemoveAfterIndex = e->fRemoveAfterIndex;
    wb->bSystemCntl = e->fSystemCntl;
    CopyText(wb->szWBUsrFun, sizeof wb->szWBUsrFun, e->szWBUsrFun);
    CopyText(wb->szWBUsrDLL, sizeof wb->szWBUsrDLL, e->szWBUsrDLL);
    // The cache holds the privileges in another form than the record; expanding them fills the
    // same field that CopyPrivString fills on the library path.
    ExpandPrivString(e->achWBPrivString, wb->szWorkBasketPrivString);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(wb);
    return 0;
}

// Puts two queries into one request: the definition search answers as reply 1, the access list's
// name as reply 2. The record is allocated first because the walks write straight into it.
USHORT BasketFromLibrary(QX3SESSION *s, const char *pszId, RCSTRUCT *pRC)
{
    auto *wb = static_cast<WORKBASKETINFOSTRUCT *>(FmAllocResultBlock(sizeof(WORKBASKETINFOSTRUCT)));
    if (!wb)
        return FM_RC_NO_MEMORY;
    wb->cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    USHORT usClass = 0;
    // Only the class number is used here; ids is filled because the call requires it.
    WORKBASKETATTRIDS ids{};
    (void)GetWBClassAttrIDs(&usClass, &ids);
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszId);
    Request req(s, pRC);
    USHORT rc = SearchItemByID(req.lib(), id, usClass, pRC);
    if (rc == 0) {
        req.Added();
        rc = QueryAccessListName(req, id);
    }
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETWORKBASKETINFO);
    BasketRow row{wb, false};
    if (rc == 0)
        rc = req.Walk(kReply1, kRowsCounted, ProcessWBInfoRow, &row);
    // A search without rows is not an error to the request, so the unknown basket is detected
    // here, before reply 2 is read.
    if (rc == 0 && !row.fFound)
        rc = FM_RC_WB_UNKNOWN;
    if (rc == 0)
        rc = req.Walk(kReply2, 1, ProcessDefNameRow, wb->chAccessListName);
    // The request is released on success and failure alike, and only its final code decides
    // between freeing the record and handing it over.
    rc = req.Release(rc);
    if (rc != 0) {
        FreeBlock(wb);
        return rc;
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(wb);
    return 0;
}

// A flow's record and its block of work-basket ids, freed together unless
// the call hands them over.
struct FlowResult {
    // Allocated as the object is created; the constructor cannot report a failure, so users test
    // wf for null before anything else.
    WFINFOSTRUCT *wf = static_cast<WFINFOSTRUCT *>(FmAllocResultBlock(sizeof(WFINFOSTRUCT)));
    FlowResult()
    {
        if (wf)
            wf->cbStruct = WFINFOSTRUCT_STRUCT;
    }
    ~FlowResult()
    {
        // The id block goes first, because its address is stored in the record that is freed next.
        if (wf)
            FreeBlock(wf->pWbIds);
        FreeBlock(wf);
    }
    // The id block of n slots. 0 or 5001.
    USHORT AllocIds(USHORT n)
    {
        wf->pWbIds = static_cast<char *>(FmAllocResultBlock(size_t{n} * FM_ITEMID_SIZE));
        if (!wf->pWbIds)
            return FM_RC_NO_MEMORY;
        // The count is set only once the block exists, so it never announces slots that were not
        // allocated.
        wf->usNbrWbIds = n;
        return 0;
    }
    // Passes ownership to the caller. Clearing wf turns the destructor into a no-op; the id block
    // goes along through pWbIds and has to be freed separately by the receiver.
    void HandOver(RCSTRUCT *pRC)
    {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(wf);
        wf = nullptr;
    }
};

// Copies the cached definition, but an item count still needs the library server, since the cache
// entry supplies none here. Early returns leave the cleanup to FlowResult.
USHORT FlowFromCache(QX3SESSION *s, const char *pszId, bool fItemCount, RCSTRUCT *pRC)
{
    const WORKFLOWCACHEINFO *e = FindWFIDInCache(s, pszId);
    if (!e)
        return FM_RC_WF_UNKNOWN;
    FlowResult r;
    if (!r.wf)
        return FM_RC_NO_MEMORY;
    WFINFOSTRUCT &wf = *r.wf;
    CopyText(wf.szWorkFlowName, sizeof wf.szWorkFlowName, e->szWorkFlowName);
    CopyText(wf.chAccessListName, sizeof wf.chAccessListName, e->szAccessListName);
    wf.cmdHistoryLogDisposition = e->usHistoryLogDisposition;
    ExpandPrivString(e->achWFPrivString, wf.szWorkFlowPrivString);
    if (e->usNbrWbIds != 0 && e->pWbIds) {
        if (const USHORT rc = r.AllocIds(e->usNbrWbIds); rc != 0)
            return rc;
        // Copies the slots as one run, keeping the cache's basket order; 3 baskets take 3 times
        // FM_ITEMID_SIZE bytes.
        std::memcpy(wf.pWbIds, e->pWbIds, size_t{e->usNbrWbIds} * FM_ITEMID_SIZE);
        // A flow without baskets holds no items: it is not counted.
        if (fItemCount) {
            // The count gets a request of its own, submitted at once, as this path has no other
            // query to share it with.
            Request req(s, pRC);
            if (const USHORT rc = CountFlowItems(req, e->szWFItemID, true, &wf); rc != 0)
                return rc;
        }
    }
    r.HandOver(pRC);
    return 0;
}

// One basket of a flow together with the link id that gives its place, kept until all links are
// there and can be sorted.
struct FlowLink {
    std::string basket, position;
};

USHORT ProcessFlowLinkRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    const Row row(pRow, usColumns, pColumns);
    char basket[FM_ITEMID_SIZE], position[FM_ITEMID_SIZE];
    row.Text("CHILDITEMID", kIdChars, basket, sizeof basket);
    row.Text("LINKITEMID", kIdChars, position, sizeof position);
    static_cast<std::vector<FlowLink> *>(pUserData)->push_back({basket, position});
    return 0;
}

// Gathers everything in one submission. The replies follow the order of adding: 1 the definition,
// 2 the basket links, 3 the access list's name, 4 the item count if asked for. Adding or moving a
// query means renumbering the walks below.
USHORT FlowFromLibrary(QX3SESSION *s, const char *pszId, bool fItemCount, RCSTRUCT *pRC)
{
    FlowResult r;
    if (!r.wf)
        return FM_RC_NO_MEMORY;
    WFINFOSTRUCT &wf = *r.wf;
    USHORT usClass = 0;
    WORKBASKETATTRIDS ids{};
    (void)GetWFClassAttrIDs(&usClass, &ids);
    char id[FM_ITEMID_SIZE];
    CopyId(id, pszId);
    Request req(s, pRC);
    USHORT rc = SearchItemByID(req.lib(), id, usClass, pRC);
    if (rc == 0) {
        req.Added();
        rc = QueryById(req, kQueryFlowLinks, kFlowLinkRows, id);
    }
    if (rc == 0)
        rc = QueryAccessListName(req, id);
    // Passing false only adds the query. It comes last, so leaving it out does not shift the other
    // replies.
    if (rc == 0 && fItemCount)
        rc = CountFlowItems(req, id, false, &wf);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETWORKFLOWINFO);
    FlowRow row{&wf, false};
    if (rc == 0)
        rc = req.Walk(kReply1, kRowsCounted, ProcessWFInfoRow, &row);
    if (rc == 0 && !row.fFound)
        rc = FM_RC_WF_UNKNOWN;
    // The links come ordered by basket; the flow's order is their link ids,
    // the baskets' positions ("00001" first).
    std::vector<FlowLink> links;
    if (rc == 0)
        rc = req.Walk(kReply2, kRowsCounted, ProcessFlowLinkRow, &links);
    // Comparing text gives numeric order because the positions are zero-padded: "00002" sorts
    // before "00010", whereas "2" would sort after "10". Equal positions keep the order of the
    // reply.
    std::stable_sort(links.begin(), links.end(),
                     [](const FlowLink &a, const FlowLink &b) { return a.position < b.position; });
    // A flow without links is valid and gets no id block.
    if (rc == 0 && !links.empty())
        rc = r.AllocIds(static_cast<USHORT>(links.size()));
    // The test of rc keeps the loop from writing when the id block could not be allocated. Basket
    // i goes to offset i times FM_ITEMID_SIZE.
    for (size_t i = 0; rc == 0 && i < links.size(); ++i)
        CopyId(wf.pWbIds + i * FM_ITEMID_SIZE, links[i].basket.c_str());
    if (rc == 0)
        rc = req.Walk(kReply3, 1, ProcessDefNameRow, wf.chAccessListName);
    // Reply 4 exists only if the count was asked for, so this condition must match the one that
    // added the query.
    if (rc == 0 && fItemCount)
        rc = req.Walk(kReply4, 1, ProcessWFCount, &wf.usNbrItemsinWf);
    // On failure the return lets FlowResult free the record and any id block already attached.
    if (rc = req.Release(rc); rc != 0)
        return rc;
    r.HandOver(pRC);
    return 0;
}

} // namespace

} // namespace kqz::fip::wf

using namespace kqz::fip::wf;

KQZ_BEGIN_C

KQZAPI USHORT ListWorkBaskets(void *pArgBlock)
{
    auto *d = static_cast<LISTWORKBASKETDATA *>(pArgBlock);
    QX3SESSION *s = d->pSession;
    // The cache pointer and count are passed even when the cache is not valid; List ignores them
    // then.
    return List(s, d->pRC, IsWBCacheValid(s), s->pWBCacheInfo, s->usNumWorkBaskets, &WORKBASKETCACHEINFO::szWBItemID,
                &WORKBASKETCACHEINFO::szWorkBasketName, FM_WB_CLASS, FM_WB_ATTR_NAME, FM_FN_LISTWORKBASKETS);
}

KQZAPI USHORT ListWorkFlows(void *pArgBlock)
{
    auto *d = static_cast<LISTWORKFLOWSDATA *>(pArgBlock);
    QX3SESSION *s = d->pSession;
    // Differs from the basket list only in the cache fields, class, name attribute and function
    // number it passes.
    return List(s, d->pRC, IsWFCacheValid(s), s->pWFCacheInfo, s->usNumWorkFlows, &WORKFLOWCACHEINFO::szWFItemID,
                &WORKFLOWCACHEINFO::szWorkFlowName, FM_WF_CLASS, FM_WF_ATTR_NAME, FM_FN_LISTWORKFLOWS);
}

KQZAPI USHORT GetWorkBasketInfo(void *pArgBlock)
{
    auto *d = static_cast<GETWORKBASKETINFODATA *>(pArgBlock);
    // Comes before the check of the id, so that a rejected call also leaves cleared results.
    kqz::fip::toc::ClearResults(d->pRC);
    if (!d->pitemidWB)
        return Done(d->pRC, FM_RC_WB_UNKNOWN);
    // A valid cache has the last word: an id it lacks is reported as unknown, without asking the
    // library server.
    if (IsWBCacheValid(d->pSession))
        return Done(d->pRC, BasketFromCache(d->pSession, d->pitemidWB, d->pRC));
    return Done(d->pRC, BasketFromLibrary(d->pSession, d->pitemidWB, d->pRC));
}

KQZAPI USHORT GetWorkFlowInfo(void *pArgBlock)
{
    auto *d = static_cast<GETWORKFLOWINFODATA *>(pArgBlock);
    kqz::fip::toc::ClearResults(d->pRC);
    if (!d->pszWorkflowItemID)
        return Done(d->pRC, FM_RC_WF_UNKNOWN);
    // Any nonzero flag asks for the item count.
    const bool fCount = d->fItemCount != 0;
    // As with baskets, there is no second try at the library server for a flow that a valid cache
    // does not list.
    if (IsWFCacheValid(d->pSession))
        return Done(d->pRC, FlowFromCache(d->pSession, d->pszWorkflowItemID, fCount, d->pRC));
    return Done(d->pRC, FlowFromLibrary(d->pSession, d->pszWorkflowItemID, fCount, d->pRC));
}

KQZ_END_C
