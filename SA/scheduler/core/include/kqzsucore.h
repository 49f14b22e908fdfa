/*
 * The utilities scheduler's rules that need no window: the schedule record
 * kept in the configuration server, the objects and their pictures, the time
 * fields of the Schedule page and its completeness word, the calls a schedule
 * turns into, the lock key, the command line and its password, the title of a
 * view and the activity rows of the General page.
 *
 * Everything here reads outside input (records any program may have written,
 * typed text, library rows, the command line) and is fuzzed; the window
 * procedures only feed it.
 */
#ifndef KQZ_SU_CORE_H
#define KQZ_SU_CORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::su {

// ---- the schedule record --------------------------------------------------

inline constexpr size_t kSettingsBytes = 340;
// The widths of the record's text fields, terminator included.
inline constexpr size_t kListNameWidth = 15, kOwnerWidth = 17, kWorkAreaWidth = 256;
inline constexpr size_t kReservedBytes = 16;
// Where the records lie in the configuration server: list, then group = the
// object's server name and item = its list name.
inline constexpr const char *kSettingsList = "SUDBLIST";
// The configuration read's data length: the record and room to spare.
inline constexpr uint32_t kSettingsReadLength = 412;

inline constexpr uint32_t kStateRunning = 0x00200000;
inline constexpr uint16_t kFrequencyDaily = 1101, kFrequencyWeekly = 1102, kFrequencyMonthly = 1103;
inline constexpr uint32_t kNewInterval = 60;
// A start or stop time of midnight typed as "00:00" or "0:00".
inline constexpr uint16_t kMidnight = 1440;

struct UtilSettings {
    uint32_t size = 0;  // kSettingsBytes once initialised
    uint32_t state = 0; // kStateRunning
    uint32_t active = 0;
    uint16_t frequency = 0;
    uint16_t weekdays = 0; // bit 0 Sunday
    uint16_t weeks = 0;    // bit 0 first, bit 4 last
    uint16_t weekday = 0;
    uint32_t dates = 0; // bit k = item k of the date list
    uint16_t startTime = 0, stopTime = 0;
    uint16_t runOnce = 0;
    uint32_t interval = 0;
    uint16_t untilStop = 0;
    std::string listName, owner, workArea; // each shorter than its width
    bool operator==(const UtilSettings &) const = default;
    bool Running() const { return (state & kStateRunning) != 0; }
};

// The record's one encoder and decoder (little-endian, packed, texts
// zero-terminated inside their widths; a longer text is cut). A buffer of
// another size is no record: the decoder answers false and leaves *out.
std::string EncodeSettings(const UtilSettings &s);
bool DecodeSettings(const void *data, size_t size, UtilSettings *out);
// The record made when none is stored: the list name, interval 60, run once,
// everything else 0.
UtilSettings NewSettings(std::string_view listName);

// ---- objects --------------------------------------------------------------

inline constexpr uint32_t kActLog = 0x01, kExpTime = 0x02, kLsReorg = 0x04, kOsReorg = 0x08, kLsRs = 0x10, kOsRs = 0x20,
                          kLibServer = 0x1000, kObjServer = 0x4000, kRemote = 0x10000, kScheduled = 0x100000,
                          kRunning = 0x200000;
inline constexpr uint32_t kUtilityBits = 0x3F;

struct UtilityObject {
    uint32_t flag;
    const char *listName;
    int16_t kind;       // of the utilities interface
    uint16_t usageCode; // under which the utilities server records its activity
    uint16_t defaultStart;
    uint32_t helpPanel;
};
// The six utilities in the order the container shows them for one server.
inline constexpr UtilityObject kObjects[] = {
    {kActLog, "SUACTLOGLIST", 4, 1000, 1200, 40080},   {kExpTime, "SUEXPTIMELIST", 3, 1001, 1230, 40090},
    {kLsReorg, "SULSREORGLIST", 1, 1002, 1320, 40100}, {kLsRs, "SULSRSLIST", 2, 1003, 1260, 40120},
    {kOsReorg, "SUOSREORGLIST", 1, 1002, 1380, 40110}, {kOsRs, "SUOSRSLIST", 2, 1003, 1290, 40130},
};
// The object of the lowest utility bit of flags, or none.
const UtilityObject *ObjectOf(uint32_t flags);
// The utilities interface's kind (1 reorganisation, 2 statistics, 3 expiry
// check, 4 activity log, 0 none) and the usage code (1000 to 1003, 0 none).
int16_t UtilityKind(uint32_t flags);
uint16_t UsageCode(uint32_t flags);
// 1 for a library-server object, 2 for an object-server one.
int16_t ServerKind(uint32_t flags);
// The database utilities have a Parameter page; the activity log and the
// expiry check do not.
bool HasParameterPage(uint32_t flags);

