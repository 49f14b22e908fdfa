/*
 * Imaging layer: working sets (module DorvWS).
 *
 * A working set is a tree of objects: working set -> documents (each one part
 * loaded from its bytes, or a working set of its own) -> pages, with
 * annotations on a page or on the whole working set. Loading a part reads its
 * page directory only; a page is decoded when the display asks for it
 * (SimWsDecodePage, callable from any thread). Every object has a handle
 * (nonzero) that stays valid until the object is deleted; a handle is never
 * used again for another object in the life of the process.
 *
 * Pages keep their part's bytes until they change: storing an unchanged TIFF
 * document gives its stored bytes back; a changed one is written anew
 * (bilevel pages G4, grey and colour pages LZW). Which content class is in
 * which format is the layer's class table (README of platform/imaging): TIFF
 * for the classes SIMWS_TIFF_CLASSES names, other image classes by the
 * signature of their bytes (JPEG, PNG, BMP, GIF: the display decodes those
 * with Qt's readers), anything else a document that is not displayable
 * (query SIMWS_Q_DISPLAYABLE answers 0) with one placeholder page naming its
 * class.
 *
 * Callers find the entries by name in the module "DorvWS" (DosLoadModule,
 * DosQueryProcAddr). Every call ends with the caller's return-code record
 * (SIMRCHEAD of kqz/sim_ops.h: its size SIM_RC_STRUCT, then the code) and
 * returns its code. Every entry may be called from any thread. Blocks handed
 * to the caller come from SimOpsAllocMem of DorvENV and go back with
 * SimOpsFreeMem, except decoded pages (SimWsFreePage).
 */
#ifndef KQZ_SIM_WS_H
#define KQZ_SIM_WS_H

#include "kqz/dos_base.h"
#include "kqz/sim_ops.h"

#include <stddef.h>
#include <stdint.h>

KQZ_BEGIN_C

/* The module and the names of its entries. */
#define SIM_WS_MODULE           "DorvWS"
#define SIM_ENTRY_WSCREATEOBJ   "SimWsCreateObj"
#define SIM_ENTRY_WSDELETEOBJ   "SimWsDeleteObj"
#define SIM_ENTRY_WSLOADOBJ     "SimWsLoadObj"
#define SIM_ENTRY_WSCOPYOBJ     "SimWsCopyObj"
#define SIM_ENTRY_WSFINDOBJ     "SimWsFindObj"
#define SIM_ENTRY_WSMOVEOBJ     "SimWsMoveObj"
#define SIM_ENTRY_WSQUERYOBJ    "SimWsQueryObj"
#define SIM_ENTRY_WSSETOBJ      "SimWsSetObj"
#define SIM_ENTRY_WSSTOREOBJ    "SimWsStoreObj"
#define SIM_ENTRY_WSCREATEEVENT "SimWsCreateEvent"
#define SIM_ENTRY_WSDELETEEVENT "SimWsDeleteEvent"
#define SIM_ENTRY_WSSETCLASS    "SimWsSetClassTable"
#define SIM_ENTRY_WSQUERYCCPROC "SimWsQueryCCProc"
#define SIM_ENTRY_WSQUERYPAGE   "SimWsQueryPage"
#define SIM_ENTRY_WSDECODEPAGE  "SimWsDecodePage"
#define SIM_ENTRY_WSFREEPAGE    "SimWsFreePage"
#define SIM_ENTRY_WSDECODEROWS  "SimWsDecodePageRows"
#define SIM_ENTRY_WSREADPAGE    "SimWsReadPageBytes"
#define SIM_ENTRY_WSQUERYANNOTS "SimWsQueryAnnotations"

/* Codes of the module (besides SIM_RC_* of kqz/sim_ops.h). */
#define SIMWS_RC_BAD_HANDLE 7060u /* no such object (never was, or deleted) */
#define SIMWS_RC_WRONG_KIND 7061u /* the object is not of the kind the call needs */
#define SIMWS_RC_NOT_HERE \
    7062u /* asked of something this layer does not do (a library part as source or target: the caller reads and writes parts) */
