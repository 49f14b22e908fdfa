/*
 * Display windows as a host uses them: created on the host's window thread
 * over a working set of test pages, asked and set through the entries, and
 * driven as a person would through the window layer's test driver (speed-bar
 * buttons, keys, menus, the frame's close), what is drawn read back by
 * grabbing the page area.
 */
#include "kqz/sim_dsp.h"

#include "pages.h"
#include "source.h"

#include "fixture.h"
#include "tiffmake.h"
#include "kqz/win.h"
#include "kqz/sim_ws.h"
#include "kqz/win_driver.h"
#include "winimpl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using namespace testpages;

constexpr ULONG kRun = WM_USER + 77; // mp1: a std::function<void()> to run on the host's thread

// The pages the next display is made over.
std::mutex pagesLock;
std::vector<TestPage> nextPages;
Source *lastSource = nullptr;

std::unique_ptr<kqz::display::PageSource> TestSource(uint32_t)
{
    std::lock_guard lk(pagesLock);
    auto s = std::make_unique<Source>(nextPages);
    lastSource = s.get();
    return s;
}

struct Seen {
    ULONG msg;
    ULONG mp1;
};
std::mutex seenLock;
std::vector<Seen> seen;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun) {
        (*static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)))();
        return nullptr;
    }
    if (msg == WM_CLOSE || msg == SIMDSP_WM_MENU_COMMAND) {
        std::lock_guard lk(seenLock);
        seen.push_back({msg, LONGFROMMP(mp1)});
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

SIMRCHEAD Rc()
{
    return SIMRCHEAD{SIM_RC_STRUCT, 99};
}

class DisplayWindow : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        kqz::display::SetSourceFactory(TestSource);
        {
            std::lock_guard lk(seenLock);
            seen.clear();
        }
        std::promise<HWND> made;
        host_ = std::thread([this, &made] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "DspTestOwner", OwnerProc, 0, sizeof(void *));
            HWND owner =
                WinCreateWindow(HWND_OBJECT, "DspTestOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
            made.set_value(owner);
            QMSG q;
            while (WinGetMsg(hab, &q, 0, 0, 0))
                WinDispatchMsg(hab, &q);
            WinDestroyWindow(owner);
            WinDestroyMsgQueue(hmq);
        });
        owner_ = made.get_future().get();
        ASSERT_NE(owner_, 0u);
    }
    void TearDown() override
    {
        if (dsp_)
            OnHost([&] {
                auto rc = Rc();
                SimDspDeleteWin(dsp_, &rc);
            });
        WinPostMsg(owner_, WM_QUIT, MPVOID, MPVOID);
        host_.join();
        kqz::display::SetSourceFactory(nullptr);
        FreshRoot::TearDown();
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
    // A display over pages, shown, 480 by 640.
    void Open(std::vector<TestPage> pages, ULONG kept = 0, ULONG ahead = 0, ULONG workingSet = 7, ULONG icon = 0)
    {
        {
            std::lock_guard lk(pagesLock);
            nextPages = std::move(pages);
        }
        ULONG code = 1;
        OnHost([&] {
            SIMDSPPOS pos{SIMDSP_POS_SIZE, SIMDSP_POS_PIXELS, 10, 1, 10, 1, 480, 1, 640, 1};
            auto rc = Rc();
            code = SimDspCreateWin(HWND_DESKTOP, owner_, icon, "Pages", workingSet, &pos, SIMDSP_FRAME_STANDARD, 1,
                                   &dsp_, &rc);
            if (kept)
                Set(SIMDSP_ATTR_CACHE_KEPT, kept);
            if (ahead)
                Set(SIMDSP_ATTR_CACHE_AHEAD, ahead);
        });
        ASSERT_EQ(code, SIM_RC_OK);
        source_ = lastSource;
        frame_ = Query(SIMDSP_ATTR_FRAME);
        ASSERT_EQ(WinDrvControl(frame_, SIMDSP_ID_PAGE, &page_), NO_ERROR);
    }
    ULONG Set(ULONG attr, ULONG value)
    {
        auto rc = Rc();
        return SimDspSetWin(dsp_, attr, &value, &rc);
    }
    ULONG Query(ULONG attr)
    {
        ULONG v = 0;
        OnHost([&] {
            auto rc = Rc();
            EXPECT_EQ(SimDspQueryWin(dsp_, attr, &v, &rc), SIM_RC_OK) << attr;
        });
        return v;
    }
    std::string Text(ULONG id)
    {
        HWND h = 0;
        WDRVINFO info{};
        if (WinDrvControl(frame_, id, &h) != NO_ERROR || WinDrvQueryWindow(h, &info) != NO_ERROR)
            return "?";
        return info.szText;
    }
    WDRVINFO Info(ULONG id)
    {
        HWND h = 0;
        WDRVINFO info{};
        EXPECT_EQ(WinDrvControl(frame_, id, &h), NO_ERROR) << id;
        WinDrvQueryWindow(h, &info);
        return info;
    }
    void Click(ULONG id)
    {
        HWND h = 0;
        ASSERT_EQ(WinDrvControl(frame_, id, &h), NO_ERROR) << id;
        ASSERT_EQ(WinDrvClick(h, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
    }
    // What the page area shows once its page is decoded and painted.
    QImage Shown()
    {
        bool ready = false;
        WaitFor([&] {
            OnHost([&] { ready = kqz::display::CurrentPageReady(dsp_); });
            return ready;
        });
        OnHost([] {});
        const std::string png = root + "/page.png";
        QImage last;
        // The paint follows the decode's message: the picture is read until it stays.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            if (WinDrvGrab(page_, png.c_str()) != NO_ERROR)
                continue;
            QImage img(QString::fromStdString(png));
            if (!img.isNull() && img == last)
                return img;
            last = img;
        }
        return last;
    }
    std::vector<Seen> Messages()
    {
        std::lock_guard lk(seenLock);
        return seen;
    }
    std::thread host_;
    HWND owner_ = 0, frame_ = 0, page_ = 0;
    HSIMDSP dsp_ = 0;
    Source *source_ = nullptr;
};

// A module of the tests' own put into the root under another name and held loaded, so that
// what it keeps outlives the display's own loading and unloading of it (0: it failed).
HMODULE InstallModule(const char *built, const std::string &as)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy_file(built, as, fs::copy_options::overwrite_existing, ec);
    char fail[256];
    HMODULE held = 0;
    if (ec || chmod(as.c_str(), 0755) != 0 || DosLoadModule(fail, sizeof fail, as.c_str(), &held) != NO_ERROR)
        return 0;
    return held;
}

long Grey(const QImage &img)
{
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) | 0xff000000u) == QColor(Qt::lightGray).rgb();
    return n;
}

