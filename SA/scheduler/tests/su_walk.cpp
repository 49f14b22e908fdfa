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
#include "syskit.h"
#include "walksteps.h"

#include "kqzapi.h"
#include "kqzcnftk.h"
#include "kqzlm.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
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
constexpr ULONG kCnr = 250, kCmdStart = 350, kCmdIcons = 305, kCmdDetails = 306;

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
        std::ofstream profile(system_.root() + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=300\n";
        profile.close();
        chmod((system_.root() + "/ZYR.INI").c_str(), 0600);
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
    void Start(const std::vector<std::string> &args)
    {
        program_ = std::make_unique<ClientProgram>(KQZOSAUT_PROGRAM,
                                                   std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, err_, args);
        ASSERT_GT(program_->pid(), 0);
    }
    // The schedule record of an object as the configuration server holds it.
    struct Stored {
        APIRET read = 1;
        su::UtilSettings rec;
    };
    Stored Read(const char *group, const char *item)
    {
        Stored st;
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        if (!s)
            return st;
        CNFTICKET ticket{};
        RCSTRUCT rc{};
        LSTSESSION *ls = nullptr;
        APIRET r = Qx3GetConfigTicket(s, &ticket, &rc);
        if (r == 0)
            r = CnfLogon(LM_DEFAULT_SERVER, "SUWALK", 0, &ls);
        if (r == 0)
            r = CnfPresentTicket(ls, &ticket);
        if (r == 0) {
            ULONG count = 0;
            void *records = nullptr;
            r = CnfReadData(ls, su::kSettingsList, group, item, su::kSettingsBytes, 0, &count, &records, nullptr);
            if (r == 0 && (count != 1 || !su::DecodeSettings(static_cast<const uint8_t *>(records) + sizeof(CNFRECORD),
                                                             su::kSettingsBytes, &st.rec)))
                r = 2;
            CnfFree(&records);
        }
        if (ls)
            CnfLogoff(ls);
        LogOffSession(s);
        st.read = r;
        return st;
    }
    // Waits until the container shows the line (or stops showing it).
    bool WaitLine(const std::string &line, bool shown, int ms)
    {
        for (int waited = 0; waited < ms; waited += kPollMs) {
            const auto lines = Lines(cnr_);
            if ((std::find(lines.begin(), lines.end(), line) != lines.end()) == shown)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        return false;
    }

public:
    void LogonOptions();
    void TitleAndObjects();
    void TwoViewSwitches();
    void StatisticsStartedNow();
    void CloseReleasesAndEnds();

protected:
    std::unique_ptr<ClientProgram> program_;
    std::string err_;
    Boxes boxes_;
    HWND frame_ = 0, cnr_ = 0;
};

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
        EXPECT_EQ(std::string(Query(Control(dlg, kUserField)).szText), c.shown);
        if (c.shown.empty()) {
            ASSERT_EQ(WinDrvClick(Control(dlg, kCancelButton), 0, 0, 0), NO_ERROR);
            EXPECT_NE(program_->Ended(kWaitMs), kNotEnded) << Seen();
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
    std::vector<std::string> lines;
    for (int waited = 0; waited < kWaitMs && lines.size() < want.size(); waited += kPollMs) {
        lines = Lines(cnr_);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    EXPECT_EQ(lines, want) << Seen();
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
}

// "Start now" of the library's statistics: the object runs on the start
// notice and is idle again on the end; the record is free again after the
// run, since it had no schedule.
void Walk::StatisticsStartedNow()
{
    const std::string idle = std::string(kLibrary) + " Optimierung", running = idle + " - läuft";
    const auto lines = Lines(cnr_);
    const auto at = std::find(lines.begin(), lines.end(), idle);
    ASSERT_NE(at, lines.end());
    ASSERT_EQ(WinDrvClick(cnr_, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(frame_, kCmdStart), NO_ERROR);
    EXPECT_TRUE(WaitLine(running, true, kWaitMs)) << Seen();
    EXPECT_TRUE(WaitLine(idle, true, kRunWaitMs)) << Seen() << system_.Logs();
    const Stored st = Read(kLibrary, "SULSRSLIST");
    ASSERT_EQ(st.read, 0u);
    EXPECT_EQ(st.rec.owner, "");
    EXPECT_FALSE(st.rec.Running());
    EXPECT_EQ(st.rec.active, 0u);
}

void Walk::CloseReleasesAndEnds()
{
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    // The frame could be destroyed: the program's own code for that.
    EXPECT_EQ(program_->Ended(kWaitMs), 1) << Seen();
}

TEST_P(Walk, Scheduler)
{
    static const WalkStep<Walk> steps[] = {
        {"1 logon options", &Walk::LogonOptions},        {"2 title and objects", &Walk::TitleAndObjects},
        {"3 two view switches", &Walk::TwoViewSwitches}, {"4 statistics started now", &Walk::StatisticsStartedNow},
        {"5 close", &Walk::CloseReleasesAndEnds},
    };
    RunSteps(static_cast<Walk *>(this), steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
