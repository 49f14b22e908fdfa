// Each default text exit answers exactly what the window layer answers for
// the same call, for an empty text, a text that fits and one cut by the
// buffer, so a program that reads and writes through them sees no
// difference.
#include "fixture.h"
#include "kqzobidi.h"

#include "kqz/dos.h"
#include "kqz/win.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Calls each exit and the matching window-layer call on the same windows, then compares results
// and buffers. SetUp loads the module by name and builds a frame with one entry field, which stand
// for a dialog and its item; the menu test adds its own menu. The variable here is set during
// static initialization, before a test can start the window layer, so Qt picks its offscreen
// platform and no display is needed.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
constexpr ULONG kField = 10, kItem = 301;

// F is a function type, not a pointer. A failed lookup is recorded and yields null, so callers
// must check the result before using it.
template <class F>
F *Entry(HMODULE mod, const char *name)
{
    PFN fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(mod, 0, name, &fn), NO_ERROR) << name;
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(fn));
}

class DefaultTextExits : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        char fail[256] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, OBIDI_MODULE, &mod_), NO_ERROR) << fail;
        ULONG fl = FCF_TITLEBAR;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "", 0, 0, 0, nullptr);
        ASSERT_TRUE(frame_);
        field_ = WinCreateWindow(frame_, WC_ENTRYFIELD, "", WS_VISIBLE, 0, 0, 100, 20, frame_, HWND_TOP, kField,
                                 nullptr, nullptr);
        ASSERT_TRUE(field_);
    }
    // Torn down in reverse: windows before the queue that serves them, the queue before its anchor
    // block. Destroying the frame takes its child windows along.
    void TearDown() override
    {
        WinDestroyWindow(frame_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HMODULE mod_ = 0;
    HWND frame_ = 0, field_ = 0;
};

TEST_F(DefaultTextExits, AnswerAsTheLayer)
{
    auto *queryText = Entry<QX3EXITQUERYWINDOWTEXT>(mod_, "Qx3ExitQueryWindowText");
    auto *setText = Entry<QX3EXITSETWINDOWTEXT>(mod_, "Qx3ExitSetWindowText");
    auto *textLength = Entry<QX3EXITQUERYWINDOWTEXTLENGTH>(mod_, "Qx3ExitQueryWindowTextLength");
    auto *setItem = Entry<QX3EXITSETDLGITEMTEXT>(mod_, "Qx3ExitSetDlgItemText");
    auto *queryItem = Entry<QX3EXITQUERYDLGITEMTEXT>(mod_, "Qx3ExitQueryDlgItemText");
    auto *itemLength = Entry<QX3EXITQUERYDLGITEMTEXTLENGTH>(mod_, "Qx3ExitQueryDlgItemTextLength");
    ASSERT_TRUE(queryText && setText && textLength && setItem && queryItem && itemLength);

    // The last text starts with a byte above 0x7F; it and the second are 16 bytes long.
    for (const char *text : {"", "Users and Groups", "\xC4pfel und Birnen"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(setText(frame_, text), WinSetWindowText(frame_, text));
        ASSERT_EQ(setItem(frame_, kField, text), WinSetDlgItemText(frame_, kField, text));
        EXPECT_EQ(textLength(frame_), WinQueryWindowTextLength(frame_));
        EXPECT_EQ(itemLength(frame_, kField), static_cast<LONG>(std::strlen(text)));
        // With the 16-byte texts, 64 holds everything, 5 cuts the text and 1 leaves room for the
        // terminator alone.
        for (LONG size : {64, 5, 1}) {
            char mine[64], layers[64];
            // Both buffers start with the same filler and are compared over all 64 bytes, so a
            // write past size by the exit alone shows up too.
            std::memset(mine, 'x', sizeof mine);
            std::memset(layers, 'x', sizeof layers);
            EXPECT_EQ(queryText(frame_, size, mine), WinQueryWindowText(frame_, size, layers)) << size;
            EXPECT_EQ(std::memcmp(mine, layers, sizeof mine), 0) << size;
            std::memset(mine, 'x', sizeof mine);
            std::memset(layers, 'x', sizeof layers);
            EXPECT_EQ(queryItem(frame_, kField, size, mine), WinQueryDlgItemText(frame_, kField, size, layers)) << size;
            EXPECT_EQ(std::memcmp(mine, layers, sizeof mine), 0) << size;
        }
    }
    // A missing item: nothing set, nothing read, as the layer answers.
    EXPECT_EQ(setItem(frame_, 999, "x"), WinSetDlgItemText(frame_, 999, "x"));
    char buf[8] = {};
    EXPECT_EQ(queryItem(frame_, 999, sizeof buf, buf), WinQueryDlgItemText(frame_, 999, sizeof buf, buf));
    // The exit measures the window that WinWindowFromID finds; for a missing item the length is 0.
    EXPECT_EQ(itemLength(frame_, 999), 0);
}

TEST_F(DefaultTextExits, MenuItemTextGoesThroughTheMenu)
{
    auto *setMenu = Entry<QX3EXITSETMENUITEMTEXT>(mod_, "Qx3ExitSetMenuItemText");
    ASSERT_TRUE(setMenu);
    HWND menu = WinCreateWindow(frame_, WC_MENU, "", 0, 0, 0, 0, 0, frame_, HWND_TOP, FID_MENU, nullptr, nullptr);
    ASSERT_TRUE(menu);
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.afStyle = MIS_TEXT;
    mi.id = kItem;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(const_cast<char *>("~Open")));
    EXPECT_EQ(setMenu(menu, kItem, "~Close"), WinSendMsg(menu, MM_SETITEMTEXT, MPFROMLONG(kItem), MPFROMP("~Close")));
    char text[32] = {};
    // The first short is the item id, the second the buffer size, here 301 and 32.
    WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(kItem, sizeof text), MPFROMP(text));
    EXPECT_STREQ(text, "~Close");
}

} // namespace
