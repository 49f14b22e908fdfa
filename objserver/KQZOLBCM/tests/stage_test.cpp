// Staging and volume selection in one process: a control block built by hand
// in a fresh root, a stand-in for the mount manager and the statement
// library (LbsSetVolumeServices), fixed-disk drives of the drive layer, and a
// purger endpoint of the isolator played by a thread of the test.
//
// The volume exit is loaded once per process, so each case that puts a
// replacement exit into the root's DLL directory runs in a process of its own.
#include "fixture.h"
#include "kqzcmn.h"
#include "kqzdevmgr.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbproc.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzomt.h"
#include "lbwait.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// ---- the stand-in mount manager and statement library ----------------------------------

struct FakeVolume {
    // Cases fill this struct by position (query code, state, free, capacity, mount code,
    // location), so the order of the fields must stay.
    uint16_t queryRc = 0;
    uint16_t state = MNT_VOLSTATE_ONLINE;
    double free = 0, capacity = 0;
    uint16_t mountRc = 0;
    std::string location = "E:";
};

// Holds both the scripted answers, keyed by volume label, and a record of what was asked, in call
// order. Cases change the answers between calls to play a volume whose state moves on.
struct Fake {
    std::map<std::string, FakeVolume> volumes;
    std::vector<std::string> queried;
    int mounts = 0, dismounts = 0;
    std::vector<std::pair<int32_t, char>> statuses;
    std::vector<std::pair<int32_t, int16_t>> associations;
    int16_t associateRc = 0;
};
// The service functions are plain function pointers with no context argument, so they reach the
// running case through this pointer. It is valid only between SetUp and TearDown of Volumes.
Fake *g_fake = nullptr;

// Answers from the scripted volume of that label. The label is recorded before the lookup, so a
// query for an unknown volume counts as well. The return code and pResult->ulRC carry the same
// value.
uint16_t FakeQuery(uint16_t, MNT_VOLKEY *pKeys, MNT_VOLINFO *pInfos, uint32_t, MNT_RESULT *pResult)
{
    const std::string label = kqz::devmgr::DecodeVolKey(*pKeys).label;
    g_fake->queried.push_back(label);
    auto it = g_fake->volumes.find(label);
    // Uses find, not the index operator, so that asking for an unknown label does not create a
    // volume that a later query would then find.
    if (it == g_fake->volumes.end()) {
        pResult->ulRC = MNT_RC_NOT_SERVED;
        return MNT_RC_NOT_SERVED;
    }
    kqz::devmgr::VolInfo info;
    info.state = it->second.state;
    info.free = it->second.free;
    info.capacity = it->second.capacity;
    info.location = it->second.location;
    // The information is encoded even when queryRc reports a failure, so a caller has to go by the
    // code and not by the contents of pInfos.
    kqz::devmgr::EncodeVolInfo(info, pInfos);
    pResult->ulRC = it->second.queryRc;
    return it->second.queryRc;
}

// Counts the attempt before it looks at mountRc, so mounts includes failed ones. A failure leaves
// pInfo and the mount id untouched. The id is the running count, so the first mount gets 1 and no
// two mounts of a case share one. An unknown label is mounted with default values, at E: with no
// space.
uint16_t FakeMount(MNT_CLIENTAREA *, const char *pszLabel, uint32_t, uint16_t, uint32_t, MNT_VOLKEY *,
                   MNT_VOLINFO *pInfo, uint16_t *pusMountId)
{
    ++g_fake->mounts;
    const FakeVolume &v = g_fake->volumes[pszLabel];
    if (v.mountRc != 0)
        return v.mountRc;
    kqz::devmgr::VolInfo info;
    info.state = MNT_VOLSTATE_MOUNTED;
    info.free = v.free;
    info.capacity = v.capacity;
    info.location = v.location;
    kqz::devmgr::EncodeVolInfo(info, pInfo);
    *pusMountId = static_cast<uint16_t>(g_fake->mounts);
    return 0;
}

// Any id is accepted; cases compare the number of dismounts with the mounts that succeeded.
uint16_t FakeDismount(uint16_t)
{
    ++g_fake->dismounts;
    return 0;
}

int16_t FakeStatus(int32_t id, char status)
{
    g_fake->statuses.emplace_back(id, status);
    return 0;
}

// The call is recorded even when associateRc makes it fail.
int16_t FakeAssociate(int32_t id, int16_t group)
{
    g_fake->associations.emplace_back(id, group);
    return g_fake->associateRc;
}

// ---- a control block with one storage class -------------------------------------------

struct Vol {
    // Rows are written by position: label, the two status letters, free space, capacity, mounted,
    // buckets. Free space comes before capacity.
    const char *label;
    char status;    // the volume's
    char refStatus; // the class's reference
    double free, capacity;
    uint32_t mounted;
    uint16_t buckets = 0;
};

// A double, as the size fields are: sums such as 8 * kGB + 7 stay exact, because whole numbers are
// exact in a double up to 2 to the power of 53.
constexpr double kGB = 1024.0 * 1024.0 * 1024.0;

