// PRB: turns the problem-reporting tool on or off for the root.
//
//   PRB ON    the root's DLL/KQZPRBT.so names the KQZPRBT.so beside PRB
//   PRB OFF   it names the idle module KQZPRBT0.so beside PRB
//
// The wrappers load the tool by that name when a process first starts
// reporting, so the change holds for every process that starts reporting
// afterwards; a process that already did keeps the module it loaded. The
// name is a symbolic link, made under a name of its own beside it and
// renamed into place, so a loader finds the old module or the new one and
// never no module at all.

#include "kqz/dos_base.h"
#include "kqz/kqzroot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kToolFile = "KQZPRBT.so";
constexpr const char *kIdleFile = "KQZPRBT0.so";

int Usage()
{
    std::fprintf(stderr, "usage: PRB ON | PRB OFF\n");
    return ERROR_INVALID_PARAMETER;
}

bool Is(const char *arg, const char *word)
{
    return strcasecmp(arg, word) == 0;
}

// The link's text: relative to the DLL folder when the module lies in the
// root (a root that is moved keeps its links), the full path otherwise.
std::string LinkText(const fs::path &module, const fs::path &dllDir)
{
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(dllDir.parent_path(), ec);
    const fs::path mod = fs::weakly_canonical(module, ec);
    const fs::path rel = mod.lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..")
        return (fs::path("..") / rel).string();
    return mod.string();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !(Is(argv[1], "ON") || Is(argv[1], "OFF")))
        return Usage();
    const bool on = Is(argv[1], "ON");

    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::printf("PRB: the folder of PRB cannot be found: %s.\n", ec.message().c_str());
        return ERROR_FILE_NOT_FOUND;
    }
    const fs::path module = self.parent_path() / (on ? kToolFile : kIdleFile);
    struct stat st {};
    if (::stat(module.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::printf("PRB: the module %s is not there.\n", module.c_str());
        return ERROR_FILE_NOT_FOUND;
    }

    const fs::path dll = fs::path(KqzRootDir()) / "DLL";
    if (KqzMakeOwnerFolder(dll.c_str()) != NO_ERROR) {
        std::printf("PRB: the folder %s cannot be made.\n", dll.c_str());
        return ERROR_PATH_NOT_FOUND;
    }
    const fs::path name = dll / kToolFile;
    const fs::path fresh = dll / (std::string(".") + kToolFile + "." + std::to_string(getpid()) + ".new");
    ::unlink(fresh.c_str());
    if (::symlink(LinkText(module, dll).c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), name.c_str()) != 0) {
        const int err = errno;
        ::unlink(fresh.c_str());
        std::printf("PRB: %s cannot be set: %s.\n", name.c_str(), std::strerror(err));
        return ERROR_ACCESS_DENIED;
    }
    std::printf("PRB is %s: programs that start reporting from now on %s.\n"
                "Programs that are running keep what they loaded until they are restarted.\n",
                on ? "on" : "off",
                on ? "write their problem reports to LOG\\KQZFFLOG.LOG" : "write no problem reports");
    return NO_ERROR;
}
