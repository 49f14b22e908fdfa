/*
 * Profiles (kqz/profile.h): the text kept line by line, and its file read
 * and replaced whole through a folder descriptor, so that the file read, the
 * new file and the rename all lie in the one folder the path named.
 */
#include "kqz/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>

#include "drive.h"
#include "kqz/instfile.h"
#include "kqz/unique_fd.h"

namespace kqz {

// The switch has no default branch, so a compiler that checks enum switches can point out a status
// added without a text here. A value outside the listed ones falls through to the last return, and
// the caller always gets a printable string.
const char *ProfileProblem(ProfileStatus status)
{
    switch (status) {
    case ProfileStatus::Ok: return "no problem";
    case ProfileStatus::NotFound: return "the profile does not exist";
    case ProfileStatus::NotRegular: return "the profile is no regular file";
    case ProfileStatus::TooLarge: return "the profile is too large";
    case ProfileStatus::Unreadable: return "the profile cannot be read";
    case ProfileStatus::ReadOnly: return "the profile is read-only";
    case ProfileStatus::BadEntry: return "the entry would not read back as written";
    case ProfileStatus::WriteFailed: return "the new profile could not be written";
    }
    return "unknown problem";
}

// ---------------------------------------------------------------- the text

std::string_view ProfileText::Line::Name() const
{
    // Valid only for a header or an entry, since eq is set for entries alone; callers look at kind
    // first. "[Fonts]" yields "Fonts", and the view points into text, so it lasts no longer than
    // the line.
    std::string_view t(text);
    return kind == Header ? t.substr(1, t.size() - 2) : t.substr(0, eq);
}

// Everything behind the first "=" belongs to the value, further "=" signs included: "a=b=c" has eq
// 1 and yields "b=c", while "a=" yields an empty value.
std::string_view ProfileText::Line::Value() const
{
    return std::string_view(text).substr(eq + 1);
}

// Nothing is trimmed or dropped: blanks around "=" stay part of the name and value, and lines that
// are neither header nor entry are kept, so that Text can write them out again.
ProfileText ProfileText::Parse(std::string_view text)
{
    ProfileText p;
    bool inApp = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        Line line;
        std::string_view raw = text.substr(0, nl);
        // Without a newline the rest of the text is the last line. Otherwise the newline is
        // consumed too, so "a\nb\n" makes two lines and no empty third one.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            line.crlf = true;
        }
        line.text = raw;
        // The size check comes first: a lone "[" is too short for Name, which cuts off two
        // characters. This test also precedes the one for "=", so "[a=b]" is a header, not an
        // entry.
        if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
            line.kind = Line::Header;
            inApp = raw.size() > 2; // "[]" heads lines of no application
        } else if (const size_t eq = raw.find('='); inApp && eq != std::string_view::npos) {
            line.kind = Line::Entry;
            line.eq = eq;
        }
        // The first line decides the line ending given to lines that Set adds later; existing
        // lines each keep their own.
        if (p.lines_.empty())
            p.crlf_ = line.crlf;
        p.lines_.push_back(std::move(line));
    }
    return p;
}

// Each line is closed with its own ending, the last one included, even if the parsed text stopped
// without one. The size of the result can therefore exceed that of the input.
std::string ProfileText::Text() const
{
    std::string out;
    for (const Line &l : lines_) {
        out += l.text;
        out += l.crlf ? "\r\n" : "\n";
    }
    return out;
}

// Calls f(index, line, application) for every line.
template <typename F>
void ProfileText::Walk(F &&f) const
{
    // Lines ahead of the first header are reported with an empty application. Parse makes no
    // entries there or below "[]", so an entry always comes with a nonempty name. A header is
    // reported under its own name.
    std::string_view app;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Header)
            app = lines_[i].Name();
        f(i, lines_[i], app);
    }
}

// The first match wins when a key is repeated, also across several parts headed by the same
// application. Comparison is exact, including case. The value is returned as a copy, so it
// outlives later changes to the lines.
std::optional<std::string> ProfileText::Query(std::string_view app, std::string_view key) const
{
    std::optional<std::string> found;
    Walk([&](size_t, const Line &l, std::string_view in) {
        if (!found && l.kind == Line::Entry && in == app && l.Name() == key)
            found = std::string(l.Value());
    });
    return found;
}

