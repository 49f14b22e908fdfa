/*
 * KQZOUEUC: the client's upper-casing exits for index values, loaded by name
 * (a KQZOUEUC.so in the root's DLL folder replaces this module).
 *
 * SearchToUpper upper-cases the criteria texts of a search and runs it while
 * a small progress dialog shows; it is a view's alternate-search exit.
 * SaveToUpper upper-cases the values to be stored before an index form saves.
 */
#ifndef KQZOUEUC_H
#define KQZOUEUC_H

#include "kqzfmrec.h"
#include "kqzfmsearch.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* One value of a save (14 bytes in its 32-bit form): the attribute and the
 * value's text; the words between are not read. */
typedef struct UEUCSAVEENTRY {
    USHORT usAttrId;
    USHORT usReserved;
    ULONG aulReserved[2];
    char *pszValue;
} UEUCSAVEENTRY;

/* Dialog 5500 of KQZOLGAR and its controls. */
#define UEUC_DLG_SEARCH      5500
#define UEUC_DID_PROGRESS    5502
#define UEUC_DID_HIDE        5503
#define UEUC_DID_STOP        5504
#define UEUC_STR_NOT_CONVERT 5506
/* The message the public interface posts to the dialog when the search ends. */
#define UEUC_WM_SEARCH_DONE 9603
#define UEUC_TIMER_ID       32766
#define UEUC_TIMER_MS       500
/* The progress text holds at most this many characters. */
#define UEUC_PROGRESS_CHARS 41
/* The message text SaveToUpper gives on failure, its terminator included. */
#define UEUC_MESSAGE_SIZE 80
/* The item id when nothing was found: seventeen "0". */
#define UEUC_ITEMID_SIZE 17
/* DosQueryCp's answer that fails SaveToUpper. */
#define UEUC_RC_NO_CODEPAGE 474

/* Upper-cases the criteria, runs ZarUdiSearch behind dialog 5500 and
 * returns its code; with code 0 the first item id found, or seventeen "0"
 * with none, in pszItemId (17 bytes). pUnused is not read. */
typedef USHORT (*PFNSEARCHTOUPPER)(SIMSESSION *hSession, HWND hwndOwner, const void *pUnused, USHORT usTypeFilter,
                                   ULONG fWipFilter, USHORT usSuspendFilter, USHORT usIndexClass, USHORT usCount,
                                   LIBSEARCHCRITERIASTRUCT *pCriteria, char *pszItemId);
KQZAPI USHORT SearchToUpper(SIMSESSION *hSession, HWND hwndOwner, const void *pUnused, USHORT usTypeFilter,
                            ULONG fWipFilter, USHORT usSuspendFilter, USHORT usIndexClass, USHORT usCount,
                            LIBSEARCHCRITERIASTRUCT *pCriteria, char *pszItemId);

/* Upper-cases the values in place; the count is the upper 16 bits of
 * ulCountWord. Always 0: on failure *ppszMessage and *ppusAttrId receive
 * blocks of the client allocator (the caller frees them) with string 5506
 * and the attribute that failed; on success *ppszMessage is null. */
KQZAPI USHORT SaveToUpper(HWND hwnd, ULONG ul1, ULONG ul2, ULONG ul3, ULONG ul4, ULONG ul5, ULONG ul6, ULONG ul7,
                          ULONG ul8, ULONG ul9, ULONG ul10, ULONG ul11, ULONG ul12, ULONG ul13, ULONG ul14, ULONG ul15,
                          ULONG ul16, ULONG ulCountWord, UEUCSAVEENTRY *pEntries, char **ppszMessage,
                          USHORT **ppusAttrId);

KQZ_END_C

#endif
