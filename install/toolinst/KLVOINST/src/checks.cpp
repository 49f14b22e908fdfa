/*
 * What the installer checks before it changes anything (the system's
 * version, the values of the keywords, the source, the target's start-up
 * file, the relation of target and source), and the drive and path services
 * the other steps use. Every check stops at its first failure with its
 * messages; nothing on disk has changed at that point.
 */
#include "klvoinst.h"

#include "drivekind.h"

#include <kqz/dos.h>

#include <cctype>

namespace kvi {

namespace {

// Works byte by byte; the cast to unsigned char keeps bytes above 127 within the range that
// toupper accepts.
std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Drives count from 1, so 'A' gives 1 and 'c' gives 3; the argument is taken to be a letter.
ULONG DriveNumber(char letter)
{
    return static_cast<ULONG>(std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1);
}

// The reverse of DriveNumber: 3 gives "C:".
std::string DriveText(ULONG drive)
{
    return std::string(1, static_cast<char>('A' + drive - 1)) + ":";
}

// Stops at three characters so that a root such as "C:\" keeps its backslash: without it "C:"
// would mean the drive's current folder. "C:\ZYR\\" becomes "C:\ZYR".
std::string WithoutTrailingBackslash(std::string path)
{
    while (path.size() > 3 && path.ends_with("\\"))
        path.pop_back();
    return path;
}

// Which file system serves the drive: asked through the drive's allocation;
// a drive without a medium (not ready) counts as served.
APIRET QueryFileSystem(char letter)
{
    FSALLOCATE fsa{};
    APIRET rc = DosQueryFSInfo(DriveNumber(letter), FSIL_ALLOC, &fsa, sizeof fsa);
    return rc == ERROR_NOT_READY ? NO_ERROR : rc;
}

// The current folder of a drive as drive, ":\", folder.
APIRET CurrentDirOf(ULONG drive, std::string &out)
{
    char buf[CCHMAXPATH];
    ULONG cb = sizeof buf;
    if (APIRET rc = DosQueryCurrentDir(drive, buf, &cb))
        return rc;
    // The system call gives the folder without drive or leading backslash, so both go in front;
    // for a root buf is empty and the result is "C:\".
    out = DriveText(drive) + "\\" + buf;
    return NO_ERROR;
}

// Pairs an error with the name of the call that gave it, so that the caller can log both; as built
// by default it means success.
struct CallFailure {
    APIRET rc = NO_ERROR;
    const char *call = "";
};

// Makes dir the current folder (its drive the current drive), keeping the
// current folders of the current drive and of dir's drive to give back.
CallFailure SetCurrentDir(const std::string &dir, std::string *savedCurrent, std::string *savedOther)
{
    // Both folders are read before anything changes. savedOther is filled only when dir lies on
    // another drive than the current one. A failure can come after the default disk has already
    // moved, so the caller has to restore whatever was saved even when this fails.
    ULONG current = 0;
    if (APIRET rc = DosQueryCurrentDiskOf(&current))
        return {rc, "DosQueryCurrentDisk"};
    if (savedCurrent)
        if (APIRET rc = CurrentDirOf(current, *savedCurrent))
            return {rc, "DosQueryCurrentDir"};
    if (dir.size() >= 2 && dir[1] == ':') {
        const ULONG drive = DriveNumber(dir[0]);
        if (drive != current && savedOther)
            if (APIRET rc = CurrentDirOf(drive, *savedOther))
                return {rc, "DosQueryCurrentDir"};
        if (APIRET rc = DosSetDefaultDisk(drive))
            return {rc, "DosSetDefaultDisk"};
    }
    std::string upper = dir;
    if (upper.size() >= 2 && upper[1] == ':')
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    if (APIRET rc = DosSetCurrentDir(upper.c_str()))
        return {rc, "DosSetCurrentDir"};
    return {};
}

// Gives a kept current folder back: its drive becomes current again.
void RestoreCurrentDir(const std::string &saved)
{
    // Text this short means that nothing was saved.
    if (saved.size() < 2)
        return;
    DosSetDefaultDisk(DriveNumber(saved[0]));
    DosSetCurrentDir(saved.c_str());
}

// Proves that the source folder can be entered, then sets sourceDriveLetter and sourceDir in the
// run state. word is the command-line word as typed and serves only the message.
RetCode CheckSource(Keyword &row, const std::string &word)
{
    RunState &run = Run();
    std::string value = row.value;
    CallFailure failure;
    if (value.size() >= 2 && IsLetter(value[0]) && value[1] == ':')
        if (APIRET rc = QueryFileSystem(value[0]))
            failure = {rc, "DosQueryFSAttach"};
    if (failure.rc == NO_ERROR) {
        ULONG current = 3;
        if (value.find(':') != std::string::npos) {
            run.sourceDriveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        } else {
            DosQueryCurrentDiskOf(&current);
            run.sourceDriveLetter = static_cast<char>('A' + current - 1);
        }
        // A bare "D:" becomes "D:.", the current folder of D:, which MakeFullPath later resolves
        // through its "." case.
        if (value.size() == 2 && value[1] == ':')
            value += ".";
        // The source folder is used in upper case; the drives' file system
        // tells the cases apart, so the folder entered here is that one.
        value = Upper(value);
        const char letter = run.sourceDriveLetter;
        // A removable drive that is not a CD drive is not entered here; its path is only completed
        // below.
        if (!IsRemovable(letter) || IsCdDrive(letter)) {
            std::string savedCurrent, savedOther;
            failure = SetCurrentDir(value, &savedCurrent, &savedOther);
            // Restoring also switches the default disk, so the other drive goes first and the
            // drive that was current goes last, ending up current again.
            if (!savedOther.empty())
                RestoreCurrentDir(savedOther);
            if (!savedCurrent.empty())
                RestoreCurrentDir(savedCurrent);
        }
    }
    if (failure.rc != NO_ERROR) {
        ShowMessage(36, {word});
        LogMessage(9, {failure.call, FormatSysCode(failure.rc)});
        ShowSystemMessage(failure.rc);
        return MapReturnCode(failure.rc);
    }
    // Needs the current folders already restored, since a relative value is completed from them:
    // with C:\X current, "SUB" must give C:\X\SUB and not C:\X\SUB\SUB. The result is raised to
    // upper case again because the current folder's part may hold lower case.
    std::string full;
    if (RetCode rc = MakeFullPath(value, full))
        return rc;
    run.sourceDir = WithoutTrailingBackslash(Upper(full));
    return kRcOk;
}

// Accepts a drive alone, as "D", "D:" or "D:\"; a folder such as "D:\ZYR" is refused, since the
// folder on the target is fixed.
bool ValidTargetValue(const std::string &v)
{
    if (v.empty() || !IsLetter(v[0]))
        return false;
    return v.size() == 1 || (v.size() == 2 && v[1] == ':') || (v.size() == 3 && v[1] == ':' && v[2] == '\\');
}

// Compares the text, not a number, so "01" is refused.
bool ValidRoutValue(const std::string &v)
{
    return v == "0" || v == "1" || v == "3" || v == "20" || v == "21";
}

} // namespace

RetCode CheckSystemVersion()
{
    // One slot for each value from major to revision; only the major one decides, so 20 passes and
    // 19 gets message 37.
    ULONG version[3] = {};
    APIRET rc = DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, version, sizeof version);
    if (rc != NO_ERROR) {
        ShowMessage(9, {"DosQuerySysInfo", FormatSysCode(rc)});
        ShowSystemMessage(rc);
        return MapReturnCode(rc);
    }
    constexpr ULONG kLowestMajor = 20;
    if (version[0] < kLowestMajor) {
        ShowMessage(37);
        return kRcGeneral;
    }
    return kRcOk;
}

