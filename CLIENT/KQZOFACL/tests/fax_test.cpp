// Fax requests with the library and the image services played by the tests
// and a send module of the tests in the root: the entries' codes, the device
// query, the image file of a working set (its name, never over a file that
// stands, the caller's message before it goes), the send records of an item
// request, the one box of a failed request, and the close protocol.
#include "sendkit.h"

#include "fixture.h"

#include "kqz/dos_proc.h"
#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::fa;
namespace fs = std::filesystem;
namespace fx = kqz::fax;

// Runs the fax entries with fake ports whose answers and observations live in one World, shared by
// the test thread and the request threads under its mutex. SetUp resets World, installs the ports
// and a send module, and makes an owner window. The helpers FaxItems and FaxWorkingSet start
// requests and count the accepted ones, and AllEnded waits until the module's count of ended
// requests has grown by that number. Records, boxes and files are mostly checked after that wait,
// since a request still running could change them.
constexpr const char *kDoc1 = "A1001001A01A01A1", *kDoc2 = "A1001001A01A01A2", *kDoc3 = "A1001001A01A01A3";
constexpr ULONG kScanDoneMsg = 18104;

// What the tests' library and image services answer, and what they saw.
struct World {
    std::mutex m;
    std::vector<std::string> documents; // the decomposition's result
    USHORT decomposeCode = 0;
    std::map<std::string, std::string> names;
    UserInfo user{"USERA", "LIBSAMPLE", "KQZCLIENT"};
    // The length is given because the text has a zero byte in it: built from the pointer alone,
    // the string would stop after 3 bytes instead of holding all 9.
    std::string pages = std::string("II*\0pages", 9);
    ULONG storeCode = 0;
    // Index of the allocation that fails, counted from 0; -1 matches none.
    long failAllocation = -1;
    // Atomic because the allocate port counts without taking the mutex.
    std::atomic<long> allocations{0};
    // Each caller's message: whether the image file stood when it was posted.
    struct Post {
        HWND hwnd;
        ULONG msg;
        uintptr_t p1, p2;
        bool fileStood;
    };
    std::vector<Post> posts;
    // Full path of the image file a test expects; the notify port looks for it when the caller's
    // message is posted.
    std::string lastFile;
    static World &Get()
    {
        // Built at first use and kept until the process ends, so the references held by the ports
        // stay valid for request threads as well.
        static World w;
        return w;
    }
};

OUTPUTITEM *ListOf(const std::vector<std::string> &ids)
{
    // Without ids the head stays null, which plays a selection with nothing to fax.
    OUTPUTITEM *head = nullptr;
    for (const std::string &id : ids)
        AddItemToList(&head, id.c_str(), PMTEXT_TYPE_DOCUMENT, 0);
    return head;
}

Ports FakePorts()
{
    // Starts from the real ports, so a call not replaced below, such as the loading of the
    // resources, stays real.
    Ports p = RealPorts();
    World &w = World::Get();
    // Ignores the ids it is given and answers with World's documents. The list is filled even when
    // the code is not 0, so a failed decomposition can be played with a list beside it.
    p.decompose = [&w](SIMSESSION *, const char *, USHORT, OUTPUTITEM **list, USHORT *count) -> USHORT {
        std::lock_guard lock(w.m);
        *list = ListOf(w.documents);
        *count = static_cast<USHORT>(w.documents.size());
        return w.decomposeCode;
    };
    // Asks count first because indexing a map with an unknown id would add an empty name for it.
    // An id without a name gives "Item " and the id.
    p.itemName = [&w](SIMSESSION *, const char *id, std::string *name) -> USHORT {
        std::lock_guard lock(w.m);
        *name = w.names.count(id) ? w.names[id] : std::string("Item ") + id;
        return 0;
    };
    p.userInfo = [&w](SIMSESSION *, UserInfo *u) -> ULONG {
        std::lock_guard lock(w.m);
        *u = w.user;
        return 0;
    };
    p.storeWorkingSet = [&w](ULONG, std::string *bytes) -> ULONG {
        std::lock_guard lock(w.m);
        *bytes = w.pages;
        return w.storeCode;
    };
    // Records the message instead of posting it, so a working set's message is found through Posts
    // and does not reach the owner window.
    p.notify = [&w](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
        std::lock_guard lock(w.m);
        // The file the last dialog saw, or any SCAN file of the folder.
        bool stood = false;
        const fs::path work = fs::path(getenv("KQZROOT")) / "WORK";
        // With the error code, a missing WORK folder gives an empty walk instead of an exception
        // on the request's thread.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(work, ec))
            stood = stood || e.path().string() == w.lastFile;
        // A test that names no file in lastFile gets true here whatever the folder holds, so
        // fileStood tells something only when lastFile is set.
        w.posts.push_back({hwnd, msg, reinterpret_cast<uintptr_t>(mp1), reinterpret_cast<uintptr_t>(mp2),
                           stood || w.lastFile.empty()});
    };
    // The old count is compared, so the first call has number 0: with failAllocation at 1, the
    // first allocation succeeds and the second fails.
    p.allocate = [&w](size_t) { return w.allocations++ != w.failAllocation; };
    return p;
}