// Gives each case a control block, the fake services and an object row. SetUp leaves the volume
// table empty; a case calls Build for that and then Select or a store function. What the code
// under test changes is read back through Volume(i) and Ref(i), which look into the control block
// itself.
class Volumes : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(LbsAllocateControl("STT", &c), NO_ERROR);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &c->hmtxVolumeTable, DC_SEM_SHARED, 0), NO_ERROR);
        std::strcpy(c->szVolumeRootPath, "\\OBJ\\");
        c->lMountTimeout = 1000;
        // Starts from an empty record, since SetUp can run more than once in a case.
        fake = Fake{};
        g_fake = &fake;
        const LBS_VOLSERVICES services{FakeQuery, FakeMount, FakeDismount, FakeStatus, FakeAssociate, nullptr};
        LbsSetVolumeServices(&services);
        object = LBS_OBJECTROW{};
        std::strcpy(object.szObjectName, "DOC.PART.1");
        object.sCollectionId = 12;
    }
    void TearDown() override
    {
        // The fakes read through g_fake, so their table is given up before the pointer is cleared.
        LbsSetVolumeServices(nullptr);
        g_fake = nullptr;
        // c is still null when the allocation in SetUp failed, because TearDown runs after a
        // failed SetUp too.
        if (c)
            LbsDeallocateControl(c);
        FreshRoot::TearDown();
    }

    // Lays out one storage class in the control block, with one volume and one reference per row,
    // in the order given; that is also the order in which selection tries them. Needs the control
    // block from SetUp. The ASSERTs leave only this function, so a failure here does not stop the
    // calling case.
    void Build(const std::vector<Vol> &vols)
    {
        // At least one element is allocated, so that a class without volumes still has a valid
        // table and only its count is 0.
        auto *table =
            static_cast<LBS_VOLUME *>(LbsControlAlloc(c, sizeof(LBS_VOLUME) * std::max<size_t>(1, vols.size())));
        ASSERT_NE(table, nullptr);
        // The control block links its parts by offsets from its start and not by addresses, so
        // every table has to come from LbsControlAlloc.
        c->oVolumeTable = LbsCtlOffset(c, table);
        c->ulVolumeCount = static_cast<uint32_t>(vols.size());
        cls = static_cast<LBS_STGCLASS *>(LbsControlAlloc(c, sizeof(LBS_STGCLASS)));
        ASSERT_NE(cls, nullptr);
        cls->usStgClassId = 3;
        std::strcpy(cls->szName, "SC1");
        ASSERT_EQ(DosCreateMutexSem(nullptr, &cls->hmtx, DC_SEM_SHARED, 0), NO_ERROR);
        cls->ulVolumeCount = static_cast<uint32_t>(vols.size());
        auto *refs =
            static_cast<LBS_VOLREF *>(LbsControlAlloc(c, sizeof(LBS_VOLREF) * std::max<size_t>(1, vols.size())));
        ASSERT_NE(refs, nullptr);
        cls->oVolumeRefs = LbsCtlOffset(c, refs);
        for (size_t i = 0; i < vols.size(); ++i) {
            LBS_VOLUME &v = table[i];
            v.ulPosition = static_cast<uint32_t>(i);
            // Volume ids start at 100, so the volume at index 2 appears as 102 in the recorded
            // calls; the id is kept different from the index so that a mix-up shows.
            v.lVolumeId = static_cast<int32_t>(100 + i);
            std::strcpy(v.szLabel, vols[i].label);
            v.ulSerial = 0x1000u + static_cast<uint32_t>(i);
            v.usStgClassId = 3;
            v.dSize = vols[i].capacity;
            v.dFreeSpace = vols[i].free;
            v.chStatus = vols[i].status;
            v.ulMounted = vols[i].mounted;
            v.usBuckets = vols[i].buckets;
            // This value, the media type and the offline location have no part in choosing a
            // volume here; they are set so that the exit has something to print.
            v.ulAttributes = 0x21;
            v.usMediaType = 7;
            std::strcpy(v.szOfflineLocation, "SHELF 4");
            // Reference i points at table entry i by id and by index. Its status is separate from
            // the volume's, and the overflow cases depend on the two being able to differ.
            refs[i] = LBS_VOLREF{v.lVolumeId, static_cast<uint32_t>(i), static_cast<uint32_t>(i), vols[i].refStatus};
        }
    }
    LBS_VOLUME *Volume(size_t i) const { return LbsVolumeTable(c) + i; }
    LBS_VOLREF *Ref(size_t i) const { return LbsVolumeRefs(c, cls) + i; }

    // Runs one selection for the object row. Without a cursor it begins at the first reference, as
    // for a new store; with one it goes on behind the reference the cursor stands on, as after a
    // volume that turned out unusable. The 7 is the group that an overflow assignment passes on.
    uint16_t Select(LBS_VOLUME **chosen, uint16_t *overflow, LBS_VOLREF **cursor = nullptr)
    {
        LBS_VOLREF *own = nullptr;
        return LbsSelectVolumeForStore(&object, c, 0, 0, cls, 7, cursor ? cursor : &own, chosen, overflow);
    }

    // A fixed-disk drive of the root (DRIVES/<letter>).
    void MakeDrive(char letter) { std::filesystem::create_directories(root + "/DRIVES/" + std::string(1, letter)); }
    std::string DrivePath(char letter) const { return root + "/DRIVES/" + std::string(1, letter); }

    Fake fake;
    LBS_CONTROL *c = nullptr;
    LBS_STGCLASS *cls = nullptr;
    LBS_OBJECTROW object{};
};

// ---- volume selection ---------------------------------------------------------------------

TEST_F(Volumes, AMountedVolumeFitsWithRoomEqualToThePartAndItsSlackButAQueriedOneDoesNot)
{
    object.dSize = 1000;
    const double edge = 1000 + LBS_VOLUME_SLACK;
    // Mounted: the cache alone decides (>=), and the mount manager is not asked.
    Build({{"VOLM", 'A', 'A', edge, 10 * kGB, 1}});
    LBS_VOLUME *chosen = nullptr;
    // Starts at a value the call would not give, so the 0 checked below must have been written by
    // it.
    uint16_t overflow = 9;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(0));
    EXPECT_EQ(overflow, 0);
    // No volume is scripted either, so a query would be answered with MNT_RC_NOT_SERVED.
    EXPECT_TRUE(fake.queried.empty());
}

TEST_F(Volumes, AVolumeNotMountedNeedsMoreThanThePartAndItsSlackAsTheMountManagerReportsIt)
{
    object.dSize = 1000;
    // The same amount that was enough for the mounted volume in the case above. Here the volume
    // has to report more than this, so an exact fit is refused.
    const double edge = 1000 + LBS_VOLUME_SLACK;
    Build({{"VOLQ", 'A', 'A', edge, 10 * kGB, 0}});
    fake.volumes["VOLQ"] = {0, MNT_VOLSTATE_ONLINE, edge, 10 * kGB};
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    EXPECT_EQ(Select(&chosen, &overflow), LBS_RC_NO_VOLUME);
    EXPECT_EQ(chosen, nullptr);
    // It was refused on the mount manager's report and not from the cache: the cached room let it
    // through to the query.
    EXPECT_EQ(fake.queried, std::vector<std::string>{"VOLQ"});

    // One byte more and it is taken, its cached entry refreshed from the report.
    fake.volumes["VOLQ"].free = edge + 1;
    // A reported state of mounted also sets ulMounted in the cache, so the next selection can
    // decide without asking.
    fake.volumes["VOLQ"].state = MNT_VOLSTATE_MOUNTED;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(0));
    EXPECT_EQ(Volume(0)->dFreeSpace, edge + 1);
    EXPECT_EQ(Volume(0)->ulMounted, 1u);
}

// A query costs a call to the mount manager, so the cached entry is used to leave out hopeless
// volumes first. A capacity of 0.0 means that the sizes are not known yet, so such a volume is
// asked although its free space is 0 too.
TEST_F(Volumes, WhichVolumesAreQueried)
{
    struct Case {
        const char *what;
        Vol vol;
        bool queried;
    };
    const Case cases[] = {
        {"capacity 0.0 with no free space", {"V", 'A', 'A', 0.0, 0.0, 0}, true},
        {"room in the cache", {"V", 'A', 'A', 1e6, 1e9, 0}, true},
        {"no room in the cache", {"V", 'A', 'A', 10.0, 1e9, 0}, false},
        {"full", {"V", 'F', 'A', 1e6, 1e9, 0}, false},
        {"not assigned to the class", {"V", 'A', 'O', 1e6, 1e9, 0}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Each row needs a control block and a record of its own, so the fixture is taken down and
        // set up again by hand; the framework's own TearDown then ends the last row.
        TearDown();
        SetUp();
        object.dSize = 100;
        Build({k.vol});
        // The report always has room for the 100 bytes, so a volume that is asked is also taken.
        // This is why one flag gives both the query and the return code expected.
        fake.volumes["V"] = {0, MNT_VOLSTATE_ONLINE, 5e6, 1e9};
        // An 'O' reference on an 'A' volume is found assigned elsewhere in the overflow phase.
        LBS_VOLUME *chosen = nullptr;
        uint16_t overflow = 0;
        const uint16_t rc = Select(&chosen, &overflow);
        EXPECT_EQ(!fake.queried.empty(), k.queried);
        EXPECT_EQ(rc, k.queried ? 0 : LBS_RC_NO_VOLUME);
    }
}

TEST_F(Volumes, AClassWithoutVolumesHasNone)
{
    Build({});
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    EXPECT_EQ(Select(&chosen, &overflow), LBS_RC_NO_VOLUME);
    EXPECT_EQ(chosen, nullptr);
}

// A failed query is no error of the selection: it moves on to the next reference.
TEST_F(Volumes, AVolumeTheMountManagerCannotAnswerForIsPassedOver)
{
    object.dSize = 100;
    Build({{"GONE", 'A', 'A', 1e6, 1e9, 0}, {"NEXT", 'A', 'A', 1e6, 1e9, 0}});
    fake.volumes["GONE"] = {MNT_RC_NOT_SERVED, MNT_VOLSTATE_NONE, 0, 0};
    fake.volumes["NEXT"] = {0, MNT_VOLSTATE_INDRIVE, 0, 0}; // no sizes: the cache decides
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(1));
    // The report held sizes of 0, and they must not overwrite the cached 1e6, or the volume would
    // look full from then on.
    EXPECT_EQ(Volume(1)->dFreeSpace, 1e6);

    // The caller could not use it: asked again behind it, nothing is left.
    LBS_VOLREF *cursor = Ref(1);
    EXPECT_EQ(Select(&chosen, &overflow, &cursor), LBS_RC_NO_VOLUME);
}

