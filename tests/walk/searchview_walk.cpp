/*
 * The walk from a search to the pages of a scanned document: a person logs
 * on, opens the search form from the main window, picks the invoices, types
 * the number of the long invoice and presses Search; the document opens in
 * its own window showing its first page, and the window says when all its
 * parts are loaded. The person then pages through it by keys and by the
 * speed bar, zooms, fits it to the width and turns it.
 *
 * The program runs as a program of its own on a copy of the sample library,
 * with no one answering its boxes but the walk; what it draws is read back
 * as the page area's picture and compared between the steps.
 */
#include "clientrun.h"
#include "sample.h"
#include "syskit.h"

#include "kqzfmitem.h"
#include "kqzofrmg.h"
#include "kqzosrqf.h"

#include "kqz/sim_dsp.h"
#include "kqz/win.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;

constexpr int kWaitMs = 30000;
// The main window's search command, and the library object window's class.
constexpr ULONG kSearchCommand = 8407;
constexpr const char *kObjectWindowClass = "PLIX_LOW";
constexpr ULONG kDocumentText = 15009;
// The search form's title (string 11101, then the form's number), and its
// fields: the class first, then the attributes of the class's view in order.
constexpr ULONG kFormCaption = 11101;
constexpr ULONG kClassField = 0, kInvoiceNumberField = 2;
// The searching dialog, and the status text of a document whose parts are all loaded.
constexpr ULONG kSearchingDialog = 11300, kAllLoaded = 1006;
// A grab is taken again until it stays the same this many times in a row.
// The logo's time in the walk's profile.
constexpr int kLogoMs = 500;
constexpr int kSteadyGrabs = 3, kGrabPollMs = 120;

class Walk : public SystemTest {
protected:
    Walk()
    {
        // Nobody answers the boxes but the walk.
        unsetenv("KQZBOXANSWERS");
    }
    void SetUp() override
    {
        options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        log_ = system_.root() + "/LOG/DA_TERM.LOG";
        err_ = system_.root() + "/LOG/KQZOIMG.err";
        grab_ = system_.root() + "/WORK/walk-page.png";
        // The walk's profile: the logo stays half a second.
        {
            std::ofstream profile(system_.root() + "/ZYR.INI");
            profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kLogoMs << "\n";
        }
        chmod((system_.root() + "/ZYR.INI").c_str(), 0600);
    }
    void TearDown() override
    {
        client_.reset();
        SystemTest::TearDown();
    }
    // The boxes and dialogs shown so far and what the program told, for a failing step.
    std::string SeenBoxes()
    {
        std::string out;
        for (const WDRVBOX &b : boxes_.Seen())
            out += std::to_string(b.ulMessage) + (b.fOpen ? " open" : "") + " " + b.szCaption + ": " + b.szText + "\n";
        return out + ReadFile(err_) + ReadFile(log_) + ReadFile(system_.root() + "/LOG/KQZFFLOG.LOG");
    }
    // Waits until the window's text is text: "" when it is, else what it showed last.
    std::string WaitText(HWND h, const std::string &text)
    {
        std::string last;
        for (int waitedMs = 0; waitedMs <= kWaitMs; waitedMs += 50) {
            last = Query(h).szText;
            if (last == text)
                return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return last.empty() ? "(empty)" : last;
    }
    // What the page area shows once its page is drawn: a placeholder (the
    // page still being prepared) is a light grey sheet over most of the area,
    // a drawn page is white paper; the picture is grabbed until it stays.
    QImage Shown()
    {
        QImage last;
        int same = 0;
        for (int waitedMs = 0; waitedMs <= kWaitMs; waitedMs += kGrabPollMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kGrabPollMs));
            if (WinDrvGrab(page_, grab_.c_str()) != NO_ERROR)
                continue;
            QImage img(QString::fromStdString(grab_));
            if (img.isNull() || Placeholder(img)) {
                same = 0;
                continue;
            }
            same = img == last ? same + 1 : 0;
            last = img;
            if (same + 1 >= kSteadyGrabs)
                return img;
        }
        ADD_FAILURE() << "the page area never showed a drawn page";
        return last;
    }
    static bool Placeholder(const QImage &img)
    {
        const QRgb sheet = QColor(Qt::lightGray).rgb();
        long grey = 0;
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4)
                grey += (img.pixel(x, y) | 0xff000000u) == sheet;
        const long samples = static_cast<long>((img.height() + 3) / 4) * ((img.width() + 3) / 4);
        return grey * 4 > samples;
    }
    // Search is pressed on the form: the document opens in its window with
    // page 1 of 20, and all its parts load.
    void SearchAndOpen()
    {
        ASSERT_EQ(WinDrvClick(search_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_EQ(WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &window_),
                  NO_ERROR)
            << SeenBoxes();
        ASSERT_EQ(
            WinDrvFindWindow(window_, SIMDSP_CLIENT_CLASS, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &display_),
            NO_ERROR)
            << SeenBoxes();
        page_ = DisplayControl(SIMDSP_ID_PAGE);
        indicator_ = DisplayControl(SIMDSP_ID_INDICATOR);
        ASSERT_NE(page_, 0u);
        ASSERT_NE(indicator_, 0u);
        EXPECT_EQ(WaitText(indicator_, "1 of " + std::to_string(sample::kLongInvoicePages)), "") << SeenBoxes();
        EXPECT_EQ(WaitText(DisplayControl(SIMDSP_ID_STATUS), ResourceText(kAllLoaded)), "") << SeenBoxes();
    }
    HWND DisplayControl(ULONG id)
    {
        HWND h = 0;
        EXPECT_EQ(WinDrvControl(display_, id, &h), NO_ERROR) << id;
        return h;
    }

public:
    void SearchOpensTheDocument();
    void PagesZoomAndTurn();

protected:
    std::string log_, err_, grab_;
    Boxes boxes_;
    std::unique_ptr<ClientProgram> client_;
    HWND frame_ = 0, search_ = 0, window_ = 0, display_ = 0, page_ = 0, indicator_ = 0;
};

