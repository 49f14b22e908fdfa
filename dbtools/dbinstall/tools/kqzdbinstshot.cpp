// Renders the attended database install's windows from a real run, for
// scripts/screenshot: the parameter dialog 257 as it comes up, and the status
// window part-way through, while the import's command program runs.
//
//   kqzdbinstshot OUTPUT-FOLDER   (on a display; KQZROOT names a fresh root)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqzvarpool.h"

namespace {

namespace fs = std::filesystem;

constexpr ULONG kWaitMs = 20000;

// An existing file is replaced, so a repeated run on the same root starts from the same contents.
// The mode is set explicitly and does not depend on the umask.
void Write(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
}

// Polls for about 20 seconds (400 rounds of 50 ms). The first open box with this id decides the
// result: if the driver refuses the answer, false comes back at once without another try.
bool Answer(ULONG id, ULONG button)
{
    for (int i = 0; i < 400; ++i) {
        WDRVBOX got[16];
        ULONG n = 0;
        if (WinDrvQueryBoxes(got, 16, &n) == NO_ERROR)
            for (ULONG k = 0; k < n; ++k)
                if (!got[k].fDialog && got[k].idWindow == id && got[k].fOpen)
                    return WinDrvAnswerBox(got[k].hwnd, button) == NO_ERROR;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Wrong usage ends with 2, while a failed start, window, picture or run ends with 1.
    if (argc < 2 || !std::getenv("KQZROOT")) {
        std::fprintf(stderr, "usage: KQZROOT=ROOT %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1], root = KqzRootDir();
    for (const char *d : {"BIN", "LOG", "DATA", "SYSTEM", "DRIVES/C"})
        fs::create_directories(root + "/" + d);
    for (const char *next : {"KQZOLBND", "KQZOINIM.CMD"})
        fs::copy_file(KQZ_NEXTSTEP, root + "/BIN/" + next, fs::copy_options::overwrite_existing);
    Write(root + "/DATA/KQZOINIM.TXT", "'CREATE TABLE KQZSHOTMARK (N INTEGER)'\n");
    Write(root + "/SYSTEM/PUBLIC.PWD", "shotpub\n");
    Write(root + "/SYSTEM/ADMIN.PWD", "shotadm\n");
    putvar("QJVIERRORLOG", (root + "/LOG/QJVINSTS.OUT").c_str());
    putvar("KQZPUBLICPWFILE", (root + "/SYSTEM/PUBLIC.PWD").c_str());
    putvar("KQZADMINPWFILE", (root + "/SYSTEM/ADMIN.PWD").c_str());

    const std::string kRoot = "KQZROOT=" + root;
    // The pause of 4000 ms has to outlast the 2500 ms waited before the second picture, or the
    // status window could be gone by then.
    const char *env[] = {"KQZWINDRIVER=1", kRoot.c_str(), "KQZTEST_SLEEP_MS=4000", nullptr};
    const char *args[] = {nullptr};
    char failed[260] = "";
    RESULTCODES res{};
    if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, args, env, &res, KQZ_KQZOLLDB) != NO_ERROR)
        return 1;
    const PID pid = static_cast<PID>(res.codeTerminate);
    int rc = 0;
    HWND dlg = 0, status = 0;
    // The dialog is waited for only once the box has been answered, as the program shows it after
    // that question.
    if (!Answer(4676, MBID_NO) ||
        WinDrvFindWindow(0, nullptr, 257, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR) {
        rc = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A failed picture only sets rc. The walk carries on to Create, because the program must
        // still be led to its end for the wait below to return.
        if (WinDrvGrab(dlg, (out + "/install-dbparams.png").c_str()) != NO_ERROR)
            rc = 1;
        HWND create = 0;
        WinDrvControl(dlg, 263, &create);
        WinDrvClick(create, WDRV_CENTRE, WDRV_CENTRE, 0);
        if (WinDrvFindWindow(0, "WC_STATUS", WDRV_ANY_ID, nullptr, 0, kWaitMs, &status) != NO_ERROR) {
            rc = 1;
        } else {
            // Part-way: the catalogue made, the import's command running.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            WDRVINFO info{};
            WinDrvQueryWindow(status, &info);
            // The status window may sit inside a frame, and the picture should show the frame;
            // without a parent the window itself is taken.
            HWND frame = info.hwndParent ? info.hwndParent : status;
            if (WinDrvGrab(frame, (out + "/install-progress.png").c_str()) != NO_ERROR)
                rc = 1;
        }
    }
    PID ended = 0;
    // Waits for this one process and collects its end code, so a run that failed gives 1 even when
    // both pictures were written.
    if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid) != NO_ERROR || res.codeResult != 0)
        rc = 1;
    // The pool carries the log and password file names to the program, so it is released only
    // after that program has ended.
    QjvReleaseCreatedPool();
    return rc;
}
