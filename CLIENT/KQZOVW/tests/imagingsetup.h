// What every view window test sets up: the tests' own image services in the
// root's DLL folder (as DorvWS and DorvD, bound to the test's state), the
// environment module started on the root's folders, and a library object
// window of the test's own on a message queue of the test's thread.
#ifndef KQZ_IMAGINGSETUP_H
#define KQZ_IMAGINGSETUP_H

#include "fakeimaging.h"
#include "kqzfmrec.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqz/win.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

struct ImagingSetup {
    HAB hab = 0;
    HMQ hmq = 0;
    HWND low = 0;

    // lowProc: the library object window's procedure (null: the default one).
    void Install(const std::string &root, FakeImagingState *state, PFNWP lowProc = nullptr)
    {
        for (const char *name : {"DorvWS", "DorvD"}) {
            const std::string link = root + "/DLL/" + name + ".so";
            unlink(link.c_str());
            ASSERT_EQ(symlink(KQZ_FAKEIMAGING_FILE, link.c_str()), 0) << link;
            char fail[256] = {};
            HMODULE m = 0;
            ASSERT_EQ(DosLoadModule(fail, sizeof fail, name, &m), NO_ERROR) << fail;
            PFN p = nullptr;
            ASSERT_EQ(DosQueryProcAddr(m, 0, "FakeImagingBind", &p), NO_ERROR);
            reinterpret_cast<PFNFAKEIMAGINGBIND>(reinterpret_cast<void (*)()>(p))(state);
        }
        char fail[256] = {};
        HMODULE env = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR) << fail;
        PFN p = nullptr;
        ASSERT_EQ(DosQueryProcAddr(env, 0, SIM_ENTRY_INITENV, &p), NO_ERROR);
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        const std::string work = root + "/WORK", exits = root + "/DLL";
        ASSERT_EQ(reinterpret_cast<PFNSIMOPSINITENV>(reinterpret_cast<void (*)()>(p))(0, 0, work.c_str(), exits.c_str(),
                                                                                      "KQZOFI", "KQZOFO", nullptr, &rc),
                  0u);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "TestLow", lowProc ? lowProc : WinDefWindowProc, 0, 8);
        low = WinCreateWindow(HWND_DESKTOP, "TestLow", "", 0, 0, 0, 800, 600, 0, HWND_TOP, 0, nullptr, nullptr);
    }
    void Remove()
    {
        if (low)
            WinDestroyWindow(low);
        if (hmq)
            WinDestroyMsgQueue(hmq);
        low = 0;
        hmq = 0;
    }
};

#endif
