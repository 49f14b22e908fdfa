/*
 * The window program as a person starts it: a program of its own on a copy
 * of the sample library, driven through the window layer's test driver with
 * typed keys. Its logon is the logon dialog; what the user then sees (the
 * main window's title and the objects of its container, the commands left
 * to them) follows their privileges, and DA_TERM.LOG tells its start.
 */
#include "clientrun.h"
#include "kqzapi.h"
#include "syskit.h"

#include "kqz/kqzroot.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr ULONG kNoObjectBox = 2958, kMsgStillBusy = 2532;
constexpr ULONG kIconView = 8404, kDetailsView = 8405, kCurrentView = 8422;
constexpr ULONG kConsoleToc = 8425, kPrinterToc = 8426, kAutoClose = 8427;

struct StartCase {
    const char *name;
    const char *user;
    std::vector<std::string> objects; // the container's lines; empty: no object allowed
    std::vector<ULONG> disabled;      // commands the user cannot choose
};

class MainProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(offscreen);
        options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        options_.killAtStop = true;
        std::string why;
        ASSERT_TRUE(system_.Start(options_, &why)) << why << "\n" << system_.Logs();
        log_ = system_.root() + "/LOG/DA_TERM.LOG";
        err_ = system_.root() + "/LOG/KQZOIMG.err";
    }
    void TearDown() override { system_.Stop(); }
    std::string Password(const std::string &user)
    {
        return user == kAdmin ? system_.adminPassword() : system_.Secret(user);
    }
    // Types the user and password into the logon dialog and presses Enter.
    void LogOn(const std::string &user)
    {
        HWND dlg = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 60000, &dlg), NO_ERROR)
            << system_.Logs();
        ASSERT_EQ(TypeInField(dlg, kUserField, user), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kPasswordField, Password(user), "{Enter}"), NO_ERROR);
    }
    // The program as a person starts it, with the settings extra beside: the
    // logon dialog waits for the person, every other box is answered.
    std::unique_ptr<ClientProgram> Start(const std::vector<std::string> &extra = {}) const
    {
        std::vector<std::string> env{"KQZBOXANSWERS=2500=0"};
        env.insert(env.end(), extra.begin(), extra.end());
        return std::make_unique<ClientProgram>(KQZOIMG_PROGRAM, env, err_);
    }
    // Logs the administrator on in the program's dialog: its main window.
    void LogOnToMainWindow(const ClientProgram &client, HWND *frame)
    {
        ASSERT_GT(client.pid(), 0);
        ASSERT_NO_FATAL_FAILURE(LogOn(kAdmin));
        ASSERT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 60000, frame),
                  NO_ERROR)
            << Log();
    }
    std::string Log() const { return ReadFile(log_); }
    // The texts of the message boxes (not the dialogs) the program showed.
    std::vector<std::string> BoxTexts() const { return AnsweredBoxTexts(err_); }

    Options options_;
    System system_;
    std::string log_, err_;
};

class MainProgramStart : public MainProgram, public ::testing::WithParamInterface<StartCase> {};

