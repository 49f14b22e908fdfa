// The heap count (kqzheapcount.h).
//
// Outside the sanitizer tree the C library's allocation functions are taken
// over by name: the executable's own definitions come first for every shared
// object of the process. Each counts the usable size of what it hands out and
// takes back, and calls the C library's implementation under its internal
// name, so that nothing here allocates.
#include "kqzheapcount.h"

#if defined(KQZ_SANITIZED)
#include <sanitizer/allocator_interface.h>

size_t kqz::heapcount::BytesInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}

#else
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

std::atomic<int64_t> g_inUse{0};

void *Counted(void *p)
{
    if (p)
        g_inUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void Uncount(void *p)
{
    if (p)
        g_inUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

size_t kqz::heapcount::BytesInUse()
{
    const int64_t n = g_inUse.load(std::memory_order_relaxed);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

extern "C" {

void *malloc(size_t n)
{
    return Counted(__libc_malloc(n));
}

void free(void *p)
{
    Uncount(p);
    __libc_free(p);
}

void *calloc(size_t n, size_t size)
{
    return Counted(__libc_calloc(n, size));
}

void *realloc(void *p, size_t n)
{
    const size_t before = p ? malloc_usable_size(p) : 0;
    void *q = __libc_realloc(p, n);
    if (q) {
        g_inUse.fetch_add(static_cast<int64_t>(malloc_usable_size(q)) - static_cast<int64_t>(before),
                          std::memory_order_relaxed);
    } else if (p && n == 0) {
        g_inUse.fetch_sub(static_cast<int64_t>(before), std::memory_order_relaxed);
    }
    return q;
}

void *memalign(size_t alignment, size_t n)
{
    return Counted(__libc_memalign(alignment, n));
}

void *aligned_alloc(size_t alignment, size_t n)
{
    return Counted(__libc_memalign(alignment, n));
}

int posix_memalign(void **pp, size_t alignment, size_t n)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *p = Counted(__libc_memalign(alignment, n));
    if (!p)
        return ENOMEM;
    *pp = p;
    return 0;
}

void *valloc(size_t n)
{
    return Counted(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n));
}

void *pvalloc(size_t n)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return Counted(__libc_memalign(page, (n + page - 1) / page * page));
}

} // extern "C"
#endif
