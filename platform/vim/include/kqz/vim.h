/*
 * The messaging module VIM: the calls, records, selectors and statuses that
 * the mail manager's binding passes and relies on, and nothing more.
 *
 * The module is loaded by name ("VIM", kqz/dos_proc.h DosLoadModule) and its
 * entries are looked up by their upper-case names (VIM_ENTRY_* below) with
 * DosQueryProcAddr; they have C linkage. Every call returns a VIMSTATUS;
 * only its low 16 bits carry the status.
 *
 * Records are passed by address within one process: their field order is the
 * binding's, address fields widened to the machine's width; the byte records
 * (recipient, item descriptor, entity name, date) have the sizes the binding
 * counts on, checked below.
 *
 * The provider behind the calls keeps each user's inbox in a Maildir store
 * and sends through SMTP or by local delivery; its settings are KQZVIM.INI
 * under the root (platform/vim/README.md). Its text is UTF-8 (code page
 * 1208, capability VIMSEL_CODEPAGE): subjects, names and notes pass as the
 * caller gives them.
 */
#ifndef KQZ_VIM_H
#define KQZ_VIM_H

#include <stddef.h>
#include <stdint.h>

#include "kqz/dos_base.h"

KQZ_BEGIN_C

/* ---- handles and references ---------------------------------------------- */

typedef uint32_t VIMSTATUS;
typedef uint32_t VIMSES;      /* a session; 0 = none (calls then act for the default user) */
typedef uint32_t VIMMSGCONT;  /* an open message container (the inbox) */
typedef uint32_t VIMMSG;      /* a message being built or a received message opened */
typedef uint32_t VIMADDRBOOK; /* an open address book */

/* An 8-byte value the provider hands out and takes back unchanged: a message
 * reference, an item reference, or an enumeration position (start zero). */
typedef struct VIMREF {
    uint8_t ab[8];
} VIMREF;
typedef VIMREF VIMPOS;

/* ---- statuses -------------------------------------------------------------- */

#define VIMSTS_SUCCESS             0u
#define VIMSTS_FAILURE             1u /* general failure; also a message addressed to its own sender */
#define VIMSTS_BAD_PARAM           2u /* a null or malformed argument */
#define VIMSTS_INVALID_OBJECT      3u /* a handle or reference that is not (or no longer) valid */
#define VIMSTS_OPEN_FAILURE        4u /* a store, book or file could not be opened */
#define VIMSTS_READ_FAILURE        5u /* a message or file could not be read (or parsed) */
#define VIMSTS_BUF_TOO_SMALL       6u /* the caller's buffer cannot hold the item; its size is in the descriptor */
#define VIMSTS_WRITE_FAILURE       7u /* a file could not be written */
#define VIMSTS_INSUFFICIENT_MEMORY 8u
#define VIMSTS_NOT_INITIALIZED     9u   /* VIMInitialize not called, or the settings cannot be read */
#define VIMSTS_DISK_FULL           10u  /* no room for a file being written; nothing of it is left */
#define VIMSTS_INVALID_PASSWORD    11u  /* the SMTP server refused the name and password */
#define VIMSTS_NO_SERVER           12u  /* the SMTP server cannot be reached */
#define VIMSTS_NAME_NOT_FOUND      15u  /* a recipient that is no address and no address-book name */
#define VIMSTS_UNSUPPORTED         16u  /* a call, selector or information the provider does not offer */
#define VIMSTS_NO_MORE             24u  /* an enumeration past its end */
#define VIMSTS_RECIPIENT_REFUSED   256u /* the server or the local delivery refused a recipient */
#define VIMSTS_RECIPIENT_AMBIGUOUS 257u /* a name that several address-book entries carry */
#define VIMSTS_NO_ADDRESS          258u /* a local user without a configured store */
#define VIMSTS_NO_RECIPIENTS       261u /* a message sent without any recipient */

/* ---- selectors --------------------------------------------------------------- */

/* VIMQueryCapability */
#define VIMSEL_PROVIDER_NAME   72u /* text, at most VIM_PROVIDER_NAME_LEN - 1 characters */
#define VIMSEL_NAME_NEEDED     54u /* uint16_t: 1 when VIMOpenSession needs a name */
#define VIMSEL_PASSWORD_NEEDED 68u /* uint16_t: 1 when it needs a password */
#define VIMSEL_PATH_NEEDED     69u /* uint16_t: 1 when it needs the path of the user's store */
#define VIMSEL_CODEPAGE        30u /* uint32_t: the code page of all text, VIM_CODEPAGE */