TEST_F(DisplayWindow, AttributesAreSetAndQueriedAndBadOnesRefused)
{
    auto pages = Pages(3);
    pages[0].document = pages[1].document = 1; // two documents: pages 1 and 2, then page 3
    pages[2].document = 2;
    Open(pages);
    EXPECT_NE(frame_, 0u);
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_STATUS, "All parts are loaded.", &rc), SIM_RC_OK);
        EXPECT_EQ(rc.ulRC, SIM_RC_OK);
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_INFO, "Viewer 1.0", &rc), SIM_RC_OK);
        char text[SIMDSP_TEXT_MAX] = {};
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_INFO, text, &rc), SIM_RC_OK);
        EXPECT_STREQ(text, "Viewer 1.0");
        const std::string longText(300, 'x');
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_INFO, longText.c_str(), &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_INFO, text, &rc), SIM_RC_OK);
        EXPECT_EQ(std::string(text), std::string(SIMDSP_TEXT_MAX - 1, 'x')) << "a text is cut to its room";
    });
    EXPECT_EQ(Text(SIMDSP_ID_STATUS), "All parts are loaded.");
    // Without a status text the information line shows, its fields filled for the page shown.
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_STATUS, nullptr, &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_INFO, "Page %PageInDoc. of %NumPageInDoc. of document %DocInWs.", &rc),
                  SIM_RC_OK);
    });
    EXPECT_EQ(Text(SIMDSP_ID_STATUS), "Page 1 of 2 of document 1");
    Click(SIMDSP_BTN_LAST);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_STATUS) == "Page 1 of 1 of document 2"; }, 2000))
        << Text(SIMDSP_ID_STATUS);
    Click(SIMDSP_BTN_FIRST);
    EXPECT_EQ(Query(SIMDSP_ATTR_PAGES), 3u);
    EXPECT_EQ(Query(SIMDSP_ATTR_CURRENT), kFirstObject) << "the first page shows by itself";
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "1 of 3");

    struct Bad {
        ULONG attr, value, code;
    };
    const Bad bad[] = {
        {SIMDSP_ATTR_CACHE_KEPT, 0, SIMDSP_RC_BAD_ATTRIBUTE},
        {SIMDSP_ATTR_CACHE_KEPT, 257, SIMDSP_RC_BAD_ATTRIBUTE},
        {SIMDSP_ATTR_CACHE_AHEAD, 65, SIMDSP_RC_BAD_ATTRIBUTE},
        {SIMDSP_ATTR_UPDATE, 4, SIMDSP_RC_BAD_ATTRIBUTE},
        {SIMDSP_ATTR_SHOWN, 3, SIMDSP_RC_BAD_ATTRIBUTE},
        {SIMDSP_ATTR_FRAME, 1, SIMDSP_RC_BAD_ATTRIBUTE}, // query only
        {99, 1, SIMDSP_RC_BAD_ATTRIBUTE},
    };
    for (const Bad &b : bad)
        OnHost([&] { EXPECT_EQ(Set(b.attr, b.value), b.code) << b.attr << " " << b.value; });
    OnHost([&] {
        ULONG v = 0;
        SIMRCHEAD wrong{SIM_RC_STRUCT - 4, 99};
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_PAGES, &v, &wrong), SIM_RC_BAD_RECORD);
        EXPECT_EQ(wrong.ulRC, 99u) << "a record of another size is not written";
        auto rc = Rc();
        EXPECT_EQ(SimDspQueryWin(dsp_ + 100, SIMDSP_ATTR_PAGES, &v, &rc), SIMDSP_RC_BAD_DISPLAY);
        EXPECT_EQ(SimDspGotoPage(dsp_, 5, &rc), SIMDSP_RC_BAD_PAGE) << "a page number is not a page object";
    });
    // Another thread does not reach the host's display.
    ULONG v = 0;
    auto rc = Rc();
    EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_PAGES, &v, &rc), SIMDSP_RC_BAD_DISPLAY);
    // The layout block goes out and comes back.
    SIMDSPLAYOUT layout{};
    OnHost([&] {
        auto r = Rc();
        EXPECT_EQ(Set(SIMDSP_ATTR_CACHE_KEPT, 5), SIM_RC_OK);
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_LAYOUT, &layout, &r), SIM_RC_OK);
        layout.ulRotation = 270;
        layout.ulFit = SIMDSP_FIT_WIDTH;
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_LAYOUT, &layout, &r), SIM_RC_OK);
        SIMDSPLAYOUT broken = layout;
        broken.ulRotation = 45;
        EXPECT_EQ(SimDspSetWin(dsp_, SIMDSP_ATTR_LAYOUT, &broken, &r), SIMDSP_RC_BAD_ATTRIBUTE);
    });
    EXPECT_EQ(layout.ulKept, 5u);
    EXPECT_EQ(Query(SIMDSP_ATTR_LAYOUT_LEN), SIMDSP_LAYOUT_SIZE);
    EXPECT_EQ(Query(SIMDSP_ATTR_ROTATION), 270u);
    EXPECT_EQ(Query(SIMDSP_ATTR_FIT), SIMDSP_FIT_WIDTH);
}

// A thread without a message queue gets no display; bad records and arguments are refused.
TEST_F(DisplayWindow, ADisplayNeedsAQueueAndSoundArguments)
{
    ULONG code = 0;
    HSIMDSP h = 99;
    std::thread bare([&] {
        auto rc = Rc();
        code = SimDspCreateWin(HWND_DESKTOP, 0, 0, "No queue", 7, nullptr, SIMDSP_FRAME_STANDARD, 0, &h, &rc);
    });
    bare.join();
    EXPECT_EQ(code, SIMDSP_RC_NO_WINDOW);
    EXPECT_EQ(h, 0u);
    OnHost([&] {
        auto rc = Rc();
        const ULONG badPos[10] = {SIMDSP_POS_SIZE, 3, 0, 1, 0, 1, 100, 1, 100, 1};
        EXPECT_EQ(SimDspCreateWin(HWND_DESKTOP, owner_, 0, "x", 7, badPos, SIMDSP_FRAME_STANDARD, 0, &h, &rc),
                  SIM_RC_BAD_ARGUMENT);
        EXPECT_EQ(SimDspCreateWin(HWND_DESKTOP, owner_, 0, "x", 7, nullptr, SIMDSP_FRAME_STANDARD, 2, &h, &rc),
                  SIM_RC_BAD_ARGUMENT);
        SIMRCHEAD wrong{SIM_RC_STRUCT + 4, 99};
        EXPECT_EQ(SimDspCreateWin(HWND_DESKTOP, owner_, 0, "x", 7, nullptr, SIMDSP_FRAME_STANDARD, 0, &h, &wrong),
                  SIM_RC_BAD_RECORD);
        EXPECT_EQ(SimDspDeleteWin(12345, &rc), SIMDSP_RC_BAD_DISPLAY);
    });
}

