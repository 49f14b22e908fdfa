/*
 * Posting to windows of other processes: the handle directory and the
 * per-process receiver (see xproc.h).
 */
#include "xproc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kqz/bytes.h"
#include "kqz/kqzroot.h"
#include "kqz/rootns.h"
#include "winimpl.h"

namespace kqz::win::xproc {
namespace {

std::mutex lock;
int receiverFd = -1;
pid_t receiverPid = 0;
std::string receiverRoot;
int senderFd = -1;
pid_t senderPid = 0;

std::string LinkPath(HWND h)
{
    char name[32];
    snprintf(name, sizeof name, "/WIN!%08X", h);
    return kqz::ns::ShmDir() + name;
}

constexpr const char *kTopPrefix = "TOPWIN!";

std::string TopPath(HWND h)
{
    char name[32];
    snprintf(name, sizeof name, "/%s%08X", kTopPrefix, h);
    return kqz::ns::ShmDir() + name;
}

// A file in the root's owner-only folder: no other user can take a
// process's name first, nor reach it.
sockaddr_un ProcessAddress(pid_t pid, socklen_t *len)
{
    sockaddr_un a;
    *len = kqz::ns::SocketAddress("WINPROC!" + std::to_string(pid), a);
    return a;
}

// Every datagram carries its sender's user as the system vouches for it
// (SO_PASSCRED): only the installation's owner and root post to its windows.
void Receive(int fd, uid_t owner)
{
    uint8_t buf[64];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    for (;;) {
        iovec iov{buf, sizeof buf};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd, &m, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        const cmsghdr *c = CMSG_FIRSTHDR(&m);
        ucred who{};
        if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS || c->cmsg_len != CMSG_LEN(sizeof who))
            continue;
        std::memcpy(&who, CMSG_DATA(c), sizeof who);
        if (!kqz::ns::Admits(owner, who.uid))
            continue; // another user's: dropped unread
        PostRecord r;
        if (!Decode(buf, static_cast<size_t>(n), &r))
            continue; // not one of ours: dropped, the sender learns nothing either way
        if (watch::Received(r.hwnd, r.msg, r.mp1, r.mp2))
            continue;
        WinPostMsg(r.hwnd, r.msg, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(r.mp1)),
                   reinterpret_cast<MPARAM>(static_cast<uintptr_t>(r.mp2)));
    }
}

// The receiver starts with the process's first window and lives as long as the process.
void EnsureReceiver()
{
    std::lock_guard lk(lock);
    // A process that moves to another root (a test) gets a receiver there too.
    const std::string root = KqzRootDir();
    if (receiverPid == getpid() && receiverRoot == root)
        return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    socklen_t len;
    sockaddr_un a = ProcessAddress(getpid(), &len);
    int one = 1;
    unlink(a.sun_path); // an ended process's of the same id: no living one has it
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0) {
        close(fd);
        return;
    }
    receiverFd = fd;
    receiverPid = getpid();
    receiverRoot = root;
    std::thread(Receive, fd, kqz::ns::InstallationOwner()).detach();
}

} // namespace

std::array<uint8_t, kPostSize> Encode(const PostRecord &r)
{
    std::array<uint8_t, kPostSize> b{};
    kqz::bytes::PutLe32(b.data(), r.hwnd);
    kqz::bytes::PutLe32(b.data() + 4, r.msg);
    kqz::bytes::PutLe64(b.data() + 8, r.mp1);
    kqz::bytes::PutLe64(b.data() + 16, r.mp2);
    return b;
}

bool Decode(const uint8_t *p, size_t n, PostRecord *r)
{
    if (n != kPostSize)
        return false;
    r->hwnd = kqz::bytes::GetLe32(p);
    r->msg = kqz::bytes::GetLe32(p + 4);
    r->mp1 = kqz::bytes::GetLe64(p + 8);
    r->mp2 = kqz::bytes::GetLe64(p + 16);
    return true;
}

uint32_t NewId()
{
    return kqz::ns::NextId();
}

void Publish(HWND h)
{
    EnsureReceiver();
    driver::EnsureEndpoint();
    std::string target = std::to_string(getpid());
    std::string path = LinkPath(h);
    if (symlink(target.c_str(), path.c_str()) != 0 && errno == EEXIST) {
        // A stale link of a process that died without destroying its windows.
        unlink(path.c_str());
        (void)!symlink(target.c_str(), path.c_str());
    }
}

void Unpublish(HWND h)
{
    unlink(TopPath(h).c_str());
    unlink(LinkPath(h).c_str());
}

