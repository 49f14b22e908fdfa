/*
 * Files and directories on drives.
 *
 * A file handle is an id of the layer's own that maps to a descriptor, so a
 * stale or foreign handle is refused instead of reaching another descriptor.
 * Every call resolves its path through the drive model (drive.h) and acts on
 * the parent directory's descriptor and the last component, never following
 * a link at that component either.
 *
 * Copies are durable and all-or-nothing: the copy is written to an unnamed
 * file in the target's directory (O_TMPFILE), flushed, and only then linked
 * under a temporary name and renamed over the target, after which the
 * directory is flushed. A process killed half-way leaves nothing that carries
 * the target's name (the unnamed file vanishes with it). On a file system
 * without unnamed files the copy is written under a name beginning with
 * kTempPrefix and renamed the same way.
 *
 * Extended attributes are the "user." attributes of Linux, shown without the
 * prefix, as an FEA2LIST (kqz/dos_file.h) that EaList encodes and decodes.
 */
#include "drive.h"
#include "fault.h"
#include "optical.h"

#include "kqz/counters.h"
#include "kqz/bytes.h"
#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kqz::file {
namespace {

using drive::FromErrno;
using drive::Place;
using drive::Resolve;

// Names that begin with this are temporary everywhere below: DosFindFirst leaves them out of
// listings, KqzCommitCopy accepts no other source, and KqzRemoveCopyLeftovers looks for them. What
// follows the prefix is the writer's process id, a dot and a counter, so a change of that form in
// PendingFile must be made in the clean-up too.
constexpr const char *kTempPrefix = KQZ_COPY_TEMP_PREFIX;
constexpr const char *kUserPrefix = "user.";
constexpr ULONG kEmptyEaList = 4; // the list's own byte count

// --- handles ---------------------------------------------------------------

// Each handle keeps the path it was opened with, which the fault seam
// matches its rules against.
class HandleTable {
public:
    // Takes over the descriptor; the table then holds it until Remove hands it back. 0 is never
    // issued: counting starts at 1 and a wrapped counter goes back to 1, so DosOpen can use 0 for
    // "no handle".
    HFILE Add(int fd, const char *path)
    {
        std::lock_guard lock(mutex_);
        HFILE h = next_++;
        if (next_ == 0)
            next_ = 1;
        fds_[h] = {fd, path};
        return h;
    }
    // Answers -1 for an id the table does not hold, which the file calls turn into
    // ERROR_INVALID_HANDLE before they touch a descriptor.
    int Find(HFILE h)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(h);
        return it == fds_.end() ? -1 : it->second.fd;
    }
    // Returns a copy made under the lock, so the text stays valid even if another thread closes
    // the handle meanwhile. An unknown handle gives an empty string.
    std::string PathOf(HFILE h)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(h);
        return it == fds_.end() ? std::string() : it->second.path;
    }
    // Forgets the id and passes the descriptor to the caller, who must close it. Of two threads
    // closing the same handle only one gets the descriptor; the other gets -1.
    int Remove(HFILE h)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(h);
        if (it == fds_.end())
            return -1;
        int fd = it->second.fd;
        fds_.erase(it);
        return fd;
    }

private:
    struct Open {
        int fd = -1;
        std::string path;
    };
    // Guards both the map and the counter; every method takes it.
    std::mutex mutex_;
    std::unordered_map<HFILE, Open> fds_;
    HFILE next_ = 1;
};

// One table for the whole process, built on first use; C++ makes that construction happen once
// even when several threads arrive together.
HandleTable &Handles()
{
    static HandleTable table;
    return table;
}

// --- dates and attributes --------------------------------------------------

FDATE ToFDate(time_t t)
{
    struct tm tm {};
    localtime_r(&t, &tm);
    // The year field has seven bits and counts from 1980, so years outside 1980 to 2107 are held
    // at the nearest end instead of spilling into other bits.
    int year = std::clamp(tm.tm_year + 1900 - 1980, 0, 127);
    // Day in bits 0-4, month in bits 5-8, year in bits 9-15. 15 March 2024 gives 15 | 3 << 5 | 44
    // << 9 = 15 + 96 + 22528 = 22639.
    return FDATE{static_cast<uint16_t>(tm.tm_mday | (tm.tm_mon + 1) << 5 | year << 9)};
}

FTIME ToFTime(time_t t)
{
    struct tm tm {};
    localtime_r(&t, &tm);
    // Seconds are stored halved, so an odd second is lost: 13:45:31 gives 15 | 45 << 5 | 13 << 11
    // = 28079, which reads back as 13:45:30.
    return FTIME{static_cast<uint16_t>(tm.tm_sec / 2 | tm.tm_min << 5 | tm.tm_hour << 11)};
}

