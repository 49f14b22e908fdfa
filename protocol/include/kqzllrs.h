/*
 * KQZOLLRS, the order descriptor module: the field descriptors of every
 * library-server order and reply, the order list, the length walk that the
 * library server runs on each received order, and the client side of order
 * building (standard and own packaging, wire lengths, action characters,
 * item ids of new items).
 *
 * Three forms of an order:
 *  - client form: what the packaging functions write; a variable character
 *    field takes its maximum number of characters (no length word) and the
 *    one-byte field behind it holds its terminating zero; variable parts have
 *    room for their largest count; the length field holds this layout's size;
 *  - wire form: the fields back to back, a variable character field as a
 *    16-bit length L counting itself and L - 2 characters, then its one-byte
 *    field; numbers in the sender's byte order (LibQueryOrderLength gives
 *    this length);
 *  - own form: the wire form in this processor's byte order, as the library
 *    server holds an order after conversion.
 *
 * The walk (LLsValidateOrderLength) treats its input as untrusted: every read
 * stays inside the order's length and the bytes given.
 *
 * Argument lists carry one slot per argument; a slot is pointer-wide on this
 * system (numbers widened, addresses as they are). A slot past the list's
 * count reads as 0 (an empty text, a null address, the number 0).
 *
 * Own packaging functions read one argument per field, in field order, like
 * the standard packaging, except: a variable text's terminating byte, the
 * count of a variable part and the fields the function fills itself (time
 * stamps of 1412, 1423, the fixed time stamp of 1523, 1534) take none; an
 * action field takes the interface's action code (1, 2, 3), a kind field
 * the interface's kind number, 1134's field a roll-back flag; an item id of
 * 1612 starting with "NewBlob", and 2012's item id always, become a new id
 * written back into the caller's text (at least 17 bytes). After the fields
 * come, for a variable part, the number of records and their address:
 * ATTRVALUELIST for 1954 and 1356, LS_SEARCH_NODE for 1965, LibAttrIDEntry
 * for 1923, 1934 and 1976.
 *
 * Three functions read their flags otherwise: 1056 takes one change mask
 * after the reset flag in place of its nine change flags (0x100 rename,
 * 0x01 password, 0x40 object server, 0x02 privilege set, 0x08 item owner,
 * 0x10 security, 0x20 item security, 0x04 access list, 0x80 collection),
 * and the patron name "SESS_PATRON" stands for the session's own patron;
 * 1212 takes the item id and then the address of an LS_ITEMATTR_VALUES
 * (null: nothing changes), whose work-in-process status goes behind the
 * name; 1934 sets its five given-flags (security, owner,
 * access list, view flags 0x40 and 0x80) to "1" for a change, whatever the
 * caller passed.
 */
#ifndef KQZ_LLRS_H
#define KQZ_LLRS_H

#include "kqzli.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#pragma pack(push, 1)
/* The header in front of every order and every reply. */
typedef struct LS_ORDER_HEADER {
    uint32_t ulLength;   /* total length, this header included; at least 10 */
    uint16_t usOrderNum; /* position of the order in its request */
    uint16_t usCode;     /* order or reply code */
    uint16_t usReserved; /* 0 */
} LS_ORDER_HEADER;

/* The common part of every reply. */
typedef struct LS_GENERIC_REPLY {
    LS_ORDER_HEADER hdr;
    char achName[26];      /* "not applicable", blank-padded, until a handler sets it */
    char achShortName[8];  /* "not appl" */
    int32_t alValues1[12]; /* +44: order-specific numbers (row count of a query at +44) */
    int32_t lReturnCode;   /* +92 */
    int32_t lSecondary;    /* +96 */
    int16_t sValue;        /* +100 */
    int32_t lStartTime;    /* +102 */
    int32_t lEndTime;      /* +106 */
    int32_t alValues2[8];  /* +110 */
} LS_GENERIC_REPLY;

/* One attribute value handed to the packaging of 1954 and 1356 and to an
 * attribute-table module. */
typedef struct ATTRVALUELIST {
    int16_t usAttrID;  /* attribute number */
    int32_t lAttrType; /* SQL type code */
    int16_t sLength;   /* value length; -1: take the text's length; 0: no value */
    char achValue[33]; /* not read */
    union {
        const char *pszValue; /* character types */
        int16_t sValue;
        int32_t lValue;
        double dblValue;
    } value;
} ATTRVALUELIST;
#pragma pack(pop)

