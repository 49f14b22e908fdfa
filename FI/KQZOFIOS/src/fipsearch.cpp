// Search: items found by expressions over their attributes, handed back as a
// list of item ids, a folder of the found items, or a snapshot per row.
//
// Every criterion is checked alone first (it parses, its attributes are in
// the view it names, or the classes whose views hold them are chosen), then
// composed with the caller's item-type, work-state and suspension filters as
// conditions on system attributes, parsed again, and added as one item-search
// order per view. One request carries every order; the rows of all replies
// are read twice, once to count and once to fill one result block.
//
// A folder result is made by the same requests an item creation sends (the
// store order and, with a class, the class's row without values), then the
// found items are linked into it fifty to a request. A failure while linking
// leaves the folder with the batches already sent.
#include "fipcache.h"
#include "fipint.h"
#include "fipsearch.h"
#include "kqz/ascii.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmreply.h"
#include "kqzfmrequest.h"
#include "kqzfmitem.h"
#include "kqzfmsearch.h"
#include "kqzfmtoc.h"
#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char *kComponent = "KQZFM";
constexpr const char *kSourceFolder = "FI\\FIPQUERY";
constexpr ULONG kLineFolderSem = 2079;

constexpr ULONG kNoLimit = 0xFFFFFFFFu;
constexpr ULONG kFlagAlways = 1;
constexpr USHORT kKindIds = 1, kKindUserAttrs = 2, kKindUserSystemAttrs = 3, kKindNoRows = 4;
constexpr USHORT kScopeStatDyn0 = 2, kScopeStatDyn1 = 3, kScopeStatDyn2 = 1, kScopeOther = 3;
constexpr ULONG kMaxMemListRequest = SIM_SEARCH_USER_SYSTEM_ATTR;
constexpr size_t kComposeRoom = 700;
constexpr size_t kMaxWipValues = 10;
constexpr size_t kLinkBatch = 50;
constexpr ULONG kWipAllowed = FM_WIPFILTER_ALL | FM_WIPFILTER_BITS;
constexpr USHORT kItemTypeDocument = 1, kItemTypeFolder = 2;
constexpr ULONG kFnCreateItem = 68;
constexpr USHORT kSetValuesAdd = 1;
constexpr ULONG kSetValuesFlag = 1;
constexpr int16_t kLinkFolderContent = 1;
constexpr uint16_t kLinkAdd = 0;
constexpr const char *kNoLocation = "   ";
constexpr SHORT kFirstReply = 1;
constexpr size_t kIdChars = FM_ITEMID_SIZE - 1;
constexpr ULONG kValueFlag = 0x10; // an attribute entry that holds a value

// The work-state values that one filter bit selects, per suspension filter:
// suspended (0x20), active (0x40), both (0x80).
struct WipBit {
    ULONG bit;
    std::vector<int> suspended, active, both;
};
const WipBit kWipBits[] = {
    {0x01, {33}, {65}, {33, 65}},
    {0x02, {34}, {66}, {34, 66}},
    {0x08, {40}, {72}, {40, 72}},
    {0x04, {36, 48}, {68, 80}, {36, 68, 48, 80}},
};
// Every work state, suspended or active.
const int kAllSuspended[] = {33, 34, 40, 36, 48};
const int kAllActive[] = {65, 66, 72, 68, 80};

std::string Format(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, pszFormat, again);
    va_end(again);
    return out;
}

bool CharType(LONG type)
{
    constexpr LONG kDate = 384, kTime = 388, kStamp = 392;
    return type == FM_VT_VARCHAR || type == FM_VT_CHAR || type == kDate || type == kTime || type == kStamp;
}

// ---- composing a criterion's text -------------------------------------------

const std::vector<int> &WipValuesOf(const WipBit &b, USHORT usSuspendFilter)
{
    if (usSuspendFilter == FM_SUSPEND_SUSPENDED)
        return b.suspended;
    if (usSuspendFilter == FM_SUSPEND_ACTIVE)
        return b.active;
    return b.both;
}

} // namespace

