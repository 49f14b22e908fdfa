// Walks of the frame's dialogs, driven as a person would, offscreen: the
// waiting dialog with its dot line and its outcomes, and the name dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqzvarpool.h"
#include "runkit.h"
#include "walkkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

using kqz::walkkit::Control;
using kqz::walkkit::Find;
using kqz::walkkit::MessageBoxes;
using kqz::walkkit::OpenBox;
using kqz::walkkit::Text;

// The test step started for the driver, its output in a file.
class Walk : public kqz::walkkit::StepWalk {
protected:
    void SetUp() override
    {
        StepWalk::SetUp();
        kit::CopyProgram(KQZ_TESTSTEP, root + "/BIN/KQZTSTEP");
    }
    PID Start(std::vector<std::string> args) { return StepWalk::Start(root + "/BIN/KQZTSTEP", std::move(args)); }
};

TEST_F(Walk, StepWaitingDialog)
{
    std::string result = root + "/RESULT.TMP";
    // A command that takes a while and writes no result: the dot line runs,
    // is blanked after its dots and starts again; then the failure box.
    PID pid = Start({"KQZOINRS", "wait", result, "40", "5", "/bin/sleep", "2"});
    ASSERT_NE(pid, 0u);
    HWND dlg = Find(2201);
    ASSERT_NE(dlg, 0u);
    HWND line = Control(dlg, 2204);
    std::set<std::string> seen;
    for (int i = 0; i < 120; ++i) {
        seen.insert(Text(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen.count(".....")) << "the line grows to its dots";
    EXPECT_TRUE(seen.count(std::string(20, ' '))) << "then it is blanked";
    for (const auto &s : seen)
        EXPECT_LE(s.size(), 20u) << "[" << s << "]";
    WDRVBOX box = OpenBox(8955);
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_STREQ(box.szCaption, "Library Server Database Bind - Error");
    EXPECT_NE(std::string(box.szText).find("KQZ8955E: IN:"), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\noutcome 2\n");

    // A result holding ERROR: the box again, and the result file is gone.
    std::string source = root + "/src.txt";
    kit::WriteAll(source, "statement 3 ERROR\n");
    pid = Start({"KQZOINRS", "wait", result, "40", "5", "/bin/cp", source, result});
    box = OpenBox(8955);
    ASSERT_NE(box.hwnd, 0u);
    WinDrvAnswerBox(box.hwnd, MBID_OK);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\noutcome 1\n");
    EXPECT_FALSE(fs::exists(result));

    // A clean result: the dialog closes by itself, with no box.
    kit::WriteAll(source, "bound\n");
    pid = Start({"KQZOINRS", "wait", result, "40", "5", "/bin/cp", source, result});
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\noutcome 0\n");
    EXPECT_TRUE(MessageBoxes().empty()) << "no box, not even help's";
}

TEST_F(Walk, StepNameDialog)
{
    PID pid = Start({"KQZOINRS", "name"});
    HWND dlg = Find(2230);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(dlg), "Library Server Database Bind");
    // The help key shows the dialog's panel: the help library's communication
    // object is the installation's, and a help window opens with or without it.
    ASSERT_EQ(WinDrvType(Control(dlg, 2232), "{F1}"), NO_ERROR);
    HWND panel = 0;
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Binding the programs to a database",
                               WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &panel),
              NO_ERROR);
    // OK with no name: the box, and the dialog stays.
    ASSERT_EQ(WinDrvClick(Control(dlg, 2233), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box = OpenBox(8948);
    ASSERT_NE(box.hwnd, 0u);
    WinDrvAnswerBox(box.hwnd, MBID_OK);
    ASSERT_EQ(WinDrvType(Control(dlg, 2232), "libdb0123"), NO_ERROR);
    EXPECT_EQ(Text(Control(dlg, 2232)), "libdb012") << "at most 8 characters";
    ASSERT_EQ(WinDrvClick(Control(dlg, 2233), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\nname libdb012\n");

    pid = Start({"KQZOINRS", "name"});
    dlg = Find(2230);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvClick(Control(dlg, 2234), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\ncancelled\n");
}

// F2 in the dialog, whose field has no use for the key, shows the dialog's panel as the
// help key does.
TEST_F(Walk, StepNameDialogF2ShowsItsPanel)
{
    PID pid = Start({"KQZOINRS", "name"});
    HWND dlg = Find(2230);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvType(Control(dlg, 2232), "{F2}"), NO_ERROR);
    HWND panel = 0;
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Binding the programs to a database",
                               WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &panel),
              NO_ERROR);
    EXPECT_EQ(Text(Control(dlg, 2232)), "") << "the key typed nothing";
    ASSERT_EQ(WinDrvClick(Control(dlg, 2234), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\ncancelled\n");
}

// The object-server migration run within an installation: the installer's
// window owns its dialog and the database typed is recorded for the steps
// after it; outside an installation nothing is recorded.
TEST_F(Walk, TheMigrationRecordsTheTypedDatabaseWithinAnInstallation)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND installer = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Installer", WS_VISIBLE, 10, 10, 300, 200, 0, HWND_TOP, 1,
                                     nullptr, nullptr);
    ASSERT_NE(installer, 0u);
    struct Case {
        const char *what;
        bool installation;
        std::optional<std::string> recorded;
    } cases[] = {
        {"within an installation", true, "OBJDB7"},
        {"outside one", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(putvar("KQZODBNAME", nullptr), 1);
        ASSERT_EQ(putvar("QJVIOWNER", c.installation ? std::to_string(installer).c_str() : nullptr), 1);
        PID pid = StepWalk::Start(KQZ_KQZOINFX, {});
        ASSERT_NE(pid, 0u);
        HWND dlg = Find(2230);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(WinDrvType(Control(dlg, 2232), "objdb7"), NO_ERROR);
        ASSERT_EQ(WinDrvClick(Control(dlg, 2233), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        // The confirmation, answered No: nothing is migrated.
        WDRVBOX confirm = OpenBox(2);
        ASSERT_NE(confirm.hwnd, 0u);
        ASSERT_EQ(WinDrvAnswerBox(confirm.hwnd, MBID_NO), NO_ERROR);
        EXPECT_EQ(Wait(pid), 0);
        EXPECT_EQ(kit::PoolValue("KQZODBNAME"), c.recorded);
    }
    WinDestroyWindow(installer);
    WinDestroyMsgQueue(hmq);
    QjvReleaseCreatedPool();
}

} // namespace