// A log left by an earlier run is cut to its last 4096 bytes from the first
// banner in them before the new banner; the user's objects follow their
// privileges, and so do the commands left to them.
TEST_P(MainProgramStart, ShowsTheObjectsTheUserMayUse)
{
    const StartCase &c = GetParam();
    {
        std::ofstream old(log_, std::ios::trunc);
        old << std::string(1000, 'a') << "=" << std::string(3999, 'b');
    }
    std::filesystem::permissions(log_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto client = Start();
    ASSERT_GT(client->pid(), 0);
    LogOn(c.user);
    if (HasFatalFailure())
        return;
    if (c.objects.empty()) {
        EXPECT_EQ(client->Ended(30000), 1) << Log();
        const std::string expected = MessageText(kNoObjectBox);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{expected});
    } else {
        HWND frame = 0;
        ASSERT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 60000, &frame),
                  NO_ERROR)
            << Log() << system_.Logs();
        HWND cnr = 0;
        ASSERT_EQ(WinDrvControl(frame, kMainContainer, &cnr), NO_ERROR);
        EXPECT_EQ(Lines(cnr), c.objects);
        for (ULONG cmd : c.disabled)
            EXPECT_EQ(WinDrvChooseMenu(frame, cmd), WDRV_DISABLED) << cmd;
        // A first start stores its settings' defaults without complaint.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    }
    const std::string log = Log();
    const size_t banner = log.find(kBanner);
    ASSERT_NE(banner, std::string::npos) << log;
    EXPECT_LE(banner, 4096u);
    EXPECT_EQ(log.rfind('=', 0), 0u) << "the kept stretch starts at a banner";
    EXPECT_NE(log.find("User " + std::string(c.user) + " is now logged on."), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::status(log_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

const StartCase kStartCases[] = {
    {"Administrator", kAdmin, {"Scan Profiles", "Print Profiles", "Search", "Work Baskets"}, {}},
    // Without scanning, import or receiving mail.
    {"Clerk2", "CLERK2", {"Print Profiles", "Search", "Work Baskets"}, {8409, 8420, 8408, 8429}},
    // No object at all: information 2958, and the program ends.
    {"Clerk1", "CLERK1", {}, {}},
};

// The view commands switch the container and the title's tail, each
// offered only where it changes something; the table-of-contents pair
// offers the one not chosen (the console one is stored at a first start);
// the current-view command opens its dialog.
TEST_F(MainProgram, MenusFollowTheViewAndTheSettings)
{
    auto client = Start();
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(*client, &frame));
    struct Step {
        ULONG command;
        APIRET result;
        const char *title; // the frame's title afterwards
    };
    const Step steps[] = {
        {kIconView, WDRV_DISABLED, kMainTitle}, {kDetailsView, NO_ERROR, kMainTitleDetails},
        {kDetailsView, WDRV_DISABLED, nullptr}, {kIconView, NO_ERROR, kMainTitle},
        {kConsoleToc, WDRV_DISABLED, nullptr},  {kPrinterToc, NO_ERROR, nullptr},
        {kPrinterToc, WDRV_DISABLED, nullptr},  {kConsoleToc, NO_ERROR, nullptr},
        {kConsoleToc, WDRV_DISABLED, nullptr},  {kAutoClose, NO_ERROR, nullptr},
        {kAutoClose, NO_ERROR, nullptr},
    };
    for (const Step &st : steps) {
        EXPECT_EQ(WinDrvChooseMenu(frame, st.command), st.result) << st.command;
        if (st.title) {
            HWND titled = 0;
            EXPECT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, st.title, WDRV_VISIBLE_ONLY, 10000, &titled),
                      NO_ERROR)
                << st.command;
            EXPECT_EQ(titled, frame);
        }
    }
    ASSERT_EQ(WinDrvChooseMenu(frame, kCurrentView), NO_ERROR);
    HWND dlg = 0;
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, kCurrentViewDialog, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

// Closed from its system menu, the program ends its configuration session
// and logs off, telling each step in DA_TERM.LOG in order; a second session
// then reads the settings it stored: the window's place with its view, the
// auto-close switch and the console table of contents.
TEST_F(MainProgram, ClosesFromItsSystemMenuAndKeepsItsSettings)
{
    auto client = Start();
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(*client, &frame));
    for (ULONG cmd : {kDetailsView, kPrinterToc, kConsoleToc, kAutoClose})
        ASSERT_EQ(WinDrvChooseMenu(frame, cmd), NO_ERROR) << cmd;
    // The system menu's Close, as the driver finds it on the frame.
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    // An ordered close ends well.
    EXPECT_EQ(client->Ended(30000), 0) << Log();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

    const std::string log = Log();
    const size_t at = log.find(kBanner);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(MissingEndLine(log, at), "") << log;

    SIMSESSION *session = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
    ASSERT_NE(session, nullptr);
    const MainSettings saved = ReadMainSettings(session, kConfigServer, kLibrary, kAdmin);
    EXPECT_TRUE(LogOffSession(session));
    ASSERT_EQ(saved.read, 0u);
    EXPECT_EQ(saved.autoClose, 1u);
    EXPECT_EQ(saved.consoleToc, 1u);
    EXPECT_EQ(saved.place.windowFlags, 8u);
    EXPECT_GT(saved.place.width, 0.0f);
    EXPECT_GT(saved.place.height, 0.0f);
}

// The commands that start components of other modules reach them, and the
// program stays as it was: an open scan session leaves the other scan command
// disabled while it runs.
TEST_F(MainProgram, ComponentCommandsReachTheirModules)
{
    auto client = Start();
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(*client, &frame));
    constexpr ULONG kQueryForm = 8407, kScanAdvanced = 8409, kScanBasic = 8420, kProductInfo = 8415;
    for (ULONG cmd : {kScanAdvanced, kQueryForm, kProductInfo})
        EXPECT_EQ(WinDrvChooseMenu(frame, cmd), NO_ERROR) << cmd;
    EXPECT_EQ(WinDrvChooseMenu(frame, kScanBasic), WDRV_DISABLED) << "a scan session is open";
    HWND still = 0;
    EXPECT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 5000, &still), NO_ERROR);
    EXPECT_EQ(still, frame);
    EXPECT_EQ(client->Ended(0), -1);
    // The search command opens the first stand-alone query form.
    HWND form = 0;
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "BASIC SEARCH1 - ", WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY,
                               10000, &form),
              NO_ERROR);
    for (const std::string &box : BoxTexts())
        EXPECT_EQ(box.find("not available"), std::string::npos) << box;
}