/* message attributes (VIMEnumerateMessages) and header selectors (VIMSetMessageHeader) */
#define VIMSEL_FROM           35u  /* text: the sender */
#define VIMSEL_SUBJECT        91u  /* text */
#define VIMSEL_DATE           19u  /* VIMDATETIME: the receive date and time (local time) */
#define VIMSEL_REF            76u  /* VIMREF: the message reference */
#define VIMSEL_PRIORITY       71u  /* uint16_t: VIM_PRIORITY_* */
#define VIMSEL_UNREAD         103u /* uint16_t: 1 when unread */
#define VIMSEL_SENSITIVITY    60u  /* uint16_t: set to 1 by senders; accepted, not sent */
#define VIMSEL_RETURN_RECEIPT 81u  /* uint16_t: set to 0 by senders; accepted, not sent */

/* address-book attributes (VIMEnumerateAddressBookEntries) */
#define VIMSEL_ENTRY_ADDRESS  73u /* text: the entry's mail address */
#define VIMSEL_ENTRY_NAME     43u /* text: first display part (the display name) */
#define VIMSEL_ENTRY_NAME_ALT 53u /* text: the same, asked by callers of another provider */
#define VIMSEL_ENTRY_NAME2    32u /* text: second display part (always empty here) */

/* enumeration filters */
#define VIMSEL_ENTRY_TYPE   58u /* address book: filter value null = every entry */
#define VIMSEL_MESSAGE_TYPE 98u /* inbox: filter value the message type text, VIM_MAIL */
#define VIMSEL_ITEM_CLASS   13u /* message items: filter value address of a uint32_t item class */

/* message item classes and flags */
#define VIMSEL_NOTE_TEXT 62u /* the note (the message's text body) */
#define VIMSEL_ATTACH    6u  /* a file attachment */
#define VIM_ITEM_FILE    55u /* the item's data is a file (the descriptor names it) */
#define VIM_ITEM_BUFFER  0u  /* the item's data is in the descriptor's buffer */

/* recipient classes */
#define VIMSEL_TO 97u
#define VIMSEL_CC 10u

/* ---- fixed values ---------------------------------------------------------- */

#define VIM_MAIL    "VIM_MAIL"    /* message type */
#define VIM_TEXT    "VIM_TEXT"    /* item type of a note */
#define VIM_PUBLIC  "VIM_PUBLIC"  /* the public address book, VIM/PUBLIC.ADR */
#define VIM_PRIVATE "VIM_PRIVATE" /* the user's own address book, VIM/<user id>.ADR */

#define VIM_VERSION           100u  /* VIMOpenSession: interface version */
#define VIM_CHARSET           18u   /* VIMOpenSession: character set */
#define VIM_CODEPAGE          1208u /* UTF-8 */
#define VIM_PROVIDER_NAME_LEN 16u
#define VIM_PROVIDER_NAME     "KQZMAILDIR"

#define VIM_PRIORITY_LOW    0u
#define VIM_PRIORITY_NORMAL 1u
#define VIM_PRIORITY_HIGH   2u

#define VIM_PATH_LEN        260u /* VIMGetDefaultSessionInfo: path buffer */
#define VIM_NAME_LEN        256u /* VIMGetDefaultSessionInfo: name buffer; longest user name + 1 */
#define VIM_STATUS_TEXT_LEN 128u
#define VIM_ENUM_MAX        1024u /* most messages one VIMEnumerateMessages returns */

/* ---- records --------------------------------------------------------------- */

/* One attribute of an enumeration: cbEntry bytes per entry at pBuffer, entry i
 * at pBuffer + i * cbEntry. Text is cut to cbEntry - 1 bytes (never inside a
 * UTF-8 character) and zero-terminated. */
typedef struct VIMATTRDESC {
    uint32_t ulSelector;
    uint32_t cbEntry;
    void *pBuffer;
} VIMATTRDESC;

