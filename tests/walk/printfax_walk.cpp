/*
 * The walk of printing: a person logs on, opens the customer's folder and
 * prints it with the profile "PDF A4", whose destination is a folder under
 * the test root; the PDF it writes is read back with pdfinfo and pdftotext
 * and its pages are counted against what the sample library holds. The
 * open 20-page invoice prints its current page and a range. A profile whose
 * printer the workstation does not list is refused with a message naming
 * both, no file is made, and the next print works. In the main window's
 * print-profiles object a profile is made, copied, the copy renamed and
 * deleted, and a copy to a name another profile has is refused. A letter is
 * faxed over the spool's loopback line into "Faxes In" with the fax
 * background program running; with the program stopped the spool keeps a
 * fax until the program, started again, collects it, and a fax routed to
 * the basket's name in other letters is stored outside any basket. A page
 * scanned in the scan window is faxed through a scan file that is gone
 * afterwards. The client closed while a print runs asks once and ends when
 * the print has.
 *
 * The program runs as a program of its own on a copy of the sample library,
 * with no one answering its boxes but the walk. With KQZ_WALK_STEPS=1 only
 * the first step runs (scripts/run), and each step that ends well says so
 * on standard output; with KQZ_WALK_SHOTS naming a folder, the layer's
 * profile dialog, an index-data page of the PDF (drawn by pdftoppm) and the
 * spool's send dialog are pictured there.
 */
#include "clientrun.h"
#include "samplewalk.h"
#include "walksteps.h"
#include "sample.h"
#include "syskit.h"

#include "kqzofrmg.h"
#include "kqzosrqf.h"
#include "kqzotc.h"
#include "kqzpmdata.h"
#include "printprof.h"

#include "fixture.h"

#include "fxprogram.h"
#include "fxreceived.h"
#include "spool.h"

#include "kqz/fxsapi.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_prt.h"
#include "kqz/sim_scn.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;
namespace print = kqz::print;
namespace fax = kqz::fax;

constexpr int kWaitMs = 30000;
// The customer folders' search form: the folder's name is its third field.
constexpr ULONG kFolderNameField = 2;
// The folder window's Print command.
constexpr ULONG kPrintCommand = 15129;
// The print-profile container: the main window's object, its frame and
// container, its commands and name dialogs.
constexpr ULONG kPrintProfilesText = 8064, kProfilesFrame = 26701, kProfilesCnr = 26760, kCmdCopy = 26714,
                kCmdRename = 26715, kCmdDelete = 26716, kCopyDialog = 26761, kRenameDialog = 26762, kNewName = 26803;
constexpr ULONG kNameTaken = 6886, kAskDelete = 4410, kClosePrinting = 4400;
// The heading strings of the printed pages.
constexpr ULONG kFolderHeading = 26239, kIndexDataHeading = 26244, kContentsHeading = 26245, kNotesHeading = 26246,
                kHistoryHeading = 26272, kProblemsHeading = 26279, kFolderWord = 26247, kDocumentWord = 26248;

constexpr const char *kPdfA4 = "PDF A4";
constexpr const char *kNoPrinter = "Gone printer";
constexpr const char *kMissingPrinterName = "kqz-walk-no-such-printer";
constexpr const char *kLetter = "PDF Letter", *kLetterCopy = "PDF Letter 2", *kLetterRenamed = "PDF Letter wide";
// The fax: the library object window's Fax command, the three-page letter
// (found by its sender, the first field of its class's form), the number the
// loopback line answers and the basket its route names.
constexpr ULONG kFaxCommand = 15130, kSenderField = 1, kInvoiceNumberField = 2;
constexpr ULONG kCurrentPage = 7, kFirstOfRange = 3, kLastOfRange = 5;
constexpr const char *kThreePageSender = "Coast Guard Station";
constexpr const char *kFaxNumber = "100", *kFaxesIn = "Faxes In", *kLine = "LOOP1";
constexpr const char *kFaxContentClass = "12";
// The pattern of the page the walk spools as another sender would.
constexpr int kSpooledSeed = 6;
// A second loopback line whose number is routed to the basket's name in other letters.
constexpr const char *kCaseNumber = "101", *kCaseLine = "LOOP2", *kFaxesInOtherCase = "faxes in";
// Basic scanning from the main window; the scan window says so on its status line; its fax item.
constexpr ULONG kBasicScanCommand = 8409, kScanTitle = 14200;
constexpr const char *kFlatbed = "Flatbed", *kFaxItem = "Fax";
constexpr USHORT kNoLoadLimit = 0xFFFF;
// Every folder listing page of the customer's folder: its three classes fit one page each.
constexpr int kListingPages = 3;

// The output of a command run by the shell, and whether it ended with 0.
bool Shell(const std::string &command, std::string *out)
{
    out->clear();
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return false;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out->append(buf, n);
    return pclose(p) == 0;
}

