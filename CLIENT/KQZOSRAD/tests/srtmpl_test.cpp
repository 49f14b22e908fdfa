// The search template notebook on the kit's library, offscreen, driven by
// synthesised input: completeness of a new search, the operator insertions,
// replacing a selection, a class in use, deleting the last clause page, the
// close questions, the settings page's Tab keys and a copy of a saved search
// whose view is gone.
#include "srform_fixture.h"

namespace kqz::srad::test {
namespace {

constexpr ULONG kCloseIncomplete = 4301, kCloseComplete = 4302;

class Template : public SearchWindows {
protected:
    // A named search with the view chosen and its first attribute (Title) entered.
    HWND Composed()
    {
        const HWND dlg = OpenTemplate();
        ShowPage(dlg, 0);
        Type(Control(dlg, kDidName), "{End}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}Large");
        ShowPage(dlg, 1);
        DoubleClickLine(Control(dlg, kDidClassCnr), 1); // the class's own view
        DoubleClickLine(Control(dlg, kDidAttrCnr), 1);  // its first attribute
        return dlg;
    }
    std::string ClauseText(HWND dlg) { return Text(Control(dlg, kDidClauseText)); }
};

TEST_P(Template, SaveAndSearchWaitForANameAViewAnAttributeAndCompleteOptions)
{
    const HWND dlg = OpenTemplate();
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    ShowPage(dlg, 0);
    Type(Control(dlg, kDidName), "{End}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}Large");
    ShowPage(dlg, 1);
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE)) << "a name alone";
    const HWND classes = Control(dlg, kDidClassCnr);
    const auto lines = Lines(classes);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kqz::syskit::kClassName);
    DoubleClickLine(classes, 1);
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SEARCH)) << "a view without an attribute";
    DoubleClickLine(Control(dlg, kDidAttrCnr), 1);
    EXPECT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    EXPECT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SEARCH));
    EXPECT_EQ(Text(Control(dlg, kDidClauseText)), "IF [Title] ");
    // A name of blanks names nothing.
    ShowPage(dlg, 0);
    Type(Control(dlg, kDidName), "{Back}{Back}{Back}{Back}{Back}{Space}");
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    Type(Control(dlg, kDidName), "{Back}Large");
    ShowPage(dlg, 1);
    EXPECT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    EXPECT_NE(Text(dlg).find("Large"), std::string::npos) << "the title names the search: " << Text(dlg);

    Operator(dlg, 2); // ">"
    Type(Control(dlg, kDidClauseText), "1000");
    EXPECT_EQ(Text(Control(dlg, kDidClauseText)), "IF [Title] > \"1000\"");
    Shot(dlg, "client-search-template.png");

    // Both item kinds unchecked: the options are incomplete.
    ShowPage(dlg, 2);
    Click(Control(dlg, kOptionBoxes[0]));
    EXPECT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE)) << "folders still checked";
    Click(Control(dlg, kOptionBoxes[1]));
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SEARCH));
    Click(Control(dlg, kOptionBoxes[1]));
    EXPECT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SEARCH));
}

TEST_P(Template, OperatorsWriteTheirNamesWithNotAndLeaveTheCursorInTheValue)
{
    const HWND dlg = Composed();
    const HWND undoPage = Control(dlg, kDidUndoPage), attrs = Control(dlg, kDidAttrCnr);
    struct Case {
        std::vector<int> rows;
        const char *want;
    } cases[] = {
        {{2}, "IF [Title] > \"x\""},
        {{13, 2}, "IF [Title] <= \"x\""},        // NOT of ">" is less than or equal
        {{13, 1}, "IF [Title] <> \"x\""},        // code 14
        {{13, 13, 1}, "IF [Title] = \"x\""},     // NOT twice is no NOT
        {{13, 11, 1}, "IF [Title] AND = \"x\""}, // a connector clears NOT
        {{6}, "IF [Title] IN \"(x,)\""},         // the cursor after the opening parenthesis
        {{10}, "IF [Title] BETWEEN \"(x,)\""},
    };
    for (const Case &c : cases) {
        Click(undoPage);
        EXPECT_EQ(ClauseText(dlg), "");
        DoubleClickLine(attrs, 1);
        for (int r : c.rows)
            Operator(dlg, r);
        Type(Control(dlg, kDidClauseText), "x");
        EXPECT_EQ(ClauseText(dlg), c.want) << c.rows.size() << " rows from " << c.rows[0];
    }
}