// Paging by the speed bar's buttons, by keys and by page object; the indicator follows.
TEST_F(DisplayWindow, PagesTurnByButtonsKeysAndPageObjects)
{
    Open(Pages(20));
    struct Step {
        const char *how;
        std::function<void()> act;
        const char *indicator;
    };
    const Step steps[] = {
        {"next button", [&] { Click(SIMDSP_BTN_NEXT); }, "2 of 20"},
        {"next button", [&] { Click(SIMDSP_BTN_NEXT); }, "3 of 20"},
        {"last button", [&] { Click(SIMDSP_BTN_LAST); }, "20 of 20"},
        {"next at the end", [&] { Click(SIMDSP_BTN_NEXT); }, "20 of 20"},
        {"Home key", [&] { ASSERT_EQ(WinDrvType(page_, "{Home}"), NO_ERROR); }, "1 of 20"},
        {"previous at the start", [&] { Click(SIMDSP_BTN_PREVIOUS); }, "1 of 20"},
        {"PageDown key", [&] { ASSERT_EQ(WinDrvType(page_, "{PageDown}{PageDown}"), NO_ERROR); }, "3 of 20"},
        {"End key", [&] { ASSERT_EQ(WinDrvType(page_, "{End}"), NO_ERROR); }, "20 of 20"},
        {"go to page object",
         [&] {
             OnHost([&] {
                 auto rc = Rc();
                 EXPECT_EQ(SimDspGotoPage(dsp_, kFirstObject + 4, &rc), SIM_RC_OK);
             });
         },
         "5 of 20"},
        {"first button", [&] { Click(SIMDSP_BTN_FIRST); }, "1 of 20"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.how);
        s.act();
        EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == s.indicator; }, 2000))
            << Text(SIMDSP_ID_INDICATOR);
    }
    EXPECT_EQ(Query(SIMDSP_ATTR_CURRENT), kFirstObject);
}

// The frame's client keeps its window data free for its host: an MDI parent keeps its record
// there, and the display goes on working.
TEST_F(DisplayWindow, TheClientsWindowDataIsTheHosts)
{
    Open(Pages(3));
    static int hostsRecord = 0;
    OnHost([&] {
        const HWND client = WinWindowFromID(frame_, FID_CLIENT);
        ASSERT_NE(client, 0u);
        EXPECT_EQ(WinQueryWindowPtr(client, 0), nullptr) << "nothing of the display's there";
        EXPECT_TRUE(WinSetWindowPtr(client, 0, &hostsRecord));
    });
    Click(SIMDSP_BTN_NEXT);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of 3"; }, 2000));
    OnHost([&] { EXPECT_EQ(WinQueryWindowPtr(WinWindowFromID(frame_, FID_CLIENT), 0), &hostsRecord); });
}

// The frame shows the icon the display was made with, as a frame given that
// pointer itself shows it; a display made without one shows none.
TEST_F(DisplayWindow, TheFrameShowsTheIconItWasMadeWith)
{
    const std::string png = root + "/icon.png";
    auto icon = [&](HWND h, APIRET *rc) {
        unlink(png.c_str());
        *rc = WinDrvGrabIcon(h, png.c_str());
        return *rc == NO_ERROR ? QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32) : QImage();
    };
    const HPOINTER given = WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONWARNING, FALSE);
    ASSERT_NE(given, 0u);
    HWND reference = 0;
    OnHost([&] {
        ULONG flags = FCF_TITLEBAR;
        reference = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Reference", 0, 0, 0, nullptr);
        WinSendMsg(reference, WM_SETICON, MPFROMLONG(given), MPVOID);
    });
    ASSERT_NE(reference, 0u);
    APIRET rc = 1;
    const QImage wanted = icon(reference, &rc);
    ASSERT_EQ(rc, NO_ERROR);

    Open(Pages(2), 0, 0, 7, given);
    const QImage shown = icon(frame_, &rc);
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown, wanted);
    OnHost([&] {
        auto del = Rc();
        EXPECT_EQ(SimDspDeleteWin(dsp_, &del), SIM_RC_OK);
        dsp_ = 0;
        WinDestroyWindow(reference);
    });

    Open(Pages(2));
    icon(frame_, &rc);
    EXPECT_EQ(rc, WDRV_INVALID) << "no icon given, none shown";
}

// Each command changes what the page area shows; the page shown stays the same.
TEST_F(DisplayWindow, ZoomFitAndTurnChangeTheDrawnPixels)
{
    Open(Pages(3));
    Click(SIMDSP_BTN_NEXT);
    std::vector<std::pair<const char *, QImage>> shots{{"page 2", Shown()}};
    ASSERT_FALSE(shots.back().second.isNull());
    const std::pair<const char *, ULONG> commands[] = {
        {"zoom in", SIMDSP_BTN_ZOOMIN}, {"zoom in again", SIMDSP_BTN_ZOOMIN}, {"fit to width", SIMDSP_BTN_FITWIDTH},
        {"turned", SIMDSP_BTN_ROTATE},  {"turned twice", SIMDSP_BTN_ROTATE},  {"fit to page", SIMDSP_BTN_FITPAGE},
    };
    for (const auto &[what, button] : commands) {
        SCOPED_TRACE(what);
        Click(button);
        const QImage now = Shown();
        EXPECT_NE(now, shots.back().second) << what << " drew what " << shots.back().first << " drew";
        shots.emplace_back(what, now);
    }
    EXPECT_EQ(Query(SIMDSP_ATTR_ROTATION), 180u);
    EXPECT_EQ(Query(SIMDSP_ATTR_FIT), SIMDSP_FIT_PAGE);
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "2 of 3") << "the view changes, the page does not";
}

// Arrow keys move a page larger than its area, and nothing when the page fits.
TEST_F(DisplayWindow, ArrowKeysScrollAZoomedPageOnly)
{
    Open(Pages(2));
    const QImage fitted = Shown();
    ASSERT_EQ(WinDrvType(page_, "{Down}{Right}"), NO_ERROR);
    EXPECT_EQ(Shown(), fitted) << "a page that fits does not move";
    Click(SIMDSP_BTN_ZOOMIN);
    Click(SIMDSP_BTN_ZOOMIN);
    Click(SIMDSP_BTN_ZOOMIN);
    const QImage zoomed = Shown();
    ASSERT_EQ(WinDrvType(page_, "{Down}"), NO_ERROR);
    const QImage down = Shown();
    EXPECT_NE(down, zoomed);
    ASSERT_EQ(WinDrvType(page_, "{Up}"), NO_ERROR);
    EXPECT_EQ(Shown(), zoomed) << "back where it was";
    ASSERT_EQ(WinDrvType(page_, "{Up}"), NO_ERROR);
    EXPECT_EQ(Shown(), zoomed) << "not above the page's top";
}

