// A window thread for tests: a thread of its own with a message queue and an
// object window (of the class and procedure the test gives) that runs what
// the test sends it. The test's procedure runs the function a kRunOnThread
// message carries (RunSent) and handles whatever else it is sent.
#ifndef KQZ_WINDOWTHREAD_H
#define KQZ_WINDOWTHREAD_H

#include "kqz/win.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kqz::wtest {

inline constexpr ULONG kRunOnThread = WM_USER + 1;

// In the owner's procedure: runs the function of a kRunOnThread message.
inline MRESULT RunSent(MPARAM mp1)
{
    (*static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)))();
    return MPVOID;
}

class WindowThread {
public:
    WindowThread(const char *pszClass, PFNWP pfnOwner) : class_(pszClass)
    {
        thread_ = std::thread([this, pfnOwner] {
            hab_ = WinInitialize(0);
            hmq_ = WinCreateMsgQueue(hab_, 0);
            WinRegisterClass(hab_, class_.c_str(), pfnOwner, 0, sizeof(void *));
            owner_ = WinCreateWindow(HWND_OBJECT, class_.c_str(), "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
            {
                std::lock_guard lock(m_);
                ready_ = true;
            }
            cv_.notify_all();
            QMSG q;
            while (WinGetMsg(hab_, &q, 0, 0, 0))
                WinDispatchMsg(hab_, &q);
            WinDestroyWindow(owner_);
            WinDestroyMsgQueue(hmq_);
        });
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~WindowThread()
    {
        WinPostQueueMsg(hmq_, WM_QUIT, MPVOID, MPVOID);
        thread_.join();
    }
    WindowThread(const WindowThread &) = delete;
    WindowThread &operator=(const WindowThread &) = delete;

    void Run(std::function<void()> fn) { WinSendMsg(owner_, kRunOnThread, MPFROMP(&fn), MPVOID); }
    HWND Owner() const { return owner_; }
    HAB Hab() const { return hab_; }

private:
    std::string class_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ready_ = false;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND owner_ = 0;
};

} // namespace kqz::wtest

#endif
