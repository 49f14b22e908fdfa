/*
 * A session's undecided work (see kqzlbwork.h), kept as claim-file records of
 * the work kinds. A row's image travels in the record's path column in one
 * fixed-width text form (EncodeRow, DecodeRow); a file's path is the path.
 *
 * Settling one object is one unit of work: the file steps first, then the row
 * steps and the deletion of the object's records, then the commit. Every step
 * can be run again with the same outcome (a rename back only while the
 * transition file is there, a removal of what is gone is no failure), so a
 * crash in the middle leaves records that the recovery settles to the same end.
 */
#include "dbint.h"
#include "ordwork.h"

#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbwork.h"

#include "kqz/dos_proc.h"
#include "kqzcmn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

const StatementText kWorkOf("SELECT CLF_PATH, CLF_VOLUMEID, CLF_KIND FROM BASE_CLAIMFILES "
                            "WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ? AND CLF_KIND >= 2");
const StatementText kWorkObjects("SELECT DISTINCT CLF_OBJECTNAME FROM BASE_CLAIMFILES "
                                 "WHERE CLF_PROCESS = ? AND CLF_KIND >= 2");
const StatementText kOthersWorkOf("SELECT COUNT(*) FROM BASE_CLAIMFILES "
                                  "WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS <> ? AND CLF_KIND >= 2");
const StatementText kRowWorkOf("SELECT COUNT(*) FROM BASE_CLAIMFILES "
                               "WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ? AND CLF_KIND IN (2, 3)");
const StatementText kDeleteWork("DELETE FROM BASE_CLAIMFILES "
                                "WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ? AND CLF_KIND >= 2");
// A new row is deleted while it names no volume; once the destager has copied its
// part to a volume it is marked discarded instead, so that the migrator's discard
// removes the volume file with it and no file is left that no row names.
const StatementText kDeleteObject("DELETE FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ? AND OBJ_VOLUMEID = 0");
const StatementText kDiscardObject("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D', OBJ_ACTIONDATE = ? "
                                   "WHERE OBJ_OBJECTNAME = ? AND OBJ_VOLUMEID <> 0");

static_assert(LBS_WORK_NEWROW == LBS_CLAIM_SOURCE + 1, "the work kinds follow the claim kinds");

// The row image's fields and widths, in order: collection, management class,
// storage class, volume, path, file name, attributes, status, size, created,
// referenced, action date, management-class date, storage-class date, retention.
// An image written before the content's stamp was kept ends after the retention.
constexpr int kImageWidthBeforeStamp =
    6 + 6 + 6 + 11 + 11 + LBS_FILENAME_LEN + 6 + 1 + 24 + LBS_TIMESTAMP_LEN * 2 + LBS_DATE_LEN * 3 + 11;
constexpr int kImageWidth = kImageWidthBeforeStamp + LBS_TIMESTAMP_LEN;
static_assert(kImageWidth <= LBS_STRING_LEN, "a row image fits a record's path");

std::string Fixed(const char *p, std::size_t width)
{
    std::string s(p, strnlen(p, width));
    s.resize(width, ' ');
    return s;
}

std::string EncodeRow(const LBS_OBJECTROW &r)
{
    char text[LBS_STRING_LEN + 1];
    std::snprintf(text, sizeof text, "%6d%6d%6d%11d%11d%-12.12s%6d%c%24.17g", r.sCollectionId, r.sMgtClassId,
                  r.sStgClassId, static_cast<int>(r.lVolumeId), static_cast<int>(r.lPathId), r.szFileName,
                  r.sAttributes, r.chStatus ? r.chStatus : ' ', r.dSize);
    std::string s = text;
    s += Fixed(r.achCreateDate, LBS_TIMESTAMP_LEN);
    s += Fixed(r.achReferencedDate, LBS_TIMESTAMP_LEN);
    s += Fixed(r.achActionDate, LBS_DATE_LEN);
    s += Fixed(r.achMgtClassDate, LBS_DATE_LEN);
    s += Fixed(r.achStgClassDate, LBS_DATE_LEN);
    std::snprintf(text, sizeof text, "%11d", static_cast<int>(r.lRetention));
    return s + text + Fixed(r.achContentStamp, LBS_TIMESTAMP_LEN);
}

