/*
 * Database layer, SQLite backend. A database is one file in WAL mode; writers
 * take turns through a semaphore of the file's (below) within the busy
 * time-out, readers see the last committed state. Every connection turns on foreign keys and case-sensitive
 * LIKE, and knows kqz_timestamp(), the local 26-character time stamp.
 */
#include "backend.h"

#include <sqlite3.h>

#include "kqz/counters.h"
#include "kqz/ascii.h"
#include "kqz/dos_sem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::sql::detail {
namespace {

struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};

// Maps a failed SQLite call onto the callers' codes. Constraint failures depend on what
// the statement did: SQLite reports a foreign key the same way on both sides.
int32_t Map(sqlite3 *db, int rc, Kind kind, Sqlca &ca)
{
    int ext = sqlite3_extended_errcode(db);
    const char *msg = sqlite3_errmsg(db);
    std::string_view m = msg ? msg : "";
    int32_t code = kSystemError;
    const char *state = "HY000";
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        code = kBusy;
        state = "57033";
        break;
    case SQLITE_CONSTRAINT:
        // ON DELETE RESTRICT runs as a trigger and reports as one.
        if (ext == SQLITE_CONSTRAINT_TRIGGER && m.find("FOREIGN KEY") != std::string_view::npos)
            ext = SQLITE_CONSTRAINT_FOREIGNKEY;
        switch (ext) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            code = kDuplicateKey;
            state = "23505";
            break;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            code = kind == Kind::kDelete ? kForeignKeyDelete : kForeignKeyInsert;
            state = "23503";
            break;
        case SQLITE_CONSTRAINT_NOTNULL:
            code = kNullNotAllowed;
            state = "23502";
            break;
        case SQLITE_CONSTRAINT_CHECK:
            if (m.find("kqzlen_") != std::string_view::npos) {
                code = kValueTooLong;
                state = "22001";
            } else if (m.find("kqzrng_") != std::string_view::npos) {
                code = kValueOutOfRange;
                state = "22003";
            } else {
                code = kCheckViolation;
                state = "23513";
            }
            break;
        case SQLITE_CONSTRAINT_DATATYPE:
            code = kCheckViolation;
            state = "42821";
            break;
        default: code = kCheckViolation; state = "23000";
        }
        break;
    case SQLITE_TOOBIG:
        code = kValueTooLong;
        state = "22001";
        break;
    case SQLITE_ERROR:
        if (m.rfind("no such table", 0) == 0) {
            code = kUndefinedObject;
            state = "42704";
        } else if (m.rfind("no such column", 0) == 0) {
            code = kUndefinedColumn;
            state = "42703";
        } else if (m.find("already exists") != std::string_view::npos) {
            code = kDuplicateObject;
            state = "42710";
        } else if (m.find("syntax error") != std::string_view::npos ||
                   m.find("incomplete input") != std::string_view::npos) {
            code = kSyntaxError;
            state = "42601";
        }
        break;
    default: break;
    }
    return Fail(ca, code, m, ext, state);
}

// The writers of one database file take turns: a unit of work takes the file's mutex
// semaphore of the kernel layer before it asks SQLite for the write lock and gives it back
// once the unit ended, so a writer that waits sleeps in the kernel until the one before it
// is done, instead of polling SQLite's lock. The semaphore only orders the waits; SQLite's
// lock still decides who writes. A process that has no semaphore (no root namespace) or
// holds another one under the name (it was made again after a creator was killed while
// others held the old one) writes correctly all the same, and only polls as before.
class WriterTurn {
public:
    WriterTurn() = default;
    WriterTurn(const WriterTurn &) = delete;
    WriterTurn &operator=(const WriterTurn &) = delete;
    ~WriterTurn()
    {
        Give();
        if (sem_)
            (void)DosCloseMutexSem(sem_);
    }

