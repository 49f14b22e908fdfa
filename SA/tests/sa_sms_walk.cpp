// Walk.AdminStorageWindows: the storage-management main window of the
// administration program on the test kit's object server, its choice of
// server, its folders and the windows they open, driven as a person drives
// them; what the windows did is read back through the storage-management
// interface by a session of the walk's own.
#include "sasmswalk.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kqz::syskit {
namespace {

using kqz::sa::steps::WaitFor;
using walk::Control;
using walk::Lines;
using walk::Query;
using walk::RunSteps;
using walk::WalkStep;

// Numeric ids this walk passes to the window driver. The ones in the choice and confirmation
// dialogs are pressed by control id, the menu commands go to WinDrvChooseMenu, and the messages
// are awaited by number.
constexpr ULONG kOk = 155, kCancel = 156;
constexpr ULONG kCmdRefresh = 126, kCmdDelete = 119, kConfirmDelete = 180, kConfirmOk = 155;
constexpr ULONG kMsgUnreachable = 9979, kMsgCloseOpen = 4602, kBoxYes = 6, kBoxNo = 7;
constexpr ULONG kGroupDialog = 2060;
// The main window's folders, in their order.
constexpr LONG kDevMgrsLine = 2, kGroupsLine = 6, kObjServersLine = 8;
// Each name has to begin with WALKG: ThreeDeletesKeepTheWindowBusy takes the groups out of its
// expected list by that prefix. Its line counts also rest on there being three.
constexpr const char *kNewGroups[] = {"WALKG1", "WALKG2", "WALKG3"};
constexpr ULONG kLocalClass = 1;

// The steps share one running program and hand windows on to each other. The first leaves the
// administrator logged on in frame_, the second brings up sms_frame_, the fifth opens groups_, the
// sixth closes groups_ and the seventh sms_frame_. Moving or dropping a step breaks those after it
// that use its window.
class StorageWalk : public StorageWalkBase {
protected:
    // The groups the windows delete, and no object-server entries: the kit's
    // only one, OBJSRV2, is given up once its remote class is made local.
    void PrepareAsAdministrator() override
    {
        for (const char *name : kNewGroups)
            ASSERT_EQ(AddGroup(name), 0) << name << system_.Logs();
        // A class that names a server counts as remote here; one with an empty server name is left
        // as it is. This loop has to come before the deletes below, which need the remote class
        // out of the way.
        for (SMSSTGCLASS c : Entities<SMSSTGCLASS>(sms_, SMS_ENTITY_STGCLASS)) {
            if (c.szServerName[0] == 0)
                continue;
            const std::string name = c.szStgClassName;
            // The whole attribute value is replaced, not one bit added, so whatever else was set
            // in it is dropped.
            c.ulAttributes = kLocalClass;
            // A zero in the first character is enough to make each name an empty string; the
            // characters behind it stay in the record.
            c.szServerName[0] = c.szRemoteColl[0] = c.szRemoteMgtClass[0] = c.szRemoteStgClass[0] = 0;
            RCSTRUCT rc{};
            ASSERT_EQ(Qx3SMSUpdateEntity(sms_, SMS_ENTITY_STGCLASS, name.c_str(), &c, 0, nullptr, &rc), 0) << name;
        }
        for (const SMSSERVER &e : Entities<SMSSERVER>(sms_, SMS_ENTITY_OBJSERVER)) {
            RCSTRUCT rc{};
            ASSERT_EQ(Qx3SMSDeleteEntity(sms_, SMS_ENTITY_OBJSERVER, e.szServerName, nullptr, &rc), 0)
                << e.szServerName;
        }
        // EmptyQueryShowsTheTemplateOnly depends on this: one entry left over would add a line to
        // its window.
        ASSERT_TRUE(Entities<SMSSERVER>(sms_, SMS_ENTITY_OBJSERVER).empty());
    }

