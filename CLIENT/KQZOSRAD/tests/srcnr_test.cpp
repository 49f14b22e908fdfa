// The search container against the kit's library and its configuration
// server, offscreen on a window thread of the test's own: the entries and
// their menus, the tables built at client start (before or after the window
// opens), the window's place, saved searches stored, replaced, copied and
// refused, and the checked-out items list. Boxes and dialogs are answered
// through KQZBOXANSWERS or, where a person types, through the test driver.
#include "srcnr.h"
#include "srformint.h"
#include "srrun.h"

#include "kqzcomponents.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaucnr.h"
#include "kqzaumem.h"
#include "kqzfmitem.h"
#include "kqzfmtrans.h"
#include "kqzoar.h"
#include "kqzsrcore.h"
#include "syslogon.h"
#include "windowthread.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using srad::SaveOf;
using srad::SaveStruct;
using wtest::WindowThread;

constexpr USHORT kLogonNumber = 25072;
constexpr ULONG kMsgInitFailed = 6820, kMsgSaveFailed = 6823, kMsgInvalid = 6824, kMsgNone = 2901, kMsgSaved = 2902;
constexpr ULONG kDlgDuplicate = 5194, kDlgList = 5033;
constexpr USHORT kDupOk = 5200, kDupCancel = 5218, kCombo = 5034, kListButton = 5035;
constexpr const char *kOther = "OTHER";

