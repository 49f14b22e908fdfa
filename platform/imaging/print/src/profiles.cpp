/*
 * Print-profile files (profiles.h).
 */
#include "profiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/sim_prt.h"
#include "kqz/unique_fd.h"

namespace kqz::print {

namespace {

// A file being written is named so: ":" never stands in a profile name.
constexpr char kPending[] = ":pending.XXXXXX";

std::mutex &Lock()
{
    static auto *m = new std::mutex;
    return *m;
}

// <root>/IMAGING/PRINTPROF, each step made owner-only when missing; empty when a step is
// missing and cannot be made, is no folder of its own (a link) or others may write it.
std::string ProfileFolder()
{
    const char *root = KqzRootDir();
    if (root == nullptr || root[0] == '\0')
        return {};
    std::string path = root;
    for (const char *step : {"/IMAGING", "/PRINTPROF"}) {
        path += step;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        struct stat st {};
        const bool mine = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                          (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        if (!mine)
            return {};
    }
    return path;
}

// The bytes written into a pending file: its path, or empty (nothing left behind).
std::string Pending(const std::string &dir, std::string_view bytes)
{
    std::string path = dir + "/" + kPending;
    UniqueFd fd(mkstemp(path.data()));
    if (fd.Get() < 0)
        return {};
    bool good = fchmod(fd.Get(), S_IRUSR | S_IWUSR) == 0;
    for (size_t at = 0; good && at < bytes.size();) {
        const ssize_t n = write(fd.Get(), bytes.data() + at, bytes.size() - at);
        good = n > 0;
        at += good ? static_cast<size_t>(n) : 0;
    }
    good = good && fsync(fd.Get()) == 0;
    good = fd.Close() && good;
    if (!good) {
        unlink(path.c_str());
        path.clear();
    }
    return path;
}

// The pending file at its name: over it (replace), or only when the name is free (taken
// answers the caller's code for that).
ULONG Place(const std::string &pending, const std::string &path, bool replace, ULONG taken)
{
    const int r = replace ? rename(pending.c_str(), path.c_str()) : link(pending.c_str(), path.c_str());
    const int e = errno;
    if (r != 0 || !replace)
        unlink(pending.c_str());
    if (r == 0)
        return 0;
    return e == EEXIST ? taken : SIMPRT_RC_NO_PROFILES;
}

// The file's bytes as installation file: 0, SIMPRT_RC_NO_SUCH, SIMPRT_RC_DAMAGED (no
// regular file, too large) or SIMPRT_RC_NO_PROFILES.
ULONG Bytes(const std::string &path, std::string &out)
{
    std::vector<uint8_t> raw;
    switch (ReadInstallationFile(path.c_str(), kFileMax, raw)) {
    case InstFileStatus::Ok: out.assign(raw.begin(), raw.end()); return 0;
    case InstFileStatus::NotFound: return SIMPRT_RC_NO_SUCH;
    case InstFileStatus::NotRegular:
    case InstFileStatus::TooLarge: return SIMPRT_RC_DAMAGED;
    case InstFileStatus::Unreadable: break;
    }
    return SIMPRT_RC_NO_PROFILES;
}

// A profile read from its file; a file that is there but no profile is a refused read.
ULONG ReadAt(const std::string &path, Read &out)
{
    std::string bytes;
    const ULONG code = Bytes(path, bytes);
    out = {};
    if (code == SIMPRT_RC_DAMAGED) {
        out.reason = "the profile is no regular file of a profile's size";
        return 0;
    }
    if (code == 0)
        out = Decode(bytes);
    return code;
}

// fn(folder) under the store's lock, for names that are all plain names.
template <typename F>
ULONG WithFolder(std::initializer_list<const std::string *> names, F fn)
{
    for (const std::string *n : names)
        if (!NameValid(*n))
            return SIMPRT_RC_BAD_NAME;
    std::lock_guard lk(Lock());
    const std::string dir = ProfileFolder();
    return dir.empty() ? SIMPRT_RC_NO_PROFILES : fn(dir + "/");
}

} // namespace

ULONG List(std::vector<Entry> &out)
{
    out.clear();
    return WithFolder({}, [&](const std::string &dir) -> ULONG {
        const std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
        if (!d)
            return SIMPRT_RC_NO_PROFILES;
        while (const dirent *e = readdir(d.get())) {
            Entry entry{e->d_name, {}};
            if (!NameValid(entry.name))
                continue;
            const ULONG code = ReadAt(dir + entry.name, entry.read);
            if (code == SIMPRT_RC_NO_SUCH)
                continue; // deleted meanwhile
            if (code != 0)
                entry.read.reason = "the profile cannot be read";
            out.push_back(std::move(entry));
        }
        std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
        return 0;
    });
}

ULONG Load(const std::string &name, Read &out)
{
    return WithFolder({&name}, [&](const std::string &dir) { return ReadAt(dir + name, out); });
}

ULONG Save(const std::string &name, const Profile &p, bool replace)
{
    const std::string bytes = Encode(p);
    if (bytes.empty())
        return SIM_RC_BAD_ARGUMENT;
    return WithFolder({&name}, [&](const std::string &dir) -> ULONG {
        const std::string pending = Pending(dir, bytes);
        return pending.empty() ? SIMPRT_RC_NO_PROFILES : Place(pending, dir + name, replace, SIMPRT_RC_COPY_EXISTS);
    });
}

ULONG Copy(const std::string &from, const std::string &to)
{
    return WithFolder({&from, &to}, [&](const std::string &dir) -> ULONG {
        std::string bytes;
        if (const ULONG code = Bytes(dir + from, bytes))
            return code;
        const std::string pending = Pending(dir, bytes);
        return pending.empty() ? SIMPRT_RC_NO_PROFILES : Place(pending, dir + to, false, SIMPRT_RC_COPY_EXISTS);
    });
}

ULONG Rename(const std::string &from, const std::string &to)
{
    return WithFolder({&from, &to}, [&](const std::string &dir) -> ULONG {
        struct stat st {};
        if (lstat((dir + from).c_str(), &st) != 0)
            return errno == ENOENT ? SIMPRT_RC_NO_SUCH : SIMPRT_RC_NO_PROFILES;
        if (from == to)
            return 0;
        // A second link, then the first goes: never a rename over a name that is taken.
        if (link((dir + from).c_str(), (dir + to).c_str()) != 0)
            return errno == EEXIST ? SIMPRT_RC_RENAME_EXISTS : SIMPRT_RC_NO_PROFILES;
        unlink((dir + from).c_str());
        return 0;
    });
}

ULONG Remove(const std::string &name)
{
    return WithFolder({&name}, [&](const std::string &dir) -> ULONG {
        if (unlink((dir + name).c_str()) == 0)
            return 0;
        return errno == ENOENT ? SIMPRT_RC_NO_SUCH : SIMPRT_RC_NO_PROFILES;
    });
}

} // namespace kqz::print
