// The root namespace: object names map per root, and two roots never meet.
#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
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

// Only the installation's owner and root may use its segments and
// semaphores: another user is refused with ERROR_ACCESS_DENIED and changes
// nothing.
TEST_F(RootNamespace, AnotherUserIsRefusedSegmentsAndSemaphores)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    void *seg = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&seg, "\\SHAREMEM\\KT\\GUARDED", 64, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
    std::memcpy(seg, "owner", 6);
    HEV ev = 0;
    HMTX mtx = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\KT\\GUARDEDEV", &ev, 0, 0), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\KT\\GUARDEDMX", &mtx, 0, 0), NO_ERROR);
    const HEV byId = ev;

    pid_t stranger = ForkAsStranger([&] {
        void *p = nullptr;
        if (DosGetNamedSharedMem(&p, "\\SHAREMEM\\KT\\GUARDED", PAG_READ | PAG_WRITE) != ERROR_ACCESS_DENIED)
            return 1;
        HEV e = 0;
        if (DosOpenEventSem("\\SEM32\\KT\\GUARDEDEV", &e) != ERROR_ACCESS_DENIED)
            return 2;
        HMTX m = 0;
        if (DosOpenMutexSem("\\SEM32\\KT\\GUARDEDMX", &m) != ERROR_ACCESS_DENIED)
            return 3;
        HEV known = byId;
        if (DosOpenEventSem(nullptr, &known) != ERROR_ACCESS_DENIED)
            return 4;
        if (DosAllocSharedMem(&p, "\\SHAREMEM\\KT\\MINE", 64, PAG_READ | PAG_WRITE | PAG_COMMIT) != ERROR_ACCESS_DENIED)
            return 5;
        if (DosCreateEventSem("\\SEM32\\KT\\MINE", &e, 0, 0) != ERROR_ACCESS_DENIED)
            return 6;
        return 0;
    });
    EXPECT_EQ(WaitChild(stranger), 0);
    EXPECT_STREQ(static_cast<const char *>(seg), "owner");
    ULONG posts = 99;
    EXPECT_EQ(DosQueryEventSem(ev, &posts), NO_ERROR);
    EXPECT_EQ(posts, 0u);
    EXPECT_EQ(DosCloseEventSem(ev), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mtx), NO_ERROR);
    EXPECT_EQ(DosFreeMem(seg), NO_ERROR);
}

// A namespace folder that another user made first (open to all, say) is not
// used: nothing of the installation is made or found in it.
TEST_F(RootNamespace, AFolderOfAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const std::string dir = kqz::ns::ShmDir();
    KqzRemoveRootNamespace();
    ASSERT_FALSE(std::filesystem::exists(dir));
    pid_t stranger = ForkAsStranger([&] {
        if (mkdir(dir.c_str(), 0777) != 0 || chmod(dir.c_str(), 0777) != 0)
            return 1;
        return 0;
    });
    ASSERT_EQ(WaitChild(stranger), 0);

    HEV ev = 0;
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\KT\\PLANTED", &ev, 0, 0), ERROR_ACCESS_DENIED);
    void *seg = nullptr;
    EXPECT_EQ(DosAllocSharedMem(&seg, "\\SHAREMEM\\KT\\PLANTED", 64, PAG_READ | PAG_WRITE | PAG_COMMIT),
              ERROR_ACCESS_DENIED);
    HQUEUE hq = 0;
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\KT\\PLANTED"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

// Segments and semaphores that ended processes never freed are removed by the
// next process to use the root, and only when none of the root's processes
// is alive. On a root of its own that this process never uses: its children do.
TEST_F(RootNamespace, WhatEndedProcessesLeftIsRemovedByTheNextStart)
{
    const std::string unused = MakeFreshRoot();
    ASSERT_FALSE(unused.empty());
    auto leftBehind = [] {
        size_t n = 0;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(kqz::ns::ShmDir(), ec)) {
            const std::string name = e.path().filename().string();
            n += name != ".live" && name != ".ids";
        }
        return n;
    };
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t living = ForkChild([&] {
        kqz::ns::ShmDir();
        (void)!write(ready[1], "r", 1);
        char c;
        (void)!read(done[0], &c, 1);
        return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    pid_t crashed = ForkChild([] {
        void *seg = nullptr;
        HEV ev = 0;
        if (DosAllocSharedMem(&seg, "\\SHAREMEM\\KT\\LEFT", 64, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR ||
            DosCreateEventSem("\\SEM32\\KT\\LEFT", &ev, 0, 0) != NO_ERROR)
            return 1;
        _exit(0); // nothing freed, as a killed program leaves it
    });
    ASSERT_EQ(WaitChild(crashed), 0);
    // Another process of the root still lives: what was left stays.
    pid_t whileLiving = ForkChild([&] { return leftBehind() >= 3 ? 0 : 1; });
    EXPECT_EQ(WaitChild(whileLiving), 0);

    ASSERT_EQ(write(done[1], "d", 1), 1);
    EXPECT_EQ(WaitChild(living), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
    pid_t next = ForkChild([&] { return leftBehind() == 0 ? 0 : 1; });
    EXPECT_EQ(WaitChild(next), 0);
    RemoveRoot(unused);
    setenv("KQZROOT", root.c_str(), 1);
}
