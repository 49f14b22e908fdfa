/*
 * The blocks the broker hands its broker module (KQZOWFBK) and service
 * modules (KQZOWFSV, a user service module): they stay inside the broker's
 * process, so they carry addresses; each starts with its size as the
 * interface counts it (the *_STRUCT values), which the callee checks.
 *
 * A service module offers its routines through Service_FindRoutine: the
 * broker calls only a routine that a module's table lists.
 */
#ifndef KQZOWFBK_H
#define KQZOWFBK_H

#include "kqzolg.h"

KQZ_BEGIN_C

#define WF_NAME_SIZE 9 /* a module name: 8 characters and a NUL */

/* The broker's library session, shared by every request. */
typedef struct SESSIONSTRUCT {
    LOGONSTRUCT logon;
    char szBroker[WF_NAME_SIZE];
    ULONG ulPid; /* the process id records show when a thread sets none of its own */
} SESSIONSTRUCT;
#define SESSIONSTRUCT_STRUCT 355u

typedef struct BRKINITSTRUCT {
    ULONG cb; /* 20 */
    ULONG ulReserved;
    HMODULE hmodBroker;
    const char *pszBroker;
    SESSIONSTRUCT *pSession; /* out */
} BRKINITSTRUCT;
#define BRKINITSTRUCT_STRUCT 20u

typedef struct EXITSTRUCT {
    ULONG cb; /* 12 */
    ULONG ulReserved;
    void *pInstance; /* the session, or the service instance */
} EXITSTRUCT;
#define EXITSTRUCT_STRUCT 12u

typedef struct BRKLOGONSTRUCT {
    ULONG cb;       /* 36 */
    ULONG ulKernel; /* handed to SbmDisableTimeout */
    HAB hab;
    HMQ hmq;
    SESSIONSTRUCT *pSession;
    SESSIONSTRUCT *pSessionOut; /* out */
    ULONG cbSession;            /* out: 355 */
    LOGONSTRUCT *pLogon;        /* logon data a kernel supplies */
    ULONG cbLogon;              /* LOGONSTRUCT_STRUCT when pLogon is to be used */
} BRKLOGONSTRUCT;
#define BRKLOGONSTRUCT_STRUCT 36u

typedef struct BRKVERSIONSTRUCT {
    ULONG cb;
    const char *pszName;
    ULONG ulVersion;
} BRKVERSIONSTRUCT;
#define BRK_VERSION    100u
#define WF_DLL_VERSION 5u

typedef struct INSTANCSTRUCT {
    char szService[WF_NAME_SIZE];
    char szBroker[WF_NAME_SIZE];
} INSTANCSTRUCT;

typedef struct SRVINITSTRUCT {
    ULONG cb; /* 28 */
    ULONG ulReserved;
    HMODULE hmodService;
    const char *pszService;
    HMODULE hmodBroker;
    const char *pszBroker;
    INSTANCSTRUCT *pInstance; /* out */
} SRVINITSTRUCT;
#define SRVINITSTRUCT_STRUCT 28u

typedef struct SRVCALLSTRUCT {
    ULONG cb; /* 28 */
    ULONG ulReserved;
    HAB hab;
    HMQ hmq;
    INSTANCSTRUCT *pInstance;
    SESSIONSTRUCT *pSession;
    ULONG cbSession;
} SRVCALLSTRUCT;
#define SRVCALLSTRUCT_STRUCT 28u

/* A service routine: the request's data (input in, reply out, in place),
 * its length cell, the reply capacity; the result is the service code. */
typedef ULONG (*PFNSERVICE)(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);

KQZAPI ULONG Broker_GetDllVersion(void);
KQZAPI BRKVERSIONSTRUCT *Broker_GetVersion(BRKVERSIONSTRUCT *pVersion);
KQZAPI ULONG Broker_Init(BRKINITSTRUCT *pInit);
KQZAPI ULONG Broker_Exit(EXITSTRUCT *pExit);
KQZAPI ULONG Broker_Logon(BRKLOGONSTRUCT *pLogon);
KQZAPI ULONG Broker_Logoff(BRKLOGONSTRUCT *pLogon);

/* The file-handle limit Broker_Init asks for: MaxFileHandle (60 when
 * missing), compared as unsigned and kept within 60 to 300. */
KQZAPI ULONG Broker_FileHandleLimit(const char *pszValue);

/* Entries of a service module (KQZOWFSV; a user service module offers
 * Service_FindRoutine at least). */
typedef PFNSERVICE (*PFNFINDROUTINE)(const char *pszName);
KQZAPI ULONG Service_GetDllVersion(void);
/* 0 for the broker KQZOWFBK of version 100, else 1. */
KQZAPI ULONG Service_CheckBroker(BRKVERSIONSTRUCT *pVersion);
KQZAPI ULONG Service_Init(SRVINITSTRUCT *pInit);
KQZAPI ULONG Service_Exit(EXITSTRUCT *pExit);
/* A content class's id by its exact name, for the routines of the broker's
 * modules: 0, 921 none of that name, 916, or the library's code. */
KQZAPI ULONG Service_GetContentClass(SRVCALLSTRUCT *pCall, const char *pszName, USHORT *pusClassId);
/* The storage record of an index class by name (or by id when the name is
 * null or empty): SMSRECORD_SIZE bytes, the size at 0 and the class's
 * collection name at 8. 0, 905 no such class, or the library's code. */
#define SMSRECORD_SIZE 183u
KQZAPI ULONG Service_GetSMSInfo(SRVCALLSTRUCT *pCall, const char *pszClassName, USHORT usClassId, UCHAR *pSms);
/* The routine of that name in the module's table of services, or null. */
KQZAPI PFNSERVICE Service_FindRoutine(const char *pszName);

KQZ_END_C

#endif
