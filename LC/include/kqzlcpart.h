/*
 * Library client: operations on document parts held in the workstation
 * element store (kqzlcst.h). A program allocates an element for a part it is
 * about to store, finds the element of a part that an object server
 * delivered, names, saves, resizes and frees such elements, and reads or sets
 * an element's storage and length. A part is found by its object key (the
 * request daemon's DmnCreateObjectIDKey, version 0).
 *
 * Operations that take a session check it first, as every library-client
 * operation does, and return its code (8667, 8761) unchanged. Codes are the
 * LCERR_* names of kqzlc.h; the element store's and the request daemon's
 * codes pass through.
 */
#ifndef KQZLCPART_H
#define KQZLCPART_H

#include "kqz/dos_base.h"
#include "kqzlc.h"
#include "kqzlm.h"

/* Part kinds of LibAllocateItemPart: 0 and 1 storage supplied later, 2 storage
 * the store allocates, 3 data in a buffer of the caller copied when saved. */
#define LIB_PART_KIND_LATER0   0u
#define LIB_PART_KIND_LATER1   1u
#define LIB_PART_KIND_STORE    2u
#define LIB_PART_KIND_RECEIVED 3u

/* LibFreeItemPart modes: 1 frees a store slot even when it has no storage. */
#define LIB_PART_FREE_FORCE 1u

KQZ_BEGIN_C

KQZAPI uint16_t LibAllocateItemPart(PLIBSESSION pSession, ULONG ulLength, ULONG ulPartKind, ULONG ulRetention,
                                    LSTELEMHANDLE **ppElement);
/* When the request daemon still holds the part, asks it to give the part to
 * this process and returns that answer (the element is then the caller's). */
KQZAPI uint16_t LibFindItemPart(PLIBSESSION pSession, const char *pszItemId, const char *pszPartName,
                                ULONG ulPartNumber, ULONG ulIgnored1, ULONG ulRetention, ULONG ulIgnored2,
                                LSTELEMHANDLE **ppElement);
KQZAPI uint16_t LibNameItemPart(PLIBSESSION pSession, LSTELEMHANDLE *pElement, const char *pszItemId,
                                const char *pszPartName, ULONG ulPartNumber);
/* Hands the part's storage to the request daemon, which serves it to the
 * object server that stores it. */
KQZAPI uint16_t LibSaveItemPart(PLIBSESSION pSession, LSTELEMHANDLE *pElement);
KQZAPI uint16_t LibXtractItemPartStorage(LSTELEMHANDLE *pElement, void **ppStorage);
/* For a store slot the storage must be id memory (DosAllocIdMem) of the
 * caller, or null to clear it; a part of kind 3 may instead point at a buffer
 * of the caller, whose bytes are copied when the part is saved. Anything else
 * is 8626: no other process could reach it. */
KQZAPI uint16_t LibSetItemPartStorage(PLIBSESSION pSession, LSTELEMHANDLE *pElement, void *pStorage);
KQZAPI uint16_t LibXtractItemPartLength(LSTELEMHANDLE *pElement, ULONG *pulLength);
KQZAPI uint16_t LibFreeItemPart(PLIBSESSION pSession, ULONG ulMode, LSTELEMHANDLE *pElement);
/* Replaces *ppElement by an element of the new length that keeps the data up
 * to the smaller length, its key, retention and store type. */
KQZAPI uint16_t LibResizeItemPart(PLIBSESSION pSession, LSTELEMHANDLE **ppElement, ULONG ulNewLength);
KQZAPI uint16_t LibQueryCache(void);
KQZAPI uint16_t LibRemoveItemPart(void);

KQZ_END_C

#endif
