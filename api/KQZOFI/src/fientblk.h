// The frame of an entry whose only argument is its block of values: the
// block described as descriptor 0, filled after the session check, and
// dispatched by name; and of an entry whose one pointer is an item id.
#ifndef KQZ_FIENTBLK_H
#define KQZ_FIENTBLK_H

#include "kqzentry.h"
#include "kqzfmitem.h"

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

// An entry whose one pointer argument is an item id (17 bytes), refused
// with 6274 when it cannot be read (or, when fRequired, is null).
template <typename Block>
LONG ItemIdEntry(const char *pszName, ULONG ulFunction, bool fRequired, SIMSESSION *hSession, char *pitemidItem,
                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC) noexcept
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(FM_ITEM_ID_SIZE, FM_RC_BAD_ITEM_ID_ARG, fRequired, &block.pitemidItem)};
    return RunEntry(
        pszName, ulFunction, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, [] { return USHORT{0}; },
        [&] {
            block.cbStruct = static_cast<USHORT>(sizeof(Block));
            block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
            block.pitemidItem = pitemidItem;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

} // namespace kqz::api

#endif
