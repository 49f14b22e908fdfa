/*
 * The library's value forms: dates "yyyy-mm-dd", times "hh.mm.ss", numbers
 * without thousands separators and with "." as decimal point, and time
 * stamps of 26 characters ("1901-01-01-00.00.00.000000"), whatever the
 * user's national forms; their sort keys; and the conversion of a display
 * text into the library form of an attribute type and back.
 *
 * ConvertToOim and ConvertFromOim take the address of a result pointer and of
 * a size: a size of 0 is first set to what the type needs, a null pointer
 * gets a zero-filled block of that size (released by the caller with
 * XPlixFree). A result that does not fit the caller's buffer is refused (0),
 * never cut, except that texts (types 1, 2, 9) are cut on a character
 * boundary. On 0 the pointer and size stay as they were set up to then.
 */
#ifndef KQZAUOIM_H
#define KQZAUOIM_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

/* Library attribute types as the conversions tell them apart. */
#define OIM_TYPE_TEXT     1
#define OIM_TYPE_VARTEXT  2
#define OIM_TYPE_SHORT    3
#define OIM_TYPE_LONG     4
#define OIM_TYPE_DECIMAL  6
#define OIM_TYPE_DATE     7
#define OIM_TYPE_TIME     8
#define OIM_TYPE_LONGTEXT 9

#define OIM_DATE_SIZE      11
#define OIM_TIME_SIZE      9
#define OIM_TIMESTAMP_SIZE 27

KQZAPI uint32_t NlsParseOimDate(const char *pszText, uint16_t *pusYear, uint16_t *pusMonth, uint16_t *pusDay);
KQZAPI uint32_t NlsBuildOimDate(uint16_t usYear, uint16_t usMonth, uint16_t usDay, char *pszBuffer, uint16_t usSize,
                                const void *pReserved);
KQZAPI uint32_t NlsParseOimTime(const char *pszText, uint16_t *pusHours, uint16_t *pusMinutes, uint16_t *pusSeconds);
KQZAPI uint32_t NlsBuildOimTime(uint16_t usHours, uint16_t usMinutes, uint16_t usSeconds, char *pszBuffer,
                                uint16_t usSize, const void *pReserved);
KQZAPI int32_t OimDateToLong(const char *pszText);
KQZAPI int32_t OimTimeToLong(const char *pszText);
KQZAPI uint32_t DetermineOimLength(const char *pszText, uint16_t usType, uint16_t *pusLength);
KQZAPI uint32_t ConvertToOim(const char *pszText, uint16_t usType, char **ppszResult, uint16_t *pusSize);
/* Strips the leading zeros of a decimal text (type 6) in the caller's text itself. */
KQZAPI uint32_t ConvertFromOim(char *pszText, uint16_t usType, char **ppszResult, uint16_t *pusSize);

/* Minutes and seconds 0 to 59. */
KQZAPI uint32_t BuildTimestamp(uint16_t usYear, uint16_t usMonth, uint16_t usDay, uint16_t usHours, uint16_t usMinutes,
                               uint16_t usSeconds, char *pszBuffer, uint16_t usSize, const void *pReserved);
KQZAPI uint32_t ParseTimestamp(uint16_t *pusYear, uint16_t *pusMonth, uint16_t *pusDay, uint16_t *pusHours,
                               uint16_t *pusMinutes, uint16_t *pusSeconds, const char *pszText, const void *pReserved);
KQZAPI uint32_t ConvertToTimestamp(const char *pszTime, const char *pszDate, char *pszBuffer);
KQZAPI uint32_t ConvertFromTimestamp(char *pszTime, char *pszDate, const char *pszTimestamp);

KQZ_END_C

#endif
