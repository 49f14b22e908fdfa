/*
 * The last step: the tool's own program removes an older program group, and
 * the tool's desktop folder and program entries are written (desktop.h).
 * Neither changes the run's result: the files, profiles and start-up
 * statements are in place by then.
 */
#include "desktop.h"
#include "klvoinst.h"
#include "kqz/kqzroot.h"
#include "profiles.h"

namespace kvi {

namespace ti = kqz::toolinst;

void RemoveOldGroup()
{
    int32_t exitCode = 0;
    RunCommand(Run().sourceDir + "\\PRBDFOLD.EXE", exitCode, kToLogs, {});
}

RetCode CreateDesktopObjects()
{
    const RunState &run = Run();
    WriteOutput("\r\n", kToLogs);
    LogMessage(180, {run.productName});
    const std::string profile = run.targetDir + "\\PRB.INI";
    std::string value;
    std::optional<std::string> sdp, mln;
    if (ReadProfileValue(profile, "CFG", "SDP", value))
        sdp = value;
    if (ReadProfileValue(profile, "CFG", "MLN", value))
        mln = value;
    ti::ToolDesktop d;
    d.root = KqzRootDir();
    d.drive = run.targetDrive;
    d.titles = {run.Title(172), run.Title(173), run.Title(174), run.Title(175),
                run.Title(176), run.Title(177), run.Title(178)};
    d.dumpFolder = ti::DumpFolder(sdp, run.targetDrive);
    d.messageLogFolder = ti::MessageLogFolder(mln, run.targetDrive);
    if (ti::WriteToolDesktop(d))
        return kRcOk;
    ShowMessage(71, {run.productName});
    return kRcGeneral;
}

} // namespace kvi
