/*
 * The list manager server's protocol (KQZOLMLM), private to the client
 * library (KQZOLMLC), the configuration-data interface (KQZOLMLA), the record
 * viewer and the server: other callers use the calls of kqzlm.h.
 *
 * Server name: KQZOCSVR by default, else the first argument of KQZOLMLM.
 * Run mutex: "\SEM32\" + server name, held while the server runs.
 * Requests travel over an isolator session; a request is an ISOMSGHDR whose
 * usCode is the request code, followed by its fields. The answer has the same
 * code and begins with a 32-bit result (0 or a 9100s code). Field encodings:
 * a name is a 16-bit length and that many bytes (no terminator); data are a
 * 32-bit length and the bytes. The server checks every length against the
 * message and every name against its limit (9112) before use, and acts for
 * the session the isolator gave it, never for a name the request claims.
 * A session from another machine reads and writes only what its ticket
 * allows (LM/README.md); a request the rules refuse answers 9140 with no
 * data.
 *   901 logon      name (the logon name, 1..8), u32 value. 9136 when a live
 *                  session is signed on under the name (a session that ends
 *                  or whose process dies frees it). Every other request of
 *                  a session that has not logged on, terminate excepted,
 *                  gets 9100.
 *   902 logoff     (nothing). The session's name is free again.
 *   903 ticket     data: a configuration ticket (kqzcnftk.h), exactly
 *                  128 bytes. 0: the session acts for the ticket's user
 *                  with its rights; 9141 the ticket failed its check (the
 *                  session keeps what it had); 9142 the server has no
 *                  configuration key.
 *   910 write      list, group, item, data: creates the list when missing
 *                  and creates or replaces the element.
 *   912 retrieve   list, key ("GROUP.ITEM"): answer u32 result, data.
 *                  9121 no such list, 9123 no such element.
 *   925 retrieve   as 912 (LstRetrieveElement's option 8).
 *   913 remove     list, group, item: 9121 no list, 9123 no element.
 *   914 remove group  list, group: removes every element of the group
 *                  (none is no error); 9121 no list.
 *   915 destroy    list: 9121 no list.
 *   916 enumerate  list, group (empty: all groups), item (empty: all items),
 *                  u32 with data (0/1). Answer u32 result, u32 count, then
 *                  per element: group, item, and (with data) data.
 *                  9121 no list; an empty answer is 0 with count 0.
 *   917 lists      (nothing). Answer u32 result, u32 count, then the names.
 *   999 terminate  answered 0, then the server ends and releases its run mutex.
 * Limits: list names 1..32 bytes, group 1..30, item 1..40, data < 16 MiB.
 * A store that is busy answers 9128 (transient), a full one 9126; an unknown
 * request code 9114.
 *
 * A request's fields are written by EncodeRequest and read by DecodeRequest
 * only; answers are read field by field with the same codec (lmwire.h).
 */
#ifndef KQZ_LM_PROTO_H
#define KQZ_LM_PROTO_H

#include "kqzlm.h"
#include "lmwire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::lm::proto {

// Request codes (the message header's usCode; the answer carries the same).
enum Code : uint16_t {
    kLogon = 901,
    kLogoff = 902,
    kTicket = 903,
    kWrite = 910,
    kRetrieve = 912,
    kRemove = 913,
    kRemoveGroup = 914,
    kDestroy = 915,
    kEnumerate = 916,
    kLists = 917,
    kRetrieve8 = 925,
    kTerminate = 999,
};

// A request's fields by name; a code carries only the fields its line of the
// protocol names, in that order.
struct Request {
    uint16_t code = 0;
    std::string name;      // logon
    uint32_t value = 0;    // logon
    std::string list;      // every request on a list
    std::string group;     // write, remove, remove group; enumerate (empty: all)
    std::string item;      // write, remove; enumerate (empty: all)
    std::string key;       // retrieve: "GROUP.ITEM"
    std::string_view data; // write: the bytes; ticket: the ticket; where the caller keeps them
    bool withData = false; // enumerate
};

// The one encoder of requests: the fields after the message header.
inline wire::Writer EncodeRequest(const Request &r)
{
    wire::Writer w;
    switch (r.code) {
    case kLogon:
        w.Name(r.name);
        w.U32(r.value);
        break;
    case kWrite:
    case kRemove:
        w.Name(r.list);
        w.Name(r.group);
        w.Name(r.item);
        if (r.code == kWrite)
            w.Data(r.data.data(), static_cast<uint32_t>(r.data.size()));
        break;
    case kRetrieve:
    case kRetrieve8:
        w.Name(r.list);
        w.Name(r.key);
        break;
    case kRemoveGroup:
        w.Name(r.list);
        w.Name(r.group);
        break;
    case kDestroy: w.Name(r.list); break;
    case kTicket: w.Data(r.data.data(), static_cast<uint32_t>(r.data.size())); break;
    case kEnumerate:
        w.Name(r.list);
        w.Name(r.group);
        w.Name(r.item);
        w.U32(r.withData ? 1 : 0);
        break;
    default: break; // logoff, lists, terminate: no fields
    }
    return w;
}

