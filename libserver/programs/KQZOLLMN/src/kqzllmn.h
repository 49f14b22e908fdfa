// The library server's main program KQZOLLMN: what its threads share.
//
// Three threads run the program. The main thread owns the main window and
// the status window; the distributor thread owns the server's public
// endpoint, brings the server up and takes it down, and hands each session
// request to a dormant child order processor; the consumer thread owns
// <server>CONS and hears what the children, the jobber and the distributor
// report. They meet in two blocks that live as long as the process:
//
//  - LS_MAIN_DATA, the main thread's block (command line, windows, the status
//    window's figures and settings);
//  - LS_SERVER_CONTROL, the server's control block (names, log, events, the
//    processor pool, the jobber), which the distributor window makes.
//
// The pool. N records, one per child processor, each in one of six states;
// the counters of the states add up to the records; the dormant list holds
// exactly the dormant records, first come first served. Every change of a
// record, the counters or the list happens under the pool mutex (the
// LLsPool* calls below take it; LLsFind*Processor* and LLsChangeProcessorState
// expect the caller to hold it). A processor whose process ends while it is not being
// stopped is marked failed and its record is given a new process, later and
// later when the new ones fail at once too.
//
// Nothing here crosses a process: the messages that do are kqzllchmsg.h's.
#ifndef KQZ_LLMN_H
#define KQZ_LLMN_H

#include "kqzllcm.h"
#include "llmncons.h"
#include "kqzllses.h"
#include "kqzli.h"
#include "kqztrace.h"

#include "kqz/dos_base.h"
#include "kqz/win_base.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

// ---- Codes ----------------------------------------------------------------------

// Results and reports of the main program (the 7000 block).
constexpr APIRET kLmnNoServerName = 7251, kLmnBadServerName = 7252, kLmnEmptyShortName = 7253, kLmnConfirmEnd = 7255,
                 kLmnConfirmEndNow = 7254, kLmnNoClass = 7267, kLmnThreadWinInit = 7269, kLmnThreadQueue = 7270,
                 kLmnThreadClass = 7271, kLmnThreadWindow = 7272, kLmnNoStatusWindow = 7273, kLmnNoData = 7274,
                 kLmnSemaphore = 7275, kLmnDirectory = 7277, kLmnLog = 7278, kLmnConnect = 7282,
                 kLmnJobberServer = 7283, kLmnMemoryUser = 7284, kLmnTables = 7285, kLmnControlRow = 7286,
                 kLmnTableLoad = 7287, kLmnConsumerStart = 7288, kLmnConsumerWait = 7289, kLmnConsumerReset = 7290,
                 kLmnSession = 7291, kLmnJobberStart = 7292, kLmnJobberAnswer = 7293, kLmnJobberFree = 7294,
                 kLmnSubmitJob = 7303, kLmnNoControlRow = 7304, kLmnNotBound = 7305, kLmnMemory = 7318,
                 kLmnPoolMutex = 7437, kLmnNoStorage = 7449, kLmnNoRoot = 7454, kLmnProcessorServer = 7459,
                 kLmnInstance = 7460, kLmnDatabaseManager = 7461, kLmnDatabase = 7468, kLmnInternal = 7474,
                 kLmnNoFirstProcessor = 7593, kLmnNoControl = 7596, kLmnNoInanimate = 7598, kLmnSpawn = 7599,
                 kLmnStartRequest = 7600, kLmnStartMessage = 7601, kLmnStartAnswer = 7605, kLmnStartResult = 7606,
                 kLmnDormantEvent = 7607, kLmnNoResourceModule = 7006;

// Notices on <server>CONS and the start handshake (code at offset 16).
constexpr uint16_t kLmnEvStart = 10000, kLmnEvFailed = 10001, kLmnEvStop = 10003, kLmnEvEnded = 10004,
                   kLmnEvShutdown = 10006, kLmnEvPassed = 10041, kLmnEvPassFailed = 10042, kLmnEvReady = 10043,
                   kLmnEvTick = 10049;

// Window messages among the program's windows.
constexpr ULONG kLmnWmStart = 10000, // to the main, status and distributor windows: start
    kLmnWmFailed = 10001,            // to the main window: a processor failed (mp1 its process id)
    kLmnWmStarted = 10007,           // to the status window: the server is up (mp1 distributor window)
    kLmnWmFatal = 10008,             // to the status window: start-up failed with the code mp1
    kLmnWmDistributorEnded = 10009,  // to the main window: the distributor thread ended
    kLmnWmShutdownFailed = 10010,    // to the main window: a shutdown step failed
    kLmnWmAccept = 10012,            // to the distributor window: accept sessions
    kLmnWmRefuse = 10013,            // to the distributor window: refuse sessions
    kLmnWmEnd = 10052,               // to the main window: end the program now
    kLmnWmDormant = 10060,           // to the distributor window: a processor became dormant
    kLmnWmInform = 10061,            // to the main window: show a box that only informs (mp1 std::string*)
    kLmnWmStopTimer = 4010,          // to the distributor and status windows: stop the tick
    kLmnWmStartTimer = 4015;         // to the distributor and status windows: start it again
