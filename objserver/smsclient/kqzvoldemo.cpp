// kqzvoldemo: the volumes of an object server seen from a worker process.
//
//   kqzvoldemo define SERVER FIXEDDRIVES FIXEDLABEL CLASS GROUP
//       adds to the storage management already defined: the device managers
//       KQZOFDDM (drive A), KQZOPDDM (drive O) and KQZOKDDM (the jukebox's
//       drives J and K),
//       each with a storage class of its own (DISKETTE, OPTICAL, JUKEBOX), the
//       fixed-disk device manager KQZOHDDM widened to FIXEDDRIVES, a new
//       storage class CLASS of KQZOHDDM in storage group GROUP, and the
//       fixed-disk volume FIXEDLABEL, assigned, in that class and group. Run it before the mounter starts: the mounter
//       reads the device managers once.
//   kqzvoldemo run SERVER CONFIG CLASS GROUP COLLECTION LABEL:CLASS ...
//       attaches to the running mounter of SERVER as a worker, mounts, queries
//       and dismounts each volume LABEL of storage class CLASS in turn (a line
//       "mounting LABEL" before each mount, for a script that has to answer
//       the operator's side), then loads the control block of CONFIG and
//       stores a part of COLLECTION directly onto a volume of storage class
//       CLASS in GROUP that the volume selection (and its exit) chooses.
//
// Each volume is printed with its label, location, capacity and free space.
// The exit code is 0 when every step answered 0.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbsms.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzomt.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMountTimeoutMs = 120000;
constexpr double kPartSize = 4096;

struct DeviceManager {
    const char *module;
    const char *cls;
    const char *drives; // the letters the operator chooses among
    const char *text;
};

const DeviceManager kRemovable[] = {
    {"KQZOFDDM", "DISKETTE", "A", "Diskette"},
    {"KQZOPDDM", "OPTICAL", "O", "Optical library"},
    {"KQZOKDDM", "JUKEBOX", "JK", "Optical jukebox"},
};

bool Ok(const char *what, long rc)
{
    if (rc != 0)
        std::printf("%s failed: %ld\n", what, rc);
    return rc == 0;
}

uint32_t DriveBits(const char *letters)
{
    uint32_t bits = 0;
    for (const char *d = letters; *d; ++d)
        if (std::isalpha(static_cast<unsigned char>(*d)))
            bits |= 1u << (std::toupper(static_cast<unsigned char>(*d)) - 'A');
    return bits;
}

template <size_t N>
void Copy(char (&to)[N], const char *from)
{
    std::snprintf(to, N, "%s", from);
}

