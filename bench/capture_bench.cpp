/*
 * Capture on the test kit's system on SQLite, the request daemon started
 * with -s.
 *
 *  (1) Ten feeder pages of SANE's test scanner at 300 dpi lineart scanned
 *      and stored as one document through the scan session, from the scan
 *      dialog's Scan to the save thread's end, against reading the same ten
 *      frames through SANE alone, writing them with libtiff as a G4 TIFF
 *      and storing that file with ZarUdiCreateItem and ZarUdiStoreNewObject,
 *      in the same run (SANE alone reads the test backend's second scanner,
 *      the first being held by the scan window's module). Median of kScanRuns
 *      runs each (the phases of each side beside it). Goal: within 1.3x.
 *  (2) FILES plain files of 100 KB imported into a work basket through the
 *      import dialog's thread, from the dialog's Import to the dialog taking
 *      input again, against ZarUdiCreateItem, ZarUdiStoreNewObject and
 *      Qx3AddWorkBasketItem for each file (each file read first, as the
 *      thread reads it) through the public interface, in the same run.
 *      Median of kRuns runs each, the sides taking turns; after each run
 *      the basket's documents are counted and deleted. Goal: within 1.3x.
 *
 *   kqz_bench_capture [FILES]   (1 000 when not given)
 */
#include "smglobals.h"
#include "smprivate.h"
#include "smsave.h"
#include "smsession.h"

#include "benchapi.h"
#include "benchfolder.h"
#include "syskit.h"
#include "windowthread.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzauoim.h"
#include "kqzcomponents.h"
#include "kqzfmadmin.h"
#include "kqzfmwip.h"

#include "kqz/sane_testconfig.h"
#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_scn.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "menutext.h"

#include <sane/sane.h>
#include <sane/saneopts.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
namespace fs = std::filesystem;
using kqz::bench::ApiSession;
using kqz::bench::Median;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kImportGoal = 1.3;
constexpr size_t kFileBytes = 100 * 1024;
constexpr int kWaitMs = 180000;
long files = 1000;

// The import dialog's controls, and what the caller is told when it goes.
constexpr ULONG kNotify = 0x7F20;
constexpr ULONG kIdPath = 19011, kIdFiles = 19017, kIdSelected = 19019, kIdAdd = 19020, kIdImport = 19022,
                kIdCancel = 2;
// The class of an imported plain file, its attributes, and the priority an
// item enters its basket with, as the import gives them.
constexpr USHORT kDocumentClass = 6, kAttrText = 40, kAttrUser = 41, kAttrStamp = 42;
constexpr USHORT kBasketPriority = 60001;
constexpr size_t kValueSize = 256;

double Ms(Clock::time_point since)
{
    return kqz::bench::MsSince(since);
}

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == kNotify)
        return MPVOID;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string TakenId(ApiSession &api, const RCSTRUCT &rc)
{
    if (!rc.ulParam1)
        return {};
    std::string id(reinterpret_cast<const char *>(rc.ulParam1));
    api.Free(rc.ulParam1);
    return id;
}

// The lines a list box shows (a list of a thousand paths is long).
size_t LineCount(HWND h)
{
    static std::vector<char> text(1 << 20);
    ULONG n = 0;
    if (WinDrvQueryLines(h, text.data(), static_cast<ULONG>(text.size()), &n) != NO_ERROR)
        return 0;
    return static_cast<size_t>(std::count(text.data(), text.data() + std::strlen(text.data()), '\n'));
}