TEST_P(Template, ASelectionIsReplacedByTheOperatorNameOrTheBareAttributeName)
{
    const HWND dlg = Composed();
    const HWND mle = Control(dlg, kDidClauseText);
    ASSERT_EQ(ClauseText(dlg), "IF [Title] ");
    // Select "Title" and enter the second attribute: its bare name replaces it.
    Type(mle, "{End}{Left}{Left}{Shift+Left}{Shift+Left}{Shift+Left}{Shift+Left}{Shift+Left}");
    DoubleClickLine(Control(dlg, kDidAttrCnr), 2);
    EXPECT_EQ(ClauseText(dlg), "IF [Code] ");
    // Select "Code" and choose "=": the name alone replaces it.
    Type(mle, "{End}{Left}{Left}{Shift+Left}{Shift+Left}{Shift+Left}{Shift+Left}");
    Operator(dlg, 1);
    EXPECT_EQ(ClauseText(dlg), "IF [=] ");
    // Without a selection a second attribute of the view starts a new phrase on the same page.
    Type(mle, "{End}");
    DoubleClickLine(Control(dlg, kDidAttrCnr), 2);
    EXPECT_EQ(ClauseText(dlg), "IF [=]  \nIF [Code] ");
    EXPECT_EQ(Pages(Control(dlg, kDidClauseBook)).size(), 1u);
}

TEST_P(Template, AClassInUseTakesNoSecondViewUntilItsViewIsRemoved)
{
    const HWND dlg = OpenTemplate();
    const HWND classes = Control(dlg, kDidClassCnr), attrs = Control(dlg, kDidAttrCnr);
    DoubleClickLine(classes, 1);
    ASSERT_EQ(Lines(attrs).size(), 1 + kqz::syskit::kClassAttributeCount);
    // The class folds up when its view is chosen; opened again, its second view does nothing.
    ASSERT_EQ(Lines(classes).size(), 1u);
    DoubleClickLine(classes, 0);
    ASSERT_EQ(Lines(classes).size(), 3u);
    DoubleClickLine(classes, 2);
    EXPECT_EQ(Lines(attrs).size(), 1 + kqz::syskit::kClassAttributeCount) << "no second view";
    EXPECT_FALSE(Enabled(dlg, kDidAdd));
    // Removing the view (no clause page yet) frees the whole class.
    DoubleClickLine(attrs, 0);
    EXPECT_TRUE(Lines(attrs).empty());
    if (Lines(classes).size() < 3u)
        DoubleClickLine(classes, 0);
    DoubleClickLine(classes, 2);
    ASSERT_FALSE(Lines(attrs).empty());
    EXPECT_EQ(Lines(attrs)[0], "Second view");
}

TEST_P(Template, DeletingTheLastClausePageDisablesSaveAndSearch)
{
    const HWND dlg = Composed();
    ASSERT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    Click(Control(dlg, kDidDeletePage));
    EXPECT_TRUE(Pages(Control(dlg, kDidClauseBook)).empty());
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SEARCH));
    EXPECT_FALSE(Enabled(dlg, kDidDeletePage));
    EXPECT_FALSE(Enabled(dlg, kDidValueSet));
}

