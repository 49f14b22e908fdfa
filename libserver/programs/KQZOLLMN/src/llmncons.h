// The library server's notice board and its status window, as the main
// program sees them.
//
// The consumer thread owns the endpoint <server>CONS. Children, the jobber,
// the distributor and shutdown send it short notices; it keeps the processor
// pool up to date through ConsumerPool (the main program's pool, under its
// pool mutex), counts statistics, writes LBLSStat.txt in the debug modes and
// forwards what a watcher cares about to the registered monitors, the status
// window among them. Notices that change the pool or stop the consumer
// (10001, 10004, 10043, 10006) count only when the isolator says the sending
// process is one of this server's own (ConsumerPool::IsOwnProcess): a client
// that found the endpoint's name cannot fail processors or stop the server.
//
// Every record that crosses a process (the notices, the monitor registration
// and its reply, the monitor event) has one encoder and one decoder here, and
// every notice's size is checked against what it claims before a field is
// read: a bad notice is dropped and logged.
//
// The status window ("Stats Window") runs on the main thread. It gets its
// start (10000, an LsStatusStart that lives as long as the window), the
// distributor's "server up" (10007) and start failure (10008), the timer
// stop and start (4010, 4015), monitor events (4097, which it frees) and the
// menu commands. Its settings and history live in LsDisplay, which the main
// program keeps (KQZOLLMN.INI is read and written by LLsReadWriteIni).
#ifndef KQZ_LLMNCONS_H
#define KQZ_LLMNCONS_H

#include "kqz/dos_base.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqzfield.h"
#include "kqzli.h"
#include "kqzllqx.h"
#include "kqzllses.h"
#include "kqztrace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::llmn {

// ---- notice codes (offset 16 of every notice) ----------------------------------

constexpr uint16_t kNtcFailed = 10001, kNtcStopProcessor = 10003, kNtcEnded = 10004, kNtcStop = 10006,
                   kNtcQueryExpr = 10025, kNtcViewGenEnded = 10029, kNtcRegister = 10037, kNtcRegistered = 10038,
                   kNtcRefused = 10039, kNtcDeregister = 10040, kNtcPassed = 10041, kNtcPassFailed = 10042,
                   kNtcReady = 10043, kNtcViewGenStarted = 10044, kNtcJobberWaiting = 10045, kNtcJobberEnding = 10046,
                   kNtcAttrGenStarted = 10047, kNtcAttrGenEnded = 10048, kNtcTick = 10049, kNtcLoggedOn = 10053,
                   kNtcLoggedOff = 10054;

// ---- window messages ------------------------------------------------------------

constexpr ULONG kWmStart = 10000;                     // status window: mp1 LsStatusStart*
constexpr ULONG kWmProcessorFailed = 10001;           // main window: a processor failed (mp1 its process id)
constexpr ULONG kWmServerUp = 10007;                  // status window: mp1 the distributor window
constexpr ULONG kWmStartFailed = 10008;               // status window: mp1 the code
constexpr ULONG kWmAccept = 10012, kWmRefuse = 10013; // distributor window
constexpr ULONG kWmTimerStop = 4010, kWmTimerStart = 4015;
constexpr ULONG kWmMonitorEvent = ISO_WM_MESSAGE; // mp1 the size, mp2 the event (FreeWindowEvent gives it back)
// What a window monitor's own isolator endpoint receives (the consumer's
// session to it, or a stranger's message): mp2 is freed with IsoFreeMsg, unread.
constexpr ULONG kWmMonitorEndpoint = ISO_WM_MESSAGE + 1;

// Sizes.
constexpr ULONG kControlSize = 60;       // the 60-byte control message (10001, 10003, 10006, 10041 ...)
constexpr ULONG kEventSize = 1086;       // monitor events and generation notices
constexpr ULONG kRegistrationSize = 175; // monitor registration, deregistration and reply
constexpr ULONG kStatsHeadSize = 112, kStatsEntrySize = 12; // 10004: 112 + 12 n
constexpr size_t kNameMax = 35;                             // names in notices and of monitors