namespace {

bool HoldsLineEnd(std::string_view s)
{
    // The length 3 is given explicitly because the set contains a NUL, at which a plain C string
    // would end.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

// Refuses whatever Parse would split or classify differently. Key "[a" with value "b]" would give
// "[a=b]", a header; key "a=b" with value "c" would read back as key "a" with value "b=c". An
// empty key is accepted and gives "=value".
ProfileStatus ProfileText::Set(std::string_view app, std::string_view key, std::string_view value)
{
    // A key beginning with "[" could make the entry read as an application.
    if (app.empty() || HoldsLineEnd(app) || HoldsLineEnd(key) || HoldsLineEnd(value) ||
        key.find('=') != std::string_view::npos || (!key.empty() && key.front() == '['))
        return ProfileStatus::BadEntry;
    Line entry;
    entry.kind = Line::Entry;
    entry.text = std::string(key) + "=" + std::string(value);
    entry.eq = key.size();
    entry.crlf = crlf_;

    // lines_.size() stands for "not found". Only the first match is taken, the same one Query
    // returns, so a value just set is the one read back even where the key is repeated.
    size_t existing = lines_.size();
    Walk([&](size_t i, const Line &l, std::string_view in) {
        if (existing == lines_.size() && l.kind == Line::Entry && in == app && l.Name() == key)
            existing = i;
    });
    if (existing != lines_.size()) {
        // The replaced line keeps its position and its line ending, so a file with mixed endings
        // changes in this one line only.
        entry.crlf = lines_[existing].crlf;
        lines_[existing] = std::move(entry);
        return ProfileStatus::Ok;
    }
    // Behind the last entry of the application's first part (its comments and
    // blank lines after the entries stay behind the new one).
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Line::Header || lines_[i].Name() != app)
            continue;
        // Starts right behind the header, which is where the entry goes if the part has none. For
        // the lines "[A]", "x=1", "; note", "[B]", i is 0 and the entry at j = 1 moves at to 2,
        // ahead of the note.
        size_t at = i + 1;
        for (size_t j = i + 1; j < lines_.size() && lines_[j].kind != Line::Header; ++j)
            if (lines_[j].kind == Line::Entry)
                at = j + 1;
        lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
        return ProfileStatus::Ok;
    }
    Line header;
    header.kind = Line::Header;
    header.text = "[" + std::string(app) + "]";
    header.crlf = crlf_;
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(entry));
    return ProfileStatus::Ok;
}

// Drops every occurrence of the key, not just the first; otherwise a repeated one further down
// would become the value Query finds. Lines are marked first and moved afterwards, so the indices
// from Walk stay right. False means nothing matched and nothing changed.
bool ProfileText::Remove(std::string_view app, std::string_view key)
{
    std::vector<bool> drop(lines_.size(), false);
    bool any = false;
    Walk([&](size_t i, const Line &l, std::string_view in) {
        if (l.kind == Line::Entry && in == app && l.Name() == key)
            drop[i] = any = true;
    });
    if (!any)
        return false;
    // A header left with no line of its own goes as well.
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Line::Header || lines_[i].Name() != app)
            continue;
        // Skips the dropped lines below the header. Reaching the next header or the end means
        // nothing else is left in this part; a comment or blank line stops the loop and keeps the
        // header.
        size_t j = i + 1;
        while (j < lines_.size() && lines_[j].kind != Line::Header && drop[j])
            ++j;
        if (j == lines_.size() || lines_[j].kind == Line::Header)
            drop[i] = true;
    }
    std::vector<Line> kept;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(lines_[i]));
    lines_ = std::move(kept);
    return true;
}

