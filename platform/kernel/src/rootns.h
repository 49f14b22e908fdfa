/*
 * Where the kernel layer keeps a root's shared objects.
 *
 * Every object name ("\QUEUES\X", "\SEM32\X", "\SHAREMEM\X") maps to a file
 * name in a folder under /dev/shm that belongs to the current root, or to an
 * abstract socket name that carries the root's id. Object names are
 * case-insensitive, as the system treats them.
 */
#ifndef KQZ_KERNEL_ROOTNS_H
#define KQZ_KERNEL_ROOTNS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kqz::ns {

// 16 hex digits naming the current root (KQZROOT, else the build's root).
std::string RootId();

// The folder of the current root's shared objects, created (0700) on first use.
std::string ShmDir();

// Checks that name starts with prefix (case-insensitive, e.g. "\\SEM32\\") and
// has something after it; gives the file name for it ("SEM32!NAME", upper case),
// or nothing when the name is bad.
std::optional<std::string> ObjectFile(std::string_view name, std::string_view prefix);

// Abstract Unix socket name (without the leading zero byte) for a file name
// from ObjectFile; long names are shortened by hashing, never truncated.
std::string AbstractSocketName(std::string_view objectFile);

// A fresh id, unique in the current root, never 0.
uint32_t NextId();

// 64-bit FNV-1a, used to derive names.
uint64_t Hash64(std::string_view s);

} // namespace kqz::ns

#endif
