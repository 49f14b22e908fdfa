/*
 * Profiles: the user profile (ZYR.INI) and the system profile (ZYRSYS.INI)
 * at the top of the root, as text: "[application]" lines, then "key=value"
 * lines. A write replaces the file whole (a new file renamed over the old),
 * so a reader never sees half of one.
 *
 * They are installation files: read only when regular files, opened without
 * waiting (a FIFO or device in a profile's place cannot hold a program up)
 * and no larger than kProfileMax. A profile that cannot be read so gives
 * every key its default, and is not written over: a write would replace what
 * it holds with the one key written. The new file is made owner-only and
 * never through a symbolic link put at its name.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"

namespace kqz::win {
namespace {

using Profile = std::map<std::string, std::map<std::string, std::string>>;
std::mutex lock;

std::string PathOf(HINI hini)
{
    return std::string(KqzRootDir()) + (hini == HINI_SYSTEMPROFILE ? "/ZYRSYS.INI" : "/ZYR.INI");
}

constexpr size_t kProfileMax = 1024 * 1024;

// The profile at path; nullopt when a file is there that may not be read (missing is empty).
std::optional<Profile> Read(const std::string &path)
{
    Profile p;
    std::vector<uint8_t> bytes;
    switch (kqz::ReadInstallationFile(path.c_str(), kProfileMax, bytes)) {
    case kqz::InstFileStatus::Ok: break;
    case kqz::InstFileStatus::NotFound: return p;
    default: return std::nullopt;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line, app;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            app = line.substr(1, line.size() - 2);
            continue;
        }
        auto eq = line.find('=');
        if (eq != std::string::npos && !app.empty())
            p[app][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return p;
}

std::optional<std::string> Lookup(HINI hini, const char *app, const char *key)
{
    if (!app || !key)
        return std::nullopt;
    std::lock_guard lk(lock);
    // The combined profile is the user's first, then the system's.
    for (HINI h : {HINI_USERPROFILE, HINI_SYSTEMPROFILE}) {
        if (hini != HINI_PROFILE && hini != h)
            continue;
        std::optional<Profile> p = Read(PathOf(h));
        if (!p)
            continue;
        auto a = p->find(app);
        if (a == p->end())
            continue;
        auto k = a->second.find(key);
        if (k != a->second.end())
            return k->second;
    }
    return std::nullopt;
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

LONG PrfQueryProfileInt(HINI hini, const char *pszApp, const char *pszKey, LONG sDefault)
{
    auto v = Lookup(hini, pszApp, pszKey);
    if (!v)
        return sDefault;
    // Leading digits count, as the system reads them; no digits is 0.
    return static_cast<LONG>(strtol(v->c_str(), nullptr, 10));
}

ULONG PrfQueryProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszDefault, char *pBuffer,
                            ULONG cchBufferMax)
{
    if (!pBuffer || cchBufferMax == 0)
        return 0;
    auto v = Lookup(hini, pszApp, pszKey);
    std::string s = v ? *v : (pszDefault ? pszDefault : "");
    size_t n = std::min<size_t>(s.size(), cchBufferMax - 1);
    memcpy(pBuffer, s.data(), n);
    pBuffer[n] = 0;
    return static_cast<ULONG>(n + 1);
}

BOOL PrfWriteProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszData)
{
    if (!pszApp || hini == HINI_PROFILE)
        return FALSE;
    std::lock_guard lk(lock);
    std::string path = PathOf(hini);
    std::optional<Profile> read = Read(path);
    if (!read)
        return FALSE;
    Profile &p = *read;
    if (!pszKey)
        p.erase(pszApp);
    else if (!pszData)
        p[pszApp].erase(pszKey);
    else {
        if (strchr(pszKey, '=') || strchr(pszKey, '\n') || strchr(pszData, '\n'))
            return FALSE; // would not read back as written
        p[pszApp][pszKey] = pszData;
    }
    std::ostringstream out;
    for (auto &[app, keys] : p) {
        if (keys.empty())
            continue;
        out << '[' << app << "]\n";
        for (auto &[k, v] : keys)
            out << k << '=' << v << '\n';
    }
    std::string tmp = path + ".new" + std::to_string(getpid());
    {
        const int fd = kqz::OpenInstallationOutput(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return FALSE; // nothing of ours is there to remove
        const std::string text = out.str();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (close(fd) != 0 || done != text.size()) {
            unlink(tmp.c_str());
            return FALSE;
        }
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return FALSE;
    }
    return TRUE;
}

KQZ_END_C
