/*
 * The installer's two logs: the local log on the boot drive, which receives
 * lines once the command line has been validated, and the remote log named
 * by /L1:, which is read ahead of the parser so that even a bad command line
 * is recorded there.
 */
#include "klvoinst.h"

#include "drivekind.h"

#include <kqz/dos.h>

#include <cctype>

namespace kvi {

namespace {

constexpr size_t kRemoteLogWordLength = 4; // "/L1:"

// Opens the log, creating it with one line feed when it is not there; an
// existing log is left as it is.
RetCode OpenLog(const std::string &path, bool remote)
{
    RunState &run = Run();
    HFILE hf = 0;
    ULONG action = 0;
    APIRET rc =
        DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr);
    if (rc == NO_ERROR) {
        if (action == FILE_CREATED) {
            ULONG written = 0;
            rc = DosWrite(hf, "\n", 1, &written);
        }
        DosClose(hf);
    }
    if (rc == NO_ERROR)
        return kRcOk;
    const Keyword &l1 = run.keywords[kKwRemoteLog];
    std::string named = remote && l1.argIndex >= 0 ? run.args[static_cast<size_t>(l1.argIndex)] : path;
    ShowMessage(35, {named});
    LogMessage(16, {"DosOpen", path, FormatSysCode(rc)});
    ShowSystemMessage(rc);
    return MapReturnCode(rc);
}

// The local log's folder on a root that has never had the tool is made
// quietly: the log is how an unattended install is read afterwards.
void MakeLogFolder(const std::string &logPath)
{
    const size_t last = logPath.rfind('\\');
    for (size_t at = logPath.find('\\', 3); at != std::string::npos && at <= last; at = logPath.find('\\', at + 1))
        DosCreateDir(logPath.substr(0, at).c_str(), nullptr);
}

} // namespace

RetCode SetUpLogs()
{
    RunState &run = Run();
    ULONG boot = 0;
    APIRET rc = DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot);
    if (rc != NO_ERROR) {
        ShowMessage(9, {"DosQuerySysInfo", FormatSysCode(rc)});
        ShowSystemMessage(rc);
        return MapReturnCode(rc);
    }
    const char letter = static_cast<char>('A' + boot - 1);
    run.bootDrive = std::string(1, letter) + ":";
    if (!IsRemovable(letter))
        run.localLog = run.bootDrive + "\\ZYR\\INSTALL\\" + run.programName + ".LOG";

    Keyword &l1 = run.keywords[kKwRemoteLog];
    for (size_t i = 1; i < run.args.size(); ++i) {
        const std::string &word = run.args[i];
        if (word.size() < kRemoteLogWordLength)
            continue;
        std::string head = word.substr(0, kRemoteLogWordLength);
        for (char &c : head)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (head == "/L1:" || head == "-L1:") {
            l1.found = kFoundGiven;
            l1.argIndex = static_cast<int>(i);
            l1.value = word.substr(kRemoteLogWordLength);
            l1.hasValue = true;
            l1.dupMarker = kDupNotReported;
            break;
        }
    }

    // The local log receives no line before validation, but it is made now.
    if (run.localLog.empty()) {
        run.localLogUnusable = true;
    } else {
        const bool on = run.localLoggingOn;
        run.localLoggingOn = false;
        MakeLogFolder(run.localLog);
        if (OpenLog(run.localLog, false) != kRcOk)
            run.localLogUnusable = true;
        run.localLoggingOn = on;
    }

    RetCode result = kRcOk;
    run.remoteLogUnusable = true;
    if (!l1.value.empty()) {
        run.remoteLog = l1.value;
        result = OpenLog(run.remoteLog, true);
        run.remoteLogUnusable = result != kRcOk;
    } else if (l1.found == kFoundGiven) {
        const std::string &word = run.args[static_cast<size_t>(l1.argIndex)];
        ShowMessage(36, {word});
        ShowMessage(78, {word});
        result = kRcInvocation;
    }
    return result;
}

} // namespace kvi
