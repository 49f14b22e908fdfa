// Work folders and work files of the mail requests. Each request works in a
// folder of its own under the root's WORK folder, owner-only and named from
// the kernel's random source, so no other user (and no other request) sees
// or guesses its files; the folder goes with everything in it when the
// request ends. Work files inside it are named by a base-36 counter.
#include "mmint.h"

#include "kqz/dos_file.h"
#include "kqz/keyfile.h"
#include "kqz/kqzroot.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace kqz::mm {

namespace {

inline constexpr int kNameTries = 8;
inline constexpr size_t kNameBytes = 8;
inline constexpr USHORT kWorkFileDigits = 8;
inline constexpr const char *kWorkFileExtension = ".000";

std::mutex &FileNameMutex()
{
    static std::mutex m;
    return m;
}

std::string HostPath(const std::string &path)
{
    char host[4096] = {};
    if (KqzQueryHostPath(path.c_str(), host, sizeof host) != NO_ERROR)
        return {};
    return host;
}

std::string Base36(ULONG value, USHORT width)
{
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out(width, '0');
    for (USHORT i = width; i > 0 && value != 0; --i) {
        out[i - 1] = kDigits[value % 36];
        value /= 36;
    }
    return out;
}

} // namespace

ULONG WorkFolder::Make()
{
    if (!path_.empty())
        return kRcOk;
    const std::string rootHost = HostPath(kWorkRoot);
    if (rootHost.empty() || KqzMakeOwnerFolder(rootHost.c_str()) != NO_ERROR) {
        Log(kSource, __LINE__, kLogKernel, kRcWorkFile, "KqzMakeOwnerFolder");
        return kRcWorkFile;
    }
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        uint8_t key[kNameBytes];
        if (!RandomKey(key, sizeof key)) {
            Log(kSource, __LINE__, kLogKernel, kRcWorkFile, "RandomKey");
            return kRcWorkFile;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string name;
        for (uint8_t b : key) {
            name += kHex[b >> 4];
            name += kHex[b & 0xF];
        }
        const std::string host = rootHost + "/" + name;
        if (::mkdir(host.c_str(), S_IRWXU) == 0) {
            path_ = std::string(kWorkRoot) + "\\" + name + "\\";
            return kRcOk;
        }
        if (errno != EEXIST) {
            Log(kSource, __LINE__, kLogKernel, static_cast<ULONG>(errno), "mkdir");
            return kRcWorkFile;
        }
    }
    Log(kSource, __LINE__, kLogKernel, kRcWorkFile, "mkdir");
    return kRcWorkFile;
}

void WorkFolder::Remove()
{
    if (path_.empty())
        return;
    const std::string host = HostPath(path_);
    path_.clear();
    if (host.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
    if (ec)
        Log(kSource, __LINE__, kLogKernel, static_cast<ULONG>(ec.value()), "remove_all");
}

ULONG MM_GenerateWorkFileName(HWND owner, const char *dir, char *path)
{
    path[0] = 0;
    const std::lock_guard<std::mutex> hold(FileNameMutex());
    // The create fails when the name exists: a name is taken by exactly one
    // caller of this process or any other.
    for (ULONG n = 0; n <= kWorkFileLast; ++n) {
        const std::string candidate = std::string(dir) + Base36(n, kWorkFileDigits) + kWorkFileExtension;
        if (candidate.size() >= kWorkPathSize)
            break;
        HFILE file = 0;
        ULONG action = 0;
        const ULONG rc = EU_DosOpen(owner, candidate.c_str(), &file, &action, 0, FILE_NORMAL,
                                    OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
        if (rc == NO_ERROR) {
            DosClose(file);
            std::strcpy(path, candidate.c_str());
            return kRcOk;
        }
        if (rc != ERROR_FILE_EXISTS && rc != ERROR_OPEN_FAILED) {
            Log(kSource, __LINE__, kLogKernel, rc, "EU_DosOpen");
            break;
        }
    }
    Log(kSource, __LINE__, kRcWorkFile, kRcWorkFile, "MM_GenerateWorkFileName");
    return kRcWorkFile;
}

} // namespace kqz::mm
