/*
 * The layout profile dialogs and the move-button control, offscreen, run on a
 * window thread of their own and driven from the test's thread through the
 * test driver as a person clicks: the columns dialog put together with its
 * move buttons, its answers, the priority column offered when nothing else
 * is, unknown pseudo codes, a list too long for its setting, the question at
 * cancel, the move buttons' states and the default button; the order dialog;
 * the sort dialog and the filters dialog with their groups. A dialog of the
 * tests' own gives move buttons a multiple-selection list.
 */
#include "kqzmvbtn.h"
#include "kqzotcdlg.h"

#include "fixture.h"
#include "kqzfmrec.h"
#include "kqz/win.h"
#include "dlgdriver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The settings the dialogs write, kept here in place of the configuration store's.
struct Put {
    USHORT group, item;
    std::string key, data;
};
std::vector<Put> g_puts;
USHORT g_putAnswer = 0;

extern "C" USHORT AuCnfPutVal(SIMSESSION *, USHORT group, USHORT item, const void *key, const void *, const void *data,
                              LONG length, RCSTRUCT *)
{
    g_puts.push_back({group, item, key ? std::string(static_cast<const char *>(key), 2) : std::string(),
                      std::string(static_cast<const char *>(data), static_cast<size_t>(length))});
    return g_putAnswer;
}

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using namespace kqz::otc;
using namespace kqz::otc::test;

// Names of a small invoice view.
class TableNames : public AttrNames {
public:
    uint32_t Name(uint16_t code, std::string *name) override
    {
        static const std::map<uint16_t, std::string> names = {
            {1, "Invoice number"}, {2, "Amount"},
            {3, "Date"},           {4, "Customer"},
            {5, "Due date"},       {6, std::string(62, 'x') + "\xc3\xa9 and more"}}; // a character across the 64th byte
        auto it = names.find(code);
        if (it != names.end()) {
            *name = it->second;
            return 0;
        }
        if (code >= 10000 && code < 10100) {
            *name = "Field " + std::to_string(code);
            return 0;
        }
        return 6216;
    }
};

class ProfileDialogs : public FreshRoot, public DialogDriver {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        StartDriver();
    }
    void TearDown() override
    {
        StopDriver();
        FreshRoot::TearDown();
    }

    TableNames names_;
};

// Removing one column, adding another and moving it first, then OK: the chosen
// list is the new order and the available list takes the removed one back, sorted.
TEST_F(ProfileDialogs, ColumnsPutTogetherWithTheMoveButtons)
{
    ColumnChoice choice{{1, 2}, {3, 4}, -1, "the columns of Invoices"};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Lines(Control(dlg, 6346)), (std::vector<std::string>{"Customer", "Date", "Priority"}));
    EXPECT_EQ(Lines(Control(dlg, 6345)), (std::vector<std::string>{"Invoice number", "Amount"}));
    EXPECT_FALSE(WinIsWindowVisible(WinWindowFromID(dlg, 6489))) << "no check box without a check value";

    ClickLine(dlg, 6345, 1);
    ClickLine(dlg, 6346, 1); // Date, added after Amount
    Move(dlg, 6492);
    ASSERT_TRUE(WaitFor([&] { return Lines(Control(dlg, 6345)).size() == 3; }));
    ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6345) == 2; })) << "the added line is selected";
    Move(dlg, 6490);
    ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6345) == 1; }));
    Move(dlg, 6490);
    ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6345) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return !Enabled(dlg, 6490); })) << "up is disabled on the first line";
    ClickLine(dlg, 6345, 2); // Amount goes back
    Move(dlg, 6494);
    ASSERT_TRUE(WaitFor([&] { return Lines(Control(dlg, 6345)).size() == 2; }));
    EXPECT_EQ(Lines(Control(dlg, 6345)), (std::vector<std::string>{"Date", "Invoice number"}));
    EXPECT_EQ(Lines(Control(dlg, 6346)), (std::vector<std::string>{"Amount", "Customer", "Priority"}));
    EXPECT_EQ(Selected(dlg, 6345), 1) << "the line below the removed one is selected";

    Press(dlg, 6488);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileChanged);
    EXPECT_EQ(choice.chosen, (std::vector<uint16_t>{3, 1}));
}

