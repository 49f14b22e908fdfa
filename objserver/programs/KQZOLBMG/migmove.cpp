// The migrator's actions on one due object (migmove.h).
//
// A move is a chain of steps with one record of what has been done (Move
// below), so that a single routine undoes whatever step failed: a target
// copy the row does not point at is removed and its size given back to its
// volume, an overflow assignment that was not used is abandoned, and every
// volume the move mounted is dismounted.
#include "migmove.h"

#include "kqzcmn.h"
#include "kqzdevmgr.h"
#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzolbde.h"
#include "kqzomt.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"

#include <cstdio>
#include <cstring>
#include <string>

using kqz::mig::MoveCandidate;
using kqz::mig::MoveContext;
using kqz::stage::Mounted;

namespace {

constexpr ULONG kSevWarn = 1, kSevInfo = 2, kSevFailed = 3;
constexpr int32_t kSecondsPerDay = 86400;
constexpr const char *kNoLabel = "(Volume label unavailable)";

std::string Num(long n)
{
    return std::to_string(n);
}

void Trace(const std::string &text)
{
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text.c_str(), 0);
}

// A report to the error log and the same inserts to the monitor window.
void Announce(const MoveContext &ctx, ULONG msg, uint16_t rc, const std::string &a, const std::string &b,
              const std::string &c)
{
    // A result of 0 is reported as information and anything else as a failure; the code itself
    // goes out as the fourth insert in both cases.
    const ULONG severity = rc == 0 ? kSevInfo : kSevFailed;
    const std::string result = Num(rc);
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str(), c.c_str(), result.c_str());
    (void)LbsSendOperatorMsg(ctx.hwndMonitor, ctx.pidMonitor, msg, severity, a.c_str(), b.c_str(), c.c_str(),
                             result.c_str());
}

void ReportText(ULONG msg, ULONG severity, const std::string &a, const std::string &b = {})
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str());
}

// For fixed-width fields that may be filled to the last byte: the length stops at the first zero
// byte or at n, whichever comes first, so no terminator is needed.
std::string Text(const char *field, size_t n)
{
    return std::string(field, strnlen(field, n));
}

void Today(std::time_t now, char *date)
{
    // The conversion gets a local buffer with room for a terminator, and only the LBS_DATE_LEN
    // characters are copied on. The row's date fields hold no terminator, and writing one would
    // run into the next field.
    char text[LBS_DATE_LEN + 1] = {};
    (void)CmnCTimeToDBMDate(static_cast<int32_t>(now), text);
    std::memcpy(date, text, LBS_DATE_LEN);
}

// The transitions of a class lie in order, so with a count of 3 the last is at index 2. A missing
// class or a count of 0 gives null, which keeps the subtraction from going below the start.
const LBS_TRANSITION *LastTransition(const LBS_CONTROL *c, const LBS_MGTCLASS *m)
{
    return m && m->usTransitionCount ? LbsTransitions(c, m) + (m->usTransitionCount - 1) : nullptr;
}

const LBS_TRANSITION *FirstTransition(const LBS_CONTROL *c, const LBS_MGTCLASS *m)
{
    return m && m->usTransitionCount ? LbsTransitions(c, m) : nullptr;
}

// Sets the row's action date (and possibly its storage-class date) from the
// management class and the transition its storage class stands at.
uint16_t SetActionDate(const LBS_CONTROL *c, const LBS_MGTCLASS *m, const LBS_TRANSITION *t, std::time_t now,
                       LBS_OBJECTROW &row)
{
    // The dates are copied out because the row's fields carry no terminator. Both are read from
    // the row as it stands, so a caller that starts a new class must put today's date in before
    // calling.
    const std::string mgt = Text(row.achMgtClassDate, LBS_DATE_LEN);
    char stg[LBS_DATE_LEN + 1] = {}, action[LBS_DATE_LEN + 1] = {};
    std::memcpy(stg, row.achStgClassDate, LBS_DATE_LEN);
    if (uint16_t rc = LbsCalculatePendingActionDate(m, LastTransition(c, m), t, static_cast<int32_t>(now), mgt.c_str(),
                                                    stg, action))
        return rc;
    // The row is changed only after the calculation succeeded; on an error both dates stay as they
    // were. The storage-class date is written back as well because the calculation may have
    // changed it.
    std::memcpy(row.achStgClassDate, stg, LBS_DATE_LEN);
    std::memcpy(row.achActionDate, action, LBS_DATE_LEN);
    return 0;
}

