// The scan session with its display window: the real display and working-set
// modules, the tests' own scanning module, offscreen, driven through the
// display's menus. Basic scanning offers save items that stay disabled while
// nothing is pending, advanced scanning none; without a fax device there is no
// fax item; Save all with nothing scanned shows 2895; an advanced scan without
// profiles shows 6926; a close while a modal dialog is up on the display
// answers 0 and changes nothing but the user's close; a close with documents
// pending asks through the save-on-close dialog and then notifies. Saves held
// part-way show the save-thread limit, Stop and the cascaded progress dialogs.
// The save dialogs make a person pick a basket when the stored one is gone,
// and every dialog of the session shows the caller's help.
#include "imlibrary.h"
#include "scanclass.h"
#include "scanfixture.h"
#include "smimaging.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kqzofacl.h"

// These cases run without a fax device, whatever send module the build holds: the fax
// client's answer is the tests' own.
KQZ_BEGIN_C
ULONG Qx3QueryDeviceFax(RCSTRUCT *pRC)
{
    pRC->ulRC = 0;
    pRC->ulParam1 = FAX_NO_DEVICE;
    return 0;
}
KQZ_END_C

namespace {

std::string FileText(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScanWindow : public ScanWindowBase {};

TEST_P(ScanWindow, BasicScanningOffersSaveItemsAndAClosePendingAsksFirst)
{
    setenv("KQZBOXANSWERS", "", 1);
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ASSERT_TRUE(Eventually([&] { return s->scanRunning != 0; }));
    EXPECT_EQ(Choose(frame, kItemSaveDoc), WDRV_DISABLED) << "nothing scanned yet";
    EXPECT_EQ(Choose(frame, kItemSaveAll), WDRV_DISABLED);
    EXPECT_EQ(Choose(frame, kItemScan), WDRV_DISABLED) << "a scan runs";
    EXPECT_EQ(Choose(frame, kItemFax), WDRV_NOT_FOUND) << "the fax privilege, but no fax device";
    EXPECT_EQ(s->faxPrivilege, 1u) << "the item is missing for the device alone";
    EXPECT_EQ(s->faxAvailable, 0u);

    // Pages pending enable the save items; Save all with nothing in the list says so.
    WinSendMsg(G().mgr, SMM_WSEVENT, MPFROMLONG(kWsPending), MPVOID);
    Shown("");
    ASSERT_EQ(Choose(frame, kItemSaveAll), NO_ERROR);
    EXPECT_TRUE(Eventually([&] { return Shown("There are no scanned documents to save."); })) << "2895 shown";

    // A close with documents pending ends the scan, asks, and notifies once closed.
    ASYNCCTLSTRUCT a = Async(6);
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcClosesLater);
    EXPECT_TRUE(Eventually([&] { return G().open == 0; })) << system_.Logs();
    EXPECT_TRUE(Heard());
    int basic = 0, advanced = 0, terminate = 0;
    counts(&basic, &advanced, &terminate);
    EXPECT_EQ(basic, 1);
    EXPECT_GE(terminate, 1) << "the running scan was ended";
}

// A caller that asks again as soon as it is told of the close (as the main
// program does while it ends) must find the session gone: told while it was
// still closing, it heard "closes later" and waited for a notice that never
// came.
TEST_P(ScanWindow, TheCloseNoticeComesOnceTheSessionIsGone)
{
    setenv("KQZBOXANSWERS", "", 1);
    for (int round = 0; round < 5; ++round) {
        ASSERT_NE(OpenWith(1), 0u) << round;
        WinSendMsg(G().mgr, SMM_WSEVENT, MPFROMLONG(kWsPending), MPVOID);
        ASYNCCTLSTRUCT a = Async(0);
        RCSTRUCT rc = Rc();
        ASSERT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcClosesLater) << round;
        // Waits in the queue, as a window's thread does, and answers the notice at once.
        WinStartTimer(hab, owner, 1, 20);
        QMSG q{};
        bool told = false;
        for (int ticks = 0; !told && ticks < 500 && WinGetMsg(hab, &q, 0, 0, 0);) {
            if (q.msg == kNotifyMsg && q.hwnd == owner) {
                told = true;
                rc = Rc();
                EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcNoSession)
                    << round << ": asked again on the notice";
            } else if (q.msg == WM_TIMER) {
                ++ticks;
            } else {
                WinDispatchMsg(hab, &q);
            }
        }
        WinStopTimer(hab, owner, 1);
        ASSERT_TRUE(told) << round << system_.Logs();
        ASSERT_TRUE(Eventually([&] { return G().open == 0; })) << round;
    }
}

