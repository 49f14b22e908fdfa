// The activity-log windows of the work-flow process window against the kit's
// library, beside a library object window of the test's own that answers with
// the items the test selects. The items' histories are written through the
// public interface with texts of the test's choosing; the log windows are
// read back as a person sees them: their titles, texts and places.
#include "kqzowp.h"

#include "clientrun.h"
#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzoar.h"
#include "kqzolw.h"
#include "syskit.h"
#include "syslogon.h"
#include "wpowner.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqz/win_mle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr ULONG kProcessMenu = 15095;
constexpr USHORT kLogCurrent = 15093, kLogAll = 15094, kSaveLayout = 15026;
constexpr ULONG kLogText = 2051;
constexpr LONG kOwnerCx = 900, kOwnerCy = 600;
constexpr SHORT kEventCode = 500;
constexpr const char *kLogClass = "ActivityLog";

// What the history reads meet: a code for an item, and a step taken while the read runs.
struct Reads {
    std::string failItem;
    LONG code = 0;
    std::function<void()> during;
} reads;

LONG Before(const char *call, const char *item)
{
    if (std::strcmp(call, "Qx3ListHistory") != 0)
        return 0;
    if (reads.during) {
        auto step = std::move(reads.during);
        reads.during = nullptr;
        step();
    }
    return reads.failItem == item ? reads.code : 0;
}

class ActivityLog : public LogonSystemTest {
protected:
    ActivityLog()
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        s_ = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 0, kLibrary), 0);
        ASSERT_TRUE(OpenOwner(FCF_TITLEBAR | FCF_MENU | FCF_SIZEBORDER, &hab_, &frame_, &low_, &menu_));
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, kOwnerCx + 40, kOwnerCy + 80,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
        WinSetWindowPos(low_, 0, 0, 0, kOwnerCx, kOwnerCy, SWP_SIZE);
        owner = Owner{};
        reads = Reads{};
        const WIPTESTHOOKS hooks{nullptr, Before};
        WIPSetTestHooks(&hooks);
        proc_ = WIPCreateProcessMgr(s_, low_, "kqzadmin", nullptr);
        ASSERT_NE(proc_, 0u);
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        if (s_)
            log_ += testing::internal::GetCapturedStderr();
        if (proc_)
            WinDestroyWindow(proc_);
        if (frame_)
            WinDestroyWindow(frame_);
        WIPSetTestHooks(nullptr);
        if (s_) {
            Qx3TermAuCnf(kAdmin);
            walk::LogOffSession(s_);
        }
        LogonSystemTest::TearDown();
    }

    std::string Item(const char *title) { return NewItem(s_, system_.indexClass(), title); }
    void Event(const std::string &item, const std::string &text)
    {
        std::string i = item, t = text, where = "desk";
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3WriteHistoryEvent(s_, i.data(), kEventCode, t.data(), where.data(), nullptr, &rc), 0)
            << system_.Logs();
    }
    // The item's name as the library gives it.
    std::string Name(const std::string &item)
    {
        char n[65] = {};
        EXPECT_EQ(LowQueryItemName(s_, item.c_str(), n, sizeof n), 0);
        return n;
    }
    // The texts of the item's history as the library lists them now.
    std::vector<std::string> History(const std::string &item, ULONG kind = FM_HISTORY_ALL)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<std::string> out;
        EXPECT_EQ(Qx3ListHistory(s_, id.data(), kind, nullptr, &rc), 0);
        if (!rc.ulParam1)
            return out;
        const auto *h = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < h->ulNumOfEntries; ++i)
            out.emplace_back(h->EventLogEntries[i].pszEventText ? h->EventLogEntries[i].pszEventText : "");
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }
    static std::string Joined(const std::vector<std::string> &texts)
    {
        std::string all;
        for (const std::string &t : texts)
            all += t;
        return all;
    }
    // Everything but every privilege the history needs, or everything.
    static std::string Privs(bool history = true)
    {
        std::string all(FM_PRIVSTRING_CHARS, '1');
        if (!history)
            for (size_t p = 0; p < all.size() && LowCheckAccessControl(all.c_str(), 160); ++p) {
                all[p] = '0';
                if (LowCheckAccessControl(all.c_str(), 160))
                    all[p] = '1';
            }
        return all;
    }
    void Select(std::initializer_list<std::string> items, bool history = true)
    {
        owner.items.clear();
        owner.privs.clear();
        for (const std::string &i : items) {
            owner.items.push_back(i);
            owner.privs.push_back(Privs(history));
        }
    }

    void Pump(int ms) { PumpFor(hab_, ms); }
    // The process menu as a person opens it: whether the activity-log entries are enabled.
    bool LogEntriesOn()
    {
        WinSendMsg(proc_, WM_INITMENU, MPFROMSHORT(kProcessMenu), MPFROMHWND(menu_));
        bool on = true;
        for (USHORT id : {kLogCurrent, kLogAll})
            on = on &&
                 !LONGFROMMR(WinSendMsg(menu_, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED)));
        return on;
    }
    void Choose(USHORT command)
    {
        LogEntriesOn();
        WinSendMsg(proc_, command, MPFROMLONG(1), MPVOID);
        Pump(100);
    }
    // The owner's log frames, in the order they were made.
    std::vector<HWND> Logs()
    {
        std::vector<HWND> out;
        HENUM e = WinBeginEnumWindows(low_);
        while (HWND w = WinGetNextWindow(e)) {
            char cls[41] = {};
            const HWND client = WinWindowFromID(w, FID_CLIENT);
            if (client && WinQueryClassName(client, sizeof cls, cls) > 0 && std::string(cls) == kLogClass)
                out.push_back(w);
        }
        WinEndEnumWindows(e);
        std::reverse(out.begin(), out.end());
        return out;
    }
    static HWND TextOf(HWND frame) { return WinWindowFromID(WinWindowFromID(frame, FID_CLIENT), kLogText); }
    // The log's text as a person reads it, line ends as single line feeds.
    static std::string Shown(HWND frame)
    {
        const HWND mle = TextOf(frame);
        WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), MPVOID);
        const LONG n = LONGFROMMR(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
        std::string out(static_cast<size_t>(std::max<LONG>(n, 0)), '\0');
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out.data()), MPFROMLONG(n));
        IPT at = 0;
        ULONG cb = static_cast<ULONG>(n);
        out.resize(LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&cb))));
        return out;
    }
    static std::string NoCr(std::string s)
    {
        s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
        return s;
    }
    static std::string Title(HWND frame)
    {
        char t[300] = {};
        WinQueryWindowText(frame, sizeof t, t);
        return t;
    }
    static SWP Pos(HWND frame)
    {
        SWP swp{};
        WinQueryWindowPos(frame, &swp);
        return swp;
    }
    std::string Boxes()
    {
        log_ += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return log_;
    }
    size_t Count(const std::string &what) { return Occurrences(Boxes(), what); }
    // The log windows' saved layout: x, y, width and height, or nothing.
    std::vector<LONG> Saved()
    {
        uint8_t rec[43] = {};
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        const USHORT key = 40;
        if (AuCnfGetVal(s_, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, rec, sizeof rec, &rc) != 0 ||
            rc.ulParam1 != sizeof rec)
            return {};
        auto at = [&](size_t o) {
            int32_t v;
            std::memcpy(&v, rec + o, sizeof v);
            return static_cast<LONG>(v);
        };
        // Heights and widths at 6 and 10, then y at 14 and x at 18; a record
        // without a size is the store's default.
        if (at(10) == 0 && at(6) == 0)
            return {};
        return {at(18), at(14), at(10), at(6)};
    }
    static LONG Step()
    {
        return WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    }

    SIMSESSION *s_ = nullptr;
    HAB hab_ = 0;
    HWND frame_ = 0, low_ = 0, menu_ = 0, proc_ = 0;
    std::string log_;
};

