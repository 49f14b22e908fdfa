// Installation images for the installer's tests and walks (see imagekit.h).
#include "imagekit.h"

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/win_driver.h"
#include "kqzinstep.h"

namespace kqz::imagekit {

namespace fs = std::filesystem;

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
    chmod(path.c_str(), mode);
}

void CopyProgram(const char *from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0700);
}

std::string FreshFolder(const char *stem)
{
    std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

void MakeImage(const std::string &image, const std::string &steps)
{
    fs::create_directories(image + "/BIN");
    fs::create_directories(image + "/DATA");
    CopyProgram(KQZ_QJVINST, image + "/BIN/QJVINST");
    CopyProgram(KQZ_KQZORDIN, image + "/BIN/KQZORDIN");
    CopyProgram(KQZ_KQZOINLG, image + "/BIN/KQZOINLG");
    CopyProgram(KQZ_TESTSTEP, image + "/BIN/KQZTSTEP");
    fs::copy_file(KQZ_MESSAGES, image + "/KQZOINMS.MSG", fs::copy_options::overwrite_existing);
    WriteAll(image + "/DATA/QJVSTEPS.TXT", steps, 0644);
}

Ran Run(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
        const std::string &scratch)
{
    Ran r;
    std::string outFile = scratch + "/out.txt", errFile = scratch + "/err.txt";
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

PID Start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> settings = env;
    settings.emplace_back(std::string(WDRV_SETTING) + "=1");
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
    return static_cast<PID>(res.codeTerminate);
}

int64_t Wait(PID pid)
{
    RESULTCODES res{};
    PID ended = 0;
    if (!pid || DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid) != NO_ERROR || res.codeTerminate != TC_EXIT)
        return INT64_MIN;
    return static_cast<int32_t>(res.codeResult);
}

} // namespace kqz::imagekit
