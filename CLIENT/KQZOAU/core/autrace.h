// The trace facility inside the base: start-up chooses the mode, shutdown
// ends it; the files the base writes are opened one way.
#ifndef KQZAU_AUTRACE_H
#define KQZAU_AUTRACE_H

#include <string>

namespace kqz::au {

void StartTrace();
void EndTrace();

// The alternate trace file of a trace file: its own name in the same folder
// with the extension replaced by ".$$$", or ".$$$" appended.
std::string AlternateTraceName(const std::string &primary);

// Opens a file the base writes for writing, truncated: created owner-only,
// never through a symbolic link; -1 on failure.
int OpenOwnerOnly(const std::string &path);
// The root's LOG folder (created owner-only when missing) with a name in it.
std::string RootLogFile(const char *name);

} // namespace kqz::au

#endif
