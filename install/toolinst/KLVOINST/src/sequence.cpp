/*
 * The installer's frame: the order of every step of a run, the closing
 * messages and the exit code.
 *
 * Each step runs only while the result so far is 0. The start-up file's
 * attributes are set to normal before the steps and given back after them
 * whatever the steps did, and FinishRun always runs, so every run ends with
 * its closing lines in both logs and its return code as their last line.
 */
#include "klvoinst.h"

#include "drivekind.h"

#include <kqz/dos.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace kvi {

namespace {

constexpr uint32_t kMsgProductName = 30;

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The program's name and folder as it was started: the base name without
// ".EXE", and the folder of a system path, else the current drive and ".".
void FindProgram(RunState &run)
{
    const std::string started = run.args.empty() ? std::string() : run.args[0];
    size_t cut = started.find_last_of("/\\");
    std::string base = cut == std::string::npos ? started : started.substr(cut + 1);
    base = Upper(base);
    if (base.ends_with(".EXE"))
        base.resize(base.size() - 4);
    if (!base.empty())
        run.programName = base;
    const size_t backslash = started.find_last_of('\\');
    if (backslash != std::string::npos) {
        run.programDir = started.substr(0, backslash == 2 && started[1] == ':' ? 3 : backslash);
        return;
    }
    ULONG drive = 0, logical = 0;
    if (DosQueryCurrentDisk(&drive, &logical) != NO_ERROR || drive == 0)
        drive = 3;
    run.programDir = std::string(1, static_cast<char>('A' + drive - 1)) + ":.";
}

// The first line of a text, at most kTextLimit characters.
std::string FirstLine(std::string text)
{
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (text.size() > kTextLimit)
        text.resize(kTextLimit);
    return text;
}

RetCode FetchText(uint32_t number, std::string &out)
{
    char buf[1024];
    ULONG len = 0;
    APIRET rc = DosGetMessage(nullptr, 0, buf, sizeof buf - 1, number, "KVI.MSG", &len);
    std::string text(buf, len);
    if (rc != NO_ERROR) {
        WriteOutput(text + "\r\n", kToLogsAndStderr);
        return MapReturnCode(rc);
    }
    out = FirstLine(text);
    return kRcOk;
}

RetCode FetchTexts(RunState &run)
{
    if (RetCode rc = FetchText(kMsgProductName, run.productName))
        return rc;
    for (size_t i = 0; i < kTitleCount; ++i)
        if (RetCode rc = FetchText(kMsgFirstTitle + static_cast<uint32_t>(i), run.titles[i]))
            return rc;
    return kRcOk;
}

bool UsageAsked(const RunState &run)
{
    return run.args.size() < 2 || run.args[1].starts_with("?");
}

void TurnToolOff(RunState &run)
{
    int32_t code = 0;
    WriteOutput("\r\n", kToLogs);
    ShowMessage(165);
    RunCommand("PRB", code, kToLogs, {"OFF"});
    WriteOutput("\r\n", kToLogs);
    ShowMessage(166);
    RunCommand("PRBROUT", code, kToLogs, {"OFF"});
    WriteOutput("\r\n", kToLogsAndStdout);
    (void)run;
}

} // namespace

RunState &Run()
{
    static RunState *state = new RunState;
    return *state;
}

void ResetRun()
{
    Run() = RunState{};
}

RetCode InstallSteps()
{
    RunState &run = Run();
    const std::string product = run.sourceDir + (run.sourceDir.ends_with("\\") ? "PRB" : "\\PRB");
    std::string newCsd;
    RetCode result = DecideVersion(run.sourceDir, run.targetDir, newCsd);
    if (result != kRcOk)
        return result;
    WriteOutput("\r\n", kToStdout);
    if ((run.mode == 'M' && run.stopNeeded) || (run.installed && run.stopNeeded && run.mode == 'I'))
        TurnToolOff(run);
    ShowMessage(run.freshInstall ? 51 : 154, {run.targetDir});
    WriteOutput("\r\n", kToLogs);

    result = CopyTree(product, run.targetDir, true);
    if (result == kRcOk)
        result = UnpackTree(product, run.targetDrive, run.targetDir, true);
    if (result == kRcOk)
        result = RecordLevel(newCsd);
    if (result == kRcOk)
        result = RegisterOneTimeLoad();
    if (result == kRcOk)
        result = WriteLevelProfile();
    const bool full = run.freshInstall || run.mode == 'I';
    if (result == kRcOk && full) {
        const std::string dir = run.targetDrive.substr(0, 1) + ":\\ZYR\\SYSTEM\\PRB";
        result = MakeDirs(dir);
        if (result == kRcOk)
            result = WriteToolProfile(dir + "\\");
    }
    if (result == kRcOk)
        result = WriteProductData();
    if (result == kRcOk) {
        const Keyword &rout = run.keywords[kKwRout];
        if (full)
            result = UpdateConfigSys();
        else if (rout.Given() && !rout.value.starts_with("0"))
            result = UpdateRoutStatement();
    }
    if (result == kRcOk) {
        WriteOutput("\r\n", kToLogs);
        LogMessage(179, {run.productName});
        RemoveOldGroup();
        CreateDesktopObjects();
    }
    return result;
}

