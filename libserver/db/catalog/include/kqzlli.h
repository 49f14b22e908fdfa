/*
 * The in-memory catalogue tables of a library server: thirteen tables in the
 * server's shared memory group (kqzmem.h) that every process of the server
 * reads, so that the frequent catalogue questions need no database statement.
 * They are a cache and never the source of truth: a statement function asks
 * its table first and reads the database whenever the table cannot answer
 * (busy past a short wait, stale, disabled, or the key absent); every change
 * of cached data marks its table stale; a stale table is bypassed until it is
 * loaded again.
 *
 * Currency. Each table carries one atomic generation counter, bumped by every
 * invalidation, and the generation its content was loaded at. A table is
 * current when tables are enabled in the process and the two are equal; a
 * load records the generation it saw when it began, so an invalidation that
 * happens while a load runs leaves the table stale. A unit of work that
 * marked tables stale marks them again when it commits or rolls back, so a
 * load that read the database before the change was committed cannot make the
 * table current with the old rows; a rollback also marks stale the tables
 * whose records it changed in place. What a unit of work changed is kept per
 * thread, as the unit of work itself is (LLiQueryChangedTables).
 *
 * Mutexes. Each table has a named, recursive, robust mutex
 * "\SEM32\<server>\<table>.TBL". Lookups wait at most 1000 ms and read the
 * database when they do not get it (7437); holders of longer waits report
 * problem 7437. A process that dies holding a table's mutex hands it on; the
 * next owner marks that table stale, since the dead holder may have left a
 * record half written.
 *
 * Passwords never enter shared memory: a patron record's password field is
 * always empty (looked up, it reads as 8 blanks, as the database reads give).
 *
 * The session block is passed through unchanged, except that the control loader
 * fills its head, server name and table prefix. A process reaches the tables
 * through its attachment (LLiCreateMemoryTables in the main program,
 * LLiAttachMemoryTables in the others), made once the server's memory group is
 * selected; a process without one answers every lookup from the database.
 */
#ifndef KQZ_LLI_H
#define KQZ_LLI_H

#include "kqz/dos_base.h"
#include "kqzldb.h"
#include "kqzllses.h"

#include <stdint.h>

KQZ_BEGIN_C

/* Table numbers. */
#define LS_TABLE_OBJSERV  0
#define LS_TABLE_SMSCOLL  1
#define LS_TABLE_ATTRDEF  2
#define LS_TABLE_CLASSDEF 3
#define LS_TABLE_VIEWDEF  4
#define LS_TABLE_QRYEXPR  5
#define LS_TABLE_STATQRYS 6
#define LS_TABLE_PATRONS  7
#define LS_TABLE_NLSLANG  8
#define LS_TABLE_PRIVS    9
#define LS_TABLE_ACTVUSER 10
#define LS_TABLE_PATGRP   11
#define LS_TABLE_CONTROL  12
#define LS_MEM_TABLES     13

/* Codes. */
#define LLI_NO_TABLES      7472 /* no table descriptors (or no session where one is needed) */
#define LLI_TABLE_BUSY     7437 /* the table's mutex was not had in time */
#define LLI_NO_TABLE_SPACE 7285 /* the group could not hold the descriptors or a table */
#define LLI_NO_TABLE_MUTEX 7275 /* a table mutex could not be created or opened */

/* Waits, in milliseconds. */
#define LLI_WAIT_LOOKUP 1000u
#define LLI_WAIT_VIEW   60000u
#define LLI_WAIT_LONG   300000u

/* A table's descriptor, in the group; its layout is private. */
typedef struct _LS_MEM_TABLE LS_MEM_TABLE;

/* The validated control row is the head of every session block: LS_CONTROL_DATA of
 * kqzllses.h (142 bytes, packed), which the control loader fills and the CONTROL
 * table's one record (keyed by the server name) holds. */
typedef LS_CONTROL_DATA LLI_CONTROL_DATA;

/* Attachment. LLiCreateMemoryTables makes the descriptors, symbol tables and
 * mutexes in the calling process's current group (every table stale) and
 * attaches the process; *pulTables gets the offset to hand the other
 * processes, which attach with it and the same server name. 0; 7285 (also
 * when no group is selected); 7275; 7472 for a bad name or offset. */