std::string Quoted(const std::string &path)
{
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The text of each page of a PDF, as pdftotext separates them with form feeds.
std::vector<std::string> PdfPages(const std::string &pdf)
{
    std::string text;
    if (!Shell("pdftotext -layout " + Quoted(pdf) + " - 2>/dev/null", &text))
        return {};
    std::vector<std::string> pages;
    size_t from = 0;
    for (size_t ff; (ff = text.find('\f', from)) != std::string::npos; from = ff + 1)
        pages.push_back(text.substr(from, ff - from));
    return pages;
}

int PdfPageCount(const std::string &pdf)
{
    std::string info;
    if (!Shell("pdfinfo " + Quoted(pdf) + " 2>/dev/null", &info))
        return -1;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

bool Blank(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// A resource string with its "%1" ... filled, as the print thread fills them.
std::string Filled(ULONG id, const std::vector<std::string> &inserts)
{
    std::string s = ResourceText(id);
    for (size_t i = 0; i < inserts.size(); ++i) {
        const std::string mark = "%" + std::to_string(i + 1);
        if (const size_t at = s.find(mark); at != std::string::npos)
            s.replace(at, mark.size(), inserts[i]);
    }
    return s;
}

class Walk : public SampleWalk {
protected:
    void SetUp() override
    {
        SampleWalk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(UseSaneTestBackend());
        prints_ = system_.root() + "/PRINTS";
        const std::string folder = system_.root() + "/IMAGING/PRINTPROF";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::create_directories(prints_, ec);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(prints_.c_str(), 0700), 0);
        print::Profile pdf;
        pdf.destination = print::Destination::PdfFolder;
        pdf.target = prints_;
        ASSERT_NO_FATAL_FAILURE(WriteProfile(folder, kPdfA4, pdf));
        print::Profile gone;
        gone.destination = print::Destination::Printer;
        gone.target = kMissingPrinterName;
        ASSERT_NO_FATAL_FAILURE(WriteProfile(folder, kNoPrinter, gone));
    }
    static void WriteProfile(const std::string &folder, const std::string &name, const print::Profile &p)
    {
        const std::string bytes = print::Encode(p);
        ASSERT_FALSE(bytes.empty()) << name;
        const std::string path = folder + "/" + name;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good()) << path;
        }
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    static void Shot(HWND h, const char *name)
    {
        if (const char *dir = std::getenv("KQZ_WALK_SHOTS"); dir && *dir)
            ShootWindow(h, std::string(dir) + "/" + name);
    }
    // The picture on page pdfPage of the PDF is the document's page (from 1)
    // of the TIFF pages: more of its pixels agree with that page than with
    // the pages beside it, and nearly all do. The print embeds the picture at
    // the page's own size, so the two compare pixel by pixel.
    void PrintedPageIs(const std::string &pdf, int pdfPage, const std::string &tiffBytes, int page)
    {
        const std::string prefix = system_.root() + "/WORK/printed";
        std::string out;
        const std::string at = std::to_string(pdfPage);
        ASSERT_TRUE(Shell("pdfimages -png -f " + at + " -l " + at + " '" + pdf + "' '" + prefix + "' 2>&1", &out))
            << out;
        const QImage printed =
            QImage(QString::fromStdString(prefix + "-000.png")).convertToFormat(QImage::Format_Grayscale8);
        std::filesystem::remove(prefix + "-000.png");
        ASSERT_FALSE(printed.isNull()) << pdf << " page " << pdfPage;
        const std::string file = system_.root() + "/WORK/pages.tif";
        WriteHost(file, tiffBytes);
        const double same = Likeness(file, page, printed);
        for (int other : {page - 1, page + 1})
            if (other >= 1 && other <= sample::kLongInvoicePages) {
                EXPECT_GT(same, Likeness(file, other, printed)) << "page " << page << " printed, not " << other;
            }
        EXPECT_GT(same, 0.99) << "page " << page << ": the picture of " << printed.width() << " by " << printed.height()
                              << " pixels";
    }
    // The share of sampled pixels that are black on the TIFF page (from 1)
    // where they are dark in the picture, and white where they are light.
    static double Likeness(const std::string &file, int page, const QImage &printed)
    {
        TIFF *t = TIFFOpen(file.c_str(), "r");
        if (!t)
            return 0;
        uint32_t w = 0, h = 0;
        double share = 0;
        if (TIFFSetDirectory(t, static_cast<tdir_t>(page - 1)) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) &&
            TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) && w == static_cast<uint32_t>(printed.width()) &&
            h == static_cast<uint32_t>(printed.height())) {
            std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
            constexpr uint32_t kStep = 3;
            size_t agree = 0, seen = 0;
            for (uint32_t y = 0; y < h; ++y) {
                if (TIFFReadScanline(t, row.data(), y, 0) != 1)
                    return 0;
                if (y % kStep)
                    continue;
                const uchar *line = printed.constScanLine(static_cast<int>(y));
                for (uint32_t x = 0; x < w; x += kStep) {
                    const bool black = (row[x / 8] >> (7 - x % 8)) & 1; // one is black: min-is-white
                    agree += black == (line[x] < 128);
                    ++seen;
                }
            }
            share = seen ? static_cast<double>(agree) / static_cast<double>(seen) : 0;
        }
        TIFFClose(t);
        return share;
    }
    // The PDF files the prints have written so far.
    std::vector<std::string> Pdfs() const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(prints_, ec))
            if (e.path().extension() == ".pdf")
                out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The customer's folder searched with the query form and opened, its classes
    // listed, and the folder itself selected.
    void OpenCustomerFolder()
    {
        std::string why;
        const HWND form =
            FillSearchForm(frame_, sample::kCustomerFolderClass, kFolderNameField, sample::kCustomerFolderName, &why);
        ASSERT_NE(form, 0u) << why << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_EQ(WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &folder_),
                  NO_ERROR)
            << SeenBoxes();
        HWND classes = 0;
        ASSERT_TRUE(Until([&] { return WinDrvControl(folder_, SM_ID_CLASS, &classes) == NO_ERROR && classes; }))
            << SeenBoxes();
        ASSERT_TRUE(Until([&] { return Lines(classes).size() == 3; })) << ::testing::PrintToString(Lines(classes));
        // The folder itself is what the contents pane hands to Print.
        HWND itself = 0;
        ASSERT_EQ(WinDrvControl(folder_, SM_ID_SELFOLDER, &itself), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(itself).fVisible && Query(itself).fEnabled; })) << SeenBoxes();
        ASSERT_EQ(WinDrvClick(itself, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(itself).fChecked != FALSE; }));
    }
    // Print chosen in the folder's window: the print dialog.
    HWND PrintDialog()
    {
        HWND dlg = 0;
        EXPECT_EQ(WinDrvChooseMenu(Query(folder_).hwndParent, kPrintCommand), NO_ERROR) << SeenBoxes();
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, PM_DLG_PRINT, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        return dlg;
    }
    // Closes the customer's folder window when a step left it open: a search then opens
    // its document in a window of its own.
    void CloseFolder()
    {
        if (!folder_)
            return;
        const HWND folderFrame = Query(folder_).hwndParent;
        ASSERT_EQ(WinDrvChooseMenu(folderFrame, SC_CLOSE), NO_ERROR) << SeenBoxes();
        ASSERT_TRUE(WaitHidden(folderFrame, kWaitMs)) << SeenBoxes();
        folder_ = 0;
    }
    void Check(HWND dlg, ULONG id)
    {
        const HWND box = Control(dlg, id);
        ASSERT_TRUE(Query(box).fEnabled) << id << " is offered";
        // The dialog may still be setting its choices as the box is clicked: a
        // person who sees it clear after the click clicks it again.
        constexpr int kClickSeenMs = 2000;
        ASSERT_TRUE(Until([&] {
            if (Query(box).fChecked)
                return true;
            EXPECT_EQ(WinDrvClick(box, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
            return Until([&] { return Query(box).fChecked != FALSE; }, kClickSeenMs);
        })) << id;
    }
    void Press(HWND dlg, ULONG id) { ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR); }
    // A menu item chosen once its window has enabled it: a person tries again while it is grey.
    void ChooseOnceEnabled(HWND frame, ULONG id)
    {
        ASSERT_NO_FATAL_FAILURE(ChosenOnceEnabled([&] { return WinDrvChooseMenu(frame, id); }));
    }
    // The same for an item found by what it reads.
    void ChooseOnceEnabled(HWND frame, const char *text)
    {
        ASSERT_NO_FATAL_FAILURE(ChosenOnceEnabled([&] { return WinDrvChooseMenuText(frame, text); }));
    }
    template <typename Choose>
    void ChosenOnceEnabled(Choose choose)
    {
        APIRET rc = WDRV_DISABLED;
        EXPECT_TRUE(Until([&] { return (rc = choose()) != WDRV_DISABLED; }));
        ASSERT_EQ(rc, NO_ERROR) << SeenBoxes();
    }

    bool Listed(const std::string &name, bool listed = true)
    {
        return Until([&] {
            const std::vector<std::string> lines = Lines(Control(profiles_, kProfilesCnr));
            return (std::find(lines.begin(), lines.end(), name) != lines.end()) == listed;
        });
    }
    // A profile's copy or rename dialog, the new name typed and confirmed.
    void NameDialog(const std::string &profile, ULONG command, ULONG dialog, const std::string &name)
    {
        ASSERT_NO_FATAL_FAILURE(ClickLine(Control(profiles_, kProfilesCnr), profile));
        ASSERT_EQ(WinDrvChooseMenu(profiles_, command), NO_ERROR) << SeenBoxes();
        HWND dlg = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        ASSERT_EQ(TypeInField(dlg, kNewName, name), NO_ERROR);
        ASSERT_EQ(WinDrvClick(Control(dlg, DID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }

    // The basket the faxes for 100 go to, made before the fax program logs on
    // (a session knows the baskets there at its logon).
    void MakeFaxesIn()
    {
        ASSERT_NE(Library(), nullptr);
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", kFaxesIn);
        std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", sample::kAccessList);
        wb.usWBLoadLimit = kNoLoadLimit;
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ASSERT_EQ(Qx3CreateWorkBasket(Library(), &wb, nullptr, &rc), 0) << system_.Logs();
        faxesIn_ = Trimmed(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    static std::string Trimmed(std::string s)
    {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    std::vector<std::string> Texts(const std::string &sql) const
    {
        std::vector<std::string> out = system_.LibraryTexts(sql);
        for (std::string &t : out)
            t = Trimmed(t);
        return out;
    }
    std::vector<std::string> FaxItems() const { return Texts("SELECT ItemID FROM QDTITEMS WHERE IndxClasCode = 6"); }
    // The spool with its loopback line and route, and the fax background
    // program logged on from its command line with its password in an
    // owner-only file; both without a person, as their starter runs them.
    void StartFaxPrograms()
    {
        const std::string root = system_.root();
        std::error_code ec;
        std::filesystem::create_directories(root + "/FAX", ec);
        WriteHost(root + "/FAX/LINES.TBL", std::string(kLine) + " LOOPBACK " + kFaxNumber + "\n" + kCaseLine +
                                               " LOOPBACK " + kCaseNumber + "\n");
        WriteHost(root + "/FAX/ROUTES.TBL",
                  std::string(kFaxNumber) + " " + kFaxesIn + "\n" + kCaseNumber + " " + kFaxesInOtherCase + "\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        spool_ = StartLoggedProgram("kqzfaxspool", {}, root + "/LOG/kqzfaxspool.out");
        ASSERT_GT(spool_, 0);
        ASSERT_NO_FATAL_FAILURE(StartFaxProgram());
    }
    void StartFaxProgram()
    {
        const std::string root = system_.root();
        const std::string password = root + "/fax.pw";
        WriteHost(password, system_.adminPassword() + "\n");
        ASSERT_EQ(chmod(password.c_str(), 0600), 0);
        setenv("KQZBOXANSWERS", "", 1);
        faxProgram_ = StartLoggedProgram(
            "KQZOFXBP",
            {std::string("/U:") + kqz::syskit::kAdmin, "/P:" + password, std::string("/L:") + kqz::syskit::kLibrary},
            root + "/LOG/KQZOFXBP.out");
        unsetenv("KQZBOXANSWERS");
        ASSERT_GT(faxProgram_, 0);
        // It serves once its router mutex is there for the route exit to open.
        ASSERT_TRUE(Until([] {
            HMTX m = 0;
            if (DosOpenMutexSem(kqz::fxrt::kRouterMutex, &m) != NO_ERROR)
                return false;
            DosCloseMutexSem(m);
            return true;
        })) << FaxLogs();
    }
    // The programs of the fax steps, whichever of them a step before left running.
    void FaxProgramsRunning()
    {
        if (faxesIn_.empty()) {
            ASSERT_NO_FATAL_FAILURE(MakeFaxesIn());
        }
        if (!spool_) {
            ASSERT_NO_FATAL_FAILURE(StartFaxPrograms());
        } else if (!faxProgram_) {
            ASSERT_NO_FATAL_FAILURE(StartFaxProgram());
        }
    }
    // The fax program stopped as its starter stops it, the spool left serving.
    void StopFaxProgram()
    {
        if (faxProgram_ > 0) {
            kill(faxProgram_, SIGTERM);
            EXPECT_EQ(WaitLoggedProgram(faxProgram_), 0) << FaxLogs();
            faxProgram_ = 0;
        }
    }
    // A fax put into the spool as any sender of the workstation puts one: a
    // scanned page, its control record written last.
    void SpoolFax(const char *number)
    {
        const fax::SpoolDirs dirs = fax::SpoolDirsOf(system_.root());
        const std::string page = system_.root() + "/WORK/walk-page.tif";
        ASSERT_EQ(sample::WriteScannedPages(page, 1, kSpooledSeed), 0) << page;
        std::string name, path;
        ASSERT_TRUE(fax::CreateFaxFile(dirs.out, &name, &path));
        ASSERT_TRUE(fax::CopyFaxFile(page, path));
        fax::ControlRecord c;
        c.number = number;
        c.pages = 1;
        c.time = static_cast<int64_t>(std::time(nullptr));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(fax::EncodeControl(c, bytes));
        ASSERT_TRUE(fax::WriteRecordFile(dirs.out, name, fax::kCtlExt, bytes));
    }
    // The receipt records of the spool's received faxes that an exit has kept.
    std::vector<std::string> KeptFaxes() const
    {
        const fax::SpoolDirs dirs = fax::SpoolDirsOf(system_.root());
        std::vector<std::string> out;
        for (const std::string &name : fax::NamesWith(dirs.in, fax::kRcvExt)) {
            const auto bytes = fax::ReadRecordFile(dirs.in, name, fax::kRcvExt);
            const auto r = bytes ? fax::DecodeReceipt(*bytes) : std::nullopt;
            if (r && r->keptFor == kqz::fxrt::kExitModuleFile)
                out.push_back(name);
        }
        return out;
    }
    // The fax documents stored since before, once there are that many.
    std::vector<std::string> NewFaxes(const std::vector<std::string> &before, size_t count)
    {
        std::vector<std::string> out;
        Until(
            [&] {
                out.clear();
                for (const std::string &id : FaxItems())
                    if (std::find(before.begin(), before.end(), id) == before.end())
                        out.push_back(id);
                return out.size() >= count;
            },
            4 * kWaitMs);
        return out;
    }
    std::vector<std::string> BasketOf(const std::string &item) const
    {
        return Texts("SELECT WORKBASKETID FROM QDTWIPITEMS WHERE ITEMID = '" + item + "'");
    }
    // Both stopped as their starter stops them; each ends with 0.
    void StopFaxPrograms()
    {
        StopFaxProgram();
        if (spool_ > 0) {
            kill(spool_, SIGTERM);
            EXPECT_EQ(WaitLoggedProgram(spool_), 0) << FaxLogs();
            spool_ = 0;
        }
    }
    std::string FaxLogs() const
    {
        return ReadFile(system_.root() + "/LOG/kqzfaxspool.out") + ReadFile(system_.root() + "/LOG/KQZOFXBP.out");
    }
    void TearDown() override
    {
        StopFaxPrograms();
        SampleWalk::TearDown();
    }

public:
    void FolderPrinted();
    void PagesOfTheOpenDocument();
    void MissingPrinter();
    void ProfileContainer();
    void DocumentFaxed();
    void FaxesWhileTheProgramIsDown();
    void ScannedPagesFaxed();
    void CloseWhilePrinting();

protected:
    std::string prints_, pdf_, faxesIn_;
    pid_t spool_ = 0, faxProgram_ = 0;
    HWND frame_ = 0, folder_ = 0, profiles_ = 0;
};

// 1. The customer's folder printed: the dialog lists the profiles sorted and
// offers every choice (the administrator is allowed all); with "PDF A4" and
// all pages the progress window names the items and the profile; the PDF has
// the separator page headed with the folder's name, the folder's own pages
// and its listing, and for each document its index-data and history pages
// (and notes where it has them) followed by its own pages.
void Walk::FolderPrinted()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    ASSERT_NO_FATAL_FAILURE(OpenCustomerFolder());
    const HWND dlg = PrintDialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(LinesOnceFilled(Control(dlg, PM_ID_PROFILES), kWaitMs), (std::vector<std::string>{kNoPrinter, kPdfA4}));
    for (ULONG id : {PM_ID_IMAGES, PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY, PM_ID_FOLDER_TOC,
                     PM_ID_FOLDER_CONTENTS, PM_ID_ANNOTATIONS})
        ASSERT_NO_FATAL_FAILURE(Check(dlg, id));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PAGE_ALL));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_HISTORY_1));
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, PM_ID_PROFILES, kPdfA4));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PRINT));

    // The progress window names the items as they go and the profile.
    HWND progress = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, PM_DLG_PROGRESS, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &progress), NO_ERROR)
        << SeenBoxes();
    bool named = false, profiled = false;
    ASSERT_TRUE(Until(
        [&] {
            named = named || !std::string(Query(Control(progress, PM_ID_PROGRESS_ITEM)).szText).empty();
            profiled = profiled || std::string(Query(Control(progress, PM_ID_PROGRESS_PROF_TEXT)).szText) == kPdfA4 ||
                       std::string(Query(Control(progress, PM_ID_PROGRESS_PROFILE)).szText) == kPdfA4;
            // The file is there once it is named; it is whole once pdfinfo reads it.
            return !Query(progress).fVisible && Pdfs().size() == 1 && PdfPageCount(Pdfs().front()) > 0;
        },
        3 * kWaitMs))
        << ::testing::PrintToString(Pdfs()) << "\n"
        << SeenBoxes();
    EXPECT_TRUE(named) << "the progress window names the item it prints";
    EXPECT_TRUE(profiled) << "the progress window names the profile";
    pdf_ = Pdfs().front();
    EXPECT_EQ(std::filesystem::path(pdf_).filename().string().rfind(std::string(kPdfA4) + " ", 0), 0u) << pdf_;
    struct stat st {};
    ASSERT_EQ(stat(pdf_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the PDF is the owner's alone";

    // The pages, as pdftotext reads them.
    const std::vector<std::string> pages = PdfPages(pdf_);
    ASSERT_FALSE(pages.empty()) << pdf_;
    EXPECT_NE(pages[0].find(ResourceText(kFolderHeading) + sample::kCustomerFolderName), std::string::npos) << pages[0];
    int index = 0, history = 0, notes = 0, listing = 0, images = 0;
    std::vector<std::string> indexed, problems, others;
    const std::string doc = ResourceText(kDocumentWord);
    for (size_t i = 1; i < pages.size(); ++i) {
        const std::string &p = pages[i];
        if (Blank(p))
            ++images;
        else if (p.find(Filled(kIndexDataHeading, {doc, ""})) != std::string::npos ||
                 p.find(Filled(kIndexDataHeading, {ResourceText(kFolderWord), ""})) != std::string::npos) {
            ++index;
            indexed.push_back(p);
        } else if (p.find(Filled(kNotesHeading, {doc, ""})) != std::string::npos)
            ++notes;
        else if (p.find(Filled(kContentsHeading, {ResourceText(kFolderWord), sample::kCustomerFolderName, "", ""})
                            .substr(0, 12)) != std::string::npos)
            ++listing;
        else if (p.find(ResourceText(kHistoryHeading).substr(0, 8)) != std::string::npos)
            ++history;
        else if (p.find(Filled(kProblemsHeading, {doc, ""})) != std::string::npos)
            problems.push_back(p);
        else
            others.push_back(p.substr(0, 300));
    }
    // The folder and each of its documents: an index-data page and a history
    // page each; the invoices' one scanned page each; a page of the listing
    // per class; the notes pages where a document has a note.
    constexpr int items = 1 + sample::kCustomerItems;
    EXPECT_EQ(index, items);
    EXPECT_EQ(history, items);
    EXPECT_EQ(listing, kListingPages);
    EXPECT_EQ(images, sample::kCustomerInvoices);
    EXPECT_LE(notes, sample::kCustomerNotes);
    // The letters and notes have no pages: each gets the error report page
    // that says its pages could not be printed.
    EXPECT_EQ(problems.size(), size_t{sample::kCustomerLetters + sample::kCustomerNotes});
    for (int k = 0; k < sample::kCustomerLetters; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "Correspondent %02d", k + 1);
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string &p) {
            return p.find(name) != std::string::npos;
        })) << name;
    }
    const int expected = 1 + index + history + listing + notes + images + static_cast<int>(problems.size());
    const int counted = PdfPageCount(pdf_);
    EXPECT_EQ(counted, expected) << "pdfinfo; pages of no kind: " << ::testing::PrintToString(others);
    EXPECT_EQ(static_cast<int>(pages.size()), counted);
    // Each invoice's index-data page names it and holds its values.
    for (int k = 0; k < sample::kCustomerInvoices; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "C17-%04d", 100 + k);
        EXPECT_TRUE(std::any_of(indexed.begin(), indexed.end(), [&](const std::string &p) {
            return p.find(name) != std::string::npos && p.find(sample::kCustomerNumberAttr) != std::string::npos;
        })) << name;
    }
    if (const char *dir = std::getenv("KQZ_WALK_SHOTS"); dir && *dir) {
        // The first invoice's index-data page, as pdftoppm draws it.
        for (size_t i = 1; i < pages.size(); ++i)
            if (pages[i].find("C17-0100") != std::string::npos &&
                pages[i].find(Filled(kIndexDataHeading, {doc, ""})) != std::string::npos) {
                std::string out;
                const std::string base = std::string(dir) + "/client-printed-index-page";
                EXPECT_TRUE(Shell("pdftoppm -png -r 60 -singlefile -f " + std::to_string(i + 1) + " -l " +
                                      std::to_string(i + 1) + " " + Quoted(pdf_) + " " + Quoted(base),
                                  &out));
                break;
            }
    }
    if (!HasFailure())
        Tell("client: printed " + std::to_string(counted) + " pages to " + pdf_);
}

