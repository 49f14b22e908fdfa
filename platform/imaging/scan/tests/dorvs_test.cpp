/*
 * The scanning module as its hosts use it: loaded by name, over a display of
 * the display module on a host thread, its dialogs driven as a person would
 * through the window layer's test driver, against SANE's test scanner only
 * (a SANE_CONFIG_DIR whose dll.conf names the test backend alone).
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "drvcheck.h"
#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sane_testconfig.h"
#include "kqz/sim_scn.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqz/pages.h"
#include "scanprof.h"

using kqz::drvkit::Control, kqz::drvkit::Text;

// SANE's test backend ends its reader threads with an asynchronous pthread_cancel, which is
// safe only for a thread that has ended or waits in write() (one cancelled while it allocates
// leaves the allocator locked for good). The test executable's pthread_cancel comes before
// the C library's for every library of the process: each cancel is looked at on its way.
std::atomic<unsigned> threadCancels{0}, cancelsMidWay{0};

extern "C" int pthread_cancel(pthread_t t)
{
    using Cancel = int (*)(pthread_t);
    static const auto next = reinterpret_cast<Cancel>(dlsym(RTLD_NEXT, "pthread_cancel"));
    ++threadCancels;
    clockid_t clock = 0;
    // A thread's CPU clock id carries its kernel id (none: the thread has ended).
    if (pthread_getcpuclockid(t, &clock) == 0) {
        const auto tid = static_cast<pid_t>(~(clock >> 3));
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
        std::string nr;
        if (in >> nr && nr != std::to_string(SYS_write))
            ++cancelsMidWay;
    }
    return next(t);
}

namespace {

namespace scan = kqz::scan;
namespace pages = kqz::pages;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

kqz::scan::testing::SaneTestConfig saneConfig;
const bool saneConfigured = saneConfig.ok;

constexpr ULONG kRun = WM_USER + 77; // mp1: a std::function<void()> to run on the host's thread

MRESULT HostProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun) {
        (*static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)))();
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 99} {}
    unsigned char rest[64] = {};
};

template <typename F>
void Entry(HMODULE h, const char *name, F &out)
{
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, name, &fn), NO_ERROR) << name;
    out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}

class ScanModule : public FreshRoot {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(offscreen && saneConfigured);
        FreshRoot::SetUp();
        char fail[256];
        HMODULE env = 0, ws = 0, dsp = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_SCN_MODULE, &scn_), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_DSP_MODULE, &dsp), NO_ERROR) << fail;
        Entry(scn_, SIM_ENTRY_SCNBASIC, basic);
        Entry(scn_, SIM_ENTRY_SCNADVANCED, advanced);
        Entry(scn_, SIM_ENTRY_SCNTERMINATE, terminate);
        Entry(scn_, SIM_ENTRY_SCNQUERYSTATE, status);
        Entry(scn_, SIM_ENTRY_SCNQUERYDTP, queryDtp);
        Entry(scn_, SIM_ENTRY_SCNCREATEDTP, createDtp);
        Entry(scn_, SIM_ENTRY_SCNADJUSTDTP, adjustDtp);
        Entry(scn_, SIM_ENTRY_SCNCOPYDTP, copyDtp);
        Entry(scn_, SIM_ENTRY_SCNRENAMEDTP, renameDtp);
        Entry(scn_, SIM_ENTRY_SCNDELETEDTP, deleteDtp);
        Entry(env, SIM_ENTRY_INITENV, initEnv);
        Entry(env, SIM_ENTRY_FREEMEM, freeMem);
        Entry(ws, SIM_ENTRY_WSCREATEOBJ, wsCreate);
        Entry(ws, SIM_ENTRY_WSQUERYOBJ, wsQuery);
        Entry(ws, SIM_ENTRY_WSSTOREOBJ, wsStore);
        Entry(ws, SIM_ENTRY_WSDELETEOBJ, wsDelete);
        Entry(ws, SIM_ENTRY_WSQUERYPAGE, wsQueryPage);
        Entry(ws, SIM_ENTRY_WSFINDOBJ, wsFind);
        Entry(dsp, SIM_ENTRY_DSPCREATEWIN, dspCreate);
        Entry(dsp, SIM_ENTRY_DSPDELETEWIN, dspDelete);
        Rc rc;
        ASSERT_EQ(initEnv(0, 0, (root + "/WORK").c_str(), (root + "/DLL").c_str(), "KQZOFI", "KQZOFO", nullptr, &rc),
                  0u);
        profiles = root + "/IMAGING/SCANPROF";
        unsetenv("KQZSCANOPTIONS");
        cancelsMidWay = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(cancelsMidWay.load(), 0u) << "a reader thread of the scanner was cancelled while it ran";
        if (host_.joinable()) {
            OnHost([&] {
                Rc rc;
                dspDelete(dsp_, &rc);
            });
            WinPostMsg(owner_, WM_QUIT, MPVOID, MPVOID);
            host_.join();
        }
        unsetenv("KQZSCANOPTIONS");
        FreshRoot::TearDown();
    }

    // A host thread with a working set and a display over it.
    void OpenDisplay()
    {
        std::promise<HWND> made;
        host_ = std::thread([&made] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "ScanTestHost", HostProc, 0, sizeof(void *));
            HWND owner =
                WinCreateWindow(HWND_OBJECT, "ScanTestHost", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
            made.set_value(owner);
            QMSG q;
            while (WinGetMsg(hab, &q, 0, 0, 0))
                WinDispatchMsg(hab, &q);
            WinDestroyWindow(owner);
            WinDestroyMsgQueue(hmq);
        });
        owner_ = made.get_future().get();
        OnHost([&] {
            Rc rc;
            ASSERT_EQ(wsCreate(0, 0, 0, &ws_, &rc), 0u);
            ASSERT_EQ(dspCreate(HWND_DESKTOP, owner_, 0, "Scanned", ws_, nullptr, SIMDSP_FRAME_STANDARD, 1, &dsp_, &rc),
                      0u);
        });
    }
    void OnHost(const std::function<void()> &fn)
    {
        std::promise<void> done;
        std::function<void()> call = [&] {
            fn();
            done.set_value();
        };
        WinPostMsg(owner_, kRun, MPFROMP(&call), MPVOID);
        done.get_future().wait();
    }
    // Runs fn on a scan thread of its own with a message queue, as a host's scan thread.
    std::future<ULONG> OnScanThread(std::function<ULONG()> fn)
    {
        return std::async(std::launch::async, [fn] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 50);
            const ULONG r = fn();
            WinDestroyMsgQueue(hmq);
            return r;
        });
    }
    // The dialog a call just opened (never the one an earlier call had).
    HWND Dialog(ULONG id)
    {
        for (int waited = 0; waited < 10000; waited += 20) {
            HWND dlg = 0;
            if (WinDrvFindWindow(HWND_DESKTOP, nullptr, id, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) == NO_ERROR &&
                dlg != lastDialog_) {
                lastDialog_ = dlg;
                return dlg;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no dialog " << id;
        return 0;
    }
    std::vector<std::string> Lines(HWND dlg, ULONG id)
    {
        char buf[4096] = "";
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(Control(dlg, id), buf, sizeof buf, &n), NO_ERROR);
        std::vector<std::string> out;
        for (const char *p = buf; *p;) {
            const char *nl = std::strchr(p, '\n');
            out.emplace_back(p, nl ? nl : p + std::strlen(p));
            p = nl ? nl + 1 : p + std::strlen(p);
        }
        return out;
    }
    // Chooses a value of a combination box with the arrow keys, going down as many lines as its list holds.
    void Choose(HWND dlg, ULONG id, const std::string &value)
    {
        kqz::drvkit::Choose(dlg, id, value, Lines(dlg, id).size());
    }
    // Waits until the status line begins with the text.
    bool StatusSays(HWND dlg, const std::string &begin, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (Text(dlg, SIMSCN_ID_STATUS).rfind(begin, 0) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "status: " << Text(dlg, SIMSCN_ID_STATUS);
        return false;
    }
    void Press(HWND dlg, ULONG id) { ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR); }
    // Scans the feeder from the basic dialog, then closes it: the scan thread's answer.
    ULONG ScanFeederAndClose(HWND dlg, std::future<ULONG> &done)
    {
        Choose(dlg, SIMSCN_ID_SOURCE, "Automatic Document Feeder");
        Press(dlg, SIMSCN_ID_SCAN);
        EXPECT_TRUE(StatusSays(dlg, "10 pages scanned."));
        Press(dlg, SIMSCN_ID_CLOSE);
        return done.get();
    }
    // The working set's documents.
    std::vector<ULONG> Documents()
    {
        ULONG n = 0;
        Rc rc;
        wsQuery(ws_, 0, SIMWS_Q_NUMCHILDREN, &n, &rc);
        ULONG *kids = nullptr;
        std::vector<ULONG> out;
        if (n && wsQuery(ws_, 0, SIMWS_Q_CHILDREN, &kids, &rc) == 0 && kids) {
            out.assign(kids, kids + n);
            freeMem(kids, &rc);
        }
        return out;
    }
    ULONG Pages(ULONG doc)
    {
        ULONG n = 0;
        Rc rc;
        wsQuery(doc, 0, SIMWS_Q_PAGES, &n, &rc);
        return n;
    }
    SIMWSPAGEINFO PageInfo(ULONG doc, ULONG at)
    {
        ULONG page = 0;
        Rc rc;
        wsFind(0, SIMWS_FIND_PAGE, doc, at, doc, &page, &rc);
        SIMWSPAGEINFO info{};
        info.ulStruct = sizeof info;
        wsQueryPage(page, &info, &rc);
        return info;
    }
    std::string Stored(ULONG doc, ULONG cls)
    {
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, 20000000, nullptr};
        Rc rc;
        EXPECT_EQ(wsStore(doc, cls, SIMWS_STORE_PAGES, SIMWS_STORE_MEMORY, &mem, 0, &rc), 0u);
        std::string out(static_cast<const char *>(mem.pData), mem.ulLength);
        freeMem(mem.pData, &rc);
        return out;
    }
    void WriteProfileFile(const std::string &name, const std::string &bytes)
    {
        std::filesystem::create_directories(profiles);
        chmod((root + "/IMAGING").c_str(), 0700);
        chmod(profiles.c_str(), 0700);
        WriteHost(profiles + "/" + name, bytes);
    }
    std::string GreyProfile(uint32_t dpi = 200)
    {
        scan::Profile p;
        p.device = "test:0";
        p.mode = "Gray";
        p.depth = 8;
        p.resolution = dpi;
        p.source = "Flatbed";
        return scan::EncodeProfile(p);
    }
    std::vector<SIMSCNDTP> Listed()
    {
        ULONG n = 0;
        SIMSCNDTP *list = nullptr;
        Rc rc;
        EXPECT_EQ(queryDtp(&n, &list, 0, &rc), 0u);
        std::vector<SIMSCNDTP> out(list, list + n);
        if (list)
            freeMem(list, &rc);
        return out;
    }

    HMODULE scn_ = 0;
    PFNSIMSCNBASICSCAN basic = nullptr;
    PFNSIMSCNADVANCEDSCAN advanced = nullptr;
    PFNSIMSCNTERMINATESCAN terminate = nullptr;
    PFNSIMSCNQUERYSTATUS status = nullptr;
    PFNSIMSCNQUERYDTP queryDtp = nullptr;
    PFNSIMSCNCREATEDTP createDtp = nullptr;
    PFNSIMSCNADJUSTDTP adjustDtp = nullptr;
    PFNSIMSCNCOPYDTP copyDtp = nullptr;
    PFNSIMSCNRENAMEDTP renameDtp = nullptr;
    PFNSIMSCNDELETEDTP deleteDtp = nullptr;
    PFNSIMOPSINITENV initEnv = nullptr;
    PFNSIMOPSFREEMEM freeMem = nullptr;
    PFNSIMWSCREATEOBJ wsCreate = nullptr;
    PFNSIMWSQUERYOBJ wsQuery = nullptr;
    PFNSIMWSSTOREOBJ wsStore = nullptr;
    PFNSIMWSDELETEOBJ wsDelete = nullptr;
    PFNSIMWSQUERYPAGE wsQueryPage = nullptr;
    PFNSIMWSFINDOBJ wsFind = nullptr;
    PFNSIMDSPCREATEWIN dspCreate = nullptr;
    PFNSIMDSPDELETEWIN dspDelete = nullptr;
    std::thread host_;
    HWND owner_ = 0, lastDialog_ = 0;
    ULONG ws_ = 0;
    HSIMDSP dsp_ = 0;
    std::string profiles;
};

// Ten feeder pages of lineart at 300 dpi into one document, stored in each class's coding.
TEST_F(ScanModule, BasicScanOfTheFeederIntoOneDocument)
{
    OpenDisplay();
    auto done = OnScanThread([&] {
        Rc rc;
        return basic(dsp_, "Scanning", 0, 0, &rc);
    });
    HWND dlg = Dialog(SIMSCN_DLG_BASIC);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Lines(dlg, SIMSCN_ID_DEVICE), (std::vector<std::string>{"test:0", "test:1"}));
    EXPECT_EQ(Text(dlg, SIMSCN_ID_DEVICE), "test:0");
    const std::vector<std::string> modes = Lines(dlg, SIMSCN_ID_MODE);
    EXPECT_NE(std::find(modes.begin(), modes.end(), "Gray"), modes.end());
    Choose(dlg, SIMSCN_ID_DEPTH, "1");
    Choose(dlg, SIMSCN_ID_RESOLUTION, "300");
    const unsigned cancelsBefore = threadCancels;
    EXPECT_EQ(ScanFeederAndClose(dlg, done), SIMSCN_RC_ENDED);
    // Pages larger than the pipe the backend writes them into: each reader waited to write
    // until the page was read, and was cancelled at its end.
    EXPECT_GE(threadCancels - cancelsBefore, 10u);

    const std::vector<ULONG> docs = Documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(Pages(docs[0]), 10u);
    const SIMWSPAGEINFO first = PageInfo(docs[0], 0);
    EXPECT_EQ(first.ulXDpi, 300u);
    struct Case {
        ULONG cls;
        uint16_t compression;
    } cases[] = {{14, COMPRESSION_CCITTFAX4}, {SIMWS_FAX_CLASS, COMPRESSION_CCITTFAX3}};
    for (const Case &c : cases) {
        const pages::Directory dir = pages::ReadDirectory(Stored(docs[0], c.cls));
        ASSERT_EQ(dir.pages.size(), 10u) << c.cls;
        for (const pages::PageEntry &e : dir.pages) {
            EXPECT_EQ(e.compression, c.compression) << c.cls;
            EXPECT_EQ(e.bitsPerSample, 1u) << c.cls;
            EXPECT_EQ(e.xDpi, 300u) << c.cls;
        }
    }
    // The test scanner's solid black: a lineart page is black through.
    const pages::Decoded d = pages::DecodePage(Stored(docs[0], 14), 0);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.pixels.data[0], 0xFF);
}

// A read that fails on the third page: the scanner's status with SANE's text, the two
// pages before it kept, and the next scan goes on as before.
TEST_F(ScanModule, AScannerFailingOnThePageKeepsThePagesBefore)
{
    OpenDisplay();
    setenv("KQZSCANOPTIONS", "3:read-return-value=SANE_STATUS_IO_ERROR", 1);
    auto done = OnScanThread([&] {
        Rc rc;
        return basic(dsp_, "Scanning", 0, 0, &rc);
    });
    HWND dlg = Dialog(SIMSCN_DLG_BASIC);
    ASSERT_NE(dlg, 0u);
    Choose(dlg, SIMSCN_ID_SOURCE, "Automatic Document Feeder");
    WDRVBOX boxes[8];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 8, &n); // none before
    Press(dlg, SIMSCN_ID_SCAN);
    WDRVBOX seen{};
    for (int i = 0; i < 500 && !seen.hwnd; ++i) {
        WinDrvQueryBoxes(boxes, 8, &n);
        for (ULONG k = 0; k < n; ++k)
            if (boxes[k].fOpen && !boxes[k].fDialog)
                seen = boxes[k];
        if (!seen.hwnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const HWND box = seen.hwnd;
    ASSERT_NE(box, 0u);
    EXPECT_EQ(seen.ulMessage, SIMSCN_RC_SCANNER_FAILED);
    EXPECT_NE(std::string(seen.szText).find("Error during device I/O"), std::string::npos) << seen.szText;
    ASSERT_EQ(WinDrvAnswerBox(box, MBID_OK), NO_ERROR);
    ASSERT_TRUE(StatusSays(dlg, "2 pages scanned."));
    SIMSCNSTATUS st{};
    Rc rc;
    ASSERT_EQ(status(&st, &rc), 0u);
    EXPECT_EQ(st.ulCode, SIMSCN_RC_SCANNER_FAILED);
    EXPECT_EQ(st.ulPage, 3u);
    EXPECT_STREQ(st.szDevice, "test:0");
    EXPECT_STREQ(st.szText, "Error during device I/O");

    // The device was closed and is opened again: the next scan works.
    unsetenv("KQZSCANOPTIONS");
    EXPECT_EQ(ScanFeederAndClose(dlg, done), SIMSCN_RC_ENDED);
    const std::vector<ULONG> docs = Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(Pages(docs[0]), 2u);
    EXPECT_EQ(Pages(docs[1]), 10u);
}

// The test scanner's kinds of frames, through the whole path into the working set: colour in
// one frame and in three, a hand scanner's page of unknown length, lines padded past their
// pixels, and reads that come in small pieces.
TEST_F(ScanModule, EveryKindOfFrameBecomesAPage)
{
    OpenDisplay();
    auto done = OnScanThread([&] {
        Rc rc;
        return basic(dsp_, "Scanning", 0, 0, &rc);
    });
    HWND dlg = Dialog(SIMSCN_DLG_BASIC);
    ASSERT_NE(dlg, 0u);
    struct Case {
        const char *what, *mode, *options;
        uint16_t samples, bits;
    } cases[] = {
        {"colour", "Color", "", 3, 8},
        {"three-pass colour", "Color", "*:three-pass=yes", 3, 8},
        {"padded lines", "Gray", "*:ppl-loss=7", 1, 8},
        {"small reads", "Gray", "*:read-limit=yes;*:read-limit-size=7", 1, 8},
        {"hand scanner", "Gray", "*:hand-scanner=yes", 1, 8},
    };
    size_t scanned = 0;
    for (const Case &c : cases) {
        setenv("KQZSCANOPTIONS", c.options, 1);
        Choose(dlg, SIMSCN_ID_MODE, c.mode);
        Choose(dlg, SIMSCN_ID_DEPTH, "8");
        Choose(dlg, SIMSCN_ID_SOURCE, "Flatbed");
        Press(dlg, SIMSCN_ID_SCAN);
        ASSERT_TRUE(StatusSays(dlg, "1 page scanned.")) << c.what;
        const std::vector<ULONG> docs = Documents();
        ASSERT_EQ(docs.size(), ++scanned) << c.what;
        const pages::Directory dir = pages::ReadDirectory(Stored(docs.back(), 14));
        ASSERT_EQ(dir.pages.size(), 1u) << c.what;
        EXPECT_TRUE(dir.pages[0].ok) << c.what << ": " << dir.pages[0].reason;
        EXPECT_EQ(dir.pages[0].samplesPerPixel, c.samples) << c.what;
        EXPECT_EQ(dir.pages[0].bitsPerSample, c.bits) << c.what;
        EXPECT_GT(dir.pages[0].height, 0u) << c.what;
    }
    unsetenv("KQZSCANOPTIONS");
    Press(dlg, SIMSCN_ID_CLOSE);
    EXPECT_EQ(done.get(), SIMSCN_RC_ENDED);
}

TEST_F(ScanModule, TerminateEndsAScanDialog)
{
    OpenDisplay();
    auto done = OnScanThread([&] {
        Rc rc;
        return basic(dsp_, "Scanning", 0, 0, &rc);
    });
    ASSERT_NE(Dialog(SIMSCN_DLG_BASIC), 0u);
    // One scan a display at a time.
    auto second = OnScanThread([&] {
        Rc rc;
        SIMSCNRESULT res{};
        res.ulStruct = SIMSCN_RESULT_SIZE;
        const ULONG b = basic(dsp_, "Again", 0, 0, &rc);
        const ULONG a = advanced(dsp_, "Again", 0, 0, "Any", 0, 0, 0, 0, &res, 0, &rc);
        return b == a ? b : 0;
    });
    EXPECT_EQ(second.get(), SIMSCN_RC_BUSY);
    Rc rc;
    EXPECT_EQ(terminate(&rc), 0u);
    EXPECT_EQ(done.get(), 0u);
}

// Profiles as files: listed in name order, damaged ones as not usable, copies and renames
// never over a name that is taken, names checked.
TEST_F(ScanModule, ProfileFilesAndTheirNames)
{
    EXPECT_TRUE(Listed().empty());
    struct stat st {};
    ASSERT_EQ(stat(profiles.c_str(), &st), 0) << "the folder is made at first use";
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    WriteProfileFile("Gray 200", GreyProfile());
    WriteProfileFile("Broken", "KQZSCANPROFILE\nversion 1\ndevice test:0\ndepth 0\n");
    WriteProfileFile("later", "KQZSCANPROFILE\nversion 9\ndevice test:0\n");
    WriteProfileFile(":new.abc", GreyProfile()); // no profile name: never listed
    ASSERT_EQ(mkfifo((profiles + "/Fifo").c_str(), 0600), 0);
    const std::vector<SIMSCNDTP> list = Listed();
    ASSERT_EQ(list.size(), 4u);
    const char *names[] = {"Broken", "Fifo", "Gray 200", "later"};
    const ULONG usable[] = {0, 0, SIMSCN_DTP_USABLE, 0};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STREQ(list[i].szName, names[i]);
        EXPECT_EQ(list[i].ulFlags, usable[i]) << names[i];
    }
    EXPECT_EQ(list[3].ulVersion, 9u);

    Rc rc;
    EXPECT_EQ(copyDtp("Gray 200", "Gray copy", 0, &rc), 0u);
    EXPECT_EQ(ReadHost(profiles + "/Gray copy"), GreyProfile());
    struct stat cs {};
    ASSERT_EQ(stat((profiles + "/Gray copy").c_str(), &cs), 0);
    EXPECT_EQ(cs.st_mode & 0777, 0600u);
    EXPECT_EQ(copyDtp("Gray 200", "Broken", 0, &rc), SIMSCN_RC_COPY_EXISTS);
    EXPECT_NE(ReadHost(profiles + "/Broken").find("depth 0"), std::string::npos) << "a taken name is kept";
    EXPECT_EQ(renameDtp("Gray copy", "Gray 200", 0, &rc), SIMSCN_RC_RENAME_EXISTS);
    EXPECT_EQ(renameDtp("Gray copy", "Grey copy", 0, &rc), 0u);
    EXPECT_FALSE(std::filesystem::exists(profiles + "/Gray copy"));
    EXPECT_EQ(copyDtp("Missing", "Other", 0, &rc), SIMSCN_RC_NO_PROFILE);
    EXPECT_EQ(deleteDtp("Grey copy", 0, &rc), 0u);
    EXPECT_EQ(deleteDtp("Grey copy", 0, &rc), SIMSCN_RC_NO_PROFILE);
    for (const std::string &bad : {std::string(""), std::string("../x"), std::string("a/b"), std::string("a\\b"),
                                   std::string("C:x"), std::string(".."), std::string(256, 'n')}) {
        EXPECT_EQ(copyDtp("Gray 200", bad.c_str(), 0, &rc), SIMSCN_RC_BAD_NAME) << bad;
        EXPECT_EQ(renameDtp("Gray 200", bad.c_str(), 0, &rc), SIMSCN_RC_BAD_NAME) << bad;
        EXPECT_EQ(deleteDtp(bad.c_str(), 0, &rc), SIMSCN_RC_BAD_NAME) << bad;
    }
    EXPECT_EQ(copyDtp("Gray 200", std::string(255, 'n').c_str(), 0, &rc), 0u);

    // A folder others may write is not used.
    chmod(profiles.c_str(), 0777);
    ULONG n = 0;
    SIMSCNDTP *none = nullptr;
    EXPECT_EQ(queryDtp(&n, &none, 0, &rc), SIMSCN_RC_PROFILE_IO);
    chmod(profiles.c_str(), 0700);
}

// The profile dialog: OK waits for a name; a name that is taken is refused; adjusting
// under a new name renames.
TEST_F(ScanModule, ProfileDialogCreatesAndAdjusts)
{
    char made[SIMSCN_NAME_BUF] = "x";
    auto create = OnScanThread([&] {
        Rc rc;
        return createDtp("", made, 0, &rc);
    });
    HWND dlg = Dialog(SIMSCN_DLG_PROFILE);
    ASSERT_NE(dlg, 0u);
    WDRVINFO ok{};
    WinDrvQueryWindow(Control(dlg, SIMSCN_ID_OK), &ok);
    EXPECT_FALSE(ok.fEnabled) << "no name yet";
    ASSERT_EQ(WinDrvType(Control(dlg, SIMSCN_ID_NAME), "Gray 200"), NO_ERROR);
    WinDrvQueryWindow(Control(dlg, SIMSCN_ID_OK), &ok);
    EXPECT_TRUE(ok.fEnabled);
    Choose(dlg, SIMSCN_ID_MODE, "Gray");
    Choose(dlg, SIMSCN_ID_RESOLUTION, "200");
    Choose(dlg, SIMSCN_ID_SOURCE, "Flatbed");
    Press(dlg, SIMSCN_ID_OK);
    EXPECT_EQ(create.get(), 0u);
    EXPECT_STREQ(made, "Gray 200");
    const scan::ProfileRead r = scan::DecodeProfile(ReadHost(profiles + "/Gray 200"));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.profile.device, "test:0");
    EXPECT_EQ(r.profile.mode, "Gray");
    EXPECT_EQ(r.profile.resolution, 200u);
    EXPECT_EQ(r.profile.source, "Flatbed");

    // Cancel: nothing changes.
    auto cancelled = OnScanThread([&] {
        Rc rc;
        return createDtp(nullptr, made, 0, &rc);
    });
    dlg = Dialog(SIMSCN_DLG_PROFILE);
    Press(dlg, SIMSCN_ID_CLOSE);
    EXPECT_EQ(cancelled.get(), SIMSCN_RC_CANCELLED);

    // Adjusted under a new name: the old file goes.
    char renamed[SIMSCN_NAME_BUF] = "";
    auto adjust = OnScanThread([&] {
        Rc rc;
        return adjustDtp("Gray 200", renamed, 0, &rc);
    });
    dlg = Dialog(SIMSCN_DLG_PROFILE);
    EXPECT_EQ(Text(dlg, SIMSCN_ID_NAME), "Gray 200");
    EXPECT_EQ(Text(dlg, SIMSCN_ID_RESOLUTION), "200") << "the profile's values are shown";
    ASSERT_EQ(WinDrvType(Control(dlg, SIMSCN_ID_NAME), "{End}{Back}{Back}{Back}300"), NO_ERROR);
    Choose(dlg, SIMSCN_ID_RESOLUTION, "300");
    Press(dlg, SIMSCN_ID_OK);
    EXPECT_EQ(adjust.get(), 0u);
    EXPECT_STREQ(renamed, "Gray 300");
    EXPECT_FALSE(std::filesystem::exists(profiles + "/Gray 200"));
    EXPECT_EQ(scan::DecodeProfile(ReadHost(profiles + "/Gray 300")).profile.resolution, 300u);
    Rc rc;
    EXPECT_EQ(adjustDtp("Nothing", renamed, 0, &rc), SIMSCN_RC_NO_PROFILE);
}

// Advanced scanning with a profile: a document per Document done, a result per event.
TEST_F(ScanModule, AdvancedScanGivesAResultPerDocument)
{
    OpenDisplay();
    WriteProfileFile("Gray 200", GreyProfile());
    WriteProfileFile("Broken", "KQZSCANPROFILE\nversion 1\n");
    WriteProfileFile("Elsewhere", "KQZSCANPROFILE\nversion 1\ndevice test:9\n");
    SIMSCNRESULT res{};
    res.ulStruct = SIMSCN_RESULT_SIZE;
    auto call = [&](const char *profile) {
        return OnScanThread([&, profile] {
            Rc rc;
            return advanced(dsp_, "Scanning", 0, 0, profile, 0, 0, 0, 0, &res, 0, &rc);
        });
    };
    // Profiles that cannot be used answer at once.
    EXPECT_EQ(call("Missing").get(), SIMSCN_RC_PROFILE_MISSING);
    EXPECT_EQ(call("Broken").get(), SIMSCN_RC_PROFILE_UNUSABLE);
    EXPECT_EQ(call("Elsewhere").get(), SIMSCN_RC_NO_SCANNER) << "its scanner is not there";
    EXPECT_EQ(call("../Gray 200").get(), SIMSCN_RC_PROFILE_MISSING) << "a name with a path is no profile's";

    for (int document = 0; document < 2; ++document) {
        auto done = call(document == 0 ? "Gray 200" : nullptr);
        HWND dlg = Dialog(SIMSCN_DLG_ADVANCED);
        ASSERT_NE(dlg, 0u);
        EXPECT_EQ(Text(dlg, SIMSCN_ID_PROFILES), "Gray 200");
        WDRVINFO doneButton{};
        WinDrvQueryWindow(Control(dlg, SIMSCN_ID_DOCDONE), &doneButton);
        EXPECT_FALSE(doneButton.fEnabled) << "no pages yet";
        Press(dlg, SIMSCN_ID_SCAN);
        ASSERT_TRUE(StatusSays(dlg, "1 page scanned."));
        Press(dlg, SIMSCN_ID_DOCDONE);
        EXPECT_EQ(done.get(), SIMSCN_RC_DOC_FINISHED);
        ASSERT_NE(res.hDocument, 0u);
        EXPECT_EQ(res.ulPages, 1u);
        EXPECT_EQ(Pages(res.hDocument), 1u);
        const SIMWSPAGEINFO info = PageInfo(res.hDocument, 0);
        EXPECT_EQ(info.ulXDpi, 200u);
        const pages::Directory dir = pages::ReadDirectory(Stored(res.hDocument, 14));
        ASSERT_EQ(dir.pages.size(), 1u);
        EXPECT_EQ(dir.pages[0].bitsPerSample, 8u);
        EXPECT_EQ(dir.pages[0].compression, COMPRESSION_LZW);
    }
    EXPECT_EQ(Documents().size(), 2u);

    // Ending with pages scanned asks for the document; the next call ends.
    auto ending = call(nullptr);
    HWND dlg = Dialog(SIMSCN_DLG_ADVANCED);
    Press(dlg, SIMSCN_ID_SCAN);
    ASSERT_TRUE(StatusSays(dlg, "1 page scanned."));
    Press(dlg, SIMSCN_ID_CLOSE);
    EXPECT_EQ(ending.get(), SIMSCN_RC_DOC_ENDED);
    EXPECT_EQ(res.ulPages, 1u);
    EXPECT_EQ(call(nullptr).get(), SIMSCN_RC_ENDED);

    // Choosing another profile answers with its name; a damaged one as refused.
    auto choose = call("Gray 200");
    dlg = Dialog(SIMSCN_DLG_ADVANCED);
    EXPECT_EQ(Lines(dlg, SIMSCN_ID_PROFILES),
              (std::vector<std::string>{"Broken (not usable)", "Elsewhere", "Gray 200"}));
    // Choosing a profile in the list ends the call at once.
    ASSERT_EQ(WinDrvType(Control(dlg, SIMSCN_ID_PROFILES), "{Home}"), NO_ERROR);
    EXPECT_EQ(choose.get(), SIMSCN_RC_PROFILE_REFUSED);
    ASSERT_NE(res.pszProfile, nullptr);
    EXPECT_STREQ(res.pszProfile, "Broken");
    auto end = call(nullptr);
    Press(Dialog(SIMSCN_DLG_ADVANCED), SIMSCN_ID_CLOSE);
    EXPECT_EQ(end.get(), SIMSCN_RC_ENDED);
    // A result record of another size is refused.
    SIMSCNRESULT wrong{};
    Rc rc;
    EXPECT_EQ(advanced(dsp_, "", 0, 0, "Gray 200", 0, 0, 0, 0, &wrong, 0, &rc), SIM_RC_BAD_ARGUMENT);
}

} // namespace
