/*
 * What the order layer's sources share: the field helpers of the partner's
 * wire form and the slots of the reply records.
 */
#ifndef KQZ_LBORD_INT_H
#define KQZ_LBORD_INT_H

#include "kqzlbord.h"

#include <cstddef>
#include <cstdint>

namespace kqz::lbord {

// LBS_REPLY's alValues slots (+44 + 4 * slot).
inline constexpr int kReplySizeSlot = 0;       // +44 the part size
inline constexpr int kReplyDaemonSlot = 2;     // +52 the daemon's result
inline constexpr int kReplyResultSlot = 3;     // +56 the result
inline constexpr int kReplyMoveValue1Slot = 4; // +60
inline constexpr int kReplyMoveValue2Slot = 5; // +64
inline constexpr int kReplyMoveResultSlot = 6; // +68 the move-to's result
// LBS_REPLY's alTimes slots (+90 + 4 * slot).
inline constexpr int kTimeReceived = 0;  // +90
inline constexpr int kTimeRequested = 1; // +94
inline constexpr int kTimeDaemon1 = 2;   // +98
inline constexpr int kTimeDaemon2 = 3;   // +102
inline constexpr int kTimeAnswered = 4;  // +106
inline constexpr int kTimeSent = 5;      // +110
// LBS_ENDTRANS_REPLY's: alTimes[2] is +82, [3] +86, [4] +90.
inline constexpr int kEndTransStopwatch = 2;
inline constexpr int kEndTransReceived = 3;
inline constexpr int kEndTransSent = 4;

// Numbers in the partner's byte order, at any address.
uint32_t Net32(HISO h, const void *p);
uint16_t Net16(HISO h, const void *p);
void PutNet32(HISO h, void *p, uint32_t v);
void PutNet16(HISO h, void *p, uint16_t v);
// A fixed-width field into out (width + 1 bytes): converted, terminated, trailing
// blanks trimmed; empty when it does not convert.
void Text(HISO h, char *out, const char *field, uint32_t width);
// A text into a fixed-width field, blank-padded; blanks when it does not convert.
void PutText(HISO h, char *field, const char *text, uint32_t width);
// The process-wide stopwatch in milliseconds.
uint32_t Stopwatch();

// A reply message of cb bytes (isolator head included) on h, zeroed, with its
// common header: length cb - 10, the order's sender-number bytes as they came
// and the reply code. Null when it cannot be allocated.
uint8_t *NewReply(HISO h, uint32_t cb, const void *pOrderBody, uint16_t usCode);
// Sends a message; a failed send frees it. 0 or the send's result.
uint16_t SendWhole(HISO h, void *msg, uint32_t cb);
// Posts the monitor's disable command with the reason (or hands it to the test seam).
void PostDisable(uint32_t hwnd, uint16_t reason);

} // namespace kqz::lbord

#endif