RetCode FinishRun(RetCode result)
{
    RunState &run = Run();
    WriteSeparator(kToLogs);
    const bool full = run.freshInstall || run.mode == 'I';
    const std::string savedCopy = run.targetDrive.substr(0, 1) + ":\\CONFIG.PRB";
    if (result == kRcOk) {
        WriteOutput("\r\n", kToLogsAndStdout);
        if (full && run.filesInUse) {
            WriteOutput("\r\n", kToStdout);
            ShowMessage(170, {run.programName, run.productName});
            WriteOutput("\r\n", kToLogsAndStdout);
            ShowMessageOnly(79, {run.programName, savedCopy});
        } else if (full) {
            ShowMessageOnly(79, {run.programName, savedCopy});
        } else if (run.filesInUse) {
            ShowMessage(170, {run.programName, run.productName});
        }
        ShowMessage(run.freshInstall ? 34 : 58, {run.productName});
        ShowMessage(31, {run.programName});
    } else if (result != kRcRefused) {
        WriteOutput("\r\n", kToStdout);
        ShowMessage(33, {run.programName, FormatHex4(static_cast<uint32_t>(result))});
        if (run.localLoggingOn)
            ShowLogReference();
    }
    RetCode exitCode = result;
    if (result == kRcOk || result == kRcRefused)
        exitCode = run.keywords[kKwNoCidRc].Given() ? kRcOk : kRcSuccess;
    StampLine(kMsgEnded, kToLogs);
    WriteOutput("return code 0x" + FormatHex4(static_cast<uint32_t>(exitCode)) + "\r\n", kToLogsAndStdout);
    return exitCode;
}

RetCode RunInstaller(const std::vector<std::string> &args)
{
    RunState &run = Run();
    run.args = args;
    run.maxPath = CCHMAXPATH;
    FindProgram(run);

    RetCode result = FetchTexts(run);
    if (result == kRcOk && UsageAsked(run)) {
        ShowMessage(38, {run.programName, run.productName});
        result = kRcInvocation;
    }
    if (result == kRcOk) {
        result = SetUpLogs();
        StampLine(kMsgStarted, kToRemoteLog);
    }
    if (result == kRcOk)
        result = CheckSystemVersion();
    if (result == kRcOk)
        result = ParseKeywords();
    if (result == kRcOk) {
        SetDefaults();
        result = ValidateKeywords();
    }
    if (result == kRcOk) {
        run.localLoggingOn = true;
        StampLine(kMsgStarted, kToLocalLog);
        result = CheckNetworkTarget(run.targetDrive);
    }

    // The start-up file's attributes are normal while the steps run, and
    // given back after them whatever happened.
    const bool haveTarget = !run.targetDrive.empty() && result == kRcOk;
    const std::string configSys = haveTarget ? run.targetDrive + "\\CONFIG.SYS" : std::string();
    uint32_t oldAttributes = FILE_NORMAL;
    bool keptAttributes = false;
    if (haveTarget)
        keptAttributes = ClearAttributes(configSys, FILE_NORMAL, &oldAttributes) == NO_ERROR;
    if (result == kRcOk)
        result = InstallSteps();
    if (haveTarget)
        ClearAttributes(configSys, keptAttributes ? oldAttributes : FILE_NORMAL, nullptr);
    return FinishRun(result);
}

} // namespace kvi