// The first pass looks for volumes that are ready, the second also takes one that an operator
// would have to make available. FULLA is full, TAKEN is assigned although this class holds it as
// overflow, and only OVER is left to be taken over.
TEST_F(Volumes, AnOfflineOverflowVolumeIsTakenOnlyInTheSecondPassAndAssigned)
{
    object.dSize = 100;
    Build({{"FULLA", 'F', 'A', 0, 1e9, 0}, {"TAKEN", 'A', 'O', 1e6, 1e9, 0}, {"OVER", 'O', 'O', 1e6, 1e9, 0}});
    fake.volumes["OVER"] = {0, 1, 0, 0}; // state 1: not available
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(2));
    EXPECT_EQ(overflow, 1);
    // Queried once per pass: passed over in the first, taken in the second.
    EXPECT_EQ(std::count(fake.queried.begin(), fake.queried.end(), "OVER"), 2);
    // The volume's own status is 'A' while the reference still says 'O', so it belongs to another
    // class by now; the reference is marked so that it is not tried as overflow again.
    EXPECT_EQ(Ref(1)->chStatus, LBS_REF_TAKEN);
    EXPECT_EQ(Ref(2)->chStatus, LBS_REF_ASSIGNED);
    EXPECT_EQ(Volume(2)->chStatus, LBS_VOL_ASSIGNED);
    // Id 102 is the volume at index 2. The change goes to the statement library as well as to the
    // cache, first as a status and then as an association with group 7.
    EXPECT_EQ(fake.statuses, (std::vector<std::pair<int32_t, char>>{{102, 'A'}}));
    EXPECT_EQ(fake.associations, (std::vector<std::pair<int32_t, int16_t>>{{102, 7}}));

    // Ends the assignment with the status to keep. 'O' gives the volume back to overflow, in the
    // reference and in the volume entry alike.
    LbsCompleteOverflowAssignment(c, cls, Ref(2), Volume(2), 'O');
    EXPECT_EQ(Ref(2)->chStatus, 'O');
    EXPECT_EQ(Volume(2)->chStatus, 'O');
}

TEST_F(Volumes, AFailedOverflowAssignmentEndsTheSelectionWithItsCode)
{
    object.dSize = 100;
    Build({{"OVER", 'O', 'O', 1e6, 1e9, 0}});
    fake.volumes["OVER"] = {0, MNT_VOLSTATE_ONLINE, 1e6, 1e9};
    fake.associateRc = -911;
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    // The signed code comes back through an unsigned 16-bit result, so -911 is seen as 65536 - 911
    // = 64625.
    EXPECT_EQ(Select(&chosen, &overflow), static_cast<uint16_t>(-911));
    EXPECT_EQ(chosen, nullptr);
    // The cache still shows an overflow volume, so a later selection can try the assignment again.
    EXPECT_EQ(Volume(0)->chStatus, 'O');
    EXPECT_EQ(Ref(0)->chStatus, 'O');
}

// ---- the volume exit -------------------------------------------------------------------------

class VolumeExit : public Volumes {
protected:
    // Puts a replacement exit into the DLL directory before the first selection, since that loads
    // it. The exit is steered through the environment: STUX_MODE picks its behaviour and STUX_OUT
    // names the file in which it records its calls.
    void SetUp() override
    {
        Volumes::SetUp();
        std::filesystem::copy_file(KQZST_EXIT, root + "/DLL/KQZOLBUX.so");
        out = root + "/exit.out";
        setenv("STUX_OUT", out.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("STUX_MODE");
        unsetenv("STUX_OUT");
        Volumes::TearDown();
    }
    // False in the test's process, which runs the case again in a new process
    // of this program and checks its outcome; true in that process.
    bool InOwnProcess()
    {
        // The variable marks the new process. Without this check the new process would start
        // another one in turn, and so on without end.
        if (std::getenv("STT_EXIT_CASE"))
            return true;
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and case name together select just the running case, so the new process runs
        // nothing else.
        const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        const pid_t pid = fork();
        if (pid == 0) {
            // Set behind the fork, so the mark exists only in the child; the parent stays unmarked
            // and starts a process for its next case too.
            setenv("STT_EXIT_CASE", "1", 1);
            execl("/proc/self/exe", "mount_stage_test", filter.c_str(), nullptr);
            // Reached only when execl fails. It leaves without the cleanup of the parent's copied
            // state, and 127 makes the check in the parent fail.
            _exit(127);
        }
        // The test program ends with 0 only when the case passed, so a failure in the child
        // becomes one here.
        EXPECT_EQ(WaitChild(pid), 0);
        return false;
    }
    // VOL1 mounted, VOL2 found by the mount manager.
    void MountedAndOnline()
    {
        // VOL1 comes first and is decided from the cache, VOL2 needs a query. A rejection of VOL1
        // therefore carries the selection from one way of choosing to the other.
        object.dSize = 100;
        Build({{"VOL1", 'A', 'A', 1e6, 1e9, 1}, {"VOL2", 'A', 'A', 1e6, 1e9, 0}});
        fake.volumes["VOL2"] = {0, MNT_VOLSTATE_ONLINE, 1e6, 1e9};
    }
    std::string out;
};

TEST_F(VolumeExit, ARejectedVolumeMakesTheSelectionTakeTheNext)
{
    if (!InOwnProcess())
        return;
    // Set after InOwnProcess, so the mode never reaches the parent's environment and the cases
    // after this one.
    setenv("STUX_MODE", "rejectfirst", 1);
    MountedAndOnline();
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(1));
    const std::string calls = ReadFile(out);
    // Both labels are in the record, so the exit was asked about each volume and VOL1 was not
    // passed over for some other reason.
    EXPECT_NE(calls.find(" VOL1 "), std::string::npos);
    EXPECT_NE(calls.find(" VOL2 "), std::string::npos);
}

