// The layouts of the library server's replies in own form (host byte order),
// read and written through these accessors only: the generic head every reply
// starts with, the unfinished reply of an order not run, the unknown-order
// reply, the connect reply and the head of a query result. The pipeline starts every reply with the
// generic fields and writes its return code; handlers fill their own fields.
#ifndef KQZ_LLREPLY_H
#define KQZ_LLREPLY_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlltext.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#pragma pack(push, 1)
/* The unfinished reply (1721): the order that failed and why, and the code of
 * the order this reply stands for. */
typedef struct LS_UNFINISHED_REPLY {
    LS_GENERIC_REPLY gen;
    uint16_t usFailedNum;  /* +142 the failed order's number in the request */
    uint16_t usFailedCode; /* +144 its code */
    int32_t lFailedRc;     /* +146 its return code */
    uint16_t usOwnCode;    /* +150 the code of the order not run */
} LS_UNFINISHED_REPLY;
/* The unknown-order reply (9921). */
typedef struct LS_UNKNOWN_REPLY {
    LS_GENERIC_REPLY gen;
    uint16_t usCode; /* +142 the code the server does not know */
} LS_UNKNOWN_REPLY;
/* The connect reply (1043). */
typedef struct LS_CONNECT_REPLY {
    LS_GENERIC_REPLY gen;
    char achConnectValue[4]; /* +142 the order's 32-bit value, as sent */
    int32_t lReserved;       /* +146 */
    char chFlag;             /* +150 "0" */
    char achTimestamp[26];   /* +151 the logon time stamp */
    char achClientLevel[4];  /* +177 the client level the order named */
} LS_CONNECT_REPLY;
/* The head of a query result (1365, 1376, 1956); the generic head's first
 * order-specific number is the row count. The head ends with the length word
 * of the statement's text (counting itself); after the text: the column
 * count (16 bits), the column descriptions, the row block's length (32 bits,
 * counting itself), the rows (they may go on in the next reply buffer) and a
 * closing 16-bit 2. */
typedef struct LS_QUERY_REPLY_HEAD {
    LS_GENERIC_REPLY gen;
    int32_t lReserved1;    /* +142 */
    int32_t lReserved2;    /* +146 */
    int16_t sReserved3;    /* +150 */
    char chKind;           /* +152 "L" */
    char chForm;           /* +153 "1": numbers are carried as text */
    uint16_t usTextLength; /* +154 */
} LS_QUERY_REPLY_HEAD;
/* One column description of a query result. */
typedef struct LS_QUERY_COLUMN {
    int16_t sLength;  /* this description's length */
    uint16_t usWidth; /* the column's width in a row (a decimal: its precision in the low byte) */
    char achName[18]; /* blank-padded */
    uint16_t usType;  /* the database type code; odd: with a null indicator */
} LS_QUERY_COLUMN;
#pragma pack(pop)

static_assert(sizeof(LS_GENERIC_REPLY) == LS_GENERIC_REPLY_LENGTH, "the generic reply is 142 bytes");
static_assert(offsetof(LS_GENERIC_REPLY, achName) == 10 && offsetof(LS_GENERIC_REPLY, achShortName) == 36 &&
                  offsetof(LS_GENERIC_REPLY, lReturnCode) == 92 && offsetof(LS_GENERIC_REPLY, lSecondary) == 96 &&
                  offsetof(LS_GENERIC_REPLY, lStartTime) == 102 && offsetof(LS_GENERIC_REPLY, lEndTime) == 106,
              "generic reply offsets");
static_assert(sizeof(LS_UNFINISHED_REPLY) == 152, "the unfinished reply is 152 bytes");
static_assert(sizeof(LS_UNKNOWN_REPLY) == LS_UNKNOWN_REPLY_LENGTH, "the unknown-order reply is 144 bytes");
static_assert(sizeof(LS_CONNECT_REPLY) == LS_CONNECT_REPLY_LENGTH, "the connect reply is 181 bytes");
static_assert(offsetof(LS_CONNECT_REPLY, achTimestamp) == 151 && offsetof(LS_CONNECT_REPLY, achClientLevel) == 177,
              "connect reply offsets");
