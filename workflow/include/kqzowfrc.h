/*
 * KQZOWFRC: the high-level work-flow entries for programs. Each entry checks
 * its arguments, sends one request to KQZOWFSV through the broker, writes
 * an entry and an exit record to the daily log and returns 0 or a code
 * (900 to 942 the interface's own, else the service call's or the
 * library's). Fixed-width types only, as kqzowful.h.
 */
#ifndef KQZOWFRC_H
#define KQZOWFRC_H

#include "kqzowful.h"

/* Item, folder and work-basket ids: 16 characters and a NUL. */
#define QHL_ID_LEN  16u
#define QHL_ID_SIZE 17u
/* The user id QHLGETQMUSERID gives: 8 characters and a NUL. */
#define QHL_USERID_SIZE 9u

/* An attribute value given by the attribute's name. */
typedef struct QHLATTRPAIR {
    const char *pszName;
    const char *pszValue;
} QHLATTRPAIR;
/* A request with its attribute list may not reach this many bytes. */
#define QHL_REQUEST_LIMIT 4091u
#define QHL_CLASSNAME_MAX 32u

KQZWF_BEGIN_C

KQZWFAPI uint32_t QHLGETQMUSERID(char *pszUserId);
KQZWFAPI uint32_t QHLADDFOLDERITEM(const char *pszItemId, const char *pszFolderId);
KQZWFAPI uint32_t QHLREMOVEFOLDERITEM(const char *pszItemId, const char *pszFolderId);

/* A folder in the class named (none or empty: the documents class 6, and the
 * attributes are not sent) with the attribute values given; its id into
 * pszFolderId (17 bytes). 901 a class name over 32 characters, 902 no
 * buffer, 903 a request that would reach 4091 bytes, 905 no such class, 906
 * an attribute the class lacks or given twice, 933 a required one missing. */
KQZWFAPI uint32_t QHLCREATEFOLDER(const char *pszClassName, uint16_t usCount, const QHLATTRPAIR *pPairs,
                                  char *pszFolderId);
/* The same, with an existing item put into the new folder (907 when it does
 * not exist: nothing is created). */
KQZWFAPI uint32_t QHLCREATEFOLDERADDITEM(const char *pszClassName, uint16_t usCount, const QHLATTRPAIR *pPairs,
                                         const char *pszItemId, char *pszFolderId);

/* Items, their files and their index. */
/* The holder a check-in or check-out names with 924: 26 characters and a NUL. */
#define QHL_HOLDER_SIZE 27u
/* 907 a bad id; 924 checked out by another user (the log names the user). */
KQZWFAPI uint32_t QHLDELETEITEM(const char *pszItemId);
/* For the broker's user; with 924 the holder's user id goes into pszHolder
 * (27 bytes, may be null). 926 check-in of an item not checked out, 927 no
 * privilege. */
KQZWFAPI uint32_t QHLCHECKINITEM(const char *pszItemId, char *pszHolder);
KQZWFAPI uint32_t QHLCHECKOUTITEM(const char *pszItemId, char *pszHolder);
/* The document's base part written to the file (named as the broker's
 * process sees it; at most 252 characters, 922) as stored. 909 not a
 * document, 923 a content class name over 8 characters, 931 no base part,
 * 911 and 913 the file cannot be made or written. */
KQZWFAPI uint32_t QHLEXPORTDOCOBJ(const char *pszItemId, const char *pszFileName, const char *pszContentClass);
/* The file filed as a new document of the class named (none: class 6, no
 * attributes sent) in the content class named; its id into pszNewItemId (17
 * bytes). 911 the file cannot be read (nothing is created), 933 a unique key
 * taken or a required attribute missing. */
KQZWFAPI uint32_t QHLIMPORTDOCOBJ(const char *pszFileName, const char *pszContentClass, const char *pszIndexClass,
                                  uint16_t usCount, const QHLATTRPAIR *pPairs, char *pszNewItemId);
/* The item moved into the class named with the values given, all or none;
 * a document's parts follow it into the class's storage only when the
 * change was made. 924 the item is checked out elsewhere. */