// Takes out every part headed by this application, with its comments and blank lines. True is also
// returned for a header without entries. Lines ahead of the first header are always kept, because
// in starts out false.
bool ProfileText::RemoveApplication(std::string_view app)
{
    std::vector<Line> kept;
    bool any = false, in = false;
    for (Line &l : lines_) {
        if (l.kind == Line::Header)
            in = l.Name() == app;
        if (in)
            any = true;
        else
            kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
    return any;
}

std::vector<std::string> ProfileText::Applications() const
{
    std::vector<std::string> out;
    // The views in the set point into lines_, which this const method leaves alone while the set
    // lives. The names come out in file order, once each, and an application without entries is
    // not listed.
    std::set<std::string_view> seen;
    Walk([&](size_t, const Line &l, std::string_view in) {
        if (l.kind == Line::Entry && seen.insert(in).second)
            out.emplace_back(in);
    });
    return out;
}

std::vector<std::string> ProfileText::Keys(std::string_view app) const
{
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    Walk([&](size_t, const Line &l, std::string_view in) {
        if (l.kind == Line::Entry && in == app && seen.insert(l.Name()).second)
            out.emplace_back(l.Name());
    });
    return out;
}

// ---------------------------------------------------------------- the file

namespace {

// The folder a path names its file in, opened, and the file's name there.
struct Where {
    UniqueFd dir;
    std::string leaf;
    bool beneath = false; // a path of the root's drives: links stay on the drive
};

// The second character is read only if the first is a letter, so a one-character path stops at its
// terminator. The cast is needed because isalpha is undefined for negative char values.
bool IsDrivePath(const char *path)
{
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Opens only the folder; whether the file itself exists is left to ReadAt. NotFound from here thus
// means the way to the file is missing, a difference WriteProfile relies on.
ProfileStatus Locate(const char *path, Where &w)
{
    if (!path || !*path)
        return ProfileStatus::Unreadable;
    if (IsDrivePath(path)) {
        drive::Place place;
        const APIRET rc = drive::Resolve(path, place);
        if (rc == ERROR_PATH_NOT_FOUND)
            return ProfileStatus::NotFound;
        if (rc != NO_ERROR || place.IsDriveRoot())
            return ProfileStatus::Unreadable;
        w.dir = std::move(place.parent);
        w.leaf = place.leaf;
        w.beneath = true;
        return ProfileStatus::Ok;
    }
    const std::string p(path);
    const size_t slash = p.rfind('/');
    // "a.ini" gives folder ".", "/a.ini" gives "/", and "/etc/a.ini" gives "/etc". The root needs
    // its own case, since the part ahead of its slash is empty and could not be opened.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    w.leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    if (w.leaf.empty())
        return ProfileStatus::Unreadable;
    // O_PATH is enough for a descriptor that only serves as the base of openat, renameat and
    // unlinkat, and needs no read permission on the folder.
    w.dir.Reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!w.dir)
        return errno == ENOENT || errno == ENOTDIR ? ProfileStatus::NotFound : ProfileStatus::Unreadable;
    return ProfileStatus::Ok;
}

int OpenAt(const Where &w, const std::string &leaf, int flags, mode_t mode)
{
    if (w.beneath)
        return drive::OpenBeneath(w.dir.Get(), leaf, flags, mode);
    return ::openat(w.dir.Get(), leaf.c_str(), flags | O_CLOEXEC, mode);
}

ProfileStatus ReadAt(const Where &w, ProfileText &out, struct stat *seen)
{
    // Cleared first and filled only at the end, so any failure leaves an empty text behind. The
    // listing methods of ProfileFile depend on this.
    out = ProfileText{};
    // Without waiting: a FIFO or device in the profile's place cannot hold us up.
    UniqueFd fd(OpenAt(w, w.leaf, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
    if (!fd)
        return errno == ENOENT ? ProfileStatus::NotFound : ProfileStatus::Unreadable;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0)
        return ProfileStatus::Unreadable;
    if (!S_ISREG(st.st_mode))
        return ProfileStatus::NotRegular;
    // The type is checked by now, so the flag that kept the open from blocking is taken off again
    // before the contents are read.
    const int fl = fcntl(fd.Get(), F_GETFL);
    if (fl < 0 || fcntl(fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
        return ProfileStatus::Unreadable;
    std::vector<uint8_t> bytes;
    switch (ReadOpenedInstallationFile(fd.Get(), kProfileMaxBytes, bytes)) {
    case InstFileStatus::Ok: break;
    case InstFileStatus::TooLarge: return ProfileStatus::TooLarge;
    default: return ProfileStatus::Unreadable;
    }
    if (seen)
        *seen = st;
    out = ProfileText::Parse(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return ProfileStatus::Ok;
}

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well; going on after it could loop forever without progress.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ProfileStatus WriteAt(const Where &w, const ProfileText &text)
{
    // What is there decides: a file that cannot be read is not replaced, a
    // read-only one is not written, any other keeps its permissions.
    mode_t mode = 0600;
    {
        ProfileText old;
        struct stat st {};
        switch (const ProfileStatus rc = ReadAt(w, old, &st)) {
        case ProfileStatus::Ok:
            // Has to be asked explicitly: a rename needs write permission on the folder, not on
            // the file it replaces, so it would succeed over a read-only file.
            if (!(st.st_mode & S_IWUSR))
                return ProfileStatus::ReadOnly;
            // Drops write permission for group and others as well as the set-id and sticky bits:
            // 0664 becomes 0644. A profile that did not exist gets 0600.
            mode = st.st_mode & 0755;
            break;
        case ProfileStatus::NotFound: break;
        default: return rc;
        }
    }
    const std::string body = text.Text();
    if (body.size() > kProfileMaxBytes)
        return ProfileStatus::TooLarge; // it could never be read back
    // Lies in the same folder as the profile, since a rename cannot cross file systems. The
    // process number keeps two processes from writing into one temporary file.
    const std::string tmp = w.leaf + ".new" + std::to_string(getpid());
    UniqueFd fd(OpenAt(w, tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (!fd)
        return ProfileStatus::WriteFailed;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ProfileStatus::WriteFailed; // not ours to remove
    // fchmod is not narrowed by the umask, unlike the mode given at creation. The fsync comes
    // before the rename, so the profile's name does not move to contents that have not reached the
    // disk.
    const bool written = fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), body) && fsync(fd.Get()) == 0;
    // The order matters: close runs in every case and its error counts, and the rename is reached
    // only if everything before it succeeded. On failure the old profile is still in place and
    // only the temporary file goes.
    if (::close(fd.Release()) != 0 || !written ||
        ::renameat(w.dir.Get(), tmp.c_str(), w.dir.Get(), w.leaf.c_str()) != 0) {
        ::unlinkat(w.dir.Get(), tmp.c_str(), 0);
        return ProfileStatus::WriteFailed;
    }
    return ProfileStatus::Ok;
}

// One writer at a time in a process, so that two threads' changes are both kept.
std::mutex g_writers;

} // namespace

ProfileStatus ReadProfile(const char *path, ProfileText &out)
{
    Where w;
    out = ProfileText{};
    if (const ProfileStatus rc = Locate(path, w); rc != ProfileStatus::Ok)
        return rc;
    return ReadAt(w, out, nullptr);
}

ProfileStatus WriteProfile(const char *path, const ProfileText &text)
{
    Where w;
    // For a writer a missing file is normal and gets created by WriteAt, so NotFound here can only
    // mean a missing folder, which is not created.
    if (const ProfileStatus rc = Locate(path, w); rc != ProfileStatus::Ok)
        return rc == ProfileStatus::NotFound ? ProfileStatus::WriteFailed : rc;
    return WriteAt(w, text);
}

// ---------------------------------------------------------------- opened by path

ProfileStatus ProfileFile::Open(const char *path)
{
    // Stays closed unless the path proves usable. A profile that does not exist yet still counts
    // as open, so that a first Write can create it; the caller sees NotFound all the same. A null
    // path is turned down by ReadProfile before it could be assigned.
    path_.clear();
    ProfileText text;
    const ProfileStatus rc = ReadProfile(path, text);
    if (rc == ProfileStatus::Ok || rc == ProfileStatus::NotFound)
        path_ = path;
    return rc;
}

// Reads the file anew on each call, so changes made by others are seen. No value is returned alike
// for a closed profile, a failed read and a missing key.
std::optional<std::string> ProfileFile::Query(std::string_view app, std::string_view key) const
{
    ProfileText text;
    if (!IsOpen() || ReadProfile(path_.c_str(), text) != ProfileStatus::Ok)
        return std::nullopt;
    return text.Query(app, key);
}

// f edits the text and returns nothing to have it written, or a status to end the call without
// touching the file. It runs with g_writers held and must not start another change, as the mutex
// is not recursive.
template <typename F>
ProfileStatus ProfileFile::Change(F &&f)
{
    if (!IsOpen())
        return ProfileStatus::Unreadable;
    // Held from the read to the end of the write. If two threads both read first, the one writing
    // last would undo the other's entry.
    std::lock_guard lk(g_writers);
    ProfileText text;
    const ProfileStatus rc = ReadProfile(path_.c_str(), text);
    if (rc != ProfileStatus::Ok && rc != ProfileStatus::NotFound)
        return rc;
    if (const std::optional<ProfileStatus> changed = f(text); changed)
        return *changed; // nothing to write
    return WriteProfile(path_.c_str(), text);
}

ProfileStatus ProfileFile::Write(std::string_view app, std::string_view key, std::string_view value)
{
    return Change([&](ProfileText &t) -> std::optional<ProfileStatus> {
        if (const ProfileStatus rc = t.Set(app, key, value); rc != ProfileStatus::Ok)
            return rc;
        return std::nullopt;
    });
}

ProfileStatus ProfileFile::Delete(std::string_view app, std::string_view key)
{
    return Change([&](ProfileText &t) -> std::optional<ProfileStatus> {
        // Nothing matched, so the call succeeds without rewriting the file; this also keeps a
        // missing profile from being created by a deletion.
        if (!t.Remove(app, key))
            return ProfileStatus::Ok;
        return std::nullopt;
    });
}

ProfileStatus ProfileFile::DeleteApplication(std::string_view app)
{
    return Change([&](ProfileText &t) -> std::optional<ProfileStatus> {
        if (!t.RemoveApplication(app))
            return ProfileStatus::Ok;
        return std::nullopt;
    });
}

std::vector<std::string> ProfileFile::Applications() const
{
    ProfileText text;
    // The status is not needed: a failed read leaves the text empty, and so the list.
    if (IsOpen())
        ReadProfile(path_.c_str(), text);
    return text.Applications();
}

std::vector<std::string> ProfileFile::Keys(std::string_view app) const
{
    ProfileText text;
    if (IsOpen())
        ReadProfile(path_.c_str(), text);
    return text.Keys(app);
}

} // namespace kqz