/* Client-form places of the variable parts (offsets from the order's start). */
#define LS_CL_1954_ENTRIES   51u  /* 50 entries: attribute id, type code, length */
#define LS_CL_1954_VALBYTES  351u /* 2 + the bytes of all values; the values follow */
#define LS_CL_1356_ENTRIES   29u  /* 10 entries: type code, length */
#define LS_CL_1356_VALBYTES  69u
#define LS_CL_1965_ENTRIES   24u /* 50 entries: kind, operator or attribute, type code, length */
#define LS_CL_1965_VALBYTES  424u
#define LS_CL_1923_ENTRIES   147u /* 100 entries: attribute id, flag */
#define LS_CL_1934_ENTRIES   108u
#define LS_CL_1976_ENTRIES   35u
#define LS_MAX_1954_VALUES   50u
#define LS_MAX_1356_HOSTVARS 10u
#define LS_MAX_1965_NODES    50u
#define LS_MAX_ATTR_ENTRIES  100u
/* Client-form places of the item row's status behind the name of 1212. */
#define LS_CL_1212_WIPFLAG   185u
#define LS_CL_1212_WIPSTATUS 186u

/* One attribute entry of 1923, 1934 and 1976 as the caller gives it. */
typedef struct LibAttrIDEntry {
    int16_t sAttrId;
    int16_t sFlag;
} LibAttrIDEntry;

/* One expression node of a view search (1965) as the caller gives it: the
 * values are texts for character types, else the address of the number
 * (int16_t, int32_t or double); sLength -1 takes a text's length. */
typedef struct LS_SEARCH_NODE {
    int16_t sKind;
    int16_t sOperAttr;
    int16_t sType;
    int16_t sLength;
    const void *pValue1;
    const void *pValue2; /* kinds 10 and 15 */
} LS_SEARCH_NODE;

/* The optional values of a set-item-attributes order (1212) as the caller
 * gives them: each group whose f... word is non-zero is changed, and its
 * change flag in the order becomes "1"; the other groups stay "0" with zero
 * values. Texts are cut to their fields; a null text is empty. The
 * container of an unchanged (or empty) container field is "Top Folder". */
typedef struct LS_ITEMATTR_VALUES {
    int32_t fContainer;
    const char *pszContainer; /* 16 */
    int32_t fSemType;
    int16_t sSemType;
    int32_t fOwner;
    int32_t fOwnDefault;
    const char *pszOwner; /* 26 */
    int32_t fUserTime;
    int32_t fLogonTime;
    const char *pszUserTime; /* 26 */
    int32_t fSecurity;
    int16_t sSecurity;
    int32_t fACL;
    int32_t lACLOption;
    const char *pszACLItemId; /* option 0 to 9, 16 */
    int32_t fFlag40;
    int32_t fFlag40On;
    int32_t fFlag80;
    int32_t fFlag80On;
    int32_t fUserFlags;
    int16_t sUserFlags;
    int32_t fIndexClass;
    int16_t sIndexClass;
    int32_t fName;
    const char *pszName; /* at most 50 */
    int32_t fWipStatus;
    uint16_t usWipStatus;
} LS_ITEMATTR_VALUES;

/* The one reader and the one writer of an order or reply header in own
 * form (any alignment). */
static inline void LsReadOrderHeader(const void *pOrder, LS_ORDER_HEADER *pHdr)
{
    memcpy(pHdr, pOrder, sizeof *pHdr);
}
static inline void LsWriteOrderHeader(void *pOrder, uint32_t ulLength, uint16_t usOrderNum, uint16_t usCode)
{
    LS_ORDER_HEADER h;
    h.ulLength = ulLength;
    h.usOrderNum = usOrderNum;
    h.usCode = usCode;
    h.usReserved = 0;
    memcpy(pOrder, &h, sizeof h);
}

/* A descriptor function: count and address of a field descriptor table. */
typedef void (*PFNLSDESC)(uint16_t *pusCount, const ISOFIELDDESC **ppTable);

/* The caller's arguments of a packaging call. */
typedef struct LS_ARGLIST {
    uint32_t cArgs;
    const uintptr_t *pArgs;
} LS_ARGLIST;

/* Own packaging function: the order element (the order starts at
 * LS_ORDER_ELEMENT_OFFSET), the arguments; 0 or a client message number. */