KQZWFAPI uint32_t QHLCHANGEITEMINDEX(const char *pszItemId, const char *pszIndexClass, uint16_t usCount,
                                     const QHLATTRPAIR *pPairs);
/* A new document made from the document given, in the class named (none or
 * empty: the source's, and the pairs are not sent): each attribute of the
 * class takes the value given for it, else the source's value of an
 * attribute of that name; every part of the source is copied. Its id into
 * pszNewItemId (17 bytes). 909 a bad id or not a document, 901 a class name
 * over 32 characters, 906 a name given twice, empty or not of the class (or
 * a null value), 933 a unique key left to the source's value in its own
 * class or a required attribute without value, 931 a source without parts
 * (nothing is created); a part that cannot be copied removes the new
 * document again and its code is returned. */
KQZWFAPI uint32_t QHLCOPYDOC(const char *pszItemId, const char *pszIndexClass, uint16_t usCount,
                             const QHLATTRPAIR *pPairs, char *pszNewItemId);

/* An item's note log: pszFunction "APPEND", "REPLACE", "DELETE" or "GET" (in
 * any case; converted to upper case in place). The text travels in an id
 * block of the kernel (DosAllocIdMem) of QHL_NOTE_BLOCK bytes: a 32-bit
 * count at 0, the bytes from 4, a NUL after them. APPEND and REPLACE take
 * the text from the file named or from the block at *ppNote (count = text
 * and its NUL; the block is handed to the broker and *ppNote cleared); GET
 * writes it to the file named or puts the caller's mapping of a new block
 * into *ppNote (count = bytes read; the caller frees it with DosFreeMem).
 * APPEND and REPLACE create the note log. 938 the item has none (GET,
 * DELETE), 910 a bad keyword, no text source or two, 902 GET without a file
 * and without ppNote, 903 a text over QHL_NOTE_MAX bytes or a file over
 * QHL_NOTE_BLOCK, 922 a file name over 252 characters. */
#define QHL_NOTE_BLOCK 2097152u
#define QHL_NOTE_MAX   (QHL_NOTE_BLOCK - 5u)
/* A note block of this process (0 or the kernel's code), and its end. */
KQZWFAPI uint32_t QHLALLOCNOTE(void **ppNote);
KQZWFAPI uint32_t QHLFREENOTE(void *pNote);
KQZWFAPI uint32_t QHLADMINITEMNOTELOG(const char *pszItemId, char *pszFunction, void **ppNote, const char *pszFileName);
/* Lists and searches. The records are byte-packed, as they travel. */
#pragma pack(push, 1)
typedef struct QHLWORKBASKET { /* 102 bytes */
    char szItemId[QHL_ID_SIZE];
    char szName[85];
} QHLWORKBASKET;
typedef struct LISTCCINFODATA { /* 54 bytes */
    char szName[9];
    char szDesc[45];
} LISTCCINFODATA;
typedef struct LFOLDERTOCDATA { /* 56 bytes */
    char szItemId[QHL_ID_SIZE];
    int16_t sItemType; /* 1 document, 2 folder, 4 work basket, 32 work flow */
    char szIndexClass[37];
} LFOLDERTOCDATA;
typedef struct LISTICATTRDATA { /* 63 bytes */
    char szAttrName[33];
    uint32_t fRequired;
    uint32_t fKeyField;
    uint32_t fKeyUnique;
    uint32_t ulStringType; /* 0 or 16 none, 1 alphabetic, 2 alphanumeric, 4 extended, 8 numeric */
    uint16_t usAttrType;   /* 1 variable, 2 fixed string, 3 short, 4 long, 6 decimal, 7 date, 8 time, 9 time stamp */
    int32_t lMin;
    int32_t lMax;
    uint32_t ulReserved;
} LISTICATTRDATA;
/* The head of an item information block (62 bytes); the block is another
 * process's memory, so it holds offsets from its start, not addresses: at
 * ulPairs usNumAttrs pairs of the offsets of a name and of its value, each a
 * NUL-ended text inside the block. */
