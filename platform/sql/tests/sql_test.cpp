// The database layer on one backend: result codes, fixed-width text, time stamps, LIKE,
// units of work across threads and processes.
#include "kqz/ascii.h"
#include "sqltest.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kqz::sql;

namespace {

// Waits up to ms for one byte on fd; every wait of these tests is bounded.
bool ReadByte(int fd, int ms = 20000)
{
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1;
}

const char *kSchema[] = {
    "CREATE TABLE PARENT (ID INTEGER NOT NULL, NAME CHAR(16) NOT NULL, NOTE VARCHAR(10), "
    "SMALL SMALLINT, TS TIMESTAMP, PRIMARY KEY(ID))",
    "CREATE UNIQUE INDEX PARENTNAME ON PARENT(NAME)",
    "CREATE TABLE CHILD (ID INTEGER NOT NULL, PID INTEGER NOT NULL, PRIMARY KEY(ID), "
    "FOREIGN KEY(PID) REFERENCES PARENT ON DELETE RESTRICT)",
};

const StatementText kInsertParent("INSERT INTO PARENT (ID, NAME, NOTE, SMALL, TS) "
                                  "VALUES (?, ?, ?, ?, CURRENT TIMESTAMP)");
const StatementText kSelectByName("SELECT ID, NAME, TS FROM PARENT WHERE NAME = ?");
const StatementText kSelectById("SELECT NAME, NOTE FROM PARENT WHERE ID = ?");
const StatementText kSelectLike("SELECT ID FROM PARENT WHERE NAME LIKE ? ORDER BY ID");
const StatementText kUpdateNote("UPDATE PARENT SET NOTE = ? WHERE ID = ?");
const StatementText kMaxId("SELECT MAX(ID) FROM CHILD");
const StatementText kCount("SELECT COUNT(*) FROM PARENT");
const StatementText kNameLength("SELECT length(NAME) FROM PARENT WHERE ID = ?");

class SqlTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *s : kSchema)
            ASSERT_EQ(ExecuteImmediate(s), kOk) << s << ": " << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
    }

    static int32_t Insert(int id, std::string_view name, std::string_view note = "n", int small = 1)
    {
        Query q(kInsertParent);
        q.BindInt(1, id);
        q.BindChar(2, name, 16);
        q.BindVarchar(3, note);
        q.BindInt(4, small);
        return q.Execute();
    }

    static std::string Note(int id)
    {
        Query q(kSelectById);
        q.BindInt(1, id);
        char note[11] = "";
        char name[16];
        if (q.SelectOne() != kOk)
            return "<none>";
        q.GetChar(0, name, sizeof name);
        q.GetVarchar(1, note, sizeof note);
        return note;
    }

    static int Count()
    {
        Query q(kCount);
        int32_t n = -1;
        if (q.SelectOne() == kOk)
            q.GetInt(0, n);
        return n;
    }
};

TEST_P(SqlTest, ResultCodesAreTheOnesCallersTest)
{
    ASSERT_EQ(Insert(1, "Top Folder"), kOk);
    EXPECT_EQ(LastSqlca().rows, 1);
    ASSERT_EQ(Insert(2, "Second"), kOk);

    struct Case {
        const char *what;
        const char *sql;
        int32_t code;
    } cases[] = {
        {"duplicate primary key", "INSERT INTO PARENT (ID, NAME) VALUES (1, 'Other')", kDuplicateKey},
        {"duplicate unique index", "INSERT INTO PARENT (ID, NAME) VALUES (3, 'Second')", kDuplicateKey},
        {"update of no row", "UPDATE PARENT SET NOTE = 'x' WHERE ID = 99", kNotFound},
        {"delete of no row", "DELETE FROM PARENT WHERE ID = 99", kNotFound},
        {"insert from an empty select", "INSERT INTO CHILD SELECT ID, ID FROM PARENT WHERE ID > 50", kNotFound},
        {"child of a missing parent", "INSERT INTO CHILD (ID, PID) VALUES (1, 77)", kForeignKeyInsert},
        {"varchar over its width", "UPDATE PARENT SET NOTE = '12345678901' WHERE ID = 1", kValueTooLong},
        {"char over its width", "INSERT INTO PARENT (ID, NAME) VALUES (5, '12345678901234567')", kValueTooLong},
        {"smallint out of range", "UPDATE PARENT SET SMALL = 40000 WHERE ID = 1", kValueOutOfRange},
        {"time stamp of the wrong form", "UPDATE PARENT SET TS = '2020-01-01' WHERE ID = 1", kValueTooLong},
        {"null into not null", "INSERT INTO PARENT (ID, NAME) VALUES (6, NULL)", kNullNotAllowed},
        {"syntax", "INSERT INTO PARENT VALUES (", kSyntaxError},
        {"unknown table", "DELETE FROM NOSUCHTABLE", kUndefinedObject},
        {"unknown column", "UPDATE PARENT SET NOSUCH = 1", kUndefinedColumn},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExecuteImmediate(c.sql), c.code) << c.what << ": " << LastSqlca().message;
        EXPECT_EQ(LastSqlca().sqlcode, c.code) << c.what;
    }

    // A failed statement undoes itself only: the unit of work keeps the two rows.
    EXPECT_TRUE(InUnitOfWork());
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Count(), 2);

    ASSERT_EQ(ExecuteImmediate("INSERT INTO CHILD (ID, PID) VALUES (1, 2)"), kOk);
    EXPECT_EQ(ExecuteImmediate("DELETE FROM PARENT WHERE ID = 2"), kForeignKeyDelete);

    {
        Query q(kSelectById);
        q.BindInt(1, 99);
        EXPECT_EQ(q.SelectOne(), kNotFound);
    }
    {
        // MAX over no rows is NULL: without an indicator that is -305, with one it is -1.
        ASSERT_EQ(ExecuteImmediate("DELETE FROM CHILD"), kOk);
        Query q(kMaxId);
        ASSERT_EQ(q.SelectOne(), kOk);
        int32_t v = 7;
        EXPECT_EQ(q.GetInt(0, v), kNullWithoutIndicator);
        EXPECT_EQ(v, 7);
        int16_t ind = 0;
        EXPECT_EQ(q.GetInt(0, v, &ind), kOk);
        EXPECT_EQ(ind, -1);
    }
    {
        Query q(kSelectLike);
        q.BindVarchar(1, "%");
        int32_t id = 0;
        EXPECT_EQ(q.SelectOne(), kMoreThanOneRow);
        (void)id;
    }
}

