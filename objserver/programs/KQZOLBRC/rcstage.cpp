// The staging-area recovery (rcstage.h). Each object's rules run on one record:
// the first directory entry of the object that the scan takes. A rule that
// fails reports its message and ends the object's handling with that number;
// the database work is committed either way, so one bad object never holds up
// the others.
#include "rcstage.h"

#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kqz::rc {
namespace {

constexpr const char *kSource = "rcstage";
// A name with an eight-character prefix and a 50-character object part belongs to a cached object.
// Both lengths must fit, so a prefix of eight characters with a shorter object part is not taken
// for one.
constexpr std::size_t kCachedPrefix = 8;
constexpr std::size_t kCachedNameLength = 50;
// The scan's first "last name". With it, the first entry is passed over only if it is itself
// called !!! plus a transition suffix.
constexpr const char *kFirstLastName = "!!!";

bool EndsWith(const std::string &s, const char *suffix)
{
    // The length is compared first because s.size() - n would wrap round for a name shorter than
    // the suffix.
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string LastComponent(const std::string &path)
{
    // A path without a backslash is its own last component; one that ends in a backslash gives an
    // empty name.
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string &path)
{
    // Any answer but NO_ERROR counts as "not there", so the rules can't tell a missing file from
    // one the query failed on.
    FILESTATUS3 fs{};
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

int ProbeNumber()
{
    // The count runs through the whole process, so each record gets its own id: the first failed
    // rename writes RC000001 for its input and RC000002 for its output.
    static int next = 0;
    return ++next;
}

// The two records without message text that name a failed rename's or copy's files.
void Probe(const char *input, const char *output, const std::string &from, const std::string &to, uint16_t msg)
{
    // Even a ten-digit number fits: two letters, ten digits and the terminator take 13 of the 16
    // bytes.
    char id[16];
    std::snprintf(id, sizeof id, "RC%06d", ProbeNumber());
    (void)UtlPrbProb(id, kSource, msg, input, 0, 49, from.c_str(), 0);
    std::snprintf(id, sizeof id, "RC%06d", ProbeNumber());
    (void)UtlPrbProb(id, kSource, msg, output, 0, 49, to.c_str(), 0);
}

// The rules of one object over its four names and its row.
class ObjectRules {
public:
    // The context and the names are held by reference and must outlive the object. The row is
    // copied, so a size that Correct takes over counts for this object's later steps but doesn't
    // reach the caller's row.
    ObjectRules(const StageContext &ctx, const StagedName &name, const LBS_OBJECTROW &row)
        : ctx_(ctx), n_(name), row_(row)
    {
    }

    uint16_t Run(StagedKind kind)
    {
        // The kind is that of the entry the scan took, not of the files that exist. An answer of 0
        // lets the caller delete the remaining transition files; a message number, even of a mere
        // notice, keeps them. A rule that leaves its right copy under a transition name must
        // therefore not answer 0.
        switch (kind) {
        case StagedKind::kBackup: return LbsRecoverBackupFile();
        case StagedKind::kDelete: return LbsRecoverDeletedFile();
        case StagedKind::kRename: return LbsRecoverRenamedFile();
        case StagedKind::kPlain: return LbsRecoverPlainFile();
        default: return 0;
        }
    }

private:
    // For these two statuses the rules keep a copy or fetch one from the volume. For the others a
    // staged file may go without a replacement.
    bool Protected() const { return row_.chStatus == LBS_OBJ_STAGED || row_.chStatus == LBS_OBJ_RESTAGED; }

    // Gives its message back so that a rule can report and end in one statement. The number is the
    // same for a failure and a notice; only the failed flag and the severity, 5 or 4, tell them
    // apart.
    uint16_t Report(uint16_t msg, bool failed, const std::string &ins1 = {}, const std::string &ins2 = {})
    {
        (void)UtlPrbMsg(msg, failed ? 5 : 4, nullptr, kSource, __LINE__, msg, nullptr, ins1.c_str(), ins2.c_str());
        // The sink is optional, and calling an empty std::function would throw.
        if (ctx_.onReport)
            ctx_.onReport(StageReport{msg, failed, ins1, ins2});
        return msg;
    }

    // Each step answers 0 or the message it reported.
    uint16_t Size(const std::string &path, double &size)
    {
        return LbsGetFileSize(path.c_str(), &size) == 0 ? 0 : Report(kMsgSizeUnreadable, true, path);
    }
    // Whether the file has the catalogued size; a size that cannot be read counts as a mismatch.
    bool Matches(const std::string &path)
    {
        // A size that can't be read has already been reported by Size when this answers false, so
        // the caller goes on as for a wrong size. The sizes are compared exactly, with no
        // tolerance.
        double size = -1;
        return Size(path, size) == 0 && size == row_.dSize;
    }
    uint16_t ReadOnly(const std::string &path)
    {
        return LbsSetFileAttributes(path.c_str(), LBS_MODE_READ) == 0 ? 0 : Report(kMsgPermission, true, path);
    }
    uint16_t Writable(const std::string &path)
    {
        return LbsSetFileAttributes(path.c_str(), LBS_MODE_READ | LBS_MODE_WRITE) == 0
                   ? 0
                   : Report(kMsgPermission, true, path);
    }
    uint16_t Remove(const std::string &path)
    {
        return LbsDeleteFile(path.c_str()) == 0 ? 0 : Report(kMsgDeleteFailed, true, path);
    }
    uint16_t Move(const std::string &from, const std::string &to)
    {
        if (LbsRenameFile(from.c_str(), to.c_str()) == 0)
            return 0;
        // One message goes out with both names, then a record for each name, so the two paths can
        // be found separately.
        Report(kMsgRenameFailed, true, from, to);
        Probe("Rename input %s", "Rename output %s", from, to, kMsgRenameFailed);
        return kMsgRenameFailed;
    }
    // The catalogue takes the file's size.
    uint16_t Correct(const std::string &path)
    {
        double size = 0;
        if (uint16_t rc = Size(path, size))
            return rc;
        // The update is not committed here; the unit of work ends in LbsRecoverStagedObject. If it
        // fails, the row copy keeps the old size.
        if (LbsUpdateObjectSize(row_.szObjectName, size) != 0)
            return Report(kMsgSizeCorrected, true, path);
        // Later Matches calls on this object compare with the new size, in line with the
        // catalogue.
        row_.dSize = size;
        return 0;
    }
    // The same, its outcome always reported.
    uint16_t CorrectReported(const std::string &path)
    {
        const uint16_t rc = Correct(path);
        // Correct reports a failed update itself, so that case isn't reported twice. Success gives
        // 9727 as a notice, and an unreadable size gives 9726 followed by 9727 as a failure. The
        // answer is 9727 in all three cases, which keeps the caller from deleting the file as a
        // leftover.
        if (rc != kMsgSizeCorrected)
            Report(kMsgSizeCorrected, rc != 0, path);
        return kMsgSizeCorrected;
    }
    // Makes a copy read-only and gives it P's name.
    uint16_t Promote(const std::string &from)
    {
        // Read-only comes before the rename so that the copy is never writable under P's name. If
        // either step fails, the file stays under its transition name for a later run.
        if (uint16_t rc = ReadOnly(from))
            return rc;
        return Move(from, n_.p);
    }

    uint16_t LbsRecoverPlainFile()
    {
        if (!Exists(n_.p))
            return 0;
        // B is asked for before R and R before D, since the backup rules also settle an R, and the
        // rename rules hand over to them when there is a B. The backup rules call neither of the
        // others, so the handover can't go round in a circle.
        if (Exists(n_.b))
            return LbsRecoverBackupFile();
        if (Exists(n_.r))
            return LbsRecoverRenamedFile();
        if (Exists(n_.d))
            return LbsRecoverDeletedFile();
        switch (row_.chStatus) {
        // The same mismatch ends differently by status. With 1000 catalogued and a P of 800, 'S'
        // sets the catalogue to 800, 'A' deletes P, and 'U' copies P back from the volume.
        case LBS_OBJ_STAGED:
            if (uint16_t rc = ReadOnly(n_.p))
                return rc;
            if (!Matches(n_.p)) {
                Report(kMsgSizeDiffers, false, n_.p);
                // On success this answers 0 although a notice went out, so the caller still clears
                // leftovers.
                return Correct(n_.p);
            }
            return 0;
        case LBS_OBJ_ARCHIVED:
            if (uint16_t rc = Writable(n_.p))
                return rc;
            // A P whose size can't be read counts as a mismatch and is deleted too.
            return Matches(n_.p) ? 0 : Remove(n_.p);
        case LBS_OBJ_RESTAGED:
            if (Matches(n_.p))
                return ReadOnly(n_.p);
            Report(kMsgSizeDiffers, false, n_.p);
            return Restore(false);
        case LBS_OBJ_DISCARDED: return Remove(n_.p);
        default: return 0;
        }
    }

    uint16_t LbsRecoverBackupFile()
    {
        // The list of a batch is built before its first object is handled, so an earlier entry's
        // rules may already have renamed or deleted this file. Nothing is left to do then.
        if (!Exists(n_.b))
            return 0;
        if (!Protected())
            return Remove(n_.b);
        // R is settled first, so that only B and P remain to be compared. Beside a P it is
        // deleted; without one it becomes P and is judged below like any other P.
        if (Exists(n_.r)) {
            if (uint16_t rc = Exists(n_.p) ? Remove(n_.r) : Move(n_.r, n_.p))
                return rc;
        }
        const bool staged = row_.chStatus == LBS_OBJ_STAGED;
        if (!Exists(n_.p)) {
            // Without a P, a B of the right size is simply put back. If the size is wrong, 'U' is
            // restored from the volume while 'S' keeps B and changes the catalogue.
            if (Matches(n_.b))
                return Promote(n_.b);
            if (!staged)
                return Restore(false);
            // The catalogue is corrected before the rename: if the update fails, B still has its
            // own name and the next run meets the same situation.
            if (uint16_t rc = Correct(n_.b))
                return rc;
            if (uint16_t rc = Promote(n_.b))
                return rc;
            return Report(kMsgSizeDiffers, false, n_.p);
        }
        // A B of the catalogued size wins without a look at P's size. P is deleted first because B
        // takes over its name.
        if (Matches(n_.b)) {
            if (uint16_t rc = Remove(n_.p))
                return rc;
            return Promote(n_.b);
        }
        // Neither file is kept for 'U' here, whatever P's size, because the volume supplies a new
        // P. B goes in the caller's cleanup once Restore answers 0.
        if (!staged) {
            if (uint16_t rc = Remove(n_.p))
                return rc;
            return Restore(false);
        }
        if (Matches(n_.p)) {
            if (uint16_t rc = ReadOnly(n_.p))
                return rc;
            return Report(kMsgSizeDiffers, false, n_.p);
        }
        // Neither file fits, and B is preferred. With 1000 catalogued, a P of 700 and a B of 900,
        // P is deleted, the catalogue takes 900 and B becomes P.
        if (uint16_t rc = Remove(n_.p))
            return rc;
        if (uint16_t rc = Correct(n_.b))
            return rc;
        if (uint16_t rc = Promote(n_.b))
            return rc;
        return Report(kMsgSizeDiffers, false, n_.p);
    }

    uint16_t LbsRecoverDeletedFile()
    {
        if (!Exists(n_.d))
            return 0;
        if (row_.chStatus == LBS_OBJ_DISCARDED)
            return Remove(n_.d);
        const bool staged = row_.chStatus == LBS_OBJ_STAGED;
        if (!Protected()) {
            // For statuses that need no staged copy, a D of the right size is made writable and
            // becomes P again. Any other D is deleted. When there is a P, D goes in any case and P
            // is judged by its own size.
            if (!Exists(n_.p)) {
                if (!Matches(n_.d))
                    return Remove(n_.d);
                if (uint16_t rc = Writable(n_.d))
                    return rc;
                return Move(n_.d, n_.p);
            }
            if (uint16_t rc = Remove(n_.d))
                return rc;
            return Matches(n_.p) ? Writable(n_.p) : Remove(n_.p);
        }
        if (Exists(n_.p)) {
            // P's attributes aren't touched on this way out; the last step of
            // LbsRecoverStagedObject makes it read-only.
            if (Matches(n_.p))
                return Remove(n_.d);
            if (uint16_t rc = Remove(n_.p))
                return rc;
            if (!staged) {
                if (uint16_t rc = Remove(n_.d))
                    return rc;
                return Restore(false);
            }
            if (Matches(n_.d))
                return Promote(n_.d);
            // D keeps its name after the correction. With 1000 catalogued and a D of 900, this run
            // sets the catalogue to 900; the next finds no P and a matching D, and promotes it.
            CorrectReported(n_.d);
            return Report(kMsgSizeDiffers, false, n_.d);
        }
        // For 'U' the volume's copy is taken even where D has the right size. D is then a leftover
        // for the caller to delete if the restore answers 0.
        if (!staged)
            return Restore(false);
        if (Matches(n_.d))
            return Promote(n_.d);
        Report(kMsgSizeDiffers, false, n_.d);
        return CorrectReported(n_.d);
    }

    // An 'S' object's R when P is gone: R becomes P when it matches, else the
    // catalogue takes R's size and R waits for the next run.
    uint16_t StagedRenameWithoutP()
    {
        // Neither way out here may lose R: it is either renamed to P or kept by the message
        // number, since the caller deletes leftovers only on 0.
        if (Matches(n_.r))
            return Promote(n_.r);
        Report(kMsgSizeDiffers, false, n_.r);
        return CorrectReported(n_.r);
    }

    uint16_t LbsRecoverRenamedFile()
    {
        if (!Exists(n_.r))
            return 0;
        // An R beside a B is settled by the backup rules, so the cases below can count on there
        // being no B.
        if (Exists(n_.b))
            return LbsRecoverBackupFile();
        switch (row_.chStatus) {
        case LBS_OBJ_STAGED:
            if (!Exists(n_.p))
                return StagedRenameWithoutP();
            if (Matches(n_.p)) {
                if (uint16_t rc = Remove(n_.r))
                    return rc;
                const bool failed = LbsSetFileAttributes(n_.p.c_str(), LBS_MODE_READ) != 0;
                // The message goes out whether or not the attribute could be set, and only its
                // failed flag shows which.
                return Report(kMsgPermission, failed, n_.p);
            }
            if (LbsDeleteFile(n_.p.c_str()) != 0)
                return kMsgDeleteFailed;
            return StagedRenameWithoutP();
        // An archived object needs neither file. R's own result is ignored because the caller's
        // cleanup tries an R that is still there once more, provided P's removal gave 0.
        case LBS_OBJ_ARCHIVED: (void)LbsDeleteFile(n_.r.c_str()); return Exists(n_.p) ? Remove(n_.p) : 0;
        case LBS_OBJ_RESTAGED:
            if (Exists(n_.p)) {
                if (Matches(n_.p)) {
                    if (uint16_t rc = Remove(n_.r))
                        return rc;
                    return ReadOnly(n_.p);
                }
                if (uint16_t rc = Remove(n_.p))
                    return rc;
                if (Matches(n_.r))
                    return Promote(n_.r);
                Report(kMsgSizeDiffers, false, n_.r);
                // The one restore that fits the file to the catalogue rather than the catalogue to
                // the file.
                return Restore(true);
            }
            if (Matches(n_.r))
                return Promote(n_.r);
            Report(kMsgSizeDiffers, false, n_.r);
            return Restore(false);
        default: return Remove(n_.r);
        }
    }

    // Cuts or extends P to the catalogued size.
    uint16_t LbsSetFileLength()
    {
        HFILE hf = 0;
        ULONG action = 0;
        (void)LbsSetFileAttributes(n_.p.c_str(), LBS_MODE_READ | LBS_MODE_WRITE);
        // The attribute is set to writable first because a read-only file can't be opened for
        // writing. The open action creates nothing, so a missing P ends in an error, not an empty
        // file.
        APIRET rc = DosOpen(n_.p.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
        if (rc != NO_ERROR)
            return Report(kMsgSizeCorrected, true, n_.p, "CHSIZE");
        rc = DosSetFileSize(hf, static_cast<uint64_t>(row_.dSize));
        // The handle is closed and the attribute put back before either result is looked at, so a
        // failed resize leaves no open file. Its error is reported ahead of one from the close.
        const APIRET closed = DosClose(hf);
        (void)LbsSetFileAttributes(n_.p.c_str(), LBS_MODE_READ);
        if (rc != NO_ERROR)
            return Report(kMsgSizeCorrected, true, n_.p, "CHSIZE");
        if (closed != NO_ERROR)
            return Report(kMsgSizeCorrected, true, n_.p, "CLOSE");
        return 0;
    }

    // Copies P back from the object's volume; the volume is dismounted again.
    uint16_t Restore(bool cutToSize)
    {
        LBS_CONTROL *c = ctx_.control;
        LBS_VOLUME *volume =
            c ? LbsFindVolumeByID(row_.lVolumeId, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c)) : nullptr;
        // Without the volume's record or a client area there is nothing to mount, and P is left as
        // it is.
        if (!volume || !ctx_.area)
            return kNoVolume;
        MNT_VOLKEY key{};
        MNT_VOLINFO info{};
        uint16_t mountId = 0;
        if (LbsMountVolume(ctx_.area, volume->szLabel, volume->ulSerial, static_cast<uint16_t>(row_.sStgClassId),
                           SEM_INDEFINITE_WAIT, &key, &info, &mountId) != 0) {
            char serial[16];
            std::snprintf(serial, sizeof serial, "%08X", volume->ulSerial);
            return Report(kMsgMountFailed, true, volume->szLabel, serial);
        }
        // From here on nothing returns early: each outcome is kept in rc so that the volume is
        // dismounted below.
        uint16_t rc = 0;
        char source[LBS_MAX_PATH + 1] = {};
        // The source path needs the location the mount returned. If it can't be built, the copy
        // isn't tried, and both cases share one message.
        if (LbsBuildArchivedObjectFileName(static_cast<uint16_t>(row_.sAttributes), row_.szObjectName, info.szLocation,
                                           c->szVolumeRootPath, static_cast<uint16_t>(row_.sCollectionId), row_.lPathId,
                                           row_.szFileName, source) != 0 ||
            LbsOSFileCopy(source, n_.p.c_str()) != 0) {
            rc = Report(kMsgCopyFailed, true, source, n_.p);
            Probe("Copy input %s", "Copy output %s", source, n_.p, kMsgCopyFailed);
        } else if ((rc = ReadOnly(n_.p)) == 0 && !Matches(n_.p)) {
            // The copy's size differs from the row's. With 1000 catalogued and 1200 on the volume,
            // cutToSize cuts P to 1000; otherwise the catalogue takes 1200. Both then answer 9723,
            // so transition files stay for the next run.
            if (cutToSize) {
                rc = LbsSetFileLength();
                if (rc == 0)
                    rc = Report(kMsgSizeDiffers, false, n_.p);
            } else if ((rc = Correct(n_.p)) == 0) {
                rc = Report(kMsgSizeDiffers, false, n_.p);
            }
        }
        (void)LbsDismountVolume(mountId);
        return rc;
    }

    const StageContext &ctx_;
    const StagedName &n_;
    LBS_OBJECTROW row_;
};

// The object server's problem report and the test's sink.
void ReportPlain(const StageContext &ctx, uint16_t msg, bool failed, const std::string &ins1,
                 const std::string &ins2 = {})
{
    (void)UtlPrbMsg(msg, failed ? 5 : 4, nullptr, kSource, __LINE__, msg, nullptr, ins1.c_str(), ins2.c_str());
    if (ctx.onReport)
        ctx.onReport(StageReport{msg, failed, ins1, ins2});
}

void RemoveInvalid(const StageContext &ctx, const std::string &path)
{
    // A failure is only reported. The caller goes on to its commit, and the file stays for the
    // next run.
    if (LbsDeleteFile(path.c_str()) != 0)
        ReportPlain(ctx, kMsgDeleteFailed, true, path);
}

// Moves a file named for the wrong collection to the row's. Answers whether the
// object's rules go on with the corrected names (nm is updated then).
bool FixCollection(const StageContext &ctx, StagedName &nm, int16_t rowCollection, std::string &movedTo)
{
    char from[8], to[8];
    // The search is for the five-digit form. A name such as 12.X parses as collection 12 but
    // doesn't contain 00012, so it is reported and left alone.
    std::snprintf(from, sizeof from, "%05hu", static_cast<unsigned short>(nm.collection));
    std::snprintf(to, sizeof to, "%05hu", static_cast<unsigned short>(rowCollection));
    // Only the file's own name carries its collection; the directory's digits never count.
    const std::size_t base = nm.path.size() - LastComponent(nm.path).size();
    const std::size_t at = nm.path.find(from, base);
    if (at == std::string::npos) {
        ReportPlain(ctx, kMsgNoCollectionText, false, nm.path);
        return false;
    }
    std::string corrected = nm.path;
    corrected.replace(at, std::strlen(from), to);
    // The right name is free, so the file is only renamed: 00003.X becomes 00007.X for a row in
    // collection 7. Its rules don't run in this call. The caller gets the new path to make the
    // file read-only, since nm still holds the old names.
    if (!Exists(corrected)) {
        if (LbsRenameFile(nm.path.c_str(), corrected.c_str()) != 0) {
            ReportPlain(ctx, kMsgRenameFailed, true, nm.path, corrected);
            Probe("Rename input %s", "Rename output %s", nm.path, corrected, kMsgRenameFailed);
            return false;
        }
        if (LbsParseStagedFileName(corrected).collection > 0)
            ReportPlain(ctx, kMsgRenamedCollection, false, corrected);
        movedTo = corrected;
        return false;
    }
    // The right name is taken, so the misnamed file is deleted and the rules go on with the file
    // already there.
    if (LbsDeleteFile(nm.path.c_str()) != 0) {
        ReportPlain(ctx, kMsgDeleteFailed, true, nm.path);
        return false;
    }
    const StagedKind kind = nm.kind;
    // All the names have to be rebuilt, as the rules and the cleanup reach the files only through
    // p, b, r and d.
    nm = LbsParseStagedFileName(corrected);
    nm.kind = kind;
    return true;
}

uint16_t LbsRecoverStagedObject(const StageContext &ctx, const std::string &path)
{
    StagedName nm = LbsParseStagedFileName(path);
    // A name that gives no collection above 0, or has an exclamation mark outside the three
    // suffixes, can't be matched to a row, so the file is deleted.
    if (nm.collection <= 0 || nm.kind == StagedKind::kOther) {
        RemoveInvalid(ctx, nm.path);
        return static_cast<uint16_t>(LbsCommitUnitOfWork());
    }
    if (nm.cached)
        return static_cast<uint16_t>(LbsCommitUnitOfWork());
    LBS_OBJECTROW row{};
    const int16_t read = LbsQueryObjectCatalogRetrieve(nm.object.c_str(), &row);
    if (read == LBS_SQL_NOT_FOUND) {
        RemoveInvalid(ctx, nm.path);
        return static_cast<uint16_t>(LbsCommitUnitOfWork());
    }
    if (read != 0) {
        ReportPlain(ctx, kMsgCatalogueFailed, true, nm.path, std::to_string(read));
        return static_cast<uint16_t>(LbsCommitUnitOfWork());
    }
    // The rules use the name in the row to update the size and to build the path on the volume, so
    // it must be the one the row was read with.
    std::snprintf(row.szObjectName, sizeof row.szObjectName, "%s", nm.object.c_str());
    bool go = true;
    std::string movedTo;
    if (row.sCollectionId != nm.collection)
        go = FixCollection(ctx, nm, row.sCollectionId, movedTo);
    LBS_COLLECTION *collection = nullptr;
    LBS_MGTCLASS *mgtClass = nullptr;
    LBS_STGCLASS *stgClass = nullptr;
    if (go && ctx.control &&
        LbsLookupObjectSMSInfo(ctx.control, static_cast<uint16_t>(row.sCollectionId),
                               static_cast<uint16_t>(row.sMgtClassId), static_cast<uint16_t>(row.sStgClassId),
                               &collection, &mgtClass, &stgClass) != 0)
        go = false;
    // Only a 0 from the rules allows the cleanup. After a message number a transition file may be
    // the one good copy, such as a D whose size the catalogue has just taken.
    if (go && ObjectRules(ctx, nm, row).Run(nm.kind) == 0) {
        bool cleaned = false;
        for (const std::string *leftover : {&nm.b, &nm.r, &nm.d})
            if (Exists(*leftover)) {
                RemoveInvalid(ctx, *leftover);
                cleaned = true;
            }
        // A plain file whose transition files decided its rules meets its own status
        // rules now, rather than on the next run.
        if (cleaned && nm.kind == StagedKind::kPlain && Exists(nm.p))
            (void)ObjectRules(ctx, nm, row).Run(StagedKind::kPlain);
    }
    // The only copy stays read-only whatever the rules found it as or failed at, so the
    // purger never takes it; a file moved to its right collection is that copy too.
    const bool onlyCopy = row.chStatus == LBS_OBJ_STAGED || row.chStatus == LBS_OBJ_RESTAGED;
    for (const std::string *copy : {&nm.p, &movedTo})
        if (onlyCopy && !copy->empty() && Exists(*copy) && LbsSetFileAttributes(copy->c_str(), LBS_MODE_READ) != 0)
            ReportPlain(ctx, kMsgPermission, true, *copy);
    // The commit's code is all the caller learns. A rule's message never stops the scan, but a
    // failed commit does.
    return static_cast<uint16_t>(LbsCommitUnitOfWork());
}

// The paths of one batch of directory entries, in their order. The transition
// files that follow the last entry taken (its own name with a suffix) are
// not taken again: that entry's rules deal with them. last carries over from
// batch to batch.
std::vector<std::string> LbsBuildStagedFileList(const std::string &dir, const FILEFINDBUF3 *entries, ULONG found,
                                                std::string &last)
{
    std::vector<std::string> batch;
    const char *entry = reinterpret_cast<const char *>(entries);
    for (ULONG i = 0; i < found; ++i) {
        const auto *f = reinterpret_cast<const FILEFINDBUF3 *>(entry);
        // The name is taken by its stored length and doesn't depend on a terminator.
        const std::string name(f->achName, f->cchName);
        const bool transitionOfLast =
            name == last + kBackupSuffix || name == last + kRenameSuffix || name == last + kDeleteSuffix;
        if (!name.empty() && !transitionOfLast) {
            batch.push_back(dir + name);
            // Only an entry that is taken becomes the last name. For A, A.BAK!, A.REN! and B.DEL!
            // the batch is A and B.DEL!, because A.REN! is still compared with A.
            last = name;
        }
        // An offset of 0 marks the last entry; following it would read the same entry again.
        if (f->oNextEntryOffset == 0)
            break;
        entry += f->oNextEntryOffset;
    }
    return batch;
}

} // namespace

StagedName LbsParseStagedFileName(const std::string &path)
{
    StagedName nm;
    nm.path = path;
    const std::string name = LastComponent(path);
    // The suffixes are tested before the search for an exclamation mark, because each contains one
    // and would otherwise be classed as kOther.
    if (EndsWith(name, kBackupSuffix))
        nm.kind = StagedKind::kBackup;
    else if (EndsWith(name, kRenameSuffix))
        nm.kind = StagedKind::kRename;
    else if (EndsWith(name, kDeleteSuffix))
        nm.kind = StagedKind::kDelete;
    else
        nm.kind = name.find('!') == std::string::npos ? StagedKind::kPlain : StagedKind::kOther;
    // The three suffixes are all five characters long, so the length of one serves to cut off any
    // of them.
    nm.p = nm.kind == StagedKind::kPlain || nm.kind == StagedKind::kOther
               ? path
               : path.substr(0, path.size() - std::strlen(kBackupSuffix));
    nm.b = nm.p + kBackupSuffix;
    nm.r = nm.p + kRenameSuffix;
    nm.d = nm.p + kDeleteSuffix;
    // The object name comes from P's own component, so a dot in a directory never counts.
    const std::string pname = LastComponent(nm.p);
    // Only the first dot separates: 00012.A.B is collection 12 and object A.B.
    const std::size_t dot = pname.find('.');
    const std::string prefix = dot == std::string::npos ? pname : pname.substr(0, dot);
    nm.object = dot == std::string::npos ? std::string() : pname.substr(dot + 1);
    if (prefix.size() == kCachedPrefix && nm.object.size() == kCachedNameLength) {
        nm.cached = true;
        // A cached name has no collection digits. The 1 merely gets it past the caller's test for
        // an invalid collection, so that it is left and not deleted.
        nm.collection = 1;
        return nm;
    }
    // At most five digits are accepted, so atoi can't overflow. A prefix of 00000 gives 0, which
    // is invalid like one with a letter in it.
    bool digits = !prefix.empty() && prefix.size() <= 5;
    for (char ch : prefix)
        digits = digits && ch >= '0' && ch <= '9';
    nm.collection = digits && !nm.object.empty() ? std::atoi(prefix.c_str()) : 0;
    return nm;
}

uint16_t LbsRecoverStagingArea(const StageContext &ctx)
{
    // A path in the context goes before the control block's. With neither there is nothing to
    // scan.
    std::string dir = ctx.staging;
    if (dir.empty() && ctx.control)
        if (const LBS_STAGING *s = LbsStaging(ctx.control))
            dir = s->szPath;
    if (dir.empty())
        return LBS_RC_NULL_ARGUMENT;
    if (dir.back() != '\\')
        dir += '\\';
    // A copy into staging that its process did not live to finish is under a
    // name no search shows: it goes first, or it would hold its space for good.
    (void)KqzRemoveCopyLeftovers(dir.c_str(), nullptr);
    const std::string pattern = dir + "*";
    std::vector<FILEFINDBUF3> buffer(LBS_STAGE_FIND_MAX);
    HDIR hdir = 0;
    // Kept outside the loop because a plain file may end one batch and its transition files begin
    // the next.
    std::string last = kFirstLastName;
    uint16_t result = 0;
    for (;;) {
        // The call takes the room in the buffer and gives back the number of entries through the
        // same variable, so it is set again for every batch.
        ULONG found = LBS_STAGE_FIND_MAX;
        const uint16_t rc = LbsFindFiles(pattern.c_str(), FILE_READONLY | FILE_HIDDEN | FILE_ARCHIVED, buffer.data(),
                                         static_cast<ULONG>(buffer.size() * sizeof(FILEFINDBUF3)), &found, &hdir);
        // The scan ends on an empty batch or on any code from the search. That code isn't passed
        // on: result holds commit codes only.
        if (rc != 0 || found == 0)
            break;
        for (const std::string &path : LbsBuildStagedFileList(dir, buffer.data(), found, last)) {
            result = LbsRecoverStagedObject(ctx, path);
            if (ctx.afterObject)
                ctx.afterObject();
            if (result != 0)
                break;
        }
        // The break above leaves only the batch. This one ends the scan, and the search handle is
        // still closed below.
        if (result != 0)
            break;
    }
    if (hdir != 0)
        (void)LbsFindFilesClose(hdir);
    return result;
}

uint16_t LbsSyncStageSpace(LBS_STAGING *staging)
{
    if (!staging)
        return LBS_RC_NULL_ARGUMENT;
    // The sum goes into a local first, so a failed count leaves the old figure in the record.
    double used = 0;
    const uint16_t rc = LbsSynchronizeStageAreaInfo(staging->szPath, &used);
    if (rc == 0)
        staging->dSpaceUsed = used;
    return rc;
}

} // namespace kqz::rc