#define SIMWS_RC_PAGE_DAMAGED   7063u /* the page cannot be shown: damaged, too large or of an unknown compression */
#define SIMWS_RC_NOT_DISPLAYED  7064u /* a placeholder page: its document is not displayable */
#define SIMWS_RC_BAD_ANNOTATION 7065u /* annotation bytes refused (the records before the bad one are kept) */
#define SIMWS_RC_TOO_LARGE      7066u /* above the limit the caller gave, or the layer's part limit */
#define SIMWS_RC_READ_ONLY      7067u /* the document was loaded for display only */
#define SIMWS_RC_CANNOT_WRITE   7068u /* the object cannot be written in the format asked */
#define SIMWS_RC_BAD_FILE       7069u /* a file that cannot be read or written as asked */
#define SIMWS_RC_HANDLER_LOAD   7025u /* a working-set handler module that cannot be loaded */

/* The largest part the layer loads or hands out (the largest block of SimOpsAllocMem). */
#define SIMWS_PART_MAX (64u * 1024u * 1024u)

/* Content classes whose parts are TIFF files (the layer's class table). */
#define SIMWS_TIFF_CLASSES                             \
    {                                                  \
        1u, 2u, 11u, 12u, 13u, 14u, 15u, 31u, 50u, 51u \
    }
#define SIMWS_CLASS_TIFF 1u /* the class of pages this layer writes and of annotation parts */

/* ---- records -------------------------------------------------------------- */

/* A memory block, source of SimWsLoadObj (kind SIMWS_SRC_MEMORY) and target of
 * SimWsStoreObj (kind SIMWS_STORE_MEMORY). As a source, ulLength bytes at pData
 * are copied: the caller keeps (and frees) its block. As a target, ulLength is
 * the limit in and the length out, pData a block of SimOpsAllocMem out. */
typedef struct SIMWSMEMBLOCK {
    ULONG ulStruct; /* SIMWS_MEMBLOCK_SIZE */
    ULONG ulFlags;  /* 0 or 1, not used */
    ULONG ulLength;
    void *pData;
} SIMWSMEMBLOCK;
#define SIMWS_MEMBLOCK_SIZE 16u

/* Query SIMWS_Q_CONTENT: the object's bytes as they would be stored, in a block of
 * SimOpsAllocMem. */
typedef struct SIMWSCONTENT {
    ULONG ulStruct; /* SIMWS_CONTENT_SIZE */
    void *pData;
    ULONG ulLength;
} SIMWSCONTENT;
#define SIMWS_CONTENT_SIZE 12u

/* SimWsSetObj(SIMWS_SET_FILE): the object's content replaced by a file's bytes. */
typedef struct SIMWSFILEREC {
    const char *pszFile; /* the file, in this system's form or the host's */
    ULONG ulKind;        /* SIMWS_FILEREC_KIND */
} SIMWSFILEREC;
#define SIMWS_FILEREC_KIND 4u

/* Query SIMWS_Q_POSITION: the position of hChild among the object's children. */
typedef struct SIMWSPOSITION {
    ULONG ulStruct;   /* SIMWS_POSITION_SIZE */
    ULONG hChild;     /* in */
    ULONG ulPosition; /* out: from 1 */
} SIMWSPOSITION;
#define SIMWS_POSITION_SIZE 12u

/* SimWsQueryCCProc: who handles a content class. */
typedef struct SIMWSCCPROC {
    ULONG ulStruct; /* SIMWS_CCPROC_SIZE */
    ULONG ulKind;   /* SIMWS_HANDLER_* */
    ULONG ulFlags;  /* 0 */
} SIMWSCCPROC;
#define SIMWS_CCPROC_SIZE     12u
#define SIMWS_HANDLER_NONE    0u /* not in the table: pages by the layer's own formats, or not displayable */
#define SIMWS_HANDLER_BUILTIN 1u /* a class of the layer's formats */
#define SIMWS_HANDLER_MODULE  2u /* a working-set handler module */
#define SIMWS_HANDLER_OUTSIDE 3u /* handled outside the working set (a program or a display handler) */

/* ---- SimWsCreateObj -------------------------------------------------------- */
/* (0, 0, 0, out working set). */
typedef ULONG (*PFNSIMWSCREATEOBJ)(ULONG ulKind, ULONG ulFormat, ULONG ulReserved, ULONG *phObj, void *pRc);

/* ---- SimWsDeleteObj -------------------------------------------------------- */
/* Deletes the object with everything under it (SIMWS_DEL_OBJECT), or empties a
 * working set and keeps it (SIMWS_DEL_CHILDREN). A page, an annotation or a
 * document may be deleted alone; its working set reports the change. */
