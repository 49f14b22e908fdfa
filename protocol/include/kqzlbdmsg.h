// The two exchanges between an object server and a request daemon's object
// endpoint: the part request (1634) with its answer carrying the part (1643),
// and the part message carrying the part (1556) with its answer (1565). Both
// sides write and read them only through the encoders and decoders here.
//
// Offsets count from the body, after the isolator's 10-byte head. Numbers
// are in the partner's byte order, converted with IsoPutNet*/IsoGetNet* on
// the session they travel on; character fields are blank-padded and in the
// partner's code page. Decoders are given the bytes that arrived and check
// every length against them: an answer 1643 must be exactly its fixed part
// plus the part it announces, nothing is read past a message's end.
#ifndef KQZ_LBDMSG_H
#define KQZ_LBDMSG_H

#include "kqzli.h"
#include "kqzlltext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kqz::dmsg {

constexpr uint16_t kPartRequest = 1634, kPartAnswer = 1643, kPartMessage = 1556, kPartMessageAnswer = 1565;
constexpr uint32_t kHead = sizeof(ISOMSGHDR);
constexpr uint32_t kItemWidth = 16, kKeyWidth = 41, kStampWidth = 26;

// The request and the part message share their fixed part.
enum PartAt : uint32_t {
    kLength = 0,
    kNumber = 4,
    kCode = 6,
    kSent = 10,
    kItem = 14,
    kKey = 30,
    kStamp = 71,
    kSize = 97,
    kBytes = 101,
};
// The answers.
enum AnswerAt : uint32_t {
    kResult = 48,
    kArrived = 86,
    kAnswered = 90,
    kAnswerSize = 94,
    kAnswerBytes = 98,
};
// Body sizes: the request (the part message adds the part), the answer 1643
// without its part, the answer 1565.
constexpr uint32_t kRequestBody = kBytes, kPartAnswerFixed = kAnswerBytes, kMessageAnswerBody = 98;
static_assert(kHead + kRequestBody == 111, "the part request is 111 bytes");
static_assert(kHead + kPartAnswerFixed == 108, "the part answer is 108 bytes and the part");

struct PartHead {
    uint16_t code = 0;
    uint16_t number = 0; // the order's sender number, host order
    uint32_t sent = 0;   // stopwatch ms
    std::string item, key, stamp;
    uint32_t size = 0;
};

struct Answer {
    uint16_t code = 0;
    uint32_t result = 0;
    uint32_t arrived = 0, answered = 0; // the daemon's stopwatch values
    uint32_t size = 0;                  // 1643: the part's length
    const uint8_t *bytes = nullptr;     // 1643: the part, inside the message
};

namespace detail {
namespace text = kqz::ls::text;
inline void Put32(HISO h, uint8_t *p, uint32_t v)
{
    v = IsoPutNetLong(h, v);
    std::memcpy(p, &v, 4);
}
inline void Put16(HISO h, uint8_t *p, uint16_t v)
{
    v = IsoPutNetShort(h, v);
    std::memcpy(p, &v, 2);
}
inline uint32_t Get32(HISO h, const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return IsoGetNetLong(h, v);
}
inline uint16_t Get16(HISO h, const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return IsoGetNetShort(h, v);
}
inline void PutText(HISO h, uint8_t *p, std::string_view v, uint32_t width)
{
    std::string t(v.substr(0, std::min<std::size_t>(v.size(), width)));
    if (text::ToPartner(h, text::Rule::kText, reinterpret_cast<const uint8_t *>(t.c_str()), p, width) != NO_ERROR)
        text::Pad(p, width, {});
}
inline std::string GetText(HISO h, const uint8_t *p, uint32_t width)
{
    char buffer[64] = {};
    if (width >= sizeof buffer || IsoGetFixChar(h, buffer, reinterpret_cast<const char *>(p), 1, width) != NO_ERROR)
        return {};
    return std::string(buffer, strnlen(buffer, width));
}
} // namespace detail