int Define(const char *fixedDrives, const char *fixedLabel, const char *className, const char *groupName)
{
    bool ok = true;
    for (const DeviceManager &dm : kRemovable) {
        SMS_DEVMGR d{};
        Copy(d.szModule, dm.module);
        Copy(d.szText, dm.text);
        d.ulDrives = DriveBits(dm.drives);
        d.lUseDrives = 1;
        SMS_STGCLASS c{};
        Copy(c.szName, dm.cls);
        c.lAttributes = SMS_STC_LOCAL;
        int16_t dmId = 0, clsId = 0;
        ok = ok && Ok("device manager", LbsInsertSMSDevMgr(&d)) && Ok("storage class", LbsInsertSMSStgClass(&c)) &&
             Ok("device manager id", LbsQuerySMSDevMgrID(dm.module, &dmId)) &&
             Ok("storage class id", LbsQuerySMSStgClassID(dm.cls, &clsId)) &&
             Ok("device manager for class", LbsAssociateStgClsDevice(clsId, dmId));
    }
    uint16_t count = 1;
    SMS_DEVMGR *fixed = nullptr;
    ok = ok && Ok("fixed-disk device manager", LbsQuerySMSDevMgr("KQZOHDDM", &count, &fixed)) && count >= 1 &&
         std::strcmp(fixed->szModule, "KQZOHDDM") == 0;
    if (ok) {
        SMS_DEVMGR wider = *fixed;
        wider.ulDrives |= DriveBits(fixedDrives);
        ok = Ok("fixed-disk drives", LbsUpdateSMSDevMgr(&wider, "KQZOHDDM"));
    }
    int16_t clsId = 0, groupId = 0, fixedId = 0;
    int32_t volumeId = 0;
    SMS_STGCLASS fixedClass{};
    Copy(fixedClass.szName, className);
    fixedClass.lAttributes = SMS_STC_LOCAL;
    ok = ok && Ok("storage class", LbsInsertSMSStgClass(&fixedClass)) &&
         Ok("storage class id", LbsQuerySMSStgClassID(className, &clsId)) &&
         Ok("storage group id", LbsQuerySMSStgGroupID(groupName, &groupId)) &&
         Ok("device manager id", LbsQuerySMSDevMgrID("KQZOHDDM", &fixedId)) &&
         Ok("device manager for class", LbsAssociateStgClsDevice(clsId, fixedId)) &&
         Ok("storage class in group", LbsAssociateStgGrpStgCls(groupId, clsId));
    if (ok) {
        // Capacity and free space 0: the first selection asks the volume itself.
        SMS_VOLUME v{};
        Copy(v.szLabel, fixedLabel);
        v.sStgClassID = clsId;
        v.chStatus = SMS_VOL_ASSIGNED;
        v.sNumBuckets = 4;
        ok = Ok("volume", LbsInsertSMSVolume(&v)) && Ok("volume id", LbsQuerySMSVolumeID(fixedLabel, &volumeId)) &&
             Ok("volume in group", LbsAssociateStgGrpVolume(groupId, volumeId));
    }
    if (!ok) {
        (void)LbsRollbackUnitOfWork();
        return 1;
    }
    if (!Ok("commit", LbsCommitUnitOfWork()))
        return 1;
    std::printf("defined KQZOFDDM, KQZOPDDM and KQZOKDDM with their storage classes, KQZOHDDM on %s, volume %s\n",
                fixedDrives, fixedLabel);
    return 0;
}

void Show(const char *what, const char *label, const MNT_VOLINFO &raw)
{
    const kqz::devmgr::VolInfo info = kqz::devmgr::DecodeVolInfo(raw);
    std::printf("%s %s: location %s capacity %.0f free %.0f\n", what, label, info.location.c_str(), info.capacity,
                info.free);
}

// Mount, query and dismount of one volume: true when each answered 0.
bool Cycle(MNT_CLIENTAREA *area, const std::string &label, const std::string &className)
{
    int16_t clsId = 0;
    if (!Ok("storage class id", LbsQuerySMSStgClassID(className.c_str(), &clsId)))
        return false;
    std::printf("mounting %s\n", label.c_str());
    std::fflush(stdout);
    MNT_VOLKEY key{};
    MNT_VOLINFO info{};
    uint16_t id = 0;
    if (!Ok("mount",
            LbsMountVolume(area, label.c_str(), 0, static_cast<uint16_t>(clsId), kMountTimeoutMs, &key, &info, &id)))
        return false;
    Show("mounted", label.c_str(), info);
    kqz::devmgr::EncodeVolKey({label, 0, static_cast<uint16_t>(clsId)}, &key);
    MNT_VOLINFO queried{};
    queried.usSize = MNT_VOLINFO_SIZE;
    MNT_RESULT r{};
    r.ulSize = MNT_RESULT_SIZE;
    bool ok = Ok("query", MntQueryVolume(1, &key, &queried, 0, &r));
    if (ok)
        std::printf("queried %s: state %u\n", label.c_str(), static_cast<unsigned>(queried.usState));
    ok = Ok("dismount", LbsDismountVolume(id)) && ok;
    if (ok)
        std::printf("dismounted %s\n", label.c_str());
    std::fflush(stdout);
    return ok;
}

LBS_STGCLASS *FindClass(LBS_CONTROL *c, const char *groupName, const char *className, int16_t *groupId)
{
    LBS_STGGROUP *groups = LbsStgGroupTable(c);
    for (uint16_t g = 0; groups && g < c->usStgGroupCount; ++g) {
        if (std::strcmp(groups[g].szName, groupName) != 0)
            continue;
        LBS_STGCLASS *classes = LbsStgClasses(c, &groups[g]);
        for (uint16_t k = 0; classes && k < groups[g].usStgClassCount; ++k)
            if (std::strcmp(classes[k].szName, className) == 0) {
                *groupId = static_cast<int16_t>(groups[g].usStgGroupId);
                return &classes[k];
            }
    }
    return nullptr;
}

