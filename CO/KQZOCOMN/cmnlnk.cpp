// Singly linked chains of caller-owned records whose first field is the link.
// Callers throughout the system keep small ordered lists this way (orders,
// classes, sessions), so the functions are plain pointer walks: no allocation,
// no locking, and every call accepts an empty chain.

#include "kqzlnk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

LNK *AsLink(void *p)
{
    return static_cast<LNK *>(p);
}

// The key of an element: the data starts right after the link.
const void *KeyOf(const LNK *link, ULONG keyOffset)
{
    return reinterpret_cast<const char *>(link) + sizeof(LNK) + keyOffset;
}

// The link field that points at the first element whose key compares equal:
// the head itself, or the pNext of the element before it.
LNK **FindSlot(LNK **head, const void *key, ULONG keyOffset, PFNLNKCOMPARE compare)
{
    for (LNK **slot = head; *slot; slot = &(*slot)->pNext)
        if (compare(KeyOf(*slot, keyOffset), key) == 0)
            return slot;
    return nullptr;
}

// The link that holds 'slot', or null when 'slot' is the head itself.
void *PrevOf(LNK **head, LNK **slot)
{
    if (slot == head)
        return nullptr;
    // A slot other than the head is the pNext field, the first field of its element.
    return reinterpret_cast<LNK *>(slot);
}

void SetOut(void **out, void *value)
{
    if (out)
        *out = value;
}

// The slot before which a new element goes to keep ascending order, with an
// equal key in front of the equal ones.
LNK **InsertSlot(LNK **head, const LNK *link, ULONG keyOffset, PFNLNKCOMPARE compare)
{
    LNK **slot = head;
    while (*slot && compare(KeyOf(*slot, keyOffset), KeyOf(link, keyOffset)) < 0)
        slot = &(*slot)->pNext;
    return slot;
}

} // namespace

extern "C" {

void LnkAppendLink(PLNK *ppHead, void *pLink)
{
    if (!ppHead || !pLink)
        return;
    LNK **slot = ppHead;
    while (*slot)
        slot = &(*slot)->pNext;
    AsLink(pLink)->pNext = nullptr;
    *slot = AsLink(pLink);
}

void LnkPrefixLink(PLNK *ppHead, void *pLink)
{
    if (!ppHead || !pLink)
        return;
    AsLink(pLink)->pNext = *ppHead;
    *ppHead = AsLink(pLink);
}

APIRET LnkRemoveFirstLink(PLNK *ppHead, void **ppLink)
{
    SetOut(ppLink, nullptr);
    if (!ppHead || !*ppHead)
        return 1;
    LNK *first = *ppHead;
    *ppHead = first->pNext;
    first->pNext = nullptr;
    SetOut(ppLink, first);
    return 0;
}

APIRET LnkRemoveLink(PLNK *ppHead, void *pLink)
{
    if (!ppHead || !pLink)
        return 1;
    for (LNK **slot = ppHead; *slot; slot = &(*slot)->pNext) {
        if (*slot == pLink) {
            *slot = AsLink(pLink)->pNext;
            AsLink(pLink)->pNext = nullptr;
            return 0;
        }
    }
    return 1;
}

APIRET LnkFindDataLink(PLNK pHead, const void *pKey, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare, void **ppFound,
                       void **ppPrev)
{
    SetOut(ppFound, nullptr);
    SetOut(ppPrev, nullptr);
    if (!pfnCompare)
        return 1;
    LNK *head = pHead;
    LNK **slot = FindSlot(&head, pKey, ulKeyOffset, pfnCompare);
    if (!slot)
        return 1;
    SetOut(ppFound, *slot);
    SetOut(ppPrev, PrevOf(&head, slot));
    return 0;
}

APIRET LnkFindNthLink(PLNK pHead, ULONG n, void **ppLink)
{
    SetOut(ppLink, nullptr);
    LNK *link = pHead;
    for (ULONG i = 1; link && i < n; ++i)
        link = link->pNext;
    if (!link)
        return 1;
    SetOut(ppLink, link);
    return 0;
}

void *LnkInsertDataLink(PLNK *ppHead, void *pLink, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare)
{
    if (!ppHead || !pLink || !pfnCompare)
        return nullptr;
    LNK **slot = InsertSlot(ppHead, AsLink(pLink), ulKeyOffset, pfnCompare);
    AsLink(pLink)->pNext = *slot;
    *slot = AsLink(pLink);
    return PrevOf(ppHead, slot);
}

APIRET LnkInsertUniqueDataLink(PLNK *ppHead, void *pLink, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare)
{
    if (!ppHead || !pLink || !pfnCompare)
        return ERROR_INVALID_PARAMETER;
    LNK **slot = InsertSlot(ppHead, AsLink(pLink), ulKeyOffset, pfnCompare);
    if (*slot && pfnCompare(KeyOf(*slot, ulKeyOffset), KeyOf(AsLink(pLink), ulKeyOffset)) == 0)
        return LNK_DUPLICATE_KEY;
    AsLink(pLink)->pNext = *slot;
    *slot = AsLink(pLink);
    return 0;
}

APIRET LnkRemoveDataLink(PLNK *ppHead, const void *pKey, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare, void **ppFound,
                         void **ppPrev)
{
    SetOut(ppFound, nullptr);
    SetOut(ppPrev, nullptr);
    if (!ppHead || !pfnCompare)
        return 1;
    LNK **slot = FindSlot(ppHead, pKey, ulKeyOffset, pfnCompare);
    if (!slot)
        return 1;
    LNK *found = *slot;
    SetOut(ppPrev, PrevOf(ppHead, slot));
    *slot = found->pNext;
    found->pNext = nullptr;
    SetOut(ppFound, found);
    return 0;
}

ULONG LnkNumLinks(PLNK pHead)
{
    ULONG count = 0;
    for (LNK *link = pHead; link; link = link->pNext)
        ++count;
    return count;
}

void LnkDestroyLinkChain(PLNK *ppHead)
{
    if (!ppHead)
        return;
    LNK *link = *ppHead;
    *ppHead = nullptr;
    while (link) {
        LNK *next = link->pNext;
        std::free(link); // the elements came from the C run-time heap
        link = next;
    }
}

int16_t LnkCompareUShorts(const void *pChainKey, const void *pOtherKey)
{
    uint16_t a, b;
    std::memcpy(&a, pChainKey, sizeof a); // keys sit at any offset, so no aligned reads
    std::memcpy(&b, pOtherKey, sizeof b);
    return static_cast<int16_t>((a > b) - (a < b));
}

int16_t LnkCompareULongs(const void *pChainKey, const void *pOtherKey)
{
    uint32_t a, b;
    std::memcpy(&a, pChainKey, sizeof a);
    std::memcpy(&b, pOtherKey, sizeof b);
    return static_cast<int16_t>((a > b) - (a < b));
}

int16_t LnkCompareStrings(const void *pChainKey, const void *pOtherKey)
{
    int rc = std::strcmp(static_cast<const char *>(pChainKey), static_cast<const char *>(pOtherKey));
    return static_cast<int16_t>((rc > 0) - (rc < 0));
}

} // extern "C"
