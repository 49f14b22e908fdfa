// Walks of the frame's dialogs, driven as a person would, offscreen: the
// waiting dialog with its dot line and its outcomes, and the name dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

// The message boxes shown since the last ask (the modal dialogs, told too, left out).
std::vector<WDRVBOX> MessageBoxes()
{
    WDRVBOX got[16];
    ULONG n = 0;
    std::vector<WDRVBOX> out;
    if (WinDrvQueryBoxes(got, 16, &n) == NO_ERROR)
        for (ULONG i = 0; i < n; ++i)
            if (got[i].idWindow != 2201 && got[i].idWindow != 2230)
                out.push_back(got[i]);
    return out;
}

// The open box of this id, waiting a while for it.
WDRVBOX OpenBox(ULONG id)
{
    for (int i = 0; i < 200; ++i) {
        for (const auto &b : MessageBoxes())
            if (b.idWindow == id && b.hwnd)
                return b;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WDRVBOX{};
}

// A step program started for the driver, its output in a file.
class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqzstepwalk");
        fs::create_directories(root + "/BIN");
        setenv("KQZROOT", root.c_str(), 1);
        kit::CopyProgram(KQZ_TESTSTEP, root + "/BIN/KQZTSTEP");
    }
    void TearDown() override
    {
        // A walk that stopped early leaves no program of it behind.
        for (PID pid : running) {
            DosKillProcess(DKP_PROCESSTREE, pid);
            Wait(pid);
        }
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        fs::remove_all(root);
    }
    PID Start(std::vector<std::string> args)
    {
        std::string out = root + "/out.txt";
        std::vector<std::string> env{"KQZWINDRIVER=1", "KQZROOT=" + root};
        std::vector<const char *> argv, envp;
        for (auto &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        for (auto &e : env)
            envp.push_back(e.c_str());
        envp.push_back(nullptr);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int saved = dup(1);
        dup2(fd, 1);
        char failed[260] = "";
        RESULTCODES res{};
        APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), envp.data(), &res,
                               (root + "/BIN/KQZTSTEP").c_str());
        dup2(saved, 1);
        close(saved);
        close(fd);
        if (rc != NO_ERROR)
            return 0;
        running.push_back(static_cast<PID>(res.codeTerminate));
        return running.back();
    }
    int64_t Wait(PID pid)
    {
        std::erase(running, pid);
        RESULTCODES res{};
        PID ended = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid) != NO_ERROR || res.codeTerminate != TC_EXIT)
            return INT64_MIN;
        return static_cast<int32_t>(res.codeResult);
    }
    std::string Output() { return kit::ReadAll(root + "/out.txt"); }
    std::string root;
    std::vector<PID> running;
};

TEST_F(Walk, StepWaitingDialog)
{
    std::string result = root + "/RESULT.TMP";
    // A command that takes a while and writes no result: the dot line runs,
    // is blanked after its dots and starts again; then the failure box.
    PID pid = Start({"KQZOINRS", "wait", result, "40", "5", "/bin/sleep", "2"});
    ASSERT_NE(pid, 0u);
    HWND dlg = kit::FindShown(2201);
    ASSERT_NE(dlg, 0u);
    HWND line = kit::ControlOf(dlg, 2204);
    std::set<std::string> seen;
    for (int i = 0; i < 120; ++i) {
        seen.insert(kit::TextOf(line));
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
    HWND dlg = kit::FindShown(2230);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(kit::TextOf(dlg), "Library Server Database Bind");
    // OK with no name: the box, and the dialog stays.
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 2233), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box = OpenBox(8948);
    ASSERT_NE(box.hwnd, 0u);
    WinDrvAnswerBox(box.hwnd, MBID_OK);
    ASSERT_EQ(WinDrvType(kit::ControlOf(dlg, 2232), "libdb0123"), NO_ERROR);
    EXPECT_EQ(kit::TextOf(kit::ControlOf(dlg, 2232)), "libdb012") << "at most 8 characters";
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 2233), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\nname libdb012\n");

    pid = Start({"KQZOINRS", "name"});
    dlg = kit::FindShown(2230);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 2234), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(Output(), "mode interactive\ncancelled\n");
}

} // namespace
