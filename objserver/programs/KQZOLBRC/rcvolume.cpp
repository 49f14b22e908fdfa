// The volume recovery (rcvolume.h).
#include "rcvolume.h"

#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>

namespace kqz::rc {
namespace {

constexpr const char *kSource = "rcvolume";
constexpr long kSecondsPerDay = 86400;
constexpr const char *kStars45 = "*********************************************";
constexpr const char *kStars44 = "********************************************";

template <typename... Args>
std::string Format(const char *fmt, Args... args)
{
    // Longer text is cut at 1023 characters. Nothing checks the arguments against the format here,
    // so each caller must match their types.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// Whole days from a "yyyy-mm-dd" date to now; -1 for a date that does not read.
long AgeInDays(const char *date, std::time_t now)
{
    int y = 0, m = 0, d = 0;
    // Exactly LBS_DATE_LEN characters are copied out, so the row's field needs no terminator.
    // Blanks don't read as three numbers and give -1.
    if (std::sscanf(std::string(date, LBS_DATE_LEN).c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3)
        return -1;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // The date stands for local midnight, and mktime works out for itself whether summer time
    // applied.
    t.tm_isdst = -1;
    const std::time_t then = std::mktime(&t);
    // Part of a day is dropped: for a date of the 1st and a time of 18:00 on the 3rd, the age is
    // 2.
    return then == static_cast<std::time_t>(-1) ? -1 : static_cast<long>((now - then) / kSecondsPerDay);
}

// Carries one migrated object at a time through a decision and what follows from it: a line in the
// report, a new action date, or a search of volumes that repoints the row. It holds only
// references, so the run and the report path must outlive it. The banner flag in the run is shared
// with LbsRecoveryThread.
class Check {
public:
    Check(VolumeRun &run, const std::string &report) : run_(run), report_(report) {}

    uint16_t Object(const LBS_OBJECTROW &row)
    {
        MigrationInfo info;
        const uint16_t rc = LbsDetermineMigration(run_.control, row, std::time(nullptr), info);
        // The second test matters for a discarded row, which comes back as 0 with no transition or
        // class set. Going on would leave the steps below with null pointers.
        if (rc != 0 || !info.current) {
            Failure("  Recovery failed during determination of migration",
                    "  information returning %d  for object:", rc, row);
            return rc;
        }
        if (row.chStatus != LBS_OBJ_ARCHIVED && row.chStatus != LBS_OBJ_STAGED)
            return 0;
        switch (info.decision) {
        case kDecisionMgtClass: return Decided("  Management Class Migration, No Action Taken", row);
        case kDecisionStaging: return Decided("  Staging Migration, No Action Taken", row);
        case kDecisionRemote:
            return Decided("  Recovery found Remote Storage Class Transition\n  Look to remote system for Object", row,
                           true);
        case kDecisionReevaluate: {
            const uint16_t r = LbsReevaluateActionDate(row, info);
            // Written after the attempt so that the entry can say whether it failed.
            Decided("  No migration, Reevaluate Migration Action Date", row, false,
                    r != 0 ? "\n    **** Reevaluation failed: No Action Taken" : "");
            return r;
        }
        case kDecisionSearch: {
            bool found = false;
            const uint16_t s = LbsCheckMigratedObject(row, *info.next, found);
            if (!found && run_.options->deleteRows) {
                const int16_t d = LbsDeleteObjectRow(row.szObjectName);
                // The commit is tried only if the delete worked; a failure of either is rolled
                // back. The report shows the delete's code in both cases.
                const bool ok = d == 0 && LbsCommitUnitOfWork() == 0;
                if (!ok)
                    LbsRollbackUnitOfWork();
                Write(ok ? Format("%s\n  Recovery     OBJECT ROW DELETED\n  returning %d for object:\n%s\n   Object "
                                  "Name         %s\n   Filename            %s\n",
                                  kStars44, d, kStars44, row.szObjectName, row.szFileName)
                         : FailureText("  Recovery failed to delete Object row", "  returning %d for object:", d, row));
            }
            return s;
        }
        default: return 0;
        }
    }

private:
    void Write(const std::string &text) { (void)LbsRecoveryLog(report_.c_str(), text.c_str(), 0); }
    void Banner()
    {
        // The flag belongs to the run, not to this object, so the heading appears once however
        // many volumes are checked.
        if (run_.banner)
            return;
        Write(Format("%s\n***  Revovery RUN %s  ***\n%s\n", kStars45, kqz::lbdb::RecoveryRunTime().c_str(), kStars44));
        run_.banner = true;
    }
    std::string FailureText(const char *title, const char *returning, int rc, const LBS_OBJECTROW &row)
    {
        // The text is built in three parts because the second is itself a format that takes the
        // code. The callers' strings must therefore contain one %d.
        return Format("%s\n%s\n", kStars44, title) + Format(returning, rc) +
               Format("\n%s\n   Object Name         %s\n   CollectionID        %d\n   Management ClassID  %d\n   "
                      "Storage ClassID     %d\n   Filename            %s\n",
                      kStars44, row.szObjectName, row.sCollectionId, row.sMgtClassId, row.sStgClassId, row.szFileName);
    }
    void Failure(const char *title, const char *returning, int rc, const LBS_OBJECTROW &row)
    {
        Write(FailureText(title, returning, rc, row));
    }
    uint16_t Decided(const char *title, const LBS_OBJECTROW &row, bool names = false, const char *tail = "")
    {
        // The heading has to stand before the first entry, so each decision asks for it.
        Banner();
        std::string text = Format("%s\n%s\n%s\n   Object Name       %s", kStars44, title, kStars44, row.szObjectName);
        if (names) {
            LBS_COLLECTION *c = nullptr;
            LBS_MGTCLASS *m = nullptr;
            LBS_STGCLASS *s = nullptr;
            (void)LbsLookupObjectSMSInfo(run_.control, static_cast<uint16_t>(row.sCollectionId),
                                         static_cast<uint16_t>(row.sMgtClassId), static_cast<uint16_t>(row.sStgClassId),
                                         &c, &m, &s);
            // The lookup's result is ignored: a record it didn't find stays null and is printed as
            // an empty name.
            text += Format("\n   Collection        %s\n   Management Class  %s\n   Storage Class     %s",
                           c ? c->szName : "", m ? m->szName : "", s ? s->szName : "");
        }
        text += Format("\n   Filename          %s\n   Size              %.0f", row.szFileName, row.dSize);
        Write(text + tail);
        // Always 0, so that Object can log a decision and return in one statement.
        return 0;
    }

    // Looks for the object on the volumes of the next transition's storage class;
    // where it is found the row is repointed there.
    uint16_t LbsCheckMigratedObject(const LBS_OBJECTROW &row, const LBS_TRANSITION &next, bool &found)
    {
        LBS_CONTROL *c = run_.control;
        LBS_VOLUME *table = LbsVolumeTable(c);
        // The search ends at the first volume that has the file, since the row can point to only
        // one.
        for (uint32_t i = 0; i < c->ulVolumeCount && !found; ++i) {
            LBS_VOLUME &v = table[i];
            if (v.usStgClassId != next.usStgClassId)
                continue;
            MNT_VOLKEY key{};
            MNT_VOLINFO info{};
            uint16_t mountId = 0;
            // A negative timeout in the options stands for no limit. Otherwise the figure goes to
            // the mount as it is, 30000 by default.
            const uint32_t timeout = run_.options->mountTimeout < 0 ? SEM_INDEFINITE_WAIT
                                                                    : static_cast<uint32_t>(run_.options->mountTimeout);
            const uint16_t m =
                LbsMountVolume(run_.area, v.szLabel, v.ulSerial, next.usStgClassId, timeout, &key, &info, &mountId);
            // A volume that can't be mounted ends the search with the mount's code, and the later
            // volumes of the class aren't tried. Only the operator's cancel is turned into a code
            // of its own and reported as a problem.
            if (m != 0) {
                Write(Format(" Checked for migration of %s on %s \n          but volume not available.",
                             row.szObjectName, info.szLocation));
                if (m == MNT_RC_OPERATOR_CANCELLED) {
                    const std::string id = Format(" ID = %d", next.usStgClassId);
                    (void)UtlPrbMsg(kRcOperatorDeleted, 5, nullptr, kSource, __LINE__, kRcOperatorDeleted, nullptr,
                                    v.szLabel, id.c_str());
                    return kRcOperatorDeleted;
                }
                return m;
            }
            (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, &v, 0, -1.0, 0, 0, 1, -1);
            // Starts as the volume's bucket count and is handed over by address; what it holds
            // after the search becomes the row's path id in Repoint.
            int16_t bucket = static_cast<int16_t>(v.usBuckets);
            char path[LBS_MAX_PATH + 1] = {};
            uint16_t hit = 0;
            (void)LbsFindArchivedObjectByFileName(0, 0, info.szLocation, c->szVolumeRootPath,
                                                  static_cast<uint16_t>(row.sCollectionId), &bucket, row.szFileName,
                                                  path, &hit);
            // The mount may leave the location empty, and the entry then leaves out the "on" part.
            const bool located = info.szLocation[0] != '\0';
            if (hit) {
                Write(located
                          ? Format("      Checked for migration of %s on %s \n          and object was Found \n The "
                                   "migration status for file %s has been updated\n",
                                   row.szObjectName, info.szLocation, row.szFileName)
                          : Format("      Checked for migration of %s \n          and object was Found \n The "
                                   "migration status for file %s has been updated\n",
                                   row.szObjectName, row.szFileName));
            } else {
                Write(located ? Format("      Checked for migration of %s on %s \n          and object Not Found\n",
                                       row.szObjectName, info.szLocation)
                              : Format("      Checked for migration of %s \n          and object Not Found\n",
                                       row.szObjectName));
            }
            // Kept until the volume has been dismounted; returning from inside the branch would
            // leave it mounted.
            uint16_t rc = 0;
            if (hit) {
                // Set before the row is written, so that a failed repoint can't make the caller
                // delete the row of an object that was found.
                found = true;
                rc = Repoint(row, next, v, bucket);
            }
            (void)LbsDismountVolume(mountId);
            (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, &v, 0, -1.0, 0, 0, 0, -1);
            if (rc != 0)
                return rc;
        }
        return 0;
    }

    // Moves the object's action date on from its class dates (empty ones count as today).
    uint16_t LbsReevaluateActionDate(const LBS_OBJECTROW &row, const MigrationInfo &info)
    {
        const std::time_t now = std::time(nullptr);
        if (now == static_cast<std::time_t>(-1))
            return kRcNoTime;
        const std::string today = Today(now);
        LBS_OBJECTROW fetched{};
        // The row is read again under a lock, and the new dates go into that copy. The row from
        // the list was read earlier and may be out of date.
        if (LbsFetchNLockObjectRowMigrate(row.szObjectName, &fetched) != 0) {
            LbsRollbackUnitOfWork();
            return LBS_RC_SQL_FAILED;
        }
        // A blank date can't be calculated with, so it counts as today and the object's age starts
        // from now.
        for (char *date : {fetched.achMgtClassDate, fetched.achStgClassDate})
            if (date[0] == ' ' || date[0] == '\0')
                std::memcpy(date, today.data(), LBS_DATE_LEN);
        const uint16_t rc = WriteDates(fetched, *info.mgtClass, info.current, now);
        // The row's date field is copied into a longer, zeroed buffer because the message needs a
        // terminated string.
        char action[LBS_DATE_LEN + 1] = {};
        std::memcpy(action, fetched.achActionDate, LBS_DATE_LEN);
        char sc[8];
        // The longest 16-bit value, -32768, takes seven bytes with its terminator.
        std::snprintf(sc, sizeof sc, "%d", row.sStgClassId);
        (void)UtlPrbMsg(9859, rc != 0 ? 3 : 2, nullptr, kSource, __LINE__, rc, nullptr, row.szObjectName, sc, action);
        return rc;
    }

    static std::string Today(std::time_t now)
    {
        char today[LBS_DATE_LEN + 1] = {};
        std::tm local{};
        // localtime_r fills the caller's own structure, so other threads' time calls can't change
        // the date in between.
        localtime_r(&now, &local);
        std::strftime(today, sizeof today, "%Y-%m-%d", &local);
        return today;
    }

    // Computes the row's action date from its management class and the transition of
    // its storage class, writes the fetched row and commits; rolls back on failure.
    uint16_t WriteDates(LBS_OBJECTROW &updated, const LBS_MGTCLASS &m, const LBS_TRANSITION *transition,
                        std::time_t now)
    {
        // The caller must have fetched the row with its lock in the open unit of work. Each way
        // out ends that unit, by the commit or by a rollback, so no lock outlives the call.
        const LBS_TRANSITION *transitions = LbsTransitions(run_.control, &m);
        // A class without transitions gives null, not the element before the first.
        const LBS_TRANSITION *last =
            transitions && m.usTransitionCount > 0 ? &transitions[m.usTransitionCount - 1] : nullptr;
        char mgtDate[LBS_DATE_LEN + 1] = {}, stgDate[LBS_DATE_LEN + 1] = {}, action[LBS_DATE_LEN + 1] = {};
        std::memcpy(mgtDate, updated.achMgtClassDate, LBS_DATE_LEN);
        std::memcpy(stgDate, updated.achStgClassDate, LBS_DATE_LEN);
        if (LbsCalculatePendingActionDate(&m, last, transition, static_cast<int32_t>(now), mgtDate, stgDate, action) !=
            0) {
            LbsRollbackUnitOfWork();
            return kRcNoTime;
        }
        // The storage class date is taken back from the buffer the calculation was given, together
        // with the action date. The management class date stays as the caller set it.
        std::memcpy(updated.achStgClassDate, stgDate, LBS_DATE_LEN);
        std::memcpy(updated.achActionDate, action, LBS_DATE_LEN);
        // The commit runs only after a successful update, and a failure of either undoes both.
        if (LbsUpdateObjectRowMigrate(&updated) != 0 || LbsCommitUnitOfWork() != 0) {
            LbsRollbackUnitOfWork();
            return LBS_RC_SQL_FAILED;
        }
        return 0;
    }

    uint16_t Repoint(const LBS_OBJECTROW &row, const LBS_TRANSITION &next, const LBS_VOLUME &v, int16_t bucket)
    {
        LBS_OBJECTROW fetched{};
        // The lock is taken before anything is derived, and every failure from here on has to roll
        // back to release it.
        if (LbsFetchNLockObjectRowMigrate(row.szObjectName, &fetched) != 0) {
            LbsRollbackUnitOfWork();
            return LBS_RC_SQL_FAILED;
        }
        const LBS_MGTCLASS *m =
            LbsFindMgtClassByID(next.usMgtClassId, run_.control->usMgtClassCount, LbsMgtClassTable(run_.control));
        if (!m) {
            LbsRollbackUnitOfWork();
            return kRcNoNextMgtClass;
        }
        const std::time_t now = std::time(nullptr);
        const std::string today = Today(now);
        // Starting from the fetched row keeps the columns that aren't set below.
        LBS_OBJECTROW updated = fetched;
        updated.sMgtClassId = static_cast<int16_t>(next.usMgtClassId);
        updated.sStgClassId = static_cast<int16_t>(next.usStgClassId);
        updated.lVolumeId = v.lVolumeId;
        updated.chStatus = LBS_OBJ_ARCHIVED;
        // The bucket replaces the path id only when it isn't negative and the object has no
        // attribute set; otherwise the row keeps its own.
        updated.lPathId = bucket >= 0 && fetched.sAttributes == 0 ? bucket : fetched.lPathId;
        // Both class dates start again today, so the object's age in its new class is counted from
        // this run.
        std::memcpy(updated.achMgtClassDate, today.data(), LBS_DATE_LEN);
        std::memcpy(updated.achStgClassDate, today.data(), LBS_DATE_LEN);
        // The new transition is passed on, so the action date comes from the class the object has
        // just entered.
        return WriteDates(updated, *m, &next, now);
    }

    VolumeRun &run_;
    const std::string &report_;
};

void Forward(void *context, uint32_t msg, uint32_t value)
{
    // The context is the run that LbsRecoveryThread passed along with this function; anything else
    // would make the cast invalid.
    auto *run = static_cast<VolumeRun *>(context);
    // A count raises the total to be processed. Any other message stands for one finished object.
    if (msg == LBS_SYNC_MSG_COUNT) {
        run->progress->AddToProcess(value);
    } else {
        run->progress->OneProcessed();
        // Between objects: the one place the thread may wait for Resume.
        if (run->gate)
            run->gate->Pass();
    }
}

// Checks each object of the list in turn: the result of the last one.
uint16_t LbsChkMigration(const LBS_MIGRATION_NODE *list, VolumeRun &run, const std::string &report)
{
    Check check(run, report);
    uint16_t last = 0;
    for (const LBS_MIGRATION_NODE *n = list; n; n = n->pNext) {
        // An object's failure doesn't stop the list. Since the next result overwrites it, the
        // caller sees only the last one.
        last = check.Object(*n->pRow);
        run.progress->OneProcessed();
        // The current object is finished before the thread can stop here, so a pause never falls
        // in the middle of one.
        if (run.gate)
            run.gate->Pass();
    }
    return last;
}

} // namespace

uint16_t LbsDetermineMigration(const LBS_CONTROL *control, const LBS_OBJECTROW &row, std::time_t now,
                               MigrationInfo &out)
{
    // Cleared first so that no early return leaves a decision from an earlier object behind.
    out = MigrationInfo{};
    // Answers 0 with everything still empty, so callers must test current as well as the code.
    if (row.chStatus == LBS_OBJ_DISCARDED)
        return 0;
    if (row.chStatus != LBS_OBJ_STAGED && row.chStatus != LBS_OBJ_ARCHIVED)
        return kRcBadStatus;
    if (!LbsFindCollectionByID(static_cast<uint16_t>(row.sCollectionId), control->usCollectionCount,
                               LbsCollectionTable(control)))
        return kRcNoCollection;
    const LBS_MGTCLASS *m = LbsFindMgtClassByID(static_cast<uint16_t>(row.sMgtClassId), control->usMgtClassCount,
                                                LbsMgtClassTable(control));
    if (!m)
        return kRcNoMgtClass;
    LBS_TRANSITION *transitions = LbsTransitions(control, m);
    const LBS_TRANSITION *current =
        LbsFindTransitionByStgClassByID(static_cast<uint16_t>(row.sStgClassId), m->usTransitionCount, transitions);
    if (!current)
        return kRcNoTransition;
    if (now == static_cast<std::time_t>(-1))
        return kRcNoTime;
    out.mgtClass = m;
    out.current = current;
    const long mgtAge = AgeInDays(row.achMgtClassDate, now);
    // The management class comes first: when its period is over, the storage class isn't looked
    // at. With lDays at 30, an object 30 days old is due and one of 29 is not. An unreadable date
    // counts as -1 and is never due.
    if (m->lDays > 0 && m->sNextMgtClassId > 0 && mgtAge >= m->lDays) {
        const LBS_MGTCLASS *nextClass = LbsFindMgtClassByID(static_cast<uint16_t>(m->sNextMgtClassId),
                                                            control->usMgtClassCount, LbsMgtClassTable(control));
        if (!nextClass)
            return kRcNoNextMgtClass;
        out.decision = kDecisionMgtClass;
        // The object would enter the next class at its first transition. That pointer may be null,
        // so it is tested before its attributes are read.
        out.next = LbsTransitions(control, nextClass);
        if (out.next && (out.next->ulStgClassAttributes & LBS_STC_REMOTE)) {
            out.decision = kDecisionRemote;
            out.remoteServer = out.next->usStgClassServerId;
        }
        return 0;
    }
    // An object already in a remote class goes no further here, whatever its storage class age.
    if (current->ulStgClassAttributes & LBS_STC_REMOTE) {
        out.decision = kDecisionRemote;
        out.remoteServer = current->usStgClassServerId;
        return 0;
    }
    const long stgAge = AgeInDays(row.achStgClassDate, now);
    // The sequence test keeps current + 1 inside the table: with three transitions, sequence 2
    // leads to the third, while sequence 3 has no successor and falls through to the cycle test.
    if (stgAge >= current->lDays && current->usSequence < m->usTransitionCount) {
        out.next = current + 1;
        if (out.next->ulStgClassAttributes & LBS_STC_REMOTE) {
            out.decision = kDecisionRemote;
            out.remoteServer = out.next->usStgClassServerId;
        } else {
            out.decision = kDecisionSearch;
        }
        return 0;
    }
    const long cycleDays = current->lCycleDays, cycleCount = current->lCycleCount;
    // With a cycle of 30 days and a count of 4, ages 0, 30, 60, 90 and 120 give staging; 45 and
    // 150 give a reevaluation. The test for a positive cycle comes first and also keeps the
    // remainder from dividing by zero.
    out.decision =
        cycleDays > 0 && cycleCount > 0 && stgAge >= 0 && stgAge <= cycleCount * cycleDays && stgAge % cycleDays == 0
            ? kDecisionStaging
            : kDecisionReevaluate;
    return 0;
}

void PauseGate::Pause()
{
    std::lock_guard lock(mutex_);
    // Nothing is interrupted. The worker stops the next time it calls Pass.
    paused_ = true;
}

void PauseGate::Resume()
{
    {
        // The inner block releases the mutex before the notify, so a woken thread doesn't have to
        // wait for it again.
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    resumed_.notify_all();
}

bool PauseGate::Paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void PauseGate::Pass()
{
    std::unique_lock lock(mutex_);
    // Returns at once when there is no pause. The condition is checked again after each wake-up,
    // so a stray one doesn't let the thread through.
    resumed_.wait(lock, [this] { return !paused_; });
}

std::vector<LBS_VOLUMEINFO> RecoveryVolumes(const RecoveryOptions &options)
{
    std::vector<LBS_VOLUMEINFO> out;
    // Without a volume list all known volumes are taken, and one whose record can't be read is
    // passed over.
    if (!options.volumesGiven) {
        uint16_t count = 0;
        SMS_VOLUME *all = nullptr;
        if (LbsQuerySMSVolume("", &count, &all) == 0 && all) {
            for (uint16_t i = 0; i < count; ++i) {
                LBS_VOLUMEINFO v{};
                if (LbsQueryVolumeInfoByName(all[i].szLabel, &v) == 0 && v.lVolumeId != 0)
                    out.push_back(v);
            }
            // The release function takes the address of a void pointer, so the array's address
            // goes through a variable of that type.
            void *p = all;
            LbsDeallocate(&p);
        }
        return out;
    }
    for (const std::string &label : options.volumes) {
        LBS_VOLUMEINFO v{};
        // A label that can't be resolved ends the list here: for A, X and B with X unknown, only A
        // is recovered.
        if (LbsQueryVolumeInfoByName(label.c_str(), &v) != 0 || v.lVolumeId == 0)
            break;
        out.push_back(v);
    }
    return out;
}

void LbsRecoveryThread(VolumeRun &run)
{
    // The same fact is held twice: this number is passed to the synchronization by address, and
    // run.banner is what Check reads. They are brought into line after each step, so the heading
    // is written once per run.
    uint32_t banner = 0;
    const std::string &report = run.options->report;
    const std::size_t count = run.volumes.size();
    for (std::size_t i = 0; i < count; ++i) {
        LBS_MIGRATION_NODE *list = nullptr;
        const char *label = run.volumes[i].vol.szLabel;
        const int16_t rc = LbsSyncronizeVolume(&run.volumes[i], run.options->access, run.control, run.area, &list,
                                               report.c_str(), Forward, &run, run.options->begin.c_str(),
                                               run.options->end.c_str(), &banner, run.options->deleteRows ? 1 : 0);
        run.banner = banner != 0;
        // A failed volume is reported and the loop goes on with the next; its list isn't checked.
        if (rc != 0) {
            (void)UtlPrbMsg(9731, 5, nullptr, kSource, __LINE__, static_cast<ULONG>(rc), nullptr,
                            "Synchronization volume recovery", label);
        } else if (list) {
            // Written before the section title so that the heading comes first. Setting both flags
            // keeps Check from writing it again.
            if (!banner) {
                (void)LbsRecoveryLog(report.c_str(),
                                     Format("%s\n***  Revovery RUN %s  ***\n%s\n", kStars45,
                                            kqz::lbdb::RecoveryRunTime().c_str(), kStars44)
                                         .c_str(),
                                     0);
                banner = 1;
                run.banner = true;
            }
            (void)LbsRecoveryLog(report.c_str(), Format("%s\n  **** CHECK Migrated Objects  *****\n", kStars44).c_str(),
                                 0);
            const uint16_t last = LbsChkMigration(list, run, report);
            if (last != 0)
                (void)UtlPrbMsg(9731, 5, nullptr, kSource, __LINE__, last, nullptr, "Synchronization recover migrated",
                                label);
            banner = run.banner ? 1 : 0;
        }
        // Reached after success, failure and an empty list alike, so each volume's list is
        // released before the next is built.
        LbsFreeMigrationList(&list);
        // With three volumes the steps are 33, 66 and 99: the last would be 100 but is held at 99.
        // The division is reached only with at least one volume.
        const uint32_t percent = static_cast<uint32_t>((i + 1) * 100 / count);
        run.progress->Percent(percent > 99 ? 99 : percent);
    }
    // The report file is named to the user only if a heading was written to it during the run.
    if (banner)
        run.progress->Message(Format("%s %s.", run.resultsText.c_str(), report.c_str()));
    // Comes last, after every other use of the progress display, and also when there were no
    // volumes.
    run.progress->Close();
}

} // namespace kqz::rc
