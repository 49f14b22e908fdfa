// Inside KQZOCOSH: what the shared symbol tables need of the memory groups.
//
// Group memory is read and written only through the little-endian field
// helpers below, so that no record is a cast of a buffer; the records' layouts
// are the offset constants of each file.

#ifndef KQZ_COSH_COSH_H
#define KQZ_COSH_COSH_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kqz/dos_base.h"

namespace kqz::cosh {

inline uint32_t LoadU32(const std::byte *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline void StoreU32(std::byte *p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// A group as this process maps it. Valid while the group stays mapped.
struct GroupView {
    std::byte *base = nullptr;
    uint32_t heapEnd = 0; // offsets below this may hold blocks
    uint32_t id = 0;      // unique in the root while the control area lives

    std::byte *At(uint32_t off) const { return off ? base + off : nullptr; }
    uint32_t OffsetOf(const void *p) const
    {
        return p ? static_cast<uint32_t>(static_cast<const std::byte *>(p) - base) : 0;
    }
};

// The mapped group that holds p, if any.
std::optional<GroupView> GroupOf(const void *p);
// The current group, if any.
std::optional<GroupView> CurrentGroup();
// MemMalloc and MemFree in a given group.
void *GroupAlloc(const GroupView &g, uint32_t cb);
void GroupFree(const GroupView &g, void *p);
// This process's handle of the named mutex that guards the tables whose
// string table lies at strOffset in group g; 0 when it cannot be had.
HMTX TableMutex(const GroupView &g, uint32_t strOffset);

} // namespace kqz::cosh

#endif