// The item's events in the library's order with their texts, in a window
// titled with its name; asking again refills that window where it stands.
TEST_P(ActivityLog, ListsTheEventsInOrderAndAskingAgainRefillsTheSameWindowInPlace)
{
    const std::string item = Item("Invoice 4711");
    for (const char *t : {"Received at the front desk", "Checked against order 88", "Approved for payment"})
        Event(item, t);
    Select({item});
    ASSERT_TRUE(LogEntriesOn());
    Choose(kLogAll);
    std::vector<HWND> logs = Logs();
    ASSERT_EQ(logs.size(), 1u) << Boxes();
    const HWND log = logs[0];
    EXPECT_TRUE(WinIsWindowVisible(log));
    EXPECT_EQ(Title(log), "Activity Log - " + Name(item));
    const std::vector<std::string> texts = History(item);
    ASSERT_GE(texts.size(), 3u);
    const std::string shown = NoCr(Shown(log));
    EXPECT_EQ(shown, NoCr(Joined(texts)));
    const size_t a = shown.find("Received"), b = shown.find("Checked against"), c = shown.find("Approved for");
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << shown;
    if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
        WinDrvGrab(log, (std::string(dir) + "/client-activity-log.png").c_str());

    WinSetWindowPos(log, 0, 40, 50, 500, 300, SWP_MOVE | SWP_SIZE);
    Event(item, "Paid by transfer");
    for (USHORT command : {kLogAll, kLogCurrent}) {
        Choose(command);
        logs = Logs();
        ASSERT_EQ(logs, std::vector<HWND>{log}) << "no second window: " << command;
        const SWP at = Pos(log);
        EXPECT_EQ((std::vector<LONG>{at.x, at.y, at.cx, at.cy}), (std::vector<LONG>{40, 50, 500, 300})) << command;
        const ULONG kind = command == kLogCurrent ? FM_HISTORY_LIBRARY_ONLY : FM_HISTORY_ALL;
        EXPECT_EQ(NoCr(Shown(log)), NoCr(Joined(History(item, kind)))) << command;
        EXPECT_NE(Shown(log).find("Paid by transfer"), std::string::npos) << command;
    }
    EXPECT_EQ(Count("message box"), 0u) << log_;
}

