// The optical-jukebox device manager, loaded from the root's DLL folder,
// over the simulated jukebox of the KADL layer: no library, the operator's
// turn for a shelved platter or a serial, queued mounts on their own
// threads, priorities as KADL sees them, chosen KADL results, side states,
// drives that cannot be read, a full mount table, and two drives shared by
// five waiting mounts.
#include "dmfixture.h"

#include "kqz/kadl.h"
#include "kqz/kadl_admin.h"

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace kadl = kqz::kadl;

// Init is left to the tests, so that libraries, platters, side states and forced KADL results can
// be in place before the manager starts.
class JukeboxTest : public DevMgrTest {
protected:
    void SetUp() override
    {
        DevMgrTest::SetUp();
        Load(KQZ_KDDM_MODULE, "KQZOKDDM");
    }
    // A fatal assertion in a helper returns from the helper only; the calling test runs on after
    // it.
    static void Library(const std::string &name, unsigned slots, const std::string &letters)
    {
        std::string why;
        ASSERT_EQ(kadl::DefineLibrary(name, slots, letters, &why), 0) << why;
    }
    // Each platter gets the same two serials, 0xA000 for side a and 0xB000 for side b, so only ids
    // and labels tell platters apart. Without a library name the platter is defined but put in no
    // slot, which the tests call being on the shelf.
    static void Platter(const std::string &id, const std::string &a, const std::string &b,
                        const std::string &library = {})
    {
        std::string why;
        ASSERT_EQ(kadl::DefinePlatter(id, a, 0xA000, b, 0xB000, &why), 0) << why;
        if (!library.empty()) {
            ASSERT_EQ(kadl::PutInSlot(id, library, &why), 0) << why;
        }
    }
    // The KADL priorities of the waiting mounts, by mount id.
    static std::map<uint16_t, uint16_t> WaitingPriorities()
    {
        std::map<uint16_t, uint16_t> out;
        for (const std::string &line : kadl::Describe()) {
            std::istringstream f(line);
            std::string kind, library;
            uint16_t id = 0, priority = 0;
            // A wait line reads kind, mount id, library, priority: "wait 21 LIB1 2" becomes
            // out[21] = 2. Lines that do not parse this way, or are of another kind, are passed
            // over.
            if (f >> kind >> id >> library >> priority && kind == "wait")
                out[id] = priority;
        }
        return out;
    }
    // Key and info are stored under the mount id, because a queued mount fills the info from its
    // own thread after dm.mount has returned. Reusing an id while its mount is pending would
    // overwrite them.
    uint16_t Mount(const std::string &label, uint16_t id, uint32_t wait = 1, uint8_t priority = 2)
    {
        keys[id] = Key(label);
        infos[id] = Info();
        return dm.mount(&keys[id], wait, priority, id, &infos[id]);
    }
    // A std::map keeps its elements in place when others are added, so the addresses handed to
    // dm.mount stay valid while later mounts insert theirs.
    std::map<uint16_t, MNT_VOLKEY> keys;
    std::map<uint16_t, MNT_VOLINFO> infos;
};

TEST_F(JukeboxTest, NoLibraryKeepsItLoadedAndEveryMountAnswers9763)
{
    std::string why;
    // The failure is forced before Init. Init still answers 0 and only reports the KADL code in
    // result, so the manager stays loaded for the calls below.
    ASSERT_EQ(kadl::SetNextResult("libraries", KADL_RC_UNREACHABLE, &why), 0);
    EXPECT_EQ(Init(0), 0);
    EXPECT_EQ(+result.usCode, KADL_RC_UNREACHABLE);
    EXPECT_EQ(+result.usDetail, 4);
    EXPECT_EQ(Mount("ANY", 1), DEVMGR_RC_NOT_IN_DRIVE);
    EXPECT_EQ(Free(), 0);
}