// What the owner window was told.
std::vector<ULONG> g_closed;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == wtest::kRunOnThread)
        return wtest::RunSent(mp1);
    if (msg == srad::kMsgComponentClosed) {
        g_closed.push_back(LONGFROMMP(mp1));
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string Priv(bool admin)
{
    std::string p(400, '1');
    if (!admin)
        for (int n : {101, 102, 103, 104})
            p[static_cast<size_t>(n - 1)] = '0';
    return p;
}

class SearchContainer : public LoggedOnSystemTest {
protected:
    SearchContainer() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        setenv("KQZBOXANSWERS", "", 1);
        ASSERT_EQ(GetResourceDLLHandle(&res_), NO_ERROR);
        g_closed.clear();
        win_ = std::make_unique<WindowThread>("SrTestOwner", OwnerProc);
        Boxes();
    }
    void TearDown() override
    {
        Close();
        win_.reset();
        unsetenv("KQZBOXANSWERS");
        SRFree(h);
        if (h) {
            EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
        }
        LoggedOnSystemTest::TearDown();
    }

    // ---- the window ----
    HWND Start(bool admin = true, ULONG fIconView = 0)
    {
        SRSTARTBLOCK start{};
        start.hab = win_->Hab();
        start.hmodResource = res_;
        const std::string priv = Priv(admin);
        std::memcpy(start.szPrivString, priv.c_str(), 400);
        RCSTRUCT rc{};
        ULONG r = 1;
        win_->Run([&] { r = StartFileroom(h, win_->Owner(), kAdmin, fIconView, &start, &rc); });
        EXPECT_EQ(r, 0u);
        frame_ = static_cast<HWND>(rc.ulParam1);
        client_ = frame_ ? WinWindowFromID(frame_, FID_CLIENT) : 0;
        cnr_ = client_ ? WinWindowFromID(client_, srad::kContainerId) : 0;
        Settle();
        return frame_;
    }
    void Close()
    {
        if (frame_ && WinIsWindow(0, frame_))
            win_->Run([&] { WinSendMsg(client_, WM_CLOSE, MPVOID, MPVOID); });
        frame_ = client_ = cnr_ = 0;
    }
    void Settle(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            win_->Run([] {});
            usleep(20 * 1000);
        }
    }
    SaveStruct &Save()
    {
        SaveStruct *s = nullptr;
        win_->Run([&] { s = SaveOf(client_); });
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // The entries' texts and their pictures' resource ids, in order.
    struct Line {
        std::string icon, text;
        bool operator==(const Line &) const = default;
    };
    std::vector<Line> Lines()
    {
        char buf[8192] = {};
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(cnr_, buf, sizeof buf, &n), NO_ERROR);
        std::vector<Line> out;
        std::string all(buf);
        size_t at = all.find('\n'); // the column titles
        while (at != std::string::npos && at + 1 < all.size()) {
            const size_t end = all.find('\n', at + 1);
            const std::string l = all.substr(at + 1, end - at - 1);
            const size_t tab = l.find('\t');
            out.push_back(Line{l.substr(0, tab), tab == std::string::npos ? "" : l.substr(tab + 1)});
            at = end;
        }
        return out;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> t;
        for (const Line &l : Lines())
            t.push_back(l.text);
        return t;
    }
    std::vector<std::string> WaitTexts(size_t n)
    {
        for (int i = 0; i < 200; ++i) {
            const auto t = Texts();
            if (t.size() >= n)
                return t;
            Settle(1);
        }
        return Texts();
    }
    // Selects the entry with the text, as a click on its line does.
    void Select(const std::string &text)
    {
        const auto t = Texts();
        const auto at = std::find(t.begin(), t.end(), text);
        ASSERT_NE(at, t.end()) << text;
        ASSERT_EQ(WinDrvClick(cnr_, 0, static_cast<LONG>(at - t.begin()), WDRV_CLICK_LINE), NO_ERROR);
        Settle();
    }
    bool MenuEnabled(USHORT id)
    {
        const HWND menu = WinWindowFromID(frame_, FID_MENU);
        ULONG attr = 0;
        win_->Run([&] {
            attr = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED)));
        });
        return (attr & MIA_DISABLED) == 0;
    }
    void Command(USHORT id)
    {
        win_->Run([&] { WinPostMsg(client_, WM_COMMAND, MPFROMSHORT(id), MPVOID); });
        Settle();
    }
    std::vector<ULONG> Boxes()
    {
        std::vector<ULONG> out;
        WDRVBOX boxes[32];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 32, &n);
        for (ULONG i = 0; i < n; ++i)
            out.push_back(boxes[i].fDialog ? boxes[i].idWindow : boxes[i].ulMessage);
        return out;
    }
    // Whether a library object window is open; closes every one that is.
    static bool LowOpen()
    {
        HWND low = 0;
        return WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, 0, 0, &low) == NO_ERROR && low;
    }
    void CloseLows()
    {
        HWND low = 0;
        while (WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, 0, 0, &low) == NO_ERROR && low) {
            win_->Run([&] { WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID); });
            for (int i = 0; i < 100 && WinIsWindow(0, low); ++i)
                Settle(1);
        }
    }
    // Whether a box whose text holds the words was shown since the last look.
    bool BoxSaying(const char *words)
    {
        WDRVBOX boxes[16];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        bool seen = false;
        for (ULONG k = 0; k < n; ++k)
            seen = seen || std::string(boxes[k].szText).find(words) != std::string::npos;
        return seen;
    }
    // Settles until the condition holds, or gives up after the rounds.
    template <typename F>
    bool SettleUntil(F done, int rounds = 300)
    {
        for (int i = 0; i < rounds; ++i) {
            if (done())
                return true;
            Settle(1);
        }
        return done();
    }
    // Opens the advanced search form of the entry with the text.
    HWND OpenForm(const std::string &text)
    {
        Select(text);
        Command(srad::IDM_SR_SEARCH);
        HWND form = 0;
        EXPECT_EQ(WinDrvFindWindow(0, "", srad::kDlgForm, nullptr, WDRV_VISIBLE_ONLY, 10000, &form), NO_ERROR)
            << system_.Logs();
        return form;
    }
    HWND Control(HWND dlg, ULONG id)
    {
        HWND c = 0;
        EXPECT_EQ(WinDrvControl(dlg, id, &c), NO_ERROR) << id;
        return c;
    }
    void Click(HWND w)
    {
        ASSERT_EQ(WinDrvClick(w, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        Settle();
    }
    static bool Has(const std::vector<ULONG> &v, ULONG x) { return std::find(v.begin(), v.end(), x) != v.end(); }
    // With KQZ_SHOT_DIR naming a folder (scripts/screenshot), a picture of the window.
    static void Shot(HWND w, const char *file)
    {
        if (const char *dir = std::getenv("KQZ_SHOT_DIR"); dir && *dir) {
            const std::string path = std::string(dir) + "/" + file;
            EXPECT_EQ(WinDrvGrab(w, path.c_str()), NO_ERROR) << path;
            std::printf("%s: %s\n", file, path.c_str());
        }
    }

    // ---- saved searches ----
    sr::SavedSearch Search(const std::string &name, uint32_t visibility, const std::string &owner, uint16_t attr = 0)
    {
        sr::SavedSearch s;
        s.name = name;
        s.description = "a search of the tests";
        s.visibility = visibility;
        s.userId = owner;
        sr::SearchClause c;
        c.viewId = static_cast<uint16_t>(system_.indexClass().view);
        c.phrases.push_back(sr::SearchPhrase{0, attr ? attr : Attr(kTitle), sr::kOpEqual, sr::kConnNone, "A"});
        s.clauses.push_back(c);
        return s;
    }
    // Stores the search under a new id, as a save would (damaged: with a
    // clause whose length passes its record's end): its id.
    std::string Store(sr::SavedSearch s, bool damaged = false)
    {
        s.itemId = sr::GenerateItemId();
        auto bytes = sr::EncodeSavedSearch(s, sr::Marker::Present);
        if (damaged)
            bytes[sr::kHeadSize + 1] = 0x7F;
        const USHORT kind = s.visibility == sr::kPrivate ? AUCF_SEARCH_PRIVATE : AUCF_SEARCH_PUBLIC;
        EXPECT_EQ(AuCnfUpdateSearch(s.itemId.c_str(), kind, bytes.data()), 0) << system_.Logs();
        return s.itemId;
    }
    // The stored searches of a kind, by item id and name.
    std::vector<std::pair<std::string, std::string>> Stored(USHORT kind)
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto &s : srad::ReadStoredSearches(kind))
            out.emplace_back(s->itemId, s->name);
        return out;
    }
    // A search built in a form, saved as the form's Save does.
    bool SaveBuilt(const sr::SavedSearch &s, const std::string &replaced = "")
    {
        const auto bytes = sr::EncodeSavedSearch(s, sr::Marker::Absent);
        bool ok = false;
        win_->Run([&] { ok = srad::SaveBuiltSearch(Save(), client_, bytes, replaced); });
        Settle();
        return ok;
    }
    void Initialise() { ASSERT_EQ(SRInitialize(h, res_), 0u) << system_.Logs(); }

    std::unique_ptr<WindowThread> win_;
    HMODULE res_ = 0;
    HWND frame_ = 0, client_ = 0, cnr_ = 0;
};

// ---- rules ------------------------------------------------------------------

TEST(SavedSearchRules, AnEntryTextTakesTheSmallestFreeNumber)
{
    const struct {
        std::vector<std::string> shown;
        std::string name, text;
    } rows[] = {
        {{"BASIC SEARCH", "NEW ADV SEARCH"}, "Large", "Large"},
        {{"Large"}, "Large", "Large:1"},
        {{"Large", "Large:1", "Large:3"}, "Large", "Large:2"},
        {{"large"}, "Large", "Large"}, // case counts
    };
    for (const auto &r : rows)
        EXPECT_EQ(srad::NameSuffix(r.name, r.shown), r.text) << r.name;
}

