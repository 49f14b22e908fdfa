// Walk.AdminStorageCases: the storage windows' cases that need a world
// changed behind them or a value at its edge: a refresh after entities went
// on the server (their records go, and an open dialog with its record), and
// the configuration notebook's limits, start times and day lengths, a name
// already taken, a fourth limit and a count the server refuses, each leading
// back to its field. What the windows wrote is read back by a session of the walk's own.
//
// Walk.AdminStorageForeign: the choice of object server offers only the
// servers the library defines and the isolator lists, never one of the
// foreign kind it cannot manage; the windows of a server of the maker's Unix
// (played by the test, its numbers in the other byte order) list volumes by
// their paths (and find them again by those on a refresh), read a
// file-system volume into its dialog, make a new one from the machine's
// file systems, and want the staging path to end with "/".
#include "sasmsdouble.h"
#include "sasmswalk.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using kqz::sa::steps::Enabled;
using kqz::sa::steps::Press;
using kqz::sa::steps::WaitFor;
using walk::Control;
using walk::Lines;
using walk::Query;
using walk::RunSteps;
using walk::WalkStep;

// Main-window folders, in their order.
constexpr LONG kConfigsLine = 1, kGroupsLine = 6;
constexpr ULONG kCmdRefresh = 126, kCmdDelete = 119, kConfirmDelete = 180, kConfirmOk = 155;
constexpr ULONG kGroupDialog = 2060;
constexpr ULONG kNotebook = 150, kBook = 151, kOk = 155, kCancel = 156;
constexpr ULONG kSecondSpanMinutes = 2186;
constexpr ULONG kName = 2162, kFirstLimit = 2164, kFourthLimit = 2167, kFirstAmount = 2190, kSecondAmount = 2191,
                kMondayStart = 2202, kMondayHours = 2209, kMondayMinutes = 2216;
constexpr ULONG kMsgNameTaken = 9983, kMsgTimeValue = 9955, kMsgCount = SMSA_RC_PROCESSORS, kCount = 2163;
constexpr int kPages = 3;
constexpr const char *kGone[] = {"GONEG1", "GONEG2"}, *kKept = "KEEPG1";
constexpr const char *kConfig = "CASECF1", *kRefusedConfig = "CASECF2", *kCountRefused = "CASECF3",
                     *kTemplate = "New Configuration";

class CasesWalk : public StorageWalkBase {
protected:
    void PrepareAsAdministrator() override
    {
        for (const char *name : {kGone[0], kGone[1], kKept}) {
            SMSSTGGROUP g{};
            std::snprintf(g.szStgGroupName, sizeof g.szStgGroupName, "%s", name);
            RCSTRUCT rc{};
            ASSERT_EQ(Qx3SMSCreateEntity(sms_, SMS_ENTITY_STGGROUP, &g, nullptr, &rc), 0) << name << system_.Logs();
        }
    }

    // The configuration of that name as the server holds it.
    std::optional<SMSCONFIG> Stored(const std::string &name)
    {
        std::optional<SMSCONFIG> found;
        for (const SMSCONFIG &c : ReadBack<SMSCONFIG>(SMS_ENTITY_CONFIG))
            if (name == FixedText(c.szConfigId, sizeof c.szConfigId))
                found = c;
        return found;
    }

    // The notebook of the configurations' line showing text, once it takes
    // input. A notebook the template still selected opened beside it is
    // cancelled, as the person does.
    HWND OpenNotebook(const std::string &text)
    {
        const HWND cnr = Control(configs_, kSmsCnr);
        const LONG line = kqz::sa::steps::LineOf(cnr, text);
        EXPECT_GE(line, 0) << ::testing::PrintToString(Lines(cnr));
        if (line < 0)
            return 0;
        EXPECT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND book = Visible(kNotebook, (text + " - Properties").c_str());
        EXPECT_TRUE(book && kqz::sa::steps::WaitEnabled(book, kWaitMs)) << Seen();
        HWND other = 0;
        if (text != kTemplate &&
            WinDrvFindWindow(0, nullptr, kNotebook, (std::string(kTemplate) + " - Properties").c_str(),
                             WDRV_VISIBLE_ONLY, 500, &other) == NO_ERROR &&
            kqz::sa::steps::WaitEnabled(other, kWaitMs)) {
            EXPECT_EQ(Press(other, kCancel), NO_ERROR);
            EXPECT_TRUE(kqz::sa::steps::Closed(other, kWaitMs));
        }
        return book;
    }
    bool TurnToPageOf(HWND book, ULONG id)
    {
        SWP swp{};
        WinDrvQueryPos(Control(book, kBook), &swp);
        return kqz::sa::steps::TurnWithPageButtons(book, kBook, Control(book, id), swp.cx, kPages);
    }
    void Type(HWND book, ULONG id, const std::string &text)
    {
        ASSERT_TRUE(TurnToPageOf(book, id)) << id;
        ASSERT_EQ(walk::TypeInField(book, id, text), NO_ERROR) << id;
    }
    // OK's state settles once the typing has reached the page.
    bool OkBecomes(HWND book, bool on)
    {
        return WaitFor([&] { return Enabled(book, kOk) == on; }, 2000);
    }
    // A save the server refuses: its message, then the notebook still open
    // with the page of the field at fault on top and the focus in that field,
    // where the person's next keys land.
    void RefusedAtField(HWND book, ULONG message, ULONG field)
    {
        const std::string typed = Query(Control(book, field)).szText;
        ASSERT_FALSE(typed.empty()) << field;
        ASSERT_EQ(Press(book, kOk), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(message, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, walk::kBoxOk), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Query(Control(book, field)).fVisible != 0; }, kWaitMs)) << field;
        EXPECT_TRUE(Query(book).fVisible);
        ASSERT_EQ(WinDrvType(book, "{End}{Back}"), NO_ERROR);
        EXPECT_TRUE(
            WaitFor([&] { return Query(Control(book, field)).szText == typed.substr(0, typed.size() - 1); }, kWaitMs))
            << "the focus is in " << field << ": " << Query(Control(book, field)).szText;
        ASSERT_EQ(Press(book, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(book, kWaitMs));
    }

