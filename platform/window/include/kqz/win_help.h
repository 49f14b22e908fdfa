/*
 * Window layer: help instances and communication objects.
 *
 * A help instance shows panels of help libraries for the windows it is
 * associated with; a help library may name communication objects, modules
 * whose windows take part in its help windows.
 */
#ifndef KQZ_WIN_HELP_H
#define KQZ_WIN_HELP_H

#include "win_base.h"

KQZ_BEGIN_C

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

KQZ_END_C

#endif