TEST_P(SqlTest, StatementTextLimit)
{
    ASSERT_EQ(Insert(1, "x"), kOk);
    std::string head = "UPDATE PARENT SET NOTE = 'y' WHERE ID = 1";
    std::string exact = head + std::string(kMaxStatementText - head.size(), ' ');
    ASSERT_EQ(exact.size(), kMaxStatementText);
    EXPECT_EQ(ExecuteImmediate(exact), kOk);
    EXPECT_EQ(LastSqlca().rows, 1);
    EXPECT_EQ(ExecuteImmediate(exact + " "), kStatementTooLong);
    // Nothing ran, and the communication area still tells of the last statement.
    EXPECT_EQ(LastSqlca().sqlcode, kOk);
    EXPECT_EQ(LastSqlca().rows, 1);
}

TEST_P(SqlTest, FixedWidthTextIsTrimmedInAndPaddedOut)
{
    ASSERT_EQ(Insert(1, "Top Folder      "), kOk);
    ASSERT_EQ(Insert(2, "                "), kOk);
    ASSERT_EQ(Insert(3, std::string_view("Nul\0ended", 9)), kOk);

    for (std::string_view key : {std::string_view("Top Folder"), std::string_view("Top Folder      ")}) {
        Query q(kSelectByName);
        q.BindChar(1, key, 16);
        ASSERT_EQ(q.SelectOne(), kOk) << "key [" << key << "]";
        char name[16];
        ASSERT_EQ(q.GetChar(1, name, sizeof name), kOk);
        EXPECT_EQ(std::string(name, 16), "Top Folder      ");
        char ts[26];
        ASSERT_EQ(q.GetChar(2, ts, sizeof ts), kOk);
        EXPECT_TRUE(std::regex_match(std::string(ts, 26), std::regex(R"(\d{4}-\d\d-\d\d-\d\d\.\d\d\.\d\d\.\d{6})")))
            << std::string(ts, 26);
    }
    struct Case {
        int id;
        int length;
    } cases[] = {{1, 10}, {2, 1}, {3, 3}};
    for (const auto &c : cases) {
        Query q(kNameLength);
        q.BindInt(1, c.id);
        int32_t n = 0;
        ASSERT_EQ(q.SelectOne(), kOk);
        q.GetInt(0, n);
        EXPECT_EQ(n, c.length) << "row " << c.id;
    }
}

TEST_P(SqlTest, LikeIsCaseSensitive)
{
    ASSERT_EQ(Insert(1, "Top Folder"), kOk);
    ASSERT_EQ(Insert(2, "top folder"), kOk);
    Query q(kSelectLike);
    q.BindVarchar(1, "Top%");
    ASSERT_EQ(q.Open(), kOk);
    int32_t id = 0;
    ASSERT_EQ(q.Fetch(), kOk);
    q.GetInt(0, id);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(q.Fetch(), kNotFound);
    q.Close();
}

TEST_P(SqlTest, TranslateUpperCasesForSearchesThatIgnoreCase)
{
    ASSERT_EQ(Insert(1, "Top Folder"), kOk);
    ASSERT_EQ(Insert(2, "top folder"), kOk);
    ASSERT_EQ(Insert(3, "Topfolder"), kOk);
    ASSERT_EQ(ExecuteImmediate("UPDATE PARENT SET NOTE = NULL WHERE ID = 2"), kOk);
    static const StatementText kSame("SELECT ID, TRANSLATE(NAME), TRANSLATE(NOTE) FROM PARENT "
                                     "WHERE TRANSLATE(NAME) = TRANSLATE(?) ORDER BY ID");
    for (const char *key : {"TOP FOLDER", "toP FoldeR"}) {
        Query q(kSame);
        q.BindChar(1, key, 16);
        ASSERT_EQ(q.Open(), kOk);
        std::vector<int> ids;
        while (q.Fetch() == kOk) {
            int32_t id = 0;
            char upper[17] = "";
            q.GetInt(0, id);
            q.GetVarchar(1, upper, sizeof upper);
            EXPECT_STREQ(upper, "TOP FOLDER");
            EXPECT_EQ(q.IsNull(2), id == 2) << "a NULL stays NULL";
            ids.push_back(id);
        }
        EXPECT_EQ(ids, (std::vector<int>{1, 2})) << key;
    }
}

