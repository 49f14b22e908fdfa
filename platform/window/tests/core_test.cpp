/*
 * The window layer's core: queues, classes, window records, sending and
 * posting within a thread, across threads and across processes, timers.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "kqz/rootns.h"
#include "kqz/win.h"
#include "xproc.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// What a window procedure saw, in order, with the thread it ran on.
struct Seen {
    HWND hwnd;
    ULONG msg;
    ULONG mp1;
    std::thread::id thread;
};
std::mutex seenLock;
std::vector<Seen> seen;

void Record(HWND h, ULONG msg, MPARAM mp1)
{
    std::lock_guard lk(seenLock);
    seen.push_back({h, msg, LONGFROMMP(mp1), std::this_thread::get_id()});
}

std::vector<Seen> Take()
{
    std::lock_guard lk(seenLock);
    return std::exchange(seen, {});
}

MRESULT RecordingProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg >= WM_USER || msg == WM_CREATE || msg == WM_DESTROY || msg == WM_TIMER)
        Record(h, msg, mp1);
    if (msg == WM_USER + 1)
        return MRFROMLONG(LONGFROMMP(mp1) * 2);
    return WinDefWindowProc(h, msg, mp1, mp2);
}

PFNWP oldProc;
MRESULT SubclassProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER + 1)
        return MRFROMLONG(LONGFROMMR(oldProc(h, msg, mp1, mp2)) + 1);
    return oldProc(h, msg, mp1, mp2);
}

class WindowCore : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        Take();
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "TestRecording", RecordingProc, 0, 8));
    }
    void TearDown() override
    {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        FreshRoot::TearDown();
    }
    HWND Object(ULONG id = 1)
    {
        return WinCreateWindow(HWND_OBJECT, "TestRecording", "", 0, 0, 0, 0, 0, 0, HWND_TOP, id, nullptr, nullptr);
    }
    HAB hab = 0;
    HMQ hmq = 0;
};

TEST_F(WindowCore, SendCallsAtOnceAndPostWaitsForTheLoop)
{
    HWND h = Object();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(h, WM_USER + 1, MPFROMLONG(21), MPVOID)), 42u);
    ASSERT_TRUE(WinPostMsg(h, WM_USER + 2, MPFROMLONG(1), MPVOID));
    ASSERT_TRUE(WinPostMsg(h, WM_USER + 2, MPFROMLONG(2), MPVOID));
    ASSERT_TRUE(WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID)); // the default procedure ends the loop
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    auto s = Take();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].msg, ULONG(WM_CREATE));
    EXPECT_EQ(s[1].msg, ULONG(WM_USER + 1));
    EXPECT_EQ(s[2].mp1, 1u);
    EXPECT_EQ(s[3].mp1, 2u);
    QMSG none;
    EXPECT_FALSE(WinPeekMsg(hab, &none, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowCore, WindowWordsSubclassingAndRelations)
{
    HWND parent = Object(10);
    HWND a = WinCreateWindow(parent, "TestRecording", "a", 0, 0, 0, 0, 0, parent, HWND_TOP, 11, nullptr, nullptr);
    HWND b = WinCreateWindow(parent, "TestRecording", "bee", 0, 0, 0, 0, 0, parent, HWND_TOP, 12, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(WinWindowFromID(parent, 12), b);
    EXPECT_EQ(WinQueryWindow(a, QW_PARENT), parent);
    EXPECT_EQ(WinQueryWindow(a, QW_OWNER), parent);
    EXPECT_EQ(WinQueryWindowUShort(b, QWS_ID), 12);
    EXPECT_EQ(WinQueryWindow(parent, QW_TOP), b); // the newest sibling is on top
    EXPECT_EQ(WinQueryWindow(b, QW_NEXT), a);

    // Window data: the class's bytes and the user pointer, bounds checked.
    int x = 5;
    EXPECT_TRUE(WinSetWindowPtr(a, 0, &x));
    EXPECT_EQ(WinQueryWindowPtr(a, 0), &x);
    EXPECT_TRUE(WinSetWindowULong(a, 4, 0xdeadbeef));
    EXPECT_EQ(WinQueryWindowULong(a, 4), 0xdeadbeefu);
    EXPECT_FALSE(WinSetWindowULong(a, 6, 1));
    EXPECT_TRUE(WinSetWindowPtr(a, QWL_USER, &x));
    EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &x);

    char buf[8];
    EXPECT_EQ(WinQueryWindowText(b, sizeof buf, buf), 3);
    EXPECT_STREQ(buf, "bee");
    WinSetWindowText(b, "a longer text");
    EXPECT_EQ(WinQueryWindowText(b, sizeof buf, buf), 7);
    EXPECT_STREQ(buf, "a longe");

    oldProc = WinSubclassWindow(a, SubclassProc);
    EXPECT_EQ(oldProc, RecordingProc);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(a, WM_USER + 1, MPFROMLONG(5), MPVOID)), 11u);

    // A window cannot be its own ancestor.
    EXPECT_FALSE(WinSetParent(parent, a, FALSE));

    Take();
    EXPECT_TRUE(WinDestroyWindow(parent));
    auto s = Take();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].hwnd, parent); // the parent hears of it first, then its children
    EXPECT_EQ(s[0].msg, ULONG(WM_DESTROY));
    EXPECT_FALSE(WinIsWindow(hab, a));
    EXPECT_FALSE(WinIsWindow(hab, b));
    EXPECT_EQ(WinSendMsg(a, WM_USER + 1, MPFROMLONG(1), MPVOID), nullptr);
    EXPECT_FALSE(WinPostMsg(a, WM_USER, MPVOID, MPVOID));
}

TEST_F(WindowCore, EnumerationGivesChildrenTopFirstAndPassesOverDestroyedOnes)
{
    HWND parent = Object(20);
    HWND kids[3];
    for (ULONG i = 0; i < 3; ++i)
        kids[i] =
            WinCreateWindow(parent, "TestRecording", "", 0, 0, 0, 0, 0, parent, HWND_TOP, 21 + i, nullptr, nullptr);
    HENUM e = WinBeginEnumWindows(parent);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(WinGetNextWindow(e), kids[2]); // the newest is on top
    WinDestroyWindow(kids[1]);
    HWND late = WinCreateWindow(parent, "TestRecording", "", 0, 0, 0, 0, 0, parent, HWND_TOP, 30, nullptr, nullptr);
    EXPECT_EQ(WinGetNextWindow(e), kids[0]); // the destroyed one is passed over, the later one not seen
    EXPECT_EQ(WinGetNextWindow(e), 0u);
    EXPECT_TRUE(WinEndEnumWindows(e));
    EXPECT_FALSE(WinEndEnumWindows(e));
    EXPECT_EQ(WinGetNextWindow(e), 0u);
    EXPECT_NE(late, 0u);

    // The object windows, and no enumeration of a window that is not there.
    bool found = false;
    e = WinBeginEnumWindows(HWND_OBJECT);
    for (HWND h; (h = WinGetNextWindow(e)) != 0;) {
        found |= h == parent;
        EXPECT_EQ(WinQueryWindow(h, QW_PARENT), HWND_OBJECT);
    }
    WinEndEnumWindows(e);
    EXPECT_TRUE(found);
    WinDestroyWindow(parent);
    EXPECT_EQ(WinBeginEnumWindows(parent), 0u);
}

TEST_F(WindowCore, UnknownClassAndThreadWithoutQueueAreRefused)
{
    EXPECT_EQ(WinCreateWindow(HWND_OBJECT, "NoSuchClass", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr), 0u);
    HWND made = 1;
    std::thread([&] {
        made = WinCreateWindow(HWND_OBJECT, "TestRecording", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    }).join();
    EXPECT_EQ(made, 0u);
}

// A class named by a preset number (WC_*) is a number in a pointer's place: every call
// that takes a class name must tell it from a string and never read it as one.
const char *const kUnknownPreset = reinterpret_cast<const char *>(static_cast<uintptr_t>(0xffff0099u));

std::string ClassOf(HWND h)
{
    char name[40] = "unchanged";
    WinQueryClassName(h, sizeof name, name);
    return name;
}

TEST_F(WindowCore, ClassNamesPresetNumbersAndStringsInEveryCall)
{
    struct Registration {
        const char *cls;
        BOOL ok;
    } registrations[] = {
        {nullptr, FALSE},        {"", FALSE},   {WC_BUTTON, FALSE}, {WC_COMBOBOX, FALSE},
        {kUnknownPreset, FALSE}, {"#5", FALSE}, // the preset class's own name
        {"TestMine", TRUE},
    };
    for (auto &r : registrations)
        EXPECT_EQ(WinRegisterClass(hab, r.cls, RecordingProc, 0, 0), r.ok) << reinterpret_cast<uintptr_t>(r.cls);

    struct Creation {
        const char *cls;
        const char *name; // the class name the window answers; null: refused
    } creations[] = {
        {nullptr, nullptr}, {kUnknownPreset, nullptr}, {"NoSuchClass", nullptr}, {"", nullptr},
        {WC_STATIC, "#5"},  {WC_BUTTON, "#3"},         {WC_COMBOBOX, "#2"},      {WC_CONTAINER, "#37"},
        {"#5", "#5"},       {"TestMine", "TestMine"},
    };
    for (auto &c : creations) {
        SCOPED_TRACE(c.name ? c.name : "refused");
        HWND h = WinCreateWindow(HWND_OBJECT, c.cls, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        if (!c.name) {
            EXPECT_EQ(h, 0u);
            continue;
        }
        ASSERT_NE(h, 0u);
        EXPECT_EQ(ClassOf(h), c.name);
        WinDestroyWindow(h);
    }

    // The name is cut to the buffer; no window, no name; no buffer, nothing written.
    HWND h = Object();
    char small[5] = "xxxx";
    EXPECT_EQ(WinQueryClassName(h, sizeof small, small), 4);
    EXPECT_STREQ(small, "Test");
    EXPECT_EQ(WinQueryClassName(h, 0, small), 0);
    EXPECT_STREQ(small, "Test");
    EXPECT_EQ(WinQueryClassName(h, 10, nullptr), 0);
    EXPECT_EQ(ClassOf(0xdead), "");
}

TEST_F(WindowCore, StandardWindowWithAPresetOrOwnClientClass)
{
    struct Case {
        const char *cls;
        bool made;
        const char *client; // the client's class; null: a frame without client
    } cases[] = {
        {WC_CONTAINER, true, "#37"},      {WC_LISTBOX, true, "#7"},
        {WC_STATIC, true, "#5"},          {"TestRecording", true, "TestRecording"},
        {nullptr, true, nullptr},         {"", true, nullptr},
        {kUnknownPreset, false, nullptr}, {"NoSuchClass", false, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.client ? c.client : "no client");
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
        HWND client = 1;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, c.cls, "Ring", 0, 0, 0, &client);
        if (!c.made) {
            EXPECT_EQ(frame, 0u);
            continue;
        }
        ASSERT_NE(frame, 0u);
        EXPECT_EQ(ClassOf(frame), "#1");
        // A frame keeps a pointer in its first window word for whoever subclasses it.
        int mark = 0;
        EXPECT_TRUE(WinSetWindowPtr(frame, 0, &mark));
        EXPECT_EQ(WinQueryWindowPtr(frame, 0), &mark);
        EXPECT_FALSE(WinSetWindowPtr(frame, 4, &mark));
        if (!c.client) {
            EXPECT_EQ(client, 0u);
            EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), 0u);
        } else {
            ASSERT_NE(client, 0u);
            EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
            EXPECT_EQ(ClassOf(client), c.client);
            // The client fills the frame and tells the frame, its owner, what happens to it.
            EXPECT_EQ(WinQueryWindow(client, QW_OWNER), frame);
            SWP f, k;
            WinQueryWindowPos(frame, &f);
            WinQueryWindowPos(client, &k);
            EXPECT_EQ(k.cx, f.cx);
            EXPECT_EQ(k.cy, f.cy);
        }
        WinDestroyWindow(frame);
    }
}

// A worker thread with its own queue and object window, as request threads have.
class Worker {
public:
    Worker()
    {
        t_ = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            HWND h = WinCreateWindow(HWND_OBJECT, "TestRecording", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 7, nullptr, nullptr);
            hwnd_.store(h);
            QMSG q;
            while (WinGetMsg(hab, &q, 0, 0, 0))
                WinDispatchMsg(hab, &q);
            WinDestroyMsgQueue(hmq);
        });
        while (!hwnd_.load())
            std::this_thread::yield();
        id_ = t_.get_id();
    }
    ~Worker()
    {
        WinPostMsg(hwnd_, WM_CLOSE, MPVOID, MPVOID);
        t_.join();
    }
    HWND hwnd() const { return hwnd_; }
    std::thread::id id() const { return id_; }

private:
    std::thread t_;
    std::atomic<HWND> hwnd_{0};
    std::thread::id id_;
};

TEST_F(WindowCore, SendToAnotherThreadRunsThereAndKeepsOrderWithPosts)
{
    Worker w;
    Take();
    // Posted messages of one sender arrive in order; a send waits until handled on the owner thread.
    for (ULONG i = 0; i < 500; ++i) {
        ASSERT_TRUE(WinPostMsg(w.hwnd(), WM_USER + 2, MPFROMLONG(i), MPVOID));
        if (i % 50 == 49) {
            EXPECT_EQ(LONGFROMMR(WinSendMsg(w.hwnd(), WM_USER + 1, MPFROMLONG(i), MPVOID)), 2 * i);
        }
    }
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w.hwnd(), WM_USER + 1, MPFROMLONG(1000), MPVOID)), 2000u);
    // A sent message goes before posted ones; the posts follow in their own order.
    ASSERT_TRUE(WinPostMsg(w.hwnd(), WM_USER + 4, MPVOID, MPVOID));
    std::vector<Seen> s;
    for (int i = 0; i < 500 && (s.empty() || s.back().msg != WM_USER + 4); ++i) {
        usleep(10000);
        auto more = Take();
        s.insert(s.end(), more.begin(), more.end());
    }
    ULONG next = 0;
    size_t sends = 0;
    for (auto &e : s) {
        EXPECT_EQ(e.thread, w.id());
        if (e.msg == WM_USER + 2) {
            EXPECT_EQ(e.mp1, next);
            ++next;
        } else if (e.msg == WM_USER + 1) {
            ++sends;
        }
    }
    EXPECT_EQ(next, 500u);
    EXPECT_EQ(sends, 11u);
}

// Two threads that send to each other while handling a send do not lock up.
HWND partner;
MRESULT BouncingProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER + 5) {
        ULONG n = LONGFROMMP(mp1);
        if (n == 0)
            return MRFROMLONG(100);
        HWND other = h == partner ? WinQueryWindowULong(h, 0) : partner;
        return MRFROMLONG(LONGFROMMR(WinSendMsg(other, WM_USER + 5, MPFROMLONG(n - 1), MPVOID)) + 1);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(WindowCore, SendsBetweenTwoThreadsNest)
{
    ASSERT_TRUE(WinRegisterClass(hab, "TestBounce", BouncingProc, 0, 4));
    HWND mine = WinCreateWindow(HWND_OBJECT, "TestBounce", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    std::atomic<bool> ready{false}, stop{false};
    std::thread t([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        partner = WinCreateWindow(HWND_OBJECT, "TestBounce", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
        WinSetWindowULong(partner, 0, mine);
        ready = true;
        QMSG m;
        while (!stop && WinGetMsg(h, &m, 0, 0, 0))
            WinDispatchMsg(h, &m);
        WinDestroyMsgQueue(q);
    });
    while (!ready)
        std::this_thread::yield();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(partner, WM_USER + 5, MPFROMLONG(9), MPVOID)), 109u);
    stop = true;
    WinPostMsg(partner, WM_NULL, MPVOID, MPVOID);
    t.join();
}

// A thread that ends without destroying its queue leaves its windows behind with
// nobody to serve them: a post is refused, a send comes back with no answer instead
// of waiting for ever.
TEST_F(WindowCore, WindowsOfAThreadThatEndedAreServedByNobody)
{
    HWND left = 0;
    std::thread([&left] {
        HAB h = WinInitialize(0);
        ASSERT_NE(WinCreateMsgQueue(h, 0), 0u);
        left = WinCreateWindow(HWND_OBJECT, "TestRecording", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 3, nullptr, nullptr);
    }).join();
    ASSERT_NE(left, 0u);
    Take();
    EXPECT_TRUE(WinIsWindow(hab, left)) << "its windows stay until destroyed";
    EXPECT_FALSE(WinPostMsg(left, WM_USER + 2, MPFROMLONG(1), MPVOID));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(left, WM_USER + 1, MPFROMLONG(21), MPVOID)), 0u);
    EXPECT_TRUE(Take().empty()) << "nothing ran for the ended thread";

    // This thread's own queue still works as before.
    HWND mine = Object();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mine, WM_USER + 1, MPFROMLONG(21), MPVOID)), 42u);
}

TEST_F(WindowCore, PostFromAThreadWithoutQueue)
{
    HWND h = Object();
    std::thread([h] {
        for (ULONG i = 0; i < 3; ++i)
            EXPECT_TRUE(WinPostMsg(h, WM_USER + 3, MPFROMLONG(i), MPVOID));
    }).join();
    QMSG q;
    for (ULONG i = 0; i < 3; ++i) {
        ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
        EXPECT_EQ(q.msg, ULONG(WM_USER + 3));
        EXPECT_EQ(LONGFROMMP(q.mp1), i);
    }
}

TEST_F(WindowCore, TimersRepeatUntilStopped)
{
    HWND h = Object();
    ASSERT_EQ(WinStartTimer(hab, h, 3, 20), 3u);
    QMSG q;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
        EXPECT_EQ(q.msg, ULONG(WM_TIMER));
        EXPECT_EQ(LONGFROMMP(q.mp1), 3u);
        EXPECT_EQ(q.hwnd, h);
    }
    EXPECT_TRUE(WinStopTimer(hab, h, 3));
    EXPECT_FALSE(WinStopTimer(hab, h, 3));
    usleep(60000);
    EXPECT_FALSE(WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowCore, FilteredGetLeavesOtherMessagesQueued)
{
    HWND a = Object(1), b = Object(2);
    WinPostMsg(a, WM_USER + 1, MPFROMLONG(1), MPVOID);
    WinPostMsg(b, WM_USER + 2, MPFROMLONG(2), MPVOID);
    QMSG q;
    ASSERT_TRUE(WinGetMsg(hab, &q, b, 0, 0));
    EXPECT_EQ(q.hwnd, b);
    ASSERT_TRUE(WinPeekMsg(hab, &q, 0, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ(q.hwnd, a);
}

TEST(WindowPostRecord, RoundTripsAndRejectsOtherSizes)
{
    using namespace kqz::win::xproc;
    PostRecord r{0x01020304, 4097, 0x1122334455667788ull, 7};
    auto b = Encode(r);
    EXPECT_EQ(b[0], 0x04); // little-endian on the wire
    EXPECT_EQ(b[4], 0x01);
    EXPECT_EQ(b[5], 0x10);
    PostRecord d;
    ASSERT_TRUE(Decode(b.data(), b.size(), &d));
    EXPECT_EQ(d.hwnd, r.hwnd);
    EXPECT_EQ(d.msg, r.msg);
    EXPECT_EQ(d.mp1, r.mp1);
    EXPECT_EQ(d.mp2, r.mp2);
    EXPECT_FALSE(Decode(b.data(), b.size() - 1, &d));
}

// A switch entry is a file of the root that processes of every build read: its
// bytes are the format, seven little-endian words, the title in 64 bytes (cut to
// 63 and ended by a zero), the program type. A file cut short is no entry.
TEST(WindowSwitchEntry, FileHoldsTheEntryByteForByte)
{
    SWCNTRL s{};
    s.hwnd = 0x01020304;
    s.hwndIcon = 0x05060708;
    s.hprog = 0x090A0B0C;
    s.idProcess = 0x7FFFFFF0; // no such process: a query of handles would drop it
    s.idSession = 0x0D0E0F10;
    s.uchVisibility = SWL_VISIBLE;
    s.fbJump = SWL_JUMPABLE;
    memset(s.szSwtitle, 'T', sizeof s.szSwtitle); // no terminating zero
    s.bProgType = 0x11223344;
    HSWITCH h = WinAddSwitchEntry(&s);
    ASSERT_NE(h, 0u);

    char name[32];
    snprintf(name, sizeof name, "/SWITCH!%08X", h);
    const std::string path = kqz::ns::ShmDir() + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> want = {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x0C, 0x0B, 0x0A, 0x09, 0xF0, 0xFF,
                                 0xFF, 0x7F, 0x10, 0x0F, 0x0E, 0x0D, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    want.insert(want.end(), 63, 'T');
    want.push_back(0);
    want.insert(want.end(), {0x44, 0x33, 0x22, 0x11});
    ASSERT_EQ(want.size(), 96u);
    EXPECT_EQ(file, want);

    SWCNTRL back{};
    ASSERT_EQ(WinQuerySwitchEntry(h, &back), 0u);
    EXPECT_EQ(back.hwnd, s.hwnd);
    EXPECT_EQ(back.hwndIcon, s.hwndIcon);
    EXPECT_EQ(back.hprog, s.hprog);
    EXPECT_EQ(back.idProcess, s.idProcess);
    EXPECT_EQ(back.idSession, s.idSession);
    EXPECT_EQ(back.uchVisibility, s.uchVisibility);
    EXPECT_EQ(back.fbJump, s.fbJump);
    EXPECT_EQ(std::string(back.szSwtitle), std::string(63, 'T'));
    EXPECT_EQ(back.bProgType, s.bProgType);

    ASSERT_EQ(truncate(path.c_str(), 95), 0);
    EXPECT_NE(WinQuerySwitchEntry(h, &back), 0u);
    EXPECT_EQ(WinRemoveSwitchEntry(h), 0u);
}

// A process posts to a window of another process by its handle: isolator
// endpoint messages (4097) arrive in order, and a closed window refuses posts.
TEST_F(WindowCore, PostToAWindowOfAnotherProcessKeepsOrder)
{
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    constexpr ULONG kCount = 2000;
    pid_t pid = ForkChild([&]() -> int {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        HWND w = WinCreateWindow(HWND_OBJECT, "TestRecording", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        if (!w || write(toParent[1], &w, sizeof w) != sizeof w)
            return 10;
        ULONG next = 0;
        QMSG m;
        while (WinGetMsg(h, &m, 0, 0, 0)) {
            if (m.msg == WM_ISOLATOR_MESSAGE) {
                if (LONGFROMMP(m.mp1) != next || LONGFROMMP(m.mp2) != 0xabcdef01u)
                    return 11;
                ++next;
            }
            WinDispatchMsg(h, &m);
        }
        if (next != kCount)
            return 12;
        WinDestroyWindow(w);
        char c = 1;
        if (write(toParent[1], &c, 1) != 1)
            return 13;
        if (read(toChild[0], &c, 1) != 1)
            return 14;
        WinDestroyMsgQueue(q);
        return 0;
    });
    close(toParent[1]);
    close(toChild[0]);
    HWND remote = 0;
    ASSERT_EQ(read(toParent[0], &remote, sizeof remote), ssize_t(sizeof remote));
    // The process each window belongs to.
    PID owner = 0;
    EXPECT_TRUE(WinQueryWindowProcess(remote, &owner, nullptr));
    EXPECT_EQ(owner, static_cast<PID>(pid));
    HWND mine = WinCreateWindow(HWND_OBJECT, "TestRecording", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
    EXPECT_TRUE(WinQueryWindowProcess(mine, &owner, nullptr));
    EXPECT_EQ(owner, DosQueryPid());
    WinDestroyWindow(mine);
    EXPECT_FALSE(WinQueryWindowProcess(0x7ffffff0u, &owner, nullptr));
    for (ULONG i = 0; i < kCount; ++i)
        ASSERT_TRUE(WinPostMsg(remote, WM_ISOLATOR_MESSAGE, MPFROMLONG(i), MPFROMLONG(0xabcdef01u)));
    ASSERT_TRUE(WinPostMsg(remote, WM_CLOSE, MPVOID, MPVOID));
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_FALSE(WinPostMsg(remote, WM_USER, MPVOID, MPVOID)); // destroyed there
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_FALSE(WinPostMsg(0x7ffffff0u, WM_USER, MPVOID, MPVOID)); // never existed
    close(toParent[0]);
    close(toChild[1]);
}

// A process's post socket is a file in the root's owner-only folder: a
// stranger cannot reach it, and a post from another user that came all the
// same would be dropped unread; one of the installation's owner from another
// process still arrives.
TEST_F(WindowCore, PostsOfAnotherUserAreNotDelivered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as another user";
    HWND h = Object();
    ASSERT_NE(h, 0u);
    sockaddr_un a;
    const socklen_t len = kqz::ns::SocketAddress("WINPROC!" + std::to_string(getpid()), a);
    // What a sender writes, without the window layer.
    auto post = [&](ULONG msg) {
        const auto rec = kqz::win::xproc::Encode({h, msg, 7, 0});
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return fd >= 0 && sendto(fd, rec.data(), rec.size(), 0, reinterpret_cast<const sockaddr *>(&a), len) ==
                              static_cast<ssize_t>(rec.size())
                   ? 0
                   : 1;
    };
    EXPECT_EQ(WaitChild(ForkAsStranger([&] { return post(WM_USER + 5); })), 1) << "a stranger reached the socket";
    ASSERT_EQ(WaitChild(ForkChild([&] { return post(WM_USER + 6); })), 0);
    QMSG q;
    ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, ULONG(WM_USER + 6)) << "a stranger's post arrived";
    EXPECT_FALSE(WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE));
}

} // namespace

namespace {

TEST(WindowNls, UpperCollateAndTranslate)
{
    char s[] = "abc Stra\xc3\x9f"
               "e";
    EXPECT_EQ(WinUpper(0, 1208, 0, s), strlen(s));
    EXPECT_STREQ(s, "ABC STRA\xc3\x9f"
                    "E"); // the two-byte letter stays whole

    struct Case {
        ULONG cp;
        const char *a, *b;
        ULONG expected;
    } cases[] =
        {
            {1208, "apple", "apple", WCS_EQ}, {1208, "apple", "banana", WCS_LT},
            {1208, "pear", "banana", WCS_GT}, {850, "\x82t\x82", "\x82t\x82", WCS_EQ},
            {850, "f", "\x82t\x82", WCS_GT}, // e-acute sorts with e, before f, not at 0x82
        };
    for (auto &c : cases)
        EXPECT_EQ(WinCompareStrings(0, c.cp, 0, c.a, c.b, 0), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(WinCompareStrings(0, 1208, 0, nullptr, "x", 0), ULONG(WCS_ERROR));

    char out[8];
    ASSERT_TRUE(WinCpTranslateString(0, 1208, "caf\xc3\xa9", 850, sizeof out, out));
    EXPECT_STREQ(out, "caf\x82");
    char small[3];
    EXPECT_FALSE(WinCpTranslateString(0, 1208, "caf\xc3\xa9", 850, sizeof small, small));
    EXPECT_EQ(strlen(small), 2u); // cut, but still a string
    EXPECT_EQ(WinCpTranslateChar(0, 850, 0x82, 1252), 0xe9);
    EXPECT_EQ(WinCpTranslateChar(0, 850, 'A', 1252), 'A');
}

} // namespace