// 2. The 20-page invoice opened at page 7 and printed with the page choice
// "current page": the PDF holds the separator page and that one page, its
// picture the library's page 7 pixel for pixel; with the range 3 to 5 it
// holds the separator and pages 3 to 5.
void Walk::PagesOfTheOpenDocument()
{
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    // The folder's window closed first: the search opens the invoice in a window of its own.
    ASSERT_NO_FATAL_FAILURE(CloseFolder());
    std::string why;
    const HWND form =
        FillSearchForm(frame_, sample::kInvoiceClass, kInvoiceNumberField, sample::kLongInvoiceNumber, &why);
    ASSERT_NE(form, 0u) << why << "\n" << SeenBoxes();
    ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    DocumentView doc;
    ASSERT_TRUE(WaitDocumentView(kWaitMs, &doc)) << SeenBoxes();
    // The window's title begins with the item's id once it names the item; its one part holds the pages.
    std::string title, parts;
    ASSERT_TRUE(Until([&] {
        title = Query(Query(doc.window).hwndParent).szText;
        parts = PartBytes(Library(), title.substr(0, FM_ITEM_ID_SIZE - 1), 1);
        return parts.starts_with(std::string("II*\0", 4)) || parts.starts_with(std::string("MM\0*", 4));
    })) << title
        << ": " << parts.substr(0, 40);
    const std::string of = " of " + std::to_string(sample::kLongInvoicePages);
    ASSERT_TRUE(WaitText(doc.indicator, "1" + of, kWaitMs)) << Query(doc.indicator).szText;
    for (ULONG page = 2; page <= kCurrentPage; ++page) {
        ASSERT_EQ(WinDrvType(doc.page, "{PageDown}"), NO_ERROR);
        ASSERT_TRUE(WaitText(doc.indicator, std::to_string(page) + of, kWaitMs)) << Query(doc.indicator).szText;
    }
    struct Choice {
        const char *name;
        ULONG button;
        int pages; // of the document's own, after the separator
    };
    const Choice choices[] = {{"current page", PM_ID_PAGE_CURRENT, 1},
                              {"pages 3 to 5", PM_ID_PAGE_RANGE, int{kLastOfRange - kFirstOfRange + 1}}};
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = Pdfs();
        HWND dlg = 0;
        ASSERT_EQ(WinDrvChooseMenu(Query(doc.window).hwndParent, kPrintCommand), NO_ERROR) << SeenBoxes();
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, PM_DLG_PRINT, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(Pick(dlg, PM_ID_PROFILES, kPdfA4));
        ASSERT_NO_FATAL_FAILURE(Check(dlg, PM_ID_IMAGES));
        for (ULONG id : {PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY})
            if (Query(Control(dlg, id)).fChecked) {
                ASSERT_NO_FATAL_FAILURE(Press(dlg, id));
            }
        ASSERT_NO_FATAL_FAILURE(Press(dlg, c.button));
        if (c.button == PM_ID_PAGE_RANGE) {
            ASSERT_EQ(TypeInField(dlg, PM_ID_FIRST_PAGE, std::to_string(kFirstOfRange)), NO_ERROR);
            ASSERT_EQ(TypeInField(dlg, PM_ID_LAST_PAGE, std::to_string(kLastOfRange)), NO_ERROR);
        }
        ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PRINT));
        // The new file, once pdfinfo reads it whole.
        std::string newest;
        ASSERT_TRUE(Until(
            [&] {
                for (const std::string &f : Pdfs())
                    if (std::find(before.begin(), before.end(), f) == before.end())
                        newest = f;
                return !newest.empty() && PdfPageCount(newest) > 0;
            },
            3 * kWaitMs))
            << SeenBoxes();
        EXPECT_TRUE(Gone(PM_DLG_PROGRESS, kWaitMs));
        EXPECT_EQ(PdfPageCount(newest), 1 + c.pages) << newest;
        for (int i = 0; i < c.pages; ++i) {
            const int shown = c.button == PM_ID_PAGE_CURRENT ? int{kCurrentPage} : int{kFirstOfRange} + i;
            ASSERT_NO_FATAL_FAILURE(PrintedPageIs(newest, 2 + i, parts, shown));
        }
    }
    ASSERT_EQ(WinDrvChooseMenu(Query(doc.window).hwndParent, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitHidden(Query(doc.window).hwndParent, kWaitMs));
}

