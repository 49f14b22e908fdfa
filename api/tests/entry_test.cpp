// The frame of the public entries, around a test call: what is checked
// before the dispatch, and what a refusal leaves in the caller's record.
#include "kqzentry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr USHORT kBadValue = 6242;
constexpr USHORT kBadName = 6274;
constexpr ULONG kFunction = 76;

struct TESTDATA {
    USHORT cbStruct;
    void *pSession;
    const char *pszName;
    const char *pszNote;
    ULONG ulValue;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
};

// Both counters live at file scope because TestCall is registered as a plain function and cannot
// reach the fixture. SetUp zeroes them for each test; g_seen keeps what the last run left.
int g_runs = 0;
int g_checks = 0;
TESTDATA g_seen{};

USHORT TestCall(void *p)
{
    auto *d = static_cast<TESTDATA *>(p);
    ++g_runs;
    // Copied by value: the block is a local of TestEntry and is gone by the time a test looks at
    // g_seen.
    g_seen = *d;
    // The record is used unchecked here, which relies on the frame refusing a null RCSTRUCT before
    // it dispatches.
    d->pRC->ulRC = 0;
    return 0;
}

// A public entry as the entry libraries write them: a required name, an
// optional note, a value of 0 to 3.
LONG TestEntry(SIMSESSION *hSession, const char *pszName, const char *pszNote, ULONG ulValue, ASYNCCTLSTRUCT *pAsyncCtl,
               RCSTRUCT *pRC)
{
    TESTDATA block{};
    // The descriptors take the addresses of the block's members while these are still null; the
    // second lambda below fills in the values. The count of 3 passed to RunEntry has to match this
    // array.
    PARMDESC desc[] = {kqz::api::DescribeBlock(block), kqz::api::Describe(0, kBadName, true, &block.pszName),
                       kqz::api::Describe(0, 0, false, &block.pszNote)};
    return kqz::api::RunEntry(
        "EntryTestCall", kFunction, desc, 3, hSession, pAsyncCtl, pRC, kqz::api::SessionCheck::Ordinary,
        [&]() -> USHORT {
            ++g_checks;
            // 3 is the last value let through; 4 gives kBadValue.
            return ulValue > 3 ? kBadValue : 0;
        },
        [&] {
            block.cbStruct = sizeof block;
            block.pSession = kqz::api::PlatformSession(hSession);
            block.pszName = pszName;
            block.pszNote = pszNote;
            block.ulValue = ulValue;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

class EntryFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FmRegisterFunction("EntryTestCall", TestCall), 0);
        // A handle of a further platform: no library session is opened for it.
        std::memcpy(handle.pszPlatformType, "DUX", 4);
        // Only the address matters: a test compares it with the session pointer that reaches the
        // block.
        handle.pPlatsession = &platform;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        g_runs = g_checks = 0;
        // Distinct nonzero values, so that a test can tell a field that was cleared from one that
        // was left alone.
        rc.usParam = 1;
        rc.ulParam1 = 11;
        rc.ulParam2 = 12;
        rc.ulExtRC = 13;
        rc.ulApplData = 14;
    }
    void TearDown() override
    {
        // The handle is a member of the fixture, which ends with each test, so its address must
        // not stay registered.
        FmRetireHandle(&handle);
        (void)FmRegisterFunction("EntryTestCall", nullptr);
    }

    int platform = 0;
    SIMSESSION handle{};
    RCSTRUCT rc{};
};

TEST_F(EntryFrame, ARefusedSessionIsStoredWithTheResultsClearedAndNothingElseRuns)
{
    EXPECT_EQ(TestEntry(nullptr, "NAME", nullptr, 0, nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_SESSION));
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(rc.ulExtRC, 13u) << "the rest of the record is the caller's";
    EXPECT_EQ(rc.ulApplData, 14u);
    EXPECT_EQ(g_checks, 0) << "no value check after a bad session";
    EXPECT_EQ(g_runs, 0);
}

TEST_F(EntryFrame, RefusalsBeforeAndAtTheDispatch)
{
    struct Case {
        const char *what;
        const char *name;
        const char *note;
        ULONG value;
        bool fRecord;
        LONG want;
    } cases[] = {
        {"a value out of range", "NAME", nullptr, 4, true, kBadValue},
        {"a required string missing", nullptr, "note", 0, true, kBadName},
        {"an unusable name pointer", reinterpret_cast<const char *>(16), nullptr, 0, true, kBadName},
        {"no RCSTRUCT", "NAME", nullptr, 0, false, FM_RC_BAD_RCSTRUCT},
    };
    for (const Case &c : cases) {
        // The record carries over from case to case, so the copy is taken anew each time. For the
        // last case it holds kBadName in ulRC from the case before, and that must still be there
        // afterwards.
        RCSTRUCT before = rc;
        EXPECT_EQ(TestEntry(&handle, c.name, c.note, c.value, nullptr, c.fRecord ? &rc : nullptr), c.want) << c.what;
        if (c.fRecord)
            EXPECT_EQ(rc.ulRC, static_cast<ULONG>(c.want)) << c.what;
        else
            EXPECT_EQ(std::memcmp(&before, &rc, sizeof rc), 0) << c.what << ": nothing written";
        EXPECT_EQ(g_runs, 0) << c.what;
    }
}

TEST_F(EntryFrame, AGoodCallRunsWithItsBlockAndAnOptionalStringMayBeNull)
{
    EXPECT_EQ(TestEntry(&handle, "NAME", nullptr, 3, nullptr, &rc), 0);
    // An assertion that stops the test, since without a run g_seen would not describe this call.
    ASSERT_EQ(g_runs, 1);
    EXPECT_EQ(g_seen.cbStruct, sizeof(TESTDATA));
    EXPECT_EQ(g_seen.pSession, &platform);
    EXPECT_STREQ(g_seen.pszName, "NAME");
    EXPECT_EQ(g_seen.pszNote, nullptr);
    EXPECT_EQ(g_seen.ulValue, 3u);
    EXPECT_EQ(g_seen.pRC, &rc);
    EXPECT_EQ(rc.ulRC, 0u);
}

TEST_F(EntryFrame, AHalfOpenHandleIsRefusedByOrdinaryEntries)
{
    // The handle is altered after SetUp registered it, so it is still a registered one and the
    // refusal comes from its state alone. CheckSessionPatron accepts the same handle.
    handle.ulCheckData = 0;
    handle.fHalfOpen = 1;
    EXPECT_EQ(TestEntry(&handle, "NAME", nullptr, 0, nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(CheckSessionPatron(&handle), 0);
}

} // namespace
