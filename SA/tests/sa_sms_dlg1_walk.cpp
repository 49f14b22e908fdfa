// Walk.AdminStorageDialogs: the settings dialogs of the staging area,
// object-server entries, remote storage classes, collections and device
// managers, each filled in as a person fills it in on the test kit's object
// server; what each OK sent is read back through the storage-management
// interface (and the library, for collections) by sessions of the walk's own.
#include "sasmswalk.h"

#include "kqzfmadmin.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <cstdlib>
#include <thread>

namespace kqz::syskit {
namespace {

using kqz::sa::steps::Enabled;
using kqz::sa::steps::LineOf;
using kqz::sa::steps::PickFirstTime;
using kqz::sa::steps::Press;
using kqz::sa::steps::WaitEnabled;
using kqz::sa::steps::WaitFor;
using walk::Control;
using walk::Lines;
using walk::Query;
using walk::RunSteps;
using walk::TypeInField;
using walk::WalkStep;

// The main window's records, in their order.
constexpr LONG kCollectionsLine = 0, kDevMgrsLine = 2, kStagerLine = 4, kStgClassesLine = 5, kObjServersLine = 8;
constexpr ULONG kCmdDelete = 119, kConfirmDelete = 180, kConfirmOk = 155;
// The confirmation of a delete and the object-server entry dialog have their OK under 155, while
// the other dialogs here use 152. Pressing the wrong one of the two on a dialog would miss its
// button.
constexpr ULONG kOk = 152, kCancel = 156;
constexpr ULONG kStagerDialog = 2120, kPath = 2121, kSize = 2122, kStart = 2125, kStop = 2126;
constexpr ULONG kEntryDialog = 6780, kEntryName = 6781, kEntryOk = 155;
constexpr ULONG kRemoteDialog = 2010, kClassName = 2011, kTargetServer = 2012, kTargetColl = 2013, kNumber = 2016;
constexpr ULONG kCollDialog = 2140, kCollName = 2141, kCollClass = 2142, kCollGroup = 2143;
constexpr ULONG kDevMgrDialog = 2000, kDevDesc = 2002, kDrives = 2003, kDriveFlag = 2005;
// The walk waits for a message box by its message number, so these must agree with what
// SmsErrorFor yields. For example, 8517 is the message for kind 1003, and 9949 is its own message
// with the extended code as insert.
constexpr ULONG kMsgExists = 9983, kMsgServerRunning = 9970, kMsgLibraryRefused = 8517, kMsgNoStagingDrive = 9949;
// The sample's object server knows OBJSRV2 already; the walk adds OBJSRV9.
constexpr const char *kKnown = "OBJSRV2", *kEntry = "OBJSRV9", *kRemoteClass = "RSC2", *kRemoteColl = "COLL9",
                     *kNewColl = "COLWALK", *kLibraryColl = "COLLIB";
constexpr ULONG kBoxCancel = 2;

// Queries the control afresh on each call, so it can stand inside a WaitFor condition and follow a
// field while the dialog changes it.
std::string Text(HWND dlg, ULONG id)
{
    return Query(Control(dlg, id)).szText;
}

// The steps share one logged-on program and run in a fixed order, each leaving its folder closed
// for the next. PrepareAsAdministrator finds a class and group pair that the collection steps rely
// on. What the steps define stays on the server unless they delete it, so a later step may depend
// on an earlier one.
class DialogsWalk : public StorageWalkBase {
protected:
    // A management class and a storage group the server accepts for it, for the new collection.
    void PrepareAsAdministrator() override
    {
        // Each class is tried with each storage group, because the server alone decides which
        // pairs go together. A class without a single accepted group still gets an empty entry in
        // valid_, so the map holds every class that was tried against a group.
        for (const SMSMGTCLASS &m : Entities<SMSMGTCLASS>(sms_, SMS_ENTITY_MGTCLASS))
            for (const SMSSTGGROUP &g : Entities<SMSSTGGROUP>(sms_, SMS_ENTITY_STGGROUP)) {
                // A fresh reply for each pair keeps the verdict of one pair from being read as
                // that of the next.
                RCSTRUCT rc{};
                // A pair counts when the call itself returns 0 and the reply's ulParam1 is 1. A
                // return of 0 alone does not make the pair valid.
                if (Qx3SMSValidateEntities(sms_, SMS_ENTITY_MGTCLASS, m.szMgtClassName, SMS_ENTITY_STGGROUP,
                                           g.szStgGroupName, 1, nullptr, &rc) == 0 &&
                    rc.ulParam1 == 1) {
                    valid_[m.szMgtClassName].push_back(g.szStgGroupName);
                    // The first accepted pair becomes the one the walk creates its collection
                    // with; later pairs are added to valid_ but leave this choice alone.
                    if (class_.empty()) {
                        class_ = m.szMgtClassName;
                        group_ = g.szStgGroupName;
                    }
                } else {
                    (void)valid_[m.szMgtClassName];
                }
            }
        // CollectionCreatedAndDeleted compares these groups with the dialog's list by ==, so order
        // matters as well as content.
        for (auto &[cls, groups] : valid_)
            std::sort(groups.begin(), groups.end());
        ASSERT_FALSE(class_.empty()) << "the kit's object server has no management class with a valid group";
    }

