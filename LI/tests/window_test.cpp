// A server whose endpoint is a window: its messages arrive as posted window
// messages with the message's address, good in the server's process.
#include "fixture.h"

#include "isostats.h"
#include "kqzli.h"
#include "kqzstor.h"
#include "kqztrace.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

struct Seen {
    ULONG msg;
    ULONG cb;
    uint16_t code;
    std::string body;
    HISO resp;
};
std::vector<Seen> g_seen;

// Records each isolator message, answers data with its body, frees it.
MRESULT ServerProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != ISO_WM_MESSAGE)
        return WinDefWindowProc(h, msg, mp1, mp2);
    auto *m = static_cast<unsigned char *>(PVOIDFROMMP(mp2));
    auto *hdr = reinterpret_cast<ISOMSGHDR *>(m);
    HISO resp = nullptr;
    IsoQueryRespHandle(m, &resp);
    Seen s{msg, LONGFROMMP(mp1), hdr->usCode,
           std::string(reinterpret_cast<char *>(m) + sizeof(ISOMSGHDR), hdr->ulSize - sizeof(ISOMSGHDR)), resp};
    if (hdr->usCode == ISO_MSG_INITCLIENT)
        s.body.clear();
    g_seen.push_back(s);
    if (hdr->usCode == ISO_MSG_APPL && resp) {
        auto *r = static_cast<unsigned char *>(IsoAllocMsg(resp, ISO_MSG_APPL, hdr->ulSize));
        if (r) {
            std::memcpy(r + sizeof(ISOMSGHDR), m + sizeof(ISOMSGHDR), hdr->ulSize - sizeof(ISOMSGHDR));
            if (IsoSend(resp, 0, hdr->ulSize, r, ISO_SEND_WHOLE) != NO_ERROR)
                IsoFreeMsg(resp, r);
        }
    }
    CmnFreeStorage(m);
    return MRFROMLONG(0);
}

class LiWindow : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        setenv("KQZLITESTRETRYMS", "50", 1);
        g_seen.clear();
    }
    void TearDown() override
    {
        CmnTermLog();
        unsetenv("KQZTRACELEV");
        if (client_ > 0) {
            kill(client_, SIGKILL);
            WaitChild(client_);
        }
        if (conn_)
            IsoDisconnect(conn_);
        if (hmq_)
            WinDestroyMsgQueue(hmq_);
        if (hab_)
            WinTerminate(hab_);
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        FreshRoot::TearDown();
    }
    HWND MakeWindow()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        if (!WinRegisterClass(hab_, "LiServer", ServerProc, 0, 0))
            return 0;
        return WinCreateWindow(HWND_OBJECT, "LiServer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    }
    // Connects and serves "WINSRV" on a window of this thread.
    void ServeOnWindow(HWND &h, ISOSERVER *&srv)
    {
        ASSERT_EQ(IsoConnect("WINSERVER", &conn_), 0u);
        h = MakeWindow();
        ASSERT_NE(h, 0u);
        ASSERT_EQ(IsoInitServer(conn_, "WINSRV", h, ISO_WM_MESSAGE, ISO_EP_WINDOW, 0, 1, 0, &srv), 0u);
    }
    // Dispatches until n isolator messages were seen, at most 20 s.
    void PumpUntil(size_t n)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QMSG q;
        while (g_seen.size() < n && std::chrono::steady_clock::now() < end) {
            if (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            else
                DosSleep(5);
        }
    }
    ISOCONNECTION *conn_ = nullptr;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    pid_t client_ = 0;
};

// A session with the window's server, waiting while it is not registered yet.
APIRET OpenWindowServer(ISOCONNECTION *c, ISOSESSION **s)
{
    APIRET rc = ISO_RC_NOT_IN_TABLE;
    for (int i = 0; i < 400 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
        char n[] = "WINSRV";
        rc = IsoInitClient2(c, n, nullptr, 1, 0, 0, s, ISO_PRIORITY_NONE, 5000);
        if (rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(25);
    }
    return rc;
}

APIRET SendText(ISOSESSION *s, const char *text)
{
    ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + std::strlen(text));
    auto *m = static_cast<unsigned char *>(IsoAllocMsg(s, ISO_MSG_APPL, cb));
    if (!m)
        return ISO_RC_NO_MEMORY;
    std::memcpy(m + sizeof(ISOMSGHDR), text, std::strlen(text));
    APIRET rc = IsoSend(s, 0, cb, m, ISO_SEND_WHOLE);
    if (rc != NO_ERROR)
        IsoFreeMsg(s, m);
    return rc;
}

