// The store and retrieve orders on both backends, run as a processor runs
// them: the order arrives on a real isolator session from a partner of this
// machine's or the other byte order, the part travels to or from the
// request daemon's stand-in, and the reply is read as the library server
// reads it.
#include "kqzlbdmn.h"
#include "kqzlbwork.h"
#include "kqzolbpu.h"
#include "kqzomt.h"
#include "parttest.h"
#include "kqzprb.h"

#include "kqz/sql.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::sql;

namespace {

constexpr uint16_t kStoreReply = 1632, kRetrieveReply = 1554;

LBS_OBJECTROW Row(const std::string &name)
{
    LBS_OBJECTROW row{};
    (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
    return row;
}

bool HasRow(const std::string &name)
{
    LBS_OBJECTROW row{};
    return LbsQueryObjectCatalogRetrieve(name.c_str(), &row) == 0;
}

// The two bytes of a sender number as a partner of that byte order wrote them.
std::string NumberBytes(uint16_t number, bool swapped)
{
    const uint16_t v = swapped ? static_cast<uint16_t>(number << 8 | number >> 8) : number;
    return std::string(reinterpret_cast<const char *>(&v), 2);
}

// ---- store --------------------------------------------------------------------------------

class StoreOrder : public OrderTest {
protected:
    // A management class whose storage class lies in a group of its own.
    std::vector<std::string> MoreDefinitions() const override
    {
        return {
            "INSERT INTO BASE_STORAGECLASS VALUES (7, 'OTHER', 1, 0, ' ', ' ', ' ', 70)",
            "INSERT INTO BASE_STGGROUP VALUES (2, 'GROUP2')",
            "INSERT INTO BASE_STGGRPCLASS VALUES (2, 7)",
            "INSERT INTO BASE_STGCLSDEV VALUES (7, 1)",
            "INSERT INTO BASE_VOLUMES VALUES (12, 'VOLO', 4660, 7, 1000000000, 900000000, 0, 1, 'A', 2, "
            "'2026-01-01', ' ')",
            "INSERT INTO BASE_STGGRPVOLUME VALUES (2, 12)",
            "INSERT INTO BASE_MGTCLASS VALUES (21, 'MGOTHER', 0, 0, 210)",
            "INSERT INTO BASE_MGTTRANS VALUES (21, 1, 7, 211, 30, 0, 0)",
        };
    }
    PartOrder Order(const std::string &name, const std::string &bytes)
    {
        Give("K." + name, bytes);
        PartOrder o;
        o.name = name;
        o.key = "K." + name;
        o.size = static_cast<uint32_t>(bytes.size());
        return o;
    }
};

TEST_P(StoreOrder, APartIsStagedReadOnlyCataloguedAndAnsweredInEitherByteOrder)
{
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "other byte order" : "own byte order");
        const std::string name = swapped ? "DOC.STORE.2" : "DOC.STORE.1";
        const std::string bytes(300 + swapped, 's');
        const double usedBefore = Staging()->dSpaceUsed;
        PartOrder o = Order(name, bytes);
        o.number = 0x0102;
        EXPECT_EQ(Run(o, swapped), 0);
        const PartReply r = Reply();
        EXPECT_EQ(r.code, kStoreReply);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.number), 2), NumberBytes(0x0102, swapped))
            << "the sender number's bytes come back as they went";
        EXPECT_EQ(r.size, bytes.size());
        EXPECT_EQ(r.daemon, 0u);
        EXPECT_EQ(r.result, 0u);
        EXPECT_LE(r.requested, r.answered);
        EXPECT_LE(r.answered, r.sent);

        EXPECT_EQ(ReadHost(Staged(name)), bytes);
        EXPECT_FALSE(Writable(Staged(name)));
        const LBS_OBJECTROW row = Row(name);
        EXPECT_EQ(row.chStatus, LBS_OBJ_STAGED);
        EXPECT_EQ(row.dSize, static_cast<double>(bytes.size()));
        EXPECT_EQ(row.sCollectionId, kCollection);
        EXPECT_EQ(row.lVolumeId, 0);
        EXPECT_EQ(Staging()->dSpaceUsed, usedBefore + static_cast<double>(bytes.size()));
    }
    EXPECT_EQ(DaemonLog("1634").size(), 2u);
}

