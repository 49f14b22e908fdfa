/*
 * Print requests and the print dialog, on the window layer offscreen: the
 * entries, the close protocol with its question, the one-time set-up, and
 * the dialog driven by clicks and keys as a person would. The library, the
 * settings store, the privilege string and the image services are the
 * tests' own (the module's outside-call table); a print thread of the tests'
 * own holds each print until the test lets it end.
 */
#include "kqzopm.h"
#include "pmprivate.h"

#include "fixture.h"
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "tiffmake.h"
#include "wscalls.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::pm;

// Two different numbers, so a test with two closers can tell whose message reached the owner
// window.
constexpr ULONG kCloseMsg = 12113, kOtherCloseMsg = 12114;
// Each id is 16 characters, 17 bytes with its terminator, which is the step from one entry to the
// next in an item list. kUnreadable is left out of the type table, so asking for its type fails.
constexpr const char *kDoc = "A1001001A00A00A0", *kDoc2 = "A1001001A00A00A1", *kFolder = "F1001001A00A00A0",
                     *kUnreadable = "X1001001A00A00A0";
// Four different handles, so a mix-up of set and page, or of the viewer's own and the copy, fails
// a comparison.
constexpr ULONG kViewerSet = 40, kViewerPage = 41, kCopySet = 70, kCopyPage = 71;

// What the fakes saw and hold, alive beyond any one test: a manager thread
// may still be freeing its request while the next test begins.
struct World {
    // Taken by the fakes around the containers below, because they can be called from the manager
    // threads while the test reads the same data.
    std::mutex m;
    // Only the print threads wait on it. The tests themselves poll through Eventually, so a missed
    // wake-up cannot hang them.
    std::condition_variable cv;
    std::set<USHORT> granted;
    ULONG codePage = 850;
    std::map<std::string, LONG> types; // item id -> type; absent: the library cannot tell
    // Saved settings by item and key. A null key from the module is stored as key 0, so both forms
    // of the call meet at the same entry.
    std::map<std::pair<USHORT, USHORT>, std::vector<uint8_t>> cfg;
    // Deliberately not in alphabetical order, so the dialog's sorting shows: it lists Letter,
    // Office, PDF A4.
    std::vector<std::string> profiles{"PDF A4", "Office", "Letter"};
    std::atomic<int> resourceCalls{0}, alarms{0}, deleted{0}, started{0}, ended{0}, allocations{0};
    // Counted from 0, so 1 fails the second allocation. The counter starts at 0 and goes up, so -1
    // lets them succeed.
    int failAllocation = -1; // the allocation of that number fails
    APIRET resourcesCode = 0;
    ULONG copyCode = 0;
    // While false, a print thread holds its print open unless the record's stop flag is set. It
    // stays true once set, until a test or SetUp clears it.
    bool release = false;
    std::vector<HWND> dialogs;
    // A copy of the record's choices, taken when printing starts. Tests read it after the request,
    // and the record with it, may be gone.
    struct Print {
        std::string profile;
        ULONG images, index, notes, history, toc, contents, annotations, kindA, kindB;
        SHORT pageChoice, historyChoice, annotChoice;
        USHORT first, last;
        bool stopSeen = false;
    };
    std::vector<Print> prints;
    std::vector<void *> blocks; // image-services blocks handed out and not given back

    static World &Get()
    {
        static World w;
        return w;
    }
};

// Lays the names out as the image services' list: entries of 272 bytes with the name at offset 4,
// so the second name starts at byte 276. The zero fill ends each name, which must therefore stay
// shorter than 268 characters.
std::vector<uint8_t> ProfileList(const std::vector<std::string> &names)
{
    std::vector<uint8_t> list(names.size() * 272, 0);
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(list.data() + i * 272 + 4, names[i].c_str(), names[i].size());
    return list;
}

// Starts from the real table and replaces all of it but adjustProfile, which a test sets itself
// when it needs it. The lambdas hold World by reference, which is sound because World is a
// function static and outlives the fixture.
Ports FakePorts()
{
    World &w = World::Get();
    Ports p = RealPorts();
    p.itemType = [&w](SIMSESSION *, const char *uid, LONG *type) -> ULONG {
        std::lock_guard lock(w.m);
        // Exactly 16 characters are taken, because the pointer may lead into a list where the next
        // id follows.
        const auto it = w.types.find(std::string(uid, 16));
        if (it == w.types.end())
            return 8250;
        *type = it->second;
        return 0;
    };
    p.privileges = [](char *priv) {
        // 400 characters and the terminator fill the 401 bytes the caller provides. The content
        // does not matter here: the granted fake ignores the string and looks in the set.
        std::memset(priv, '1', 400);
        priv[400] = '\0';
        return true;
    };
    p.granted = [&w](const char *, USHORT code) {
        std::lock_guard lock(w.m);
        return w.granted.count(code) != 0;
    };
    p.codePage = [&w] { return w.codePage; };
    p.cfgGet = [&w](SIMSESSION *, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got) -> USHORT {
        std::lock_guard lock(w.m);
        const auto it = w.cfg.find({item, key ? *key : USHORT{0}});
        if (it == w.cfg.end())
            return 5421;
        // A stored value longer than the caller's buffer is cut to len, and *got reports the bytes
        // really copied.
        const size_t n = std::min(it->second.size(), static_cast<size_t>(len));
        std::memcpy(buf, it->second.data(), n);
        *got = static_cast<ULONG>(n);
        return 0;
    };
    p.cfgPut = [&w](SIMSESSION *, USHORT item, const USHORT *key, const void *buf, LONG len) -> USHORT {
        std::lock_guard lock(w.m);
        const auto *b = static_cast<const uint8_t *>(buf);
        w.cfg[{item, key ? *key : USHORT{0}}] = std::vector<uint8_t>(b, b + len);
        return 0;
    };
    p.queryProfiles = [&w](ULONG *count, void **list) -> ULONG {
        std::lock_guard lock(w.m);
        const std::vector<uint8_t> bytes = ProfileList(w.profiles);
        *count = static_cast<ULONG>(w.profiles.size());
        // The extra byte keeps the request above zero when there are no profiles, so an empty list
        // is a real block too, tracked and expected back like a full one.
        void *block = std::malloc(bytes.size() + 1);
        std::memcpy(block, bytes.data(), bytes.size());
        w.blocks.push_back(block);
        *list = block;
        return 0;
    };
    p.freeMem = [&w](void *block) {
        std::lock_guard lock(w.m);
        // The block leaves the list before it is freed, so what remains in blocks at the end of a
        // test was not given back.
        std::erase(w.blocks, block);
        std::free(block);
    };
    p.copyOpenItem = [&w](ULONG ws, ULONG page, ULONG *copy, ULONG *copyPage) -> ULONG {
        // The failure comes before the outputs are written, so the entry point has only the code
        // to go by.
        if (w.copyCode)
            return w.copyCode;
        EXPECT_EQ(ws, kViewerSet);
        EXPECT_EQ(page, kViewerPage);
        *copy = kCopySet;
        *copyPage = kCopyPage;
        return 0;
    };
    p.deleteWorkingSet = [&w](ULONG ws) {
        // The only set the module may delete is the copy it was given. Passing the viewer's
        // handle, 40, fails here.
        EXPECT_EQ(ws, kCopySet);
        ++w.deleted;
        w.cv.notify_all();
    };
    p.resources = [&w](HMODULE *h) {
        ++w.resourceCalls;
        // Unless a failure is asked for, the real resource module is loaded, since the dialog
        // under test is built from it. The count tells whether a request got as far as its
        // initialisation.
        return w.resourcesCode ? w.resourcesCode : RealPorts().resources(h);
    };
    p.createProgressWindow = [](PMDATA *) -> ULONG { return 0; };
    // Plays the print thread: notes the choices handed over, then holds the request as printing
    // until the test releases it or the module asks it to stop.
    p.startPrintThread = [&w](PMDATA *pm) -> ULONG {
        {
            std::lock_guard lock(w.m);
            // The order of the values must follow the members of Print, since the braces fill them
            // by position.
            w.prints.push_back({pm->szProfileName, pm->fImages, pm->fIndexData, pm->fNotes, pm->fHistory,
                                pm->fFolderTOC, pm->fFolderContents, pm->fAnnotations, pm->fAnnotKindA, pm->fAnnotKindB,
                                pm->sPageChoice, pm->sHistoryChoice, pm->sAnnotChoice, pm->usFirstPage,
                                pm->usLastPage});
        }
        const size_t index = w.prints.size() - 1;
        ++w.started;
        std::thread([&w, pm, index] {
            std::unique_lock lock(w.m);
            // The stop flag is a plain store of the manager's: looked at again and again.
            while (!w.release && !pm->fStopRequested)
                w.cv.wait_for(lock, std::chrono::milliseconds(5));
            // Noted while the lock is still held, so a test that takes the lock sees a settled
            // value. It stays false for a print that ended by release.
            w.prints[index].stopSeen = pm->fStopRequested != 0;
            lock.unlock();
            // The manager window learns of the end by this message, as its thread runs a message
            // loop of its own.
            WinPostMsg(pm->hwndMgr, WM_PM_PRINTDONE, MPVOID, MPVOID);
            pm->fPrinting = 0;
            // Raised as the thread's last step but the wake-up: TearDown compares it with started
            // to know that no print thread is still at work.
            ++w.ended;
            w.cv.notify_all();
        }).detach();
        return 0;
    };
    // The old value of the counter is compared, then it goes up. With failAllocation 1 the first
    // call sees 0 and succeeds, the second sees 1 and fails.
    p.allocate = [&w](size_t) { return w.allocations++ != w.failAllocation; };
    p.alarm = [&w] { ++w.alarms; };
    // Handles are appended in the order shown and stay in the list after a dialog closes. A test
    // therefore addresses its dialogs by a running number.
    p.dialogShown = [&w](HWND dlg) {
        std::lock_guard lock(w.m);
        w.dialogs.push_back(dlg);
        w.cv.notify_all();
    };
    return p;
}