static_assert(sizeof(LS_QUERY_REPLY_HEAD) == 156 && offsetof(LS_QUERY_REPLY_HEAD, chKind) == 152 &&
                  offsetof(LS_QUERY_REPLY_HEAD, usTextLength) == 154,
              "query reply head offsets");
static_assert(sizeof(LS_QUERY_COLUMN) == 24 && offsetof(LS_QUERY_COLUMN, usType) == 22,
              "a column description is 24 bytes");

namespace kqz::ls::reply {

constexpr uint32_t kUnfinishedLength = sizeof(LS_UNFINISHED_REPLY);
// The generic fields' texts until a handler names something.
constexpr char kNotApplicable[] = "not applicable";
constexpr char kNotAppl[] = "not appl";

#define KQZ_REPLY_AT(type, field) (static_cast<uint32_t>(offsetof(type, field)))

// ---- the order header --------------------------------------------------------------

// The header of the order or reply at r when cb holds it; false, and the
// header zeroed, when it does not.
inline bool DecodeHeader(const void *r, size_t cb, LS_ORDER_HEADER &h)
{
    h = LS_ORDER_HEADER{};
    if (r == nullptr || cb < sizeof(LS_ORDER_HEADER))
        return false;
    h.ulLength = field::Get32(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_ORDER_HEADER, ulLength));
    h.usOrderNum = field::Get16(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_ORDER_HEADER, usOrderNum));
    h.usCode = field::Get16(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_ORDER_HEADER, usCode));
    h.usReserved = field::Get16(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_ORDER_HEADER, usReserved));
    return true;
}

// ---- the generic head ------------------------------------------------------------

// The fields the pipeline gives every reply before its handler runs: the
// "not applicable" texts and the start time.
inline void StartGeneric(void *r, uint32_t startTime)
{
    auto *b = static_cast<uint8_t *>(r);
    std::memset(b + KQZ_REPLY_AT(LS_GENERIC_REPLY, achName), ' ',
                sizeof(LS_GENERIC_REPLY::achName) + sizeof(LS_GENERIC_REPLY::achShortName));
    std::memcpy(b + KQZ_REPLY_AT(LS_GENERIC_REPLY, achName), kNotApplicable, sizeof kNotApplicable - 1);
    std::memcpy(b + KQZ_REPLY_AT(LS_GENERIC_REPLY, achShortName), kNotAppl, sizeof kNotAppl - 1);
    field::Put32(b + KQZ_REPLY_AT(LS_GENERIC_REPLY, lStartTime), startTime);
}
// Blank name fields without texts (a reply the pipeline makes of its own).
inline void BlankNames(void *r)
{
    std::memset(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, achName), ' ',
                sizeof(LS_GENERIC_REPLY::achName) + sizeof(LS_GENERIC_REPLY::achShortName));
}
inline std::string Name(const void *r)
{
    return std::string(static_cast<const char *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, achName),
                       sizeof(LS_GENERIC_REPLY::achName));
}
inline std::string ShortName(const void *r)
{
    return std::string(static_cast<const char *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, achShortName),
                       sizeof(LS_GENERIC_REPLY::achShortName));
}

