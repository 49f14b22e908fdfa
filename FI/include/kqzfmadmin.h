/*
 * Content classes, object servers, their storage-management collections and
 * national languages as the client interface maintains and lists them.
 *
 * A content class is an item of the content-class index class whose
 * attribute row holds its number, name and description; numbers up to
 * FM_CC_LAST_SYSTEM belong to the system, the rest to the classes users add.
 * The library's reserved object server (code 0) and its collection are never
 * listed.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment; each comment names the
 * packed 32-bit size.
 */
#ifndef KQZFMADMIN_H
#define KQZFMADMIN_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* ---- content classes ----------------------------------------------------- */

#define FM_CCNAME_SIZE 9  /* 8 characters and the terminator */
#define FM_CCDESC_SIZE 41 /* 40 characters and the terminator */

#define FM_CC_LAST_SYSTEM 4096u  /* the highest number of a system class */
#define FM_CC_LAST_NUMBER 32767u /* the highest number of any class */

/* A content class (56 bytes packed). */
typedef struct CONTENTCLASSINFO {
    ULONG cbStruct; /* CONTENTCLASSINFO_STRUCT */
    USHORT usContentClsID;
    char szCCName[FM_CCNAME_SIZE];
    char szCCDesc[FM_CCDESC_SIZE];
} CONTENTCLASSINFO;
#define CONTENTCLASSINFO_SIZE   ((ULONG)sizeof(CONTENTCLASSINFO))
#define CONTENTCLASSINFO_STRUCT 56u /* the value of cbStruct, the packed size the record is known by */

/* The attribute numbers of the content-class index class. */
typedef struct CONTENTCLSATTRIDS {
    USHORT usAttrCCID;
    USHORT usAttrCCName;
    USHORT usAttrCCDesc;
} CONTENTCLSATTRIDS;

/* A record the trace knows by name (26 bytes packed); no call fills it. */
typedef struct MODCCRETURNDATA {
    char achReserved[26];
} MODCCRETURNDATA;

/* The range ListContentClasses lists. */
#define FM_CC_LIST_ALL    0
#define FM_CC_LIST_SYSTEM 1
#define FM_CC_LIST_USER   2

/* Function numbers (the time-out index of each call's requests). */
#define FM_FN_ADDCONTENTCLASS    1
#define FM_FN_LISTCONTENTCLASSES 42
#define FM_FN_MODIFYCONTENTCLASS 45
#define FM_FN_DELETECONTENTCLASS 134

#define FM_RC_LIST_NO_MEMORY     6050 /* no memory for a list */
#define FM_RC_NO_CONTENT_CLASS   6051 /* no content class of that number */
#define FM_RC_NO_CONTENT_CLASSES 6059 /* none in the range asked for */
#define FM_RC_BAD_CC_LIST_TYPE   6063 /* a range other than 0, 1 or 2 */
#define FM_RC_NO_CC_RECORD       8222 /* no content-class record */
#define FM_RC_NO_CC_NUMBER_LEFT  8274 /* every number is taken */
#define FM_RC_CC_NAME_EXISTS     8276 /* a content class of that name exists */
#define FM_RC_CC_NAME_MISMATCH   8277 /* number and name do not belong together */
#define FM_RC_BAD_CC_RECORD      8303 /* a content-class record that cannot be read, or a name without its terminator */
#define FM_RC_CC_NUMBER_ZERO     8394 /* content-class number 0 */

struct QX3SESSION;

/* AddContentClass and ModifyContentClass (18 bytes each in their 32-bit
 * form). The add stores the new number in the caller's usContentClsID. */
typedef struct ADDCONTENTCLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CONTENTCLASSINFO *pContentClsInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDCONTENTCLASSDATA;
#define ADDCONTENTCLASSDATA_SIZE ((USHORT)sizeof(ADDCONTENTCLASSDATA))

typedef struct MODIFYCONTENTCLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    CONTENTCLASSINFO *pContentClsInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYCONTENTCLASSDATA;
#define MODIFYCONTENTCLASSDATA_SIZE ((USHORT)sizeof(MODIFYCONTENTCLASSDATA))

/* DeleteContentClass (16 bytes in its 32-bit form). */
typedef struct DELETECONTENTCLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usContentClsID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETECONTENTCLASSDATA;
#define DELETECONTENTCLASSDATA_SIZE ((USHORT)sizeof(DELETECONTENTCLASSDATA))

/* ListContentClasses (16 bytes in its 32-bit form). On success usParam 1,
 * ulParam1 an array of CONTENTCLASSINFO (freed with ZarUdiFree), ulParam2
 * their number. */
typedef struct LISTCONTENTCLASSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usContentClsType;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTCONTENTCLASSDATA;
#define LISTCONTENTCLASSDATA_SIZE ((USHORT)sizeof(LISTCONTENTCLASSDATA))

