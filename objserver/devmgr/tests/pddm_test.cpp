// The optical-library device manager, loaded from the root's DLL folder,
// over a library simulated by the drive layer: states from the platter's
// state words, serials checked per library drive, the operator's turn for a
// platter in no library, a busy library retried, a failed one, and
// dismounts of queued and mounted requests.
#include "dmfixture.h"

#include "kqz/dos_optical.h"

#include <chrono>
#include <thread>

namespace {

// The ull suffix makes the shift 64 bits wide: 6 << 30 is 6442450944, beyond 32 bits. A size cut
// to 32 bits on its way would turn 6 GiB into 2 GiB, which the capacity check would notice.
constexpr uint64_t kSixGiB = 6ull << 30;
constexpr uint64_t kFiveGiB = 5ull << 30;

// The library and its platters exist before a test calls Init. P1 has large sizes and a name, P2
// small sizes and no name.
class OpticalTest : public DevMgrTest {
protected:
    void SetUp() override
    {
        DevMgrTest::SetUp();
        Load(KQZ_PDDM_MODULE, "KQZOPDDM");
        MakeOpticalLibrary('E');
        AddPlatter('E', "P1", 0x77, kSixGiB, kFiveGiB, "FIRST PLATTER");
        AddPlatter('E', "P2", 0x78, 1000000, 500000);
    }
    // Sets the library's mode through the drive layer, with drive numbers counted from 1 for A:,
    // so E gives 5. It works under a running manager too, which lets a test make the library busy
    // or failed after Init.
    static void Mode(char letter, ULONG mode)
    {
        ASSERT_EQ(KqzOpticalSetLibrary(static_cast<ULONG>(letter - 'A' + 1), 1, 0, mode), NO_ERROR);
    }
    // The query gets a key of its own, so whatever it writes there cannot reach the key a test has
    // given to a mount. found = 1 is expected for a label in no library as well; only the state,
    // NONE, tells it apart.
    uint16_t QueryState(const std::string &label)
    {
        MNT_VOLKEY key = Key(label);
        MNT_VOLINFO info = Info();
        uint32_t found = 0;
        EXPECT_EQ(dm.query(&key, &info, &found), 0);
        EXPECT_EQ(found, 1u);
        return Decode(info).state;
    }
};

TEST_F(OpticalTest, StartUpReadsTheIntervalAndOffersNoOnlineList)
{
    // Leading blanks and text that is no number are taken without complaint; 70000 is answered
    // with a warning, yet the manager runs, as the calls after Init show.
    struct Case {
        const char *parameter;
        uint16_t rc;
        uint16_t resultCode;
    } cases[] = {
        {"", 0, 0}, {"  600", 0, 0}, {"letters", 0, 0}, {"70000", DEVMGR_WARN_BAD_PARAMETER, DEVMGR_RC_BAD_PARAMETER}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(Init(Bit('E'), c.parameter), c.rc);
        EXPECT_EQ(+result.usCode, c.resultCode);
        EXPECT_EQ(dm.fastQuery, nullptr);
        uint16_t count = 3;
        DEVMGR_ONLINEVOL *buffer = nullptr;
        EXPECT_EQ(dm.online(&count, &buffer), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Free(), 0);
    }
}

TEST_F(OpticalTest, QueuedMountLoadsThePlatterAndStatesFollowTheLibrary)
{
    ASSERT_EQ(Init(Bit('E')), 0);
    EXPECT_EQ(QueryState("P1"), MNT_VOLSTATE_KNOWN);
    MNT_VOLKEY key = Key("P1");
    MNT_VOLINFO info = Info();
    ASSERT_EQ(dm.mount(&key, 1, 2, 11, &info), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(done->mountId, 11);
    EXPECT_EQ(done->code1, 0);
    // The key was made without a serial; the mount fills in the platter's own, 0x77.
    EXPECT_EQ(+key.ulSerial, 0x77u);
    auto v = Decode(info);
    EXPECT_EQ(v.state, MNT_VOLSTATE_MOUNTED);
    EXPECT_EQ(v.location, "E:\\P1");
    EXPECT_EQ(v.capacity, static_cast<double>(kSixGiB));
    EXPECT_EQ(v.free, static_cast<double>(kFiveGiB));
    EXPECT_EQ(v.name, "FIRST PLATTER");
    EXPECT_EQ(v.libraryWord, 0x5150u);
    EXPECT_EQ(QueryState("P1"), MNT_VOLSTATE_MOUNTED);

    // The volume's directory is reached under its location.
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("E:\\P1\\DOC.DAT", &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW, OPEN_ACCESS_READWRITE, nullptr),
              NO_ERROR);
    DosClose(h);

    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(11, &key, &after), 0);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_INDRIVE);
    EXPECT_EQ(QueryState("P1"), MNT_VOLSTATE_INDRIVE);
    EXPECT_EQ(dm.dismount(11, &key, &after), DEVMGR_RC_NOT_HELD);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(OpticalTest, AnotherSerialOnOneLibraryDriveSendsTheSearchToTheNext)
{
    MakeOpticalLibrary('F');
    // E and F both hold a P1, with serials 0x77 and 0x99, so the label alone does not decide and
    // the serial must.
    AddPlatter('F', "P1", 0x99, 2000000, 1000000);
    ASSERT_EQ(Init(Bit('E') | Bit('F')), 0);
    MNT_VOLKEY key = Key("P1", 0x99);
    MNT_VOLINFO info = Info();
    ASSERT_EQ(dm.mount(&key, 0, 2, 3, &info), 0); // at once, in this thread
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(Decode(info).location, "F:\\P1");

    MNT_VOLKEY none = Key("P1", 0x1234);
    // 0x1234 matches neither platter. With no waiting, the failure is returned by the call itself
    // and no completion follows, while the success above posted one.
    EXPECT_EQ(dm.mount(&none, 0, 2, 4, &info), DEVMGR_RC_NOT_MOUNTED);
    EXPECT_TRUE(NoCompletion());
}