namespace kqz::fip {

// The criterion's text with the item-type, work-state and suspension
// conditions the filters ask for.
std::string ComposeSearchText(const char *pszSearch, USHORT usTypeFilter, ULONG fWipFilter, USHORT usSuspendFilter)
{
    std::string t;
    if (usTypeFilter == kItemTypeDocument || usTypeFilter == kItemTypeFolder)
        t = Format("((%s) AND A%-d EQ %d)", pszSearch, FM_SYS_ATTR_ITEMTYPE, usTypeFilter);
    else
        t = pszSearch;
    if (fWipFilter != FM_WIPFILTER_ALL) {
        std::vector<int> values;
        for (const WipBit &b : kWipBits)
            if (fWipFilter & b.bit)
                for (int v : WipValuesOf(b, usSuspendFilter))
                    if (values.size() < kMaxWipValues)
                        values.push_back(v);
        for (size_t i = 0; i < values.size(); ++i)
            t = i == 0 ? Format("((%s) AND (A%-d EQ %d ", t.c_str(), FM_SYS_ATTR_WIP, values[i])
                       : Format("%s OR A%-d EQ %d ", t.c_str(), FM_SYS_ATTR_WIP, values[i]);
        if (!values.empty())
            t += "))";
    } else if (usSuspendFilter == FM_SUSPEND_SUSPENDED || usSuspendFilter == FM_SUSPEND_ACTIVE) {
        const int *v = usSuspendFilter == FM_SUSPEND_SUSPENDED ? kAllSuspended : kAllActive;
        const int a = FM_SYS_ATTR_WIP;
        t = Format("((%s) AND (A%-d EQ %d OR A%-d EQ %d OR A%-d EQ %d OR A%-d EQ %d OR A%-d EQ %d))", t.c_str(), a,
                   v[0], a, v[1], a, v[2], a, v[3], a, v[4]);
    }
    return t;
}

} // namespace kqz::fip

