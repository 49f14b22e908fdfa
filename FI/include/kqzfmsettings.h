/*
 * The session settings and the server list: the argument blocks of the calls
 * that read or change what a session keeps (its user exits, its time-out
 * adjustment, its reserved mode, the names of its library session), of the
 * content-class handler list of a workstation, of the server list and of
 * the session's configuration ticket, and the records they hand back.
 *
 * The blocks, LIBSESSIONINFOSTRUCT and SERVERINFOSTRUCT stay in the caller's
 * process and follow the rules of kqzfmrec.h: fields in order, natural
 * alignment, addresses pointer-sized; each has a constant for its size here
 * and a comment with its 32-bit size. CONTENTCLASSHANDLER is also a stored
 * record of the configuration server: there it keeps its 981 bytes, which
 * only FmEncodeContentClassHandler and FmDecodeContentClassHandler read and
 * write.
 */
#ifndef KQZFMSETTINGS_H
#define KQZFMSETTINGS_H

#include "kqzcnftk.h"
#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Function numbers of these calls (ListServers has none: it takes no
 * session and does not go through the dispatcher). */
#define FM_FN_GETCONTENTCLASSHANDLERS  33
#define FM_FN_LISTUSEREXITS            44
#define FM_FN_SETUSEREXITS             50
#define FM_FN_SETUSERTIMEOUTADJUSTMENT 51
#define FM_FN_SETRESERVE               136
#define FM_FN_GETLIBSESSIONINFO        147
#define FM_FN_GETCONFIGTICKET          149

/* Codes of these calls. */
#define FM_RC_BAD_USEREXIT         8171 /* an exit that is not code, or no table for a count above 0 */
#define FM_RC_BAD_USEREXIT_COUNT   8172 /* below 0 or above 100 */
#define FM_RC_NO_ISOLATOR          8173 /* the isolator cannot be reached */
#define FM_RC_NO_SERVER_LIST       8174 /* the isolator cannot list its servers */
#define FM_RC_SERVER_ARRAY_SMALL   8175 /* the caller's array has no room for every server; ulParam2 the count */
#define FM_RC_NO_SERVER_ARRAY      8176
#define FM_RC_BAD_TIMEOUT_FUNCTION 8440
#define FM_RC_BAD_USEREXIT_TABLE   8302 /* the entry's descriptor of the exit table */
#define FM_RC_BAD_WORKSTATION_ID   8366
#define FM_RC_BAD_TICKET_BUFFER    8367 /* no place, or no writable place, for the configuration ticket */
/* The library server's answers to a ticket order that GetConfigTicket hands on. */
#define FM_RC_CNF_NO_KEY    7790 /* the library server cannot issue tickets (no usable configuration key) */
#define FM_RC_CNF_NO_TICKET 7791 /* this patron gets none: the public patron, or a user id longer than 8 */

/* The argument block of SetUserExits (20 bytes in its 32-bit form). */
typedef struct SETUSEREXITSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    SHORT sUserExitCount;
    USEREXITENTRY *pUserExitTable;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SETUSEREXITSDATA;
#define SETUSEREXITSDATA_SIZE ((USHORT)sizeof(SETUSEREXITSDATA))

/* The argument block of ListUserExits (14 bytes in its 32-bit form). */
typedef struct LISTUSEREXITSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTUSEREXITSDATA;
#define LISTUSEREXITSDATA_SIZE ((USHORT)sizeof(LISTUSEREXITSDATA))

/* The argument block of SetUserTimeoutAdjustment (18 bytes in its 32-bit form). */
typedef struct SETUSERTIMEOUTADJUSTMENTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    PFNFMTIMEOUT pTimeAdjustFtn; /* null: the built-in retry rule */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SETUSERTIMEOUTADJUSTMENTDATA;
#define SETUSERTIMEOUTADJUSTMENTDATA_SIZE ((USHORT)sizeof(SETUSERTIMEOUTADJUSTMENTDATA))

