// Window endpoints of the local queue services: messages are posted to a
// window of the process, by reference, in order; the window procedure owns
// each buffer.
#include "fixture.h"

#include "kqzisoq.h"
#include "kqzstor.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Follows a buffer from a queue write to a window procedure and checks what arrives. The fixture
// creates a target window, and each test connects an endpoint by giving the window's handle as
// text. Written messages wait in the thread's message queue until Pump dispatches them to
// TargetProc, which records them in g_seen and frees the buffers. The Qt platform variable is set
// during static initialization, so it is in place before SetUp calls WinInitialize.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

struct Seen {
    ULONG msg;
    ULONG cb;
    std::string text;
};
// Outlives each test, so SetUp clears it; otherwise the count of three would include earlier
// messages.
std::vector<Seen> g_seen;

MRESULT TargetProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The window's other messages come through here too and need the default handling.
    if (msg != ISOQ_WINDOW_MSG)
        return WinDefWindowProc(h, msg, mp1, mp2);
    auto *buf = static_cast<char *>(PVOIDFROMMP(mp2));
    // The text is copied into a std::string here, because the buffer is gone after the next call.
    // mp1 carries the byte count with the ending zero: 6 for "first".
    g_seen.push_back({msg, LONGFROMMP(mp1), buf});
    IsoQueueFreeMsgBuf(nullptr, buf);
    return MRFROMLONG(0);
}

class IsoQueueWindow : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        g_seen.clear();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "CoQueueTarget", TargetProc, 0, 0));
        hwnd_ = WinCreateWindow(HWND_OBJECT, "CoQueueTarget", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(hwnd_, 0u);
    }
    void TearDown() override
    {
        // Zero when creation failed or the test has already destroyed the window.
        if (hwnd_)
            WinDestroyWindow(hwnd_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }
    void Pump()
    {
        QMSG q;
        // Peeking returns at once when the queue is empty, which ends the loop.
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    static void *Message(const char *text)
    {
        void *m = IsoQueueAllocMsgBuf(nullptr, static_cast<ULONG>(std::strlen(text) + 1));
        if (m)
            std::strcpy(static_cast<char *>(m), text);
        return m;
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND hwnd_ = 0;
};

TEST_F(IsoQueueWindow, MessagesArriveInOrderByReference)
{
    char name[16];
    // Hexadecimal here, decimal in the other test: connecting takes both forms. "0x", eight digits
    // and the ending zero need 11 bytes.
    std::snprintf(name, sizeof name, "0x%X", hwnd_);
    PISOQ ep = nullptr;
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_WINDOW, name, 0, 0, &ep), NO_ERROR);
    ISOQINFOIMAGE img;
    ISOQINFO info;
    ASSERT_EQ(IsoQueueQueryQInfo(ep, &img), NO_ERROR);
    IsoQInfoDecode(&img, &info);
    EXPECT_EQ(info.bKind, ISOQ_KIND_WINDOW);
    EXPECT_EQ(info.hq, hwnd_);
    EXPECT_EQ(info.usWinMsg, ISOQ_WINDOW_MSG);

    const char *texts[] = {"first", "second", "third"};
    for (const char *t : texts)
        ASSERT_EQ(IsoQueueWriteMsg(ep, Message(t), static_cast<ULONG>(std::strlen(t) + 1), 0, 0), NO_ERROR);
    // Nobody reads a window endpoint as a queue.
    void *buf = nullptr;
    ULONG cb = 0, prio = 0;
    // Refused for the endpoint's kind, not timed out; the three messages stay queued for Pump.
    EXPECT_EQ(IsoQueueTimedReadMsg(ep, 10, &buf, &cb, &prio), ERROR_INVALID_HANDLE);
    Pump();
    ASSERT_EQ(g_seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_seen[i].text, texts[i]);
        EXPECT_EQ(g_seen[i].cb, std::strlen(texts[i]) + 1);
    }
    EXPECT_EQ(IsoQueueDisconnect(ep), NO_ERROR);
    // The window survives its endpoint.
    EXPECT_TRUE(WinIsWindow(hab_, hwnd_));
}

TEST_F(IsoQueueWindow, AGoneWindowRefusesAndLeavesTheBuffer)
{
    PISOQ ep = nullptr;
    const std::string name = std::to_string(hwnd_);
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_WINDOW, name.c_str(), 0, 0, &ep), NO_ERROR);
    ASSERT_TRUE(WinDestroyWindow(hwnd_));
    hwnd_ = 0;
    void *m = Message("late");
    // The refused write leaves ownership here, so the buffer is still readable and this test must
    // free it.
    EXPECT_EQ(IsoQueueWriteMsg(ep, m, 5, 0, 0), ERROR_INVALID_HANDLE);
    EXPECT_STREQ(static_cast<char *>(m), "late");
    EXPECT_EQ(IsoQueueFreeMsgBuf(ep, m), NO_ERROR);
    EXPECT_EQ(IsoQueueDisconnect(ep), NO_ERROR);
    PISOQ none = nullptr;
    EXPECT_EQ(IsoQueueConnect(ISOQ_KIND_WINDOW, name.c_str(), 0, 0, &none), ERROR_INVALID_HANDLE);
}

} // namespace
