/*
 * Inside the library client: what the order operations and the item-part
 * operations use of a session. Sessions stay opaque; everything goes through
 * these functions.
 */
#ifndef KQZ_LCINT_H
#define KQZ_LCINT_H

#include "kqzlc.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct DMNCONNECTION;

namespace kqz::lc {

// 0, LCERR_NULL_SESSION, or LCERR_SESSION_DAMAGED when a guard byte of the
// session was overwritten. Every exported operation that takes a session
// returns this code first.
uint16_t LibValidateSession(const LIBSESSION *pSession);

// Packs one order from its argument slots (one pointer-wide slot per value,
// as LibPackageStandardOrder reads them) with the order list's own packing
// function or the standard packing, and appends it to the session's open
// request. A refused order (LCERR_TOO_MANY_ORDERS, LCERR_NO_ORDER_STG,
// LCERR_NO_ORDER_DESCRIPTOR, a packing code) leaves the request unchanged.
// The session is not checked here: callers check it first.
uint16_t LibProcessOrder(LIBSESSION *pSession, uint16_t usOrderCode, const uintptr_t *pArgs, uint32_t cArgs);

// The same with the values as arguments: integers are widened, pointers
// passed as they are.
template <typename... T>
uint16_t ProcessOrderArgs(LIBSESSION *pSession, uint16_t usOrderCode, T... values)
{
    const uintptr_t slots[] = {0, [](auto v) {
                                   if constexpr (std::is_pointer_v<decltype(v)>)
                                       return reinterpret_cast<uintptr_t>(v);
                                   else
                                       return static_cast<uintptr_t>(v);
                               }(values)...};
    return LibProcessOrder(pSession, usOrderCode, slots + 1, sizeof...(T));
}

// The open request: number of orders, and the packed bytes of order i (from
// 0; null past the end) with their length from the order header.
uint16_t OrderCount(const LIBSESSION *pSession);
const uint8_t *OpenOrder(const LIBSESSION *pSession, uint16_t usIndex, uint32_t *pcbOrder);

// Session data the orders carry.
const char *SessionPatron(const LIBSESSION *pSession);
const char *SessionWorkstation(const LIBSESSION *pSession);
const char *SessionDatabase(const LIBSESSION *pSession);
const char *SessionRandomLetters(const LIBSESSION *pSession);
bool SessionConnected(const LIBSESSION *pSession);

// Connections of the session for the item-part operations: the request
// daemon, the element store and the session's list in it.
DMNCONNECTION *SessionDaemon(const LIBSESSION *pSession);
LSTSESSION *SessionStore(const LIBSESSION *pSession);
LSTLIST *SessionList(const LIBSESSION *pSession);

// Sends the open request at once and waits (at most ulTimeout ms) for its
// response: what an operation called with fSendNow does. The response is
// the caller's to free (LibFreeItemPart with mode 1).
uint16_t SendAndWait(LIBSESSION *pSession, ULONG ulTimeout, LSTELEMHANDLE **ppResponse, ULONG *pulRequestNumber);

// Enciphers a password (at most 8 characters) the way every password leaves
// the workstation: upper-cased, through the password exit, else CmnEncrypt
// with the installation's key. abOut receives 8 bytes and a NUL. 0,
// LCERR_ENCRYPT_EXIT, or the cipher's failure code.
uint16_t EncryptPassword(const char *pszPassword, uint8_t (&abOut)[9]);

// Clears a buffer so that the compiler cannot drop the write (passwords).
void SecureZero(void *p, size_t cb);

} // namespace kqz::lc

#endif
