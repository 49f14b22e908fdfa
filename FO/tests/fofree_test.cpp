// The free calls: a block a call handed out is freed once; every other
// address is answered with 6314 and left alone.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfofree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Gives every test a registered session handle, without which ZarUdiFree would stop at its session
// check and never look at the block.
class FreeCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Four bytes, so the terminator is copied with the three letters.
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        // Registration comes last, when the handle's fields are filled. It holds for this address:
        // a copy of the handle is refused further down.
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
    }
    void TearDown() override { FmRetireHandle(&handle); }

    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    RCSTRUCT rc{};
};

TEST_F(FreeCall, AHandedOutBlockIsFreedOnceAndEveryOtherAddressIsRefused)
{
    // Large enough for the case at block + 8 to lie inside it.
    char *block = static_cast<char *>(FmAllocResultBlock(40));
    ASSERT_NE(block, nullptr);
    int local = 0;
    void *heap = std::malloc(8);
    struct Case {
        const char *what;
        void *p;
        LONG want;
    } cases[] = {
        {"a foreign stack address", &local, FM_RC_BAD_FREE},
        {"the program's own heap block", heap, FM_RC_BAD_FREE},
        {"an address inside the block", block + 8, FM_RC_BAD_FREE},
        {"null", nullptr, FM_RC_BAD_FREE},
        {"the block", block, 0},
        {"the block a second time", block, FM_RC_BAD_FREE},
    };
    // The order of the cases matters: the block must still be live for the inner address, and
    // freed before its second turn. The record is dirtied each round, so the zeros prove a write
    // and the surviving 5 proves that ulParam2 is untouched.
    for (const Case &c : cases) {
        rc.usParam = 1;
        rc.ulParam1 = 77;
        rc.ulParam2 = 5;
        EXPECT_EQ(ZarUdiFree(&handle, c.p, &rc), c.want) << c.what;
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(c.want)) << c.what;
        EXPECT_EQ(rc.usParam, 0) << c.what;
        EXPECT_EQ(rc.ulParam1, 0u) << c.what;
        EXPECT_EQ(rc.ulParam2, 5u) << c.what << ": ulParam2 is not the free call's";
    }
    // Doubles as a check that the refused call left this block allocated.
    std::free(heap);
}

TEST_F(FreeCall, ABadSessionOrRecordFreesNothing)
{
    void *block = FmAllocResultBlock(16);
    // The record is valid, so it receives the code although the session is not.
    EXPECT_EQ(ZarUdiFree(nullptr, block, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_SESSION));
    EXPECT_EQ(ZarUdiFree(&handle, block, nullptr), FM_RC_BAD_RCSTRUCT);
    SIMSESSION copy = handle; // the same bytes, but not a handle a logon made
    EXPECT_EQ(ZarUdiFree(&copy, block, &rc), FM_RC_BAD_SESSION);
    EXPECT_TRUE(FmIsResultBlock(block)) << "still the caller's";
    EXPECT_EQ(ZarUdiFree(&handle, block, &rc), 0);
}

TEST_F(FreeCall, DizuFreeAnswersInUlRcOnlyAndIsKnownToTheDispatcher)
{
    void *block = FmAllocResultBlock(16);
    int local = 0;
    // The result is read from ulRC because DizuFree returns 0 even for a refused address. Listing
    // the block twice makes the third round the repeated free.
    for (auto [p, want] : {std::pair<void *, ULONG>{&local, FM_RC_BAD_FREE}, {block, 0}, {block, FM_RC_BAD_FREE}}) {
        rc.ulRC = 99;
        rc.usParam = 1;
        rc.ulParam2 = 3;
        DIZUFREEDATA d{p, &session, &rc};
        EXPECT_EQ(DizuFree(&d), 0);
        EXPECT_EQ(rc.ulRC, want);
        EXPECT_EQ(rc.usParam, 0);
        EXPECT_EQ(rc.ulParam2, 0u);
    }
    // By name through the dispatcher, for a handle without a platform session.
    void *second = FmAllocResultBlock(16);
    // DizuFree does not read the session field, so null is enough here.
    DIZUFREEDATA d{second, nullptr, &rc};
    PARMDESC desc{sizeof d, 0, 0, &d};
    EXPECT_EQ(RunFtn("DizuFree", 0, &desc, 1, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulRC, 0u);
    EXPECT_FALSE(FmIsResultBlock(second));
}

} // namespace
