// The display layouts against the real display module and the user's settings
// on the kit's configuration server: a display's layout stored under the view
// window's item and the scan window's item comes back to the next display
// (the store writes it back at the end like every setting of the user); a
// user with nothing stored gets 5421.
#include "smprivate.h"
#include "viewcfg.h"

#include "kqzaucf.h"
#include "kqzcomponents.h"
#include "syslogon.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using kqz::syskit::kAdmin;
using kqz::syskit::kLibrary;

constexpr USHORT kLogonNumber = 25064;

// Loads the module and looks up one entry point by name, cast to the caller's function type.
// Either step failing gives a null pointer, which callers must check before the call.
template <typename F>
F Entry(const char *module, const char *name)
{
    char fail[256] = {};
    HMODULE h = 0;
    PFN p = nullptr;
    if (DosLoadModule(fail, sizeof fail, module, &h) != NO_ERROR || DosQueryProcAddr(h, 0, name, &p) != NO_ERROR)
        return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

class Layouts : public kqz::syskit::LogonSystemTest {
protected:
    // The options are set in the constructor because it runs before SetUp, which starts the base
    // fixture.
    Layouts()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void Start()
    {
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        // An environment that is already initialised is accepted as well as a fresh start.
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init << system_.Logs();
    }
    void SetUp() override
    {
        LogonSystemTest::SetUp();
        setenv("KQZBOXANSWERS", "", 1);
        Logon("KQZOIMG");
        Start();
        auto init = Entry<PFNSIMOPSINITENV>(SIM_ENV_MODULE, SIM_ENTRY_INITENV);
        ASSERT_NE(init, nullptr);
        RCSTRUCT rc = kqz::sm::Rc();
        const std::string root = system_.root(), work = root + "/WORK", exits = root + "/DLL";
        // The imaging environment gets the test's own WORK and DLL directories, before any working
        // set or display is created.
        ASSERT_EQ(init(0, 0, work.c_str(), exits.c_str(), "KQZOFI", "KQZOFO", nullptr, &rc), 0u);
        wsCreate = Entry<PFNSIMWSCREATEOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSCREATEOBJ);
        wsDelete = Entry<PFNSIMWSDELETEOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSDELETEOBJ);
        dspCreate = Entry<PFNSIMDSPCREATEWIN>(SIM_DSP_MODULE, SIM_ENTRY_DSPCREATEWIN);
        dspDelete = Entry<PFNSIMDSPDELETEWIN>(SIM_DSP_MODULE, SIM_ENTRY_DSPDELETEWIN);
        dspQuery = Entry<PFNSIMDSPQUERYWIN>(SIM_DSP_MODULE, SIM_ENTRY_DSPQUERYWIN);
        dspSet = Entry<PFNSIMDSPSETWIN>(SIM_DSP_MODULE, SIM_ENTRY_DSPSETWIN);
        // One check covers all the lookups, since Entry reports a failure only as a null pointer.
        ASSERT_TRUE(wsCreate && wsDelete && dspCreate && dspDelete && dspQuery && dspSet);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "LayoutTestOwner", WinDefWindowProc, 0, 8);
        owner =
            WinCreateWindow(HWND_DESKTOP, "LayoutTestOwner", "", 0, 0, 0, 200, 200, 0, HWND_TOP, 0, nullptr, nullptr);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so each handle is tested
    // before it is released. The window goes before the message queue it was created on.
    void TearDown() override
    {
        if (owner)
            WinDestroyWindow(owner);
        if (hmq)
            WinDestroyMsgQueue(hmq);
        unsetenv("KQZBOXANSWERS");
        if (h)
            Qx3TermAuCnf(kAdmin);
        LogonSystemTest::TearDown();
    }
    // A display over an empty working set of its own.
    HSIMDSP Display()
    {
        RCSTRUCT rc = kqz::sm::Rc();
        ULONG ws = 0;
        EXPECT_EQ(wsCreate(0, 0, 0, &ws, &rc), 0u);
        HSIMDSP d = 0;
        EXPECT_EQ(dspCreate(HWND_DESKTOP, owner, 0, "Layout", ws, nullptr, SIMDSP_FRAME_STANDARD, 0, &d, &rc), 0u);
        // The caller gets only the display's handle, so the working set is remembered here for
        // Drop to delete.
        sets.push_back(ws);
        return d;
    }
    // Deletes the display first and then every working set recorded so far, not just the one
    // behind this display. A test must therefore drop one display before it creates the next, or
    // the second would lose its working set.
    void Drop(HSIMDSP d)
    {
        RCSTRUCT rc = kqz::sm::Rc();
        dspDelete(d, &rc);
        for (ULONG ws : sets)
            wsDelete(ws, SIMWS_DEL_OBJECT, &rc);
        sets.clear();
    }
    SIMDSPLAYOUT LayoutOf(HSIMDSP d)
    {
        // Starts from zeros, so a failed query records a test failure and returns an empty layout
        // rather than stray values.
        SIMDSPLAYOUT l{};
        RCSTRUCT rc = kqz::sm::Rc();
        EXPECT_EQ(dspQuery(d, SIMDSP_ATTR_LAYOUT, &l, &rc), 0u);
        return l;
    }

    PFNSIMWSCREATEOBJ wsCreate = nullptr;
    PFNSIMWSDELETEOBJ wsDelete = nullptr;
    PFNSIMDSPCREATEWIN dspCreate = nullptr;
    PFNSIMDSPDELETEWIN dspDelete = nullptr;
    PFNSIMDSPQUERYWIN dspQuery = nullptr;
    PFNSIMDSPSETWIN dspSet = nullptr;
    std::vector<ULONG> sets;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND owner = 0;
};