namespace {

using kqz::fip::ComposeSearchText;

// ---- the checks -------------------------------------------------------------

bool IsComparison(USHORT op)
{
    return (op >= FM_OP_EQ && op <= FM_OP_LIKE) || (op >= FM_OP_NOTLIKE && op <= FM_OP_ISNOTNULL);
}

bool IsKnownSystemAttr(SHORT a)
{
    switch (a) {
    case FM_NODE_ATTR_ITEMID:
    case FM_NODE_ATTR_ITEMTYPE:
    case FM_NODE_ATTR_61442:
    case FM_NODE_ATTR_61449:
    case FM_NODE_ATTR_61448:
    case FM_NODE_ATTR_WIP:
    case FM_NODE_ATTR_USERTS: return true;
    default: return false;
    }
}

// 0 when every attribute is the view's or a known system attribute, else 6301.
USHORT TestAttributes(const QX3SESSION *s, const SESSIONVIEWINFO &view, const std::vector<SHORT> &attrs)
{
    for (SHORT a : attrs) {
        if (a == FM_NODE_ATTR_UNKNOWN)
            return FM_RC_SEARCH_BAD_ATTR;
        if (IsKnownSystemAttr(a))
            continue;
        bool found = false;
        for (USHORT i = 0; i < view.usNumAttrs && view.pAttrInfo && !found; ++i) {
            const ULONG at = view.pAttrInfo[i].ulAttrListIndex;
            found = s->pAttrDataList && at < s->ulNumAttrs && s->pAttrDataList[at].sConstant == a;
        }
        if (!found)
            return FM_RC_SEARCH_BAD_ATTR;
    }
    return 0;
}

// The parse result of one text, freed at the end of the scope.
struct Parsed {
    EXPRDATA e{};
    ~Parsed() { (void)FreeSearchExpression(&e); }
};

// The views each criterion searches, in order.
struct Plan {
    std::vector<std::vector<USHORT>> views;
};

USHORT CheckSearchCriteria(SEARCHDATA *d, Plan &plan)
{
    const QX3SESSION *s = d->pSession;
    if (d->ulMemListRequest > kMaxMemListRequest)
        d->ulMemListRequest = SIM_SEARCH_MEMLIST;
    const bool snapshots =
        d->ulMemListRequest == SIM_SEARCH_USER_ATTR || d->ulMemListRequest == SIM_SEARCH_USER_SYSTEM_ATTR;
    if (snapshots && d->usNumCriteria != 1)
        return FM_RC_SEARCH_BAD_ARG;
    if (d->usStatDyn == FM_STATDYN_REFUSED)
        return FM_RC_SEARCH_BAD_STATDYN;
    if ((d->fWipFilter & ~kWipAllowed) || ((d->fWipFilter & FM_WIPFILTER_ALL) && (d->fWipFilter & FM_WIPFILTER_BITS)))
        return FM_RC_SEARCH_BAD_WIPFILTER;
    if (d->usSuspendFilter != FM_SUSPEND_SUSPENDED && d->usSuspendFilter != FM_SUSPEND_ACTIVE &&
        d->usSuspendFilter != FM_SUSPEND_BOTH)
        return FM_RC_SEARCH_BAD_SUSPEND;
    if (d->pszItemFilter)
        return FM_RC_SEARCH_BAD_ARG;
    if (d->usNumCriteria == 0 || !d->pCriteria)
        return FM_RC_SEARCH_NO_CRITERIA;
    bool allSeen = false;
    for (USHORT i = 0; i < d->usNumCriteria; ++i) {
        const LIBSEARCHCRITERIASTRUCT &c = d->pCriteria[i];
        if (c.fSearch == FM_SEARCH_ALL_CLASSES) {
            if (allSeen)
                return FM_RC_SEARCH_TWO_ALL;
            allSeen = true;
            if (c.usViewID != 0)
                return FM_RC_SEARCH_VIEW_ID;
        } else if (c.fSearch == FM_SEARCH_VIEW) {
            if (c.usViewID == 0)
                return FM_RC_SEARCH_VIEW_ID;
        } else {
            return FM_RC_SEARCH_BAD_FSEARCH;
        }
    }
    if (s->usNumIndexClass == 0 || !s->pClassInfo)
        return FM_RC_SEARCH_NO_VIEW;

    const size_t room = size_t{s->usMaxNbrAttrsPerView} + 100;
    for (USHORT i = 0; i < d->usNumCriteria; ++i) {
        const LIBSEARCHCRITERIASTRUCT &c = d->pCriteria[i];
        std::vector<SHORT> attrs;
        {
            Parsed p;
            if (const USHORT rc = ParseSearchExpression(c.pszSearchString ? c.pszSearchString : "", &p.e); rc != 0)
                return rc;
            for (USHORT n = 0; n < p.e.usNumExpr; ++n) {
                const ITEMSEARCHCRITERION &nd = p.e.pLibExpressions[n];
                if (!IsComparison(nd.usOperator))
                    continue;
                if (std::find(attrs.begin(), attrs.end(), nd.sAttribute) != attrs.end())
                    continue;
                if (attrs.size() >= room)
                    return FM_RC_SEARCH_TOO_MANY_ATTRS;
                attrs.push_back(nd.sAttribute);
            }
        }
        std::vector<USHORT> views;
        if (c.fSearch == FM_SEARCH_ALL_CLASSES) {
            for (USHORT k = 0; k < s->usNumIndexClass; ++k) {
                const SESSIONCLASSINFO &cls = s->pClassInfo[k];
                if (cls.bSystemIndexClass || !cls.pViewInfo || cls.usCurrentViewIndex >= cls.usNumViews)
                    continue;
                const SESSIONVIEWINFO &v = cls.pViewInfo[cls.usCurrentViewIndex];
                if (TestAttributes(s, v, attrs) == 0)
                    views.push_back(v.usView);
            }
            if (views.empty())
                return FM_RC_SEARCH_NO_VIEW;
        } else {
            const SESSIONVIEWINFO *v = FindViewInCache(s, c.usViewID, nullptr);
            if (!v)
                return FM_RC_SEARCH_VIEW_UNKNOWN;
            if (const USHORT rc = TestAttributes(s, *v, attrs); rc != 0)
                return rc;
            views.push_back(c.usViewID);
        }
        plan.views.push_back(std::move(views));
    }
    return 0;
}

// ---- the request ----------------------------------------------------------------

// The call's library request and its response, freed at the end whatever
// happens; an open request that was never sent is dropped.
using kqz::fm::Request;

// ---- reading the rows -----------------------------------------------------------

// The distinct item ids of the rows, in the order they came.
struct IdList {
    char *pIds = nullptr; // room for ulRoom ids of FM_ITEMID_SIZE bytes
    ULONG ulRoom = 0;
    ULONG ulCount = 0;
    std::unordered_set<std::string> seen;
};

USHORT AddSearchResultID(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *)
{
    auto *l = static_cast<IdList *>(pUserData);
    if (!pRow)
        return 0;
    const std::string id(static_cast<const char *>(pRow), kIdChars);
    if (!l->seen.insert(id).second)
        return 0;
    if (l->ulCount >= l->ulRoom)
        return FM_RC_MISSING_ROW; // more rows than the first pass counted
    char *slot = l->pIds + size_t{l->ulCount} * FM_ITEMID_SIZE;
    std::memcpy(slot, id.data(), kIdChars);
    slot[kIdChars] = '\0';
    ++l->ulCount;
    return 0;
}

// ---- the search folder ------------------------------------------------------------

void SetSearchFolder(QX3SESSION *s, const char *pszId)
{
    if (const USHORT rc = sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); rc != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
        (void)UtlPrbMsg(rc, PRB_SEV_ERROR, kComponent, kSourceFolder, kLineFolderSem, rc, nullptr, code);
        return;
    }
    std::snprintf(s->szSearchFolderID, sizeof s->szSearchFolderID, "%s", pszId);
    (void)sReleaseMutexSem(s->hmtxUserExitSem);
}