// A failed update skips the commit, and both failures give the same code. Nothing is rolled back
// here: the callers do that after they have announced the result.
uint16_t WriteAndCommit(LBS_OBJECTROW &row)
{
    if (LbsUpdateObjectRowMigrate(&row) != 0 || LbsCommitUnitOfWork() != 0) {
        Trace("database error occurred");
        return LBS_RC_MOVE_DATABASE;
    }
    return 0;
}

// Gives the table's own entry, whose cached status and free space the moves update, or null for an
// unknown id, which each caller has to test before mounting.
LBS_VOLUME *VolumeOf(const LBS_CONTROL *c, int32_t id)
{
    return LbsFindVolumeByID(id, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c));
}

// A volume's cached free space moves by a file's size: down when one was
// written, up when one was removed.
void ChangeFreeSpace(const LBS_CONTROL *c, LBS_VOLUME *v, double change, const Mounted &m, int32_t nextBucket = -1)
{
    (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, 0, -1.0, change, 0, m.mounted ? 1 : 0, nextBucket);
}

// Mounts a volume for an action after the cycle's availability check: a
// volume the mount manager answers as not available is listed for the cycle
// and reported 9882.
uint16_t MountChecked(MoveContext &ctx, LBS_VOLUME *v, uint16_t stgClassId, Mounted &m)
{
    if (uint16_t rc = kqz::mig::LbsCheckVolumeAvailable(ctx, *v, stgClassId))
        return rc;
    const uint16_t rc = kqz::stage::MountOne(ctx.control, ctx.area, v, m);
    // Only the operator's cancel lists the volume. It is reported here because the check above
    // reports just the volumes already listed; both cases return the same code. Other mount errors
    // go back unchanged, so the next candidate on that volume tries the mount again.
    if (rc == MNT_RC_OPERATOR_CANCELLED) {
        ReportText(LBS_RC_VOLUME_UNAVAILABLE, kSevWarn, Text(v->szLabel, sizeof v->szLabel),
                   " ID = " + Num(stgClassId));
        Trace("volume unavailable");
        kqz::mig::LbsMarkVolumeUnavailable(ctx, *v);
        return LBS_RC_VOLUME_UNAVAILABLE;
    }
    return rc;
}

// The path comes from the row's attributes, collection, path id and file name together with the
// mounted location. It must therefore be built while the row still describes the source and after
// the mount. On failure rc is set and the string is empty.
std::string ArchivedPath(const LBS_CONTROL *c, const LBS_OBJECTROW &row, const Mounted &m, uint16_t &rc)
{
    char path[LBS_MAX_PATH + 1] = {};
    rc = LbsBuildArchivedObjectFileName(static_cast<uint16_t>(row.sAttributes), row.szObjectName, m.location.c_str(),
                                        c->szVolumeRootPath, static_cast<uint16_t>(row.sCollectionId), row.lPathId,
                                        row.szFileName, path);
    return rc == 0 ? std::string(path) : std::string();
}