TEST_P(SqlTest, RollbackUndoesTheUnitOfWork)
{
    ASSERT_EQ(Insert(1, "kept"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_FALSE(InUnitOfWork());
    ASSERT_EQ(Insert(2, "gone"), kOk);
    Query u(kUpdateNote);
    u.BindVarchar(1, "changed");
    u.BindInt(2, 1);
    ASSERT_EQ(u.Execute(), kOk);
    ASSERT_EQ(Rollback(), kOk);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Note(1), "n");
}

TEST_P(SqlTest, AStatementThatCannotBePreparedLeavesTheUnitUsable)
{
    static const StatementText missing("SELECT X FROM NOSUCHTABLE WHERE X = ?");
    ASSERT_EQ(Insert(1, "kept"), kOk);
    {
        Query q(missing);
        q.BindInt(1, 1);
        EXPECT_EQ(q.SelectOne(), kUndefinedObject);
    }
    ASSERT_EQ(Insert(2, "also kept"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Count(), 2);
}

TEST_P(SqlTest, DefinitionsRollBackWithTheUnit)
{
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE T1 (A INTEGER)"), kOk);
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE T2 (A INTEGER)"), kOk);
    ASSERT_NE(ExecuteImmediate("CREATE TABLE T3 (A NOSUCHTYPE("), kOk);
    ASSERT_EQ(Rollback(), kOk);
    EXPECT_EQ(ExecuteImmediate("DELETE FROM T1"), kUndefinedObject);
}

TEST_P(SqlTest, EachThreadHasItsOwnConnection)
{
    ASSERT_EQ(Insert(1, "mine"), kOk); // uncommitted on this thread
    int seen = -1;
    int32_t other_rc = -1;
    uint64_t before = StatementCount();
    std::thread t([&] {
        if (OpenDb(200) != kOk)
            return;
        seen = Count();
        // The same key waits for this thread's unit of work, then gives up.
        other_rc = Insert(1, "theirs");
        StopUsing();
    });
    t.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(other_rc, kBusy);
    EXPECT_EQ(StatementCount(), before); // the other thread's statements were its own
    EXPECT_TRUE(InUnitOfWork());
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Count(), 1);
}

// Two processes, each with a unit of work: the second reads the last committed state
// while the first holds its change, its own change waits, and it goes on once the first
// commits.
TEST_P(SqlTest, TwoProcessesUnitsOfWork)
{
    ASSERT_EQ(Insert(1, "row", "before"), kOk);
    ASSERT_EQ(Commit(), kOk);
    StopUsing();

    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t first = ForkChild([&] {
        if (OpenDb() != kOk)
            return 1;
        Query u(kUpdateNote);
        u.BindVarchar(1, "first");
        u.BindInt(2, 1);
        if (u.Execute() != kOk)
            return 2;
        char c = 'u';
        if (write(done[1], &c, 1) != 1)
            return 3;
        if (!ReadByte(go[0]))
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Commit() == kOk ? 0 : 5;
    });
    if (!ReadByte(done[0])) {
        kill(first, SIGKILL);
        WaitChild(first);
        FAIL() << "the first process did not change its row";
    }

    pid_t second = ForkChild([&] {
        if (OpenDb(200) != kOk)
            return 11;
        if (Note(1) != "before")
            return 12;
        // Past the short time-out the change is refused and nothing is lost.
        Query u(kUpdateNote);
        u.BindVarchar(1, "second");
        u.BindInt(2, 1);
        if (u.Execute() != kBusy)
            return 13;
        StopUsing();
        if (OpenDb(20000) != kOk)
            return 14;
        char g = 'g';
        if (write(go[1], &g, 1) != 1)
            return 15;
        Query v(kUpdateNote);
        v.BindVarchar(1, "second");
        v.BindInt(2, 1);
        int32_t rc = v.Execute(); // waits for the first's commit
        if (rc != kOk)
            return 16;
        return Commit() == kOk ? 0 : 17;
    });
    EXPECT_EQ(WaitChild(second), 0);
    char g = 'g';
    EXPECT_EQ(write(go[1], &g, 1), 1); // frees the first even when the second failed early
    EXPECT_EQ(WaitChild(first), 0);
    ASSERT_EQ(OpenDb(), kOk);
    EXPECT_EQ(Note(1), "second");
}

TEST_P(SqlTest, KilledProcessLeavesTheDatabaseAsBeforeItsUnit)
{
    ASSERT_EQ(Insert(1, "row", "before"), kOk);
    ASSERT_EQ(Commit(), kOk);
    StopUsing();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = ForkChild([&] {
        if (OpenDb() != kOk)
            return 1;
        if (Insert(2, "half") != kOk)
            return 2;
        Query u(kUpdateNote);
        u.BindVarchar(1, "during");
        u.BindInt(2, 1);
        if (u.Execute() != kOk)
            return 3;
        char c = 'r';
        if (write(ready[1], &c, 1) != 1)
            return 4;
        std::this_thread::sleep_for(std::chrono::seconds(20)); // the parent kills it first
        return 5;
    });
    bool ready_seen = ReadByte(ready[0]);
    kill(child, SIGKILL);
    EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
    ASSERT_TRUE(ready_seen);
    ASSERT_EQ(OpenDb(2000), kOk);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Note(1), "before");
    EXPECT_EQ(Insert(3, "after"), kOk); // the dead unit's locks are gone
    EXPECT_EQ(Commit(), kOk);
}