TEST_P(StoreOrder, ClassesComeFromTheOrderOrFromTheCollectionsDefault)
{
    const struct {
        const char *mgt, *stg;
        int16_t mgtId, stgId;
    } cases[] = {
        {"", "", kLocalMgt, kLocalClass},         // the collection's class and its first transition's
        {"MGCE", "", kOtherMgt, kOtherClass},     // the named class's first transition
        {"MGCA", "ELSE", kLocalMgt, kOtherClass}, // both named
        {"", "FIXED", kLocalMgt, kLocalClass},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mgt) + "/" + c.stg);
        const std::string name = "DOC.CLASS." + std::to_string(++i);
        PartOrder o = Order(name, "classified");
        o.mgtClass = c.mgt;
        o.stgClass = c.stg;
        EXPECT_EQ(Run(o), 0);
        EXPECT_EQ(Reply().result, 0u);
        const LBS_OBJECTROW row = Row(name);
        EXPECT_EQ(row.sMgtClassId, c.mgtId);
        EXPECT_EQ(row.sStgClassId, c.stgId);
    }
}

// Stores that fail: each answers its code, the daemon keeps its part, and the
// server keeps nothing of it.
TEST_P(StoreOrder, AFailedStoreLeavesNeitherFileNorRowNorSpace)
{
    const struct Case {
        const char *what;
        void (*tweak)(PartOrder &);
        const char *plan;    // the daemon's next answer, or null
        const char *maxPart; // the largest part, or null
        int32_t isoTimeout;  // ms, 0: as loaded
        uint32_t result, daemonResult;
        int asked; // requests the daemon logs: 1 or 0; -1 unknown while a late answer is pending
    } cases[] = {
        {"a collection of 44 blanks", [](PartOrder &o) { o.collection = ""; }, nullptr, nullptr, 0,
         LBSRCOD_NO_COLLECTION, 0, 1},
        {"a management class of another group", [](PartOrder &o) { o.mgtClass = "MGOTHER"; }, nullptr, nullptr, 0, 9934,
         0, 1},
        {"an unknown storage class", [](PartOrder &o) { o.stgClass = "NOSUCH"; }, nullptr, nullptr, 0, 9939, 0, 1},
        {"the daemon's element store fails", [](PartOrder &) {}, "1634 fail=7", nullptr, 0, LBSRCOD_NO_REPLY, 7, 1},
        {"an answer one byte longer than its part", [](PartOrder &) {}, "1634 length=1", nullptr, 0, LBSRCOD_NO_REPLY,
         0, 1},
        {"an answer one byte shorter than its part", [](PartOrder &) {}, "1634 length=-1", nullptr, 0, LBSRCOD_NO_REPLY,
         0, 1},
        {"an answer shorter than its fixed part", [](PartOrder &) {}, "1634 length=-120", nullptr, 0, LBSRCOD_NO_REPLY,
         0, 1},
        {"a daemon that answers late", [](PartOrder &) {}, "1634 late=3000", nullptr, 300, LBSRCOD_NO_REPLY, 0, -1},
        {"no daemon at the endpoint", [](PartOrder &o) { o.endpoint = "NODAEMON"; }, nullptr, nullptr, 0,
         LBSRCOD_NO_REPLY, 0, 0},
        {"a part over the largest", [](PartOrder &) {}, nullptr, "10", 0, LBSRCOD_PART_TOO_LARGE, 0, 0},
    };
    const int32_t loadedTimeout = control->lIsoTimeout;
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "DOC.FAIL." + std::to_string(++i);
        const double usedBefore = Staging()->dSpaceUsed;
        const std::size_t asked = DaemonLog("1634").size();
        PartOrder o = Order(name, "refused part bytes");
        c.tweak(o);
        if (c.plan)
            DaemonPlan({c.plan});
        if (c.maxPart)
            setenv("KQZLBSMAXPART", c.maxPart, 1);
        control->lIsoTimeout = c.isoTimeout ? c.isoTimeout : loadedTimeout;
        EXPECT_EQ(Run(o), 0) << "the reply went out and nothing was left to undo";
        const PartReply r = Reply();
        EXPECT_EQ(r.code, kStoreReply);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.daemon, c.daemonResult);
        EXPECT_FALSE(fs::exists(Staged(name)));
        EXPECT_FALSE(HasRow(name));
        EXPECT_EQ(Staging()->dSpaceUsed, usedBefore);
        if (c.asked >= 0) {
            EXPECT_EQ(DaemonLog("1634").size(), asked + static_cast<std::size_t>(c.asked));
        }
        unsetenv("KQZLBSMAXPART");
    }
    control->lIsoTimeout = loadedTimeout;
}

