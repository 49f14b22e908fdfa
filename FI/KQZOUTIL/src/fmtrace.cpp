// The interface trace file: the state decided at the first record, the
// options of KQZFMDUMP, the file, and the writer that turns the record
// descriptions of fmtrace_records.cpp into lines.
//
// Caller memory is never read in place: every record and every text is first
// copied with process_vm_readv on the own process, which answers with an
// error instead of a fault for an address that is not mapped. A record is
// built whole in memory and written with one write under the trace mutex,
// so the file holds whole records only, in the order they were written.
#include "kqzfmtrace.h"
#include "kqzfmutil.h"

#include "kqz/dos_nls.h"
#include "kqz/instfile.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Writes a start and an end record for each interface call into a text file, switched on by an
// environment variable. TraceCallStart and TraceCallEnd first ask OpenCallTrace, which decides
// once whether tracing is on; each then builds its record in a local string, lets RecordWriter
// walk the field descriptions over copied memory, and hands the string to EndTraceRecord. The
// options, the descriptor and the mutex are shared by all threads and are set before the state
// word says On. This first table gives a function number its printed name by position, so an entry
// must keep its place.
const char *const callNames[FM_TRACE_FUNCTIONS] = {
    "QX3ACTIVATEITEM",                // 0
    "QX3ADDCONTENTCLASS",             // 1
    "QX3ADDINDEX",                    // 2
    "QX3ADDWORKBASKETITEM",           // 3
    "QX3CHANGEITEMACCESS",            // 4
    "QX3CHANGEWORKFLOW",              // 5
    "QX3CHECKINITEM",                 // 6
    "QX3CHECKOUTITEM",                // 7
    "QX3CLOSETOC",                    // 8
    "QX3COMPLETEWORKFLOW",            // 9
    "QX3CREATEATTR",                  // 10
    "QX3CREATECLASS",                 // 11
    nullptr,                          // 12
    "QX3CREATEWORKFLOW",              // 13
    "QX3DELETEATTR",                  // 14
    "QX3DELETECLASS",                 // 15
    nullptr,                          // 16
    "QX3DELETEHISTORY",               // 17
    "QX3DELETEINDEX",                 // 18
    "QX3DELETEWORKFLOW",              // 19
    "QX3ENDTRANSACTION",              // 20
    "QX3LISTATEATTRS",                // 21
    nullptr,                          // 22
    nullptr,                          // 23
    nullptr,                          // 24
    nullptr,                          // 25
    nullptr,                          // 26
    "QX3LISTGROUPSOFUSER",            // 27
    "QX3LISTWORKFLOWS",               // 28
    "QX3MODIFYATTR",                  // 29
    "QX3MODIFYCLASS",                 // 30
    nullptr,                          // 31
    "QX3MODIFYWORKFLOW",              // 32
    "QX3GETCONTENTCLASSHANDLERS",     // 33
    "QX3GETNEXTWORKBASKETITEM",       // 34
    "QX3GETOBJECTFILENAME",           // 35
    "QX3GETSUSPENDCRITERIA",          // 36
    "QX3GETTOCUPDATES",               // 37
    "QX3GETWORKBASKETINFO",           // 38
    "QX3GETWORKBASKETITEMPRTY",       // 39
    "QX3GETWORKFLOWINFO",             // 40
    "QX3LISTACCESSLISTS",             // 41
    "QX3LISTCONTENTCLASSES",          // 42
    "QX3LISTHISTORY",                 // 43
    "QX3LISTUSEREXITS",               // 44
    "QX3MODIFYCONTENTCLASS",          // 45
    "QX3GETNEXTWORKBASKETINWORKFLOW", // 46
    "QX3REMOVEFROMWORKFLOW",          // 47
    "QX3REMOVEWORKBASKETITEM",        // 48
    "QX3ROUTEWIPITEM",                // 49
    "QX3SETUSEREXITS",                // 50
    "QX3SETUSERTIMEOUTADJUSTMENT",    // 51
    "QX3SETWORKBASKETITEMPRTY",       // 52
    "QX3STARTTRANSACTION",            // 53
    "QX3STARTWORKFLOW",               // 54
    "QX3SUSPENDITEM",                 // 55
    "QX3TOCSTATUS",                   // 56
    "QX3UPDATEACCESSLIST",            // 57
    nullptr,                          // 58
    "QX3XREFATTR",                    // 59
    "QX3XREFWORKFLOW",                // 60
    "ZARUDIADDFOLDERITEM",            // 61
    "ZARUDICATALOGOBJECT",            // 62
    "ZARUDICHANGEINDEXCLASS",         // 63
    "ZARUDICHANGEOBJECTSMS",          // 64
    "ZARUDICLOSEATTR",                // 65
    "ZARUDICLOSEOBJECT",              // 66
    "ZARUDICOPYOBJECT",               // 67
    "ZARUDICREATEITEM",               // 68
    "ZARUDICREATEOBJECT",             // 69
    "ZARUDIDELETEITEM",               // 70
    "ZARUDIDELETEOBJECT",             // 71
    "ZARUDIDELETEOBJECTREF",          // 72
    "ZARUDIFREE",                     // 73
    "ZARUDIGETATTRINFO",              // 74
    "ZARUDIGETCLASSINDEXES",          // 75
    "ZARUDIGETCLASSINFO",             // 76
    "ZARUDIGETITEMAFFILIATEDTOC",     // 77
    "ZARUDIGETITEMINFO",              // 78
    "ZARUDIGETITEMTYPE",              // 79
    "ZARUDIGETINDEXCLASSVIEW",        // 80
    "ZARUDIGETITEMXREF",              // 81
    "ZARUDIGETSESSIONTYPE",           // 82
    "ZARUDIGETTOC",                   // 83
    "ZARUDIGETITEMSNAPSHOT",          // 84
    "ZARUDIGETTOCDATA",               // 85
    "ZARUDILOGON",                    // 86
    "ZARUDILOGOFF",                   // 87
    nullptr,                          // 88
    "QX3LISTATTRS",                   // 89
    "ZARUDILISTCLASSES",              // 90
    "ZARUDILISTCLASSVIEWS",           // 91
    "ZARUDIOPENITEMATTR",             // 92
    "ZARUDIOPENOBJECT",               // 93
    "ZARUDIOPENOBJECTBYUNAME",        // 94
    "ZARUDIQUERYOBJECT",              // 95
    "ZARUDIREADATTR",                 // 96
    "ZARUDIREADOBJECT",               // 97
    "ZARUDIREMOVEFOLDERITEM",         // 98
    "ZARUDIREOPENOBJECT",             // 99
    "ZARUDIRESIZEOBJECT",             // 100
    "ZARUDISAVEATTR",                 // 101
    "ZARUDISEARCH",                   // 102
    "ZARUDISETINDEXCLASSVIEW",        // 103
    "ZARUDISEEKOBJECT",               // 104
    "ZARUDISTAGEOBJECT",              // 105
    "ZARUDISTORENEWOBJECT",           // 106
    "ZARUDIWRITEATTR",                // 107
    "ZARUDIWRITEOBJECT",              // 108
    "SMSUPDATE",                      // 109
    "SMSDELETE",                      // 110
    "SMSCREATE",                      // 111
    "SMSASSOC",                       // 112
    "SMSDISASSOC",                    // 113
    "SMSQUERY",                       // 114
    "SMSQUERYENT",                    // 115
    "SMSVALIDATE",                    // 116
    "QX3ADDPRIVILEGE",                // 117
    "QX3MODPRIVILEGE",                // 118
    "QX3LSTPRIVILEGE",                // 119
    "QX3DELPRIVILEGE",                // 120
    "QX3ADDUSER",                     // 121
    "QX3MODUSER",                     // 122
    "QX3LSTUSERS",                    // 123
    "QX3DELUSER",                     // 124
    "QX3LSTOBJSERV",                  // 125
    "QX3LISTOBJSERVCOLL",             // 126
    "QX3ADDGROUP",                    // 127
    "QX3MODIFYGROUP",                 // 128
    "QX3LISTGROUPS",                  // 129
    "QX3DELETEGROUP",                 // 130
    "QX3ADDUSERTOGROUP",              // 131
    "QX3REMOVEUSERFROMGROUP",         // 132
    "QX3LISTUSERSINGROUP",            // 133
    "QX3DELETECONTENTCLASS",          // 134
    "QX3GETINDEXCLASSSTATUS",         // 135
    "QX3SETRESERVE",                  // 136
    "QX3DEFINEOBJSERVCOLL",           // 137
    "QX3DEFINEOBJSERV",               // 138
    "QX3TOCCOUNT",                    // 139
    "QX3CREATEWORKBASKET",            // 140
    "QX3DELETEWORKBASKET",            // 141
    "QX3LISTWORKBASKETS",             // 142
    "QX3MODIFYWORKBASKET",            // 143
    "QX3DEFINENATLANG",               // 144
    "QX3LISTNATLANG",                 // 145
    "QX3LISTSERVERS",                 // 146
    "QX3GETLIBSESSIONINFO",           // 147
    "QX3QUERYCLASSPRIV",              // 148
    "QX3GETCONFIGTICKET",             // 149
};

