// A session's undecided work on both backends: what the end of transaction
// makes final or undoes, through the dispatch over a session as the library
// server sends it, and what a process that died leaves for the breaker of its
// claims (the recovery's first step).
#include "ordtest.h"
#include "osdbtest.h"

#include "kqzlbwork.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace ordtest;
namespace fs = std::filesystem;

namespace {

constexpr const char *kName = "00001.DOC.PART.1";

class SessionWork : public OsDbTest {
protected:
    void SetUp() override
    {
        OsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(root + "/DRIVES/S/STAGE");
    }
    // A staged file by its drive path and its host path.
    static std::string P() { return "S:\\STAGE\\00001.DOC.PART.1"; }
    std::string Host(const std::string &suffix = "") const
    {
        return root + "/DRIVES/S/STAGE/00001.DOC.PART.1" + suffix;
    }
    void Put(const std::string &suffix, const std::string &content)
    {
        std::ofstream(Host(suffix), std::ios::binary | std::ios::trunc) << content;
        fs::permissions(Host(suffix), fs::perms::owner_read, fs::perm_options::replace);
    }
    std::string Content(const std::string &suffix = "") const
    {
        std::ifstream in(Host(suffix), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
    }
    // The object as a store leaves it: a staged file and its row, journalled.
    void Store(const std::string &content)
    {
        Put("", content);
        ASSERT_EQ(LbsCatalogStoredObject(kName, static_cast<double>(content.size()), 1, 1, 1, 0), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    }
    // A row of the object, or status 0 when it has none.
    LBS_OBJECTROW Row()
    {
        LBS_OBJECTROW row{};
        if (LbsQueryObjectCatalogRetrieve(kName, &row) != 0)
            row.chStatus = 0;
        return row;
    }
    // The discard of a staged object as its processor does it: journal, rename, delete, commit.
    void Discard()
    {
        ASSERT_EQ(LbsRecordSessionRow(kName), 0);
        ASSERT_EQ(LbsRecordSessionWork(LBS_WORK_DELETE, kName, (P() + LBS_SUFFIX_DELETE).c_str(), 0), 0);
        fs::rename(Host(), Host(LBS_SUFFIX_DELETE));
        ASSERT_EQ(LbsDeleteObjectRow(kName), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    }
    // A replace of the staged object by the backup path.
    void Replace(const std::string &content)
    {
        ASSERT_EQ(LbsRecordSessionRow(kName), 0);
        ASSERT_EQ(LbsRecordSessionWork(LBS_WORK_BACKUP, kName, (P() + LBS_SUFFIX_BACKUP).c_str(), 0), 0);
        fs::rename(Host(), Host(LBS_SUFFIX_BACKUP));
        Put("", content);
        ASSERT_EQ(LbsUpdateObjectSize(kName, static_cast<double>(content.size())), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    }
    uint32_t Pending()
    {
        uint32_t n = 0;
        EXPECT_EQ(LbsQuerySessionWork(&n), 0);
        return n;
    }
};

TEST_P(SessionWork, TheLibraryServersCommitKeepsAStoredPartAndItsRollbackRemovesIt)
{
    for (const char flag : {'1', '0'}) {
        Store("stored bytes");
        ASSERT_EQ(LbsRecordStoredObject(kName, P().c_str()), 0);
        EXPECT_EQ(Pending(), 1u);
        ASSERT_EQ(LbsSettleSessionWork(flag, nullptr), 0);
        EXPECT_EQ(Pending(), 0u);
        if (flag == '1') {
            EXPECT_EQ(Content(), "stored bytes");
            EXPECT_EQ(Row().chStatus, 'S');
        } else {
            EXPECT_FALSE(fs::exists(Host()));
            EXPECT_EQ(Row().chStatus, 0);
        }
        std::error_code ec;
        fs::remove(Host(), ec);
        (void)LbsDeleteObjectRow(kName);
        (void)LbsCommitUnitOfWork();
    }
}

TEST_P(SessionWork, ADiscardRolledBackLeavesTheObjectReadableAndACommittedOneLosesIt)
{
    Store("kept bytes");
    const LBS_OBJECTROW before = Row();
    Discard();
    ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
    EXPECT_EQ(Content(), "kept bytes");
    EXPECT_FALSE(fs::exists(Host(LBS_SUFFIX_DELETE)));
    const LBS_OBJECTROW after = Row();
    EXPECT_EQ(after.chStatus, 'S');
    EXPECT_EQ(after.dSize, before.dSize);
    EXPECT_EQ(after.sCollectionId, before.sCollectionId);

    Discard();
    ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
    EXPECT_FALSE(fs::exists(Host()));
    EXPECT_FALSE(fs::exists(Host(LBS_SUFFIX_DELETE)));
    EXPECT_EQ(Row().chStatus, 0);
}

TEST_P(SessionWork, AReplaceRolledBackPutsTheOldContentBackWithoutABackupLeft)
{
    Store("old");
    Replace("new content");
    ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
    EXPECT_EQ(Content(), "old");
    EXPECT_FALSE(fs::exists(Host(LBS_SUFFIX_BACKUP)));
    EXPECT_EQ(Row().dSize, 3.0);
    // The staged file stays read-only: a writable one would be the purger's.
    EXPECT_EQ(fs::status(Host()).permissions() & fs::perms::owner_write, fs::perms::none);

    Replace("new content");
    ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
    EXPECT_EQ(Content(), "new content");
    EXPECT_FALSE(fs::exists(Host(LBS_SUFFIX_BACKUP)));
    EXPECT_EQ(Row().dSize, 11.0);
}

TEST_P(SessionWork, AnObjectStoredAndDiscardedInOneUnitIsGoneWhenTheUnitIsUndone)
{
    Store("short-lived");
    ASSERT_EQ(LbsRecordStoredObject(kName, P().c_str()), 0);
    Discard();
    ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
    EXPECT_FALSE(fs::exists(Host()));
    EXPECT_FALSE(fs::exists(Host(LBS_SUFFIX_DELETE)));
    EXPECT_EQ(Row().chStatus, 0);
}

// The destager may copy an undecided part to a volume: its undo leaves the volume
// file to the migrator's discard rather than to nobody.
TEST_P(SessionWork, AStoreUndoneAfterItsPartWasDestagedLeavesADiscardedRow)
{
    Store("destaged");
    ASSERT_EQ(LbsRecordStoredObject(kName, P().c_str()), 0);
    ASSERT_EQ(Sql(std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_VOLUMEID = 5, OBJ_FILENAME = 'AB.CDE' "
                              "WHERE OBJ_OBJECTNAME = '") +
                  kName + "'"),
              kqz::sql::kOk);
    ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
    EXPECT_FALSE(fs::exists(Host()));
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS = 'D' AND OBJ_VOLUMEID = 5 "
                                 "AND OBJ_OBJECTNAME = '") +
                     kName + "'"),
              1);
}

TEST_P(SessionWork, AJournalRecordThatDoesNotFitItsKindIsRefused)
{
    struct Case {
        const char *what;
        uint16_t kind;
        const char *name;
        std::string path;
    };
    const Case cases[] = {
        {"a backup under the delete suffix", LBS_WORK_BACKUP, kName, P() + LBS_SUFFIX_DELETE},
        {"a suffix alone", LBS_WORK_RENAME, kName, LBS_SUFFIX_RENAME},
        {"a new file without a path", LBS_WORK_NEWFILE, kName, ""},
        {"a kind of the claims", LBS_CLAIM_CREATED, kName, P()},
        {"a kind past the last", LBS_WORK_DROPFILE + 1, kName, P()},
        {"a row image given as a path", LBS_WORK_OLDROW, kName, P()},
        {"a name over 44 characters", LBS_WORK_NEWFILE, "N2345678901234567890123456789012345678901234X", P()},
        {"a path over 254 characters", LBS_WORK_DROPFILE, kName, "S:\\" + std::string(260, 'A')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LbsRecordSessionWork(c.kind, c.name, c.path.c_str(), 0), LBS_SQL_NOT_POSITIONED) << c.what;
    EXPECT_EQ(Pending(), 0u);
}

// A processor that died with undecided work: whoever breaks its claims undoes it.
TEST_P(SessionWork, TheWorkOfAProcessThatDiedIsUndoneWhenItsClaimsAreBroken)
{
    const pid_t child = ForkChild([&] {
        if (OpenDb() != kqz::sql::kOk)
            return 1;
        Put("", "orphan");
        if (LbsCatalogStoredObject(kName, 6, 1, 1, 1, 0) != 0 || LbsCommitUnitOfWork() != 0)
            return 2;
        return LbsRecordStoredObject(kName, P().c_str()) == 0 ? 0 : 3;
    });
    ASSERT_EQ(WaitChild(child), 0);
    ASSERT_EQ(Row().chStatus, 'S');
    uint32_t broken = 0;
    ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
    EXPECT_EQ(broken, 1u);
    EXPECT_FALSE(fs::exists(Host()));
    EXPECT_EQ(Row().chStatus, 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
}

// A processor killed around the commit of a store, and what the breakers make of
// its work: on PostgreSQL the commit lands after the process is gone, while the
// database still runs it; the process has not ended for its claims until then, so
// that the undo comes after what the commit brings and nothing is left behind it.
TEST_P(SessionWork, AStoreWhoseCommitOutlivesItsProcessIsUndoneOnceItsSessionHasEnded)
{
    const bool postgres = GetParam() == kqz::sql::Backend::kPostgres;
    constexpr int kCommitSeconds = 2;
    if (postgres) {
        ASSERT_EQ(Sql("CREATE FUNCTION kqz_slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                      "'BEGIN PERFORM pg_sleep(" +
                      std::to_string(kCommitSeconds) + "); RETURN NULL; END'"),
                  kqz::sql::kOk);
    }
    const struct {
        const char *what;
        bool inCommit; // killed while the database runs its commit
    } cases[] = {{"killed after its commit", false}, {"killed in its commit", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inCommit && !postgres)
            continue; // a commit of SQLite ends with its process
        if (c.inCommit) {
            ASSERT_EQ(Sql("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER INSERT ON BASE_OBJECTS DEFERRABLE "
                          "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kqz_slow_commit()"),
                      kqz::sql::kOk);
        }
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = ForkChild([&] {
            close(ready[0]);
            if (kqz::lbdb::StartUsingObjectTarget(target) != kqz::sql::kOk)
                return 1;
            const long backend = postgres ? Scalar("SELECT pg_backend_pid()") : 0;
            Put("", "in flight");
            if (LbsCatalogStoredObject(kName, 9, 1, 1, 1, 0) != 0 || LbsRecordStoredObject(kName, P().c_str()) != 0)
                return 2;
            if (write(ready[1], &backend, sizeof backend) != static_cast<ssize_t>(sizeof backend))
                return 3;
            if (LbsCommitUnitOfWork() != 0)
                return 4;
            ::kill(::getpid(), SIGKILL);
            return 5;
        });
        close(ready[1]);
        long backend = 0;
        ASSERT_EQ(read(ready[0], &backend, sizeof backend), static_cast<ssize_t>(sizeof backend));
        close(ready[0]);
        if (c.inCommit) {
            // Killed once the database sleeps in its commit.
            const std::string sleeping =
                "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + std::to_string(backend) +
                " AND wait_event = 'PgSleep'";
            for (int i = 0; i < 500 && Scalar(sleeping) != 1; ++i)
                DosSleep(10);
            ASSERT_EQ(Scalar(sleeping), 1);
            ::kill(child, SIGKILL);
        }
        ASSERT_EQ(WaitChild(child), 128 + SIGKILL);
        BOOL32 ended = 1;
        uint32_t broken = 9;
        if (c.inCommit) {
            // Its work is not the breakers' yet, whoever breaks.
            ASSERT_EQ(LbsBreakClaimsOfEndedProcess(static_cast<uint32_t>(child), &ended, &broken), 0);
            EXPECT_FALSE(ended);
            ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
            EXPECT_EQ(broken, 0u);
            uint32_t running = 0;
            EXPECT_EQ(LbsWaitForEndedSessions(0, &running), LBS_SQL_TIMEOUT);
            EXPECT_EQ(running, 1u);
        }
        // Even an idle session takes the database a moment to end.
        uint32_t running = 9;
        ASSERT_EQ(LbsWaitForEndedSessions(30000, &running), 0);
        EXPECT_EQ(running, 0u);
        EXPECT_EQ(Row().chStatus, 'S') << "the commit landed";
        if (c.inCommit) {
            ASSERT_EQ(Sql("DROP TRIGGER kqz_slow_commit ON BASE_OBJECTS"), kqz::sql::kOk);
        }
        ASSERT_EQ(LbsBreakClaimsOfEndedProcess(static_cast<uint32_t>(child), &ended, &broken), 0);
        EXPECT_TRUE(ended);
        EXPECT_EQ(broken, 1u);
        EXPECT_EQ(Row().chStatus, 0);
        EXPECT_FALSE(fs::exists(Host()));
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    }
}

// The end of transaction through the dispatch, as the library server sends it.
class EndOfTransaction : public SessionWork {
protected:
    void SetUp() override
    {
        SessionWork::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_TRUE(pair.Open("ENDTEST"));
    }
    void TearDown() override
    {
        pair.Close();
        RunProgram("KQZOLIIK");
        SessionWork::TearDown();
    }
    static Bytes Order(char flag, uint16_t sender)
    {
        LBS_ENDTRANS_ORDER o;
        std::memset(&o, 0, sizeof o);
        LsWriteOrderHeader(&o.hdr, sizeof o, sender, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
        o.lStopwatch = 0x01020304;
        o.chCommit = flag;
        Bytes body(sizeof o);
        LsEncodeLbsEndTransOrder(&o, body.data());
        return body;
    }
    SessionPair pair;
};

TEST_P(EndOfTransaction, IsAnswered1154With0AndSettlesTheWorkByItsFlag)
{
    struct Case {
        const char *what;
        bool stored;
        char flag;
        bool kept;
    };
    const Case cases[] = {
        {"nothing stored before", false, '1', false},
        {"a commit", true, '1', true},
        {"a rollback", true, '0', false},
        {"a flag of neither", true, 'X', false},
    };
    for (const Case &c : cases) {
        if (c.stored) {
            Store("unit bytes");
            ASSERT_EQ(LbsRecordStoredObject(kName, P().c_str()), 0);
        }
        const Bytes order = Order(c.flag, 0x0305);
        Bytes reply;
        EXPECT_EQ(pair.Run(order, false, &reply), 0) << c.what;
        ASSERT_EQ(reply.size(), LBS_ENDTRANS_REPLY_MSG_SIZE) << c.what;
        LBS_ENDTRANS_REPLY r;
        LsDecodeLbsEndTransReply(reply.data() + sizeof(ISOMSGHDR), &r);
        EXPECT_EQ(r.hdr.usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTransReply)) << c.what;
        EXPECT_EQ(r.hdr.usOrderNum, 0x0305) << c.what;
        EXPECT_EQ(r.lResult, 0) << c.what;
        // The library server's stopwatch value comes back as its bytes went.
        EXPECT_EQ(0, std::memcmp(reply.data() + sizeof(ISOMSGHDR) + 82, order.data() + 10, 4)) << c.what;
        EXPECT_EQ(Row().chStatus, c.kept ? 'S' : 0) << c.what;
        EXPECT_EQ(fs::exists(Host()), c.kept) << c.what;
        EXPECT_EQ(Pending(), 0u) << c.what;
        std::error_code ec;
        fs::remove(Host(), ec);
        (void)LbsDeleteObjectRow(kName);
        (void)LbsCommitUnitOfWork();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionWork, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, EndOfTransaction, KQZ_DB_BACKENDS, BackendName);

} // namespace