// Tries the condition at once and then every 10 ms, up to 2000 times, so about 20 seconds pass
// before it gives up with false. The condition may be called many times and must allow for that.
bool Eventually(const std::function<bool()> &f)
{
    for (int i = 0; i < 2000; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

class PrintTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // A value left in the caller's environment must not reach the tests, which answer the
        // boxes themselves.
        unsetenv("KQZBOXANSWERS");
        World &w = World::Get();
        {
            std::lock_guard lock(w.m);
            // Each test starts with all five privileges, no saved settings and three profiles, and
            // changes only what it is about.
            w.granted = {kPrivImages, kPrivFolderToc, kPrivIndexData, kPrivNotes, kPrivHistory};
            w.codePage = 850;
            w.types = {{kDoc, kTypeDocument}, {kDoc2, kTypeDocument}, {kFolder, kTypeFolder}};
            w.cfg.clear();
            w.profiles = {"PDF A4", "Office", "Letter"};
            w.failAllocation = -1;
            w.resourcesCode = 0;
            w.copyCode = 0;
            w.release = false;
            w.dialogs.clear();
            w.prints.clear();
        }
        w.allocations = 0;
        w.alarms = 0;
        w.resourceCalls = 0;
        w.started = 0;
        w.ended = 0;
        w.deleted = 0;
        // The fakes must be in place before the first entry is called. Assigning the whole table
        // also removes an entry that an earlier test replaced by itself.
        P() = FakePorts();
        // The one-time initialisation must run again in each test, or resourceCalls would depend
        // on which test came first.
        ResetModuleState();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "PrintTestOwner", WinDefWindowProc, 0, 0);
        // An invisible window on this thread's queue, which therefore has to exist first.
        // Completion and close messages are posted to it and counted by Received.
        owner_ = WinCreateWindow(HWND_OBJECT, "PrintTestOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        WDRVBOX boxes[32];
        ULONG n = 0;
        // The result is dropped: this look uses up the boxes of earlier tests, so that Boxes
        // reports only those of this one.
        WinDrvQueryBoxes(boxes, 32, &n);
    }
    void TearDown() override
    {
        World &w = World::Get();
        // Whatever a test left open is brought to an end in order: dialogs cancelled, boxes
        // answered, prints released. Only then can the waits below succeed, also after a test that
        // stopped half way.
        for (HWND dlg : Dialogs())
            if (WinIsWindow(0, dlg))
                WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(PM_ID_CANCEL), MPVOID);
        AnswerOpenBoxes(MBID_NO);
        {
            std::lock_guard lock(w.m);
            w.release = true;
        }
        w.cv.notify_all();
        // Has to come before the next SetUp replaces the table and clears World, which a running
        // request would still be using.
        EXPECT_TRUE(Eventually([] { return RunningRequests() == 0; }));
        EXPECT_TRUE(Eventually([&] { return w.ended == w.started; }));
        {
            std::lock_guard lock(w.m);
            // Checked only after the requests have ended, because a list still in use by a dialog
            // is rightly not given back yet.
            EXPECT_TRUE(w.blocks.empty()) << "profile lists not given back: " << w.blocks.size();
        }
        WinDestroyWindow(owner_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }

    // Returns a copy, so callers can go through the handles without holding the lock the fakes
    // need.
    static std::vector<HWND> Dialogs()
    {
        World &w = World::Get();
        std::lock_guard lock(w.m);
        return w.dialogs;
    }
    // The n-th dialog shown (from 0), once it is filled.
    HWND WaitDialog(size_t n = 0)
    {
        // Dialogs closed earlier in the test still count, so n is the number of dialogs shown
        // before this one.
        HWND dlg = 0;
        EXPECT_TRUE(Eventually([&] {
            const auto all = Dialogs();
            dlg = all.size() > n ? all[n] : 0;
            return dlg != 0;
        })) << "no print dialog "
            << n;
        return dlg;
    }
    // Sends the request and waits for its dialog. When a test opens several, n must go up by one
    // each time, or an earlier dialog's handle comes back.
    HWND Open(const std::vector<const char *> &ids, size_t n = 0)
    {
        std::string list;
        for (const char *id : ids)
            list.append(id, 17);
        RCSTRUCT rc = Rc();
        EXPECT_EQ(Qx3PrintItems(nullptr, static_cast<ULONG>(ids.size()), list.data(), &rc), 0u);
        return WaitDialog(n);
    }
    HWND OpenItem(ULONG ws, size_t n = 0)
    {
        RCSTRUCT rc = Rc();
        ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 6, owner_, 19145, 0, 0};
        EXPECT_EQ(Qx3PrintOpenItem(nullptr, kDoc, ws, kViewerPage, &a, &rc), 0u);
        // Checked for accepted requests here and for refused ones in the entries test: this entry
        // answers the same value in both cases.
        EXPECT_EQ(rc.ulParam1, PM_NO_COMPLETION);
        return WaitDialog(n);
    }
    // The dialog keeps the request's record at its window pointer 0. The tests read it directly to
    // see what the module holds, not just what the controls show.
    static PMDATA *Record(HWND dlg) { return static_cast<PMDATA *>(WinQueryWindowPtr(dlg, 0)); }
    static HWND Ctl(HWND dlg, ULONG id) { return WinWindowFromID(dlg, id); }
    // Reads the state from the control itself. Together with Record it shows whether the screen
    // and the request agree.
    static bool On(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Ctl(dlg, id), &info);
        return info.fChecked;
    }
    static bool Usable(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Ctl(dlg, id), &info);
        return info.fEnabled;
    }
    static std::string Text(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Ctl(dlg, id), &info);
        return info.szText;
    }
    // Clicks a control as a person, and waits for the dialog to have handled it.
    static void ClickAndWait(HWND dlg, ULONG id, const std::function<bool()> &handled)
    {
        // The dialog runs on another thread, so the click returns before its effect is there. An
        // ASSERT in a helper leaves only the helper: the calling test goes on after a failure.
        ASSERT_EQ(WinDrvClick(Ctl(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
        ASSERT_TRUE(Eventually(handled)) << "click on " << id << " not handled";
    }
    // For buttons whose effect the test waits for itself, such as Print, or whose dialog may be
    // gone directly afterwards.
    static void Press(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(Ctl(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    // Boxes shown since the last look, by message number.
    static std::vector<WDRVBOX> Boxes()
    {
        WDRVBOX boxes[32];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 32, &n);
        return std::vector<WDRVBOX>(boxes, boxes + n);
    }
    static void AnswerOpenBoxes(ULONG button)
    {
        // Dialogs are reported along with message boxes and are passed over here, as they are
        // cancelled by their own button.
        for (const WDRVBOX &b : Boxes())
            if (b.fOpen && !b.fDialog)
                WinDrvAnswerBox(b.hwnd, button);
    }
    // The open message box with that number, waited for.
    static HWND OpenBox(ULONG message)
    {
        // Gives 0 when no such box opens in the time Eventually allows, so callers have to test
        // the handle before answering.
        HWND box = 0;
        Eventually([&] {
            for (const WDRVBOX &b : Boxes())
                if (b.fOpen && !b.fDialog && b.ulMessage == message)
                    box = b.hwnd;
            return box != 0;
        });
        return box;
    }
    // Messages of that number the owner window has received.
    int Received(ULONG msg)
    {
        int n = 0;
        QMSG q{};
        // Counting removes the messages, so each call reports only those that came since the last.
        // After one call has answered 1, a following 0 shows that nothing was posted again.
        while (WinPeekMsg(hab_, &q, owner_, msg, msg, PM_REMOVE))
            ++n;
        return n;
    }
    static void Release()
    {
        World &w = World::Get();
        {
            std::lock_guard lock(w.m);
            w.release = true;
        }
        w.cv.notify_all();
    }
    // Names the owner window and the given message number, so that Received can count what the
    // close protocol posts.
    ASYNCCTLSTRUCT Waiter(ULONG msg) const { return ASYNCCTLSTRUCT{ASYNCCTLSTRUCT_STRUCT, 4, owner_, msg, 7, 8}; }
    static void Save(USHORT item, const std::vector<uint8_t> &bytes, USHORT key = 0)
    {
        World &w = World::Get();
        std::lock_guard lock(w.m);
        // Has to be called before Open for the dialog to find the value when it is filled.
        w.cfg[{item, key}] = bytes;
    }
    static void SaveSelections(const kqz::aucf::PrintDialogData &d)
    {
        const auto b = kqz::aucf::Encode(d);
        Save(AUCF_PRINT_DEFAULTS, std::vector<uint8_t>(b.begin(), b.end()));
    }
    static kqz::aucf::PrintDialogData AllOn(uint16_t pages = PM_PAGES_ALL)
    {
        kqz::aucf::PrintDialogData d;
        d.flags.fill(1);
        // Each pair of choices has one flag per button: flags 5 and 6 for history, 12 and 13 for
        // annotations. Clearing the second of each leaves the first choice on.
        d.flags[6] = d.flags[13] = 0; // the second history and annotation choices
        d.imageType = pages;
        return d;
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND owner_ = 0;
};

// ---- Entries ------------------------------------------------------------------------

TEST_F(PrintTest, EntriesRefuseWhatTheyCannotCopyAndStartNothing)
{
    struct Row {
        const char *name;
        std::function<ULONG(RCSTRUCT &)> call;
        int failAllocation;
        ULONG code;
        uintptr_t param1;
    };
    // Two entries of 17 bytes, terminators included, as the entry expects them in its list.
    const std::string ids = std::string(kDoc, 17) + std::string(kDoc2, 17);
    ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 6, 0, 19145, 0, 0};
    // Put into ulParam1 before each call. Qx3PrintItems must leave it alone when it refuses, while
    // Qx3PrintOpenItem must overwrite it with PM_NO_COMPLETION.
    const uintptr_t untouched = 4711;
    // A count of 70000 would shrink to 4464 in the record's 16 bits, so it must be refused, not
    // cut. Allocation 0 is the copy of the list or id, allocation 1 the record.
    const Row rows[] = {
        {"count 0", [&](RCSTRUCT &rc) { return Qx3PrintItems(nullptr, 0, ids.data(), &rc); }, -1, PM_RC_NO_ITEMS,
         untouched},
        {"count beyond the record's 16 bits",
         [&](RCSTRUCT &rc) { return Qx3PrintItems(nullptr, 70000, ids.data(), &rc); }, -1, PM_RC_NO_ITEMS, untouched},
        {"null list", [&](RCSTRUCT &rc) { return Qx3PrintItems(nullptr, 2, nullptr, &rc); }, -1, PM_RC_NULL_LIST,
         untouched},
        {"list copy fails", [&](RCSTRUCT &rc) { return Qx3PrintItems(nullptr, 2, ids.data(), &rc); }, 0,
         PM_RC_NO_MEMORY, untouched},
        {"record fails", [&](RCSTRUCT &rc) { return Qx3PrintItems(nullptr, 2, ids.data(), &rc); }, 1, PM_RC_NO_MEMORY,
         untouched},
        {"open item: null id", [&](RCSTRUCT &rc) { return Qx3PrintOpenItem(nullptr, nullptr, 0, 0, &a, &rc); }, -1,
         PM_RC_NULL_LIST, PM_NO_COMPLETION},
        {"open item: id copy fails", [&](RCSTRUCT &rc) { return Qx3PrintOpenItem(nullptr, kDoc, 0, 0, &a, &rc); }, 0,
         PM_RC_NO_MEMORY, PM_NO_COMPLETION},
        {"open item: record fails", [&](RCSTRUCT &rc) { return Qx3PrintOpenItem(nullptr, kDoc, 0, 0, &a, &rc); }, 1,
         PM_RC_NO_MEMORY, PM_NO_COMPLETION},
    };
    World &w = World::Get();
    for (const Row &row : rows) {
        // The counter starts anew for each row, as failAllocation names an allocation within one
        // call.
        w.allocations = 0;
        w.failAllocation = row.failAllocation;
        RCSTRUCT rc = Rc();
        rc.ulParam1 = untouched;
        EXPECT_EQ(row.call(rc), row.code) << row.name;
        EXPECT_EQ(rc.ulRC, row.code) << row.name;
        EXPECT_EQ(rc.ulParam1, row.param1) << row.name;
    }
    w.failAllocation = -1;
    // The working set of the viewer cannot be copied: the image services' code, nothing started.
    w.copyCode = 7033;
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Qx3PrintOpenItem(nullptr, kDoc, kViewerSet, kViewerPage, &a, &rc), 7033u);
    EXPECT_EQ(rc.ulParam1, PM_NO_COMPLETION);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(w.resourceCalls, 0) << "a manager thread ran";
}

TEST_F(PrintTest, ItemsTheLibraryCannotTypeCountAsNeither)
{
    // The unreadable id stands between readable ones, so the test also shows that a failed type
    // query does not end the counting.
    const HWND dlg = Open({kDoc, kUnreadable, kFolder, kDoc2});
    ASSERT_TRUE(dlg);
    const PMDATA *pm = Record(dlg);
    EXPECT_EQ(pm->sDocCount, 2);
    EXPECT_EQ(pm->sFolderCount, 1);
    // All four items stay in the request: 2 documents, 1 folder and 1 that counts as neither.
    EXPECT_EQ(pm->usItemCount, 4);
    EXPECT_EQ(pm->sRequestKind, PM_KIND_ITEMS);
    // The second entry starts at byte 17, and its id is kept although its type is unknown.
    EXPECT_EQ(std::string(pm->pItemList + 17, 16), kUnreadable);
}

TEST_F(PrintTest, OpenItemOffersTheCurrentPageOnlyWithAWorkingSet)
{
    World &w = World::Get();
    const HWND without = OpenItem(0);
    ASSERT_TRUE(without);
    EXPECT_FALSE(Usable(without, PM_ID_PAGE_CURRENT));
    EXPECT_TRUE(On(without, PM_ID_PAGE_ALL));
    EXPECT_EQ(Record(without)->sPageChoice, PM_PAGES_ALL);
    EXPECT_EQ(Record(without)->hWorkingSet, 0u);
    Press(without, PM_ID_CANCEL);

    // The cancelled dialog keeps number 0 in the list, so this one is number 1.
    const HWND with = OpenItem(kViewerSet, 1);
    ASSERT_TRUE(with);
    EXPECT_TRUE(Usable(with, PM_ID_PAGE_CURRENT));
    EXPECT_TRUE(On(with, PM_ID_PAGE_CURRENT));
    const PMDATA *pm = Record(with);
    EXPECT_EQ(pm->hWorkingSet, kCopySet);
    // The request must hold the page of the copy, 71, and not the viewer's 41, which belongs to a
    // set the viewer may close.
    EXPECT_EQ(pm->hCurrentPage, kCopyPage);
    EXPECT_STREQ(pm->szOpenItem, kDoc);
    Press(with, PM_ID_CANCEL);
    // The copy goes with the request; the viewer's own set is never touched.
    EXPECT_TRUE(Eventually([&] { return w.deleted == 1; }));
    EXPECT_EQ(w.started, 0);
}

TEST_F(PrintTest, AFailedFirstInitialisationIsNotRepeated)
{
    World &w = World::Get();
    w.resourcesCode = 6501;
    const int deletedBefore = w.deleted;
    // The second request meets the stored result of the failed initialisation. Both entries answer
    // 0, because the initialisation fails only later, on the request's own thread.
    for (int request = 1; request <= 2; ++request) {
        RCSTRUCT rc = Rc();
        ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 6, 0, 19145, 0, 0};
        // No dialog will come to wait for, so the entry is called directly and the deleted copy
        // serves as the sign that the request has ended.
        ASSERT_EQ(Qx3PrintOpenItem(nullptr, kDoc, kViewerSet, kViewerPage, &a, &rc), 0u);
        // The request's end frees its copy of the viewer's set.
        ASSERT_TRUE(Eventually([&] { return w.deleted == deletedBefore + request; })) << request;
    }
    // One call for two requests: the second took the kept failure and did not load the resources
    // again.
    EXPECT_EQ(w.resourceCalls, 1);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(RunningRequests(), 0u);
}

// ---- The close protocol ----------------------------------------------------------------

TEST_F(PrintTest, CloseWithNothingRunningAnswers9001AndPostsNothing)
{
    ASYNCCTLSTRUCT a = Waiter(kCloseMsg);
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Qx3RequestClosePrint(&a, &rc), 0u);
    EXPECT_EQ(rc.ulRC, 0u);
    // Nothing running is no error: the return code is 0 and only ulParam1 tells the caller that no
    // message will follow.
    EXPECT_EQ(rc.ulParam1, PM_CLOSE_NONE);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Received(kCloseMsg), 0);
}

