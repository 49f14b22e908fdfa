// The synchronisation of one volume with the catalogue (kqzlbsync.h). The rows
// are read whole before any file is looked at: the walk calls statements that
// commit (the final-class check, the row deletion), and no cursor may stay open
// across a commit.
#include "kqzlbsync.h"

#include "dbint.h"
#include "mtentry.h"

#include "kqzdevmgr.h"
#include "kqzlbco.h"
#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzomt.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::lbdb::detail {

// The target stays as it was when the module handle is 0 or the name is not exported, so callers
// have to test the pointer before calling through it. Nothing checks F against the real signature
// of the export; the two must be kept in step by hand.
template <typename F>
static void Resolve(HMODULE mod, const char *name, F &fn)
{
    PFN pfn = nullptr;
    if (mod && DosQueryProcAddr(mod, 0, name, &pfn) == NO_ERROR)
        fn = reinterpret_cast<F>(reinterpret_cast<void (*)()>(pfn));
}

// The entries are looked up on the first call and shared by the whole process; threads arriving
// meanwhile wait in call_once. A failed load also counts as done and is not tried again. The
// static object starts zeroed, and LbsSyncronizeVolume tests each pointer before use.
const MountEntries &MountManager()
{
    static std::once_flag once;
    static MountEntries entries;
    std::call_once(once, [] {
        char fail[64];
        HMODULE mt = 0;
        // The copy this process attached to the mounter through; another one
        // from the root's folder would not be attached.
        if (KqzLoadHeldModule(fail, sizeof fail, "KQZOMT", &mt) != NO_ERROR)
            (void)DosLoadModule(fail, sizeof fail, "KQZOMT", &mt);
        Resolve(mt, "MntQueryVolume", entries.query);
        Resolve(mt, "LbsMountVolume", entries.mount);
        Resolve(mt, "LbsDismountVolume", entries.dismount);
    });
    return entries;
}

} // namespace kqz::lbdb::detail

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;
namespace lbd = detail;

constexpr const char *kSource = "dbsync.cpp";

// The report's texts; their trailing blanks belong to the format the readers know.
constexpr const char *kBanner = "*********************************************                                      "
                                "             \n***  Recovery RUN %s  ***                                         "
                                "          \n********************************************";
constexpr const char *kBannerUnavailable = "*********************************************                        \n"
                                           "***  Recovery RUN %s  ***                        \n"
                                           "********************************************";
// The arguments follow the order in BlockText: label, finding, object, collection, the two
// classes, path, creation stamp, then the two sizes. Sizes are doubles printed without decimals,
// so 1234.0 appears as 1234.
constexpr const char *kBlock =
    "*** FILE in final Storage Class on Volume %s\n     %s\n    ObjectName: %s\n    Collection: %s    "
    "                                          \n    Management Class: %s\n    Storage Class: %s\n    Search file "
    "%s,                                              \n    Object created on %s                              "
    "                \n    File Size: %.0f  Expected Size: %.0f\n";
constexpr const char *kMissingWord = "NOT FOUND ";
constexpr const char *kWrongSizeWord = "FILE SIZE ERROR ";
constexpr const char *kRowDeleted = "\n    OBJECT ROW DELETED";
constexpr const char *kUnavailable = "*** Volume %s  Not found or was not available";

const StatementText kVolumeId("SELECT VOL_VOLUMEID FROM BASE_VOLUMES WHERE VOL_LABEL = ?");
// ReadRows fetches these columns by position, 0 for OBJ_OBJECTNAME up to 14 for OBJ_STGCLASSDATE.
// A column added or moved here has to be added or moved there too.
#define LBS_SYNC_COLUMNS                                                                                       \
    "SELECT OBJ_OBJECTNAME, OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, OBJ_PATH, "        \
    "OBJ_FILENAME, OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE, OBJ_CREATEDATE, OBJ_REFERENCEDDATE, OBJ_ACTIONDATE, " \
    "OBJ_MGTCLASSDATE, OBJ_STGCLASSDATE FROM BASE_OBJECTS WHERE OBJ_VOLUMEID = ?"
// Each bound is compared with the creation time stamp; the four forms keep the markers fixed.
const StatementText kRowsAll(LBS_SYNC_COLUMNS " ORDER BY OBJ_OBJECTNAME");
// The lower bound comes before the upper one because ReadRows numbers its markers in that order.
const StatementText kRowsBoth(LBS_SYNC_COLUMNS
                              " AND OBJ_CREATEDATE >= ? AND OBJ_CREATEDATE <= ? ORDER BY OBJ_OBJECTNAME");
