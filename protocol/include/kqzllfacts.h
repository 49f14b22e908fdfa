// What every partner of the wire knows about one order or reply code, in one
// entry per code: the order's fields and client packaging, its variable
// part, the reply it is answered with; a reply's body and the shortest
// length a partner accepts, and what the library client and the client
// interface read of it. The library client, the request daemon, the library
// server and the client interface look a code up here and keep no list of
// codes of their own; the library server's catalogue adds only what is the
// server's (its access rule, privilege and handler).
#ifndef KQZ_LLFACTS_H
#define KQZ_LLFACTS_H

#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <cstdint>
#include <span>

namespace kqz::ls {

// The variable part of an order. The count stands among the fixed fields,
// at the same place in client, wire and own form; behind the fixed fields
// come the entries and, for the orders whose entries describe values, the
// value-bytes word (counting itself) and the values.
struct VarPart {
    uint32_t countAt;    // the count's place from the order's start
    uint32_t limit;      // the largest count
    uint32_t entryWidth; // bytes of one entry, all of them shorts
    bool trailing;       // entries without values, the order's last bytes
    // Where an entry holds a value's type code and length, and the search
    // kind that decides how many values it has (-1: one value each).
    uint8_t typeAt, lengthAt;
    int8_t kindAt;
    bool nullable;  // nullable type codes (odd ones) may stand
    bool searchPad; // a variable character value has six bytes more behind it
    // The client form: first entry, value-bytes word (0: none), the room the
    // values may take, and the packaging's refusal of a count above the limit.
    uint32_t clientEntriesAt, clientValueBytesAt, clientValueRoom;
    APIRET tooMany;
};

// The client's own packaging of an order: one operation per descriptor
// field (rspack.cpp says what each does), the kind characters an
// interface kind number maps to, and the constants some fields take.
struct KindMap {
    int32_t base;      // the interface's first kind number
    const char *chars; // the character of each kind from base on
    APIRET refuse;     // 0: an unknown kind becomes "9", for the server to refuse
};
struct PackPlan {
    const char *ops = nullptr; // null: the standard packaging
    KindMap kind{};
    const char *constant = nullptr;  // for 'C' and 'D' fields
    const char *constant2 = nullptr; // a second default, for the second 'D'
};

struct OrderFacts {
    // Code, descriptor, own packaging, variable length function, fixed wire
    // length and record name: the order list's entry.
    LS_ORDER_DESC_ENTRY entry;
    ReplyCode reply;    // the reply the order is answered with
    bool listed;        // in the client's order list (the connect is the daemon's)
    const VarPart *var; // null: no variable part
    PackPlan plan;      // the client's own packaging, when entry.pfnPackage is one
    OrderCode Code() const { return static_cast<OrderCode>(entry.usOrderCode); }
};

// What follows a reply's generic part.
enum class ReplyBody : uint8_t {
    kGenericOnly, // nothing
    kFields,      // the fields of its descriptor
    kOneShort,    // one short (a generated id, a count, the unknown order's code)
    kQueryRows,   // the query head, the statement text, the columns and the rows
};

// What the library client's reply reader gives of a reply.
enum class ClientReads : uint8_t {
    kNothing, // the reply is unknown to it
    kCodes,   // the codes and error text
    kItems,   // and the items held by someone (check-in, check-out)
    kValue,   // and the short behind the generic part
};

struct ReplyFacts {
    ReplyCode code;
    ReplyBody body;
    PFNLSDESC desc;   // kFields, kOneShort: the fields behind the generic part
    uint32_t minimum; // the shortest reply a partner converts
    ClientReads client;
    bool generatedId; // the short is the id of what a define order made
};

// Every order code's entry (the connect's among them), in the order list's order.
KQZAPI std::span<const OrderFacts> OrderFactsTable();
// The entry of an order code; null when the code is no order.
KQZAPI const OrderFacts *FindOrderFacts(uint16_t code);
// Every reply code's entry.
KQZAPI std::span<const ReplyFacts> ReplyFactsTable();
// The entry of a reply code; null when the code is no reply.
KQZAPI const ReplyFacts *FindReplyFacts(uint16_t code);

// How many values a search node of the kind carries (0, 1 or 2), and
// whether its values travel as variable characters whatever their type.
KQZAPI int SearchValues(int16_t kind);
KQZAPI bool SearchValuesAsVarchar(int16_t kind);

} // namespace kqz::ls

#endif
