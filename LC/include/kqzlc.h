/*
 * KQZOLCLI, the library client: library sessions, request blocks and the
 * replies of a response.
 *
 * A client opens a session (LibStartSession), names its library and patron
 * (LibChooseLibrary), connects (LibConnectLibrary), adds orders, hands the
 * request to the workstation's request daemon (LibEndRequest), waits for the
 * response (LibGetResponse) and reads its replies (LibGetReply,
 * LibGetReplyInfo, LibGetQueryReplyInfo); the caller frees the response with
 * LibFreeItemPart (kqzlcpart.h). Every call returns a 16-bit code, 0 for
 * success; the library client's own codes are the LCERR_* names below.
 *
 * A session is opaque to its users. Responses are element handles of the
 * workstation element store and are read only through the element accessors.
 */
#ifndef KQZLC_H
#define KQZLC_H

#include "kqz/dos_base.h"
#include "kqzlm.h"

#include <stdint.h>

/* ---- codes of the library client ------------------------------------- */
/* Several codes name "the argument in that position" of a call and so carry
 * different meanings in different calls; they are named after the position. */
#define LCERR_NO_CONNECT_REPLY       8601 /* reply 0 asked for, no connect reply */
#define LCERR_SESSION_CONNECTED      8602 /* discard on a session ever connected */
#define LCERR_BAD_PROPERTY_NAME      8603
#define LCERR_BAD_ELEM_DESCRIPTION   8604
#define LCERR_NO_ELEMENT_STORAGE     8605 /* new element without storage; resize of kinds 0/1 */
#define LCERR_TOO_MANY_ORDERS        8608 /* the request already holds its maximum of orders */
#define LCERR_BAD_ELEMENT            8609 /* element handle not valid */
#define LCERR_NO_SESS_BLK_STG        8610
#define LCERR_BAD_PRIORITY           8611
#define LCERR_NO_RESPONSE_DATA       8612 /* response element without storage or length */
#define LCERR_NO_REQLIST_STG         8613
#define LCERR_NO_ORDER_DESCRIPTOR    8616
#define LCERR_BAD_QUERY_NUMBER       8617
#define LCERR_BAD_ROW_LIMIT          8618
#define LCERR_BAD_ORDER_KIND         8619
#define LCERR_NO_GROUP_ID            8620
#define LCERR_ZERO_LENGTH            8622
#define LCERR_NO_REQUEST_SENT        8623
#define LCERR_FILE_OPEN              8624
#define LCERR_NO_COPY_BUFFER         8625
#define LCERR_NO_STORAGE             8626
#define LCERR_COPY_SHORT             8627
#define LCERR_REQUEST_WALK           8629
#define LCERR_ENCRYPT_EXIT           8630
#define LCERR_LIVE_SESSION           8633
#define LCERR_NO_REQUEST_STG         8634
#define LCERR_RESPONSE_TIMEOUT       8635
#define LCERR_NO_ORDERS              8636
#define LCERR_BAD_REPLY_INDEX        8645
#define LCERR_BAD_ORDER_INDEX        8646
#define LCERR_LENGTH_MISMATCH        8664
#define LCERR_NOT_CONNECTED          8666
#define LCERR_NULL_SESSION           8667
#define LCERR_INVALID_PARM1          8670
#define LCERR_INVALID_PARM2          8671
#define LCERR_INVALID_PARM3          8672
#define LCERR_INVALID_PARM4          8673
#define LCERR_INVALID_PARM5          8674
#define LCERR_INVALID_PARM6          8675
#define LCERR_NO_ORDER_STG           8676
#define LCERR_NOT_SUPPORTED          8677
#define LCERR_NO_SESSION_LIST        8678
#define LCERR_ALREADY_CONNECTED      8679
#define LCERR_UNKNOWN_REPLY          8680
#define LCERR_NOT_QUERY_REPLY        8681
#define LCERR_QUERY_FAILED           8682
#define LCERR_TOO_MANY_COLUMNS       8683 /* also: a row length or count beyond 16 bits */
#define LCERR_INVALID_PARM7          8686
#define LCERR_INVALID_PARM8          8687
#define LCERR_INVALID_PARM9          8688
#define LCERR_TWO_PART_TEXTS         8689
#define LCERR_BAD_ITEM_TEXT1         8690
#define LCERR_BAD_ITEM_TEXT2         8691
#define LCERR_BAD_ITEM_ID            8692
#define LCERR_BAD_PART_TEXT1         8693
#define LCERR_BAD_PART_TEXT2         8694
#define LCERR_BAD_PART_TEXT3         8695
#define LCERR_BAD_OBJSERVER_NAME     8696
#define LCERR_BAD_COLLECTION_NAME    8697
#define LCERR_NEGATIVE_ITEM_TYPE     8699
#define LCERR_NEGATIVE_RETENTION     8700
#define LCERR_BAD_ITEM_NAME          8701
#define LCERR_BAD_LINK_SOURCE        8702
#define LCERR_BAD_LINK_TARGET        8703
#define LCERR_NEGATIVE_LINK_VALUE    8704
#define LCERR_BAD_WORKSLIP_ID1       8705
#define LCERR_BAD_WORKSLIP_ID2       8706
#define LCERR_BAD_WORKBASKET_ID      8707
#define LCERR_BAD_WORKSLIP_VALUE     8708
#define LCERR_BAD_RELEASE_KIND       8709
#define LCERR_SELECT_TOO_LONG        8711
#define LCERR_NO_RECORD              8713
#define LCERR_EMPTY_TEXT1            8716
#define LCERR_EMPTY_TEXT2            8717
#define LCERR_BAD_ACTION             8718
#define LCERR_BAD_ATTR_NAME          8720
#define LCERR_BAD_CLASS_NAME         8721
#define LCERR_BAD_VIEW_NAME          8722
#define LCERR_NO_LANGUAGE            8723
#define LCERR_BAD_ATTR_ID            8724
#define LCERR_BAD_CLASS_ID           8725
#define LCERR_BAD_VIEW_ID            8726
#define LCERR_BAD_INDEX_NAME         8727
#define LCERR_BAD_INDEX_FLAG         8728
#define LCERR_BAD_ACL_CHOICE         8731
#define LCERR_BAD_REP_TYPE           8732
#define LCERR_BAD_MGMT_CLASS         8734
#define LCERR_BAD_SEARCH_KIND        8735
#define LCERR_BAD_SEARCH_SCOPE       8736
#define LCERR_ZERO_COUNT             8738
#define LCERR_NO_VALUE               8739
#define LCERR_LIST_LIMIT             8741 /* the session's list: element-store code 9116 */
#define LCERR_NO_KEYWORD_NAME        8742
#define LCERR_BAD_STORAGE_CLASS      8743
#define LCERR_NO_WORKSLIP_VALUE2     8744
#define LCERR_NO_WORKSLIP_VALUE3     8745
#define LCERR_NO_WORKSLIP_BASKET     8746
#define LCERR_NO_SUSPEND_VALUE1      8747
#define LCERR_NO_SUSPEND_VALUE2      8748
#define LCERR_NO_SUSPEND_BASKET      8749
#define LCERR_BAD_KEYWORD            8750
#define LCERR_NO_SESSION_MUTEX       8751
#define LCERR_SESSION_MUTEX          8752 /* the session mutex could not be taken or released */
#define LCERR_OPEN_DUPLICATES        8753
#define LCERR_BAD_PROPERTY_VALUE     8756
#define LCERR_BAD_DESCRIPTION_TEXT   8757
#define LCERR_BAD_ACL_ITEM           8758
#define LCERR_ADMIN_PASSWORD         8759 /* the administrator's password cannot be changed here */
#define LCERR_BAD_VALUE_FORM         8760
#define LCERR_SESSION_DAMAGED        8761 /* a guard byte of the session was overwritten */
#define LCERR_NEGATIVE_SMS_RETENTION 8762
#define LCERR_DUPLICATE_OF_DUP       8763

