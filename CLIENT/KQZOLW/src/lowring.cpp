// The viewer ring's two buttons in the title-bar row of a library object
// window's frame: created once per window, moved in and out of the frame.
#include "lowdata.h"
#include "partners.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzoar.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <algorithm>
#include <cstring>

namespace kqz::low {

namespace {

constexpr const char *kButtonClass = "MDV Button";
constexpr ULONG kButtonId = 22002;
constexpr ULONG kCmdNext = 11097, kCmdPrevious = 11098;
constexpr ULONG kNextNormal = 24020, kNextPressed = 24021, kNextDisabled = 24024, kPrevNormal = 24022,
                kPrevPressed = 24023, kPrevDisabled = 24025;
constexpr ULONG kMsgLogBitmap = 6511;

// The state of one button, kept in its window words. current is one of the other three handles and
// owns nothing, so only normal, pressed and disabled are deleted.
struct RingButton {
    HBITMAP current = 0, normal = 0, pressed = 0, disabled = 0;
    ULONG command = 0;
};

RingButton *ButtonOf(HWND h)
{
    // Offset 0 is the space reserved by the sizeof(void *) in WinRegisterClass. The result is null
    // until MakeButton stores the record, and again after WM_DESTROY.
    return static_cast<RingButton *>(WinQueryWindowPtr(h, 0));
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    RingButton *b = ButtonOf(hwnd);
    switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
        if (!b)
            return MRFROMLONG(1);
        if (!WinIsWindowEnabled(hwnd)) {
            WinAlarm(HWND_DESKTOP, WA_ERROR);
            return MRFROMLONG(1);
        }
        // Stepping the ring is the ring's own (when there is one); the
        // button shows its state.
        if (msg == WM_BUTTON1UP)
            if (const Ring &r = Bound().ring; r.cycle)
                r.cycle(b->command == kCmdNext ? MDV_CYCLE_NEXT : MDV_CYCLE_PREVIOUS);
        b->current = msg == WM_BUTTON1DOWN ? b->pressed : b->normal;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMLONG(1);
    case WM_PAINT: {
        RECTL r{};
        HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(ps, &r, 0);
        // A button with no record or no loaded picture is painted as a plain filled square.
        if (b && b->current) {
            POINTL at{r.xLeft, r.yBottom};
            WinDrawBitmap(ps, b->current, nullptr, &at, 0, 0, DBM_NORMAL);
        }
        WinEndPaint(ps);
        return MRFROMLONG(0);
    }
    case WM_DESTROY:
        if (b) {
            for (HBITMAP h : {b->normal, b->pressed, b->disabled})
                if (h && !GpiDeleteBitMap(h))
                    DALogError("lo_ring", 0, kMsgLogBitmap, 0, DA_TEXT_NO_INSERTS, "GpiDeleteBitMap", nullptr);
            // The window word is cleared before the delete, so messages that follow find no
            // record.
            WinSetWindowPtr(hwnd, 0, nullptr);
            delete b;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Creates one button as a child of the frame with no size; the frame's WM_FORMATFRAME gives it its
// place. If only the record cannot be allocated, the window is still returned.
HWND MakeButton(LowData *d, ULONG command, ULONG normal, ULONG pressed, ULONG disabled)
{
    HWND h = WinCreateWindow(d->frame, kButtonClass, "", WS_VISIBLE, 0, 0, 0, 0, d->frame, HWND_TOP, kButtonId, nullptr,
                             nullptr);
    if (!h)
        return 0;
    HMODULE res = 0;
    GetResourceDLLHandle(&res);
    auto *b = new (std::nothrow) RingButton;
    if (b) {
        b->command = command;
        b->normal = GpiLoadBitmap(0, res, normal, 0, 0);
        b->pressed = GpiLoadBitmap(0, res, pressed, 0, 0);
        b->disabled = GpiLoadBitmap(0, res, disabled, 0, 0);
        // The disabled picture comes first; SetPictures changes it once the ring enables the
        // buttons.
        b->current = b->disabled;
        WinSetWindowPtr(h, 0, b);
    }
    return h;
}

void SetPictures(LowData *d, bool enabled)
{
    for (HWND h : d->ringButtons) {
        if (!h)
            continue;
        RingButton *b = ButtonOf(h);
        if (b)
            b->current = enabled ? b->normal : b->disabled;
        WinInvalidateRect(h, nullptr, FALSE);
        // A button without its record stays disabled.
        WinEnableWindow(h, enabled && b ? TRUE : FALSE);
    }
}

} // namespace

bool AddRingButtons(LowData *d, bool showNow)
{
    // A repeated call makes nothing new and leaves parent and ringShown as they are, so the caller
    // must set them if it wants the buttons shown.
    if (d->ringButtons[0])
        return true;
    if (!WinRegisterClass(d->hab, kButtonClass, ButtonProc, CS_CLIPCHILDREN, sizeof(void *)))
        return false;
    d->ringButtons[0] = MakeButton(d, kCmdNext, kNextNormal, kNextPressed, kNextDisabled);
    d->ringButtons[1] = MakeButton(d, kCmdPrevious, kPrevNormal, kPrevPressed, kPrevDisabled);
    if (!d->ringButtons[0] || !d->ringButtons[1])
        return false;
    // Buttons not wanted yet are parked under HWND_OBJECT, where they exist without being visible.
    for (HWND h : d->ringButtons)
        WinSetParent(h, showNow ? d->frame : HWND_OBJECT, FALSE);
    d->ringShown = showNow;
    return true;
}

// Fits the buttons into the frame's own layout and handles the ring's messages about them.
// Everything else goes on to prev, the frame's earlier procedure.
MRESULT RingFrameMessage(LowData *d, HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2, PFNWP prev)
{
    switch (msg) {
    case WM_QUERYFRAMECTLCOUNT: {
        const ULONG n = LONGFROMMR(prev(frame, msg, mp1, mp2));
        // This count must agree with what WM_FORMATFRAME fills in, because the array of SWP
        // records is sized from it.
        return MRFROMLONG(d->ringShown ? n + 2 : n);
    }
    case WM_FORMATFRAME: {
        const ULONG n = LONGFROMMR(prev(frame, msg, mp1, mp2));
        if (!d->ringShown || !mp1)
            return MRFROMLONG(n);
        // The title row gives up two squares of its height at its right end.
        auto *swp = static_cast<SWP *>(PVOIDFROMMP(mp1));
        HWND title = WinWindowFromID(frame, FID_TITLEBAR);
        ULONG at = n;
        for (ULONG i = 0; i < n; ++i)
            if (title && swp[i].hwnd == title) {
                at = i;
                break;
            }
        const LONG side = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
        SWP row = at < n ? swp[at] : SWP{};
        if (at < n) {
            swp[at].cx = std::max<LONG>(row.cx - 2 * side, 0);
            // The buttons' records go directly behind the title row's.
            for (ULONG i = n; i > at + 1; --i)
                swp[i + 1] = swp[i - 1];
        }
        // With no title bar the buttons take the two records at the end and are placed from x 0,
        // with the system's title-bar height as their side.
        const ULONG first = at < n ? at + 1 : n;
        for (int i = 0; i < 2; ++i) {
            SWP &b = swp[first + i];
            b = SWP{};
            b.fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
            b.cx = b.cy = row.cy ? row.cy : side;
            // Each button is a square as high as the title row. With a row 400 wide and 20 high
            // and a side of 20, the title keeps 360 and the buttons start 360 and 380 to the right
            // of its left edge.
            b.x = (at < n ? swp[at].x + swp[at].cx : 0) + i * b.cx;
            b.y = row.y;
            b.hwnd = d->ringButtons[i];
        }
        return MRFROMLONG(n + 2);
    }
    case WM_DM_ADDRINGBUTTONS:
        if (!AddRingButtons(d, true))
            return MRFROMLONG(0);
        // Needed even after AddRingButtons, which returns early for existing buttons and may have
        // left them parked outside the frame.
        for (HWND h : d->ringButtons)
            WinSetParent(h, frame, TRUE);
        d->ringShown = true;
        // New buttons start disabled until WM_DM_ENABLERINGBUTTONS arrives. The frame update then
        // asks for count and layout again, now with ringShown set.
        SetPictures(d, false);
        WinSendMsg(frame, WM_UPDATEFRAME, MPVOID, MPVOID);
        return MRFROMLONG(1);
    case WM_DM_REMOVERINGBUTTONS:
        // Destroyed, not merely told so: a window that only gets WM_DESTROY stays.
        d->ringShown = false;
        // The handles are zeroed so that a later WM_DM_ADDRINGBUTTONS creates a new pair.
        for (HWND &h : d->ringButtons) {
            if (h)
                WinDestroyWindow(h);
            h = 0;
        }
        WinSendMsg(frame, WM_UPDATEFRAME, MPVOID, MPVOID);
        return MRFROMLONG(1);
    case WM_DM_ENABLERINGBUTTONS: SetPictures(d, true); return MRFROMLONG(1);
    case WM_DM_DISABLERINGBUTTONS: SetPictures(d, false); return MRFROMLONG(1);
    default: return prev(frame, msg, mp1, mp2);
    }
}

// ---- reports to the ring ----

namespace {

const Ring &R()
{
    // The ring is reached through a table of pointers, and an entry may be null when no ring is
    // bound. Every report below therefore tests its entry first.
    return Bound().ring;
}

MDVRINGITEM Item(const char *uid, HWND low, USHORT status)
{
    MDVRINGITEM it{};
    if (uid)
        std::memcpy(it.achItemID, uid, UID_LENGTH);
    it.hwnd = low;
    it.usStatus = status;
    return it;
}

void Name(char (&to)[MDV_NAME_SIZE], const char *from)
{
    if (!from)
        return;
    // No terminator is copied: the target must already be zeroed, as Item leaves it, and the cut
    // keeps the last byte free for it.
    const std::string cut = Cut(from, MDV_NAME_SIZE - 1);
    std::memcpy(to, cut.data(), cut.size());
}

} // namespace

bool RingObject(const LowData *d)
{
    // Documents and ordinary folders can be ring members; a result folder or a work queue cannot.
    return d->objectType == LOW_OBJ_DOCUMENT || (d->objectType == LOW_OBJ_FOLDER && !ResultFolder(d));
}

bool RingOperation()
{
    return R().operation && R().operation() != 0;
}

bool RingManagerShowing()
{
    return R().state && R().state() != 0;
}

bool RingMember(const char *uid, HWND low)
{
    return R().member && R().member(Item(uid, low, MDV_STATUS_QUERY)) != 0;
}

void RingUpdate(const LowData *d, USHORT status, const char *uid)
{
    if (!R().update)
        return;
    // A null uid means the window's own object here, unlike in RingChange, where it leaves the
    // item id zeroed.
    MDVRINGITEM it = Item(uid ? uid : d->uid, d->client, status);
    it.usKind = d->objectType;
    Name(it.szName, d->name.c_str());
    R().update(it);
}

bool RingChange(const LowData *d, USHORT status, const char *uid, const char *name, const char *className)
{
    if (!R().change)
        return false;
    MDVRINGITEM it = Item(uid, d->client, status);
    it.usKind = d->objectType;
    Name(it.szName, name);
    Name(it.szClassName, className);
    // The ring answers 0 for success, which is turned into true. Without a ring the result is
    // false.
    return R().change(it) == 0;
}

void RingDecrement()
{
    if (R().decrement)
        R().decrement();
}

void RingPhantom()
{
    if (R().phantom)
        R().phantom();
}

void RingGhostClose(bool deleting)
{
    if (R().ghostClose)
        R().ghostClose(deleting ? 1 : 0);
}

void RingRemove(const char *uid)
{
    if (R().remove)
        R().remove(uid, 0);
}

void RingSaveEvent()
{
    if (R().saveEvent)
        R().saveEvent();
}

void RingResetWindow(const LowData *d)
{
    if (R().resetWindow)
        R().resetWindow(d->client);
}

void RingShowFrame(const LowData *d)
{
    // The ring decides about visibility when it is there; otherwise the frame is shown directly,
    // or the window would stay hidden.
    if (R().visibility)
        R().visibility(d->client);
    else
        WinShowWindow(d->frame, TRUE);
}

// Sets or clears the two shared values that tell which window is asking about a save.
// RingSaveQuestionParent reads them back, and WM_DM_ACTIVATE_CHILD uses that to keep the question
// in front.
void RingSaveQuestion(HWND asking, bool up)
{
    if (R().saveQuestionUp)
        *R().saveQuestionUp = up ? 1 : 0;
    if (R().saveQuestionParent)
        *R().saveQuestionParent = up ? asking : 0;
}

HWND RingSaveQuestionParent()
{
    return R().saveQuestionUp && *R().saveQuestionUp && R().saveQuestionParent ? *R().saveQuestionParent : 0;
}

// The structure is passed by value, but its arrays change hands: the caller must not free them
// afterwards, so they are released here when no ring takes them.
void RingAddItems(DMUIDLIST list, SIMSESSION *session)
{
    if (R().addItems)
        R().addItems(list, session);
    else
        FreeList(list);
}

} // namespace kqz::low

using namespace kqz::low;

KQZ_BEGIN_C

ULONG LowQueryRingData(HWND hwndLow, LOWRINGDATA *pData)
{
    LowData *d = DataOf(hwndLow);
    if (!d || !pData)
        return 0;
    *pData = LOWRINGDATA{};
    pData->usObjType = d->objectType;
    pData->usOptions = d->options;
    pData->usNoteLevel = d->levels[4];
    pData->ulRequestFlags = d->requestFlags;
    pData->hwndViewFrame = d->viewFrame;
    for (size_t i = 0; i < LOW_PANES; ++i) {
        LOWRINGPANE &p = pData->aPanes[i];
        p.hwnd = d->panes[i].hwnd;
        // The frame is looked up only for a pane that has a window; the others report 0.
        p.hwndFrame = p.hwnd ? PaneFrameOf(d, i) : 0;
        p.usDisplay = d->panes[i].display;
        p.swp = d->panes[i].place;
    }
    return 1;
}

ULONG LowSetPanePlace(HWND hwndLow, USHORT usPane, const SWP *pswp)
{
    LowData *d = DataOf(hwndLow);
    if (!d || !pswp || usPane >= LOW_PANES)
        return 0;
    // Only stores the place and marks it as set; the pane's window is not moved here.
    d->panes[usPane].place = *pswp;
    d->panes[usPane].positioned = true;
    return 1;
}

// Returns 0 for a name found and 1 for failure, the reverse of the two functions above. After any
// failure with a usable buffer the text is an empty string.
ULONG LowQueryItemName(SIMSESSION *hSession, const char *pszItemID, char *pszName, ULONG cb)
{
    if (!pszName || cb == 0)
        return 1;
    pszName[0] = 0;
    if (!hSession || !pszItemID)
        return 1;
    const std::string name = ItemDisplayName(hSession, pszItemID, cb - 1);
    // One byte is kept for the terminator: with cb = 10 at most 9 characters are copied and the
    // zero goes to index 9 at the latest. With cb = 1 only the zero fits.
    std::memcpy(pszName, name.data(), std::min<size_t>(name.size(), cb - 1));
    pszName[std::min<size_t>(name.size(), cb - 1)] = 0;
    return name.empty() ? 1 : 0;
}

KQZ_END_C
