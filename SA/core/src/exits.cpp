#include "kqzsacore.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <unistd.h>

#include <string>

namespace kqz::sa {
namespace {

const char *const kExitFolders[] = {"DLL", "DAPEXITS"};

} // namespace

HMODULE LoadExitModule(const char *name, bool *refused)
{
    if (refused)
        *refused = false;
    for (const char *folder : kExitFolders) {
        const std::string dir = std::string(KqzRootDir()) + "/" + folder;
        const std::string file = dir + "/" + name + ".so";
        if (access(file.c_str(), F_OK) != 0)
            continue;
        if (!KqzModuleFileTrusted(dir.c_str(), file.c_str())) {
            if (refused)
                *refused = true;
            return 0;
        }
        char fail[256] = {};
        HMODULE h = 0;
        return DosLoadModule(fail, sizeof fail, file.c_str(), &h) == NO_ERROR ? h : 0;
    }
    char fail[256] = {};
    HMODULE h = 0;
    return DosLoadModule(fail, sizeof fail, name, &h) == NO_ERROR ? h : 0;
}

void (*ExitEntryAddress(HMODULE module, const char *name))()
{
    PFN fn = nullptr;
    if (!module || DosQueryProcAddr(module, 0, name, &fn) != NO_ERROR)
        return nullptr;
    return reinterpret_cast<void (*)()>(fn);
}

} // namespace kqz::sa