/* The data of a message item. A buffer item: cbLength bytes at pData, no file
 * name. A file item: cbLength 0, pData null, pszFileName the file's path (a
 * path of the kernel layer's file calls). VIMGetMessageItem of a note fills
 * pData (cbLength bytes of room) and sets cbLength to the note's length; when
 * the note does not fit it answers VIMSTS_BUF_TOO_SMALL with the length
 * needed in cbLength. */
typedef struct VIMBUFDESC {
    uint32_t cbLength;
    void *pData;
    uint32_t ulZero;
    const char *pszFileName;
} VIMBUFDESC;

/* A recipient (VIMSetMessageRecipient). The caller zero-fills it, sets the
 * two kinds and the name: an address ("name@host"), a local user's id, or a
 * display name of the address books. */
#define VIM_RECIPIENT_KIND 101u
#define VIM_NAME_KIND      55u
typedef struct VIMRECIPIENT {
    uint32_t ulKind;     /* VIM_RECIPIENT_KIND */
    uint32_t ulNameKind; /* VIM_NAME_KIND */
    char achReserved1[256];
    char szName[1024];      /* offset 264 */
    uint32_t ulAddressKind; /* VIM_NAME_KIND; offset 1288 */
    char achReserved2[1024];
} VIMRECIPIENT;

/* What VIMGetEntityName fills: the session's user id. */
typedef struct VIMENTITYNAME {
    uint32_t ulKind;
    char achReserved[256];
    char szName[1024]; /* offset 260 */
} VIMENTITYNAME;

/* One message item (VIMEnumerateMessageItems). */
typedef struct VIMITEMDESC {
    uint32_t ulClass; /* VIMSEL_NOTE_TEXT or VIMSEL_ATTACH */
    char achType[64]; /* VIM_TEXT for a note */
    char szName[512]; /* offset 68: an attachment's name, only ever a name (never a path) */
    uint32_t cbSize;  /* offset 580: the item's size in bytes (a note: its length) */
    VIMREF ref;       /* offset 584 */
} VIMITEMDESC;

/* The receive date and time (VIMSEL_DATE). */
typedef struct VIMDATETIME {
    uint32_t ulReserved;
    uint32_t ulDate; /* day | month << 8 | year << 16 */
    uint32_t ulTime; /* hundredths | seconds << 8 | minutes << 16 | hours << 24 */
} VIMDATETIME;

#ifdef __cplusplus
static_assert(sizeof(VIMREF) == 8, "message and item references are 8 bytes");
static_assert(sizeof(VIMRECIPIENT) == 2316, "recipient record");
static_assert(offsetof(VIMRECIPIENT, szName) == 264, "recipient name");
static_assert(offsetof(VIMRECIPIENT, ulAddressKind) == 1288, "recipient address kind");
static_assert(sizeof(VIMENTITYNAME) == 1284, "entity-name buffer");
static_assert(sizeof(VIMITEMDESC) == 592, "item descriptor");
static_assert(offsetof(VIMITEMDESC, szName) == 68, "item name");
static_assert(offsetof(VIMITEMDESC, cbSize) == 580, "item size");
static_assert(offsetof(VIMITEMDESC, ref) == 584, "item reference");
static_assert(sizeof(VIMDATETIME) == 12, "receive date and time");
#endif

/* Called by VIMSendMessage for each recipient it could not deliver to, before
 * it answers VIMSTS_RECIPIENT_REFUSED: the context given to the send, the
 * message, the recipient (its szName as the caller set it), the status for
 * that recipient, the provider's text for it, and 0. Its answer is not
 * examined. */
typedef VIMSTATUS (*PFNVIMRECIPIENTERROR)(void *pvContext, VIMMSG hMsg, const VIMRECIPIENT *pRecipient,
                                          VIMSTATUS status, const char *pszText, uint32_t ulReserved);

/* ---- calls (names in upper case are the entries' names) -------------------- */

/* The process's messaging. VIMInitialize reads the settings; every other call
 * answers VIMSTS_NOT_INITIALIZED before it and after VIMTerminate. Calls may
 * come from any one thread at a time. */
KQZAPI VIMSTATUS VIMInitialize(void);
KQZAPI VIMSTATUS VIMTerminate(void);
#define VIM_ENTRY_INITIALIZE "VIMINITIALIZE"
#define VIM_ENTRY_TERMINATE  "VIMTERMINATE"
typedef VIMSTATUS (*PFNVIMINITIALIZE)(void);
typedef VIMSTATUS (*PFNVIMTERMINATE)(void);

