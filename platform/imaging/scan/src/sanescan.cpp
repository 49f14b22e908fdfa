/*
 * Scanners through SANE (sanescan.h).
 */
#include "sanescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kqz/sim_scn.h"

namespace kqz::scan {

namespace {

std::recursive_mutex &SaneLock()
{
    static auto *m = new std::recursive_mutex; // SANE stays started for the process
    return *m;
}

std::atomic<uint64_t> stopCount{0};
constexpr unsigned kEmptyReadsMax = 100000; // reads in a row that give no byte
std::atomic<SANE_Handle> reading{nullptr};  // the handle a batch reads from, for Terminate
std::atomic<bool> readingWatched{false};    // its backend's readers are watched (ReaderThreads)

/*
 * SANE's test backend reads each frame in a thread of its own that it cancels asynchronously:
 * in sane_cancel, and in the sane_read that reads the frame's last byte. A thread cancelled so
 * while it allocates or frees memory (its picture buffer at its start and end) leaves that
 * arena of the allocator locked for good, and every thread that allocates from it later, the
 * next reader among them, waits for ever. So for that backend a batch tells its readers apart
 * (they take a name the starting thread wears during sane_start) and reads the last byte of
 * a frame, or cancels, only once each reader has ended or waits in write() for room in its
 * full pipe: a read then cannot reach the frame's end, and a cancel finds no allocation under
 * way. Reads before the last byte leave at least that byte in the pipe, and need no wait.
 */
bool CancelsItsReaders(const std::string &device)
{
    return device.rfind("test:", 0) == 0 || device == "test";
}

class ReaderThreads {
public:
    explicit ReaderThreads(bool watched) : watched_(watched) {}
    ~ReaderThreads() { Forget(); }
    ReaderThreads(const ReaderThreads &) = delete;
    ReaderThreads &operator=(const ReaderThreads &) = delete;

    SANE_Status Start(SANE_Handle h)
    {
        if (!watched_)
            return sane_start(h);
        char own[16] = {};
        prctl(PR_GET_NAME, own);
        prctl(PR_SET_NAME, kMark);
        const SANE_Status st = sane_start(h);
        prctl(PR_SET_NAME, own);
        Forget();
        const std::string self = std::to_string(gettid());
        if (DIR *d = opendir("/proc/self/task")) {
            while (const dirent *e = readdir(d))
                if (e->d_name[0] != '.' && self != e->d_name && Marked(e->d_name)) {
                    // A descriptor of the thread itself, readable once it has ended.
                    const int fd = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(e->d_name), kPidfdThread));
                    if (fd >= 0 && !Marked(e->d_name)) { // the number went to another thread meanwhile
                        close(fd);
                        continue;
                    }
                    readers_.push_back(Reader{e->d_name, fd});
                }
            closedir(d);
        }
        return st;
    }

    // Returns when every reader has ended or waits to write (or, should one do neither for
    // long, then, as for a backend that is not watched).
    void Quiet()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::erase_if(readers_, [&](Reader &r) {
            for (;;) {
                if (Ended(r)) {
                    if (r.pidfd >= 0)
                        close(r.pidfd);
                    return true;
                }
                std::ifstream in("/proc/self/task/" + r.tid + "/syscall");
                std::string nr;
                if (!(in >> nr) || nr == kWrite || std::chrono::steady_clock::now() > until)
                    return false; // waits to write (or cannot be looked at)
                AwaitEnd(r);
            }
        });
    }

    // Before a cancel: a reader that waits to write would be woken by the cancel itself (the
    // backend closes the pipe first) and run while it is cancelled. So the pipe is drained
    // until every reader has ended (or, without the pipe, as Quiet).
    void Drain(SANE_Handle h)
    {
        SANE_Int fd = -1;
        if (readers_.empty() || sane_get_select_fd(h, &fd) != SANE_STATUS_GOOD || fd < 0) {
            Quiet();
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<char> sink(64 * 1024);
        for (;;) {
            std::erase_if(readers_, [](const Reader &r) {
                if (!Ended(r))
                    return false;
                if (r.pidfd >= 0)
                    close(r.pidfd);
                return true;
            });
            if (readers_.empty() || std::chrono::steady_clock::now() > until)
                break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1) == 1 && (p.revents & POLLIN) && read(fd, sink.data(), sink.size()) <= 0)
                break;
        }
        Quiet();
    }