/* The argument block of SetReserve (10 bytes in its 32-bit form): it always
 * runs on the caller's thread. */
typedef struct SETRESERVEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    RCSTRUCT *pRC;
} SETRESERVEDATA;
#define SETRESERVEDATA_SIZE ((USHORT)sizeof(SETRESERVEDATA))

/* The argument block of GetLibSessionInfo (14 bytes in its 32-bit form). */
typedef struct GETLIBSESSIONINFODATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETLIBSESSIONINFODATA;
#define GETLIBSESSIONINFODATA_SIZE ((USHORT)sizeof(GETLIBSESSIONINFODATA))

/* The argument block of GetContentClassHandlers (18 bytes in its 32-bit form). */
typedef struct GETCONTENTCLASSHANDLERDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    const char *pszWorkStationID; /* null or empty: this workstation's */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETCONTENTCLASSHANDLERDATA;
#define GETCONTENTCLASSHANDLERDATA_SIZE ((USHORT)sizeof(GETCONTENTCLASSHANDLERDATA))

/* The argument block of GetConfigTicket (10 bytes in its 32-bit form): it
 * always runs on the caller's thread. The block holds only the address of
 * the caller's ticket: the trace never shows it. */
typedef struct GETCONFIGTICKETDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CNFTICKET *pTicket;
    RCSTRUCT *pRC;
} GETCONFIGTICKETDATA;
#define GETCONFIGTICKETDATA_SIZE ((USHORT)sizeof(GETCONFIGTICKETDATA))

/* The names of a session's library session, which GetLibSessionInfo hands
 * out (89 bytes in its 32-bit form). */
#define FM_LIBINFO_NAME_SIZE 27
typedef struct LIBSESSIONINFOSTRUCT {
    ULONG ulStruct; /* LIBSESSIONINFOSTRUCT_STRUCT */
    void *pSession; /* the library-client session */
    char szDBName[FM_LIBINFO_NAME_SIZE];
    char szApplicationName[FM_LIBINFO_NAME_SIZE];
    char szUserIDSession[FM_LIBINFO_NAME_SIZE]; /* upper case */
} LIBSESSIONINFOSTRUCT;
#define LIBSESSIONINFOSTRUCT_SIZE   ((ULONG)sizeof(LIBSESSIONINFOSTRUCT))
#define LIBSESSIONINFOSTRUCT_STRUCT 89u /* the value of ulStruct, the packed size the record is known by */

/* One server of the server list, in the caller's array (49 bytes in its
 * 32-bit form). */
#define FM_SERVERNAME_SIZE 36
#define FM_SERVERTYPE_SIZE 9
typedef struct SERVERINFOSTRUCT {
    ULONG ulStruct; /* SERVERINFOSTRUCT_STRUCT */
    char szServerName[FM_SERVERNAME_SIZE];
    char szServerType[FM_SERVERTYPE_SIZE];
} SERVERINFOSTRUCT;
#define SERVERINFOSTRUCT_SIZE   ((ULONG)sizeof(SERVERINFOSTRUCT))
#define SERVERINFOSTRUCT_STRUCT 49u /* the value of ulStruct, the packed size the record is known by */

/* The block of ListServers (18 bytes in its 32-bit form); no session. */
typedef struct LISTSERVERSDATA {
    USHORT cbStruct;
    SERVERINFOSTRUCT *pServrInfo; /* the caller's array */
    ULONG ulServrInfoSize;        /* its size in bytes */
    ULONG fSrchfilter;            /* not used */
    RCSTRUCT *pRC;
} LISTSERVERSDATA;
#define LISTSERVERSDATA_SIZE ((USHORT)sizeof(LISTSERVERSDATA))

/* A content-class handler of a workstation. Stored by the configuration
 * server as items of group "CONTENTCLASSHANDLER" in the list named after the
 * workstation and in "DFLTLIST"; GetContentClassHandlers hands out an array
 * of these records decoded. */