// False for a text that is not an image of EncodeRow's.
bool DecodeRow(std::string_view name, const std::string &s, LBS_OBJECTROW &r)
{
    r = LBS_OBJECTROW{};
    const bool stamped = s.size() == static_cast<std::size_t>(kImageWidth);
    if ((!stamped && s.size() != static_cast<std::size_t>(kImageWidthBeforeStamp)) || name.size() > LBS_OBJNAME_LEN)
        return false;
    std::size_t at = 0;
    auto take = [&](std::size_t width) {
        std::string part = s.substr(at, width);
        at += width;
        return part;
    };
    auto number = [&](std::size_t width) { return std::strtol(take(width).c_str(), nullptr, 10); };
    std::memcpy(r.szObjectName, name.data(), name.size());
    r.sCollectionId = static_cast<int16_t>(number(6));
    r.sMgtClassId = static_cast<int16_t>(number(6));
    r.sStgClassId = static_cast<int16_t>(number(6));
    r.lVolumeId = static_cast<int32_t>(number(11));
    r.lPathId = static_cast<int32_t>(number(11));
    std::string file = take(LBS_FILENAME_LEN);
    file.erase(file.find_last_not_of(' ') + 1);
    std::memcpy(r.szFileName, file.data(), file.size());
    r.sAttributes = static_cast<int16_t>(number(6));
    r.chStatus = take(1)[0];
    r.dSize = std::strtod(take(24).c_str(), nullptr);
    std::memcpy(r.achCreateDate, take(LBS_TIMESTAMP_LEN).data(), LBS_TIMESTAMP_LEN);
    std::memcpy(r.achReferencedDate, take(LBS_TIMESTAMP_LEN).data(), LBS_TIMESTAMP_LEN);
    std::memcpy(r.achActionDate, take(LBS_DATE_LEN).data(), LBS_DATE_LEN);
    std::memcpy(r.achMgtClassDate, take(LBS_DATE_LEN).data(), LBS_DATE_LEN);
    std::memcpy(r.achStgClassDate, take(LBS_DATE_LEN).data(), LBS_DATE_LEN);
    r.lRetention = static_cast<int32_t>(number(11));
    std::memset(r.achContentStamp, ' ', LBS_TIMESTAMP_LEN);
    if (stamped)
        std::memcpy(r.achContentStamp, take(LBS_TIMESTAMP_LEN).data(), LBS_TIMESTAMP_LEN);
    return true;
}

struct Work {
    uint16_t kind = 0;
    std::string path;
    int32_t volume = 0;
};

int32_t WorkOf(std::string_view name, int64_t process, std::vector<Work> &out)
{
    Query q(kWorkOf);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    q.BindInt(2, process);
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        Work w;
        char path[LBS_STRING_LEN + 2] = {};
        int16_t kind = 0;
        (void)q.GetVarchar(0, path, sizeof path);
        q.GetInt(1, w.volume);
        q.GetSmall(2, kind);
        w.kind = static_cast<uint16_t>(kind);
        w.path = path;
        out.push_back(std::move(w));
    }
    q.Close();
    return rc == kNotFound ? kOk : rc;
}

const char *SuffixOf(uint16_t kind)
{
    switch (kind) {
    case LBS_WORK_DELETE: return LBS_SUFFIX_DELETE;
    case LBS_WORK_BACKUP: return LBS_SUFFIX_BACKUP;
    case LBS_WORK_RENAME: return LBS_SUFFIX_RENAME;
    default: return nullptr;
    }
}

bool Exists(const std::string &path, double *size = nullptr)
{
    double s = 0;
    const bool there = LbsGetFileSize(path.c_str(), &s) == 0;
    if (size)
        *size = s;
    return there;
}

// Removes a file if it is there; its size goes back to staging or its volume.
void RemoveFile(const std::string &path, int32_t volume)
{
    double size = 0;
    if (!Exists(path, &size) || LbsDeleteFile(path.c_str()) != 0)
        return;
    if (volume != 0) {
        detail::GiveVolumeSpaceBack(volume, size);
        return;
    }
    LBS_CONTROL *c = LbsProcessControl();
    if (LBS_STAGING *staging = c ? LbsStaging(c) : nullptr)
        (void)LbsUpdateCachedStageSpaceUsed(staging, -size, 0, -1);
}

// A file the commit removes. One on a volume is named by the mount it was
// journalled under; a volume that must be mounted to be read (a removable one,
// dismounted since) is mounted again through the caller's area and the file
// named from the object's old row, which the same work journalled.
void DropVolumeFile(std::string_view name, const Work &drop, const std::vector<Work> &work, MNT_CLIENTAREA *area)
{
    if (drop.volume == 0 || Exists(drop.path) || !area) {
        RemoveFile(drop.path, drop.volume);
        return;
    }
    LBS_CONTROL *c = LbsProcessControl();
    for (const Work &w : work) {
        LBS_OBJECTROW old;
        if (w.kind != LBS_WORK_OLDROW || !DecodeRow(name, w.path, old) || old.lVolumeId != drop.volume)
            continue;
        if (!c || !kqz::lbord::RemoveArchivedCopy(c, area, old))
            LBS_REPORT("DROP VOLUME FILE", drop.volume);
        return;
    }
}

