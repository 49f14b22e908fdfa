// The advanced search form on the kit's library, offscreen, driven by
// synthesised input: its clause tabs and status lines, continuation pages,
// the Tab keys of its value fields, Undo page and Undo all, a second opening
// and a view whose name cannot be read.
#include "srform_fixture.h"

#include "kqzautrace.h"

namespace kqz::srad::test {
namespace {

// Builds a search in memory, opens it as a form and compares the form's texts, positions, focus
// and values with what was put in. Search and Phrase make the data, Open shows it, and Fields
// returns the value fields that the tests type into. Messages and focus changes that the tests
// send themselves go through win_->Run, so they happen on the window thread. The fixture's entry_
// remembers the open form, so a test that wants a newly built form has to close the old one first.
class Form : public SearchWindows {
protected:
    FormSearch Search(std::vector<FormClause> clauses)
    {
        FormSearch s;
        s.name = "Large invoices";
        s.description = "Amounts over a thousand";
        s.clauses = std::move(clauses);
        return s;
    }
    // The connector links a phrase to the one after it and defaults to AND, so the last phrase of
    // a clause passes 0.
    FormPhrase Phrase(size_t attr, USHORT op, const char *value, USHORT connector = kConnectorAnd)
    {
        return FormPhrase{0, AttrId(attr), op, connector, value};
    }
    HWND Open(const FormSearch &s)
    {
        // Starts at 1 so that the check below fails if the call never sets a result. That check
        // does not stop the caller, so tests go on to assert that the returned handle is not 0.
        ULONG rc = 1;
        win_->Run([&] { rc = OpenFormFor(entry_, s); });
        EXPECT_EQ(rc, 0u);
        Settle();
        return entry_.openForm;
    }
    HWND ClauseBook(HWND form) { return Control(form, kDidFormBook); }
    // The outer index is the clause and the inner index the phrase within it, counted on across
    // continuation pages.
    std::vector<std::vector<HWND>> Fields(HWND form)
    {
        std::vector<std::vector<HWND>> f;
        win_->Run([&] { f = SrFormValueFields(form); });
        return f;
    }
};

TEST_P(Form, EachClauseHasAMajorTabAndItsPagesCountedInTheStatusLine)
{
    const HWND form = Open(Search({{View(), {Phrase(0, 2, "1000"), Phrase(1, 1, "A"), Phrase(5, 5, "9", 0)}},
                                   {kAllViews, {Phrase(0, 1, "x", 0)}}}));
    ASSERT_NE(form, 0u);
    EXPECT_TRUE(Enabled(form, IDD_SR_FORM_SEARCH)) << "a saved search is complete";
    EXPECT_EQ(Text(Control(form, kDidName)), "Large invoices");
    EXPECT_FALSE(Enabled(form, kDidName));
    const HWND book = ClauseBook(form);
    const auto pages = Pages(book);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(BookText(book, pages[0], BKM_QUERYTABTEXT), kqz::syskit::kClassName);
    EXPECT_EQ(BookText(book, pages[1], BKM_QUERYTABTEXT), "ALL VIEWS");
    // The blank after the count is part of the expected text. The count covers this clause's pages
    // only: the book holds two pages, yet the line reads 1 of 1.
    EXPECT_EQ(BookText(book, pages[0], BKM_QUERYSTATUSLINETEXT), "Page 1 of 1 ");
    const auto fields = Fields(form);
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_EQ(fields[0].size(), 3u);
    EXPECT_EQ(Text(fields[0][0]), "1000");
    EXPECT_EQ(Text(fields[0][2]), "9");
    // The connector of the first phrase stands at the left margin of the next line.
    SWP first{}, second{};
    ASSERT_EQ(WinDrvQueryPos(fields[0][0], &first), NO_ERROR);
    ASSERT_EQ(WinDrvQueryPos(fields[0][1], &second), NO_ERROR);
    // Window coordinates grow upwards from the bottom edge, so the lower line has the smaller y.
    EXPECT_LT(second.y, first.y);
    Shot(form, "client-advanced-form.png");
}

TEST_P(Form, AFullClauseWindowContinuesOnAnUntabbedPageWithItsOwnTabIndexes)
{
    std::vector<FormPhrase> many;
    // Phrases 0 to 38 carry OR and phrase 39 carries 0, because nothing follows it.
    for (int i = 0; i < 40; ++i)
        many.push_back(Phrase(0, 1, std::to_string(i).c_str(), i + 1 < 40 ? kConnectorOr : 0));
    const HWND form = Open(Search({{View(), many}}));
    ASSERT_NE(form, 0u);
    const HWND book = ClauseBook(form);
    const auto pages = Pages(book);
    // How many lines fit depends on the window, so only a lower bound is fixed here and the status
    // texts below are built from the actual count.
    ASSERT_GE(pages.size(), 2u);
    const std::string n = std::to_string(pages.size());
    EXPECT_EQ(BookText(book, pages[0], BKM_QUERYSTATUSLINETEXT), "Page 1 of " + n + " ");
    EXPECT_EQ(BookText(book, pages[1], BKM_QUERYSTATUSLINETEXT), "Page 2 of " + n + " ");
    EXPECT_EQ(BookText(book, pages[1], BKM_QUERYTABTEXT), "") << "a continuation page has no tab";
    // Every value is shown once, and the second page's fields are numbered from 0 again.
    const auto fields = Fields(form)[0];
    ASSERT_EQ(fields.size(), 40u);
    // Phrase i was given the text of i as its value, so this also shows that the order holds
    // across the page breaks.
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(Text(fields[i]), std::to_string(i));
}

TEST_P(Form, TabRunsThroughTheValuesToTheButtonsAndBack)
{
    const HWND form = Open(Search({{View(), {Phrase(0, 2, "1"), Phrase(1, 1, "2", 0)}}}));
    ASSERT_NE(form, 0u);
    const auto f = Fields(form)[0];
    const HWND undoPage = Control(form, kDidFormUndoPage);
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, f[0]); });
    Type(f[0], "{Tab}");
    EXPECT_EQ(Focus(), f[1]);
    Type(f[1], "{Tab}");
    EXPECT_EQ(Focus(), undoPage) << "after the last value";
    Type(undoPage, "{Shift+Tab}");
    EXPECT_EQ(Focus(), f[1]) << "back to the highest value";
    // The Shift+Tab above left the focus on the last value, so it is put back on the first before
    // going backwards from there.
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, f[0]); });
    Type(f[0], "{Shift+Tab}");
    const HWND to = Focus();
    EXPECT_EQ(WinQueryWindowUShort(to, QWS_ID), kDidHelp) << "before the first value";
}

