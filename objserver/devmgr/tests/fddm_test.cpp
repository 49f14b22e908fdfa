// The diskette device manager, loaded from the root's DLL folder: drives
// without a medium at start-up, queued mounts served by its monitor, shared
// mounts of one diskette, the operator's turn for a missing one, serials
// that do not match, queries, and dismounts of requests still queued.
#include "dmfixture.h"

#include <algorithm>
#include <chrono>
#include <sys/statfs.h>
#include <thread>

namespace {

using kqz::devmgr::Completion;

class DisketteTest : public DevMgrTest {
protected:
    void SetUp() override
    {
        DevMgrTest::SetUp();
        Load(KQZ_FDDM_MODULE, "KQZOFDDM");
        MakeRemovableDrive('A');
        MakeRemovableDrive('B');
        MakeDiskette("D1", "DISK1", 0x1111);
        MakeDiskette("D2", "DISK2", 0x2222);
        MakeDiskette("FAKE1", "DISK1", 0x9999); // the right label, another serial
    }

    // Waits until the monitor sits in a statfs of the drive.
    static void WaitForBlockedMonitor()
    {
        for (int i = 0; i < 500 && !StatfsWaiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(StatfsWaiting());
    }
};

TEST_F(DisketteTest, StartUpCountsOnlyUnreadableDrivesAndChecksTheParameter)
{
    struct Case {
        const char *what;
        uint32_t drives;
        const char *parameter;
        uint16_t rc;
        uint16_t resultCode;
        uint16_t interval;
    } cases[] = {
        {"an empty drive is usable", Bit('A'), "", 0, 0, 240},
        {"a drive that is not there", Bit('A') | Bit('Q'), "", DEVMGR_WARN_DRIVE_UNREADABLE,
         DEVMGR_WARN_DRIVE_UNREADABLE, 240},
        {"no usable drive", Bit('Q'), "", DEVMGR_RC_NO_DRIVE, DEVMGR_RC_NO_DRIVE, 240},
        {"no drive at all", 0, "", DEVMGR_RC_NO_DRIVE, DEVMGR_RC_NO_DRIVE, 240},
        {"interval 600", Bit('A'), "600", 0, 0, 600},
        {"12a", Bit('A'), "12a", DEVMGR_WARN_BAD_PARAMETER, DEVMGR_RC_BAD_PARAMETER, 240},
        {"70000", Bit('A'), "70000", DEVMGR_WARN_BAD_PARAMETER, DEVMGR_RC_BAD_PARAMETER, 240},
        {"a bad text and no drive", Bit('Q'), "0", DEVMGR_RC_NO_DRIVE, DEVMGR_RC_BAD_PARAMETER, 240},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Init(c.drives, c.parameter), c.rc);
        EXPECT_EQ(+result.usCode, c.resultCode);
        if (inService) {
            uint16_t count = 9;
            DEVMGR_ONLINEVOL *buffer = nullptr;
            EXPECT_EQ(dm.online(&count, &buffer), 0);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(dm.fastQuery, nullptr);
            EXPECT_EQ(Free(), 0);
        }
    }
}

TEST_F(DisketteTest, TwoMountsShareTheDriveAndDismountsReportSixThenFour)
{
    constexpr uint64_t kSixGiB = 6ull << 30; // a medium over 4 GB keeps its exact size
    WriteLabel(root + "/MEDIA/DISKETTES/D1", "DISK1", 0x1111, kSixGiB);
    Insert('B', "D1");
    ASSERT_EQ(Init(Bit('A') | Bit('B')), 0);
    MNT_VOLKEY k1 = Key("DISK1"), k2 = Key("DISK1");
    MNT_VOLINFO i1 = Info(), i2 = Info();
    ASSERT_EQ(dm.mount(&k1, 1, 2, 1, &i1), 0);
    ASSERT_EQ(dm.mount(&k2, 1, 2, 2, &i2), 0);
    for (int n = 0; n < 2; ++n) {
        auto done = NextCompletion();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
        EXPECT_EQ(done->code1, 0);
    }
    EXPECT_EQ(+k1.ulSerial, 0x1111u);
    auto v = Decode(i2);
    EXPECT_EQ(v.state, MNT_VOLSTATE_MOUNTED);
    EXPECT_EQ(v.location, "B:");
    struct statfs sf {};
    ASSERT_EQ(::statfs(root.c_str(), &sf), 0);
    const uint64_t fsBytes = static_cast<uint64_t>(sf.f_blocks) * static_cast<uint64_t>(sf.f_bsize) / 4096 * 4096;
    EXPECT_EQ(v.capacity, static_cast<double>(std::min(kSixGiB, fsBytes)));

    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(1, &k1, &after), 0);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_MOUNTED);
    EXPECT_EQ(dm.dismount(2, &k2, &after), 0);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_INDRIVE);
    EXPECT_EQ(dm.dismount(2, &k2, &after), DEVMGR_RC_NOT_HELD);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(DisketteTest, MissingDisketteGoesToTheOperatorAndMountsOnceInserted)
{
    ASSERT_EQ(Init(Bit('A')), 0);
    MNT_VOLKEY key = Key("DISK2");
    MNT_VOLINFO info = Info();
    ASSERT_EQ(dm.mount(&key, 1, 2, 9, &info), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_OPERATOR);
    EXPECT_EQ(done->mountId, 9);
    EXPECT_EQ(done->code1, 0);
    // No longer queued: a dismount finds nothing of it.
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(9, &key, &after), DEVMGR_RC_NOT_HELD);
    EXPECT_TRUE(NoCompletion());

    // The operator inserts it and routes the request here again.
    Insert('A', "D2");
    ASSERT_EQ(dm.mount(&key, 1, 2, 9, &info), 0);
    done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(Decode(info).location, "A:");
    EXPECT_EQ(+key.ulSerial, 0x2222u);
}