/* ---- object servers, collections, national languages --------------------- */

#define FM_OSTIMESTAMP_SIZE 27
#define FM_OSSYSID_SIZE     5
#define FM_OSTXNNAME_SIZE   5
#define FM_OSHLQNAME_SIZE   9
#define FM_OSNAME_SIZE      27
#define FM_OSINETADDR_SIZE  65
#define FM_COLLNAME_SIZE    81
#define FM_LANGCODE_SIZE    4
#define FM_LANGNAME_SIZE    33

/* An object server (151 bytes packed). */
typedef struct OBJSERVINFOSTRUCT {
    ULONG ulStruct; /* OBJSERVINFOSTRUCT_STRUCT */
    SHORT sObjServCode;
    USHORT usObjServFlags;
    ULONG ulPort;
    char tsChanged[FM_OSTIMESTAMP_SIZE];
    char szSysID[FM_OSSYSID_SIZE];
    char szTxnName[FM_OSTXNNAME_SIZE];
    char szHlqName[FM_OSHLQNAME_SIZE];
    char szObjServName[FM_OSNAME_SIZE];
    char chConnType;
    char szInetAddr[FM_OSINETADDR_SIZE];
} OBJSERVINFOSTRUCT;
#define OBJSERVINFOSTRUCT_SIZE   ((ULONG)sizeof(OBJSERVINFOSTRUCT))
#define OBJSERVINFOSTRUCT_STRUCT 151u /* the value of ulStruct, the packed size the record is known by */

/* A storage-management collection (89 bytes packed). */
typedef struct COLLINFOSTRUCT {
    ULONG cbStruct; /* COLLINFOSTRUCT_STRUCT */
    SHORT sSMSCollCode;
    SHORT sCollObjServCode;
    char szSMSCollName[FM_COLLNAME_SIZE];
} COLLINFOSTRUCT;
#define COLLINFOSTRUCT_SIZE   ((ULONG)sizeof(COLLINFOSTRUCT))
#define COLLINFOSTRUCT_STRUCT 89u /* the value of cbStruct, the packed size the record is known by */

/* A national language (41 bytes packed). */
typedef struct NATLANGSINFOSTRUCT {
    ULONG ulStruct; /* NATLANGSINFOSTRUCT_STRUCT */
    char szLanguageCode[FM_LANGCODE_SIZE];
    char szLanguageName[FM_LANGNAME_SIZE];
} NATLANGSINFOSTRUCT;
#define NATLANGSINFOSTRUCT_SIZE   ((ULONG)sizeof(NATLANGSINFOSTRUCT))
#define NATLANGSINFOSTRUCT_STRUCT 41u /* the value of ulStruct, the packed size the record is known by */

/* Actions of the define calls. */
#define FM_DEFINE_ADD    1
#define FM_DEFINE_CHANGE 2
#define FM_DEFINE_DELETE 3

/* The change mask of DefineObjServ: which fields a change sets. */
#define FM_OSMASK_NAME     0x01u
#define FM_OSMASK_SYSID    0x02u
#define FM_OSMASK_TXNNAME  0x04u
#define FM_OSMASK_HLQ      0x08u
#define FM_OSMASK_FLAGS    0x10u
#define FM_OSMASK_CONNTYPE 0x20u
#define FM_OSMASK_INETADDR 0x40u
#define FM_OSMASK_PORT     0x80u

/* Function numbers. */
#define FM_FN_LISTOBJSERV       125
#define FM_FN_LISTOBJSERVCOLL   126
#define FM_FN_DEFINEOBJSERVCOLL 137
#define FM_FN_DEFINEOBJSERV     138
#define FM_FN_DEFINENATLANG     144
#define FM_FN_LISTNATLANG       145

#define FM_RC_BAD_OS_ACTION        8155 /* an object-server or collection action other than 1 to 3 */
#define FM_RC_NO_NEW_COLL_NAME     6286 /* a rename without a new collection name */
#define FM_RC_OS_UPPERCASE_FAILED  8106 /* a name could not be upper-cased */
#define FM_RC_BAD_LANGUAGE_CODE    8462 /* a missing or unknown language code */
#define FM_RC_NO_LANGUAGE_NAME     8463 /* a missing language name */
#define FM_RC_BAD_LANGUAGE_ACTION  7044 /* a language action other than 1 to 3 */
#define FM_RC_BAD_OS_ARGUMENT      8407 /* an object-server argument that cannot be read */
#define FM_RC_BAD_LANGUAGE_CODE_AR 8499 /* a language code that cannot be read */
#define FM_RC_BAD_LANGUAGE_NAME_AR 8101 /* a language name that cannot be read */

