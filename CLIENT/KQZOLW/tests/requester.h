// What the tests' requester windows collect, and the wait that dispatches
// the test thread's messages until the awaited answer arrives: the library
// object window answers by posting, so a test sees nothing unless it pumps.
#ifndef KQZOLW_TESTS_REQUESTER_H
#define KQZOLW_TESTS_REQUESTER_H

#include "kqzapi.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <chrono>
#include <deque>

namespace kqz::syskit {

struct Got {
    ULONG msg;
    ULONG code;
    RCSTRUCT *rc;
    HWND to = 0; // the requester window it came to
};

// Takes the first collected answer of msg into out; dispatches until one
// comes or ms have passed. A msg that never comes makes it a timed pump.
inline bool WaitReceived(HAB hab, std::deque<Got> &received, ULONG msg, Got *out, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        for (auto it = received.begin(); it != received.end(); ++it)
            if (it->msg == msg) {
                if (out)
                    *out = *it;
                received.erase(it);
                return true;
            }
        QMSG q{};
        if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        else
            DosSleep(5);
    }
    return false;
}

} // namespace kqz::syskit

#endif
