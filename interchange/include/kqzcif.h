/*
 * Interchange files: the records of the reader (KQZOICIM) and the writer
 * (KQZOICEX), which move folders and documents between libraries.
 *
 * An interchange file is a tag-length-value file: a header with the file's
 * code page, language, source and sink and the attribute and index-class
 * definitions its items use, then interchange units that carry folders and
 * documents with their notes, attribute values and content parts, and
 * references to items the file already carries.
 *
 * The file is outside input: the reader checks every length, count and
 * nesting level against the bytes left and against the limits below, and
 * refuses what breaks them with a CIF_RC_* code; it never reads past the
 * file or writes past a record.
 *
 * Ownership: the reader's open call allocates the CIFCONTEXT (also when the
 * open fails after that); after Qx3CloseImportCIF the caller frees, with
 * free(), the context's three tables (pHeaderTexts, pAttrTable, pClassTable)
 * and then the context. The header record is one block, freed with free().
 * A unit's records belong to the context until the next Qx3ReadImportCIU or
 * the close. The writer's context is freed with free() after
 * Qx3CloseExportCIF.
 *
 * Every call returns its 16-bit code sign-extended, 0 for success, and sets
 * ulRC, ulParam1 and ulParam2 of the caller's RCSTRUCT as kqzapi.h says.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZCIF_H
#define KQZCIF_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Codes of the interchange calls. */
#define CIF_RC_DEFS_CREATED 9401 /* definitions were created; import the units next */
#define CIF_RC_NO_NAME      9402 /* empty file name */
#define CIF_RC_INVALID      9403 /* a value or name the file or the call may not hold */
#define CIF_RC_NOT_OPEN     9404 /* no open file in the context */
#define CIF_RC_NO_ITEM      9405 /* no open item to end */
#define CIF_RC_ITEMS_OPEN   9406 /* the file was closed with items still open */
#define CIF_RC_DOC_IN_DOC   9407 /* a document inside a document */
#define CIF_RC_NO_DOCUMENT  9408 /* a content part while no document is open */
#define CIF_RC_NOT_CIF      9409 /* the file does not start as an interchange file */
#define CIF_RC_LEVEL        9410 /* a level this reader does not read */
#define CIF_RC_MISSING      9411 /* a required element is missing; ulParam2 its tag */
#define CIF_RC_SOURCE_SINK  9412 /* the source, the sink or a unit's language is malformed */
#define CIF_RC_NO_MEMORY    9413
#define CIF_RC_TRUNCATED    9414 /* the file ends, or an element ends, before its data */
#define CIF_RC_WRITE        9415 /* a write into the file failed */
#define CIF_RC_LIMIT        9416 /* the file or the call exceeds a limit below */
#define CIF_RC_ATTR_DEFS    9447 /* more attribute definitions than a header holds (CIF_MAX_ATTR_DEFS) */
#define CIF_RC_FILE         9451 /* a file could not be created, opened, read or copied */
#define CIF_RC_TYPE         9452 /* a value type the writer does not write */

/* Limits of the reader's and the writer's records; a file or call beyond
 * one is refused with CIF_RC_LIMIT, a header beyond CIF_MAX_ATTR_DEFS by the
 * reader with CIF_RC_ATTR_DEFS. */
#define CIF_MAX_PATH         1024 /* characters of a file name (9403 beyond) */
#define CIF_MAX_ATTR_DEFS    4096
#define CIF_MAX_CLASS_DEFS   256
#define CIF_MAX_CLASS_ATTRS  50    /* required ids, and optional ids, of one class */
#define CIF_MAX_NOTES        20    /* notes of one item */
#define CIF_TIMESTAMP_SIZE   31    /* a note's time stamp: 30 characters and a NUL */
#define CIF_MAX_ELEMENTS     1000  /* folders, documents, duplicates and file tabs of one unit */
#define CIF_MAX_RELATIONS    25    /* relation entries of one unit */
#define CIF_MAX_NESTING      40    /* folders inside folders */
#define CIF_MAX_LANGUAGE     3     /* characters of the header's language */
#define CIF_MAX_TEXT         65535 /* bytes of a text the writer writes */
#define CIF_HEADER_TEXT_SIZE 257   /* a header table's text: 256 bytes and a NUL */
#define CIF_HEADER_LANG_SIZE 261
#define CIF_SOURCE_ID_SIZE   261

/* ulKind of an attribute value. */
#define CIF_VALUE_USER   0
#define CIF_VALUE_SYSTEM 1

/* ulKind of a unit's element, and kind of Qx3InsExportItem. */
#define CIF_KIND_OTHER    0 /* a duplicate or a file tab */
#define CIF_KIND_DOCUMENT 1
#define CIF_KIND_FOLDER   2

/* mode of Qx3InsExportObject. */
#define CIF_PART_SINGLE  0
#define CIF_PART_WRAPPED 1

/* ulTag of a unit's relation entry. */
#define CIF_REL_CNEW  0x82u
#define CIF_REL_CRPL  0x83u
#define CIF_REL_CINSF 0x85u
#define CIF_REL_CINSD 0x87u
#define CIF_REL_CMOD  0x8Au
#define CIF_REL_CMEM  0x44u
#define CIF_REL_CINST 0xA6u

