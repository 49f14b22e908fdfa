/*
 * The object server's control block and the shared access to it.
 *
 * The monitor loads the control block LBS_CONTROL and every table hanging off
 * it once at start-up (LbsQuerySMSTables, kqzlbload.h); every other process
 * of the object server reaches the same block through the start handshake
 * (kqzlbproc.h) and reads configuration, volumes, collections, management
 * classes, storage groups and storage classes from it instead of the
 * database.
 *
 * One segment per object server. The block and all its tables live in one
 * named shared segment "\SHAREMEM\LBSCTL\<server>" of the root's namespace,
 * created owner-only. A process maps it at whatever address it gets, so the
 * records never hold an address: a table is named by its offset from the
 * control block (0 for none) and reached with the accessors below. The
 * segment starts with a head (LBS_CONTROL_SEGMENT) that carries a token, new
 * for every load, and the process ids of the processes that map it; the
 * handshake hands a child the token (never an address), and the child maps
 * the segment by the server's name and checks the token, so it can never
 * attach to a block of an earlier load. A segment whose mappers have all died
 * (a monitor killed while loading, say) is taken over by the next load, never
 * blocking it; otherwise it goes when its last mapper releases it.
 *
 * Mutexes. The staging mutex, one mutex per storage class of every storage
 * group and the volume-table mutex are unnamed shared mutexes of the kernel
 * layer: their handles are valid in every process of the root, and each
 * process opens them (LbsOpenProcessSemaphores) before it reads a table. A
 * storage class's mutex is taken before the volume-table mutex.
 *
 * Layout. The records are packed, in host byte order (every process of a
 * server runs on one machine), with the sizes the object server's code relies
 * on (asserted below). Texts are NUL-terminated and trimmed of trailing
 * blanks. The load orders the tables that the searches halve: volumes by
 * volume id, collections and management classes by name (byte-wise), each
 * group's storage classes by id, object servers by id, a management class's
 * transitions by sequence; ids compare as the signed numbers the database
 * holds.
 *
 * After the load the storage-management tables are read-only; volume entries
 * change under the volume-table mutex, the staging record under the staging
 * mutex.
 */
#ifndef KQZ_LBCTL_H
#define KQZ_LBCTL_H

#include "kqz/dos_base.h"
#include "kqzlbco.h"

#include <stddef.h>
#include <stdint.h>

/* The object server's results that the control block's functions answer;
 * LBS_RC_NULL_ARGUMENT (a required argument is missing) is the wrappers'. */
#define LBS_RC_SQL_FAILED     9861u /* a statement failed */
#define LBS_RC_NO_MEMORY      9886u /* storage could not be had (as kqzlbfile.h names it) */
#define LBS_RC_INTERNAL       9893u /* a semaphore, table or handshake step failed */
#define LBS_RC_SERVER_ACTIVE  9802u /* a server of this name runs already */
#define LBS_RC_NO_ROOT        9804u /* KQZROOT is not set */
#define LBS_RC_TOO_MANY_SEMS  9849u /* the system has no more semaphore handles */
#define LBS_RC_NO_STGCLASS    9877u /* no such storage class in the collection's group */
#define LBS_RC_NO_MGTCLASS    9878u /* no such management class */
#define LBS_RC_BAD_TRANSITION 9879u /* a class that needs a server id is not the last transition */
#define LBS_RC_NO_COLLECTION  9880u /* no such collection */
/* The database and the root's installation key, with the library server's
 * codes: made under another key; a key recorded but no usable key file. */
#define LBS_RC_KEY_DIFFERS 7042u
#define LBS_RC_NO_KEY      7043u

/* Widths of the texts (terminator included). */
#define LBS_CONFIGID_SIZE   17u
#define LBS_LABEL_SIZE      33u
#define LBS_OFFLINELOC_SIZE 129u
#define LBS_COLLNAME_SIZE   45u
#define LBS_CLASSNAME_SIZE  9u
#define LBS_GROUPNAME_SIZE  33u
#define LBS_SERVERNAME_SIZE 27u
#define LBS_PATRON_SIZE     27u
#define LBS_PASSWORD_SIZE   9u
#define LBS_ROOTPATH_SIZE   255u
#define LBS_STAGEPATH_SIZE  1024u

/* Storage-class attribute bits. */
#define LBS_STC_LOCAL  0x0001u /* keeps objects on volumes of this object server */
#define LBS_STC_REMOTE 0x0002u /* moves objects to another object server (needs a server id) */
/* The mask the object server's lookups pass. */
#define LBS_STC_ANY 0x0003u

