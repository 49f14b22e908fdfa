/*
 * KQZOMT, the object server's mount manager: mounts, dismounts and queries
 * volumes through the device managers that one process of the server, the
 * mounter, loads and owns.
 *
 * Processes. The mounter calls MntInitPrimary once (and MntFreePrimary at its
 * end): it creates the mount tables and the four request queues, loads the
 * device managers named in the object-server database and starts the four
 * monitor threads that serve the queues. Every other process of the server
 * names its server (MntSetServerName), allocates its 193-byte mount area
 * (LbsAllocateMounterSharedMem), attaches with MntInitSecondary and detaches
 * with MntFreeMounter before it ends.
 *
 * One object server, one set of mount objects. The tables live in the named
 * segment "\SHAREMEM\KQZMOUNT\<short name>", the markers are
 * "\SEM32\KQZMOUNTER\<short name>\init.sem" and "...\test.sem", the queues
 * "\QUEUES\KQZMOUNTMRQ\<short name>" and likewise DMQ, DVQ and QVQ, where the
 * short name is the server name's part after its last dot, upper case, 1 to
 * 8 letters or digits (MntServerShortName). Two servers of one installation
 * never share a table, queue or marker.
 *
 * No addresses between processes. A mount entry names its requester by the
 * requester's slot in the process table; the requester's mount area is
 * giveable memory handed to the mounter once, at attach, with an element of
 * the mount-request queue, so both map the same 193 bytes. Dismount and query
 * requests travel as giveable blocks with their queue elements.
 *
 * Operator notices. The mounter's monitor threads post 10019 (MNT_WM_OFFLINE,
 * first parameter an MNT_OPERMSG) and 10020 (MNT_WM_WITHDRAWN, first
 * parameter the 39 bytes of an MNT_OFFLINE_WITHDRAWN, second the mount id) to the
 * operator window in the mounter's own process; a worker's withdrawal
 * reaches the mounter as a queue element, never as an address. Each notice is
 * a block of the mounter's process that the window side frees with
 * DosFreeMem once it has taken the data. A worker's offline notice
 * (LbsNotifyOfflineVolume) travels the same way as its withdrawal.
 *
 * A dead process never hangs the mount manager. Every wait on the mounter
 * (MntDismountVolume, MntQueryVolume, LbsMountVolume without a time-out) ends
 * with MNT_RC_INTERNAL (9754) when the mounter's process is gone; the mounter
 * frees the mount entries and the process-table entry of a requester that is
 * gone, when it meets one and before it answers that a table is full, and
 * ignores completions for entries freed that way.
 *
 * Results are the system's 16-bit codes; each routine also stores its code in
 * the MNT_RESULT it is given (ulRC), clearing the DMT index and the two
 * cleared fields unless it says otherwise.
 */
#ifndef KQZ_OMT_H
#define KQZ_OMT_H

#include "kqz/dos_base.h"
#include "kqzdevmgr.h"

#include <stddef.h>
#include <stdint.h>

/* ---- codes ------------------------------------------------------------------ */

#define MNT_RC_OPERATOR_CANCELLED 2052u /* the operator cancelled the mount */
#define MNT_RC_CANCELLED          2053u /* cancelled by a dismount before a device manager took it */
#define MNT_WARN_ENTRY_BUSY       4001u /* a detaching process's mount is being served; left in the table */
#define MNT_RC_NO_SUCH_ENTRY      4004u /* no mount entry of that id */
#define MNT_WARN_SOME_FAILED      4006u /* some device managers failed, the others serve */
#define MNT_RC_SYSTEM             9750u /* a system call failed; mount id 0; a DMT index out of range */
#define MNT_RC_INIT_FAILED        9751u /* the mount manager's initialisation failed in this process */
#define MNT_RC_THREAD             9753u /* a monitor thread could not be started */
#define MNT_RC_INTERNAL           9754u /* internal failure, or the mounter's process is gone */
#define MNT_RC_MODULE_NOT_FOUND   9755u /* no such device-manager module, or a name that is not 1-8 letters or digits */
#define MNT_RC_PATH_NOT_FOUND     9756u
#define MNT_RC_BAD_MODULE         9757u /* not a usable module */
#define MNT_RC_NO_ENTRY_POINT     9758u /* a required entry is missing, or neither query entry */
#define MNT_RC_NO_DEVMGR          9759u /* no device manager could be loaded */
#define MNT_RC_UNKNOWN_DEVMGR     9761u /* a storage class names a device manager without a row */
#define MNT_RC_TABLE_LIMIT        9762u /* more processes, device managers or storage classes than a table holds */
#define MNT_RC_LOCK_TIMEOUT       9764u
#define MNT_RC_NOT_SERVED         9765u /* no device manager of the class can serve the function */
#define MNT_RC_NOT_IN_DRIVE       9766u /* a device manager's answer: ask the operator */
#define MNT_RC_NOT_AVAILABLE      9767u
#define MNT_RC_MOUNT_TABLE_FULL   9768u
#define MNT_RC_NO_HANDLES         9769u
#define MNT_RC_NO_STGCLASS        9770u /* the volume's storage class is not in the table */
#define MNT_RC_NO_WAIT            9771u /* no device manager has the volume and the request may not wait */
#define MNT_RC_NO_MEMORY          9886u
/* LbsMountVolume's own codes. */
#define MNT_RC_MOUNT_FAILED 9821u /* MntMountVolume refused the request, or the time-out passed */
#define MNT_RC_EVENT_FAILED 9849u /* the area's event semaphore could not be reset */