/* Fills buf (cbBuf bytes) with the capability: text zero-terminated, numbers
 * in the width the selector names. VIMSTS_UNSUPPORTED for another selector,
 * VIMSTS_BUF_TOO_SMALL when it does not fit. */
KQZAPI VIMSTATUS VIMQueryCapability(uint32_t ulSelector, uint16_t cbBuf, void *pBuf);
#define VIM_ENTRY_QUERYCAPABILITY "VIMQUERYCAPABILITY"
typedef VIMSTATUS (*PFNVIMQUERYCAPABILITY)(uint32_t, uint16_t, void *);

/* The default user's id and store path (either may be empty);
 * VIMSTS_UNSUPPORTED when there is no default user. */
KQZAPI VIMSTATUS VIMGetDefaultSessionInfo(uint16_t cbPath, char *pszPath, uint16_t cbName, char *pszName);
#define VIM_ENTRY_GETDEFAULTSESSIONINFO "VIMGETDEFAULTSESSIONINFO"
typedef VIMSTATUS (*PFNVIMGETDEFAULTSESSIONINFO)(uint16_t, char *, uint16_t, char *);

/* Opens a session: name (null: the default user), password (checked against
 * the SMTP server when it needs one: VIMSTS_INVALID_PASSWORD), path (null:
 * the user's configured store). Never logs or keeps the password anywhere but
 * in the session, for the sends it makes. */
KQZAPI VIMSTATUS VIMOpenSession(const char *pszPath, const char *pszName, const char *pszPassword, uint32_t ulVersion,
                                uint32_t ulCharSet, VIMSES *phSession);
KQZAPI VIMSTATUS VIMCloseSession(VIMSES hSession);
/* Fills *pName (zero-filled by the caller) with the session's user id;
 * VIMSTS_INVALID_OBJECT for a session that is not open. */
KQZAPI VIMSTATUS VIMGetEntityName(VIMSES hSession, VIMENTITYNAME *pName);
#define VIM_ENTRY_OPENSESSION   "VIMOPENSESSION"
#define VIM_ENTRY_CLOSESESSION  "VIMCLOSESESSION"
#define VIM_ENTRY_GETENTITYNAME "VIMGETENTITYNAME"
typedef VIMSTATUS (*PFNVIMOPENSESSION)(const char *, const char *, const char *, uint32_t, uint32_t, VIMSES *);
typedef VIMSTATUS (*PFNVIMCLOSESESSION)(VIMSES);
typedef VIMSTATUS (*PFNVIMGETENTITYNAME)(VIMSES, VIMENTITYNAME *);

/* The provider's words for a status (each text cut to fit, zero-terminated). */
KQZAPI VIMSTATUS VIMStatusText(VIMSES hSession, VIMSTATUS status, uint16_t cbText, char *pszText, uint16_t cbExt,
                               char *pszExt);
#define VIM_ENTRY_STATUSTEXT "VIMSTATUSTEXT"
typedef VIMSTATUS (*PFNVIMSTATUSTEXT)(VIMSES, VIMSTATUS, uint16_t, char *, uint16_t, char *);

/* The inbox (name null: the only container) of the session's user. */
KQZAPI VIMSTATUS VIMOpenMessageContainer(VIMSES hSession, const char *pszName, VIMMSGCONT *phCont);
KQZAPI VIMSTATUS VIMCloseMessageContainer(VIMMSGCONT hCont);
#define VIM_ENTRY_OPENMESSAGECONTAINER  "VIMOPENMESSAGECONTAINER"
#define VIM_ENTRY_CLOSEMESSAGECONTAINER "VIMCLOSEMESSAGECONTAINER"
typedef VIMSTATUS (*PFNVIMOPENMESSAGECONTAINER)(VIMSES, const char *, VIMMSGCONT *);
typedef VIMSTATUS (*PFNVIMCLOSEMESSAGECONTAINER)(VIMMSGCONT);

/* Address books: VIM_PUBLIC or VIM_PRIVATE (null or "": VIM_PUBLIC). An
 * enumeration returns up to *pusCount entries (in: room, out: returned) into
 * the attribute buffers from *pPos on, with *pusMore 1 when entries remain. */
