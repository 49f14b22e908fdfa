/*
 * The walk through the utilities scheduler: a person starts it on a copy of
 * the sample library with the user and library on its command line, logs on
 * as the administrator, sees one object per utility of the library and of
 * its object server, switches the view twice, starts the library's
 * statistics now and sees the run start and end, and closes the program;
 * the schedule record it kept is read back from the configuration server by
 * a second session with the administrator's ticket.
 *
 * Every key and click reaches the program's widgets through the window
 * layer's test driver.
 */
#include "clientrun.h"
#include "kqzsucore.h"
#include "saheld.h"
#include "suconfig.h"
#include "susteps.h"
#include "syskit.h"
#include "walksteps.h"

#include "kqzapi.h"
#include "kqzli.h"
#include "kqzlm.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace su = kqz::su;

constexpr int kWaitMs = 30000, kRunWaitMs = 60000, kPollMs = 100;
constexpr ULONG kCnr = 250, kObjectMenu = 253, kBackgroundMenu = 323, kCmdOpen = 301, kCmdStart = 350, kCmdStop = 351,
                kCmdPostpone = 352, kCmdResume = 353, kCmdRefresh = 309, kCmdIcons = 305, kCmdDetails = 306;
constexpr ULONG kObjectCommands[] = {kCmdStart, kCmdStop, kCmdPostpone, kCmdResume};
constexpr ULONG kLogoDialog = 30000;
constexpr ULONG kNotebook = 504, kNotebookOk = 502, kNotebookCancel = 503, kStatusField = 1001;
constexpr ULONG kStartField = 1122, kStopField = 1124, kRunEvery = 1127, kUntilStop = 1132;
constexpr ULONG kDailyButton = 1101, kMonthlyButton = 1103, kSecondWeek = 1115, kDateListBox = 1135, kRunOnce = 1126,
                kToEnd = 1131, kWorkAreaField = 1201;

