// Walk.AdminStorageEntities: a storage group, a local storage class with
// its device manager, a volume in the group and a management class with
// its transitions made through their settings dialogs on the test kit's
// object server, then changed and deleted again in the reverse order, and a
// configuration made in its notebook; each step is read back through the
// storage-management interface by a session of the walk's own.
#include "sasmswalk.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace kqz::syskit {
namespace {

using kqz::sa::steps::Enabled;
using kqz::sa::steps::Press;
using kqz::sa::steps::WaitFor;
using walk::Control;
using walk::Lines;
using walk::RunSteps;
using walk::WalkStep;

// Main-window folders, in their order.
constexpr LONG kMgtClassesLine = 3, kStgClassesLine = 5, kGroupsLine = 6, kVolumesLine = 7;
// In every dialog here 152 writes the entity and closes the window, whatever its name suggests.
// The volume dialog has a second button, kVolApply (153), that writes and stays open.
constexpr ULONG kApply = 152, kCancel = 156;
constexpr ULONG kGroupDialog = 2060, kGroupName = 2061, kGroupVolumes = 2062;
// kOthers lists the device managers that can still be added, kOfClass those the class has; Add and
// Remove move the picked line from one list to the other.
constexpr ULONG kClassDialog = 2020, kClassName = 2021, kOthers = 2022, kAdd = 2023, kRemove = 2024, kOfClass = 2025,
                kUp = 2026, kDown = 2027;
constexpr ULONG kVolumeDialog = 2040, kVolLabel = 2041, kVolClass = 2042, kUnassigned = 2044, kInGroups = 2046,
                kVolGroups = 2047, kVolApply = 153;
// Sequence, class and days are runs of five controls, one for each row, so a field of a row is the
// first id plus the row's index: the second row has 2083, 2088 and 2093.
constexpr ULONG kMgtDialog = 2080, kMgtName = 2081, kFirstSequence = 2082, kFirstClass = 2087, kFirstDays = 2092,
                kNext = 2099, kPrevious = 2098, kFinal = 2101;
constexpr LONG kConfigsLine = 1;
constexpr ULONG kConfigNotebook = 150, kConfigOk = 155, kConfigName = 2162, kFirstLimit = 2164, kFourthLimit = 2167;
constexpr const char *kConfig = "CFG2";
// SG2 is the group's name until step 9 gives it the name SG3; from then on it is found only under
// kRenamed.
constexpr const char *kGroup = "SG2", *kRenamed = "SG3", *kClass = "SC2", *kVolume = "VOL2", *kNextVolume = "VOL3",
                     *kMgtClass = "MC2", *kDevMgr = "KQZOHDDM";

// The steps are methods run on one fixture object, and each builds on what the steps before it
// left on the server and in the folder handles. The making steps go from group and class to the
// volume and management class that name them, and the deleting steps go back the other way. A step
// moved or left out therefore breaks those after it.
class EntityWalk : public StorageWalkBase {
public:
    void LogsOn()
    {
        HWND cnr = 0;
        // A fatal failure inside a helper returns only from the helper; the macro makes the step
        // return as well, here and wherever a helper is called this way.
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_NO_FATAL_FAILURE(LogOnToServer());
    }

    void CreatesTheGroup()
    {
        // The folder stays open after this step: step 9 renames and deletes in it, and step 11
        // opens its cancelled dialog from it.
        groups_ = OpenFolder(kGroupsLine, "Storage Groups");
        ASSERT_NE(groups_, 0u);
        const HWND dlg = OpenNew(groups_, kGroupDialog);
        ASSERT_NE(dlg, 0u);
        EXPECT_FALSE(Enabled(dlg, kApply)) << "nothing typed yet";
        ASSERT_EQ(walk::TypeInField(dlg, kGroupName, kGroup), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        EXPECT_TRUE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, kGroup).has_value());
        // The open folder must show the new record too, without being opened again; the line above
        // it asked the server only.
        EXPECT_GE(kqz::sa::steps::LineOf(Control(groups_, kSmsCnr), kGroup), 0);
    }