TEST_F(PrintTest, TwoClosesAskOnceAndOnlyTheFirstCallersMessageFollowsTheLastRequest)
{
    // Two requests printing; No lets them finish by themselves.
    Press(Open({kDoc}, 0), PM_ID_PRINT);
    Press(Open({kDoc2}, 1), PM_ID_PRINT);
    World &w = World::Get();
    // Both requests must be printing before the close is asked for, or one of them would still be
    // a dialog and the case a different one.
    ASSERT_TRUE(Eventually([&] { return w.started == 2; }));
    ASYNCCTLSTRUCT first = Waiter(kCloseMsg), second = Waiter(kOtherCloseMsg);
    RCSTRUCT rc1 = Rc(), rc2 = Rc();
    EXPECT_EQ(Qx3RequestClosePrint(&first, &rc1), 0u);
    EXPECT_EQ(Qx3RequestClosePrint(&second, &rc2), 0u);
    EXPECT_EQ(rc1.ulParam1, PM_CLOSE_PENDING);
    // The second caller is told the same as the first, although the waiter's place is taken and
    // its own message will not be posted.
    EXPECT_EQ(rc2.ulParam1, PM_CLOSE_PENDING);
    const HWND box = OpenBox(kMsgCloseQuestion);
    ASSERT_TRUE(box);
    ASSERT_EQ(WinDrvAnswerBox(box, MBID_NO), NO_ERROR);
    // The print threads are still held at this point, so a message here would have come too early.
    EXPECT_EQ(Received(kCloseMsg), 0) << "posted while requests run";
    Release();
    ASSERT_TRUE(Eventually([&] { return Received(kCloseMsg) == 1; }));
    ASSERT_TRUE(Eventually([] { return RunningRequests() == 0; }));
    // The message counted above was removed from the queue, so anything found now is a second one.
    EXPECT_EQ(Received(kCloseMsg), 0) << "posted twice";
    EXPECT_EQ(Received(kOtherCloseMsg), 0);
    int questions = 0;
    for (const WDRVBOX &b : Boxes()) {
        EXPECT_FALSE(b.fOpen && b.ulMessage == kMsgCloseQuestion) << "asked again";
        questions += b.ulMessage == kMsgCloseQuestion && !b.fDialog;
    }
    // At most one, not exactly one, because the looks made by OpenBox may already have taken the
    // question off the list.
    EXPECT_LE(questions, 1) << "asked again";
    for (const World::Print &p : w.prints)
        EXPECT_FALSE(p.stopSeen);
    // The waiter was served: the next close finds nothing running.
    RCSTRUCT rc3 = Rc();
    Qx3RequestClosePrint(&first, &rc3);
    EXPECT_EQ(rc3.ulParam1, PM_CLOSE_NONE);
}

