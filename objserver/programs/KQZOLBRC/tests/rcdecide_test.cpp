// The migration check's decision for an object that a volume's
// synchronisation could not find, on a loaded control block.
#include "ctlload_test.h"
#include "rcvolume.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>

using namespace kqz::rc;

namespace {

// Checks the migration decision against a table of statuses, classes and ages, and the pause gate
// with a real second thread. The fixture adds two management classes to the base fixture's
// database, loads the control block and fixes the current time; Row then builds an object whose
// dates lie a given number of days before that time. The definitions must precede the load, as the
// decision works on the loaded control block.
class MigrationDecision : public CtlDbTest {
protected:
    void SetUp() override
    {
        CtlDbTest::SetUp();
        // A skip or fatal failure in the base SetUp leaves only that function, so it has to be
        // asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // MGCC stays in class 5 for 1000 days and stages every 10 days three times;
        // MGCD moves from class 5 to class 4 after 5 days.
        ASSERT_NO_FATAL_FAILURE(Define({
            "INSERT INTO BASE_MGTCLASS VALUES (9, 'MGCC', 0, 0, 90)",
            "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 5, 91, 1000, 10, 3)",
            "INSERT INTO BASE_MGTCLASS VALUES (10, 'MGCD', 0, 0, 100)",
            "INSERT INTO BASE_MGTTRANS VALUES (10, 1, 5, 101, 5, 0, 0)",
            "INSERT INTO BASE_MGTTRANS VALUES (10, 2, 4, 102, 0, 0, 0)",
        }));
        ASSERT_EQ(Load(), 0u);
        std::tm noon{};
        noon.tm_year = 2026 - 1900;
        noon.tm_mon = 5;
        noon.tm_mday = 15;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        // Noon leaves room for a daylight saving shift: going back whole days of 86400 seconds may
        // land on 11:00 or 13:00, but still on the intended date.
        now = std::mktime(&noon);
    }
    // The date that lies the given number of days before now.
    std::string DaysAgo(int days) const
    {
        const std::time_t t = now - static_cast<std::time_t>(days) * 86400;
        std::tm local{};
        localtime_r(&t, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return text;
    }
    // The storage class is 5 throughout, the class in which both MGCC and MGCD start.
    LBS_OBJECTROW Row(char status, int mgtClass, int mgtAge, int stgAge) const
    {
        LBS_OBJECTROW row{};
        std::strcpy(row.szObjectName, "OBJ");
        row.chStatus = status;
        row.sCollectionId = 1;
        row.sMgtClassId = static_cast<int16_t>(mgtClass);
        row.sStgClassId = 5;
        std::memcpy(row.achMgtClassDate, DaysAgo(mgtAge).c_str(), LBS_DATE_LEN);
        std::memcpy(row.achStgClassDate, DaysAgo(stgAge).c_str(), LBS_DATE_LEN);
        return row;
    }

    std::time_t now = 0;
};

struct DecisionCase {
    const char *name;
    char status;
    int mgtClass, mgtAge, stgAge;
    uint16_t rc;
    int decision;
};

// MGCC stages at ages 10, 20 and 30: 31 is off the cycle, and 40 is a multiple of 10 but lies past
// the third one. Status S and status A are both candidates.
const DecisionCase kDecisions[] = {
    {"ClassWithoutDaysNeverChangesClass", 'A', 3, 5000, 0, 0, kDecisionReevaluate},
    {"ClassDaysReachedChangesClass", 'A', 7, 30, 0, 0, kDecisionMgtClass},
    {"ClassDaysNotReached", 'A', 7, 29, 29, 0, kDecisionReevaluate},
    {"StagingCycleOnItsLastDay", 'S', 9, 0, 30, 0, kDecisionStaging},
    {"StagingCycleOnItsFirstDay", 'A', 9, 0, 10, 0, kDecisionStaging},
    {"AgeOffTheCycle", 'A', 9, 0, 31, 0, kDecisionReevaluate},
    {"AgePastTheCycles", 'A', 9, 0, 40, 0, kDecisionReevaluate},
    {"StorageClassDaysReachedSearchesTheNext", 'A', 10, 0, 5, 0, kDecisionSearch},
    {"DiscardedNeedsNoDecision", 'D', 10, 0, 5, 0, kDecisionDiscarded},
    {"ReplacedIsNoCandidate", 'U', 10, 0, 5, kRcBadStatus, kDecisionDiscarded},
    {"UnknownManagementClass", 'A', 99, 0, 5, kRcNoMgtClass, kDecisionDiscarded},
};

TEST_P(MigrationDecision, FollowsTheManagementClassAndTheAges)
{
    for (const DecisionCase &c : kDecisions) {
        SCOPED_TRACE(c.name);
        // A fresh result for each case keeps pointers of the case before out of the checks.
        // Discarded is also its initial value, so only the return code tells a refused object from
        // a discarded one.
        MigrationInfo info;
        EXPECT_EQ(LbsDetermineMigration(control, Row(c.status, c.mgtClass, c.mgtAge, c.stgAge), now, info), c.rc);
        EXPECT_EQ(info.decision, c.decision);
        if (c.decision == kDecisionSearch) {
            // The assertion ends the test before a null transition could be dereferenced.
            ASSERT_NE(info.next, nullptr);
            EXPECT_EQ(info.next->usStgClassId, 4);
        }
        if (c.decision == kDecisionMgtClass) {
            ASSERT_NE(info.next, nullptr);
            EXPECT_EQ(info.next->usMgtClassId, 3) << "the next class's first transition";
        }
    }
}

TEST(RecoveryPause, HoldsTheVolumeThreadBetweenObjectsUntilResume)
{
    PauseGate gate;
    std::atomic<bool> arrived{false}, passed{false};
    gate.Pause();
    std::thread worker([&] {
        // Set before Pass, so the check for not passed holds whether the worker is already waiting
        // or about to.
        arrived = true;
        gate.Pass();
        passed = true;
    });
    while (!arrived)
        std::this_thread::yield();
    // Pass cannot return while the gate is paused, however long the worker runs.
    EXPECT_FALSE(passed);
    EXPECT_TRUE(gate.Paused());
    gate.Resume();
    // The join guarantees that the worker has stored its flag before it is read.
    worker.join();
    EXPECT_TRUE(passed);
    gate.Pass(); // an open gate never holds
}

// Repeats the decision test for each database backend; the pause test needs no database and runs
// once.
INSTANTIATE_TEST_SUITE_P(Backends, MigrationDecision, KQZ_DB_BACKENDS, BackendName);

} // namespace
