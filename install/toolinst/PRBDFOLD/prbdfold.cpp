// PRBDFOLD: removes the desktop folder of an older installation of the
// problem-reporting tool from the root's DESKTOP/ (the layout of the
// installation's desktop entries, kqzdesktop.h): the folder's directory
// entry and menu, and every program entry filed under the folder's
// category. The current folder and every other entry stay. Only regular
// files are read or removed, and a link is never followed.
//
//   PRBDFOLD

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The older tool's folder and the category its program entries carry.
constexpr const char *kOldFolder = "WP_KELVO";
constexpr std::string_view kOldCategory = "X-WP_KELVO";
constexpr size_t kMaxEntry = 64 * 1024;

bool IsRegular(int dirfd, const char *name)
{
    struct stat st {};
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Whether a desktop entry's Categories list holds the older folder's.
bool OfOldFolder(const std::string &text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("Categories="))
            continue;
        line.remove_prefix(std::string_view("Categories=").size());
        while (!line.empty()) {
            const size_t semi = line.find(';');
            if (line.substr(0, semi) == kOldCategory)
                return true;
            if (semi == std::string_view::npos)
                break;
            line.remove_prefix(semi + 1);
        }
    }
    return false;
}

// Removes name below the folder when it is a regular file; true when it did.
bool RemoveFile(const std::string &folder, const std::string &name)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool removed = IsRegular(dir, name.c_str()) && ::unlinkat(dir, name.c_str(), 0) == 0;
    ::close(dir);
    return removed;
}

} // namespace

int main()
{
    const std::string base = std::string(KqzRootDir()) + "/DESKTOP";
    const std::string apps = base + "/applications";
    size_t entries = 0;
    if (const int dir = ::open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); dir >= 0) {
        std::vector<std::string> old;
        if (DIR *d = ::fdopendir(dir)) {
            while (const dirent *e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (!name.ends_with(".desktop") || !IsRegular(::dirfd(d), name.c_str()))
                    continue;
                std::vector<uint8_t> text;
                if (kqz::ReadInstallationFile((apps + "/" + name).c_str(), kMaxEntry, text) ==
                        kqz::InstFileStatus::Ok &&
                    OfOldFolder(std::string(text.begin(), text.end())))
                    old.push_back(name);
            }
            ::closedir(d);
        } else {
            ::close(dir);
        }
        for (const std::string &name : old)
            entries += RemoveFile(apps, name) ? 1 : 0;
    }
    const bool folder = RemoveFile(base + "/desktop-directories", std::string(kOldFolder) + ".directory");
    const bool menu = RemoveFile(base + "/menus/applications-merged", std::string(kOldFolder) + ".menu");
    if (folder || menu || entries > 0)
        std::printf("PRBDFOLD: the older folder %s and %zu of its program entries were removed.\n", kOldFolder,
                    entries);
    else
        std::printf("PRBDFOLD: there is no older folder to remove.\n");
    return 0;
}