// A damaged page and a page of a class the display cannot show are placeholders; the others show.
TEST_F(DisplayWindow, PagesThatCannotBeShownArePlaceholdersAndTheOthersShow)
{
    auto pages = Pages(4);
    pages[1].bytes.resize(pages[1].bytes.size() / 2); // cut
    pages[2].contentClass = 43;
    pages[2].displayable = false;
    pages[2].bytes.clear();
    Open(pages);
    struct Case {
        int page;
        bool placeholder;
    };
    const Case cases[] = {{1, false}, {2, true}, {3, true}, {4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        OnHost([&] {
            auto rc = Rc();
            EXPECT_EQ(SimDspGotoPage(dsp_, kFirstObject + c.page - 1, &rc), SIM_RC_OK);
        });
        const QImage img = Shown();
        ASSERT_FALSE(img.isNull());
        if (c.placeholder)
            EXPECT_GT(Grey(img), img.width() * img.height() / 3) << "a placeholder sheet";
        else
            EXPECT_LT(Grey(img), img.width() * img.height() / 10) << "the page itself";
    }
    EXPECT_EQ(source_->Decodes(), 3) << "the not displayable object is never decoded";
}

// A page whose decode is held back past the short wait shows the sheet saying it is being
// prepared; once decoded, the page itself replaces the sheet.
TEST_F(DisplayWindow, APageHeldBackShowsItsSheetUntilItIsDecoded)
{
    Open(Pages(5));
    const QImage first = Shown();
    ASSERT_FALSE(first.isNull());
    ASSERT_LT(Grey(first), first.width() * first.height() / 10);
    source_->Gate(false);
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspGotoPage(dsp_, kFirstObject + 3, &rc), SIM_RC_OK); // not decoded ahead
    });
    const std::string png = root + "/held.png";
    QImage held;
    EXPECT_TRUE(WaitFor([&] {
        if (WinDrvGrab(page_, png.c_str()) == NO_ERROR)
            held.load(QString::fromStdString(png));
        return !held.isNull() && Grey(held) > held.width() * held.height() / 3;
    })) << "the sheet of the page being prepared";
    source_->Gate(true);
    const QImage fourth = Shown();
    ASSERT_FALSE(fourth.isNull());
    EXPECT_LT(Grey(fourth), fourth.width() * fourth.height() / 10) << "the page itself";
    EXPECT_NE(fourth, first);
}

TEST_F(DisplayWindow, AClassWithAProgramShowsAsAPlaceholder)
{
    auto pages = Pages(1);
    pages[0].contentClass = 43;
    Open(pages);
    EXPECT_LT(Grey(Shown()), 1000) << "decoded and shown before a program is named for its class";
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspSetClassTable(dsp_, 43, "/usr/bin/editor", "", 0, 0, nullptr, ".TXT %s", &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetClassTable(dsp_, 44, nullptr, nullptr, 0, 0, "NOMODULE", nullptr, &rc), SIMDSP_RC_NO_CLASS);
        EXPECT_EQ(SimDspSetClassTable(dsp_, 45, nullptr, nullptr, 0, 0, "../../x", nullptr, &rc), SIM_RC_BAD_ARGUMENT)
            << "a handler is a module's plain name, never a path";
    });
    const QImage img = Shown();
    EXPECT_GT(Grey(img), img.width() * img.height() / 3);
}

// The menus and the speed bar take the states their host gives them, and a person meets them so.
TEST_F(DisplayWindow, MenuAndSpeedBarStatesHoldForThePerson)
{
    Open(Pages(5));
    OnHost([&] {
        auto rc = Rc();
        const ULONG off = 0, on = 1;
        EXPECT_EQ(SimDspSetMenu(dsp_, SIMDSP_MENU_BAR, SIMDSP_MI_PAGING, SIMDSP_MENU_ENABLED, &off, &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetMenu(dsp_, SIMDSP_MENU_BAR, SIMDSP_MI_REMOVE, SIMDSP_MENU_DISABLED, &on, &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetMenu(dsp_, SIMDSP_MENU_POPUP, SIMDSP_MI_ADDNOTE, SIMDSP_MENU_ENABLED, &on, &rc),
                  SIMDSP_RC_NO_ITEM)
            << "annotations are in the action bar only";
        EXPECT_EQ(SimDspSetMenu(dsp_, 3, SIMDSP_MI_REMOVE, SIMDSP_MENU_ENABLED, &on, &rc), SIM_RC_BAD_ARGUMENT);
        EXPECT_EQ(SimDspSetSpeedBar(dsp_, SIMDSP_SB_PAGING, SIMDSP_SB_GREYED, &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetSpeedBar(dsp_, SIMDSP_SB_REMOVE, SIMDSP_SB_OFF, &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetSpeedBar(dsp_, SIMDSP_SB_ORIENT, 7, &rc), SIM_RC_BAD_ARGUMENT);
    });
    EXPECT_FALSE(Info(SIMDSP_BTN_NEXT).fEnabled) << "state 6: on the bar, disabled";
    EXPECT_TRUE(Info(SIMDSP_BTN_NEXT).fVisible);
    EXPECT_FALSE(Info(SIMDSP_BTN_REMOVE).fVisible) << "state 3: not on the bar";
    EXPECT_TRUE(Info(SIMDSP_BTN_ROTATE).fEnabled);
    ASSERT_EQ(WinDrvType(page_, "{End}"), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "1 of 5") << "a key of a disabled button does nothing";
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspSetSpeedBar(dsp_, SIMDSP_SB_PAGING, SIMDSP_SB_ON, &rc), SIM_RC_OK);
        EXPECT_EQ(SimDspSetSpeedBar(dsp_, SIMDSP_SB_REMOVE, SIMDSP_SB_SHOWN, &rc), SIM_RC_OK);
    });
    EXPECT_TRUE(Info(SIMDSP_BTN_NEXT).fEnabled);
    EXPECT_TRUE(Info(SIMDSP_BTN_REMOVE).fVisible);
    ASSERT_EQ(WinDrvType(page_, "{End}"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "5 of 5"; }, 2000));
}

// An item the host adds reaches it when chosen (no menu exit in this root); the frame's close
// goes to the host, which deletes the display when it likes.
TEST_F(DisplayWindow, AHostsItemAndTheCloseReachTheOwner)
{
    Open(Pages(2));
    constexpr ULONG kAbout = 10534;
    OnHost([&] {
        auto rc = Rc();
        ULONG item = 0;
        EXPECT_EQ(SimDspCreateMenu(dsp_, SIMDSP_MENU_BAR, SIMDSP_PLACE_LAST, SIMDSP_MI_HELP, "~Product information", 0,
                                   0, 0, kAbout, 0, &item, &rc),
                  SIM_RC_OK);
        EXPECT_EQ(item, kAbout);
        EXPECT_EQ(SimDspCreateMenu(dsp_, SIMDSP_MENU_BAR, SIMDSP_PLACE_AFTER, SIMDSP_MI_HELP, "Again", 0, 0, 0, kAbout,
                                   0, &item, &rc),
                  SIMDSP_RC_NO_ITEM)
            << "an id in use";
        EXPECT_EQ(SimDspCreateMenu(dsp_, SIMDSP_MENU_POPUP, SIMDSP_PLACE_AFTER, 0x7777, "Nowhere", 0, 0, 0, 51202, 0,
                                   &item, &rc),
                  SIMDSP_RC_NO_ITEM)
            << "an anchor that is not there";
    });
    HWND bar = 0;
    ASSERT_EQ(WinDrvControl(frame_, FID_MENU, &bar), NO_ERROR);
    USHORT id = 0;
    OnHost([&] {
        // The item's window-layer id, as the bar holds it under Help.
        const USHORT help = SHORT1FROMMR(WinSendMsg(bar, MM_ITEMIDFROMPOSITION, MPFROMSHORT(3), MPVOID));
        MENUITEM mi{};
        WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(help, FALSE), MPFROMP(&mi));
        id = SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
    });
    ASSERT_EQ(WinDrvChooseMenu(frame_, id), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] {
        for (const Seen &s : Messages())
            if (s.msg == SIMDSP_WM_MENU_COMMAND && s.mp1 == kAbout)
                return true;
        return false;
    }));
    // A command of the display's own is the display's, not the owner's.
    ASSERT_EQ(WinDrvType(page_, "{PageDown}"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of 2"; }, 2000));
    for (const Seen &s : Messages())
        EXPECT_NE(s.mp1, SIMDSP_MI_NEXT);
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] {
        for (const Seen &s : Messages())
            if (s.msg == WM_CLOSE)
                return true;
        return false;
    }));
    EXPECT_NE(Query(SIMDSP_ATTR_FRAME), 0u) << "the display stays until its host deletes it";
}

