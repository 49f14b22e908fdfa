// What the monitor engine's own files share beyond kqzlbmn.h: the anchor, the
// processor table, and the steps of start-up and shutdown.
//
// The anchor lives on the distributor thread for one start and its shutdown.
// The pool (the processor table, its six counts and the dormant queue)
// changes only under the anchor's pool mutex; the counts always add up to the
// number of processors. The consumer thread, the distributor window and the
// keeper (which notices processes that ended without telling and gives failed
// processors new processes) share it. Nothing here crosses a process.
#ifndef KQZ_LBMN_INT_H
#define KQZ_LBMN_INT_H

#include "kqzlbmn.h"

#include "kqzlbctl.h"
#include "kqzlbproc.h"
#include "kqzli.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqz::lbmn {

// ---- Waits ----------------------------------------------------------------------
//
// The waits of the Parts stay in the program. KQZLBMNWAIT (milliseconds)
// replaces the monitor's own (a processor's handshake and stop, the
// consumer's start and end), KQZLBMNPAUSE (milliseconds) the pauses after a
// failed start and at the end of a shutdown; the children's handshakes and
// stops follow the family's KQZLBSWAIT (kqzlbproc.h).
constexpr ULONG kHandshakeMs = 60000;
constexpr ULONG kDebugHandshakeMs = 300000;
constexpr ULONG kConsumerStartMs = 60000;
constexpr ULONG kConsumerEndMs = 30000;
constexpr ULONG kProcessorStopMs = 60000;
constexpr ULONG kFailedStartPauseMs = 10000;
constexpr ULONG kShutdownPauseMs = 5000;
constexpr ULONG kTickMs = 1000;
ULONG Wait(ULONG normal);
ULONG Pause(ULONG normal);
// The handshake wait of a child or processor, under the debugger or not.
ULONG HandshakeWait(bool debug);

// A failed processor's record gets a new process: at once when the process
// served for a while; after kRestartFirstMs, doubled for each quick failure in
// a row up to kRestartMaxMs, when it failed within kQuickFailureMs of its start.
constexpr uint64_t kQuickFailureMs = 10000;
constexpr uint64_t kRestartFirstMs = 1000;
constexpr uint64_t kRestartMaxMs = 60000;
uint64_t RestartDelayMs(uint32_t quickFailures);
uint64_t NowMs();

// ---- Codes --------------------------------------------------------------------------

constexpr APIRET kRcBadArgs = 9874, kRcServerActive = 9802, kRcDatabase = 9718, kRcIsolator = 9806, kRcTables = 9720,
                 kRcConsumer = 9719, kRcProcessors = 9721, kRcIsoFailed = 9889, kRcMemory = 9886, kRcInternal = 9893,
                 kRcSpawn = 9891, kRcConsume = 9892, kRcRecovery = 9873, kRcVolumes = 9881, kRcVolumeStatus = 9905,
                 kRcSql = 9861, kRcStaging = 9717, kRcStagingFs = 9894, kRcFsQuery = 9883, kRcStagingDir = 9805,
                 kRcDosError = 9722, kRcMounter = 9845, kRcDestager = 9846, kRcPurger = 9847, kRcMigrator = 9848;
// Problem reports of the monitor.
constexpr ULONG kPrbStart = 9850, kPrbStop = 9851, kPrbComponentUp = 9800, kPrbComponentDown = 9801, kPrbStarted = 9807,
                kPrbStopped = 9808, kPrbChildEnded = 9827;
constexpr const char *kComponent = "DAZE";

// ---- The processor table ---------------------------------------------------------

enum LBS_PROC_STATE : uint8_t {
    PROC_INANIMATE = 0,
    PROC_ACTIVE = 1,
    PROC_DORMANT = 2,
    PROC_LAUNCHING = 3,
    PROC_STOPPING = 4,
    PROC_FAILED = 5,
};
constexpr int kStates = 6;
// The anchor's counts are kept in this order: inanimate, dormant, active,
// failed, launching, stopping.
enum LBS_COUNT : int { CNT_INANIMATE, CNT_DORMANT, CNT_ACTIVE, CNT_FAILED, CNT_LAUNCHING, CNT_STOPPING };
constexpr LBS_COUNT kCountOf[kStates] = {CNT_INANIMATE, CNT_ACTIVE,   CNT_DORMANT,
                                         CNT_LAUNCHING, CNT_STOPPING, CNT_FAILED};

