/*
 * Commands of a step and their result files (see kqzinstep.h). A command is
 * an argument vector handed to the kernel layer: no name, folder or value in
 * it can become a second command or an option of one.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqzinstep.h"

namespace kqz::instep {
namespace {

// Words are read into a buffer of this many bytes; a longer word is read in parts.
constexpr size_t kWordBuffer = 256;
constexpr size_t kReadChunk = 4096;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

int64_t RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnvironment, APIRET *why)
{
    if (why)
        *why = NO_ERROR;
    if (argv.empty()) {
        if (why)
            *why = ERROR_INVALID_PARAMETER;
        return kNotStarted;
    }
    std::vector<const char *> args;
    for (size_t i = 1; i < argv.size(); ++i)
        args.push_back(argv[i].c_str());
    args.push_back(nullptr);
    std::vector<const char *> env;
    for (const auto &e : extraEnvironment)
        env.push_back(e.c_str());
    env.push_back(nullptr);
    char failed[260] = "";
    RESULTCODES res{};
    APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_SYNC, args.data(), env.data(), &res, argv[0].c_str());
    if (rc != NO_ERROR) {
        if (why)
            *why = rc;
        return kNotStarted;
    }
    if (res.codeTerminate == TC_EXIT)
        return static_cast<int32_t>(res.codeResult); // the full 32-bit code, negative ones too
    if (res.codeTerminate == TC_EXIT_UNCARRIED)
        return static_cast<int64_t>(res.codeResult);
    // Killed or crashed: no code of its own; a failure all the same.
    return -static_cast<int64_t>(128 + res.codeResult);
}

int32_t ScanResultFile(const char *path)
{
    InstFileStatus why = InstFileStatus::Ok;
    int fd = OpenInstallationFile(path, nullptr, &why);
    if (fd < 0)
        return IN_CMD_NO_RESULT_FILE;
    std::string word;
    bool error = false;
    char chunk[kReadChunk];
    auto endWord = [&] {
        if (word == "ERROR")
            error = true;
        word.clear();
    };
    for (ssize_t n; !error && (n = read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (ssize_t i = 0; i < n && !error; ++i) {
            if (IsSpace(chunk[i])) {
                endWord();
                continue;
            }
            word += chunk[i];
            if (word.size() == kWordBuffer - 1)
                endWord();
        }
    }
    endWord();
    close(fd);
    return error ? IN_CMD_ERROR_FOUND : IN_CMD_OK;
}

std::string EnterRunFolder(const char *program)
{
    std::string log = std::string(KqzRootDir()) + "/LOG";
    if (KqzMakeOwnerFolder(log.c_str()) != NO_ERROR)
        return {};
    std::string tmpl = log + "/" + program + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp makes the folder 0700 under a name nobody else can have taken.
    if (!mkdtemp(buf.data()) || chdir(buf.data()) != 0)
        return {};
    return buf.data();
}

int RunInRunFolder(const StepFrame &frame, const char *program, ULONG captionString, const std::function<int()> &work)
{
    const std::string folder = EnterRunFolder(program);
    if (folder.empty()) {
        TellMessage(frame, IN_MSG_CANNOT_START, captionString);
        return IN_MSG_CANNOT_START;
    }
    const int rc = work();
    if (chdir(frame.ownDir.c_str()) == 0)
        rmdir(folder.c_str()); // only an empty one goes
    return rc;
}

int32_t CallCmdFile(const std::vector<std::string> &argv, const char *resultFile)
{
    // A result file left by an earlier run must not speak for this one.
    unlink(resultFile);
    RunProgram(argv);
    int32_t r = ScanResultFile(resultFile);
    unlink(resultFile);
    return r;
}

} // namespace kqz::instep