bool WaitFor(const std::function<bool()> &done, int ms = kWaitMs,
             std::chrono::microseconds pause = std::chrono::milliseconds(2))
{
    const auto t = Clock::now();
    while (!done()) {
        if (Ms(t) > ms)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

// The import dialog opened on the folder of the files.
class ImportDialog {
public:
    ImportDialog(ApiSession &api, kqz::wtest::WindowThread &win) : api_(api), win_(win) {}
    ~ImportDialog()
    {
        if (dialog_ && WinIsWindow(0, dialog_)) {
            WinPostMsg(dialog_, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID);
            WaitFor([&] { return !WinIsWindow(0, dialog_); }, 20000);
        }
    }
    bool Open(const char *folder)
    {
        ASYNCCTLSTRUCT a{};
        a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        a.hSync = win_.Owner();
        a.ulMsgId = kNotify;
        RCSTRUCT rc{};
        if (Qx3ImportFiles(api_.handle(), &a, &rc) != 0)
            return false;
        if (WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, "Import Files", WDRV_VISIBLE_ONLY, 20000, &dialog_) !=
            NO_ERROR)
            return false;
        const HWND field = Control(kIdPath);
        if (WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
            return false;
        std::string keys = "{End}";
        for (size_t i = 0, n = PathField().size(); i < n; ++i)
            keys += "{Back}";
        return WinDrvType(field, (keys + folder).c_str()) == NO_ERROR;
    }
    // Every file of the folder added to the selected list.
    bool AddAll(size_t n)
    {
        if (!WaitFor([&] { return LineCount(Control(kIdFiles)) == n + 1; }, 60000, std::chrono::milliseconds(20)))
            return false;
        if (WinDrvClick(Control(kIdFiles), 0, 0, WDRV_CLICK_LINE) != NO_ERROR ||
            !WaitFor([&] { return Enabled(kIdAdd); }) ||
            WinDrvClick(Control(kIdAdd), WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
            return false;
        return WaitFor([&] { return LineCount(Control(kIdSelected)) == n + 1; }, 60000, std::chrono::milliseconds(20));
    }
    // From Import to the dialog taking input again with its selected list
    // emptied: the milliseconds, or -1.
    double Import()
    {
        const auto t = Clock::now();
        if (WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
            return -1;
        // The run turns Cancel off at its start and on again at its end.
        const bool done = WaitFor([&] { return Enabled(kIdCancel) && LineCount(Control(kIdSelected)) == 1; }, kWaitMs,
                                  std::chrono::microseconds(500));
        return done ? Ms(t) : -1;
    }

private:
    HWND Control(ULONG id)
    {
        HWND c = 0;
        WinDrvControl(dialog_, id, &c);
        return c;
    }
    std::string PathField()
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(kIdPath), &info);
        return info.szText;
    }
    bool Enabled(ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(id), &info);
        return info.fEnabled;
    }

    ApiSession &api_;
    kqz::wtest::WindowThread &win_;
    HWND dialog_ = 0;
};

// The attributes of the class the import files its documents under, with
// the values the import gives them; the time stamp set anew for each file.
struct ClassValues {
    std::vector<ATTRLISTSTRUCT> list;
    std::vector<std::vector<char>> values;
    int stamp = -1;

    bool Read(ApiSession &api, const char *text)
    {
        RCSTRUCT rc{};
        if (ZarUdiGetClassInfo(api.handle(), 1, kDocumentClass, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        values.assign(info->usNbrAttrIds, std::vector<char>(kValueSize, '\0'));
        for (USHORT i = 0; i < info->usNbrAttrIds; ++i) {
            const USHORT id = info->pClassAttrStruct[i].usAttrId;
            RCSTRUCT arc{};
            if (ZarUdiGetAttrInfo(api.handle(), id, nullptr, &arc) != 0 || !arc.ulParam1)
                return false;
            const auto *ai = reinterpret_cast<const ATTRINFOSTRUCT *>(arc.ulParam1);
            const USHORT type = ai->usAttrType;
            // A value as long as its attribute takes at most, as the import cuts it.
            const size_t room = std::min(kValueSize, ai->lMax > 0 ? static_cast<size_t>(ai->lMax) + 1 : kValueSize);
            if (id == kAttrText)
                std::snprintf(values[i].data(), room, "%s", text);
            else if (id == kAttrUser)
                std::snprintf(values[i].data(), room, "%s", syskit::kAdmin);
            else if (id == kAttrStamp)
                stamp = i;
            api.Free(arc.ulParam1);
            list.push_back(ATTRLISTSTRUCT{0, values[i].data(), 0, id, type});
        }
        api.Free(rc.ulParam1);
        return true;
    }
    void StampNow()
    {
        if (stamp < 0)
            return;
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::memset(values[stamp].data(), 0, kValueSize);
        BuildTimestamp(static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                       static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_hour),
                       static_cast<uint16_t>(tm.tm_min), static_cast<uint16_t>(tm.tm_sec), values[stamp].data(),
                       kValueSize - 1, nullptr);
    }
};

// The file read and stored as a new document whose only part is its bytes:
// the document's id, empty when a call failed.
std::string StoreFile(ApiSession &api, ClassValues &cv, USHORT contentClass, const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    cv.StampNow();
    RCSTRUCT rc{};
    if (ZarUdiCreateItem(api.handle(), FM_ITEMTYPE_DOCUMENT, kDocumentClass, static_cast<USHORT>(cv.list.size()),
                         cv.list.empty() ? nullptr : cv.list.data(), 1, nullptr, &rc) != 0)
        return {};
    std::string item = TakenId(api, rc);
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::strncpy(obj.szItemID, item.c_str(), sizeof obj.szItemID - 1);
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    RCSTRUCT orc{};
    if (const LONG r =
            ZarUdiStoreNewObject(api.handle(), &obj, contentClass, &sms, const_cast<char *>(bytes.data()),
                                 static_cast<ULONG>(bytes.size()), 0, FM_AFF_CONTENT, nullptr, nullptr, &orc);
        r != 0) {
        std::printf("        ZarUdiStoreNewObject: %ld, extended %lu/%lu\n", static_cast<long>(r),
                    static_cast<unsigned long>(orc.ulExtRC), static_cast<unsigned long>(orc.ulExtReason));
        return {};
    }
    return item;
}

// One file through the public interface as the import stores it: read,
// a new document, its only part the file's bytes, into the basket.
bool StoreDirect(ApiSession &api, ClassValues &cv, USHORT contentClass, std::string basket, const fs::path &path)
{
    std::string item = StoreFile(api, cv, contentClass, path);
    if (item.empty())
        return false;
    RCSTRUCT wrc{};
    return Qx3AddWorkBasketItem(api.handle(), basket.data(), item.data(), kBasketPriority, 0, nullptr, &wrc) == 0;
}

// The items a work basket holds, deleted once counted: a table of contents
// lists at most the library's row limit, which the runs of a thousand files
// would pass together.
size_t TakeAll(ApiSession &api, std::string basket)
{
    RCSTRUCT rc{};
    if (ZarUdiGetTOC(api.handle(), basket.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr,
                     nullptr, &rc) != 0)
        return 0;
    auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    std::vector<std::string> items;
    for (ULONG i = 0; toc && i < toc->ulNumOfTOCEntries; ++i)
        items.emplace_back(toc->pTOCEntry[i].szItemID);
    RCSTRUCT c{};
    Qx3CloseTOC(api.handle(), toc, nullptr, &c);
    size_t deleted = 0;
    for (std::string &id : items) {
        RCSTRUCT drc{};
        if (ZarUdiDeleteItem(api.handle(), id.data(), nullptr, &drc) == 0)
            ++deleted;
        if (drc.usParam && drc.ulParam1)
            api.Free(drc.ulParam1);
    }
    return deleted;
}

// ---- (1) ----------------------------------------------------------------------

constexpr double kScanGoal = 1.3;
constexpr int kScanRuns = 9;
constexpr int kFeederPages = 10;
constexpr USHORT kScanLogonNumber = 25064;
constexpr ULONG kScanNotify = 18098;
constexpr USHORT kG4Class = 14; // the content class of a G4 TIFF
// The scan window's dialog keeps the first test scanner open once it has
// used it; SANE alone reads the second, whose frames are the same.
constexpr const char *kDevice = "test:0", *kDirectDevice = "test:1", *kFeeder = "Automatic Document Feeder";

// Chooses the scan window's item as a person would.
bool ChooseItem(HWND frame, const char *text)
{
    HWND bar = 0;
    if (WinDrvControl(frame, FID_MENU, &bar) != NO_ERROR)
        return false;
    const USHORT id = kqz::win::testing::MenuItemByText(bar, text);
    return id && WinDrvChooseMenu(frame, id) == NO_ERROR;
}

std::string ControlText(HWND dlg, ULONG id)
{
    HWND c = 0;
    WDRVINFO info{};
    if (WinDrvControl(dlg, id, &c) != NO_ERROR || WinDrvQueryWindow(c, &info) != NO_ERROR)
        return {};
    return info.szText;
}

// Picks the value of a combo box of the scan dialog with the keys.
bool ChooseValue(HWND dlg, ULONG id, const std::string &value)
{
    HWND box = 0;
    if (WinDrvControl(dlg, id, &box) != NO_ERROR || WinDrvType(box, "{Home}") != NO_ERROR)
        return false;
    for (int i = 0; i < 64 && ControlText(dlg, id) != value; ++i)
        if (WinDrvType(box, "{Down}") != NO_ERROR)
            return false;
    return ControlText(dlg, id) == value;
}

bool Press(HWND dlg, ULONG id)
{
    HWND c = 0;
    return WinDrvControl(dlg, id, &c) == NO_ERROR && WinDrvClick(c, WDRV_CENTRE, WDRV_CENTRE, 0) == NO_ERROR;
}

size_t Listed(const kqz::sm::ScanSession &s)
{
    kqz::sm::DocLock lock(s);
    size_t n = 0;
    for (const kqz::sm::DocNode *d = s.docs; d; d = d->next)
        ++n;
    return n;
}

// The ten feeder frames through SANE alone at 300 dpi lineart: packed rows
// of one bit a pixel, 1 for black.
struct Frame {
    int width = 0, height = 0, bytesPerLine = 0;
    std::vector<unsigned char> bits;
};

bool SetOption(SANE_Handle h, const char *name, const char *text, SANE_Int number)
{
    const SANE_Int n = [&] {
        SANE_Int count = 0;
        sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
        return count;
    }();
    for (SANE_Int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, i);
        if (!d || !d->name || std::strcmp(d->name, name) != 0)
            continue;
        if (d->type == SANE_TYPE_STRING) {
            std::vector<char> v(static_cast<size_t>(d->size), '\0');
            std::snprintf(v.data(), v.size(), "%s", text);
            return sane_control_option(h, i, SANE_ACTION_SET_VALUE, v.data(), nullptr) == SANE_STATUS_GOOD;
        }
        SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : number;
        return sane_control_option(h, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
    }
    return false;
}

bool ReadFeeder(std::vector<Frame> *frames)
{
    SANE_Handle h = nullptr;
    if (sane_open(kDirectDevice, &h) != SANE_STATUS_GOOD)
        return false;
    bool ok = SetOption(h, SANE_NAME_SCAN_MODE, "Gray", 0) && SetOption(h, SANE_NAME_BIT_DEPTH, "", 1) &&
              SetOption(h, SANE_NAME_SCAN_RESOLUTION, "", 300) && SetOption(h, SANE_NAME_SCAN_SOURCE, kFeeder, 0);
    frames->clear();
    while (ok) {
        const SANE_Status st = sane_start(h);
        if (st == SANE_STATUS_NO_DOCS)
            break;
        SANE_Parameters p{};
        if (st != SANE_STATUS_GOOD || sane_get_parameters(h, &p) != SANE_STATUS_GOOD || p.depth != 1) {
            ok = false;
            break;
        }
        Frame f;
        f.width = p.pixels_per_line;
        f.bytesPerLine = p.bytes_per_line;
        f.bits.reserve(static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(std::max(p.lines, 1)));
        unsigned char buf[65536];
        SANE_Int got = 0;
        SANE_Status r;
        while ((r = sane_read(h, buf, sizeof buf, &got)) == SANE_STATUS_GOOD)
            f.bits.insert(f.bits.end(), buf, buf + got);
        if (r != SANE_STATUS_EOF) {
            ok = false;
            break;
        }
        f.height = static_cast<int>(f.bits.size() / static_cast<size_t>(f.bytesPerLine));
        frames->push_back(std::move(f));
    }
    sane_cancel(h);
    sane_close(h);
    return ok && static_cast<int>(frames->size()) == kFeederPages;
}

// The frames as one G4 TIFF file of as many pages.
bool WriteG4(const std::vector<Frame> &frames, const std::string &path)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    bool ok = true;
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        const Frame &f = frames[i];
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(f.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(f.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(f.height));
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(frames.size()));
        std::vector<unsigned char> row(static_cast<size_t>(f.bytesPerLine));
        for (int y = 0; ok && y < f.height; ++y) {
            std::memcpy(row.data(), f.bits.data() + static_cast<size_t>(y) * row.size(), row.size());
            ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

// Where a run's time went, in milliseconds, for the figures beside the total; and the
// processor time of this process over the run (every thread of the session and of SANE's
// backend, not the servers'), which a loaded machine leaves nearly as it is.
struct Phases {
    std::vector<double> scan, write, store, cpu;
};

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// SANE alone, libtiff, and the file stored as a new document's only part.
double DirectScan(ApiSession &api, ClassValues &cv, const std::string &path, Phases &phases)
{
    const double cpu = CpuMs();
    const auto t = Clock::now();
    std::vector<Frame> frames;
    if (!ReadFeeder(&frames))
        return -1;
    phases.scan.push_back(Ms(t));
    const auto w = Clock::now();
    if (!WriteG4(frames, path))
        return -1;
    phases.write.push_back(Ms(w));
    const auto st = Clock::now();
    if (StoreFile(api, cv, kG4Class, path).empty())
        return -1;
    phases.store.push_back(Ms(st));
    phases.cpu.push_back(CpuMs() - cpu);
    return Ms(t);
}

void Scan(syskit::System &system)
{
    std::printf("    (1) %d feeder pages at 300 dpi lineart scanned and stored as one document\n", kFeederPages);
    kqz::scan::testing::SaneTestConfig sane;
    if (!sane.ok || sane_init(nullptr, nullptr) != SANE_STATUS_GOOD) {
        std::printf("        SANE's test backend is not configured\n");
        return;
    }
    ApiSession api("KQZOIMG");
    const USHORT init = api.Logon(system.adminPassword().c_str()) != 0
                            ? USHORT{1}
                            : Qx3InitAuCnf(api.handle(), syskit::kAdmin, 0, 0, kScanLogonNumber, syskit::kLibrary);
    if (init != 0 && init != AUCF_RC_INITIALISED) {
        std::printf("        the session did not start: %u\n%s", init, system.Logs().c_str());
        return;
    }
    ClassValues cv;
    if (!cv.Read(api, "SCAN")) {
        std::printf("        the class of scanned documents was not read\n%s", system.Logs().c_str());
        return;
    }
    // The imaging layer's environment, as a client program sets it up.
    char fail[256] = {};
    HMODULE env = 0;
    PFN p = nullptr;
    const std::string work = system.root() + "/WORK", exits = system.root() + "/DLL";
    RCSTRUCT erc = kqz::sm::Rc();
    if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) != NO_ERROR ||
        DosQueryProcAddr(env, 0, SIM_ENTRY_INITENV, &p) != NO_ERROR ||
        reinterpret_cast<PFNSIMOPSINITENV>(reinterpret_cast<void (*)()>(p))(0, 0, work.c_str(), exits.c_str(), "KQZOFI",
                                                                            "KQZOFO", nullptr, &erc) != 0) {
        std::printf("        the imaging environment did not start: %s\n", fail);
        return;
    }
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "CapBenchScanOwner", WinDefWindowProc, 0, 0);
    const HWND owner =
        WinCreateWindow(HWND_OBJECT, "CapBenchScanOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    auto drain = [&] {
        QMSG q{};
        while (WinPeekMsg(hab, &q, owner, 0, 0, PM_REMOVE))
            ;
    };
    ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 2, owner, kScanNotify, 0, 0};
    RCSTRUCT rc = kqz::sm::Rc();
    const std::string priv(400, '1');
    kqz::sm::ScanSession *s = nullptr;
    HWND frame = 0;
    if (Qx3OpenScanSession(api.handle(), priv.c_str(), 1, nullptr, nullptr, &a, &rc) == 0)
        WaitFor(
            [&] {
                s = kqz::sm::OpenSession();
                return s && s->displayCreated && s->menuBar && s->ownerDlg;
            },
            20000, std::chrono::milliseconds(10));
    if (s && s->ownerDlg)
        frame = WinQueryWindow(s->ownerDlg, QW_OWNER);
    if (!frame) {
        std::printf("        the scan window did not open\n%s", system.Logs().c_str());
        return;
    }
    HWND last = 0;
    // The basic dialog (opened with the session, then from the Scan item),
    // set to the feeder at 300 dpi lineart.
    auto dialog = [&]() -> HWND {
        HWND dlg = 0;
        WaitFor(
            [&] {
                return WinDrvFindWindow(HWND_DESKTOP, nullptr, SIMSCN_DLG_BASIC, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) ==
                           NO_ERROR &&
                       dlg != last;
            },
            20000, std::chrono::milliseconds(10));
        if (!dlg || dlg == last)
            return 0;
        last = dlg;
        if (!WaitFor([&] { return ControlText(dlg, SIMSCN_ID_DEVICE) == kDevice; }, 20000,
                     std::chrono::milliseconds(10)) ||
            !ChooseValue(dlg, SIMSCN_ID_MODE, "Gray") || !ChooseValue(dlg, SIMSCN_ID_DEPTH, "1") ||
            !ChooseValue(dlg, SIMSCN_ID_RESOLUTION, "300") || !ChooseValue(dlg, SIMSCN_ID_SOURCE, kFeeder))
            return 0;
        return dlg;
    };
    // From Scan to the save thread's end: the pages become one document in
    // the window, the dialog closes, Save all stores it.
    const char *step = "the scan dialog";
    // The session's phases: the scan, the dialog's close, the save.
    Phases sessionPhases;
    auto throughSession = [&](HWND dlg) -> double {
        const double cpu = CpuMs();
        const auto t = Clock::now();
        step = "the scan";
        if (!Press(dlg, SIMSCN_ID_SCAN) ||
            !WaitFor([&] { return Listed(*s) == 1 && ControlText(dlg, SIMSCN_ID_STATUS).rfind("10 pages", 0) == 0; },
                     kWaitMs, std::chrono::microseconds(500)))
            return -1;
        sessionPhases.scan.push_back(Ms(t));
        const auto c = Clock::now();
        step = "the dialog's close";
        if (!Press(dlg, SIMSCN_ID_CLOSE) ||
            !WaitFor([&] { return s->scanTid == 0; }, kWaitMs, std::chrono::microseconds(500)))
            return -1;
        sessionPhases.write.push_back(Ms(c));
        const auto sv = Clock::now();
        step = "Save all";
        s->settings.contentClass = kG4Class;
        s->settings.bypass = 1;
        s->settings.libraryOnly = 1;
        // The working set tells the session the document is pending, which enables Save all.
        if (!WaitFor([&] { return s->docsPending > 0; }, kWaitMs, std::chrono::microseconds(500)) ||
            !ChooseItem(frame, "Save all") ||
            !WaitFor([&] { return Listed(*s) == 0 && s->runningSaves == 0; }, kWaitMs, std::chrono::microseconds(500)))
            return -1;
        sessionPhases.store.push_back(Ms(sv));
        sessionPhases.cpu.push_back(CpuMs() - cpu);
        return Ms(t);
    };
    char tmp[] = "/tmp/kqzcapbench-XXXXXX";
    if (!mkdtemp(tmp)) {
        std::printf("        no folder for the TIFF file\n");
        return;
    }
    const std::string tiff = std::string(tmp) + "/feeder.tif";
    std::vector<double> session, direct;
    Phases directPhases;
    bool failed = false;
    for (int run = 0; run < kScanRuns && !failed; ++run) {
        HWND dlg = run == 0 ? dialog() : (ChooseItem(frame, "Scan") ? dialog() : HWND{0});
        const double viaSession = dlg ? throughSession(dlg) : -1;
        drain();
        const double alone = DirectScan(api, cv, tiff, directPhases);
        if (viaSession < 0 || alone < 0) {
            std::printf("        %s failed (%s; the status line: %s)\n%s",
                        viaSession < 0 ? "the scan session" : "SANE alone", step,
                        dlg ? ControlText(dlg, SIMSCN_ID_STATUS).c_str() : "", system.Logs().c_str());
            failed = true;
            break;
        }
        session.push_back(viaSession);
        direct.push_back(alone);
    }
    fs::remove_all(tmp);
    if (!failed) {
        std::printf("        median of %d\n", kScanRuns);
        std::printf("        the scan dialog's Scan to the save thread's end               %9.1f ms\n",
                    Median(session));
        std::printf("          the scan %.1f, the dialog's close %.1f, Save all to the end %.1f ms\n",
                    Median(sessionPhases.scan), Median(sessionPhases.write), Median(sessionPhases.store));
        std::printf("        SANE, libtiff G4, ZarUdiCreateItem, ZarUdiStoreNewObject       %9.1f ms\n",
                    Median(direct));
        std::printf("          SANE %.1f, libtiff G4 %.1f, the create and the store %.1f ms\n",
                    Median(directPhases.scan), Median(directPhases.write), Median(directPhases.store));
        std::printf("        this process's processor time: the session %.1f ms, SANE alone and the rest %.1f ms\n",
                    Median(sessionPhases.cpu), Median(directPhases.cpu));
        std::printf("        the scan session at %.2fx (goal within %.1fx: %s)\n", Median(session) / Median(direct),
                    kScanGoal, kqz::bench::Met(Median(session) <= kScanGoal * Median(direct)));
    }
    s->docsPending = 0;
    ASYNCCTLSTRUCT c{ASYNCCTLSTRUCT_STRUCT, 0, owner, kScanNotify, 0, 0};
    RCSTRUCT crc = kqz::sm::Rc();
    Qx3RequestScanSessionClose(api.handle(), &c, &crc);
    WaitFor([&] { return kqz::sm::G().open == 0; }, 20000, std::chrono::milliseconds(10));
    drain();
    WinDestroyWindow(owner);
    WinDestroyMsgQueue(hmq);
    Qx3TermAuCnf(syskit::kAdmin);
    // SANE stays started: the scanning module started it as well and keeps its scanner open.
}

