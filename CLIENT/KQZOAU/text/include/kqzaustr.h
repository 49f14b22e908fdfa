/*
 * The client's text routines: a bounded copy that never splits a character,
 * a tokenizer over a delimiter string, comma-separated token lists, item ids
 * and the system's reserved class names, and the keyless byte scramble the
 * fax client applies to a password before it hands it on.
 *
 * Item ids (UID) are 17 bytes, not terminated; the null id is seventeen "0".
 * A token list is tokens joined by single commas; the empty text is the empty
 * list. Sizes are the destination's whole size, terminator included.
 */
#ifndef KQZAUSTR_H
#define KQZAUSTR_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

#define UID_LENGTH 17
typedef char UID[UID_LENGTH];

/* IsReservedClass kinds. */
#define RESERVED_NONE      0
#define RESERVED_CC        1
#define RESERVED_WB        2
#define RESERVED_WF        3
#define RESERVED_INDX      4
#define RESERVED_VIEW      5
#define RESERVED_SC        7
#define RESERVED_OTHER_KQZ 8

/* Copies at most usSize - 1 bytes of whole characters and terminates; a size
 * of 0 writes nothing. Returns the destination. */
KQZAPI char *StrCopy(char *pszDest, const char *pszSrc, uint16_t usSize);
/* The next token of pszWhole at *ppszCursor (null before the first call) up
 * to the delimiter string, copied with StrCopy (cut to the size); the cursor
 * moves past the delimiter. Null when no token is left. An empty or null
 * delimiter makes the rest of the text one token. */
KQZAPI char *StrNextToken(const char *pszWhole, const char **ppszCursor, char *pszDest, const char *pszDelimiter,
                          uint16_t usSize);
KQZAPI uint16_t CountTokens(const char *pszList);
/* Appends "," (when the list is not empty) and the token: 1; 0 with the list
 * unchanged when the list's buffer of cbList bytes has no room for them. */
KQZAPI uint32_t AttachToken(char *pszList, const char *pszToken, uint32_t cbList);
/* Removes the first token equal to the given one with one adjacent comma, in
 * place; 1. Leaves any tokenizing of the calling thread alone. */
KQZAPI uint32_t RemoveToken(char *pszList, const char *pszToken);
/* The double-byte-safe tokenizer of the common services, state per thread. */
KQZAPI char *PlixStrTok(char *psz, const char *pszDelimiters);
KQZAPI void PlixStripBlanks(char *psz);

KQZAPI char *UidToString(char *pszDest, const char *pUid);
KQZAPI void CopyUid(char *pDest, const char *pSrc);
KQZAPI void ClearUid(char *pUid);
KQZAPI uint32_t IsNullUid(const char *pUid);
KQZAPI uint32_t CompareUids(const char *pUid1, const char *pUid2);
KQZAPI uint16_t IsReservedClass(const char *pszClass);

/* Exactly usLength bytes each, the destination may be the source. */
KQZAPI uint32_t Encript(const void *pSrc, void *pDest, uint16_t usLength);
KQZAPI uint32_t Decript(const void *pSrc, void *pDest, uint16_t usLength);

KQZAPI uint32_t LoadCfgString(const void *pReserved, char *pszDest);
KQZAPI uint32_t SaveLineAndFile(void);

KQZ_END_C

#endif
