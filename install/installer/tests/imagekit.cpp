// Installation images for the installer's tests and walks (see imagekit.h).
#include "imagekit.h"

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/kqzroot.h"
#include "kqz/win_driver.h"
#include "kqzinstep.h"

namespace kqz::imagekit {

namespace fs = std::filesystem;

void MakeImage(const std::string &image, const std::string &steps)
{
    fs::create_directories(image + "/BIN");
    fs::create_directories(image + "/DATA");
    CopyProgram(KQZ_QJVINST, image + "/BIN/QJVINST");
    CopyProgram(KQZ_KQZORDIN, image + "/BIN/KQZORDIN");
    CopyProgram(KQZ_KQZOINLG, image + "/BIN/KQZOINLG");
    CopyProgram(KQZ_TESTSTEP, image + "/BIN/KQZTSTEP");
    CopyProgram(KQZ_KQZOINCD, image + "/BIN/KQZOINCD");
    fs::copy_file(KQZ_MESSAGES, image + "/KQZOINMS.MSG", fs::copy_options::overwrite_existing);
    WriteAll(image + "/DATA/QJVSTEPS.TXT", steps, 0644);
}

// A pid of 0 means the start failed. It is handed back but not recorded, so EndAll only meets
// programs that did start.
PID Started::Start(const std::string &program, const std::vector<std::string> &args,
                   const std::vector<std::string> &env)
{
    // The qualified name picks the free function; a plain Start here would find this member.
    PID pid = kqz::imagekit::Start(program, args, env);
    if (pid)
        pids_.push_back(pid);
    return pid;
}

int64_t Started::Wait(PID pid)
{
    // Forgotten before the wait, so a later EndAll neither kills nor waits for this pid again.
    std::erase(pids_, pid);
    return kqz::imagekit::Wait(pid);
}

void Started::EndAll()
{
    for (PID pid : pids_) {
        DosKillProcess(DKP_PROCESSTREE, pid);
        // The free Wait leaves pids_ alone; the member would erase from the vector this loop is
        // walking.
        kqz::imagekit::Wait(pid);
    }
    pids_.clear();
}

WDRVINFO Info(HWND h)
{
    WDRVINFO info{};
    if (WinDrvQueryWindow(h, &info) != NO_ERROR)
        info = WDRVINFO{};
    return info;
}

void RemoveWork(const std::string &root, const std::string &work)
{
    // The removal takes no argument, so the root is named through the environment first. A KQZROOT
    // the caller had set is gone afterwards.
    setenv("KQZROOT", root.c_str(), 1);
    KqzRemoveRootNamespace();
    unsetenv("KQZROOT");
    std::error_code ec;
    fs::remove_all(work, ec);
}

PID Start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> settings = env;
    settings.emplace_back(std::string(WDRV_SETTING) + "=1");
    // These arrays borrow the strings' own buffers, so settings must be complete before its
    // pointers are taken.
    std::vector<const char *> envp, argv;
    for (const auto &s : settings)
        envp.push_back(s.c_str());
    envp.push_back(nullptr);
    for (const auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    char failed[260] = "";
    RESULTCODES res{};
    if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), envp.data(), &res, program.c_str()) != NO_ERROR)
        return 0;
    // For an EXEC_ASYNC start, codeTerminate carries the new process's id, not an ending code.
    return static_cast<PID>(res.codeTerminate);
}

int64_t Wait(PID pid)
{
    return runkit::WaitFor(pid);
}

} // namespace kqz::imagekit
