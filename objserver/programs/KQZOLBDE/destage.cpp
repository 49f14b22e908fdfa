// The destager's passes and the destage of one staged file (kqzolbde.h).
//
// A destage is a chain of steps, each with its undo: the staged file takes
// its transition name first and gets its own name back last; a volume that
// was mounted is dismounted; a copy that the row does not point at when the
// unit ends is removed and its size given back to the volume's free space;
// an overflow assignment is completed only after the commit. The Copy
// record below carries what has been done, so that one routine undoes it
// whatever step failed.
#include "kqzolbde.h"

#include "kqzdevmgr.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using kqz::stage::CreateRecorded;
using kqz::stage::DismountOne;
using kqz::stage::Mounted;
using kqz::stage::MountOne;
using kqz::stage::NestsObjectDirectories;
using kqz::stage::RemoveFile;
using kqz::stage::TakeVolumeTable;
using kqz::stage::UsesStringPath;

namespace {

// The high byte demands the read-only attribute. A staged file is made writable once its copy is
// committed, so later searches no longer find it.
constexpr ULONG kFindStaged = 0x0121; // read-only files, archived or not
constexpr const char *kStagedPattern = "*.*.*";
// Only this many characters of the object name take part in the sort of a batch.
constexpr size_t kCompareLength = LBS_OBJNAME_LEN;
constexpr int kNameTries = 50;
constexpr ULONG kSevInfo = 2, kSevDone = 4, kSevFailed = 5;
// Attribute words whose path value is a key of the string table, and the
// one of them that nests the object's name fields as directories.
constexpr uint16_t kStringLayouts = LBS_ATTR_STRING | LBS_ATTR_STRING_ALT | LBS_ATTR_DASHED;

void Report(ULONG msg, ULONG severity, const std::string &a = {}, const std::string &b = {}, const std::string &c = {})
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str(), c.c_str());
}

void Trace(const std::string &text)
{
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text.c_str(), 0);
}

std::string Num(long n)
{
    return std::to_string(n);
}

// The object name of a staged path: the text behind the first '.' of its
// file name (never of the directories above it).
uint16_t ObjectNameOf(const char *path, char *name)
{
    // "D:\STAGE.1\X.OBJ.A" is cut to "X.OBJ.A" first, which gives the object name "OBJ.A"; without
    // the cut the dot in the directory would be taken. A path with no backslash is used whole.
    const char *file = std::strrchr(path, '\\');
    return LbsExtractObjectName(file ? file + 1 : path, name);
}

// How the staged file stands: missing, read-only or writable.
enum class Staged { kMissing, kReadOnly, kWritable };
// A read-only staged file still has to be destaged, a writable one is done. Whatever error the
// query gives, the file counts as missing.
Staged StateOf(const char *path)
{
    FILESTATUS3 fs{};
    if (DosQueryPathInfo(path, FIL_STANDARD, &fs, sizeof fs) != NO_ERROR)
        return Staged::kMissing;
    return (fs.attrFile & FILE_READONLY) ? Staged::kReadOnly : Staged::kWritable;
}

// For row fields of fixed width, which need not end in a zero byte: strnlen stops at n and never
// reads into the next field.
std::string Terminated(const char *field, size_t n)
{
    return std::string(field, strnlen(field, n));
}

} // namespace

namespace kqz::stage {

// Makes a file writable and removes it; false when either step failed.
bool RemoveFile(const std::string &path)
{
    // The attribute goes first because a read-only file cannot be deleted, and volume copies are
    // made read-only by CopyToVolume.
    if (int32_t err = LbsSetFileAttributes(path.c_str(), LBS_MODE_READ | LBS_MODE_WRITE)) {
        Report(LBSMSG_EXIT, kSevDone, "CHMOD", Num(err));
        return false;
    }
    return LbsDeleteFile(path.c_str()) == 0;
}

// The volume-table mutex; one whose holder died is taken over.
bool TakeVolumeTable(const LBS_CONTROL *c)
{
    const APIRET rc = DosRequestMutexSem(c->hmtxVolumeTable, SEM_INDEFINITE_WAIT);
    return rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED;
}

// Mounts the volume and fills m for DismountOne. When the table cannot be locked or the mount
// fails, m.mounted stays false, so a later DismountOne on the same m does nothing.
uint16_t MountOne(LBS_CONTROL *c, MNT_CLIENTAREA *area, LBS_VOLUME *v, Mounted &m)
{
    MNT_VOLKEY key{};
    MNT_VOLINFO info{};
    LBS_VOLUME snap{};
    {
        if (!TakeVolumeTable(c))
            return LBS_RC_INTERNAL;
        // The mount works from a private copy taken under the mutex, so the table is not locked
        // while the mount runs, which can last up to the mount timeout.
        snap = *v;
        DosReleaseMutexSem(c->hmtxVolumeTable);
    }
    if (uint16_t rc = LbsMountVolume(area, snap.szLabel, snap.ulSerial, snap.usStgClassId,
                                     static_cast<uint32_t>(c->lMountTimeout), &key, &info, &m.mountId))
        return rc;
    m.volume = v;
    m.mounted = true;
    // The cached entry takes what the mount reported. A free size of zero or less is passed on as
    // -1.0, the value the other callers give when they have no free size to report.
    const kqz::devmgr::VolInfo got = kqz::devmgr::DecodeVolInfo(info);
    m.location = got.location;
    (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, key.ulSerial, got.free > 0 ? got.free : -1.0, 0,
                                    got.capacity, 1, -1);
    return 0;
}

void DismountOne(LBS_CONTROL *c, Mounted &m)
{
    // The flag makes a second call, or one after a mount that failed, do nothing, so error paths
    // may call this without asking how far they got.
    if (!m.mounted)
        return;
    (void)LbsDismountVolume(m.mountId);
    (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, m.volume, 0, -1.0, 0, 0, 0, -1);
    m.mounted = false;
}

} // namespace kqz::stage