TEST_F(JukeboxTest, SerialOrShelvedPlatterAsksTheOperatorUntilItIsInASlot)
{
    Library("LIB1", 4, "J");
    Platter("PL1", "SIDEA1", "SIDEB1");
    ASSERT_EQ(Init(0), 0);
    keys[1] = Key("SIDEA1", 0xA000);
    infos[1] = Info();
    EXPECT_EQ(dm.mount(&keys[1], 1, 2, 1, &infos[1]), DEVMGR_RC_NOT_HELD);
    EXPECT_EQ(Mount("SIDEA1", 2), DEVMGR_RC_NOT_HELD); // on the shelf
    std::string why;
    ASSERT_EQ(kadl::PutInSlot("PL1", "LIB1", &why), 0);
    ASSERT_EQ(Mount("SIDEA1", 3, 0), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    auto v = Decode(infos[3]);
    EXPECT_EQ(v.location, "J:");
    EXPECT_EQ(v.state, MNT_VOLSTATE_MOUNTED);
    EXPECT_GT(v.capacity, 0.0);
    EXPECT_EQ(+keys[3].ulSerial, 0u); // the jukebox keeps the key as it is
    // The side's files are reached under the drive's letter.
    FSINFO fi{};
    // DosQueryFSInfo counts drives from 1 for A:, so J: is 9 + 1 = 10.
    ASSERT_EQ(DosQueryFSInfo('J' - 'A' + 1, FSIL_VOLSER, &fi, sizeof fi), NO_ERROR);
    EXPECT_STREQ(fi.szVolLabel, "SIDEA1");
}

TEST_F(JukeboxTest, MountsQueriesAndDismountsOfOneLabel)
{
    Library("LIB1", 4, "J");
    Platter("PL1", "SIDEA1", "SIDEB1", "LIB1");
    ASSERT_EQ(Init(0), 0);
    ASSERT_NE(dm.fastQuery, nullptr);
    MNT_VOLKEY key = Key("SIDEA1");
    MNT_VOLINFO info = Info();
    uint32_t found = 0;
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_KNOWN);

    ASSERT_EQ(Mount("SIDEA1", 1), 0);
    ASSERT_EQ(Mount("SIDEA1", 2), 0);
    // The two mounts run on threads of their own and may complete in either order, so the ids are
    // gathered in a set.
    std::set<uint16_t> ids;
    for (int i = 0; i < 2; ++i) {
        auto done = NextCompletion();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
        EXPECT_EQ(done->code1, 0);
        ids.insert(done->mountId);
    }
    EXPECT_EQ(ids, (std::set<uint16_t>{1, 2}));

    // A presence query tells the state but leaves the capacity at 0; the same call with 1 fills
    // the capacity too.
    EXPECT_EQ(dm.fastQuery(&key, DEVMGR_QUERY_PRESENCE, &info, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_MOUNTED);
    EXPECT_EQ(Decode(info).capacity, 0.0);
    EXPECT_EQ(dm.fastQuery(&key, 1, &info, &found), 0);
    EXPECT_GT(Decode(info).capacity, 0.0);
    EXPECT_EQ(Decode(info).location, "J:");

    // Both mounts share one side. Dismounting 1 leaves it MOUNTED for 2, dismounting 2 leaves it
    // INDRIVE, unused but still loaded, and a second dismount of 2 finds no such mount.
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(1, &keys[1], &after), 0);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_MOUNTED); // mount 2 remains
    EXPECT_EQ(dm.dismount(2, &keys[2], &after), 0);
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_INDRIVE);
    EXPECT_EQ(dm.dismount(2, &keys[2], &after), DEVMGR_RC_NOT_HELD);
}

TEST_F(JukeboxTest, SideStatesOfTheLibraryShowInQueriesAndOnlineRecords)
{
    Library("LIB1", 4, "J");
    Platter("PL1", "SIDEA1", "SIDEB1", "LIB1");
    Platter("PL2", "SIDEA2", "SIDEB2", "LIB1");
    std::string why;
    ASSERT_EQ(kadl::SetSideState("SIDEB1", KADL_SIDE_UNAVAILABLE, &why), 0);
    ASSERT_EQ(kadl::SetSideState("SIDEB2", KADL_SIDE_BLANK, &why), 0);
    ASSERT_EQ(Init(0), 0);
    MNT_VOLKEY key = Key("SIDEB1");
    MNT_VOLINFO info = Info();
    // Starts at 1, so that the 0 expected below must have been written by the query.
    uint32_t found = 1;
    EXPECT_EQ(dm.query(&key, &info, &found), 0);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(Decode(info).state, MNT_VOLSTATE_KNOWN);

    ASSERT_EQ(Mount("SIDEA1", 1, 0), 0);
    ASSERT_TRUE(NextCompletion());
    uint16_t count = 0;
    DEVMGR_ONLINEVOL *records = nullptr;
    ASSERT_EQ(dm.online(&count, &records), 0);
    std::map<std::string, uint16_t> states;
    for (uint16_t i = 0; i < count; ++i) {
        auto r = kqz::devmgr::DecodeOnlineVol(records[i]);
        states[r.label] = r.state;
        EXPECT_EQ(+records[i].usSize, DEVMGR_ONLINEVOL_SIZE);
    }
    if (records)
        DosFreeMem(records);
    // SIDEB2 was set blank and is not listed at all, while the unavailable SIDEB1 is listed as
    // KNOWN although its query answered found = 0.
    EXPECT_EQ(states,
              (std::map<std::string, uint16_t>{
                  {"SIDEA1", MNT_VOLSTATE_MOUNTED}, {"SIDEB1", MNT_VOLSTATE_KNOWN}, {"SIDEA2", MNT_VOLSTATE_KNOWN}}));
}