// A moved line keeps at most 63 bytes of its text, cut between characters.
TEST_F(ProfileDialogs, MovedLineIsCutBetweenCharacters)
{
    ColumnChoice choice{{1}, {6}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    ClickLine(dlg, 6345, 0);
    ClickLine(dlg, 6346, 1); // sorted after Priority
    Move(dlg, 6492);
    ASSERT_TRUE(WaitFor([&] { return Lines(Control(dlg, 6345)).size() == 2; }));
    EXPECT_EQ(Lines(Control(dlg, 6345)).at(1), std::string(62, 'x'));
    Press(dlg, 6488);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileChanged);
    EXPECT_EQ(choice.chosen, (std::vector<uint16_t>{1, 6})) << "the line keeps its code";
}

// What OK and cancel answer, with and without a check box; codes from 0xF000 up
// that are not one of the four pseudo columns vanish from the list.
TEST_F(ProfileDialogs, ColumnsAnswers)
{
    struct Row {
        const char *what;
        std::vector<uint16_t> chosen;
        int32_t check;
        bool toggleCheck;
        ULONG press;
        uint16_t answer;
        std::vector<uint16_t> after;
        int32_t checkAfter;
        std::vector<std::string> shown;
    } rows[] = {
        {"OK unchanged", {1, 2}, 0, false, 6488, kProfileUnchanged, {1, 2}, 0, {"Invoice number", "Amount"}},
        {"only the check box changed", {1, 2}, 0, true, 6488, kProfileChanged, {1, 2}, 1, {"Invoice number", "Amount"}},
        {"cancel unchanged", {1, 2}, 1, false, 6487, kProfileUnchanged, {1, 2}, 1, {"Invoice number", "Amount"}},
        {"unknown pseudo code",
         {1, 0xF0FF, 0xEFFF},
         -1,
         false,
         6488,
         kProfileChanged,
         {1, 0xEFFF},
         -1,
         {"Invoice number", "Priority"}},
    };
    for (const Row &r : rows) {
        ColumnChoice choice{r.chosen, {4}, r.check, ""};
        auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
        HWND dlg = Dialog(6343);
        ASSERT_NE(dlg, 0u) << r.what;
        EXPECT_EQ(Lines(Control(dlg, 6345)), r.shown) << r.what;
        if (r.check != -1) {
            EXPECT_EQ(WinSendDlgItemMsg(dlg, 6489, BM_QUERYCHECK, MPVOID, MPVOID) != nullptr, r.check == 1) << r.what;
        }
        if (r.toggleCheck)
            Press(dlg, 6489);
        Press(dlg, r.press);
        ASSERT_TRUE(Ends(result)) << r.what;
        EXPECT_EQ(result.get(), r.answer) << r.what;
        EXPECT_EQ(choice.chosen, r.after) << r.what;
        EXPECT_EQ(choice.check, r.checkAfter) << r.what;
    }
}

// Nothing else available: the priority column is still offered, with the note.
TEST_F(ProfileDialogs, EmptyAvailableListOffersThePriorityColumn)
{
    ColumnChoice choice{{1}, {}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Lines(Control(dlg, 6346)), (std::vector<std::string>{"Priority"}));
    const WDRVBOX note = Answer(6598, MBID_OK);
    EXPECT_NE(std::string(note.szText).find("no attributes"), std::string::npos) << note.szText;
    EXPECT_NE(std::string(note.szCaption).find("Columns"), std::string::npos) << note.szCaption;
    Press(dlg, 6487);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileUnchanged);
}

// Sixty five-digit codes make a text longer than a setting keeps: OK shows 6614 and
// the dialog stays, its list as it was.
TEST_F(ProfileDialogs, ListTooLongForItsSettingIsRefused)
{
    std::vector<uint16_t> sixty;
    for (uint16_t c = 10000; c < 10060; ++c)
        sixty.push_back(c);
    ColumnChoice choice{sixty, {1}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    Press(dlg, 6488);
    Answer(6614, MBID_OK);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the dialog stays";
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    Press(dlg, 6487); // nothing changed: no question
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileUnchanged);
    EXPECT_EQ(choice.chosen, sixty);
}