namespace {

// What a destage has done so far, for its undo.
struct Copy {
    LBS_CONTROL *control = nullptr;
    std::string staged;     // the staged file under its own name
    std::string transition; // ... and under its transition name
    // Set only after the rename has succeeded, so that Finish does not try to move back a file
    // that never moved.
    bool renamed = false;
    LBS_STGCLASS *cls = nullptr;
    LBS_VOLREF *ref = nullptr;
    // Nonzero while an overflow assignment is open. It must be closed once: as LBS_VOL_ASSIGNED
    // after the commit, or as LBS_VOL_OVERFLOW by Finish when the destage failed.
    uint16_t overflow = 0;
    Mounted target;
    std::string copy; // the new volume file, while the row does not point at it
    // Finish adds this to the volume's cached free space when it removes the copy.
    double size = 0;

    uint16_t Rename()
    {
        // From here until Finish the file exists only as staged plus the suffix, so the copy and
        // the attribute change must use transition, not staged.
        transition = staged + LBS_TRANSITION_REN;
        if (LbsRenameFile(staged.c_str(), transition.c_str()) != 0)
            return LBS_RC_STAGED_ACCESS;
        renamed = true;
        LbsStopPoint("renamed");
        return 0;
    }
    // The undo after a failed or finished destage; ok: the unit committed.
    void Finish(bool ok)
    {
        // Rollback comes first, so that the row is back at its old state before the new file goes.
        // The size is given back only when the file was really removed; one that could not be
        // deleted still takes up its space. On success the callers have already cleared copy,
        // which protects the new file.
        if (!ok) {
            Trace("error occurred, rollback");
            (void)LbsRollbackUnitOfWork();
            if (!copy.empty() && RemoveFile(copy))
                (void)LbsUpdateCachedVolumeInfo(control->hmtxVolumeTable, target.volume, 0, -1.0, size, 0,
                                                target.mounted ? 1 : 0, -1);
            if (overflow)
                LbsCompleteOverflowAssignment(control, cls, ref, target.volume, LBS_VOL_OVERFLOW);
        }
        // Clearing the fields keeps a second call from repeating the undo.
        copy.clear();
        overflow = 0;
        if (renamed)
            (void)LbsRenameFile(transition.c_str(), staged.c_str());
        renamed = false;
        // The dismount has to be the last step, because removing the copy above needs the volume
        // still mounted.
        DismountOne(control, target);
    }
};

} // namespace

namespace kqz::stage {

// Draws a unique 8.3 name in the directory, records the path in the object's
// claim and only then creates the file, so that a process killed from here on
// leaves nothing the claim's breaker cannot find.
uint16_t CreateRecorded(const char *object, int32_t volumeId, const std::string &dir, std::string &path,
                        std::string &name, const char *stopStep, const char *createdStep)
{
    // Each round draws a new name; a name that is taken, or a file that cannot be created, costs
    // one of the 50 tries. Too long a path or a failed claim record ends the search at once.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        // Room for 8 and 3 characters plus the closing zero. The full name is always 8 + 1 + 3 =
        // 12 characters.
        char stem[9], ext[4];
        LbsGenerateRandomString(stem, sizeof stem);
        LbsGenerateRandomString(ext, sizeof ext);
        name = std::string(stem, 8) + "." + std::string(ext, 3);
        path = dir + name;
        // Another draw would have the same length, so trying again could not help.
        if (path.size() > LBS_MAX_PATH)
            return LBS_RC_NO_ARCHIVE_NAME;
        FILESTATUS3 fs{};
        if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR)
            continue;
        LBS_CLAIMFILE record{};
        std::snprintf(record.szPath, sizeof record.szPath, "%s", path.c_str());
        record.lVolumeId = volumeId;
        record.usKind = LBS_CLAIM_CREATED;
        // A negative answer is a database code; cast straight to uint16_t, -1 would become 65535,
        // so negative codes are folded into LBSERR_DATABASE. Positive ones are passed on.
        if (int16_t rc = LbsClaimRecord(object, &record))
            return static_cast<uint16_t>(rc < 0 ? LBSERR_DATABASE : rc);
        LbsStopPoint(stopStep);
        HFILE hf = 0;
        ULONG action = 0;
        // Another process may create the same name between the query above and this open.
        // OPEN_ACTION_FAIL_IF_EXISTS then makes the open fail and the loop draws again instead of
        // sharing a foreign file. The new file is left empty for CopyFileInto to fill.
        if (DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr) == NO_ERROR) {
            DosClose(hf);
            LbsStopPoint(createdStep);
            return 0;
        }
    }
    // Giving up leaves both results empty, so a caller cannot go on with the last name tried.
    path.clear();
    name.clear();
    return LBS_RC_NO_ARCHIVE_NAME;
}

