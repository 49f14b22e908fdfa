// The attribute lists of open-attribute handles and of new items: the fixed
// list of system attributes, the user list of a class's current view, the
// values kept in them as checked texts, the rows of the library that fill
// them, and the value entries that send them back.
//
// Every value is checked against its attribute's data type before it enters
// a list, and numbers are kept in their normal form, so that what a save
// sends is what the library's columns take. Rows from the library are read
// within their columns' widths.
#include "fipcache.h"
#include "fipint.h"
#include "fiprows.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmlookupops.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"
#include "kqzllreply.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kqz::fip {

namespace {

namespace rows = kqz::fi::rows;

constexpr const char *kSourceQuery = "FI\\FIPQUERY";
constexpr SHORT kEndMark = -1;

// Data types of attributes.
constexpr USHORT kTypeVarchar = FM_ATTR_VARCHAR, kTypeChar = FM_ATTR_CHAR, kTypeSmall = FM_ATTR_SMALLINT,
                 kTypeInteger = FM_ATTR_INTEGER, kTypeFloat = FM_ATTR_FLOAT, kTypeDecimal = FM_ATTR_DECIMAL,
                 kTypeDate = FM_ATTR_DATE, kTypeTime = FM_ATTR_TIME, kTypeStamp = FM_ATTR_TIMESTAMP;
constexpr LONG kSqlVarchar = 448, kSqlChar = 452;

// A number's normal form is read from at most this many characters.
constexpr size_t kNumberRoom = 255;

// The system attributes: name, id, style, type, min, max.
struct SystemAttr {
    const char *name;
    USHORT id, style, type;
    LONG min, max;
};
constexpr SystemAttr kSystemAttrs[OIM_NUM_SYS_ATTRS] = {
    {"OIM_ID_UID", OIM_ID_UID, 2, kTypeChar, 16, 16},
    {"OIM_ID_SUPER_CLASS", OIM_ID_SUPER_CLASS, 3, kTypeSmall, 0, 5},
    {"OIM_ID_CLASS", OIM_ID_CLASS, 5, kTypeSmall, 0, 5},
    {"OIM_ID_CHECKOUT", OIM_ID_CHECKOUT, 3, kTypeChar, 16, 16},
    {"OIM_ID_WIP_STATUS", OIM_ID_WIP_STATUS, 2, kTypeSmall, 0, 5},
    {"OIM_ID_ADD_REM_TIMESTAMP", OIM_ID_ADD_REM_TIMESTAMP, 2, kTypeStamp, 26, 26},
    {"OIM_ID_SYS_MOD_TIMESTAMP", OIM_ID_SYS_MOD_TIMESTAMP, 2, kTypeStamp, 26, 26},
    {"OIM_ID_ITEM_CREATE_TIMESTAMP", OIM_ID_ITEM_CREATE_TIMESTAMP, 2, kTypeStamp, 26, 26},
    {"OIM_ID_ITEM_NAME", OIM_ID_ITEM_NAME, 5, kTypeVarchar, 0, 50},
};

// The item row of the item-information query: column offsets.
namespace q21 {
constexpr size_t kItemId = 0;
constexpr size_t kSemType = 32;
constexpr size_t kClass = 60;
constexpr size_t kCreated = 72;
constexpr size_t kChanged = 98;
constexpr size_t kWipStatus = 124;
constexpr size_t kUserStamp = 130;
constexpr size_t kName = 168;
constexpr size_t kNameSlot = 50;
constexpr size_t kWidth = kName + rows::Varchar(kNameSlot);
} // namespace q21

// Work-status bits of an item row.
constexpr long kWipBit1 = 0x01, kWipBit2 = 0x02, kWipBit4 = 0x04, kWipBit8 = 0x08, kWipBit10 = 0x10, kSuspended = 0x20;

// An attribute column of a described row: "ATTRIBUTE" and five digits.
constexpr char kAttrColumnMark = 'A', kAttrColumnMarkLower = 'a';
constexpr uint8_t kNullIndicator = '1';

// A decimal integer at the start of a text (blanks before it allowed).
bool LeadingInteger(const char *p, long *pValue)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    *pValue = v;
    return true;
}

bool LeadingFloat(const char *p)
{
    char *end = nullptr;
    (void)std::strtod(p, &end);
    return end != p;
}

