// The cycle's unavailable volumes and write errors against the real mount
// manager and control block, in one process on both backends: a test
// mounter hosts the fixed-disk device manager for drive E: (VOLE) and a
// device manager without volumes; VOLG, of the same class, is in no drive, so
// a mount of it waits for the operator, whom the test plays through the
// mounter's operator window.
#include "kqzcmn.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbtrace.h"
#include "kqzomt.h"
#include "migmove.h"
#include "osdbtest.h"
#include "stagetest.h"
#include "testmounter.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kqz::mig::MoveContext;

namespace {

constexpr const char *kServer = "UNVSRV";
constexpr int32_t kVolg = 12;
constexpr uint32_t kVolgSerial = 4660;
constexpr uint32_t kWindow = 4343;    // the monitor's window, as its operator queue names it
constexpr ULONG kRoute = WM_USER + 1; // the test mounter's routing: mount id | action << 16

std::string DaysFromToday(int days)
{
    char text[LBS_DATE_LEN + 1] = {};
    (void)CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr) + days * 86400), text);
    return std::string(text, LBS_DATE_LEN);
}

class Unavailable : public MountedStageDbTest {
protected:
    Unavailable() : MountedStageDbTest(kServer, "UNVDB", "UNV") {}
    std::vector<std::string> MoreDefinitions() const override
    {
        return {// A second device manager for the class, which has no volume: a
                // volume neither has is asked of the operator.
                "INSERT INTO BASE_DEVMGR VALUES (2, 'MTFAKEA', 0, 'Y', 'Nothing', ' ')",
                "INSERT INTO BASE_STGCLSDEV VALUES (4, 2)",
                "INSERT INTO BASE_VOLUMES VALUES (12, 'VOLG', 4660, 4, 1000000000, 900000000, 0, 1, 'A', 2, "
                "'2026-01-01', ' ')",
                "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 12)"};
    }
    // The device manager without volumes comes from the tests' modules.
    void LabelMoreDrives() override
    {
        namespace fs = std::filesystem;
        fs::copy_file(KQZMT_FAKEDM, fs::path(root) / "DLL" / "MTFAKEA.so");
        fs::create_directories(fs::path(root) / "FAKEDM" / "MTFAKEA");
    }
    void SetUp() override
    {
        MountedStageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(LbsCreateOperatorMsgQueue(kWindow, &operatorQueue), NO_ERROR);
        ctx.control = control;
        ctx.area = mounter.area();
        ctx.volumes = &volumes;
        ctx.hwndMonitor = kWindow;
        ctx.pidMonitor = DosQueryPid();
    }
    LBS_VOLUME *Volume(int32_t id) const
    {
        return LbsFindVolumeByID(id, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
    }
    // The operator messages that reached the monitor's window so far.
    std::vector<std::string> OperatorTexts()
    {
        std::vector<std::string> got;
        for (char *text = nullptr; LbsTakeOperatorMsg(operatorQueue, &text) == NO_ERROR; text = nullptr) {
            got.emplace_back(text);
            DosFreeMem(text);
        }
        return got;
    }
    // The mounter's notes that begin with the prefix.
    std::vector<std::string> Notes(const std::string &prefix) const
    {
        std::vector<std::string> got;
        std::ifstream in(mounter.notes());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                got.push_back(line);
        return got;
    }
    // Plays the operator: cancels the next offline request once it is shown.
    std::thread CancelNextOfflineRequest()
    {
        const size_t before = Notes("offline ").size();
        const std::string init = Notes("init ").at(0); // "init RC HWND PID"
        unsigned rc = 0;
        unsigned long handle = 0;
        EXPECT_EQ(std::sscanf(init.c_str(), "init %u %lu", &rc, &handle), 2) << init;
        const HWND window = static_cast<HWND>(handle);
        return std::thread([this, before, window] {
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (Notes("offline ").size() <= before && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(20ms);
            const std::vector<std::string> offline = Notes("offline ");
            if (offline.size() <= before)
                return;
            const uintptr_t id = std::stoul(offline.back().substr(8));
            WinPostMsg(window, kRoute, reinterpret_cast<MPARAM>(id | MNT_CANCEL << 16), nullptr);
        });
    }

    HQUEUE operatorQueue = 0;
    kqz::mig::CycleVolumes volumes;
    MoveContext ctx;
};

TEST_P(Unavailable, AMountTheOperatorCancelsListsTheVolumeAndItIsNotAskedForAgainInTheCycle)
{
    // Two discarded objects whose files lie on VOLG.
    for (const char *name : {"A.GONE.1", "B.GONE.1"})
        ASSERT_EQ(Sql(std::string("INSERT INTO BASE_OBJECTS VALUES ('") + name +
                      "', 1, 3, 4, 12, 1, 'ARCH0001.DAT', 0, 'D', 10, CURRENT TIMESTAMP, CURRENT TIMESTAMP, '" +
                      DaysFromToday(0) + "', '" + DaysFromToday(0) + "', '" + DaysFromToday(0) + "', 0, 1, '')"),
                  0);
    std::thread operatorAnswer = CancelNextOfflineRequest();
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("A.GONE.1", &row), 0);
    EXPECT_EQ(LbsDiscardObject(ctx, row), LBS_RC_VOLUME_UNAVAILABLE);
    operatorAnswer.join();
    EXPECT_TRUE(volumes.Unavailable("VOLG", kVolgSerial)) << "the mount answered 2052";
    EXPECT_EQ(Notes("offline ").size(), 1u);

    // Listed: the next discard asks the mount manager only whether the volume
    // is back, mounts nothing, and the object waits for tomorrow.
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("B.GONE.1", &row), 0);
    (void)LbsDiscardObject(ctx, row);
    EXPECT_EQ(Notes("offline ").size(), 1u) << "no second request to the operator";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_ACTIONDATE = '" + DaysFromToday(1) + "'"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);