// However a unit of work ends, a writer of another thread gets in at once: a writer's
// turn that outlived its unit would hold every other writer of the database up to its
// lock time-out. This thread stays alive throughout, so that a turn it kept is not
// handed on by its end.
TEST_P(SqlTest, EveryEndOfAUnitLetsTheNextWriterIn)
{
    struct Case {
        const char *name;
        std::function<int32_t()> end;
    };
    const Case cases[] = {
        {"commit", [] { return Commit(); }},
        {"rollback", [] { return Rollback(); }},
        {"a failed statement, then commit",
         [] { return Insert(1, "again") == kDuplicateKey ? Commit() : kSystemError; }},
        {"the connection closed",
         [this] {
             StopUsing();
             return OpenDb();
         }},
    };
    ASSERT_EQ(Insert(1, "first"), kOk);
    ASSERT_EQ(Commit(), kOk);
    int key = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int mine = key++, their_key = key++;
        ASSERT_EQ(Insert(mine, "mine" + std::to_string(mine)), kOk);
        ASSERT_EQ(c.end(), kOk) << LastSqlca().message;
        int32_t theirs = -1;
        std::thread t([&] {
            if (OpenDb(200) != kOk)
                return;
            theirs = Insert(their_key, "theirs" + std::to_string(their_key));
            if (theirs == kOk)
                theirs = Commit();
            StopUsing();
        });
        t.join();
        EXPECT_EQ(theirs, kOk);
    }
}

// The writers of one database wait for each other, never for those of another one.
TEST_P(SqlTest, AWriterOfAnotherDatabaseDoesNotWait)
{
    if (GetParam() != Backend::kSQLite)
        GTEST_SKIP() << "a database of its own is a file of its own on SQLite";
    ASSERT_EQ(Insert(1, "held"), kOk); // this thread's unit stays open
    Target other = target;
    other.sqlite_path = root + "/other.db";
    other.create = true;
    other.lock_timeout_ms = 200;
    int32_t theirs = -1;
    std::thread t([&] {
        if (Open(other) != kOk)
            return;
        theirs = ExecuteImmediate("CREATE TABLE OTHER (A INTEGER)");
        if (theirs == kOk)
            theirs = Commit();
        StopUsing();
    });
    t.join();
    EXPECT_EQ(theirs, kOk);
    EXPECT_EQ(Commit(), kOk);
}

// SQLite's own file system with the syncs of WAL files counted: at each, a connection of
// its own tries for the database's write lock, to tell whether the sync keeps other
// writers out. Files opened while it is the default are watched.
class LogSyncWatch {
public:
    explicit LogSyncWatch(const std::string &db_path)
    {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "kqzlogsyncwatch";
        vfs_.xOpen = Open;
        the_ = this;
        sqlite3_vfs_register(&vfs_, 1);
        if (sqlite3_open_v2(db_path.c_str(), &probe_, SQLITE_OPEN_READWRITE, base_->zName) != SQLITE_OK)
            probe_ = nullptr;
    }
    ~LogSyncWatch()
    {
        sqlite3_close_v2(probe_);
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
        the_ = nullptr;
    }
    bool Ready() const { return probe_ != nullptr; }

