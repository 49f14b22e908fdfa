/*
 * Window layer: the system's window calls (Win*, Gpi*, Prf*) over Qt 6.
 *
 * A window's procedure runs on the thread that created it, with that thread's
 * message queue; the Qt widgets that show windows live on one GUI thread that
 * the layer starts when the first visible window is made. Window handles are
 * 32-bit ids valid on the whole machine for one root: WinPostMsg reaches a
 * window of another process of the same root. Coordinates are the system's:
 * origin at the lower-left corner of the parent, y growing upwards.
 */
#ifndef KQZ_WIN_H
#define KQZ_WIN_H

#include "kqz/dos_base.h"

KQZ_BEGIN_C

typedef uint32_t HWND;
typedef uint32_t HAB;
typedef uint32_t HMQ;
typedef uint32_t HPS;
typedef uint32_t HBITMAP;
typedef int32_t HINI;
typedef int32_t LONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint32_t BOOL;
typedef void *MPARAM;
typedef void *MRESULT;
typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifndef TRUE
#define TRUE  1
#define FALSE 0
#endif

#define MPVOID               ((MPARAM)0)
#define MPFROMLONG(l)        ((MPARAM)(uintptr_t)(uint32_t)(l))
#define MPFROMP(p)           ((MPARAM)(p))
#define MPFROMSHORT(s)       ((MPARAM)(uintptr_t)(uint16_t)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((uint32_t)(uint16_t)(s1)) | ((uint32_t)(uint16_t)(s2) << 16)))
#define MPFROMHWND(h)        ((MPARAM)(uintptr_t)(uint32_t)(h))
#define LONGFROMMP(mp)       ((ULONG)(uintptr_t)(mp))
#define PVOIDFROMMP(mp)      ((void *)(mp))
#define HWNDFROMMP(mp)       ((HWND)(uintptr_t)(mp))
#define SHORT1FROMMP(mp)     ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp)     ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l)        ((MRESULT)(uintptr_t)(uint32_t)(l))
#define MRFROMSHORT(s)       ((MRESULT)(uintptr_t)(uint16_t)(s))
#define LONGFROMMR(mr)       ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr)     ((USHORT)(uintptr_t)(mr))

typedef struct {
    LONG x, y;
} POINTL;
typedef struct {
    LONG xLeft, yBottom, xRight, yTop;
} RECTL;