#define FM_CCH_CLASSNAME_SIZE   9
#define FM_CCH_DESCRIPTION_SIZE 41
#define FM_CCH_MODULE_SIZE      9
#define FM_CCH_PARMS_SIZE       129
#define FM_CCH_PATH_SIZE        257
#define FM_CCH_EXTENSION_SIZE   4
typedef struct CONTENTCLASSHANDLER {
    ULONG ulStruct;
    ULONG ulContentClassID;
    char szContentClassName[FM_CCH_CLASSNAME_SIZE];
    char szContentClsDescription[FM_CCH_DESCRIPTION_SIZE];
    char szLoadDll[FM_CCH_MODULE_SIZE];
    char szImportParmString[FM_CCH_PARMS_SIZE];
    char szExportParmString[FM_CCH_PARMS_SIZE];
    char szDisplayDll[FM_CCH_MODULE_SIZE];
    char szPathAndPgm[FM_CCH_PATH_SIZE];
    char szWorkDir[FM_CCH_PATH_SIZE];
    char szParmString[FM_CCH_PARMS_SIZE];
    char szExtension[FM_CCH_EXTENSION_SIZE];
} CONTENTCLASSHANDLER;
#define CONTENTCLASSHANDLER_SIZE ((ULONG)sizeof(CONTENTCLASSHANDLER))

/* The stored record: its size and its fields' offsets. */
#define FM_CCH_RECORD_SIZE     981u
#define FM_CCH_OFF_STRUCT      0u
#define FM_CCH_OFF_CLASSID     4u
#define FM_CCH_OFF_CLASSNAME   8u
#define FM_CCH_OFF_DESCRIPTION 17u
#define FM_CCH_OFF_LOADDLL     58u
#define FM_CCH_OFF_IMPORTPARMS 67u
#define FM_CCH_OFF_EXPORTPARMS 196u
#define FM_CCH_OFF_DISPLAYDLL  325u
#define FM_CCH_OFF_PATHANDPGM  334u
#define FM_CCH_OFF_WORKDIR     591u
#define FM_CCH_OFF_PARMS       848u
#define FM_CCH_OFF_EXTENSION   977u

/* The configuration group, the default list, and the name the isolator is
 * reached under for the server list. */
#define FM_CCH_GROUP          "CONTENTCLASSHANDLER"
#define FM_CCH_DEFAULTLIST    "DFLTLIST"
#define FM_LISTSERVERS_CLIENT "KQZ$FOLD"

/* The stored form of a handler: FM_CCH_RECORD_SIZE bytes at pOut, numbers
 * little-endian, texts cut to their fields and NUL-filled. */
KQZAPI void FmEncodeContentClassHandler(const CONTENTCLASSHANDLER *pIn, void *pOut);
/* A stored handler (FM_CCH_RECORD_SIZE bytes at any address) decoded; every
 * text ends within its field. */
KQZAPI void FmDecodeContentClassHandler(const void *pIn, CONTENTCLASSHANDLER *pOut);

/* The operations (KQZOFIOS). Each stores its code in ulRC of the block's
 * RCSTRUCT and returns it. */
KQZAPI USHORT SetUserExits(void *pArgBlock);
KQZAPI USHORT ListUserExits(void *pArgBlock);
KQZAPI USHORT SetUserTimeoutAdjustment(void *pArgBlock);
KQZAPI USHORT SetReserve(void *pArgBlock);
KQZAPI USHORT GetSessionType(void *pArgBlock); /* the block is GETSESSIONTYPEDATA (kqzfmlookup.h) */
KQZAPI USHORT GetLibSessionInfo(void *pArgBlock);
KQZAPI USHORT GetContentClassHandlers(void *pArgBlock);
KQZAPI USHORT GetConfigTicket(void *pArgBlock);
KQZAPI USHORT ListServers(void *pArgBlock);

/* ---- the public entries (KQZOFI2) ---------------------------------------- */

/* Replaces the session's user exits with a copy of the sUserExitCount
 * entries (0 removes every exit): 8172 for a count below 0 or above 100,
 * 8171 for an entry whose function is not code; both leave the old table. */