TEST_P(ActivityLog, AnItemWithoutHistoryShowsTheNoHistoryText)
{
    const std::string item = Item("Blank");
    std::string id = item;
    RCSTRUCT rc{};
    Qx3DeleteHistory(s_, id.data(), nullptr, &rc);
    ASSERT_TRUE(History(item).empty());
    Select({item});
    Choose(kLogAll);
    ASSERT_EQ(Logs().size(), 1u) << Boxes();
    EXPECT_EQ(Shown(Logs()[0]), "No history is recorded for this item.");
}

// More text than the window holds: the text ends at the first entry boundary
// at or past 65 535 bytes and shows no more than that.
TEST_P(ActivityLog, AHistoryOverTheLimitIsCutAtAnEntryBoundaryAndShowsAtMostTheLimit)
{
    const std::string item = Item("Long story");
    std::string id = item;
    RCSTRUCT rc{};
    Qx3DeleteHistory(s_, id.data(), nullptr, &rc);
    for (int i = 0; Joined(History(item)).size() < 70000; ++i)
        for (int k = 0; k < 40; ++k)
            Event(item, "Entry " + std::to_string(i * 40 + k) + " " + std::string(180, 'a' + (i * 40 + k) % 26));
    const std::vector<std::string> texts = History(item);
    const std::string all = Joined(texts);
    Select({item});
    Choose(kLogAll);
    ASSERT_EQ(Logs().size(), 1u) << Boxes();
    const std::string shown = Shown(Logs()[0]);
    const std::string cut = all.substr(0, 65535);
    EXPECT_EQ(NoCr(shown), NoCr(cut));
    // The entry that crosses the limit is the last one begun.
    size_t upto = 0, last = 0;
    for (size_t i = 0; i < texts.size() && upto < 65535; ++i)
        upto += texts[i].size(), last = i;
    EXPECT_LT(last + 1, texts.size()) << "entries beyond the cut are left out";
    EXPECT_EQ(NoCr(shown).find(NoCr(texts[last + 1])), std::string::npos);
}

// Several items open cascaded windows, six positions deep and then from the
// first again; an item whose class does not grant the history gets none.
TEST_P(ActivityLog, SeveralItemsOpenCascadedWindowsSixDeep)
{
    std::vector<std::string> items;
    for (int i = 0; i < 7; ++i) {
        items.push_back(Item(("Item " + std::to_string(i)).c_str()));
        Event(items.back(), "Event of item " + std::to_string(i));
    }
    const std::string hidden = Item("Not for you");
    owner.items = items;
    owner.privs.assign(items.size(), Privs());
    owner.items.push_back(hidden);
    owner.privs.push_back(Privs(false));
    Choose(kLogAll);
    const std::vector<HWND> logs = Logs();
    ASSERT_EQ(logs.size(), 7u) << Boxes();
    const LONG step = Step(), cx = kOwnerCx / 3 * 2, cy = kOwnerCy / 3 * 2;
    for (size_t k = 0; k < logs.size(); ++k) {
        const SWP at = Pos(logs[k]);
        const LONG d = static_cast<LONG>(k % 6) * step;
        EXPECT_EQ((std::vector<LONG>{at.x, at.y, at.cx, at.cy}), (std::vector<LONG>{d, kOwnerCy - cy - d, cx, cy}))
            << "window " << k;
        EXPECT_NE(Shown(logs[k]).find("Event of item " + std::to_string(k)), std::string::npos) << k;
    }
    // Only the item without the privilege: the entries are off.
    Select({hidden}, false);
    EXPECT_FALSE(LogEntriesOn());
}