// Cancel after the list changed asks first, with the caller's text or the general
// one; No keeps the dialog, Yes closes it and the caller's list stays as it was.
TEST_F(ProfileDialogs, CancelAfterAChangeAsksFirst)
{
    struct Row {
        const char *question;
        const char *named;
        bool form;
    } rows[] = {
        {"the columns of Invoices", "the columns of Invoices", false},
        {"", "the list", false},
        {"the fields of Invoices", "the fields of Invoices", true},
    };
    for (const Row &r : rows) {
        ColumnChoice choice{{1, 2}, {3}, -1, r.question};
        std::vector<uint16_t> order{1, 2, 3};
        auto result = Start([&](HWND owner) {
            return r.form ? ProfileForm(owner, order, r.question, names_) : ProfileList(owner, choice, names_);
        });
        HWND dlg = Dialog(r.form ? 6344 : 6343);
        ASSERT_NE(dlg, 0u) << r.question;
        if (r.form) {
            Move(dlg, 6502); // the first line, selected at the start, goes down
            ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6347) == 1; })) << r.question;
        } else {
            ClickLine(dlg, 6345, 0);
            Move(dlg, 6494);
            ASSERT_TRUE(WaitFor([&] { return Lines(Control(dlg, 6345)).size() == 1; })) << r.question;
        }
        Press(dlg, r.form ? 6499 : 6487);
        const WDRVBOX asked = Answer(4102, MBID_NO);
        EXPECT_NE(std::string(asked.szText).find(r.named), std::string::npos) << asked.szText;
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << r.question;
        ASSERT_EQ(WinDrvChooseMenu(dlg, SC_CLOSE), NO_ERROR); // closing the dialog is a cancel too
        Answer(4102, MBID_YES);
        ASSERT_TRUE(Ends(result)) << r.question;
        EXPECT_EQ(result.get(), kProfileUnchanged) << r.question;
        EXPECT_EQ(choice.chosen, (std::vector<uint16_t>{1, 2})) << r.question;
        EXPECT_EQ(order, (std::vector<uint16_t>{1, 2, 3})) << r.question;
    }
}

// Up and down within one list: disabled without a selection, up on the first
// line, down on the last.
TEST_F(ProfileDialogs, MoveWithinAListFollowsTheSelection)
{
    ColumnChoice choice{{1, 2, 3}, {4}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, 6490) && !Enabled(dlg, 6491); })) << "nothing selected";
    struct Row {
        LONG line;
        bool up, down;
    } rows[] = {{2, true, false}, {0, false, true}, {1, true, true}};
    for (const Row &r : rows) {
        ClickLine(dlg, 6345, r.line);
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, 6490) == r.up && Enabled(dlg, 6491) == r.down; }))
            << "line " << r.line << ": up " << Enabled(dlg, 6490) << " down " << Enabled(dlg, 6491);
    }
    EXPECT_EQ(WinDrvClick(Face(dlg, 6491), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6345) == 2; })) << "the middle line went down";
    EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, 6491); })) << "and is the last now";
    EXPECT_EQ(WinDrvClick(Face(dlg, 6491), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    usleep(100000);
    EXPECT_EQ(Selected(dlg, 6345), 2) << "a disabled button moves nothing";
    EXPECT_EQ(Lines(Control(dlg, 6345)), (std::vector<std::string>{"Invoice number", "Date", "Amount"}));
    Press(dlg, 6487);
    Answer(4102, MBID_YES);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileUnchanged);
}