    // A record of a folder window opened by a double click: its dialog once it takes input.
    // The double click selects its record alone and opens the dialog of each
    // selected: the one of this record is found by its title (when given).
    HWND OpenLine(HWND folder, const std::string &line, ULONG dialog, const std::string &title = {})
    {
        const HWND cnr = Control(folder, kSmsCnr);
        // A negative position means no such line. That is reported and answered with 0 instead of
        // a click, as a fatal assertion cannot be used in a function that returns a value. Callers
        // therefore assert that the handle is not 0.
        const LONG at = LineOf(cnr, line);
        EXPECT_GE(at, 0) << line << ::testing::PrintToString(Lines(cnr));
        if (at < 0)
            return 0;
        EXPECT_EQ(WinDrvClick(cnr, 0, at, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        // Without a title any visible dialog with this id will do. A caller gives the title when
        // another dialog with the same id may be open at the same time.
        const HWND dlg = Visible(dialog, title.empty() ? nullptr : title.c_str());
        EXPECT_NE(dlg, 0u) << Seen();
        EXPECT_TRUE(WaitEnabled(dlg, kWaitMs)) << Seen();
        return dlg;
    }

public:
    void LogsOn()
    {
        HWND cnr = 0;
        // A fatal failure inside a helper ends just that helper. The wrapper makes it end this
        // step too, so that no logon to the object server is tried without the program's own
        // logon.
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_NO_FATAL_FAILURE(LogOnToServer());
    }

    // Works through the dialog's own checks first, then two refusals by the server, then an
    // accepted change. The values accepted at the end are those typed before the first refusal, so
    // the read-back also shows that the refusals lost nothing.
    void StagerThresholds()
    {
        const std::vector<SMSSTAGER> before = ReadBack<SMSSTAGER>(SMS_ENTITY_STAGER);
        ASSERT_EQ(before.size(), 1u);
        const std::string path = before[0].szPath;
        ASSERT_FALSE(path.empty());
        HWND cnr = Control(sms_frame_, kSmsCnr);
        ASSERT_EQ(WinDrvClick(cnr, 0, kStagerLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kStagerDialog);
        ASSERT_NE(dlg, 0u) << Seen();
        // Waits until the dialog shows the path the server holds before anything is typed over it.
        ASSERT_TRUE(walk::WaitText(Control(dlg, kPath), path, kWaitMs)) << Text(dlg, kPath);
        // The path must end with this system's separator; the size must be 1 to 32 767.
        const std::string bare = path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
        struct Typed {
            ULONG field;
            std::string text;
            bool ok;
        };
        // Each group of rows ends with a valid entry. The path is therefore good again before the
        // size rows start, and OK then follows the size alone: 0 and 32768 lie just outside the
        // range, 500 inside it.
        const Typed typed[] = {
            {kPath, bare, false}, {kPath, bare + "/", false}, {kPath, bare + "\\", true},
            {kSize, "0", false},  {kSize, "32768", false},    {kSize, "500", true},
        };
        for (const Typed &t : typed) {
            ASSERT_EQ(TypeInField(dlg, t.field, t.text), NO_ERROR);
            EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kOk) == t.ok; }, kWaitMs)) << t.text;
        }
        // A start of 40 leaves the stop at most 39, and a stop of 39 the start at least 40.
        ASSERT_GT(before[0].usStartPct, 10u);
        // The stop is lowered first so that the pair stays in order at every step. The stored
        // start is above 10, so 10 is a legal stop for it, and it is still below the start of 40
        // typed next.
        ASSERT_EQ(TypeInField(dlg, kStop, "10"), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kStart, "40"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(TypeInField(dlg, kStop, "45"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(TypeInField(dlg, kStop, "39"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        // Equal values are refused as well: with the stop at 39, SmsStartRangeFor(39) begins at
        // 40, so a start of 39 disables OK and 40 enables it again.
        ASSERT_EQ(TypeInField(dlg, kStart, "39"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(TypeInField(dlg, kStart, "40"), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        // The server takes the staging area only while the object server is stopped: until
        // then it refuses, and the dialog stays with what was typed.
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kMsgServerRunning, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, walk::kBoxOk), NO_ERROR);
        // The dialog is read once it takes input again after the box was answered; the typed start
        // of 40 must still be there.
        ASSERT_TRUE(WaitEnabled(dlg, kWaitMs));
        EXPECT_TRUE(Query(dlg).fVisible);
        EXPECT_EQ(Text(dlg, kStart), "40");
        // This method does not start the object server again, so steps that need it running must
        // come before this one.
        ASSERT_TRUE(system_.StopObjectServer()) << system_.Logs();
        // A path on a drive the server cannot stage on: refused with its own message, the dialog stays.
        ASSERT_EQ(TypeInField(dlg, kPath, "A:\\STAGE\\"), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        ASSERT_TRUE(boxes_.WaitOpen(kMsgNoStagingDrive, kWaitMs, &box)) << Seen();
        // The message carries the reply's extended code, which this system's
        // interface leaves at 0, and the focus goes back to the path.
        EXPECT_NE(std::string(box.szText).find("code 0."), std::string::npos) << box.szText;
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, walk::kBoxOk), NO_ERROR);
        ASSERT_TRUE(WaitEnabled(dlg, kWaitMs));
        EXPECT_TRUE(Query(dlg).fVisible);
        ASSERT_EQ(WinDrvType(dlg, "{End}{Back}"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Text(dlg, kPath) == "A:\\STAGE"; }, kWaitMs)) << Text(dlg, kPath);
        // The separator is added to the stripped path, so the result ends with exactly one
        // backslash whether or not the stored path had it.
        ASSERT_EQ(TypeInField(dlg, kPath, bare + "\\"), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        const std::vector<SMSSTAGER> after = ReadBack<SMSSTAGER>(SMS_ENTITY_STAGER);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].usStartPct, 40u);
        EXPECT_EQ(after[0].usStopPct, 39u);
        // An exact comparison of doubles holds here because 500 is a whole number that a double
        // represents without rounding.
        EXPECT_EQ(after[0].dSize, 500.0);
        EXPECT_EQ(std::string(after[0].szPath), bare + "\\");
    }

    // The object servers the kit's object server knows, read from its database.
    std::vector<std::string> KnownServers()
    {
        std::vector<std::string> names;
        // The database is opened, read and closed on a thread of its own. It is joined before the
        // return, so the captured reference to names stays valid for as long as the thread runs.
        std::thread([&] {
            // A database that cannot be opened gives an empty list, which the caller notices
            // because its count of an expected name is then 0.
            if (LbsStartUsingDB(kObjServer, "NULL", "NULL") != 0)
                return;
            // The call receives 100 here, and the value it leaves in n bounds the loop over the
            // rows.
            uint16_t n = 100;
            SMS_SERVER *rows = nullptr;
            if (LbsQuerySMSObjServer("", &n, &rows) == 0)
                for (uint16_t i = 0; rows && i < n; ++i)
                    names.push_back(rows[i].szName);
            // Reached after a failed query too; rows starts as null and freeing null does nothing.
            std::free(rows);
            (void)LbsStopUsingDB();
        }).join();
        return names;
    }

    void EntryForAnotherServer()
    {
        // The later refusal of OBJSRV2 as a duplicate proves something only if the server holds
        // that entry beforehand, so this is asserted before any window is opened.
        std::vector<std::string> known = KnownServers();
        ASSERT_EQ(std::count(known.begin(), known.end(), kKnown), 1) << ::testing::PrintToString(known);
        const HWND folder = OpenFolder(kObjServersLine, "Object Servers");
        ASSERT_NE(folder, 0u);
        // Every entry the server holds is shown, the only one too.
        const std::vector<std::string> before = Lines(Control(folder, kSmsCnr));
        EXPECT_EQ(std::count(before.begin(), before.end(), kKnown), 1) << ::testing::PrintToString(before);
        const HWND dlg = OpenLine(folder, "New Object Server", kEntryDialog);
        ASSERT_NE(dlg, 0u);
        const std::vector<std::string> offered = Lines(Control(dlg, kEntryName));
        // The managed server goes by two names, and neither may be offered. This is the rule that
        // SmsOfferedObjServers applies with its optional third argument.
        for (const char *managed : {kObjServer, kObjEndpoint})
            EXPECT_EQ(std::count(offered.begin(), offered.end(), managed), 0) << ::testing::PrintToString(offered);
        EXPECT_FALSE(Enabled(dlg, kEntryOk));
        ASSERT_EQ(TypeInField(dlg, kEntryName, "   "), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, kEntryOk); }, 500));
        // A server the object server knows already: refused, and the dialog stays for another name.
        ASSERT_EQ(TypeInField(dlg, kEntryName, "objsrv2"), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kEntryOk); }, kWaitMs));
        ASSERT_EQ(Press(dlg, kEntryOk), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kMsgExists, kWaitMs, &box)) << Seen();
        // The box is answered with Cancel here, not with OK as elsewhere in the walk, and the
        // entry dialog must still stay open.
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxCancel), NO_ERROR);
        ASSERT_TRUE(WaitEnabled(dlg, kWaitMs));
        EXPECT_TRUE(Query(dlg).fVisible);
        // Typed in lower case with blanks around: stored upper-cased and stripped.
        ASSERT_EQ(TypeInField(dlg, kEntryName, "  objsrv9 "), NO_ERROR);
        ASSERT_EQ(Press(dlg, kEntryOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        const std::vector<std::string> shown = Lines(Control(folder, kSmsCnr));
        EXPECT_EQ(std::count(shown.begin(), shown.end(), kEntry), 1) << ::testing::PrintToString(shown);
        // The database is read again because a new line in the window does not prove that the
        // entry was stored.
        known = KnownServers();
        EXPECT_EQ(std::count(known.begin(), known.end(), kEntry), 1) << ::testing::PrintToString(known);
        ASSERT_NO_FATAL_FAILURE(CloseFolder(folder));
    }

    // Needs the entry that EntryForAnotherServer added, since the list of target servers must be
    // exactly OBJSRV2 and OBJSRV9 in that order.
    void RemoteClassOnTheEntry()
    {
        const HWND folder = OpenFolder(kStgClassesLine, "Storage Classes");
        ASSERT_NE(folder, 0u);
        const HWND dlg = OpenLine(folder, "New Remote Storage Class", kRemoteDialog);
        ASSERT_NE(dlg, 0u);
        // The servers the managed one knows, each as the interface lists them: the first chosen.
        EXPECT_EQ(Lines(Control(dlg, kTargetServer)), (std::vector<std::string>{kKnown, kEntry}));
        EXPECT_TRUE(walk::WaitText(Control(dlg, kTargetServer), kKnown, kWaitMs)) << Text(dlg, kTargetServer);
        EXPECT_FALSE(Enabled(dlg, kOk));
        ASSERT_EQ(TypeInField(dlg, kClassName, kRemoteClass), NO_ERROR);
        // The class name is enough to enable OK, because a target server is already chosen; the
        // collection and the number have not been typed yet.
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        // Another target server typed: its collections, as the library lists them, are offered.
        const std::vector<std::string> library = LibraryCollections();
        ASSERT_FALSE(library.empty());
        // The managed server's own endpoint is typed since the library can list its collections,
        // which gives the offered list something to be compared with. The target then goes back to
        // OBJSRV2 for the class that is stored.
        ASSERT_EQ(TypeInField(dlg, kTargetServer, kObjEndpoint), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Lines(Control(dlg, kTargetColl)) == library; }, kWaitMs))
            << ::testing::PrintToString(Lines(Control(dlg, kTargetColl)));
        ASSERT_EQ(TypeInField(dlg, kTargetServer, kKnown), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kTargetColl, kRemoteColl), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kNumber, "-7"), NO_ERROR);
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        // The checks below run only for a matching record, so without this flag a class that was
        // never stored would pass unnoticed.
        bool found = false;
        for (const SMSSTGCLASS &c : ReadBack<SMSSTGCLASS>(SMS_ENTITY_STGCLASS)) {
            if (std::string(c.szStgClassName) != kRemoteClass)
                continue;
            found = true;
            EXPECT_EQ(c.ulAttributes, 2u);
            EXPECT_EQ(std::string(c.szServerName), kKnown);
            EXPECT_EQ(std::string(c.szRemoteColl), kRemoteColl);
            // The field is wider than the number typed, so its low 16 bits are read as a signed
            // value. For -7 these are 0xFFF9, which gives -7 whether or not the upper half was
            // filled with the sign.
            EXPECT_EQ(static_cast<int16_t>(c.ulValue), -7);
        }
        EXPECT_TRUE(found);
        const std::vector<std::string> shown = Lines(Control(folder, kSmsCnr));
        EXPECT_EQ(std::count(shown.begin(), shown.end(), kRemoteClass), 1) << ::testing::PrintToString(shown);
        // The same name again: refused with 9983, and the dialog stays for another name.
        const HWND again = OpenLine(folder, "New Remote Storage Class", kRemoteDialog);
        ASSERT_NE(again, 0u);
        ASSERT_EQ(TypeInField(again, kClassName, kRemoteClass), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(again, kOk); }, kWaitMs));
        ASSERT_EQ(Press(again, kOk), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kMsgExists, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, walk::kBoxOk), NO_ERROR);
        // A dialog that stays open gives no event to wait for. The pause leaves it time to close
        // before it is checked to be visible.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(Query(again).fVisible);
        ASSERT_EQ(Press(again, kCancel), NO_ERROR);
        EXPECT_TRUE(kqz::sa::steps::Closed(again, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(CloseFolder(folder));
    }

    // Follows one collection through its whole life, checking the object server and the library
    // separately after both the creation and the deletion, since each keeps its own record of it.
    void CollectionCreatedAndDeleted()
    {
        folder_ = OpenFolder(kCollectionsLine, "Collections");
        ASSERT_NE(folder_, 0u);
        const HWND dlg = OpenLine(folder_, "New Collection", kCollDialog);
        ASSERT_NE(dlg, 0u);
        // Nothing is offered for a storage group until a class is chosen; OK waits for all three fields.
        EXPECT_TRUE(Lines(Control(dlg, kCollGroup)).empty());
        ASSERT_EQ(TypeInField(dlg, kCollName, kNewColl), NO_ERROR);
        // The list of classes must be filled before one can be picked from it.
        ASSERT_FALSE(walk::LinesOnceFilled(Control(dlg, kCollClass), kWaitMs).empty());
        ASSERT_EQ(PickFirstTime(dlg, kCollClass, class_), NO_ERROR)
            << ::testing::PrintToString(Lines(Control(dlg, kCollClass)));
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<std::string> g = Lines(Control(dlg, kCollGroup));
                return std::count(g.begin(), g.end(), group_) == 1;
            },
            kWaitMs))
            << ::testing::PrintToString(Lines(Control(dlg, kCollGroup)));
        EXPECT_FALSE(Enabled(dlg, kOk));
        ASSERT_EQ(PickFirstTime(dlg, kCollGroup, group_), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        // Another class offers its own groups, and keeps the group only when it accepts it too.
        const auto next = valid_.upper_bound(class_);
        // The entry after class_ in the map stands for the line below it in the dialog, so this
        // part relies on the dialog listing the classes in the map's order. When class_ is the
        // last one, the part is skipped.
        if (next != valid_.end()) {
            const bool kept = std::count(next->second.begin(), next->second.end(), group_) == 1;
            ASSERT_EQ(WinDrvType(Control(dlg, kCollClass), "{Down}"), NO_ERROR);
            EXPECT_TRUE(WaitFor([&] { return Lines(Control(dlg, kCollGroup)) == next->second; }, kWaitMs))
                << next->first << ::testing::PrintToString(Lines(Control(dlg, kCollGroup)));
            // If the group is SG2 and the next class accepts only SG1, the field becomes empty and
            // OK is disabled. If SG2 is accepted there too, both stay as they were.
            // SmsGroupAfterClassChange makes this choice.
            EXPECT_EQ(Text(dlg, kCollGroup), kept ? group_ : std::string()) << next->first;
            EXPECT_EQ(Enabled(dlg, kOk), kept);
            ASSERT_EQ(WinDrvType(Control(dlg, kCollClass), "{Up}"), NO_ERROR);
            ASSERT_TRUE(walk::WaitText(Control(dlg, kCollClass), class_, kWaitMs));
            // Going back to the first class does not bring a dropped group back, so it has to be
            // picked again before OK can be pressed.
            if (!kept) {
                ASSERT_EQ(PickFirstTime(dlg, kCollGroup, group_), NO_ERROR);
            }
            ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        }
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        bool found = false;
        for (const SMSCOLLECTION &c : ReadBack<SMSCOLLECTION>(SMS_ENTITY_COLLECTION))
            if (std::string(c.szCollName) == kNewColl) {
                found = true;
                EXPECT_EQ(std::string(c.szMgtClassName), class_);
                EXPECT_EQ(std::string(c.szStgGroupName), group_);
            }
        EXPECT_TRUE(found);
        std::vector<std::string> library = LibraryCollections();
        EXPECT_EQ(std::count(library.begin(), library.end(), kNewColl), 1) << ::testing::PrintToString(library);
        // Opened again it shows what it holds, its name fixed.
        const HWND shown = OpenLine(folder_, kNewColl, kCollDialog, std::string("Collection - ") + kNewColl);
        ASSERT_NE(shown, 0u);
        // A dialog for the New Collection line may stand open beside the one wanted. If it shows
        // up within half a second it is cancelled; finding none is no failure.
        HWND tmpl = 0;
        if (WinDrvFindWindow(0, nullptr, kCollDialog, "Collection - New Collection", WDRV_VISIBLE_ONLY, 500, &tmpl) ==
            NO_ERROR) {
            ASSERT_EQ(Press(tmpl, kCancel), NO_ERROR);
            ASSERT_TRUE(kqz::sa::steps::Closed(tmpl, kWaitMs));
        }
        EXPECT_TRUE(walk::WaitText(Control(shown, kCollClass), class_, kWaitMs)) << Text(shown, kCollClass);
        EXPECT_TRUE(walk::WaitText(Control(shown, kCollGroup), group_, kWaitMs)) << Text(shown, kCollGroup);
        EXPECT_EQ(Text(shown, kCollName), kNewColl);
        ASSERT_EQ(TypeInField(shown, kCollName, "X"), NO_ERROR);
        // Nothing signals that typing was ignored, so the field gets a moment to change before it
        // is compared with the old name.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(Text(shown, kCollName), kNewColl);
        ASSERT_EQ(Press(shown, kCancel), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(shown, kWaitMs));
        // Deleted from the window: gone from the server and from the library.
        const HWND cnr = Control(folder_, kSmsCnr);
        // Delete works on the selected line, so the collection's line is clicked before the menu
        // command is sent.
        ASSERT_EQ(kqz::sa::steps::ClickLineOf(cnr, kNewColl), NO_ERROR);
        ASSERT_EQ(WinDrvChooseMenu(folder_, kCmdDelete), NO_ERROR);
        const HWND confirm = Visible(kConfirmDelete);
        ASSERT_NE(confirm, 0u);
        ASSERT_EQ(Press(confirm, kConfirmOk), NO_ERROR);
        // The line leaving the window marks the end of the deletion; the server and the library
        // are read only after that.
        ASSERT_TRUE(WaitFor([&] { return LineOf(cnr, kNewColl) < 0; }, kWaitMs)) << Seen();
        for (const SMSCOLLECTION &c : ReadBack<SMSCOLLECTION>(SMS_ENTITY_COLLECTION))
            EXPECT_NE(std::string(c.szCollName), kNewColl);
        library = LibraryCollections();
        EXPECT_EQ(std::count(library.begin(), library.end(), kNewColl), 0) << ::testing::PrintToString(library);
        ASSERT_NO_FATAL_FAILURE(CloseFolder(folder_));
    }

    // A collection the library server has already: created on the object server, refused
    // by the library, and not shown as a collection the library can store into.
    void CollectionRefusedByTheLibrary()
    {
        // The library gets the collection through a session of the walk's own, before the dialog
        // is opened, so that the dialog's later attempt meets a name already taken there.
        SIMSESSION *s = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        char server[32], name[32], none[1] = {};
        std::snprintf(server, sizeof server, "%s", kObjEndpoint);
        std::snprintf(name, sizeof name, "%s", kLibraryColl);
        RCSTRUCT rc{};
        const LONG defined = Qx3DefineObjServColl(s, FM_DEFINE_ADD, server, name, none, nullptr, &rc);
        // The session is logged off before the result is asserted, so a failed definition does not
        // leave it open.
        walk::LogOffSession(s);
        ASSERT_EQ(defined, 0);
        folder_ = OpenFolder(kCollectionsLine, "Collections");
        ASSERT_NE(folder_, 0u);
        const HWND dlg = OpenLine(folder_, "New Collection", kCollDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(TypeInField(dlg, kCollName, kLibraryColl), NO_ERROR);
        ASSERT_FALSE(walk::LinesOnceFilled(Control(dlg, kCollClass), kWaitMs).empty());
        ASSERT_EQ(PickFirstTime(dlg, kCollClass, class_), NO_ERROR);
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<std::string> g = Lines(Control(dlg, kCollGroup));
                return std::count(g.begin(), g.end(), group_) == 1;
            },
            kWaitMs));
        ASSERT_EQ(PickFirstTime(dlg, kCollGroup, group_), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kMsgLibraryRefused, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, walk::kBoxOk), NO_ERROR);
        ASSERT_TRUE(WaitEnabled(dlg, kWaitMs));
        EXPECT_TRUE(Query(dlg).fVisible);
        // A negative position means that the window does not list the collection, although the
        // object server now has it.
        EXPECT_LT(LineOf(Control(folder_, kSmsCnr), kLibraryColl), 0);
        // The object server's collection stays.
        bool kept = false;
        for (const SMSCOLLECTION &c : ReadBack<SMSCOLLECTION>(SMS_ENTITY_COLLECTION))
            kept = kept || std::string(c.szCollName) == kLibraryColl;
        EXPECT_TRUE(kept);
        // Cancel closes the dialog without undoing the creation, so COLLIB remains on the object
        // server after this step.
        ASSERT_EQ(Press(dlg, kCancel), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(CloseFolder(folder_));
    }

    void DeviceManagerDrives()
    {
        const std::vector<SMSDEVMGR> mgrs = ReadBack<SMSDEVMGR>(SMS_ENTITY_DEVMGR);
        ASSERT_FALSE(mgrs.empty());
        // The reference points into mgrs, which therefore has to live until the final comparison
        // by name.
        const SMSDEVMGR &mgr = mgrs[0];
        const HWND folder = OpenFolder(kDevMgrsLine, "Device Managers");
        ASSERT_NE(folder, 0u);
        const HWND dlg = OpenLine(folder, mgr.szDevMgrName, kDevMgrDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_TRUE(walk::WaitText(Control(dlg, kDevDesc), mgr.szText, kWaitMs)) << Text(dlg, kDevDesc);
        // The definition's drives are the selected lines: each clicked off.
        const std::vector<std::string> lines = Lines(Control(dlg, kDrives));
        // Bit i stands for the letter 'A' + i, so bit 2 is drive C. Comparing just the start of a
        // line also finds a drive shown with a suffix, such as "Q (not present)".
        for (int i = 0; i < 26; ++i)
            if (mgr.ulDrives & (1u << i)) {
                const std::string letter(1, static_cast<char>('A' + i));
                auto at = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string &l) { return l.rfind(letter, 0) == 0; });
                ASSERT_NE(at, lines.end()) << letter << ::testing::PrintToString(lines);
                ASSERT_EQ(WinDrvClick(Control(dlg, kDrives), 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE),
                          NO_ERROR);
            }
        // Working on drives without a drive keeps OK unusable.
        if (!Query(Control(dlg, kDriveFlag)).fChecked) {
            ASSERT_EQ(Press(dlg, kDriveFlag), NO_ERROR);
        }
        EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, kOk); }, kWaitMs));
        // Clearing the flag makes an empty selection acceptable again, which is why both the drive
        // mask and the use flag are expected back as 0.
        ASSERT_EQ(Press(dlg, kDriveFlag), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, kOk); }, kWaitMs));
        ASSERT_EQ(TypeInField(dlg, kDevDesc, "WALK DISK"), NO_ERROR);
        ASSERT_EQ(Press(dlg, kOk), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
        bool found = false;
        for (const SMSDEVMGR &m : ReadBack<SMSDEVMGR>(SMS_ENTITY_DEVMGR))
            if (std::string(m.szDevMgrName) == mgr.szDevMgrName) {
                found = true;
                EXPECT_EQ(std::string(m.szText), "WALK DISK");
                EXPECT_EQ(m.ulDrives, 0u);
                EXPECT_EQ(m.ulUseDrives, 0u);
            }
        EXPECT_TRUE(found);
        ASSERT_NO_FATAL_FAILURE(CloseFolder(folder));
    }

    // Closes the storage window through its system menu and waits until it is hidden before the
    // program itself is closed.
    void MainWindowCloses()
    {
        ASSERT_EQ(WinDrvChooseMenu(sms_frame_, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(sms_frame_, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(Close());
    }

    // Set once by PrepareAsAdministrator and only read by the steps; the assertion there makes
    // sure that neither step works with an empty class.
    std::string class_, group_;
    // The storage groups the server accepts for each management class, by name.
    std::map<std::string, std::vector<std::string>> valid_;
    // The folder of the two collection steps. Each opens its own and closes it at the end, so the
    // handle is not valid from one step to the next.
    HWND folder_ = 0;
};

TEST_P(DialogsWalk, AdminStorageDialogs)
{
    // The order matters: step 3 expects the server entry of step 2, and step 6 stops the object
    // server that the steps before it work with.
    static const WalkStep<DialogsWalk> steps[] = {
        {"1 the program started and the kit's object server chosen and logged on to", &DialogsWalk::LogsOn},
        {"2 an entry for another object server added", &DialogsWalk::EntryForAnotherServer},
        {"3 a remote storage class pointing at that server", &DialogsWalk::RemoteClassOnTheEntry},
        {"4 a collection created, shown again and deleted", &DialogsWalk::CollectionCreatedAndDeleted},
        {"4a a collection the library refuses is not shown", &DialogsWalk::CollectionRefusedByTheLibrary},
        {"5 a device manager's drives and description changed", &DialogsWalk::DeviceManagerDrives},
        {"6 the staging area's path, size and thresholds changed once the object server stopped",
         &DialogsWalk::StagerThresholds},
        {"7 the storage window closes", &DialogsWalk::MainWindowCloses},
    };
    // TEST_P generates a class derived from the fixture, so this is cast back to the type that the
    // member pointers in the table belong to.
    RunSteps(static_cast<DialogsWalk *>(this), steps);
}

// Runs the whole walk once for each backend in the list, with BackendCaseName supplying the name
// of each case.
INSTANTIATE_TEST_SUITE_P(Backends, DialogsWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
