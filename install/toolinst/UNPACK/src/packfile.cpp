// Writing and expanding packed files (kqz/packfile.h) over libarchive.

#include "kqz/packfile.h"

#include "kqz/dos_file.h"
#include "kqz/instfile.h"
#include "kqz/unique_fd.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::pack {

namespace {

struct ArchiveCloser {
    void operator()(archive *a) const
    {
        if (a)
            archive_read_free(a);
    }
};
using ReadArchive = std::unique_ptr<archive, ArchiveCloser>;

struct WriteCloser {
    void operator()(archive *a) const
    {
        if (a)
            archive_write_free(a);
    }
};
struct EntryFree {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

// What an archive library's failure or a system's errno answers in the
// kernel layer's codes.
unsigned long FromErrno(int err)
{
    switch (err) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // ELOOP and ENOTDIR are also what an open that follows no link answers when it meets one, so a
    // link in the way reads as access denied.
    case ELOOP:
    case ENOTDIR:
    case EISDIR: return ERROR_ACCESS_DENIED;
    // The system gives this on opening a running program for writing; a caller can tell it from
    // other failures and try that file again.
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    default: return ERROR_WRITE_FAULT;
    }
}

Kind KindOf(archive_entry *e)
{
    // Links are looked for before the type: a hard link's entry carries the type of a regular file
    // and would otherwise pass as Kind::File.
    if (archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr)
        return Kind::Link;
    switch (archive_entry_filetype(e)) {
    case AE_IFREG: return Kind::File;
    case AE_IFDIR: return Kind::Folder;
    case AE_IFLNK: return Kind::Link;
    default: return Kind::Other;
    }
}

// Both passes of Expand read through one descriptor, so each starts by going back to its
// beginning. The archive does not close fd; the caller keeps it. On a null return why holds the
// reason.
ReadArchive OpenForReading(int fd, std::string &why)
{
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        why = "the packed file cannot be read again";
        return nullptr;
    }
    ReadArchive a(archive_read_new());
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_none(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) {
        why = archive_error_string(a.get()) ? archive_error_string(a.get()) : "not a packed file";
        return nullptr;
    }
    return a;
}

