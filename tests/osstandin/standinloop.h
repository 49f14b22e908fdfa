// The receive loops the stand-in programs run on their endpoint.
#ifndef KQZ_STANDINLOOP_H
#define KQZ_STANDINLOOP_H

#include "kqzli.h"

#include "kqz/dos.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kqz::standin {

// A session's end that nobody asked to hear of.
struct NoEnd {
    void operator()(HISO) const {}
};

// Hands each message but a session's end to serve(msg, cb, from), which owns
// it, until the process that started this one has ended: a stand-in never
// outlives its test. ended(from) hears of each session's end first.
template <class Serve, class Ended = NoEnd>
void ServeWhileStarterLives(ISOSERVER *server, PID starter, Serve serve, Ended ended = {})
{
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = IsoReceive(server, 500, &msg, &cb, &from);
        if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST) {
            if (DosQueryParentPid() != starter)
                return;
            continue;
        }
        if (rc != NO_ERROR || !msg)
            continue;
        ISOMSGHDR head{};
        std::memcpy(&head, msg, sizeof head);
        if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
            ended(from);
            IsoDefEndClientProc(server, msg);
            continue;
        }
        serve(msg, cb, from);
    }
}

// The same, with serve run on as many threads as workers says, side by side,
// as a real server serves its clients: a client that sends its next message
// only once the last is answered still has its messages served in order.
template <class Serve, class Ended = NoEnd>
void ServeSideBySide(ISOSERVER *server, PID starter, int workers, Serve serve, Ended ended = {})
{
    struct Message {
        void *msg;
        ULONG cb;
        HISO from;
    };
    std::mutex mu;
    std::condition_variable ready;
    std::deque<Message> waiting;
    bool over = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([&] {
            for (;;) {
                std::unique_lock lk(mu);
                ready.wait(lk, [&] { return over || !waiting.empty(); });
                if (waiting.empty())
                    return;
                const Message m = waiting.front();
                waiting.pop_front();
                lk.unlock();
                serve(m.msg, m.cb, m.from);
            }
        });
    ServeWhileStarterLives(
        server, starter,
        [&](void *msg, ULONG cb, HISO from) {
            std::lock_guard lk(mu);
            waiting.push_back({msg, cb, from});
            ready.notify_one();
        },
        ended);
    {
        std::lock_guard lk(mu);
        over = true;
    }
    ready.notify_all();
    for (std::thread &t : threads)
        t.join();
}

} // namespace kqz::standin

#endif