// A close while a basic scan runs ends the scan; the scan's thread uses the
// session's record until it returns, so the record, and with it the window,
// goes only after the thread, and the caller is told only then. Here the
// scanning module is slow to give the thread back once ended.
TEST_P(ScanWindow, ACloseWaitsForTheEndedScanToReturn)
{
    setenv("KQZBOXANSWERS", "", 1);
    const auto hold = FakeEntry<void (*)(int)>("FakeScannerHoldEnd");
    const auto returned = FakeEntry<int (*)()>("FakeScannerReturned");
    ASSERT_TRUE(hold && returned);
    struct LetGo {
        void (*hold)(int);
        ~LetGo() { hold(0); }
    } letGo{hold};

    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ASSERT_TRUE(Eventually([&] { return s->scanRunning != 0; }));
    const HWND mgr = G().mgr;
    const int before = returned();
    hold(1);
    ASYNCCTLSTRUCT a = Async(0);
    RCSTRUCT rc = Rc();
    ASSERT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), 0u) << "nothing pending: closed at once";
    EXPECT_EQ(rc.ulParam1, kRcClosed);
    EXPECT_EQ(G().open, 0u);
    int basic = 0, advanced = 0, terminate = 0;
    counts(&basic, &advanced, &terminate);
    EXPECT_GE(terminate, 1) << "the close ended the scan";
    EXPECT_EQ(returned(), before) << "held";
    EXPECT_TRUE(WinIsWindow(0, mgr)) << "the record stays while the scan's thread may use it";
    QMSG q{};
    EXPECT_FALSE(WinPeekMsg(hab, &q, owner, kNotifyMsg, kNotifyMsg, PM_NOREMOVE)) << "not told yet";

    hold(0);
    EXPECT_TRUE(Heard()) << "told once the scan has returned";
    EXPECT_EQ(returned(), before + 1);
    EXPECT_FALSE(WinIsWindow(0, mgr));
}

TEST_P(ScanWindow, AdvancedScanningHasNoSaveItemsAndWithoutProfilesStops)
{
    setenv("KQZBOXANSWERS", "", 1);
    queue(SIMSCN_RC_PROFILE_MISSING);
    const HWND frame = OpenWith(0);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ASSERT_TRUE(Eventually([&] { return s->scanTid == 0 && s->scanRunning == 0; }));
    EXPECT_TRUE(Eventually([&] { return Shown("There are no scan profiles."); })) << "6926 shown";
    EXPECT_EQ(Choose(frame, kItemSaveDoc), WDRV_NOT_FOUND);
    EXPECT_EQ(Choose(frame, kItemSaveAll), WDRV_NOT_FOUND);
    EXPECT_EQ(Choose(frame, kItemFax), WDRV_NOT_FOUND) << "no fax device";
    // The scan item is offered again and scans again.
    ASSERT_TRUE(Eventually([&] { return Choose(frame, kItemScan) == NO_ERROR; }));
    EXPECT_TRUE(Eventually([&] {
        int basic = 0, advanced = 0, terminate = 0;
        counts(&basic, &advanced, &terminate);
        return advanced == 2;
    }));
}

TEST_P(ScanWindow, ACloseWhileAModalDialogIsUpAnswersZero)
{
    unsetenv("KQZBOXANSWERS");
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    WinSendMsg(G().mgr, SMM_WSEVENT, MPFROMLONG(kWsPending), MPVOID);
    std::thread chooser([&] { Choose(frame, kItemSettings); });
    // Whatever happens below, the dialogs are answered and the chooser ends with the test.
    struct Ending {
        std::thread &t;
        ~Ending()
        {
            AnswerOpen(DID_CANCEL);
            if (t.joinable())
                t.join();
        }
    } ending{chooser};
    // The settings dialog is up, modal on the display (without content classes in
    // this library it asks its question 6920 first, and waits for the answer).
    HWND box = 0;
    ASSERT_TRUE(Eventually([&] {
        WDRVBOX boxes[32];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 32, &n);
        for (ULONG i = 0; i < n; ++i)
            if (boxes[i].fOpen && (boxes[i].idWindow == kDlgSettings || boxes[i].idWindow == kMsgNoClasses))
                box = boxes[i].hwnd;
        return box != 0;
    }));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(G().mgr, SMM_CLOSE, MPFROMLONG(1), MPVOID)), 0u);
    EXPECT_EQ(s->userClosed, 1u);
    EXPECT_EQ(G().open.load(), 1u) << "the session stays";
    EXPECT_EQ(s->displayCreated, 1u);
    WinDrvAnswerBox(box, DID_CANCEL);
}