constexpr const char *defaultTraceFile = "FMDUMP.TXT";
constexpr const char *traceVariable = "KQZFMDUMP";
constexpr size_t maxFileName = 299;      // characters of /D that are taken
constexpr size_t maxText = 32768;        // a text without its NUL is cut here
constexpr int maxDepth = 8;              // nested records below an argument block
constexpr ULONG traceMutexWait = 100000; // ms
constexpr mode_t traceFileMode = S_IRUSR | S_IWUSR;

// The options of KQZFMDUMP.
struct TraceOptions {
    std::string file; // empty: the default file
    bool terse = false;
    bool sessionHeaderOnly = false;
};

// Scans for a slash followed by a letter in either case and passes over other characters, so an
// empty value gives the defaults. For "/D/tmp/x.txt /T" the D case takes characters 2 to 11 as the
// file name and moves to the space at 12; the slash at 13 then sets terse. A repeated /D replaces
// the earlier name.
TraceOptions ParseOptions(std::string_view value)
{
    TraceOptions options;
    // The end of a word is the next space at or after from, or the end of the value.
    auto word = [&value](size_t from) {
        const size_t end = value.find(' ', from);
        return end == std::string_view::npos ? value.size() : end;
    };
    size_t i = 0;
    while (i < value.size()) {
        // A slash that is the last character has no letter after it and is skipped here, which
        // keeps the look at i + 1 inside the value.
        if (value[i] != '/' || i + 1 >= value.size()) {
            ++i;
            continue;
        }
        switch (value[i + 1]) {
        case 'D':
        case 'd': {
            const size_t end = word(i + 2);
            // The name is cut at 299 characters, but i moves to the end of the whole word, so
            // slashes inside the name are not taken for options. A bare /D leaves the name empty,
            // which selects the default file.
            options.file = std::string(value.substr(i + 2, std::min(end - (i + 2), maxFileName)));
            i = end;
            break;
        }
        // The word after /O is skipped unread, so a slash in it starts no option.
        case 'O':
        case 'o': i = word(i + 2); break;
        case 'T':
        case 't':
            // Only two characters are consumed, so options may follow each other without a space:
            // "/T/P" sets both.
            options.terse = true;
            i += 2;
            break;
        case 'P':
        case 'p':
            options.sessionHeaderOnly = true;
            i += 2;
            break;
        default: ++i; break;
        }
    }
    return options;
}

