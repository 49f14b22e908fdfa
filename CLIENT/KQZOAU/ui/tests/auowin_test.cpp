// The client base's window, dialog, pointer and help routines, on real
// windows of the layer offscreen and on the client resource module's dialogs.
#include "kqzauwin.h"

#include "uifixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The overload dialog: three radio buttons, a combination box before OK and Help.
constexpr ULONG kOverloadDlg = 20006;
// OK stands between the box and Help, so Tab from the box would meet OK first. The tab test
// disables OK and expects Help to be reached.
constexpr USHORT kBasketName = 20007, kAddHere = 20009, kDoNotAdd = 20010, kAddThere = 20011, kBasketBox = 20012,
                 kOk = 20013, kHelp = 20014;
// The set-current-view dialog, whose Set button is the default.
constexpr ULONG kCurrentViewDlg = 20500;
constexpr USHORT kSet = 20520, kCancel = 20522;

// Asks the button itself through its dialog code, so the answer follows the button's present state
// and not the style in the resource.
bool IsDefault(HWND dlg, USHORT id)
{
    return LONGFROMMR(WinSendDlgItemMsg(dlg, id, WM_QUERYDLGCODE, MPVOID, MPVOID)) & DLGC_DEFAULT;
}

class WindowRoutines : public UiTest {
protected:
    // Creates the dialog without running a modal loop, so a test can work on its controls
    // directly. The caller has to destroy it.
    HWND LoadDialog(ULONG id)
    {
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, res, id, nullptr);
        EXPECT_NE(dlg, 0u);
        return dlg;
    }
};

TEST_F(WindowRoutines, CentreKeepsTheSizeAndStopsAtTheOrigin)
{
    // The expected place is half the difference in size, never below 0. For 400x300 and 100x50
    // that is (400-100)/2 = 150 and (300-50)/2 = 125. A width of 500 gives -50, which becomes 0,
    // while y is worked out on its own as (300-100)/2 = 100.
    struct Case {
        LONG refCx, refCy, cx, cy, x, y;
    } cases[] = {
        {400, 300, 100, 50, 150, 125},
        {401, 301, 100, 50, 150, 125}, // halves rounded toward zero
        {400, 300, 500, 100, 0, 100},  // wider than the reference
        {400, 300, 500, 400, 0, 0},    // larger every way
    };
    for (const Case &c : cases) {
        HWND ref = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", WS_VISIBLE, 10, 20, c.refCx, c.refCy, 0, HWND_TOP, 1,
                                   nullptr, nullptr);
        // The window is a child of ref, so its position counts from ref's corner and ref's own 10,
        // 20 does not enter the expected values.
        HWND w = WinCreateWindow(ref, WC_STATIC, "", 0, 3, 3, c.cx, c.cy, 0, HWND_TOP, 2, nullptr, nullptr);
        WinCenterWindow(ref, w, TRUE);
        SWP swp{};
        WinQueryWindowPos(w, &swp);
        EXPECT_EQ(swp.x, c.x) << c.refCx << "x" << c.refCy << " " << c.cx << "x" << c.cy;
        EXPECT_EQ(swp.y, c.y) << c.refCx << "x" << c.refCy << " " << c.cx << "x" << c.cy;
        EXPECT_EQ(swp.cx, c.cx);
        EXPECT_EQ(swp.cy, c.cy);
        EXPECT_TRUE(WinIsWindowVisible(w));
        // The last argument sets the visibility both ways: FALSE hides a window that the call
        // before has shown.
        WinCenterWindow(ref, w, FALSE);
        EXPECT_FALSE(WinIsWindowVisible(w));
        // Destroying the reference takes its child w with it.
        WinDestroyWindow(ref);
    }
}

TEST_F(WindowRoutines, DefaultButtonMovesFromTheOneThatHasIt)
{
    HWND dlg = LoadDialog(kCurrentViewDlg);
    // The test means something only if Set starts as the default, so this is asserted before the
    // move.
    ASSERT_TRUE(IsDefault(dlg, kSet));
    SetDefaultButton(dlg, kCancel);
    EXPECT_TRUE(IsDefault(dlg, kCancel));
    EXPECT_FALSE(IsDefault(dlg, kSet));
    SetDefaultButton(dlg, kCancel); // the one that has it keeps it
    EXPECT_TRUE(IsDefault(dlg, kCancel));
    WinDestroyWindow(dlg);
}