public:
    using StorageWalkBase::LogOnAndChooseServer;

    void RefreshDropsWhatTheServerNoLongerHolds()
    {
        const HWND groups = OpenFolder(kGroupsLine, "Storage Groups");
        ASSERT_NE(groups, 0u);
        const HWND cnr = Control(groups, kSmsCnr);
        const std::vector<std::string> before = Lines(cnr);
        for (const char *name : {kGone[0], kGone[1], kKept})
            ASSERT_EQ(std::count(before.begin(), before.end(), name), 1) << name;
        // One of the groups that go has its dialog open.
        const LONG line = kqz::sa::steps::LineOf(cnr, kGone[0]);
        ASSERT_GE(line, 0);
        ASSERT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kGroupDialog);
        ASSERT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        // The groups go on the server's own database: the administrator's one
        // session is the program's, and the walk's reader may not change anything.
        std::thread([&] {
            kqz::sql::Target target;
            ASSERT_TRUE(kqz::lbdb::ResolveObjectDatabase(kObjServer, target));
            ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kqz::sql::kOk);
            EXPECT_EQ(kqz::sql::ExecuteImmediate(std::string("DELETE FROM BASE_STGGROUP WHERE SGP_NAME IN ('") +
                                                 kGone[0] + "', '" + kGone[1] + "')"),
                      kqz::sql::kOk);
            EXPECT_EQ(kqz::sql::Commit(), kqz::sql::kOk);
            (void)kqz::sql::StopUsing();
        }).join();
        const size_t boxes = BoxesShown();
        ASSERT_EQ(WinDrvChooseMenu(groups, kCmdRefresh), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return kqz::sa::steps::LineOf(cnr, kGone[0]) < 0; }, kWaitMs)) << Seen();
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(cnr, kWaitMs));
        std::vector<std::string> want = before;
        want.erase(std::remove_if(want.begin(), want.end(),
                                  [](const std::string &n) { return n == kGone[0] || n == kGone[1]; }),
                   want.end());
        EXPECT_EQ(Lines(cnr), want) << "the template and the groups still there stay, in their order";
        // The dialog of a record that went was told to close with it, and nothing was asked.
        EXPECT_TRUE(walk::Gone(kGroupDialog, kWaitMs));
        EXPECT_EQ(BoxesShown(), boxes) << Seen();
        ASSERT_EQ(WinDrvChooseMenu(groups, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(groups, kWaitMs)) << Seen();
    }

    void ConfigurationFieldsAtTheirEdges()
    {
        configs_ = OpenFolder(kConfigsLine, "Configurations");
        ASSERT_NE(configs_, 0u);
        ASSERT_FALSE(Stored(kConfig)) << "left from an earlier run";
        const HWND book = OpenNotebook(kTemplate);
        ASSERT_NE(book, 0u);
        ASSERT_NO_FATAL_FAILURE(Type(book, kName, kConfig));
        ASSERT_TRUE(OkBecomes(book, true)) << Seen();
        // Each typed value, and whether OK takes it; the last of a field stays.
        struct Edge {
            ULONG field;
            const char *text;
            bool ok;
        } const edges[] = {
            {kFirstAmount, "1001", false},    {kFirstAmount, "75", true},    {kMondayStart, "24:00", false},
            {kMondayStart, "7:5", false},     {kMondayStart, "7:60", false}, {kMondayStart, "7:05", true},
            {kFirstLimit, "uNLIMITED", true},
        };
        for (const Edge &e : edges) {
            ASSERT_NO_FATAL_FAILURE(Type(book, e.field, e.text));
            EXPECT_TRUE(OkBecomes(book, e.ok)) << e.field << " " << e.text;
        }
        // A day of 24 hours has no minutes: they come back below 24 hours and go again at 24.
        ASSERT_TRUE(TurnToPageOf(book, kMondayHours));
        EXPECT_FALSE(Enabled(book, kMondayMinutes));
        ASSERT_EQ(WinDrvType(Control(book, kMondayHours), "{Down}"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Enabled(book, kMondayMinutes); }, 2000));
        ASSERT_EQ(WinDrvType(Control(book, kMondayMinutes), "{Up}{Up}"), NO_ERROR);
        ASSERT_EQ(WinDrvType(Control(book, kMondayHours), "{Up}"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return !Enabled(book, kMondayMinutes); }, 2000));
        // The second span's minutes never go below one, however far they are turned down.
        ASSERT_TRUE(TurnToPageOf(book, kSecondSpanMinutes));
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(WinDrvType(Control(book, kSecondSpanMinutes), "{Down}"), NO_ERROR);
        ASSERT_EQ(Press(book, kOk), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(book, kWaitMs)) << Seen();
        const auto c = Stored(kConfig);
        ASSERT_TRUE(c) << Seen() << system_.Logs();
        EXPECT_NE(c->usDestageInterval % 60, 0) << "a second span's minutes at 0";
        EXPECT_EQ(c->ulProcTimeout, 0xFFFFFFFFu) << "the no-limit word in any case";
        EXPECT_EQ(c->usBatchSize, 75);
        EXPECT_EQ(std::string(c->aSchedule[1].szHour, 2) + std::string(c->aSchedule[1].szMinute, 2), "0705");
        EXPECT_EQ(c->aSchedule[1].usDuration, 24 * 60) << "24 hours and the minutes put back to 0";
        EXPECT_EQ(std::string(c->aSchedule[0].szHour, 2) + std::string(c->aSchedule[0].szMinute, 2), "0000");
        EXPECT_TRUE(WaitFor([&] { return kqz::sa::steps::LineOf(Control(configs_, kSmsCnr), kConfig) >= 0; }, kWaitMs));
    }

    void NameTakenLeadsToTheName()
    {
        const HWND book = OpenNotebook(kTemplate);
        ASSERT_NE(book, 0u);
        ASSERT_NO_FATAL_FAILURE(Type(book, kName, kConfig));
        ASSERT_TRUE(OkBecomes(book, true));
        // The person is on the last page when the server answers.
        ASSERT_TRUE(TurnToPageOf(book, kMondayStart));
        ASSERT_NO_FATAL_FAILURE(RefusedAtField(book, kMsgNameTaken, kName));
    }

    void RefusedValuesLeadToTheirFields()
    {
        // Each field takes more than the server keeps: the fourth limit in
        // signed milliseconds, the count as a signed number.
        struct Refused {
            const char *name;
            ULONG field;
            const char *text;
            ULONG message;
        } const refused[] = {
            {kRefusedConfig, kFourthLimit, "2415919", kMsgTimeValue},
            {kCountRefused, kCount, "40000", kMsgCount},
        };
        for (const Refused &r : refused) {
            SCOPED_TRACE(r.text);
            const HWND book = OpenNotebook(kTemplate);
            ASSERT_NE(book, 0u);
            ASSERT_NO_FATAL_FAILURE(Type(book, kName, r.name));
            ASSERT_NO_FATAL_FAILURE(Type(book, r.field, r.text));
            ASSERT_TRUE(OkBecomes(book, true));
            ASSERT_TRUE(TurnToPageOf(book, kSecondAmount));
            ASSERT_NO_FATAL_FAILURE(RefusedAtField(book, r.message, r.field));
            EXPECT_FALSE(Stored(r.name));
        }
    }

    void ChangedConfigurationIsWrittenBack()
    {
        const HWND book = OpenNotebook(kConfig);
        ASSERT_NE(book, 0u);
        // What the server holds is shown: the start with two hour digits.
        ASSERT_TRUE(TurnToPageOf(book, kMondayStart));
        EXPECT_TRUE(WaitFor([&] { return std::string(Query(Control(book, kMondayStart)).szText) == "07:05"; }, kWaitMs))
            << Query(Control(book, kMondayStart)).szText;
        ASSERT_NO_FATAL_FAILURE(Type(book, kSecondAmount, "120"));
        // The server keeps its limits as signed milliseconds: the largest of those.
        ASSERT_NO_FATAL_FAILURE(Type(book, kFirstLimit, "2147483"));
        ASSERT_TRUE(OkBecomes(book, true));
        ASSERT_EQ(Press(book, kOk), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(book, kWaitMs)) << Seen();
        const auto c = Stored(kConfig);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->usLimit2, 120);
        EXPECT_EQ(c->ulProcTimeout, 2147483000u) << "in milliseconds";
        EXPECT_EQ(c->usBatchSize, 75) << "what was not changed stays";
    }

    void DeletedConfigurationIsGone()
    {
        const HWND cnr = Control(configs_, kSmsCnr);
        ASSERT_EQ(kqz::sa::steps::ClickLineOf(cnr, kConfig), NO_ERROR);
        ASSERT_EQ(WinDrvChooseMenu(configs_, kCmdDelete), NO_ERROR);
        const HWND confirm = Visible(kConfirmDelete);
        ASSERT_NE(confirm, 0u);
        ASSERT_EQ(Press(confirm, kConfirmOk), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return kqz::sa::steps::LineOf(cnr, kConfig) < 0; }, kWaitMs)) << Seen();
        EXPECT_FALSE(Stored(kConfig));
        ASSERT_NO_FATAL_FAILURE(CloseStorageAndProgram());
    }

    HWND configs_ = 0;
};