// Offsets shared by the notices.
namespace at {
constexpr size_t kCode = 16, kName = 20, kValue = 56;
// statistics (10004)
constexpr size_t kUser = 60, kBlocks = 87, kMilliseconds = 89, kOrders = 93, kEntries = 95;
constexpr size_t kEntryCode = 4, kEntryCount = 6, kEntryMilliseconds = 8; // within an entry
// generation notices and monitor events
constexpr size_t kNumber = 62, kGenName = 64, kGenName2 = 73, kStatus = 82;
constexpr size_t kGenNameSize = 9;
// registration (10037, 10040) and its reply
constexpr size_t kMonitor = 24, kNetId = 60, kNetParm = 124, kNetType = 141, kProcessors = 150, kWindowDelivery = 167,
                 kWindow = 171;
constexpr size_t kNetIdSize = 64, kNetParmSize = 17;
} // namespace at
static_assert(at::kWindow + 4 == kRegistrationSize, "the registration is 175 bytes");
static_assert(at::kEntries + 2 <= kStatsHeadSize && at::kEntryMilliseconds + 4 == kStatsEntrySize,
              "the statistics head is 112 bytes, an entry 12");
static_assert(at::kStatus + 2 <= at::kBlocks && at::kMilliseconds + 4 <= kEventSize, "the event's fields fit");

namespace detail {
inline void PutText(uint8_t *m, size_t width, const std::string &t)
{
    std::memcpy(m, t.data(), std::min(t.size(), width));
}
inline std::string GetText(const uint8_t *m, size_t width)
{
    const auto *p = reinterpret_cast<const char *>(m);
    return std::string(p, strnlen(p, width));
}
} // namespace detail

// The code of a notice of cb bytes; 0 when it is too short to hold one.
inline uint16_t NoticeCode(const void *msg, ULONG cb)
{
    return msg && cb >= at::kCode + 2 ? field::Get16(static_cast<const uint8_t *>(msg) + at::kCode) : 0;
}

// Whether a notice of cb bytes has the size its code asks for (the counted
// notices: exactly the size their count gives); codes the consumer ignores pass.
inline bool NoticeSizeOk(const void *msg, ULONG cb)
{
    const auto *m = static_cast<const uint8_t *>(msg);
    switch (NoticeCode(msg, cb)) {
    case 0: return false;
    case kNtcEnded:
        return cb >= kStatsHeadSize && cb == kStatsHeadSize + kStatsEntrySize * field::Get16(m + at::kEntries);
    case kNtcQueryExpr:
        return cb >= ls::qx::kReportHead && cb == ls::qx::ReportSize(field::Get16(m + ls::qx::kReportCountAt));
    case kNtcRegister:
    case kNtcDeregister: return cb == kRegistrationSize;
    case kNtcViewGenEnded:
    case kNtcViewGenStarted:
    case kNtcAttrGenStarted:
    case kNtcAttrGenEnded: return cb >= kEventSize;
    case kNtcFailed:
    case kNtcStop:
    case kNtcPassed:
    case kNtcPassFailed:
    case kNtcReady:
    case kNtcJobberWaiting:
    case kNtcJobberEnding:
    case kNtcTick:
    case kNtcLoggedOn:
    case kNtcLoggedOff: return cb >= kControlSize;
    default: return true;
    }
}

// ---- the statistics notice (10004) ----------------------------------------------