/* Volume status characters. */
#define LBS_VOL_OVERFLOW   'O'
#define LBS_VOL_ASSIGNED   'A'
#define LBS_VOL_FULL       'F'
#define LBS_VOL_UNASSIGNED 'U'

#define LBS_WEEKDAYS 7u /* schedule index 0 Sunday ... 6 Saturday */

#pragma pack(push, 1)

typedef struct LBS_SCHEDULE {
    uint16_t usStartHour;   /* 0 to 23 */
    uint16_t usStartMinute; /* 0 to 59 */
    uint16_t usDuration;    /* minutes, at most 1440 */
} LBS_SCHEDULE;

typedef struct LBS_VOLUME {
    uint32_t ulPosition; /* in the volume table, from 0 */
    int32_t lVolumeId;
    char szLabel[LBS_LABEL_SIZE];
    uint32_t ulSerial;
    uint16_t usStgClassId;
    double dSize;      /* capacity in bytes */
    double dFreeSpace; /* never above dSize after the load */
    uint32_t ulAttributes;
    uint16_t usMediaType;
    char chStatus; /* LBS_VOL_* */
    uint16_t usBuckets;
    uint16_t usCurrentBucket;
    char szOfflineLocation[LBS_OFFLINELOC_SIZE];
    uint32_t ulMounted;
    uint8_t abReserved[10];
} LBS_VOLUME;

typedef struct LBS_COLLECTION {
    uint16_t usCollectionId;
    char szName[LBS_COLLNAME_SIZE];
    uint16_t usStgGroupId;
    uint16_t usStgGroupIndex; /* position of the group in the storage-group table */
    uint16_t usMgtClassId;    /* default management class */
    uint8_t abReserved[4];
} LBS_COLLECTION;

typedef struct LBS_TRANSITION {
    uint16_t usMgtClassId;
    uint16_t usSequence; /* position in its class, from 1 */
    uint16_t usStgClassId;
    uint32_t ulStgClassAttributes;
    uint16_t usStgClassServerId;
    int32_t lValue;
    int32_t lDays;
    int32_t lCycleDays;
    int32_t lCycleCount;
} LBS_TRANSITION;

typedef struct LBS_MGTCLASS {
    uint16_t usMgtClassId;
    char szName[LBS_CLASSNAME_SIZE];
    int32_t lDays;           /* until the change to the next class */
    int16_t sNextMgtClassId; /* 0 or less: none */
    int32_t lValue;
    uint16_t usTransitionCount;
    uint32_t oTransitions; /* LBS_TRANSITION[usTransitionCount] */
    uint8_t abReserved[4];
} LBS_MGTCLASS;

typedef struct LBS_VOLREF {
    int32_t lVolumeId;
    uint32_t ulPosition;    /* in the class's list, from 0 */
    uint32_t ulVolumeIndex; /* the volume's position in the volume table */
    char chStatus;
} LBS_VOLREF;

typedef struct LBS_STGCLASS {
    uint16_t usStgClassId;
    char szName[LBS_CLASSNAME_SIZE];
    uint32_t ulAttributes; /* LBS_STC_* */
    HMTX hmtx;             /* guards the class's volume selection */
    uint32_t ulVolumeCount;
    uint32_t ulOverflowCount;
    uint32_t oVolumeRefs; /* LBS_VOLREF[ulVolumeCount] */
    uint16_t usServerId;
    char szRemoteCollection[LBS_COLLNAME_SIZE];
    char szRemoteMgtClass[LBS_CLASSNAME_SIZE];
    char szRemoteStgClass[LBS_CLASSNAME_SIZE];
    int32_t lValue;
    uint8_t abReserved[27];
} LBS_STGCLASS;

typedef struct LBS_STGGROUP {
    uint16_t usStgGroupId;
    char szName[LBS_GROUPNAME_SIZE];
    uint16_t usStgClassCount;
    uint32_t oStgClasses; /* LBS_STGCLASS[usStgClassCount] */
} LBS_STGGROUP;

typedef struct LBS_SERVER {
    uint16_t usServerId;
    char szName[LBS_SERVERNAME_SIZE]; /* isolator server name */
    int32_t lValue;
} LBS_SERVER;