/* ---- limits and values ------------------------------------------------------ */

#define MNT_DEVMGRS        10u
#define MNT_STGCLASSES     100u
#define MNT_CLASS_DEVMGRS  10u
#define MNT_PROCESSES      100u
#define MNT_MOUNTS         700u
#define MNT_SHORTNAME_SIZE 9u /* 8 letters or digits and a NUL */
#define MNT_SERVERNAME_MAX 35u
#define MNT_LOCK_WAIT      600000u /* ms: longest wait for a table's mutex */
#define MNT_DISMOUNT_STEP  250u    /* ms between looks at a mount that a device manager still holds */

/* Operator window messages. */
#define MNT_WM_OFFLINE   10019u /* mp1: MNT_OPERMSG *, mp2: 0 */
#define MNT_WM_WITHDRAWN 10020u /* mp1: MNT_OFFLINE_WITHDRAWN *, mp2: the mount id */

/* MntRouteOfflineRequest's actions. */
#define MNT_ROUTE  1u
#define MNT_DEFER  2u
#define MNT_CANCEL 3u

/* Mount entry states. */
#define MNT_REQUESTED 0x0001u
#define MNT_INDEVMGR  0x0010u
#define MNT_MOUNTED   0x0100u
#define MNT_DEFERRED  0x1000u
#define MNT_FAILED    0x1001u
#define MNT_CANCELLED 0x1010u
#define MNT_OPERATOR  0x1110u

/* Query flags (MNT_QUERYINFO and the device managers' fast query). */
#define MNT_QUERY_PRESENCE 4u
#define MNT_QUERY_SIZES    7u

/* ---- records ------------------------------------------------------------------ */

#define MNT_RESULT_SIZE            44u
#define MNT_CLIENTAREA_SIZE        193u
#define MNT_DATETIME_SIZE          11u
#define MNT_OPERMSG_SIZE           54u
#define MNT_OFFLINE_WITHDRAWN_SIZE 39u

#pragma pack(push, 1)

/* The result block of every call. */
typedef struct MNT_RESULT {
    uint32_t ulSize;       /*  0 44 */
    uint32_t ulRC;         /*  4 the code */
    uint8_t abUnused1[2];  /*  8 */
    uint16_t usDevMgr;     /* 10 DMT index of the device manager that had the volume, else 0 */
    uint32_t ulCleared1;   /* 12 cleared by every routine */
    uint32_t ulCleared2;   /* 16 cleared by every routine */
    uint8_t abUnused2[24]; /* 20 */
} MNT_RESULT;

/* A worker's mount area: giveable memory, one per process. */
typedef struct MNT_CLIENTAREA {
    uint32_t hev;        /*   0 the shared event semaphore the process waits on for its mounts */
    MNT_VOLKEY key;      /*   4 */
    MNT_VOLINFO info;    /*  45 */
    MNT_RESULT result;   /* 141 */
    uint32_t hwndEUI;    /* 185 the mounter's operator window */
    uint32_t pidMounter; /* 189 */
} MNT_CLIENTAREA;