struct OrderTime {
    uint16_t code = 0;
    uint16_t count = 0;
    uint32_t milliseconds = 0;
    bool operator==(const OrderTime &) const = default;
};
struct Statistics {
    std::string processor;
    std::string user;
    uint16_t blocks = 0;
    uint32_t milliseconds = 0;
    std::vector<OrderTime> entries;
};
// msg: kStatsHeadSize + kStatsEntrySize * entries bytes, its isolator header filled by the allocator.
inline void EncodeStatistics(void *msg, const Statistics &s)
{
    auto *m = static_cast<uint8_t *>(msg);
    const size_t cb = kStatsHeadSize + kStatsEntrySize * s.entries.size();
    std::memset(m + sizeof(ISOMSGHDR), 0, cb - sizeof(ISOMSGHDR));
    field::Put16(m + at::kCode, kNtcEnded);
    detail::PutText(m + at::kName, kNameMax, s.processor);
    detail::PutText(m + at::kUser, 26, s.user);
    field::Put16(m + at::kBlocks, s.blocks);
    field::Put32(m + at::kMilliseconds, s.milliseconds);
    field::Put16(m + at::kEntries, static_cast<uint16_t>(s.entries.size()));
    uint8_t *e = m + kStatsHeadSize;
    for (const OrderTime &t : s.entries) {
        field::Put16(e + at::kEntryCode, t.code);
        field::Put16(e + at::kEntryCount, t.count);
        field::Put32(e + at::kEntryMilliseconds, t.milliseconds);
        e += kStatsEntrySize;
    }
}
// False unless NoticeSizeOk holds for a 10004.
inline bool DecodeStatistics(const void *msg, ULONG cb, Statistics &s)
{
    if (NoticeCode(msg, cb) != kNtcEnded || !NoticeSizeOk(msg, cb))
        return false;
    const auto *m = static_cast<const uint8_t *>(msg);
    s.processor = detail::GetText(m + at::kName, kNameMax + 1);
    s.user = detail::GetText(m + at::kUser, 27);
    s.blocks = field::Get16(m + at::kBlocks);
    s.milliseconds = field::Get32(m + at::kMilliseconds);
    const uint16_t n = field::Get16(m + at::kEntries);
    s.entries.clear();
    const uint8_t *e = m + kStatsHeadSize;
    for (uint16_t i = 0; i < n; ++i, e += kStatsEntrySize)
        s.entries.push_back({field::Get16(e + at::kEntryCode), field::Get16(e + at::kEntryCount),
                             field::Get32(e + at::kEntryMilliseconds)});
    return true;
}

// ---- the query-expression notice (10025) ----------------------------------------------

// The notice has its one encoder and decoder where the children write it
// (kqzllqx.h); the consumer reads it through that decoder into its own view.
using ExprNode = ls::qx::ReportNode;
struct QueryExprNotice {
    uint16_t mode = 0; // the search's compile option
    uint16_t view = 0;
    std::vector<ExprNode> nodes;
};
// False unless the notice is a 10025 of the size its count gives.
inline bool DecodeQueryExpr(const void *msg, ULONG cb, QueryExprNotice &q)
{
    if (NoticeCode(msg, cb) != kNtcQueryExpr)
        return false;
    ExprNode nodes[LS_EXPR_MAX_NODES];
    uint16_t n = 0;
    int16_t view = 0;
    if (!ls::qx::DecodeReport(msg, cb, q.mode, view, nodes, n))
        return false;
    q.view = static_cast<uint16_t>(view);
    q.nodes.assign(nodes, nodes + n);
    return true;
}

// ---- the 60-byte control message ---------------------------------------------------

struct Control {
    uint16_t code = 0;
    std::string name;
    uint32_t value = 0; // a process id
};
inline void EncodeControl(void *msg, const Control &c)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, kControlSize - sizeof(ISOMSGHDR));
    field::Put16(m + at::kCode, c.code);
    detail::PutText(m + at::kName, kNameMax, c.name);
    field::Put32(m + at::kValue, c.value);
}
// False for a message shorter than 60 bytes.
inline bool DecodeControl(const void *msg, ULONG cb, Control &c)
{
    if (!msg || cb < kControlSize)
        return false;
    const auto *m = static_cast<const uint8_t *>(msg);
    c.code = field::Get16(m + at::kCode);
    c.name = detail::GetText(m + at::kName, kNameMax + 1);
    c.value = field::Get32(m + at::kValue);
    return true;
}

// ---- monitor events and generation notices (1086 bytes) ----------------------------