    int syncs = 0;           // syncs of a WAL file
    int syncs_lock_held = 0; // of them, while no other writer could take the write lock

private:
    static int Open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *out)
    {
        LogSyncWatch *w = the_;
        const int rc = w->base_->xOpen(w->base_, name, f, flags, out);
        // The file stays the base's own; only its sync goes through here first.
        if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && f->pMethods) {
            if (!w->real_) {
                w->real_ = f->pMethods;
                w->methods_ = *f->pMethods;
                w->methods_.xSync = Sync;
            }
            if (f->pMethods == w->real_)
                f->pMethods = &w->methods_;
        }
        return rc;
    }
    static int Sync(sqlite3_file *f, int flags)
    {
        LogSyncWatch *w = the_;
        ++w->syncs;
        if (sqlite3_exec(w->probe_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
            sqlite3_exec(w->probe_, "ROLLBACK", nullptr, nullptr, nullptr);
        else
            ++w->syncs_lock_held;
        return w->real_->xSync(f, flags);
    }

    static inline LogSyncWatch *the_ = nullptr;
    sqlite3_vfs *base_ = nullptr;
    sqlite3_vfs vfs_{};
    const sqlite3_io_methods *real_ = nullptr;
    sqlite3_io_methods methods_{};
    sqlite3 *probe_ = nullptr;
};

// A commit that returns is on disk: a unit that wrote has its WAL synced before its commit
// returns, and the sync leaves the write lock to the next writer. A unit that wrote nothing
// syncs nothing.
TEST_P(SqlTest, ACommitIsSyncedBeforeItReturnsAndOutsideTheWriteLock)
{
    if (GetParam() != Backend::kSQLite)
        GTEST_SKIP() << "the WAL is SQLite's";
    StopUsing();
    LogSyncWatch watch(target.sqlite_path);
    ASSERT_TRUE(watch.Ready());
    ASSERT_EQ(OpenDb(), kOk);
    struct Case {
        const char *name;
        std::function<bool()> work;
        std::function<int32_t()> end;
        bool synced;
    };
    int key = 100;
    const auto write_row = [&] {
        const int k = key++;
        return Insert(k, "row" + std::to_string(k)) == kOk;
    };
    // The first commit to a new WAL also syncs the WAL's header, inside the lock, as
    // SQLite starts the log afresh.
    ASSERT_TRUE(write_row());
    ASSERT_EQ(Commit(), kOk);
    const Case cases[] = {
        {"rows written, committed", write_row, Commit, true},
        {"a table made, committed", [] { return ExecuteImmediate("CREATE TABLE MADE (A INTEGER)") == kOk; }, Commit,
         true},
        {"rows only read, committed", [] { return Count() >= 0; }, Commit, false},
        {"rows written, rolled back", write_row, Rollback, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.work()) << LastSqlca().message;
        watch.syncs = watch.syncs_lock_held = 0;
        ASSERT_EQ(c.end(), kOk) << LastSqlca().message;
        if (c.synced)
            EXPECT_GE(watch.syncs, 1);
        else
            EXPECT_EQ(watch.syncs, 0);
        EXPECT_EQ(watch.syncs_lock_held, 0);
    }
    StopUsing();
}

// The commits still checkpoint the WAL into the database as it grows, so it does not grow
// without end.
TEST_P(SqlTest, TheLogIsCheckpointedAsCommitsGrowIt)
{
    if (GetParam() != Backend::kSQLite)
        GTEST_SKIP() << "the WAL is SQLite's";
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE BIG (B BLOB)"), kOk);
    ASSERT_EQ(Commit(), kOk);
    // Each commit writes about 25 pages; a checkpoint is due after 1 000.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(ExecuteImmediate("INSERT INTO BIG VALUES (zeroblob(100000))"), kOk) << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
    }
    struct stat st;
    ASSERT_EQ(::stat((target.sqlite_path + "-wal").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 2000 * (4096 + 24)) << "the WAL was not checkpointed";
}

TEST_P(SqlTest, AForkedChildLeavesItsParentsConnectionAlone)
{
    ASSERT_EQ(Insert(1, "parent"), kOk); // the parent's open unit of work
    pid_t child = ForkChild([&] {
        // The inherited connection is not this process's: it is neither used nor closed.
        if (ExecuteImmediate("DELETE FROM PARENT") != kNoConnection)
            return 1;
        if (OpenDb() != kOk)
            return 2;
        if (Count() != 0)
            return 3;
        StopUsing();
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(Count(), 1); // still the parent's session, unit of work and all
    EXPECT_EQ(Commit(), kOk);
}

TEST_P(SqlTest, DescribeGivesDeclaredTypesThatFollowTheUnitOfWork)
{
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE IF NOT EXISTS DT (K SMALLINT, C CHAR(5) NOT NULL, "
                               "V VARCHAR(7), PRIMARY KEY (K))"),
              kOk);
    ASSERT_EQ(Commit(), kOk);
    // The table is there already: nothing changes, its record neither.
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE IF NOT EXISTS DT (K CHAR(3))"), kOk);
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(ExecuteImmediate("DROP TABLE DT"), kOk);
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE DT (K INTEGER, D DATE)"), kOk);
    ASSERT_EQ(Rollback(), kOk);

    std::vector<ColumnDescription> cols;
    ASSERT_EQ(PrepareDynamic("SELECT K, C, V, K + 1 AS E FROM DT WHERE K > ?", cols), kOk);
    ASSERT_EQ(cols.size(), 4u);
    const struct {
        int16_t type, length;
    } want[] = {{kTypeSmallint, 2}, {kTypeChar, 5}, {kTypeVarchar + 1, 7}, {kTypeVarchar + 1, kExpressionLength}};
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].type, want[i].type) << i;
        EXPECT_EQ(cols[i].length, want[i].length) << i;
    }
    ASSERT_EQ(ExecuteImmediate("INSERT INTO DT VALUES (4, 'ab', NULL)"), kOk);
    Query q(kDynamic);
    q.BindInt(1, 3);
    ASSERT_EQ(q.Open(), kOk);
    ASSERT_EQ(q.Fetch(), kOk);
    char e[8] = "";
    ASSERT_EQ(q.GetVarchar(3, e, sizeof e), kOk);
    EXPECT_STREQ(e, "5");
    EXPECT_EQ(q.Fetch(), kNotFound);
    EXPECT_EQ(q.Fetch(), kNotFound);
}

