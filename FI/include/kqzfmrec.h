/*
 * The records every call of the client interface carries: the caller's
 * return-code record (RCSTRUCT) and asynchronous-control record
 * (ASYNCCTLSTRUCT), the session handle (SIMSESSION), the argument
 * descriptors that the entry points hand to the dispatcher (PARMDESC, also
 * known as APIARGDESC) and the completion parameters of an asynchronous call
 * (COMMONAPIPARMS).
 *
 * These records stay in the caller's process. They keep their fields' order
 * and widths, with natural alignment on 64-bit Linux: a field that ever holds
 * an address is pointer-sized, a field that only holds a value keeps its
 * 32 or 16 bits. Their sizes here are therefore not the 32-bit sizes; each
 * record has a constant for its size here (NAME_SIZE) and the comment names
 * its 32-bit size. A public record that carries its size in its first field
 * (ulStruct, cbStruct) holds its packed 32-bit size there, the value a program
 * written from the interface's description compares (NAME_STRUCT), never the
 * size here. The header compiles as C11 and as C++.
 */
#ifndef KQZFMREC_H
#define KQZFMREC_H

#include "kqz/dos_base.h"

#include <stddef.h>
#include <stdint.h>

KQZ_BEGIN_C

typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;

/* The return-code record (44 bytes in its 32-bit form). */
typedef struct RCSTRUCT {
    uintptr_t ulStruct; /* the record's size after a call; the argument block's address while it runs */
    ULONG ulRC;         /* the call's code; 1001 while an asynchronous call runs */
    USHORT usReserved;
    USHORT usParam;        /* 1 when ulParam1/ulParam2 carry a result */
    uintptr_t ulParam1;    /* a result value, or the address of a result block */
    uintptr_t ulParam2;    /* a second result value, such as a count */
    ULONG ulExtRC;         /* extended return code */
    uintptr_t ulExtReason; /* extended reason; an extended-error record's address while the call runs */
    void *pApplData;       /* the caller's own */
    uintptr_t ulApplData;  /* the caller's own */
    uintptr_t ulReserved;  /* the running call's session data */
    ULONG hErrLog;
} RCSTRUCT;
#define RCSTRUCT_SIZE   ((ULONG)sizeof(RCSTRUCT))
#define RCSTRUCT_STRUCT 44u /* the value of ulStruct, the packed size the record is known by */

/* fOptions of the asynchronous-control record. */
#define FM_OPT_SYNC       1u /* run on the caller's thread */
#define FM_OPT_ASYNC      2u /* run on a thread of its own */
#define FM_OPT_NOTIFY_WIN 4u /* post a window message to hSync */
#define FM_OPT_NOTIFY_SEM 8u /* post the event semaphore hSync */
#define FM_MIN_MSGID      4096u

/* The asynchronous-control record (24 bytes in its 32-bit form). */
typedef struct ASYNCCTLSTRUCT {
    ULONG ulStruct;
    ULONG fOptions;
    ULONG hSync;          /* a window or event-semaphore handle, 0 for no notification */
    ULONG ulMsgId;        /* at least FM_MIN_MSGID when a window message is asked for */
    uintptr_t ulMsgparm1; /* the message's first parameter */
    uintptr_t ulMsgparm2; /* copied, never posted: the second parameter is the RCSTRUCT's address */
} ASYNCCTLSTRUCT;
#define ASYNCCTLSTRUCT_SIZE   ((ULONG)sizeof(ASYNCCTLSTRUCT))
#define ASYNCCTLSTRUCT_STRUCT 24u /* the value of ulStruct, the packed size the record is known by */

/* An argument descriptor: descriptor 0 describes the argument block itself,
 * every other one a pointer argument through the block's field that holds it
 * (ppParm). A length of 0 means a NUL-terminated string. */
typedef struct PARMDESC {
    ULONG ulLength;
    ULONG ulErrorCode; /* the call's code when this argument is bad (low 16 bits); 0 lets a bad one pass */
    USHORT usRequired; /* 1: a null pointer is an error */
    void *ppParm;
} PARMDESC;
typedef PARMDESC APIARGDESC;
#define PARMDESC_SIZE ((ULONG)sizeof(PARMDESC)) /* 14 bytes in its 32-bit form */

