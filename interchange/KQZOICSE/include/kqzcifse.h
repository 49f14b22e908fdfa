/*
 * The export of library items into an interchange file (KQZOICSE).
 *
 * Qx3Export writes the given items, each as one interchange unit, into a new
 * file: a folder with everything it holds at any depth, a document with its
 * notes and content parts. An item met a second time, in the same unit or a
 * later one, is written as a duplicate of its first number. Before the file
 * is created every item is walked once for the attribute and index-class
 * definitions the header carries, so a tree the file cannot hold (folders
 * nested deeper than CIF_MAX_NESTING, too many definitions) is refused
 * before anything is written.
 *
 * Qx3ExportToCIF exports one item into the unit that is open in a writer's
 * context. Inside Qx3Export the duplicates span the whole file; a caller
 * that drives the writer itself gets duplicates within each call.
 *
 * Results: when a library call fails, the caller's RCSTRUCT is that call's
 * record and the function returns the export's code for the step; when the
 * export itself refuses, ulRC holds its code and ulExtRC 0; a writer's code
 * is passed on as it is, in ulRC and ulExtRC. Parts are only opened for
 * reading and always closed without commit. A failed export leaves the file
 * as far as it was written, closed; the caller deletes it if it wants.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZCIFSE_H
#define KQZCIFSE_H

#include "kqzapi.h"
#include "kqzcif.h"

KQZ_BEGIN_C

/* Codes of the export, besides the writer's. */
#define CIF_RC_SNAPSHOT    9417 /* an item's snapshot or a class definition could not be read */
#define CIF_RC_NOTE_LIST   9418 /* an item's note list could not be read */
#define CIF_RC_FOLDER_LIST 9419 /* a folder's contents could not be read */
#define CIF_RC_PART_LIST   9420 /* a document's list of parts could not be read */
#define CIF_RC_PART_OPEN   9421 /* a note or content part could not be opened */
#define CIF_RC_PART_FILE   9422 /* a part's work file name could not be obtained */
#define CIF_RC_PART_CLOSE  9423 /* a note or content part could not be closed */
#define CIF_RC_ATTR_INFO   9424 /* an attribute's definition could not be read */
#define CIF_RC_NOTE_READ   9427 /* a note part could not be read */
#define CIF_RC_MEM_ATTRS   9431 /* no memory for the attribute table, a value or a name */
#define CIF_RC_MEM_CLASSES 9432 /* no memory for the class table or an item's notes */
#define CIF_RC_MEM_NOTE    9434 /* no memory for a note's text */
#define CIF_RC_MEM_PART    9435 /* no memory for a part's value */
#define CIF_RC_MEM_ITEMS   9437 /* no memory for the exported-items table */
#define CIF_RC_PART_INFO   9438 /* a part's information could not be read */
#define CIF_RC_CLASS_ATTRS 9442 /* an index class has more attributes than one list holds */
#define CIF_RC_TOC_CLOSE   9443 /* a folder's table of contents could not be closed */
#define CIF_RC_ITEM_INFO   9446 /* an item's information or type could not be read */
#define CIF_RC_CLASS_DEFS  9449 /* more class definitions than a header holds */
#define CIF_RC_ITEM_TYPE   9450 /* an item is neither a folder nor a document */

/* The most distinct items one export writes. */
#define CIF_MAX_EXPORTED_ITEMS 4096

KQZAPI LONG Qx3Export(SIMSESSION *hSession, const char *pszPath, ULONG ulCCSID, const char *pszLanguage,
                      const char *pszSourceType, const char *pszSourceId, const char *pszSinkType,
                      const char *pszSinkId, ULONG ulItems, char **ppszItemIds, RCSTRUCT *pRC);
KQZAPI LONG Qx3ExportToCIF(SIMSESSION *hSession, CIFCONTEXT *pCtx, const char *pszItemID, RCSTRUCT *pRC);

KQZ_END_C

#endif
