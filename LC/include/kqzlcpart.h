/*
 * Library client: operations on document parts held in the workstation
 * element store (kqzlcst.h). A program allocates an element for a part it is
 * about to store, finds the element of a part that an object server
 * delivered, names, saves, resizes and frees such elements, and reads or sets
 * an element's storage and length. A part is found by its object key (the
 * request daemon's DmnCreateObjectIDKey, version 0).
 *
 * Operations that take a session check it first, as every library-client
 * operation does, and return its code (8667, 8761) unchanged.
 */
#ifndef KQZLCPART_H
#define KQZLCPART_H

#include "kqz/dos_base.h"
#include "kqzlm.h"

/* Part kinds of LibAllocateItemPart: 0 and 1 storage supplied later, 2 storage
 * the store allocates, 3 data in a buffer of the caller copied when saved. */
#define LIB_PART_KIND_LATER0   0u
#define LIB_PART_KIND_LATER1   1u
#define LIB_PART_KIND_STORE    2u
#define LIB_PART_KIND_RECEIVED 3u

/* LibFreeItemPart modes: 1 frees a store slot even when it has no storage. */
#define LIB_PART_FREE_FORCE 1u

/* Codes of these operations. */
#define LCERR_PART_NO_NEW_STORAGE 8605u /* the resized element has no storage */
#define LCERR_PART_NOT_ELEMENT    8609u /* not an element of the store */
#define LCERR_PART_NO_LENGTH      8622u
#define LCERR_PART_NO_STORAGE     8626u /* no storage, or storage not set */
#define LCERR_PART_BAD_KIND       8671u

#ifdef __cplusplus
struct LibSessionBlock;
#else
typedef struct LibSessionBlock LibSessionBlock;
#endif

KQZ_BEGIN_C

KQZAPI APIRET LibAllocateItemPart(struct LibSessionBlock *pSession, ULONG ulLength, ULONG ulPartKind, ULONG ulRetention,
                                  LSTELEMHANDLE **ppElement);
/* When the request daemon still holds the part, asks it to give the part to
 * this process and returns that answer (the element is then the caller's). */
KQZAPI APIRET LibFindItemPart(struct LibSessionBlock *pSession, const char *pszItemId, const char *pszPartName,
                              ULONG ulPartNumber, ULONG ulIgnored1, ULONG ulRetention, ULONG ulIgnored2,
                              LSTELEMHANDLE **ppElement);
KQZAPI APIRET LibNameItemPart(struct LibSessionBlock *pSession, LSTELEMHANDLE *pElement, const char *pszItemId,
                              const char *pszPartName, ULONG ulPartNumber);
/* Hands the part's storage to the request daemon, which serves it to the
 * object server that stores it. */
KQZAPI APIRET LibSaveItemPart(struct LibSessionBlock *pSession, LSTELEMHANDLE *pElement);
KQZAPI APIRET LibXtractItemPartStorage(LSTELEMHANDLE *pElement, void **ppStorage);
/* For a store slot the storage must be id memory (DosAllocIdMem) of the
 * caller, or null to clear it; anything else is 8626. */
KQZAPI APIRET LibSetItemPartStorage(struct LibSessionBlock *pSession, LSTELEMHANDLE *pElement, void *pStorage);
KQZAPI APIRET LibXtractItemPartLength(LSTELEMHANDLE *pElement, ULONG *pulLength);
KQZAPI APIRET LibFreeItemPart(struct LibSessionBlock *pSession, ULONG ulMode, LSTELEMHANDLE *pElement);
/* Replaces *ppElement by an element of the new length that keeps the data up
 * to the smaller length, its key, retention and store type. */
KQZAPI APIRET LibResizeItemPart(struct LibSessionBlock *pSession, LSTELEMHANDLE **ppElement, ULONG ulNewLength);
KQZAPI APIRET LibQueryCache(void);
KQZAPI APIRET LibRemoveItemPart(void);

KQZ_END_C

#endif