namespace detail {

// A name field: present and within its limit (empty only where allowed),
// upper-cased here, the one place every name of a request passes through.
inline bool TakeName(wire::Reader &r, size_t max, std::string &out, bool allowEmpty = false)
{
    std::string_view v;
    if (!r.Name(v))
        return false;
    if (v.empty() && allowEmpty) {
        out.clear();
        return true;
    }
    if (!wire::NameOk(v, max))
        return false;
    out = kqz::AsciiUpper(v);
    return true;
}

} // namespace detail

// The one decoder of requests: the fields of a request of that code (after
// the message header, cb bytes). NO_ERROR, LM_RC_BAD_NAME for a field that
// is missing, overlong or no name, LM_RC_BAD_OPTION for an unknown code.
// data points into the message.
inline APIRET DecodeRequest(uint16_t code, const void *fields, size_t cb, Request &out)
{
    using detail::TakeName;
    wire::Reader r(fields, cb);
    out = Request{};
    out.code = code;
    switch (code) {
    case kLogon: return TakeName(r, LM_MAX_LOGON, out.name) && r.U32(out.value) ? NO_ERROR : LM_RC_BAD_NAME;
    case kWrite: {
        const unsigned char *data = nullptr;
        uint32_t n = 0;
        if (!TakeName(r, LM_MAX_LIST, out.list) || !TakeName(r, LM_MAX_GROUP, out.group) ||
            !TakeName(r, LM_MAX_ITEM, out.item) || !r.Data(data, n) || n > LM_MAX_DATA)
            return LM_RC_BAD_NAME;
        out.data = std::string_view(reinterpret_cast<const char *>(data), n);
        return NO_ERROR;
    }
    case kRetrieve:
    case kRetrieve8:
        return TakeName(r, LM_MAX_LIST, out.list) && TakeName(r, LM_MAX_KEY, out.key) ? NO_ERROR : LM_RC_BAD_NAME;
    case kRemove:
        return TakeName(r, LM_MAX_LIST, out.list) && TakeName(r, LM_MAX_GROUP, out.group) &&
                       TakeName(r, LM_MAX_ITEM, out.item)
                   ? NO_ERROR
                   : LM_RC_BAD_NAME;
    case kRemoveGroup:
        return TakeName(r, LM_MAX_LIST, out.list) && TakeName(r, LM_MAX_GROUP, out.group) ? NO_ERROR : LM_RC_BAD_NAME;
    case kDestroy: return TakeName(r, LM_MAX_LIST, out.list) ? NO_ERROR : LM_RC_BAD_NAME;
    case kTicket: {
        // Exactly a ticket, and nothing after it.
        const unsigned char *data = nullptr;
        uint32_t n = 0;
        if (!r.Data(data, n) || n != CNF_TICKET_SIZE || r.Left() != 0)
            return LM_RC_BAD_TICKET;
        out.data = std::string_view(reinterpret_cast<const char *>(data), n);
        return NO_ERROR;
    }
    case kEnumerate: {
        uint32_t withData = 0;
        if (!TakeName(r, LM_MAX_LIST, out.list) || !TakeName(r, LM_MAX_GROUP, out.group, true) ||
            !TakeName(r, LM_MAX_ITEM, out.item, true) || !r.U32(withData))
            return LM_RC_BAD_NAME;
        out.withData = withData != 0;
        // An item names an element of one group.
        return out.group.empty() && !out.item.empty() ? LM_RC_BAD_NAME : NO_ERROR;
    }
    case kLogoff:
    case kLists:
    case kTerminate: return NO_ERROR;
    default: return LM_RC_BAD_OPTION;
    }
}

} // namespace kqz::lm::proto

KQZ_BEGIN_C

/* The client library's transport, for KQZOLMLA and the record viewer: sends
 * a request (fields after the header) and gives the answer's fields after its
 * result in a block the caller frees with free(). Returns the exchange's
 * failure or the server's result. */
KQZAPI APIRET LstLCRequest(LSTSESSION *pSession, ULONG ulCode, const void *pFields, ULONG cbFields, void **ppAnswer,
                           ULONG *pcbAnswer);

KQZ_END_C

#endif
