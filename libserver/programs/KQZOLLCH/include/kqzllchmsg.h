// The messages between a child order processor and its main program, in the
// host's byte order (both run on one machine), each with one encoder and one
// decoder: the 60-byte event (start request and result, ready, shutdown,
// failure), the main program's answer to the start request (the shared memory
// group and the catalogue tables to reach), and the session summary a child
// sends when a client session ends. Every message begins with the isolator's
// header; the encoders fill what follows it.
#ifndef KQZ_LLCHMSG_H
#define KQZ_LLCHMSG_H

#include "kqzfield.h"
#include "kqzli.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::llch {

// The events of the 60-byte message.
constexpr uint16_t kEvStart = 10000, kEvFailed = 10001, kEvShutdown = 10003, kEvEnded = 10004, kEvReady = 10043;
// A child's name as its events carry it: at most this many characters.
constexpr size_t kNameMax = 35;

#pragma pack(push, 1)
struct EventLayout {
    uint8_t isoHeader[sizeof(ISOMSGHDR)];
    uint8_t reserved1[6];
    uint16_t usEvent;
    uint8_t reserved2[2];
    char achName[kNameMax + 1]; // the sender's (a child's or the server's) name
    uint32_t ulPid;             // the start request's process id; the start result's
                                // logon record (its offset in the group)
};
struct StartAnswerLayout {
    EventLayout event;
    uint32_t ulGroup;  // the shared memory group
    uint32_t ulTables; // the catalogue tables' descriptor offset in it
};
struct SummaryLayout {
    uint8_t isoHeader[sizeof(ISOMSGHDR)];
    uint8_t reserved1[6];
    uint16_t usEvent; // kEvEnded
    uint8_t reserved2[2];
    char achName[40];
    char achUser[27];
    uint16_t usRequests;
    uint32_t ulMilliseconds;
    uint8_t reserved3[2];
    uint16_t usStats; // the statistics entries that follow the head
    uint8_t reserved4[15];
};
struct SummaryStatLayout {
    uint8_t reserved[4];
    uint16_t usCode;
    uint16_t usCount;
    uint32_t ulMilliseconds;
};
#pragma pack(pop)

constexpr ULONG kEventSize = sizeof(EventLayout);
constexpr ULONG kStartAnswerSize = sizeof(StartAnswerLayout);
constexpr ULONG kSummaryHeadSize = sizeof(SummaryLayout);
constexpr ULONG kSummaryStatSize = sizeof(SummaryStatLayout);
static_assert(sizeof(ISOMSGHDR) == 10, "the isolator's header is 10 bytes");
static_assert(kEventSize == 60 && offsetof(EventLayout, usEvent) == 16 && offsetof(EventLayout, achName) == 20 &&
                  offsetof(EventLayout, ulPid) == 56,
              "the event is 60 bytes");
static_assert(kStartAnswerSize == 68, "the start answer is 68 bytes");
static_assert(kSummaryHeadSize == 112 && offsetof(SummaryLayout, achUser) == 60 &&
                  offsetof(SummaryLayout, usRequests) == 87 && offsetof(SummaryLayout, usStats) == 95,
              "the session summary's head is 112 bytes");
static_assert(kSummaryStatSize == 12, "a statistics entry is 12 bytes");

#define KQZ_LLCH_AT(type, field) (static_cast<uint32_t>(offsetof(type, field)))

namespace detail {
inline void PutText(uint8_t *at, size_t width, const std::string &text)
{
    std::memcpy(at, text.data(), std::min(text.size(), width));
}
inline std::string GetText(const uint8_t *at, size_t width)
{
    const auto *p = reinterpret_cast<const char *>(at);
    return std::string(p, strnlen(p, width));
}
} // namespace detail

// ---- the 60-byte event -----------------------------------------------------------

struct Event {
    uint16_t code = 0;
    std::string name; // at most kNameMax characters go
    uint32_t pid = 0;
};
// Fills the message after its isolator header (msg: kEventSize bytes).
inline void EncodeEvent(void *msg, const Event &e)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, kEventSize - sizeof(ISOMSGHDR));
    field::Put16(m + KQZ_LLCH_AT(EventLayout, usEvent), e.code);
    detail::PutText(m + KQZ_LLCH_AT(EventLayout, achName), kNameMax, e.name);
    field::Put32(m + KQZ_LLCH_AT(EventLayout, ulPid), e.pid);
}
// The event of a message of cb bytes: its code from 18 bytes on, its name and
// process id when the whole event came.
inline Event DecodeEvent(const void *msg, ULONG cb)
{
    const auto *m = static_cast<const uint8_t *>(msg);
    Event e;
    if (cb >= KQZ_LLCH_AT(EventLayout, usEvent) + sizeof(uint16_t))
        e.code = field::Get16(m + KQZ_LLCH_AT(EventLayout, usEvent));
    if (cb >= KQZ_LLCH_AT(EventLayout, ulPid))
        e.name = detail::GetText(m + KQZ_LLCH_AT(EventLayout, achName), kNameMax + 1);
    if (cb >= kEventSize)
        e.pid = field::Get32(m + KQZ_LLCH_AT(EventLayout, ulPid));
    return e;
}
// Sets the event code of an encoded event.
inline void SetEventCode(void *msg, uint16_t code)
{
    field::Put16(static_cast<uint8_t *>(msg) + KQZ_LLCH_AT(EventLayout, usEvent), code);
}

