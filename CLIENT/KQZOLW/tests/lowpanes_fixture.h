// The library object window over the tests' own panes: a logged-on
// session, a requester window that collects the answers, a document and an
// empty window, with the calls that open and close objects in it.
#ifndef KQZOLW_LOWPANES_FIXTURE_H
#define KQZOLW_LOWPANES_FIXTURE_H

#include "kqzolw.h"
#include "requester.h"
#include "testpanes.h"
#ifdef KQZ_TEST_RING
#include "testring.h"
#endif

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzautrace.h"
#include "syskit.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;

// Drives one library object window from a test and turns its asynchronous answers into return
// values. A call hands over a message number and a result record kept in rcs_; the answer reaches
// RequesterProc, which queues it in received, and Wait runs until that message is there or the
// time is up. SetUp has to put the pane modules in place before the first window is made, and
// TearDown takes down the window, the requester and the session in that order.
constexpr ULONG kCreated = WM_USER + 100, kOpened = WM_USER + 101, kClosed = WM_USER + 102;

// At file scope because the window procedure has no pointer to the fixture, so entries outlive the
// test that caused them.
std::deque<Got> received;

MRESULT RequesterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Only numbers above WM_USER count, not WM_USER itself. mp2 is stored as a record pointer
    // whatever the message, so follow it only where the sender passes an RCSTRUCT.
    if (msg > WM_USER || msg == WM_CLOSE)
        received.push_back({msg, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)), hwnd});
    // WM_CLOSE is noted but kept from the default handling, so the requester survives a close that
    // names it as the window to close afterwards.
    return msg == WM_CLOSE ? MRFROMLONG(0) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class LowPanes : public SystemTest {
protected:
    LowPanes()
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        // Qt reads this when its application object is made, so it has to be set before anything
        // creates a window.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        SystemTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before system_ is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        // One test library stands in for four modules, each copy found under its own name.
        for (const char *m : {"KQZOVW", "KQZONTMG", "KQZOIF", "KQZOTC"})
            fs::copy_file(KQZ_TEST_PANES, system_.root() + "/DLL/" + m + ".so", fs::copy_options::overwrite_existing);
        // Runs after the pane copies, so an entry with the same module name wins. The pair is the
        // source path, then the name without ".so"; it must be filled before SetUp runs.
        for (const auto &[file, name] : partners_)
            fs::copy_file(file, system_.root() + "/DLL/" + name + ".so", fs::copy_options::overwrite_existing);
#ifdef KQZ_TEST_RING
        // A ring that runs no operation and holds nothing: the windows behave as without one.
        fs::copy_file(KQZ_TEST_RING, system_.root() + "/DLL/KQZORM.so", fs::copy_options::overwrite_existing);
        *TestRing() = TESTRING{};
#endif
        *TestPanes() = TESTPANES{};
        // Read only to empty the log, so that a test's first Log() does not show events of the
        // test before.
        char drop[8];
        TestPanesLog(drop, sizeof drop);
        s_ = Logon();
        ASSERT_NE(s_, nullptr);
        // Static, so the anchor block and the queue are made once and serve all tests of the
        // process.
        static HAB hab = WinInitialize(0);
        static HMQ hmq = WinCreateMsgQueue(hab, 0);
        (void)hmq;
        hab_ = hab;
        WinRegisterClass(hab_, "LowPanesRequester", RequesterProc, 0, 0);
        me_ = WinCreateWindow(HWND_OBJECT, "LowPanesRequester", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        // Entries of an earlier test point to records that were freed with its rcs_.
        received.clear();
        doc_ = CreateDocument();
        ASSERT_FALSE(doc_.empty());
        low_ = Create();
        ASSERT_NE(low_, 0u);
    }
    void TearDown() override
    {
#ifdef KQZ_TEST_RING
        *TestRing() = TESTRING{}; // the last close is the window's own
#endif
        // TearDown also runs after a SetUp that stopped half-way, hence the checks of each handle.
        if (low_) {
            setenv("KQZBOXANSWERS", "", 1);
            // A script that refuses or holds back a close would otherwise keep the window open
            // here.
            for (TESTPANESCRIPT &s : TestPanes()->script)
                s = TESTPANESCRIPT{};
            WinPostMsg(low_, WM_CLOSE, MPVOID, MPVOID);
            // The close was posted, so it needs pumping: at most 400 rounds of 5 ms, about 2
            // seconds, then teardown goes on regardless.
            for (int i = 0; i < 400 && WinIsWindow(0, low_); ++i)
                Pump(5);
        }
        if (me_)
            WinDestroyWindow(me_);
        if (s_) {
            RCSTRUCT rc{};
            ZarUdiLogoff(s_, nullptr, &rc);
        }
        SystemTest::TearDown();
    }
    SIMSESSION *Logon()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                              nullptr, &rc),
                  0);
        auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        RCSTRUCT f{};
        // The second result is a block of its own that is freed through the new session, so this
        // needs a logon that worked.
        if (s)
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
        return s;
    }
    bool Wait(ULONG msg, Got *out, int ms = 10000)
    {
        return WaitReceived(hab_, received, msg, out, ms);
    }
    void Pump(int ms)
    {
        // Waits for a message number that is not expected to come, so the full time passes while
        // window messages are handled.
        Wait(0xFFFFFFFFu, nullptr, ms);
    }
    HWND Create(const char *user = kAdmin)
    {
        // The answer arrives after the call has returned, so the record lives on the heap; its
        // address holds while rcs_ grows.
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        RCSTRUCT *rc = rcs_.back().get();
        if (Qx3LibObjCreateWin(s_, me_, user, 10, 10, 300, 200, 0, kCreated, rc) != 0)
            return 0;
        Got g{};
        // The handle is read from the record only once the message has come with code 0; a refusal
        // or a timeout gives 0.
        return Wait(kCreated, &g) && g.code == 0 ? static_cast<HWND>(rc->ulParam1) : 0;
    }
    std::string CreateDocument()
    {
        return CreateItem(FM_ITEMTYPE_DOCUMENT, "A letter");
    }
    // A new work basket: its id ("" when it could not be made). A session sees it from its
    // next logon on, so the window is made anew under a fresh one.
    std::string NewBasketAndWindow(const char *name)
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", name);
        std::strcpy(wb.chAccessListName, "All Privileges");
        wb.usWBLoadLimit = 0xFFFF;
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkBasket(s_, &wb, nullptr, &rc), 0) << system_.Logs();
        if (!rc.ulParam1)
            return {};
        // Copied before the free below, which releases the memory the id stands in.
        const std::string basket(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        WinPostMsg(low_, WM_CLOSE, MPVOID, MPVOID);
        for (int i = 0; i < 400 && WinIsWindow(0, low_); ++i)
            Pump(5);
        RCSTRUCT off{};
        ZarUdiLogoff(s_, nullptr, &off);
        s_ = Logon();
        low_ = s_ ? Create() : 0;
        // Empty also when the basket was made but the new logon or window failed; s_ and low_ may
        // then be null.
        return low_ ? basket : std::string();
    }
    std::string CreateItem(USHORT type, const char *name)
    {
        const auto &ic = system_.indexClass();
        ATTRLISTSTRUCT title{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(name), 0, static_cast<USHORT>(ic.attrs[0]), 0};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(s_, type, static_cast<USHORT>(ic.id), 1, &title, 0, nullptr, &rc), 0);
        if (rc.usParam != 1 || !rc.ulParam1)
            return {};
        const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // Opens the document: the result code (asked for by the test's window
    // unless another requester is named).
    ULONG Open(const std::string &uid, USHORT options, bool wait = true, HWND requester = 0)
    {
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        LOWITEM item{LOWITEM_STRUCT, 0, LOW_OBJ_DOCUMENT, {}};
        // Copies no terminator: the braces above zeroed the rest of uid. The id must fit the
        // field.
        std::memcpy(item.uid, uid.c_str(), uid.size());
        EXPECT_EQ(Qx3LibObjOpenObject(s_, requester ? requester : me_, low_, &item, options, 0, 0, 0, 0, 0, 0, kOpened,
                                      rcs_.back().get()),
                  0u);
        // 0 here says nothing of the outcome; the kOpened answer is still to come and the test has
        // to wait for it.
        if (!wait)
            return 0;
        Got g{};
        // 0xFFFF means that no answer came within Wait's 10 seconds.
        return Wait(kOpened, &g) ? g.code : 0xFFFFu;
    }
    ULONG OpenFolder(const std::string &uid, USHORT indexClass = 0)
    {
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        LOWITEM item{LOWITEM_STRUCT, indexClass, LOW_OBJ_FOLDER, {}};
        std::memcpy(item.uid, uid.c_str(), uid.size());
        EXPECT_EQ(
            Qx3LibObjOpenObject(s_, me_, low_, &item, LOW_OPT_UPDATE, 0, 0, 0, 0, 0, 0, kOpened, rcs_.back().get()),
            0u);
        Got g{};
        return Wait(kOpened, &g) ? g.code : 0xFFFFu;
    }
    // Opens a work basket, or its next item: the result code.
    ULONG OpenBasket(const std::string &basket, bool nextItem)
    {
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        LOWITEM item{LOWITEM_STRUCT, 0, LOW_OBJ_WORKQ, {}};
        std::memcpy(item.uid, basket.c_str(), basket.size());
        // With nextItem the window ends up showing the item, so Type() gives a document; without
        // it, the queue itself.
        EXPECT_EQ(Qx3LibObjOpenObject(s_, me_, low_, &item, LOW_OPT_UPDATE, 0, 0, 0, 0, nextItem ? 1 : 0, 0, kOpened,
                                      rcs_.back().get()),
                  0u);
        Got g{};
        return Wait(kOpened, &g) ? g.code : 0xFFFFu;
    }
    ULONG Close(const char *uid = nullptr)
    {
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        EXPECT_EQ(Qx3LibObjCloseObject(s_, me_, low_, uid, kClosed, rcs_.back().get()), 0u);
        Got g{};
        return Wait(kClosed, &g) ? g.code : 0xFFFFu;
    }
    std::string Log()
    {
        // Lets posted commands reach the panes first. Reading empties the log, so each call
        // returns only what happened since the last one.
        Pump(50);
        char buf[2048];
        TestPanesLog(buf, sizeof buf);
        return buf;
    }
    USHORT Type()
    {
        return static_cast<USHORT>(LONGFROMMR(WinSendMsg(low_, WM_DM_QUERYTYPE, MPVOID, MPVOID)));
    }
    TESTPANESCRIPT &Pane(ULONG i)
    {
        // A reference into the script the panes read, so an assignment works from their next
        // request on; the index is not checked.
        return TestPanes()->script[i];
    }

    // Modules of the test's own put in the root under a partner module's name
    // (a window binds its partners once per process, at its first creation).
    std::vector<std::pair<std::string, std::string>> partners_;
    SIMSESSION *s_ = nullptr;
    HAB hab_ = 0;
    HWND me_ = 0, low_ = 0;
    std::string doc_;
    // Keeps every record until the fixture is destroyed, so an answer that comes after a timeout
    // still has valid memory to write to.
    std::vector<std::unique_ptr<RCSTRUCT>> rcs_;
};

} // namespace
} // namespace kqz::syskit

#endif
