/*
 * Common services: text, time, file, encryption, thread and process helpers.
 *
 * Calendar times are the system's 32-bit signed seconds since 1970; every
 * conversion is in local time. A time stamp is the 26-character text
 * "yyyy-mm-dd-hh.mm.ss.uuuuuu" (27 bytes with its terminator); a date is its
 * first ten characters. The date "9999-12-31" and the time 0x7FFFFFFF both
 * stand for "never".
 *
 * CmnEncrypt enciphers under the installation's key: the 8-byte file
 * KQZOCMN.KEY at the top of the root, read by every process of that root. It
 * is made (random bytes, mode 0600) only by CmnCreateKey, which the creation
 * of a library database and the installation call; no other process makes
 * it. Removing or replacing it makes every stored enciphered password
 * unusable; a database that keeps such passwords records the key's
 * fingerprint (CmnKeyFingerprint) to tell.
 *
 * A workstation or object server with a root of its own gets the library's
 * key as a copy of the library server's KQZOCMN.KEY, made by the
 * administrator and kept owner-only (mode 0600).
 */
#ifndef KQZ_CMN_H
#define KQZ_CMN_H

#include <time.h>

#include "kqz/dos_base.h"
#include "kqz/dos_proc.h"

/* CmnStrTrim flags. */
#define CMN_TRIM_TRAILING 1u
#define CMN_TRIM_LEADING  2u

/* CmnTime kinds. */
#define CMN_TIME_START   1u
#define CMN_TIME_ELAPSED 2u

/* CmnSaveFileData kinds. */
#define CMN_FILE_WRITE  1u
#define CMN_FILE_APPEND 2u

#define CMN_FAR_FUTURE_TIME  0x7FFFFFFF
#define CMN_FAR_FUTURE_DATE  "9999-12-31"
#define CMN_DATE_LENGTH      10u
#define CMN_TIMESTAMP_LENGTH 26u

/* Results. */
#define CMN_FILE_NOT_OPENED  8u     /* the file cannot be opened */
#define CMN_FILE_NO_MEMORY   12011u /* CmnRetrieveFileData: no buffer could be had */
#define CMN_FILE_SHORT_WRITE 12014u /* CmnSaveFileData: not every byte was written */

/* What DosGetPID fills in. */
typedef struct PIDINFO {
    PID pid;
    TID tid;
    PID pidParent;
} PIDINFO;

KQZ_BEGIN_C

/* Trims a character field of cbLength bytes in place. CMN_TRIM_TRAILING: from
 * the last byte backwards every blank or zero byte becomes zero until another
 * byte is met. CMN_TRIM_LEADING: every leading blank becomes zero and the
 * start moves past it (a field of blanks only keeps its start). Returns the
 * first byte left. */
KQZAPI char *CmnStrTrim(char *pText, ULONG ulFlags, ULONG cbLength);
/* Length of the text, counting at most ulMax bytes. */
KQZAPI ULONG CmnStrNLen(const char *pszText, ULONG ulMax);
/* Upper-cases the ASCII letters of the text in place; returns it. */
KQZAPI char *CmnStrUpr(char *pszText);
/* Writes cbBuffer - 1 random letters 'A'..'P' and a terminator; returns the
 * buffer, or null for a null buffer. Every call draws fresh letters from one
 * generator per process. */
KQZAPI char *CmnGenerateRandomString(char *pBuffer, ULONG cbBuffer);
/* Copies cb bytes (the ranges may overlap); returns the target. */
KQZAPI void *CmnMemCpy(void *pTarget, const void *pSource, ULONG cb);

/* CMN_TIME_START starts the process's stopwatch and writes 0; CMN_TIME_ELAPSED
 * writes the milliseconds since that start, or since midnight when it was not
 * started, counting one midnight passed. 0, or 1 for another kind. */
KQZAPI APIRET CmnTime(ULONG ulKind, ULONG *pulMilliseconds);
/* Writes the local date "yyyy-mm-dd" (10 bytes, no terminator);
 * CMN_FAR_FUTURE_TIME gives "9999-12-31". 0, or 87 for a null output. */
KQZAPI APIRET CmnCTimeToDBMDate(int32_t lTime, char *pDate);
/* The calendar time of local midnight of the date "yyyy-mm-dd" (its first ten
 * characters are read); a date past the 32-bit range, "9999-12-31" among
 * them, gives CMN_FAR_FUTURE_TIME and one before it the smallest time. 0, or
 * 87 for a null argument or a text that is not such a date. */
KQZAPI APIRET CmnDBMDateToCTime(const char *pszDate, int32_t *plTime);
/* The calendar time that the time stamp's "yyyy-mm-dd-hh.mm.ss" names
 * (clamped to the 32-bit range as CmnDBMDateToCTime); 0 when it cannot be read. */
