/*
 * List boxes: items with texts and item handles, sorted insertion,
 * selection and search. The items live in the window's record; the widget
 * shows them, and a selection the user makes is notified to the owner.
 */
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "services.h"
#include "winimpl.h"

namespace kqz::win {
namespace {

// Answers travel as 16-bit values, which keeps the negative LIT_ codes intact. LM_INSERTITEM stops
// at 32767 items, so the highest index, 32766, still fits.
MRESULT Index(LONG i)
{
    return MRFROMSHORT(static_cast<SHORT>(i));
}

// Substring wins over prefix when both flags are set; with neither, the whole item must match. An
// empty text matches every item as a substring or prefix, but only an empty item otherwise.
// Without LSS_CASESENSITIVE, "read" is a prefix of "Readme".
bool Matches(const std::string &item, const char *text, USHORT flags)
{
    size_t n = strlen(text);
    auto eq = [&](const char *a, const char *b, size_t len) {
        return (flags & LSS_CASESENSITIVE) ? strncmp(a, b, len) == 0 : strncasecmp(a, b, len) == 0;
    };
    if (flags & LSS_SUBSTRING) {
        // Adding n to at, rather than subtracting it from the size, keeps the unsigned arithmetic
        // from wrapping when the text is longer than the item: 0 + 3 <= 2 simply ends the loop.
        for (size_t at = 0; at + n <= item.size(); ++at)
            if (eq(item.c_str() + at, text, n))
                return true;
        return false;
    }
    if (flags & LSS_PREFIX)
        return item.size() >= n && eq(item.c_str(), text, n);
    return item.size() == n && eq(item.c_str(), text, n);
}

// Copies owner and id under the lock and sends after releasing it, because the owner's procedure
// runs during the send and may call back into this list. The send waits, so the owner has handled
// the code before LM_SELECTITEM returns.
void NotifyOwner(HWND h, USHORT code)
{
    HWND owner;
    ULONG id;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return;
        owner = w->owner;
        id = w->id;
    }
    if (owner)
        WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(h));
}

} // namespace

// Size and destroy messages do their owner-draw work and still go on to the default procedure.
// List messages read or change the record under the lock and only set changed, selected and shown;
// the calls to the widget and the owner follow once the lock is released. An early return inside
// the switch skips those calls, so it must come before any change to the list.
MRESULT ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kOwnerDrawMsg)
        return OwnerDrawRender(hwnd, LONGFROMMP(mp1) != 0);
    if (msg == WM_SIZE)
        OwnerDrawChanged(hwnd); // the lines are drawn for the list's width
    if (msg == WM_DESTROY)
        OwnerDrawForget(hwnd);
    if (msg < LM_QUERYITEMCOUNT || msg > LM_DELETEALL)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    bool changed = false, selected = false;
    LONG shown = LIT_NONE; // a line the program selected, which comes into view
    MRESULT r = nullptr;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return nullptr;
        auto &list = w->list;
        auto count = static_cast<LONG>(list.size());
        // Signed, so that the LIT_ codes in the low half of mp1 come out negative and fail the
        // valid test.
        auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
        bool valid = index >= 0 && index < count;
        switch (msg) {
        case LM_QUERYITEMCOUNT: r = Index(count); break;
        case LM_INSERTITEM: {
            const char *text = static_cast<const char *>(PVOIDFROMMP(mp2));
            if (!text || count >= 32767)
                return Index(LIT_ERROR);
            LONG at;
            if (index == LIT_SORTASCENDING || index == LIT_SORTDESCENDING) {
                // Finds the first item that sorts strictly beyond the text, so equals keep their
                // order of arrival: "pear" goes after "Pear" and before "plum", at 2 in apple,
                // Pear, plum. This relies on the list already being in that order.
                auto it = std::find_if(list.begin(), list.end(), [&](const ListItem &i) {
                    int c = strcasecmp(i.text.c_str(), text);
                    return index == LIT_SORTASCENDING ? c > 0 : c < 0;
                });
                at = static_cast<LONG>(it - list.begin());
            } else if (index == LIT_END || index >= count) {
                at = count;
            } else if (index >= 0) {
                at = index;
            } else {
                return Index(LIT_ERROR);
            }
            list.insert(list.begin() + at, ListItem{text, 0, false});
            changed = true;
            r = Index(at);
            break;
        }
        case LM_DELETEITEM:
            if (valid) {
                list.erase(list.begin() + index);
                changed = true;
            }
            // The answer is the number of items left, also when the index was invalid and nothing
            // was deleted.
            r = Index(static_cast<LONG>(list.size()));
            break;
        case LM_DELETEALL:
            list.clear();
            changed = true;
            r = MRFROMLONG(TRUE);
            break;
        case LM_SELECTITEM: {
            bool on = SHORT1FROMMP(mp2) != 0;
            // Clears the whole selection without telling the owner, as selected stays false.
            if (index == LIT_NONE && !on) {
                for (auto &i : list)
                    i.selected = false;
                changed = true;
                r = MRFROMLONG(TRUE);
                break;
            }
            if (!valid)
                return MRFROMLONG(FALSE);
            // A single-selection list drops the old selection first, so that at most one item is
            // ever on.
            if (on && !(w->style & LS_MULTIPLESEL))
                for (auto &i : list)
                    i.selected = false;
            list[index].selected = on;
            changed = true;
            selected = true;
            if (on)
                shown = index;
            r = MRFROMLONG(TRUE);
            break;
        }
        case LM_QUERYSELECTION: {
            // The search begins after the given item, so a caller walks a multiple selection by
            // passing back each answer. With 1 and 4 selected, LIT_FIRST gives 1, 1 gives 4, and 4
            // gives LIT_NONE.
            LONG from = index == LIT_FIRST ? 0 : index + 1;
            r = Index(LIT_NONE);
            for (LONG i = std::max<LONG>(from, 0); i < count; ++i)
                if (list[i].selected) {
                    r = Index(i);
                    break;
                }
            break;
        }
        case LM_SETITEMTEXT:
            if (!valid || !mp2)
                return MRFROMLONG(FALSE);
            list[index].text = static_cast<const char *>(PVOIDFROMMP(mp2));
            changed = true;
            r = MRFROMLONG(TRUE);
            break;
        case LM_QUERYITEMTEXTLENGTH:
            r = valid ? Index(static_cast<LONG>(list[index].text.size())) : Index(LIT_ERROR);
            break;
        case LM_QUERYITEMTEXT: {
            auto cch = static_cast<size_t>(SHORT2FROMMP(mp1));
            auto *buf = static_cast<char *>(PVOIDFROMMP(mp2));
            if (!valid || !buf || cch == 0)
                return Index(0);
            // The buffer size includes the terminating zero: "Readme" into 5 bytes copies "Read"
            // and answers 4.
            size_t n = std::min(list[index].text.size(), cch - 1);
            memcpy(buf, list[index].text.data(), n);
            buf[n] = 0;
            r = Index(static_cast<LONG>(n));
            break;
        }
        case LM_SETITEMHANDLE:
            if (!valid)
                return MRFROMLONG(FALSE);
            list[index].handle = LONGFROMMP(mp2);
            r = MRFROMLONG(TRUE);
            break;
        // listTop is what the widget last reported and may lie past the end after deletions; a top
        // of 8 with 5 items left answers 4.
        case LM_QUERYTOPINDEX: r = count ? Index(std::min<LONG>(w->listTop, count - 1)) : Index(LIT_NONE); break;
        case LM_QUERYITEMHANDLE: r = valid ? MRFROMLONG(list[index].handle) : MRFROMLONG(0); break;
        case LM_SEARCHSTRING: {
            auto flags = SHORT1FROMMP(mp1);
            auto start = static_cast<SHORT>(SHORT2FROMMP(mp1));
            const char *text = static_cast<const char *>(PVOIDFROMMP(mp2));
            r = Index(LIT_NONE);
            if (!text || count == 0)
                break;
            if (start != LIT_FIRST && (start < 0 || start >= count))
                return Index(LIT_ERROR);
            // From the item after start, round to start itself.
            LONG first = start == LIT_FIRST ? 0 : start + 1;
            // Visits each item once, wrapping at the end: with 5 items and start 3 the order is 4,
            // 0, 1, 2, 3.
            for (LONG k = 0; k < count; ++k) {
                LONG i = (first + k) % count;
                if (Matches(list[i].text, text, flags)) {
                    r = Index(i);
                    break;
                }
            }
            break;
        }
        default: break;
        }
    }
    if (changed) {
        // The widget is synced before a line is brought into view, since that line may be new to
        // it, and the owner hears last.
        gui::SyncWidget(hwnd);
        OwnerDrawChanged(hwnd);
    }
    if (shown != LIT_NONE)
        gui::ShowListLine(hwnd, shown);
    if (selected)
        NotifyOwner(hwnd, LN_SELECT);
    return r;
}

