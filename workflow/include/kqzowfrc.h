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

KQZWF_END_C

#endif