// 3. A profile whose printer the workstation does not list: a message names
// the profile and the printer, no file is written, and a print with
// "PDF A4" right after works.
void Walk::MissingPrinter()
{
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    if (!folder_) {
        ASSERT_NO_FATAL_FAILURE(OpenCustomerFolder());
    }
    const size_t before = Pdfs().size();
    HWND dlg = PrintDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, PM_ID_PROFILES, kNoPrinter));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PAGE_ALL));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PRINT));
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(SIMPRT_RC_NO_PRINTER, kWaitMs, &box)) << SeenBoxes();
    const std::string text = box.szText;
    EXPECT_NE(text.find(kNoPrinter), std::string::npos) << text;
    EXPECT_NE(text.find(kMissingPrinterName), std::string::npos) << text;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    EXPECT_TRUE(Gone(PM_DLG_PROGRESS, kWaitMs)) << "the request ends";
    EXPECT_EQ(Pdfs().size(), before) << "no file is made";

    dlg = PrintDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, PM_ID_PROFILES, kPdfA4));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PAGE_ALL));
    // Index data alone keeps this print short.
    ASSERT_NO_FATAL_FAILURE(Check(dlg, PM_ID_INDEX_DATA));
    for (ULONG id : {PM_ID_IMAGES, PM_ID_NOTES, PM_ID_HISTORY, PM_ID_FOLDER_TOC, PM_ID_ANNOTATIONS})
        if (Query(Control(dlg, id)).fChecked) {
            ASSERT_NO_FATAL_FAILURE(Press(dlg, id));
        }
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PRINT));
    EXPECT_TRUE(Until(
        [&] {
            const std::vector<std::string> now = Pdfs();
            return now.size() == before + 1 &&
                   std::all_of(now.begin(), now.end(), [](const std::string &f) { return PdfPageCount(f) > 0; });
        },
        3 * kWaitMs))
        << SeenBoxes();
    EXPECT_TRUE(Gone(PM_DLG_PROGRESS, kWaitMs));
}

