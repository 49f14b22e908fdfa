/*
 * Printing and faxing on the test kit's system on SQLite, the request daemon
 * started with -s.
 *
 *  (1) The sample's 20-page G4 document and its index-data page printed to a
 *      PDF through Qx3PrintItems, the print dialog confirmed through the window
 *      driver as a person confirms it, from the call to the closed PDF file,
 *      against decoding the same 20 pages with libtiff and drawing them and one
 *      text page into a PDF with Qt Print Support in this process. Goal: within
 *      1.5x.
 *  (2) A request of three pages sent through the send exit to the running fax
 *      background program, from the exit's call to its answer with the TIFF
 *      class F file written, against loading the same three pages with libtiff
 *      and writing them as G3 with libtiff. The program's own logon is made
 *      before the clock starts. Goal: within 3x.
 *
 * Both sides take turns; medians of the rounds.
 *
 *   kqz_bench_print [ROUNDS]   (15 when not given)
 */
#include "benchapi.h"
#include "fixture.h"
#include "syskit.h"

#include "kqzfmobj.h"
#include "kqznfaxd.h"
#include "sample.h"

#include "kqz/dos_proc.h"
#include "kqz/faxrec.h"

#ifdef KQZ_BENCH_PRINT_ITEMS
#include "kqzaucf.h"
#include "kqzolg.h"
#include "kqzopm.h"
#include "kqzpmdata.h"
#include "printprof.h"

#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <dlfcn.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
namespace fs = std::filesystem;
namespace fax = kqz::fax;
using kqz::bench::ApiSession;
using Clock = std::chrono::steady_clock;

// Set once by main from the command line, at least 1, and read by both measurements.
int rounds = 15;
constexpr double kFaxGoal = 3.0;
constexpr int kFaxPages = 3;
constexpr int kFaxSeed = 7;
constexpr ULONG kTiffClass = 1; // the content class of a TIFF part
constexpr int kWaitMs = 120000;

// Milliseconds from the given moment until now. The steady clock does not jump when the system
// time is changed.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Sorts its own copy, so the caller's rounds keep their order. For an even count it takes the
// upper of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Tests first and sleeps afterwards, so a condition that already holds costs no delay; otherwise
// it is noticed up to about 10 ms late. The condition runs once per turn, and callers use that to
// act as well as to look, for instance to send a request again.
bool WaitFor(const std::function<bool()> &done, int ms = kWaitMs)
{
    const auto t = Clock::now();
    while (!done()) {
        if (Ms(t) > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A new document whose one part holds these bytes: its id, empty when a call failed.
std::string StoreDocument(ApiSession &api, const std::string &bytes)
{
    // The create call returns two things at once: ulParam1 points to the object with its new item
    // id, ulParam2 is the access to the opened part. The id is copied before ulParam1 is freed.
    OBJ first{};
    first.ulStruct = OBJ_STRUCT;
    RCSTRUCT rc{};
    if (ZarUdiCreateObject(api.handle(), &first, kTiffClass, nullptr, 0, FM_CREATE_OPEN, 0, 0, FM_AFF_CONTENT, nullptr,
                           nullptr, &rc) != 0 ||
        !rc.ulParam1 || !rc.ulParam2)
        return {};
    const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam2);
    api.Free(rc.ulParam1);
    RCSTRUCT w{}, c{};
    const bool ok = ZarUdiWriteObject(api.handle(), acc, const_cast<char *>(bytes.data()),
                                      static_cast<ULONG>(bytes.size()), nullptr, &w) == 0;
    // The part is closed even when the write failed, so the access does not stay open. The id is
    // returned only if both calls succeeded.
    return ZarUdiCloseObject(api.handle(), acc, 1, nullptr, &c) == 0 && ok ? item : std::string();
}

std::string Lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 may have.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- (2) ----------------------------------------------------------------------

// The pages of a bilevel TIFF, decoded whole, one strip each.
struct Page {
    uint32_t width = 0, height = 0;
    float xDpi = 0, yDpi = 0;
    // Eight pixels to a byte, rows one after another without a gap: a row of 2480 pixels takes 310
    // bytes.
    std::vector<uint8_t> bits;
};

// Replaces whatever pages held. On a failure in the middle it returns false and leaves the pages
// read so far, so the result counts only when it returns true.
bool LoadPages(const std::string &path, std::vector<Page> &pages)
{
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    pages.clear();
    bool ok = true;
    // The open already stands on the first page, so the body runs before the first step to a next
    // directory.
    do {
        Page p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xDpi);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yDpi);
        const tmsize_t line = TIFFScanlineSize(t);
        p.bits.resize(static_cast<size_t>(line) * p.height);
        // Strips are decoded behind one another: at is the number of bytes filled so far, and the
        // size passed is the room that is left, which keeps a strip from writing past the buffer.
        // A negative result clears ok and ends both loops.
        for (tstrip_t s = 0, at = 0, n = TIFFNumberOfStrips(t); ok && s < n; ++s) {
            const tmsize_t got =
                TIFFReadEncodedStrip(t, s, p.bits.data() + at, static_cast<tmsize_t>(p.bits.size() - at));
            ok = got >= 0;
            at += static_cast<tstrip_t>(got);
        }
        pages.push_back(std::move(p));
    } while (ok && TIFFReadDirectory(t));
    TIFFClose(t);
    return ok;
}

