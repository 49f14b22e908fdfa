/*
 * KLVOINST: the problem-reporting tool's text-mode installer.
 *
 * One run installs or updates the tool in the folder ZYR of a target drive of
 * the root (X:\ZYR): it takes every choice from its command line, checks its
 * environment, decides from two level files what it may do, copies and
 * unpacks the tool's files, records the new level, writes the tool's start-up
 * statements, profile entries and desktop entries, and ends with a return
 * code of the unattended-installation convention. Every line it shows or
 * records goes through the message and log calls below: numbered messages of
 * KVI.MSG, the system's own error texts, a local log on drive C: and an
 * optional remote log named by /L1:.
 *
 * The run's state is one object (Run()), as the installer is one thread and
 * every step reads and changes the same mode, flags and paths. Each step
 * answers 0 or a return code of the table below; -1 from DecideVersion is a
 * refusal by rule, which ends the run as a success without its messages.
 */
#ifndef KQZ_KLVOINST_H
#define KQZ_KLVOINST_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvi {

// ---------------------------------------------------------------------------
// Return codes.

using RetCode = int32_t;

inline constexpr RetCode kRcOk = 0;
inline constexpr RetCode kRcRefused = -1;        // refused by rule: no error
inline constexpr RetCode kRcSuccess = 0xFE00;    // success without /NOCIDRC
inline constexpr RetCode kRcMissingFile = 0x800; // a required file is missing
inline constexpr RetCode kRcSharing = 0x808;     // sharing or lock violation
inline constexpr RetCode kRcAccess = 0x812;      // path, access, drive or open failure
inline constexpr RetCode kRcWrongLevel = 0x816;  // the installed level does not allow the mode
inline constexpr RetCode kRcDiskFault = 0x1200;  // write, read or general fault
inline constexpr RetCode kRcNotReady = 0x1204;   // drive not ready
inline constexpr RetCode kRcDiskFull = 0x1208;   // disk full
inline constexpr RetCode kRcInvocation = 0x1600; // wrong invocation
inline constexpr RetCode kRcGeneral = 0x1604;    // general failure

// The installer's return code for a system error number; the upper 16 bits
// of the argument pass through unchanged.
RetCode MapReturnCode(uint32_t error);

// "SYS0005": the decimal number right-aligned in four digits; five or more
// digits replace the digits whole.
std::string FormatSysCode(uint32_t error);
// Four upper-case hexadecimal digits.
std::string FormatHex4(uint32_t value);

// ---------------------------------------------------------------------------
// Output routing.

using Mask = uint16_t;
inline constexpr Mask kToLocalLog = 1;
inline constexpr Mask kToRemoteLog = 2;
inline constexpr Mask kToStdout = 4;
inline constexpr Mask kToStderr = 8;
inline constexpr Mask kToLogs = kToLocalLog | kToRemoteLog;
inline constexpr Mask kToLogsAndStdout = kToLogs | kToStdout;
inline constexpr Mask kToLogsAndStderr = kToLogs | kToStderr;

// The line that separates the sections of a log: CR LF, 52 '-', CR LF.
std::string SeparatorLine();

// Writes text to each place the mask names (logs only while they are usable;
// the local log only once local logging is on). Each log write opens the
// file, appends and closes it again.
void WriteOutput(std::string_view text, Mask mask);
void WriteSeparator(Mask mask);

using Inserts = std::initializer_list<std::string_view>;

// The message's text with up to nine inserts, as the message file holds it
// (error and warning texts with their "KVInnnnX: " prefix), lines ending in
// CR LF. A message file that cannot be read ends the process with 0x800.
std::string MessageText(uint32_t number, Inserts inserts = {});

// Shows a message: error and warning texts to both logs and standard error,
// others to both logs and standard output.
void ShowMessage(uint32_t number, Inserts inserts = {});
// The same on screen only.
void ShowMessageOnly(uint32_t number, Inserts inserts = {});
// Where a line meant for the logs goes: both logs, or standard output while
// no log can take it (before the local log is on, with the remote log
// unusable), so that it is never lost.
Mask LogsElseStdout();
// The same in both logs only (standard output without a usable log).
void LogMessage(uint32_t number, Inserts inserts = {});

// The system's text for a system error: to both logs and standard error, or
// to both logs only (as LogMessage).
void ShowSystemMessage(uint32_t error);
void LogSystemMessage(uint32_t error);

