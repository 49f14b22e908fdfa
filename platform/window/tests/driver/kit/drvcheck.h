/*
 * What the tests that drive a dialog as a person would do alike: find a
 * control, read its text, choose a value of a combination box. A control
 * the driver cannot find fails the test that asked for it.
 */
#ifndef KQZ_WIN_DRVCHECK_H
#define KQZ_WIN_DRVCHECK_H

#include <gtest/gtest.h>

#include <string>

#include "kqz/win.h"
#include "kqz/win_driver.h"

namespace kqz::drvkit {

inline HWND Control(HWND dlg, ULONG id)
{
    HWND c = 0;
    EXPECT_EQ(WinDrvControl(dlg, id, &c), NO_ERROR) << id;
    return c;
}

inline std::string Text(HWND dlg, ULONG id)
{
    WDRVINFO info{};
    WinDrvQueryWindow(Control(dlg, id), &info);
    return info.szText;
}

// Goes down a combination box's list with the arrow keys until it shows the
// value, at most steps lines from its first.
inline void Choose(HWND dlg, ULONG id, const std::string &value, size_t steps = 8)
{
    const HWND box = Control(dlg, id);
    ASSERT_EQ(WinDrvType(box, "{Home}"), NO_ERROR);
    for (size_t i = 0; i < steps && Text(dlg, id) != value; ++i)
        ASSERT_EQ(WinDrvType(box, "{Down}"), NO_ERROR);
    ASSERT_EQ(Text(dlg, id), value) << id;
}

} // namespace kqz::drvkit

#endif
