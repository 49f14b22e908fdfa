/*
 * The view window (KQZOVW): pane 0 of a library object window, showing the
 * pages of an opened document through the image services' display (DorvD)
 * over a working set (DorvWS) that holds the document's parts.
 *
 * The library object window creates it (VWCreateViewWindow), sends it the
 * document-manager messages of kqzolw.h, and shows and positions the display
 * frame it gets back. The image-host exits (KQZOUECC, DORVXMNU, DORVXCLS)
 * reach the view record through the display: the record is the window data
 * (index 0) of the display frame's owner, and it begins with its kind, so an
 * exit serving several kinds of display host reads the kind first. The
 * record lives on the view window's thread; the exits run on that thread
 * too (the host calls them from the display's window procedure), so nothing
 * of it is locked.
 */
#ifndef KQZOVW_H
#define KQZOVW_H

#include "kqzfmobj.h"
#include "kqzfmrec.h"
#include "kqzfmtoc.h"
#include "kqz/win_base.h"

#include <stdint.h>

KQZ_BEGIN_C

/* The kinds of display hosts: the first 32-bit field of the record that an
 * image-services window's owner carries as its window data. */
#define VW_HOST_SCAN  1u /* the scan-session manager window */
#define VW_HOST_VIEW  2u /* a view window: the record is VIEWDATA */
#define VW_HOST_OTHER 3u /* any other client window */

/* The view window's own messages. */
#define WM_VW_LEAF_CHANGED     5099u /* the working set's leaf-changed event */
#define WM_VW_CLIENT_CHANGED   5101u /* the display (event 32) to the view frame */
#define WM_VW_PAGE_ADD         5102u /* the working set's page-added event */
#define WM_VW_OPEN_COMPLETE    5103u /* a part's open completed; mp2 the completion record */
#define WM_VW_QUERYDISPLAYPAGE 5106u /* answers the display's current page object, 0 on failure */

/* What the image-host exits send or post to a host's windows. */
#define WM_SCAN_MENU_COMMAND 18099u /* to the scan-session manager: mp1 the command */
#define WM_SCAN_CLOSE        18097u /* to the scan-session manager: mp1 1 */

/* Part slots. */
#define VW_MAX_PARTS       99u
#define VW_SLOT_CONTENT    1u
#define VW_SLOT_ANNOTATION 3u
#define VW_SLOT_ANNOTCONT  6u /* the document's annotation container */

/* Open modes. */
#define VW_OPEN_DISPLAY 0u
#define VW_OPEN_UPDATE  2u

/* Function switches (index into aulSwitch). */
#define VW_S1       0u /* paging and zoom */
#define VW_S2       1u /* rotation and the fit modes */
#define VW_S3       2u /* replacing the current page's image */
#define VW_S4       3u /* adding pages */
#define VW_S5       4u /* removing the current page */
#define VW_S6       5u /* adding annotations */
#define VW_S7       6u /* changing and deleting annotations */
#define VW_SWITCHES 7u

/* Display menu items and speed-bar buttons the view and its exits name. */
#define VW_MENU_PAGING      0x01010000u
#define VW_MENU_ROTATE      0x01020000u
#define VW_MENU_REPLACE     0x01030000u
#define VW_MENU_REMOVEPAGE  0x01040000u
#define VW_MENU_ADDPAGES    0x01050000u
#define VW_MENU_ADDANNOT    0x03010000u
#define VW_MENU_CHANGEANNOT 0x03020000u
#define VW_MENU_VIEWTOGGLE  0x020B0400u /* switches the view setting */

/* One loaded part. */
typedef struct VWPARTSLOT {
    ULONG hObject;         /* the part's object in the working set */
    ULONG hReplaced;       /* the object an outside program's edit replaced (the class exit writes it) */
    ULONG ulContentClass;  /* 1 for an annotation container and for added pages */
    ULONG ulKind;          /* VW_SLOT_* */
    OBJ Obj;               /* the part's id */
    ULONG fChanged;        /* must be written back */
    ULONG fDelete;         /* must be deleted (the menu exit's second mark) */
    ULONG fHasAnnotations; /* a content part whose object carries annotations */
} VWPARTSLOT;

/* A page added since the last save. */
typedef struct VWADDEDPAGE {
    ULONG hObject;
    OBJ Obj;
    ULONG ulCount;
    struct VWADDEDPAGE *pNext;
} VWADDEDPAGE;

/* The view record: the window data of the view client, and of the display
 * frame's owner. Fields the image-host exits read or write are marked (x). */
typedef struct VIEWDATA {
    ULONG ulKind; /* (x) VW_HOST_VIEW */
    HAB hab;
    HMODULE hmodResource;
    ULONG hPart; /* reported in WM_DM_OPENRESULT and WM_DM_SAVERESULT; stays 0 */
    char szTitle[254];
    ULONG ulViewSetting; /* (x) group 3000 item 3012; the menu exit toggles it */
    ULONG fChanged;      /* (x) the document in the display differs from its parts */
    ULONG fFlushed;
    ULONG fMayDelete;            /* (x) privilege 151 */
    HWND hwndClient;             /* (x) the view client (class "View") */
    ULONG ulOpenMode;            /* (x) VW_OPEN_* */
    ULONG ulAboutItem;           /* (x) the display menu item added at creation */
    AFFTOCENTRYSTRUCT *pEntries; /* the document's part entries (the open block's) */
    ULONG ulEntries;
    ULONG fHandlerRunning; /* (x) an outside content-class program edits a part */
    HWND hwndDspFrame;     /* display attribute 21 */
    ULONG hWorkingSet;     /* (x) the working set: the view's image-services object */
    ULONG hDisplay;
    ULONG hevPageAdded, hevLeafChanged;
    ULONG ulLoaded; /* (x) part slots in use */
    SIMSESSION *hSession;
    VWPARTSLOT aSlot[VW_MAX_PARTS]; /* (x) */
    ULONG ulAddedPages;
    VWADDEDPAGE *pAdded;
    ULONG aulSwitch[VW_SWITCHES];
    USHORT usIndexClass;
} VIEWDATA;

/* The view window, client of the "View" frame, or 0. swp and pszText are
 * not read. *phwndDspFrame receives the display frame the library object
 * window shows and positions. */
KQZAPI HWND VWCreateViewWindow(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszText, HWND *phwndDspFrame,
                               void *pErrCtx);
/* The window procedure of class "View". */
KQZAPI MRESULT VWViewWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Stores the document's changed, added and removed parts: 0 or the first
 * failing step's code. */
KQZAPI ULONG VWSaveObject(HWND hwndView, VIEWDATA *pView, void *pErrCtx);

/* The content-class handler table the first view window read
 * (Qx3GetContentClassHandlers), 0 while none; the main program frees it
 * with ZarUdiFree and sets it to 0. */
KQZAPI extern void *pCCSHandler;
/* The library session the last part was loaded under. */
KQZAPI extern SIMSESSION *currentHSession;

KQZ_END_C

#endif