// 4. The print-profile container: "PDF Letter" (Letter, landscape) made in
// the layer's profile dialog, copied, the copy renamed and deleted; a copy
// to a name another profile has is refused with 6886.
void Walk::ProfileContainer()
{
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    const HWND objects = Control(frame_, kMainContainer);
    ASSERT_NO_FATAL_FAILURE(ClickLine(objects, ResourceText(kPrintProfilesText), WDRV_CLICK_DOUBLE));
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kProfilesFrame, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &profiles_), NO_ERROR)
        << SeenBoxes();
    const HWND cnr = Control(profiles_, kProfilesCnr);
    ASSERT_TRUE(Listed(kPdfA4)) << ::testing::PrintToString(Lines(cnr));

    // The first record makes a new profile in the layer's dialog.
    ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMPRT_DLG_PROFILE, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, SIMPRT_ID_NAME, kLetter), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMPRT_ID_DESTINATION, "PDF folder"));
    ASSERT_EQ(TypeInField(dlg, SIMPRT_ID_FOLDER, prints_), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMPRT_ID_PAPER, "Letter"));
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMPRT_ID_ORIENTATION, "Landscape"));
    Shot(dlg, "client-print-profile.png");
    ASSERT_EQ(WinDrvClick(Control(dlg, SIMPRT_ID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Listed(kLetter)) << ::testing::PrintToString(Lines(cnr)) << SeenBoxes();
    {
        std::ifstream in(system_.root() + "/IMAGING/PRINTPROF/" + kLetter, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const print::Read read = print::Decode(bytes);
        ASSERT_TRUE(read.ok) << read.reason;
        EXPECT_EQ(read.profile.paper, print::Paper::Letter);
        EXPECT_EQ(read.profile.orientation, print::Orientation::Landscape);
        EXPECT_EQ(read.profile.target, prints_);
    }

    // Copied, the copy renamed and deleted.
    ASSERT_NO_FATAL_FAILURE(NameDialog(kLetter, kCmdCopy, kCopyDialog, kLetterCopy));
    ASSERT_TRUE(Listed(kLetterCopy)) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(NameDialog(kLetterCopy, kCmdRename, kRenameDialog, kLetterRenamed));
    ASSERT_TRUE(Listed(kLetterRenamed)) << SeenBoxes();
    EXPECT_TRUE(Listed(kLetterCopy, false));
    ASSERT_NO_FATAL_FAILURE(ClickLine(cnr, kLetterRenamed));
    ASSERT_EQ(WinDrvChooseMenu(profiles_, kCmdDelete), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kAskDelete, MBID_YES));
    EXPECT_TRUE(Listed(kLetterRenamed, false)) << SeenBoxes();

    // A copy to a name taken is refused, and both profiles stay as they were.
    ASSERT_NO_FATAL_FAILURE(NameDialog(kLetter, kCmdCopy, kCopyDialog, kPdfA4));
    ASSERT_NO_FATAL_FAILURE(Answer(kNameTaken, kBoxOk));
    EXPECT_TRUE(Listed(kLetter));
    EXPECT_TRUE(Listed(kPdfA4));
}

// 5. The three-page letter faxed from its window: the spool's send dialog
// shows its one record; 100 entered and page 2 left out, the fax background
// program writes a fax of pages 1 and 3, the loopback line delivers it, the
// route exit hands it back to the program, and the library holds a new
// document of class 6 in "Faxes In" whose one part is the fax (content class
// 12, two G3 pages that libtiff reads).
void Walk::DocumentFaxed()
{
    ASSERT_NO_FATAL_FAILURE(FaxProgramsRunning());
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    ASSERT_NO_FATAL_FAILURE(CloseFolder());
    std::string why;
    const HWND form = FillSearchForm(frame_, sample::kLetterClass, kSenderField, kThreePageSender, &why);
    ASSERT_NE(form, 0u) << why << "\n" << SeenBoxes();
    ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    DocumentView doc;
    ASSERT_TRUE(WaitDocumentView(kWaitMs, &doc)) << SeenBoxes();
    const std::vector<std::string> before = FaxItems();
    // The window offers Fax once it has asked the fax client about the device, as a person sees.
    ASSERT_NO_FATAL_FAILURE(ChooseOnceEnabled(Query(doc.window).hwndParent, kFaxCommand));
    HWND send = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &send), NO_ERROR)
        << SeenBoxes();
    const std::vector<std::string> records = LinesOnceFilled(Control(send, FR2_ID_RECORDS), kWaitMs);
    ASSERT_EQ(records.size(), 1u) << ::testing::PrintToString(records);
    ASSERT_EQ(TypeInField(send, FR2_ID_NUMBER, kFaxNumber), NO_ERROR);
    ASSERT_EQ(TypeInField(send, FR2_ID_PAGES, "1,3"), NO_ERROR);
    Shot(send, "client-fax-send.png");
    ASSERT_NO_FATAL_FAILURE(Press(send, DID_OK));

    std::string fax;
    ASSERT_TRUE(Until(
        [&] {
            for (const std::string &id : FaxItems())
                if (std::find(before.begin(), before.end(), id) == before.end())
                    fax = id;
            return !fax.empty();
        },
        4 * kWaitMs))
        << SeenBoxes() << FaxLogs() << system_.Logs();
    // The program stores the document first and then adds it to its basket.
    EXPECT_TRUE(Until(
        [&] {
            return Texts("SELECT WORKBASKETID FROM QDTWIPITEMS WHERE ITEMID = '" + fax + "'") ==
                   std::vector<std::string>{faxesIn_};
        },
        kWaitMs))
        << ::testing::PrintToString(Texts("SELECT WORKBASKETID FROM QDTWIPITEMS WHERE ITEMID = '" + fax + "'"));
    EXPECT_EQ(Texts("SELECT CONTENTCLASS FROM QDTPARTS WHERE ITEMID = '" + fax + "'"),
              std::vector<std::string>{kFaxContentClass});
    // The part's pages, as libtiff reads them.
    const std::string bytes = PartBytes(Library(), fax, 1);
    const std::string file = system_.root() + "/WORK/walk-fax.tif";
    WriteHost(file, bytes);
    int pages = 0;
    if (TIFF *t = TIFFOpen(file.c_str(), "r")) {
        do {
            uint16_t compression = 0;
            TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
            EXPECT_EQ(compression, COMPRESSION_CCITTFAX3) << "page " << pages + 1;
            ++pages;
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
    }
    EXPECT_EQ(pages, 2) << bytes.size() << " bytes";
    // The letter's window closed: the next step opens the folder by a search.
    ASSERT_EQ(WinDrvChooseMenu(Query(doc.window).hwndParent, SC_CLOSE), NO_ERROR);
    EXPECT_TRUE(WaitHidden(Query(doc.window).hwndParent, kWaitMs));
    if (!HasFailure())
        Tell("client: fax received into " + std::string(kFaxesIn) + " as " + fax + " (" + std::to_string(pages) +
             " pages)");
}