// Commands to the status window.
constexpr ULONG kLmnCmdAccept = 2050, kLmnCmdRefuse = 2150, kLmnCmdStatusEnds = 2151, kLmnCmdShuttingDown = 2152,
                kLmnCmdReconnect = 2251, kLmnCmdSaveSettings = 2252;

// Window classes.
constexpr const char *kLmnMainClass = "LAN Based Library Server";
constexpr const char *kLmnStatusClass = "Stats Window";
constexpr const char *kLmnDistributorClass = "Distributor Thread Window Class";
constexpr ULONG kLmnStatusWindowId = 291;

// The configuration id when the command line names none: the row every new
// library database holds.
constexpr const char *kLmnDefaultConfig = "OKVCONFIG";

// ---- The main thread's block -----------------------------------------------------

struct LS_MAIN_DATA {
    char szFullServerName[36]; // first argument, upper case: the public endpoint's name
    char szServerName[36];     // after its last dot, at most 8 characters
    char szConfigId[17];
    uint32_t ulDebugMode; // 0, 1 (children under the debugger) or 2 (the jobber under it)
    HWND hwndStatus;
    HMODULE hmodResources;
    HAB hab;
    HWND hwndMain;   // the frame
    HWND hwndClient; // the frame's client (LibServerWndProc)
    HWND hwndDistributor;
    uint32_t fHelp;
    uint32_t fShuttingDown;
    uint16_t usWindowState; // 0 normal, 1 minimized, 2 maximized
    // The status window's settings, history and figures, and its start.
    kqz::llmn::LsDisplay display;
    kqz::llmn::LsStatusStart statusStart;
};

// ---- The processor pool ----------------------------------------------------------

enum LS_PROC_STATE : uint8_t {
    PROC_INANIMATE = 0,
    PROC_ACTIVE = 1,
    PROC_DORMANT = 2,
    PROC_STOPPING = 3,
    PROC_SPAWNING = 4,
    PROC_FAILED = 5,
};
constexpr int kLmnStates = 6;

struct LS_PROCESSOR {
    char szName[36];          // "%08u" of its index
    uint8_t ucState;          // LS_PROC_STATE
    ISOSESSION *hSession;     // to the processor's own server <server><name>; null when none
    time_t changed;           // the last change of state
    PID pid;                  // the child's process id (from its start handshake); 0 when none
    uint32_t ulQuickFailures; // failures in a row soon after a start: the next start waits longer
    uint64_t ullStartedMs;    // when its process was started (steady clock)
    uint64_t ullRestartMs;    // a failed processor's process is replaced not before then
    ULONG ulLogonRecord;      // the child's logon record in the group (its start result); 0 when none
};

// The server's control block (the distributor window makes it).
struct LS_SERVER_CONTROL {
    char szServerName[36];
    HMTX hmtxInstance;
    std::string root;
    HLOG hLog;
    PID jobberPid;
    HWND hwndStatus;
    HWND hwndDistributor;
    HWND hwndMain;
    uint32_t ulDebugMode;
    LS_SESSION_DATA *pSession;        // the main program's own: tables and the jobber session
    HEV hevDormant;                   // posted whenever a processor becomes dormant
    HEV hevConsumer;                  // posted by the consumer when it is ready and when it ends
    std::recursive_mutex pool;        // the pool mutex
    uint16_t usProcessors;            // N
    uint16_t ausCounters[kLmnStates]; // by LS_PROC_STATE
    uint16_t usDormantTarget, usDormantMax, usReserved;
    std::vector<LS_PROCESSOR> processors; // every record made at start-up (N of them serve)
    std::deque<uint16_t> dormant;         // indexes, first in first out
    ULONG ulMemoryHandle;
    // Beyond the control block's own fields: what the program keeps to run and end the family.
    ULONG ulMemTables;      // the table descriptors' offset, handed to every child
    ISOCONNECTION *hConn;   // the main program's isolator connection
    ISOSERVER *hJobberInit; // <server>DISTINIT
    ISOSERVER *hProdInit;   // <server>PRODINIT, while processors are started
    uint64_t ullJobberStartedMs;
    uint64_t ullJobberRestartMs;
    uint32_t ulJobberQuickFailures;
    bool fStopping;                                        // shutdown began: nothing is replaced any more
    bool fTables;                                          // the catalogue tables were made
    bool fConsumerStarted;                                 // the consumer runs until its event is posted again
    std::unique_ptr<LS_SESSION_DATA> ownSession;           // pSession's storage
    std::unique_ptr<kqz::llmn::ConsumerPool> consumerPool; // the pool as the consumer sees it
    std::unique_ptr<kqz::llmn::ConsumerSetup> consumerSetup;
    std::thread keeper;                    // ends processes' records and starts new ones
    ISOSESSION *hKeeperConsumer = nullptr; // the keeper's session to the consumer (10054 of dead sessions)
    std::atomic<bool> keeperStop{false};
};