KQZAPI LONG Qx3SetUserExits(SIMSESSION *hSession, SHORT sUserExitCount, USEREXITENTRY *pUserExitTable,
                            ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* usParam 1, ulParam1 a copy of the session's table that the caller frees
 * with ZarUdiFree (null when there is none), ulParam2 its entries. */
KQZAPI LONG Qx3ListUserExits(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* Null restores the built-in retry rule; a function that is not code: 8440. */
KQZAPI LONG Qx3SetUserTimeoutAdjustment(SIMSESSION *hSession, PFNFMTIMEOUT pTimeAdjustFtn, ASYNCCTLSTRUCT *pAsyncCtl,
                                        RCSTRUCT *pRC);
/* Always on the caller's thread; posts nothing. */
KQZAPI LONG Qx3SetReserve(SIMSESSION *hSession, RCSTRUCT *pRC);
/* usParam 1, ulParam1 a LIBSESSIONINFOSTRUCT that the caller frees with ZarUdiFree. */
KQZAPI LONG Qx3GetLibSessionInfo(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* usParam 1, ulParam1 an array of ulParam2 CONTENTCLASSHANDLER records that
 * the caller frees with ZarUdiFree: the workstation's own handlers, then
 * the default ones whose item names it has none of. pszWorkStationID null
 * or empty: this workstation. */
KQZAPI LONG Qx3GetContentClassHandlers(SIMSESSION *hSession, const char *pszWorkStationID, ASYNCCTLSTRUCT *pAsyncCtl,
                                       RCSTRUCT *pRC);

/* The session patron's configuration ticket, from its library server (order
 * 2289), into the caller's *pTicket: for CnfPresentTicket on a configuration
 * session, which then acts for this patron with the rights its privileges
 * give (kqzcnftk.h). Always on the caller's thread; posts nothing. 0 with
 * the ticket; 6080, 6081 for the session's handle and RCSTRUCT; 8367 for a
 * null or unwritable pTicket; the library server's 7790 (it cannot issue
 * tickets) or 7791 (this patron gets none, as the public patron); the
 * codes of a failed request. The ticket is good until it expires (15
 * minutes unless the library server sets another life): a configuration
 * request answered 9141 asks for a fresh one. Keep it in memory only. */
KQZAPI LONG Qx3GetConfigTicket(SIMSESSION *hSession, CNFTICKET *pTicket, RCSTRUCT *pRC);

/* Privilege strings: FM_PRIVSTRING_CHARS characters '0' or '1' and a NUL.
 * Qx3SetPrivBuffer with code 0 clears the string; with another code it sets
 * the privileges the code stands for and leaves the others. 0; 8490 for a
 * string without room; 6291 for an unknown code (the string unchanged but
 * for its terminator). Qx3QueryPrivBuffer answers in usParam: 1 when every
 * privilege of the code is set, else 0. */
#define FM_PRIVSTRING_CHARS    400
#define FM_PRIVSTRING_BYTES    401
#define FM_RC_BAD_PRIVBUFFER   8490
#define FM_RC_UNKNOWN_PRIVCODE 6291
KQZAPI LONG Qx3SetPrivBuffer(char *pszPrivBuffer, USHORT usPrivCode);
KQZAPI LONG Qx3QueryPrivBuffer(const char *pszPrivBuffer, USHORT usPrivCode, RCSTRUCT *pRC);

/* The servers a client can log on to, into the caller's array of
 * ulServrInfoSize bytes: usParam 1, ulParam1 the array, ulParam2 their
 * number. 8175 with the number in ulParam2 when the array has no room for
 * every one (nothing written); 8176 without an array; 8173, 8174 when the
 * isolator cannot be reached or cannot list them. No session is needed. */
KQZAPI LONG Qx3ListServers(SERVERINFOSTRUCT *pServrInfo, ULONG ulServrInfoSize, ULONG fSrchfilter, RCSTRUCT *pRC);

KQZ_END_C

#endif
