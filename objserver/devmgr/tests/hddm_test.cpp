// The fixed-disk device manager, loaded from the root's DLL folder and
// called as the mount manager calls it.
#include "dmfixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/statfs.h>

namespace {

constexpr uint64_t kSixGiB = 6ull << 30; // over what 32 bits hold

class FixedDisk : public DevMgrTest {
protected:
    void SetUp() override
    {
        DevMgrTest::SetUp();
        Load(KQZ_HDDM_MODULE, "KQZOHDDM");
    }
};

TEST_F(FixedDisk, StartUpAnswersByTheDrivesItCanRead)
{
    PrepareFixed('E', "VOLE", 0xE);
    struct Case {
        const char *what;
        uint32_t drives;
        uint16_t rc;
    } cases[] = {
        {"no drive", 0, DEVMGR_RC_NO_DRIVE},
        {"bits 26 to 31 are no drives", 0xFC000000u, DEVMGR_RC_NO_DRIVE},
        {"a readable drive", Bit('E'), 0},
        {"high bits beside a readable drive", Bit('E') | 0x80000000u, 0},
        {"one drive missing", Bit('E') | Bit('F'), DEVMGR_WARN_DRIVE_UNREADABLE},
        {"every drive missing", Bit('F') | Bit('G'), DEVMGR_RC_NO_DRIVE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Init(c.drives), c.rc);
        EXPECT_EQ(+result.usCode, c.rc);
        if (inService) {
            EXPECT_EQ(Free(), 0);
        }
    }
}

TEST_F(FixedDisk, MountBySerialZeroCompletesAtOnceWithTheDrivesSerialAndExactSizes)
{
    PrepareFixed('E', "VOLE", 0x1A2B3C4D, kSixGiB);
    ASSERT_EQ(Init(Bit('E') | Bit('F')), DEVMGR_WARN_DRIVE_UNREADABLE); // F: has no directory
    MNT_VOLKEY key = Key("VOLE");
    MNT_VOLINFO info = Info();
    ASSERT_EQ(dm.mount(&key, 1, 2, 17, &info), 0);
    EXPECT_EQ(+key.ulSerial, 0x1A2B3C4Du);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(done->mountId, 17);
    EXPECT_EQ(done->code1, 0);
    EXPECT_EQ(done->code2, 0);
    auto v = Decode(info);
    EXPECT_EQ(v.state, MNT_VOLSTATE_ONLINE);
    EXPECT_EQ(v.location, "E:");
    // The record lowers the file system's capacity; a smaller file system gives its own.
    struct statfs sf {};
    ASSERT_EQ(::statfs(DriveDir('E').c_str(), &sf), 0);
    const uint64_t fsBytes = static_cast<uint64_t>(sf.f_blocks) * static_cast<uint64_t>(sf.f_bsize) / 4096 * 4096;
    EXPECT_EQ(v.capacity, static_cast<double>(std::min(kSixGiB, fsBytes)));
    EXPECT_LE(v.free, v.capacity);

    // The dismount leaves it online; an unknown label is not held.
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(17, &key, &after), 0);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_ONLINE);
    MNT_VOLKEY other = Key("NOSUCH");
    EXPECT_EQ(dm.dismount(18, &other, &after), DEVMGR_RC_NOT_HELD);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(FixedDisk, AnotherSerialIsPassedOverForTheNextDriveOrFailsTheMount)
{
    PrepareFixed('E', "VOL1", 0x1111);
    PrepareFixed('F', "VOL1", 0x2222);
    ASSERT_EQ(Init(Bit('E') | Bit('F')), 0);
    MNT_VOLKEY key = Key("VOL1", 0x2222);
    MNT_VOLINFO info = Info();
    ASSERT_EQ(dm.mount(&key, 1, 2, 1, &info), 0);
    EXPECT_EQ(Decode(info).location, "F:");
    ASSERT_TRUE(NextCompletion());

    MNT_VOLKEY wrong = Key("VOL1", 0x3333);
    EXPECT_EQ(dm.mount(&wrong, 1, 2, 2, &info), DEVMGR_RC_NOT_IN_DRIVE);
    EXPECT_EQ(+wrong.ulSerial, 0x3333u);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(FixedDisk, UnreadableFreeSpaceStillMountsWithWarning4000)
{
    PrepareFixed('E', "VOLE", 0xE);
    ASSERT_EQ(Init(Bit('E')), 0);
    StatfsFails("/DRIVES/E");
    MNT_VOLKEY key = Key("VOLE");
    MNT_VOLINFO info = Info();
    ASSERT_EQ(dm.mount(&key, 1, 2, 5, &info), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(done->code1, DEVMGR_WARN_NO_SPACE);
    EXPECT_EQ(done->code2, DEVMGR_WARN_NO_SPACE);
    EXPECT_EQ(Decode(info).free, 0.0);
    EXPECT_EQ(dm.dismount(5, &key, &info), DEVMGR_WARN_NO_SPACE);
}

TEST_F(FixedDisk, DriveRemovedAfterStartAnswers9765WithoutCompletion)
{
    PrepareFixed('E', "VOLE", 0xE);
    ASSERT_EQ(Init(Bit('E')), 0);
    std::filesystem::remove_all(DriveDir('E'));
    MNT_VOLKEY key = Key("VOLE");
    MNT_VOLINFO info = Info();
    EXPECT_EQ(dm.mount(&key, 1, 2, 3, &info), DEVMGR_RC_INVALID_DRIVE);
    EXPECT_TRUE(NoCompletion());
    uint32_t found = 0;
    EXPECT_EQ(dm.query(&key, &info, &found), DEVMGR_RC_INVALID_DRIVE);
    EXPECT_EQ(found, 1u);
}

TEST_F(FixedDisk, QueriesAndWhatItDoesNotOffer)
{
    PrepareFixed('E', "VOLE", 0xE);
    ASSERT_EQ(Init(Bit('E')), 0);
    EXPECT_EQ(dm.fastQuery, nullptr);
    ASSERT_NE(dm.query, nullptr);
    MNT_VOLKEY key = Key("VOLE");
    MNT_VOLINFO info = Info();
    uint32_t found = 9;
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(+key.ulSerial, 0xEu);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_ONLINE);

    MNT_VOLKEY missing = Key("NOSUCH");
    EXPECT_EQ(dm.query(&missing, &info, &found), 0);
    EXPECT_EQ(found, 0u);
    auto v = Decode(info);
    EXPECT_EQ(v.state, MNT_VOLSTATE_NONE);
    EXPECT_EQ(v.location, "");
    EXPECT_EQ(v.capacity, 0.0);

    ASSERT_NE(dm.online, nullptr);
    uint16_t count = 5;
    DEVMGR_ONLINEVOL *buffer = nullptr;
    EXPECT_EQ(dm.online(&count, &buffer), DEVMGR_RC_NOT_SUPPORTED);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(FixedDisk, CompletionThatCannotBeWrittenFailsTheMountWith9784)
{
    PrepareFixed('E', "VOLE", 0xE);
    HQUEUE gone = 0;
    ASSERT_EQ(DosCreateQueue(&gone, QUE_FIFO, "\\QUEUES\\DMTESTGONE"), NO_ERROR);
    DEVMGR_INIT block;
    kqz::devmgr::EncodeInit({Bit('E'), {}, {}, gone, 0}, &block);
    ASSERT_EQ(dm.init(&block, &result), 0);
    inService = true;
    ASSERT_EQ(DosCloseQueue(gone), NO_ERROR);
    MNT_VOLKEY key = Key("VOLE");
    MNT_VOLINFO info = Info();
    EXPECT_EQ(dm.mount(&key, 1, 2, 3, &info), DEVMGR_RC_COMPLETION);
}

} // namespace