// Processor names and indexes.
std::string LLsProcessorName(uint16_t index);

extern "C" {

// ---- Pool operations (the caller holds the pool mutex) ----------------------------

LS_PROCESSOR *LLsFindDormantProcessor(HLOG hLog, LS_SERVER_CONTROL *pControl);
LS_PROCESSOR *LLsFindProcessorByNameNState(HLOG hLog, const char *pszName, LS_SERVER_CONTROL *pControl);
LS_PROCESSOR *LLsFindInanimateProcessor(HLOG hLog, LS_SERVER_CONTROL *pControl);
// Moves a record to a new state, counting both; a state outside 0 to 5 (or a
// missing record) changes nothing.
void LLsChangeProcessorState(HLOG hLog, const char *pszCaller, LS_PROCESSOR *pProcessor, uint8_t ucNewState,
                             uint16_t *pusCounters);

// ---- What the consumer tells the pool (each takes the pool mutex) ------------------
//
// The consumer's view is kqz::llmn::ConsumerPool (llmncons.h), made by
// LLsMakeConsumerPool; these calls are its by-process-id form. Results: 0 the
// record changed (forward the notice), 1 it was in that state already or is
// not serving (drop the notice), 7474 no processor of this server has that
// process id.

// The child reported ready (10043) or the end of a session (10004): it becomes
// dormant, is appended to the dormant list, and the distributor hears it.
APIRET LLsPoolProcessorDormant(LS_SERVER_CONTROL *pControl, PID pid);
// The child reported failure (10001): it becomes failed (out of the dormant
// list) and is replaced later.
APIRET LLsPoolProcessorFailed(LS_SERVER_CONTROL *pControl, PID pid);
// Whether the process is one of this server's: a processor's, the jobber's.
BOOL32 LLsPoolIsOwnProcess(LS_SERVER_CONTROL *pControl, PID pid);
// The record's name and index of a process id; false when none.
bool LLsPoolProcessorOf(LS_SERVER_CONTROL *pControl, PID pid, std::string *pName, uint16_t *pIndex);

// ---- Start-up, the producer, shutdown (distributor thread) ------------------------

APIRET LLsInitializeServer(const char *pszFullServerName, const char *pszServerName, const char *pszConfigId,
                           uint32_t ulDebugMode, ISOCONNECTION **phConn, ISOSERVER **phPublic, ISOSESSION **phConsumer,
                           HWND hwndDistributor, HWND hwndStatus, LS_SERVER_CONTROL *pControl);
APIRET LLsTerminateServer(ISOCONNECTION *hConn, ISOSERVER *hPublic, ISOSESSION *hConsumer, LS_SERVER_CONTROL *pControl);
// Starts inanimate processors until N are dormant or one start fails.
APIRET LLsProduceDormantProcessors(ISOCONNECTION *hConn, ISOSERVER *hProdInit, LS_SERVER_CONTROL *pControl);

// ---- Threads and windows -----------------------------------------------------------

void LLsDistributorThread(void *pMainData);
MRESULT DistrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT LibServerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Texts ---------------------------------------------------------------------------

// A numbered message of the system's message files, its line end removed.
APIRET LLsGetMessageText(const char *pszMsgFile, ULONG ulNumber, char *pBuffer, ULONG cbBuffer, ULONG *pcbLength,
                         ULONG cInserts, const char *const *papszInserts);
// Shows the error box of a code (logged as well), then ends the program.
void LLsShowError(LS_MAIN_DATA *pMain, ULONG ulCode);

} // extern "C"

// The consumer's view of the pool of this control block.
std::unique_ptr<kqz::llmn::ConsumerPool> LLsMakeConsumerPool(LS_SERVER_CONTROL *pControl);

#endif
