// The storage-management interface against the running object server's own
// storage-management server: an administrator known to the object server
// logs on, defines a collection with what it needs, reads it back, deletes
// it all again and logs off.
#include "syskit.h"

#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzsms.h"
#include "smssession.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

// POSIX leaves it to the program to declare environ. It is handed to posix_spawn below, so the
// server inherits this process's environment, including the variable that SetUp adds.
extern char **environ;

using namespace kqz::syskit;

namespace {

constexpr const char *kAdminUser = "SMSADMIN";
constexpr const char *kGroup = "SMSGRP1";
constexpr const char *kClass = "SMSCLS1";
constexpr const char *kNextClass = "SMSCLS2";
constexpr const char *kMgtClass = "SMSMC1";
constexpr const char *kColl = "SMS.COLL1";
// Bounds the polling in Logon, since posix_spawn returns before the server can answer.
constexpr auto kUpBound = std::chrono::seconds(120);

// Each test gets a freshly started storage-management server and stores its administrator first.
// Logon fills h_, and a test that logs off itself must set h_ back to null, or TearDown logs off a
// second time.
class StorageManagementSystem : public SystemTest {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in the base leaves only the base's function, so it is asked
        // for here. On that early return server_ is still -1 and h_ null, and TearDown passes over
        // both.
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        password_ = RandomText(8);
        // The object server knows the administrator as a library patron.
        std::string failed;
        // The thread is joined at once, so failed needs no lock. The assertion stands after the
        // join because ASSERT leaves only the function it is written in, which inside the lambda
        // would not be SetUp.
        std::thread([&] {
            SMS_LOGON l{};
            std::snprintf(l.szUserID, sizeof l.szUserID, "%s", kAdminUser);
            std::snprintf(l.szPassword, sizeof l.szPassword, "%s", password_.c_str());
            if (LbsStartUsingDB(kObjServer, "NULL", "NULL") != 0)
                failed = "the object database cannot be used";
            else if (LbsInsertLibPatron(&l) != 0 || LbsCommitUnitOfWork() != 0)
                failed = "the administrator was not stored";
            (void)LbsStopUsingDB();
        }).join();
        ASSERT_TRUE(failed.empty()) << failed;

