// The frame of an entry whose only argument is its block of values: the
// block described as descriptor 0, filled after the session check, and
// dispatched by name.
#ifndef KQZ_FIENTBLK_H
#define KQZ_FIENTBLK_H

#include "kqzentry.h"

namespace kqz::api {

template <typename Block, typename Checks, typename Set>
LONG RunBlockEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl,
                   RCSTRUCT *pRC, Checks &&checks, Set &&set) noexcept
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block)};
    return RunEntry(pszName, ulFunction, desc, 1, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, checks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
        set(block);
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

template <typename Block, typename Set>
LONG RunBlockEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl,
                   RCSTRUCT *pRC, Set &&set) noexcept
{
    return RunBlockEntry<Block>(
        pszName, ulFunction, hSession, pAsyncCtl, pRC, [] { return USHORT{0}; }, set);
}

} // namespace kqz::api

#endif