TEST(SavedSearchRules, AnAdministratorHoldsAllFourPrivileges)
{
    EXPECT_TRUE(srad::IsUserAdmin(Priv(true)));
    EXPECT_FALSE(srad::IsUserAdmin(Priv(false)));
    for (size_t n : {101, 102, 103, 104}) {
        std::string p = Priv(true);
        p[n - 1] = '0';
        EXPECT_FALSE(srad::IsUserAdmin(p)) << n;
    }
    EXPECT_FALSE(srad::IsUserAdmin(std::string(100, '1'))) << "a short string grants nothing past its end";
}

// A record is read through the one codec; a damaged one still shows its
// name and kind, read within its own bytes, and is marked.
TEST(SavedSearchRules, DamagedRecordsAreMarkedAndStillNamed)
{
    sr::SavedSearch s;
    s.name = "Large invoices";
    s.visibility = sr::kPrivate;
    s.userId = "CLERK1";
    s.clauses.push_back(sr::SearchClause{7, {sr::SearchPhrase{0, 3, sr::kOpGreater, sr::kConnNone, "1000"}}});
    const auto built = sr::EncodeSavedSearch(s, sr::Marker::Absent);
    const auto stored = srad::PrepareForStore(built, "ABCDEFGHIJKLMNOP", "Kept name");
    const srad::SavedSearch good = srad::ReadSavedSearch(stored, true);
    ASSERT_TRUE(good.wellFormed);
    EXPECT_EQ(good.itemId, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(good.name, "Kept name");
    EXPECT_EQ(good.owner, "CLERK1");
    EXPECT_EQ(good.kind, sr::kPrivate);

    auto noMarker = stored;
    noMarker[noMarker.size() - 1] ^= 0xFF;
    auto cut = stored;
    cut.resize(stored.size() - 5);
    auto longClause = stored;
    longClause[sr::kHeadSize] = 0xFF;
    for (const auto &bad : {noMarker, cut, longClause}) {
        const srad::SavedSearch r = srad::ReadSavedSearch(bad, true);
        EXPECT_FALSE(r.wellFormed);
        EXPECT_EQ(r.name, "Kept name");
        EXPECT_EQ(r.kind, sr::kPrivate);
    }
    const srad::SavedSearch tiny = srad::ReadSavedSearch({9, 0, 0, 0, 1, 2, 3, 4, 5}, true);
    EXPECT_FALSE(tiny.wellFormed);
    EXPECT_EQ(tiny.name, "?");
    // A built record that does not read back is never stored.
    EXPECT_TRUE(srad::PrepareForStore(cut, "ABCDEFGHIJKLMNOP", "x").empty());
}

// Which stored searches are listed at start: all but those on a view the
// user may not search; a damaged one is listed (and marked).
TEST(SavedSearchRules, ListedAreAllButThoseOnAViewTheUserMayNotSearch)
{
    sr::SearchTables t;
    for (uint16_t a : {1, 2, 3})
        t.SetAttr(sr::AttrDef{a, "A" + std::to_string(a), sr::kTypeVarChar, sr::kClassAn, 1, 40});
    t.classes.push_back(sr::ClassEntry{
        5, "Invoices", {sr::ViewEntry{20, "Open", true, {1, 2}}, sr::ViewEntry{21, "Secret", false, {1}}}});
    t.AddAllClasses("ALL", "ALL");
    const struct {
        const char *what;
        std::vector<std::pair<uint16_t, uint16_t>> groups; // view, attribute
        ULONG code;
        bool listed;
    } rows[] = {
        {"a view the user may search", {{20, 1}, {20, 2}}, 0, true},
        {"all views", {{sr::kAllViews, 3}}, 0, true},
        {"a view the user may not search", {{20, 1}, {21, 1}}, sr::kRcNotSearchable, false},
        {"a view that is gone", {{22, 1}}, sr::kRcViewUnknown, true},
        {"an attribute outside its view", {{20, 3}}, sr::kRcAttrNotInView, true},
        {"an attribute that was deleted", {{sr::kAllViews, 4}}, sr::kRcAttrNotInView, true},
    };
    for (const auto &r : rows) {
        sr::SavedSearch s;
        for (auto [view, attr] : r.groups)
            s.clauses.push_back(sr::SearchClause{view, {sr::SearchPhrase{0, attr, sr::kOpEqual, 0, "x"}}});
        const srad::SavedSearch read = srad::ReadSavedSearch(sr::EncodeSavedSearch(s, sr::Marker::Present), true);
        ASSERT_TRUE(read.wellFormed) << r.what;
        EXPECT_EQ(srad::VerifySearch(t, read), r.code) << r.what;
        EXPECT_EQ(srad::Listable(t, read), r.listed) << r.what;
    }
    auto damaged = sr::EncodeSavedSearch(sr::SavedSearch{}, sr::Marker::Present);
    damaged.back() = 0;
    const srad::SavedSearch bad = srad::ReadSavedSearch(damaged, true);
    EXPECT_NE(srad::VerifySearch(t, bad), 0u);
    EXPECT_TRUE(srad::Listable(t, bad));
}

// ---- the container and its tables ---------------------------------------------------

// Saved searches listed at start: another user's public search can be run
// and copied but not changed or deleted; one whose attribute is gone is
// listed and marked; a damaged record is listed, marked, and refused when
// run, opened or copied, while the container goes on working.
TEST_P(SearchContainer, ListsSavedSearchesWithTheirMenus)
{
    Store(Search("Theirs", sr::kPublic, kOther));
    Store(Search("Mine", sr::kPublic, kAdmin));
    Store(Search("Private", sr::kPrivate, kAdmin));
    Store(Search("Stale", sr::kPublic, kAdmin, 999));
    Store(Search("Broken", sr::kPrivate, kAdmin), true);
    Initialise();
    ASSERT_TRUE(Start());
    const auto t = WaitTexts(7);
    EXPECT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0], "BASIC SEARCH");
    EXPECT_EQ(t[1], "NEW ADV SEARCH");
    auto lines = Lines();
    for (const auto &[text, icon] : std::vector<std::pair<std::string, std::string>>{{"Theirs", "#icon 5187"},
                                                                                     {"Mine", "#icon 5187"},
                                                                                     {"Private", "#icon 5188"},
                                                                                     {"Stale", "#icon 5203"},
                                                                                     {"Broken", "#icon 5202"}})
        EXPECT_NE(std::find(lines.begin(), lines.end(), Line{icon, text}), lines.end()) << text;

    const struct {
        const char *entry;
        bool settings, search, copy, del;
    } menus[] = {
        {"Theirs", false, true, true, false},          {"Mine", true, true, true, true},
        {"Private", true, true, true, true},           {"BASIC SEARCH", false, true, false, false},
        {"NEW ADV SEARCH", true, false, false, false},
    };
    for (const auto &m : menus) {
        Select(m.entry);
        EXPECT_EQ(MenuEnabled(srad::IDM_SR_SETTINGS), m.settings) << m.entry;
        EXPECT_EQ(MenuEnabled(srad::IDM_SR_SEARCH), m.search) << m.entry;
        EXPECT_EQ(MenuEnabled(srad::IDM_SR_COPY), m.copy) << m.entry;
        EXPECT_EQ(MenuEnabled(srad::IDM_SR_DELETE), m.del) << m.entry;
    }

    Select("Mine");
    Shot(frame_, "client-search-container.png");
    Boxes();
    Select("Broken");
    for (USHORT cmd : {srad::IDM_SR_SEARCH, srad::IDM_SR_COPY, srad::IDM_SR_SETTINGS}) {
        Command(cmd);
        EXPECT_TRUE(Has(Boxes(), kMsgInvalid)) << cmd;
    }
    // Still at work: another entry is selected and its menus follow.
    Select("Mine");
    EXPECT_TRUE(MenuEnabled(srad::IDM_SR_DELETE));
}

