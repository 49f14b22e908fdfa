/*
 * The session block of the library server: what one child processor knows of
 * the client session it serves, and the records of a logged-on patron that
 * every process of the server shares.
 *
 * The session block (LS_SESSION_DATA) belongs to its child processor: one
 * per child, made when the child starts, in the child's own memory only. The
 * child hands its address to every call that serves an order; the order
 * processing, the database access library, the catalogue tables and the
 * common services read and write it. Its head is a copy of the server's
 * control record (LS_CONTROL_DATA, from the CONTROL table); its patron part
 * is the patron the connect order logged on; the rest is the state of the
 * client session (logged-on flag, unit of work, object-server sessions,
 * statistics), which the child clears between clients
 * (LLsInitializeControlSessionData). The block never crosses a process or
 * reaches a file, so its pointers are real addresses.
 *
 * The active-users records live in the server's shared memory group, in the
 * ACTVUSER table of the catalogue tables (one LS_ACTIVE_USER per logged-on
 * patron, the data of a symbol keyed by the patron's name), guarded by that
 * table's mutex. Every process maps the group at an address of its own, so
 * their chains (workstations, represented logons, groups, evaluated
 * privileges) link records by group offsets (LS_LINK, 0 ends a chain), never
 * by pointers. A session block points at its patron's entry only while the
 * session stays logged on. Passwords never enter shared memory: the patron
 * part of an entry holds none.
 *
 * Every record here is packed; the sizes are fixed by the static_asserts at
 * the end.
 */
#ifndef KQZ_LLSES_H
#define KQZ_LLSES_H

#include "kqzli.h"
#include "kqzlnk.h"

#include <stdint.h>

#pragma pack(push, 1)
/* The control data at the head of the session block (a copy of the server's
 * CONTROL.TBL record, which lives in shared memory). */
typedef struct LS_CONTROL_DATA {
    char szConfigId[17];     /* at most 16 characters and a zero byte */
    int16_t sColumnLimit;    /* COLUMNLIMIT, 30 to 1000 */
    int32_t lRowLimit;       /* ROWLIMIT */
    int32_t lCheckoutMin;    /* CHECKOUTMIN, hours */
    int32_t lCheckoutMax;    /* CHECKOUTMAX */
    int32_t lObjServTimeout; /* ms, every wait for an object server */
    int32_t lClientTimeout;  /* ms, the child's wait for the next request */
    int32_t fTombstone;      /* TOMBSTONEREQ is 1 */
    int16_t sSMSChoice;
    int16_t sPasswordDuration; /* days */
    int32_t fOwnerEnabled;
    int32_t fPublicAccess;
    int32_t fItemReference;
    int16_t sAccessListChoice; /* 0 to 4 */
    char achAccessListItemId[16];
    int32_t lAccessListCode; /* ACCESSLISTITEMID */
    int16_t sMaxFailedLogons;
    char achLanguageCode[3];
    uint16_t usDllThreshold; /* at least 1 */
    int16_t sRestrictLogons; /* 0, 1, 2 */
    uint16_t usQueryThreshold;
    uint8_t abReserved[8];
    char achTimestamp[26];    /* the load time; the connect order sets the logon time */
    int32_t flControlFlags;   /* 0x02: retrieve may use the patron's default server as a cache */
    int32_t fCaseInsensitive; /* bit 0 of CONTROLFLAGS */
    int32_t fAllowDynQuery;
    int32_t fCheckTessal;
} LS_CONTROL_DATA;

/* The patron part of the session block; an active-users entry stores the
 * same layout. */
typedef struct LS_PATRON_DATA {
    char szUserName[27];
    char szSecondName[27];
    char achPassword[8];
    int32_t lPatronNumber;
    int32_t lConnectValue; /* the connect order's 32-bit value */
    char szWorkstation[18];
    char achDaemonAddress[16];
    uint8_t abPrivileges[50]; /* privilege n: bit 7 - n % 8 of byte n / 8 */
    int32_t lUserId;
    int16_t sSecurityDefault;
    int32_t lAccessListCode;
    char achReserved[16];
    int16_t sExitValue;
    char achRepUserName[26];
    char achRepPassword[8];
    int32_t fRepresented;
    int32_t fLogonFlag;
    int16_t sDefaultObjServer;
    int16_t sDefaultCollection;
} LS_PATRON_DATA;
#pragma pack(pop)

/* One entry of the session's order statistics (a chain of LnkAppendLink). */
typedef struct LS_ORDER_STAT {
    LNK link;
    uint16_t usCode;
    uint16_t usCount;
    uint32_t ulMilliseconds;
} LS_ORDER_STAT;

#define LS_MEM_TABLE_COUNT 13u

