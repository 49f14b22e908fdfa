/*
 * KQZOLBPR, the object server's processor: one of the pool the monitor starts.
 * It serves one client session at a time (the library server, or another
 * object server), runs each order of it through LbsProcessRequest, and tells
 * the monitor's consumer when the session ends so that it is queued dormant
 * again: the 128-byte dormant report with the session's request count and
 * busy time after a session that ended normally, the 107-byte dormant notice
 * without counts after one whose connection was lost.
 *
 * Sessions. The monitor hands a session over through the processor's endpoint
 * "<server><processor name>"; the processor never asks for work. Only the
 * monitor's own sessions (their partner is the monitor's process) may stop
 * it: opcode 10003 on any other session is an order like any other and is
 * answered as unknown. A session that ends without its end of transaction
 * has its undecided work undone (kqzlbwork.h), and so has a session that is
 * forced out, lost or idle past the control row's client time-out.
 *
 * The process ends when the monitor asks (echoing 10003 on the session the
 * request came on), after a request that failed with 9833 or 9889 or an
 * isolator failure (reporting 10001 to the consumer), and when the monitor's
 * process ends (the parent watch). No password is ever traced or reported:
 * the monitor passes a placeholder and the database needs none.
 */
#ifndef KQZ_KQZOLBPR_H
#define KQZ_KQZOLBPR_H

#include "kqzlbctl.h"
#include "kqzli.h"
#include "kqzomt.h"

#include <cstdint>
#include <string>

#define LBS_PROCESSOR_COMPONENT "DAZE"
#define LBS_PRIORITY_SETTING    "KQZLBOSPRIORITY"
/* Results of the program frame. */
#define LBS_RC_BAD_COMMAND  9874u
#define LBS_RC_BAD_PRIORITY 9893u

/* The processor's record (zeroed at start). */
struct LBS_PROCESSOR_BLOCK {
    char szName[36] = {}; /* the 8-digit name the monitor gave */
    std::string server;   /* the short server name */
    ISOCONNECTION *pConn = nullptr;
    ISOSESSION *pConsumer = nullptr; /* "<server>CONS" */
    ISOSESSION *pPurger = nullptr;   /* "<server>PURGER" */
    ISOSERVER *pEndpoint = nullptr;  /* "<server><name>" */
    LBS_CONTROL *pControl = nullptr;
    MNT_CLIENTAREA *pMountArea = nullptr;
    bool fMounter = false; /* attached to the mount manager */
    bool fDatabase = false;
    ULONG *pulLogState = nullptr; /* the problem-report level word */
    bool fProblems = false;
    char szComponent[9] = {}; /* "DAZE" and the name's last four characters */
    PID pidMonitor = 0;
    uint32_t hwndMonitor = 0;
};

/* The component name of a processor name: "DAZE" and its last four characters. */
std::string LbsProcessorComponent(const char *pszName);

/* The priority setting's value: 0 with the class and delta (decimal numbers,
 * the first two of at most two comma-separated values in the first 29
 * characters); LBS_RC_BAD_PRIORITY with the problem text in *pText when fewer
 * than two values were found or one is not a number. */
uint16_t LbsParsePriority(const char *pszValue, long *plClass, long *plDelta, std::string *pText);
/* Sets the process's scheduling priority: class 1 idle (the lowest), 2
 * regular, 3 and 4 the more urgent ones, the delta moving it within the class
 * (positive more urgent); see the README. 0, or the system's code. */
uint32_t LbsApplyPriority(long lClass, long lDelta);

/* Start-up: the steps in order, each failure returning at once (9874, 9886,
 * 9889, 9893 or a failing service's code). pszUserId only names the
 * database's user in its trace; no password is taken. */
uint16_t LbsInitializeProcessor(const char *pszServer, const char *pszName, const char *pszUserId,
                                LBS_PROCESSOR_BLOCK &block);
/* One 107-byte control message with the opcode and the processor name. */
uint16_t LbsNotifyMonitor(const LBS_PROCESSOR_BLOCK &block, HISO hSession, uint16_t usOpcode);
/* The 128-byte dormant report on the consumer session. */
uint16_t LbsSendGoingDormantMessage(const LBS_PROCESSOR_BLOCK &block, const char *pszName, uint16_t usRequests,
                                    uint32_t ulBusyMs);
/* The shut-down steps, every one run; the final message (opcode, name) on
 * hSession when given. 0, or 1 when any step failed. */
uint16_t LbsTerminateProcessor(LBS_PROCESSOR_BLOCK &block, HISO hSession, uint16_t usOpcode);
/* The serving loop; the last result (0 after the monitor's shutdown, whose
 * session goes to *phShutdown). */
uint16_t LbsServeSessions(LBS_PROCESSOR_BLOCK &block, HISO *phShutdown);

#endif