bool Eventually(const std::function<bool()> &f)
{
    // Asks before it sleeps, then every 10 ms, for about 30 seconds at most. The condition may run
    // many times, so one that uses up what it reads, as Boxes does, must give its answer from a
    // single look.
    for (int i = 0; i < 3000; ++i) {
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
    // A value the tests do not expect back, so an entry that leaves ulParam1 alone is noticed.
    rc.ulParam1 = 77;
    return rc;
}

std::string Ids(const std::vector<const char *> &ids)
{
    std::string s;
    // Takes 17 bytes from each pointer: the 16 characters of an id such as kDoc1 and its ending
    // zero. A shorter literal would be read past its end.
    for (const char *id : ids)
        s.append(id, PMTEXT_ITEMID_SIZE);
    return s;
}

class FaxRequests : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZBOXANSWERS", "", 1); // no box waits for a person
        World &w = World::Get();
        {
            // World outlives each test, so what an earlier one changed is put back here.
            std::lock_guard lock(w.m);
            w.documents = {kDoc1, kDoc2, kDoc3};
            w.decomposeCode = 0;
            w.names = {{kDoc1, "Invoice 1"}, {kDoc2, "Invoice 2"}, {kDoc3, "Letter"}};
            w.storeCode = 0;
            w.failAllocation = -1;
            w.posts.clear();
            w.lastFile.clear();
        }
        w.allocations = 0;
        // The module's count runs on from test to test, so each test measures from its own start.
        ended_ = EndedRequests();
        P() = FakePorts();
        InstallSendModule(true);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "FaxTestOwner", WinDefWindowProc, 0, 0);
        owner_ = WinCreateWindow(HWND_OBJECT, "FaxTestOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        // Throws away boxes shown earlier, so that the first look of the test finds its own.
        Boxes();
    }
    void TearDown() override
    {
        send_.Reset();
        // Comes before the window and queue are destroyed: a request still running may have a
        // close message to post to the owner, and it still reads the ports that the next SetUp
        // replaces.
        EXPECT_TRUE(AllEnded());
        EXPECT_EQ(RunningRequests(), 0u);
        WinDestroyWindow(owner_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }
    // Install is expected to return what it was asked for: with false it leaves a module that
    // cannot be loaded and returns false itself.
    void InstallSendModule(bool real) { ASSERT_EQ(send_.Install(root, real), real); }
    std::vector<SendSeen> Seen() const { return send_.Seen(); }
    // Boxes shown since the last look.
    static std::vector<WDRVBOX> Boxes()
    {
        WDRVBOX boxes[64];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 64, &n);
        return std::vector<WDRVBOX>(boxes, boxes + n);
    }
    // The message boxes among them, by number.
    static std::vector<ULONG> BoxNumbers()
    {
        // This is a look as well: it uses up the dialogs it leaves out, so a later call to Boxes
        // does not find them.
        std::vector<ULONG> n;
        for (const WDRVBOX &b : Boxes())
            if (!b.fDialog)
                n.push_back(b.ulMessage);
        return n;
    }
    // Messages of that number the owner window has received.
    int Received(ULONG msg)
    {
        int n = 0;
        QMSG q{};
        // Messages taken off the queue are kept in got_, and the count runs over all of them.
        // Asking for 12113 therefore does not lose a 12114 that arrived with it, and the result is
        // the total since the test began.
        while (WinPeekMsg(hab_, &q, owner_, 0, 0, PM_REMOVE))
            got_.push_back(q.msg);
        for (ULONG m : got_)
            n += m == msg;
        return n;
    }
    ULONG FaxItems(const std::vector<const char *> &ids)
    {
        const std::string list = Ids(ids);
        RCSTRUCT rc = Rc();
        // The session is null because the fake ports do not look at it. The id list lives until
        // this method returns, while the request goes on in its own thread.
        const ULONG r = Qx3FaxItems(nullptr, static_cast<ULONG>(ids.size()), list.data(), &rc);
        EXPECT_EQ(rc.ulRC, r);
        // Refused calls start no thread; counting them would leave AllEnded waiting for an end
        // that does not come.
        started_ += r == 0;
        return r;
    }
    // Every request started here has ended: off the list, told, cleaned up.
    bool AllEnded() const
    {
        return Eventually([&] { return EndedRequests() == ended_ + started_; });
    }
    ULONG FaxWorkingSet()
    {
        // The values 11 and 12 are the message parameters that the post must bring back. The
        // structure is local, so it is gone while the request still runs.
        ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 6, owner_, kScanDoneMsg, 11, 12};
        RCSTRUCT rc = Rc();
        const ULONG r = Qx3FaxWorkingSet(nullptr, 4711, &a, &rc);
        // Checked for refused requests too: the answer names a request whether or not one was
        // started.
        EXPECT_EQ(rc.ulParam1, FAX_REQUEST);
        started_ += r == 0;
        return r;
    }
    static size_t Posts()
    {
        World &w = World::Get();
        std::lock_guard lock(w.m);
        return w.posts.size();
    }
    fs::path Work() const { return fs::path(root) / "WORK"; }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND owner_ = 0;
    std::vector<ULONG> got_;
    size_t ended_ = 0, started_ = 0;
    TestSendModule send_;
};

