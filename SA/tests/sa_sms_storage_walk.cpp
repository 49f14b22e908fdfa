// Walk.AdminStorage: a new place for documents made in the storage-management
// windows of the test kit's object server, as an administrator makes one: a
// storage group, two local storage classes with the fixed-disk device
// manager, the device manager given two new drives of the root, a volume of
// each class on its drive in the group (the object server stopped while the
// volumes are written, and started again), a management class with a row
// of each, the first for 0 days (which keep a part in its class) and the
// second the last transition, and a collection of the class and the group. A document a program stores into the collection
// lies on the first class's volume once the destager has passed; then
// everything is deleted in the reverse order and the server holds what it
// held before. Each step is read back through the storage-management
// interface by a session of the walk's own, the document's place from the
// object server's catalogue and drive.
#include "sasmswalk.h"

#include "kqzfmitem.h"

#include "kqz/dos_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
using kqz::sa::steps::Press;
using kqz::sa::steps::WaitFor;
using walk::Control;
using walk::RunSteps;
using walk::WalkStep;

namespace steps = kqz::sa::steps;
constexpr ULONG kApply = 152;
constexpr ULONG kClassDialog = 2020, kRemove = 2024, kOfClass = 2025;
constexpr ULONG kVolumeDialog = 2040, kCapacity = 2043, kUnassigned = 2044;
constexpr const char *kGroup = "SG2", *kClass = "SC2", *kVolume = "VOL2", *kMgtClass = "MC2", *kCollection = "COL2",
                     *kDevMgr = "KQZOHDDM";
// The class a part ends in, after its 0 days in SC2, and its volume.
constexpr const char *kFinalClass = "SC3", *kFinalVolume = "VOL3";
// The drives of the root the new volumes are on: free in the kit, whose volume is on E and staging on S.
constexpr char kDrive = 'F', kFinalDrive = 'G';
constexpr ULONG kDriveBits = (1u << (kDrive - 'A')) | (1u << (kFinalDrive - 'A'));
// What VOL2's drive holds at most, as its label record gives it: a megabyte, shown in kilobytes.
constexpr unsigned long kVolumeBytes = 1048576;
constexpr const char *kVolumeKilobytes = "1024";
// The document's part.
constexpr ULONG kPartBytes = 64 * 1024;
// The destager's first pass, shortened (the object server's setting), and how long the walk waits for it.
constexpr const char *kPassWait = "1000";
constexpr int kDestageMs = 30000;
// A migration window from midnight through the day, in minutes.
constexpr USHORT kWholeDay = 24 * 60;

// Every entity the server holds, by type, each by its name: what the walk
// must leave as it found it.
using Holdings = std::map<ULONG, std::vector<std::string>>;

class StoreWalk : public StorageWalkBase {
protected:
    StoreWalk()
    {
        options_.env.push_back({"KQZLBSPASSWAIT", kPassWait});
        options_.env.push_back({"KQZLBSMIGINTERVAL", kPassWait});
    }