class Walk : public SystemTest {
protected:
    Walk() { unsetenv("KQZBOXANSWERS"); }
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kSQLite)
            GTEST_SKIP() << "the walk runs on the sample's SQLite copy";
        options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        err_ = system_.root() + "/LOG/KQZOSAUT.err";
        ASSERT_NO_FATAL_FAILURE(WriteProfile(kLogoGoesBy));
    }
    // The user profile's logo section: the logo goes by itself after a
    // moment, or (without a display time) stays until it is answered.
    static constexpr const char *kLogoGoesBy = "LogoDisplayTime=300\n", *kLogoStays = "";
    void WriteProfile(const char *logo)
    {
        const std::string path = system_.root() + "/ZYR.INI";
        std::ofstream profile(path);
        profile << "[VO_VavirazEvavo]\n" << logo;
        profile.close();
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }

    std::string Seen()
    {
        std::string out;
        for (const WDRVBOX &b : boxes_.Seen())
            out += std::to_string(b.ulMessage) + (b.fOpen ? " open" : "") + " " + b.szCaption + ": " + b.szText + "\n";
        return out + ReadFile(err_);
    }
    HWND Visible(ULONG id, const char *title = nullptr)
    {
        HWND h = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, id, title, WDRV_VISIBLE_ONLY, kWaitMs, &h), NO_ERROR)
            << id << " " << (title ? title : "") << "\n"
            << Seen() << system_.Logs();
        return h;
    }
    void Start(const std::vector<std::string> &args, const std::vector<std::string> &moreEnv = {})
    {
        // The automatic refresh every half second: the walk's steps and its
        // closes meet it running.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "KQZSUTIMERMS=100"};
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        program_ = std::make_unique<ClientProgram>(KQZOSAUT_PROGRAM, env, err_, args);
        ASSERT_GT(program_->pid(), 0);
    }
    // The schedule record of an object as the configuration server holds it.
    struct Stored {
        APIRET read = 1;
        su::UtilSettings rec;
    };
    // A record written as another program (another workstation's
    // scheduler) writes it.
    APIRET Write(const char *group, const su::UtilSettings &rec)
    {
        return su::steps::ConfigSession(kLibrary, kAdmin, system_.adminPassword(), "SUWALKW").Write(group, rec);
    }
    Stored Read(const char *group, const char *item)
    {
        Stored st;
        st.read =
            su::steps::ConfigSession(kLibrary, kAdmin, system_.adminPassword(), "SUWALK").Read(group, item, &st.rec);
        return st;
    }
    bool TurnToPageOf(HWND book, HWND control) { return su::steps::TurnToPageOf(book, control); }
    // Postpone of the selected object, which shows it idle again: its record
    // nobody's and inactive, its calendar kept.
    void PostponeFrees(const std::string &idle, const char *item, uint16_t startTime)
    {
        ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdPostpone), NO_ERROR);
        EXPECT_TRUE(WaitLine(idle, true, kWaitMs)) << Seen();
        const Stored st = Read(kLibrary, item);
        ASSERT_EQ(st.read, 0u);
        EXPECT_EQ(st.rec.active, 0u);
        EXPECT_EQ(st.rec.owner, "");
        EXPECT_EQ(st.rec.startTime, startTime);
    }
    // A user whose privilege set holds every privilege but the scheduler's.
    void AddUserWithoutScheduling(const char *user, const std::string &password)
    {
        constexpr USHORT kSchedulerPrivilege = 175;
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        PRIVILEGESTRUCT p{};
        p.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(p.szPrivName, sizeof p.szPrivName, "%sPS", user);
        std::snprintf(p.szPrivDesc, sizeof p.szPrivDesc, "The walk's %s", user);
        char probe[FM_PRIVSTRING_BYTES];
        std::memset(probe, '0', FM_PRIVSTRING_CHARS);
        probe[FM_PRIVSTRING_CHARS] = '\0';
        ASSERT_EQ(Qx3SetPrivBuffer(probe, kSchedulerPrivilege), 0);
        std::string privs(FM_PRIVSTRING_CHARS, '1');
        // One missing position is enough to lack the code; the last one is the
        // least likely to be one of the basic privileges too.
        for (size_t i = FM_PRIVSTRING_CHARS; i-- > 0;)
            if (probe[i] == '1') {
                privs[i] = '0';
                break;
            }
        std::snprintf(p.szPrivilege, sizeof p.szPrivilege, "%s", privs.c_str());
        RCSTRUCT rc{}, f{};
        EXPECT_EQ(Qx3CreatePrivSet(s, &p, nullptr, &rc), 0) << rc.ulExtRC;
        char admin[FM_USERNAME_SIZE] = "KQZADMIN";
        rc = RCSTRUCT{};
        ASSERT_EQ(Qx3ListUser(s, admin, nullptr, &rc), 0);
        USERINFOSTRUCT u = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        std::snprintf(u.szUserName, sizeof u.szUserName, "%s", user);
        std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", user);
        std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", password.c_str());
        std::snprintf(u.szPrivSetName, sizeof u.szPrivSetName, "%s", p.szPrivName);
        for (char *field : {u.szDfltACLItemID, u.szDfltObjServName, u.szDfltCollName})
            for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n)
                field[n - 1] = '\0';
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3AddUser(s, &u, nullptr, &rc), 0) << rc.ulExtRC;
        LogOffSession(s);
    }
    // The notebook of an object without a Parameter page (the activity log or
    // the expiry check) opened and turned to its Schedule page.
    void OpenSchedulePageWithoutParameters(const std::string &line, HWND *book)
    {
        ASSERT_TRUE(su::steps::ClickObject(cnr_, line, WDRV_CLICK_DOUBLE));
        *book = Visible(kNotebook);
        ASSERT_NE(*book, 0u);
        HWND none = 0;
        EXPECT_NE(WinDrvControl(*book, kWorkAreaField, &none), NO_ERROR) << "no Parameter page";
        ASSERT_TRUE(TurnToPageOf(*book, Control(*book, kStartField)));
    }
    // The object's pop-up menu, up after a click of the right button on its line.
    HWND PopupOf(const std::string &line)
    {
        HWND menu = 0;
        EXPECT_TRUE(su::steps::ClickObject(cnr_, line, WDRV_CLICK_RIGHT));
        EXPECT_EQ(WinDrvFindWindow(0, "#4", kObjectMenu, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &menu), NO_ERROR);
        return menu;
    }
    // Waits until the container shows the line (or stops showing it).
    bool WaitLine(const std::string &line, bool shown, int ms) { return su::steps::WaitLine(cnr_, line, shown, ms); }
    // The container's lines once it holds at least count of them.
    std::vector<std::string> LinesOnceCounted(size_t count)
    {
        std::vector<std::string> lines;
        for (int waited = 0; waited < kWaitMs && lines.size() < count; waited += kPollMs) {
            lines = Lines(cnr_);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        return lines;
    }
    // The program started with the administrator and library on its command
    // line (and the further options) and logged on: its main window and container.
    void StartAndLogOn(const std::vector<std::string> &more = {}, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> args = {std::string("-U:") + kAdmin, std::string("-L:") + kLibrary};
        args.insert(args.end(), more.begin(), more.end());
        Start(args, env);
        const HWND dlg = Visible(kLogonDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
        frame_ = Visible(WDRV_ANY_ID, (std::string(kLibrary) + " Dienstprogramme - Symbolsicht").c_str());
        ASSERT_NE(frame_, 0u);
        ASSERT_EQ(WinDrvControl(frame_, kCnr, &cnr_), NO_ERROR);
    }
    // The configuration server held still until the timer's refresh (every
    // half second, the only one asking it while the person does nothing) has
    // asked it and waits for its answer.
    void HoldConfigurationUntilAsked(std::unique_ptr<HeldLibrary> *held)
    {
        std::vector<pid_t> config = system_.ProcessesOf(kConfigServer);
        config.push_back(system_.configServerPid());
        *held = std::make_unique<HeldLibrary>(config);
        ASSERT_TRUE((*held)->held());
        for (int waited = 0; waited < kWaitMs && !(*held)->Asked(); waited += kPollMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        ASSERT_TRUE((*held)->Asked()) << "no refresh asked the configuration server";
    }
    // The library server's type as the name server gives it to every server list.
    static APIRET SetLibraryType(const char *type)
    {
        LSTSESSION *ns = nullptr;
        APIRET rc = CnfLogon(kNameServer, "SUWALKN", 0, &ns);
        if (rc != NO_ERROR)
            return rc;
        char text[sizeof(ISOSERVERENTRY::szType)] = {};
        std::snprintf(text, sizeof text, "%s", type);
        rc = CnfWriteData(ns, kNameList, kNameGroup, kLibrary, text, sizeof text, 0, nullptr);
        CnfLogoff(ns);
        return rc;
    }

public:
    void CancelOnTheLogoEnds();
    void LogonOptions();
    void TitleAndObjects();
    void TwoViewSwitches();
    void RefreshDuringARefresh();
    void StatisticsStartedNow();
    void ScheduleSetAndResumed();
    void ScheduleFieldsDecideOk();
    void NoPrivilegeEnds();
    void RemoteSchedules();
    void NotebookClosedDuringItsQuery();
    void NewNotebookAndEnterCancels();
    void KeptSchedulesComeBack();
    void CloseWaitsForTheHeldConfiguration();
    void RefusedPostponeKeepsTheSchedule();
    void MainframeLibraryHasNoDatabaseObjects();
    void CloseReleasesAndEnds();

protected:
    std::unique_ptr<ClientProgram> program_;
    std::string err_;
    Boxes boxes_;
    HWND frame_ = 0, cnr_ = 0;
};

// Cancel (Escape) on the logo ends the program before its logon: no logon dialog
// is ever shown.
void Walk::CancelOnTheLogoEnds()
{
    ASSERT_NO_FATAL_FAILURE(WriteProfile(kLogoStays));
    Start({std::string("-U:") + kAdmin, std::string("-L:") + kLibrary});
    const HWND logo = Visible(kLogoDialog);
    ASSERT_NE(logo, 0u);
    // The logo has only OK: a person cancels it with Escape.
    ASSERT_EQ(WinDrvType(logo, "{Esc}"), NO_ERROR);
    EXPECT_EQ(program_->Ended(kWaitMs), static_cast<ULONG>(su::kExitStartFailed)) << Seen();
    for (const WDRVBOX &b : boxes_.Seen())
        EXPECT_NE(b.idWindow, kLogonDialog) << "a logon after the logo's Cancel";
    ASSERT_NO_FATAL_FAILURE(WriteProfile(kLogoGoesBy));
}

// A U value of 9 characters is ignored and Cancel on the logon ends the
// program before anything else; U and L of 8 characters fill the dialog.
void Walk::LogonOptions()
{
    struct Case {
        std::string user;
        std::string shown;
    };
    const Case cases[] = {{"ABCDEFGHI", ""}, {kAdmin, kAdmin}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        Start({"-U:" + c.user, std::string("/L:") + kLibrary});
        const HWND dlg = Visible(kLogonDialog);
        ASSERT_NE(dlg, 0u);
        // The dialog fills its fields once it shows: the library first.
        EXPECT_TRUE(WaitText(Control(dlg, kServerBox), kLibrary, kWaitMs)) << Query(Control(dlg, kServerBox)).szText;
        if (!c.shown.empty()) {
            EXPECT_TRUE(WaitText(Control(dlg, kUserField), c.shown, kWaitMs));
        }
        EXPECT_EQ(std::string(Query(Control(dlg, kUserField)).szText), c.shown);
        if (c.shown.empty()) {
            ASSERT_EQ(WinDrvClick(Control(dlg, kCancelButton), 0, 0, 0), NO_ERROR);
            // A cancelled logon is a failed start, not the orderly end a shell takes for success.
            EXPECT_EQ(program_->Ended(kWaitMs), static_cast<ULONG>(su::kExitStartFailed)) << Seen();
            continue;
        }
        ASSERT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
    }
}

void Walk::TitleAndObjects()
{
    frame_ = Visible(WDRV_ANY_ID, (std::string(kLibrary) + " Dienstprogramme - Symbolsicht").c_str());
    ASSERT_NE(frame_, 0u);
    ASSERT_EQ(WinDrvControl(frame_, kCnr, &cnr_), NO_ERROR);
    const std::string lib = kLibrary, os = kObjServer;
    const std::vector<std::string> want = {"Systemprotokoll",    "Abgelaufene Zeit",     lib + " Reorganisation",
                                           lib + " Optimierung", os + " Reorganisation", os + " Optimierung"};
    EXPECT_EQ(LinesOnceCounted(want.size()), want) << Seen();
    // Each object's record is stored at the first start with its defaults.
    struct Case {
        const char *group, *item;
        uint16_t start;
    };
    const Case cases[] = {
        {kLibrary, "SUACTLOGLIST", 1200}, {kLibrary, "SULSRSLIST", 1260}, {kObjServer, "SUOSREORGLIST", 1380}};
    for (const Case &c : cases) {
        const Stored st = Read(c.group, c.item);
        ASSERT_EQ(st.read, 0u) << c.item;
        EXPECT_EQ(st.rec.size, su::kSettingsBytes) << c.item;
        EXPECT_EQ(st.rec.startTime, c.start) << c.item;
        EXPECT_EQ(st.rec.runOnce, 1) << c.item;
        EXPECT_EQ(st.rec.interval, 60u) << c.item;
        EXPECT_EQ(st.rec.listName, c.item);
    }
}

void Walk::TwoViewSwitches()
{
    const std::string base = std::string(kLibrary) + " Dienstprogramme";
    struct Case {
        ULONG command;
        std::string title;
    };
    const Case cases[] = {{kCmdDetails, base + " - Detailsicht"}, {kCmdIcons, base + " - Symbolsicht"}};
    for (const Case &c : cases) {
        ASSERT_EQ(WinDrvChooseMenu(frame_, c.command), NO_ERROR);
        EXPECT_TRUE(WaitText(frame_, c.title, kWaitMs)) << Query(frame_).szText;
    }
    // The background's pop-up menu comes up on a click of the right button
    // beside the objects, and goes with Escape.
    ASSERT_EQ(WinDrvClick(cnr_, 4, 4, WDRV_CLICK_RIGHT), NO_ERROR);
    HWND menu = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#4", kBackgroundMenu, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &menu), NO_ERROR);
    ASSERT_EQ(WinDrvType(menu, "{Esc}"), NO_ERROR);
}

// Refresh chosen while the timer's refresh waits for the configuration
// server, held still: nothing is done, so the window goes on answering (a
// view switch there and back) while the server is held; once it answers
// again, the objects are as they were and a refresh runs again.
void Walk::RefreshDuringARefresh()
{
    const std::vector<std::string> before = Lines(cnr_);
    ASSERT_FALSE(before.empty());
    std::unique_ptr<HeldLibrary> held;
    ASSERT_NO_FATAL_FAILURE(HoldConfigurationUntilAsked(&held));
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdRefresh), NO_ERROR);
    // Each choice is carried out by the time the driver has it delivered:
    // a window that waited for the held server would show the old title.
    const std::string base = std::string(kLibrary) + " Dienstprogramme";
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdDetails), NO_ERROR);
    EXPECT_EQ(std::string(Query(frame_).szText), base + " - Detailsicht");
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdIcons), NO_ERROR);
    EXPECT_EQ(std::string(Query(frame_).szText), base + " - Symbolsicht");
    held->Release();
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdRefresh), NO_ERROR);
    EXPECT_EQ(Lines(cnr_), before) << Seen();
}