TEST_F(FaxRequests, EntriesRefuseWhatTheyCannotStartAndKeepNothing)
{
    struct Row {
        const char *what;
        std::function<ULONG(RCSTRUCT &)> call;
        long failAllocation;
        ULONG code;
    };
    // Holds one id of 17 bytes, so the row with 70000 ids also needs the count to be refused
    // before the list is read. As a USHORT, 70000 would wrap to 4464.
    const std::string one = Ids({kDoc1});
    ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 6, owner_, kScanDoneMsg, 0, 0};
    // The fourth value picks the allocation to fail. An item request allocates its ids first (0)
    // and its record second (1); a working set has no ids, so its record is number 0.
    const Row rows[] = {
        {"no items", [&](RCSTRUCT &rc) { return Qx3FaxItems(nullptr, 0, one.data(), &rc); }, -1, FAX_RC_NO_ITEMS},
        {"a null list", [&](RCSTRUCT &rc) { return Qx3FaxItems(nullptr, 1, nullptr, &rc); }, -1, FAX_RC_NULL_LIST},
        {"more ids than the record counts", [&](RCSTRUCT &rc) { return Qx3FaxItems(nullptr, 70000, one.data(), &rc); },
         -1, FAX_RC_NO_ITEMS},
        {"no memory for the ids", [&](RCSTRUCT &rc) { return Qx3FaxItems(nullptr, 1, one.data(), &rc); }, 0,
         FAX_RC_NO_MEMORY},
        {"no memory for the record", [&](RCSTRUCT &rc) { return Qx3FaxItems(nullptr, 1, one.data(), &rc); }, 1,
         FAX_RC_NO_MEMORY},
        {"no memory for a working set's record", [&](RCSTRUCT &rc) { return Qx3FaxWorkingSet(nullptr, 4711, &a, &rc); },
         0, FAX_RC_NO_MEMORY},
    };
    for (const Row &row : rows) {
        // Counting starts again for each row, so the index refers to this row's call.
        World::Get().allocations = 0;
        World::Get().failAllocation = row.failAllocation;
        RCSTRUCT rc = Rc();
        EXPECT_EQ(row.call(rc), row.code) << row.what;
        EXPECT_EQ(rc.ulRC, row.code) << row.what;
        EXPECT_EQ(RunningRequests(), 0u) << row.what;
    }
    // A refused working-set request still says 9004, and no message follows it.
    World::Get().allocations = 0;
    RCSTRUCT rc = Rc();
    // The last row left failAllocation at 0, so with the count back at 0 this call fails at its
    // first allocation.
    Qx3FaxWorkingSet(nullptr, 4711, &a, &rc);
    EXPECT_EQ(rc.ulParam1, FAX_REQUEST);
    EXPECT_EQ(Posts(), 0u);
    EXPECT_TRUE(Seen().empty());
}

