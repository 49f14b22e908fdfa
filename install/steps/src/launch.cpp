/*
 * The install launcher's decision (see launch.h).
 */
#include "launch.h"

#include <strings.h>

namespace kqz::launch {
namespace {

constexpr const char *kInstallSection = "Quillmere INSTALL";
constexpr const char *kUpdateSection = "Quillmere UPDATE";
constexpr const char *kAcceptedLevels[] = {"020300", "020301", "020310", "020311", "020400"};
constexpr const char *kAppliedUpdate = "020400";
constexpr size_t kImageLanguageField = 15;
constexpr size_t kCodeLength = 3;

// The whole string has to match, so "0204" is refused although "020400" is in the list.
bool Accepted(const std::string &level)
{
    for (const char *l : kAcceptedLevels)
        if (strcasecmp(level.c_str(), l) == 0)
            return true;
    return false;
}

} // namespace

Decision Decide(const std::optional<std::string> &root, bool recordExists, const std::optional<std::string> &record)
{
    Decision d;
    // Without a root the defaults stand: a new installation, language index 3, the language asked
    // and nothing to store.
    if (!root)
        return d;
    d.stores = {{"QJVIFILEDIR", *root}, {"QJVITARGETDIR", *root}, {"QJVIWORKDIR", *root + "/WORK"}};
    if (!recordExists) {
        d.outcome = Outcome::NoRecord;
        return d;
    }
    // A record that is there but could not be read counts as a new installation; the three root
    // values are already in the stores.
    if (!record)
        return d;
    inst::IniFile ini = inst::ParseIni(*record);
    bool complete = true;
    std::optional<std::string> imageLanguage;
    // Runs once; it is a loop only so that a missing Run_lang can break out. That skips the level
    // check too, so such a record ends as New, never as WrongLevel.
    do {
        auto run = ini.Get(kInstallSection, "Run_lang");
        if (!run) {
            complete = false;
            break;
        }
        d.stores.emplace_back("KQZLANGUAGE", *run);
        if (auto image = ini.Get(kInstallSection, "Install_lang")) {
            d.stores.emplace_back("KQZLANGINST", *image);
            imageLanguage = image->substr(0, kImageLanguageField);
            // Cleared for any Install_lang, even one that matches no code below; the language then
            // stays at its default without a question.
            d.askLanguage = false;
        } else {
            // No break here: the level must still be checked, as a wrong one outranks an
            // incomplete record.
            complete = false;
        }
        if (auto features = ini.Get(kInstallSection, "Feature_Name"))
            d.features = *features;
        else
            complete = false;
        if (auto level = ini.Get(kInstallSection, "VRM")) {
            if (!Accepted(*level)) {
                d.outcome = Outcome::WrongLevel;
                return d;
            }
        } else {
            complete = false;
        }
        // An update section already at 020400 turns the outcome to New.
        if (auto applied = ini.Get(kUpdateSection, "VRM"); applied && *applied == kAppliedUpdate)
            complete = false;
    } while (false);

    if (imageLanguage) {
        for (int i = 0; i < kLanguageCount; ++i) {
            // Only the first three characters count, and their case matters: "DEU1" gives index 2,
            // "deu" gives none.
            if (imageLanguage->compare(0, kCodeLength, kCodes[i]) == 0 && imageLanguage->size() >= kCodeLength) {
                d.language = i;
                d.stores.emplace_back("PREVINST", "YES");
                // Follows the uncut value stored above under the same name, so stores must be
                // applied in order.
                d.stores.emplace_back("KQZLANGINST", *imageLanguage);
                break;
            }
        }
    }
    d.outcome = complete ? Outcome::Update : Outcome::New;
    return d;
}

std::vector<std::string> InstallerArguments(const Decision &d, const std::string &source,
                                            const std::optional<std::string> &root,
                                            const std::vector<std::string> &ownArguments)
{
    std::vector<std::string> args{"/S:" + source};
    // An update takes its features and target from here and leaves out the launcher's own
    // arguments.
    if (d.outcome == Outcome::Update) {
        args.push_back("/A:U");
        args.push_back("/P=\"" + d.features + "\"");
        args.push_back("/T:" + (root ? *root : std::string()));
        return args;
    }
    if (root)
        args.push_back("/T=" + *root);
    args.insert(args.end(), ownArguments.begin(), ownArguments.end());
    return args;
}

} // namespace kqz::launch
