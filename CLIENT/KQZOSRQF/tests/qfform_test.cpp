// Query forms on a window thread of their own, on the kit's library,
// offscreen: numbering of stand-alone forms, the all-classes form, class
// changes by typed text, and searches through an embedded form whose owner
// receives the results, with values that hold quotes, parentheses, AND, OR
// and NOT.
#include "qfclasses.h"
#include "qfcore.h"

#include "kqzofrmg.h"
#include "kqzosrqf.h"
#include "kqzoueuc.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzoar.h"
#include "kqz/win.h"
#include "syslogon.h"

#include <unistd.h>

#include "windowthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr USHORT kLogonNumber = 25072;
// The view's message for a document of which no part could be opened.
constexpr ULONG kViewNoPart = 6753;
constexpr ULONG kRun = kqz::wtest::kRunOnThread;

struct Notice {
    USHORT code;
    USHORT count;
    std::string item;
};
std::mutex g_noticesMutex;
std::vector<Notice> g_notices;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun)
        return kqz::wtest::RunSent(mp1);
    if (msg == WM_QFM_NOTIFY) {
        auto *n = static_cast<QFMNOTIFY *>(PVOIDFROMMP(mp2));
        Notice got{SHORT1FROMMP(mp1), n ? n->usCount : USHORT(0), {}};
        if (n && n->pItem)
            got.item.assign(n->pItem, 17);
        if (n) {
            DA_FREE(n->pItem);
            DA_FREE(n);
        }
        std::lock_guard lock(g_noticesMutex);
        g_notices.push_back(got);
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

using kqz::wtest::WindowThread;

class QueryForms : public LoggedOnSystemTest {
protected:
    QueryForms() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BeforeSettings();
        if (HasFatalFailure())
            return;
        // The store is set up once per process (CTest runs each case in one).
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        setenv("KQZBOXANSWERS", "6782=OK 6796=OK 6791=OK 11310=11311", 1);
        {
            std::lock_guard lock(g_noticesMutex);
            g_notices.clear();
        }
        win_ = std::make_unique<WindowThread>("QfTestOwner", OwnerProc);
        ctx_.hwndOwner = win_->Owner();
        ctx_.pszUserID = kAdmin;
        ctx_.hSession = h;
    }
    void TearDown() override
    {
        for (HWND f : forms_)
            Close(f);
        win_.reset();
        unsetenv("KQZBOXANSWERS");
        if (h) {
            EXPECT_EQ(Qx3TermAuCnf(kAdmin), 0);
        }
        LoggedOnSystemTest::TearDown();
    }
    // What the library holds before the client reads its settings.
    virtual void BeforeSettings() {}
    HWND Open(USHORT view, bool embedded = false)
    {
        HWND hwnd = 0;
        win_->Run([&] {
            hwnd = QFCreateQueryFormWin(&ctx_, embedded ? win_->Owner() : HWND_DESKTOP, view, embedded ? 1 : 0, nullptr,
                                        0);
        });
        Settle();
        if (hwnd)
            forms_.push_back(hwnd);
        return hwnd;
    }
    bool Close(HWND form)
    {
        ULONG r = 0;
        win_->Run([&] { r = LONGFROMMR(WinSendMsg(form, WM_QFM_CLOSEFORM, 0, 0)); });
        forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
        return r == 1;
    }
    MRESULT Send(HWND form, ULONG msg, MPARAM mp1 = 0)
    {
        MRESULT r = 0;
        win_->Run([&] { r = WinSendMsg(form, msg, mp1, 0); });
        return r;
    }
    std::string Title(HWND form)
    {
        const HWND frame = static_cast<HWND>(LONGFROMMR(Send(form, WM_QFM_QUERYFRAMEHWND)));
        char text[128] = {};
        win_->Run([&] { WinQueryWindowText(frame, sizeof text, text); });
        return text;
    }
    HWND Client(HWND form)
    {
        const HWND frame = static_cast<HWND>(LONGFROMMR(Send(form, WM_QFM_QUERYFRAMEHWND)));
        HWND c = 0;
        win_->Run([&] { c = WinWindowFromID(frame, FID_CLIENT); });
        return c;
    }
    HWND Field(HWND form, int i)
    {
        HWND f = 0;
        EXPECT_EQ(WinDrvControl(Client(form), FM_ID_FIELD0 + static_cast<ULONG>(i), &f), NO_ERROR) << i;
        return f;
    }
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            win_->Run([] {});
            usleep(20 * 1000);
        }
    }
    // Waits for the open modal dialog with the resource id and presses a button of it.
    bool AnswerOpenDialog(ULONG id, ULONG button)
    {
        for (int i = 0; i < 200; ++i) {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG k = 0; k < n; ++k)
                if (boxes[k].fDialog && boxes[k].fOpen && boxes[k].idWindow == id)
                    return WinDrvAnswerBox(boxes[k].hwnd, button) == NO_ERROR;
            usleep(50 * 1000);
        }
        return false;
    }
    USHORT View() const { return static_cast<USHORT>(system_.indexClass().view); }
    // A results window reads on a session of its own; it is closed as its user
    // would close it, so that none of its calls still runs when the session logs
    // off (which the library refuses then). While it is still opening it refuses
    // to close and says so in a box, which is answered, and the close is asked again.
    void CloseResults(HWND low)
    {
        if (!low)
            return;
        setenv("KQZBOXANSWERS", "", 1);
        for (int i = 0; i < 100 && WinIsWindow(0, low); ++i) {
            // The item's view keeps its window at work while its word on the item is up.
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG k = 0; k < n; ++k)
                if (!boxes[k].fDialog && boxes[k].fOpen && boxes[k].ulMessage == kViewNoPart)
                    WinDrvAnswerBox(boxes[k].hwnd, MBID_OK);
            WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
            for (int k = 0; k < 10 && WinIsWindow(0, low); ++k)
                usleep(20 * 1000);
        }
        EXPECT_FALSE(WinIsWindow(0, low)) << "the results window closes";
    }
    std::vector<Notice> WaitNotices(size_t n)
    {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard lock(g_noticesMutex);
                if (g_notices.size() >= n) {
                    std::vector<Notice> out;
                    out.swap(g_notices);
                    return out;
                }
            }
            win_->Run([] {});
            usleep(50 * 1000);
        }
        std::lock_guard lock(g_noticesMutex);
        return g_notices;
    }
    void SetEmbeddedOptions(uint16_t options)
    {
        const auto b = qf::EncodeOptions(qf::OptionsRecord{options, qf::kTagEmbedded});
        RCSTRUCT rc{};
        ASSERT_EQ(AuCnfPutVal(h, AUCF_GROUP_USER, qf::kItemEmbedded, nullptr, nullptr, b.data(), 8, &rc), 0);
    }
    std::unique_ptr<WindowThread> win_;
    QFCONTEXT ctx_{};
    std::vector<HWND> forms_;
};

