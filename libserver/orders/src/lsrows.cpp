// The rows of a query result: the column descriptions, the encoding of each
// fetched row straight from the host-variable area into the reply buffers,
// the row checks of the checked queries, and the reader of a reply that lies
// in one buffer.
//
// A row is written only after the room for all of it was had, so a failure
// leaves the rows before it intact; the reply's length, the row block's
// length and the row count move together, after the row is written.
#include "kqzllqry.h"
#include "lsint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::Put16;
using kqz::ls::Put32;
namespace reply = kqz::ls::reply;

// Builds a query reply in place, driven by one LS_QUERY_CONTEXT that carries the write position,
// the host-variable area and the pointers to the length words. LLsLoadColumnDescriptions comes
// first: it points the SQLDA into the slots, writes the descriptions and opens the row block.
// After each fetch LLsLoadRowData turns the slots into one row of fixed width, after a row check
// if asked for. LLsParseSearchReply goes the other way and finds columns and rows in a finished
// reply. Writer and reader must agree on the width of a column, since the number of rows is not
// sent but worked out from the block's length.
constexpr const char *kSource = "KQZPLLRW";
constexpr const char *kReaderSource = "LLSVSRCH";

// SQL type codes as the SQLDA carries them. The even code is the type itself and the odd one above
// it is the same type with nulls allowed, so 497 is a nullable INTEGER; code that compares types
// clears the lowest bit first.
constexpr uint16_t kDecimal = 484, kFloat = 480, kInteger = 496, kSmallint = 500;
constexpr uint16_t kChar = 452, kVarchar = 448, kLongVarchar = 456;
constexpr uint16_t kDate = 384, kTime = 388, kTimestamp = 392;
constexpr uint32_t kColumnLength = sizeof(LS_QUERY_COLUMN);
constexpr uint32_t kPrivSet = 50;
constexpr char kPrivPrefix[] = "PRIVILEGE";
// Widths that hold the longest text of each type: "-2147483648" has 11 characters, "-32768" has 6,
// and a negative float with 15 decimals and a two-digit exponent has 1 + 1 + 1 + 15 + 4 = 22.
constexpr uint32_t kCharInteger = 11, kCharSmallint = 6, kCharFloat = 22;
constexpr uint32_t kBinaryDecimal = 8;
constexpr uint32_t kItemId = 16;

// The slots stand one after another at the start of the host-variable area, and the values of
// variable-length columns follow them. Nothing is checked here, so i must be below the number of
// described columns.
uint8_t *Slot(const LS_QUERY_CONTEXT &c, uint32_t i)
{
    return c.pHostVars + i * LS_QRY_SLOT_SIZE;
}
uint16_t SlotType(const uint8_t *slot)
{
    return Get16(slot + LS_QRY_SLOT_TYPE);
}
uint16_t SlotWidth(const uint8_t *slot)
{
    return Get16(slot + LS_QRY_SLOT_WIDTH);
}
bool SlotNullable(const uint8_t *slot)
{
    return Get32(slot + LS_QRY_SLOT_NULLABLE) != 0;
}
int16_t SlotIndicator(const uint8_t *slot)
{
    return static_cast<int16_t>(Get16(slot + LS_QRY_SLOT_IND));
}
// The value of a slot: the field itself, or for a variable-length column the
// address the field holds.
const uint8_t *SlotValue(const uint8_t *slot)
{
    const uint16_t base = SlotType(slot) & ~1u;
    if (base != kVarchar && base != kLongVarchar)
        return slot + LS_QRY_SLOT_VALUE;
    // The address is copied out bytewise because the slot is plain bytes, with no promise of a
    // pointer's alignment.
    const uint8_t *p = nullptr;
    std::memcpy(&p, slot + LS_QRY_SLOT_VALUE, sizeof p);
    return p;
}

