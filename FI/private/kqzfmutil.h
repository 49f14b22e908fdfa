/*
 * Services of the client interface's core that every operation shares: the
 * library session of the running call, the extended-error record that a
 * failed library request leaves for the caller, and the mutex wrappers whose
 * codes every part of the interface reports.
 *
 * An operation takes its library session from GetLibSession, never from the
 * session record directly: outside a transaction each call runs on a
 * duplicate of its own. A failure of the library client or of the library
 * server is attached to the caller's RCSTRUCT with ReturnExtError; the call's
 * completion turns the record into ulExtRC and ulExtReason and frees it.
 */
#ifndef KQZFMUTIL_H
#define KQZFMUTIL_H

#include "kqzfmsess.h"

KQZ_BEGIN_C

/* The extended-error record (79 bytes in its packed 32-bit form). */
#define FM_CLIENT_API_NAME_SIZE 41 /* 40 characters and a NUL */
typedef struct DOCSSRESPONSEINFO {
    ULONG ulStruct; /* DOCSSRESPONSEINFO_STRUCT */
    USHORT usReplyNum;
    LONG lErroneousReply;
    USHORT usOrderCode;
    LONG lFMCode; /* the interface code the reply translated to; 6288 for a failed library-client call */
    LONG lLibraryCode;
    LONG lSQLCode;
    LONG lObjServerCode;
    LONG lCacheCode;
    LONG lIsoCode;
    SHORT sClientCode; /* the failed library-client call's code */
    char szLibClientAPIName[FM_CLIENT_API_NAME_SIZE];
} DOCSSRESPONSEINFO;
#define DOCSSRESPONSEINFO_STRUCT 79u /* the value of ulStruct, the record's packed size */
#define DOCSSRESPONSEINFO_SIZE   ((ULONG)sizeof(DOCSSRESPONSEINFO))

/* Codes of these services. */
#define FM_RC_BAD_EXT_ERROR    3024 /* ReturnExtError asked for a code it does not attach */
#define FM_RC_MUTEX_TOO_MANY   2273
#define FM_RC_MUTEX_OWNER_DIED 2274
#define FM_RC_MUTEX_BAD_HANDLE 2275
#define FM_RC_MUTEX_TIMEOUT    4052

/* The library session of the running call: the first field of the session
 * data that ulReserved of the call's RCSTRUCT addresses, or the session's own
 * library session when there is none. */
KQZAPI void *GetLibSession(QX3SESSION *pSession, RCSTRUCT *pRC);

/* Attaches an extended-error record to pRC. usCode 6288: a library-client
 * call (pszApiName, at most 40 characters kept) failed with the code in
 * value; with a session, the call's open request is aborted as well and that
 * abort's code is the result. usCode 6056: value is the address of a
 * DOCSSRESPONSEINFO, which is copied. Any other code: 3024, nothing attached.
 * ulExtRC receives the result; a record attached before is freed and
 * replaced. The record is malloc'ed; completion frees it. */
KQZAPI USHORT ReturnExtError(QX3SESSION *pSession, USHORT usCode, const char *pszApiName, uintptr_t value,
                             RCSTRUCT *pRC);

/* Private, unnamed mutexes with the interface's codes: 0, or 6290 (create),
 * 4052 time-out, 2273 too many requests, 2274 owner died, 2275 bad handle,
 * 6292 other request failures, 6293 (release), 6294 (close). */
KQZAPI USHORT sCreateMutexSem(HMTX *phmtx);
KQZAPI USHORT sRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
KQZAPI USHORT sReleaseMutexSem(HMTX hmtx);
KQZAPI USHORT sCloseMutexSem(HMTX hmtx);

KQZ_END_C

#endif
