/*
 * The parts of the client main program that are rules rather than windows:
 * its start and end log DA_TERM.LOG, the main window's place on the screen,
 * the title's view tail, and the user exits that KQZEXITS names.
 */
#ifndef KQZ_IMG_PARTS_H
#define KQZ_IMG_PARTS_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::img {

// ---- DA_TERM.LOG --------------------------------------------------------
// The log under the root's LOG folder, which outlives the trace.
std::string TermLogPath();
inline constexpr size_t kTermLogKeep = 4096;
// At each start: a log larger than kTermLogKeep keeps only its last bytes,
// from the first "=" in them (a start banner); without one it is emptied.
// A log that is not a regular file of the owner is left alone. False when
// it could not be rewritten.
bool TrimTermLog(const std::string &path);
// "%-25s on pid [%05u] %4d/%02d/%02d at %02d:%02d:%02d.%02d\n".
std::string StampedLine(std::string_view text, unsigned pid, const std::tm &when, int hundredths);
// Appends to the log: created owner-only, never through a symbolic link.
bool AppendTermLog(const std::string &path, std::string_view text);

// ---- The main window's place --------------------------------------------
struct Geometry {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const Geometry &) const = default;
};
// The saved place moved back into the screen (10 units narrower or lower
// when it had to move), or the default place when nothing was saved.
Geometry WindowGeometry(const Geometry &saved, int32_t screenCx, int32_t screenCy);

// ---- The title's view tail ----------------------------------------------
// The title without its view tail (cut at its first "%", else at its last
// " - "), followed by the tail of the view now shown.
std::string TitleWithView(std::string_view title, std::string_view viewTail);

// ---- KQZEXITS -----------------------------------------------------------
struct UserExitName {
    std::string procedure, module;
    bool operator==(const UserExitName &) const = default;
};
struct UserExitList {
    std::vector<UserExitName> exits;  // at most kMaxUserExits
    std::vector<std::string> refused; // the entries that were not taken, as written
};
inline constexpr size_t kMaxUserExits = 100;
inline constexpr size_t kMaxExitName = 8;
// "procedure,module" pairs separated by ";" (empty entries skipped). A name
// of more than 8 characters, one that is not a plain name (letters, digits,
// "$#@_"), and the entries beyond the hundredth are refused, never cut.
UserExitList ParseUserExits(std::string_view setting);

} // namespace kqz::img

#endif
