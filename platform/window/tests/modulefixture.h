// A fixture for tests of windows from the test resource module: a fresh root, the
// module loaded, this thread's message queue, and serving that queue while waiting.
#ifndef KQZ_WINDOW_MODULEFIXTURE_H
#define KQZ_WINDOW_MODULEFIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

namespace kqz::wtest {

class ModuleWindows : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(setenv("QT_QPA_PLATFORM", "offscreen", 1), 0);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "kqzwt_res", &hmod), NO_ERROR);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    void TearDown() override
    {
        WinDestroyMsgQueue(hmq);
        DosFreeModule(hmod);
        FreshRoot::TearDown();
    }
    // Serves this thread's queue until cond holds (5 s at most).
    bool PumpUntil(const std::function<bool()> &cond)
    {
        QMSG q;
        for (int i = 0; i < 1000; ++i) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            if (cond())
                return true;
            usleep(5000);
        }
        return false;
    }
    // Serves the queue for a while: what should not come has had its chance.
    void PumpFor(int ms)
    {
        PumpUntil([end = ms / 5, n = 0]() mutable { return ++n >= end; });
    }
    HMODULE hmod = 0;
    HAB hab = 0;
    HMQ hmq = 0;
};

} // namespace kqz::wtest

#endif