TEST_F(VolumeExit, AnExitThatRejectsEveryVolumeLeavesNone)
{
    if (!InOwnProcess())
        return;
    setenv("STUX_MODE", "rejectall", 1);
    MountedAndOnline();
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    EXPECT_EQ(Select(&chosen, &overflow), LBS_RC_NO_VOLUME);
    // No volume is left in the result, not even the last one that was rejected.
    EXPECT_EQ(chosen, nullptr);
}

TEST_F(VolumeExit, AVolumeMarkedFullIsUsedOnceAndThenSkipped)
{
    if (!InOwnProcess())
        return;
    setenv("STUX_MODE", "markfull", 1);
    object.dSize = 100;
    Build({{"VOL1", 'A', 'A', 1e6, 1e9, 1}, {"VOL2", 'A', 'A', 1e6, 1e9, 1}});
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    // Marking the volume full does not reject it: the present part still goes there, and only the
    // status changes.
    EXPECT_EQ(chosen, Volume(0));
    EXPECT_EQ(Volume(0)->chStatus, LBS_VOL_FULL);
    EXPECT_EQ(fake.statuses, (std::vector<std::pair<int32_t, char>>{{100, 'F'}}));
    // A new selection with a fresh cursor begins at VOL1 again and skips it by its status 'F', not
    // by its position.
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(1));
}

TEST_F(VolumeExit, TheExitReadsTheVolumeAtItsOffsetsWithSizesCutTo32Bits)
{
    if (!InOwnProcess())
        return;
    setenv("STUX_MODE", "accept", 1);
    object.dSize = 100;
    // 8 GB + 7 and 4 GB + 12345: above 32 bits, the exit sees their low words.
    Build({{"BIGVOL", 'A', 'A', 4 * kGB + 12345, 8 * kGB + 7, 1, 9}});
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    // The fields come from Build: serial 0x1000 is 4096, attributes 0x21 are 33, the media type is
    // 7 and the bucket count 9. The sizes are cut to their low 32 bits: 8 GB + 7 leaves 7, and 4
    // GB + 12345 leaves 12345. A changed field offset would show as a wrong number here.
    EXPECT_EQ(ReadFile(out), "0 4 BIGVOL 4096 7 12345 33 7 9 2530 A SHELF 4 SC1 3 A\n");
    EXPECT_EQ(Volume(0)->dSize, 8 * kGB + 7) << "the cache keeps whole byte counts";
}

TEST_F(VolumeExit, AnExitThatCannotBeLoadedAcceptsAsTheDefault)
{
    if (!InOwnProcess())
        return;
    // Overwrites the module that SetUp copied, so the file is found but cannot be loaded.
    WriteHost(root + "/DLL/KQZOLBUX.so", "not a module");
    object.dSize = 100;
    Build({{"VOL1", 'A', 'A', 1e6, 1e9, 1}});
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(Select(&chosen, &overflow), 0);
    EXPECT_EQ(chosen, Volume(0));
    ASSERT_EQ(Select(&chosen, &overflow), 0) << "reported once, and the selection goes on";
}

// ---- the direct store ------------------------------------------------------------------------

TEST_F(Volumes, SuccessiveDirectStoresTakeTheBucketsInTurnUnderUniqueReadOnlyNames)
{
    MakeDrive('E');
    // Three buckets, numbered 0 to 2.
    Build({{"VOLD", 'A', 'A', 1e9, 2e9, 1, 3}});
    fake.volumes["VOLD"] = {0, MNT_VOLSTATE_ONLINE, 1e9, 2e9, 0, "E:"};
    const std::string data(45, 'x');
    std::vector<std::string> paths;
    std::vector<int32_t> buckets;
    double reported = 1e9;
    for (int i = 0; i < 4; ++i) {
        object.dSize = 45;
        char path[LBS_MAX_PATH + 1];
        MNT_CLIENTAREA area{};
        // One call does the whole store: it selects a volume, mounts it, writes the file and
        // dismounts. It leaves the volume id, the bucket and the file name in the object row, and
        // the full path in the last argument.
        ASSERT_EQ(LbsStoreObjectDirect(&object, c, 0, 0, &area, cls, 7, data.data(), 45, path), 0);
        paths.push_back(path);
        buckets.push_back(object.lPathId);
        EXPECT_EQ(object.lVolumeId, 100);
        // Eight characters, the dot and a three-character extension make 12.
        EXPECT_EQ(std::strlen(object.szFileName), 12u) << object.szFileName;
        EXPECT_EQ(object.szFileName[8], '.');
        // The free space the mount reported, less the part.
        EXPECT_EQ(Volume(0)->dFreeSpace, reported - 45);
        reported = Volume(0)->dFreeSpace;
        // The fake does not know what was written, so it is told the new amount; the next mount
        // then reports it. The cached value goes from 1e9 to 1e9 - 45, then to 1e9 - 90, and so
        // on.
        fake.volumes["VOLD"].free = reported;
    }
    // The fourth store starts again at bucket 0, as there are only three.
    EXPECT_EQ(buckets, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(fake.mounts, 4);
    // Each store gives its mount back, so none is left open after four.
    EXPECT_EQ(fake.dismounts, 4);
    for (size_t i = 0; i < paths.size(); ++i) {
        // The host path is built from its parts: the volume root \OBJ\, the collection id 12 in
        // five digits, the bucket in two digits, and the file name cut from the returned path.
        const std::string host = DrivePath('E') + "/OBJ/00012/0" + std::to_string(buckets[i]) + "/" +
                                 paths[i].substr(paths[i].rfind('\\') + 1);
        EXPECT_EQ(ReadHost(host), data) << host;
        const auto perms = std::filesystem::status(host).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none) << host;
    }
    // The first and the fourth part share bucket 0, so here it is the file name alone that keeps
    // them apart.
    EXPECT_NE(paths[0], paths[3]);
}

TEST_F(Volumes, AFailedDirectStoreUndoesTheOverflowAssignmentAndLeavesNoFile)
{
    // The volume's drive does not exist, so its directories cannot be made.
    Build({{"OVER", 'O', 'O', 1e6, 1e9, 0}});
    fake.volumes["OVER"] = {0, MNT_VOLSTATE_ONLINE, 1e6, 1e9, 0, "Q:"};
    object.dSize = 45;
    char path[LBS_MAX_PATH + 1];
    MNT_CLIENTAREA area{};
    // The temporary string lives until the end of the full expression, so its data stays valid
    // during the call.
    EXPECT_NE(LbsStoreObjectDirect(&object, c, 0, 0, &area, cls, 7, std::string(45, 'y').data(), 45, path), 0);
    // The selection assigned the volume with 'A' before the store failed; the undo writes 'O'
    // through the same service, so the stored status and the cache agree again.
    EXPECT_EQ(fake.statuses, (std::vector<std::pair<int32_t, char>>{{100, 'A'}, {100, 'O'}}));
    EXPECT_EQ(Volume(0)->chStatus, 'O');
    EXPECT_EQ(Ref(0)->chStatus, 'O');
    // The caller gets an empty path, so it cannot take a file for stored that is not there.
    EXPECT_STREQ(path, "");
}