/* ---- codes of the request daemon and its client interface ------------- */
#define LCERR_DMN_BAD_MESSAGE      8800 /* object endpoint: short or malformed message */
#define LCERR_DMN_NO_MEMORY        8802
#define LCERR_DMN_BAD_REPLY        8804 /* a reply shorter than its converter needs */
#define LCERR_DMN_UNREACHABLE      8805
#define LCERR_DMN_NO_QUEUE         8806
#define LCERR_DMN_UNKNOWN_ORDER    8807
#define LCERR_DMN_BLOCK_LENGTH     8810
#define LCERR_DMN_WRITE            8811
#define LCERR_DMN_READ             8812
#define LCERR_DMN_DESTROY_QUEUE    8813
#define LCERR_DMN_GIVE_BLOCK       8814
#define LCERR_DMN_BAD_SQLTYPE      8815
#define LCERR_DMN_TIMEOUT          8816
#define LCERR_DMN_NO_SEMAPHORE     8818
#define LCERR_DMN_NO_THREAD        8819
#define LCERR_DMN_NO_BLOCK         8825
#define LCERR_DMN_WRITE_MESSAGE    8826
#define LCERR_DMN_NO_SELF          8832
#define LCERR_DMN_INIT             8833
#define LCERR_DMN_NO_ENDPOINT_CONN 8836
#define LCERR_DMN_NO_ENDPOINT      8837
#define LCERR_DMN_UNEXPECTED       8838
#define LCERR_DMN_THREAD_END       8840
#define LCERR_DMN_NO_LIBSERVER     8841
#define LCERR_DMN_NO_NETID         8842