std::array<uint8_t, kTopSize> EncodeTop(const TopRecord &r)
{
    kqz::bytes::Writer w(kqz::bytes::Order::Little);
    w.U32(r.hwnd);
    w.U32(r.pid);
    w.U32(r.id);
    w.Fixed(std::string_view(r.title).substr(0, kTopTitle - 1), kTopTitle);
    std::array<uint8_t, kTopSize> b{};
    std::memcpy(b.data(), w.Bytes().data(), std::min(b.size(), w.Bytes().size()));
    return b;
}

bool DecodeTop(const uint8_t *p, size_t n, TopRecord *r)
{
    if (n != kTopSize)
        return false;
    kqz::bytes::Reader rd(p, n, kqz::bytes::Order::Little);
    return rd.U32(r->hwnd) && rd.U32(r->pid) && rd.U32(r->id) && rd.Fixed(r->title, kTopTitle);
}

void Describe(HWND h, bool topLevel, ULONG id, const std::string &title)
{
    const std::string path = TopPath(h);
    if (!topLevel) {
        unlink(path.c_str());
        return;
    }
    const auto b = EncodeTop(TopRecord{h, static_cast<PID>(getpid()), id, title});
    // Readers see the old description or the new, never half of one.
    const std::string tmp = path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    close(fd);
    if (!written || rename(tmp.c_str(), path.c_str()) != 0)
        unlink(tmp.c_str());
}

std::vector<TopRecord> TopWindowsOfOthers()
{
    std::vector<TopRecord> out;
    const std::string dir = kqz::ns::ShmDir();
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    const size_t plen = strlen(kTopPrefix);
    const pid_t self = getpid();
    while (const dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, kTopPrefix, plen) != 0 || strlen(e->d_name) != plen + 8)
            continue;
        const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        uint8_t b[kTopSize + 1];
        const ssize_t n = read(fd, b, sizeof b);
        close(fd);
        TopRecord r;
        if (n < 0 || !DecodeTop(b, static_cast<size_t>(n), &r) || static_cast<pid_t>(r.pid) == self)
            continue;
        // A description outlives a process that died without destroying its windows.
        if (ProcessOf(r.hwnd) != r.pid || (kill(static_cast<pid_t>(r.pid), 0) != 0 && errno == ESRCH))
            continue;
        out.push_back(std::move(r));
    }
    closedir(d);
    return out;
}

bool Published(HWND h)
{
    char target[32];
    return readlink(LinkPath(h).c_str(), target, sizeof target) > 0;
}

PID ProcessOf(HWND h)
{
    char target[32];
    ssize_t n = readlink(LinkPath(h).c_str(), target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = 0;
    const long pid = strtol(target, nullptr, 10);
    return pid > 0 ? static_cast<PID>(pid) : 0;
}

std::vector<PID> ProcessesWithWindows()
{
    std::vector<PID> out;
    DIR *d = opendir(kqz::ns::ShmDir().c_str());
    if (!d)
        return out;
    const int fd = dirfd(d);
    while (const dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, "WIN!", 4) != 0)
            continue;
        char target[32];
        ssize_t n = readlinkat(fd, e->d_name, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        const long pid = strtol(target, nullptr, 10);
        if (pid > 0 && std::find(out.begin(), out.end(), static_cast<PID>(pid)) == out.end())
            out.push_back(static_cast<PID>(pid));
    }
    closedir(d);
    return out;
}

bool Post(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    char target[32];
    ssize_t n = readlink(LinkPath(h).c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    pid_t pid = static_cast<pid_t>(atoi(target));
    if (pid <= 0 || pid == getpid())
        return false; // ours and not in the table: the window is gone
    auto rec = Encode(PostRecord{h, msg, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mp1)),
                                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mp2))});
    socklen_t len;
    sockaddr_un a = ProcessAddress(pid, &len);
    int fd;
    {
        std::lock_guard lk(lock);
        if (senderPid != getpid()) {
            senderFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            senderPid = getpid();
        }
        fd = senderFd;
    }
    if (fd < 0)
        return false;
    // A full receiver makes the sender wait rather than lose the message.
    while (sendto(fd, rec.data(), rec.size(), 0, reinterpret_cast<sockaddr *>(&a), len) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void AfterFork()
{
    // The receiver thread and its socket belong to the parent; the child makes its own.
    receiverPid = 0;
    receiverFd = -1;
    senderPid = 0;
    senderFd = -1;
}

} // namespace kqz::win::xproc