// ---- (2) ----------------------------------------------------------------------

void Import(syskit::System &system)
{
    std::printf("    (2) %ld plain files of 100 KB imported into a work basket\n", files);
    ApiSession api("KQZOIMG");
    if (api.Logon(system.adminPassword().c_str()) != 0) {
        std::printf("        the session did not log on\n%s", system.Logs().c_str());
        return;
    }
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", "Intake");
    std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", "All Privileges");
    wb.usWBLoadLimit = 0xFFFF;
    RCSTRUCT rc{};
    std::string basket;
    if (Qx3CreateWorkBasket(api.handle(), &wb, nullptr, &rc) != 0 || (basket = TakenId(api, rc)).empty()) {
        std::printf("        the work basket was not made\n%s", system.Logs().c_str());
        return;
    }
    // A content class for the documents; a session sees it from its next logon.
    CONTENTCLASSINFO cc{};
    cc.cbStruct = CONTENTCLASSINFO_STRUCT;
    std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", "TEXT");
    RCSTRUCT crc{};
    if (Qx3AddContentClass(api.handle(), &cc, nullptr, &crc) != 0) {
        std::printf("        the content class was not made\n%s", system.Logs().c_str());
        return;
    }
    const auto contentClass = static_cast<USHORT>(crc.ulParam1 ? crc.ulParam1 : 1);
    api.Logoff();
    const USHORT init = api.Logon(system.adminPassword().c_str()) != 0
                            ? USHORT{1}
                            : Qx3InitAuCnf(api.handle(), syskit::kAdmin, 0, 0, 0, syskit::kLibrary);
    if (init != 0 && init != AUCF_RC_INITIALISED) {
        std::printf("        the session's settings were not read\n%s", system.Logs().c_str());
        return;
    }
    ClassValues cv;
    if (!cv.Read(api, "IMPORT")) {
        std::printf("        the class of imported files was not read\n%s", system.Logs().c_str());
        return;
    }
    const fs::path folder = fs::path(system.root()) / "DRIVES" / "C" / "BENCH";
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    for (long i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%05ld.DAT", i);
        paths.push_back(folder / name);
        std::string bytes(kFileBytes, static_cast<char>('a' + i % 26));
        std::memcpy(bytes.data(), name, std::strlen(name));
        std::ofstream(paths.back(), std::ios::binary) << bytes;
    }

    kqz::wtest::WindowThread win("CapBenchOwner", OwnerProc);
    ImportDialog dialog(api, win);
    if (!dialog.Open("C:\\BENCH\\")) {
        std::printf("        the import dialog did not open\n%s", system.Logs().c_str());
        return;
    }
    auto throughDialog = [&]() -> double {
        if (!dialog.AddAll(static_cast<size_t>(files)))
            return -1;
        return dialog.Import();
    };
    auto direct = [&]() -> double {
        const auto t = Clock::now();
        for (const fs::path &p : paths)
            if (!StoreDirect(api, cv, contentClass, basket, p))
                return -1;
        return Ms(t);
    };
    std::vector<double> imported, stored;
    size_t expected = 0, held = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 2; ++k) {
            const bool viaDialog = (k + run) % 2 == 1;
            const double ms = viaDialog ? throughDialog() : direct();
            if (ms < 0) {
                std::printf("        %s failed\n%s", viaDialog ? "the import" : "the public interface's store",
                            system.Logs().c_str());
                return;
            }
            (viaDialog ? imported : stored).push_back(ms);
            expected += static_cast<size_t>(files);
            held += TakeAll(api, basket);
        }
    }
    std::printf("        median of %d (the basket held %zu of %zu)\n", kRuns, held, expected);
    std::printf("        the import dialog's Import to the run's end                    %9.1f ms\n", Median(imported));
    std::printf("        ZarUdiCreateItem, ZarUdiStoreNewObject, Qx3AddWorkBasketItem    %9.1f ms\n", Median(stored));
    std::printf("        the import at %.2fx (goal within %.1fx: %s)\n", Median(imported) / Median(stored), kImportGoal,
                kqz::bench::Met(held == expected && Median(imported) <= kImportGoal * Median(stored)));
    Qx3TermAuCnf(syskit::kAdmin);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2)
        files = std::max(1L, std::atol(argv[1]));
    if (argc > 2) {
        std::fprintf(stderr, "usage: kqz_bench_capture [FILES]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("KQZBOXANSWERS"); // the dialogs wait for the driver, as for a person
    std::printf("kqz_bench_capture: capture\n");
    std::printf("  SQLite\n");
    syskit::Options options;
    options.indexClass = false;
    options.nameServer = false;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return 1;
    if (system.StartDaemon({"-s"}) <= 0) {
        std::printf("    the request daemon did not start with -s\n%s", system.Logs().c_str());
        return 1;
    }
    Import(system);
    Scan(system);
    std::printf("    stopped: KQZODAKL %d\n", system.StopDaemon());
    return 0;
}
