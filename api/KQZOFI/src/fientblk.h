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
    return ValueEntry<Block>(pszName, ulFunction, hSession, pAsyncCtl, pRC, checks, set);
}

template <typename Block, typename Set>
LONG RunBlockEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl,
                   RCSTRUCT *pRC, Set &&set) noexcept
{
    return ValueEntry<Block>(pszName, ulFunction, hSession, pAsyncCtl, pRC, set);
}

// An entry whose one pointer argument is an item id (17 bytes), refused
// with 6274 when it cannot be read (or, when fRequired, is null).
template <typename Block>
LONG ItemIdEntry(const char *pszName, ULONG ulFunction, bool fRequired, SIMSESSION *hSession, char *pitemidItem,
                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC) noexcept
{
    return PointerEntry(pszName, ulFunction, hSession, &Block::pitemidItem, pitemidItem,
                        {FM_ITEM_ID_SIZE, FM_RC_BAD_ITEM_ID_ARG, fRequired}, pAsyncCtl, pRC);
}

} // namespace kqz::api

#endif