/* The session handle of the public interfaces (56 bytes in its 32-bit form). */
#define SIM_CHECK_DATA   0x87DB33u
#define SIM_USERID_SIZE  27
#define SIM_PWCHECK_SIZE 9
typedef struct SIMSESSION {
    char pszPlatformType[4]; /* "QX3", "DUX" or "ZEP" and a NUL */
    void *pPlatsession;      /* the platform's session record; for "QX3" its QX3SESSION */
    void *pvPlatformData;    /* the handle's session data; for "QX3" its QX3SESSIONDATA */
    ULONG ulCheckData;       /* SIM_CHECK_DATA in a good handle */
    ULONG fHalfOpen;         /* 1 for the handle of a logon refused because the user is logged on elsewhere */
    char szUserID[SIM_USERID_SIZE];
    UCHAR achPasswordCheck[SIM_PWCHECK_SIZE]; /* a one-way check value, never the password */
} SIMSESSION;
#define SIMSESSION_SIZE ((ULONG)sizeof(SIMSESSION))

struct QX3SESSION;

/* An item id in a record of the interface: 16 characters and a NUL. */
#define FM_ITEMID_SIZE 17

/* The time-out adjustment that SetUserTimeoutAdjustment installs: asked after
 * a reply wait whether to wait again (nonzero: retry). */
typedef ULONG (*PFNFMTIMEOUT)(ULONG ulFunction, ULONG *pulTimeoutValues, ULONG fTimedOut, ULONG ulElapsedMs,
                              ULONG ulRetries);

/* A user exit, called after every call of the session but Logoff with the
 * session handle, the function number and the call's RCSTRUCT; its result is
 * ignored. An entry of the session's table (25 bytes in its 32-bit form):
 * the exit, then bytes that the session keeps for the caller unread. */
#define FM_MAX_USER_EXITS     100
#define FM_USEREXIT_USER_SIZE 21
typedef ULONG (*PFNUSEREXIT)(SIMSESSION *hSession, ULONG ulFunction, RCSTRUCT *pRC);
typedef struct USEREXITENTRY {
    PFNUSEREXIT pfnExit; /* null: skipped */
    UCHAR abUser[FM_USEREXIT_USER_SIZE];
} USEREXITENTRY;
#define USEREXITENTRY_SIZE ((ULONG)sizeof(USEREXITENTRY))

/* The completion parameters of an asynchronous call (32 bytes in its 32-bit form). */
typedef struct COMMONAPIPARMS {
    ULONG fOptions;
    ULONG hSync;
    ULONG ulMsgId;
    uintptr_t ulMsgparm1;
    uintptr_t ulMsgparm2;
    RCSTRUCT *pRC;
    SIMSESSION *hSession;
    ULONG fldmgrFunction; /* the call's function number */
} COMMONAPIPARMS;
#define COMMONAPIPARMS_SIZE ((ULONG)sizeof(COMMONAPIPARMS))

/* Codes of the client interface's core. */
#define FM_RC_ASYNC_STARTED      1001 /* in ulRC only */
#define FM_RC_NO_MEMORY          5001
#define FM_RC_BAD_SYSTEM_TYPE    6020
#define FM_RC_LIB_REQUEST_FAILED 6056
#define FM_RC_REPLY_TIMEOUT      6057
#define FM_RC_NO_THREAD          6062
#define FM_RC_BAD_SESSION        6080
#define FM_RC_BAD_RCSTRUCT       6081
#define FM_RC_BAD_ASYNCCTL       6082
#define FM_RC_BAD_OPTIONS        6083
#define FM_RC_BAD_HSYNC          6084
#define FM_RC_BAD_MSGID          6085
#define FM_RC_ASYNC_IN_TRANS     6086
#define FM_RC_NOT_IN_TRANS       6087
#define FM_RC_NOTIFY_FAILED      6052
#define FM_RC_NOTIFY_WIN_FAILED  6053
#define FM_RC_SEM_ALREADY_POSTED 6054
#define FM_RC_SEM_TOO_MANY_POSTS 6055
#define FM_RC_REPLY_WAIT_ENDED   6259
#define FM_RC_LIBCLIENT_FAILED   6288
#define FM_RC_MUTEX_CREATE       6290
#define FM_RC_MUTEX_REQUEST      6292
#define FM_RC_MUTEX_RELEASE      6293
#define FM_RC_MUTEX_CLOSE        6294
#define FM_RC_BAD_FREE           6314
#define FM_RC_TRANS_FAILED       6319
#define FM_RC_RC_IN_USE          6320
/* A call name that no implementation answers to: refused before anything
 * runs, and stored in ulRC like the other refusals. */
#define FM_RC_UNKNOWN_FUNCTION 6099

KQZ_END_C

#endif