// What a scan host needs of a display: its items at the pop-up menu's ends, the frame and
// the working set from the scan's own thread, and a page shown as it is scanned.
TEST_F(DisplayWindow, AScanHostsPlacesThreadAndPages)
{
    Open(Pages(2), 0, 0, 4711);
    constexpr ULONG kScanMenu = 51204, kFax = 51371;
    OnHost([&] {
        auto rc = Rc();
        ULONG item = 0;
        EXPECT_EQ(SimDspCreateMenu(dsp_, SIMDSP_MENU_POPUP, SIMDSP_PLACE_AFTER, SIMDSP_MI_HOSTITEMS, "Scan", 0, 0, 0,
                                   kScanMenu, SIMDSP_ITEM_SUBMENU, &item, &rc),
                  SIM_RC_OK);
        EXPECT_EQ(SimDspCreateMenu(dsp_, SIMDSP_MENU_POPUP, SIMDSP_PLACE_BEFORE, SIMDSP_MI_DOCUMENT, "Fax", 0, 0, 0,
                                   kFax, SIMDSP_ITEM_SUBMENU, &item, &rc),
                  SIM_RC_OK);
        EXPECT_EQ(SimDspCreateMenu(dsp_, SIMDSP_MENU_BAR, SIMDSP_PLACE_AFTER, SIMDSP_MI_HOSTITEMS, "Nowhere", 0, 0, 0,
                                   51205, 0, &item, &rc),
                  SIMDSP_RC_NO_ITEM)
            << "the host's place is the pop-up menu's";
    });
    // From another thread: the frame and the working set, nothing else.
    std::thread([&] {
        auto rc = Rc();
        HWND frame = 0;
        ULONG ws = 0, page = 0;
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_FRAME, &frame, &rc), SIM_RC_OK);
        EXPECT_EQ(frame, frame_);
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_WORKSET, &ws, &rc), SIM_RC_OK);
        EXPECT_EQ(ws, 4711u);
        EXPECT_EQ(SimDspQueryWin(dsp_, SIMDSP_ATTR_PAGES, &page, &rc), SIMDSP_RC_BAD_DISPLAY);
        EXPECT_EQ(SimDspQueryWin(dsp_ + 100, SIMDSP_ATTR_WORKSET, &ws, &rc), SIMDSP_RC_BAD_DISPLAY);
    }).join();
    // A page that comes later is shown when the host says so, from any thread.
    const auto later = Pages(5);
    for (size_t i = 2; i < later.size(); ++i)
        source_->Add(later[i]);
    std::thread([&] {
        WinPostMsg(WinWindowFromID(frame_, FID_CLIENT), SIMDSP_WM_SHOWPAGE, MPFROMLONG(kFirstObject + 4), MPVOID);
    }).join();
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "5 of 5"; }, 3000)) << Text(SIMDSP_ID_INDICATOR);
}

// A scan that outruns the display posts page after page: the posts waiting together are taken
// in at once, and only the newest page is decoded and drawn, as it would be at the end.
TEST_F(DisplayWindow, ABurstOfScannedPagesShowsOnlyItsNewest)
{
    Open(Pages(1));
    Shown();
    ASSERT_EQ(source_->Order(), std::vector<uint32_t>{kFirstObject});
    const auto later = Pages(24);
    const HWND client = WinWindowFromID(frame_, FID_CLIENT);
    // On the display's own thread: nothing posted is read before the burst is complete.
    OnHost([&] {
        for (size_t i = 1; i < later.size(); ++i)
            source_->Add(later[i]);
        for (size_t i = 1; i < later.size(); ++i)
            WinPostMsg(client, SIMDSP_WM_SHOWPAGE, MPFROMLONG(later[i].object), MPVOID);
    });
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "24 of 24"; }, 3000)) << Text(SIMDSP_ID_INDICATOR);
    Shown();
    EXPECT_EQ(Query(SIMDSP_ATTR_CURRENT), later.back().object);
    // Decoded: the page shown before, perhaps the page after it (the decoder's look-ahead as the
    // set grows), and the newest; none of the pages the burst went past.
    const std::vector<uint32_t> order = source_->Order();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), kFirstObject);
    EXPECT_EQ(order.back(), later.back().object);
    for (size_t i = 2; i + 1 < later.size(); ++i)
        EXPECT_EQ(std::count(order.begin(), order.end(), later[i].object), 0) << later[i].object << " was drawn";
    // A page named alone after the burst is shown as before.
    OnHost([&] { WinPostMsg(client, SIMDSP_WM_SHOWPAGE, MPFROMLONG(later[2].object), MPVOID); });
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "3 of 24"; }, 3000)) << Text(SIMDSP_ID_INDICATOR);
}

// In the waiting update mode nothing shows until a page is named: a document opened at its
// third page never draws its first.
TEST_F(DisplayWindow, TheWaitingUpdateModeShowsOnlyThePageNamed)
{
    Open({});
    OnHost([&] { EXPECT_EQ(Set(SIMDSP_ATTR_UPDATE, SIMDSP_UPDATE_WAIT), SIM_RC_OK); });
    for (auto &p : Pages(3))
        source_->Add(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // past the set's next look
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "0 of 3");
    EXPECT_EQ(source_->Decodes(), 0) << "no page decoded before one is named";
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspGotoPage(dsp_, kFirstObject + 2, &rc), SIM_RC_OK);
    });
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "3 of 3");
    Shown();
    EXPECT_EQ(source_->Order().front(), kFirstObject + 2);
}

// Pages the working set gains after the display was made show up; the cache stays bounded
// through the display while the pages ahead are decoded before they are asked for.
TEST_F(DisplayWindow, PagesArriveLaterAndTheCacheStaysBounded)
{
    Open({}, 2, 1);
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "0 of 0");
    for (auto &p : Pages(6))
        source_->Add(p);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "1 of 6"; }, 3000)) << Text(SIMDSP_ID_INDICATOR);
    EXPECT_TRUE(WaitFor([&] { return source_->Decodes() == 2; })) << "page 1 and the one ahead";
    for (int i = 2; i <= 6; ++i) {
        Click(SIMDSP_BTN_NEXT);
        ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == std::to_string(i) + " of 6"; }, 2000));
        Shown();
        EXPECT_LE(Query(SIMDSP_ATTR_CACHED), 2u) << "at page " << i;
    }
    EXPECT_EQ(source_->Decodes(), 6) << "each page decoded once, ahead of its turn";
}