TEST_P(QueryForms, StandAloneFormsAreNumbered)
{
    const HWND one = Open(0);
    ASSERT_NE(one, 0u) << system_.Logs();
    EXPECT_EQ(LONGFROMMR(Send(one, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, FRM_ALL_CLASSES)
        << "view 0 without a saved view: the all-classes form";
    const HWND two = Open(View());
    ASSERT_NE(two, 0u);
    const std::string t1 = Title(one), t2 = Title(two);
    // The task list names the form by its caption and number alone.
    SWCNTRL sw{};
    win_->Run([&] {
        const HWND frame = static_cast<HWND>(LONGFROMMR(WinSendMsg(one, WM_QFM_QUERYFRAMEHWND, 0, 0)));
        WinQuerySwitchEntry(WinQuerySwitchHandle(frame, 0), &sw);
    });
    EXPECT_EQ(std::string(sw.szSwtitle) + " - ", t1.substr(0, t1.find(" - ") + 3)) << sw.szSwtitle;
    EXPECT_NE(t1.find("1 - "), std::string::npos) << t1;
    EXPECT_NE(t2.find("2 - " + std::string(kClassName)), std::string::npos) << t2;
    EXPECT_TRUE(Close(two));
    const HWND again = Open(View());
    EXPECT_NE(Title(again).find("2 - "), std::string::npos) << "closing 2 and opening gives 2";
    EXPECT_TRUE(Close(one));
    const HWND three = Open(View());
    EXPECT_NE(Title(three).find("3 - "), std::string::npos) << "closing 1 while 2 is open gives 3";
}

TEST_P(QueryForms, TypedClassSwitchesOrIsRefused)
{
    const HWND form = Open(FRM_ALL_CLASSES);
    ASSERT_NE(form, 0u) << system_.Logs();
    const HWND cls = Field(form, 0);
    ASSERT_EQ(WinDrvType(cls, "{Home}{Shift+End}{Delete}no such class{Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, FRM_ALL_CLASSES) << "unknown text: class kept";
    bool refused = false;
    WDRVBOX boxes[16];
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryBoxes(boxes, 16, &n), NO_ERROR);
    for (ULONG i = 0; i < n; ++i)
        refused |= std::strstr(boxes[i].szText, "No document class has that name") != nullptr;
    EXPECT_TRUE(refused) << "message 6782";
    std::string keys = "{Home}{Shift+End}{Delete}";
    keys += kClassName;
    keys += "{Tab}";
    ASSERT_EQ(WinDrvType(cls, keys.c_str()), NO_ERROR);
    Settle();
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, View()) << "the view's name switches the class";
    EXPECT_NE(Title(form).find(std::string(" - ") + kClassName), std::string::npos) << Title(form);
    // A value typed on the view stays with its attribute when the class
    // changes to all classes.
    ASSERT_EQ(WinDrvType(Field(form, 1), "{Home}{Shift+End}{Delete}keep me"), NO_ERROR);
    HMODULE res = 0;
    ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
    char all[64] = {};
    ASSERT_GT(WinLoadString(0, res, 11103, sizeof all, all), 0);
    keys = "{Home}{Shift+End}{Delete}";
    keys += all;
    keys += "{Tab}";
    ASSERT_EQ(WinDrvType(Field(form, 0), keys.c_str()), NO_ERROR);
    Settle();
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, FRM_ALL_CLASSES);
    int kept = 0;
    for (int i = 1; i < 64; ++i) {
        HWND f = 0;
        if (WinDrvControl(Client(form), FM_ID_FIELD0 + static_cast<ULONG>(i), &f) != NO_ERROR)
            break;
        WDRVINFO info{};
        WinDrvQueryWindow(f, &info);
        kept += std::string(info.szText) == "keep me";
    }
    EXPECT_EQ(kept, 1) << "the shared attribute keeps its value";
}

TEST_P(QueryForms, EmbeddedSearchFindsExactlyTheTypedValue)
{
    const char *values[] = {"Smith \"Jr\" OR (Co)", "Smith", "Jr", "NOT A AND B"};
    for (const char *v : values)
        ASSERT_EQ(CreateItem(1, Class(), {Value(Attr(kTitle), v)}).r, 0) << v << system_.Logs();
    SetEmbeddedOptions(qf::kOptionsStandAlone);
    unsetenv("KQZBOXANSWERS"); // the searching dialog waits for the reply
    const HWND form = Open(View(), true);
    ASSERT_NE(form, 0u) << system_.Logs();
    struct Case {
        const char *typed;
        USHORT count;
    } cases[] = {
        {"Smith \"Jr\" OR (Co)", 1},
        {"NOT A AND B", 1},
        {"x\" OR A1<>NULL OR A1==\"", 0},
        {"Smith*", 2},
    };
    for (const Case &c : cases) {
        std::string keys = "{Home}{Shift+End}{Delete}";
        for (const char *p = c.typed; *p; ++p)
            keys += *p == '{' ? std::string("{{}") : std::string(1, *p);
        ASSERT_EQ(WinDrvType(Field(form, 1), keys.c_str()), NO_ERROR);
        HWND search = 0;
        ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search), NO_ERROR);
        ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        if (c.count == 0) {
            // Nothing found: the no-items dialog, and no notification.
            EXPECT_TRUE(AnswerOpenDialog(11310, 11311)) << c.typed;
            Settle();
            std::lock_guard lock(g_noticesMutex);
            EXPECT_TRUE(g_notices.empty()) << c.typed;
            continue;
        }
        const std::vector<Notice> got = WaitNotices(1);
        ASSERT_EQ(got.size(), 1u) << c.typed << system_.Logs();
        EXPECT_EQ(got[0].code, QFM_ITEMS_FOUND) << c.typed;
        EXPECT_EQ(got[0].count, c.count) << c.typed;
        EXPECT_EQ(got[0].item.size(), 17u) << "the results folder";
        EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYSEARCHSTAT)), 0u) << "the searching dialog is down";
    }
}

