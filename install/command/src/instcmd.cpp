// The installation's command programs' checks and result file (see kqzinstcmd.h).
#include "kqzinstcmd.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/sql.h"

namespace kqz::instcmd {
namespace {

constexpr size_t kMaxDatabase = 8;
constexpr size_t kMaxFolder = 98;

// A single write may take fewer bytes than asked, so each round resumes at done. An empty text
// writes nothing and succeeds.
bool WriteWhole(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool IsInstallationFolder(const std::string &dir)
{
    // Only a whole ".." component is refused: "/a/../b" and "/a/.." fail, while "/a..b" passes.
    const bool dots = dir.find("/../") != std::string::npos || dir.ends_with("/..");
    struct stat st {};
    return !dir.empty() && dir.size() <= kMaxFolder && dir[0] == '/' && !dots && stat(dir.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

int ReadCommand(int argc, char **argv, Command &cmd, Order order)
{
    const bool folderFirst = order == Order::kFolderFirst;
    // The count is tested first, so argv[1] and argv[2] are read only when they exist.
    if (argc != 3 || !argv[1][0] || !argv[2][0]) {
        std::fprintf(stderr, "usage: %s %s\n", argc > 0 ? argv[0] : "program",
                     folderFirst ? "FOLDER DATABASE" : "DATABASE FOLDER");
        return kExitMissing;
    }
    const char *nameArg = argv[folderFirst ? 2 : 1], *dirArg = argv[folderFirst ? 1 : 2];
    std::string name = nameArg;
    sql::Target target;
    if (name.size() > kMaxDatabase || !sql::ResolveDatabase(name, target)) {
        std::fprintf(stderr, "%s: %s is no database name\n", argv[0], nameArg);
        return kExitRefused;
    }
    std::string dir = dirArg;
    // Trailing slashes go before the checks, so that "/opt/kqz/BIN/" still matches the "/BIN"
    // suffix below. A lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (!IsInstallationFolder(dir)) {
        std::fprintf(stderr, "%s: %s is no installation folder\n", argv[0], dirArg);
        return kExitRefused;
    }
    if (dir.ends_with("/BIN"))
        dir.resize(dir.size() - 4);
    // cmd is filled only after both arguments passed; a refusal leaves it as the caller gave it.
    // "/BIN" itself leaves dir empty here, which becomes "/".
    cmd.database = name;
    cmd.root = dir.empty() ? "/" : dir;
    return 0;
}

bool WriteResult(const char *file, const std::string &lines, bool failed, const std::string &verdict)
{
    std::string text = lines;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += (failed ? "ERROR " : "") + verdict + "\n";
    // The old file is removed because O_EXCL insists on making a new one, which is what gives the
    // 0600 mode effect.
    unlink(file);
    int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteWhole(fd, text);
    // close comes first in the condition, so the descriptor is released after a failed write too.
    return close(fd) == 0 && ok;
}

} // namespace kqz::instcmd