TEST_F(PrintTest, YesCancelsShownDialogsAndStopsPrintingRequests)
{
    World &w = World::Get();
    Press(Open({kDoc}, 0), PM_ID_PRINT);
    ASSERT_TRUE(Eventually([&] { return w.started == 1; }));
    // The second request stays at its dialog, so one Yes has to end a printing request and one
    // that has not started.
    const HWND shown = Open({kDoc2}, 1);
    ASSERT_TRUE(shown);
    ASYNCCTLSTRUCT a = Waiter(kCloseMsg);
    RCSTRUCT rc = Rc();
    ASSERT_EQ(Qx3RequestClosePrint(&a, &rc), 0u);
    EXPECT_EQ(rc.ulParam1, PM_CLOSE_PENDING);
    const HWND box = OpenBox(kMsgCloseQuestion);
    ASSERT_TRUE(box);
    ASSERT_EQ(WinDrvAnswerBox(box, MBID_YES), NO_ERROR);
    // Nothing released: the printing request ends on its stop flag, the other without printing.
    ASSERT_TRUE(Eventually([&] { return Received(kCloseMsg) == 1; }));
    EXPECT_TRUE(Eventually([] { return RunningRequests() == 0; }));
    // The count stays at 1: the request with the open dialog ended without handing anything to a
    // print thread.
    EXPECT_EQ(w.started, 1);
    std::lock_guard lock(w.m);
    ASSERT_EQ(w.prints.size(), 1u);
    EXPECT_TRUE(w.prints[0].stopSeen);
}

TEST_F(PrintTest, AShutdownsQuitAsksTheNamedWindowAndTheRequestGoesOn)
{
    World &w = World::Get();
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    // Read before Print is pressed, while the dialog and its record are sure to exist.
    const HMQ queue = Record(dlg)->hmqMgr;
    Press(dlg, PM_ID_PRINT);
    ASSERT_TRUE(Eventually([&] { return w.started == 1; }));
    // A quit message carrying a window in its second parameter asks that window to close, seen as
    // the WM_CLOSE below, and does not end the manager's loop.
    ASSERT_TRUE(WinPostQueueMsg(queue, WM_QUIT, MPVOID, MPFROMHWND(owner_)));
    ASSERT_TRUE(Eventually([&] { return Received(WM_CLOSE) == 1; }));
    EXPECT_EQ(RunningRequests(), 1u);
    Release();
    EXPECT_TRUE(Eventually([] { return RunningRequests() == 0; }));
}

