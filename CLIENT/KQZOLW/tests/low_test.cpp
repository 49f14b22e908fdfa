/*
 * Library object windows on a session of the kit's library, driven through
 * their programming interface and their messages: creation and its limit of
 * twenty, the pool, the checks of an open request, an open of a document and
 * what the window then answers, the close paths, a delete, and a request from
 * another process of the root (answered within the acceptance wait, or 118
 * when the window's process has ended).
 *
 * Each case runs in a process of its own, as ctest runs them: the pool
 * window lives as long as the process that made it, while every case starts
 * a system on a root of its own, whose window handles start afresh.
 */
#include "kqzolw.h"
#include "requester.h"
#include "lowusers.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "syskit.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace kqz::syskit {
namespace {

constexpr ULONG kCreated = WM_USER + 100, kOpened = WM_USER + 101, kClosed = WM_USER + 102;

std::deque<Got> received;

MRESULT RequesterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg >= WM_USER && msg != WM_USER)
        received.push_back({msg, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))});
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class LowWindows : public SystemTest {
protected:
    LowWindows()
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
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                              nullptr, &rc),
                  0);
        s_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam2), &f);
        // One queue for the whole run: the pool window, made by the first
        // create, lives on this thread's queue.
        static HAB hab = WinInitialize(0);
        static HMQ hmq = WinCreateMsgQueue(hab, 0);
        hab_ = hab;
        hmq_ = hmq;
        WinRegisterClass(hab_, "LowTestRequester", RequesterProc, 0, 0);
        me_ = WinCreateWindow(HWND_OBJECT, "LowTestRequester", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        ASSERT_NE(me_, 0u);
        received.clear();
    }
    void TearDown() override
    {
        for (HWND w : made_)
            CloseWindow(w);
        if (me_)
            WinDestroyWindow(me_);
        if (s_) {
            RCSTRUCT rc{};
            ZarUdiLogoff(s_, nullptr, &rc);
        }
        SystemTest::TearDown();
    }

    // Dispatches this thread's messages until one of msg arrives.
    bool Wait(ULONG msg, Got *out, int ms = 10000) { return WaitReceived(hab_, received, msg, out, ms); }
    void Pump(int ms) { Wait(0xFFFFFFFFu, nullptr, ms); }
    HWND Create(USHORT x = 0)
    {
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        RCSTRUCT *rc = rcs_.back().get();
        if (Qx3LibObjCreateWin(s_, me_, kAdmin, x, x, x ? 300 : 0, x ? 200 : 0, 0, kCreated, rc) != 0)
            return 0;
        Got g{};
        if (!Wait(kCreated, &g) || g.code != 0)
            return 0;
        made_.push_back(static_cast<HWND>(rc->ulParam1));
        return static_cast<HWND>(rc->ulParam1);
    }
    void CloseWindow(HWND w)
    {
        WinPostMsg(w, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 400 && WinIsWindow(0, w); ++i)
            Pump(5);
    }
    // A document made on session s (the test's own when null).
    std::string CreateDocument(SIMSESSION *s = nullptr)
    {
        s = s ? s : s_;
        const auto &ic = system_.indexClass();
        ATTRLISTSTRUCT title{ATTRLISTSTRUCT_STRUCT, const_cast<char *>("A letter"), 0, static_cast<USHORT>(ic.attrs[0]),
                             0};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(ic.id), 1, &title, 0, nullptr, &rc), 0)
            << system_.Logs();
        if (rc.usParam != 1 || !rc.ulParam1)
            return {};
        const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    ULONG Open(HWND w, const std::string &uid, USHORT type, USHORT options, RCSTRUCT *rc,
               ULONG ulStruct = LOWITEM_STRUCT)
    {
        LOWITEM item{ulStruct, 0, type, {}};
        std::memcpy(item.uid, uid.data(), std::min<size_t>(uid.size(), UID_LENGTH));
        return Qx3LibObjOpenObject(s_, me_, w, &item, options, 0, 0, 0, 0, 0, 0, kOpened, rc);
    }

    SIMSESSION *s_ = nullptr;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND me_ = 0;
    std::vector<HWND> made_;
    std::vector<std::unique_ptr<RCSTRUCT>> rcs_;
};

