/*
 * Window layer: the switch list.
 *
 * The window list of a root: one entry per program window that asks for one,
 * seen by every process of the root.
 */
#ifndef KQZ_WIN_SWITCH_H
#define KQZ_WIN_SWITCH_H

#include "win_base.h"

KQZ_BEGIN_C

typedef uint32_t HSWITCH;

/* The switch list (window list) of the root. */
#define SWL_INVISIBLE   0x01
#define SWL_GRAYED      0x02
#define SWL_VISIBLE     0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE    0x02
#define MAXNAMEL        60
typedef struct {
    HWND hwnd;
    HWND hwndIcon;
    uint32_t hprog;
    PID idProcess;
    ULONG idSession;
    ULONG uchVisibility;
    ULONG fbJump;
    char szSwtitle[MAXNAMEL + 4];
    ULONG bProgType;
} SWCNTRL;
KQZAPI HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl);
KQZAPI ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl);
KQZAPI ULONG WinRemoveSwitchEntry(HSWITCH hsw);
/* The entry of a window, or with a null window the first entry of process pid. */
KQZAPI HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
KQZAPI ULONG WinQuerySwitchEntry(HSWITCH hsw, SWCNTRL *pswctl);

KQZ_END_C

#endif
