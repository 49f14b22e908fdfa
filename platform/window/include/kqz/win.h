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
#define TRUE 1
#define FALSE 0
#endif

#define MPVOID ((MPARAM)0)
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(uint32_t)(l))
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(uint16_t)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((uint32_t)(uint16_t)(s1)) | ((uint32_t)(uint16_t)(s2) << 16)))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(uint32_t)(h))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define PVOIDFROMMP(mp) ((void *)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(uint32_t)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(uint16_t)(s))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

typedef struct { LONG x, y; } POINTL;
typedef struct { LONG xLeft, yBottom, xRight, yTop; } RECTL;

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
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)
#define NULLHANDLE 0

/* Messages. */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_HITTEST 0x000C
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_INITMENU 0x0033
#define WM_MENUEND 0x0035
#define WM_QUERYDLGCODE 0x003A
#define WM_INITDLG 0x003B
#define WM_FOCUSCHANGE 0x0043
#define WM_WINDOWPOSCHANGED 0x0055
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_CHAR 0x007A
#define WM_CONTEXTMENU 0x0093

/* WM_CHAR: flags in the low word of mp1, repeat count and scan code above;
   the character in the low word of mp2, the virtual key in the high word. */
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define WM_USER 0x1000

/* The message an isolator endpoint window gets for each isolator message. */
#define WM_ISOLATOR_MESSAGE 4097

/* Window styles. */
#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_GROUP 0x00010000u
#define WS_TABSTOP 0x00020000u
#define CS_SIZEREDRAW 0x00000004u

/* Frame creation flags and frame child ids. */
#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_MENU 0x00000004u
#define FCF_SIZEBORDER 0x00000008u
#define FCF_MINBUTTON 0x00000010u
#define FCF_MAXBUTTON 0x00000020u
#define FCF_DLGBORDER 0x00000200u
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

/* WinSetWindowPos flags. */
#define SWP_SIZE 0x0001u
#define SWP_MOVE 0x0002u
#define SWP_ZORDER 0x0004u
#define SWP_SHOW 0x0008u
#define SWP_HIDE 0x0010u
#define SWP_ACTIVATE 0x0080u

/* WinQueryWindow relations. */
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

/* Window words beyond the class's own. */
#define QWL_USER (-4)
#define QWS_ID (-1)
#define QWL_STYLE (-2)

/* WinQuerySysValue. */
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21

/* Preset classes. */
#define WC_FRAME ((const char *)0xffff0001)
#define WC_BUTTON ((const char *)0xffff0003)
#define WC_STATIC ((const char *)0xffff0005)
#define WC_ENTRYFIELD ((const char *)0xffff0006)
#define WC_MENU ((const char *)0xffff0004)
#define WC_LISTBOX ((const char *)0xffff0007)

/* Button styles and notifications. */
#define BS_PUSHBUTTON 0
#define BS_CHECKBOX 1
#define BS_AUTOCHECKBOX 2
#define BS_RADIOBUTTON 3
#define BS_AUTORADIOBUTTON 4
#define BS_DEFAULT 0x0400
#define BN_CLICKED 1
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_OTHER 0

/* Static styles. */
#define SS_TEXT 0x0001
#define SS_ICON 0x0003
#define SS_GROUPBOX 0x0005
#define DT_CENTER 0x0100
#define DT_WORDBREAK 0x4000

/* Entry fields. */
#define EN_CHANGE 0x0004
#define EM_SETTEXTLIMIT 0x0143

/* List boxes. */
#define LS_MULTIPLESEL 0x0001
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016A
#define LM_SEARCHSTRING 0x016B
#define LM_DELETEALL 0x016E
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)
#define LIT_FIRST (-1)
#define LIT_NONE (-1)
#define LIT_MEMERROR (-2)
#define LIT_ERROR (-3)
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004
#define LN_SELECT 1
#define LN_ENTER 5

/* Message boxes. */
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_QUERY 0x0010
#define MB_WARNING 0x0020
#define MB_INFORMATION 0x0030
#define MB_ERROR 0x0040
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xffff

/* Dialogs. */
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff

/* System menu entries and commands. */
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008
#define SC_SYSMENU 0x8007
#define SC_TASKMANAGER 0x8011
#define SC_HIDE 0x8015
#define MIT_ERROR ((USHORT)-1)
#define MIT_END ((SHORT)-1)
#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_QUERYITEMCOUNT 0x0184
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMTEXT 0x018B
#define MM_SETITEMTEXT 0x018E
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192
#define MIA_CHECKED 0x2000
#define MIS_TEXT 0x0001
#define MIS_SUBMENU 0x0010
#define MIA_DISABLED 0x4000
#define MIS_SEPARATOR 0x0004

typedef struct {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
} MENUITEM;

/* Colours (indexes). */
#define CLR_BACKGROUND 0
#define CLR_BLUE 1
#define CLR_RED 2
#define CLR_PINK 3
#define CLR_GREEN 4
#define CLR_CYAN 5
#define CLR_YELLOW 6
#define CLR_NEUTRAL 7
#define CLR_DARKGRAY 8
#define CLR_WHITE (-2)
#define CLR_BLACK (-1)
#define PP_FOREGROUNDCOLORINDEX 2

/* Profiles. */
#define HINI_PROFILE ((HINI)0)
#define HINI_USERPROFILE ((HINI)-1)
#define HINI_SYSTEMPROFILE ((HINI)-2)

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
#define PM_REMOVE 1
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

/* Windows. */
KQZAPI HWND WinCreateWindow(HWND hwndParent, const char *pszClass, const char *pszName, ULONG flStyle,
                            LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                            ULONG id, void *pCtlData, void *pPresParams);
KQZAPI HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG *pflCreateFlags, const char *pszClientClass,
                               const char *pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                               HWND *phwndClient);
KQZAPI BOOL WinDestroyWindow(HWND hwnd);
KQZAPI BOOL WinIsWindow(HAB hab, HWND hwnd);
KQZAPI HWND WinQueryWindow(HWND hwnd, LONG cmd);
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
KQZAPI ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, const char *pszText, const char *pszCaption,
                           ULONG idWindow, ULONG flStyle);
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
KQZAPI BOOL WinDrawBitmap(HPS hps, HBITMAP hbm, const RECTL *prclSrc, const POINTL *pptlDst, LONG clrFore,
                          LONG clrBack, ULONG fl);
#define DBM_NORMAL 0
#define DRO_OUTLINE 1
#define DRO_FILL 2

/* National language: upper-casing, collation and code-page translation of text.
   A code page or country of 0 is the process's. */
#define WCS_ERROR 0
#define WCS_EQ 1
#define WCS_LT 2
#define WCS_GT 3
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

KQZ_END_C

#endif