// Message 52 (started) or 53 (ended) with the time stamp and the program
// name, to the places of the mask. The first started line fixes the stamp
// and a later started line repeats it; the ended line takes the time of its
// writing.
inline constexpr uint32_t kMsgStarted = 52;
inline constexpr uint32_t kMsgEnded = 53;
void StampLine(uint32_t number, Mask mask);

// "Refer to the log file ..." on screen, naming the logs that are usable.
void ShowLogReference();

// ---------------------------------------------------------------------------
// Keywords.

enum KeywordRow : int {
    kKwSource = 0,  // /S:
    kKwRemoteLog,   // /L1:
    kKwTarget,      // /TU:
    kKwInstall,     // /INSTALL
    kKwModify,      // /MODIFY
    kKwDefault,     // /DEFAULT
    kKwQuiet,       // /QUIET
    kKwVersion,     // /VERSION
    kKwCsd,         // /CSD
    kKwNoCidRc,     // /NOCIDRC
    kKwMachineType, // /MT:
    kKwModel,       // /MN:
    kKwSnPrefix,    // /SNPREFIX:
    kKwSerial,      // /SN:
    kKwWorkstation, // /WSID:
    kKwUserData,    // /UD:
    kKwRout,        // /ROUT:
    kKeywordCount
};

inline constexpr int kFoundAbsent = 0;
inline constexpr int kFoundGiven = 1;
inline constexpr int kFoundDefault = 2;
inline constexpr int kDupNotReported = -1;

struct Keyword {
    const char *slash;  // "/S:"
    const char *bare;   // "S:"
    uint16_t minLength; // of an abbreviated switch
    bool takesValue;
    bool hasValue = false; // value set (it may be empty)
    std::string value;     // as typed
    int dupMarker = 0;
    int found = kFoundAbsent;
    int argIndex = -1;
    bool Given() const { return found == kFoundGiven; }
    bool Present() const { return found != kFoundAbsent; }
};

using KeywordTable = std::array<Keyword, kKeywordCount>;
// The table as the program starts: nothing found.
KeywordTable FreshKeywordTable();

// What ParseKeywords found wrong, each list with one blank after each entry.
struct ParseLists {
    std::string duplicated;
    std::string invalid;
};

// Matches the words (args[0] is the program as started and is skipped) into
// the table; window-free and free of output, for the parser's own tests and
// fuzzing.
ParseLists MatchKeywords(const std::vector<std::string> &args, KeywordTable &table);

// ---------------------------------------------------------------------------
// The run's state.

inline constexpr size_t kTitleCount = 7; // messages 172 to 178
inline constexpr uint32_t kMsgFirstTitle = 172;
inline constexpr size_t kTextLimit = 100; // product name and titles

struct RunState {
    std::vector<std::string> args; // the command line, args[0] the program as started
    KeywordTable keywords = FreshKeywordTable();

    std::string programName = "KLVOINST";
    std::string programDir;
    size_t maxPath = 260;

    std::string bootDrive;   // "C:"
    std::string targetDrive; // "X:"
    std::string targetDir;   // "X:\ZYR"
    std::string sourceDir;   // absolute, upper case
    char sourceDriveLetter = 0;

    char mode = 'M';
    bool freshInstall = false;
    bool installed = false;
    bool stopNeeded = false;
    bool filesInUse = false;

    std::string productName;                     // message 30
    std::array<std::string, kTitleCount> titles; // messages 172..178
    std::string newVersion;                      // of the source's level file
    std::string newCsd;

    // Logs.
    std::string localLog;
    bool localLogUnusable = false;
    bool localLoggingOn = false;
    std::string remoteLog;
    bool remoteLogUnusable = true;
    std::string stamp; // of the first started line
    bool systemMessagesMissing = false;

    const std::string &Title(uint32_t message) const { return titles[message - kMsgFirstTitle]; }
    bool LocalLogUsable() const { return localLoggingOn && !localLogUnusable && !localLog.empty(); }
    bool RemoteLogUsable() const { return !remoteLogUnusable && !remoteLog.empty(); }
    bool AnyLogUsable() const { return LocalLogUsable() || RemoteLogUsable(); }
};

// The one run state; never destroyed, so a break that ends the process from
// another thread finds it whole.
RunState &Run();
// Puts back a fresh state (tests run several sequences in one process).
void ResetRun();

// ---------------------------------------------------------------------------
// Main sequence (frame).

// The whole run: returns the exit code (0, 0xFE00 or a return code).
RetCode RunInstaller(const std::vector<std::string> &args);

RetCode ParseKeywords();
void SetDefaults();
RetCode SelectMode();
RetCode InstallSteps();
RetCode FinishRun(RetCode result);