void UserScrolledList(HWND h, int top)
{
    auto lk = Lock();
    if (Window *w = Find(h))
        w->listTop = std::max(top, 0);
}

// A repeated plain selection is dropped, but enter is reported even for a line already selected.
// The owner's message is posted, so the caller does not wait for its procedure.
void UserSelectItem(HWND h, int index, bool enter)
{
    HWND owner;
    ULONG id;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w || index < 0 || static_cast<size_t>(index) >= w->list.size())
            return;
        if (!enter && w->list[index].selected)
            return; // nothing changed: the widget told us twice
        if (!(w->style & LS_MULTIPLESEL))
            for (auto &i : w->list)
                i.selected = false;
        w->list[index].selected = true;
        owner = w->owner;
        id = w->id;
    }
    if (owner)
        WinPostMsg(owner, WM_CONTROL, MPFROM2SHORT(id, enter ? LN_ENTER : LN_SELECT), MPFROMHWND(h));
}

// Applies the deselections first, then the selections, and posts one LN_SELECT however many lines
// changed. Moving from 2 to 5 arrives as off {2}, on {5}. Indexes are checked against the current
// list, which the program may have shortened meanwhile.
void UserChangedSelection(HWND h, const std::vector<int> &on, const std::vector<int> &off)
{
    HWND owner;
    ULONG id;
    bool changed = false;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return;
        const auto valid = [&](int i) { return i >= 0 && static_cast<size_t>(i) < w->list.size(); };
        for (int i : off)
            if (valid(i) && w->list[i].selected) {
                w->list[i].selected = false;
                changed = true;
            }
        for (int i : on) {
            if (!valid(i) || w->list[i].selected)
                continue; // a line already on: the widget told us twice
            if (!(w->style & LS_MULTIPLESEL))
                for (auto &item : w->list)
                    item.selected = false;
            w->list[i].selected = true;
            changed = true;
        }
        owner = w->owner;
        id = w->id;
    }
    if (changed && owner)
        WinPostMsg(owner, WM_CONTROL, MPFROM2SHORT(id, LN_SELECT), MPFROMHWND(h));
}

} // namespace kqz::win