bool IsLeapYear(long y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The number of the characters [from, from + n) of a text, reading a missing
// or non-digit character as the end of the field (a missing field reads 0).
long FieldNumber(const char *p, size_t len, size_t from, size_t n)
{
    long v = 0;
    for (size_t i = from; i < from + n && i < len; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// An item row read within the bytes the reply gives it: a shorter row reads
// as blanks where its columns are missing.
struct ItemRow {
    ItemRow(const void *pRow, USHORT usColumns, const void *pColumns)
    {
        std::memset(bytes, ' ', sizeof bytes);
        // A name's length word of 0 where the row ends before it.
        bytes[q21::kName] = bytes[q21::kName + 1] = 0;
        const size_t have = pColumns ? std::min(DescribedRowWidth(usColumns, pColumns), sizeof bytes) : sizeof bytes;
        if (pRow)
            std::memcpy(bytes, pRow, have);
    }
    char bytes[q21::kWidth];
};

char *CopyText(const char *p, size_t n)
{
    auto *t = static_cast<char *>(std::malloc(n + 1));
    if (!t)
        return nullptr;
    std::memcpy(t, p, n);
    t[n] = '\0';
    return t;
}

} // namespace

// The width of a described row: its columns' widths, a text decimal's
// from its precision.
size_t DescribedRowWidth(USHORT usColumns, const void *pColumns)
{
    namespace reply = kqz::ls::reply;
    size_t width = 0;
    for (USHORT i = 0; pColumns && i < usColumns; ++i)
        width += reply::ValueWidth(reply::DecodeQueryColumn(reply::QueryColumnAt(pColumns, i)), true);
    return width;
}

USHORT CheckDateText(const char *pszText)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const size_t len = pszText ? strnlen(pszText, 10) : 0;
    const long year = FieldNumber(pszText, len, 0, 4);
    const long month = FieldNumber(pszText, len, 5, 2);
    const long day = FieldNumber(pszText, len, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1)
        return FM_RC_BAD_VALUE;
    // The library's database keeps the Gregorian calendar: 29 February is
    // refused in a century year that is not divisible by 400.
    const long last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= last ? 0 : FM_RC_BAD_VALUE;
}

USHORT CheckTimeText(const char *pszText)
{
    const size_t len = pszText ? strnlen(pszText, 15) : 0;
    const long hours = FieldNumber(pszText, len, 0, 2);
    const long minutes = FieldNumber(pszText, len, 3, 2);
    const long seconds = FieldNumber(pszText, len, 6, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return FM_RC_BAD_VALUE;
    return 0;
}

USHORT CheckAttrValue(const ATTRDATA *e)
{
    const auto *v = static_cast<const char *>(e->pvData);
    if (!v || !*v)
        return (e->usAttrStyle & (FM_STYLE_OPTIONAL | FM_STYLE_HAS_VALUE)) ? 0 : FM_RC_REQUIRED_VALUE;
    long n = 0;
    switch (e->usDataType) {
    case kTypeSmall:
        // A number outside the column's range would be stored wrapped.
        return LeadingInteger(v, &n) && n >= INT16_MIN && n <= INT16_MAX ? 0 : FM_RC_BAD_VALUE;
    case kTypeInteger: return LeadingInteger(v, &n) && n >= INT32_MIN && n <= INT32_MAX ? 0 : FM_RC_BAD_VALUE;
    case kTypeFloat: return LeadingFloat(v) ? 0 : FM_RC_BAD_VALUE;
    case kTypeDate: return CheckDateText(v);
    case kTypeTime: return CheckTimeText(v);
    case kTypeStamp: {
        constexpr size_t kTimeAt = 11;
        if (USHORT rc = CheckDateText(v); rc != 0)
            return rc;
        return CheckTimeText(std::strlen(v) > kTimeAt ? v + kTimeAt : "");
    }
    default: return 0;
    }
}

ATTRDATA *BuildSysAttrList()
{
    auto *list = static_cast<ATTRDATA *>(std::calloc(OIM_NUM_SYS_ATTRS + 1, sizeof(ATTRDATA)));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < OIM_NUM_SYS_ATTRS; ++i) {
        const SystemAttr &a = kSystemAttrs[i];
        ATTRDATA &e = list[i];
        std::snprintf(e.chAttributeName, sizeof e.chAttributeName, "%s", a.name);
        e.sConstant = static_cast<SHORT>(a.id);
        e.usAttrStyle = a.style;
        e.usDataType = a.type;
        e.lMinLength = a.min;
        e.lMaxLength = a.max;
    }
    std::snprintf(list[OIM_NUM_SYS_ATTRS].chAttributeName, FM_ATTRNAME_SIZE, "%s", "OIM_ID_ATTR_END");
    list[OIM_NUM_SYS_ATTRS].sConstant = kEndMark;
    return list;
}

USHORT BuildOpenAttrList(const QX3SESSION *s, USHORT usClass, ATTRDATA **ppList, USHORT *pusCount, USHORT *pusView)
{
    *ppList = nullptr;
    *pusCount = 0;
    *pusView = 0;
    const SESSIONCLASSINFO *c = FindClassInCache(s, usClass);
    if (!c || !c->pViewInfo || c->usCurrentViewIndex >= c->usNumViews)
        return FM_RC_CLASS_WITHOUT_VIEW;
    const SESSIONVIEWINFO &v = c->pViewInfo[c->usCurrentViewIndex];
    const USHORT n = v.pAttrInfo ? v.usNumAttrs : 0;
    auto *list = static_cast<ATTRDATA *>(std::calloc(size_t{n} + 1, sizeof(ATTRDATA)));
    if (!list)
        return FM_RC_NO_MEMORY;
    USHORT kept = 0;
    for (USHORT i = 0; i < n; ++i) {
        const SESSIONATTRINFO &va = v.pAttrInfo[i];
        if (va.ulAttrListIndex >= s->ulNumAttrs || !s->pAttrDataList)
            continue; // a view attribute the session's list does not hold
        ATTRDATA &e = list[kept++];
        e = s->pAttrDataList[va.ulAttrListIndex];
        e.usAttrStyle = va.usAttrStyle;
        e.bChangedFlag = 0;
        e.pvData = nullptr;
    }
    list[kept].sConstant = kEndMark;
    *ppList = list;
    *pusCount = kept;
    *pusView = v.usView;
    return 0;
}

ATTRDATA *FindOpenAttr(ATTRDATA *pList, USHORT usAttrId)
{
    if (!pList)
        return nullptr;
    for (ATTRDATA *e = pList; e->sConstant != kEndMark; ++e)
        if (static_cast<USHORT>(e->sConstant) == usAttrId)
            return e;
    return nullptr;
}

USHORT SetOpenAttrValue(ATTRDATA *pList, USHORT usAttrId, bool fFind, const char *pszValue, size_t cbLength)
{
    ATTRDATA *e = fFind ? FindOpenAttr(pList, usAttrId) : pList;
    if (!e)
        return FM_RC_ATTR_NOT_FOUND;
    const size_t len = pszValue ? strnlen(pszValue, cbLength) : 0;
    // The candidate is checked in the entry's place: on failure nothing changes.
    std::string candidate = len ? std::string(pszValue, len) : std::string();
    ATTRDATA probe = *e;
    probe.pvData = len ? candidate.data() : nullptr;
    if (USHORT rc = CheckAttrValue(&probe); rc != 0)
        return rc;
    char *copy = nullptr;
    if (len) {
        if (e->usDataType == kTypeSmall || e->usDataType == kTypeInteger) {
            candidate.resize(std::min(candidate.size(), kNumberRoom));
            long n = 0;
            (void)LeadingInteger(candidate.c_str(), &n);
            candidate = std::to_string(n);
        }
        copy = CopyText(candidate.data(), candidate.size());
        if (!copy)
            return FM_RC_NO_MEMORY;
    }
    std::free(e->pvData);
    e->pvData = copy;
    if (copy)
        e->usAttrStyle |= FM_STYLE_HAS_VALUE;
    else
        e->usAttrStyle &= static_cast<USHORT>(~FM_STYLE_HAS_VALUE);
    e->bChangedFlag = 1;
    return 0;
}

USHORT GetOpenAttrValue(ATTRDATA *pList, USHORT usAttrId, char *pszText, size_t cbText)
{
    ATTRDATA *e = FindOpenAttr(pList, usAttrId);
    if (!e)
        return FM_RC_ATTR_NOT_FOUND;
    if (!(e->usAttrStyle & FM_STYLE_HAS_VALUE))
        return FM_RC_NO_VALUE;
    rows::Chars(e->pvData ? static_cast<const char *>(e->pvData) : "", cbText, pszText, cbText);
    return 0;
}

void FreeOpenAttrList(ATTRDATA *pList)
{
    if (!pList)
        return;
    for (ATTRDATA *e = pList; e->sConstant != kEndMark; ++e)
        std::free(e->pvData);
    std::free(pList);
}

USHORT CheckRequiredValues(const ATTRDATA *pList)
{
    if (!pList)
        return 0;
    for (const ATTRDATA *e = pList; e->sConstant != kEndMark; ++e)
        if (!(e->usAttrStyle & (FM_STYLE_OPTIONAL | FM_STYLE_HAS_VALUE)))
            return FM_RC_REQUIRED_VALUE;
    return 0;
}

USHORT BuildAttrValueEntry(ATTRVALUELIST *pValue, const ATTRDATA *e)
{
    *pValue = ATTRVALUELIST{};
    pValue->usAttrID = e->sConstant;
    pValue->lAttrType = SqlTypeOfDataType(e->usDataType);
    const auto *v = static_cast<const char *>(e->pvData);
    if (!v || !*v)
        return 0;
    pValue->sLength = -1;
    switch (e->usDataType) {
    case kTypeSmall: pValue->value.sValue = static_cast<int16_t>(std::strtol(v, nullptr, 10)); break;
    case kTypeInteger: pValue->value.lValue = static_cast<int32_t>(std::strtol(v, nullptr, 10)); break;
    case kTypeFloat:
    case kTypeDecimal: pValue->value.dblValue = std::strtod(v, nullptr); break;
    default: pValue->value.pszValue = v; break;
    }
    return 0;
}

USHORT WorkStatusOfBits(long v)
{
    USHORT status = 0;
    if (v & kWipBit1)
        status = 1;
    if (v & kWipBit2)
        status = 2;
    if (v & (kWipBit4 | kWipBit10))
        status = 4;
    if (v & kWipBit8)
        status = 8;
    return status;
}

// ---- rows ------------------------------------------------------------------------

USHORT ItemTypeOfRow(const void *pRow)
{
    return static_cast<USHORT>(rows::Number(pRow, q21::kSemType, rows::kSmall));
}

USHORT ItemClassOfRow(const void *pRow)
{
    return static_cast<USHORT>(rows::Number(pRow, q21::kClass, rows::kSmall));
}

USHORT ProcessItemTypeRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    const ItemRow row(pRow, usColumns, pColumns);
    *static_cast<USHORT *>(pUserData) = ItemTypeOfRow(row.bytes);
    return 0;
}

