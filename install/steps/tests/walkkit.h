/*
 * What the walks of the installation's steps share: finding a step's windows
 * and controls across the processes of the root through the window layer's
 * test driver, reading their texts, and the message boxes shown.
 */
#ifndef KQZ_INSTALL_WALKKIT_H
#define KQZ_INSTALL_WALKKIT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "runkit.h"

namespace kqz::walkkit {

// The run kit's driving helpers under the names the step walks use.
inline HWND Find(ULONG id)
{
    return runkit::FindShown(id);
}

inline HWND Control(HWND dlg, ULONG id)
{
    return runkit::ControlOf(dlg, id);
}

inline std::string Text(HWND h)
{
    return runkit::TextOf(h);
}

// The message boxes shown since the last ask (the modal dialogs, told too, left out).
inline std::vector<WDRVBOX> MessageBoxes()
{
    WDRVBOX got[16];
    ULONG n = 0;
    std::vector<WDRVBOX> out;
    if (WinDrvQueryBoxes(got, 16, &n) == NO_ERROR)
        for (ULONG i = 0; i < n; ++i)
            if (got[i].idWindow != 2201 && got[i].idWindow != 8201 && got[i].idWindow != 2230 &&
                got[i].idWindow != 5020)
                out.push_back(got[i]);
    return out;
}

// The open box of this id, waiting a while for it.
inline WDRVBOX OpenBox(ULONG id)
{
    for (int i = 0; i < 200; ++i) {
        for (const auto &b : MessageBoxes())
            if (b.idWindow == id && b.hwnd)
                return b;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WDRVBOX{};
}

// A fresh root whose step programs are started for the driver (KQZWINDRIVER),
// their standard output in a file; a walk that stopped early leaves no
// program of it behind.
class StepWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = runkit::FreshFolder("kqzstepwalk");
        std::filesystem::create_directories(root + "/BIN");
        setenv("KQZROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        for (PID pid : running) {
            DosKillProcess(DKP_PROCESSTREE, pid);
            Wait(pid);
        }
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    PID Start(const std::string &program, std::vector<std::string> args, std::vector<std::string> env = {})
    {
        std::string out = root + "/out.txt";
        env.insert(env.end(), {"KQZWINDRIVER=1", "KQZROOT=" + root});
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
        APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), envp.data(), &res, program.c_str());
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
        return runkit::WaitFor(pid);
    }
    std::string Output() { return runkit::ReadAll(root + "/out.txt"); }
    std::string root;
    std::vector<PID> running;
};

} // namespace kqz::walkkit

#endif