// The problem log is for problems: a store that did its work leaves no record there, one that
// failed leaves its completion report.
TEST_P(StoreOrder, OnlyAFailedStoreLeavesItsCompletionInTheProblemLog)
{
    static ULONG level = 0;
    ASSERT_EQ(UtlPrbStrt("OBJSERVER", &level), 0u);
    const auto completions = [&] {
        std::ifstream in(root + "/LOG/" PRB_LOG_FILE);
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("|9918|") != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(Run(Order("DOC.DONE.1", "stored part bytes")), 0);
    EXPECT_EQ(Reply().result, 0u);
    EXPECT_EQ(completions(), 0u);
    PartOrder refused = Order("DOC.REFUSED.1", "refused part bytes");
    refused.collection = "";
    EXPECT_EQ(Run(refused), 0);
    EXPECT_EQ(Reply().result, LBSRCOD_NO_COLLECTION);
    EXPECT_EQ(completions(), 1u);
    UtlPrbStop();
}

std::vector<uint32_t> gPosted;
void TakePost(uint32_t, uint32_t mp1)
{
    gPosted.push_back(mp1);
}

TEST_P(StoreOrder, AStagingAreaThatRefusesThePartDisablesStoring)
{
    LBS_STAGING *staging = Staging();
    const std::string path = staging->szPath;
    // A staging directory that is not there: the staged file cannot be created.
    std::strcpy(staging->szPath, "S:\\NOSTAGE\\");
    gPosted.clear();
    kqz::lbord::testing::SetPostSeam(TakePost);
    EXPECT_EQ(Run(Order("DOC.NOROOM.1", "no room")), 0);
    kqz::lbord::testing::SetPostSeam(nullptr);
    std::strcpy(staging->szPath, path.c_str());
    EXPECT_EQ(Reply().result, LBSRCOD_STAGE_FAILED);
    EXPECT_EQ(gPosted, std::vector<uint32_t>{LBS_CMD_DISABLE | LBS_DISABLE_STAGE_FAILURE << 16});
    EXPECT_FALSE(HasRow("DOC.NOROOM.1"));
    EXPECT_FALSE(fs::exists(root + "/DRIVES/S/NOSTAGE"));
}

TEST_P(StoreOrder, ADaemonThatVanishesFailsOnlyItsStore)
{
    DaemonPlan({"* vanish"});
    EXPECT_EQ(Run(Order("DOC.GONE.1", "never fetched")), 0);
    EXPECT_EQ(Reply().result, LBSRCOD_NO_REPLY);
    EXPECT_FALSE(fs::exists(Staged("DOC.GONE.1")));
    EXPECT_FALSE(HasRow("DOC.GONE.1"));
    ASSERT_NO_FATAL_FAILURE(RestartDaemon());
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.GONE.2", "fetched"));
    EXPECT_EQ(ReadHost(Staged("DOC.GONE.2")), "fetched");
}

// A processor's session to a daemon serves its next orders too (a session's start and end
// cost two exchanges each); once that daemon has gone, the next order goes on a new session
// to the daemon started in its place, and a retrieve's delivery takes the same session.
TEST_P(StoreOrder, TheDaemonsSessionServesTheNextOrdersAndIsRenewedWhenItsDaemonRestarts)
{
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.KEPT.1", "first"));
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.KEPT.2", "second"));
    EXPECT_EQ(DaemonLog("session"), (std::vector<std::string>{"session 1", "session 1"}));
    // The daemon ends between two orders, while the processor keeps its session.
    ASSERT_NO_FATAL_FAILURE(KillDaemon());
    ASSERT_NO_FATAL_FAILURE(RestartDaemon());
    // The daemon in its place numbers its sessions anew.
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.KEPT.3", "third"));
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.KEPT.4", "fourth"));
    EXPECT_EQ(ReadHost(Staged("DOC.KEPT.4")), "fourth");
    EXPECT_EQ(DaemonLog("session"), (std::vector<std::string>(4, "session 1")));
    // A daemon that ends inside an order fails that order only.
    DaemonPlan({"* vanish"});
    EXPECT_EQ(Run(Order("DOC.KEPT.5", "never fetched")), 0);
    EXPECT_EQ(Reply().result, LBSRCOD_NO_REPLY);
    ASSERT_NO_FATAL_FAILURE(RestartDaemon());
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.KEPT.6", "sixth"));
    EXPECT_EQ(ReadHost(Staged("DOC.KEPT.6")), "sixth");
}

// A name that has a row is never stored over, unless the row is what an
// unfinished store left (status S without its staged file); a staged file
// without a row is such a leftover too.
TEST_P(StoreOrder, ACataloguedObjectIsNeverDestroyedByAStore)
{
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.ONCE.1", "first"));
    const double used = Staging()->dSpaceUsed;
    EXPECT_EQ(Run(Order("DOC.ONCE.1", "second version")), 0);
    EXPECT_EQ(Reply().result, LBSRCOD_OBJECT_EXISTS);
    EXPECT_EQ(ReadHost(Staged("DOC.ONCE.1")), "first");
    EXPECT_EQ(Row("DOC.ONCE.1").dSize, 5.0);
    EXPECT_EQ(Staging()->dSpaceUsed, used);

    const struct {
        const char *what;
        void (*prepare)(const std::string &name, const std::string &staged);
        uint32_t result;
    } cases[] = {
        {"an archived row",
         [](const std::string &name, const std::string &) {
             ASSERT_EQ(LbsCatalogStoredObject(name.c_str(), 3, kCollection, kLocalMgt, kLocalClass, 0), 0);
             ASSERT_EQ(LbsCommitUnitOfWork(), 0);
             ASSERT_EQ(kqz::sql::ExecuteImmediate("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_VOLUMEID = 10 "
                                                  "WHERE OBJ_OBJECTNAME = '" +
                                                  name + "'"),
                       0);
             ASSERT_EQ(kqz::sql::Commit(), 0);
         },
         LBSRCOD_OBJECT_EXISTS},
        {"a staged row without its file",
         [](const std::string &name, const std::string &) {
             ASSERT_EQ(LbsCatalogStoredObject(name.c_str(), 3, kCollection, kLocalMgt, kLocalClass, 0), 0);
             ASSERT_EQ(LbsCommitUnitOfWork(), 0);
         },
         0},
        {"a staged file without a row",
         [](const std::string &, const std::string &staged) { WriteHost(staged, "old"); }, 0},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "DOC.LEFT." + std::to_string(++i);
        ASSERT_NO_FATAL_FAILURE(c.prepare(name, Staged(name)));
        EXPECT_EQ(Run(Order(name, "new bytes")), 0);
        EXPECT_EQ(Reply().result, c.result);
        EXPECT_EQ(Row(name).chStatus, c.result ? LBS_OBJ_ARCHIVED : LBS_OBJ_STAGED);
        if (c.result == 0) {
            EXPECT_EQ(ReadHost(Staged(name)), "new bytes");
            EXPECT_EQ(Row(name).dSize, 9.0);
        }
    }
}

TEST_P(StoreOrder, AStoreWhoseReplyCannotBeSentIsTakenBack)
{
    const double used = Staging()->dSpaceUsed;
    // The library server is gone by the time the reply would go.
    onArrival = [&] {
        IsoDeferredEndClient(conn, library, 0);
        library = nullptr;
    };
    EXPECT_NE(Run(Order("DOC.LOST.1", "unanswered")), 0xFFFF);
    EXPECT_FALSE(fs::exists(Staged("DOC.LOST.1")));
    EXPECT_FALSE(HasRow("DOC.LOST.1"));
    EXPECT_EQ(Staging()->dSpaceUsed, used);
}

TEST_P(StoreOrder, TheLibraryServersRollbackTakesAStoreBackAndItsCommitKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.KEPT.1", "committed"));
    uint32_t objects = 0;
    ASSERT_EQ(LbsQuerySessionWork(&objects), 0);
    EXPECT_EQ(objects, 1u);
    ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.UNDONE.1", "rolled back"));
    ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);

    EXPECT_EQ(ReadHost(Staged("DOC.KEPT.1")), "committed");
    EXPECT_TRUE(HasRow("DOC.KEPT.1"));
    EXPECT_FALSE(fs::exists(Staged("DOC.UNDONE.1")));
    EXPECT_FALSE(HasRow("DOC.UNDONE.1"));
    ASSERT_EQ(LbsQuerySessionWork(&objects), 0);
    EXPECT_EQ(objects, 0u);
}

