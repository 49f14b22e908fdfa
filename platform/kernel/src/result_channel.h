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

// The record, little-endian: tag "KQZR", then the value given to exit.
struct Record {
    uint32_t tag;
    int32_t code;
};
inline constexpr size_t kRecordSize = 8;
static_assert(sizeof(Record) == kRecordSize, "the result record is 8 bytes");
inline constexpr uint32_t kTag = 0x525a514b; // "KQZR"

inline std::array<uint8_t, kRecordSize> Encode(int32_t code)
{
    std::array<uint8_t, kRecordSize> out{};
    bytes::PutLe32(out.data() + offsetof(Record, tag), kTag);
    bytes::PutLe32(out.data() + offsetof(Record, code), static_cast<uint32_t>(code));
    return out;
}

inline std::optional<int32_t> Decode(std::span<const uint8_t> in)
{
    if (in.size() != kRecordSize || bytes::GetLe32(in.data() + offsetof(Record, tag)) != kTag)
        return std::nullopt;
    return static_cast<int32_t>(bytes::GetLe32(in.data() + offsetof(Record, code)));
}

// The exit status the system keeps for a program of the layer that gave code.
inline int StatusFor(int32_t code)
{
    return code != 0 && (code & 0xFF) == 0 ? kShellFailure : (code & 0xFF);
}

} // namespace kqz::result

#endif