/* The platform's date and time as the mount records keep it. */
typedef struct MNT_DATETIME {
    uint8_t hours;      /*  0 */
    uint8_t minutes;    /*  1 */
    uint8_t seconds;    /*  2 */
    uint8_t hundredths; /*  3 */
    uint8_t day;        /*  4 */
    uint8_t month;      /*  5 */
    uint16_t year;      /*  6 */
    int16_t timezone;   /*  8 minutes west of UTC */
    uint8_t weekday;    /* 10 */
} MNT_DATETIME;

/* The offline notice (10019). */
typedef struct MNT_OPERMSG {
    uint16_t usMountId; /*  0 */
    MNT_VOLKEY key;     /*  2 the requester's whole key */
    MNT_DATETIME when;  /* 43 */
} MNT_OPERMSG;

/* The withdrawal notice (10020): the first 39 bytes of a volume key. */
typedef struct MNT_OFFLINE_WITHDRAWN {
    uint16_t usSize;              /*  0 39 */
    char szLabel[MNT_LABEL_SIZE]; /*  2 */
    uint32_t ulSerial;            /* 35 */
} MNT_OFFLINE_WITHDRAWN;

#pragma pack(pop)

static_assert(sizeof(MNT_RESULT) == MNT_RESULT_SIZE && offsetof(MNT_RESULT, ulRC) == 4 &&
                  offsetof(MNT_RESULT, usDevMgr) == 10 && offsetof(MNT_RESULT, ulCleared1) == 12 &&
                  offsetof(MNT_RESULT, ulCleared2) == 16,
              "the result block is 44 bytes");
static_assert(sizeof(MNT_CLIENTAREA) == MNT_CLIENTAREA_SIZE && offsetof(MNT_CLIENTAREA, key) == 4 &&
                  offsetof(MNT_CLIENTAREA, info) == 45 && offsetof(MNT_CLIENTAREA, result) == 141 &&
                  offsetof(MNT_CLIENTAREA, hwndEUI) == 185 && offsetof(MNT_CLIENTAREA, pidMounter) == 189,
              "the mount area is 193 bytes");
static_assert(sizeof(MNT_DATETIME) == MNT_DATETIME_SIZE && offsetof(MNT_DATETIME, year) == 6 &&
                  offsetof(MNT_DATETIME, weekday) == 10,
              "the date and time are 11 bytes");
static_assert(sizeof(MNT_OPERMSG) == MNT_OPERMSG_SIZE && offsetof(MNT_OPERMSG, key) == 2 &&
                  offsetof(MNT_OPERMSG, when) == 43,
              "the offline notice is 54 bytes");
static_assert(sizeof(MNT_OFFLINE_WITHDRAWN) == MNT_OFFLINE_WITHDRAWN_SIZE &&
                  offsetof(MNT_OFFLINE_WITHDRAWN, szLabel) == 2 && offsetof(MNT_OFFLINE_WITHDRAWN, ulSerial) == 35,
              "the withdrawal notice is 39 bytes");

KQZ_BEGIN_C

/* ---- naming the server --------------------------------------------------------- */

/* The short name of a server name (at most 35 characters are looked at): the
 * part after the last dot, upper case; 0, or MNT_RC_INIT_FAILED when it is
 * empty, longer than 8 or holds another character than a letter or digit. */
KQZAPI uint16_t MntServerShortName(const char *pszServer, char *pszShort /* MNT_SHORTNAME_SIZE */);
/* Names the object server whose mount manager this process uses (the
 * mounter's MntInitPrimary names it too). 0 or MNT_RC_INIT_FAILED. */
KQZAPI uint16_t MntSetServerName(const char *pszServer);

/* ---- processes ------------------------------------------------------------------ */

/* The mounter's start-up. A second call in a server whose mounter runs
 * answers 0 and changes nothing. 0; a warning (MNT_WARN_SOME_FAILED or a
 * device manager's 4000-7999) with every table filled and the threads
 * serving; or a failure code with nothing left behind. */
KQZAPI uint16_t MntInitPrimary(uint32_t hwndEUI, const char *pszServer, uint16_t usNumber, PID pidMounter,
                               MNT_RESULT *pResult);
/* Attaches a worker with its mount area (giveable memory of
 * LbsAllocateMounterSharedMem). MNT_RC_INIT_FAILED when no mounter serves the
 * server; MNT_RC_TABLE_LIMIT when 100 live processes are attached. */
