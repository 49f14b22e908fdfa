/*
 * Window layer: containers.
 *
 * A container shows records (a record core and the caller's bytes after it) in
 * the icon, name, text, tree or details view; the details view's columns are
 * field infos. Records and columns are allocated by the container and linked
 * by the caller.
 */
#ifndef KQZ_WIN_CONTAINER_H
#define KQZ_WIN_CONTAINER_H

#include "win_base.h"

KQZ_BEGIN_C

/* The container class. */
#define WC_CONTAINER ((const char *)0xffff0025)

/* Containers: records, columns of the details view, views and emphasis. */
#define CCS_EXTENDSEL        0x0001
#define CCS_MULTIPLESEL      0x0002
#define CCS_SINGLESEL        0x0004
#define CCS_AUTOPOSITION     0x0008
#define CCS_READONLY         0x0020
#define CCS_MINIRECORDCORE   0x0040
#define CV_TEXT              0x0001
#define CV_NAME              0x0002
#define CV_ICON              0x0004
#define CV_DETAIL            0x0008
#define CV_FLOW              0x0010
#define CV_MINI              0x0020
#define CV_TREE              0x0040
#define CA_CONTAINERTITLE    0x0200
#define CA_TITLESEPARATOR    0x4000
#define CA_DETAILSVIEWTITLES 0x8000
#define CA_DRAWICON          0x00040000
#define CA_TREELINE          0x00400000
#define CRA_SELECTED         0x0001
#define CRA_TARGET           0x0002
#define CRA_CURSORED         0x0004
#define CRA_INUSE            0x0008
#define CRA_RECORDREADONLY   0x0040
#define CRA_EXPANDED         0x4000
#define CRA_COLLAPSED        0x8000
#define CFA_LEFT             0x0001
#define CFA_RIGHT            0x0002
#define CFA_CENTER           0x0004
#define CFA_TOP              0x0008
#define CFA_VCENTER          0x0010
#define CFA_BOTTOM           0x0020
#define CFA_INVISIBLE        0x0040
#define CFA_BITMAPORICON     0x0100
#define CFA_SEPARATOR        0x0200
#define CFA_HORZSEPARATOR    0x0400
#define CFA_STRING           0x0800
#define CFA_OWNER            0x1000
#define CFA_DATE             0x2000
#define CFA_TIME             0x4000
#define CFA_FIREADONLY       0x8000
#define CFA_FITITLEREADONLY  0x00010000
#define CFA_ULONG            0x00020000
/* Orders and searches (CM_INSERTRECORD, CM_QUERYRECORD, CM_INSERTDETAILFIELDINFO), as
   record or column pointers or as the words of mp2. */
#define CMA_PREV       0x0001
#define CMA_NEXT       0x0002
#define CMA_PARENT     0x0004
#define CMA_FIRST      0x0010
#define CMA_LAST       0x0020
#define CMA_END        0x0040
#define CMA_FIRSTCHILD 0x0100
#define CMA_LASTCHILD  0x0200
#define CMA_ITEMORDER  0x0001
#define CMA_ZORDER     0x0008
#define CMZ_TOP        0
#define CMZ_BOTTOM     1
/* CM_REMOVERECORD, CM_INVALIDATERECORD. */
#define CMA_FREE         0x0001
#define CMA_INVALIDATE   0x0002
#define CMA_REPOSITION   0x0001
#define CMA_NOREPOSITION 0x0002
#define CMA_ERASE        0x0004
#define CMA_TEXTCHANGED  0x0008
/* CM_QUERYRECORDRECT: which part of the record (its icon in the icon view; its text in
   every view). */
#define CMA_ICON 0x0001
#define CMA_TEXT 0x0002
/* CM_SETCNRINFO: which fields. */
#define CMA_PSORTRECORD    0x0001
#define CMA_PFIELDINFOLAST 0x0002
#define CMA_CNRTITLE       0x0008
#define CMA_FLWINDOWATTR   0x0010
#define CMA_LINESPACING    0x0800
#define CMA_CXTREEINDENT   0x1000
#define CMA_XVERTSPLITBAR  0x4000

/* Parameters (mp1; mp2) and answers:
   CM_ALLOCRECORD       extra bytes after the record core; count  -> first of the linked records
   CM_INSERTRECORD      first record (linked by preccNextRecord); RECORDINSERT *  -> records in the container, 0 refused
   CM_REMOVERECORD      array of records; MPFROM2SHORT(count, CMA_FREE | CMA_INVALIDATE), count 0 all  -> records
                        left, -1 for a record not in the container (children go with their parent)
   CM_INVALIDATERECORD  array of records; MPFROM2SHORT(count, CMA_TEXTCHANGED ...), count 0 all: texts read again
   CM_QUERYRECORD       record; MPFROM2SHORT(CMA_FIRST/LAST/NEXT/PREV/FIRSTCHILD/LASTCHILD/PARENT, CMA_ITEMORDER)
   CM_QUERYRECORDEMPHASIS  record to search after, or CMA_FIRST; emphasis  -> the record, or null
   CM_QUERYRECORDRECT   RECTL * filled; QUERYRECORDRECT *  -> TRUE, FALSE for a record not in the container
                        or not shown now: where the record is shown, in the container's coordinates
   CM_SETRECORDEMPHASIS record; MPFROM2SHORT(on, CRA_SELECTED | CRA_CURSORED | CRA_INUSE): tells CN_EMPHASIS
   CM_SORTRECORD        PFNCNRSORT; its storage argument
   CM_ALLOCDETAILFIELDINFO count  -> first of the linked columns;  CM_INSERTDETAILFIELDINFO first; FIELDINFOINSERT *
   CM_REMOVEDETAILFIELDINFO array of columns; MPFROM2SHORT(count, CMA_FREE | CMA_INVALIDATE), count 0 all  -> columns
                        left, -1 for a column not in the container (then none is removed)
   CM_FREEDETAILFIELDINFO  array of columns; count: frees columns that are not inserted  -> TRUE, FALSE refused
   CM_QUERYCNRINFO      CNRINFO *; its size  -> bytes given;  CM_SETCNRINFO CNRINFO *; CMA_* of the fields to take */