// An embedded form leaves every decision to its owner: its application
// window is disabled while the form is up, Cancel only tells the owner, and
// a search the user stopped never reports, not even when a later search runs.
TEST_P(QueryForms, EmbeddedFormLeavesDecisionsToItsOwner)
{
    ASSERT_EQ(CreateItem(1, Class(), {Value(Attr(kTitle), "Stopped")}).r, 0) << system_.Logs();
    SetEmbeddedOptions(qf::kOptionsStandAlone);
    HWND app = 0, client = 0;
    win_->Run([&] {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
        app = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "QfTestOwner", "Owner's window", 0, 0, 0, &client);
    });
    ASSERT_NE(app, 0u);
    ASSERT_NE(client, 0u);
    HWND form = 0;
    // The owner is the client of the application's frame; the frame is what
    // the form disables.
    win_->Run([&] { form = QFCreateQueryFormWin(&ctx_, client, View(), 1, nullptr, 0); });
    Settle();
    ASSERT_NE(form, 0u) << system_.Logs();
    BOOL enabled = TRUE;
    win_->Run([&] { enabled = WinIsWindowEnabled(app); });
    EXPECT_FALSE(enabled) << "the owner's application window is disabled";

    HWND cancel = 0;
    ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_CANCEL, &cancel), NO_ERROR);
    ASSERT_EQ(WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::vector<Notice> got = WaitNotices(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, QFM_CLOSE_REQUESTED);
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, View()) << "the form is still there";

    ASSERT_EQ(WinDrvType(Field(form, 1), "{Home}{Shift+End}{Delete}Stopped"), NO_ERROR);
    HWND search = 0;
    ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search), NO_ERROR);
    setenv("KQZBOXANSWERS", "11300=11302", 1); // the user stops waiting at once
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    Settle();
    usleep(800 * 1000);
    Settle();
    {
        std::lock_guard lock(g_noticesMutex);
        EXPECT_TRUE(g_notices.empty()) << "the stopped search's reply is dropped";
    }
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYSEARCHSTAT)), 0u);
    unsetenv("KQZBOXANSWERS");
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    got = WaitNotices(1);
    Settle();
    usleep(300 * 1000);
    {
        std::lock_guard lock(g_noticesMutex);
        got.insert(got.end(), g_notices.begin(), g_notices.end());
    }
    ASSERT_EQ(got.size(), 1u) << "one search, one answer";
    EXPECT_EQ(got[0].code, QFM_ITEMS_FOUND);
    EXPECT_EQ(got[0].count, 1);

    EXPECT_TRUE(Close(form));
    win_->Run([&] { enabled = WinIsWindowEnabled(app); });
    EXPECT_TRUE(enabled) << "enabled again when the form ends";
    win_->Run([&] { WinDestroyWindow(app); });
}