struct MonitorEvent {
    uint16_t code = 0;
    uint32_t value = 0;  // a process id where the notice concerns a processor
    uint16_t blocks = 0; // request blocks since the last tick
    uint32_t milliseconds = 0;
    uint16_t number = 0; // generation notices: the class or view number
    std::string name;    // its module's name
    std::string name2;
    uint16_t status = 0; // generation ended: its result
};
inline void EncodeMonitorEvent(void *msg, const MonitorEvent &e)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, kEventSize - sizeof(ISOMSGHDR));
    field::Put16(m + at::kCode, e.code);
    field::Put32(m + at::kValue, e.value);
    field::Put16(m + at::kNumber, e.number);
    detail::PutText(m + at::kGenName, at::kGenNameSize - 1, e.name);
    detail::PutText(m + at::kGenName2, at::kGenNameSize - 1, e.name2);
    field::Put16(m + at::kStatus, e.status);
    field::Put16(m + at::kBlocks, e.blocks);
    field::Put32(m + at::kMilliseconds, e.milliseconds);
}
// Also reads a generation notice (the same fields); false below 1086 bytes.
inline bool DecodeMonitorEvent(const void *msg, ULONG cb, MonitorEvent &e)
{
    if (!msg || cb < kEventSize)
        return false;
    const auto *m = static_cast<const uint8_t *>(msg);
    e.code = field::Get16(m + at::kCode);
    e.value = field::Get32(m + at::kValue);
    e.number = field::Get16(m + at::kNumber);
    e.name = detail::GetText(m + at::kGenName, at::kGenNameSize);
    e.name2 = detail::GetText(m + at::kGenName2, at::kGenNameSize);
    e.status = field::Get16(m + at::kStatus);
    e.blocks = field::Get16(m + at::kBlocks);
    e.milliseconds = field::Get32(m + at::kMilliseconds);
    return true;
}

// At most so many monitors are served at once; a registration beyond them is refused.
constexpr size_t kMonitorsMax = 64;

// ---- monitor events posted to a window of this process ------------------------------
//
// The consumer posts a window monitor's event (kWmMonitorEvent) in a block
// that NewWindowEvent made and the window gives back with FreeWindowEvent,
// or the consumer itself when the post fails: the one allocator and the one
// free of such an event. At most kWindowEventsMax are out at once; a window
// that does not keep up (its thread held by a box, say) misses the events
// beyond them rather than holding the server's memory for them.
constexpr size_t kWindowEventsMax = 256;
// kEventSize bytes with the isolator header's size and code filled in; null
// when kWindowEventsMax are out or there is no memory.
void *NewWindowEvent();
void FreeWindowEvent(void *event);
// How many are out now.
size_t WindowEventsOut();

// ---- monitor registration (10037), deregistration (10040) and reply (10038/10039) --

struct Registration {
    uint16_t code = 0;
    std::string monitor; // its own isolator server name, at most 35 characters
    std::string netId;   // as the network table holds it
    std::string netParm;
    char netType = 0;
    uint32_t windowDelivery = 0; // 1: post window message 4097 to `window`
    uint32_t window = 0;
    uint16_t processors = 0; // the reply's N
};
inline void EncodeRegistration(void *msg, const Registration &r)
{
    auto *m = static_cast<uint8_t *>(msg);
    std::memset(m + sizeof(ISOMSGHDR), 0, kRegistrationSize - sizeof(ISOMSGHDR));
    field::Put16(m + at::kCode, r.code);
    detail::PutText(m + at::kMonitor, kNameMax, r.monitor);
    detail::PutText(m + at::kNetId, at::kNetIdSize - 1, r.netId);
    detail::PutText(m + at::kNetParm, at::kNetParmSize - 1, r.netParm);
    m[at::kNetType] = static_cast<uint8_t>(r.netType);
    field::Put16(m + at::kProcessors, r.processors);
    field::Put32(m + at::kWindowDelivery, r.windowDelivery);
    field::Put32(m + at::kWindow, r.window);
}
// False unless the message is 175 bytes.
inline bool DecodeRegistration(const void *msg, ULONG cb, Registration &r)
{
    if (!msg || cb != kRegistrationSize)
        return false;
    const auto *m = static_cast<const uint8_t *>(msg);
    r.code = field::Get16(m + at::kCode);
    r.monitor = detail::GetText(m + at::kMonitor, kNameMax + 1);
    r.netId = detail::GetText(m + at::kNetId, at::kNetIdSize);
    r.netParm = detail::GetText(m + at::kNetParm, at::kNetParmSize);
    r.netType = static_cast<char>(m[at::kNetType]);
    r.processors = field::Get16(m + at::kProcessors);
    r.windowDelivery = field::Get32(m + at::kWindowDelivery);
    r.window = field::Get32(m + at::kWindow);
    return true;
}