#define SIMWS_DEL_OBJECT   0u
#define SIMWS_DEL_CHILDREN 1u
typedef ULONG (*PFNSIMWSDELETEOBJ)(ULONG hObj, ULONG ulMode, void *pRc);

/* ---- SimWsLoadObj ---------------------------------------------------------- */
/* (kind, content class, where, target, placement, source kind, source, out new, info, rc).
 * Kinds: SIMWS_LOAD_OBJECT a part (its pages), SIMWS_LOAD_ANNOT annotations onto a
 * page (target: the page, or a document whose first page takes them; the records' page
 * numbers are not used),
 * SIMWS_LOAD_SETANNOT annotations onto the whole working set (their page numbers
 * count the set's pages from 1; no new handle).
 * Where: SIMWS_WHERE_APPEND appends to the target (a working set takes a new
 * document; a document takes the part's pages at its end), SIMWS_WHERE_ALONE makes a
 * working set of its own holding the new document (target 0): *phNew is that set.
 * Placement: null, or for a part the block {32, 0, 0, 0, flags, 0, 0, 0} (32-bit words;
 * flags SIMWS_LOADF_READONLY: no edits), or for annotations {40, ...} (not used).
 * Source kinds: SIMWS_SRC_MEMORY with a SIMWSMEMBLOCK; SIMWS_SRC_LIBRARY answers
 * SIMWS_RC_NOT_HERE. *phNew: the new document (or the first new annotation).
 * A part whose pages cannot be read still loads: its damaged pages are placeholders
 * (query SIMWS_Q_DAMAGED counts them). Annotation bytes that are refused give
 * SIMWS_RC_BAD_ANNOTATION with the records before the bad one loaded. */
#define SIMWS_LOAD_OBJECT    1u
#define SIMWS_LOAD_ANNOT     3u
#define SIMWS_LOAD_SETANNOT  6u
#define SIMWS_WHERE_ALONE    0u
#define SIMWS_WHERE_APPEND   4u
#define SIMWS_SRC_MEMORY     1u
#define SIMWS_SRC_LIBRARY    4u
#define SIMWS_LOADBLOCK_SIZE 32u
#define SIMWS_LOADF_READONLY 0x40000000u /* bit of word 4 of the placement block */
/* Bit of word 4: the pages are new (scanned), not a stored part: the document counts as changed
 * and is written anew, in the format of the class it is stored in. */
#define SIMWS_LOADF_NEW 0x20000000u
typedef ULONG (*PFNSIMWSLOADOBJ)(ULONG ulKind, ULONG ulFormat, ULONG ulWhere, ULONG hTarget, const void *pPlacement,
                                 ULONG ulSourceKind, const void *pSource, ULONG *phNew, void *pInfo, void *pRc);

/* ---- SimWsCopyObj ---------------------------------------------------------- */
/* (object, SIMWS_COPY_DEEP, where, target, 0, out new): a copy of a page, a document
 * or a working set with everything under it, appended to the target (SIMWS_WHERE_APPEND)
 * or standing alone (SIMWS_WHERE_ALONE, target 0). Pages share their bytes. */
#define SIMWS_COPY_DEEP 2u
typedef ULONG (*PFNSIMWSCOPYOBJ)(ULONG hObj, ULONG ulCopyKind, ULONG ulWhere, ULONG hTarget, ULONG ulReserved,
                                 ULONG *phNew, void *pRc);

/* ---- SimWsFindObj ---------------------------------------------------------- */
/* (0 or 1, SIMWS_FIND_PAGE, parent, position from 0, parent, out found): the page at
 * that position among all pages under the parent, in order. */
#define SIMWS_FIND_PAGE 3u
typedef ULONG (*PFNSIMWSFINDOBJ)(ULONG ulFrom, ULONG ulWhat, ULONG hParent, ULONG ulPosition, ULONG hScope,
                                 ULONG *phFound, void *pRc);

/* ---- SimWsMoveObj ---------------------------------------------------------- */
/* (object, SIMWS_WHERE_APPEND, target): moves a page or a document to the end of the
 * target (a document or a working set; never under itself). */
typedef ULONG (*PFNSIMWSMOVEOBJ)(ULONG hObj, ULONG ulWhere, ULONG hTarget, void *pRc);