// 6. Faxes that arrive while the fax background program is down: the spool
// keeps a fax to 100 (the route exit answered 0 and reported 8110); the
// program started again collects it with its pull into "Faxes In" and the
// spool no longer holds it. A fax to the number routed to "faxes in", which
// differs from the basket only in case, is stored outside any basket, 6608
// is reported, and the exit answers 1: the spool lets it go.
void Walk::FaxesWhileTheProgramIsDown()
{
    ASSERT_NO_FATAL_FAILURE(FaxProgramsRunning());
    ASSERT_NO_FATAL_FAILURE(StopFaxProgram());
    const fax::SpoolDirs dirs = fax::SpoolDirsOf(system_.root());
    const std::vector<std::string> before = FaxItems();
    ASSERT_NO_FATAL_FAILURE(SpoolFax(kFaxNumber));
    std::vector<std::string> kept;
    ASSERT_TRUE(Until([&] { return !(kept = KeptFaxes()).empty(); }, 4 * kWaitMs)) << FaxLogs();
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    EXPECT_TRUE(kqz::fxtest::Reported(system_.root(), kqz::fxrt::kPrbNoProgram)) << FaxLogs();
    EXPECT_EQ(FaxItems(), before) << "nothing is stored while the program is down";

    ASSERT_NO_FATAL_FAILURE(StartFaxProgram());
    const std::vector<std::string> pulled = NewFaxes(before, 1);
    ASSERT_EQ(pulled.size(), 1u) << FaxLogs() << system_.Logs();
    EXPECT_TRUE(Until([&] { return BasketOf(pulled[0]) == std::vector<std::string>{faxesIn_}; }))
        << ::testing::PrintToString(BasketOf(pulled[0]));
    EXPECT_TRUE(Until([&] {
        return !std::filesystem::exists(dirs.in + "/" + kept[0] + fax::kFaxExt) &&
               !std::filesystem::exists(dirs.in + "/" + kept[0] + fax::kRcvExt);
    })) << "the pull deletes what it stored from the spool";

    std::vector<std::string> known = FaxItems();
    ASSERT_NO_FATAL_FAILURE(SpoolFax(kCaseNumber));
    const std::vector<std::string> unplaced = NewFaxes(known, 1);
    ASSERT_EQ(unplaced.size(), 1u) << FaxLogs() << system_.Logs();
    EXPECT_TRUE(Until([&] { return kqz::fxtest::Reported(system_.root(), kqz::fxbp::kPrbNoBasket); })) << FaxLogs();
    EXPECT_TRUE(BasketOf(unplaced[0]).empty()) << ::testing::PrintToString(BasketOf(unplaced[0]));
    EXPECT_TRUE(Until([&] { return fax::NamesWith(dirs.in, fax::kRcvExt).empty(); }))
        << "the exit took it: " << ::testing::PrintToString(fax::NamesWith(dirs.in, fax::kRcvExt)) << FaxLogs();
}