// ---- The dialog -------------------------------------------------------------------------

TEST_F(PrintTest, PrivilegesAndTheRequestDecideWhichOptionsAreOffered)
{
    const std::set<USHORT> all{kPrivImages, kPrivFolderToc, kPrivIndexData, kPrivNotes, kPrivHistory};
    // The current page is not in this group: it is offered only for an open item with a working
    // set, and these requests are item lists.
    const std::vector<ULONG> images{PM_ID_IMAGES, PM_ID_PAGE_ALL, PM_ID_PAGE_RANGE, PM_ID_FIRST_PAGE, PM_ID_LAST_PAGE},
        annotations{PM_ID_ANNOTATIONS, PM_ID_ANNOT_KIND_A, PM_ID_ANNOT_KIND_B};
    // One row per mix of privileges and items. The last member tells whether Print itself is
    // usable, which it is not when nothing at all can be chosen.
    struct Row {
        const char *name;
        std::set<USHORT> granted;
        std::vector<const char *> items;
        std::vector<ULONG> enabled, disabled;
        bool print;
    };
    const auto with = [](std::vector<ULONG> a, const std::vector<ULONG> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Without 164 the images, pages and annotations go together. Folder contents stay offered
    // without 161, which takes away only the table of contents.
    const Row rows[] = {
        {"everything, one document",
         all,
         {kDoc},
         with(with(images, annotations), {PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY, PM_ID_HISTORY_1}),
         {PM_ID_FOLDER_TOC, PM_ID_FOLDER_CONTENTS, PM_ID_PAGE_CURRENT},
         true},
        {"without 164",
         {kPrivFolderToc, kPrivIndexData, kPrivNotes, kPrivHistory},
         {kDoc},
         {PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY},
         with(with(images, annotations), {PM_ID_PAGE_CURRENT}),
         true},
        {"without 164 and the text pages",
         {kPrivFolderToc},
         {kDoc},
         {},
         with(with(images, annotations), {PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY}),
         false},
        {"a folder and a document", all, {kDoc, kFolder}, {PM_ID_FOLDER_TOC, PM_ID_FOLDER_CONTENTS}, {}, true},
        {"a folder without 161",
         {kPrivImages, kPrivIndexData},
         {kFolder, kDoc},
         {PM_ID_FOLDER_CONTENTS, PM_ID_INDEX_DATA},
         {PM_ID_FOLDER_TOC, PM_ID_NOTES, PM_ID_HISTORY, PM_ID_HISTORY_1},
         true},
    };
    World &w = World::Get();
    size_t n = 0;
    for (const Row &row : rows) {
        {
            std::lock_guard lock(w.m);
            // Set before the request is made, because the dialog asks for the privileges while it
            // is being filled.
            w.granted = row.granted;
        }
        const HWND dlg = Open(row.items, n++);
        ASSERT_TRUE(dlg) << row.name;
        for (ULONG id : row.enabled)
            EXPECT_TRUE(Usable(dlg, id)) << row.name << ": " << id;
        for (ULONG id : row.disabled)
            EXPECT_FALSE(Usable(dlg, id)) << row.name << ": " << id;
        EXPECT_EQ(Usable(dlg, PM_ID_PRINT), row.print) << row.name;
        Press(dlg, PM_ID_CANCEL);
        ASSERT_TRUE(Eventually([] { return RunningRequests() == 0; })) << row.name;
    }
}

TEST_F(PrintTest, FoldersAloneOfferPagesAndAnnotationsOnlyWithTheirContents)
{
    kqz::aucf::PrintDialogData d = AllOn();
    // All else is saved as on, so what is disabled below is disabled by the missing contents
    // alone.
    d.flags[8] = 0; // contents
    SaveSelections(d);
    const HWND dlg = Open({kFolder});
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(On(dlg, PM_ID_FOLDER_CONTENTS));
    EXPECT_FALSE(Usable(dlg, PM_ID_IMAGES));
    EXPECT_FALSE(Usable(dlg, PM_ID_ANNOTATIONS));
    PMDATA *pm = Record(dlg);
    ClickAndWait(dlg, PM_ID_FOLDER_CONTENTS, [&] { return pm->fFolderContents == 1; });
    // The record changes before the dependent controls do, so their state is waited for
    // separately.
    EXPECT_TRUE(Eventually([&] { return Usable(dlg, PM_ID_IMAGES) && Usable(dlg, PM_ID_ANNOTATIONS); }));
    EXPECT_TRUE(Usable(dlg, PM_ID_PAGE_RANGE));
    ClickAndWait(dlg, PM_ID_FOLDER_CONTENTS, [&] { return pm->fFolderContents == 0; });
    EXPECT_FALSE(Usable(dlg, PM_ID_IMAGES));
    EXPECT_FALSE(Usable(dlg, PM_ID_ANNOTATIONS));
    EXPECT_FALSE(Usable(dlg, PM_ID_ANNOT_KIND_B));
}

TEST_F(PrintTest, CodePage1381TakesAwayNotesAndAnnotationsWhateverWasSaved)
{
    {
        std::lock_guard lock(World::Get().m);
        // Changed before the request, so the module sees it when it sets itself up. SetUp puts 850
        // back for the next test.
        World::Get().codePage = kCodePageNoNotes;
    }
    SaveSelections(AllOn());
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    for (ULONG id : {PM_ID_NOTES, PM_ID_ANNOTATIONS, PM_ID_ANNOT_KIND_A, PM_ID_ANNOT_KIND_B}) {
        EXPECT_FALSE(Usable(dlg, id)) << id;
        EXPECT_FALSE(On(dlg, id)) << id;
    }
    const PMDATA *pm = Record(dlg);
    // The record has to agree with the controls, as the print thread reads the record.
    EXPECT_EQ(pm->fNotes, 0u);
    EXPECT_EQ(pm->fAnnotations, 0u);
    EXPECT_TRUE(On(dlg, PM_ID_IMAGES));
    EXPECT_TRUE(Usable(dlg, PM_ID_INDEX_DATA));
}

TEST_F(PrintTest, TheFirstRequestEverHasEverythingOnAndIsCentred)
{
    // A document and a folder together, so that the options of both kinds are offered.
    const HWND dlg = Open({kDoc, kFolder});
    ASSERT_TRUE(dlg);
    for (ULONG id :
         {PM_ID_IMAGES, PM_ID_PAGE_ALL, PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY, PM_ID_HISTORY_1, PM_ID_FOLDER_TOC,
          PM_ID_FOLDER_CONTENTS, PM_ID_ANNOTATIONS, PM_ID_ANNOT_KIND_A, PM_ID_ANNOT_KIND_B, PM_ID_ANNOT_CHOICE_1})
        EXPECT_TRUE(On(dlg, id)) << id;
    for (ULONG id : {PM_ID_PAGE_CURRENT, PM_ID_PAGE_RANGE, PM_ID_HISTORY_2, PM_ID_ANNOT_CHOICE_2})
        EXPECT_FALSE(On(dlg, id)) << id;
    SWP swp{};
    ASSERT_EQ(WinDrvQueryPos(dlg, &swp), NO_ERROR);
    const LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // Two pixels of play allow for the halves lost when odd sizes are divided by 2.
    EXPECT_NEAR(swp.x + swp.cx / 2, cx / 2, 2);
    EXPECT_NEAR(swp.y + swp.cy / 2, cy / 2, 2);
    const PMDATA *pm = Record(dlg);
    EXPECT_EQ(pm->sPageChoice, PM_PAGES_ALL);
    // Nine flags of 1 each add up to 9, so one that is off makes the sum fall short.
    EXPECT_EQ(pm->fImages + pm->fIndexData + pm->fNotes + pm->fHistory + pm->fFolderTOC + pm->fFolderContents +
                  pm->fAnnotations + pm->fAnnotKindA + pm->fAnnotKindB,
              9u);
    EXPECT_TRUE(Usable(dlg, PM_ID_PRINT));
    // A picture of the dialog is written only when the variable names a directory. Without it the
    // test does the same checks and leaves no file.
    if (const char *dir = std::getenv("KQZ_SHOT_OUT")) {
        EXPECT_EQ(WinDrvGrab(dlg, (std::string(dir) + "/client-print.png").c_str()), NO_ERROR);
    }
}

TEST_F(PrintTest, TheSavedProfileIsChosenAndAGoneOneGivesTheFirstInOrder)
{
    struct Row {
        const char *saved;
        const char *chosen;
    };
    // With nothing saved, or a name not in the list, the first in sorted order is taken, not the
    // first the services returned. The last row shows that case counts: pdf a4 does not match PDF
    // A4.
    const Row rows[] = {{nullptr, "Letter"}, {"PDF A4", "PDF A4"}, {"Gone", "Letter"}, {"pdf a4", "Letter"}};
    size_t n = 0;
    for (const Row &row : rows) {
        {
            std::lock_guard lock(World::Get().m);
            // The row with a null name needs the setting to be absent, which is not the same as
            // saved but empty.
            World::Get().cfg.erase({AUCF_DEFAULT_POP, 0});
        }
        // Saved without a terminator, as the module itself writes it, so reading has to rely on
        // the length.
        if (row.saved)
            Save(AUCF_DEFAULT_POP, std::vector<uint8_t>(row.saved, row.saved + std::strlen(row.saved)));
        const HWND dlg = Open({kDoc}, n++);
        ASSERT_TRUE(dlg);
        std::vector<std::string> lines;
        char buf[1024] = {};
        ULONG count = 0;
        ASSERT_EQ(WinDrvQueryLines(Ctl(dlg, PM_ID_PROFILES), buf, sizeof buf, &count), NO_ERROR);
        EXPECT_EQ(std::string(buf), "Letter\nOffice\nPDF A4\n");
        EXPECT_EQ(Text(dlg, PM_ID_PROFILES), row.chosen) << (row.saved ? row.saved : "(none)");
        Press(dlg, PM_ID_CANCEL);
        ASSERT_TRUE(Eventually([] { return RunningRequests() == 0; }));
    }
}

TEST_F(PrintTest, NoProfilesShowsItsMessageAndTheRequestEnds)
{
    {
        std::lock_guard lock(World::Get().m);
        World::Get().profiles.clear();
    }
    RCSTRUCT rc = Rc();
    // Called directly and not through Open, which would wait for a dialog that does not come. The
    // literal's 16 characters and terminator make up the one list entry.
    ASSERT_EQ(Qx3PrintItems(nullptr, 1, kDoc, &rc), 0u);
    // The module's own code for this case is also the number of the box it shows.
    const HWND box = OpenBox(PM_RC_NO_PROFILES);
    ASSERT_TRUE(box);
    WinDrvAnswerBox(box, MBID_OK);
    EXPECT_TRUE(Eventually([] { return RunningRequests() == 0; }));
    EXPECT_EQ(World::Get().started, 0);
}

TEST_F(PrintTest, PrintHandsTheChoicesOverAndSavesThem)
{
    World &w = World::Get();
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    PMDATA *pm = Record(dlg);
    // Each click is waited for in the record before the next, so the values handed over below are
    // known to be the clicked ones.
    ClickAndWait(dlg, PM_ID_NOTES, [&] { return pm->fNotes == 0; });
    ClickAndWait(dlg, PM_ID_HISTORY_2, [&] { return pm->sHistoryChoice == 2; });
    ClickAndWait(dlg, PM_ID_ANNOT_CHOICE_2, [&] { return pm->sAnnotChoice == 2; });
    Press(dlg, PM_ID_PRINT);
    ASSERT_TRUE(Eventually([&] { return w.started == 1; }));
    {
        std::lock_guard lock(w.m);
        const World::Print &p = w.prints[0];
        EXPECT_EQ(p.profile, "Letter");
        EXPECT_EQ(p.notes, 0u);
        EXPECT_EQ(p.images, 1u);
        EXPECT_EQ(p.historyChoice, 2);
        EXPECT_EQ(p.annotChoice, 2);
        // The module saves before printing starts, so the settings are there once started is 1. A
        // missing one makes at() throw and fails the test.
        const auto &pop = w.cfg.at({AUCF_DEFAULT_POP, 0});
        EXPECT_EQ(std::string(pop.begin(), pop.end()), "Letter");
        const auto saved = kqz::aucf::DecodePrintDialogData(w.cfg.at({AUCF_PRINT_DEFAULTS, 0}));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->flags[0], 1u);
        EXPECT_EQ(saved->flags[3], 0u);                          // notes
        // The two flags read as digits: first choice on gives 10, second choice on gives 1, and
        // both or neither would give 11 or 0.
        EXPECT_EQ(saved->flags[5] * 10 + saved->flags[6], 1u);   // history choice 2
        EXPECT_EQ(saved->flags[12] * 10 + saved->flags[13], 1u); // annotation choice 2
        EXPECT_EQ(saved->imageType, PM_PAGES_ALL);
        // The position is stored under the dialog's own key, apart from the other placements of
        // the same item.
        const auto place = kqz::aucf::DecodeWindowPlacement(w.cfg.at({AUCF_WINDOW_PLACEMENT, PM_WINKEY_DIALOG}));
        ASSERT_TRUE(place);
        EXPECT_GT(place->cx, 0);
        EXPECT_GT(place->cy, 0);
    }
    Release();
}

