// What the tests of the discard, replace, move, storage-management and remote
// migration orders share: a served object server in this process (the
// destager tests' world of one fixed-disk volume VOLE, a test mounter and the
// control block), its public endpoint with a client session to it that plays
// the library server or another object server, the orders as their senders
// write them, and the replies read back.
#ifndef KQZ_SERVEDTEST_H
#define KQZ_SERVEDTEST_H

#include "kqzlbco.h"
#include "kqzlbord.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"
#include "osorderkit.h"
#include "peers.h"
#include "stagetest.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The served object server OBJSRV1 of one test: its database, control block
// and mounter (VOLE on E:), its endpoint, and the monitor's operator queue
// in this process.
class OrderTest : public MountedStageDbTest {
protected:
    OrderTest() : MountedStageDbTest("ORDSRV", "ORDDB", "ORD") {}
    std::vector<std::string> MoreDefinitions() const override
    {
        std::vector<std::string> s = SecondVolumeDefinitions();
        for (const char *more : {
                 // VOLG of class 4 is in no drive: the mount manager finds it nowhere.
                 "INSERT INTO BASE_VOLUMES VALUES (12, 'VOLG', 4660, 4, 1000000000, 900000000, 0, 1, 'A', 2, "
                 "'2026-01-01', ' ')",
                 "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 12)",
                 // A second management class of the group, from class 5 on.
                 "INSERT INTO BASE_MGTCLASS VALUES (9, 'MGCB', 0, 0, 90)",
                 "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 5, 91, 30, 0, 0)",
                 "INSERT INTO BASE_MGTTRANS VALUES (3, 2, 5, 32, 0, 0, 0)",
                 // A second collection of the group, whose default class is MGCB.
                 "INSERT INTO BASE_COLLECTIONS VALUES (2, 'COLLB', 1, 9)",
             })
            s.emplace_back(more);
        return s;
    }
    void LabelMoreDrives() override { LabelDrive(root, 'F', "VOLF", "0000BEEF"); }
    void SetUp() override
    {
        MountedStageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mon.hwnd = 100000u + static_cast<uint32_t>(DosQueryPid());
        mon.pid = DosQueryPid();
        ASSERT_EQ(LbsCreateOperatorMsgQueue(mon.hwnd, &queue_), NO_ERROR);
        ASSERT_TRUE(ep.Open("ORDTEST", "ORDSRV1"));
        kqz::lbord::testing::SetPostSeam([](uint32_t, uint32_t mp1) { posted.push_back(mp1); });
        posted.clear();
    }
    void TearDown() override
    {
        kqz::lbord::testing::SetPostSeam(nullptr);
        kqz::lbdb::testing::SetCommitSeam(nullptr);
        ep.Close();
        RunProgram("KQZOLIIK");
        if (queue_)
            DosCloseQueue(queue_);
        MountedStageDbTest::TearDown();
    }

    // Runs one order through the dispatch as a processor does; with
    // clientGone, the client's session ends first, so no reply can be sent.
    // It ends without waiting for the server's acknowledgement: this thread
    // is the server too and would only take the end after the order, so a
    // waiting end could only time out.
    served::Reply Run(const served::Order &o, bool clientGone = false)
    {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        EXPECT_TRUE(ep.Deliver(o, &msg, &cb, &from));
        if (!msg)
            return {};
        if (clientGone) {
            IsoDeferredEndClient(ep.conn, ep.client, 0);
            ep.client = nullptr;
        }
        lastRc =
            LbsProcessRequest(control, mounter.area(), mon.hwnd, mon.pid, nullptr, ep.conn, from, msg, cb, nullptr);
        LbsIsoDeallocateMsg(ep.server, msg);
        if (clientGone) {
            // A new client session for the next order.
            ep.Close();
            EXPECT_TRUE(ep.Open("ORDTEST", "ORDSRV1"));
            return {};
        }
        return ep.Take();
    }
    HISO Client() const { return ep.client; }

    // The operator messages sent since the last call.
    std::vector<std::string> OperatorMessages() { return peers::OperatorTexts(queue_); }

    // A part as the destager leaves it: read-only in bucket 1 of VOLE, its row archived there.
    void Archive(const std::string &name, const std::string &data, int32_t volume = 10, char drive = 'E')
    {
        const std::string file = "ARCH" + std::to_string(++archived_) + ".DAT";
        const std::string host = VolumeHostPath(root, drive, 1, file);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::ofstream(host, std::ios::binary) << data;
        std::filesystem::permissions(host, std::filesystem::perms::owner_read);
        ASSERT_EQ(Sql("INSERT INTO BASE_OBJECTS VALUES ('" + name + "', 1, 3, 4, " + std::to_string(volume) + ", 1, '" +
                      file + "', 0, 'A', " + std::to_string(data.size()) + ", CURRENT TIMESTAMP, CURRENT TIMESTAMP, '" +
                      DateDaysAgo(-30) + "', '" + DateDaysAgo(0) + "', '" + DateDaysAgo(0) + "', 0, 1, '')"),
                  kqz::sql::kOk);
    }
    std::string ArchivedFile(int n, char drive = 'E') const
    {
        return VolumeHostPath(root, drive, 1, "ARCH" + std::to_string(n) + ".DAT");
    }
    // The row of an object, or a cleared one with status 0 when there is none.
    static LBS_OBJECTROW Row(const std::string &name)
    {
        LBS_OBJECTROW row{};
        if (LbsQueryObjectCatalogRetrieve(name.c_str(), &row) != 0)
            row.chStatus = 0;
        return row;
    }
    double SpaceUsed() const { return LbsStaging(control)->dSpaceUsed; }
    static std::string ReadHost(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Nothing left in transition in staging.
    std::vector<std::string> TransitionFiles() const
    {
        std::vector<std::string> files;
        for (const auto &e : std::filesystem::directory_iterator(root + "/DRIVES/S/STAGE"))
            if (e.path().string().back() == '!')
                files.push_back(e.path().filename().string());
        return files;
    }

    struct {
        uint32_t hwnd = 0;
        PID pid = 0;
    } mon;
    served::Endpoint ep;
    uint16_t lastRc = 0;
    static inline std::vector<uint32_t> posted;

private:
    HQUEUE queue_ = 0;
    int archived_ = 0;
};

// A commit that fails, for the cases that inject one.
inline int32_t FailingCommit()
{
    return -1;
}

#endif