// Recognizes the column by type, length and the first nine characters of its name together. The
// name in an SQLDA has a length and no terminator, so the length is first held between 0 and the
// size of the name field.
bool IsPrivilegeColumn(const LDB_SQLVAR &v)
{
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<int16_t>(v.sqlname.length, 0)), sizeof v.sqlname.data);
    return (v.sqltype & ~1) == kVarchar && v.sqllen == static_cast<int16_t>(kPrivSet) && n >= sizeof kPrivPrefix - 1 &&
           std::memcmp(v.sqlname.data, kPrivPrefix, sizeof kPrivPrefix - 1) == 0;
}

// The privilege bits as characters, most significant bit first.
void WriteBits(uint8_t *out, const uint8_t *set)
{
    // Bit 7 of the first byte becomes the first character: a set starting with the byte A0 starts
    // with "10100000".
    for (uint32_t i = 0; i < LS_QRY_PRIV_WIDTH; ++i)
        out[i] = (set[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
}

// The text of a packed decimal: sign, the p digits with the point before digit
// p - s (after the last when s is 0).
std::string DecimalText(const uint8_t *packed, uint32_t p, uint32_t s)
{
    // Example for p = 5, s = 2 and the bytes 12 34 5C: the low half of byte 5 / 2 = 2 is C, so the
    // sign is '+'; the point goes in before digit 3, and the result is "+123.45", p + 2 = 7
    // characters.
    std::string t;
    t.reserve(p + 2);
    t += (packed[p / 2] & 0x0F) == 0x0C ? '+' : '-';
    const uint8_t *cur = packed;
    for (uint32_t k = 0; k < p; ++k) {
        if (k == p - s)
            t += '.';
        // The last digit shares its byte with the sign, so a digit with an odd number of digits
        // left, itself included, is in the high half. With an even p the first digit is therefore
        // in a low half, and the unused high half before it is skipped.
        if ((p - k) % 2 == 1) {
            t += static_cast<char>('0' + (*cur >> 4));
        } else {
            t += static_cast<char>('0' + (*cur & 0x0F));
            ++cur;
        }
    }
    if (s == 0)
        t += '.';
    return t;
}

// Right-aligns the text in a field padded with blanks and writes no terminator. A text longer than
// the field keeps its last characters.
void PutRight(uint8_t *out, uint32_t width, const char *text)
{
    const std::size_t n = std::min<std::size_t>(std::strlen(text), width);
    std::memset(out, ' ', width - n);
    std::memcpy(out + width - n, text + std::strlen(text) - n, n);
}

void Report(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {})
{
    kqz::ls::ReportFrom(kSource, code, 2, secondary, s, line, a, b, c);
}

// The failure of the descriptions: stored as the reply's code and reported.
APIRET DescriptionsFail(LS_QUERY_CONTEXT *c, APIRET code, ULONG line, const std::string &what = {})
{
    // The code goes into the reply as well as to the caller, so whoever reads the reply sees the
    // failure too. Called before the context was checked, hence the tests for null.
    if (c && c->pReply)
        reply::SetReturnCode(c->pReply, code);
    Report(code, 0, c ? c->pSession : nullptr, line, what);
    return code;
}

// Serves both running lengths, the reply's and the row block's; each is a 32-bit word at the
// address given.
void AddLength(uint8_t *r, uint32_t n)
{
    Put32(r, Get32(r) + n);
}

// Entry 0 of the list is its head, and its cbSize holds the index of the buffer in use. Fetch the
// entry again after LLsCheckBuffer, since the index may have moved on.
LS_REPLY_BUFFER &Current(LS_REPLY_BUFFER *list)
{
    return list[list[0].cbSize];
}

// The row check of one item id or view number under the query's number.
APIRET CheckOne(LS_QUERY_CONTEXT &c, uint16_t query, char kind, const char *item, int16_t view)
{
    // The privileges go to c.abLastPrivs, from where LLsLoadRowData fills the privileges column.
    // The secondary code is not passed on.
    int32_t secondary = 0;
    return LLsCheckAccess(c.pSession, item, 0, view, 0, query, kind, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, c.abLastPrivs,
                          &secondary);
}

// What a row check answers: 0 the row is written, 1 it is left out, else the failure.
APIRET Verdict(LS_QUERY_CONTEXT &c, APIRET rc, uint16_t query, char kind, const std::string &object)
{
    // The codes that answer 1 are refusals: the row is dropped without a report and the query goes
    // on. A code not listed here is reported with the query, the kind of check and the object, and
    // ends the row with that code.
    switch (rc) {
    case 0:
    case LS_RC_CONDITION: return 0;
    case LS_RC_ACL_MISSING:
    case LS_RC_PRIV_MISSING:
    case 7076:
    case 7077:
    case LS_RC_ACL_NONE:
    case LS_RC_EXIT1_REFUSED:
    case LS_RC_EXIT2_REFUSED: return 1;
    default: Report(rc, 0, c.pSession, __LINE__, std::to_string(query), std::string(1, kind), object); return rc;
    }
}

// The id fills 16 characters of the slot with no terminator to rely on; the copy in a string
// supplies the one that c_str() needs in the checks.
std::string ItemOf(const uint8_t *slot)
{
    return std::string(reinterpret_cast<const char *>(SlotValue(slot)), kItemId);
}

// The row checks of the checked queries: 0 write the row, 1 leave it out, or
// a failure. *checked whether the row was checked (the privileges column is
// written only then).
APIRET CheckRow(LS_QUERY_CONTEXT &c, uint16_t query, bool *checked)
{
    *checked = true;
    // Checks the item whose id is in column col. The case labels below thus depend on the column
    // order of their queries: a changed select list needs a changed index here.
    auto item = [&](uint32_t col, uint16_t as) {
        const std::string id = ItemOf(Slot(c, col));
        return Verdict(c, CheckOne(c, as, 'I', id.c_str(), 0), as, 'I', id);
    };
    switch (query) {
    case 1:
    case 10:
    case 17:
    case 19:
    case 21:
    case 22:
    case 24:
    case 25:
    case 26:
    case 27: return item(0, query);
    case 23:
    case 30:
    case 35:
    case 36: {
        // A link is seen only when both of its items are.
        const APIRET rc = item(0, query);
        // The second item is checked only if the first one passed, and a refusal or failure of
        // either decides for the whole row. Both checks use the same abLastPrivs.
        return rc != 0 ? rc : item(1, query);
    }
    case 20: return item(4, query);
    case 3:
    case 4:
    case 13:
    case 14:
    case 29: {
        // These queries have a two-byte number in their first column, and it is checked as a view,
        // without an item id.
        const auto number = static_cast<int16_t>(Get16(SlotValue(Slot(c, 0))));
        return Verdict(c, CheckOne(c, query, 'P', nullptr, number), query, 'P', std::to_string(number));
    }
    case LS_QRY_VIEW_SEARCH: {
        const std::string id = ItemOf(Slot(c, 0));
        // Checked under the order code of the view search, not under the query's own number.
        return Verdict(c, CheckOne(c, kqz::ls::Wire(kqz::ls::OrderCode::kViewSearch), 'P', id.c_str(), 0),
                       kqz::ls::Wire(kqz::ls::OrderCode::kViewSearch), 'P', id);
    }
    default: *checked = false; return 0;
    }
}

// One column of the row at out; its width in the row.
uint32_t WriteColumn(LS_QUERY_CONTEXT &c, uint32_t i, uint8_t *out, bool firstRow)
{
    const uint8_t *slot = Slot(c, i);
    const uint16_t type = SlotType(slot);
    const uint16_t base = type & ~1u;
    const uint32_t width = SlotWidth(slot);
    const bool text = c.chForm == '1';
    const bool nullable = SlotNullable(slot);
    // The bytes of the value in the row without the null indicator. The width of a decimal slot
    // holds the precision in its low byte and the scale in the next: 0x0205 is p = 5, s = 2, which
    // takes 7 bytes as text and 8 as a double.
    const uint32_t own = base == kDecimal ? (text ? (width & 0xFFu) + 2 : kBinaryDecimal) : width;
    uint32_t at = 0;
    if (nullable) {
        if (SlotIndicator(slot) < 0) {
            out[0] = '1';
            // A null takes as many bytes as a value would, because rows have one fixed width. For
            // a variable-length column the length word becomes 2, which is an empty text, as the
            // word counts itself.
            std::memset(out + 1, 0, own);
            if (base == kVarchar || base == kLongVarchar)
                Put16(out + 1, 2);
            return own + 1;
        }
        out[0] = '0';
        at = 1;
    }
    uint8_t *o = out + at;
    const uint8_t *v = SlotValue(slot);
    char buf[64];
    switch (base) {
    case kChar:
    case kDate:
    case kTime:
    case kTimestamp: {
        std::memset(o, 0, own);
        // Copies up to the first zero byte or the full width; the rest of the field stays zero,
        // and a value of full width has no terminator.
        const std::size_t n = strnlen(reinterpret_cast<const char *>(v), own);
        std::memcpy(o, v, n);
        break;
    }
    case kVarchar:
    case kLongVarchar: {
        if (own == LS_QRY_PRIV_WIDTH) {
            // The two bytes skipped are the length word of the fetched VARCHAR.
            WriteBits(o, v + 2);
            // The column carries characters from its first row on.
            if (firstRow) {
                uint8_t *d = c.pColumnCount + sizeof(uint16_t) + i * kColumnLength;
                // Only the description changes, with its null bit kept; the slot stays VARCHAR,
                // since SlotValue must go on reading an address from it. A reply without rows
                // keeps the VARCHAR description.
                Put16(d + offsetof(LS_QUERY_COLUMN, usType), static_cast<uint16_t>(kChar | (type & 1u)));
            }
            break;
        }
        std::memset(o, ' ', own);
        // The database's length word counts the characters only, while the one in the row counts
        // itself too. Three characters in a VARCHAR(10) give a field of 12 bytes: the word 5, the
        // characters, then seven blanks.
        const uint32_t len = std::min<uint32_t>(Get16(v), own - 2);
        std::memcpy(o + 2, v + 2, len);
        Put16(o, static_cast<uint16_t>(len + 2));
        break;
    }
    case kFloat: {
        double d;
        std::memcpy(&d, v, sizeof d);
        if (!text) {
            std::memcpy(o, &d, sizeof d);
            break;
        }
        std::memset(o, 0, kCharFloat);
        const int n = std::snprintf(buf, sizeof buf, "%.*E", 15, d);
        std::memcpy(o, buf, std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), kCharFloat));
        break;
    }
    case kDecimal: {
        const std::string t = DecimalText(v, width & 0xFFu, (width >> 8) & 0xFFu);
        if (text) {
            std::memcpy(o, t.data(), t.size());
        } else {
            // The binary form has no packed decimals: the value travels as a double, read back
            // from its text.
            const double d = std::strtod(t.c_str(), nullptr);
            std::memcpy(o, &d, sizeof d);
        }
        break;
    }
    case kInteger: {
        const auto n = static_cast<int32_t>(Get32(v));
        if (!text) {
            Put32(o, static_cast<uint32_t>(n));
            break;
        }
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(n));
        PutRight(o, kCharInteger, buf);
        break;
    }
    case kSmallint: {
        const auto n = static_cast<int16_t>(Get16(v));
        if (!text) {
            Put16(o, static_cast<uint16_t>(n));
            break;
        }
        std::snprintf(buf, sizeof buf, "%hd", n);
        PutRight(o, kCharSmallint, buf);
        break;
    }
    default: break;
    }
    return at + own;
}

} // namespace

