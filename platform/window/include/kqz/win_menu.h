/*
 * Window layer: menus.
 *
 * Action bars, pull-downs and pop-up menus: items by id, their styles and
 * attributes, the system menu's commands.
 */
#ifndef KQZ_WIN_MENU_H
#define KQZ_WIN_MENU_H

#include "win_base.h"

KQZ_BEGIN_C

/* The menu class. */
#define WC_MENU ((const char *)0xffff0004)

/* System menu entries and commands. */
#define SC_SIZE           0x8000
#define SC_MOVE           0x8001
#define SC_MINIMIZE       0x8002
#define SC_MAXIMIZE       0x8003
#define SC_CLOSE          0x8004
#define SC_RESTORE        0x8008
#define SC_SYSMENU        0x8007
#define SC_TASKMANAGER    0x8011
#define SC_HIDE           0x8015
#define MIT_ERROR         ((USHORT)-1)
#define MIT_END           ((SHORT)-1)
#define MM_INSERTITEM     0x0180
#define MM_DELETEITEM     0x0181
#define MM_QUERYITEM      0x0182
#define MM_QUERYITEMCOUNT 0x0184
/* Menu mode of a menu bar: the pull-down the user has open. MM_QUERYSELITEMID answers the
   id of the bar's item whose pull-down is open (MIT_NONE when none is); MM_ENDMENUMODE
   closes it; MM_SELECTITEM MPFROM2SHORT(id, FALSE) selects an item of the bar, or of a
   pull-down with MPFROM2SHORT(id, TRUE) (the item the pull-down opens on); MM_STARTMENUMODE
   opens the selected item's pull-down. */
#define MM_STARTMENUMODE      0x0185
#define MM_ENDMENUMODE        0x0186
#define MM_SELECTITEM         0x0189
#define MM_QUERYSELITEMID     0x018A
#define MIT_NONE              ((USHORT)-1)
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

/* Menus from resource modules, and pop-up menus. */
KQZAPI HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
KQZAPI BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs);

KQZ_END_C

#endif
