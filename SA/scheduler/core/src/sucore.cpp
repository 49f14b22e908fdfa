/*
 * Converts utility schedules between a fixed 340-byte record, the flags, texts and enabled
 * commands that show them, and the list of calls that carries them out. A decoded record and the
 * caller's lock key give the state flags; these flags then pick the picture and the commands. The
 * record and a start-now choice give the calls. The remaining functions interpret outside input:
 * typed times, page choices, the command line, a password, status rows and server names. Nothing
 * is kept between calls; results go back by value or through the caller's pointers.
 */
#include "kqzsucore.h"

#include "kqz/bytes.h"
#include "kqz/instfile.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace kqz::su {
namespace {

// The record's field offsets, each by name.
constexpr size_t kOffSize = 0, kOffState = 4, kOffActive = 8, kOffFrequency = 12, kOffWeekdays = 14, kOffWeeks = 16,
                 kOffWeekday = 18, kOffDates = 20, kOffStart = 24, kOffStop = 26, kOffRunOnce = 28, kOffInterval = 30,
                 kOffUntilStop = 34, kOffListName = 36, kOffOwner = 51, kOffReserved = 68, kOffWorkArea = 84;
// The text fields and the reserved block must follow each other without a gap: 36 + 15 = 51, 51 +
// 17 = 68, 68 + 16 = 84, 84 + 256 = 340. A changed width fails to build instead of moving the
// fields behind it.
static_assert(kOffListName + kListNameWidth == kOffOwner);
static_assert(kOffOwner + kOwnerWidth == kOffReserved);
static_assert(kOffReserved + kReservedBytes == kOffWorkArea);
static_assert(kOffWorkArea + kWorkAreaWidth == kSettingsBytes);

// A text field up to its first zero byte, never its last byte: what is
// decoded always encodes inside the width again.
std::string FieldText(const uint8_t *p, size_t width)
{
    size_t n = 0;
    while (n + 1 < width && p[n])
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Writes no terminator: it relies on the record having been filled with zeros beforehand and keeps
// one byte back for that zero. A 17-byte field therefore takes 16 characters, and longer text is
// cut without a report.
void PutText(std::string &rec, size_t offset, std::string_view text, size_t width)
{
    const size_t n = std::min(text.size(), width - 1);
    std::memcpy(rec.data() + offset, text.data(), n);
}

constexpr size_t kTextWidth = 80;

bool IsBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// ---- the schedule record --------------------------------------------------

std::string EncodeSettings(const UtilSettings &s)
{
    std::string rec(kSettingsBytes, '\0');
    auto *p = reinterpret_cast<uint8_t *>(rec.data());
    bytes::PutLe32(p + kOffSize, s.size);
    bytes::PutLe32(p + kOffState, s.state);
    bytes::PutLe32(p + kOffActive, s.active);
    bytes::PutLe16(p + kOffFrequency, s.frequency);
    bytes::PutLe16(p + kOffWeekdays, s.weekdays);
    bytes::PutLe16(p + kOffWeeks, s.weeks);
    bytes::PutLe16(p + kOffWeekday, s.weekday);
    bytes::PutLe32(p + kOffDates, s.dates);
    bytes::PutLe16(p + kOffStart, s.startTime);
    bytes::PutLe16(p + kOffStop, s.stopTime);
    bytes::PutLe16(p + kOffRunOnce, s.runOnce);
    bytes::PutLe32(p + kOffInterval, s.interval);
    bytes::PutLe16(p + kOffUntilStop, s.untilStop);
    PutText(rec, kOffListName, s.listName, kListNameWidth);
    PutText(rec, kOffOwner, s.owner, kOwnerWidth);
    PutText(rec, kOffWorkArea, s.workArea, kWorkAreaWidth);
    return rec;
}

// Leaves *out as it was on failure. The size must match exactly because the fields are then read
// at fixed offsets with no further range check. The reserved bytes are not carried over, so
// encoding the result again sets them to zero.
bool DecodeSettings(const void *data, size_t size, UtilSettings *out)
{
    if (!data || !out || size != kSettingsBytes)
        return false;
    const auto *p = static_cast<const uint8_t *>(data);
    UtilSettings s;
    s.size = bytes::GetLe32(p + kOffSize);
    s.state = bytes::GetLe32(p + kOffState);
    s.active = bytes::GetLe32(p + kOffActive);
    s.frequency = bytes::GetLe16(p + kOffFrequency);
    s.weekdays = bytes::GetLe16(p + kOffWeekdays);
    s.weeks = bytes::GetLe16(p + kOffWeeks);
    s.weekday = bytes::GetLe16(p + kOffWeekday);
    s.dates = bytes::GetLe32(p + kOffDates);
    s.startTime = bytes::GetLe16(p + kOffStart);
    s.stopTime = bytes::GetLe16(p + kOffStop);
    s.runOnce = bytes::GetLe16(p + kOffRunOnce);
    s.interval = bytes::GetLe32(p + kOffInterval);
    s.untilStop = bytes::GetLe16(p + kOffUntilStop);
    s.listName = FieldText(p + kOffListName, kListNameWidth);
    s.owner = FieldText(p + kOffOwner, kOwnerWidth);
    s.workArea = FieldText(p + kOffWorkArea, kWorkAreaWidth);
    *out = std::move(s);
    return true;
}

UtilSettings NewSettings(std::string_view listName)
{
    UtilSettings s;
    s.listName = std::string(listName.substr(0, kListNameWidth - 1));
    s.interval = kNewInterval;
    s.runOnce = 1;
    return s;
}

// ---- objects --------------------------------------------------------------

const UtilityObject *ObjectOf(uint32_t flags)
{
    for (const UtilityObject &o : kObjects)
        if (flags & o.flag)
            return &o;
    return nullptr;
}

// The kLs and kOs forms of a job share one number, so ServerKind is needed to tell them apart. No
// utility flag gives 0.
int16_t UtilityKind(uint32_t flags)
{
    if (flags & (kLsReorg | kOsReorg))
        return 1;
    if (flags & (kLsRs | kOsRs))
        return 2;
    if (flags & kExpTime)
        return 3;
    if (flags & kActLog)
        return 4;
    return 0;
}

uint16_t UsageCode(uint32_t flags)
{
    if (flags & kActLog)
        return 1000;
    if (flags & kExpTime)
        return 1001;
    if (flags & (kLsReorg | kOsReorg))
        return 1002;
    if (flags & (kLsRs | kOsRs))
        return 1003;
    return 0;
}

int16_t ServerKind(uint32_t flags)
{
    return (flags & kObjServer) ? 2 : 1;
}

bool HasParameterPage(uint32_t flags)
{
    return (flags & (kLsReorg | kOsReorg | kLsRs | kOsRs)) != 0;
}

// The key is compared as a whole with a record's owner, so it is built in that field's layout: the
// workstation padded or cut to 8 columns, then the user, 16 characters in all. WORKSTATION9 and
// ADMINISTRATOR give WORKSTATADMINIST.
std::string LockKey(std::string_view workstation, std::string_view user)
{
    std::string key(workstation.substr(0, 8));
    key.resize(8, ' ');
    key += user;
    key.resize(std::min(key.size(), kOwnerWidth - 1));
    return key;
}

std::string WorkstationPart(std::string_view id)
{
    const size_t dot = id.find('.');
    if (dot != std::string_view::npos)
        id.remove_prefix(dot + 1);
    return std::string(id.substr(0, 8));
}

uint32_t FlagsFromSettings(uint32_t flags, const UtilSettings &s, std::string_view lockKey)
{
    // The three state flags are derived afresh from the record, so old ones go first; otherwise a
    // run that has ended would stay marked as running. The other flags pass through.
    flags &= ~(kRemote | kScheduled | kRunning);
    if (s.active == 1)
        flags |= kScheduled;
    if (!s.owner.empty() && s.owner != lockKey)
        flags |= kRemote;
    if (s.Running())
        flags |= kRunning;
    return flags;
}

// The string numbers form a table of five state rows by six utility columns: kOsRs running
// remotely is row 4, column 5, so 600 + 4 * 6 + 5 = 629. A combination without a cell gives 0.
// Moving a case here shifts the numbers, so the strings would have to move with it.
uint32_t PictureString(uint32_t flags)
{
    // The mask drops flags that play no part in the picture, kObjServer among them; a leftover bit
    // would match no case below and give 0.
    uint32_t key = flags & 0x00F100FFu;
    if (key & kRunning)
        key &= ~kScheduled;
    const uint32_t util = key & kUtilityBits;
    size_t column = 0;
    switch (util) {
    case kActLog: column = 0; break;
    case kExpTime: column = 1; break;
    case kLsReorg: column = 2; break;
    case kLsRs: column = 3; break;
    case kOsReorg: column = 4; break;
    case kOsRs: column = 5; break;
    default: return 0;
    }
    size_t row = 0;
    switch (key & ~kUtilityBits) {
    case 0: row = 0; break;
    case kScheduled: row = 1; break;
    case kRunning: row = 2; break;
    case kScheduled | kRemote: row = 3; break;
    case kRunning | kRemote: row = 4; break;
    default: return 0;
    }
    return static_cast<uint32_t>(600 + row * 6 + column);
}

std::string ObjectText(std::string_view pattern, std::string_view server)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '1') {
            out += server;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    if (out.size() > kTextWidth)
        out.resize(kTextWidth);
    return out;
}

// Commands start enabled and are switched off by case. Another holder's record disables them, and
// a free, inactive one loses postpone. On the caller's own record a run disables postpone, and
// resume stays on only for a run with no schedule behind it.
CommandState PopupCommands(uint32_t flags, const UtilSettings &s, std::string_view lockKey)
{
    CommandState c;
    if (s.active == 0 && s.owner.empty())
        c.postpone = false;
    if (s.owner != lockKey) {
        if (!s.owner.empty())
            c = {false, false, false, false};
        return c;
    }
    if (flags & kRunning) {
        c.postpone = false;
        if (flags & kScheduled)
            c.resume = false;
    } else {
        c.resume = false;
    }
    return c;
}

// Unlike in PopupCommands, a free record goes through the flag tests too. Without kScheduled,
// resume is on and postpone off; with it, resume is off, and a record that is not running turns
// postpone back on even where the flags say it runs.
CommandState MenuCommands(uint32_t flags, const UtilSettings &s, std::string_view lockKey)
{
    CommandState c;
    if (!s.owner.empty() && s.owner != lockKey)
        return {false, false, false, false};
    if (s.owner == lockKey && (flags & kRunning))
        c.postpone = false;
    if (flags & kScheduled) {
        c.resume = false;
        if (!s.Running())
            c.postpone = true;
    } else {
        c.resume = true;
        c.postpone = false;
    }
    return c;
}

OwnerParts SplitOwner(std::string_view owner)
{
    OwnerParts o;
    o.node = std::string(owner.substr(0, 8));
    if (owner.size() > 8)
        o.user = std::string(owner.substr(8));
    return o;
}

// ---- time fields and the Schedule page ------------------------------------

bool ParseTime(std::string_view text, uint16_t *minutes)
{
    *minutes = 0;
    // The result is already 0 here and stays 0 on every refusal. Text past five characters is
    // ignored, so 12:001 reads as 12:00, 720 minutes.
    text = text.substr(0, 5);
    if (text.size() < 4)
        return false;
    const size_t colon = text.find(':');
    if (colon != 1 && colon != 2)
        return false;
    for (char c : text)
        if (c != ':' && (c < '0' || c > '9'))
            return false;
    unsigned hours = 0;
    for (size_t i = 0; i < colon; ++i)
        hours = hours * 10 + static_cast<unsigned>(text[i] - '0');
    const std::string_view rest = text.substr(colon);
    // Midnight is stored as 1440, because PlanSchedule takes a stop time of 0 to mean that there
    // is none. 0:05 is still 5.
    if (hours == 0 && rest == ":00") {
        *minutes = kMidnight;
        return true;
    }
    const std::string_view after = rest.substr(1);
    if (hours > 23 || after.size() != 2)
        return false;
    unsigned mins = 0;
    for (char c : after) {
        if (c < '0' || c > '9')
            break;
        mins = mins * 10 + static_cast<unsigned>(c - '0');
    }
    if (mins > 59)
        return false;
    *minutes = static_cast<uint16_t>(hours * 60 + mins);
    return true;
}

std::string FormatTime(uint32_t minutes)
{
    if (minutes > 1439)
        minutes = 0;
    char out[8];
    std::snprintf(out, sizeof out, "%02u:%02u", minutes / 60, minutes % 60);
    return out;
}

// Records one change of the Schedule page in a cumulative word, so the order of calls counts:
// kPageLoaded recorded last keeps ScheduleComplete false until some other bit is recorded, which
// clears it here.
uint32_t RecordPageBit(uint32_t word, uint32_t bit, bool on)
{
    if (bit != kPageLoaded)
        word &= ~kPageLoaded;
    constexpr uint32_t kFrequencies = kPageDaily | kPageWeekly | kPageMonthly;
    if (on) {
        // Daily, weekly and monthly exclude each other, so setting one removes the others; bit
        // 0x1000 is spared by the removal.
        if (bit & kFrequencies & ~0x1000u)
            word &= ~(kFrequencies & ~0x1000u);
        word |= bit;
    } else {
        word &= ~bit;
        // Taking away one monthly choice also takes the shared monthly bit, even if another choice
        // is still set; a monthly page is then incomplete until a monthly choice is recorded
        // again.
        if ((bit & kPageMonthlyPart) && bit != kPageMonthlyPart)
            word &= ~kPageMonthlyPart;
        if ((bit & 0x1000u) && (bit & kFrequencies & ~0x1000u))
            word &= ~0x1000u;
    }
    return word;
}

bool ScheduleComplete(uint32_t word)
{
    if (word & kPageLoaded)
        return false;
    bool frequency = true; // daily
    switch (word & (kPageWeekly | kPageMonthly) & ~0x1000u) {
    case kPageWeekly & ~0x1000u: frequency = (word & kPageWeekdayChecked) != 0; break;
    case kPageMonthly & ~0x1000u: {
        // The monthly choices are judged together as one pattern; a mixture outside these three,
        // such as a week plus a date, leaves the page incomplete.
        const uint32_t m = word & 0x4070u;
        frequency = (word & kPageMonthlyPart) && (m == 0x4030u || m == 0x4040u || m == 0x4050u);
        break;
    }
    default: break;
    }
    if (!frequency || !(word & kPageStartValid))
        return false;
    const bool needStop = (word & kPageRunEvery) == kPageRunEvery || (word & kPageUntilStop) == kPageUntilStop;
    return !needStop || (word & kPageStopValid);
}

// ---- the calls of a schedule ----------------------------------------------

std::vector<ScheduleCall> PlanSchedule(const UtilSettings &s, bool startNow)
{
    // base collects what the calls share; then each set bit of mask yields one call, with counter
    // as the number of that bit. Starting mask at 1 gives daily and immediate runs their single
    // call, while a weekly record with no weekday yields an empty list.
    ScheduleCall base;
    uint32_t mask = 1;
    uint32_t counter = 0;
    if (startNow) {
        base.runType = kRunOnceNow;
        base.scheduleType = kScheduleNow;
    } else {
        base.runType = kRunScheduled;
        if (s.frequency == kFrequencyWeekly) {
            base.scheduleType = kScheduleWeekly;
            mask = s.weekdays;
        } else if (s.frequency == kFrequencyMonthly) {
            base.scheduleType = kScheduleMonthly;
            // Any chosen week makes the dates irrelevant. Counting starts at 1 for weeks and
            // dates, whereas weekdays count from 0 for Sunday: weeks 0x12 has bits 1 and 4 set and
            // gives weeks 2 and 5.
            mask = s.weeks ? s.weeks : s.dates;
            counter = 1;
        } else {
            base.scheduleType = kScheduleDaily;
        }
        if (s.startTime < kMidnight) {
            base.hour = static_cast<uint16_t>(s.startTime / 60);
            base.minute = static_cast<uint16_t>(s.startTime % 60);
        }
        // The window is in seconds, and 0 must be tested first because it means no stop time. A
        // stop before the start lies on the next day: 22:00 to 02:00 is (120 + 1440 - 1320) * 60 =
        // 14400.
        if (s.stopTime == 0)
            base.windowLength = 0;
        else if (s.stopTime >= s.startTime)
            base.windowLength = (int32_t{s.stopTime} - s.startTime) * 60;
        else
            base.windowLength = (int32_t{s.stopTime} + 1440 - s.startTime) * 60;
        base.restartInterval = s.runOnce == 1 ? 0 : static_cast<int32_t>(s.interval * 60u);
        base.stopAtWindowEnd = s.untilStop;
    }
    std::vector<ScheduleCall> calls;
    for (; mask; mask >>= 1, ++counter) {
        if (!(mask & 1))
            continue;
        ScheduleCall c = base;
        c.week = s.weeks ? static_cast<uint16_t>(counter) : 0;
        // With weeks, the day is the chosen weekday; otherwise it is the counter. The last date
        // item means the end of the month, so date bit 30, where counter is 31, becomes
        // kLastDayOfMonth and not the 31st.
        c.day = s.weeks ? s.weekday : counter == kLastDateItem + 1 ? kLastDayOfMonth : static_cast<uint16_t>(counter);
        calls.push_back(c);
    }
    return calls;
}

uint32_t ParameterLength(const UtilSettings &s)
{
    // The length does not follow the text: any work area takes the full parameter length, and an
    // empty one means no parameter.
    return s.workArea.empty() ? 0 : kParameterLength;
}

// ---- command line ---------------------------------------------------------

CommandLine ParseCommandLine(int argc, const char *const *argv)
{
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "";
        if (a.size() < 2 || (a[0] != '-' && a[0] != '/'))
            continue;
        const std::string_view opt = a.substr(1);
        if (opt == "K" || opt == "k") {
            cl.keep = true;
            continue;
        }
        if (opt.size() < 2 || opt[1] != ':')
            continue;
        const std::string_view value = opt.substr(2);
        switch (opt[0]) {
        case 'U':
            // An over-long value is dropped, not cut, and the field keeps what it held.
            if (value.size() <= kMaxOptionValue)
                cl.user = value;
            break;
        case 'L':
            if (value.size() <= kMaxOptionValue)
                cl.library = value;
            break;
        case 'P':
            if (value.empty()) {
                cl.error = "P: names a file that holds the password, or - for standard input";
            } else {
                cl.passwordGiven = true;
                cl.passwordPath = value;
            }
            break;
        default: break;
        }
    }
    return cl;
}

