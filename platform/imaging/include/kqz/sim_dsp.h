/*
 * Imaging layer: display windows (module DorvD).
 *
 * A display window shows the pages of a working set (DorvWS): a frame of the
 * window layer, owned by the caller's window, with an action bar (menu 1), a
 * pop-up menu (menu 2), a speed bar, the page area and a status line. The
 * page shown is fitted to the window's width or to the whole page, or drawn
 * at a zoom factor, turned in quarter turns (a setting of the window: the
 * stored page is not turned), with its annotations drawn over it; the status
 * line shows the caller's status text and the page indicator ("3 of 20").
 *
 * Pages are decoded when they are first shown, on a worker thread of the
 * display, and kept in a bounded cache of decoded pages: attribute
 * SIMDSP_ATTR_CACHE_KEPT says how many are kept, SIMDSP_ATTR_CACHE_AHEAD how
 * many after the current one are decoded ahead. The window's thread never
 * waits for a decode: until its page is ready the page area says so. A page
 * that cannot be shown (damaged, too large, of a content class that is not
 * displayable) is a placeholder page that names why; the other pages show.
 *
 * Menu choices go to the menu exit SimOpsInvokeMenu of the module DORVXMNU,
 * the window's close to the close exit SimOpsCloseWin of DORVXCLS, both
 * loaded by name from the exit folder that SimOpsInitEnv named (only when
 * KqzModuleFileTrusted allows the file); a missing exit is no exit. The
 * exits find the caller through SimDspQueryWin(SIMDSP_ATTR_FRAME): the
 * frame's owner is the window that created the display.
 *
 * Callers find the entries by name in the module "DorvD" (DosLoadModule,
 * DosQueryProcAddr). Every call ends with the caller's return-code record
 * (SIMRCHEAD of kqz/sim_ops.h: its size SIM_RC_STRUCT, then the code), and
 * returns its code. All calls but SimDspCreateWin are made on the thread that
 * created the display.
 */
#ifndef KQZ_SIM_DSP_H
#define KQZ_SIM_DSP_H

#include "kqz/dos_base.h"
#include "kqz/sim_ops.h"
#include "kqz/win_base.h"

#include <stdint.h>

KQZ_BEGIN_C

/* The module and the names of its entries. */
#define SIM_DSP_MODULE          "DorvD"
#define SIM_ENTRY_DSPCREATEWIN  "SimDspCreateWin"
#define SIM_ENTRY_DSPDELETEWIN  "SimDspDeleteWin"
#define SIM_ENTRY_DSPQUERYWIN   "SimDspQueryWin"
#define SIM_ENTRY_DSPSETWIN     "SimDspSetWin"
#define SIM_ENTRY_DSPCREATEMENU "SimDspCreateMenu"
#define SIM_ENTRY_DSPSETMENU    "SimDspSetMenu"
#define SIM_ENTRY_DSPSETSPEED   "SimDspSetSpeedBar"
#define SIM_ENTRY_DSPGOTOPAGE   "SimDspGotoPage"
#define SIM_ENTRY_DSPCREATEEVT  "SimDspCreateEvent"
#define SIM_ENTRY_DSPSETCLASS   "SimDspSetClassTable"

/* The exits the display calls, by module and entry name. */
#define SIM_MENU_EXIT_MODULE  "DORVXMNU"
#define SIM_MENU_EXIT_ENTRY   "SimOpsInvokeMenu"
#define SIM_CLOSE_EXIT_MODULE "DORVXCLS"
#define SIM_CLOSE_EXIT_ENTRY  "SimOpsCloseWin"

/* The class exits that run a content class's outside program on a page's object (module
 * KQZOUECC): the display's open command (a double click on the page) starts the program of
 * the page's class, or brings it forward when it runs already; when the program ends, the
 * exit posts the notify message given and the display ends the class (the exit then offers
 * the changed file back and removes it). A display deleted while a program runs ends it. */
#define SIM_CLASS_EXIT_MODULE "KQZOUECC"
#define SIM_CLASS_START_ENTRY "SimOpsStartClass"
#define SIM_CLASS_SET_ENTRY   "SimOpsSetClass"
#define SIM_CLASS_END_ENTRY   "SimOpsEndClass"
/* (window and message to post when the program ends, the page object, the display, program,
 * work folder, argument text, 0, out class block): 0 or the exit's code. */