// The tables may be done before the window opens or after; either way the
// window hears of it once, and a failed build shows 6820 and the two fixed
// entries alone.
TEST_P(SearchContainer, SavedSearchesAppearWhenTheTablesAreDone)
{
    Store(Search("Later", sr::kPrivate, kAdmin));
    ASSERT_TRUE(Start());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH"}));
    Initialise();
    EXPECT_EQ(WaitTexts(3), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH", "Later"}));
    Settle(10);
    EXPECT_EQ(Texts().size(), 3u) << "listed once";
    EXPECT_FALSE(Has(Boxes(), kMsgInitFailed));
}

// Nothing stored in either list is no failure.
TEST_P(SearchContainer, NoSavedSearchesIsNoError)
{
    EXPECT_EQ(SRInitialize(h, res_), 0u) << system_.Logs();
    ASSERT_TRUE(Start());
    Settle(10);
    EXPECT_FALSE(Has(Boxes(), kMsgInitFailed));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH"}));
    // The window is usable: the busy frame was freed when the (empty) listing ended.
    Select("NEW ADV SEARCH");
    EXPECT_TRUE(MenuEnabled(srad::IDM_SR_SETTINGS));
}

TEST_P(SearchContainer, AFailedBuildLeavesTheFixedEntries)
{
    Store(Search("Never", sr::kPrivate, kAdmin));
    ASSERT_TRUE(Start());
    // A session that is no session: the class list cannot be read.
    EXPECT_NE(SRInitialize(nullptr, res_), 0u);
    Settle(10);
    EXPECT_TRUE(Has(Boxes(), kMsgInitFailed));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH"}));
}

// The view the window starts in, and the view commands: the current view's
// item is disabled in the menu bar, the other one enabled.
TEST_P(SearchContainer, TheViewCommandsSwitchAndOfferTheOtherView)
{
    ASSERT_TRUE(Start(true, 1));
    EXPECT_FALSE(MenuEnabled(srad::IDM_SR_ICON_VIEW));
    EXPECT_TRUE(MenuEnabled(srad::IDM_SR_DETAILS_VIEW));
    Command(srad::IDM_SR_DETAILS_VIEW);
    EXPECT_TRUE(MenuEnabled(srad::IDM_SR_ICON_VIEW));
    EXPECT_FALSE(MenuEnabled(srad::IDM_SR_DETAILS_VIEW));
    ULONG view = 0;
    win_->Run([&] { view = DAGetContainerView(cnr_); });
    EXPECT_EQ(view, ULONG{CV_DETAIL});
    Close();
    ASSERT_TRUE(Start(true, 0));
    win_->Run([&] { view = DAGetContainerView(cnr_); });
    EXPECT_EQ(view, ULONG{CV_DETAIL});
    EXPECT_FALSE(MenuEnabled(srad::IDM_SR_DETAILS_VIEW));
}

TEST_P(SearchContainer, ShutdownClosesAndAnswersOne)
{
    ASSERT_TRUE(Start());
    ULONG answer = 0;
    win_->Run([&] { answer = LONGFROMMR(WinSendMsg(client_, srad::WM_SHUTDOWN, MPVOID, MPVOID)); });
    Settle();
    EXPECT_EQ(answer, 1u);
    EXPECT_FALSE(WinIsWindow(0, frame_));
    EXPECT_EQ(g_closed, (std::vector<ULONG>{srad::kClosedSearchContainer}));
    frame_ = 0;
}

// Where the window opens: the stored place, or the screen-size rule when
// none is stored or it has no width; a window closed minimised comes back
// restored.
TEST_P(SearchContainer, ThePlaceIsKeptBetweenOpenings)
{
    auto put = [&](aucf::WindowPlacement p) {
        const auto b = aucf::Encode(p);
        RCSTRUCT rc{};
        const USHORT key = srad::kWindowNumber;
        ASSERT_EQ(AuCnfPutVal(h, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, b.data(),
                              static_cast<LONG>(b.size()), &rc),
                  0);
    };
    auto pos = [&] {
        SWP swp{};
        EXPECT_EQ(WinDrvQueryPos(frame_, &swp), NO_ERROR);
        return swp;
    };
    aucf::WindowPlacement zero{};
    zero.x = 50;
    zero.y = 60;
    zero.cx = 0;
    zero.cy = 300;
    put(zero);
    ASSERT_TRUE(Start());
    // The screen's size is known once the layer shows windows.
    const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    const std::vector<LONG> rule{sx / 4 + 20, sy / 4 + 20, sx / 2 + 20, sy / 2 + 20};
    SWP p = pos();
    EXPECT_EQ(std::vector<LONG>({p.x, p.y, p.cx, p.cy}), rule);

    win_->Run([&] { WinSetWindowPos(frame_, HWND_TOP, 70, 80, 400, 300, SWP_MOVE | SWP_SIZE); });
    win_->Run([&] { WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE); });
    Settle();
    Close();
    ASSERT_TRUE(Start());
    p = pos();
    EXPECT_FALSE(p.fl & (SWP_MINIMIZE | SWP_MAXIMIZE));
    EXPECT_EQ(std::vector<LONG>({p.x, p.y, p.cx, p.cy}), std::vector<LONG>({70, 80, 400, 300}));
}