TEST_F(WindowRoutines, TabSkipsADisabledButtonOnlyFromTheControlItLeaves)
{
    struct Case {
        const char *what;
        USHORT vkey, flags;
        bool okEnabled;
        USHORT focusOn; // 0: the combination box's entry field
        BOOL moved;
    } cases[] = {
        {"Tab in the box's entry field", VK_TAB, 0, false, 0, TRUE},
        {"Tab on the box itself", VK_TAB, 0, false, kBasketBox, TRUE},
        {"Backtab from the radio button", VK_BACKTAB, 0, false, kAddHere, TRUE},
        {"key released", VK_TAB, KC_KEYUP, false, 0, FALSE},
        {"another key", VK_NEWLINE, 0, false, 0, FALSE},
        {"OK enabled", VK_TAB, 0, true, 0, FALSE},
        {"Tab from another control", VK_TAB, 0, false, kDoNotAdd, FALSE},
        {"Backtab from the box", VK_BACKTAB, 0, false, 0, FALSE},
    };
    // Each row loads a fresh dialog, because a move changes both the focus and the default button
    // and would spoil the next row.
    for (const Case &c : cases) {
        HWND dlg = LoadDialog(kOverloadDlg);
        HWND box = WinWindowFromID(dlg, kBasketBox);
        WinEnableWindow(WinWindowFromID(dlg, kOk), c.okEnabled);
        // In a combination box with an entry field the focus normally rests on that child and not
        // on the box. The routine has to accept either, as the first two rows show.
        HWND focus = c.focusOn ? WinWindowFromID(dlg, c.focusOn) : WinWindowFromID(box, CBID_EDIT);
        ASSERT_NE(focus, 0u) << c.what;
        WinSetFocus(HWND_DESKTOP, focus);
        EXPECT_EQ(TabPastDisabledButton(dlg, c.vkey, c.flags, kOk, kHelp, kAddHere, kBasketBox), c.moved) << c.what;
        if (c.moved) {
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), WinWindowFromID(dlg, kHelp)) << c.what;
            // Focus and default emphasis must move together; otherwise Enter would still mean the
            // disabled OK.
            EXPECT_TRUE(IsDefault(dlg, kHelp)) << c.what;
            EXPECT_FALSE(IsDefault(dlg, kOk)) << c.what;
        } else {
            // FALSE leaves the key to the caller's normal handling, so the focus must not have
            // been touched.
            EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), focus) << c.what;
        }
        WinDestroyWindow(dlg);
    }
}

TEST_F(WindowRoutines, ComboSelectionMatchesTypedTextInAnyCase)
{
    HWND dlg = LoadDialog(kOverloadDlg);
    HWND box = WinWindowFromID(dlg, kBasketBox);
    for (const char *name : {"Claims", "Invoices", "abcdÜ"}) {
        SHORT at = InsertListBoxItem(box, name, 0, LIT_SORTASCENDING);
        ASSERT_GE(at, 0);
        // Each handle is the name's length in bytes, which lets the rows below check it: 8 for
        // Invoices, 6 for Claims, and 6 for abcdÜ, whose last character takes two bytes in UTF-8.
        WinSendMsg(box, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(std::strlen(name)));
    }
    // Six bytes hold five and the closing null, so Invoices becomes "Invoi". In abcdÜ only one
    // byte is left after "abcd", too few for Ü, which is dropped whole. The copied text is what
    // was typed, not the list's spelling, and a mere beginning such as "Claim" is no match.
    struct Case {
        const char *typed;
        BOOL found;
        ULONG handle;
        const char *text; // as copied into a 6-byte destination
    } cases[] = {
        {"Invoices", TRUE, 8, "Invoi"}, {"cLAIMS", TRUE, 6, "cLAIM"},
        {"abcdÜ", TRUE, 6, "abcd"}, // a two-byte character is not split
        {"Claim", FALSE, 0, "keep"},    {"", FALSE, 0, "keep"},
    };
    for (const Case &c : cases) {
        WinSetWindowText(box, c.typed);
        // These starting values show whether a failed search leaves both destinations alone.
        char text[6] = "keep";
        ULONG handle = 0;
        EXPECT_EQ(QueryCmboSelection(box, text, sizeof text, &handle), c.found) << c.typed;
        EXPECT_EQ(handle, c.handle) << c.typed;
        EXPECT_STREQ(text, c.text) << c.typed;
    }
    WinSetWindowText(box, "invoices");
    EXPECT_TRUE(QueryCmboSelection(box, nullptr, 0, nullptr)); // no destinations
    WinDestroyWindow(dlg);
}

