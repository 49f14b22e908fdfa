/*
 * Messages posted by one thread and handled by another through the window
 * layer (an object window on a thread with its own queue), against the same
 * number of Qt queued calls to an object living in a thread with an event
 * loop. One run, both figures; the goal is at least half the Qt rate.
 *
 *   kqz_bench_window [COUNT]
 */
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kqz/win.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> handled{0};
uint32_t total = 0;
std::mutex doneLock;
std::condition_variable doneCv;
bool done = false;

void Handled()
{
    if (handled.fetch_add(1) + 1 == total) {
        std::lock_guard lk(doneLock);
        done = true;
        doneCv.notify_all();
    }
}

void WaitAll()
{
    std::unique_lock lk(doneLock);
    doneCv.wait(lk, [] { return done; });
    done = false;
    handled = 0;
}

MRESULT CountingProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER) {
        Handled();
        return nullptr;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

double LayerRate()
{
    std::atomic<HWND> target{0};
    std::thread consumer([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "BenchCounter", CountingProc, 0, 0);
        target = WinCreateWindow(HWND_OBJECT, "BenchCounter", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0))
            WinDispatchMsg(hab, &q);
        WinDestroyMsgQueue(hmq);
    });
    while (!target)
        std::this_thread::yield();
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < total; ++i)
        WinPostMsg(target, WM_USER, MPFROMLONG(i), MPVOID);
    WaitAll();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    WinPostMsg(target, WM_CLOSE, MPVOID, MPVOID);
    consumer.join();
    return total / s;
}

double QtRate()
{
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    thread.start();
    auto t0 = Clock::now();
    for (uint32_t i = 0; i < total; ++i)
        QMetaObject::invokeMethod(
            &receiver, [] { Handled(); }, Qt::QueuedConnection);
    WaitAll();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    thread.quit();
    thread.wait();
    return total / s;
}

} // namespace

int main(int argc, char **argv)
{
    total = argc > 1 ? static_cast<uint32_t>(atoi(argv[1])) : 1000000;
    QCoreApplication app(argc, argv);
    LayerRate(); // warm-up: first use maps the root's id counter and starts the receiver
    double layer = LayerRate();
    double qt = QtRate();
    printf("messages: %u\n", total);
    printf("window layer (WinPostMsg -> WinGetMsg/WinDispatchMsg): %.0f msg/s\n", layer);
    printf("Qt queued calls (invokeMethod, QueuedConnection):     %.0f msg/s\n", qt);
    printf("ratio layer/Qt: %.2f (goal >= 0.50): %s\n", layer / qt, layer / qt >= 0.5 ? "met" : "NOT met");
    return 0;
}
