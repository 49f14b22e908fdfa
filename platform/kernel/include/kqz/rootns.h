/*
 * Kernel layer: the root's namespace for objects of the layers above it.
 *
 * The kernel keeps each root's shared objects in a folder of the root's own,
 * and gives out ids unique in the root; a layer that keeps root-wide objects
 * of its own (the window layer's switch list and window handles) keeps them
 * here too, so that two roots on one machine never see each other's. Its file
 * names must not have the form the kernel's objects take ("QUEUES!NAME",
 * "SEM32!NAME", "SHAREMEM!NAME").
 */
#ifndef KQZ_ROOTNS_H
#define KQZ_ROOTNS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "dos_base.h"

namespace kqz::ns {

// The folder of the current root's shared objects, created (0700) on first use.
KQZAPI std::string ShmDir();

// The abstract Unix socket name (without the leading zero byte) of a file
// name in the root's folder; it carries the root's id, and long names are
// shortened by hashing, never truncated.
KQZAPI std::string AbstractSocketName(std::string_view objectFile);

// A fresh id, unique in the current root, never 0.
KQZAPI uint32_t NextId();

} // namespace kqz::ns

#endif
