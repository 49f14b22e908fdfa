// The session's catalogue caches, filled from the replies of the logon
// request.
//
// The class, view and attribute caches are built in passes over the same
// replies: the classes are counted first, then the views of each class, the
// attributes of each view, and the distinct attributes of all views; only
// then are the names and definitions filled in. Texts are cut at their
// field's room: a longer value from the library never runs past its field.
#include "fipcache.h"

#include "fipint.h"
#include "fiprows.h"
#include "kqz/ascii.h"
#include "kqz/bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kqz::fip {

namespace {

constexpr USHORT kSqlDate = 384, kSqlTime = 388, kSqlTimestamp = 392, kSqlVarchar = 448, kSqlChar = 452,
                 kSqlLongVarchar = 456, kSqlFloat = 480, kSqlDecimal = 484, kSqlInteger = 496, kSqlSmallint = 500;

// The view-attribute flags that give an attribute's access style.
constexpr long kViewAttrReadOnly = 1, kViewAttrUpdate = 2, kClassAttrOptional = 1;
constexpr USHORT kStyleRead = 2, kStyleUpdate = 4, kStyleOther = 6, kStyleOptional = 1;

// The attribute numbers of the system views' columns.
constexpr long kAttrWBName = 4, kAttrWBLoadLimit = 5, kAttrWBRemove = 6, kAttrWBSystem = 7, kAttrWBUsrFun = 8,
               kAttrWBUsrDll = 9, kAttrWFName = 10, kAttrWFHistory = 11, kAttrClassId = 12, kAttrPriority = 19;

constexpr std::string_view kAttrPrefix = "AT";
constexpr size_t kAttrNumberAt = 9, kAttrNumberChars = 5;

CacheWalk &Walk(void *p)
{
    return *static_cast<CacheWalk *>(p);
}

const char *Row(const void *p)
{
    return static_cast<const char *>(p);
}

USHORT DataType(long sqlType)
{
    switch (sqlType & ~1L) {
    case kSqlVarchar:
    case kSqlLongVarchar: return 1;
    case kSqlChar: return 2;
    case kSqlSmallint: return 3;
    case kSqlInteger: return 4;
    case kSqlFloat: return 5;
    case kSqlDecimal: return 6;
    case kSqlDate: return 7;
    case kSqlTime: return 8;
    case kSqlTimestamp: return 9;
    default: return 0;
    }
}

// The view of a view-attribute row, looked up again only when the row's view
// differs from the previous row's; the position goes back to the view's
// first attribute at a new view.
SESSIONVIEWINFO *ViewOfRow(CacheWalk &w, USHORT usRow, const char *row, bool &fNewView)
{
    if (usRow == 0)
        w.Reset();
    const auto view = static_cast<USHORT>(ReadNumber(row + kVaView, kSmallWidth));
    fNewView = usRow == 0 || view != w.usLastView;
    if (fNewView) {
        w.usLastView = view;
        w.pLastView = FindView(w.pSession, view);
        w.usPosition = 0;
    } else {
        ++w.usPosition;
    }
    return w.pLastView;
}

// The entry the row's position names, or null past the view's array.
SESSIONATTRINFO *AttrAtPosition(CacheWalk &w)
{
    SESSIONVIEWINFO *v = w.pLastView;
    if (!v || !v->pAttrInfo || w.usPosition >= v->usNumAttrs)
        return nullptr;
    return &v->pAttrInfo[w.usPosition];
}

std::string_view Text(const Column &c)
{
    return {c.pValue, c.cbValue};
}

// A described column's text as the processors keep it: a variable text
// without its length word, a fixed one with its trailing blanks cut.
std::string_view ColumnText(const Column &c)
{
    if (c.fNull)
        return {};
    if (c.usType == kSqlVarchar || c.usType == kSqlLongVarchar)
        return ReadVarchar(c.pValue, c.cbValue >= 2 ? c.cbValue - 2 : 0);
    std::string_view t = Text(c);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
        t.remove_suffix(1);
    return t;
}

long ColumnNumber(const Column &c)
{
    return c.fNull ? 0 : ReadNumber(c.pValue, c.cbValue);
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return kqz::fm::ColumnNameStartsWith(s, prefix);
}

template <typename T>
T *Calloc(size_t n)
{
    return static_cast<T *>(std::calloc(n, sizeof(T)));
}

void AccessListByCode(const QX3SESSION *s, const Column &c, char *dst)
{
    if (const ACLCACHEINFO *a = FindACLCodeInCache(s, static_cast<ULONG>(ColumnNumber(c))))
        CopyCut(dst, FM_ACLNAME_SIZE, a->szAccessListName);
    else
        dst[0] = '\0';
}

void AccessListById(const QX3SESSION *s, const char *itemId, char *dst)
{
    if (const ACLCACHEINFO *a = FindACLIDInCache(s, std::string_view(itemId, kItemIdChars)))
        CopyCut(dst, FM_ACLNAME_SIZE, a->szAccessListName);
    else
        dst[0] = '\0';
}

} // namespace