    // Joins the semaphore of the database file at path, named after the file itself
    // (device and inode), so that every path to it finds the same one. Opening first
    // keeps every process on the semaphore that is there; a create racing another
    // create opens the winner's.
    void Join(const std::string &path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return;
        char name[96];
        std::snprintf(name, sizeof name, "\\SEM32\\KQZSQL\\W%llX-%llX", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        for (int attempt = 0; attempt < 4; ++attempt) {
            HMTX h = 0;
            APIRET rc = DosOpenMutexSem(name, &h);
            if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) {
                sem_ = h;
                return;
            }
            if (rc != ERROR_SEM_NOT_FOUND)
                return;
            h = 0;
            rc = DosCreateMutexSem(name, &h, DC_SEM_SHARED, 0);
            if (rc == NO_ERROR) {
                sem_ = h;
                return;
            }
            if (rc != ERROR_DUPLICATE_NAME)
                return;
        }
    }

    bool Usable() const { return sem_ != 0; }
    bool Held() const { return held_; }

    // False when another writer kept its turn past the time-out. A holder that died
    // hands its turn on: its unit of work is gone with its process.
    bool Take(std::chrono::milliseconds within)
    {
        if (!sem_ || held_)
            return true;
        const auto ms = std::max<long long>(0, within.count());
        const APIRET rc = DosRequestMutexSem(sem_, static_cast<ULONG>(std::min<long long>(ms, 0x7FFFFFFF)));
        if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) {
            held_ = true;
            return true;
        }
        // Anything but a time-out: the semaphore is no use, SQLite's lock alone decides.
        if (rc != ERROR_TIMEOUT)
            Drop();
        return rc != ERROR_TIMEOUT;
    }

    void Give()
    {
        if (!held_)
            return;
        held_ = false;
        if (DosReleaseMutexSem(sem_) != NO_ERROR)
            Drop();
    }

private:
    void Drop()
    {
        held_ = false;
        if (sem_)
            (void)DosCloseMutexSem(sem_);
        sem_ = 0;
    }

    HMTX sem_ = 0;
    bool held_ = false;
};

// The commits of one database file share their flush. SQLite writes a commit to the WAL
// without syncing it (synchronous=NORMAL) and gives the write lock back at once; the
// connection then syncs the WAL itself, outside the lock, before the commit is answered, so
// a commit that returns is on disk as with a sync inside the lock. The next writer no longer
// waits for the one before it to reach the disk, and a sync takes with it every commit
// written before it, so writers that commit while another syncs find their frames flushed
// or flush them together. A failed sync fails the commit (an I/O error): the unit may be
// in the file, but it was never answered as durable.
//
// SQLite tells of each commit that wrote to the WAL through the WAL hook, which the
// connection owns from here on; the hook also runs SQLite's own checkpoint after a
// commit, as SQLite's default hook would.
class LogFlush {
public:
    void Attach(sqlite3 *db)
    {
        db_ = db;
        sqlite3_wal_hook(db, Committed, this);
    }

    // Syncs the WAL of every database of the connection that took a commit since the last
    // sync; nothing when no commit wrote.
    int32_t Settle(Sqlca &ca)
    {
        if (pending_.empty())
            return kOk;
        int rc = SQLITE_OK;
        for (const std::string &name : pending_) {
            sqlite3_file *wal = nullptr;
            const int got = sqlite3_file_control(db_, name.c_str(), SQLITE_FCNTL_JOURNAL_POINTER, &wal);
            if (got != SQLITE_OK || !wal || !wal->pMethods)
                rc = SQLITE_IOERR_FSYNC;
            else if (const int s = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL); s != SQLITE_OK)
                rc = s;
            else
                kqz::counters::Add(kqz::counters::Counter::kLogSyncs);
        }
        pending_.clear();
        if (rc == SQLITE_OK)
            return kOk;
        return Fail(ca, kSystemError, "disk I/O error: the commit's log could not be synced", rc);
    }

