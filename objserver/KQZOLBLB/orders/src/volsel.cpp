// Choosing the volume that receives a part, the site's volume exit, the
// cached volume entries and the direct store onto a volume.
//
// The selection looks first at volumes already mounted (cache only), then
// asks the mount manager about the class's assigned volumes in list order,
// then takes an overflow volume and assigns it to the class. Each volume it
// would take is offered to the volume exit, which may reject it or mark it
// full. The cursor is the class's volume reference last returned, so a
// caller that could not use a volume asks again and the choice goes on
// behind it.
//
// The mount manager lies above this library: its entries are found by module
// name on first use. The overflow assignments are written by this library's
// statement functions. LbsSetVolumeServices gives a process its own of either.
#include "kqzdevmgr.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbtrace.h"
#include "kqzlbux.h"
#include "kqzomt.h"
#include "kqzlbhold.h"
#include "lbreport.h"
#include "stageint.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqzcmn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace kqz::lb;

namespace {

constexpr const char *kSource = "volsel.cpp";
constexpr int32_t kDay = 86400;
constexpr int32_t kNever = CMN_FAR_FUTURE_TIME;

// ---- the neighbours' entries ------------------------------------------------------

std::mutex g_servicesMutex;
LBS_VOLSERVICES g_own{};    // the process's own, LbsSetVolumeServices
LBS_VOLSERVICES g_byName{}; // the mount manager's, and this library's statements
bool g_resolved = false;

template <typename F>
void Resolve(HMODULE mod, const char *name, F &fn)
{
    PFN pfn = nullptr;
    if (mod && DosQueryProcAddr(mod, 0, name, &pfn) == NO_ERROR)
        fn = reinterpret_cast<F>(reinterpret_cast<void (*)()>(pfn));
}

template <typename F>
F Either(F own, F byName)
{
    return own ? own : byName;
}

LBS_VOLSERVICES Services()
{
    std::lock_guard lock(g_servicesMutex);
    if (!g_resolved) {
        // The mount manager is loaded by then in every process that stores
        // onto volumes; loading it by name only finds it.
        char fail[64];
        HMODULE mt = 0;
        // The copy this process attached to the mounter through; another one
        // from the root's folder would not be attached.
        if (KqzLoadHeldModule(fail, sizeof fail, "KQZOMT", &mt) != NO_ERROR)
            (void)DosLoadModule(fail, sizeof fail, "KQZOMT", &mt);
        Resolve(mt, "MntQueryVolume", g_byName.pfnQueryVolume);
        Resolve(mt, "LbsMountVolume", g_byName.pfnMountVolume);
        Resolve(mt, "LbsDismountVolume", g_byName.pfnDismountVolume);
        Resolve(mt, "LbsNotifyOfflineVolume", g_byName.pfnNotifyOfflineVolume);
        g_byName.pfnUpdateVolumeStatus = LbsUpdateVolumeStatus;
        g_byName.pfnAssociateVolumeWithStgGrp = LbsAssociateVolumeWithStgGrp;
        g_resolved = true;
    }
    return LBS_VOLSERVICES{Either(g_own.pfnQueryVolume, g_byName.pfnQueryVolume),
                           Either(g_own.pfnMountVolume, g_byName.pfnMountVolume),
                           Either(g_own.pfnDismountVolume, g_byName.pfnDismountVolume),
                           Either(g_own.pfnUpdateVolumeStatus, g_byName.pfnUpdateVolumeStatus),
                           Either(g_own.pfnAssociateVolumeWithStgGrp, g_byName.pfnAssociateVolumeWithStgGrp),
                           Either(g_own.pfnNotifyOfflineVolume, g_byName.pfnNotifyOfflineVolume)};
}

// The statements' duplicate-key code: an overflow volume normally belongs to
// every group of its class already, and its assignment then stands.
constexpr int32_t kAlreadyInGroup = -803;

// ---- locks ---------------------------------------------------------------------------

// ---- the volume exit -------------------------------------------------------------------

std::once_flag g_exitOnce;
QX3DAZEEXIT *g_exit = nullptr;

QX3DAZEEXIT *VolumeExit()
{
    std::call_once(g_exitOnce, [] {
        char fail[256] = {};
        HMODULE mod = 0;
        PFN pfn = nullptr;
        APIRET rc = DosLoadModule(fail, sizeof fail, LBS_EXIT_MODULE, &mod);
        if (rc == NO_ERROR)
            rc = DosQueryProcAddr(mod, 0, LBUX_ENTRY, &pfn);
        if (rc != NO_ERROR) {
            // Reported once; every volume is then accepted as by the default exit.
            ReportCall(9831, kSevOperator, kSource, __LINE__, "DosLoadModule KQZOLBUX", static_cast<int32_t>(rc));
            return;
        }
        g_exit = reinterpret_cast<QX3DAZEEXIT *>(reinterpret_cast<void (*)()>(pfn));
    });
    return g_exit;
}

// Replaceable exits have always received sizes as 32-bit counts.
double Cut32(double bytes)
{
    if (!(bytes > 0))
        return 0;
    return static_cast<double>(static_cast<uint32_t>(static_cast<uint64_t>(bytes)));
}

template <typename T>
void Put(std::vector<uint8_t> &block, size_t offset, T value)
{
    std::memcpy(block.data() + offset, &value, sizeof value);
}

void PutText(std::vector<uint8_t> &block, size_t offset, size_t width, const char *text)
{
    const size_t n = std::min(std::strlen(text), width - 1);
    std::memcpy(block.data() + offset, text, n);
}

// The one encoder of the exit's parameter block.
std::vector<uint8_t> EncodeExitBlock(const LBS_VOLUME &v, const LBS_STGCLASS &cls)
{
    std::vector<uint8_t> block(QX3_PARAM_SIZE, 0);
    Put<int32_t>(block, QX3_PARAM_KIND, 4);
    PutText(block, QX3_PARAM_LABEL, QX3_PARAM_SERIAL - QX3_PARAM_LABEL, v.szLabel);
    Put<uint32_t>(block, QX3_PARAM_SERIAL, v.ulSerial);
    Put<double>(block, QX3_PARAM_CAPACITY, Cut32(v.dSize));
    Put<double>(block, QX3_PARAM_FREE, Cut32(v.dFreeSpace));
    Put<uint32_t>(block, QX3_PARAM_ATTRIBUTES, v.ulAttributes);
    Put<uint16_t>(block, QX3_PARAM_MEDIA, v.usMediaType);
    Put<uint16_t>(block, QX3_PARAM_BUCKETS, v.usBuckets);
    Put<uint16_t>(block, QX3_PARAM_LENGTH, static_cast<uint16_t>(QX3_PARAM_SIZE));
    block[QX3_PARAM_STATUS] = static_cast<uint8_t>(v.chStatus);
    PutText(block, QX3_PARAM_OFFLINE, QX3_PARAM_STGCLASS - QX3_PARAM_OFFLINE, v.szOfflineLocation);
    PutText(block, QX3_PARAM_STGCLASS, QX3_PARAM_SIZE - QX3_PARAM_STGCLASS, cls.szName);
    return block;
}

// Offers a volume to the exit: true when it accepts. A volume the exit marks
// full is marked so in the cache and the database, and is still used.
bool ExitAccepts(LBS_CONTROL *c, const LBS_STGCLASS &cls, LBS_VOLUME *v)
{
    QX3DAZEEXIT *exit = VolumeExit();
    if (!exit)
        return true;
    LBS_VOLUME copy;
    {
        MutexHold lock(c->hmtxVolumeTable);
        copy = *v;
    }
    std::vector<uint8_t> block = EncodeExitBlock(copy, cls);
    QX3_VOLUME_STATUS status{QX3_REQUEST_VOLUME, copy.chStatus};
    uint8_t reply[QX3_REPLY_SIZE] = {};
    const APIRET rc = exit(0, block.data(), &status, reply);
    if (rc == NO_ERROR && status.chStatus == QX3_STATUS_FULL) {
        MutexHold lock(c->hmtxVolumeTable);
        v->chStatus = LBS_VOL_FULL;
        if (auto *update = Services().pfnUpdateVolumeStatus)
            (void)update(v->lVolumeId, LBS_VOL_FULL);
    }
    int32_t verdict = 0;
    std::memcpy(&verdict, reply + QX3_REPLY_VERDICT, sizeof verdict);
    return verdict != QX3_REJECT;
}

// ---- cached entries ------------------------------------------------------------------------

// Updates a cached entry whose mutex the caller holds.
void ApplyVolumeInfo(LBS_VOLUME *v, uint32_t serial, double freeSpace, double change, double capacity, uint32_t mounted,
                     int32_t nextBucket)
{
    if (serial != 0) {
        Trace("input serial number %d", static_cast<int32_t>(serial));
        v->ulSerial = serial;
    }
    if (freeSpace >= 0.0) {
        v->dFreeSpace = freeSpace;
    } else {
        v->dFreeSpace += change;
        if (v->dFreeSpace < 0.0)
            v->dFreeSpace = 0.0;
    }
    if (capacity > 0.0)
        v->dSize = capacity;
    v->ulMounted = mounted;
    if (nextBucket >= 0)
        v->usCurrentBucket = static_cast<uint16_t>(nextBucket >= v->usBuckets ? 0 : nextBucket);
}

// ---- the mount manager's view of a volume ---------------------------------------------------

struct Seen {
    bool answered = false; // the query succeeded with a state the store can use
    bool available = false;
    double free = 0, capacity = 0;
    uint32_t serial = 0; // the volume's serial as the device manager found it
    uint16_t state = 0;
};

bool IsAvailable(uint16_t state)
{
    return state == MNT_VOLSTATE_KNOWN || state == MNT_VOLSTATE_INDRIVE || state == MNT_VOLSTATE_MOUNTED ||
           state == MNT_VOLSTATE_ONLINE;
}

Seen Query(const LBS_VOLUME &v, uint16_t classId)
{
    Seen seen;
    auto *query = Services().pfnQueryVolume;
    if (!query)
        return seen;
    MNT_VOLKEY key{};
    kqz::devmgr::EncodeVolKey({v.szLabel, v.ulSerial, classId}, &key);
    MNT_VOLINFO info{};
    info.usSize = MNT_VOLINFO_SIZE;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    const uint16_t rc = query(1, &key, &info, 0, &result);
    seen.answered = rc == 0 && result.ulRC == 0;
    if (!seen.answered)
        return seen;
    const kqz::devmgr::VolInfo decoded = kqz::devmgr::DecodeVolInfo(info);
    seen.state = decoded.state;
    seen.available = IsAvailable(decoded.state);
    seen.free = decoded.free;
    seen.capacity = decoded.capacity;
    seen.serial = key.ulSerial;
    return seen;
}

// Whether a volume the mount manager reports available fits, updating the
// cached entry from the report. The caller holds the volume-table mutex.
bool FitsAfterQuery(LBS_VOLUME *v, const Seen &seen, double need)
{
    const uint32_t mounted = seen.state == MNT_VOLSTATE_MOUNTED ? 1u : 0u;
    if (seen.free > 0.0) {
        ApplyVolumeInfo(v, seen.serial, seen.free, 0, seen.capacity, mounted, -1);
        return seen.free > need;
    }
    v->ulMounted = mounted;
    return v->chStatus != LBS_VOL_FULL && (v->dFreeSpace > need || v->dSize == 0.0);
}

void ReportExamined(uint32_t hwnd, PID pid, const LBS_VOLUME &v, bool taken)
{
    const std::string free = Format("%.0f", v.dFreeSpace);
    const std::string status(1, v.chStatus);
    const char *result = taken ? "0" : "1";
    Report(9828, kSevDone, kSource, __LINE__, v.szLabel, status, free, result);
    (void)LbsSendOperatorMsg(hwnd, pid, 9828, kSevDone, v.szLabel, status.c_str(), free.c_str(), result);
}

struct Selection {
    LBS_CONTROL *c;
    LBS_STGCLASS *cls;
    LBS_VOLREF *refs;
    LBS_VOLUME *vols;
    uint32_t n;
    double need;
    uint32_t hwnd;
    PID pid;

