// The crash tests' stop points: which steps a setting names, and the marker
// that lets a step kill only the first process of a root that reaches it.
#include "fixture.h"

#include "kqz/stopat.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char *kSetting = "KQZKTSTOPAT";
constexpr int kKilled = 128 + SIGKILL;

// The exit status of a child that reaches the step.
int Reach(const char *step)
{
    return WaitChild(ForkChild([step] {
        kqz::stopat::Stop(kSetting, step);
        return 0;
    }));
}

using StopAt = FreshRoot;

TEST_F(StopAt, TheSettingNamesOneStepOrSeveral)
{
    struct Case {
        const char *setting; // nullptr: unset
        const char *step;
        bool stops;
    } cases[] = {
        {"copied", "copied", true},
        {"renamed,copied", "copied", true},
        {"copied,renamed", "copied", true},
        {"copied-late", "copied", false},
        {"copie", "copied", false},
        {"renamed,", "copied", false},
        {"", "copied", false},
        {nullptr, "copied", false},
        {"copied,,renamed", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " / " + c.step);
        std::filesystem::remove(root + "/LOG/" + kSetting + "." + c.step);
        if (c.setting)
            setenv(kSetting, c.setting, 1);
        else
            unsetenv(kSetting);
        EXPECT_EQ(Reach(c.step), c.stops ? kKilled : 0);
        EXPECT_EQ(std::filesystem::exists(root + "/LOG/" + kSetting + "." + c.step), c.stops);
    }
    unsetenv(kSetting);
}

TEST_F(StopAt, OnlyTheFirstProcessOfTheRootStops)
{
    setenv(kSetting, "endtrans-sent", 1);
    EXPECT_EQ(Reach("endtrans-sent"), kKilled);
    EXPECT_EQ(Reach("endtrans-sent"), 0) << "the marker keeps a later process going";

    // A marker made beforehand holds the step back; the marker's path is told.
    WriteHost(root + "/LOG/" + kSetting + ".handed-on", "");
    setenv(kSetting, "handed-on", 1);
    std::string marker;
    EXPECT_FALSE(kqz::stopat::First(kSetting, "handed-on", &marker));
    EXPECT_EQ(marker, root + "/LOG/" + kSetting + ".handed-on");
    EXPECT_EQ(Reach("handed-on"), 0);
    unsetenv(kSetting);
}

} // namespace
