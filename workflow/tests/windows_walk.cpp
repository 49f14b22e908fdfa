/*
 * The broker's windows, walked as a person would: display views of a
 * document opened through the entries and closed again, notes placed and
 * erased in one, a library object window that holds its caller until a
 * person closes it. The broker runs open to the window-layer test driver,
 * which reaches its windows from this process.
 */
#include "wfsystem.h"

#include "kqzotc.h"

#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"
#include "kqz/sane_testconfig.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_scn.h"
#include "kqz/win.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

namespace kqz::syskit {
namespace {

// The broker the walk starts sees SANE's test backend alone.
kqz::scan::testing::SaneTestConfig saneConfig;

constexpr const char *kInvoiceClass = "Invoices";
// What a scope leaves to be done however it is left.
struct AtExit {
    std::function<void()> done;
    ~AtExit() { done(); }
};

// The class of documents scanned without an index class.
constexpr int64_t kScanClass = 6;

class Walk : public WorkflowSystem {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(saneConfig.ok) << "SANE's test backend";
        setenv(WDRV_SETTING, "1", 1);
        WorkflowSystem::SetUp();
        // No box of the broker waits, but the scan dialog waits for the walk
        // as for a person: a command it does not act on is its answer, as the
        // logon dialog's is, which ends by itself.
        const std::string answers = "2500=0 " + std::to_string(SIMSCN_DLG_BASIC) + "=0";
        setenv("KQZBOXANSWERS", answers.c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
    }
    void TearDown() override
    {
        QHLCLOSEDOCVIEWS();
        WorkflowSystem::TearDown();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // The INI rewritten with the lines given first; every process reads it anew.
    void Ini(const std::string &lines)
    {
        std::ofstream(system_.root() + "/KQZOWF.INI", std::ios::trunc)
            << lines << "UserId=" << kAdmin << "\nLibrary=" << kLibrary << "\nReqTimeout=120000\n";
        KqzWfReloadIni();
    }
    std::string Invoice(const char *number)
    {
        std::vector<ITEMID> ids(QHL_MAX_ITEMIDS);
        uint16_t n = QHL_MAX_ITEMIDS;
        const std::string criterion = std::string("EQ '") + number + "'";
        const QHLATTRPAIR pair{"Invoice number", criterion.c_str()};
        EXPECT_EQ(QHLSEARCHITEM(kInvoiceClass, 1, &pair, &n, ids.data()), 0u) << Log();
        return n ? ids[0].szId : "";
    }
    template <typename F>
    static bool WaitFor(F done, int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The display view of a document, in whichever process shows it.
    HWND View(const std::string &item, ULONG wait = 20000)
    {
        HWND h = 0;
        const std::string title = "Display of ItemID " + item;
        WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, title.c_str(), WDRV_VISIBLE_ONLY, wait, &h);
        return h;
    }
    std::string Text(HWND frame, ULONG id)
    {
        HWND c = 0;
        WDRVINFO info{};
        if (WinDrvControl(frame, id, &c) != NO_ERROR || WinDrvQueryWindow(c, &info) != NO_ERROR)
            return "";
        return info.szText;
    }
    bool Visible(HWND frame, ULONG id)
    {
        HWND c = 0;
        WDRVINFO info{};
        return WinDrvControl(frame, id, &c) == NO_ERROR && WinDrvQueryWindow(c, &info) == NO_ERROR && info.fVisible;
    }
    APIRET ClickControl(HWND frame, ULONG id, LONG x = WDRV_CENTRE, LONG y = WDRV_CENTRE)
    {
        HWND c = 0;
        if (APIRET rc = WinDrvControl(frame, id, &c); rc != NO_ERROR)
            return rc;
        return WinDrvClick(c, x, y, 0);
    }
    // A note placed at (x, y) of the page area (text), or the one there erased (no text).
    void Annotate(HWND frame, const char *text, LONG x, LONG y)
    {
        ASSERT_EQ(ClickControl(frame, *text ? SIMDSP_BTN_ADDNOTE : SIMDSP_BTN_CHANGE), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Visible(frame, SIMDSP_ID_NOTETEXT); })) << "the note's field shows";
        if (*text) {
            HWND field = 0;
            ASSERT_EQ(WinDrvControl(frame, SIMDSP_ID_NOTETEXT, &field), NO_ERROR);
            ASSERT_EQ(WinDrvType(field, text), NO_ERROR);
        }
        ASSERT_EQ(ClickControl(frame, SIMDSP_ID_PAGE, x, y), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return !Visible(frame, SIMDSP_ID_NOTETEXT); })) << "the click ends the mode";
    }
    int64_t Items() { return system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS"); }
    int64_t ClassOf(const std::string &id)
    {
        return system_.LibraryNumber("SELECT IndxClasCode FROM QDTITEMS WHERE ItemID = '" + id + "'");
    }
    // The basic scan dialog the broker shows for a scan request.
    static HWND ScanDialog()
    {
        HWND dlg = 0;
        WinDrvFindWindow(0, nullptr, SIMSCN_DLG_BASIC, nullptr, WDRV_VISIBLE_ONLY, 30000, &dlg);
        return dlg;
    }
    // A line of a combination box of the dialog picked with the keyboard.
    void Pick(HWND dlg, ULONG id, const std::string &value)
    {
        HWND box = 0;
        ASSERT_EQ(WinDrvControl(dlg, id, &box), NO_ERROR);
        auto lines = [&] {
            char text[4096] = "";
            ULONG n = 0;
            WinDrvQueryLines(box, text, sizeof text, &n);
            return n;
        };
        ASSERT_TRUE(WaitFor([&] { return lines() > 0; })) << "the scanner's options are listed";
        ASSERT_EQ(WinDrvType(box, "{Home}"), NO_ERROR);
        for (ULONG i = 0, n = lines(); i < n && Text(dlg, id) != value; ++i)
            ASSERT_EQ(WinDrvType(box, "{Down}"), NO_ERROR);
        ASSERT_EQ(Text(dlg, id), value);
    }
    // Documents scanned one by one, each a flatbed page of the test scanner.
    // Before each the person looks for scanners again, which empties the
    // status line, so that each batch's end is told apart from the one
    // before. With a name, a picture of the dialog after its first document.
    void ScanDocuments(HWND dlg, size_t count, const char *shot)
    {
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(ClickControl(dlg, SIMSCN_ID_REFRESH), NO_ERROR);
            ASSERT_TRUE(WaitFor([&] { return Text(dlg, SIMSCN_ID_STATUS).empty(); }))
                << i << ": " << Text(dlg, SIMSCN_ID_STATUS);
            ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMSCN_ID_SOURCE, "Flatbed"));
            ASSERT_EQ(ClickControl(dlg, SIMSCN_ID_SCAN), NO_ERROR);
            ASSERT_TRUE(WaitFor([&] { return Text(dlg, SIMSCN_ID_STATUS) == "1 page scanned."; }, 60000))
                << i << ": " << Text(dlg, SIMSCN_ID_STATUS);
            if (i == 0 && shot)
                Shot(dlg, shot);
        }
    }
    // A scan request left waiting by a failure is ended as a person would,
    // by closing its dialog, so that the walk does not wait for it forever.
    template <typename T>
    static void EndScan(std::future<T> &call)
    {
        while (call.valid() && call.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (const HWND dlg = ScanDialog(); dlg) {
                HWND close = 0;
                if (WinDrvControl(dlg, SIMSCN_ID_CLOSE, &close) == NO_ERROR)
                    WinDrvClick(close, WDRV_CENTRE, WDRV_CENTRE, 0);
            }
            call.wait_for(std::chrono::seconds(1));
        }
    }
    // With KQZ_WALK_SHOTS naming a folder, a picture of the window for the
    // documentation.
    static void Shot(HWND h, const char *name)
    {
        const char *dir = std::getenv("KQZ_WALK_SHOTS");
        if (!dir || !*dir)
            return;
        const std::string path = std::string(dir) + "/" + name;
        if (WinDrvGrab(h, path.c_str()) == NO_ERROR)
            std::printf("png: %s\n", path.c_str());
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

TEST_F(Walk, BrokerWindows)
{
    const std::string twoPages = Invoice("INV-0502"), onePage = Invoice("INV-0417");
    ASSERT_EQ(twoPages.size(), QHL_ID_LEN);
    ASSERT_EQ(onePage.size(), QHL_ID_LEN);
    char folder[QHL_ID_SIZE] = "";
    ASSERT_EQ(QHLCREATEFOLDER(nullptr, 0, nullptr, folder), 0u) << Log();

    // Nothing open: nothing to close, and not a word in the log.
    EXPECT_EQ(QHLCLOSEDOCVIEWS(), 0u);
    EXPECT_EQ(Count("QHLCLOSEDOCVIEWS"), 0u);
    // Only documents show, and only by a whole id.
    EXPECT_EQ(QHLDISPLAYDOCVIEW(folder, nullptr), 909u);
    EXPECT_TRUE(Count("Bad document ID [" + std::string(folder) + "] found") == 1) << Log();
    EXPECT_EQ(QHLDISPLAYDOCVIEW("ABCDEFGHIJKLMNOPQ", nullptr), 909u);
    EXPECT_EQ(QHLDISPLAYDOCVIEW(nullptr, nullptr), 909u);

    // A document's pages in a window of the broker; without DisplayDocUpdate
    // no change can be made, and closing stores nothing.
    {
        const QHLDSPPOS pos{QHL_DSPPOS_SIZE, QHL_DSPPOS_KIND, 10, 1, 20, 1, 420, 1, 560, 1};
        ASSERT_EQ(QHLDISPLAYDOCVIEW(twoPages.c_str(), &pos), 0u) << Log();
        const HWND frame = View(twoPages);
        ASSERT_NE(frame, 0u);
        WDRVINFO info{};
        ASSERT_EQ(WinDrvQueryWindow(frame, &info), NO_ERROR);
        EXPECT_NE(info.pid, DosQueryPid()) << "the broker shows it";
        EXPECT_TRUE(WaitFor([&] { return Text(frame, SIMDSP_ID_INDICATOR) == "1 of 2"; }))
            << Text(frame, SIMDSP_ID_INDICATOR);
        for (ULONG button : {SIMDSP_BTN_ADDNOTE, SIMDSP_BTN_CHANGE, SIMDSP_BTN_REMOVE, SIMDSP_BTN_REPLACE})
            EXPECT_EQ(ClickControl(frame, button), WDRV_NOT_FOUND) << button << " is not on the speed bar";
        HWND page = 0;
        ASSERT_EQ(WinDrvControl(frame, SIMDSP_ID_PAGE, &page), NO_ERROR);
        ASSERT_EQ(WinDrvType(page, "{PageDown}"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Text(frame, SIMDSP_ID_INDICATOR) == "2 of 2"; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Shot(frame, "wf-docview.png");

        EXPECT_EQ(QHLCLOSEDOCVIEWS(), 0u);
        EXPECT_TRUE(WaitFor([&] { return View(twoPages, 0) == 0; })) << "closed";
        EXPECT_EQ(Count("Number of Display windows closed in rc2."), 1u);
        EXPECT_TRUE(WaitFor([&] { return Count("DisplayDoc thread for [" + twoPages + "] is terminating.") == 1; }));
        EXPECT_EQ(Count("Markups stored."), 0u);
    }

    // With changes allowed a note placed is stored as the markup part, a
    // change of the notes rewrites it, and a view whose notes were all erased
    // deletes that part when it closes.
    Ini("DisplayDocUpdate=1\n");
    const size_t noMarkups = Count("Can't find any markup objects from server.");
    struct Step {
        const char *note; // "" erases the note there
        LONG x, y;        // in the page area of a view of 500 by 600
        const char *stored;
        size_t times;
    };
    const Step steps[] = {
        {"checked", 150, 300, "Markups stored.", 1},
        {"seen", 250, 200, "Markups written.", 1},
        {"", 150, 300, "Markups written.", 2},
        {"", 250, 200, "Empty markups deleted.", 1},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(std::string(*st.note ? "placed " : "erased at ") + std::to_string(st.x));
        ASSERT_EQ(QHLDISPLAYDOCVIEW(twoPages.c_str(), nullptr), 0u) << Log();
        const HWND frame = View(twoPages);
        ASSERT_NE(frame, 0u);
        ASSERT_TRUE(WaitFor([&] { return Text(frame, SIMDSP_ID_INDICATOR) == "1 of 2"; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Annotate(frame, st.note, st.x, st.y);
        EXPECT_EQ(QHLCLOSEDOCVIEWS(), 0u);
        EXPECT_TRUE(WaitFor([&] { return Count(st.stored) == st.times; })) << Log();
        EXPECT_TRUE(WaitFor([&] { return View(twoPages, 0) == 0; }));
    }
    EXPECT_EQ(Count("Can't find any markup objects from server."), noMarkups + 1) << "only the first open had none";
    ASSERT_EQ(QHLDISPLAYDOCVIEW(twoPages.c_str(), nullptr), 0u);
    EXPECT_TRUE(WaitFor([&] { return Count("Can't find any markup objects from server.") == noMarkups + 2; }))
        << "the erased part is gone";
    EXPECT_EQ(QHLCLOSEDOCVIEWS(), 0u);

    // Markups kept in the pages: the annotation parts are not even listed.
    Ini("UseExtMarkups=0\n");
    const size_t listed = Count("Annotation parts");
    ASSERT_EQ(QHLDISPLAYDOCVIEW(onePage.c_str(), nullptr), 0u) << Log();
    EXPECT_NE(View(onePage), 0u);
    EXPECT_EQ(Count("Annotation parts"), listed);
    EXPECT_EQ(QHLCLOSEDOCVIEWS(), 0u);
    EXPECT_TRUE(WaitFor([&] { return View(onePage, 0) == 0; }));

    // Views a process leaves open close as it ends when DisplayDocClose says so.
    for (const char *ini : {"DisplayDocClose=1\n", "DisplayDocClose=0\n"}) {
        SCOPED_TRACE(ini);
        Ini(ini);
        const size_t shown = Count("DisplayDoc thread for [" + onePage + "] is starting.");
        ASSERT_EQ(Run({"1", onePage.c_str(), "view"}, KQZ_WF_CALLER), 0u) << Log();
        const bool closes = ini[16] == '1';
        if (closes) {
            EXPECT_TRUE(
                WaitFor([&] { return Count("DisplayDoc thread for [" + onePage + "] is starting.") == shown + 1; }));
            EXPECT_TRUE(WaitFor([&] { return View(onePage, 0) == 0; })) << "closed at the caller's end";
        } else {
            const HWND open = View(onePage, 5000);
            ASSERT_NE(open, 0u) << "left open\n" << Log();
            ASSERT_EQ(WinDrvChooseMenu(open, SC_CLOSE), NO_ERROR);
            EXPECT_TRUE(WaitFor([&] { return View(onePage, 0) == 0; }));
        }
    }

    // The 51st view shows but is not kept: a close leaves it, and a person closes it.
    Ini("");
    const size_t ended = Count("is terminating.");
    for (ULONG i = 0; i <= QHL_MAX_DOCVIEWS; ++i)
        ASSERT_EQ(QHLDISPLAYDOCVIEW(onePage.c_str(), nullptr), 0u) << i;
    EXPECT_EQ(Count("Can't store Display window handle - cannot Close Display."), 1u);
    EXPECT_EQ(QHLCLOSEDOCVIEWS(), 0u);
    EXPECT_TRUE(WaitFor([&] { return Count("is terminating.") == ended + QHL_MAX_DOCVIEWS; })) << Log();
    const HWND left = View(onePage, 5000);
    ASSERT_NE(left, 0u) << "the view not kept stays";
    ASSERT_EQ(WinDrvChooseMenu(left, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return View(onePage, 0) == 0; })) << "a person's close ends it";

    // Scanning: the entry's checks before anything is sent.
    {
        ITEMID ids[2] = {};
        uint16_t n = 2, none = 0;
        const std::string long33(33, 'C'), big(4100, 'v');
        const QHLATTRPAIR tooBig{"Supplier", big.c_str()};
        const struct {
            const char *what;
            const char *cls;
            uint16_t count;
            const QHLATTRPAIR *pairs;
            uint16_t *n;
            ITEMID *ids;
            uint32_t rc;
        } cases[] = {
            {"no count", nullptr, 0, nullptr, nullptr, ids, WF_RC_BAD_COUNT},
            {"no buffer", nullptr, 0, nullptr, &n, nullptr, WF_RC_BAD_COUNT},
            {"room for none", nullptr, 0, nullptr, &none, ids, 914},
            {"a class of 33 characters", long33.c_str(), 0, nullptr, &n, ids, 901},
            {"a request reaching 4091 bytes", kInvoiceClass, 1, &tooBig, &n, ids, WF_RC_TOO_BIG},
        };
        const size_t sent = Count("ScanDoc service routine starting.");
        for (const auto &c : cases)
            EXPECT_EQ(QHLSCANDOC(c.cls, c.count, c.pairs, c.n, c.ids), c.rc) << c.what;
        EXPECT_EQ(Count("ScanDoc service routine starting."), sent) << "nothing was sent";
    }

    // The scan dialog of the broker, answered as a person would: three
    // documents scanned become three new documents of class 6, in the
    // order scanned; a caller with room for two gets those two and 914, and
    // the third is not stored; a dialog closed with nothing scanned is 900.
    {
        const struct {
            const char *what;
            uint16_t room;
            size_t scans;
            uint32_t rc;
            uint16_t ids;
        } cases[] = {
            {"three scanned", 3, 3, 0, 3},
            {"three scanned, room for two", 2, 3, 914, 2},
            {"nothing scanned", 3, 0, WF_RC_FAILED, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            const int64_t before = Items();
            const size_t empty = Count("SimWsQueryObj() returned SIMWS_NUM_CHILD = 0.");
            std::vector<ITEMID> ids(3);
            uint16_t n = c.room;
            auto scanned =
                std::async(std::launch::async, [&] { return QHLSCANDOC(nullptr, 0, nullptr, &n, ids.data()); });
            const AtExit ended{[&] { EndScan(scanned); }};
            const HWND dlg = ScanDialog();
            ASSERT_NE(dlg, 0u) << Log();
            ASSERT_NO_FATAL_FAILURE(ScanDocuments(dlg, c.scans, c.room == 3 && c.scans ? "wf-scan.png" : nullptr));
            ASSERT_EQ(ClickControl(dlg, SIMSCN_ID_CLOSE), NO_ERROR);
            ASSERT_EQ(scanned.wait_for(std::chrono::seconds(30)), std::future_status::ready) << Log();
            EXPECT_EQ(scanned.get(), c.rc) << Log();
            ASSERT_EQ(n, c.ids);
            EXPECT_EQ(Items(), before + c.ids) << "only the documents returned are stored";
            for (uint16_t i = 0; i < n; ++i)
                EXPECT_EQ(ClassOf(ids[i].szId), kScanClass) << ids[i].szId;
            if (c.ids > 1) {
                EXPECT_STRNE(ids[0].szId, ids[1].szId);
            }
            EXPECT_EQ(Count("SimWsQueryObj() returned SIMWS_NUM_CHILD = 0."), empty + (c.scans ? 0 : 1));
        }
        EXPECT_EQ(Count("SBM Buffer too small - [3] scanned docs."), 1u);
    }
#ifdef KQZ_WF_REXX
    // The same from a REXX procedure: the ids in the stem's variables .1 to .3
    // and their number in .0.
    {
        const int64_t before = Items();
        const std::string out = system_.root() + "/scan.out";
        const std::string proc = File("scan.rexx", "options NOEXT_COMMANDS_AS_FUNCS\n"
                                                   "out = '" +
                                                       out +
                                                       "'\n"
                                                       "call RxFuncAdd 'RXQHLLOADFUNCS', 'KQZOWFRX', 'RXQHLLOADFUNCS'\n"
                                                       "if RXQHLLOADFUNCS() \\== 0 then exit 2\n"
                                                       "r = RXQHLSCANDOC('docs')\n"
                                                       "call lineout out, r docs.0\n"
                                                       "do i = 1 to docs.0; call lineout out, docs.i; end\n"
                                                       "call lineout out\n"
                                                       "call RXQHLDROPFUNCS\n"
                                                       "exit r\n");
        char found[1024];
        ASSERT_EQ(KqzFindRootFile("DLL", "libKQZOWFRX.so", found, sizeof found), NO_ERROR);
        setenv("LD_LIBRARY_PATH", fs::path(found).parent_path().c_str(), 1);
        auto ran = std::async(std::launch::async, [&] { return Run({proc.c_str()}, KQZ_WF_REXX); });
        const AtExit ended{[&] { EndScan(ran); }};
        const HWND dlg = ScanDialog();
        ASSERT_NE(dlg, 0u) << Log();
        ASSERT_NO_FATAL_FAILURE(ScanDocuments(dlg, 3, nullptr));
        ASSERT_EQ(ClickControl(dlg, SIMSCN_ID_CLOSE), NO_ERROR);
        ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready) << Log();
        EXPECT_EQ(ran.get(), 0u) << Slurp(out) << Log();
        std::istringstream lines(Slurp(out));
        std::string rc, count, id;
        lines >> rc >> count;
        EXPECT_EQ(rc + " " + count, "0 3");
        size_t seen = 0;
        while (lines >> id) {
            ++seen;
            EXPECT_EQ(id.size(), QHL_ID_LEN) << id;
            EXPECT_EQ(ClassOf(id), kScanClass) << id;
        }
        EXPECT_EQ(seen, 3u);
        EXPECT_EQ(Items(), before + 3);
    }
#endif

    // A folder in a library object window of the broker: the call returns
    // when a person closes that window.
    const struct {
        const char *item;
        uint16_t view, note, index;
        uint32_t rc;
    } refused[] = {
        {"ABCDEFGHIJKLMNO", 1, 1, 1, WF_RC_BAD_ITEM},
        {"ABCDEFGHIJKLMNO", 4, 1, 1, 910}, // a bad control replaces the id's code
        {folder, 1, 4, 1, 910},
        {folder, 1, 1, 4, 910},
        {"ABCDEFGHIJKLMNOP", 1, 1, 1, WF_RC_BAD_ITEM}, // the library knows no such item
    };
    for (const auto &c : refused)
        EXPECT_EQ(QHLDISPLAYQMITEM(c.item, 0, c.view, c.note, c.index), c.rc) << c.item << c.view << c.note << c.index;
    // The folder is filled before the window opens: the window lists what the
    // folder holds when it opens, and does not watch it afterwards.
    ASSERT_EQ(QHLADDFOLDERITEM(twoPages.c_str(), folder), 0u) << Log();
    ASSERT_EQ(QHLADDFOLDERITEM(onePage.c_str(), folder), 0u) << Log();
    auto shown = std::async(std::launch::async, [&] {
        return QHLDISPLAYQMITEM(folder, 0, QHL_CTL_DISPLAY, QHL_CTL_DISPLAY, QHL_CTL_DISPLAY);
    });
    HWND low = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, 0, 30000, &low), NO_ERROR) << Log();
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(low, &info), NO_ERROR);
    EXPECT_NE(info.pid, DosQueryPid());
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "held while it shows";
    EXPECT_TRUE(WaitFor([&] { return Count("Exit - LO_MSG_OPEN_OBJECT_COMPLETE") == 1; })) << Log();
    const HWND frame = info.hwndParent ? info.hwndParent : low;
    HWND contents = 0;
    char lines[4096] = "";
    EXPECT_TRUE(WaitFor([&] {
        ULONG n = 0;
        return WinDrvControl(low, SM_ID_ITEM, &contents) == NO_ERROR &&
               WinDrvQueryLines(contents, lines, sizeof lines, &n) == NO_ERROR && n == 2;
    })) << "the folder's two documents are listed:\n"
        << lines;
    Shot(frame, "wf-libobj.png");
    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(30)), std::future_status::ready) << Log();
    EXPECT_EQ(shown.get(), 0u);
    EXPECT_EQ(Count("Entry/Exit - LW_CLOSE"), 1u);

    // The broker's end closes what it still shows before it logs off: a view
    // with a new note stores it, a library object window lets its caller go.
    Ini("DisplayDocUpdate=1\n");
    ASSERT_EQ(QHLDISPLAYDOCVIEW(onePage.c_str(), nullptr), 0u) << Log();
    const HWND view = View(onePage);
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(WaitFor([&] { return Text(view, SIMDSP_ID_INDICATOR) == "1 of 1"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Annotate(view, "at the end", 150, 300);
    auto held = std::async(std::launch::async, [&] {
        return QHLDISPLAYQMITEM(folder, 0, QHL_CTL_DISPLAY, QHL_CTL_DISPLAY, QHL_CTL_DISPLAY);
    });
    ASSERT_TRUE(WaitFor([&] { return Count("Exit - LO_MSG_OPEN_OBJECT_COMPLETE") == 2; })) << Log();
    PID owner = 0;
    HQUEUE q = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &q, SBM_QUEUE_NAME), NO_ERROR);
    DosCloseQueue(q);
    HWND broker = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, SBM_PROGRAM_NAME, 0, 10000, &broker), NO_ERROR);
    const APIRET closed = WinDrvChooseMenu(broker, SC_CLOSE);
    EXPECT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready) << Log();
    EXPECT_EQ(held.get(), 0u);
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(owner); })) << Log();
    const std::string log = Log();
    const size_t stored = log.rfind("Markups stored."), logoff = log.rfind("Logoff from Library Server");
    ASSERT_NE(stored, std::string::npos) << log;
    ASSERT_NE(logoff, std::string::npos) << log;
    EXPECT_LT(stored, logoff) << "the note was stored before the broker logged off";
    EXPECT_NE(log.rfind("Simulated SBM task ending."), std::string::npos);
}

} // namespace
} // namespace kqz::syskit
