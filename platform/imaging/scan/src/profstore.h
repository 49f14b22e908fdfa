/*
 * Scan profiles kept as files: one file a profile, named as the profile, in
 * the root's folder IMAGING/SCANPROF, which is made owner-only when missing
 * and refused when it is a link or anyone but the owner may write it. Files
 * are read as installation files (regular files only, opened without
 * blocking, at most the format's size), written owner-only beside their
 * place and moved in, so a profile is never half written; a name that is
 * taken is never replaced by a copy, a rename or a create.
 */
#ifndef KQZ_SCAN_PROFSTORE_H
#define KQZ_SCAN_PROFSTORE_H

#include <string>
#include <vector>

#include "kqz/dos_base.h"
#include "scanprof.h"

namespace kqz::scan {

struct Listed {
    std::string name;
    ProfileRead read; // read.ok: usable
};

// The profiles in name order (files whose names are no profile names are left out).
ULONG ListProfiles(std::vector<Listed> &out);
// One profile: SIMSCN_RC_NO_PROFILE, SIMSCN_RC_BAD_NAME, SIMSCN_RC_PROFILE_IO, or 0 with
// out.ok telling whether it is usable.
ULONG ReadProfile(const std::string &name, ProfileRead &out);
// Writes a profile: as a new one (SIMSCN_RC_COPY_EXISTS when the name is taken), or over
// the named one (replace).
ULONG WriteProfile(const std::string &name, const Profile &p, bool replace);
ULONG CopyProfile(const std::string &from, const std::string &to);
ULONG RenameProfile(const std::string &from, const std::string &to);
ULONG DeleteProfile(const std::string &name);

} // namespace kqz::scan

#endif