TEST_P(Template, ClosingAsksByCompletenessAndNoKeepsItOpen)
{
    struct Case {
        bool complete;
        ULONG question;
    } cases[] = {{false, kCloseIncomplete}, {true, kCloseComplete}};
    for (const Case &c : cases) {
        const HWND dlg = c.complete ? Composed() : OpenTemplate();
        const HWND cancel = Control(dlg, IDD_SR_TEMPLATE_CANCEL);
        ASSERT_EQ(WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        HWND box = WaitBox(c.question);
        ASSERT_NE(box, 0u) << c.question;
        ASSERT_EQ(WinDrvAnswerBox(box, MBID_NO), NO_ERROR);
        Settle();
        EXPECT_TRUE(Exists(dlg)) << "No keeps it open";
        ASSERT_EQ(WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        box = WaitBox(c.question);
        ASSERT_NE(box, 0u);
        ASSERT_EQ(WinDrvAnswerBox(box, MBID_YES), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return !Exists(dlg); }));
        EXPECT_TRUE(windows_.empty()) << "out of the entry's window list";
    }
}

TEST_P(Template, TabSkipsTheSettingsGroupWhenNothingInItCanBeUsed)
{
    const HWND dlg = OpenTemplate();
    const HWND classes = Control(dlg, kDidClassCnr), undoAll = Control(dlg, kDidUndoAll);
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, classes); });
    Type(classes, "{Tab}");
    EXPECT_EQ(Focus(), undoAll);
    Type(undoAll, "{Shift+Tab}");
    EXPECT_EQ(Focus(), classes);
    // With a view in the attribute tree the group is usable again.
    DoubleClickLine(classes, 1);
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, classes); });
    Type(classes, "{Tab}");
    EXPECT_NE(Focus(), undoAll);
}

TEST_P(Template, SaveAndSearchSendTheSearchOfThePagesOrTheFirstFaultOnItsPage)
{
    const HWND dlg = Composed();
    Operator(dlg, 2);
    Type(Control(dlg, kDidClauseText), "1000");
    Click(Control(dlg, IDD_SR_TEMPLATE_SEARCH));
    ASSERT_EQ(replies_.size(), 1u);
    const BuiltReply &r = replies_[0];
    EXPECT_EQ(r.msg, SR_EXECUTE_SEARCH);
    ASSERT_EQ(r.code, 0) << r.insert;
    EXPECT_EQ(r.search.name, "Large");
    EXPECT_EQ(r.search.visibility, kqz::sr::kPrivate);
    EXPECT_EQ(r.search.userId, kqz::syskit::kAdmin);
    EXPECT_EQ(r.search.options, kqz::sr::kOptAll);
    ASSERT_EQ(r.search.clauses.size(), 1u);
    EXPECT_EQ(r.search.clauses[0].viewId, View());
    ASSERT_EQ(r.search.clauses[0].phrases.size(), 1u);
    EXPECT_EQ(r.search.clauses[0].phrases[0].attrId, AttrId(0));
    EXPECT_EQ(r.search.clauses[0].phrases[0].op, 2);
    EXPECT_EQ(r.search.clauses[0].phrases[0].value, "1000");

    // A clause without its IF word is refused with its code, and nothing is built.
    Type(Control(dlg, kDidClauseText), "{Home}{Delete}{Delete}");
    Click(Control(dlg, IDD_SR_TEMPLATE_SAVE));
    ASSERT_EQ(replies_.size(), 2u);
    EXPECT_EQ(replies_[1].msg, SR_ADD_SEARCH);
    EXPECT_EQ(replies_[1].code, kqz::sr::kRcNoIfWord);
    EXPECT_TRUE(replies_[1].search.clauses.empty());
}

