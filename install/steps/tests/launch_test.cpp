// The launcher's decision from the root's installation record: new
// installation or update, the language, what it stores, and the installer's
// arguments.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launch.h"

namespace {

namespace launch = kqz::launch;
using Outcome = launch::Outcome;

// Feeds record texts straight to Decide() and compares the decision's fields, then passes
// decisions on to InstallerArguments() and compares the argument vectors. The records are strings
// in memory, so no root folder has to exist. kFull stops inside its first section without a VRM
// line; a case appends the level it wants and, after that, an update section.
const std::string kFull = "[Quillmere INSTALL]\nRun_lang=FRA\nInstall_lang=DEU\nFeature_Name=SERVER CLIENT\n";

TEST(LauncherDecision, RecordsAndLevels)
{
    // Language 3 is expected where the record yields none to take over, and 2 where it says FRA.
    // The level 0203110 begins with the accepted 020311, so comparing only six characters would
    // let it pass. An update section at 020400 makes the outcome New, while one that repeats
    // 020311 leaves it Update.
    struct Case {
        const char *what;
        std::optional<std::string> root;
        bool exists;
        std::optional<std::string> record;
        Outcome outcome;
        int language;
        bool ask;
    } cases[] = {
        {"no root", std::nullopt, false, std::nullopt, Outcome::New, 3, true},
        {"root without record", "/r", false, std::nullopt, Outcome::NoRecord, 3, true},
        {"record that cannot be read", "/r", true, std::nullopt, Outcome::New, 3, true},
        {"complete at 020311", "/r", true, kFull + "VRM=020311\n", Outcome::Update, 2, false},
        {"update applied", "/r", true, kFull + "VRM=020311\n[Quillmere UPDATE]\nVRM=020400\n", Outcome::New, 2, false},
        {"other update level", "/r", true, kFull + "VRM=020311\n[Quillmere UPDATE]\nVRM=020311\n", Outcome::Update, 2,
         false},
        {"wrong level", "/r", true, kFull + "VRM=030000\n", Outcome::WrongLevel, 3, false},
        {"level too long", "/r", true, kFull + "VRM=0203110\n", Outcome::WrongLevel, 3, false},
        {"no level", "/r", true, kFull, Outcome::New, 2, false},
        {"no run language", "/r", true, "[Quillmere INSTALL]\nInstall_lang=DEU\nVRM=020311\n", Outcome::New, 3, true},
        {"no image language", "/r", true, "[Quillmere INSTALL]\nRun_lang=FRA\nFeature_Name=A\nVRM=020300\n",
         Outcome::New, 3, true},
        {"unknown image language", "/r", true,
         "[Quillmere INSTALL]\nRun_lang=FRA\nInstall_lang=XYZ\nFeature_Name=A\nVRM=020300\n", Outcome::Update, 3,
         false},
    };
    for (const auto &c : cases) {
        launch::Decision d = launch::Decide(c.root, c.exists, c.record);
        EXPECT_EQ(d.outcome, c.outcome) << c.what;
        // For these two outcomes the language and ask columns of the table are not compared.
        if (c.outcome == Outcome::WrongLevel || c.outcome == Outcome::NoRecord)
            continue;
        EXPECT_EQ(d.language, c.language) << c.what;
        EXPECT_EQ(d.askLanguage, c.ask) << c.what;
    }
}

TEST(LauncherDecision, StoresAndArguments)
{
    launch::Decision d = launch::Decide(std::string("/r"), true, kFull + "VRM=020311\n");
    std::vector<std::pair<std::string, std::string>> stores = {
        {"QJVIFILEDIR", "/r"},  {"QJVITARGETDIR", "/r"}, {"QJVIWORKDIR", "/r/WORK"}, {"KQZLANGUAGE", "FRA"},
        {"KQZLANGINST", "DEU"}, {"PREVINST", "YES"},     {"KQZLANGINST", "DEU"}};
    // Vector equality covers the order and the second KQZLANGINST entry too, so storing it once
    // would fail here.
    EXPECT_EQ(d.stores, stores);
    // In an update the caller's /X does not appear in the result, and the two features travel as
    // one quoted argument.
    EXPECT_EQ(launch::InstallerArguments(d, "/img/DEU", std::string("/r"), {"/X"}),
              (std::vector<std::string>{"/S:/img/DEU", "/A:U", "/P=\"SERVER CLIENT\"", "/T:/r"}));

    launch::Decision fresh = launch::Decide(std::nullopt, false, std::nullopt);
    EXPECT_TRUE(fresh.stores.empty());
    // Without a root there is no /T argument, and the caller's arguments follow unchanged, the
    // blank in "/R:a b" included.
    EXPECT_EQ(launch::InstallerArguments(fresh, "/img/ENU", std::nullopt, {"/R:a b", "/P=x"}),
              (std::vector<std::string>{"/S:/img/ENU", "/R:a b", "/P=x"}));
    launch::Decision rooted = launch::Decide(std::string("/r"), true, std::nullopt);
    // A new installation passes the root as /T=/r, whereas the update above uses /T:/r.
    EXPECT_EQ(launch::InstallerArguments(rooted, "/img", std::string("/r"), {"/Q"}),
              (std::vector<std::string>{"/S:/img", "/T=/r", "/Q"}));
}

} // namespace
