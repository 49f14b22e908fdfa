/*
 * Inside the kernel layer: the file calls' side of the fault seam
 * (kqz/dos_fault.h states the rules).
 */
#ifndef KQZ_KERNEL_FAULT_H
#define KQZ_KERNEL_FAULT_H

#include "kqz/dos_base.h"

#include <atomic>
#include <string>

namespace kqz::fault {

// The file calls the seam reaches, by the names rules give them.
enum class Call {
    kOpen,
    kRead,
    kWrite,
    kResetBuffer,
    kSetFilePtr,
    kSetFileSize,
    kQueryFileInfo,
    kSetFileInfo,
    kDelete,
    kMove,
    kCopy,
    kCreateDir,
    kDeleteDir,
    kFindFirst,
    kFindNext,
    kQueryPathInfo,
    kSetPathInfo,
    kSearchPath,
    kReplaceModule,
};

// How a call answers a failure of the system (errno), for a rule's code
// given as ENOMEDIUM, ENOSPC or EIO.
APIRET ResultOfErrno(Call call, int err);

// Whether any rule stands; a file call looks no further when none does.
extern std::atomic<bool> g_anyRule;

// The code a rule makes the call on this path fail with, counting the
// failure; NO_ERROR when no rule matches.
APIRET Consult(Call call, const std::string &path);

inline APIRET Check(Call call, const char *path)
{
    return g_anyRule.load(std::memory_order_relaxed) && path ? Consult(call, path) : NO_ERROR;
}

} // namespace kqz::fault

#endif