        // Set before the spawn: the child gets its environment when it starts and would not see a
        // later change.
        setenv("KQZBOXANSWERS", "112=OK", 1);
        const std::string prog = KQZSMSRV_PROGRAM;
        // argv points into these strings, so args must neither grow nor go out of scope before the
        // spawn. The first argument is by convention the program itself.
        std::vector<std::string> args{prog, kObjServer, kObjConfig};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The argument vector of a spawned program ends with a null pointer.
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno, so 0 is the value to
        // compare with.
        ASSERT_EQ(posix_spawn(&server_, prog.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    }
    void TearDown() override
    {
        // The log-off comes before the kill because it needs a server that can still be reached.
        if (h_)
            (void)Qx3SMSLogoffDAZE(h_, &rc_);
        // The test for a positive id matters: kill with -1 would signal all processes this one may
        // signal. SIGKILL cannot be caught, so waitpid returns soon and leaves no zombie.
        if (server_ > 0) {
            kill(server_, SIGKILL);
            (void)waitpid(server_, nullptr, 0);
        }
        unsetenv("KQZBOXANSWERS");
        SystemTest::TearDown();
    }

    // Logs on once the server's endpoint is there, within a generous bound.
    LONG Logon(const std::string &password)
    {
        // The steady clock keeps the bound right when the wall time is changed.
        const auto end = std::chrono::steady_clock::now() + kUpBound;
        LONG rc = 0;
        // SMSA_RC_ISOLATOR alone is tried again; another code, 0 included, ends the loop at once.
        // The call stands before the time check, so at least one attempt is made, and after the
        // bound the caller gets the last SMSA_RC_ISOLATOR.
        while ((rc = Qx3SMSLogonDAZE("smsadmin", password.c_str(), kObjServer, &h_, &rc_)) == SMSA_RC_ISOLATOR &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return rc;
    }

    pid_t server_ = -1;
    std::string password_;
    SMSSESSION *h_ = nullptr;
    RCSTRUCT rc_{};
};

TEST_P(StorageManagementSystem, CreatesQueriesAndDeletesACollection)
{
    ASSERT_EQ(Logon(password_), 0) << system_.Logs();

    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, kGroup);
    ASSERT_EQ(Qx3SMSCreateEntity(h_, SMS_ENTITY_STGGROUP, &g, nullptr, &rc_), 0);
    for (const char *name : {kClass, kNextClass}) {
        SMSSTGCLASS c{};
        std::strcpy(c.szStgClassName, name);
        ASSERT_EQ(Qx3SMSCreateEntity(h_, SMS_ENTITY_STGCLASS, &c, nullptr, &rc_), 0) << name;
        // A collection's management class moves parts only to classes of its group.
        ASSERT_EQ(Qx3SMSAssociateEntity(h_, SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_STGCLASS, name, nullptr, &rc_), 0)
            << name;
    }
    // The answer comes back in the RCSTRUCT: ulParam1 holds the address of the list and ulParam2
    // its count. The caller owns the list until Qx3SMSFreeEntityInfo takes it.
    ASSERT_EQ(Qx3SMSQueryAssociatedEntityInfo(h_, SMS_ENTITY_STGCLASS, kClass, SMS_ENTITY_STGGROUP, SMSA_COUNT_ALL,
                                              nullptr, &rc_),
              0);
    ASSERT_EQ(rc_.ulParam2, 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(rc_.ulParam1), kGroup);
    ASSERT_EQ(Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc_.ulParam1), SMS_ENTITY_STGGROUP, &rc_), 0);
    // Two transitions: each travels in a segment of its own, and the query's answer
    // brings them after the class.
    SMSTRANSITION t[] = {{1, 30, 0, 0, {}}, {2, 60, 7, 3, {}}};
    std::strcpy(t[0].szStgClassName, kClass);
    std::strcpy(t[1].szStgClassName, kNextClass);
    SMSMGTCLASS m{};
    std::strcpy(m.szMgtClassName, kMgtClass);
    m.ulDays = 90;
    // The record only points to the transitions, so t must live through the call and usTransCount
    // must match it.
    m.pTransitions = t;
    m.usTransCount = 2;
    ASSERT_EQ(Qx3SMSCreateEntity(h_, SMS_ENTITY_MGTCLASS, &m, nullptr, &rc_), 0);
    ASSERT_EQ(Qx3SMSQueryEntityInfo(h_, SMS_ENTITY_MGTCLASS, kMgtClass, 1, 0, nullptr, &rc_), 0);
    ASSERT_EQ(rc_.ulParam2, 1u);
    // mgt points into the query's list and is valid only until the free below, so the comparisons
    // come first.
    const auto *mgt = reinterpret_cast<const SMSMGTCLASS *>(rc_.ulParam1);
    EXPECT_EQ(mgt->ulEntityType, SMS_ENTITY_MGTCLASS);
    EXPECT_EQ(mgt->usRecLength, SMS_RECLEN_MGTCLASS);
    EXPECT_STREQ(mgt->szMgtClassName, kMgtClass);
    EXPECT_STREQ(mgt->szNextMgtClass, "");
    EXPECT_EQ(mgt->ulDays, 90u);
    // Count and pointer are asserted, not expected, because the loop reads through them.
    ASSERT_EQ(mgt->usTransCount, 2u);
    ASSERT_NE(mgt->pTransitions, nullptr);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const SMSTRANSITION &got = mgt->pTransitions[k];
        EXPECT_EQ(got.ulValue, t[k].ulValue);
        EXPECT_EQ(got.ulDays, t[k].ulDays);
        EXPECT_EQ(got.ulCycleDays, t[k].ulCycleDays);
        EXPECT_EQ(got.ulCycleCount, t[k].ulCycleCount);
        EXPECT_STREQ(got.szStgClassName, t[k].szStgClassName);
    }
    ASSERT_EQ(Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc_.ulParam1), SMS_ENTITY_MGTCLASS, &rc_), 0);
    SMSCOLLECTION coll{};
    // Given in small letters and read back below as SMS.COLL1: a create folds the name.
    std::strcpy(coll.szCollName, "sms.coll1");
    std::strcpy(coll.szStgGroupName, kGroup);
    std::strcpy(coll.szMgtClassName, kMgtClass);
    ASSERT_EQ(Qx3SMSCreateEntity(h_, SMS_ENTITY_COLLECTION, &coll, nullptr, &rc_), 0);

    // A name and a count of 1: that entity alone (the server lists later names too).
    ASSERT_EQ(Qx3SMSQueryEntityInfo(h_, SMS_ENTITY_COLLECTION, kColl, 1, 0, nullptr, &rc_), 0);
    ASSERT_EQ(rc_.ulParam2, 1u);
    const auto *got = reinterpret_cast<const SMSCOLLECTION *>(rc_.ulParam1);
    EXPECT_STREQ(got->szCollName, kColl);
    EXPECT_STREQ(got->szStgGroupName, kGroup);
    EXPECT_STREQ(got->szMgtClassName, kMgtClass);
    EXPECT_EQ(got->usRecLength, SMS_RECLEN_COLLECTION);
    ASSERT_EQ(Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc_.ulParam1), SMS_ENTITY_COLLECTION, &rc_), 0);

    // The class belongs to the group: the server's verdict comes back as 1.
    ASSERT_EQ(Qx3SMSValidateEntities(h_, SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_STGCLASS, kClass, 1, nullptr, &rc_),
              0);
    // The return code 0 only says that the exchange worked; the verdict itself is in ulParam1.
    EXPECT_EQ(rc_.ulParam1, 1u);
    ASSERT_EQ(Qx3SMSQueryDriveInfo(h_, &rc_), 0);
    EXPECT_EQ(rc_.usParam, 1);

    // Deletion runs against the order of creation, so nothing is deleted while something still
    // names it. EXPECT lets the remaining deletions run when one fails.
    EXPECT_EQ(Qx3SMSDeleteEntity(h_, SMS_ENTITY_COLLECTION, kColl, nullptr, &rc_), 0);
    EXPECT_EQ(Qx3SMSDeleteEntity(h_, SMS_ENTITY_MGTCLASS, kMgtClass, nullptr, &rc_), 0);
    for (const char *name : {kNextClass, kClass}) {
        // Names go out unfolded here, so they must be spelled as stored.
        EXPECT_EQ(Qx3SMSDisassociateEntity(h_, SMS_ENTITY_STGGROUP, kGroup, SMS_ENTITY_STGCLASS, name, nullptr, &rc_),
                  0)
            << name;
        EXPECT_EQ(Qx3SMSDeleteEntity(h_, SMS_ENTITY_STGCLASS, name, nullptr, &rc_), 0) << name;
    }
    EXPECT_EQ(Qx3SMSDeleteEntity(h_, SMS_ENTITY_STGGROUP, kGroup, nullptr, &rc_), 0);
    // Gone: the query answers nothing, or only a later name.
    const LONG gone = Qx3SMSQueryEntityInfo(h_, SMS_ENTITY_COLLECTION, kColl, 1, 0, nullptr, &rc_);
    // Both outcomes are valid, but a list that did come back must still be freed.
    if (gone == 0 && rc_.ulParam2 != 0) {
        const auto *later = reinterpret_cast<const SMSCOLLECTION *>(rc_.ulParam1);
        EXPECT_STRNE(later->szCollName, kColl);
        EXPECT_EQ(Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc_.ulParam1), SMS_ENTITY_COLLECTION, &rc_), 0);
    }

    EXPECT_EQ(Qx3SMSLogoffDAZE(h_, &rc_), 0);
    h_ = nullptr;
}

TEST_P(StorageManagementSystem, AWrongPasswordGivesNoRightToChange)
{
    // The log-on itself succeeds; what the wrong password costs is the authority to change, so the
    // create is refused with SMSA_RC_OUTSIDE_RANGE. TearDown ends this session.
    ASSERT_EQ(Logon("WRONGPW"), 0) << system_.Logs();
    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, kGroup);
    EXPECT_EQ(Qx3SMSCreateEntity(h_, SMS_ENTITY_STGGROUP, &g, nullptr, &rc_), SMSA_RC_OUTSIDE_RANGE);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageManagementSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
