// The frame that every dispatching public entry shares.
//
// An entry describes its pointer arguments, checks the session handle and
// its own values, fills its argument block and hands the call by name to
// the dispatcher; a refusal before the dispatch is stored in a usable
// RCSTRUCT with the result fields cleared and nothing else touched. The
// entry keeps no state and lets no exception out.
#ifndef KQZ_API_ENTRY_H
#define KQZ_API_ENTRY_H

#include "kqzfmcore.h"

#include <cstdint>

namespace kqz::api {

// The LONG a public entry returns: the 16-bit code, sign-extended.
inline LONG EntryResult(USHORT rc)
{
    return static_cast<int16_t>(rc);
}

// One pointer argument: its length (0 for a NUL-terminated string), the code
// a bad one gives, whether null is refused, and its field in the block.
inline PARMDESC Describe(ULONG ulLength, ULONG ulErrorCode, bool fRequired, void *pField)
{
    return PARMDESC{ulLength, ulErrorCode, static_cast<USHORT>(fRequired ? 1 : 0), pField};
}

// Descriptor 0: the argument block itself.
template <typename Block>
PARMDESC DescribeBlock(Block &block)
{
    return PARMDESC{static_cast<ULONG>(sizeof(Block)), 0, 0, &block};
}

// The refusal path: the code into a writable RCSTRUCT, results cleared.
inline LONG RefuseEntry(USHORT rc, RCSTRUCT *pRC)
{
    if (pRC && sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) == 0) {
        pRC->ulRC = static_cast<ULONG>(EntryResult(rc));
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
    return EntryResult(rc);
}

enum class SessionCheck { Ordinary, Patron };

// The frame: session check, the entry's value checks (a callable giving 0 or
// the first failing code), the block filled (a callable), the dispatch.
// pDesc[0] must already describe the block; its other descriptors point at
// the block's fields.
template <typename Checks, typename Fill>
LONG RunEntry(const char *pszName, ULONG ulFunction, PARMDESC *pDesc, ULONG cDesc, SIMSESSION *hSession,
              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC, SessionCheck check, Checks &&checks, Fill &&fill) noexcept
{
    try {
        USHORT rc = check == SessionCheck::Patron ? CheckSessionPatron(hSession) : CheckSession(hSession);
        if (rc == 0)
            rc = checks();
        if (rc != 0)
            return RefuseEntry(rc, pRC);
        fill();
        return EntryResult(RunFtn(pszName, ulFunction, pDesc, cDesc, hSession, pAsyncCtl, pRC));
    } catch (...) {
        return RefuseEntry(FM_RC_NO_MEMORY, pRC);
    }
}

// The session's platform session, which every block carries as pSession.
inline void *PlatformSession(const SIMSESSION *hSession)
{
    return hSession->pPlatsession;
}

} // namespace kqz::api

#endif
