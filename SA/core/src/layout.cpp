#include "kqzsacore.h"

#include "kqz/bytes.h"

namespace kqz::sa {

std::string EncodeLayout(const WindowLayout &layout)
{
    bytes::Writer w(bytes::Order::Little);
    for (const WindowSlot &s : layout) {
        w.U32(static_cast<uint32_t>(s.x));
        w.U32(static_cast<uint32_t>(s.y));
        w.U32(static_cast<uint32_t>(s.cx));
        w.U32(static_cast<uint32_t>(s.cy));
        w.U32(s.flags);
        w.U32(static_cast<uint32_t>(s.screenCx));
        w.U32(static_cast<uint32_t>(s.screenCy));
        w.U32(s.view);
    }
    return w.Bytes();
}

bool DecodeLayout(const void *data, size_t size, WindowLayout *out)
{
    if (!data || size != kLayoutRecordBytes)
        return false;
    bytes::Reader r(data, size, bytes::Order::Little);
    WindowLayout layout;
    for (WindowSlot &s : layout) {
        uint32_t v[8] = {};
        for (uint32_t &f : v)
            r.U32(f);
        s.x = static_cast<int32_t>(v[0]);
        s.y = static_cast<int32_t>(v[1]);
        s.cx = static_cast<int32_t>(v[2]);
        s.cy = static_cast<int32_t>(v[3]);
        s.flags = v[4];
        s.screenCx = static_cast<int32_t>(v[5]);
        s.screenCy = static_cast<int32_t>(v[6]);
        s.view = v[7];
    }
    if (!r.Ok())
        return false;
    *out = layout;
    return true;
}

void MergeSavedSlots(const WindowLayout &read, WindowLayout *table)
{
    for (size_t i = 0; i < kLayoutSlots; ++i)
        if (read[i].Used())
            (*table)[i] = read[i];
}

namespace {

// The frame's place inside an outer rectangle.
Rect Inside(const Decorations &d, const Rect &outer)
{
    return {outer.x + d.left, outer.y + d.bottom, outer.cx - d.left - d.right, outer.cy - d.top - d.bottom};
}

// The height of the title bar a person sees: the window system's, else the frame's own.
int32_t TitleBarHeight(const ScreenMetrics &screen, const Decorations &d)
{
    return d.top > 0 ? d.top : screen.titleBar;
}

} // namespace

Rect KeepTitleBarOnScreen(const ScreenMetrics &screen, const Rect &frame, const Decorations &d)
{
    Rect r = frame;
    const int64_t outerTop = int64_t{r.y} + r.cy + d.top;
    if (outerTop > screen.cy)
        r.y = static_cast<int32_t>(r.y - (outerTop - screen.cy));
    const int64_t barFoot = int64_t{r.y} + r.cy + d.top - TitleBarHeight(screen, d);
    if (barFoot < 0)
        r.y = static_cast<int32_t>(r.y - barFoot);
    const int64_t outerLeft = int64_t{r.x} - d.left, outerRight = int64_t{r.x} + r.cx + d.right;
    if (outerRight <= 0)
        r.x = d.left;
    else if (outerLeft >= screen.cx)
        r.x = screen.cx - r.cx - d.right;
    return r;
}

MainPlace MainWindowPlace(const WindowSlot &slot0, bool layoutRead, const ScreenMetrics &screen,
                          const Decorations &decor)
{
    MainPlace p;
    if (layoutRead && slot0.Used() && slot0.screenCx == screen.cx) {
        p.rect = KeepTitleBarOnScreen(screen, {slot0.x, slot0.y, slot0.cx, slot0.cy}, decor);
        p.view = slot0.view;
    } else {
        Rect outer;
        outer.cx = static_cast<int32_t>(static_cast<int64_t>(screen.cx) * 90 / 100);
        outer.cy = static_cast<int32_t>(static_cast<int64_t>(screen.cy) * 40 / 100);
        outer.x = (screen.cx - outer.cx) / 2;
        outer.y = screen.cy - outer.cy;
        p.rect = Inside(decor, outer);
        p.view = kViewIcon;
    }
    p.maximized = layoutRead && (slot0.flags & kSlotMaximized) != 0;
    return p;
}

WindowSlot SlotFromFrame(const Rect &shown, const Rect &restore, bool minimized, bool maximized,
                         const ScreenMetrics &screen, uint32_t view)
{
    WindowSlot s;
    const Rect &r = minimized || maximized ? restore : shown;
    s.x = r.x;
    s.y = r.y;
    s.cx = r.cx;
    s.cy = r.cy;
    s.flags = minimized ? 0 : maximized ? kSlotMaximized : 0;
    s.screenCx = screen.cx;
    s.screenCy = screen.cy;
    s.view = view;
    return s;
}

Rect PlaceBesideRecord(const ScreenMetrics &screen, const Rect *frame, const Rect &record, const Decorations &d)
{
    Rect r = Inside(d, {screen.cx / 4, screen.cy / 4, screen.cx / 2, screen.cy / 2});
    if (!frame)
        return r;
    int32_t ax = frame->x + screen.border;
    int32_t ay = frame->y + frame->cy - screen.titleBar;
    const bool answered = record.cx != 0 || record.cy != 0 || record.x != 0 || record.y != 0;
    if (answered) {
        ax = frame->x + record.x + screen.border + record.cx / 2;
        ay = frame->y + record.y + record.cy / 2;
    }
    const int32_t right = record.x + record.cx, top = record.y + record.cy;
    // The outer rectangle's edges go where the rule puts the window's.
    if (ax >= screen.cx / 2)
        r.x = ax - r.cx - (right == 0 ? screen.border : 0) - d.right;
    else
        r.x = ax + (right == 0 ? screen.titleBar : 0) + d.left;
    if (ay >= screen.cy / 2)
        r.y = ay - r.cy + (top == 0 ? -screen.border : screen.border) - d.top;
    else
        r.y = ay + screen.border + (top == 0 ? screen.border : 0) + d.bottom;
    return KeepTitleBarOnScreen(screen, r, d);
}

CascadePlace CascadeBelow(const ScreenMetrics &desktop, int32_t cx, int32_t cy, size_t liveBefore, int32_t headTop,
                          const Decorations &d)
{
    CascadePlace p;
    p.x = (desktop.cx - (cx + d.left + d.right)) / 2 + d.left;
    if (liveBefore == 0)
        p.y = desktop.cy - cy - desktop.titleBar - d.top;
    else
        p.y = headTop - static_cast<int32_t>(liveBefore) * (desktop.titleBar + desktop.border) - cy;
    p.centre = p.y + cy + d.top - TitleBarHeight(desktop, d) / 2 < 0;
    return p;
}

} // namespace kqz::sa