// A request (bytes null) or a part message (the part follows) into a body of
// kBytes, or kBytes + size, bytes.
inline void EncodePart(HISO h, const PartHead &p, const void *bytes, uint8_t *body)
{
    std::memset(body, 0, kBytes);
    detail::Put32(h, body + kLength, kBytes + (bytes ? p.size : 0));
    detail::Put16(h, body + kNumber, p.number);
    detail::Put16(h, body + kCode, p.code);
    detail::Put32(h, body + kSent, p.sent);
    detail::PutText(h, body + kItem, p.item, kItemWidth);
    detail::PutText(h, body + kKey, p.key, kKeyWidth);
    detail::PutText(h, body + kStamp, p.stamp, kStampWidth);
    detail::Put32(h, body + kSize, p.size);
    if (bytes && p.size)
        std::memcpy(body + kBytes, bytes, p.size);
}
// False when the body (cb bytes) is shorter than the fixed part, or a part
// message does not hold the part it announces.
inline bool DecodePart(HISO h, const uint8_t *body, uint32_t cb, PartHead &p)
{
    if (!body || cb < kBytes)
        return false;
    p.number = detail::Get16(h, body + kNumber);
    p.code = detail::Get16(h, body + kCode);
    p.sent = detail::Get32(h, body + kSent);
    p.item = detail::GetText(h, body + kItem, kItemWidth);
    p.key = detail::GetText(h, body + kKey, kKeyWidth);
    p.stamp = detail::GetText(h, body + kStamp, kStampWidth);
    p.size = detail::Get32(h, body + kSize);
    return p.code != kPartMessage || p.size <= cb - kBytes;
}

// The body size of an answer.
inline uint32_t AnswerBody(uint16_t code, uint32_t size)
{
    return code == kPartAnswer ? kPartAnswerFixed + size : kMessageAnswerBody;
}
// An answer into a body of AnswerBody(a.code, a.size) bytes: 1643 carries
// a.size bytes from a.bytes, 1565 none.
inline void EncodeAnswer(HISO h, const Answer &a, uint8_t *body)
{
    const bool part = a.code == kPartAnswer;
    const uint32_t size = part ? a.size : 0;
    std::memset(body, 0, part ? kPartAnswerFixed : kMessageAnswerBody);
    detail::Put32(h, body + kLength, AnswerBody(a.code, size));
    detail::Put16(h, body + kCode, a.code);
    detail::Put32(h, body + kResult, a.result);
    detail::Put32(h, body + kArrived, a.arrived);
    detail::Put32(h, body + kAnswered, a.answered);
    if (part) {
        detail::Put32(h, body + kAnswerSize, size);
        if (size && a.bytes)
            std::memcpy(body + kAnswerBytes, a.bytes, size);
    }
}
// A whole answer message of cb bytes (isolator head included). 1643: false
// unless the message is exactly 108 bytes plus the part it announces; 1565:
// false when shorter than 108 bytes. a.bytes points into the message.
inline bool DecodeAnswer(HISO h, const void *msg, uint32_t cb, Answer &a)
{
    a = Answer{};
    if (!msg || cb < kHead + kMessageAnswerBody)
        return false;
    const auto *body = static_cast<const uint8_t *>(msg) + kHead;
    const uint32_t cbBody = cb - kHead;
    a.code = detail::Get16(h, body + kCode);
    a.result = detail::Get32(h, body + kResult);
    a.arrived = detail::Get32(h, body + kArrived);
    a.answered = detail::Get32(h, body + kAnswered);
    if (a.code != kPartAnswer)
        return true;
    a.size = detail::Get32(h, body + kAnswerSize);
    if (cbBody < kPartAnswerFixed || a.size != cbBody - kPartAnswerFixed)
        return false;
    a.bytes = body + kAnswerBytes;
    return true;
}

} // namespace kqz::dmsg

#endif
