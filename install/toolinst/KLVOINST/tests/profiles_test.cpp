// The rules of the tool's profile entries.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "profiles.h"

namespace {

namespace ti = kqz::toolinst;

// The name is added with a space before it, 8 characters in all, and the list may reach 1024: 1016
// + 8 fits, 1017 + 8 does not. A value longer than 1024 counts as missing, even when it holds the
// name.
TEST(ToolProfiles, PrbinitIsRegisteredOnce)
{
    // The written text stays empty for every plan but Add. In the last case 1010 + 7 = 1017
    // characters leave no room, yet the plan is Registered, so presence is decided before room.
    // The name follows the letters without a space there and still counts.
    struct Case {
        const char *what;
        std::optional<std::string> value;
        ti::OneTimeLoad plan;
        std::string written;
    } cases[] = {
        {"added", std::string("OTHER"), ti::OneTimeLoad::Add, "OTHER PRBINIT"},
        {"an empty value", std::string(), ti::OneTimeLoad::Add, " PRBINIT"},
        {"there already", std::string("A PRBINIT B"), ti::OneTimeLoad::Registered, ""},
        {"no entry", std::nullopt, ti::OneTimeLoad::Missing, ""},
        {"longest with room", std::string(1016, 'a'), ti::OneTimeLoad::Add, std::string(1016, 'a') + " PRBINIT"},
        {"no room left", std::string(1017, 'a'), ti::OneTimeLoad::TooLong, ""},
        {"longest read", std::string(1024, 'a'), ti::OneTimeLoad::TooLong, ""},
        {"longer than is read", std::string(1025, 'a'), ti::OneTimeLoad::Missing, ""},
        {"a long value that holds it", std::string(1020, 'a') + "PRBINIT", ti::OneTimeLoad::Missing, ""},
        {"held near the end", std::string(1010, 'a') + "PRBINIT", ti::OneTimeLoad::Registered, ""},
    };
    for (const auto &c : cases) {
        std::string written;
        EXPECT_EQ(ti::PlanOneTimeLoad(c.value, written), c.plan) << c.what;
        EXPECT_EQ(written, c.written) << c.what;
    }
}

TEST(ToolProfiles, ProductDataOnlyForTheKeywordsGiven)
{
    std::map<std::string, std::string> given;
    // The lookup holds the map by reference, so each new assignment to it below changes what the
    // same lookup answers. A keyword not given yields nullopt, one given without text an empty
    // string.
    auto value = [&](const char *k) -> std::optional<std::string> {
        auto it = given.find(k);
        return it == given.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_FALSE(ti::ProductDataGiven(value));
    EXPECT_TRUE(ti::ProductDataEntries(value).empty());

    given = {{"/WSID:", "ws 7"}};
    auto entries = ti::ProductDataEntries(value);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].app, "HVPD");
    EXPECT_EQ(entries[0].key, "TID");
    EXPECT_EQ(entries[0].value, "ws 7");

    // The map sorts /MN: before /MT:, yet MCT comes out before MMN, so the order is that of
    // ProductDataEntries and not of the lookup's container.
    given = {{"/UD:", "u"}, {"/SNPREFIX:", "p"}, {"/SN:", ""}, {"/MN:", "m"}, {"/MT:", "t"}, {"/WSID:", "w"}};
    std::string keys;
    for (const auto &e : ti::ProductDataEntries(value))
        keys += e.key + "=" + e.value + ";";
    EXPECT_EQ(keys, "MCT=t;MMN=m;POM=p;TID=w;UXD=u;") << "in their order, an empty value left out";
    EXPECT_TRUE(ti::ProductDataGiven(value));
}

TEST(ToolProfiles, ToolFolders)
{
    // The folder is passed with its trailing backslash, since the log's file name is joined
    // straight to it.
    auto entries = ti::ToolProfileEntries("X:\\ZYR\\SYSTEM\\PRB\\");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key + "=" + entries[0].value, "ADP=X:\\ZYR\\SYSTEM\\PRB\\");
    EXPECT_EQ(entries[1].key + "=" + entries[1].value, "SDP=X:\\ZYR\\SYSTEM\\PRB\\");
    EXPECT_EQ(entries[2].key + "=" + entries[2].value, "MLN=X:\\ZYR\\SYSTEM\\PRB\\ZYRMLOG.DAT");

    // Both functions get the same value but read it differently: for the dump folder only a
    // trailing backslash goes, for the log everything from the last backslash on. So X:\DUMPS
    // stays whole as a dump folder but gives X: for the log. A log value without a backslash, like
    // a missing or empty value for either, falls back to the data folder on the given drive.
    struct Case {
        std::optional<std::string> value;
        const char *dump, *log;
    } cases[] = {
        {std::nullopt, "X:\\ZYR\\SYSTEM\\PRB", "X:\\ZYR\\SYSTEM\\PRB"},
        {std::string("X:\\DUMPS\\"), "X:\\DUMPS", "X:\\DUMPS"},
        {std::string("X:\\DUMPS"), "X:\\DUMPS", "X:"},
        {std::string("ZYRMLOG.DAT"), "ZYRMLOG.DAT", "X:\\ZYR\\SYSTEM\\PRB"},
        {std::string(), "X:\\ZYR\\SYSTEM\\PRB", "X:\\ZYR\\SYSTEM\\PRB"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ti::DumpFolder(c.value, "X:"), c.dump) << c.value.value_or("(none)");
        EXPECT_EQ(ti::MessageLogFolder(c.value, "X:"), c.log) << c.value.value_or("(none)");
    }
}

} // namespace
