// The bytes the test process has in use on the heap now. In the sanitizer
// tree the address sanitizer's allocator counts them; elsewhere this
// library's allocation functions, which stand in front of the C library's
// in every executable that links it, count what every part of the process
// (its shared libraries and modules loaded by name too) holds.
#ifndef KQZ_HEAPCOUNT_H
#define KQZ_HEAPCOUNT_H

#include <cstddef>

namespace kqz::heapcount {

size_t BytesInUse();

} // namespace kqz::heapcount

#endif
