// The exits' tests: a fresh root whose DLL folder names the fake image
// services DorvWS and DorvD, the environment module started, a message queue
// on the test's thread, and windows standing for a library object window, a
// view frame and client, and a display frame owned by the client.
#ifndef KQZ_HOSTFIXTURE_H
#define KQZ_HOSTFIXTURE_H

#include "fakehost.h"
#include "fixture.h"
#include "kqzdorvx.h"
#include "kqzsimhost.h"

#include "kqz/sim_ops.h"
#include "kqz/win.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class HostExits : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // Window handles of an earlier test may come back: nothing it saw counts.
        SeenList().clear();
        setenv("KQZBOXANSWERS", "", 1);
        for (const char *name : {"DorvWS", "DorvD"}) {
            const std::string link = root + "/DLL/" + name + ".so";
            ASSERT_EQ(symlink(KQZ_FAKEHOST_FILE, link.c_str()), 0) << link;
            char fail[256] = {};
            HMODULE h = 0;
            ASSERT_EQ(DosLoadModule(fail, sizeof fail, name, &h), NO_ERROR) << fail;
            PFN p = nullptr;
            ASSERT_EQ(DosQueryProcAddr(h, 0, "FakeHostBind", &p), NO_ERROR);
            reinterpret_cast<PFNFAKEHOSTBIND>(reinterpret_cast<void (*)()>(p))(&host);
        }
        char fail[256] = {};
        HMODULE env = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR) << fail;
        PFN p = nullptr;
        ASSERT_EQ(DosQueryProcAddr(env, 0, SIM_ENTRY_INITENV, &p), NO_ERROR);
        RCSTRUCT err = kqz::simhost::ErrRec();
        const std::string work = root + "/WORK", exits = root + "/DLL";
        ASSERT_EQ(reinterpret_cast<PFNSIMOPSINITENV>(reinterpret_cast<void (*)()>(p))(
                      0, 0, work.c_str(), exits.c_str(), "KQZOFI", "KQZOFO", nullptr, &err),
                  0u);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "HostExitsWin", Proc, 0, 8);
    }
    void TearDown() override
    {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            WinDestroyWindow(*it);
        WinDestroyMsgQueue(hmq);
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }

    // Messages that reached the test's windows, in order.
    struct Seen {
        HWND hwnd;
        ULONG msg;
        uintptr_t mp1;
    };
    static std::vector<Seen> &SeenList()
    {
        static std::vector<Seen> seen;
        return seen;
    }
    static MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
    {
        if (msg >= WM_USER || msg == WM_QUIT)
            SeenList().push_back({hwnd, msg, reinterpret_cast<uintptr_t>(mp1)});
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    HWND Window(HWND parent, HWND owner)
    {
        HWND h = WinCreateWindow(parent, "HostExitsWin", "", 0, 0, 0, 10, 10, owner, HWND_TOP, 0, nullptr, nullptr);
        windows.push_back(h);
        return h;
    }
    // A library object window holding a view frame and client, and a display
    // (handle display) whose frame the client owns; the client's window data
    // is the record.
    struct Host {
        HWND low = 0, frame = 0, client = 0, dspFrame = 0;
    };
    Host MakeHost(ULONG display, void *record)
    {
        Host h;
        h.low = Window(HWND_OBJECT, 0);
        h.frame = Window(h.low, 0);
        h.client = Window(h.frame, 0);
        h.dspFrame = Window(HWND_OBJECT, h.client);
        WinSetWindowPtr(h.client, 0, record);
        host.attrs[{display, SIMDSP_ATTR_FRAME}] = h.dspFrame;
        return h;
    }
    // Handles what the queue holds, waiting up to ms for the first message.
    void Pump(int ms = 0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        QMSG q{};
        do {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
                if (q.msg == WM_QUIT)
                    SeenList().push_back({q.hwnd, q.msg, 0});
                else
                    WinDispatchMsg(hab, &q);
            }
            if (ms)
                DosSleep(10);
        } while (std::chrono::steady_clock::now() < until);
    }
    size_t CountSeen(HWND hwnd, ULONG msg)
    {
        size_t n = 0;
        for (const Seen &s : SeenList())
            n += s.hwnd == hwnd && s.msg == msg;
        return n;
    }

    FakeHostState host;
    HAB hab = 0;
    HMQ hmq = 0;
    std::vector<HWND> windows;
};

// An entry of a module loaded by name, as the image services find an exit.
template <typename F>
void LoadEntry(const char *module, const char *name, F *out)
{
    char fail[256] = {};
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, module, &h), NO_ERROR) << fail;
    PFN p = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, name, &p), NO_ERROR) << name;
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

inline size_t CountText(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

#endif