typedef ULONG (*PFNSIMOPSSTARTCLASS)(HWND hwndNotify, ULONG ulNotifyMsg, ULONG hObject, ULONG ulCaller,
                                     const char *pszProgram, const char *pszWorkDir, const char *pszParms,
                                     ULONG ulReserved, void **ppBlock);
typedef ULONG (*PFNSIMOPSSETCLASS)(void *pBlock);
typedef ULONG (*PFNSIMOPSENDCLASS)(void *pBlock);
/* The most programs one display runs at once. */
#define SIMDSP_CLASS_RUNNING_MAX 16u

/* A display window (0: none). */
typedef ULONG HSIMDSP;

/* The position block of SimDspCreateWin and of SIMDSP_ATTR_POSITION: its size, its kind
 * (SIMDSP_POS_PIXELS), then x, y, cx and cy in the parent's coordinates, each followed by a
 * word that is 1. A cx or cy below SIMDSP_POS_MIN_EXTENT asks for the display's own size
 * (the whole parent when it has a size, else SIMDSP_DEFAULT_CX by SIMDSP_DEFAULT_CY). */
typedef struct SIMDSPPOS {
    ULONG cb;
    ULONG ulKind;
    LONG x;
    ULONG ulUnitX;
    LONG y;
    ULONG ulUnitY;
    LONG cx;
    ULONG ulUnitCx;
    LONG cy;
    ULONG ulUnitCy;
} SIMDSPPOS;
#define SIMDSP_POS_SIZE       40u
#define SIMDSP_POS_PIXELS     2u
#define SIMDSP_POS_MIN_EXTENT 16
#define SIMDSP_DEFAULT_CX     640
#define SIMDSP_DEFAULT_CY     800

/* The frame creation flags callers pass (title bar, system menu, action bar, sizing
 * border, minimise button). */
#define SIMDSP_FRAME_STANDARD 31u

/* Window attributes (SimDspQueryWin, SimDspSetWin; value: the address of a ULONG unless
 * said otherwise). A text is set from a string (cut to SIMDSP_TEXT_MAX - 1 bytes) and queried
 * into a buffer of SIMDSP_TEXT_MAX bytes. */
#define SIMDSP_ATTR_CACHE_AHEAD 7u  /* pages decoded ahead of the current one (0 to 64) */
#define SIMDSP_ATTR_CACHE_KEPT  8u  /* decoded pages kept (1 to 256); the current one counts */
#define SIMDSP_ATTR_LAYOUT      10u /* the view layout block (SIMDSPLAYOUT) */
#define SIMDSP_ATTR_LAYOUT_LEN  11u /* query only: the layout block's length */
#define SIMDSP_ATTR_CURRENT     12u /* query only: the current page object of the working set */
#define SIMDSP_ATTR_INFO \
    14u                         /* information line: a string of at most 128 bytes, shown while there is no
                                       status text, its fields "%<width><name>." filled: PageInDoc,
                                       NumPageInDoc, DocInWs, NumDocInWs, PageInWs, NumPageInWs */
#define SIMDSP_ATTR_FRAME   21u /* query only: the display's frame window (HWND) */
#define SIMDSP_ATTR_WORKSET 22u /* query only: the working set the display shows */
/* SIMDSP_ATTR_FRAME and SIMDSP_ATTR_WORKSET may be queried from any thread: a scan running on
 * a thread of its own finds the display's working set and the frame its dialogs belong to. */
#define SIMDSP_ATTR_POSITION 36u /* set only: the frame's position block (SIMDSPPOS) */
#define SIMDSP_ATTR_SHOWN    40u /* 0 hidden, 1 shown; 2 finishes what the user is doing, shown as it is */
#define SIMDSP_ATTR_STATE    42u /* SIMDSP_STATE_*; set with a null value: normal */
#define SIMDSP_ATTR_STATUS   43u /* status text: a string of at most 128 bytes (null: none) */
#define SIMDSP_ATTR_UPDATE   45u /* update mode: SIMDSP_UPDATE_* */
#define SIMDSP_ATTR_FITWIDTH 48u /* 1: a page first shows fitted to the width, 0: to the whole page */
/* Query only, for the host and its tests: the page shown (from 1, 0 none), the number of
 * pages, the page indicator's text (a buffer of SIMDSP_TEXT_MAX bytes), the fit mode
 * (SIMDSP_FIT_*), the zoom in percent, the rotation in degrees (0, 90, 180, 270), the
 * decoded pages held in the cache. */
