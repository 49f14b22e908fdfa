/*
 * KQZOLBLB, the object server's statement functions: the database frame (start
 * and stop using the object-server database, units of work, creation and the
 * schema check), the object catalogue, the staging row, the string table, the
 * device managers, storage classes and configurations, and the volume rows.
 *
 * The database. An object-server database name (at most 8 characters: letters,
 * digits, _ $ # @) maps to the SQLite file $KQZROOT/DB/<name>.osdb, whose
 * extension keeps it apart from the file of a library database of the same
 * name ($KQZROOT/DB/<name>.db). The settings KQZ_OBJDB_PG (a libpq connection
 * text) and KQZ_OBJDB_SCHEMA (the schema; "kqzobj_<name>" in lower case when
 * unset) put it on PostgreSQL instead. No user id or password of a caller
 * reaches the database: a PostgreSQL password belongs in the connection
 * setting or the libpq password file. KQZ_OBJDB_LOCK_TIMEOUT sets how long, in
 * milliseconds, a statement waits for a lock or a claim (10 000 when unset).
 * SQLite runs in WAL mode with full synchronisation and PostgreSQL with
 * synchronous commit, so a commit is on disk when the call returns.
 *
 * Results. Every statement function returns a signed 16-bit result: 0; the
 * database layer's code (100 not found, -803 duplicate key, -530 missing
 * parent, -532 row still referenced, -911 a lock or busy time-out, -180 a
 * malformed time stamp, others passed through); or one of the object server's
 * codes 9700 to 9999. A failing statement is reported as message 9861 with a
 * word naming the statement and the SQL code.
 *
 * Units of work. A unit begins with the first statement that changes rows and
 * ends with LbsCommitUnitOfWork or LbsRollbackUnitOfWork; each function says
 * whether it commits. The database connection and the cursors belong to the
 * calling thread; a process uses these functions from one thread at a time.
 *
 * Claims instead of row locks. No unit of work stays open while a process
 * mounts, copies a file or waits for a partner: a fetch-for-update function
 * claims the object for the calling process in a short unit of its own (a row
 * of BASE_CLAIMS: object name, process id, start time; the reference time
 * stamp is refreshed with it) and commits. A second fetch-for-update of the
 * same object waits for the claim up to the lock time-out and then answers
 * -911, as a row lock would; a claim whose process is dead (no process has
 * its pid, or the one that has it started after the claim was made) is broken
 * by whoever meets it, after removing every file the claim recorded (LbsClaimRecordFile)
 * that the object's row does not point at. The paired update or delete writes
 * only while the claim is the caller's (else -508, no fetched row), in the
 * caller's unit of work; LbsCommitUnitOfWork and LbsRollbackUnitOfWork end
 * that unit and release the process's claims. Reads never wait for claims.
 * A caller that has already changed rows in its unit keeps the claim inside
 * that unit instead (it is released by the same commit or rollback).
 *
 * What a crash leaves: a committed unit is on disk whole, an uncommitted one
 * is gone; a claim of a dead process stays until it is broken.
 */
#ifndef KQZ_LBDB_H
#define KQZ_LBDB_H

#include "kqz/dos_base.h"
#include "kqzlbctl.h"

#include <stdint.h>

/* Codes of the database layer the callers test, in 16 bits. */
#define LBS_SQL_OK              0
#define LBS_SQL_NOT_FOUND       100
#define LBS_SQL_DUPLICATE_KEY   (-803)
#define LBS_SQL_FK_INSERT       (-530)
#define LBS_SQL_FK_DELETE       (-532)
#define LBS_SQL_TIMEOUT         (-911) /* a lock, busy or claim time-out */
#define LBS_SQL_BAD_TIMESTAMP   (-180)
#define LBS_SQL_CURSOR_NOT_OPEN (-501) /* a positioned statement without its fetch */
#define LBS_SQL_NOT_POSITIONED  (-508) /* the fetched object's claim is no longer the caller's */
#define LBS_SQL_NEEDS_RESTART   (-1015)
#define LBS_SQL_TOO_MANY_APPS   (-1040)
#define LBS_SQL_BAD_SCHEMA      (-1018) /* the database does not carry this build's schema */

