/*
 * The server logo windows of both modules: display time from the profile,
 * the stay flag, how each ends, and what the window shows.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "winimpl.h"

#ifdef KQZ_SANITIZED
// The font library keeps a cache for the life of the process; it is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}
#endif

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using Entry = USHORT (*)(ULONG);

struct Module {
    const char *name;
    const char *entry;
    bool objectServer;
};
void PrintTo(const Module &m, std::ostream *os)
{
    *os << m.name;
}

const Module kLibrary{"KQZOLLLO", "LLsDisplayLogo", false};
const Module kObject{"KQZOLBLO", "LbsDisplayLogo", true};

// Runs the entry point on a thread with its own queue, as a server's main thread.
class Display {
public:
    Display(const Module &m, ULONG stay)
    {
        char fail[64];
        EXPECT_EQ(DosLoadModule(fail, sizeof fail, m.name, &hmod_), NO_ERROR);
        PFN pfn = nullptr;
        EXPECT_EQ(DosQueryProcAddr(hmod_, 0, m.entry, &pfn), NO_ERROR);
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(pfn));
        t_ = std::thread([this, entry, stay] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            result_ = entry(stay);
            done_ = true;
            WinDestroyMsgQueue(hmq);
        });
    }
    ~Display()
    {
        t_.join();
        DosFreeModule(hmod_);
    }
    // Waits for the entry to return; false when it is still running after ms.
    bool WaitDone(int ms)
    {
        for (int i = 0; i < ms / 5 && !done_; ++i)
            usleep(5000);
        return done_;
    }
    USHORT result() const { return result_; }

private:
    HMODULE hmod_ = 0;
    std::thread t_;
    std::atomic<bool> done_{false};
    std::atomic<USHORT> result_{0xffff};
};

HWND WaitForLogo()
{
    for (int i = 0; i < 1000; ++i) {
        if (HWND h = WinWindowFromID(HWND_DESKTOP, 112); h && WinIsWindowVisible(h))
            return h;
        usleep(5000);
    }
    return 0;
}

void SetDisplayTime(const char *value)
{
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", value));
}

std::string Text(HWND h)
{
    char buf[128];
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

bool HasSystemMenuItem(HWND dlg, USHORT id)
{
    MENUITEM mi;
    HWND sys = WinWindowFromID(dlg, FID_SYSMENU);
    return sys && WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&mi));
}

class Logo : public FreshRoot, public ::testing::WithParamInterface<Module> {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
    }
};

TEST_P(Logo, DisplayTimeZeroShowsNothing)
{
    SetDisplayTime("0");
    Display d(GetParam(), 0);
    ASSERT_TRUE(d.WaitDone(5000));
    EXPECT_EQ(d.result(), GetParam().objectServer ? 1 : 0);
}

TEST_P(Logo, ClosesItselfAfterTheDisplayTime)
{
    SetDisplayTime("150");
    Display d(GetParam(), 0);
    ASSERT_NE(WaitForLogo(), 0u);
    ASSERT_TRUE(d.WaitDone(10000));
    EXPECT_EQ(d.result(), GetParam().objectServer ? 1 : 0);
}

TEST_P(Logo, StaysUntilOkWhenAskedFromTheMenuWhateverTheProfile)
{
    SetDisplayTime("50");
    Display d(GetParam(), 1);
    HWND dlg = WaitForLogo();
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(d.WaitDone(300));

    // What the window shows, from the module's resources: top line string 100 in control 111.
    EXPECT_EQ(Text(WinWindowFromID(dlg, 111)), GetParam().objectServer ? "Object server" : "Library server");
    EXPECT_EQ(Text(WinWindowFromID(dlg, 100)), "Product information");
    EXPECT_NE(Text(dlg).find("Product Information"), std::string::npos);
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dlg, 114), &swp));
    EXPECT_EQ(swp.cx, 400); // 200 dialog units
    EXPECT_EQ(swp.cy, 120);

    // The system menu: the library server's has no close entry and nothing disabled;
    // the object server's keeps close and move only.
    EXPECT_EQ(HasSystemMenuItem(dlg, SC_CLOSE), GetParam().objectServer);
    EXPECT_TRUE(HasSystemMenuItem(dlg, SC_MOVE));
    EXPECT_FALSE(HasSystemMenuItem(dlg, SC_SIZE));
    EXPECT_FALSE(HasSystemMenuItem(dlg, SC_RESTORE));
    EXPECT_FALSE(HasSystemMenuItem(dlg, SC_MAXIMIZE));

    // The picture is painted with the logo: its lower-left pixels are the logo's blue.
    HWND picture = WinWindowFromID(dlg, 114);
    QRgb corner = 0;
    for (int i = 0; i < 400 && qBlue(corner) < 0x60; ++i) {
        kqz::win::gui::CallOnGui([&] {
            if (QWidget *w = kqz::win::gui::WidgetOf(picture))
                corner = w->grab().toImage().pixel(2, 117);
        });
        usleep(5000);
    }
    EXPECT_GT(qBlue(corner), 0x60);
    EXPECT_LT(qRed(corner), 0x60);

    // The user presses OK.
    HWND ok = WinWindowFromID(dlg, DID_OK);
    kqz::win::gui::CallOnGui([&] {
        auto *b = qobject_cast<QAbstractButton *>(kqz::win::gui::WidgetOf(ok));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), "&OK");
        b->click();
    });
    ASSERT_TRUE(d.WaitDone(10000));
    EXPECT_EQ(d.result(), GetParam().objectServer ? 1 : 0);
}

TEST_P(Logo, AbsentDisplayTimeStaysAndClosingCancels)
{
    Display d(GetParam(), 0);
    HWND dlg = WaitForLogo();
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(d.WaitDone(200));
    // The title bar's close button, as the user would press it.
    kqz::win::gui::CallOnGui([&] {
        QWidget *w = kqz::win::gui::WidgetOf(dlg);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowCloseButtonHint), GetParam().objectServer);
        w->close();
    });
    ASSERT_TRUE(d.WaitDone(10000));
    EXPECT_EQ(d.result(), 0); // the object server's is cancelled; the library server's always 0
}

INSTANTIATE_TEST_SUITE_P(BothServers, Logo, ::testing::Values(kLibrary, kObject),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