typedef struct LBS_STAGING {
    HMTX hmtx; /* guards the staging fields */
    uint16_t usStagingId;
    double dSize;      /* bytes */
    double dSpaceUsed; /* bytes */
    uint16_t usPercentStart;
    uint16_t usPercentStop;
    uint32_t ulServerActive; /* 1 or 0 */
    char szPath[LBS_STAGEPATH_SIZE];
    /* The retrieves' counts since the load, under the staging mutex: staged
     * parts found in staging and not found there, cached parts found and not. */
    uint32_t ulStagedFound;
    uint32_t ulStagedNotFound;
    uint32_t ulCachedFound;
    uint32_t ulCachedNotFound;
} LBS_STAGING;

typedef struct LBS_CONTROL {
    char szConfigId[LBS_CONFIGID_SIZE];
    int32_t lProcTimeout;   /* ms, -1 none */
    int32_t lIsoTimeout;    /* ms */
    int32_t lPurgeTimeout;  /* ms */
    int32_t lMountTimeout;  /* ms */
    int16_t sPurgeInterval; /* minutes; -1 when the row holds 0 */
    int16_t sMigrateInterval;
    int16_t sDestageInterval;
    int16_t sBatchSize;
    int16_t sLimit2;
    int16_t sPercent;
    LBS_SCHEDULE migSchedule[LBS_WEEKDAYS];
    uint32_t ulVolumeTableReady;
    uint32_t ulVolumeCount;
    uint32_t ulOverflowCount;
    HMTX hmtxVolumeTable;
    uint32_t oVolumeTable; /* LBS_VOLUME[ulVolumeCount] */
    uint16_t usCollectionCount;
    uint32_t oCollectionTable; /* LBS_COLLECTION[] */
    uint16_t usMgtClassCount;
    uint32_t oMgtClassTable; /* LBS_MGTCLASS[] */
    uint16_t usStgGroupCount;
    uint32_t oStgGroupTable; /* LBS_STGGROUP[] */
    uint16_t usObjServerCount;
    uint32_t oObjServerTable; /* LBS_SERVER[] */
    uint16_t usLibServerCount;
    uint32_t oLibServerTable; /* LBS_SERVER[1] */
    char szLibPatron[LBS_PATRON_SIZE];
    char szLibPassword[LBS_PASSWORD_SIZE]; /* never traced; the segment is owner-only */
    uint32_t oStaging;                     /* LBS_STAGING */
    char szVolumeRootPath[LBS_ROOTPATH_SIZE];
} LBS_CONTROL;

#pragma pack(pop)

static_assert(sizeof(LBS_SCHEDULE) == 6, "a schedule entry is 6 bytes");
static_assert(sizeof(LBS_VOLUME) == 217 && offsetof(LBS_VOLUME, lVolumeId) == 4 && offsetof(LBS_VOLUME, szLabel) == 8,
              "a volume entry is 217 bytes");
static_assert(sizeof(LBS_COLLECTION) == 57 && offsetof(LBS_COLLECTION, szName) == 2, "a collection entry is 57 bytes");
static_assert(sizeof(LBS_TRANSITION) == 28 && offsetof(LBS_TRANSITION, usStgClassId) == 4,
              "a transition entry is 28 bytes");
static_assert(sizeof(LBS_MGTCLASS) == 31 && offsetof(LBS_MGTCLASS, szName) == 2,
              "a management-class entry is 31 bytes");
static_assert(sizeof(LBS_VOLREF) == 13, "a volume reference is 13 bytes");
static_assert(sizeof(LBS_STGCLASS) == 127 && offsetof(LBS_STGCLASS, szName) == 2 &&
                  offsetof(LBS_STGCLASS, ulAttributes) == 11,
              "a storage-class entry is 127 bytes");
static_assert(sizeof(LBS_STGGROUP) == 41, "a storage-group entry is 41 bytes");
static_assert(sizeof(LBS_SERVER) == 33, "a server entry is 33 bytes");
static_assert(sizeof(LBS_STAGING) == 1070, "the staging record is 1070 bytes");
static_assert(sizeof(LBS_CONTROL) == 432, "the control block is 432 bytes");