struct LBS_PROCESSOR {
    char szName[36];      // "%08u" of its index
    uint8_t ucState;      // LBS_PROC_STATE
    ISOSESSION *hSession; // the monitor's session to the processor's endpoint
    std::time_t changed;
    PID pid;
    uint16_t usIndex;
    ULONG ulSessionId;
    // Beyond the Part's fields: the replacement of a failed process.
    uint64_t ullStartedMs;
    uint64_t ullRestartMs;
    uint32_t ulQuickFailures;
    bool fEndNoticed; // its end without telling was reported to the consumer
};

// A child of the family: its kernel session, process and the monitor's session to it.
struct LBS_CHILD {
    ULONG ulSession = 0;
    PID pid = 0;
    ISOSESSION *hSession = nullptr;
    bool fEndReported = false;
};

// One registered monitor client of the consumer.
struct LBS_MONITOR_CLIENT {
    char szName[LBS_MONMSG_NAME_LEN];
    char szNetId[LBS_MONMSG_NETID_LEN + 1];
    char szNetId2[LBS_MONMSG_NETID2_LEN + 1];
    char chNetType;
    ISOSESSION *hSession;
    bool fActive;
    uint32_t fWindow;
    HWND hwnd;
    // The network-table entry the consumer made to reach it (empty: none),
    // held only while the client is served.
    char szEntry[ISO_NAME_LEN];
};

struct LBS_MONITOR_ANCHOR {
    char szServerName[36];
    HMTX hServerSysSem = 0;
    HWND hwndNotify = 0;
    LBS_CONTROL *pControl = nullptr;
    HEV hConsRamSem = 0;
    LBS_CHILD purger, migrator, destager, mounter;
    HWND hwndMounter = 0;
    uint32_t *pLevel = nullptr;
    std::mutex pool; // hPMTRamSem
    HEV hProcDormantRamSem = 0;
    uint16_t usMaxProcessors = 0;
    int16_t asCounts[kStates] = {};
    std::vector<LBS_PROCESSOR> processors;
    std::deque<uint16_t> dormant;

    // Beyond the Part's fields.
    LBS_PARENT_PARMS *pParms = nullptr;
    ULONG ulDebug = 0;        // LBSDEBUG
    double dStagedBytes = 0;  // the staged files counted at start-up
    uint16_t fConsistent = 1; // no file in transition was left in staging
    ISOCONNECTION *hConn = nullptr;
    ISOSERVER *hProdInit = nullptr; // while processors are started
    HWND hwndDistributor = 0;
    bool fDatabase = false;
    bool fConsumerRunning = false;
    std::thread consumer;
    bool fConsumerDetached = false; // a consumer that did not end in time still uses the anchor
    std::thread keeper;
    std::atomic<bool> fStopping{false};
    ISOSESSION *hKeeperConsumer = nullptr;
    // Processors that died, with when the keeper saw it: their claims are broken once
    // the database has finished with them (the keeper thread's only).
    std::vector<std::pair<PID, uint64_t>> ended;
    uint64_t ullNextBreakMs = 0;
    bool fKeeperDatabase = false;            // the keeper thread uses the database
    std::vector<LBS_MONITOR_CLIENT> clients; // the consumer thread's only
    ISOCONNECTION *hConsumerConn = nullptr;  // the consumer thread's own
    uint32_t ulStatRequests = 0, ulStatBusyMs = 0;
    std::string argTail; // user id and password for the processors' command lines
    std::string password;
};

