/*
 * Window handles across processes of one root.
 *
 * A handle is a fresh id of the root. Each window's handle is published in
 * the root's namespace as a link to its process id; each process with windows
 * reads one datagram socket of its own, and a post to a window of another
 * process is a datagram to that socket, handed to the window's queue in the
 * order it came. Parameters travel as numbers: a pointer means nothing in
 * another process, and callers pass ids there (a giveable block, a handle).
 * The socket's name is open to every user of the machine, so each datagram's
 * sender is checked as the system names it: only the installation's owner
 * and root post to its windows, others' datagrams are dropped unread.
 */
#ifndef KQZ_WINDOW_XPROC_H
#define KQZ_WINDOW_XPROC_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kqz/win.h"

namespace kqz::win::xproc {

uint32_t NewId();
void Publish(HWND h);
void Unpublish(HWND h);
bool Published(HWND h); // a window of some process of the root that still exists
bool Post(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
// The process a window of the root belongs to, as its published handle says; 0 for none.
PID ProcessOf(HWND h);
// The processes of the root that have published windows, as their handles say.
std::vector<PID> ProcessesWithWindows();
void AfterFork();

// The top-level windows of the root: each process describes its windows whose parent
// is the desktop (handle, process, id, title) in the root's owner-only namespace, so
// that a process finds another's application window by its title without asking it.
constexpr size_t kTopTitle = 256; // the title, cut to 255 bytes and zero-padded
constexpr size_t kTopSize = 12 + kTopTitle;
struct TopRecord {
    HWND hwnd;
    PID pid;
    ULONG id;
    std::string title;
};
std::array<uint8_t, kTopSize> EncodeTop(const TopRecord &r);
bool DecodeTop(const uint8_t *p, size_t n, TopRecord *r);
// Describes window h of this process as top-level (or, topLevel false, no longer).
void Describe(HWND h, bool topLevel, ULONG id, const std::string &title);
// The top-level windows of the other processes of the root that still live.
std::vector<TopRecord> TopWindowsOfOthers();

// The datagram of a post, byte-exact: handle, message, two parameters, little-endian.
constexpr size_t kPostSize = 24;
struct PostRecord {
    HWND hwnd;
    ULONG msg;
    uint64_t mp1, mp2;
};
std::array<uint8_t, kPostSize> Encode(const PostRecord &r);
bool Decode(const uint8_t *p, size_t n, PostRecord *r);

} // namespace kqz::win::xproc

#endif
