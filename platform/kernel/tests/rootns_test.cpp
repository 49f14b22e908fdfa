// The root namespace: object names map per root, and two roots never meet.
#include "fixture.h"

#include <cstdlib>
#include <fstream>

#include "../src/rootns.h"

using RootNamespace = FreshRoot;

TEST_F(RootNamespace, ObjectNamesAreCaseInsensitiveAndChecked)
{
    struct Case {
        const char *name;
        const char *prefix;
        const char *file; // nullptr: refused
    } cases[] = {
        {"\\SEM32\\KQZODAMN.RUN", "\\SEM32\\", "SEM32!KQZODAMN.RUN"},
        {"\\sem32\\kqzodamn.run", "\\SEM32\\", "SEM32!KQZODAMN.RUN"},
        {"\\QUEUES\\A\\B", "\\QUEUES\\", "QUEUES!A!B"},
        {"\\SEM32\\", "\\SEM32\\", nullptr},
        {"\\QUEUES\\X", "\\SEM32\\", nullptr},
        {"SEM32\\X", "\\SEM32\\", nullptr},
    };
    for (const Case &c : cases) {
        auto file = kqz::ns::ObjectFile(c.name, c.prefix);
        if (c.file) {
            ASSERT_TRUE(file.has_value()) << c.name;
            EXPECT_EQ(*file, c.file);
        } else {
            EXPECT_FALSE(file.has_value()) << c.name;
        }
    }
}

TEST_F(RootNamespace, LongNamesStayDistinct)
{
    std::string a = "\\QUEUES\\" + std::string(300, 'A') + "1";
    std::string b = "\\QUEUES\\" + std::string(300, 'A') + "2";
    auto fa = kqz::ns::ObjectFile(a, "\\QUEUES\\");
    auto fb = kqz::ns::ObjectFile(b, "\\QUEUES\\");
    ASSERT_TRUE(fa && fb);
    EXPECT_NE(*fa, *fb);
    EXPECT_LE(fa->size(), 200u);
    std::string sa = kqz::ns::AbstractSocketName(*fa), sb = kqz::ns::AbstractSocketName(*fb);
    EXPECT_NE(sa, sb);
    EXPECT_LE(sa.size(), 100u);
}

TEST_F(RootNamespace, TwoRootsHaveTheirOwnNamespaceAndIds)
{
    std::string first = kqz::ns::ShmDir();
    uint32_t id1 = kqz::ns::NextId();
    uint32_t id2 = kqz::ns::NextId();
    EXPECT_NE(id1, 0u);
    EXPECT_NE(id1, id2);

    std::string other = MakeFreshRoot();
    std::string second = kqz::ns::ShmDir();
    EXPECT_NE(first, second);
    EXPECT_EQ(kqz::ns::NextId(), 1u) << "a new root counts its ids from the start";
    RemoveRoot(other);
    setenv("KQZROOT", root.c_str(), 1);
    EXPECT_EQ(kqz::ns::ShmDir(), first);
}

TEST_F(RootNamespace, FindsFilesUnderTheRootBeforeTheBuild)
{
    char path[4096];
    EXPECT_EQ(KqzFindRootFile("BIN", "no-such-program", path, sizeof path), (APIRET)ERROR_FILE_NOT_FOUND);
    std::ofstream(root + "/BIN/prog") << "x";
    ASSERT_EQ(KqzFindRootFile("BIN", "prog", path, sizeof path), (APIRET)NO_ERROR);
    EXPECT_EQ(std::string(path), root + "/BIN/prog");
    EXPECT_EQ(KqzFindRootFile("BIN", "prog", path, 4), (APIRET)ERROR_FILENAME_EXCED_RANGE);
}