// Goes through the rows in table order, so the source is checked before the target, and the checks
// on CONFIG.SYS and on overlapping folders come last because they use the paths which the rows
// set.
RetCode ValidateKeywords()
{
    if (RetCode rc = SelectMode())
        return rc;
    RunState &run = Run();
    for (int i = 0; i < kKeywordCount; ++i) {
        Keyword &row = run.keywords[static_cast<size_t>(i)];
        // Rows filled in as defaults are not Given and pass unchecked.
        if (!row.Given())
            continue;
        const std::string word = row.argIndex >= 0 ? run.args[static_cast<size_t>(row.argIndex)] : row.slash;
        if (row.takesValue && row.value.empty()) {
            ShowMessage(36, {word});
            ShowMessage(78, {word});
            return kRcInvocation;
        }
        if (i == kKwTarget) {
            if (!ValidTargetValue(row.value)) {
                ShowMessage(36, {word});
                ShowMessage(40, {row.slash});
                return kRcInvocation;
            }
            // Any accepted form is reduced to letter and colon, in the case typed: "d:\" gives
            // targetDrive "d:" and targetDir "d:\ZYR". The row's value is replaced too, so later
            // readers see the same form.
            run.targetDrive = std::string(1, row.value[0]) + ":";
            run.targetDir = run.targetDrive + "\\ZYR";
            row.value = run.targetDrive;
        } else if (i == kKwRout) {
            if (!ValidRoutValue(row.value)) {
                ShowMessage(36, {word});
                ShowMessage(126, {row.slash, "0, 1, 20, 21", "3"});
                return kRcInvocation;
            }
        } else if (i == kKwSource) {
            if (RetCode rc = CheckSource(row, word))
                return rc;
        }
    }
    // The target drive must hold a start-up file; the leading backslash makes LocateFile join the
    // name straight to the drive.
    if (RetCode rc = LocateFile("\\CONFIG.SYS", run.targetDrive))
        return rc;
    const char source = run.sourceDriveLetter;
    if (run.mode == 'I' && !(IsRemovable(source) && !IsCdDrive(source))) {
        const std::string target = WithoutTrailingBackslash(Upper(run.targetDir));
        const std::string &src = run.sourceDir;
        // Refuses a target equal to the source or below it. The character after the prefix must be
        // a backslash, so source C:\ZY does not clash with target C:\ZYR; a root source ends with
        // its own backslash and does match. The size test comes first and keeps the index within
        // target.
        if (!src.empty() && target.starts_with(src) &&
            (target.size() == src.size() || target[src.size()] == '\\' || src.ends_with("\\"))) {
            ShowMessage(36, {run.args.empty() ? std::string() : run.args[0]});
            ShowMessage(141, {target, src});
            return kRcInvocation;
        }
    }
    return kRcOk;
}