// The pages as a TIFF class F file: one-dimensional G3, the fax fields.
bool WriteG3(const std::vector<Page> &pages, const std::string &path)
{
    // The counterpart of LoadPages. It takes the decoded pages as they are, so its time is that of
    // compressing and writing alone.
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        const Page &p = pages[i];
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // The page number counts from 0 and stands beside the total: the second of three pages
        // gets 1 and 3.
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(pages.size()));
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xDpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yDpi);
        // The compression comes before the two fax settings below because libtiff knows those only
        // once the fax codec has been chosen.
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // No option bit set means one-dimensional coding.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
        // This setting steers the encoder and is not stored in the file: lines end on byte
        // boundaries and no end-of-page sequence follows.
        TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_CLASSF);
        TIFFSetField(t, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
        // All rows in one strip, so a single call for strip 0 writes the whole page.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
        // TIFFWriteDirectory completes this page and makes the file ready for the next one.
        ok = TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t *>(p.bits.data()), static_cast<tmsize_t>(p.bits.size())) >=
                 0 &&
             TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

// The number of pages of a TIFF file, and whether each is one-dimensional G3.
int G3Pages(const std::string &path)
{
    // One page of another compression spoils the whole count. It sets n to -1000, and the G3 pages
    // after it do not bring it back above zero in a file of ordinary length: G3, other, G3 runs 1,
    // -1000, -999 and returns 0. A file that cannot be opened also returns 0.
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return 0;
    int n = 0;
    do {
        uint16_t compression = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        n = compression == COMPRESSION_CCITTFAX3 ? n + 1 : -1000;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return std::max(n, 0);
}

// Stores the source pages as a document, starts the fax program, sends one untimed request until
// it is answered, then lets both sides take turns. The program renders the stored document while
// the bare side reads the very file it was made from, so both work on the same pictures.
void Fax(syskit::System &system)
{
    std::printf("    (2) a request of %d A4 pages at 300 dpi sent through the send exit to the fax program\n",
                kFaxPages);
    const std::string root = system.root();
    const std::string source = root + "/WORK/fax3.tif";
    fs::create_directories(root + "/WORK");
    fs::create_directories(root + "/FAX/OUT");
    if (kqz::sample::WriteScannedPages(source, kFaxPages, kFaxSeed) != 0) {
        std::printf("        the pages were not written\n");
        return;
    }
    std::string item;
    {
        // The session exists for this block only and is gone before the fax program starts with a
        // logon of its own.
        ApiSession api("KQZOFXBT");
        if (api.Logon(system.adminPassword().c_str()) != 0 || (item = StoreDocument(api, ReadHost(source))).empty()) {
            std::printf("        the document was not stored\n%s", system.Logs().c_str());
            return;
        }
    }
    // The program's user's password in an owner-only file, as its starter keeps it.
    const std::string passwordFile = root + "/fax.pw";
    WriteHost(passwordFile, Lower(system.adminPassword()) + "\n");
    // The file holds a password, so it is closed to others before the program that reads it is
    // started.
    chmod(passwordFile.c_str(), 0600);
    // Every box the program might show is answered: nobody is there to close one.
    setenv("KQZBOXANSWERS", "", 1);
    const std::string log = root + "/fxbp.log";
    const pid_t program =
        StartLoggedProgram(KQZOFXBP_FILE, {"/u:kqzadmin", "/p:" + passwordFile, "/l:" + Lower(syskit::kLibrary)}, log);
    // The started program has its copy of the environment by now; taken out here, the setting does
    // not linger in this process.
    unsetenv("KQZBOXANSWERS");
    // The exit is found by name in the loaded module. RTLD_NOW lets an unresolved symbol show here
    // instead of in the middle of a timed call.
    void *module = dlopen(KQZNFAXD_FILE, RTLD_NOW | RTLD_LOCAL);
    auto send = module ? reinterpret_cast<PFNQX3SENDFAX>(dlsym(module, "Qx3SendFax")) : nullptr;
    if (program <= 0 || !send) {
        std::printf("        the fax program or the send exit did not start: %s\n", module ? "" : dlerror());
        return;
    }
    fax::SendRecord r;
    r.name = "Three pages";
    r.user.userId = syskit::kAdmin;
    r.user.library = syskit::kLibrary;
    r.user.itemId = item;
    // One entry for each page, 1 for selected: the first three are set.
    std::fill(r.selection.begin(), r.selection.begin() + kFaxPages, uint8_t{1});
    std::vector<uint8_t> block;
    // Encoded once and sent unchanged with every request; only the name of the output file
    // differs.
    if (!fax::EncodeRecord(r, block)) {
        std::printf("        the send record was not made\n");
        return;
    }
    int n = 0;
    // The counter rises with each call and serves both sides, so no name comes twice in a run:
    // S1.TIF for the untimed request, S2.TIF for the first timed file.
    auto file = [&] { return root + "/FAX/OUT/S" + std::to_string(++n) + ".TIF"; };
    // The program answers once it has logged on; the first request (untimed) also
    // loads what its first rendering needs.
    uint16_t answer = FAXD_RC_NOT_RUNNING;
    const std::string first = file();
    // The same request is repeated for as long as the program is not running yet. Any other answer
    // ends the wait, a refusal included, and after two minutes the last answer simply remains.
    // Both cases are caught by the check below.
    WaitFor([&] { return (answer = send(1, block.data(), first.c_str())) != FAXD_RC_NOT_RUNNING; });
    if (answer != 0 || G3Pages(first) != kFaxPages) {
        std::printf("        the first request was answered %u (%d pages of G3)\n%s\n%s", answer, G3Pages(first),
                    ReadHost(log).c_str(), system.Logs().c_str());
        // The program is ended and waited for on this path too, so that it does not outlive the
        // measurement.
        DosKillProcess(DKP_PROCESS, static_cast<PID>(program));
        WaitLoggedProgram(program);
        return;
    }
    std::vector<double> viaProgram, alone, load, write;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (int k = 0; k < 2 && !failed; ++k) {
            const std::string out = file();
            // The sides swap their order from round to round: the program goes first in round 0,
            // libtiff in round 1. A file cache warmed by one side therefore does not always favour
            // the other.
            if ((k + round) % 2 == 0) {
                const auto t = Clock::now();
                answer = send(1, block.data(), out.c_str());
                // Taken before the output is checked, so reading the file back is not charged to
                // the program.
                const double ms = Ms(t);
                failed = answer != 0 || G3Pages(out) != kFaxPages;
                viaProgram.push_back(ms);
            } else {
                // This clock runs over loading and writing together; w below times the second part
                // on its own.
                const auto t = Clock::now();
                std::vector<Page> pages;
                failed = !LoadPages(source, pages);
                load.push_back(Ms(t));
                const auto w = Clock::now();
                // Skipped after a failed load, when the pages may be incomplete.
                failed = failed || !WriteG3(pages, out);
                write.push_back(Ms(w));
                alone.push_back(Ms(t));
                failed = failed || G3Pages(out) != kFaxPages;
            }
            // Removed outside the measured time, so each request writes a new file and the folder
            // does not fill up.
            fs::remove(out);
        }
    }
    if (failed)
        std::printf("        a round failed (the answer %u)\n%s\n%s", answer, ReadHost(log).c_str(),
                    system.Logs().c_str());
    // A failed round comes through here as well: the program is stopped and the module unloaded
    // before the function returns without figures.
    DosKillProcess(DKP_PROCESS, static_cast<PID>(program));
    const int ended = WaitLoggedProgram(program);
    dlclose(module);
    if (failed)
        return;
    std::printf("        median of %d, the program ended %d\n", rounds, ended);
    std::printf("        Qx3SendFax to its answer, the class F file written             %9.1f ms (%.0f requests/s)\n",
                Median(viaProgram), 1000.0 / Median(viaProgram));
    // The figures in brackets are separate medians of loading and writing, so they need not add up
    // exactly to the first one.
    std::printf("        libtiff: the pages loaded, written as G3                        %9.1f ms (%.1f and %.1f)\n",
                Median(alone), Median(load), Median(write));
    // 300 ms against 120 ms, for example, prints 2.50x and meets the goal of 3.
    std::printf("        the fax request at %.2fx (goal within %.1fx: %s)\n", Median(viaProgram) / Median(alone),
                kFaxGoal, kqz::bench::Met(Median(viaProgram) <= kFaxGoal * Median(alone)));
}