// A move button taking the focus becomes the default button, and the button that
// was the default loses that state.
TEST_F(ProfileDialogs, MoveButtonTakingTheFocusBecomesTheDefault)
{
    ColumnChoice choice{{1, 2}, {3}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    HWND dlg = Dialog(6343);
    ASSERT_NE(dlg, 0u);
    auto isDefault = [&](HWND h) {
        return (LONGFROMMR(WinSendMsg(h, WM_QUERYDLGCODE, MPVOID, MPVOID)) & DLGC_DEFAULT) != 0;
    };
    EXPECT_TRUE(isDefault(WinWindowFromID(dlg, 6488)));
    ClickLine(dlg, 6345, 0);
    ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, 6491); }));
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 6491)));
    EXPECT_TRUE(WaitFor([&] { return isDefault(WinWindowFromID(dlg, 6491)); }));
    EXPECT_FALSE(isDefault(WinWindowFromID(dlg, 6488)));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), Face(dlg, 6491)) << "the push button inside has the focus";
    Press(dlg, 6487);
    ASSERT_TRUE(Ends(result));
}

// The order dialog only reorders: down and up, OK with the new order; unchanged OK 2.
TEST_F(ProfileDialogs, OrderDialogReorders)
{
    std::vector<uint16_t> order{1, 2, 3};
    auto result = Start([&](HWND owner) { return ProfileForm(owner, order, "", names_); });
    HWND dlg = Dialog(6344);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Selected(dlg, 6347), 0) << "line 0 selected at the start";
    Move(dlg, 6502);
    ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6347) == 1; }));
    Move(dlg, 6502);
    ASSERT_TRUE(WaitFor([&] { return Selected(dlg, 6347) == 2; }));
    EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, 6502); })) << "down on the last line";
    EXPECT_EQ(Lines(Control(dlg, 6347)), (std::vector<std::string>{"Amount", "Date", "Invoice number"}));
    Press(dlg, 6500);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileChanged);
    EXPECT_EQ(order, (std::vector<uint16_t>{2, 3, 1}));

    auto again = Start([&](HWND owner) { return ProfileForm(owner, order, "", names_); });
    dlg = Dialog(6344);
    ASSERT_NE(dlg, 0u);
    Press(dlg, 6500);
    ASSERT_TRUE(Ends(again));
    EXPECT_EQ(again.get(), kProfileUnchanged);
}

// An empty order: the note, OK disabled.
TEST_F(ProfileDialogs, EmptyOrderShowsTheNote)
{
    std::vector<uint16_t> order;
    auto result = Start([&](HWND owner) { return ProfileForm(owner, order, "", names_); });
    HWND dlg = Dialog(6344);
    ASSERT_NE(dlg, 0u);
    Answer(6598, MBID_OK);
    EXPECT_FALSE(Enabled(dlg, 6500));
    Press(dlg, 6499);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileUnchanged);
}

// A name that cannot be read: the dialog does not start.
TEST_F(ProfileDialogs, UnreadableNameFailsTheDialog)
{
    ColumnChoice choice{{1, 77}, {}, -1, ""};
    auto result = Start([&](HWND owner) { return ProfileList(owner, choice, names_); });
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), kProfileFailed);
    EXPECT_EQ(choice.chosen, (std::vector<uint16_t>{1, 77}));
}

// The sort dialog: the view's columns sorted by name (codes it does not know left
// out), the class's column and order shown; OK gives the chosen ones back.
TEST_F(ProfileDialogs, SortDialogChoosesColumnAndOrder)
{
    SortChoice choice;
    choice.view = 12;
    choice.attributes = {{0xEFFF, "Priority"}, {1, "Invoice number"}, {2, "Amount"}, {3, "Date"}, {0xF0FF, "Other"}};
    choice.column = 3;
    choice.order = kSortAscending;
    auto result = Start([&](HWND owner) { return SortDialog(owner, choice, nullptr); });
    HWND dlg = Dialog(16604);
    ASSERT_NE(dlg, 0u);
    HWND list = Control(dlg, 16605);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Amount", "Date", "Invoice number", "Priority"}));
    EXPECT_EQ(Selected(dlg, 16605), 1);
    WDRVINFO asc{};
    WinDrvQueryWindow(Control(dlg, 16606), &asc);
    EXPECT_TRUE(asc.fChecked);
    ClickLine(dlg, 16605, 0);
    Press(dlg, 16607);
    Press(dlg, DID_OK);
    ASSERT_TRUE(Ends(result));
    EXPECT_EQ(result.get(), 1);
    EXPECT_EQ(choice.column, 2) << "Amount";
    EXPECT_EQ(choice.order, kSortDescending);

    auto cancelled = Start([&](HWND owner) { return SortDialog(owner, choice, nullptr); });
    dlg = Dialog(16604);
    ASSERT_NE(dlg, 0u);
    Press(dlg, 16608);
    Press(dlg, 16623);
    ASSERT_TRUE(Ends(cancelled));
    EXPECT_EQ(cancelled.get(), 0);
    EXPECT_EQ(choice.order, kSortDescending);

    SortChoice none;
    auto empty = Start([&](HWND owner) { return SortDialog(owner, none, nullptr); });
    ASSERT_TRUE(Ends(empty));
    EXPECT_EQ(empty.get(), 0) << "without columns it ends at once";
}

