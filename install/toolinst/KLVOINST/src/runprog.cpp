// Starting the installer's programs (see runprog.h).
#include "runprog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "drivepath.h"
#include "kqz/hostpath.h"
#include "kqz/ascii.h"
#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/unique_fd.h"

namespace kvi {
namespace {

namespace ti = kqz::toolinst;

constexpr const char *kQuoted = " ;,=&";

std::string CaptureFile()
{
    return Run().targetDrive.substr(0, 1) + ":\\ZYR\\INSTALL\\FXOUTFIL.E__";
}

bool IsDrivePath(const std::string &p)
{
    return p.size() >= 2 && p[1] == ':';
}

// The host file of a program: a path of the root's drives, or a bare name
// in the target folder and then in the root's programs ("" for DosExecPgm
// to look there by name).
std::string ProgramFile(const std::string &program, std::string &byName)
{
    std::string host;
    if (IsDrivePath(program)) {
        kqz::HostPathOf(ti::ProgramPath(program).c_str(), host, false);
        return host;
    }
    std::string inTarget = ti::ProgramPath(Run().targetDir + "\\" + program);
    FILESTATUS3 fs{};
    if (DosQueryPathInfo(inTarget.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR &&
        !(fs.attrFile & FILE_DIRECTORY) && kqz::HostPathOf(inTarget.c_str(), host, false) == NO_ERROR)
        return host;
    byName = program;
    char found[CCHMAXPATH * 4];
    constexpr std::string_view kSuffix = ".EXE";
    if (KqzFindRootFile("BIN", program.c_str(), found, sizeof found) != NO_ERROR && program.size() > kSuffix.size() &&
        kqz::AsciiUpper(std::string_view(program).substr(program.size() - kSuffix.size())) == kSuffix)
        byName = program.substr(0, program.size() - kSuffix.size());
    return {};
}

// Standard output and error sent to a file while a program runs, and given
// back afterwards.
class Redirected {
public:
    explicit Redirected(int fd)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        out_.Reset(::dup(STDOUT_FILENO));
        err_.Reset(::dup(STDERR_FILENO));
        ok_ = out_ && err_ && ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    }
    ~Redirected()
    {
        if (out_)
            ::dup2(out_.Get(), STDOUT_FILENO);
        if (err_)
            ::dup2(err_.Get(), STDERR_FILENO);
    }
    Redirected(const Redirected &) = delete;
    Redirected &operator=(const Redirected &) = delete;
    bool Ok() const { return ok_; }

private:
    kqz::UniqueFd out_, err_;
    bool ok_ = false;
};

std::string ReadBounded(int fd)
{
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    while (out.size() < kCaptureMax) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, kCaptureMax - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

} // namespace

bool QuoteIfNeeded(const std::string &text, std::string &out)
{
    if (text.starts_with('"') || text.find_first_of(kQuoted) == std::string::npos) {
        out = text;
        return false;
    }
    if (text.ends_with('\\'))
        out = "\"" + text.substr(0, text.size() - 1) + "\"\\";
    else
        out = "\"" + text + "\"";
    return true;
}

std::string CommandText(const std::string &program, const std::vector<std::string> &shownArgs)
{
    std::string text;
    bool quoted = QuoteIfNeeded(program, text);
    for (const std::string &a : shownArgs)
        text += " " + a;
    return quoted ? "\"" + text + "\"" : text;
}

ProgramRun StartProgram(const std::string &program, const std::vector<std::string> &args,
                        const std::vector<std::string> &shownArgs, bool capture)
{
    ProgramRun run;
    run.commandText = CommandText(program, shownArgs);
    std::string byName;
    std::string file = ProgramFile(program, byName);

    kqz::UniqueFd out;
    std::string captureHost;
    if (capture && Run().AnyLogUsable()) {
        if (APIRET rc = kqz::HostPathOf(CaptureFile().c_str(), captureHost, false); rc != NO_ERROR) {
            run.startError = rc;
            return run;
        }
        // The folder of the capture, on a drive that may not have had the tool before.
        const std::string install = captureHost.substr(0, captureHost.rfind('/'));
        KqzMakeOwnerFolder(install.substr(0, install.rfind('/')).c_str());
        KqzMakeOwnerFolder(install.c_str());
        out.Reset(kqz::OpenInstallationOutput(captureHost.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC));
        if (!out) {
            run.startError = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
            return run;
        }
        run.captured = true;
    }

    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    RESULTCODES rc{};
    char failed[CCHMAXPATH];
    APIRET started = ERROR_FILE_NOT_FOUND;
    {
        std::optional<Redirected> redirect;
        if (run.captured)
            redirect.emplace(out.Get());
        if (!redirect || redirect->Ok())
            started = DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv.data(), nullptr, &rc,
                                 file.empty() ? byName.c_str() : file.c_str());
        else
            started = ERROR_TOO_MANY_OPEN_FILES;
    }
    if (run.captured) {
        run.output = ReadBounded(out.Get());
        out.Reset();
        ::unlink(captureHost.c_str());
    }
    if (started != NO_ERROR) {
        run.startError = started;
        return run;
    }
    run.ended = rc.codeTerminate == TC_EXIT || rc.codeTerminate == TC_EXIT_UNCARRIED;
    run.exitCode = static_cast<int32_t>(rc.codeResult);
    return run;
}

void CopyRunToLogs(const ProgramRun &run, Mask mask)
{
    for (Mask log : {kToRemoteLog, kToLocalLog}) {
        if (!(mask & log))
            continue;
        WriteOutput("\n" + run.commandText + "\n", log);
        if (run.captured)
            WriteOutput(run.output, log);
    }
}

RetCode RunResult(const ProgramRun &run)
{
    if (run.startError != 0)
        return MapReturnCode(run.startError);
    return run.ended && run.exitCode == 0 ? kRcOk : kRcGeneral;
}

RetCode RunCommand(const std::string &program, int32_t &exitCode, Mask mask, const std::vector<std::string> &args)
{
    ProgramRun run = StartProgram(program, args, args, mask != 0);
    exitCode = run.exitCode;
    RetCode result = RunResult(run);
    CopyRunToLogs(run, mask);
    if (result != kRcOk && mask != 0) {
        WriteOutput("\r\n", mask);
        if (mask & (kToStdout | kToStderr)) {
            ShowMessage(45, {run.commandText});
            WriteOutput("\r\n", kToStdout);
            ShowLogReference();
        } else {
            LogMessage(45, {run.commandText});
        }
    }
    return result;
}

} // namespace kvi
