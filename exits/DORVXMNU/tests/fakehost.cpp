// The image services as the exits' tests want them (see fakehost.h).
#include "fakehost.h"

#include "kqzsimhost.h"

#include <fstream>
#include <sstream>

namespace {
// Answers the exits' display and working-set calls from maps the test fills, and keeps the bytes
// of files handed to SimWsSetObj. FakeHostBind must come first: an unbound module answers 1. After
// that a set failure code wins over the maps, and a missing key answers 2.
FakeHostState *g_state = nullptr;
} // namespace

KQZ_BEGIN_C

KQZAPI void FakeHostBind(FakeHostState *s)
{
    g_state = s;
}

KQZAPI ULONG SimDspQueryWin(ULONG hDisplay, ULONG ulAttr, void *pValue, void *)
{
    if (!g_state)
        return 1;
    if (g_state->dspFailure)
        return g_state->dspFailure;
    auto it = g_state->attrs.find({hDisplay, ulAttr});
    if (it == g_state->attrs.end())
        return 2;
    *static_cast<ULONG *>(pValue) = it->second;
    return 0;
}

KQZAPI ULONG SimWsQueryObj(ULONG hObject, ULONG, ULONG ulAttr, void *pValue, void *)
{
    if (!g_state)
        return 1;
    if (g_state->queryFailure)
        return g_state->queryFailure;
    if (ulAttr == SIMWS_Q_CONTENT) {
        auto it = g_state->content.find(hObject);
        if (it == g_state->content.end())
            return 2;
        auto *rec = static_cast<SIMWSCONTENT *>(pValue);
        void *mem = nullptr;
        // The buffer passes to the caller and has no terminating zero: content of 5 bytes gives
        // ulLength 5 and 5 bytes to read. The record is filled only once the allocation succeeded,
        // so on 3 it is unchanged.
        if (kqz::simhost::AllocMem(static_cast<ULONG>(it->second.size()), &mem) != 0)
            return 3;
        it->second.copy(static_cast<char *>(mem), it->second.size());
        rec->pData = mem;
        rec->ulLength = static_cast<ULONG>(it->second.size());
        return 0;
    }
    auto it = g_state->attrs.find({hObject, ulAttr});
    if (it == g_state->attrs.end())
        return 2;
    *static_cast<ULONG *>(pValue) = it->second;
    return 0;
}

KQZAPI ULONG SimWsSetObj(ULONG hObject, ULONG ulAttr, const void *pValue, void *)
{
    if (!g_state)
        return 1;
    // Counted before the failure and attribute checks, so a refused call counts too.
    ++g_state->setCalls;
    if (g_state->setFailure)
        return g_state->setFailure;
    if (ulAttr != SIMWS_SET_FILE)
        return 2;
    const auto *file = static_cast<const SIMWSFILEREC *>(pValue);
    std::ifstream in(file->pszFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    g_state->stored[hObject] = bytes.str();
    return 0;
}

KQZ_END_C
