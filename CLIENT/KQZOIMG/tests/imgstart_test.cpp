/*
 * The window program as a person starts it: a program of its own on a copy
 * of the sample library, driven through the window layer's test driver with
 * typed keys. Its logon is the logon dialog; what the user then sees (the
 * main window's title and the objects of its container, the commands left
 * to them) follows their privileges, and DA_TERM.LOG tells its start.
 */
#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "syskit.h"

#include "kqz/dos_nls.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace kqz::syskit {
namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr ULONG kLogonDialog = 2500, kUserField = 25011, kPasswordField = 25012;
constexpr ULONG kMainCnr = 8100;
constexpr ULONG kNoObjectBox = 2958, kMsgStillBusy = 2532;
constexpr const char *kMainTitle = "Document Imaging Client - Icon View";
constexpr const char *kMainTitleDetails = "Document Imaging Client - Details View";
constexpr ULONG kIconView = 8404, kDetailsView = 8405, kCurrentView = 8422, kCurrentViewDialog = 20500;
constexpr ULONG kConsoleToc = 8425, kPrinterToc = 8426, kAutoClose = 8427;
constexpr const char *kBanner = "=====================================\nStarting QM Client";

// The program in a process of its own, open to the driver; killed when a
// failing case leaves it running.
class Client {
public:
    // Its standard error, where every box it answered unattended is told,
    // goes to errPath.
    explicit Client(const std::string &errPath, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "KQZWINDRIVER=", 13) != 0 && std::strncmp(*e, "KQZBOXANSWERS=", 14) != 0)
                env.emplace_back(*e);
        env.emplace_back("KQZWINDRIVER=1");
        // The logon dialog waits for the person; every other box is answered.
        env.emplace_back("KQZBOXANSWERS=2500=0");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char *> envp;
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(KQZOIMG_PROGRAM), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, KQZOIMG_PROGRAM, &fa, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Client()
    {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Its exit code once it ended within about ms; -1 when it did not end.
    int Ended(int ms)
    {
        for (int waitedMs = 0; waitedMs <= ms; waitedMs += 50) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(50 * 1000);
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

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
        HWND userField = 0, passwordField = 0;
        ASSERT_EQ(WinDrvControl(dlg, kUserField, &userField), NO_ERROR);
        ASSERT_EQ(WinDrvControl(dlg, kPasswordField, &passwordField), NO_ERROR);
        std::string clear = "{End}";
        for (int i = 0; i < 10; ++i)
            clear += "{Back}";
        ASSERT_EQ(WinDrvType(userField, (clear + user).c_str()), NO_ERROR);
        ASSERT_EQ(WinDrvType(passwordField, (clear + Password(user) + "{Enter}").c_str()), NO_ERROR);
    }
    // Logs the administrator on in the program's dialog: its main window.
    void LogOnToMainWindow(const Client &client, HWND *frame)
    {
        ASSERT_GT(client.pid(), 0);
        ASSERT_NO_FATAL_FAILURE(LogOn(kAdmin));
        ASSERT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 60000, frame), NO_ERROR)
            << Log();
    }
    std::vector<std::string> Lines(HWND h)
    {
        char buf[4096] = {};
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(h, buf, sizeof buf, &n), NO_ERROR);
        std::vector<std::string> out;
        std::istringstream in(buf);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The text of a client message as its boxes show it.
    static std::string MessageText(ULONG message, const char *insert = nullptr)
    {
        char buf[512] = {};
        ULONG cb = 0;
        const char *table[] = {insert};
        if (DosGetMessage(insert ? table : nullptr, insert ? 1 : 0, buf, sizeof buf - 1, message, "KQZOUTMS.MSG",
                          &cb) != NO_ERROR)
            return {};
        std::string text(buf, cb);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    // The texts of the message boxes (not the dialogs) the program showed.
    std::vector<std::string> BoxTexts() const
    {
        std::ifstream in(err_);
        std::vector<std::string> texts;
        const std::string mark = "KQZOIMG: message box ";
        for (std::string l; std::getline(in, l);)
            if (l.rfind(mark, 0) == 0) {
                // KQZOIMG: message box <id> "<caption>": <text>: answered ...
                const size_t q = l.find("\": ");
                const size_t a = l.rfind(": answered");
                if (q == std::string::npos || a == std::string::npos || a <= q)
                    continue;
                // The text's line ends are told escaped.
                std::string text = l.substr(q + 3, a - q - 3);
                for (const std::string end : {"\\n", "\\r"})
                    while (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
                        text.erase(text.size() - end.size());
                texts.push_back(text);
            }
        return texts;
    }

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
    Client client(err_);
    ASSERT_GT(client.pid(), 0);
    LogOn(c.user);
    if (HasFatalFailure())
        return;
    if (c.objects.empty()) {
        EXPECT_EQ(client.Ended(30000), 1) << Log();
        const std::string expected = MessageText(kNoObjectBox);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{expected});
    } else {
        HWND frame = 0;
        ASSERT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 60000, &frame), NO_ERROR)
            << Log() << system_.Logs();
        HWND cnr = 0;
        ASSERT_EQ(WinDrvControl(frame, kMainCnr, &cnr), NO_ERROR);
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
    Client client(err_);
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(client, &frame));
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
            EXPECT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, st.title, WDRV_VISIBLE_ONLY, 10000, &titled), NO_ERROR)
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
    Client client(err_);
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(client, &frame));
    for (ULONG cmd : {kDetailsView, kPrinterToc, kConsoleToc, kAutoClose})
        ASSERT_EQ(WinDrvChooseMenu(frame, cmd), NO_ERROR) << cmd;
    // The system menu's Close, as the driver finds it on the frame.
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    EXPECT_EQ(client.Ended(30000), 0) << Log();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

    const std::string log = Log();
    size_t at = log.find(kBanner);
    ASSERT_NE(at, std::string::npos) << log;
    for (const char *line : {"Received Close message", "0 LOWs -- Shutting down.", "Destroying main window",
                             "Config session terminated...", "ZarUdiLogoff RCs: 0, 0, 0, 0...", "Ending QM Client"}) {
        const size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " after " << at << "\n" << log;
        at = next;
    }

    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    ASSERT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                          nullptr, &rc),
              0);
    auto *session = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    RCSTRUCT f{};
    f.ulStruct = RCSTRUCT_STRUCT;
    ZarUdiFree(session, reinterpret_cast<void *>(rc.ulParam2), &f);
    ASSERT_EQ(Qx3InitAuCnf(session, kAdmin, 0, 0, 0, kLibrary), 0);
    uint8_t field[4] = {};
    rc = RCSTRUCT{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    ASSERT_EQ(AuCnfGetVal(session, AUCF_GROUP_USER, AUCF_AUTO_CLOSE, nullptr, nullptr, field, sizeof field, &rc), 0);
    EXPECT_EQ(field[0], 1);
    ASSERT_EQ(AuCnfGetVal(session, AUCF_GROUP_USER, AUCF_CONSOLE_TOC, nullptr, nullptr, field, sizeof field, &rc), 0);
    EXPECT_EQ(field[0] | field[1] << 8, 1);
    uint8_t place[kqz::aucf::kWindowPlacementLen] = {};
    const USHORT index = 31;
    ASSERT_EQ(AuCnfGetVal(session, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &index, nullptr, place, sizeof place, &rc),
              0);
    const auto saved = kqz::aucf::DecodeWindowPlacement(std::span<const uint8_t>(place, sizeof place));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->windowFlags, 8u);
    EXPECT_GT(saved->cx, 0);
    EXPECT_GT(saved->cy, 0);
    EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
    rc = RCSTRUCT{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    EXPECT_EQ(ZarUdiLogoff(session, nullptr, &rc), 0);
}