USHORT ProcessItemInfoRow(USHORT, ULONG, const void *pItemRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    const ItemRow row(pItemRow, usColumns, pColumns);
    const void *pRow = row.bytes;
    auto &info = *static_cast<ITEMINFOSTRUCT *>(pUserData);
    info.usItemType = ItemTypeOfRow(pRow);
    info.usIndexClass = ItemClassOfRow(pRow);
    rows::Variable(pRow, q21::kName, q21::kNameSlot, info.szLabel, sizeof info.szLabel);
    const long bits = rows::Number(pRow, q21::kWipStatus, rows::kSmall);
    info.fSuspended = (bits & kSuspended) ? 1 : 0;
    if (bits & (kWipBit1 | kWipBit2 | kWipBit4 | kWipBit8 | kWipBit10))
        info.usWipStatus = WorkStatusOfBits(bits);
    return 0;
}

USHORT ProcessItemSysAttrRow(USHORT, ULONG, const void *pItemRow, void *pUserData, USHORT usColumns,
                             const void *pColumns)
{
    const ItemRow copy(pItemRow, usColumns, pColumns);
    const void *pRow = copy.bytes;
    auto *list = static_cast<ATTRDATA *>(pUserData);
    const auto *row = copy.bytes;
    char name[q21::kNameSlot + 1];
    rows::Variable(pRow, q21::kName, q21::kNameSlot, name, sizeof name);
    const std::string status = std::to_string(WorkStatusOfBits(rows::Number(pRow, q21::kWipStatus, rows::kSmall)));
    const struct {
        USHORT id;
        const char *value;
        size_t length;
    } values[] = {
        {OIM_ID_ITEM_CREATE_TIMESTAMP, row + q21::kCreated, rows::kStamp},
        {OIM_ID_SYS_MOD_TIMESTAMP, row + q21::kChanged, rows::kStamp},
        {OIM_ID_ADD_REM_TIMESTAMP, row + q21::kUserStamp, rows::kStamp},
        {OIM_ID_CLASS, row + q21::kClass, rows::kSmall},
        {OIM_ID_ITEM_NAME, name, std::strlen(name)},
        {OIM_ID_WIP_STATUS, status.c_str(), status.size()},
    };
    for (const auto &v : values)
        if (USHORT rc = SetOpenAttrValue(list, v.id, true, v.value, v.length); rc != 0)
            return rc;
    return 0;
}

