/*
 * The step that writes the tool's start-up statements into the root's
 * start-up file X:\CONFIG.SYS, after saving it once per run as
 * X:\CONFIG.PRB. The file is read whole, edited in memory (configsys.h) and
 * written back as a new file renamed into place inside a must-complete
 * section, so a break leaves the old file or the new one.
 */
#include "configsys.h"
#include "klvoinst.h"

namespace kvi {
namespace {

namespace ti = kqz::toolinst;

std::string StartupPath()
{
    return Run().targetDrive + "\\CONFIG.SYS";
}

// The saved copy, made once per run; a failure to make it leaves the
// start-up file untouched.
RetCode SaveStartupFile()
{
    static bool saved = false;
    if (saved)
        return kRcOk;
    saved = true;
    return CopyMatching(Run().targetDrive, Run().targetDrive + "\\CONFIG.PRB", "CONFIG.SYS");
}

RetCode Failed(uint32_t error)
{
    WriteOutput("\r\n", kToLogsAndStdout);
    ShowMessage(32, {StartupPath()});
    ShowSystemMessage(error);
    return MapReturnCode(error);
}

RetCode UpdateStartupFile(bool full)
{
    if (RetCode rc = SaveStartupFile(); rc != kRcOk)
        return rc;
    const std::string path = StartupPath();
    LogMessage(164, {path});
    WriteSeparator(kToLogs);
    WriteOutput("\r\n", kToStdout);
    // The logs have the line already, before their separator.
    ShowMessageOnly(164, {path});
    std::string copy;
    if (APIRET rc = ti::ReadStartupFile(path, copy); rc != NO_ERROR)
        return Failed(rc);
    const KeywordTable &kw = Run().keywords;
    std::optional<std::string> rout;
    if (kw[kKwRout].Given())
        rout = kw[kKwRout].value;
    ti::EditToolStatements(copy, Run().targetDrive, rout, full);
    APIRET rc;
    {
        MustComplete section;
        rc = ti::WriteStartupFile(path, copy);
    }
    return rc == NO_ERROR ? kRcOk : Failed(rc);
}

} // namespace

RetCode UpdateConfigSys()
{
    return UpdateStartupFile(true);
}

RetCode UpdateRoutStatement()
{
    return UpdateStartupFile(false);
}

} // namespace kvi
