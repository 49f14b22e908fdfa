/*
 * Print-option profiles kept as files: one file a profile, named as the
 * profile, in the root's folder IMAGING/PRINTPROF. The folder is made
 * owner-only when missing and refused (SIMPRT_RC_NO_PROFILES) when it is a
 * link or anyone but the owner may write it. Files are read as installation
 * files (regular files only, opened without blocking, at most the format's
 * size); each is written owner-only under a name no profile can have and then
 * moved into place, so a profile is never half written, and a name that is
 * taken is never replaced by a copy, a rename or a new profile.
 */
#ifndef KQZ_PRINT_PROFILES_H
#define KQZ_PRINT_PROFILES_H

#include <string>
#include <vector>

#include "kqz/dos_base.h"
#include "printprof.h"

namespace kqz::print {

struct Entry {
    std::string name;
    Read read; // read.ok: usable
};

// The profiles sorted by name (files whose names are no profile names are left out).
ULONG List(std::vector<Entry> &out);
// One profile: SIMPRT_RC_NO_SUCH, SIMPRT_RC_BAD_NAME, SIMPRT_RC_NO_PROFILES, or 0 with
// out.ok telling whether it is usable.
ULONG Load(const std::string &name, Read &out);
// Writes a new profile (SIMPRT_RC_COPY_EXISTS when the name is taken) or replaces one.
ULONG Save(const std::string &name, const Profile &p, bool replace);
ULONG Copy(const std::string &from, const std::string &to);
ULONG Rename(const std::string &from, const std::string &to);
ULONG Remove(const std::string &name);

} // namespace kqz::print

#endif