// ---- (1) ----------------------------------------------------------------------

#ifdef KQZ_BENCH_PRINT_ITEMS
constexpr double kPrintGoal = 1.5;
constexpr int kPrintPages = kqz::sample::kLongInvoicePages;
constexpr int kPrintSeed = 4; // the long invoice's drawing in the sample
constexpr USHORT kPrintLogonNumber = 25083;
constexpr int kPdfDpi = 1200;
constexpr const char *kProfile = "PDF A4";

// The bare side: the pages decoded with libtiff into pictures of one bit a pixel, 1 black.
bool DecodePages(const std::string &path, std::vector<QImage> &images)
{
    std::vector<Page> pages;
    if (!LoadPages(path, pages))
        return false;
    images.clear();
    for (const Page &p : pages) {
        QImage image(static_cast<int>(p.width), static_cast<int>(p.height), QImage::Format_Mono);
        // Pixel value 0 shows white and 1 black, which is how the decoded bits are stored.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // QImage pads each row to a multiple of four bytes while the decoded rows are packed: 2480
        // pixels are 310 bytes here but 312 there. That is why the rows are copied one by one.
        const size_t line = (p.width + 7) / 8;
        for (uint32_t y = 0; y < p.height; ++y)
            std::memcpy(image.scanLine(static_cast<int>(y)), p.bits.data() + y * line, line);
        images.push_back(std::move(image));
    }
    return true;
}