TEST_F(FaxRequests, TheDeviceIsTheSendModule)
{
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Qx3QueryDeviceFax(&rc), 0u);
    EXPECT_EQ(rc.ulRC, 0u);
    EXPECT_EQ(rc.ulParam1, FAX_DEVICE);

    // A send module that cannot be loaded: no device, yet requests start, prepare, and end
    // with one box instead of the dialog; a working set's caller still hears of the end.
    InstallSendModule(false);
    rc = Rc();
    EXPECT_EQ(Qx3QueryDeviceFax(&rc), 0u);
    EXPECT_EQ(rc.ulParam1, FAX_NO_DEVICE);
    ASSERT_EQ(FaxItems({kDoc1}), 0u);
    // The item request is over before the working set starts, so the two do not overlap.
    ASSERT_TRUE(AllEnded());
    ASSERT_EQ(FaxWorkingSet(), 0u);
    // Exactly one post: the working set's, since an item request has no caller's message.
    ASSERT_TRUE(Eventually([] { return Posts() == 1; }));
    ASSERT_TRUE(AllEnded());
    // One look covers both requests, one box for each.
    EXPECT_EQ(BoxNumbers(), (std::vector<ULONG>{kMsgNotSent, kMsgNotSent}));
    EXPECT_FALSE(fs::exists(Work() / "SCAN1.TIF")) << "written, then removed";
}

TEST_F(FaxRequests, AWorkingSetGoesToTheFirstFreeScanFileAndNeverOverOne)
{
    fs::create_directories(Work());
    // With SCAN1.TIF to SCAN4.TIF taken, the first free name is SCAN5.TIF. Each file has its own
    // text, so an overwritten one could be told from the rest.
    for (int n = 1; n <= 4; ++n)
        WriteHost((Work() / ("SCAN" + std::to_string(n) + ".TIF")).string(), "kept " + std::to_string(n));
    // Set before the request starts, because the notify port compares against it on the request's
    // thread.
    World::Get().lastFile = (Work() / "SCAN5.TIF").string();
    ASSERT_EQ(FaxWorkingSet(), 0u);
    ASSERT_TRUE(Eventually([&] { return Posts() == 1; }));
    ASSERT_TRUE(AllEnded());

    const std::vector<SendSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].owner, 0u) << "the request's manager window owns the dialog";
    ASSERT_EQ(seen[0].count, 1);
    ASSERT_EQ(fx::CheckRequest(seen[0].block, 1), fx::RecordFault::None);
    const auto records = fx::DecodeRequest(seen[0].block, 1);
    ASSERT_TRUE(records);
    EXPECT_EQ(seen[0].block.size(), fx::kFileRecordSize);
    EXPECT_EQ((*records)[0].kind, fx::kKindFile);
    EXPECT_EQ((*records)[0].name, (Work() / "SCAN5.TIF").string());
    // What the send module saw while it was called; by now the file itself is gone.
    EXPECT_TRUE(seen[0].fileThere);
    EXPECT_EQ(seen[0].fileMode, 0600u) << "owner-only";
    EXPECT_EQ(seen[0].fileBytes, World::Get().pages) << "the working set's pages as stored";
    EXPECT_FALSE(fs::exists(Work() / "SCAN5.TIF")) << "removed when the request is over";
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(ReadHost((Work() / ("SCAN" + std::to_string(n) + ".TIF")).string()), "kept " + std::to_string(n));

    // The caller's message, once, with its values, while the file still stood.
    World &w = World::Get();
    // Held to the end of the test, so Posts, which locks the same mutex, must not be called below.
    std::lock_guard lock(w.m);
    ASSERT_EQ(w.posts.size(), 1u);
    EXPECT_EQ(w.posts[0].hwnd, owner_);
    EXPECT_EQ(w.posts[0].msg, kScanDoneMsg);
    EXPECT_EQ(w.posts[0].p1, 11u);
    EXPECT_EQ(w.posts[0].p2, 12u);
    EXPECT_TRUE(w.posts[0].fileStood) << "posted before the file is removed";
}

