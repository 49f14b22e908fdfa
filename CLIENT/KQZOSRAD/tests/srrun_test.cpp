// Running an advanced search: the criteria handed to the library, what each
// completion leads to, and the value audits over the form manager's own
// checks.
#include "srfixture.h"
#include "srrun.h"

#include "kqzofrmg.h"

#include <gtest/gtest.h>

namespace kqz::srad::run {
namespace {

using namespace sr::test;

// Checks the runner's steps without a library or a window. PrepareSearch turns a saved search and
// the form's current values into criteria, RunState decides from a completion's ticket, return
// code and count what happens next, and OpenFor picks how the result is opened. A RunState has to
// be started before each completion, since an accepted answer ends the run. The last test puts the
// form manager's real checks behind SRAuditValue in place of the fake ones.
TEST(SearchRun, CriteriaOfEveryGroupWithTheDisplayLimitAndFilters)
{
    const sr::SearchTables tables = Tables();
    sr::SavedSearch s;
    s.clauses = {{kInvoices, {{0, kAmount, sr::kOpGreater, sr::kConnNone, "1000"}}},
                 {sr::kAllViews, {{0, kNotes, sr::kOpEqual, sr::kConnNone, "x"}}}};
    const FakeChecks checks;
    const AsTyped form;
    const Prepared p = PrepareSearch(tables, s, {}, sr::kOptDocuments | sr::kOptWip4 | sr::kOptActive, 200, checks,
                                     form, sr::Wildcards{});
    ASSERT_EQ(p.code, 0);
    ASSERT_EQ(p.criteria.size(), 2u);
    EXPECT_EQ(p.criteria[0].ulStruct, LIBSEARCHCRITERIASTRUCT_STRUCT);
    // One more than the display limit of 200. The extra item is what lets Complete tell 201 found,
    // which asks, from 200 found, which opens.
    EXPECT_EQ(p.criteria[0].ulReturnLimit, 201u);
    EXPECT_EQ(p.criteria[0].fSearch, FM_SEARCH_VIEW);
    EXPECT_EQ(p.criteria[0].usViewID, kInvoices);
    EXPECT_STREQ(p.criteria[0].pszSearchString, "A3 > \"1000\" ");
    // The clause over all views is marked by the search kind and carries view id 0.
    EXPECT_EQ(p.criteria[1].fSearch, FM_SEARCH_ALL_CLASSES);
    EXPECT_EQ(p.criteria[1].usViewID, 0);
    EXPECT_EQ(p.filters.type, 1);
    EXPECT_EQ(p.filters.suspend, FM_SUSPEND_ACTIVE);

    // The form's fields: the second group's value as typed now; a bad one stops everything.
    const std::vector<std::vector<std::string>> values = {{}, {"y\"z"}};
    // Values are indexed by clause and then by phrase. The empty first list leaves the saved
    // "1000" in place, while y"z replaces the saved "x" and has its quote doubled in the search
    // text.
    Prepared q = PrepareSearch(tables, s, values, sr::kOptAll, 10, checks, form, sr::Wildcards{});
    ASSERT_EQ(q.code, 0);
    EXPECT_STREQ(q.criteria[1].pszSearchString, "A8 == \"y\"\"z\" ");
    const std::vector<std::vector<std::string>> bad = {{"12a"}};
    q = PrepareSearch(tables, s, bad, sr::kOptAll, 10, checks, form, sr::Wildcards{});
    // 12a is no integer for the amount, so the whole preparation fails and no criteria are left,
    // not even for the second clause.
    EXPECT_EQ(q.code, sr::kRcValueCheck);
    EXPECT_TRUE(q.criteria.empty());
}

TEST(SearchRun, CompletionsLeadWhereTheyShould)
{
    using N = RunState::Next;
    // The ticket given to Start has to come back with the completion. An answer carrying another
    // ticket, such as 0x999, belongs to an older search.
    constexpr uintptr_t kDialog = 0x1234;
    constexpr ULONG kDisplay = 200;
    struct Case {
        const char *what;
        bool stopped;
        uintptr_t ticket;
        ULONG rc, found;
        N next;
    } const cases[] = {
        {"found the display count", false, kDialog, 0, kDisplay, N::Open},
        {"one more asks", false, kDialog, 0, kDisplay + 1, N::AskTooMany},
        {"one item", false, kDialog, 0, 1, N::Open},
        {"nothing", false, kDialog, 0, 0, N::NothingFound},
        {"no view holds the attributes", false, kDialog, FM_RC_SEARCH_NO_VIEW, 0, N::NoView},
        {"another failure", false, kDialog, FM_RC_SEARCH_BAD_STRING, 0, N::Failed},
        {"stopped", true, kDialog, 0, 5, N::Ignore},
        {"an older search", false, 0x999, 0, 5, N::Ignore},
    };
    for (const Case &c : cases) {
        RunState s;
        s.Start(kDialog);
        if (c.stopped)
            s.Stop();
        EXPECT_EQ(s.Complete(c.ticket, c.rc, c.found, kDisplay), c.next) << c.what;
        // A search is answered once; an older one's answer leaves the current running.
        EXPECT_EQ(s.Complete(c.ticket, c.rc, c.found, kDisplay), N::Ignore) << c.what;
        // Still running only where the answer came from an older search: its ticket did not match,
        // so the current run was left untouched.
        EXPECT_EQ(s.Running(), !c.stopped && c.ticket != kDialog) << c.what;
    }
}

// A ticket of 0 is valid here. The third answer is ignored although its ticket matches, so whether
// a search is running cannot be read from the ticket alone.
TEST(SearchRun, ExitSearchesAnswerWithoutADialog)
{
    RunState s;
    s.Start(0);
    EXPECT_EQ(s.Complete(0, 0, 3, 200), RunState::Next::Open);
    s.Start(0);
    EXPECT_EQ(s.Complete(0, 0, 0, 200), RunState::Next::NothingFound);
    EXPECT_EQ(s.Complete(0, 0, 3, 200), RunState::Next::Ignore);
}

TEST(SearchRun, OneItemOpensAsItselfSeveralAsTheFolder)
{
    EXPECT_EQ(OpenFor(1).option, kOpenOneItem);
    EXPECT_EQ(OpenFor(1).kind, kKindOneItem);
    EXPECT_EQ(OpenFor(2).option, kResultFolderClass);
    EXPECT_EQ(OpenFor(2).kind, kKindFolder);
}

// The audits end to end over the form manager: exact operators get the full
// audit (length and range), the others only the character set.
TEST(SearchRun, AuditsOverTheFormManager)
{
    ASSERT_EQ(InitNls(nullptr), 1u);
    const sr::SearchTables tables = Tables();
    const FormChecks checks;
    // Rows come in pairs to show the difference: the eleven letters of abcdefghijk are rejected
    // for "equal" but pass for "greater", and so does 100001 as an amount. A wrong character, as
    // in a#b or 4x, is rejected for the inexact operators too.
    struct Case {
        uint16_t attr, op;
        const char *value;
        uint16_t code;
    } const cases[] = {
        {kName, sr::kOpEqual, "abc", 0},
        {kName, sr::kOpEqual, "abcdefghijk", sr::kRcValueCheck},
        {kName, sr::kOpGreater, "abcdefghijk", 0},
        {kName, sr::kOpLike, "ab*c?", 0},
        {kName, sr::kOpGreater, "a#b", sr::kRcValueCheck},
        {kAmount, sr::kOpEqual, "100001", sr::kRcValueCheck},
        {kAmount, sr::kOpGreater, "100001", 0},
        {kAmount, sr::kOpEqual, " 42 ", 0},
        {kAmount, sr::kOpLess, "4x", sr::kRcValueCheck},
        {kAmount, sr::kOpIn, "(1, 2,'3')", 0},
        {kCode, sr::kOpEqual, "abc1", sr::kRcValueCheck},
    };
    for (const Case &c : cases) {
        const sr::Audit a = sr::SRAuditValue(tables, c.attr, c.op, c.value, checks);
        EXPECT_EQ(a.code, c.code) << c.value << ": " << a.text;
        if (c.code) {
            EXPECT_FALSE(a.text.empty()) << "a rejection says why: " << c.value;
        }
    }
}

} // namespace
} // namespace kqz::srad::run