// The display's remove item on the only page of a document takes the document
// with it; on a page of a longer one it leaves the document. A document
// changed during its save says so once, however often it changes.
TEST_P(ScanWindow, RemovingTheOnlyPageRemovesTheDocumentAndAChangeIsToldOnce)
{
    setenv("KQZBOXANSWERS", "", 1);
    ASSERT_NE(OpenWith(1), 0u);
    ScanSession *s = OpenSession();
    ASSERT_NE(Scanned(*s, 1), 0u);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1; }));
    WinSendMsg(G().mgr, SMM_MENUEVENT, MPFROMLONG(SIMDSP_MI_REMOVE), MPVOID);
    EXPECT_TRUE(Eventually([&] { return Listed(*s) == 0; })) << "the one-page document is gone";

    ASSERT_NE(Scanned(*s, 2), 0u);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1; }));
    WinSendMsg(G().mgr, SMM_MENUEVENT, MPFROMLONG(SIMDSP_MI_REMOVE), MPVOID);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Listed(*s), 1u) << "a document of two pages stays";

    Shown("");
    WinSendMsg(G().mgr, SMM_DOCCHANGED, MPVOID, MPVOID);
    WinSendMsg(G().mgr, SMM_DOCCHANGED, MPVOID, MPVOID);
    int told = 0;
    WDRVBOX boxes[32];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 32, &n);
    for (ULONG i = 0; i < n; ++i)
        told += std::string(boxes[i].szText).find("was changed") != std::string::npos;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(s->cancelCode, 1000u) << "the save in hand ends at its next check";
}

// An advanced scan whose profile is missing goes on with the first profile
// listed, or with the second when the first is the missing one (saying so);
// a document finished without pages is not offered for storing.
TEST_P(ScanWindow, AMissingProfileFallsBackAndAnEmptyDocumentIsNotOffered)
{
    setenv("KQZBOXANSWERS", "", 1);
    const auto profiles = FakeEntry<void (*)(const char *, const char *)>("FakeScannerProfiles");
    const auto queueDocument = FakeEntry<void (*)(ULONG, ULONG)>("FakeScannerQueueDocument");
    ASSERT_TRUE(profiles && queueDocument);
    profiles("Gray 200", "Lineart 300");
    struct Case {
        const char *stored, *taken;
    } cases[] = {{"Gone", "Gray 200"}, {"Gray 200", "Lineart 300"}};
    for (const Case &c : cases) {
        ASSERT_NE(OpenWith(0), 0u);
        ScanSession *s = OpenSession();
        ASSERT_TRUE(Eventually([&] { return s->scanTid == 0 && s->scanRunning == 0; }));
        s->settings.profile = c.stored;
        Shown("");
        queue(SIMSCN_RC_PROFILE_MISSING);
        queueDocument(SIMSCN_RC_DOC_FINISHED, 0); // finished, but no pages
        int basic = 0, before = 0, after = 0, terminate = 0;
        counts(&basic, &before, &terminate);
        WinPostMsg(G().mgr, SMM_SCAN, MPVOID, MPVOID);
        ASSERT_TRUE(Eventually([&] {
            counts(&basic, &after, &terminate);
            return after >= before + 3 && s->scanTid == 0;
        })) << c.stored;
        EXPECT_EQ(s->settings.profile, c.taken) << c.stored;
        EXPECT_TRUE(Shown("cannot be used")) << c.stored << ": 4445 names the missing one";
        EXPECT_EQ(s->runningSaves, 0u);
        EXPECT_EQ(s->saveDlg, 0u) << "nothing was offered";
        ASYNCCTLSTRUCT a = Async(0);
        RCSTRUCT rc = Rc();
        Qx3RequestScanSessionClose(h, &a, &rc);
        ASSERT_TRUE(Eventually([&] { return G().open == 0; }));
    }
}

// A scanned document stored from basic scanning without its dialog, in the
// library only: the pages leave the window and the library holds one item of
// class 6 with the save string, the user and the time of the store.
class ScanSave : public ScanWindow {
protected:
    ScanSave() { options_.objectServer = true; }
    void SetUp() override
    {
        ScanWindow::SetUp();
        char fail[256] = {};
        HMODULE scan = 0;
        PFN p = nullptr;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "DorvS", &scan), NO_ERROR);
        ASSERT_EQ(DosQueryProcAddr(scan, 0, "FakeScannerQueueDocument", &p), NO_ERROR);
        queueDocument = reinterpret_cast<void (*)(ULONG, ULONG)>(reinterpret_cast<void (*)()>(p));
    }
    // The items of class 6 that hold the save string.
    size_t ItemsOfClassSix()
    {
        std::string criteria = "A40 EQ \"SCAN\"";
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.pszSearchString = criteria.data();
        c.usViewID = kScanIndexClass;
        RCSTRUCT rc = Rc();
        if (ZarUdiSearch(h, nullptr, nullptr, 1, 1, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR, nullptr, &rc) != 0)
            return 0;
        if (rc.ulParam1)
            Free(rc.ulParam1);
        return rc.usParam ? rc.ulParam2 : 0;
    }
    void (*queueDocument)(ULONG, ULONG) = nullptr;
};