#define CM_ALLOCDETAILFIELDINFO      0x0330
#define CM_ALLOCRECORD               0x0331
#define CM_ARRANGE                   0x0332
#define CM_COLLAPSETREE              0x0334
#define CM_FREEDETAILFIELDINFO       0x0335
#define CM_EXPANDTREE                0x0336
#define CM_FREERECORD                0x0337
#define CM_INSERTDETAILFIELDINFO     0x0338
#define CM_INSERTRECORD              0x0339
#define CM_INVALIDATEDETAILFIELDINFO 0x033A
#define CM_INVALIDATERECORD          0x033B
#define CM_QUERYCNRINFO              0x033D
#define CM_QUERYDETAILFIELDINFO      0x033E
#define CM_QUERYRECORD               0x0340
#define CM_QUERYRECORDEMPHASIS       0x0341
#define CM_QUERYRECORDRECT           0x0343
#define CM_REMOVEDETAILFIELDINFO     0x0345
#define CM_REMOVERECORD              0x0346
#define CM_SETCNRINFO                0x0349
#define CM_SETRECORDEMPHASIS         0x034A
#define CM_SORTRECORD                0x034B
#define CN_CONTEXTMENU               3
#define CN_EMPHASIS                  4
#define CN_ENTER                     7
#define CN_HELP                      14

typedef struct MINIRECORDCORE {
    ULONG cb;
    ULONG flRecordAttr;
    POINTL ptlIcon;
    struct MINIRECORDCORE *preccNextRecord;
    char *pszIcon;
    HPOINTER hptrIcon;
} MINIRECORDCORE, *PMINIRECORDCORE;

typedef struct RECORDCORE {
    ULONG cb;
    ULONG flRecordAttr;
    POINTL ptlIcon;
    struct RECORDCORE *preccNextRecord;
    char *pszIcon;
    HPOINTER hptrIcon;
    HPOINTER hptrMiniIcon;
    HBITMAP hbmBitmap;
    HBITMAP hbmMiniBitmap;
    void *pTreeItemDesc;
    char *pszText;
    char *pszName;
    char *pszTree;
} RECORDCORE, *PRECORDCORE;

typedef struct FIELDINFO {
    ULONG cb;
    ULONG flData;
    ULONG flTitle;
    void *pTitleData;
    ULONG offStruct;
    void *pUserData;
    struct FIELDINFO *pNextFieldInfo;
    ULONG cxWidth;
} FIELDINFO, *PFIELDINFO;

typedef struct {
    ULONG cb;
    PFIELDINFO pFieldInfoOrder; /* CMA_FIRST, CMA_END or the column to insert after */
    ULONG fInvalidateFieldInfo;
    ULONG cFieldInfoInsert;
} FIELDINFOINSERT;

typedef struct {
    ULONG cb;
    PRECORDCORE pRecordOrder; /* CMA_FIRST, CMA_END or the record to insert after */
    PRECORDCORE pRecordParent;
    ULONG fInvalidateRecord;
    ULONG zOrder;
    ULONG cRecordsInsert;
} RECORDINSERT;

typedef struct {
    ULONG cb;
    PRECORDCORE pRecord;
    ULONG fRightSplitWindow; /* not used: a details view has no split window */
    ULONG fsExtent;          /* CMA_ICON or CMA_TEXT */
} QUERYRECORDRECT;

typedef SHORT (*PFNCNRSORT)(PRECORDCORE p1, PRECORDCORE p2, void *pStorage);

typedef struct {
    ULONG cb;
    PFNCNRSORT pSortRecord;
    PFIELDINFO pFieldInfoLast;
    PFIELDINFO pFieldInfoObject;
    char *pszCnrTitle;
    ULONG flWindowAttr;
    POINTL ptlOrigin;
    ULONG cDelta;
    ULONG cRecords;
    LONG slBitmapOrIconCx, slBitmapOrIconCy;
    LONG slTreeBitmapOrIconCx, slTreeBitmapOrIconCy;
    HBITMAP hbmExpanded;
    HBITMAP hbmCollapsed;
    HPOINTER hptrExpanded;
    HPOINTER hptrCollapsed;
    LONG cyLineSpacing;
    LONG cxTreeIndent;
    LONG cxTreeLine;
    ULONG cFields;
    LONG xVertSplitbar;
} CNRINFO;

typedef struct {
    uint8_t day;
    uint8_t month;
    USHORT year;
} CDATE;
typedef struct {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t ucReserved;
} CTIME;

/* Notification blocks (mp2 of WM_CONTROL). CN_CONTEXTMENU and CN_HELP carry the record
   alone (null over empty space). */
typedef struct {
    HWND hwndCnr;
    ULONG fKey;
    PRECORDCORE pRecord;
} NOTIFYRECORDENTER;
typedef struct {
    HWND hwndCnr;
    PRECORDCORE pRecord;
    ULONG fEmphasisMask;
} NOTIFYRECORDEMPHASIS;

KQZ_END_C

#endif