uint16_t Get16(const void *p)
{
    return kqz::bytes::GetLe16(p);
}

long ReadNumber(const char *p, size_t width)
{
    return kqz::fi::rows::Number(p, 0, width);
}

std::string_view ReadVarchar(const char *p, size_t width)
{
    const uint16_t len = Get16(p);
    const size_t n = len >= 2 ? std::min<size_t>(len - 2u, width) : 0;
    return {p + 2, n};
}

void CopyCut(char *dst, size_t room, std::string_view src)
{
    if (room == 0)
        return;
    const size_t nul = src.find('\0');
    if (nul != std::string_view::npos)
        src = src.substr(0, nul);
    const size_t n = std::min(src.size(), room - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

void PackPrivString(const char *chars, UCHAR *packed)
{
    std::memset(packed, 0, FM_PRIV_PACKED);
    for (size_t i = 0; i < FM_PRIV_CHARS; ++i)
        if (chars[i] == '1')
            packed[i / 8] = static_cast<UCHAR>(packed[i / 8] | (0x80u >> (i % 8)));
}

long AttributeNumber(std::string_view name)
{
    // Column names come in the database's own case: PostgreSQL's are lower.
    const bool prefixed =
        name.size() >= kAttrPrefix.size() && std::equal(kAttrPrefix.begin(), kAttrPrefix.end(), name.begin(),
                                                        [](char p, char c) { return p == kqz::AsciiUpper(c); });
    if (!prefixed || name.size() < kAttrNumberAt + kAttrNumberChars)
        return -1;
    return ReadNumber(name.data() + kAttrNumberAt, kAttrNumberChars);
}

// ---- lookups ------------------------------------------------------------------

SESSIONCLASSINFO *FindClass(QX3SESSION *s, USHORT usClass)
{
    for (USHORT i = 0; s->pClassInfo && i < s->usNumIndexClass; ++i)
        if (s->pClassInfo[i].usIndexClass == usClass)
            return &s->pClassInfo[i];
    return nullptr;
}

SESSIONVIEWINFO *FindView(QX3SESSION *s, USHORT usView, SESSIONCLASSINFO **ppClass)
{
    for (USHORT i = 0; s->pClassInfo && i < s->usNumIndexClass; ++i) {
        SESSIONCLASSINFO &c = s->pClassInfo[i];
        for (USHORT j = 0; c.pViewInfo && j < c.usNumViews; ++j)
            if (c.pViewInfo[j].usView == usView) {
                if (ppClass)
                    *ppClass = &c;
                return &c.pViewInfo[j];
            }
    }
    return nullptr;
}

const ACLCACHEINFO *FindACLIDInCache(const QX3SESSION *s, std::string_view itemId)
{
    for (USHORT i = 0; s->pACLCacheInfo && i < s->usNumACLs; ++i)
        if (std::string_view(s->pACLCacheInfo[i].szACLItemID) == itemId.substr(0, itemId.find('\0')))
            return &s->pACLCacheInfo[i];
    return nullptr;
}

const ACLCACHEINFO *FindACLCodeInCache(const QX3SESSION *s, ULONG ulCode)
{
    for (USHORT i = 0; s->pACLCacheInfo && i < s->usNumACLs; ++i)
        if (s->pACLCacheInfo[i].ulACLCode == ulCode)
            return &s->pACLCacheInfo[i];
    return nullptr;
}

// ---- classes, views, attributes -------------------------------------------------

USHORT ProcessNumViews(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    QX3SESSION *s = Walk(pUser).pSession;
    const auto cls = static_cast<USHORT>(ReadNumber(Row(pRow) + kViewClass, kSmallWidth));
    if (SESSIONCLASSINFO *c = FindClass(s, cls)) {
        ++c->usNumViews;
        return 0;
    }
    if (SESSIONCLASSINFO *free = FindClass(s, 0)) {
        free->usIndexClass = cls;
        free->usNumViews = 1;
    }
    return 0;
}

USHORT ProcessViewIDs(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    QX3SESSION *s = Walk(pUser).pSession;
    const auto cls = static_cast<USHORT>(ReadNumber(Row(pRow) + kViewClass, kSmallWidth));
    SESSIONCLASSINFO *c = FindClass(s, cls);
    if (!c || !c->pViewInfo) {
        Trace("ProcessViewIDs: class not found %u", cls);
        return 0;
    }
    for (USHORT j = 0; j < c->usNumViews; ++j)
        if (c->pViewInfo[j].usView == 0) {
            c->pViewInfo[j].usView = static_cast<USHORT>(ReadNumber(Row(pRow) + kViewId, kSmallWidth));
            break;
        }
    return 0;
}

USHORT ProcessNumAttrs(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    bool fNew = false;
    if (SESSIONVIEWINFO *v = ViewOfRow(Walk(pUser), usRow, Row(pRow), fNew))
        ++v->usNumAttrs;
    return 0;
}

USHORT ProcessAttrID(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    CacheWalk &w = Walk(pUser);
    bool fNew = false;
    (void)ViewOfRow(w, usRow, Row(pRow), fNew);
    if (SESSIONATTRINFO *a = AttrAtPosition(w))
        a->ulAttrListIndex = static_cast<ULONG>(ReadNumber(Row(pRow) + kVaAttr, kSmallWidth));
    return 0;
}

USHORT ProcessAttrs(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    CacheWalk &w = Walk(pUser);
    QX3SESSION *s = w.pSession;
    const char *row = Row(pRow);
    bool fNew = false;
    (void)ViewOfRow(w, usRow, row, fNew);
    if (usRow == 0)
        w.usFilled = 0;
    SESSIONATTRINFO *a = AttrAtPosition(w);
    if (!a)
        return 0;
    const long viewFlags = ReadNumber(row + kVaViewFlags, kSmallWidth);
    USHORT style = viewFlags == kViewAttrReadOnly ? kStyleRead
                   : viewFlags == kViewAttrUpdate ? kStyleUpdate
                                                  : kStyleOther;
    if (ReadNumber(row + kVaClassFlags, kSmallWidth) == kClassAttrOptional)
        style |= kStyleOptional;
    a->usAttrStyle = style;

    const auto id = static_cast<SHORT>(ReadNumber(row + kVaAttr, kSmallWidth));
    for (ULONG i = 0; i < s->ulNumAttrs; ++i) {
        ATTRDATA &d = s->pAttrDataList[i];
        if (d.sConstant == 0) {
            CopyCut(d.chAttributeName, FM_ATTRNAME_SIZE, ReadVarchar(row + kVaName, kVaNameWidth));
            d.sConstant = id;
            d.usAttrStyle = 0;
            d.usDataType = DataType(ReadNumber(row + kVaSqlType, kSmallWidth));
            d.lMinLength = static_cast<LONG>(ReadNumber(row + kVaMin, kIntegerWidth));
            d.lMaxLength = static_cast<LONG>(ReadNumber(row + kVaMax, kIntegerWidth));
            d.bChangedFlag = 0;
            d.ulUserFlags = static_cast<ULONG>(ReadNumber(row + kVaUserFlags, kIntegerWidth));
            break;
        }
        if (d.sConstant == id)
            break;
    }
    return 0;
}

USHORT AllocClasses(QX3SESSION *s, USHORT usCount)
{
    s->usNumIndexClass = usCount;
    if (usCount == 0)
        return 0;
    s->pClassInfo = Calloc<SESSIONCLASSINFO>(usCount);
    if (!s->pClassInfo) {
        s->usNumIndexClass = 0;
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    }
    return 0;
}

USHORT AllocViews(QX3SESSION *s)
{
    for (USHORT i = 0; i < s->usNumIndexClass; ++i) {
        SESSIONCLASSINFO &c = s->pClassInfo[i];
        if (c.usNumViews == 0) {
            if (c.usIndexClass != 0)
                (void)Report(kRcClassWithoutView, __LINE__, i);
            continue;
        }
        c.pViewInfo = Calloc<SESSIONVIEWINFO>(c.usNumViews);
        if (!c.pViewInfo)
            return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    }
    return 0;
}

USHORT AllocViewAttrs(QX3SESSION *s)
{
    for (USHORT i = 0; i < s->usNumIndexClass; ++i) {
        SESSIONCLASSINFO &c = s->pClassInfo[i];
        for (USHORT j = 0; c.pViewInfo && j < c.usNumViews; ++j) {
            SESSIONVIEWINFO &v = c.pViewInfo[j];
            if (v.usNumAttrs == 0)
                continue;
            v.pAttrInfo = Calloc<SESSIONATTRINFO>(v.usNumAttrs);
            if (!v.pAttrInfo)
                return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
            s->usMaxNbrAttrsPerView = std::max(s->usMaxNbrAttrsPerView, v.usNumAttrs);
        }
    }
    return 0;
}

namespace {

template <typename Fn>
void ForEachViewAttr(QX3SESSION *s, Fn &&fn)
{
    for (USHORT i = 0; i < s->usNumIndexClass; ++i) {
        SESSIONCLASSINFO &c = s->pClassInfo[i];
        for (USHORT j = 0; c.pViewInfo && j < c.usNumViews; ++j) {
            SESSIONVIEWINFO &v = c.pViewInfo[j];
            for (USHORT k = 0; v.pAttrInfo && k < v.usNumAttrs; ++k)
                fn(v.pAttrInfo[k]);
        }
    }
}

} // namespace

USHORT AllocAttrData(QX3SESSION *s)
{
    // The distinct ids, in a sorted scratch list: a library has a few
    // thousand attributes at most.
    size_t total = 0;
    ForEachViewAttr(s, [&](SESSIONATTRINFO &) { ++total; });
    ULONG *ids = total ? static_cast<ULONG *>(std::malloc(total * sizeof(ULONG))) : nullptr;
    if (total && !ids)
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    size_t n = 0;
    ForEachViewAttr(s, [&](SESSIONATTRINFO &a) {
        if (a.ulAttrListIndex != 0)
            ids[n++] = a.ulAttrListIndex;
    });
    std::sort(ids, ids + n);
    s->ulNumAttrs = static_cast<ULONG>(std::unique(ids, ids + n) - ids);
    std::free(ids);
    if (s->ulNumAttrs == 0)
        return 0;
    s->pAttrDataList = Calloc<ATTRDATA>(s->ulNumAttrs);
    if (!s->pAttrDataList) {
        s->ulNumAttrs = 0;
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    }
    return 0;
}

void LinkViewAttrs(QX3SESSION *s)
{
    ForEachViewAttr(s, [&](SESSIONATTRINFO &a) {
        for (ULONG i = 0; i < s->ulNumAttrs; ++i)
            if (static_cast<ULONG>(static_cast<USHORT>(s->pAttrDataList[i].sConstant)) == a.ulAttrListIndex) {
                a.ulAttrListIndex = i;
                return;
            }
    });
}

USHORT BuildClassCaches(QX3SESSION *s, const RowWalk &walk)
{
    CacheWalk w;
    w.pSession = s;
    constexpr USHORT kAll = 0xFFFF;
    USHORT rows = 0;
    if (USHORT rc = walk(kReplyClasses, kAll, &rows, nullptr, nullptr); rc != 0)
        return rc;
    if (USHORT rc = AllocClasses(s, rows); rc != 0 || s->usNumIndexClass == 0)
        return rc;
    USHORT rc = walk(kReplyViews, kAll, nullptr, ProcessNumViews, &w);
    if (rc == 0)
        rc = AllocViews(s);
    if (rc == 0)
        rc = walk(kReplyViews, kAll, nullptr, ProcessViewIDs, &w);
    if (rc == 0)
        rc = walk(kReplyViewAttrs, kAll, nullptr, ProcessNumAttrs, &w);
    if (rc == 0)
        rc = AllocViewAttrs(s);
    if (rc == 0)
        rc = walk(kReplyViewAttrs, kAll, nullptr, ProcessAttrID, &w);
    if (rc == 0)
        rc = AllocAttrData(s);
    if (rc == 0)
        rc = walk(kReplyViewAttrs, kAll, nullptr, ProcessAttrs, &w);
    if (rc == 0)
        LinkViewAttrs(s);
    return rc;
}

USHORT ProcessClassRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    QX3SESSION *s = Walk(pUser).pSession;
    const char *row = Row(pRow);
    const auto id = static_cast<USHORT>(ReadNumber(row + kClassId, kSmallWidth));
    SESSIONCLASSINFO *c = FindClass(s, id);
    if (!c) {
        // A class without views has no entry: the free entry that was kept
        // for it goes.
        if (s->usNumIndexClass > 0 && FindClass(s, 0))
            --s->usNumIndexClass;
        return 0;
    }
    c->usMaxVersions = static_cast<USHORT>(ReadNumber(row + kClassMaxVersions, kSmallWidth));
    CopyCut(c->szClassName, FM_CLASSNAME_SIZE, ReadVarchar(row + kClassName, kClassNameWidth));
    CopyCut(c->szCollectionName, FM_COLLECTION_SIZE, ReadVarchar(row + kClassCollection, kCollectionWidth));
    kqz::fi::rows::StoreSite(row, kClassStoreSite, kStoreSiteWidth, c->szStoreSite, FM_STORESITE_SIZE);
    AccessListById(s, row + kClassAcl, c->szAccessListName);
    return 0;
}

USHORT ProcessViewRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    QX3SESSION *s = Walk(pUser).pSession;
    const char *row = Row(pRow);
    const auto id = static_cast<USHORT>(ReadNumber(row + kViewId, kSmallWidth));
    SESSIONCLASSINFO *c = nullptr;
    SESSIONVIEWINFO *v = FindView(s, id, &c);
    if (!v)
        return 0;
    PackPrivString(row + kViewPrivs, v->achViewPrivString);
    if (id == c->usIndexClass) {
        std::memcpy(c->achClassPrivString, v->achViewPrivString, FM_PRIV_PACKED);
        Trace("Set class priv string for %u", id);
    }
    CopyCut(v->szViewName, FM_VIEWNAME_SIZE, ReadVarchar(row + kViewName, kViewNameWidth));
    AccessListById(s, row + kViewAcl, v->szAccessListName);
    return 0;
}

