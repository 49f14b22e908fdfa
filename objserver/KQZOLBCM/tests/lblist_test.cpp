// The locked record list: the cursor after each step, the misses, and the
// lock check that every operation but the next-record step makes.
#include "fixture.h"
#include "kqzlblist.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The find calls get only a key and its length, so the key stands at the start of the record.
struct Rec {
    char key[8];
};

// Each test starts with an empty list whose lock is held by the test's own thread. The records are
// members of the fixture; the list only points to them.
class LockedList : public FreshRoot {
public: // the table of cases drives the fixture from lambdas
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(LLCreate(&list, &st), 0);
        ASSERT_EQ(LLLock(list, 1000, &st), 0);
    }
    void TearDown() override
    {
        if (list) {
            ULONG count = 0;
            PID pid = 0;
            TID tid = 0;
            // A test may end with the lock held or released, but LLDel demands it. The lock is
            // therefore taken only when its count is 0.
            DosQueryMutexSem(list->hmtx, &pid, &tid, &count);
            if (count == 0)
                LLLock(list, 1000, &st);
            EXPECT_EQ(LLDel(&list, &st), 0);
            EXPECT_EQ(list, nullptr);
        }
        FreshRoot::TearDown();
    }
    void Add(std::initializer_list<Rec *> recs)
    {
        // The first record added becomes the current one; later ones go to the end and do not move
        // the cursor.
        for (Rec *r : recs)
            ASSERT_EQ(LLAddRecord(list, r, &st), 0);
    }
    std::string Current()
    {
        void *r = nullptr;
        // A status of its own keeps the code of the step under test in st from being overwritten.
        LL_STATUS s{};
        LLCurrentRecord(list, &r, &s);
        return r ? static_cast<Rec *>(r)->key : "";
    }
    LL_LIST *list = nullptr;
    LL_STATUS st{};
    Rec a{"AAA"}, b{"BBB"}, c{"CCC"};
};