#define SIMDSP_ATTR_PAGENO    60u
#define SIMDSP_ATTR_PAGES     61u
#define SIMDSP_ATTR_INDICATOR 62u
#define SIMDSP_ATTR_FIT       63u
#define SIMDSP_ATTR_ZOOM      64u
#define SIMDSP_ATTR_ROTATION  65u
#define SIMDSP_ATTR_CACHED    66u
#define SIMDSP_TEXT_MAX       129u

#define SIMDSP_STATE_NORMAL    0u
#define SIMDSP_STATE_MINIMISED 1u
#define SIMDSP_STATE_MAXIMISED 2u

#define SIMDSP_UPDATE_NORMAL 3u /* the first page shows as soon as the working set has one */
#define SIMDSP_UPDATE_WAIT   5u /* nothing shows until SimDspGotoPage names a page */

#define SIMDSP_FIT_WIDTH 1u
#define SIMDSP_FIT_PAGE  2u
#define SIMDSP_FIT_ZOOM  3u /* drawn at the zoom factor */

/* The view layout block (SIMDSP_ATTR_LAYOUT): what a caller keeps between windows. */
typedef struct SIMDSPLAYOUT {
    ULONG cb;        /* SIMDSP_LAYOUT_SIZE */
    ULONG ulVersion; /* SIMDSP_LAYOUT_VERSION */
    ULONG ulFit;     /* SIMDSP_FIT_* */
    ULONG ulZoom;    /* percent, SIMDSP_ZOOM_MIN to SIMDSP_ZOOM_MAX */
    ULONG ulRotation;
    ULONG ulAhead;
    ULONG ulKept;
    ULONG ulReserved;
} SIMDSPLAYOUT;
#define SIMDSP_LAYOUT_SIZE    32u
#define SIMDSP_LAYOUT_VERSION 1u
#define SIMDSP_ZOOM_MIN       10u
#define SIMDSP_ZOOM_MAX       800u

/* Menus. */
#define SIMDSP_MENU_BAR   1u
#define SIMDSP_MENU_POPUP 2u
/* SimDspCreateMenu kinds: where the new item goes relative to the anchor item. */
#define SIMDSP_PLACE_AFTER  1u /* after the anchor, in the anchor's menu */
#define SIMDSP_PLACE_BEFORE 2u /* in the anchor's place, the anchor after it (0: at the end of the menu) */
#define SIMDSP_PLACE_FIRST  3u /* first item of the anchor's sub-menu (made one when it is none) */
#define SIMDSP_PLACE_LAST   4u /* last item of the anchor's sub-menu (made one when it is none) */
/* SimDspCreateMenu flag: the new item opens a sub-menu. */
#define SIMDSP_ITEM_SUBMENU 1u
/* SimDspSetMenu attributes (value: the address of a ULONG). */
#define SIMDSP_MENU_CHECKED  9u  /* 1 checked */
#define SIMDSP_MENU_DISABLED 16u /* 1 disabled, 0 enabled */
#define SIMDSP_MENU_ENABLED  40u /* 1 enabled, 0 disabled */