bool Store(MNT_CLIENTAREA *area, LBS_CONTROL *control, const char *className, const char *groupName,
           const char *collection)
{
    int16_t groupId = 0, collectionId = 0;
    LBS_STGCLASS *cls = FindClass(control, groupName, className, &groupId);
    if (!cls) {
        std::printf("storage class %s is not in group %s\n", className, groupName);
        return false;
    }
    if (!Ok("collection id", LbsQuerySMSCollectionID(collection, &collectionId)))
        return false;
    LBS_OBJECTROW object{};
    Copy(object.szObjectName, "RUN.VOLUMES.PART1");
    object.sCollectionId = collectionId;
    object.dSize = kPartSize;
    LBS_VOLREF *cursor = nullptr;
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    if (!Ok("volume selection",
            LbsSelectVolumeForStore(&object, control, 0, 0, cls, groupId, &cursor, &chosen, &overflow)))
        return false;
    std::printf("selected %s of storage class %s%s\n", chosen->szLabel, className, overflow ? " (overflow)" : "");
    const std::vector<char> data(static_cast<size_t>(kPartSize), 'v');
    char path[LBS_MAX_PATH + 1] = {};
    if (!Ok("direct store",
            LbsStoreObjectDirect(&object, control, 0, 0, area, cls, groupId, data.data(), kPartSize, path)))
        return false;
    std::printf("stored %s (%.0f bytes) as %s: volume capacity %.0f free %.0f\n", object.szObjectName, kPartSize, path,
                chosen->dSize, chosen->dFreeSpace);
    return true;
}

int Run(const char *server, const char *config, const char *className, const char *groupName, const char *collection,
        const std::vector<std::string> &volumes)
{
    MNT_CLIENTAREA *area = nullptr;
    MNT_RESULT r{};
    r.ulSize = MNT_RESULT_SIZE;
    if (!Ok("mount manager name", MntSetServerName(server)) ||
        !Ok("mount area", static_cast<long>(LbsAllocateMounterSharedMem(&area))))
        return 1;
    if (!Ok("attach", MntInitSecondary(area, &r))) {
        LbsFreeMounterSharedMem(area);
        return 1;
    }
    bool ok = true;
    for (const std::string &v : volumes) {
        const size_t colon = v.find(':');
        ok = Cycle(area, v.substr(0, colon), colon == std::string::npos ? "" : v.substr(colon + 1)) && ok;
    }
    LBS_CONTROL *control = nullptr;
    uint16_t processors = 0;
    if (Ok("control block", static_cast<long>(LbsAllocateControl(server, &control)))) {
        ok = Ok("configuration", static_cast<long>(LbsQuerySMSTables(control, &processors, config))) &&
             Store(area, control, className, groupName, collection) && ok;
        (void)LbsDeallocateControl(control);
    } else {
        ok = false;
    }
    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(area);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (!((cmd == "define" && argc == 7) || (cmd == "run" && argc >= 7))) {
        std::fprintf(stderr, "usage: kqzvoldemo define SERVER FIXEDDRIVES FIXEDLABEL CLASS GROUP\n"
                             "       kqzvoldemo run SERVER CONFIG CLASS GROUP COLLECTION LABEL:CLASS ...\n");
        return 2;
    }
    if (APIRET rc = LbsInitializeDBManager(argv[2], "NULL", "NULL")) {
        std::printf("the database of %s cannot be started: %lu\n", argv[2], static_cast<unsigned long>(rc));
        return 1;
    }
    int rc = 0;
    if (cmd == "define")
        rc = Define(argv[3], argv[4], argv[5], argv[6]);
    else
        rc = Run(argv[2], argv[3], argv[4], argv[5], argv[6], std::vector<std::string>(argv + 7, argv + argc));
    (void)LbsStopUsingDB();
    return rc;
}