/* The object server's codes of the statement functions. */
#define LBSERR_USABLE_STAGE_SMALLER 9744
#define LBSERR_DEVMGR_NOT_ASSOC     9770
#define LBSERR_TOO_MANY_APPS        9788
#define LBSERR_DESTAGE_NOT_FOUND    9799
#define LBSERR_DATABASE             9861
#define LBSERR_CONFIG_UNKNOWN       9862
#define LBSERR_BAD_TIMESTAMP        9874
#define LBSERR_INVALID_STGCLASS     9877
#define LBSERR_NONUNIQUE_STGCLASS   9879
#define LBSERR_ALLOCATION           9886
#define LBSERR_BUCKETS              9904
#define LBSERR_VOLUME_STATUS        9905
#define LBSERR_VOLUME_CHECK         9908
#define LBSERR_NO_VOLUMES           9912
#define LBSERR_LOCK_TIMEOUT         9916 /* where a caller maps -911 */

/* Messages reported by the frame. */
#define LBSMSG_ENTRY     9830
#define LBSMSG_EXIT      9831
#define LBSMSG_STATEMENT 9861

/* Layouts of the object-server database; the schema mark holds one of them. The earlier
 * layout keeps sizes as whole numbers (KQZOINFX converts it to and from the later ones);
 * the claim-path layout has today's sizes but records a claim's files by their paths
 * alone; the claim-kind layout records each with its volume and kind; the current layout
 * also keeps each object's content stamp. */
#define LBS_DB_LAYOUT_EARLIER    1
#define LBS_DB_LAYOUT_CLAIMPATHS 2
#define LBS_DB_LAYOUT_CLAIMKINDS 3
#define LBS_DB_LAYOUT_CURRENT    4

/* Widths of the columns (characters, without terminator). */
#define LBS_OBJNAME_LEN   44
#define LBS_FILENAME_LEN  12
#define LBS_LABEL_LEN     32
#define LBS_CLASSNAME_LEN 8
#define LBS_CONFIGID_LEN  16
#define LBS_TIMESTAMP_LEN 26
#define LBS_DATE_LEN      10
#define LBS_STRING_LEN    254
#define LBS_MODULE_LEN    8
#define LBS_DEVTEXT_LEN   80
#define LBS_DEVPARM_LEN   128
#define LBS_DBNAME_LEN    8

/* The date that stands for no pending action. */
#define LBS_NO_ACTION_DATE "9999-12-31"

/* Object status. */
#define LBS_OBJ_STAGED    'S'
#define LBS_OBJ_RESTAGED  'U'
#define LBS_OBJ_ARCHIVED  'A'
#define LBS_OBJ_DISCARDED 'D'

/* A BASE_OBJECTS row as the object statements hand it over. The time stamps and
 * dates hold exactly their width, without terminator. */
typedef struct LBS_OBJECTROW {
    char szObjectName[LBS_OBJNAME_LEN + 1];
    int16_t sCollectionId;
    int16_t sMgtClassId;
    int16_t sStgClassId;
    int32_t lVolumeId;
    int32_t lPathId;
    char szFileName[LBS_FILENAME_LEN + 1];
    int16_t sAttributes;
    char chStatus;
    double dSize;
    char achCreateDate[LBS_TIMESTAMP_LEN];
    char achReferencedDate[LBS_TIMESTAMP_LEN];
    char achActionDate[LBS_DATE_LEN];
    char achMgtClassDate[LBS_DATE_LEN];
    char achStgClassDate[LBS_DATE_LEN];
    int32_t lRetention;
    /* The stamp the library gave the content with the replace that brought it (blanks
     * for content a store brought): whose content the object holds after a session
     * whose end the library never heard answered. */
    char achContentStamp[LBS_TIMESTAMP_LEN];
} LBS_OBJECTROW;

/* One device manager (LbsQueryDeviceMgrs); LbsQueryDevMgrsForStorageClass fills
 * the first four fields and leaves the position 0. */
typedef struct LBS_DEVMGR {
    int32_t lPosition; /* from 1 */
    char szModule[LBS_MODULE_LEN + 1];
    char szText[LBS_DEVTEXT_LEN + 1];
    uint32_t ulDrives; /* bit mask of the drives */
    char szParameters[LBS_DEVPARM_LEN + 1];
} LBS_DEVMGR;

/* A storage class's id and name (LbsQueryStgClassNames). */
typedef struct LBS_STGCLASSNAME {
    int16_t sStgClassId;
    char szName[LBS_CLASSNAME_LEN + 1];
} LBS_STGCLASSNAME;

/* A storage class with its device managers' module names (LbsQueryStorageClass). */
typedef struct LBS_STGCLASSINFO {
    int16_t sStgClassId;
    char szName[LBS_CLASSNAME_LEN + 1];
    int32_t lAttributes;
    int16_t sDevMgrCount;
    char (*pszDevMgrs)[LBS_MODULE_LEN + 1]; /* sDevMgrCount names; the caller frees it */
} LBS_STGCLASSINFO;

