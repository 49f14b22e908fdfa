// What the order processors of discard, replace, move, storage management and
// remote migration share (ordwork.h).
#include "ordwork.h"

#include "dbint.h"
#include "ordint.h"
#include "mtentry.h"

#include "kqzdevmgr.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbproc.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"
#include "kqzomt.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"
#include "kqz/stopat.h"

#include <cstdlib>
#include <cstring>

namespace kqz::lbord {

namespace {

constexpr ULONG kSevWarn = 1, kSevInfo = 2, kSevFailed = 3;

// Waits without a limit. A semaphore whose owner died counts as taken too, so one killed process
// does not make every later mount fail. After true the caller must release it.
bool TakeVolumeTable(const LBS_CONTROL *c)
{
    const APIRET rc = DosRequestMutexSem(c->hmtxVolumeTable, SEM_INDEFINITE_WAIT);
    return rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED;
}

} // namespace

void ReportCompletion(const Monitor &mon, ULONG msg, uint16_t code, const char *ins1, const char *ins2,
                      const char *ins3)
{
    const ULONG severity = code == 0 ? kSevInfo : kSevFailed;
    const std::string text = std::to_string(code);
    // The remote migration names the object and the code only.
    const char *a = ins1 ? ins1 : "";
    // The code follows the last insert given. With only ins1, say PART1 and code 9929, the inserts
    // are PART1, 9929 and two nulls. With ins2 set, the code is fourth, and a null ins3 becomes an
    // empty third insert so that the code keeps its place.
    const char *b = ins2 ? ins2 : text.c_str();
    const char *c = ins2 ? (ins3 ? ins3 : "") : nullptr;
    const char *d = ins2 ? text.c_str() : nullptr;
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a, b, c, d);
    (void)LbsSendOperatorMsg(mon.hwnd, mon.pid, msg, severity, a, b, c, d);
}

void Report(ULONG msg, ULONG severity, const std::string &a, const std::string &b, const std::string &c)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str(), c.c_str());
}

void StagingFailed(const Monitor &mon)
{
    PostDisable(mon.hwnd, LBS_DISABLE_STAGE_FAILURE);
    (void)LbsSendOperatorMsg(mon.hwnd, mon.pid, kMsgStagingFull, kSevWarn, nullptr, nullptr, nullptr, nullptr);
}

void StopPoint(const char *step)
{
    kqz::stopat::Stop(LBS_STOP_AT_ENV, step, kqz::stopat::Kill::kEveryProcess);
}

// Call it only with a failed result: 0 would come out as 9929 like any other unlisted value. With
// timeoutApart false a time-out gives 9929 as well.
uint16_t FetchCode(int16_t rc, bool timeoutApart)
{
    if (rc == LBS_SQL_NOT_FOUND)
        return kNoObject;
    if (rc == LBS_SQL_TIMEOUT && timeoutApart)
        return kLockTimeout;
    return kDatabase;
}

bool Exists(const std::string &path)
{
    FILESTATUS3 fs{};
    // StagedPath and ArchivedPath answer an empty string when no name can be built, which counts
    // as no file here without asking the system.
    return !path.empty() && DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

bool Writable(const std::string &path)
{
    FILESTATUS3 fs{};
    // Judged by the read-only attribute alone, without opening the file; a path that cannot be
    // queried is not writable.
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR && !(fs.attrFile & FILE_READONLY);
}

bool Rename(const std::string &from, const std::string &to)
{
    return LbsRenameFile(from.c_str(), to.c_str()) == 0;
}

bool SetReadOnly(const std::string &path, bool readOnly)
{
    return LbsSetFileAttributes(path.c_str(), readOnly ? LBS_MODE_READ : LBS_MODE_READ | LBS_MODE_WRITE) == 0;
}

// The result of the mode change is dropped, since the delete alone decides the answer.
bool Remove(const std::string &path)
{
    (void)SetReadOnly(path, false);
    return LbsDeleteFile(path.c_str()) == 0;
}

std::string StagedPath(const LBS_CONTROL *c, uint16_t collection, const char *object)
{
    const LBS_STAGING *s = LbsStaging(c);
    char path[LBS_MAX_PATH + 1] = {};
    if (!s || LbsBuildStagedObjectFileName(s->szPath, collection, object, path) != 0)
        return {};
    return path;
}

// Create adds a part's size and Remove passes the same size negated, so a part of 4096 bytes
// counts +4096 and later -4096. Without a purger session the interval goes down as 0.
void ChangeStagingSpace(const LBS_CONTROL *c, double change, HISO purger)
{
    LBS_STAGING *s = LbsStaging(c);
    if (s)
        (void)LbsUpdateCachedStageSpaceUsed(s, change, purger, purger ? c->sPurgeInterval : 0);
}

LBS_VOLUME *FindVolume(const LBS_CONTROL *c, int32_t volumeId)
{
    return LbsFindVolumeByID(volumeId, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c));
}

