// The record viewer offscreen, on a real server: it lists the lists, the
// groups and the items, and shows a stored record in hexadecimal and text.
// With LM_VIEWER_SHOT=FILE.png it also saves a picture of its window (run
// under Xvfb with QT_QPA_PLATFORM=xcb for the screenshot in docs/).
#include "lm_proc.h"
#include "viewer.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "winimpl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#ifdef KQZ_SANITIZED
// LeakSanitizer looks this hook up by name, hence the C linkage, and drops leak reports whose
// stack passes through a module matching the pattern.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}
#endif

namespace {

// Initialised before main, so the platform is chosen before a window exists. The overwrite flag of
// 0 keeps a value already in the environment, such as xcb.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

TEST(LmViewerFormat, HexAndTextSideBySide)
{
    // The zero byte sits inside the data, so the length, not a terminator, must bound the dump.
    const unsigned char data[] = {'H', 'i', 0x00, 0xFF, '!'};
    // Eleven empty columns of three, then two blanks before the text.
    EXPECT_EQ(LmlrFormat(data, sizeof data), "00000000  48 69 00 FF 21" + std::string(35, ' ') + "Hi..!\n");
    EXPECT_EQ(LmlrFormat(data, 0), "");
}

// Two threads share this fixture: the test body, and ui_, which creates the window and runs its
// message loop. The records are stored before the window is created, so its first list can show
// them.
class LmViewer : public LmServerTest {
protected:
    void SetUp() override
    {
        LmServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        ASSERT_EQ(CnfLogon(nullptr, "WRITER", 0, &writer_), 0u);
        const char color[] = "steel blue\x01\x02";
        // The size leaves out the literal's terminator: ten characters and two control bytes make
        // the 12 bytes the test looks for.
        ASSERT_EQ(CnfWriteData(writer_, "JSMITH", "VIEW_WIN_DATA", "MAIN", color, sizeof color - 1, 0, nullptr), 0u);
        ASSERT_EQ(CnfWriteData(writer_, "JSMITH", "CLASS_DATA", "INVOICE", "x", 1, 0, nullptr), 0u);
        ASSERT_EQ(CnfWriteData(writer_, "DFLTLIST", "CONTENTCLASSHANDLER", "TIFF", "viewer", 6, 0, nullptr), 0u);
        ASSERT_EQ(LstConnectListMgr(nullptr, "VIEWER", nullptr, 0, &viewer_), 0u);
        // Queue, window and loop stay on one thread, because a window's messages go to the queue
        // of the thread that created it.
        ui_ = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            frame_ = LmlrCreateViewer(hab, viewer_, &client_);
            // Set after frame_ and client_ are written, which publishes both to the waiting
            // thread. It is set on a failed creation too, so the wait ends early.
            ready_ = true;
            QMSG q;
            while (frame_ && WinGetMsg(hab, &q, 0, 0, 0))
                WinDispatchMsg(hab, &q);
            if (frame_)
                WinDestroyWindow(frame_);
            WinDestroyMsgQueue(hmq);
        });
        // Waits at most about 5 seconds (1000 times 5 ms).
        for (int i = 0; i < 1000 && !ready_; ++i)
            usleep(5000);
        ASSERT_NE(frame_, 0u);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so each resource is
        // checked first. A thread still joinable when destroyed would terminate the process.
        if (ui_.joinable()) {
            if (frame_)
                WinPostMsg(client_, WM_QUIT, MPVOID, MPVOID);
            // The window works on viewer_, so its thread must end before that session is
            // disconnected.
            ui_.join();
        }
        if (viewer_)
            LstDisconnectListMgr(viewer_);
        if (writer_)
            CnfLogoff(writer_);
        LmServerTest::TearDown();
    }
    std::vector<std::string> Items(ULONG id)
    {
        HWND lb = WinWindowFromID(client_, id);
        std::vector<std::string> out;
        LONG n = LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
        for (LONG i = 0; i < n; ++i) {
            char buf[128] = {};
            WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
            out.emplace_back(buf);
        }
        return out;
    }
    // Selects an entry as a user would and waits until the next list shows
    // what it should.
    bool Select(ULONG id, const std::string &text)
    {
        auto items = Items(id);
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text) {
                // True means only that the entry was found and selected; callers follow with
                // WaitFor for the effect.
                WinSendMsg(WinWindowFromID(client_, id), LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
                return true;
            }
        return false;
    }
    template <class F>
    bool WaitFor(F cond)
    {
        // Tests the condition before the first sleep, then gives up after about 4 seconds.
        for (int i = 0; i < 400; ++i) {
            if (cond())
                return true;
            usleep(10000);
        }
        return false;
    }
    std::string DataText()
    {
        char buf[4096] = {};
        WinQueryWindowText(WinWindowFromID(client_, LMLR_ID_DATA), sizeof buf, buf);
        return buf;
    }

    LSTSESSION *writer_ = nullptr;
    LSTSESSION *viewer_ = nullptr;
    std::thread ui_;
    std::atomic<bool> ready_{false};
    HWND frame_ = 0;
    HWND client_ = 0;
};

TEST_F(LmViewer, ListsGroupsItemsAndShowsARecord)
{
    EXPECT_EQ(Items(LMLR_ID_LISTS), (std::vector<std::string>{"DFLTLIST", "JSMITH"}));
    ASSERT_TRUE(Select(LMLR_ID_LISTS, "JSMITH"));
    ASSERT_TRUE(WaitFor([&] { return Items(LMLR_ID_GROUPS).size() == 2; }));
    // Sorted by name: VIEW_WIN_DATA was written first.
    EXPECT_EQ(Items(LMLR_ID_GROUPS), (std::vector<std::string>{"CLASS_DATA", "VIEW_WIN_DATA"}));
    ASSERT_TRUE(Select(LMLR_ID_GROUPS, "VIEW_WIN_DATA"));
    ASSERT_TRUE(WaitFor([&] { return Items(LMLR_ID_ITEMS) == std::vector<std::string>{"MAIN"}; }));
    ASSERT_TRUE(Select(LMLR_ID_ITEMS, "MAIN"));
    ASSERT_TRUE(WaitFor([&] { return !DataText().empty(); }));
    std::string text = DataText();
    EXPECT_NE(text.find("JSMITH  VIEW_WIN_DATA.MAIN  12 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("73 74 65 65 6C 20 62 6C 75 65 01 02"), std::string::npos) << text;
    EXPECT_NE(text.find("steel blue.."), std::string::npos) << text;

    if (const char *shot = std::getenv("LM_VIEWER_SHOT")) {
        usleep(500000); // lets the window paint
        bool saved = false;
        // Qt widgets may be touched only on the GUI thread, so the grab runs there.
        kqz::win::gui::CallOnGui([&] {
            if (QWidget *w = kqz::win::gui::WidgetOf(frame_))
                saved = w->grab().save(QString::fromUtf8(shot), "PNG");
        });
        EXPECT_TRUE(saved) << shot;
    }
}

} // namespace