    void CreatesTheClass()
    {
        classes_ = OpenFolder(kStgClassesLine, "Storage Classes");
        ASSERT_NE(classes_, 0u);
        const HWND dlg = OpenNew(classes_, kClassDialog);
        ASSERT_NE(dlg, 0u);
        // The dialog's lists are read once they have filled, for at most kWaitMs, so that a list
        // still empty just after opening is not taken for the answer.
        const std::vector<std::string> offered = walk::LinesOnceFilled(Control(dlg, kOthers), kWaitMs);
        ASSERT_NE(std::find(offered.begin(), offered.end(), kDevMgr), offered.end())
            << ::testing::PrintToString(offered);
        EXPECT_TRUE(Lines(Control(dlg, kOfClass)).empty());
        for (ULONG off : {kRemove, kUp, kDown, kApply})
            EXPECT_FALSE(Enabled(dlg, off)) << off;
        // Taken into the class and back: nothing moved.
        ASSERT_EQ(kqz::sa::steps::Pick(dlg, kOthers, kDevMgr), NO_ERROR);
        ASSERT_EQ(Press(dlg, kAdd), NO_ERROR);
        EXPECT_EQ(Lines(Control(dlg, kOfClass)), std::vector<std::string>{kDevMgr});
        EXPECT_TRUE(Enabled(dlg, kRemove));
        // Remove is pressed without a Pick, since Add has just left it usable for the line it
        // moved.
        ASSERT_EQ(Press(dlg, kRemove), NO_ERROR);
        EXPECT_TRUE(Lines(Control(dlg, kOfClass)).empty());
        ASSERT_EQ(kqz::sa::steps::Pick(dlg, kOthers, kDevMgr), NO_ERROR);
        ASSERT_EQ(Press(dlg, kAdd), NO_ERROR);
        // Typed in lower case with blanks around it: sent stripped and upper-cased.
        ASSERT_EQ(walk::TypeInField(dlg, kClassName, " sc2 "), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        const auto cls = Entity<SMSSTGCLASS>(SMS_ENTITY_STGCLASS, kClass);
        ASSERT_TRUE(cls.has_value());
        EXPECT_EQ(cls->ulAttributes, 1u) << "a local class";
        // Exactly one device manager is expected, which also shows that adding, removing and
        // adding it again left no second entry.
        EXPECT_EQ(Associated(SMS_ENTITY_STGCLASS, kClass, SMS_ENTITY_DEVMGR), std::vector<std::string>{kDevMgr});
        EXPECT_GE(kqz::sa::steps::LineOf(Control(classes_, kSmsCnr), kClass), 0)
            << ::testing::PrintToString(Lines(Control(classes_, kSmsCnr)));
    }

    void CreatesTheVolume()
    {
        // Volumes change only while the object server is stopped (the choice of
        // server lists it only while it runs); its storage-management server
        // goes on serving.
        ASSERT_TRUE(system_.StopObjectServer()) << system_.Logs();
        // No later step of this walk starts the object server again, so everything from here on is
        // written through the storage-management server alone.
        volumes_ = OpenFolder(kVolumesLine, "Volumes");
        ASSERT_NE(volumes_, 0u);
        const HWND dlg = OpenNew(volumes_, kVolumeDialog);
        ASSERT_NE(dlg, 0u);
        const std::vector<std::string> groups = walk::LinesOnceFilled(Control(dlg, kVolGroups), kWaitMs);
        ASSERT_NE(std::find(groups.begin(), groups.end(), kGroup), groups.end());
        // The class list must offer SC2 from step 3, because both volumes below are made in it.
        const std::vector<std::string> classes = walk::LinesOnceFilled(Control(dlg, kVolClass), kWaitMs);
        ASSERT_NE(std::find(classes.begin(), classes.end(), kClass), classes.end())
            << ::testing::PrintToString(classes);
        // Apply makes a volume and leaves the dialog for the next one, emptied.
        ASSERT_EQ(walk::TypeInField(dlg, kVolLabel, kNextVolume), NO_ERROR);
        ASSERT_EQ(walk::TypeInField(dlg, kVolClass, kClass), NO_ERROR);
        // No status button has been pressed: a new volume starts as unassigned, so a label and a
        // class are enough.
        ASSERT_TRUE(Enabled(dlg, kVolApply)) << "the first status needs no group";
        ASSERT_EQ(Press(dlg, kVolApply), NO_ERROR);
        // The dialog does not close after this button, so the emptied label field is the sign that
        // the volume was written.
        ASSERT_TRUE(WaitFor([&] { return walk::Query(Control(dlg, kVolLabel)).szText == std::string(); }, kWaitMs))
            << Seen();
        // The dialog must also take input again before the second volume is typed into it.
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(dlg, kWaitMs));
        EXPECT_FALSE(Enabled(dlg, kVolApply));
        EXPECT_FALSE(Enabled(dlg, kApply));
        const auto next = Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, kNextVolume);
        ASSERT_TRUE(next.has_value());
        // 'U' is the status of a volume in no group; VOL2 below ends with 'A' because it joins
        // SG2.
        EXPECT_EQ(next->chStatus, 'U');
        EXPECT_GE(kqz::sa::steps::LineOf(Control(volumes_, kSmsCnr), kNextVolume), 0);
        ASSERT_EQ(walk::TypeInField(dlg, kVolLabel, kVolume), NO_ERROR);
        // The class is typed again because Apply emptied the dialog.
        ASSERT_EQ(walk::TypeInField(dlg, kVolClass, kClass), NO_ERROR);
        EXPECT_TRUE(Enabled(dlg, kApply));
        // The third status needs a group before OK can be used.
        ASSERT_EQ(Press(dlg, kInGroups), NO_ERROR);
        // Label and class had made both buttons usable; choosing this status takes that back until
        // a group is picked.
        EXPECT_FALSE(Enabled(dlg, kApply));
        EXPECT_FALSE(Enabled(dlg, kVolApply));
        ASSERT_EQ(kqz::sa::steps::Pick(dlg, kVolGroups, kGroup), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        const auto vol = Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, kVolume);
        ASSERT_TRUE(vol.has_value());
        EXPECT_EQ(FixedText(vol->szStgClassName, sizeof vol->szStgClassName), kClass);
        // Written as unassigned, then a member: the group holds it and its class.
        EXPECT_EQ(Associated(SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_VOLUME), std::vector<std::string>{kVolume});
        // No step gives SC2 to the group directly. It is listed for SG2 because VOL2, a volume of
        // that class, is a member.
        EXPECT_EQ(Associated(SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_STGCLASS), std::vector<std::string>{kClass});
        EXPECT_EQ(vol->chStatus, 'A');
    }

    void CreatesTheManagementClass()
    {
        mgt_ = OpenFolder(kMgtClassesLine, "Management Classes");
        ASSERT_NE(mgt_, 0u);
        const HWND dlg = OpenNew(mgt_, kMgtDialog);
        ASSERT_NE(dlg, 0u);
        // Five blank rows numbered 1 to 5, no paging yet, nothing to apply.
        for (ULONG line = 0; line < 5; ++line) {
            EXPECT_EQ(walk::Query(Control(dlg, kFirstSequence + line)).szText, std::to_string(line + 1));
            EXPECT_EQ(walk::Query(Control(dlg, kFirstDays + line)).szText, std::string("Unlimited"));
        }
        // Next becomes usable only once the first row has a class, as checked further down.
        for (ULONG off : {kPrevious, kNext, kApply})
            EXPECT_FALSE(Enabled(dlg, off)) << off;
        const std::vector<std::string> rowClasses = walk::LinesOnceFilled(Control(dlg, kFirstClass), kWaitMs);
        ASSERT_NE(std::find(rowClasses.begin(), rowClasses.end(), kClass), rowClasses.end());
        const std::vector<std::string> finals = walk::LinesOnceFilled(Control(dlg, kFinal), kWaitMs);
        ASSERT_EQ(std::find(finals.begin(), finals.end(), kClass), finals.end()) << "rows offer local classes only";
        // The list may hold a blank line, so the first line with text is taken. The walk does not
        // fix the name of the remote class, but fails if there is none.
        const auto remote = std::find_if(finals.begin(), finals.end(), [](const std::string &l) { return !l.empty(); });
        ASSERT_NE(remote, finals.end()) << "the kit's server has a remote class";
        // Kept for step 6, which expects the same class in the reopened dialog and in the stored
        // transitions.
        final_ = *remote;
        ASSERT_EQ(walk::TypeInField(dlg, kMgtName, kMgtClass), NO_ERROR);
        EXPECT_FALSE(Enabled(dlg, kApply)) << "a name alone is not enough";
        ASSERT_EQ(walk::TypeInField(dlg, kFirstClass, kClass), NO_ERROR);
        EXPECT_TRUE(Enabled(dlg, kApply));
        EXPECT_TRUE(Enabled(dlg, kNext));
        ASSERT_EQ(kqz::sa::steps::ChooseLine(dlg, kFinal, final_), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        // Each pair is days and class, in transition order. The row left at "Unlimited" is stored
        // as 0 days, and the final class follows as a last transition, also with 0.
        EXPECT_EQ(Transitions(kMgtClass), (std::vector<std::pair<ULONG, std::string>>{{0, kClass}, {0, final_}}));
        EXPECT_GE(kqz::sa::steps::LineOf(Control(mgt_, kSmsCnr), kMgtClass), 0);
    }

    void ChangesAndDeletesTheManagementClass()
    {
        const HWND dlg = OpenRecordOf(mgt_, kMgtClass, kMgtDialog, "Management Class", "New Management Class");
        ASSERT_NE(dlg, 0u);
        // Loaded: the last transition is the final class, the first a row.
        ASSERT_TRUE(
            WaitFor([&] { return walk::Query(Control(dlg, kFirstClass)).szText == std::string(kClass); }, kWaitMs))
            << "[" << walk::Query(Control(dlg, kMgtName)).szText << "|"
            << walk::Query(Control(dlg, kFirstSequence)).szText << "|" << walk::Query(Control(dlg, kFirstClass)).szText
            << "|" << walk::Query(Control(dlg, kFirstDays)).szText << "|" << walk::Query(Control(dlg, kFinal)).szText
            << "]" << Seen();
        EXPECT_EQ(walk::Query(Control(dlg, kFinal)).szText, final_);
        // The stored final class appears in its own box, and the second row still carries its
        // number.
        EXPECT_EQ(walk::Query(Control(dlg, kFirstSequence + 1)).szText, std::string("2"));
        ASSERT_EQ(walk::TypeInField(dlg, kFirstDays, "30"), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        // Only the first row's days were typed over, so {0, SC2} becomes {30, SC2} while the final
        // transition stays as it was.
        EXPECT_EQ(Transitions(kMgtClass), (std::vector<std::pair<ULONG, std::string>>{{30, kClass}, {0, final_}}));
        // MC2 goes before the storage class, since its first transition names SC2.
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(mgt_, kMgtClass));
        EXPECT_FALSE(Entity<SMSMGTCLASS>(SMS_ENTITY_MGTCLASS, kMgtClass).has_value());
    }

    void ChangesAndDeletesTheVolume()
    {
        const HWND dlg = OpenRecordOf(volumes_, kVolume, kVolumeDialog, "Volume", "New Volume");
        ASSERT_NE(dlg, 0u);
        // A dialog of an existing volume has no Apply; the volume's group is chosen.
        EXPECT_EQ(Control(dlg, kVolApply), 0u);
        // A usable group list shows that the volume's stored status has been loaded; only then is
        // the status changed.
        ASSERT_TRUE(WaitFor(
            [&] {
                HWND list = Control(dlg, kVolGroups);
                return walk::Query(list).fEnabled != 0;
            },
            kWaitMs));
        // The first status leaves every group.
        ASSERT_EQ(Press(dlg, kUnassigned), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        // One write does both: the volume leaves SG2 and its status goes back from 'A' to 'U'. The
        // volume itself must still exist afterwards.
        EXPECT_TRUE(Associated(SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_VOLUME).empty());
        const auto vol = Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, kVolume);
        ASSERT_TRUE(vol.has_value());
        EXPECT_EQ(vol->chStatus, 'U');
        // No click comes first, as VOL2 is the record just opened in this folder; VOL3 below was
        // not and needs one.
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(volumes_, kVolume));
        EXPECT_FALSE(Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, kVolume).has_value());
        // The volume made by Apply, selected by a click of its own.
        ASSERT_EQ(kqz::sa::steps::ClickLineOf(Control(volumes_, kSmsCnr), kNextVolume), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(volumes_, kNextVolume));
        // With both volumes gone, no volume made by this walk is in SC2 any more when step 8
        // deletes the class.
        EXPECT_FALSE(Entity<SMSVOLUME>(SMS_ENTITY_VOLUME, kNextVolume).has_value());
    }

    void ChangesAndDeletesTheClass()
    {
        const HWND dlg = OpenRecordOf(classes_, kClass, kClassDialog, "Storage Class", "New Local Storage Class");
        ASSERT_NE(dlg, 0u);
        // The stored device manager has to be loaded before it can be picked and removed.
        ASSERT_EQ(walk::LinesOnceFilled(Control(dlg, kOfClass), kWaitMs), std::vector<std::string>{kDevMgr});
        ASSERT_EQ(kqz::sa::steps::Pick(dlg, kOfClass, kDevMgr), NO_ERROR);
        ASSERT_EQ(Press(dlg, kRemove), NO_ERROR);
        EXPECT_FALSE(Enabled(dlg, kRemove));
        // A class may be written with no device manager at all: Apply is still usable with the
        // list empty.
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        EXPECT_TRUE(Associated(SMS_ENTITY_STGCLASS, kClass, SMS_ENTITY_DEVMGR).empty());
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(classes_, kClass));
        EXPECT_FALSE(Entity<SMSSTGCLASS>(SMS_ENTITY_STGCLASS, kClass).has_value());
    }

    void RenamesAndDeletesTheGroup()
    {
        const HWND dlg = OpenRecordOf(groups_, kGroup, kGroupDialog, "Storage Group", "New Storage Group");
        ASSERT_NE(dlg, 0u);
        // The old name must have been loaded before the new one is typed, or the loading could
        // replace it.
        ASSERT_TRUE(
            WaitFor([&] { return walk::Query(Control(dlg, kGroupName)).szText == std::string(kGroup); }, kWaitMs));
        EXPECT_TRUE(Enabled(dlg, kApply));
        // The typed text takes the place of what the field held, so the name becomes SG3 and not
        // SG2SG3.
        ASSERT_EQ(walk::TypeInField(dlg, kGroupName, kRenamed), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(dlg, kApply));
        EXPECT_TRUE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, kRenamed).has_value());
        // The old name must be gone, which tells a rename from a second group made beside the
        // first.
        EXPECT_FALSE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, kGroup).has_value());
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(groups_, kRenamed));
        EXPECT_FALSE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, kRenamed).has_value());
    }

    // This step uses none of the entities made before it, only the logged-on session and the main
    // window.
    void MakesAndDeletesAConfiguration()
    {
        configs_ = OpenFolder(kConfigsLine, "Configurations");
        ASSERT_NE(configs_, 0u);
        const HWND nb = OpenNew(configs_, kConfigNotebook);
        ASSERT_NE(nb, 0u);
        EXPECT_FALSE(Enabled(nb, kConfigOk)) << "no name yet";
        ASSERT_EQ(walk::TypeInField(nb, kConfigName, kConfig), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(nb, kConfigOk); }, kWaitMs)) << Seen();
        // A limit one second past the largest, or a fourth under half a minute, keeps OK unusable.
        struct Typed {
            ULONG field;
            const char *text;
            // Whether OK can be used once this text is in its field, with the other fields as the
            // earlier rows left them.
            bool usable;
        } const typed[] = {
            {kFirstLimit, "2415920", false},
            {kFirstLimit, "2415919", true},
            {kFourthLimit, "29", false},
            {kFourthLimit, "30", true},
            // The server keeps its limits in signed milliseconds: what is written stays below 2^31.
            {kFirstLimit, "2147483", true},
        };
        // The rows share one notebook and their order counts. Each refused text is followed by an
        // accepted one in the same field, so that 2415920 no longer blocks OK when 29 is tried in
        // the fourth limit. The last texts left, 2147483 and 30, are the ones written by OK.
        for (const Typed &t : typed) {
            ASSERT_EQ(walk::TypeInField(nb, t.field, t.text), NO_ERROR);
            EXPECT_EQ(Enabled(nb, kConfigOk), t.usable) << t.text;
        }
        ASSERT_NO_FATAL_FAILURE(PressAndWaitClosed(nb, kConfigOk));
        const auto cfg = Entity<SMSCONFIG>(SMS_ENTITY_CONFIG, kConfig);
        ASSERT_TRUE(cfg.has_value());
        // Typed in seconds and stored in milliseconds: 2147483 * 1000 = 2147483000, just under
        // 2^31 = 2147483648. One second more would give 2147484000 and pass it.
        EXPECT_EQ(cfg->ulProcTimeout, 2147483000u);
        // The fourth limit, 30 seconds, stored the same way.
        EXPECT_EQ(cfg->lMountTimeout, 30000);
        EXPECT_EQ(cfg->usProcessors, 5) << "a new configuration's count";
        // Nothing was typed for the schedule either: a new configuration's first window lasts 1440
        // minutes, a whole day.
        EXPECT_EQ(cfg->aSchedule[0].usDuration, 24 * 60);
        // Opened again, the stored limit shows as it was typed.
        const HWND again = OpenTitled(configs_, kConfig, kConfigNotebook, std::string(kConfig) + " - Properties",
                                      "New Configuration - Properties");
        ASSERT_NE(again, 0u);
        // The stored 2147483000 milliseconds must come back as whole seconds.
        ASSERT_TRUE(
            WaitFor([&] { return walk::Query(Control(again, kFirstLimit)).szText == std::string("2147483"); }, kWaitMs))
            << walk::Query(Control(again, kFirstLimit)).szText;
        // The notebook was opened only to be read, so it is cancelled, and it must be closed
        // before its record is deleted.
        ASSERT_EQ(Press(again, kCancel), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(again, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(DeleteRecord(configs_, kConfig));
        EXPECT_FALSE(Entity<SMSCONFIG>(SMS_ENTITY_CONFIG, kConfig).has_value());
    }

    void Closes()
    {
        // Cancel closes a dialog without writing anything.
        const HWND dlg = OpenNew(groups_, kGroupDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(walk::TypeInField(dlg, kGroupName, "NOTMADE"), NO_ERROR);
        ASSERT_EQ(Press(dlg, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs));
        // No other step uses this name, so a group found under it could only have come from the
        // cancelled dialog.
        EXPECT_FALSE(Entity<SMSSTGGROUP>(SMS_ENTITY_STGGROUP, "NOTMADE").has_value());
        ASSERT_EQ(WinDrvChooseMenu(sms_frame_, SC_CLOSE), NO_ERROR);
        // The frame is expected to be hidden by its close command, and is waited for before Close
        // ends the rest.
        EXPECT_TRUE(walk::WaitHidden(sms_frame_, kWaitMs)) << Seen();
        ASSERT_NO_FATAL_FAILURE(Close());
    }

    // Folder windows, 0 until the step that opens each one has run; the changing and deleting
    // steps work in them without opening them again.
    HWND groups_ = 0, classes_ = 0, volumes_ = 0, mgt_ = 0, configs_ = 0;
    std::string final_;
};

TEST_P(EntityWalk, AdminStorageEntities)
{
    // The order of this table is the order of the walk, and the numbers in the texts follow it.
    static const WalkStep<EntityWalk> steps[] = {
        {"1 the administrator logs on to the object server's storage management", &EntityWalk::LogsOn},
        {"2 a storage group is made", &EntityWalk::CreatesTheGroup},
        {"3 a local storage class is made with its device manager", &EntityWalk::CreatesTheClass},
        {"4 a volume is made by Apply, and one of the class in the group by OK", &EntityWalk::CreatesTheVolume},
        {"5 a management class is made with a row and a final class", &EntityWalk::CreatesTheManagementClass},
        {"6 the management class is changed and deleted", &EntityWalk::ChangesAndDeletesTheManagementClass},
        {"7 the volume leaves its group and the volumes are deleted", &EntityWalk::ChangesAndDeletesTheVolume},
        {"8 the class loses its device manager and is deleted", &EntityWalk::ChangesAndDeletesTheClass},
        {"9 the group is renamed and deleted", &EntityWalk::RenamesAndDeletesTheGroup},
        {"10 a configuration is made in its notebook and deleted", &EntityWalk::MakesAndDeletesAConfiguration},
        {"11 a cancelled dialog writes nothing and the windows close", &EntityWalk::Closes},
    };
    // Inside TEST_P, this points to a class that the macro derives from EntityWalk, while the
    // table holds EntityWalk's member pointers; the cast makes the two types agree.
    RunSteps(static_cast<EntityWalk *>(this), steps);
}

// The whole walk runs once for each backend in the list, with BackendCaseName giving each run its
// name.
INSTANTIATE_TEST_SUITE_P(Backends, EntityWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