TEST_P(Template, ACopyWhoseViewIsGoneShowsTheViewIdAndItsClauseText)
{
    FormSearch s;
    s.name = "Old search";
    s.description = "kept";
    s.visibility = kDidPublic;
    s.options = 0x0F3;
    s.clauses = {{View(), {{0, AttrId(0), 2, 0, "1000"}}}, {9999, {{0, AttrId(0), 1, 0, "x\"\"y"}}}};
    const HWND dlg = OpenCopy(s);
    EXPECT_EQ(Text(Control(dlg, kDidName)), "Old search");
    EXPECT_TRUE(Info(Control(dlg, kDidPublic)).fChecked);
    EXPECT_FALSE(Info(Control(dlg, kOptionBoxes[2])).fChecked);
    const HWND book = Control(dlg, kDidClauseBook);
    const auto pages = Pages(book);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(BookText(book, pages[0], BKM_QUERYTABTEXT), "Filed view");
    EXPECT_EQ(BookText(book, pages[1], BKM_QUERYTABTEXT), "9999!");
    EXPECT_EQ(ClauseText(dlg), "IF [Title] > \"1000\"\n\n");
    EXPECT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE)) << "a copy is complete";
    // The options page of a copy puts the saved options back.
    ShowPage(dlg, 2);
    Click(Control(dlg, kOptionBoxes[2]));
    ASSERT_TRUE(Info(Control(dlg, kOptionBoxes[2])).fChecked);
    Click(Control(dlg, IDD_SR_OPTIONS_UNDO));
    EXPECT_FALSE(Info(Control(dlg, kOptionBoxes[2])).fChecked);
    ShowPage(dlg, 1);
    ShowPage(dlg, 2);
    Shot(dlg, "client-template-options.png");
    ShowPage(dlg, 1);

    // Undo page puts the saved text back; Undo all builds both pages again.
    Type(Control(dlg, kDidClauseText), "{End}zz");
    Click(Control(dlg, kDidUndoPage));
    EXPECT_EQ(ClauseText(dlg), "IF [Title] > \"1000\"\n\n");
    Click(Control(dlg, kDidDeletePage));
    ASSERT_EQ(Pages(book).size(), 1u);
    Click(Control(dlg, kDidUndoAll));
    EXPECT_EQ(Pages(book).size(), 2u);
}

TEST_P(Template, AnAttributeThatIsGoneIsWrittenAsItsIdAndMarksItsTab)
{
    FormSearch s;
    s.name = "Stale";
    s.clauses = {{View(), {{0, AttrId(0), 1, kConnectorOr, "a"}, {0, 9998, 2, 0, "5"}}}};
    const HWND dlg = OpenCopy(s);
    const HWND book = Control(dlg, kDidClauseBook);
    const auto pages = Pages(book);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(BookText(book, pages[0], BKM_QUERYTABTEXT), "Filed view!");
    EXPECT_EQ(ClauseText(dlg), "IF [Title] = \"a\"\nOR\nIF [9998] > \"5\"\n\n");
}

TEST_P(Template, UndoOfTheDescriptionPutsTheDefaultNameBackAndTheSearchIsIncompleteAgain)
{
    const HWND dlg = Composed();
    ASSERT_TRUE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    EXPECT_EQ(Text(dlg), "Large - Search Template");
    ShowPage(dlg, 0);
    Click(Control(dlg, IDD_SR_TEMPLATE_PAGE1_UNDO));
    EXPECT_EQ(Text(Control(dlg, kDidName)), "NEW SEARCH");
    EXPECT_FALSE(Enabled(dlg, IDD_SR_TEMPLATE_SAVE));
    EXPECT_EQ(Text(dlg), "Advanced Search - Search Template");
    EXPECT_TRUE(Info(Control(dlg, kDidPrivate)).fChecked);
}

TEST_P(Template, AContainerClosingItWhileItsClassTreeFillsClosesItOnceTheFillIsDone)
{
    HWND dlg = 0;
    win_->Run([&] {
        dlg = DisplaySearchTemplate(entry_);
        SrSetCloseWithoutAsking(dlg);
        WinSendMsg(dlg, WM_CLOSE, 0, 0);
    });
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WaitFor([&] { return !Exists(dlg); }));
    EXPECT_TRUE(windows_.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Template, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
} // namespace kqz::srad::test