extern "C" {

// The writer uses this for decimals and the reader for every column, so a change of the rule
// reaches both sides of the reply.
KQZAPI uint32_t LLsColumnRowWidth(uint16_t usType, uint16_t usWidth, int32_t fCharForm)
{
    return reply::ValueWidth({usWidth, usType}, fCharForm != 0);
}

// Runs once per context, before the first fetch: a context whose pColumnCount or pRowBlockLength
// is already set is refused. It also binds the SQLDA, setting sqldata and sqlind of each column to
// places in the host-variable area, which must stay where it is while rows are fetched.
KQZAPI APIRET LLsLoadColumnDescriptions(LDB_SQLDA *pSqlda, LS_QUERY_CONTEXT *pContext)
{
    LS_QUERY_CONTEXT *c = pContext;
    if (!pSqlda || !c || !c->pSession || !c->pReply || !c->ppWrite || !*c->ppWrite || !c->pHostVars || !c->pList ||
        c->cbHostVars == 0 || c->pColumnCount || c->pRowBlockLength)
        return DescriptionsFail(c, LS_RC_QRY_CONTEXT, __LINE__);
    const uint32_t n = static_cast<uint32_t>(std::max<int16_t>(pSqlda->sqld, 0));
    // The privileges column is one more column of the reply but has no entry in the SQLDA, so n
    // counts what is fetched and g what is described.
    const uint32_t g = n + (c->fPrivileges ? 1 : 0);
    if (n == 0)
        return DescriptionsFail(c, LS_RC_QRY_NO_COLUMNS, __LINE__);
    // A reply describes at most 255 columns, and its descriptions lie in the
    // buffer its head is in.
    LS_REPLY_BUFFER &first = Current(c->pList);
    // The room asked for covers the column count, g descriptions and the length word of the row
    // block. The product is formed in 64 bits so that it can't wrap before the comparison.
    if (g > static_cast<uint32_t>(std::max<int16_t>(int16_t{c->pSession->control.sColumnLimit}, 0)) ||
        n > static_cast<uint32_t>(std::max<int16_t>(pSqlda->sqln, 0)) || g > LS_QRY_MAX_COLUMNS ||
        static_cast<uint64_t>(g) * kColumnLength + sizeof(uint16_t) + sizeof(uint32_t) > first.cbLeft)
        return DescriptionsFail(c, LS_RC_QRY_TOO_WIDE, __LINE__, std::to_string(g));
    // The slots must leave room for the variable space's reserve, whatever the caller's area.
    if (static_cast<uint64_t>(g) * LS_QRY_SLOT_SIZE > c->cbHostVars)
        return DescriptionsFail(c, LS_RC_QRY_VAR_SPACE, __LINE__, std::to_string(g));
    uint8_t *w = *c->ppWrite;
    Put16(w, static_cast<uint16_t>(g));
    // From here on the context counts as described, even if a column below is refused. The write
    // position and the reply's length move only after the last column.
    c->pColumnCount = w;
    for (uint32_t i = 0; i < g; ++i) {
        uint8_t *slot = Slot(*c, i);
        // WriteColumn reads the null flag of every slot, so what an earlier use left in the area
        // must not show through. The indicator of a column that allows no nulls is never bound.
        Put32(slot + LS_QRY_SLOT_NULLABLE, 0);
        Put16(slot + LS_QRY_SLOT_IND, 0);
    }
    uint8_t *var = c->pHostVars + g * LS_QRY_SLOT_SIZE;
    uint32_t varLeft = c->cbHostVars - g * LS_QRY_SLOT_SIZE;
    const bool text = c->chForm == '1';
    uint32_t rowWidth = 0;
    uint8_t *desc = w + sizeof(uint16_t);
    for (uint32_t i = 0; i < n; ++i) {
        LDB_SQLVAR &v = pSqlda->sqlvar[i];
        uint8_t *slot = Slot(*c, i);
        const auto type = static_cast<uint16_t>(v.sqltype);
        const uint16_t base = type & ~1u;
        const bool nullable = (type & 1u) != 0;
        const auto dbLength = static_cast<uint16_t>(v.sqllen);
        uint32_t width = 0;
        // Default place for the fetched value; variable-length columns replace it below with their
        // own space behind the slots.
        v.sqldata = slot + LS_QRY_SLOT_VALUE;
        switch (base) {
        case kInteger: width = text ? kCharInteger : 4; break;
        case kSmallint: width = text ? kCharSmallint : 2; break;
        case kFloat: width = text ? kCharFloat : 8; break;
        case kDecimal: width = dbLength; break;
        case kChar:
        case kDate:
        case kTime:
        case kTimestamp:
            // Fixed-width values are fetched into the slot's value field.
            if (v.sqllen < 0 || dbLength > LS_QRY_SLOT_TYPE)
                return DescriptionsFail(c, LS_RC_QRY_COLUMN_TYPE, __LINE__, std::to_string(type));
            width = dbLength;
            break;
        case kVarchar:
        case kLongVarchar: {
            if (static_cast<uint32_t>(dbLength) + 1 > varLeft || v.sqllen < 0)
                return DescriptionsFail(c, LS_RC_QRY_VAR_SPACE, __LINE__, std::to_string(i));
            // The privileges are sent as characters, one per bit, so their width in the row is
            // that of the characters and not the column's length in the database. Other columns
            // add two bytes for the length word.
            width = IsPrivilegeColumn(v) ? LS_QRY_PRIV_WIDTH : dbLength + 2u;
            if (width + 1 > varLeft)
                return DescriptionsFail(c, LS_RC_QRY_VAR_SPACE, __LINE__, std::to_string(i));
            std::memset(var, 0, width + 1);
            // The slot keeps the address of the space, which SlotValue follows later; the fetch
            // itself uses sqldata.
            std::memcpy(slot + LS_QRY_SLOT_VALUE, &var, sizeof var);
            v.sqldata = var;
            var += width + 1;
            varLeft -= width + 1;
            break;
        }
        default: return DescriptionsFail(c, LS_RC_QRY_COLUMN_TYPE, __LINE__, std::to_string(type));
        }
        Put16(slot + LS_QRY_SLOT_TYPE, type);
        Put16(slot + LS_QRY_SLOT_WIDTH, static_cast<uint16_t>(width));
        v.sqlind = nullptr;
        if (nullable) {
            Put32(slot + LS_QRY_SLOT_NULLABLE, 1);
            v.sqlind = reinterpret_cast<int16_t *>(slot + LS_QRY_SLOT_IND);
        }
        const std::size_t nameLength = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<int16_t>(v.sqlname.length, 0)), sizeof v.sqlname.data);
        // Outside decimals the described width is the width in the row, null indicator included: a
        // nullable INTEGER as text is 11 + 1 = 12. A decimal is described by its precision and
        // scale instead, from which the reader works out the width.
        const uint32_t inRow = base == kDecimal ? LLsColumnRowWidth(type, dbLength, text) : width + (nullable ? 1 : 0);
        const uint16_t described = base == kDecimal ? dbLength : static_cast<uint16_t>(inRow);
        reply::EncodeQueryColumn(desc + i * kColumnLength, {described, type}, std::string(v.sqlname.data, nameLength));
        rowWidth += inRow;
    }
    if (c->fPrivileges) {
        if (LS_QRY_PRIV_WIDTH + 1 > varLeft)
            return DescriptionsFail(c, LS_RC_QRY_VAR_SPACE, __LINE__, LS_QRY_EVAL_PRIVS);
        uint8_t *slot = Slot(*c, n);
        // Described as a CHAR that allows no nulls. LLsLoadRowData writes its value itself,
        // without WriteColumn.
        Put16(slot + LS_QRY_SLOT_TYPE, kChar);
        Put16(slot + LS_QRY_SLOT_WIDTH, LS_QRY_PRIV_WIDTH);
        reply::EncodeQueryColumn(desc + n * kColumnLength, {static_cast<uint16_t>(LS_QRY_PRIV_WIDTH), kChar},
                                 LS_QRY_EVAL_PRIVS);
        rowWidth += LS_QRY_PRIV_WIDTH;
    }
    AddLength(c->pReply, g * kColumnLength);
    LS_REPLY_BUFFER &cur = Current(c->pList);
    cur.cbLeft -= std::min(cur.cbLeft, g * kColumnLength);
    uint8_t *block = desc + g * kColumnLength;
    // The block's length counts its own word, so an empty block has length 4; the reader subtracts
    // these 4 bytes again.
    Put32(block, sizeof(uint32_t));
    c->pRowBlockLength = block;
    *c->ppWrite = block + sizeof(uint32_t);
    c->ulRowWidth = rowWidth;
    return 0;
}

