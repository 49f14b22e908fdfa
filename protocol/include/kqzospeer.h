/*
 * The exchanges between two object servers: the move-from order (1256) that
 * a move's target sends the server holding the part, with the answer that
 * carries the part (1265), and the remote migration (2312) that carries a
 * part to another server's collection, with its answer (2321). The sending
 * and the answering server write and read them only through the encoders and
 * decoders here.
 *
 * Each record is the body of an isolator message, its order header first;
 * offsets count from the body. Numbers are in the partner's byte order, the
 * one its session converts to; texts are blank-padded in the partner's code
 * page, which the isolator converts; spare bytes are zero. Every field of a
 * record is named in the record's table, and the fields of a table lie end
 * to end over the record's fixed part, so that no offset is written twice.
 *
 * A decoder is given the bytes that arrived and says how they fit the record
 * before the caller uses a field: shorter than the fixed part (nothing read),
 * another code, or not the part the record announces (fields read, no part).
 */
#ifndef KQZ_OSPEER_H
#define KQZ_OSPEER_H

#include "kqz/bytes.h"
#include "kqzli.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

/* The sizes the object server's callers and tests name: the move-from
 * order's message (its length field holds it too), the migration's fixed
 * part (its length field; the message is that, the part and the isolator's
 * head) and the migration answer's message. */
#define LBS_MOVEFROM_MSG_SIZE      216u
#define LBS_MIGRATE_FIXED          199u
#define LBS_MIGRATE_REPLY_MSG_SIZE 94u

