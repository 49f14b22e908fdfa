// Id memory: blocks named by an id that only their owner process can map,
// handed between processes by naming a new owner, and discarded once their
// owner has ended.
#include "fixture.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

using IdMem = FreshRoot;

// One byte at a time between a test and its child, in both directions.
class Channel {
public:
    // Must be built before the fork, so that both processes hold the same two pipes.
    Channel()
    {
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0)
            throw std::runtime_error("pipe");
    }
    ~Channel()
    {
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]})
            close(fd);
    }
    void TellChild(char c) { (void)!write(toChild_[1], &c, 1); }
    void TellParent(char c) { (void)!write(toParent_[1], &c, 1); }
    char FromParent() { return Read(toChild_[0]); }
    char FromChild() { return Read(toParent_[0]); }

private:
    // Blocks until a byte comes. An end or an error gives '\0', which matches none of the letters
    // the tests wait for.
    static char Read(int fd)
    {
        char c = 0;
        return read(fd, &c, 1) == 1 ? c : '\0';
    }
    int toChild_[2];
    int toParent_[2];
};

// A failure is recorded but does not stop the test, so a caller that goes on to use the block has
// to check the pointer itself.
void *Alloc(ULONG cb, ULONG &id)
{
    void *p = nullptr;
    EXPECT_EQ(DosAllocIdMem(&p, cb, &id), NO_ERROR);
    EXPECT_NE(id, 0u);
    return p;
}

TEST_F(IdMem, TheOwnerMapsItsBlockOnceAndFreeingRemovesIt)
{
    ULONG id = 0;
    auto *p = static_cast<unsigned char *>(Alloc(10000, id));
    ASSERT_NE(p, nullptr);
    // A new block reads as zero at both of its ends.
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[9999], 0u);
    std::memset(p, 0x6b, 10000);

    void *again = nullptr;
    ASSERT_EQ(DosGetIdMem(&again, id), NO_ERROR);
    EXPECT_EQ(again, p) << "one mapping per process";
    ULONG got = 0;
    EXPECT_EQ(DosQueryMemId(p, &got), NO_ERROR);
    EXPECT_EQ(got, id);
    // Only the start address of the block names it; an address inside is refused.
    EXPECT_EQ(DosQueryMemId(p + 1, &got), ERROR_INVALID_ADDRESS);
    ULONG cb = 0, flags = 0;
    // An address inside will do here, and the size counts from there to the end: 10000 - 100 =
    // 9900, in bytes and not rounded up to pages.
    ASSERT_EQ(DosQueryMem(p + 100, &cb, &flags), NO_ERROR);
    EXPECT_EQ(cb, 9900u);
    EXPECT_EQ(flags & OBJ_GIVEABLE, 0u) << "id blocks never travel with a queue element";

    // The refused call leaves the mapping alone, so the proper free after it still works.
    EXPECT_EQ(DosFreeMem(p + 1), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    EXPECT_EQ(DosGetIdMem(&again, id), ERROR_INVALID_BLOCK) << "freed by its owner, the block is gone";
    EXPECT_EQ(DosDiscardIdMem(id), ERROR_INVALID_BLOCK);

    ULONG second = 0;
    void *q = Alloc(16, second);
    // The id of a freed block is not handed straight to the next one, so a stale id does not reach
    // it.
    EXPECT_NE(second, id);
    EXPECT_EQ(DosFreeMem(q), NO_ERROR);
}