inline void SetReturnCode(void *r, APIRET rc)
{
    field::Put32(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lReturnCode), rc);
}
inline APIRET ReturnCode(const void *r)
{
    return field::Get32(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lReturnCode));
}
inline void SetSecondary(void *r, int32_t code)
{
    field::Put32(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lSecondary), static_cast<uint32_t>(code));
}
inline int32_t Secondary(const void *r)
{
    return static_cast<int32_t>(
        field::Get32(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lSecondary)));
}
inline uint32_t StartTime(const void *r)
{
    return field::Get32(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lStartTime));
}
inline void SetEndTime(void *r, uint32_t t)
{
    field::Put32(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lEndTime), t);
}
inline uint32_t EndTime(const void *r)
{
    return field::Get32(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, lEndTime));
}
// The 16-bit value after the secondary code.
inline void SetShortValue(void *r, uint16_t v)
{
    field::Put16(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, sValue), v);
}
// The first order-specific number: the rows a definition touched.
inline void SetRowCount(void *r, int32_t rows)
{
    field::Put32(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1), static_cast<uint32_t>(rows));
}
inline int32_t RowCount(const void *r)
{
    return static_cast<int32_t>(
        field::Get32(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1)));
}
// The end transaction's object-server result: the fourth order-specific number.
constexpr uint32_t kObjServResultAt = KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1) + 3 * sizeof(int32_t);
inline void SetObjServResult(void *r, int32_t result)
{
    field::Put32(static_cast<uint8_t *>(r) + kObjServResultAt, static_cast<uint32_t>(result));
}
inline int32_t ObjServResult(const void *r)
{
    return static_cast<int32_t>(field::Get32(static_cast<const uint8_t *>(r) + kObjServResultAt));
}

// The codes a client reads among the order-specific numbers: a cache
// server's (the second number) and the isolator's (the third); the object
// server's is kObjServResultAt.
constexpr uint32_t kCacheCodeAt = KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1) + 1 * sizeof(int32_t);
constexpr uint32_t kIsoCodeAt = KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1) + 2 * sizeof(int32_t);
inline int32_t CacheCode(const void *r)
{
    return static_cast<int32_t>(field::Get32(static_cast<const uint8_t *>(r) + kCacheCodeAt));
}
inline int32_t IsoCode(const void *r)
{
    return static_cast<int32_t>(field::Get32(static_cast<const uint8_t *>(r) + kIsoCodeAt));
}
// A client reads the bytes from the start time on as the reply's error text.
constexpr uint32_t kErrorTextAt = KQZ_REPLY_AT(LS_GENERIC_REPLY, lStartTime);
// A definition's reply: the number the server gave what it defined, right
// after the generic head.
constexpr uint32_t kDefinedNumberAt = sizeof(LS_GENERIC_REPLY);
constexpr uint32_t kDefinedReplyLength = kDefinedNumberAt + sizeof(uint16_t);
inline uint16_t DefinedNumber(const void *r)
{
    return field::Get16(static_cast<const uint8_t *>(r) + kDefinedNumberAt);
}

// ---- the unfinished reply --------------------------------------------------------

struct Unfinished {
    APIRET rc = 0;           // the reply's return code (7013, 7009, 7021)
    uint16_t failedNum = 0;  // the order that failed
    uint16_t failedCode = 0; // its code
    int32_t failedRc = 0;    // its return code
    uint16_t ownCode = 0;    // the code of the order not run
};
// Writes the whole reply (zeroed, header numbered n, blank names).
inline void EncodeUnfinished(void *r, uint16_t n, const Unfinished &u)
{
    auto *b = static_cast<uint8_t *>(r);
    std::memset(b, 0, kUnfinishedLength);
    LsWriteOrderHeader(b, kUnfinishedLength, n, Wire(ReplyCode::kUnfinished));
    BlankNames(b);
    SetReturnCode(b, u.rc);
    field::Put16(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, usFailedNum), u.failedNum);
    field::Put16(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, usFailedCode), u.failedCode);
    field::Put32(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, lFailedRc), static_cast<uint32_t>(u.failedRc));
    field::Put16(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, usOwnCode), u.ownCode);
}
inline Unfinished DecodeUnfinished(const void *r)
{
    const auto *b = static_cast<const uint8_t *>(r);
    Unfinished u;
    u.rc = ReturnCode(b);
    u.failedNum = field::Get16(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, usFailedNum));
    u.failedCode = field::Get16(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, usFailedCode));
    u.failedRc = static_cast<int32_t>(field::Get32(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, lFailedRc)));
    u.ownCode = field::Get16(b + KQZ_REPLY_AT(LS_UNFINISHED_REPLY, usOwnCode));
    return u;
}

