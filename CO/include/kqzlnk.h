/*
 * Common services: singly linked chains (Lnk*).
 *
 * A chain element is any record whose first field is the next pointer (a
 * LNK); the caller's data follows it. A key offset always counts from the
 * start of that data, i.e. from the first byte after the next pointer.
 *
 * A chain head is a LNK pointer. Calls that may change the head take its
 * address (PLNK *), which is the same thing as the address of an anchor LNK
 * whose next pointer is the first element; calls that only read take the
 * head itself. Element arguments are void * so that any record passes.
 *
 * Compare callbacks get (key of an element of the chain, the other key) and
 * answer a 16-bit value: 0 for equal, positive when the chain's key is the
 * greater, negative when it is the smaller.
 *
 * Nothing here allocates: the chain links records the caller owns, except
 * LnkDestroyLinkChain, which frees every element with the C run-time's free.
 */
#ifndef KQZ_LNK_H
#define KQZ_LNK_H

#include "kqz/dos_base.h"

typedef struct LNK {
    struct LNK *pNext;
} LNK, *PLNK;

/* Result of LnkInsertUniqueDataLink for a key that is already there. */
#define LNK_DUPLICATE_KEY 12100u

typedef int16_t (*PFNLNKCOMPARE)(const void *pChainKey, const void *pOtherKey);

KQZ_BEGIN_C

/* Appends the element at the tail; its next pointer becomes null. */
KQZAPI void LnkAppendLink(PLNK *ppHead, void *pLink);
/* Puts the element at the head. */
KQZAPI void LnkPrefixLink(PLNK *ppHead, void *pLink);
/* Unlinks the first element into *ppLink: 0, or 1 (and null) when the chain is empty. */
KQZAPI APIRET LnkRemoveFirstLink(PLNK *ppHead, void **ppLink);
/* Unlinks the element: 0, or 1 when it is not in the chain. */
KQZAPI APIRET LnkRemoveLink(PLNK *ppHead, void *pLink);

/* Finds the first element whose key compares equal to pKey: 0 with the
 * element in *ppFound and its predecessor in *ppPrev (null at the head);
 * 1 with both null when there is none. Either output may be null. */
KQZAPI APIRET LnkFindDataLink(PLNK pHead, const void *pKey, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare, void **ppFound,
                              void **ppPrev);
/* The n-th element counted from 1 (0 gives the first too): 0, or 1 (and
 * null) when the chain is shorter. */
KQZAPI APIRET LnkFindNthLink(PLNK pHead, ULONG n, void **ppLink);

/* Inserts the element into a chain kept in ascending order: before the first
 * element whose key does not compare below the new one's, so an equal key
 * goes in front of the equal ones already there. Returns the element after
 * which it was placed, or null when it became the head. */
KQZAPI void *LnkInsertDataLink(PLNK *ppHead, void *pLink, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare);
/* As LnkInsertDataLink, but an element with an equal key already in the
 * chain refuses the new one with LNK_DUPLICATE_KEY. 0 when inserted. */
KQZAPI APIRET LnkInsertUniqueDataLink(PLNK *ppHead, void *pLink, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare);
/* Unlinks the first element whose key compares equal to pKey, with the same
 * outputs and results as LnkFindDataLink. The caller frees the element. */
KQZAPI APIRET LnkRemoveDataLink(PLNK *ppHead, const void *pKey, ULONG ulKeyOffset, PFNLNKCOMPARE pfnCompare,
                                void **ppFound, void **ppPrev);

/* Number of elements. */
KQZAPI ULONG LnkNumLinks(PLNK pHead);
/* Frees every element with free() and sets the head to null. */
KQZAPI void LnkDestroyLinkChain(PLNK *ppHead);

/* Compare callbacks: uint16_t keys, uint32_t keys, NUL-terminated texts
 * (byte order). Each answers -1, 0 or 1. */
KQZAPI int16_t LnkCompareUShorts(const void *pChainKey, const void *pOtherKey);
KQZAPI int16_t LnkCompareULongs(const void *pChainKey, const void *pOtherKey);
KQZAPI int16_t LnkCompareStrings(const void *pChainKey, const void *pOtherKey);

KQZ_END_C

#endif