// "Start now" of the library's and the object server's statistics: each
// object runs on the start notice and is idle again on the end; its record
// is free again after the run, since it had no schedule; its General page
// shows the run read back from the library, ended 2006.
void Walk::StatisticsStartedNow()
{
    for (const char *server : {kLibrary, kObjServer}) {
        SCOPED_TRACE(server);
        const std::string idle = std::string(server) + " Optimierung", running = idle + " - läuft";
        const auto lines = Lines(cnr_);
        const auto at = std::find(lines.begin(), lines.end(), idle);
        ASSERT_NE(at, lines.end());
        const LONG line = static_cast<LONG>(at - lines.begin());
        ASSERT_EQ(WinDrvClick(cnr_, 0, line, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdStart), NO_ERROR);
        EXPECT_TRUE(WaitLine(running, true, kWaitMs)) << Seen();
        // Started now without a schedule, it is never postponed: neither menu
        // offers that (idle again, it does not either).
        EXPECT_EQ(WinDrvChooseMenu(frame_, kCmdPostpone), WDRV_DISABLED);
        if (const HWND menu = PopupOf(running)) {
            EXPECT_EQ(WinDrvChooseMenu(menu, kCmdPostpone), WDRV_NOT_FOUND);
            ASSERT_EQ(WinDrvType(menu, "{Esc}"), NO_ERROR);
        }
        EXPECT_TRUE(WaitLine(idle, true, kRunWaitMs)) << Seen() << system_.Logs();
        const Stored st = Read(server, server == kLibrary ? "SULSRSLIST" : "SUOSRSLIST");
        ASSERT_EQ(st.read, 0u);
        EXPECT_EQ(st.rec.owner, "");
        EXPECT_FALSE(st.rec.Running());
        EXPECT_EQ(st.rec.active, 0u);

        ASSERT_EQ(WinDrvClick(cnr_, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND book = Visible(kNotebook);
        ASSERT_NE(book, 0u);
        HWND status = 0;
        ASSERT_EQ(WinDrvControl(book, kStatusField, &status), NO_ERROR);
        const std::string completed = MessageText(2006);
        std::string text;
        for (int waited = 0; waited < kWaitMs && text.find(completed) == std::string::npos; waited += kPollMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            text = Query(status).szText;
        }
        EXPECT_NE(text.find(completed), std::string::npos) << text;
        // The run's usage rows: started, ended, completed.
        for (ULONG row : {2003u, 2004u})
            EXPECT_NE(text.find(MessageText(row, {"x"}).substr(0, 8)), std::string::npos) << row << "\n" << text;
        ASSERT_EQ(WinDrvClick(Control(book, kNotebookCancel), 0, 0, 0), NO_ERROR);
        EXPECT_TRUE(Gone(kNotebook, kWaitMs));
    }
}

// A schedule from 22:00 to 02:00 repeated every hour, set on the Schedule
// page and resumed: the record holds the calendar and this workstation's and
// user's lock key, and the object shows it scheduled.
void Walk::ScheduleSetAndResumed()
{
    const std::string idle = std::string(kLibrary) + " Reorganisation", scheduled = idle + " - geplant";
    const auto lines = Lines(cnr_);
    const auto at = std::find(lines.begin(), lines.end(), idle);
    ASSERT_NE(at, lines.end());
    const LONG line = static_cast<LONG>(at - lines.begin());
    ASSERT_EQ(WinDrvClick(cnr_, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    const HWND book = Visible(kNotebook);
    ASSERT_NE(book, 0u);
    // OK waits for a change after the load.
    EXPECT_FALSE(Query(Control(book, kNotebookOk)).fEnabled);
    ASSERT_TRUE(TurnToPageOf(book, Control(book, kStartField)));
    // A new record runs once to the end: the stop time is disabled until
    // repetition or a stop is chosen.
    EXPECT_FALSE(Query(Control(book, kStopField)).fEnabled);
    ASSERT_EQ(WinDrvClick(Control(book, kRunEvery), 0, 0, 0), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(book, kUntilStop), 0, 0, 0), NO_ERROR);
    EXPECT_TRUE(Query(Control(book, kStopField)).fEnabled);
    ASSERT_EQ(TypeInField(book, kStartField, "22:00"), NO_ERROR);
    ASSERT_EQ(TypeInField(book, kStopField, "02:00"), NO_ERROR);
    EXPECT_TRUE(Query(Control(book, kNotebookOk)).fEnabled);
    ASSERT_EQ(WinDrvClick(Control(book, kNotebookOk), 0, 0, 0), NO_ERROR);
    EXPECT_TRUE(Gone(kNotebook, kWaitMs)) << Seen();
    Stored st = Read(kLibrary, "SULSREORGLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.startTime, 1320);
    EXPECT_EQ(st.rec.stopTime, 120);
    EXPECT_EQ(st.rec.runOnce, 0);
    EXPECT_EQ(st.rec.untilStop, 1);
    EXPECT_EQ(st.rec.active, 0u);

    ASSERT_EQ(WinDrvClick(cnr_, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdResume), NO_ERROR);
    EXPECT_TRUE(WaitLine(scheduled, true, kWaitMs)) << Seen();
    st = Read(kLibrary, "SULSREORGLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.active, 1u);
    ASSERT_EQ(st.rec.owner.size(), 16u) << st.rec.owner;
    EXPECT_EQ(st.rec.owner.substr(8), kAdmin);

    // Postponed, the schedule is nobody's and idle, its calendar kept;
    // resumed again, it is this program's once more for the steps after.
    ASSERT_NO_FATAL_FAILURE(PostponeFrees(idle, "SULSREORGLIST", 1320));
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdResume), NO_ERROR);
    EXPECT_TRUE(WaitLine(scheduled, true, kWaitMs)) << Seen();
    EXPECT_EQ(Read(kLibrary, "SULSREORGLIST").rec.active, 1u);
}

// The Schedule page's fields of the activity log, which has no Parameter
// page: OK follows the times typed and the monthly choices, week boxes and
// the date list exclude each other, and Enter in the stop time presses OK.
void Walk::ScheduleFieldsDecideOk()
{
    HWND book = 0;
    ASSERT_NO_FATAL_FAILURE(OpenSchedulePageWithoutParameters("Systemprotokoll", &book));
    const HWND ok = Control(book, kNotebookOk);
    struct Case {
        const char *start;
        bool ok;
    };
    const Case cases[] = {{"24:00", false}, {"12:5", false}, {"12:60", false}, {"7:05", true},
                          {"", false},      {"0:00", true},  {"123", false},   {"00:00", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        ASSERT_EQ(TypeInField(book, kStartField, c.start), NO_ERROR);
        EXPECT_EQ(Query(ok).fEnabled != 0, c.ok);
    }
    // Monthly in the second week: a weekday must be chosen from its list.
    ASSERT_EQ(WinDrvClick(Control(book, kMonthlyButton), 0, 0, 0), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(book, kSecondWeek), 0, 0, 0), NO_ERROR);
    EXPECT_FALSE(Query(ok).fEnabled);
    EXPECT_FALSE(Query(Control(book, kDateListBox)).fEnabled) << "a week box excludes the dates";
    ASSERT_EQ(WinDrvClick(Control(book, kSecondWeek), 0, 0, 0), NO_ERROR);
    EXPECT_TRUE(Query(Control(book, kDateListBox)).fEnabled);
    ASSERT_EQ(WinDrvClick(Control(book, kDateListBox), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    EXPECT_FALSE(Query(Control(book, kSecondWeek)).fEnabled) << "a date excludes the week boxes";
    EXPECT_TRUE(Query(ok).fEnabled) << "the first of the month";
    // Enter in the stop time presses OK.
    ASSERT_EQ(WinDrvClick(Control(book, kRunEvery), 0, 0, 0), NO_ERROR);
    ASSERT_EQ(TypeInField(book, kStopField, "23:00", "{Enter}"), NO_ERROR);
    EXPECT_TRUE(Gone(kNotebook, kWaitMs)) << Seen();
    const Stored st = Read(kLibrary, "SUACTLOGLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.frequency, su::kFrequencyMonthly);
    EXPECT_EQ(st.rec.dates, 1u);
    EXPECT_EQ(st.rec.weeks, 0u);
    EXPECT_EQ(st.rec.startTime, su::kMidnight);
    EXPECT_EQ(st.rec.stopTime, 1380);
    EXPECT_EQ(st.rec.runOnce, 0);
}

// The expiry check's notebook as a new object's opens: no Parameter page,
// daily at its default time, run once to the end, OK disabled until a
// change. Enter in the stop time while the page cannot be applied presses
// Cancel: nothing is stored.
void Walk::NewNotebookAndEnterCancels()
{
    const Stored before = Read(kLibrary, "SUEXPTIMELIST");
    ASSERT_EQ(before.read, 0u);
    HWND book = 0;
    ASSERT_NO_FATAL_FAILURE(OpenSchedulePageWithoutParameters("Abgelaufene Zeit", &book));
    const HWND ok = Control(book, kNotebookOk);
    EXPECT_FALSE(Query(ok).fEnabled);
    for (ULONG checked : {kDailyButton, kRunOnce, kToEnd})
        EXPECT_TRUE(Query(Control(book, checked)).fChecked) << checked;
    EXPECT_EQ(std::string(Query(Control(book, kStartField)).szText), su::FormatTime(1230));
    ASSERT_EQ(TypeInField(book, kStartField, "24:00"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(book, kRunEvery), 0, 0, 0), NO_ERROR);
    EXPECT_FALSE(Query(ok).fEnabled) << "hours above 23";
    ASSERT_EQ(TypeInField(book, kStopField, "23:00", "{Enter}"), NO_ERROR);
    EXPECT_TRUE(Gone(kNotebook, kWaitMs)) << Seen();
    const Stored st = Read(kLibrary, "SUEXPTIMELIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec, before.rec) << "cancelled: the record as it was";
}

// A user without the scheduler's privilege logs on, sees 8536, and the
// program ends without showing its window.
void Walk::NoPrivilegeEnds()
{
    const std::string pw = "PSCHEDX";
    ASSERT_NO_FATAL_FAILURE(AddUserWithoutScheduling("SUNONE", pw));
    Start({"-U:SUNONE", std::string("-L:") + kLibrary});
    const HWND dlg = Visible(kLogonDialog);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kPasswordField, pw, "{Enter}"), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(8536, kWaitMs, &box)) << Seen();
    EXPECT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    EXPECT_NE(program_->Ended(kWaitMs), kNotEnded) << Seen();
}

// A schedule another workstation holds shows "(fern)" after a refresh; an
// object read free whose record another user took since shows 2177 on a
// start and starts nothing.
void Walk::RemoteSchedules()
{
    const Stored log = Read(kLibrary, "SUACTLOGLIST");
    ASSERT_EQ(log.read, 0u);
    su::UtilSettings remote = log.rec;
    remote.active = 1;
    remote.owner = "OTHERWS OTHERADM";
    ASSERT_EQ(Write(kLibrary, remote), 0u);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdRefresh), NO_ERROR);
    EXPECT_TRUE(WaitLine("Systemprotokoll - geplant (fern)", true, kWaitMs)) << Seen();
    // Another's schedule: the menu's four commands are disabled, and the
    // pop-up menu offers none of them, only to open the object (and help).
    ASSERT_TRUE(su::steps::ClickObject(cnr_, "Systemprotokoll - geplant (fern)"));
    for (ULONG command : kObjectCommands)
        EXPECT_EQ(WinDrvChooseMenu(frame_, command), WDRV_DISABLED) << command;
    const HWND menu = PopupOf("Systemprotokoll - geplant (fern)");
    ASSERT_NE(menu, 0u);
    for (ULONG command : kObjectCommands)
        EXPECT_EQ(WinDrvChooseMenu(menu, command), WDRV_NOT_FOUND) << command;
    ASSERT_EQ(WinDrvChooseMenu(menu, kCmdOpen), NO_ERROR);
    const HWND book = Visible(kNotebook);
    ASSERT_NE(book, 0u);
    ASSERT_EQ(WinDrvClick(Control(book, kNotebookCancel), 0, 0, 0), NO_ERROR);
    EXPECT_TRUE(Gone(kNotebook, kWaitMs)) << Seen();

    const Stored exp = Read(kLibrary, "SUEXPTIMELIST");
    ASSERT_EQ(exp.read, 0u);
    ASSERT_EQ(exp.rec.owner, "");
    su::UtilSettings taken = exp.rec;
    taken.owner = "OTHERWS OTHERADM";
    ASSERT_EQ(Write(kLibrary, taken), 0u);
    const auto lines = Lines(cnr_);
    const auto at = std::find(lines.begin(), lines.end(), "Abgelaufene Zeit");
    ASSERT_NE(at, lines.end());
    ASSERT_EQ(WinDrvClick(cnr_, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdStart), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(2177, kWaitMs, &box)) << Seen();
    EXPECT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    // Held but neither scheduled nor running: no picture tells it, the object keeps its own.
    EXPECT_TRUE(WaitLine("Abgelaufene Zeit", true, kWaitMs));
    const Stored after = Read(kLibrary, "SUEXPTIMELIST");
    EXPECT_EQ(after.rec.owner, "OTHERWS OTHERADM");
    EXPECT_FALSE(after.rec.Running());
    // Both go back to nobody's for the steps after.
    remote.active = 0;
    remote.owner.clear();
    taken.owner.clear();
    ASSERT_EQ(Write(kLibrary, remote), 0u);
    ASSERT_EQ(Write(kLibrary, taken), 0u);
}

// A notebook cancelled while its General page's status query waits for the
// library hides at once, and goes only when the query has ended: the query
// writes into the page. The library's processes are held while the person
// opens and cancels it.
void Walk::NotebookClosedDuringItsQuery()
{
    HeldLibrary library(system_);
    ASSERT_TRUE(library.held());
    ASSERT_TRUE(su::steps::ClickObject(cnr_, "Abgelaufene Zeit", WDRV_CLICK_DOUBLE));
    const HWND book = Visible(kNotebook);
    ASSERT_NE(book, 0u);
    HWND status = 0;
    ASSERT_EQ(WinDrvControl(book, kStatusField, &status), NO_ERROR);
    // The status field is disabled while its query runs.
    for (int waited = 0; waited < kWaitMs && Query(status).fEnabled; waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    ASSERT_FALSE(Query(status).fEnabled);
    ASSERT_EQ(WinDrvClick(Control(book, kNotebookCancel), 0, 0, 0), NO_ERROR);
    EXPECT_TRUE(Gone(kNotebook, kWaitMs)) << "hidden at once";
    EXPECT_EQ(Query(book).hwnd, book) << "kept while the query runs";
    library.Release();
    bool destroyed = false;
    for (int waited = 0; waited < kWaitMs && !destroyed; waited += kPollMs) {
        destroyed = Query(book).hwnd == 0;
        if (!destroyed)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    EXPECT_TRUE(destroyed) << Seen() << system_.Logs();
    // The object takes a notebook again.
    ASSERT_TRUE(su::steps::ClickObject(cnr_, "Abgelaufene Zeit", WDRV_CLICK_DOUBLE));
    const HWND again = Visible(kNotebook);
    ASSERT_NE(again, 0u);
    ASSERT_EQ(WinDrvClick(Control(again, kNotebookCancel), 0, 0, 0), NO_ERROR);
    EXPECT_TRUE(Gone(kNotebook, kWaitMs)) << Seen();
}

// A library server of the mainframe platform has no database utilities of
// its own here: the container holds the activity log, the expiry check and
// the object server's utilities only.
void Walk::MainframeLibraryHasNoDatabaseObjects()
{
    ASSERT_EQ(SetLibraryType("KQZLSKAL"), NO_ERROR);
    struct Restore {
        ~Restore() { EXPECT_EQ(SetLibraryType(kLibraryServerType), NO_ERROR); }
    } restore;
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    const std::string os = kObjServer;
    const std::vector<std::string> want = {"Systemprotokoll", "Abgelaufene Zeit", os + " Reorganisation",
                                           os + " Optimierung"};
    EXPECT_EQ(LinesOnceCounted(want.size()), want) << Seen();
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    EXPECT_EQ(program_->Ended(kWaitMs), su::kExitOrderly) << Seen();
}

// With the K option the own active schedule stays active at the close and is
// submitted again at the next start; without it the close frees it.
void Walk::KeptSchedulesComeBack()
{
    const std::string scheduled = std::string(kLibrary) + " Reorganisation - geplant";
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "with K" : "without K");
        ASSERT_NO_FATAL_FAILURE(StartAndLogOn(keep ? std::vector<std::string>{"-k"} : std::vector<std::string>{}));
        ASSERT_FALSE(LinesOnceFilled(cnr_, kWaitMs).empty());
        if (keep) {
            const auto lines = Lines(cnr_);
            const auto at = std::find(lines.begin(), lines.end(), std::string(kLibrary) + " Reorganisation");
            ASSERT_NE(at, lines.end());
            ASSERT_EQ(WinDrvClick(cnr_, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE), NO_ERROR);
            ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdResume), NO_ERROR);
        }
        // The second start submits the kept schedule again.
        EXPECT_TRUE(WaitLine(scheduled, true, kWaitMs)) << Seen();
        const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
        ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
        EXPECT_EQ(program_->Ended(kWaitMs), su::kExitOrderly) << Seen();
        const Stored st = Read(kLibrary, "SULSREORGLIST");
        ASSERT_EQ(st.read, 0u);
        EXPECT_EQ(st.rec.active, keep ? 1u : 0u);
        EXPECT_EQ(st.rec.owner.empty(), !keep);
    }
}

// The configuration server held still while the program runs, then the
// close: the timer's refresh, every half second, meets the held server and
// waits for it, the close with it; the close's own release of the schedule
// waits too. Nothing ends while the server is held, nothing hangs once it
// answers again, and the schedule is released.
void Walk::CloseWaitsForTheHeldConfiguration()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    ASSERT_FALSE(LinesOnceFilled(cnr_, kWaitMs).empty());
    const std::string idle = std::string(kLibrary) + " Reorganisation", scheduled = idle + " - geplant";
    ASSERT_TRUE(su::steps::ClickObject(cnr_, idle));
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdResume), NO_ERROR);
    ASSERT_TRUE(WaitLine(scheduled, true, kWaitMs)) << Seen();
    std::unique_ptr<HeldLibrary> held;
    ASSERT_NO_FATAL_FAILURE(HoldConfigurationUntilAsked(&held));
    // The close may keep the program from answering the driver until the server answers again.
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_NO_ANSWER) << closed;
    EXPECT_EQ(program_->Ended(0), kNotEnded) << "ended before the configuration server answered";
    held->Release();
    EXPECT_EQ(program_->Ended(kWaitMs), su::kExitOrderly) << Seen() << system_.Logs();
    const Stored st = Read(kLibrary, "SULSREORGLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.active, 0u);
    EXPECT_EQ(st.rec.owner, "");
}