// ---- access lists, work baskets, work flows ---------------------------------------

USHORT AllocACLs(QX3SESSION *s, USHORT usCount)
{
    if (usCount == 0)
        return 0;
    s->pACLCacheInfo = Calloc<ACLCACHEINFO>(usCount);
    if (!s->pACLCacheInfo)
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    s->usNumACLs = usCount;
    return 0;
}

USHORT ProcessACLRow(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT usCols, const void *pCols)
{
    QX3SESSION *s = Walk(pUser).pSession;
    if (!s->pACLCacheInfo || usRow >= s->usNumACLs)
        return 0;
    ACLCACHEINFO &a = s->pACLCacheInfo[usRow];
    ForEachColumn(pRow, usCols, pCols, [&](const Column &c) {
        if (StartsWith(c.name, "ITEMNAME"))
            CopyCut(a.szAccessListName, FM_ACLNAME_SIZE, ColumnText(c));
        else if (StartsWith(c.name, "ITEMID"))
            CopyCut(a.szACLItemID, FM_ITEMID_SIZE, Text(c).substr(0, kItemIdChars));
        else if (StartsWith(c.name, "ACCESS"))
            a.ulACLCode = static_cast<ULONG>(ColumnNumber(c));
        return true;
    });
    return 0;
}

USHORT CreateWBCache(QX3SESSION *s, USHORT usCount)
{
    Trace("create wb cache of %u", usCount);
    if (usCount == 0)
        return 0;
    s->pWBCacheInfo = Calloc<WORKBASKETCACHEINFO>(usCount);
    if (!s->pWBCacheInfo)
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    s->usNumWorkBaskets = usCount;
    return 0;
}