// Whether the next message of the session is the echo of text.
bool EchoIs(ISOSESSION *s, const char *text)
{
    void *r = nullptr;
    ULONG cb = 0;
    if (IsoReceive(s, 10000, &r, &cb, nullptr) != NO_ERROR)
        return false;
    std::string got(static_cast<char *>(r) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
    IsoFreeMsg(s, r);
    return got == text;
}

// Sends three messages, checks that each comes back unchanged and in order.
int EchoClient()
{
    ISOCONNECTION *c = nullptr;
    if (IsoConnect("WINCLIENT", &c))
        return 10;
    ISOSESSION *s = nullptr;
    if (OpenWindowServer(c, &s) != NO_ERROR)
        return 11;
    const char *bodies[] = {"one", "two", "three"};
    for (const char *b : bodies)
        if (SendText(s, b) != NO_ERROR)
            return 13;
    for (const char *b : bodies)
        if (!EchoIs(s, b))
            return 15;
    if (IsoEndClient(c, s) != NO_ERROR)
        return 16;
    IsoDisconnect(c);
    return 0;
}

// Sends once more on a session the server has forced out, before it hears of
// that (when the pipe go says so), then opens another and is answered there.
int LateClient(int go)
{
    ISOCONNECTION *c = nullptr;
    if (IsoConnect("WINCLIENT", &c))
        return 10;
    ISOSESSION *first = nullptr, *second = nullptr;
    if (OpenWindowServer(c, &first) != NO_ERROR || SendText(first, "one") != NO_ERROR)
        return 11;
    char forcedOut = 0;
    if (read(go, &forcedOut, 1) != 1)
        return 12;
    if (SendText(first, "late") != NO_ERROR)
        return 13;
    if (OpenWindowServer(c, &second) != NO_ERROR || SendText(second, "two") != NO_ERROR)
        return 14;
    if (!EchoIs(second, "two"))
        return 15;
    IsoEndClient(c, second);
    IsoDisconnect(c);
    return 0;
}

TEST_F(LiWindow, SessionRequestAndMessagesArriveInOrderAndRepliesReachTheClient)
{
    client_ = ForkChild(EchoClient);
    HWND h = 0;
    ISOSERVER *srv = nullptr;
    ASSERT_NO_FATAL_FAILURE(ServeOnWindow(h, srv));

    PumpUntil(4);
    int rc = WaitChild(client_);
    client_ = 0;
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].code, ISO_MSG_INITCLIENT);
    EXPECT_NE(g_seen[0].resp, nullptr);
    const char *bodies[] = {"one", "two", "three"};
    for (size_t i = 0; i < 3; ++i) {
        const Seen &s = g_seen[i + 1];
        EXPECT_EQ(s.msg, ULONG(ISO_WM_MESSAGE));
        EXPECT_EQ(s.code, ISO_MSG_APPL);
        EXPECT_EQ(s.body, bodies[i]);
        EXPECT_EQ(s.cb, sizeof(ISOMSGHDR) + std::strlen(bodies[i]));
        EXPECT_NE(s.resp, nullptr);
    }
    EXPECT_EQ(IsoEndServer(conn_, srv), 0u);
    // The name is free again once the server ended.
    ASSERT_EQ(IsoInitServer(conn_, "WINSRV", h, 0, ISO_EP_WINDOW, 0, 1, 0, &srv), 0u);
    EXPECT_EQ(IsoEndServer(conn_, srv), 0u);
}

TEST_F(LiWindow, OnlyAWindowOfThisProcessCanBeAnEndpoint)
{
    ASSERT_EQ(IsoConnect("WINSERVER", &conn_), 0u);
    ASSERT_NE(MakeWindow(), 0u);
    ISOSERVER *srv = nullptr;
    EXPECT_EQ(IsoInitServer(conn_, "WINSRV", 0, ISO_WM_MESSAGE, ISO_EP_WINDOW, 0, 1, 0, &srv),
              static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(IsoInitServer(conn_, "WINSRV", 0x7FFFFFF0u, ISO_WM_MESSAGE, ISO_EP_WINDOW, 0, 1, 0, &srv),
              static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(srv, nullptr);
}

// A message on a session the server does not know (one it ended, or of a
// process that is not the session's partner) is dropped, counted and traced;
// the window's other sessions are served on.
TEST_F(LiWindow, AMessageOnASessionTheServerDoesNotKnowIsDroppedAndTheRestServed)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    client_ = ForkChild([&] { return LateClient(go[0]); });
    close(go[0]);
    setenv("KQZTRACELEV", "8", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_SERVER, "LIWINDOW"), 0u);
    HWND h = 0;
    ISOSERVER *srv = nullptr;
    ASSERT_NO_FATAL_FAILURE(ServeOnWindow(h, srv));

    PumpUntil(2);
    ASSERT_EQ(g_seen.size(), 2u);
    ASSERT_EQ(g_seen[1].body, "one");
    const uint64_t droppedBefore = kqz::li::QueryStats().droppedMessages;
    EXPECT_EQ(IsoForceOutClient(srv, g_seen[1].resp), 0u);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);

    PumpUntil(4);
    const pid_t late = client_;
    EXPECT_EQ(WaitChild(client_), 0);
    client_ = 0;
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[2].code, ISO_MSG_INITCLIENT);
    EXPECT_EQ(g_seen[3].body, "two");
    // Dropped: the late message and the end that the client's disconnect sent
    // on the session forced out, which the window's thread may still be reading.
    const auto twoDropped = [&] { return kqz::li::QueryStats().droppedMessages >= droppedBefore + 2; };
    for (int i = 0; i < 500 && !twoDropped(); ++i)
        DosSleep(10);
    EXPECT_EQ(kqz::li::QueryStats().droppedMessages, droppedBefore + 2);
    EXPECT_EQ(IsoEndServer(conn_, srv), 0u);
    CmnTermLog();
    std::ifstream trace(root + "/LOG/KQZT" + std::to_string(getpid()) + ".TRC");
    const std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("server WINSRV dropped a message of process " + std::to_string(late)), std::string::npos)
        << text;
}

} // namespace