KQZAPI uint16_t MntInitSecondary(MNT_CLIENTAREA *pArea, MNT_RESULT *pResult);
/* Detaches a worker: frees its mount entries (MNT_WARN_ENTRY_BUSY, reported
 * only, for one the mounter is serving, which stays) and its process entry. */
KQZAPI uint16_t MntFreeMounter(MNT_RESULT *pResult);
/* The mounter's end: frees the device managers, stops the four monitor
 * threads and waits for them, then releases the tables. */
KQZAPI uint16_t MntFreePrimary(MNT_RESULT *pResult);

/* ---- requests -------------------------------------------------------------------- */

/* Enters a mount; the outcome arrives in the area's result when hev is
 * posted. pKey, pInfo and pResult are the fields of the caller's attached
 * mount area (MNT_RC_SYSTEM otherwise). */
KQZAPI uint16_t MntMountVolume(MNT_VOLKEY *pKey, uint8_t bMode, uint32_t ulWait, HEV hev, MNT_VOLINFO *pInfo,
                               uint16_t *pusMountId, MNT_RESULT *pResult);
/* Ends a mount and frees its entry. */
KQZAPI uint16_t MntDismountVolume(uint16_t usMountId, MNT_RESULT *pResult);
/* Asks for usCount volumes (1 to MNT_QUERY_MAX) whether they are available;
 * fills their information blocks. */
#define MNT_QUERY_MAX 477u
KQZAPI uint16_t MntQueryVolume(uint16_t usCount, MNT_VOLKEY *pKeys, MNT_VOLINFO *pInfos, uint32_t fPresenceOnly,
                               MNT_RESULT *pResult);
/* The operator's answer to an offline notice; only in the mounter's process. */
KQZAPI uint16_t MntRouteOfflineRequest(uint16_t usMountId, uint8_t bAction, uint16_t usDevMgr, MNT_RESULT *pResult);

/* What the tables hold now: mount entries and process entries in use (for
 * status displays and checks). 0 or MNT_RC_INIT_FAILED. */
KQZAPI uint16_t MntQueryTableUse(uint16_t *pusMounts, uint16_t *pusProcesses);

/* Runs the calling thread under the mount manager's trap handler from now on
 * (the mounter's main thread as "Handler", its operator thread as
 * "EUIHandler"): a memory fault or an arithmetic trap in it appends a trap
 * report to LOG/<pid><tid>.TRP under the root when KQZDEBUGTRAP begins with
 * '1', and the process ends; it never resumes with locks held. The name must
 * stay valid while the thread runs. */
KQZAPI void MntProtectThread(const char *pszHandler);

/* ---- the object server's wrappers ------------------------------------------------- */

/* Allocates the 193-byte mount area as giveable memory with its event
 * semaphore (shared, reset); the kernel's code. */
KQZAPI APIRET LbsAllocateMounterSharedMem(MNT_CLIENTAREA **ppArea);
/* Releases the area and its event semaphore. */
KQZAPI APIRET LbsFreeMounterSharedMem(MNT_CLIENTAREA *pArea);
/* Mounts through the area and waits up to ulTimeout ms (SEM_INDEFINITE_WAIT:
 * until answered or the mounter is gone). 0 with the key and information
 * copied out; the mount's code (the mount is undone unless it is 2052);
 * 9849; 9821 (refused, or timed out: the mount is dismounted and the
 * operator window told with 10020); 9754 when the mounter is gone. */
KQZAPI uint16_t LbsMountVolume(MNT_CLIENTAREA *pArea, const char *pszLabel, uint32_t ulSerial, uint16_t usClassId,
                               uint32_t ulTimeout, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint16_t *pusMountId);
/* MntDismountVolume; reports 9824 with the mount id and the code. */
KQZAPI uint16_t LbsDismountVolume(uint16_t usMountId);
/* Tells the operator that a volume a worker needs is offline: an offline
 * notice (10019) with mount id 0 and the key reaches the mounter's operator
 * window as an element of the mount-request queue, never as an address.
 * 0; MNT_RC_INIT_FAILED when the process is not attached; MNT_RC_SYSTEM. */
KQZAPI uint16_t LbsNotifyOfflineVolume(const MNT_VOLKEY *pKey);

KQZ_END_C

#endif