// The inverse of ToFDate and ToFTime, also in local time. The month goes from 1-12 to the 0-11 of
// struct tm, and the year from a 1980 base to a 1900 base, hence the 80: a field of 44 becomes
// tm_year 124, the year 2024.
time_t FromFDateTime(FDATE d, FTIME t)
{
    struct tm tm {};
    tm.tm_mday = d.usDate & 0x1F;
    tm.tm_mon = ((d.usDate >> 5) & 0x0F) - 1;
    tm.tm_year = (d.usDate >> 9) + 80;
    tm.tm_sec = (t.usTime & 0x1F) * 2;
    tm.tm_min = (t.usTime >> 5) & 0x3F;
    tm.tm_hour = t.usTime >> 11;
    // Leaves it to mktime to find out whether daylight saving time held on that date; a fixed 0
    // would shift summer times by an hour.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Derives the attributes from the mode bits alone. A file counts as read-only when nobody at all
// may write it, so 0444 is read-only while 0464 is not. Hidden and system are never reported, and
// everything that is no directory is marked archived.
ULONG Attributes(const struct stat &st)
{
    ULONG attr = S_ISDIR(st.st_mode) ? FILE_DIRECTORY : FILE_ARCHIVED;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attr |= FILE_READONLY;
    return attr;
}

FILESTATUS3 Status(const struct stat &st)
{
    FILESTATUS3 fs{};
    fs.fdateCreation = ToFDate(st.st_ctime);
    fs.ftimeCreation = ToFTime(st.st_ctime);
    fs.fdateLastAccess = ToFDate(st.st_atime);
    fs.ftimeLastAccess = ToFTime(st.st_atime);
    fs.fdateLastWrite = ToFDate(st.st_mtime);
    fs.ftimeLastWrite = ToFTime(st.st_mtime);
    // A directory's st_size is a matter of its file system and not of its contents, so 0 is
    // reported instead.
    fs.cbFile = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // Linux counts st_blocks in units of 512 bytes whatever the block size of the file system. A
    // sparse file can therefore show less allocated than its size.
    fs.cbFileAlloc = static_cast<uint64_t>(st.st_blocks) * 512;
    fs.attrFile = Attributes(st);
    return fs;
}

// The permission bits of a file with these attributes, from its current ones.
mode_t ModeFor(mode_t current, ULONG attr)
{
    // Keeps the permission, set-id and sticky bits and drops the file type, which chmod does not
    // take.
    mode_t mode = current & 07777;
    if (attr & FILE_READONLY)
        return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    // Clearing read-only gives write permission back to the owner alone. 0664 made read-only
    // becomes 0444, and made writable again it becomes 0644: the group's bit is not remembered.
    return mode | S_IWUSR;
}

// Sets the dates of an open file from the record (0 fields are left).
int SetTimes(int fd, const FILESTATUS3 &fs)
{
    struct timespec ts[2];
    // UTIME_OMIT makes futimens keep a time and ignore its tv_sec, so a field the caller left at 0
    // needs no lookup of the present value.
    ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
    // Only the date decides whether a time is set. A time of 0 with a date is midnight of that
    // day; a time without a date is ignored. The creation fields of the record are not read at
    // all.
    if (fs.fdateLastAccess.usDate != 0) {
        ts[0].tv_sec = FromFDateTime(fs.fdateLastAccess, fs.ftimeLastAccess);
        ts[0].tv_nsec = 0;
    }
    if (fs.fdateLastWrite.usDate != 0) {
        ts[1].tv_sec = FromFDateTime(fs.fdateLastWrite, fs.ftimeLastWrite);
        ts[1].tv_nsec = 0;
    }
    return ::futimens(fd, ts);
}

// --- extended attributes ----------------------------------------------------

struct Ea {
    std::string name;
    std::string value;
    // Carried through Encode and Decode only. WriteEas does not store it, and ReadEas always gives
    // 0.
    uint8_t flags = 0;
};

// One encoder and one decoder of the FEA2LIST.
namespace ealist {
constexpr size_t kListHead = 4;    // ULONG cbList
constexpr size_t kNextOffset = 0;  // ULONG oNextEntryOffset
constexpr size_t kFlags = 4;       // BYTE fEA
constexpr size_t kNameLength = 5;  // BYTE cbName
constexpr size_t kValueLength = 6; // USHORT cbValue
constexpr size_t kName = 8;        // name, NUL, value
// Ties the start of the name to the end of the two-byte value length, so that one offset cannot be
// changed without the other.
static_assert(kName == kValueLength + 2);

// Bytes one entry takes: the fixed head, the name with its NUL, the value, rounded up to a
// multiple of 4 so the next entry starts aligned. A 3-byte name with a 5-byte value needs 8 + 3 +
// 1 + 5 = 17 and so takes 20.
size_t EntrySize(const Ea &ea)
{
    return (kName + ea.name.size() + 1 + ea.value.size() + 3) & ~size_t{3};
}

// Bytes Encode will write for the same list, the leading count included; an empty list takes just
// that count, 4 bytes.
size_t Size(const std::vector<Ea> &eas)
{
    size_t n = kListHead;
    for (const Ea &ea : eas)
        n += EntrySize(ea);
    return n;
}

// Writes the whole list without checking room: out must hold Size(eas) bytes, which
// DosQueryPathInfo verifies first. Name and value lengths are cut to one and two bytes, which fits
// what ReadEas delivers, since it skips values above 0xFFFF and Linux limits attribute names to
// 255 bytes.
void Encode(const std::vector<Ea> &eas, uint8_t *out)
{
    bytes::PutLe32(out, static_cast<uint32_t>(Size(eas)));
    size_t at = kListHead;
    for (size_t i = 0; i < eas.size(); ++i) {
        const Ea &ea = eas[i];
        size_t size = EntrySize(ea);
        // Zeroing the entry first supplies the NUL after the name and keeps stale bytes of the
        // caller's buffer out of the padding.
        std::memset(out + at, 0, size);
        // The offset counts from the start of this entry to the next; 0 marks the last one, which
        // is where Decode stops.
        bytes::PutLe32(out + at + kNextOffset, i + 1 < eas.size() ? static_cast<uint32_t>(size) : 0);
        out[at + kFlags] = ea.flags;
        out[at + kNameLength] = static_cast<uint8_t>(ea.name.size());
        bytes::PutLe16(out + at + kValueLength, static_cast<uint16_t>(ea.value.size()));
        std::memcpy(out + at + kName, ea.name.data(), ea.name.size());
        std::memcpy(out + at + kName + ea.name.size() + 1, ea.value.data(), ea.value.size());
        at += size;
    }
}

// Appends the entries of a list to eas. False means the list is shorter than its own count or an
// entry runs past the end; entries read before that point stay in eas, so a caller must not use it
// after a false.
bool Decode(const uint8_t *in, size_t cb, std::vector<Ea> &eas)
{
    if (cb < kListHead)
        return false;
    // The smaller of the list's own count and the size given bounds every later read.
    size_t total = std::min<size_t>(bytes::GetLe32(in), cb);
    size_t at = kListHead;
    // Without room for another fixed head the walk ends successfully, so a list holding nothing
    // but its count decodes to no entries.
    while (at + kName <= total) {
        size_t nameLen = in[at + kNameLength];
        size_t valueLen = bytes::GetLe16(in + at + kValueLength);
        if (at + kName + nameLen + 1 + valueLen > total)
            return false;
        Ea ea;
        ea.flags = in[at + kFlags];
        ea.name.assign(reinterpret_cast<const char *>(in + at + kName), nameLen);
        ea.value.assign(reinterpret_cast<const char *>(in + at + kName + nameLen + 1), valueLen);
        eas.push_back(std::move(ea));
        uint32_t next = bytes::GetLe32(in + at + kNextOffset);
        if (next == 0)
            break;
        at += next;
    }
    return true;
}
} // namespace ealist

// Collects the "user." attributes and never reports an error: a file system without attributes, or
// a file with none, gives an empty list, and an attribute that cannot be read is left out.
std::vector<Ea> ReadEas(int fd)
{
    std::vector<Ea> eas;
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n <= 0)
        return eas;
    std::string names(static_cast<size_t>(n), '\0');
    // The first call only asked for the size. The names may have changed since, so the second
    // result is what counts, and the buffer is cut to it.
    n = ::flistxattr(fd, names.data(), names.size());
    if (n <= 0)
        return eas;
    names.resize(static_cast<size_t>(n));
    // The kernel returns the names one after another, each ended by a NUL, so a step is the name's
    // length plus 1.
    for (size_t at = 0; at < names.size();) {
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.rfind(kUserPrefix, 0) != 0)
            continue;
        ssize_t len = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        // The FEA2LIST has two bytes for a value's length, so a value above 65535 bytes cannot be
        // shown and is passed over.
        if (len < 0 || len > 0xFFFF)
            continue;
        std::string value(static_cast<size_t>(len), '\0');
        len = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        // An attribute that grew between the two calls no longer fits and fails here; it is
        // skipped, not cut short.
        if (len < 0)
            continue;
        value.resize(static_cast<size_t>(len));
        eas.push_back({name.substr(std::strlen(kUserPrefix)), value, 0});
    }
    return eas;
}

// Returns 0 or the errno of the first attribute that failed. Those written before it remain, so
// the callers throw the whole file away on an error that matters to them.
int WriteEas(int fd, const std::vector<Ea> &eas)
{
    for (const Ea &ea : eas) {
        std::string name = kUserPrefix + ea.name;
        if (::fsetxattr(fd, name.c_str(), ea.value.data(), ea.value.size(), 0) != 0)
            return errno;
    }
    return 0;
}