// ---- the unknown-order reply -------------------------------------------------------

inline void SetUnknownCode(void *r, uint16_t code)
{
    field::Put16(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_UNKNOWN_REPLY, usCode), code);
}
inline uint16_t UnknownCode(const void *r)
{
    return field::Get16(static_cast<const uint8_t *>(r) + KQZ_REPLY_AT(LS_UNKNOWN_REPLY, usCode));
}

// ---- the connect reply ---------------------------------------------------------------

// The connect reply's own fields from its order: the 32-bit value as sent,
// the flag "0" and the client level.
inline void StartConnect(void *r, const void *order)
{
    auto *b = static_cast<uint8_t *>(r);
    const auto *o = static_cast<const uint8_t *>(order);
    std::memcpy(b + KQZ_REPLY_AT(LS_CONNECT_REPLY, achConnectValue), o + LS_CONN_VALUE,
                sizeof(LS_CONNECT_REPLY::achConnectValue));
    b[KQZ_REPLY_AT(LS_CONNECT_REPLY, chFlag)] = '0';
    std::memcpy(b + KQZ_REPLY_AT(LS_CONNECT_REPLY, achClientLevel), o + LS_CONN_CLIENT_LEVEL,
                sizeof(LS_CONNECT_REPLY::achClientLevel));
}
inline void SetConnectTimestamp(void *r, const char (&stamp)[26])
{
    std::memcpy(static_cast<uint8_t *>(r) + KQZ_REPLY_AT(LS_CONNECT_REPLY, achTimestamp), stamp, sizeof stamp);
}
inline std::string ConnectTimestamp(const void *r)
{
    return std::string(static_cast<const char *>(r) + KQZ_REPLY_AT(LS_CONNECT_REPLY, achTimestamp),
                       sizeof(LS_CONNECT_REPLY::achTimestamp));
}
inline std::string ConnectClientLevel(const void *r)
{
    return std::string(static_cast<const char *>(r) + KQZ_REPLY_AT(LS_CONNECT_REPLY, achClientLevel),
                       sizeof(LS_CONNECT_REPLY::achClientLevel));
}

// ---- the query result -----------------------------------------------------------------

// The fields of the head after the generic ones, and the row count among them.
// The header and the generic fields are the writer's; its length is known last.
struct QueryHead {
    uint32_t rows = 0;       // the rows of the whole result
    bool textForm = false;   // numbers are carried as text
    uint16_t textLength = 0; // the statement text's length word, counting itself
};
inline void EncodeQueryHead(void *r, const QueryHead &q)
{
    auto *b = static_cast<uint8_t *>(r);
    field::Put32(b + KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1), q.rows);
    b[KQZ_REPLY_AT(LS_QUERY_REPLY_HEAD, chKind)] = 'L';
    b[KQZ_REPLY_AT(LS_QUERY_REPLY_HEAD, chForm)] = q.textForm ? '1' : '0';
    field::Put16(b + KQZ_REPLY_AT(LS_QUERY_REPLY_HEAD, usTextLength), q.textLength);
}
inline QueryHead DecodeQueryHead(const void *r)
{
    const auto *b = static_cast<const uint8_t *>(r);
    QueryHead q;
    q.rows = field::Get32(b + KQZ_REPLY_AT(LS_GENERIC_REPLY, alValues1));
    q.textForm = b[KQZ_REPLY_AT(LS_QUERY_REPLY_HEAD, chForm)] == '1';
    q.textLength = field::Get16(b + KQZ_REPLY_AT(LS_QUERY_REPLY_HEAD, usTextLength));
    return q;
}
// The text field, its length word first.
constexpr uint32_t kQueryTextAt = KQZ_REPLY_AT(LS_QUERY_REPLY_HEAD, usTextLength);
// The generic head's fields the query head adds to, up to the text field.
constexpr uint32_t kQueryHeadFields = kQueryTextAt - sizeof(LS_GENERIC_REPLY);