/* ---- codes of the workstation element store --------------------------- */
#define LCERR_LST_NO_LOCK       9100
#define LCERR_LST_NO_STORE      9105
#define LCERR_LST_NO_ELEMENT    9107
#define LCERR_LST_NO_KEY        9112
#define LCERR_LST_LIST_LIMIT    9116
#define LCERR_LST_NAME_IN_USE   9122
#define LCERR_LST_NOT_FOUND     9123
#define LCERR_LST_NO_MEMORY     9126
#define LCERR_LST_CLIENT_IN_USE 9136 /* the client name is in use on this workstation */
#define LCERR_LST_DAEMON_HOLDS  64660

/* ---- library-server codes the client looks at ------------------------- */
#define LCLS_RC_CONNECTED_WARNING 7202 /* a connect that succeeded with a warning */

/* ---- limits and values ------------------------------------------------ */
#define LC_MAX_ORDERS         275u /* orders of one request */
#define LC_MAX_PRIORITY       15u
#define LC_CONNECT_PRIORITY   14u /* what callers pass to LibConnectLibrary */
#define LC_RESPONSE_WAIT_MS   60000u
#define LC_MAX_NAME           26u /* library, patron */
#define LC_MAX_SHORT_NAME     8u  /* application, password */
#define LC_ADMIN_PATRON       "KQZADMIN"
#define LC_REPLY_MODE_RELEASE 1u /* the usReplyMode every caller passes */
#define LC_WHICH_REPLY        1u /* LibGetReply: select a reply (else an order) */
#define LC_END_COMMIT         0u /* LibEndTransaction actions */
#define LC_END_BACKOUT        1u
#define LC_ERROR_TEXT_LENGTH  40u

typedef struct LibSessionBlock LIBSESSION;
typedef LIBSESSION *PLIBSESSION;

/* What LibGetReplyInfo gives beyond the codes: a generated id (usValue), or
 * for check-in and check-out replies the number of held items (usValue) and
 * the address of their list inside the response (pItems). In memory only. */
typedef struct LIBREPLYDATA {
    uint16_t usValue;
    const void *pItems;
} LIBREPLYDATA;

KQZ_BEGIN_C

/* ---- sessions --------------------------------------------------------- */
KQZAPI uint16_t LibStartSession(const char *pszListServerName, const char *pszRequestorName, const char *pszClientName,
                                const char *pszClientPassword, ULONG ulReserved1, ULONG ulReserved2,
                                PLIBSESSION *ppSession, int16_t sMode);
KQZAPI uint16_t LibChooseLibrary(PLIBSESSION pSession, const char *pszLibrary, const char *pszApplication,
                                 const char *pszPatron, const char *pszPassword, uint16_t fChangePassword,
                                 const char *pszNewPassword, uint16_t fSecondPatron, const char *pszSecondPatron,
                                 const char *pszSecondPassword);
