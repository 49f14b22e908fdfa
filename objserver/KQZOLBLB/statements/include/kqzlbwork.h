/*
 * A session's undecided work. What a processor does for a library-server
 * session (store, discard, replace, move) is committed in the catalogue at
 * once, so that an answered store outlives a crash, but it stays undecided
 * until the session's end of transaction: the library server commits or rolls
 * back its own unit of work and tells the object server which ("1" or "0").
 * Until then each step is journalled, and the journal settles it:
 *
 *   step                      commit ("1")             undo ("0")
 *   LBS_WORK_NEWROW           kept                     the row is deleted (marked
 *                                                      discarded once it names a volume)
 *   LBS_WORK_OLDROW (image)   dropped                  the row is put back as it was
 *   LBS_WORK_NEWFILE P        kept                     P is removed
 *   LBS_WORK_DELETE  P.DEL!   P.DEL! removed           P.DEL! renamed back to P
 *   LBS_WORK_BACKUP  P.BAK!   P.BAK! removed           P.BAK! renamed back over P
 *   LBS_WORK_RENAME  P.REN!   dropped                  P.REN! renamed back to P
 *   LBS_WORK_DROPFILE F       F removed                kept
 *
 * The journal is kept in the claim records (kqzlbdb.h) of the calling
 * process: a journal record is a claim-file record of a work kind, written
 * and committed at once (outside a unit of work) or in the caller's unit,
 * before the step it describes. A unit's commit releases the process's claims
 * but keeps its work records; only settling ends them. For one object the
 * first record of a kind wins, so an object stored and then discarded in one
 * session is undone to "never there". Undo runs per object in the order: the
 * renames back, the new files removed, the new rows deleted, the old rows put
 * back; a staged file removed gives its size back to the staging area's space
 * used.
 *
 * A session that ends without its end of transaction is undone by the
 * processor (LbsSettleSessionWork with "0"). The records of a process that
 * died are undone by whoever breaks its claims once the database has ended
 * that process's session too (LbsBreakClaimsOfEndedProcess, which the monitor
 * runs for each processor it saw die; LbsBreakDeadClaims, which the recovery
 * program runs first and every library session's end of transaction runs
 * before it settles its own work; or a later claim of the same object), so a
 * crash leaves nothing undecided behind the recovery, and a library
 * server that could not tell an ended processor the outcome learns on a
 * session of its own, from that end's answer, that the work is undone.
 *
 * Paths are as the drive layer takes them (at most LBS_STRING_LEN characters).
 */
#ifndef KQZ_LBWORK_H
#define KQZ_LBWORK_H

#include "kqz/dos_base.h"
#include "kqzlbdb.h"

#include <stdint.h>

typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

/* Kinds of journal record (the claim-file kinds after LBS_CLAIM_SOURCE). */
#define LBS_WORK_NEWROW   2
#define LBS_WORK_OLDROW   3
#define LBS_WORK_NEWFILE  4
#define LBS_WORK_DELETE   5
#define LBS_WORK_BACKUP   6
#define LBS_WORK_RENAME   7
#define LBS_WORK_DROPFILE 8

/* Transition suffixes of staged names. */
#define LBS_SUFFIX_DELETE ".DEL!"
#define LBS_SUFFIX_BACKUP ".BAK!"
#define LBS_SUFFIX_RENAME ".REN!"

KQZ_BEGIN_C

/* Journals one step on an object: pszPath is the new file (NEWFILE), the file
 * to remove at commit (DROPFILE) or the transition file T = P + its suffix
 * (DELETE, BACKUP, RENAME: T must end in the kind's suffix); NEWROW takes no
 * path (null). lVolumeId: the volume a file lies on, 0 for staging. Committed
 * at once outside a unit of work, else in the caller's unit. 0; -508 for a
 * kind, name or path that does not fit; else the SQL code. */
KQZAPI int16_t LbsRecordSessionWork(uint16_t usKind, const char *pszObjectName, const char *pszPath, int32_t lVolumeId);
/* Journals the object's row as the database holds it now, before the step
 * changes or deletes it (read in the caller's unit); an object without a row
 * is journalled as NEWROW, so that its undo removes what the step makes. */
KQZAPI int16_t LbsRecordSessionRow(const char *pszObjectName);
/* A stored object: its new row and its new staged file. */
KQZAPI int16_t LbsRecordStoredObject(const char *pszObjectName, const char *pszStagedPath);
/* Settles the calling process's journal: chCommit '1' makes the work final,
 * anything else undoes it; then commits. 0 (nothing to settle included) or
 * the first failing SQL code; a step that failed is reported and its record
 * kept for the recovery. *pulSettled, when given: the objects settled. */
KQZAPI int16_t LbsSettleSessionWork(char chCommit, uint32_t *pulSettled);
/* The same with the caller's mount area: a volume file the commit removes
 * (DROPFILE) that cannot be reached where it was journalled, its volume
 * dismounted since, is removed with the volume mounted again and the file
 * named from the object's journalled old row (reported when that fails). */
KQZAPI int16_t LbsSettleSessionWorkMounted(char chCommit, MNT_CLIENTAREA *pArea, uint32_t *pulSettled);
/* The number of objects the calling process has undecided work on. */
KQZAPI int16_t LbsQuerySessionWork(uint32_t *pulObjects);
/* Whether another process has undecided work journalled on the object (*pfHas 1):
 * until it is settled, the object's row may still go either way. 0 or the SQL code. */
KQZAPI int16_t LbsQueryOthersSessionWork(const char *pszObjectName, int32_t *pfHas);

KQZ_END_C

#endif