// Where the parts after the text lie, for a text field of textLength bytes
// and a number of columns (give 0 while the count is not yet read).
struct QueryPlaces {
    uint32_t countAt;    // the column count
    uint32_t columnsAt;  // the first column description
    uint32_t rowBlockAt; // the row block's length
    uint32_t rowsAt;     // the first row
};
constexpr QueryPlaces QueryPlacesOf(uint32_t textLength, uint32_t columns)
{
    QueryPlaces p{};
    p.countAt = kQueryTextAt + textLength;
    p.columnsAt = p.countAt + sizeof(uint16_t);
    p.rowBlockAt = p.columnsAt + columns * static_cast<uint32_t>(sizeof(LS_QUERY_COLUMN));
    p.rowsAt = p.rowBlockAt + sizeof(uint32_t);
    return p;
}

struct QueryColumn {
    uint16_t width = 0; // in a row
    uint16_t type = 0;  // the database type code
};
// A description whose name is blank-padded and cut at its field.
inline void EncodeQueryColumn(void *c, const QueryColumn &col, const std::string &name)
{
    auto *b = static_cast<uint8_t *>(c);
    field::Put16(b + KQZ_REPLY_AT(LS_QUERY_COLUMN, sLength), static_cast<uint16_t>(sizeof(LS_QUERY_COLUMN)));
    field::Put16(b + KQZ_REPLY_AT(LS_QUERY_COLUMN, usWidth), col.width);
    text::Pad(b + KQZ_REPLY_AT(LS_QUERY_COLUMN, achName), sizeof(LS_QUERY_COLUMN::achName), name);
    field::Put16(b + KQZ_REPLY_AT(LS_QUERY_COLUMN, usType), col.type);
}
inline QueryColumn DecodeQueryColumn(const void *c)
{
    const auto *b = static_cast<const uint8_t *>(c);
    return {field::Get16(b + KQZ_REPLY_AT(LS_QUERY_COLUMN, usWidth)),
            field::Get16(b + KQZ_REPLY_AT(LS_QUERY_COLUMN, usType))};
}
constexpr uint32_t kQueryColumnSize = sizeof(LS_QUERY_COLUMN);
// Description i of the descriptions at columns.
inline const void *QueryColumnAt(const void *columns, size_t i)
{
    return static_cast<const uint8_t *>(columns) + i * kQueryColumnSize;
}
// The name field as it stands, blanks and all.
inline std::string_view QueryColumnName(const void *c)
{
    return {static_cast<const char *>(c) + KQZ_REPLY_AT(LS_QUERY_COLUMN, achName), sizeof(LS_QUERY_COLUMN::achName)};
}

// A decimal column (its type code; odd: with a null indicator) takes in a
// row its digits with a sign and a point, and its indicator, when numbers
// are carried as text; else a binary number.
constexpr uint16_t kDecimalType = 484, kDecimalNullType = kDecimalType + 1;
constexpr uint32_t kDecimalDigitsMask = 0xFF, kDecimalSignAndPoint = 2, kDecimalBinaryWidth = 8;
constexpr uint16_t kNullIndicatorBit = 1;
// The bytes a column's value takes in a row.
constexpr uint32_t ValueWidth(const QueryColumn &c, bool textForm)
{
    const uint32_t indicator = (c.type & kNullIndicatorBit) ? 1u : 0u;
    if ((c.type & ~kNullIndicatorBit) != kDecimalType)
        return c.width;
    return (textForm ? (c.width & kDecimalDigitsMask) + kDecimalSignAndPoint : kDecimalBinaryWidth) + indicator;
}

#undef KQZ_REPLY_AT

} // namespace kqz::ls::reply

#endif
