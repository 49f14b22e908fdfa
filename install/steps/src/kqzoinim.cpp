/*
 * KQZOINIM.CMD and KQZOINSM.CMD (one source): what the database install runs
 * after its import list (KQZOINIM.TXT, or KQZOINSM.TXT with sample data),
 * which records the delivered attribute-table modules as the system classes'
 * built modules. The program puts those modules where the library server
 * loads them, so that a new server starts without compiling:
 *
 *   KQZOINIM.CMD FOLDER DATABASE
 *
 * Each delivered module (DLL/<module>.so) and its bind file (BIND/<module>.BND)
 * of the installation folder (FOLDER, or the folder of that BIN folder; a
 * file it lacks is taken from the root or the build) is copied owner-only
 * into the server's module folder <root>/<DATABASE>/DLL/, and the server's
 * bind list BIND/<DATABASE>.BSP is written: the server's own packages, then
 * the modules' bind files, as the server's jobber writes it. The result file
 * KQZOINIM.TMP in the current directory holds a line per file and a line
 * beginning with the word "ERROR" for each that failed.
 *
 * Exit codes: 0 done; 8969 a file not copied or the list not written; 8961 an
 * argument missing; 8975 an argument refused.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"
#include "kqzavtsamples.h"
#include "kqzinstcmd.h"
#include "kqzlibdb.h"

namespace {

namespace cmd = kqz::instcmd;

constexpr int kExitFailed = 8969;
constexpr const char *kResultFile = "KQZOINIM.TMP";
constexpr mode_t kModuleMode = 0700;
constexpr mode_t kBindFileMode = 0600;

// Copies a file through a temporary name, so that a server never loads half a module.
bool CopyFile(const std::string &from, const std::string &to, mode_t mode, std::string &why)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        why = "not a regular file";
        return false;
    }
    const std::string temp = to + "." + std::to_string(getpid()) + ".new";
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) {
        why = std::strerror(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    why = ok ? "" : std::strerror(errno);
    close(in);
    ok = fchmod(out, mode) == 0 && fsync(out) == 0 && close(out) == 0 && ok;
    if (!ok || rename(temp.c_str(), to.c_str()) != 0) {
        if (why.empty())
            why = std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// The delivered file of the installation folder, else the root's or the build's.
std::string Delivered(const std::string &folder, const char *sub, const std::string &name)
{
    std::string path = folder + "/" + sub + "/" + name;
    if (access(path.c_str(), F_OK) == 0)
        return path;
    char found[CCHMAXPATH];
    return KqzFindRootFile(sub, name.c_str(), found, sizeof found) == NO_ERROR ? std::string(found) : path;
}

} // namespace

int main(int argc, char **argv)
{
    cmd::Command c;
    if (int rc = cmd::ReadCommand(argc, argv, c, cmd::Order::kFolderFirst))
        return rc;
    const std::string &server = c.database;
    if (!kqz::libdb::IsServerFileName(server)) {
        std::fprintf(stderr, "%s: %s is no server name\n", argv[0], server.c_str());
        return cmd::kExitRefused;
    }
    const std::string modules = kqz::libdb::ModuleDirectory(server);
    std::string lines;
    bool failed = false;
    auto fail = [&](const std::string &line) {
        lines += "ERROR " + line + "\n";
        failed = true;
    };
    const std::string serverFolder = std::string(KqzRootDir()) + "/" + server;
    if (KqzMakeOwnerFolder(serverFolder.c_str()) != NO_ERROR || KqzMakeOwnerFolder(modules.c_str()) != NO_ERROR)
        fail("the module folder " + modules + " cannot be made");
    std::vector<std::string> bindFiles;
    for (const auto &cls : kqz::avtsamples::kClasses) {
        if (failed)
            break;
        const std::string module = cls.module;
        struct Item {
            const char *sub, *ext;
            mode_t mode;
        } items[] = {{"DLL", ".so", kModuleMode}, {"BIND", ".BND", kBindFileMode}};
        for (const Item &it : items) {
            const std::string from = Delivered(c.root, it.sub, module + it.ext), to = modules + module + it.ext;
            std::string why;
            if (CopyFile(from, to, it.mode, why))
                lines += from + " copied to " + to + "\n";
            else
                fail(from + " not copied to " + to + ": " + why);
        }
        bindFiles.push_back(modules + module + ".BND");
    }
    if (!failed &&
        kqz::libdb::WriteBindList(server, kqz::libdb::BindListText(bindFiles)) != kqz::libdb::BindListRc::kOk)
        fail("the bind list " + kqz::libdb::BindListPath(server) + " cannot be written");
    if (!failed)
        lines += kqz::libdb::BindListPath(server) + " names the server's packages and " +
                 std::to_string(bindFiles.size()) + " modules\n";
    const std::string verdict =
        server + (failed ? ": the delivered modules are not in place" : ": the delivered modules are in place");
    if (!cmd::WriteResult(kResultFile, lines, failed, verdict)) {
        std::fprintf(stderr, "%s: the result file %s cannot be written\n", argv[0], kResultFile);
        return kExitFailed;
    }
    return failed ? kExitFailed : 0;
}
