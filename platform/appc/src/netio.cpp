// Whole sends and receives, and connecting with a time-out; see kqz/netio.h.
#include "kqz/netio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kqz::net {

bool SendAll(int fd, const void *p, size_t n)
{
    auto *b = static_cast<const uint8_t *>(p);
    while (n) {
        // send may take fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a closed
        // partner into an error return instead of a SIGPIPE that would end the process.
        ssize_t k = send(fd, b, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        b += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool RecvAll(int fd, void *p, size_t n)
{
    auto *b = static_cast<uint8_t *>(p);
    while (n) {
        ssize_t k = recv(fd, b, n, 0);
        if (k < 0 && errno == EINTR)
            continue;
        // 0 means the partner closed before all n bytes came; the bytes already stored stay in the
        // buffer.
        if (k <= 0)
            return false;
        b += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool RecvAllBy(int fd, void *p, size_t n, std::chrono::steady_clock::time_point by)
{
    using namespace std::chrono;
    auto *b = static_cast<uint8_t *>(p);
    while (n) {
        // Worked out anew on each pass, so trickling bytes do not extend the limit. Less than a
        // millisecond left rounds to 0 and counts as passed.
        const auto left = duration_cast<milliseconds>(by - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pf{fd, POLLIN, 0};
        // The cap of 60000 keeps the value within an int; when poll runs out early, the loop just
        // looks at the time again.
        const int ready = poll(&pf, 1, static_cast<int>(std::min<decltype(left)>(left, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        // poll can report data that recv then does not find; a blocking recv would wait past the
        // limit.
        ssize_t k = recv(fd, b, n, MSG_DONTWAIT);
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k <= 0)
            return false;
        b += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

int Connect(const std::string &host, const std::string &port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0)
        return -1;
    int fd = -1;
    // The addresses are tried in turn, each with the full time-out: three silent ones at 10000 ms
    // take up to 30 seconds.
    for (addrinfo *a = res; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd pf{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            // A failed connect also makes the socket writable, so SO_ERROR has to tell the two
            // apart.
            if (poll(&pf, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                rc = 0;
        }
        if (rc != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        // Back to blocking, since SendAll and RecvAll take EAGAIN for a failure.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

} // namespace kqz::net