/* ---- SimWsQueryObj --------------------------------------------------------- */
/* (object, 0 or 1, code, out value). Values are ULONG unless said. */
#define SIMWS_Q_CHANGED     2u  /* 1 when anything under the object changed since loaded or stored */
#define SIMWS_Q_STATE       9u  /* state bits: SIMWS_STATE_* */
#define SIMWS_Q_DISPLAYABLE 10u /* 1 the content shows, 0 it is handled outside (placeholder) */
#define SIMWS_Q_ISPAGE      11u /* 1 for a page, also for a document of one page */
#define SIMWS_Q_CLASS       12u /* the object's content class */
#define SIMWS_Q_CHILDREN \
    13u                          /* ULONG* out: a block of SimOpsAllocMem with the handles of the
                                    children (a document's pages); null when there are none */
#define SIMWS_Q_KIND         15u /* SIMWS_KIND_* */
#define SIMWS_Q_NUMCHILDREN  16u /* number of children */
#define SIMWS_Q_PAGES        17u /* number of pages under the object */
#define SIMWS_Q_PARENT       18u /* the parent (a page's document); 0 for a top working set */
#define SIMWS_Q_CONTENT      19u /* SIMWSCONTENT: the document's bytes (of a page: its document's) */
#define SIMWS_Q_DAMAGED      20u /* number of pages under the object that cannot be shown */
#define SIMWS_Q_POSITION     30u /* SIMWSPOSITION */
#define SIMWS_Q_PAGESCHANGED 38u /* 1 when pages under the object changed (content, added, removed) */
#define SIMWS_Q_ANNCHANGED   39u /* 1 when anything under the object changed, annotations included */
#define SIMWS_Q_ANNOTATIONS  41u /* number of annotations under the object (on its pages and on it) */
#define SIMWS_STATE_HIDDEN   8u
#define SIMWS_KIND_SET       1u
#define SIMWS_KIND_DOCUMENT  2u
#define SIMWS_KIND_PAGE      3u
#define SIMWS_KIND_ANNOT     4u
typedef ULONG (*PFNSIMWSQUERYOBJ)(ULONG hObj, ULONG ulScope, ULONG ulCode, void *pValue, void *pRc);

/* ---- SimWsSetObj ----------------------------------------------------------- */
/* (object, code, value). Codes whose value is a number take it in the pointer
 * (SIMWS_VALUE). */
#define SIMWS_SET_FILE      8u  /* SIMWSFILEREC*: the document's content replaced by the file's bytes */
#define SIMWS_SET_STATE     9u  /* number: state bits of a page (SIMWS_STATE_HIDDEN hides it) */
#define SIMWS_SET_UNCHANGED 40u /* number 0: everything under the object counts as stored */
#define SIMWS_SET_ANNOT     50u /* SIMWSANNOT*: an annotation's kind, place, colour and text */
#define SIMWS_SET_PAGE \
    51u /* SIMWSMEMBLOCK*: a page's image replaced by the first page of
                                    the bytes (a TIFF file, or an image file of Qt's readers) */
#define SIMWS_VALUE(v) ((const void *)(uintptr_t)(v))
typedef ULONG (*PFNSIMWSSETOBJ)(ULONG hObj, ULONG ulCode, const void *pValue, void *pRc);

/* ---- SimWsStoreObj --------------------------------------------------------- */
/* (object, content class, mode, kind, target, 0). Modes: SIMWS_STORE_PAGES (0 or 1) the
 * pages under the object as one file of the class (a TIFF class: a multi-page TIFF;
 * an image class: the single image's bytes), SIMWS_STORE_ANNOTS the annotations under
 * the object in the layer's annotation format (class 1). Kinds: SIMWS_STORE_MEMORY
 * (target SIMWSMEMBLOCK*, limit in ulLength), SIMWS_STORE_FILE (target: the file name,
 * const char*; the file is made anew, owner-only), SIMWS_STORE_LIBRARY answers
 * SIMWS_RC_NOT_HERE. A stored object counts as unchanged afterwards. Pages written anew are
 * bilevel G4, grey and colour LZW, keeping their resolution; in the fax class 12
 * (SIMWS_FAX_CLASS) bilevel pages are one-dimensional G3 of a TIFF class F file. Bytes
 * kept as loaded go out unchanged only into a class of the same coding. */
#define SIMWS_FAX_CLASS     12u
#define SIMWS_STORE_PAGES   0u
#define SIMWS_STORE_PAGES1  1u
#define SIMWS_STORE_ANNOTS  2u
#define SIMWS_STORE_MEMORY  1u
#define SIMWS_STORE_FILE    3u
#define SIMWS_STORE_LIBRARY 4u
typedef ULONG (*PFNSIMWSSTOREOBJ)(ULONG hObj, ULONG ulFormat, ULONG ulMode, ULONG ulKind, void *pTarget,
                                  ULONG ulReserved, void *pRc);