KQZAPI int32_t LLiCreateMemoryTables(const char *pszServerName, ULONG *pulTables);
KQZAPI int32_t LLiAttachMemoryTables(const char *pszServerName, ULONG ulTables);
/* Closes this process's mutex handles and forgets the tables. */
KQZAPI void LLiDetachMemoryTables(void);
/* This process's address of a table's descriptor; null when not attached. */
KQZAPI LS_MEM_TABLE *LLiGetMemTable(uint16_t usTable);

/* 1 when tables are enabled in this process and the table is current, else 0.
 * Takes no lock. */
KQZAPI int32_t LLiTableClean(const LS_MEM_TABLE *pTable);
/* Marks a table stale and sets the calling thread's changed flag of it: 0;
 * 7472 for a null session, a bad number or no tables. */
KQZAPI int32_t LLiInvalidateMemoryTable(LS_SESSION_DATA *pSession, uint16_t usTable);
/* 0 disables every table of this process (lookups read the database), else
 * enables them as they are. 1 when the flag is 0, else 0. */
KQZAPI int32_t LLiEnableInMemoryTables(int32_t lFlag);
/* The thirteen changed flags of the calling thread's unit of work (set by a
 * change of cached data, cleared by its commit or rollback). */
KQZAPI void LLiQueryChangedTables(uint32_t aulChanged[LS_MEM_TABLES]);

/* The table's mutex, waiting up to 300000 ms (or the milliseconds the setting
 * KQZTABLEWAIT gives, at most that): 0; 7472 (null session, no tables); 7437
 * after problem report 7437 with the caller's label. */
#define LLI_WAIT_LONG_SETTING "KQZTABLEWAIT"
KQZAPI int32_t LLiLockMemoryTable(LS_SESSION_DATA *pSession, uint16_t usTable, const char *pszLabel);
KQZAPI int32_t LLiUnlockMemoryTable(LS_SESSION_DATA *pSession, uint16_t usTable, const char *pszLabel);
/* The table's mutex, as LLiLockMemoryTable waits for it, kept until the calling
 * thread's unit of work ends (LdbCommit, LdbRollback, LdbStopUsingDatabase) or the
 * tables are detached; a table the unit holds already is not requested again. A
 * definer keeps the table until its rows are committed or rolled back, so that
 * definers of one table go one unit of work at a time: none waits for another's
 * row locks while holding the mutex that one needs, and a code drawn as the
 * highest plus 1 is not drawn twice. A crash releases the mutex (the table goes
 * stale). 0; 7472; 7437 as LLiLockMemoryTable. */
KQZAPI int32_t LLiHoldMemoryTableForUnit(LS_SESSION_DATA *pSession, uint16_t usTable, const char *pszLabel);

/* The server's change clock, which stamps the CHANGED values of parts and items: a
 * time in microseconds of local time (as the time stamps' texts count it) that is
 * llNow, or one past the last the clock gave when that is not earlier. The clock
 * lives in the tables' descriptor block, so every process attached to the server's
 * tables draws from the one clock and no two stamps of the server are equal or go
 * back, whichever child process made them; a process without an attachment draws
 * from a clock of its own. LLiFreshTimestamp draws for the local time now and
 * writes the time stamp's 26 characters (no terminator). */
KQZAPI int64_t LLiNextChangeTime(int64_t llNow);
KQZAPI void LLiFreshTimestamp(char *pchStamp);

/* Writes a view's module information into its VIEWDEF record in place (names
 * as 9-byte fields): 0 (also when the table is stale: nothing written), 7571
 * when current without the view, 7437 when VIEWDEF is busy past 60000 ms
 * (reported; the table is then marked stale). */
KQZAPI int32_t LLiUpdateIndexClassView(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t sDllStatus,
                                       int32_t lSecondaryCode, int16_t sDllGeneration, const char *pchDllName,
                                       const char *pchPrevDllName);

/* Lookups. Each waits at most 1000 ms for its table's mutex (7437) unless
 * the table is stale already (then it answers its not-found code at once),
 * answers only from a current table, skips null outputs and blank-pads text outputs
 * to the width given (a width in parentheses). 0 when answered. */
KQZAPI int32_t LLiSelectObjServByName(LS_SESSION_DATA *pSession, const char *pszName, int16_t *psCode,
                                      char *pchSysId /*4*/, char *pchTxnName /*4*/, char *pchHlq /*8*/,
                                      int16_t *psFlags, char *pchConnType /*1*/, int32_t *plPort,
                                      char *pchInetAddr /*64*/); /* 7024 */