bool FileExists(const std::string &path)
{
    FILESTATUS3 fs{};
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

// A storage-class move: what has been done so far, for its undo.
struct Move {
    MoveContext &ctx;
    Mounted source, target;
    LBS_STGCLASS *cls = nullptr;
    // Set by the volume selection along with overflow, and needed again when the overflow
    // assignment is completed or abandoned.
    LBS_VOLREF *ref = nullptr;
    // Nonzero while an overflow assignment is open. It goes back to 0 once that is settled, so the
    // assignment is not completed a second time.
    uint16_t overflow = 0;
    std::string copy; // the target file, while the row does not point at it
    // The object's size as booked against the target volume, kept so that Undo returns the same
    // amount.
    double size = 0;

    explicit Move(MoveContext &c) : ctx(c) {}
    // A copy would dismount the same two volumes a second time when it is destroyed.
    Move(const Move &) = delete;
    Move &operator=(const Move &) = delete;
    ~Move()
    {
        // Runs on every way out, after Undo, so the target is still mounted when Undo removes the
        // copy. It also meets volumes that were never mounted, or that CopyToTarget has already
        // dismounted after a failed copy.
        kqz::stage::DismountOne(ctx.control, target);
        kqz::stage::DismountOne(ctx.control, source);
    }

    // After a failure: the unit rolled back, the copy gone with its space
    // given back, an unused overflow volume abandoned.
    void Undo()
    {
        (void)LbsRollbackUnitOfWork();
        // The name is set only between the creation of the file and the commit, so a move that
        // failed earlier removes nothing.
        if (!copy.empty()) {
            // Space is given back only if the file is really gone. For an object of 4000 bytes
            // CopyToTarget books -4000 and this books +4000, a net change of 0; if the removal
            // fails, the -4000 stands because the file still takes the room.
            if (kqz::stage::RemoveFile(copy)) {
                Trace("removed " + copy);
                ChangeFreeSpace(ctx.control, target.volume, size, target);
            } else {
                Trace("remove failed " + copy);
            }
            copy.clear();
        }
        if (overflow)
            LbsCompleteOverflowAssignment(ctx.control, cls, ref, target.volume, LBS_VOL_OVERFLOW);
        overflow = 0;
    }

    // One attempt to copy the source file onto a volume of the class; row's
    // bucket and file name become the target's.
    uint16_t CopyToTarget(LBS_OBJECTROW &row, int16_t stgGroupId, const std::string &sourceFile, std::string &fileName)
    {
        LBS_CONTROL *c = ctx.control;
        LBS_VOLUME *v = nullptr;
        if (uint16_t rc =
                LbsSelectVolumeForStore(&row, c, ctx.hwndMonitor, ctx.pidMonitor, cls, stgGroupId, &ref, &v, &overflow))
            return rc;
        // Recorded before the mount, so that Undo can name the volume of an overflow assignment
        // even when the mount or a later step fails.
        target.volume = v;
        int16_t bucket = 0;
        // The mutex covers only the reading of the bucket fields. It is released before the mount,
        // which may wait for an operator and would otherwise hold up everyone else who needs the
        // volume table.
        if (!kqz::stage::TakeVolumeTable(c))
            return LBS_RC_INTERNAL;
        LbsChooseStoreSubdirectory(v->usBuckets > 0, static_cast<int16_t>(v->usCurrentBucket), &bucket);
        DosReleaseMutexSem(c->hmtxVolumeTable);
        if (uint16_t rc = MountChecked(ctx, v, cls->usStgClassId, target))
            return rc;
        const auto collection = static_cast<uint16_t>(row.sCollectionId);
        if (uint16_t rc = LbsCreateVolumeDirectories(target.location.c_str(), c->szVolumeRootPath, collection, bucket))
            return rc;
        char path[LBS_MAX_PATH + 1];
        if (uint16_t rc = LbsBuildArchivedObjectFileName(0, row.szObjectName, target.location.c_str(),
                                                         c->szVolumeRootPath, collection, bucket, "_", path))
            return rc;
        if (char *cut = std::strrchr(path, '\\'))
            cut[1] = '\0';
        std::string file;
        if (uint16_t rc = kqz::stage::CreateRecorded(row.szObjectName, v->lVolumeId, path, file, fileName,
                                                     LBS_STOP_MOVE_RECORDED, LBS_STOP_MOVE_CREATED)) {
            // A volume on which no unique name can be found counts as a write error, as a failed
            // write does. The other codes of this step do not count against the volume.
            if (rc == LBS_RC_NO_ARCHIVE_NAME)
                kqz::mig::LbsCheckToSuspendVolume(ctx, v);
            return rc;
        }
        // Set before the first byte is copied, so that Undo also removes a file that was only
        // partly written.
        copy = file;
        size = row.dSize;
        uint16_t rc = 0;
        const int32_t copied = kqz::stage::CopyFileInto(sourceFile, file);
        if (copied != 0) {
            // Only these two codes count towards suspending the target; any other copy error fails
            // the move without a mark against the volume.
            if (copied == ERROR_WRITE_FAULT || copied == ERROR_OPEN_FAILED)
                kqz::mig::LbsCheckToSuspendVolume(ctx, v);
            rc = LBS_RC_MOVE_COPY;
            // A failed copy leaves nothing on the volume, which counts as
            // not mounted from here.
            if (kqz::stage::RemoveFile(file))
                copy.clear();
            kqz::stage::DismountOne(c, target);
        } else if (LbsSetFileAttributes(file.c_str(), LBS_MODE_READ) != 0) {
            // The copy is complete here but could not be made read-only. Its name stays in copy,
            // so the space is booked below and Undo then removes the file and returns the space.
            rc = LBS_RC_MOVE_FILE_ACCESS;
        }
        // Booked on success and failure alike, since what counts is whether a file remains on the
        // volume. With bucket 3 and 5000 bytes the call carries -5000 and next bucket 4; when the
        // failed copy was removed it carries 0.0 and still 4.
        ChangeFreeSpace(c, v, copy.empty() ? 0.0 : -row.dSize, target, static_cast<int32_t>(bucket) + 1);
        if (rc == 0) {
            row.lPathId = bucket;
            LbsStopPoint(LBS_STOP_MOVE_COPIED);
        }
        return rc;
    }
};

// Used for report texts only, so it accepts any kind of storage class, where the move itself
// insists on a local one. Without a group or a match the name is empty, and the report still goes
// out.
std::string StgClassName(const LBS_CONTROL *c, LBS_STGGROUP *g, int32_t id)
{
    const LBS_STGCLASS *s =
        g ? LbsFindStorageClassByID(static_cast<uint16_t>(id), g->usStgClassCount, LbsStgClasses(c, g), LBS_STC_ANY)
          : nullptr;
    return s ? Text(s->szName, sizeof s->szName) : std::string();
}

} // namespace