// Puts a transition file back under its plain name, over whatever is there.
void RenameBack(const std::string &transition, const char *suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (transition.size() <= n || !Exists(transition))
        return;
    const std::string plain = transition.substr(0, transition.size() - n);
    if (Exists(plain))
        (void)LbsDeleteFile(plain.c_str());
    (void)LbsRenameFile(transition.c_str(), plain.c_str());
}

} // namespace

int32_t detail::SettleWork(std::string_view name, int64_t process, bool commit, MNT_CLIENTAREA *area)
{
    std::vector<Work> work;
    int32_t rc = WorkOf(name, process, work);
    if (rc != kOk || work.empty())
        return rc;
    if (commit) {
        for (const Work &w : work) {
            if (w.kind == LBS_WORK_DELETE || w.kind == LBS_WORK_BACKUP)
                RemoveFile(w.path, w.volume);
            else if (w.kind == LBS_WORK_DROPFILE)
                DropVolumeFile(name, w, work, area);
        }
    } else {
        // The renames back first, so that a file put back under a name the session
        // created is then removed with it.
        for (const Work &w : work)
            if (const char *suffix = SuffixOf(w.kind))
                RenameBack(w.path, suffix);
        // A dead process's new files go once the unit that undoes its work has
        // committed, their space given back with it, so that a breaker killed
        // meanwhile loses no space (dbclaim.cpp); a live one removes its own.
        for (const Work &w : work) {
            if (w.kind != LBS_WORK_NEWFILE)
                continue;
            if (process == ClaimProcess()) {
                RemoveFile(w.path, w.volume);
            } else if (const int32_t scheduled = detail::ScheduleRemoval(name, w.path, w.volume, w.volume == 0);
                       scheduled != kOk) {
                return scheduled;
            }
        }
        for (const Work &w : work) {
            if (w.kind == LBS_WORK_NEWROW) {
                Query del(kDeleteObject);
                del.BindChar(1, name, LBS_OBJNAME_LEN);
                rc = del.Execute();
                if (rc == kNotFound) {
                    char today[LBS_DATE_LEN + 1] = {};
                    CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr)), today);
                    Query mark(kDiscardObject);
                    mark.BindChar(1, std::string_view(today, LBS_DATE_LEN), LBS_DATE_LEN);
                    mark.BindChar(2, name, LBS_OBJNAME_LEN);
                    rc = mark.Execute();
                }
            } else if (w.kind == LBS_WORK_OLDROW) {
                LBS_OBJECTROW row;
                rc = DecodeRow(name, w.path, row) ? detail::PutObjectRow(row) : kOk;
            }
            if (rc == kNotFound)
                rc = kOk;
            if (rc != kOk) {
                LBS_REPORT(w.kind == LBS_WORK_NEWROW ? "UNDO NEWROW" : "UNDO OLDROW", rc);
                return rc;
            }
        }
    }
    Query del(kDeleteWork);
    del.BindChar(1, name, LBS_OBJNAME_LEN);
    del.BindInt(2, process);
    rc = del.Execute();
    return rc == kNotFound ? kOk : rc;
}

namespace {

int64_t Self()
{
    return ClaimProcess();
}

// Inserts one record, committed at once outside a unit of work.
int16_t Record(const char *name, const LBS_CLAIMFILE &file)
{
    const bool own = !InUnitOfWork();
    int32_t rc = detail::InsertClaimFile(name, Self(), file);
    if (own)
        rc = rc == kOk ? Commit() : (Rollback(), rc);
    if (rc != kOk)
        LBS_REPORT("INSERT WORK", rc);
    return detail::Result(rc);
}

// Whether the process journalled a row step on the object already (the first wins).
int32_t HasRowWork(const char *name, bool &has)
{
    Query q(kRowWorkOf);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    q.BindInt(2, Self());
    int32_t rc = q.SelectOne();
    int32_t count = 0;
    if (rc == kOk)
        q.GetInt(0, count);
    has = count > 0;
    return rc == kNotFound ? kOk : rc;
}

bool BadName(const char *name)
{
    return !name || !*name || std::strlen(name) > LBS_OBJNAME_LEN;
}

} // namespace
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;