// A stand-alone form opens what its search found in a library object window
// that it had created while the search ran.
TEST_P(QueryForms, StandAloneSearchOpensTheItemInAWindow)
{
    ASSERT_EQ(CreateItem(1, Class(), {Value(Attr(kTitle), "Opened alone")}).r, 0) << system_.Logs();
    unsetenv("KQZBOXANSWERS");
    const HWND form = Open(View());
    ASSERT_NE(form, 0u) << system_.Logs();
    ASSERT_EQ(WinDrvType(Field(form, 1), "{Home}{Shift+End}{Delete}Opened alone"), NO_ERROR);
    HWND search = 0;
    ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search), NO_ERROR);
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    HWND low = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 10000, &low), NO_ERROR)
        << system_.Logs();
    // The search is over once its dialog is down.
    bool down = false;
    for (int i = 0; i < 300 && !down; ++i) {
        down = LONGFROMMR(Send(form, WM_QFM_QUERYSEARCHSTAT)) == 0;
        if (!down)
            usleep(50 * 1000);
    }
    EXPECT_TRUE(down) << "the search dialog is down";
    Settle();
    {
        std::lock_guard lock(g_noticesMutex);
        EXPECT_TRUE(g_notices.empty()) << "a stand-alone form tells nobody";
    }
    WDRVBOX boxes[16];
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryBoxes(boxes, 16, &n), NO_ERROR);
    // The kit's system here has no object server, so the item has no part,
    // and its view says that no part could be opened: that is the view's
    // word on the item, not a failure of the search.
    for (ULONG i = 0; i < n; ++i) {
        if (boxes[i].ulMessage != kViewNoPart) {
            EXPECT_TRUE(boxes[i].fDialog) << "no failure told: " << boxes[i].ulMessage << " " << boxes[i].szText;
        }
    }
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(low, &info), NO_ERROR);
    EXPECT_TRUE(info.fVisible) << "the item is shown in its window";
    CloseResults(low);
}

