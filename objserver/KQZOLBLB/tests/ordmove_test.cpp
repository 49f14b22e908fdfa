// The move-to order of a served object server OBJSRV1, which fetches the
// object from a second object server OBJSRV2 (its own database, control block
// and staging area, served through the real dispatch) with a move-from order,
// on both backends.
#include "peers.h"
#include "servedtest.h"

#include "kqzlbdb.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace served;

namespace {

// The base fixture supplies OBJSRV1, the server under test. SetUp adds two peers: `source` is
// OBJSRV2 and holds the objects to fetch, while `watcher` answers to the name OBJSRV9 and writes
// to `log`, so an empty log shows that nobody called on it.
class MoveTo : public OrderTest {
protected:
    void SetUp() override
    {
        OrderTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the peers would start on a half-built fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(source.Start("OBJSRV2", root, target, Definitions()));
        ASSERT_TRUE(source.ok());
        ASSERT_TRUE(watcher.Start("OBJSRV9", log));
    }
    void TearDown() override
    {
        // The peers stop before the base fixture, whose root directory they were started with, is
        // taken down.
        watcher.partner.Stop();
        source.Stop();
        OrderTest::TearDown();
    }
    // An object staged and catalogued on OBJSRV2.
    void StoreAtSource(const std::string &name, const std::string &data)
    {
        // Starting at -1 makes the assertion fail if the lambda never runs. Inside it each step
        // needs the previous one to have given 0, so a failed staging is neither catalogued nor
        // committed.
        int16_t rc = -1;
        source.Run([&] {
            char path[LBS_MAX_PATH + 1];
            rc = static_cast<int16_t>(LbsStoreObjectInStagingArea("T:\\STAGE\\", 2000, nullptr, kCollection,
                                                                  name.c_str(), data.data(),
                                                                  static_cast<double>(data.size()), path));
            if (rc == 0)
                rc = LbsCatalogStoredObject(name.c_str(), static_cast<double>(data.size()), kCollection, kLocalMgt,
                                            kLocalClass, 0);
            if (rc == 0)
                rc = LbsCommitUnitOfWork();
        });
        ASSERT_EQ(rc, 0);
    }
    Reply Move(const std::string &from, const std::string &to, char option, uint32_t size,
               const std::string &server = "OBJSRV2")
    {
        Pair p;
        p.source = from;
        p.target = to;
        p.option = option;
        p.sourceSize = p.targetSize = size;
        p.server = server;
        return Run(PairOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kMove), p));
    }
    // Cached copies carry a timestamp after the object name. Move sets no stamp of its own, so
    // this suffix has to match the one its orders bring.
    std::string Cached(const std::string &name) const
    {
        return root + "/DRIVES/S/STAGE/" + name + ".2026-12-18-08.00.00.000000";
    }

    peers::Log log;
    peers::SecondServer source;
    peers::Receiver watcher;
};

