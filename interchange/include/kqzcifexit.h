/*
 * The import exits: three entries of the module KQZOICXT that the import of
 * interchange files (KQZOICSI) loads by name and calls, so that a site can
 * rename the file's definitions and map the values of files written by other
 * systems. A site replaces the delivered sample with its own KQZOICXT.so in
 * the root's DLL folder, holding the same three entries.
 *
 * The import clears every flag it passes before the call and ignores the
 * entries' results. A module that cannot be loaded, or that lacks an entry,
 * leaves every definition and value to the import's own rules.
 *
 * The records handed to the exits belong to the import: an exit reads them
 * and writes only through the pointers meant for its answers.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZCIFEXIT_H
#define KQZCIFEXIT_H

#include "kqzcif.h"

KQZ_BEGIN_C

#define CIFEXIT_MODULE           "KQZOICXT"
#define CIFEXIT_ATTR_ENTRY       "Qx3ImportAttrExit"
#define CIFEXIT_CLASS_ENTRY      "Qx3ImportClassExit"
#define CIFEXIT_SETUP_ATTR_ENTRY "Qx3ImportSetupAttrExit"

/* A replacement name: 32 characters and a NUL. */
#define CIFEXIT_NAME_SIZE 33

/* Called once per attribute definition of the header, in header order.
 * pszName: the definition's name (never null; empty when the file gives
 * none). To rename, the exit writes the new name, NUL-terminated, into
 * pszNewName (CIFEXIT_NAME_SIZE bytes) and sets *pfReplaced to 1; a renamed
 * definition must then match an attribute the library has. Setting
 * *pfNoTypeCheck to 1 skips the check that an existing attribute of that
 * name has a type compatible with the file's. */
typedef USHORT QX3IMPORTATTREXIT(SIMSESSION *hSession, const char *pszName, const CIFHEADERSTRUCT *pHeader,
                                 char *pszNewName, ULONG *pfReplaced, ULONG *pfNoTypeCheck);

/* Called once per index-class definition of the header, in header order;
 * the same contract for the name as the attribute exit. */
typedef USHORT QX3IMPORTCLASSEXIT(SIMSESSION *hSession, const char *pszName, char *pszNewName, ULONG *pfReplaced);

/* Called once for every attribute value of every folder and document, in
 * value order, before the import maps the value itself. ulIndex is the
 * value's index in pItem->ppAttrs. The exit sets *pfHandled to 1 and
 * *pusAttrId to the library attribute that receives the value; it sets
 * *pfClassFound to 1 and *pusIndexClass to the library class of the
 * element, which then stands for the rest of the element. *pfHandled is
 * cleared before every call, *pfClassFound at the start of each element. */
typedef USHORT QX3IMPORTSETUPATTREXIT(SIMSESSION *hSession, ULONG *pfHandled, ULONG *pfClassFound, ULONG ulIndex,
                                      USHORT *pusAttrId, USHORT *pusIndexClass, const CIFHEADERSTRUCT *pHeader,
                                      const CIUITEMSTRUCT *pItem);

KQZAPI QX3IMPORTATTREXIT Qx3ImportAttrExit;
KQZAPI QX3IMPORTCLASSEXIT Qx3ImportClassExit;
KQZAPI QX3IMPORTSETUPATTREXIT Qx3ImportSetupAttrExit;

KQZ_END_C

#endif