namespace kqz::ospeer {

enum class Kind : uint8_t { kU16, kU32, kChar, kText, kSpare };
struct Field {
    uint16_t offset;
    uint16_t width;
    Kind kind;
};

// Whether the fields lie end to end from the record's start over exactly size bytes.
template <std::size_t N>
constexpr bool EndToEnd(const Field (&table)[N], uint32_t size)
{
    uint32_t at = 0;
    for (const Field &f : table) {
        if (f.offset != at)
            return false;
        if ((f.kind == Kind::kU16 && f.width != 2) || (f.kind == Kind::kU32 && f.width != 4) ||
            (f.kind == Kind::kChar && f.width != 1))
            return false;
        at += f.width;
    }
    return at == size;
}

// The order header every record starts with.
namespace head {
inline constexpr Field kLength{0, 4, Kind::kU32};
inline constexpr Field kSender{4, 2, Kind::kU16}; // an answer echoes the order's two bytes as they came
inline constexpr Field kCode{6, 2, Kind::kU16};
inline constexpr Field kReserved{8, 2, Kind::kSpare};
} // namespace head

// The isolator's head in front of every body.
inline constexpr uint32_t kMsgHead = sizeof(ISOMSGHDR);

// The move-from order: its fixed part alone, whose length field holds the
// whole message's size.
namespace movefrom {
inline constexpr Field kSpare1{10, 4, Kind::kSpare};
inline constexpr Field kTimestamp{14, 26, Kind::kText};
inline constexpr Field kPatron{40, 26, Kind::kText};
inline constexpr Field kWorkstation{66, 17, Kind::kText};
inline constexpr Field kSpare2{83, 8, Kind::kSpare};
inline constexpr Field kCollection{91, 44, Kind::kText};
inline constexpr Field kObjectName{135, 44, Kind::kText};
inline constexpr Field kSize{179, 4, Kind::kU32};
inline constexpr Field kOption{183, 1, Kind::kChar};
inline constexpr Field kFirstClass{184, 8, Kind::kText}; // the source's classes and number, as it keeps them
inline constexpr Field kSecondClass{192, 8, Kind::kText};
inline constexpr Field kNumber{200, 4, Kind::kU32};
inline constexpr Field kSpare3{204, 2, Kind::kSpare};
inline constexpr Field kTable[] = {head::kLength, head::kSender, head::kCode,  head::kReserved, kSpare1,     kTimestamp,
                                   kPatron,       kWorkstation,  kSpare2,      kCollection,     kObjectName, kSize,
                                   kOption,       kFirstClass,   kSecondClass, kNumber,         kSpare3};
inline constexpr uint32_t kFixed = 206;
inline constexpr uint32_t kMessage = LBS_MOVEFROM_MSG_SIZE;
static_assert(kMessage == kMsgHead + kFixed, "the move-from message is its head and its fixed part");
static_assert(EndToEnd(kTable, kFixed), "the move-from order's fields fill its 206 bytes");
} // namespace movefrom

// The answer to it: the fixed part, then the part when the result is 0.
namespace movefromreply {
inline constexpr Field kResult{10, 4, Kind::kU32};
inline constexpr Field kSpare1{14, 8, Kind::kSpare};
inline constexpr Field kReceived{22, 4, Kind::kU32}; // the source's stopwatch: the order received
inline constexpr Field kSent{26, 4, Kind::kU32};     // and the answer sent
inline constexpr Field kSize{30, 4, Kind::kU32};
inline constexpr Field kTable[] = {head::kLength, head::kSender, head::kCode, head::kReserved, kResult, kSpare1,
                                   kReceived,     kSent,         kSize};
inline constexpr uint32_t kFixed = 34;
static_assert(EndToEnd(kTable, kFixed), "the move-from answer's fixed part is 34 bytes");
} // namespace movefromreply

// The remote migration: the fixed part, whose length field holds the fixed
// part's size, then the part.
namespace migrate {
inline constexpr Field kStopwatch{10, 4, Kind::kU32};
inline constexpr Field kSpare1{14, 26, Kind::kSpare};
inline constexpr Field kMark{40, 1, Kind::kChar};
inline constexpr Field kObjectName{41, 44, Kind::kText};
inline constexpr Field kSize{85, 4, Kind::kU32};
inline constexpr Field kSpare2{89, 8, Kind::kSpare};
inline constexpr Field kCollection{97, 44, Kind::kText};
inline constexpr Field kStorageClass{141, 8, Kind::kText};
inline constexpr Field kMgmtClass{149, 8, Kind::kText};
inline constexpr Field kSpare3{157, 8, Kind::kSpare};
inline constexpr Field kRetention{165, 4, Kind::kU32};
inline constexpr Field kSpare4{169, 30, Kind::kSpare};
inline constexpr Field kTable[] = {
    head::kLength, head::kSender, head::kCode, head::kReserved, kStopwatch, kSpare1, kMark,      kObjectName,
    kSize,         kSpare2,       kCollection, kStorageClass,   kMgmtClass, kSpare3, kRetention, kSpare4};
inline constexpr uint32_t kFixed = LBS_MIGRATE_FIXED;
inline constexpr char kMarkValue = '1'; // every migration carries it
static_assert(EndToEnd(kTable, kFixed), "the remote migration's fixed part is 199 bytes");
} // namespace migrate

// The answer to a remote migration.
namespace migratereply {
inline constexpr Field kObjectName{10, 44, Kind::kText};
inline constexpr Field kSize{54, 4, Kind::kU32};
inline constexpr Field kResult{58, 4, Kind::kU32};
inline constexpr Field kSpare1{62, 14, Kind::kSpare};
inline constexpr Field kReceived{76, 4, Kind::kU32};
inline constexpr Field kSent{80, 4, Kind::kU32};
inline constexpr Field kTable[] = {head::kLength, head::kSender, head::kCode, head::kReserved, kObjectName,
                                   kSize,         kResult,       kSpare1,     kReceived,       kSent};
inline constexpr uint32_t kFixed = 84;
inline constexpr uint32_t kMessage = LBS_MIGRATE_REPLY_MSG_SIZE;
static_assert(kMessage == kMsgHead + kFixed, "the migration answer is its head and its fixed part");
static_assert(EndToEnd(kTable, kFixed), "the remote migration's answer is 84 bytes");
} // namespace migratereply

// The codes, by name.
inline constexpr uint16_t kMoveFromCode = kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom);
inline constexpr uint16_t kMoveFromReplyCode = kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFromReply);
inline constexpr uint16_t kMigrateCode = kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate);
inline constexpr uint16_t kMigrateReplyCode = kqz::ls::Wire(kqz::ls::ObjServCode::kMigrateReply);