KQZAPI VIMSTATUS VIMOpenAddressBook(VIMSES hSession, const char *pszBook, VIMADDRBOOK *phBook);
KQZAPI VIMSTATUS VIMEnumerateAddressBookEntries(VIMADDRBOOK hBook, VIMREF subtree, uint32_t ulZero, VIMPOS *pPos,
                                                int32_t lSkip, uint16_t usAttrCount, const VIMATTRDESC *pAttrs,
                                                uint16_t *pusCount, uint32_t ulFilterSel, const void *pFilterValue,
                                                uint16_t *pusMore);
KQZAPI VIMSTATUS VIMCloseAddressBook(VIMADDRBOOK hBook);
#define VIM_ENTRY_OPENADDRESSBOOK             "VIMOPENADDRESSBOOK"
#define VIM_ENTRY_ENUMERATEADDRESSBOOKENTRIES "VIMENUMERATEADDRESSBOOKENTRIES"
#define VIM_ENTRY_CLOSEADDRESSBOOK            "VIMCLOSEADDRESSBOOK"
typedef VIMSTATUS (*PFNVIMOPENADDRESSBOOK)(VIMSES, const char *, VIMADDRBOOK *);
typedef VIMSTATUS (*PFNVIMENUMERATEADDRESSBOOKENTRIES)(VIMADDRBOOK, VIMREF, uint32_t, VIMPOS *, int32_t, uint16_t,
                                                       const VIMATTRDESC *, uint16_t *, uint32_t, const void *,
                                                       uint16_t *);
typedef VIMSTATUS (*PFNVIMCLOSEADDRESSBOOK)(VIMADDRBOOK);

/* Building and sending a message. The sender is the session's user. A file
 * item is read when the message is sent; its name in the message is the last
 * component of its path. A message sent is gone; one that VIMSendMessage
 * could not send stays until VIMCloseMessage discards it. */
KQZAPI VIMSTATUS VIMCreateMessage(VIMSES hSession, const char *pszType, VIMMSG *phMsg);
KQZAPI VIMSTATUS VIMSetMessageHeader(VIMMSG hMsg, uint32_t ulSelector, uint16_t cbValue, const void *pValue);
KQZAPI VIMSTATUS VIMSetMessageItem(VIMMSG hMsg, uint32_t ulClass, const char *pszType, uint32_t ulFlags,
                                   const char *pszName, const VIMBUFDESC *pBuf);
KQZAPI VIMSTATUS VIMSetMessageRecipient(VIMMSG hMsg, uint32_t ulClass, const VIMRECIPIENT *pRecipient);
KQZAPI VIMSTATUS VIMSendMessage(VIMMSG hMsg, PFNVIMRECIPIENTERROR pfnCallback, void *pvContext);
#define VIM_ENTRY_CREATEMESSAGE       "VIMCREATEMESSAGE"
#define VIM_ENTRY_SETMESSAGEHEADER    "VIMSETMESSAGEHEADER"
#define VIM_ENTRY_SETMESSAGEITEM      "VIMSETMESSAGEITEM"
#define VIM_ENTRY_SETMESSAGERECIPIENT "VIMSETMESSAGERECIPIENT"
#define VIM_ENTRY_SENDMESSAGE         "VIMSENDMESSAGE"
typedef VIMSTATUS (*PFNVIMCREATEMESSAGE)(VIMSES, const char *, VIMMSG *);
typedef VIMSTATUS (*PFNVIMSETMESSAGEHEADER)(VIMMSG, uint32_t, uint16_t, const void *);
typedef VIMSTATUS (*PFNVIMSETMESSAGEITEM)(VIMMSG, uint32_t, const char *, uint32_t, const char *, const VIMBUFDESC *);
typedef VIMSTATUS (*PFNVIMSETMESSAGERECIPIENT)(VIMMSG, uint32_t, const VIMRECIPIENT *);
typedef VIMSTATUS (*PFNVIMSENDMESSAGE)(VIMMSG, PFNVIMRECIPIENTERROR, void *);

/* Reading the inbox: messages of type *pFilterValue (VIM_MAIL), only unread
 * ones when ulUnreadOnly is 1, in the order they arrived, up to *pusCount (at
 * most VIM_ENUM_MAX) from *pPos on; *pusMore 1 when more remain. A message
 * the parser cannot read is listed with the sender and subject that could be
 * read; opening it gives a note saying it cannot be received, and no
 * attachment. */
