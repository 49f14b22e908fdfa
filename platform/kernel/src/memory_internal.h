/*
 * What the queues need from the memory registry: finding the giveable block
 * that holds an element's data, mapping a block that came with an element,
 * and handing element data to the reader as a block that DosFreeMem frees.
 */
#ifndef KQZ_KERNEL_MEMORY_INTERNAL_H
#define KQZ_KERNEL_MEMORY_INTERNAL_H

#include "kqz/dos_base.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

#include "kqz/unique_fd.h"

namespace kqz {

namespace mem {

// The mmap flags for a block of len bytes that another process has filled.
// A large one is a part or a message that is read whole, so its pages,
// which exist already, are mapped at once: a fault for every page costs
// more than reading it. A new block keeps the lazy default, so that no
// memory is committed before it is written.
int FilledBlockMapFlags(size_t len);

// A giveable block about to travel with a queue element.
struct OutgoingBlock {
    UniqueFd fd;         // a duplicate of the block's descriptor, for the message
    uint32_t offset = 0; // where the element's data starts in the block
    uintptr_t key = 0;   // the block, for BlockCarried
    bool freed = false;  // the giver has freed its mapping already
};

// The giveable block (mapped, or given and freed but not yet written) that
// holds all of [p, p+cb), if any.
std::optional<OutgoingBlock> FindOutgoingBlock(const void *p, size_t cb);

// A write carried the block: one give is used up; a block whose giver has
// already freed it loses its last descriptor here once every give is used.
void BlockCarried(const OutgoingBlock &block);

// Maps a block received with an element (taking the descriptor) and gives
// the address of its data at offset; a block this process maps already is
// shared, one more reference. ERROR_INVALID_DATA when the element does not fit.
APIRET MapIncomingBlock(UniqueFd fd, uint64_t offset, uint64_t cb, void **pp);

// Makes heap bytes a private block of this process, freed by DosFreeMem.
void *AdoptHeapBlock(std::unique_ptr<std::byte[]> data, size_t cb);

// A new giveable descriptor holding a copy of [p, p+cb), for large copied data.
UniqueFd CopyToNewBlock(const void *p, size_t cb);

} // namespace mem

// Id memory (idmem.cpp). The memory calls that take any block hand an
// address inside an id block mapped by this process to these; each answers
// nothing for an address that lies in no such block.
namespace idmem {

std::optional<APIRET> Give(void *pb, PID pid);
std::optional<APIRET> Free(void *pb);
std::optional<APIRET> Query(const void *pb, ULONG *pcb, ULONG *pflag);

} // namespace idmem
} // namespace kqz

#endif