// An empty window answers the protocol's questions as nothing open.
TEST_P(LowWindows, EmptyWindowAnswers)
{
    HWND w = Create(10);
    ASSERT_NE(w, 0u) << system_.Logs();
    char cls[33] = {};
    WinQueryClassName(w, sizeof cls, cls);
    EXPECT_STREQ(cls, "PLIX_LOW");
    DMUIDINFO info{};
    info.usCheckWord = 77;
    info.usOpenMode = 55;
    info.ulTrailing = 9;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYUID, MPFROMP(&info), MPVOID)), 0u);
    EXPECT_EQ(std::string(info.uid, UID_LENGTH), std::string(UID_LENGTH, '0'));
    EXPECT_EQ(info.usCheckWord, 77);
    EXPECT_EQ(info.usOpenMode, 55);
    EXPECT_EQ(info.ulTrailing, 0u);
    const struct {
        ULONG msg;
        MPARAM mp1;
        ULONG answer;
    } rows[] = {
        {WM_DM_QUERYSOURCE, MPVOID, 0}, {WM_DM_CLOSE, MPFROMLONG(4), 1},
        {WM_DM_QUERYTYPE, MPVOID, 0},   {WM_DM_QUERYUSEREXIT, MPVOID, 0},
        {WM_DM_QUERYSELUID, MPVOID, 0}, {WM_DM_ITEMOPENED, MPFROMP("A1001001A00A00A0"), 1},
    };
    for (const auto &r : rows)
        EXPECT_EQ(LONGFROMMR(WinSendMsg(w, r.msg, r.mp1, MPVOID)), r.answer) << r.msg;
    // A close of whatever an empty window shows: done at once, no box.
    RCSTRUCT rc{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(Qx3LibObjCloseObject(s_, me_, w, nullptr, kClosed, &rc), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kClosed, &g));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.code, 0u);
    EXPECT_EQ(rc.ulParam1, w);
    EXPECT_EQ(log.find("message box"), std::string::npos) << log;
}

// Bad item records are refused on the caller's thread and nothing is posted.
TEST_P(LowWindows, OpenRecordChecks)
{
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    const struct {
        ULONG ulStruct;
        USHORT type;
    } rows[] = {{24, LOW_OBJ_DOCUMENT}, {LOWITEM_STRUCT, 3}, {LOWITEM_STRUCT, 8}};
    for (const auto &r : rows) {
        RCSTRUCT rc{};
        EXPECT_EQ(Open(w, "A1001001A00A00A0", r.type, 0, &rc, r.ulStruct), LOW_RC_BAD_REQUEST) << r.ulStruct;
        EXPECT_EQ(rc.ulRC, LOW_RC_BAD_REQUEST);
    }
    EXPECT_FALSE(Wait(kOpened, nullptr, 300));
    // An item that no longer exists: 117 and no box.
    RCSTRUCT rc{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(Open(w, "ZZZZZZZZZZZZZZZZ", LOW_OBJ_UNKNOWN, 0, &rc), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kOpened, &g));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.code, LOW_RC_GONE) << system_.Logs();
    EXPECT_EQ(log.find("message box"), std::string::npos) << log;
}

// The messages LibObjDisplayOpenError shows for each code.
TEST_P(LowWindows, DisplayOpenError)
{
    const struct {
        ULONG code;
        ULONG result;
        const char *box;
    } rows[] = {{0, 0, nullptr},  {113, 0, nullptr}, {99, 0, nullptr}, {102, 1, nullptr},
                {101, 0, "6505"}, {108, 0, "2528"},  {117, 0, "2526"}, {119, 0, "6617"}};
    for (const auto &r : rows) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(LibObjDisplayOpenError(me_, r.code), r.result) << r.code;
        const std::string log = testing::internal::GetCapturedStderr();
        if (r.box)
            EXPECT_NE(log.find(std::string("message box ") + r.box), std::string::npos) << r.code << log;
        else
            EXPECT_EQ(log.find("message box"), std::string::npos) << r.code << log;
    }
}

// Twenty windows live at most; the twenty-first create answers 119 at once
// and posts nothing.
TEST_P(LowWindows, TwentyWindowsAtMost)
{
    HWND pool = LowMgrQueryWindow();
    ULONG pooled = pool ? LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_QUERYCOUNT, MPVOID, MPVOID)) : 0;
    ULONG made = 0;
    for (ULONG i = 0; i + pooled < LOW_MAX_WINDOWS; ++i)
        if (Create(static_cast<USHORT>(10 + i)))
            ++made;
    EXPECT_EQ(made + pooled, LOW_MAX_WINDOWS);
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3LibObjCreateWin(s_, me_, kAdmin, 5, 5, 100, 100, 0, kCreated, &rc), LOW_RC_TOO_MANY);
    EXPECT_EQ(rc.ulRC, LOW_RC_TOO_MANY);
    EXPECT_FALSE(Wait(kCreated, nullptr, 300));
    // One window gone: the next create succeeds.
    CloseWindow(made_.back());
    made_.pop_back();
    EXPECT_NE(Create(7), 0u);
}