TEST_P(ScanSave, TheDocumentBecomesAnItemOfClassSixWithItsValues)
{
    setenv("KQZBOXANSWERS", "", 1);
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    // The user's settings as the display read them: content class 14, saved without asking, library only.
    s->settings.contentClass = 14;
    s->settings.bypass = 1;
    s->settings.libraryOnly = 1;
    RCSTRUCT rc = Rc();

    // Two scanned pages, as a scan puts them into the working set.
    ASSERT_NE(Scanned(*s, 2), 0u);
    ASSERT_TRUE(Eventually([&] { return s->docs != nullptr; })) << "the session follows the new document";
    ASSERT_TRUE(Eventually([&] { return s->docsPending == 1; })) << "the working set says it is pending";
    ASSERT_EQ(Choose(frame, kItemSaveAll), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return s->docs == nullptr && s->runningSaves == 0; })) << system_.Logs();
    EXPECT_TRUE(Eventually([&] { return s->docsPending == 0; })) << "nothing pending once stored";
    EXPECT_EQ(Choose(frame, kItemSaveAll), WDRV_DISABLED);

    std::string criteria = "A40 EQ \"SCAN\"";
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = criteria.data();
    c.usViewID = kScanIndexClass;
    rc = Rc();
    ASSERT_EQ(ZarUdiSearch(h, nullptr, nullptr, 1, 1, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR, nullptr, &rc), 0)
        << system_.Logs();
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    const std::string item(snaps[0].szItemID, strnlen(snaps[0].szItemID, FM_ITEMID_SIZE - 1));
    Free(rc.ulParam1);
    rc = Rc();
    ASSERT_EQ(ZarUdiOpenItemAttr(h, item.c_str(), 0, 0, nullptr, &rc), 0);
    auto *attrs = reinterpret_cast<ITEM *>(rc.ulParam1);
    const auto read = [&](USHORT id) {
        RCSTRUCT r = Rc();
        std::string v;
        if (ZarUdiReadAttr(h, attrs, id, nullptr, &r) == 0 && r.ulParam1) {
            v = reinterpret_cast<const char *>(r.ulParam1);
            Free(r.ulParam1);
        }
        return v;
    };
    EXPECT_EQ(read(kAttrUser), kAdmin);
    EXPECT_EQ(read(kAttrTime).size(), 26u) << "a library time stamp";
    RCSTRUCT close = Rc();
    ZarUdiCloseAttr(h, attrs, 1, nullptr, &close);

    // Its one part: the pages in the chosen content class.
    rc = Rc();
    std::string id = item;
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), 128, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *part = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    EXPECT_EQ(part->ulObjConCls, 14u);
    EXPECT_GT(part->ulObjLength, 0u);
    Free(rc.ulParam1);
}

// Advanced scanning with the user exits: a finished document is stored
// without its dialog when the settings bypass it; an index exit that answers
// 2801 keeps it out of the library and out of the window; a data exit that
// answers 2802 lets it be stored, and the run goes on.
TEST_P(ScanSave, TheExitsDecideOverEachFinishedDocument)
{
    setenv("KQZBOXANSWERS", "", 1);
    const std::string dll = system_.root() + "/DLL/", calls = system_.root() + "/exitcalls.txt";
    for (const auto &[name, file] :
         {std::pair{"KQZOUES1.so", KQZ_TESTUES1_FILE}, std::pair{"KQZOUES2.so", KQZ_TESTUES2_FILE}}) {
        // A copy of the installation's own: an exit reached through a link is not run.
        std::filesystem::copy_file(file, dll + name, std::filesystem::copy_options::overwrite_existing);
    }
    setenv("KQZTESTSCANEXIT_CALLS", calls.c_str(), 1);
    struct Case {
        const char *index, *data;
        size_t items; // class-6 items after the store
        const char *called;
    } cases[] = {
        {"2801", "2800", 0, "index\n"},
        {"2800", "2802", 1, "index\ndata\n"},
    };
    size_t stored = 0;
    for (const Case &c : cases) {
        setenv("KQZTESTSCANEXIT_INDEX", c.index, 1);
        setenv("KQZTESTSCANEXIT_DATA", c.data, 1);
        unlink(calls.c_str());
        // The session opens at rest (scanning ended at once), then the test's scan finishes a document.
        ASSERT_NE(OpenWith(0), 0u);
        ScanSession *s = OpenSession();
        ASSERT_TRUE(Eventually([&] { return s->scanRunning == 0 && s->scanTid == 0; }));
        ASSERT_EQ(s->indexExit.loaded, 1u);
        ASSERT_EQ(s->dataExit.loaded, 1u);
        s->settings.contentClass = 14;
        s->settings.bypass = 1;
        s->settings.libraryOnly = 1;
        const ULONG doc = Scanned(*s, 1);
        ASSERT_NE(doc, 0u);
        ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1; }));
        int basic = 0, before = 0, after = 0, terminate = 0;
        counts(&basic, &before, &terminate);
        queueDocument(SIMSCN_RC_DOC_FINISHED, doc);
        WinPostMsg(G().mgr, SMM_SCAN, MPVOID, MPVOID);
        // The finished document and then the end of scanning: two scan calls.
        ASSERT_TRUE(Eventually([&] {
            counts(&basic, &after, &terminate);
            return after >= before + 2 && s->scanTid == 0 && s->runningSaves == 0 && Listed(*s) == 0;
        })) << c.index
            << " " << c.data << system_.Logs();
        EXPECT_EQ(FileText(calls), c.called) << c.index << " " << c.data;
        stored += c.items;
        EXPECT_EQ(ItemsOfClassSix(), stored) << c.index << " " << c.data;
        ASYNCCTLSTRUCT a = Async(0);
        RCSTRUCT rc = Rc();
        Qx3RequestScanSessionClose(h, &a, &rc);
        ASSERT_TRUE(Eventually([&] { return G().open == 0; }));
    }
    // An exit reached through a link could be anyone's code: it is not loaded.
    unlink((dll + "KQZOUES1.so").c_str());
    ASSERT_EQ(symlink(KQZ_TESTUES1_FILE, (dll + "KQZOUES1.so").c_str()), 0);
    ASSERT_NE(OpenWith(0), 0u);
    EXPECT_EQ(OpenSession()->indexExit.loaded, 0u);
    EXPECT_EQ(OpenSession()->dataExit.loaded, 1u);
    unsetenv("KQZTESTSCANEXIT_CALLS");
    unsetenv("KQZTESTSCANEXIT_INDEX");
    unsetenv("KQZTESTSCANEXIT_DATA");
}