// A set whose pages are all replaced at once holds another document, which starts at its
// first page; a page removed from a set keeps the display near where it was.
TEST_F(DisplayWindow, AnotherDocumentInTheSetStartsAtItsFirstPage)
{
    Open(Pages(3));
    ASSERT_EQ(WinDrvType(page_, "{End}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "3 of 3"; }, 2000));
    std::vector<TestPage> next = Pages(4);
    for (TestPage &p : next)
        p.object += 100;
    source_->ReplaceAll(next);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "1 of 4"; }, 3000)) << Text(SIMDSP_ID_INDICATOR);
    EXPECT_EQ(Query(SIMDSP_ATTR_CURRENT), kFirstObject + 100);
    ASSERT_EQ(WinDrvType(page_, "{End}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "4 of 4"; }, 2000));
    next.erase(next.begin());
    source_->ReplaceAll(next);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "3 of 3"; }, 3000)) << Text(SIMDSP_ID_INDICATOR);
}

struct ExitCalls {
    ULONG menu = 0, command = 0, close = 0, display = 0;
};

// What the exit copy at path was called with (the display loaded that very file).
ExitCalls CallsOf(const std::string &path)
{
    ExitCalls c;
    char fail[256];
    HMODULE h = 0;
    if (DosLoadModule(fail, sizeof fail, path.c_str(), &h) != NO_ERROR)
        return c;
    PFN fn = nullptr;
    if (DosQueryProcAddr(h, 0, "DspTestExitCalls", &fn) == NO_ERROR && fn)
        reinterpret_cast<void (*)(ULONG *, ULONG *, ULONG *, ULONG *)>(reinterpret_cast<void (*)()>(fn))(
            &c.menu, &c.command, &c.close, &c.display);
    DosFreeModule(h);
    return c;
}

class DisplayExits : public DisplayWindow {
protected:
    // The tests' exits in the root's DLL folder under the names the display loads, with mode.
    void Install(mode_t mode)
    {
        namespace fs = std::filesystem;
        menu_ = root + "/DLL/" SIM_MENU_EXIT_MODULE ".so";
        close_ = root + "/DLL/" SIM_CLOSE_EXIT_MODULE ".so";
        for (const std::string &to : {menu_, close_}) {
            fs::copy_file(DSPTEST_EXITS, to, fs::copy_options::overwrite_existing);
            ASSERT_EQ(chmod(to.c_str(), mode), 0);
        }
    }
    bool OwnerClosed()
    {
        for (const Seen &s : Messages())
            if (s.msg == WM_CLOSE)
                return true;
        return false;
    }
    std::string menu_, close_;
};

// The menu exit hears every command first and may take it over; the close goes to the close
// exit, not to the owner.
TEST_F(DisplayExits, TheExitsHearCommandsAndTheCloseFirst)
{
    Install(0755);
    Open(Pages(3));
    Click(SIMDSP_BTN_NEXT);
    EXPECT_TRUE(WaitFor([&] { return CallsOf(menu_).command == SIMDSP_MI_NEXT; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "1 of 3") << "the exit took the next-page command over";
    Click(SIMDSP_BTN_LAST);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "3 of 3"; }, 2000)) << "a command that goes on";
    const ExitCalls m = CallsOf(menu_);
    EXPECT_EQ(m.menu, 2u);
    EXPECT_EQ(m.command, SIMDSP_MI_LAST);
    EXPECT_EQ(m.display, dsp_) << "the exit is told which display";
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return CallsOf(close_).close == 1; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(OwnerClosed()) << "the close exit passed the close on; the owner is not told twice";
}

// An exit file others may write is never run: the display works as without exits.
TEST_F(DisplayExits, AnExitFileOthersMayWriteIsNotRun)
{
    Install(0775);
    Open(Pages(3));
    Click(SIMDSP_BTN_NEXT);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of 3"; }, 2000));
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return OwnerClosed(); }, 2000));
    ASSERT_EQ(chmod(menu_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(close_.c_str(), 0755), 0);
    EXPECT_EQ(CallsOf(menu_).menu, 0u);
    EXPECT_EQ(CallsOf(close_).close, 0u);
}

// Notes are placed where the person clicks with the text typed, changed and deleted by a
// click; Esc ends placing without a note; a page is removed.
TEST_F(DisplayWindow, NotesArePlacedChangedAndDeletedAndPagesRemoved)
{
    Open(Pages(3));
    ASSERT_EQ(WinDrvType(page_, "{PageDown}{PageDown}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "3 of 3"; }, 2000));
    const QImage before = Shown();
    const uint32_t third = kFirstObject + 2;
    auto notes = [&] { return source_->Annotations(third); };

    Click(SIMDSP_BTN_ADDNOTE);
    ASSERT_TRUE(WaitFor([&] { return Info(SIMDSP_ID_NOTETEXT).fVisible; }, 2000)) << "the note's field shows";
    HWND field = 0;
    ASSERT_EQ(WinDrvControl(frame_, SIMDSP_ID_NOTETEXT, &field), NO_ERROR);
    ASSERT_EQ(WinDrvType(field, "checked"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return notes().size() == 1; }, 2000));
    const Annotation placed = notes()[0];
    EXPECT_EQ(placed.text.toStdString(), "checked");
    EXPECT_NEAR(placed.rect.x(), 200, 30) << "the page's middle was clicked";
    EXPECT_NEAR(placed.rect.y(), 280, 30);
    EXPECT_FALSE(Info(SIMDSP_ID_NOTETEXT).fVisible);
    const QImage noted = Shown();
    EXPECT_NE(noted, before) << "the note is drawn";

    // A click elsewhere without a mode places nothing; Esc ends placing.
    ASSERT_EQ(WinDrvClick(page_, 20, 20, 0), NO_ERROR);
    Click(SIMDSP_BTN_ADDNOTE);
    ASSERT_TRUE(WaitFor([&] { return Info(SIMDSP_ID_NOTETEXT).fVisible; }, 2000));
    ASSERT_EQ(WinDrvType(page_, "{Esc}"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(notes().size(), 1u);

    // Changed by a click on it with a new text, deleted by a click with none.
    struct Step {
        const char *text;
        size_t left;
        const char *now;
    };
    const Step steps[] = {{"seen twice", 1, "seen twice"}, {"", 0, nullptr}};
    for (const Step &st : steps) {
        SCOPED_TRACE(st.text);
        Click(SIMDSP_BTN_CHANGE);
        ASSERT_TRUE(WaitFor([&] { return Info(SIMDSP_ID_NOTETEXT).fVisible; }, 2000));
        if (*st.text) {
            ASSERT_EQ(WinDrvType(field, st.text), NO_ERROR);
        }
        ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return !Info(SIMDSP_ID_NOTETEXT).fVisible; }, 2000));
        ASSERT_TRUE(WaitFor([&] { return notes().size() == st.left; }, 2000));
        if (st.now) {
            EXPECT_EQ(notes()[0].text.toStdString(), st.now);
        }
    }
    EXPECT_EQ(Shown(), before) << "the page looks as before its note";

    Click(SIMDSP_BTN_REMOVE);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of 2"; }, 2000)) << Text(SIMDSP_ID_INDICATOR);
    EXPECT_EQ(source_->Count(), 2u);
    EXPECT_EQ(Query(SIMDSP_ATTR_CURRENT), kFirstObject + 1) << "the page before the removed last one shows";
}

