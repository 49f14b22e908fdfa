/*
 * Window layer: multi-line edits.
 *
 * Text with line ends, selection, import and export through a buffer of the
 * caller's, and the clipboard.
 */
#ifndef KQZ_WIN_MLE_H
#define KQZ_WIN_MLE_H

#include "win_base.h"

KQZ_BEGIN_C

/* The multi-line edit class. */
#define WC_MLE ((const char *)0xffff000A)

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

KQZ_END_C

#endif
