/*
 * The window's commands that hand work to the modules it binds by name: the
 * frame-arranging module and the logo module are a recorder of the tests'
 * own, so each command is seen reaching its partner with the arguments it
 * owes it; the help commands reach the frame's help instance.
 */
#include "lowpanes_fixture.h"
#include "testpartners.h"

#include "kqzprb.h"

#include <fstream>
#include <mutex>

namespace kqz::syskit {
namespace {

class LowPartners : public LowPanes {
protected:
    LowPartners() { partners_ = {{KQZ_TEST_PARTNERS, "KQZOMDI"}, {KQZ_TEST_PARTNERS, "KQZOLG"}}; }
    void SetUp() override
    {
        char drop[8];
        TestPartnersLog(drop, sizeof drop);
        TestPartnersSetArrangeAnswer(TRUE);
        LowPanes::SetUp();
    }
    // The calls the stand-in got since the last read.
    std::string Calls()
    {
        Pump(50);
        char buf[1024] = {};
        TestPartnersLog(buf, sizeof buf);
        return buf;
    }
    void Command(USHORT id) { WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(id), MPVOID); }
};

// The window is made a parent of arranged frames with its window menu; tile
// and cascade arrange them as kinds 1 and 2, the window list's entries
// select the frame chosen, and the product command shows the logo until it
// is dismissed.
TEST_P(LowPartners, CommandsReachTheirModules)
{
    EXPECT_EQ(Calls(), "init(w,15050,15055) ");
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    Calls();
    struct Row {
        USHORT command;
        const char *calls;
    } rows[] = {
        {15052, "arrange(w,1,0) "},    {15053, "arrange(w,2,0) "}, {15056, "select(w,15056,0) "},
        {15078, "select(w,15078,0) "}, {15105, "logo(w,1,0) "},
    };
    for (const Row &r : rows) {
        Command(r.command);
        EXPECT_EQ(Calls(), r.calls) << r.command;
    }
    EXPECT_EQ(Calls(), "") << "each command made one call";
}

// An arrange the module cannot do is reported (one problem record of the
// window's menu code each) and leaves the window as it was; one it does is
// not reported.
TEST_P(LowPartners, AFailedArrangeIsReported)
{
    ULONG level = 0;
    ASSERT_EQ(UtlPrbStrt("KQZOLW", &level), 0u);
    ASSERT_EQ(Open(doc_, LOW_OPT_UPDATE), 0u);
    const auto reported = [&] {
        Pump(100);
        std::ifstream in(system_.root() + "/LOG/KQZFFLOG.LOG");
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("|6513|") != std::string::npos && line.find("|lo_menu|") != std::string::npos)
                ++n;
        return n;
    };
    struct Row {
        BOOL answer;
        USHORT command;
        size_t records;
    } rows[] = {{TRUE, 15052, 0}, {TRUE, 15053, 0}, {FALSE, 15052, 1}, {FALSE, 15053, 1}};
    for (const Row &r : rows) {
        const size_t before = reported();
        TestPartnersSetArrangeAnswer(r.answer);
        Command(r.command);
        EXPECT_EQ(reported() - before, r.records) << r.command << " answered " << r.answer;
        EXPECT_EQ(Type(), LOW_OBJ_DOCUMENT);
    }
    TestPartnersSetArrangeAnswer(TRUE);
    UtlPrbStop();
}

std::mutex helpLock;
std::vector<std::pair<ULONG, ULONG>> helpAsked; // message, panel
PFNWP helpProc = nullptr;

MRESULT RecordHelp(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == HM_DISPLAY_HELP || msg == HM_HELP_INDEX) {
        std::lock_guard<std::mutex> l(helpLock);
        helpAsked.emplace_back(msg, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    }
    return helpProc(hwnd, msg, mp1, mp2);
}

// The help commands ask the frame's help instance for their panels; the
// extended help is the panel of the kind of object shown (document, folder
// or work queue).
TEST_P(LowPartners, HelpCommandsAskForTheirPanels)
{
    const std::string folder = CreateItem(FM_ITEMTYPE_FOLDER, "A folder");
    ASSERT_FALSE(folder.empty());
    // What the command asked of the help instance of the frame: one request each.
    const auto ask = [&](USHORT command) {
        const HWND help = WinQueryHelpInstance(WinQueryWindow(low_, QW_PARENT));
        EXPECT_NE(help, 0u);
        helpProc = WinSubclassWindow(help, RecordHelp);
        EXPECT_NE(helpProc, nullptr);
        {
            std::lock_guard<std::mutex> l(helpLock);
            helpAsked.clear();
        }
        WinSendMsg(low_, WM_COMMAND, MPFROMSHORT(command), MPVOID);
        Pump(50);
        if (helpProc)
            WinSubclassWindow(help, helpProc);
        std::lock_guard<std::mutex> l(helpLock);
        return helpAsked;
    };
    using Asked = std::vector<std::pair<ULONG, ULONG>>;
    struct Row {
        USHORT kind, command;
        ULONG msg, panel;
    } rows[] = {
        {LOW_OBJ_DOCUMENT, 15101, HM_DISPLAY_HELP, 0},     {LOW_OBJ_DOCUMENT, 15102, HM_DISPLAY_HELP, 51011},
        {LOW_OBJ_DOCUMENT, 15103, HM_DISPLAY_HELP, 10542}, {LOW_OBJ_DOCUMENT, 15104, HM_HELP_INDEX, 0},
        {LOW_OBJ_DOCUMENT, 15107, HM_DISPLAY_HELP, 51337}, {LOW_OBJ_FOLDER, 15102, HM_DISPLAY_HELP, 51019},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.command);
        if (Type()) {
            ASSERT_EQ(Close(), 0u);
        }
        ASSERT_EQ(r.kind == LOW_OBJ_FOLDER ? OpenFolder(folder) : Open(doc_, LOW_OPT_UPDATE), 0u);
        EXPECT_EQ(ask(r.command), (Asked{{r.msg, r.panel}}));
    }
    // A work queue's extended help, in a window made anew.
    const std::string basket = NewBasketAndWindow("Intake");
    ASSERT_FALSE(basket.empty());
    ASSERT_EQ(OpenBasket(basket, false), 0u) << system_.Logs();
    ASSERT_EQ(Type(), LOW_OBJ_WORKQ);
    EXPECT_EQ(ask(15102), (Asked{{HM_DISPLAY_HELP, 51025}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, LowPartners, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