TEST_F(FaxRequests, AFailedWorkingSetStillTellsItsCallerAndLeavesNoFile)
{
    struct Row {
        const char *what;
        bool allTaken;
        ULONG storeCode;
    };
    const Row rows[] = {
        {"every name from SCAN1.TIF to SCAN999.TIF taken", true, 0},
        {"the pages cannot be stored", false, 7001},
    };
    for (const Row &row : rows) {
        World &w = World::Get();
        {
            std::lock_guard lock(w.m);
            // Cleared for each row, so the wait for one post cannot be met by the row before.
            w.posts.clear();
            w.storeCode = row.storeCode;
        }
        // The folder is made anew, otherwise the 999 files of the first row would leave the second
        // no free name and its store error would not be reached.
        fs::remove_all(Work());
        fs::create_directories(Work());
        if (row.allTaken)
            for (unsigned n = 1; n <= kMaxScanFile; ++n)
                WriteHost(ScanFileName(Work().string(), n), "x");
        ASSERT_EQ(FaxWorkingSet(), 0u) << row.what;
        // The post comes even though no dialog was shown: the caller waits for this message to
        // learn that its request is over.
        ASSERT_TRUE(Eventually([] { return Posts() == 1; })) << row.what;
        ASSERT_TRUE(AllEnded()) << row.what;
        EXPECT_TRUE(Seen().empty()) << row.what;
        EXPECT_EQ(BoxNumbers(), std::vector<ULONG>{kMsgNotSent}) << row.what;
        size_t files = 0;
        for (const auto &e : fs::directory_iterator(Work())) {
            ++files;
            EXPECT_EQ(ReadHost(e.path().string()), "x") << row.what << ": never written over";
        }
        // 999 files when all names were taken, none added or removed; 0 when the store failed, so
        // a file begun for the pages does not stay behind.
        EXPECT_EQ(files, row.allTaken ? kMaxScanFile : 0u) << row.what;
        // Asked again after the end, when a second post would have been recorded.
        EXPECT_EQ(Posts(), 1u) << row.what << ": once";
    }
}

