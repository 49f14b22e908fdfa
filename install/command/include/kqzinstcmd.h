/*
 * What the installation's command programs share (the bind programs KQZOLLBN
 * and KQZOLBDB, the verification kqzoinmk, and the steps that start them):
 * the check of a folder, the bind programs' command line, checked before any
 * of it names a database or a file, and the result file they leave in the
 * current directory for the step that started them.
 *
 *   PROGRAM DATABASE FOLDER      (or PROGRAM FOLDER DATABASE)
 *
 * DATABASE is a plain database name of 1 to 8 characters (letters, digits,
 * _ $ # @); FOLDER the installation folder, absolute and existing, or its BIN
 * folder. The result file holds the bind's lines and, when the bind failed,
 * a line beginning with the word "ERROR".
 */
#ifndef KQZ_INSTCMD_H
#define KQZ_INSTCMD_H

#include <string>

namespace kqz::instcmd {

inline constexpr int kExitBound = 0;
inline constexpr int kExitMissing = 8961; // not both arguments
inline constexpr int kExitRefused = 8975; // a name or folder that may not be used

struct Command {
    std::string database;
    std::string root; // the installation folder, without a trailing BIN
};

// Whether a folder may name where a command's files are: absolute, existing,
// at most 98 characters, without ".." in it.
bool IsInstallationFolder(const std::string &dir);

// Where the folder stands on the command line: after the database (the bind
// programs) or before it (the programs run after an import list).
enum class Order { kDatabaseFirst, kFolderFirst };

// 0 with cmd filled, else the exit code (the reason told on standard error).
int ReadCommand(int argc, char **argv, Command &cmd, Order order = Order::kDatabaseFirst);

// Writes the result file (replacing it, owner-only): the lines, then the
// verdict line. False when it cannot be written.
bool WriteResult(const char *file, const std::string &lines, bool failed, const std::string &verdict);

} // namespace kqz::instcmd

#endif