// The pool: a create with a position never takes a pooled window; taking
// the last one starts exactly one new creation; a full pool refuses more.
TEST_P(LowWindows, Pool)
{
    ASSERT_NE(Create(10), 0u); // makes the pool window on this thread
    HWND pool = LowMgrQueryWindow();
    ASSERT_NE(pool, 0u);
    ASSERT_TRUE(WinIsWindow(hab_, pool));
    auto count = [&] { return LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_QUERYCOUNT, MPVOID, MPVOID)); };
    WinPostMsg(pool, WM_LOWMGR_PRECREATE, MPFROMP(s_), MPFROMP(kAdmin));
    for (int i = 0; i < 400 && count() < 1; ++i)
        Pump(10);
    ASSERT_EQ(count(), 1u);
    ASSERT_NE(Create(20), 0u);
    EXPECT_EQ(count(), 1u) << "a positioned create took a pooled window";
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3LibObjCreateWin(s_, me_, kAdmin, 0, 0, 0, 0, 0, kCreated, &rc), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kCreated, &g, 100)); // handed over at once
    const HWND taken = static_cast<HWND>(rc.ulParam1);
    made_.push_back(taken);
    // An empty window from the pool is busy for a close: 108, and 2532 (shown with help id 15208).
    RCSTRUCT c{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(Qx3LibObjCloseObject(s_, me_, taken, nullptr, kClosed, &c), 0u);
    ASSERT_TRUE(Wait(kClosed, &g));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.code, LOW_RC_BUSY);
    EXPECT_NE(log.find("message box 15208"), std::string::npos) << log;
    for (int i = 0; i < 400 && count() < 1; ++i)
        Pump(10);
    Pump(300);
    EXPECT_EQ(count(), 1u) << "exactly one creation follows the last take";
    // Three pooled: a return is refused.
    WinPostMsg(pool, WM_LOWMGR_PRECREATE, MPFROMP(s_), MPFROMP(kAdmin));
    Pump(50);
    WinPostMsg(pool, WM_LOWMGR_PRECREATE, MPFROMP(s_), MPFROMP(kAdmin));
    for (int i = 0; i < 400 && count() < 3; ++i)
        Pump(10);
    ASSERT_EQ(count(), 3u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_RETURN, MPFROMHWND(made_.front()), MPVOID)), 0u);
    // Leave the pool empty for the tests after this one.
    while (HWND t = LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_TAKE, MPVOID, MPVOID)))
        made_.push_back(t);
    for (int i = 0; i < 400 && count() < 1; ++i)
        Pump(10);
    while (HWND t = LONGFROMMR(WinSendMsg(pool, WM_LOWMGR_TAKE, MPVOID, MPVOID)))
        made_.push_back(t);
}

// A document opens; the window then answers for it; a second close of
// another id is refused; a close of whatever is shown closes it.
TEST_P(LowWindows, OpenAnswerAndClose)
{
    const std::string doc = CreateDocument();
    ASSERT_FALSE(doc.empty());
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    RCSTRUCT rc{};
    ASSERT_EQ(Open(w, doc, LOW_OBJ_UNKNOWN, LOW_OPT_UPDATE, &rc), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kOpened, &g));
    ASSERT_EQ(g.code, 0u) << system_.Logs();
    EXPECT_EQ(rc.ulParam1, w);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rc.ulParam2), UID_LENGTH - 1), doc);
    DMUIDLIST list{};
    auto *r = static_cast<MSG_RETURN *>(static_cast<void *>(WinSendMsg(w, WM_DM_QUERYUIDS, MPFROMP(&list), MPVOID)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->lRc, 0);
    DA_FREE(r);
    ASSERT_EQ(list.usCount, 1);
    EXPECT_EQ(list.pusTypes[0], LOW_OBJ_DOCUMENT);
    EXPECT_EQ(std::string(list.pUids[0], UID_LENGTH - 1), doc);
    DA_FREE(list.pUids);
    DA_FREE(list.pPrivStrings);
    DA_FREE(list.pusTypes);
    DMUIDINFO info{};
    WinSendMsg(w, WM_DM_QUERYUID, MPFROMP(&info), MPVOID);
    EXPECT_EQ(std::string(info.uid, UID_LENGTH - 1), doc);
    EXPECT_EQ(info.usCheckWord, 4);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYTYPE, MPVOID, MPVOID)), LOW_OBJ_DOCUMENT);
    // A close naming another item: 112.
    RCSTRUCT c1{};
    ASSERT_EQ(Qx3LibObjCloseObject(s_, me_, w, "B1001001A00A00A0", kClosed, &c1), 0u);
    ASSERT_TRUE(Wait(kClosed, &g));
    EXPECT_EQ(g.code, LOW_RC_NOT_SHOWN);
    // A null id closes whatever is shown.
    RCSTRUCT c2{};
    ASSERT_EQ(Qx3LibObjCloseObject(s_, me_, w, nullptr, kClosed, &c2), 0u);
    ASSERT_TRUE(Wait(kClosed, &g));
    EXPECT_EQ(g.code, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYTYPE, MPVOID, MPVOID)), 0u);
}

