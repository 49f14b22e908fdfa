/*
 * The extended-search part entries: a document part stored, deleted or
 * replaced through the public calls, with a companion search item that
 * describes the part kept in step in the index class "KQZ$SEARCH", where an
 * outside text-search engine finds it. Each entry makes the calls a client
 * program would make, one after the other and synchronously, and at the
 * end, when asked, calls the extended-search exit of KQZOWKUP, which it
 * loads by name.
 *
 * A search item has the eight attributes of the search class, in the order
 * of the class's attribute list: two of the caller's search values, the
 * state (256 while the part exists, 512 once it is deleted), a time stamp,
 * the part's item id, that item's index class, the part number and the
 * caller's third search value.
 *
 * A failed step ends the entry with that step's code, and hErrLog names the
 * step (FM_ES_STEP_*); work of earlier steps stays done.
 */
#ifndef KQZFMEXTSRCH_H
#define KQZFMEXTSRCH_H

#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmrec.h"

KQZ_BEGIN_C

/* The search class's name; in a class list it may carry a leading "*". */
#define FM_ES_CLASS_NAME "KQZ$SEARCH"
#define FM_ES_ATTR_COUNT 8
#define FM_ES_STATE_LIVE "256"
#define FM_ES_STATE_GONE "512"
#define FM_ES_STAMP      "1901-01-01-00.00.00.000000"

/* Codes of the entries. */
#define FM_RC_ES_BAD_CLASS 6322 /* the search class has not exactly eight attributes */
#define FM_RC_ES_NO_ARGS   6379 /* an argument is missing, or an id holds a control character */
#define FM_RC_ES_NOT_FOUND 6380 /* no search item found */
#define FM_RC_ES_NO_CLASS  6381 /* no index class named "KQZ$SEARCH" */

/* The failed step, in hErrLog. */
#define FM_ES_STEP_CREATEITEM  6365 /* creating the part's item or the search item */
#define FM_ES_STEP_CATALOG     6366
#define FM_ES_STEP_STORE       6367
#define FM_ES_STEP_LISTCLASSES 6368
#define FM_ES_STEP_CLASSINFO   6369
#define FM_ES_STEP_DELETEPART  6370
#define FM_ES_STEP_DELETEITEM  6371
#define FM_ES_STEP_OPENATTR    6372
#define FM_ES_STEP_WRITEATTR   6373
#define FM_ES_STEP_CLOSEATTR   6374
#define FM_ES_STEP_SEARCH      6375
#define FM_ES_STEP_COPY        6376
#define FM_ES_STEP_EXIT        6377
#define FM_ES_STEP_ITEMINFO    6378

/* Stores the part (from the file when one is named, else from the buffer)
 * into the item named, or into a new item of the class with the attribute
 * values given, and creates its search item. usParam 1, ulParam1 the new
 * item's id (null for an existing item), ulParam2 the search item's id;
 * both freed with ZarUdiFree. */
KQZAPI LONG ZarUdiCreateItemPartExtSrch(SIMSESSION *hSession, const ATTRLISTSTRUCT *pAttributeList, USHORT usNumOfAttrs,
                                        USHORT usIndexClass, const char *pszItemID, OBJ *pObj, ULONG ulConCls,
                                        ULONG ulAffiliatedType, void *pAffiliatedData, const char *pszFullFileName,
                                        const void *pBuffer, ULONG ulSize, const char *pszSearchValue1,
                                        const char *pszSearchValue2, const char *pszSearchValue3, BOOL32 fCallExit,
                                        ULONG ulReserved, RCSTRUCT *pRC);
/* Deletes the part (pObj given) or the whole item, and marks its search
 * items deleted. */
KQZAPI LONG ZarUdiDeleteItemPartExtSrch(SIMSESSION *hSession, const char *pszItemID, OBJ *pObj,
                                        const char *pszSearchValue1, const char *pszSearchValue2, BOOL32 fCallExit,
                                        RCSTRUCT *pRC);
/* Copies the source part onto the destination (the source discarded) and
 * marks the destination's search items live. */
KQZAPI LONG ZarUdiReplacePartExtSrch(SIMSESSION *hSession, OBJ *pDestObj, OBJ *pSrcObj, const char *pszSearchValue1,
                                     const char *pszSearchValue2, BOOL32 fCallExit, RCSTRUCT *pRC);

KQZ_END_C

#endif