LBS_STGGROUP *GroupOf(const LBS_CONTROL *c, const LBS_COLLECTION *coll)
{
    LBS_STGGROUP *groups = LbsStgGroupTable(c);
    // The index must lie below the count: with 3 groups, 0 to 2 pass and 3 gives null. A null
    // collection is accepted, so callers may hand over a failed look-up unchecked.
    if (!coll || !groups || coll->usStgGroupIndex >= c->usStgGroupCount)
        return nullptr;
    return &groups[coll->usStgGroupIndex];
}

// Holds one mount at a time. Call Dismount before mounting again, because a second success
// overwrites volume_ and mountId_, which the dismount of the first one needs.
uint16_t VolumeMount::Mount(LBS_VOLUME *v, uint16_t stgClassId)
{
    const auto &mt = kqz::lbdb::detail::MountManager();
    if (!mt.mount || !v)
        return MNT_RC_INIT_FAILED;
    // Label and serial are copied under the mutex, which is released before the mount. The mount
    // may wait for an operator up to its time-out, and holding the mutex that long would block
    // everyone else who uses the volume table.
    LBS_VOLUME snap{};
    if (!TakeVolumeTable(control_))
        return MNT_RC_INIT_FAILED;
    snap = *v;
    DosReleaseMutexSem(control_->hmtxVolumeTable);
    MNT_VOLKEY key{};
    MNT_VOLINFO info{};
    // On failure mounted_ stays false, so the destructor has nothing to dismount.
    if (uint16_t rc = mt.mount(area_, snap.szLabel, snap.ulSerial, stgClassId,
                               static_cast<uint32_t>(control_->lMountTimeout), &key, &info, &mountId_))
        return rc;
    volume_ = v;
    mounted_ = true;
    const kqz::devmgr::VolInfo got = kqz::devmgr::DecodeVolInfo(info);
    // Kept for ArchivedPath, which therefore needs a successful Mount first. In the cache update
    // below, a free size of zero or less goes as -1.0, the value Dismount also passes when it has
    // no free size to give.
    location_ = got.location;
    (void)LbsUpdateCachedVolumeInfo(control_->hmtxVolumeTable, v, key.ulSerial, got.free > 0 ? got.free : -1.0, 0,
                                    got.capacity, 1, -1);
    return 0;
}

std::string VolumeMount::ArchivedPath(const LBS_OBJECTROW &row) const
{
    char path[LBS_MAX_PATH + 1] = {};
    if (LbsBuildArchivedObjectFileName(static_cast<uint16_t>(row.sAttributes), row.szObjectName, location_.c_str(),
                                       control_->szVolumeRootPath, static_cast<uint16_t>(row.sCollectionId),
                                       row.lPathId, row.szFileName, path) != 0)
        return {};
    return path;
}

void VolumeMount::Dismount()
{
    // Makes a second call harmless: an order may dismount early and the destructor still runs
    // afterwards.
    if (!mounted_)
        return;
    const auto &mt = kqz::lbdb::detail::MountManager();
    if (mt.dismount)
        (void)mt.dismount(mountId_);
    (void)LbsUpdateCachedVolumeInfo(control_->hmtxVolumeTable, volume_, 0, -1.0, 0, 0, 0, -1);
    // Cleared whatever the mount manager answered, so a failed dismount is not tried again.
    mounted_ = false;
}