TEST_P(SqlTest, TimesAreEightCharactersAndDescribedAsTimes)
{
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE TM (K INTEGER NOT NULL, T TIME NOT NULL, U TIME, PRIMARY KEY(K))"), kOk)
        << LastSqlca().message;
    const struct {
        const char *row;
        int32_t rc;
    } rows[] = {
        {"1, '12.30.00', NULL", kOk}, {"2, '12.30', NULL", kValueTooLong}, {"3, NULL, '01.02.03'", kNullNotAllowed}};
    for (const auto &r : rows)
        EXPECT_EQ(ExecuteImmediate(std::string("INSERT INTO TM VALUES (") + r.row + ")"), r.rc) << r.row;
    ASSERT_EQ(Commit(), kOk);
    std::vector<ColumnDescription> cols;
    ASSERT_EQ(PrepareDynamic("SELECT T, U FROM TM", cols), kOk);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].type, kTypeTime);
    EXPECT_EQ(cols[1].type, kTypeTime + 1);
    EXPECT_EQ(cols[0].length, 8);
}

TEST_P(SqlTest, DecimalsAreDescribedWithPrecisionAndScaleAndFetchedPacked)
{
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE DEC (K INTEGER NOT NULL, A DECIMAL(7, 2) NOT NULL, B DECIMAL(5), "
                               "PRIMARY KEY(K))"),
              kOk)
        << LastSqlca().message;
    for (const char *row : {"1, 12345.67, -42", "2, -0.05, NULL", "3, 0, 99999", "4, 0.5, 7"})
        ASSERT_EQ(ExecuteImmediate(std::string("INSERT INTO DEC VALUES (") + row + ")"), kOk) << row;
    // The declared range holds on both backends.
    EXPECT_EQ(ExecuteImmediate("INSERT INTO DEC VALUES (5, 123456.78, 0)"), kValueOutOfRange);
    EXPECT_EQ(ExecuteImmediate("INSERT INTO DEC VALUES (5, 1, 100000)"), kValueOutOfRange);
    ASSERT_EQ(Commit(), kOk);

    std::vector<ColumnDescription> cols;
    ASSERT_EQ(PrepareDynamic("SELECT A, B FROM DEC ORDER BY K", cols), kOk);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].type, kTypeDecimal);
    EXPECT_EQ(cols[0].length, 7 | 2 << 8);
    EXPECT_EQ(cols[1].type, kTypeDecimal + 1);
    EXPECT_EQ(cols[1].length, 5);

    const struct {
        std::vector<uint8_t> a, b; // b empty: NULL
    } want[] = {
        {{0x12, 0x34, 0x56, 0x7C}, {0x00, 0x04, 0x2D}},
        {{0x00, 0x00, 0x00, 0x5D}, {}},
        {{0x00, 0x00, 0x00, 0x0C}, {0x99, 0x99, 0x9C}},
        {{0x00, 0x00, 0x05, 0x0C}, {0x00, 0x00, 0x7C}},
    };
    Query q(kDynamic);
    ASSERT_EQ(q.Open(), kOk);
    for (const auto &w : want) {
        ASSERT_EQ(q.Fetch(), kOk);
        uint8_t a[4], b[3] = {0xEE, 0xEE, 0xEE};
        int16_t ind = 0;
        ASSERT_EQ(q.GetDecimal(0, a, 7, 2), kOk);
        EXPECT_EQ(std::vector<uint8_t>(a, a + 4), w.a);
        // Read with fewer digits than the value needs: refused, not cut.
        uint8_t small[2];
        if (&w == &want[0]) {
            EXPECT_EQ(q.GetDecimal(0, small, 3, 2), kValueOutOfRange);
        }
        ASSERT_EQ(q.GetDecimal(1, b, 5, 0, &ind), kOk);
        if (w.b.empty()) {
            EXPECT_EQ(ind, -1);
            EXPECT_EQ(q.GetDecimal(1, b, 5, 0), kNullWithoutIndicator);
        } else {
            EXPECT_EQ(ind, 0);
            EXPECT_EQ(std::vector<uint8_t>(b, b + 3), w.b);
        }
    }
    EXPECT_EQ(q.Fetch(), kNotFound);
}

TEST_P(SqlTest, FloatsAreDescribedAndKeepEveryWholeByteCount)
{
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE FLT (K INTEGER NOT NULL, F FLOAT NOT NULL, PRIMARY KEY(K))"), kOk)
        << LastSqlca().message;
    // Byte counts past 32 bits and past the 15 digits a text form would keep.
    const double values[] = {0.0, 1536.0, 4294967296.0 * 1024, 9007199254740991.0, 0.1};
    StatementText insert("INSERT INTO FLT (K, F) VALUES (?, ?)");
    for (int k = 0; k < 5; ++k) {
        Query q(insert);
        q.BindInt(1, k);
        q.BindDouble(2, values[k]);
        ASSERT_EQ(q.Execute(), kOk) << LastSqlca().message;
    }
    ASSERT_EQ(Commit(), kOk);
    std::vector<ColumnDescription> cols;
    ASSERT_EQ(PrepareDynamic("SELECT F, F * 2 FROM FLT ORDER BY K", cols), kOk);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].type, kTypeFloat);
    EXPECT_EQ(cols[1].type, kTypeVarchar + 1); // an expression
    Query q(kDynamic);
    ASSERT_EQ(q.Open(), kOk);
    for (double v : values) {
        ASSERT_EQ(q.Fetch(), kOk);
        double got = -1, twice = -1;
        ASSERT_EQ(q.GetDouble(0, got), kOk);
        ASSERT_EQ(q.GetDouble(1, twice), kOk);
        EXPECT_EQ(got, v);
        EXPECT_EQ(twice, v * 2);
    }
    EXPECT_EQ(q.Fetch(), kNotFound);
    // A single-row select keeps the value exactly too; an integer reads as a double.
    StatementText one("SELECT F, K FROM FLT WHERE K = 3");
    Query s(one);
    ASSERT_EQ(s.SelectOne(), kOk);
    double f = 0, k = 0;
    ASSERT_EQ(s.GetDouble(0, f), kOk);
    ASSERT_EQ(s.GetDouble(1, k), kOk);
    EXPECT_EQ(f, 9007199254740991.0);
    EXPECT_EQ(k, 3.0);
}