const StatementText kRowsLower(LBS_SYNC_COLUMNS " AND OBJ_CREATEDATE >= ? ORDER BY OBJ_OBJECTNAME");
const StatementText kRowsUpper(LBS_SYNC_COLUMNS " AND OBJ_CREATEDATE <= ? ORDER BY OBJ_OBJECTNAME");
const StatementText kCollectionName("SELECT COL_NAME FROM BASE_COLLECTIONS WHERE COL_COLLECTIONID = ?");
const StatementText kMgtClassName("SELECT MGC_NAME FROM BASE_MGTCLASS WHERE MGC_MGTCLASSID = ?");
const StatementText kStgClassName("SELECT STC_NAME FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = ?");

// ---- helpers ------------------------------------------------------------------------

// A database time stamp "yyyy-mm-dd-hh.mm.ss.uuuuuu".
bool IsTimeStamp(const char *t)
{
    // Only the shape is tested: a 'd' stands for a digit and the other characters for themselves.
    // A stamp with month 99 passes here and is left to the database to judge.
    static constexpr const char *kShape = "dddd-dd-dd-dd.dd.dd.dddddd";
    for (std::size_t i = 0; i < LBS_TIMESTAMP_LEN; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
        if (kShape[i] == 'd' ? !digit : t[i] != kShape[i])
            return false;
    }
    return true;
}

// A bound of any other length counts as no bound at all, not as an error. A plain date such as
// "2024-01-31" therefore leaves that side open, while a text of full length with wrong characters
// is kept and rejected later by IsTimeStamp.
const char *Bound(const char *b)
{
    return b && std::strlen(b) == LBS_TIMESTAMP_LEN ? b : nullptr;
}

// A missing row and a database error both give an empty name, so the report shows a blank there
// and the walk goes on.
std::string NameById(const StatementText &text, int32_t id)
{
    Query q(text);
    q.BindInt(1, id);
    char name[LBS_OBJNAME_LEN + 1] = {};
    if (q.SelectOne() == kOk)
        lbd::GetText(q, 0, name, sizeof name);
    return name;
}

// The first snprintf only measures and the second writes; the extra byte is the terminator
// std::string already has room for. A formatting error gives an empty text. Arguments go through C
// varargs, so strings must be passed as c_str().
template <typename... Args>
std::string Format(const char *fmt, Args... args)
{
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

// Holds borrowed pointers only; all of them must outlive the object.
class Sync {
public:
    Sync(const char *report, uint32_t *banner, PFNLBSSYNCPROGRESS progress, void *context)
        : report_(report), banner_(banner), progress_(progress), context_(context)
    {
    }

    void Banner(const char *form)
    {
        // The flag belongs to the caller, so one flag passed for several volumes gives a single
        // banner at the head of the whole report. Without a flag the banner is written on each
        // call.
        if (banner_ && *banner_)
            return;
        (void)LbsRecoveryLog(report_, Format(form, RecoveryRunTime().c_str()).c_str(), 0);
        if (banner_)
            *banner_ = 1;
    }
    void Write(const std::string &text) { (void)LbsRecoveryLog(report_, text.c_str(), 0); }
    void Progress(uint32_t msg, uint32_t value)
    {
        if (progress_)
            progress_(context_, msg, value);
    }

private:
    const char *report_;
    uint32_t *banner_;
    PFNLBSSYNCPROGRESS progress_;
    void *context_;
};

struct Row {
    LBS_OBJECTROW row{};
};

// Fills rows in object name order. On an error, rows may already hold what was fetched before it,
// so the return code decides whether they may be used.
int32_t ReadRows(int32_t volumeId, const char *lower, const char *upper, std::vector<Row> &rows)
{
    Query q(lower && upper ? kRowsBoth : lower ? kRowsLower : upper ? kRowsUpper : kRowsAll);
    q.BindInt(1, volumeId);
    // Marker 1 is the volume. With both bounds they take markers 2 and 3; an upper bound alone
    // takes 2, as in kRowsUpper.
    int marker = 2;
    if (lower)
        q.BindChar(marker++, lower, LBS_TIMESTAMP_LEN);
    if (upper)
        q.BindChar(marker++, upper, LBS_TIMESTAMP_LEN);
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        Row r;
        LBS_OBJECTROW &o = r.row;
        lbd::GetText(q, 0, o.szObjectName, sizeof o.szObjectName);
        q.GetSmall(1, o.sCollectionId);
        q.GetSmall(2, o.sMgtClassId);
        q.GetSmall(3, o.sStgClassId);
        q.GetInt(4, o.lVolumeId);
        q.GetInt(5, o.lPathId);
        lbd::GetText(q, 6, o.szFileName, sizeof o.szFileName);
        q.GetSmall(7, o.sAttributes);
        char s[2] = {};
        q.GetChar(8, s, 1);
        o.chStatus = s[0];
        q.GetDouble(9, o.dSize);
        q.GetChar(10, o.achCreateDate, LBS_TIMESTAMP_LEN);
        // The dates let the caller's migration check decide what the object's class called for.
        q.GetChar(11, o.achReferencedDate, LBS_TIMESTAMP_LEN);
        q.GetChar(12, o.achActionDate, LBS_DATE_LEN);
        q.GetChar(13, o.achMgtClassDate, LBS_DATE_LEN);
        q.GetChar(14, o.achStgClassDate, LBS_DATE_LEN);
        rows.push_back(r);
    }
    q.Close();
    // Running out of rows is the normal end, so a volume without objects gives success and an
    // empty vector.
    return rc == kNotFound ? kOk : rc;
}

