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
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "dos_base.h"

namespace kqz::ns {

// The folder of the current root's shared objects and sockets, created
// (0700) on first use: /dev/shm/kqz-<root id>, or, when another user holds
// that name or it is not sound (not a folder, open to others, or owned by a
// user the installation does not admit), a fresh folder of an unforeseeable
// name that the owner-only file KQZNS.DIR under the root records. A user the
// installation does not admit makes no folder; no object can then be made or
// found. The first process to use a root after all of the root's processes
// have ended removes what they left in the folder; the last process of the
// root to end in order removes the folder.
KQZAPI std::string ShmDir();

// Who may come in. Only the installation's owner and root may use a root's
// queues, segments and semaphores. The installation's owner is the owner of
// the root folder (KQZROOT); for a root that is no folder, the owner of its
// namespace folder. The folder and the files in it are owner-only, so the
// system keeps others out of segments and semaphores; a socket checks its
// peer's user (SO_PEERCRED) on both ends.

// ERROR_ACCESS_DENIED when this process's user may not use the current root,
// or its namespace folder is not sound; else NO_ERROR.
KQZAPI APIRET CheckAccess();
// The current root's owner.
KQZAPI uid_t InstallationOwner();
// Whether an installation owned by owner admits the user uid.
inline bool Admits(uid_t owner, uid_t uid)
{
    return uid == 0 || uid == owner;
}
// The user of a connected Unix-domain socket's peer, as the system vouches.
KQZAPI std::optional<uid_t> PeerUser(int fd);
// Whether the peer of a connected Unix-domain socket may use the installation
// owned by owner (InstallationOwner() for the current root).
KQZAPI bool PeerAdmitted(int fd, uid_t owner);

// The path of a Unix socket in the root's folder, for an object's file
// name there: only the installation's users can bind or reach it. Long names
// are shortened by hashing, never cut, to fit a socket address; SocketAddress
// fills one and gives its length.
KQZAPI std::string SocketPath(std::string_view objectFile);
KQZAPI socklen_t SocketAddress(std::string_view objectFile, sockaddr_un &addr);

// Whether this process's user may use the current root; when not, a line that
// says whose installation it is, for a program to show before it ends.
KQZAPI std::optional<std::string> OwnerRefusal();

// A fresh id, unique in the current root, never 0.
KQZAPI uint32_t NextId();

} // namespace kqz::ns

#endif
