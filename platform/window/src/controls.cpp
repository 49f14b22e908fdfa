/*
 * The register of controls in files of their own, and what they share.
 */
#include "controls.h"

#include <QKeyEvent>

#include <cstdlib>
#include <cstring>

namespace kqz::win {
namespace {

// The list lives inside the function, so it is built at the first call. A control that registers
// while statics are being initialized finds it ready, whichever source file is initialized first.
std::vector<const ControlType *> &Registry()
{
    static std::vector<const ControlType *> types;
    return types;
}

} // namespace

// The system's virtual key for a Qt key, 0 when it has none.
USHORT VirtualKeyOf(int key, Qt::KeyboardModifiers mods)
{
    switch (key) {
    case Qt::Key_Backspace: return VK_BACKSPACE;
    // Shift with Tab gives the same code as Key_Backtab, so both ways Qt can report the key end
    // alike.
    case Qt::Key_Tab: return (mods & Qt::ShiftModifier) ? VK_BACKTAB : VK_TAB;
    case Qt::Key_Backtab: return VK_BACKTAB;
    case Qt::Key_Return: return VK_NEWLINE;
    case Qt::Key_Enter: return VK_ENTER;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CTRL;
    case Qt::Key_Alt: return VK_ALT;
    case Qt::Key_Escape: return VK_ESC;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PAGEUP;
    case Qt::Key_PageDown: return VK_PAGEDOWN;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
            return static_cast<USHORT>(VK_F1 + (key - Qt::Key_F1));
        return 0;
    }
}

// Keeps the address of t, not a copy, so t has to outlive later lookups. Of two types with one
// number or name, the lookups return the one registered first.
bool RegisterControl(const ControlType &t)
{
    Registry().push_back(&t);
    return true;
}

const ControlType *FindControl(uint16_t number)
{
    for (const ControlType *t : Registry())
        if (t->number == number)
            return t;
    return nullptr;
}

const ControlType *FindControl(std::string_view name)
{
    for (const ControlType *t : Registry())
        if (name == t->cls || name == t->resourceName)
            return t;
    return nullptr;
}

void SetState(HWND h, std::shared_ptr<ControlState> state)
{
    auto lk = Lock();
    if (Window *w = Find(h))
        w->ctl = std::move(state);
}

MRESULT NotifyOwner(HWND h, USHORT code, MPARAM mp2)
{
    HWND owner;
    ULONG id;
    {
        // Owner and id are copied out and the lock is dropped before sending: the owner's
        // procedure may take it again, and a std::mutex taken twice by one thread locks up.
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return nullptr;
        owner = w->owner;
        id = w->id;
    }
    return owner ? WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), mp2) : nullptr;
}

MRESULT KeyToOwner(HWND h, MPARAM mp1, MPARAM mp2)
{
    HWND owner;
    {
        auto lk = Lock();
        Window *w = Find(h);
        owner = w ? w->owner : 0;
    }
    // A window that owns itself gets FALSE instead of its own key back, which could go round
    // without end.
    return owner && owner != h ? WinSendMsg(owner, WM_CHAR, mp1, mp2) : MRFROMLONG(FALSE);
}

std::vector<long> NumbersIn(std::string_view text)
{
    std::vector<long> out;
    std::string s(text);
    const char *p = s.c_str();
    while (*p) {
        char *end;
        long v = strtol(p, &end, 10);
        // strtol skips blanks and takes a sign; where it finds no number, one character is passed
        // over. "10-20" gives 10 and -20, "3x7" gives 3 and 7.
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(v);
        p = end;
    }
    return out;
}

ULONG StyleOf(HWND h)
{
    auto lk = Lock();
    Window *w = Find(h);
    return w ? w->style : 0;
}

std::string TextOf(HWND h)
{
    auto lk = Lock();
    Window *w = Find(h);
    return w ? w->text : std::string();
}

// Packs mp1 as flags in bits 0 to 15, repeat count in 16 to 23 and scan code in 24 to 31; mp2
// takes the character low and the virtual key high. The scan code is packed even when its flag is
// not asked for.
void CharMessage(const QKeyEvent *e, bool up, bool withScanCode, MPARAM *mp1, MPARAM *mp2)
{
    USHORT flags = 0;
    USHORT vk = VirtualKeyOf(e->key(), e->modifiers());
    USHORT ch = 0;
    QString t = e->text();
    if (vk)
        flags |= KC_VIRTUALKEY;
    // Enter and the like come with a control character as text, which isPrint() refuses: such a
    // key carries its virtual key without KC_CHAR.
    if (!t.isEmpty() && t[0].isPrint()) {
        flags |= KC_CHAR;
        ch = static_cast<USHORT>(t[0].unicode());
    }
    if (withScanCode && e->nativeScanCode())
        flags |= KC_SCANCODE;
    if (e->modifiers() & Qt::ShiftModifier)
        flags |= KC_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        flags |= KC_CTRL;
    if (e->modifiers() & Qt::AltModifier)
        flags |= KC_ALT;
    if (up)
        flags |= KC_KEYUP;
    *mp1 = MPFROMLONG(flags | (static_cast<ULONG>(e->count() & 0xff) << 16) | ((e->nativeScanCode() & 0xff) << 24));
    *mp2 = MPFROM2SHORT(ch, vk);
}

void PostKey(HWND h, QKeyEvent *e, bool up)
{
    MPARAM mp1, mp2;
    CharMessage(e, up, false, &mp1, &mp2);
    WinPostMsg(h, WM_CHAR, mp1, mp2);
}

} // namespace kqz::win