// A processor killed at a step of a store, or inside a retrieve, after an
// earlier store of its session was answered and made final by the library
// server's end of transaction. Once the dead processor's claims are broken
// (the recovery's first step), the final part is whole and read-only, and
// nothing of the interrupted store is left: no row, no transition file, no
// journal record, and no staged file but the one a store killed before its
// commit leaves without a row, which the recovery's staging scan removes.
const char *gKillAt = nullptr;
int gStores = 0;
void KillAtStep(const char *step)
{
    if (std::strcmp(step, "unpacked") == 0)
        ++gStores;
    if (std::strcmp(step, gKillAt) == 0 && (gStores >= 2 || std::strcmp(step, "sending") == 0))
        std::raise(SIGKILL);
}

TEST_P(StoreOrder, AProcessorKilledAtAnyStepLosesNoFinalPartAndLeavesNothingElse)
{
    for (const char *step : {"unpacked", "staged", "committed", "replied", "sending"}) {
        SCOPED_TRACE(step);
        const std::string kept = std::string("DOC.KEPT.") + step, lost = std::string("DOC.LOST.") + step;
        Give("K." + kept, "kept part");
        Give("K." + lost, "interrupted part");
        const std::string ready = root + "/processor-ready";
        fs::remove(ready);
        // The processor: a process of its own with its own connection and database session.
        const pid_t processor = ForkChild([&] {
            ISOCONNECTION *c = nullptr;
            ISOSERVER *e = nullptr;
            if (LbsStartUsingDB("ORDDB", nullptr, nullptr) != 0 || IsoConnect("ORDCRASHPROC", &c) != NO_ERROR ||
                IsoInitServer(c, "ORDCRASH", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &e) != NO_ERROR)
                return 2;
            gKillAt = step;
            gStores = 0;
            kqz::lbord::testing::SetStepSeam(KillAtStep);
            ISOSESSION *slot = nullptr;
            WriteHost(ready, "");
            for (;;) {
                void *in = nullptr;
                ULONG cb = 0;
                HISO from = nullptr;
                if (IsoReceive(e, 60000, &in, &cb, &from) != NO_ERROR)
                    return 3;
                ISOMSGHDR head{};
                std::memcpy(&head, in, sizeof head);
                if (head.usCode == ISO_MSG_DATA) {
                    (void)LbsProcessRequest(control, nullptr, 0, 0, nullptr, c, from, in, cb, &slot);
                } else if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
                    IsoDefEndClientProc(e, in);
                    continue;
                }
                IsoFreeMsg(e, in);
            }
        });
        ASSERT_GT(processor, 0);
        for (int i = 0; i < 800 && !fs::exists(ready); ++i)
            DosSleep(25);
        ISOSESSION *session = nullptr;
        ASSERT_EQ(IsoInitClient(conn, "ORDCRASH", 0, 0, 0, 0, &session), NO_ERROR);
        PartOrder first = Order(kept, "kept part");
        ASSERT_TRUE(SendBody(session, OrderBody(first, false)));
        ASSERT_EQ(ReadReply(session, false, 60000).result, 0u);
        ASSERT_TRUE(SendBody(session, EndTransBody('1')));
        ASSERT_EQ(ReadReply(session, false, 60000).code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));
        PartOrder second = std::string(step) == "sending" ? PartOrder{} : Order(lost, "interrupted part");
        if (std::string(step) == "sending") {
            second.code = kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve);
            second.name = kept;
            second.key = "R." + kept;
            second.size = 9;
        }
        ASSERT_TRUE(SendBody(session, OrderBody(second, false)));
        EXPECT_EQ(WaitChild(processor), 128 + SIGKILL);
        (void)IsoDeferredEndClient(conn, session, 0);
        // A killed process's claims are taken over once its database session has ended too.
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);

        uint32_t broken = 0;
        ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
        EXPECT_EQ(ReadHost(Staged(kept)), "kept part");
        EXPECT_FALSE(Writable(Staged(kept)));
        EXPECT_EQ(Row(kept).chStatus, LBS_OBJ_STAGED);
        if (std::string(step) != "staged") {
            EXPECT_FALSE(fs::exists(Staged(lost)));
        }
        EXPECT_FALSE(HasRow(lost));
        for (const auto &e : fs::directory_iterator(root + "/DRIVES/S/STAGE"))
            EXPECT_NE(e.path().string().back(), '!') << e.path();
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreOrder, KQZ_DB_BACKENDS, BackendName);

