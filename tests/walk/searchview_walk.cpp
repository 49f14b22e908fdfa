/*
 * The walk from a search to the pages of a scanned document: a person logs
 * on, opens the search form from the main window, picks the invoices, types
 * the number of the long invoice and presses Search; the document opens in
 * its own window showing its first page, and the window says when all its
 * parts are loaded. The person then pages through it by keys and by the
 * speed bar, zooms, fits it to the width and turns it; adds a note and saves
 * it, and finds it again when the document is opened again; searches for
 * what no document holds and for a value that looks like the search
 * language; opens the document whose third part is damaged; edits a text
 * part with the program its class names; deletes a
 * document from its window; has a window give its document up and stay,
 * which holds the client's end up; and ends the client while a document
 * window holds a note that is not saved.
 *
 * The program runs as a program of its own on a copy of the sample library,
 * with no one answering its boxes but the walk; what it draws is read back
 * as the page area's picture and compared between the steps.
 */
#include "clientrun.h"
#include "walksteps.h"
#include "sample.h"
#include "syskit.h"

#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"
#include "kqzofrmg.h"
#include "kqzolw.h"
#include "kqzosrqf.h"

#include "kqz/kqzroot.h"
#include "kqz/sim_dsp.h"
#include "kqz/win.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;

constexpr int kWaitMs = 30000;