// A new folder of the class given (0: none) holding the ids; its id into
// pszFolder (FM_ITEMID_SIZE bytes).
USHORT MakeSearchFolder(QX3SESSION *s, RCSTRUCT *pRC, USHORT usIndexClass, const char *pIds, ULONG ulCount,
                        char *pszFolder)
{
    {
        Request req(s, pRC);
        USHORT usView = 0;
        if (usIndexClass != 0) {
            const SESSIONCLASSINFO *cls = FindClassInCache(s, usIndexClass);
            if (!cls || !cls->pViewInfo || cls->usCurrentViewIndex >= cls->usNumViews)
                return FM_RC_CLASS_WITHOUT_VIEW;
            usView = cls->pViewInfo[cls->usCurrentViewIndex].usView;
        }
        LibItemInfoRecord info{};
        CoSetItemAttrsStoreOnly(&info, kItemTypeFolder);
        char id[LIB_ITEMID_BUFFER] = {};
        if (const uint16_t rcLib = LibStoreItemOnly(req.lib(), &info, kItemTypeFolder, id); rcLib != 0)
            return req.Refused("LibStoreItemOnly", rcLib);
        req.Added();
        if (usIndexClass != 0) {
            if (const uint16_t rcLib =
                    LibSetAttrValues(req.lib(), kSetValuesAdd, id, usView, kSetValuesFlag, nullptr, 0, nullptr);
                rcLib != 0)
                return req.Refused("LibSetAttrValues", rcLib);
        }
        if (const USHORT rc = req.SubmitOnly(FM_SUBMIT_COMMIT, kFnCreateItem); rc != 0)
            return rc;
        std::snprintf(pszFolder, FM_ITEMID_SIZE, "%.*s", static_cast<int>(kIdChars), id);
    }
    for (ULONG first = 0; first < ulCount; first += kLinkBatch) {
        Request req(s, pRC);
        const ULONG last = std::min<ULONG>(ulCount, first + kLinkBatch);
        for (ULONG i = first; i < last; ++i) {
            const char *item = pIds + size_t{i} * FM_ITEMID_SIZE;
            if (const uint16_t rcLib = LibLinkItems(req.lib(), pszFolder, kNoLocation, kLinkFolderContent, item,
                                                    kNoLocation, pszFolder, kLinkAdd);
                rcLib != 0)
                return req.Refused("LibLinkItems", rcLib);
            req.Added();
        }
        if (const USHORT rc = req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_SEARCH); rc != 0)
            return rc;
    }
    return 0;
}

// ---- snapshots ------------------------------------------------------------------

constexpr const char *kSourceSnapshots = "FI\\FIPSRCH2";
constexpr ULONG kTraceBit = 0x10;
constexpr ULONG kTraceLevel = 4;
constexpr ULONG kTraceLine = 1;
constexpr size_t kSystemAttrRoom = 186;
constexpr LONG kMaxValueRoom = 32767;
constexpr USHORT kTypeVarchar = 448, kTypeLongVarchar = 456;
constexpr USHORT kDataSmall = 3, kDataInteger = 4;
constexpr size_t kAttrColumnDigits = 9; // "ATTRIBUTE" before the five digits

// The system attributes a snapshot of the user and system attributes adds:
// id, data type, flags, the reply column that carries it.
struct SystemAttr {
    USHORT id, type;
    ULONG flags;
    std::string_view column;
};
constexpr SystemAttr kSnapshotSystemAttrs[] = {
    {FM_SYS_ATTR_WIP, 2, 2, "WIP"},
    {FM_SYS_ATTR_USERTS, 9, 2, "USERTS"},
    {FM_SYS_ATTR_ITEMNAME, 1, 6, "ITEMNAME"},
};

// The room a value of the data type takes in the text space, its NUL
// included; 0 for a type whose values are not kept.
size_t ValueRoom(const ATTRDATA &a)
{
    const LONG max = std::clamp<LONG>(a.lMaxLength, 0, kMaxValueRoom);
    switch (a.usDataType) {
    case 1:
    case 2:
    case 5: return static_cast<size_t>(max) + 1;
    case 3: return 7;
    case 4: return 12;
    case 6: return static_cast<size_t>(max) + 3;
    case 7: return 11;
    case 8: return 9;
    case 9: return 27;
    default: return 0;
    }
}

