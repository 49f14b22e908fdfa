/*
 * The level files and the version decision: what the installer may do with
 * the level it carries and the level installed, and the recording of the new
 * level in the installed level file and in the level profile.
 *
 * A level file is read through the installation-file reader (a regular file
 * only, at most 32,000 bytes) and decoded with every offset checked, so a
 * damaged or hostile file counts as missing or as ill-formed, never as a
 * read past its end.
 */
#include "klvoinst.h"

#include <kqz/dos.h>
#include <kqz/hostpath.h>
#include <kqz/instfile.h>
#include <kqz/syslevel.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace kvi {

namespace {

// Reads a level file: looked for through the kernel layer (which keeps the
// path on its drive), then read by the installation-file reader, which takes
// only a regular file, never waits on a FIFO or device, and reads no more
// than the bound. A larger file counts as not there.
RetCode ReadBounded(const std::string &path, std::vector<uint8_t> &bytes, bool &there)
{
    // Cleared first, so that an early return with kRcOk reads as "no such file" and not as an
    // error.
    there = false;
    FILESTATUS3 fs{};
    APIRET rc = DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND || rc == ERROR_NO_MORE_FILES)
        return kRcOk;
    if (rc != NO_ERROR) {
        ShowMessage(41, {path});
        ShowSystemMessage(rc);
        return MapReturnCode(rc);
    }
    if ((fs.attrFile & FILE_DIRECTORY) || fs.cbFile > kqz::syslevel::kMaxFileBytes)
        return kRcOk;
    // The kernel call above has kept the path on its drive.
    std::string host;
    // A path that has no host form is treated like a missing file. Only an unreadable file leaves
    // the switch to be reported as access denied.
    kqz::InstFileStatus status = kqz::HostPathOf(path.c_str(), host, false) != NO_ERROR
                                     ? kqz::InstFileStatus::NotFound
                                     : kqz::ReadInstallationFile(host.c_str(), kqz::syslevel::kMaxFileBytes, bytes);
    switch (status) {
    case kqz::InstFileStatus::Ok: there = true; return kRcOk;
    case kqz::InstFileStatus::NotFound:
    case kqz::InstFileStatus::NotRegular:
    case kqz::InstFileStatus::TooLarge: return kRcOk;
    case kqz::InstFileStatus::Unreadable: break;
    }
    ShowMessage(11, {path});
    ShowSystemMessage(ERROR_ACCESS_DENIED);
    return MapReturnCode(ERROR_ACCESS_DENIED);
}

// Needed because run.mode alone cannot tell a typed /MODIFY from the 'M' that SetDefaults fills
// in.
bool AnyModeKeyword(const KeywordTable &kw)
{
    return kw[kKwInstall].Given() || kw[kKwModify].Given() || kw[kKwDefault].Given();
}

// Whether PRBINIT waits for its one-time load in the user profile.
bool PrbInitPending()
{
    LogMessage(164, {"ZYR.INI"});
    std::string value;
    // A value that is missing, empty or longer than 1024 characters counts as not pending. The
    // search for the name is case-sensitive.
    if (!ReadUserProfileValue("SYS_DLLS", "LoadOneTime", value))
        return false;
    return !value.empty() && value.size() <= 1024 && value.find("PRBINIT") != std::string::npos;
}

} // namespace

// A missing level returns with found unset and no error, an invalid one with kRcGeneral. The
// record is filled only after a complete decode.
LevelDecode DecodeLevelFile(const std::vector<uint8_t> &bytes)
{
    LevelDecode out;
    kqz::syslevel::Level level;
    switch (kqz::syslevel::Decode(bytes.data(), bytes.size(), level)) {
    case kqz::syslevel::Decoded::Missing: return out;
    case kqz::syslevel::Decoded::Invalid: out.result = kRcGeneral; return out;
    case kqz::syslevel::Decoded::Ok: break;
    }
    out.found = true;
    out.record.version = kqz::syslevel::VersionText(level);
    out.record.currentCsd = level.currentCsd;
    out.record.previousCsd = level.previousCsd;
    out.record.title = level.title;
    out.record.component = level.component;
    return out;
}

// The record is written only when found is set, so otherwise the caller keeps what it passed in.
// Failures have already been shown here or in ReadBounded, and callers need not explain them
// again.
RetCode ReadLevelFile(const std::string &path, LevelRecord &record, bool &found)
{
    found = false;
    std::vector<uint8_t> bytes;
    bool there = false;
    if (RetCode rc = ReadBounded(path, bytes, there))
        return rc;
    if (!there)
        return kRcOk;
    LevelDecode decoded = DecodeLevelFile(bytes);
    if (decoded.result != kRcOk) {
        ShowMessage(11, {path});
        ShowMessage(77, {path});
        return decoded.result;
    }
    found = decoded.found;
    if (found)
        record = decoded.record;
    return kRcOk;
}

