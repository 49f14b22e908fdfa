/*
 * The main window's objects open their component windows, on the window
 * layer in this process, with component entries of the test's own that make
 * a frame as a component does: a record is in use while its window is open,
 * opening it again switches that window's view and brings it forward, and
 * the window's close (12131 with its kind) ends the in-use emphasis of that
 * kind's records alone.
 */
#include "imgopen.h"

#include "fixture.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace kqz::img;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// What the test's components were asked, and how they answer.
struct Components {
    int starts = 0;
    ULONG mode = 99;
    ASYNCCTLSTRUCT notify{};
    std::vector<USHORT> commands; // told to the component windows' clients
    bool refuse = false;
    HWND last = 0; // the last window opened
    ULONG basketsResult = 0;
    HWND basketsFrame = 0;
} heard;

MRESULT ComponentProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND) {
        heard.commands.push_back(SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

HWND ComponentFrame()
{
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    return WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "TestComponent", "Component", 0, 0, 1, &client);
}

ULONG Opened(ULONG mode, RCSTRUCT *rc)
{
    ++heard.starts;
    heard.mode = mode;
    if (heard.refuse)
        return PM_RC_NOT_AVAILABLE;
    heard.last = ComponentFrame();
    rc->ulParam1 = heard.last;
    return 0;
}

ULONG Fileroom(SIMSESSION *, HWND, const char *, ULONG mode, SRSTARTBLOCK *, RCSTRUCT *rc)
{
    return Opened(mode, rc);
}

ULONG Profiles(SIMSESSION *, const char *, ULONG mode, HWND, ASYNCCTLSTRUCT *notify, RCSTRUCT *rc)
{
    heard.notify = *notify;
    return Opened(mode, rc);
}

ULONG Baskets(SIMSESSION *, HWND, HWND *frame, const char *, const char *, ULONG mode)
{
    ++heard.starts;
    heard.mode = mode;
    if (!heard.basketsFrame)
        heard.basketsFrame = ComponentFrame();
    *frame = heard.basketsFrame;
    return heard.basketsResult;
}

class ObjectWindowsTest : public FreshRoot {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(offscreen);
        FreshRoot::SetUp();
        heard = Components{};
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "TestComponent", ComponentProc, 0, 0));
        ASSERT_TRUE(WinRegisterClass(hab_, "TestMain", WinDefWindowProc, 0, 0));
        ULONG fl = FCF_TITLEBAR;
        c_.frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "TestMain", "Main", 0, 0, 1, &c_.client);
        ASSERT_NE(c_.frame, 0u);
        c_.cnr = WinCreateWindow(c_.client, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE | CCS_SINGLESEL, 0, 0,
                                 200, 100, c_.client, HWND_TOP, 8100, nullptr, nullptr);
        ASSERT_NE(c_.cnr, 0u);
        c_.hab = hab_;
        c_.userId = "KQZADMIN";
        for (const MainObject *o : kObjects) {
            auto *r = static_cast<DACNRRECORD *>(PVOIDFROMMP(WinSendMsg(
                c_.cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(DACNRRECORD) - sizeof(MINIRECORDCORE)), MPFROMSHORT(1))));
            ASSERT_NE(r, nullptr);
            r->ulOwner = o->type;
            RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMZ_TOP, 1};
            ASSERT_EQ(LONGFROMMR(WinSendMsg(c_.cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri))),
                      static_cast<ULONG>(records_.size() + 1));
            records_.push_back(r);
        }
    }
    void TearDown() override
    {
        WinDestroyWindow(c_.frame);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }
    DACNRRECORD *Record(const MainObject &o)
    {
        for (DACNRRECORD *r : records_)
            if (r->ulOwner == o.type)
                return r;
        return nullptr;
    }
    bool InUse(const MainObject &o) { return (Record(o)->core.flRecordAttr & CRA_INUSE) != 0; }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    OpenContext c_;
    std::vector<DACNRRECORD *> records_;
    ObjectWindows windows_{ComponentStarts{Fileroom, Profiles, Profiles, Baskets}};
};