// Deleting the shown document asks first, then the item is gone and the
// window gives up its object.
TEST_P(LowWindows, DeleteShownDocument)
{
    const std::string doc = CreateDocument();
    ASSERT_FALSE(doc.empty());
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    RCSTRUCT rc{};
    ASSERT_EQ(Open(w, doc, LOW_OBJ_DOCUMENT, LOW_OPT_UPDATE, &rc), 0u);
    Got g{};
    ASSERT_TRUE(Wait(kOpened, &g));
    ASSERT_EQ(g.code, 0u) << system_.Logs();
    // The confirmation (4107, help 15200) answered No leaves everything as it was.
    setenv("KQZBOXANSWERS", "15200=NO", 1);
    WinSendMsg(w, WM_DM_DELETE, MPFROMLONG(1), MPVOID);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYTYPE, MPVOID, MPVOID)), LOW_OBJ_DOCUMENT);
    setenv("KQZBOXANSWERS", "15200=YES", 1);
    testing::internal::CaptureStderr();
    WinSendMsg(w, WM_DM_DELETE, MPFROMLONG(1), MPVOID);
    const std::string log = testing::internal::GetCapturedStderr();
    setenv("KQZBOXANSWERS", "", 1);
    EXPECT_NE(log.find("message box 15200"), std::string::npos) << log;
    Got closed{};
    EXPECT_TRUE(Wait(LW_CLOSE, &closed)) << "the owner hears the window gave up its object";
    if (closed.rc) {
        EXPECT_EQ(closed.rc->ulParam1, w);
        DA_FREE(closed.rc);
    }
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYTYPE, MPVOID, MPVOID)), 0u);
    RCSTRUCT t{};
    std::string id = doc;
    EXPECT_NE(ZarUdiGetItemType(s_, id.data(), nullptr, &t), 0) << "the item is still there\n" << log;
    // Without the confirm flag (the image services asked already) nothing is asked.
    const std::string second = CreateDocument();
    HWND w2 = Create(10);
    ASSERT_NE(w2, 0u);
    ASSERT_EQ(Open(w2, second, LOW_OBJ_DOCUMENT, LOW_OPT_UPDATE, &rc), 0u);
    ASSERT_TRUE(Wait(kOpened, &g));
    setenv("KQZBOXANSWERS", "15200=NO", 1);
    testing::internal::CaptureStderr();
    WinSendMsg(w2, WM_DM_DELETE, MPVOID, MPVOID);
    const std::string quiet = testing::internal::GetCapturedStderr();
    setenv("KQZBOXANSWERS", "", 1);
    EXPECT_EQ(quiet.find("message box 15200"), std::string::npos) << quiet;
    std::string id2 = second;
    EXPECT_NE(ZarUdiGetItemType(s_, id2.data(), nullptr, &t), 0) << "the item is still there\n" << quiet;
    if (Wait(LW_CLOSE, &closed) && closed.rc)
        DA_FREE(closed.rc);
}

std::string Peer(const std::vector<std::string> &args, int *status)
{
    std::vector<char *> argv;
    std::string prog = KQZ_LOW_PEER;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc == 0)
        waitpid(pid, status, 0);
    return out;
}