namespace kqz::mig {

std::time_t Now(const MoveContext &ctx)
{
    // A nonzero time in the context replaces the clock, which fixes every date a move writes; 0
    // means the current time.
    return ctx.now != 0 ? ctx.now : std::time(nullptr);
}

uint16_t LbsCheckVolumeAvailable(MoveContext &ctx, const LBS_VOLUME &volume, uint16_t stgClassId)
{
    // Without the cycle's lists nothing can be listed, so each volume counts as available and the
    // mount decides.
    if (!ctx.volumes)
        return 0;
    const std::string label = Text(volume.szLabel, sizeof volume.szLabel);
    const uint16_t rc = ctx.volumes->CheckAvailable(label.c_str(), volume.ulSerial, [&]() -> std::optional<uint16_t> {
        MNT_VOLKEY key{};
        kqz::devmgr::EncodeVolKey({label, volume.ulSerial, stgClassId}, &key);
        MNT_VOLINFO info{};
        info.usSize = MNT_VOLINFO_SIZE;
        MNT_RESULT result{};
        result.ulSize = MNT_RESULT_SIZE;
        if (MntQueryVolume(1, &key, &info, 0, &result) != 0 || result.ulRC != 0)
            return std::nullopt;
        return info.usState;
    });
    if (rc != 0)
        ReportText(LBS_RC_VOLUME_UNAVAILABLE, kSevWarn, label, " ID = " + Num(stgClassId));
    return rc;
}

void LbsMarkVolumeUnavailable(MoveContext &ctx, const LBS_VOLUME &volume)
{
    if (ctx.volumes)
        ctx.volumes->MarkUnavailable(Text(volume.szLabel, sizeof volume.szLabel).c_str(), volume.ulSerial);
}

void LbsCheckToSuspendVolume(MoveContext &ctx, LBS_VOLUME *volume)
{
    // Without the cycle's lists there is no count to compare with the limit, so no volume is
    // suspended.
    if (!ctx.volumes || !volume)
        return;
    const std::string label = Text(volume->szLabel, sizeof volume->szLabel);
    const int16_t count = ctx.volumes->CountWriteError(label.c_str(), volume->ulSerial);
    if (!CycleVolumes::Suspends(count))
        return;
    (void)LbsUpdateCachedVolumeStatus(ctx.control->hmtxVolumeTable, volume, LBS_VOL_FULL);
    const std::string n = Num(count);
    UtlPrbMsg(LBS_MSG_VOLUME_SUSPENDED, kSevFailed, nullptr, __FILE__, __LINE__, 0, nullptr, label.c_str(), n.c_str());
    Trace("The system suspended the volume with label " + label + " for storage because the volume had more than " + n +
          " write errors.");
    (void)LbsSendOperatorMsg(ctx.hwndMonitor, ctx.pidMonitor, LBS_MSG_VOLUME_SUSPENDED, kSevFailed, label.c_str(),
                             n.c_str(), nullptr, nullptr);
}

} // namespace kqz::mig

