// The logon checks of a patron (lslogon.cpp): passwords against the stored
// hash, lock-out, refusal, expiry and the public patron's back-off.
#include "pipefixture.h"

using namespace kqz::pipetest;

namespace {

// --- Logon checks -----------------------------------------------------------

TEST_P(Pipe, ThreeWrongPasswordsLockThePatronOut)
{
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u) << i;
        int16_t db = 0, mem = 0;
        FailedLogons("KQZADMIN", &db, &mem);
        EXPECT_EQ(db, i);
        EXPECT_EQ(mem, i);
    }
    // The password is not even looked at now.
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7108u);
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7108u);
    int16_t db = 0, mem = 0;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 3);
    // A maximum of 0 refuses every logon.
    ExecuteImmediate("UPDATE QDTPATRONS SET FAILEDLOGONS = 0 WHERE USERNAME = 'KQZADMIN'");
    ASSERT_EQ(LdbCommit(), 0);
    LLsLoadMemPatrons(s);
    s->control.sMaxFailedLogons = 0;
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7108u);
}

TEST_P(Pipe, ARightPasswordFillsThePatronPartAndResetsTheCount)
{
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    int16_t db = 0, mem = 0;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 0);
    EXPECT_EQ(mem, 0);

    EXPECT_STREQ(s->patron.szUserName, "KQZADMIN");
    EXPECT_STREQ(s->patron.szWorkstation, "W1");
    EXPECT_EQ(+s->patron.lPatronNumber, 1);
    EXPECT_EQ(+s->patron.lConnectValue, 7);
    EXPECT_EQ(+s->patron.sDefaultObjServer, 1);
    uint8_t bits[50];
    ASSERT_EQ(LdbSelectPrivileges(s, 1, bits), 0);
    EXPECT_EQ(std::memcmp(bits, s->patron.abPrivileges, 50), 0);
    // No password is kept in the session: it is checked against the stored hash only.
    for (char c : s->patron.achPassword)
        EXPECT_EQ(c, 0);
}

TEST_P(Pipe, RefusalsOfTheRow)
{
    EXPECT_EQ(Logon(Connect("NOBODY", "x")), 7057u);
    EXPECT_EQ(Logon(Connect("", "x")), 7056u);
    ExecuteImmediate("UPDATE QDTPATRONS SET TYPEOFUSER = 1 WHERE USERNAME = 'KQZADMIN'");
    ASSERT_EQ(LdbCommit(), 0);
    LLsLoadMemPatrons(s);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7106u);
}

TEST_P(Pipe, AnExpiredPasswordIsRefusedUnlessChanged)
{
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTPATRONS SET PASSWDCHNGDT = '2001-01-01' WHERE USERNAME = 'KQZADMIN'"), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    LLsLoadMemPatrons(s);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7107u);
    // Due on the day itself.
    ASSERT_EQ(
        ExecuteImmediate("UPDATE QDTPATRONS SET PASSWDCHNGDT = '" + TodayPlus(0) + "' WHERE USERNAME = 'KQZADMIN'"),
        kOk);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7107u);

    // A change sets the new expiry and the new password; the old one no longer works.
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw, "W1", "secret")), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    EXPECT_EQ(ChangeDate("KQZADMIN"), TodayPlus(365));
    EXPECT_EQ(Logon(Connect("KQZADMIN", "secret")), 0u);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7051u);
}

TEST_P(Pipe, ThePasswordValidityIsCountedInDaysPast2038)
{
    // 32767 days of 86400 seconds do not fit 32 bits.
    s->control.sPasswordDuration = 32767;
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw, "W1", "secret")), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    EXPECT_EQ(ChangeDate("KQZADMIN"), TodayPlus(32767));
    EXPECT_EQ(Logon(Connect("KQZADMIN", "secret")), 0u);
}

TEST_P(Pipe, AFailedCountCommitsNothingOfTheSession)
{
    // The session has a change of its own in hand when the wrong password comes.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (77, 'UNCOMMITTED')"), kOk);
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    // Wherever the count went, the session's change was not committed with it: either it
    // is still in hand, or (when it kept the count from its own connection) it was rolled
    // back and the session told so.
    ASSERT_EQ(LLsCommR(s, 0), 0u);
    int32_t code = 0;
    char item[16];
    EXPECT_EQ(LdbSelectACLItemID(s, 77, item), 100);
    int16_t db = 0, mem = 0;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 1);
    (void)code;

    // With nothing in hand, the count goes on its own unit of work and the session's
    // unit of work is left alone.
    s->fRollbackPending = 0;
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    EXPECT_EQ(+s->fRollbackPending, 0);
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 2);
}

TEST_P(Pipe, ThePublicPatronIsSlowedDownNotLockedOut)
{
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Logon(Connect(LS_PUBLIC_PATRON, "wrong")), 7051u) << i;
    int16_t db = 0, mem = 0;
    FailedLogons(LS_PUBLIC_PATRON, &db, &mem);
    EXPECT_EQ(db, 4);
    EXPECT_EQ(mem, 4);
    ASSERT_EQ(Logon(Connect(LS_PUBLIC_PATRON, kPublicPw)), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    FailedLogons(LS_PUBLIC_PATRON, &db, &mem);
    EXPECT_EQ(db, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Pipe, KQZ_DB_BACKENDS, BackendName);

} // namespace