/* ---- SimWsCreateEvent, SimWsDeleteEvent ------------------------------------ */
/* (object, 1, mask, 1, callback or null, window, message, out registration). When an
 * event of the mask happens under the object, the message is posted to the window
 * (WinPostMsg of the window layer; hwnd is its HWND) with mp1 the event bit and mp2 the object, or, when a callback was
 * given, with mp1 a SIMWSEVENT of SimOpsAllocMem (the receiver calls the callback
 * with it on its own thread; the callback frees it with SimOpsFreeMem) and mp2 the
 * object. A build without the window layer answers SIMWS_RC_NOT_HERE. Emptying a set
 * (SIMWS_DEL_CHILDREN) raises no events. */
#define SIMWS_EVENT_CHANGED 1u  /* an object's content changed */
#define SIMWS_EVENT_ADDED   4u  /* an object was added: mp2 the new page or document */
#define SIMWS_EVENT_DELETED 8u  /* an object was deleted: mp2 its handle, no longer valid */
#define SIMWS_EVENT_STATE   16u /* a page's state changed */
#define SIMWS_EVENT_ANNOT   32u /* an annotation was added, changed or deleted */
/* Where a top set stands, heard on the set itself (mp2 the set) after every call that
 * changed its documents or stored them: PENDING while a document under it answers
 * SIMWS_Q_CHANGED 1 (scanned, edited, not yet stored), NONE_PENDING once none does
 * (all stored, marked unchanged or deleted). They follow the call's other events. */
#define SIMWS_EVENT_PENDING      128u
#define SIMWS_EVENT_NONE_PENDING 256u
#define SIMWS_EVENT_LEAF         1024u /* any change of a leaf: SIMWSEVENT.ulChange says which */
/* SIMWSEVENT.ulChange. */
#define SIMWS_LEAF_ANNOT_ADDED   0x80000000u /* object: the annotation */
#define SIMWS_LEAF_ANNOT_CHANGED 0x40000000u /* changed or deleted; object: the annotation */
#define SIMWS_LEAF_STATE         1u          /* object: the page */
#define SIMWS_LEAF_ORDER         2u          /* a page moved; object: the page */
#define SIMWS_LEAF_PAGE_CONTENT  4u          /* a page's image replaced; object: the page */
#define SIMWS_LEAF_PAGE_REMOVED  8u          /* object: the page (no longer valid) */
typedef struct SIMWSEVENT SIMWSEVENT;
typedef void (*PFNSIMWSCALLBACK)(SIMWSEVENT *pEvent);
struct SIMWSEVENT {
    ULONG ulStruct; /* sizeof(SIMWSEVENT) */
    ULONG hRegistration;
    ULONG ulEvent;  /* SIMWS_EVENT_* */
    ULONG ulChange; /* SIMWS_LEAF_* for SIMWS_EVENT_LEAF, else 0 */
    ULONG hObject;  /* the object the change is about */
    ULONG hParent;  /* its parent when the change happened (a page's document) */
    PFNSIMWSCALLBACK pfnCallback;
};
typedef ULONG (*PFNSIMWSCREATEEVENT)(ULONG hObj, ULONG ulScope, ULONG ulMask, ULONG ulPost,
                                     PFNSIMWSCALLBACK pfnCallback, ULONG hwnd, ULONG ulMsg, ULONG *phEvent, void *pRc);
typedef ULONG (*PFNSIMWSDELETEEVENT)(ULONG hEvent, void *pRc);

/* ---- SimWsSetClassTable, SimWsQueryCCProc ---------------------------------- */
/* (content class, handler module or null, length of text 1, text 1 or null, length of
 * text 2, text 2 or null). With a module: the module is loaded by name from the exit
 * folder (SIMWS_RC_HANDLER_LOAD when it cannot be); without: the class is handled outside
 * the working set (its documents are placeholders, not displayable). */
typedef ULONG (*PFNSIMWSSETCLASSTABLE)(ULONG ulClass, const char *pszModule, ULONG cbText1, const char *pszText1,
                                       ULONG cbText2, const char *pszText2, void *pRc);
typedef ULONG (*PFNSIMWSQUERYCCPROC)(ULONG ulClass, SIMWSCCPROC *pProc, void *pRc);

