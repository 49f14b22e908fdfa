/*
 * Window layer: the system's window calls (Win*, Gpi*, Prf*) over Qt 6.
 *
 * A window's procedure runs on the thread that created it, with that thread's
 * message queue; the Qt widgets that show windows live on one GUI thread that
 * the layer starts when the first visible window is made. Window handles are
 * 32-bit ids valid on the whole machine for one root: WinPostMsg reaches a
 * window of another process of the same root. Coordinates are the system's:
 * origin at the lower-left corner of the parent, y growing upwards.
 *
 * This header gathers the parts, one per area: win_base.h has the handles,
 * messages and core calls, and each other part names its area at its top.
 */
#ifndef KQZ_WIN_H
#define KQZ_WIN_H

#include "win_base.h"
#include "win_input.h"
#include "win_frame.h"
#include "win_menu.h"
#include "win_controls.h"
#include "win_container.h"
#include "win_notebook.h"
#include "win_mle.h"
#include "win_dialog.h"
#include "win_gpi.h"
#include "win_nls.h"
#include "win_prf.h"
#include "win_accel.h"
#include "win_help.h"
#include "win_print.h"
#include "win_clip.h"
#include "win_switch.h"
#include "win_pointer.h"
#include "win_driver.h"
#include "win_watch.h"
#include "win_harderr.h"

#endif