KQZAPI int32_t LLiSelectObjServByCode(LS_SESSION_DATA *pSession, int16_t sCode, char *pchName /*26*/, char *pchSysId,
                                      char *pchTxnName, char *pchHlq, int16_t *psFlags, char *pchConnType,
                                      int32_t *plPort, char *pchInetAddr); /* 7024 */
KQZAPI int32_t LLiSelectCollCodeByName(LS_SESSION_DATA *pSession, int16_t sObjServCode, const char *pszCollName,
                                       int16_t *psCollCode); /* 7045 */
/* The name NUL-terminated in a 45-byte buffer, as the database read gives it. */
KQZAPI int32_t LLiSelectCollNameByCode(LS_SESSION_DATA *pSession, int16_t sObjServCode, int16_t sCollCode,
                                       char *pszCollName); /* 7045 */
KQZAPI int32_t LLiSelectAttrDef(LS_SESSION_DATA *pSession, int16_t sAttrId, int16_t *psSqlType, int32_t *plMinSize,
                                int32_t *plMaxSize, int16_t *psReserved); /* 7569 */
/* 7347 stale, 7001 absent. */
KQZAPI int32_t LLiSelectClassDef(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t *psParentId,
                                 char *pchTableName /*18*/, char *pchViewName /*18*/, char *pchDllName /*8*/,
                                 int16_t *psDfltObjServ, int16_t *psDfltColl, int16_t *psDfltMaxVersions,
                                 int16_t *psClassFlags, int32_t *plSecondaryCode, int32_t *plDfltAclCode,
                                 int16_t *psDllStatus, int16_t *psDllGeneration);
/* Fills up to sCapacity entries in list order; the count is every attribute of
 * the class (or view), as the database read counts. 7347 / 7001. */
KQZAPI int32_t LLiQueryClassAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sCapacity, int16_t *psCount,
                                  LS_VIEWATTR_ENTRY *pEntries);
/* 7448 stale, 7571 absent. */
KQZAPI int32_t LLiSelectViewDef(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t *psClassId, char *pchDllName /*8*/,
                                char *pchPrevDllName /*8*/, int16_t *psDllStatus, int32_t *plAclCode,
                                int16_t *psDllGeneration, int32_t *plSecondaryCode, char *pchViewName /*18*/);
KQZAPI int32_t LLiQueryViewAttrs(LS_SESSION_DATA *pSession, int16_t sViewId, int16_t sCapacity, int16_t *psCount,
                                 LS_VIEWATTR_ENTRY *pEntries);
KQZAPI int32_t LLiSelectViewACInfo(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t *plAclCode, int32_t *plOwner,
                                   int16_t *psSecurity, int16_t *psViewFlags);
/* 7734. The password output is 8 blanks. */
KQZAPI int32_t LLiSelectPatronByName(LS_SESSION_DATA *pSession, const char *pszUserName, int32_t *plUserId,
                                     char *pchPassword /*8*/, int32_t *plManager, int16_t *psPrivCode,
                                     int32_t *plDfltAclCode, int32_t *plDfltItemOwner, int16_t *psSecurity,
                                     int16_t *psDfltItemSecurity, int16_t *psDfltObjServ, int16_t *psDfltColl,
                                     int16_t *psTypeOfUser, char *pchPasswordDate /*10*/, int16_t *psFailedLogons);
/* 7734; when several records carry the id, the last one visited answers. */
KQZAPI int32_t LLiSelectPatronByID(LS_SESSION_DATA *pSession, int32_t lUserId, char *pchUserName /*26*/,
                                   char *pchPassword, int32_t *plManager, int16_t *psPrivCode, int32_t *plDfltAclCode,
                                   int32_t *plDfltItemOwner, int16_t *psSecurity, int16_t *psDfltItemSecurity,
                                   int16_t *psDfltObjServ, int16_t *psDfltColl, int16_t *psTypeOfUser,
                                   char *pchPasswordDate, int16_t *psFailedLogons);
/* 7041. Bits as 50 bytes, zero for code 0. */
KQZAPI int32_t LLiSelectPrivilege(LS_SESSION_DATA *pSession, int16_t sPrivCode, char *pchPrivName /*26*/,
                                  uint8_t *pbBits, char *pchPrivDescr /*254*/);