// The lock key: the workstation id padded with blanks to 8, then the user id
// (16 characters at most).
std::string LockKey(std::string_view workstation, std::string_view user);
// The part of the isolator's workstation id after its first ".", at most 8.
std::string WorkstationPart(std::string_view id);

// The flags with the remote, scheduled and running bits taken from the record.
uint32_t FlagsFromSettings(uint32_t flags, const UtilSettings &s, std::string_view lockKey);

// The string of the object's picture (600 to 629; its icon is the next id),
// or 0 for a state the pictures do not show (the picture stays as it is).
uint32_t PictureString(uint32_t flags);
// The displayed text: the string with %1 replaced by the server name, cut
// at 80 characters.
std::string ObjectText(std::string_view pattern, std::string_view server);

// Which of the commands 350 to 353 an object offers in its pop-up menu and
// its "~Ausgewählt" menu.
struct CommandState {
    bool start = true, stop = true, postpone = true, resume = true;
    bool operator==(const CommandState &) const = default;
};
CommandState PopupCommands(uint32_t flags, const UtilSettings &s, std::string_view lockKey);
CommandState MenuCommands(uint32_t flags, const UtilSettings &s, std::string_view lockKey);

// The owner of a schedule as the General page shows it: node name (the first
// 8 characters) and user id (the rest).
struct OwnerParts {
    std::string node, user;
};
OwnerParts SplitOwner(std::string_view owner);

// ---- time fields and the Schedule page ------------------------------------

// A typed time: minutes after midnight (1440 for "00:00" and "0:00"), or
// false (and 0) for anything else. At most 5 characters are read.
bool ParseTime(std::string_view text, uint16_t *minutes);
// Two-digit hours, ":" and two-digit minutes; above 1439 "00:00".
std::string FormatTime(uint32_t minutes);

// The completeness word's bits.
inline constexpr uint32_t kPageDaily = 0x1001, kPageWeekly = 0x1002, kPageMonthly = 0x1004,
                          kPageWeekdayChecked = 0x2000, kPageMonthlyPart = 0x4000, kPageWeekdayOpened = 0x4010,
                          kPageWeekChecked = 0x4020, kPageDateSelected = 0x4040, kPageStartValid = 0x8000,
                          kPageStopValid = 0x10000, kPageRunEvery = 0x20000, kPageCounterChanged = 0x40000,
                          kPageUntilStop = 0x80100, kPageLoaded = 0x10000000;
// The word after one bit was recorded as set or cleared: a frequency clears
// the other two, clearing a monthly value clears 0x4000 with it, and any
// change but the load clears the load bit.
uint32_t RecordPageBit(uint32_t word, uint32_t bit, bool on);
// Whether OK may apply the page.
bool ScheduleComplete(uint32_t word);

// ---- the calls of a schedule ----------------------------------------------

inline constexpr int16_t kRunOnceNow = 1, kRunScheduled = 2;
inline constexpr uint16_t kScheduleNow = 0, kScheduleMonthly = 1, kScheduleWeekly = 2, kScheduleDaily = 3;
inline constexpr uint32_t kParameterLength = 257;
// The date list's last item, "Letzter", and the day the utilities server
// takes for the last day of every month (a day 31 would run in months of 31
// days only).
inline constexpr uint32_t kLastDateItem = 30;
inline constexpr uint16_t kLastDayOfMonth = 32;

