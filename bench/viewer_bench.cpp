/*
 * The page viewer on the imaging layer: a 20-page scanned document (A4 at
 * 300 dpi, bilevel, G4, the sample library's long invoice) loaded from memory
 * into a working set of DorvWS and shown in a display window of DorvD, on
 * the window layer's offscreen platform, against a plain libtiff decode of
 * the same page from the same bytes.
 *
 *  (1) Open to first page: from the part's bytes in hand (a host has just read
 *      them from the library) to the end of the first paint of the page area
 *      that draws page 1: a block of SimOpsAllocMem filled, SimWsCreateObj
 *      and SimWsLoadObj (the page directory), SimDspCreateWin (frame, menus,
 *      speed bar, decoding worker), the worker's decode of page 1 and the
 *      paint. Goal: median and p95 each within 10x of the plain decode's.
 *  (2) Page turn: the speed bar's Next pressed (its WM_COMMAND posted to the
 *      display's client, as the button sends it) on pages 1 to 19, to the
 *      end of the paint that draws the page after, pages 2 to 20; once right
 *      after the page before was drawn (paging on without reading: the page
 *      decoded ahead may still be under way) and once after a pause of
 *      kPauseMs (the page ahead is decoded). Goal: median and p95 within 3x
 *      of the plain decode of the same pages.
 * The stages print where the time goes: for the open, the load, the window,
 * the wait for the decode and the paint; for each run the same page is also
 * decoded alone through SimWsDecodePage (the page library's libtiff decode)
 * and through the display's source (that decode and the copy into an image), that
 * image made smaller on the display's two bands, the source's decode with the rows
 * made smaller as they come (the worker's way),
 * and the page area's picture rendered alone. Runs alternate with the plain
 * decodes, so that a passing load of the machine weighs on both alike.
 *
 *   kqz_bench_viewer [RUNS]   (50 when not given)
 */
#include "decoder.h"
#include "source.h"
#include "view.h"

#include "sample.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 50;
constexpr int kPages = kqz::sample::kLongInvoicePages;
constexpr int kSampleSeed = 4; // the long invoice's drawing in the sample
constexpr double kOpenGoal = 10, kTurnGoal = 3;
constexpr int kPauseMs = 150;
// The display as a document window shows it.
constexpr LONG kWindowCx = 640, kWindowCy = 800;
constexpr ULONG kContentClass = kqz::sample::kTiffContentClass;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

const char *Met(bool met)
{
    return met ? "met" : "missed";
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

SIMRCHEAD Rc()
{
    return SIMRCHEAD{SIM_RC_STRUCT, 0};
}

// --- the plain decode ------------------------------------------------------------------

// libtiff over the bytes in memory, mapped as a file would be.
struct Mem {
    const std::string *bytes;
    toff_t pos = 0;
};
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n)
{
    auto *m = static_cast<Mem *>(h);
    const toff_t left = m->pos < m->bytes->size() ? m->bytes->size() - m->pos : 0;
    const tsize_t got = static_cast<tsize_t>(std::min<toff_t>(left, static_cast<toff_t>(n)));
    std::memcpy(buf, m->bytes->data() + m->pos, static_cast<size_t>(got));
    m->pos += static_cast<toff_t>(got);
    return got;
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t)
{
    return -1;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto *m = static_cast<Mem *>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->bytes->size() + off;
    return m->pos;
}
int MemClose(thandle_t)
{
    return 0;
}
toff_t MemSize(thandle_t h)
{
    return static_cast<Mem *>(h)->bytes->size();
}
int MemMap(thandle_t h, tdata_t *base, toff_t *size)
{
    auto *m = static_cast<Mem *>(h);
    *base = const_cast<char *>(m->bytes->data());
    *size = m->bytes->size();
    return 1;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

// Page index (from 0) decoded into a bilevel buffer, strip by strip: its time, or -1.
double PlainDecode(const std::string &bytes, int index, std::vector<uint8_t> &out)
{
    const auto t0 = Clock::now();
    Mem m{&bytes};
    TIFF *tif = TIFFClientOpen("page", "r", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!tif)
        return -1;
    double ms = -1;
    uint32_t w = 0, h = 0;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(index)) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) {
        out.resize(static_cast<size_t>((w + 7) / 8) * h);
        const tstrip_t strips = TIFFNumberOfStrips(tif);
        size_t at = 0;
        bool ok = true;
        for (tstrip_t s = 0; s < strips && ok; ++s) {
            const tmsize_t got = TIFFReadEncodedStrip(tif, s, out.data() + at, static_cast<tmsize_t>(out.size() - at));
            ok = got >= 0;
            at += static_cast<size_t>(std::max<tmsize_t>(got, 0));
        }
        if (ok)
            ms = Ms(Clock::now() - t0);
    }
    TIFFClose(tif);
    return ms;
}

