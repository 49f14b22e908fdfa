/*
 * National dates, times and numbers: what a user types and sees, in the
 * order, separators, clock and marks of the user's national settings.
 *
 * The settings are fixed at the client base's start-up (AuNlsSetSettings,
 * before other threads run) and read without a lock afterwards; until then
 * the defaults hold (month-day-year with "-", the twelve-hour clock with ":"
 * and the marks AM and PM, "." and ","). The marks are kept in upper case.
 *
 * Parse routines answer 1 for a valid text and 0 otherwise, log nothing and
 * leave their outputs alone on 0. Build and query routines file an error log
 * entry (3052) for a buffer too small or a value out of range.
 *
 * A two-digit year (one or two digits typed) is a year of the current
 * century, so that what NlsQueryDate writes for today parses back to today;
 * a year of three or four digits is taken as typed.
 */
#ifndef KQZAUNLS_H
#define KQZAUNLS_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

#define NLS_DATE_MDY 0
#define NLS_DATE_DMY 1
#define NLS_DATE_YMD 2
#define NLS_CLOCK_12 0
#define NLS_CLOCK_24 1

#define NLS_PATTERN_SIZE 33
#define NLS_MARK_SIZE    3

typedef struct AUNLSSETTINGS {
    int32_t iDate;
    char chDateSeparator;
    int32_t iTime;
    char chTimeSeparator;
    char szAm[NLS_MARK_SIZE];
    char szPm[NLS_MARK_SIZE];
    char chDecimal;
    char chThousand;
    char szDatePattern[NLS_PATTERN_SIZE];
    char szTimePattern[NLS_PATTERN_SIZE];
} AUNLSSETTINGS;

/* The settings as a profile gives them: builds the two display patterns from
 * the placeholders (day, month, year, hours, minutes, seconds) and the marks
 * as stored, then keeps the marks in upper case. */
KQZAPI void AuNlsBuildSettings(AUNLSSETTINGS *pSettings, const char *const apszPlaceholders[6]);
KQZAPI void AuNlsSetSettings(const AUNLSSETTINGS *pSettings);
KQZAPI void AuNlsQuerySettings(AUNLSSETTINGS *pSettings);

KQZAPI void QueryDateFmt(char *pszBuffer);
KQZAPI void QueryTimeFmt(char *pszBuffer);
KQZAPI uint16_t NlsQueryDate(uint16_t usSize, char *pszBuffer);
KQZAPI uint16_t NlsQueryTime(uint16_t usSize, char *pszBuffer);
KQZAPI uint32_t NlsParseDate(const char *pszText, uint16_t *pusYear, uint16_t *pusMonth, uint16_t *pusDay);
KQZAPI uint32_t NlsBuildDate(uint16_t usYear, uint16_t usMonth, uint16_t usDay, char *pszBuffer, uint16_t usSize,
                             const void *pReserved);
KQZAPI uint32_t NlsParseTime(const char *pszText, uint16_t *pusHours, uint16_t *pusMinutes, uint16_t *pusSeconds);
/* Seconds -1: none written. Hours above 23 or minutes or seconds above 59
 * are refused like a short buffer. */
KQZAPI uint32_t NlsBuildTime(uint16_t usHours, uint16_t usMinutes, int16_t sSeconds, char *pszBuffer, uint16_t usSize,
                             const void *pReserved);
KQZAPI void PlixStripLeadingZeros(char *pszText);
/* The buffer holds at least the text's length plus one. */
KQZAPI void StripThousandSeparator(const char *pszText, char *pszBuffer);

KQZ_END_C

#endif