typedef struct {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG;

typedef struct {
    ULONG fl;
    LONG cy, cx, y, x;
    HWND hwndInsertBehind;
    HWND hwnd;
} SWP;

/* Special windows. */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT  ((HWND)2)
#define HWND_TOP     ((HWND)3)
#define HWND_BOTTOM  ((HWND)4)
#define NULLHANDLE   0

/* Messages. */
#define WM_NULL              0x0000
#define WM_CREATE            0x0001
#define WM_DESTROY           0x0002
#define WM_ENABLE            0x0004
#define WM_SHOW              0x0005
#define WM_MOVE              0x0006
#define WM_SIZE              0x0007
#define WM_ADJUSTWINDOWPOS   0x0008
#define WM_SETWINDOWPARAMS   0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_HITTEST           0x000C
#define WM_ACTIVATE          0x000D
#define WM_SETFOCUS          0x000F
#define WM_COMMAND           0x0020
#define WM_SYSCOMMAND        0x0021
#define WM_HELP              0x0022
#define WM_PAINT             0x0023
#define WM_TIMER             0x0024
#define WM_CLOSE             0x0029
#define WM_QUIT              0x002A
#define WM_CONTROL           0x0030
#define WM_INITMENU          0x0033
#define WM_MENUEND           0x0035
#define WM_QUERYDLGCODE      0x003A
#define WM_INITDLG           0x003B
#define WM_FOCUSCHANGE       0x0043
#define WM_WINDOWPOSCHANGED  0x0055
#define WM_MOUSEMOVE         0x0070
#define WM_BUTTON1DOWN       0x0071
#define WM_BUTTON1UP         0x0072
#define WM_BUTTON1DBLCLK     0x0073
#define WM_BUTTON2DOWN       0x0074
#define WM_BUTTON2UP         0x0075
#define WM_BUTTON2DBLCLK     0x0076
#define WM_CHAR              0x007A
#define WM_CONTEXTMENU       0x0093

/* WM_CHAR: flags in the low word of mp1, repeat count and scan code above;
   the character in the low word of mp2, the virtual key in the high word. */
#define KC_CHAR       0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE   0x0004
#define KC_SHIFT      0x0008
#define KC_CTRL       0x0010
#define KC_ALT        0x0020
#define KC_KEYUP      0x0040
#define VK_BACKSPACE  0x05
#define VK_TAB        0x06
#define VK_BACKTAB    0x07
#define VK_NEWLINE    0x08
#define VK_SHIFT      0x09
#define VK_CTRL       0x0A
#define VK_ALT        0x0B
#define VK_ESC        0x0F
#define VK_SPACE      0x10
#define VK_PAGEUP     0x11
#define VK_PAGEDOWN   0x12
#define VK_END        0x13
#define VK_HOME       0x14
#define VK_LEFT       0x15
#define VK_UP         0x16
#define VK_RIGHT      0x17
#define VK_DOWN       0x18
#define VK_INSERT     0x1A
#define VK_DELETE     0x1B
#define VK_ENTER      0x1E
#define VK_F1         0x20
#define WM_USER       0x1000

/* The message an isolator endpoint window gets for each isolator message. */
#define WM_ISOLATOR_MESSAGE 4097

/* Window styles. */
#define WS_VISIBLE    0x80000000u
#define WS_DISABLED   0x40000000u
#define WS_GROUP      0x00010000u
#define WS_TABSTOP    0x00020000u
#define CS_SIZEREDRAW 0x00000004u

/* Frame creation flags and frame child ids. */
#define FCF_TITLEBAR   0x00000001u
#define FCF_SYSMENU    0x00000002u
#define FCF_MENU       0x00000004u
#define FCF_SIZEBORDER 0x00000008u
#define FCF_MINBUTTON  0x00000010u
#define FCF_MAXBUTTON  0x00000020u
#define FCF_DLGBORDER  0x00000200u
#define FID_SYSMENU    0x8002
#define FID_TITLEBAR   0x8003
#define FID_MENU       0x8005
#define FID_CLIENT     0x8008

/* WinSetWindowPos flags. */
#define SWP_SIZE     0x0001u
#define SWP_MOVE     0x0002u
#define SWP_ZORDER   0x0004u
#define SWP_SHOW     0x0008u
#define SWP_HIDE     0x0010u
#define SWP_ACTIVATE 0x0080u

/* WinQueryWindow relations. */
#define QW_NEXT   0
#define QW_PREV   1
#define QW_TOP    2
#define QW_BOTTOM 3
#define QW_OWNER  4
#define QW_PARENT 5

/* Window words beyond the class's own. */
#define QWL_USER  (-4)
#define QWS_ID    (-1)
#define QWL_STYLE (-2)
/* A frame's restore position (WinQueryWindowUShort): where it was before it was minimised or
   maximised, its position while it is neither. */
#define QWS_XRESTORE  (-10)
#define QWS_YRESTORE  (-11)
#define QWS_CXRESTORE (-12)
#define QWS_CYRESTORE (-13)

/* WinQuerySysValue. */
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21

/* Preset classes. */
#define WC_FRAME      ((const char *)0xffff0001)
#define WC_BUTTON     ((const char *)0xffff0003)
#define WC_STATIC     ((const char *)0xffff0005)
#define WC_ENTRYFIELD ((const char *)0xffff0006)
#define WC_MENU       ((const char *)0xffff0004)
#define WC_LISTBOX    ((const char *)0xffff0007)

/* Button styles and notifications. */
#define BS_PUSHBUTTON      0
#define BS_CHECKBOX        1
#define BS_AUTOCHECKBOX    2
#define BS_RADIOBUTTON     3
#define BS_AUTORADIOBUTTON 4
#define BS_DEFAULT         0x0400
#define BN_CLICKED         1
#define BM_QUERYCHECK      0x0124
#define BM_SETCHECK        0x0125
#define CMDSRC_PUSHBUTTON  1
#define CMDSRC_MENU        2
#define CMDSRC_OTHER       0

/* Static styles. */
#define SS_TEXT      0x0001
#define SS_ICON      0x0003
#define SS_GROUPBOX  0x0005
#define DT_CENTER    0x0100
#define DT_WORDBREAK 0x4000

/* Entry fields. ES_UNREADABLE hides what is typed (the window text still holds it);
   ES_READONLY shows the text, selectable, and refuses the user's and WM_CHAR edits. */
#define ES_READONLY   0x0020
#define ES_UNREADABLE 0x0080
/* The character-set mode of an entry field: two style bits, kept as they are set. */
#define ES_ANY          0x0000
#define ES_SBCS         0x1000
#define ES_DBCS         0x2000
#define ES_MIXED        0x3000
#define EN_CHANGE       0x0004
#define EM_SETTEXTLIMIT 0x0143
/* EM_SETREADONLY mp1 TRUE/FALSE sets or takes away ES_READONLY and answers whether the field
   was read-only; EM_QUERYREADONLY answers whether it is. */
#define EM_QUERYREADONLY 0x014E
#define EM_SETREADONLY   0x014F

/* List boxes. */
#define LS_MULTIPLESEL         0x0001
#define LM_QUERYITEMCOUNT      0x0160
#define LM_INSERTITEM          0x0161
#define LM_DELETEITEM          0x0163
#define LM_SELECTITEM          0x0164
#define LM_QUERYSELECTION      0x0165
#define LM_SETITEMTEXT         0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT       0x0168
#define LM_SETITEMHANDLE       0x0169
#define LM_QUERYITEMHANDLE     0x016A
#define LM_SEARCHSTRING        0x016B
#define LM_DELETEALL           0x016E
#define LIT_END                (-1)
#define LIT_SORTASCENDING      (-2)
#define LIT_SORTDESCENDING     (-3)
#define LIT_FIRST              (-1)
#define LIT_NONE               (-1)
#define LIT_MEMERROR           (-2)
#define LIT_ERROR              (-3)
#define LSS_SUBSTRING          0x0001
#define LSS_PREFIX             0x0002
#define LSS_CASESENSITIVE      0x0004
#define LN_SELECT              1
#define LN_ENTER               5

/* Message boxes. */
#define MB_OK               0x0000
#define MB_OKCANCEL         0x0001
#define MB_RETRYCANCEL      0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO            0x0004
#define MB_YESNOCANCEL      0x0005
#define MB_CANCEL           0x0006
#define MB_ENTER            0x0007
#define MB_ENTERCANCEL      0x0008
#define MB_QUERY            0x0010
#define MB_WARNING          0x0020
#define MB_INFORMATION      0x0030
#define MB_ERROR            0x0040
#define MB_DEFBUTTON1       0x0000
#define MB_DEFBUTTON2       0x0100
#define MB_DEFBUTTON3       0x0200
#define MB_SYSTEMMODAL      0x1000
#define MB_HELP             0x2000
#define MB_MOVEABLE         0x4000
#define MBID_OK             1
#define MBID_CANCEL         2
#define MBID_ABORT          3
#define MBID_RETRY          4
#define MBID_IGNORE         5
#define MBID_YES            6
#define MBID_NO             7
#define MBID_HELP           8
#define MBID_ENTER          9
#define MBID_ERROR          0xffff

/* Dialogs. */
#define DID_OK     1
#define DID_CANCEL 2
#define DID_ERROR  0xffff

/* System menu entries and commands. */
#define SC_SIZE               0x8000
#define SC_MOVE               0x8001
#define SC_MINIMIZE           0x8002
#define SC_MAXIMIZE           0x8003
#define SC_CLOSE              0x8004
#define SC_RESTORE            0x8008
#define SC_SYSMENU            0x8007
#define SC_TASKMANAGER        0x8011
#define SC_HIDE               0x8015
#define MIT_ERROR             ((USHORT)-1)
#define MIT_END               ((SHORT)-1)
#define MM_INSERTITEM         0x0180
#define MM_DELETEITEM         0x0181
#define MM_QUERYITEM          0x0182
#define MM_QUERYITEMCOUNT     0x0184
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMTEXT      0x018B
#define MM_SETITEMTEXT        0x018E
#define MM_QUERYITEMATTR      0x0191
#define MM_SETITEMATTR        0x0192
#define MIA_CHECKED           0x2000
#define MIS_TEXT              0x0001
#define MIS_SUBMENU           0x0010
#define MIA_DISABLED          0x4000
#define MIS_SEPARATOR         0x0004

typedef struct {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
} MENUITEM;

/* Colours (indexes). */
#define CLR_BACKGROUND          0
#define CLR_BLUE                1
#define CLR_RED                 2
#define CLR_PINK                3
#define CLR_GREEN               4
#define CLR_CYAN                5
#define CLR_YELLOW              6
#define CLR_NEUTRAL             7
#define CLR_DARKGRAY            8
#define CLR_WHITE               (-2)
#define CLR_BLACK               (-1)
#define PP_FOREGROUNDCOLORINDEX 2

/* Profiles. */
#define HINI_PROFILE       ((HINI)0)
#define HINI_USERPROFILE   ((HINI)-1)
#define HINI_SYSTEMPROFILE ((HINI)-2)

/* ---- Containers, notebooks, value sets, multi-line edits, combo boxes, spin buttons,
   sliders (also used as progress bars) ---- */
typedef uint32_t HPOINTER;
#define WC_COMBOBOX   ((const char *)0xffff0002)
#define WC_MLE        ((const char *)0xffff000A)
#define WC_SPINBUTTON ((const char *)0xffff0020)
#define WC_CONTAINER  ((const char *)0xffff0025)
#define WC_SLIDER     ((const char *)0xffff0026)
#define WC_VALUESET   ((const char *)0xffff0027)
#define WC_NOTEBOOK   ((const char *)0xffff0028)

/* Window parameters, for WM_SETWINDOWPARAMS and WM_QUERYWINDOWPARAMS (sliders' control data). */
#define WPM_TEXT    0x0001
#define WPM_CCHTEXT 0x0002
#define WPM_CTLDATA 0x0004
typedef struct {
    ULONG fsStatus;
    ULONG cchText;
    char *pszText;
    ULONG cbPresParams;
    void *pPresParams;
    ULONG cbCtlData;
    void *pCtlData;
} WNDPARAMS;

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
   CM_SETRECORDEMPHASIS record; MPFROM2SHORT(on, CRA_SELECTED | CRA_CURSORED | CRA_INUSE): tells CN_EMPHASIS
   CM_SORTRECORD        PFNCNRSORT; its storage argument
   CM_ALLOCDETAILFIELDINFO count  -> first of the linked columns;  CM_INSERTDETAILFIELDINFO first; FIELDINFOINSERT *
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

/* Notebooks: pages with major tabs and status lines; page ids are never 0. */
#define BKA_STATUSTEXTON              0x0001
#define BKA_MAJOR                     0x0040
#define BKA_MINOR                     0x0080
#define BKA_AUTOPAGESIZE              0x0100
#define BKA_LAST                      0x0002
#define BKA_FIRST                     0x0004
#define BKA_NEXT                      0x0008
#define BKA_PREV                      0x0010
#define BKA_TOP                       0x0020
#define BKA_SINGLE                    0x0001
#define BKA_TAB                       0x0002
#define BKA_ALL                       0x0004
#define BKA_MAJORTAB                  0x0001
#define BKA_MINORTAB                  0x0002
#define BKA_PAGEBUTTON                0x0100
#define BKA_BACKGROUNDPAGECOLORINDEX  0x0001
#define BKA_BACKGROUNDMAJORCOLORINDEX 0x0004
/* BKM_INSERTPAGE page id or 0; MPFROM2SHORT(BKA_MAJOR | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE, BKA_LAST ...)
   -> the new page id; BKM_SETPAGEWINDOWHWND/SETTABTEXT/SETSTATUSLINETEXT page id; window or text;
   BKM_TURNTOPAGE page id; BKM_DELETEPAGE page id; BKA_SINGLE or BKA_ALL; BKM_QUERYPAGEID page id;
   MPFROM2SHORT(BKA_FIRST/LAST/NEXT/PREV/TOP, 0). BKN_PAGESELECTED and BKN_PAGEDELETED carry
   PAGESELECTNOTIFY * and DELETENOTIFY *, BKN_HELP the page on top. */
#define BKM_DELETEPAGE          0x0355
#define BKM_INSERTPAGE          0x0356
#define BKM_QUERYPAGECOUNT      0x0358
#define BKM_QUERYPAGEID         0x0359
#define BKM_QUERYPAGEDATA       0x035A
#define BKM_QUERYPAGEWINDOWHWND 0x035B
#define BKM_QUERYSTATUSLINETEXT 0x035D
#define BKM_QUERYTABTEXT        0x035E
#define BKM_SETDIMENSIONS       0x0363
#define BKM_SETNOTEBOOKCOLORS   0x0366
#define BKM_SETPAGEDATA         0x0367
#define BKM_SETPAGEWINDOWHWND   0x0368
#define BKM_SETSTATUSLINETEXT   0x0369
#define BKM_SETTABTEXT          0x036B
#define BKM_TURNTOPAGE          0x036C
#define BKN_PAGESELECTED        130
#define BKN_HELP                132
#define BKN_PAGEDELETED         133
typedef struct {
    HWND hwndBook;
    ULONG ulPageIdCur;
    ULONG ulPageIdNew;
} PAGESELECTNOTIFY;
typedef struct {
    char *pString;
    ULONG textLen;
} BOOKTEXT;
typedef struct {
    HWND hwndBook;
    HWND hwndPage;
    ULONG ulAppPageData;
    HBITMAP hbmTab;
} DELETENOTIFY;

/* Value sets: items by row and column, counted from 1 (MPFROM2SHORT(row, column)). */
#define VS_BITMAP            0x0001
#define VS_ICON              0x0002
#define VS_TEXT              0x0004
#define VS_BORDER            0x0020
#define VS_ITEMBORDER        0x0040
#define VIA_TEXT             0x0004
#define VIA_DISABLED         0x0040
#define VM_QUERYITEM         0x0385
#define VM_QUERYITEMATTR     0x0386
#define VM_QUERYSELECTEDITEM 0x0388
#define VM_SELECTITEM        0x0389
#define VM_SETITEM           0x038A
#define VM_SETITEMATTR       0x038B
#define VN_SELECT            120
#define VN_ENTER             121
typedef struct {
    char *pszItemText;
    ULONG ulBufLen;
} VSTEXT;
typedef struct {
    ULONG cbSize;
    USHORT usRowCount;
    USHORT usColumnCount;
} VSCDATA;

/* Multi-line edits. Positions are byte offsets in the text with single line-feed line
   ends; the transfer format decides how line ends look in import and export. */
#define MLS_WORDWRAP  0x0001
#define MLS_BORDER    0x0002
#define MLS_VSCROLL   0x0004
#define MLS_HSCROLL   0x0008
#define MLS_READONLY  0x0010
#define MLS_IGNORETAB 0x0020
#define MLFIE_CFTEXT  0
#define MLFIE_NOTRANS 1
#define MLFIE_WINFMT  2
/* MLM_SETIMPORTEXPORT buffer; size. MLM_FORMAT MLFIE_*. MLM_IMPORT IPT * (-1: at the cursor); bytes
   -> bytes taken, the IPT after them. MLM_EXPORT IPT *; ULONG * of text bytes  -> bytes written, both moved
   on. MLM_QUERYFORMATTEXTLENGTH start; count (-1 all)  -> bytes in the format. MLM_DELETE start; count.
   MLM_SETSEL anchor; cursor. MLM_INSERT text: replaces the selection. */
#define MLM_SETTEXTLIMIT          0x01B0
#define MLM_QUERYTEXTLIMIT        0x01B1
#define MLM_SETWRAP               0x01B4
#define MLM_QUERYWRAP             0x01B5
#define MLM_SETREADONLY           0x01B8
#define MLM_QUERYREADONLY         0x01B9
#define MLM_QUERYCHANGED          0x01BA
#define MLM_SETCHANGED            0x01BB
#define MLM_QUERYLINECOUNT        0x01BC
#define MLM_QUERYTEXTLENGTH       0x01C0
#define MLM_FORMAT                0x01C1
#define MLM_SETIMPORTEXPORT       0x01C2
#define MLM_IMPORT                0x01C3
#define MLM_EXPORT                0x01C4
#define MLM_DELETE                0x01C6
#define MLM_QUERYFORMATTEXTLENGTH 0x01C8
#define MLM_INSERT                0x01C9
#define MLM_SETSEL                0x01CA
#define MLM_QUERYSEL              0x01CB
#define MLM_CUT                   0x01D6
#define MLM_COPY                  0x01D7
#define MLM_PASTE                 0x01D8
#define MLM_CLEAR                 0x01D9
#define MLN_CHANGE                7
#define MLFQS_MINMAXSEL           0
#define MLFQS_MINSEL              1
#define MLFQS_MAXSEL              2
#define MLFQS_ANCHORSEL           3
#define MLFQS_CURSORSEL           4
typedef LONG IPT;

/* Combination boxes: an entry field over a list; the list takes the list-box messages
   (LM_*) and notifies as a list box does. */
#define CBS_SIMPLE        0x0001
#define CBS_DROPDOWN      0x0002
#define CBS_DROPDOWNLIST  0x0004
#define CBN_LBSELECT      1
#define CBN_EFCHANGE      2
#define CBN_ENTER         5
#define CBN_SHOWLIST      6
#define CBM_SHOWLIST      0x0170
#define CBM_ISLISTSHOWING 0x0172
/* Every combination box has an entry field child of this id (WinWindowFromID), of the
   entry-field class, that takes the entry-field messages and always holds the box's text;
   a drop-down list's is read-only. Its owner is the box, which tells its own owner of the
   field's changes as CBN_EFCHANGE. */
#define CBID_EDIT 667

/* Spin buttons (numeric). */
#define SPBS_MASTER        0x0010
#define SPBS_NUMERICONLY   0x0004
#define SPBS_READONLY      0x0008
#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE  1
#define SPBQ_DONOTUPDATE   3
/* SPBM_SETLIMITS upper; lower. SPBM_QUERYVALUE LONG *; MPFROM2SHORT(0, SPBQ_*)  -> TRUE for a number
   within the limits; the LONG gets the number typed even outside them. */
#define SPBM_QUERYLIMITS     0x0201
#define SPBM_SETTEXTLIMIT    0x0202
#define SPBM_SPINUP          0x0203
#define SPBM_SPINDOWN        0x0204
#define SPBM_QUERYVALUE      0x0205
#define SPBM_SETLIMITS       0x0207
#define SPBM_SETCURRENTVALUE 0x0208
#define SPBN_UPARROW         0x020A
#define SPBN_DOWNARROW       0x020B
#define SPBN_ENDSPIN         0x020C
#define SPBN_CHANGE          0x020D
#define SPBN_SETFOCUS        0x020E
#define SPBN_KILLFOCUS       0x020F

/* Sliders: a scale of increments with an arm; read-only with a ribbon strip they serve as
   progress bars. */
#define SLS_HORIZONTAL        0x0000
#define SLS_READONLY          0x0080
#define SLS_RIBBONSTRIP       0x0100
#define SMA_SLIDERARMPOSITION 0x0001
#define SMA_RANGEVALUE        0x0000
#define SMA_INCREMENTVALUE    0x0001
/* SLM_SETSCALETEXT tick; text. SLM_SETSLIDERINFO MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
   increment  -> FALSE past the scale. WM_SETWINDOWPARAMS WNDPARAMS * with WPM_CTLDATA and SLDCDATA:
   the scale. */
#define SLM_QUERYSCALETEXT  0x0370
#define SLM_QUERYSLIDERINFO 0x0371
#define SLM_SETSCALETEXT    0x0374
#define SLM_SETSLIDERINFO   0x0375
#define SLN_CHANGE          1
#define SLN_SLIDERTRACK     2
typedef struct {
    ULONG cbSize;
    USHORT usScale1Increments;
    USHORT usScale1Spacing;
    USHORT usScale2Increments;
    USHORT usScale2Spacing;
} SLDCDATA;
/* ---- end of containers ... sliders ---- */

/* Anchor blocks and message queues. */
KQZAPI HAB WinInitialize(ULONG flOptions);
KQZAPI BOOL WinTerminate(HAB hab);
KQZAPI HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
KQZAPI BOOL WinDestroyMsgQueue(HMQ hmq);
KQZAPI HAB WinQueryAnchorBlock(HWND hwnd);

/* Messages. */
KQZAPI BOOL WinGetMsg(HAB hab, QMSG *pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
KQZAPI BOOL WinPeekMsg(HAB hab, QMSG *pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
KQZAPI MRESULT WinDispatchMsg(HAB hab, QMSG *pqmsg);
KQZAPI BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
#define PM_REMOVE   1
#define PM_NOREMOVE 0

/* Classes, procedures and window data. */
KQZAPI BOOL WinRegisterClass(HAB hab, const char *pszClass, PFNWP pfn, ULONG flStyle, ULONG cbWindowData);
KQZAPI MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfn);
KQZAPI BOOL WinSetWindowPtr(HWND hwnd, LONG index, void *p);
KQZAPI void *WinQueryWindowPtr(HWND hwnd, LONG index);
KQZAPI BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
KQZAPI ULONG WinQueryWindowULong(HWND hwnd, LONG index);
KQZAPI USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
/* The class of a window: the name it was registered under, "#n" for the preset class
   0xffff000n. Copies at most cchMax - 1 characters and a zero; answers how many it copied. */
KQZAPI LONG WinQueryClassName(HWND hwnd, LONG cchMax, char *pch);

/* Windows. */
KQZAPI HWND WinCreateWindow(HWND hwndParent, const char *pszClass, const char *pszName, ULONG flStyle, LONG x, LONG y,
                            LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, void *pCtlData,
                            void *pPresParams);
KQZAPI HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG *pflCreateFlags, const char *pszClientClass,
                               const char *pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                               HWND *phwndClient);
KQZAPI BOOL WinDestroyWindow(HWND hwnd);
KQZAPI BOOL WinIsWindow(HAB hab, HWND hwnd);
KQZAPI HWND WinQueryWindow(HWND hwnd, LONG cmd);
/* The children of a window, top first, as they were at the start; HWND_DESKTOP gives the
   top-level windows and HWND_OBJECT the object windows, in no set order. Windows destroyed
   meanwhile are passed over; 0 at the end. */
typedef uint32_t HENUM;
KQZAPI HENUM WinBeginEnumWindows(HWND hwnd);
KQZAPI HWND WinGetNextWindow(HENUM henum);
KQZAPI BOOL WinEndEnumWindows(HENUM henum);
KQZAPI BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
KQZAPI BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
KQZAPI HWND WinWindowFromID(HWND hwndParent, ULONG id);
KQZAPI BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
KQZAPI BOOL WinQueryWindowPos(HWND hwnd, SWP *pswp);
KQZAPI BOOL WinQueryWindowRect(HWND hwnd, RECTL *prcl);
KQZAPI BOOL WinShowWindow(HWND hwnd, BOOL fShow);
KQZAPI BOOL WinIsWindowVisible(HWND hwnd);
KQZAPI BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
KQZAPI BOOL WinIsWindowEnabled(HWND hwnd);
KQZAPI BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
KQZAPI HWND WinQueryFocus(HWND hwndDesktop);
KQZAPI BOOL WinSetWindowText(HWND hwnd, const char *pszText);
KQZAPI LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char *pchBuffer);
KQZAPI LONG WinQueryWindowTextLength(HWND hwnd);
KQZAPI BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren);
KQZAPI LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
KQZAPI BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, void *pbParam);
KQZAPI BOOL WinCenterWindow(HWND hwnd);