// An entry's list of its form windows: one taken from the middle leaves the
// others in order; the last one takes the in-use emphasis off.
TEST_P(SearchContainer, AWindowListKeepsTheOthers)
{
    ASSERT_TRUE(Start());
    std::vector<HWND> forms;
    srad::SRRECORD *rec = nullptr;
    auto inUse = [&] {
        ULONG a = 0;
        win_->Run([&] { a = rec->core.flRecordAttr; });
        return (a & CRA_INUSE) != 0;
    };
    win_->Run([&] {
        rec = static_cast<srad::SRRECORD *>(
            WinSendMsg(cnr_, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
        for (int i = 0; i < 3; ++i) {
            forms.push_back(
                WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr));
            EXPECT_EQ(srad::AddToWindowList(rec, forms.back()), 0u);
        }
    });
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(inUse());
    win_->Run([&] { EXPECT_EQ(srad::RemoveFromWindowList(rec, forms[1]), 0u); });
    win_->Run([&] { EXPECT_EQ(rec->pData->windows, (std::vector<HWND>{forms[0], forms[2]})); });
    EXPECT_TRUE(inUse());
    win_->Run([&] {
        srad::RemoveFromWindowList(rec, forms[2]);
        srad::RemoveFromWindowList(rec, forms[0]);
        EXPECT_TRUE(rec->pData->windows.empty());
    });
    EXPECT_FALSE(inUse());
    win_->Run([&] {
        EXPECT_EQ(srad::RemoveFromWindowList(nullptr, forms[0]), srad::kRcNoData);
        for (HWND f : forms)
            WinDestroyWindow(f);
    });
}

// Opening New advanced search opens the template notebook, and the entry
// shows it in use; closing the container closes the template without asking.
TEST_P(SearchContainer, ClosingTheContainerClosesItsForms)
{
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(2);
    ASSERT_EQ(WinDrvClick(cnr_, 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    HWND tmpl = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "", srad::kDlgTemplate, nullptr, WDRV_VISIBLE_ONLY, 10000, &tmpl), NO_ERROR);
    srad::SRRECORD *rec = nullptr;
    ULONG attr = 0;
    win_->Run([&] {
        rec = static_cast<srad::SRRECORD *>(
            WinSendMsg(cnr_, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
        rec = static_cast<srad::SRRECORD *>(
            WinSendMsg(cnr_, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)));
        attr = rec->core.flRecordAttr;
    });
    EXPECT_EQ(rec->ulType, srad::kTagNewSearch);
    EXPECT_TRUE(attr & CRA_INUSE);
    Boxes();
    Close();
    Settle(10);
    EXPECT_FALSE(WinIsWindow(0, tmpl));
    for (ULONG b : Boxes())
        EXPECT_NE(b, 4301u) << "closed without asking";
}

// The basic search entry opens the query form, by Enter as by its Search command.
TEST_P(SearchContainer, TheBasicSearchEntryOpensTheQueryForm)
{
    setenv("KQZBOXANSWERS", "6782=OK 6796=OK 6791=OK 11310=11311", 1);
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(2);
    Settle(5);
    ASSERT_EQ(WinDrvClick(cnr_, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    HWND form = 0;
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "BASIC SEARCH1 - ", WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY,
                               10000, &form),
              NO_ERROR);
    Select("BASIC SEARCH");
    Command(srad::IDM_SR_SEARCH);
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "BASIC SEARCH2 - ", WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY,
                               10000, &form),
              NO_ERROR);
}

