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

#include "kqz/win.h"

#include <gtest/gtest.h>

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

constexpr ULONG kNoObjectBox = 2958;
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

// The commands that start components of other modules reach them: those
// not yet there tell so once each, and the program stays as it was (a
// refused scan session leaves both scan commands offered).
TEST_F(MainProgram, ComponentCommandsReachTheirModules)
{
    auto client = Start();
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(*client, &frame));
    constexpr ULONG kQueryForm = 8407, kScanAdvanced = 8409, kScanBasic = 8420, kProductInfo = 8415;
    constexpr ULONG kNotAvailable = 6995;
    for (ULONG cmd : {kScanAdvanced, kScanBasic, kQueryForm, kProductInfo})
        EXPECT_EQ(WinDrvChooseMenu(frame, cmd), NO_ERROR) << cmd;
    HWND still = 0;
    EXPECT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 5000, &still), NO_ERROR);
    EXPECT_EQ(still, frame);
    EXPECT_EQ(client->Ended(0), -1);
    const std::vector<std::string> expected = {MessageText(kNotAvailable, {"Scanning"}),
                                               MessageText(kNotAvailable, {"Scanning"}),
                                               MessageText(kNotAvailable, {"The search query form"})};
    EXPECT_EQ(BoxTexts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Users, MainProgramStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.name); });

} // namespace
} // namespace kqz::syskit
