/*
 * User exits of index classes, views and work baskets, and adding items to
 * work baskets through their overload exits.
 *
 * An administrator names an exit by a module and an entry for a class, a view
 * or a work basket; the client reads the names as client settings and the
 * routines here resolve them, once per process for each class (or view) and
 * kind and for each work basket: the module is loaded by its plain name
 * (letters, digits, "$#@_", at most 8 characters) from the root's DLL or
 * DAPEXITS folder only, and only when the folder and the file belong to the
 * installation's owner and nobody else may write them; anything else is
 * refused with 5011 and logged. A failed look-up is tried again at the next
 * call; a found exit, or the finding that there is none, is kept.
 *
 * A work basket without an exit of its own has the built-in overload exit
 * PlixOverloadUserExit, a dialog in which the user chooses. AddItemToWorkbasket
 * asks only exits of a basket's own: a basket whose exit is the built-in one
 * (or cannot be resolved) takes the item with its capacity overridden. It
 * follows at most 16 redirections of overload exits, then ends with 8472.
 */
#ifndef KQZAU_UX_H
#define KQZAU_UX_H

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqzapi.h"

KQZ_BEGIN_C

/* Exit kinds: 0 to 5 of index classes and views (their settings items in group 3300 or
 * 3500), 10 of work baskets (group 3600). */
#define UX_KIND_LAST_CLASS 5
#define UX_KIND_WORKBASKET 10
/* A work basket's id, as the library's item ids: 16 characters and a NUL. */
#define UX_WB_ID_SIZE 17
/* The longest chain of overload exits that AddItemToWorkbasket follows. */
#define UX_OVERLOAD_REDIRECTS_MAX 16

/* The record an overload exit gets by value: the session handle, the caller's text. */
#define UX_OVERLOAD_TEXT_SIZE 26
typedef struct OVERLOADEXITDATA {
    SIMSESSION *hSession;
    UCHAR abReserved[42];
    char szText[UX_OVERLOAD_TEXT_SIZE];
} OVERLOADEXITDATA;

/* The overload exit of a work basket: owner window, caller's code, items being added, this
 * item's index among them, its id, the record, the full basket's id, and the id that
 * receives the basket chosen (the null id: do not add). 0 when it chose, else a failure. */
typedef USHORT (*PFNOVERLOADEXIT)(HWND hwndOwner, USHORT usCallerCode, USHORT usItems, USHORT usIndex,
                                  const char *pszItemId, OVERLOADEXITDATA data, const char *pszWorkBasket,
                                  char *pszChosen);

/* The exit of kind 0 to 5 of a class or view into *ppfnEntry (null when there is none): 0,
 * or 1 on failure (entry null). */
KQZAPI USHORT UxLoadUserExit(SIMSESSION *hSession, USHORT usKind, USHORT usId, PFN *ppfnEntry);
/* The exit of a work basket (kind 10): 0 or 1 as above. */
KQZAPI USHORT UxLoadWbUserExit(SIMSESSION *hSession, USHORT usKind, const char *pszWorkBasket, PFN *ppfnEntry,
                               void *pReserved);
/* Reads the settings and resolves the exit, without the tables: 0 or 1. */
KQZAPI USHORT GetUserExitAddr(SIMSESSION *hSession, USHORT usKind, USHORT usId, const char *pszWorkBasket,
                              PFN *ppfnEntry, void *pReserved);
/* Forgets every exit found (the modules stay loaded). 0. */
KQZAPI USHORT UxTerminate(void);

/* The built-in overload exit. */
KQZAPI USHORT PlixOverloadUserExit(HWND hwndOwner, USHORT usCallerCode, USHORT usItems, USHORT usIndex,
                                   const char *pszItemId, OVERLOADEXITDATA data, const char *pszWorkBasket,
                                   char *pszChosen);
/* Adds the item to the work basket, through the baskets' overload exits when full: 0, or the
 * add's code. fOverride 1 skips the capacity check from the start. */
KQZAPI USHORT AddItemToWorkbasket(SIMSESSION *hSession, HWND hwndOwner, const char *pszText, USHORT usCallerCode,
                                  const char *pszWorkBasket, const char *pszItemId, ULONG fOverride);

KQZ_END_C

#endif