// A column added to a table with rows: the rows take its default, its declared type is
// described and kept as a CREATE TABLE keeps it, and a rolled-back addition leaves nothing.
TEST_P(SqlTest, AnAddedColumnHoldsItsDefaultInEarlierRowsAndIsDeclared)
{
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE AC (K INTEGER NOT NULL, PRIMARY KEY(K))"), kOk) << LastSqlca().message;
    ASSERT_EQ(ExecuteImmediate("INSERT INTO AC VALUES (1)"), kOk);
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(ExecuteImmediate("ALTER TABLE AC ADD COLUMN S SMALLINT NOT NULL DEFAULT 0"), kOk) << LastSqlca().message;
    ASSERT_EQ(ExecuteImmediate("ALTER TABLE AC ADD V INTEGER NOT NULL DEFAULT 7"), kOk) << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(ExecuteImmediate("ALTER TABLE AC ADD COLUMN W CHAR(3) NOT NULL DEFAULT 'x'"), kOk);
    ASSERT_EQ(Rollback(), kOk);

    std::vector<ColumnDescription> cols;
    EXPECT_EQ(PrepareDynamic("SELECT W FROM AC", cols), kUndefinedColumn);
    ASSERT_EQ(PrepareDynamic("SELECT K, S, V FROM AC", cols), kOk);
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[1].type, kTypeSmallint);
    EXPECT_EQ(cols[2].type, kTypeInteger);
    Query q(kDynamic);
    ASSERT_EQ(q.Open(), kOk);
    ASSERT_EQ(q.Fetch(), kOk);
    int16_t small = -1;
    int32_t whole = -1;
    ASSERT_EQ(q.GetSmall(1, small), kOk);
    ASSERT_EQ(q.GetInt(2, whole), kOk);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(whole, 7);
    q.Close();
    // The added SMALLINT keeps its range on both backends.
    EXPECT_NE(ExecuteImmediate("INSERT INTO AC VALUES (2, 40000, 1)"), kOk);
    Rollback();
    EXPECT_EQ(ExecuteImmediate("INSERT INTO AC VALUES (2, 300, 1)"), kOk);
    ASSERT_EQ(Commit(), kOk);
}

// A table made anew in one unit of work keeps the references other tables hold to it and
// its own indexes; a referencing row whose parent did not come back refuses the unit.
TEST_P(SqlTest, ATableMadeAnewKeepsWhatDependsOnIt)
{
    const char *parent = "CREATE TABLE PAR (ID INTEGER NOT NULL, S INTEGER NOT NULL, PRIMARY KEY(ID))";
    ASSERT_EQ(ExecuteImmediate(parent), kOk) << LastSqlca().message;
    ASSERT_EQ(ExecuteImmediate("CREATE INDEX PAR_S ON PAR (S)"), kOk) << LastSqlca().message;
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE KID (PID INTEGER NOT NULL, "
                               "FOREIGN KEY (PID) REFERENCES PAR ON DELETE RESTRICT)"),
              kOk)
        << LastSqlca().message;
    ASSERT_EQ(ExecuteImmediate("INSERT INTO PAR VALUES (1, 10), (2, 20)"), kOk);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO KID VALUES (1)"), kOk);
    ASSERT_EQ(Commit(), kOk);

    // Made anew with its rows: the reference holds again, the index is back.
    auto remake = [&](const char *rows) {
        std::vector<std::string> kept;
        EXPECT_EQ(ExecuteImmediate("CREATE TABLE KEEP (ID INTEGER NOT NULL, S INTEGER NOT NULL)"), kOk);
        EXPECT_EQ(ExecuteImmediate(std::string("INSERT INTO KEEP SELECT * FROM PAR ") + rows), kOk);
        EXPECT_EQ(DropTableKeepingDependents("PAR", kept), kOk) << LastSqlca().message;
        EXPECT_EQ(ExecuteImmediate(parent), kOk) << LastSqlca().message;
        EXPECT_EQ(ExecuteImmediate("INSERT INTO PAR SELECT * FROM KEEP"), kOk);
        EXPECT_EQ(ExecuteImmediate("DROP TABLE KEEP"), kOk);
        int32_t rc = RestoreDependents(kept);
        return rc == kOk ? Commit() : rc;
    };
    ASSERT_EQ(remake(""), kOk) << LastSqlca().message;
    EXPECT_EQ(ExecuteImmediate("DELETE FROM PAR WHERE ID = 1"), kForeignKeyDelete);
    EXPECT_EQ(ExecuteImmediate("INSERT INTO KID VALUES (3)"), kForeignKeyInsert);
    ASSERT_EQ(Rollback(), kOk);
    std::vector<std::string> kept;
    ASSERT_EQ(DropTableKeepingDependents("PAR", kept), kOk);
    bool index = false;
    for (const auto &k : kept)
        index |= kqz::AsciiUpper(k).find("PAR_S") != std::string::npos;
    EXPECT_TRUE(index);
    ASSERT_EQ(Rollback(), kOk);

    // Row 1, which KID names, does not come back: the unit is refused and rolled back.
    EXPECT_NE(remake("WHERE ID = 2"), kOk);
    Rollback();
    StatementText count("SELECT COUNT(*) FROM PAR");
    Query q(count);
    ASSERT_EQ(q.SelectOne(), kOk);
    int32_t n = 0;
    ASSERT_EQ(q.GetInt(0, n), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ExecuteImmediate("DELETE FROM PAR WHERE ID = 1"), kForeignKeyDelete);
    Rollback();
    EXPECT_EQ(DropTableKeepingDependents("NO TABLE", kept), kSyntaxError);
}