uint16_t QueryVolumeState(const LBS_VOLUME &v, uint16_t &state)
{
    const auto &mt = kqz::lbdb::detail::MountManager();
    if (!mt.query)
        return kMountFailed;
    MNT_VOLKEY key{};
    kqz::devmgr::EncodeVolKey({v.szLabel, v.ulSerial, v.usStgClassId}, &key);
    MNT_VOLINFO info{};
    info.usSize = MNT_VOLINFO_SIZE;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    // Two results must both be 0: the call's own and the one recorded for this volume. The
    // caller's state is written only after that and keeps its old value on failure.
    if (mt.query(1, &key, &info, 0, &result) != 0 || result.ulRC != 0)
        return kMountFailed;
    state = info.usState;
    return 0;
}

bool RemoveArchivedCopy(LBS_CONTROL *c, MNT_CLIENTAREA *area, const LBS_OBJECTROW &row)
{
    LBS_VOLUME *v = FindVolume(c, row.lVolumeId);
    if (!v)
        return false;
    // Its destructor dismounts on every return below, also when the path is bad or the file cannot
    // be removed.
    VolumeMount m(c, area);
    if (m.Mount(v, static_cast<uint16_t>(row.sStgClassId)) != 0)
        return false;
    const std::string path = m.ArchivedPath(row);
    if (path.empty() || !Remove(path))
        return false;
    (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, 0, -1.0, row.dSize, 0, 1, -1);
    return true;
}

} // namespace kqz::lbord