// The pages fitted to A4 with the margins a print has, and one page of text, into a PDF.
bool DrawPdf(const std::vector<QImage> &images, const std::vector<QString> &text, const std::string &path)
{
    // The file is opened here rather than by the PDF writer, so that its descriptor is at hand for
    // the fsync at the end.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = true;
    {
        // The painter is declared after the writer and so destroyed before it, and both are gone
        // before the file is flushed and closed.
        QPdfWriter pdf(&file);
        pdf.setResolution(kPdfDpi);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter));
        QPainter painter;
        ok = painter.begin(&pdf);
        const QRectF area = pdf.pageLayout().paintRectPixels(pdf.resolution());
        QFont font(QStringLiteral("Monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPointSizeF(10);
        painter.setFont(font);
        // Measured for the PDF's resolution: ten points are about 167 dots at 1200 dpi. Metrics
        // for a screen would put the lines almost on top of each other.
        const QFontMetricsF fm(font, &pdf);
        for (size_t i = 0; ok && i < text.size(); ++i)
            painter.drawText(QPointF(area.left(), area.top() + static_cast<double>(i) * fm.lineSpacing() + fm.ascent()),
                             text[i]);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (const QImage &image : images) {
            // The text stands on the page that begin() opened, so each picture asks for a new page
            // first: 20 pictures make 21 pages.
            ok = ok && pdf.newPage();
            // The smaller factor makes the whole picture fit without distortion. In an area of
            // 9000 by 13000 dots a picture of 2480 by 3508 could grow 3.63 times in width and 3.71
            // times in height, so 3.63 is used.
            const double scale = std::min(area.width() / image.width(), area.height() / image.height());
            const QSizeF size(image.width() * scale, image.height() * scale);
            painter.drawImage(QRectF(QPointF(area.left() + (area.width() - size.width()) / 2, area.top()), size),
                              image);
        }
        // end() stands first in the condition so that the painter is finished even when a page has
        // failed.
        ok = painter.end() && ok;
    }
    file.flush();
    // The bytes are forced to disk while the caller's clock is still running.
    ok = ok && fsync(file.handle()) == 0;
    file.close();
    return ok;
}