TEST_F(JukeboxTest, Result73FromOneLibraryEndsTheWaitingMountCancelled)
{
    Library("LIB1", 4, "J");
    Library("LIB2", 4, "K");
    // The platter sits in LIB2 while LIB1 gives the forced result, so the test shows that a cancel
    // from one library ends the whole mount and the other library does not go on to serve it.
    Platter("PL1", "SIDEA1", "SIDEB1", "LIB2");
    ASSERT_EQ(Init(0), 0);
    std::string why;
    ASSERT_EQ(kadl::SetNextResult("mount", KADL_RC_CANCELLED, &why), 0); // answered by LIB1
    ASSERT_EQ(Mount("SIDEA1", 7), 0);
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, DEVMGR_DONE_CANCELLED);
    EXPECT_EQ(done->code1, 0);
    EXPECT_EQ(done->code2, KADL_RC_CANCELLED);
    EXPECT_EQ(Decode(infos[7]).state, MNT_VOLSTATE_KNOWN);
}

TEST_F(JukeboxTest, PrioritiesReachKadlMapped)
{
    Library("LIB1", 8, "J");
    for (int i = 0; i < 5; ++i)
        Platter("PL" + std::to_string(i), "SA" + std::to_string(i), "SB" + std::to_string(i), "LIB1");
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Mount("SA0", 10, 0), 0); // holds the only drive
    ASSERT_TRUE(NextCompletion());
    // Priorities 0 to 3 go to mounts 20 to 23 for SA1 to SA4, so that the ids found in KADL lead
    // back to the priority asked for.
    for (uint8_t p = 0; p < 4; ++p)
        ASSERT_EQ(Mount("SA" + std::to_string(p + 1), static_cast<uint16_t>(20 + p), 1, p), 0);
    std::map<uint16_t, uint16_t> waiting;
    // The mount threads reach KADL in their own time, so the wait list is polled until it holds
    // four, for at most 200 rounds of 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && waiting.size() < 4; ++i) {
        waiting = WaitingPriorities();
        DosSleep(10);
    }
    // Priorities 1, 2 and 3 become 2, 1 and 0 in KADL, that is 3 minus the priority; 0 is mapped
    // like 2 and becomes 1.
    EXPECT_EQ(waiting, (std::map<uint16_t, uint16_t>{{20, 1}, {21, 2}, {22, 1}, {23, 0}}));
    // Cancelled in KADL, each waiting mount ends once, status 3.
    for (uint16_t id = 20; id < 24; ++id)
        EXPECT_EQ(KADLDISMOUNTVOLUME(id), 0);
    // Four completions must give four different ids; one mount that ended twice would leave the
    // set at three.
    std::set<uint16_t> ended;
    for (int i = 0; i < 4; ++i) {
        auto done = NextCompletion();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->status, DEVMGR_DONE_CANCELLED);
        EXPECT_EQ(done->code2, KADL_RC_CANCELLED);
        ended.insert(done->mountId);
    }
    EXPECT_EQ(ended.size(), 4u);
}

TEST_F(JukeboxTest, FreeWaitsForTheMountThreads)
{
    Library("LIB1", 4, "J");
    Platter("PL1", "SA1", "SB1", "LIB1");
    Platter("PL2", "SA2", "SB2", "LIB1");
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Mount("SA1", 1, 0), 0); // holds the only drive
    ASSERT_TRUE(NextCompletion());
    ASSERT_EQ(Mount("SA2", 2), 0); // waits in KADL on its own thread
    // Free must meet a thread that is already waiting in KADL, so the test goes on only once the
    // wait shows.
    while (WaitingPriorities().empty())
        DosSleep(10);
    std::atomic<bool> freed{false};
    std::thread freer([&] {
        Free();
        freed = true;
    });
    DosSleep(300);
    EXPECT_FALSE(freed);
    EXPECT_EQ(KADLDISMOUNTVOLUME(2), 0); // the wait ends; so does the thread
    freer.join();
    auto done = NextCompletion();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->mountId, 2);
    EXPECT_EQ(done->status, DEVMGR_DONE_CANCELLED);
}

