// The Maildir store: listing new and cur, flagging, and delivery through tmp.
#include "vimcore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "kqz/kqzroot.h"

namespace kqz::vim {

namespace {

void ListFolder(const std::string &dir, const char *sub, bool isNew, std::vector<StoredMessage> &out)
{
    const std::string folder = dir + "/" + sub;
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        StoredMessage m;
        m.path = folder + "/" + e->d_name;
        struct stat st;
        if (::lstat(m.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const std::string name = e->d_name;
        const size_t colon = name.find(':');
        m.key = name.substr(0, colon);
        m.arrived = st.st_mtime;
        m.unread = true;
        if (!isNew && colon != std::string::npos) {
            const size_t info = name.find(":2,", colon);
            if (info != std::string::npos && name.find('S', info + 3) != std::string::npos)
                m.unread = false;
        }
        out.push_back(std::move(m));
    }
    ::closedir(d);
}

} // namespace

std::vector<StoredMessage> ListMaildir(const std::string &dir)
{
    std::vector<StoredMessage> out;
    ListFolder(dir, "cur", false, out);
    ListFolder(dir, "new", true, out);
    std::sort(out.begin(), out.end(), [](const StoredMessage &a, const StoredMessage &b) {
        return a.arrived != b.arrived ? a.arrived < b.arrived : a.key < b.key;
    });
    return out;
}

std::optional<StoredMessage> FindInMaildir(const std::string &dir, const std::string &key)
{
    for (auto &m : ListMaildir(dir))
        if (m.key == key)
            return m;
    return std::nullopt;
}

bool MarkSeen(const std::string &dir, StoredMessage &msg)
{
    if (!msg.unread)
        return true;
    const size_t slash = msg.path.rfind('/');
    const std::string name = msg.path.substr(slash + 1);
    std::string target;
    const size_t info = name.find(":2,");
    if (info == std::string::npos)
        target = dir + "/cur/" + msg.key + ":2,S";
    else {
        std::string flags = name.substr(info + 3);
        flags += 'S';
        std::sort(flags.begin(), flags.end());
        target = dir + "/cur/" + name.substr(0, info) + ":2," + flags;
    }
    if (::rename(msg.path.c_str(), target.c_str()) != 0)
        return false;
    msg.path = target;
    msg.unread = false;
    return true;
}

bool MakeMaildir(const std::string &dir)
{
    for (const char *sub : {"tmp", "new", "cur"})
        if (KqzMakeOwnerFolder((dir + "/" + sub).c_str()) != 0)
            return false;
    return true;
}

std::string UniqueName()
{
    static std::atomic<uint32_t> counter{0};
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    uint32_t random = 0;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::read(fd, &random, sizeof random) != static_cast<ssize_t>(sizeof random))
            random = 0;
        ::close(fd);
    }
    char host[256] = "localhost";
    ::gethostname(host, sizeof host - 1);
    for (char *p = host; *p; ++p)
        if (*p == '/' || *p == ':')
            *p = '_';
    char name[512];
    std::snprintf(name, sizeof name, "%lld.M%06ldP%dQ%uR%08x.%s", static_cast<long long>(tv.tv_sec),
                  static_cast<long>(tv.tv_usec), static_cast<int>(::getpid()), counter.fetch_add(1) + 1, random, host);
    return name;
}

WriteResult WriteAll(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOSPC || errno == EDQUOT ? WriteResult::DiskFull : WriteResult::Failed;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return WriteResult::Ok;
}

WriteResult CopyFd(int in, int out)
{
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WriteResult::Failed;
        }
        if (n == 0)
            return WriteResult::Ok;
        if (const WriteResult r = WriteAll(out, buf, static_cast<size_t>(n)); r != WriteResult::Ok)
            return r;
    }
}

WriteResult Deliver(const std::string &dir, const std::function<WriteResult(int fd)> &write)
{
    if (!MakeMaildir(dir))
        return WriteResult::Failed;
    const std::string name = UniqueName();
    const std::string tmp = dir + "/tmp/" + name;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT ? WriteResult::DiskFull : WriteResult::Failed;
    WriteResult r = write(fd);
    if (r == WriteResult::Ok && ::fsync(fd) != 0)
        r = errno == ENOSPC || errno == EDQUOT ? WriteResult::DiskFull : WriteResult::Failed;
    if (::close(fd) != 0 && r == WriteResult::Ok)
        r = WriteResult::Failed;
    if (r == WriteResult::Ok && ::rename(tmp.c_str(), (dir + "/new/" + name).c_str()) != 0)
        r = WriteResult::Failed;
    if (r != WriteResult::Ok)
        ::unlink(tmp.c_str());
    return r;
}

} // namespace kqz::vim