/* One attribute definition of the header. */
typedef struct CIFATTRDEFSTRUCT {
    USHORT usAttrId;
    USHORT usAttrType; /* 0: none */
    char *pszName;     /* or null */
    char *pszDescription;
} CIFATTRDEFSTRUCT;

/* One index-class definition of the header. */
typedef struct CIFCLASSDEFSTRUCT {
    USHORT usClassId;
    char *pszName;
    char *pszDescription;
    ULONG ulRequired;
    ULONG ulOptional;
    USHORT ausRequired[CIF_MAX_CLASS_ATTRS];
    USHORT ausOptional[CIF_MAX_CLASS_ATTRS];
} CIFCLASSDEFSTRUCT;

/* One note of an item. */
typedef struct CIUNOTESTRUCT {
    char szTimestamp[CIF_TIMESTAMP_SIZE]; /* empty: none */
    ULONG ulContentLength;
    char *pContent; /* the note's text, or null for a note without text */
    char *pszUserId;
    char *pszDescription;
} CIUNOTESTRUCT;

/* One attribute value. An integer lies at pValue in ulLength (1, 2 or 4)
 * bytes in the machine's order; the octets of a system value of type 4 are
 * ulLength bytes; a text is NUL-terminated (the writer takes its length from
 * the text, the reader gives it in ulLength). A user value as the reader
 * hands it over is the file's bytes, untranslated and NUL-terminated. */
typedef struct CIFATTRVALSTRUCT {
    ULONG ulKind; /* CIF_VALUE_SYSTEM or CIF_VALUE_USER */
    ULONG ulLength;
    void *pValue;
    USHORT usAttrId;   /* the system attribute's number or the user attribute's id */
    USHORT usAttrType; /* a user value's type (the writer's input) */
} CIFATTRVALSTRUCT;

/* The header as Qx3ReadImportHeader hands it back: one block, freed with
 * free(). Texts point into the context's header-texts table, names and
 * descriptions of definitions into its definition tables. */
typedef struct CIFHEADERSTRUCT {
    ULONG ulCCSID;
    char *pszLanguage;
    char *pszSourceType;
    char *pszSourceId;
    char *pszSinkType;
    char *pszSinkId;
    ULONG ulAttrDefs;
    CIFATTRDEFSTRUCT *pAttrDefs; /* room for at least one */
    ULONG ulClassDefs;
    CIFCLASSDEFSTRUCT *pClassDefs; /* room for at least one */
} CIFHEADERSTRUCT;

/* One relation entry of a unit. */
typedef struct CIURELSTRUCT {
    ULONG ulTag; /* CIF_REL_* */
    ULONG ulMember;
    char *pszString1;
    char *pszString2;
} CIURELSTRUCT;

typedef struct CIUOBJECTSTRUCT CIUOBJECTSTRUCT;
typedef struct CIUNOTESETSTRUCT CIUNOTESETSTRUCT;

/* One element of a unit at any depth, chained in file order. */
typedef struct CIUITEMSTRUCT {
    ULONG ulParent;     /* number of the containing folder, 0 at the top and for file tabs */
    ULONG ulItemNumber; /* a duplicate's: the number it refers to */
    ULONG ulKind;       /* CIF_KIND_* */
    ULONG ulNotes;
    CIUNOTESETSTRUCT *pNoteSet;
    ULONG ulAttrs;
    CIFATTRVALSTRUCT **ppAttrs; /* ulAttrs pointers and a null one, or null */
    struct CIUITEMSTRUCT *pNext;
    ULONG ulParts;
    CIUOBJECTSTRUCT **ppParts;
} CIUITEMSTRUCT;

struct CIUNOTESETSTRUCT {
    ULONG ulNoteSetNumber;
    ULONG ulNotes;
    CIUNOTESTRUCT aNotes[CIF_MAX_NOTES];
};

/* Where one content part lies in the file; the bytes are not read. */
struct CIUOBJECTSTRUCT {
    ULONG ulLength;
    ULONG ulOffset; /* the position of the part's first byte */
    ULONG ulAttrs;
    ULONG fSegmented;    /* a 04 segment of a constructed content */
    ULONG fFirstSegment; /* the first segment of its content */
    CIFATTRVALSTRUCT **ppAttrs;
};

/* One unit as Qx3ReadImportCIU hands it back. */
typedef struct CIUSTRUCT {
    ULONG fMore; /* 1 when another unit follows */
    ULONG ulCCSID;
    char *pszLanguage;
    ULONG ulRTN;
    char *pszProc;
    CIURELSTRUCT *apRelation[CIF_MAX_RELATIONS];
    char *pszDesc;
    CIUITEMSTRUCT *pFirstItem;
} CIUSTRUCT;

