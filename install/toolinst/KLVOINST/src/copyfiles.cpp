// File copy and module replacement (see copyfiles.h).
#include "copyfiles.h"

#include <vector>

#include "kqz/ascii.h"
#include "kqz/dos.h"

namespace kvi {
namespace {

bool Holds(const std::string &upperName, const char *part)
{
    return upperName.find(part) != std::string::npos;
}
bool IsDots(const char *name)
{
    return std::string_view(name) == "." || std::string_view(name) == "..";
}

// A copy of from into target that failed with rc: the screen and the logs
// name the file, the logs the call and its code too.
RetCode CopyFailed(const std::string &from, const std::string &target, APIRET rc)
{
    WriteOutput("\r\n", kToLogsAndStdout);
    ShowMessage(50, {from, target});
    LogMessage(16, {"DosCopy", from, FormatSysCode(rc)});
    ShowSystemMessage(rc);
    return MapReturnCode(rc);
}

RetCode CopyOne(const std::string &from, const std::string &targetDir, const std::string &to, bool &locked)
{
    APIRET rc = DosCopy(from.c_str(), to.c_str(), DCPY_EXISTING);
    if (rc == NO_ERROR)
        return kRcOk;
    if (rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION) {
        UnlockFile(to, rc, locked);
        rc = DosCopy(from.c_str(), to.c_str(), DCPY_EXISTING);
        return MapReturnCode(rc);
    }
    return CopyFailed(from, targetDir, rc);
}

} // namespace

FolderListing ListFolder(const std::string &pattern, ULONG attributes)
{
    FolderListing l;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf{};
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &h, attributes, &buf, sizeof buf, &count, FIL_STANDARD);
    if (rc != NO_ERROR) {
        l.firstError = rc;
        return l;
    }
    while (rc == NO_ERROR) {
        l.entries.push_back(buf);
        count = 1;
        rc = DosFindNext(h, &buf, sizeof buf, &count);
    }
    DosFindClose(h);
    if (rc != ERROR_NO_MORE_FILES)
        l.nextError = rc;
    return l;
}

bool NothingThere(uint32_t rc)
{
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_NO_MORE_FILES;
}

RetCode ListingFailed(const char *call, const std::string &pattern, uint32_t rc)
{
    WriteOutput("\r\n", kToLogsAndStdout);
    ShowMessage(16, {call, pattern, FormatSysCode(rc)});
    ShowSystemMessage(rc);
    return MapReturnCode(rc);
}

bool IsModuleName(const std::string &name)
{
    std::string upper = kqz::AsciiUpper(name);
    return Holds(upper, ".EXE") || Holds(upper, ".DLL") || upper.ends_with(".SO");
}

uint32_t UnlockFile(const std::string &file, uint32_t error, bool &locked)
{
    LogMessage(168, {file});
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        Run().filesInUse = true;
        APIRET rc = DosReplaceModule(file.c_str(), nullptr, nullptr);
        if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND) {
            WriteOutput("\r\n", kToStdout);
            ShowMessage(167, {file});
            ShowMessage(16, {"DosReplaceModule", file, FormatSysCode(rc)});
            ShowSystemMessage(rc);
        }
    }
    std::string call;
    uint32_t rc = ClearAttributes(file, FILE_NORMAL, nullptr, call);
    if (rc == 0)
        return 0;
    if ((rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION) && !IsModuleName(file)) {
        if (!locked) {
            WriteOutput("\r\n", kToStdout);
            ShowMessage(182, {file, Run().productName, Run().Title(176), Run().Title(175), Run().Title(173)});
        }
        locked = true;
    } else if (!locked) {
        WriteOutput("\r\n", kToStdout);
        ShowMessage(167, {file});
        ShowMessage(16, {call, file, FormatSysCode(rc)});
        ShowSystemMessage(rc);
    }
    return rc;
}

uint32_t ClearAttributes(const std::string &path, uint32_t newAttributes, uint32_t *old, std::string &failedCall)
{
    FILESTATUS3 fs{};
    if (APIRET rc = DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs); rc != NO_ERROR) {
        failedCall = "DosQueryPathInfo";
        return rc;
    }
    if (old)
        *old = fs.attrFile;
    fs.attrFile = newAttributes;
    if (APIRET rc = DosSetPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs, 0); rc != NO_ERROR) {
        failedCall = "DosSetPathInfo";
        return rc;
    }
    return 0;
}

uint32_t ClearAttributes(const std::string &path, uint32_t newAttributes, uint32_t *old)
{
    std::string call;
    return ClearAttributes(path, newAttributes, old, call);
}

RetCode CopyTree(const std::string &source, const std::string &target, bool descend)
{
    const std::string pattern = source + "\\*.*";
    FolderListing l = ListFolder(pattern, kEveryEntry);
    if (l.firstError != 0)
        return NothingThere(l.firstError) ? kRcOk : ListingFailed("DosFindFirst", pattern, l.firstError);
    LogMessage(49, {pattern, target});
    WriteOutput(". ", kToStdout);
    bool locked = false;
    const RunState &run = Run();
    for (const FILEFINDBUF3 &e : l.entries) {
        const std::string name = e.achName, upper = kqz::AsciiUpper(name);
        if (e.attrFile & FILE_DIRECTORY) {
            if (IsDots(e.achName) || !descend)
                continue;
            if (RetCode rc = MakeDirs(target + "\\" + name); rc != kRcOk)
                return rc;
            if (RetCode rc = CopyTree(source + "\\" + name, target + "\\" + name, descend); rc != kRcOk)
                return rc;
            continue;
        }
        if (Holds(upper, ".PAK"))
            continue;
        WriteOutput(". ", kToStdout);
        // An installed profile keeps what the tool and its user wrote in it.
        if (Holds(upper, ".INI") && run.mode == 'M' && !run.freshInstall)
            continue;
        if (RetCode rc = CopyOne(source + "\\" + name, target, target + "\\" + name, locked); rc != kRcOk)
            return rc;
    }
    return l.nextError != 0 ? ListingFailed("DosFindNext", pattern, l.nextError) : kRcOk;
}

RetCode CopyMatching(const std::string &source, const std::string &target, const std::string &name)
{
    const std::string pattern = source + "\\" + name;
    FolderListing l = ListFolder(pattern, FILE_NORMAL | FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
    if (l.firstError != 0) {
        WriteOutput("\r\n", kToLogsAndStdout);
        ShowMessage(50, {pattern, target});
        if (NothingThere(l.firstError)) {
            ShowSystemMessage(ERROR_FILE_NOT_FOUND);
            return MapReturnCode(ERROR_FILE_NOT_FOUND);
        }
        LogMessage(16, {"DosFindFirst", pattern, FormatSysCode(l.firstError)});
        ShowSystemMessage(l.firstError);
        return MapReturnCode(l.firstError);
    }
    for (const FILEFINDBUF3 &e : l.entries) {
        if (e.attrFile & FILE_DIRECTORY)
            continue;
        const std::string from = source + "\\" + e.achName;
        if (APIRET rc = DosCopy(from.c_str(), target.c_str(), DCPY_EXISTING); rc != NO_ERROR)
            return CopyFailed(from, target, rc);
    }
    if (l.nextError != 0) {
        WriteOutput("\r\n", kToLogsAndStdout);
        ShowMessage(50, {pattern, target});
        LogMessage(16, {"DosFindNext", pattern, FormatSysCode(l.nextError)});
        ShowSystemMessage(l.nextError);
        return MapReturnCode(l.nextError);
    }
    return kRcOk;
}

} // namespace kvi