TEST_F(PrintTest, TheSavedPositionIsUsedWhenItHasASize)
{
    struct Row {
        int32_t x, y, cx, cy;
        bool used;
    };
    // A position is used only if both width and height are set. With either of them 0 the dialog
    // is centred, and the saved x and y are ignored as well.
    const Row rows[] = {{40, 30, 500, 400, true}, {40, 30, 0, 400, false}, {40, 30, 500, 0, false}};
    size_t n = 0;
    for (const Row &row : rows) {
        kqz::aucf::WindowPlacement place{};
        place.x = row.x;
        place.y = row.y;
        place.cx = row.cx;
        place.cy = row.cy;
        const auto bytes = kqz::aucf::Encode(place);
        Save(AUCF_WINDOW_PLACEMENT, std::vector<uint8_t>(bytes.begin(), bytes.end()), PM_WINKEY_DIALOG);
        const HWND dlg = Open({kDoc}, n++);
        ASSERT_TRUE(dlg);
        SWP swp{};
        ASSERT_EQ(WinDrvQueryPos(dlg, &swp), NO_ERROR);
        const LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        if (row.used) {
            EXPECT_EQ(swp.x, row.x);
            EXPECT_EQ(swp.y, row.y);
        } else {
            EXPECT_NEAR(swp.x + swp.cx / 2, cx / 2, 2) << row.cx << "x" << row.cy << " is not centred";
        }
        Press(dlg, PM_ID_CANCEL);
        ASSERT_TRUE(Eventually([] { return RunningRequests() == 0; }));
    }
}

