/*
 * KQZOICSI, the import of interchange files into the library of an open
 * session: the file's attribute and index-class definitions are matched to
 * the library's (and created when asked), then its folders, documents,
 * notes and content parts are created through the client interface.
 *
 * A damaged unit creates nothing of itself: the reader reads and checks a
 * whole unit before anything of it is created. After Qx3ImportCIUs, and
 * after Qx3Import once it reaches the units, also after any failure,
 * ulParam1 is the item table of every folder and document created so far
 * and ulParam2 its count; both are 0 only when no table was made (the file
 * could not be opened, its header read or its definitions matched, or
 * there was no memory for it). The table is a result block, freed with
 * ZarUdiFree. After a failure in the units, ulExtReason gives its place:
 * the unit's number (from 1) in the high 16 bits and the element's number
 * within the unit in the low 16 (0 when the unit failed before its first
 * element).
 *
 * When a library call fails, the caller's RCSTRUCT is overwritten with the
 * failed call's record (apart from the results above) and the call returns
 * the import's own code.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZCIFIMP_H
#define KQZCIFIMP_H

#include "kqzcif.h"

KQZ_BEGIN_C

/* Codes of the import. */
#define CIF_RC_CLOSE_PART    9423 /* a new note or content part could not be closed */
#define CIF_RC_ATTR_LIST     9424 /* the attribute list or an attribute's information could not be read */
#define CIF_RC_CREATE_ITEM   9426 /* a folder, document or class-settings item could not be created */
#define CIF_RC_CREATE_PART   9428 /* a content part could not be created */
#define CIF_RC_NO_ATTR       9429 /* an attribute definition has no usable library attribute */
#define CIF_RC_NO_CLASS      9430 /* a class definition or user value has no usable library definition */
#define CIF_RC_NO_TABLE_MEM  9431 /* no memory for a working table */
#define CIF_RC_NO_BUFFER     9434 /* no memory for a content buffer */
#define CIF_RC_NO_ITEM_TABLE 9436 /* no memory for the item table */
#define CIF_RC_ADD_FOLDER    9439 /* an item could not be added to its folder */
#define CIF_RC_CLASS_LIST    9440 /* the class list or a class's information could not be read */
#define CIF_RC_RELEASE       9441 /* a result block could not be released */
#define CIF_RC_WRITE_PART    9444 /* writing a note or content part failed */
#define CIF_RC_CREATE_NOTE   9445 /* a note part could not be created */
#define CIF_RC_ITEM_TABLE    9448 /* more folders and documents than the item table holds */
/* More attribute definitions than the header holds: CIF_RC_ATTR_DEFS (kqzcif.h),
 * which the reader answers before any definition reaches the import. */

#define CIF_MAX_IMPORT_ITEMS 4096 /* entries of the item table */
#define CIF_ITEMID_SIZE      17   /* an item id: 16 characters and a NUL */

/* One folder or document the import created. */
typedef struct CIFITEMMAPSTRUCT {
    ULONG ulItemNumber; /* the element's number in the file */
    ULONG ulParent;     /* the enclosing folder's number, 0 at the top */
    char szItemID[CIF_ITEMID_SIZE];
    char szFolderID[CIF_ITEMID_SIZE]; /* empty: not filed in a folder of this import */
} CIFITEMMAPSTRUCT;

/* hSession: an open session; pszPath: the file. fDefinitions non-zero:
 * first match and create the definitions; 9401 when any was created, and
 * no unit is imported (call again without the flag). */
KQZAPI LONG Qx3Import(SIMSESSION *hSession, const char *pszPath, ULONG fDefinitions, RCSTRUCT *pRC);
/* Matches the definitions and, with fCreate, creates missing ones: 0, 9401
 * or a code. */
KQZAPI LONG Qx3ImportCIFHeader(SIMSESSION *hSession, const char *pszPath, ULONG fCreate, RCSTRUCT *pRC);
/* Matches the definitions without creating any and imports every unit. */
KQZAPI LONG Qx3ImportCIUs(SIMSESSION *hSession, const char *pszPath, RCSTRUCT *pRC);

KQZ_END_C

#endif
