// Clause texts a person types, run through the runner's criteria against a
// real library, find exactly the items that a search written by hand (with
// the other literal form of the expression language) finds from a second
// session: values full of quotes, brackets and the language's own words
// change nothing but the value.
#include "srfixture.h"
#include "srrun.h"

#include "kqzapi.h"
#include "kqzoar.h"
#include "syskit.h"
#include "windowthread.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace kqz::syskit {
namespace {

namespace sr = kqz::sr;

// Compares sets of item ids found in one library by two routes, and then runs searches behind the
// progress dialog. ByClause sends typed text through the parser and PrepareSearch and searches on
// session a_, while ByHand passes its text to the library as it stands on session b_; both end in
// Found. Create adds the items on a_, so b_ sees them only through the library. The tables filled
// in SetUp give the parser the names, types and limits of the two attributes, and have to match
// the index class that the library really holds.
class SearchRunSystem : public SystemTest {
protected:
    // Set in the constructor so that the options are in place before SystemTest::SetUp runs.
    SearchRunSystem()
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        SystemTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before logging on.
        if (HasFatalFailure() || IsSkipped())
            return;
        a_ = Logon();
        b_ = Logon();
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
        const IndexClass &ic = system_.indexClass();
        title_ = static_cast<uint16_t>(ic.attrs[kTitle]);
        pages_ = static_cast<uint16_t>(ic.attrs[kPages]);
        // "Title" and "Pages" are the names that clause texts write in brackets; the ids beside
        // them are the library's own attribute numbers.
        tables_.SetAttr({title_, "Title", sr::kTypeVarChar, sr::kClassOther, 1, 40});
        tables_.SetAttr({pages_, "Pages", sr::kTypeInteger, 0, 0, 999999});
        tables_.classes.push_back({static_cast<uint16_t>(ic.id),
                                   kClassName,
                                   {{static_cast<uint16_t>(ic.view), "Filed", true, {title_, pages_}}}});
        tables_.AddAllClasses("ALL CLASSES", "ALL VIEWS");
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when one or both sessions may still
        // be null. They are logged off before the base class takes the system down.
        for (SIMSESSION *s : {a_, b_})
            if (s) {
                RCSTRUCT rc{};
                ZarUdiLogoff(s, nullptr, &rc);
            }
        SystemTest::TearDown();
    }
    // Returns the session from ulParam1, or null when the logon gave none, which SetUp asserts
    // against. The block in ulParam2 is freed here through that same session.
    SIMSESSION *Logon()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                              nullptr, &rc),
                  0);
        auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        RCSTRUCT f{};
        if (s)
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
        return s;
    }
    // Both attribute values travel as text, the page count included. Returns an empty string when
    // no id came back, so callers check for that.
    std::string Create(const std::string &title, const std::string &pages)
    {
        ATTRLISTSTRUCT attrs[] = {{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title.c_str()), 0, title_, 0},
                                  {ATTRLISTSTRUCT_STRUCT, const_cast<char *>(pages.c_str()), 0, pages_, 0}};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(a_, FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(system_.indexClass().id), 2, attrs, 0,
                                   nullptr, &rc),
                  0)
            << system_.Logs();
        if (rc.usParam != 1 || !rc.ulParam1)
            return {};
        // The id is copied before the library's buffer is freed.
        const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(a_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // The items a set of criteria finds, as a list of ids.
    std::set<std::string> Found(SIMSESSION *s, LIBSEARCHCRITERIASTRUCT *criteria, USHORT count, const sr::Filters &f)
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiSearch(s, nullptr, nullptr, 1, f.type, f.wip, f.suspend, 0, count, criteria,
                                    SIM_SEARCH_MEMLIST, nullptr, &rc);
        std::set<std::string> ids;
        // A failed search and one that finds nothing both give an empty set, so comparing two
        // results proves little unless one of them is known to have items.
        if (r != 0 || !rc.ulParam1)
            return ids;
        const char *list = reinterpret_cast<const char *>(rc.ulParam1);
        // The list holds ulParam2 ids at a fixed stride of FM_ITEM_ID_SIZE bytes, and each is read
        // up to its terminating zero.
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            ids.insert(std::string(list + i * FM_ITEM_ID_SIZE));
        RCSTRUCT fr{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &fr);
        return ids;
    }
    std::set<std::string> ByHand(const std::string &text)
    {
        // The criteria take a pointer to writable text, so the string is copied. The copy has to
        // live until Found returns.
        std::string copy = text;
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.ulReturnLimit = 100;
        c.pszSearchString = copy.data();
        c.usViewID = static_cast<USHORT>(system_.indexClass().view);
        return Found(b_, &c, 1, sr::FiltersOf(sr::kOptAll));
    }
    // Parses the clause for the one filed view, wraps the phrases in a saved search of a single
    // clause and prepares it as the runner would. Parse and preparation errors are reported with
    // their text, and a failed preparation searches nothing.
    std::set<std::string> ByClause(const std::string &clause)
    {
        const sr::ViewEntry &view = *tables_.View(static_cast<uint16_t>(system_.indexClass().view));
        const sr::test::AcceptAll checks;
        const sr::ParseResult parsed =
            sr::BuildSearchPhrases(clause, sr::ClauseWords::Defaults(), view, tables_, checks);
        EXPECT_EQ(parsed.code, 0) << clause << ": " << parsed.text;
        sr::SavedSearch s;
        s.clauses = {{view.viewId, parsed.phrases}};
        const sr::OimStorageForm form;
        // The display limit of 99 becomes a return limit of 100, one more than asked for, which is
        // the limit that ByHand sets directly. The empty value list leaves the parsed values in
        // force.
        srad::run::Prepared p =
            srad::run::PrepareSearch(tables_, s, {}, sr::kOptAll, 99, checks, form, sr::Wildcards{});
        EXPECT_EQ(p.code, 0) << p.text;
        if (p.code)
            return {};
        // The criteria belong to p, which therefore has to stay alive during the search.
        return Found(a_, p.criteria.data(), static_cast<USHORT>(p.criteria.size()), p.filters);
    }
    // A single-quoted literal of the hand-written search.
    static std::string Single(const std::string &v)
    {
        // Each single quote is doubled, so it's becomes 'it''s'. Double quotes pass unchanged,
        // which is why the titles can be written this way without the escaping under test.
        std::string out = "'";
        for (char c : v) {
            out += c;
            if (c == '\'')
                out += '\'';
        }
        return out + "'";
    }

    SIMSESSION *a_ = nullptr, *b_ = nullptr;
    uint16_t title_ = 0, pages_ = 0;
    sr::SearchTables tables_;
};

