/*
 * The attribute-table modules: one small shared library per index class,
 * generated and built by the jobber, whose only export LLsProcessAVTaction
 * deletes, adds or updates the attribute row(s) of one item. The library
 * server never writes an attribute table with a fixed statement: it loads the
 * class's current module by the name its bookkeeping holds and calls it.
 *
 * This header is the contract the generator, the generated modules and their
 * callers share: the module's name and folder, the value record, the action
 * and result codes, and the two loading helpers.
 *
 * A module is NAME.so in <root>/<server>/DLL/ with its bind file NAME.BND
 * beside it. A module runs its statements in the caller's unit of work and
 * commits nothing; its data (value fields, null indicators) is per process
 * and it is not re-entrant: one thread of a process calls it at a time.
 * Loading is refused unless the folder and the file belong to the server's
 * account and are not writable by others, so that no one else's code runs
 * inside a child processor.
 */
#ifndef KQZ_LLAVT_H
#define KQZ_LLAVT_H

#include "kqzllrs.h"
#include "kqzllses.h"

#include "kqz/dos_base.h"

#include <stddef.h>
#include <stdint.h>

KQZ_BEGIN_C

/* Module names: "KQZA", the class number in three base-36 digits and one
 * base-36 generation character; classes from LLS_AVT_NO_NAME_CLASS on have
 * none. */
#define LLS_AVT_NAME_LENGTH   8
#define LLS_AVT_NO_NAME_CLASS 46656
/* Room for a module folder: the root's path, the server name and "/DLL/". */
#define LLS_AVT_PATH_SIZE 512

/* Actions of the entry. */
#define ACTION_DELETE 1
#define ACTION_ADD    2
#define ACTION_UPDATE 3

/* Results of the entry, with what the out-value holds. */
#define DB_OK            0 /* 0 (delete: the SQL code, 0) */
#define DB_UNKNOWN_ATTR  1 /* never returned: unknown attribute numbers are skipped */
#define DB_ERROR         2 /* the SQL code of the failing statement */
#define DB_REQUIRED_ATTR 3 /* the number of the required attribute missing or empty */
#define DB_INVALID_LEN   4 /* the number of the attribute whose length is out of range */
#define DB_INVALID_TYPE  5 /* the number of the passed attribute whose type does not match */
#define DB_BAD_ACTION    6 /* 0 */

#define ITEM_ID_LENGTH 16
#define DATE_SIZE      10
#define TIME_SIZE      8
#define TIMESTAMP_SIZE 26

/* Codes of the loading helpers. */
#define LLS_RC_MODULE_NOT_LOADED  7386 /* no file, a file not ours, or not loadable */
#define LLS_RC_MODULE_NO_ENTRY    7387 /* loaded, but without LLsProcessAVTaction */
#define LLS_RC_MODULE_NOT_BUILT   7389 /* generation requested or in progress */
#define LLS_RC_MODULE_BUILD_ERROR 7390 /* the last generation failed */

/* The value record handed to a module is ATTRVALUELIST of kqzllrs.h: 49
 * bytes, byte-packed on both sides. The type is the even base code of the
 * value (the odd nullable code is refused); a length of 0 is no value (NULL).
 * achValue is not read. */
#define ATTRVALUELIST_SIZE     49
#define ATTRVALUELIST_OFF_ID   0
#define ATTRVALUELIST_OFF_TYPE 2
#define ATTRVALUELIST_OFF_LEN  6
#define ATTRVALUELIST_OFF_TEXT 8
#define ATTRVALUELIST_OFF_VAL  41

/* The entry of every module: action, item id (NUL-terminated, at most 16
 * characters used), the number of entries and the entries (0 and none for a
 * delete), and the out-value. Returns a DB_ code. */
typedef int16_t (*PFN_LLSPROCESSAVTACTION)(uint16_t usAction, const char *pszItemID, uint16_t usNumAttrs,
                                           ATTRVALUELIST *inAttrArray, int32_t *sqlreturncode);
#define LLS_AVT_ENTRY_NAME "LLsProcessAVTaction"

/* The module name of a class at a generation into pszName (9 bytes): 8
 * characters and a terminator, or "" for classes from 46656 on (and negative
 * ones). Returns pszName. */
