/*
 * For tests that choose a menu item by what a person reads on it, where its
 * id is given out at run time (the display numbers the items it is handed).
 */
#pragma once

#include <string>

#include "kqz/win.h"

namespace kqz::win::testing {

// A menu text as read: without its mnemonic mark and its key text.
inline std::string PlainMenuText(const char *text)
{
    std::string out;
    for (const char *p = text; *p && *p != '\t'; ++p)
        if (*p != '~')
            out += *p;
    return out;
}

// The id of the item with that text in the menu or its sub-menus, the
// deepest first (a pull-down and its sub-menu may share a text); 0 when
// there is none.
inline USHORT MenuItemByText(HWND menu, const std::string &text)
{
    const SHORT n = SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT i = 0; i < n; ++i) {
        const USHORT id = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID));
        MENUITEM mi{};
        WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&mi));
        if (mi.hwndSubMenu)
            if (const USHORT inner = MenuItemByText(mi.hwndSubMenu, text))
                return inner;
        char t[256] = {};
        WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof t), MPFROMP(t));
        if (!mi.hwndSubMenu && PlainMenuText(t) == text)
            return id;
    }
    return 0;
}

} // namespace kqz::win::testing