    // The new volumes' drives, prepared as an operator prepares a disk: a
    // directory under the root and its label record, VOL2's with a capacity.
    void PrepareAsAdministrator() override
    {
        for (const auto &[drive, label, serial, capacity] : {std::tuple{kDrive, kVolume, "0000F2F2", kVolumeBytes},
                                                             std::tuple{kFinalDrive, kFinalVolume, "0000F3F3", 0ul}}) {
            const std::string dir = DriveDir(drive);
            fs::create_directories(dir);
            std::ofstream record(dir + "/" + DRIVE_LABEL_FILE);
            record << "label=" << label << "\nserial=" << serial << "\n";
            if (capacity)
                record << "capacity=" << capacity << "\n";
        }
        before_ = Held();
        drivesBefore_ = DevMgrDrives();
        // The migrator discards a deleted document's part in its window: the
        // server's configuration keeps it open all day, so that the walk need
        // not wait for the night (the object server reads it as it starts again).
        std::vector<SMSCONFIG> configs = Entities<SMSCONFIG>(sms_, SMS_ENTITY_CONFIG);
        const auto cfg = std::find_if(configs.begin(), configs.end(), [](const SMSCONFIG &c) {
            return FixedText(c.szConfigId, sizeof c.szConfigId) == kObjConfig;
        });
        ASSERT_NE(cfg, configs.end());
        for (SMSSCHEDULE &day : cfg->aSchedule)
            day = SMSSCHEDULE{"00", "00", kWholeDay};
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3SMSUpdateEntity(sms_, SMS_ENTITY_CONFIG, kObjConfig, &*cfg, 0, nullptr, &rc), 0) << rc.ulExtRC;
    }
    std::string DriveDir(char drive) const { return system_.root() + "/DRIVES/" + drive; }

    Holdings Held()
    {
        Holdings held;
        EXPECT_TRUE(AsReader([&](SMSSESSION *s) {
            for (const SMSCOLLECTION &c : Entities<SMSCOLLECTION>(s, SMS_ENTITY_COLLECTION))
                held[SMS_ENTITY_COLLECTION].push_back(c.szCollName);
            for (const SMSSTGGROUP &g : Entities<SMSSTGGROUP>(s, SMS_ENTITY_STGGROUP))
                held[SMS_ENTITY_STGGROUP].push_back(g.szStgGroupName);
            for (const SMSSTGCLASS &c : Entities<SMSSTGCLASS>(s, SMS_ENTITY_STGCLASS))
                held[SMS_ENTITY_STGCLASS].push_back(c.szStgClassName);
            for (const SMSVOLUME &v : Entities<SMSVOLUME>(s, SMS_ENTITY_VOLUME))
                held[SMS_ENTITY_VOLUME].push_back(FixedText(v.szVolLabel, sizeof v.szVolLabel));
            for (const SMSMGTCLASS &m : Entities<SMSMGTCLASS>(s, SMS_ENTITY_MGTCLASS))
                held[SMS_ENTITY_MGTCLASS].push_back(m.szMgtClassName);
        }));
        for (auto &[type, names] : held)
            std::sort(names.begin(), names.end());
        return held;
    }
    ULONG DevMgrDrives()
    {
        const auto mgr = Entity<SMSDEVMGR>(SMS_ENTITY_DEVMGR, kDevMgr);
        EXPECT_TRUE(mgr.has_value());
        return mgr ? mgr->ulDrives : 0;
    }
    // The files on a new volume's drive but its label record.
    size_t FilesOnTheDrive(char drive = kDrive)
    {
        size_t files = 0;
        for (const auto &e : fs::recursive_directory_iterator(DriveDir(drive)))
            files += e.is_regular_file() && e.path().filename() != DRIVE_LABEL_FILE ? 1 : 0;
        return files;
    }
    void RestartObjectServer()
    {
        std::string why;
        ASSERT_TRUE(system_.StartObjectServer(&why)) << why << system_.Logs();
    }