USHORT ProcessWBRow(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT usCols, const void *pCols)
{
    QX3SESSION *s = Walk(pUser).pSession;
    if (!s->pWBCacheInfo || usRow >= s->usNumWorkBaskets)
        return 0;
    WORKBASKETCACHEINFO &wb = s->pWBCacheInfo[usRow];
    ForEachColumn(pRow, usCols, pCols, [&](const Column &c) {
        const long attr = AttributeNumber(c.name);
        if (attr >= 0) {
            if (attr == kAttrWBName)
                CopyCut(wb.szWorkBasketName, FM_WBNAME_SIZE, ColumnText(c));
            else if (attr == kAttrWBUsrFun)
                CopyCut(wb.szWBUsrFun, FM_WBUSRFUN_SIZE, ColumnText(c));
            else if (attr == kAttrWBUsrDll)
                CopyCut(wb.szWBUsrDLL, FM_WBUSRDLL_SIZE, ColumnText(c));
            else if (attr == kAttrWBLoadLimit)
                wb.usWBLoadLimit = static_cast<USHORT>(ColumnNumber(c));
            else if (attr == kAttrWBRemove)
                wb.fRemoveAfterIndex = static_cast<BOOL32>(ColumnNumber(c));
            else if (attr == kAttrWBSystem)
                wb.fSystemCntl = static_cast<BOOL32>(ColumnNumber(c));
        } else if (StartsWith(c.name, "ITEMID")) {
            CopyCut(wb.szWBItemID, FM_ITEMID_SIZE, Text(c).substr(0, kItemIdChars));
        } else if (StartsWith(c.name, "ACCESSLIST")) {
            AccessListByCode(s, c, wb.szAccessListName);
        } else if (StartsWith(c.name, "EVAL") && c.cbValue >= FM_PRIV_CHARS) {
            PackPrivString(c.pValue, wb.achWBPrivString);
        }
        return true;
    });
    return 0;
}

