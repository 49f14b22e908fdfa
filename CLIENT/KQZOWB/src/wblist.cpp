// The list of work baskets with the user's privilege strings, and the item
// counts the container shows.
#include "wbint.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::wb {

namespace {
constexpr uint32_t kMsgCallFailed = 6506, kMsgNoMemory = 5001;
// What the counts count: the work basket's documents and folders, in every
// work-flow and suspension state.
constexpr USHORT kCountItemType = 256, kCountWipFilter = 128, kCountSuspendFilter = 128;

// Blocks the library hands out go back through ZarUdiFree, not through the client allocator's
// DA_FREE. Null is accepted, so error paths can call this without a check, and a failure to free
// is not reported.
void FreeLibraryBlock(SIMSESSION *s, void *p)
{
    if (p) {
        RCSTRUCT f{};
        ZarUdiFree(s, p, &f);
    }
}

// srcMax bounds the read, so src need not end in a NUL. The zero fill ends the copy even when it
// is cut to size - 1 bytes.
void CopyText(char *dest, size_t size, const char *src, size_t srcMax)
{
    const size_t n = strnlen(src, srcMax);
    std::memset(dest, 0, size);
    std::memcpy(dest, src, n < size - 1 ? n : size - 1);
}
} // namespace

void Log(int line, uint32_t msg, ULONG rc, const char *call)
{
    const std::string code = std::to_string(rc);
    if (call)
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    else
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

// The list thread reads this function without a lock, so a source has to be set before a container
// starts its list.
ListFn &ListHook()
{
    static ListFn fn;
    return fn;
}

CountFn &CountHook()
{
    static CountFn fn;
    return fn;
}

ULONG CountItems(SIMSESSION *s, const char *uid, ULONG *count)
{
    // A source that is set replaces the library call entirely. On a failure of the library call
    // *count is left untouched.
    if (const CountFn &hook = CountHook())
        return hook(s, uid, count);
    char id[WB_UID_SIZE];
    std::memcpy(id, uid, sizeof id);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = Qx3TOCCount(s, id, kCountItemType, kCountWipFilter, kCountSuspendFilter, 0, nullptr, nullptr, &rc);
    if (r != 0)
        return static_cast<ULONG>(r);
    *count = static_cast<ULONG>(rc.ulParam1);
    return 0;
}

std::vector<std::string> FetchCounts(SIMSESSION *s, const std::vector<std::string> &uids)
{
    // The result has as many elements as uids, because the receiver pairs the two by index. With
    // four baskets and a failure on the third it is "12", "0", "", "".
    std::vector<std::string> counts(uids.size());
    for (size_t i = 0; i < uids.size(); ++i) {
        ULONG n = 0;
        if (const ULONG r = CountItems(s, uids[i].c_str(), &n); r != 0) {
            Log(__LINE__, kMsgCallFailed, r, "Qx3TOCCount");
            break;
        }
        counts[i] = std::to_string(n);
    }
    return counts;
}

} // namespace kqz::wb

using namespace kqz::wb;

KQZ_BEGIN_C

ULONG GetListOfWorkbaskets(SIMSESSION *hSession, ULONG *pulCount, WBLISTENTRY **ppList)
{
    // Both outputs are cleared before anything can fail, so each early return leaves the caller
    // with 0 and null.
    if (pulCount)
        *pulCount = 0;
    if (ppList)
        *ppList = nullptr;
    if (!pulCount || !ppList)
        return kMsgNoMemory;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (const LONG r = Qx3ListWorkBaskets(hSession, nullptr, &rc); r != 0) {
        Log(__LINE__, kMsgCallFailed, static_cast<ULONG>(r), "Qx3ListWorkBaskets");
        return static_cast<ULONG>(r);
    }
    auto *listed = reinterpret_cast<WFLISTSTRUCT *>(rc.ulParam1);
    const ULONG n = listed ? static_cast<ULONG>(rc.ulParam2) : 0;
    // An empty listing is a success, but a block may still have come with it and has to be
    // released.
    if (n == 0) {
        FreeLibraryBlock(hSession, listed);
        return 0;
    }
    auto *list = static_cast<WBLISTENTRY *>(DA_ALLOC(n * static_cast<ULONG>(sizeof(WBLISTENTRY))));
    if (!list) {
        FreeLibraryBlock(hSession, listed);
        return kMsgNoMemory;
    }
    for (ULONG i = 0; i < n; ++i) {
        WBLISTENTRY &e = list[i];
        CopyText(e.uid, sizeof e.uid, listed[i].itemidWF, FM_ITEMID_SIZE);
        CopyText(e.szName, sizeof e.szName, listed[i].szWorkFlowName, FM_WB_NAME_SIZE);
        CopyText(e.szDisplay, sizeof e.szDisplay, e.szName, sizeof e.szName);
        // Just the first byte is written. The terminator, hwndFrame and pRecord stay as DA_ALLOC
        // delivered them, so the loop depends on a zero-filled block.
        e.szCount[0] = '0';
        RCSTRUCT info{};
        info.ulStruct = RCSTRUCT_STRUCT;
        char id[WB_UID_SIZE];
        std::memcpy(id, e.uid, sizeof id);
        const LONG r = Qx3GetWorkBasketInfo(hSession, id, nullptr, &info);
        auto *wb = reinterpret_cast<WORKBASKETINFOSTRUCT *>(info.ulParam1);
        // One basket without its information fails the whole list, so a caller never gets a
        // partial one. A call that answers 0 but brings no block is reported as 5001.
        if (r != 0 || !wb) {
            Log(__LINE__, kMsgCallFailed, static_cast<ULONG>(r), "Qx3GetWorkBasketInfo");
            FreeLibraryBlock(hSession, wb);
            FreeLibraryBlock(hSession, listed);
            DA_FREE(list);
            return r != 0 ? static_cast<ULONG>(r) : kMsgNoMemory;
        }
        // Reduced to 0 or 1 because WindowCreated compares it with 1.
        e.bSystemCntl = wb->bSystemCntl ? 1 : 0;
        CopyText(e.szWorkBasketPrivString, sizeof e.szWorkBasketPrivString, wb->szWorkBasketPrivString,
                 FM_WF_PRIVSTRING_SIZE);
        FreeLibraryBlock(hSession, wb);
    }
    // The listing is read on every turn of the loop, so it can go back only now. The outputs are
    // set last, when nothing can fail any more.
    FreeLibraryBlock(hSession, listed);
    *pulCount = n;
    *ppList = list;
    return 0;
}

KQZ_END_C
