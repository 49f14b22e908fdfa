/*
 * Common services: semaphore wrappers.
 *
 * Thin wrappers over the kernel's mutex and event semaphores that give every
 * caller the same answers: time-outs in milliseconds with -1 (SEM_INDEFINITE_WAIT)
 * for no limit, 640 on time-out, 105 to the next owner of a mutex whose holder
 * ended, 187 for a name that does not exist, 285 for a name taken; posting a
 * posted event and resetting a reset one succeed.
 *
 * The mux-wait set (SemMux*) is kept by these wrappers, not by the kernel, so
 * that semaphores can join and leave it while a thread waits on it; a change
 * of the set wakes the waiters, which then wait on the new set. A mux handle
 * is valid in the process that created it.
 */
#ifndef KQZSEM_H
#define KQZSEM_H

#include "kqz/dos_sem.h"

/* SemMuxCreateSem flags: DC_SEM_SHARED with DCMW_WAIT_ANY or DCMW_WAIT_ALL
 * (the daemon's "shared, waiting for all" is 5). */

KQZ_BEGIN_C

/* Mutexes. Names are "\SEM32\..." or null for an unnamed shared mutex. */
KQZAPI APIRET SemCreateMtxSem(const char *pszName, HMTX *phmtx);
/* By name, or by *phmtx when pszName is null. 187 when none exists (handle 0);
 * 105 when its holder ended holding it: the handle is then valid. */
KQZAPI APIRET SemOpenMtxSem(const char *pszName, HMTX *phmtx);
/* Requests nest for the owning thread. pszOwner is not used. */
KQZAPI APIRET SemMtxSemRequest(HMTX hmtx, ULONG ulTimeout, const char *pszOwner);
/* Releases one request. pszOwner is not used. */
KQZAPI APIRET SemMtxSemClear(HMTX hmtx, const char *pszOwner);
/* Handle 0 is ignored and gives 0. */
KQZAPI APIRET SemMtxSemClose(HMTX hmtx);

/* Events. flAttr: DC_SEM_SHARED or 0 (a named event is always shared).
 * fState 1 creates the event posted and resets it at once: it starts reset. */
KQZAPI APIRET SemCreateEventSem(const char *pszName, HEV *phev, ULONG flAttr, ULONG fState);
KQZAPI APIRET SemPostEventSem(HEV hev);
KQZAPI APIRET SemResetEventSem(HEV hev);
/* 0 when posted, 640 when the time-out passed. */
KQZAPI APIRET SemWaitEventSem(HEV hev, ULONG ulTimeout);
KQZAPI APIRET SemCloseEventSem(HEV hev);

/* Mux-wait sets of event (or of mutex) semaphores. */
KQZAPI APIRET SemMuxCreateSem(const char *pszName, HMUX *phmux, ULONG cSemRec, const SEMRECORD *pSemRec, ULONG flAttr);
/* 87 when the semaphore is in the set already; the kernel's code when it is not a semaphore. */
KQZAPI APIRET SemMuxAddSem(HMUX hmux, const SEMRECORD *pSemRec);
/* 6 when the semaphore is not in the set. */
KQZAPI APIRET SemMuxDeleteSem(HMUX hmux, ULONG hsem);
KQZAPI APIRET SemMuxQuerySem(HMUX hmux, ULONG *pcSemRec);
/* Wait any: *pulUser gets the user value of the semaphore that was posted (or
 * obtained). Wait all: 0 when every one is posted (or obtained). 640 on
 * time-out; 286 (ERROR_EMPTY_MUXWAIT) when the set is empty, also when the
 * last semaphore leaves it during the wait. */
KQZAPI APIRET SemMuxWaitSem(HMUX hmux, ULONG ulTimeout, ULONG *pulUser);
/* 301 (ERROR_SEM_BUSY) while a thread waits on it. */
KQZAPI APIRET SemMuxCloseSem(HMUX hmux);

KQZ_END_C

#endif
