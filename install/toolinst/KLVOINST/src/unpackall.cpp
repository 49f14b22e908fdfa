/*
 * Unpacking the tool's packed files: each is copied into the work folder
 * X:\ZYR, expanded onto the target drive by the unpack program, and deleted
 * before the next is looked at. A file the program reports it could not
 * write is unlocked as a copy's is (copyfiles.h) and expanded alone again.
 */
#include <vector>

#include "copyfiles.h"
#include "drivepath.h"
#include "klvoinst.h"
#include "kqz/ascii.h"
#include "kqz/dos.h"
#include "runprog.h"
#include "unpackout.h"

namespace kvi {
namespace {

namespace ti = kqz::toolinst;

constexpr const char *kUnpack = "UNPACK.EXE";

// Runs the unpack program on one packed file (with only, one file of it);
// a retry (only given) does not read its own output for files to retry.
RetCode RunUnpack(const std::string &packed, const std::string &target, const std::string &only = {})
{
    std::string shownPacked, shownTarget;
    QuoteIfNeeded(packed, shownPacked);
    QuoteIfNeeded(target, shownTarget);
    std::vector<std::string> args = {packed, target}, shown = {shownPacked, shownTarget};
    if (!only.empty()) {
        args.push_back(only);
        shown.push_back(only);
    }
    WriteOutput(". ", kToStdout);
    ProgramRun run = StartProgram(kUnpack, args, shown, true);
    WriteSeparator(kToLogs);
    CopyRunToLogs(run, kToLogs);
    RetCode result = RunResult(run);

    std::vector<ti::UnwrittenFile> files;
    if (run.startError == 0 && run.exitCode != 0 && only.empty()) {
        WriteOutput("\r\n", kToLogs);
        WriteOutput(". ", kToStdout);
        WriteSeparator(kToLogs);
        files = ti::UnwrittenFiles(run.output);
        bool locked = false, cleared = true;
        for (const ti::UnwrittenFile &f : files)
            if (UnlockFile(f.file, static_cast<uint32_t>(f.error), locked) != 0) {
                cleared = false;
                break;
            }
        // Each file is expanded alone into its own folder; the first retry
        // that fails ends the unpacking with its own messages.
        for (size_t i = 0; cleared && i < files.size(); ++i) {
            result = RunUnpack(packed, ti::FolderOf(files[i].file), "/n:" + ti::NameOf(files[i].file));
            if (result != kRcOk)
                break;
        }
    }
    if (result != kRcOk && files.empty()) {
        WriteSeparator(kToLogs);
        WriteOutput("\r\n", kToStdout);
        ShowMessage(45, {run.commandText});
        WriteOutput("\r\n", kToStdout);
        ShowLogReference();
    }
    return result;
}

} // namespace

RetCode UnpackTree(const std::string &source, const std::string &target, const std::string &work, bool descend)
{
    const std::string pattern = source + "\\*.*";
    FolderListing l = ListFolder(pattern, kEveryEntry);
    if (l.firstError != 0)
        return NothingThere(l.firstError) ? kRcOk : ListingFailed("DosFindFirst", pattern, l.firstError);
    WriteOutput(". ", kToStdout);
    for (const FILEFINDBUF3 &e : l.entries) {
        const std::string name = e.achName;
        if (e.attrFile & FILE_DIRECTORY) {
            if (name == "." || name == ".." || !descend)
                continue;
            if (RetCode rc = MakeDirs(target + "\\" + name); rc != kRcOk)
                return rc;
            if (RetCode rc = UnpackTree(source + "\\" + name, target + "\\" + name, work, descend); rc != kRcOk)
                return rc;
            continue;
        }
        if (kqz::AsciiUpper(name).find(".PAK") == std::string::npos)
            continue;
        const std::string from = source + "\\" + name, copy = work + "\\" + name;
        WriteOutput(". ", kToStdout);
        ClearAttributes(copy, FILE_NORMAL, nullptr);
        if (APIRET rc = DosCopy(from.c_str(), copy.c_str(), DCPY_EXISTING); rc != NO_ERROR) {
            WriteOutput("\r\n", kToLogsAndStdout);
            ShowMessage(50, {from, target});
            ShowSystemMessage(rc);
            return MapReturnCode(rc);
        }
        WriteOutput(". ", kToStdout);
        RetCode result = RunUnpack(copy, target);
        // A copy that cannot be deleted stays in the work folder; the install goes on.
        ClearAttributes(copy, FILE_NORMAL, nullptr);
        DosDelete(copy.c_str());
        if (result != kRcOk)
            return result;
    }
    return l.nextError != 0 ? ListingFailed("DosFindNext", pattern, l.nextError) : kRcOk;
}

} // namespace kvi