// The answer speaks of the target in the drive layer's codes, whatever the
// layers below answered, so that a caller can tell a volume that fails its
// writes from a source it could not read.
int32_t CopyFileInto(const std::string &source, const std::string &target)
{
    HFILE in = 0, out = 0;
    ULONG action = 0;
    // A missing source opens with ERROR_OPEN_FAILED, which must not read as
    // the target's failure.
    if (DosOpen(source.c_str(), &in, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return ERROR_READ_FAULT;
    int32_t rc = NO_ERROR;
    // The target must exist already: without a create action the open fails when CreateRecorded
    // has not made the file. Other writers are shut out during the copy.
    if (DosOpen(target.c_str(), &out, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr) != NO_ERROR) {
        DosClose(in);
        return ERROR_OPEN_FAILED;
    }
    uint32_t targetFailed = 0;
    // The copy's own result is reduced to the side that failed: writing gives ERROR_WRITE_FAULT,
    // reading ERROR_READ_FAULT.
    if (LbsCopyOpenFileTo(in, out, &targetFailed) != 0)
        rc = targetFailed ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
    // Data may still be written at the close, so a failed close of the target counts as a write
    // fault, unless an earlier error is already there to report.
    if (DosClose(out) != NO_ERROR && rc == NO_ERROR)
        rc = ERROR_WRITE_FAULT;
    DosClose(in);
    return rc;
}

// True when the row's path id is a key of the string table. With attributes 0, the default layout,
// the path id is a bucket number instead. The destage of an updated object lowers the key's use
// count only when this is true.
bool UsesStringPath(uint16_t attributes)
{
    return attributes != 0 && !(attributes & LBS_ATTR_OMS_DATA);
}

// With none of the three string bits set, a string layout puts the object's name fields into
// directories, which have to be removed after the old file.
bool NestsObjectDirectories(uint16_t attributes)
{
    return UsesStringPath(attributes) && !(attributes & kStringLayouts);
}

} // namespace kqz::stage

namespace {

// Copies the staged file into the new volume file and flushes it.
uint16_t CopyInto(const std::string &source, const std::string &target)
{
    // Every copy error becomes one code, which CopyToVolume looks for when it decides to remove
    // the partial file at once.
    return kqz::stage::CopyFileInto(source, target) == 0 ? 0 : LBS_RC_DESTAGE_COPY;
}

// The directory the new copy goes into: the layout of the attribute word,
// created on the volume for the default layout.
uint16_t TargetDirectory(const LBS_CONTROL *c, const LBS_OBJECTROW &row, uint16_t attributes,
                         const std::string &location, int16_t bucket, std::string &dir)
{
    const auto collection = static_cast<uint16_t>(row.sCollectionId);
    // Only the default layout has its directories created here; for the other layouts the path is
    // just built.
    if (attributes == 0) {
        if (uint16_t rc = LbsCreateVolumeDirectories(location.c_str(), c->szVolumeRootPath, collection, bucket))
            return rc;
    }
    char path[LBS_MAX_PATH + 1];
    // Only the directory is wanted, so "_" stands in for the file name and is cut off again below:
    // "F:\A\B\_" becomes "F:\A\B\". The closing backslash stays, because CreateRecorded appends
    // the name directly. The default layout uses the new bucket, the others the row's path id.
    if (uint16_t rc =
            LbsBuildArchivedObjectFileName(attributes, row.szObjectName, location.c_str(), c->szVolumeRootPath,
                                           collection, attributes == 0 ? bucket : row.lPathId, "_", path))
        return rc;
    if (char *cut = std::strrchr(path, '\\'))
        cut[1] = '\0';
    dir = path;
    return 0;
}

// Selects a volume of the class, mounts it, and copies the staged file onto
// it read-only under a recorded name. row's path becomes the bucket.
uint16_t CopyToVolume(Copy &op, LBS_OBJECTROW &row, LBS_COLLECTION *coll, uint16_t layout, PID pidMonitor,
                      ULONG hwndMonitor, MNT_CLIENTAREA *area, std::string &fileName)
{
    LBS_CONTROL *c = op.control;
    LBS_VOLUME *v = nullptr;
    // The class reference and the overflow flag go straight into op, so that Finish can close the
    // assignment when any later step fails.
    if (uint16_t rc = LbsSelectVolumeForStore(&row, c, hwndMonitor, pidMonitor, op.cls, coll->usStgGroupId, &op.ref, &v,
                                              &op.overflow))
        return rc;
    // Set before the mount, because Finish needs the volume to close an overflow assignment even
    // when the mount itself fails.
    op.target.volume = v;
    int16_t bucket = 0;
    {
        // The bucket fields of the table entry are shared, so they are read under the mutex, which
        // is released again before the mount.
        if (!TakeVolumeTable(c))
            return LBS_RC_INTERNAL;
        LbsChooseStoreSubdirectory(v->usBuckets > 0, static_cast<int16_t>(v->usCurrentBucket), &bucket);
        DosReleaseMutexSem(c->hmtxVolumeTable);
    }
    if (uint16_t rc = MountOne(c, area, v, op.target))
        return rc;
    std::string dir, path;
    if (uint16_t rc = TargetDirectory(c, row, layout, op.target.location, bucket, dir))
        return rc;
    if (uint16_t rc = CreateRecorded(row.szObjectName, v->lVolumeId, dir, path, fileName))
        return rc;
    // From here on the file exists and is not yet in the row, so a failure in any later step must
    // let Finish remove it.
    op.copy = path;
    op.size = row.dSize;
    // Rename has moved the staged file, so the source is read under its transition name.
    uint16_t rc = CopyInto(op.transition, path);
    if (rc == 0 && LbsSetFileAttributes(path.c_str(), LBS_MODE_READ) != 0) {
        Report(LBSMSG_EXIT, kSevDone, "CHMOD", Num(errno));
        rc = LBS_RC_STAGED_ACCESS;
    }
    if (rc == 0)
        LbsStopPoint("copied");
    // A successful removal clears op.copy, so that Finish neither deletes the file again nor adds
    // its size to the free space.
    if (rc == LBS_RC_DESTAGE_COPY) {
        // A failed copy leaves nothing on the volume.
        if (RemoveFile(path))
            op.copy.clear();
    }
    (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, 0, -1.0, rc == 0 ? -row.dSize : 0.0, 0, 1,
                                    static_cast<int32_t>(v->usCurrentBucket) + 1);
    // The row gets its new path id only after a good copy; a failure leaves the id that was
    // fetched.
    if (rc == 0)
        row.lPathId = bucket;
    return rc;
}

// The transitions of a management class, first and last.
const LBS_TRANSITION *FirstTransition(const LBS_CONTROL *c, const LBS_MGTCLASS *m)
{
    // Null for a missing class or one without transitions; the count is tested before the table is
    // looked at.
    return m && m->usTransitionCount ? LbsTransitions(c, m) : nullptr;
}
const LBS_TRANSITION *LastTransition(const LBS_CONTROL *c, const LBS_MGTCLASS *m)
{
    // With a count of 3 the last transition is at offset 2; a count of 0 must not reach the
    // subtraction.
    return m && m->usTransitionCount ? LbsTransitions(c, m) + (m->usTransitionCount - 1) : nullptr;
}

// Works on zero-terminated copies and writes both dates back only when the calculation succeeds,
// so a failed one leaves the row's dates as they were.
void ActionDate(const LBS_CONTROL *c, const LBS_MGTCLASS *m, const LBS_TRANSITION *t, LBS_OBJECTROW &row)
{
    const std::string mgt = Terminated(row.achMgtClassDate, LBS_DATE_LEN);
    // One byte longer than the row's fields and zeroed, so the copied date always ends in a zero.
    // The copies back leave that zero out, since the row's fields have no room for it.
    char stg[LBS_DATE_LEN + 1] = {}, action[LBS_DATE_LEN + 1] = {};
    std::memcpy(stg, row.achStgClassDate, LBS_DATE_LEN);
    if (LbsCalculatePendingActionDate(m, LastTransition(c, m), t, static_cast<int32_t>(std::time(nullptr)), mgt.c_str(),
                                      stg, action) == 0) {
        std::memcpy(row.achStgClassDate, stg, LBS_DATE_LEN);
        std::memcpy(row.achActionDate, action, LBS_DATE_LEN);
    }
}

// Does no rollback of its own: on an error the caller has to go through Finish(false), which ends
// the unit of work and removes the new copy.
uint16_t WriteAndCommit(LBS_OBJECTROW &row)
{
    if (LbsUpdateObjectRowDestage(&row) != 0) {
        Trace("database error");
        return LBSERR_DATABASE;
    }
    LbsStopPoint("updated");
    if (LbsCommitUnitOfWork() != 0) {
        Trace("database error");
        return LBSERR_DATABASE;
    }
    LbsStopPoint("committed");
    return 0;
}

} // namespace

ULONG LbsWaitSetting(const char *pszSetting, ULONG ulDefault)
{
    // A null name, an unset variable and an empty value all mean the default.
    const char *text = pszSetting ? std::getenv(pszSetting) : nullptr;
    // strtoul would take a sign or leading blanks: only digits are a wait.
    if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text))
        return ulDefault;
    char *end = nullptr;
    // strtoul reports overflow through errno and does not clear it on success, so it is set to 0
    // first.
    errno = 0;
    const unsigned long ms = std::strtoul(text, &end, 10);
    // "1500" gives 1500. "0" and "4294967295" give the default: zero is no wait, and 0xFFFFFFFF is
    // the value for an indefinite one. The upper bound also matters where unsigned long has 64
    // bits and larger numbers parse without an error.
    return *end == '\0' && errno == 0 && ms > 0 && ms < 0xFFFFFFFFul ? static_cast<ULONG>(ms) : ulDefault;
}