// --- the viewer --------------------------------------------------------------------------

struct Services {
    HMODULE env = 0, ws = 0;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
    PFNSIMWSCREATEOBJ create = nullptr;
    PFNSIMWSDELETEOBJ remove = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSDECODEPAGE decode = nullptr;
    PFNSIMWSFREEPAGE freePage = nullptr;

    template <typename F>
    static F Entry(HMODULE h, const char *name)
    {
        PFN fn = nullptr;
        if (DosQueryProcAddr(h, 0, name, &fn) != NO_ERROR)
            return nullptr;
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
    }
    bool Load()
    {
        char fail[256] = {};
        if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) != NO_ERROR ||
            DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws) != NO_ERROR) {
            std::fprintf(stderr, "kqz_bench_viewer: module %s not loaded\n", fail);
            return false;
        }
        alloc = Entry<PFNSIMOPSALLOCMEM>(env, SIM_ENTRY_ALLOCMEM);
        free = Entry<PFNSIMOPSFREEMEM>(env, SIM_ENTRY_FREEMEM);
        create = Entry<PFNSIMWSCREATEOBJ>(ws, SIM_ENTRY_WSCREATEOBJ);
        remove = Entry<PFNSIMWSDELETEOBJ>(ws, SIM_ENTRY_WSDELETEOBJ);
        load = Entry<PFNSIMWSLOADOBJ>(ws, SIM_ENTRY_WSLOADOBJ);
        find = Entry<PFNSIMWSFINDOBJ>(ws, SIM_ENTRY_WSFINDOBJ);
        decode = Entry<PFNSIMWSDECODEPAGE>(ws, SIM_ENTRY_WSDECODEPAGE);
        freePage = Entry<PFNSIMWSFREEPAGE>(ws, SIM_ENTRY_WSFREEPAGE);
        return alloc && free && create && remove && load && find && decode && freePage;
    }
};

// What the page area's paints show: the paint that first draws the page awaited.
struct Watch {
    PFNWP original = nullptr;
    HSIMDSP dsp = 0;
    ULONG awaited = 0; // the page number awaited (from 1), 0 none
    bool drawn = false;
    Clock::time_point paintStart, paintEnd;
    double earlyMs = 0; // paints before the page was ready (the sheet saying it is being prepared)
};
Watch watch;

MRESULT PageHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return watch.original(hwnd, msg, mp1, mp2);
    ULONG page = 0;
    SIMRCHEAD rc = Rc();
    SimDspQueryWin(watch.dsp, SIMDSP_ATTR_PAGENO, &page, &rc);
    const bool ready = page == watch.awaited && kqz::display::CurrentPageReady(watch.dsp);
    const auto t0 = Clock::now();
    MRESULT r = watch.original(hwnd, msg, mp1, mp2);
    if (ready && !watch.drawn) {
        watch.paintStart = t0;
        watch.paintEnd = Clock::now();
        watch.drawn = true;
    } else if (!watch.drawn) {
        watch.earlyMs += Ms(Clock::now() - t0);
    }
    return r;
}