// A postpone whose clear the object's utilities connection refuses (its
// server made to refuse the first clear) shows the request failed and keeps
// the schedule: the record as it was, the object scheduled, and a run started
// now ends with the schedule still this program's. The next postpone, on the
// same connection, which clears again, frees it.
void Walk::RefusedPostponeKeepsTheSchedule()
{
    // The server answers as one that is ending; the program shows that the request failed.
    constexpr ULONG kServerEnding = 8060, kRequestFailed = 8524;
    const std::string refuseOnce = "KQZ_TEST_UTILCLEAR=" + std::to_string(kServerEnding) + ":1";
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn({}, {refuseOnce}));
    ASSERT_FALSE(LinesOnceFilled(cnr_, kWaitMs).empty());
    const std::string idle = std::string(kLibrary) + " Optimierung", scheduled = idle + " - geplant",
                      running = idle + " - läuft";
    ASSERT_TRUE(su::steps::ClickObject(cnr_, idle));
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdResume), NO_ERROR);
    ASSERT_TRUE(WaitLine(scheduled, true, kWaitMs)) << Seen();
    const Stored before = Read(kLibrary, "SULSRSLIST");
    ASSERT_EQ(before.read, 0u);
    ASSERT_EQ(before.rec.active, 1u);
    ASSERT_EQ(before.rec.owner.size(), 16u) << before.rec.owner;

    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdPostpone), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kRequestFailed, kWaitMs, &box)) << Seen();
    EXPECT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    EXPECT_TRUE(WaitLine(scheduled, true, kWaitMs)) << Seen();
    EXPECT_EQ(Read(kLibrary, "SULSRSLIST").rec, before.rec) << "the record unchanged";

    // The run's end leaves a schedule the server still holds with its owner.
    ASSERT_TRUE(su::steps::ClickObject(cnr_, scheduled));
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdStart), NO_ERROR);
    EXPECT_TRUE(WaitLine(running, true, kWaitMs)) << Seen();
    EXPECT_TRUE(WaitLine(scheduled, true, kRunWaitMs)) << Seen() << system_.Logs();
    Stored st = Read(kLibrary, "SULSRSLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.active, 1u);
    EXPECT_EQ(st.rec.owner, before.rec.owner);
    EXPECT_FALSE(st.rec.Running());

    // Its connection clears now: the postpone frees the schedule.
    ASSERT_NO_FATAL_FAILURE(PostponeFrees(idle, "SULSRSLIST", before.rec.startTime));
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    EXPECT_EQ(program_->Ended(kWaitMs), su::kExitOrderly) << Seen();
}