KQZAPI int32_t CmnTimestampToTime(const char *pszTimestamp);
/* Writes the time stamp of the calendar time, microseconds ".000000", with
 * its terminator (27 bytes). 0, or 87 for a null output. */
KQZAPI APIRET CmnTimeToTimestamp(int32_t lTime, char *pszTimestamp);
/* Writes the time stamp of a broken-down time (year, month, day, hours,
 * minutes, seconds; microseconds ".000000") with its terminator (27 bytes).
 * 0, or 87 for a null argument. */
KQZAPI APIRET CmnAnyTMTimeToTimeStamp(const struct tm *pTm, char *pszTimestamp);
/* Non-zero when the first 26 characters have the shape of a time stamp:
 * digits at 0-3, 5-6, 8-9, 11-12, 14-15, 17-18 and 20-25, '-' at 4, 7 and 10,
 * '.' at 13, 16 and 19. Values are not checked. */
KQZAPI ULONG CmnValidateTimeStamp(const char *pszText);

/* Reads the first cbLength bytes of the file into *ppBuffer; when *ppBuffer is
 * null a zero-filled buffer of cbLength bytes is allocated with malloc (the
 * caller frees it with free) and stored there. A shorter file fills only its
 * own length. 0; 8 when the file cannot be opened or read; 12011 when no
 * buffer can be had; 87 for a null argument. */
KQZAPI APIRET CmnRetrieveFileData(const char *pszFile, ULONG cbLength, void **ppBuffer);
/* Writes (CMN_FILE_WRITE, the file made anew) or appends (CMN_FILE_APPEND)
 * cbLength bytes. 0; 8 when the file cannot be opened; 12014 when not every
 * byte reached the file; 87 for a null argument or another kind. */
KQZAPI APIRET CmnSaveFileData(const char *pszFile, ULONG ulKind, ULONG cbLength, const void *pBuffer);

/* The codes of the installation key. */
#define CMN_KEY_MISSING    ERROR_FILE_NOT_FOUND /* the root has no key file */
#define CMN_KEY_UNREADABLE ERROR_ACCESS_DENIED  /* it cannot be read (or made) */
#define CMN_KEY_DAMAGED    ERROR_INVALID_DATA   /* it does not hold exactly one key */
#define CMN_KEY_NOT_A_FILE 1005u                /* a FIFO, device or folder in its place */
#define CMN_KEY_DIFFERS    86u                  /* a fingerprint of another key */
/* Room for a fingerprint's text with its terminator. */
#define CMN_KEY_PRINT_SIZE 128u

/* Enciphers the first 8 bytes of pInput as one DES block under the
 * installation's key and writes 8 bytes to pOutput, every zero byte turned
 * into 1 (so the output is a text of 8 non-zero bytes). 0; -1 when either
 * pointer is null; else a CMN_KEY_ code of the key file (CMN_KEY_MISSING
 * when there is none: it is not made here). */
KQZAPI int32_t CmnEncrypt(const void *pInput, void *pOutput);
/* Makes the root's key file from random bytes, owner-only, unless there is
 * one (processes of a root that make it at once all end up with one key).
 * 0 when the root has a sound key afterwards; else a CMN_KEY_ code (an
 * existing damaged file is reported, never replaced). */
KQZAPI APIRET CmnCreateKey(void);
/* A new fingerprint of the root's key: a salted slow hash of a fixed
 * context text and the key, as a text of fewer than CMN_KEY_PRINT_SIZE
 * characters. 0; 87 for a null or too small buffer; 8 when hashing failed;
 * the key file's CMN_KEY_ code. */
KQZAPI APIRET CmnKeyFingerprint(char *pszOut, ULONG cbOut);
/* 0 when the fingerprint pszStored was made from the root's key;
 * CMN_KEY_DIFFERS when it was made from another (or is no fingerprint); the
 * key file's CMN_KEY_ code; 87 for a null pointer. */
KQZAPI APIRET CmnCheckKeyFingerprint(const char *pszStored);

/* Starts a thread running pfn(pArg) on a stack of cbStack bytes (0: the
 * default size); the thread id, or -1 when no thread could be started. The
 * stack belongs to the thread and goes with it, so *ppStack (when given) is
 * set to null. */
KQZAPI int32_t CmnBeginThread(PFNTHREAD pfn, ULONG cbStack, void *pArg, void **ppStack);
/* Ends the calling thread. */
KQZAPI void CmnEndThread(void);

/* The caller's process id, thread id and parent process id; 0, or 87 for a
 * null record. */
KQZAPI APIRET DosGetPID(PIDINFO *pInfo);

KQZ_END_C

#endif