// 7. The scanned page faxed from the scan window: the window offers Fax, the
// spool's send dialog gets a file record naming a SCAN<n>.TIF of the root's
// WORK folder, the fax reaches "Faxes In", the file is gone, and the scan
// window, told that the request is over, offers Fax again.
void Walk::ScannedPagesFaxed()
{
    ASSERT_NO_FATAL_FAILURE(FaxProgramsRunning());
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    ASSERT_NO_FATAL_FAILURE(CloseFolder());
    ASSERT_EQ(WinDrvChooseMenu(frame_, kBasicScanCommand), NO_ERROR) << SeenBoxes();
    HWND status = 0, scanFrame = 0, scan = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMDSP_ID_STATUS, ResourceText(kScanTitle).c_str(), WDRV_VISIBLE_ONLY,
                               kWaitMs, &status),
              NO_ERROR)
        << SeenBoxes();
    for (HWND up = status; up; up = Query(up).hwndParent)
        scanFrame = up;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMSCN_DLG_BASIC, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &scan), NO_ERROR)
        << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Pick(scan, SIMSCN_ID_SOURCE, kFlatbed));
    ASSERT_EQ(WinDrvClick(Control(scan, SIMSCN_ID_SCAN), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Until([&] {
        return std::string(Query(Control(scan, SIMSCN_ID_STATUS)).szText).rfind("1 page scanned.", 0) == 0;
    })) << Query(Control(scan, SIMSCN_ID_STATUS)).szText;
    ASSERT_EQ(WinDrvClick(Control(scan, SIMSCN_ID_CLOSE), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitHidden(scan, kWaitMs)) << SeenBoxes();

    const std::string scanFile = system_.root() + "/WORK/SCAN1.TIF";
    const std::vector<std::string> before = FaxItems();
    ASSERT_NO_FATAL_FAILURE(ChooseOnceEnabled(scanFrame, kFaxItem));
    HWND send = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &send), NO_ERROR)
        << SeenBoxes();
    const std::vector<std::string> records = LinesOnceFilled(Control(send, FR2_ID_RECORDS), kWaitMs);
    ASSERT_EQ(records.size(), 1u) << ::testing::PrintToString(records);
    EXPECT_NE(records[0].find(scanFile), std::string::npos) << records[0];
    EXPECT_TRUE(std::filesystem::exists(scanFile)) << "the scanned pages wait in their file";
    ASSERT_EQ(TypeInField(send, FR2_ID_NUMBER, kFaxNumber), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Press(send, DID_OK));
    const std::vector<std::string> faxed = NewFaxes(before, 1);
    ASSERT_EQ(faxed.size(), 1u) << SeenBoxes() << FaxLogs() << system_.Logs();
    EXPECT_TRUE(Until([&] { return BasketOf(faxed[0]) == std::vector<std::string>{faxesIn_}; }));
    EXPECT_TRUE(Until([&] { return !std::filesystem::exists(scanFile); })) << "removed when the request is over";
    // Told that the request is over, the scan window offers Fax again.
    ASSERT_NO_FATAL_FAILURE(ChooseOnceEnabled(scanFrame, kFaxItem));
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &send), NO_ERROR)
        << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Press(send, DID_CANCEL));
    EXPECT_TRUE(Until([&] { return !std::filesystem::exists(scanFile); })) << "a cancelled request removes it too";
    // The scan window keeps its unsaved page: the next step starts its own client.
    client_.reset();
    frame_ = folder_ = 0;
}