// The commands that start components of other modules reach them: those
// not yet there tell so once each, and the program stays as it was (a
// refused scan session leaves both scan commands offered).
TEST_F(MainProgram, ComponentCommandsReachTheirModules)
{
    Client client(err_);
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(client, &frame));
    constexpr ULONG kQueryForm = 8407, kScanAdvanced = 8409, kScanBasic = 8420, kProductInfo = 8415;
    constexpr ULONG kNotAvailable = 6995;
    for (ULONG cmd : {kScanAdvanced, kScanBasic, kQueryForm, kProductInfo})
        EXPECT_EQ(WinDrvChooseMenu(frame, cmd), NO_ERROR) << cmd;
    HWND still = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, 5000, &still), NO_ERROR);
    EXPECT_EQ(still, frame);
    EXPECT_EQ(client.Ended(0), -1);
    const std::vector<std::string> expected = {MessageText(kNotAvailable, "Scanning"),
                                               MessageText(kNotAvailable, "Scanning"),
                                               MessageText(kNotAvailable, "The search query form")};
    EXPECT_EQ(BoxTexts(), expected);
}

// The container's objects open as a person opens them: Enter on the record
// the keys moved to, a double click on a record, the Selected menu's Open
// commands on the selected record, the object's pop-up menu; the
// background's pop-up menu offers the view commands. Each component not yet
// available tells so once, and the program stays. The help commands and the
// help key on a record show their panels.
TEST_F(MainProgram, ObjectsOpenFromTheContainerAndItsMenus)
{
    Client client(err_);
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(LogOnToMainWindow(client, &frame));
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(frame, kMainCnr, &cnr), NO_ERROR);
    ASSERT_EQ(Lines(cnr), (std::vector<std::string>{"Scan Profiles", "Print Profiles", "Search", "Work Baskets"}));
    constexpr ULONG kOpen = 8401, kOpenDetails = 8402, kObjectMenu = 8104, kBackgroundMenu = 8103;
    constexpr ULONG kNotAvailable = 6995;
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
    EXPECT_EQ(client.Ended(0), -1);
    const std::vector<std::string> expected = {
        MessageText(kNotAvailable, "The scan profiles"),    MessageText(kNotAvailable, "The print profiles"),
        MessageText(kNotAvailable, "The search container"), MessageText(kNotAvailable, "The work-basket window"),
        MessageText(kNotAvailable, "The scan profiles"),    MessageText(kNotAvailable, "The print profiles")};
    EXPECT_EQ(BoxTexts(), expected);
}