TEST_P(SearchRunSystem, ClauseTextFindsWhatAHandWrittenSearchFinds)
{
    // The titles hold double quotes, brackets, connectors and an operator, so a parser that reads
    // any of them as syntax would find other items or none. Each title is stored with the page
    // count at the same index.
    const std::string titles[] = {"plain", "O\"Brien AND [x]", "a OR b", "NOT (this)", "q\"\"twice", "A1 == \"z\""};
    const std::string pages[] = {"5", "1500", "20000", "999", "1001", "1000"};
    std::set<std::string> all;
    for (size_t i = 0; i < std::size(titles); ++i) {
        const std::string id = Create(titles[i], pages[i]);
        ASSERT_FALSE(id.empty());
        all.insert(id);
    }
    // In the library's language an attribute is written as A followed by its number.
    const std::string title = "A" + std::to_string(title_), pagesAttr = "A" + std::to_string(pages_);
    for (const std::string &t : titles) {
        // The person writes each double quote of the value twice.
        std::string escaped;
        // O"Brien is typed as O""Brien, and q""twice as q""""twice.
        for (char c : t) {
            escaped += c;
            if (c == '"')
                escaped += '"';
        }
        const std::set<std::string> expected = ByHand(title + " EQ " + Single(t));
        // Exactly one hit shows that the title was stored and found; without this, two empty sets
        // would compare equal.
        ASSERT_EQ(expected.size(), 1u) << t;
        EXPECT_EQ(ByClause("IF [Title] = \"" + escaped + "\""), expected) << t;
    }
    // 1500, 20000 and 1001 are over the limit; 1000 itself is not.
    const std::set<std::string> large = ByHand(pagesAttr + " GT 1000");
    EXPECT_EQ(large.size(), 3u);
    EXPECT_EQ(ByClause("IF [Pages] > \"1000\""), large);
    // The connector ends the first line and the next phrase starts a new one. Of the six page
    // counts, 1500 and 1001 satisfy both phrases.
    EXPECT_EQ(ByClause("IF [Pages] > \"1000\" AND\nIF [Pages] < \"15000\""),
              ByHand(pagesAttr + " GT 1000 AND " + pagesAttr + " LT 15000"));
    const std::set<std::string> listed = ByHand(pagesAttr + " IN '(5, 999, 1000)'");
    EXPECT_EQ(listed.size(), 3u);
    // List entries may be bare or in single quotes, with or without blanks after the comma, and
    // still mean the same list.
    EXPECT_EQ(ByClause("IF [Pages] IN \"(5, 999,'1000')\""), listed);
    EXPECT_EQ(ByClause("IF [Pages] BETWEEN \"(999,1500)\""), ByHand(pagesAttr + " BETWEEN 999 1500"));
    // The typed * corresponds to % in the library's pattern, and BEGINSWITH to a pattern with % at
    // its end.
    EXPECT_EQ(ByClause("IF [Title] LIKE \"*OR*\""), ByHand(title + " LIKE '%OR%'"));
    EXPECT_EQ(ByClause("IF [Title] BEGINSWITH \"O\"\"B\""), ByHand(title + " LIKE 'O\"B%'"));
}