private:
    // The WAL's length in pages that asks for a checkpoint: SQLite's own default.
    static constexpr int kCheckpointFrames = 1000;

    static int Committed(void *p, sqlite3 *db, const char *name, int frames)
    {
        auto *self = static_cast<LogFlush *>(p);
        const std::string n = name ? name : "main";
        if (std::find(self->pending_.begin(), self->pending_.end(), n) == self->pending_.end())
            self->pending_.push_back(n);
        if (frames >= kCheckpointFrames)
            (void)sqlite3_wal_checkpoint(db, name);
        return SQLITE_OK;
    }

    sqlite3 *db_ = nullptr;
    std::vector<std::string> pending_; // databases ("main", attached ones) committed and not yet synced
};

// Waits for another connection's lock, up to the connection's lock time-out. A writer
// whose turn is not its own (a write outside a unit of work) sleeps until the writer that
// has the turn gives it back. One that has the turn meets a connection outside the turns
// (or SQLite's own work, such as a recovery of the WAL): it polls, with short waits
// (0.1 ms doubling to 1.6 ms), since SQLite's own waits grow to tens of milliseconds
// after a few tries and most of the time would go to sleeping past a lock already free.
struct BusyWait {
    int timeout_ms = 0;
    std::chrono::steady_clock::time_point since;
    bool clock_started = false; // the unit's begin started the time-out already
    WriterTurn turn;            // the writers' turns; none on a read-only connection
    LogFlush flush;             // the WAL's sync after a commit; attached on read-write connections only

