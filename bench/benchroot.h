// The end of a benchmark's temporary installation root: its isolator stopped,
// its shared objects and its folder removed.
#ifndef KQZ_BENCHROOT_H
#define KQZ_BENCHROOT_H

#include "kqz/dos.h"
#include "kqz/kqzroot.h"

#include <filesystem>
#include <string>

namespace kqz::benchroot {

// KQZROOT must name the root when this is called.
inline void Remove(const std::string &root)
{
    const char *argv[] = {nullptr};
    RESULTCODES res{};
    char obj[256];
    DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, "KQZOLIIK");
    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace kqz::benchroot

#endif