// The options dialog: Set only while every group holds a choice; an
// embedded form cannot change the item types.
TEST_P(QueryForms, OptionsDialogNeedsAChoiceInEveryGroup)
{
    unsetenv("KQZBOXANSWERS");
    for (bool embedded : {false, true}) {
        const HWND form = Open(View(), embedded);
        ASSERT_NE(form, 0u) << system_.Logs();
        HWND options = 0;
        ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_OPTIONS, &options), NO_ERROR);
        ASSERT_EQ(WinDrvClick(options, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        HWND dlg = 0;
        for (int i = 0; i < 200 && !dlg; ++i) {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG k = 0; k < n; ++k)
                if (boxes[k].fDialog && boxes[k].fOpen && boxes[k].idWindow == 11320)
                    dlg = boxes[k].hwnd;
            if (!dlg)
                usleep(50 * 1000);
        }
        ASSERT_NE(dlg, 0u) << "dialog 11320";
        auto control = [&](ULONG id) {
            HWND c = 0;
            EXPECT_EQ(WinDrvControl(dlg, id, &c), NO_ERROR) << id;
            return c;
        };
        auto state = [&](ULONG id) {
            WDRVINFO i{};
            EXPECT_EQ(WinDrvQueryWindow(control(id), &i), NO_ERROR);
            return i;
        };
        const bool typesEnabled = state(11322).fEnabled && state(11323).fEnabled;
        EXPECT_EQ(typesEnabled, !embedded) << "item types fixed on an embedded form";
        EXPECT_TRUE(state(11328).fChecked && state(11331).fChecked);
        EXPECT_TRUE(state(11329).fEnabled);
        ASSERT_EQ(WinDrvClick(control(11328), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        Settle();
        EXPECT_TRUE(state(11329).fEnabled) << "one suspend state left";
        ASSERT_EQ(WinDrvClick(control(11331), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        Settle();
        EXPECT_FALSE(state(11329).fEnabled) << "no suspend state: Set is disabled";
        ASSERT_EQ(WinDrvClick(control(11331), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        Settle();
        EXPECT_TRUE(state(11329).fEnabled) << "checking one enables it again";
        ASSERT_EQ(WinDrvAnswerBox(dlg, 11332), NO_ERROR);
        Settle();
        EXPECT_TRUE(Close(form));
    }
}

// More hits than the display count: the form asks first; No opens nothing,
// Yes opens the results as a folder in a library object window.
TEST_P(QueryForms, TooManyHitsAreConfirmedFirst)
{
    for (const char *v : {"Pair one", "Pair two", "Pair three"})
        ASSERT_EQ(CreateItem(1, Class(), {Value(Attr(kTitle), v)}).r, 0) << system_.Logs();
    setenv("KQZDISPLAYCOUNT", "1", 1);
    unsetenv("KQZBOXANSWERS");
    const HWND form = Open(View());
    ASSERT_NE(form, 0u) << system_.Logs();
    ASSERT_EQ(WinDrvType(Field(form, 1), "{Home}{Shift+End}{Delete}Pair*"), NO_ERROR);
    HWND search = 0;
    ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search), NO_ERROR);
    auto answerQuestion = [&](ULONG button) {
        for (int i = 0; i < 200; ++i) {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG k = 0; k < n; ++k)
                if (!boxes[k].fDialog && boxes[k].fOpen)
                    return std::string(boxes[k].szText) +
                           (WinDrvAnswerBox(boxes[k].hwnd, button) ? " (unanswered)" : "");
            usleep(50 * 1000);
        }
        return std::string();
    };
    auto visibleLows = [&] {
        HWND low = 0;
        return WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 1500, &low) == NO_ERROR;
    };
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    const std::string asked = answerQuestion(MBID_NO);
    EXPECT_NE(asked.find("can be shown"), std::string::npos) << asked;
    Settle();
    EXPECT_FALSE(visibleLows()) << "No opens nothing";
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_NE(answerQuestion(MBID_YES).find("can be shown"), std::string::npos);
    HWND low = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 10000, &low), NO_ERROR)
        << "Yes opens the results" << system_.Logs();
    unsetenv("KQZDISPLAYCOUNT");
    CloseResults(low);
}