TEST_P(CasesWalk, AdminStorageCases)
{
    static const WalkStep<CasesWalk> steps[] = {
        {"1 the administrator logs on to the object server's storage management", &CasesWalk::LogOnAndChooseServer},
        {"2 a refresh drops the groups the server no longer holds, and the open dialog of one",
         &CasesWalk::RefreshDropsWhatTheServerNoLongerHolds},
        {"3 a configuration is added, its fields tried at their edges on the way",
         &CasesWalk::ConfigurationFieldsAtTheirEdges},
        {"4 a second one of the same name is refused and the name's page shown", &CasesWalk::NameTakenLeadsToTheName},
        {"5 a fourth limit and a count the server refuses lead back to their fields",
         &CasesWalk::RefusedValuesLeadToTheirFields},
        {"6 the configuration is changed and written back", &CasesWalk::ChangedConfigurationIsWrittenBack},
        {"7 the configuration is deleted and the windows close", &CasesWalk::DeletedConfigurationIsGone},
    };
    RunSteps(static_cast<CasesWalk *>(this), steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, CasesWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// ---- A server of the other platform --------------------------------------------

constexpr const char *kForeign = "PEWSRV1", *kOtherKind = "KALSRV1", *kUnlisted = "GONESRV1";
constexpr LONG kDevMgrsLine = 2, kStagerLine = 4, kVolumesLine = 7;
constexpr ULONG kGroupVolumes = 2062, kGroupOk = 152;
constexpr ULONG kDevMgrDialog = 2000, kDevDesc = 2002, kDrives = 2003, kDrivesCompanion = 2006, kDriveFlag = 2005,
                kDevMgrOk = 152;
constexpr ULONG kStagerDialog = 2120, kStagePathField = 2121, kStageUsedMb = 2123, kStageUsedPct = 2124,
                kStagerOk = 152;
constexpr const char *kStagePath = "/stage/area/";
constexpr ULONG kServerChoice = 4951;
constexpr ULONG kFsDialog = 2230, kFileSystem = 2231, kDirectory = 2232, kDescription = 2233, kFsClass = 2234,
                kFsDevMgr = 2235, kCapacity = 2236, kInGroups = 2239, kFsGroups = 2240, kFsOk = 152, kFsApply = 153,
                kFsReset = 154, kOutsideDialog = 2243, kOutsideName = 2244;
constexpr const char *kFsGroup = "GRPP1", *kFsOtherClass = "SCP3", *kFsOne = "/fs/one", *kFsTwo = "/fs/two",
                     *kFsThree = "/fs/three", *kFsClassName = "SCP2", *kFsDevMgrName = "FSDM1", *kTapeDevMgr = "TAPEDM",
                     *kOutside = "Holdrim: TAPE01", *kFsTemplate = "New File-System Volume",
                     *kOutsideTemplate = "New Storage-Manager Volume", *kOutsideNew = "TAPE02";

class ForeignWalk : public StorageWalkBase {
protected:
    void PrepareAsAdministrator() override
    {
        // The library defines three more servers: one the isolator lists as a
        // server of the maker's Unix, one it lists as the kind no window
        // manages, and one it does not list at all.
        walk::SecondSession lib(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(lib.get(), nullptr);
        for (const char *name : {kForeign, kOtherKind, kUnlisted}) {
            OBJSERVINFOSTRUCT def{};
            std::snprintf(def.szObjServName, sizeof def.szObjServName, "%s", name);
            for (char *f : {def.szSysID, def.szTxnName, def.szHlqName, def.szInetAddr})
                f[0] = ' ';
            def.chConnType = ' ';
            RCSTRUCT rc{};
            ASSERT_EQ(Qx3DefineObjServ(lib.get(), &def, nullptr, FM_DEFINE_ADD, nullptr, &rc), 0) << name;
        }
        LSTSESSION *names = nullptr;
        ASSERT_EQ(CnfLogon(kNameServer, "SMSWALK", 0, &names), 0u);
        for (const auto &[name, type] : {std::pair{kForeign, "KQZOSPEW"}, std::pair{kOtherKind, "KQZOSKAL"}}) {
            char text[9] = {};
            std::snprintf(text, sizeof text, "%s", type);
            EXPECT_EQ(CnfWriteData(names, kNameList, kNameGroup, name, text, sizeof text, 0, nullptr), 0u) << name;
        }
        CnfLogoff(names);
        foreign_.With([](SwappedStorageServer::Holdings &h) {
            SMSSTGCLASS c{};
            c.ulEntityType = SMS_ENTITY_STGCLASS;
            c.ulAttributes = 1; // local
            std::snprintf(c.szStgClassName, sizeof c.szStgClassName, "%s", kFsClassName);
            h.classes.push_back(c);
            SMSSTGCLASS other = c;
            std::snprintf(other.szStgClassName, sizeof other.szStgClassName, "%s", kFsOtherClass);
            h.classes.push_back(other);
            h.classDevMgrs.emplace_back(kFsOtherClass, kFsDevMgrName);
            SMSSTGGROUP g{};
            std::snprintf(g.szStgGroupName, sizeof g.szStgGroupName, "%s", kFsGroup);
            h.groups.push_back(g);
            for (const auto &[name, kind] : {std::pair{kFsDevMgrName, 0}, std::pair{kTapeDevMgr, 2}}) {
                SMSDEVMGR d{};
                std::snprintf(d.szDevMgrName, sizeof d.szDevMgrName, "%s", name);
                d.usDigit = static_cast<USHORT>(kind);
                std::snprintf(d.szText, sizeof d.szText, "%s", "disk manager");
                h.devMgrs.push_back(d);
                h.classDevMgrs.emplace_back(kFsClassName, name);
            }
            auto volume = [&](const std::string &path, const std::string &base, USHORT kind, double size) {
                SMSVOLUME v{};
                v.ulEntityType = SMS_ENTITY_VOLUME;
                std::snprintf(v.szVolumeName, sizeof v.szVolumeName, "%s", path.c_str());
                std::snprintf(v.szVolumeBase, sizeof v.szVolumeBase, "%s", base.c_str());
                std::snprintf(v.szStgClassName, sizeof v.szStgClassName, "%s", kFsClassName);
                v.usMediaType = kind;
                v.usBuckets = 1;
                v.chStatus = 'U';
                v.dSize = size;
                return v;
            };
            // The long path comes first: a refresh that looked it up by its whole
            // path would not find it and would add it again at the end.
            h.volumes.push_back(volume(LongPath(), LongPath(), 0, 0));
            SMSVOLUME one = volume(kFsOne, std::string(kFsOne) + "/dir", 0, 1600);
            std::snprintf(one.szText, sizeof one.szText, "%s", "first file system");
            std::snprintf(one.szText8, sizeof one.szText8, "%s", kFsDevMgrName);
            h.volumes.push_back(one);
            h.volumes.push_back(volume(kOutside, "TAPE01", SMS_MEDIA_OUTSIDE, 0));
            h.fileSystems = {{kFsOne, "first file system"}, {kFsTwo, "second file system"}, {kFsThree, "third"}};
            h.stager.ulEntityType = SMS_ENTITY_STAGER;
            h.stager.dSize = 100;
            h.stager.dSpaceUsed = 1572864;
            h.stager.usStartPct = 80;
            h.stager.usStopPct = 60;
            std::snprintf(h.stager.szPath, sizeof h.stager.szPath, "%s", kStagePath);
            return 0;
        });
        ASSERT_TRUE(foreign_.Start(kForeign)) << "the isolator refused the foreign server's endpoint";
    }
    void TearDown() override
    {
        foreign_.Stop();
        StorageWalkBase::TearDown();
    }
    // A path of 90 characters, which a window shows by its last 79.
    static std::string LongPath() { return "/" + std::string(80, 'p') + "/long/tail"; }

    // A volume's record opened from the volumes window: its dialog by its
    // title, the template's one that opened beside it (still selected) cancelled.
    HWND OpenVolume(const std::string &name)
    {
        const HWND dlg = OpenVolumeDialog(name, kFsDialog);
        if (!dlg)
            return 0;
        // The records still selected from earlier openings open theirs too: cancelled.
        for (const char *shown : {kFsTemplate, kFsOne, kFsTwo, kFsThree}) {
            HWND other = 0;
            if (shown != name &&
                WinDrvFindWindow(0, nullptr, kFsDialog, (std::string("Volume - ") + shown).c_str(), WDRV_VISIBLE_ONLY,
                                 500, &other) == NO_ERROR &&
                kqz::sa::steps::WaitEnabled(other, kWaitMs)) {
                EXPECT_EQ(Press(other, kCancel), NO_ERROR);
                EXPECT_TRUE(kqz::sa::steps::Closed(other, kWaitMs));
            }
        }
        return dlg;
    }
    // A button pressed from the keyboard: the focus on it, then Space.
    static APIRET PressByKey(HWND dlg, ULONG button) { return WinDrvType(Control(dlg, button), "{Space}"); }
    // A selection opens the dialog of its first record for all: a new
    // window selects nothing.
    void ReopenVolumes()
    {
        ASSERT_EQ(WinDrvChooseMenu(volumes_, SC_CLOSE), NO_ERROR);
        ASSERT_TRUE(walk::WaitHidden(volumes_, kWaitMs)) << Seen();
        volumes_ = OpenFolderByItsClient(kVolumesLine, "Volumes");
        ASSERT_NE(volumes_, 0u) << Asked();
    }
    // A volume's record (or a template) opened by a double click: its dialog
    // of that id once it takes input.
    HWND OpenVolumeDialog(const std::string &name, ULONG dialog)
    {
        const HWND cnr = Control(volumes_, kSmsCnr);
        const LONG line = kqz::sa::steps::LineOf(cnr, name);
        EXPECT_GE(line, 0) << name << ::testing::PrintToString(Lines(cnr));
        if (line < 0)
            return 0;
        EXPECT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(dialog, ("Volume - " + name).c_str());
        EXPECT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        return dlg;
    }
    std::string Shown(HWND dlg, ULONG id) { return Query(Control(dlg, id)).szText; }
    // The volume of that path as the foreign server holds it.
    std::optional<SMSVOLUME> Held(const std::string &path)
    {
        return foreign_.With([&](SwappedStorageServer::Holdings &h) {
            std::optional<SMSVOLUME> found;
            for (const SMSVOLUME &v : h.volumes)
                if (FixedText(v.szVolumeName, sizeof v.szVolumeName) == path)
                    found = v;
            return found;
        });
    }
    // A line of a combination box chosen with the arrow keys from no choice, as a person does.
    static APIRET Choose(HWND dlg, ULONG combo, const std::string &line)
    {
        const std::vector<std::string> lines = walk::LinesOnceFilled(Control(dlg, combo), kWaitMs);
        const auto at = std::find(lines.begin(), lines.end(), line);
        if (at == lines.end())
            return WDRV_NOT_FOUND;
        std::string keys;
        for (auto i = lines.begin(); i <= at; ++i)
            keys += "{Down}";
        return WinDrvType(Control(dlg, combo), keys.c_str());
    }
    // A folder of the storage window opened: its frame, found through its
    // client, once titled and its first fill in.
    HWND OpenFolderByItsClient(LONG line, const std::string &kind)
    {
        EXPECT_EQ(WinDrvClick(Control(sms_frame_, kSmsCnr), 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        HWND client = 0;
        if (WinDrvFindWindow(0, "SMS SECONDARY", WDRV_ANY_ID, nullptr, 0, kWaitMs, &client) != NO_ERROR)
            return 0;
        const HWND frame = Query(client).hwndParent;
        const std::string title = kind + " on " + kForeign + " - Icon View";
        EXPECT_TRUE(WaitFor([&] { return Query(frame).szText == title; }, kWaitMs)) << Query(frame).szText;
        EXPECT_TRUE(kqz::sa::steps::WaitEnabled(Control(frame, kSmsCnr), kWaitMs)) << Seen();
        return frame;
    }
    // What the server was asked, for a failure's message.
    std::string Asked()
    {
        std::string out = "the foreign server was asked:";
        for (const SwappedStorageServer::Seen &o : foreign_.Orders())
            out += " " + std::to_string(o.op) + "/" + std::to_string(o.entity) + "(" + o.name + ")";
        return out;
    }

public:
    void ChoiceOffersTheServersItCanManage()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_NO_FATAL_FAILURE(OpenStorageRecord());
        const HWND dlg = Visible(kSelectDialog);
        ASSERT_NE(dlg, 0u);
        const std::vector<std::string> offered = walk::LinesOnceFilled(Control(dlg, kServerChoice), kWaitMs);
        struct Offer {
            const char *server;
            long times;
        } const offers[] = {{kObjEndpoint, 1}, {kForeign, 1}, {kOtherKind, 0}, {kUnlisted, 0}};
        for (const Offer &o : offers)
            EXPECT_EQ(std::count(offered.begin(), offered.end(), o.server), o.times)
                << o.server << " in " << ::testing::PrintToString(offered);
        ASSERT_EQ(ClickLineOf(Control(dlg, kServerChoice), kForeign), NO_ERROR);
        ASSERT_EQ(Press(dlg, kSelectOk), NO_ERROR);
        sms_frame_ = Visible(WDRV_ANY_ID, (std::string("Storage Management on ") + kForeign + " - Icon View").c_str());
        ASSERT_NE(sms_frame_, 0u) << Seen();
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(Control(sms_frame_, kSmsCnr), kWaitMs)) << Seen();
        // The logon reached the server in its own byte order.
        const auto orders = foreign_.Orders();
        EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [](const SwappedStorageServer::Seen &o) {
            return o.op == SwappedStorageServer::kOpLogon;
        }));
    }

    void VolumesAreListedByTheirPaths()
    {
        volumes_ = OpenFolderByItsClient(kVolumesLine, "Volumes");
        ASSERT_NE(volumes_, 0u) << Asked();
        const std::vector<std::string> lines = Lines(Control(volumes_, kSmsCnr));
        const std::string tail = LongPath().substr(LongPath().size() - 79);
        for (const std::string &want : {std::string(kFsTemplate), std::string("New Storage-Manager Volume"),
                                        std::string(kFsOne), std::string(kOutside), tail})
            EXPECT_EQ(std::count(lines.begin(), lines.end(), want), 1) << want << ::testing::PrintToString(lines);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), LongPath()), 0) << "a path over 80 shows its last 79";
        // A refresh finds every record by the name it shows: nothing goes, nothing comes again.
        const HWND cnr = Control(volumes_, kSmsCnr);
        ASSERT_EQ(WinDrvChooseMenu(volumes_, kCmdRefresh), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(cnr, kWaitMs));
        EXPECT_TRUE(WaitFor([&] { return Lines(cnr) == lines; }, 2000)) << ::testing::PrintToString(Lines(cnr));
    }

    void NewFileSystemVolumeFromTheMachinesList()
    {
        const HWND dlg = kqz::sa::steps::OpenTemplate(volumes_, kFsDialog, kWaitMs);
        ASSERT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        EXPECT_EQ(Shown(dlg, kCapacity), "0");
        EXPECT_FALSE(Enabled(dlg, kFsDevMgr)) << "no class chosen yet";
        EXPECT_FALSE(Enabled(dlg, kFsOk));
        EXPECT_EQ(walk::LinesOnceFilled(Control(dlg, kFileSystem), kWaitMs),
                  (std::vector<std::string>{kFsOne, kFsThree, kFsTwo}))
            << "in ascending order of path";
        // Apply makes a volume and leaves the dialog emptied for the next one.
        ASSERT_EQ(Choose(dlg, kFileSystem, kFsThree), NO_ERROR);
        ASSERT_EQ(walk::TypeInField(dlg, kFsClass, kFsClassName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsDevMgr); }, kWaitMs));
        ASSERT_EQ(Choose(dlg, kFsDevMgr, kFsDevMgrName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsApply); }, kWaitMs)) << Seen();
        ASSERT_EQ(Press(dlg, kFsApply), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kFileSystem).empty(); }, kWaitMs)) << Seen();
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(dlg, kWaitMs));
        EXPECT_EQ(Shown(dlg, kDirectory), "");
        EXPECT_EQ(Shown(dlg, kDescription), "");
        EXPECT_EQ(Shown(dlg, kCapacity), "0");
        EXPECT_FALSE(Enabled(dlg, kFsDevMgr));
        EXPECT_FALSE(Enabled(dlg, kFsApply));
        EXPECT_FALSE(Enabled(dlg, kFsOk));
        EXPECT_TRUE(Held(kFsThree).has_value()) << Asked();
        EXPECT_TRUE(
            WaitFor([&] { return kqz::sa::steps::LineOf(Control(volumes_, kSmsCnr), kFsThree) >= 0; }, kWaitMs));
        // The file system chosen fills the directory and the description.
        ASSERT_EQ(Choose(dlg, kFileSystem, kFsTwo), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Shown(dlg, kDirectory) == kFsTwo; }, kWaitMs)) << Shown(dlg, kDirectory);
        EXPECT_EQ(Shown(dlg, kDescription), "second file system");
        // The class offers its device managers but the tape kind.
        ASSERT_EQ(walk::TypeInField(dlg, kFsClass, kFsClassName), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kFsDevMgr); }, kWaitMs));
        EXPECT_EQ(Lines(Control(dlg, kFsDevMgr)), std::vector<std::string>{kFsDevMgrName});
        EXPECT_FALSE(Enabled(dlg, kFsOk)) << "no device manager yet";
        ASSERT_EQ(Choose(dlg, kFsDevMgr, kFsDevMgrName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs)) << Seen();
        // A member of a group: OK waits for the group.
        ASSERT_EQ(Press(dlg, kInGroups), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, kFsOk); }, kWaitMs));
        ASSERT_EQ(kqz::sa::steps::Pick(dlg, kFsGroups, kFsGroup), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs)) << Seen();
        ASSERT_EQ(Press(dlg, kFsOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        // Made unassigned, then joined to its group by its path, the group to its class.
        const auto joined = foreign_.With(
            [](SwappedStorageServer::Holdings &h) { return std::make_pair(h.groupVolumes, h.groupClasses); });
        using Pair = std::pair<std::string, std::string>;
        EXPECT_EQ(joined.first, std::vector<Pair>{Pair(kFsGroup, kFsTwo)});
        EXPECT_EQ(joined.second, std::vector<Pair>{Pair(kFsGroup, kFsClassName)});
        const std::optional<SMSVOLUME> made = Held(kFsTwo);
        ASSERT_TRUE(made.has_value()) << Seen();
        EXPECT_EQ(FixedText(made->szVolumeBase, sizeof made->szVolumeBase), kFsTwo);
        EXPECT_EQ(FixedText(made->szText, sizeof made->szText), "second file system");
        EXPECT_EQ(FixedText(made->szText8, sizeof made->szText8), kFsDevMgrName);
        EXPECT_EQ(FixedText(made->szStgClassName, sizeof made->szStgClassName), kFsClassName);
        EXPECT_EQ(made->usMediaType, 0) << "a file system";
        EXPECT_EQ(made->chStatus, 'A') << "assigned once in its group";
        EXPECT_TRUE(WaitFor([&] { return kqz::sa::steps::LineOf(Control(volumes_, kSmsCnr), kFsTwo) >= 0; }, kWaitMs));
    }

    void FileSystemVolumeIsReadAndChanged()
    {
        const HWND dlg = OpenVolume(kFsOne);
        ASSERT_NE(dlg, 0u);
        EXPECT_TRUE(WaitFor([&] { return Shown(dlg, kFileSystem) == kFsOne; }, kWaitMs)) << Shown(dlg, kFileSystem);
        EXPECT_EQ(Shown(dlg, kDirectory), std::string(kFsOne) + "/dir");
        EXPECT_EQ(Shown(dlg, kDescription), "first file system");
        EXPECT_EQ(Shown(dlg, kFsDevMgr), kFsDevMgrName);
        EXPECT_EQ(Shown(dlg, kFsClass), kFsClassName);
        EXPECT_EQ(Shown(dlg, kCapacity), "2") << "1600 bytes in kilobytes, rounded";
        EXPECT_TRUE(Enabled(dlg, kFsOk));
        // The class typed again letter by letter passes through "S", "SC" and
        // "SCP", which are no classes: the device manager chosen stays.
        ASSERT_EQ(walk::TypeInField(dlg, kFsClass, kFsClassName), NO_ERROR);
        EXPECT_EQ(Shown(dlg, kFsClass), kFsClassName);
        EXPECT_EQ(Shown(dlg, kFsDevMgr), kFsDevMgrName);
        EXPECT_TRUE(Enabled(dlg, kFsOk));
        // The fields the subclass owns go into the volume the dialog writes.
        const std::string moved = std::string(kFsOne) + "/moved";
        ASSERT_EQ(walk::TypeInField(dlg, kDirectory, moved), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs));
        ASSERT_EQ(Press(dlg, kFsOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        const std::optional<SMSVOLUME> one = Held(kFsOne);
        ASSERT_TRUE(one.has_value()) << Asked();
        EXPECT_EQ(FixedText(one->szVolumeBase, sizeof one->szVolumeBase), moved);
        EXPECT_EQ(FixedText(one->szText, sizeof one->szText), "first file system");
        EXPECT_EQ(FixedText(one->szText8, sizeof one->szText8), kFsDevMgrName);
        EXPECT_EQ(FixedText(one->szStgClassName, sizeof one->szStgClassName), kFsClassName);
        EXPECT_EQ(one->chStatus, 'U');
    }

    void ClassChangeFollowsTheVolumeIntoItsGroup()
    {
        const HWND dlg = OpenVolume(kFsTwo);
        ASSERT_NE(dlg, 0u);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kFileSystem) == kFsTwo; }, kWaitMs)) << Shown(dlg, kFileSystem);
        // The next class of the list chosen: the device manager stays, the new class offers it too.
        ASSERT_EQ(walk::Lines(Control(dlg, kFsClass)), (std::vector<std::string>{kFsClassName, kFsOtherClass}));
        ASSERT_EQ(WinDrvType(Control(dlg, kFsClass), "{Down}"), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kFsClass) == kFsOtherClass; }, kWaitMs)) << Shown(dlg, kFsClass);
        EXPECT_TRUE(WaitFor([&] { return Shown(dlg, kFsDevMgr) == kFsDevMgrName; }, kWaitMs)) << Shown(dlg, kFsDevMgr);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs)) << Seen();
        const size_t before = foreign_.Orders().size();
        ASSERT_EQ(Press(dlg, kFsOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        // The group takes the new class before the volume is written, and lets go of the old one after.
        std::vector<std::pair<uint32_t, std::string>> changes;
        const auto orders = foreign_.Orders();
        for (size_t i = before; i < orders.size(); ++i)
            if (orders[i].op != SwappedStorageServer::kOpQuery &&
                orders[i].op != SwappedStorageServer::kOpQueryAssociated)
                changes.emplace_back(orders[i].op, orders[i].name);
        const std::vector<std::pair<uint32_t, std::string>> want{{SwappedStorageServer::kOpAssociate, kFsOtherClass},
                                                                 {SwappedStorageServer::kOpUpdate, kFsTwo},
                                                                 {SwappedStorageServer::kOpDisassociate, kFsClassName}};
        EXPECT_EQ(changes, want) << Asked();
        const std::optional<SMSVOLUME> two = Held(kFsTwo);
        ASSERT_TRUE(two.has_value());
        EXPECT_EQ(FixedText(two->szStgClassName, sizeof two->szStgClassName), kFsOtherClass);
        using Pair = std::pair<std::string, std::string>;
        EXPECT_EQ(foreign_.With([](SwappedStorageServer::Holdings &h) { return h.groupClasses; }),
                  std::vector<Pair>{Pair(kFsGroup, kFsOtherClass)});
    }

    // Reset empties what the person chose and, pressed by the person, leaves
    // the focus in the file system, where the next keys land.
    void ResetEmptiesTheFileSystemFields()
    {
        ASSERT_NO_FATAL_FAILURE(ReopenVolumes());
        const HWND dlg = OpenVolumeDialog(kFsTemplate, kFsDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(Choose(dlg, kFileSystem, kFsOne), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kDirectory) == kFsOne; }, kWaitMs)) << Shown(dlg, kDirectory);
        ASSERT_EQ(walk::TypeInField(dlg, kFsClass, kFsClassName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsDevMgr); }, kWaitMs));
        ASSERT_EQ(Choose(dlg, kFsDevMgr, kFsDevMgrName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs)) << Seen();
        ASSERT_EQ(PressByKey(dlg, kFsReset), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kFileSystem).empty(); }, kWaitMs)) << Shown(dlg, kFileSystem);
        for (ULONG id : {kDirectory, kDescription, kFsDevMgr, kFsClass})
            EXPECT_EQ(Shown(dlg, id), "") << id;
        EXPECT_EQ(Shown(dlg, kCapacity), "0");
        EXPECT_FALSE(Enabled(dlg, kFsDevMgr));
        EXPECT_FALSE(Enabled(dlg, kFsOk));
        EXPECT_TRUE(Lines(Control(dlg, kFsDevMgr)).empty());
        ASSERT_EQ(WinDrvType(dlg, "/fs"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Shown(dlg, kFileSystem) == "/fs"; }, kWaitMs))
            << "the focus is in the file system: " << Shown(dlg, kFileSystem);
        ASSERT_EQ(Press(dlg, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs));
        EXPECT_FALSE(Held("/fs")) << "nothing was written";
    }

    // A volume of the storage manager is named in its own dialog: written
    // under "Holdrim: " and its name, kept as its own kind, and read back
    // into its dialog by that name.
    void StorageManagerVolumeHasADialogOfItsOwn()
    {
        ASSERT_NO_FATAL_FAILURE(ReopenVolumes());
        const HWND dlg = OpenVolumeDialog(kOutsideTemplate, kOutsideDialog);
        ASSERT_NE(dlg, 0u);
        EXPECT_FALSE(Enabled(dlg, kFsOk));
        ASSERT_EQ(walk::TypeInField(dlg, kOutsideName, "TAPE09"), NO_ERROR);
        EXPECT_FALSE(Enabled(dlg, kFsOk)) << "no class yet";
        ASSERT_EQ(walk::TypeInField(dlg, kFsClass, kFsClassName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs))
            << "no capacity or device manager to wait for";
        // Reset empties the name and the class and leads back to the name.
        ASSERT_EQ(PressByKey(dlg, kFsReset), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kOutsideName).empty(); }, kWaitMs)) << Shown(dlg, kOutsideName);
        EXPECT_EQ(Shown(dlg, kFsClass), "");
        EXPECT_FALSE(Enabled(dlg, kFsOk));
        ASSERT_EQ(WinDrvType(dlg, kOutsideNew), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Shown(dlg, kOutsideName) == kOutsideNew; }, kWaitMs))
            << "the focus is in the name: " << Shown(dlg, kOutsideName);
        ASSERT_EQ(walk::TypeInField(dlg, kFsClass, kFsClassName), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kFsOk); }, kWaitMs));
        ASSERT_EQ(Press(dlg, kFsOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        const std::string whole = std::string("Holdrim: ") + kOutsideNew;
        const std::optional<SMSVOLUME> made = Held(whole);
        ASSERT_TRUE(made.has_value()) << Asked();
        EXPECT_EQ(FixedText(made->szVolumeBase, sizeof made->szVolumeBase), kOutsideNew);
        EXPECT_EQ(made->usMediaType, SMS_MEDIA_OUTSIDE);
        EXPECT_EQ(made->chStatus, 'U');
        EXPECT_EQ(FixedText(made->szStgClassName, sizeof made->szStgClassName), kFsClassName);
        const HWND cnr = Control(volumes_, kSmsCnr);
        ASSERT_TRUE(WaitFor([&] { return kqz::sa::steps::LineOf(cnr, whole) >= 0; }, kWaitMs))
            << ::testing::PrintToString(Lines(cnr));
        // The volume the server had before opens in the same dialog, its name
        // without the prefix; the template still selected opens its own beside it.
        const HWND held = OpenVolumeDialog(kOutside, kOutsideDialog);
        ASSERT_NE(held, 0u);
        HWND other = 0;
        if (WinDrvFindWindow(0, nullptr, kOutsideDialog, (std::string("Volume - ") + kOutsideTemplate).c_str(),
                             WDRV_VISIBLE_ONLY, 1000, &other) == NO_ERROR &&
            kqz::sa::steps::WaitEnabled(other, kWaitMs)) {
            EXPECT_EQ(Press(other, kCancel), NO_ERROR);
            EXPECT_TRUE(kqz::sa::steps::Closed(other, kWaitMs));
        }
        EXPECT_TRUE(WaitFor([&] { return Shown(held, kOutsideName) == "TAPE01"; }, kWaitMs))
            << Shown(held, kOutsideName);
        EXPECT_EQ(Shown(held, kFsClass), kFsClassName);
        ASSERT_EQ(Press(held, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(held, kWaitMs));
    }

    void StagingPathEndsWithTheSlash()
    {
        ASSERT_EQ(WinDrvClick(Control(sms_frame_, kSmsCnr), 0, kStagerLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
                  NO_ERROR);
        const HWND dlg = Visible(kStagerDialog);
        ASSERT_NE(dlg, 0u) << Seen();
        ASSERT_TRUE(walk::WaitText(Control(dlg, kStagePathField), kStagePath, kWaitMs)) << Shown(dlg, kStagePathField);
        EXPECT_EQ(Shown(dlg, kStageUsedMb), "1") << "1,572,864 bytes used are one whole megabyte";
        EXPECT_NE(Shown(dlg, kStageUsedPct), "") << "a share of 100 megabytes";
        const std::string bare = std::string(kStagePath).substr(0, std::strlen(kStagePath) - 1);
        struct Typed {
            std::string text;
            bool ok;
        } const typed[] = {{bare, false}, {bare + "\\", false}, {bare + "/", true}};
        for (const Typed &t : typed) {
            ASSERT_EQ(walk::TypeInField(dlg, kStagePathField, t.text), NO_ERROR);
            EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kStagerOk) == t.ok; }, kWaitMs)) << t.text;
        }
        ASSERT_EQ(Press(dlg, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs));
        // A staging area of size 0 has no share used to show.
        foreign_.With([](SwappedStorageServer::Holdings &h) { return h.stager.dSize = 0; });
        ASSERT_EQ(WinDrvClick(Control(sms_frame_, kSmsCnr), 0, kStagerLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
                  NO_ERROR);
        const HWND again = Visible(kStagerDialog);
        ASSERT_NE(again, 0u) << Seen();
        ASSERT_TRUE(walk::WaitText(Control(again, kStagePathField), kStagePath, kWaitMs));
        EXPECT_EQ(Shown(again, kStageUsedPct), "");
        ASSERT_EQ(Press(again, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(again, kWaitMs));
    }

    void GroupTakesAStorageManagerVolume()
    {
        ASSERT_EQ(WinDrvChooseMenu(volumes_, SC_CLOSE), NO_ERROR);
        ASSERT_TRUE(walk::WaitHidden(volumes_, kWaitMs)) << Seen();
        const HWND groups = OpenFolderByItsClient(kGroupsLine, "Storage Groups");
        ASSERT_NE(groups, 0u) << Asked();
        const HWND cnr = Control(groups, kSmsCnr);
        const LONG line = kqz::sa::steps::LineOf(cnr, kFsGroup);
        ASSERT_GE(line, 0) << ::testing::PrintToString(Lines(cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kGroupDialog, (std::string("Storage Group - ") + kFsGroup).c_str());
        ASSERT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        // Each volume is a line of class, status and path; the storage manager's name holds a blank.
        const std::vector<std::string> lines = walk::LinesOnceFilled(Control(dlg, kGroupVolumes), kWaitMs);
        const auto outside = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
            return l.size() >= std::strlen(kOutside) &&
                   l.compare(l.size() - std::strlen(kOutside), std::string::npos, kOutside) == 0;
        });
        ASSERT_NE(outside, lines.end()) << ::testing::PrintToString(lines);
        ASSERT_EQ(
            WinDrvClick(Control(dlg, kGroupVolumes), 0, static_cast<LONG>(outside - lines.begin()), WDRV_CLICK_LINE),
            NO_ERROR);
        ASSERT_EQ(Press(dlg, kGroupOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        const auto joined = foreign_.With(
            [](SwappedStorageServer::Holdings &h) { return std::make_pair(h.groupVolumes, h.groupClasses); });
        using Pair = std::pair<std::string, std::string>;
        EXPECT_EQ(joined.first, (std::vector<Pair>{Pair(kFsGroup, kFsTwo), Pair(kFsGroup, kOutside)}))
            << "the member it had stays; the new one is written under its whole name";
        EXPECT_EQ(joined.second, (std::vector<Pair>{Pair(kFsGroup, kFsOtherClass), Pair(kFsGroup, kFsClassName)}));
        ASSERT_EQ(WinDrvChooseMenu(groups, SC_CLOSE), NO_ERROR);
        ASSERT_TRUE(walk::WaitHidden(groups, kWaitMs)) << Seen();
    }

    void DeviceManagerHasNoDrives()
    {
        devMgrs_ = OpenFolderByItsClient(kDevMgrsLine, "Device Managers");
        ASSERT_NE(devMgrs_, 0u) << Asked();
        const HWND cnr = Control(devMgrs_, kSmsCnr);
        const LONG line = kqz::sa::steps::LineOf(cnr, kFsDevMgrName);
        ASSERT_GE(line, 0) << ::testing::PrintToString(Lines(cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kDevMgrDialog);
        ASSERT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        ASSERT_TRUE(walk::WaitText(Control(dlg, kDevDesc), "disk manager", kWaitMs)) << Shown(dlg, kDevDesc);
        // Drives play no part here: working on drives with none chosen leaves OK usable.
        EXPECT_FALSE(Enabled(dlg, kDrives));
        EXPECT_FALSE(Enabled(dlg, kDrivesCompanion));
        ASSERT_FALSE(Query(Control(dlg, kDriveFlag)).fChecked);
        ASSERT_EQ(Press(dlg, kDriveFlag), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Query(Control(dlg, kDriveFlag)).fChecked != 0; }, kWaitMs));
        EXPECT_TRUE(Enabled(dlg, kDevMgrOk));
        ASSERT_EQ(walk::TypeInField(dlg, kDevDesc, "WALK FS"), NO_ERROR);
        ASSERT_EQ(Press(dlg, kDevMgrOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        const auto mgr = foreign_.With([](SwappedStorageServer::Holdings &h) {
            std::optional<SMSDEVMGR> found;
            for (const SMSDEVMGR &d : h.devMgrs)
                if (FixedText(d.szDevMgrName, sizeof d.szDevMgrName) == kFsDevMgrName)
                    found = d;
            return found;
        });
        ASSERT_TRUE(mgr.has_value());
        EXPECT_EQ(FixedText(mgr->szText, sizeof mgr->szText), "WALK FS");
        EXPECT_NE(mgr->ulUseDrives, 0u);
        EXPECT_EQ(mgr->ulDrives, 0u) << "no drive mask travels to this kind of server";
    }

    void WindowsClose()
    {
        ASSERT_EQ(WinDrvChooseMenu(devMgrs_, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(devMgrs_, kWaitMs)) << Seen();
        ASSERT_NO_FATAL_FAILURE(CloseStorageAndProgram());
    }

    SwappedStorageServer foreign_;
    HWND volumes_ = 0, devMgrs_ = 0;
};

TEST_P(ForeignWalk, AdminStorageForeign)
{
    static const WalkStep<ForeignWalk> steps[] = {
        {"1 the choice offers the servers the windows can manage, and the foreign one is logged on to",
         &ForeignWalk::ChoiceOffersTheServersItCanManage},
        {"2 its volumes are listed by their paths", &ForeignWalk::VolumesAreListedByTheirPaths},
        {"3 a file-system volume is made from the machine's file systems",
         &ForeignWalk::NewFileSystemVolumeFromTheMachinesList},
        {"4 a file-system volume is read into its dialog and changed", &ForeignWalk::FileSystemVolumeIsReadAndChanged},
        {"5 a volume's new class follows it into its group", &ForeignWalk::ClassChangeFollowsTheVolumeIntoItsGroup},
        {"6 reset empties a new file-system volume's fields and leads back to the file system",
         &ForeignWalk::ResetEmptiesTheFileSystemFields},
        {"7 a storage-manager volume is made and read in a dialog of its own",
         &ForeignWalk::StorageManagerVolumeHasADialogOfItsOwn},
        {"8 the staging path ends with this platform's separator", &ForeignWalk::StagingPathEndsWithTheSlash},
        {"9 a group takes a storage-manager volume under its whole name",
         &ForeignWalk::GroupTakesAStorageManagerVolume},
        {"10 a device manager is written without drives", &ForeignWalk::DeviceManagerHasNoDrives},
        {"11 the windows close", &ForeignWalk::WindowsClose},
    };
    RunSteps(static_cast<ForeignWalk *>(this), steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, ForeignWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
