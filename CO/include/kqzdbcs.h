/*
 * Common services: the double-byte-aware string library (KQZOCOCL).
 *
 * Every module handles text through these functions so that a character of
 * more than one byte is never split. A "double-byte character" is a lead
 * byte of the process's code page (by the table initdbcs fills) with the
 * bytes that belong to it:
 *   - UTF-8 (the native code page): the lead byte 0xC2-0xF4 and its
 *     continuation bytes (0x80-0xBF), 2 to 4 bytes in all by the lead byte;
 *   - another code page with double-byte ranges: the lead byte and the one
 *     byte after it.
 * Counts and lengths are in bytes. Until initdbcs is called the table is the
 * UTF-8 one, so a module that never calls it still gets correct results.
 *
 * Malformed text never makes a function read past the terminating NUL or a
 * given count: a character ends early at the first byte that cannot belong
 * to it (the terminator, or in UTF-8 a byte that is not a continuation
 * byte). Such a truncated sequence is one character; a lead byte left
 * alone (for instance directly before the terminator) is never matched as a
 * single-byte character.
 *
 * Character arguments (mc_strchr, mc_strrchr, mc_memchr) are unsigned 16-bit
 * values. When the high byte is a lead byte, the value is the two-byte
 * character (high byte, then low byte); otherwise it is the single byte in
 * the low byte, which matches single-byte characters only. A UTF-8
 * character of 3 or 4 bytes cannot be expressed in 16 bits: a value whose
 * high byte starts one matches nothing; search for such a character as a
 * text with mc_strstr. Searches try only positions that start a character,
 * so a trail byte never matches.
 *
 * Letters are upper-cased and compared without regard to case by the
 * system's one rule, the ASCII letters only (kqz/ascii.h), whatever the
 * process's locale; double-byte characters stay as they are and compare byte
 * for byte. Comparisons return -1, 0 or 1.
 *
 * All functions are thread-safe; mc_strtok keeps one state per thread.
 */
#ifndef KQZ_KQZDBCS_H
#define KQZ_KQZDBCS_H

#include <stddef.h>
#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

/* Loads the lead-byte ranges of the process's country and code page.
 * Returns 1 when the code page has double-byte characters, else 0; when the
 * system cannot tell, the table in use stays and its flag is returned. */
KQZAPI ULONG initdbcs(void);
/* The common services' double-byte flag: what initdbcs last returned (1 for
 * the UTF-8 table in use before it is called). */
KQZAPI ULONG CmnDBCSFlag(void);

/* Classifies the byte at pos, walking the text from its start: 0 a
 * single-byte character (also the terminator, a position beyond it, and a
 * lead byte with no byte of its own after it), 1 the lead byte of a
 * double-byte character, 2 one of its other bytes. */
KQZAPI int getctype(const char *psz, size_t pos);
/* The next character's position; at the terminator, the terminator. */
KQZAPI char *NextChar(const char *psz);
/* The start of the character before psz, walking from pszStart; pszStart
 * itself when psz is at or before it. A psz inside a character gives that
 * character's start. */
KQZAPI char *PrevChar(const char *pszStart, const char *psz);

/* Copies the source up to its terminator and at most n bytes. A character
 * that does not fit whole is written as blanks, one for each of its bytes
 * that would fall inside n; a shorter source is followed by zero bytes up
 * to n; when the n bytes are filled no terminator is written. Every one of
 * the n bytes is written, so no half of a former character can remain in
 * them, and no byte beyond n is touched. Returns pszDest. */
KQZAPI char *mc_strncpy(char *pszDest, const char *pszSrc, size_t n);
/* Appends at most n bytes of whole characters, then a terminator. */
KQZAPI char *mc_strncat(char *pszDest, const char *pszSrc, size_t n);
/* First or last occurrence of the character; 0 gives the terminator. */
KQZAPI char *mc_strchr(const char *psz, uint16_t c);
KQZAPI char *mc_strrchr(const char *psz, uint16_t c);
/* Sets are compared by whole characters. */
KQZAPI char *mc_strpbrk(const char *psz, const char *pszSet);
KQZAPI size_t mc_strspn(const char *psz, const char *pszSet);
KQZAPI size_t mc_strcspn(const char *psz, const char *pszSet);
/* First position where all bytes of the pattern follow; an empty pattern
 * matches at the start of a non-empty text; an empty text gives null. */
KQZAPI char *mc_strstr(const char *psz, const char *pszPattern);
/* Upper-cases single-byte characters in place; psz must not be null. */
KQZAPI char *mc_strupr(char *psz);
/* Tokenises in place as strtok does; consecutive delimiters count as one;
 * a null delimiter string gives null. */
KQZAPI char *mc_strtok(char *psz, const char *pszDelimiters);
/* Reverses the characters in place; each keeps its byte order. */
KQZAPI char *mc_strrev(char *psz);
KQZAPI int mc_stricmp(const char *psz1, const char *psz2);
/* Compares at most n bytes; 0 for n 0. */
KQZAPI int mc_strnicmp(const char *psz1, const char *psz2, size_t n);
/* Compares count bytes without regard to case; a zero byte is ordinary. */
KQZAPI int mc_memicmp(const void *p1, const void *p2, size_t count);
KQZAPI void *mc_memmove(void *pDest, const void *pSrc, size_t count);
/* First occurrence of the character within the first cb bytes; a character
 * cut by cb is not matched and nothing beyond cb is read. */
KQZAPI void *mc_memchr(const void *p, uint16_t c, size_t cb);

KQZ_END_C

#endif
