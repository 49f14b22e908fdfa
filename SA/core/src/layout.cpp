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

MainPlace MainWindowPlace(const WindowSlot &slot0, bool layoutRead, const ScreenMetrics &screen)
{
    MainPlace p;
    if (layoutRead && slot0.Used() && slot0.screenCx == screen.cx) {
        p.rect = {slot0.x, slot0.y, slot0.cx, slot0.cy};
        p.view = slot0.view;
    } else {
        p.rect.cx = static_cast<int32_t>(static_cast<int64_t>(screen.cx) * 90 / 100);
        p.rect.cy = static_cast<int32_t>(static_cast<int64_t>(screen.cy) * 40 / 100);
        p.rect.x = (screen.cx - p.rect.cx) / 2;
        p.rect.y = screen.cy - p.rect.cy;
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

Rect PlaceBesideRecord(const ScreenMetrics &screen, const Rect *frame, const Rect &record)
{
    Rect r{screen.cx / 4, screen.cy / 4, screen.cx / 2, screen.cy / 2};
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
    if (ax >= screen.cx / 2)
        r.x = ax - r.cx - (right == 0 ? screen.border : 0);
    else
        r.x = ax + (right == 0 ? screen.titleBar : 0);
    if (ay >= screen.cy / 2)
        r.y = ay - r.cy + (top == 0 ? -screen.border : screen.border);
    else
        r.y = ay + screen.border + (top == 0 ? screen.border : 0);
    return r;
}

CascadePlace CascadeBelow(const ScreenMetrics &desktop, int32_t cx, int32_t cy, size_t liveBefore, int32_t headTop)
{
    CascadePlace p;
    p.x = (desktop.cx - cx) / 2;
    if (liveBefore == 0)
        p.y = desktop.cy - cy - desktop.titleBar;
    else
        p.y = headTop - static_cast<int32_t>(liveBefore) * (desktop.titleBar + desktop.border) - cy;
    p.centre = p.y + cy - desktop.titleBar / 2 < 0;
    return p;
}

} // namespace kqz::sa