/* Ids compare as the signed numbers the database holds. */
inline int LbsCompareIds16(uint16_t a, uint16_t b)
{
    const int16_t x = static_cast<int16_t>(a), y = static_cast<int16_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

/* ---- Reaching the tables -------------------------------------------------- */

/* The record at an offset from the control block; null for offset 0. */
template <typename T>
inline T *LbsCtlAt(const LBS_CONTROL *pControl, uint32_t off)
{
    return pControl && off ? reinterpret_cast<T *>(const_cast<char *>(reinterpret_cast<const char *>(pControl)) + off)
                           : nullptr;
}
/* The offset of a record inside the control block's segment; 0 for null. */
inline uint32_t LbsCtlOffset(const LBS_CONTROL *pControl, const void *p)
{
    return p ? static_cast<uint32_t>(static_cast<const char *>(p) - reinterpret_cast<const char *>(pControl)) : 0u;
}
inline LBS_VOLUME *LbsVolumeTable(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_VOLUME>(c, c->oVolumeTable) : nullptr;
}
inline LBS_COLLECTION *LbsCollectionTable(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_COLLECTION>(c, c->oCollectionTable) : nullptr;
}
inline LBS_MGTCLASS *LbsMgtClassTable(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_MGTCLASS>(c, c->oMgtClassTable) : nullptr;
}
inline LBS_STGGROUP *LbsStgGroupTable(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_STGGROUP>(c, c->oStgGroupTable) : nullptr;
}
inline LBS_SERVER *LbsObjServerTable(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_SERVER>(c, c->oObjServerTable) : nullptr;
}
inline LBS_SERVER *LbsLibServerTable(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_SERVER>(c, c->oLibServerTable) : nullptr;
}
inline LBS_STAGING *LbsStaging(const LBS_CONTROL *c)
{
    return c ? LbsCtlAt<LBS_STAGING>(c, c->oStaging) : nullptr;
}
inline LBS_TRANSITION *LbsTransitions(const LBS_CONTROL *c, const LBS_MGTCLASS *m)
{
    return m ? LbsCtlAt<LBS_TRANSITION>(c, m->oTransitions) : nullptr;
}
inline LBS_STGCLASS *LbsStgClasses(const LBS_CONTROL *c, const LBS_STGGROUP *g)
{
    return g ? LbsCtlAt<LBS_STGCLASS>(c, g->oStgClasses) : nullptr;
}
inline LBS_VOLREF *LbsVolumeRefs(const LBS_CONTROL *c, const LBS_STGCLASS *s)
{
    return s ? LbsCtlAt<LBS_VOLREF>(c, s->oVolumeRefs) : nullptr;
}

KQZ_BEGIN_C

/* ---- The segment ------------------------------------------------------------ */

/* Creates the control segment of the server (at most 8 characters) with a
 * cleared control block and staging record, the staging mutex created, and
 * the caller counted as a mapper. A segment of the same name whose mappers
 * have all died is taken over. 0; 9874 for a missing argument or a bad name;
 * 9802 when a live process maps a segment of that name;
 * 9886 when the segment cannot be had; 9893 when the staging mutex fails. */
KQZAPI APIRET LbsAllocateControl(const char *pszServer, LBS_CONTROL **ppControl);
/* LbsAllocateControl for a caller that holds the server's active semaphore, so
 * that a live mapper can only be a process of a load that died: such a segment
 * is looked at again until its mappers have gone, for at most ulWaitMs. The
 * same codes; 9802 (reported once) when one still maps it at the end. */
KQZAPI APIRET LbsTakeOverControl(const char *pszServer, ULONG ulWaitMs, LBS_CONTROL **ppControl);
/* How long a starting server waits for the children of a load that died to end
 * themselves (they look at their parent every watch interval). */
#define LBS_LEFTOVER_WAIT_MS 10000u
/* The token that names this load of the block; the handshake carries it. */
KQZAPI uint32_t LbsControlToken(const LBS_CONTROL *pControl);
/* Maps the server's control segment in the calling process when its token is
 * ulToken, and counts the caller as a mapper. 0; 9874; 9893 when there is no
 * such segment or its token differs (a block of another load). */
KQZAPI APIRET LbsAttachControl(const char *pszServer, uint32_t ulToken, LBS_CONTROL **ppControl);
/* Gives the process access to the block and every table: counts it as a
 * mapper, so that the segment stays while it runs. 0; 9874 without a block;
 * 9893 when the process does not exist or the segment has no room for
 * another mapper. */
KQZAPI APIRET LbsShareControl(PID pid, LBS_CONTROL *pControl);
/* Releases the calling process's mapping of the block and its tables (the
 * segment goes with its last mapper). Reports 9817 with the number of failed
 * steps and returns it; null does nothing. */
KQZAPI ULONG LbsDeallocateControl(LBS_CONTROL *pControl);
/* The block this process allocated or attached last and still maps (null when
 * none): what the process's own bookkeeping reaches when it has no block at
 * hand, such as the break of a dead process's claim inside a fetch. */
KQZAPI LBS_CONTROL *LbsProcessControl(void);

/* The load's storage: cb zeroed bytes in the segment's pool, null when it is
 * full; LbsControlFree gives a block back (its size as allocated). */
KQZAPI void *LbsControlAlloc(LBS_CONTROL *pControl, size_t cb);
KQZAPI void LbsControlFree(LBS_CONTROL *pControl, void *p, size_t cb);

/* Named shared memory ("\SHAREMEM\NAME"), committed, read and write.
 * 9874 for a null name or output; else the kernel's code, reported 9831. */
KQZAPI APIRET LbsAllocateNamedSharedMemory(const char *pszName, ULONG cb, ULONG flags, void **ppMem);
KQZAPI APIRET LbsGetNamedSharedMemory(const char *pszName, ULONG flags, void **ppMem);

/* ---- Searches (entry or null; count 0 gives null) ---------------------------- */

KQZAPI LBS_COLLECTION *LbsFindCollection(const char *pszName, uint16_t usCount, LBS_COLLECTION *pTable);
KQZAPI LBS_COLLECTION *LbsFindCollectionByID(uint16_t usId, uint16_t usCount, LBS_COLLECTION *pTable);
KQZAPI LBS_MGTCLASS *LbsFindMgtClass(const char *pszName, uint16_t usCount, LBS_MGTCLASS *pTable);
KQZAPI LBS_MGTCLASS *LbsFindMgtClassByID(uint16_t usId, uint16_t usCount, LBS_MGTCLASS *pTable);
KQZAPI LBS_TRANSITION *LbsFindTransitionByStgClassByID(uint16_t usStgClassId, uint16_t usCount,
                                                       LBS_TRANSITION *pTransitions);
/* Both hold the volume-table mutex (no time-out) while they search; null when
 * it cannot be had. A mutex that a dead holder left is taken over. */
KQZAPI LBS_VOLUME *LbsFindVolumeByID(int32_t lVolumeId, HMTX hmtx, uint32_t ulCount, LBS_VOLUME *pTable);
KQZAPI LBS_VOLUME *LbsFindVolumeByLabel(const char *pszLabel, HMTX hmtx, uint32_t ulCount, LBS_VOLUME *pTable);
/* An entry found is returned only when its attributes share a bit with the mask. */
KQZAPI LBS_STGCLASS *LbsFindStorageClassByID(uint16_t usId, uint16_t usCount, LBS_STGCLASS *pTable, uint32_t ulMask);
KQZAPI LBS_STGCLASS *LbsFindStorageClass(const char *pszName, uint16_t usCount, LBS_STGCLASS *pTable, uint32_t ulMask);
KQZAPI LBS_VOLREF *LbsFindStgClsVolumeByID(int32_t lVolumeId, uint32_t ulCount, LBS_VOLREF *pList);
KQZAPI LBS_SERVER *LbsFindObjectServerByID(uint16_t usId, uint16_t usCount, LBS_SERVER *pTable);
/* 0, 9880 (no collection), 9878 (no management class) or 9877 (no storage
 * class of mask LBS_STC_ANY among the collection's group's classes). */
KQZAPI APIRET LbsLookupObjectSMSInfo(const LBS_CONTROL *pControl, uint16_t usCollectionId, uint16_t usMgtClassId,
                                     uint16_t usStgClassId, LBS_COLLECTION **ppCollection, LBS_MGTCLASS **ppMgtClass,
                                     LBS_STGCLASS **ppStgClass);

/* ---- Semaphores ------------------------------------------------------------ */

/* Opens in the calling process the staging mutex, the mutex of every storage
 * class of every storage group, then the volume-table mutex, stopping at the
 * first failure; each reported 9849. 0, or 9893. */
KQZAPI APIRET LbsOpenProcessSemaphores(LBS_CONTROL *pControl);
/* Closes them in the same order; the number that failed. */
KQZAPI ULONG LbsCloseProcessSemaphores(LBS_CONTROL *pControl);
/* Reports 9801 "Stg Grp Table" and closes the mutex of every storage class
 * of every storage group of the block; the number that failed. */
KQZAPI ULONG LbsTerminateStorageGroups(LBS_CONTROL *pControl);

/* Creates the named mutex "\SEM32\<server>" and takes it for the life of the
 * process, so that a second server of that name cannot start. A mutex left by
 * a server that died is taken over. 0; 9802 while a live process holds it;
 * 9849 when the system has no more semaphores; 9874 without a name; 9886. */
KQZAPI APIRET LbsInitializeServerActiveSem(const char *pszServer, HMTX *phmtx);

KQZ_END_C

#endif