// Copies the object to the new class, repoints the row and removes the source, strictly in that
// order, so that a committed row always has a file behind it. Callers set the class and date
// fields in row first; they are written in the same unit as the new location. A nonzero return
// means that Undo has already run.
uint16_t LbsMigrateObjectToStorageClass(MoveContext &ctx, LBS_OBJECTROW &row, uint16_t usTargetStgClassId,
                                        LBS_STGGROUP *pStgGroup)
{
    LBS_CONTROL *c = ctx.control;
    Move move(ctx);
    auto fail = [&](uint16_t rc) {
        move.Undo();
        return rc;
    };
    LBS_VOLUME *sourceVolume = VolumeOf(c, row.lVolumeId);
    if (!sourceVolume) {
        Trace("invalid volume");
        return fail(LBS_RC_MOVE_VOLUME);
    }
    if (uint16_t rc = MountChecked(ctx, sourceVolume, static_cast<uint16_t>(row.sStgClassId), move.source))
        return fail(rc);
    uint16_t rc = 0;
    const std::string sourceFile = ArchivedPath(c, row, move.source, rc);
    if (rc)
        return fail(rc);
    // Only a local class will do, since the file is to be stored on a volume of this server. A
    // missing group takes the same way out as an unknown class, which also protects the use of
    // pStgGroup further down.
    move.cls = pStgGroup ? LbsFindStorageClassByID(usTargetStgClassId, pStgGroup->usStgClassCount,
                                                   LbsStgClasses(c, pStgGroup), LBS_STC_LOCAL)
                         : nullptr;
    if (!move.cls) {
        char text[LBS_OBJNAME_LEN + 64];
        std::snprintf(text, sizeof text, "Obj = %s TargStgClsId = %d", row.szObjectName,
                      static_cast<int>(usTargetStgClassId));
        UtlPrbMsg(LBS_RC_MOVE_STGCLASS, kSevWarn, nullptr, __FILE__, __LINE__, 0, nullptr, text, "UNKNOWN ChkProb");
        Trace("invalid storage class");
        return fail(LBS_RC_MOVE_STGCLASS);
    }
    // Kept apart because row takes over the new values after the commit, while the clean-up of the
    // source still has to know how the old path was made up.
    const auto oldAttributes = static_cast<uint16_t>(row.sAttributes);
    const int32_t oldPath = row.lPathId;
    // The new location is built in a copy, so a failure at any step up to the commit leaves row
    // pointing at the source.
    LBS_OBJECTROW moved = row;
    std::string fileName;
    if ((rc = move.CopyToTarget(moved, pStgGroup->usStgGroupId, sourceFile, fileName)))
        return fail(rc);
    moved.sStgClassId = static_cast<int16_t>(usTargetStgClassId);
    moved.lVolumeId = move.target.volume->lVolumeId;
    std::snprintf(moved.szFileName, sizeof moved.szFileName, "%s", fileName.c_str());
    moved.sAttributes = 0;
    // The source is recorded in the unit that repoints the row, so that a
    // process killed between the commit and its removal leaves it to whoever
    // breaks the claim.
    LBS_CLAIMFILE source{};
    std::snprintf(source.szPath, sizeof source.szPath, "%s", sourceFile.c_str());
    source.lVolumeId = sourceVolume->lVolumeId;
    source.usKind = LBS_CLAIM_SOURCE;
    // One unit of work: the new location, one use less of the old path string if the object had
    // one, the claim on the source, and the commit. The first failure skips the rest, and the
    // rollback in Undo takes back whatever was done.
    if (LbsUpdateObjectRowMigrate(&moved) != 0 ||
        (kqz::stage::UsesStringPath(oldAttributes) && LbsUpdateStringTableUseCount(oldPath, -1) != 0) ||
        LbsClaimRecord(row.szObjectName, &source) != 0 || LbsCommitUnitOfWork() != 0) {
        Trace("database error occurred");
        return fail(LBS_RC_MOVE_DATABASE);
    }
    // Must come right after the commit: from here the copy is the object itself, and an Undo that
    // still knew its name would delete the only file the row refers to.
    move.copy.clear(); // the row points at it now
    row = moved;
    LbsStopPoint(LBS_STOP_MOVE_COMMITTED);
    // The source goes only now that the row points at the copy.
    const bool removed = kqz::stage::RemoveFile(sourceFile);
    // A source that cannot be removed does not fail the move, as the row is already right. Its
    // space is then not given back, and the claim on it stays.
    if (removed) {
        Trace("removed " + sourceFile);
        ChangeFreeSpace(c, sourceVolume, row.dSize, move.source);
        if (kqz::stage::NestsObjectDirectories(oldAttributes)) {
            char dirs[LBS_MAX_PATH + 1];
            std::snprintf(dirs, sizeof dirs, "%s", sourceFile.c_str());
            (void)LbsRemoveZELDirectories(dirs);
        }
    }
    // The claim is dropped once the source is gone, whether removed just now or found missing.
    // While the file is still there the claim remains as the only record of it.
    if (removed || !FileExists(sourceFile))
        (void)LbsClaimForgetSource(row.szObjectName, sourceFile.c_str());
    // The assignment becomes final only now that an object is stored there; a failure before the
    // commit leaves through Undo, which puts the volume back to LBS_VOL_OVERFLOW.
    if (move.overflow)
        LbsCompleteOverflowAssignment(c, move.cls, move.ref, move.target.volume, LBS_VOL_ASSIGNED);
    move.overflow = 0;
    return 0;
}