KQZAPI uint16_t LibUpdateSessionPatron(PLIBSESSION pSession, const char *pszPatron, const char *pszPassword);
KQZAPI uint16_t LibConnectLibrary(PLIBSESSION pSession, ULONG ulPriority);
/* Changes the password of a connected session's patron: a connect request on
 * the session sends the password it logged on with and the new one, and the
 * library server changes it only when the old one matches. 0, and the
 * session goes on with the new password; else the library client's refusal
 * or the library server's code, and the session keeps the password it had.
 * The administrator's password is not changed here (8759). */
KQZAPI uint16_t LibChangeSessionPassword(PLIBSESSION pSession, const char *pszNewPassword);
/* Marks a session connected whose connect the library server refused because
 * the patron is logged on already: such a session may still send the order
 * that ends the patron's other logons, and ends like a connected one. */
KQZAPI uint16_t LibMarkSessionConnected(PLIBSESSION pSession);
KQZAPI uint16_t LibDisconnectLibrary(PLIBSESSION pSession);
KQZAPI uint16_t LibDupSession(PLIBSESSION pSession, PLIBSESSION *ppDuplicate, uint16_t fOwnConnection);
KQZAPI uint16_t LibEndSession(PLIBSESSION pSession);

/* ---- requests --------------------------------------------------------- */
KQZAPI uint16_t LibEndRequest(PLIBSESSION pSession, ULONG ulReserved1, ULONG ulReserved2, ULONG ulReserved3,
                              ULONG ulReserved4, uint16_t usReplyMode, ULONG ulReserved5, ULONG ulReserved6,
                              ULONG *pulRequestNumber);
KQZAPI uint16_t LibEndTransaction(PLIBSESSION pSession, uint16_t usAction);
KQZAPI uint16_t LibAbortRequest(PLIBSESSION pSession);
KQZAPI uint16_t LibDiscardRequest(PLIBSESSION pSession, ULONG ulRequestNumber);
/* *pulCount gives the capacity and receives the number found; *ppulRequests
 * receives a malloc'ed array that the caller frees. */
KQZAPI uint16_t LibQueryRequestList(PLIBSESSION pSession, ULONG *pulCount, ULONG **ppulRequests);
/* Not supported: LCERR_NOT_SUPPORTED. */
KQZAPI uint16_t LibSubmitRequestQueue(PLIBSESSION pSession, const char *pszName, ULONG ulFirst, ULONG ulLast,
                                      ULONG ulTimeout);

/* ---- responses and replies -------------------------------------------- */
KQZAPI uint16_t LibGetResponse(PLIBSESSION pSession, ULONG ulRequestNumber, ULONG ulTimeout,
                               LSTELEMHANDLE **ppResponse);
/* usWhich LC_WHICH_REPLY: reply sIndex (0 the connect reply); otherwise order
 * sIndex (from 0) of the request copy. *ppReply points into the response. */
KQZAPI uint16_t LibGetReply(const LSTELEMHANDLE *pResponse, uint16_t usWhich, int16_t sIndex, const void **ppReply);
KQZAPI uint16_t LibiGetReply(const LSTELEMHANDLE *pResponse, uint16_t usWhich, int16_t sIndex, const void **ppReply);
/* pData and pErrorText (40 bytes, not terminated) may be null. */
KQZAPI uint16_t LibGetReplyInfo(const LSTELEMHANDLE *pResponse, int16_t sReply, uint16_t *pusReplyCode,
                                int32_t *plLibraryCode, int32_t *plSQLCode, int32_t *plObjServerCode,
                                int32_t *plCacheCode, int32_t *plIsoCode, LIBREPLYDATA *pData, char *pErrorText);
/* usTextSize 0 skips the query text. */
KQZAPI uint16_t LibGetQueryReplyInfo(const LSTELEMHANDLE *pResponse, int16_t sReply, int32_t *plLibraryCode,
                                     int32_t *plSQLCode, uint16_t usTextSize, char *pszText, uint16_t *pusNumColumns,
                                     const void **ppColumns, uint16_t *pusRowLength, uint16_t *pusNumRows,
                                     const void **ppRows);

KQZ_END_C

#endif
