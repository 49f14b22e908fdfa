/*
 * The object server's exchange with a request daemon's object endpoint, and
 * the store and retrieve orders that use it.
 *
 * A store fetches the part from the daemon of the workstation that asked for
 * it: part request 1634 (111 bytes), answered by 1643 (108 bytes and the
 * part). A retrieve delivers the part to that daemon: part message 1556 (part
 * size + 111 bytes), answered by 1565 (108 bytes). Both travel on a session
 * of their own that lives for one order; the order's daemon address names
 * the endpoint (network type, machine name, network id, endpoint name). An
 * address of network type 'Q' (this machine) or without a machine name is
 * the endpoint on this machine; any other is reached only through the entry
 * "<machine name>.<endpoint>" (cut to 35 characters) that the isolator's
 * network table already holds, of type TCP/IP or APPC: the order's network id
 * is never used, no entry is made, and an address the table does not know is
 * answered ISO_RC_NOT_IN_TABLE without a connection.
 *
 * Every answer is outside input: its length is checked against its own
 * layout before a field is read, and a 1643 must be exactly its part's
 * length + 108 bytes. A part travels in one isolator message; a store or
 * retrieve of a part larger than LbsLargestPart (kqzlbord.h) is refused with
 * LBSRCOD_PART_TOO_LARGE before any message is allocated.
 *
 * The messages are written and read only by the codec of kqzlbdmsg.h.
 */
#ifndef KQZ_LBDMN_H
#define KQZ_LBDMN_H

#include "kqz/dos_base.h"
#include "kqz/dos_file.h"
#include "kqzlbord.h"
#include "kqzli.h"

#include <stdint.h>

/* The daemon's object endpoint on its machine. */
#define LBS_DAEMON_ENDPOINT "KQZODAOS"

/* Codes of the store and retrieve besides the order layer's (kqzlbord.h);
 * none disables the server. */
#ifndef LBSRCOD_INVALID_MGTCLASS
#define LBSRCOD_INVALID_MGTCLASS 9934u /* no such management class, or one of another storage group */
#endif
#ifndef LBSRCOD_INVALID_STGCLASS
#define LBSRCOD_INVALID_STGCLASS 9939u /* no such storage class in the collection's group */
#endif
#define LBSRCOD_BAD_DELIVERY  9950u /* a retrieve's delivery is neither "0" nor "1": nothing is sent */
#define LBSRCOD_OBJECT_EXISTS 9951u /* a store of a name the catalogue holds: nothing is written */

KQZ_BEGIN_C

/* Clears the slot and opens a session to the daemon the order names, waiting
 * up to ulTimeout ms for it to be accepted; the isolator's result. */
KQZAPI uint16_t LbsConnectToDaemon(ISOCONNECTION *pConn, const LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                                   ISOSESSION **ppDaemon);
/* Fetches the order's part: connects, sends 1634, receives and checks 1643.
 * 0 with *ppData at the part inside *ppAnswer, the daemon session open in
 * the slot and the order's part size, stopwatch values and daemon result
 * filled; otherwise the failing step's code (9886 no message, the isolator's,
 * the daemon's own result, 9889 an answer that does not fit its layout or
 * whose part is not as long as the order announced, LBSRCOD_PART_TOO_LARGE)
 * with the session ended and the slot cleared. */
KQZAPI uint16_t LbsReceiveObjectFromDaemon(ISOCONNECTION *pConn, LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                                           const uint8_t **ppData, void **ppAnswer, ISOSESSION **ppDaemon);
/* Sends the order's part from the open file as 1556 and waits for 1565; the
 * slot is cleared on every path, and the session ended on every path but
 * the answered one. 0 (the daemon's own
 * result in the order); 9932 no session; 9928 no message; 9927 the file gave
 * fewer bytes than the part size; 9925 the send failed; 9926 no answer, or
 * one that does not fit its layout; LBSRCOD_PART_TOO_LARGE. */
KQZAPI uint16_t LbsSendObjectToDaemon(ISOCONNECTION *pConn, LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                                      ISOSESSION **ppDaemon, HFILE hf);
/* The fetch and the delivery keep a session to a daemon that served an order
 * well for the next order to that daemon on the same connection. Ends those
 * of the connection: before it is disconnected, the connection's owner calls
 * this. 0 or the first end's failure. */
KQZAPI uint16_t LbsEndDaemonSessions(ISOCONNECTION *pConn);

KQZ_END_C

#ifdef __cplusplus
namespace kqz::lbord::testing {
// While set, the store and retrieve tell the seam each step they reach: the
// store "unpacked", "staged", "committed" and "replied", the
// retrieve "sending" (crash tests end the process there).
using StepSeam = void (*)(const char *step);
KQZAPI void SetStepSeam(StepSeam seam);
} // namespace kqz::lbord::testing
#endif

#endif
