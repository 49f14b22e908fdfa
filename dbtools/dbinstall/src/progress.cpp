/*
 * The progress bar of the status window: a scale from 0 to 100 percent with
 * ticks and labels, a caption under it, and a red bar for the program's
 * counter. The counter is the program's, not the window's, so a bar made
 * again (or a second worker run) goes on where it stood.
 */
#include <atomic>
#include <string>

#include "dbinstall.h"
#include "kqz/win_gpi.h"

namespace kqz::dbinst {
namespace {

constexpr int kFull = 100;
constexpr int kTicks = 8;
constexpr LONG kLongTick = 10;
constexpr LONG kShortTick = 5;
constexpr LONG kLabelInset = 11;

std::atomic<int> g_counter{0};
std::string g_caption;

void Line(HPS ps, LONG x0, LONG y0, LONG x1, LONG y1)
{
    POINTL a{x0, y0}, b{x1, y1};
    GpiMove(ps, &a);
    GpiLine(ps, &b);
}

void Text(HPS ps, LONG x, LONG y, const char *s)
{
    POINTL at{x, y};
    GpiCharStringAt(ps, &at, static_cast<LONG>(std::char_traits<char>::length(s)), s);
}

void DrawBar(HPS ps, LONG cx, LONG cy, LONG em)
{
    const int counter = g_counter.load();
    if (counter == 0)
        return;
    POINTL from{em + 1, cy - 2};
    GpiSetColor(ps, CLR_RED);
    GpiMove(ps, &from);
    POINTL to{ProgressBarEnd(cx, em, counter), cy / 2 + 1};
    GpiBox(ps, DRO_FILL, &to, 0, 0);
}

void Paint(HWND hwnd)
{
    RECTL r{};
    HPS ps = WinBeginPaint(hwnd, 0, &r);
    RECTL all{};
    WinQueryWindowRect(hwnd, &all);
    const LONG cx = all.xRight, cy = all.yTop;
    FONTMETRICS fm{};
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    const LONG em = fm.lMaxCharInc, emHeight = fm.lEmHeight, descent = fm.lMaxDescender;
    WinFillRect(ps, &all, CLR_WHITE);
    GpiSetColor(ps, CLR_BLACK);
    POINTL corner{em, cy - 1};
    GpiMove(ps, &corner);
    POINTL opposite{cx - em, cy / 2};
    GpiBox(ps, DRO_OUTLINE, &opposite, 0, 0);
    // Ticks every eighth of the scale, the positions accumulated as fractions.
    const LONG span = cx - 2 * em;
    for (int i = 0;; ++i) {
        const LONG x = em + span * i / kTicks;
        if (x > cx - em || i > kTicks)
            break;
        Line(ps, x, cy / 2, x, cy / 2 - (i % 2 == 0 ? kLongTick : kShortTick));
    }
    const LONG labelY = cy / 2 - kLongTick - emHeight;
    Text(ps, kLabelInset, labelY, "0%");
    Text(ps, cx / 2 - em + kLabelInset, labelY, "50%");
    Text(ps, cx - 2 * em - kLabelInset, labelY, "100%");
    // The caption centred in the strip under the scale.
    POINTL box[TXTBOX_COUNT] = {};
    const LONG n = static_cast<LONG>(g_caption.size());
    GpiQueryTextBox(ps, n, g_caption.c_str(), TXTBOX_COUNT, box);
    const LONG width = box[TXTBOX_CONCAT].x;
    Text(ps, (cx - width) / 2, descent, g_caption.c_str());
    DrawBar(ps, cx, cy, em);
    WinEndPaint(ps);
}

MRESULT ProgressProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kProgressIncrement: {
        const int now = g_counter += static_cast<int>(LONGFROMMP(mp1));
        // The bar's reach as text too, for whoever reads the window rather than looks at it.
        WinSetWindowText(hwnd, (std::to_string(now > kFull ? kFull : now) + "%").c_str());
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return nullptr;
    }
    case WM_PAINT: Paint(hwnd); return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

LONG ProgressBarEnd(LONG cx, LONG em, int counter)
{
    const int p = counter > kFull ? kFull : counter;
    LONG x = (cx - 2 * em) * p / kFull + em;
    return x > cx - em - 1 ? cx - em - 1 : x;
}

int ProgressCounter()
{
    return g_counter.load();
}

bool RegisterProgress(HAB hab, const instep::StepFrame &frame)
{
    g_caption = instep::LoadResourceString(frame, kStrCaption);
    return WinRegisterClass(hab, kProgressClass, ProgressProc, CS_SIZEREDRAW, sizeof(void *));
}

} // namespace kqz::dbinst
