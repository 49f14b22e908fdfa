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

int rounds = 15;
constexpr double kFaxGoal = 3.0;
constexpr int kFaxPages = 3;
constexpr int kFaxSeed = 7;
constexpr ULONG kTiffClass = 1; // the content class of a TIFF part
constexpr int kWaitMs = 120000;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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
    return ZarUdiCloseObject(api.handle(), acc, 1, nullptr, &c) == 0 && ok ? item : std::string();
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- (2) ----------------------------------------------------------------------

// The pages of a bilevel TIFF, decoded whole, one strip each.
struct Page {
    uint32_t width = 0, height = 0;
    float xDpi = 0, yDpi = 0;
    std::vector<uint8_t> bits;
};

bool LoadPages(const std::string &path, std::vector<Page> &pages)
{
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    pages.clear();
    bool ok = true;
    do {
        Page p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xDpi);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &p.yDpi);
        const tmsize_t line = TIFFScanlineSize(t);
        p.bits.resize(static_cast<size_t>(line) * p.height);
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
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        const Page &p = pages[i];
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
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
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
        TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_CLASSF);
        TIFFSetField(t, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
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
        ApiSession api("KQZOFXBT");
        if (api.Logon(system.adminPassword().c_str()) != 0 || (item = StoreDocument(api, ReadHost(source))).empty()) {
            std::printf("        the document was not stored\n%s", system.Logs().c_str());
            return;
        }
    }
    // The program's user's password in an owner-only file, as its starter keeps it.
    const std::string passwordFile = root + "/fax.pw";
    WriteHost(passwordFile, Lower(system.adminPassword()) + "\n");
    chmod(passwordFile.c_str(), 0600);
    // Every box the program might show is answered: nobody is there to close one.
    setenv("KQZBOXANSWERS", "", 1);
    const std::string log = root + "/fxbp.log";
    const pid_t program =
        StartLoggedProgram(KQZOFXBP_FILE, {"/u:kqzadmin", "/p:" + passwordFile, "/l:" + Lower(syskit::kLibrary)}, log);
    unsetenv("KQZBOXANSWERS");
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
    std::fill(r.selection.begin(), r.selection.begin() + kFaxPages, uint8_t{1});
    std::vector<uint8_t> block;
    if (!fax::EncodeRecord(r, block)) {
        std::printf("        the send record was not made\n");
        return;
    }
    int n = 0;
    auto file = [&] { return root + "/FAX/OUT/S" + std::to_string(++n) + ".TIF"; };
    // The program answers once it has logged on; the first request (untimed) also
    // loads what its first rendering needs.
    uint16_t answer = FAXD_RC_NOT_RUNNING;
    const std::string first = file();
    WaitFor([&] { return (answer = send(1, block.data(), first.c_str())) != FAXD_RC_NOT_RUNNING; });
    if (answer != 0 || G3Pages(first) != kFaxPages) {
        std::printf("        the first request was answered %u (%d pages of G3)\n%s\n%s", answer, G3Pages(first),
                    ReadHost(log).c_str(), system.Logs().c_str());
        DosKillProcess(DKP_PROCESS, static_cast<PID>(program));
        WaitLoggedProgram(program);
        return;
    }
    std::vector<double> viaProgram, alone, load, write;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (int k = 0; k < 2 && !failed; ++k) {
            const std::string out = file();
            if ((k + round) % 2 == 0) {
                const auto t = Clock::now();
                answer = send(1, block.data(), out.c_str());
                const double ms = Ms(t);
                failed = answer != 0 || G3Pages(out) != kFaxPages;
                viaProgram.push_back(ms);
            } else {
                const auto t = Clock::now();
                std::vector<Page> pages;
                failed = !LoadPages(source, pages);
                load.push_back(Ms(t));
                const auto w = Clock::now();
                failed = failed || !WriteG3(pages, out);
                write.push_back(Ms(w));
                alone.push_back(Ms(t));
                failed = failed || G3Pages(out) != kFaxPages;
            }
            fs::remove(out);
        }
    }
    if (failed)
        std::printf("        a round failed (the answer %u)\n%s\n%s", answer, ReadHost(log).c_str(),
                    system.Logs().c_str());
    DosKillProcess(DKP_PROCESS, static_cast<PID>(program));
    const int ended = WaitLoggedProgram(program);
    dlclose(module);
    if (failed)
        return;
    std::printf("        median of %d, the program ended %d\n", rounds, ended);
    std::printf("        Qx3SendFax to its answer, the class F file written             %9.1f ms (%.0f requests/s)\n",
                Median(viaProgram), 1000.0 / Median(viaProgram));
    std::printf("        libtiff: the pages loaded, written as G3                        %9.1f ms (%.1f and %.1f)\n",
                Median(alone), Median(load), Median(write));
    std::printf("        the fax request at %.2fx (goal within %.1fx: %s)\n", Median(viaProgram) / Median(alone),
                kFaxGoal, kqz::bench::Met(Median(viaProgram) <= kFaxGoal * Median(alone)));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2)
        rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) {
        std::fprintf(stderr, "usage: kqz_bench_print [ROUNDS]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("KQZBOXANSWERS"); // the dialogs wait for the driver, as for a person
    std::printf("kqz_bench_print: printing and faxing\n");
    std::printf("  SQLite\n");
    syskit::Options options;
    options.indexClass = false;
    options.nameServer = false;
    syskit::System system;
    if (!kqz::bench::StartSystemServing(system, options, "    "))
        return 1;
    Fax(system);
    std::printf("    stopped: KQZODAKL %d\n", system.StopDaemon());
    return 0;
}