extern "C" {

int16_t LbsRecordSessionWork(uint16_t usKind, const char *pszObjectName, const char *pszPath, int32_t lVolumeId)
{
    if (BadName(pszObjectName) || usKind < LBS_WORK_NEWROW || usKind > LBS_WORK_DROPFILE || usKind == LBS_WORK_OLDROW)
        return LBS_SQL_NOT_POSITIONED;
    LBS_CLAIMFILE f{};
    f.usKind = usKind;
    f.lVolumeId = lVolumeId;
    if (usKind == LBS_WORK_NEWROW) {
        bool has = false;
        if (int32_t rc = HasRowWork(pszObjectName, has); rc != kOk || has)
            return kqz::lbdb::detail::Result(rc);
    } else {
        const std::size_t n = pszPath ? std::strlen(pszPath) : 0;
        if (n == 0 || n > LBS_STRING_LEN)
            return LBS_SQL_NOT_POSITIONED;
        if (const char *suffix = SuffixOf(usKind)) {
            const std::size_t s = std::strlen(suffix);
            if (n <= s || std::strcmp(pszPath + n - s, suffix) != 0)
                return LBS_SQL_NOT_POSITIONED;
        }
        std::memcpy(f.szPath, pszPath, n);
    }
    return Record(pszObjectName, f);
}

int16_t LbsRecordSessionRow(const char *pszObjectName)
{
    if (BadName(pszObjectName))
        return LBS_SQL_NOT_POSITIONED;
    bool has = false;
    if (int32_t rc = HasRowWork(pszObjectName, has); rc != kOk || has)
        return kqz::lbdb::detail::Result(rc);
    LBS_OBJECTROW before;
    int32_t rc = kqz::lbdb::detail::ReadObjectRow(pszObjectName, before);
    if (rc == kNotFound)
        return LbsRecordSessionWork(LBS_WORK_NEWROW, pszObjectName, nullptr, 0);
    if (rc != kOk) {
        LBS_REPORT("SELECT WORKROW", rc);
        return kqz::lbdb::detail::Result(rc);
    }
    LBS_CLAIMFILE f{};
    f.usKind = LBS_WORK_OLDROW;
    const std::string image = EncodeRow(before);
    std::memcpy(f.szPath, image.data(), image.size());
    return Record(pszObjectName, f);
}

int16_t LbsRecordStoredObject(const char *pszObjectName, const char *pszStagedPath)
{
    int16_t rc = LbsRecordSessionWork(LBS_WORK_NEWROW, pszObjectName, nullptr, 0);
    if (rc == 0)
        rc = LbsRecordSessionWork(LBS_WORK_NEWFILE, pszObjectName, pszStagedPath, 0);
    return rc;
}

int16_t LbsSettleSessionWork(char chCommit, uint32_t *pulSettled)
{
    return LbsSettleSessionWorkMounted(chCommit, nullptr, pulSettled);
}

int16_t LbsSettleSessionWorkMounted(char chCommit, MNT_CLIENTAREA *pArea, uint32_t *pulSettled)
{
    if (pulSettled)
        *pulSettled = 0;
    std::set<std::string> names;
    {
        Query q(kWorkObjects);
        q.BindInt(1, Self());
        int32_t rc = q.Open();
        char name[LBS_OBJNAME_LEN + 1];
        while (rc == kOk && (rc = q.Fetch()) == kOk)
            if (kqz::lbdb::detail::GetText(q, 0, name, sizeof name) == kOk)
                names.emplace(name);
        q.Close();
        if (rc != kNotFound) {
            Rollback();
            LBS_REPORT("SELECT WORK", rc);
            return kqz::lbdb::detail::Result(rc);
        }
    }
    int32_t first = kOk;
    for (const std::string &name : names) {
        int32_t rc = kqz::lbdb::detail::SettleWork(name, Self(), chCommit == '1', pArea);
        rc = rc == kOk ? Commit() : (Rollback(), rc);
        if (rc != kOk) {
            LBS_REPORT("SETTLE WORK", rc);
            if (first == kOk)
                first = rc;
            continue;
        }
        if (pulSettled)
            ++*pulSettled;
    }
    return kqz::lbdb::detail::Result(first);
}

int16_t LbsQuerySessionWork(uint32_t *pulObjects)
{
    if (!pulObjects)
        return LBS_SQL_NOT_POSITIONED;
    *pulObjects = 0;
    Query q(kWorkObjects);
    q.BindInt(1, Self());
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk)
        ++*pulObjects;
    q.Close();
    if (!InUnitOfWork())
        Rollback();
    return kqz::lbdb::detail::Result(rc == kNotFound ? kOk : rc);
}

int16_t LbsQueryOthersSessionWork(const char *pszObjectName, int32_t *pfHas)
{
    if (!pfHas || BadName(pszObjectName))
        return LBS_SQL_NOT_POSITIONED;
    *pfHas = 0;
    Query q(kOthersWorkOf);
    q.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    q.BindInt(2, Self());
    int32_t rc = q.SelectOne();
    int32_t count = 0;
    if (rc == kOk)
        q.GetInt(0, count);
    *pfHas = count > 0 ? 1 : 0;
    if (!InUnitOfWork())
        Rollback();
    return kqz::lbdb::detail::Result(rc == kNotFound ? kOk : rc);
}

} // extern "C"
