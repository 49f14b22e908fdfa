/*
 * The records of the calls that begin and end a session: the argument blocks
 * of Logon (LOGONDATA), Logoff (LOGOFFDATA) and LogoffPatron
 * (LOGOFFPATRONDATA), which the public entries build, and the logon result
 * (USERLOGONINFOSTRUCT), which Logon allocates and the caller frees with
 * ZarUdiFree.
 *
 * Both stay in the caller's process and follow the rules of kqzfmrec.h:
 * fields in order, natural alignment, addresses pointer-sized. cbStruct and
 * ulStruct hold the sizes here; each record's comment names its 32-bit size.
 */
#ifndef KQZFMLOGON_H
#define KQZFMLOGON_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* The argument block of Logon (46 bytes in its 32-bit form). */
typedef struct LOGONDATA {
    SHORT cbStruct; /* LOGONDATA_SIZE */
    const char *pszDBName;
    const char *pszApplicationName; /* null: no application name */
    const char *pszUserID;
    const char *pszPassword;
    const char *pszNewPassword; /* null: the password stays */
    const char *pszProxyID;
    const char *pszProxyScope;
    ULONG fSession; /* bit 0: a light session */
    ULONG ulKelvoHandle;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LOGONDATA;
#define LOGONDATA_SIZE ((SHORT)sizeof(LOGONDATA))

#define FM_LOGON_LANGUAGE_SIZE    4
#define FM_LOGON_SESSIONTYPE_SIZE 5
#define FM_TIMESTAMP_SIZE         27  /* 26 characters and a NUL */
#define FM_PRIVSTRING_SIZE        401 /* 400 characters '0' or '1' and a NUL */

/* The version of USERLOGONINFOSTRUCT that Logon fills. */
#define FM_LOGONINFO_VERSION      1
#define FM_LOGONINFO_RELEASE      1
#define FM_LOGONINFO_MODIFICATION 2
#define FM_LOGONINFO_CSD          0

/* The logon result (457 bytes in its 32-bit form). */
typedef struct USERLOGONINFOSTRUCT {
    ULONG ulStruct; /* USERLOGONINFOSTRUCT_STRUCT */
    ULONG ulUserType;
    ULONG ulUserCCSID;
    char *pszUserDescription;
    char szUserLanguage[FM_LOGON_LANGUAGE_SIZE];
    char szSessionType[FM_LOGON_SESSIONTYPE_SIZE];
    char tsPasswordExpire[FM_TIMESTAMP_SIZE];
    char szPrivString[FM_PRIVSTRING_SIZE];
    UCHAR ucVer; /* Ver.Rel.Mod.CSD of the record */
    UCHAR ucRel;
    UCHAR ucMod;
    UCHAR ucCSD;
} USERLOGONINFOSTRUCT;
#define USERLOGONINFOSTRUCT_SIZE   ((ULONG)sizeof(USERLOGONINFOSTRUCT))
#define USERLOGONINFOSTRUCT_STRUCT 457u /* the value of ulStruct, the packed size the record is known by */

/* The argument block of Logoff (14 bytes in its 32-bit form). */
typedef struct LOGOFFDATA {
    SHORT cbStruct; /* LOGOFFDATA_SIZE */
    SIMSESSION *hSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LOGOFFDATA;
#define LOGOFFDATA_SIZE ((SHORT)sizeof(LOGOFFDATA))

/* The argument block of LogoffPatron (22 bytes in its 32-bit form): the
 * half-open handle of a logon refused because the user is logged on
 * elsewhere, and the user's id and password, which must match it. */
typedef struct LOGOFFPATRONDATA {
    SHORT cbStruct; /* LOGOFFPATRONDATA_SIZE */
    SIMSESSION *hSession;
    char *pszUserID;
    char *pszPassword;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LOGOFFPATRONDATA;
#define LOGOFFPATRONDATA_SIZE ((SHORT)sizeof(LOGOFFPATRONDATA))

/* Session options of Logon. */
#define FM_SESSION_LIGHT   1u /* lookups ask the library server; no work-basket, work-flow or access-list caches */
#define FM_SESSION_OPTIONS 3u /* the bits a caller may set */

/* Codes of logon and logoff. */
#define FM_RC_UNKNOWN_USER   3011
#define FM_RC_WRONG_PASSWORD 3013
#define FM_RC_LOGGED_ON_ALREADY \
    3016 /* ulParam1: a half-open handle for ZarUdiLogoffPatron; ulExtRC the library's code */
#define FM_RC_PASSWORD_EXPIRED 3031
#define FM_RC_NO_PRIVILEGES    6100
#define FM_RC_LOCKED_OUT       6235
#define FM_RC_NO_DBNAME        6239
#define FM_RC_NO_USERID        6240 /* also: LogoffPatron's user id does not match the handle */
#define FM_RC_NO_PASSWORD      6241 /* also: LogoffPatron's password does not match the handle */
#define FM_RC_BAD_SESSION_OPT  6242
#define FM_RC_USERID_CHARS     6243
#define FM_RC_USERID_LENGTH    6244
#define FM_RC_PASSWORD_CHARS   6245
#define FM_RC_PASSWORD_LENGTH  6246
#define FM_RC_BAD_DBNAME       6270
#define FM_RC_BAD_APPLNAME     6271 /* also: an application name longer than 8 characters */
#define FM_RC_BAD_USERID       6272
#define FM_RC_BAD_PASSWORD     6273
#define FM_RC_BAD_PROXY        6206
#define FM_RC_UPPER_USERID     6305
#define FM_RC_UPPER_PASSWORD   6306
#define FM_RC_ROW_WALK_FAILED  6315
#define FM_RC_DUP_SESSION_OPEN 6321 /* Logoff while a call of the session still runs on a duplicate */
#define FM_RC_NAME_IN_USE      9136 /* every list-manager user name tried was in use */

/* Logs a user on to a library: ulParam1 the new session handle, ulParam2
 * its USERLOGONINFOSTRUCT, which the caller frees with ZarUdiFree. A null
 * application name gives none; fSession FM_SESSION_LIGHT a light session. */
KQZAPI LONG ZarUdiLogon(const char *pszDBName, const char *pszApplicationName, const char *pszUserID,
                        const char *pszPassword, const char *pszNewPassword, const char *pszProxyID,
                        const char *pszProxyScope, ULONG fSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* Ends a session: the items its open references hold are checked in, and
 * the handle is gone afterwards. */
KQZAPI LONG ZarUdiLogoff(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* With the half-open handle of a logon that answered 3016: forces the
 * user's other logons off and frees the handle, so that the user can log on
 * again. The user id and password must be those of the refused logon. */
KQZAPI LONG ZarUdiLogoffPatron(SIMSESSION *hSession, char *pszUserID, char *pszPassword, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);

KQZ_END_C

#endif