/* Timers. */
KQZAPI ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
KQZAPI BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

/* Dialogs, from resource modules. */
KQZAPI HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                       void *pCreateParams);
KQZAPI ULONG WinProcessDlg(HWND hwndDlg);
KQZAPI ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                       void *pCreateParams);
KQZAPI BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
KQZAPI MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char *pszText);
KQZAPI ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer);
KQZAPI ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, const char *pszText, const char *pszCaption, ULONG idWindow,
                           ULONG flStyle);
KQZAPI BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
KQZAPI HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
KQZAPI BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs);
KQZAPI LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, char *pchBuffer);

/* Presentation spaces and drawing. */
KQZAPI HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL *prclPaint);
KQZAPI BOOL WinEndPaint(HPS hps);
KQZAPI BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor);
KQZAPI BOOL GpiSetColor(HPS hps, LONG lColor);
KQZAPI BOOL GpiSetBackColor(HPS hps, LONG lColor);
KQZAPI BOOL GpiMove(HPS hps, const POINTL *pptl);
KQZAPI LONG GpiLine(HPS hps, const POINTL *pptl);
KQZAPI LONG GpiBox(HPS hps, LONG lControl, const POINTL *pptl, LONG lHRound, LONG lVRound);
KQZAPI LONG GpiCharStringAt(HPS hps, const POINTL *pptl, LONG lCount, const char *pchString);
KQZAPI HBITMAP GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG id, LONG cx, LONG cy);
KQZAPI BOOL GpiDeleteBitMap(HBITMAP hbm);
KQZAPI BOOL WinDrawBitmap(HPS hps, HBITMAP hbm, const RECTL *prclSrc, const POINTL *pptlDst, LONG clrFore, LONG clrBack,
                          ULONG fl);