// ---- what the consumer needs of the main program ------------------------------------

// The processor pool as the consumer changes it. Every call takes and releases
// the pool mutex itself. Results of the changes:
enum class PoolChange {
    Changed,   // done (the event is forwarded)
    Unchanged, // nothing to do: the processor was already dormant or failed
    Unknown,   // no processor has that name
    Broken,    // the pool mutex or the dormant event failed: the consumer ends
};
class ConsumerPool {
public:
    virtual ~ConsumerPool() = default;
    // Whether the process is one of this server's own: the main program, its
    // jobber, or a processor whose start handshake gave that process id.
    virtual bool IsOwnProcess(uint32_t pid) = 0;
    // The process id of the processor of that name; 0 when there is none.
    virtual uint32_t ProcessIdOf(const std::string &name) = 0;
    // N, the number of processors (a monitor's registration reply carries it).
    virtual uint16_t ProcessorCount() = 0;
    // The end of a session: an active processor becomes dormant (its link at the
    // end of the dormant list, the dormant event posted). *pid: its process id.
    virtual PoolChange MakeDormant(const std::string &name, uint32_t *pid) = 0;
    // A processor reported failure: PROC_FAILED, out of the dormant list.
    virtual PoolChange MarkFailed(const std::string &name, uint32_t *pid) = 0;
    // Stopped at shutdown: no session, no process id, PROC_INANIMATE.
    virtual PoolChange MakeInanimate(const std::string &name, const char *caller) = 0;
    // Takes the static-query and query-expression tables' mutexes (60 s each);
    // *current tells whether both tables are up to date. 0, or 7437 with
    // nothing held; Release gives back what Take took.
    virtual APIRET TakeExpressionTables(bool *current) = 0;
    virtual void ReleaseExpressionTables() = 0;
    // Hands the jobber a job on the server's jobber session (under the pool
    // mutex, as the session changes when the jobber is started again): 0 or
    // the send's code.
    virtual APIRET SubmitJob(uint16_t code, const void *data)
    {
        (void)code;
        (void)data;
        return 7474;
    }
};

// What the consumer thread is started with; the main program keeps it alive
// until the consumer event says the thread has ended.
struct ConsumerSetup {
    std::string server;         // short server name: the endpoint is <server>CONS
    uint32_t debugMode = 0;     // not 0: LBLSStat.txt after every session
    std::string statsFile;      // LOG/<server>/LBLSStat.txt under the root
    HLOG log = nullptr;         // the main program's component log
    HWND mainWindow = 0;        // gets 10001 for a failed processor
    HWND distributorWindow = 0; // gets 4010/4015 while expression tables are held
    ConsumerPool *pool = nullptr;
    HEV consumerEvent = 0;          // posted when the consumer is ready and when it ends
    uint32_t sharedMemoryInUse = 0; // 0: taken from the server's memory group at the start
    // What registering search shapes needs: the server's session block (its
    // control data and names; the consumer keeps a copy of its own) and the
    // library database, which the consumer uses on its own connection once a
    // shape is reported. Without a block shapes are not registered.
    const LS_SESSION_DATA *session = nullptr;
    std::string database;
};

