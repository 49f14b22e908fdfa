/*
 * Packed files of the problem-reporting tool's package: archives whose
 * entries are paths relative to the root of the drive they are expanded on,
 * "/" between the names (ZYR/SYSTEM/PRB/NOTES.TXT).
 *
 * Only plain files and folders are expanded. An entry that is absolute,
 * holds "..", "." or an empty name, a "\" or a ":", or is a link, device,
 * FIFO or socket makes the whole packed file refused: every entry is
 * checked before anything is written. An expansion has a target, "X:" or a
 * folder "X:\DIR\SUB" of a drive, and writes only inside that folder; an
 * entry outside it refuses the packed file too.
 *
 * The checks are window-free and touch no file; the expansion writes
 * through the drive's host folder (the kernel layer's drive table), one
 * name at a time, never following a link, folders and files owner-only.
 */
#ifndef KQZ_PACKFILE_H
#define KQZ_PACKFILE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::pack {

// The longest drive path an entry may make ("X:\" and the names).
inline constexpr size_t kMaxDrivePath = 260;
inline constexpr size_t kMaxName = 255;

enum class Kind { File, Folder, Link, Other };

enum class Verdict {
    Ok,
    Empty,     // no name at all
    Absolute,  // begins with "/"
    Parent,    // a ".." name
    BadName,   // a "." or empty name, a "\" or ":" in a name, a control character
    TooLong,   // beyond kMaxDrivePath or kMaxName
    NotPlain,  // a link, device, FIFO or socket
    Outside,   // not inside the expansion's target folder
    BadTarget, // the target is no "X:" or "X:\..." of a drive
};

// What a verdict means, for the program's output.
const char *VerdictText(Verdict v);

// A target taken apart: the drive letter (upper case) and the folder's
// names below the drive's root.
struct Target {
    char drive = 0;
    std::vector<std::string> folder;
};
Verdict ParseTarget(std::string_view text, Target &out);

// Checks one entry's name and kind for an expansion on target; the names of
// a good entry in parts. A folder entry that is the target folder or lies
// above it is good (it exists already; nothing is made for it).
Verdict CheckEntry(std::string_view name, Kind kind, const Target &target, std::vector<std::string> &parts);

// "X:\A\B" of a drive letter and names.
std::string DrivePath(char drive, const std::vector<std::string> &parts);

// One entry to write into a packed file. Tests write links and bad names
// too, to see them refused.
struct Entry {
    std::string name;
    Kind kind = Kind::File;
    std::string data;       // a file's bytes
    std::string linkTarget; // a link's target
    bool hardLink = false;  // a link to another entry rather than a symbolic one
    bool executable = false;
};

// Writes a packed file; false with why when it could not.
bool WritePackFile(const std::string &hostPath, const std::vector<Entry> &entries, std::string &why);

// How one entry of an expansion went.
struct Expanded {
    std::string drivePath;   // X:\ZYR\NOTES.TXT
    unsigned long error = 0; // 0, or the kernel layer's code of the failure
};

struct ExpandResult {
    bool refused = false;    // nothing written: a bad entry or an unreadable packed file
    std::string refusedWhy;  // the entry and the verdict, or the archive library's text
    unsigned long error = 0; // the first failure's code (refused: its code too)
    size_t files = 0;        // files written
};

// Expands the packed file at hostPath onto target; only the file whose
// drive path is the target folder and onlyName when onlyName is not empty.
// Each file written or failed is handed to report as it goes.
ExpandResult Expand(const std::string &hostPath, const Target &target, const std::string &onlyName,
                    const std::function<void(const Expanded &)> &report);

} // namespace kqz::pack

#endif