USHORT CreateWFCache(QX3SESSION *s, USHORT usCount)
{
    if (usCount == 0)
        return 0;
    s->pWFCacheInfo = Calloc<WORKFLOWCACHEINFO>(usCount);
    if (!s->pWFCacheInfo)
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    s->usNumWorkFlows = usCount;
    return 0;
}

USHORT ProcessWFRow(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT usCols, const void *pCols)
{
    QX3SESSION *s = Walk(pUser).pSession;
    if (!s->pWFCacheInfo || usRow >= s->usNumWorkFlows)
        return 0;
    WORKFLOWCACHEINFO &wf = s->pWFCacheInfo[usRow];
    ForEachColumn(pRow, usCols, pCols, [&](const Column &c) {
        const long attr = AttributeNumber(c.name);
        if (attr >= 0) {
            if (attr == kAttrWFName)
                CopyCut(wf.szWorkFlowName, FM_WFNAME_SIZE, ColumnText(c));
            else if (attr == kAttrWFHistory)
                wf.usHistoryLogDisposition = static_cast<USHORT>(ColumnNumber(c));
        } else if (StartsWith(c.name, "ITEMID")) {
            CopyCut(wf.szWFItemID, FM_ITEMID_SIZE, Text(c).substr(0, kItemIdChars));
        } else if (StartsWith(c.name, "ACCESSLIST")) {
            AccessListByCode(s, c, wf.szAccessListName);
        } else if (StartsWith(c.name, "EVAL") && c.cbValue >= FM_PRIV_CHARS) {
            PackPrivString(c.pValue, wf.achWFPrivString);
        }
        return true;
    });
    return 0;
}