public:
    void LogsOn()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_NO_FATAL_FAILURE(LogOnToServer());
    }

    void CreatesTheGroup()
    {
        groups_ = OpenFolder(steps::kSmsGroupsLine, "Storage Groups");
        ASSERT_NE(groups_, 0u);
        ASSERT_EQ(steps::AddStorageGroupInDialog(groups_, kGroup, kWaitMs), "") << Seen();
        EXPECT_TRUE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, kGroup).has_value());
        EXPECT_GE(steps::LineOf(Control(groups_, kSmsCnr), kGroup), 0);
    }

    void CreatesTheClasses()
    {
        classes_ = OpenFolder(steps::kSmsStgClassesLine, "Storage Classes");
        ASSERT_NE(classes_, 0u);
        for (const char *name : {kClass, kFinalClass}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(steps::AddLocalClassInDialog(classes_, name, kDevMgr, kWaitMs), "") << Seen();
            const auto cls = Entity<SMSSTGCLASS>(SMS_ENTITY_STGCLASS, name);
            ASSERT_TRUE(cls.has_value());
            EXPECT_EQ(cls->ulAttributes, 1u) << "a local class";
            EXPECT_EQ(Associated(SMS_ENTITY_STGCLASS, name, SMS_ENTITY_DEVMGR), std::vector<std::string>{kDevMgr});
        }
    }

    // The new drives' lines of the device manager clicked: taken, or given back.
    void ToggleTheDrives(bool taken)
    {
        const HWND folder = OpenFolder(steps::kSmsDevMgrsLine, "Device Managers");
        ASSERT_NE(folder, 0u);
        ASSERT_EQ(steps::ToggleDrivesInDialog(folder, kDevMgr, std::string{kDrive, kFinalDrive}, kWaitMs), "")
            << Seen();
        EXPECT_EQ(DevMgrDrives(), taken ? drivesBefore_ | kDriveBits : drivesBefore_);
        ASSERT_NO_FATAL_FAILURE(CloseFolder(folder));
    }
    void GivesTheDeviceManagerTheDrives() { ToggleTheDrives(true); }

    void CreatesTheVolumes()
    {
        // The server writes volumes only while the object server is stopped; the
        // administration program has no command for that, its operator stops it.
        ASSERT_TRUE(system_.StopObjectServer()) << system_.Logs();
        volumes_ = OpenFolder(steps::kSmsVolumesLine, "Volumes");
        ASSERT_NE(volumes_, 0u);
        for (const auto &[label, cls] : {std::pair{kVolume, kClass}, std::pair{kFinalVolume, kFinalClass}}) {
            SCOPED_TRACE(label);
            ASSERT_EQ(steps::AddVolumeInDialog(volumes_, label, cls, kGroup, kWaitMs), "") << Seen();
            const auto vol = Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, label);
            ASSERT_TRUE(vol.has_value());
            EXPECT_EQ(FixedText(vol->szStgClassName, sizeof vol->szStgClassName), cls);
            EXPECT_EQ(vol->chStatus, 'A');
        }
        EXPECT_EQ(Associated(SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_VOLUME),
                  (std::vector<std::string>{kVolume, kFinalVolume}));
    }

    void CreatesTheManagementClass()
    {
        mgt_ = OpenFolder(steps::kSmsMgtClassesLine, "Management Classes");
        ASSERT_NE(mgt_, 0u);
        // The final box offers remote classes only, and a group holds only the
        // classes of its volumes, which are local: a remote final class would
        // leave MC2 without a valid group. SC3's row is the last transition
        // in its stead.
        ASSERT_EQ(steps::AddManagementClassInDialog(mgt_, kMgtClass, {kClass, kFinalClass}, "", kWaitMs), "") << Seen();
        // The rows' days left as shown, the zero-days word: 0 days keep a part
        // in its class, so a stored part stays on SC2.
        EXPECT_EQ(Transitions(kMgtClass), (std::vector<std::pair<ULONG, std::string>>{{0, kClass}, {0, kFinalClass}}));
    }

    void CreatesTheCollection()
    {
        collections_ = OpenFolder(steps::kSmsCollectionsLine, "Collections");
        ASSERT_NE(collections_, 0u);
        ASSERT_EQ(steps::AddStorageCollectionInDialog(collections_, kCollection, kMgtClass, kGroup, kWaitMs), "")
            << Seen();
        const auto coll = Entity<SMSCOLLECTION>(SMS_ENTITY_COLLECTION, kCollection);
        ASSERT_TRUE(coll.has_value());
        EXPECT_EQ(std::string(coll->szMgtClassName), kMgtClass);
        EXPECT_EQ(std::string(coll->szStgGroupName), kGroup);
        const std::vector<std::string> library = LibraryCollections();
        EXPECT_EQ(std::count(library.begin(), library.end(), kCollection), 1) << ::testing::PrintToString(library);
        // The object server takes up what was defined while it was stopped as it starts.
        ASSERT_NO_FATAL_FAILURE(RestartObjectServer());
    }

    void StoredDocumentLiesOnTheVolume()
    {
        SIMSESSION *s = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        const std::string stored =
            steps::StoreIntoCollection(s, kCollection, kObjEndpoint, kPartBytes, &item_, &object_);
        walk::LogOffSession(s);
        ASSERT_EQ(stored, "") << system_.Logs();
        // The catalogue names the new volume once the destager has passed, and its file is on the new drive.
        const std::string where = "SELECT RTRIM(V.VOL_LABEL) FROM BASE_OBJECTS O, BASE_VOLUMES V WHERE "
                                  "O.OBJ_VOLUMEID = V.VOL_VOLUMEID AND RTRIM(O.OBJ_OBJECTNAME) = '" +
                                  object_ + "'";
        ASSERT_TRUE(
            WaitFor([&] { return system_.ObjectTexts(where) == std::vector<std::string>{kVolume}; }, kDestageMs))
            << ::testing::PrintToString(system_.ObjectTexts(where)) << system_.Logs();
        EXPECT_EQ(FilesOnTheDrive(), 1u) << "the part's file lies on the volume's drive";
        EXPECT_EQ(FilesOnTheDrive(kFinalDrive), 0u) << "nothing on SC3's volume";
    }

    // A volume made unassigned, which leaves its groups, and deleted. Its
    // settings show the capacity in kilobytes when one is given.
    void DeleteTheVolume(const char *label, const char *kilobytes)
    {
        SCOPED_TRACE(label);
        const HWND vol = OpenRecordOf(volumes_, label, kVolumeDialog, "Volume", "New Volume");
        ASSERT_NE(vol, 0u);
        if (kilobytes) {
            EXPECT_EQ(std::string(walk::Query(Control(vol, kCapacity)).szText), kilobytes);
        }
        ASSERT_EQ(Press(vol, kUnassigned), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(vol, kApply));
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(volumes_, label));
        EXPECT_FALSE(Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, label).has_value());
    }
    // A class given its device manager back, and deleted.
    void DeleteTheClass(const char *name)
    {
        SCOPED_TRACE(name);
        const HWND cls = OpenRecordOf(classes_, name, kClassDialog, "Storage Class", "New Local Storage Class");
        ASSERT_NE(cls, 0u);
        ASSERT_EQ(walk::LinesOnceFilled(Control(cls, kOfClass), kWaitMs), std::vector<std::string>{kDevMgr});
        ASSERT_EQ(steps::Pick(cls, kOfClass, kDevMgr), NO_ERROR);
        ASSERT_EQ(Press(cls, kRemove), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(cls, kApply));
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(classes_, name));
        EXPECT_FALSE(Entity<SMSSTGCLASS>(SMS_ENTITY_STGCLASS, name).has_value());
    }

    void DeletesInReverseOrder()
    {
        // The document first: the library keeps a collection that holds documents.
        SIMSESSION *s = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiDeleteItem(s, item_.c_str(), nullptr, &rc), 0) << rc.ulExtRC;
        walk::LogOffSession(s);
        // The object server marks the part discarded, and the migrator's next pass removes its file and row.
        const std::string status =
            "SELECT OBJ_STATUS FROM BASE_OBJECTS WHERE RTRIM(OBJ_OBJECTNAME) = '" + object_ + "'";
        ASSERT_TRUE(WaitFor([&] { return system_.ObjectTexts(status).empty(); }, kDestageMs))
            << ::testing::PrintToString(system_.ObjectTexts(status)) << system_.Logs();
        EXPECT_EQ(FilesOnTheDrive(), 0u);

        ASSERT_EQ(steps::DeleteStorageRecord(collections_, kCollection, true, kWaitMs), "") << Seen();
        EXPECT_FALSE(Entity<SMSCOLLECTION>(SMS_ENTITY_COLLECTION, kCollection).has_value());
        const std::vector<std::string> library = LibraryCollections();
        EXPECT_EQ(std::count(library.begin(), library.end(), kCollection), 0) << ::testing::PrintToString(library);

        ASSERT_EQ(steps::DeleteStorageRecord(mgt_, kMgtClass, true, kWaitMs), "") << Seen();
        EXPECT_FALSE(Entity<SMSMGTCLASS>(SMS_ENTITY_MGTCLASS, kMgtClass).has_value());

        // The object server writes what it measured of its volumes' drives as
        // it stops: VOL2's is the capacity its label record gives.
        ASSERT_TRUE(system_.StopObjectServer()) << system_.Logs();
        const auto vol = Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, kVolume);
        ASSERT_TRUE(vol.has_value());
        EXPECT_EQ(vol->dSize, static_cast<double>(kVolumeBytes));
        ASSERT_NO_FATAL_FAILURE(DeleteTheVolume(kFinalVolume, nullptr));
        ASSERT_NO_FATAL_FAILURE(DeleteTheVolume(kVolume, kVolumeKilobytes));
        for (const char *name : {kFinalClass, kClass})
            ASSERT_NO_FATAL_FAILURE(DeleteTheClass(name));
        ASSERT_NO_FATAL_FAILURE(ToggleTheDrives(false));

        ASSERT_EQ(steps::DeleteStorageRecord(groups_, kGroup, true, kWaitMs), "") << Seen();
        EXPECT_FALSE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, kGroup).has_value());

        EXPECT_EQ(Held(), before_);
        EXPECT_EQ(DevMgrDrives(), drivesBefore_);
        ASSERT_NO_FATAL_FAILURE(RestartObjectServer());
    }

    void Closes()
    {
        ASSERT_EQ(WinDrvChooseMenu(sms_frame_, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(sms_frame_, kWaitMs)) << Seen();
        ASSERT_NO_FATAL_FAILURE(Close());
    }

    HWND groups_ = 0, classes_ = 0, volumes_ = 0, mgt_ = 0, collections_ = 0;
    std::string item_, object_;
    Holdings before_;
    ULONG drivesBefore_ = 0;
};