struct ClassCall {
    bool made = false;
    ULONG object = 0, sets = 0, ended = 0;
    std::string text;
};

ClassCall ClassCallOf(const std::string &path, ULONG n)
{
    ClassCall c;
    char fail[256];
    HMODULE h = 0;
    if (DosLoadModule(fail, sizeof fail, path.c_str(), &h) != NO_ERROR)
        return c;
    PFN fn = nullptr;
    char text[512] = {};
    if (DosQueryProcAddr(h, 0, "DspTestClassCall", &fn) == NO_ERROR && fn)
        c.made = reinterpret_cast<ULONG (*)(ULONG, ULONG *, char *, ULONG, ULONG *, ULONG *)>(
                     reinterpret_cast<void (*)()>(fn))(n, &c.object, text, sizeof text, &c.sets, &c.ended) == 0;
    c.text = text;
    DosFreeModule(h);
    return c;
}

void ProgramEnds(const std::string &path, ULONG n)
{
    char fail[256];
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, path.c_str(), &h), NO_ERROR);
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, "DspTestClassProgramEnds", &fn), NO_ERROR);
    reinterpret_cast<void (*)(ULONG)>(reinterpret_cast<void (*)()>(fn))(n);
    DosFreeModule(h);
}

// A double click on a page of a class with a program starts it through the class exit, a
// second one brings it forward, and its end ends the class; one more starts it anew, and a
// display deleted meanwhile ends it too. A class without a program starts nothing.
TEST_F(DisplayExits, ADoubleClickRunsTheClasssProgramThroughTheClassExit)
{
    const std::string cls = root + "/DLL/" SIM_CLASS_EXIT_MODULE ".so";
    const HMODULE held = InstallModule(DSPTEST_EXITS, cls);
    ASSERT_NE(held, 0u);
    auto pages = Pages(2);
    pages[1].contentClass = 43;
    Open(pages);
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspSetClassTable(dsp_, 43, "/opt/edit/bin/edit", "/tmp/work", 0, 0, nullptr, ".TXT %s", &rc),
                  SIM_RC_OK);
    });
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_DOUBLE), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(ClassCallOf(cls, 0).made) << "page 1's class has no program";
    ASSERT_EQ(WinDrvType(page_, "{PageDown}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of 2"; }, 2000));
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_DOUBLE), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return ClassCallOf(cls, 0).made; }, 2000));
    ClassCall c = ClassCallOf(cls, 0);
    EXPECT_EQ(c.object, kFirstObject + 1);
    EXPECT_EQ(c.text, "/opt/edit/bin/edit|/tmp/work|.TXT %s");
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_DOUBLE), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return ClassCallOf(cls, 0).sets == 1; }, 2000)) << "brought forward, not started again";
    EXPECT_FALSE(ClassCallOf(cls, 1).made);
    ProgramEnds(cls, 0);
    EXPECT_TRUE(WaitFor([&] { return ClassCallOf(cls, 0).ended == 1; }, 2000));
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_DOUBLE), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return ClassCallOf(cls, 1).made; }, 2000)) << "started anew once it ended";
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspDeleteWin(dsp_, &rc), SIM_RC_OK);
        dsp_ = 0;
    });
    EXPECT_EQ(ClassCallOf(cls, 1).ended, 1u) << "the display's deletion ended the program's class";
    DosFreeModule(held);
}

// Answers the file dialog once it shows: the file typed into its name field and accepted, or
// (file empty) cancelled.
bool AnswerFileDialog(const std::string &file)
{
    return WaitFor([&] {
        bool answered = false;
        kqz::win::gui::CallOnGui([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dlg = qobject_cast<QFileDialog *>(w); dlg && dlg->isVisible()) {
                    if (file.empty()) {
                        dlg->reject();
                    } else {
                        if (auto *e = dlg->findChild<QLineEdit *>("fileNameEdit"))
                            e->setText(QString::fromStdString(file));
                        static_cast<QDialog *>(dlg)->accept();
                    }
                    answered = true;
                }
        });
        return answered;
    });
}

// A page's image is replaced from an image file, pages are added from one; a cancelled choice
// changes nothing, and a file that is no image is refused with a box.
TEST_F(DisplayWindow, PagesAreReplacedAndAddedFromImageFiles)
{
    Open(Pages(3));
    const std::string image = root + "/LOG/scan.png", junk = root + "/LOG/notes.png";
    const std::string bytes = Encoded(PageImage(9));
    std::ofstream(image, std::ios::binary) << bytes;
    std::ofstream(junk, std::ios::binary) << "no image here";
    ASSERT_EQ(WinDrvType(page_, "{PageDown}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of 3"; }, 2000));
    const QImage before = Shown();
    const std::string old = source_->Bytes(kFirstObject + 1);

    Click(SIMDSP_BTN_REPLACE);
    ASSERT_TRUE(AnswerFileDialog(""));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(source_->Bytes(kFirstObject + 1), old) << "cancelled";

    Click(SIMDSP_BTN_REPLACE);
    ASSERT_TRUE(AnswerFileDialog(image));
    ASSERT_TRUE(WaitFor([&] { return source_->Bytes(kFirstObject + 1) == bytes; }, 2000));
    EXPECT_NE(Shown(), before) << "the new image is drawn";
    EXPECT_EQ(Text(SIMDSP_ID_INDICATOR), "2 of 3");

    Click(SIMDSP_BTN_ADDPAGES);
    ASSERT_TRUE(AnswerFileDialog(image));
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "4 of 4"; }, 2000)) << "the page added shows";

    WDRVBOX boxes[8];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 8, &n); // what came before
    Click(SIMDSP_BTN_ADDPAGES);
    ASSERT_TRUE(AnswerFileDialog(junk));
    WDRVBOX box{};
    ASSERT_TRUE(WaitFor([&] {
        ULONG k = 0;
        WinDrvQueryBoxes(boxes, 8, &k);
        for (ULONG i = 0; i < k; ++i)
            if (boxes[i].fOpen && !boxes[i].fDialog)
                box = boxes[i];
        return box.hwnd != 0;
    }));
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(source_->Count(), 4u) << "nothing added from a file that is no image";
}

