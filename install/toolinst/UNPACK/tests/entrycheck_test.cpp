// The checks of packed-file entries and expansion targets: which names are
// expanded, where, and which refuse the packed file.
#include "kqz/packfile.h"

#include <gtest/gtest.h>

namespace pk = kqz::pack;

// Each case parses its target, then runs CheckEntry on a name and kind and compares the exact
// verdict, so entries that break two rules also fix which check answers first.
TEST(PackEntryCheck, NamesKindsAndTheTargetFolder)
{
    // Behind the ZYR/ prefix this gives a name of 260 characters, 256 of them in one component.
    const std::string longName(256, 'n');
    std::string deep;
    // Each round adds nine characters, so the loop ends at 261 and the finished name has 262,
    // while no component is longer than eight: here the total length alone earns TooLong.
    while (deep.size() < 260)
        deep += "ABCDEFGH/";
    deep += "F";
    struct Case {
        const char *target;
        std::string name;
        pk::Kind kind;
        pk::Verdict expect;
    } cases[] = {
        {"C:", "ZYR/MSGLOGF.TXT", pk::Kind::File, pk::Verdict::Ok},
        {"C:", "ZYR/", pk::Kind::Folder, pk::Verdict::Ok},
        {"C:", "TOP.TXT", pk::Kind::File, pk::Verdict::Ok},
        {"C:", "", pk::Kind::File, pk::Verdict::Empty},
        {"C:", "/etc/passwd", pk::Kind::File, pk::Verdict::Absolute},
        {"C:", "ZYR/../../x", pk::Kind::File, pk::Verdict::Parent},
        {"C:", "..", pk::Kind::Folder, pk::Verdict::Parent},
        {"C:", "ZYR/./x", pk::Kind::File, pk::Verdict::BadName},
        {"C:", "ZYR//x", pk::Kind::File, pk::Verdict::BadName},
        {"C:", "ZYR\\..\\x", pk::Kind::File, pk::Verdict::BadName},
        {"C:", "D:/x", pk::Kind::File, pk::Verdict::BadName},
        {"C:", "ZYR/a\nb", pk::Kind::File, pk::Verdict::BadName},
        {"C:", "ZYR/" + longName, pk::Kind::File, pk::Verdict::TooLong},
        {"C:", deep, pk::Kind::File, pk::Verdict::TooLong},
        {"C:", "ZYR/link", pk::Kind::Link, pk::Verdict::NotPlain},
        {"C:", "ZYR/fifo", pk::Kind::Other, pk::Verdict::NotPlain},
        // A link with a bad name is refused for its name first: either way refused.
        {"C:", "../link", pk::Kind::Link, pk::Verdict::Parent},
        {"C:\\SUB", "SUB/A.TXT", pk::Kind::File, pk::Verdict::Ok},
        {"C:\\SUB\\", "SUB/IN/A.TXT", pk::Kind::File, pk::Verdict::Ok},
        {"C:\\SUB", "OTHER/A.TXT", pk::Kind::File, pk::Verdict::Outside},
        {"C:\\SUB", "SUBX/A.TXT", pk::Kind::File, pk::Verdict::Outside},
        {"C:\\SUB", "A.TXT", pk::Kind::File, pk::Verdict::Outside},
        {"C:\\SUB", "SUB", pk::Kind::File, pk::Verdict::Outside},
        // Folders on the way to the target are no write.
        {"C:\\SUB\\IN", "SUB/", pk::Kind::Folder, pk::Verdict::Ok},
        {"C:\\SUB\\IN", "SUB/OUT/", pk::Kind::Folder, pk::Verdict::Outside},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.name);
        pk::Target target;
        // ASSERT ends the whole test here, since CheckEntry has no meaningful target to judge
        // against when parsing failed.
        ASSERT_EQ(pk::ParseTarget(c.target, target), pk::Verdict::Ok);
        // The leftover element shows that a refused entry empties the list rather than just
        // leaving it alone.
        std::vector<std::string> parts{"left"};
        EXPECT_EQ(pk::CheckEntry(c.name, c.kind, target, parts), c.expect);
        if (c.expect != pk::Verdict::Ok) {
            EXPECT_TRUE(parts.empty());
        }
    }
}

TEST(PackEntryCheck, TargetsAndDrivePaths)
{
    pk::Target t;
    // The lower-case drive letter must come back in upper case, and the folder split at its
    // backslashes.
    ASSERT_EQ(pk::ParseTarget("c:\\ZYR\\SYSTEM", t), pk::Verdict::Ok);
    EXPECT_EQ(t.drive, 'C');
    EXPECT_EQ(t.folder, (std::vector<std::string>{"ZYR", "SYSTEM"}));
    // The same Target is used again, so an empty folder also shows that ZYR and SYSTEM from the
    // call before are gone.
    ASSERT_EQ(pk::ParseTarget("X:\\", t), pk::Verdict::Ok);
    EXPECT_TRUE(t.folder.empty());
    // In order: no text, no colon, a digit as drive, a parent step, an empty component, a dot
    // component, two drive letters and a second colon.
    for (const char *bad : {"", "C", "1:", "C:\\..", "C:\\A\\\\B", "C:\\A\\.", "CC:", "C:\\A:B"})
        EXPECT_EQ(pk::ParseTarget(bad, t), pk::Verdict::BadTarget) << bad;

    std::vector<std::string> parts;
    ASSERT_EQ(pk::ParseTarget("C:", t), pk::Verdict::Ok);
    ASSERT_EQ(pk::CheckEntry("ZYR/SYSTEM/PRB/A.TXT", pk::Kind::File, t, parts), pk::Verdict::Ok);
    EXPECT_EQ(pk::DrivePath('C', parts), "C:\\ZYR\\SYSTEM\\PRB\\A.TXT");
    // Without components the drive's root keeps its closing backslash.
    EXPECT_EQ(pk::DrivePath('C', {}), "C:\\");
}