TEST_F(FaxRequests, EachDocumentGetsItsOwnItemRecordInListOrder)
{
    // Two ids go in, in the order 3, 1, yet three records are expected in the order 1, 2, 3: the
    // records follow the decomposition's list, not the selection.
    ASSERT_EQ(FaxItems({kDoc3, kDoc1}), 0u);
    ASSERT_TRUE(AllEnded());
    const std::vector<SendSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].count, 3);
    EXPECT_EQ(seen[0].block.size(), 3 * fx::kItemRecordSize);
    // The block must pass the check before it is decoded and its records are indexed.
    ASSERT_EQ(fx::CheckRequest(seen[0].block, 3), fx::RecordFault::None);
    const auto records = fx::DecodeRequest(seen[0].block, 3);
    ASSERT_TRUE(records);
    const char *ids[] = {kDoc1, kDoc2, kDoc3};
    const char *names[] = {"Invoice 1", "Invoice 2", "Letter"};
    for (size_t i = 0; i < 3; ++i) {
        const fx::SendRecord &r = (*records)[i];
        EXPECT_EQ(r.kind, fx::kKindItem);
        EXPECT_EQ(r.name, names[i]);
        EXPECT_EQ(r.user.itemId, ids[i]);
        EXPECT_EQ(r.user.userId, "USERA");
        EXPECT_EQ(r.user.library, "LIBSAMPLE");
        EXPECT_EQ(r.user.application, "KQZCLIENT");
        // The raw bytes of record i; the third record, for instance, starts at twice the record
        // size. The exit names are read from here up to their first zero.
        const uint8_t *raw = seen[0].block.data() + i * fx::kItemRecordSize;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw + fx::kOffExitModule)), fx::kSendExitModule);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw + fx::kOffExitEntry)), fx::kSendExitEntry);
        const uint8_t *password = raw + fx::kOffUserInfo + fx::kUiOffPassword;
        EXPECT_EQ(std::vector<uint8_t>(password, password + fx::kUiPasswordLen),
                  std::vector<uint8_t>(fx::kUiPasswordLen, 0))
            << "no password in a send record";
        EXPECT_EQ(r.selection, std::vector<uint8_t>(fx::kSelectionLen, 0)) << "the dialog fills the page choices";
    }
    EXPECT_TRUE(BoxNumbers().empty());
}

// What the person does in the dialog is the dialog's to tell; records it
// refuses without showing itself end with the request's box.
TEST_F(FaxRequests, TheDialogsAnswerMattersOnlyWhenItShowedNothing)
{
    struct Row {
        const char *what;
        uint16_t answer;
        std::vector<ULONG> boxes;
    };
    // A cancel counts as an answer the person gave, so it ends like a sent fax, without a box. The
    // last answer means that nobody saw a dialog, and then the request has to speak for itself.
    const Row rows[] = {
        {"sent", fx::kFr2Ok, {}},
        {"cancelled", fx::kFr2Cancelled, {}},
        {"refused without a dialog", fx::kFr2BadRecords, {kMsgNotSent}},
    };
    for (const Row &row : rows) {
        send_.Answer(row.answer);
        ASSERT_EQ(FaxItems({kDoc1}), 0u) << row.what;
        ASSERT_TRUE(AllEnded()) << row.what;
        // Uses up the row's boxes, so the next row starts with none.
        EXPECT_EQ(BoxNumbers(), row.boxes) << row.what;
    }
}

// The spool's own dialog takes the records as they are built: it lists each
// document by its name, and a person's Cancel ends the request without a box.
TEST_F(FaxRequests, TheSpoolsDialogListsTheItemRecords)
{
    unsetenv("KQZBOXANSWERS"); // the dialog waits for the test's answers
    ASSERT_TRUE(send_.UseTheSpools(root));
    ASSERT_EQ(FaxItems({kDoc1}), 0u);
    HWND dlg = 0, records = 0, cancel = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, FR2_ID_RECORDS, &records), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, DID_CANCEL, &cancel), NO_ERROR);
    WDRVINFO info{};
    WinDrvQueryWindow(records, &info);
    // Position 0 means that the text begins with the name; a missing name would give npos.
    EXPECT_EQ(std::string(info.szText).find("Invoice 1"), 0u) << info.szText;
    // The request's thread stays in the dialog until it is answered, so AllEnded could not succeed
    // without this click.
    ASSERT_EQ(WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(AllEnded());
    EXPECT_TRUE(BoxNumbers().empty()) << "a cancel is the person's choice, not a failure";
}