private:
    struct Reader {
        std::string tid;
        int pidfd; // -1 where the kernel gives none
    };
    static constexpr const char *kMark = "kqzsanestart";
    static constexpr unsigned kPidfdThread = O_EXCL; // PIDFD_THREAD: the thread, not its process
    inline static const std::string kWrite = std::to_string(SYS_write);

    static bool Marked(const std::string &tid)
    {
        std::ifstream in("/proc/self/task/" + tid + "/comm");
        std::string name;
        return std::getline(in, name) && name == kMark;
    }
    static bool Ended(const Reader &r)
    {
        if (r.pidfd < 0)
            return !Marked(r.tid);
        pollfd p{r.pidfd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    // Until the reader ends, a millisecond at most.
    static void AwaitEnd(const Reader &r)
    {
        if (r.pidfd < 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return;
        }
        pollfd p{r.pidfd, POLLIN, 0};
        poll(&p, 1, 1);
    }
    void Forget()
    {
        for (const Reader &r : readers_)
            if (r.pidfd >= 0)
                close(r.pidfd);
        readers_.clear();
    }

    bool watched_;
    std::vector<Reader> readers_; // the current frame's
};

struct Device {
    SANE_Handle h = nullptr;
    int mode = -1, depth = -1, resolution = -1, source = -1, tlx = -1, tly = -1, brx = -1, bry = -1;
};

std::map<std::string, Device> &Open()
{
    static auto *m = new std::map<std::string, Device>;
    return *m;
}

bool Started()
{
    static const bool ok = [] {
        SANE_Int version = 0;
        return sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }();
    return ok;
}

void Forget(const std::string &name)
{
    auto &open = Open();
    const auto it = open.find(name);
    if (it == open.end())
        return;
    sane_close(it->second.h);
    open.erase(it);
}

// The device, opened once and kept open; null with why.
Device *Get(const std::string &name, std::string &why)
{
    if (!Started()) {
        why = "SANE cannot be started";
        return nullptr;
    }
    auto &open = Open();
    if (const auto it = open.find(name); it != open.end())
        return &it->second;
    Device d;
    const SANE_Status st = sane_open(name.c_str(), &d.h);
    if (st != SANE_STATUS_GOOD) {
        why = sane_strstatus(st);
        return nullptr;
    }
    SANE_Int count = 0;
    if (sane_control_option(d.h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        count = 0;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *o = sane_get_option_descriptor(d.h, i);
        if (!o || !o->name)
            continue;
        const std::string n = o->name;
        int *slot = n == SANE_NAME_SCAN_MODE         ? &d.mode
                    : n == SANE_NAME_BIT_DEPTH       ? &d.depth
                    : n == SANE_NAME_SCAN_RESOLUTION ? &d.resolution
                    : n == SANE_NAME_SCAN_SOURCE     ? &d.source
                    : n == SANE_NAME_SCAN_TL_X       ? &d.tlx
                    : n == SANE_NAME_SCAN_TL_Y       ? &d.tly
                    : n == SANE_NAME_SCAN_BR_X       ? &d.brx
                    : n == SANE_NAME_SCAN_BR_Y       ? &d.bry
                                                     : nullptr;
        if (slot) {
            *slot = i;
        } else if (n == "select-fd" && o->type == SANE_TYPE_BOOL && CancelsItsReaders(name)) {
            // The pipe its readers write into, which a batch that ends a frame early drains.
            SANE_Bool on = SANE_TRUE;
            sane_control_option(d.h, i, SANE_ACTION_SET_VALUE, &on, nullptr);
        }
    }
    return &open.emplace(name, d).first->second;
}

const SANE_Option_Descriptor *Desc(const Device &d, int opt)
{
    return opt > 0 ? sane_get_option_descriptor(d.h, opt) : nullptr;
}

bool Active(const SANE_Option_Descriptor *o)
{
    return o && SANE_OPTION_IS_ACTIVE(o->cap);
}

// A number option's value in its own units (a fixed one's as a double).
bool GetNumber(const Device &d, int opt, double &out)
{
    const SANE_Option_Descriptor *o = Desc(d, opt);
    if (!Active(o) || o->size < static_cast<SANE_Int>(sizeof(SANE_Word)) ||
        (o->type != SANE_TYPE_INT && o->type != SANE_TYPE_FIXED))
        return false;
    std::vector<SANE_Word> v(static_cast<size_t>(o->size) / sizeof(SANE_Word));
    if (sane_control_option(d.h, opt, SANE_ACTION_GET_VALUE, v.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    out = o->type == SANE_TYPE_FIXED ? SANE_UNFIX(v[0]) : v[0];
    return true;
}

SANE_Status SetNumber(const Device &d, int opt, double value)
{
    const SANE_Option_Descriptor *o = Desc(d, opt);
    if (!Active(o) || (o->type != SANE_TYPE_INT && o->type != SANE_TYPE_FIXED) ||
        o->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
        return SANE_STATUS_INVAL;
    std::vector<SANE_Word> v(static_cast<size_t>(o->size) / sizeof(SANE_Word),
                             o->type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value)));
    return sane_control_option(d.h, opt, SANE_ACTION_SET_VALUE, v.data(), nullptr);
}

bool GetString(const Device &d, int opt, std::string &out)
{
    const SANE_Option_Descriptor *o = Desc(d, opt);
    if (!Active(o) || o->type != SANE_TYPE_STRING || o->size <= 0)
        return false;
    std::vector<char> v(static_cast<size_t>(o->size) + 1, 0);
    if (sane_control_option(d.h, opt, SANE_ACTION_GET_VALUE, v.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    out = v.data();
    return true;
}

SANE_Status SetString(const Device &d, int opt, const std::string &value)
{
    const SANE_Option_Descriptor *o = Desc(d, opt);
    if (!Active(o) || o->type != SANE_TYPE_STRING || value.size() + 1 > static_cast<size_t>(o->size))
        return SANE_STATUS_INVAL;
    std::vector<char> v(static_cast<size_t>(o->size), 0);
    std::memcpy(v.data(), value.data(), value.size());
    return sane_control_option(d.h, opt, SANE_ACTION_SET_VALUE, v.data(), nullptr);
}

std::string Decimal(double v)
{
    if (std::fabs(v - std::round(v)) < 1e-6)
        return std::to_string(std::lround(v));
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// The values a person may choose, as the device describes them.
Choice Describe(const Device &d, int opt)
{
    Choice c;
    const SANE_Option_Descriptor *o = Desc(d, opt);
    if (!o)
        return c;
    c.present = true;
    c.enabled = Active(o) && SANE_OPTION_IS_SETTABLE(o->cap);
    if (o->type == SANE_TYPE_STRING) {
        if (o->constraint_type == SANE_CONSTRAINT_STRING_LIST)
            for (const SANE_String_Const *s = o->constraint.string_list; s && *s; ++s)
                c.values.emplace_back(*s);
        GetString(d, opt, c.current);
    } else if (o->type == SANE_TYPE_INT || o->type == SANE_TYPE_FIXED) {
        const bool fixed = o->type == SANE_TYPE_FIXED;
        auto num = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
        if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST && o->constraint.word_list) {
            const SANE_Word n = std::min<SANE_Word>(o->constraint.word_list[0], 1000);
            for (SANE_Word i = 1; i <= n; ++i)
                c.values.push_back(Decimal(num(o->constraint.word_list[i])));
        } else if (o->constraint_type == SANE_CONSTRAINT_RANGE && o->constraint.range) {
            // A range offers the usual steps within it, its ends and the current value.
            const double lo = num(o->constraint.range->min), hi = num(o->constraint.range->max);
            std::vector<double> steps = {lo};
            for (double s : {75.0, 100.0, 150.0, 200.0, 240.0, 300.0, 400.0, 600.0, 1200.0, 2400.0})
                if (s > lo && s < hi)
                    steps.push_back(s);
            steps.push_back(hi);
            for (double s : steps)
                c.values.push_back(Decimal(s));
        }
        double v = 0;
        if (GetNumber(d, opt, v)) {
            c.current = Decimal(v);
            if (std::find(c.values.begin(), c.values.end(), c.current) == c.values.end())
                c.values.push_back(c.current);
        }
    }
    return c;
}

uint32_t Hundredths(double mm)
{
    return mm <= 0 ? 0 : static_cast<uint32_t>(std::lround(mm * 100));
}

// Test settings (tests only): "PAGE:OPTION=VALUE;..." sets a device option before the
// sane_start of that page of every batch ("*" every page), so that a test scanner's own
// options make a chosen page fail; after the page the option has its value again.
struct Restore {
    int option;
    std::vector<SANE_Word> value;
};

std::vector<Restore> TestOptions(const Device &d, uint32_t page)
{
    std::vector<Restore> undo;
    const char *rules = std::getenv("KQZSCANOPTIONS");
    if (!rules || !*rules)
        return undo;
    const std::string all = rules;
    size_t at = 0;
    while (at <= all.size()) {
        const size_t end = std::min(all.find(';', at), all.size());
        const std::string rule = all.substr(at, end - at);
        at = end + 1;
        const size_t colon = rule.find(':'), eq = rule.find('=');
        if (colon == std::string::npos || eq == std::string::npos || eq < colon)
            continue;
        const std::string which = rule.substr(0, colon), name = rule.substr(colon + 1, eq - colon - 1),
                          value = rule.substr(eq + 1);
        if (which != "*" && which != std::to_string(page))
            continue;
        SANE_Int count = 0;
        sane_control_option(d.h, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor *o = sane_get_option_descriptor(d.h, i);
            if (!o || !o->name || name != o->name || o->size <= 0)
                continue;
            Restore r{i, std::vector<SANE_Word>(static_cast<size_t>(o->size) / sizeof(SANE_Word) + 1, 0)};
            if (sane_control_option(d.h, i, SANE_ACTION_GET_VALUE, r.value.data(), nullptr) == SANE_STATUS_GOOD)
                undo.push_back(std::move(r));
            if (o->type == SANE_TYPE_STRING)
                SetString(d, i, value);
            else if (o->type == SANE_TYPE_BOOL) {
                SANE_Bool b = value == "yes" || value == "1" ? SANE_TRUE : SANE_FALSE;
                sane_control_option(d.h, i, SANE_ACTION_SET_VALUE, &b, nullptr);
            } else
                SetNumber(d, i, std::atof(value.c_str()));
        }
    }
    return undo;
}

void Undo(const Device &d, std::vector<Restore> &undo)
{
    for (Restore &r : undo)
        sane_control_option(d.h, r.option, SANE_ACTION_SET_VALUE, r.value.data(), nullptr);
    undo.clear();
}

} // namespace

bool FeederSource(const std::string &source)
{
    std::string s;
    for (char c : source)
        s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.find("feeder") != std::string::npos || s.find("adf") != std::string::npos ||
           s.find("duplex") != std::string::npos;
}

std::vector<std::string> ListDevices()
{
    std::lock_guard lk(SaneLock());
    std::vector<std::string> out;
    if (!Started())
        return out;
    const SANE_Device **list = nullptr;
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list)
        return out;
    for (const SANE_Device **d = list; *d; ++d)
        if ((*d)->name && (*d)->name[0])
            out.emplace_back((*d)->name);
    return out;
}

bool QueryOptions(const std::string &device, Options &out, std::string &why)
{
    std::lock_guard lk(SaneLock());
    Device *d = Get(device, why);
    if (!d)
        return false;
    out.mode = Describe(*d, d->mode);
    out.depth = Describe(*d, d->depth);
    out.resolution = Describe(*d, d->resolution);
    out.source = Describe(*d, d->source);
    double l = 0, t = 0, r = 0, b = 0;
    out.areaPresent =
        GetNumber(*d, d->tlx, l) && GetNumber(*d, d->tly, t) && GetNumber(*d, d->brx, r) && GetNumber(*d, d->bry, b);
    if (out.areaPresent) {
        out.area = Area{Hundredths(l), Hundredths(t), Hundredths(r), Hundredths(b)};
        const SANE_Option_Descriptor *x = Desc(*d, d->brx), *y = Desc(*d, d->bry);
        auto maxOf = [](const SANE_Option_Descriptor *o, double fallback) {
            if (o && o->constraint_type == SANE_CONSTRAINT_RANGE && o->constraint.range)
                return o->type == SANE_TYPE_FIXED ? SANE_UNFIX(o->constraint.range->max)
                                                  : static_cast<double>(o->constraint.range->max);
            return fallback;
        };
        out.areaMax = Area{0, 0, Hundredths(maxOf(x, r)), Hundredths(maxOf(y, b))};
    }
    return true;
}

ULONG Apply(const Profile &p, std::string &why)
{
    std::lock_guard lk(SaneLock());
    Device *d = Get(p.device, why);
    if (!d)
        return SIMSCN_RC_SCANNER_GONE;
    auto refuse = [&](const char *what, const std::string &value) {
        why = std::string("the scanner does not take the ") + what + " \"" + value + "\"";
        return SIMSCN_RC_PROFILE_UNUSABLE;
    };
    // Mode and source first: they decide which depths and resolutions there are.
    if (!p.mode.empty() && SetString(*d, d->mode, p.mode) != SANE_STATUS_GOOD)
        return refuse("mode", p.mode);
    if (!p.source.empty() && SetString(*d, d->source, p.source) != SANE_STATUS_GOOD)
        return refuse("source", p.source);
    if (p.depth && SetNumber(*d, d->depth, p.depth) != SANE_STATUS_GOOD)
        return refuse("depth", std::to_string(p.depth));
    if (p.resolution && SetNumber(*d, d->resolution, p.resolution) != SANE_STATUS_GOOD)
        return refuse("resolution", std::to_string(p.resolution));
    // A scanner that has no area now (a hand scanner's) is scanned without one.
    if (p.area && Active(Desc(*d, d->tlx)) && Active(Desc(*d, d->tly)) && Active(Desc(*d, d->brx)) &&
        Active(Desc(*d, d->bry))) {
        const Area &a = *p.area;
        // Narrowing first, so that no step leaves the left edge past the right one.
        const bool ok = SetNumber(*d, d->tlx, 0) == SANE_STATUS_GOOD && SetNumber(*d, d->tly, 0) == SANE_STATUS_GOOD &&
                        SetNumber(*d, d->brx, a.right / 100.0) == SANE_STATUS_GOOD &&
                        SetNumber(*d, d->bry, a.bottom / 100.0) == SANE_STATUS_GOOD &&
                        SetNumber(*d, d->tlx, a.left / 100.0) == SANE_STATUS_GOOD &&
                        SetNumber(*d, d->tly, a.top / 100.0) == SANE_STATUS_GOOD;
        if (!ok)
            return refuse("scan area", "");
    }
    return 0;
}

void Terminate()
{
    ++stopCount;
    // A watched backend's batch sees the stop between its reads and cancels itself.
    if (SANE_Handle h = reading.load(); h && !readingWatched.load())
        sane_cancel(h);
}

uint64_t Stops()
{
    return stopCount.load();
}
bool StoppedSince(uint64_t stops)
{
    return stopCount.load() != stops;
}

BatchResult ScanBatch(const Profile &p, const PageSink &sink, const Pump &pump, uint64_t stops)
{
    auto stopping = [stops] { return StoppedSince(stops); };
    BatchResult res;
    std::unique_lock lk(SaneLock());
    std::string why;
    if (ULONG code = Apply(p, why)) {
        res.code = code;
        res.text = why;
        return res;
    }
    Device *d = Get(p.device, why);
    double dpi = 0;
    GetNumber(*d, d->resolution, dpi);
    std::string source = p.source;
    if (source.empty())
        GetString(*d, d->source, source);
    const bool feeder = FeederSource(source);
    const auto xdpi = static_cast<uint32_t>(dpi > 0 && dpi < 100000 ? std::lround(dpi) : 0);
    std::vector<SANE_Byte> buf(64 * 1024);
    std::vector<Restore> undo;
    const bool watched = CancelsItsReaders(p.device);
    ReaderThreads readers(watched);
    readingWatched = watched;
    auto cancel = [&readers](SANE_Handle h) {
        readers.Drain(h);
        sane_cancel(h);
    };
    auto fail = [&](SANE_Status st, uint32_t page) {
        res.code = SIMSCN_RC_SCANNER_FAILED;
        res.saneStatus = static_cast<uint32_t>(st);
        res.page = page;
        res.text = sane_strstatus(st);
        cancel(d->h);
        Undo(*d, undo);
        // A device that failed is opened again by name at its next use (it may have gone).
        Forget(p.device);
    };
    for (uint32_t page = 1;; ++page) {
        if (stopping()) {
            res.code = SIMSCN_RC_ENDED;
            break;
        }
        Undo(*d, undo);
        undo = TestOptions(*d, page);
        reading = d->h;
        SANE_Status st = readers.Start(d->h);
        if (st == SANE_STATUS_NO_DOCS && page > 1)
            break; // the feeder has run empty: the batch is whole
        if (st != SANE_STATUS_GOOD) {
            fail(st, page);
            break;
        }
        PageAssembler a(xdpi, xdpi);
        bool ended = false;
        while (!ended) {
            SANE_Parameters prm{};
            if ((st = sane_get_parameters(d->h, &prm)) != SANE_STATUS_GOOD) {
                fail(st, page);
                ended = true;
                break;
            }
            FrameParams fp;
            fp.format = static_cast<int32_t>(prm.format);
            fp.lastFrame = prm.last_frame != SANE_FALSE;
            fp.bytesPerLine = prm.bytes_per_line;
            fp.pixelsPerLine = prm.pixels_per_line;
            fp.lines = prm.lines;
            fp.depth = prm.depth;
            if (!a.BeginFrame(fp))
                break;
            unsigned empty = 0;
            // What is left of the frame, for a watched backend (0: not known, as of a hand scanner).
            uint64_t left = fp.lines > 0 && fp.bytesPerLine > 0
                                ? static_cast<uint64_t>(fp.lines) * static_cast<uint64_t>(fp.bytesPerLine)
                                : 0;
            for (unsigned reads = 0;; ++reads) {
                if (watched && stopping()) {
                    fail(SANE_STATUS_CANCELLED, page);
                    ended = true;
                    break;
                }
                size_t ask = buf.size();
                if (watched && left > 1)
                    ask = static_cast<size_t>(std::min<uint64_t>(ask, left - 1));
                else if (watched)
                    readers.Quiet();
                SANE_Int len = 0;
                st = sane_read(d->h, buf.data(), static_cast<SANE_Int>(ask), &len);
                if (st == SANE_STATUS_GOOD && len > 0 && left)
                    left -= std::min<uint64_t>(left, static_cast<uint64_t>(len));
                if (st == SANE_STATUS_EOF) {
                    a.EndFrame();
                    break;
                }
                if (st != SANE_STATUS_GOOD) {
                    fail(stopping() ? SANE_STATUS_CANCELLED : st, page);
                    ended = true;
                    break;
                }
                if (len < 0 || static_cast<size_t>(len) > buf.size() || !a.Feed(buf.data(), static_cast<size_t>(len)))
                    break;
                // A backend that answers nothing, again and again, ends its page rather than the scan.
                empty = len == 0 ? empty + 1 : 0;
                if (empty > kEmptyReadsMax) {
                    a.EndFrame();
                    break;
                }
                if (pump && reads % 16 == 15) {
                    lk.unlock();
                    pump();
                    lk.lock();
                }
            }
            if (ended || a.Refused() || a.Complete())
                break;
            if (fp.lastFrame) {
                a.EndFrame(); // refuses: the last frame came before the page was whole
                break;
            }
            // The next frame of a three-pass page.
            if ((st = readers.Start(d->h)) != SANE_STATUS_GOOD) {
                fail(st, page);
                ended = true;
            }
        }
        reading = nullptr;
        if (res.code == SIMSCN_RC_SCANNER_FAILED) {
            if (stopping())
                res.code = SIMSCN_RC_ENDED;
            break;
        }
        if (!a.Complete()) {
            cancel(d->h);
            res.code = SIMSCN_RC_PAGE_REFUSED;
            res.page = page;
            res.text = a.Reason().empty() ? "the page did not come whole" : a.Reason();
            break;
        }
        lk.unlock();
        const bool taken = sink(a.TakePage());
        lk.lock();
        if (!taken) {
            cancel(d->h);
            res.code = SIMSCN_RC_WS_FAILED;
            res.page = page;
            res.text = "the page cannot be put into the working set";
            break;
        }
        ++res.pages;
        if (!feeder) {
            cancel(d->h);
            break;
        }
    }
    reading = nullptr;
    readingWatched = false;
    if (res.code != SIMSCN_RC_SCANNER_FAILED)
        if (Device *again = Get(p.device, why)) {
            cancel(again->h);
            Undo(*again, undo);
        }
    return res;
}

} // namespace kqz::scan
