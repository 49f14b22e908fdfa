/*
 * Kernel layer: date and time, country and double-byte information, case
 * mapping, code-page conversion and message files.
 *
 * The native code page is UTF-8 (1208): its multi-byte characters are the
 * system's double-byte characters, with lead bytes 0xC2-0xF4.
 */
#ifndef KQZ_DOS_NLS_H
#define KQZ_DOS_NLS_H

#include "dos_base.h"

typedef struct DATETIME {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t hundredths;
    uint8_t day;
    uint8_t month;
    uint16_t year;
    int16_t timezone; /* minutes west of UTC */
    uint8_t weekday;  /* 0 Sunday */
} DATETIME;

typedef struct COUNTRYCODE {
    ULONG country;  /* 0: the process's */
    ULONG codepage; /* 0: the process's */
} COUNTRYCODE;

typedef struct COUNTRYINFO {
    ULONG country;
    ULONG codepage;
    ULONG fsDateFmt; /* 0 mm-dd-yy, 1 dd-mm-yy, 2 yy-mm-dd */
    char szCurrency[5];
    char szThousandsSeparator[2];
    char szDecimal[2];
    char szDateSeparator[2];
    char szTimeSeparator[2];
    uint8_t fsCurrencyFmt;
    uint8_t cDecimalPlace;
    uint8_t fsTimeFmt; /* 0 12-hour, 1 24-hour */
    char szDataSeparator[2];
} COUNTRYINFO;

#define KQZ_CP_UTF8 1208u

KQZ_BEGIN_C

KQZAPI APIRET DosGetDateTime(DATETIME *pdt);
KQZAPI APIRET DosQueryCtryInfo(ULONG cb, const COUNTRYCODE *pcc, COUNTRYINFO *pci, ULONG *pcbActual);
/* Lead-byte ranges as pairs (first, last), ended by 0,0: 0xC2-0xF4 for
 * 1208, Shift-JIS's for 932, none for a single-byte page. ERROR_BUFFER_OVERFLOW
 * when cb is too small, ERROR_INVALID_PARAMETER for an unknown page. */
KQZAPI APIRET DosQueryDBCSEnv(ULONG cb, const COUNTRYCODE *pcc, char *pBuf);
/* Up-cases single-byte letters in place; multi-byte characters stay. For a
 * single-byte page every letter of the page whose capital is in the page too
 * (850: 0x82 'e acute' to 0x90); for 1208 only ASCII letters. */
KQZAPI APIRET DosMapCase(ULONG cb, const COUNTRYCODE *pcc, char *pch);
/* The process's code pages; the first is the current one. cb is the size of
 * arCP in bytes, *pcCP receives the bytes written. */
KQZAPI APIRET DosQueryCp(ULONG cb, ULONG *arCP, ULONG *pcCP);

/* Converts between code pages by number (1208 UTF-8, 850, 437, 1252, 819,
 * 37, 500, 932, ...). ERROR_INVALID_PARAMETER for an unknown page,
 * ERROR_BUFFER_OVERFLOW when the output does not fit, ERROR_INVALID_DATA for
 * a byte that is not valid in the source page. A character the target page
 * lacks becomes that page's '?'. *pcbOut is the bytes written, also on an
 * error. Never writes a terminator. */
KQZAPI APIRET KqzCpConvert(ULONG cpFrom, ULONG cpTo, const char *pIn, ULONG cbIn, char *pOut, ULONG cbOut,
                           ULONG *pcbOut);

/* Message files: the text of msgnumber from pszFile (a name under the root,
 * or a path), with "%1".."%9" replaced by the inserts. A missing number gives
 * ERROR_MR_MID_NOT_FOUND and the text "**NOFORMAT**"; a missing file
 * ERROR_FILE_NOT_FOUND. The text is cut to cbBuf; not terminated.
 * Error and warning texts start with "<prefix><number><type>: " (e.g.
 * "KQZ0100E: "); E, W, I and H texts end with CR LF, prompts (P) with their
 * last character; a message of type ? is empty. Lines inside a text are
 * joined by LF. An insert number beyond cTable, and "%%", stay as written.
 * ERROR_MR_INV_IVCOUNT for cTable > 9, ERROR_MR_INV_MSGF_FORMAT for a
 * damaged file, ERROR_MR_UN_ACC_MSGF for one that cannot be read. */
KQZAPI APIRET DosGetMessage(const char *const *pTable, ULONG cTable, char *pBuf, ULONG cbBuf, ULONG msgnumber,
                            const char *pszFile, ULONG *pcbMsg);

KQZ_END_C

#endif
