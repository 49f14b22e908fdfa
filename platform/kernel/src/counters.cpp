// The benchmarks' work counters (kqz/counters.h).
#include "kqz/counters.h"

#include "kqz/bytes.h"
#include "kqz/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::counters {
namespace {

constexpr char kMagic[8] = {'K', 'Q', 'Z', 'C', 'O', 'U', 'N', 'T'};
// HeaderFits refuses a file with another version: Map then leaves the process not counting, and
// Read answers EINVAL.
constexpr uint32_t kVersion = 1;
// The header's fields, then the counts.
constexpr std::size_t kOffMagic = 0, kOffVersion = 8, kOffCount = 12, kHeaderSize = 16;
// Must match a file's size exactly. With 3 counters it would be 16 + 3 * 8 = 40 bytes.
constexpr std::size_t kFileSize = kHeaderSize + kCounters * sizeof(uint64_t);

void EncodeHeader(unsigned char *h)
{
    std::memcpy(h + kOffMagic, kMagic, sizeof kMagic);
    bytes::Put32(h + kOffVersion, kVersion);
    bytes::Put32(h + kOffCount, static_cast<uint32_t>(kCounters));
}

// Whether a file of `size` bytes starting with h is a counters file of this layout.
bool HeaderFits(const unsigned char *h, std::size_t size)
{
    // The size is compared first, so a short buffer is never read past its end.
    return size == kFileSize && std::memcmp(h + kOffMagic, kMagic, sizeof kMagic) == 0 &&
           bytes::Get32(h + kOffVersion) == kVersion && bytes::Get32(h + kOffCount) == kCounters;
}

// The counts of this process's file, mapped shared; null when it does not count.
uint64_t *Map()
{
    const char *path = std::getenv(kSetting);
    if (!path || !*path)
        return nullptr;
    // Without O_CREAT, a process counts only into a file that is already there.
    UniqueFd fd(::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // The size is checked before mapping, because touching a mapped page past the end of a file
    // raises SIGBUS.
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != kFileSize)
        return nullptr;
    void *p = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (p == MAP_FAILED)
        return nullptr;
    // The mapping outlives the descriptor, which fd closes on return.
    auto *base = static_cast<unsigned char *>(p);
    if (!HeaderFits(base, kFileSize)) {
        ::munmap(p, kFileSize);
        return nullptr;
    }
    // The header is 16 bytes into a page: every count is 8-byte aligned.
    return reinterpret_cast<uint64_t *>(base + kHeaderSize);
}

uint64_t *Slots()
{
    // Map runs once per process, even when threads race here. A null result is kept too, so a
    // setting or file that appears later goes unnoticed.
    static uint64_t *const slots = Map();
    return slots;
}

} // namespace

void Add(Counter c, uint64_t n) noexcept
{
    uint64_t *slots = Slots();
    const auto i = static_cast<std::size_t>(c);
    // Processes and threads share these slots, so the add is atomic to lose none. Relaxed order is
    // enough, as no other data depends on a count.
    if (slots && i < kCounters)
        std::atomic_ref<uint64_t>(slots[i]).fetch_add(n, std::memory_order_relaxed);
}

// Returns 0 or an errno value. An existing file is emptied and its counts start again from zero.
int Create(const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return errno;
    unsigned char file[kFileSize] = {};
    EncodeHeader(file);
    // A write may take only part of the buffer, so the loop goes on from done. A write of 0 bytes
    // becomes EIO rather than looping for ever.
    for (std::size_t done = 0; done < sizeof file;) {
        const ssize_t w = ::write(fd.Get(), file + done, sizeof file - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

// Returns 0 or an errno value; *out is written only on success.
int Read(const std::string &path, Snapshot *out)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != kFileSize)
        return EINVAL;
    // Mapped, not read: the counts are then read whole, as they are added.
    void *p = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd.Get(), 0);
    if (p == MAP_FAILED)
        return errno;
    const auto *base = static_cast<const unsigned char *>(p);
    int rc = EINVAL;
    if (HeaderFits(base, kFileSize)) {
        // atomic_ref needs a non-const object. The cast is sound because the read-only mapping is
        // only loaded from.
        auto *counts = reinterpret_cast<uint64_t *>(const_cast<unsigned char *>(base) + kHeaderSize);
        for (std::size_t i = 0; i < kCounters; ++i)
            (*out)[i] = std::atomic_ref<uint64_t>(counts[i]).load(std::memory_order_relaxed);
        rc = 0;
    }
    ::munmap(p, kFileSize);
    return rc;
}

Snapshot Since(const Snapshot &before, const Snapshot &after)
{
    Snapshot d{};
    // Unsigned subtraction stays right across one wrap: from 2^64 - 2 to 3 gives 5.
    for (std::size_t i = 0; i < kCounters; ++i)
        d[i] = after[i] - before[i];
    return d;
}

} // namespace kqz::counters
