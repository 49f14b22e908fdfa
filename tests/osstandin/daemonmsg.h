// The two exchanges between an object server and a request daemon's object
// endpoint, as the stand-ins of both sides write and read them: the part
// request (1634) with its answer carrying the part (1643), and the part
// message (1556) with its answer (1565). Offsets count from the body, after
// the isolator's 10-byte header; numbers travel in network order.
#ifndef KQZ_DAEMONMSG_H
#define KQZ_DAEMONMSG_H

#include "kqzli.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace kqz::standin {

constexpr uint16_t kPartRequest = 1634, kPartAnswer = 1643, kPartMessage = 1556, kPartMessageAnswer = 1565;
constexpr uint32_t kHead = sizeof(ISOMSGHDR);
constexpr uint32_t kKeyWidth = 41, kItemWidth = 16, kStampWidth = 26;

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
constexpr uint32_t kRequestBody = kBytes, kMessageAnswerBody = 108 - kHead;
static_assert(kHead + kRequestBody == 111, "the part request is 111 bytes");

struct PartHead {
    uint16_t code = 0, number = 0;
    std::string item, key, stamp; // fixed widths, blank-padded when written
    uint32_t size = 0;
};

inline void PutNet32(uint8_t *p, uint32_t v)
{
    v = htonl(v);
    std::memcpy(p, &v, 4);
}
inline void PutNet16(uint8_t *p, uint16_t v)
{
    v = htons(v);
    std::memcpy(p, &v, 2);
}
inline uint32_t GetNet32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}
inline uint16_t GetNet16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ntohs(v);
}
inline void PutText(uint8_t *p, const std::string &v, uint32_t width)
{
    std::memset(p, ' ', width);
    std::memcpy(p, v.data(), std::min<std::size_t>(v.size(), width));
}

// A request (no bytes) or a part message (the part follows) into a body of
// kBytes + size bytes.
inline void EncodePart(const PartHead &h, const void *bytes, uint8_t *body)
{
    std::memset(body, 0, kBytes);
    PutNet32(body + kLength, kBytes + (bytes ? h.size : 0));
    PutNet16(body + kNumber, h.number);
    PutNet16(body + kCode, h.code);
    PutText(body + kItem, h.item, kItemWidth);
    PutText(body + kKey, h.key, kKeyWidth);
    PutText(body + kStamp, h.stamp, kStampWidth);
    PutNet32(body + kSize, h.size);
    if (bytes)
        std::memcpy(body + kBytes, bytes, h.size);
}
// False when the body is too short for its fixed part.
inline bool DecodePart(const uint8_t *body, uint32_t cb, PartHead &h)
{
    if (cb < kBytes)
        return false;
    h.number = GetNet16(body + kNumber);
    h.code = GetNet16(body + kCode);
    h.item.assign(reinterpret_cast<const char *>(body + kItem), kItemWidth);
    h.key.assign(reinterpret_cast<const char *>(body + kKey), kKeyWidth);
    h.stamp.assign(reinterpret_cast<const char *>(body + kStamp), kStampWidth);
    h.size = GetNet32(body + kSize);
    return true;
}

// An answer: 1643 with the part, 1565 without.
inline void EncodeAnswer(uint16_t code, uint32_t result, const std::string &bytes, uint8_t *body)
{
    const uint32_t fixed = code == kPartAnswer ? kAnswerBytes : kMessageAnswerBody;
    std::memset(body, 0, fixed);
    PutNet32(body + kLength, fixed + static_cast<uint32_t>(code == kPartAnswer ? bytes.size() : 0));
    PutNet16(body + kCode, code);
    PutNet32(body + kResult, result);
    if (code == kPartAnswer) {
        PutNet32(body + kAnswerSize, static_cast<uint32_t>(bytes.size()));
        std::memcpy(body + kAnswerBytes, bytes.data(), bytes.size());
    }
}
struct Answer {
    uint16_t code = 0;
    uint32_t result = 0;
    std::string bytes;
};
// False when the body does not hold what it announces.
inline bool DecodeAnswer(const uint8_t *body, uint32_t cb, Answer &a)
{
    if (cb < kMessageAnswerBody)
        return false;
    a.code = GetNet16(body + kCode);
    a.result = GetNet32(body + kResult);
    if (a.code != kPartAnswer)
        return true;
    const uint32_t size = GetNet32(body + kAnswerSize);
    if (cb < kAnswerBytes || size > cb - kAnswerBytes)
        return false;
    a.bytes.assign(reinterpret_cast<const char *>(body + kAnswerBytes), size);
    return true;
}
inline uint32_t AnswerBody(uint16_t code, std::size_t bytes)
{
    return code == kPartAnswer ? kAnswerBytes + static_cast<uint32_t>(bytes) : kMessageAnswerBody;
}

// A key or object name as a file name: letters, digits, "." and "-" kept,
// anything else "_"; a name of dots only cannot leave the folder.
inline std::string FileName(const std::string &name)
{
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '\0')
            continue;
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        out += keep ? c : '_';
    }
    if (out.find_first_not_of('.') == std::string::npos)
        out = "_" + out;
    return out;
}

} // namespace kqz::standin

#endif