// The search, scan-profile and print-profile windows are remembered: each
// opens once, is switched to the view asked for when opened again, and after
// its close opens afresh.
TEST_F(ObjectWindowsTest, ARecordIsInUseWhileItsWindowIsOpen)
{
    for (const MainObject *o : {&kSearch, &kScanProfiles, &kPrintProfiles}) {
        SCOPED_TRACE(o->type);
        heard.starts = 0;
        heard.commands.clear();
        windows_.OpenRecord(c_, Record(*o), kOpenIcons);
        EXPECT_EQ(heard.starts, 1);
        EXPECT_EQ(heard.mode, kOpenIcons);
        EXPECT_TRUE(InUse(*o));
        windows_.OpenRecord(c_, Record(*o), kOpenDetails);
        windows_.OpenRecord(c_, Record(*o), kOpenIcons);
        EXPECT_EQ(heard.starts, 1) << "the open window is brought forward";
        EXPECT_EQ(heard.commands, (std::vector<USHORT>{o->reopenDetails, o->reopenIcons}));
        if (o != &kSearch) {
            // The profile windows tell their close to the main window.
            EXPECT_EQ(heard.notify.ulStruct, ASYNCCTLSTRUCT_STRUCT);
            EXPECT_EQ(heard.notify.fOptions, 6u);
            EXPECT_EQ(heard.notify.ulMsgId, kMsgComponentClosed);
            EXPECT_EQ(heard.notify.ulMsgparm1, o->closedKind);
        }
    }
    // A close ends the emphasis of its own kind only.
    windows_.Closed(c_.cnr, kScanProfiles.closedKind);
    EXPECT_FALSE(InUse(kScanProfiles));
    EXPECT_TRUE(InUse(kSearch));
    EXPECT_TRUE(InUse(kPrintProfiles));
    heard.starts = 0;
    windows_.OpenRecord(c_, Record(kScanProfiles), kOpenDetails);
    EXPECT_EQ(heard.starts, 1) << "a closed window opens afresh";
    EXPECT_EQ(heard.mode, kOpenDetails);
    EXPECT_TRUE(InUse(kScanProfiles));
}

// A component that does not open leaves its record as it was and is asked
// again next time; so is one whose window went without a word.
TEST_F(ObjectWindowsTest, AWindowThatDidNotOpenOrWentIsAskedForAgain)
{
    heard.refuse = true;
    windows_.OpenRecord(c_, Record(kPrintProfiles), kOpenIcons);
    windows_.OpenRecord(c_, Record(kPrintProfiles), kOpenIcons);
    EXPECT_EQ(heard.starts, 2);
    EXPECT_FALSE(InUse(kPrintProfiles));
    heard.refuse = false;
    ASSERT_TRUE(windows_.Open(c_, kSearch, kOpenIcons));
    ASSERT_TRUE(WinDestroyWindow(heard.last));
    ASSERT_TRUE(windows_.Open(c_, kSearch, kOpenIcons));
    EXPECT_EQ(heard.starts, 4);
    EXPECT_TRUE(heard.commands.empty()) << "no window of the old was told";
}

// The work baskets' window is asked for each time: an existing one is
// switched to the view asked for; a failure opens nothing.
TEST_F(ObjectWindowsTest, TheWorkBasketWindowIsAskedForEachTime)
{
    struct Step {
        ULONG result, mode;
        bool open;
        std::vector<USHORT> commands;
    };
    const Step steps[] = {
        {0, kOpenIcons, true, {kWorkBaskets.reopenIcons}},
        {WB_RC_EXISTS, kOpenDetails, true, {kWorkBaskets.reopenIcons, kWorkBaskets.reopenDetails}},
        {WB_RC_FAILED, kOpenIcons, false, {kWorkBaskets.reopenIcons, kWorkBaskets.reopenDetails}},
    };
    int starts = 0;
    for (const Step &st : steps) {
        heard.basketsResult = st.result;
        EXPECT_EQ(windows_.Open(c_, kWorkBaskets, st.mode), st.open) << st.result;
        EXPECT_EQ(heard.starts, ++starts);
        EXPECT_EQ(heard.commands, st.commands) << st.result;
    }
    heard.basketsResult = 0;
    windows_.OpenRecord(c_, Record(kWorkBaskets), kOpenIcons);
    EXPECT_TRUE(InUse(kWorkBaskets));
    windows_.Closed(c_.cnr, kWorkBaskets.closedKind);
    EXPECT_FALSE(InUse(kWorkBaskets));
}

// Under the program's procedure the container takes no drop, and no keys
// while it is disabled; enabled, its keys move its cursor as before.
TEST_F(ObjectWindowsTest, TheContainerTakesNoDropAndNoKeysWhileDisabled)
{
    ASSERT_TRUE(SubclassMainContainer(c_.cnr));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(c_.cnr, DM_DRAGOVER, MPVOID, MPVOID)), ULONG(DOR_NEVERDROP));
    const MPARAM down1 = MPFROMSHORT(KC_VIRTUALKEY), down2 = MPFROM2SHORT(0, VK_DOWN);
    ASSERT_TRUE(WinEnableWindow(c_.cnr, FALSE));
    WinSendMsg(c_.cnr, WM_CHAR, down1, down2);
    EXPECT_EQ(records_[0]->core.flRecordAttr & CRA_SELECTED, 0u);
    ASSERT_TRUE(WinEnableWindow(c_.cnr, TRUE));
    WinSendMsg(c_.cnr, WM_CHAR, down1, down2);
    EXPECT_NE(records_[0]->core.flRecordAttr & CRA_SELECTED, 0u);
}

} // namespace