// Saves held part-way. Every save stores each document's pages through the
// working set's store entry, which the session calls through its table of
// image services; the tests below put a stand-in into that table which, from
// the store it is told on, waits until the test lets it go and then stores as
// the working set does. A stand-in for the advanced scan notes how many saves
// ran when each scan call began.
struct Hold {
    std::mutex m;
    std::condition_variable cv;
    int from = 0; // the first store (counted from 1) that waits; 0: none waits
    int entered = 0, waiting = 0;
    bool released = false;
    std::vector<ULONG> savesAtScan;
    PFNSIMWSSTOREOBJ store = nullptr;
    PFNSIMSCNADVANCEDSCAN scan = nullptr;
};
Hold g_hold;

ULONG HeldStore(ULONG obj, ULONG format, ULONG mode, ULONG kind, void *target, ULONG reserved, void *rc)
{
    {
        std::unique_lock<std::mutex> l(g_hold.m);
        const int n = ++g_hold.entered;
        if (g_hold.from && n >= g_hold.from && !g_hold.released) {
            ++g_hold.waiting;
            g_hold.cv.notify_all();
            g_hold.cv.wait(l, [] { return g_hold.released; });
            --g_hold.waiting;
        }
    }
    return g_hold.store(obj, format, mode, kind, target, reserved, rc);
}

ULONG NotedScan(HSIMDSP dsp, const char *title, ULONG r1, ULONG r2, const char *profile, ULONG r3, ULONG r4, ULONG r5,
                ULONG r6, SIMSCNRESULT *result, ULONG r7, void *rc)
{
    {
        std::lock_guard<std::mutex> l(g_hold.m);
        const ScanSession *s = OpenSession();
        g_hold.savesAtScan.push_back(s ? s->runningSaves : 0);
    }
    return g_hold.scan(dsp, title, r1, r2, profile, r3, r4, r5, r6, result, r7, rc);
}

constexpr LONG kCascadeStep = 25;