// 1. The search command opens query form 1; the invoice class picked, the
// long invoice's number typed, Search: the document opens in a window of its
// own titled with its name, showing page 1 of 20, and all its parts load.
void Walk::SearchOpensTheDocument()
{
    client_ =
        std::make_unique<ClientProgram>(KQZOIMG_PROGRAM, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, err_);
    ASSERT_GT(client_->pid(), 0);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kUserField, kAdmin), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
    ASSERT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, kWaitMs, &frame_),
              NO_ERROR)
        << SeenBoxes();

    ASSERT_EQ(WinDrvChooseMenu(frame_, kSearchCommand), NO_ERROR);
    const std::string title = ResourceText(kFormCaption);
    ASSERT_FALSE(title.empty());
    HWND form = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (title + "1 - ").c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY,
                               kWaitMs, &form),
              NO_ERROR)
        << title << "\n"
        << SeenBoxes();
    HWND cls = 0, number = 0;
    ASSERT_EQ(WinDrvControl(form, FM_ID_FIELD0 + kClassField, &cls), NO_ERROR);
    const std::vector<std::string> classes = LinesOnceFilled(cls, kWaitMs);
    bool invoices = false;
    for (const std::string &c : classes) {
        EXPECT_EQ(c.find("KQZ$"), std::string::npos) << "reserved class " << c;
        // Each view is offered by its name and, in brackets, its mnemonic.
        invoices |= c.rfind(std::string(sample::kInvoiceClass) + " (", 0) == 0;
    }
    std::string offered;
    for (const std::string &c : classes)
        offered += "[" + c + "] ";
    ASSERT_TRUE(invoices) << "the invoices are offered: " << offered << Query(cls).szClass;
    ASSERT_EQ(WinDrvType(cls, (std::string("{Home}{Shift+End}{Delete}") + sample::kInvoiceClass + "{Tab}").c_str()),
              NO_ERROR);
    const std::string titled = title + "1 - " + sample::kInvoiceClass;
    HWND again = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, titled.c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, kWaitMs,
                               &again),
              NO_ERROR)
        << "the form shows the class picked: " << Query(form).szText;
    EXPECT_EQ(again, form);
    ASSERT_EQ(WinDrvControl(form, FM_ID_FIELD0 + kInvoiceNumberField, &number), NO_ERROR);
    ASSERT_EQ(WinDrvType(number, (std::string("{Home}{Shift+End}{Delete}") + sample::kLongInvoiceNumber).c_str()),
              NO_ERROR);
    EXPECT_STREQ(Query(number).szText, sample::kLongInvoiceNumber);
    ASSERT_EQ(WinDrvControl(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search_), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(SearchAndOpen());
    // The window's caption (string 15000) names the document and its type;
    // the sample's views name no attribute for their items, so the name is
    // the item's id.
    const HWND lowFrame = Query(window_).hwndParent;
    const std::string caption = Query(lowFrame).szText, type = " " + ResourceText(kDocumentText);
    ASSERT_FALSE(ResourceText(kDocumentText).empty());
    EXPECT_TRUE(caption.ends_with(type)) << caption;
    EXPECT_EQ(caption.size(), FM_ITEM_ID_SIZE - 1 + type.size()) << caption;
    bool searching = false;
    for (const WDRVBOX &b : boxes_.Seen())
        searching |= b.fDialog && b.idWindow == kSearchingDialog;
    EXPECT_TRUE(searching) << "the searching dialog showed\n" << SeenBoxes();
}