// Without its configuration server the program cannot read the window's
// place: it says so (6730) and ends as a failure, logged off, rather than
// run on unseen.
TEST_F(MainProgram, ASettingThatCannotBeReadEndsTheProgramLoggedOff)
{
    Client client(err_);
    ASSERT_GT(client.pid(), 0);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 60000, &dlg), NO_ERROR);
    ASSERT_GT(system_.configServerPid(), 0);
    ASSERT_EQ(kill(system_.configServerPid(), SIGKILL), 0);
    ASSERT_NO_FATAL_FAILURE(LogOn(kAdmin));
    EXPECT_EQ(client.Ended(60000), 1) << Log();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{MessageText(6730)});
    const std::string log = Log();
    EXPECT_NE(log.find("ZarUdiLogoff RCs: 0, 0, 0, 0..."), std::string::npos) << log;
    EXPECT_NE(log.find("Ending QM Client"), std::string::npos) << log;
}

// A library object window that is still at work holds the close up. One
// that answers it closes later keeps the program running until it sends
// the close again, which then completes; one that stays shown makes the
// program poll for it every two seconds, and after the sixth poll the
// program says so (2532) and stays, its menus usable again.
class MainProgramClose : public MainProgram {
protected:
    // The program with a library object window of the test's, behaving as mode says.
    std::unique_ptr<Client> StartWithWindow(const char *mode)
    {
        std::filesystem::copy_file(KQZ_TEST_LOW_MODULE, system_.root() + "/DLL/LOWWIN.so",
                                   std::filesystem::copy_options::overwrite_existing);
        return std::make_unique<Client>(
            err_, std::vector<std::string>{"KQZEXITS=lowexit,LOWWIN", std::string("KQZTESTLOW=") + mode});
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
    void CloseWithTheWindowShown(const Client &client, HWND *frame)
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