/* ---- pages for the display -------------------------------------------------- */
/* What a page is, without decoding it. */
#define SIMWS_PAGE_TIFF        1u /* a page of a TIFF part: SimWsDecodePage decodes it */
#define SIMWS_PAGE_IMAGE       2u /* an image file (JPEG, PNG, BMP, GIF): SimWsReadPageBytes gives its bytes */
#define SIMWS_PAGE_PLACEHOLDER 3u /* cannot be shown: szReason says why */
#define SIMWS_REASON_MAX       128u
typedef struct SIMWSPAGEINFO {
    ULONG ulStruct;          /* sizeof(SIMWSPAGEINFO) */
    ULONG hDocument;         /* the page's document */
    ULONG ulClass;           /* its content class */
    ULONG ulSource;          /* SIMWS_PAGE_* */
    ULONG ulDisplayable;     /* 0 for a placeholder of a class handled outside */
    ULONG ulState;           /* SIMWS_STATE_* */
    ULONG ulWidth, ulHeight; /* pixels; 0 when unknown */
    ULONG ulXDpi, ulYDpi;    /* 0 when unknown */
    char szReason[SIMWS_REASON_MAX];
} SIMWSPAGEINFO;
typedef ULONG (*PFNSIMWSQUERYPAGE)(ULONG hPage, SIMWSPAGEINFO *pInfo, void *pRc);

/* A decoded page: rows from the top, ulBytesPerLine apart. */
#define SIMWS_PIX_BILEVEL 1u  /* 1 bit a pixel, the leftmost in the high bit; 1 is black */
#define SIMWS_PIX_GREY8   8u  /* 1 byte a pixel; 0 black, 255 white */
#define SIMWS_PIX_RGB32   32u /* 4 bytes a pixel, 0xFFRRGGBB in host order */
typedef struct SIMWSPIXELS {
    ULONG ulStruct; /* sizeof(SIMWSPIXELS) */
    ULONG ulFormat; /* SIMWS_PIX_* */
    ULONG ulWidth, ulHeight, ulBytesPerLine;
    ULONG ulXDpi, ulYDpi;
    const uint8_t *pData;
    size_t cbData;
} SIMWSPIXELS;
/* Decodes a page (SIMWS_PAGE_TIFF) into *ppPixels (given back with SimWsFreePage);
 * a page that cannot be shown gives SIMWS_RC_PAGE_DAMAGED (or SIMWS_RC_NOT_DISPLAYED)
 * and its reason in pszReason (cbReason bytes, may be null). Any thread; decodes of
 * several pages run at once. */
typedef ULONG (*PFNSIMWSDECODEPAGE)(ULONG hPage, SIMWSPIXELS **ppPixels, char *pszReason, ULONG cbReason, void *pRc);
typedef ULONG (*PFNSIMWSFREEPAGE)(SIMWSPIXELS *pPixels, void *pRc);
/* Told, on the thread that decodes, that rows [0, ulRows) of a bilevel or grey page being
 * decoded are final; pPixels describes the page's memory, which is the memory *ppPixels
 * gives when the decode ends well. A last call with SIMWS_ROWS_END (and pPixels null) comes
 * in every case before the decode returns: rows told may be read only until that call
 * returns, and afterwards through *ppPixels alone. */
#define SIMWS_ROWS_END 0xFFFFFFFFu
typedef void (*PFNSIMWSROWS)(void *pCtx, const SIMWSPIXELS *pPixels, ULONG ulRows);
/* SimWsDecodePage that tells the rows as they are decoded (pfnRows may be null). */
typedef ULONG (*PFNSIMWSDECODEPAGEROWS)(ULONG hPage, PFNSIMWSROWS pfnRows, void *pCtx, SIMWSPIXELS **ppPixels,
                                        char *pszReason, ULONG cbReason, void *pRc);
/* The bytes of an image page (SIMWS_PAGE_IMAGE) into a block of SimOpsAllocMem. */
typedef ULONG (*PFNSIMWSREADPAGEBYTES)(ULONG hPage, SIMWSMEMBLOCK *pOut, void *pRc);