// Code passed to WindowThread::Run arrives as a message and is run first. The runner's own
// messages come to this window because it is the owner given to ExecuteSearch; without
// HandleRunMessage no search would be completed.
MRESULT FormProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == wtest::kRunOnThread)
        return wtest::RunSent(mp1);
    MRESULT r = 0;
    if (srad::run::HandleRunMessage(hwnd, msg, mp1, mp2, r))
        return r;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The boxes shown so far, by the message number their text begins with
// (the driver tells each box once it is closed; unattended boxes close at once).
struct Shown {
    std::map<ULONG, int> byMessage;
    int total = 0;
    // Adds the boxes reported since the last call to the counts. Boxes still open are passed over,
    // and so are dialogs, which keeps the progress dialog out of the total.
    void Poll()
    {
        WDRVBOX boxes[64];
        ULONG n = 0;
        if (WinDrvQueryBoxes(boxes, 64, &n) != NO_ERROR)
            return;
        for (ULONG i = 0; i < n; ++i)
            if (!boxes[i].fOpen && !boxes[i].fDialog) {
                ++byMessage[boxes[i].ulMessage];
                ++total;
            }
    }
    // Waits for up to 300 polls of 20 ms, about six seconds, and gives up with false after that.
    bool WaitForTotal(int count)
    {
        for (int i = 0; i < 300 && total < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Poll();
        }
        return total >= count;
    }
};

// The search behind its progress dialog, on a window thread: the display
// count's question answered No deletes the result folder, nothing found is
// told, and a search stopped from its dialog changes nothing when it ends.
TEST_P(SearchRunSystem, RunsBehindItsProgressDialog)
{
    // Three of these four counts are over 1000, one more than the display count of 2 set below.
    for (const char *pages : {"5", "1500", "20000", "3000"})
        ASSERT_FALSE(Create("doc", pages).empty());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZDISPLAYCOUNT", "2", 1);
    // The runner's boxes have no help panel: their window id is 0.
    setenv("KQZBOXANSWERS", "0=NO", 1);
    wtest::WindowThread win("SrRunForm", FormProc);
    HMODULE res = 0;
    ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
    srad::run::RunHost host{a_, res, kAdmin, &tables_};
    const uint16_t view = static_cast<uint16_t>(system_.indexClass().view);
    auto search = [&](const char *value) {
        sr::SavedSearch s;
        s.clauses = {{view, {{0, pages_, sr::kOpGreater, sr::kConnNone, value}}}};
        return s;
    };
    const std::string count = "SELECT COUNT(*) FROM QDTITEMS";
    const int64_t before = system_.LibraryNumber(count);
    Shown shown;
    // Takes up boxes reported before this test, and the fresh Shown then starts from zero.
    shown.Poll();
    shown = Shown{};

    ULONG r = 1;
    win.Run([&] { r = srad::run::ExecuteSearch(win.Owner(), host, search("1000"), {}, sr::kOptAll); });
    ASSERT_EQ(r, 0u);
    ASSERT_TRUE(shown.WaitForTotal(1));
    EXPECT_EQ(shown.byMessage[srad::run::kMsgTooMany], 1) << "three found, two shown: asked";
    // The folder is deleted after the box has closed, so the deletion gets some time before the
    // items are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(system_.LibraryNumber(count), before) << "No deletes the result folder";

    win.Run([&] { r = srad::run::ExecuteSearch(win.Owner(), host, search("100000"), {}, sr::kOptAll); });
    ASSERT_EQ(r, 0u);
    EXPECT_TRUE(shown.WaitForTotal(2)) << "nothing found is told";
    EXPECT_EQ(shown.byMessage[srad::run::kMsgTooMany], 1);
    // A new baseline for the stopped search, taken after the second search has ended.
    const int64_t afterNothing = system_.LibraryNumber(count);

    // Stopped before the library could answer: the answer is dropped.
    win.Run([&] {
        // Starting and stopping happen in one call on the window thread, so a completion message
        // cannot be handled between them.
        r = srad::run::ExecuteSearch(win.Owner(), host, search("1000"), {}, sr::kOptAll);
        HWND dlg = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, srad::run::kDlgSearching, nullptr, 0, 0, &dlg), NO_ERROR);
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(srad::run::kDidSearchingStop), 0);
    });
    ASSERT_EQ(r, 0u);
    // This checks that no box appears, so there is no event to wait for, only a time to let pass.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    shown.Poll();
    EXPECT_EQ(shown.total, 2) << "no box after Stop";
    EXPECT_EQ(system_.LibraryNumber(count), afterNothing + 1) << "the stopped search's folder is left alone";
    // Ends the runs on the thread that owns the window, while the window, host and tables still
    // exist.
    win.Run([&] { srad::run::EndRuns(win.Owner()); });
    unsetenv("KQZBOXANSWERS");
}

INSTANTIATE_TEST_SUITE_P(Backends, SearchRunSystem, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