// One found row: the reply's view and the values of its columns.
struct FoundRow {
    USHORT usView = 0;
    std::string id, created, changed;
    long lType = 0;
    std::vector<std::pair<long, std::string>> values; // attribute id, value (empty: none)
};

struct RowWalk {
    USHORT usView = 0;
    bool fSystem = false;
    std::vector<FoundRow> *pRows = nullptr;
};

std::string ColumnText(const kqz::fip::Column &c)
{
    if (c.fNull || !c.pValue)
        return {};
    if (c.usType == kTypeVarchar || c.usType == kTypeLongVarchar)
        return c.cbValue < 2 ? std::string() : std::string(kqz::fip::ReadVarchar(c.pValue, c.cbValue - 2));
    std::string_view v(c.pValue, c.cbValue);
    v = v.substr(0, strnlen(v.data(), v.size()));
    return std::string(v);
}

// A found row as its columns give it: id, type, dates, every attribute value
// and, when asked, the system values, with the view of the reply it came
// from. The snapshot calls' reader fills only the attributes a known view
// already lists, so it cannot lay out rows of many views; every value is read
// within its column's width.
USHORT ReadSnapshotRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *w = static_cast<RowWalk *>(pUserData);
    FoundRow row;
    row.usView = w->usView;
    kqz::fip::ForEachColumn(pRow, usColumns, pColumns, [&](const kqz::fip::Column &c) {
        // The item table's columns come in the database's own case.
        const std::string upper = kqz::AsciiUpper(c.name);
        const std::string_view n = upper;
        if (n.substr(0, 2) == "AT") {
            const std::string digits(n.substr(std::min(n.size(), kAttrColumnDigits)));
            row.values.emplace_back(std::strtol(digits.c_str(), nullptr, 10), ColumnText(c));
        } else if (n == "ITEMID") {
            row.id = ColumnText(c).substr(0, kIdChars);
        } else if (n == "SEMTYPE") {
            row.lType = std::strtol(ColumnText(c).c_str(), nullptr, 10);
        } else if (n == "CREATED") {
            row.created = ColumnText(c);
        } else if (n == "CHANGED") {
            row.changed = ColumnText(c);
        } else if (w->fSystem) {
            // The item table's work-state column reads "WIPSTATUS".
            for (const SystemAttr &a : kSnapshotSystemAttrs)
                if (n == a.column || (a.id == FM_SYS_ATTR_WIP && n.substr(0, a.column.size()) == a.column))
                    row.values.emplace_back(a.id, ColumnText(c));
        }
        return true;
    });
    w->pRows->push_back(std::move(row));
    return 0;
}

// A value as a snapshot keeps it: numbers in plain decimal, blanks that pad
// a fixed text cut.
std::string SnapshotValue(std::string v, USHORT usDataType)
{
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    if (v.empty())
        return v;
    if (usDataType == kDataSmall || usDataType == kDataInteger)
        return std::to_string(std::strtol(v.c_str(), nullptr, 10));
    return v;
}

void TraceRoom(USHORT usDataType, size_t total)
{
    if (pCmnGlobalVarBlk && (pCmnGlobalVarBlk->ulLevelMask & kTraceBit))
        CmnLogFunc(CMN_COMP_CLIENTAPI, "Search", kTraceLevel, 0, kSourceSnapshots, kTraceLine, nullptr, CMN_TRACE_NO_RC,
                   "attr type %d new total %lu", static_cast<int>(usDataType), static_cast<unsigned long>(total));
}

