// Running the installation's programs in tests (see runkit.h).
#include "runkit.h"

#include <fcntl.h>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "kqzinstep.h"
#include "kqzvarpool.h"

#include "kqz/dos.h"

namespace kqz::runkit {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// must tell the two apart has to check that the file exists.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string &path, const std::string &text, unsigned mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The mode is set after writing, so it is exact whatever the umask is, and it also applies to
    // a file that was already there.
    chmod(path.c_str(), mode);
}

void CopyProgram(const char *from, const std::string &to)
{
    // Without an error code argument a failed copy throws, which ends the test at once instead of
    // letting it run an old or absent program.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0700);
}

std::string FreshFolder(const char *stem)
{
    std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer with its own terminating
    // zero. On failure the caller gets an empty string.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

Ran Run(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
        const std::string &scratch)
{
    Ran r;
    std::string outFile = scratch + "/out.txt", errFile = scratch + "/err.txt";
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The program inherits descriptors 1 and 2, so they are pointed at the files for the length of
    // the run and the old ones are kept in copies. This is process-wide: whatever the test itself
    // writes meanwhile lands in the files too.
    int saveOut = dup(1), saveErr = dup(2);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    r.code = instep::RunProgram(argv, env);
    dup2(saveOut, 1);
    dup2(saveErr, 2);
    for (int fd : {out, err, saveOut, saveErr})
        close(fd);
    r.out = ReadAll(outFile);
    r.err = ReadAll(errFile);
    return r;
}

int64_t WaitFor(PID pid)
{
    RESULTCODES res{};
    PID ended = 0;
    if (!pid || DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid) != NO_ERROR || res.codeTerminate != TC_EXIT)
        return INT64_MIN;
    // The cast to a signed 32-bit value keeps negative codes negative. No such code can equal
    // INT64_MIN, so the failure value stays distinct.
    return static_cast<int32_t>(res.codeResult);
}

std::optional<std::string> PoolValue(const char *name)
{
    char buf[1024];
    uint32_t cb = sizeof buf;
    if (getvar(name, buf, &cb) != QJV_VAR_IN_POOL)
        return std::nullopt;
    return std::string(buf);
}

std::vector<std::string> RunFolders(const std::string &root, const char *program)
{
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing LOG folder gives an empty list instead of an exception. The
    // dot after the program name keeps a longer name with the same beginning out.
    for (const auto &e : fs::directory_iterator(root + "/LOG", ec))
        if (e.is_directory() && e.path().filename().string().starts_with(std::string(program) + "."))
            out.push_back(e.path().string());
    return out;
}

namespace {
constexpr ULONG kWaitMs = 20000;
constexpr int kBoxTries = 400;
constexpr auto kBoxPause = std::chrono::milliseconds(50);
} // namespace

HWND FindShown(ULONG id)
{
    HWND h = 0;
    return WinDrvFindWindow(0, nullptr, id, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &h) == NO_ERROR ? h : 0;
}

HWND ControlOf(HWND dlg, ULONG id)
{
    HWND c = 0;
    return WinDrvControl(dlg, id, &c) == NO_ERROR ? c : 0;
}

std::string TextOf(HWND h)
{
    WDRVINFO info{};
    return WinDrvQueryWindow(h, &info) == NO_ERROR ? info.szText : "";
}

WDRVBOX WaitForBox(const std::function<bool(const WDRVBOX &)> &wanted)
{
    // 400 tries with pauses of 50 ms come to about 20 seconds, the same patience as kWaitMs. Each
    // try asks for at most 16 boxes.
    for (int i = 0; i < kBoxTries; ++i) {
        WDRVBOX got[16];
        ULONG n = 0;
        if (WinDrvQueryBoxes(got, 16, &n) == NO_ERROR)
            for (ULONG k = 0; k < n; ++k)
                if (got[k].hwnd && got[k].fOpen && wanted(got[k]))
                    return got[k];
        std::this_thread::sleep_for(kBoxPause);
    }
    return WDRVBOX{};
}

} // namespace kqz::runkit