class SaveThreads : public ScanSave {
protected:
    void SetUp() override
    {
        ScanSave::SetUp();
        auto &table = const_cast<Imaging &>(Services());
        g_hold.store = table.wsStore;
        g_hold.scan = table.advancedScan;
        ASSERT_NE(g_hold.store, nullptr);
        ASSERT_NE(g_hold.scan, nullptr);
        table.wsStore = HeldStore;
        table.advancedScan = NotedScan;
        HoldFrom(0);
    }
    void TearDown() override
    {
        Release();
        ScanSave::TearDown();
        auto &table = const_cast<Imaging &>(Services());
        table.wsStore = g_hold.store;
        table.advancedScan = g_hold.scan;
        unsetenv("KQZODA_SAVE_THREADS");
    }
    void HoldFrom(int store)
    {
        std::lock_guard<std::mutex> l(g_hold.m);
        g_hold.from = store;
        g_hold.entered = 0;
        g_hold.released = false;
        g_hold.savesAtScan.clear();
    }
    void Release()
    {
        std::lock_guard<std::mutex> l(g_hold.m);
        g_hold.released = true;
        g_hold.cv.notify_all();
    }
    bool Waiting(int n)
    {
        return Eventually([&] {
            std::lock_guard<std::mutex> l(g_hold.m);
            return g_hold.waiting == n;
        });
    }
    size_t Scans()
    {
        std::lock_guard<std::mutex> l(g_hold.m);
        return g_hold.savesAtScan.size();
    }
    // Stored without the dialog, in content class 14, in the library only.
    static void Unseen(ScanSession &s)
    {
        s.settings.contentClass = 14;
        s.settings.bypass = 1;
        s.settings.libraryOnly = 1;
    }
    // A document of one page scanned and listed, the working set counting it pending.
    void OneMore(ScanSession &s, size_t listed)
    {
        ASSERT_NE(Scanned(s, 1), 0u);
        ASSERT_TRUE(Eventually([&] { return Listed(s) == listed && s.docsPending == 1; }));
    }
    // The documents of the window that some save holds or has marked.
    size_t Marked(const ScanSession &s)
    {
        DocLock lock(s);
        size_t n = 0;
        for (const DocNode *d = s.docs; d; d = d->next)
            n += d->beingSaved || d->assignment;
        return n;
    }
    // The progress dialog of the save begun last, once it is shown, when it is not among those seen.
    HWND NewProgressDialog(const ScanSession &s, const std::vector<HWND> &seen)
    {
        HWND p = 0;
        Eventually([&] {
            p = s.progressDlg;
            return p && WinIsWindowVisible(p) && std::find(seen.begin(), seen.end(), p) == seen.end();
        });
        return std::find(seen.begin(), seen.end(), p) == seen.end() ? p : 0;
    }
};

// With one save thread allowed, the advanced scan does not go on to the next
// document while a save runs; with two it scans beside the running save.
TEST_P(SaveThreads, TheSaveThreadLimitMakesTheNextAdvancedScanWait)
{
    setenv("KQZBOXANSWERS", "", 1);
    struct Case {
        const char *limit;
        ULONG savesAtNextScan; // saves running when the scan after the finished document began
    } cases[] = {{"1", 0}, {"2", 1}};
    for (const Case &c : cases) {
        setenv("KQZODA_SAVE_THREADS", c.limit, 1);
        HoldFrom(1);
        ASSERT_NE(OpenWith(0), 0u);
        ScanSession *s = OpenSession();
        ASSERT_TRUE(Eventually([&] { return s->scanRunning == 0 && s->scanTid == 0; }));
        EXPECT_EQ(s->saveLimit, std::strtoul(c.limit, nullptr, 10));
        Unseen(*s);
        const ULONG doc = Scanned(*s, 1);
        ASSERT_NE(doc, 0u);
        ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1; }));
        HoldFrom(1);
        queueDocument(SIMSCN_RC_DOC_FINISHED, doc);
        WinPostMsg(G().mgr, SMM_SCAN, MPVOID, MPVOID);
        ASSERT_TRUE(Waiting(1)) << c.limit << ": the save of the finished document is held";
        if (c.savesAtNextScan) {
            ASSERT_TRUE(Eventually([&] { return Scans() >= 2; })) << "the next scan beside the running save";
        }
        Release();
        ASSERT_TRUE(Eventually([&] {
            return Scans() >= 2 && s->scanTid == 0 && s->runningSaves == 0 && Listed(*s) == 0;
        })) << c.limit
            << system_.Logs();
        {
            std::lock_guard<std::mutex> l(g_hold.m);
            EXPECT_EQ(g_hold.savesAtScan[1], c.savesAtNextScan) << c.limit;
        }
        ASYNCCTLSTRUCT a = Async(0);
        RCSTRUCT rc = Rc();
        Qx3RequestScanSessionClose(h, &a, &rc);
        ASSERT_TRUE(Eventually([&] { return G().open == 0; }));
    }
    EXPECT_EQ(ItemsOfClassSix(), 2u) << "each finished document stored once";
}

// Stop in the progress dialog while the second of three documents is
// stored: the first stays stored, the other two stay in the window unmarked.
TEST_P(SaveThreads, StopKeepsTheStoredDocumentsAndUnmarksTheRest)
{
    setenv("KQZBOXANSWERS", "", 1);
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    Unseen(*s);
    for (size_t i = 1; i <= 3; ++i)
        ASSERT_NO_FATAL_FAILURE(OneMore(*s, i));
    HoldFrom(2);
    ASSERT_EQ(Choose(frame, kItemSaveAll), NO_ERROR);
    ASSERT_TRUE(Waiting(1)) << "the second document's store is held" << system_.Logs();
    const HWND progress = NewProgressDialog(*s, {});
    ASSERT_NE(progress, 0u);
    HWND stop = 0;
    ASSERT_EQ(WinDrvControl(progress, kProgressStop, &stop), NO_ERROR);
    ASSERT_EQ(WinDrvClick(stop, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return !WinIsWindowEnabled(stop); })) << "Stop is pressed once";
    Release();
    ASSERT_TRUE(Eventually([&] { return s->runningSaves == 0; })) << system_.Logs();
    EXPECT_EQ(Listed(*s), 2u) << "the documents not stored stay in the window";
    EXPECT_EQ(Marked(*s), 0u) << "and are no longer marked for a save";
    EXPECT_EQ(ItemsOfClassSix(), 1u) << "the stored document stays";
    // The two left are saved by the next Save all.
    HoldFrom(0);
    ASSERT_EQ(Choose(frame, kItemSaveAll), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 0 && s->runningSaves == 0; })) << system_.Logs();
    EXPECT_EQ(ItemsOfClassSix(), 3u);
}