// A program of another process of the root asks a window of this one to
// open a document and hears the result within the acceptance wait; a
// request to a window whose process has ended gets 118 and posts nothing.
TEST_P(LowWindows, RequestFromAnotherProcess)
{
    const std::string doc = CreateDocument();
    ASSERT_FALSE(doc.empty());
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    int status = -1;
    std::string out;
    std::thread peer([&] { out = Peer({"open", std::to_string(w), doc}, &status); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (peer.joinable() && std::chrono::steady_clock::now() < until && status == -1)
        Pump(20);
    peer.join();
    EXPECT_EQ(out, "0 " + doc + "\n") << system_.Logs();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYTYPE, MPVOID, MPVOID)), LOW_OBJ_DOCUMENT);
    // A window of a process that has ended.
    out = Peer({"window"}, &status);
    const HWND gone = static_cast<HWND>(std::strtoul(out.c_str(), nullptr, 10));
    ASSERT_NE(gone, 0u) << out;
    RCSTRUCT rc{};
    EXPECT_EQ(Open(gone, doc, LOW_OBJ_DOCUMENT, 0, &rc), LOW_RC_BAD_REQUEST);
    EXPECT_EQ(rc.ulRC, LOW_RC_BAD_REQUEST);
    EXPECT_FALSE(Wait(kOpened, nullptr, 300));
    // The document the peer opened is closed as its owner would close it, so
    // that its panes end before the window does.
    RCSTRUCT closing{};
    ASSERT_EQ(Qx3LibObjCloseObject(s_, me_, w, nullptr, kClosed, &closing), 0u);
    EXPECT_TRUE(Wait(kClosed, nullptr));
}

// The access-violation list: names gathered into one list in ascending
// order, whatever order they came in; no list shows nothing.
TEST_P(LowWindows, AccessViolationList)
{
    HWND none = 0;
    EXPECT_EQ(LowShowAccessViol(&none, 0), 0u);
    std::vector<std::string> docs;
    for (int i = 0; i < 3; ++i)
        docs.push_back(CreateDocument());
    std::vector<std::string> sorted = docs;
    std::sort(sorted.begin(), sorted.end());
    HWND list = 0;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        EXPECT_EQ(LowAddAccessViol(s_, me_, &list, it->c_str()), 1u);
    ASSERT_NE(list, 0u);
    HWND box = WinWindowFromID(list, 15052);
    ASSERT_NE(box, 0u);
    ASSERT_EQ(LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 3u);
    for (USHORT i = 0; i < 3; ++i) {
        char text[128] = {};
        WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
        EXPECT_EQ(std::string(text), sorted[i]) << i;
    }
    HWND shown = list;
    EXPECT_EQ(LowShowAccessViol(&list, 0), 1u);
    EXPECT_EQ(list, 0u);
    EXPECT_TRUE(WinIsWindowVisible(shown));
    WinDestroyWindow(shown);
}

// A busy frame drops clicks on the client and the menu bar and lets the
// title bar work; the help requests the window answers itself.
TEST_P(LowWindows, BusyFrameAndHelp)
{
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    HWND frame = WinQueryWindow(w, QW_PARENT);
    WinSetWindowPos(frame, 0, 10, 10, 400, 300, SWP_MOVE | SWP_SIZE);
    SWP client{}, menu{};
    ASSERT_TRUE(WinQueryWindowPos(w, &client));
    ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(frame, FID_MENU), &menu));
    // The title row: above the menu bar, below the frame's top edge.
    SWP title{};
    title.x = client.x;
    title.cx = client.cx;
    title.y = menu.y + menu.cy;
    title.cy = 300 - title.y;
    auto hit = [&](const SWP &at) {
        return static_cast<LONG>(
            LONGFROMMR(WinSendMsg(frame, WM_HITTEST, MPFROM2SHORT(at.x + at.cx / 2, at.y + at.cy / 2), MPVOID)));
    };
    EXPECT_NE(hit(client), HT_DISCARD);
    EXPECT_EQ(LowSetFrameBusy(w, 1), 1u);
    EXPECT_EQ(hit(client), HT_DISCARD);
    EXPECT_EQ(hit(menu), HT_DISCARD);
    EXPECT_NE(hit(title), HT_DISCARD);
    LowSetFrameBusy(w, 0);
    EXPECT_NE(hit(client), HT_DISCARD);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, HM_QUERY_KEYS_HELP, MPVOID, MPVOID)), 10542u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_HELP, MPFROMSHORT(15105), MPVOID)), 0u);
    EXPECT_EQ(LowQueryDisableFlag(w), 0u);
}

