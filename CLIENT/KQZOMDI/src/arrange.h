/*
 * The arithmetic of cascades and tiles, apart from the display it runs on:
 * the sizes of borders, title bar and buttons come in as metrics, so that
 * the positions can be checked for any display. All of it is 16-bit signed
 * arithmetic with truncating division, as the frames' positions are.
 */
#ifndef KQZ_MDI_ARRANGE_H
#define KQZ_MDI_ARRANGE_H

#include "kqzomdi.h"

#include <cstddef>

namespace kqz::mdi {

struct Metrics {
    int16_t borderX = 1, borderY = 1;         // the thin border around a frame
    int16_t sizeBorderX = 4, sizeBorderY = 4; // the sizing border
    int16_t titleBar = 20;                    // the title bar's height
    int16_t minMaxWidth = 40;                 // the minimise/maximise control's width
};

// The display's metrics, taken once.
const Metrics &DisplayMetrics();

bool CascadePositions(const RECTL &r, size_t count, SWP *table, const Metrics &m);
bool TilePositions(const RECTL &r, size_t count, SWP *table, const Metrics &m);

} // namespace kqz::mdi

#endif