// The isolator server name of the consumer: <server>CONS.
inline std::string ConsumerName(const std::string &server)
{
    return (server + "CONS").substr(0, kNameMax);
}

// ---- the status window's data ---------------------------------------------------------

struct LsSample {
    uint32_t blocks = 0;
    uint32_t milliseconds = 0;
    uint32_t average = 0; // milliseconds per block, 0 without blocks
};
enum : uint16_t { kRingSeconds = 0, kRingMinutes = 1, kRingHours = 2 };
constexpr size_t kRingSlots = 60;
enum LsColour : size_t {
    kClrBackground,
    kClrText,
    kClrGraph,
    kClrTimeLine,
    kClrBlockLine,
    kClrBusy,
    kClrIdle,
    kColours
};

// The status window's settings (KQZOLLMN.INI), history and figures, kept by the
// main program for the life of the process.
struct LsDisplay {
    int32_t colours[kColours] = {};
    uint16_t history = 0, historyLabel = 0, historyItem = 0;
    uint16_t timeScale = 0, timeLabel = 0, timeItem = 0;
    uint16_t countScale = 0, countLabel = 0, countItem = 0;
    LsSample rings[3][kRingSlots] = {};
    uint16_t positions[3] = {};
    int16_t normalX = 0, normalY = 0, minimizedX = 0, minimizedY = 0, width = 0, height = 0;
    uint16_t windowState = 0; // 0 normal, 1 minimized, 2 maximized
    uint16_t paused = 1;
    uint32_t ticks = 0;
    uint32_t blocksSinceStart = 0;
    int32_t usersLoggedOn = 0;
    char startTime[40] = {};
    char pausedSince[40] = {};
    char labels[5][40] = {}; // resource strings 26, 30, 31, 44, 28
};

// The status window's start (message 10000): what it needs of the main program.
struct LsStatusStart {
    std::string fullServer; // the public endpoint's name
    std::string server;     // short name
    std::string iniFile;    // <root>/KQZOLLMN.INI
    HMODULE resources = 0;  // the resource module KQZOLLMN
    HWND mainWindow = 0;    // the frame
    LsDisplay *display = nullptr;
    // Starts the distributor thread (the main program's); 0 or a code.
    APIRET (*startDistributor)(void *arg) = nullptr;
    void *distributorArg = nullptr;
    // Shows the text of a code in an error box and ends the program.
    void (*showError)(void *arg, uint32_t code) = nullptr;
    void *showErrorArg = nullptr;
};

} // namespace kqz::llmn

extern "C" {

/* The consumer thread (argument: a kqz::llmn::ConsumerSetup). Posts the
 * setup's consumer event once <server>CONS is registered, and again when it
 * ends; a consumer that could not register its endpoint never posts it. */
void LLsConsumerThread(void *pSetup);
/* Starts LLsConsumerThread on a thread of its own: 0 or 7288. */
APIRET LLsStartConsumer(kqz::llmn::ConsumerSetup *pSetup);
/* Stops one dormant processor at shutdown: asks it with 10003 on its session,
 * waits up to 60 s for its answer, ends the session and makes its record
 * inanimate. 0; 7474 (no answer, a failed send or end); 7449 (no message);
 * 7437 (the pool mutex). */
APIRET LLsConsumeProcessor(HLOG hLog, const char *pszCaller, kqz::llmn::ConsumerPool *pPool, ISOCONNECTION *pConn,
                           ISOSESSION *pSession, const char *pszProcessor);

/* Registers the class "Stats Window" on the thread's anchor block. */
BOOL LLsRegisterStatsWindow(HAB hab);
MRESULT StatsWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* KQZOLLMN.INI: mode 1 reads into the display data, mode 2 writes it (the
 * frame's size and position taken first while it is normal). Both load the
 * five labels from the resource module. 0, or 1 when the file cannot be
 * written. */
ULONG LLsReadWriteIni(ULONG ulMode, kqz::llmn::LsDisplay *pDisplay, const char *pszFile, HWND hwndFrame,
                      HMODULE hmodResources);
}

#endif