// Three saves running at once each show their progress dialog, each one
// step right of and below the one before it; each dialog goes after its save.
TEST_P(SaveThreads, ThreeParallelSavesCascadeTheirProgressDialogs)
{
    setenv("KQZBOXANSWERS", "", 1);
    setenv("KQZODA_SAVE_THREADS", "4", 1);
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    Unseen(*s);
    HoldFrom(1);
    std::vector<HWND> progress;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(OneMore(*s, static_cast<size_t>(i)));
        ASSERT_EQ(Choose(frame, kItemSaveAll), NO_ERROR);
        ASSERT_TRUE(Waiting(i)) << system_.Logs();
        progress.push_back(NewProgressDialog(*s, progress));
        ASSERT_NE(progress.back(), 0u);
    }
    EXPECT_EQ(s->runningSaves, 3u);
    std::vector<SWP> at(progress.size());
    for (size_t i = 0; i < progress.size(); ++i)
        ASSERT_TRUE(WinQueryWindowPos(progress[i], &at[i]));
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_EQ(at[i].x - at[i - 1].x, kCascadeStep) << i;
        EXPECT_EQ(at[i].y - at[i - 1].y, -kCascadeStep) << i;
    }
    Release();
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 0 && s->runningSaves == 0; })) << system_.Logs();
    EXPECT_EQ(ItemsOfClassSix(), 3u);
    // Each dialog goes by itself once its save has ended, and the session keeps none of them.
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_TRUE(Eventually([&] { return !WinIsWindow(0, progress[i]); })) << i;
    EXPECT_EQ(s->progressDlg, 0u);
}

// The save dialogs as a person meets them: the library has a content class
// the scan offers and two work baskets the user may add to, which the
// session lists from its logon on. Boxes and dialogs wait for the test.
constexpr ULONG kDlgSaveOne = 14447, kMsgBasketNotListed = 6900;
constexpr USHORT kBasketList = 14442, kSettingsOk = 14451;

class SaveDialogs : public SaveThreads {
protected:
    void Prepare() override
    {
        // The TIFF class the pages are written in, which the dialog offers, given its number as a walk gives it.
        ASSERT_EQ(kqz::walk::ListScanTiffClass(h), "") << system_.Logs();
        intake_ = NewWorkBasket("Intake");
        mail_ = NewWorkBasket("Mail");
        ASSERT_FALSE(intake_.empty() || mail_.empty());
        Logoff();
        Logon("KQZOIMG");
    }
    void SetUp() override
    {
        SaveThreads::SetUp();
        if (HasFatalFailure())
            return;
        unsetenv("KQZBOXANSWERS");
    }
    void TearDown() override
    {
        Release();
        AnswerOpen(DID_CANCEL);
        if (chooser_.joinable())
            chooser_.join();
        SaveThreads::TearDown();
    }
    // Chooses the display's item on a thread of its own: the dialog it opens
    // holds the choice until it is answered.
    void ChooseAside(HWND frame, const char *item)
    {
        if (chooser_.joinable())
            chooser_.join();
        chooser_ = std::thread([frame, item] { Choose(frame, item); });
    }
    // The open dialog of that template, or message box of that message, once it is up (0 when none came).
    HWND Up(ULONG id, bool dialog)
    {
        HWND up = 0;
        Eventually([&] {
            WDRVBOX boxes[32];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 32, &n);
            for (ULONG i = 0; i < n; ++i)
                if (boxes[i].fOpen && !boxes[i].fDialog == !dialog &&
                    (dialog ? boxes[i].idWindow : boxes[i].ulMessage) == id)
                    up = boxes[i].hwnd;
            return up != 0;
        });
        return up;
    }
    static std::string Shows(HWND w)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(w, &info);
        return info.szText;
    }
    size_t InBasket(const std::string &basket) { return kqz::imtest::Holds(h, basket).size(); }

    std::string intake_, mail_;
    std::thread chooser_;
};