TEST_F(IdMem, RefusesBadRequests)
{
    void *p = nullptr, *giveable = nullptr;
    ULONG id = 0;
    // An ordinary shared block, valid but without an id, for the DosQueryMemId case.
    ASSERT_EQ(DosAllocSharedMem(&giveable, nullptr, 4096, OBJ_GIVEABLE), NO_ERROR);
    // The calls run while the table is being filled, in the order written; the loop afterwards
    // only compares their results.
    struct Case {
        const char *what;
        APIRET rc;
        APIRET expected;
    } cases[] = {
        {"size 0", DosAllocIdMem(&p, 0, &id), ERROR_INVALID_PARAMETER},
        {"no out address", DosAllocIdMem(nullptr, 16, &id), ERROR_INVALID_PARAMETER},
        {"no out id", DosAllocIdMem(&p, 16, nullptr), ERROR_INVALID_PARAMETER},
        {"map id 0", DosGetIdMem(&p, 0), ERROR_INVALID_BLOCK},
        {"map an id nobody made", DosGetIdMem(&p, 0x7fffff01u), ERROR_INVALID_BLOCK},
        {"id of a giveable block", DosQueryMemId(giveable, &id), ERROR_INVALID_ADDRESS},
        {"discard an id nobody made", DosDiscardIdMem(0x7fffff01u), ERROR_INVALID_BLOCK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;
    EXPECT_EQ(DosFreeMem(giveable), NO_ERROR);
}

// The block goes to a child and back: each side maps it only while it is
// the owner, and sees what the other wrote.
TEST_F(IdMem, AGiveHandsTheBlockToAnotherProcessAndBack)
{
    ULONG id = 0;
    auto *p = static_cast<char *>(Alloc(8192, id));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "from the parent");
    Channel ch;
    // Taken before the fork, as getpid in the child would give the child's own id.
    pid_t parent = getpid();
    // Each check returns its own number, so the exit status read at the end tells which step went
    // wrong.
    pid_t child = ForkChild([&] {
        void *q = nullptr;
        if (DosGetIdMem(&q, id) != ERROR_ACCESS_DENIED)
            return 1; // not yet the owner
        // Sent only after the refusal was seen. The parent waits for it before giving, so the
        // first check cannot run late and find the child already owner.
        ch.TellParent('r');
        if (ch.FromParent() != 'g' || DosGetIdMem(&q, id) != NO_ERROR)
            return 2;
        auto *c = static_cast<char *>(q);
        if (std::strcmp(c, "from the parent") != 0)
            return 3;
        // Written 4096 bytes in, so that the parent's text at the start survives and both can be
        // checked at the end.
        std::strcpy(c + 4096, "from the child");
        // Giving passes the ownership on but leaves this process's mapping in place, which is why
        // c can still be named in the next calls and has to be freed.
        if (DosGiveSharedMem(c, static_cast<PID>(parent), 0) != NO_ERROR)
            return 4;
        void *again = nullptr;
        if (DosGetIdMem(&again, id) != ERROR_ACCESS_DENIED)
            return 5; // handed back: out of reach
        if (DosGiveSharedMem(c, static_cast<PID>(parent), 0) != ERROR_ACCESS_DENIED)
            return 6; // no longer ours to give
        // Drops only the child's mapping; the block lives on for the parent, its owner again.
        if (DosFreeMem(c) != NO_ERROR)
            return 7;
        ch.TellParent('b');
        return 0;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(ch.FromChild(), 'r');
    // For a give any address in the block will do, here 10 bytes in, whereas DosFreeMem and
    // DosQueryMemId want its start.
    ASSERT_EQ(DosGiveSharedMem(p + 10, static_cast<PID>(child), 0), NO_ERROR);
    void *q = nullptr;
    // Refused although the parent still has its old mapping: what counts is who owns the block.
    EXPECT_EQ(DosGetIdMem(&q, id), ERROR_ACCESS_DENIED);
    ASSERT_EQ(DosFreeMem(p), NO_ERROR) << "a freed block that was given stays for its owner";
    // Tells the child that it is now the owner. Without this wait its DosGetIdMem could come
    // before the give and be refused.
    ch.TellChild('g');
    ASSERT_EQ(ch.FromChild(), 'b');
    EXPECT_EQ(WaitChild(child), 0);

    // The parent freed its mapping earlier, so this one is made anew, and it shows both texts.
    ASSERT_EQ(DosGetIdMem(&q, id), NO_ERROR);
    EXPECT_STREQ(static_cast<char *>(q), "from the parent");
    EXPECT_STREQ(static_cast<char *>(q) + 4096, "from the child");
    EXPECT_EQ(DosFreeMem(q), NO_ERROR);
    // This time the owner did the freeing, so the block itself is gone.
    EXPECT_EQ(DosGetIdMem(&q, id), ERROR_INVALID_BLOCK);
}

TEST_F(IdMem, ABlockIsDiscardedOnlyOnceItsOwnerHasEnded)
{
    ULONG id = 0;
    void *p = Alloc(4096, id);
    ASSERT_NE(p, nullptr);
    Channel ch;
    // No byte is ever sent to this child, so it stays in the read, alive and owner of the block,
    // until the kill.
    pid_t child = ForkChild([&] {
        ch.TellParent('r');
        ch.FromParent(); // holds the block until killed
        return 0;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(ch.FromChild(), 'r');
    ASSERT_EQ(DosGiveSharedMem(p, static_cast<PID>(child), 0), NO_ERROR);
    ASSERT_EQ(DosFreeMem(p), NO_ERROR);

    EXPECT_EQ(DosDiscardIdMem(id), ERROR_ACCESS_DENIED) << "its owner lives";
    kill(child, SIGKILL);
    // Waiting here makes sure the child has ended before the next checks; SIGKILL is 9, so the
    // status is 137.
    EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
    void *q = nullptr;
    // The owner's death does not make the block free to map. Another process can only discard it,
    // after which the id is unknown.
    EXPECT_EQ(DosGetIdMem(&q, id), ERROR_ACCESS_DENIED) << "a dead owner hands nothing on";
    EXPECT_EQ(DosDiscardIdMem(id), NO_ERROR);
    EXPECT_EQ(DosGetIdMem(&q, id), ERROR_INVALID_BLOCK);

    // A block that is still ours is discarded with our mapping.
    void *mine = Alloc(64, id);
    ASSERT_NE(mine, nullptr);
    // The owner itself may discard while it lives. Its mapping goes in the same call, so the
    // address is no longer known and no DosFreeMem follows.
    EXPECT_EQ(DosDiscardIdMem(id), NO_ERROR);
    ULONG cb = 0, flags = 0;
    EXPECT_EQ(DosQueryMem(mine, &cb, &flags), ERROR_INVALID_ADDRESS);
}

TEST_F(IdMem, GivingToAProcessThatIsGoneIsRefused)
{
    ULONG id = 0;
    void *p = Alloc(64, id);
    ASSERT_NE(p, nullptr);
    pid_t child = ForkChild([] { return 0; });
    // The wait also reaps the child, so its id names no process by the time of the give.
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(DosGiveSharedMem(p, static_cast<PID>(child), 0), ERROR_INVALID_PROCID);
    void *q = nullptr;
    // A refused give must not lose the block: the caller is still its owner and can map and free
    // it.
    EXPECT_EQ(DosGetIdMem(&q, id), NO_ERROR) << "still ours";
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST_F(IdMem, AProcessStartTimeNamesOneProcess)
{
    uint64_t mine = 0, again = 0;
    ASSERT_EQ(DosQueryProcessStart(static_cast<PID>(getpid()), &mine), NO_ERROR);
    ASSERT_EQ(DosQueryProcessStart(static_cast<PID>(getpid()), &again), NO_ERROR);
    // The value stays the same for as long as the process runs and is never 0 for a live one, so
    // together with the process id it can tell a process from a later one with the same id.
    EXPECT_EQ(mine, again);
    EXPECT_NE(mine, 0u);
    pid_t child = ForkChild([] { return 0; });
    ASSERT_EQ(WaitChild(child), 0);
    uint64_t start = 0;
    // A process that has ended and been reaped has no start time, and 0 names no process at all.
    // The null result address is refused as a parameter, even for process 1.
    EXPECT_EQ(DosQueryProcessStart(static_cast<PID>(child), &start), ERROR_INVALID_PROCID);
    EXPECT_EQ(DosQueryProcessStart(0, &start), ERROR_INVALID_PROCID);
    EXPECT_EQ(DosQueryProcessStart(1, nullptr), ERROR_INVALID_PARAMETER);
}

} // namespace
