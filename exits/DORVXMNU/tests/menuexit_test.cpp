// The menu exit as the image services call it, loaded by name, against the
// fake services: removing the only page of a document asks to delete the
// document and hands the delete to the library object window, only with
// the right; removing another page marks its part; the view toggle flips;
// a scan host gets the command sent; a failing display query changes nothing.
#include "hostfixture.h"

#include <cstring>

namespace {

// Calls the exit through its loaded entry and checks what reaches the view record, the handled
// flag and the test windows. The fakes' attributes form the path the exit walks: display 41 gives
// a frame whose owner holds the record, and shown object 501 has part 601 as its parent. Tests
// change page counts or record fields, call invoke, and pump the queue where a posted message
// matters.
constexpr ULONG kDisplay = 41, kShown = 501, kPart = 601, kOtherPart = 602, kWorkingSet = 701;

class MenuExit : public HostExits {
protected:
    void SetUp() override
    {
        HostExits::SetUp();
        LoadEntry(DORVX_MENU_MODULE, "SimOpsInvokeMenu", &invoke);
        view = std::make_unique<VIEWDATA>();
        std::memset(view.get(), 0, sizeof(VIEWDATA));
        view->ulKind = VW_HOST_VIEW;
        view->hWorkingSet = kWorkingSet;
        view->ulLoaded = 2;
        // The current part sits in the second slot, so marking the first slot blindly would show
        // up in the tests.
        view->aSlot[0].hObject = kOtherPart;
        view->aSlot[1].hObject = kPart;
        h_ = MakeHost(kDisplay, view.get());
        view->hwndClient = h_.client;
        host.attrs[{kDisplay, SIMDSP_ATTR_CURRENT}] = kShown;
        host.attrs[{kShown, SIMWS_Q_PARENT}] = kPart;
    }
    PFNSIMOPSINVOKEMENU invoke = nullptr;
    // The client's window data points at this record, so it must outlive the windows, which
    // TearDown destroys before the members go.
    std::unique_ptr<VIEWDATA> view;
    Host h_;
};

TEST_F(MenuExit, RemovingTheOnlyPageDeletesTheDocumentOnlyWithTheRight)
{
    struct Row {
        const char *name;
        ULONG mayDelete;
        const char *answers;
        const char *box;
        size_t deletes;
        ULONG changed;
    };
    const Row rows[] = {
        {"right, Yes", 1, "4304=YES", "message box 4304", 1, 1},
        {"right, No", 1, "4304=NO", "message box 4304", 0, 0},
        {"no right", 0, "", "message box 6756", 0, 0},
    };
    host.attrs[{kWorkingSet, SIMWS_Q_PAGES}] = 1;
    for (const Row &row : rows) {
        SeenList().clear();
        view->fMayDelete = row.mayDelete;
        view->fChanged = 0;
        setenv("KQZBOXANSWERS", row.answers, 1);
        ULONG handled = 9;
        testing::internal::CaptureStderr();
        EXPECT_EQ(invoke(kDisplay, 0, VW_MENU_REMOVEPAGE, &handled), 0u) << row.name;
        const std::string log = testing::internal::GetCapturedStderr();
        // The delete is posted, not sent, so it reaches the object window only once the queue is
        // pumped.
        Pump(50);
        EXPECT_EQ(CountText(log, row.box), 1u) << row.name << "\n" << log;
        EXPECT_EQ(CountText(log, "message box"), 1u) << row.name << "\n" << log;
        EXPECT_EQ(handled, 0u) << row.name;
        EXPECT_EQ(CountSeen(h_.low, WM_DM_DELETE), row.deletes) << row.name;
        EXPECT_EQ(view->fChanged, row.changed) << row.name;
        EXPECT_EQ(view->aSlot[1].fDelete + view->aSlot[1].fChanged, 0u) << row.name;
    }
}

TEST_F(MenuExit, RemovingAPageOfALongerDocumentMarksItsPart)
{
    struct Row {
        const char *name;
        ULONG partPages;
        ULONG fDelete, fChanged;
    };
    const Row rows[] = {
        {"the part's only page: the part goes", 1, 1, 0},
        {"a page of several: the part changes", 3, 0, 1},
    };
    host.attrs[{kWorkingSet, SIMWS_Q_PAGES}] = 4;
    for (const Row &row : rows) {
        // The exit sets these marks but does not clear them: without the reset, fDelete from the
        // first row would still be 1 in the second, which expects 0.
        view->aSlot[1].fDelete = view->aSlot[1].fChanged = view->fChanged = 0;
        host.attrs[{kPart, SIMWS_Q_PAGES}] = row.partPages;
        ULONG handled = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(invoke(kDisplay, 0, VW_MENU_REMOVEPAGE, &handled), 0u) << row.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountText(log, "message box"), 0u) << log;
        EXPECT_EQ(handled, 1u) << row.name;
        EXPECT_EQ(view->fChanged, 1u) << row.name;
        EXPECT_EQ(view->aSlot[1].fDelete, row.fDelete) << row.name;
        EXPECT_EQ(view->aSlot[1].fChanged, row.fChanged) << row.name;
        EXPECT_EQ(view->aSlot[0].fDelete + view->aSlot[0].fChanged, 0u) << "another part is left alone";
    }
}