TEST_F(Volumes, AVolumeThatCannotBeMountedGivesWayToTheNext)
{
    MakeDrive('F');
    // BAD counts as mounted and has room, so it is chosen without a query, and the failure shows
    // only at the mount. GOOD then comes from the same list, behind it.
    Build({{"BAD", 'A', 'A', 1e9, 2e9, 1}, {"GOOD", 'A', 'A', 1e9, 2e9, 0}});
    fake.volumes["BAD"] = {0, MNT_VOLSTATE_ONLINE, 1e9, 2e9, MNT_RC_MOUNT_FAILED, "F:"};
    fake.volumes["GOOD"] = {0, MNT_VOLSTATE_ONLINE, 1e9, 2e9, 0, "F:"};
    object.dSize = 10;
    char path[LBS_MAX_PATH + 1];
    MNT_CLIENTAREA area{};
    ASSERT_EQ(LbsStoreObjectDirect(&object, c, 0, 0, &area, cls, 7, "0123456789", 10, path), 0);
    // Id 101 is the second volume; the row must not keep the id of the one that failed.
    EXPECT_EQ(object.lVolumeId, 101);
    EXPECT_EQ(fake.dismounts, 1) << "the failed mount was never the caller's to undo";
}

// ---- cached volume entries -----------------------------------------------------------------

TEST_F(Volumes, ACachedEntryTakesWhatIsGivenAndAddsAChange)
{
    Build({{"V", 'A', 'A', 100, 1000, 0, 4}});
    LBS_VOLUME *v = Volume(0);
    // Values that mean "not given" leave the entry alone: serial 0, free space -1.0, size 0.0. The
    // change of -250 is added to the 100 free bytes and gives -150, which is held at 0. Bucket 4
    // equals the bucket count and so wraps to 0.
    ASSERT_EQ(LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, 0, -1.0, -250, 0.0, 1, 4), 0);
    EXPECT_EQ(v->dFreeSpace, 0.0) << "never below 0";
    EXPECT_EQ(v->usCurrentBucket, 0) << "the bucket count goes round to 0";
    EXPECT_EQ(v->ulSerial, 0x1000u);
    // This time each value is given and replaces the cached one. Bucket 3 is the last valid one of
    // four and stays as it is.
    ASSERT_EQ(LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, 77, 6 * kGB, 0, 8 * kGB, 0, 3), 0);
    EXPECT_EQ(v->dFreeSpace, 6 * kGB);
    EXPECT_EQ(v->dSize, 8 * kGB);
    EXPECT_EQ(v->ulSerial, 77u);
    EXPECT_EQ(v->usCurrentBucket, 3);
    EXPECT_EQ(v->ulMounted, 0u);
    ASSERT_EQ(LbsUpdateCachedVolumeStatus(c->hmtxVolumeTable, v, 'F'), 0);
    EXPECT_EQ(v->chStatus, 'F');
}

// ---- the staging area --------------------------------------------------------------------------

// A purger endpoint played by a thread: it counts the 10015s and their sizes
// and answers each (unless told to stay silent), after running a step.
class Staging : public Volumes {
protected:
    // Builds both ends of an isolator session in one process: the purger's endpoint first, then
    // the worker's session to it.
    void SetUp() override
    {
        Volumes::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        MakeDrive('S');
        std::filesystem::create_directories(DrivePath('S') + "/STAGE");
        ASSERT_EQ(IsoConnect("STTPURGER", &purgerConn), NO_ERROR);
        ASSERT_EQ(IsoInitServer(purgerConn, "STTPURGE", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &endpoint), NO_ERROR);
        ASSERT_EQ(IsoConnect("STTWORKER", &workerConn), NO_ERROR);
        std::atomic<bool> opened{false};
        // The client's call is made on a thread of its own, because the session is accepted only
        // while Serve reads the endpoint, and that starts a few lines below.
        std::thread opener([&] {
            (void)IsoInitClient(workerConn, "STTPURGE", 0, 0, 0, 0, &session);
            opened = true;
        });
        // The session is accepted while the endpoint is read.
        serving = true;
        server = std::thread([this] { Serve(); });
        // Joined before session is read, so the value the thread stored is seen here.
        opener.join();
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        // The session ends while the endpoint is still read.
        if (session)
            IsoEndClient(workerConn, session);
        // Serve looks at this flag between two receives, so it ends soon after its next one
        // returns. The endpoint can be closed only after the join, as the thread still reads it
        // until then.
        serving = false;
        if (server.joinable())
            server.join();
        if (endpoint)
            IsoEndServer(purgerConn, endpoint);
        if (workerConn)
            IsoDisconnect(workerConn);
        if (purgerConn)
            IsoDisconnect(purgerConn);
        RunProgram("KQZOLIIK");
        Volumes::TearDown();
    }

    // Takes messages until serving is cleared. Each message that decodes is recorded; only a purge
    // request gets an answer, so a start request such as LBSOPCODE_PURGER_START is recorded and
    // nothing more.
    void Serve()
    {
        while (serving) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            // A receive that brings nothing goes round again, which is also how the loop comes to
            // see that serving was cleared.
            if (LbsIsoReceive(endpoint, &msg, &cb, 50, &from) != 0 || !msg)
                continue;
            LBS_CTLFIELDS f{};
            if (LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR) {
                std::lock_guard lock(mutex);
                // Recorded before the answer is sent, so a store that got its answer finds its
                // request in the list when it returns.
                opcodes.push_back(f.usOpcode);
                sizes.push_back(f.dSize);
            }
            (void)LbsIsoDeallocateMsg(endpoint, msg);
            if (f.usOpcode == LBSOPCODE_PURGE && answer) {
                if (onPurge)
                    onPurge();
                // The step above runs before this answer, so the store's second try already finds
                // what it changed. The answer goes to the session the request came from.
                void *reply = LbsIsoAllocateMsg(from, LBS_CTLMSG_SIZE);
                LBS_CTLFIELDS r{};
                r.usOpcode = LBSOPCODE_PURGE;
                LbsEncodeCtlMsg(reply, &r);
                (void)LbsIsoSend(from, reply, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
            }
        }
    }
    // Returns a copy made under the lock, since the server thread can add to the list at any time.
    std::vector<uint16_t> Opcodes()
    {
        std::lock_guard lock(mutex);
        return opcodes;
    }

    ISOCONNECTION *purgerConn = nullptr, *workerConn = nullptr;
    ISOSERVER *endpoint = nullptr;
    ISOSESSION *session = nullptr;
    std::thread server;
    std::atomic<bool> serving{false};
    // When false, requests are still received and recorded but get no answer.
    std::atomic<bool> answer{true};
    // Runs on the server thread. Cases change it only while no request is under way.
    std::function<void()> onPurge;
    std::mutex mutex;
    std::vector<uint16_t> opcodes;
    std::vector<double> sizes;
};

