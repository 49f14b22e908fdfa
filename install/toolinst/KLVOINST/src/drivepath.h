/*
 * Paths of the root's drives as the tool installer holds them ("X:\ZYR\PRB"),
 * taken apart, and the file a program's name stands for.
 */
#ifndef KQZ_TOOLINST_DRIVEPATH_H
#define KQZ_TOOLINST_DRIVEPATH_H

#include <string>
#include <string_view>

#include "kqz/dos_base.h"

namespace kqz::toolinst {

// The folder part of a path (up to its last backslash, without it) and the
// name after it; a path without a backslash has an empty folder.
std::string FolderOf(std::string_view path);
std::string NameOf(std::string_view path);

// The file a program's name stands for: a name ending in ".EXE" is the
// file without that suffix when only that one is there.
std::string ProgramPath(const std::string &path);

} // namespace kqz::toolinst

#endif