// The order's sender number's two bytes as they came, which its answer echoes
// so that a partner of either byte order reads its own value back.
using SenderBytes = std::array<uint8_t, 2>;
inline SenderBytes SenderOf(const void *orderBody)
{
    const auto *p = static_cast<const uint8_t *>(orderBody) + head::kSender.offset;
    return {p[0], p[1]};
}

// ---- the records in host form ------------------------------------------------

struct MoveFrom {
    uint32_t length = movefrom::kMessage; // decoded: what the order said
    uint16_t sender = 0;
    uint16_t code = kMoveFromCode; // decoded: the order's code
    std::string timestamp, patron, workstation, collection, objectName;
    uint32_t size = 0;
    char option = '\0';
    std::string firstClass, secondClass;
    uint32_t number = 0;
};

struct MoveFromReply {
    uint32_t length = 0; // decoded
    SenderBytes sender{};
    uint16_t code = kMoveFromReplyCode; // decoded
    uint32_t result = 0;
    uint32_t received = 0, sent = 0;
    uint32_t size = 0;
    const uint8_t *part = nullptr; // size bytes, behind the fixed part
};

struct Migrate {
    uint32_t length = migrate::kFixed; // decoded
    uint16_t sender = 0;
    uint16_t code = kMigrateCode; // decoded
    uint32_t stopwatch = 0;
    char mark = migrate::kMarkValue; // decoded
    std::string objectName;
    uint32_t size = 0;
    std::string collection, storageClass, mgmtClass;
    uint32_t retention = 0;
    const uint8_t *part = nullptr; // size bytes, behind the fixed part
};

struct MigrateReply {
    uint32_t length = migratereply::kFixed; // decoded
    SenderBytes sender{};
    uint16_t code = kMigrateReplyCode; // decoded
    std::string objectName;
    uint32_t size = 0;
    uint32_t result = 0;
    uint32_t received = 0, sent = 0;
};

// How the bytes that arrived fit a record.
enum class Fit : uint8_t {
    kWhole,     // the record, and the part it announces, exactly
    kShort,     // shorter than the fixed part: nothing was read
    kOtherCode, // the fields were read, but the code is not the record's
    kOtherSize, // the fields were read, but the bytes are not the fixed part and the part it announces
};

// ---- the field codec ------------------------------------------------------------

namespace detail {

// The byte order of a partner's numbers: the session's conversion.
inline bytes::Order OrderOf(HISO h)
{
    if (IsoGetNetShort(h, 1) == 1)
        return bytes::Order::Host;
    return std::endian::native == std::endian::little ? bytes::Order::Big : bytes::Order::Little;
}

// Writes the fields of one record into its fixed part, which starts zeroed.
class Out {
public:
    Out(HISO h, uint8_t *body, uint32_t size) : h_(h), body_(body), order_(OrderOf(h)) { std::memset(body, 0, size); }
    void operator()(const Field &f, uint16_t v)
    {
        uint8_t *p = body_ + f.offset;
        order_ == bytes::Order::Host  ? bytes::Put16(p, v)
        : order_ == bytes::Order::Big ? bytes::PutBe16(p, v)
                                      : bytes::PutLe16(p, v);
    }
    void operator()(const Field &f, uint32_t v)
    {
        uint8_t *p = body_ + f.offset;
        order_ == bytes::Order::Host  ? bytes::Put32(p, v)
        : order_ == bytes::Order::Big ? bytes::PutBe32(p, v)
                                      : bytes::PutLe32(p, v);
    }
    void operator()(const Field &f, char c) { body_[f.offset] = static_cast<uint8_t>(c); }
    void operator()(const Field &f, const SenderBytes &b) { std::memcpy(body_ + f.offset, b.data(), b.size()); }
    // A text that does not convert leaves its field blank: no name is sent half converted.
    void operator()(const Field &f, const std::string &text)
    {
        char *p = reinterpret_cast<char *>(body_ + f.offset);
        if (IsoPutFixChar(h_, p, text.c_str(), f.width) != NO_ERROR)
            std::memset(p, ' ', f.width);
    }

private:
    HISO h_;
    uint8_t *body_;
    bytes::Order order_;
};

// Reads the fields of one record from a fixed part the caller has measured.
class In {
public:
    In(HISO h, const uint8_t *body) : h_(h), body_(body) {}
    void operator()(const Field &f, uint16_t &v) const { At(f).U16(v); }
    void operator()(const Field &f, uint32_t &v) const { At(f).U32(v); }
    void operator()(const Field &f, char &c) const { c = static_cast<char>(body_[f.offset]); }
    void operator()(const Field &f, SenderBytes &b) const { std::memcpy(b.data(), body_ + f.offset, b.size()); }
    // Terminated and trimmed of trailing blanks; a field that does not convert
    // reads as empty, so no name is made of half a conversion.
    void operator()(const Field &f, std::string &text) const
    {
        std::string out(f.width + 1u, '\0');
        if (IsoGetFixChar(h_, out.data(), reinterpret_cast<const char *>(body_ + f.offset), 1, f.width) != NO_ERROR) {
            text.clear();
            return;
        }
        out[f.width] = '\0';
        out.resize(std::strlen(out.c_str()));
        text = std::move(out);
    }

private:
    bytes::Reader At(const Field &f) const { return bytes::Reader(body_ + f.offset, f.width, OrderOf(h_)); }
    HISO h_;
    const uint8_t *body_;
};

} // namespace detail