// The object's file on the volume: the layouts of the attribute word, a path string
// read from the string table.
std::string ArchivedPath(const LBS_OBJECTROW &o, const std::string &location, const LBS_CONTROL *control)
{
    // The casts to unsigned keep the 16 bits of the database's signed values: a stored -1 reaches
    // the path builder as 65535.
    char path[LBS_MAX_PATH + 1] = {};
    const char *root = control ? control->szVolumeRootPath : "\\";
    if (LbsBuildArchivedObjectFileName(static_cast<uint16_t>(o.sAttributes), o.szObjectName, location.c_str(), root,
                                       static_cast<uint16_t>(o.sCollectionId), o.lPathId, o.szFileName, path) != 0)
        return {};
    return path;
}

// The attribute mask lets read-only, hidden and system entries and directories match as well as
// plain files. Each successful search opens a handle of its own, which must be closed or one would
// leak per object.
bool FindFile(const std::string &path)
{
    if (path.empty())
        return false;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    HDIR hdir = HDIR_CREATE;
    const APIRET rc =
        DosFindFirst(path.c_str(), &hdir, FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED | FILE_DIRECTORY,
                     &found, sizeof found, &count, FIL_STANDARD);
    if (rc == NO_ERROR)
        (void)DosFindClose(hdir);
    return rc == NO_ERROR && count > 0;
}

std::string BlockText(const char *what, const char *label, const LBS_OBJECTROW &o, const std::string &searched,
                      double found)
{
    // The stamp is copied with a length limit because ReadRows fills the field to its full width
    // and does not add a terminator.
    const std::string created(o.achCreateDate, strnlen(o.achCreateDate, LBS_TIMESTAMP_LEN));
    return Format(kBlock, label, what, o.szObjectName, NameById(kCollectionName, o.sCollectionId).c_str(),
                  NameById(kMgtClassName, o.sMgtClassId).c_str(), NameById(kStgClassName, o.sStgClassId).c_str(),
                  searched.c_str(), created.c_str(), found, o.dSize);
}

} // namespace

std::string RecoveryRunTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    asctime_r(&local, text);
    std::string s = text;
    // asctime_r ends its text with a newline, which would break the banner line before its closing
    // stars.
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;