// ---- retrieve -----------------------------------------------------------------------------

class RetrieveOrder : public OrderTest {
protected:
    PartOrder Order(const std::string &name, uint32_t size, char delivery = '0', char mode = '0')
    {
        PartOrder o;
        o.code = kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve);
        o.name = name;
        o.key = "R." + name;
        o.size = size;
        o.delivery = delivery;
        o.mode = mode;
        return o;
    }
    struct Counts {
        uint32_t stagedFound, stagedNotFound, cachedFound, cachedNotFound;
        bool operator==(const Counts &) const = default;
    };
    Counts Counters() const
    {
        const LBS_STAGING *s = Staging();
        return {s->ulStagedFound, s->ulStagedNotFound, s->ulCachedFound, s->ulCachedNotFound};
    }
    // The offline notices the test mounter's operator window received.
    std::vector<std::string> OfflineNotices() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadHost(mounter.notes()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("offline ", 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_P(RetrieveOrder, AStagedPartIsSentWithoutReadingTheCatalogue)
{
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "other byte order" : "own byte order");
        const std::string name = swapped ? "DOC.GET.2" : "DOC.GET.1";
        const std::string bytes(1000 + swapped, 'r');
        ASSERT_NO_FATAL_FAILURE(StoreThrough(name, bytes));
        // Without its row, a read of the catalogue would answer "not found".
        ASSERT_EQ(Sql("DELETE FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = '" + name + "'"), kOk);
        const Counts before = Counters();
        EXPECT_EQ(Run(Order(name, static_cast<uint32_t>(bytes.size())), swapped), 0);
        const PartReply r = Reply();
        EXPECT_EQ(r.code, kRetrieveReply);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.number), 2), NumberBytes(0x0102, swapped));
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(r.daemon, 0u);
        EXPECT_EQ(Received("R." + name), bytes);
        EXPECT_EQ(Counters(), (Counts{before.stagedFound + 1, before.stagedNotFound, 0, 0}));
        EXPECT_FALSE(Writable(Staged(name))) << "the only copy stays read-only";
    }
}