/* The tables the reader allocates at open, at their full size. */
typedef struct CIFHEADERTEXTS {
    ULONG ulCCSID;
    char szLanguage[CIF_HEADER_LANG_SIZE];
    char szSourceType[CIF_HEADER_TEXT_SIZE];
    char szSourceId[CIF_SOURCE_ID_SIZE];
    char szSinkType[CIF_HEADER_TEXT_SIZE];
    char szSinkId[CIF_HEADER_TEXT_SIZE];
} CIFHEADERTEXTS;

typedef struct CIFATTRENTRY {
    USHORT usId;
    USHORT usType;
    char szName[CIF_HEADER_TEXT_SIZE];
    char szDescription[CIF_HEADER_TEXT_SIZE];
} CIFATTRENTRY;

typedef struct CIFATTRTABLE {
    ULONG ulCount;
    CIFATTRENTRY aEntries[CIF_MAX_ATTR_DEFS];
} CIFATTRTABLE;

typedef struct CIFCLASSENTRY {
    USHORT usId;
    char szName[CIF_HEADER_TEXT_SIZE];
    char szDescription[CIF_HEADER_TEXT_SIZE];
    USHORT usRequired;
    USHORT ausRequired[CIF_MAX_CLASS_ATTRS];
    USHORT usOptional;
    USHORT ausOptional[CIF_MAX_CLASS_ATTRS];
} CIFCLASSENTRY;

typedef struct CIFCLASSTABLE {
    ULONG ulCount;
    CIFCLASSENTRY aEntries[CIF_MAX_CLASS_DEFS];
} CIFCLASSTABLE;

#define CIF_TEMP_NAME_SIZE 1040

/* The context of one open file. The reader's and the writer's fields come
 * first; the import and export modules keep their own state after them. */
typedef struct CIFCONTEXT {
    /* the reader's */
    ULONG fTrace; /* the trace file is open */
    void
        *hFile; /* the file, a FILE * (the writer keeps its own output here); a part's bytes are read at its ulOffset */
    void *hTrace;
    ULONG ulCodePage; /* the file's code page, the CCSID modulo 4096 (the writer's too) */
    ULONG aulFolderStack[CIF_MAX_NESTING];
    ULONG ulFolderDepth;
    ULONG ulElements;
    ULONG ulRelations;
    CIUSTRUCT *pCIU;
    CIUITEMSTRUCT *apElements[CIF_MAX_ELEMENTS];
    CIFHEADERTEXTS *pHeaderTexts;
    CIFATTRTABLE *pAttrTable;
    CIFCLASSTABLE *pClassTable;
    void *pRecords; /* the current unit's records */
    /* the writer's */
    ULONG fDocumentAllowed;
    ULONG fWrapperOpen;
    ULONG ulNextItem;
    void *hTempFile;
    LONG lDepth; /* -1 while no file is open, else the number of open items */
    ULONG ulUnitElements;
    char szTempName[CIF_TEMP_NAME_SIZE];
} CIFCONTEXT;

/* The reader. */
KQZAPI LONG Qx3OpenImportCIF(const char *pszPath, RCSTRUCT *pRC);
KQZAPI LONG Qx3ReadImportHeader(CIFCONTEXT *pCtx, RCSTRUCT *pRC);
KQZAPI LONG Qx3ReadImportCIU(CIFCONTEXT *pCtx, RCSTRUCT *pRC);
KQZAPI LONG Qx3CloseImportCIF(CIFCONTEXT *pCtx, RCSTRUCT *pRC);

/* The writer. */
KQZAPI LONG Qx3OpenExportCIF(const char *pszPath, ULONG ulCCSID, const char *pszLanguage, const char *pszSourceType,
                             const char *pszSourceId, const char *pszSinkType, const char *pszSinkId, ULONG ulAttrDefs,
                             ULONG ulClassDefs, const CIFATTRDEFSTRUCT *pAttrDefs, const CIFCLASSDEFSTRUCT *pClassDefs,
                             RCSTRUCT *pRC);
KQZAPI LONG Qx3OpenExportCIU(CIFCONTEXT *pCtx, RCSTRUCT *pRC);
KQZAPI LONG Qx3InsExportItem(CIFCONTEXT *pCtx, USHORT usKind, ULONG ulNotes, ULONG ulAttrs, const CIUNOTESTRUCT *pNotes,
                             const CIFATTRVALSTRUCT *pAttrs, RCSTRUCT *pRC);
KQZAPI LONG Qx3InsExportDuplicate(CIFCONTEXT *pCtx, ULONG ulItemNumber, RCSTRUCT *pRC);
KQZAPI LONG Qx3InsExportObject(CIFCONTEXT *pCtx, ULONG ulMode, ULONG ulAttrs, const CIFATTRVALSTRUCT *pAttrs,
                               const char *pszPath, RCSTRUCT *pRC);
KQZAPI LONG Qx3EndExportItem(CIFCONTEXT *pCtx, RCSTRUCT *pRC);
KQZAPI LONG Qx3CloseExportCIU(CIFCONTEXT *pCtx, RCSTRUCT *pRC);
KQZAPI LONG Qx3CloseExportCIF(CIFCONTEXT *pCtx, RCSTRUCT *pRC);

KQZ_END_C

#endif
