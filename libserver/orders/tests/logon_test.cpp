// The logon checks of a patron (lslogon.cpp): passwords against the stored
// hash, lock-out, refusal, expiry and the public patron's back-off.
#include "pipefixture.h"

#include "kqzprb.h"

#include <filesystem>
#include <fstream>
#include <vector>

using namespace kqz::pipetest;

namespace {

// The texts of the problem records with a number, from the root's first-failure log.
std::vector<std::string> ProblemTexts(const std::string &root, unsigned long number)
{
    constexpr size_t kNumberField = 2;
    std::vector<std::string> texts;
    std::ifstream in(root + "/LOG/" PRB_LOG_FILE);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields(1);
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                fields.back() += line[++i];
            else if (line[i] == '|')
                fields.emplace_back();
            else
                fields.back() += line[i];
        }
        if (fields.size() > kNumberField && fields[kNumberField] == std::to_string(number))
            texts.push_back(fields.back());
    }
    return texts;
}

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

// A library database copied to a root with another installation key, or whose
// key file was lost: every password would look wrong and three tries would
// lock each patron out. The logon is refused with the cause instead, and no
// failure is counted.
TEST_P(Pipe, UnderAnotherKeyLogonsAreRefusedWithTheCauseAndNotCounted)
{
    ASSERT_EQ(LLsPrbSTRT("LIBSERVR", "KQZ", 0, nullptr, 0), 0u);
    const std::string keyFile = root + "/KQZOCMN.KEY";
    std::ifstream in(keyFile, std::ios::binary);
    const std::string keyA((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(keyA.size(), 8u);
    auto putKey = [&](const std::string &key) {
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out << key;
    };
    const std::string keyB("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    ASSERT_NE(keyA, keyB);

    // The client shares the root: it enciphers under the key that is there.
    putKey(keyB);
    for (const char *password : {kAdminPw, "wrong", kAdminPw, "wrong"})
        EXPECT_EQ(Logon(Connect("KQZADMIN", password)), static_cast<APIRET>(LS_RC_KEY_DIFFERS)) << password;
    // Orders made under key A reach a server whose key file is gone.
    putKey(keyA);
    const std::string right = Connect("KQZADMIN", kAdminPw), wrong = Connect("KQZADMIN", "wrong");
    std::filesystem::remove(keyFile);
    EXPECT_EQ(Logon(right), static_cast<APIRET>(LS_RC_NO_KEY));
    EXPECT_EQ(Logon(wrong), static_cast<APIRET>(LS_RC_NO_KEY));
    int16_t db = -1, mem = -1;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 0);
    EXPECT_EQ(mem, 0);

    // Under the database's own key all is as before.
    putKey(keyA);
    EXPECT_EQ(Logon(wrong), 7051u);
    ASSERT_EQ(Logon(right), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);

    // Each refusal's record names its cause; a wrong password's has its text too.
    const auto differs = ProblemTexts(root, LS_RC_KEY_DIFFERS);
    ASSERT_EQ(differs.size(), 4u);
    EXPECT_NE(differs[0].find(std::string("library database ") + kDb + " was made under another installation key"),
              std::string::npos)
        << differs[0];
    const auto missing = ProblemTexts(root, LS_RC_NO_KEY);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_NE(missing[0].find("KQZOCMN.KEY is missing"), std::string::npos) << missing[0];
    const auto wrongPw = ProblemTexts(root, LS_RC_WRONG_PASSWORD);
    ASSERT_EQ(wrongPw.size(), 1u);
    EXPECT_EQ(wrongPw[0], "KQZ7051E: The password of patron KQZADMIN is not correct.");
    EXPECT_EQ(LLsPrbSTOP(), 0u);
}

// A database made before the key was recorded: refused with the cause until
// the administrator records the key; recorded once only.
TEST_P(Pipe, ADatabaseWithoutAKeyRecordIsRefusedUntilItIsRecorded)
{
    ASSERT_EQ(ExecuteImmediate("DROP TABLE " + std::string(kqz::libdb::kKeyTable)), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), static_cast<APIRET>(LS_RC_KEY_NOT_RECORDED));
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), static_cast<APIRET>(LS_RC_KEY_NOT_RECORDED));
    int16_t db = -1, mem = -1;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 0);
    ASSERT_EQ(LLsCommR(s, 0), 0u);
    ASSERT_EQ(kqz::libdb::RecordInstallationKey(), 0);
    EXPECT_EQ(kqz::libdb::RecordInstallationKey(), kDuplicateKey);
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
}

// Every code the logon reports has a text of its own in the problem-report file.
class LogonMessages : public FreshRoot {};
TEST_F(LogonMessages, EveryLogonCodeHasItsText)
{
    const ULONG numbers[] = {LS_RC_WRONG_PASSWORD, LS_RC_NO_PATRON_NAME,   LS_RC_NO_SUCH_PATRON, LS_RC_NO_PRIVSET,
                             LS_RC_LOGON_REFUSED,  LS_RC_PASSWORD_EXPIRED, LS_RC_LOCKED_OUT,     LS_RC_KEY_DIFFERS,
                             LS_RC_NO_KEY,         LS_RC_KEY_NOT_RECORDED};
    const char *inserts[] = {"I1", "I2", "I3", "I4"};
    for (ULONG n : numbers) {
        char buf[512];
        ULONG cb = 0;
        const APIRET rc = DosGetMessage(inserts, 4, buf, sizeof buf, n, PRB_MSG_FILE, &cb);
        const std::string text(buf, cb);
        EXPECT_EQ(rc, 0u) << n;
        EXPECT_EQ(text.rfind("KQZ" + std::to_string(n) + "E: ", 0), 0u) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Pipe, KQZ_DB_BACKENDS, BackendName);

} // namespace