TEST_F(PrintTest, SetOptionsRenamesTheChosenEntryWithTheAnsweredName)
{
    World &w = World::Get();
    std::string adjusted;
    // Replaces a single entry of the table. It refers to a local of this test, and the next SetUp
    // takes it out again with the rest.
    P().adjustProfile = [&w, &adjusted](const char *name, char **answered) -> ULONG {
        std::lock_guard lock(w.m);
        adjusted = name;
        *answered = static_cast<char *>(std::malloc(16));
        std::strcpy(*answered, "Letter 2");
        // Tracked like a profile list, so that freeMem has to be called for the answered name too.
        w.blocks.push_back(*answered);
        return 0;
    };
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    ASSERT_EQ(Text(dlg, PM_ID_PROFILES), "Letter");
    Press(dlg, PM_ID_SET_OPTIONS);
    // The new name stands in the box without the list being read again, and it is the one handed
    // to the print thread below.
    ASSERT_TRUE(Eventually([&] { return Text(dlg, PM_ID_PROFILES) == "Letter 2"; })) << Text(dlg, PM_ID_PROFILES);
    {
        std::lock_guard lock(w.m);
        EXPECT_EQ(adjusted, "Letter");
        // Empty means both blocks came back: the profile list of the dialog and the answered name.
        EXPECT_TRUE(w.blocks.empty()) << "the answered name was not given back";
    }
    Press(dlg, PM_ID_PRINT);
    ASSERT_TRUE(Eventually([&] { return w.started == 1; }));
    std::lock_guard lock(w.m);
    EXPECT_EQ(w.prints[0].profile, "Letter 2");
}

TEST_F(PrintTest, OptionsTheUserMayNotChooseAreNotHandedOverButStaySaved)
{
    World &w = World::Get();
    {
        std::lock_guard lock(w.m);
        // Index data only, while the saved choices have everything on, so the two disagree for
        // most options.
        w.granted = {kPrivIndexData};
    }
    SaveSelections(AllOn());
    const HWND dlg = Open({kDoc, kFolder});
    ASSERT_TRUE(dlg);
    // A choice the user may not make is shown as it was saved, but cannot be changed. What is
    // printed is narrowed only when the request is handed over.
    ASSERT_TRUE(On(dlg, PM_ID_IMAGES));
    ASSERT_FALSE(Usable(dlg, PM_ID_IMAGES));
    Press(dlg, PM_ID_PRINT);
    ASSERT_TRUE(Eventually([&] { return w.started == 1; }));
    std::lock_guard lock(w.m);
    const World::Print &p = w.prints[0];
    EXPECT_EQ(p.index, 1u);
    EXPECT_EQ(p.contents, 1u) << "folder contents need no privilege";
    for (const auto &[name, value] : {std::pair{"images", p.images},
                                      {"notes", p.notes},
                                      {"history", p.history},
                                      {"table of contents", p.toc},
                                      {"annotations", p.annotations},
                                      {"first kind", p.kindA},
                                      {"second kind", p.kindB}})
        EXPECT_EQ(value, 0u) << name;
    const auto saved = kqz::aucf::DecodePrintDialogData(w.cfg.at({AUCF_PRINT_DEFAULTS, 0}));
    ASSERT_TRUE(saved);
    // Saving the narrowed values would turn the options off for good, even after the privilege is
    // given back.
    EXPECT_EQ(*saved, AllOn()) << "the person's choices are kept for a later print";
}

TEST_F(PrintTest, PageRangesAreCheckedOnPrint)
{
    struct Row {
        const char *first, *last;
        bool accepted;
        USHORT firstPage, lastPage;
    };
    // 0 and an empty field both mean no bound and are handed over as 0, so 5 to 0 is accepted.
    // Only 7 to 3, with both ends given, is backwards.
    const Row rows[] = {
        {"0", "5", true, 0, 5}, {"5", "0", true, 5, 0},  {"3", "3", true, 3, 3},
        {"", "", true, 0, 0},   {"7", "3", false, 0, 0},
    };
    World &w = World::Get();
    size_t n = 0;
    for (const Row &row : rows) {
        const std::string name = std::string(row.first) + " to " + row.last;
        const HWND dlg = Open({kDoc}, n++);
        ASSERT_TRUE(dlg) << name;
        PMDATA *pm = Record(dlg);
        ClickAndWait(dlg, PM_ID_PAGE_RANGE, [&] { return pm->sPageChoice == PM_PAGES_RANGE; });
        // The fields hold the last print's range: emptied as a person would first.
        const std::string erase = "{End}{Back}{Back}{Back}";
        ASSERT_EQ(WinDrvType(Ctl(dlg, PM_ID_FIRST_PAGE), (erase + row.first).c_str()), NO_ERROR);
        ASSERT_EQ(WinDrvType(Ctl(dlg, PM_ID_LAST_PAGE), (erase + row.last).c_str()), NO_ERROR);
        ASSERT_TRUE(Eventually([&] { return Text(dlg, PM_ID_LAST_PAGE) == row.last; })) << name;
        // Prints add up over the rows, so the check is for one more than before.
        const int before = w.started;
        Press(dlg, PM_ID_PRINT);
        if (row.accepted) {
            ASSERT_TRUE(Eventually([&] { return w.started == before + 1; })) << name;
            std::lock_guard lock(w.m);
            EXPECT_EQ(w.prints.back().pageChoice, PM_PAGES_RANGE) << name;
            EXPECT_EQ(w.prints.back().first, row.firstPage) << name;
            EXPECT_EQ(w.prints.back().last, row.lastPage) << name;
        } else {
            const HWND box = OpenBox(kMsgRangeBackwards);
            ASSERT_TRUE(box) << name;
            WinDrvAnswerBox(box, MBID_OK);
            // The dialog stays with the person's values.
            EXPECT_TRUE(WinIsWindow(0, dlg));
            // The refused values stay in the fields for the person to correct.
            EXPECT_EQ(Text(dlg, PM_ID_FIRST_PAGE), row.first);
            EXPECT_EQ(w.started, before) << name;
            Press(dlg, PM_ID_CANCEL);
        }
        Release();
        ASSERT_TRUE(Eventually([] { return RunningRequests() == 0; })) << name;
        std::lock_guard lock(w.m);
        // Held again for the next row, but only after this row's request has ended, or its print
        // thread could miss the release.
        w.release = false;
    }
}

TEST_F(PrintTest, PageFieldsTakeThreeDigitsAndRefuseBlanksAndLetters)
{
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    World &w = World::Get();
    const HWND field = Ctl(dlg, PM_ID_FIRST_PAGE);
    // The letter a, two blanks and x are refused, which makes 4 alarms. 1, 2 and 3 fill the field,
    // and the fourth digit is dropped by the length limit without an alarm.
    ASSERT_EQ(WinDrvType(field, "1a{Space}2 x34"), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return w.alarms == 4; })) << w.alarms;
    EXPECT_TRUE(Eventually([&] { return Text(dlg, PM_ID_FIRST_PAGE) == "123"; })) << Text(dlg, PM_ID_FIRST_PAGE);
    // Editing keys are no characters: they reach the field.
    ASSERT_EQ(WinDrvType(field, "{Back}9"), NO_ERROR);
    // Back turns 123 into 12 and the 9 makes it 129. The count of alarms must still be 4
    // afterwards.
    EXPECT_TRUE(Eventually([&] { return Text(dlg, PM_ID_FIRST_PAGE) == "129"; })) << Text(dlg, PM_ID_FIRST_PAGE);
    EXPECT_EQ(w.alarms, 4);
}

TEST_F(PrintTest, FocusIntoAPageFieldChoosesTheRange)
{
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    PMDATA *pm = Record(dlg);
    ASSERT_EQ(pm->sPageChoice, PM_PAGES_ALL);
    // Tabbing through the dialog, as a person does, until a page field has the focus.
    const HWND first = Ctl(dlg, PM_ID_FIRST_PAGE), last = Ctl(dlg, PM_ID_LAST_PAGE);
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    // The bound keeps the test from going round for ever if no page field can be reached by
    // tabbing.
    for (int tabs = 0; tabs < 40 && focus != first && focus != last; ++tabs) {
        const HWND before = focus;
        ASSERT_EQ(WinDrvType(dlg, "{Tab}"), NO_ERROR);
        // The result is not looked at: focus is set inside the condition, and if it did not move
        // the loop simply presses Tab again.
        Eventually([&] { return (focus = WinQueryFocus(HWND_DESKTOP)) != before; });
        if (focus != first && focus != last) {
            // Passing over the other controls must not change the choice, so it is checked at each
            // stop on the way.
            EXPECT_EQ(pm->sPageChoice, PM_PAGES_ALL) << "chosen before a page field had the focus";
        }
    }
    ASSERT_TRUE(focus == first || focus == last) << "no page field reached";
    EXPECT_TRUE(Eventually([&] { return pm->sPageChoice == PM_PAGES_RANGE; }));
    EXPECT_TRUE(On(dlg, PM_ID_PAGE_RANGE));
    EXPECT_FALSE(On(dlg, PM_ID_PAGE_ALL));
}

