/*
 * The root's start-up file (CONFIG.SYS of the target drive) as the tool
 * installer edits it: the tool's one DEVICE statement and its RUN statements,
 * each placed once, an existing statement for the same program getting the
 * new value in place of its old one. Every other line stays as it was.
 *
 * The editor works on an in-memory copy, which ends in exactly one CR LF and
 * one end-of-file mark whatever the file ended in. The copy is written back
 * as a new file renamed over the old one with the break signals held, so an
 * interrupt leaves either the old file or the new one, never half of one.
 */
#ifndef KQZ_TOOLINST_CONFIGSYS_H
#define KQZ_TOOLINST_CONFIGSYS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kqz/dos_base.h"

namespace kqz::toolinst {

constexpr char kEndOfFile = 0x1A;
// The largest start-up file the installer reads.
constexpr size_t kStartupFileMax = 1024 * 1024;

// The editable copy of a file's text: trailing characters 0 to 13, the
// end-of-file mark and blanks removed, then CR, LF and the end-of-file mark.
std::string StartupCopy(std::string_view file);

// One statement found in a copy: where its line begins and ends, where its
// value (the text after its first "=") begins, and that value.
struct Statement {
    size_t lineBegin = 0, lineEnd = 0, valueBegin = 0;
    std::string value;
};

// The first line at or after start that is a statement of kind ("RUN",
// "DEVICE") and, when key is not empty, whose text upper-cased holds key
// upper-cased.
std::optional<Statement> FindStatement(const std::string &copy, size_t start, std::string_view kind,
                                       std::string_view key);

enum class Placement { BeforeFirst, AfterLast };

// Gives the statement of kind holding key the value, adding it (placed
// before the first or after the last statement of kind) when there is none.
void EditStatement(std::string &copy, std::string_view kind, std::string_view key, std::string_view value,
                   Placement place);

// The PRBROUT program's arguments for a "/ROUT:" value: "2 0" for 20,
// "2 1" for 21, the value itself otherwise.
std::string RoutArguments(std::string_view rout);

// Whether a "/ROUT:" value asks for the PRBROUT statement at all.
bool RoutWanted(const std::optional<std::string> &rout);

// The tool's statements for the target drive text ("C:"): every one when
// full, else only the PRBROUT one (which needs a rout value that RoutWanted).
void EditToolStatements(std::string &copy, std::string_view drive, const std::optional<std::string> &rout, bool full);

// Reads the start-up file at a path of the root's drives ("C:\CONFIG.SYS")
// into its editable copy; the kernel error otherwise (ERROR_FILE_NOT_FOUND
// for a missing file, ERROR_READ_FAULT for an empty one, ERROR_ACCESS_DENIED
// for a file that is no regular file or too large).
APIRET ReadStartupFile(const std::string &path, std::string &copy);

// Writes the copy as the file at path: a new owner-only file in the same
// folder, flushed and renamed over the old one, with the break signals held
// from the write to the rename. The kernel error of the failing step; the
// old file stays whole on any failure.
APIRET WriteStartupFile(const std::string &path, const std::string &copy);

} // namespace kqz::toolinst

#endif
