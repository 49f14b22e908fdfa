/*
 * The install launcher's decision, apart from its windows: from the root's
 * installation record "kqzoinst.ini" it tells a new installation from an
 * update, which image language to take, whether to ask the language, and
 * the installer's arguments.
 */
#ifndef KQZ_INSTALL_LAUNCH_H
#define KQZ_INSTALL_LAUNCH_H

#include <optional>
#include <string>
#include <vector>

#include "kqzinstparse.h"

namespace kqz::launch {

// The launcher's languages, in the order of its dialog's buttons (110 + index).
inline constexpr const char *kCodes[] = {"CHS", "CHT", "DEU", "ENU", "ESP", "FRA", "ITA", "JPN", "KOR", "PTB"};
inline constexpr int kLanguageCount = 10;
inline constexpr int kDefaultLanguage = 3; // ENU

enum class Outcome {
    Update,     // a complete record at an accepted level
    New,        // a new installation
    NoRecord,   // a root without kqzoinst.ini: the launcher says so and starts nothing
    WrongLevel, // a record at a level the launcher does not accept: it says so
};

// What the record says, and what the launcher stores in the pool for it.
struct Decision {
    Outcome outcome = Outcome::New;
    int language = kDefaultLanguage;
    bool askLanguage = true;
    std::string features;                                    // the installed features, for an update
    std::vector<std::pair<std::string, std::string>> stores; // pool variables, in order
};

// root: KQZROOT, or none. record: the text of root/kqzoinst.ini, or none when
// it cannot be read; recordExists: whether the file is there at all.
Decision Decide(const std::optional<std::string> &root, bool recordExists, const std::optional<std::string> &record);

// The installer's arguments after its name.
std::vector<std::string> InstallerArguments(const Decision &d, const std::string &source,
                                            const std::optional<std::string> &root,
                                            const std::vector<std::string> &ownArguments);

} // namespace kqz::launch

#endif