#define DBM_NORMAL  0
#define DRO_OUTLINE 1
#define DRO_FILL    2

/* National language: upper-casing, collation and code-page translation of text.
   A code page or country of 0 is the process's. */
#define WCS_ERROR 0
#define WCS_EQ    1
#define WCS_LT    2
#define WCS_GT    3
KQZAPI ULONG WinUpper(HAB hab, ULONG idcp, ULONG idcc, char *psz);
KQZAPI ULONG WinCompareStrings(HAB hab, ULONG idcp, ULONG idcc, const char *psz1, const char *psz2, ULONG reserved);
KQZAPI BOOL WinCpTranslateString(HAB hab, ULONG cpSrc, const char *pszSrc, ULONG cpDst, ULONG cchDestMax,
                                 char *pchDest);
KQZAPI unsigned char WinCpTranslateChar(HAB hab, ULONG cpSrc, unsigned char chSrc, ULONG cpDst);

/* Profiles: a settings file under the root (user ZYR.INI, system ZYRSYS.INI). */
KQZAPI LONG PrfQueryProfileInt(HINI hini, const char *pszApp, const char *pszKey, LONG sDefault);
KQZAPI ULONG PrfQueryProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszDefault,
                                   char *pBuffer, ULONG cchBufferMax);
KQZAPI BOOL PrfWriteProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszData);

