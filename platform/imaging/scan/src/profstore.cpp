/*
 * Scan profile files (profstore.h).
 */
#include "profstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/sim_scn.h"
#include "kqz/unique_fd.h"

namespace kqz::scan {

namespace {

// Profile names never hold ":", so no temporary file takes a profile's place.
constexpr const char *kTempPrefix = ":new.";

// Made on first use and never deleted, so it stays valid while static objects are destroyed at
// exit. It is not recursive: a function handed to InFolder must not call InFolder, or a public
// function that does, or the thread locks against itself.
std::mutex &StoreLock()
{
    static auto *m = new std::mutex;
    return *m;
}

bool OwnersOnly(const struct stat &st)
{
    // Needs a result of lstat, not stat, so that a link fails S_ISDIR instead of standing for its
    // target. Mode 0755 passes (0755 & 022 is 0); 0775 leaves 020 and is refused.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder, made when missing; empty when it may not be used.
std::string Folder()
{
    const char *root = KqzRootDir();
    if (!root || !*root)
        return {};
    std::string dir = std::string(root) + "/IMAGING";
    // Parent first, as mkdir makes one level only; a missing root therefore ends in an empty
    // result.
    for (const std::string &d : {dir, dir + "/SCANPROF"}) {
        // EEXIST is the usual case and says nothing of what stands there; the lstat below decides
        // that.
        if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        struct stat st {};
        if (lstat(d.c_str(), &st) != 0 || !OwnersOnly(st))
            return {};
    }
    return dir + "/SCANPROF";
}

std::string PathOf(const std::string &dir, const std::string &name)
{
    // Checks nothing: each name must have passed ProfileNameValid before it comes here.
    return dir + "/" + name;
}

// Writes bytes into a new owner-only file beside the folder's profiles: its path, or empty.
std::string WriteTemp(const std::string &dir, const std::string &bytes)
{
    // In the profiles' own folder because rename and link cannot cross file systems. mkstemp
    // writes the final name over the X's, so path must stay modifiable.
    std::string path = dir + "/" + kTempPrefix + "XXXXXX";
    const int raw = mkstemp(path.data());
    if (raw < 0)
        return {};
    UniqueFd fd(raw);
    fchmod(fd.Get(), 0600);
    size_t done = 0;
    // A write may take fewer bytes than asked: if 4096 of 5000 go first, the next asks for 904
    // from offset 4096. A result of 0 counts as failure, so the loop cannot spin.
    while (done < bytes.size()) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            unlink(path.c_str());
            return {};
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must be on disk before MoveIn gives them a profile's name, and closing may still
    // report a write error.
    if (fsync(fd.Get()) != 0 || !fd.Close()) {
        unlink(path.c_str());
        return {};
    }
    return path;
}

// Moves a temporary file in: over the name (replace), or only where the name is free.
ULONG MoveIn(const std::string &temp, const std::string &target, bool replace, ULONG taken)
{
    int r;
    if (replace)
        r = rename(temp.c_str(), target.c_str());
    else {
        // Unlike rename, link fails with EEXIST in one step when the target is there. Afterwards
        // both names lead to one file, so dropping temp leaves the profile.
        r = link(temp.c_str(), target.c_str());
        unlink(temp.c_str());
    }
    if (r == 0)
        return 0;
    const int e = errno;
    if (replace)
        unlink(temp.c_str());
    return e == EEXIST ? taken : SIMSCN_RC_PROFILE_IO;
}

// Two ways to fail: code is set when the file is missing or unreadable, while a file that is there
// but unfit gives code 0 and a reason. So code 0 alone does not mean a usable profile.
ProfileRead ReadFile(const std::string &path, ULONG &code)
{
    std::vector<uint8_t> bytes;
    const InstFileStatus st = ReadInstallationFile(path.c_str(), kProfileFileMax, bytes);
    code = 0;
    ProfileRead r;
    switch (st) {
    case InstFileStatus::Ok:
        return DecodeProfile(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    case InstFileStatus::NotFound: code = SIMSCN_RC_NO_PROFILE; return r;
    case InstFileStatus::NotRegular: r.reason = "the profile is no regular file"; return r;
    case InstFileStatus::TooLarge: r.reason = "the file is larger than a profile"; return r;
    case InstFileStatus::Unreadable: code = SIMSCN_RC_PROFILE_IO; return r;
    }
    return r;
}

// Runs fn on the folder with the store locked: SIMSCN_RC_PROFILE_IO when it may not be used.
template <typename F>
ULONG InFolder(F fn)
{
    // Held until fn returns, so the folder check and the work on it are one step for this
    // process's threads. Other processes are not held off.
    std::lock_guard lk(StoreLock());
    const std::string dir = Folder();
    return dir.empty() ? SIMSCN_RC_PROFILE_IO : fn(dir);
}

} // namespace

ULONG ListProfiles(std::vector<Listed> &out)
{
    out.clear();
    return InFolder([&](const std::string &dir) -> ULONG {
        DIR *d = opendir(dir.c_str());
        if (!d)
            return SIMSCN_RC_PROFILE_IO;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            // Also passes over temporary files left behind, whose names hold ":".
            if (!ProfileNameValid(name))
                continue;
            ULONG code = 0;
            Listed l{name, ReadFile(PathOf(dir, name), code)};
            if (code == SIMSCN_RC_NO_PROFILE)
                continue; // gone meanwhile
            // An unreadable profile stays in the list with a reason, so one bad file does not end
            // the listing.
            if (code && l.read.reason.empty())
                l.read.reason = "the profile cannot be read";
            out.push_back(std::move(l));
        }
        closedir(d);
        // readdir promises no order. Names compare by bytes, so "B" comes before "a".
        std::sort(out.begin(), out.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
        return 0;
    });
}

// A bad name or a refused folder leaves out untouched; otherwise it is overwritten, even when the
// profile is missing.
ULONG ReadProfile(const std::string &name, ProfileRead &out)
{
    if (!ProfileNameValid(name))
        return SIMSCN_RC_BAD_NAME;
    return InFolder([&](const std::string &dir) {
        ULONG code = 0;
        out = ReadFile(PathOf(dir, name), code);
        return code;
    });
}

ULONG WriteProfile(const std::string &name, const Profile &p, bool replace)
{
    if (!ProfileNameValid(name))
        return SIMSCN_RC_BAD_NAME;
    // Encoded before the lock is taken and a file is made, so a profile that cannot be encoded
    // leaves nothing behind.
    const std::string bytes = EncodeProfile(p);
    if (bytes.empty())
        return SIM_RC_BAD_ARGUMENT;
    return InFolder([&](const std::string &dir) {
        const std::string temp = WriteTemp(dir, bytes);
        return temp.empty() ? SIMSCN_RC_PROFILE_IO : MoveIn(temp, PathOf(dir, name), replace, SIMSCN_RC_COPY_EXISTS);
    });
}

ULONG CopyProfile(const std::string &from, const std::string &to)
{
    if (!ProfileNameValid(from) || !ProfileNameValid(to))
        return SIMSCN_RC_BAD_NAME;
    return InFolder([&](const std::string &dir) -> ULONG {
        std::vector<uint8_t> bytes;
        // The bytes are copied without decoding, so a file that is no usable profile is copied as
        // it stands. Copying a name onto itself ends in SIMSCN_RC_COPY_EXISTS, as link finds it
        // taken.
        switch (ReadInstallationFile(PathOf(dir, from).c_str(), kProfileFileMax, bytes)) {
        case InstFileStatus::Ok: break;
        case InstFileStatus::NotFound: return SIMSCN_RC_NO_PROFILE;
        default: return SIMSCN_RC_PROFILE_IO;
        }
        const std::string temp = WriteTemp(dir, std::string(bytes.begin(), bytes.end()));
        return temp.empty() ? SIMSCN_RC_PROFILE_IO : MoveIn(temp, PathOf(dir, to), false, SIMSCN_RC_COPY_EXISTS);
    });
}

ULONG RenameProfile(const std::string &from, const std::string &to)
{
    if (!ProfileNameValid(from) || !ProfileNameValid(to))
        return SIMSCN_RC_BAD_NAME;
    return InFolder([&](const std::string &dir) -> ULONG {
        const std::string src = PathOf(dir, from), dst = PathOf(dir, to);
        struct stat st {};
        // Comes before the test for equal names, so renaming a missing profile to itself still
        // gives SIMSCN_RC_NO_PROFILE.
        if (lstat(src.c_str(), &st) != 0)
            return errno == ENOENT ? SIMSCN_RC_NO_PROFILE : SIMSCN_RC_PROFILE_IO;
        // Without this, link would find the name taken by the profile itself and report
        // SIMSCN_RC_RENAME_EXISTS.
        if (from == to)
            return 0;
        // A link at the new name, never a rename over it: a name that is taken stays.
        if (link(src.c_str(), dst.c_str()) != 0)
            return errno == EEXIST ? SIMSCN_RC_RENAME_EXISTS : SIMSCN_RC_PROFILE_IO;
        // Only after the link: a stop between the two leaves the profile under both names, never
        // under none.
        unlink(src.c_str());
        return 0;
    });
}

ULONG DeleteProfile(const std::string &name)
{
    if (!ProfileNameValid(name))
        return SIMSCN_RC_BAD_NAME;
    return InFolder([&](const std::string &dir) -> ULONG {
        // The contents are not looked at, so a profile that cannot be decoded can still be
        // deleted.
        if (unlink(PathOf(dir, name).c_str()) != 0)
            return errno == ENOENT ? SIMSCN_RC_NO_PROFILE : SIMSCN_RC_PROFILE_IO;
        return 0;
    });
}

} // namespace kqz::scan