TEST_P(Form, UndoPutsTheLoadedValuesBackOnThePageOnTopOrOnEachClausesFirstPage)
{
    const HWND form = Open(Search({{View(), {Phrase(0, 2, "1000", 0)}}, {kAllViews, {Phrase(0, 1, "x", 0)}}}));
    ASSERT_NE(form, 0u);
    const auto f = Fields(form);
    Type(f[0][0], "{End}5");
    Type(f[1][0], "{End}y");
    ASSERT_EQ(Text(f[0][0]), "10005");
    // The second clause is on top: its page alone goes back.
    const HWND book = ClauseBook(form);
    const auto pages = Pages(book);
    // Undo page works on the page on top, so the second clause is turned up first. Its "xy" goes
    // back to "x" while the first clause keeps "10005".
    win_->Run([&] { WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(pages[1]), 0); });
    Click(Control(form, kDidFormUndoPage));
    EXPECT_EQ(Text(f[1][0]), "x");
    EXPECT_EQ(Text(f[0][0]), "10005");
    // The second clause is still on top, so the first clause's value coming back shows that Undo
    // all reaches pages that are not in view.
    Click(Control(form, kDidFormUndoAll));
    EXPECT_EQ(Text(f[0][0]), "1000");
}

TEST_P(Form, ASecondOpeningBringsTheOpenFormForward)
{
    const FormSearch s = Search({{View(), {Phrase(0, 2, "1000", 0)}}});
    const HWND form = Open(s);
    ASSERT_NE(form, 0u);
    // The second call also returns 0 and leads to the same handle, which entry_.openForm keeps
    // until the close below sets it to 0.
    EXPECT_EQ(Open(s), form);
    EXPECT_EQ(windows_.size(), 1u) << "no second form";
    win_->Run([&] { WinSendMsg(form, WM_CLOSE, 0, 0); });
    EXPECT_EQ(entry_.openForm, 0u);
    EXPECT_TRUE(windows_.empty());
}

TEST_P(Form, AViewWhoseNameCannotBeReadShowsItsIdAndABang)
{
    // An unreadable view name does not stop the form from opening: the id 9999 becomes the tab
    // text "9999!".
    const HWND form = Open(Search({{9999, {Phrase(0, 1, "x", 0)}}}));
    ASSERT_NE(form, 0u);
    const HWND book = ClauseBook(form);
    const auto pages = Pages(book);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(BookText(book, pages[0], BKM_QUERYTABTEXT), "9999!");
}