/* 7445 when stale or the language is absent. The name is blank-padded to 32. */
KQZAPI int32_t LLiSelectNLSLanguageName(LS_SESSION_DATA *pSession, const char *pszLanguage, char *pchName /*32*/);

/* In-place PATRONS updates, for callers holding the PATRONS lock after their
 * UPDATE succeeded. The password argument is not stored (passwords stay out of
 * shared memory); the change date is. Both answer 0. */
KQZAPI int32_t LLiUpdatePatronPassword(LS_SESSION_DATA *pSession, const char *pszUserName, const char *pchPassword,
                                       const char *pchPasswordDate);
KQZAPI int32_t LLiUpdatePatronFailedLogons(LS_SESSION_DATA *pSession, const char *pszUserName, int16_t sFailedLogons);

/* Loaders. Each takes its table's mutex (300000 ms; the caller may hold it
 * already), empties the table, fills it through the table's cursor function on
 * the calling thread's database connection, records the generation it began at
 * and commits. 0, or the message number it reported: 7717 open failed, 7718
 * fetch failed, 7472 a record could not be installed (also a repeated key),
 * 7437 the mutex, 7720 no object server, 7721 no collection. A failed load
 * leaves its table stale. */
KQZAPI int16_t LLsLoadMemObjServers(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemCollections(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemAttrDefs(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemClassDefs(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemViewDefs(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemPatrons(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemPrivileges(LS_SESSION_DATA *pSession);
/* National languages, keyed by the 3-character language code. */
KQZAPI int16_t LLsLoadMemNLSLanguages(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemPatronGroups(LS_SESSION_DATA *pSession);
/* Reads and validates the control row of the configuration id (at most 16
 * characters: 7700) into *pControl and the CONTROL table's record keyed by the
 * server name; the row's table prefix (8 characters) goes to pchTablePrefix.
 * A session block, when given, gets the same control data as its head, the
 * server name (cut to 35 characters) and the table prefix. PROCESSMAX goes to the three counts, the fourth is 0. Codes: 7671 no row,
 * 7701 COLUMNLIMIT, 7710 ROWLIMIT, 7702 CHECKOUTMAX, 7703 PROCESSMAX, 7706 and
 * 7707 the time-outs, 7708 MAXFAILEDLOGONS, 7709 password duration, 7711
 * CHECKOUTMIN above CHECKOUTMAX, 7716 TOMBSTONEREQ, 7464 no access-list item,
 * 7718 other database errors, 7472. */
KQZAPI int16_t LLsLoadMemControlData(LS_SESSION_DATA *pSession, const char *pszServerName, const char *pszConfigId,
                                     LLI_CONTROL_DATA *pControl, char *pchTablePrefix, uint16_t *pusToStart,
                                     uint16_t *pusWanted, uint16_t *pusAllowed, uint16_t *pusFourth);
/* The CONTROL record of the server, as a child or the jobber copies it into its
 * session block at start (waiting up to 60000 ms): 0; 7437; 7671 when the
 * table holds no record of that name; 7472 without tables. */
KQZAPI int32_t LLiSelectControlData(LS_SESSION_DATA *pSession, const char *pszServerName, LLI_CONTROL_DATA *pControl);
/* The start-up order: the control data, then object servers, collections,
 * attributes, index classes, views, patrons, languages, privileges, patron
 * groups, search shapes and static queries. Stops at the first failure and
 * returns its code. */
KQZAPI int16_t LLsLoadMemoryTables(LS_SESSION_DATA *pSession, const char *pszServerName, const char *pszConfigId,
                                   LLI_CONTROL_DATA *pControl, char *pchTablePrefix, uint16_t *pusToStart,
                                   uint16_t *pusWanted, uint16_t *pusAllowed, uint16_t *pusFourth);

/* Search shapes and static queries (tables 5 and 6). A search shape is a
 * tree of comparisons (operators 1-5 and 9-17, each on one attribute; a
 * negative attribute names an items-table column) joined by AND (6), OR (7)
 * and NOT (8). Table 5 holds every distinct shape the server has stored, one
 * node per distinct subtree, so shapes share their common subtrees; table 6
 * counts per view how often each stored shape was searched. Shapes pass these
 * calls as prefix lists (a node, then its left subtree, then its right): the
 * order the expression notice carries. A prefix list holds at most
 * LS_EXPR_MAX_NODES entries. */
#define LS_EXPR_MAX_NODES 50
#define LS_EXPR_OPERATORS 17
typedef struct LS_EXPR_ENTRY {
    uint16_t usOperator;
    int32_t lAttrId;       /* comparisons; 0 for AND, OR and NOT */
    int32_t lSecondAttrId; /* -1 for comparisons, 0 otherwise */
    /* As the stored shape holds them (the lookups fill them; registration
     * ignores them): the attribute's SQL type, minimum and maximum size as
     * its definition gives them, zero for an items-table column. */
    int16_t sAttrType;
    int32_t lAttrMinSize;
    int32_t lAttrMaxSize;
} LS_EXPR_ENTRY;

/* Codes of the shapes and static queries. */
#define LS_RC_EXPR_MALFORMED 7420 /* a prefix list that ends early, more than 50 nodes, an unknown operator */
#define LS_RC_EXPR_NONE      7421 /* no such stored shape or static query (also a stale table) */
#define LS_RC_EXPR_NO_VIEW   7338 /* registration: the view is unknown */

/* Loaders of tables 5 and 6, as the other loaders: 0; 7717 and 7718 (the
 * cursor); 7719 no group storage; 7472 a node that cannot be listed (also an
 * operator outside 1-17); 7474 a stored node whose operands are not stored
 * nodes (or that is its own operand), a repeated static query. */
KQZAPI int16_t LLsLoadMemQueryExprs(LS_SESSION_DATA *pSession);
KQZAPI int16_t LLsLoadMemStaticQueries(LS_SESSION_DATA *pSession);

/* Registers one use of a search shape on a view. The caller holds the
 * STATQRYS and then the QRYEXPR mutex, has found both tables current, and
 * ends the unit of work: it commits on 0; on any other code it marks both
 * tables stale and rolls back (the rollback marks them again), since nodes
 * and counts may have been added that the database no longer holds.
 * The shape's new nodes are stored (QDTQUERYEXPRS, the first id 1, then the
 * highest plus 1), the use is counted (QDTSTATICQUERIES; while the count is
 * at most the session's DLLTHRESHOLD). Mode 2 sets the count to the threshold
 * (one more when it is there already), other modes add 1. *pfSubmit is set
 * when the view's module should be built now: mode 2 always, mode 3 when the
 * count has just reached the threshold, mode 1 never, and never while the
 * view's module is being built (7376). 0; 7420; 7338 the view is unknown;
 * 7538 to 7545 storage, insert and database failures (reported). */
KQZAPI int32_t LLsRegisterStaticQuery(LS_SESSION_DATA *pSession, int16_t sViewId, uint16_t usCount, uint16_t usMode,
                                      const LS_EXPR_ENTRY *pEntries, int32_t *pfSubmit);

/* Lookups of tables 5 and 6: each waits at most 1000 ms for the table's
 * mutex (the caller may hold it already) and answers only from a current
 * table: 7421 otherwise. LLiFindQueryExpr: the id of the stored shape of a
 * prefix list (values are not part of a shape); 7420 malformed.
 * LLiQueryExprEntries: a stored shape's prefix list (*pusCount all of its
 * nodes, up to usCapacity written). LLiSelectStaticQuery: the use count of a
 * shape on a view. LLiQueryStaticQueries: a view's static queries, ascending
 * expression ids. LLiUpdateStaticQueryUse: sets the count in the table (the
 * caller writes the database). */
KQZAPI int32_t LLiFindQueryExpr(LS_SESSION_DATA *pSession, uint16_t usCount, const LS_EXPR_ENTRY *pEntries,
                                int32_t *plExprId);
KQZAPI int32_t LLiQueryExprEntries(LS_SESSION_DATA *pSession, int32_t lExprId, uint16_t usCapacity,
                                   LS_EXPR_ENTRY *pEntries, uint16_t *pusCount);
KQZAPI int32_t LLiSelectStaticQuery(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t lExprId, uint16_t *pusUseCount);
KQZAPI int32_t LLiQueryStaticQueries(LS_SESSION_DATA *pSession, int16_t sViewId, uint16_t usCapacity,
                                     int32_t *plExprIds, uint16_t *pusUseCounts, uint16_t *pusCount);
KQZAPI int32_t LLiUpdateStaticQueryUse(LS_SESSION_DATA *pSession, int16_t sViewId, int32_t lExprId,
                                       uint16_t usUseCount);

KQZ_END_C

#endif
