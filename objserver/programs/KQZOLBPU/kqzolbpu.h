/*
 * KQZOLBPU, the purger: keeps the staging area's space used within the
 * percentages of its staging record by deleting staged files that the
 * destager has copied to a volume (the writable ones), least recently
 * accessed first. It uses no database.
 *
 * The only copy is never deleted. A staged part that is on no volume yet is
 * read-only, and a name holding '!' is in transition: the purger skips both
 * when it lists the candidates and checks again, under the staging mutex,
 * right before each deletion.
 *
 * Requesters. A processor that needs room sends 10015 with the bytes it
 * needs and waits for the answer, possibly without a time-out: every such
 * request is answered exactly once, as soon as the staging drive has room
 * for it, at the end of the pass, at once when the purger is disabled, and
 * also when the pass cannot have the staging mutex.
 *
 * Space used. Every test and change of the staging record's space used,
 * the recomputation from the directory and the free-space adjustment after
 * a pass included, is made under the staging mutex, because processors
 * change it at the same time.
 *
 * Waits. The first pass by the clock comes one minute after the start, then
 * one purger interval after the last message (none when the interval is
 * not positive); the setting KQZLBSPASSWAIT (milliseconds) replaces both.
 */
#ifndef KQZ_OLBPU_H
#define KQZ_OLBPU_H

#include "kqz/dos_base.h"
#include "kqz/dos_file.h"
#include "kqzlbctl.h"
#include "kqzli.h"

#include <stdint.h>

#include <string>

/* Opcodes the purger reports. */
#define LBSOPCODE_PURGER_ENABLED  10068u
#define LBSOPCODE_PURGER_DISABLED 10069u
#define LBSOPCODE_PURGER_ACTIVE   10070u

/* The window command that lets the monitor accept requests again. */
#define LBS_CMD_ACCEPT_REQUESTS 2050u

#define LBS_PURGER_NAME "PURGER"

/* One candidate: a writable staged file. */
typedef struct LBS_PURGE_ENTRY {
    struct LBS_PURGE_ENTRY *pNext;
    std::string path;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    uint32_t ulSize;
} LBS_PURGE_ENTRY;

/* What a pass works with besides the control block. */
typedef struct LBS_PURGER_LINKS {
    HISO hEndpoint; /* the purger's own endpoint, polled before each candidate */
    HISO hDestager; /* the session to the destager's endpoint */
    ULONG hwndMonitor;
} LBS_PURGER_LINKS;

/* Adds the writable records of a search buffer to the list, oldest last
 * access first (among equal times the later found first). 0, or 9886. */
uint16_t LbsAddFilesToPurgeList(const char *pszStagingPath, const void *pRecords, ULONG cRecords,
                                LBS_PURGE_ENTRY **ppHead);
/* Frees every entry of the list and clears the head. */
void LbsFreePurgeList(LBS_PURGE_ENTRY **ppHead);

/* One candidate under the staging mutex: deleted while the staging area is
 * above its stop percentage (when writable and not in transition), else
 * *pfDone set. */
void LbsPurgeObject(LBS_STAGING *pStaging, const LBS_PURGE_ENTRY *pEntry, ULONG *pfDone);

/* One pass. *phRequester is answered (10015) and cleared at most once;
 * *pfStartLimit is the process-wide "purge start limit reached". */
void LbsPurgeStagedObjects(const LBS_PURGER_LINKS *pLinks, LBS_CONTROL *pControl, uint32_t ulNeeded, ULONG *pfShutdown,
                           ULONG *pfDisabled, HISO *phRequester, ULONG *pfStartLimit);

#endif