// The viewer ring's buttons: a frame without them counts its controls as
// before, with them two more; they come in disabled, are enabled and
// disabled together, and go again.
TEST_P(LowWindows, RingButtons)
{
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    HWND frame = WinQueryWindow(w, QW_PARENT);
    const ULONG plain = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(frame, WM_DM_ADDRINGBUTTONS, MPVOID, MPVOID)), 1u);
    EXPECT_GE(LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID)), plain + 2);
    std::vector<HWND> buttons;
    HENUM e = WinBeginEnumWindows(frame);
    while (HWND c = WinGetNextWindow(e))
        if (WinQueryWindowUShort(c, QWS_ID) == 22002)
            buttons.push_back(c);
    WinEndEnumWindows(e);
    ASSERT_EQ(buttons.size(), 2u);
    for (HWND b : buttons)
        EXPECT_FALSE(WinIsWindowEnabled(b));
    WinSendMsg(frame, WM_DM_ENABLERINGBUTTONS, MPVOID, MPVOID);
    for (HWND b : buttons)
        EXPECT_TRUE(WinIsWindowEnabled(b));
    WinSendMsg(frame, WM_DM_DISABLERINGBUTTONS, MPVOID, MPVOID);
    for (HWND b : buttons)
        EXPECT_FALSE(WinIsWindowEnabled(b));
    const ULONG withButtons = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID));
    WinSendMsg(frame, WM_DM_REMOVERINGBUTTONS, MPVOID, MPVOID);
    // The title row the buttons stood in stays (the frame's own control); the buttons' two go.
    const ULONG without = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID));
    EXPECT_EQ(withButtons, without + 2);
    EXPECT_LE(plain, without);
    for (HWND b : buttons)
        EXPECT_FALSE(WinIsWindow(hab_, b));
}

INSTANTIATE_TEST_SUITE_P(Backends, LowWindows, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// A user other than the window's holds a document.
constexpr ULONG kInUseDialog = 15000, kInUseText = 15001;

class LowWindowsHeld : public LowWindows {
protected:
    // A second user defined as the administrator is (its privilege set, access list,
    // servers), and a session of it: null when either failed.
    SIMSESSION *OtherUser()
    {
        USERINFOSTRUCT admin{};
        return AdminRecord(s_, &admin) ? AddUserLikeAdmin(s_, admin, kHolder, password_.c_str()) : nullptr;
    }
    static constexpr const char *kHolder = "HOLDER";
    const std::string password_ = "H" + std::to_string(getpid()) + "x";
};

// An open of a document another user has checked out asks what to do and
// names the holder the library gave; Cancel leaves the window empty.
TEST_P(LowWindowsHeld, ItemInUseNamesTheHolder)
{
    SIMSESSION *other = OtherUser();
    ASSERT_NE(other, nullptr) << system_.Logs();
    const std::string doc = CreateDocument();
    ASSERT_FALSE(doc.empty());
    std::string id = doc;
    RCSTRUCT co{};
    ASSERT_EQ(Qx3CheckOutItem(other, id.data(), nullptr, &co), 0) << system_.Logs();
    HWND w = Create(10);
    ASSERT_NE(w, 0u);
    // The dialog waits for the test to read it and answer.
    unsetenv("KQZBOXANSWERS");
    RCSTRUCT open{};
    ASSERT_EQ(Open(w, doc, LOW_OBJ_DOCUMENT, LOW_OPT_UPDATE, &open), 0u);
    HWND dlg = 0, text = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kInUseDialog, nullptr, WDRV_VISIBLE_ONLY, 20000, &dlg), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, kInUseText, &text), NO_ERROR);
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(text, &info), NO_ERROR);
    EXPECT_NE(std::string(info.szText).find(kHolder), std::string::npos) << info.szText;
    EXPECT_EQ(WinDrvAnswerBox(dlg, DID_CANCEL), NO_ERROR);
    setenv("KQZBOXANSWERS", "", 1);
    Got g{};
    ASSERT_TRUE(Wait(kOpened, &g));
    EXPECT_EQ(g.code, LOW_RC_CANCELLED);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_DM_QUERYTYPE, MPVOID, MPVOID)), 0u);
    RCSTRUCT ci{};
    EXPECT_EQ(Qx3CheckInItem(other, id.data(), nullptr, &ci), 0);
    RCSTRUCT off{};
    ZarUdiLogoff(other, nullptr, &off);
}

INSTANTIATE_TEST_SUITE_P(Backends, LowWindowsHeld, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