/* The display's own menu items (32-bit ids, in menus 1 and 2 unless said). */
#define SIMDSP_MI_DOCUMENT    0x01000000u /* pull-down */
#define SIMDSP_MI_PAGING      0x01010000u /* sub-menu: paging and zoom */
#define SIMDSP_MI_FIRST       0x01010100u
#define SIMDSP_MI_PREVIOUS    0x01010200u
#define SIMDSP_MI_NEXT        0x01010300u
#define SIMDSP_MI_LAST        0x01010400u
#define SIMDSP_MI_ZOOMIN      0x01010500u
#define SIMDSP_MI_ZOOMOUT     0x01010600u
#define SIMDSP_MI_ORIENT      0x01020000u /* sub-menu: rotation and fit */
#define SIMDSP_MI_ROTATE      0x01020100u
#define SIMDSP_MI_FITWIDTH    0x01020200u
#define SIMDSP_MI_FITPAGE     0x01020300u
#define SIMDSP_MI_REPLACE     0x01030000u /* replace the current page's image from a file */
#define SIMDSP_MI_REMOVE      0x01040000u /* remove the current page */
#define SIMDSP_MI_ADDPAGES    0x01050000u /* add pages from image files */
#define SIMDSP_MI_OPEN        0x01080000u /* open the current page's object with its class's program */
#define SIMDSP_MI_VIEW        0x02000000u /* pull-down (menu 1 only) */
#define SIMDSP_MI_FITTOGGLE   0x020B0400u /* switches SIMDSP_ATTR_FITWIDTH */
#define SIMDSP_MI_ANNOTATE    0x03000000u /* pull-down (menu 1 only) */
#define SIMDSP_MI_ADDNOTE     0x03010000u
#define SIMDSP_MI_CHANGEANNOT 0x03020000u
#define SIMDSP_MI_HELP        0x05000000u /* pull-down (menu 1 only) */
/* Menu 2 only: a separator that ends the display's own items of the pop-up menu, the place
 * after which a host adds its own (SIMDSP_PLACE_AFTER). In menu 2, SIMDSP_MI_DOCUMENT as an
 * anchor stands for the pop-up menu itself: SIMDSP_PLACE_BEFORE and SIMDSP_PLACE_FIRST put
 * the item first, SIMDSP_PLACE_AFTER and SIMDSP_PLACE_LAST last. */
#define SIMDSP_MI_HOSTITEMS 0x06000000u

/* Speed-bar buttons and their states. */
#define SIMDSP_SB_PAGING   42u /* first, previous, next, last, zoom in, zoom out */
#define SIMDSP_SB_ORIENT   39u /* rotate, fit width, fit page */
#define SIMDSP_SB_REPLACE  38u
#define SIMDSP_SB_ADDPAGES 40u
#define SIMDSP_SB_REMOVE   32u
#define SIMDSP_SB_ADDNOTE  8u
#define SIMDSP_SB_CHANGE   9u
#define SIMDSP_SB_MAX      63u /* buttons are numbered 1 to this */
#define SIMDSP_SB_OFF      3u  /* not on the bar */
#define SIMDSP_SB_ON       4u  /* on the bar and enabled */
#define SIMDSP_SB_SHOWN    5u  /* on the bar, keeping whether it is enabled */
#define SIMDSP_SB_GREYED   6u  /* on the bar and disabled */
/* The window ids of the speed bar's push buttons (children of the frame's client): a
 * button number times 16 plus its place in the group. */
#define SIMDSP_SBID(button, place) (0x4000u + (button)*16u + (place))
#define SIMDSP_BTN_FIRST           SIMDSP_SBID(SIMDSP_SB_PAGING, 0)
#define SIMDSP_BTN_PREVIOUS        SIMDSP_SBID(SIMDSP_SB_PAGING, 1)
#define SIMDSP_BTN_NEXT            SIMDSP_SBID(SIMDSP_SB_PAGING, 2)
#define SIMDSP_BTN_LAST            SIMDSP_SBID(SIMDSP_SB_PAGING, 3)
#define SIMDSP_BTN_ZOOMIN          SIMDSP_SBID(SIMDSP_SB_PAGING, 4)
#define SIMDSP_BTN_ZOOMOUT         SIMDSP_SBID(SIMDSP_SB_PAGING, 5)
#define SIMDSP_BTN_ROTATE          SIMDSP_SBID(SIMDSP_SB_ORIENT, 0)
#define SIMDSP_BTN_FITWIDTH        SIMDSP_SBID(SIMDSP_SB_ORIENT, 1)
#define SIMDSP_BTN_FITPAGE         SIMDSP_SBID(SIMDSP_SB_ORIENT, 2)
#define SIMDSP_BTN_REPLACE         SIMDSP_SBID(SIMDSP_SB_REPLACE, 0)
#define SIMDSP_BTN_ADDPAGES        SIMDSP_SBID(SIMDSP_SB_ADDPAGES, 0)
#define SIMDSP_BTN_REMOVE          SIMDSP_SBID(SIMDSP_SB_REMOVE, 0)
#define SIMDSP_BTN_ADDNOTE         SIMDSP_SBID(SIMDSP_SB_ADDNOTE, 0)
#define SIMDSP_BTN_CHANGE          SIMDSP_SBID(SIMDSP_SB_CHANGE, 0)
/* The window ids of the page area (class SIMDSP_PAGE_CLASS), of the status line (the
 * status text) and of the page indicator beside it ("3 of 20"), children of the client. */
