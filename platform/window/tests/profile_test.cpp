/*
 * Profiles read as installation files: a FIFO, a folder or an outsized file
 * in a profile's place gives every key its default at once and is never
 * written over; a written profile is owner-only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"
#include "kqz/win.h"

namespace {

namespace fs = std::filesystem;

class WindowProfile : public FreshRoot {
protected:
    std::string User() const { return root + "/ZYR.INI"; }
    std::string System() const { return root + "/ZYRSYS.INI"; }
};

// What a reader of the national settings and the logo time gets with something
// else than a regular file in the user profile's place; run in a child with an
// alarm, so that a reader held up fails the case rather than the run.
TEST_F(WindowProfile, AProfileThatIsNoRegularFileGivesDefaultsAndIsKept)
{
    struct Case {
        const char *what;
        void (*make)(const std::string &path);
    } cases[] = {
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string &p) { ASSERT_TRUE(fs::create_directory(p)); }},
        {"a file beyond the bound",
         [](const std::string &p) {
             std::ofstream f(p);
             f << "[TL_National]\nsDate=.\n" << std::string(2 * 1024 * 1024, '#') << "\n";
         }},
    };
    for (const Case &c : cases) {
        fs::remove_all(User());
        fs::remove_all(System());
        {
            std::ofstream sys(System());
            sys << "[VO_VavirazEvavo]\nLogoDisplayTime=500\n";
        }
        c.make(User());
        const auto before = fs::status(User()).type();
        const int rc = WaitChild(ForkChild([] {
            alarm(5);
            char buf[16];
            if (PrfQueryProfileString(HINI_USERPROFILE, "TL_National", "sDate", "/", buf, sizeof buf) != 2 ||
                std::string(buf) != "/")
                return 1;
            // The system profile still answers through the combined one.
            if (PrfQueryProfileInt(HINI_PROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1) != 500)
                return 2;
            if (PrfWriteProfileString(HINI_USERPROFILE, "TL_National", "sDate", "."))
                return 3;
            return 0;
        }));
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(fs::status(User()).type(), before) << c.what << " was written over";
    }
}

TEST_F(WindowProfile, AWrittenProfileIsOwnerOnlyAndNotWrittenThroughALink)
{
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "TL_National", "sDate", "."));
    struct stat st {};
    ASSERT_EQ(stat(User().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char buf[8];
    PrfQueryProfileString(HINI_USERPROFILE, "TL_National", "sDate", "/", buf, sizeof buf);
    EXPECT_STREQ(buf, ".");

    // A link put where the new file is made is not followed: the write fails.
    const std::string elsewhere = root + "/LOG/elsewhere";
    fs::create_symlink(elsewhere, User() + ".new" + std::to_string(getpid()));
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "TL_National", "sTime", ":"));
    EXPECT_FALSE(fs::exists(elsewhere));
    PrfQueryProfileString(HINI_USERPROFILE, "TL_National", "sDate", "/", buf, sizeof buf);
    EXPECT_STREQ(buf, ".") << "the profile was lost";
}

} // namespace