// ---- the fields of each record, one list for both ways -----------------------------

// Each hands every field of the record to fn with the member that holds it,
// in the order of the record's table.
template <typename Record, typename Fn>
void EachField(Record &o, Fn &&fn) requires std::is_same_v<std::remove_const_t<Record>, MoveFrom>
{
    using namespace movefrom;
    fn(head::kLength, o.length);
    fn(head::kSender, o.sender);
    fn(head::kCode, o.code);
    fn(kTimestamp, o.timestamp);
    fn(kPatron, o.patron);
    fn(kWorkstation, o.workstation);
    fn(kCollection, o.collection);
    fn(kObjectName, o.objectName);
    fn(kSize, o.size);
    fn(kOption, o.option);
    fn(kFirstClass, o.firstClass);
    fn(kSecondClass, o.secondClass);
    fn(kNumber, o.number);
}
template <typename Record, typename Fn>
void EachField(Record &o, Fn &&fn) requires std::is_same_v<std::remove_const_t<Record>, MoveFromReply>
{
    using namespace movefromreply;
    fn(head::kLength, o.length);
    fn(head::kSender, o.sender);
    fn(head::kCode, o.code);
    fn(kResult, o.result);
    fn(kReceived, o.received);
    fn(kSent, o.sent);
    fn(kSize, o.size);
}
template <typename Record, typename Fn>
void EachField(Record &o, Fn &&fn) requires std::is_same_v<std::remove_const_t<Record>, Migrate>
{
    using namespace migrate;
    fn(head::kLength, o.length);
    fn(head::kSender, o.sender);
    fn(head::kCode, o.code);
    fn(kStopwatch, o.stopwatch);
    fn(kMark, o.mark);
    fn(kObjectName, o.objectName);
    fn(kSize, o.size);
    fn(kCollection, o.collection);
    fn(kStorageClass, o.storageClass);
    fn(kMgmtClass, o.mgmtClass);
    fn(kRetention, o.retention);
}
template <typename Record, typename Fn>
void EachField(Record &o, Fn &&fn) requires std::is_same_v<std::remove_const_t<Record>, MigrateReply>
{
    using namespace migratereply;
    fn(head::kLength, o.length);
    fn(head::kSender, o.sender);
    fn(head::kCode, o.code);
    fn(kObjectName, o.objectName);
    fn(kSize, o.size);
    fn(kResult, o.result);
    fn(kReceived, o.received);
    fn(kSent, o.sent);
}

namespace detail {
// The record's fields into a fixed part of `fixed` bytes.
template <typename Record>
void Encode(HISO h, const Record &o, uint8_t *body, uint32_t fixed)
{
    Out w(h, body, fixed);
    EachField(o, w);
}
// The record's fields from a fixed part the caller has measured.
template <typename Record>
void Decode(HISO h, const uint8_t *body, Record &o)
{
    const In r(h, body);
    EachField(o, r);
}
} // namespace detail