/* An annotation as the display draws and edits it, in the page's pixels. */
#define SIMWS_ANNOT_NOTE      1u
#define SIMWS_ANNOT_HIGHLIGHT 2u
#define SIMWS_ANNOT_LINE      3u    /* from (lX, lY) to (lX + lCx, lY + lCy) */
#define SIMWS_ANNOT_TEXT_MAX  1024u /* bytes of UTF-8 text, the closing zero included */
typedef struct SIMWSANNOT {
    ULONG ulStruct; /* sizeof(SIMWSANNOT) */
    ULONG hAnnot;   /* out of SimWsQueryAnnotations; not read by SimWsSetObj */
    ULONG ulPage;   /* out: the page number in its working set, from 1 */
    ULONG ulKind;   /* SIMWS_ANNOT_* */
    int32_t lX, lY, lCx, lCy;
    ULONG ulColour; /* 0x00RRGGBB */
    char szText[SIMWS_ANNOT_TEXT_MAX];
} SIMWSANNOT;
/* The annotations shown on a page (its own and those of its working set naming its
 * number): *ppAnnots a block of SimOpsAllocMem of *pulCount records (null when none). */
typedef ULONG (*PFNSIMWSQUERYANNOTATIONS)(ULONG hPage, ULONG *pulCount, SIMWSANNOT **ppAnnots, void *pRc);

KQZAPI ULONG SimWsCreateObj(ULONG ulKind, ULONG ulFormat, ULONG ulReserved, ULONG *phObj, void *pRc);
KQZAPI ULONG SimWsDeleteObj(ULONG hObj, ULONG ulMode, void *pRc);
KQZAPI ULONG SimWsLoadObj(ULONG ulKind, ULONG ulFormat, ULONG ulWhere, ULONG hTarget, const void *pPlacement,
                          ULONG ulSourceKind, const void *pSource, ULONG *phNew, void *pInfo, void *pRc);
KQZAPI ULONG SimWsCopyObj(ULONG hObj, ULONG ulCopyKind, ULONG ulWhere, ULONG hTarget, ULONG ulReserved, ULONG *phNew,
                          void *pRc);
KQZAPI ULONG SimWsFindObj(ULONG ulFrom, ULONG ulWhat, ULONG hParent, ULONG ulPosition, ULONG hScope, ULONG *phFound,
                          void *pRc);
KQZAPI ULONG SimWsMoveObj(ULONG hObj, ULONG ulWhere, ULONG hTarget, void *pRc);
KQZAPI ULONG SimWsQueryObj(ULONG hObj, ULONG ulScope, ULONG ulCode, void *pValue, void *pRc);
KQZAPI ULONG SimWsSetObj(ULONG hObj, ULONG ulCode, const void *pValue, void *pRc);
KQZAPI ULONG SimWsStoreObj(ULONG hObj, ULONG ulFormat, ULONG ulMode, ULONG ulKind, void *pTarget, ULONG ulReserved,
                           void *pRc);
KQZAPI ULONG SimWsCreateEvent(ULONG hObj, ULONG ulScope, ULONG ulMask, ULONG ulPost, PFNSIMWSCALLBACK pfnCallback,
                              ULONG hwnd, ULONG ulMsg, ULONG *phEvent, void *pRc);
KQZAPI ULONG SimWsDeleteEvent(ULONG hEvent, void *pRc);
KQZAPI ULONG SimWsSetClassTable(ULONG ulClass, const char *pszModule, ULONG cbText1, const char *pszText1,
                                ULONG cbText2, const char *pszText2, void *pRc);
KQZAPI ULONG SimWsQueryCCProc(ULONG ulClass, SIMWSCCPROC *pProc, void *pRc);
KQZAPI ULONG SimWsQueryPage(ULONG hPage, SIMWSPAGEINFO *pInfo, void *pRc);
KQZAPI ULONG SimWsDecodePage(ULONG hPage, SIMWSPIXELS **ppPixels, char *pszReason, ULONG cbReason, void *pRc);
KQZAPI ULONG SimWsFreePage(SIMWSPIXELS *pPixels, void *pRc);
KQZAPI ULONG SimWsDecodePageRows(ULONG hPage, PFNSIMWSROWS pfnRows, void *pCtx, SIMWSPIXELS **ppPixels, char *pszReason,
                                 ULONG cbReason, void *pRc);
KQZAPI ULONG SimWsReadPageBytes(ULONG hPage, SIMWSMEMBLOCK *pOut, void *pRc);
KQZAPI ULONG SimWsQueryAnnotations(ULONG hPage, ULONG *pulCount, SIMWSANNOT **ppAnnots, void *pRc);

KQZ_END_C

#endif
