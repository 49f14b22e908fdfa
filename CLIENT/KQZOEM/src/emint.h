/*
 * Inside KQZOEM: the trace of an entry and the drive roots the helpers
 * build.
 */
#ifndef KQZOEM_EMINT_H
#define KQZOEM_EMINT_H

#include "kqzoem.h"

#include "kqzautrace.h"

#include <string>

namespace kqz::em {

// Traces the entry of a helper and its exit when the scope ends.
class Traced {
public:
    explicit Traced(const char *name) : name_(name) { DA_TRACE_ENTER(name_); }
    ~Traced() { DA_TRACE_EXIT(name_); }
    Traced(const Traced &) = delete;
    Traced &operator=(const Traced &) = delete;

private:
    const char *name_;
};

// "C:\" for drive 3.
inline std::string Root(ULONG drive)
{
    return std::string{EU_DiskCharFromNum(drive), ':', '\\'};
}

// A drive number 1 to 26, else C.
inline ULONG Checked(ULONG drive)
{
    return drive >= 1 && drive <= EU_DRIVE_COUNT ? drive : EU_DRIVE_DEFAULT;
}

// Makes path (shorter than EU_CURDIR_SIZE) the drive's entry. A drive whose
// entry could be given no block of its own keeps its root.
void Store(EU_CURDIRARRAY *array, ULONG drive, const std::string &path);

// Where the entries' blocks come from: the client allocator, unless a test
// has put another in (nullptr puts the allocator back).
// Shows or hides the window's own controls (a dialog hides them while it is
// minimised).
void ShowControlWindows(HWND hwnd, BOOL fShow);

using BlockAlloc = void *(*)(uint32_t cb);
void SetBlockAlloc(BlockAlloc alloc);

} // namespace kqz::em

#endif
