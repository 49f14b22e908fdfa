// The root namespace: object names map per root, and two roots never meet.
#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <sys/un.h>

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
    std::string sa = kqz::ns::SocketPath(*fa), sb = kqz::ns::SocketPath(*fb);
    EXPECT_NE(sa, sb);
    EXPECT_LT(sa.size(), sizeof(sockaddr_un{}.sun_path)) << "the path and its zero fit a socket address";
    EXPECT_EQ(sa.rfind(kqz::ns::ShmDir() + "/QUEUES!AAA", 0), 0u) << sa;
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

// An exit-list routine runs after the thread's own objects are gone and may
// still ask for the root: the answer is the root's name, in memory of its
// own (a block freed and handed out again would hold something else).
char g_rootAtStart[4096];
void AskForTheRootAtExit()
{
    const char *root = KqzRootDir();
    // Blocks of every small size, written over: one of them would be the
    // copy's memory if it had been freed.
    constexpr size_t kSizes = 1024;
    static char *others[kSizes];
    for (size_t i = 0; i < kSizes; ++i) {
        others[i] = static_cast<char *>(std::malloc(i + 1));
        std::memset(others[i], 'x', i + 1);
    }
    _exit(std::strcmp(root, g_rootAtStart) == 0 ? 0 : 1);
}

TEST_F(RootNamespace, TheRootIsKnownToExitListRoutines)
{
    ASSERT_LT(root.size(), sizeof g_rootAtStart);
    pid_t child = ForkChild([] {
        std::snprintf(g_rootAtStart, sizeof g_rootAtStart, "%s", KqzRootDir());
        std::atexit(AskForTheRootAtExit);
        std::exit(2); // AskForTheRootAtExit ends the child with its own code
        return 3;
    });
    EXPECT_EQ(WaitChild(child), 0);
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

// A namespace folder that another user made first (open to all, closed to
// the owner, or a link to a folder of the stranger's) is never used, nor
// does it keep the installation from working: the root takes a fresh folder
// of an unforeseeable name, records it under the root, owner-only, and every
// process of the root finds it there.
TEST_F(RootNamespace, AFolderAnotherUserTookFirstIsReplacedByAFreshOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const std::string planted = kqz::ns::ShmDir();
    const std::string theirs = planted + "-theirs";
    struct Case {
        const char *what;
        std::function<int()> plant;
    } cases[] = {
        {"a folder open to all",
         [&] { return mkdir(planted.c_str(), 0777) == 0 && chmod(planted.c_str(), 0777) == 0 ? 0 : 1; }},
        {"a folder of the stranger's alone", [&] { return mkdir(planted.c_str(), 0700) == 0 ? 0 : 1; }},
        {"a link to the stranger's folder",
         [&] { return mkdir(theirs.c_str(), 0700) == 0 && symlink(theirs.c_str(), planted.c_str()) == 0 ? 0 : 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KqzRemoveRootNamespace();
        std::filesystem::remove(root + "/KQZNS.DIR");
        ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(planted)));
        ASSERT_EQ(WaitChild(ForkAsStranger(c.plant)), 0);

        const std::string fresh = kqz::ns::ShmDir();
        EXPECT_NE(fresh, planted);
        EXPECT_EQ(fresh.rfind(planted + "-", 0), 0u) << fresh;
        struct stat st;
        ASSERT_EQ(lstat((root + "/KQZNS.DIR").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadHost(root + "/KQZNS.DIR"), std::filesystem::path(fresh).filename().string() + "\n");
        HEV ev = 0;
        EXPECT_EQ(DosCreateEventSem("\\SEM32\\KT\\PLANTED", &ev, 0, 0), NO_ERROR);
        void *seg = nullptr;
        EXPECT_EQ(DosAllocSharedMem(&seg, "\\SHAREMEM\\KT\\PLANTED", 64, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
        HQUEUE hq = 0;
        EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\KT\\PLANTED"), NO_ERROR);
        // Another process of the root, choosing for itself, takes the same folder.
        pid_t other = ForkChild([&] {
            setenv("KQZROOT", (root + "/").c_str(), 1);
            HEV e = 0;
            PID owner = 0;
            HQUEUE w = 0;
            if (kqz::ns::ShmDir() != fresh)
                return 1;
            return DosOpenEventSem("\\SEM32\\KT\\PLANTED", &e) == NO_ERROR &&
                           DosOpenQueue(&owner, &w, "\\QUEUES\\KT\\PLANTED") == NO_ERROR
                       ? 0
                       : 2;
        });
        EXPECT_EQ(WaitChild(other), 0);
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_empty(planted, ec)) << "something was made in the stranger's folder";
        DosCloseQueue(hq);
        DosFreeMem(seg);
        DosCloseEventSem(ev);
        std::filesystem::remove_all(planted);
        std::filesystem::remove_all(theirs);
    }
}

// A user whom the installation does not admit is refused, and makes
// nothing under /dev/shm that could stand in the owner's way.
TEST_F(RootNamespace, AStrangersProgramMakesNoFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const std::string dir = kqz::ns::ShmDir();
    KqzRemoveRootNamespace();
    pid_t stranger = ForkAsStranger([&] {
        HEV ev = 0;
        HQUEUE hq = 0;
        if (DosCreateEventSem("\\SEM32\\KT\\MINE", &ev, 0, 0) != ERROR_ACCESS_DENIED ||
            DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\KT\\MINE") != ERROR_ACCESS_DENIED)
            return 1;
        return kqz::ns::OwnerRefusal() ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(stranger), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir)));
    EXPECT_FALSE(kqz::ns::OwnerRefusal()) << "root is refused its own installation";
}

// The last process of a root to end in order removes the root's folder;
// while another one lives, the folder stays, and a process that was killed
// leaves it for the next start to clean. On a root of its own that this
// process never uses: its children do.
TEST_F(RootNamespace, TheLastProcessToEndInOrderRemovesTheFolder)
{
    const std::string unused = MakeFreshRoot();
    ASSERT_FALSE(unused.empty());
    const std::string dir = "/dev/shm/kqz-" + kqz::ns::RootId();
    auto user = [](int hold, int release, bool inOrder) {
        return ForkChild([=] {
            HEV ev = 0;
            if (DosCreateEventSem(nullptr, &ev, DC_SEM_SHARED, 0) != NO_ERROR)
                return 1;
            char c;
            (void)!write(hold, "h", 1);
            (void)!read(release, &c, 1);
            if (inOrder)
                std::exit(0);
            return 0; // ends without its exit steps, as a killed program does
        });
    };
    int up[2], first[2], second[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
    char c;
    pid_t a = user(up[1], first[0], true), b = user(up[1], second[0], true);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    ASSERT_EQ(write(first[1], "x", 1), 1);
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << "removed while a process of the root lives";
    ASSERT_EQ(write(second[1], "x", 1), 1);
    EXPECT_EQ(WaitChild(b), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir))) << "the last one left the folder";

    pid_t killed = user(up[1], first[0], false);
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(write(first[1], "x", 1), 1);
    EXPECT_EQ(WaitChild(killed), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    for (int fd : {up[0], up[1], first[0], first[1], second[0], second[1]})
        close(fd);
    RemoveRoot(unused);
    setenv("KQZROOT", root.c_str(), 1);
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
