/*
 * Where the kernel layer keeps a root's shared objects.
 *
 * Every object name ("\QUEUES\X", "\SEM32\X", "\SHAREMEM\X") maps to a file
 * name in the owner-only folder under /dev/shm that belongs to the current
 * root; a queue's socket is a file there too. Object names are
 * case-insensitive, as the system treats them. The folder, socket paths and
 * fresh ids are public (kqz/rootns.h) for the layers above.
 */
#ifndef KQZ_KERNEL_ROOTNS_H
#define KQZ_KERNEL_ROOTNS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

#include "kqz/rootns.h"

namespace kqz::ns {

// 16 hex digits naming the current root (KQZROOT, else the build's root).
std::string RootId();

// Checks that name starts with prefix (case-insensitive, e.g. "\\SEM32\\") and
// has something after it; gives the file name for it ("SEM32!NAME", upper case),
// or nothing when the name is bad.
std::optional<std::string> ObjectFile(std::string_view name, std::string_view prefix);

// 64-bit FNV-1a, used to derive names.
uint64_t Hash64(std::string_view s);

// How many queue records (a queue's shared record beside it, made on first
// need) have been made in the current root. A writer that found no record
// for its queue looks again only once this has moved.
uint32_t QueueRecordsMade();
void CountQueueRecord();

// The credentials of a connected Unix-domain socket's peer, as the system
// vouches for them: one look gives both who it is and whether it may come in.
std::optional<ucred> PeerCredentials(int fd);

} // namespace kqz::ns

#endif