uint16_t LbsMigrateObjectToNewMgtClass(MoveContext &ctx, MoveCandidate &candidate, uint16_t usTargetStgClassId)
{
    LBS_CONTROL *c = ctx.control;
    LBS_OBJECTROW &row = candidate.row;
    const LBS_MGTCLASS *mgt = candidate.mgtClass;
    const LBS_MGTCLASS *next =
        mgt ? LbsFindMgtClassByID(static_cast<uint16_t>(mgt->sNextMgtClassId), c->usMgtClassCount, LbsMgtClassTable(c))
            : nullptr;
    uint16_t rc = 0;
    if (!next) {
        rc = LBS_RC_MOVE_NEXT_MGT;
    } else {
        const std::time_t now = kqz::mig::Now(ctx);
        // The new class and its date go in before either branch, because SetActionDate reads the
        // management class date from the row.
        Today(now, row.achMgtClassDate);
        row.sMgtClassId = static_cast<int16_t>(next->usMgtClassId);
        if (row.sStgClassId == static_cast<int16_t>(usTargetStgClassId)) {
            // The next class starts where the object is: only the row
            // changes, and the object now stands at that class's first
            // transition, whose days count from here on (the old class's
            // transition would give the old class's days).
            rc = SetActionDate(c, next, FirstTransition(c, next), now, row);
            if (rc == 0)
                rc = WriteAndCommit(row);
        } else {
            // The object changes its storage class too, so its days there start today. This has to
            // precede the calculation, which reads the date, and the move, which writes the row.
            Today(now, row.achStgClassDate);
            rc = SetActionDate(c, next, FirstTransition(c, next), now, row);
            if (rc == 0)
                rc = LbsMigrateObjectToStorageClass(ctx, row, usTargetStgClassId, candidate.stgGroup);
        }
    }
    Announce(ctx, LBS_MSG_MGTCLASS_MOVED, rc, row.szObjectName, mgt ? Text(mgt->szName, sizeof mgt->szName) : "",
             next ? Text(next->szName, sizeof next->szName) : "");
    if (rc != 0)
        (void)LbsRollbackUnitOfWork();
    return rc;
}