// The folder of names below dirfd, made when missing (owner-only), each
// opened without following a link; -1 and errno on failure.
int OpenFolders(int dirfd, const std::vector<std::string> &names, size_t count, bool make)
{
    // Works on a duplicate, so that each step can close the folder it leaves without closing the
    // caller's dirfd. With count 0 the duplicate itself is the answer.
    UniqueFd at(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && at.Get() >= 0; ++i) {
        int fd = ::openat(at.Get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && make) {
            // EEXIST is no failure: someone else made the name in between, and the open that
            // follows decides whether it is a real folder.
            if (::mkdirat(at.Get(), names[i].c_str(), S_IRWXU) != 0 && errno != EEXIST)
                return -1;
            fd = ::openat(at.Get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0)
            return -1;
        at = UniqueFd(fd);
    }
    return at.Release();
}

// Writes one file's data from the archive at its place below the drive's
// folder: 0 or the failure's code.
unsigned long WriteFile(archive *a, int driveFd, const std::vector<std::string> &parts, bool executable,
                        la_int64_t entrySize)
{
    // The last name is the file itself; CheckEntry gives at least one name, so the subtraction
    // cannot wrap. Folders are made here as well, since an archive need not list a folder before
    // the files in it.
    UniqueFd dir(OpenFolders(driveFd, parts, parts.size() - 1, true));
    if (dir.Get() < 0)
        return FromErrno(errno);
    const char *leaf = parts.back().c_str();
    const mode_t mode = executable ? S_IRWXU : (S_IRUSR | S_IWUSR);
    // Opened without truncating: only a regular file is written, and one
    // that shares its data with another name is replaced, not written
    // through.
    int fd = ::openat(dir.Get(), leaf, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return FromErrno(errno);
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        return FromErrno(errno);
    // Catches what the open let through, such as a device or a FIFO that has a reader, before
    // anything is changed.
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (st.st_nlink > 1) {
        file = UniqueFd();
        if (::unlinkat(dir.Get(), leaf, 0) != 0)
            return FromErrno(errno);
        // O_EXCL makes this fail if the name has come back since the unlink, so the data goes only
        // into a file made here.
        fd = ::openat(dir.Get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return FromErrno(errno);
        file = UniqueFd(fd);
    }
    // The old content goes only now, after the checks above. The mode given to open counts only
    // for a new file and is cut by the umask, so it is set again for both cases.
    if (::ftruncate(file.Get(), 0) != 0 || ::fchmod(file.Get(), mode) != 0)
        return FromErrno(errno);
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        // Blocks come with their own offset, because a sparse entry leaves out its holes: a first
        // block at offset 4096 leaves bytes 0 to 4095 to read as zeros.
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return ERROR_INVALID_DATA;
        if (::lseek(file.Get(), offset, SEEK_SET) != offset)
            return FromErrno(errno);
        // A write may take only part of the block or be interrupted, so it goes on from what is
        // done.
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(file.Get(), static_cast<const char *>(block) + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return FromErrno(errno);
            done += static_cast<size_t>(n);
        }
    }
    // A file whose last part is a hole ends at its full size.
    if (entrySize >= 0 && ::ftruncate(file.Get(), entrySize) != 0)
        return FromErrno(errno);
    // Released first, so that the descriptor is not closed a second time by its owner. Closing is
    // checked because some file systems report a failed write only then.
    return ::close(file.Release()) == 0 ? 0 : ERROR_WRITE_FAULT;
}

// Reads every entry's header in turn and hands it to each with its name,
// kind, verdict and names; each answers whether to go on. ARCHIVE_EOF after
// the last entry, ARCHIVE_OK when each stopped, else the failing answer.
template <class Each>
int ForEachEntry(archive *a, const Target &target, Each each)
{
    // The entry belongs to the archive and is filled anew by the next header, so each must copy
    // whatever it wants to keep.
    archive_entry *e = nullptr;
    for (;;) {
        // Going to the next header skips data left unread, so each may read an entry's data, part
        // of it or none.
        const int r = archive_read_next_header(a, &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return r;
        const char *name = archive_entry_pathname(e);
        std::vector<std::string> parts;
        const Kind kind = KindOf(e);
        // A name the library cannot give becomes "", which CheckEntry answers with Verdict::Empty.
        const Verdict v = CheckEntry(name ? name : "", kind, target, parts);
        if (!each(e, name ? name : "", kind, v, parts))
            return ARCHIVE_OK;
    }
}

} // namespace

bool WritePackFile(const std::string &hostPath, const std::vector<Entry> &entries, std::string &why)
{
    std::unique_ptr<archive, WriteCloser> a(archive_write_new());
    archive_write_set_format_pax_restricted(a.get());
    archive_write_add_filter_gzip(a.get());
    const int fd = OpenInstallationOutput(hostPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot be made: ") + std::strerror(errno);
        return false;
    }
    UniqueFd out(fd);
    if (archive_write_open_fd(a.get(), out.Get()) != ARCHIVE_OK) {
        why = archive_error_string(a.get());
        return false;
    }
    for (const Entry &e : entries) {
        std::unique_ptr<archive_entry, EntryFree> ae(archive_entry_new());
        archive_entry_set_pathname(ae.get(), e.name.c_str());
        switch (e.kind) {
        case Kind::File:
            archive_entry_set_filetype(ae.get(), AE_IFREG);
            archive_entry_set_perm(ae.get(), e.executable ? 0700 : 0600);
            // The size must be known before the header is written: a tar header holds it, and data
            // beyond it is not stored.
            archive_entry_set_size(ae.get(), static_cast<la_int64_t>(e.data.size()));
            break;
        case Kind::Folder:
            archive_entry_set_filetype(ae.get(), AE_IFDIR);
            archive_entry_set_perm(ae.get(), 0700);
            break;
        case Kind::Link:
            if (e.hardLink) {
                // A hard link is stored as a regular file with a link name and no data, the form
                // KindOf has to recognise.
                archive_entry_set_filetype(ae.get(), AE_IFREG);
                archive_entry_set_perm(ae.get(), 0600);
                archive_entry_set_hardlink(ae.get(), e.linkTarget.c_str());
            } else {
                archive_entry_set_filetype(ae.get(), AE_IFLNK);
                archive_entry_set_perm(ae.get(), 0777);
                archive_entry_set_symlink(ae.get(), e.linkTarget.c_str());
            }
            break;
        case Kind::Other:
            archive_entry_set_filetype(ae.get(), AE_IFIFO);
            archive_entry_set_perm(ae.get(), 0600);
            break;
        }
        if (archive_write_header(a.get(), ae.get()) != ARCHIVE_OK ||
            (e.kind == Kind::File && !e.data.empty() &&
             archive_write_data(a.get(), e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))) {
            why = archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot be written";
            return false;
        }
    }
    // Closing writes the archive's end and what gzip still holds. Left to the deleter, a failure
    // here would be lost and a cut-off file reported as good.
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        why = archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot be written";
        return false;
    }
    if (::close(out.Release()) != 0) {
        why = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Reads the packed file twice, first to check every entry and then to write. Until the second
// reading begins, any failure sets refused and nothing has been written; after that a failure sets
// only error, and files already written stay.
ExpandResult Expand(const std::string &hostPath, const Target &target, const std::string &onlyName,
                    const std::function<void(const Expanded &)> &report)
{
    ExpandResult result;
    auto refuse = [&result](unsigned long code, std::string why) {
        result.refused = true;
        result.error = code;
        result.refusedWhy = std::move(why);
        return result;
    };
    InstFileStatus status = InstFileStatus::Ok;
    UniqueFd packed(OpenInstallationFile(hostPath.c_str(), nullptr, &status));
    if (packed.Get() < 0)
        return refuse(status == InstFileStatus::NotFound ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED,
                      "the packed file cannot be opened");

    char driveDir[CCHMAXPATH * 4] = {};
    // Drives are numbered from 1, so 'A' gives 1 and 'C' gives 3. This needs the upper case letter
    // that ParseTarget makes.
    if (APIRET rc = KqzQueryDriveDir(static_cast<ULONG>(target.drive - 'A' + 1), driveDir, sizeof driveDir);
        rc != NO_ERROR)
        return refuse(rc, "the target drive is not there");
    // The drive's own folder may be reached through a link, as O_NOFOLLOW is not given here; the
    // names below it may not.
    UniqueFd drive(::open(driveDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (drive.Get() < 0)
        return refuse(ERROR_PATH_NOT_FOUND, "the target drive is not there");
    {
        // The target folder must exist already and is not made. The descriptor is only a test and
        // closes with the block.
        UniqueFd folder(OpenFolders(drive.Get(), target.folder, target.folder.size(), false));
        if (folder.Get() < 0)
            return refuse(ERROR_PATH_NOT_FOUND, "the target folder is not there");
    }

    // Every entry is checked before anything is written.
    std::string why, refusedName;
    Verdict refusedFor = Verdict::Ok;
    {
        ReadArchive a = OpenForReading(packed.Get(), why);
        if (!a)
            return refuse(ERROR_INVALID_DATA, why);
        // onlyName plays no part here: a bad entry anywhere refuses the packed file even when one
        // good file is wanted.
        const int r = ForEachEntry(a.get(), target, [&](archive_entry *, const char *name, Kind, Verdict v, auto &) {
            if (v == Verdict::Ok)
                return true;
            refusedName = name;
            refusedFor = v;
            return false;
        });
        // Tested before r, because a stopped reading answers ARCHIVE_OK, which the next test would
        // report as damage.
        if (refusedFor != Verdict::Ok)
            return refuse(ERROR_INVALID_DATA, "the entry \"" + refusedName + "\" is " + VerdictText(refusedFor));
        if (r != ARCHIVE_EOF)
            return refuse(ERROR_INVALID_DATA,
                          archive_error_string(a.get()) ? archive_error_string(a.get()) : "a damaged packed file");
    }

    // An archive is read forward only, so the second pass needs a new reader. It uses the same
    // open descriptor, so another file put at hostPath meanwhile is not picked up.
    ReadArchive a = OpenForReading(packed.Get(), why);
    if (!a)
        return refuse(ERROR_INVALID_DATA, why);
    const int r = ForEachEntry(
        a.get(), target,
        [&](archive_entry *e, const char *, Kind kind, Verdict v, const std::vector<std::string> &parts) {
            // Checked again: a packed file changed since the first reading is
            // still never written outside.
            if (v != Verdict::Ok)
                return true;
            if (kind == Kind::Folder) {
                // Folders at or above the target exist already, and for a single file no folder
                // entry is needed.
                if (!onlyName.empty() || parts.size() <= target.folder.size())
                    return true;
                UniqueFd made(OpenFolders(drive.Get(), parts, parts.size(), true));
                if (made.Get() < 0 && result.error == 0)
                    result.error = FromErrno(errno);
                return true;
            }
            // With the target X:\ZYR and NOTES.TXT, "ZYR/NOTES.TXT" has 1 + 1 names and is taken,
            // while "ZYR/SUB/NOTES.TXT" has 3 and is passed over.
            if (!onlyName.empty() && (parts.size() != target.folder.size() + 1 || parts.back() != onlyName))
                return true;
            Expanded done;
            done.drivePath = DrivePath(target.drive, parts);
            // Of the stored mode only the owner's execute bit counts. A size of -1 tells WriteFile
            // to leave the length as the data made it.
            done.error = WriteFile(a.get(), drive.Get(), parts, (archive_entry_perm(e) & S_IXUSR) != 0,
                                   archive_entry_size_is_set(e) ? archive_entry_size(e) : -1);
            // A failed file does not end the expansion: the rest are still tried, and the first
            // failure's code is the one kept.
            if (done.error == 0)
                ++result.files;
            else if (result.error == 0)
                result.error = done.error;
            report(done);
            return true;
        });
    // Damage met while writing ends the loop early, but a file's own earlier failure keeps its
    // code.
    if (r != ARCHIVE_EOF && result.error == 0)
        result.error = ERROR_INVALID_DATA;
    return result;
}

} // namespace kqz::pack