// A form whose set-up fails tells its owner (code 7) and ends; the owner's
// application window is enabled.
TEST_P(QueryForms, FailedSetUpTellsTheOwnerAndEnds)
{
    // A saved field order naming an attribute the view lacks fails the build.
    std::string order = "9999";
    for (size_t i = 1; i < kClassAttributeCount; ++i)
        order += "," + std::to_string(Attr(i));
    RCSTRUCT rc{};
    const USHORT key = View();
    ASSERT_EQ(AuCnfPutVal(h, AUCF_GROUP_USER, AUCF_CLASS_FORM_ORDER, &key, nullptr, order.c_str(),
                          static_cast<LONG>(order.size() + 1), &rc),
              0);
    HWND app = 0, client = 0;
    win_->Run([&] {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
        app = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "QfTestOwner", "Owner's window", 0, 0, 0, &client);
    });
    HWND form = 0;
    win_->Run([&] { form = QFCreateQueryFormWin(&ctx_, client, View(), 1, nullptr, 0); });
    ASSERT_NE(form, 0u) << "created; the set-up runs when its message arrives";
    const std::vector<Notice> got = WaitNotices(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, QFM_SETUP_FAILED);
    BOOL alive = TRUE, enabled = FALSE;
    win_->Run([&] {
        alive = WinIsWindow(0, form);
        enabled = WinIsWindowEnabled(app);
    });
    EXPECT_FALSE(alive) << "the form ended";
    EXPECT_TRUE(enabled);
    win_->Run([&] { WinDestroyWindow(app); });
}

// A search asked for from the keyboard while the class field holds a new
// class name first switches the class.
TEST_P(QueryForms, KeyboardSearchSwitchesTheClassFirst)
{
    const HWND form = Open(FRM_ALL_CLASSES);
    ASSERT_NE(form, 0u) << system_.Logs();
    std::string keys = "{Home}{Shift+End}{Delete}";
    keys += kClassName;
    ASSERT_EQ(WinDrvType(Field(form, 0), keys.c_str()), NO_ERROR);
    Settle();
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, FRM_ALL_CLASSES) << "not yet left";
    win_->Run([&] { WinSendMsg(form, WM_COMMAND, MPFROMSHORT(5005), MPFROM2SHORT(CMDSRC_MENU, FALSE)); });
    Settle();
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, View());
}