TEST_F(DisketteTest, AnotherSerialIsNotUsedAndQueriesAlwaysAnswerFound)
{
    Insert('A', "FAKE1");
    ASSERT_EQ(Init(Bit('A')), 0);
    MNT_VOLKEY key = Key("DISK1", 0x1111);
    MNT_VOLINFO info = Info();
    uint32_t found = 0;
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_NONE);

    ASSERT_EQ(dm.mount(&key, 1, 2, 4, &info), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_OPERATOR);
    EXPECT_EQ(dm.mount(&key, 0, 2, 5, &info), DEVMGR_RC_NOT_MOUNTED); // at once, without waiting
    EXPECT_TRUE(NoCompletion());

    // The right one: in the drive (4), then mounted (6); gone, state 0.
    Insert('A', "D1");
    found = 0;
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_INDRIVE);
    ASSERT_EQ(dm.mount(&key, 0, 2, 6, &info), 0);
    done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_MOUNTED);
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(6, &key, &after), 0);
    Eject('A');
    found = 0;
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_NONE);
    EXPECT_EQ(Decode(info).location, "");
}

TEST_F(DisketteTest, DismountOfAQueuedRequestCompletesItAndWaitsForOneInWork)
{
    Insert('A', "D1");
    ASSERT_EQ(Init(Bit('A')), 0);
    StatfsBlocks("/DRIVES/A");
    MNT_VOLKEY k1 = Key("DISK1"), k2 = Key("DISK2");
    MNT_VOLINFO i1 = Info(), i2 = Info();
    ASSERT_EQ(dm.mount(&k1, 1, 2, 1, &i1), 0);
    WaitForBlockedMonitor(); // the monitor holds request 1
    ASSERT_EQ(dm.mount(&k2, 1, 3, 2, &i2), 0);

    // Request 2 is still queued: cancelled with status 2 at once.
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(2, &k2, &after), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_FAILED);
    EXPECT_EQ(done->mountId, 2);
    EXPECT_EQ(done->code1, 0);

    // Request 1 is in work: the dismount waits until the monitor is done
    // with it, then ends the mount it made.
    std::atomic<int> dismountRc{-1};
    std::thread dismounter([&] { dismountRc = dm.dismount(1, &k1, &after); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(dismountRc, -1);
    StatfsNormal();
    dismounter.join();
    EXPECT_EQ(dismountRc, 0);
    done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(done->mountId, 1);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_INDRIVE);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(DisketteTest, FreeDropsQueuedRequestsWithoutCompletions)
{
    Insert('A', "D1");
    ASSERT_EQ(Init(Bit('A')), 0);
    StatfsBlocks("/DRIVES/A");
    MNT_VOLKEY k1 = Key("DISK1"), k2 = Key("DISK2"), k3 = Key("DISK2");
    MNT_VOLINFO i1 = Info(), i2 = Info(), i3 = Info();
    ASSERT_EQ(dm.mount(&k1, 1, 2, 1, &i1), 0);
    WaitForBlockedMonitor();
    ASSERT_EQ(dm.mount(&k2, 1, 0, 2, &i2), 0);
    ASSERT_EQ(dm.mount(&k3, 1, 3, 3, &i3), 0);
    std::atomic<int> freeRc{-1};
    std::thread freer([&] { freeRc = Free(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    StatfsNormal();
    freer.join();
    EXPECT_EQ(freeRc, 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->mountId, 1);
    EXPECT_TRUE(NoCompletion(500));
}

} // namespace