// A group unchecked whole keeps OK disabled, for each of the three groups; a box
// of the group checked again enables it.
TEST_F(ProfileDialogs, FiltersKeepEveryGroupChecked)
{
    struct Row {
        const char *group;
        std::vector<ULONG> boxes;
        uint16_t after; // the word when one box of the group is checked again
    } rows[] = {
        {"item types", {16610, 16611}, 0xFE},
        {"work states", {16612, 16613, 16614, 16615}, 0xE3},
        {"suspend states", {16616, 16617}, 0xBF},
    };
    for (const Row &r : rows) {
        uint16_t word = 0xFF;
        auto result = Start([&](HWND owner) { return FiltersDialog(owner, word, nullptr); });
        HWND dlg = Dialog(16609);
        ASSERT_NE(dlg, 0u) << r.group;
        for (ULONG box : r.boxes)
            Press(dlg, box);
        EXPECT_TRUE(WaitFor([&] { return !Enabled(dlg, DID_OK); })) << r.group;
        Press(dlg, DID_OK);
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << r.group;
        Press(dlg, r.boxes.back());
        EXPECT_TRUE(WaitFor([&] { return Enabled(dlg, DID_OK); })) << r.group;
        Press(dlg, DID_OK);
        ASSERT_TRUE(Ends(result)) << r.group;
        EXPECT_EQ(result.get(), 1) << r.group;
        EXPECT_EQ(word, r.after) << r.group;
    }
}

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

// OK stores what was chosen in the user's settings: the sort column's code and the
// order keyed by the view, the filter word in the last two of eight bytes. A write
// that fails does not keep the dialog open.
TEST_F(ProfileDialogs, ChoicesAreStoredInTheSettings)
{
    SIMSESSION session{};
    for (USHORT answer : {USHORT(0), USHORT(6540)}) {
        g_puts.clear();
        g_putAnswer = answer;
        SortChoice sort;
        sort.view = 0x0203;
        sort.attributes = {{0xEFFF, "Priority"}, {0x0105, "Amount"}};
        sort.column = 1;
        sort.order = kSortAscending;
        auto sorted = Start([&](HWND owner) { return SortDialog(owner, sort, &session); });
        HWND dlg = Dialog(16604);
        ASSERT_NE(dlg, 0u);
        Press(dlg, 16607);
        Press(dlg, DID_OK);
        ASSERT_TRUE(Ends(sorted));
        EXPECT_EQ(sorted.get(), 1) << answer;
        uint16_t word = 0xFF;
        auto filtered = Start([&](HWND owner) { return FiltersDialog(owner, word, &session); });
        dlg = Dialog(16609);
        ASSERT_NE(dlg, 0u);
        Press(dlg, 16617);
        Press(dlg, DID_OK);
        ASSERT_TRUE(Ends(filtered));
        EXPECT_EQ(filtered.get(), 1) << answer;
        EXPECT_EQ(word, 0x7F);
        ASSERT_EQ(g_puts.size(), 3u) << answer;
        const std::string view = Bytes({0x03, 0x02});
        EXPECT_EQ(g_puts[0].item, 3017);
        EXPECT_EQ(g_puts[0].key, view);
        EXPECT_EQ(g_puts[0].data, Bytes({0x05, 0x01})) << "the column's attribute code";
        EXPECT_EQ(g_puts[1].item, 3018);
        EXPECT_EQ(g_puts[1].key, view);
        EXPECT_EQ(g_puts[1].data, Bytes({kSortDescending, 0}));
        EXPECT_EQ(g_puts[2].item, 3006);
        EXPECT_EQ(g_puts[2].key, "");
        EXPECT_EQ(g_puts[2].data, Bytes({0, 0, 0, 0, 0, 0, 0x7F, 0}));
        for (const Put &p : g_puts)
            EXPECT_EQ(p.group, 3000);
    }
    g_putAnswer = 0;
}

