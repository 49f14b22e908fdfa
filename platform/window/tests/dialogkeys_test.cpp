/*
 * The keys a dialog's controls leave reach the dialog's procedure (or a control's
 * own owner) as WM_CHAR, typed through the test driver as a person would: a
 * function key from every kind of control, a character a field takes for itself,
 * and a control owned by a window other than its dialog.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "modulefixture.h"

namespace {

constexpr USHORT kVkF2 = VK_F1 + 1;
constexpr ULONG kAllControls = 400;

struct Key {
    HWND to;
    USHORT flags, ch, vk;
};
std::mutex keysLock;
std::vector<Key> keys;

void NoteKey(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    std::lock_guard lk(keysLock);
    keys.push_back({hwnd, SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)});
}

// The keys noted, those of the modifier keys themselves left out.
std::vector<Key> Keys()
{
    std::lock_guard lk(keysLock);
    std::vector<Key> out;
    for (const Key &k : keys)
        if (k.vk != VK_SHIFT && k.vk != VK_CTRL && k.vk != VK_ALT)
            out.push_back(k);
    return out;
}

void ForgetKeys()
{
    std::lock_guard lk(keysLock);
    keys.clear();
}

MRESULT KeysDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR) {
        NoteKey(hwnd, mp1, mp2);
        return MRFROMLONG(TRUE);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT KeysOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR) {
        NoteKey(hwnd, mp1, mp2);
        return MRFROMLONG(TRUE);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class DialogKeys : public kqz::wtest::ModuleWindows {
protected:
    void SetUp() override
    {
        ModuleWindows::SetUp();
        if (HasFatalFailure())
            return;
        ForgetKeys();
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, KeysDlgProc, hmod, kAllControls, nullptr);
        ASSERT_NE(dlg, 0u);
        WinShowWindow(dlg, TRUE);
    }
    void TearDown() override
    {
        if (dlg)
            WinDestroyWindow(dlg);
        ModuleWindows::TearDown();
    }
    static size_t Presses(HWND to, USHORT vk)
    {
        size_t n = 0;
        for (const Key &k : Keys())
            n += k.to == to && k.vk == vk && (k.flags & KC_VIRTUALKEY) && !(k.flags & KC_KEYUP);
        return n;
    }
    HWND dlg = 0;
};

// F2 typed into any kind of control, none of which has a use for it, reaches the dialog
// once, in the system's form; the field's neighbours see nothing of it.
TEST_F(DialogKeys, AFunctionKeyNoControlUsesReachesTheDialog)
{
    struct Case {
        ULONG id;
        const char *what;
    };
    const Case cases[] = {
        {402, "entry field"}, {404, "combination box"}, {409, "container"}, {410, "value set"}, {411, "list box"},
        {413, "check box"},   {417, "multi-line edit"}, {418, "slider"},    {1, "push button"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetKeys();
        HWND control = WinWindowFromID(dlg, c.id);
        ASSERT_NE(control, 0u);
        ASSERT_EQ(WinDrvType(control, "{F2}"), NO_ERROR);
        ASSERT_TRUE(PumpUntil([&] { return Presses(dlg, kVkF2) > 0; }));
        PumpFor(60);
        EXPECT_EQ(Presses(dlg, kVkF2), 1u);
        for (const Key &k : Keys()) {
            EXPECT_EQ(k.to, dlg) << "only the dialog hears it";
            EXPECT_EQ(k.vk, kVkF2);
            EXPECT_EQ(k.ch, 0) << "a function key carries no character";
            EXPECT_EQ(k.flags & KC_CHAR, 0);
        }
    }
}

// The press and its release both come from a field; a character the field takes and a
// shifted one stay in it, release and all.
TEST_F(DialogKeys, TheFieldKeepsWhatItTakesAndHandsOnPressAndRelease)
{
    HWND field = WinWindowFromID(dlg, 402);
    ASSERT_EQ(WinDrvType(field, "ab{Shift+F2}"), NO_ERROR);
    ASSERT_TRUE(PumpUntil([&] { return Keys().size() >= 2; }));
    PumpFor(60);
    char text[16] = {};
    WinQueryWindowText(field, sizeof text, text);
    EXPECT_STREQ(text, "ab");
    const std::vector<Key> got = Keys();
    ASSERT_EQ(got.size(), 2u) << "F2 down and up, nothing of a or b";
    EXPECT_EQ(got[0].flags & (KC_VIRTUALKEY | KC_SHIFT | KC_KEYUP), KC_VIRTUALKEY | KC_SHIFT);
    EXPECT_EQ(got[1].flags & (KC_VIRTUALKEY | KC_KEYUP), KC_VIRTUALKEY | KC_KEYUP);
    for (const Key &k : got)
        EXPECT_EQ(k.vk, kVkF2);
}

// A control of the dialog that another window owns hands its keys to that owner.
TEST_F(DialogKeys, AControlsOwnerHearsItsKeys)
{
    ASSERT_TRUE(WinRegisterClass(hab, "KeysOwner", KeysOwnerProc, 0, 0));
    HWND other = WinCreateWindow(HWND_OBJECT, "KeysOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(other, 0u);
    HWND field =
        WinCreateWindow(dlg, WC_ENTRYFIELD, "", WS_VISIBLE, 5, 5, 80, 20, other, HWND_TOP, 499, nullptr, nullptr);
    ASSERT_NE(field, 0u);
    ASSERT_EQ(WinDrvType(field, "{F2}"), NO_ERROR);
    ASSERT_TRUE(PumpUntil([&] { return Presses(other, kVkF2) > 0; }));
    PumpFor(60);
    EXPECT_EQ(Presses(other, kVkF2), 1u);
    EXPECT_EQ(Presses(dlg, kVkF2), 0u);
    WinDestroyWindow(other);
}

} // namespace
