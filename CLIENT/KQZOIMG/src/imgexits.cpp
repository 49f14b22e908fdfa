/*
 * Turns a user exit setting into a table of procedure addresses and installs that table on a
 * session. EnableUserExits has ParseUserExits split the setting, then passes the module name of
 * each accepted pair to LoadExitModule, which tries the folders under the root in a fixed order. A
 * refused entry, module or procedure is logged and skipped, so the others still go into the single
 * Qx3SetUserExits call. Skipped failures show in the return value only when no exit was left to
 * install.
 */
#include "imgexits.h"

#include "kqzaumsg.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kqz::img {
namespace {

constexpr const char *kExitFolders[] = {"DLL", "DAPEXITS"};
constexpr const char *kModuleExt = ".so";

void LogRefused(const std::string &what)
{
    DALogError("imgexits.cpp", __LINE__, kMsgExitFailed, 0, DA_TEXT_NO_INSERTS, what.c_str(), nullptr);
}

} // namespace

HMODULE LoadExitModule(const std::string &name, ULONG *failure)
{
    *failure = ERROR_MOD_NOT_FOUND;
    // The name is held to the rules of the setting: "x," supplies a valid procedure part and
    // leaves the module part to decide. "ABC" passes, while "../ABC" is refused before it can
    // become part of a path.
    if (ParseUserExits("x," + name).exits.empty()) {
        *failure = ERROR_INVALID_NAME;
        return 0;
    }
    // The first folder that holds the file decides: if the module is refused or does not load
    // there, the second folder is not tried.
    for (const char *folder : kExitFolders) {
        const std::string dir = std::string(KqzRootDir()) + "/" + folder;
        const std::string file = dir + "/" + name + kModuleExt;
        if (access(file.c_str(), F_OK) != 0)
            continue;
        // Code that another account could have put or changed there is never run.
        if (!KqzModuleFileTrusted(dir.c_str(), file.c_str())) {
            *failure = ERROR_ACCESS_DENIED;
            return 0;
        }
        char fail[256] = {};
        HMODULE h = 0;
        const APIRET rc = DosLoadModule(fail, sizeof fail, file.c_str(), &h);
        *failure = rc;
        return rc == NO_ERROR ? h : 0;
    }
    return 0;
}

ULONG EnableUserExits(SIMSESSION *session, const char *setting, size_t *installed)
{
    *installed = 0;
    if (!setting)
        return 0;
    const UserExitList list = ParseUserExits(setting);
    ULONG lastFailure = 0;
    for (const std::string &entry : list.refused) {
        LogRefused("KQZEXITS entry " + entry);
        lastFailure = ERROR_INVALID_NAME;
    }
    std::vector<USEREXITENTRY> table;
    for (const UserExitName &e : list.exits) {
        ULONG failure = 0;
        HMODULE h = LoadExitModule(e.module, &failure);
        if (!h) {
            LogRefused(e.module);
            lastFailure = failure;
            continue;
        }
        PFN fn = nullptr;
        if (DosQueryProcAddr(h, 0, e.procedure.c_str(), &fn) != NO_ERROR || !fn) {
            LogRefused(e.procedure);
            lastFailure = ERROR_PROC_NOT_FOUND;
            continue;
        }
        USEREXITENTRY entry{};
        entry.pfnExit = reinterpret_cast<PFNUSEREXIT>(reinterpret_cast<void (*)()>(fn));
        // The entry was zeroed and at most its size less one is copied, so abUser keeps a
        // terminating zero.
        std::memcpy(entry.abUser, e.procedure.data(), std::min(e.procedure.size(), sizeof entry.abUser - 1));
        table.push_back(entry);
    }
    if (table.empty())
        return lastFailure;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (Qx3SetUserExits(session, static_cast<SHORT>(table.size()), table.data(), nullptr, &rc) != 0) {
        LogRefused("Qx3SetUserExits " + std::to_string(rc.ulExtRC));
        return rc.ulExtRC ? rc.ulExtRC : rc.ulRC;
    }
    *installed = table.size();
    return 0;
}

} // namespace kqz::img