// The snapshot block of the rows, each laid out with the view of the reply it
// came from. Its room is computed from the session's cached definitions, and
// every value is cut to its definition's room, so a value that a later
// definition lengthened never writes past the block.
USHORT SearchSnapshots(SEARCHDATA *d, RCSTRUCT *pRC, Request &req, const std::vector<USHORT> &orderViews, ULONG)
{
    const QX3SESSION *s = d->pSession;
    const bool fSystem = d->ulMemListRequest == SIM_SEARCH_USER_SYSTEM_ATTR;
    std::vector<FoundRow> rows;
    for (size_t r = 0; r < orderViews.size(); ++r) {
        RowWalk walk{orderViews[r], fSystem, &rows};
        if (const USHORT rc = ProcessQueryRowsL(static_cast<SHORT>(kFirstReply + r), req.reply(), 0, nullptr, nullptr,
                                                ReadSnapshotRow, &walk, pRC);
            rc != 0)
            return rc;
    }
    req.FreeReply();
    if (rows.empty())
        return 0;

    struct Layout {
        const SESSIONVIEWINFO *view;
        const SESSIONCLASSINFO *cls;
        size_t attrs;
    };
    std::vector<Layout> layout;
    std::vector<USHORT> traced;
    size_t cAttrs = 0, cbText = 0;
    for (const FoundRow &row : rows) {
        SESSIONCLASSINFO *cls = nullptr;
        const SESSIONVIEWINFO *view = FindViewInCache(s, row.usView, &cls);
        if (!view)
            return FM_RC_SEARCH_VIEW_UNKNOWN;
        const size_t n = view->usNumAttrs + (fSystem ? std::size(kSnapshotSystemAttrs) : 0);
        layout.push_back(Layout{view, cls, n});
        cAttrs += n;
        for (USHORT i = 0; i < view->usNumAttrs && view->pAttrInfo; ++i) {
            const ULONG at = view->pAttrInfo[i].ulAttrListIndex;
            if (s->pAttrDataList && at < s->ulNumAttrs) {
                cbText += ValueRoom(s->pAttrDataList[at]);
                if (std::find(traced.begin(), traced.end(), view->usView) == traced.end())
                    TraceRoom(s->pAttrDataList[at].usDataType, cbText);
            }
        }
        if (std::find(traced.begin(), traced.end(), view->usView) == traced.end())
            traced.push_back(view->usView);
        if (fSystem)
            cbText += kSystemAttrRoom;
    }
    const size_t n = rows.size();
    const size_t cb = n * (SNAPSHOTSTRUCT_SIZE + ICVIEWSTRUCT_SIZE) + cAttrs * ATTRLISTSTRUCT_SIZE + cbText;
    auto *block = static_cast<char *>(FmAllocResultBlock(cb));
    if (!block)
        return FM_RC_NO_MEMORY;
    auto *snaps = reinterpret_cast<SNAPSHOTSTRUCT *>(block);
    auto *views = reinterpret_cast<ICVIEWSTRUCT *>(block + n * SNAPSHOTSTRUCT_SIZE);
    auto *attrs = reinterpret_cast<ATTRLISTSTRUCT *>(block + n * (SNAPSHOTSTRUCT_SIZE + ICVIEWSTRUCT_SIZE));
    char *text = block + n * (SNAPSHOTSTRUCT_SIZE + ICVIEWSTRUCT_SIZE) + cAttrs * ATTRLISTSTRUCT_SIZE;
    char *const end = block + cb;

    // A value into the text space behind the previous one, cut to its room
    // and to the room left.
    auto place = [&](ATTRLISTSTRUCT &a, const std::string &value, size_t room) {
        a.fAttrFlags &= ~kValueFlag;
        a.pszAttributeValue = nullptr;
        const size_t left = static_cast<size_t>(end - text);
        room = std::min(room, left);
        if (value.empty() || room == 0)
            return;
        const size_t len = std::min(value.size(), room - 1);
        std::memcpy(text, value.data(), len);
        text[len] = '\0';
        a.pszAttributeValue = text;
        a.fAttrFlags |= kValueFlag;
        text += len + 1;
    };
    auto valueOf = [](const FoundRow &row, long id) -> const std::string * {
        for (const auto &[attr, v] : row.values)
            if (attr == id)
                return &v;
        return nullptr;
    };

    for (size_t i = 0; i < n; ++i) {
        const FoundRow &row = rows[i];
        const Layout &l = layout[i];
        SNAPSHOTSTRUCT &sn = snaps[i];
        ICVIEWSTRUCT &v = views[i];
        sn.ulStruct = SNAPSHOTSTRUCT_STRUCT;
        sn.ulOpenStatus = FM_OPEN_STATUS_CLOSED;
        sn.usNumViews = 1;
        sn.pICView = &v;
        sn.usItemType = static_cast<USHORT>(row.lType);
        std::snprintf(sn.szItemID, sizeof sn.szItemID, "%s", row.id.c_str());
        std::snprintf(sn.tsCreate, sizeof sn.tsCreate, "%s", row.created.c_str());
        std::snprintf(sn.tsModify, sizeof sn.tsModify, "%s", row.changed.c_str());
        v.ulStruct = ICVIEWSTRUCT_STRUCT;
        v.usIndexClass = l.cls ? l.cls->usIndexClass : 0;
        v.usViewId = l.view->usView;
        v.usNumAttributes = static_cast<USHORT>(l.attrs);
        v.PATTRLISTSTRUCT = attrs;
        size_t k = 0;
        for (USHORT j = 0; j < l.view->usNumAttrs && l.view->pAttrInfo; ++j, ++k) {
            ATTRLISTSTRUCT &a = attrs[k];
            a.ulStruct = ATTRLISTSTRUCT_STRUCT;
            a.fAttrFlags = l.view->pAttrInfo[j].usAttrStyle;
            const ULONG at = l.view->pAttrInfo[j].ulAttrListIndex;
            if (!s->pAttrDataList || at >= s->ulNumAttrs)
                continue;
            const ATTRDATA &def = s->pAttrDataList[at];
            a.usAttrId = static_cast<USHORT>(def.sConstant);
            a.usAttrType = def.usDataType;
            if (const std::string *value = valueOf(row, def.sConstant))
                place(a, SnapshotValue(*value, def.usDataType), ValueRoom(def));
        }
        if (fSystem) {
            const size_t before = static_cast<size_t>(end - text);
            for (const SystemAttr &sys : kSnapshotSystemAttrs) {
                ATTRLISTSTRUCT &a = attrs[k++];
                a.ulStruct = ATTRLISTSTRUCT_STRUCT;
                a.usAttrId = sys.id;
                a.usAttrType = sys.type;
                a.fAttrFlags = sys.flags;
                const size_t used = before - static_cast<size_t>(end - text);
                if (const std::string *value = valueOf(row, sys.id))
                    place(a, SnapshotValue(*value, sys.type), kSystemAttrRoom - std::min(used, kSystemAttrRoom));
            }
        }
        attrs += l.attrs;
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(block);
    pRC->ulParam2 = n;
    return 0;
}

// ---- the search ------------------------------------------------------------------

USHORT ScopeOf(USHORT usStatDyn)
{
    switch (usStatDyn) {
    case 0: return kScopeStatDyn0;
    case 1: return kScopeStatDyn1;
    case 2: return kScopeStatDyn2;
    default: return kScopeOther;
    }
}

USHORT KindOf(const SEARCHDATA *d)
{
    if (d->usStatDyn == FM_STATDYN_NO_ROWS)
        return kKindNoRows;
    if (d->ulMemListRequest == SIM_SEARCH_USER_ATTR)
        return kKindUserAttrs;
    if (d->ulMemListRequest == SIM_SEARCH_USER_SYSTEM_ATTR)
        return kKindUserSystemAttrs;
    return kKindIds;
}

void Drop(void *p)
{
    if (p && FmTakeResultBlock(p))
        std::free(p);
}

USHORT RunSearch(SEARCHDATA *d, RCSTRUCT *pRC)
{
    QX3SESSION *s = d->pSession;
    Plan plan;
    if (const USHORT rc = CheckSearchCriteria(d, plan); rc != 0)
        return rc;
    const USHORT usKind = KindOf(d);
    const USHORT usScope = ScopeOf(d->usStatDyn);
    const ULONG fFolder = d->ulMemListRequest == SIM_SEARCH_MAKE_FOLDER ? 1 : 0;

    Request req(s, pRC);
    std::vector<USHORT> orderViews;
    for (USHORT i = 0; i < d->usNumCriteria; ++i) {
        const LIBSEARCHCRITERIASTRUCT &c = d->pCriteria[i];
        const std::string text = ComposeSearchText(c.pszSearchString ? c.pszSearchString : "", d->usTypeFilter,
                                                   d->fWipFilter, d->usSuspendFilter);
        const ULONG ulLimit = c.ulReturnLimit == 0 ? kNoLimit : c.ulReturnLimit;
        Parsed p;
        if (ParseSearchExpression(text.c_str(), &p.e) != 0)
            return FM_RC_SEARCH_COMPOSED;
        for (USHORT view : plan.views[i]) {
            if (const USHORT rcLib = FmAddItemSearch(req.lib(), view, usKind, usScope, ulLimit, kFlagAlways, fFolder,
                                                     p.e.usNumExpr, p.e.pLibExpressions);
                rcLib != 0)
                return req.Refused("LibItemSearch", rcLib);
            req.Added();
            orderViews.push_back(view);
        }
    }
    if (USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_SEARCH); rc != 0)
        return rc;
    if (d->usStatDyn == FM_STATDYN_NO_ROWS)
        return 0;

    ULONG ulTotal = 0;
    for (size_t r = 0; r < orderViews.size(); ++r) {
        USHORT usRows = 0;
        if (const USHORT rc = ProcessQueryRowsL(static_cast<SHORT>(kFirstReply + r), req.reply(), 0, &usRows, nullptr,
                                                nullptr, nullptr, pRC);
            rc != 0)
            return rc;
        ulTotal += usRows;
    }
    if (ulTotal == 0)
        return 0;

    if (usKind != kKindIds)
        return SearchSnapshots(d, pRC, req, orderViews, ulTotal);

    IdList ids;
    ids.ulRoom = ulTotal;
    ids.pIds = static_cast<char *>(FmAllocResultBlock(size_t{ulTotal} * FM_ITEMID_SIZE));
    if (!ids.pIds)
        return FM_RC_NO_MEMORY;
    for (size_t r = 0; r < orderViews.size(); ++r) {
        if (const USHORT rc = ProcessQueryRowsL(static_cast<SHORT>(kFirstReply + r), req.reply(), 0, nullptr, nullptr,
                                                AddSearchResultID, &ids, pRC);
            rc != 0) {
            Drop(ids.pIds);
            return rc;
        }
    }
    req.FreeReply();

    if (d->ulMemListRequest == SIM_SEARCH_MEMLIST_ONE && ids.ulCount > 1)
        d->ulMemListRequest = SIM_SEARCH_MAKE_FOLDER;
    if (d->ulMemListRequest != SIM_SEARCH_MAKE_FOLDER) {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(ids.pIds);
        pRC->ulParam2 = ids.ulCount;
        return 0;
    }
    auto *folder = static_cast<char *>(FmAllocResultBlock(FM_ITEMID_SIZE));
    if (!folder) {
        Drop(ids.pIds);
        return FM_RC_NO_MEMORY;
    }
    const USHORT rc = MakeSearchFolder(s, pRC, d->usIndexClass, ids.pIds, ids.ulCount, folder);
    Drop(ids.pIds);
    if (rc != 0) {
        Drop(folder);
        return rc;
    }
    SetSearchFolder(s, folder);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(folder);
    pRC->ulParam2 = ids.ulCount;
    return 0;
}

