/*
 * Window layer: national language.
 *
 * Upper-casing, collation and code-page translation of text, by country and
 * code page.
 */
#ifndef KQZ_WIN_NLS_H
#define KQZ_WIN_NLS_H

#include "win_base.h"

KQZ_BEGIN_C

/* National language: upper-casing, collation and code-page translation of text.
   A code page or country of 0 is the process's. */
#define WCS_ERROR 0
#define WCS_EQ    1
#define WCS_LT    2
#define WCS_GT    3
KQZAPI ULONG WinUpper(HAB hab, ULONG idcp, ULONG idcc, char *psz);
KQZAPI ULONG WinCompareStrings(HAB hab, ULONG idcp, ULONG idcc, const char *psz1, const char *psz2, ULONG reserved);
KQZAPI BOOL WinCpTranslateString(HAB hab, ULONG cpSrc, const char *pszSrc, ULONG cpDst, ULONG cchDestMax,
                                 char *pchDest);
KQZAPI unsigned char WinCpTranslateChar(HAB hab, ULONG cpSrc, unsigned char chSrc, ULONG cpDst);

KQZ_END_C

#endif
