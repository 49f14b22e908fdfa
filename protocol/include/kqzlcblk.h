/*
 * The request block's 176-byte header: the one encoder and the one decoder
 * of the tree. The library client writes it in front of a request's packed
 * orders; the request daemon reads it from every block it is handed and from
 * the request copy at the front of a response. Numbers are little-endian;
 * texts are NUL-terminated in fixed fields; the three password fields hold
 * 8 enciphered bytes and a NUL.
 */
#ifndef KQZLCBLK_H
#define KQZLCBLK_H

#include <cstddef>
#include <cstdint>

namespace kqz::lcblk {

// Field offsets and sizes.
inline constexpr size_t kOffDatabase = 0, kLenDatabase = 27;
inline constexpr size_t kOffApplication = 27, kLenApplication = 9;
inline constexpr size_t kOffPatron = 36, kLenPatron = 27;
inline constexpr size_t kOffPassword = 63, kLenPassword = 9;
inline constexpr size_t kOffChangePassword = 72;
inline constexpr size_t kOffNewPassword = 76;
inline constexpr size_t kOffSecondPatronFlag = 85;
inline constexpr size_t kOffSecondPatron = 89;
inline constexpr size_t kOffSecondPassword = 116;
inline constexpr size_t kOffNumOrders = 125;
inline constexpr size_t kOffReserved = 127;
inline constexpr size_t kOffRandomLetters = 129, kLenRandomLetters = 17;
inline constexpr size_t kOffRequestNumber = 146;
inline constexpr size_t kOffTotalLength = 150;
inline constexpr size_t kOffWorkstationId = 154, kLenWorkstationId = 18;
inline constexpr size_t kOffRequestMode = 172;
inline constexpr size_t kHeaderSize = 176;
static_assert(kOffRequestMode + 4 == kHeaderSize, "the request header is 176 bytes");
static_assert(kOffWorkstationId + kLenWorkstationId == kOffRequestMode, "workstation id ends at the mode");

// ulRequestMode.
inline constexpr uint32_t kModeConnect = 1;
inline constexpr uint32_t kModeDisconnect = 2;
inline constexpr uint32_t kModeOrdinary = 3;

// A request block as its header gives it; the packed orders follow the 176 bytes.
struct LibRequestBlock {
    char szDatabase[kLenDatabase];
    char szApplication[kLenApplication];
    char szPatron[kLenPatron];
    uint8_t abPassword[kLenPassword];
    uint32_t fChangePassword;
    uint8_t abNewPassword[kLenPassword]; // encoded only when fChangePassword is 1
    uint32_t fSecondPatron;
    char szSecondPatron[kLenPatron];        // encoded only when fSecondPatron is 1
    uint8_t abSecondPassword[kLenPassword]; // encoded only when fSecondPatron is 1
    uint16_t usNumOrders;
    char szRandomLetters[kLenRandomLetters];
    uint32_t ulRequestNumber;
    uint32_t ulTotalLength;
    char szWorkstationId[kLenWorkstationId];
    uint32_t ulRequestMode;
};

// Writes the 176 bytes at pOut (zero-filled first). Texts are cut to their
// fields and always terminated.
void EncodeRequestHeader(const LibRequestBlock &header, uint8_t *pOut);

// Reads a header from the first bytes of pIn; false (and *pHeader zeroed)
// when fewer than 176 bytes are given. Texts come back terminated whatever
// the block held.
bool DecodeRequestHeader(const void *pIn, size_t cbIn, LibRequestBlock *pHeader);

// Zeroes the three password fields of an encoded header (at least 176 bytes),
// so that a block or a response copy keeps no password once it has been used.
void WipePasswords(uint8_t *pHeader);

// Zeroes the password fields of a decoded header.
void WipePasswords(LibRequestBlock &header);

} // namespace kqz::lcblk

#endif