typedef APIRET (*PFNLSPACKAGE)(void *pElement, const LS_ARGLIST *pArgs);
/* Variable-part length function: adds the wire bytes of the order's variable
 * part to *pulLength; 0 or a client message number. */
typedef APIRET (*PFNLSVARLEN)(uint32_t *pulLength, const void *pOrder);

/* One entry of the order list (in memory only; holds addresses). */
typedef struct LS_ORDER_DESC_ENTRY {
    uint16_t usOrderCode;
    PFNLSDESC pfnDesc;
    PFNLSPACKAGE pfnPackage;  /* null: LibPackageStandardOrder */
    PFNLSVARLEN pfnVarLength; /* null: no variable part */
    uint16_t usFixedLength;   /* wire length with every variable field empty */
    const char *pszStructName;
} LS_ORDER_DESC_ENTRY;

/* The library client's order element: its link, then the order in client form. */
#define LS_ORDER_ELEMENT_OFFSET 8u
#define LS_ORDER_ELEMENT_SIZE   (LS_ORDER_ELEMENT_OFFSET + 16584u)
#define LS_MAX_CLIENT_ORDER     16584u

#define LS_ORDER_LIST_COUNT     44u
#define LS_GENERIC_REPLY_LENGTH 142u
#define LS_UNKNOWN_REPLY_LENGTH 144u
#define LS_CONNECT_REPLY_LENGTH 181u

/* The values of the header's field at +8 of update part location (2221)
 * and of its reply: the sender asks for the session's time stamp, and the
 * reply gives it in its name field. */
#define LS_LOC_STAMP_ASKED 4097u
#define LS_LOC_STAMP_GIVEN 4098u

/* Offsets in the connect order (1034, own form). */
#define LS_CONN_ACTION       10
#define LS_CONN_CLIENT_LEVEL 11
#define LS_CONN_VALUE        15
#define LS_CONN_PATRON       19
#define LS_CONN_PREFIX       97
#define LS_CONN_SECOND_NAME  105
#define LS_CONN_PASSWORD     166
#define LS_CONN_CHANGE_FLAG  182
#define LS_CONN_NEW_PASSWORD 183
#define LS_CONN_DAEMON       199
#define LS_CONN_VALUE2       222
#define LS_CONN_REP_PATRON   226
#define LS_CONN_REP_PASSWORD 252
#define LS_CONN_REP_FLAG     268
#define LS_CONN_WORKSTATION  269
#define LS_CONN_LENGTH       286u

/* Action characters of the definition orders. */
#define LS_ACTION_ADD    '0'
#define LS_ACTION_CHANGE '1'
#define LS_ACTION_DELETE '2'
/* Widths of an object server's and a collection's names in the orders that name them. */
#define LS_OBJSERV_NAME_WIDTH 26
#define LS_COLL_NAME_MAX      44

/* Result codes. */
#define LS_RC_BAD_LENGTHS       7018 /* an order's lengths do not match its descriptor */
#define LS_RC_UNKNOWN_ORDER     7025
#define LS_RC_BAD_DESC_TYPE     7470 /* a descriptor holds an unknown type */
#define LS_RC_ENTRIES_TOO_LONG  7471 /* attribute entries longer than the order */
#define LS_RC_NO_DESCRIPTOR     8616 /* the order code is not in the order list */
#define LS_RC_BAD_KIND          8619
#define LS_RC_TOO_MANY_NODES    8673
#define LS_RC_TOO_MANY_HOSTVARS 8674
#define LS_RC_TOO_MANY_ENTRIES  8684
#define LS_RC_TOO_MANY_INDEXES  8685
#define LS_RC_TOO_MANY_VALUES   8687
#define LS_RC_BAD_VALUE_LENGTH  8710
#define LS_RC_VALUES_TOO_LONG   8711
#define LS_RC_BAD_VALUE_TYPE    8712
#define LS_RC_BAD_ENTRY_FLAG    8729
#define LS_RC_NEED_CHAR_TYPE    8737
#define LS_RC_EMPTY_NODE_VALUE  8740

KQZ_BEGIN_C

/* The order list: 43 entries. */
KQZAPI void LLsQueryLCToLSOrderDescList(uint16_t *pusCount, const LS_ORDER_DESC_ENTRY **ppList);
/* Copies the list entry of the code: 0, or 1 when the code has none (1034 too). */
KQZAPI APIRET LLsQueryLCToLSOrderDescriptor(uint16_t usOrderCode, LS_ORDER_DESC_ENTRY *pEntry);

