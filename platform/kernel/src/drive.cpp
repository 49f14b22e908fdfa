/*
 * Drives.
 *
 * A drive letter maps to a host directory: the one the root's drive table
 * names, else DRIVES/<letter> under the root. A path is checked as text first
 * (no "..", "." or empty component, no ':' but the drive's, no over-long
 * name), then resolved component by component beneath the drive's directory
 * with openat2(RESOLVE_BENEATH): a link that points out of the drive, or an
 * absolute link, fails there instead of being followed. Every call that
 * touches a name works on the parent directory's descriptor and the last
 * component, so what it changes is always the resolved place.
 *
 * The drive table and the label records are small files that every call
 * needs and that seldom change, so each process keeps what it parsed of them
 * and reads a file again only when its identity, size or times differ from
 * what they were at the read: a change by any process, an administrator's
 * edit, a medium inserted or ejected, is seen by the next call. A file
 * changed so recently that a second change could still carry the same times
 * (timestamps have a granularity) is read on every call until it settles.
 *
 * What a volume with a capacity in its label record holds is counted from
 * its files. A count over many files is kept for as long as the host file
 * system's free block and inode counts stay as they were at the count: any
 * file created, removed, grown or shrunk past a block changes them. A write
 * that stays inside blocks already allocated goes unseen until then, an error
 * below one block per file written; a small volume is counted on each call.
 */
#include "drive.h"

#include "kqz/counters.h"
#include "kqz/kqzroot.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <memory>
#include <pthread.h>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace kqz::drive {
namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::string RootDir()
{
    return KqzRootDir();
}

// What stat says of a file, to tell whether it changed since it was read.
struct FileStamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const FileStamp &o) const
    {
        auto same = [](const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return present == o.present && dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) &&
               same(ctime, o.ctime);
    }
};

FileStamp StampOf(const std::string &path)
{
    struct stat st {};
    FileStamp s;
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.present = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

// A file changed within this many seconds may change again without its
// times showing it (coarse timestamps): what was read of it is not kept.
constexpr time_t kSettleSeconds = 2;

bool Settled(const FileStamp &s)
{
    if (!s.present)
        return true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t newest = std::max(s.mtime.tv_sec, s.ctime.tv_sec);
    return now.tv_sec - newest > kSettleSeconds;
}

// The one lock of what this file keeps. A fork taken while another thread
// held it would leave the child's copy held for ever, so every fork takes it
// first.
std::mutex &KeptLock()
{
    static std::mutex *lock = [] {
        auto *m = new std::mutex;
        pthread_atfork([] { KeptLock().lock(); }, [] { KeptLock().unlock(); }, [] { KeptLock().unlock(); });
        return m;
    }();
    return *lock;
}

// What a process parsed of small files, by path, each with the stamp it had.
template <typename T>
class ParsedFiles {
public:
    // The file's parsed contents: kept ones while the file is unchanged, else
    // parse(path) again.
    std::shared_ptr<const T> Get(const std::string &path, T (*parse)(const std::string &))
    {
        const FileStamp now = StampOf(path);
        {
            std::lock_guard lk(KeptLock());
            auto it = kept_.find(path);
            if (it != kept_.end() && it->second.stamp == now)
                return it->second.value;
        }
        auto value = std::make_shared<const T>(parse(path));
        // Parsed after the stamp was taken: a change meanwhile makes the next
        // stamp differ, so the worst is one read too many.
        if (Settled(now)) {
            std::lock_guard lk(KeptLock());
            if (kept_.size() >= kMaxKept)
                kept_.clear(); // many roots or media over a process's life
            kept_[path] = Kept{now, value};
        }
        return value;
    }

private:
    static constexpr size_t kMaxKept = 256;
    struct Kept {
        FileStamp stamp;
        std::shared_ptr<const T> value;
    };
    std::unordered_map<std::string, Kept> kept_;
};

// Reads the drive table; a line that does not parse is skipped.
std::vector<DriveEntry> ParseTable(const std::string &path)
{
    std::vector<DriveEntry> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        std::string letter, kind, dir;
        if (!(fields >> letter >> kind) || letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
            continue;
        std::getline(fields >> std::ws, dir);
        while (!dir.empty() && std::isspace(static_cast<unsigned char>(dir.back())))
            dir.pop_back();
        if (dir.empty())
            continue;
        if (dir[0] != '/')
            dir = RootDir() + "/" + dir;
        for (char &c : kind)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        table.push_back({std::toupper(static_cast<unsigned char>(letter[0])) - 'A', kind, dir});
    }
    return table;
}

std::shared_ptr<const std::vector<DriveEntry>> ReadTable()
{
    static auto *tables = new ParsedFiles<std::vector<DriveEntry>>; // threads may ask while the process exits
    return tables->Get(RootDir() + "/" + DRIVE_TABLE, ParseTable);
}

// A label record as read: nullopt when there is none.
std::optional<Label> ParseLabel(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    Label label;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.pop_back();
        try {
            if (key == "label")
                label.label = value.substr(0, 11);
            else if (key == "serial")
                label.serial = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
            else if (key == "capacity")
                label.capacity = std::stoull(value);
        } catch (const std::exception &) {
            // a field that does not parse is left out
        }
    }
    return label;
}

