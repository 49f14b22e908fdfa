/*
 * The orders an object server sends the library server: the connect (1034)
 * under the object server's own patron, the new location of a part (2221)
 * and the end of its transaction (1134), and the library server's answers to
 * them (1043, 2212, 1143).
 *
 * They are the library server's own orders. Each is written in the library
 * server's own form and turned to the partner's network form by the field
 * table of its code (kqzllfacts.h), the table by which the library server
 * reads it; an answer is read back by its reply's table, the one the library
 * server packs it with. No offset of these records is written a second time
 * here: the own form's places are those of kqzllrs.h (the connect) and
 * kqzllloc.h (the new location).
 *
 * A decoder is given the whole message that arrived and says how it fits
 * before the caller uses a field: shorter or longer than the answer of its
 * code, another code, or fields the session cannot convert.
 */
#ifndef KQZ_OSLSORD_H
#define KQZ_OSLSORD_H

#include "kqzli.h"
#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqzllloc.h"
#include "kqzllnet.h"
#include "kqzllreply.h"
#include "kqzllrs.h"
#include "kqzlltext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

/* The sizes the object server's callers and tests name: the connect order's
 * message, the connect answer's and the generic answer's messages (the
 * answers to 2221 and 1134), the result's place in an answer's body, and the
 * values at +8 of a new location and its answer (asking for and giving the
 * library server's stamp). */
#define LBS_LSCONNECT_MSG_SIZE    296u
#define LBS_LSCONNECT_ANSWER_SIZE 191u
#define LBS_LSREPLY_ANSWER_SIZE   152u
#define LBS_LSREPLY_RESULT_AT     92u
#define LBS_LSLOCATION_ASKED      LS_LOC_STAMP_ASKED
#define LBS_LSLOCATION_GIVEN      LS_LOC_STAMP_GIVEN

namespace kqz::oslsord {

// The isolator's head in front of every body.
inline constexpr uint32_t kMsgHead = sizeof(ISOMSGHDR);
inline constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);

inline constexpr uint32_t kConnectBytes = LS_CONN_LENGTH;
inline constexpr uint32_t kLocationBytes = ls::loc::kBody + ls::loc::kUlEnd;
inline constexpr uint32_t kEndTransBytes = kHeader + 1; // the commit flag
inline constexpr uint32_t kCommitAt = kHeader;
inline constexpr char kCommit = '1';
inline constexpr char kNotRepresented = '0';
// The client level an object server connects at.
inline constexpr const char *kClientLevel = "1.0";
inline constexpr uint32_t kClientLevelWidth = LS_CONN_VALUE - LS_CONN_CLIENT_LEVEL;
inline constexpr uint32_t kPatronWidth = 26, kWorkstationWidth = LS_CONN_LENGTH - LS_CONN_WORKSTATION;
inline constexpr uint32_t kPasswordWidth = LS_CONN_CHANGE_FLAG - LS_CONN_PASSWORD;
// A library client's enciphered password: one cipher block, blank behind it.
inline constexpr uint32_t kPasswordBlock = 8;
inline constexpr uint32_t kNameWidth = sizeof(LS_GENERIC_REPLY::achName);
// The daemon's name and the byte behind it.
inline constexpr uint32_t kDaemonWidth = 16 + 1;

static_assert(LBS_LSCONNECT_MSG_SIZE == kMsgHead + kConnectBytes, "the connect message is its head and the order");
static_assert(LBS_LSCONNECT_ANSWER_SIZE == kMsgHead + LS_CONNECT_REPLY_LENGTH, "the connect answer's message");
static_assert(LBS_LSREPLY_ANSWER_SIZE == kMsgHead + LS_GENERIC_REPLY_LENGTH, "the generic answer's message");
static_assert(LBS_LSREPLY_RESULT_AT == offsetof(LS_GENERIC_REPLY, lReturnCode), "an answer's result");
static_assert(kWorkstationWidth == 17 && kPasswordWidth == 16 && kClientLevelWidth == 4, "the connect's fields");

// ---- the records in host form ------------------------------------------------

struct Connect {
    uint16_t sender = 0;
    char function = '\0'; // what the connect asks; left zero when not given
    std::string patron;
    std::array<uint8_t, kPasswordBlock> password{}; // already enciphered
    std::string workstation;
};

struct Location {
    uint16_t sender = 0;
    std::string objectName, server, collection; // the part's new server and collection
};

// The answer to any of the three.
struct Answer {
    uint16_t code = 0;
    uint16_t mark = 0; // the header's value at +8 (LBS_LSLOCATION_GIVEN: the name is the stamp)
    int32_t result = 0;
    std::string name; // the generic name field, trimmed
};

// How a message that arrived fits the answer awaited.
enum class Fit : uint8_t {
    kWhole,       // the answer of its code, exactly
    kShort,       // shorter than that answer: nothing was read
    kOtherSize,   // longer than that answer: nothing was read
    kOtherCode,   // the header was read, but the code is not the answer's
    kUnconverted, // the session could not convert its fields
};

// ---- the codec ------------------------------------------------------------------