USHORT ProcessItemAttrRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *list = static_cast<ATTRDATA *>(pUserData);
    const auto *row = static_cast<const char *>(pRow);
    namespace reply = kqz::ls::reply;
    if (!row || !pColumns)
        return 0;
    size_t at = 0;
    for (USHORT i = 0; i < usColumns; ++i) {
        const void *d = reply::QueryColumnAt(pColumns, i);
        const reply::QueryColumn column = reply::DecodeQueryColumn(d);
        LONG type = column.type;
        const size_t width = reply::ValueWidth(column, true);
        const std::string_view field = reply::QueryColumnName(d);
        // The database's own case: PostgreSQL's names are lower.
        if ((field[0] == kAttrColumnMark || field[0] == kAttrColumnMarkLower) && width > 0) {
            const long id = AttributeNumber(field.substr(0, strnlen(field.data(), field.size())));
            if (id < 0) {
                at += width;
                continue;
            }
            const char *col = row + at;
            const char *value = col;
            size_t cb = width;
            bool fNull = false;
            if (type & 1) {
                type &= ~1;
                fNull = static_cast<uint8_t>(col[0]) == kNullIndicator;
                ++value;
                --cb;
            }
            if (!fNull && type == kSqlVarchar) {
                const size_t word = cb >= 2 ? Get16(value) : 0;
                const size_t n = word > 2 ? std::min(word - 2, cb - 2) : 0;
                value += 2;
                cb = n;
            }
            if (fNull)
                cb = 0;
            if (USHORT rc = SetOpenAttrValue(list, static_cast<USHORT>(id), true, cb ? value : nullptr, cb); rc != 0)
                return rc;
        }
        at += width;
    }
    // Values read from the library count as unchanged.
    for (ATTRDATA *e = list; e && e->sConstant != kEndMark; ++e)
        e->bChangedFlag = 0;
    return 0;
}