// A list box that answers every insertion with the error given.
SHORT listAnswer = 0;
PFNWP listProc = nullptr;
// Only insertion is faked. Everything else goes on to the procedure that WinSubclassWindow
// returned, so the item count asked for later is the real one.
MRESULT FailingList(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == LM_INSERTITEM)
        return MRFROMSHORT(listAnswer);
    return listProc(h, msg, mp1, mp2);
}

TEST_F(WindowRoutines, ListBoxInsertionLogsItsFailuresAndSetsNoHandle)
{
    HWND lb = WinCreateWindow(HWND_DESKTOP, WC_LISTBOX, "", 0, 0, 0, 100, 100, 0, HWND_TOP, 7, nullptr, nullptr);
    EXPECT_EQ(InsertListBoxItem(lb, "first", 42, LIT_END), 0);
    EXPECT_EQ(InsertListBoxItem(lb, "second", 43, LIT_END), 1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMHANDLE, MPFROMSHORT(1), MPVOID)), 43u);
    EXPECT_TRUE(Logged().empty());

    listProc = WinSubclassWindow(lb, FailingList);
    // LIT_ERROR is -3, which as an unsigned 32-bit number is 4294967296 - 3 = 4294967293. Lack of
    // memory is logged under another message and with no return code.
    struct Case {
        SHORT answer;
        unsigned long msg;
        long rc; // the log keeps it unsigned
    } cases[] = {{LIT_ERROR, 6553, 4294967293}, {LIT_MEMERROR, 5001, 0}};
    for (const Case &c : cases) {
        size_t before = Logged().size();
        listAnswer = c.answer;
        EXPECT_EQ(InsertListBoxItem(lb, "third", 44, LIT_END), c.answer);
        auto log = Logged();
        ASSERT_EQ(log.size(), before + 1) << c.answer;
        EXPECT_EQ(log.back().msg, c.msg);
        EXPECT_EQ(log.back().rc, c.rc);
        // The two items from before the subclassing are still the only ones.
        EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2u);
    }
    WinDestroyWindow(lb);
}

TEST_F(WindowRoutines, HelpInstanceOfAWindowAndItsEnd)
{
    EXPECT_FALSE(CreateHelpInstance(0, 0));
    EXPECT_FALSE(DestroyHelpInstance(0, 0));
    EXPECT_TRUE(Logged().empty()); // a null window is no failure

    HWND dlg = LoadDialog(kOverloadDlg);
    // The instance becomes associated with the window, which is how DestroyHelpInstance finds it
    // again and why a second call has nothing to end.
    ASSERT_TRUE(CreateHelpInstance(dlg, 0));
    EXPECT_NE(WinQueryHelpInstance(dlg), 0u);
    EXPECT_TRUE(DestroyHelpInstance(dlg, 0));
    EXPECT_EQ(WinQueryHelpInstance(dlg), 0u);
    EXPECT_TRUE(Logged().empty());
    EXPECT_FALSE(DestroyHelpInstance(dlg, 0)); // none left: logged
    auto log = Logged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, 6511u);
    EXPECT_NE(log[0].text.find("WinQueryHelpInstance"), std::string::npos) << log[0].text;
    WinDestroyWindow(dlg);
}