// Retrieves that fail, or end short of sending: each answers 1554 with its
// code, sends the daemon nothing unless the case says so, and counts.
TEST_P(RetrieveOrder, FailuresAreAnsweredAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.HAVE.1", "present bytes"));
    const struct Case {
        const char *what;
        const char *name;
        char status;    // a row of this status without a staged file is made first; 0: none
        int32_t volume; // the row's volume
        char delivery, mode;
        const char *collection;
        const char *plan;    // the daemon's next answer, or null
        const char *maxPart; // the largest part, or null
        uint32_t result, daemonResult;
        bool sent;
        int stagedNotFound, cachedNotFound;
    } cases[] = {
        {"a staged row whose file is missing", "DOC.LOST.1", 'S', 0, '0', '0', "COLLA", nullptr, nullptr,
         LBSRCOD_NOT_FOUND, 0, false, 1, 0},
        {"no row and no file", "DOC.NONE.1", 0, 0, '0', '0', "COLLA", nullptr, nullptr, 9924, 0, false, 1, 0},
        {"a discarded row", "DOC.GONE.1", 'D', 0, '0', '0', "COLLA", nullptr, nullptr, 9937, 0, false, 1, 0},
        {"a row of an unknown status", "DOC.ODD.1", 'X', 0, '0', '0', "COLLA", nullptr, nullptr, 9791, 0, false, 1, 0},
        {"a row whose volume the server does not know", "DOC.NOVOL.1", 'A', 99, '0', '0', "COLLA", nullptr, nullptr,
         9940, 0, false, 1, 0},
        {"a collection of 44 blanks", "DOC.HAVE.1", 0, 0, '0', '0', "", nullptr, nullptr, LBSRCOD_NO_COLLECTION, 0,
         false, 0, 0},
        {"a cached part that is not there", "DOC.HAVE.1", 0, 0, '0', '7', "COLLA", nullptr, nullptr, 9924, 0, false, 0,
         1},
        {"a delivery neither 0 nor 1", "DOC.HAVE.1", 0, 0, '2', '0', "COLLA", nullptr, nullptr, LBSRCOD_BAD_DELIVERY, 0,
         false, 0, 0},
        {"a part over the largest", "DOC.HAVE.1", 0, 0, '0', '0', "COLLA", nullptr, "5", LBSRCOD_PART_TOO_LARGE, 0,
         false, 0, 0},
        {"the daemon's element store fails", "DOC.HAVE.1", 0, 0, '0', '0', "COLLA", "1556 fail=5", nullptr, 0, 5, true,
         0, 0},
        {"an answer shorter than its layout", "DOC.HAVE.1", 0, 0, '0', '0', "COLLA", "1556 length=-1", nullptr,
         LBSRCOD_NO_REPLY, 0, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status) {
            ASSERT_EQ(LbsCatalogStoredObject(c.name, 13, kCollection, kLocalMgt, kLocalClass, 0), 0);
            ASSERT_EQ(LbsCommitUnitOfWork(), 0);
            ASSERT_EQ(Sql(std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = '") + c.status +
                          "', OBJ_VOLUMEID = " + std::to_string(c.volume) + " WHERE OBJ_OBJECTNAME = '" + c.name + "'"),
                      kOk);
        }
        if (c.plan)
            DaemonPlan({c.plan});
        if (c.maxPart)
            setenv("KQZLBSMAXPART", c.maxPart, 1);
        const Counts before = Counters();
        const std::size_t sent = DaemonLog("1556").size();
        PartOrder o = Order(c.name, 13, c.delivery, c.mode);
        o.collection = c.collection;
        (void)Run(o);
        const PartReply r = Reply();
        EXPECT_EQ(r.code, kRetrieveReply);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.daemon, c.daemonResult);
        EXPECT_EQ(DaemonLog("1556").size(), sent + (c.sent ? 1 : 0));
        const Counts after = Counters();
        EXPECT_EQ(after.stagedNotFound, before.stagedNotFound + c.stagedNotFound);
        EXPECT_EQ(after.cachedNotFound, before.cachedNotFound + c.cachedNotFound);
        unsetenv("KQZLBSMAXPART");
    }
}