TEST_P(MoveTo, APermanentMoveIsCataloguedHereUntilTheLibraryServerUndoesIt)
{
    ASSERT_NO_FATAL_FAILURE(StoreAtSource("OBJ.THERE", "bytes from OBJSRV2"));
    // Each pass takes its own target name, OBJ.HERE1 then OBJ.HERE0, because the row kept by the
    // first would make a second move to the same name fail.
    for (char settle : {'1', '0'}) {
        SCOPED_TRACE(settle);
        const std::string name = std::string("OBJ.HERE") + settle;
        // 18 is the length of "bytes from OBJSRV2".
        const Reply r = Move("OBJ.THERE", name, '1', 18);
        EXPECT_EQ(r.Code(), 1254);
        EXPECT_EQ(r.MoveTargetCode(), 0u);
        EXPECT_EQ(r.ServerCode(), 0u) << "the source's own result";
        EXPECT_EQ(Row(name).chStatus, 'S');
        EXPECT_EQ(ReadHost(Staged(name)), "bytes from OBJSRV2");
        EXPECT_FALSE(Writable(Staged(name)));
        // '1' commits the session's work and keeps row and file; '0' rolls it back, after which
        // the status reads 0 and the file is gone.
        ASSERT_EQ(LbsSettleSessionWork(settle, nullptr), 0);
        EXPECT_EQ(Row(name).chStatus, settle == '1' ? 'S' : 0);
        EXPECT_EQ(fs::exists(Staged(name)), settle == '1');
    }
    long left = -1;
    source.Run([&] { left = Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'OBJ.THERE'"); });
    EXPECT_EQ(left, 1) << "a move-from changes nothing at the source";
}

TEST_P(MoveTo, ACachedCopyIsAnsweredWhateverTheSourceDelivers)
{
    ASSERT_NO_FATAL_FAILURE(StoreAtSource("OBJ.THERE", "cached bytes"));
    // A cached copy under the target's name is there already: no session to the source.
    std::ofstream(Cached("OBJ.KEPT")) << "kept";
    // Options '0' and '2' leave a cached copy, unlike the permanent '1'. OBJ.KEPT holds 4 bytes
    // while its order says 12, and it must still come through unchanged.
    const struct {
        const char *source, *target;
        char option;
        const char *server;
        bool cached;
    } cases[] = {
        {"OBJ.THERE", "OBJ.KEPT", '2', "OBJSRV9", true},
        {"OBJ.NOTTHERE", "OBJ.MISSING", '0', "OBJSRV2", false},
        {"OBJ.THERE", "OBJ.NEAR", '0', "OBJSRV2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const Reply r = Move(c.source, c.target, c.option, 12, c.server);
        // Even OBJ.NOTTHERE is answered with 0, so only the check for the file tells a delivered
        // copy from a missing one.
        EXPECT_EQ(r.MoveTargetCode(), 0u);
        EXPECT_EQ(fs::exists(Cached(c.target)), c.cached);
        EXPECT_EQ(Row(c.target).chStatus, 0) << "a cached copy has no row";
    }
    EXPECT_EQ(ReadHost(Cached("OBJ.NEAR")), "cached bytes");
    EXPECT_EQ(ReadHost(Cached("OBJ.KEPT")), "kept");
    EXPECT_TRUE(log.Lines().empty()) << "OBJSRV9 was never asked";
}

TEST_P(MoveTo, APermanentMoveThatCannotBeKeptLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StoreAtSource("OBJ.THERE", "bytes"));
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.TAKEN", "acknowledged here"));
    // A name this server holds already is never replaced.
    EXPECT_EQ(Move("OBJ.THERE", "OBJ.TAKEN", '1', 5).MoveTargetCode(), 9948u);
    EXPECT_EQ(ReadHost(Staged("OBJ.TAKEN")), "acknowledged here");
    // Staging refuses the part: a directory holds its staged name.
    fs::create_directories(Staged("OBJ.UNSTAGED"));
    EXPECT_EQ(Move("OBJ.THERE", "OBJ.UNSTAGED", '1', 5).MoveTargetCode(), 9930u);
    EXPECT_EQ(Row("OBJ.UNSTAGED").chStatus, 0);
    EXPECT_TRUE(fs::is_directory(Staged("OBJ.UNSTAGED")));
    // The low half is the command and the high half the reason, giving 6490214. A single entry
    // also shows that the refused OBJ.TAKEN move posted nothing.
    EXPECT_EQ(posted, (std::vector<uint32_t>{2150u | 99u << 16})) << "a staging failure disables the server";
    // A failing commit.
    kqz::lbdb::testing::SetCommitSeam(FailingCommit);
    EXPECT_EQ(Move("OBJ.THERE", "OBJ.UNCOMMITTED", '1', 5).MoveTargetCode(), 9929u);
    // The seam is cleared at once so that no later commit fails through it.
    kqz::lbdb::testing::SetCommitSeam(nullptr);
    EXPECT_EQ(Row("OBJ.UNCOMMITTED").chStatus, 0);
    EXPECT_FALSE(fs::exists(Staged("OBJ.UNCOMMITTED")));
}

// Every test above runs once for each backend in the list.
INSTANTIATE_TEST_SUITE_P(Backends, MoveTo, KQZ_DB_BACKENDS, BackendName);

} // namespace