// Use modes: any number of shared users, or one exclusive user and nobody else, whether
// the others are threads of this process or other processes; the use ends with the
// connection or with its process.
TEST_P(SqlTest, ExclusiveUseExcludesEveryOtherUse)
{
    auto open_as = [this](char mode) {
        Target t = target;
        t.use_mode = mode;
        return Open(t);
    };
    auto in_thread = [&](char mode) {
        int32_t rc = 0;
        std::thread th([&] {
            rc = open_as(mode);
            StopUsing();
        });
        th.join();
        return rc;
    };
    auto in_child = [&](char mode) {
        return WaitChild(ForkChild([&] {
            int32_t rc = open_as(mode);
            StopUsing();
            return rc == kOk ? 0 : rc == kDatabaseInUse ? 1 : 2;
        }));
    };
    ASSERT_EQ(open_as('S'), kOk);
    EXPECT_EQ(in_thread('S'), kOk);
    EXPECT_EQ(in_thread('X'), kDatabaseInUse);
    EXPECT_EQ(in_child('S'), 0);
    EXPECT_EQ(in_child('X'), 1);

    ASSERT_EQ(open_as('X'), kOk); // replaces this thread's shared use
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(in_thread('S'), kDatabaseInUse);
    EXPECT_EQ(in_thread('X'), kDatabaseInUse);
    EXPECT_EQ(in_child('S'), 1);
    EXPECT_EQ(in_child('X'), 1);
    StopUsing();
    EXPECT_EQ(in_child('X'), 0);

    // A process that dies using the database exclusively gives it back.
    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    pid_t holder = ForkChild([&] {
        if (open_as('X') != kOk)
            return 1;
        (void)!::write(fd[1], "x", 1);
        ::pause();
        return 0;
    });
    ASSERT_TRUE(ReadByte(fd[0]));
    EXPECT_EQ(in_thread('S'), kDatabaseInUse);
    ::kill(holder, SIGKILL);
    EXPECT_EQ(WaitChild(holder), 128 + SIGKILL);
    ::close(fd[0]);
    ::close(fd[1]);
    // The server side of a killed client ends a moment later.
    int32_t rc = kDatabaseInUse;
    for (int i = 0; i < 200 && rc == kDatabaseInUse; ++i) {
        rc = in_thread('S');
        if (rc == kDatabaseInUse)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(rc, kOk);
    ASSERT_EQ(OpenDb(), kOk);
}

class SqlNames : public FreshRoot {};

TEST_F(SqlNames, DatabaseNamesMapToFilesUnderTheRoot)
{
    Target t;
    for (const char *bad : {"", "../etc", "a/b", "x y", "name;drop"})
        EXPECT_FALSE(ResolveDatabase(bad, t)) << bad;
    SetDatabaseConnection("SHARED1", "host=example dbname=lib", "lib1");
    ASSERT_TRUE(ResolveDatabase("SHARED1", t));
    EXPECT_EQ(t.pg_conninfo, "host=example dbname=lib");
    EXPECT_EQ(t.pg_schema, "lib1");
    SetDatabaseConnection("SHARED1", "");
    ASSERT_TRUE(ResolveDatabase("SHARED1", t));
    EXPECT_TRUE(t.pg_conninfo.empty());
    EXPECT_EQ(t.sqlite_path, root + "/DB/SHARED1.db");
}

TEST_F(SqlNames, NoConnectionGivesItsCode)
{
    StopUsing();
    EXPECT_EQ(ExecuteImmediate("SELECT 1"), kNoConnection);
    Query q(kCount);
    EXPECT_EQ(q.SelectOne(), kNoConnection);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, SqlTest, KQZ_DB_BACKENDS, BackendName);
