// The view setting against the kit's servers and the user's configuration
// store: a view window closed with destroy stores its setting, and the next
// view window starts with it (the display fitted to the width, the toggle
// checked). The image services are the tests' own.
#include "imagingsetup.h"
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
        setup.Install(root, &state);
        low = setup.low;
    }
    void TearDown() override
    {
        setup.Remove();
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
    ImagingSetup setup;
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