/* ---- Services: accelerator tables, help instances, the standard file dialog,
   printing, the clipboard, owner-drawn list items, drag refusal, the switch
   list, pointers, frame formatting, dialog codes and the focus, activation
   and position notifications. ---- */
typedef uint32_t HACCEL;
typedef uint32_t HPOINTER;
typedef uint32_t HSWITCH;
typedef uint32_t HDC;

#define WM_MEASUREITEM        0x0036
#define WM_DRAWITEM           0x0037
#define WM_FORMATFRAME        0x0041
#define WM_UPDATEFRAME        0x0042
#define WM_MINMAXFRAME        0x0046
#define WM_QUERYFRAMECTLCOUNT 0x0059

/* WM_HITTEST answers: HT_DISCARD drops the mouse message. */
#define HT_NORMAL      0
#define HT_TRANSPARENT (-1)
#define HT_DISCARD     (-2)
#define HT_ERROR       (-3)

/* WM_QUERYDLGCODE answers, and making a push button the default. */
#define DLGC_ENTRYFIELD  0x0001
#define DLGC_BUTTON      0x0002
#define DLGC_RADIOBUTTON 0x0004
#define DLGC_STATIC      0x0008
#define DLGC_DEFAULT     0x0010
#define DLGC_PUSHBUTTON  0x0020
#define DLGC_CHECKBOX    0x0040
#define DLGC_MENU        0x0100
#define BM_SETDEFAULT    0x0126