bool ReadPassword(const std::string &path, int fd, std::string *password, std::string *error)
{
    constexpr size_t kMaxFileBytes = 256;
    std::vector<uint8_t> data;
    if (path == "-") {
        uint8_t buf[kMaxFileBytes];
        size_t have = 0;
        // One byte per read, so nothing behind the newline is taken from the descriptor. buf[have]
        // is looked at only after a successful read has filled it; end of input and a read error
        // both end the loop.
        while (have < sizeof buf) {
            const ssize_t n = ::read(fd, buf + have, 1);
            if (n <= 0 || buf[have] == '\n')
                break;
            ++have;
        }
        data.assign(buf, buf + have);
    } else {
        struct stat st {};
        InstFileStatus why = InstFileStatus::Ok;
        const int file = OpenInstallationFile(path.c_str(), &st, &why);
        if (file < 0) {
            *error = "the password file " + path + " cannot be read";
            return false;
        }
        // Owner and mode are checked before any content is read. A single group or other bit
        // refuses the file, so 0640 fails while 0600 and 0400 pass.
        if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO))) {
            ::close(file);
            *error = "the password file " + path + " must belong to the caller and be readable by nobody else";
            return false;
        }
        why = ReadOpenedInstallationFile(file, kMaxFileBytes, data);
        ::close(file);
        if (why != InstFileStatus::Ok) {
            *error = "the password file " + path + " cannot be read";
            return false;
        }
    }
    std::string pw(data.begin(), data.end());
    // The newline must be cut first, since only then is a carriage return the last character:
    // secret\r\nmore ends up as secret.
    if (const size_t nl = pw.find('\n'); nl != std::string::npos)
        pw.resize(nl);
    if (!pw.empty() && pw.back() == '\r')
        pw.pop_back();
    if (pw.empty() || pw.size() > kMaxOptionValue) {
        *error = "the password must have 1 to 8 characters";
        return false;
    }
    *password = std::move(pw);
    return true;
}

