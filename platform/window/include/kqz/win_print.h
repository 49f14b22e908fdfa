/*
 * Window layer: printing.
 *
 * A device context for a printer (or a PDF file) and a presentation space on it,
 * drawn with the calls of win_gpi.h, a page at a time.
 */
#ifndef KQZ_WIN_PRINT_H
#define KQZ_WIN_PRINT_H

#include "win_base.h"

KQZ_BEGIN_C

typedef uint32_t HDC;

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

KQZ_END_C

#endif