    void StartClock()
    {
        since = std::chrono::steady_clock::now();
        clock_started = true;
    }
    std::chrono::milliseconds Left(std::chrono::steady_clock::time_point now) const
    {
        return std::chrono::milliseconds(timeout_ms) -
               std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
    }
};

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3 *db, sqlite3_stmt *s, bool *unit, std::string *now, WriterTurn *turn, LogFlush *flush)
        : db_(db), stmt_(s), unit_(unit), now_(now), turn_(turn), flush_(flush)
    {
    }

    int32_t Bind(Sqlca &ca)
    {
        // Every "current time stamp" of one statement is the same value, taken when the
        // statement first asks for it.
        now_->clear();
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());
        int n = sqlite3_bind_parameter_count(stmt_.get());
        for (int i = 0; i < n && i < static_cast<int>(params.size()); ++i) {
            const Value &v = params[i];
            int rc = SQLITE_OK;
            switch (v.type) {
            case Value::Type::kNull: rc = sqlite3_bind_null(stmt_.get(), i + 1); break;
            case Value::Type::kInt: rc = sqlite3_bind_int64(stmt_.get(), i + 1, v.i); break;
            case Value::Type::kReal: rc = sqlite3_bind_double(stmt_.get(), i + 1, v.d); break;
            case Value::Type::kText:
                rc = sqlite3_bind_text(stmt_.get(), i + 1, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
                break;
            case Value::Type::kBlob:
                rc = sqlite3_bind_blob(stmt_.get(), i + 1, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
                break;
            }
            if (rc != SQLITE_OK)
                return Map(db_, rc, kind, ca);
        }
        return kOk;
    }

    int32_t Execute(Sqlca &ca) override
    {
        open_ = false;
        int32_t rc = Bind(ca);
        if (rc != kOk)
            return rc;
        int s;
        while ((s = sqlite3_step(stmt_.get())) == SQLITE_ROW) {
        }
        if (s != SQLITE_DONE) {
            rc = Map(db_, s, kind, ca);
            sqlite3_reset(stmt_.get());
            return Unwound(rc, ca);
        }
        ca.rows = kind == Kind::kOther ? 0 : sqlite3_changes(db_);
        sqlite3_reset(stmt_.get());
        // A write outside a unit of work committed as it ran.
        return flush_->Settle(ca);
    }

    int32_t Open(Sqlca &ca) override
    {
        open_ = false;
        done_ = false;
        int32_t rc = Bind(ca);
        if (rc != kOk)
            return rc;
        open_ = true;
        return kOk;
    }

    int32_t Fetch(Sqlca &ca) override
    {
        if (!open_)
            return Fail(ca, kSystemError, "cursor not open", 0, "24501");
        // A step after the end would start the query over; the cursor stays at its end.
        int s = done_ ? SQLITE_DONE : sqlite3_step(stmt_.get());
        if (s == SQLITE_ROW)
            return kOk;
        if (s == SQLITE_DONE) {
            done_ = true;
            if (int32_t rc = flush_->Settle(ca))
                return rc;
            ca.sqlcode = kNotFound;
            std::memcpy(ca.state, "02000", 6);
            return kNotFound;
        }
        int32_t rc = Map(db_, s, kind, ca);
        sqlite3_reset(stmt_.get());
        return Unwound(rc, ca);
    }

    void Close() override
    {
        if (open_)
            sqlite3_reset(stmt_.get());
        open_ = false;
        done_ = false;
    }
    bool IsOpen() const override { return open_; }
    int Columns() override { return sqlite3_data_count(stmt_.get()); }
    bool IsNull(int col) override { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
    int64_t Int(int col) override { return sqlite3_column_int64(stmt_.get(), col); }
    double Real(int col) override { return sqlite3_column_double(stmt_.get(), col); }
    std::string Text(int col) override
    {
        const void *p = sqlite3_column_blob(stmt_.get(), col);
        int n = sqlite3_column_bytes(stmt_.get(), col);
        return p ? std::string(static_cast<const char *>(p), n) : std::string();
    }
    int32_t Describe(std::vector<Origin> &out, Sqlca &) override
    {
        out.clear();
        int n = sqlite3_column_count(stmt_.get());
        for (int i = 0; i < n; ++i) {
            const char *name = sqlite3_column_name(stmt_.get(), i);
            const char *table = sqlite3_column_table_name(stmt_.get(), i);
            const char *column = sqlite3_column_origin_name(stmt_.get(), i);
            out.push_back({name ? name : "", table && column ? table : "", column ? column : ""});
        }
        return kOk;
    }

private:
    // SQLite may give up the whole transaction on some failures (busy, full, I/O); the
    // caller must then hear that its unit of work is gone.
    int32_t Unwound(int32_t rc, Sqlca &ca)
    {
        if (*unit_ && sqlite3_get_autocommit(db_)) {
            *unit_ = false;
            if (turn_)
                turn_->Give();
            return Fail(ca, kDeadlock, std::string("unit of work rolled back: ") + ca.message, ca.native, "40001");
        }
        return rc;
    }

    sqlite3 *db_;
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt_;
    bool *unit_;
    std::string *now_;
    WriterTurn *turn_; // the connection's turn, given back when SQLite ended the unit itself
    LogFlush *flush_;  // the connection's WAL sync, taken before a commit of this statement's is answered
    bool open_ = false;
    bool done_ = false;
};

void TimestampFn(sqlite3_context *ctx, int, sqlite3_value **)
{
    auto *now = static_cast<std::string *>(sqlite3_user_data(ctx));
    if (now->empty())
        *now = CurrentTimestamp();
    sqlite3_result_text(ctx, now->data(), static_cast<int>(now->size()), SQLITE_TRANSIENT);
}

int BusyFn(void *p, int count)
{
    auto *w = static_cast<BusyWait *>(p);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0 && !w->clock_started)
        w->since = now;
    const std::chrono::milliseconds left = w->Left(now);
    if (left.count() <= 0 || now - w->since >= std::chrono::milliseconds(w->timeout_ms))
        return 0;
    if (w->turn.Usable() && !w->turn.Held()) {
        if (!w->turn.Take(left))
            return 0;
        w->turn.Give();
        // Had at once, yet still busy: the lock's holder takes no turns.
        if (count == 0)
            return 1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100 << std::min(count, 4)));
    return 1;
}