// Opens an existing entry (file or directory) read-only, without following a link.
int OpenEntry(const Place &place, int flags)
{
    // A drive root has no last component to open, so the directory descriptor itself is reopened
    // through ".".
    if (place.IsDriveRoot())
        return ::openat(place.parent.Get(), ".", flags | O_CLOEXEC);
    return ::openat(place.parent.Get(), place.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

// Looks at the entry itself and refuses a symbolic link with ERROR_ACCESS_DENIED, so its callers
// see only what truly lies at the place.
APIRET StatPlace(const Place &place, struct stat &st)
{
    const char *name = place.IsDriveRoot() ? "." : place.leaf.c_str();
    if (::fstatat(place.parent.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FromErrno(errno);
    if (S_ISLNK(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// --- copies ----------------------------------------------------------------

// A file being written that takes its name only when committed.
class PendingFile {
public:
    // Creates the file in dirfd for the final name leaf.
    int Create(int dirfd, const std::string &leaf, mode_t mode)
    {
        dirfd_ = dirfd;
        leaf_ = leaf;
        // O_EXCL is left out on purpose: with O_TMPFILE it would forbid the linkat in Commit that
        // gives the file its name. While temp_ is empty the file has no name.
        fd_.Reset(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd_)
            return 0;
        // These three are the answers of kernels or file systems that do not offer O_TMPFILE; they
        // lead to the named file below. Any other error, such as a full disk or missing
        // permission, would strike that way too and is returned.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Process 4321 with the counter at 7 gives the prefix followed by "4321.7". The
            // process id keeps running processes apart, the counter the copies within one process.
            temp_ = kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(Counter()++);
            // O_EXCL makes a name already in use fail with EEXIST instead of opening another
            // copy's file; the loop then tries the next number.
            fd_.Reset(::openat(dirfd, temp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode));
            if (fd_)
                return 0;
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }
    int Fd() const { return fd_.Get(); }
    // Flushes the file, gives it the final name (replacing an existing file
    // when asked) and flushes the directory.
    int Commit(bool replace)
    {
        // The contents must reach the disk before the name does. Renamed first, a power failure
        // could leave the target's name on an empty or partial file.
        if (::fsync(fd_.Get()) != 0)
            return errno;
        counters::Add(counters::Counter::kFileSyncs);
        // Only an unnamed file needs linking; one from the fallback in Create has its temporary
        // name already. The detour through a temporary name is needed because linkat cannot
        // replace an existing file, while a rename can, in one step.
        if (temp_.empty()) {
            for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
                std::string name = kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(Counter()++);
                // The link is made through the descriptor's entry in /proc, followed with
                // AT_SYMLINK_FOLLOW, which an unprivileged process may use as well.
                std::string proc = "/proc/self/fd/" + std::to_string(fd_.Get());
                if (::linkat(AT_FDCWD, proc.c_str(), dirfd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    temp_ = name;
                else if (errno != EEXIST)
                    return errno;
            }
            if (temp_.empty())
                return EEXIST;
        }
        // Without replace the kernel itself refuses an existing target with EEXIST, so no gap lies
        // between a check and the rename.
        unsigned flags = replace ? 0 : RENAME_NOREPLACE;
        if (::renameat2(dirfd_, temp_.c_str(), dirfd_, leaf_.c_str(), flags) != 0)
            return errno;
        // The temporary name is gone once the rename succeeds; clearing it keeps the destructor
        // from unlinking it.
        temp_.clear();
        // From here on the target already carries the new file, so an EIO from closing or from the
        // directory flush does not mean that the old one is still in place.
        if (!fd_.Close())
            return EIO;
        return drive::SyncDir(dirfd_) == NO_ERROR ? 0 : EIO;
    }
    ~PendingFile()
    {
        if (!temp_.empty())
            ::unlinkat(dirfd_, temp_.c_str(), 0);
    }

private:
    static std::atomic<unsigned> &Counter()
    {
        static std::atomic<unsigned> counter{0};
        return counter;
    }
    int dirfd_ = -1;
    std::string leaf_;
    std::string temp_;
    UniqueFd fd_;
};

// Copies from the present position of the source to its end and leaves the position there, so
// whoever copies the same descriptor twice has to rewind it in between. Returns 0 or an errno.
int CopyData(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        // A write may take only part of the block, so the rest is offered again until all n bytes
        // are out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

// Whether a copy may replace the file at a place, as the system would let it
// be overwritten: not a read-only file, nor a program running from the file.
APIRET MayReplace(const Place &to)
{
    struct stat st {};
    // A target that is missing, or is no regular file, is no matter for this check; the copy
    // itself then succeeds or fails.
    if (::fstatat(to.parent.Get(), to.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return NO_ERROR;
    // Asked explicitly because a rename depends on the directory's permissions and not on the
    // file's, and would replace a read-only file without complaint.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return ERROR_ACCESS_DENIED;
    // Opened for writing and closed at once, nothing written: only the answer counts.
    UniqueFd probe(
        ::openat(to.parent.Get(), to.leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    // Linux answers ETXTBSY when a file that is being executed is opened for writing. Other
    // failures of the probe are ignored here, since the copy never writes into the old file.
    return !probe && errno == ETXTBSY ? ERROR_SHARING_VIOLATION : NO_ERROR;
}

// Copies one file into dirfd/leaf; no one but its owner may write the copy.
int CopyFileTo(int srcfd, const struct stat &st, int dirfd, const std::string &leaf, bool replace)
{
    PendingFile target;
    // Starts out private to the owner, so nobody else can read a half-written copy; the final mode
    // is set just before the commit.
    if (int err = target.Create(dirfd, leaf, S_IRUSR | S_IWUSR))
        return err;
    if (int err = CopyData(srcfd, target.Fd()))
        return err;
    // Attributes come before the mode, because setting a "user." attribute needs write permission
    // on the file, which a read-only source's mode would take away. A target file system without
    // attributes (ENOTSUP) does not fail the copy; it just arrives without them.
    if (int err = WriteEas(target.Fd(), ReadEas(srcfd)); err != 0 && err != ENOTSUP)
        return err;
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    // The times are set after the last write, which would otherwise change the modification time
    // again. The mask 0755 drops write permission for group and others along with the set-id bits:
    // 0666 becomes 0644, 0775 becomes 0755.
    if (::futimens(target.Fd(), ts) != 0 || ::fchmod(target.Fd(), st.st_mode & 0755) != 0)
        return errno;
    return target.Commit(replace);
}

// Copies the contents of srcdir into dirfd/leaf, calling itself for subdirectories and CopyFileTo
// for files. The first error ends it, and what was copied up to then stays: each file is
// all-or-nothing, the tree is not.
int CopyTree(int srcdir, int dirfd, const std::string &leaf, bool replace)
{
    // An existing directory is accepted even without replace, and the trees are merged; without
    // replace it is then the first file already present that ends the copy with EEXIST.
    if (::mkdirat(dirfd, leaf.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return errno;
    // O_DIRECTORY and O_NOFOLLOW make this fail when the name that already existed is a file or a
    // link.
    UniqueFd target(::openat(dirfd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target)
        return errno;
    // Opened anew because a directory stream takes its descriptor over and closes it, while srcdir
    // belongs to the caller and is still needed for the entries.
    UniqueFd listing(::openat(srcdir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listing ? ::fdopendir(listing.Release()) : nullptr;
    if (dir == nullptr)
        return errno;
    std::vector<std::string> names;
    while (struct dirent *de = ::readdir(dir)) {
        std::string name = de->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // The order of readdir is up to the file system; sorting makes the order of copying, and so
    // the state after an error, the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(srcdir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(::openat(srcdir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub)
                return errno;
            if (int err = CopyTree(sub.Get(), target.Get(), name, replace))
                return err;
        } else if (S_ISREG(st.st_mode)) {
            UniqueFd src(::openat(srcdir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!src)
                return errno;
            if (int err = CopyFileTo(src.Get(), st, target.Get(), name, replace))
                return err;
        }
        // anything else (a link, a device) is not copied: it could lead out of the drive
    }
    // Flushes the names made in this directory; the directory's own name is flushed by the level
    // above, or by DosCopy for the topmost one.
    return drive::SyncDir(target.Get()) == NO_ERROR ? 0 : EIO;
}

// --- searches ----------------------------------------------------------------

bool Matches(const char *pattern, const char *name)
{
    // By the DOS custom "*.*" means every name, also one without a dot, which the general match
    // below would refuse.
    if (std::strcmp(pattern, "*.*") == 0)
        return true;
    // Iterative wildcard match: '*' any run, '?' one character; letters of
    // either case alike, as the system's file systems match names.
    const auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    // Remember the last '*' and where its run began. On a mismatch the star takes one more byte
    // and matching resumes. "a*c" on "abcc": the star first takes nothing, then "b", then "bc",
    // after which the last "c" fits. One star is enough to remember, as an earlier one never needs
    // to grow again.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern != '*' && same(*pattern, *name))) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest, so "ab*" fits "ab"; anything else left over means the
    // name was too short.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// A search is a snapshot: DosFindFirst gathers all matching entries at once and DosFindNext only
// moves next forward, so files created or deleted in between do not alter the result.
struct Search {
    std::vector<FILEFINDBUF3> entries;
    size_t next = 0;
    std::string spec; // as the caller gave it, for the fault seam
};

class SearchTable {
public:
    HDIR Add(Search s)
    {
        std::lock_guard lock(mutex_);
        HDIR h = next_++;
        // HDIR_CREATE has a meaning of its own in the interface, so it is not handed out as a
        // handle; numbering goes back to 2 instead.
        if (next_ == HDIR_CREATE)
            next_ = 2;
        searches_[h] = std::move(s);
        return h;
    }
    // Fills up to *pc entries; false for an unknown handle.
    bool Fill(HDIR h, void *buf, ULONG cb, ULONG *pc, APIRET &rc)
    {
        std::lock_guard lock(mutex_);
        auto it = searches_.find(h);
        if (it == searches_.end())
            return false;
        Search &s = it->second;
        // A count of 0 is treated as a request for one entry.
        ULONG want = std::max<ULONG>(*pc, 1), got = 0;
        auto *out = static_cast<uint8_t *>(buf);
        // The distance between records in the buffer, rounded to a multiple of 4. Records have a
        // fixed size whatever the length of the name.
        constexpr size_t kEntry = (sizeof(FILEFINDBUF3) + 3) & ~size_t{3};
        // An entry is taken off the search only when it fits. With records of 300 bytes, a buffer
        // of 700 gets two; the third is kept for the next call.
        while (got < want && s.next < s.entries.size() && (got + 1) * kEntry <= cb) {
            FILEFINDBUF3 e = s.entries[s.next++];
            e.oNextEntryOffset = 0;
            if (got > 0) {
                // The record before is linked only once it has a successor, so the last one always
                // keeps offset 0. Copying through a local with memcpy makes no demand on the
                // alignment of the caller's buffer.
                FILEFINDBUF3 prev;
                std::memcpy(&prev, out + (got - 1) * kEntry, sizeof prev);
                prev.oNextEntryOffset = kEntry;
                std::memcpy(out + (got - 1) * kEntry, &prev, sizeof prev);
            }
            std::memcpy(out + got * kEntry, &e, sizeof e);
            ++got;
        }
        *pc = got;
        // No record delivered has two causes: entries remain but the buffer cannot hold even one,
        // or the search is used up. In the first case the caller can repeat the call with a larger
        // buffer and loses nothing.
        rc = got > 0 ? NO_ERROR : (s.next < s.entries.size() ? ERROR_BUFFER_OVERFLOW : ERROR_NO_MORE_FILES);
        return true;
    }
    bool Remove(HDIR h)
    {
        std::lock_guard lock(mutex_);
        return searches_.erase(h) == 1;
    }
    std::string SpecOf(HDIR h)
    {
        std::lock_guard lock(mutex_);
        auto it = searches_.find(h);
        return it == searches_.end() ? std::string() : it->second.spec;
    }

private:
    std::mutex mutex_;
    std::unordered_map<HDIR, Search> searches_;
    HDIR next_ = 2;
};

// The process-wide table of open searches, built on first use like the one in Handles().
SearchTable &Searches()
{
    static SearchTable table;
    return table;
}

// Whether an entry of these attributes answers a search of flAttribute: the
// "may have" bits (low byte) admit hidden, system and directory entries, the
// "must have" bits (high byte) demand theirs.
bool Admitted(ULONG attr, ULONG flAttribute)
{
    ULONG must = (flAttribute >> 8) & 0x37u;
    // What is demanded is also allowed, so a caller need not set the same bit in both bytes.
    // FILE_DIRECTORY in the low byte gives files and directories; in the high byte it gives
    // directories only.
    ULONG may = (flAttribute & 0x37u) | must;
    if ((attr & must) != must)
        return false;
    // Only these three keep an entry out when they were not asked for; read-only and archived
    // entries pass without being named.
    ULONG special = attr & (FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM);
    return (special & ~may) == 0;
}

} // namespace
} // namespace kqz::file

using namespace kqz::file;
using kqz::UniqueFd;
using kqz::drive::FromErrno;
using kqz::drive::Place;
using kqz::drive::Resolve;
using kqz::fault::Call;

namespace {

// What a rule of the fault seam makes a call on an open file answer.
APIRET FaultOnHandle(Call call, HFILE hf)
{
    // The flag is tested before PathOf, so that without any rule a read or write is spared the
    // second lock and the copy of the path.
    return kqz::fault::g_anyRule.load(std::memory_order_relaxed) ? kqz::fault::Check(call, Handles().PathOf(hf).c_str())
                                                                 : NO_ERROR;
}

// Resolves a path whose file or folder a call will change: never on a CD drive.
APIRET ResolveToChange(const char *path, Place &place)
{
    // The write-protect answer comes only after the path has resolved, so a bad path is reported
    // as such on a CD drive too.
    if (APIRET rc = Resolve(path, place); rc != NO_ERROR)
        return rc;
    return kqz::drive::ReadOnlyDrive(place.drive) ? ERROR_WRITE_PROTECT : NO_ERROR;
}

// The open itself, resolved beneath the drive.
APIRET OpenFile(const char *pszFileName, HFILE *phf, ULONG *pulAction, ULONG ulAttribute, ULONG fsOpenFlags,
                ULONG fsOpenMode, EAOP2 *peaop2)
{
    Place place;
    if (APIRET rc = Resolve(pszFileName, place); rc != NO_ERROR)
        return rc;
    if (place.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    int access = fsOpenMode & 0x7;
    // Any access value other than the two that write is opened read-only.
    int flags = access == OPEN_ACCESS_READWRITE ? O_RDWR : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY : O_RDONLY;
    flags |= O_NOFOLLOW | O_CLOEXEC;
    // O_DSYNC makes each write return only after its data has reached the device.
    if (fsOpenMode & OPEN_FLAGS_WRITE_THROUGH)
        flags |= O_DSYNC;
    ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;
    // On a CD drive only a plain read of an existing file passes. Even a request to fail or
    // replace if the file exists is refused here, before anything is opened.
    if (kqz::drive::ReadOnlyDrive(place.drive) &&
        (access != OPEN_ACCESS_READONLY || ifExists != OPEN_ACTION_OPEN_IF_EXISTS))
        return ERROR_WRITE_PROTECT;
    const int dirfd = place.parent.Get();
    const char *leaf = place.leaf.c_str();
    // Tried without O_CREAT first, so an existing file and a new one take separate paths and the
    // action reported to the caller is the one that happened.
    int fd = ::openat(dirfd, leaf, flags);
    if (fd >= 0) {
        struct stat st {};
        // Linux opens a directory for reading without objection, so it has to be recognised here.
        // An open for writing has failed with EISDIR already.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return ERROR_ACCESS_DENIED;
        }
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) {
            ::close(fd);
            return ERROR_OPEN_FAILED;
        }
        if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
            if (::ftruncate(fd, 0) != 0) {
                int err = errno;
                ::close(fd);
                return FromErrno(err);
            }
            *pulAction = FILE_TRUNCATED;
        } else {
            *pulAction = FILE_EXISTED;
        }
        *phf = Handles().Add(fd, pszFileName);
        return NO_ERROR;
    }
    // Only a missing file may go on to be created; a link, for instance, fails with ELOOP because
    // of O_NOFOLLOW and stops here.
    if (errno != ENOENT)
        return FromErrno(errno);
    if (ifNew != OPEN_ACTION_CREATE_IF_NEW)
        return ERROR_OPEN_FAILED;
    // A read with "open if it exists, else create" passed the earlier check on a CD drive, and
    // only now turns out to need a write.
    if (kqz::drive::ReadOnlyDrive(place.drive))
        return ERROR_WRITE_PROTECT;
    mode_t mode = (ulAttribute & FILE_READONLY) ? S_IRUSR : (S_IRUSR | S_IWUSR);
    // A read-only file is created with write access for this handle only.
    fd = ::openat(dirfd, leaf, flags | O_CREAT | O_EXCL, mode);
    // EEXIST means another process created the name between the two opens. O_EXCL makes that an
    // error, not a silent open of a file reported as created.
    if (fd < 0)
        return errno == EEXIST ? ERROR_OPEN_FAILED : FromErrno(errno, ERROR_PATH_NOT_FOUND);
    if (peaop2 != nullptr && peaop2->fpFEA2List != nullptr) {
        // A file whose attributes cannot all be stored is closed and unlinked again, so the caller
        // does not find one lacking part of what it asked for.
        std::vector<Ea> eas;
        auto *list = static_cast<const uint8_t *>(peaop2->fpFEA2List);
        if (!ealist::Decode(list, kqz::bytes::GetLe32(list), eas) || WriteEas(fd, eas) != 0) {
            ::close(fd);
            ::unlinkat(dirfd, leaf, 0);
            return ERROR_EAS_DIDNT_FIT;
        }
    }
    kqz::drive::SyncDir(dirfd);
    *pulAction = FILE_CREATED;
    *phf = Handles().Add(fd, pszFileName);
    return NO_ERROR;
}

} // namespace

APIRET DosOpen(const char *pszFileName, HFILE *phf, ULONG *pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, EAOP2 *peaop2)
{
    (void)cbFile;
    if (phf == nullptr || pulAction == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phf = 0;
    // The fault rule answers before the optical layer is asked, so an open failed by a rule never
    // loads a platter.
    if (APIRET rc = kqz::fault::Check(Call::kOpen, pszFileName); rc != NO_ERROR)
        return rc;
    // A probe loads its platter before the open; an open that then fails
    // gives the load back.
    bool probe = false;
    if (APIRET rc = kqz::optical::BeforeOpen(pszFileName, &probe); rc != NO_ERROR)
        return rc;
    APIRET rc = OpenFile(pszFileName, phf, pulAction, ulAttribute, fsOpenFlags, fsOpenMode, peaop2);
    if (probe) {
        // Each successful BeforeOpen that set probe is followed by one of these two calls, so the
        // optical layer can pair every load with an open handle or give it back.
        if (rc == NO_ERROR)
            kqz::optical::ProbeOpened(pszFileName, *phf);
        else
            kqz::optical::ProbeOpenFailed(pszFileName);
    }
    return rc;
}

// Reads until the request is filled or the file ends. Reaching the end is no error: 100 bytes
// asked from a file with 30 left give NO_ERROR and a count of 30, and the next call gives 0.
APIRET DosRead(HFILE hf, void *pBuffer, ULONG cbRead, ULONG *pcbActual)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (pcbActual == nullptr || (pBuffer == nullptr && cbRead > 0))
        return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    if (APIRET rc = FaultOnHandle(Call::kRead, hf); rc != NO_ERROR)
        return rc;
    auto *p = static_cast<char *>(pBuffer);
    while (*pcbActual < cbRead) {
        ssize_t n = ::read(fd, p + *pcbActual, cbRead - *pcbActual);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes read before the failure stay counted in *pcbActual, and the file position has
            // moved past them.
            return kqz::drive::FromReadErrno(errno);
        }
        if (n == 0)
            break;
        *pcbActual += static_cast<ULONG>(n);
    }
    return NO_ERROR;
}

// Repeats partial writes until everything is out, so NO_ERROR means all cbWrite bytes were taken;
// after an error *pcbActual tells how many were.
APIRET DosWrite(HFILE hf, const void *pBuffer, ULONG cbWrite, ULONG *pcbActual)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (pcbActual == nullptr || (pBuffer == nullptr && cbWrite > 0))
        return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    if (APIRET rc = FaultOnHandle(Call::kWrite, hf); rc != NO_ERROR)
        return rc;
    auto *p = static_cast<const char *>(pBuffer);
    while (*pcbActual < cbWrite) {
        ssize_t n = ::write(fd, p + *pcbActual, cbWrite - *pcbActual);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kqz::drive::FromWriteErrno(errno);
        }
        *pcbActual += static_cast<ULONG>(n);
    }
    // Reached only when the loop has written everything, so cbWrite is the true number; bytes of a
    // write that failed part-way are not counted.
    kqz::counters::Add(kqz::counters::Counter::kFileBytesWritten, cbWrite);
    return NO_ERROR;
}

APIRET DosResetBuffer(HFILE hf)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (APIRET rc = FaultOnHandle(Call::kResetBuffer, hf); rc != NO_ERROR)
        return rc;
    // Whatever the errno, the caller learns only that the data could not be written out.
    if (::fsync(fd) != 0)
        return ERROR_WRITE_FAULT;
    kqz::counters::Add(kqz::counters::Counter::kFileSyncs);
    return NO_ERROR;
}

APIRET DosClose(HFILE hf)
{
    // The id leaves the table before the descriptor is closed. The other way round, the kernel
    // could give the same number to a new file while the old handle still led to it. The handle is
    // gone even when close reports an error.
    int fd = Handles().Remove(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    kqz::optical::Closed(hf);
    return ::close(fd) == 0 ? NO_ERROR : ERROR_WRITE_FAULT;
}

APIRET DosSetFilePtr(HFILE hf, int64_t ib, ULONG method, uint64_t *pibActual)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0)
        return ERROR_INVALID_FUNCTION;
    if (APIRET rc = FaultOnHandle(Call::kSetFilePtr, hf); rc != NO_ERROR)
        return rc;
    off_t at = ::lseek(fd, static_cast<off_t>(ib), whence);
    // With whence known to be good, EINVAL means the position would fall before the start:
    // FILE_END with -10 on a file of 4 bytes asks for -6. Going beyond the end is allowed and does
    // not change the size.
    if (at < 0)
        return errno == EINVAL ? ERROR_NEGATIVE_SEEK : FromErrno(errno);
    if (pibActual != nullptr)
        *pibActual = static_cast<uint64_t>(at);
    return NO_ERROR;
}

APIRET DosSetFileSize(HFILE hf, uint64_t cbSize)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (APIRET rc = FaultOnHandle(Call::kSetFileSize, hf); rc != NO_ERROR)
        return rc;
    // Cuts the file or extends it with zeros; the handle's position stays where it was, even if
    // that is now beyond the end.
    return ::ftruncate(fd, static_cast<off_t>(cbSize)) == 0 ? NO_ERROR : FromErrno(errno);
}

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (pInfo == nullptr || ulInfoLevel != FIL_STANDARD)
        return ERROR_INVALID_PARAMETER;
    // The buffer is checked before the fault rules are asked, so a call with wrong arguments gets
    // the same answer whether or not a rule stands, and is not counted as a failure by one.
    if (cbInfo < sizeof(FILESTATUS3))
        return ERROR_BUFFER_OVERFLOW;
    if (APIRET rc = FaultOnHandle(Call::kQueryFileInfo, hf); rc != NO_ERROR)
        return rc;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return FromErrno(errno);
    FILESTATUS3 fs = Status(st);
    std::memcpy(pInfo, &fs, sizeof fs);
    return NO_ERROR;
}

APIRET DosSetFileInfo(HFILE hf, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo)
{
    int fd = Handles().Find(hf);
    if (fd < 0)
        return ERROR_INVALID_HANDLE;
    if (pInfo == nullptr || ulInfoLevel != FIL_STANDARD || cbInfo < sizeof(FILESTATUS3))
        return ERROR_INVALID_PARAMETER;
    if (APIRET rc = FaultOnHandle(Call::kSetFileInfo, hf); rc != NO_ERROR)
        return rc;
    FILESTATUS3 fs;
    std::memcpy(&fs, pInfo, sizeof fs);
    struct stat st {};
    // fstat supplies the mode bits the attributes do not cover, for ModeFor to keep. The three
    // steps run left to right and stop at the first failure; times already set are not put back
    // when the mode cannot be changed.
    if (::fstat(fd, &st) != 0 || SetTimes(fd, fs) != 0 || ::fchmod(fd, ModeFor(st.st_mode, fs.attrFile)) != 0)
        return FromErrno(errno);
    return NO_ERROR;
}

APIRET DosDelete(const char *pszFile)
{
    if (APIRET rc = kqz::fault::Check(Call::kDelete, pszFile); rc != NO_ERROR)
        return rc;
    Place place;
    if (APIRET rc = ResolveToChange(pszFile, place); rc != NO_ERROR)
        return rc;
    if (place.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    struct stat st {};
    if (::fstatat(place.parent.Get(), place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FromErrno(errno);
    // Directories have DosDeleteDir; a link is deleted as itself, its target untouched.
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    // The system refuses to delete a read-only file.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return ERROR_ACCESS_DENIED;
    if (::unlinkat(place.parent.Get(), place.leaf.c_str(), 0) != 0)
        return FromErrno(errno);
    // The file is already gone here, so an error means only that the directory could not be
    // flushed.
    return kqz::drive::SyncDir(place.parent.Get());
}

APIRET DosMove(const char *pszOld, const char *pszNew)
{
    // A rule on either path fails the move, the old name being asked first.
    for (const char *path : {pszOld, pszNew})
        if (APIRET rc = kqz::fault::Check(Call::kMove, path); rc != NO_ERROR)
            return rc;
    Place from, to;
    if (APIRET rc = ResolveToChange(pszOld, from); rc != NO_ERROR)
        return rc;
    if (APIRET rc = ResolveToChange(pszNew, to); rc != NO_ERROR)
        return rc;
    if (from.IsDriveRoot() || to.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    if (from.drive != to.drive)
        return ERROR_NOT_SAME_DEVICE;
    struct stat st {};
    // A missing source is recognised here, because ENOENT from the rename would not tell which of
    // the two sides it meant.
    if (::fstatat(from.parent.Get(), from.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FromErrno(errno);
    // Never replaces: an existing target makes the kernel refuse with EEXIST.
    if (::renameat2(from.parent.Get(), from.leaf.c_str(), to.parent.Get(), to.leaf.c_str(), RENAME_NOREPLACE) != 0)
        return FromErrno(errno, ERROR_PATH_NOT_FOUND);
    // The new name is flushed before the loss of the old one. Both flushes run even if the first
    // fails, and the first error is the one returned.
    APIRET rc = kqz::drive::SyncDir(to.parent.Get());
    APIRET rc2 = kqz::drive::SyncDir(from.parent.Get());
    return rc != NO_ERROR ? rc : rc2;
}

APIRET DosCopy(const char *pszSource, const char *pszTarget, ULONG ulOptions)
{
    if (ulOptions & DCPY_APPEND)
        return ERROR_INVALID_PARAMETER;
    for (const char *path : {pszSource, pszTarget})
        if (APIRET rc = kqz::fault::Check(Call::kCopy, path); rc != NO_ERROR)
            return rc;
    Place from, to;
    // Only the target is held to a writable drive, so copying from a CD works.
    if (APIRET rc = Resolve(pszSource, from); rc != NO_ERROR)
        return rc;
    if (APIRET rc = ResolveToChange(pszTarget, to); rc != NO_ERROR)
        return rc;
    if (to.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    struct stat st {};
    if (APIRET rc = StatPlace(from, st); rc != NO_ERROR)
        return rc;
    // Without DCPY_EXISTING the commit of each file refuses a name already in use.
    bool replace = (ulOptions & DCPY_EXISTING) != 0;
    int err = 0;
    if (S_ISDIR(st.st_mode)) {
        UniqueFd src(OpenEntry(from, O_RDONLY | O_DIRECTORY));
        err = src ? CopyTree(src.Get(), to.parent.Get(), to.leaf, replace) : errno;
        // CopyTree flushes the directories it fills, but the entry for the new top directory lies
        // in the parent, which has to be flushed here.
        if (err == 0)
            err = kqz::drive::SyncDir(to.parent.Get()) == NO_ERROR ? 0 : EIO;
    } else if (S_ISREG(st.st_mode)) {
        // Asked before any data is copied, so a large copy is not made in vain.
        if (replace)
            if (APIRET rc = MayReplace(to); rc != NO_ERROR)
                return rc;
        UniqueFd src(OpenEntry(from, O_RDONLY));
        err = src ? CopyFileTo(src.Get(), st, to.parent.Get(), to.leaf, replace) : errno;
    } else {
        return ERROR_ACCESS_DENIED;
    }
    return FromErrno(err, ERROR_PATH_NOT_FOUND);
}

// Gives the module's name a new file, from pszNewModule or, without one, from the module itself,
// after copying the old one to pszBackupModule if that is given. MayReplace is not consulted,
// since replacing a running module is the purpose: the rename leaves the running file's inode
// alone.
APIRET DosReplaceModule(const char *pszOldModule, const char *pszNewModule, const char *pszBackupModule)
{
    if (pszOldModule == nullptr)
        return ERROR_INVALID_PARAMETER;
    for (const char *path : {pszOldModule, pszNewModule, pszBackupModule})
        if (APIRET rc = kqz::fault::Check(Call::kReplaceModule, path); rc != NO_ERROR)
            return rc;
    Place old;
    if (APIRET rc = ResolveToChange(pszOldModule, old); rc != NO_ERROR)
        return rc;
    if (old.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    struct stat st {};
    if (::fstatat(old.parent.Get(), old.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    UniqueFd oldFd(OpenEntry(old, O_RDONLY | O_NOFOLLOW));
    if (!oldFd)
        return FromErrno(errno);
    if (pszBackupModule != nullptr) {
        Place backup;
        if (APIRET rc = ResolveToChange(pszBackupModule, backup); rc != NO_ERROR)
            return rc;
        if (backup.IsDriveRoot())
            return ERROR_ACCESS_DENIED;
        // The backup is complete and durable before the module's name is touched; if a later step
        // fails, it stays behind.
        if (int err = CopyFileTo(oldFd.Get(), st, backup.parent.Get(), backup.leaf, true))
            return FromErrno(err, ERROR_PATH_NOT_FOUND);
        // Making the backup left the descriptor at the end of the file. Without the rewind, a
        // module replaced by its own copy would end up empty.
        if (::lseek(oldFd.Get(), 0, SEEK_SET) != 0)
            return FromErrno(errno);
    }
    // The running copy keeps the file it was started from; the name gets a
    // new file (the module's own copy, or the new module), which may be written.
    UniqueFd srcFd;
    struct stat srcSt = st;
    if (pszNewModule != nullptr) {
        Place from;
        if (APIRET rc = Resolve(pszNewModule, from); rc != NO_ERROR)
            return rc;
        if (APIRET rc = StatPlace(from, srcSt); rc != NO_ERROR)
            return rc;
        if (!S_ISREG(srcSt.st_mode))
            return ERROR_ACCESS_DENIED;
        srcFd.Reset(OpenEntry(from, O_RDONLY));
        if (!srcFd)
            return FromErrno(errno);
    }
    const int src = srcFd ? srcFd.Get() : oldFd.Get();
    // Source and target may be the same file here: the copy goes to a new inode and takes the name
    // only when finished, so the source is never overwritten while it is read.
    return FromErrno(CopyFileTo(src, srcSt, old.parent.Get(), old.leaf, true), ERROR_PATH_NOT_FOUND);
}

APIRET DosCreateDir(const char *pszDir, EAOP2 *peaop2)
{
    (void)peaop2;
    if (APIRET rc = kqz::fault::Check(Call::kCreateDir, pszDir); rc != NO_ERROR)
        return rc;
    Place place;
    if (APIRET rc = ResolveToChange(pszDir, place); rc != NO_ERROR)
        return rc;
    if (place.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    // Only the owner gets access to the new directory, whatever its parent allows.
    if (::mkdirat(place.parent.Get(), place.leaf.c_str(), S_IRWXU) != 0)
        return FromErrno(errno, ERROR_PATH_NOT_FOUND);
    return kqz::drive::SyncDir(place.parent.Get());
}

APIRET DosDeleteDir(const char *pszDir)
{
    if (APIRET rc = kqz::fault::Check(Call::kDeleteDir, pszDir); rc != NO_ERROR)
        return rc;
    Place place;
    if (APIRET rc = ResolveToChange(pszDir, place); rc != NO_ERROR)
        return rc;
    if (place.IsDriveRoot())
        return ERROR_ACCESS_DENIED;
    // AT_REMOVEDIR makes this an rmdir: it refuses a file, and a directory that still has entries.
    if (::unlinkat(place.parent.Get(), place.leaf.c_str(), AT_REMOVEDIR) != 0)
        return FromErrno(errno, ERROR_PATH_NOT_FOUND);
    return kqz::drive::SyncDir(place.parent.Get());
}

// Reads the directory once, keeps the sorted matches in the SearchTable and delivers the first
// portion through the same Fill that DosFindNext uses. The last component of the path is the
// pattern. *phdir is set only on success, so after an error there is nothing to close.
APIRET DosFindFirst(const char *pszFileSpec, HDIR *phdir, ULONG flAttribute, void *pfindbuf, ULONG cbBuf,
                    ULONG *pcFileNames, ULONG ulInfoLevel)
{
    if (phdir == nullptr || pfindbuf == nullptr || pcFileNames == nullptr || ulInfoLevel != FIL_STANDARD)
        return ERROR_INVALID_PARAMETER;
    if (APIRET rc = kqz::fault::Check(Call::kFindFirst, pszFileSpec); rc != NO_ERROR)
        return rc;
    Place place;
    if (APIRET rc = Resolve(pszFileSpec, place); rc != NO_ERROR)
        return rc;
    if (place.IsDriveRoot())
        return ERROR_NO_MORE_FILES;
    UniqueFd listing(::openat(place.parent.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listing ? ::fdopendir(listing.Release()) : nullptr;
    if (dir == nullptr)
        return FromErrno(errno, ERROR_PATH_NOT_FOUND);
    Search search;
    search.spec = pszFileSpec;
    while (struct dirent *de = ::readdir(dir)) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
            continue;
        if (std::strncmp(de->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0)
            continue;
        // Names that would not fit the record's name field together with their NUL are left out,
        // not cut, as a shortened name would open nothing.
        if (!Matches(place.leaf.c_str(), de->d_name) || std::strlen(de->d_name) >= CCHMAXPATHCOMP)
            continue;
        struct stat st {};
        // An entry deleted since readdir saw it fails here and is skipped. Links are left out of
        // listings, in keeping with the calls that refuse to open them.
        if (::fstatat(place.parent.Get(), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        FILESTATUS3 fs = Status(st);
        if (!Admitted(fs.attrFile, flAttribute))
            continue;
        FILEFINDBUF3 e{};
        e.fdateCreation = fs.fdateCreation;
        e.ftimeCreation = fs.ftimeCreation;
        e.fdateLastAccess = fs.fdateLastAccess;
        e.ftimeLastAccess = fs.ftimeLastAccess;
        e.fdateLastWrite = fs.fdateLastWrite;
        e.ftimeLastWrite = fs.ftimeLastWrite;
        e.cbFile = fs.cbFile;
        e.cbFileAlloc = fs.cbFileAlloc;
        e.attrFile = fs.attrFile;
        e.cchName = static_cast<uint8_t>(std::strlen(de->d_name));
        // The extra byte is the NUL; cchName does not count it.
        std::memcpy(e.achName, de->d_name, e.cchName + 1u);
        search.entries.push_back(e);
    }
    ::closedir(dir);
    std::sort(search.entries.begin(), search.entries.end(),
              [](const FILEFINDBUF3 &a, const FILEFINDBUF3 &b) { return std::strcmp(a.achName, b.achName) < 0; });
    if (search.entries.empty()) {
        *pcFileNames = 0;
        return ERROR_NO_MORE_FILES;
    }
    HDIR h = Searches().Add(std::move(search));
    APIRET rc = NO_ERROR;
    Searches().Fill(h, pfindbuf, cbBuf, pcFileNames, rc);
    // At least one match exists at this point, so a failure means the buffer could not hold a
    // single record. The search is dropped, and the caller begins again with a larger buffer.
    if (rc != NO_ERROR) {
        Searches().Remove(h);
        return rc;
    }
    *phdir = h;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR hdir, void *pfindbuf, ULONG cbBuf, ULONG *pcFileNames)
{
    if (pfindbuf == nullptr || pcFileNames == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A handle that is no search is answered as such, rule or no rule.
    if (kqz::fault::g_anyRule.load(std::memory_order_relaxed))
        if (const std::string spec = Searches().SpecOf(hdir); !spec.empty())
            if (APIRET rc = kqz::fault::Check(Call::kFindNext, spec.c_str()); rc != NO_ERROR)
                return rc;
    APIRET rc = NO_ERROR;
    if (!Searches().Fill(hdir, pfindbuf, cbBuf, pcFileNames, rc))
        return ERROR_INVALID_HANDLE;
    return rc;
}

APIRET DosFindClose(HDIR hdir)
{
    return Searches().Remove(hdir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET DosQueryPathInfo(const char *pszPath, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo)
{
    if (pInfo == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (APIRET rc = kqz::fault::Check(Call::kQueryPathInfo, pszPath); rc != NO_ERROR)
        return rc;
    // The optical layer is asked before the path is resolved, and its error ends the query.
    if (APIRET rc = kqz::optical::BeforeQuery(pszPath); rc != NO_ERROR)
        return rc;
    Place place;
    if (APIRET rc = Resolve(pszPath, place); rc != NO_ERROR)
        return rc;
    struct stat st {};
    if (APIRET rc = StatPlace(place, st); rc != NO_ERROR)
        return rc;
    if (ulInfoLevel == FIL_STANDARD) {
        if (cbInfo < sizeof(FILESTATUS3))
            return ERROR_BUFFER_OVERFLOW;
        FILESTATUS3 fs = Status(st);
        // The mode bits on the disc may allow writing though the drive does not, so the attribute
        // is added here from the drive.
        if (kqz::drive::ReadOnlyDrive(place.drive))
            fs.attrFile |= FILE_READONLY;
        std::memcpy(pInfo, &fs, sizeof fs);
        return NO_ERROR;
    }
    // Attributes are read through a descriptor, so the two levels below need permission to open
    // the entry, while the standard level above manages with a stat.
    UniqueFd fd(OpenEntry(place, O_RDONLY));
    if (!fd)
        return FromErrno(errno);
    std::vector<Ea> eas = ReadEas(fd.Get());
    if (ulInfoLevel == FIL_QUERYEASIZE) {
        if (cbInfo < sizeof(FILESTATUS4))
            return ERROR_BUFFER_OVERFLOW;
        FILESTATUS4 fs{Status(st), static_cast<ULONG>(eas.empty() ? kEmptyEaList : ealist::Size(eas))};
        std::memcpy(pInfo, &fs, sizeof fs);
        return NO_ERROR;
    }
    if (ulInfoLevel == FIL_QUERYEASFROMLIST) {
        if (cbInfo < sizeof(EAOP2))
            return ERROR_BUFFER_OVERFLOW;
        auto *op = static_cast<EAOP2 *>(pInfo);
        auto *list = static_cast<uint8_t *>(op->fpFEA2List);
        if (list == nullptr)
            return ERROR_INVALID_PARAMETER;
        // The first ULONG of the caller's list gives its capacity on entry and is overwritten by
        // Encode with the bytes used. If the attributes need 24 bytes and the caller states 20,
        // nothing is written.
        if (kqz::bytes::GetLe32(list) < ealist::Size(eas))
            return ERROR_BUFFER_OVERFLOW;
        ealist::Encode(eas, list);
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

APIRET DosSetPathInfo(const char *pszPath, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo, ULONG flOptions)
{
    (void)flOptions;
    if (pInfo == nullptr || ulInfoLevel != FIL_STANDARD || cbInfo < sizeof(FILESTATUS3))
        return ERROR_INVALID_PARAMETER;
    if (APIRET rc = kqz::fault::Check(Call::kSetPathInfo, pszPath); rc != NO_ERROR)
        return rc;
    Place place;
    if (APIRET rc = ResolveToChange(pszPath, place); rc != NO_ERROR)
        return rc;
    struct stat st {};
    if (APIRET rc = StatPlace(place, st); rc != NO_ERROR)
        return rc;
    // Read access is enough: changing times and mode depends on owning the file, not on how it was
    // opened, so a read-only file can be made writable again.
    UniqueFd fd(OpenEntry(place, O_RDONLY));
    if (!fd)
        return FromErrno(errno);
    FILESTATUS3 fs;
    std::memcpy(&fs, pInfo, sizeof fs);
    if (SetTimes(fd.Get(), fs) != 0 || ::fchmod(fd.Get(), ModeFor(st.st_mode, fs.attrFile)) != 0)
        return FromErrno(errno);
    return NO_ERROR;
}

// Tries each directory of the semicolon-separated list in order and returns the first place that
// holds something other than a directory or link. A directory that does not resolve is passed
// over, but a fault rule on a candidate ends the search with its code.
APIRET DosSearchPath(ULONG flSearch, const char *pszPathList, const char *pszFile, char *pBuf, ULONG cbBuf)
{
    (void)flSearch;
    if (pszPathList == nullptr || pszFile == nullptr || pBuf == nullptr || cbBuf == 0)
        return ERROR_INVALID_PARAMETER;
    std::string_view list(pszPathList);
    while (!list.empty()) {
        size_t semi = list.find(';');
        std::string dir(list.substr(0, semi));
        // Drops the part just taken and its semicolon; after the last part, which has none, the
        // list becomes empty and the loop ends. "A;;B" yields "A", an empty part that is skipped,
        // and "B".
        list.remove_prefix(semi == std::string_view::npos ? list.size() : semi + 1);
        if (dir.empty())
            continue;
        if (dir.back() != '\\' && dir.back() != '/')
            dir += '\\';
        std::string candidate = dir + pszFile;
        if (APIRET rc = kqz::fault::Check(Call::kSearchPath, candidate.c_str()); rc != NO_ERROR)
            return rc;
        Place place;
        if (Resolve(candidate.c_str(), place) != NO_ERROR || place.IsDriveRoot())
            continue;
        struct stat st {};
        if (StatPlace(place, st) != NO_ERROR || S_ISDIR(st.st_mode))
            continue;
        // Equal is already too small because of the NUL: a path of 12 characters needs a buffer of
        // 13. The search does not go on to look for a shorter path.
        if (candidate.size() >= cbBuf)
            return ERROR_BUFFER_OVERFLOW;
        std::memcpy(pBuf, candidate.c_str(), candidate.size() + 1);
        return NO_ERROR;
    }
    return ERROR_FILE_NOT_FOUND;
}

// Raises the process's limit on open descriptors and never lowers it: a request at or below the
// present limit succeeds without change.
APIRET DosSetMaxFH(ULONG cFH)
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return ERROR_INVALID_PARAMETER;
    if (rl.rlim_cur >= cFH)
        return NO_ERROR;
    rl.rlim_cur = std::min<rlim_t>(cFH, rl.rlim_max);
    // With a soft limit of 1024 and a hard limit of 4096, a request for 8000 raises the soft limit
    // to 4096 and still answers ERROR_NOT_ENOUGH_MEMORY, since the number asked for was not
    // reached.
    return ::setrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur >= cFH ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

// Deletes temporary files in one directory whose writer no longer runs, as the process id in their
// name tells. Those of living processes are kept, for a copy may be under way.
APIRET KqzRemoveCopyLeftovers(const char *pszDir, ULONG *pcRemoved)
{
    if (pcRemoved)
        *pcRemoved = 0;
    if (!pszDir || !*pszDir)
        return ERROR_INVALID_PARAMETER;
    // A leaf inside the directory resolves the directory itself as its parent.
    std::string inside = pszDir;
    if (inside.back() != '\\' && inside.back() != '/')
        inside += '\\';
    // The leaf need not exist; it is never opened and only makes Resolve deliver the directory as
    // the parent.
    inside += "X";
    Place place;
    if (APIRET rc = Resolve(inside.c_str(), place); rc != NO_ERROR)
        return rc;
    // The place's descriptor only names the directory: it is opened to be read.
    const int fd = ::openat(place.parent.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return FromErrno(errno);
    }
    const size_t prefix = std::strlen(kTempPrefix);
    ULONG removed = 0;
    while (const dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (std::strncmp(name, kTempPrefix, prefix) != 0)
            continue;
        char *end = nullptr;
        // strtoul reports a number too large only through errno, which it does not reset on
        // success, so an old value has to be cleared first.
        errno = 0;
        // After the prefix "4321.7" reads as 4321 with end on the dot. A name without digits or
        // without the dot was not formed by PendingFile and is left alone.
        const unsigned long pid = std::strtoul(name + prefix, &end, 10);
        if (errno != 0 || end == name + prefix || *end != '.' || pid == 0 || pid > 0xFFFFFFFFul ||
            DosProcessState(static_cast<PID>(pid)) != PROCSTATE_DEAD)
            continue;
        // A file that cannot be deleted is simply not counted; the loop goes on with the next.
        if (::unlinkat(::dirfd(dir), name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (pcRemoved)
        *pcRemoved = removed;
    return NO_ERROR;
}

// Puts a finished temporary file in the place of the target, replacing what is there. Only the
// directory is flushed here, not the file's data, so a caller who needs the contents to survive a
// crash has to flush them first.
APIRET KqzCommitCopy(const char *pszTemp, const char *pszTarget)
{
    Place from, to;
    if (APIRET rc = Resolve(pszTemp, from); rc != NO_ERROR)
        return rc;
    if (APIRET rc = ResolveToChange(pszTarget, to); rc != NO_ERROR)
        return rc;
    // The source must carry the temporary prefix, so the call cannot be used to rename ordinary
    // files.
    if (from.IsDriveRoot() || to.IsDriveRoot() || from.leaf.rfind(kTempPrefix, 0) != 0)
        return ERROR_ACCESS_DENIED;
    struct stat a {
    }, b{};
    // Compares device and inode, not text, because two spellings can name one directory. Within a
    // single directory the rename is atomic and one flush covers both names.
    if (::fstat(from.parent.Get(), &a) != 0 || ::fstat(to.parent.Get(), &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino)
        return ERROR_NOT_SAME_DEVICE;
    if (::renameat(from.parent.Get(), from.leaf.c_str(), to.parent.Get(), to.leaf.c_str()) != 0)
        return FromErrno(errno);
    return kqz::drive::SyncDir(to.parent.Get());
}
