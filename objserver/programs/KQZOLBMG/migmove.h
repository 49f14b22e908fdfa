/*
 * The migrator's actions on one due object: moving it to a volume of another
 * storage class, into its next management class, copying it into staging for
 * fast access, recomputing when it is next due, and discarding it.
 *
 * Every action runs with the object's row fetched and claimed
 * (LbsFetchNLockObjectRowMigrate) and ends the unit of work itself: it
 * commits on success and rolls back on failure, releasing the claim either
 * way, so the pass can go on with the next candidate at once.
 *
 * Crash safety. A file an action is about to create (the copy on the target
 * volume, the staged copy) is recorded in the object's claim before it is
 * created, so that whoever breaks the claim of a process killed before the
 * commit removes it; a copy is complete, flushed and read-only before the row
 * points at it; a source file is recorded in the claim by the unit that
 * moves the row away from it and removed only after that commit (the record
 * ends once the file is gone), and a discarded object's row is deleted only
 * after its file is gone.
 *
 * Free space. A volume's cached free space falls by the size of every file
 * written to it and rises by the size of every file removed from it, on every
 * path: a good move (target down, source up), a failed copy's clean-up, a
 * discard. The size is the object's, as the catalogue holds it.
 *
 * Crash tests. KQZLBSSTOPAT (see kqzolbde.h) may name one of the steps
 * below; the process kills itself there once per root.
 */
#ifndef KQZ_MIGMOVE_H
#define KQZ_MIGMOVE_H

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "migvolumes.h"

#include "kqz/dos_base.h"

#include <cstdint>
#include <ctime>

typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

/* Codes of the actions. */
#define LBS_RC_MOVE_COPY        9816u /* the copy onto the target volume failed */
#define LBS_RC_MOVE_CHMOD       9831u /* a file's mode could not be changed (reported only) */
#define LBS_RC_MOVE_DATABASE    9861u /* a row could not be written or committed */
#define LBS_RC_MOVE_STGCLASS    9877u /* the target storage class is not in the storage group */
#define LBS_RC_MOVE_VOLUME      9881u /* the object's volume is not in the volume table */
#define LBS_RC_MOVE_FILE_ACCESS 9883u /* a file could not be made read-only or removed */
#define LBS_RC_MOVE_NO_TIME     9885u /* the calendar time cannot be read */
#define LBS_RC_MOVE_NO_NAME     9890u /* no unique file name on the target volume */
#define LBS_RC_MOVE_NEXT_MGT    9896u /* the next management class is missing */

/* Reports of the actions. */
#define LBS_MSG_MGTCLASS_MOVED 9856u
#define LBS_MSG_STGCLASS_MOVED 9857u
#define LBS_MSG_STAGED         9858u
#define LBS_MSG_REEVALUATED    9859u
#define LBS_MSG_DISCARDED      9860u

/* Steps a crash test may stop at. */
#define LBS_STOP_MOVE_RECORDED  "move-recorded"   /* target path in the claim, file not yet created */
#define LBS_STOP_MOVE_CREATED   "move-created"    /* target file there and empty, copy not begun */
#define LBS_STOP_MOVE_COPIED    "move-copied"     /* target whole and read-only, row unchanged */
#define LBS_STOP_MOVE_COMMITTED "move-committed"  /* row on the target, source not yet removed */
#define LBS_STOP_STAGE_RECORDED "stage-recorded"  /* staged path in the claim, not yet copied */
#define LBS_STOP_STAGE_COPIED   "stage-copied"    /* staged copy whole, row not yet written */
#define LBS_STOP_DISCARD_GONE   "discard-removed" /* volume file removed, row not yet deleted */

namespace kqz::mig {

// What the actions of one pass share. The caller owns every pointer.
struct MoveContext {
    LBS_CONTROL *control = nullptr; // the server's control block (volume table, classes, staging)
    MNT_CLIENTAREA *area = nullptr; // this process's mount-request block
    PID pidMonitor = 0;
    ULONG hwndMonitor = 0;
    CycleVolumes *volumes = nullptr; // the cycle's unavailable volumes and write errors
    HISO hPurger = nullptr;          // the purger's session, for room in staging (may be null)
    // The calendar time the actions take for "now" (today's dates, action
    // dates); 0: the clock is read at each action.
    std::time_t now = 0;
};

// A candidate as the pass hands it to an action: its row, fetched and
// claimed, and its classes as the classification found them in the control
// block.
struct MoveCandidate {
    LBS_OBJECTROW row{};
    LBS_STGGROUP *stgGroup = nullptr;        // the storage group of the object's collection
    const LBS_MGTCLASS *mgtClass = nullptr;  // the object's management class
    const LBS_TRANSITION *current = nullptr; // the transition of its storage class in that class
    const LBS_TRANSITION *target = nullptr;  // the transition moved to, or none
};

// The volume checks around every mount of a move.
//
// 0 when the volume may be mounted; LBS_RC_VOLUME_UNAVAILABLE (reported
// 9882) while it is listed unavailable and the mount manager does not show it
// back.
uint16_t LbsCheckVolumeAvailable(MoveContext &ctx, const LBS_VOLUME &volume, uint16_t stgClassId);
// Lists the volume as unavailable for the rest of the cycle.
void LbsMarkVolumeUnavailable(MoveContext &ctx, const LBS_VOLUME &volume);
// Counts a write error on the volume; from the fifth one in a cycle the
// volume is set F in the control block and 9743 is sent, each time.
void LbsCheckToSuspendVolume(MoveContext &ctx, LBS_VOLUME *volume);

// The moment the actions take for now.
std::time_t Now(const MoveContext &ctx);

} // namespace kqz::mig

/* The actions. Each ends the unit of work (commit or rollback); 0 or a code. */

/* Copies the object's volume file onto a volume of the target storage class
 * (found in the storage group), repoints the row (class, volume, bucket, file
 * name, attributes 0) with the dates the caller has set, commits, and then
 * removes the source. */
uint16_t LbsMigrateObjectToStorageClass(kqz::mig::MoveContext &ctx, LBS_OBJECTROW &row, uint16_t usTargetStgClassId,
                                        LBS_STGGROUP *pStgGroup);
/* Moves the object into its management class's next class: only the row when
 * that class starts in the object's storage class, else with a storage-class
 * move. Reports 9856. */
uint16_t LbsMigrateObjectToNewMgtClass(kqz::mig::MoveContext &ctx, kqz::mig::MoveCandidate &candidate,
                                       uint16_t usTargetStgClassId);
/* Moves the object to the storage class of the target transition. Reports 9857. */
uint16_t LbsMigrateObjectToNewStorageClass(kqz::mig::MoveContext &ctx, kqz::mig::MoveCandidate &candidate);
/* Copies the object from its volume into staging (only its access time when
 * the staged file exists) and moves its action date on. Reports 9858. */
uint16_t LbsMigrateObjectToStageArea(kqz::mig::MoveContext &ctx, kqz::mig::MoveCandidate &candidate);
/* Recomputes and writes the action date. Reports 9859. */
uint16_t LbsReevaluatePendingActionDate(kqz::mig::MoveContext &ctx, kqz::mig::MoveCandidate &candidate);
/* Removes a discarded object's volume file and then its row; when the file
 * stays (volume unavailable, removal failed) the action date becomes
 * tomorrow. Reports 9860. */
uint16_t LbsDiscardObject(kqz::mig::MoveContext &ctx, LBS_OBJECTROW &row);

#endif