// ---- the item's row in a view ------------------------------------------------------

USHORT SearchItemByID(PLIBSESSION pLib, const char *pszItemID, USHORT usView, RCSTRUCT *pRC)
{
    // The search of one item by its id: equal, the item-id column, a text of
    // fixed characters taken whole. The library server binds the value; it
    // never becomes part of the search's text.
    constexpr int16_t kEqual = 1, kItemIdColumn = -1, kTakeLength = -1;
    constexpr uint16_t kRowsWithValues = 2, kScopeAll = 3;
    constexpr uint32_t kOneRow = 1;
    const LS_SEARCH_NODE node{kEqual, kItemIdColumn, static_cast<int16_t>(kSqlChar), kTakeLength, pszItemID, nullptr};
    if (const uint16_t rc = LibItemSearch(pLib, usView, kRowsWithValues, kScopeAll, kOneRow, 1, 1, 1, &node); rc != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibItemSearch", rc, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return 0;
}

// ---- the session's folder marks --------------------------------------------------

namespace {

bool IsMarked(QX3SESSION *s, const char *pszItemID, const char *pszMark)
{
    if (USHORT rc = sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); rc != 0) {
        (void)Report(rc, __LINE__, rc, kSourceQuery);
        return false;
    }
    const bool marked = pszItemID && std::strncmp(pszMark, pszItemID, FM_ITEMID_SIZE - 1) == 0 && *pszMark;
    (void)sReleaseMutexSem(s->hmtxUserExitSem);
    return marked;
}

} // namespace

bool IsOpenFolder(QX3SESSION *s, const char *pszItemID)
{
    return IsMarked(s, pszItemID, s->szOpenFolderID);
}

bool IsSearchFolder(QX3SESSION *s, const char *pszItemID)
{
    return IsMarked(s, pszItemID, s->szSearchFolderID);
}

} // namespace kqz::fip
