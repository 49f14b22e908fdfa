// The evaluated privileges of access lists and their cache in the active-users
// entry (lseval.cpp).
#include "pipefixture.h"

using namespace kqz::pipetest;

namespace {

// --- Evaluated privileges -------------------------------------------------------

TEST_P(Eval, ThePublicEntryAnswersAloneAndIsCachedAsPublicOnly)
{
    AclEntry(0, 0, 10); // public: describe
    AclEntry(1, 3, 12); // the patron: all three
    EXPECT_EQ(Check(s, "DOC1", 63), 0u);
    int32_t publicOnly = 0;
    ASSERT_EQ(Cached(50, &publicOnly), 1);
    EXPECT_EQ(publicOnly, 1);
    // For action "P" public grants are not enough: the patron's own entry is read and
    // the cached entry becomes a full one.
    EXPECT_EQ(Check(s, "DOC1", 63, 'P'), 0u);
    ASSERT_EQ(Cached(50, &publicOnly), 1);
    EXPECT_EQ(publicOnly, 0);
    EXPECT_EQ(privs[8] & 0xC0, 0xC0); // 64 and 65 as well
    EXPECT_EQ(Check(s, "DOC1", 65), 0u);
}

TEST_P(Eval, APublicOnlyEntryIsCompletedForAPrivilegeItLacks)
{
    AclEntry(0, 0, 10);
    AclEntry(1, 3, 12);
    ASSERT_EQ(Check(s, "DOC1", 63), 0u);
    EXPECT_EQ(Check(s, "DOC1", 64), 0u);
    int32_t publicOnly = 1;
    ASSERT_EQ(Cached(50, &publicOnly), 1);
    EXPECT_EQ(publicOnly, 0);
}

TEST_P(Eval, APatronsOwnEntryHidesItsGroups)
{
    AclEntry(1, 3, 10); // own: 63 only
    AclEntry(5, 2, 11); // group: 64
    int32_t decided = 0;
    EXPECT_EQ(Check(s, "DOC1", 64, '1', &decided), LS_RC_ACL_MISSING);
    EXPECT_EQ(decided, 1);
}

TEST_P(Eval, GroupsGrantWithoutAnEntryOfItsOwn)
{
    AclEntry(5, 2, 11);
    EXPECT_EQ(Check(s, "DOC1", 64), 0u);
    EXPECT_EQ(Check(s, "DOC1", 63), LS_RC_ACL_MISSING);
}

TEST_P(Eval, NoEntryAndNoGroupIsRefusedEvenWithoutPublicAccess)
{
    ASSERT_EQ(LdbDeletePatronGroup(s, 1, 5), 0);
    ASSERT_EQ(LdbCommit(), 0);
    s->control.fPublicAccess = 0;
    // A fresh logon: no groups.
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u);
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    EXPECT_EQ(Check(s, "DOC1", 63), LS_RC_ACL_MISSING);
}

TEST_P(Eval, FixedListsOwnersAndFlagWords)
{
    ASSERT_EQ(Item("ALL", 1, 0x12, 0), 0);
    ASSERT_EQ(Item("NONE", 0, 0x12, 0), 0);
    ASSERT_EQ(Item("MINE", 50, 0x52, 1), 0);
    ASSERT_EQ(Item("BROKEN", 50, 0x0A, 0), 0);
    ASSERT_EQ(Item("OPEN", 50, 0x11, 0), 0);
    ASSERT_EQ(LdbCommit(), 0);
    const struct {
        const char *item;
        int32_t ownerEnabled;
        APIRET rc;
        int32_t decided;
    } cases[] = {
        {"ALL", 0, 0, 1},
        {"NONE", 0, LS_RC_ACL_NONE, 1},
        {"MINE", 1, 0, 1},
        {"MINE", 0, LS_RC_ACL_MISSING, 1},
        {"BROKEN", 0, LS_RC_ITEM_UNUSABLE, 0},
        {"OPEN", 0, LS_RC_ITEM_NO_ACL_MODE, 1},
        {"MISSING", 0, LS_RC_NO_ITEM, 0},
    };
    for (const auto &c : cases) {
        s->control.fOwnerEnabled = c.ownerEnabled;
        int32_t decided = -1;
        EXPECT_EQ(Check(s, c.item, 300, '1', &decided), c.rc) << c.item << c.ownerEnabled;
        EXPECT_EQ(decided, c.decided) << c.item;
    }
}

TEST_P(Eval, TheCacheServesAnotherProcessUntilSecurityChanges)
{
    AclEntry(1, 3, 10);
    ASSERT_EQ(Check(s, "DOC1", 63), 0u);
    // The grant goes away in the database; the cache does not know yet.
    ASSERT_EQ(LdbDeleteACLRecord(s, 50, 1, 3), 0);
    ASSERT_EQ(LdbCommit(), 0);
    pid_t child = ForkChild([&] {
        if (int rc = AttachTables(kServer, kDb))
            return rc;
        // Another child processor serving the same patron: the same active-users entry.
        uint8_t out[LS_CONNECT_REPLY_LENGTH];
        void *end = nullptr;
        if (LLsProcessConnectOrder(two, Connect("KQZADMIN", kAdminPw, "W2").data(), out, &end) != 0)
            return 60;
        if (Check(two, "DOC1", 63) != 0)
            return 61; // the cached evaluation was not reused
        // The change is noted: every process evaluates again.
        if (LLsNoteSecurityChange(two) != 0)
            return 62;
        if (Check(two, "DOC1", 63) != LS_RC_ACL_MISSING)
            return 63;
        return 0;
    });
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(Check(s, "DOC1", 63), LS_RC_ACL_MISSING);
}

INSTANTIATE_TEST_SUITE_P(Backends, Eval, KQZ_DB_BACKENDS, BackendName);

} // namespace
