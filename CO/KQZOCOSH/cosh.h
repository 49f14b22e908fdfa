// Inside KQZOCOSH: what the shared symbol tables need of the memory groups.
//
// Group memory is read and written only through the kernel layer's
// little-endian field helpers, so that no record is a cast of a buffer; the
// records' layouts are the offset constants of each file.

#ifndef KQZ_COSH_COSH_H
#define KQZ_COSH_COSH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kqz/bytes.h"
#include "kqz/dos_base.h"

namespace kqz::cosh {

using bytes::GetLe32;
using bytes::PutLe32;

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