bool IsDirectory(const std::string &dir)
{
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool RemovableKind(const std::string &kind)
{
    return kind == kKindRemovable || kind == kKindCd;
}

std::string DriveKind(int drive)
{
    const auto table = ReadTable();
    for (const DriveEntry &e : *table)
        if (e.drive == drive)
            return e.kind;
    return {};
}

APIRET MissingDrive(int drive, const std::string &dir)
{
    // A removable drive shows its medium as a link to the medium's directory;
    // no link, or one whose medium has gone, is a drive without a medium.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return ERROR_NOT_READY;
    return RemovableKind(DriveKind(drive)) ? ERROR_NOT_READY : ERROR_INVALID_DRIVE;
}

APIRET FromErrno(int err, APIRET notFound)
{
    switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return notFound;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case ELOOP:
    case EXDEV:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_PATH_BUSY;
    case ETXTBSY: return ERROR_SHARING_VIOLATION; // a program running from the file
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEDIUM: return ERROR_NOT_READY;
    default: return ERROR_ACCESS_DENIED;
    }
}

APIRET FromReadErrno(int err)
{
    return err == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
}

APIRET FromWriteErrno(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return ERROR_DISK_FULL;
    return err == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
}

APIRET Parse(const char *path, ParsedPath &out)
{
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    out = {};
    std::string_view rest(path);
    if (rest.size() > CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0])))
            return ERROR_INVALID_NAME;
        out.drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest.remove_prefix(2);
    }
    if (!rest.empty() && IsSeparator(rest[0]))
        rest.remove_prefix(1);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        std::string_view part = rest.substr(0, end);
        // One trailing separator is allowed ("S:\STAGE\"); an inner empty
        // component is not.
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
            return ERROR_INVALID_NAME;
        if (part.size() >= CCHMAXPATHCOMP)
            return ERROR_FILENAME_EXCED_RANGE;
        out.parts.emplace_back(part);
        rest.remove_prefix(end);
        if (!rest.empty())
            rest.remove_prefix(1);
    }
    return NO_ERROR;
}

APIRET DriveDir(int drive, std::string &dir)
{
    if (drive == kRootDrive) {
        dir = RootDir();
        return NO_ERROR;
    }
    if (drive < 0 || drive >= 26)
        return ERROR_INVALID_DRIVE;
    const auto table = ReadTable();
    for (const DriveEntry &e : *table)
        if (e.drive == drive) {
            dir = e.dir;
            return NO_ERROR;
        }
    dir = RootDir() + "/DRIVES/" + static_cast<char>('A' + drive);
    return NO_ERROR;
}

bool ReadLabel(const std::string &driveDir, Label &label)
{
    static auto *labels = new ParsedFiles<std::optional<Label>>;
    auto read = labels->Get(driveDir + "/" + DRIVE_LABEL_FILE, ParseLabel);
    if (!*read)
        return false;
    label = **read;
    return true;
}

int OpenBeneath(int dirfd, const std::string &rel, int flags, unsigned mode)
{
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, dirfd, rel.empty() ? "." : rel.c_str(), &how, sizeof how);
    return static_cast<int>(fd);
}

