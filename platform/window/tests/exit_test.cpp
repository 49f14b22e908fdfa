/*
 * A program's end with its windows still shown, from any of its threads: the
 * GUI thread must come to rest even while frames are visible, and before any
 * static made on that thread goes, Qt's or that of a library Qt draws with.
 *
 * A library registers the end of a static when it first makes it; at exit the
 * last registered end runs first. This program watches every end registered on
 * a thread other than its main one and, when such an end runs at exit while the
 * GUI thread is still at work, ends at once with a code of its own and names
 * the end. The layer's own ends, its stop among them, are left alone.
 *
 * A thread that ends alone must leave the GUI thread at work for the others.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "kqz/win.h"
#include "winimpl.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
const std::thread::id mainThread = std::this_thread::get_id();
constexpr int kEndedBeforeTheGuiRested = 97;

struct Registered {
    void (*fn)(void *);
    void *arg;
};

// Names the end that came too early where the death test shows it: its library,
// its function where the library exports it, and its offset there.
void SayWhichEnd(void (*fn)(void *))
{
    Dl_info of{};
    char say[512] = "an end ran while the GUI thread worked: ?\n";
    if (dladdr(reinterpret_cast<void *>(fn), &of) && of.dli_fname)
        std::snprintf(say, sizeof say, "an end ran while the GUI thread worked: %s %s +%#zx\n", of.dli_fname,
                      of.dli_sname ? of.dli_sname : "?",
                      reinterpret_cast<std::size_t>(fn) - reinterpret_cast<std::size_t>(of.dli_fbase));
    (void)!write(STDERR_FILENO, say, std::strlen(say));
}

void Watched(void *p)
{
    const std::unique_ptr<Registered> r(static_cast<Registered *>(p));
    if (kqz::win::gui::Working()) {
        SayWhichEnd(r->fn);
        _exit(kEndedBeforeTheGuiRested);
    }
    r->fn(r->arg);
}

// The layer's own ends, its stop among them, are not watched.
bool InTheWindowLayer(void (*fn)(void *))
{
    Dl_info layer{}, of{};
    return dladdr(reinterpret_cast<void *>(&kqz::win::gui::Working), &layer) &&
           dladdr(reinterpret_cast<void *>(fn), &of) && layer.dli_fbase == of.dli_fbase;
}

} // namespace

extern "C" int __cxa_atexit(void (*fn)(void *), void *arg, void *dso)
{
    using Real = int (*)(void (*)(void *), void *, void *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    if (std::this_thread::get_id() == mainThread || InTheWindowLayer(fn))
        return real(fn, arg, dso);
    // The end stays registered with its own library, so that unloading it still runs the end.
    return real(Watched, new Registered{fn, arg}, dso);
}

namespace {

// A frame with a list as its client, a static text, buttons and an entry
// field, shown and changed so that every one of them paints.
HWND ShowAndChange()
{
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, WC_LISTBOX, "Ending", 0, 0, 0, &client);
    (void)WinSetWindowPos(frame, 0, 10, 10, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    struct Child {
        const char *cls, *text;
        ULONG style;
    } children[] = {
        {WC_STATIC, "text", SS_TEXT},
        {WC_BUTTON, "push", BS_PUSHBUTTON},
        {WC_BUTTON, "check", BS_AUTOCHECKBOX},
        {WC_ENTRYFIELD, "entry", 0},
    };
    ULONG id = 11;
    for (const Child &c : children) {
        (void)WinCreateWindow(frame, c.cls, c.text, WS_VISIBLE | c.style, 5 + 70 * LONG(id - 11), 5, 65, 20, frame,
                              HWND_TOP, id, nullptr, nullptr);
        ++id;
    }
    for (int i = 0; i < 40; ++i) {
        const std::string item = "item " + std::to_string(i);
        (void)WinSendMsg(client, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item.c_str()));
        (void)WinSetWindowText(frame, item.c_str());
    }
    return frame;
}

// The program ends with its windows shown, from the main thread, as a
// program that returns from main without destroying them does.
[[noreturn]] void ShowThenExit(bool waitForThePaint)
{
    HAB hab = WinInitialize(0);
    (void)WinCreateMsgQueue(hab, 0);
    (void)ShowAndChange();
    if (waitForThePaint)
        kqz::win::gui::CallOnGui([] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    w->repaint();
        });
    std::exit(0);
}

// The same from a thread of the program's own, while its main thread waits.
[[noreturn]] void ShowThenExitFromAnotherThread()
{
    std::thread([] { ShowThenExit(false); }).join();
    std::abort(); // the thread ends the process first
}

TEST(WindowExit, AProgramEndsWithItsWindowsShownWhetherTheyPaintedOrNot)
{
    ASSERT_TRUE(offscreen);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowThenExit(true), testing::ExitedWithCode(0), "");
    for (int round = 0; round < 5; ++round) {
        EXPECT_EXIT(ShowThenExit(false), testing::ExitedWithCode(0), "") << "round " << round;
        EXPECT_EXIT(ShowThenExitFromAnotherThread(), testing::ExitedWithCode(0), "") << "round " << round;
    }
}

// The program ends from its main thread while another thread of it posts to its window
// without a pause, as a thread that lives as long as the process does (the receiver of
// other processes' posts, a program's signal thread): the posts that come while the
// process ends find the window layer's tables still there.
[[noreturn]] void ExitWhileAThreadPosts()
{
    HAB hab = WinInitialize(0);
    (void)WinCreateMsgQueue(hab, 0);
    const HWND frame = ShowAndChange();
    // A window that went: a post to it looks for it among the other processes' windows.
    const HWND gone = WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    (void)WinDestroyWindow(gone);
    static std::atomic<bool> posting{false};
    std::thread([frame, gone] {
        for (;;) {
            (void)WinPostMsg(frame, WM_NULL, MPVOID, MPVOID);
            (void)WinPostMsg(gone, WM_NULL, MPVOID, MPVOID);
            (void)WinIsWindow(0, frame);
            posting = true;
        }
    }).detach();
    while (!posting)
        std::this_thread::yield();
    std::exit(0);
}

TEST(WindowExit, AThreadThatPostsWhileTheProgramEndsFindsTheWindowsThere)
{
    ASSERT_TRUE(offscreen);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 10; ++round)
        EXPECT_EXIT(ExitWhileAThreadPosts(), testing::ExitedWithCode(0), "") << "round " << round;
}

// Joins t, failing the program when t does not end: a thread whose end waits for the
// GUI thread that waits for its end never would.
void EndsOrFail(std::thread t)
{
    std::promise<void> joined;
    std::future<void> done = joined.get_future();
    std::thread([t = std::move(t), joined = std::move(joined)]() mutable {
        t.join();
        joined.set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the thread never ended";
        std::_Exit(1);
    }
}

std::string ShownTitle(HWND frame)
{
    std::string title;
    kqz::win::gui::CallOnGui([&] { title = kqz::win::gui::WidgetOf(frame)->windowTitle().toStdString(); });
    return title;
}

// Changes a window from a thread's last destructors, after the thread's end holds
// the GUI thread: made before the thread first asks the GUI thread for anything.
struct ChangesAtItsThreadsEnd {
    HWND frame = 0;
    ~ChangesAtItsThreadsEnd()
    {
        POINTL at;
        (void)WinQueryPointerPos(HWND_DESKTOP, &at); // asks the GUI thread and waits for it
        (void)WinSetWindowText(frame, "changed at its end");
    }
};

// A thread that asked the GUI thread for work and then ends alone, its process going on,
// leaves the GUI thread at work for the other threads, and what the thread asked for at
// its very end still shows.
TEST(WindowExit, AThreadThatEndsAloneLeavesTheWindowsAtWork)
{
    ASSERT_TRUE(offscreen);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    const HWND frame = ShowAndChange();
    EndsOrFail(std::thread([frame] { (void)WinSetWindowText(frame, "from a thread that ended"); }));
    ASSERT_TRUE(kqz::win::gui::Working());
    EXPECT_EQ(ShownTitle(frame), "from a thread that ended");

    EndsOrFail(std::thread([frame] {
        static thread_local ChangesAtItsThreadsEnd late;
        late.frame = frame;
        (void)WinSetWindowText(frame, "from a thread that ends");
    }));
    ASSERT_TRUE(kqz::win::gui::Working());
    EXPECT_EQ(ShownTitle(frame), "changed at its end");
    (void)WinDestroyWindow(frame);
    (void)WinDestroyMsgQueue(hmq);
    (void)WinTerminate(hab);
}

} // namespace