// Search on a saved search opens its advanced search form; a second Search
// brings that form forward instead of opening another.
TEST_P(SearchContainer, SearchOpensOneFormPerSavedSearch)
{
    Store(Search("Open me", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(3);
    Select("Open me");
    Command(srad::IDM_SR_SEARCH);
    HWND form = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "", srad::kDlgForm, nullptr, WDRV_VISIBLE_ONLY, 10000, &form), NO_ERROR)
        << system_.Logs();
    Command(srad::IDM_SR_SEARCH);
    Settle(10);
    int forms = 0;
    const HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    while (const HWND w = WinGetNextWindow(e))
        if (WinQueryWindowUShort(w, QWS_ID) == srad::kDlgForm && WinIsWindowVisible(w))
            ++forms;
    WinEndEnumWindows(e);
    EXPECT_EQ(forms, 1);
    // The form's Search runs the search through the container: nothing has the title "A".
    HWND button = 0;
    ASSERT_EQ(WinDrvControl(form, srad::IDD_SR_FORM_SEARCH, &button), NO_ERROR);
    Boxes();
    ASSERT_EQ(WinDrvClick(button, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // The runner's box tells it by its text.
    EXPECT_TRUE(SettleUntil([&] { return BoxSaying("No items were found"); })) << system_.Logs();
}

// The person changes the options on the form before searching: the search
// takes the page as it stands. The one document titled "A" is found with
// the stored options and not once documents are unticked.
TEST_P(SearchContainer, TheFormSearchesWithTheOptionsItShows)
{
    ASSERT_EQ(CreateItem(FM_ITEMTYPE_DOCUMENT, Class(), {Value(Attr(kTitle), "A")}).r, 0) << system_.Logs();
    Store(Search("Titled A", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(3);
    const HWND form = OpenForm("Titled A");
    ASSERT_NE(form, 0u);
    const HWND book = Control(form, srad::kDidNotebook);
    ULONG options = 0;
    win_->Run([&] {
        options = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_LAST, 0)));
        WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(options), 0);
    });
    Settle();
    const HWND documents = Control(form, srad::kOptionBoxes[0]);
    Click(documents);
    USHORT word = 0;
    win_->Run([&] { word = srad::SrQuerySearchOptions(form); });
    ASSERT_EQ(word, sr::kOptAll & ~sr::kOptDocuments);

    Boxes();
    Click(Control(form, srad::IDD_SR_FORM_SEARCH));
    EXPECT_TRUE(SettleUntil([&] { return BoxSaying("No items were found"); }))
        << "folders only: the document is not looked for";
    EXPECT_FALSE(LowOpen());

    Click(documents);
    Boxes();
    Click(Control(form, srad::IDD_SR_FORM_SEARCH));
    EXPECT_TRUE(SettleUntil(LowOpen)) << "documents again: the one found opens" << system_.Logs();
    EXPECT_FALSE(BoxSaying("No items were found"));
    CloseLows();
}