// Pool operations; the caller holds the pool mutex.
void LbsChangeProcessorState(const char *pszCaller, LBS_PROCESSOR *p, uint8_t ucNewState, int16_t *pasCounts);
LBS_PROCESSOR *LbsFindDormantProcessor(LBS_MONITOR_ANCHOR *a);
LBS_PROCESSOR *LbsFindInanimateProcessor(LBS_MONITOR_ANCHOR *a);
LBS_PROCESSOR *LbsFindProcessorByName(const char *pszName, LBS_MONITOR_ANCHOR *a);
std::string ProcessorName(uint16_t index);
// The processor table of n entries, every one inanimate.
void MakeProcessorTable(LBS_MONITOR_ANCHOR *a, uint16_t n);

// ---- Steps ----------------------------------------------------------------------------

// The error slot: the first failure that formats a text keeps it.
void SetError(LBS_PARENT_PARMS *parms, APIRET code, const char *ins1 = nullptr, const char *ins2 = nullptr,
              const char *ins3 = nullptr);
void Report(ULONG msg, ULONG severity, const std::string &i1 = {}, const std::string &i2 = {},
            const std::string &i3 = {});
void Trace(const std::string &text);

APIRET LbsInitializeServer(const char *pszShortName, const char *pszFullName, const char *pszConfigId,
                           uint32_t fVerbose, ISOCONNECTION **phConn, ISOSERVER **phPublic, ISOSESSION **phConsumer,
                           HWND hwndDistributor, HWND hwndNotify, LBS_MONITOR_ANCHOR *a, LBS_PARENT_PARMS *parms);
APIRET LbsTerminateServer(ISOCONNECTION *hConn, ISOSERVER *hPublic, ISOSESSION *hConsumer, LBS_MONITOR_ANCHOR *a);
APIRET LbsInitializeControlAndTables(LBS_PARENT_PARMS *parms, LBS_MONITOR_ANCHOR *a, const char *pszConfigId);
APIRET LbsInitializeStagingArea(LBS_PARENT_PARMS *parms, LBS_STAGING *pStage, LBS_MONITOR_ANCHOR *a);
APIRET LbsInitializeConsumer(LBS_MONITOR_ANCHOR *a, ISOCONNECTION *hConn, ISOSESSION **phConsumer);
APIRET LbsProduceDormantProcessors(ISOCONNECTION *hConn, const char *pszArgTail, LBS_MONITOR_ANCHOR *a);
APIRET LbsConsumeProcessor(const char *pszCaller, LBS_MONITOR_ANCHOR *a, ISOCONNECTION *hConn, LBS_PROCESSOR *p);
APIRET LbsDistributeInitClient(LBS_MONITOR_ANCHOR *a, void *pRequest, ISOSERVER *hPublic, ISOSESSION *hConsumer);

// Sends a 107-byte control message with the opcode, name and process id: 0 or the send's code.
APIRET SendControl(HISO h, uint16_t opcode, const char *name = nullptr, PID pid = 0);

// The keeper: notices processors and children that ended without telling,
// and starts new processes for failed processors when they are due.
void StartKeeper(LBS_MONITOR_ANCHOR *a);
void StopKeeper(LBS_MONITOR_ANCHOR *a);
void KeepFamily(LBS_MONITOR_ANCHOR *a);

// The volume check's text and verdict for the labels of drives C: to Z:, as
// LbsInitializeControlAndTables builds them (the lookups are the caller's).
struct DriveLabel {
    char letter;
    bool queried;      // false: the label could not be read
    std::string label; // empty: the drive has no label
};
struct VolumeCheck {
    std::string lines; // without the heading
    bool statusProblem = false;
    bool warning = false;
    APIRET scanError = 0;
};
struct VolumeLookups {
    // 0, or a status failure's code (its text then goes to the error slot).
    APIRET (*status)(const std::string &label, void *ctx);
    // true when the volume's device access is valid.
    bool (*access)(const std::string &label, void *ctx);
    void *ctx;
    LBS_PARENT_PARMS *parms;
};
VolumeCheck CheckVolumes(const std::vector<DriveLabel> &drives, const VolumeLookups &look);

} // namespace kqz::lbmn

#endif
