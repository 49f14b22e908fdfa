/*
 * The client base's text functions: what they need of the rest of the base.
 *
 * The text functions (strings and item ids, national forms, library value
 * forms, sorting and preference strings) are a library without windows, so
 * that tools and fuzz targets without a display use the very same code. They
 * trace, log errors, read the client's number characters, allocate results
 * and compare texts nationally through the services installed here; the
 * client base installs its own at start-up. Until then (and in programs
 * without the base) nothing is traced or logged, the number characters
 * cannot be read, results come from the runtime heap (released with free,
 * as the base's own XPlixFree does), texts compare byte by byte and upper-case
 * by the system's ASCII rule.
 *
 * AuTextSetServices is called before any other thread uses the functions; a
 * null entry keeps that service's default.
 */
#ifndef KQZAUTEXT_H
#define KQZAUTEXT_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

/* Trace kinds of the client's one trace convention. */
#define AU_TRACE_ENTER 0
#define AU_TRACE_EXIT  1
#define AU_TRACE_TEXT  2

/* Results of a national comparison. */
#define AU_CMP_EQUAL   1
#define AU_CMP_LESS    2
#define AU_CMP_GREATER 3

typedef struct AUTEXTSERVICES {
    /* The trace flag the functions test before each trace call, and the call. */
    const volatile int32_t *plTrace;
    uint32_t (*pfnTrace)(int16_t sKind, const char *pszName);
    /* Files an error log entry; the inserts may be null. */
    void (*pfnLogError)(const char *pszSource, uint32_t ulLine, uint32_t ulMsg, uint32_t ulRc, uint32_t ulStringId,
                        const char *pszInsert1, const char *pszInsert2);
    /* Loads client text ulStringId into 256 bytes; 1 when it exists. */
    uint32_t (*pfnGetText)(uint32_t ulStringId, char *pszDest);
    /* A zero-filled block (null for 0 bytes or no memory) and its release. */
    void *(*pfnAlloc)(uint32_t cb, const char *pszFile, uint32_t ulLine);
    void (*pfnFree)(void *pv, const char *pszFile, uint32_t ulLine);
    /* National comparison through the anchor block: AU_CMP_*. */
    uint32_t (*pfnCompare)(uintptr_t hab, const char *psz1, const char *psz2);
    /* National upper-casing in place. */
    void (*pfnUpper)(char *psz);
} AUTEXTSERVICES;

KQZAPI void AuTextSetServices(const AUTEXTSERVICES *pServices);

KQZ_END_C

#endif
