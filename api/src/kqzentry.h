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

#include <cstddef>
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

inline QX3SESSION *SessionOf(const SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

// An entry without value checks of its own.
inline constexpr auto kNoChecks = []() -> USHORT { return 0; };

// The length that describes a NUL-terminated string.
inline constexpr ULONG kString = 0;

// What describes one pointer argument, but for its field in the block.
struct PointerArg {
    ULONG ulLength; // kString for a string
    USHORT usCode;
    bool fRequired;
};

inline PARMDESC Describe(PointerArg a, void *pField)
{
    return Describe(a.ulLength, a.usCode, a.fRequired, pField);
}

// The ends that every block shares: its size, the session, the caller's
// records (a block without pAsyncCtl carries only pRC).
template <typename Block>
void FillEnds(Block &block, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    block.cbStruct = static_cast<USHORT>(sizeof(Block));
    block.pSession = SessionOf(hSession);
    if constexpr (requires { block.pAsyncCtl; })
        block.pAsyncCtl = pAsyncCtl;
    block.pRC = pRC;
}

// The frame around a block: desc[0] describes the block, desc[1..cDesc-1]
// its pointer fields as the entry set them up; set fills the fields between
// the ends once the checks have passed.
template <typename Block, size_t N, typename Checks, typename Set>
LONG DispatchBlock(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl,
                   RCSTRUCT *pRC, Block &block, PARMDESC (&desc)[N], ULONG cDesc, Checks &&checks, Set &&set) noexcept
{
    static_assert(N >= 1);
    desc[0] = DescribeBlock(block);
    return RunEntry(pszName, ulFunction, desc, cDesc, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, checks, [&] {
        FillEnds(block, hSession, pAsyncCtl, pRC);
        set();
    });
}

// An entry whose block holds no pointer that the dispatcher checks.
template <typename Block, typename Checks, typename Set>
LONG ValueEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC,
                Checks &&checks, Set &&set) noexcept
{
    Block block{};
    PARMDESC desc[1];
    return DispatchBlock(pszName, ulFunction, hSession, pAsyncCtl, pRC, block, desc, 1, checks, [&] { set(block); });
}

template <typename Block, typename Set>
LONG ValueEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC,
                Set &&set) noexcept
{
    return ValueEntry<Block>(pszName, ulFunction, hSession, pAsyncCtl, pRC, kNoChecks, set);
}

template <typename Block>
LONG BareEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl,
               RCSTRUCT *pRC) noexcept
{
    return ValueEntry<Block>(pszName, ulFunction, hSession, pAsyncCtl, pRC, [](Block &) {});
}

// An entry whose block holds one described pointer, *field, and through set
// whatever values the call takes besides.
template <typename Block, typename T, typename Set>
LONG PointerEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field, T *value,
                  PointerArg arg, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC, Set &&set) noexcept
{
    Block block{};
    PARMDESC desc[] = {{}, Describe(arg, &(block.*field))};
    return DispatchBlock(pszName, ulFunction, hSession, pAsyncCtl, pRC, block, desc, 2, kNoChecks, [&] {
        block.*field = value;
        set(block);
    });
}

template <typename Block, typename T>
LONG PointerEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field, T *value,
                  PointerArg arg, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC) noexcept
{
    return PointerEntry(pszName, ulFunction, hSession, field, value, arg, pAsyncCtl, pRC, [](Block &) {});
}

// An entry whose block holds two described pointers.
template <typename Block, typename T, typename U, typename Set>
LONG TwoPointerEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field1, T *value1,
                     PointerArg arg1, U *Block::*field2, U *value2, PointerArg arg2, ASYNCCTLSTRUCT *pAsyncCtl,
                     RCSTRUCT *pRC, Set &&set) noexcept
{
    Block block{};
    PARMDESC desc[] = {{}, Describe(arg1, &(block.*field1)), Describe(arg2, &(block.*field2))};
    return DispatchBlock(pszName, ulFunction, hSession, pAsyncCtl, pRC, block, desc, 3, kNoChecks, [&] {
        block.*field1 = value1;
        block.*field2 = value2;
        set(block);
    });
}

template <typename Block, typename T, typename U>
LONG TwoPointerEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field1, T *value1,
                     PointerArg arg1, U *Block::*field2, U *value2, PointerArg arg2, ASYNCCTLSTRUCT *pAsyncCtl,
                     RCSTRUCT *pRC) noexcept
{
    return TwoPointerEntry(pszName, ulFunction, hSession, field1, value1, arg1, field2, value2, arg2, pAsyncCtl, pRC,
                           [](Block &) {});
}

} // namespace kqz::api

#endif
