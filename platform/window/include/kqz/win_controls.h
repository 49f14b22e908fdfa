/*
 * Window layer: controls.
 *
 * Buttons, statics, entry fields, list boxes (also owner-drawn), combination
 * boxes, spin buttons, sliders (also progress bars) and value sets: their
 * classes, styles, messages and notifications. Containers, notebooks and
 * multi-line edits have parts of their own.
 */
#ifndef KQZ_WIN_CONTROLS_H
#define KQZ_WIN_CONTROLS_H

#include "win_base.h"

KQZ_BEGIN_C

/* Preset classes of the simple controls. */
#define WC_BUTTON     ((const char *)0xffff0003)
#define WC_STATIC     ((const char *)0xffff0005)
#define WC_ENTRYFIELD ((const char *)0xffff0006)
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
/* The first line the list shows: as the view was last scrolled, LIT_NONE when empty. */
#define LM_QUERYTOPINDEX   0x016D
#define LM_DELETEALL       0x016E
#define LIT_END            (-1)
#define LIT_SORTASCENDING  (-2)
#define LIT_SORTDESCENDING (-3)
#define LIT_FIRST          (-1)
#define LIT_NONE           (-1)
#define LIT_MEMERROR       (-2)
#define LIT_ERROR          (-3)
#define LSS_SUBSTRING      0x0001
#define LSS_PREFIX         0x0002
#define LSS_CASESENSITIVE  0x0004
#define LN_SELECT          1
#define LN_ENTER           5

/* Owner-drawn list boxes: the owner gets WM_MEASUREITEM (mp1 the id; answer the line
   height in the low word) and WM_DRAWITEM (mp1 the id, mp2 an OWNERITEM; answer TRUE
   when it drew the line). */
#define LS_OWNERDRAW   0x0002
#define WM_MEASUREITEM 0x0036
#define WM_DRAWITEM    0x0037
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

/* Combination boxes, spin buttons, sliders and value sets: their classes. */
#define WC_COMBOBOX   ((const char *)0xffff0002)
#define WC_SPINBUTTON ((const char *)0xffff0020)
#define WC_SLIDER     ((const char *)0xffff0026)
#define WC_VALUESET   ((const char *)0xffff0027)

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

KQZ_END_C

#endif