// ---- encoders and decoders ------------------------------------------------------

// The move-from order into a body of movefrom::kFixed bytes; its length field
// holds the whole message's size.
inline void EncodeMoveFrom(HISO h, MoveFrom o, uint8_t *body)
{
    o.length = movefrom::kMessage;
    o.code = kMoveFromCode;
    detail::Encode(h, o, body, movefrom::kFixed);
}
// A body of cb bytes: kShort, or kWhole with every field read (a longer body
// is the order and bytes the order does not describe).
inline Fit DecodeMoveFrom(HISO h, const void *body, std::size_t cb, MoveFrom &o)
{
    o = MoveFrom{};
    if (!body || cb < movefrom::kFixed)
        return Fit::kShort;
    detail::Decode(h, static_cast<const uint8_t *>(body), o);
    return Fit::kWhole;
}

// The answer's fixed part into the first movefromreply::kFixed bytes of a body
// of kFixed + a.size bytes; the part is copied behind it when a.part is given
// (else the caller puts it there).
inline void EncodeMoveFromReply(HISO h, MoveFromReply a, uint8_t *body)
{
    a.length = movefromreply::kFixed + a.size;
    a.code = kMoveFromReplyCode;
    detail::Encode(h, a, body, movefromreply::kFixed);
    if (a.part && a.size)
        std::memcpy(body + movefromreply::kFixed, a.part, a.size);
}
// A whole answer message of cb bytes (isolator head included); a.part points
// into it only when the fit is kWhole.
inline Fit DecodeMoveFromReply(HISO h, const void *msg, std::size_t cb, MoveFromReply &a)
{
    a = MoveFromReply{};
    if (!msg || cb < kMsgHead + movefromreply::kFixed)
        return Fit::kShort;
    const auto *body = static_cast<const uint8_t *>(msg) + kMsgHead;
    detail::Decode(h, body, a);
    if (a.code != kMoveFromReplyCode)
        return Fit::kOtherCode;
    if (cb - kMsgHead - movefromreply::kFixed != a.size)
        return Fit::kOtherSize;
    a.part = body + movefromreply::kFixed;
    return Fit::kWhole;
}

// The migration's fixed part into the first migrate::kFixed bytes of a body of
// kFixed + o.size bytes; the part is copied behind it when o.part is given.
inline void EncodeMigrate(HISO h, Migrate o, uint8_t *body)
{
    o.length = migrate::kFixed;
    o.code = kMigrateCode;
    o.mark = migrate::kMarkValue;
    detail::Encode(h, o, body, migrate::kFixed);
    if (o.part && o.size)
        std::memcpy(body + migrate::kFixed, o.part, o.size);
}
// A body of cb bytes; o.part points into it only when the fit is kWhole.
inline Fit DecodeMigrate(HISO h, const void *body, std::size_t cb, Migrate &o)
{
    o = Migrate{};
    if (!body || cb < migrate::kFixed)
        return Fit::kShort;
    const auto *b = static_cast<const uint8_t *>(body);
    detail::Decode(h, b, o);
    if (cb - migrate::kFixed != o.size)
        return Fit::kOtherSize;
    o.part = b + migrate::kFixed;
    return Fit::kWhole;
}

// The answer into a body of migratereply::kFixed bytes.
inline void EncodeMigrateReply(HISO h, MigrateReply a, uint8_t *body)
{
    a.length = migratereply::kFixed;
    a.code = kMigrateReplyCode;
    detail::Encode(h, a, body, migratereply::kFixed);
}
// A whole answer message of cb bytes (isolator head included), which must be
// exactly migratereply::kMessage bytes.
inline Fit DecodeMigrateReply(HISO h, const void *msg, std::size_t cb, MigrateReply &a)
{
    a = MigrateReply{};
    if (!msg || cb < migratereply::kMessage)
        return Fit::kShort;
    if (cb != migratereply::kMessage)
        return Fit::kOtherSize;
    detail::Decode(h, static_cast<const uint8_t *>(msg) + kMsgHead, a);
    return a.code == kMigrateReplyCode ? Fit::kWhole : Fit::kOtherCode;
}

} // namespace kqz::ospeer