KQZ_BEGIN_C

/* ---- unit of work and database ---- */

/* Commits the calling thread's unit of work and releases the process's claims. */
KQZAPI int16_t LbsCommitUnitOfWork(void);
/* Rolls back the unit of work and releases the process's claims. */
KQZAPI int16_t LbsRollbackUnitOfWork(void);

/* Do nothing and answer 0: the database layer needs no manager. */
KQZAPI int16_t LbsStartDBM(void);
KQZAPI int16_t LbsStopDBM(void);
/* Starts using the object-server database of that name on the calling thread in shared
 * mode. The user id is traced when the trace is on; the password is never used, shown or
 * stored. A database that needs a restart (-1015) is restarted once and opened again.
 * 0 or the SQL code (-1013 for a database that does not exist: only LbsCreateDB makes one). */
KQZAPI int16_t LbsStartUsingDB(const char *pszDatabase, const char *pszUserId, const char *pszPassword);
KQZAPI int16_t LbsStopUsingDB(void);
/* Creates the database of that name (the drive letter and option word are kept for the
 * callers; the place comes from the settings) with the current schema and the default
 * staging row and volume root string; the calling thread then uses it. 0 or the SQL code
 * (-601 when the database has tables already). */
KQZAPI int16_t LbsCreateDB(const char *pszDatabase, char chDrive, uint16_t usOption);
/* Drops every table of the database of that name. */
KQZAPI int16_t LbsDropDB(const char *pszDatabase);
/* The schema check: 0 when the database carries the current layout's mark, else -1018
 * (or the SQL code of the check). Checks the calling thread's database when it uses one,
 * else opens the named one for the check. The bind file and options are not used. */
KQZAPI int16_t LbsBindDB(const char *pszDatabase, const char *pszBindFile, const char *pszOptions);
/* Answer 0 and change nothing. */
KQZAPI int16_t LbsUpdateDBMConfiguration(void);
KQZAPI int16_t LbsUpdateDBConfiguration(const char *pszDatabase);

/* ---- object catalogue ---- */

/* Inserts the row of a newly staged object (status S, volume 0, path 0); a row of the
 * same name is deleted and the insert repeated. No commit. */
KQZAPI int16_t LbsCatalogStoredObject(const char *pszObjectName, double dSize, int16_t sCollectionId,
                                      int16_t sMgtClassId, int16_t sStgClassId, int32_t lRetention);
/* Records a volume file that could not be removed as a discarded row (status D, action
 * date today) under a generated name beginning with LBS_DELETED_PREFIX, which no object
 * name of an order can carry; the migrator's discard removes file and row. Commits. */
#define LBS_DELETED_PREFIX "#DEL#"
KQZAPI int16_t LbsCatalogDeleteObject(double dSize, int16_t sCollectionId, int16_t sMgtClassId, int16_t sStgClassId,
                                      int32_t lPathId, int32_t lVolumeId, const char *pszFileName, int16_t sAttributes,
                                      int32_t lRetention);