// TRANSLATE(x): x upper-cased by the system's own rule (the ASCII letters; the bytes of
// multi-byte characters as they are), as the searches that ignore case expect.
void TranslateFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char *t = sqlite3_value_text(argv[0]);
    const std::string v = kqz::AsciiUpper(std::string_view(t ? reinterpret_cast<const char *>(t) : "",
                                                           static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// What a read-only connection lets a statement do, as its authorizer decides: read the
// tables the rules name (hidden columns read as NULL), call the functions below, and
// nothing else (no attach, pragma, write, schema change or transaction control).
struct ReaderPolicy {
    ReadRules rules;
    bool refused = false; // the statement being prepared asked for something it may not

    bool TableAllowed(const char *table) const
    {
        if (!table)
            return false;
        const std::string t = kqz::AsciiUpper(table);
        for (const auto &p : rules.table_prefixes)
            if (t.rfind(p, 0) == 0)
                return true;
        return false;
    }
    bool ColumnHidden(const char *table, const char *column) const
    {
        if (!table || !column)
            return false;
        const std::string name = kqz::AsciiUpper(table) + "." + kqz::AsciiUpper(column);
        return std::find(rules.hidden_columns.begin(), rules.hidden_columns.end(), name) != rules.hidden_columns.end();
    }
};

// Functions a query written outside may call: they compute from their arguments alone and
// reach neither files nor the database's settings nor loadable code.
bool SafeFunction(const char *name)
{
    static constexpr std::string_view kSafe[] = {
        "abs",          "avg",    "cast",     "char",   "coalesce",      "count",     "date",   "datetime", "glob",
        "group_concat", "hex",    "ifnull",   "iif",    "instr",         "julianday", "length", "like",     "lower",
        "ltrim",        "max",    "min",      "nullif", "printf",        "format",    "quote",  "replace",  "round",
        "rtrim",        "sign",   "strftime", "substr", "substring",     "sum",       "time",   "total",    "translate",
        "trim",         "typeof", "unicode",  "upper",  "kqz_timestamp",
    };
    if (!name)
        return false;
    const std::string n = kqz::AsciiUpper(name);
    return std::any_of(std::begin(kSafe), std::end(kSafe), [&](std::string_view f) { return kqz::AsciiUpper(f) == n; });
}

int ReaderAuthorizer(void *p, int action, const char *a1, const char *a2, const char *, const char *)
{
    auto *policy = static_cast<ReaderPolicy *>(p);
    int answer = SQLITE_DENY;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: answer = SQLITE_OK; break;
    case SQLITE_READ:
        if (policy->TableAllowed(a1))
            answer = policy->ColumnHidden(a1, a2) ? SQLITE_IGNORE : SQLITE_OK;
        break;
    case SQLITE_FUNCTION: answer = SafeFunction(a2) ? SQLITE_OK : SQLITE_DENY; break;
    default: break;
    }
    if (answer == SQLITE_DENY)
        policy->refused = true;
    return answer;
}

class SqliteConnection final : public Connection {
public:
    SqliteConnection(sqlite3 *db, std::unique_ptr<std::string> now, std::unique_ptr<BusyWait> busy,
                     std::unique_ptr<ReaderPolicy> reader = nullptr)
        : busy_(std::move(busy)), reader_(std::move(reader)), db_(db), now_(std::move(now))
    {
        if (reader_)
            sqlite3_set_authorizer(db, ReaderAuthorizer, reader_.get());
    }
    Backend backend() const override { return Backend::kSQLite; }

    int32_t Prepare(const std::string &text, Kind kind, std::unique_ptr<Statement> &out, Sqlca &ca) override
    {
        sqlite3_stmt *s = nullptr;
        const char *tail = nullptr;
        if (reader_)
            reader_->refused = false;
        int rc = sqlite3_prepare_v3(db_.get(), text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                                    &s, &tail);
        if (rc != SQLITE_OK) {
            if (reader_ && reader_->refused)
                return Fail(ca, kNotAuthorized, sqlite3_errmsg(db_.get()), rc, "42501");
            return Map(db_.get(), rc, kind, ca);
        }
        if (!s)
            return Fail(ca, kSyntaxError, "empty statement", 0, "42601");
        std::unique_ptr<sqlite3_stmt, StmtFinalizer> owned(s);
        if (reader_) {
            for (; tail && *tail; ++tail)
                if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';')
                    return Fail(ca, kNotAuthorized, "more than one statement", 0, "42501");
            if (!sqlite3_stmt_readonly(s) || kind != Kind::kQuery)
                return Fail(ca, kNotAuthorized, "not a query that only reads", 0, "42501");
        }
        out = std::make_unique<SqliteStatement>(db_.get(), owned.release(), &in_unit, now_.get(), &busy_->turn,
                                                &busy_->flush);
        return kOk;
    }

    int32_t Run(const char *sql, Kind kind, Sqlca &ca)
    {
        char *err = nullptr;
        int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        return rc == SQLITE_OK ? kOk : Map(db_.get(), rc, kind, ca);
    }

    // Writers take the write lock at once, waiting up to the busy time-out, so that two
    // units of work never both read and then fail to upgrade; they wait for their turn
    // first, and the turn and SQLite's lock share the one time-out.
    int32_t Begin(Sqlca &ca) override
    {
        busy_->StartClock();
        const bool had = busy_->turn.Take(std::chrono::milliseconds(busy_->timeout_ms));
        const int32_t rc = had ? Run("BEGIN IMMEDIATE", Kind::kOther, ca)
                               : Fail(ca, kBusy, "database is locked", SQLITE_BUSY, "57033");
        busy_->clock_started = false;
        if (rc != kOk)
            busy_->turn.Give();
        return rc;
    }
    int32_t Commit(Sqlca &ca) override { return End("COMMIT", ca); }
    int32_t Rollback(Sqlca &ca) override { return End("ROLLBACK", ca); }

    int32_t ExecuteImmediate(const std::string &text, Kind kind, Sqlca &ca) override
    {
        const char *tail = nullptr;
        sqlite3_stmt *s = nullptr;
        int rc = sqlite3_prepare_v2(db_.get(), text.c_str(), static_cast<int>(text.size()), &s, &tail);
        if (rc != SQLITE_OK)
            return Map(db_.get(), rc, kind, ca);
        if (!s)
            return Fail(ca, kSyntaxError, "empty statement", 0, "42601");
        SqliteStatement stmt(db_.get(), s, &in_unit, now_.get(), &busy_->turn, &busy_->flush);
        stmt.kind = kind;
        for (; tail && *tail; ++tail)
            if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';')
                return Fail(ca, kSyntaxError, "more than one statement", 0, "42601");
        return stmt.Execute(ca);
    }