uint16_t LbsMigrateObjectToNewStorageClass(MoveContext &ctx, MoveCandidate &candidate)
{
    LBS_CONTROL *c = ctx.control;
    LBS_OBJECTROW &row = candidate.row;
    // Looked up before the move, which puts the new storage class id into the row.
    const std::string before = StgClassName(c, candidate.stgGroup, row.sStgClassId);
    const std::string after =
        candidate.target ? StgClassName(c, candidate.stgGroup, candidate.target->usStgClassId) : std::string();
    uint16_t rc = 0;
    if (!candidate.target) {
        rc = LBS_RC_MOVE_STGCLASS;
        (void)LbsRollbackUnitOfWork();
    } else {
        const std::time_t now = kqz::mig::Now(ctx);
        Today(now, row.achStgClassDate);
        // Calculated from the target transition, not the current one, since that is where the
        // object stands once the move is committed. If this fails no file has been touched, and a
        // rollback is enough; a failure inside the move is undone there.
        rc = SetActionDate(c, candidate.mgtClass, candidate.target, now, row);
        if (rc == 0)
            rc = LbsMigrateObjectToStorageClass(ctx, row, candidate.target->usStgClassId, candidate.stgGroup);
        else
            (void)LbsRollbackUnitOfWork();
    }
    Announce(ctx, LBS_MSG_STGCLASS_MOVED, rc, row.szObjectName, before, after);
    return rc;
}

uint16_t LbsMigrateObjectToStageArea(MoveContext &ctx, MoveCandidate &candidate)
{
    LBS_CONTROL *c = ctx.control;
    LBS_OBJECTROW &row = candidate.row;
    LBS_STAGING *staging = LbsStaging(c);
    char staged[LBS_MAX_PATH + 1] = {};
    std::string volumeFile;
    uint16_t rc = LbsBuildStagedObjectFileName(staging->szPath, static_cast<uint16_t>(row.sCollectionId),
                                               row.szObjectName, staged);
    // No volume is mounted in this case, so the report names an empty volume file. The action date
    // is still renewed below, as after a real copy.
    if (rc == 0 && FileExists(staged)) {
        // Already in staging: it only counts as fresh again.
        (void)LbsUpdateStageFileAccessDate(staged);
    } else if (rc == 0) {
        Mounted source;
        LBS_VOLUME *v = VolumeOf(c, row.lVolumeId);
        if (!v)
            rc = LBS_RC_MOVE_VOLUME;
        else
            rc = MountChecked(ctx, v, static_cast<uint16_t>(row.sStgClassId), source);
        if (rc == 0)
            volumeFile = ArchivedPath(c, row, source, rc);
        // The staged file is recorded before the copy starts, so a process killed in the middle
        // does not leave a file that nothing refers to.
        if (rc == 0 && LbsClaimRecordFile(row.szObjectName, staged) != 0)
            rc = LBS_RC_MOVE_DATABASE;
        if (rc == 0) {
            LbsStopPoint(LBS_STOP_STAGE_RECORDED);
            rc = LbsCopyObjectToStagingArea(volumeFile.c_str(), staged, row.dSize, LBS_MODE_READ | LBS_MODE_WRITE,
                                            static_cast<ULONG>(c->lPurgeTimeout), ctx.hPurger);
        }
        if (rc == 0) {
            (void)LbsUpdateStageFileAccessDate(staged);
            (void)LbsUpdateCachedStageSpaceUsed(staging, row.dSize, ctx.hPurger, c->sPurgeInterval);
            LbsStopPoint(LBS_STOP_STAGE_COPIED);
        }
        // Reached after every outcome of the steps above, and before the row is written, so the
        // volume is not held during the database work.
        kqz::stage::DismountOne(c, source);
    }
    if (rc == 0) {
        // The object keeps its storage class and gains only a staged copy, so the date is
        // calculated from its current transition and no class date is set to today.
        rc = SetActionDate(c, candidate.mgtClass, candidate.current, kqz::mig::Now(ctx), row);
        if (rc == 0)
            rc = WriteAndCommit(row);
    }
    Announce(ctx, LBS_MSG_STAGED, rc, row.szObjectName, volumeFile, staged);
    if (rc != 0)
        (void)LbsRollbackUnitOfWork();
    return rc;
}