TEST_F(OpticalTest, PlatterInNoLibraryGoesToTheOperator)
{
    ASSERT_EQ(Init(Bit('E')), 0);
    MNT_VOLKEY key = Key("NOWHERE");
    MNT_VOLINFO info = Info();
    EXPECT_EQ(QueryState("NOWHERE"), MNT_VOLSTATE_NONE);
    // The mount call accepts the request; the completion then passes it to the operator and drops
    // it, which is why its dismount is NOT_HELD.
    ASSERT_EQ(dm.mount(&key, 1, 1, 5, &info), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_OPERATOR);
    EXPECT_EQ(done->code1, 0);
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(5, &key, &after), DEVMGR_RC_NOT_HELD);
}

TEST_F(OpticalTest, BusyLibraryIsRetriedUntilItMountsOrTheDismountCancels)
{
    ASSERT_EQ(Init(Bit('E')), 0);
    Mode('E', OPTICAL_MODE_BUSY);
    MNT_VOLKEY k1 = Key("P1"), k2 = Key("P2");
    MNT_VOLINFO i1 = Info(), i2 = Info();
    ASSERT_EQ(dm.mount(&k1, 1, 2, 1, &i1), 0);
    EXPECT_TRUE(NoCompletion(1000));
    Mode('E', OPTICAL_MODE_NORMAL);
    // The request comes through by a later retry, so the time allowed is much longer than for a
    // first try.
    auto done = NextCompletion(12000);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(done->mountId, 1);

    // Still busy: a dismount of the queued request cancels it, codes 0.
    Mode('E', OPTICAL_MODE_BUSY);
    ASSERT_EQ(dm.mount(&k2, 1, 2, 2, &i2), 0);
    EXPECT_TRUE(NoCompletion(500));
    MNT_VOLINFO after = Info();
    // The dismount answers 0 for a request that is still queued, and the mount's own completion
    // reports the cancel.
    EXPECT_EQ(dm.dismount(2, &k2, &after), 0);
    done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_CANCELLED);
    EXPECT_EQ(done->mountId, 2);
    EXPECT_EQ(done->code1, 0);
    EXPECT_EQ(done->code2, 0);
    Mode('E', OPTICAL_MODE_NORMAL);
    EXPECT_TRUE(NoCompletion(6000)); // the retry finds nothing left to do
}

TEST_F(OpticalTest, EveryLibraryDriveHoldingAnOpenPlatterKeepsTheNextWaiting)
{
    ASSERT_EQ(Init(Bit('E')), 0); // the library has one drive
    MNT_VOLKEY k1 = Key("P1"), k2 = Key("P2");
    MNT_VOLINFO i1 = Info(), i2 = Info();
    ASSERT_EQ(dm.mount(&k1, 1, 2, 1, &i1), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    ASSERT_EQ(done->mountId, 1);
    // Accepted, though the only drive is taken: the request waits in the queue.
    ASSERT_EQ(dm.mount(&k2, 1, 2, 2, &i2), 0);
    EXPECT_TRUE(NoCompletion(1000)); // P1's probe is open in the only drive
    EXPECT_EQ(QueryState("P2"), MNT_VOLSTATE_KNOWN);
    MNT_VOLINFO after = Info();
    ASSERT_EQ(dm.dismount(1, &k1, &after), 0);
    done = NextCompletion(12000);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    EXPECT_EQ(done->mountId, 2);
    EXPECT_EQ(QueryState("P1"), MNT_VOLSTATE_KNOWN); // moved out of the drive for P2
    EXPECT_EQ(QueryState("P2"), MNT_VOLSTATE_MOUNTED);
}

TEST_F(OpticalTest, FailedLibraryIsNotReachable)
{
    ASSERT_EQ(Init(Bit('E')), 0);
    // Failed only after Init, so that query and mount meet the failure.
    Mode('E', OPTICAL_MODE_FAILED);
    MNT_VOLKEY key = Key("P1");
    MNT_VOLINFO info = Info();
    uint32_t found = 0;
    EXPECT_EQ(dm.query(&key, &info, &found), DEVMGR_RC_LIBRARY);
    EXPECT_EQ(found, 1u);
    // Here too the call accepts the request; a waiting mount gives its failure in the completion.
    ASSERT_EQ(dm.mount(&key, 1, 2, 8, &info), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_FAILED);
    EXPECT_EQ(done->code1, DEVMGR_RC_NOT_MOUNTED);
}

} // namespace
