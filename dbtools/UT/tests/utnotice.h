/*
 * An object window of the window layer (offscreen) that keeps the start and
 * end notices a utilities server posts to it, for the tests that watch runs.
 * The window lives on the thread that makes it; that thread pumps it.
 */
#ifndef KQZ_UTNOTICE_H
#define KQZ_UTNOTICE_H

#include "kqzutil.h"

#include "kqz/win.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

struct Notice {
    ULONG msg;
    std::string server;
    int16_t kind;
    ULONG result;
};

class NoticeWindow {
public:
    // False when the window could not be made.
    bool Open()
    {
        if (setenv("QT_QPA_PLATFORM", "offscreen", 1) != 0)
            return false;
        Seen().clear();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        if (!WinRegisterClass(hab_, "UtilNotices", Proc, 0, 0))
            return false;
        hwnd_ = WinCreateWindow(HWND_OBJECT, "UtilNotices", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        return hwnd_ != 0;
    }
    void Close()
    {
        if (hwnd_)
            WinDestroyWindow(hwnd_);
        hwnd_ = 0;
        if (hmq_)
            WinDestroyMsgQueue(hmq_);
        if (hab_)
            WinTerminate(hab_);
        hmq_ = 0;
        hab_ = 0;
    }
    HWND hwnd() const { return hwnd_; }
    static std::vector<Notice> &Seen()
    {
        static std::vector<Notice> seen;
        return seen;
    }
    // Dispatches the window's messages until pred holds (false after the limit).
    template <class Pred>
    bool PumpUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            QMSG q;
            while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static size_t Count(const std::string &server, ULONG msg)
    {
        size_t n = 0;
        for (const Notice &x : Seen())
            n += x.server == server && x.msg == msg;
        return n;
    }
    bool Await(const std::string &server, ULONG msg, size_t n = 1)
    {
        return PumpUntil([&] { return Count(server, msg) >= n; });
    }

private:
    static MRESULT Proc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
    {
        if (msg != UTIL_WM_STARTED && msg != UTIL_WM_ENDED)
            return WinDefWindowProc(h, msg, mp1, mp2);
        auto *n = static_cast<UTILNOTIFY *>(PVOIDFROMMP(mp1));
        Seen().push_back({msg, n->szServer, n->sUtilKind, n->ulResult});
        UtilFreeNotify(n);
        return MRFROMLONG(0);
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND hwnd_ = 0;
};

#endif