TEST_F(WindowRoutines, WaitPointerShownAndRestored)
{
    HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    WinSetPointer(HWND_DESKTOP, arrow);
    // Returns the pointer it replaces. The caller keeps it and hands it back with FALSE to restore
    // it.
    HPOINTER before = WinDisplayHourGlass(0, TRUE);
    EXPECT_EQ(before, arrow);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
    EXPECT_EQ(WinDisplayHourGlass(before, FALSE), wait);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow);
    // Here 1 shows the wait pointer and 2 brings the arrow back, without the caller keeping a
    // handle.
    DADisplayWaitIconPtr(1);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
    DADisplayWaitIconPtr(2);
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow);
    // Also returns the pointer that was shown before, here the arrow.
    EXPECT_EQ(WinSetSysPointer(SPTR_WAIT), arrow);
}

// A dialog procedure that ends its dialog while it is being made, as the overload dialog
// does when the library has no work baskets.
MRESULT EndsAtOnce(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(FALSE);
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

TEST_F(WindowRoutines, DialogEndedInItsInitialisationReturnsAtOnceUnshown)
{
    unsetenv("KQZBOXANSWERS"); // nothing answers for it
    // The 0 is the result given to WinDismissDlg. Were the modal loop entered in spite of the
    // dismissal, no message would come to end it and the test would hang.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, EndsAtOnce, res, kOverloadDlg, nullptr), 0u);
    // The same dialog run again by a procedure that does not end it: a modal loop of its own.
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, res, kOverloadDlg, nullptr);
    ASSERT_NE(dlg, 0u);
    // Posted and not sent, so it waits in the queue until WinProcessDlg runs its loop. The default
    // procedure then ends the dialog with the command's id as the result.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    EXPECT_EQ(WinProcessDlg(dlg), static_cast<ULONG>(DID_OK));
    // WinProcessDlg only ends the loop and hides the dialog; the window exists until it is
    // destroyed.
    WinDestroyWindow(dlg);
}

TEST_F(WindowRoutines, SizesFollowTheScreensFont)
{
    // The font differs between systems, so the sizes are checked against its height and against
    // each other. With a height of 17 a button is 25 high and the vertical spacing 8, as the half
    // is cut to a whole number.
    const SHORT height = QueryCharacterHeight();
    ASSERT_GT(height, 0);
    LONG okX = 0, okY = 0, longX = 0, longY = 0, emptyX = 0, emptyY = 0;
    EXPECT_TRUE(QueryPushbuttonSize("OK", &okX, &okY));
    EXPECT_TRUE(QueryPushbuttonSize("Add to another work basket", &longX, &longY));
    EXPECT_TRUE(QueryPushbuttonSize("", &emptyX, &emptyY));
    EXPECT_EQ(emptyX, 12); // the padding alone
    EXPECT_GT(okX, emptyX);
    EXPECT_GT(longX, okX);
    EXPECT_EQ(okY, height + 8);
    EXPECT_EQ(longY, okY);
    LONG hx = 0, vy = 0;
    EXPECT_TRUE(QuerySpacingSize(&hx, &vy));
    EXPECT_EQ(vy, height / 2);
    EXPECT_GT(hx, 0);
}

TEST_F(WindowRoutines, IconInADialogFromASystemPointer)
{
    HWND dlg = LoadDialog(kOverloadDlg);
    InsertDlgIcon(dlg, kBasketName, SPTR_ICONINFORMATION);
    HWND st = WinWindowFromID(dlg, kBasketName);
    // The control has to be turned into an icon control for the handle to be drawn. The mask
    // leaves only the part of the style that tells the kind of static control.
    EXPECT_EQ(WinQueryWindowULong(st, QWL_STYLE) & 0x0f, static_cast<ULONG>(SS_ICON));
    // With FALSE the system's own pointer is returned and not a copy, so the two handles can be
    // compared directly.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(st, SM_QUERYHANDLE, MPVOID, MPVOID)),
              WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONINFORMATION, FALSE));
    WinDestroyWindow(dlg);
}

} // namespace