#define SIMDSP_ID_PAGE      0x3F01u
#define SIMDSP_ID_STATUS    0x3F02u
#define SIMDSP_ID_INDICATOR 0x3F03u
/* The field a note's text is typed into while an annotation is placed or changed (shown only
 * then): after Add a note, a click on the page places a note with the field's text; after
 * Change annotations, a click on an annotation gives it the field's text, or deletes it when
 * the field is empty. Esc, or SIMDSP_ATTR_SHOWN 2, ends either without a change. */
#define SIMDSP_ID_NOTETEXT  0x3F04u
#define SIMDSP_PAGE_CLASS   "DorvPage"
#define SIMDSP_CLIENT_CLASS "DorvDisplay"

/* Events (SimDspCreateEvent). */
#define SIMDSP_EVENT_CLIENT 32u /* the display's client window changed: mp2 the address of two HWNDs, old then new */
/* Posted to the display's client window (FID_CLIENT of its frame) from any thread: show page
 * object mp1 of the working set once the display has taken it in (a page just scanned). */
#define SIMDSP_WM_SHOWPAGE (WM_USER + 0x703u)
/* What a caller's menu item sends its owner when no menu exit is loaded: mp1 the item id. */
#define SIMDSP_WM_MENU_COMMAND 18099u

/* Codes (beside SIM_RC_OK and the SIM_RC_* of kqz/sim_ops.h). */
#define SIMDSP_RC_BAD_DISPLAY   7201u /* no such display, or not of this thread */
#define SIMDSP_RC_BAD_ATTRIBUTE 7202u /* an attribute the call does not take, or its value out of bounds */
#define SIMDSP_RC_NO_ITEM       7203u /* no such menu item, or an id that is taken */
#define SIMDSP_RC_BAD_PAGE      7204u /* no such page */
#define SIMDSP_RC_NO_WINDOW     7212u /* the window could not be made (no window system on this thread) */
#define SIMDSP_RC_NO_CLASS      5011u /* a class entry's display handler could not be loaded */

/* The menu exit, called for every command the user chooses (a menu item or a speed-bar
 * button, with the menu item's 32-bit id): the display passes *pfGoOn as 1; an exit that
 * takes the command over sets it to 0, and the display then does nothing more with it.
 * Without a menu exit a caller's own item is posted to the display's owner as
 * SIMDSP_WM_MENU_COMMAND. */
typedef ULONG (*PFNSIMOPSINVOKEMENU)(HSIMDSP hDsp, ULONG ulReserved, ULONG ulCommand, ULONG *pfGoOn);
/* The close exit, called when the user closes the display's frame: *pulAction
 * SIM_CLOSE_ACTION_CLOSE says the exit passed the close on to the display's host, which
 * deletes the display (SimDspDeleteWin) when it is done; the display itself stays. Without
 * a close exit the display posts WM_CLOSE to its owner. */
typedef ULONG (*PFNSIMOPSCLOSEWIN)(HSIMDSP hDsp, ULONG *pulAction);
#define SIM_CLOSE_ACTION_CLOSE 2u

/* Creates a display window over working set hWorkingSet: a frame, child of hwndParent
 * (HWND_DESKTOP or 0: a top-level window), owned by hwndOwner, with icon hptrIcon (0: none),
 * title pszTitle, at the position pPos (SIMDSPPOS, or null), with frame flags flFrame,
 * shown at once when fShow is 1. The frame keeps the icon's picture: the pointer may be
 * destroyed once the display is made. */
typedef ULONG (*PFNSIMDSPCREATEWIN)(HWND hwndParent, HWND hwndOwner, ULONG hptrIcon, const char *pszTitle,
                                    ULONG hWorkingSet, const void *pPos, ULONG flFrame, ULONG fShow, HSIMDSP *phDsp,
                                    void *pRc);
typedef ULONG (*PFNSIMDSPDELETEWIN)(HSIMDSP hDsp, void *pRc);
typedef ULONG (*PFNSIMDSPQUERYWIN)(HSIMDSP hDsp, ULONG ulAttr, void *pValue, void *pRc);
typedef ULONG (*PFNSIMDSPSETWIN)(HSIMDSP hDsp, ULONG ulAttr, const void *pValue, void *pRc);
/* Adds item ulItem (a 32-bit id not in use) with text pszText to menu ulMenu, placed by
 * ulKind relative to item ulAnchor; ulKey1 to ulKey3 are the accelerator's values, kept with
 * the item; fFlag SIMDSP_ITEM_SUBMENU makes it open a sub-menu. *phItem: the item's handle
 * (its id). */
