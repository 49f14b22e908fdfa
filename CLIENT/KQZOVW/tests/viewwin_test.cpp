// The view window as a library object window creates it, against image
// services of the test's own (DorvWS and DorvD found by name in the test
// root): the display belongs to the view (the image-host exits find the
// record through it), KQZCACHEPAGE reaches the display only with a value, a
// close is refused while a class program runs, the display shows the view's
// icon, and a creation the services refuse leaves nothing behind.
#include "fixture.h"
#include "imagingsetup.h"
#include "kqzaumem.h"
#include "kqzovw.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>
#include <QImage>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The library object window's close request and its answer.
constexpr ULONG kRequestClose = 19100, kCloseObject = 19101;

class ViewWindow : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZBOXANSWERS", "", 1);
        unsetenv("KQZCACHEPAGE");
        setup.Install(root, &state);
        ASSERT_FALSE(HasFatalFailure());
        hab = setup.hab;
        low = setup.low;
    }
    void TearDown() override
    {
        setup.Remove();
        unsetenv("KQZBOXANSWERS");
        unsetenv("KQZCACHEPAGE");
        FreshRoot::TearDown();
    }
    HWND Create(HWND *frame)
    {
        SWP swp{};
        return VWCreateViewWindow(nullptr, low, swp, "", frame, nullptr);
    }
    LONG Ask(HWND view, ULONG msg, MPARAM mp1 = MPVOID)
    {
        auto *ret = static_cast<MSG_RETURN *>(WinSendMsg(view, msg, mp1, MPVOID));
        if (!ret)
            return -1;
        const LONG rc = ret->lRc;
        XPlixFree(ret, nullptr, __FILE__, __LINE__);
        return rc;
    }

    FakeImagingState state;
    ImagingSetup setup;
    HAB hab = 0;
    HWND low = 0;
};

TEST_F(ViewWindow, TheDisplayBelongsToTheViewAndLeadsToItsRecord)
{
    HWND frame = 0;
    const HWND view = Create(&frame);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(frame, state.dspFrame);
    EXPECT_EQ(state.dspParent, low);
    EXPECT_EQ(state.dspOwner, view);
    // What the image-host exits do: the frame's owner's window data.
    const HWND owner = WinQueryWindow(frame, QW_OWNER);
    auto *record = static_cast<VIEWDATA *>(WinQueryWindowPtr(owner, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ulKind, VW_HOST_VIEW);
    EXPECT_EQ(record->hwndClient, view);
    EXPECT_NE(record->hWorkingSet, 0u);
    EXPECT_EQ(record->hwndDspFrame, frame);
    EXPECT_EQ(record->ulAboutItem, 10534u);
    // The library object window is two levels above the view.
    EXPECT_EQ(WinQueryWindow(WinQueryWindow(view, QW_PARENT), QW_PARENT), low);
    EXPECT_EQ(state.dspTexts[SIMDSP_ATTR_INFO], "Document View");

    EXPECT_EQ(Ask(view, kCloseObject, MPFROMLONG(1)), 0);
    QMSG q{};
    for (int k = 0; k < 50 && WinIsWindow(hab, view); ++k) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        DosSleep(10);
    }
    EXPECT_FALSE(WinIsWindow(hab, view)) << "the close with destroy ends the view";
    EXPECT_EQ(state.dspFrame, 0u);
}

// The display is made with the scanner picture of the resource module as its
// icon, and still shows it after the view let its pointer go.
TEST_F(ViewWindow, TheDisplayShowsTheViewsIcon)
{
    HWND frame = 0;
    const HWND view = Create(&frame);
    ASSERT_NE(view, 0u);
    ASSERT_NE(state.iconFrame, 0u) << "the display was made with an icon";
    const std::string png = root + "/icon.png";
    unlink(png.c_str());
    ASSERT_EQ(WinDrvGrabIcon(state.iconFrame, png.c_str()), NO_ERROR);
    const QImage shown = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32);
    const QImage wanted = QImage(KQZ_CLIENT_ICONS "/scanner.xpm").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(wanted.isNull());
    EXPECT_EQ(shown, wanted);
    WinDestroyWindow(WinQueryWindow(view, QW_PARENT));
}

TEST_F(ViewWindow, KQZCACHEPAGESetsThePageCacheOnlyWithAValue)
{
    struct Row {
        const char *value; // null: unset
        bool set;
    };
    const Row rows[] = {{nullptr, false}, {"", false}, {"4", true}};
    for (const Row &row : rows) {
        state = FakeImagingState();
        if (row.value)
            setenv("KQZCACHEPAGE", row.value, 1);
        else
            unsetenv("KQZCACHEPAGE");
        HWND frame = 0;
        const HWND view = Create(&frame);
        ASSERT_NE(view, 0u);
        EXPECT_EQ(state.dspAttrs.count(SIMDSP_ATTR_CACHE_AHEAD), row.set ? 1u : 0u)
            << (row.value ? row.value : "unset");
        EXPECT_EQ(state.dspAttrs.count(SIMDSP_ATTR_CACHE_KEPT), row.set ? 1u : 0u);
        if (row.set) {
            EXPECT_EQ(state.dspAttrs[SIMDSP_ATTR_CACHE_AHEAD], 4u);
            EXPECT_EQ(state.dspAttrs[SIMDSP_ATTR_CACHE_KEPT], 4u);
        }
        WinDestroyWindow(WinQueryWindow(view, QW_PARENT));
    }
}

TEST_F(ViewWindow, ACloseIsRefusedWhileAClassProgramEditsAPart)
{
    HWND frame = 0;
    const HWND view = Create(&frame);
    ASSERT_NE(view, 0u);
    auto *record = static_cast<VIEWDATA *>(WinQueryWindowPtr(view, 0));
    record->fHandlerRunning = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ask(view, kRequestClose), 2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("message box 2703"), std::string::npos) << log;
    // The program ended and changed the part.
    record->fHandlerRunning = 0;
    record->fChanged = 1;
    EXPECT_EQ(Ask(view, kRequestClose), 1);
    record->fChanged = 0;
    EXPECT_EQ(Ask(view, kRequestClose), 0);
    WinDestroyWindow(WinQueryWindow(view, QW_PARENT));
}

TEST_F(ViewWindow, ACreationTheServicesRefuseLeavesNothing)
{
    struct Row {
        const char *name;
        ULONG wsFailure, dspFailure;
        const char *box; // null: none
    };
    const Row rows[] = {
        {"no working set", 7053, 0, nullptr},
        {"no display window", 0, SIMDSP_RC_NO_WINDOW, "message box 6799"},
        {"another display failure", 0, SIMDSP_RC_BAD_ATTRIBUTE, nullptr},
    };
    for (const Row &row : rows) {
        state = FakeImagingState();
        state.createFailure = row.wsFailure;
        state.displayFailure = row.dspFailure;
        HWND frame = 99;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Create(&frame), 0u) << row.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(frame, 0u) << row.name;
        EXPECT_EQ(log.find("message box") != std::string::npos, row.box != nullptr) << row.name << "\n" << log;
        if (row.box) {
            EXPECT_NE(log.find(row.box), std::string::npos) << log;
        }
        // A working set that was made is deleted again.
        const bool made = row.wsFailure == 0;
        bool deleted = false;
        for (const std::string &c : state.calls)
            deleted = deleted || c == "SimWsDeleteObj 0";
        EXPECT_EQ(deleted, made) << row.name;
    }
}

} // namespace