// Set up the logs: boot drive, local log path, remote log pre-scan.
RetCode SetUpLogs();

// Ctrl+C: installed first; shows message 14 and ends the process with 0x1604.
// A must-complete section (the rewrite of the start-up file) holds the break
// until it has finished: the break waits for it, so the file is either the
// old one or the new one.
void InstallBreakHandler();
class MustComplete {
public:
    MustComplete();
    ~MustComplete();
    MustComplete(const MustComplete &) = delete;
    MustComplete &operator=(const MustComplete &) = delete;
};

// ---------------------------------------------------------------------------
// Environment and argument checks, drive and path services.

RetCode CheckSystemVersion();
RetCode ValidateKeywords();
RetCode CheckNetworkTarget(const std::string &driveText);
bool IsRemovable(char letter);
bool IsCdDrive(char letter);
// Result 0 or a return code; out the absolute path.
RetCode MakeFullPath(const std::string &path, std::string &out);
RetCode MakeDirs(const std::string &path);
// directory may be empty.
RetCode LocateFile(const std::string &name, const std::string &directory);

// Ends the process with the run's full result: a starter of this system
// reads it whole; a shell sees 0 for 0 and 0xFE00, non-zero for the rest.
[[noreturn]] void EndProcess(RetCode code);

// ---------------------------------------------------------------------------
// Profiles (the platform's profile format through the kernel layer's codec).

// A value of the root's user profile ZYR.INI; false when it has none.
bool ReadUserProfileValue(const std::string &application, const std::string &key, std::string &value);
bool WriteUserProfileValue(const std::string &application, const std::string &key, const std::string &value);
// Writes the entries under application into the profile at a system path,
// creating it when missing; an entry without a value removes its key.
struct ProfileEntry {
    std::string key;
    std::optional<std::string> value;
};
bool WriteProfileEntries(const std::string &profile, const std::string &application,
                         const std::vector<ProfileEntry> &entries);
// A value of a profile at a system path; false when the profile or the key is missing.
bool ReadProfileValue(const std::string &profile, const std::string &application, const std::string &key,
                      std::string &value);

// ---------------------------------------------------------------------------
// Level files and the version decision.

struct LevelRecord {
    std::string component; // 9 bytes
    std::string currentCsd;
    std::string previousCsd;
    std::string title;
    std::string version; // "1.20"
};

// Decodes a level file's bytes: found false for a file that counts as not
// there; result 0x1604 for one too short for its record.
struct LevelDecode {
    RetCode result = kRcOk;
    bool found = false;
    LevelRecord record;
};
LevelDecode DecodeLevelFile(const std::vector<uint8_t> &bytes);

RetCode ReadLevelFile(const std::string &path, LevelRecord &record, bool &found);
double NumericVersion(const std::string &version);
long CsdNumber(const std::string &csd);
RetCode DecideVersion(const std::string &sourceDir, const std::string &targetDir, std::string &newCsd);
RetCode RecordLevel(const std::string &newCsd);
RetCode WriteLevelProfile();

// ---------------------------------------------------------------------------
// Actions of the steps that copy, run, unpack, edit and register. The main
// sequence calls these.

// Program start: the command text, its capture into the logs, the result.
bool QuoteIfNeeded(const std::string &text, std::string &out);
RetCode RunCommand(const std::string &program, int32_t &exitCode, Mask mask, const std::vector<std::string> &args);

// File copy and module replacement.
RetCode CopyTree(const std::string &source, const std::string &target, bool descend);
RetCode CopyMatching(const std::string &source, const std::string &target, const std::string &name);
// 0 or the system error; old gets the attributes before the change.
uint32_t ClearAttributes(const std::string &path, uint32_t newAttributes, uint32_t *old);
// The named form: failedCall gets "DosQueryPathInfo" or "DosSetPathInfo".
uint32_t ClearAttributes(const std::string &path, uint32_t newAttributes, uint32_t *old, std::string &failedCall);

// Unpacking.
RetCode UnpackTree(const std::string &source, const std::string &target, const std::string &work, bool descend);

// Start-up file: the full update (fresh install or mode I) and the update of
// the PRBROUT statement alone.
RetCode UpdateConfigSys();
RetCode UpdateRoutStatement();

// Profile entries.
RetCode RegisterOneTimeLoad();
RetCode WriteToolProfile(const std::string &directory);
RetCode WriteProductData();

// Desktop folder and program entries.
void RemoveOldGroup();
RetCode CreateDesktopObjects();

} // namespace kvi

#endif