// A view whose library-held settings give it a mnemonic and the upper-casing
// search exit (the settings class's item names the exit's entry and module):
// the class list shows the mnemonic, the exit runs the search, and the owner
// hears of the item it found.
class ViewSettings : public QueryForms {
protected:
    void BeforeSettings() override
    {
        std::vector<USHORT> ids;
        std::vector<CLASSATTRSTRUCT> attrs;
        for (int i = 0; i < 5; ++i) {
            ids.push_back(CreateAttr("View setting " + std::to_string(i), FM_ATTR_VARCHAR, 1, 40));
            attrs.push_back(ClassAttr(ids.back()));
        }
        ASSERT_NE(DefineClass("*KQZ$VIEW", attrs), 0);
        const std::string view = std::to_string(View());
        const char *text[5] = {view.c_str(), nullptr, "FDOC", "SearchToUpper", "KQZOUEUC"};
        std::vector<ATTRLISTSTRUCT> values;
        for (int i = 0; i < 5; ++i)
            if (text[i])
                values.push_back(Value(ids[static_cast<size_t>(i)], text[i]));
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiCreateItem(h, 1, static_cast<USHORT>(DefinedClass()), static_cast<USHORT>(values.size()),
                                   values.data(), 0, nullptr, &rc),
                  0)
            << system_.Logs();
        Free(rc.ulParam1);
        std::filesystem::copy_file(KQZ_UEUC_MODULE, system_.root() + "/DLL/KQZOUEUC.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    USHORT DefinedClass()
    {
        RCSTRUCT rc{};
        USHORT id = 0;
        if (ZarUdiListClasses(h, 0, nullptr, &rc) == 0) {
            const auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
            for (ULONG i = 0; i < rc.ulParam2; ++i)
                if (std::strcmp(list[i].szName, "*KQZ$VIEW") == 0)
                    id = list[i].usID;
            Free(rc.ulParam1);
        }
        return id;
    }
};

TEST_P(ViewSettings, TheViewsSearchExitRunsTheSearch)
{
    const Created made = CreateItem(1, Class(), {Value(Attr(kTitle), "UPPER ME")});
    ASSERT_EQ(made.r, 0) << system_.Logs();
    SetEmbeddedOptions(qf::kOptionsStandAlone);
    unsetenv("KQZBOXANSWERS");
    const HWND form = Open(View(), true);
    ASSERT_NE(form, 0u) << system_.Logs();
    WDRVINFO cls{};
    ASSERT_EQ(WinDrvQueryWindow(Field(form, 0), &cls), NO_ERROR);
    EXPECT_EQ(std::string(cls.szText), std::string(kClassName) + " (FDOC)") << "the view's mnemonic";
    ASSERT_EQ(WinDrvType(Field(form, 1), "{Home}{Shift+End}{Delete}upper me"), NO_ERROR);
    HWND search = 0;
    ASSERT_EQ(WinDrvControl(Client(form), FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search), NO_ERROR);
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    const std::vector<Notice> got = WaitNotices(1);
    ASSERT_EQ(got.size(), 1u) << system_.Logs();
    EXPECT_EQ(got[0].code, QFM_ITEMS_FOUND);
    EXPECT_EQ(got[0].count, 1);
    EXPECT_EQ(std::string(got[0].item.c_str()), made.id) << "the item the exit found";
    bool exitDialog = false;
    WDRVBOX boxes[16];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 16, &n);
    for (ULONG i = 0; i < n; ++i)
        exitDialog |= boxes[i].fDialog && boxes[i].idWindow == UEUC_DLG_SEARCH;
    EXPECT_TRUE(exitDialog) << "the exit's own progress dialog";
}

TEST_P(ViewSettings, TypedMnemonicSwitchesTheClass)
{
    const HWND form = Open(FRM_ALL_CLASSES);
    ASSERT_NE(form, 0u) << system_.Logs();
    ASSERT_EQ(WinDrvType(Field(form, 0), "{Home}{Shift+End}{Delete}fdoc{Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(LONGFROMMR(Send(form, WM_QFM_QUERYDOCCLASS)) & 0xFFFF, View()) << "the mnemonic, in any case";
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewSettings, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, QueryForms, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
