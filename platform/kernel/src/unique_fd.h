/*
 * An owned file descriptor, closed when its owner goes; shared by the units
 * of the kernel layer.
 */
#ifndef KQZ_KERNEL_UNIQUE_FD_H
#define KQZ_KERNEL_UNIQUE_FD_H

#include <unistd.h>
#include <utility>

namespace kqz {

// Owns one descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept
    {
        if (this != &o)
            Reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace kqz

#endif