// ---- title ----------------------------------------------------------------

std::string TitleForView(std::string_view titleTemplate, std::string_view server, std::string_view viewName)
{
    std::string out;
    for (size_t i = 0; i < titleTemplate.size(); ++i) {
        // %1 becomes the server. Any other placeholder ends the template, taking one blank before
        // it along, and the view name follows with its own separator. A lone % at the very end is
        // copied as it is.
        if (titleTemplate[i] == '%' && i + 1 < titleTemplate.size()) {
            if (titleTemplate[i + 1] == '1') {
                out += server;
                ++i;
                continue;
            }
            if (!out.empty() && out.back() == ' ')
                out.pop_back();
            break;
        }
        out += titleTemplate[i];
    }
    return out + std::string(viewName);
}

// ---- activity rows --------------------------------------------------------

std::vector<StatusRow> DecodeStatusRows(const void *data, size_t size, uint32_t rowCount, size_t rowBytes)
{
    std::vector<StatusRow> rows;
    // With a row shorter than the text offset, the subtraction of that offset below would wrap
    // around to a huge length.
    if (!data || rowBytes < kStatusInsertsOffset)
        return rows;
    const auto *p = static_cast<const uint8_t *>(data);
    const size_t whole = std::min<size_t>(rowCount, size / rowBytes);
    for (size_t r = 0; r < whole; ++r) {
        const uint8_t *row = p + r * rowBytes;
        StatusRow out;
        out.message = bytes::GetLe32(row + kStatusNumberOffset);
        const uint16_t word = bytes::GetLe16(row + kStatusLengthOffset);
        // The length word counts its own two bytes, so 7 means 5 characters of text and 2 or less
        // means none.
        size_t cb = word > 2 ? word - 2u : 0;
        cb = std::min(cb, rowBytes - kStatusInsertsOffset);
        std::string text(reinterpret_cast<const char *>(row + kStatusInsertsOffset), cb);
        if (const size_t nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        size_t i = 0;
        while (out.inserts.size() < kStatusMaxInserts) {
            while (i < text.size() && text[i] == ' ')
                ++i;
            if (i >= text.size())
                break;
            const size_t end = std::min(text.find(' ', i), text.size());
            out.inserts.push_back(text.substr(i, end - i));
            i = end;
        }
        rows.push_back(std::move(out));
    }
    return rows;
}

// ---- object servers -------------------------------------------------------

std::string TrimServerName(std::string_view name)
{
    while (!name.empty() && (IsBlank(name.back()) || name.back() == '\0'))
        name.remove_suffix(1);
    return std::string(name);
}

ObjectServerPick PickObjectServers(const std::vector<IsolatorServer> &isolator, const std::vector<std::string> &library)
{
    constexpr const char *kMainframeObjectServer = "KQZOSKAL";
    constexpr size_t kCompared = 36;
    ObjectServerPick pick;
    // Walking from the end sets the order of the result. Nothing removes duplicates: a server
    // listed twice is picked twice.
    for (auto it = isolator.rbegin(); it != isolator.rend(); ++it) {
        if (it->type == kMainframeObjectServer)
            continue;
        const std::string iso = Upper(std::string_view(it->name).substr(0, kCompared));
        for (const std::string &lib : library) {
            if (Upper(std::string_view(lib).substr(0, kCompared)) != iso)
                continue;
            // A name the network qualifies ("NET.OBJSRV1") is the server's
            // own after its last point: its database and its sub-server go by that.
            const size_t dot = lib.rfind('.');
            const std::string own = dot == std::string::npos ? lib : lib.substr(dot + 1);
            // The short name is what must fit, yet a refused server is reported under its full
            // library name.
            if (ServerNameFits(own))
                pick.servers.push_back(own);
            else
                pick.tooLong.push_back(lib);
        }
    }
    return pick;
}

} // namespace kqz::su
