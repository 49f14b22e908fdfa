/*
 * The channel that carries a program's full result to its starter.
 *
 * The starter makes a pipe for each program it will wait for, hands the
 * write end to the program at the start (the same descriptor number) and
 * names it, with its own process id, in KQZ_RESULT_CHANNEL ("FD:PID"). The
 * layer in the program takes the descriptor when it loads, only when the
 * program's parent is that starter (a program of another kind in between
 * passes the variable on, not the right to answer), and writes one record
 * when the program ends through exit(); a copy forked from the program
 * writes nothing. The starter reads the record without waiting once the
 * system has told it that the program ended: written before the end, it is
 * there by then, or never.
 */
#ifndef KQZ_KERNEL_RESULT_CHANNEL_H
#define KQZ_KERNEL_RESULT_CHANNEL_H

#include "kqz/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kqz::result {

inline constexpr const char *kEnvName = "KQZ_RESULT_CHANNEL";

// The status a program of the layer leaves to the system when its result's
// low 8 bits are zero but the result is not: non-zero, so a shell sees failure.
inline constexpr int kShellFailure = 1;

// The record, little-endian: tag "KQZR", the value given to exit, then the
// exit status the program left to the system, which the starter compares
// with what the system tells it.
struct Record {
    uint32_t tag;
    int32_t code;
    int32_t status;
};
inline constexpr size_t kRecordSize = 12;
static_assert(sizeof(Record) == kRecordSize, "the result record is 12 bytes");
inline constexpr uint32_t kTag = 0x525a514b; // "KQZR"

// What a record carries.
struct Carried {
    int32_t code;
    int32_t status;
};

inline std::array<uint8_t, kRecordSize> Encode(const Carried &c)
{
    std::array<uint8_t, kRecordSize> out{};
    bytes::PutLe32(out.data() + offsetof(Record, tag), kTag);
    bytes::PutLe32(out.data() + offsetof(Record, code), static_cast<uint32_t>(c.code));
    bytes::PutLe32(out.data() + offsetof(Record, status), static_cast<uint32_t>(c.status));
    return out;
}

inline std::optional<Carried> Decode(std::span<const uint8_t> in)
{
    if (in.size() != kRecordSize || bytes::GetLe32(in.data() + offsetof(Record, tag)) != kTag)
        return std::nullopt;
    return Carried{static_cast<int32_t>(bytes::GetLe32(in.data() + offsetof(Record, code))),
                   static_cast<int32_t>(bytes::GetLe32(in.data() + offsetof(Record, status)))};
}

// The exit status the system keeps for a program of the layer that gave
// code: 0 for 0 and for the program's own success code (when it named one
// through KqzExitProgram), non-zero for every other code.
inline int StatusFor(int32_t code, std::optional<int32_t> shellSuccess = std::nullopt)
{
    if (code == 0 || (shellSuccess && code == *shellSuccess))
        return 0;
    return (code & 0xFF) == 0 ? kShellFailure : (code & 0xFF);
}

// Names the code that a shell sees as success too, for the exit that follows.
void SetShellSuccess(int32_t code);

} // namespace kqz::result

#endif