TEST_F(FaxRequests, AFailedItemRequestShowsOneBoxAndNoDialog)
{
    struct Row {
        const char *what;
        std::vector<std::string> documents;
        USHORT decomposeCode;
        std::string longName;
        ULONG box;
    };
    // The second row gives a document together with an error code, so its box shows that the code
    // decides and not the list. The long name has exactly kNameLen characters, which is already
    // too many for the field.
    const Row rows[] = {
        {"nothing that may be faxed", {}, 0, "", kMsgNothingToFax},
        {"the items cannot be listed", {kDoc1}, 7021, "", kMsgNotListed},
        {"a name longer than its field is refused, not cut", {kDoc1}, 0, std::string(fx::kNameLen, 'n'), kMsgNotSent},
    };
    for (const Row &row : rows) {
        World &w = World::Get();
        {
            std::lock_guard lock(w.m);
            w.documents = row.documents;
            w.decomposeCode = row.decomposeCode;
            if (!row.longName.empty())
                w.names[kDoc1] = row.longName;
        }
        ASSERT_EQ(FaxItems({kDoc1}), 0u) << row.what;
        ASSERT_TRUE(AllEnded()) << row.what;
        EXPECT_TRUE(Seen().empty()) << row.what;
    }
    // Read once for all rows. Each request has ended before the next starts, so the numbers stand
    // in row order, and a second box from any of them would show.
    EXPECT_EQ(BoxNumbers(), (std::vector<ULONG>{kMsgNothingToFax, kMsgNotListed, kMsgNotSent}));
}

TEST_F(FaxRequests, ACloseWaitsForTheLastRequestAndTellsTheFirstCallerOnce)
{
    ASYNCCTLSTRUCT first{ASYNCCTLSTRUCT_STRUCT, 6, owner_, 12113, 0, 0};
    ASYNCCTLSTRUCT second{ASYNCCTLSTRUCT_STRUCT, 6, owner_, 12114, 0, 0};
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Qx3RequestCloseFax(&first, &rc), 0u);
    EXPECT_EQ(rc.ulParam1, FAX_CLOSE_NONE);
    EXPECT_EQ(Received(12113), 0) << "nothing runs: nothing is posted";

    // Keeps both requests at their dialogs, so they are certain to be running when the close is
    // asked for.
    send_.Hold(true);
    ASSERT_EQ(FaxItems({kDoc1}), 0u);
    ASSERT_EQ(FaxWorkingSet(), 0u);
    // Both have reached the send module and are therefore on the instance list; a close asked for
    // earlier might have found one or none.
    ASSERT_TRUE(Eventually([&] { return Seen().size() == 2; }));
    rc = Rc();
    EXPECT_EQ(Qx3RequestCloseFax(&first, &rc), 0u);
    EXPECT_EQ(rc.ulParam1, FAX_CLOSE_PENDING);
    rc = Rc();
    EXPECT_EQ(Qx3RequestCloseFax(&second, &rc), 0u);
    EXPECT_EQ(rc.ulParam1, FAX_CLOSE_PENDING);
    // Each try uses up the boxes it reads, the notice among them. The check for no boxes at the
    // end thus covers just what came later.
    ASSERT_TRUE(Eventually([] {
        for (const WDRVBOX &b : Boxes())
            if (b.ulMessage == kMsgCloseNotice)
                return true;
        return false;
    }));
    // The close does no more than wait: both requests are still there and nothing has been posted
    // yet.
    EXPECT_EQ(RunningRequests(), 2u) << "running requests are not stopped";
    EXPECT_EQ(Received(12113), 0);

    send_.Hold(false);
    ASSERT_TRUE(AllEnded());
    // The message goes through the owner's queue, so it may arrive a little after the last request
    // has ended.
    ASSERT_TRUE(Eventually([&] { return Received(12113) == 1; }));
    EXPECT_EQ(Received(12114), 0) << "only the first caller is told";
    EXPECT_TRUE(BoxNumbers().empty()) << "the notice was shown once";
    // Asking again shows that the pending state was cleared: with no request left, the answer is
    // the same as at the start.
    rc = Rc();
    EXPECT_EQ(Qx3RequestCloseFax(&first, &rc), 0u);
    EXPECT_EQ(rc.ulParam1, FAX_CLOSE_NONE) << "the close is over";
}

} // namespace