/* Reads the row for a retrieve; commits; 100 with the record cleared when there is none. */
KQZAPI int16_t LbsQueryObjectCatalogRetrieve(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateObjectSize(const char *pszObjectName, double dSize);
KQZAPI int16_t LbsDeleteObjectRow(const char *pszObjectName);
KQZAPI int16_t LbsUpdateObjectLastReferDate(const char *pszObjectName);

/* Fetch-for-update and the paired positioned statements (claims, see above). */
KQZAPI int16_t LbsFetchNLockObjectRowDiscard(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateObjectRowDiscard(char chStatus);
KQZAPI int16_t LbsFetchSourceObjectRowReplace(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsFetchTargetObjectRowReplace(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateTargetObjectRowReplace(const LBS_OBJECTROW *pRow);
/* 9799 when there is no row. */
KQZAPI int16_t LbsFetchNLockObjectRowDestage(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateObjectRowDestage(const LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsFetchNLockObjectRowMigrate(const char *pszObjectName, LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateObjectRowMigrate(const LBS_OBJECTROW *pRow);
KQZAPI int16_t LbsUpdateObjectMigrateDiscard(int16_t sStgClassId);
/* Deletes the migrate cursor's row and commits. */
KQZAPI int16_t LbsDeleteObjectRowMigrate(void);

/* The objects whose action date has come, ordered by name, after pszLastName (empty for
 * the first page). Each candidate record is cbRecord bytes and holds an LBS_OBJECTROW at
 * offset ulRowOffset. At most usMax records; *pusCount the number filled. Commits. */
KQZAPI int16_t LbsQueryMigrationCandidates(const char *pszLastName, void *pRecords, uint32_t cbRecord,
                                           uint32_t ulRowOffset, uint16_t usMax, uint16_t *pusCount);

/* Kinds of file a claim records. A created file is the new copy a process is making:
 * the unit of work that makes the row point at it ends the record with the claim. A
 * source is the file a move leaves behind: it is recorded in the unit that repoints the
 * row, outlives that commit, and is ended by LbsClaimForgetSource once the file is gone.
 * Whoever breaks the records of a dead process removes each recorded file the object's
 * row does not point at, whatever its kind, and gives its size back to its volume: to
 * the volume's row in the unit that breaks the claim, to the cached table and the file
 * itself once that unit committed (LBS_CLAIM_REFUNDED in between). */
#define LBS_CLAIM_CREATED 0
#define LBS_CLAIM_SOURCE  1
/* A file whose removal a settled unit of work decided and whose space that unit
 * gave back to its volume, in the database as in the cached table; the file
 * goes after the commit. A process killed before then leaves the record to
 * the next breaker, who removes the file without giving its space back again.
 * Written only by the breakers; below the work kinds (kqzlbwork.h). */
#define LBS_CLAIM_REFUNDED (-1)

/* One recorded file. lVolumeId: the volume the file lies on, 0 for staging or unknown;
 * with it the row must name that volume to point at the file, and the breaker gives the
 * file's size back to that volume's cached free space. */
typedef struct LBS_CLAIMFILE {
    char szPath[LBS_STRING_LEN + 2]; /* as the drive layer takes it, at most LBS_STRING_LEN */
    int32_t lVolumeId;
    uint16_t usKind; /* LBS_CLAIM_* */
    uint8_t abReserved[2];
} LBS_CLAIMFILE;

/* Records a file for an object the calling process has claimed, before the file is
 * created (or, for a source, in the unit that repoints the row). Outside a unit of work
 * the record is committed at once, so that it survives this process. 0, -508 without
 * the claim. */
KQZAPI int16_t LbsClaimRecord(const char *pszObjectName, const LBS_CLAIMFILE *pFile);
/* LbsClaimRecord of a created file whose volume is not known. */
KQZAPI int16_t LbsClaimRecordFile(const char *pszObjectName, const char *pszPath);
/* Ends the calling process's record of a source it has removed; commits outside a unit. */
KQZAPI int16_t LbsClaimForgetSource(const char *pszObjectName, const char *pszPath);
/* The control block whose volume table gets back the space of the files this process
 * removes when it breaks a dead claim; null (the default): the block the process maps
 * (LbsProcessControl). */
KQZAPI void LbsSetClaimControl(LBS_CONTROL *pControl);
/* Breaks every claim and every leftover record whose process has ended (recovery):
 * removes their recorded files the rows do not point at. Commits. *pulBroken the number
 * of objects settled, when given.
 * A process has ended for its claims once it is gone and so is its database session. On
 * PostgreSQL a session outlives its killed client for as long as the statement it was
 * running (a commit, say) takes; what that statement lands is the process's too, so the
 * process is left alone until then. Every connection of this layer carries a mark of its
 * process for as long as the session lasts (a shared session lock); a connection without
 * one ends, as far as the breakers know, with its process. */
KQZAPI int16_t LbsBreakDeadClaims(uint32_t *pulBroken);
/* As LbsBreakDeadClaims; pfnSettled (when given) is called with pContext
 * after each object is settled (its files removed, the unit not yet
 * committed), so that a caller can count the objects as it goes. */
KQZAPI int16_t LbsBreakDeadClaimsEach(uint32_t *pulBroken, void (*pfnSettled)(void *pContext), void *pContext);
/* Breaks the claims and records of one process (its undecided session work undone) once
 * it has ended as LbsBreakDeadClaims means it: *pfEnded 0 (nothing done) while the
 * process or its database session still runs. Commits. 0 or the SQL code. */
KQZAPI int16_t LbsBreakClaimsOfEndedProcess(uint32_t ulPid, BOOL32 *pfEnded, uint32_t *pulBroken);
/* Waits up to ulMs until no database session of a process that is gone still runs.
 * 0; LBS_SQL_TIMEOUT with *pulRunning (when given) the sessions still running; else the
 * SQL code. */
KQZAPI int16_t LbsWaitForEndedSessions(uint32_t ulMs, uint32_t *pulRunning);

/* ---- staging row, string table, device managers, storage classes, configurations ---- */

KQZAPI int16_t LbsUpdateStageAreaServerActive(int32_t lActive);
/* Writes the record's space used and active flag back; commits, or rolls back. */
KQZAPI int16_t LbsUpdateStageAreaInfo(const LBS_STAGING *pStaging);
KQZAPI int16_t LbsValidateStageAreaSize(double dUsable, double *pdSize);

KQZAPI int16_t LbsQueryStringTable(int32_t lStringId, char *pszText /* 255 bytes */);
KQZAPI int16_t LbsUpdateStringTableUseCount(int32_t lStringId, int32_t lDelta);
KQZAPI int16_t LbsInsertStringInStringTable(const char *pszText, int32_t *plStringId);

KQZAPI int16_t LbsQueryDriveList(uint32_t *pulDrives);
/* Lists are allocated for the caller, who frees them with LbsDeallocate. */
KQZAPI int16_t LbsQueryDeviceMgrs(uint16_t *pusCount, LBS_DEVMGR **ppList);
KQZAPI int16_t LbsQueryDevMgrsForStorageClass(int16_t sStgClassId, uint16_t *pusCount, LBS_DEVMGR **ppList);
KQZAPI int16_t LbsQueryNumDevDrivers(uint16_t *pusCount);
KQZAPI int16_t LbsCheckStgClsDevAssoc(void);

KQZAPI int16_t LbsQueryStgClassNames(uint16_t *pusCount, LBS_STGCLASSNAME **ppList);
KQZAPI int16_t LbsQueryNumStgClass(uint16_t *pusCount);
KQZAPI int16_t LbsQueryStorageClass(int16_t sStgClassId, LBS_STGCLASSINFO *pInfo);
KQZAPI int16_t LbsQueryMaxProcessors(uint16_t *pusCount);
/* The transitions of the management class from the one naming the storage class (with
 * fFromFirst, from its first transition) to the last; 0 with no list when none names it,
 * 9879 when two do, 9877 when the class has none from there. */
KQZAPI int16_t LbsQueryStgClassTrans(int16_t sMgtClassId, int16_t sStgClassId, uint16_t *pusCount,
                                     LBS_TRANSITION **ppList, int16_t fFromFirst);

KQZAPI int16_t LbsDeactivateAllConfigurations(void);
KQZAPI int16_t LbsActivateConfiguration(const char *pszConfigId);

/* ---- volume rows ---- */

/* LbsIsFinalStorageClass: non-zero when no transition of the management class follows
 * the one naming the storage class; any failure answers 0 with the SQL code in *psSqlCode. */
KQZAPI BOOL32 LbsIsFinalStorageClass(int16_t *psSqlCode, int16_t sMgtClassId, int16_t sStgClassId);
/* The volume reads that fill storage-management volume records are in kqzlbvol.h. */
/* Writes a cached volume entry back to its row; no commit. */
KQZAPI int16_t LbsUpdateVolumeEntry(const LBS_VOLUME *pVolume);
KQZAPI int16_t LbsUpdateVolumeStatus(int32_t lVolumeId, char chStatus);
KQZAPI int16_t LbsAssociateVolumeWithStgGrp(int32_t lVolumeId, int16_t sStgGroupId);

KQZ_END_C

#ifdef __cplusplus
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sql {
struct Target;
} // namespace kqz::sql

namespace kqz::lbdb {

// The tables of the current layout, in creation order (the frame's claim tables and the
// schema mark last).
KQZAPI const std::vector<std::string_view> &Tables();
inline constexpr std::string_view kSchemaMarkTable = "BASE_SCHEMAMARK";

// What the creation writes besides the schema: the one staging row and string 1.
struct CreateSettings {
    std::string staging_path = "S:\\STAGE\\"; // ends with a backslash
    double staging_size = 104857600.0;        // bytes the staging area may use
    int percent_start = 90;                   // purging starts, 1 to 100
    int percent_stop = 70;                    // purging stops, 0 to 99, at most the start
    std::string volume_root = "\\OBJ\\";      // string 1: begins and ends with a backslash
};
struct CreateFailure {
    int32_t sqlcode = 0;
    std::string step;
    std::string message;
};
// Creates the schema, the rows and the schema mark on the calling thread's connection in
// one unit of work and commits. 0; -1 for a setting out of range (nothing run); else the
// failing SQL code with everything rolled back.
KQZAPI int32_t CreateObjectDatabase(const CreateSettings &settings, CreateFailure *failure = nullptr);

// The installation key the calling thread's database was made under (dbkey.cpp). Its
// creation records the root key's fingerprint when the root has a key.
enum class ObjectKeyVerdict {
    kMatches,
    kDiffers,       // made under another key: the library would refuse every logon
    kNoKey,         // a key is recorded, but the root's key file is missing or unusable
    kNotRecorded,   // made before the record existed, or in a root without a key
    kDatabaseError, // the record could not be read (code: the SQL code)
};
struct ObjectKeyCheck {
    ObjectKeyVerdict verdict = ObjectKeyVerdict::kDatabaseError;
    int32_t code = 0; // kNoKey: the CMN_KEY_ code; kNotRecorded, kDatabaseError: the SQL code
};
// Reads the record and compares it with the root's key; ends the unit of work it began.
KQZAPI ObjectKeyCheck CheckObjectKey();
// Records the root's key for a database that has no record, and commits: the
// administrator's step once the root holds its library's key file. 0; kDuplicateKey when a
// key is recorded already; -1 without a usable key; else the SQL code (rolled back).
KQZAPI int32_t RecordObjectKey(CreateFailure *failure = nullptr);

// Maps an object-server database name to its place (see the head of this file); false
// for a name that is not a plain name of at most 8 characters.
KQZAPI bool ResolveObjectDatabase(std::string_view name, kqz::sql::Target &out);
// Starts using the database of that name on the calling thread, making it (folder and
// owner-only file, or schema) when it does not exist. Only the creation calls this.
KQZAPI int32_t StartUsingNewObjectDatabase(std::string_view name);
// Starts using a database given by its place (tests and tools), with the frame's settings.
KQZAPI int32_t StartUsingObjectTarget(const kqz::sql::Target &target);

// The layout the schema mark of the calling thread's database names: 0 and the layout,
// 100 when the database has no mark, else the SQL code. WriteSchemaMark sets it (no commit).
KQZAPI int32_t ReadSchemaMark(int &layout);
KQZAPI int32_t WriteSchemaMark(int layout);

// Brings the frame's own tables forward to the current layout on the calling thread's
// connection, in its unit of work (nothing is committed): each addition of a later layout
// that the database lacks is made, columns with the value that rows written before them
// mean. 0 and added whether anything was; else the failing statement's SQL code.
KQZAPI int32_t BringFrameTablesForward(bool &added);
// What a server's start does with a database older than the current layout: one marked
// with the claim-path layout is brought forward and marked current in one unit of work
// that is committed, taken under the staging row's write lock so that of two starts only
// one does it. Any other mark is left alone (the earlier layout is converted by KQZOINFX).
// 0, or the SQL code with everything rolled back.
KQZAPI int32_t BringLayoutForward();

// The lock and claim time-out of the calling process in milliseconds.
KQZAPI int LockTimeoutMs();

// Claims the object for the calling process (see the head of this file) and runs body,
// the fetch and the reference refresh, in the claim's unit: a unit of its own that is
// committed before the return when the thread had none open, else the caller's. Waits
// for another live process's claim up to the lock time-out (then -911) and breaks a dead
// one's. When body fails the claim is dropped again. body's code, or the claim's.
KQZAPI int32_t WithClaim(std::string_view name, const std::function<int32_t()> &body);
// The claim owner id of the calling process.
KQZAPI int64_t ClaimProcess();
// The condition a positioned statement adds to its WHERE clause so that it writes only
// while the claim is the caller's; its markers take the object name and ClaimProcess().
inline constexpr const char *kClaimCondition =
    "EXISTS (SELECT 1 FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = ? AND CLM_PROCESS = ?)";

namespace testing {
// Test seam of the start: while set, the seam is asked before each start ("STARTUSING")
// and restart ("RESTART") of LbsStartUsingDB; a nonzero answer is taken as that step's
// SQL code without running it.
using StartSeam = int32_t (*)(const char *step);
KQZAPI void SetStartSeam(StartSeam seam);
// Test seam of LbsCommitUnitOfWork: while set, it is asked before each commit; a nonzero
// answer is taken as the commit's SQL code and the unit is rolled back instead.
using CommitSeam = int32_t (*)();
KQZAPI void SetCommitSeam(CommitSeam seam);
} // namespace testing

} // namespace kqz::lbdb
#endif

#endif