USHORT CreateWBsInWFs(QX3SESSION *s, USHORT usCount)
{
    Trace("alloc %u itemids for wfs", usCount);
    if (usCount == 0)
        return 0;
    s->pWFWBItems = static_cast<char *>(std::calloc(usCount, FM_ITEMID_SIZE));
    if (!s->pWFWBItems)
        return Report(FM_RC_NO_MEMORY, __LINE__, FM_RC_NO_MEMORY);
    return 0;
}

USHORT ProcessWBInWFRow(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUser, USHORT usCols, const void *pCols)
{
    CacheWalk &w = Walk(pUser);
    QX3SESSION *s = w.pSession;
    if (!s->pWFWBItems || usRow >= ulLimit)
        return 0;
    std::string_view parent, child, link;
    ForEachColumn(pRow, usCols, pCols, [&](const Column &c) {
        if (StartsWith(c.name, "PARENT"))
            parent = Text(c).substr(0, kItemIdChars);
        else if (StartsWith(c.name, "CHILDITEM"))
            child = Text(c).substr(0, kItemIdChars);
        else if (StartsWith(c.name, "LINKITEM"))
            link = Text(c).substr(0, kItemIdChars);
        return true;
    });
    if (parent.empty() || child.empty())
        return 0;
    for (USHORT i = 0; s->pWFCacheInfo && i < s->usNumWorkFlows; ++i) {
        WORKFLOWCACHEINFO &wf = s->pWFCacheInfo[i];
        if (std::string_view(wf.szWFItemID) != parent)
            continue;
        char *slot = s->pWFWBItems + static_cast<size_t>(usRow) * FM_ITEMID_SIZE;
        CopyCut(slot, FM_ITEMID_SIZE, child);
        if (w.slotLinks.size() <= usRow)
            w.slotLinks.resize(usRow + 1u);
        w.slotLinks[usRow] = link;
        if (!wf.pWbIds)
            wf.pWbIds = slot;
        ++wf.usNbrWbIds;
        break;
    }
    return 0;
}