    // A new cycle forgets it: the mount is asked for again.
    volumes.NewCycle();
    EXPECT_FALSE(volumes.Unavailable("VOLG", kVolgSerial));
    operatorAnswer = CancelNextOfflineRequest();
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("A.GONE.1", &row), 0);
    (void)LbsDiscardObject(ctx, row);
    operatorAnswer.join();
    EXPECT_EQ(Notes("offline ").size(), 2u);
    EXPECT_TRUE(volumes.Unavailable("VOLG", kVolgSerial));
}

TEST_P(Unavailable, TheFifthWriteErrorSuspendsTheVolumeAndEachLaterOneIsReportedAgain)
{
    LBS_VOLUME *vole = Volume(10);
    ASSERT_NE(vole, nullptr);
    // Another volume of the same label but another serial counts apart.
    LBS_VOLUME twin = *vole;
    twin.ulSerial = vole->ulSerial + 1;
    twin.chStatus = LBS_VOL_ASSIGNED;

    const struct {
        LBS_VOLUME *volume;
        char status;          // the volume's status after the error
        const char *reported; // the count the operator is told, or none
    } errors[] = {
        {vole, LBS_VOL_ASSIGNED, nullptr}, {vole, LBS_VOL_ASSIGNED, nullptr},  {vole, LBS_VOL_ASSIGNED, nullptr},
        {vole, LBS_VOL_ASSIGNED, nullptr}, {&twin, LBS_VOL_ASSIGNED, nullptr}, {vole, LBS_VOL_FULL, "5"},
        {vole, LBS_VOL_FULL, "6"},
    };
    int n = 0;
    for (const auto &e : errors) {
        SCOPED_TRACE("error " + std::to_string(++n));
        kqz::mig::LbsCheckToSuspendVolume(ctx, e.volume);
        EXPECT_EQ(e.volume->chStatus, e.status);
        const std::vector<std::string> texts = OperatorTexts();
        if (!e.reported) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(std::string("Volume VOLE was suspended for storage after more than ") + e.reported +
                                " write errors."),
                  std::string::npos)
            << texts[0];
    }
    EXPECT_EQ(twin.chStatus, LBS_VOL_ASSIGNED);

    // A new cycle counts from zero.
    volumes.NewCycle();
    kqz::mig::LbsCheckToSuspendVolume(ctx, vole);
    EXPECT_TRUE(OperatorTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Unavailable, KQZ_DB_BACKENDS, BackendName);

} // namespace
