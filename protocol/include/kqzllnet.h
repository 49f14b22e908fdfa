// The wire's codec of the values a variable part carries (the attribute
// values of 1954, the host variables of 1356, the search nodes of 1965): an
// entry read in own form, and each of its values converted between this
// processor's own form and a partner's network form, either way. The
// request daemon packs values for the library server with it and the
// library server unpacks them with it.
#ifndef KQZ_LLNET_H
#define KQZ_LLNET_H

#include "kqzllfacts.h"
#include "kqzllreply.h"

#include <cstdint>
#include <vector>

namespace kqz::ls::net {

enum class Way : uint8_t { kToNetwork, kFromNetwork };

// One field of a record converted from src to dst (the same place allowed).
KQZAPI APIRET ConvertField(HISO h, Way way, uint8_t type, uint32_t width, const uint8_t *src, uint8_t *dst);

// What an entry of a variable part with values says, read in own form.
struct ValueEntry {
    uint32_t type;   // its type code (variable characters when its search kind says so)
    uint32_t length; // 0: no value
    int values;      // how many values it has (a search kind may have none or two)
};
KQZAPI ValueEntry ReadValueEntry(const VarPart &vp, const uint8_t *entry);

enum class Fault : uint8_t {
    kNone,
    kPastEnd, // the value leaves the bytes it is read from or the room it goes to
    kBadType, // a type code the part does not carry
    kCodec,   // the isolator's codec refused it (rc)
};
struct Result {
    Fault fault = Fault::kNone;
    APIRET rc = 0;
    uint32_t used = 0; // the value's bytes
};

// One value of the entry from src (srcLeft bytes from there on) to dst
// (dstRoom bytes), in wire layout. A variable character value is its
// length word, counting itself, its characters and, in a search node, six
// bytes more; its word is read in own form. From the network a word below
// two reads as an empty text (the length walk judges the order afterwards);
// to the network it is refused.
KQZAPI Result ConvertValue(HISO h, Way way, const VarPart &vp, const ValueEntry &e, const uint8_t *src,
                           uint32_t srcLeft, uint8_t *dst, uint32_t dstRoom);

// The fields of a record by its descriptor, in wire layout, from src to dst
// (the same place allowed) within room bytes; used: the bytes they took. A
// variable text is its length word, counting itself (read in own form; below
// two an empty text), and its characters; from the network it is held to
// its descriptor's largest. A fixed text goes to the network as a text: it
// ends at its first zero byte and the rest of its field is blank, as the
// library server's replies have always gone (a value of a variable part,
// above, goes byte for byte).
KQZAPI Result ConvertFields(HISO h, Way way, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *src, uint8_t *dst,
                            uint32_t room);
// The same for a descriptor function's table. A field of a type the codec
// does not know stops it with kBadType.
KQZAPI Result ConvertFields(HISO h, Way way, PFNLSDESC fields, const uint8_t *src, uint8_t *dst, uint32_t room);

// What a caller of the public field calls may ask beyond the wire's rule.
struct FieldOptions {
    // From the network: a variable text is held to its descriptor's largest.
    bool holdVarchar = true;
    // To the network: a variable text takes its descriptor's whole width
    // (its length word among it), whatever its word says; the word goes as
    // it stands.
    bool varcharAtWidth = false;
    // From the network, when not 0: a fixed text gets a zero byte behind
    // it and its trailing blanks cleared, where the room has a byte after it.
    ULONG terminator = 0;
};
// The same by the options; *field (if given) is the field a fault stopped
// the walk at.
KQZAPI Result ConvertFields(HISO h, Way way, const ISOFIELDDESC *desc, uint16_t count, const uint8_t *src, uint8_t *dst,
                            uint32_t room, const FieldOptions &options, uint16_t *field);

// ---- orders ----------------------------------------------------------------

// Where the conversion of an order stopped.
enum class OrderStop : uint8_t {
    kNone,
    kFieldPast,   // a fixed field leaves the order
    kFieldType,   // a fixed field of a type the codec does not know
    kFieldCodec,  // the isolator refused a fixed field (rc, field)
    kNotAtLength, // the fixed fields end elsewhere than where the order says
    kEntriesPast, // the count is above its part's limit, or the entries leave the order
    kValuePast,   // a value leaves the order
    kValueType,   // a value of a type its part does not carry (type)
    kCodec,       // the isolator refused an entry or a value (rc)
    kLength,      // the order's network form is not as long as its length walk said
};
struct OrderResult {
    OrderStop stop = OrderStop::kNone;
    APIRET rc = 0;
    uint16_t field = 0; // the fixed field it stopped at
    uint32_t type = 0;  // the value type that stopped it
};

// The body of an order (its fields after the header, then its variable
// part) by the facts of its code, either way; the header is the caller's.
//
// To the network: src is the order in the client's form (each field at its
// descriptor's width, a variable text there its characters up to a zero
// byte; the entries and values where the client's form puts them), read
// only within srcRoom bytes from its start; dst, len bytes, takes the
// network form and must be filled exactly. A fixed text goes byte for byte
// as the client wrote it; a count above its part's limit is refused.
//
// From the network: src and dst (the same place allowed) hold the order in
// wire layout, len bytes from its start; every count, entry and value is
// bounded by the order's length as it is met. The fixed fields of an order
// without a variable part, or with a trailing one, must end where the
// order (less its entries) does.
KQZAPI OrderResult ConvertOrderBody(HISO h, Way way, const OrderFacts &facts, const uint8_t *src, uint32_t srcRoom,
                                    uint8_t *dst, uint32_t len);

// A reply's fields after its header, len bytes from the reply's start
// (src and dst the reply's starts, the same place allowed): its generic
// part, then what its facts say follows it. Of a query result only the
// generic part: its head and rows follow by ConvertQueryHead and ConvertRow.
KQZAPI Result ConvertReplyBody(HISO h, Way way, const ReplyFacts &facts, const uint8_t *src, uint8_t *dst,
                               uint32_t len);

// ---- the rows of a query result ----------------------------------------

// One column's value in a row: its null indicator (one byte) when the
// column has one, then its field (a variable text takes its whole field,
// its length word, counting itself, first).
struct RowValue {
    bool nullable = false;
    ISOFIELDDESC field{};
};
// The value of a column by its description, in a result of numbers as text
// or as numbers; false for a type a result does not carry, or a width that
// no value of its type takes.
KQZAPI bool RowValueOf(const reply::QueryColumn &c, bool textForm, RowValue &out);

// One row, the values of the columns in turn, from src to dst (the same
// place allowed) within room bytes. A text goes as every fixed text of a
// reply does.
KQZAPI Result ConvertRow(HISO h, Way way, const std::vector<RowValue> &row, const uint8_t *src, uint8_t *dst,
                         uint32_t room);

// The most columns a query result has.
constexpr uint32_t kMaxQueryColumns = 255;

// What the head of a query result says, read in own form as it is converted.
struct QueryShape {
    bool textForm = false;
    std::vector<RowValue> row; // a row's values
    uint64_t rowWidth = 0;     // the bytes of one row
    uint32_t rowBlockAt = 0;   // the row block's length word
    uint32_t rowBlock = 0;     // its value, counting itself
    uint32_t rowsAt = 0;       // the first row
};
// The fields of a query result after its generic part, up to and with the
// row block's length word (the query head's fields, the statement text, the
// column count and the column descriptions), from src to dst (the same place
// allowed): src and dst are the reply's starts, and nothing is read or
// written past room bytes from there. Past the end: kPastEnd; more columns
// than a result has, or a column no row value fits: kBadType.
KQZAPI Result ConvertQueryHead(HISO h, Way way, const uint8_t *src, uint8_t *dst, uint32_t room, QueryShape &shape);

// ---- whole orders and replies --------------------------------------------

// A query result whose rows go on past the end of one buffer: what the
// next buffer's walk continues with.
struct RowRun {
    std::vector<RowValue> row;
    uint32_t rowLength = 0;
    uint32_t rowsLeft = 0;
    bool continued = false;
};

// Where the conversion of one message, header and body, stopped.
enum class MessageStop : uint8_t {
    kNone,
    kShort,       // fewer bytes left than a header
    kHeader,      // the header's fields did not convert (fields)
    kLength,      // a length below the header's own: the message would never advance a walk
    kUnknownCode, // no table of this way knows the code
    kOrder,       // an order's body stopped (body; order: its facts)
    kFields,      // the fields of a reply, an object server's order or answer, or a query head or row (fields)
    kNotAtLength, // its fields end elsewhere than its length says (fields.used: where they end)
    kRowless,     // a query result with rows whose columns take no bytes
};
struct MessageResult {
    MessageStop stop = MessageStop::kNone;
    uint16_t code = 0;                 // its code, read in own form
    uint32_t length = 0;               // the bytes it takes of those left
    bool whole = false;                // its length is within the bytes left
    bool continued = false;            // the rows of a query result begun in an earlier buffer
    const OrderFacts *order = nullptr; // the facts of an order from the network
    OrderResult body;
    Result fields;
};

// One message at the start of in, left bytes on, to out (the same place
// allowed), as the library server reads and writes them: from the network
// an order (by the facts of its code) or an object server's answer (by its
// table), to the network a reply (by the facts of its code; a query result
// with its head and the rows that fit, rows carrying the rest to the next
// buffer) or an order for an object server (by its table).
KQZAPI MessageResult ConvertMessage(HISO h, Way way, const uint8_t *in, uint8_t *out, uint32_t left, RowRun &rows);

// What the caller makes of each message of a walk, converted or stopped:
// true to go on with the next one.
using MessageSeen = bool (*)(void *context, const MessageResult &r, uint8_t *out);

// The messages of cb bytes from in to out in turn, each by ConvertMessage;
// without seen, the walk ends at the first stop. The result is the last
// message's.
KQZAPI MessageResult ConvertMessages(HISO h, Way way, const uint8_t *in, uint8_t *out, uint32_t cb, RowRun &rows,
                                     MessageSeen seen = nullptr, void *context = nullptr);

} // namespace kqz::ls::net

#endif