enum State : int { Undecided, Off, On };

// One per process. The state word is the only thing a call reads while the
// trace is off; the rest is written once, before the state becomes On.
std::atomic<int> traceState{Undecided};
// Held while the state is decided and while FmTraceReset clears it. Writing a record takes
// traceMutex instead.
std::mutex decideLock;
// -1 means no open file. Together with the state On it makes OpenCallTrace answer false, so no
// record is built when the file could not be opened.
int traceFd = -1;
HMTX traceMutex = 0;
// Stays true across FmTraceReset, so a later decision uses the mutex already made instead of
// creating another.
bool traceMutexMade = false;
TraceOptions traceOptions;

// Opens the trace file empty, owner-only, as a regular file and never through
// a symbolic link that someone put at its name.
int OpenTraceFile(const std::string &name)
{
    const int fd = kqz::OpenInstallationOutput(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0)
        (void)::fchmod(fd, traceFileMode); // a file that was there before keeps no wider rights
    return fd;
}

// Decides the state at the first record of the process; later calls see
// the decision. Returns whether records are written.
bool OpenCallTrace()
{
    // The acquire pairs with the release store below: a thread that sees On also sees the options,
    // the mutex and the descriptor that were written before it.
    const int state = traceState.load(std::memory_order_acquire);
    if (state != Undecided)
        return state == On && traceFd >= 0;
    std::lock_guard lock(decideLock);
    // Looked at again under the lock, because another thread may have decided in the meantime.
    // Deciding twice would open the file with O_TRUNC again and lose the records in it.
    if (traceState.load(std::memory_order_relaxed) == Undecided) {
        const char *value = std::getenv(traceVariable);
        if (!value) {
            traceState.store(Off, std::memory_order_release);
        } else if (!traceMutexMade && sCreateMutexSem(&traceMutex) != 0) {
            // Without the mutex records of concurrent calls would mix.
            traceState.store(Off, std::memory_order_release);
        } else {
            traceMutexMade = true;
            // The variable only has to exist: an empty value gives default options and still turns
            // the trace on.
            traceOptions = ParseOptions(value);
            // A failed open leaves a negative descriptor while the state still becomes On, so the
            // open is not tried again until FmTraceReset.
            traceFd = OpenTraceFile(traceOptions.file.empty() ? defaultTraceFile : traceOptions.file);
            traceState.store(On, std::memory_order_release);
        }
    }
    return traceState.load(std::memory_order_relaxed) == On && traceFd >= 0;
}