/* More frame creation flags, frame ids, WinSetWindowPos flags and system values. */
#define FCF_SHELLPOSITION 0x00000400u
#define FCF_TASKLIST      0x00000800u
#define FCF_ICON          0x00004000u
#define FCF_ACCELTABLE    0x00008000u
#define FID_MINMAX        0x8006
#define SWP_NOREDRAW      0x0020u
#define SWP_MINIMIZE      0x0400u
#define SWP_MAXIMIZE      0x0800u
#define SWP_RESTORE       0x1000u
#define SV_CXSIZEBORDER   4
#define SV_CYSIZEBORDER   5
#define SV_CYTITLEBAR     30
#define SV_MOUSEPRESENT   48
/* WM_FOCUSCHANGE: mp1 the other window, mp2 low word flags, high word TRUE when gaining. */
#define FC_NOSETFOCUS   0x0001
#define FC_NOLOSEFOCUS  0x0002
#define FC_NOSETACTIVE  0x0004
#define FC_NOLOSEACTIVE 0x0008

/* Frame formatting: the frame's procedure answers WM_QUERYFRAMECTLCOUNT with the number
   of its controls and fills one SWP per control on WM_FORMATFRAME (mp1 the array, mp2 the
   client rectangle), answering how many it filled; WM_UPDATEFRAME lays the frame out anew. */

/* Accelerator tables: a 16-bit count, a 16-bit code page, entries of flags, key, command. */
#define AF_CHAR            0x0001
#define AF_VIRTUALKEY      0x0002
#define AF_SCANCODE        0x0004
#define AF_SHIFT           0x0008
#define AF_CONTROL         0x0010
#define AF_ALT             0x0020
#define AF_LONEKEY         0x0040
#define AF_SYSCOMMAND      0x0100
#define AF_HELP            0x0200
#define CMDSRC_ACCELERATOR 3
typedef struct {
    USHORT fs;
    USHORT key;
    USHORT cmd;
} ACCEL;
typedef struct {
    USHORT cAccel;
    USHORT codepage;
    ACCEL aaccel[1];
} ACCELTABLE;
KQZAPI HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
KQZAPI HACCEL WinCreateAccelTable(HAB hab, const ACCELTABLE *pAccelTable);
/* With a null table (or cbCopyMax 0) gives the bytes the table needs. */
KQZAPI ULONG WinCopyAccelTable(HACCEL haccel, ACCELTABLE *pAccelTable, ULONG cbCopyMax);
KQZAPI BOOL WinDestroyAccelTable(HACCEL haccel);
/* A frame of 0 is the calling thread's queue. */
KQZAPI HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
KQZAPI BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);

/* Help instances: a help window of ours shows panels of help libraries (text files in
   the root's DLL folder) by id; help tables come from resource modules. */
