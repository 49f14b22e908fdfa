// Library sessions (placeholder bodies until the session layer lands).
#include "lcint.h"

extern "C" {
KQZAPI uint16_t LibStartSession(const char *, const char *, const char *, const char *, ULONG, ULONG, PLIBSESSION *,
                                int16_t)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibChooseLibrary(PLIBSESSION, const char *, const char *, const char *, const char *, uint16_t,
                                 const char *, uint16_t, const char *, const char *)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibUpdateSessionPatron(PLIBSESSION, const char *, const char *)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibConnectLibrary(PLIBSESSION, ULONG)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibDisconnectLibrary(PLIBSESSION)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibDupSession(PLIBSESSION, PLIBSESSION *, uint16_t)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibEndSession(PLIBSESSION)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibEndRequest(PLIBSESSION, ULONG, ULONG, ULONG, ULONG, uint16_t, ULONG, ULONG, ULONG *)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibEndTransaction(PLIBSESSION, uint16_t)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibAbortRequest(PLIBSESSION)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibDiscardRequest(PLIBSESSION, ULONG)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibQueryRequestList(PLIBSESSION, ULONG *, ULONG **)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibSubmitRequestQueue(PLIBSESSION, const char *, ULONG, ULONG, ULONG)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibGetResponse(PLIBSESSION, ULONG, ULONG, LSTELEMHANDLE **)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibGetReply(const LSTELEMHANDLE *, uint16_t, int16_t, const void **)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibiGetReply(const LSTELEMHANDLE *, uint16_t, int16_t, const void **)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibGetReplyInfo(const LSTELEMHANDLE *, int16_t, uint16_t *, int32_t *, int32_t *, int32_t *, int32_t *,
                                int32_t *, LIBREPLYDATA *, char *)
{
    return LCERR_NOT_SUPPORTED;
}
KQZAPI uint16_t LibGetQueryReplyInfo(const LSTELEMHANDLE *, int16_t, int32_t *, int32_t *, uint16_t, char *, uint16_t *,
                                     const void **, uint16_t *, uint16_t *, const void **)
{
    return LCERR_NOT_SUPPORTED;
}
}

namespace kqz::lc {
uint16_t ValidateSession(const LIBSESSION *)
{
    return LCERR_NULL_SESSION;
}
uint16_t ProcessOrder(LIBSESSION *, uint16_t, const uintptr_t *, uint32_t)
{
    return LCERR_NOT_SUPPORTED;
}
uint16_t OrderCount(const LIBSESSION *)
{
    return 0;
}
const uint8_t *OpenOrder(const LIBSESSION *, uint16_t, uint32_t *)
{
    return nullptr;
}
const char *SessionPatron(const LIBSESSION *)
{
    return "";
}
const char *SessionWorkstation(const LIBSESSION *)
{
    return "";
}
const char *SessionDatabase(const LIBSESSION *)
{
    return "";
}
const char *SessionRandomLetters(const LIBSESSION *)
{
    return "";
}
bool SessionConnected(const LIBSESSION *)
{
    return false;
}
DMNCONNECTION *SessionDaemon(const LIBSESSION *)
{
    return nullptr;
}
LSTSESSION *SessionStore(const LIBSESSION *)
{
    return nullptr;
}
LSTLIST *SessionList(const LIBSESSION *)
{
    return nullptr;
}
uint16_t SendAndWait(LIBSESSION *, ULONG, LSTELEMHANDLE **, ULONG *)
{
    return LCERR_NOT_SUPPORTED;
}
uint16_t EncryptPassword(const char *, uint8_t (&)[9])
{
    return LCERR_NOT_SUPPORTED;
}
void SecureZero(void *p, size_t cb)
{
    volatile auto *pb = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < cb; ++i)
        pb[i] = 0;
}
} // namespace kqz::lc