typedef struct QHLITEMINFO {
    char szItemId[QHL_ID_SIZE];
    int16_t sItemType; /* 1 document, 2 folder, 4 work basket, 32 work flow */
    char szIndexClass[33];
    uint16_t usNumAttrs;
    uint32_t ulPairs; /* 0 without attributes */
    uint32_t ulReserved;
} QHLITEMINFO;
typedef struct QHLATTROFFSETS {
    uint32_t ulName;
    uint32_t ulValue;
} QHLATTROFFSETS;
typedef struct ITEMID { /* 17 bytes */
    char szId[QHL_ID_SIZE];
} ITEMID;
#pragma pack(pop)

/* The most entries a reply of 64 KB holds. */
#define QHL_MAX_WORKBASKETS 642u
#define QHL_MAX_CONTCLASSES 1213u
#define QHL_MAX_CLASSLIST   65536u
#define QHL_MAX_FOLDERITEMS 1170u
#define QHL_MAX_ITEMIDS     3855u
#define QHL_MAX_CLASSATTRS  1040u
#define QHL_MAX_CLASSFILTER 10u
#define QHL_WBNAME_MAX      80u
#define QHL_CRITERIA_MAX    256u

/* Codes of the lists and searches (besides 901 to 908 above):
 * 914 more entries than the buffer holds (those that fit are returned), a
 *     count of 0, or a search expression too long (also after its attribute
 *     names were replaced by their numbers);
 * 905 an unknown or repeated index class; 906 an unknown attribute, or an
 *     "A(" without its ")" in an advanced search;
 * 916 the library is out of memory; 917 no match; 919 an empty list;
 * 920 a count beyond what a reply of 64 KB holds; 934 an unknown work basket;
 * 910 an attribute search without pairs; 935 a blank, too long or unknown
 * class name and 936 a class without attributes (class attributes). */

/* In: entries the buffer holds; out: entries returned. */
KQZWFAPI uint32_t QHLLISTWORKBASKETS(uint16_t *pusNumWkBasket, QHLWORKBASKET *pList);
KQZWFAPI uint32_t QHLLISTCONTCLASSES(uint16_t *pusNumItems, LISTCCINFODATA *pList);
/* In: the buffer's size in bytes; out: the number of NUL-ended names, the
 * list closed by an empty name. */
KQZWFAPI uint32_t QHLLISTINDEXCLASSES(uint32_t *pulNumClass, char *pszIxClassList);
/* The item's information block (QHL_ITEMINFO_SIZE bytes) into *ppBlock, the
 * caller's to free with QHLFREEITEMINFO (DosFreeMem); 914 when the names and values do not
 * fit it (nothing is returned). */
#define QHL_ITEMINFO_SIZE 2097152u
KQZWFAPI uint32_t QHLLISTITEMINFO(const char *pszItemId, void **ppBlock);
/* Every item of a folder (at most 73; 914 beyond) with its information, in
 * one block (QHL_ITEMINFO_SIZE bytes): a 16-bit count, then that many
 * QHLITEMINFO heads; their ulPairs offsets lead to each item's pairs. */
KQZWFAPI uint32_t QHLLISTFOLDERITEMSATTR(const char *pszFolderId, void **ppBlock);
/* Frees either block: 0 or the kernel's code. */
KQZWFAPI uint32_t QHLFREEITEMINFO(void *pBlock);
/* A name or value of the block, or null when the offset leads outside it. */
KQZWFAPI const char *QHLITEMINFOTEXT(const void *pBlock, uint32_t ulOffset);
/* In: entries the buffer holds; out: entries returned, in the class's order. */
KQZWFAPI uint32_t QHLLISTINDEXCLASSATTR(const char *pszClassName, uint16_t *pusNumItems, LISTICATTRDATA *pList);
/* Only the items of the classes named (pszClasses: usNumClasses NUL-ended
 * names one after another) when usNumClasses is not 0. */
KQZWFAPI uint32_t QHLLISTFOLDERITEMS(const char *pszFolderId, uint16_t usNumClasses, const char *pszClasses,
                                     uint16_t *pusNumItems, LFOLDERTOCDATA *pList);