// One UtilScheduleExecution's calendar values.
struct ScheduleCall {
    int16_t runType = 0;
    uint16_t scheduleType = 0, week = 0, day = 0, hour = 0, minute = 0;
    int32_t windowLength = 0, restartInterval = 0;
    uint16_t stopAtWindowEnd = 0;
    bool operator==(const ScheduleCall &) const = default;
};
// The calls a record makes: one per chosen weekday, week or date, one for a
// daily schedule and one for a start now.
std::vector<ScheduleCall> PlanSchedule(const UtilSettings &s, bool startNow);
// The parameter bytes' length: 257 (the whole field) with a work area, 0
// without.
uint32_t ParameterLength(const UtilSettings &s);

// ---- command line ---------------------------------------------------------

// Exit codes of the program. The frame's termination answers 1 when its
// window could be destroyed and 0 when not; a shell takes 0 for success, so
// the orderly end leaves with kExitOrderly and the other with
// kExitNotDestroyed. A failed start-up is -1 (255 to a shell), a command line
// or password file refused -2 (254).
inline constexpr int kExitOrderly = 0, kExitNotDestroyed = 1, kExitStartFailed = -1, kExitUsage = -2;
// The process's exit code from the start-up's and the termination's results.
constexpr int ExitCode(int startup, unsigned long terminated)
{
    return startup < 0 ? kExitStartFailed : terminated ? kExitOrderly : kExitNotDestroyed;
}
inline constexpr size_t kMaxOptionValue = 8;

struct CommandLine {
    bool keep = false;
    std::string user, library;
    bool passwordGiven = false;
    std::string passwordPath; // "-": standard input
    std::string error;        // set when the line is refused
};
// Reads the arguments after the program name. Unknown options and values of
// more than 8 characters are ignored; a password never comes on the line
// itself: "P:" names an owner-only file holding it, "P:-" standard input, and
// an empty "P:" is refused.
CommandLine ParseCommandLine(int argc, const char *const *argv);
// Reads the password: from the file (regular, owned by the caller and
// readable by nobody else) or from fd for "-"; its first line, at most 8
// characters. false with a reason otherwise.
bool ReadPassword(const std::string &path, int fd, std::string *password, std::string *error);

// ---- title ----------------------------------------------------------------

// The main window's title for a view: the template with %1 replaced by the
// server, cut before %2 (and a blank before it), followed by the view's name.
// Built from the template, not the current title, so a "-" in a server name
// never cuts it.
std::string TitleForView(std::string_view titleTemplate, std::string_view server, std::string_view viewName);

// ---- activity rows --------------------------------------------------------

inline constexpr size_t kStatusRowBytes = 354;
// The message number (32-bit) and the text: a 16-bit length word that counts
// itself, then the inserts. Both little-endian, as the library sends them.
inline constexpr size_t kStatusNumberOffset = 28, kStatusLengthOffset = 32, kStatusInsertsOffset = 34;
inline constexpr size_t kStatusMaxInserts = 5;
inline constexpr uint32_t kRunOpens = 2003;

struct StatusRow {
    uint32_t message = 0;
    std::vector<std::string> inserts;
};
// The rows of a statistics-query reply, in the order they came; a reply
// whose data is not a whole number of rows yields only its whole rows, and a
// text is never read past its length word or its row.
std::vector<StatusRow> DecodeStatusRows(const void *data, size_t size, uint32_t rowCount,
                                        size_t rowBytes = kStatusRowBytes);

// ---- object servers -------------------------------------------------------

// The object servers that get objects: each entry of the isolator's list,
// walked from its last to its first, that is no mainframe object server and
// that the library defines (names compared without case). A server goes by
// its own name, the part after the last point of a network-qualified one; a
// name longer than 8 characters does not fit the record's group and is left
// out.
struct IsolatorServer {
    std::string name, type;
};
struct ObjectServerPick {
    std::vector<std::string> servers; // their own names
    std::vector<std::string> tooLong;
};
ObjectServerPick PickObjectServers(const std::vector<IsolatorServer> &isolator,
                                   const std::vector<std::string> &library);
// A library name with its trailing blanks, line feeds and tabs removed.
std::string TrimServerName(std::string_view name);
// A server name longer than 8 characters makes groups the configuration
// server refuses; the scheduler keeps no schedules for it and says so.
inline constexpr uint32_t kServerNameLong = 5433;
inline constexpr size_t kMaxServerName = 8;
inline bool ServerNameFits(std::string_view name)
{
    return !name.empty() && name.size() <= kMaxServerName;
}

} // namespace kqz::su

#endif
