/*
 * A queue writer that goes past the kernel layer, for tests of what a
 * reader does with elements a hostile process could send.
 */
#ifndef KQZKT_RAWQUEUE_H
#define KQZKT_RAWQUEUE_H

#include "../src/rootns.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// A writer that speaks to the queue's socket itself, as a faulty or hostile
// program could: the element header is 24 bytes, little-endian (request,
// size, offset, priority, kind and count of further blocks, tag "KQ", clock
// stamp), then the further blocks' ranges and any inline data.
class RawWriter {
public:
    explicit RawWriter(const char *queue)
    {
        sockaddr_un addr;
        const socklen_t len = kqz::ns::SocketAddress(*kqz::ns::ObjectFile(queue, "\\QUEUES\\"), addr);
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&addr), len) == 0;
    }
    ~RawWriter() { close(fd_); }
    bool Ok() const { return ok_; }

    // Sends one element carrying fd as its block (fd < 0: inline data).
    bool Send(uint32_t request, uint32_t size, uint32_t offset, int fd, const void *data = nullptr)
    {
        unsigned char h[24] = {};
        auto put = [&](size_t at, uint64_t v, size_t n) {
            for (size_t i = 0; i < n; ++i)
                h[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        put(0, request, 4);
        put(4, size, 4);
        put(8, offset, 4);
        put(13, fd >= 0 ? 1 : 0, 1);
        put(14, 0x514b, 2);
        put(16, ++stamp_, 8);
        iovec iov[2] = {{h, sizeof h}, {const_cast<void *>(data), fd >= 0 ? 0 : size}};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = fd >= 0 || size == 0 ? 1 : 2;
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))];
        if (fd >= 0) {
            m.msg_control = cbuf;
            m.msg_controllen = sizeof cbuf;
            cmsghdr *c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        return sendmsg(fd_, &m, MSG_NOSIGNAL) >= 0;
    }

    // One element with inline data, claiming `claimed` further blocks, with
    // the given range bytes and descriptors.
    bool SendBlocks(uint32_t request, const std::string &data, unsigned claimed, const std::vector<uint32_t> &ranges,
                    const std::vector<int> &fds)
    {
        std::vector<unsigned char> body(24);
        auto put = [&](size_t at, uint64_t v, size_t n) {
            for (size_t i = 0; i < n; ++i)
                body[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        put(0, request, 4);
        put(4, data.size(), 4);
        put(13, claimed << 4, 1);
        put(14, 0x514b, 2);
        put(16, ++stamp_, 8);
        for (uint32_t r : ranges)
            for (int i = 0; i < 4; ++i)
                body.push_back(static_cast<unsigned char>(r >> (8 * i)));
        body.insert(body.end(), data.begin(), data.end());
        iovec iov{body.data(), body.size()};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * 4)] = {};
        if (!fds.empty()) {
            m.msg_control = cbuf;
            m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr *c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        return sendmsg(fd_, &m, MSG_NOSIGNAL) >= 0;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    uint64_t stamp_ = 0;
};

#endif
