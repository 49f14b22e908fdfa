// The search entry. Besides the frame's checks it gives the Search operation
// private copies of the caller's criteria and their texts, so that a run on
// a thread of its own reads nothing of the caller's; the caller's criteria
// are never written.
//
// The operation frees the copies whenever it runs. When the dispatcher
// refuses the call before it runs, the entry frees them: a refused call must
// not leak, and a call that ran must not see them freed twice. A call on the
// caller's thread ran when the operation took the copies out of the block; a
// call on a thread of its own ran when the dispatcher started it.
#include "kqzentry.h"
#include "kqzfmsearch.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr USHORT kMaxStatDyn = 3;
constexpr USHORT kTypeDocument = 1, kTypeFolder = 2;

void FreeCopies(LIBSEARCHCRITERIASTRUCT *pCopy, USHORT usCount)
{
    if (!pCopy)
        return;
    for (USHORT i = 0; i < usCount; ++i)
        std::free(pCopy[i].pszSearchString);
    std::free(pCopy);
}

// The copies of the criteria: 0, 6106, 6297 or 5001 (nothing left allocated).
USHORT CopyCriteria(const LIBSEARCHCRITERIASTRUCT *pCriteria, USHORT usCount, LIBSEARCHCRITERIASTRUCT **ppCopy)
{
    *ppCopy = nullptr;
    const ULONG cb = static_cast<ULONG>(usCount) * LIBSEARCHCRITERIASTRUCT_SIZE;
    if (!pCriteria || sCheckPointer(pCriteria, cb, FM_PTR_DATA) != 0)
        return FM_RC_SEARCH_NO_CRITERIA;
    for (USHORT i = 0; i < usCount; ++i)
        if (!pCriteria[i].pszSearchString || sCheckPointer(pCriteria[i].pszSearchString, 1, FM_PTR_DATA) != 0)
            return FM_RC_SEARCH_BAD_STRING;
    auto *pCopy = static_cast<LIBSEARCHCRITERIASTRUCT *>(std::calloc(usCount, LIBSEARCHCRITERIASTRUCT_SIZE));
    if (!pCopy)
        return FM_RC_NO_MEMORY;
    for (USHORT i = 0; i < usCount; ++i) {
        pCopy[i] = pCriteria[i];
        pCopy[i].pszSearchString = nullptr;
    }
    for (USHORT i = 0; i < usCount; ++i) {
        const size_t cb1 = std::strlen(pCriteria[i].pszSearchString) + 1;
        pCopy[i].pszSearchString = static_cast<char *>(std::malloc(cb1));
        if (!pCopy[i].pszSearchString) {
            FreeCopies(pCopy, usCount);
            return FM_RC_NO_MEMORY;
        }
        std::memcpy(pCopy[i].pszSearchString, pCriteria[i].pszSearchString, cb1);
    }
    *ppCopy = pCopy;
    return 0;
}

bool AsyncAsked(const ASYNCCTLSTRUCT *pAsyncCtl)
{
    return pAsyncCtl && sCheckPointer(pAsyncCtl, ASYNCCTLSTRUCT_SIZE, FM_PTR_DATA) == 0 &&
           (pAsyncCtl->fOptions & FM_OPT_ASYNC) != 0;
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiSearch(SIMSESSION *hSession, char *pszItemFilter, void *pLinkCriteria, USHORT usStatDyn,
                         USHORT usTypeFilter, ULONG fWipFilter, USHORT usSuspendFilter, USHORT usIndexClass,
                         USHORT usNumCriteria, LIBSEARCHCRITERIASTRUCT *pCriteria, ULONG ulMemListRequest,
                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    SEARCHDATA block{};
    PARMDESC desc[] = {kqz::api::DescribeBlock(block)};
    LIBSEARCHCRITERIASTRUCT *pCopy = nullptr;
    const bool fAsync = AsyncAsked(pAsyncCtl);
    const LONG rc = kqz::api::RunEntry(
        "Search", FM_FN_SEARCH, desc, 1, hSession, pAsyncCtl, pRC, kqz::api::SessionCheck::Ordinary,
        [&]() -> USHORT {
            if (usStatDyn > kMaxStatDyn)
                return FM_RC_SEARCH_BAD_STATDYN;
            if (usTypeFilter != kTypeDocument && usTypeFilter != kTypeFolder && usTypeFilter != FM_TYPEFILTER_ANY)
                return FM_RC_SEARCH_BAD_TYPEFILTER;
            if (usNumCriteria == 0)
                return FM_RC_SEARCH_NO_CRITERIA;
            return CopyCriteria(pCriteria, usNumCriteria, &pCopy);
        },
        [&] {
            block.cbStruct = SEARCHDATA_SIZE;
            block.pSession = static_cast<QX3SESSION *>(kqz::api::PlatformSession(hSession));
            block.pszItemFilter = pszItemFilter;
            block.pLinkCriteria = pLinkCriteria;
            block.usStatDyn = usStatDyn;
            block.usTypeFilter = usTypeFilter;
            block.fWipFilter = fWipFilter;
            block.usSuspendFilter = usSuspendFilter;
            block.usIndexClass = usIndexClass;
            block.usNumCriteria = usNumCriteria;
            block.pCriteria = pCopy;
            block.ulMemListRequest = ulMemListRequest;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
    // On the caller's thread the operation empties pCriteria when it ran; a
    // started asynchronous call owns the copies.
    const bool fOwnedByRun = fAsync ? rc == 0 : block.pCriteria == nullptr;
    if (!fOwnedByRun)
        FreeCopies(pCopy, usNumCriteria);
    return rc;
}

KQZ_END_C