APIRET Resolve(const char *path, Place &place)
{
    ParsedPath parsed;
    if (APIRET rc = Parse(path, parsed); rc != NO_ERROR)
        return rc;
    place = {};
    place.drive = parsed.drive;
    if (APIRET rc = DriveDir(parsed.drive, place.driveDir); rc != NO_ERROR)
        return rc;
    UniqueFd driveFd(::open(place.driveDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!driveFd)
        return MissingDrive(parsed.drive, place.driveDir);
    if (parsed.parts.empty()) {
        place.parent = std::move(driveFd);
        return NO_ERROR;
    }
    place.leaf = parsed.parts.back();
    parsed.parts.pop_back();
    std::string rel;
    for (const std::string &p : parsed.parts)
        rel += (rel.empty() ? "" : "/") + p;
    if (rel.empty()) {
        place.parent = std::move(driveFd);
        return NO_ERROR;
    }
    int fd = OpenBeneath(driveFd.Get(), rel, O_PATH | O_DIRECTORY, 0);
    if (fd < 0)
        return FromErrno(errno, ERROR_PATH_NOT_FOUND);
    place.parent.Reset(fd);
    return NO_ERROR;
}

namespace {

// What the regular files under a directory hold, and how many there are.
struct Usage {
    uint64_t bytes = 0;
    size_t files = 0;
};

Usage ScanUsage(const std::string &dir)
{
    // Symbolic links are not followed (a link cannot add another tree's files
    // to the volume) and a file linked twice is counted once.
    namespace fs = std::filesystem;
    std::error_code ec;
    Usage usage;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_nlink > 1 && !seen.emplace(st.st_dev, st.st_ino).second)
            continue;
        usage.bytes += static_cast<uint64_t>(st.st_size);
        ++usage.files;
    }
    return usage;
}

// Counts of this many files or more are kept (see the head of this file).
constexpr size_t kLargeVolumeFiles = 512;

uint64_t BytesUnder(const std::string &dir, const struct statfs &sf)
{
    struct Kept {
        Usage usage;
        fsblkcnt_t freeBlocks;
        fsfilcnt_t freeInodes;
    };
    static auto *kept = new std::unordered_map<std::string, Kept>;
    // A file system that keeps no counts (an unbounded tmpfs) shows no change.
    const bool counted = sf.f_blocks != 0 && sf.f_files != 0;
    if (counted) {
        std::lock_guard lk(KeptLock());
        auto it = kept->find(dir);
        if (it != kept->end() && it->second.freeBlocks == sf.f_bfree && it->second.freeInodes == sf.f_ffree)
            return it->second.usage.bytes;
    }
    const Usage usage = ScanUsage(dir);
    std::lock_guard lk(KeptLock());
    if (counted && usage.files >= kLargeVolumeFiles) {
        if (kept->size() >= 64)
            kept->clear();
        (*kept)[dir] = Kept{usage, sf.f_bfree, sf.f_ffree};
    } else {
        kept->erase(dir);
    }
    return usage.bytes;
}

} // namespace

APIRET SyncDir(int dirfd)
{
    // An O_PATH descriptor cannot be synced: open the directory itself.
    UniqueFd dir(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.Get()) != 0)
        return ERROR_WRITE_FAULT;
    counters::Add(counters::Counter::kFolderSyncs);
    return NO_ERROR;
}

} // namespace kqz::drive

using namespace kqz::drive;