namespace detail {

// An order in own form (its header's code names its table) to the partner.
inline APIRET ToPartner(HISO h, const uint8_t *own, uint32_t size, uint8_t *body)
{
    LS_ORDER_HEADER hd;
    LsReadOrderHeader(own, &hd);
    const ls::OrderFacts *facts = ls::FindOrderFacts(hd.usCode);
    if (!facts)
        return ERROR_INVALID_PARAMETER;
    const ls::net::Result head =
        ls::net::ConvertFields(h, ls::net::Way::kToNetwork, LLsQueryGenericHeaderDesc, own, body, kHeader);
    if (head.fault != ls::net::Fault::kNone)
        return head.rc ? head.rc : ERROR_INVALID_PARAMETER;
    const ls::net::OrderResult r =
        ls::net::ConvertOrderBody(h, ls::net::Way::kToNetwork, *facts, own, size, body, size);
    if (r.stop != ls::net::OrderStop::kNone)
        return r.rc ? r.rc : ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

} // namespace detail

// Each encoder writes the whole body (header included) of its order for the
// partner h: NO_ERROR, or the session's refusal of a field.

// kConnectBytes bytes.
inline APIRET EncodeConnect(HISO h, const Connect &c, uint8_t *body)
{
    std::array<uint8_t, kConnectBytes> own{};
    LsWriteOrderHeader(own.data(), kConnectBytes, c.sender, ls::Wire(ls::OrderCode::kConnect));
    own[LS_CONN_ACTION] = static_cast<uint8_t>(c.function);
    ls::text::Pad(own.data() + LS_CONN_CLIENT_LEVEL, kClientLevelWidth, kClientLevel);
    ls::text::Pad(own.data() + LS_CONN_PATRON, kPatronWidth, c.patron);
    // The names between the patron and the password are not the object
    // server's to give: blank.
    std::memset(own.data() + LS_CONN_PATRON + kPatronWidth, ' ', LS_CONN_PASSWORD - LS_CONN_PATRON - kPatronWidth);
    std::memset(own.data() + LS_CONN_PASSWORD, ' ', kPasswordWidth);
    std::memcpy(own.data() + LS_CONN_PASSWORD, c.password.data(), kPasswordBlock);
    // No new password (its flag and field zero); the daemon's name blank.
    std::memset(own.data() + LS_CONN_DAEMON, ' ', kDaemonWidth);
    own[LS_CONN_REP_FLAG] = static_cast<uint8_t>(kNotRepresented);
    ls::text::Pad(own.data() + LS_CONN_WORKSTATION, kWorkstationWidth, c.workstation);
    const APIRET rc = detail::ToPartner(h, own.data(), kConnectBytes, body);
    std::memset(own.data() + LS_CONN_PASSWORD, 0, kPasswordWidth);
    return rc;
}

// kLocationBytes bytes; the order asks for the library server's stamp.
inline APIRET EncodeLocation(HISO h, const Location &l, uint8_t *body)
{
    ls::loc::Location v;
    v.object = l.objectName;
    v.server = l.server;
    v.collection = l.collection;
    v.mark = LBS_LSLOCATION_ASKED;
    std::string own = ls::loc::EncodeLocation(v);
    LS_ORDER_HEADER hd;
    LsReadOrderHeader(own.data(), &hd);
    LsWriteOrderHeader(own.data(), hd.ulLength, l.sender, hd.usCode);
    std::memcpy(own.data() + offsetof(LS_ORDER_HEADER, usReserved), &hd.usReserved, sizeof hd.usReserved);
    return detail::ToPartner(h, reinterpret_cast<const uint8_t *>(own.data()), kLocationBytes, body);
}

// kEndTransBytes bytes: the library server's unit of work made final.
inline APIRET EncodeEndTrans(HISO h, uint16_t sender, uint8_t *body)
{
    std::array<uint8_t, kEndTransBytes> own{};
    LsWriteOrderHeader(own.data(), kEndTransBytes, sender, ls::Wire(ls::OrderCode::kEndTrans));
    own[kCommitAt] = static_cast<uint8_t>(kCommit);
    return detail::ToPartner(h, own.data(), kEndTransBytes, body);
}

// The size of the whole message answering with code (0 for a code that is no reply).
inline uint32_t AnswerBytes(ls::ReplyCode code)
{
    const ls::ReplyFacts *facts = ls::FindReplyFacts(ls::Wire(code));
    return facts ? kMsgHead + facts->minimum : 0;
}

// A whole answer message of cb bytes (isolator head included) that came on h.
inline Fit DecodeAnswer(HISO h, const void *msg, std::size_t cb, ls::ReplyCode code, Answer &a)
{
    a = Answer{};
    const ls::ReplyFacts *facts = ls::FindReplyFacts(ls::Wire(code));
    if (!facts || !msg || cb < kMsgHead + facts->minimum)
        return Fit::kShort;
    if (cb != kMsgHead + facts->minimum)
        return Fit::kOtherSize;
    const auto *wire = static_cast<const uint8_t *>(msg) + kMsgHead;
    std::array<uint8_t, LS_CONNECT_REPLY_LENGTH> own{};
    static_assert(LS_CONNECT_REPLY_LENGTH >= LS_GENERIC_REPLY_LENGTH, "the longest answer");
    if (facts->minimum > own.size())
        return Fit::kOtherSize;
    if (ls::net::ConvertFields(h, ls::net::Way::kFromNetwork, LLsQueryGenericHeaderDesc, wire, own.data(), kHeader)
            .fault != ls::net::Fault::kNone)
        return Fit::kUnconverted;
    LS_ORDER_HEADER hd;
    LsReadOrderHeader(own.data(), &hd);
    a.code = hd.usCode;
    a.mark = hd.usReserved;
    if (a.code != ls::Wire(code))
        return Fit::kOtherCode;
    if (ls::net::ConvertReplyBody(h, ls::net::Way::kFromNetwork, *facts, wire, own.data(), facts->minimum).fault !=
        ls::net::Fault::kNone)
        return Fit::kUnconverted;
    a.result = static_cast<int32_t>(ls::reply::ReturnCode(own.data()));
    a.name = ls::text::Trimmed(own.data() + offsetof(LS_GENERIC_REPLY, achName), kNameWidth);
    return Fit::kWhole;
}

} // namespace kqz::oslsord

#endif