// The container's objects open as a person opens them: Enter on the record
// the keys moved to, a double click on a record, the Selected menu's Open
// commands on the selected record, the object's pop-up menu; the
// background's pop-up menu offers the view commands. The search object opens
// the search container and the others their own windows, and
// the program stays. The help commands and the
// help key on a record show their panels.
TEST_F(MainProgram, ObjectsOpenFromTheContainerAndItsMenus)
{
    auto client = Start();
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(*client, &frame));
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame, kMainContainer, &cnr), NO_ERROR);
    ASSERT_EQ(Lines(cnr), (std::vector<std::string>{"Scan Profiles", "Print Profiles", "Search", "Work Baskets"}));
    constexpr ULONG kOpen = 8401, kOpenDetails = 8402, kObjectMenu = 8104, kBackgroundMenu = 8103;
    constexpr ULONG kWorkBasketsCnr = 30150;
    auto popup = [&](ULONG id) {
        HWND menu = 0;
        EXPECT_EQ(WinDrvFindWindow(0, "#4", id, nullptr, WDRV_VISIBLE_ONLY, 10000, &menu), NO_ERROR) << id;
        return menu;
    };
    // Enter where the keys moved the cursor: the first object.
    ASSERT_EQ(WinDrvType(cnr, "{Down}{Enter}"), NO_ERROR);
    // A double click on the second.
    ASSERT_EQ(WinDrvClick(cnr, 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    // The third selected by a click, opened from the menu bar in the details view.
    ASSERT_EQ(WinDrvClick(cnr, 0, 2, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(frame, kOpenDetails), NO_ERROR);
    // The fourth from its pop-up menu.
    ASSERT_EQ(WinDrvClick(cnr, 0, 3, WDRV_CLICK_LINE | WDRV_CLICK_RIGHT), NO_ERROR);
    HWND menu = popup(kObjectMenu);
    ASSERT_NE(menu, 0u);
    ASSERT_EQ(WinDrvChooseMenu(menu, kOpen), NO_ERROR);
    // The work baskets' window gives its container the focus once it shows it, later than it
    // opens: a person sees it come before going on (a pop-up menu up then would end).
    HWND baskets = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#37", kWorkBasketsCnr, nullptr, WDRV_VISIBLE_ONLY, 30000, &baskets), NO_ERROR);
    // Below the row of icons lies the background: its menu switches the view.
    ASSERT_EQ(WinDrvClick(cnr, 4, 4, WDRV_CLICK_RIGHT), NO_ERROR);
    menu = popup(kBackgroundMenu);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(WinDrvChooseMenu(menu, kIconView), WDRV_DISABLED);
    ASSERT_EQ(WinDrvChooseMenu(menu, kDetailsView), NO_ERROR);
    HWND titled = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kMainTitleDetails, WDRV_VISIBLE_ONLY, 10000, &titled), NO_ERROR);
    EXPECT_EQ(titled, frame);
    // In the details view Enter opens the record the cursor is on; Shift+F10 asks for its menu.
    ASSERT_EQ(WinDrvType(cnr, "{Home}{Enter}"), NO_ERROR);
    ASSERT_EQ(WinDrvType(cnr, "{Down}{Shift+F10}"), NO_ERROR);
    menu = popup(kObjectMenu);
    ASSERT_NE(menu, 0u);
    ASSERT_EQ(WinDrvChooseMenu(menu, kOpenDetails), NO_ERROR);

    // Help: the Help menu's panels, and the help key on an object.
    struct Help {
        ULONG command; // 0: the help key typed into the container
        const char *title;
    };
    const Help helps[] = {{8412, "51000: "}, {8414, "51337: "}, {8418, "10542: "}, {0, "51273: "}};
    for (const Help &h : helps) {
        if (h.command)
            ASSERT_EQ(WinDrvChooseMenu(frame, h.command), NO_ERROR) << h.command;
        else
            ASSERT_EQ(WinDrvType(cnr, "{F1}"), NO_ERROR);
        HWND panel = 0;
        EXPECT_EQ(
            WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, h.title, WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &panel),
            NO_ERROR)
            << h.title;
    }

    HWND still = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kMainTitleDetails, WDRV_VISIBLE_ONLY, 5000, &still), NO_ERROR);
    EXPECT_EQ(client->Ended(0), -1);
    // The search object opened the search container itself.
    HWND search = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", 5113, "FILEROOM SEARCH", WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &search),
              NO_ERROR);
    // The scan and print profiles open their own containers. The print profiles' window
    // lists the print module's profiles; where it cannot have them (a build without the
    // module, or without the profiles' folder) it says so (6875) each time the object is
    // opened, and closes again.
    constexpr ULONG kNoPrintProfiles = 6875;
    char printModule[1024] = {};
    const bool printing = KqzFindRootFile("DLL", "DorvP.so", printModule, sizeof printModule) == NO_ERROR;
    const std::vector<std::string> boxes = BoxTexts();
    if (!printing || !boxes.empty()) {
        EXPECT_EQ(boxes, std::vector<std::string>(2, MessageText(kNoPrintProfiles)));
    }
}

