// The logon event a child order processor sends the main program's consumer
// when a patron logs on from a new workstation or a workstation's last logon
// ends: an isolator message of its own size in the host's byte order (both
// run on one machine), all zero but the event. One encoder, one decoder.
#ifndef KQZ_LLEVENT_H
#define KQZ_LLEVENT_H

#include "kqzfield.h"
#include "kqzli.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kqz::ls::event {

#pragma pack(push, 1)
struct LogonEventLayout {
    uint8_t isoHeader[sizeof(ISOMSGHDR)];
    uint8_t reserved1[6];
    uint16_t usEvent; // LS_EVENT_LOGON or LS_EVENT_LOGOFF
    uint8_t reserved2[1068];
};
#pragma pack(pop)

constexpr ULONG kLogonEventSize = sizeof(LogonEventLayout);
// Where the event stands; the consumer reads every message's code there.
constexpr uint32_t kEventAt = offsetof(LogonEventLayout, usEvent);
static_assert(kLogonEventSize == 1086 && kEventAt == 16, "the logon event is 1086 bytes, its event at 16");

// Fills the message after its isolator header (msg: kLogonEventSize bytes).
inline void EncodeLogonEvent(void *msg, uint16_t event)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, kLogonEventSize - sizeof(ISOMSGHDR));
    field::Put16(m + kEventAt, event);
}
// The event of a message of cb bytes; 0 when it is too short to hold one.
inline uint16_t DecodeLogonEvent(const void *msg, ULONG cb)
{
    return cb >= kEventAt + sizeof(uint16_t) ? field::Get16(static_cast<const uint8_t *>(msg) + kEventAt) : 0;
}

} // namespace kqz::ls::event

#endif