    LBS_VOLUME *VolumeOf(const LBS_VOLREF &r) const
    {
        return r.ulVolumeIndex < c->ulVolumeCount ? &vols[r.ulVolumeIndex] : nullptr;
    }
    char RefStatus(uint32_t i) const
    {
        MutexHold lock(cls->hmtx);
        return refs[i].chStatus;
    }
    LBS_VOLUME Snapshot(const LBS_VOLUME *v) const
    {
        MutexHold lock(c->hmtxVolumeTable);
        return *v;
    }

    // Phase "already mounted": the cache alone.
    int32_t FirstMounted() const
    {
        Trace(Format("first time looking, try to find already mounted vol, num vols in stg cls %d", n));
        for (uint32_t i = 0; i < n; ++i) {
            if (RefStatus(i) != LBS_VOL_ASSIGNED)
                continue;
            LBS_VOLUME *v = VolumeOf(refs[i]);
            if (!v)
                continue;
            const LBS_VOLUME s = Snapshot(v);
            Trace(Format("looking at volume %s index %d mounted ? %d freespace %f mounted count %d", s.szLabel, i,
                         s.ulMounted, s.dFreeSpace, 0));
            if (s.ulMounted && s.chStatus != LBS_VOL_FULL && s.dFreeSpace >= need)
                return static_cast<int32_t>(i);
        }
        return -1;
    }