// Sets the word of an encoded event (the process id or the logon record).
inline void SetEventValue(void *msg, uint32_t value)
{
    field::Put32(static_cast<uint8_t *>(msg) + KQZ_LLCH_AT(EventLayout, ulPid), value);
}

// ---- the answer to the start request -----------------------------------------------

struct StartAnswer {
    uint32_t group = 0;
    uint32_t tables = 0;
};
inline void EncodeStartAnswer(void *msg, const StartAnswer &a)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, kStartAnswerSize - sizeof(ISOMSGHDR));
    // The answer carries the start request's code, as every message of the handshake does.
    field::Put16(m + KQZ_LLCH_AT(EventLayout, usEvent), kEvStart);
    field::Put32(m + KQZ_LLCH_AT(StartAnswerLayout, ulGroup), a.group);
    field::Put32(m + KQZ_LLCH_AT(StartAnswerLayout, ulTables), a.tables);
}
// False when the message is shorter than the answer.
inline bool DecodeStartAnswer(const void *msg, ULONG cb, StartAnswer &a)
{
    if (cb < kStartAnswerSize)
        return false;
    const auto *m = static_cast<const uint8_t *>(msg);
    a.group = field::Get32(m + KQZ_LLCH_AT(StartAnswerLayout, ulGroup));
    a.tables = field::Get32(m + KQZ_LLCH_AT(StartAnswerLayout, ulTables));
    return true;
}

// ---- the session summary -------------------------------------------------------------

struct SummaryStat {
    uint16_t code = 0;
    uint16_t count = 0;
    uint32_t milliseconds = 0;
};
struct Summary {
    std::string name; // the child's
    std::string user; // the session's patron
    uint16_t requests = 0;
    uint32_t milliseconds = 0;
    std::vector<SummaryStat> stats;
};
inline ULONG SummarySize(size_t stats)
{
    return static_cast<ULONG>(kSummaryHeadSize + kSummaryStatSize * stats);
}
// Fills the message after its isolator header (msg: SummarySize(stats) bytes).
inline void EncodeSummary(void *msg, const Summary &s)
{
    auto *m = static_cast<uint8_t *>(msg);
    const ULONG cb = SummarySize(s.stats.size());
    std::memset(m + sizeof(ISOMSGHDR), 0, cb - sizeof(ISOMSGHDR));
    field::Put16(m + KQZ_LLCH_AT(SummaryLayout, usEvent), kEvEnded);
    detail::PutText(m + KQZ_LLCH_AT(SummaryLayout, achName), kNameMax, s.name);
    detail::PutText(m + KQZ_LLCH_AT(SummaryLayout, achUser), sizeof(SummaryLayout::achUser) - 1, s.user);
    field::Put16(m + KQZ_LLCH_AT(SummaryLayout, usRequests), s.requests);
    field::Put32(m + KQZ_LLCH_AT(SummaryLayout, ulMilliseconds), s.milliseconds);
    field::Put16(m + KQZ_LLCH_AT(SummaryLayout, usStats), static_cast<uint16_t>(s.stats.size()));
    uint8_t *r = m + kSummaryHeadSize;
    for (const SummaryStat &st : s.stats) {
        field::Put16(r + KQZ_LLCH_AT(SummaryStatLayout, usCode), st.code);
        field::Put16(r + KQZ_LLCH_AT(SummaryStatLayout, usCount), st.count);
        field::Put32(r + KQZ_LLCH_AT(SummaryStatLayout, ulMilliseconds), st.milliseconds);
        r += kSummaryStatSize;
    }
}
// False when the message is shorter than its head or than the entries it counts.
inline bool DecodeSummary(const void *msg, ULONG cb, Summary &s)
{
    if (cb < kSummaryHeadSize)
        return false;
    const auto *m = static_cast<const uint8_t *>(msg);
    s.name = detail::GetText(m + KQZ_LLCH_AT(SummaryLayout, achName), kNameMax + 1);
    s.user = detail::GetText(m + KQZ_LLCH_AT(SummaryLayout, achUser), sizeof(SummaryLayout::achUser) - 1);
    s.requests = field::Get16(m + KQZ_LLCH_AT(SummaryLayout, usRequests));
    s.milliseconds = field::Get32(m + KQZ_LLCH_AT(SummaryLayout, ulMilliseconds));
    const uint16_t n = field::Get16(m + KQZ_LLCH_AT(SummaryLayout, usStats));
    if (cb < SummarySize(n))
        return false;
    s.stats.clear();
    const uint8_t *r = m + kSummaryHeadSize;
    for (uint16_t i = 0; i < n; ++i, r += kSummaryStatSize)
        s.stats.push_back({field::Get16(r + KQZ_LLCH_AT(SummaryStatLayout, usCode)),
                           field::Get16(r + KQZ_LLCH_AT(SummaryStatLayout, usCount)),
                           field::Get32(r + KQZ_LLCH_AT(SummaryStatLayout, ulMilliseconds))});
    return true;
}

#undef KQZ_LLCH_AT

} // namespace kqz::llch

#endif