HWND Control(HWND dlg, ULONG id)
{
    HWND c = 0;
    WinDrvControl(dlg, id, &c);
    return c;
}

// Looks the control up and reads its state anew on each call, so a WaitFor condition built on it
// sees changes.
WDRVINFO Info(HWND dlg, ULONG id)
{
    WDRVINFO info{};
    WinDrvQueryWindow(Control(dlg, id), &info);
    return info;
}

bool Click(HWND dlg, ULONG id)
{
    return WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0) == NO_ERROR;
}

// Sets a check box of the print dialog as a person would.
bool Check(HWND dlg, ULONG id, bool on)
{
    // A click toggles the box, so one that already stands as wanted must be left alone. After a
    // click the new state is awaited, because it need not show at once.
    if (static_cast<bool>(Info(dlg, id).fChecked) == on)
        return true;
    return Click(dlg, id) && WaitFor([&] { return static_cast<bool>(Info(dlg, id).fChecked) == on; }, 5000);
}

// Answers every message box the print left open.
void AnswerBoxes()
{
    WDRVBOX boxes[32];
    ULONG n = 0;
    // The condition below passes over dialogs, so the print dialog itself is not answered as if it
    // were a message.
    WinDrvQueryBoxes(boxes, 32, &n);
    for (ULONG i = 0; i < n; ++i)
        if (boxes[i].fOpen && !boxes[i].fDialog)
            WinDrvAnswerBox(boxes[i].hwnd, MBID_OK);
}

