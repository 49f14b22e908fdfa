// An echo server for the isolator's tests, run in a child process or as a
// program the isolator starts.
#ifndef KQZLI_TESTSRV_H
#define KQZLI_TESTSRV_H

#include "kqzli.h"

// Message codes the echo server knows.
#define LT_ECHO   256u /* the body comes back */
#define LT_BLOCK  300u /* a reply block of 49 buffers of 61440 bytes */
#define LT_SUM    768u /* the sum of the body's bytes comes back (8 bytes) */
#define LT_PID    258u /* the server's process id comes back (4 bytes) */
#define LT_QUIT   259u /* the server ends */
#define LT_WSID   260u /* the client's workstation id, as the isolator told it, comes back */
#define LT_STATS  261u /* the server's count of dropped pieces comes back (8 bytes) */
#define LT_PAUSE  262u /* the server does nothing for the milliseconds the body names (4 bytes); no answer */
#define LT_REMOTE 263u /* "1" when the client is on another machine, "0" when on this one, "?" unknown */

#define LT_BLOCK_BUFFERS 49u
#define LT_BLOCK_BUFFER  61440u

// Registers name and serves until told to quit, or idle for idleMs; 0 when
// it ended well. With untilEnd, it also ends after its first client ended.
int LtServeEcho(const char *name, unsigned idleMs, bool untilEnd);

// Registers name and hands its first session request to the server child
// over a session of its own, then keeps that session until told to end; 0
// when the hand-over went well.
int LtServePassing(const char *name, const char *child);

// The pattern byte at position i of a reply block.
inline unsigned char LtPattern(uint32_t i)
{
    return static_cast<unsigned char>((i * 7u + i / 61440u) & 0xFFu);
}

// Opens a session, asking again while the server is not (yet) registered:
// at most about five seconds.
APIRET LtOpen(ISOCONNECTION *c, const char *name, ISOSESSION **ps);

// Byte i of the body of a test message made from seed; messages of other
// seeds differ from it at every position.
inline unsigned char LtBodyByte(uint32_t seed, uint32_t i)
{
    return static_cast<unsigned char>((i * 7u + seed * 101u + i / 4099u) & 0xFFu);
}

// Sends piece k of pieces (each pieceSize bytes; the first begins with the
// header) of an LT_ECHO message whose body is made from seed. One piece at a
// time, so that a test can interleave the pieces of several sessions.
APIRET LtSendEchoPiece(HISO s, uint32_t seed, uint32_t k, uint32_t pieces, uint32_t pieceSize);

// Receives the echo of such a message: NO_ERROR and wrong = how many body
// bytes differ from seed's (all of them when the size is wrong).
APIRET LtReceiveEcho(HISO s, uint32_t seed, uint32_t total, ULONG timeoutMs, uint32_t &wrong);

#endif
