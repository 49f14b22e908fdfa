/*
 * The logon call's records: its argument block (LOGONDATA), which the public
 * logon entry builds, and its result (USERLOGONINFOSTRUCT), which Logon
 * allocates and the caller frees with ZarUdiFree.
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
    ULONG ulStruct; /* USERLOGONINFOSTRUCT_SIZE */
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
#define USERLOGONINFOSTRUCT_SIZE ((ULONG)sizeof(USERLOGONINFOSTRUCT))

KQZ_END_C

#endif