namespace kqz::lbord {

namespace {

bool InGroup(const LBS_CONTROL *c, const LBS_STGGROUP *g, uint16_t stgClassId)
{
    return LbsFindStorageClassByID(stgClassId, g->usStgClassCount, LbsStgClasses(c, g), LBS_STC_ANY) != nullptr;
}

// A management class belongs to a storage group when every storage class of
// its transitions is one of the group's.
bool MgtClassInGroup(const LBS_CONTROL *c, const LBS_MGTCLASS *m, const LBS_STGGROUP *g)
{
    if (LbsValidateMgtClassStgGrp(c, m, g) != 0)
        return false;
    const LBS_TRANSITION *t = LbsTransitions(c, m);
    // One foreign class is enough to refuse: transitions to classes 3 and 7 fail in a group that
    // holds only 3. A class without transitions passes the loop.
    for (uint16_t i = 0; i < m->usTransitionCount; ++i)
        if (!InGroup(c, g, t[i].usStgClassId))
            return false;
    return true;
}

} // namespace

uint16_t ResolveClasses(const LBS_CONTROL *c, const char *collection, const char *mgtClass, const char *stgClass,
                        uint32_t stgMask, bool needTransition, const std::string &badClassText, Classes &out)
{
    // Cleared first so that no earlier result survives. After a refusal the parts already found
    // stay set, so only a return of 0 promises four non-null pointers.
    out = Classes{};
    if (!collection || !collection[0])
        return kNoCollection;
    out.coll = LbsFindCollection(collection, c->usCollectionCount, LbsCollectionTable(c));
    out.group = GroupOf(c, out.coll);
    if (!out.coll || !out.group)
        return kNoCollection;
    if (mgtClass && mgtClass[0]) {
        out.mgt = LbsFindMgtClass(mgtClass, c->usMgtClassCount, LbsMgtClassTable(c));
        if (out.mgt && !MgtClassInGroup(c, out.mgt, out.group))
            out.mgt = nullptr;
    } else {
        // The default is not tested against the group here. When no storage class is named, a
        // first transition outside the group is still caught below, because its class is looked up
        // among the group's own.
        out.mgt = LbsFindMgtClassByID(out.coll->usMgtClassId, c->usMgtClassCount, LbsMgtClassTable(c));
    }
    if (!out.mgt)
        return kNoMgtClass;
    LBS_STGCLASS *classes = LbsStgClasses(c, out.group);
    if (stgClass && stgClass[0]) {
        out.stg = LbsFindStorageClass(stgClass, out.group->usStgClassCount, classes, stgMask);
        if (out.stg && needTransition &&
            !LbsFindTransitionByStgClassByID(out.stg->usStgClassId, out.mgt->usTransitionCount,
                                             LbsTransitions(c, out.mgt)))
            out.stg = nullptr;
    } else if (out.mgt->usTransitionCount) {
        // The mask limits only a class given by name; this look-up accepts any kind. With neither
        // a name nor a transition, stg stays null and the order ends with 9939.
        out.stg = LbsFindStorageClassByID(LbsTransitions(c, out.mgt)->usStgClassId, out.group->usStgClassCount, classes,
                                          LBS_STC_ANY);
    }
    if (!out.stg) {
        Report(kMsgBadClass, 1, badClassText, "UNKNOWN ChkProb", std::to_string(kNoStgClass));
        return kNoStgClass;
    }
    return 0;
}

uint16_t NewObject::CheckName(const LBS_CONTROL *c) const
{
    LBS_OBJECTROW row{};
    const int16_t rc = LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
    if (rc == LBS_SQL_NOT_FOUND)
        return 0;
    if (rc != 0)
        return kDatabase;
    // The file is looked for only when the status is S; a row in any other status is refused
    // whether or not its files exist.
    const bool leftover = row.chStatus == LBS_OBJ_STAGED &&
                          !Exists(StagedPath(c, static_cast<uint16_t>(row.sCollectionId), name.c_str()));
    return leftover ? 0 : kObjectExists;
}

uint16_t NewObject::Create(const LBS_CONTROL *c, const Monitor &mon, HISO purger, const Classes &k, int32_t retention,
                           const void *data, bool journal)
{
    // The caller sets name and size beforehand and runs CheckName first. The path is kept in the
    // object because Remove needs it after a failure.
    staged = StagedPath(c, k.coll->usCollectionId, name.c_str());
    if (staged.empty())
        return kFileAccess;
    // The journal entry and the row belong to one unit of work, so the single commit at the end
    // keeps both and a rollback drops both.
    if (journal && LbsRecordStoredObject(name.c_str(), staged.c_str()) != 0)
        return kDatabase;
    if (LbsCatalogStoredObject(name.c_str(), size, static_cast<int16_t>(k.coll->usCollectionId),
                               static_cast<int16_t>(k.mgt->usMgtClassId), static_cast<int16_t>(k.stg->usStgClassId),
                               retention) != 0) {
        (void)LbsRollbackUnitOfWork();
        return kDatabase;
    }
    catalogued = true;
    // A staged file without a row is what a store killed before its commit
    // left; the exclusive create below would refuse it.
    if (Exists(staged))
        (void)kqz::lbord::Remove(staged);
    char path[LBS_MAX_PATH + 1] = {};
    const LBS_STAGING *s = LbsStaging(c);
    if (const uint16_t rc = LbsStoreObjectInStagingArea(s->szPath, static_cast<ULONG>(c->lPurgeTimeout), purger,
                                                        k.coll->usCollectionId, name.c_str(), data, size, path)) {
        (void)LbsRollbackUnitOfWork();
        // The rollback has already taken the row, and stored is still false, so a later Remove
        // finds nothing to undo.
        catalogued = false;
        StagingFailed(mon);
        UtlPrbMsg(kMsgStoreFailed, kSevFailed, nullptr, __FILE__, __LINE__, rc, nullptr, name.c_str(),
                  std::to_string(kStagingFailed).c_str());
        return kStagingFailed;
    }
    // Set before the commit on purpose: if the commit fails, the file is there and its space
    // counted, and the caller's Remove must take both back.
    stored = true;
    ChangeStagingSpace(c, size, purger);
    if (LbsCommitUnitOfWork() != 0) {
        catalogued = false;
        return kDatabase;
    }
    return 0;
}

// The file goes before the row. A process killed in between leaves a status S row without its
// file, which CheckName lets the next create replace. The space is given back only when the file
// was really removed.
void NewObject::Remove(const LBS_CONTROL *c)
{
    if (stored && kqz::lbord::Remove(staged))
        ChangeStagingSpace(c, -size);
    stored = false;
    // The delete is committed at once, and any other uncommitted work in the same unit is settled
    // with it. Clearing both flags makes a repeated call do nothing.
    if (catalogued) {
        if (LbsDeleteObjectRow(name.c_str()) == 0)
            (void)LbsCommitUnitOfWork();
        else
            (void)LbsRollbackUnitOfWork();
    }
    catalogued = false;
}

} // namespace kqz::lbord
