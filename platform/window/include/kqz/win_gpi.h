/*
 * Window layer: presentation spaces and drawing.
 *
 * A presentation space draws in a window while it is painted (or on a printer,
 * see win_print.h): colours, lines, boxes, text and bitmaps from resource
 * modules.
 */
#ifndef KQZ_WIN_GPI_H
#define KQZ_WIN_GPI_H

#include "win_base.h"

KQZ_BEGIN_C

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
#define CLR_DARKBLUE            9
#define CLR_DARKRED             10
#define CLR_DARKPINK            11
#define CLR_DARKGREEN           12
#define CLR_DARKCYAN            13
#define CLR_BROWN               14
#define CLR_PALEGRAY            15
#define CLR_DEFAULT             (-3)
#define CLR_WHITE               (-2)
#define CLR_BLACK               (-1)
#define PP_FOREGROUNDCOLORINDEX 2

/* The screen's presentation space, for measuring text in the font windows draw with; each
   one taken is given back with WinReleasePS. */
KQZAPI HPS WinGetScreenPS(HWND hwndDesktop);
KQZAPI BOOL WinReleasePS(HPS hps);
/* The font's metrics (the fields below are filled; the rest are 0) and a text's box: the
   corners relative to the start of its baseline, then where a following text would start. */
typedef struct {
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lMaxBaselineExt;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmHeight;
} FONTMETRICS;
#define TXTBOX_TOPLEFT     0
#define TXTBOX_BOTTOMLEFT  1
#define TXTBOX_TOPRIGHT    2
#define TXTBOX_BOTTOMRIGHT 3
#define TXTBOX_CONCAT      4
#define TXTBOX_COUNT       5
KQZAPI BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS *pfmMetrics);
KQZAPI BOOL GpiQueryTextBox(HPS hps, LONG cchString, const char *pchString, LONG cPoints, POINTL *aptlPoints);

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
#define DBM_NORMAL 0

/* Bitmaps made from pixels in memory, drawn with WinDrawBitmap as one picture. The header
   gives the bitmap's size; with CBM_INIT its pixels are copied from pbInitData, laid out as
   pbmiInfoTable says: rows from the bottom up, each padded to a multiple of 4 bytes, each
   pixel blue, green, red (24 bits) or blue, green, red and a byte not used (32 bits); the
   info table's size is the bitmap's. Without CBM_INIT the bitmap is white. Each side is 1 to
   BITMAP_EXTENT_MAX pixels. The presentation space is not needed (0): bitmaps belong to no
   device, and each one made is given back with GpiDeleteBitMap. WinDrawBitmap puts a
   bitmap's lower-left corner at the point; what falls outside the space is left out. */
typedef struct {
    ULONG cbFix; /* sizeof(BITMAPINFOHEADER2) */
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;   /* 1 */
    USHORT cBitCount; /* 24 or 32 */
} BITMAPINFOHEADER2;
typedef BITMAPINFOHEADER2 BITMAPINFO2; /* colour tables are not taken */
#define CBM_INIT          0x0004
#define BITMAP_EXTENT_MAX 32767
KQZAPI HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2 *pbmpNew, ULONG flOptions, const void *pbInitData,
                               const BITMAPINFO2 *pbmiInfoTable);
#define DRO_OUTLINE     1
#define DRO_FILL        2
#define DRO_OUTLINEFILL 3

/* Arcs and areas. An arc is the unit circle through the arc parameters'
 * transform (x = P cos t + R sin t, y = S sin t + Q cos t; by default P and
 * S are 1, Q and R 0: a circle) times a multiplier, about its centre. Angles and multipliers are fixed-point numbers (16.16). Between
 * GpiBeginArea and GpiEndArea, moves, lines and arcs make the area's boundary
 * instead of drawing; GpiEndArea fills the area in the current colour and,
 * with BA_BOUNDARY, draws its boundary in it as well. */
typedef LONG FIXED;
#define MAKEFIXED(intpart, fractpart) ((FIXED)(((LONG)(intpart) << 16) | (fractpart)))
typedef struct ARCPARAMS {
    LONG lP;
    LONG lQ;
    LONG lR;
    LONG lS;
} ARCPARAMS;
#define BA_NOBOUNDARY 0x0000
#define BA_BOUNDARY   0x0001
KQZAPI BOOL GpiSetArcParams(HPS hps, const ARCPARAMS *parcpArcParams);
/* A whole arc about the current position (DRO_OUTLINE, DRO_FILL or both). */
KQZAPI LONG GpiFullArc(HPS hps, LONG lControl, FIXED fxMultiplier);
/* A line from the current position to the arc's start, then the arc; the
 * current position is the arc's end. */
KQZAPI LONG GpiPartialArc(HPS hps, const POINTL *pptlCenter, FIXED fxMultiplier, FIXED fxStartAngle,
                          FIXED fxSweepAngle);
KQZAPI BOOL GpiBeginArea(HPS hps, ULONG flOptions);
KQZAPI LONG GpiEndArea(HPS hps);

KQZ_END_C

#endif