// Call once per fetched row, after the descriptions. A return of 0 does not mean that the row was
// written: it may have been refused by the check or lie beyond ulMaxRows, and only *pulRows tells
// the difference.
KQZAPI APIRET LLsLoadRowData(LDB_SQLDA *pSqlda, uint32_t ulMaxRows, LS_QUERY_CONTEXT *pContext, uint32_t *pulRows,
                             uint16_t usQuery, int32_t fRowCheck, int32_t fPrivileges)
{
    LS_QUERY_CONTEXT *c = pContext;
    if (!pSqlda || !c || !c->pSession || !c->pReply || !c->ppWrite || !*c->ppWrite || !c->pHostVars ||
        !c->pRowBlockLength || !c->pColumnCount || !c->pList || !pulRows) {
        if (c && c->pReply)
            reply::SetReturnCode(c->pReply, LS_RC_QRY_ROW_CONTEXT);
        Report(LS_RC_QRY_ROW_CONTEXT, 0, c ? c->pSession : nullptr, __LINE__);
        return LS_RC_QRY_ROW_CONTEXT;
    }
    bool checked = false;
    if (fRowCheck) {
        // The check comes before the limit, so a failing check is returned even when no more rows
        // are wanted.
        const APIRET v = CheckRow(*c, usQuery, &checked);
        if (v == 1)
            return 0;
        if (v != 0)
            return v;
    }
    if (*pulRows >= ulMaxRows)
        return 0;
    // Real privileges are written only if the caller wants them, this query has a row check and
    // the column was described. Otherwise a described column is filled with '0', since its width
    // is part of every row.
    const bool privs = fPrivileges && checked && c->fPrivileges;
    const uint32_t need = c->ulRowWidth;
    void *fresh = nullptr;
    // Asks for the whole row at once, so a row is never split between two buffers.
    if (const APIRET rc = LLsCheckBuffer(c->pSession, c->pList, need, LS_QRY_BUFFER_SIZE, &fresh); rc != 0) {
        LS_REPLY_BUFFER &cur = Current(c->pList);
        // With no room left on record, the unfinished buffer is not taken for one that can hold
        // more.
        cur.cbLeft = 0;
        return rc;
    }
    // A new buffer moves only the write position. The reply's length, the row block's length and
    // the column count keep their places and go on counting for rows in later buffers.
    if (fresh)
        *c->ppWrite = static_cast<uint8_t *>(fresh);
    uint8_t *out = *c->ppWrite;
    const bool firstRow = *pulRows == 0;
    // The count in the reply includes the privileges column, which has no fetched slot.
    const uint32_t n = Get16(c->pColumnCount) - (c->fPrivileges ? 1u : 0u);
    // The widths added up here must come to ulRowWidth, because the room, the lengths and the next
    // write position all go by that number. A change to a width in WriteColumn needs the same
    // change in LLsLoadColumnDescriptions.
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i)
        at += WriteColumn(*c, i, out + at, firstRow);
    if (c->fPrivileges) {
        if (privs)
            WriteBits(out + at, c->abLastPrivs);
        else
            std::memset(out + at, '0', LS_QRY_PRIV_WIDTH);
        at += LS_QRY_PRIV_WIDTH;
    }
    ++*pulRows;
    AddLength(c->pReply, need);
    AddLength(c->pRowBlockLength, need);
    LS_REPLY_BUFFER &cur = Current(c->pList);
    cur.cbLeft -= std::min(cur.cbLeft, need);
    *c->ppWrite = out + need;
    return 0;
}