/* Descriptor functions. */
KQZAPI void LLsQueryGenericHeaderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryConnectOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDescItemOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryEndTransOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefPatronOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryRecordOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDiscardOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryItemPropOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryLinkItemOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryMoveOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryNameItemOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryQueryOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryStatQueryOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQuerySetItemAttrOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQuerySetPartAttrOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryRetrieveOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryStoreItemOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryStoreBlobOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryUpdatePartLocOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryUpdateSMSOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryLogoffPatronOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
/* The configuration ticket (2289) has no fields beyond its header: count 0. */
KQZAPI void LLsQueryConfigTicketOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryCheckOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefprivsOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryPatronprivsOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQuerySetACLOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryQryWBItemOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefSMSOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryWorkslipOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQuerySuspendOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefControlOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDiscEventsOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefObjOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefNlsLangOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefNlsKeyOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefAttributeOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefIndexClassOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefDBMSIndexOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefClassViewOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQuerySetAttrValuesOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryViewSearchOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryGenericReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryConnectReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryCheckoutReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryPatronprivsReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryQueryReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryRetrieveReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryStoreItemReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryStoreReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryUnfinishedReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryUnknownReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefAttributeReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefIndexClassReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQuerySetAttrValuesReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
KQZAPI void LLsQueryDefClassViewReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);
/* The configuration ticket's reply (2298) behind the generic part: the
 * 128-byte ticket (kqzcnftk.h), bytes that travel unchanged. */
KQZAPI void LLsQueryConfigTicketReplyDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable);

/* The descriptor function of any order code the library server reads (the
 * 43 of the list and 1034); null for another code. */
KQZAPI PFNLSDESC LLsQueryOrderDescFunction(uint16_t usOrderCode);

/* Length walk of one order in own form (before its handler runs). cbAvailable
 * bounds every read together with the order's length field. The addresses of
 * the order's variable character fields (their length words), in order, go
 * to apVarFields (up to cMaxVarFields; the number found to *pcVarFields; both
 * may be null). 0, 7018, 7470, 7471, or 7025 for a code without descriptor. */
KQZAPI APIRET LLsValidateOrderLength(const void *pOrder, uint32_t cbAvailable, const uint8_t **apVarFields,
                                     uint32_t cMaxVarFields, uint32_t *pcVarFields);

/* Client side. LibPackageStandardOrder fills the header and the fields from
 * the arguments by the descriptor (texts for characters, numbers, addresses
 * for bytes; a variable text keeps its terminating zero). ulInitialLength is
 * the room of the order area (0: LS_MAX_CLIENT_ORDER); a layout that does
 * not fit, or an unknown descriptor type, gives 7470. LibQueryOrderLength
 * gives the wire length of a client-form order: 8616 for a code without list
 * entry, 7470, or the packaging refusal for a count above its limit. */
KQZAPI APIRET LibPackageStandardOrder(uint16_t usOrderCode, uint32_t ulInitialLength, uint16_t usOrderNum,
                                      PFNLSDESC pfnDesc, const LS_ARGLIST *pArgs, void *pOrder);
KQZAPI APIRET LibQueryOrderLength(uint16_t usOrderCode, uint32_t *pulLength, const void *pOrder);
KQZAPI char LibActionCodeToByteCode(int32_t lCode);
KQZAPI const char *LibActionCodeToByteStr(int32_t lCode);
/* A new 16-character item id and its terminator (17 bytes). */
KQZAPI void LibMakeItemId(char *pszItemId);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(LS_ORDER_HEADER) == 10, "the order header is 10 bytes");
static_assert(sizeof(LS_GENERIC_REPLY) == 142, "the generic reply is 142 bytes");
static_assert(sizeof(ATTRVALUELIST) == 49, "an attribute value record is 49 bytes");
static_assert(offsetof(LS_GENERIC_REPLY, lReturnCode) == 92 && offsetof(LS_GENERIC_REPLY, lStartTime) == 102,
              "generic reply offsets");
static_assert(offsetof(ATTRVALUELIST, value) == 41, "the value sits at offset 41");
#endif

#endif