// 2. Next, last and first page by keys and by the speed bar, zoom in twice,
// fit to the width, a quarter turn: each changes what the page area shows;
// page 3 reads "3 of 20".
void Walk::PagesZoomAndTurn()
{
    const std::string pages = std::to_string(sample::kLongInvoicePages);
    struct Step {
        const char *name;
        const char *keys; // typed into the page area, or
        ULONG button;     // the speed-bar button pressed
        const char *page; // the page indicator's page after it
    };
    const Step steps[] = {
        {"next page by key", "{PageDown}", 0, "2"},
        {"last page by key", "{End}", 0, "20"},
        {"first page by key", "{Home}", 0, "1"},
        {"next page by the bar", nullptr, SIMDSP_BTN_NEXT, "2"},
        {"last page by the bar", nullptr, SIMDSP_BTN_LAST, "20"},
        {"first page by the bar", nullptr, SIMDSP_BTN_FIRST, "1"},
        {"next page", "{PageDown}", 0, "2"},
        {"page 3", nullptr, SIMDSP_BTN_NEXT, "3"},
        {"zoom in", "+", 0, "3"},
        {"zoom in again", nullptr, SIMDSP_BTN_ZOOMIN, "3"},
        {"fit to width", nullptr, SIMDSP_BTN_FITWIDTH, "3"},
        {"a quarter turn", nullptr, SIMDSP_BTN_ROTATE, "3"},
    };
    QImage before = Shown();
    ASSERT_FALSE(before.isNull());
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.keys) {
            ASSERT_EQ(WinDrvType(page_, s.keys), NO_ERROR);
        } else {
            const HWND b = DisplayControl(s.button);
            ASSERT_NE(b, 0u);
            ASSERT_TRUE(Query(b).fEnabled);
            ASSERT_EQ(WinDrvClick(b, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        }
        EXPECT_EQ(WaitText(indicator_, std::string(s.page) + " of " + pages), "");
        QImage after = Shown();
        EXPECT_NE(after, before) << "what is drawn changes";
        before = after;
    }
}

TEST_P(Walk, SearchAndView)
{
    struct Step {
        const char *name;
        void (Walk::*run)();
    };
    const Step steps[] = {
        {"1 search, and the document in its window", &Walk::SearchOpensTheDocument},
        {"2 paging, zoom, fit and turn", &Walk::PagesZoomAndTurn},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        (this->*step.run)();
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