double NumericVersion(const std::string &version)
{
    return kqz::syslevel::NumericVersion(version);
}

long CsdNumber(const std::string &csd)
{
    return kqz::syslevel::CsdNumber(csd);
}

// Compares the carried level with the installed one and settles run.mode, run.freshInstall and
// run.stopNeeded, which later steps rely on. It must run after the defaults and the mode are set,
// and before RecordLevel and WriteLevelProfile. newCsd is changed only on success and only when
// the carried level names one.
RetCode DecideVersion(const std::string &sourceDir, const std::string &targetDir, std::string &newCsd)
{
    RunState &run = Run();
    const KeywordTable &kw = run.keywords;
    const std::string newPath = sourceDir + (sourceDir.ends_with("\\") ? "" : "\\") + "SYSLEVEM.PRB";
    LevelRecord fresh;
    bool found = false;
    RetCode result = ReadLevelFile(newPath, fresh, found);
    // Without its own level file the installer can compare nothing, so this ends the decision. An
    // absent file gives kRcMissingFile, any other failure kRcGeneral.
    if (result != kRcOk || !found) {
        ShowMessage(13, {newPath});
        return result != kRcOk ? kRcGeneral : kRcMissingFile;
    }
    run.newVersion = fresh.version;
    run.newCsd = fresh.currentCsd;

    const std::string installedPath = targetDir + "\\SYSLEVEL.PRB";
    LevelRecord old;
    bool installed = false;
    result = ReadLevelFile(installedPath, old, installed);
    // When no level is installed these come from an empty record, and the installed values are
    // used only in the branch below.
    const double vn = NumericVersion(fresh.version), vi = NumericVersion(old.version);
    const long cn = CsdNumber(fresh.currentCsd), ci = CsdNumber(old.currentCsd);
    constexpr double kPendingFrom = 1.2;
    constexpr long kPendingCsdFrom = 300;

    if (result == kRcOk && installed) {
        run.installed = true;
        // Below version 1.2 with CSD number 300 a stop is always needed. From there on it depends
        // on the pending PRBINIT load: 1.2 with 299 sets it outright, 1.2 with 300 asks the
        // profile.
        run.stopNeeded = (vi > kPendingFrom || (vi == kPendingFrom && ci >= kPendingCsdFrom)) ? PrbInitPending() : true;
        auto later = [&](uint32_t which, Inserts tail) {
            ShowMessage(73, {run.productName, targetDir, fresh.version, fresh.currentCsd, old.version, old.currentCsd});
            ShowMessage(which, tail);
            return kRcRefused;
        };
        // At equal versions a higher installed CSD is refused in either mode unless /CSD was
        // given.
        if (vi == vn && ci > cn && !kw[kKwCsd].Given())
            return later(162, {run.programName, run.productName, "/CSD"});
        if (run.mode == 'I' && vi > vn && !kw[kKwVersion].Given())
            return later(74, {run.programName, run.productName, "/VERSION"});
        if (run.mode == 'M' && vi < vn) {
            // An update cannot span versions. With /DEFAULT or no mode keyword the run becomes a
            // full installation, while a typed /MODIFY is refused with a hint at the other
            // keywords.
            if (kw[kKwDefault].Given() || !AnyModeKeyword(kw)) {
                run.mode = 'I';
            } else {
                ShowMessage(181, {run.productName, targetDir, run.programName, fresh.version, fresh.currentCsd,
                                  old.version, old.currentCsd});
                WriteOutput("\r\n", kToStdout);
                ShowMessage(171, {run.productName, run.programName, "/INSTALL", "/DEFAULT"});
                return kRcWrongLevel;
            }
        } else if (run.mode == 'M' && vi > vn) {
            // /VERSION does not help here, since going back to an earlier version is possible only
            // together with /INSTALL.
            return later(163, {run.programName, run.productName, "/INSTALL", "/VERSION"});
        }
        // Tested after the switch above, so a run just turned from 'M' to 'I' is also marked as
        // fresh.
        if (run.mode == 'I' && vn != vi)
            run.freshInstall = true;
    } else {
        // Reached when no level is installed or its file could not be used. A typed /MODIFY then
        // fails: with kRcWrongLevel if the file is absent, otherwise with the read's own code,
        // whose messages are already out.
        if (run.mode == 'M') {
            if (kw[kKwDefault].Given() || !AnyModeKeyword(kw)) {
                run.mode = 'I';
            } else if (result == kRcOk) {
                ShowMessage(13, {installedPath});
                ShowMessage(76, {run.productName, targetDir});
                WriteOutput("\r\n", kToStdout);
                ShowMessage(171, {run.productName, run.programName, "/INSTALL", "/DEFAULT"});
                return kRcWrongLevel;
            } else {
                return result;
            }
        }
        // This also catches the mode switched just above. An unusable old level file does not stop
        // a full installation, because RecordLevel replaces that file, so its error is dropped
        // here.
        if (run.mode == 'I') {
            run.freshInstall = true;
            run.installed = false;
            result = kRcOk;
        }
    }
    if (result == kRcOk && !fresh.currentCsd.empty())
        newCsd = fresh.currentCsd;
    return result;
}