TEST(FilterWord, EmptyGroupsAreSetWhole)
{
    struct Row {
        uint16_t stored, read;
    } rows[] = {{0x00, 0xFF}, {0x01, 0xFD}, {0x3D, 0xFD}, {0x41, 0x7D}, {0x86, 0x86}, {0xFF, 0xFF}};
    for (const Row &r : rows)
        EXPECT_EQ(WholeFilterGroups(r.stored), r.read) << std::hex << r.stored;
}

// Move buttons on a multiple-selection list: every selected line is moved once,
// with one notice each.
struct Notice {
    USHORT from, oldIndex, to;
    SHORT newIndex;
};
std::vector<Notice> g_notices;

MRESULT MultiDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_ITEMMOVED) {
        g_notices.push_back(
            {SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), SHORT1FROMMP(mp2), static_cast<SHORT>(SHORT2FROMMP(mp2))});
        return MPVOID;
    }
    if (msg == WM_INITDLG) {
        for (const char *t : {"a", "b", "c", "d", "e"}) {
            const auto at = WinSendDlgItemMsg(dlg, 100, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
            WinSendDlgItemMsg(dlg, 100, LM_SETITEMHANDLE, MPFROMSHORT(SHORT1FROMMR(at)), MPFROMLONG(t[0]));
        }
        for (SHORT i : {1, 2, 4})
            WinSendDlgItemMsg(dlg, 100, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE));
        return MPVOID;
    }
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == LN_SELECT)
        MvSelectionChanged(dlg, WinWindowFromID(dlg, SHORT1FROMMP(mp1)));
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

TEST_F(ProfileDialogs, SeveralSelectedLinesMoveOnceEach)
{
    struct Row {
        ULONG button;
        std::vector<std::string> source, target;
        std::vector<USHORT> oldIndexes;
        bool inserted;
    } rows[] = {
        {101, {"a", "d"}, {}, {1, 1, 2}, false},                            // remove
        {102, {"a", "b", "c", "d", "e"}, {"b", "c", "e"}, {1, 2, 4}, true}, // copy, sorted
        {103, {"a", "d"}, {"b", "c", "e"}, {1, 1, 2}, true},                // move, sorted
    };
    char fail[64];
    HMODULE res = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "kqzotc_test_res", &res), NO_ERROR);
    for (const Row &r : rows) {
        g_notices.clear();
        auto result = Start([res](HWND owner) {
            ULONG error = 0;
            RegisterMoveButtonClass(WinQueryAnchorBlock(owner), &error);
            return static_cast<uint16_t>(WinDlgBox(HWND_DESKTOP, owner, MultiDlgProc, res, 90, nullptr));
        });
        HWND dlg = Dialog(90);
        ASSERT_NE(dlg, 0u);
        Move(dlg, r.button);
        ASSERT_TRUE(WaitFor([&] {
            return Lines(Control(dlg, 100)) == r.source && Lines(Control(dlg, 110)) == r.target;
        })) << r.button;
        Press(dlg, DID_CANCEL);
        ASSERT_TRUE(Ends(result));
        ASSERT_EQ(g_notices.size(), r.oldIndexes.size()) << r.button;
        for (size_t i = 0; i < g_notices.size(); ++i) {
            EXPECT_EQ(g_notices[i].from, 100) << r.button;
            EXPECT_EQ(g_notices[i].oldIndex, r.oldIndexes[i]) << r.button << " notice " << i;
            EXPECT_EQ(g_notices[i].newIndex >= 0, r.inserted) << r.button << " notice " << i;
        }
    }
    DosFreeModule(res);
}

} // namespace