    // An assigned volume the mount manager finds with room: true when taken.
    bool Examine(uint32_t i) const
    {
        if (RefStatus(i) != LBS_VOL_ASSIGNED)
            return false;
        LBS_VOLUME *v = VolumeOf(refs[i]);
        if (!v)
            return false;
        const LBS_VOLUME s = Snapshot(v);
        if (s.chStatus == LBS_VOL_FULL || !(s.dFreeSpace >= need || s.dSize == 0.0))
            return false;
        const Seen seen = Query(s, cls->usStgClassId);
        if (!seen.answered || !seen.available)
            return false; // passed over silently
        bool fits;
        LBS_VOLUME after;
        {
            MutexHold lock(c->hmtxVolumeTable);
            fits = FitsAfterQuery(v, seen, need);
            after = *v;
        }
        ReportExamined(hwnd, pid, after, fits);
        return fits;
    }

    // Phase "overflow": both mutexes held from the test to the assignment.
    // 0 with *taken set, 0 with nothing, or the statement's code.
    int32_t Overflow(int pass, int16_t group, int32_t *taken, uint16_t *pfOverflow) const
    {
        for (uint32_t i = 0; i < n; ++i) {
            MutexHold classLock(cls->hmtx);
            MutexHold volumeLock(c->hmtxVolumeTable);
            LBS_VOLREF &r = refs[i];
            LBS_VOLUME *v = VolumeOf(r);
            if (r.chStatus != LBS_VOL_OVERFLOW || !v)
                continue;
            if (v->chStatus != LBS_VOL_OVERFLOW) {
                Trace(Format("overflow volume  %s already assigned", v->szLabel));
                r.chStatus = LBS_REF_TAKEN;
                continue;
            }
            const Seen seen = Query(*v, cls->usStgClassId);
            bool fits;
            if (seen.answered && seen.available) {
                fits = FitsAfterQuery(v, seen, need);
            } else {
                Trace(Format("volume offline %s", v->szLabel));
                fits = pass == 1 && (v->dFreeSpace > need || v->dSize == 0.0);
            }
            if (!fits)
                continue;
            *pfOverflow = 1;
            v->chStatus = LBS_VOL_ASSIGNED;
            const LBS_VOLSERVICES s = Services();
            int32_t rc = s.pfnUpdateVolumeStatus ? s.pfnUpdateVolumeStatus(v->lVolumeId, LBS_VOL_ASSIGNED)
                                                 : static_cast<int32_t>(LBS_RC_SQL_FAILED);
            if (rc == 0)
                rc = s.pfnAssociateVolumeWithStgGrp ? s.pfnAssociateVolumeWithStgGrp(v->lVolumeId, group)
                                                    : static_cast<int32_t>(LBS_RC_SQL_FAILED);
            if (rc == kAlreadyInGroup)
                rc = 0;
            if (rc != 0) {
                v->chStatus = LBS_VOL_OVERFLOW;
                return rc;
            }
            r.chStatus = LBS_REF_ASSIGNED;
            *taken = static_cast<int32_t>(i);
            return 0;
        }
        return 0;
    }
};

// Writes the part into its directory on the mounted volume under a unique
// archive name. The name is created exclusively, so no other store shares
// it, and the file stays only once it is written whole, flushed and
// read-only; the object's own name never appears on the volume.
uint16_t Write(LBS_OBJECTROW *o, const LBS_CONTROL *c, const std::string &location, int16_t bucket, const void *data,
               double size, char *pszPath)
{
    const auto collection = static_cast<uint16_t>(o->sCollectionId);
    const auto attributes = static_cast<uint16_t>(o->sAttributes);
    const int32_t bucketOrKey = attributes == 0 ? bucket : o->lPathId;
    if (attributes == 0) {
        if (uint16_t rc = LbsCreateVolumeDirectories(location.c_str(), c->szVolumeRootPath, collection, bucket))
            return rc;
    }
    // The layout's directory: the path of a placeholder name, cut behind its
    // last separator.
    char path[LBS_MAX_PATH + 1];
    if (uint16_t rc = LbsBuildArchivedObjectFileName(attributes, o->szObjectName, location.c_str(), c->szVolumeRootPath,
                                                     collection, bucketOrKey, "_", path))
        return rc;
    if (char *cut = std::strrchr(path, '\\'))
        cut[1] = '\0';
    char name[13];
    if (uint16_t rc = LbsGenerateArchiveFileName(path, name))
        return rc;
    HFILE hf = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(path, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc == NO_ERROR) {
        rc = WriteWhole(hf, data, size);
        if (rc == NO_ERROR)
            rc = DosResetBuffer(hf);
        if (DosClose(hf) != NO_ERROR && rc == NO_ERROR)
            rc = ERROR_WRITE_FAULT;
    }
    if (rc != NO_ERROR) {
        (void)LbsDeleteFile(path);
        return static_cast<uint16_t>(rc);
    }
    if (int32_t err = LbsSetFileAttributes(path, LBS_MODE_READ); err != 0) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "CHMOD", err);
        (void)LbsDeleteFile(path);
        return LBS_RC_CHMOD_FAILED;
    }
    std::strcpy(pszPath, path);
    std::snprintf(o->szFileName, sizeof o->szFileName, "%s", name);
    return 0;
}