// Handles messages until page `page` is drawn.
bool PumpUntilDrawn(HAB hab, ULONG page)
{
    watch.awaited = page;
    watch.drawn = false;
    watch.earlyMs = 0;
    QMSG q;
    while (!watch.drawn && WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    return watch.drawn;
}

// Handles messages for ms.
void Pump(HAB hab, int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    QMSG q;
    while (Clock::now() < until) {
        if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Figures {
    std::vector<double> plainFirst, open, load, window, wait, early, paint;
    std::vector<double> layerDecode, sourceDecode, reduce, decodeReduced, render;
    std::vector<double> plainTurn, turnAtOnce, turnAtOncePaint, turnPaused, turnPausedPaint;
};

// One open of the document and its 19 page turns.
bool Run(const Services &s, HAB hab, HWND owner, const std::string &bytes, bool paused, Figures &f)
{
    static kqz::display::BandPool bands; // as a display's worker has them
    std::vector<uint8_t> plain;
    const double first = PlainDecode(bytes, 0, plain);
    if (first < 0)
        return false;
    f.plainFirst.push_back(first);

    SIMRCHEAD rc = Rc();
    const auto t0 = Clock::now();
    void *block = nullptr;
    if (s.alloc(static_cast<ULONG>(bytes.size()), &block, &rc) != SIM_RC_OK)
        return false;
    std::memcpy(block, bytes.data(), bytes.size());
    ULONG ws = 0, doc = 0;
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), block};
    const bool loaded = s.create(0, 0, 0, &ws, &rc) == SIM_RC_OK &&
                        s.load(SIMWS_LOAD_OBJECT, kContentClass, SIMWS_WHERE_APPEND, ws, nullptr, SIMWS_SRC_MEMORY,
                               &mem, &doc, nullptr, &rc) == SIM_RC_OK;
    s.free(block, &rc);
    if (!loaded)
        return false;
    const auto t1 = Clock::now();
    SIMDSPPOS pos{SIMDSP_POS_SIZE, SIMDSP_POS_PIXELS, 20, 1, 20, 1, kWindowCx, 1, kWindowCy, 1};
    HSIMDSP dsp = 0;
    if (SimDspCreateWin(HWND_DESKTOP, owner, 0, "INV-0042", ws, &pos, SIMDSP_FRAME_STANDARD, 1, &dsp, &rc) != SIM_RC_OK)
        return false;
    HWND frame = 0;
    SimDspQueryWin(dsp, SIMDSP_ATTR_FRAME, &frame, &rc);
    const HWND client = WinWindowFromID(frame, FID_CLIENT), page = WinWindowFromID(client, SIMDSP_ID_PAGE);
    watch.dsp = dsp;
    watch.original = WinSubclassWindow(page, PageHook);
    const auto t2 = Clock::now();
    bool ok = watch.original && PumpUntilDrawn(hab, 1);
    if (ok) {
        f.open.push_back(Ms(watch.paintEnd - t0));
        f.load.push_back(Ms(t1 - t0));
        f.window.push_back(Ms(t2 - t1));
        f.wait.push_back(Ms(watch.paintStart - t2));
        f.early.push_back(watch.earlyMs);
        f.paint.push_back(Ms(watch.paintEnd - watch.paintStart));
    }

    // The same page alone: through the layer, through the display's source, its picture.
    ULONG first1 = 0;
    if (ok && s.find(0, SIMWS_FIND_PAGE, ws, 0, ws, &first1, &rc) == SIM_RC_OK) {
        SIMWSPIXELS *px = nullptr;
        auto a = Clock::now();
        if (s.decode(first1, &px, nullptr, 0, &rc) == SIM_RC_OK) {
            f.layerDecode.push_back(Ms(Clock::now() - a));
            s.freePage(px, &rc);
        }
        auto source = kqz::display::WorkingSetSource(ws);
        a = Clock::now();
        const kqz::display::Decoded d = source->Decode(first1);
        f.sourceDecode.push_back(Ms(Clock::now() - a));
        RECTL area{};
        WinQueryWindowRect(page, &area);
        const QSize size(area.xRight - area.xLeft, area.yTop - area.yBottom);
        const kqz::display::ViewSettings view;
        kqz::display::Decoded r = d;
        a = Clock::now();
        kqz::display::Reduce(r, size, view, &bands);
        f.reduce.push_back(Ms(Clock::now() - a));
        a = Clock::now();
        kqz::display::Decoded streamed;
        {
            kqz::display::RowReducer rows(bands, size, view);
            streamed = source->DecodeRows(first1, rows);
            streamed.reduced = rows.Take(streamed.image);
        }
        f.decodeReduced.push_back(Ms(Clock::now() - a));
        a = Clock::now();
        const QImage pic = kqz::display::Render(&d.image, {}, {}, size, view);
        f.render.push_back(Ms(Clock::now() - a));
        ok = !pic.isNull() && !streamed.reduced.isNull() && streamed.reduced == r.reduced;
    }

    for (ULONG next = 2; ok && next <= static_cast<ULONG>(kPages); ++next) {
        const double plainMs = PlainDecode(bytes, static_cast<int>(next - 1), plain);
        if (paused)
            Pump(hab, kPauseMs);
        const auto a = Clock::now();
        WinPostMsg(client, WM_COMMAND, MPFROM2SHORT(SIMDSP_BTN_NEXT, CMDSRC_PUSHBUTTON), MPFROM2SHORT(FALSE, FALSE));
        ok = plainMs >= 0 && PumpUntilDrawn(hab, next);
        if (!ok)
            break;
        f.plainTurn.push_back(plainMs);
        (paused ? f.turnPaused : f.turnAtOnce).push_back(Ms(watch.paintEnd - a));
        (paused ? f.turnPausedPaint : f.turnAtOncePaint).push_back(Ms(watch.paintEnd - watch.paintStart));
    }
    WinSubclassWindow(page, watch.original);
    SimDspDeleteWin(dsp, &rc);
    s.remove(ws, SIMWS_DEL_OBJECT, &rc);
    return ok;
}

void Line(const char *what, const std::vector<double> &v)
{
    std::printf("    %-58s median %8.2f ms, p95 %8.2f ms\n", what, Percentile(v, 0.5), Percentile(v, 0.95));
}

void Goal(const char *what, const std::vector<double> &viewer, const std::vector<double> &plain, double goal)
{
    const double med = Percentile(viewer, 0.5) / Percentile(plain, 0.5),
                 p95 = Percentile(viewer, 0.95) / Percentile(plain, 0.95);
    std::printf("  %s: median %.2fx, p95 %.2fx the plain decode (goal within %.0fx): %s\n", what, med, p95, goal,
                Met(med <= goal && p95 <= goal));
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
    if (argc > 2 || runs <= 0) {
        std::fprintf(stderr, "usage: %s [RUNS]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char tmpl[] = "/tmp/kqzbench-viewer-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    for (const char *sub : {"BIN", "DLL", "LOG", "WORK"})
        std::filesystem::create_directories(root + "/" + sub);
    setenv("KQZROOT", root.c_str(), 1);

    const std::string path = root + "/WORK/invoice.tif";
    std::string bytes;
    if (kqz::sample::WriteScannedPages(path, kPages, kSampleSeed) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    Services s;
    int code = 1;
    if (!bytes.empty() && s.Load()) {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "BenchViewerOwner", WinDefWindowProc, 0, 0);
        HWND owner =
            WinCreateWindow(HWND_OBJECT, "BenchViewerOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        std::printf("viewer: a %d-page A4 G4 document at 300 dpi (%zu bytes) in a %ldx%ld display, %d runs\n", kPages,
                    bytes.size(), static_cast<long>(kWindowCx), static_cast<long>(kWindowCy), runs);
        std::fflush(stdout);
        Figures f;
        // One untimed open first: the modules, the fonts and the window system's first use.
        Figures untimed;
        bool ok = Run(s, hab, owner, bytes, false, untimed);
        // The runs take turns at paging on at once and after a pause.
        for (int i = 0; ok && i < runs; ++i)
            ok = Run(s, hab, owner, bytes, i % 2 == 1, f);
        if (ok) {
            char turns[96], paused[64];
            std::snprintf(turns, sizeof turns, "  page turns, pages 2 to %d (%zu at once, %zu after a pause):", kPages,
                          f.turnAtOnce.size(), f.turnPaused.size());
            std::snprintf(paused, sizeof paused, "viewer: Next after %d ms, to the end of the paint", kPauseMs);
            // A line without figures is a heading.
            const struct {
                const char *what;
                const std::vector<double> *figures;
            } lines[] = {
                {"  open to first page:", nullptr},
                {"viewer: open to the end of page 1's paint", &f.open},
                {"plain libtiff decode of page 1", &f.plainFirst},
                {"   stages of the open:", nullptr},
                {"  part into a working set (copy, SimWsLoadObj)", &f.load},
                {"  display window made (SimDspCreateWin)", &f.window},
                {"  waiting for the decode (worker, then its message)", &f.wait},
                {"    of which paints of the page being prepared", &f.early},
                {"  the paint that draws page 1", &f.paint},
                {"   page 1 alone:", nullptr},
                {"  SimWsDecodePage (the page library's libtiff decode)", &f.layerDecode},
                {"  the display's source (that decode, into an image)", &f.sourceDecode},
                {"  that image made smaller (Reduce, on the two bands)", &f.reduce},
                {"  the source's decode with the rows reduced as they come", &f.decodeReduced},
                {"  the page area's picture rendered", &f.render},
                {turns, nullptr},
                {"viewer: Next at once, to the end of the page's paint", &f.turnAtOnce},
                {"  of which the paint", &f.turnAtOncePaint},
                {paused, &f.turnPaused},
                {"  of which the paint", &f.turnPausedPaint},
                {"plain libtiff decode of the same pages", &f.plainTurn},
            };
            for (const auto &l : lines) {
                if (l.figures)
                    Line(l.what, *l.figures);
                else
                    std::printf("%s\n", l.what);
            }
            Goal("open to first page", f.open, f.plainFirst, kOpenGoal);
            Goal("page turn at once", f.turnAtOnce, f.plainTurn, kTurnGoal);
            Goal("page turn after a pause", f.turnPaused, f.plainTurn, kTurnGoal);
            code = 0;
        } else {
            std::fprintf(stderr, "kqz_bench_viewer: a run did not show its pages\n");
        }
        WinDestroyWindow(owner);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    } else {
        std::fprintf(stderr, "kqz_bench_viewer: the document was not made or the modules not loaded\n");
    }
    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return code;
}