ULONG LbsPassWait(ULONG ulDefault)
{
    return LbsWaitSetting(LBS_PASS_WAIT_ENV, ulDefault);
}

BOOL32 LbsPostMonitorCommand(ULONG hwndMonitor, uint16_t usCommand)
{
    if (!hwndMonitor)
        return FALSE;
    // A child window's command goes to its parent. The desktop and the object window are only the
    // roots of the window tree, so a window directly below them gets the message itself.
    HWND target = static_cast<HWND>(hwndMonitor);
    const HWND parent = WinQueryWindow(target, QW_PARENT);
    if (parent && parent != HWND_DESKTOP && parent != HWND_OBJECT)
        target = parent;
    // TRUE says only that the message was queued; WinPostMsg does not wait until it is handled.
    return WinPostMsg(target, WM_COMMAND, MPFROM2SHORT(usCommand, LBS_CMD_HIGH_WORD), MPVOID) ? TRUE : FALSE;
}

uint16_t LbsNotifyProcess(HISO hSession, const char *pszName, uint16_t usOpcode)
{
    // A null session and a failed allocation give the same answer, LBS_RC_NO_MEMORY.
    void *msg = hSession ? LbsIsoAllocateMsg(hSession, LBS_CTLMSG_SIZE) : nullptr;
    if (!msg)
        return LBS_RC_NO_MEMORY;
    LBS_CTLFIELDS f{};
    f.usOpcode = usOpcode;
    // A null name is sent as an empty one, and a name longer than the field is cut.
    std::snprintf(f.szName, sizeof f.szName, "%s", pszName ? pszName : "");
    LbsEncodeCtlMsg(msg, &f);
    const uint16_t rc = LbsIsoSend(hSession, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
    // The message is freed here only when the send failed; after a good send it is no longer this
    // function's to free.
    if (rc != 0) {
        (void)LbsIsoDeallocateMsg(hSession, msg);
        Trace("control message " + Num(usOpcode) + " not sent: " + Num(rc));
    }
    return rc;
}

// Opens the links in the order they depend on each other and returns at the first failure, leaving
// what is open in links. LbsCloseChildLinks tests each field, so it can close a half-opened set.
uint16_t LbsOpenChildLinks(LBS_CHILD_LINKS &links, bool fEndpoint)
{
    void *state = nullptr;
    // The shared memory is only looked up, not created, so it must exist before this process asks
    // for it.
    if (DosGetNamedSharedMem(&state, "\\SHAREMEM\\DAZE", PAG_READ | PAG_WRITE) != NO_ERROR)
        return LBS_RC_NO_MEMORY;
    links.pulLogState = static_cast<ULONG *>(state);
    // Remembered because only a problem log that was started may be stopped at the end.
    links.fProblems = UtlPrbStrt(links.szName, links.pulLogState) == NO_ERROR;
    Report(9850, kSevInfo, links.szName);
    const std::string own = links.server + links.szName;
    if (uint16_t rc = LbsIsoConnect(own.c_str(), &links.pConn))
        return rc;
    if (LbsIsoInitClient((links.server + "CONS").c_str(), links.pConn, &links.pConsumer) != 0) {
        // Reset after a failure, so that closing the links does not end a client that never came
        // up; the endpoint below is handled the same way.
        links.pConsumer = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    if (fEndpoint && LbsIsoInitServer(own.c_str(), links.pConn, &links.pEndpoint) != 0) {
        links.pEndpoint = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    return 0;
}

// Closes whatever is open, carries on after errors and counts them on top of ulFailed. With
// ulFailed = 1 and two more failures the message reports 3, but the return value is 1.
ULONG LbsCloseChildLinks(LBS_CHILD_LINKS &links, HISO hSession, uint16_t usOpcode, ULONG ulFailed)
{
    ULONG failed = ulFailed;
    if (links.pControl) {
        failed += LbsCloseProcessSemaphores(links.pControl) ? 1 : 0;
        failed += LbsDeallocateControl(links.pControl) ? 1 : 0;
        links.pControl = nullptr;
    }
    // Must come before the disconnect below, since the notice travels over a session.
    if (hSession && LbsNotifyProcess(hSession, links.szName, usOpcode) != 0)
        ++failed;
    if (links.pConsumer && LbsIsoEndClient(links.pConn, links.pConsumer) != 0)
        ++failed;
    if (links.pEndpoint && LbsIsoEndServer(links.pConn, links.pEndpoint) != 0)
        ++failed;
    if (links.pConn && LbsIsoDisconnect(links.pConn) != 0)
        ++failed;
    // Reported before UtlPrbStop, while the problem log can still take it.
    Report(9808, failed ? 3 : 2, Num(static_cast<long>(failed)), links.szName);
    if (links.fProblems)
        UtlPrbStop();
    // Freed after the log is stopped, because UtlPrbStrt was given this memory.
    if (links.pulLogState)
        DosFreeMem(links.pulLogState);
    // All fields are emptied, so that a second call finds nothing left to close.
    links = LBS_CHILD_LINKS{};
    return failed ? 1 : 0;
}

uint16_t LbsAddFilesToDestagingList(const char *pszStagingPath, const void *pRecords, ULONG cRecords,
                                    LBS_DESTAGE_ENTRY *pEntries, LBS_DESTAGE_ENTRY **ppHead)
{
    // A byte pointer, because the records vary in length and the offsets between them count bytes.
    const auto *at = static_cast<const uint8_t *>(pRecords);
    std::vector<LBS_DESTAGE_ENTRY *> order;
    for (ULONG i = 0; i < cRecords; ++i) {
        const auto *rec = reinterpret_cast<const FILEFINDBUF3 *>(at);
        // The list is threaded through the caller's array, which needs cRecords entries and must
        // outlive the list; nothing is allocated for it.
        LBS_DESTAGE_ENTRY &e = pEntries[i];
        std::snprintf(e.szPath, sizeof e.szPath, "%s%s", pszStagingPath, rec->achName);
        e.fdateCreation = rec->fdateCreation;
        e.ftimeCreation = rec->ftimeCreation;
        order.push_back(&e);
        // An offset of 0 marks the last record. The count and this mark both end the walk,
        // whichever comes first.
        if (rec->oNextEntryOffset == 0)
            break;
        at += rec->oNextEntryOffset;
    }
    // By object name; among equal names the later found goes first.
    const auto key = [](const LBS_DESTAGE_ENTRY *e) {
        // The key is the text behind the first dot of the file name, cut to the compare length and
        // in upper case: "C:\S\X.obj.b" sorts as "OBJ.B". A name without a dot is its own key.
        const char *file = std::strrchr(e->szPath, '\\');
        file = file ? file + 1 : e->szPath;
        const char *dot = std::strchr(file, '.');
        std::string k = (dot ? dot + 1 : file);
        k.resize(std::min(k.size(), kCompareLength));
        // The cast keeps characters above 127 from reaching toupper as negative values, for which
        // it is undefined.
        for (char &ch : k)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return k;
    };
    // Reversing and then sorting stably puts the later found first among equal names. Found as A1,
    // B, A2, with A1 and A2 of one object name, the files become A2, B, A1 and then A2, A1, B.
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(),
                     [&](const LBS_DESTAGE_ENTRY *a, const LBS_DESTAGE_ENTRY *b) { return key(a) < key(b); });
    // The last entry gets a null pNext, which also overwrites any link left from an earlier use of
    // the array.
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->pNext = i + 1 < order.size() ? order[i + 1] : nullptr;
    *ppHead = order.empty() ? nullptr : order.front();
    return 0;
}

namespace {

uint16_t LbsDestageNewlyStoredObject(const LBS_DESTAGE_ENTRY *entry, LBS_CONTROL *c, MNT_CLIENTAREA *area, PID pid,
                                     ULONG hwnd, LBS_OBJECTROW &row, bool &destaged)
{
    Copy op;
    op.control = c;
    op.staged = entry->szPath;
    // Nothing has been done yet that Finish could undo, but the caller takes the unit of work as
    // ended, so it is rolled back here.
    if (op.Rename() != 0) {
        Trace("file access failure");
        (void)LbsRollbackUnitOfWork();
        return LBS_RC_STAGED_ACCESS;
    }
    LBS_COLLECTION *coll = nullptr;
    LBS_MGTCLASS *mgt = nullptr;
    uint16_t rc = static_cast<uint16_t>(
        LbsLookupObjectSMSInfo(c, static_cast<uint16_t>(row.sCollectionId), static_cast<uint16_t>(row.sMgtClassId),
                               static_cast<uint16_t>(row.sStgClassId), &coll, &mgt, &op.cls));
    const bool local = rc == 0 && (op.cls->ulAttributes & LBS_STC_LOCAL);
    std::string fileName;
    // A class that is not local needs no copy on a volume: the row only gets its new dates, and
    // destaged = false changes the type of the closing message.
    if (rc == 0 && !local)
        destaged = false;
    else if (rc == 0)
        rc = CopyToVolume(op, row, coll, static_cast<uint16_t>(row.sAttributes), pid, hwnd, area, fileName);
    // Row fields are set before the commit that makes them valid, and only a local class changes
    // volume, file name and status.
    if (rc == 0) {
        if (local) {
            row.lVolumeId = op.target.volume->lVolumeId;
            std::snprintf(row.szFileName, sizeof row.szFileName, "%s", fileName.c_str());
            row.chStatus = LBS_OBJ_ARCHIVED;
        }
        ActionDate(c, mgt, FirstTransition(c, mgt), row);
        rc = WriteAndCommit(row);
    }
    // What follows must not run before the commit, because it treats the new copy as the valid
    // one.
    if (rc == 0 && local) {
        op.copy.clear(); // the row points at it now
        // Making the staged file writable marks it as done. A failure is only reported: the row is
        // committed as archived, and when LbsDestageObject meets the file again still read-only,
        // it repeats this step.
        if (int32_t err = LbsSetFileAttributes(op.transition.c_str(), LBS_MODE_READ | LBS_MODE_WRITE))
            Report(LBSMSG_EXIT, kSevDone, "CHMOD", Num(err));
        if (op.overflow)
            LbsCompleteOverflowAssignment(c, op.cls, op.ref, op.target.volume, LBS_VOL_ASSIGNED);
        op.overflow = 0;
    }
    op.Finish(rc == 0);
    return rc;
}

uint16_t LbsDestageUpdatedStoredObject(const LBS_DESTAGE_ENTRY *entry, LBS_CONTROL *c, MNT_CLIENTAREA *area, PID pid,
                                       ULONG hwnd, LBS_OBJECTROW &row, bool &destaged)
{
    Copy op;
    op.control = c;
    op.staged = entry->szPath;
    if (op.Rename() != 0) {
        (void)LbsRollbackUnitOfWork();
        return LBS_RC_STAGED_ACCESS;
    }
    Mounted old;
    // Once Rename has succeeded, each return must pass through here. Otherwise the staged file
    // would keep its transition name and a volume could stay mounted.
    auto finish = [&](uint16_t rc) {
        op.Finish(rc == 0);
        DismountOne(c, old);
        return rc;
    };
    LBS_COLLECTION *coll = nullptr;
    LBS_MGTCLASS *mgt = nullptr;
    if (APIRET rc =
            LbsLookupObjectSMSInfo(c, static_cast<uint16_t>(row.sCollectionId), static_cast<uint16_t>(row.sMgtClassId),
                                   static_cast<uint16_t>(row.sStgClassId), &coll, &mgt, &op.cls))
        return finish(static_cast<uint16_t>(rc));
    // Looks up the transition that belongs to the class the object is in now; its dates are worked
    // out from this one, not from the first as for a new object.
    const LBS_TRANSITION *transition =
        LbsFindTransitionByStgClassByID(op.cls->usStgClassId, mgt->usTransitionCount, LbsTransitions(c, mgt));
    if (!transition)
        return finish(LBS_RC_NO_TRANSITION);
    LBS_VOLUME *oldVolume = LbsFindVolumeByID(row.lVolumeId, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c));
    if (!oldVolume)
        return finish(LBS_RC_OLD_VOLUME);
    // An object whose class is remote goes back to local storage: op.cls becomes the local class
    // of its old volume, searched within the collection's storage group. Without such a class the
    // destage fails.
    if (op.cls->ulAttributes & LBS_STC_REMOTE) {
        destaged = false;
        LBS_STGGROUP *group = nullptr;
        for (uint16_t i = 0; i < c->usStgGroupCount; ++i)
            if (LbsStgGroupTable(c)[i].usStgGroupId == coll->usStgGroupId)
                group = &LbsStgGroupTable(c)[i];
        op.cls = group ? LbsFindStorageClassByID(oldVolume->usStgClassId, group->usStgClassCount,
                                                 LbsStgClasses(c, group), LBS_STC_LOCAL)
                       : nullptr;
        if (!op.cls) {
            char text[LBS_STAGEPATH_SIZE + 64];
            std::snprintf(text, sizeof text, "Obj = %s StgClsId = %d", entry->szPath, oldVolume->usStgClassId);
            Report(LBS_RC_NO_STGCLASS, 1, text, "UNKNOWN ChkProb", Num(LBS_RC_NO_STGCLASS));
            return finish(LBS_RC_NO_STGCLASS);
        }
    }
    // The old volume is mounted before anything is copied, so one that cannot be reached stops the
    // destage early. It stays mounted beside the new one until finish.
    if (uint16_t rc = MountOne(c, area, oldVolume, old))
        return finish(rc);
    // Saved now, because CopyToVolume replaces the path id and the attributes are set to 0 before
    // the old copy is dealt with.
    const auto oldAttributes = static_cast<uint16_t>(row.sAttributes);
    const int32_t oldPath = row.lPathId;
    char oldFile[LBS_MAX_PATH + 1];
    // Built from the row while it still holds the old file name, which is replaced after the copy.
    if (uint16_t rc =
            LbsBuildArchivedObjectFileName(oldAttributes, row.szObjectName, old.location.c_str(), c->szVolumeRootPath,
                                           static_cast<uint16_t>(row.sCollectionId), oldPath, row.szFileName, oldFile))
        return finish(rc);
    std::string fileName;
    // Layout 0: whatever layout the old copy had, the new one goes into the default layout, so
    // sAttributes must become 0 to match.
    if (uint16_t rc = CopyToVolume(op, row, coll, 0, pid, hwnd, area, fileName))
        return finish(rc);
    row.lVolumeId = op.target.volume->lVolumeId;
    std::snprintf(row.szFileName, sizeof row.szFileName, "%s", fileName.c_str());
    row.chStatus = LBS_OBJ_ARCHIVED;
    row.sAttributes = 0;
    ActionDate(c, mgt, transition, row);
    // The old copy is recorded in the unit that repoints the row, so that a process
    // killed between the commit and its removal leaves it to the claim's breaker.
    LBS_CLAIMFILE source{};
    std::snprintf(source.szPath, sizeof source.szPath, "%s", oldFile);
    source.lVolumeId = oldVolume->lVolumeId;
    source.usKind = LBS_CLAIM_SOURCE;
    // Row, string use count, source claim and commit belong to one unit of work: the first that
    // fails skips the rest, and finish rolls everything back. The use count changes only when the
    // old path id was a key of the string table.
    if (LbsUpdateObjectRowDestage(&row) != 0 ||
        (UsesStringPath(oldAttributes) && LbsUpdateStringTableUseCount(oldPath, -1) != 0) ||
        LbsClaimRecord(row.szObjectName, &source) != 0 || LbsCommitUnitOfWork() != 0) {
        Trace("database error");
        return finish(LBSERR_DATABASE);
    }
    LbsStopPoint("repointed");
    op.copy.clear();
    if (int32_t err = LbsSetFileAttributes(op.transition.c_str(), LBS_MODE_READ | LBS_MODE_WRITE))
        Report(LBSMSG_EXIT, kSevDone, "CHMOD", Num(err));
    // The old copy goes only now that the row points at the new one.
    double oldSize = 0;
    (void)LbsGetFileSize(oldFile, &oldSize);
    // A failed removal does not fail the destage: the row is already right, and the source record
    // stays in the claim so that the file can still be found.
    const bool removed = RemoveFile(oldFile);
    if (removed)
        (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, oldVolume, 0, -1.0, oldSize, 0, 1, -1);
    // The record is dropped once the old file is gone, whether removed here or missing already.
    if (removed || StateOf(oldFile) == Staged::kMissing)
        (void)LbsClaimForgetSource(row.szObjectName, oldFile);
    // Only after the removal, since directories can go only when they no longer hold the file.
    if (NestsObjectDirectories(oldAttributes))
        (void)LbsRemoveZELDirectories(oldFile);
    if (op.overflow)
        LbsCompleteOverflowAssignment(c, op.cls, op.ref, op.target.volume, LBS_VOL_ASSIGNED);
    op.overflow = 0;
    return finish(0);
}

} // namespace

uint16_t LbsDestageObject(const LBS_DESTAGE_ENTRY *pEntry, LBS_CONTROL *pControl, PID pidMonitor, ULONG hwndMonitor,
                          MNT_CLIENTAREA *pArea)
{
    // Names with '!' are skipped quietly, with no message and no database access.
    if (std::strchr(pEntry->szPath, '!'))
        return 0;
    char name[LBS_STAGEPATH_SIZE];
    if (uint16_t rc = ObjectNameOf(pEntry->szPath, name)) {
        Trace("could not get file name");
        return rc;
    }
    Report(9853, kSevInfo, pEntry->szPath, name);
    bool destaged = true;
    uint16_t rc = 0;
    LBS_OBJECTROW row{};
    // A name longer than the column cannot be in the table, so it counts as not found without a
    // query.
    const int16_t fetched =
        std::strlen(name) > LBS_OBJNAME_LEN ? int16_t{LBS_SQL_NOT_FOUND} : LbsFetchNLockObjectRowDestage(name, &row);
    bool ended = false; // the unit of work has been ended by the branch
    // No row is not an error: the unit is ended by a commit and the file is left alone, reported
    // as not destaged.
    if (fetched == LBSERR_DESTAGE_NOT_FOUND || fetched == LBS_SQL_NOT_FOUND) {
        Trace("object not found");
        rc = static_cast<uint16_t>(LbsCommitUnitOfWork());
        destaged = false;
        ended = true;
    } else if (fetched != 0) {
        rc = static_cast<uint16_t>(fetched < 0 ? LBSERR_DATABASE : fetched);
    } else {
        // The later steps take the object name from the row, for paths and for claims.
        std::snprintf(row.szObjectName, sizeof row.szObjectName, "%s", name);
        switch (StateOf(pEntry->szPath)) {
        // ended stays false here, so the rollback at the end of the function closes the unit of
        // work.
        case Staged::kMissing:
            Report(LBSMSG_EXIT, kSevDone, "ACCESS", Num(ENOENT));
            rc = LBS_RC_STAGED_ACCESS;
            break;
        case Staged::kWritable:
            // Nothing to do for a file already marked as done; the commit only releases the unit
            // of work.
            rc = static_cast<uint16_t>(LbsCommitUnitOfWork());
            ended = true;
            break;
        case Staged::kReadOnly:
            switch (row.chStatus) {
            case LBS_OBJ_STAGED:
                rc = LbsDestageNewlyStoredObject(pEntry, pControl, pArea, pidMonitor, hwndMonitor, row, destaged);
                ended = true;
                break;
            case LBS_OBJ_RESTAGED:
                rc = LbsDestageUpdatedStoredObject(pEntry, pControl, pArea, pidMonitor, hwndMonitor, row, destaged);
                ended = true;
                break;
            case LBS_OBJ_DISCARDED:
                Trace("object has been discarded");
                rc = static_cast<uint16_t>(LbsCommitUnitOfWork());
                destaged = false;
                ended = true;
                break;
            case LBS_OBJ_ARCHIVED:
                // Row archived but file still read-only: an earlier destage committed without
                // marking the staged file. Only the mark is made up for here, and no second copy
                // is written.
                if (int32_t err = LbsSetFileAttributes(pEntry->szPath, LBS_MODE_READ | LBS_MODE_WRITE)) {
                    char text[LBS_STAGEPATH_SIZE + 32];
                    std::snprintf(text, sizeof text, "%s CHMOD errno %d", pEntry->szPath, static_cast<int>(err));
                    Report(9722, kSevFailed, text, "CHMOD STATUS ERROR", Num(err));
                    rc = static_cast<uint16_t>(err);
                } else {
                    rc = static_cast<uint16_t>(LbsCommitUnitOfWork());
                    ended = true;
                }
                break;
            default: {
                char text[LBS_STAGEPATH_SIZE + 32];
                std::snprintf(text, sizeof text, "StageFil %s status %c", pEntry->szPath, row.chStatus);
                Report(LBS_RC_UNKNOWN_STATUS, kSevFailed, text);
                rc = LBS_RC_UNKNOWN_STATUS;
            }
            }
            break;
        }
    }
    // Destaged gives 2 and a failure adds 1: 2 is a good destage, 3 a failed one, 0 an object
    // passed over, 1 one passed over with an error.
    const ULONG type = (destaged ? 2u : 0u) + (rc ? 1u : 0u);
    Report(9854, type, pEntry->szPath, name, Num(rc));
    (void)LbsSendOperatorMsg(hwndMonitor, pidMonitor, 9854, type, pEntry->szPath, name, Num(rc).c_str(), nullptr);
    // Branches that ended the unit themselves are left out, so only a unit that is still open is
    // rolled back.
    if (rc != 0 && !ended) {
        Trace("error occurred, rollback");
        (void)LbsRollbackUnitOfWork();
    }
    return rc;
}

uint16_t LbsDestageObjects(HISO hEndpoint, LBS_CONTROL *pControl, MNT_CLIENTAREA *pArea, PID pidMonitor,
                           ULONG hwndMonitor, ULONG *pfShutdown, ULONG *pfDisabled, HISO *phSession)
{
    const LBS_STAGING *staging = LbsStaging(pControl);
    // A batch size of zero or less from the settings becomes 1, so that the buffers are never
    // empty.
    const ULONG batch = pControl->sBatchSize > 0 ? static_cast<ULONG>(pControl->sBatchSize) : 1u;
    std::vector<LBS_DESTAGE_ENTRY> entries;
    std::vector<FILEFINDBUF3> records;
    try {
        entries.resize(batch);
        records.resize(batch);
    } catch (const std::bad_alloc &) {
        Trace("insufficient memory");
        return LBS_RC_NO_MEMORY;
    }
    const std::string pattern = std::string(staging->szPath) + kStagedPattern;
    HDIR hdir = 0;
    ULONG found = batch;
    uint16_t rc = LbsFindFiles(pattern.c_str(), kFindStaged, records.data(),
                               static_cast<ULONG>(records.size() * sizeof(FILEFINDBUF3)), &found, &hdir);
    // Kept apart from rc, which later finds overwrite: the handle must be closed when the first
    // find succeeded, however the loop ended.
    const bool searching = rc == 0;
    bool ending = false;
    // A find that has no more files ends the loop with its own code, which is also what the
    // function returns.
    while (rc == 0 && !ending) {
        LBS_DESTAGE_ENTRY *head = nullptr;
        LbsAddFilesToDestagingList(staging->szPath, records.data(), found, entries.data(), &head);
        Report(9852, kSevInfo, Num(static_cast<long>(found)));
        // Shutdown is looked for before each object, so a stop takes effect between two destages
        // and not inside one.
        for (LBS_DESTAGE_ENTRY *e = head; e && !*pfShutdown && !*pfDisabled; e = e->pNext) {
            ULONG shutdown = 0;
            HISO from = nullptr;
            (void)LbsCheckForShutdownMessage(hEndpoint, LBS_GROUP_DESTAGER, &shutdown, pfDisabled, &from);
            if (shutdown) {
                *pfShutdown = 1;
                *phSession = from;
            }
            // Tested again because the check just above may have set either flag. One object's
            // result is ignored, so a failed destage does not stop the batch.
            if (!*pfShutdown && !*pfDisabled)
                (void)LbsDestageObject(e, pControl, pidMonitor, hwndMonitor, pArea);
        }
        ending = *pfShutdown || *pfDisabled;
        std::fill(entries.begin(), entries.end(), LBS_DESTAGE_ENTRY{});
        // Posted after every batch, also one cut short by a shutdown. A failed post is only traced
        // and does not end the pass.
        if (!LbsPostMonitorCommand(hwndMonitor, LBS_CMD_START_PURGER)) {
            char text[80];
            std::snprintf(text, sizeof text, "destager msg to start purger to handle %lu failed",
                          static_cast<unsigned long>(hwndMonitor));
            Trace(text);
        }
        if (!ending) {
            // The find overwrites found with its result, so the full batch size has to be put back
            // before each call.
            found = batch;
            rc = LbsFindFiles(pattern.c_str(), kFindStaged, records.data(),
                              static_cast<ULONG>(records.size() * sizeof(FILEFINDBUF3)), &found, &hdir);
        }
    }
    if (searching)
        (void)LbsFindFilesClose(hdir);
    return rc;
}