// A document window's caption once it names its item: the window shows
// first under the caption of a window with no item yet and takes its own
// once the item's information is in, as a person sees it change. What it
// shows at the end of the wait when it never ends with type.
std::string CaptionOnceRead(HWND frame, const std::string &type)
{
    std::string caption = kqz::walk::Query(frame).szText;
    for (int waitedMs = 0; !caption.ends_with(type) && waitedMs <= kWaitMs; waitedMs += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caption = kqz::walk::Query(frame).szText;
    }
    return caption;
}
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
// The document window's commands, and its questions and messages.
constexpr ULONG kSaveCommand = 15123, kDeleteCommand = 15132, kCloseCommand = 15133;
constexpr ULONG kSavedBox = 2534, kSaveQuestion = 4110, kDeleteQuestion = 4107, kPartsLostBox = 4330;
// The dialog that says a search found nothing, and its button.
constexpr ULONG kNoItemsDialog = 11310, kNoItemsOk = 11311;
constexpr ULONG kSupplierField = 1;
// The exits the imaging layer calls: the class exits, the menu exit and the close exit.
constexpr const char *kImagingExits[] = {SIM_CLASS_EXIT_MODULE, SIM_MENU_EXIT_MODULE, SIM_CLOSE_EXIT_MODULE};
// The letters' subject field, and the question whether a program's change is stored.
constexpr ULONG kSubjectField = 3;
// The text letter's pages: the two scanned pages of its first part, then its text part.
constexpr int kTextLetterPages = 3;
constexpr ULONG kStoreChangeQuestion = 4306;
// The line the sample's text program adds to the file it is given.
constexpr const char *kEditedLine = "Checked by the site office.";
// The damaged invoice's pages: its two good parts, and the placeholder of the third.
constexpr int kDamagedPages = 3;
// The client's log lines of a close the document windows refuse and of its end.
constexpr const char *kNotClosing = "Not closing.";
constexpr const char *kShuttingDown = "0 LOWs -- Shutting down.";
// A close that a shown window holds up: the client polls six times, then
// says it cannot end (2532). The message the walk's own close request is
// answered with.
constexpr const char *kShuttingDownBusy = "   Shutting down.";
constexpr int kQuitPolls = 6;
constexpr ULONG kStillBusyBox = 2532;
constexpr ULONG kClosedMessage = WM_USER + 50;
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
        // A copy of the fixture's sample on SQLite; a load of its own on PostgreSQL.
        if (GetParam() == kqz::sql::Backend::kSQLite)
            options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (GetParam() != kqz::sql::Backend::kSQLite) {
            sample::Options o =
                sample::LoadOptions(kLibrary, system_.adminPassword(), RandomText(8), RandomText(8), system_.root());
            o.textEditor = KQZ_SAMPLE_EDITOR;
            std::string why;
            ASSERT_TRUE(sample::Load(o, &why)) << why;
        }
        // The imaging layer's exits are loaded only from the root's own
        // module folder, as an installation places them.
        const std::filesystem::path dll = std::filesystem::path(system_.root()) / "DLL";
        std::filesystem::create_directories(dll);
        std::filesystem::permissions(dll, std::filesystem::perms(0755));
        for (const char *exit : kImagingExits) {
            const std::string file = std::string(exit) + ".so";
            std::error_code ec;
            std::filesystem::copy_file(std::filesystem::path(KqzBuildRootDir()) / "DLL" / file, dll / file,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            ASSERT_FALSE(ec) << file << ": " << ec.message();
            std::filesystem::permissions(dll / file, std::filesystem::perms(0755));
        }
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
        library_.reset();
        SystemTest::TearDown();
    }
    // A session of the library beside the client's, as another program of
    // the workstation would read what the client stored.
    SIMSESSION *Library()
    {
        if (!library_)
            library_ = std::make_unique<SecondSession>(kLibrary, kAdmin, system_.adminPassword());
        SIMSESSION *s = library_->get();
        EXPECT_NE(s, nullptr);
        return s;
    }
    // The parts of an item by number: their affiliation.
    std::map<ULONG, ULONG> Parts(const std::string &item)
    {
        std::map<ULONG, ULONG> parts;
        std::vector<char> id(item.begin(), item.end());
        id.push_back('\0');
        RCSTRUCT rc{};
        if (ZarUdiGetItemAffiliatedTOC(Library(), id.data(), FM_AFF_ALL_PARTS, nullptr, &rc) != 0)
            return parts;
        const auto *toc = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        for (uintptr_t k = 0; toc && k < rc.ulParam2; ++k)
            parts[toc[k].Obj.ulPart] = toc[k].ulObjType;
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return parts;
    }
    // The bytes of an item's part ("(not opened)" when it cannot be read).
    std::string PartBytes(const std::string &item, ULONG part) { return walk::PartBytes(Library(), item, part); }
    // Whether the library still holds the item: its parts are listed.
    bool ItemExists(const std::string &item) { return !Parts(item).empty(); }
    // The open box or dialog with the number answered with the button.
    void Answer(ULONG message, ULONG button)
    {
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(message, kWaitMs, &box)) << "box " << message << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, button), NO_ERROR) << message;
    }
    bool SeenBox(ULONG message)
    {
        for (const WDRVBOX &b : boxes_.Seen())
            if (b.ulMessage == message)
                return true;
        return false;
    }
    // Waits until the window is no longer shown (a document window goes back to the pool hidden).
    bool Hidden(HWND h)
    {
        for (int waitedMs = 0; waitedMs <= kWaitMs; waitedMs += 50) {
            if (!Query(h).fVisible)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The document window's frame, and the id of the item it shows (its
    // caption begins with it).
    HWND DocumentFrame() { return Query(window_).hwndParent; }
    std::string ShownItem() { return std::string(Query(DocumentFrame()).szText).substr(0, FM_ITEM_ID_SIZE - 1); }
    // The document window closed by its close command: it goes without a question.
    void CloseDocument()
    {
        ASSERT_EQ(WinDrvChooseMenu(DocumentFrame(), kCloseCommand), NO_ERROR) << SeenBoxes();
        ASSERT_TRUE(Hidden(window_)) << SeenBoxes();
    }
    // The search form's values replaced (the supplier and the number, "" to
    // leave one empty) and Search pressed; the one document found opens.
    void SearchFor(const std::string &supplier, const std::string &number)
    {
        for (const auto &[field, value] :
             {std::pair{kSupplierField, supplier}, std::pair{kInvoiceNumberField, number}}) {
            HWND h = 0;
            ASSERT_EQ(WinDrvControl(form_, FM_ID_FIELD0 + field, &h), NO_ERROR);
            ASSERT_EQ(WinDrvType(h, ("{Home}{Shift+End}{Delete}" + value).c_str()), NO_ERROR);
            EXPECT_EQ(Query(h).szText, value);
        }
        ASSERT_EQ(WinDrvClick(search_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    // Another search form (number n) from the main window's search command,
    // with the class picked by typing its name into the class field.
    void NewForm(int n, const char *name, HWND *form, HWND *search)
    {
        ASSERT_EQ(WinDrvChooseMenu(frame_, kSearchCommand), NO_ERROR);
        const std::string title = ResourceText(kFormCaption) + std::to_string(n) + " - ";
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, title.c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY,
                                   kWaitMs, form),
                  NO_ERROR)
            << SeenBoxes();
        HWND cls = 0;
        ASSERT_EQ(WinDrvControl(*form, FM_ID_FIELD0 + kClassField, &cls), NO_ERROR);
        ASSERT_FALSE(LinesOnceFilled(cls, kWaitMs).empty());
        ASSERT_EQ(WinDrvType(cls, (std::string("{Home}{Shift+End}{Delete}") + name + "{Tab}").c_str()), NO_ERROR);
        HWND again = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (title + name).c_str(),
                                   WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, kWaitMs, &again),
                  NO_ERROR)
            << "the form shows the class picked: " << Query(*form).szText << "\n"
            << SeenBoxes();
        // The form makes its buttons anew with the class's fields.
        APIRET found = WinDrvControl(*form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, search);
        for (int waited = 0; found != NO_ERROR && waited < kWaitMs; waited += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            found = WinDrvControl(*form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, search);
        }
        ASSERT_EQ(found, NO_ERROR) << SeenBoxes();
    }
    // The names of the files in the root's work folder.
    std::set<std::string> WorkFiles()
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(system_.root() + "/WORK", ec))
            names.insert(e.path().filename().string());
        return names;
    }
    // Goes to page n of the document shown by the speed bar, from page 1.
    void GoToPage(int n, int pages)
    {
        for (int k = 1; k < n; ++k) {
            ASSERT_EQ(WinDrvClick(DisplayControl(SIMDSP_BTN_NEXT), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
            ASSERT_EQ(WaitText(indicator_, std::to_string(k + 1) + " of " + std::to_string(pages)), "");
        }
    }
    // A note with the text placed in the middle of the page shown.
    void AddNote(const char *text)
    {
        const HWND add = DisplayControl(SIMDSP_BTN_ADDNOTE);
        ASSERT_NE(add, 0u);
        ASSERT_TRUE(Query(add).fEnabled);
        ASSERT_EQ(WinDrvClick(add, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        const HWND field = DisplayControl(SIMDSP_ID_NOTETEXT);
        ASSERT_NE(field, 0u);
        ASSERT_TRUE(WaitVisible(field, true)) << "the note's field shows";
        ASSERT_EQ(WinDrvType(field, text), NO_ERROR);
        // Beside the index form the view is narrower and the page may not
        // cover the window's middle: the note goes on the middle of the page
        // as drawn (its white).
        const QImage shown = Shown();
        LONG x = WDRV_CENTRE, y = WDRV_CENTRE;
        int left = shown.width(), right = -1, top = shown.height(), bottom = -1;
        for (int row = 0; row < shown.height(); ++row)
            for (int col = 0; col < shown.width(); ++col)
                if ((shown.pixel(col, row) & 0xFFFFFFu) == 0xFFFFFFu) {
                    left = std::min(left, col);
                    right = std::max(right, col);
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
        if (right >= 0) {
            x = (left + right) / 2;
            y = shown.height() - 1 - (top + bottom) / 2;
        }
        ASSERT_EQ(WinDrvClick(page_, x, y, 0), NO_ERROR);
        ASSERT_TRUE(WaitVisible(field, false)) << "the note is placed";
    }
    bool WaitVisible(HWND h, bool visible)
    {
        for (int waitedMs = 0; waitedMs <= kWaitMs; waitedMs += 50) {
            if (static_cast<bool>(Query(h).fVisible) == visible)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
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
    void SearchAndOpen() { ASSERT_NO_FATAL_FAILURE(Opened(sample::kLongInvoicePages)); }
    // The document found opens in a window of its own, its page indicator
    // reading page 1 of pages, and all its parts load.
    void Opened(int pages, bool allLoaded = true)
    {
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
        EXPECT_EQ(WaitText(indicator_, "1 of " + std::to_string(pages)), "") << SeenBoxes();
        if (allLoaded) {
            EXPECT_EQ(WaitText(DisplayControl(SIMDSP_ID_STATUS), ResourceText(kAllLoaded)), "") << SeenBoxes();
        }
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
    void NoteSavedAndShownAgain();
    void NothingFoundAndAQuotedValue();
    void DamagedPartLeftAlone();
    void ProgramEditsAPart();
    void DocumentDeleted();
    void EndHeldUpByAnEmptyWindow();
    void EndWithAnUnsavedNote();

protected:
    std::string log_, err_, grab_;
    Boxes boxes_;
    std::unique_ptr<ClientProgram> client_;
    std::unique_ptr<SecondSession> library_;
    HWND frame_ = 0, form_ = 0, search_ = 0, window_ = 0, display_ = 0, page_ = 0, indicator_ = 0;
};

// 1. The search command opens query form 1; the invoice class picked, the
// long invoice's number typed, Search: the document opens in a window of its
// own titled with its name, showing page 1 of 20, and all its parts load.
void Walk::SearchOpensTheDocument()
{
    // The client's test seam has it look for a window that stays every fifth of a second
    // (step 8), not every two seconds.
    client_ = std::make_unique<ClientProgram>(
        KQZOIMG_PROGRAM, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "KQZIMGTESTQUITPOLLMS=200"}, err_);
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
    EXPECT_TRUE(TypeKept(form, FM_ID_FIELD0 + kInvoiceNumberField, sample::kLongInvoiceNumber, kWaitMs, &number))
        << Query(number).szText;
    ASSERT_EQ(WinDrvControl(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH, &search_), NO_ERROR);
    form_ = form;
    ASSERT_EQ(WinDrvClick(search_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(SearchAndOpen());
    // The window's caption (string 15000) names the document and its type;
    // the sample's views name no attribute for their items, so the name is
    // the item's id.
    const HWND lowFrame = Query(window_).hwndParent;
    const std::string type = " " + ResourceText(kDocumentText);
    ASSERT_FALSE(ResourceText(kDocumentText).empty());
    const std::string caption = CaptionOnceRead(lowFrame, type);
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

// 3. A note "checked" on page 3, saved: the document gains one annotation
// part, numbered above its highest part, holding the note; closed and opened
// again, page 3 shows it as it was drawn.
void Walk::NoteSavedAndShownAgain()
{
    const std::string item = ShownItem();
    const std::map<ULONG, ULONG> before = Parts(item);
    ASSERT_FALSE(before.empty());
    const QImage plain = Shown();
    ASSERT_NO_FATAL_FAILURE(AddNote("checked"));
    // What page 3 shows with its note, zoomed and turned.
    const QImage noted = Shown();
    EXPECT_NE(noted, plain) << "the note is drawn";

    ASSERT_EQ(WinDrvChooseMenu(DocumentFrame(), kSaveCommand), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kSavedBox, kBoxOk));
    const std::map<ULONG, ULONG> after = Parts(item);
    std::map<ULONG, ULONG> added;
    for (const auto &[part, type] : after)
        if (!before.contains(part))
            added[part] = type;
    const ULONG next = before.rbegin()->first + 1;
    EXPECT_EQ(added, (std::map<ULONG, ULONG>{{next, FM_AFF_ANNOTATION}})) << SeenBoxes();
    EXPECT_NE(PartBytes(item, next).find("checked"), std::string::npos) << "the part holds the note";

    ASSERT_NO_FATAL_FAILURE(CloseDocument());
    EXPECT_FALSE(SeenBox(kSaveQuestion)) << "a saved document closes without a question";
    ASSERT_EQ(WinDrvClick(search_, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(SearchAndOpen());
    EXPECT_EQ(ShownItem(), item);
    ASSERT_NO_FATAL_FAILURE(GoToPage(3, sample::kLongInvoicePages));
    EXPECT_EQ(Shown(), noted) << "page 3 shows its note, in the view it was left with";
    ASSERT_NO_FATAL_FAILURE(CloseDocument());
}

// 4. A pattern that matches nothing says so (11310); a supplier's name with
// quotes and OR in it finds that supplier's invoice alone, and the same name
// without the quotes finds the other one.
void Walk::NothingFoundAndAQuotedValue()
{
    ASSERT_NO_FATAL_FAILURE(SearchFor("", "INV-9*"));
    ASSERT_NO_FATAL_FAILURE(Answer(kNoItemsDialog, kNoItemsOk));
    EXPECT_TRUE(Gone(kNoItemsDialog, kWaitMs));
    std::string found[2];
    const char *const suppliers[] = {sample::kQuotedSupplier, sample::kPlainSupplier};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(suppliers[k]);
        ASSERT_NO_FATAL_FAILURE(SearchFor(suppliers[k], ""));
        ASSERT_NO_FATAL_FAILURE(Opened(1));
        const std::string caption = CaptionOnceRead(DocumentFrame(), " " + ResourceText(kDocumentText));
        EXPECT_TRUE(caption.ends_with(" " + ResourceText(kDocumentText))) << "one document, not a list: " << caption;
        found[k] = ShownItem();
        ASSERT_NO_FATAL_FAILURE(CloseDocument());
    }
    EXPECT_NE(found[0], found[1]);
}

// 5. The invoice whose third part is damaged opens with its first two parts
// (the third a page that says why it is not shown) and says the rest is lost
// (4330); nothing is written to the library, and the window closes without a
// save question.
void Walk::DamagedPartLeftAlone()
{
    ASSERT_NO_FATAL_FAILURE(SearchFor("", sample::kDamagedInvoiceNumber));
    ASSERT_NO_FATAL_FAILURE(Answer(kPartsLostBox, kBoxOk));
    ASSERT_NO_FATAL_FAILURE(Opened(kDamagedPages, false));
    const std::string item = ShownItem();
    const std::map<ULONG, ULONG> parts = Parts(item);
    EXPECT_EQ(parts.size(), 3u);
    std::map<ULONG, std::string> bytes;
    for (const auto &entry : parts)
        bytes[entry.first] = PartBytes(item, entry.first);
    ASSERT_NO_FATAL_FAILURE(CloseDocument());
    EXPECT_FALSE(SeenBox(kSaveQuestion)) << SeenBoxes();
    EXPECT_EQ(Parts(item), parts);
    for (const auto &[part, was] : bytes)
        EXPECT_EQ(PartBytes(item, part), was) << "part " << part;
}

// 6. The letter whose second part is text, which the text class's program
// edits: that part shows as a placeholder page; a double click starts the
// program, which changes the file and ends; Yes to the question stores the
// change into the part and marks the document changed, and a second change
// answered No leaves it. The temporary file is gone either way.
void Walk::ProgramEditsAPart()
{
    HWND letters = 0, search = 0;
    ASSERT_NO_FATAL_FAILURE(NewForm(2, sample::kLetterClass, &letters, &search));
    // The form builds the class's fields anew once the class is picked; a
    // subject typed before that is lost and the search would find every letter.
    ASSERT_TRUE(TypeKept(letters, FM_ID_FIELD0 + kSubjectField, sample::kTextLetterSubject, kWaitMs));
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Opened(kTextLetterPages));
    const std::string item = ShownItem();
    const std::string original = PartBytes(item, 2);
    ASSERT_EQ(original.find(kEditedLine), std::string::npos) << original;
    ASSERT_NO_FATAL_FAILURE(GoToPage(kTextLetterPages, kTextLetterPages));
    const std::set<std::string> work = WorkFiles();
    for (const ULONG answer : {ULONG{MBID_YES}, ULONG{MBID_NO}}) {
        SCOPED_TRACE(answer == MBID_YES ? "stored" : "not stored");
        ASSERT_EQ(WinDrvClick(page_, WDRV_CENTRE, WDRV_CENTRE, WDRV_CLICK_DOUBLE), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Answer(kStoreChangeQuestion, answer));
        EXPECT_TRUE(Gone(kStoreChangeQuestion, kWaitMs));
        EXPECT_EQ(WorkFiles(), work) << "the temporary file is removed";
    }
    // The change stored marks the document changed: the save writes the
    // part with the program's first change and not its second.
    ASSERT_EQ(WinDrvChooseMenu(DocumentFrame(), kSaveCommand), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kSavedBox, kBoxOk));
    const std::string now = PartBytes(item, 2);
    EXPECT_EQ(now, original + kEditedLine + "\n");
    ASSERT_NO_FATAL_FAILURE(CloseDocument());
    EXPECT_FALSE(SeenBox(kSaveQuestion)) << SeenBoxes();
    ASSERT_EQ(WinDrvChooseMenu(letters, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitVisible(letters, false));
}

// 7. A document deleted through its window's delete command: asked first,
// then gone from the library, and the window goes back to the pool.
void Walk::DocumentDeleted()
{
    ASSERT_NO_FATAL_FAILURE(SearchFor(sample::kPlainSupplier, ""));
    ASSERT_NO_FATAL_FAILURE(Opened(1));
    const std::string item = ShownItem();
    ASSERT_TRUE(ItemExists(item));
    ASSERT_EQ(WinDrvChooseMenu(DocumentFrame(), kDeleteCommand), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kDeleteQuestion, MBID_YES));
    EXPECT_TRUE(Hidden(window_)) << SeenBoxes();
    EXPECT_FALSE(ItemExists(item));
}

// 8. A window that stays: the document's window gives its document up to a
// program of another process (this walk, through the window's cross-process
// close) and stays shown, empty. The client's close then finds a window that
// will not close for it: the client looks six times, a poll apart, says
// it cannot end yet (2532) and stays, its menus usable. The empty window,
// closed by its own close, ends.
void Walk::EndHeldUpByAnEmptyWindow()
{
    ASSERT_NO_FATAL_FAILURE(SearchFor(sample::kQuotedSupplier, ""));
    ASSERT_NO_FATAL_FAILURE(Opened(1));
    const HWND low = window_, frame = DocumentFrame();
    const std::string item = ShownItem();
    {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "WalkRequester", WinDefWindowProc, 0, 0));
        HWND me = WinCreateWindow(HWND_OBJECT, "WalkRequester", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        ASSERT_NE(me, 0u);
        // A window still busy with its document's pages answers busy: the close is asked again,
        // as a program that got that answer would.
        RCSTRUCT out{};
        for (int waitedMs = 0; waitedMs <= kWaitMs;) {
            RCSTRUCT rc{};
            ASSERT_EQ(Qx3LibObjCloseObject(nullptr, me, low, nullptr, kClosedMessage, &rc), 0u);
            QMSG q{};
            bool heard = false;
            for (; !heard && waitedMs <= kWaitMs;) {
                if (WinPeekMsg(hab, &q, me, kClosedMessage, kClosedMessage, PM_REMOVE)) {
                    heard = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                waitedMs += 20;
            }
            ASSERT_TRUE(heard) << SeenBoxes();
            out = RCSTRUCT{};
            ASSERT_EQ(Qx3LibObjTakeResult(LONGFROMMP(q.mp2), &out), 0u);
            if (out.ulRC != LOW_RC_BUSY)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            waitedMs += 100;
        }
        EXPECT_EQ(out.ulRC, 0u);
        WinDestroyWindow(me);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    // The caption no longer names the document; the window stays shown.
    for (int waitedMs = 0; waitedMs <= kWaitMs && ShownItem() == item; waitedMs += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ShownItem(), item) << Query(frame).szText;
    ASSERT_TRUE(Query(frame).fVisible);

    const size_t from = ReadFile(log_).size();
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kStillBusyBox, kBoxOk));
    const std::string told = ReadFile(log_).substr(from);
    size_t at = told.find(kShuttingDownBusy);
    EXPECT_NE(at, std::string::npos) << told;
    for (int poll = 0; poll < kQuitPolls; ++poll) {
        at = told.find("Busy -- Counter = " + std::to_string(poll) + ".", at);
        EXPECT_NE(at, std::string::npos) << poll << "\n" << told;
    }
    EXPECT_EQ(told.find("Busy -- Counter = " + std::to_string(kQuitPolls) + "."), std::string::npos) << told;
    EXPECT_EQ(client_->Ended(0), kNotEnded) << "the client stays";
    EXPECT_TRUE(Query(frame).fVisible);

    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(Hidden(frame)) << SeenBoxes();
}

// 9. The client closed while a document window holds a note that is not
// saved: the window asks, and the client stays; No closes the window, which
// passes the close on, and the client ends in order.
void Walk::EndWithAnUnsavedNote()
{
    ASSERT_NO_FATAL_FAILURE(SearchFor("", sample::kLongInvoiceNumber));
    ASSERT_NO_FATAL_FAILURE(SearchAndOpen());
    ASSERT_NO_FATAL_FAILURE(AddNote("not saved"));
    const size_t from = ReadFile(log_).size();
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kSaveQuestion, MBID_NO));
    EXPECT_NE(ReadFile(log_).find(kNotClosing, from), std::string::npos) << ReadFile(log_).substr(from);
    EXPECT_EQ(client_->Ended(kWaitMs), 0) << SeenBoxes();
    EXPECT_NE(ReadFile(log_).find(kShuttingDown, from), std::string::npos) << ReadFile(log_).substr(from);
}

TEST_P(Walk, SearchAndView)
{
    const WalkStep<Walk> steps[] = {
        {"1 search, and the document in its window", &Walk::SearchOpensTheDocument},
        {"2 paging, zoom, fit and turn", &Walk::PagesZoomAndTurn},
        {"3 a note saved, and shown again", &Walk::NoteSavedAndShownAgain},
        {"4 nothing found, and a value with quotes and OR", &Walk::NothingFoundAndAQuotedValue},
        {"5 a damaged part", &Walk::DamagedPartLeftAlone},
        {"6 a part edited by its class's program", &Walk::ProgramEditsAPart},
        {"7 a document deleted", &Walk::DocumentDeleted},
        {"8 the end held up by an empty window", &Walk::EndHeldUpByAnEmptyWindow},
        {"9 the end with a note not saved", &Walk::EndWithAnUnsavedNote},
    };
    RunSteps<Walk>(this, steps);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