RetCode RecordLevel(const std::string &newCsd)
{
    RunState &run = Run();
    const std::string levelFile = run.targetDir + "\\SYSLEVEL.PRB";
    // A fresh installation copies the carried SYSLEVEM.PRB over the installed file under its new
    // name. Otherwise MKSYSLVL.EXE writes the new CSD into the file already there.
    if (run.freshInstall) {
        uint32_t old = FILE_NORMAL;
        // The attributes are cleared so that a read-only file can be replaced, and put back even
        // if the copy fails. When clearing fails, as with no old file, there is nothing to
        // restore.
        const bool kept = ClearAttributes(levelFile, FILE_NORMAL, &old) == NO_ERROR;
        RetCode result = CopyMatching(run.sourceDir, levelFile, "SYSLEVEM.PRB");
        if (kept)
            ClearAttributes(levelFile, old, nullptr);
        return result;
    }
    WriteSeparator(kToLogs);
    const std::string tool = run.sourceDir + (run.sourceDir.ends_with("\\") ? "" : "\\") + "MKSYSLVL.EXE";
    int32_t code = 0;
    RetCode ran = RunCommand(tool, code, kToLogs, {levelFile, newCsd});
    // Success needs both a tool that ran and an exit code of 0.
    if (ran == kRcOk && code == 0)
        return kRcOk;
    WriteOutput("\r\n", kToLogsAndStdout);
    constexpr int32_t kNotFoundCodes[] = {1041, 3};
    constexpr int32_t kCouldNotRun = 11;
    constexpr uint32_t kNotFound = ERROR_FILE_NOT_FOUND;
    // The tool's exit code is mapped as if it were a system error, so 5 becomes kRcAccess. Codes
    // 1041 and 3 are counted as file not found and give kRcMissingFile.
    uint32_t counted = static_cast<uint32_t>(code);
    if (code != 0) {
        ShowMessage(32, {levelFile});
        if (code == kNotFoundCodes[0] || code == kNotFoundCodes[1]) {
            ShowMessage(13, {tool});
            counted = kNotFound;
        } else {
            ShowMessage(9, {"MKSYSLVL.EXE", std::to_string(code)});
        }
    } else {
        // The command failed without an exit code of its own. Leaving 0 here would be mapped to
        // kRcOk and hide the failure.
        counted = kCouldNotRun;
    }
    return MapReturnCode(counted);
}

RetCode WriteLevelProfile()
{
    RunState &run = Run();
    // Depends on SetDefaults for the target drive and on DecideVersion for the new version and
    // CSD.
    const std::string profile = run.targetDrive.substr(0, 1) + ":\\OKVLVL.INI";
    LogMessage(164, {profile});
    uint32_t old = FILE_NORMAL;
    const bool kept = ClearAttributes(profile, FILE_NORMAL, &old) == NO_ERROR;
    const std::string &v = run.newVersion;
    // The version text is split at its dots: "1.20.3" gives RELEASE "1" and VERSION "20", and the
    // rest is dropped. Without a dot the whole text is the release and VERSION is passed without a
    // value.
    const size_t dot = v.find('.');
    const std::string release = v.substr(0, dot);
    std::optional<std::string> version;
    if (dot != std::string::npos) {
        const size_t second = v.find('.', dot + 1);
        version = v.substr(dot + 1, second == std::string::npos ? std::string::npos : second - dot - 1);
    }
    const bool written = WriteProfileEntries(
        profile, "OKV_FFDC",
        {{"RELEASE", release}, {"VERSION", version}, {"CURRCSD", run.newCsd}, {"PATH", run.targetDir}});
    // As in RecordLevel, the old attributes return whether or not the write succeeded.
    if (kept)
        ClearAttributes(profile, old, nullptr);
    return written ? kRcOk : kRcGeneral;
}

} // namespace kvi