APIRET DosQueryFSInfo(ULONG ulDrive, ULONG ulInfoLevel, void *pInfo, ULONG cbInfo)
{
    if (ulDrive < 1 || ulDrive > 26 || pInfo == nullptr)
        return ulDrive < 1 || ulDrive > 26 ? ERROR_INVALID_DRIVE : ERROR_INVALID_PARAMETER;
    std::string dir;
    if (APIRET rc = DriveDir(static_cast<int>(ulDrive) - 1, dir); rc != NO_ERROR)
        return rc;
    // A label record found in it shows the directory is there.
    Label label;
    bool haveLabel = ReadLabel(dir, label);
    if (!haveLabel && !IsDirectory(dir))
        return MissingDrive(static_cast<int>(ulDrive) - 1, dir);
    if (ulInfoLevel == FSIL_ALLOC) {
        if (cbInfo < sizeof(FSALLOCATE))
            return ERROR_BUFFER_OVERFLOW;
        struct statfs sf {};
        if (::statfs(dir.c_str(), &sf) != 0)
            return FromErrno(errno, ERROR_INVALID_DRIVE);
        // Units of one block; capacity and free space are given in blocks of
        // 512 bytes per sector so that the product never overflows 32 bits
        // for a large disk: cSectorUnit sectors of 512 bytes per unit.
        uint64_t bsize = static_cast<uint64_t>(sf.f_bsize);
        uint64_t total = static_cast<uint64_t>(sf.f_blocks) * bsize;
        uint64_t avail = static_cast<uint64_t>(sf.f_bavail) * bsize;
        if (haveLabel && label.capacity) {
            // Several drives may share one host file system: what the volume
            // holds is what lies under its own directory, not what the whole
            // file system has used.
            uint64_t used = BytesUnder(dir, sf);
            total = std::min(total, *label.capacity);
            avail = std::min(avail, *label.capacity > used ? *label.capacity - used : 0);
        }
        // Units of 4 KiB; the unit count saturates at 32 bits (16 TiB).
        constexpr uint64_t kUnit = 4096;
        auto units = [](uint64_t bytes) { return static_cast<ULONG>(std::min<uint64_t>(bytes / kUnit, 0xFFFFFFFFu)); };
        FSALLOCATE fa{};
        fa.idFileSystem = 0;
        fa.cSectorUnit = kUnit / 512;
        fa.cbSector = 512;
        fa.cUnit = units(total);
        fa.cUnitAvail = units(avail);
        std::memcpy(pInfo, &fa, sizeof fa);
        return NO_ERROR;
    }
    if (ulInfoLevel == FSIL_VOLSER) {
        if (cbInfo < sizeof(FSINFO))
            return ERROR_BUFFER_OVERFLOW;
        FSINFO fi{};
        if (haveLabel) {
            fi.ulVSN = label.serial;
            std::snprintf(fi.szVolLabel, sizeof fi.szVolLabel, "%s", label.label.c_str());
            fi.cch = static_cast<uint8_t>(std::strlen(fi.szVolLabel));
        }
        std::memcpy(pInfo, &fi, sizeof fi);
        return NO_ERROR;
    }
    return ERROR_INVALID_PARAMETER;
}

namespace {

// The drives a program sees: bit n for drive 'A' + n.
ULONG DriveMap()
{
    ULONG map = 0;
    for (int d = 0; d < 26; ++d) {
        std::string dir;
        // A drive for removable media is there with or without a medium in it.
        if (DriveDir(d, dir) == NO_ERROR && (IsDirectory(dir) || RemovableKind(DriveKind(d))))
            map |= 1u << d;
    }
    return map;
}

// The process's current drive and the current folder of each drive, kept
// for the root they were set in (a test may point the process at another).
struct CurrentDirs {
    std::mutex lock;
    std::string root;
    int drive = -1; // none chosen: the first drive from C on
    std::array<std::vector<std::string>, 26> folders;

    void ForRoot()
    {
        if (root == RootDir())
            return;
        root = RootDir();
        drive = -1;
        for (auto &f : folders)
            f.clear();
    }
    int Current(ULONG map) const
    {
        if (drive >= 0)
            return drive;
        for (int d = 2; d < 26; ++d)
            if (map & (1u << d))
                return d;
        return -1;
    }
};

CurrentDirs &Current()
{
    static auto *dirs = new CurrentDirs; // threads may ask while the process exits
    return *dirs;
}

std::string Joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "\\") + p;
    return out;
}

} // namespace

APIRET DosQueryCurrentDisk(ULONG *pulDrive, ULONG *pulLogical)
{
    if (pulDrive == nullptr || pulLogical == nullptr)
        return ERROR_INVALID_PARAMETER;
    const ULONG map = DriveMap();
    CurrentDirs &cur = Current();
    std::lock_guard lk(cur.lock);
    cur.ForRoot();
    *pulLogical = map;
    *pulDrive = static_cast<ULONG>(cur.Current(map) + 1);
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG ulDrive)
{
    if (ulDrive < 1 || ulDrive > 26 || !(DriveMap() & (1u << (ulDrive - 1))))
        return ERROR_INVALID_DRIVE;
    CurrentDirs &cur = Current();
    std::lock_guard lk(cur.lock);
    cur.ForRoot();
    cur.drive = static_cast<int>(ulDrive) - 1;
    return NO_ERROR;
}