// Writes one record whole under the trace mutex. A mutex that cannot be had
// in time does not keep the record from the file.
void EndTraceRecord(const std::string &record)
{
    // The wait ends after 100000 ms, that is 100 seconds. The outcome is kept so that only a mutex
    // that was really obtained is released below.
    const bool held = sRequestMutexSem(traceMutex, traceMutexWait) == 0;
    const char *p = record.data();
    size_t left = record.size();
    while (left > 0) {
        // One write may take only part of the record; the loop goes on from the first byte not yet
        // written and repeats a call that a signal broke off.
        const ssize_t n = ::write(traceFd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, or no progress at all, gives up the rest of the record without telling
        // the caller.
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (held)
        (void)sReleaseMutexSem(traceMutex);
}

// Copies n bytes of the own process at address; false when any of them is
// not readable.
bool CopyOwnMemory(uintptr_t address, void *to, size_t n)
{
    // Zero bytes count as readable at any address, and the system call is not made.
    if (n == 0)
        return true;
    iovec local{to, n};
    iovec remote{reinterpret_cast<void *>(address), n};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    // The call can copy less than asked when the range runs into an unmapped page, and returns -1
    // on failure. Only the full count is a success.
    return got == static_cast<ssize_t>(n);
}

// Copies the NUL-terminated text at address, at most maxText bytes, a page
// at a time so that a text that ends just before an unmapped page is read.
bool CopyOwnText(uintptr_t address, std::string &text)
{
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    text.clear();
    char chunk[4096];
    while (text.size() < maxText) {
        // Counts the bytes up to the next page boundary, so one copy never spans two pages. With
        // 4096-byte pages an address 16 bytes before a boundary gives 16 in the first round and up
        // to 4096 in the following ones.
        size_t n = static_cast<size_t>(page - address % page);
        n = std::min({n, sizeof chunk, maxText - text.size()});
        if (!CopyOwnMemory(address, chunk, n))
            return false;
        const void *nul = std::memchr(chunk, '\0', n);
        if (nul) {
            text.append(chunk, static_cast<size_t>(static_cast<const char *>(nul) - chunk));
            return true;
        }
        text.append(chunk, n);
        address += n;
    }
    // Reached after 32768 bytes without a NUL: the cut text counts as read.
    return true;
}

// Formats through a 512-byte buffer, so one call adds at most 511 characters. Text values can be
// longer and are therefore appended to the string directly. The attribute lets the compiler check
// the arguments against the format.
__attribute__((format(printf, 2, 3))) void Append(std::string &out, const char *format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// Copies the value out of the byte buffer, which does not promise the alignment a direct access
// through a T pointer needs. The caller must pass an offset that keeps the whole T inside the
// record.
template <typename T>
T Read(const std::vector<unsigned char> &record, ULONG offset)
{
    T value;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

// Addresses are printed as signed decimals: one with its top bit set comes out negative, and all
// bits set as -1.
long long AsSigned(uintptr_t value)
{
    return static_cast<long long>(static_cast<intptr_t>(value));
}

// The writer of one record's lines into the record being built.
class RecordWriter {
public:
    // Keeps a reference to the string being built, which must outlive the writer.
    explicit RecordWriter(std::string &out) : out_(out) {}

    // A record at address under path ("" for an argument block or the
    // call's RCSTRUCT; "outer->field->" below a pointer field).
    void Record(const std::string &path, const FMTRACERECORD &record, uintptr_t address, int depth = 0)
    {
        // An empty path prints the record's own type name. Any other path ends in "->", and those
        // two characters are cut, so "hSession->" heads its block as hSession.
        if (path.empty())
            Append(out_, "\nS  %s", record.pszName);
        else
            Append(out_, "\nS  %-30s", path.substr(0, path.size() - 2).c_str());
        if (address == 0) {
            out_ += " = (NULL)";
            return;
        }
        // The whole record is copied before a field is looked at. If one byte of it cannot be
        // read, none of its fields is written; nested records are judged later by copies of their
        // own.
        std::vector<unsigned char> copy(record.ulSize);
        if (!CopyOwnMemory(address, copy.data(), copy.size())) {
            Append(out_, " = INVALID POINTER: %lld", AsSigned(address));
            return;
        }
        Append(out_, " = %lld", AsSigned(address));
        // Both tests come after the line with the address is out, so a shortened record still
        // shows where it lies.
        if (record.fHeaderOnly || (record.fSession && traceOptions.sessionHeaderOnly))
            return;
        for (ULONG i = 0; i < record.ulFields; ++i) {
            const FMTRACEFIELD &field = record.pFields[i];
            // A field with fTraced 0 leaves no line at all, not even its name.
            if (field.fTraced)
                Field(path, field, copy, depth);
        }
    }

    // A text field of a call's results.
    void Text(const std::string &name, uintptr_t address)
    {
        Append(out_, "\nA  %-30s = ", name.c_str());
        TextValue(address);
    }

private:
    // Writes the name, then the value by its kind. FM_TRACE_RECORD goes back into Record with a
    // longer path, which is how nested fields get names such as pSession->szDBName.
    void Field(const std::string &path, const FMTRACEFIELD &field, const std::vector<unsigned char> &record, int depth)
    {
        const std::string name = path + field.pszName;
        Append(out_, "\nA  %-30s = ", name.c_str());
        switch (field.usKind) {
        case FM_TRACE_TEXT: TextValue(Read<uintptr_t>(record, field.ulOffset)); break;
        case FM_TRACE_CHARS: {
            const char *begin = reinterpret_cast<const char *>(record.data() + field.ulOffset);
            // The array need not end in a NUL: at most ulSize bytes are looked at. An empty array
            // prints as (NULL), the same as an empty text.
            const size_t n = strnlen(begin, field.ulSize);
            out_ += n ? std::string(begin, n) : std::string("(NULL)");
            break;
        }
        case FM_TRACE_USHORT: Append(out_, "%d", Read<USHORT>(record, field.ulOffset)); break;
        case FM_TRACE_SHORT: Append(out_, "%d", Read<SHORT>(record, field.ulOffset)); break;
        // Reads four bytes and prints them with a sign, so 0xFFFFFFFF appears as -1.
        case FM_TRACE_ULONG: Append(out_, "%ld", static_cast<long>(Read<int32_t>(record, field.ulOffset))); break;
        case FM_TRACE_LONG: Append(out_, "%ld", static_cast<long>(Read<LONG>(record, field.ulOffset))); break;
        case FM_TRACE_BOOL: out_ += Read<BOOL32>(record, field.ulOffset) ? "TRUE" : "FALSE"; break;
        case FM_TRACE_ADDRESS: Append(out_, "%lld", AsSigned(Read<uintptr_t>(record, field.ulOffset))); break;
        case FM_TRACE_VERSION: {
            // Four single bytes in a row: 2, 4, 0, 1 print as 2.4.0.1.
            const auto *v = record.data() + field.ulOffset;
            Append(out_, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
            break;
        }
        case FM_TRACE_NAME: {
            // A value the table has no name for is shown like an empty text.
            const auto value = Read<uint32_t>(record, field.ulOffset);
            // The value comes from the caller's memory, so it is compared with the table length
            // before it is used as an index. For this kind ulSize counts names, not bytes.
            const char *name = value < field.ulSize && field.ppszNames ? field.ppszNames[value] : nullptr;
            out_ += name && *name ? name : "(NULL)";
            break;
        }
        case FM_TRACE_RECORD: {
            const auto address = Read<uintptr_t>(record, field.ulOffset);
            // The address is printed here and again on the nested header line. A record at depth 8
            // still gets its fields, but its own record pointers stay bare addresses, which also
            // ends pointer loops.
            Append(out_, "%lld", AsSigned(address));
            if (field.pRecord && depth < maxDepth)
                Record(name + "->", *field.pRecord, address, depth + 1);
            break;
        }
        default: break;
        }
    }

    // Nothing for a null text, "(NULL)" for an empty one.
    void TextValue(uintptr_t address)
    {
        if (address == 0)
            return;
        std::string text;
        if (!CopyOwnText(address, text))
            Append(out_, "INVALID POINTER: %lld", AsSigned(address));
        else
            out_ += text.empty() ? std::string("(NULL)") : text;
    }

    std::string &out_;
};

// "%08ld %02d:%02d:%02d.%02d": the calling thread, then the time of day.
std::string TraceTimeStamp()
{
    // Zeroed first, so the stamp holds defined values even if the call leaves the structure alone.
    DATETIME now{};
    (void)DosGetDateTime(&now);
    std::string stamp;
    Append(stamp, "%08ld %02d:%02d:%02d.%02d", static_cast<long>(DosQueryTid()), now.hours, now.minutes, now.seconds,
           now.hundredths);
    return stamp;
}

// Falls back to the number itself for a gap in the name table: 12 gives "Unknown ftn 12".
std::string CallName(ULONG ulFunction)
{
    const char *name = TraceCallName(ulFunction);
    if (*name)
        return name;
    std::string unknown;
    Append(unknown, "Unknown ftn %lu", static_cast<unsigned long>(ulFunction));
    return unknown;
}

char ModeCharacter(USHORT usMode)
{
    switch (usMode) {
    case FM_TRACE_MODE_TRANSACTION: return 'T';
    case FM_TRACE_MODE_SYNC: return 'S';
    case FM_TRACE_MODE_ASYNC: return 'A';
    default: return '?';
    }
}

// The call's code; a record that cannot be read is the dispatcher's 6081.
LONG ReturnCode(const RCSTRUCT *pRC)
{
    // A null pointer and an unreadable one give the same code, so TraceCallStart writes both as a
    // refused call.
    RCSTRUCT rc;
    if (!pRC || !CopyOwnMemory(reinterpret_cast<uintptr_t>(pRC), &rc, sizeof rc))
        return FM_RC_BAD_RCSTRUCT;
    return static_cast<LONG>(rc.ulRC);
}

// The rules look at usParam and the two parameters, not at ulRC. A condition without a case here
// does not apply.
bool ResultApplies(const FMTRACERESULT &rule, const RCSTRUCT &rc)
{
    switch (rule.usCondition) {
    case FM_TRACE_IF_USPARAM_1: return rc.usParam == 1;
    case FM_TRACE_IF_USPARAM_NOT_1: return rc.usParam != 1;
    case FM_TRACE_IF_USPARAM_SET: return rc.usParam != 0;
    case FM_TRACE_IF_PARAM1_SET: return rc.ulParam1 != 0;
    case FM_TRACE_IF_PARAM2_SET: return rc.ulParam2 != 0;
    case FM_TRACE_IF_USPARAM_1_PARAM1: return rc.usParam == 1 && rc.ulParam1 != 0;
    default: return false;
    }
}

void TraceResults(RecordWriter &writer, const RCSTRUCT *pRC, ULONG ulFunction)
{
    const auto rcAddress = reinterpret_cast<uintptr_t>(pRC);
    // Written before the copy below, so a null or unreadable RCSTRUCT still leaves its (NULL) or
    // INVALID POINTER line.
    writer.Record("", FmTraceRcStruct, rcAddress);
    RCSTRUCT rc;
    if (!pRC || !CopyOwnMemory(rcAddress, &rc, sizeof rc))
        return;
    // The loop does not stop at a match: a function may have several rules, and their blocks
    // follow in table order.
    for (ULONG i = 0; i < FmTraceResultCount; ++i) {
        const FMTRACERESULT &rule = FmTraceResults[i];
        if (rule.ulFunction != ulFunction || !ResultApplies(rule, rc))
            continue;
        const uintptr_t at = rule.usAt == FM_TRACE_AT_PARAM2 ? rc.ulParam2 : rc.ulParam1;
        // A rule without a record stands for a plain text. An empty rule name gives an empty path,
        // so the block is headed by its type name.
        if (!rule.pRecord)
            writer.Text(rule.pszName, at);
        else
            writer.Record(*rule.pszName ? std::string(rule.pszName) + "->" : std::string(), *rule.pRecord, at);
    }
}

} // namespace

// Gives an empty string and not a null pointer for a number past the table or a gap in it;
// CallName relies on that when it looks at the first character.
const char *TraceCallName(ULONG ulFunction)
{
    if (ulFunction >= FM_TRACE_FUNCTIONS || !callNames[ulFunction])
        return "";
    return callNames[ulFunction];
}

void TraceCallStart(RCSTRUCT *pRC, USHORT usMode, SIMSESSION * /*hSession*/, ULONG ulFunction, void *pArgBlock)
{
    if (!OpenCallTrace())
        return;
    std::string record;
    const LONG code = ReturnCode(pRC);
    const std::string stamp = TraceTimeStamp();
    const std::string name = CallName(ulFunction);
    // The record begins with a newline instead of ending in one. The mode character right after
    // the S tells this line from the header lines of records, which have two spaces there.
    if (code == 0)
        Append(record, "\nS%c %s %s", ModeCharacter(usMode), stamp.c_str(), name.c_str());
    else
        Append(record, "\nX%c %s %-35s Returned %-5d", ModeCharacter(usMode), stamp.c_str(), name.c_str(),
               static_cast<int>(code));
    // A refused call leaves its refused-call line alone; a call without an
    // argument block has nothing to describe.
    if (!traceOptions.terse && code == 0 && pArgBlock && FmTraceHasArgBlock(ulFunction)) {
        // The test above also answers yes for numbers that have no description, so the pointer is
        // tested as well.
        if (const FMTRACERECORD *args = FmTraceArgRecord(ulFunction)) {
            RecordWriter writer(record);
            writer.Record("", *args, reinterpret_cast<uintptr_t>(pArgBlock));
        }
    }
    EndTraceRecord(record);
}

// The argument block is ignored: an end record describes only the RCSTRUCT and what its parameters
// point at. Unlike the start, it does so for failing calls too.
void TraceCallEnd(RCSTRUCT *pRC, SIMSESSION * /*hSession*/, ULONG ulFunction, void * /*pArgBlock*/)
{
    if (!OpenCallTrace())
        return;
    std::string record;
    Append(record, "\nE  %s %-35s Returned %-5d", TraceTimeStamp().c_str(), CallName(ulFunction).c_str(),
           static_cast<int>(ReturnCode(pRC)));
    if (!traceOptions.terse && FmTraceHasEndRecords(ulFunction)) {
        RecordWriter writer(record);
        TraceResults(writer, pRC, ulFunction);
    }
    EndTraceRecord(record);
}

// Goes back to the state before the first record: the next record reads KQZFMDUMP afresh and opens
// the file empty.
void FmTraceReset(void)
{
    std::lock_guard lock(decideLock);
    if (traceFd >= 0)
        ::close(traceFd);
    traceFd = -1;
    traceOptions = TraceOptions{};
    traceState.store(Undecided, std::memory_order_release);
}