// A stored work basket the user no longer has: the settings and save
// dialogs offer the first basket, but take none (6900, the dialog stays)
// until the person picks one; the basket picked is the choice from then on,
// and the save stores the document there.
TEST_P(SaveDialogs, AStoredBasketNoLongerListedMustBePicked)
{
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    s->settings.contentClass = kqz::walk::kScanTiffClass;
    s->settings.bypass = 0;
    s->settings.libraryOnly = 0;
    ASSERT_NE(Scanned(*s, 1), 0u);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1 && s->docsPending == 1; }));

    struct Case {
        const char *item;
        ULONG dialog;
        USHORT confirm;
    } cases[] = {{kItemSettings, kDlgSettings, kSettingsOk}, {kItemSaveDoc, kDlgSaveOne, kSaveButton}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        s->settings.basket = "Gone";
        ChooseAside(frame, c.item);
        const HWND dlg = Up(c.dialog, true);
        ASSERT_NE(dlg, 0u) << system_.Logs();
        HWND baskets = 0, confirm = 0;
        ASSERT_EQ(WinDrvControl(dlg, kBasketList, &baskets), NO_ERROR);
        ASSERT_EQ(WinDrvControl(dlg, c.confirm, &confirm), NO_ERROR);
        EXPECT_TRUE(Eventually([&] { return Shows(baskets) == "Intake"; })) << Shows(baskets);

        ASSERT_EQ(WinDrvClick(confirm, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        const HWND refused = Up(kMsgBasketNotListed, false);
        ASSERT_NE(refused, 0u) << system_.Logs();
        ASSERT_EQ(WinDrvAnswerBox(refused, DID_OK), NO_ERROR);
        EXPECT_TRUE(WinIsWindow(0, dlg)) << "the dialog stays for the pick";
        EXPECT_EQ(s->settings.basket, "Gone");
        EXPECT_EQ(s->runningSaves, 0u);
        EXPECT_EQ(Listed(*s), 1u);

        ASSERT_EQ(WinDrvType(baskets, "{Down}"), NO_ERROR);
        ASSERT_TRUE(Eventually([&] { return Shows(baskets) == "Mail"; })) << Shows(baskets);
        ASSERT_EQ(WinDrvClick(confirm, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        EXPECT_TRUE(Eventually([&] { return !WinIsWindow(0, dlg); }));
        EXPECT_EQ(s->settings.basket, "Mail");
        chooser_.join();
    }
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 0 && s->runningSaves == 0; })) << system_.Logs();
    EXPECT_EQ(InBasket(mail_), 1u) << system_.Logs();
    EXPECT_EQ(InBasket(intake_), 0u) << "nothing stored in the basket only offered";
}

// The session's dialogs take the help of the caller's window: the hidden
// dialog that owns the session's messages, the settings and save dialogs,
// and the progress dialog of a save.
TEST_P(SaveDialogs, TheSessionsDialogsTakeTheCallersHelp)
{
    // The caller: a main window with its help, told through a window inside it.
    const HWND main =
        WinCreateWindow(HWND_DESKTOP, "ScanWindowOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    const HWND inside =
        WinCreateWindow(main, "ScanWindowOwner", "", 0, 0, 0, 0, 0, main, HWND_TOP, 1, nullptr, nullptr);
    HELPINIT init{};
    init.cb = sizeof init;
    init.pszHelpWindowTitle = "Client help";
    const HWND help = WinCreateHelpInstance(hab, &init);
    ASSERT_NE(help, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, main));
    struct Ending {
        HWND help, main;
        ~Ending()
        {
            WinDestroyHelpInstance(help);
            WinDestroyWindow(main);
        }
    } ending{help, main};

    const HWND frame = OpenWith(1, inside);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    EXPECT_EQ(WinQueryHelpInstance(s->ownerDlg), help) << "the owner of the session's messages";
    s->settings.contentClass = kqz::walk::kScanTiffClass;
    ASSERT_NE(Scanned(*s, 1), 0u);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1 && s->docsPending == 1; }));
    struct Case {
        const char *item;
        ULONG dialog;
    } cases[] = {{kItemSettings, kDlgSettings}, {kItemSaveDoc, kDlgSaveOne}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        ChooseAside(frame, c.item);
        const HWND dlg = Up(c.dialog, true);
        ASSERT_NE(dlg, 0u) << system_.Logs();
        EXPECT_EQ(WinQueryHelpInstance(dlg), help);
        ASSERT_EQ(WinDrvAnswerBox(dlg, DID_CANCEL), NO_ERROR);
        chooser_.join();
    }

    // Saved unseen in the library only, held while its progress dialog is up.
    Unseen(*s);
    HoldFrom(1);
    ChooseAside(frame, kItemSaveAll);
    ASSERT_TRUE(Waiting(1)) << system_.Logs();
    const HWND progress = NewProgressDialog(*s, {});
    ASSERT_NE(progress, 0u);
    EXPECT_EQ(WinQueryHelpInstance(progress), help);
    Release();
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 0 && s->runningSaves == 0; })) << system_.Logs();
}

INSTANTIATE_TEST_SUITE_P(Backends, SaveDialogs, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, SaveThreads, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, ScanSave, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, ScanWindow, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
