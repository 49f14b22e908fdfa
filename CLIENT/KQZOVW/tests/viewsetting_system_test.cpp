// The view setting against the kit's servers and the user's configuration
// store: a view window closed with destroy stores its setting, and the next
// view window starts with it (the display fitted to the width, the toggle
// checked). The image services are the tests' own.
#include "fakeimaging.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzovw.h"
#include "syslogon.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/win.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using kqz::syskit::kAdmin;
using kqz::syskit::kLibrary;

constexpr USHORT kLogonNumber = 25064;
constexpr ULONG kCloseObject = 19101;

class ViewSetting : public kqz::syskit::LogonSystemTest {
protected:
    ViewSetting()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void Prepare()
    {
        Logon("KQZOIMG");
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        const std::string root = system_.root();
        setenv("KQZBOXANSWERS", "", 1);
        for (const char *name : {"DorvWS", "DorvD"}) {
            const std::string link = root + "/DLL/" + name + ".so";
            unlink(link.c_str());
            ASSERT_EQ(symlink(KQZ_FAKEIMAGING_FILE, link.c_str()), 0) << link;
            char fail[256] = {};
            HMODULE m = 0;
            ASSERT_EQ(DosLoadModule(fail, sizeof fail, name, &m), NO_ERROR) << fail;
            PFN p = nullptr;
            ASSERT_EQ(DosQueryProcAddr(m, 0, "FakeImagingBind", &p), NO_ERROR);
            reinterpret_cast<PFNFAKEIMAGINGBIND>(reinterpret_cast<void (*)()>(p))(&state);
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
        WinRegisterClass(hab, "FakeLow", WinDefWindowProc, 0, 8);
        low = WinCreateWindow(HWND_DESKTOP, "FakeLow", "", 0, 0, 0, 800, 600, 0, HWND_TOP, 0, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (low)
            WinDestroyWindow(low);
        if (hmq)
            WinDestroyMsgQueue(hmq);
        if (h)
            Qx3TermAuCnf(kAdmin);
        unsetenv("KQZBOXANSWERS");
        LogonSystemTest::TearDown();
    }
    HWND Create()
    {
        SWP swp{};
        HWND frame = 0;
        return VWCreateViewWindow(h, low, swp, "", &frame, nullptr);
    }

    FakeImagingState state;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND low = 0;
};

TEST_P(ViewSetting, TheSettingStoredAtCloseIsTheNextWindowsStart)
{
    Prepare();
    const HWND first = Create();
    ASSERT_NE(first, 0u) << system_.Logs();
    auto *record = static_cast<VIEWDATA *>(WinQueryWindowPtr(first, 0));
    EXPECT_EQ(record->ulViewSetting, 0u) << "a first user starts from the default";
    EXPECT_EQ(state.dspAttrs.count(SIMDSP_ATTR_FITWIDTH), 0u);
    record->ulViewSetting = 1; // as the menu exit's toggle leaves it
    auto *ret = static_cast<MSG_RETURN *>(WinSendMsg(first, kCloseObject, MPFROMLONG(1), MPVOID));
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->lRc, 0);
    XPlixFree(ret, nullptr, __FILE__, __LINE__);

    state = FakeImagingState();
    const HWND second = Create();
    ASSERT_NE(second, 0u);
    record = static_cast<VIEWDATA *>(WinQueryWindowPtr(second, 0));
    EXPECT_EQ(record->ulViewSetting, 1u);
    EXPECT_EQ(state.dspAttrs[SIMDSP_ATTR_FITWIDTH], 1u);
    EXPECT_EQ((state.menus[{SIMDSP_MENU_BAR, VW_MENU_VIEWTOGGLE}]), 1u);
    WinDestroyWindow(WinQueryWindow(second, QW_PARENT));
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewSetting, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