// Runs the same round trip for both items: nothing stored, change and store, drop the display,
// then restore into a new one. Because the first display is gone by then, the values can reach the
// second only through the setting.
TEST_P(Layouts, ALayoutStoredComesBackToTheNextDisplay)
{
    for (ULONG item : {kqz::sm::kViewWinItem, kqz::sm::kScanLayoutItem}) {
        HSIMDSP first = Display();
        ASSERT_NE(first, 0u);
        RCSTRUCT rc = kqz::sm::Rc();
        // In the second round this also shows that the items are separate: the layout stored under
        // the first must not turn up under the second.
        EXPECT_EQ(GetViewCfgData(h, first, item, &rc), kqz::sm::kRcNotStoredLayout) << item << ": nothing yet";
        // Begins with the display's current layout and changes three fields, so the rest of the
        // block keeps values the display itself supplied.
        SIMDSPLAYOUT chosen = LayoutOf(first);
        chosen.ulFit = SIMDSP_FIT_ZOOM;
        // Each item gets its own zoom, 175 or 250, so a layout read from the wrong item would fail
        // the comparison below.
        chosen.ulZoom = item == kqz::sm::kScanLayoutItem ? 175 : 250;
        chosen.ulRotation = 90;
        ASSERT_EQ(dspSet(first, SIMDSP_ATTR_LAYOUT, &chosen, &rc), 0u);
        ASSERT_EQ(PutViewCfgData(h, first, item, &rc), 0u) << item << system_.Logs();
        Drop(first);

        HSIMDSP second = Display();
        const SIMDSPLAYOUT fresh = LayoutOf(second);
        // Without this the later zoom check would prove nothing, as a display that already started
        // at the chosen zoom would pass with no restore at all.
        EXPECT_NE(fresh.ulZoom, chosen.ulZoom) << "a new display starts from its defaults";
        ASSERT_EQ(GetViewCfgData(h, second, item, &rc), 0u) << item;
        const SIMDSPLAYOUT back = LayoutOf(second);
        EXPECT_EQ(back.ulFit, SIMDSP_FIT_ZOOM) << item;
        EXPECT_EQ(back.ulZoom, chosen.ulZoom) << item;
        EXPECT_EQ(back.ulRotation, 90u) << item;
        Drop(second);
    }
}

// The suite runs once, with SQLite as the backend.
INSTANTIATE_TEST_SUITE_P(Backends, Layouts, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