// A form closed while its search is on its way: the completion that comes
// later finds nothing of the form's left, so no result opens, no box is
// shown and no progress dialog stays behind.
TEST_P(SearchContainer, AFormClosedWhileItsSearchRunsLeavesNothingBehind)
{
    ASSERT_EQ(CreateItem(FM_ITEMTYPE_DOCUMENT, Class(), {Value(Attr(kTitle), "A")}).r, 0) << system_.Logs();
    Store(Search("Titled A", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(3);
    const HWND form = OpenForm("Titled A");
    ASSERT_NE(form, 0u);
    Boxes();
    // In one turn of the window thread, so the library's answer can only
    // arrive after the form has gone.
    HWND progress = 0;
    bool held = false, heldAfter = true;
    win_->Run([&] {
        WinSendMsg(form, WM_COMMAND, MPFROMSHORT(srad::IDD_SR_FORM_SEARCH), MPVOID);
        WinDrvFindWindow(0, nullptr, srad::run::kDlgSearching, nullptr, 0, 0, &progress);
        held = srad::run::HoldsRuns(form);
        srad::SrSetCloseWithoutAsking(form);
        WinSendMsg(form, WM_CLOSE, MPVOID, MPVOID);
        heldAfter = srad::run::HoldsRuns(form);
    });
    ASSERT_NE(progress, 0u) << "the search was running";
    EXPECT_TRUE(held);
    EXPECT_FALSE(heldAfter) << "the form's close ended its search";
    EXPECT_FALSE(WinIsWindow(0, form));
    for (int i = 0; i < 100; ++i)
        Settle(1);
    EXPECT_FALSE(WinIsWindow(0, progress));
    EXPECT_FALSE(LowOpen());
    EXPECT_TRUE(Boxes().empty());
    // The container goes on: the entry's next form searches and finds the document.
    const HWND again = OpenForm("Titled A");
    ASSERT_NE(again, 0u);
    Click(Control(again, srad::IDD_SR_FORM_SEARCH));
    EXPECT_TRUE(SettleUntil(LowOpen)) << system_.Logs();
    CloseLows();
}

// ---- saving ---------------------------------------------------------------------------

// A name another entry shows: kept, it is stored as it stands and shown
// with ":1"; cancelled, nothing is stored.
TEST_P(SearchContainer, ANameShownAlreadyAsksFirst)
{
    Store(Search("Large", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(3);
    const struct {
        ULONG answer;
        bool stored;
    } rows[] = {{kDupCancel, false}, {kDupOk, true}};
    for (const auto &r : rows) {
        setenv("KQZBOXANSWERS", (std::to_string(kDlgDuplicate) + "=" + std::to_string(r.answer)).c_str(), 1);
        Boxes();
        EXPECT_EQ(SaveBuilt(Search("Large", sr::kPrivate, kAdmin)), r.stored);
        const auto boxes = Boxes();
        EXPECT_TRUE(Has(boxes, kDlgDuplicate));
        EXPECT_EQ(Has(boxes, kMsgSaved), r.stored);
        const auto stored = Stored(AUCF_SEARCH_PRIVATE);
        EXPECT_EQ(stored.size(), r.stored ? 2u : 1u);
        for (const auto &[id, name] : stored)
            EXPECT_EQ(name, "Large") << "the stored name never carries the suffix";
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH", "Large", "Large:1"}));
}

// Settings replaces the search it opened: the old record is gone from the
// store and the container, the new one has a new id. When the new name is
// shown by another entry and the user cancels, the old search stays as it was.
TEST_P(SearchContainer, SettingsReplacesAndACancelKeepsTheOld)
{
    const std::string a = Store(Search("Alpha", sr::kPrivate, kAdmin));
    Store(Search("Beta", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(4);

    setenv("KQZBOXANSWERS", (std::to_string(kDlgDuplicate) + "=" + std::to_string(kDupCancel)).c_str(), 1);
    const auto before = Texts();
    EXPECT_FALSE(SaveBuilt(Search("Beta", sr::kPrivate, kAdmin), a));
    auto ids = Stored(AUCF_SEARCH_PRIVATE);
    EXPECT_NE(std::find(ids.begin(), ids.end(), std::pair<std::string, std::string>{a, "Alpha"}), ids.end());
    EXPECT_EQ(Texts(), before);

    // Its own entry is no duplicate of the search that replaces it.
    setenv("KQZBOXANSWERS", "", 1);
    Boxes();
    EXPECT_TRUE(SaveBuilt(Search("Alpha", sr::kPrivate, kAdmin), a));
    EXPECT_FALSE(Has(Boxes(), kDlgDuplicate));
    ids = Stored(AUCF_SEARCH_PRIVATE);
    ASSERT_EQ(ids.size(), 2u);
    for (const auto &[id, name] : ids)
        EXPECT_NE(id, a);
    // The replacing entry comes last.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH", "Beta", "Alpha"}));
}

// A store that refuses or cannot be reached (the configuration server
// refuses another user's search the same way) is shown as 6823, and the
// container and the stored searches stay as they were.
TEST_P(SearchContainer, AStoreThatFailsChangesNothing)
{
    const std::string a = Store(Search("Alpha", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    const auto before = WaitTexts(3);
    ASSERT_GT(system_.configServerPid(), 0);
    ASSERT_EQ(kill(system_.configServerPid(), SIGKILL), 0);
    setenv("KQZBOXANSWERS", "4305=YES", 1);
    Boxes();
    EXPECT_FALSE(SaveBuilt(Search("Beta", sr::kPrivate, kAdmin), a));
    EXPECT_TRUE(Has(Boxes(), kMsgSaveFailed));
    EXPECT_FALSE(SaveBuilt(Search("Gamma", sr::kPrivate, kAdmin)));
    EXPECT_TRUE(Has(Boxes(), kMsgSaveFailed));
    Select("Alpha");
    Command(srad::IDM_SR_DELETE);
    EXPECT_TRUE(Has(Boxes(), kMsgSaveFailed));
    EXPECT_EQ(Texts(), before);
}

// Copy stores a new search beside the one it came from; two saves in the
// same second still get different ids.
TEST_P(SearchContainer, CopyStoresANewSearch)
{
    const std::string a = Store(Search("Alpha", sr::kPublic, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(3);
    setenv("KQZBOXANSWERS", (std::to_string(kDlgDuplicate) + "=" + std::to_string(kDupOk)).c_str(), 1);
    EXPECT_TRUE(SaveBuilt(Search("Alpha", sr::kPublic, kAdmin)));
    EXPECT_TRUE(SaveBuilt(Search("Alpha", sr::kPublic, kAdmin)));
    const auto ids = Stored(AUCF_SEARCH_PUBLIC);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0].first, ids[1].first);
    EXPECT_NE(ids[1].first, ids[2].first);
    EXPECT_NE(ids[0].first, ids[2].first);
    EXPECT_NE(std::find_if(ids.begin(), ids.end(), [&](const auto &p) { return p.first == a; }), ids.end());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH", "Alpha", "Alpha:1", "Alpha:2"}));
}

// Delete asks first; No keeps the search, Yes removes it from the store and
// the container.
TEST_P(SearchContainer, DeleteAsksAndRemoves)
{
    Store(Search("Gone", sr::kPrivate, kAdmin));
    Initialise();
    ASSERT_TRUE(Start());
    WaitTexts(3);
    Select("Gone");
    setenv("KQZBOXANSWERS", "4305=NO", 1);
    Command(srad::IDM_SR_DELETE);
    EXPECT_EQ(Stored(AUCF_SEARCH_PRIVATE).size(), 1u);
    setenv("KQZBOXANSWERS", "4305=YES", 1);
    Command(srad::IDM_SR_DELETE);
    EXPECT_TRUE(Stored(AUCF_SEARCH_PRIVATE).empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"BASIC SEARCH", "NEW ADV SEARCH"}));
}

// ---- checked-out items ----------------------------------------------------------------

// Waits for the open dialog with the resource id.
HWND WaitDialog(ULONG id)
{
    for (int i = 0; i < 200; ++i) {
        WDRVBOX boxes[16];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        for (ULONG k = 0; k < n; ++k)
            if (boxes[k].fDialog && boxes[k].fOpen && boxes[k].idWindow == id)
                return boxes[k].hwnd;
        usleep(25 * 1000);
    }
    return 0;
}

bool Enabled(HWND dlg, ULONG id)
{
    HWND c = 0;
    WDRVINFO info{};
    return WinDrvControl(dlg, id, &c) == NO_ERROR && WinDrvQueryWindow(c, &info) == NO_ERROR && info.fEnabled;
}

std::vector<std::string> ComboLines(HWND dlg)
{
    HWND c = 0;
    char buf[2048] = {};
    ULONG n = 0;
    if (WinDrvControl(dlg, kCombo, &c) != NO_ERROR || WinDrvQueryLines(c, buf, sizeof buf, &n) != NO_ERROR)
        return {};
    std::vector<std::string> out;
    std::string all(buf);
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Who may be listed: a user without all of 101 to 104 is offered only their
// own id; an administrator every user, and List only for an id the list
// holds, whatever the case it is typed in.
TEST_P(SearchContainer, TheListDialogOffersWhomTheUserMayList)
{
    unsetenv("KQZBOXANSWERS");
    for (bool admin : {false, true}) {
        ASSERT_TRUE(Start(admin));
        Command(srad::IDM_SR_CHECKED_OUT_ITEMS);
        const HWND dlg = WaitDialog(kDlgList);
        ASSERT_NE(dlg, 0u) << admin;
        const auto lines = ComboLines(dlg);
        if (!admin) {
            EXPECT_EQ(lines, (std::vector<std::string>{kAdmin}));
            EXPECT_TRUE(Enabled(dlg, kListButton));
        } else {
            EXPECT_NE(std::find(lines.begin(), lines.end(), kAdmin), lines.end());
            EXPECT_GE(lines.size(), 1u);
            HWND combo = 0;
            ASSERT_EQ(WinDrvControl(dlg, kCombo, &combo), NO_ERROR);
            EXPECT_EQ(WinDrvType(combo, "{End}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}NOBODY"), NO_ERROR);
            Settle();
            EXPECT_FALSE(Enabled(dlg, kListButton));
            EXPECT_EQ(WinDrvType(combo, "{End}{Back}{Back}{Back}{Back}{Back}{Back}kqzadmin"), NO_ERROR);
            Settle();
            EXPECT_TRUE(Enabled(dlg, kListButton));
            Shot(dlg, "client-checked-out.png");
        }
        EXPECT_EQ(WinDrvAnswerBox(dlg, 5036), NO_ERROR);
        Settle();
        Close();
    }
}

// What the folder of checked-out items was built with.
struct FolderLog {
    int creates = 0;
    std::vector<std::string> added;
    bool failCreate = false;
} g_folder;

LONG CreateHook(SIMSESSION *h, USHORT type, USHORT cls, USHORT n, const ATTRLISTSTRUCT *a, ULONG acl,
                ASYNCCTLSTRUCT *async, RCSTRUCT *rc)
{
    ++g_folder.creates;
    if (g_folder.failCreate)
        return 6125;
    return ZarUdiCreateItem(h, type, cls, n, a, acl, async, rc);
}

LONG AddHook(SIMSESSION *h, char *folder, char *item, ASYNCCTLSTRUCT *async, RCSTRUCT *rc)
{
    g_folder.added.emplace_back(item);
    return ZarUdiAddFolderItem(h, folder, item, async, rc);
}

class CheckedOut : public SearchContainer {
protected:
    void SetUp() override
    {
        SearchContainer::SetUp();
        g_folder = FolderLog{};
        srad::CheckedOutFolderCalls() = srad::FolderCalls{CreateHook, AddHook};
        setenv("KQZBOXANSWERS", (std::to_string(kDlgList) + "=" + std::to_string(kListButton)).c_str(), 1);
    }
    void TearDown() override
    {
        CloseLows();
        srad::CheckedOutFolderCalls() = srad::FolderCalls{ZarUdiCreateItem, ZarUdiAddFolderItem};
        SearchContainer::TearDown();
    }
    std::string CheckOut(const char *title)
    {
        const Created item = CreateItem(FM_ITEMTYPE_DOCUMENT, Class(), {Value(Attr(kTitle), title)});
        EXPECT_EQ(item.r, 0);
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CheckOutItem(h, const_cast<char *>(item.id.c_str()), nullptr, &rc), 0) << system_.Logs();
        return item.id;
    }
    // Lists the user's items: the boxes shown until the list was handled,
    // and whether a library object window opened.
    std::pair<std::vector<ULONG>, bool> List()
    {
        Boxes();
        Command(srad::IDM_SR_CHECKED_OUT_ITEMS);
        std::vector<ULONG> boxes;
        HWND low = 0;
        for (int i = 0; i < 300; ++i) {
            for (ULONG b : Boxes())
                boxes.push_back(b);
            if (Has(boxes, kMsgNone) || Has(boxes, 6775) ||
                WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, 0, 0, &low) == NO_ERROR)
                break;
            Settle(1);
        }
        return {boxes, low != 0};
    }
};

// None checked out: 2901 and no window; one: that item is opened as it is,
// without a folder; several: a new folder holding them is opened.
TEST_P(CheckedOut, ItemsOpenLikeAResult)
{
    ASSERT_TRUE(Start());
    auto [boxes, opened] = List();
    EXPECT_TRUE(Has(boxes, kMsgNone));
    EXPECT_FALSE(opened);
    EXPECT_EQ(g_folder.creates, 0);

    const std::string one = CheckOut("Held");
    std::tie(boxes, opened) = List();
    EXPECT_TRUE(opened) << system_.Logs();
    EXPECT_FALSE(Has(boxes, kMsgNone));
    EXPECT_EQ(g_folder.creates, 0) << "one item is opened without a folder";
    EXPECT_TRUE(g_folder.added.empty());
}

TEST_P(CheckedOut, SeveralItemsGoIntoANewFolder)
{
    const std::string a = CheckOut("First"), b = CheckOut("Second");
    ASSERT_TRUE(Start());
    const auto [boxes, opened] = List();
    EXPECT_TRUE(opened) << system_.Logs();
    EXPECT_FALSE(Has(boxes, 6775));
    EXPECT_EQ(g_folder.creates, 1);
    auto added = g_folder.added;
    std::sort(added.begin(), added.end());
    auto want = std::vector<std::string>{a, b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(added, want);
}

// A folder that cannot be made is reported, and nothing is added to an id
// that names no folder.
TEST_P(CheckedOut, AFolderThatCannotBeMadeAddsNothing)
{
    CheckOut("First");
    CheckOut("Second");
    g_folder.failCreate = true;
    ASSERT_TRUE(Start());
    const auto [boxes, opened] = List();
    EXPECT_TRUE(Has(boxes, 6775));
    EXPECT_FALSE(opened);
    EXPECT_EQ(g_folder.creates, 1);
    EXPECT_TRUE(g_folder.added.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckedOut, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The container's behaviour does not depend on the library's database.
INSTANTIATE_TEST_SUITE_P(Backends, SearchContainer, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