// ---- the layouts, whole ------------------------------------------------------------
// The records as one struct each, for a reader who wants to see one whole
// and for tests that build one by hand; their sizes and the members that
// mark their parts are held to the tables. The servers read and write only
// through the codec above.

#pragma pack(push, 1)
typedef struct LBS_MOVEFROM_WIRE {
    LS_ORDER_HEADER hdr;
    uint8_t abReserved1[4];
    char achTimestamp[26];
    char achPatron[26];
    char achWorkstation[17];
    uint8_t abReserved2[8];
    char achCollection[44];
    char achObjectName[44];
    uint32_t ulSize;
    char chOption;
    char achSrcFirstClass[8];
    char achSrcSecondClass[8];
    uint32_t ulSrcNumber;
    uint8_t abReserved3[2];
} LBS_MOVEFROM_WIRE;

typedef struct LBS_MOVEFROM_REPLY_WIRE {
    LS_ORDER_HEADER hdr;
    uint32_t ulResult;
    uint32_t aulSpare[2];
    uint32_t ulReceived;
    uint32_t ulSent;
    uint32_t ulSize;
} LBS_MOVEFROM_REPLY_WIRE;

typedef struct LBS_MIGRATE_WIRE {
    LS_ORDER_HEADER hdr;
    uint32_t ulStopwatch;
    uint8_t abReserved1[26];
    char chOne;
    char achObjectName[44];
    uint32_t ulSize;
    uint8_t abReserved2[8];
    char achCollection[44];
    char achStorageClass[8];
    char achMgmtClass[8];
    uint8_t abReserved3[8];
    uint32_t ulRetention;
    uint8_t abReserved4[30];
} LBS_MIGRATE_WIRE;

typedef struct LBS_MIGRATE_REPLY_WIRE {
    LS_ORDER_HEADER hdr;
    char achObjectName[44];
    uint32_t ulSize;
    uint32_t ulResult;
    uint8_t abReserved[14];
    uint32_t ulReceived;
    uint32_t ulSent;
} LBS_MIGRATE_REPLY_WIRE;
#pragma pack(pop)

static_assert(sizeof(LBS_MOVEFROM_WIRE) == kqz::ospeer::movefrom::kFixed &&
                  offsetof(LBS_MOVEFROM_WIRE, achCollection) == kqz::ospeer::movefrom::kCollection.offset &&
                  offsetof(LBS_MOVEFROM_WIRE, ulSize) == kqz::ospeer::movefrom::kSize.offset &&
                  offsetof(LBS_MOVEFROM_WIRE, ulSrcNumber) == kqz::ospeer::movefrom::kNumber.offset,
              "the move-from layout lies on its table");
static_assert(sizeof(LBS_MOVEFROM_REPLY_WIRE) == kqz::ospeer::movefromreply::kFixed &&
                  offsetof(LBS_MOVEFROM_REPLY_WIRE, ulReceived) == kqz::ospeer::movefromreply::kReceived.offset,
              "the move-from answer's layout lies on its table");
static_assert(sizeof(LBS_MIGRATE_WIRE) == kqz::ospeer::migrate::kFixed &&
                  offsetof(LBS_MIGRATE_WIRE, achObjectName) == kqz::ospeer::migrate::kObjectName.offset &&
                  offsetof(LBS_MIGRATE_WIRE, achCollection) == kqz::ospeer::migrate::kCollection.offset &&
                  offsetof(LBS_MIGRATE_WIRE, ulRetention) == kqz::ospeer::migrate::kRetention.offset,
              "the migration's layout lies on its table");
static_assert(sizeof(LBS_MIGRATE_REPLY_WIRE) == kqz::ospeer::migratereply::kFixed &&
                  offsetof(LBS_MIGRATE_REPLY_WIRE, ulResult) == kqz::ospeer::migratereply::kResult.offset &&
                  offsetof(LBS_MIGRATE_REPLY_WIRE, ulSent) == kqz::ospeer::migratereply::kSent.offset,
              "the migration answer's layout lies on its table");

#endif