TEST_F(Staging, A45BytePartIsWrittenOnceAndReadOnly)
{
    char path[LBS_MAX_PATH + 1];
    const std::string data = std::string(44, 'p') + "!";
    // The staged name is the collection id in five digits, a dot and the object name: 12 gives
    // 00012.DOC.PART.1. The 2000 is the time to wait for the purger.
    ASSERT_EQ(LbsStoreObjectInStagingArea("S:\\STAGE\\", 2000, session, 12, "DOC.PART.1", data.data(), 45, path), 0);
    EXPECT_STREQ(path, "S:\\STAGE\\00012.DOC.PART.1");
    const std::string host = DrivePath('S') + "/STAGE/00012.DOC.PART.1";
    EXPECT_EQ(ReadHost(host), data);
    EXPECT_EQ(std::filesystem::status(host).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_TRUE(Opcodes().empty()) << "the purger is not asked";

    // A file left by an earlier failed store of the object is replaced.
    ASSERT_EQ(LbsStoreObjectInStagingArea("S:\\STAGE\\", 2000, session, 12, "DOC.PART.1", "short", 5, path), 0);
    EXPECT_EQ(ReadHost(host), "short");

    // The cached twin: readable and writable.
    ASSERT_EQ(
        LbsStoreCacheObjectInStagingArea("S:\\STAGE\\", 2000, session, "DOC.PART.1", "20261217", data.data(), 45, path),
        0);
    // The cached copy is named after the object and the date given, without the collection id, so
    // it does not collide with the staged part.
    EXPECT_EQ(ReadHost(DrivePath('S') + "/STAGE/DOC.PART.1.20261217"), data);
}

TEST_F(Staging, NoRoomAsksThePurgerOnceAndTriesOnceMore)
{
    // The staging directory is missing: the file cannot be created until the
    // purger has done its work (here: made the directory again).
    std::filesystem::remove_all(DrivePath('S') + "/STAGE");
    onPurge = [this] { std::filesystem::create_directories(DrivePath('S') + "/STAGE"); };
    char path[LBS_MAX_PATH + 1];
    ASSERT_EQ(LbsStoreObjectInStagingArea("S:\\STAGE\\", 2000, session, 3, "OBJ1", "0123456789", 10, path), 0);
    EXPECT_EQ(Opcodes(), std::vector<uint16_t>{LBSOPCODE_PURGE});
    // The request carries the size of the part, which tells the purger how much room is wanted.
    EXPECT_EQ(sizes, std::vector<double>{10});
    EXPECT_EQ(ReadHost(DrivePath('S') + "/STAGE/00003.OBJ1"), "0123456789");

    // A second failure ends the store: one request, and no staged file.
    std::filesystem::remove_all(DrivePath('S') + "/STAGE");
    // The purger still answers, but the directory stays away, so the second try fails as the first
    // did.
    onPurge = nullptr;
    EXPECT_NE(LbsStoreObjectInStagingArea("S:\\STAGE\\", 2000, session, 3, "OBJ2", "0123456789", 10, path), 0);
    // The list holds both stores: one request from the first and one from this one. A third would
    // mean that the store had asked again after its second failure.
    EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{LBSOPCODE_PURGE, LBSOPCODE_PURGE}));
    EXPECT_FALSE(std::filesystem::exists(DrivePath('S') + "/STAGE/00003.OBJ2"));
}

// A staging area on a real file system that fills up: a small tmpfs mounted
// over the staging directory (skipped where nothing can be mounted).
TEST_F(Staging, ARealFullDiskEndsTheStoreAndTheCopyWithTheirCodesAfterOnePurge)
{
    const std::string dir = DrivePath('S') + "/STAGE";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Unmounts on every way out of the case, also after a failed ASSERT, so the file system is
    // gone before the fixture takes its root down. MNT_DETACH works even while a file there is
    // still open.
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};
    // 1 MB against a file system of 256 KB, so the part cannot fit whatever the purger does.
    const std::string big(1u << 20, 'x');
    char path[LBS_MAX_PATH + 1];
    // The purger's answer frees nothing here, so the second try meets the full disk too, and its
    // code comes back unchanged.
    EXPECT_EQ(LbsStoreObjectInStagingArea("S:\\STAGE\\", 2000, session, 3, "BIG", big.data(), 1u << 20, path),
              ERROR_DISK_FULL);
    EXPECT_EQ(Opcodes(), std::vector<uint16_t>{LBSOPCODE_PURGE}) << "the purger is asked once";
    EXPECT_EQ(sizes, std::vector<double>{1u << 20});
    EXPECT_FALSE(std::filesystem::exists(dir + "/00003.BIG")) << "no staged file stays";
    ASSERT_EQ(LbsStoreObjectInStagingArea("S:\\STAGE\\", 2000, session, 3, "SMALL", "0123456789", 10, path), 0);
    EXPECT_EQ(ReadHost(dir + "/00003.SMALL"), "0123456789") << "a part that fits is still stored";

    // A copy from a volume: the copy meets the full disk twice, around the purger's answer.
    MakeDrive('E');
    std::filesystem::create_directories(DrivePath('E') + "/SRC");
    WriteHost(DrivePath('E') + "/SRC/BIGFILE.IJK", big);
    // Unlike the store, the copy reports a code of its own and not ERROR_DISK_FULL.
    EXPECT_EQ(LbsCopyObjectToStagingArea("E:\\SRC\\BIGFILE.IJK", "S:\\STAGE\\00001.BIG", 1u << 20, LBS_MODE_READ, 2000,
                                         session),
              LBS_RC_STAGE_COPY_FAILED);
    EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{LBSOPCODE_PURGE, LBSOPCODE_PURGE}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "only the small part: neither the target nor the copy's own file stays";
}

TEST_F(Staging, APurgerThatNeverAnswersEndsTheWaitAfterThePurgeTimeOut)
{
    std::filesystem::remove_all(DrivePath('S') + "/STAGE");
    answer = false;
    char path[LBS_MAX_PATH + 1];
    // The wait is 300 here, not the 2000 of the other cases, as it has to run out in full. No
    // answer ends the store with an error.
    EXPECT_NE(LbsStoreObjectInStagingArea("S:\\STAGE\\", 300, session, 3, "OBJ1", "0123456789", 10, path), 0);
    EXPECT_EQ(Opcodes(), std::vector<uint16_t>{LBSOPCODE_PURGE});
}

TEST_F(Staging, ACopyIntoStagingTakesTheModeAndAFailedOneLeavesNoTarget)
{
    MakeDrive('E');
    std::filesystem::create_directories(DrivePath('E') + "/SRC");
    WriteHost(DrivePath('E') + "/SRC/ABCDEFGH.IJK", "volume bytes");
    // LBS_MODE_READ asks for a target without write permission, which is checked below on the host
    // file.
    ASSERT_EQ(
        LbsCopyObjectToStagingArea("E:\\SRC\\ABCDEFGH.IJK", "S:\\STAGE\\00001.OBJ", 12, LBS_MODE_READ, 2000, session),
        0);
    const std::string host = DrivePath('S') + "/STAGE/00001.OBJ";
    EXPECT_EQ(ReadHost(host), "volume bytes");
    EXPECT_EQ(std::filesystem::status(host).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);

    // A source that is gone is no reason to ask the purger.
    EXPECT_NE(
        LbsCopyObjectToStagingArea("E:\\SRC\\GONE.IJK", "S:\\STAGE\\00001.GONE", 12, LBS_MODE_READ, 2000, session), 0);
    EXPECT_FALSE(std::filesystem::exists(DrivePath('S') + "/STAGE/00001.GONE"));
    EXPECT_TRUE(Opcodes().empty());
}

