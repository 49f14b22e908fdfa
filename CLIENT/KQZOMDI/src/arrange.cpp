/*
 * Computes where child frames go when they are cascaded or tiled, writing one position record per
 * child. The exported entries check the rectangle pointer, fetch the display's metrics and hand
 * over to CascadePositions or TilePositions, which only calculate and move no window. Both let the
 * outer frames stick out of the rectangle by the thin border. Place stores the finished numbers
 * and leaves the record's window handle alone, so the caller's table must hold at least as many
 * records as there are children.
 */
#include "arrange.h"

#include "kqz/win.h"

namespace kqz::mdi {
namespace {

using S = int16_t;

S s16(long v)
{
    return static_cast<S>(v);
}

void Place(SWP &swp, S x, S y, S cx, S cy)
{
    swp.fl = SWP_MOVE | SWP_SIZE;
    swp.x = x;
    swp.y = y;
    swp.cx = cx;
    swp.cy = cy;
}

} // namespace

// The first call fills the static and later calls share it, so a display setting changed
// afterwards is not picked up. The thin border is not queried and keeps the struct's default of 1.
const Metrics &DisplayMetrics()
{
    static const Metrics m = [] {
        Metrics d;
        d.sizeBorderX = s16(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER));
        d.sizeBorderY = s16(WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER));
        d.titleBar = s16(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
        // Two buttons of title-bar height side by side.
        d.minMaxWidth = s16(2 * d.titleBar);
        return d;
    }();
    return m;
}

bool CascadePositions(const RECTL &rIn, size_t count, SWP *table, const Metrics &m)
{
    if (!table || count == 0)
        return false;
    const S left = s16(rIn.xLeft - m.borderX), right = s16(rIn.xRight + m.borderX);
    const S bottom = s16(rIn.yBottom - m.borderY), top = s16(rIn.yTop + m.borderY);
    const S dx = s16(m.minMaxWidth / 2 + m.sizeBorderX + 2);
    const S dy = s16(m.titleBar + m.sizeBorderY - m.borderY);
    const S H = s16(top - bottom), W = s16(right - left);
    if (dy < 1)
        return false;
    // The offsets take at most about a third of the height.
    const S n = s16((H - (2 * H) / 3) / dy);
    // The width gives up half a step so that the shifted runs still end inside. With the default
    // metrics and a 640 by 400 rectangle, W is 642, H 402, dx 26 and dy 23, so n is 5, w is 499
    // and h is 287.
    const S w = s16(W - dx / 2 - n * dx), h = s16(H - n * dy);
    if (n < 1 || w < 1 || h < 1)
        return false;
    const size_t N = static_cast<size_t>(n) + 1;
    if (count <= N) {
        // The last child on top at the top left, each earlier one a step deeper.
        for (size_t k = 0; k < count; ++k) {
            const S step = s16(static_cast<long>(count - 1 - k));
            Place(table[k], s16(left + step * dx), s16(top - h - step * dy), w, h);
        }
        return true;
    }
    // Full runs from the deepest position up to the top left, and between
    // them runs of N - 1 offset by half a step, until every child is placed.
    const S deepX = s16(left + (N - 1) * dx), deepY = s16(top - h - (N - 1) * dy);
    size_t k = 0;
    for (bool full = true; k < count; full = !full) {
        const size_t run = full ? N : N - 1;
        S x = full ? deepX : s16(deepX + dx / 2), y = full ? deepY : s16(deepY + dy / 2);
        for (size_t i = 0; i < run && k < count; ++i, ++k) {
            Place(table[k], x, y, w, h);
            x = s16(x - dx);
            y = s16(y + dy);
        }
    }
    return true;
}

bool TilePositions(const RECTL &r, size_t count, SWP *table, const Metrics &m)
{
    if (!table || count == 0)
        return false;
    const S W = s16(r.xRight - r.xLeft), H = s16(r.yTop - r.yBottom);
    const S left = s16(r.xLeft), bottom = s16(r.yBottom);
    const S bw = m.borderX, bh = m.borderY;
    long C = 1;
    if (count > 64516)
        C = 255;
    else
        while (static_cast<size_t>(C * C) < count)
            ++C;
    // E counts the empty cells of a C by C grid. With C or more of them a whole row is dropped: 5
    // children give C = 3, E = 4, so F = 1 full row and s = 1 column without a last-row frame.
    const long E = C * C - static_cast<long>(count);
    long F, s;
    if (E >= C) {
        F = C - 2;
        s = E - C;
    } else {
        F = C - 1;
        s = E;
    }
    S x = s16(left - bw);
    for (long i = 0; i < C; ++i) {
        // Edges come from the whole width, so truncation never adds up to a gap: width 100 in
        // three columns splits at 33, 66 and 100.
        const S rightEdge = s16(left + W * (i + 1) / C + bw);
        const S cx = s16(rightEdge - x);
        // F is 0 only for one or two children, where s is 0 too, so the division by F below is not
        // reached then.
        if (i < s) {
            // Only the full rows, the bottom one first.
            S y = s16(bottom - bh);
            for (long j = F - 1; j >= 0; --j) {
                const S topEdge = s16(bottom + H * (F - j) / F + bh);
                Place(table[C * j + i], x, y, cx, s16(topEdge - y));
                y = s16(topEdge - bh);
            }
        } else {
            // The last row, then the full rows above it.
            S y = s16(bottom - bh);
            S cy = s16(2 * bh + H / (F + 1));
            Place(table[C * F + (i - s)], x, y, cx, cy);
            S topEdge = s16(y + cy);
            for (long j = F - 1; j >= 0; --j) {
                y = s16(topEdge - bh);
                topEdge = s16(bottom + H * (F - j + 1) / (F + 1) + bh);
                Place(table[C * j + i], x, y, cx, s16(topEdge - y));
            }
        }
        x = s16(rightEdge - bw);
    }
    return true;
}

} // namespace kqz::mdi

KQZ_BEGIN_C

BOOL MDISetCascadePositions(const RECTL *prcl, USHORT cChildren, SWP *pswp)
{
    return prcl && kqz::mdi::CascadePositions(*prcl, cChildren, pswp, kqz::mdi::DisplayMetrics()) ? TRUE : FALSE;
}

BOOL MDISetTilePositions(const RECTL *prcl, USHORT cChildren, SWP *pswp)
{
    return prcl && kqz::mdi::TilePositions(*prcl, cChildren, pswp, kqz::mdi::DisplayMetrics()) ? TRUE : FALSE;
}

KQZ_END_C