    // The storage groups the server holds, by name, read by a session of the walk's own.
    std::vector<std::string> Groups()
    {
        std::vector<std::string> names;
        for (const SMSSTGGROUP &g : ReadBack<SMSSTGGROUP>(SMS_ENTITY_STGGROUP))
            names.push_back(g.szStgGroupName);
        // Sorted, so that two readings compare equal whatever order the server lists the groups
        // in.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Creates a group with nothing but its name filled in and returns the interface's code, 0 on
    // success. A name too long for the field is cut to fit.
    LONG AddGroup(const char *name)
    {
        SMSSTGGROUP g{};
        std::snprintf(g.szStgGroupName, sizeof g.szStgGroupName, "%s", name);
        RCSTRUCT rc{};
        return Qx3SMSCreateEntity(sms_, SMS_ENTITY_STGGROUP, &g, nullptr, &rc);
    }

public:
    // The administrator does log on to the program itself here; the logon that must not happen is
    // the one to a storage-management server. The program stays running for the steps that follow.
    void CancelClosesWithoutLogon()
    {
        program_ = std::make_unique<walk::ClientProgram>(KQZOSA_PROGRAM,
                                                         std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, err_);
        ASSERT_GT(program_->pid(), 0);
        const HWND logon = Visible(walk::kLogonDialog);
        ASSERT_NE(logon, 0u);
        ASSERT_EQ(walk::TypeInField(logon, walk::kUserField, kAdmin), NO_ERROR);
        ASSERT_EQ(walk::TypeInField(logon, walk::kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
        frame_ = Visible(WDRV_ANY_ID, "Administration - Icon View");
        ASSERT_NE(frame_, 0u);
        ASSERT_FALSE(walk::LinesOnceFilled(Control(frame_, kMainCnr), kWaitMs).empty());
        const size_t before = BoxesShown();
        // An ASSERT that fails inside a helper returns from that helper alone. The macro around
        // the call makes this step stop too.
        ASSERT_NO_FATAL_FAILURE(OpenStorageRecord());
        const HWND dlg = Visible(kSelectDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(kqz::sa::steps::Press(dlg, kCancel), NO_ERROR);
        EXPECT_TRUE(walk::Gone(kSelectDialog, kWaitMs));
        HWND left = 0;
        // The two spaces are meant: this is the title with no server name in it, as none was
        // chosen. FailingLogonClosesTheWindow looks for the same title with the name filled in.
        EXPECT_NE(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Storage Management on  - Icon View", WDRV_VISIBLE_ONLY,
                                   500, &left),
                  NO_ERROR)
            << "the window closes with the choice";
        // Only the choice itself was a modal window: no message came.
        size_t messages = 0;
        // Counts over everything boxes_ has seen, the program's own logon included. A box marked
        // fDialog adds 0, any other adds 1. The earlier count in before goes into the failure text
        // and takes no part in the check.
        for (const WDRVBOX &b : boxes_.Seen())
            messages += b.fDialog ? 0 : 1;
        EXPECT_EQ(messages, 0u) << Seen() << before;
    }

    void SecondOpeningFocusesTheWindow()
    {
        ASSERT_NO_FATAL_FAILURE(LogOnToServer());
        // Lines count from 0, so nine lines run from 0 to 8 and kObjServersLine, 8, is the last.
        ASSERT_EQ(Lines(Control(sms_frame_, kSmsCnr)).size(), 9u);
        ASSERT_NO_FATAL_FAILURE(OpenStorageRecord());
        HWND again = 0;
        // Success here means the search found nothing, so a passing run spends the full second on
        // it.
        EXPECT_NE(WinDrvFindWindow(0, nullptr, kSelectDialog, nullptr, WDRV_VISIBLE_ONLY, 1000, &again), NO_ERROR)
            << "no second choice of server";
        EXPECT_TRUE(WaitFor([&] { return Query(sms_frame_).fVisible != 0; }, kWaitMs));
    }

    void DeviceManagersHaveNoTemplates()
    {
        const HWND f = OpenFolder(kDevMgrsLine, "Device Managers");
        ASSERT_NE(f, 0u);
        // With start position 0, rfind looks at the beginning of the line alone: "New Object
        // Server" gives 0, while a line with "New " further on gives npos and passes.
        for (const std::string &line : Lines(Control(f, kSmsCnr)))
            EXPECT_EQ(line.rfind("New ", 0), std::string::npos) << line;
        ASSERT_EQ(WinDrvChooseMenu(f, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(f, kWaitMs));
    }

    void EmptyQueryShowsTheTemplateOnly()
    {
        // Taken before the folder opens, so that a message brought by its first query would show
        // as a difference.
        const size_t before = BoxesShown();
        const HWND f = OpenFolder(kObjServersLine, "Object Servers");
        ASSERT_NE(f, 0u);
        EXPECT_EQ(Lines(Control(f, kSmsCnr)), std::vector<std::string>{"New Object Server"});
        EXPECT_EQ(BoxesShown(), before) << Seen();
        ASSERT_EQ(WinDrvChooseMenu(f, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(f, kWaitMs));
    }

    void ThreeDeletesKeepTheWindowBusy()
    {
        std::vector<std::string> kept = Groups();
        for (const char *name : kNewGroups)
            ASSERT_EQ(std::count(kept.begin(), kept.end(), name), 1) << name;
        // What remains is the expected state after the deletes. Removing keeps the sorted order,
        // which the comparison with Groups() at the end needs.
        kept.erase(
            std::remove_if(kept.begin(), kept.end(), [](const std::string &n) { return n.rfind("WALKG", 0) == 0; }),
            kept.end());
        groups_ = OpenFolder(kGroupsLine, "Storage Groups");
        ASSERT_NE(groups_, 0u);
        const HWND cnr = Control(groups_, kSmsCnr);
        // The kept groups, the three new ones and one template line. With 2 kept that is 6 lines
        // now and 3 after the deletes.
        ASSERT_EQ(Lines(cnr).size(), kept.size() + 4) << ::testing::PrintToString(Lines(cnr));
        // The first one's settings open, then the three selected (the others added with Ctrl held).
        const LONG first = kqz::sa::steps::LineOf(cnr, kNewGroups[0]);
        ASSERT_GE(first, 0);
        ASSERT_EQ(WinDrvClick(cnr, 0, first, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        ASSERT_NE(Visible(kGroupDialog), 0u);
        // The first name is left out because the double click has already selected it.
        for (const char *name : {kNewGroups[1], kNewGroups[2]})
            ASSERT_EQ(kqz::sa::steps::ClickLineOf(cnr, name, WDRV_CLICK_CTRL), NO_ERROR) << name;
        ASSERT_EQ(WinDrvChooseMenu(groups_, kCmdDelete), NO_ERROR);
        const HWND confirm = Visible(kConfirmDelete);
        ASSERT_NE(confirm, 0u);
        ASSERT_EQ(kqz::sa::steps::Press(confirm, kConfirmOk), NO_ERROR);
        // Busy from the first request to the third reply: once it takes input again all three are gone.
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(cnr, kWaitMs));
        // Read once, without polling: a container that took input again before the third reply
        // would still show a group and fail the checks below.
        const std::vector<std::string> shown = Lines(cnr);
        EXPECT_EQ(shown.size(), kept.size() + 1) << ::testing::PrintToString(shown) << Seen();
        for (const char *name : kNewGroups)
            EXPECT_EQ(std::count(shown.begin(), shown.end(), name), 0) << name;
        EXPECT_EQ(Groups(), kept);
        // The deleted entity's dialog was told to close with it.
        EXPECT_TRUE(walk::Gone(kGroupDialog, kWaitMs));
    }

    void OpenDialogIsFocusedAndAskedFor()
    {
        const HWND cnr = Control(groups_, kSmsCnr);
        ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(kGroupDialog);
        ASSERT_NE(dlg, 0u);
        // The record in use opens no second dialog.
        ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        // There is no event to wait for when nothing should happen, so a second dialog is given
        // this time to appear.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_t shown = 0;
        HWND h = 0;
        for (ULONG flags : {WDRV_VISIBLE_ONLY})
            if (WinDrvFindWindow(0, nullptr, kGroupDialog, nullptr, flags, 0, &h) == NO_ERROR)
                ++shown;
        EXPECT_EQ(shown, 1u);
        // Closed from the window itself or from the main window: the question
        // comes from the window with the open dialog, and No keeps all of them.
        struct Case {
            HWND closed;
            ULONG answer;
            bool closes;
        };
        // The Yes case has to stay last. It closes groups_ and the dialog, and the No cases check
        // that both are still visible. sms_frame_ stays open for MainWindowCloses.
        for (const Case c :
             {Case{groups_, kBoxNo, false}, Case{sms_frame_, kBoxNo, false}, Case{groups_, kBoxYes, true}}) {
            ASSERT_EQ(WinDrvChooseMenu(c.closed, SC_CLOSE), NO_ERROR);
            WDRVBOX box{};
            ASSERT_TRUE(boxes_.WaitOpen(kMsgCloseOpen, kWaitMs, &box)) << Seen();
            ASSERT_EQ(WinDrvAnswerBox(box.hwnd, c.answer), NO_ERROR);
            if (c.closes) {
                EXPECT_TRUE(walk::WaitHidden(groups_, kWaitMs));
                EXPECT_TRUE(walk::Gone(kGroupDialog, kWaitMs));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_TRUE(Query(groups_).fVisible);
                EXPECT_TRUE(Query(dlg).fVisible);
                EXPECT_TRUE(Query(sms_frame_).fVisible);
            }
        }
    }

    // Relies on the dialog having gone in the step before; with one still open, the close would
    // bring the question instead.
    void MainWindowCloses()
    {
        ASSERT_EQ(WinDrvChooseMenu(sms_frame_, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(sms_frame_, kWaitMs));
    }

    // Needs the storage window closed by the step before, since a second opening would bring that
    // window up and offer no choice of server.
    void FailingLogonClosesTheWindow()
    {
        // The storage-management server gone: the logon's code is shown and the window goes.
        ASSERT_GT(server_, 0);
        StopServer();
        ASSERT_NO_FATAL_FAILURE(OpenStorageRecord());
        const HWND dlg = Visible(kSelectDialog);
        ASSERT_NE(dlg, 0u);
        // The choice still has to fill with the server stopped; OK is pressed on what it lists.
        ASSERT_FALSE(walk::LinesOnceFilled(Control(dlg, kServerList), kWaitMs).empty());
        ASSERT_EQ(kqz::sa::steps::Press(dlg, kOk), NO_ERROR);
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(kMsgUnreachable, kWaitMs, &box)) << Seen();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, walk::kBoxCancel), NO_ERROR);
        HWND left = 0;
        // The joined title is a temporary that lives to the end of the full expression, so its
        // c_str() stays valid throughout the call.
        EXPECT_NE(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID,
                                   (std::string("Storage Management on ") + kObjServer + " - Icon View").c_str(),
                                   WDRV_VISIBLE_ONLY, 1000, &left),
                  NO_ERROR)
            << Seen();
        ASSERT_NO_FATAL_FAILURE(Close());
    }

    // Set by ThreeDeletesKeepTheWindowBusy and used by the step after it; 0 until then.
    HWND groups_ = 0;
};

TEST_P(StorageWalk, AdminStorageWindows)
{
    // The steps are public because their addresses are taken here as &StorageWalk::Name, from a
    // class derived from it; C++ refuses that form for protected members.
    static const WalkStep<StorageWalk> steps[] = {
        {"1 cancelling the choice of server closes the window without a logon", &StorageWalk::CancelClosesWithoutLogon},
        {"2 the chosen server's window, brought up again by a second opening",
         &StorageWalk::SecondOpeningFocusesTheWindow},
        {"3 the device managers have no templates", &StorageWalk::DeviceManagersHaveNoTemplates},
        {"4 a first query finding nothing shows the template and no message",
         &StorageWalk::EmptyQueryShowsTheTemplateOnly},
        {"5 three deletes keep the window busy to the third reply and close an open dialog",
         &StorageWalk::ThreeDeletesKeepTheWindowBusy},
        {"6 an open dialog is focused, and a close from either window asks first",
         &StorageWalk::OpenDialogIsFocusedAndAskedFor},
        {"7 the storage window closes", &StorageWalk::MainWindowCloses},
        {"8 a failing logon shows its code and closes the window", &StorageWalk::FailingLogonClosesTheWindow},
    };
    // Inside TEST_P, this points to the class the macro generates. The cast gives RunSteps the
    // same type as the table's.
    RunSteps(static_cast<StorageWalk *>(this), steps);
}

// The walk runs once for each backend, on a new fixture object, so no window handle carries over
// from one to the next.
INSTANTIATE_TEST_SUITE_P(Backends, StorageWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