// Closing a log while its history is read: message 2511, and the window stays
// until it is closed again afterwards.
TEST_P(ActivityLog, ClosingWhileTheHistoryIsReadShowsAMessageAndTheWindowStays)
{
    const std::string item = Item("Busy log");
    Event(item, "Something happened");
    Select({item});
    reads.during = [this] {
        const std::vector<HWND> logs = Logs();
        ASSERT_EQ(logs.size(), 1u);
        WinSendMsg(WinWindowFromID(logs[0], FID_CLIENT), WM_CLOSE, MPVOID, MPVOID);
    };
    Choose(kLogAll);
    EXPECT_EQ(Count("message box 2511"), 1u) << log_;
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Shown(Logs()[0]).find("Something happened"), std::string::npos);
    WinSendMsg(WinWindowFromID(Logs()[0], FID_CLIENT), WM_CLOSE, MPVOID, MPVOID);
    Pump(50);
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(Count("message box 2511"), 1u);
}

// The layout is saved from the log window that holds the focus, and the next
// single-item log window, opened when no other is, takes it; an owner that
// shows no object saves nothing.
TEST_P(ActivityLog, TheLayoutSavedFromInsideALogWindowServesTheNextSingleLog)
{
    const std::string a = Item("First"), b = Item("Second"), c = Item("Third");
    for (const std::string &i : {a, b, c})
        Event(i, "Event");
    Select({a, b});
    Choose(kLogAll);
    std::vector<HWND> logs = Logs();
    ASSERT_EQ(logs.size(), 2u);
    WinSetWindowPos(logs[1], 0, 70, 80, 420, 260, SWP_MOVE | SWP_SIZE);
    WinSetFocus(HWND_DESKTOP, TextOf(logs[1]));
    owner.own.clear();
    WinSendMsg(proc_, WM_COMMAND, MPFROMSHORT(kSaveLayout), MPVOID);
    EXPECT_TRUE(Saved().empty()) << "the owner shows no object";

    owner.own = a;
    WinSendMsg(proc_, WM_COMMAND, MPFROMSHORT(kSaveLayout), MPVOID);
    EXPECT_EQ(Saved(), (std::vector<LONG>{70, 80, 420, 260})) << "the focused log, not the first";
    for (HWND w : logs)
        WinSendMsg(WinWindowFromID(w, FID_CLIENT), WM_CLOSE, MPVOID, MPVOID);
    Pump(50);
    ASSERT_TRUE(Logs().empty()) << Boxes();
    Select({c});
    Choose(kLogAll);
    logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    const SWP at = Pos(logs[0]);
    EXPECT_EQ((std::vector<LONG>{at.x, at.y, at.cx, at.cy}), (std::vector<LONG>{70, 80, 420, 260}));
}

// An item that no longer exists leaves the owner's list and its window
// closes; failures are told once, at the end, with how many of the items failed.
TEST_P(ActivityLog, AGoneItemLeavesTheListAndFailuresAreToldOnceAtTheEnd)
{
    const std::string a = Item("Kept"), gone = Item("Gone");
    for (const std::string &i : {a, gone})
        Event(i, "Event");
    Select({a, gone});
    reads.failItem = gone;
    reads.code = 6238;
    Choose(kLogAll);
    ASSERT_EQ(Logs().size(), 1u) << Boxes();
    EXPECT_EQ(Title(Logs()[0]), "Activity Log - " + Name(a));
    ASSERT_EQ(owner.refreshes.size(), 1u);
    ASSERT_EQ(owner.refreshes[0].size(), 1u);
    EXPECT_EQ(std::string(owner.refreshes[0][0].szItemID, 16), gone);
    EXPECT_EQ(owner.refreshes[0][0].usItemStatus, 11);
    EXPECT_EQ(Count("message box 6629"), 1u) << log_;
    EXPECT_NE(log_.find("1 of 2"), std::string::npos) << log_;

    // A read that fails otherwise keeps the window, hidden, and is counted the same way.
    reads.code = 5001;
    reads.failItem = a;
    Select({a});
    Choose(kLogAll);
    EXPECT_EQ(Count("message box 6629"), 2u) << log_;
    EXPECT_TRUE(owner.refreshes.size() == 1u);

    // A window whose first reading failed stays hidden; the next reading places and shows it.
    const std::string late = Item("Late");
    Event(late, "At last");
    reads.failItem = late;
    Select({late});
    Choose(kLogAll);
    std::vector<HWND> logs = Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_FALSE(WinIsWindowVisible(logs[1]));
    reads.failItem.clear();
    Choose(kLogAll);
    ASSERT_EQ(Logs(), logs);
    EXPECT_TRUE(WinIsWindowVisible(logs[1]));
    EXPECT_GT(Pos(logs[1]).cx, 0);
    EXPECT_NE(Shown(logs[1]).find("At last"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ActivityLog, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
