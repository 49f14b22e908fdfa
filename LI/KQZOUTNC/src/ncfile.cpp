// The configuration file: encoding, checked decoding, and the write that
// never leaves a half-written file behind (new file, flush, rename).
#include "ncmodel.h"

#include "kqz/bytes.h"
#include "kqz/instfile.h"
#include "kqz/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kqz::nc {

namespace {

using kqz::InstFileStatus;
using kqz::OpenInstallationFile;
using kqz::UniqueFd;
using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

// Turns a configuration into a flat little-endian image and back, and moves that image to and from
// disk. Reading goes from ReadConfigFile through ParseHeader to DecodeConfig: the header yields
// the exact file size, the CRC is compared, and the records are built in a local Config that
// replaces the caller's at the very end. Writing takes two calls, EncodeConfig for the bytes and
// WriteConfigFile for the disk. Encoder and decoder share fixed offsets, so a change to one needs
// the same change in the other. Failures come back as a code, with the reason in why.
constexpr char kSignature[8] = {'K', 'Q', 'Z', 'N', 'E', 'T', 'C', 'F'};
// Sits between the header size at 10 and the first count at 16. ParseHeader skips it; DecodeConfig
// compares it once the file size is known to be right.
constexpr size_t kCrcAt = 12; // the file's CRC-32, little-endian

// A text field of the file must end inside itself.
template <size_t N>
bool GetText(char (&field)[N], const uint8_t *p)
{
    // The whole field is copied even when no zero byte is found, so the field is filled in either
    // case and the result alone tells the caller to reject it.
    std::memcpy(field, p, N);
    return std::memchr(field, '\0', N) != nullptr;
}
// The last byte is forced to zero, so a text that fills its field loses its last character and
// GetText accepts what was written.
template <size_t N>
void PutText(uint8_t *p, const char (&field)[N])
{
    std::memcpy(p, field, N);
    p[N - 1] = 0;
}

// The offsets are those asserted for NODESTRUCT in ncmodel.h, with no gaps: the last number starts
// at 259 and ends the record at 263 bytes.
void EncodeNode(uint8_t *p, const NODESTRUCT &n)
{
    PutText(p + 0, n.szNickName);
    PutLe32(p + 36, uint32_t(n.Protocol));
    PutText(p + 40, n.szHostname);
    PutText(p + 105, n.szPort);
    PutText(p + 111, n.szNodeName);
    PutText(p + 120, n.szNetName);
    PutLe32(p + 129, n.fClient);
    PutLe32(p + 133, n.fCacheLocal);
    PutText(p + 137, n.szLibServerName);
    PutText(p + 173, n.szLibTPName);
    PutText(p + 178, n.szObjServerName);
    PutText(p + 214, n.szObjTPName);
    PutText(p + 219, n.szLstServerName);
    PutLe32(p + 255, n.fConfigServer);
    PutLe32(p + 259, uint32_t(n.enumPlatform));
}

// Fills every field of n even after a bad text, then clears the bytes behind each text's end. The
// caller must drop n when the result is false.
bool DecodeNode(const uint8_t *p, NODESTRUCT &n)
{
    // Below, GetText stands to the left of && ok on purpose: the other way round, one bad field
    // would stop the later ones from being copied, and TerminateFields would then read
    // uninitialised bytes.
    bool ok = GetText(n.szNickName, p + 0);
    n.Protocol = PROTOCOL(GetLe32(p + 36));
    ok = GetText(n.szHostname, p + 40) && ok;
    ok = GetText(n.szPort, p + 105) && ok;
    ok = GetText(n.szNodeName, p + 111) && ok;
    ok = GetText(n.szNetName, p + 120) && ok;
    n.fClient = GetLe32(p + 129);
    n.fCacheLocal = GetLe32(p + 133);
    ok = GetText(n.szLibServerName, p + 137) && ok;
    ok = GetText(n.szLibTPName, p + 173) && ok;
    ok = GetText(n.szObjServerName, p + 178) && ok;
    ok = GetText(n.szObjTPName, p + 214) && ok;
    ok = GetText(n.szLstServerName, p + 219) && ok;
    n.fConfigServer = GetLe32(p + 255);
    n.enumPlatform = NODEPLATFORM(GetLe32(p + 259));
    TerminateFields(n);
    return ok;
}

// The four relation records share one form: two nicknames of 36 bytes.
template <class Rel>
void EncodeRel(uint8_t *p, const Rel &r)
{
    // Copies the record as raw bytes, which works because it is exactly two 36-byte texts. Bytes
    // 35 and 71 are the last of each and are forced to zero.
    const char *src = reinterpret_cast<const char *>(&r);
    std::memcpy(p, src, kRelSize);
    p[35] = 0;
    p[71] = 0;
}
template <class Rel>
bool DecodeRel(const uint8_t *p, Rel &r)
{
    // Each half needs its own zero byte: one in the second half must not excuse a first nickname
    // that runs on into it. The test comes before TerminateFields, which would write the missing
    // ends itself.
    char *dst = reinterpret_cast<char *>(&r);
    std::memcpy(dst, p, kRelSize);
    const bool ok = std::memchr(dst, '\0', 36) && std::memchr(dst + 36, '\0', 36);
    TerminateFields(r);
    return ok;
}

// Moves p past what it wrote, so successive calls lay the lists one behind the other. The file
// must have been sized for them beforehand.
template <class Rel>
void EncodeList(uint8_t *&p, const std::list<Rel> &list)
{
    for (const Rel &r : list) {
        EncodeRel(p, r);
        p += kRelSize;
    }
}
// Keeps the file's order and leaves p at the start of the next list. It checks no bounds itself:
// the caller has already matched the counts against the file size. After a failure the list holds
// the records before the bad one, whose number in why counts from 0.
template <class Rel>
bool DecodeList(const uint8_t *&p, uint32_t count, std::list<Rel> &list, const char *kind, std::string &why)
{
    for (uint32_t i = 0; i < count; ++i, p += kRelSize) {
        Rel r;
        if (!DecodeRel(p, r)) {
            why = std::string(kind) + " relation " + std::to_string(i) + ": nickname without its end";
            return false;
        }
        list.push_back(r);
    }
    return true;
}

// The CRC-32 (IEEE) of a file, its own 4 bytes taken as zero.
uint32_t FileCrc(std::span<const uint8_t> file)
{
    static const uint8_t zero[4] = {};
    // Both lengths are capped by the file, so short input is never read past its end: 14 bytes
    // give head 12, own 2 and nothing after. Feeding zeros for the field's own bytes gives the
    // same sum whether or not the CRC is already filled in.
    const size_t head = std::min<size_t>(file.size(), kCrcAt);
    const size_t own = std::min(file.size() - head, sizeof zero);
    uLong c = crc32_z(0, file.data(), head);
    c = crc32_z(c, zero, own);
    c = crc32_z(c, file.data() + head + own, file.size() - head - own);
    return static_cast<uint32_t>(c);
}

// Loops because read may return fewer bytes than asked for. End of file before n bytes counts as
// failure, and n of 0 succeeds without a read.
bool ReadAll(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Continues after a short write. A result of 0 is a failure too, otherwise the loop could spin
// without progress.
bool WriteAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Must run before any other call that may change errno.
std::string Errno(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

void CanonicalText(char *field, size_t size)
{
    // The search stops one byte early, so a field without an end gets one in its last byte. With
    // size 6, "1500" has len 4 and bytes 4 and 5 are cleared. size must be at least 1.
    const size_t len = ::strnlen(field, size - 1);
    std::memset(field + len, 0, size - len);
}

// Covers the text fields and leaves the numbers alone. A text field added to the record has to be
// listed here, or stray bytes behind its end would reach the file.
void TerminateFields(NODESTRUCT &n)
{
    CanonicalText(n.szNickName, sizeof n.szNickName);
    CanonicalText(n.szHostname, sizeof n.szHostname);
    CanonicalText(n.szPort, sizeof n.szPort);
    CanonicalText(n.szNodeName, sizeof n.szNodeName);
    CanonicalText(n.szNetName, sizeof n.szNetName);
    CanonicalText(n.szLibServerName, sizeof n.szLibServerName);
    CanonicalText(n.szLibTPName, sizeof n.szLibTPName);
    CanonicalText(n.szObjServerName, sizeof n.szObjServerName);
    CanonicalText(n.szObjTPName, sizeof n.szObjTPName);
    CanonicalText(n.szLstServerName, sizeof n.szLstServerName);
}

APIRET ParseHeader(std::span<const uint8_t> head, size_t &expectedSize, std::string &why)
{
    // 12 bytes are enough to judge signature, version and header size, so a foreign or unknown
    // file is named as such even if it is shorter than a full header.
    if (head.size() < kHeaderMin) {
        why = "the file ends inside its header";
        return NC_RC_READ_FAILED;
    }
    if (std::memcmp(head.data(), kSignature, sizeof kSignature) != 0) {
        why = "not a network configuration file (signature)";
        return NC_RC_BAD_SIGNATURE;
    }
    const uint16_t version = GetLe16(head.data() + 8);
    if (version != 1 && version != 2) {
        why = "version " + std::to_string(version);
        return NC_RC_BAD_VERSION;
    }
    const size_t headerSize = version == 1 ? kHeaderV1 : kHeaderV2;
    if (GetLe16(head.data() + 10) != headerSize) {
        why = "header size does not fit the version";
        return NC_RC_BAD_SIGNATURE;
    }
    // Needed before the counts are read: they lie at 16 to 35, just inside the 36 bytes of a
    // version 1 header.
    if (head.size() < headerSize) {
        why = "the file ends inside its header";
        return NC_RC_READ_FAILED;
    }
    size_t records = 0;
    for (int i = 0; i < 5; ++i) {
        const uint32_t count = GetLe32(head.data() + 16 + 4 * i);
        // The limit also keeps the sum small: five full lists come to 65535 * (263 + 4 * 72),
        // about 36 million bytes, so it cannot overflow.
        if (count > kMaxCount) {
            why = "count " + std::to_string(count) + " is above 65535";
            return NC_RC_BAD_SIGNATURE;
        }
        records += count * (i == 0 ? kNodeSize : kRelSize);
    }
    // For example, version 2 with two nodes and one client relation gives 48 + 2 * 263 + 72 = 646
    // bytes.
    expectedSize = headerSize + records;
    return NO_ERROR;
}

APIRET DecodeConfig(std::span<const uint8_t> file, Config &out, std::string &why)
{
    size_t expected = 0;
    // Version 1 files may be shorter than 48 bytes, hence the smaller of the two sizes.
    if (APIRET rc = ParseHeader(file.first(std::min(file.size(), kHeaderV2)), expected, why))
        return rc;
    if (file.size() < expected) {
        why = "the file ends " + std::to_string(expected - file.size()) + " bytes before its last record";
        return NC_RC_READ_FAILED;
    }
    if (file.size() > expected) {
        why = std::to_string(file.size() - expected) + " bytes after the last record";
        return NC_RC_BAD_SIGNATURE;
    }
    // The size tests above guarantee a full header here, so reading the stored CRC and the counts
    // stays inside the file.
    if (FileCrc(file) != GetLe32(file.data() + kCrcAt)) {
        why = "the contents do not match the file's CRC";
        return NC_RC_BAD_SIGNATURE;
    }
    const uint8_t *h = file.data();
    const bool v2 = GetLe16(h + 8) == 2;
    Config cfg;
    // Version 1 has no room for these three values, so the defaults set in Config stay in force.
    if (v2) {
        cfg.tmKestra = int32_t(GetLe32(h + 36));
        cfg.tmZyr = int32_t(GetLe32(h + 40));
        cfg.tmUnix = int32_t(GetLe32(h + 44));
    }
    const uint8_t *p = h + (v2 ? kHeaderV2 : kHeaderV1);
    const uint32_t nodes = GetLe32(h + 16);
    for (uint32_t i = 0; i < nodes; ++i, p += kNodeSize) {
        NODESTRUCT n;
        if (!DecodeNode(p, n)) {
            why = "node " + std::to_string(i) + ": text field without its end";
            return NC_RC_BAD_SIGNATURE;
        }
        cfg.nodes.push_back(n);
    }
    // The order of the lists is part of the format and must match EncodeConfig; p carries on from
    // one list to the next.
    if (!DecodeList(p, GetLe32(h + 20), cfg.cs, "client", why) ||
        !DecodeList(p, GetLe32(h + 24), cfg.ls, "library server", why) ||
        !DecodeList(p, GetLe32(h + 28), cfg.lm, "list manager", why) ||
        !DecodeList(p, GetLe32(h + 32), cfg.os, "object server", why))
        return NC_RC_BAD_SIGNATURE;
    out = std::move(cfg);
    return NO_ERROR;
}

// Any version other than 1 gets the 48-byte header. Version 1 drops the three tm values. Each list
// must hold at most 65535 records, or ParseHeader will refuse the result.
std::vector<uint8_t> EncodeConfig(const Config &cfg, int version)
{
    const size_t headerSize = version == 1 ? kHeaderV1 : kHeaderV2;
    const size_t rels = cfg.cs.size() + cfg.ls.size() + cfg.lm.size() + cfg.os.size();
    std::vector<uint8_t> file(headerSize + cfg.nodes.size() * kNodeSize + rels * kRelSize);
    uint8_t *h = file.data();
    std::memcpy(h, kSignature, sizeof kSignature);
    PutLe16(h + 8, uint16_t(version));
    PutLe16(h + 10, uint16_t(headerSize));
    PutLe32(h + 16, uint32_t(cfg.nodes.size()));
    PutLe32(h + 20, uint32_t(cfg.cs.size()));
    PutLe32(h + 24, uint32_t(cfg.ls.size()));
    PutLe32(h + 28, uint32_t(cfg.lm.size()));
    PutLe32(h + 32, uint32_t(cfg.os.size()));
    if (version != 1) {
        PutLe32(h + 36, uint32_t(cfg.tmKestra));
        PutLe32(h + 40, uint32_t(cfg.tmZyr));
        PutLe32(h + 44, uint32_t(cfg.tmUnix));
    }
    uint8_t *p = h + headerSize;
    for (const NODESTRUCT &n : cfg.nodes) {
        EncodeNode(p, n);
        p += kNodeSize;
    }
    EncodeList(p, cfg.cs);
    EncodeList(p, cfg.ls);
    EncodeList(p, cfg.lm);
    EncodeList(p, cfg.os);
    // Comes last, since the sum covers the header and all records.
    PutLe32(h + kCrcAt, FileCrc(file));
    return file;
}

APIRET ReadConfigFile(const char *path, Config &out, std::string &why)
{
    // Opened without waiting: a FIFO or a device in the file's place is
    // refused at once, never read. The header bounds what is read after it.
    struct stat st;
    InstFileStatus status = InstFileStatus::Ok;
    UniqueFd f(OpenInstallationFile(path, &st, &status));
    if (!f) {
        why = status == InstFileStatus::NotRegular ? "not a regular file" : Errno("open");
        return NC_RC_OPEN_FAILED;
    }
    const size_t fileSize = size_t(st.st_size);
    uint8_t head[kHeaderV2];
    // For a short version 1 file these 48 bytes already include the start of the first node; they
    // are copied over later, not read again.
    const size_t headSize = std::min(fileSize, sizeof head);
    if (!ReadAll(f.Get(), head, headSize)) {
        why = Errno("read");
        return NC_RC_READ_FAILED;
    }
    size_t expected = 0;
    if (APIRET rc = ParseHeader(std::span<const uint8_t>(head, headSize), expected, why))
        return rc;
    // Sizes are settled before anything is allocated for the records.
    if (fileSize < expected) {
        why = "the file ends " + std::to_string(expected - fileSize) + " bytes before its last record";
        return NC_RC_READ_FAILED;
    }
    if (fileSize > expected) {
        why = std::to_string(fileSize - expected) + " bytes after the last record";
        return NC_RC_BAD_SIGNATURE;
    }
    std::vector<uint8_t> file;
    try {
        // expected equals the file size here, so the head always fits. A file that grows after
        // this point is read only up to expected.
        file.resize(expected);
    } catch (const std::bad_alloc &) {
        why = "no memory for the file";
        return NC_RC_NO_MEMORY;
    }
    std::memcpy(file.data(), head, headSize);
    if (!ReadAll(f.Get(), file.data() + headSize, expected - headSize)) {
        why = "the file became shorter while it was read";
        return NC_RC_READ_FAILED;
    }
    return DecodeConfig(file, out, why);
}

APIRET WriteConfigFile(const char *path, std::span<const uint8_t> bytes, std::string &why)
{
    static std::atomic<unsigned> serial{0};
    const std::string target(path);
    std::string temp;
    int fd = -1;
    // O_EXCL never opens an existing file, so a name already taken just moves on to the next
    // serial. For net.cfg in process 4242 the first name is net.cfg.~4242.1. Another error ends
    // the loop with errno intact for the message.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".~" + std::to_string(::getpid()) + "." + std::to_string(++serial);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        why = Errno("create");
        return NC_RC_WRITE_FAILED;
    }
    UniqueFd f(fd);
    struct stat old;
    bool ok = true;
    // A replaced regular file passes its permission bits on to the new one; without one, 0666 less
    // the umask applies.
    if (::stat(path, &old) == 0 && S_ISREG(old.st_mode))
        ok = ::fchmod(f.Get(), old.st_mode & 07777) == 0;
    if (ok && !WriteAll(f.Get(), bytes.data(), bytes.size()))
        ok = (why = Errno("write"), false);
    // Flush and close come before the rename, so an error in either still leaves the old file in
    // place under its name.
    if (ok && ::fsync(f.Get()) != 0)
        ok = (why = Errno("flush"), false);
    if (ok && !f.Close())
        ok = (why = Errno("close"), false);
    if (ok && ::rename(temp.c_str(), path) != 0)
        ok = (why = Errno("rename"), false);
    // Only the fchmod step leaves why empty, which is how its message is chosen; this relies on
    // the caller passing an empty why. The message is built before unlink can change errno.
    if (!ok) {
        if (why.empty())
            why = Errno("permissions");
        ::unlink(temp.c_str());
        return NC_RC_WRITE_FAILED;
    }
    // The rename itself reaches the disk with the folder.
    const size_t slash = target.rfind('/');
    // "net.cfg" gives ".", "/net.cfg" gives "/", and "a/net.cfg" gives "a".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported, because the new file is already in place under its name.
    if (d.Get() >= 0)
        ::fsync(d.Get());
    return NO_ERROR;
}

} // namespace kqz::nc
