/*
 * The fixed-disk device manager: volumes that never leave their drives.
 *
 * Each drive of the row's bitmap is read once at start-up (label, serial,
 * capacity) into the drive status table; afterwards mounts, dismounts and
 * queries are answered from the table and only the free space is read
 * again. After DevMgrInit the table is only read, so the mount manager's
 * threads call in at once without a lock. A drive relabelled while the
 * mounter runs is found under its old label until the next start.
 */
#include "kqzdmlib.h"

#include <string>
#include <vector>

namespace {

using namespace kqz::devmgr;

struct DriveStatus {
    uint32_t drive = 0; // 1 = A:
    std::string label;  // empty when the drive could not be read at start-up
    uint32_t serial = 0;
    double unit = 0; // bytes per allocation unit
    double capacity = 0;
    std::string name; // "E:"; emptied when the drive could not be read
};

struct Manager {
    std::vector<DriveStatus> drives;
    uint16_t unreadable = 0;
    HQUEUE completion = 0;
};

Manager g;

void CreateDriveStatusTable(uint32_t bitmap)
{
    g.drives.clear();
    for (uint32_t drive : DrivesOf(bitmap))
        g.drives.push_back(DriveStatus{drive, {}, 0, 0, 0, DriveName(drive)});
}

uint16_t FillDriveStatusTable()
{
    uint16_t rc = 0;
    for (DriveStatus &d : g.drives) {
        VolumeId id;
        Space space;
        APIRET sys = QueryVolumeId(d.drive, id);
        if (sys == NO_ERROR)
            sys = QuerySpace(d.drive, space);
        if (sys == NO_ERROR) {
            d.label = id.label;
            d.serial = id.serial;
            d.unit = space.unit;
            d.capacity = space.capacity;
            continue;
        }
        d = DriveStatus{d.drive, {}, 0, 0, 0, {}};
        KQZ_DM_REPORT(DEVMGR_WARN_DRIVE_UNREADABLE, kClassSystem, "DosQueryFSInfo", sys);
        ++g.unreadable;
        rc = DEVMGR_WARN_DRIVE_UNREADABLE;
    }
    return rc;
}

// The first drive that carries the key's volume; a drive with the right
// label and another serial is reported and passed over.
const DriveStatus *SearchDriveStatusTable(const MNT_VOLKEY &key)
{
    const VolKey k = DecodeVolKey(key);
    for (const DriveStatus &d : g.drives) {
        if (d.name.empty() || d.label != k.label)
            continue;
        if (k.serial == 0 || d.serial == k.serial)
            return &d;
        ReportWrongVolume(k.label.c_str(), __FILE__, __LINE__);
    }
    return nullptr;
}

uint16_t FillCompleteVolumeData(const DriveStatus &d, MNT_VOLKEY *key, MNT_VOLINFO *info)
{
    VolInfo v{MNT_VOLSTATE_ONLINE, d.name, d.capacity, 0, {}, 0};
    uint16_t rc = 0;
    Space space;
    if (APIRET sys = QuerySpace(d.drive, space); sys != NO_ERROR) {
        rc = sys == ERROR_INVALID_DRIVE ? DEVMGR_RC_INVALID_DRIVE : DEVMGR_WARN_NO_SPACE;
        KQZ_DM_REPORT(rc, kClassSystem, "DosQueryFSInfo", sys);
    } else {
        v.free = space.free;
    }
    FillFound(key, d.serial, v, info);
    return rc;
}

void PrepareDevMgrExit()
{
    g = Manager{};
}

} // namespace

extern "C" {

uint16_t DevMgrInit(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult)
{
    g = Manager{};
    if (!pInit || !pResult)
        return DEVMGR_RC_SYSTEM;
    const Init init = DecodeInit(*pInit);
    CreateDriveStatusTable(init.drives);
    uint16_t rc = FillDriveStatusTable();
    if (g.drives.empty() || g.unreadable == g.drives.size())
        rc = DEVMGR_RC_NO_DRIVE;
    if (IsError(rc))
        PrepareDevMgrExit();
    else
        g.completion = init.completionQueue;
    pResult->usCode = rc;
    return rc;
}

uint16_t DevMgrMountVolume(MNT_VOLKEY *pKey, uint32_t, uint8_t, uint16_t usMountId, MNT_VOLINFO *pInfo)
{
    const DriveStatus *d = pKey && pInfo ? SearchDriveStatusTable(*pKey) : nullptr;
    if (!d) {
        KQZ_DM_REPORT(DEVMGR_RC_NOT_IN_DRIVE, kClassVolume, nullptr, 0);
        return DEVMGR_RC_NOT_IN_DRIVE;
    }
    uint16_t rc = FillCompleteVolumeData(*d, pKey, pInfo);
    if (IsError(rc))
        return rc;
    if (APIRET sys = WriteCompletion(g.completion, {DEVMGR_DONE_MOUNTED, usMountId, rc, rc}); sys != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
        return DEVMGR_RC_COMPLETION;
    }
    return 0;
}

uint16_t DevMgrDismountVolume(uint16_t, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo)
{
    const DriveStatus *d = pKey && pInfo ? SearchDriveStatusTable(*pKey) : nullptr;
    if (!d) {
        KQZ_DM_REPORT(DEVMGR_RC_NOT_HELD, kClassVolume, nullptr, 0);
        return DEVMGR_RC_NOT_HELD;
    }
    if (uint16_t rc = FillCompleteVolumeData(*d, pKey, pInfo); rc != 0) {
        KQZ_DM_REPORT(DEVMGR_WARN_NO_SPACE, kClassOwn, nullptr, rc);
        return DEVMGR_WARN_NO_SPACE;
    }
    return 0;
}

uint16_t DevMgrQueryVolume(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound)
{
    if (!pKey || !pInfo || !pulFound)
        return DEVMGR_RC_SYSTEM;
    const DriveStatus *d = SearchDriveStatusTable(*pKey);
    if (!d) {
        *pulFound = 0;
        ClearVolInfo(pInfo);
        return 0;
    }
    *pulFound = 1;
    uint16_t rc = FillCompleteVolumeData(*d, pKey, pInfo);
    if (rc != 0)
        KQZ_DM_REPORT(rc, kClassOwn, nullptr, rc);
    return rc;
}

uint16_t DevMgrQueryOnlineVolumes(uint16_t *pusCount, DEVMGR_ONLINEVOL **)
{
    if (pusCount)
        *pusCount = 0;
    return DEVMGR_RC_NOT_SUPPORTED;
}

uint16_t DevMgrFree(void)
{
    PrepareDevMgrExit();
    return 0;
}

} // extern "C"