// The criteria copies the entry made are Search's to free.
void FreeCriteria(SEARCHDATA *d)
{
    if (!d->pCriteria)
        return;
    for (USHORT i = 0; i < d->usNumCriteria; ++i)
        std::free(d->pCriteria[i].pszSearchString);
    std::free(d->pCriteria);
    d->pCriteria = nullptr;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT FmAddItemSearch(void *pLibSession, USHORT usViewID, USHORT usKind, USHORT usScope, ULONG ulReturnLimit,
                              ULONG fFlag1, ULONG fFlag2, USHORT usNumNodes, const ITEMSEARCHCRITERION *pNodes)
{
    try {
        // Numbers that an operand holds itself travel by address: they are
        // copied here so that the order reads a number of the width it
        // expects.
        std::vector<LS_SEARCH_NODE> out(usNumNodes);
        std::vector<int16_t> smalls(size_t{usNumNodes} * 2);
        auto value = [&](const ITEMSEARCHOPERAND &o, size_t slot) -> const void * {
            if (CharType(o.lValueType) || o.sValueLength == FM_VL_NONE)
                return o.value.pszValue;
            if (o.lValueType == FM_VT_SMALLINT) {
                smalls[slot] = static_cast<int16_t>(o.value.lValue);
                return &smalls[slot];
            }
            return o.value.pszValue; // any other number: its address
        };
        for (size_t i = 0; i < usNumNodes; ++i) {
            const ITEMSEARCHCRITERION &nd = pNodes[i];
            LS_SEARCH_NODE &ls = out[i];
            ls.sKind = static_cast<int16_t>(nd.usOperator);
            ls.sOperAttr = nd.sAttribute;
            ls.sType = static_cast<int16_t>(nd.Operand1.lValueType);
            ls.sLength = nd.Operand1.sValueLength;
            ls.pValue1 = value(nd.Operand1, 2 * i);
            ls.pValue2 = value(nd.Operand2, 2 * i + 1);
        }
        return LibItemSearch(static_cast<PLIBSESSION>(pLibSession), usViewID, usKind, usScope, ulReturnLimit, fFlag1,
                             fFlag2, static_cast<int16_t>(usNumNodes), out.empty() ? nullptr : out.data());
    } catch (...) {
        return FM_RC_NO_MEMORY;
    }
}

KQZAPI USHORT Search(void *pArgBlock)
{
    auto *d = static_cast<SEARCHDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    USHORT rc = 0;
    try {
        rc = RunSearch(d, pRC);
    } catch (...) {
        rc = FM_RC_NO_MEMORY;
    }
    const bool madeFolder = rc == 0 && d->ulMemListRequest == SIM_SEARCH_MAKE_FOLDER && pRC->usParam == 1;
    if (!madeFolder)
        SetSearchFolder(d->pSession, "");
    if (rc != 0) {
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
    FreeCriteria(d);
    pRC->ulRC = rc;
    return rc;
}

KQZ_END_C