// An overflow volume that this store assigned and could not use goes back to
// the overflow volumes, in the cache and in the database.
void UndoOverflow(LBS_CONTROL *c, LBS_STGCLASS *cls, LBS_VOLREF *ref, LBS_VOLUME *v)
{
    LbsCompleteOverflowAssignment(c, cls, ref, v, LBS_VOL_OVERFLOW);
    if (auto *update = Services().pfnUpdateVolumeStatus)
        (void)update(v->lVolumeId, LBS_VOL_OVERFLOW);
}

// ---- the next action date --------------------------------------------------------------

int32_t Plus(int64_t time, int64_t seconds)
{
    return static_cast<int32_t>(std::clamp<int64_t>(time + seconds, INT32_MIN, kNever));
}

int32_t DateOf(const char *date)
{
    int32_t t = 0;
    return date && CmnDBMDateToCTime(date, &t) == NO_ERROR ? t : 0;
}

} // namespace

extern "C" {

void LbsSetVolumeServices(const LBS_VOLSERVICES *pServices)
{
    std::lock_guard lock(g_servicesMutex);
    g_own = pServices ? *pServices : LBS_VOLSERVICES{};
}

void LbsQueryVolumeServices(LBS_VOLSERVICES *pServices)
{
    if (pServices)
        *pServices = Services();
}

uint16_t LbsUpdateCachedVolumeInfo(HMTX hmtxVolumes, LBS_VOLUME *pVolume, uint32_t ulSerial, double dFreeSpace,
                                   double dChange, double dCapacity, uint32_t ulMounted, int32_t lNextBucket)
{
    if (!pVolume)
        return LBS_RC_NULL_ARGUMENT;
    MutexHold lock(hmtxVolumes);
    if (!lock.Held()) {
        Report(9820, kSevFailed, kSource, __LINE__, "DosRequestMutexSem");
        return LBS_RC_INTERNAL;
    }
    ApplyVolumeInfo(pVolume, ulSerial, dFreeSpace, dChange, dCapacity, ulMounted, lNextBucket);
    Report(9820, kSevDone, kSource, __LINE__, pVolume->szLabel, Format("%.0f", pVolume->dFreeSpace));
    return 0;
}

uint16_t LbsUpdateCachedVolumeStatus(HMTX hmtxVolumes, LBS_VOLUME *pVolume, char chStatus)
{
    if (!pVolume)
        return LBS_RC_NULL_ARGUMENT;
    MutexHold lock(hmtxVolumes);
    if (!lock.Held())
        return LBS_RC_INTERNAL;
    pVolume->chStatus = chStatus;
    return 0;
}

void LbsCompleteOverflowAssignment(LBS_CONTROL *pControl, LBS_STGCLASS *pStgClass, LBS_VOLREF *pRef,
                                   LBS_VOLUME *pVolume, char chStatus)
{
    if (!pControl || !pStgClass || !pRef || !pVolume)
        return;
    MutexHold classLock(pStgClass->hmtx);
    MutexHold volumeLock(pControl->hmtxVolumeTable);
    if (chStatus == LBS_VOL_ASSIGNED) {
        pRef->chStatus = LBS_VOL_ASSIGNED;
    } else {
        pRef->chStatus = LBS_VOL_OVERFLOW;
        pVolume->chStatus = LBS_VOL_OVERFLOW;
    }
}

uint16_t LbsSelectVolumeForStore(const LBS_OBJECTROW *pObject, LBS_CONTROL *pControl, uint32_t hwndMonitor,
                                 PID pidMonitor, LBS_STGCLASS *pStgClass, int16_t sStgGroupId, LBS_VOLREF **ppCursor,
                                 LBS_VOLUME **ppVolume, uint16_t *pfOverflow)
{
    if (!pObject || !pControl || !pStgClass || !ppCursor || !ppVolume || !pfOverflow)
        return LBS_RC_NULL_ARGUMENT;
    *ppVolume = nullptr;
    *pfOverflow = 0;
    const Selection sel{pControl,
                        pStgClass,
                        LbsVolumeRefs(pControl, pStgClass),
                        LbsVolumeTable(pControl),
                        pStgClass->oVolumeRefs ? pStgClass->ulVolumeCount : 0,
                        pObject->dSize + LBS_VOLUME_SLACK,
                        hwndMonitor,
                        pidMonitor};
    const uint32_t n = sel.n;
    int32_t taken = -1;
    uint32_t cursor = 0;
    if (*ppCursor == nullptr) {
        taken = sel.FirstMounted();
    } else {
        const auto at = static_cast<uint32_t>(*ppCursor - sel.refs);
        cursor = at < n ? at + 1 : n;
    }

    // Volumes offered to the exit in this call are not offered twice.
    std::vector<uint32_t> rejected;
    bool chosen = false;
    while (!chosen) {
        if (taken >= 0) {
            LBS_VOLUME *v = sel.VolumeOf(sel.refs[taken]);
            if (ExitAccepts(pControl, *pStgClass, v)) {
                chosen = true;
                break;
            }
            rejected.push_back(static_cast<uint32_t>(taken));
            taken = -1;
            if (++cursor >= n) {
                Report(9882, kSevOperator, kSource, __LINE__, pStgClass->szName);
                Trace("volume unavaliable  after checking already mounted vols");
                break;
            }
            continue;
        }
        if (cursor >= n) {
            Report(9882, kSevOperator, kSource, __LINE__, pStgClass->szName);
            Trace("volume unavailable ");
            break;
        }
        for (; cursor < n; ++cursor) {
            if (std::find(rejected.begin(), rejected.end(), cursor) != rejected.end())
                continue;
            if (sel.Examine(cursor)) {
                taken = static_cast<int32_t>(cursor);
                break;
            }
        }
    }

    int32_t rc = 0;
    for (int pass = 0; !chosen && pass < 2 && rc == 0; ++pass) {
        rc = sel.Overflow(pass, sStgGroupId, &taken, pfOverflow);
        chosen = rc == 0 && taken >= 0;
    }
    if (rc != 0) {
        Report(9882, kSevFailed, kSource, __LINE__, "overflow assignment", Format("%d", rc));
        return static_cast<uint16_t>(rc);
    }
    if (!chosen) {
        Trace(Format("volume unavailable %s storage class %s", "", pStgClass->szName));
        Report(9882, kSevFailed, kSource, __LINE__, "", pStgClass->szName);
        (void)LbsSendOperatorMsg(hwndMonitor, pidMonitor, 9882, kSevOperator, "", pStgClass->szName, nullptr, nullptr);
        return LBS_RC_NO_VOLUME;
    }
    *ppCursor = &sel.refs[taken];
    *ppVolume = sel.VolumeOf(sel.refs[taken]);
    const LBS_VOLUME s = sel.Snapshot(*ppVolume);
    Report(9828, kSevDone, kSource, __LINE__, s.szLabel, std::string(1, s.chStatus), Format("%.0f", s.dFreeSpace), "0");
    return 0;
}

uint16_t LbsStoreObjectDirect(LBS_OBJECTROW *pObject, LBS_CONTROL *pControl, uint32_t hwndMonitor, PID pidMonitor,
                              MNT_CLIENTAREA *pArea, LBS_STGCLASS *pStgClass, int16_t sStgGroupId, const void *pData,
                              double dSize, char *pszPath)
{
    if (!pObject || !pControl || !pArea || !pStgClass || !pszPath || (!pData && dSize > 0))
        return LBS_RC_NULL_ARGUMENT;
    pszPath[0] = '\0';
    const LBS_VOLSERVICES services = Services();
    if (!services.pfnMountVolume || !services.pfnDismountVolume)
        return MNT_RC_MOUNT_FAILED;
    LBS_VOLREF *cursor = nullptr;
    // Every volume of the class once, and its overflow volumes once more.
    const uint32_t attempts = pStgClass->ulVolumeCount * 2 + 1;
    for (uint32_t attempt = 0;; ++attempt) {
        if (attempt == attempts) {
            Report(9829, kSevFailed, kSource, __LINE__, pObject->szObjectName, "RC = 9882");
            return LBS_RC_NO_VOLUME;
        }
        LBS_VOLUME *v = nullptr;
        uint16_t overflow = 0;
        uint16_t rc = LbsSelectVolumeForStore(pObject, pControl, hwndMonitor, pidMonitor, pStgClass, sStgGroupId,
                                              &cursor, &v, &overflow);
        if (rc != 0) {
            Report(9829, kSevFailed, kSource, __LINE__, pObject->szObjectName, Format("RC = %d", rc));
            return rc;
        }
        const LBS_VOLUME s = [&] {
            MutexHold lock(pControl->hmtxVolumeTable);
            return *v;
        }();
        int16_t bucket = 0;
        LbsChooseStoreSubdirectory(s.usBuckets > 0, static_cast<int16_t>(s.usCurrentBucket), &bucket);
        pObject->lPathId = bucket;

        MNT_VOLKEY key{};
        MNT_VOLINFO info{};
        uint16_t mountId = 0;
        rc = services.pfnMountVolume(pArea, s.szLabel, s.ulSerial, pStgClass->usStgClassId,
                                     static_cast<uint32_t>(pControl->lMountTimeout), &key, &info, &mountId);
        if (rc != 0) {
            // The next volume of the class, behind the cursor.
            if (overflow)
                UndoOverflow(pControl, pStgClass, cursor, v);
            continue;
        }
        const kqz::devmgr::VolInfo mounted = kqz::devmgr::DecodeVolInfo(info);
        (void)LbsUpdateCachedVolumeInfo(pControl->hmtxVolumeTable, v, key.ulSerial,
                                        mounted.free > 0 ? mounted.free : -1.0, 0, mounted.capacity, 1, -1);
        rc = Write(pObject, pControl, mounted.location, bucket, pData, dSize, pszPath);
        // Every mount is given back: the store keeps no mount id for a later
        // dismount, and mount entries that stay would fill the mount table.
        (void)services.pfnDismountVolume(mountId);
        if (rc != 0) {
            if (overflow)
                UndoOverflow(pControl, pStgClass, cursor, v);
            Report(9829, kSevFailed, kSource, __LINE__, pObject->szObjectName, Format("RC = %d", rc));
            return rc;
        }
        pObject->lVolumeId = s.lVolumeId;
        // The store's own mount is released above, so the volume counts as
        // mounted no longer.
        (void)LbsUpdateCachedVolumeInfo(pControl->hmtxVolumeTable, v, 0, -1.0, -dSize, 0.0, 0,
                                        static_cast<int32_t>(s.usCurrentBucket) + 1);
        Report(9829, kSevDone, kSource, __LINE__, pObject->szObjectName, pszPath);
        return 0;
    }
}

uint16_t LbsCalculatePendingActionDate(const LBS_MGTCLASS *pMgtClass, const LBS_TRANSITION *pLastTransition,
                                       const LBS_TRANSITION *pTransition, int32_t lNow, const char *pszMgtClassDate,
                                       char *pszStgClassDate, char *pszActionDate)
{
    if (!pMgtClass || !pszMgtClassDate || !pszStgClassDate || !pszActionDate)
        return LBS_RC_NULL_ARGUMENT;
    const int64_t now = lNow;

    int32_t change = kNever;
    if (pMgtClass->lDays > 0 && pMgtClass->sNextMgtClassId > 0) {
        const int32_t due = Plus(DateOf(pszMgtClassDate), int64_t{pMgtClass->lDays} * kDay);
        change = due > now ? due : lNow;
    }

    int32_t stgDate = DateOf(pszStgClassDate);
    const bool lastIsSame =
        pTransition && pLastTransition && pLastTransition->usStgClassId == pTransition->usStgClassId;
    int32_t next = kNever;
    if (pTransition && (pTransition->ulStgClassAttributes & LBS_STC_REMOTE)) {
        next = lNow;
    } else if (pTransition && pTransition->lDays > 0 && !(lastIsSame && pLastTransition->lDays == 0)) {
        const int64_t days = int64_t{pTransition->lDays} * kDay;
        const int32_t due = Plus(stgDate, days);
        if (due > now) {
            next = due;
        } else if (lastIsSame) {
            next = Plus(now, days);
            stgDate = lNow;
            (void)CmnCTimeToDBMDate(lNow, pszStgClassDate);
        } else {
            next = lNow;
        }
    }

    int32_t cycle = kNever;
    if (pTransition && pTransition->lCycleDays > 0 && pTransition->lCycleCount > 0) {
        const int64_t period = int64_t{pTransition->lCycleDays} * kDay;
        const int64_t since = now - stgDate;
        const int64_t whole = since >= 0 ? since / period : 0;
        if (period * pTransition->lCycleCount >= since && whole < pTransition->lCycleCount)
            cycle = Plus(stgDate, (whole + 1) * period);
    }

    const int32_t action = next < change || cycle < change ? std::min(next, cycle) : change;
    (void)CmnCTimeToDBMDate(action, pszActionDate);
    Report(9827, kSevDone, kSource, __LINE__, std::string(pszActionDate, LBS_ACTION_DATE_LEN));
    return 0;
}

} // extern "C"
