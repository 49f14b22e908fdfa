/*
 * What the unpack program's output says about the files it could not write:
 * it prints one line per file it expands, and on the line after a file it
 * could not write, the system's message identifier of the reason (SYS0005
 * access denied, SYS0032 sharing violation, SYS0033 lock violation). The
 * reported file is that earlier line without its first two characters.
 */
#ifndef KQZ_TOOLINST_UNPACKOUT_H
#define KQZ_TOOLINST_UNPACKOUT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::toolinst {

// The longest line of a program's output that is looked at; the rest of a
// longer line is passed over.
constexpr size_t kOutputLineMax = 4096;

struct UnwrittenFile {
    std::string file; // as the program named it ("X:\ZYR\PRB\MSGLOGF")
    int error = 0;    // 5, 32 or 33
};

// The files named before a failure line, in the order reported; a failure
// line without a line before it names nothing.
std::vector<UnwrittenFile> UnwrittenFiles(std::string_view output);

// The lines of a program's output: split at LF (a CR before it dropped),
// each cut to kOutputLineMax characters.
std::vector<std::string> OutputLines(std::string_view output);

} // namespace kqz::toolinst

#endif