TEST_F(LockedList, CursorFollowsTheSteps)
{
    // The code is what the last step left in st; position and current describe the cursor
    // afterwards, with 0 and an empty key for an empty list.
    struct Case {
        const char *what;
        std::function<void(LockedList &)> steps;
        uint16_t code;
        uint16_t position;
        const char *current;
    };
    const std::vector<Case> cases = {
        {"one node is the first", [](LockedList &t) { t.Add({&t.a}); }, 0, LL_POS_FIRST, "AAA"},
        {"the cursor stays where the first add put it",
         [](LockedList &t) {
             t.Add({&t.a, &t.b, &t.c});
         },
         0, LL_POS_FIRST, "AAA"},
        {"deleting the last of three leaves the new last",
         [](LockedList &t) {
             t.Add({&t.a, &t.b, &t.c});
             void *r;
             // Moves to CCC, so the delete has no next node to go to and falls back to BBB.
             LLEnd(t.list, &r, &t.st);
             LLDelRecord(t.list, &t.st);
         },
         0, LL_POS_LAST, "BBB"},
        {"deleting the first of three leaves the new first",
         [](LockedList &t) {
             t.Add({&t.a, &t.b, &t.c});
             LLDelRecord(t.list, &t.st);
         },
         0, LL_POS_FIRST, "BBB"},
        {"deleting the middle moves to the next",
         [](LockedList &t) {
             t.Add({&t.a, &t.b, &t.c});
             void *r;
             // Moves to BBB. Deleting it leaves AAA and CCC, and the cursor on CCC is then at the
             // last position, not the middle.
             LLNextRecord(t.list, &r, &t.st);
             LLDelRecord(t.list, &t.st);
         },
         0, LL_POS_LAST, "CCC"},
        {"deleting the only node empties the list",
         [](LockedList &t) {
             t.Add({&t.a});
             LLDelRecord(t.list, &t.st);
         },
         0, 0, ""},
        {"next on an empty list",
         [](LockedList &t) {
             void *r;
             LLNextRecord(t.list, &r, &t.st);
         },
         LL_RC_EMPTY, 0, ""},
        {"next on the last node",
         [](LockedList &t) {
             t.Add({&t.a, &t.b});
             void *r;
             LLEnd(t.list, &r, &t.st);
             LLNextRecord(t.list, &r, &t.st);
         },
         LL_RC_AT_LAST, LL_POS_LAST, "BBB"},
        {"previous on the first node",
         [](LockedList &t) {
             t.Add({&t.a, &t.b});
             void *r;
             LLPrevRecord(t.list, &r, &t.st);
         },
         LL_RC_AT_FIRST, LL_POS_FIRST, "AAA"},
        {"find past the match misses and stays on the last",
         [](LockedList &t) {
             t.Add({&t.a, &t.b, &t.c});
             void *r;
             // The search runs forward from BBB and does not wrap round, so AAA behind it is
             // missed and the cursor ends on CCC.
             LLNextRecord(t.list, &r, &t.st);
             LLFindRecord(t.list, "AAA", 3, &r, &t.st);
         },
         LL_RC_NOT_FOUND, LL_POS_LAST, "CCC"},
        {"find from the cursor takes its own node first",
         [](LockedList &t) {
             t.Add({&t.a, &t.b, &t.c});
             void *r;
             LLNextRecord(t.list, &r, &t.st);
             // Only the given length is compared, so "BB" with 2 matches BBB, the node the cursor
             // is already on.
             LLFindRecord(t.list, "BB", 2, &r, &t.st);
         },
         0, LL_POS_MIDDLE, "BBB"},
        {"a null key misses",
         [](LockedList &t) {
             t.Add({&t.a});
             void *r;
             LLFindRecord(t.list, nullptr, 3, &r, &t.st);
         },
         LL_RC_NOT_FOUND, LL_POS_FIRST, "AAA"},
        {"a key length of 0 misses",
         [](LockedList &t) {
             t.Add({&t.a});
             void *r;
             LLFindRecord(t.list, "A", 0, &r, &t.st);
         },
         LL_RC_NOT_FOUND, LL_POS_FIRST, "AAA"},
        {"begin on an empty list",
         [](LockedList &t) {
             void *r;
             LLBegin(t.list, &r, &t.st);
         },
         LL_RC_EMPTY, 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        LL_STATUS s{};
        // Every case gets a new list, so no cursor position carries over. LLDel needs the lock,
        // which SetUp or the round before left held.
        ASSERT_EQ(LLDel(&list, &s), 0);
        ASSERT_EQ(LLCreate(&list, &s), 0);
        ASSERT_EQ(LLLock(list, 1000, &s), 0);
        k.steps(*this);
        EXPECT_EQ(st.usCode, k.code);
        EXPECT_EQ(LLCurrentPosition(list, &s), k.position);
        EXPECT_EQ(Current(), k.current);
    }
}

TEST_F(LockedList, EveryCheckedOperationWantsTheLock)
{
    Add({&a, &b});
    ASSERT_EQ(LLUnlock(list, &st), 0);
    void *r = &a;
    const std::vector<std::pair<const char *, std::function<uint16_t()>>> ops = {
        {"LLUnlock", [&] { return LLUnlock(list, &st); }},
        {"LLBegin", [&] { return LLBegin(list, &r, &st); }},
        {"LLEnd", [&] { return LLEnd(list, &r, &st); }},
        {"LLPrevRecord", [&] { return LLPrevRecord(list, &r, &st); }},
        {"LLCurrentRecord", [&] { return LLCurrentRecord(list, &r, &st); }},
        {"LLCurrentPosition",
         [&] {
             // This call returns a position, so the refusal can be read only from the status.
             LLCurrentPosition(list, &st);
             return st.usCode;
         }},
        {"LLAddRecord", [&] { return LLAddRecord(list, &c, &st); }},
        {"LLDelRecord", [&] { return LLDelRecord(list, &st); }},
        {"LLFindRecord", [&] { return LLFindRecord(list, "A", 1, &r, &st); }},
        {"LLDel", [&] { return LLDel(&list, &st); }},
    };
    for (auto &[name, op] : ops) {
        SCOPED_TRACE(name);
        // Cleared each time, or the code left by the operation before would satisfy the check.
        st.usCode = 0;
        EXPECT_EQ(op(), LL_RC_NOT_LOCKED);
        EXPECT_EQ(st.usCode, LL_RC_NOT_LOCKED);
    }
    EXPECT_NE(list, nullptr);
    // The unchecked step still walks.
    EXPECT_EQ(LLNextRecord(list, &r, &st), 0);
    // The cursor was on the first record, so reaching the second also shows that none of the
    // refused operations moved it.
    EXPECT_EQ(r, &b);
    // The check only asks whether someone holds it.
    std::atomic<int> step{0};
    std::thread other([&] {
        EXPECT_EQ(LLLock(list, 1000, nullptr), 0);
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        EXPECT_EQ(LLUnlock(list, nullptr), 0);
    });
    while (step != 1)
        std::this_thread::yield();
    // Succeeds although this thread does not own the lock.
    EXPECT_EQ(LLBegin(list, &r, &st), 0);
    EXPECT_EQ(r, &a);
    step = 2;
    other.join();
}

TEST_F(LockedList, GetListNodeUnlocksOnlyWhenAsked)
{
    Add({&a, &b, &c});
    ASSERT_EQ(LLUnlock(list, &st), 0);
    void *r = nullptr;
    // With the flag 0 the call returns with the lock held by the calling thread, as the query
    // below shows, and the caller must release it.
    EXPECT_EQ(LLGetListNode(list, "BBB", 3, &r, 0, &st), 0);
    EXPECT_EQ(r, &b);
    PID pid = 0;
    TID tid = 0;
    ULONG count = 0;
    ASSERT_EQ(DosQueryMutexSem(list->hmtx, &pid, &tid, &count), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(tid, DosQueryTid());
    EXPECT_EQ(LLUnlock(list, &st), 0);

    // With the flag 1 the lock is released after a miss as well as after a hit; had either call
    // kept it, the count checked below would not be 0.
    EXPECT_EQ(LLGetListNode(list, "ZZZ", 3, &r, 1, &st), LL_RC_NOT_FOUND);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(LLGetListNode(list, "CCC", 3, &r, 1, &st), 0);
    EXPECT_EQ(r, &c);
    ASSERT_EQ(DosQueryMutexSem(list->hmtx, &pid, &tid, &count), NO_ERROR);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(LLLock(list, 1000, &st), 0);
    // Deletes until the call reports an error, which it does once the list is empty.
    while (LLDelRecord(list, &st) == 0) {
    }
    ASSERT_EQ(LLUnlock(list, &st), 0);
    EXPECT_EQ(LLGetListNode(list, "AAA", 3, &r, 1, &st), LL_RC_EMPTY);
    // A null list is reported here as a lock timeout, not as LL_RC_NULL_LIST, which LLLock itself
    // gives.
    EXPECT_EQ(LLGetListNode(nullptr, "AAA", 3, &r, 1, &st), LL_RC_LOCK_TIMEOUT);
}

TEST_F(LockedList, LockTimesOutWhileAnotherThreadHoldsIt)
{
    // Needs a second thread: the fixture's thread owns the lock since SetUp, and an owner may take
    // a mutex semaphore again without waiting.
    std::thread other([&] { EXPECT_EQ(LLLock(list, 50, nullptr), LL_RC_LOCK_TIMEOUT); });
    other.join();
    LL_LIST *none = nullptr;
    EXPECT_EQ(LLCreate(nullptr, &st), LL_RC_NULL_OUTPUT);
    EXPECT_EQ(LLLock(none, 10, &st), LL_RC_NULL_LIST);
    EXPECT_EQ(LLAddRecord(none, &a, &st), LL_RC_NULL_LIST);
}

} // namespace