uint16_t LbsReevaluatePendingActionDate(MoveContext &ctx, MoveCandidate &candidate)
{
    LBS_OBJECTROW &row = candidate.row;
    // No file or volume is involved: only the dates in the row change, worked out from the classes
    // as they are defined now.
    uint16_t rc = SetActionDate(ctx.control, candidate.mgtClass, candidate.current, kqz::mig::Now(ctx), row);
    if (rc == 0 && LbsUpdateObjectRowMigrate(&row) != 0)
        rc = LBS_RC_MOVE_DATABASE;
    const LBS_MGTCLASS *mgt = candidate.mgtClass;
    Announce(ctx, LBS_MSG_REEVALUATED, rc, row.szObjectName, mgt ? Text(mgt->szName, sizeof mgt->szName) : "",
             Text(row.achActionDate, LBS_DATE_LEN));
    if (rc == 0 && LbsCommitUnitOfWork() != 0)
        rc = LBS_RC_MOVE_DATABASE;
    if (rc != 0)
        (void)LbsRollbackUnitOfWork();
    return rc;
}

uint16_t LbsDiscardObject(MoveContext &ctx, LBS_OBJECTROW &row)
{
    LBS_CONTROL *c = ctx.control;
    LBS_VOLUME *v = VolumeOf(c, row.lVolumeId);
    std::string file;
    // Stands in the report when the row's volume is not in the table and there is no label to
    // show.
    std::string label = kNoLabel;
    uint16_t rc = 0;
    bool removed = false;
    if (!v) {
        rc = LBS_RC_MOVE_VOLUME;
    } else {
        label = Text(v->szLabel, sizeof v->szLabel);
        Mounted m;
        rc = MountChecked(ctx, v, static_cast<uint16_t>(row.sStgClassId), m);
        if (rc == 0)
            file = ArchivedPath(c, row, m, rc);
        if (rc == 0) {
            char text[LBS_MAX_PATH + 32];
            // A missing file is reported, but rc stays 0: there is nothing left to delete, so the
            // row may go as well. Nothing is added to the free space, because removed stays false.
            if (!FileExists(file)) {
                std::snprintf(text, sizeof text, "Discard of %s Acc %d", file.c_str(), ERROR_FILE_NOT_FOUND);
                ReportText(LBS_RC_MOVE_FILE_ACCESS, kSevWarn, text);
            } else if (int32_t err = LbsSetFileAttributes(file.c_str(), LBS_MODE_READ | LBS_MODE_WRITE)) {
                // Stored files are read-only (CopyToTarget makes them so), hence the change to
                // write access before the delete. If that is refused, the delete is not tried and
                // the row is kept.
                std::snprintf(text, sizeof text, "Discard of %s ChMod %d", file.c_str(), static_cast<int>(err));
                ReportText(LBS_RC_MOVE_FILE_ACCESS, kSevWarn, text);
                Trace(std::string("Discard of ") + file + " ChMod return code " + Num(err));
                rc = LBS_RC_MOVE_FILE_ACCESS;
            } else if (int32_t err2 = LbsDeleteFile(file.c_str())) {
                std::snprintf(text, sizeof text, "Discard of %s Rem %d", file.c_str(), static_cast<int>(err2));
                ReportText(LBS_RC_MOVE_FILE_ACCESS, kSevWarn, text);
                rc = LBS_RC_MOVE_FILE_ACCESS;
            } else {
                removed = true;
                ChangeFreeSpace(c, v, row.dSize, m);
            }
        }
        kqz::stage::DismountOne(c, m);
    }
    if (removed)
        LbsStopPoint(LBS_STOP_DISCARD_GONE);
    // The row is deleted only after the file is gone or was found missing. The other order could
    // lose the row while its file still took up space on the volume.
    if (rc == 0) {
        if (LbsDeleteObjectRowMigrate() != 0)
            rc = LBS_RC_MOVE_DATABASE;
    } else {
        // The file stays: the discard is tried again tomorrow.
        char tomorrow[LBS_DATE_LEN + 1] = {};
        (void)CmnCTimeToDBMDate(static_cast<int32_t>(kqz::mig::Now(ctx) + kSecondsPerDay), tomorrow);
        // One day of 86400 seconds is added to the current time, so a discard that fails on the
        // 10th is due again on the 11th. The new date is committed at once, and the rollback below
        // no longer affects it.
        std::memcpy(row.achActionDate, tomorrow, LBS_DATE_LEN);
        (void)WriteAndCommit(row);
    }
    Announce(ctx, LBS_MSG_DISCARDED, rc, row.szObjectName, file, label);
    if (rc != 0)
        (void)LbsRollbackUnitOfWork();
    return rc;
}
