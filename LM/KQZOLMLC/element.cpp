// Element handles: the accessors of the 125-byte LSTELEMHANDLE, and the
// reference table behind its address words.
//
// A reference is a number this process hands out for an address; 0 stands
// for none. Numbers are not reused until the counter wraps, so a stale word
// in a freed handle resolves to nothing rather than to someone else's block.
#include "kqzlm.h"
#include "lmref.h"

#include "kqz/dos_proc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

// One address behind a number. owned decides whether Drop also frees the block or merely forgets
// the address.
struct Ref {
    void *p = nullptr;
    bool owned = false;
};

// Guards the reference table, the set of handles and the counter. The store table further down has
// a lock of its own.
std::mutex g_mu;
std::unordered_map<uint32_t, Ref> g_refs;
std::unordered_set<const void *> g_elements;
uint32_t g_next = 1;

} // namespace

namespace kqz::lm::ref {

// Returns 0 for a null address and also when memory runs out, so a caller that needs the
// difference tests its own pointer. After a failure the block still belongs to the caller, even if
// owned was true.
uint32_t Add(void *p, bool owned)
{
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lk(g_mu);
    try {
        for (;;) {
            uint32_t r = g_next++;
            // Steps over 0 when the counter wraps: after 0xFFFFFFFF the next candidate is 1. The
            // loop then passes over numbers still in use, so if 1 is live, 2 is tried.
            if (g_next == 0)
                g_next = 1;
            if (r != 0 && !g_refs.count(r)) {
                g_refs[r] = Ref{p, owned};
                return r;
            }
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

// Resolves a number to its address, or to null if it is 0 or was dropped. The lock ends with the
// call, so the result stays good only as long as nobody drops the number.
void *Get(uint32_t ref)
{
    if (ref == 0)
        return nullptr;
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_refs.find(ref);
    return it == g_refs.end() ? nullptr : it->second.p;
}

// Forgets a number and frees the block if the table owned it. Zero and unknown numbers are
// ignored, so dropping a number twice does no harm until the counter has wrapped.
void Drop(uint32_t ref)
{
    if (ref == 0)
        return;
    void *toFree = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_refs.find(ref);
        if (it == g_refs.end())
            return;
        if (it->second.owned)
            toFree = it->second.p;
        g_refs.erase(it);
    }
    // Freed outside the lock, after the number is gone, so no Get can return the block any more.
    // For a block not owned this is free(nullptr), which does nothing.
    std::free(toFree);
}

// Remembers a handle allocated in this process; membership in this set is what LstLCFreeElement
// and LstSetElementStorage go by.
void Track(const void *element)
{
    std::lock_guard<std::mutex> lk(g_mu);
    try {
        g_elements.insert(element);
    } catch (const std::bad_alloc &) {
    }
}

// Test and removal are one step under the lock, so if two threads free the same handle only one of
// them gets true.
bool Untrack(const void *element)
{
    std::lock_guard<std::mutex> lk(g_mu);
    return g_elements.erase(element) != 0;
}

bool Tracked(const void *element)
{
    std::lock_guard<std::mutex> lk(g_mu);
    return g_elements.count(element) != 0;
}

} // namespace kqz::lm::ref

namespace {

uint32_t Word(const void *p, size_t off)
{
    uint32_t v;
    // Copied bytewise because the offset may be odd, as with the 51 used below, and a direct
    // 32-bit read would then be misaligned.
    std::memcpy(&v, static_cast<const unsigned char *>(p) + off, 4);
    return v;
}

// Mappings of the workstation element store in this process (kqzlm.h).
// Few and rarely changed: a small table under its own lock.
struct StoreHook {
    LSTSTOREHOOK hook{};
    // Number of registrations still open for this mapping; 0 marks the entry as free.
    uint32_t count = 0;
};
constexpr size_t kMaxStores = 8;
std::mutex g_storeMu;
StoreHook g_stores[kMaxStores];

// The caller holds g_storeMu, and the result is valid only while it does. Comparing a - base with
// the size avoids forming the end address, which could wrap. For a store at 0x1000 of size 0x200,
// 0x11FF is inside and 0x1200 is not.
const StoreHook *HolderOf(const void *element)
{
    auto a = reinterpret_cast<uintptr_t>(element);
    for (const StoreHook &s : g_stores) {
        auto base = reinterpret_cast<uintptr_t>(s.hook.pStore);
        if (s.count && a >= base && a - base < s.hook.cbStore)
            return &s;
    }
    return nullptr;
}

// The store's function for a handle inside one of its mappings, if any.
template <class Fn>
Fn StoreFunction(const LSTELEMHANDLE *element, Fn LSTSTOREHOOK::*member)
{
    // Only the function pointer leaves the lock; the accessors call it after this returns. A store
    // function may therefore call back into functions that take g_storeMu without blocking itself.
    std::lock_guard<std::mutex> lk(g_storeMu);
    const StoreHook *s = HolderOf(element);
    return s ? s->hook.*member : nullptr;
}

} // namespace

extern "C" {

// Registers a mapping, or counts one more use if its address is already known; in that case the
// functions and size given first stay in force. At most kMaxStores different mappings fit, and one
// more gives LM_RC_NO_MEMORY.
KQZAPI APIRET LstLCRegisterStore(const LSTSTOREHOOK *pHook)
{
    if (!pHook || !pHook->pStore || !pHook->cbStore || !pHook->pfnQueryStorage || !pHook->pfnSetStorage)
        return LM_RC_NULL_ARG;
    std::lock_guard<std::mutex> lk(g_storeMu);
    // Remembers the first free entry but lets the search go on, because the same store may be
    // registered further along.
    StoreHook *freeEntry = nullptr;
    for (StoreHook &s : g_stores) {
        if (s.count && s.hook.pStore == pHook->pStore) {
            ++s.count;
            return NO_ERROR;
        }
        if (!s.count && !freeEntry)
            freeEntry = &s;
    }
    if (!freeEntry)
        return LM_RC_NO_MEMORY;
    freeEntry->hook = *pHook;
    freeEntry->count = 1;
    return NO_ERROR;
}

// Undoes one registration. A store registered twice keeps its hook after the first call and loses
// it with the second; an address not in the table gives LM_RC_NULL_ARG.
KQZAPI APIRET LstLCUnregisterStore(const void *pStore)
{
    std::lock_guard<std::mutex> lk(g_storeMu);
    for (StoreHook &s : g_stores) {
        if (s.count && s.hook.pStore == pStore) {
            if (--s.count == 0)
                s.hook = LSTSTOREHOOK{};
            return NO_ERROR;
        }
    }
    return LM_RC_NULL_ARG;
}

// Returns the start of the mapping that contains the handle, or null for a handle outside every
// registered store.
KQZAPI void *LstLCQueryElementStore(const LSTELEMHANDLE *pElement)
{
    std::lock_guard<std::mutex> lk(g_storeMu);
    const StoreHook *s = pElement ? HolderOf(pElement) : nullptr;
    return s ? s->hook.pStore : nullptr;
}

// Builds a handle around storage the caller keeps: it is registered as not owned, so freeing the
// handle leaves pStorage alone. A null pStorage is allowed and gives a handle without storage.
KQZAPI APIRET LstLCMakeElementHandle(void *pHolder, void *pStorage, ULONG ulLength, ULONG ulRetention,
                                     ULONG ulStoreType, LSTELEMHANDLE **ppElement)
{
    if (!pHolder || !ppElement)
        return LM_RC_NULL_ARG;
    *ppElement = nullptr;
    auto *e = static_cast<LSTELEMHANDLE *>(std::calloc(1, sizeof(LSTELEMHANDLE)));
    if (!e)
        return LM_RC_NO_MEMORY;
    uint32_t storage = kqz::lm::ref::Add(pStorage, false);
    // A number of 0 is a failure only if there was an address to register.
    if (pStorage && !storage) {
        std::free(e);
        return LM_RC_NO_MEMORY;
    }
    e->ulOwner = DosQueryPid();
    e->ulWord12 = 1;
    e->ulState = 1;
    // Takes over the list word from byte 51 of the holder, so pHolder must have at least 55
    // readable bytes.
    e->ulList = Word(pHolder, 51);
    e->bStoreType = static_cast<uint8_t>(ulStoreType);
    e->ulStorage = storage;
    e->ulLength = ulLength;
    e->ulRetention = ulRetention;
    // Marks the handle as local, for which LstLCValidateElementHandle returns false; handles from
    // LstRetrieveElement carry 0 here.
    e->ulLocal = 1;
    kqz::lm::ref::Track(e);
    *ppElement = e;
    return NO_ERROR;
}

KQZAPI APIRET LstLCFreeElement(LSTELEMHANDLE *pElement)
{
    // Only a handle made here is ours to free; a slot of a store is not.
    if (!pElement || !kqz::lm::ref::Untrack(pElement))
        return LM_RC_NULL_ARG;
    // The words are read before the handle is freed. Storage from LstRetrieveElement is owned and
    // goes with its number; storage given to LstLCMakeElementHandle loses only the number.
    kqz::lm::ref::Drop(pElement->ulStorage);
    kqz::lm::ref::Drop(pElement->ulDescription);
    std::free(pElement);
    return NO_ERROR;
}

// Tells whether the handle is non-null and not local. It reads the handle itself and does not
// consult the set of tracked handles, so the pointer must be readable.
KQZAPI BOOL32 LstLCValidateElementHandle(const LSTELEMHANDLE *pElement)
{
    return pElement && pElement->ulLocal == 0;
}

// A null handle gives 0, the same answer as a description of length zero.
KQZAPI ULONG LstQueryElementDescLength(const LSTELEMHANDLE *pElement)
{
    return pElement ? pElement->ulDescLength : 0;
}

KQZAPI void *LstQueryElementDescription(const LSTELEMHANDLE *pElement)
{
    return pElement ? kqz::lm::ref::Get(pElement->ulDescription) : nullptr;
}

// Copies the key and adds a terminator. pszKey must hold LM_MAX_KEY + 1 bytes, as a key may fill
// its whole field.
KQZAPI APIRET LstQueryElementKey(const LSTELEMHANDLE *pElement, char *pszKey)
{
    if (!pElement)
        return LM_RC_NULL_ELEMENT;
    if (!pszKey)
        return LM_RC_BAD_NAME;
    size_t n = strnlen(pElement->szKey, LM_MAX_KEY);
    std::memcpy(pszKey, pElement->szKey, n);
    pszKey[n] = '\0';
    return NO_ERROR;
}

KQZAPI ULONG LstQueryElementLength(const LSTELEMHANDLE *pElement)
{
    return pElement ? pElement->ulLength : 0;
}

KQZAPI void *LstQueryElementStorage(const LSTELEMHANDLE *pElement)
{
    if (!pElement)
        return nullptr;
    // A handle inside a registered store is resolved by that store's own function; the storage
    // word is looked up in this process's table only for other handles.
    if (auto query = StoreFunction(pElement, &LSTSTOREHOOK::pfnQueryStorage))
        return query(pElement);
    return kqz::lm::ref::Get(pElement->ulStorage);
}

// Points the handle at other storage, which stays the caller's even if the old block was owned.
// ulLength is not changed. A null pStorage leaves the handle without storage.
KQZAPI APIRET LstSetElementStorage(LSTELEMHANDLE *pElement, void *pStorage)
{
    if (!pElement)
        return LM_RC_NULL_ELEMENT;
    if (auto set = StoreFunction(pElement, &LSTSTOREHOOK::pfnSetStorage))
        return set(pElement, pStorage);
    // The new number is obtained before the old one is dropped, so a lack of memory leaves the
    // handle as it was.
    uint32_t ref = kqz::lm::ref::Add(pStorage, false);
    if (pStorage && !ref)
        return LM_RC_NO_MEMORY;
    // The old word is ours to drop only in a handle made here.
    if (kqz::lm::ref::Tracked(pElement))
        kqz::lm::ref::Drop(pElement->ulStorage);
    pElement->ulStorage = ref;
    return NO_ERROR;
}

KQZAPI ULONG LstQueryElementStoreType(const LSTELEMHANDLE *pElement)
{
    return pElement ? pElement->bStoreType : 0;
}

KQZAPI ULONG LstQueryElementRetention(const LSTELEMHANDLE *pElement)
{
    return pElement ? pElement->ulRetention : 0;
}

} // extern "C"