/* The content class's name (at most 8 characters, or "Unknown") into 9 bytes. */
KQZWFAPI uint32_t QHLLISTITEMCC(const char *pszItemId, char *pszContentClass);
KQZWFAPI uint32_t QHLLISTFOLDERXREFITEM(const char *pszItemId, uint16_t *pusNumFolders, ITEMID *pFolders);
KQZWFAPI uint32_t QHLLISTWBITEMS(const char *pszWorkBasket, uint16_t *pusNumItems, ITEMID *pItems);
/* Pairs of attribute name and criterion (operator and value, as the
 * library's search expressions write them). */
KQZWFAPI uint32_t QHLSEARCHITEM(const char *pszClassName, uint16_t usCount, const QHLATTRPAIR *pPairs,
                                uint16_t *pusNumItems, ITEMID *pItems);
/* An expression naming attributes as A(name); an empty class searches every
 * class, a folder class collects the matches into a new folder of it, whose
 * id is then the one reply. */
KQZWFAPI uint32_t QHLSEARCHADV(const char *pszClassName, const char *pszCriteria, uint16_t usStatDyn,
                               uint16_t usTypeFilter, uint16_t fWipFilter, uint16_t usSuspendFilter,
                               const char *pszFolderClass, uint16_t *pusNumItems, ITEMID *pItems);

/* The broker's windows. A display window's position: ten 32-bit words, the
 * block's size (QHL_DSPPOS_SIZE), the kind 2, then x, y, width and height,
 * each followed by 1. */
typedef struct QHLDSPPOS {
    uint32_t cb;
    uint32_t ulKind;
    uint32_t x, ulUnitX;
    uint32_t y, ulUnitY;
    uint32_t cx, ulUnitCx;
    uint32_t cy, ulUnitCy;
} QHLDSPPOS;
#define QHL_DSPPOS_SIZE    40u
#define QHL_DSPPOS_KIND    2u
#define QHL_DSPPOS_UNIT    1u
#define QHL_DSP_DEFAULT_CX 500u
#define QHL_DSP_DEFAULT_CY 600u
/* The views a process keeps to close (the next ones are shown, not kept). */
#define QHL_MAX_DOCVIEWS 50u
/* A document's pages in a display window of the broker (pPos null: the INI's
 * DspDocXOrg, DspDocYOrg, DspDocXVal, DspDocYVal, else origin 0 and 500 by
 * 600); the window is kept for QHLCLOSEDOCVIEWS. 909 not a document, 931 no
 * pages, 940 the pages cannot be loaded, 942 no window. Changes are stored
 * back when the window closes only when the INI's DisplayDocUpdate allows. */
KQZWFAPI uint32_t QHLDISPLAYDOCVIEW(const char *pszItemId, const QHLDSPPOS *pPos);
/* Closes every display window this process opened and kept: 0. */
KQZWFAPI uint32_t QHLCLOSEDOCVIEWS(void);
/* The controls of a library object window's view, note and index parts. */
#define QHL_CTL_USECURRENT 0u
#define QHL_CTL_DISPLAY    1u
#define QHL_CTL_HIDE       2u
#define QHL_CTL_DISALLOW   3u
/* A document, folder or work basket in a library object window of the
 * broker; returns when that window closes (without time limit). 907 a bad
 * or unknown id, 910 a control above 3, 915 no window. */
KQZWFAPI uint32_t QHLDISPLAYQMITEM(const char *pszItemId, uint32_t fUpdate, uint16_t usView, uint16_t usNote,
                                   uint16_t usIndex);
/* Documents scanned by a person with the scan dialog of the broker, each
 * stored as a new document of the class named (none or empty: class 6, and
 * the pairs are not used) with the same values, its pages as the base part in
 * the INI's ScanContClass (default 1). In: the ids pItems can take; out: the
 * ids of the documents stored, in their order. 902 no buffer, 914 room for
 * none, or more documents scanned than fit (those that fit are stored, the
 * others not), 901 a class name over 32 characters, 903 a request that
 * would reach 4091 bytes, 900 nothing scanned (also when the broker has no
 * scan layer). Waits without time limit. */
KQZWFAPI uint32_t QHLSCANDOC(const char *pszIndexClass, uint16_t usCount, const QHLATTRPAIR *pPairs,
                             uint16_t *pusNumItems, ITEMID *pItems);

KQZWF_END_C

#endif