void Walk::CloseReleasesAndEnds()
{
    // A notebook still open closes with the program.
    ASSERT_TRUE(su::steps::ClickObject(cnr_, "Abgelaufene Zeit", WDRV_CLICK_DOUBLE));
    ASSERT_NE(Visible(kNotebook), 0u);
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    // The frame could be destroyed: an orderly end, which a shell takes for success.
    EXPECT_EQ(program_->Ended(kWaitMs), su::kExitOrderly) << Seen();
    // Without the K option the program's own schedules are free again.
    const Stored st = Read(kLibrary, "SULSREORGLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.active, 0u);
    EXPECT_EQ(st.rec.owner, "");
    EXPECT_EQ(st.rec.startTime, 1320); // the calendar stays
}

TEST_P(Walk, Scheduler)
{
    static const WalkStep<Walk> steps[] = {
        {"0 Cancel on the logo", &Walk::CancelOnTheLogoEnds},
        {"1 logon options", &Walk::LogonOptions},
        {"2 title and objects", &Walk::TitleAndObjects},
        {"3 two view switches", &Walk::TwoViewSwitches},
        {"3b refresh while the timer's refresh runs", &Walk::RefreshDuringARefresh},
        {"4 statistics started now", &Walk::StatisticsStartedNow},
        {"5 a schedule set and resumed", &Walk::ScheduleSetAndResumed},
        {"5b the schedule's fields decide OK", &Walk::ScheduleFieldsDecideOk},
        {"5c a new notebook, and Enter that cancels", &Walk::NewNotebookAndEnterCancels},
        {"6 remote schedules", &Walk::RemoteSchedules},
        {"6b a notebook closed while its status query runs", &Walk::NotebookClosedDuringItsQuery},
        {"7 close releases the schedule", &Walk::CloseReleasesAndEnds},
        {"8 the K option keeps it", &Walk::KeptSchedulesComeBack},
        {"8b closing while the configuration server is held", &Walk::CloseWaitsForTheHeldConfiguration},
        {"8c a postpone whose clear the utilities connection refuses", &Walk::RefusedPostponeKeepsTheSchedule},
        {"9 no scheduling privilege", &Walk::NoPrivilegeEnds},
        {"10 a library server of the mainframe platform", &Walk::MainframeLibraryHasNoDatabaseObjects},
    };
    RunSteps(static_cast<Walk *>(this), steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
