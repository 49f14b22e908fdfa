/*
 * KQZOMDI: multiple-document frames over the platform's plain frames. This
 * part holds the arrangement of an MDI client's children: the positions of a
 * cascade and of tiles within a rectangle, in the platform's coordinates
 * (origin at the lower left, y growing upwards). Each entry fills one window
 * position record per child (move and size) and answers 1, or 0 when the
 * rectangle leaves the children no room (nothing is changed then).
 */
#ifndef KQZOMDI_H
#define KQZOMDI_H

#include "kqz/win_base.h"

KQZ_BEGIN_C

/* The most children one arrangement places (the size of its tables). */
#define MDI_MAX_POSITIONS 205

KQZAPI BOOL MDISetCascadePositions(const RECTL *prcl, USHORT cChildren, SWP *pswp);
KQZAPI BOOL MDISetTilePositions(const RECTL *prcl, USHORT cChildren, SWP *pswp);

KQZ_END_C

#endif