TEST_F(Staging, ThePurgerIsStartedWhenTheSpaceUsedReachesTheStartPercentage)
{
    LBS_STAGING *st = LbsStaging(c);
    ASSERT_NE(st, nullptr);
    // The purger is due at 80 percent of 1000, so at 800 bytes used.
    st->dSize = 1000;
    st->usPercentStart = 80;
    st->dSpaceUsed = 0;
    ASSERT_EQ(LbsUpdateCachedStageSpaceUsed(st, 799, session, LBS_NO_PURGE_CLOCK), 0);
    // A start message would arrive on the other thread after the call returned, so its absence can
    // be checked only after a pause.
    DosSleep(200);
    EXPECT_TRUE(Opcodes().empty()) << "0.799 is below 0.8";
    // The second argument is a change, not a total: 799 + 1 = 800, and 800 / 1000 reaches 0.8
    // exactly, which is enough.
    ASSERT_EQ(LbsUpdateCachedStageSpaceUsed(st, 1, session, LBS_NO_PURGE_CLOCK), 0);
    EXPECT_EQ(st->dSpaceUsed, 800);
    ASSERT_TRUE(WaitFor([&] { return !Opcodes().empty(); }, 5000));
    EXPECT_EQ(Opcodes(), std::vector<uint16_t>{LBSOPCODE_PURGER_START});

    // A purger that runs by the clock (every 30 minutes) is never started.
    ASSERT_EQ(LbsUpdateCachedStageSpaceUsed(st, 5000, session, 30), 0);
    DosSleep(200);
    EXPECT_EQ(Opcodes().size(), 1u);
    EXPECT_EQ(st->dSpaceUsed, 5800);
}

// A worker killed in the middle of a staged store, as a process of its own:
// every store it acknowledged is whole, at most the one it was writing is
// left, partial and read by nothing, and the next store of that object
// replaces it. A kill lands in the middle of the write (which a fatal signal
// cuts short) only when it comes at the right moment: rounds are repeated
// until one did.
TEST_F(Volumes, AWorkerKilledInAStagedStoreLosesNothingAcknowledgedAndItsHalfFileIsReplaced)
{
    // The part is large so that its write takes long enough for the polling loop to see the file
    // partly written.
    constexpr size_t kPart = 16u << 20;
    constexpr int kMostParts = 12, kRounds = 10;
    MakeDrive('S');
    const std::string dir = DrivePath('S') + "/STAGE";
    // The letter changes every 4096 bytes and starts one further for each part: part 0 begins with
    // 'a', part 1 with 'b', and each goes on to the next letter at byte 4096. A part mixed up with
    // its neighbour or with shifted blocks is therefore noticed.
    const auto part = [](int i) {
        std::string data(kPart, '\0');
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = static_cast<char>('a' + (i + j / 4096) % 26);
        return data;
    };
    bool caught = false;
    for (int round = 0; round < kRounds && !caught; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const auto name = [&](int i) { return "KILL." + std::to_string(round) + "." + std::to_string(i); };
        const auto host = [&](int i) { return dir + "/00012." + name(i); };
        const std::string acks = root + "/acks" + std::to_string(round);
        // The worker is a real process, so the kill ends it without any cleanup. It has no purger
        // session, so a failed store makes it return 1.
        const pid_t worker = ForkChild([&] {
            for (int i = 0; i < kMostParts; ++i) {
                const std::string data = part(i);
                char path[LBS_MAX_PATH + 1];
                if (LbsStoreObjectInStagingArea("S:\\STAGE\\", 1000, nullptr, 12, name(i).c_str(), data.data(),
                                                static_cast<double>(data.size()), path) != 0)
                    return 1;
                // Written only after the store returned 0. Each line is flushed and the file
                // closed at once, so a kill cannot take back an acknowledgement once it is
                // written.
                std::ofstream(acks, std::ios::app) << i << std::endl;
            }
            return 0;
        });
        ASSERT_GT(worker, 0);
        // Parts are stored in order from 0, so the number of lines is also the index of the part
        // being written next.
        const auto acknowledged = [&] {
            int n = 0;
            std::ifstream in(acks);
            for (std::string line; std::getline(in, line);)
                ++n;
            return n;
        };
        // A file that does not exist yet counts as 0 bytes; the error code version of file_size
        // keeps the polling from throwing.
        const auto size = [&](int i) {
            std::error_code ec;
            const auto n = std::filesystem::file_size(host(i), ec);
            return ec ? uintmax_t{0} : n;
        };
        // Killed the moment the part after the first acknowledged one is seen partial.
        for (;;) {
            // Without this the loop would never end when the worker finished all its parts, or
            // failed, before a partial file was seen.
            if (DosProcessState(static_cast<PID>(worker)) == PROCSTATE_DEAD)
                break;
            const int next = acknowledged();
            // At least one acknowledged part is required, so that there is something to check for
            // loss.
            if (next >= 1 && size(next) > 0 && size(next) < kPart) {
                kill(worker, SIGKILL);
                break;
            }
        }
        const int status = WaitChild(worker);
        // WaitChild reports death by a signal as 128 plus its number, so 137 for SIGKILL.
        if (status != 128 + SIGKILL)
            continue; // it ended before a partial write was seen
        // Counted again, since the worker may have finished and acknowledged the part between the
        // look at its size and the kill.
        const int done = acknowledged();
        for (int i = 0; i < done; ++i) {
            EXPECT_TRUE(ReadHost(host(i)) == part(i)) << "acknowledged part " << i << " is whole";
            EXPECT_EQ(std::filesystem::status(host(i)).permissions() & std::filesystem::perms::owner_write,
                      std::filesystem::perms::none);
        }
        EXPECT_FALSE(std::filesystem::exists(host(done + 1))) << "nothing is written behind the part in writing";
        // Judged by what is left on disk and not by what the polling saw: if the write was
        // completed before the kill took effect, the round does not count and another follows.
        caught = size(done) > 0 && size(done) < kPart;
        // The same object is stored again, now from the test process, over whatever the kill left.
        const std::string data = part(done);
        char path[LBS_MAX_PATH + 1];
        ASSERT_EQ(LbsStoreObjectInStagingArea("S:\\STAGE\\", 1000, nullptr, 12, name(done).c_str(), data.data(),
                                              static_cast<double>(data.size()), path),
                  0);
        EXPECT_TRUE(ReadHost(host(done)) == data) << "the next store of the object replaced what the kill left";
    }
    // Without a real partial file the case has not shown what it claims, so it fails and does not
    // pass by luck.
    EXPECT_TRUE(caught) << "no kill of " << kRounds << " rounds came in the middle of a write";
}