// The file-system flag and the requester's entry that this check asks have
// no counterpart on a root's drives: a failure to ask means go on.
RetCode CheckNetworkTarget(const std::string &)
{
    return kRcOk;
}

bool IsRemovable(char letter)
{
    return DriveRemovable(letter);
}

bool IsCdDrive(char letter)
{
    return DriveIsCd(letter);
}

// Completes the path as text and does not look whether it exists. A full path is returned without
// a system call; "D:SUB" starts from the current folder of D:, and "\SUB" from the root of the
// current drive. Case and ".." parts stay as given.
RetCode MakeFullPath(const std::string &path, std::string &out)
{
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
        out = WithoutTrailingBackslash(path);
        return kRcOk;
    }
    ULONG drive = 0;
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        drive = DriveNumber(path[0]);
        rest = path.substr(2);
    } else if (APIRET rc = DosQueryCurrentDiskOf(&drive)) {
        ShowMessage(9, {"DosQueryCurrentDisk", FormatSysCode(rc)});
        return MapReturnCode(rc);
    }
    if (rest.starts_with("\\")) {
        out = WithoutTrailingBackslash(DriveText(drive) + rest);
        return kRcOk;
    }
    std::string current;
    if (APIRET rc = CurrentDirOf(drive, current)) {
        ShowMessage(9, {"DosQueryCurrentDir", FormatSysCode(rc)});
        return MapReturnCode(rc);
    }
    if (rest.starts_with(".\\"))
        rest = rest.substr(2);
    if (rest.empty() || rest == ".") {
        out = WithoutTrailingBackslash(current);
        return kRcOk;
    }
    // Only a root already ends with a backslash, so this avoids a double one.
    if (!current.ends_with("\\"))
        current += "\\";
    out = WithoutTrailingBackslash(current + rest);
    return kRcOk;
}

RetCode MakeDirs(const std::string &path)
{
    if (path.empty())
        return kRcInvocation;
    std::string full;
    if (MakeFullPath(path, full) != kRcOk) {
        ShowMessage(8, {path});
        return kRcGeneral;
    }
    // A root needs no creating.
    if (full.size() <= 3)
        return kRcOk;
    // The added backslash lets the loop reach the last folder too: "C:\A\B\" creates C:\A, then
    // C:\A\B. The search starts at 3 to pass over the root's backslash.
    full += "\\";
    for (size_t at = full.find('\\', 3); at != std::string::npos; at = full.find('\\', at + 1)) {
        const std::string part = full.substr(0, at);
        APIRET rc = DosCreateDir(part.c_str(), nullptr);
        // Creating a folder that already exists also gives access denied, so the path is queried:
        // a folder counts as done, while a file of that name or a real refusal is reported.
        // Folders made before a failure stay.
        if (rc == ERROR_ACCESS_DENIED) {
            FILESTATUS3 fs{};
            if (DosQueryPathInfo(part.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR &&
                (fs.attrFile & FILE_DIRECTORY))
                continue;
        }
        if (rc == NO_ERROR)
            continue;
        ShowMessage(8, {path});
        if (rc == ERROR_ACCESS_DENIED)
            ShowMessage(7, {part});
        else
            ShowSystemMessage(rc);
        return MapReturnCode(rc);
    }
    return kRcOk;
}

RetCode LocateFile(const std::string &name, const std::string &directory)
{
    std::string full;
    const std::string joined = directory.empty()        ? name
                               : name.starts_with("\\") ? directory + name
                                                        : directory + "\\" + name;
    if (RetCode rc = MakeFullPath(joined, full))
        return rc;
    // Asked before the search so that an unusable drive gives message 41 rather than "missing
    // file"; a drive that is not ready passes here and is left to the search to report.
    if (APIRET rc = QueryFileSystem(full[0])) {
        ShowMessage(41, {full});
        LogMessage(9, {"DosQueryFSAttach", FormatSysCode(rc)});
        ShowSystemMessage(rc);
        return MapReturnCode(rc);
    }
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    // With FILE_NORMAL the search leaves out folders, hidden files and system files, so a folder
    // of this name does not count as found.
    APIRET rc = DosFindFirst(full.c_str(), &hdir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
    if (rc == NO_ERROR) {
        DosFindClose(hdir);
        return kRcOk;
    }
    // Just these three errors mean that the file is missing and give 0x800; others are reported as
    // system errors and mapped.
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_NO_MORE_FILES || rc == ERROR_PATH_NOT_FOUND) {
        ShowMessage(13, {full});
        return kRcMissingFile;
    }
    ShowMessage(41, {full});
    LogMessage(16, {"DosFindFirst", full, FormatSysCode(rc)});
    ShowSystemMessage(rc);
    return MapReturnCode(rc);
}

} // namespace kvi
