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
 * The drive table and the label records are read on every call that needs
 * them: both are small, and an administrator's change is seen at once.
 */
#include "drive.h"

#include "kqz/kqzroot.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Reads the drive table; a line that does not parse is skipped.
std::vector<DriveEntry> ReadTable()
{
    std::vector<DriveEntry> table;
    std::ifstream in(RootDir() + "/" + DRIVE_TABLE);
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

bool IsDirectory(const std::string &dir)
{
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string DriveKind(int drive)
{
    for (const DriveEntry &e : ReadTable())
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
    return DriveKind(drive) == "REMOVABLE" ? ERROR_NOT_READY : ERROR_INVALID_DRIVE;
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
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
    }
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
    for (const DriveEntry &e : ReadTable())
        if (e.drive == drive) {
            dir = e.dir;
            return NO_ERROR;
        }
    dir = RootDir() + "/DRIVES/" + static_cast<char>('A' + drive);
    return NO_ERROR;
}

bool ReadLabel(const std::string &driveDir, Label &label)
{
    std::ifstream in(driveDir + "/" + DRIVE_LABEL_FILE);
    if (!in)
        return false;
    label = {};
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

static uint64_t BytesUnder(const std::string &dir)
{
    // Symbolic links are not followed (a link cannot add another tree's files
    // to the volume) and a file linked twice is counted once.
    namespace fs = std::filesystem;
    std::error_code ec;
    uint64_t bytes = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_nlink > 1 && !seen.emplace(st.st_dev, st.st_ino).second)
            continue;
        bytes += static_cast<uint64_t>(st.st_size);
    }
    return bytes;
}

APIRET SyncDir(int dirfd)
{
    // An O_PATH descriptor cannot be synced: open the directory itself.
    UniqueFd dir(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.Get()) != 0)
        return ERROR_WRITE_FAULT;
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
    if (!IsDirectory(dir))
        return MissingDrive(static_cast<int>(ulDrive) - 1, dir);
    Label label;
    bool haveLabel = ReadLabel(dir, label);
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
            uint64_t used = BytesUnder(dir);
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

APIRET DosQueryCurrentDisk(ULONG *pulDrive, ULONG *pulLogical)
{
    if (pulDrive == nullptr || pulLogical == nullptr)
        return ERROR_INVALID_PARAMETER;
    ULONG map = 0;
    for (int d = 0; d < 26; ++d) {
        std::string dir;
        if (DriveDir(d, dir) == NO_ERROR && IsDirectory(dir))
            map |= 1u << d;
    }
    *pulLogical = map;
    *pulDrive = 0;
    for (int d = 2; d < 26 && *pulDrive == 0; ++d)
        if (map & (1u << d))
            *pulDrive = static_cast<ULONG>(d + 1);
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
