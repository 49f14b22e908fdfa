/*
 * National sorting of record arrays, insertion into a sorted array, search
 * among the keys of an array, and the preference strings the client's forms
 * keep their settings in.
 *
 * Record arrays hold records of one fixed size, each with a NUL-terminated
 * key text at a fixed offset; a key is never read past its record (a key
 * without a terminator ends at the record's end). The anchor block of the
 * sort and insert routines is handed to the national comparison.
 *
 * A preference string is fields of "%5d;" (total length with terminator,
 * pair count, then per pair its number and text length) with each pair's
 * text after its two fields. ParsePrefString checks every field, length and
 * count against the bytes it is given before it uses them (6308 for any
 * that does not add up); BuildPrefString refuses pairs whose string would not
 * fit the five-digit fields.
 */
#ifndef KQZAUSORT_H
#define KQZAUSORT_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

#define SORT_DESCENDING 0
#define SORT_ASCENDING  1

/* QueryStringInList when nothing matches, and when work space is missing. */
#define LIST_NOT_FOUND (-2)
#define LIST_NO_MEMORY (-1)

#define PREF_TEXT_SIZE 257

typedef struct PREFPAIR {
    uint16_t usId;
    char szText[PREF_TEXT_SIZE];
} PREFPAIR;

KQZAPI uint32_t NlsSortObjects(uintptr_t hab, uint16_t usCount, int32_t lRecordSize, int16_t sKeyOffset, void *pArray,
                               uint16_t usOrder);
/* The array holds usCount records in order and room for one more. */
KQZAPI uint32_t NlsInsertSortedList(uintptr_t hab, uint16_t usCount, uint16_t usRecordSize, int16_t sKeyOffset,
                                    void *pArray, const void *pNewRecord, uint16_t *pusIndex);
KQZAPI int16_t QueryStringInList(uint16_t usCount, uint16_t usRecordSize, int16_t sKeyOffset, const void *pArray,
                                 const char *pszText, int32_t lExact);
/* 0 with the string (released with XPlixFree); 5001 without memory or room. */
KQZAPI uint16_t BuildPrefString(char **ppszResult, uint16_t usCount, const PREFPAIR *pPairs);
/* 0 with the pairs (released with XPlixFree; null for none); 6308 for a
 * damaged string; 5001 without memory. */
KQZAPI uint16_t ParsePrefString(const char *pszString, uint16_t *pusCount, PREFPAIR **ppPairs);

KQZ_END_C

#endif