TEST_F(MenuExit, TheViewToggleFlipsAndLeavesHandledAlone)
{
    // The record starts zeroed, so the setting goes 0, 1, 0; this command's branch does not write
    // the flag, which keeps its 7.
    ULONG handled = 7;
    EXPECT_EQ(invoke(kDisplay, 0, VW_MENU_VIEWTOGGLE, &handled), 0u);
    EXPECT_EQ(view->ulViewSetting, 1u);
    EXPECT_EQ(invoke(kDisplay, 0, VW_MENU_VIEWTOGGLE, &handled), 0u);
    EXPECT_EQ(view->ulViewSetting, 0u);
    EXPECT_EQ(handled, 7u);
    EXPECT_EQ(view->fChanged, 0u);
}

TEST_F(MenuExit, OtherHostsAndFailures)
{
    // A scan-session manager is sent the command.
    ULONG scanRecord = VW_HOST_SCAN;
    const Host scan = MakeHost(kDisplay + 1, &scanRecord);
    ULONG handled = 0;
    SeenList().clear();
    EXPECT_EQ(invoke(kDisplay + 1, 0, 0x01010000u, &handled), 0u);
    EXPECT_EQ(handled, 1u);
    // The command is sent, so the window procedure has already run when invoke returns and no pump
    // is needed.
    ASSERT_EQ(CountSeen(scan.client, WM_SCAN_MENU_COMMAND), 1u);
    EXPECT_EQ(SeenList().back().mp1, 0x01010000u);

    // Another window kind: nothing.
    ULONG otherRecord = VW_HOST_OTHER;
    MakeHost(kDisplay + 2, &otherRecord);
    handled = 5;
    SeenList().clear();
    // The remove command would act on a view host; here the host's kind ends the call before the
    // command is compared.
    EXPECT_EQ(invoke(kDisplay + 2, 0, VW_MENU_REMOVEPAGE, &handled), 0u);
    // A posted message would still be waiting in the queue, so it is pumped before the list is
    // checked for emptiness.
    Pump(20);
    EXPECT_EQ(handled, 5u);
    EXPECT_TRUE(SeenList().empty());

    // The display cannot be asked: its code, nothing touched.
    host.dspFailure = 7212;
    // The frame query comes first in the exit, so its failure code returns before the host or the
    // command is examined.
    handled = 5;
    EXPECT_EQ(invoke(kDisplay, 0, VW_MENU_VIEWTOGGLE, &handled), 7212u);
    EXPECT_EQ(handled, 5u);
    EXPECT_EQ(view->ulViewSetting, 0u);
}

} // namespace
