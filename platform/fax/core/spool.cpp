/*
 * Makes fax files, counts their pages, and stores and reads back the fixed-length records kept
 * beside them. For an outgoing fax, CreateFaxFile claims a name, the caller fills the file,
 * TiffPages counts it, and EncodeControl and WriteRecordFile then put the record under the same
 * name. Reading goes the other way, from NamesWith through ReadRecordFile to a decoder. Encoders
 * and decoders work on memory alone, and the counter in CreateFaxFile is the one variable kept
 * between calls. LoadExitModule stands apart and finds the code of an exit.
 */
#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "fields.h"
#include "kqz/bytes.h"
#include "kqz/dos_proc.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/unique_fd.h"

namespace kqz::fax {

namespace {

namespace by = kqz::bytes;

// These hold the layouts together when an offset or length changes. In the receipt, time ends at
// 32 + 8 = 40 where line starts, line at 51, exit at 64 and basket at 105, leaving 23 spare bytes
// of 128.
static_assert(kCtlOffNumber + kCtlNumberLen <= kCtlOffPages);
static_assert(kCtlOffTime + 8 <= kCtlLen);
static_assert(kRcvOffNumber + kRcvNumberLen <= kRcvOffPages);
static_assert(kRcvOffTime + 8 == kRcvOffLine);
static_assert(kRcvOffLine + kRcvLineLen == kRcvOffExit);
static_assert(kRcvOffExit + kRcvExitLen == kRcvOffBasket);
static_assert(kRcvOffBasket + kRcvBasketLen <= kRcvLen);

constexpr size_t kNameMax = 12;
constexpr uint32_t kTiffPagesMax = 10000;

using field::GetText;
using field::PutText;

bool WriteAll(int fd, const uint8_t *p, size_t n)
{
    // write may take only part of the bytes, so the loop goes on from where it stopped. A result
    // of 0 counts as failure, or the loop could spin forever.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Serves errors and warnings alike; returning 1 also keeps libtiff from passing the message on to
// its process-wide handlers.
int OnTiffError(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // a damaged file is told by the answer, not on the console
}

} // namespace

bool EncodeControl(const ControlRecord &c, std::vector<uint8_t> &out)
{
    // PutText copies only the text itself, so the terminator and padding come from this zero fill.
    std::vector<uint8_t> r(kCtlLen, 0);
    by::PutLe32(&r[kCtlOffMagic], kCtlMagic);
    if (!PutText(&r[kCtlOffNumber], kCtlNumberLen, c.number))
        return false;
    by::PutLe32(&r[kCtlOffPages], c.pages);
    by::PutLe64(&r[kCtlOffTime], static_cast<uint64_t>(c.time));
    // out is replaced only here, so a refused record leaves the caller's bytes as they were.
    out = std::move(r);
    return true;
}

std::optional<ControlRecord> DecodeControl(std::span<const uint8_t> in)
{
    // The length must match exactly, so a cut or lengthened record is refused before any field is
    // read.
    if (in.size() != kCtlLen || by::GetLe32(in.data() + kCtlOffMagic) != kCtlMagic)
        return std::nullopt;
    auto number = GetText(in.data() + kCtlOffNumber, kCtlNumberLen);
    if (!number)
        return std::nullopt;
    ControlRecord c;
    c.number = std::move(*number);
    c.pages = by::GetLe32(in.data() + kCtlOffPages);
    c.time = static_cast<int64_t>(by::GetLe64(in.data() + kCtlOffTime));
    return c;
}

bool EncodeReceipt(const ReceiptRecord &rc, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> r(kRcvLen, 0);
    by::PutLe32(&r[kRcvOffMagic], kRcvMagic);
    // One text that does not fit refuses the whole record; the longest that fit are 20 characters
    // for number, 10 for line, 12 for keptFor and 40 for basket.
    if (!PutText(&r[kRcvOffNumber], kRcvNumberLen, rc.number) || !PutText(&r[kRcvOffLine], kRcvLineLen, rc.line) ||
        !PutText(&r[kRcvOffExit], kRcvExitLen, rc.keptFor) || !PutText(&r[kRcvOffBasket], kRcvBasketLen, rc.basket))
        return false;
    by::PutLe32(&r[kRcvOffPages], rc.pages);
    by::PutLe64(&r[kRcvOffTime], static_cast<uint64_t>(rc.time));
    out = std::move(r);
    return true;
}

std::optional<ReceiptRecord> DecodeReceipt(std::span<const uint8_t> in)
{
    if (in.size() != kRcvLen || by::GetLe32(in.data() + kRcvOffMagic) != kRcvMagic)
        return std::nullopt;
    auto number = GetText(in.data() + kRcvOffNumber, kRcvNumberLen);
    auto line = GetText(in.data() + kRcvOffLine, kRcvLineLen);
    auto exit = GetText(in.data() + kRcvOffExit, kRcvExitLen);
    auto basket = GetText(in.data() + kRcvOffBasket, kRcvBasketLen);
    // An empty field still has its terminator and decodes to an empty string, so a receipt no exit
    // has kept yet is valid.
    if (!number || !line || !exit || !basket)
        return std::nullopt;
    ReceiptRecord r;
    r.number = std::move(*number);
    r.pages = by::GetLe32(in.data() + kRcvOffPages);
    r.time = static_cast<int64_t>(by::GetLe64(in.data() + kRcvOffTime));
    r.line = std::move(*line);
    r.keptFor = std::move(*exit);
    r.basket = std::move(*basket);
    return r;
}

SpoolDirs SpoolDirsOf(const std::string &root)
{
    SpoolDirs d;
    d.out = root + "/FAX/OUT";
    d.in = root + "/FAX/IN";
    d.lines = root + "/FAX/LINES.TBL";
    d.routes = root + "/FAX/ROUTES.TBL";
    return d;
}

bool MakeSpoolDirs(const SpoolDirs &d)
{
    // The table files are not created here, only the two folders; when the first fails the second
    // is not tried.
    return KqzMakeOwnerFolder(d.out.c_str()) == 0 && KqzMakeOwnerFolder(d.in.c_str()) == 0;
}

bool SpoolName(const std::string &name)
{
    // Neither a dot nor a slash passes, so a name cannot lead out of its folder. The names made by
    // CreateFaxFile, F and eight hex digits, are nine characters long.
    return !name.empty() && name.size() <= kNameMax && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool CreateFaxFile(const std::string &dir, std::string *name, std::string *path)
{
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Within one second and one process the counter alone changes the seed, and its odd
        // multiplier gives different values different seeds until it wraps. Clashes with other
        // processes or older files are left to the exclusive open.
        const uint32_t seed = static_cast<uint32_t>(::time(nullptr)) * 2654435761u ^
                              static_cast<uint32_t>(::getpid()) << 8 ^ counter.fetch_add(1) * 40503u;
        char n[16];
        std::snprintf(n, sizeof n, "F%08X", seed);
        const std::string p = dir + "/" + n + kFaxExt;
        // Creating the file is what claims the name: O_EXCL lets just one caller succeed, and the
        // empty file holds the name until it is filled.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a taken name is worth another try; an error such as a missing folder would
            // repeat on every attempt.
            if (errno == EEXIST)
                continue;
            return false;
        }
        ::close(fd);
        *name = n;
        *path = p;
        return true;
    }
    return false;
}

bool WriteRecordFile(const std::string &dir, const std::string &name, const char *ext,
                     const std::vector<uint8_t> &bytes)
{
    const std::string final = dir + "/" + name + ext;
    // The temporary file lies in the same folder, so the rename stays within one file system. Its
    // ending keeps it out of NamesWith's lists, and a leftover from an interrupted write is
    // removed first, as O_EXCL would fail on it.
    const std::string temp = dir + "/." + name + ext + ".new";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The bytes are flushed before the rename, so that after a crash the final name does not stand
    // for a half-written record.
    const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), final.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> ReadRecordFile(const std::string &dir, const std::string &name, const char *ext)
{
    std::vector<uint8_t> bytes;
    // Every status but Ok gives nullopt, so a caller cannot tell a missing record from an
    // unreadable one.
    if (ReadInstallationFile((dir + "/" + name + ext).c_str(), kRecordMaxBytes, bytes) != InstFileStatus::Ok)
        return std::nullopt;
    return bytes;
}

std::vector<std::string> NamesWith(const std::string &dir, const char *ext)
{
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    // A folder that cannot be opened looks the same as an empty one.
    if (d == nullptr)
        return names;
    const size_t extLen = std::strlen(ext);
    while (const dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        // "F0000001.CTL" gives "F0000001"; a file named only ".CTL" is too short to have a name.
        if (n.size() > extLen && n.compare(n.size() - extLen, extLen, ext) == 0) {
            const std::string base = n.substr(0, n.size() - extLen);
            if (SpoolName(base))
                names.push_back(base);
        }
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool CopyFaxFile(const std::string &from, const std::string &to)
{
    struct stat st {};
    InstFileStatus why = InstFileStatus::Ok;
    const int in = OpenInstallationFile(from.c_str(), &st, &why);
    if (in < 0)
        return false;
    UniqueFd src(in);
    // Without O_CREAT the copy needs the file CreateFaxFile made. A copy that fails midway leaves
    // its partial content there, and SendRecords removes it.
    UniqueFd dst(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (dst.Get() < 0)
        return false;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(src.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!WriteAll(dst.Get(), buf, static_cast<size_t>(n)))
            return false;
    }
    // Flushed here, the image reaches the disk before the caller writes the control record that
    // announces it.
    return ::fsync(dst.Get()) == 0;
}

uint32_t LoadExitModule(const std::string &name, bool *refused)
{
    if (refused != nullptr)
        *refused = false;
    const std::string dir = std::string(KqzRootDir()) + "/DLL";
    const std::string file = dir + "/" + name + ".so";
    char fail[256] = {};
    HMODULE h = 0;
    // A file in the root's folder decides the outcome: if it is refused or fails to load, the
    // result is 0 and the plain name is not tried.
    if (::access(file.c_str(), F_OK) == 0) {
        if (!KqzModuleFileTrusted(dir.c_str(), file.c_str())) {
            if (refused != nullptr)
                *refused = true; // code another account could have changed is never run
            return 0;
        }
        return DosLoadModule(fail, sizeof fail, file.c_str(), &h) == NO_ERROR ? h : 0;
    }
    return DosLoadModule(fail, sizeof fail, name.c_str(), &h) == NO_ERROR ? h : 0;
}

std::optional<uint32_t> TiffPages(const std::string &path)
{
    struct OptionsFree {
        void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
    };
    struct TiffClose {
        void operator()(TIFF *t) const { TIFFClose(t); }
    };
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return std::nullopt;
    // The handlers belong to this one open, so other users of libtiff in the process keep theirs.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffError, nullptr);
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused, as is a pipe, whose opening
    // could block.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpenExt(path.c_str(), "r", options.get()));
    if (!tif)
        return std::nullopt;
    uint32_t pages = 0;
    // Opening has already read the first directory, so it is counted before the next is asked for.
    // A single page without a width or height refuses the whole file.
    do {
        uint32_t width = 0, height = 0;
        if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
            return std::nullopt;
        // Bounds the walk through a file with endless directories: 10000 pages pass, the next one
        // refuses the file.
        if (++pages > kTiffPagesMax)
            return std::nullopt;
    } while (TIFFReadDirectory(tif.get()) == 1);
    return pages;
}

} // namespace kqz::fax