TEST_F(Volumes, TheStagingInventoryCountsFilesUnlessTransitionsAreLeft)
{
    MakeDrive('S');
    const std::string dir = DrivePath('S') + "/STAGE";
    // Both results start at values the call would not give, so the checks show that it wrote them.
    double used = -1;
    uint16_t clean = 9;
    // The STAGE directory does not exist yet. That counts as a clean, empty area and not as an
    // error.
    ASSERT_EQ(LbsQueryStageFiles("S:\\STAGE\\", &used, &clean), 0);
    EXPECT_EQ(clean, 1);
    EXPECT_EQ(used, 0);

    std::filesystem::create_directories(dir);
    WriteHost(dir + "/00001.A", std::string(100, 'a'));
    WriteHost(dir + "/00001.B", std::string(5000, 'b'));
    ASSERT_EQ(LbsSynchronizeStageAreaInfo("S:\\STAGE\\", &used), 0);
    // The plain file lengths: 100 + 5000. The inventory below counts allocated space and so can be
    // larger.
    EXPECT_EQ(used, 5100);
    ASSERT_EQ(LbsQueryStageFiles("S:\\STAGE\\", &used, &clean), 0);
    EXPECT_EQ(clean, 1);
    EXPECT_GE(used, 5100) << "allocated sizes";

    // A name ending in .DEL! stands for a transition that was not finished. One such file is
    // enough to make the area not clean, and the space used is then given as 0 although the other
    // files are still there.
    WriteHost(dir + "/00001.C.DEL!", "c");
    ASSERT_EQ(LbsQueryStageFiles("S:\\STAGE\\", &used, &clean), 0);
    EXPECT_EQ(clean, 0);
    EXPECT_EQ(used, 0);
}

TEST_F(Volumes, EnoughFreeDiskSpaceOnlyOnAnUpperCaseDrive)
{
    MakeDrive('S');
    EXPECT_EQ(LbsIsEnoughFreeDiskSpace("S:\\STAGE\\", 1), 1);
    // More than the drive has, so the answer is 0 without an error.
    EXPECT_EQ(LbsIsEnoughFreeDiskSpace("S:\\STAGE\\", 1e18), 0);
    // One byte would fit on this drive, so it is the lower-case letter alone that gives 0; a path
    // without a drive is answered in the same way.
    EXPECT_EQ(LbsIsEnoughFreeDiskSpace("s:\\STAGE\\", 1), 0);
    EXPECT_EQ(LbsIsEnoughFreeDiskSpace("\\STAGE\\", 1), 0);
}

// ---- the next action date ----------------------------------------------------------------------

TEST(ActionDate, TableOfCases)
{
    const int32_t day = 86400;
    int32_t base = 0;
    ASSERT_EQ(CmnDBMDateToCTime("2026-01-01", &base), NO_ERROR);
    // The fixed day makes the table independent of the clock: day 100 after 2026-01-01.
    const int32_t now = base + 100 * day; // 2026-04-11
    // Date texts are ten characters; the eleventh byte of the zeroed buffer ends the string.
    auto date = [](int32_t t) {
        char d[11] = {};
        CmnCTimeToDBMDate(t, d);
        return std::string(d, 10);
    };
    // A row gives the management class, the transition and the last transition, then the dates
    // they count from. lastSame says whether the last transition went to the same storage class.
    struct Case {
        const char *what;
        int32_t mgtDays;
        int16_t nextMgt;
        uint32_t attrs;
        int32_t days, cycleDays, cycleCount;
        bool lastSame;
        int32_t lastDays;
        const char *mgtDate, *stgDate;
        std::string expect;
        // The storage date is both read and written by the call, so its value afterwards is
        // checked too.
        std::string stgAfter;
    };
    // Both dates are day 0 in every row and now is day 100. A change after 200 days is still
    // ahead, one after 50 is overdue and gives today. Five cycles of 30 days end on days 30 to
    // 150, so the current one ends on day 120; three end on day 90, so nothing is left and the
    // date is 9999-12-31. Where several dates are ahead, the earliest counts. After a repeat of
    // the same class the days count from today, which also becomes the storage date.
    const Case cases[] = {
        {"nothing ahead", 0, 0, 0, 0, 0, 0, false, 0, "2026-01-01", "2026-01-01", "9999-12-31", "2026-01-01"},
        {"class change ahead", 200, 2, 0, 0, 0, 0, false, 0, "2026-01-01", "2026-01-01", date(base + 200 * day),
         "2026-01-01"},
        {"class change passed", 50, 2, 0, 0, 0, 0, false, 0, "2026-01-01", "2026-01-01", date(now), "2026-01-01"},
        {"no next class", 50, 0, 0, 0, 0, 0, false, 0, "2026-01-01", "2026-01-01", "9999-12-31", "2026-01-01"},
        {"remote class: now", 0, 0, LBS_STC_REMOTE, 0, 0, 0, false, 0, "2026-01-01", "2026-01-01", date(now),
         "2026-01-01"},
        {"transition ahead, before the change", 300, 2, 0, 120, 0, 0, false, 0, "2026-01-01", "2026-01-01",
         date(base + 120 * day), "2026-01-01"},
        {"transition passed, another class last", 0, 0, 0, 10, 0, 0, false, 0, "2026-01-01", "2026-01-01", date(now),
         "2026-01-01"},
        {"transition passed, same class last", 0, 0, 0, 10, 0, 0, true, 10, "2026-01-01", "2026-01-01",
         date(now + 10 * day), date(now)},
        {"same class last with 0 days", 0, 0, 0, 10, 0, 0, true, 0, "2026-01-01", "2026-01-01", "9999-12-31",
         "2026-01-01"},
        {"cycle: the end of the current period", 0, 0, 0, 0, 30, 5, false, 0, "2026-01-01", "2026-01-01",
         date(base + 120 * day), "2026-01-01"},
        {"cycle: all periods passed", 0, 0, 0, 0, 30, 3, false, 0, "2026-01-01", "2026-01-01", "9999-12-31",
         "2026-01-01"},
        {"transition ties with the cycle", 0, 0, 0, 120, 30, 5, false, 0, "2026-01-01", "2026-01-01",
         date(base + 120 * day), "2026-01-01"},
        {"change before the transition", 110, 2, 0, 150, 0, 0, false, 0, "2026-01-01", "2026-01-01",
         date(base + 110 * day), "2026-01-01"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        LBS_MGTCLASS m{};
        m.lDays = k.mgtDays;
        m.sNextMgtClassId = k.nextMgt;
        LBS_TRANSITION t{};
        t.usStgClassId = 4;
        t.ulStgClassAttributes = k.attrs;
        t.lDays = k.days;
        t.lCycleDays = k.cycleDays;
        t.lCycleCount = k.cycleCount;
        LBS_TRANSITION last{};
        // The transition goes to class 4, so 4 here means the object's last one went to the same
        // class, and 5 to another.
        last.usStgClassId = k.lastSame ? 4 : 5;
        last.lDays = k.lastDays;
        char stg[11] = {};
        // Copied into a writable buffer, because the call may put a new date there and the table
        // holds string literals.
        std::memcpy(stg, k.stgDate, 10);
        char action[11] = {};
        ASSERT_EQ(LbsCalculatePendingActionDate(&m, &last, &t, now, k.mgtDate, stg, action), 0);
        EXPECT_EQ(std::string(action, 10), k.expect);
        EXPECT_EQ(std::string(stg, 10), k.stgAfter);
    }
}

} // namespace