// Waits for a PDF file of the folder that inotify watches to be closed after writing: its name.
std::string ClosedPdf(int watch, int ms)
{
    // The events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buf[4096];
    const auto t = Clock::now();
    while (Ms(t) < ms) {
        // Waits in slices of 50 ms, so the time limit is still checked while nothing happens in
        // the folder.
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = read(watch, buf, sizeof buf);
        // One read can deliver several events, each a fixed header followed by len bytes of name,
        // and the step at the end adds both. A read that fails returns -1 and the loop does not
        // run.
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            const std::string name = e->len ? e->name : "";
            // Only a file closed after writing counts, not one just created or still growing. The
            // length test asks for at least one character before .pdf.
            if ((e->mask & IN_CLOSE_WRITE) && name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
                return name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return {};
}

// Runs pdfinfo and reads the number after its Pages: label, which is 6 characters long; atoi skips
// the blanks in between. Without the program or the label the result is -1.
int PdfPages(const std::string &pdf)
{
    FILE *p = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return -1;
    std::string out;
    char buf[1024];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    const size_t at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// Prepares the document and a print profile under one session, then logs on as a client does and
// prints through the module. Each failed preparation reports itself and returns without figures.
void Print(syskit::System &system)
{
    std::printf("    (1) a document of %d A4 G4 pages at 300 dpi and its index data printed to a PDF\n", kPrintPages);
    const std::string root = system.root();
    const std::string source = root + "/WORK/invoice.tif";
    fs::create_directories(root + "/WORK");
    if (kqz::sample::WriteScannedPages(source, kPrintPages, kPrintSeed) != 0) {
        std::printf("        the pages were not written\n");
        return;
    }
    ApiSession api("KQZOPMBT");
    if (api.Logon(system.adminPassword().c_str()) != 0) {
        std::printf("        the session did not log on\n%s", system.Logs().c_str());
        return;
    }
    // The document: an item of the kit's index class with values, its one part the pages.
    const syskit::IndexClass &cls = system.indexClass();
    std::vector<std::string> values = {"Invoice INV-0042", "HARBOUR", "2026-12-31"};
    // These entries point into the strings of values, so that list must stay alive and unchanged
    // until the item has been created.
    std::vector<ATTRLISTSTRUCT> attrs;
    // Stops at the shorter of the two lists, so an index class with fewer attributes simply gets
    // fewer values.
    for (size_t i = 0; i < values.size() && i < cls.attrs.size(); ++i)
        attrs.push_back(
            ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, values[i].data(), 0, static_cast<USHORT>(cls.attrs[i]), 0});
    RCSTRUCT rc{};
    std::string item;
    if (ZarUdiCreateItem(api.handle(), FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(cls.id),
                         static_cast<USHORT>(attrs.size()), attrs.data(), 0, nullptr, &rc) == 0 &&
        rc.ulParam1) {
        // The returned id is copied into item before its memory is given back. An item left empty
        // marks the failure tested below.
        item = reinterpret_cast<const char *>(rc.ulParam1);
        api.Free(rc.ulParam1);
    }
    const std::string bytes = ReadHost(source);
    OBJ part{};
    part.ulStruct = OBJ_STRUCT;
    part.ulPart = 1;
    std::snprintf(part.szItemID, sizeof part.szItemID, "%s", item.c_str());
    RCSTRUCT src{};
    if (item.empty())
        std::printf("        ZarUdiCreateItem: extended %lu/%lu\n", static_cast<unsigned long>(rc.ulExtRC),
                    static_cast<unsigned long>(rc.ulExtReason));
    if (item.empty() ||
        ZarUdiStoreNewObject(api.handle(), &part, SIMWS_CLASS_TIFF, nullptr, const_cast<char *>(bytes.data()),
                             static_cast<ULONG>(bytes.size()), 0, FM_AFF_CONTENT, nullptr, nullptr, &src) != 0) {
        std::printf("        the document was not stored\n%s", system.Logs().c_str());
        return;
    }
    // The storing session ends here; the printing runs under the separate client logon below.
    api.Logoff();
    const std::string prints = root + "/prints", folder = root + "/IMAGING/PRINTPROF";
    fs::create_directories(prints);
    fs::create_directories(folder);
    // Both profile folders and the profile file are limited to their owner.
    chmod((root + "/IMAGING").c_str(), 0700);
    chmod(folder.c_str(), 0700);
    kqz::print::Profile pdf;
    pdf.target = prints;
    // The file's name is the profile's name, which the print dialog is later expected to show in
    // its profile box. The target inside is the folder that is watched for the PDF.
    WriteHost(folder + "/" + kProfile, kqz::print::Encode(pdf));
    chmod((folder + "/" + kProfile).c_str(), 0600);

    // The client's logon as a client program makes it: the image services started, the
    // configuration loaded, the privileges kept for the modules.
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "#1", "client", 0, 0, 0, &client);
    LOGONSTRUCT rec{};
    rec.hwndOwner = client ? client : frame;
    std::snprintf(rec.szCaption, sizeof rec.szCaption, "%s", "Client - Logon");
    std::snprintf(rec.szUserID, sizeof rec.szUserID, "%s", syskit::kAdmin);
    std::snprintf(rec.szPassword, sizeof rec.szPassword, "%s", system.adminPassword().c_str());
    std::snprintf(rec.szServer, sizeof rec.szServer, "%s", syskit::kLibrary);
    rec.fLoadConfig = 1;
    rec.fStartImage = 1;
    const ULONG logon = Qx3Logon(&rec);
    SIMSESSION *session = rec.hSession;
    // A failed logon or a missing session is turned into the code 1 without calling Qx3InitAuCnf,
    // so the single test below covers both steps. The code for being initialised already is
    // accepted there as well.
    const USHORT init = logon != 0 || !session
                            ? USHORT{1}
                            : Qx3InitAuCnf(session, syskit::kAdmin, 0, 0, kPrintLogonNumber, syskit::kLibrary);
    if (init != 0 && init != AUCF_RC_INITIALISED) {
        std::printf("        the client did not log on: %lu/%lu, %u\n%s", static_cast<unsigned long>(logon),
                    static_cast<unsigned long>(rec.ulSecondaryRC), init, system.Logs().c_str());
        return;
    }
    // The watch is in place before the first print, so the closing of a file cannot slip past
    // between the click and the wait. Non-blocking reads keep ClosedPdf within its time limit.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, prints.c_str(), IN_CLOSE_WRITE) < 0) {
        std::printf("        the PDF folder cannot be watched\n");
        return;
    }
    // The dialog of the previous round, so that its window is not taken for the new one.
    HWND last = 0;
    // Names the stage being worked on; after a failure it tells the report where the round
    // stopped.
    const char *step = "";
    // The name of the latest PDF, set by viaModule and used by the loop to count its pages and
    // remove it.
    std::string written;
    // Qx3PrintItems, its dialog set to the images and the index data of all pages with the
    // PDF profile; the clock runs from Print to the PDF file's close.
    auto viaModule = [&]() -> double {
        step = "Qx3PrintItems";
        RCSTRUCT prc{};
        prc.ulStruct = RCSTRUCT_STRUCT;
        // The call returns while its dialog is still open, since this same thread goes on to
        // operate that dialog.
        if (Qx3PrintItems(session, 1, item.c_str(), &prc) != 0)
            return -1;
        step = "the print dialog";
        HWND dlg = 0;
        if (!WaitFor([&] {
                return WinDrvFindWindow(HWND_DESKTOP, nullptr, PM_DLG_PRINT, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) ==
                           NO_ERROR &&
                       dlg != last;
            }))
            return -1;
        last = dlg;
        step = "the print dialog's profile";
        // The dialog is ready only when Print is enabled and the expected profile is shown. A
        // click before that could go nowhere or print with something else.
        if (!WaitFor(
                [&] {
                    return Info(dlg, PM_ID_PRINT).fEnabled && Info(dlg, PM_ID_PROFILES).szText == std::string(kProfile);
                },
                20000)) {
            std::printf("        the profile box \"%s\", Print %s\n", Info(dlg, PM_ID_PROFILES).szText,
                        Info(dlg, PM_ID_PRINT).fEnabled ? "enabled" : "disabled");
            return -1;
        }
        step = "the print dialog's choices";
        // Set explicitly in each round, so the result does not depend on what the dialog starts
        // with. The chain stops at the first box that does not take its state.
        if (!Check(dlg, PM_ID_IMAGES, true) || !Check(dlg, PM_ID_INDEX_DATA, true) || !Check(dlg, PM_ID_NOTES, false) ||
            !Check(dlg, PM_ID_HISTORY, false) || !Check(dlg, PM_ID_ANNOTATIONS, false) ||
            !Check(dlg, PM_ID_PAGE_ALL, true))
            return -1;
        step = "the print";
        // Finding and filling in the dialog is finished by now; the click itself is inside the
        // measured time.
        const auto t = Clock::now();
        if (!Click(dlg, PM_ID_PRINT))
            return -1;
        written = ClosedPdf(watch, kWaitMs);
        // Read before the clearing up, so waiting for windows to go does not count.
        const double ms = Ms(t);
        step = "the request's end";
        // The next request begins once this one has gone, its windows and boxes with it.
        if (written.empty() || !WaitFor([&] {
                // Repeated on every turn, because a message box may still appear while the request
                // is ending. The wait is over when no progress window is visible and the dialog no
                // longer exists.
                AnswerBoxes();
                HWND w = 0;
                return WinDrvFindWindow(HWND_DESKTOP, nullptr, PM_DLG_PROGRESS, nullptr, WDRV_VISIBLE_ONLY, 0, &w) !=
                           NO_ERROR &&
                       !WinIsWindow(0, dlg);
            }))
            return -1;
        return ms;
    };
    // Fixed lines in place of the index data page, so the bare side draws a comparable page
    // without asking the library for the values.
    const std::vector<QString> text = {
        QStringLiteral("Index data"), QString(), QStringLiteral("Invoice number  INV-0042"),
        QStringLiteral("Supplier        Harbour Supplies"), QStringLiteral("Date            2026-12-31")};
    std::vector<double> module, bare, decode;
    int pages = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (int k = 0; k < 2 && !failed; ++k) {
            if ((k + round) % 2 == 0) {
                const double ms = viaModule();
                failed = ms < 0;
                // Counted once, after the first successful print and outside its measured time;
                // the page rate below uses this number for all rounds.
                if (!failed && pages == 0)
                    pages = PdfPages(prints + "/" + written);
                if (!failed)
                    fs::remove(prints + "/" + written);
                module.push_back(ms);
            } else {
                step = "the bare PDF";
                const std::string out = root + "/WORK/bare.pdf";
                const auto t = Clock::now();
                std::vector<QImage> images;
                // The pictures are decoded anew each round, so decoding is part of the bare time;
                // the time noted next shows its share.
                failed = !DecodePages(source, images);
                decode.push_back(Ms(t));
                failed = failed || !DrawPdf(images, text, out);
                bare.push_back(Ms(t));
                fs::remove(out);
            }
        }
    }
    close(watch);
    if (failed) {
        WDRVBOX boxes[32];
        ULONG n = 0;
        // The open boxes are queried before the windows are taken down, since the number of the
        // last message often says more than the step's name.
        WinDrvQueryBoxes(boxes, 32, &n);
        std::printf("        %s failed (%lu boxes; the last %lu)\n%s", step, static_cast<unsigned long>(n),
                    n ? static_cast<unsigned long>(boxes[n - 1].ulMessage) : 0UL, system.Logs().c_str());
    } else {
        std::printf("        median of %d; the module's PDF has %d pages (the separator page first), the bare one %d\n",
                    rounds, pages, kPrintPages + 1);
        // 22 pages in a median of 1100 ms, for example, come to 20 pages/s.
        std::printf("        Print to the closed PDF file                                   %9.1f ms (%.1f pages/s)\n",
                    Median(module), pages * 1000.0 / Median(module));
        std::printf(
            "        libtiff and Qt Print Support, the same pages and a text page    %9.1f ms (%.1f of it decoding)\n",
            Median(bare), Median(decode));
        std::printf("        the print at %.2fx (goal within %.1fx: %s)\n", Median(module) / Median(bare), kPrintGoal,
                    kqz::bench::Met(Median(module) <= kPrintGoal * Median(bare)));
    }
    // Undone in the reverse order of the setup: configuration, session, window, message queue.
    Qx3TermAuCnf(syskit::kAdmin);
    RCSTRUCT lrc{};
    ZarUdiLogoff(session, nullptr, &lrc);
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, and the lower bound turns that, like 0 or a
    // negative count, into one round.
    if (argc >= 2)
        rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) {
        std::fprintf(stderr, "usage: kqz_bench_print [ROUNDS]\n");
        return 2;
    }
    // Lines go out as they are completed even when the output is a file or a pipe, so a run that
    // stops midway still shows how far it came.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Set before any Qt class is used, so the drawing needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("KQZBOXANSWERS"); // the dialogs wait for the driver, as for a person
    std::printf("kqz_bench_print: printing and faxing\n");
    std::printf("  SQLite\n");
    syskit::Options options;
    syskit::System system;
    if (!kqz::bench::StartSystemServing(system, options, "    "))
        return 1;
#ifdef KQZ_BENCH_PRINT_ITEMS
    Print(system);
#else
    std::printf("    (1) not measured: the print module is not in this tree\n");
#endif
    // Runs whatever became of the printing, which reports its own failures and simply returns. The
    // request daemon serves both parts and is stopped after them.
    Fax(system);
    std::printf("    stopped: KQZODAKL %d\n", system.StopDaemon());
    return 0;
}