TEST_P(StoreWalk, AdminStorage)
{
    static const WalkStep<StoreWalk> steps[] = {
        {"1 the administrator logs on to the object server's storage management", &StoreWalk::LogsOn},
        {"2 the storage group SG2", &StoreWalk::CreatesTheGroup},
        {"3 the local storage classes SC2 and SC3 with the fixed-disk device manager", &StoreWalk::CreatesTheClasses},
        {"4 the device manager takes the new drives", &StoreWalk::GivesTheDeviceManagerTheDrives},
        {"5 the volumes VOL2 of SC2 and VOL3 of SC3 in SG2, the object server stopped", &StoreWalk::CreatesTheVolumes},
        {"6 the management class MC2: SC2 for 0 days, then SC3", &StoreWalk::CreatesTheManagementClass},
        {"7 the collection COL2 of MC2 and SG2, the object server started again", &StoreWalk::CreatesTheCollection},
        {"8 a document stored into COL2 lies on VOL2 after the destager passed",
         &StoreWalk::StoredDocumentLiesOnTheVolume},
        {"9 everything deleted in the reverse order leaves the server as before", &StoreWalk::DeletesInReverseOrder},
        {"10 the windows close", &StoreWalk::Closes},
    };
    RunSteps(static_cast<StoreWalk *>(this), steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
