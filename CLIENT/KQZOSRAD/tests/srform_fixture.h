// The kit's library, a window thread that plays the search container and a
// host that lends the template and the form its session, resources and class
// table; helpers that drive the windows as a person would.
#ifndef KQZ_SRFORM_FIXTURE_H
#define KQZ_SRFORM_FIXTURE_H

#include "srformint.h"

#include "kqzaumem.h"
#include "kqzoar.h"
#include "kqzsrcore.h"

#include "kqz/win.h"
#include "syslogon.h"
#include "windowthread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kqz::srad::test {

// Runs during static initialization, before main, so the platform is set before any test creates a
// window. The third argument replaces a value the caller's environment already holds.
inline const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// Work for the window thread arrives as a message with its job in mp1, and RunSent carries it out
// here. Everything else gets default handling.
inline MRESULT ContainerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A view the kit's class does not have, offered beside its own view.
inline constexpr USHORT kSecondView = 4001;

// Plays the host around one entry: the callbacks fill windows_, commands_ and replies_, and the
// tests read them back. Drive the windows first and Settle before reading, because the forms
// answer through messages handled on the window thread.
class SearchWindows : public kqz::syskit::LoggedOnSystemTest {
protected:
    SearchWindows() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A skip or fatal failure in the base only ends the base's SetUp, so it must be tested
        // here. win_ then stays null, which TearDown allows for.
        if (IsSkipped() || HasFatalFailure())
            return;
        unsetenv("KQZBOXANSWERS"); // the questions wait for the test's answer
        win_ = std::make_unique<kqz::wtest::WindowThread>("SrTestContainer", ContainerProc);
        HMODULE res = 0;
        ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
        host_.session = h;
        host_.userId = kqz::syskit::kAdmin;
        host_.hab = win_->Hab();
        host_.resources = res;
        host_.container = win_->Owner();
        // The callbacks capture this and the host holds plain pointers into the fixture, so no
        // form may outlive it.
        host_.classes = [this] { return Classes(); };
        host_.addWindow = [this](SrFormEntry &, HWND w) {
            windows_.push_back(w);
            return ULONG(0);
        };
        host_.removeWindow = [this](SrFormEntry &, HWND w) {
            windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
        };
        // Keeps the low 16 bits of each command's mp1, the command id. The two search messages
        // hand over a memory block that TakeReply frees, so each one must be taken exactly once.
        host_.shared = [this](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) {
            if (msg == WM_COMMAND)
                commands_.push_back(SHORT1FROMMP(mp1));
            if (msg == SR_ADD_SEARCH || msg == SR_EXECUTE_SEARCH)
                replies_.push_back(TakeReply(msg, mp1, mp2));
            return MRESULT(nullptr);
        };
        BuildTables();
        host_.tables = &tables_;
        host_.checks = &checks_;
        entry_.host = &host_;
    }
    void TearDown() override
    {
        if (win_) {
            win_->Run([this] {
                // Walks a copy, because closing a window can call removeWindow, which erases from
                // windows_ and would invalidate the loop's iterators. Asking is switched off first
                // so that no question holds up the close.
                for (HWND w : std::vector<HWND>(windows_)) {
                    SrSetCloseWithoutAsking(w);
                    WinSendMsg(w, WM_CLOSE, 0, 0);
                }
            });
            Settle();
        }
        // The window thread ends before the base tears down, as the host's session handle h comes
        // from the base.
        win_.reset();
        LoggedOnSystemTest::TearDown();
    }

    USHORT View() const { return static_cast<USHORT>(system_.indexClass().view); }
    USHORT AttrId(size_t i) const { return Attr(i); }
    // The kit's class with its own view and a second view of two attributes.
    std::vector<SrClassRow> Classes() const
    {
        SrClassRow c;
        c.id = Class();
        c.name = kqz::syskit::kClassName;
        SrViewRow own;
        own.id = View();
        own.name = "Filed view";
        for (size_t i = 0; i < kqz::syskit::kClassAttributeCount; ++i)
            own.attrs.push_back({Attr(i), kqz::syskit::kClassAttributes[i].name});
        // Copies the first two attributes, so own.attrs must be filled before this. BuildTables
        // leaves this view out; only the class list offers it.
        SrViewRow second{kSecondView, "Second view", {own.attrs[0], own.attrs[1]}};
        c.views = {own, second};
        return {c};
    }

    // What a save or search posted: its message, code, the record it built or
    // the insert of its message.
    struct BuiltReply {
        ULONG msg = 0;
        USHORT code = 0;
        kqz::sr::SavedSearch search;
        std::string insert;
    };
    // The low half of mp1 is the code. Code 0 means mp2 is a saved search record; any other code
    // means it is a zero-terminated insert. A null block gives a reply with just the message and
    // code.
    static BuiltReply TakeReply(ULONG msg, MPARAM mp1, MPARAM mp2)
    {
        BuiltReply r{msg, SHORT1FROMMP(mp1), {}, {}};
        auto *block = static_cast<uint8_t *>(PVOIDFROMMP(mp2));
        if (!block)
            return r;
        if (r.code == 0) {
            // The record starts with its own length in four bytes, and that length counts from the
            // start of the block, so the same pointer goes to the decoder.
            uint32_t len = 0;
            std::memcpy(&len, block, sizeof len);
            const auto d = kqz::sr::DecodeSavedSearch({block, len}, kqz::sr::Marker::Absent);
            EXPECT_TRUE(d.ok()) << kqz::sr::DamageName(d.damage);
            r.search = d.search;
        } else {
            r.insert = reinterpret_cast<const char *>(block);
        }
        DA_FREE(block);
        return r;
    }
    // Every value passes: the audits are the core's to test.
    struct PassingChecks : kqz::sr::ValueChecks {
        uint16_t Run(kqz::sr::Check, const kqz::sr::AttrDef &, const std::string &, std::string &) const override
        {
            return 0;
        }
    };
    // Uses the same class, view and attribute ids as Classes(), so what the form picks can be
    // found in the tables. The view and class are pushed last because push_back copies them as
    // they stand.
    void BuildTables()
    {
        kqz::sr::ClassEntry c{Class(), kqz::syskit::kClassName, {}};
        kqz::sr::ViewEntry v{View(), "Filed view", true, {}};
        for (size_t i = 0; i < kqz::syskit::kClassAttributeCount; ++i) {
            const auto &a = kqz::syskit::kClassAttributes[i];
            tables_.SetAttr({Attr(i), a.name, kqz::sr::kTypeVarChar, kqz::sr::kClassAnExt, a.min, a.max});
            v.attrIds.push_back(Attr(i));
        }
        c.views.push_back(v);
        tables_.classes.push_back(c);
    }

    // Each round waits for the window thread to get through a job, then leaves 20 ms for messages
    // posted meanwhile. Five rounds take at least 100 ms.
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            win_->Run([] {});
            usleep(20 * 1000);
        }
    }
    HWND Control(HWND dlg, ULONG id)
    {
        HWND c = 0;
        EXPECT_EQ(WinDrvControl(dlg, id, &c), NO_ERROR) << id;
        return c;
    }
    // The structure starts zeroed, so a failed query records a failure and then reads as disabled
    // with empty text.
    WDRVINFO Info(HWND w)
    {
        WDRVINFO i{};
        EXPECT_EQ(WinDrvQueryWindow(w, &i), NO_ERROR);
        return i;
    }
    bool Enabled(HWND dlg, ULONG id) { return Info(Control(dlg, id)).fEnabled != FALSE; }
    std::string Text(HWND w) { return Info(w).szText; }
    std::vector<std::string> Lines(HWND w)
    {
        char buf[4096] = {};
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(w, buf, sizeof buf, &n), NO_ERROR);
        std::vector<std::string> out;
        // Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a",
        // "" and "b".
        for (const char *p = buf; *p;) {
            const char *e = std::strchr(p, '\n');
            out.emplace_back(p, e ? e - p : std::strlen(p));
            p = e ? e + 1 : p + std::strlen(p);
        }
        return out;
    }
    // Waits until the condition holds on the window thread's side.
    template <class F>
    bool WaitFor(F f)
    {
        // The condition is called on the test's thread, so it must use Run itself for anything
        // bound to the window thread. 200 tries of at least 100 ms give it 20 seconds or more.
        for (int i = 0; i < 200; ++i) {
            Settle();
            if (f())
                return true;
        }
        return false;
    }

    HWND OpenTemplate()
    {
        HWND dlg = 0;
        // The window is created on the window thread, whose message loop then serves it. Run
        // returns after the job is done, so dlg is set by the next line.
        win_->Run([&] { dlg = DisplaySearchTemplate(entry_); });
        EXPECT_NE(dlg, 0u);
        // Cancel is enabled once the class tree is filled.
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, IDD_SR_TEMPLATE_CANCEL); }));
        ShowPage(dlg, 1);
        return dlg;
    }
    // Turns the notebook to its page (0 description, 1 settings, 2 options),
    // as a click on its tab does.
    void ShowPage(HWND dlg, size_t page)
    {
        const HWND book = Control(dlg, kDidNotebook);
        const auto pages = Pages(book);
        // Guards the index below. A failure only leaves ShowPage; the calling helper goes on.
        ASSERT_GT(pages.size(), page);
        win_->Run([&] { WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(pages[page]), 0); });
        Settle();
    }
    HWND OpenCopy(const FormSearch &s)
    {
        HWND dlg = 0;
        win_->Run([&] { dlg = OpenTemplateFrom(entry_, s); });
        EXPECT_NE(dlg, 0u);
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, IDD_SR_TEMPLATE_CANCEL); }));
        ShowPage(dlg, 1);
        return dlg;
    }
    void DoubleClickLine(HWND w, LONG line)
    {
        ASSERT_EQ(WinDrvClick(w, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR) << line;
        Settle();
    }
    void Click(HWND w)
    {
        ASSERT_EQ(WinDrvClick(w, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        Settle();
    }
    // Opens row r (1 to 13) of the operator value set.
    void Operator(HWND dlg, int row)
    {
        const HWND vs = Control(dlg, kDidValueSet);
        SWP swp{};
        ASSERT_EQ(WinDrvQueryPos(vs, &swp), NO_ERROR);
        const LONG cell = swp.cy / 13; // whole pixels per row, from the top
        // Window coordinates grow upwards from the bottom, so the row's middle, measured from the
        // top, is subtracted from the top pixel. With a height of 134, cell is 10: row 1 is
        // clicked at 128 and row 13 at 8, and the 4 spare pixels stay at the bottom.
        const LONG y = swp.cy - 1 - ((row - 1) * cell + cell / 2);
        ASSERT_EQ(WinDrvClick(vs, swp.cx / 2, y, WDRV_CLICK_DOUBLE), NO_ERROR);
        Settle();
    }
    void Type(HWND w, const char *keys)
    {
        ASSERT_EQ(WinDrvType(w, keys), NO_ERROR) << keys;
        Settle();
    }
    // The open message box of the message number, or 0.
    HWND WaitBox(ULONG msg)
    {
        // Polls every 20 ms for about 4 seconds. Boxes already closed are passed over, so an
        // earlier box with the same number is not returned.
        for (int i = 0; i < 200; ++i) {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG k = 0; k < n; ++k)
                if (!boxes[k].fDialog && boxes[k].fOpen && boxes[k].ulMessage == msg)
                    return boxes[k].hwnd;
            usleep(20 * 1000);
        }
        return 0;
    }
    // Queries directly instead of through Info, because a window that is gone is an answer here
    // and not a test failure.
    bool Exists(HWND w)
    {
        WDRVINFO i{};
        return WinDrvQueryWindow(w, &i) == NO_ERROR;
    }
    void Shot(HWND w, const char *name)
    {
        // Does nothing unless the variable names a directory, so ordinary runs write no pictures.
        if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
            WinDrvGrab(w, (std::string(dir) + "/" + name).c_str());
    }
    // A notebook page's tab or status text.
    std::string BookText(HWND book, ULONG page, ULONG msg)
    {
        char buf[128] = {};
        BOOKTEXT bt{buf, sizeof buf};
        // The message chooses which text is fetched. buf and bt live on this stack, which works
        // because Run waits for the send to finish.
        win_->Run([&] { WinSendMsg(book, msg, MPFROMLONG(page), MPFROMP(&bt)); });
        return buf;
    }
    std::vector<ULONG> Pages(HWND book)
    {
        std::vector<ULONG> out;
        win_->Run([&] {
            // Starts at the first page and asks for the one after each id until 0 comes back. The
            // ids are therefore in notebook order, which lets ShowPage use a position as index.
            for (ULONG id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_FIRST, 0))); id;
                 id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0))))
                out.push_back(id);
        });
        return out;
    }
    HWND Focus()
    {
        HWND f = 0;
        // Focus is asked for on the window thread, since that thread owns the windows and their
        // message queue.
        win_->Run([&] { f = WinQueryFocus(HWND_DESKTOP); });
        return f;
    }

    std::unique_ptr<kqz::wtest::WindowThread> win_;
    SrFormHost host_;
    SrFormEntry entry_;
    std::vector<HWND> windows_;
    std::vector<USHORT> commands_;
    std::vector<BuiltReply> replies_;
    kqz::sr::SearchTables tables_;
    PassingChecks checks_;
};

} // namespace kqz::srad::test

#endif