APIRET DosSetCurrentDir(const char *pszDir)
{
    if (pszDir == nullptr || !*pszDir)
        return ERROR_INVALID_PARAMETER;
    std::string_view rest(pszDir);
    const ULONG map = DriveMap();
    CurrentDirs &cur = Current();
    std::lock_guard lk(cur.lock);
    cur.ForRoot();
    int drive = cur.Current(map);
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0])))
            return ERROR_INVALID_DRIVE;
        drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
        rest.remove_prefix(2);
    }
    if (drive < 0 || !(map & (1u << drive)))
        return ERROR_INVALID_DRIVE;
    // From the drive's root or from its current folder; "." stays, ".." goes up.
    std::vector<std::string> parts;
    if (rest.empty() || !IsSeparator(rest[0]))
        parts = cur.folders[static_cast<size_t>(drive)];
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end == rest.size() ? end : end + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return ERROR_PATH_NOT_FOUND;
            parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    // The folder must be there, reached beneath the drive as every path is.
    const std::string full = std::string(1, static_cast<char>('A' + drive)) + ":\\" + Joined(parts);
    Place place;
    if (APIRET rc = Resolve(full.c_str(), place); rc != NO_ERROR)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    if (!place.IsDriveRoot()) {
        kqz::UniqueFd dir(OpenBeneath(place.parent.Get(), place.leaf, O_PATH | O_DIRECTORY, 0));
        if (!dir)
            return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : FromErrno(errno);
    }
    cur.folders[static_cast<size_t>(drive)] = std::move(parts);
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG ulDrive, char *pBuf, ULONG *pcbBuf)
{
    if (pcbBuf == nullptr || ulDrive > 26)
        return ulDrive > 26 ? ERROR_INVALID_DRIVE : ERROR_INVALID_PARAMETER;
    const ULONG map = DriveMap();
    CurrentDirs &cur = Current();
    std::lock_guard lk(cur.lock);
    cur.ForRoot();
    const int drive = ulDrive == 0 ? cur.Current(map) : static_cast<int>(ulDrive) - 1;
    if (drive < 0 || !(map & (1u << drive)))
        return ERROR_INVALID_DRIVE;
    const std::string text = Joined(cur.folders[static_cast<size_t>(drive)]);
    if (pBuf == nullptr || *pcbBuf < text.size() + 1) {
        *pcbBuf = static_cast<ULONG>(text.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

APIRET KqzQueryDriveKind(ULONG ulDrive, ULONG *pulKind)
{
    if (pulKind == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (ulDrive < 1 || ulDrive > 26 || !(DriveMap() & (1u << (ulDrive - 1))))
        return ERROR_INVALID_DRIVE;
    const std::string kind = DriveKind(static_cast<int>(ulDrive) - 1);
    *pulKind = kind == kKindRemovable ? KQZ_DRIVE_REMOVABLE
               : kind == kKindCd      ? KQZ_DRIVE_CD
               : kind == kKindOptical ? KQZ_DRIVE_OPTICAL
                                      : KQZ_DRIVE_FIXED;
    return NO_ERROR;
}

APIRET DosCheckDriveFileSystem(ULONG ulDrive)
{
    if (ulDrive < 1 || ulDrive > 26)
        return ERROR_INVALID_DRIVE;
    std::string dir;
    if (APIRET rc = DriveDir(static_cast<int>(ulDrive) - 1, dir); rc != NO_ERROR)
        return rc;
    if (!IsDirectory(dir))
        return ERROR_INVALID_DRIVE;
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return ERROR_NOT_SUPPORTED;
    struct statfs sf {};
    if (::statfs(dir.c_str(), &sf) != 0)
        return ERROR_INVALID_DRIVE;
    // File systems that keep long names, permission bits, atomic rename and
    // honour fsync. tmpfs keeps them too, for as long as the machine runs.
    switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case 0x2fc12fc1: // zfs
        return NO_ERROR;
    default: return ERROR_NOT_SUPPORTED;
    }
}

APIRET KqzQueryDriveDir(ULONG ulDrive, char *pszDir, ULONG cbDir)
{
    if (ulDrive < 1 || ulDrive > 26 || pszDir == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string dir;
    if (APIRET rc = DriveDir(static_cast<int>(ulDrive) - 1, dir); rc != NO_ERROR)
        return rc;
    if (dir.size() >= cbDir)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pszDir, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}

APIRET KqzQueryHostPath(const char *pszPath, char *pszHost, ULONG cbHost)
{
    if (pszHost == nullptr)
        return ERROR_INVALID_PARAMETER;
    ParsedPath parsed;
    if (APIRET rc = Parse(pszPath, parsed); rc != NO_ERROR)
        return rc;
    std::string host;
    if (APIRET rc = DriveDir(parsed.drive, host); rc != NO_ERROR)
        return rc;
    for (const std::string &part : parsed.parts)
        host += "/" + part;
    if (host.size() >= cbHost)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pszHost, host.c_str(), host.size() + 1);
    return NO_ERROR;
}