TEST_P(RetrieveOrder, APartOnItsVolumeIsMountedSentStagedAndDismounted)
{
    const std::string bytes(5000, 'v');
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.VOL.1", bytes));
    ASSERT_NO_FATAL_FAILURE(DestageAndPurge({"DOC.VOL.1"}));
    ASSERT_FALSE(fs::exists(Staged("DOC.VOL.1")));
    ASSERT_EQ(Row("DOC.VOL.1").chStatus, LBS_OBJ_ARCHIVED);
    const double used = Staging()->dSpaceUsed;

    EXPECT_EQ(Run(Order("DOC.VOL.1", 5000)), 0);
    const PartReply r = Reply();
    EXPECT_EQ(r.code, kRetrieveReply);
    EXPECT_EQ(r.result, 0u);
    EXPECT_TRUE(Received("R.DOC.VOL.1") == bytes);
    EXPECT_TRUE(ReadHost(Staged("DOC.VOL.1")) == bytes) << "copied into staging for the next retrieve";
    EXPECT_TRUE(Writable(Staged("DOC.VOL.1"))) << "the volume holds a copy: the staged one may be purged";
    EXPECT_EQ(Staging()->dSpaceUsed, used + 5000.0);
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0) << "the volume was dismounted";

    // The next retrieve finds it in staging.
    const Counts before = Counters();
    EXPECT_EQ(Run(Order("DOC.VOL.1", 5000)), 0);
    EXPECT_EQ(Reply().result, 0u);
    EXPECT_EQ(Counters().stagedFound, before.stagedFound + 1);
}

TEST_P(RetrieveOrder, AStageOnlyRetrieveAnswersFirstAndSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.STAGE.1", "staged again"));
    ASSERT_NO_FATAL_FAILURE(DestageAndPurge({"DOC.STAGE.1"}));
    EXPECT_EQ(Run(Order("DOC.STAGE.1", 12, '1')), 0);
    const PartReply r = Reply();
    EXPECT_EQ(r.code, kRetrieveReply);
    EXPECT_EQ(r.result, 0u);
    EXPECT_TRUE(DaemonLog("1556").empty());
    EXPECT_EQ(ReadHost(Staged("DOC.STAGE.1")), "staged again");
}