KQZAPI char *LLsDeriveAVTDLLName(int32_t lClassId, int32_t lGeneration, char *pszName);
/* The view-module twin: "KQZV", the view number and the generation. */
KQZAPI char *LLsDeriveViewDLLName(int32_t lViewId, int32_t lGeneration, char *pszName);
/* The database view of a class view: "ICV" and the view number in five
 * digits into pszName (9 bytes); "" for numbers outside 1 to 99999. */
KQZAPI char *LLsDeriveAVTViewName(int32_t lViewId, char *pszName);
/* The module folder of a server, <root>/<server>/DLL/, into pszPath
 * (cbPath bytes); "" when the server name may not name files or the path
 * does not fit. Returns pszPath. */
KQZAPI char *LLsGetAVTDLLPath(const char *pszServerName, char *pszPath, size_t cbPath);

/* Loads the current module of a class (the bookkeeping from the in-memory
 * class table first, the database otherwise): 0 with the handle; a read
 * failure as it is; 7389 while generation is requested or in progress; 7390
 * after a failed generation; 7386 when the module cannot be loaded. Every
 * failure other than the read is reported. The caller frees the module. */
KQZAPI int32_t LLsGetDLLHandle(LS_SESSION_DATA *pSession, int16_t sClassId, HMODULE *phModule);
/* LLsGetDLLHandle and the entry: 0; 7386 when the module could not be had
 * (whatever the reason); 7387 when it has no entry. The handle is returned
 * with 0 and 7387 alike, and the caller frees it. */
KQZAPI int32_t LLsGetAVTActionProc(LS_SESSION_DATA *pSession, int16_t sClassId, PFN_LLSPROCESSAVTACTION *ppfnEntry,
                                   HMODULE *phModule);

/* Capacities of one module: own attributes, inherited attributes over all
 * ancestors, ancestors. */
#define LLS_AVT_MAX_OWN       100
#define LLS_AVT_MAX_INHERITED 100
#define LLS_AVT_MAX_ANCESTORS 100
/* Codes of the inherited-attribute collection. */
#define LLS_RC_ANCESTOR_CURSOR 7630 /* an ancestor's attributes could not be read */
#define LLS_RC_AVT_CAPACITY    7349 /* a capacity above would be passed */

/* One attribute as a module serves it (in memory only): the type is odd when
 * the class does not require the attribute; for DECIMAL the maximum length is
 * the precision (and the parallel minimum length the scale). */
typedef struct _LLS_GEN_ATTR {
    int16_t sAttrId;
    int32_t lType;
    int16_t sMaxLen;
    char szColumn[41]; /* "ATTRIBUTE" and the number in five digits */
} LLS_GEN_ATTR;

/* The attributes a class inherits: its ancestors from the parent up to the
 * root into psAncestors (up to LLS_AVT_MAX_ANCESTORS), and every ancestor's
 * own attributes in that order, each with its owning class, its entry and its
 * minimum length (sCapacity entries at most). 0; the database code of a
 * failed parent read; 7630 (reported) when an ancestor's attributes cannot
 * be read; 7349 when there are more ancestors or attributes than the arrays
 * hold, so that nothing is ever dropped silently. */
KQZAPI int32_t LLsGetInheritedAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sCapacity,
                                    int16_t *psAncestors, int16_t *psOwners, LLS_GEN_ATTR *pEntries, int16_t *psMinLens,
                                    int16_t *psAncestorCount, int16_t *psAttrCount);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(ATTRVALUELIST) == ATTRVALUELIST_SIZE, "ATTRVALUELIST is 49 bytes");
static_assert(offsetof(ATTRVALUELIST, usAttrID) == ATTRVALUELIST_OFF_ID, "usAttrID at 0");
static_assert(offsetof(ATTRVALUELIST, lAttrType) == ATTRVALUELIST_OFF_TYPE, "lAttrType at 2");
static_assert(offsetof(ATTRVALUELIST, sLength) == ATTRVALUELIST_OFF_LEN, "sLength at 6");
static_assert(offsetof(ATTRVALUELIST, achValue) == ATTRVALUELIST_OFF_TEXT, "achValue at 8");
static_assert(offsetof(ATTRVALUELIST, value) == ATTRVALUELIST_OFF_VAL, "value at 41");
#endif

#endif