// Every output may be null. The addresses handed back point into pReply, so they last only as long
// as that buffer does.
KQZAPI APIRET LLsParseSearchReply(LS_SESSION_DATA *pSession, const void *pReply, uint32_t cbReply, int32_t *plRc,
                                  int32_t *plSecondary, uint32_t cbText, char *pszText, uint16_t *pusColumns,
                                  const uint8_t **ppFirstColumn, uint32_t *pulRowWidth, uint32_t *pulRows,
                                  const uint8_t **ppFirstRow)
{
    if (!pReply || cbReply < sizeof(LS_QUERY_REPLY_HEAD))
        return LS_RC_INTERNAL;
    const auto *r = static_cast<const uint8_t *>(pReply);
    const int32_t rc = static_cast<int32_t>(reply::ReturnCode(r));
    const int32_t secondary = reply::Secondary(r);
    if (plRc)
        *plRc = rc;
    if (plSecondary)
        *plSecondary = secondary;
    // A reply that carries a failure was read successfully, so the answer is 0. The remaining
    // outputs are left untouched, and the caller must look at *plRc and *plSecondary before using
    // them.
    if (rc != 0 || secondary != 0)
        return 0;
    const reply::QueryHead head = reply::DecodeQueryHead(r);
    const uint32_t t = head.textLength;
    // The text's length counts its own two bytes, so less than 2 is malformed and would make t - 2
    // wrap below. The places for 0 columns show whether the column count itself still lies in the
    // reply.
    if (t < sizeof(uint16_t) || static_cast<uint64_t>(reply::QueryPlacesOf(t, 0).columnsAt) > cbReply)
        return LS_RC_INTERNAL;
    if (pszText && cbText > 0) {
        // Cuts the text to the caller's buffer and keeps a byte for the terminator: t = 20 and
        // cbText = 16 give min(18, 15) = 15 characters.
        const uint32_t n = std::min(t - 2u, cbText - 1u);
        std::memcpy(pszText, r + reply::kQueryTextAt + 2, n);
        pszText[n] = 0;
    }
    const uint32_t columns = Get16(r + reply::QueryPlacesOf(t, 0).countAt);
    if (columns > LS_QRY_MAX_COLUMNS) {
        kqz::ls::ReportFrom(kReaderSource, LS_RC_INTERNAL, 2, columns, pSession, __LINE__, std::to_string(columns));
        return LS_RC_INTERNAL;
    }
    // Worked out again, now with the real count, because the row block starts behind the last
    // description.
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, columns);
    if (at.rowsAt > cbReply)
        return LS_RC_INTERNAL;
    uint32_t width = 0;
    for (uint32_t i = 0; i < columns; ++i) {
        const reply::QueryColumn col = reply::DecodeQueryColumn(r + at.columnsAt + i * kColumnLength);
        width += LLsColumnRowWidth(col.type, col.width, head.textForm);
    }
    const uint32_t block = Get32(r + at.rowBlockAt);
    // A row width of 18 and a block length of 58 give (58 - 4) / 18 = 3 rows. A width of 0, or a
    // length too small for its own word, gives no rows instead of a division by zero or a wrapped
    // difference.
    const uint32_t rows = width == 0 || block < sizeof(uint32_t) ? 0 : (block - 4) / width;
    if (pusColumns)
        *pusColumns = static_cast<uint16_t>(columns);
    if (ppFirstColumn)
        *ppFirstColumn = r + at.columnsAt;
    if (pulRowWidth)
        *pulRowWidth = width;
    if (pulRows)
        *pulRows = rows;
    if (ppFirstRow)
        *ppFirstRow = r + at.rowsAt;
    return 0;
}

} // extern "C"