private:
    // The turn goes back once the unit has ended, not before: a COMMIT that failed may
    // leave it open. The commit's sync comes after the turn, so the next writer is in
    // while this one's frames go to disk.
    int32_t End(const char *sql, Sqlca &ca)
    {
        const bool open = !sqlite3_get_autocommit(db_.get());
        const int32_t rc = open ? Run(sql, Kind::kOther, ca) : kOk;
        if (open && rc == kOk && std::strcmp(sql, "COMMIT") == 0)
            kqz::counters::Add(kqz::counters::Counter::kCommits);
        if (sqlite3_get_autocommit(db_.get())) {
            busy_->turn.Give();
            // Over even when its sync fails: the next statement begins a unit of its own.
            in_unit = false;
        }
        const int32_t synced = busy_->flush.Settle(ca);
        return rc != kOk ? rc : synced;
    }

    std::unique_ptr<BusyWait> busy_;       // outlives the handle, which may wait as it closes
    std::unique_ptr<ReaderPolicy> reader_; // a read-only connection's authorizer, or none
    std::unique_ptr<sqlite3, DbCloser> db_;
    std::unique_ptr<std::string> now_; // the time stamp of the statement running
};

} // namespace

namespace {

// A database that was never made: no file, or an empty one (SQLite writes its header with
// the first table).
bool Exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Makes the database's folder when it is missing. Only the owner may read it: the
// databases hold password hashes.
int32_t MakeFolder(const std::string &path, Sqlca &ca)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return kOk;
    const std::string dir = path.substr(0, slash);
    struct stat st;
    if (::mkdir(dir.c_str(), 0700) == 0 || (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return kOk;
    const int e = errno == EEXIST ? ENOTDIR : errno;
    return Fail(ca, kSystemError, "cannot create the folder " + dir + ": " + std::strerror(e), e);
}

} // namespace

namespace {

// Opens the database file of t with the flags (read-write or read-only), waits for
// locks up to t's time-out, runs the setup and makes the functions every connection
// knows.
int32_t OpenHandle(const Target &t, int flags, const char *setup, std::unique_ptr<sqlite3, DbCloser> &db,
                   std::unique_ptr<BusyWait> &busy, std::unique_ptr<std::string> &now, Sqlca &ca)
{
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(t.sqlite_path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) {
        std::string m = raw ? sqlite3_errmsg(raw) : "out of memory";
        return Fail(ca, kSystemError, m, rc);
    }
    sqlite3_extended_result_codes(raw, 1);
    busy = std::make_unique<BusyWait>();
    busy->timeout_ms = t.lock_timeout_ms;
    sqlite3_busy_handler(raw, BusyFn, busy.get());
    char *err = nullptr;
    rc = sqlite3_exec(raw, setup, nullptr, nullptr, &err);
    std::string m = err ? err : "";
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        return Fail(ca, rc == SQLITE_BUSY ? kBusy : kSystemError, m, rc);
    now = std::make_unique<std::string>();
    sqlite3_create_function(raw, "kqz_timestamp", 0, SQLITE_UTF8, now.get(), TimestampFn, nullptr, nullptr);
    // Innocuous as well as deterministic: an index over TRANSLATE (a library whose searches
    // ignore case has them) is part of the schema, which a read-only connection does not trust
    // with any other function.
    sqlite3_create_function(raw, "translate", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            TranslateFn, nullptr, nullptr);
    return kOk;
}

} // namespace

int32_t OpenSqlite(const Target &t, std::unique_ptr<Connection> &out, Sqlca &ca)
{
    if (!t.create && !Exists(t.sqlite_path))
        return Fail(ca, kNoSuchDatabase, "no such database: " + t.sqlite_path);
    if (t.create) {
        if (int32_t rc = MakeFolder(t.sqlite_path, ca))
            return rc;
        // Created owner-only: the file holds the patrons' password hashes.
        int fd = ::open(t.sqlite_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int e = errno;
            return Fail(ca, kSystemError, "cannot create database file " + t.sqlite_path + ": " + std::strerror(e), e);
        }
        ::close(fd);
    }
    // The handle goes first: it may wait and call its functions as it closes.
    std::unique_ptr<BusyWait> busy;
    std::unique_ptr<std::string> now;
    std::unique_ptr<sqlite3, DbCloser> db;
    // Every commit is synced before it is answered (full_sync or not), by the connection
    // after SQLite let go of the write lock rather than by SQLite inside it.
    const char *setup =
        "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA case_sensitive_like=ON; PRAGMA synchronous=NORMAL;";
    if (int32_t rc = OpenHandle(t, SQLITE_OPEN_READWRITE, setup, db, busy, now, ca))
        return rc;
    busy->turn.Join(t.sqlite_path);
    busy->flush.Attach(db.get());
    out = std::make_unique<SqliteConnection>(db.release(), std::move(now), std::move(busy));
    return kOk;
}

int32_t OpenSqliteReader(const Target &t, const ReadRules &rules, std::unique_ptr<Connection> &out, Sqlca &ca)
{
    if (!Exists(t.sqlite_path))
        return Fail(ca, kNoSuchDatabase, "no such database: " + t.sqlite_path);
    // The handle goes first: it may wait and call its functions as it closes.
    std::unique_ptr<BusyWait> busy;
    std::unique_ptr<std::string> now;
    std::unique_ptr<sqlite3, DbCloser> db;
    if (int32_t rc = OpenHandle(t, SQLITE_OPEN_READONLY, "PRAGMA case_sensitive_like=ON;", db, busy, now, ca))
        return rc;
    sqlite3 *raw = db.get();
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(kMaxStatementText) * 2);
    auto policy = std::make_unique<ReaderPolicy>();
    policy->rules = rules;
    out = std::make_unique<SqliteConnection>(db.release(), std::move(now), std::move(busy), std::move(policy));
    return kOk;
}

} // namespace kqz::sql::detail
