/*
 * Check-in, check-out and library transactions of the client interface: the
 * argument blocks of CheckInItem, CheckOutItem, ChangeItemAccess,
 * ListCheckedOutItems, StartTransaction and EndTransaction, their codes and
 * function numbers, and their public entries.
 *
 * The blocks stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * cbStruct holds the size here; each block's comment names its 32-bit size.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZFMTRANS_H
#define KQZFMTRANS_H

#include "kqzfmitem.h"
#include "kqzfmrec.h"

KQZ_BEGIN_C

struct QX3SESSION;

/* usAction of EndTransaction. */
#define FM_END_ROLLBACK 1
#define FM_END_COMMIT   2

/* ---- argument blocks ---------------------------------------------------- */

/* 20 bytes in its 32-bit form. */
typedef struct CHANGEITEMACCESSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ITEM *hItem;          /* an open-attribute handle */
    USHORT usAccessLevel; /* FM_ACCESS_READ or FM_ACCESS_UPDATE */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CHANGEITEMACCESSDATA;
#define CHANGEITEMACCESSDATA_SIZE ((USHORT)sizeof(CHANGEITEMACCESSDATA))

/* 18 bytes in its 32-bit form. */
typedef struct CHECKINITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem; /* 16 characters and a NUL */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CHECKINITEMDATA;
#define CHECKINITEMDATA_SIZE ((USHORT)sizeof(CHECKINITEMDATA))

/* 18 bytes in its 32-bit form. */
typedef struct CHECKOUTITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CHECKOUTITEMDATA;
#define CHECKOUTITEMDATA_SIZE ((USHORT)sizeof(CHECKOUTITEMDATA))

/* 16 bytes in its 32-bit form. */
typedef struct ENDTRANSACTIONDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USHORT usAction; /* FM_END_ROLLBACK or FM_END_COMMIT */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ENDTRANSACTIONDATA;
#define ENDTRANSACTIONDATA_SIZE ((USHORT)sizeof(ENDTRANSACTIONDATA))

/* 18 bytes in its 32-bit form. */
typedef struct LISTCHECKEDOUTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszUserName; /* null: the session's user */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTCHECKEDOUTDATA;
#define LISTCHECKEDOUTDATA_SIZE ((USHORT)sizeof(LISTCHECKEDOUTDATA))

/* 14 bytes in its 32-bit form. */
typedef struct STARTTRANSACTIONDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} STARTTRANSACTIONDATA;
#define STARTTRANSACTIONDATA_SIZE ((USHORT)sizeof(STARTTRANSACTIONDATA))

/* ---- codes and function numbers ----------------------------------------- */

/* With those of kqzfmitem.h: 6210 bad open-attribute handle, 6213 no item
 * id, 6215 bad access level, 6250 another user holds the item (the holder's
 * record is returned), 6261 the library's word for it, 6274 a bad item-id
 * argument. */

#define FM_RC_USERNAME_BAD_CHAR   6243
#define FM_RC_USERNAME_BAD_LENGTH 6244 /* not 1 to 26 characters */
#define FM_RC_UPPERCASE_FAILED    6305
#define FM_RC_UNSAVED_CHANGES     8201 /* read access asked for a handle with unsaved changes */
#define FM_RC_BAD_END_ACTION      8155
#define FM_RC_IN_TRANSACTION      8263 /* StartTransaction inside a transaction */
#define FM_RC_NOT_A_TRANSACTION   8264 /* EndTransaction on a handle that is in none */
#define FM_RC_USERNAME_ARG        8404 /* the entries' user-name argument */

#define FM_FN_CHANGEITEMACCESS    4
#define FM_FN_CHECKINITEM         6
#define FM_FN_CHECKOUTITEM        7
#define FM_FN_LISTCHECKEDOUTITEMS 25

/* History events of items in a work flow. */
#define FM_EVENT_CHECKIN  7
#define FM_EVENT_CHECKOUT 8

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG Qx3CheckInItem(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3CheckOutItem(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ChangeItemAccess(SIMSESSION *hSession, ITEM *hItem, USHORT usAccessLevel, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC);
KQZAPI LONG Qx3ListCheckedOutItems(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* On success ulParam1 holds the transaction handle (a SIMSESSION *). */
KQZAPI LONG Qx3StartTransaction(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* Called with the transaction handle, which a success frees. */
KQZAPI LONG Qx3EndTransaction(SIMSESSION *hSession, USHORT usAction, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