#define HM_DISMISS_WINDOW        0x0221
#define HM_DISPLAY_HELP          0x0222
#define HM_EXT_HELP              0x0223
#define HM_SET_ACTIVE_WINDOW     0x0224
#define HM_HELP_INDEX            0x022A
#define HM_HELP_CONTENTS         0x022B
#define HM_KEYS_HELP             0x022C
#define HM_ERROR                 0x022E
#define HM_HELPSUBITEM_NOT_FOUND 0x022F
#define HM_QUERY_KEYS_HELP       0x0230
#define HM_EXT_HELP_UNDEFINED    0x0232
#define HM_RESOURCEID            0
#define HM_PANELNAME             1
#define HMERR_HELPTABLE_UNDEFINE 0x1009
#define HMERR_INDEX_NOT_FOUND    0x2001
#define HMERR_OPEN_LIB_FILE      0x2003
#define HMERR_NO_MEMORY          0x2007
#define HMERR_PANEL_NOT_FOUND    0x2010
#define CMIC_HIDE_PANEL_ID       0
#define CMIC_SHOW_PANEL_ID       1
/* A help table in a resource module: (void *)(0xffff0000 | id). */
#define HELPTABLE_RESOURCE(id) ((void *)(uintptr_t)(0xffff0000u | (uint16_t)(id)))
typedef struct {
    ULONG cb;
    ULONG ulReturnCode;
    const char *pszTutorialName;
    void *phtHelpTable;
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    const char *pszHelpWindowTitle;
    ULONG fShowPanelId;
    const char *pszHelpLibraryName;
} HELPINIT;
KQZAPI HWND WinCreateHelpInstance(HAB hab, HELPINIT *phinitHMInitStructure);
KQZAPI BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
/* Associates with a window and the windows below and owned by it; a null instance ends it. */
KQZAPI BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
KQZAPI HWND WinQueryHelpInstance(HWND hwndApp);

/* Communication objects. A help library may name objects (COMMOBJECT module entry
   "information"); each time a help window opens for it, the viewer loads each module and
   calls its entry point (PFNCOMMOBJECT) on the help instance's thread with an ACVP record
   (parent: the help instance; owner: the application window, else the instance) and the
   information text. The object makes its object window, puts it in hwndACVP and registers
   it with HM_SET_OBJCOM_WINDOW; the viewer then sends the registered window the messages
   below (the object passes them on to the window registered before it). When the help
   window closes, the cover page is destroyed first and the registered window is sent
   WM_CLOSE until no registered window is left.
   The help window is made of ordinary windows: the cover page frame (a top-level frame)
   with its client, and in that client one frame for the panels, one for the contents and
   one for the index, each with its client (FID_CLIENT) and its push buttons' window
   (HMID_PAGECONTROLS). The message numbers are this layer's own. */
#define HM_INFORM                     0x0234 /* mp1: the link's inform id; mp2: the page frame */
#define HM_NOTIFY                     0x0235 /* mp1: HMNC_* code, control id in the high word; mp2: the window */
#define HM_QUERY                      0x0236 /* mp1: HMQW_* selector; mp2: the page frame (HMQW_RES_VIEWPORT) */
#define HM_SET_OBJCOM_WINDOW          0x0237 /* mp1: the object window or 0; answer: the one before */
#define HM_UPDATE_OBJCOM_WINDOW_CHAIN 0x0238 /* mp1: a window leaving the chain; mp2: its successor */
#define HM_QUERY_DDF_DATA \
    0x0239                      /* mp1: the page client; mp2: the DDF id; answer: a text the
                                    object keeps until its next answer, or 0 */
#define HMQW_COVERPAGE        1 /* the cover page frame, 0 while there is none */
#define HMQW_INSTANCE         2 /* the help instance */
#define HMQW_RES_VIEWPORT     3 /* the panel id shown in a page frame, 0 for the lists */
#define HMQW_OBJCOM_WINDOW    4 /* the registered object window */
#define HMNC_OPEN_COVERPAGE   1 /* mp2: the cover page frame */
#define HMNC_OPEN_PAGE        2 /* mp2: the page frame, made for the first panel */
#define HMNC_SWAP_PAGE        3 /* mp2: the page frame, showing another panel */
#define HMNC_OPEN_TOC         4 /* mp2: the contents frame */
#define HMNC_OPEN_INDEX       5 /* mp2: the index frame */
#define HMNC_OPEN_HISTORY     6 /* lists this viewer does not have */
#define HMNC_OPEN_SEARCH_LIST 7
#define HMNC_OPEN_LIBRARY     8
#define HMNC_CONTROL_SELECTED 11 /* mp1 high word: the push button's id; mp2: the page frame */
#define HMID_PAGECONTROLS     104
typedef struct {
    ULONG cb;
    HAB hab;
    HMQ hmq;
    ULONG ulObjectID; /* the object's place among those the library names, from 1 */
    HWND hwndParent;
    HWND hwndOwner;
    HWND hwndACVP; /* the object window, filled in by the object */
} ACVP;
/* Answers 0 when the object window is made and registered. */
typedef ULONG (*PFNCOMMOBJECT)(ACVP *pacvp, const char *pszObjectInfo);

/* The standard file dialog. */
#define FDS_CENTER            0x00000001u
#define FDS_HELPBUTTON        0x00000004u
#define FDS_OPEN_DIALOG       0x00000100u
#define FDS_SAVEAS_DIALOG     0x00000200u
#define FDS_MULTIPLESEL       0x00000400u
#define FDS_SUCCESSFUL        0
#define FDS_ERR_PATH_TOO_LONG 1 /* the choice does not fit szFullFile */
#define CCHMAXPATH            260
typedef struct {
    ULONG cbSize;
    ULONG fl;
    ULONG ulUser;
    LONG lReturn;
    LONG lSRC;
    const char *pszTitle;
    const char *pszOKButton;
    PFNWP pfnDlgProc;
    const char *pszIType;
    const char **papszITypeList;
    const char *pszIDrive;
    const char **papszIDriveList;
    HMODULE hMod;
    char szFullFile[CCHMAXPATH];
    char **papszFQFilename;
    ULONG ulFQFCount;
    USHORT usDlgId;
    SHORT x, y;
    SHORT sEAType;
} FILEDLG;
/* Modal to its owner; the caller's queue is served meanwhile. Gives the dialog window
   (nonzero) when it ran; lReturn is DID_OK or DID_CANCEL and szFullFile the choice. */