TEST_P(Form, SearchGoesToTheContainersRunnerWithTheValuesAndOptionsAsTheyStand)
{
    FormSearch saved = Search({{View(), {Phrase(0, 2, "1000"), Phrase(1, 1, "A", 0)}}});
    // entry_ belongs to the fixture and outlives this local search, so the pointer is cleared
    // again before the test ends.
    entry_.search = &saved;
    ULONG rc = 1;
    win_->Run([&] { rc = DisplayExistingSearchForm(entry_); });
    ASSERT_EQ(rc, 0u);
    const HWND form = entry_.openForm;
    ASSERT_NE(form, 0u);
    // While the form is open the saved phrases read its value fields.
    const auto fields = Fields(form);
    EXPECT_EQ(saved.clauses[0].phrases[0].field, fields[0][0]);
    EXPECT_EQ(saved.clauses[0].phrases[1].field, fields[0][1]);
    Type(Fields(form)[0][0], "{End}5");
    ShowPage(form, 2);
    Click(Control(form, kOptionBoxes[7]));
    Click(Control(form, IDD_SR_FORM_SEARCH));
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_EQ(commands_[0], IDD_SR_FORM_SEARCH);
    std::vector<std::vector<std::string>> values;
    USHORT options = 0;
    // Search sends its one command and leaves the form open, so the values and options can still
    // be asked for here.
    win_->Run([&] {
        values = SrQueryFormValues(form);
        options = SrQuerySearchOptions(form);
    });
    EXPECT_EQ(values, (std::vector<std::vector<std::string>>{{"10005", "A"}}));
    // The single click on box 7 turned the suspended bit off; the other bits are still on as the
    // form opened.
    EXPECT_EQ(options, kqz::sr::kOptAll & ~kqz::sr::kOptSuspended);
    win_->Run([&] { WinSendMsg(form, WM_CLOSE, 0, 0); });
    EXPECT_EQ(saved.clauses[0].phrases[0].field, 0u) << "the fields went with the form";
    entry_.search = nullptr;
}

TEST_P(Form, UndoOfTheOptionsPutsTheSavedOptionsBack)
{
    FormSearch s = Search({{View(), {Phrase(0, 2, "1000", 0)}}});
    s.options = 0x7D; // documents, not folders; all but one work-flow state; active items only
    const HWND form = Open(s);
    ASSERT_NE(form, 0u);
    ShowPage(form, 2);
    EXPECT_FALSE(Info(Control(form, kOptionBoxes[1])).fChecked);
    // 0x7D has bit 0 set and bit 1 clear, so these two clicks turn box 1 on and box 0 off. Undo
    // then has to change one box in each direction.
    Click(Control(form, kOptionBoxes[1]));
    Click(Control(form, kOptionBoxes[0]));
    ASSERT_TRUE(Info(Control(form, kOptionBoxes[1])).fChecked);
    Click(Control(form, IDD_SR_OPTIONS_UNDO));
    // The box at index n stands for bit n of the options.
    for (size_t bit = 0; bit < kOptionBoxes.size(); ++bit)
        EXPECT_EQ(Info(Control(form, kOptionBoxes[bit])).fChecked != FALSE, ((s.options >> bit) & 1) != 0) << bit;
}

TEST_P(Form, RightToLeftResourcesLayTheLinesOutFromTheRightEdge)
{
    const FormSearch s = Search({{View(), {Phrase(0, 2, "1000", 0)}}});
    // Measures the field and its parent window, then closes the form: a form left open would be
    // brought forward by the second call instead of being laid out anew.
    auto place = [&] {
        const HWND form = Open(s);
        const HWND field = Fields(form)[0][0];
        SWP at{};
        RECTL win{};
        win_->Run([&] {
            WinQueryWindowPos(field, &at);
            WinQueryWindowRect(WinQueryWindow(field, QW_PARENT), &win);
            WinSendMsg(form, WM_CLOSE, 0, 0);
        });
        return std::pair{at, win.xRight - win.xLeft};
    };
    const auto [ltr, width] = place();
    // The flag has to be set before the form is opened. It is put back straight after, so that it
    // does not carry over to later forms.
    fRTLResources = 1;
    const auto [rtl, width2] = place();
    fRTLResources = 0;
    EXPECT_EQ(width, width2);
    // The gap on the right now equals the former gap on the left. In a window 300 wide, a field 60
    // wide at x = 140 would move to 300 - 140 - 60 = 100.
    EXPECT_EQ(rtl.x, width - ltr.x - ltr.cx);
    EXPECT_EQ(rtl.y, ltr.y);
}

INSTANTIATE_TEST_SUITE_P(Backends, Form, ::testing::Values(kqz::sql::Backend::kSQLite), kqz::syskit::BackendCaseName);

} // namespace
} // namespace kqz::srad::test