extern "C" {

// Compares the catalogue rows of one volume with its files. Missing files whose class is not final
// are appended to *ppList for the caller, who frees them with LbsFreeMigrationList; *ppList must
// be null or a valid list on entry. Nodes added before a failure stay on the list.
int16_t LbsSyncronizeVolume(const LBS_VOLUMEINFO *pVolume, uint32_t ulMountMode, LBS_CONTROL *pControl,
                            MNT_CLIENTAREA *pArea, LBS_MIGRATION_NODE **ppList, const char *pszReport,
                            PFNLBSSYNCPROGRESS pfnProgress, void *pContext, const char *pszLower, const char *pszUpper,
                            uint32_t *pfBanner, uint32_t fDeleteRows)
{
    if (!pVolume || !ppList)
        return static_cast<int16_t>(LBS_RC_NULL_ARGUMENT);
    Sync sync(pszReport, pfBanner, pfnProgress, pContext);
    const char *lower = Bound(pszLower);
    const char *upper = Bound(pszUpper);
    const char *label = pVolume->vol.szLabel;

    int32_t volumeId = 0;
    {
        Query q(kVolumeId);
        q.BindChar(1, label, LBS_LABEL_LEN);
        const int32_t rc = q.SelectOne();
        if (rc == kOk)
            q.GetInt(0, volumeId);
        // A label without a catalogue row ends here too, as a database error, before the mounter
        // is asked anything.
        if (rc != kOk) {
            LBS_REPORT("SELECT VOLUMEID", rc);
            Commit();
            return LBSERR_DATABASE;
        }
    }
    // Found only when pControl is given, so a non-null cached entry is also the proof that
    // pControl may be used further down.
    LBS_VOLUME *cached = pControl ? LbsFindVolumeByID(volumeId, pControl->hmtxVolumeTable, pControl->ulVolumeCount,
                                                      LbsVolumeTable(pControl))
                                  : nullptr;

    // Can the volume be read as it stands, or must this call mount it?
    const lbd::MountEntries &mt = lbd::MountManager();
    MNT_VOLKEY key{};
    kqz::devmgr::EncodeVolKey(
        {label, static_cast<uint32_t>(pVolume->vol.lSerial), static_cast<uint16_t>(pVolume->vol.sStgClassID)}, &key);
    MNT_VOLINFO info{};
    info.usSize = MNT_VOLINFO_SIZE;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    int16_t rc = 0;
    bool available = false;
    bool mountedHere = false;
    uint16_t mountId = 0;
    uint16_t queried = mt.query ? mt.query(1, &key, &info, 0, &result) : static_cast<uint16_t>(MNT_RC_INIT_FAILED);
    // The query reports on two levels. If the call returns 0 but the result for this volume
    // carries a code, that code counts as the failure.
    if (queried == 0 && result.ulRC != 0)
        queried = static_cast<uint16_t>(result.ulRC);
    if (queried != 0) {
        rc = static_cast<int16_t>(queried);
    } else {
        const uint16_t state = info.usState;
        // A volume already in use is read as it stands; mountedHere stays false, so it is not
        // dismounted at the end.
        if (state == MNT_VOLSTATE_MOUNTED || state == MNT_VOLSTATE_ONLINE) {
            available = true;
        } else if (state == MNT_VOLSTATE_KNOWN || state == MNT_VOLSTATE_INDRIVE ||
                   (state == MNT_VOLSTATE_NONE && ulMountMode == LBS_SYNC_MOUNT_ANY)) {
            const uint32_t timeout = state == MNT_VOLSTATE_NONE && pControl
                                         ? static_cast<uint32_t>(pControl->lMountTimeout)
                                         : LBS_SYNC_MOUNT_TIMEOUT;
            const uint16_t m =
                mt.mount ? mt.mount(pArea, label, static_cast<uint32_t>(pVolume->vol.lSerial),
                                    static_cast<uint16_t>(pVolume->vol.sStgClassID), timeout, &key, &info, &mountId)
                         : static_cast<uint16_t>(MNT_RC_INIT_FAILED);
            if (m == 0) {
                // From here this call owes the mounter a dismount.
                available = mountedHere = true;
                if (cached) {
                    const kqz::devmgr::VolInfo v = kqz::devmgr::DecodeVolInfo(info);
                    (void)LbsUpdateCachedVolumeInfo(pControl->hmtxVolumeTable, cached, key.ulSerial, v.free, 0,
                                                    v.capacity, 1, -1);
                }
            } else {
                rc = m == MNT_RC_OPERATOR_CANCELLED ? LBSERR_MOUNT_CANCELLED : LBSERR_MOUNT_FAILED;
            }
        }
    }
    // Nothing was mounted on this path, so returning early is allowed.
    if (!available) {
        sync.Banner(kBannerUnavailable);
        sync.Write(Format(kUnavailable, label));
        Commit();
        return rc;
    }

    std::vector<Row> rows;
    int32_t sqlrc = 0;
    // From here to the dismount, failures set rc and do not return, so that a volume mounted above
    // is given back.
    if ((lower && !IsTimeStamp(lower)) || (upper && !IsTimeStamp(upper))) {
        sqlrc = LBS_SQL_BAD_TIMESTAMP;
    } else {
        sqlrc = ReadRows(volumeId, lower, upper, rows);
    }
    // Reached both by the shape test above and by a stamp the database itself refused.
    if (sqlrc == LBS_SQL_BAD_TIMESTAMP) {
        lbd::ReportMessage(LBSMSG_STATEMENT, true, kSource, __LINE__, "Invalid Date/Time syntax", "SYNCRONIZE");
        rc = LBSERR_BAD_TIMESTAMP;
    } else if (sqlrc != kOk) {
        LBS_REPORT("SYNCRONIZE", sqlrc);
        rc = LBSERR_DATABASE;
    } else {
        // The count covers all rows, but a row put on the list sends no LBS_SYNC_MSG_ONE: of 10
        // rows with 2 listed, 8 are reported here.
        sync.Progress(LBS_SYNC_MSG_COUNT, static_cast<uint32_t>(rows.size()));
    }
    // Decoded only now because the mount call is also handed info.
    const std::string location = kqz::devmgr::DecodeVolInfo(info).location;
    LBS_MIGRATION_NODE **tail = ppList;
    while (*tail)
        tail = &(*tail)->pNext;
    for (std::size_t i = 0; rc == 0 && i < rows.size(); ++i) {
        LBS_OBJECTROW &o = rows[i].row;
        const std::string path = ArchivedPath(o, location, pControl);
        if (FindFile(path)) {
            double size = 0;
            (void)LbsGetFileSize(path.c_str(), &size);
            // Exact comparison works on doubles here because whole numbers up to 2^53 are held
            // without rounding. A difference is only reported; the row stays.
            if (size != o.dSize) {
                sync.Banner(kBanner);
                sync.Write(BlockText(kWrongSizeWord, label, o, path, size));
            }
            sync.Progress(LBS_SYNC_MSG_ONE, 0);
            continue;
        }
        int16_t finalCode = 0;
        // In a final class the loss is reported, and the row deleted on request; in any other
        // class the object is left to the caller's migration.
        if (LbsIsFinalStorageClass(&finalCode, o.sMgtClassId, o.sStgClassId)) {
            std::string block = BlockText(kMissingWord, label, o, path, 0);
            if (fDeleteRows) {
                const int16_t d = LbsDeleteObjectRow(o.szObjectName);
                // Each deletion is committed by itself, so a later failure does not bring earlier
                // rows back. The note is added only after the commit succeeded; otherwise the unit
                // of work is rolled back.
                if (d == 0 && LbsCommitUnitOfWork() == 0)
                    block += kRowDeleted;
                else
                    LbsRollbackUnitOfWork();
            }
            sync.Banner(kBanner);
            sync.Write(block);
            sync.Progress(LBS_SYNC_MSG_ONE, 0);
            continue;
        }
        // The rows vector ends with this call, so the list gets its own copy of the row.
        auto *node = static_cast<LBS_MIGRATION_NODE *>(LbsAllocate(sizeof(LBS_MIGRATION_NODE)));
        auto *copy = static_cast<LBS_OBJECTROW *>(LbsAllocate(sizeof(LBS_OBJECTROW)));
        if (!node || !copy) {
            // One of the two allocations may have succeeded, so both go back. LbsDeallocate takes
            // the address of a void pointer, hence the untyped copies.
            void *n = node, *c = copy;
            LbsDeallocate(&n);
            LbsDeallocate(&c);
            rc = LBSERR_ALLOCATION;
            break;
        }
        *copy = o;
        node->pRow = copy;
        node->pNext = nullptr;
        *tail = node;
        tail = &node->pNext;
    }
    // Also done after a failed walk, but only for a mount made by this call.
    if (mountedHere) {
        if (mt.dismount)
            (void)mt.dismount(mountId);
        if (cached)
            (void)LbsUpdateCachedVolumeInfo(pControl->hmtxVolumeTable, cached, 0, -1.0, 0, 0, 0, -1);
    }
    const int32_t c = Commit();
    // A failed commit shows only when nothing went wrong before; the first error is kept.
    if (rc == 0 && c != kOk)
        rc = LBSERR_DATABASE;
    return rc;
}

void LbsFreeMigrationList(LBS_MIGRATION_NODE **ppList)
{
    if (!ppList)
        return;
    // The head moves on before the node is released, since pNext cannot be read afterwards. The
    // caller's pointer ends as null, so a second call does nothing.
    while (LBS_MIGRATION_NODE *node = *ppList) {
        *ppList = node->pNext;
        void *row = node->pRow;
        void *n = node;
        LbsDeallocate(&row);
        LbsDeallocate(&n);
    }
}

} // extern "C"