TEST_P(RetrieveOrder, AVolumeThatIsNotOnlineIsRefusedAndTheOperatorTold)
{
    ASSERT_NO_FATAL_FAILURE(StoreThrough("DOC.OFF.1", "offline"));
    ASSERT_NO_FATAL_FAILURE(DestageAndPurge({"DOC.OFF.1"}));
    // A volume no device manager has: the table names one whose label no drive carries.
    LBS_VOLUME *volume =
        LbsFindVolumeByID(10, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
    ASSERT_NE(volume, nullptr);
    std::strcpy(volume->szLabel, "VOLAWAY");
    EXPECT_EQ(Run(Order("DOC.OFF.1", 7)), 0);
    const PartReply r = Reply();
    EXPECT_EQ(r.result, 9936u);
    EXPECT_TRUE(DaemonLog("1556").empty());
    // The notice reaches the operator window through the mounter's queue.
    for (int i = 0; i < 400 && OfflineNotices().empty(); ++i)
        DosSleep(25);
    EXPECT_EQ(OfflineNotices(), std::vector<std::string>{"offline 0 VOLAWAY 43981 4"});
}

TEST_P(RetrieveOrder, ACachedPartIsFoundUnderItsCachedName)
{
    const std::string stamp = "2026-12-18-09.30.00.000000";
    char path[LBS_MAX_PATH + 1];
    ASSERT_EQ(LbsStoreCacheObjectInStagingArea(kStage, 2000, nullptr, "DOC.CACHED.1", stamp.c_str(), "cached", 6, path),
              0);
    PartOrder o = Order("DOC.CACHED.1", 6, '0', '7');
    o.stamp = stamp;
    o.collection = "";
    EXPECT_EQ(Run(o), 0);
    EXPECT_EQ(Reply().result, 0u);
    EXPECT_EQ(Received("R.DOC.CACHED.1"), "cached");
    EXPECT_EQ(Counters(), (Counts{0, 0, 1, 0}));
}

// A hundred parts of 1 byte to 10 MB go the whole way: stored through the
// order, moved to the volume by the destager's pass, their staged copies
// purged by the purger's pass, and retrieved half from staging (brought back
// by a first retrieve) and half from the volume, whole.
TEST_P(RetrieveOrder, HundredPartsAreStoredDestagedPurgedAndRetrievedWhole)
{
    constexpr int kParts = 100;
    const std::vector<std::string> parts = JourneyParts(kParts);
    std::vector<std::string> names;
    for (int i = 0; i < kParts; ++i) {
        names.push_back("DOC.TRIP." + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(StoreThrough(names.back(), parts[i]));
    }
    Destage();
    // The purge starts at once and frees everything it may.
    LBS_STAGING *s = Staging();
    s->usPercentStart = 1;
    s->usPercentStop = 0;
    const LBS_PURGER_LINKS links{nullptr, nullptr, 0};
    ULONG shutdown = 0, disabled = 0, limit = 0;
    HISO requester = nullptr;
    LbsPurgeStagedObjects(&links, control, 0, &shutdown, &disabled, &requester, &limit);
    for (const std::string &n : names) {
        ASSERT_EQ(Row(n).chStatus, LBS_OBJ_ARCHIVED) << n;
        ASSERT_FALSE(fs::exists(Staged(n))) << n << " was not purged";
    }
    for (int i = 0; i < kParts; i += 2) {
        ASSERT_EQ(Run(Order(names[i], static_cast<uint32_t>(parts[i].size()), '1')), 0);
        ASSERT_EQ(Reply().result, 0u) << names[i];
    }
    const Counts before = Counters();
    for (int i = 0; i < kParts; ++i) {
        ASSERT_EQ(Run(Order(names[i], static_cast<uint32_t>(parts[i].size()))), 0);
        ASSERT_EQ(Reply().result, 0u) << names[i];
        EXPECT_TRUE(Received("R." + names[i]) == parts[i]) << names[i] << " came back changed";
    }
    const Counts after = Counters();
    EXPECT_EQ(after.stagedFound - before.stagedFound, kParts / 2u) << "from staging";
    EXPECT_EQ(after.stagedNotFound - before.stagedNotFound, kParts / 2u) << "from the volume";
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RetrieveOrder, KQZ_DB_BACKENDS, BackendName);

} // namespace