typedef ULONG (*PFNSIMDSPCREATEMENU)(HSIMDSP hDsp, ULONG ulMenu, ULONG ulKind, ULONG ulAnchor, const char *pszText,
                                     ULONG ulKey1, ULONG ulKey2, ULONG ulKey3, ULONG ulItem, ULONG fFlag, ULONG *phItem,
                                     void *pRc);
typedef ULONG (*PFNSIMDSPSETMENU)(HSIMDSP hDsp, ULONG ulMenu, ULONG ulItem, ULONG ulAttr, const void *pValue,
                                  void *pRc);
typedef ULONG (*PFNSIMDSPSETSPEEDBAR)(HSIMDSP hDsp, ULONG ulButton, ULONG ulState, void *pRc);
/* Shows page object hPage of the working set (SimWsFindObj gives it); SIMDSP_RC_BAD_PAGE
 * when the display has no such page. */
typedef ULONG (*PFNSIMDSPGOTOPAGE)(HSIMDSP hDsp, ULONG hPage, void *pRc);
/* Posts message msg to hwnd for each event ulEvent (SIMDSP_EVENT_*); ulCount is 1;
 * *phEvent receives the registration. */
typedef ULONG (*PFNSIMDSPCREATEEVENT)(HSIMDSP hDsp, ULONG ulEvent, ULONG ulCount, HWND hwnd, ULONG msg, ULONG *phEvent,
                                      void *pRc);
/* A content class's entry: its outside program (path, working folder, icon, reserved 0),
 * its display handler module (plain name, or null) and the program's argument text
 * (".EXT parameters"). A class with a program shows as a placeholder page that names it. */
typedef ULONG (*PFNSIMDSPSETCLASSTABLE)(HSIMDSP hDsp, ULONG ulContentClass, const char *pszProgram,
                                        const char *pszWorkDir, ULONG hptrIcon, ULONG ulReserved,
                                        const char *pszHandler, const char *pszArgs, void *pRc);

KQZAPI ULONG SimDspCreateWin(HWND hwndParent, HWND hwndOwner, ULONG hptrIcon, const char *pszTitle, ULONG hWorkingSet,
                             const void *pPos, ULONG flFrame, ULONG fShow, HSIMDSP *phDsp, void *pRc);
KQZAPI ULONG SimDspDeleteWin(HSIMDSP hDsp, void *pRc);
KQZAPI ULONG SimDspQueryWin(HSIMDSP hDsp, ULONG ulAttr, void *pValue, void *pRc);
KQZAPI ULONG SimDspSetWin(HSIMDSP hDsp, ULONG ulAttr, const void *pValue, void *pRc);
KQZAPI ULONG SimDspCreateMenu(HSIMDSP hDsp, ULONG ulMenu, ULONG ulKind, ULONG ulAnchor, const char *pszText,
                              ULONG ulKey1, ULONG ulKey2, ULONG ulKey3, ULONG ulItem, ULONG fFlag, ULONG *phItem,
                              void *pRc);
KQZAPI ULONG SimDspSetMenu(HSIMDSP hDsp, ULONG ulMenu, ULONG ulItem, ULONG ulAttr, const void *pValue, void *pRc);
KQZAPI ULONG SimDspSetSpeedBar(HSIMDSP hDsp, ULONG ulButton, ULONG ulState, void *pRc);
KQZAPI ULONG SimDspGotoPage(HSIMDSP hDsp, ULONG hPage, void *pRc);
KQZAPI ULONG SimDspCreateEvent(HSIMDSP hDsp, ULONG ulEvent, ULONG ulCount, HWND hwnd, ULONG msg, ULONG *phEvent,
                               void *pRc);
KQZAPI ULONG SimDspSetClassTable(HSIMDSP hDsp, ULONG ulContentClass, const char *pszProgram, const char *pszWorkDir,
                                 ULONG hptrIcon, ULONG ulReserved, const char *pszHandler, const char *pszArgs,
                                 void *pRc);

KQZ_END_C

#endif