TEST_F(JukeboxTest, TwoDrivesServeFiveWaitingMountsTwoAtATime)
{
    Library("LIB1", 8, "JK");
    for (int i = 0; i < 5; ++i)
        Platter("PL" + std::to_string(i), "SA" + std::to_string(i), "SB" + std::to_string(i), "LIB1");
    std::string why;
    ASSERT_EQ(kadl::SetLatency(300, &why), 0);
    ASSERT_EQ(Init(0), 0);
    for (uint16_t id = 1; id <= 5; ++id)
        ASSERT_EQ(Mount("SA" + std::to_string(id - 1), id), 0);
    std::map<uint16_t, int> woken;
    std::vector<uint16_t> mounted;
    auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto done = NextCompletion(10000);
            ASSERT_TRUE(done);
            EXPECT_EQ(done->status, DEVMGR_DONE_MOUNTED);
            ++woken[done->mountId];
            mounted.push_back(done->mountId);
        }
    };
    take(2);
    EXPECT_TRUE(NoCompletion(800));
    std::set<std::string> locations;
    for (uint16_t id : mounted)
        locations.insert(Decode(infos[id]).location);
    EXPECT_EQ(locations, (std::set<std::string>{"J:", "K:"}));
    // Each dismount lets the next one in.
    for (int round = 0; round < 3; ++round) {
        // take appends to mounted, so the index moves on to later arrivals: rounds 0 and 1
        // dismount the first two mounts, round 2 the one that came in during round 0.
        const uint16_t id = mounted[static_cast<size_t>(round)];
        MNT_VOLINFO after = Info();
        ASSERT_EQ(dm.dismount(id, &keys[id], &after), 0);
        take(1);
    }
    EXPECT_TRUE(NoCompletion(500));
    EXPECT_EQ(woken.size(), 5u);
    for (const auto &[id, n] : woken)
        EXPECT_EQ(n, 1) << "mount " << id;
}

TEST_F(JukeboxTest, DriveThatCannotBeReadReleasesTheMount)
{
    Library("LIB1", 4, "J");
    Platter("PL1", "SIDEA1", "SIDEB1", "LIB1");
    std::string why;
    ASSERT_EQ(kadl::HideDrive('J', true, &why), 0);
    ASSERT_EQ(Init(0), 0);
    ASSERT_EQ(Mount("SIDEA1", 4), 0);
    auto done = NextCompletion(15000);
    ASSERT_TRUE(done);
    // code1 holds the manager's own reason, code2 the KADL result behind it.
    EXPECT_EQ(done->status, DEVMGR_DONE_FAILED);
    EXPECT_EQ(done->code1, DEVMGR_RC_INVALID_DRIVE);
    EXPECT_EQ(done->code2, KADL_RC_UNREACHABLE);
    EXPECT_EQ(KADLDISMOUNTVOLUME(4), KADL_RC_NO_SUCH_MOUNT); // released in KADL already
}

TEST_F(JukeboxTest, FullMountTableStillMountsButThatDismountIsNotHeld)
{
    Library("LIB1", 4, "J");
    Platter("PL1", "SIDEA1", "SIDEB1", "LIB1");
    ASSERT_EQ(Init(0), 0);
    // The mounts share one side and none is dismounted, so the loop fills the manager's table: 200
    // entries fit, and mount 201 completes as MOUNTED without an entry.
    for (uint16_t id = 1; id <= 201; ++id) {
        ASSERT_EQ(Mount("SIDEA1", id, 0), 0);
        auto done = NextCompletion();
        ASSERT_TRUE(done);
        ASSERT_EQ(done->status, DEVMGR_DONE_MOUNTED);
    }
    MNT_VOLINFO after = Info();
    EXPECT_EQ(dm.dismount(201, &keys[201], &after), DEVMGR_RC_NOT_HELD);
    EXPECT_EQ(dm.dismount(200, &keys[200], &after), 0);
    // Mounts 1 to 199 still hold the side, so it is not yet INDRIVE.
    EXPECT_EQ(Decode(after).state, MNT_VOLSTATE_MOUNTED);
}

} // namespace