// Without its configuration server the program cannot read the window's
// place: it says so (6730) and ends as a failure, logged off, rather than
// run on unseen.
TEST_F(MainProgram, ASettingThatCannotBeReadEndsTheProgramLoggedOff)
{
    auto client = Start();
    ASSERT_GT(client->pid(), 0);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 60000, &dlg), NO_ERROR);
    ASSERT_GT(system_.configServerPid(), 0);
    ASSERT_EQ(kill(system_.configServerPid(), SIGKILL), 0);
    ASSERT_NO_FATAL_FAILURE(LogOn(kAdmin));
    EXPECT_EQ(client->Ended(60000), 1) << Log();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{MessageText(6730)});
    const std::string log = Log();
    EXPECT_NE(log.find("ZarUdiLogoff RCs: 0, 0, 0, 0..."), std::string::npos) << log;
    EXPECT_NE(log.find("Ending QM Client"), std::string::npos) << log;
}

// A library object window that is still at work holds the close up. One
// that answers it closes later keeps the program running until it sends
// the close again, which then completes; one that stays shown makes the
// program poll for it (every two seconds; the test seam makes it a fifth of
// a second here), and after the sixth poll the program says so (2532) and
// stays, its menus usable again.
class MainProgramClose : public MainProgram {
protected:
    // The program with a library object window of the test's, behaving as mode says.
    std::unique_ptr<ClientProgram> StartWithWindow(const char *mode)
    {
        std::filesystem::copy_file(KQZ_TEST_LOW_MODULE, system_.root() + "/DLL/LOWWIN.so",
                                   std::filesystem::copy_options::overwrite_existing);
        return Start({"KQZEXITS=lowexit,LOWWIN", std::string("KQZTESTLOW=") + mode, "KQZIMGTESTQUITPOLLMS=200"});
    }
    // The lines in this order in DA_TERM.LOG after the last banner.
    void ExpectInOrder(const std::vector<std::string> &lines)
    {
        const std::string log = Log();
        size_t at = log.rfind(kBanner);
        ASSERT_NE(at, std::string::npos) << log;
        for (const std::string &line : lines) {
            const size_t next = log.find(line, at);
            ASSERT_NE(next, std::string::npos) << line << " after " << at << "\n" << log;
            at = next + line.size();
        }
    }
    // Logged on, with the window shown, the user closes the main window from its system menu.
    void CloseWithTheWindowShown(const ClientProgram &client, HWND *frame)
    {
        ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(client, frame));
        HWND low = 0;
        ASSERT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, "Library object", WDRV_VISIBLE_ONLY, 20000, &low), NO_ERROR);
        const APIRET closed = WinDrvChooseMenu(*frame, SC_CLOSE);
        ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    }
};

TEST_F(MainProgramClose, ACloseHeldUpCompletesWhenTheWindowSendsItAgain)
{
    auto client = StartWithWindow("later");
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(CloseWithTheWindowShown(*client, &frame));
    EXPECT_EQ(client->Ended(30000), 0) << Log();
    ExpectInOrder({"Received Close message", "Not closing.", "Received Close message", "0 LOWs -- Shutting down.",
                   "Posting quit message...", "ZarUdiLogoff RCs: 0, 0, 0, 0...", "Ending QM Client"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

TEST_F(MainProgramClose, SixBusyPollsTellTheUserAndTheProgramStays)
{
    auto client = StartWithWindow("stays");
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(CloseWithTheWindowShown(*client, &frame));
    const std::vector<std::string> busy = {MessageText(kMsgStillBusy)};
    for (int i = 0; i < 300 && BoxTexts() != busy; ++i)
        usleep(100 * 1000);
    EXPECT_EQ(BoxTexts(), busy);
    EXPECT_EQ(client->Ended(0), -1) << "the program stays";
    ExpectInOrder({"Received Close message", "Shutting down.", "Busy -- Counter = 0.", "Busy -- Counter = 5."});
    EXPECT_EQ(Log().find("Busy -- Counter = 6."), std::string::npos);
    EXPECT_EQ(Log().find("Destroying main window"), std::string::npos);
    // The menus are there again: the details view can be chosen.
    EXPECT_EQ(WinDrvChooseMenu(frame, kDetailsView), NO_ERROR);
    HWND titled = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kMainTitleDetails, WDRV_VISIBLE_ONLY, 10000, &titled), NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Users, MainProgramStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.name); });

} // namespace
} // namespace kqz::syskit
