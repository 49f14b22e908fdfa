/*
 * An edit control whose procedure was subclassed hears the user's key presses
 * first, as WM_CHAR: what the subclass takes never reaches the text, what it
 * hands on to the control's own procedure is typed where the cursor is, in the
 * order typed, and is in the text when that procedure returns. A multi-line edit with MLS_IGNORETAB leaves Tab to its owner.
 * Typed through the test driver into the controls of a dialog.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "modulefixture.h"

namespace {

constexpr ULONG kAllControls = 400, kEntryId = 402, kMleId = 417, kIgnoreTabId = 499;
constexpr int kRepeatShift = 16; // WM_CHAR: the repeat count above the flags

struct Press {
    HWND to;
    USHORT flags, repeat, ch, vk;
};
std::mutex lock;
std::vector<Press> presses;      // key presses the subclass procedures saw, in order
std::vector<Press> ownerPresses; // key presses the dialog saw
std::map<HWND, PFNWP> before;    // the procedures subclassed
std::vector<std::string> after;  // the control's text when its own procedure returned a press
USHORT takenChar = 0;            // the character the subclass takes (0: none)
bool takeTab = false;            // whether the subclass takes Tab and Backtab
bool callTwice = false;          // whether the subclass calls the control's procedure twice a press

Press PressOf(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    return {hwnd, SHORT1FROMMP(mp1), static_cast<USHORT>((LONGFROMMP(mp1) >> kRepeatShift) & 0xff), SHORT1FROMMP(mp2),
            SHORT2FROMMP(mp2)};
}

bool IsModifier(USHORT vk)
{
    return vk == VK_SHIFT || vk == VK_CTRL || vk == VK_ALT;
}

std::string Text(HWND h)
{
    char buf[256] = {};
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

MRESULT TakingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP old;
    {
        std::lock_guard lk(lock);
        old = before[hwnd];
        if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
            const Press p = PressOf(hwnd, mp1, mp2);
            if (!IsModifier(p.vk))
                presses.push_back(p);
            if (takenChar && (p.flags & KC_CHAR) && p.ch == takenChar)
                return MRFROMLONG(TRUE);
            if (takeTab && (p.flags & KC_VIRTUALKEY) && (p.vk == VK_TAB || p.vk == VK_BACKTAB))
                return MRFROMLONG(TRUE);
        }
    }
    MRESULT r = old(hwnd, msg, mp1, mp2);
    if (msg == WM_CHAR && callTwice)
        r = old(hwnd, msg, mp1, mp2);
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP) && !IsModifier(SHORT2FROMMP(mp2))) {
        const std::string t = Text(hwnd);
        std::lock_guard lk(lock);
        after.push_back(t);
    }
    return r;
}

MRESULT OwnerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
        std::lock_guard lk(lock);
        if (const Press p = PressOf(hwnd, mp1, mp2); !IsModifier(p.vk))
            ownerPresses.push_back(p);
        return MRFROMLONG(TRUE);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class SubclassKeys : public kqz::wtest::ModuleWindows {
protected:
    void SetUp() override
    {
        ModuleWindows::SetUp();
        if (HasFatalFailure())
            return;
        {
            std::lock_guard lk(lock);
            presses.clear();
            ownerPresses.clear();
            before.clear();
            after.clear();
            takenChar = 0;
            takeTab = false;
            callTwice = false;
        }
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, OwnerDlgProc, hmod, kAllControls, nullptr);
        ASSERT_NE(dlg, 0u);
        ignoreTab = WinCreateWindow(dlg, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_IGNORETAB, 10, 10, 80, 30, dlg,
                                    HWND_TOP, kIgnoreTabId, nullptr, nullptr);
        ASSERT_NE(ignoreTab, 0u);
        WinShowWindow(dlg, TRUE);
    }
    void TearDown() override
    {
        if (dlg)
            WinDestroyWindow(dlg);
        ModuleWindows::TearDown();
    }
    HWND Subclassed(ULONG id)
    {
        HWND h = WinWindowFromID(dlg, id);
        std::lock_guard lk(lock);
        if (!before.count(h))
            before[h] = WinSubclassWindow(h, TakingProc);
        return h;
    }
    static std::vector<Press> Presses()
    {
        std::lock_guard lk(lock);
        return presses;
    }
    static std::vector<Press> OwnerPresses()
    {
        std::lock_guard lk(lock);
        return ownerPresses;
    }
    HWND dlg = 0, ignoreTab = 0;
};

struct Control {
    ULONG id;
    const char *what;
};
constexpr Control kEdits[] = {{kEntryId, "entry field"}, {kMleId, "multi-line edit"}};

// A burst of letters reaches the procedure one press at a time, in the order typed,
// in the system's form; the letter it takes is missing from the text, every other one
// is there in order.
TEST_F(SubclassKeys, TheProcedureHearsEachPressFirstAndWhatItTakesIsNotTyped)
{
    const std::string typed = "qwertyxuiopasdfg";
    for (const Control &c : kEdits) {
        SCOPED_TRACE(c.what);
        HWND h = Subclassed(c.id);
        {
            std::lock_guard lk(lock);
            presses.clear();
            takenChar = 'x';
        }
        ASSERT_EQ(WinDrvType(h, typed.c_str()), NO_ERROR);
        ASSERT_TRUE(PumpUntil([&] { return Text(h) == "qwertyuiopasdfg"; })) << Text(h);
        const std::vector<Press> got = Presses();
        ASSERT_EQ(got.size(), typed.size());
        for (size_t i = 0; i < typed.size(); ++i) {
            EXPECT_EQ(got[i].to, h);
            EXPECT_EQ(got[i].ch, static_cast<USHORT>(typed[i])) << "press " << i;
            EXPECT_TRUE(got[i].flags & KC_CHAR);
            EXPECT_FALSE(got[i].flags & (KC_SHIFT | KC_CTRL | KC_ALT | KC_KEYUP));
            EXPECT_EQ(got[i].repeat, 1);
        }
        EXPECT_TRUE(OwnerPresses().empty()) << "the control used every key";
    }
}

// A key the subclass hands on is typed where the cursor is, not added at the end as a
// WM_CHAR a program sends would be, and is in the text, once only, when the control's own
// procedure returns: a subclass can look at what the key did.
TEST_F(SubclassKeys, AKeyHandedOnIsTypedAtTheCursorBeforeTheProcedureReturns)
{
    const std::vector<std::string> steps = {"a", "ab", "abc", "ab", "ab", "aXb"};
    for (const Control &c : kEdits) {
        SCOPED_TRACE(c.what);
        HWND h = Subclassed(c.id);
        {
            std::lock_guard lk(lock);
            after.clear();
        }
        ASSERT_EQ(WinDrvType(h, "abc{Backspace}{Left}X"), NO_ERROR);
        ASSERT_TRUE(PumpUntil([&] { return Text(h) == "aXb"; })) << Text(h);
        PumpFor(60);
        EXPECT_EQ(Text(h), "aXb");
        std::lock_guard lk(lock);
        EXPECT_EQ(after, steps);
    }
}

// A subclass that calls the control's procedure twice for one press still types it once.
TEST_F(SubclassKeys, AKeyIsTypedOnceHoweverOftenTheProcedureIsCalled)
{
    {
        std::lock_guard lk(lock);
        callTwice = true;
    }
    for (const Control &c : kEdits) {
        SCOPED_TRACE(c.what);
        HWND h = Subclassed(c.id);
        ASSERT_EQ(WinDrvType(h, "ab{Left}x"), NO_ERROR);
        ASSERT_TRUE(PumpUntil([&] { return Text(h).size() >= 3; })) << Text(h);
        PumpFor(60);
        EXPECT_EQ(Text(h), "axb");
    }
}

// Tab in a multi-line edit: the subclass that takes it keeps it out of the text; one
// that hands it on lets the edit insert it; with MLS_IGNORETAB the edit never inserts
// it and its owner hears it, unless the subclass took it.
TEST_F(SubclassKeys, TabGoesToTheSubclassThenTheEditOrItsOwner)
{
    struct Case {
        bool ignoreTab, takeTab;
        const char *text;
        size_t ownerTabs;
    };
    const Case cases[] = {
        {false, false, "a\tb", 0},
        {false, true, "ab", 0},
        {true, false, "ab", 1},
        {true, true, "ab", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ignoreTab ? "MLS_IGNORETAB" : "inserting") +
                     (c.takeTab ? ", taken" : ", handed on"));
        HWND h = Subclassed(c.ignoreTab ? kIgnoreTabId : kMleId);
        WinSetWindowText(h, "");
        {
            std::lock_guard lk(lock);
            presses.clear();
            ownerPresses.clear();
            takeTab = c.takeTab;
        }
        ASSERT_EQ(WinDrvType(h, "a{Tab}b"), NO_ERROR);
        ASSERT_TRUE(PumpUntil([&] { return Text(h).size() >= 2 && Text(h).back() == 'b'; })) << Text(h);
        PumpFor(60);
        EXPECT_EQ(Text(h), c.text);
        size_t tabs = 0;
        for (const Press &p : OwnerPresses())
            tabs += p.vk == VK_TAB && (p.flags & KC_VIRTUALKEY);
        EXPECT_EQ(tabs, c.ownerTabs);
        const std::vector<Press> got = Presses();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].vk, VK_TAB);
        EXPECT_TRUE(got[1].flags & KC_VIRTUALKEY);
        EXPECT_FALSE(got[1].flags & KC_CHAR) << "Tab carries no character";
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), h) << "the focus stays in the edit";
    }
}

// Without a subclass, MLS_IGNORETAB alone: Backtab goes to the owner as well, the text
// keeps neither.
TEST_F(SubclassKeys, AnEditThatIgnoresTabHandsTabAndBacktabToItsOwner)
{
    ASSERT_EQ(WinDrvType(ignoreTab, "a{Tab}{Shift+Tab}b"), NO_ERROR);
    ASSERT_TRUE(PumpUntil([&] { return Text(ignoreTab) == "ab"; })) << Text(ignoreTab);
    ASSERT_TRUE(PumpUntil([&] { return OwnerPresses().size() >= 2; }));
    PumpFor(60);
    const std::vector<Press> got = OwnerPresses();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].vk, VK_TAB);
    EXPECT_EQ(got[1].vk, VK_BACKTAB);
    EXPECT_TRUE(got[1].flags & KC_SHIFT);
    EXPECT_TRUE(Presses().empty());
}

} // namespace