/* The session block of one child processor (in memory only). */
typedef struct _LS_SESSION_DATA {
    LS_CONTROL_DATA control;
    ISOCONNECTION *hIsoConnection;
    ISOSESSION *hJobberSession;
    ISOSESSION *hConsumerSession;
    HISO hClientSession; /* the client session the child serves (its response handle) */
    void *hLog;          /* HLOG of the component log */
    char szProcessorName[36];
    char szServerName[36];
    char achTablePrefix[8];
    int32_t fLoggedOn;
    PLNK pOrderStats; /* LS_ORDER_STAT chain of the current session */
    LS_PATRON_DATA patron;
    void *pEvalPrivs;  /* evaluated-privilege list of the active-users entry */
    void *pGroups;     /* group list of the same entry */
    void *pActiveUser; /* this session's active-users entry */
    int32_t fSevereError;
    int32_t fRollbackPending;
    int32_t fBatchPending; /* deferred module generation to hand to the jobber */
    int32_t fBadDLL;
    int32_t fUnitOfWorkOpen;
    int32_t fSkipNotification;
    PLNK pHandlerList;
    PLNK pObjServSessions; /* object-server sessions opened for this session */
    PLNK pLoadedModules;   /* the jobber's loaded generated modules */
    void *pMemTables;      /* the thirteen LS_MEM_TABLE descriptors */
    int32_t afTableChanged[LS_MEM_TABLE_COUNT];
    /* The library database the child uses (as LdbStartUsingDatabase names it):
     * failed logons are counted on a connection of their own to it. */
    char szDatabase[65];
    /* The client's workstation id as the isolator gave it with the session
     * request; when set it is the workstation of every connect, whatever the
     * order names. */
    char szIsoWorkstation[18];
    /* The security generation the session's patron privileges and groups
     * were last read at (LLsProcessOrder reads them again when it moved). */
    uint64_t ullSecurityGeneration;
    /* The child's logon record (LS_LOGON_RECORD) in the group, or null. */
    void *pLogonRecord;
    /* Set by the pipeline while a connect order runs whose next order in the
     * request logs a patron off (2196). */
    int32_t fLogoffPatronNext;
    /* Set by the child program: a session to an object server outlives the
     * unit of work that opened it, for the next unit of the same client
     * (LLsEndObjServSessions and LLsEndIdleObjServSessions end it). */
    int32_t fKeepObjServSessions;
    /* The sessions kept between units of work (the end of the transaction's own). */
    void *pKeptObjServSessions;
} LS_SESSION_DATA;

/* A link word of a chain in the shared memory group. Records there sit at
 * any address (a symbol's data follows its 9-byte head), so a link is read
 * and written as a word of alignment 1. */
#ifdef __cplusplus
typedef uint32_t LS_LINK __attribute__((aligned(1)));
#else
typedef uint32_t LS_LINK;
#endif

#pragma pack(push, 1)
/* An entry of the active-users table (the data of its ACTVUSER symbol in the
 * server's shared memory group). Lists are chains of group offsets, as every
 * process maps the group at an address of its own. The patron part is that
 * of the first logon and holds no password. */
typedef struct LS_ACTIVE_USER {
    LS_PATRON_DATA patron;
    LS_LINK ulWorkstations; /* LS_ACTIVE_WORKSTATION chain */
    LS_LINK ulEvalPrivs;    /* evaluated-privilege chain */
    LS_LINK ulGroups;       /* LS_GROUP_RECORD chain */
    LS_LINK ulRepresented;  /* represented-logon chain */
} LS_ACTIVE_USER;
typedef struct LS_ACTIVE_WORKSTATION {
    LS_LINK ulNext;
    char szName[18];
    int16_t sLogons;
    int16_t sLogoffMark; /* 1: an administrator logged the workstation off while a
                                    session of its own was running (LLsLogoffPatron) */
} LS_ACTIVE_WORKSTATION;
typedef struct LS_REPRESENTED_LOGON { /* a connecting patron's logons for the entry's patron */
    LS_LINK ulNext;
    LS_PATRON_DATA patron; /* the connecting patron's; no password */
    char szWorkstation[18];
    int16_t sLogons;
    LS_LINK ulEvalPrivs;
    LS_LINK ulGroups;
} LS_REPRESENTED_LOGON;
typedef struct LS_GROUP_RECORD {
    LS_LINK ulNext;
    int32_t lGroup;
} LS_GROUP_RECORD;
/* An entry of a patron's evaluated-privilege chain (off the active-users
 * entry or a represented logon), kept in ascending order of access-list
 * code. */
typedef struct LS_EVALPRIV_ENTRY {
    LS_LINK ulNext;
    int32_t lAclCode;
    int32_t fRepresented;
    int32_t fLogonFlag;
    uint8_t abPrivileges[50];
    int32_t fPublicOnly;
    uint64_t ullGeneration; /* the security generation it was evaluated at */
} LS_EVALPRIV_ENTRY;
/* The logon a child processor's session holds, in a record of the child's own
 * in the group: made when the child starts (its offset goes to the main
 * program with the start result) and rewritten under the ACTVUSER mutex with
 * every change of the session's logon, so that the main program can end the
 * logon of a child that died (LLsEndRecordedLogon). No password. */
typedef struct LS_LOGON_RECORD {
    int32_t fLoggedOn;
    char szUserName[27];
    char szWorkstation[18];
    int32_t fRepresented;
    char achRepUserName[26];
} LS_LOGON_RECORD;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(LS_CONTROL_DATA) == 142, "the control head is 142 bytes");
static_assert(sizeof(LS_PATRON_DATA) == 228, "the patron part is 228 bytes");
static_assert(sizeof(LS_ACTIVE_USER) == 244 && sizeof(LS_ACTIVE_WORKSTATION) == 26 &&
                  sizeof(LS_REPRESENTED_LOGON) == 260,
              "active-users records");
static_assert(sizeof(LS_GROUP_RECORD) == 8, "a group record is 8 bytes");
static_assert(sizeof(LS_EVALPRIV_ENTRY) == 78, "an evaluated-privilege entry is 78 bytes");
static_assert(sizeof(LS_LOGON_RECORD) == 79, "a logon record is 79 bytes");
#endif

#endif