// A display over a working set of DorvWS (the tests' own module in the root): its pages show,
// placeholders say why, and a change the set reports has the page decoded and drawn anew;
// the display's deletion ends its watch on the set.
TEST_F(DisplayWindow, AWorkingSetsPagesShowAndItsChangesAreDrawnAnew)
{
    const HMODULE held = InstallModule(DSPTEST_WS, root + "/DLL/" SIM_WS_MODULE ".so");
    ASSERT_NE(held, 0u);
    auto fn = [&](const char *name) {
        PFN p = nullptr;
        EXPECT_EQ(DosQueryProcAddr(held, 0, name, &p), NO_ERROR);
        return reinterpret_cast<void (*)()>(p);
    };
    const std::string png = Encoded(PageImage(4));
    reinterpret_cast<void (*)(const char *, ULONG)>(fn("FakeWsSetImage"))(png.data(), ULONG(png.size()));
    auto change = reinterpret_cast<ULONG (*)(ULONG, ULONG)>(fn("FakeWsChange"));
    auto decodes = [&] {
        int d = 0, out = 0;
        ULONG a = 0, b = 0, c = 0;
        char text[8];
        reinterpret_cast<void (*)(int *, int *, ULONG *, ULONG *, ULONG *, char *, ULONG)>(fn("FakeWsAsked"))(
            &d, &out, &a, &b, &c, text, sizeof text);
        return d;
    };
    kqz::display::SetSourceFactory(nullptr);
    Open({}, 0, 0, 50);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "1 of 4"; }, 2000)) << Text(SIMDSP_ID_INDICATOR);
    const QImage first = Shown();
    EXPECT_EQ(Query(SIMDSP_ATTR_CURRENT), 61u);
    EXPECT_EQ(decodes(), 1);
    ASSERT_EQ(change(SIMWS_EVENT_CHANGED, 61), 0u) << "the display watches its set";
    EXPECT_TRUE(WaitFor([&] { return decodes() == 2; }, 2000)) << "decoded anew after its change";
    ASSERT_EQ(change(SIMWS_EVENT_ANNOT, 61), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(decodes(), 2) << "an annotation's change needs no decode";
    for (ULONG page : {63u, 64u}) {
        OnHost([&] {
            auto rc = Rc();
            EXPECT_EQ(SimDspGotoPage(dsp_, page, &rc), SIM_RC_OK);
        });
        const QImage img = Shown();
        EXPECT_GT(Grey(img), img.width() * img.height() / 3) << page << " is a placeholder";
    }
    OnHost([&] {
        auto rc = Rc();
        EXPECT_EQ(SimDspDeleteWin(dsp_, &rc), SIM_RC_OK);
        dsp_ = 0;
    });
    EXPECT_EQ(change(SIMWS_EVENT_CHANGED, 61), 1u) << "the watch ended with the display";
    DosFreeModule(held);
}

template <typename F>
F WsEntry(HMODULE h, const char *name)
{
    PFN fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(h, 0, name, &fn), NO_ERROR) << name;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}

// The display over a working set of the layer's own DorvWS: a G4 TIFF part of five pages and
// a cut one; the pages decode and turn, the cut part's page is a placeholder, and a note the
// person places lands in the working set on the page shown.
TEST_F(DisplayWindow, TheLayersWorkingSetShowsItsTiffPagesAndTakesANote)
{
    char fail[256];
    HMODULE ws = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws), NO_ERROR) << fail;
    auto create = WsEntry<PFNSIMWSCREATEOBJ>(ws, SIM_ENTRY_WSCREATEOBJ);
    auto load = WsEntry<PFNSIMWSLOADOBJ>(ws, SIM_ENTRY_WSLOADOBJ);
    auto query = WsEntry<PFNSIMWSQUERYOBJ>(ws, SIM_ENTRY_WSQUERYOBJ);
    auto remove = WsEntry<PFNSIMWSDELETEOBJ>(ws, SIM_ENTRY_WSDELETEOBJ);
    auto annotations = WsEntry<PFNSIMWSQUERYANNOTATIONS>(ws, SIM_ENTRY_WSQUERYANNOTS);
    ULONG set = 0;
    auto rc = Rc();
    ASSERT_EQ(create(0, 0, 0, &set, &rc), SIM_RC_OK);
    std::vector<kqz::pagestest::PageSpec> specs(5);
    for (uint32_t i = 0; i < specs.size(); ++i) {
        specs[i].width = 600;
        specs[i].height = 840;
        specs[i].seed = i + 1;
    }
    std::string tiff = kqz::pagestest::MakeTiff(specs), cut = kqz::pagestest::MakeTiff({specs[0]});
    cut.resize(cut.size() / 2);
    for (std::string *part : {&tiff, &cut}) {
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(part->size()), part->data()};
        ULONG doc = 0;
        ASSERT_EQ(
            load(SIMWS_LOAD_OBJECT, 1, SIMWS_WHERE_APPEND, set, nullptr, SIMWS_SRC_MEMORY, &block, &doc, nullptr, &rc),
            SIM_RC_OK);
    }
    ULONG pages = 0;
    ASSERT_EQ(query(set, 0, SIMWS_Q_PAGES, &pages, &rc), SIM_RC_OK);
    kqz::display::SetSourceFactory(nullptr);
    Open({}, 0, 0, set);
    const std::string all = std::to_string(pages);
    EXPECT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "1 of " + all; }, 2000)) << Text(SIMDSP_ID_INDICATOR);
    const QImage first = Shown();
    EXPECT_LT(Grey(first), first.width() * first.height() / 10) << "the page itself";
    Click(SIMDSP_BTN_NEXT);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == "2 of " + all; }, 2000));
    const QImage second = Shown();
    EXPECT_NE(second, first);
    Click(SIMDSP_BTN_ROTATE);
    EXPECT_NE(Shown(), second) << "turned";

    Click(SIMDSP_BTN_ADDNOTE);
    ASSERT_TRUE(WaitFor([&] { return Info(SIMDSP_ID_NOTETEXT).fVisible; }, 2000));
    HWND field = 0;
    ASSERT_EQ(WinDrvControl(frame_, SIMDSP_ID_NOTETEXT, &field), NO_ERROR);
    ASSERT_EQ(WinDrvType(field, "checked"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ULONG count = 0;
    EXPECT_TRUE(WaitFor([&] { return query(set, 0, SIMWS_Q_ANNOTATIONS, &count, &rc) == SIM_RC_OK && count == 1; }));
    const ULONG shown = Query(SIMDSP_ATTR_CURRENT);
    ULONG n = 0;
    SIMWSANNOT *notes = nullptr;
    ASSERT_EQ(annotations(shown, &n, &notes, &rc), SIM_RC_OK);
    ASSERT_EQ(n, 1u) << "on the page shown";
    EXPECT_STREQ(notes[0].szText, "checked");
    EXPECT_EQ(notes[0].ulKind, SIMWS_ANNOT_NOTE);
    HMODULE env = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR);
    EXPECT_EQ(WsEntry<PFNSIMOPSFREEMEM>(env, SIM_ENTRY_FREEMEM)(notes, &rc), SIM_RC_OK);
    DosFreeModule(env);

    Click(SIMDSP_BTN_LAST);
    ASSERT_TRUE(WaitFor([&] { return Text(SIMDSP_ID_INDICATOR) == all + " of " + all; }, 2000));
    const QImage last = Shown();
    EXPECT_GT(Grey(last), last.width() * last.height() / 3) << "the cut part's page is a placeholder";
    OnHost([&] {
        auto r = Rc();
        EXPECT_EQ(SimDspDeleteWin(dsp_, &r), SIM_RC_OK);
        dsp_ = 0;
    });
    EXPECT_EQ(remove(set, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    DosFreeModule(ws);
}

} // namespace
