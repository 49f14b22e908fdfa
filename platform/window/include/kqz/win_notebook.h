/*
 * Window layer: notebooks.
 *
 * Pages with major tabs and status lines; each page shows a window of the
 * caller's.
 */
#ifndef KQZ_WIN_NOTEBOOK_H
#define KQZ_WIN_NOTEBOOK_H

#include "win_base.h"

KQZ_BEGIN_C

/* The notebook class. */
#define WC_NOTEBOOK ((const char *)0xffff0028)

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

KQZ_END_C

#endif