KQZAPI VIMSTATUS VIMEnumerateMessages(VIMMSGCONT hCont, VIMPOS *pPos, int32_t lSkip, uint16_t usAttrCount,
                                      const VIMATTRDESC *pAttrs, uint16_t *pusCount, uint32_t ulFilterSel,
                                      const void *pFilterValue, uint32_t ulUnreadOnly, uint16_t *pusMore);
/* Opening a received message marks it read. */
KQZAPI VIMSTATUS VIMOpenMessage(VIMMSGCONT hCont, VIMREF ref, uint32_t ulZero, VIMMSG *phMsg);
/* Items of class *pulClass (filter VIMSEL_ITEM_CLASS), one per call. */
KQZAPI VIMSTATUS VIMEnumerateMessageItems(VIMMSG hMsg, VIMPOS *pPos, int32_t lSkip, uint16_t *pusCount,
                                          VIMITEMDESC *pDesc, uint32_t ulFilterSel, const void *pFilterValue,
                                          uint16_t *pusMore);
/* A note into the descriptor's buffer (VIM_TEXT, VIM_ITEM_BUFFER), an
 * attachment into the descriptor's file (null type, VIM_ITEM_FILE), written
 * as it is decoded; VIMSTS_DISK_FULL (the file removed) when the disk fills. */
KQZAPI VIMSTATUS VIMGetMessageItem(VIMMSG hMsg, VIMREF itemRef, const char *pszType, uint32_t ulFlags,
                                   VIMBUFDESC *pBuf);
/* A header of an opened message (selectors as VIMEnumerateMessages'):
 * *pcbValue in: room, out: the value's length. */
KQZAPI VIMSTATUS VIMGetMessageHeader(VIMMSG hMsg, uint32_t ulSelector, uint16_t *pcbValue, void *pValue);
KQZAPI VIMSTATUS VIMCloseMessage(VIMMSG hMsg);
KQZAPI VIMSTATUS VIMRemoveMessage(VIMMSGCONT hCont, VIMREF ref);
#define VIM_ENTRY_ENUMERATEMESSAGES     "VIMENUMERATEMESSAGES"
#define VIM_ENTRY_OPENMESSAGE           "VIMOPENMESSAGE"
#define VIM_ENTRY_ENUMERATEMESSAGEITEMS "VIMENUMERATEMESSAGEITEMS"
#define VIM_ENTRY_GETMESSAGEITEM        "VIMGETMESSAGEITEM"
#define VIM_ENTRY_GETMESSAGEHEADER      "VIMGETMESSAGEHEADER"
#define VIM_ENTRY_CLOSEMESSAGE          "VIMCLOSEMESSAGE"
#define VIM_ENTRY_REMOVEMESSAGE         "VIMREMOVEMESSAGE"
typedef VIMSTATUS (*PFNVIMENUMERATEMESSAGES)(VIMMSGCONT, VIMPOS *, int32_t, uint16_t, const VIMATTRDESC *, uint16_t *,
                                             uint32_t, const void *, uint32_t, uint16_t *);
typedef VIMSTATUS (*PFNVIMOPENMESSAGE)(VIMMSGCONT, VIMREF, uint32_t, VIMMSG *);
typedef VIMSTATUS (*PFNVIMENUMERATEMESSAGEITEMS)(VIMMSG, VIMPOS *, int32_t, uint16_t *, VIMITEMDESC *, uint32_t,
                                                 const void *, uint16_t *);
typedef VIMSTATUS (*PFNVIMGETMESSAGEITEM)(VIMMSG, VIMREF, const char *, uint32_t, VIMBUFDESC *);
typedef VIMSTATUS (*PFNVIMGETMESSAGEHEADER)(VIMMSG, uint32_t, uint16_t *, void *);
typedef VIMSTATUS (*PFNVIMCLOSEMESSAGE)(VIMMSG);
typedef VIMSTATUS (*PFNVIMREMOVEMESSAGE)(VIMMSGCONT, VIMREF);

#define VIM_MODULE "VIM"

/* The default user, for calls with no session and sessions opened without a
 * name: the environment variable KQZVIMUSER (the client's logon user id),
 * read afresh by each call that needs it. */
#define VIM_USER_ENV "KQZVIMUSER"

KQZ_END_C

#endif