void OrderWBsInWFs(QX3SESSION *s, const CacheWalk &w)
{
    for (USHORT i = 0; s->pWFCacheInfo && s->pWFWBItems && i < s->usNumWorkFlows; ++i) {
        WORKFLOWCACHEINFO &wf = s->pWFCacheInfo[i];
        if (!wf.pWbIds || wf.usNbrWbIds < 2)
            continue;
        const size_t first = static_cast<size_t>(wf.pWbIds - s->pWFWBItems) / FM_ITEMID_SIZE;
        if (first + wf.usNbrWbIds > w.slotLinks.size())
            continue;
        std::vector<std::pair<std::string, std::string>> links;
        for (size_t k = first; k < first + wf.usNbrWbIds; ++k)
            links.emplace_back(w.slotLinks[k], s->pWFWBItems + k * FM_ITEMID_SIZE);
        std::stable_sort(links.begin(), links.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t k = 0; k < links.size(); ++k)
            CopyCut(wf.pWbIds + k * FM_ITEMID_SIZE, FM_ITEMID_SIZE, links[k].second);
    }
}

USHORT ProcessICRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT usCols, const void *pCols)
{
    QX3SESSION *s = Walk(pUser).pSession;
    long priority = 0, cls = 0;
    ForEachColumn(pRow, usCols, pCols, [&](const Column &c) {
        const long attr = AttributeNumber(c.name);
        if (attr == kAttrPriority && c.usType == kSqlInteger)
            priority = ColumnNumber(c);
        else if (attr == kAttrClassId && c.usType == kSqlSmallint)
            cls = ColumnNumber(c);
        return true;
    });
    if (SESSIONCLASSINFO *c = FindClass(s, static_cast<USHORT>(cls)); c && cls != 0)
        c->ulDefaultPriority = static_cast<ULONG>(priority);
    return 0;
}

// ---- release ------------------------------------------------------------------------

void FreeACLCache(QX3SESSION *s)
{
    std::free(s->pACLCacheInfo);
    s->pACLCacheInfo = nullptr;
    s->usNumACLs = 0;
}

void FreeCaches(QX3SESSION *s)
{
    std::free(s->pAttrDataList);
    s->pAttrDataList = nullptr;
    s->ulNumAttrs = 0;
    for (USHORT i = 0; s->pClassInfo && i < s->usNumIndexClass; ++i) {
        SESSIONCLASSINFO &c = s->pClassInfo[i];
        for (USHORT j = 0; c.pViewInfo && j < c.usNumViews; ++j)
            std::free(c.pViewInfo[j].pAttrInfo);
        std::free(c.pViewInfo);
    }
    // Entries past the count (classes without views that left the cache)
    // hold no views.
    std::free(s->pClassInfo);
    s->pClassInfo = nullptr;
    s->usNumIndexClass = 0;
    std::free(s->pWBCacheInfo);
    s->pWBCacheInfo = nullptr;
    s->usNumWorkBaskets = 0;
    std::free(s->pWFCacheInfo);
    s->pWFCacheInfo = nullptr;
    std::free(s->pWFWBItems);
    s->pWFWBItems = nullptr;
    s->usNumWorkFlows = 0;
    FreeACLCache(s);
}

} // namespace kqz::fip