// 8. The client closed while a print is printing: the question 4400 is
// asked once, answered No, and the client stays while the print goes on;
// when the print has ended the print module closes the client, which ends
// with 0, and the print is whole.
void Walk::CloseWhilePrinting()
{
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    if (!folder_) {
        ASSERT_NO_FATAL_FAILURE(OpenCustomerFolder());
    }
    const size_t before = Pdfs().size();
    const HWND dlg = PrintDialog();
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, PM_ID_PROFILES, kPdfA4));
    for (ULONG id : {PM_ID_IMAGES, PM_ID_INDEX_DATA, PM_ID_HISTORY, PM_ID_FOLDER_TOC, PM_ID_FOLDER_CONTENTS})
        ASSERT_NO_FATAL_FAILURE(Check(dlg, id));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PAGE_ALL));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, PM_ID_PRINT));
    HWND progress = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, PM_DLG_PROGRESS, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &progress), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR) << SeenBoxes();
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kClosePrinting, kWaitMs, &box)) << SeenBoxes();
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_NO), NO_ERROR);
    EXPECT_TRUE(Query(frame_).fVisible) << "the client stays while the print goes on";
    EXPECT_EQ(client_->Ended(kWaitMs * 3), 0) << SeenBoxes();
    const std::vector<ULONG> asked = boxes_.MessageNumbers();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), kClosePrinting), 1) << "asked once";
    ASSERT_EQ(Pdfs().size(), before + 1) << "the print ended before the client";
    for (const std::string &f : Pdfs())
        EXPECT_GT(PdfPageCount(f), 0) << f;
}

TEST_P(Walk, PrintAndFax)
{
    const NumberedStep<Walk> all[] = {
        {1, {"1 the customer's folder printed to a PDF", &Walk::FolderPrinted}},
        {2, {"2 the open document's current page and a range", &Walk::PagesOfTheOpenDocument}},
        {3, {"3 a profile whose printer is missing", &Walk::MissingPrinter}},
        {4, {"4 the print-profile container", &Walk::ProfileContainer}},
        {5, {"5 a three-page letter faxed into Faxes In", &Walk::DocumentFaxed}},
        {6, {"6 faxes that arrive while the fax program is down", &Walk::FaxesWhileTheProgramIsDown}},
        {7, {"7 the scanned page faxed from the scan window", &Walk::ScannedPagesFaxed}},
        {8, {"8 the client closed while printing", &Walk::CloseWhilePrinting}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