KQZAPI HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, FILEDLG *pfild);

/* Printing: a device context for a printer (or, for a logical address naming a
   ".pdf" file, that file) and a presentation space on it for the Gpi drawing. */
typedef struct {
    LONG cx, cy;
} SIZEL;
typedef struct {
    const char *pszLogAddress;
    const char *pszDriverName;
    void *pdriv;
    const char *pszDataType;
    const char *pszComment;
    const char *pszQueueProcName;
    const char *pszQueueProcParams;
    const char *pszSpoolerParams;
    const char *pszNetworkParams;
} DEVOPENSTRUC;
#define OD_QUEUED                  2
#define OD_DIRECT                  5
#define DEV_ERROR                  0
#define DEV_OK                     1
#define DEVESC_ERROR               (-1)
#define DEVESC_STARTDOC            8150
#define DEVESC_ENDDOC              8151
#define DEVESC_ABORTDOC            8153
#define DEVESC_NEWFRAME            16300
#define CAPS_HEIGHT                4
#define CAPS_WIDTH                 5
#define CAPS_VERTICAL_RESOLUTION   8
#define CAPS_HORIZONTAL_RESOLUTION 9
#define PU_PELS                    0x0008u
#define GPIA_ASSOC                 0x4000u
KQZAPI HDC DevOpenDC(HAB hab, LONG lType, const char *pszToken, LONG lCount, DEVOPENSTRUC *pdopData, HDC hdcComp);
KQZAPI HDC DevCloseDC(HDC hdc);
KQZAPI BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, LONG *alArray);
KQZAPI LONG DevEscape(HDC hdc, LONG lCode, LONG lInCount, const void *pbInData, LONG *plOutCount, void *pbOutData);
KQZAPI HPS GpiCreatePS(HAB hab, HDC hdc, SIZEL *psizlSize, ULONG flOptions);
KQZAPI BOOL GpiDestroyPS(HPS hps);

/* The clipboard: text only. Text data is the address of a giveable block (widened to
   pointer size) that the clipboard takes over and frees. */
#define CF_TEXT     1
#define CFI_POINTER 0x0400u
KQZAPI BOOL WinOpenClipbrd(HAB hab);
KQZAPI BOOL WinEmptyClipbrd(HAB hab);
KQZAPI BOOL WinSetClipbrdData(HAB hab, uintptr_t ulData, ULONG fmt, ULONG rgfFmtInfo);
/* The address of the clipboard's copy of the text (0 when it holds none), valid while
   the clipboard stays open. */
KQZAPI uintptr_t WinQueryClipbrdData(HAB hab, ULONG fmt);
KQZAPI BOOL WinQueryClipbrdFmtInfo(HAB hab, ULONG fmt, ULONG *prgfFmtInfo);
KQZAPI BOOL WinCloseClipbrd(HAB hab);

/* Owner-drawn list boxes: the owner gets WM_MEASUREITEM (mp1 the id; answer the line
   height in the low word) and WM_DRAWITEM (mp1 the id, mp2 an OWNERITEM; answer TRUE
   when it drew the line). */
#define LS_OWNERDRAW 0x0002
typedef struct {
    HWND hwnd;
    HPS hps;
    ULONG fsState;
    ULONG fsAttribute;
    ULONG fsStateOld;
    ULONG fsAttributeOld;
    RECTL rclItem;
    LONG idItem;
    ULONG hItem;
} OWNERITEM;

/* Drag and drop: every window refuses a drop. */
#define DM_DRAGOVER   0x032E
#define DOR_NODROP    0
#define DOR_DROP      1
#define DOR_NODROPOP  2
#define DOR_NEVERDROP 3

/* The switch list (window list) of the root. */
#define SWL_INVISIBLE   0x01
#define SWL_GRAYED      0x02
#define SWL_VISIBLE     0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE    0x02
#define MAXNAMEL        60
typedef struct {
    HWND hwnd;
    HWND hwndIcon;
    uint32_t hprog;
    PID idProcess;
    ULONG idSession;
    ULONG uchVisibility;
    ULONG fbJump;
    char szSwtitle[MAXNAMEL + 4];
    ULONG bProgType;
} SWCNTRL;
KQZAPI HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl);
KQZAPI ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl);
KQZAPI ULONG WinRemoveSwitchEntry(HSWITCH hsw);
/* The entry of a window, or with a null window the first entry of process pid. */
KQZAPI HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
KQZAPI ULONG WinQuerySwitchEntry(HSWITCH hsw, SWCNTRL *pswctl);

/* Pointers: the process's mouse pointer, system pointers and pointers from resources. */
#define SPTR_ARROW           1
#define SPTR_TEXT            2
#define SPTR_WAIT            3
#define SPTR_SIZE            4
#define SPTR_MOVE            5
#define SPTR_ILLEGAL         18
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION    12
#define SPTR_ICONERROR       13
#define SPTR_ICONWARNING     14
KQZAPI BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
KQZAPI HPOINTER WinQueryPointer(HWND hwndDesktop);
KQZAPI HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
KQZAPI HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
KQZAPI BOOL WinDestroyPointer(HPOINTER hptr);
KQZAPI BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow);
/* Where the pointer is, in desktop coordinates (y upwards from the screen's foot). */
KQZAPI BOOL WinQueryPointerPos(HWND hwndDesktop, POINTL *pptl);
/* An icon static (SS_ICON) shows a pointer given to it. */
#define SM_SETHANDLE   0x0100
#define SM_QUERYHANDLE 0x0101
/* ---- end of the services ---- */

KQZ_END_C

#endif
