/*
 * An owned file descriptor, closed when its owner goes. The one owner of a
 * descriptor in the tree: the kernel layer's units and every library that
 * opens a file itself use it.
 */
#ifndef KQZ_UNIQUE_FD_H
#define KQZ_UNIQUE_FD_H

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
    // Closes now and tells whether the close itself went well: on some file
    // systems a write's failure shows only there, so a writer that must know
    // its data is out asks here instead of leaving the close to the destructor.
    bool Close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

} // namespace kqz

#endif