/* DefineObjServ (44 bytes in its 32-bit form). */
typedef struct DFNOBJSERVDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszObjectServerName;
    char *pszNewObjectServerName;
    char *pszSysID;
    char *pszTxnName;
    char *pszHLQ;
    ULONG ulConnType; /* the connection-type character */
    char *pszInetAddr;
    ULONG ulPort;
    ULONG ulFlags;
    USHORT usOSAction;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DFNOBJSERVDATA;
#define DFNOBJSERVDATA_SIZE ((USHORT)sizeof(DFNOBJSERVDATA))

/* ListObjServ, ListNatLang (14 bytes each in their 32-bit form). */
typedef struct LISTOBJSERVDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTOBJSERVDATA;
#define LISTOBJSERVDATA_SIZE ((USHORT)sizeof(LISTOBJSERVDATA))

typedef struct LISTNATLANGDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTNATLANGDATA;
#define LISTNATLANGDATA_SIZE ((USHORT)sizeof(LISTNATLANGDATA))

/* DefineObjServColl (30 bytes in its 32-bit form). Leaves the caller's names
 * upper-cased. */
typedef struct DFNOBJSERVCOLLDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ULONG action;
    char *pszObjectServerName;
    char *pszSMSCollectionName;
    char *pszNewSMSCollectionName; /* needed for a rename */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DFNOBJSERVCOLLDATA;
#define DFNOBJSERVCOLLDATA_SIZE ((USHORT)sizeof(DFNOBJSERVCOLLDATA))

/* ListObjServColl (18 bytes in its 32-bit form); a null name lists the
 * collections of every object server. */
typedef struct LISTOBJSERVCOLLDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszObjServName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTOBJSERVCOLLDATA;
#define LISTOBJSERVCOLLDATA_SIZE ((USHORT)sizeof(LISTOBJSERVCOLLDATA))

/* DefineNatLang (26 bytes in its 32-bit form). */
typedef struct DEFINENATLANGDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ULONG action;
    char *pszLanguageCode;
    char *pszLanguageName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DEFINENATLANGDATA;
#define DEFINENATLANGDATA_SIZE ((USHORT)sizeof(DEFINENATLANGDATA))

/* ---- the implementations --------------------------------------------------- */

/* Run by the dispatcher under their call names. Each clears usParam,
 * ulParam1 and ulParam2 and stores its code in ulRC; the lists hand out
 * their arrays (freed with ZarUdiFree) in ulParam1 with usParam 1 and the
 * count in ulParam2. */
KQZAPI USHORT AddContentClass(void *pArgBlock);
KQZAPI USHORT ModifyContentClass(void *pArgBlock);
KQZAPI USHORT DeleteContentClass(void *pArgBlock);
KQZAPI USHORT ListContentClasses(void *pArgBlock);
/* The layout of the content-class index class: its view and its three
 * attributes. Both return 0. */
KQZAPI USHORT GetCCClassID(USHORT *pusViewID);
KQZAPI USHORT GetCCClassAttrIDs(CONTENTCLSATTRIDS *pAttrIds);

KQZAPI USHORT DefineObjServ(void *pArgBlock);
KQZAPI USHORT ListObjServ(void *pArgBlock);
KQZAPI USHORT DefineObjServColl(void *pArgBlock);
KQZAPI USHORT ListObjServColl(void *pArgBlock);
KQZAPI USHORT DefineNatLang(void *pArgBlock);
KQZAPI USHORT ListNatLang(void *pArgBlock);

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG Qx3AddContentClass(SIMSESSION *hSession, CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyContentClass(SIMSESSION *hSession, CONTENTCLASSINFO *pContentClsInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteContentClass(SIMSESSION *hSession, USHORT usContentClsID, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC);
KQZAPI LONG Qx3ListContentClasses(SIMSESSION *hSession, USHORT usContentClsType, ASYNCCTLSTRUCT *pAsyncCtl,
                                  RCSTRUCT *pRC);

KQZAPI LONG Qx3ListObjServ(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListObjServColl(SIMSESSION *hSession, char *pszObjServName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DefineObjServColl(SIMSESSION *hSession, ULONG action, char *pszObjectServerName,
                                 char *pszSMSCollectionName, char *pszNewSMSCollectionName, ASYNCCTLSTRUCT *pAsyncCtl,
                                 RCSTRUCT *pRC);
/* The record must be readable whole (8407); the change takes the record's
 * fields and the new name. */
KQZAPI LONG Qx3DefineObjServ(SIMSESSION *hSession, OBJSERVINFOSTRUCT *pObjServInfo, char *pszNewObjectServerName,
                             USHORT usOSAction, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DefineNatLang(SIMSESSION *hSession, ULONG action, char *pszLanguageCode, char *pszLanguageName,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListNatLang(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