TEST_F(PrintTest, ClearBringsBackTheSavedChoices)
{
    // The saved state differs from the defaults in notes, page choice and both bounds, so Clear
    // cannot pass by going back to the defaults.
    kqz::aucf::PrintDialogData d = AllOn(PM_PAGES_RANGE);
    d.flags[3] = 0; // notes
    d.fromPage = 2;
    d.toPage = 4;
    SaveSelections(d);
    const HWND dlg = Open({kDoc});
    ASSERT_TRUE(dlg);
    PMDATA *pm = Record(dlg);
    EXPECT_EQ(Text(dlg, PM_ID_FIRST_PAGE), "2");
    EXPECT_EQ(Text(dlg, PM_ID_LAST_PAGE), "4");
    EXPECT_TRUE(On(dlg, PM_ID_PAGE_RANGE));
    ClickAndWait(dlg, PM_ID_NOTES, [&] { return pm->fNotes == 1; });
    ClickAndWait(dlg, PM_ID_PAGE_ALL, [&] { return pm->sPageChoice == PM_PAGES_ALL; });
    ClickAndWait(dlg, PM_ID_IMAGES, [&] { return pm->fImages == 0; });
    // Annotations and page choice depend on the images, so both go with them and must come back
    // when Clear turns the images on again.
    EXPECT_FALSE(Usable(dlg, PM_ID_ANNOTATIONS));
    EXPECT_FALSE(Usable(dlg, PM_ID_PAGE_RANGE));
    Press(dlg, PM_ID_CLEAR);
    // Waits for values at both ends of the record: notes go back to off and images to on.
    ASSERT_TRUE(Eventually([&] { return pm->fNotes == 0 && pm->fImages == 1; }));
    EXPECT_FALSE(On(dlg, PM_ID_NOTES));
    EXPECT_TRUE(On(dlg, PM_ID_IMAGES));
    EXPECT_TRUE(Usable(dlg, PM_ID_ANNOTATIONS));
    EXPECT_TRUE(On(dlg, PM_ID_PAGE_RANGE));
    EXPECT_EQ(pm->sPageChoice, PM_PAGES_RANGE);
    EXPECT_EQ(Text(dlg, PM_ID_FIRST_PAGE), "2");
    // Cancel leaves what was saved as it was.
    Press(dlg, PM_ID_CANCEL);
    ASSERT_TRUE(Eventually([] { return RunningRequests() == 0; }));
    std::lock_guard lock(World::Get().m);
    // The default profile is written by Print alone, so after Cancel there must be no such
    // setting.
    EXPECT_EQ(World::Get().cfg.count({AUCF_DEFAULT_POP, 0}), 0u);
}

TEST_F(PrintTest, AProfileBoxNamingNoProfileKeepsTheRecordsName)
{
    World &w = World::Get();
    const char *texts[] = {"", "Nonesuch"};
    size_t n = 0;
    for (const char *text : texts) {
        const HWND dlg = Open({kDoc}, n++);
        ASSERT_TRUE(dlg) << text;
        PMDATA *pm = Record(dlg);
        // A name that is in neither the list nor the box, so if it reaches the print thread it can
        // only have come from the record.
        std::strcpy(pm->szProfileName, "Kept");
        ASSERT_TRUE(WinSetDlgItemText(dlg, PM_ID_PROFILES, text));
        const int before = w.started;
        Press(dlg, PM_ID_PRINT);
        // Printing starts all the same.
        ASSERT_TRUE(Eventually([&] { return w.started == before + 1; })) << text;
        std::lock_guard lock(w.m);
        EXPECT_EQ(w.prints.back().profile, "Kept") << text;
        EXPECT_EQ(w.cfg.count({AUCF_DEFAULT_POP, 0}), 0u) << text << ": a name saved";
        // The selections are saved all the same: a box without a valid name holds back only the
        // default profile.
        EXPECT_EQ(w.cfg.count({AUCF_PRINT_DEFAULTS, 0}), 1u) << text;
    }
}

} // namespace

namespace {

// The viewer's document copied by the real working-set module: the copy is a
// document of its own, the shown page is the same page of the copy, and the
// copy goes without touching the viewer's document.
class OpenItemCopy : public FreshRoot, protected WsCalls {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        // The entry points used below, such as create, load and find, are filled in by this call,
        // so it has to come first.
        LoadCalls();
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        ASSERT_EQ(create(0, 0, 0, &set_, &rc), 0u);
        std::vector<kqz::pagestest::PageSpec> pages(3);
        // Different seeds give pages that differ from each other.
        for (uint32_t i = 0; i < 3; ++i)
            pages[i].seed = 10 + i;
        const std::string tiff = kqz::pagestest::MakeTiff(pages);
        // The block only points into the local string, which therefore has to live until load
        // returns.
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(tiff.size()), const_cast<char *>(tiff.data())};
        ASSERT_EQ(
            load(SIMWS_LOAD_OBJECT, 1, SIMWS_WHERE_APPEND, set_, nullptr, SIMWS_SRC_MEMORY, &mem, &doc_, nullptr, &rc),
            0u);
    }
    void TearDown() override
    {
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        del(set_, SIMWS_DEL_OBJECT, &rc);
        FreeCalls();
        FreshRoot::TearDown();
    }
    // Indexes count from 0, so 1 asks for the second page under the given parent.
    ULONG Page(ULONG parent, ULONG at)
    {
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        ULONG page = 0;
        EXPECT_EQ(find(1, SIMWS_FIND_PAGE, parent, at, parent, &page, &rc), 0u);
        return page;
    }
    ULONG Pages(ULONG h)
    {
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        ULONG n = 0;
        EXPECT_EQ(query(h, 0, SIMWS_Q_PAGES, &n, &rc), 0u);
        return n;
    }
    ULONG set_ = 0, doc_ = 0;
};

TEST_F(OpenItemCopy, TheShownPageIsFoundInTheCopy)
{
    // The real table is built directly and not taken from P(), which may still hold the fakes of
    // the tests above.
    const Ports real = RealPorts();
    // The viewer hands over its document, or a set holding it.
    for (const ULONG viewed : {doc_, set_}) {
        // The same second page is shown in both rounds. In the document its position is asked for.
        // Where that query fails, as for a set, the pages are walked to index 1, which gives
        // position 2.
        const ULONG shown = Page(doc_, 1);
        ULONG copy = 0, copyPage = 0;
        ASSERT_EQ(real.copyOpenItem(viewed, shown, &copy, &copyPage), 0u) << viewed;
        EXPECT_NE(copy, viewed);
        EXPECT_NE(copyPage, shown);
        EXPECT_EQ(Pages(copy), 3u);
        // Looked up again by its place, which shows that the handle belongs to the copy and to the
        // right page in it.
        EXPECT_EQ(copyPage, Page(copy, 1)) << "not the second page of the copy";
        real.deleteWorkingSet(copy);
        EXPECT_EQ(Pages(doc_), 3u) << "the viewer's document changed";
    }
    // A page the viewer's document does not hold: no copy is left behind.
    ULONG copy = 0, copyPage = 0;
    // The set's own handle is no page, so the walk does not meet it. The copy already made is
    // deleted, and its handle comes back as 0.
    EXPECT_NE(real.copyOpenItem(doc_, set_, &copy, &copyPage), 0u);
    EXPECT_EQ(copy, 0u);
}

} // namespace
