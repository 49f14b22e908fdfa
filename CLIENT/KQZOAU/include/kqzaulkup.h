/*
 * Small questions the client window modules ask of the library: how many
 * entries a result list may show, which collection a new part of a class goes
 * to, an item's index-class name and a part's size. Each routine makes one or
 * two calls of the client interface and frees what they hand back; none shows
 * a message.
 */
#ifndef KQZAU_LKUP_H
#define KQZAU_LKUP_H

#include "kqzapi.h"

KQZ_BEGIN_C

/* The most entries a result list shows: KQZDISPLAYCOUNT (unset, not a number or not positive:
 * 200), above 200 capped by the library's row limit (5000 when the limit cannot be read).
 * Computed at the first call and kept for the process. */
KQZAPI SHORT GetDisplayCount(SIMSESSION *hSession);
/* The collection a new part of content kind ulKind (16; 8 or 64; other) of the class goes to:
 * the stored collection setting, else the class's own when the library lists it on an object server
 * that stores parts (the reserved collection a class without one names is not: the name stays empty
 * and the library places the part by its default). 0, the listing's code, or 1. */
KQZAPI USHORT GetSMS(SIMSESSION *hSession, ULONG ulKind, USHORT usClassId, SMS *pSms);
/* The item's index-class name, at most usSize - 1 bytes and a terminator: 0, or the failing
 * call's code. */
KQZAPI USHORT PlixGetObjectName(SIMSESSION *hSession, const char *pszItemId, USHORT usSize, char *pszName);
/* The part's size into *pulSize (and 0 into *pusStatus): 0, or 4 when the query fails. */
KQZAPI USHORT QueryOnlineStatus(SIMSESSION *hSession, OBJ *pObj, USHORT *pusStatus, ULONG *pulSize);

KQZ_END_C

#endif
