/*
 * Database layer, PostgreSQL backend (libpq). Rows are locked by the
 * database; a lock not granted within the lock time-out fails the statement.
 * Every statement inside a unit of work runs under a savepoint, so that a
 * failure (a duplicate key, say) undoes that statement only and the unit of
 * work goes on, as the callers expect. Rows of a query are read whole when it
 * opens; the catalogue's result sets are small.
 */
#include "backend.h"

#include <libpq-fe.h>

#include "kqz/counters.h"
#include "kqz/ascii.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace kqz::sql::detail {
namespace {

struct ConnCloser {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultClear {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

int32_t MapState(std::string_view st, std::string_view constraint, Kind kind)
{
    if (st == "23505")
        return kDuplicateKey;
    if (st == "23503" || st == "23001")
        return kind == Kind::kDelete ? kForeignKeyDelete : kForeignKeyInsert;
    if (st == "23502")
        return kNullNotAllowed;
    if (st == "23514") {
        if (constraint.rfind("kqzlen_", 0) == 0)
            return kValueTooLong;
        if (constraint.rfind("kqzrng_", 0) == 0)
            return kValueOutOfRange;
        return kCheckViolation;
    }
    if (st == "22001")
        return kValueTooLong;
    if (st == "22003")
        return kValueOutOfRange;
    if (st == "55P03" || st == "57014")
        return kBusy;
    if (st == "40P01" || st == "40001")
        return kDeadlock;
    if (st == "42P01")
        return kUndefinedObject;
    if (st == "42703")
        return kUndefinedColumn;
    if (st == "42601")
        return kSyntaxError;
    // No privilege, or a write in a read-only transaction: what a query written outside
    // meets when it asks for more than the reader role may do.
    if (st == "42501" || st == "25006")
        return kNotAuthorized;
    if (st == "42P07" || st == "42710")
        return kDuplicateObject;
    return kSystemError;
}

int32_t FromResult(PGconn *conn, const PGresult *r, Kind kind, Sqlca &ca)
{
    const char *st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char *cn = r ? PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME) : nullptr;
    const char *msg = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string state = st ? st : "08006";
    std::string m = msg ? msg : PQerrorMessage(conn);
    int32_t code = st ? MapState(state, cn ? cn : "", kind) : kSystemError;
    return Fail(ca, code, m, 0, state);
}

bool Ok(const PGresult *r)
{
    auto s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string Quote(std::string_view ident)
{
    std::string q = "\"";
    for (char c : ident) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

// The process's time zone name, so that time stamps are local time as on SQLite.
std::string LocalZone()
{
    if (const char *tz = std::getenv("TZ"); tz && *tz)
        return *tz == ':' ? tz + 1 : tz;
    std::ifstream f("/etc/timezone");
    std::string z;
    if (f && std::getline(f, z) && !z.empty())
        return z;
    return {};
}

class PgConnection;

class PgStatement final : public Statement {
public:
    PgStatement(PgConnection *c, std::string text, std::string name)
        : conn_(c), text_(std::move(text)), name_(std::move(name))
    {
    }
    int32_t Execute(Sqlca &ca) override;
    int32_t Open(Sqlca &ca) override;
    int32_t Fetch(Sqlca &ca) override
    {
        if (!res_)
            return Fail(ca, kSystemError, "cursor not open", 0, "24501");
        if (++row_ >= PQntuples(res_.get())) {
            ca.sqlcode = kNotFound;
            std::memcpy(ca.state, "02000", 6);
            return kNotFound;
        }
        return kOk;
    }
    void Close() override
    {
        res_.reset();
        row_ = -1;
    }
    bool IsOpen() const override { return res_ != nullptr; }
    int Columns() override { return res_ && row_ >= 0 ? PQnfields(res_.get()) : 0; }
    bool IsNull(int col) override { return PQgetisnull(res_.get(), row_, col) != 0; }
    int64_t Int(int col) override { return std::strtoll(PQgetvalue(res_.get(), row_, col), nullptr, 10); }
    double Real(int col) override { return std::strtod(PQgetvalue(res_.get(), row_, col), nullptr); }
    std::string Text(int col) override
    {
        const char *v = PQgetvalue(res_.get(), row_, col);
        int n = PQgetlength(res_.get(), row_, col);
        if (PQftype(res_.get(), col) == 17 /* bytea */ && n >= 2 && v[0] == '\\' && v[1] == 'x') {
            std::string out;
            out.reserve((n - 2) / 2);
            auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
            for (int i = 2; i + 1 < n; i += 2)
                out += static_cast<char>(hex(v[i]) * 16 + hex(v[i + 1]));
            return out;
        }
        return std::string(v, n);
    }

    int32_t Describe(std::vector<Origin> &out, Sqlca &ca) override;
    int32_t PrepareNow(Sqlca &ca) override { return EnsurePrepared(ca); }
    void Discard() override;

private:
    int32_t EnsurePrepared(Sqlca &ca);
    Result Run(Sqlca &ca, int32_t &rc);
    PgConnection *conn_;
    std::string text_;
    std::string name_;
    bool prepared_ = false;
    Result res_;
    int row_ = -1;
};

class PgConnection final : public Connection {
public:
    explicit PgConnection(PGconn *c) : c_(c) {}
    Backend backend() const override { return Backend::kPostgres; }
    PGconn *pg() { return c_.get(); }

    int32_t Prepare(const std::string &text, Kind, std::unique_ptr<Statement> &out, Sqlca &) override
    {
        // The server prepares on first run, when the types of blob parameters are known.
        out = std::make_unique<PgStatement>(this, text, "kqz" + std::to_string(next_++));
        return kOk;
    }

    int32_t Simple(const char *sql, Sqlca &ca)
    {
        Result r(PQexec(c_.get(), sql));
        if (!Ok(r.get()))
            return FromResult(c_.get(), r.get(), Kind::kOther, ca);
        return kOk;
    }

    // Every round trip counts for a short unit of work, so the transaction's BEGIN travels
    // with the first statement's savepoint, and a savepoint is released only when the next
    // statement sets its own (in the same round trip) or the unit of work ends. Neither
    // changes what a unit of work sees: BEGIN takes no lock and no snapshot of its own.
    int32_t Begin(Sqlca &) override
    {
        begin_pending_ = true;
        savepoint_ = false;
        return kOk;
    }
    int32_t Commit(Sqlca &ca) override { return End("COMMIT", ca); }
    int32_t Rollback(Sqlca &ca) override { return End("ROLLBACK", ca); }

    // Runs fn under a savepoint when a unit of work is open; a failure undoes only fn's work,
    // except a deadlock, which ends the whole unit of work as the database chose it.
    template <typename Fn>
    Result Guarded(Fn fn, Kind kind, Sqlca &ca, int32_t &rc)
    {
        bool sp = in_unit;
        if (sp) {
            const char *set = begin_pending_ ? "BEGIN; SAVEPOINT kqz_stmt"
                              : savepoint_   ? "RELEASE SAVEPOINT kqz_stmt; SAVEPOINT kqz_stmt"
                                             : "SAVEPOINT kqz_stmt";
            rc = Simple(set, ca);
            if (rc != kOk)
                return nullptr;
            begin_pending_ = false;
            savepoint_ = true;
        }
        Result r(fn());
        if (Ok(r.get())) {
            rc = kOk;
            return r;
        }
        rc = FromResult(c_.get(), r.get(), kind, ca);
        if (sp) {
            Sqlca ignore;
            if (rc == kDeadlock) {
                Simple("ROLLBACK", ignore);
                in_unit = false;
                savepoint_ = false;
            } else {
                // The savepoint stays set; the next statement releases it.
                Simple("ROLLBACK TO SAVEPOINT kqz_stmt", ignore);
            }
        }
        return nullptr;
    }

    // As Guarded, for the queries that send gives to the server (the last one's result
    // returned): the pending BEGIN, the savepoint and the queries share one round trip in the
    // connection's pipeline mode, where Guarded takes two or three. Outside a unit of work the
    // queries run alone, as one implicit transaction. *failedAt: the index of the query that failed, -1 when none did or the
    // savepoint failed first (nothing of send's ran).
    Result Pipelined(const std::function<bool()> &send, int queries, Kind kind, Sqlca &ca, int32_t &rc,
                     int *failedAt = nullptr)
    {
        PGconn *c = c_.get();
        int where = -1;
        struct Tell {
            int *out;
            const int &at;
            ~Tell()
            {
                if (out)
                    *out = at;
            }
        } tell{failedAt, where};
        if (!PQenterPipelineMode(c)) {
            rc = FromResult(c, nullptr, kind, ca);
            return nullptr;
        }
        const bool sp = in_unit;
        std::vector<const char *> pre;
        if (sp && begin_pending_)
            pre = {"BEGIN", "SAVEPOINT kqz_stmt"};
        else if (sp && savepoint_)
            pre = {"RELEASE SAVEPOINT kqz_stmt", "SAVEPOINT kqz_stmt"};
        else if (sp)
            pre = {"SAVEPOINT kqz_stmt"};
        bool sent = true;
        for (const char *q : pre)
            sent = sent && PQsendQueryParams(c, q, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        sent = sent && send() && PQpipelineSync(c) == 1;
        // Every query's result in order, then the sync; the first failure decides.
        Result failed, last;
        bool preOk = true, began = false;
        const int total = static_cast<int>(pre.size()) + queries;
        for (int i = 0; sent && i < total; ++i) {
            Result r = Next();
            if (!r) {
                sent = false;
                break;
            }
            const bool ok = Ok(r.get());
            if (i < static_cast<int>(pre.size())) {
                if (!ok && !failed) {
                    preOk = false;
                    failed = std::move(r);
                } else if (ok && i == 0 && begin_pending_) {
                    began = true;
                }
            } else if (!ok && !failed) {
                where = i - static_cast<int>(pre.size());
                failed = std::move(r);
            } else if (i == total - 1) {
                last = std::move(r);
            }
        }
        if (sent) {
            Result sync(PQgetResult(c));
            sent = sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
        }
        (void)PQexitPipelineMode(c);
        if (!sent) {
            rc = FromResult(c, nullptr, kind, ca);
            return nullptr;
        }
        if (!sp) {
            rc = failed ? FromResult(c, failed.get(), kind, ca) : kOk;
            return failed ? nullptr : std::move(last);
        }
        if (!preOk) {
            if (began)
                begin_pending_ = false;
            rc = FromResult(c, failed.get(), kind, ca);
            return nullptr;
        }
        begin_pending_ = false;
        savepoint_ = true;
        if (!failed) {
            rc = kOk;
            return last;
        }
        rc = FromResult(c, failed.get(), kind, ca);
        Sqlca ignore;
        if (rc == kDeadlock) {
            Simple("ROLLBACK", ignore);
            in_unit = false;
            savepoint_ = false;
        } else {
            Simple("ROLLBACK TO SAVEPOINT kqz_stmt", ignore);
        }
        return nullptr;
    }

    int32_t ExecuteImmediate(const std::string &text, Kind kind, Sqlca &ca) override
    {
        int32_t rc;
        // The extended protocol runs exactly one statement.
        Result r = Pipelined(
            [&] { return PQsendQueryParams(c_.get(), text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1; }, 1,
            kind, ca, rc);
        if (rc == kOk && r) {
            const char *n = PQcmdTuples(r.get());
            ca.rows = n && *n ? std::atoi(n) : 0;
        }
        return rc;
    }

private:
    // The next query's result in pipeline mode, with the null that ends it read.
    Result Next()
    {
        Result r(PQgetResult(c_.get()));
        if (r)
            while (PGresult *more = PQgetResult(c_.get()))
                PQclear(more);
        return r;
    }
    // Ends the unit of work; one whose BEGIN never left (no statement ran) has nothing to end.
    int32_t End(const char *sql, Sqlca &ca)
    {
        savepoint_ = false;
        if (begin_pending_) {
            begin_pending_ = false;
            return kOk;
        }
        int32_t rc = Simple(sql, ca);
        // A commit that fails ends the transaction all the same.
        if (rc != kOk)
            in_unit = false;
        else if (std::strcmp(sql, "COMMIT") == 0)
            kqz::counters::Add(kqz::counters::Counter::kCommits);
        return rc;
    }

    std::unique_ptr<PGconn, ConnCloser> c_;
    int next_ = 0;
    bool begin_pending_ = false; // BEGIN not yet sent
    bool savepoint_ = false;     // a statement's savepoint is set and not yet released
};

Result PgStatement::Run(Sqlca &ca, int32_t &rc)
{
    std::vector<const char *> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size());
    std::vector<Oid> types(params.size());
    std::vector<std::string> ints(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Value &v = params[i];
        switch (v.type) {
        case Value::Type::kNull: values[i] = nullptr; break;
        case Value::Type::kInt:
            ints[i] = std::to_string(v.i);
            values[i] = ints[i].c_str();
            break;
        case Value::Type::kReal: {
            // The shortest text that reads back as the same double.
            char buf[32];
            auto end = std::to_chars(buf, buf + sizeof buf, v.d).ptr;
            ints[i].assign(buf, end);
            values[i] = ints[i].c_str();
            break;
        }
        case Value::Type::kText: values[i] = v.s.c_str(); break;
        case Value::Type::kBlob:
            values[i] = v.s.data();
            lengths[i] = static_cast<int>(v.s.size());
            formats[i] = 1;
            types[i] = 17;
            break;
        }
    }
    PGconn *pg = conn_->pg();
    // A first run prepares in the same round trip; inside a unit of work a failed prepare must
    // not doom the unit, so it is guarded with the statement.
    const bool prepare = !prepared_;
    int failedAt = -1;
    Result r = conn_->Pipelined(
        [&] {
            if (prepare &&
                PQsendPrepare(pg, name_.c_str(), text_.c_str(), static_cast<int>(params.size()), types.data()) != 1)
                return false;
            return PQsendQueryPrepared(pg, name_.c_str(), static_cast<int>(params.size()), values.data(),
                                       lengths.data(), formats.data(), 0) == 1;
        },
        prepare ? 2 : 1, kind, ca, rc, &failedAt);
    // A prepared statement is no part of the unit of work: it stands once its prepare ran,
    // whatever became of the statement or the unit.
    if (prepare && (rc == kOk || failedAt == 1))
        prepared_ = true;
    return r;
}

// Each dynamic prepare takes a new name; the server forgets the old one. DEALLOCATE is not
// transactional and cannot fail in a healthy unit of work; in a failed one it is skipped.
void PgStatement::Discard()
{
    Close();
    PGconn *pg = conn_->pg();
    if (!prepared_ || PQtransactionStatus(pg) == PQTRANS_INERROR)
        return;
    Result r(PQexec(pg, ("DEALLOCATE " + name_).c_str()));
    prepared_ = false;
}

// A statement described before its first run has no blob parameters to type yet; the
// server infers every parameter's type from the text.
int32_t PgStatement::EnsurePrepared(Sqlca &ca)
{
    if (prepared_)
        return kOk;
    int32_t rc;
    conn_->Guarded([&] { return PQprepare(conn_->pg(), name_.c_str(), text_.c_str(), 0, nullptr); }, kind, ca, rc);
    if (rc == kOk)
        prepared_ = true;
    return rc;
}

int32_t PgStatement::Describe(std::vector<Origin> &out, Sqlca &ca)
{
    out.clear();
    int32_t rc = EnsurePrepared(ca);
    if (rc != kOk)
        return rc;
    Result d = conn_->Guarded([&] { return PQdescribePrepared(conn_->pg(), name_.c_str()); }, kind, ca, rc);
    if (rc != kOk)
        return rc;
    int n = PQnfields(d.get());
    for (int i = 0; i < n; ++i) {
        Origin o;
        o.name = PQfname(d.get(), i);
        Oid table = PQftable(d.get(), i);
        int col = PQftablecol(d.get(), i);
        if (table != InvalidOid && col > 0) {
            std::string t = std::to_string(table);
            std::string c = std::to_string(col);
            const char *values[2] = {t.c_str(), c.c_str()};
            Result r = conn_->Guarded(
                [&] {
                    return PQexecParams(conn_->pg(),
                                        "SELECT c.relname, a.attname FROM pg_catalog.pg_attribute a "
                                        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                                        "WHERE a.attrelid = $1::oid AND a.attnum = $2::int2",
                                        2, nullptr, values, nullptr, nullptr, 0);
                },
                Kind::kQuery, ca, rc);
            if (rc != kOk)
                return rc;
            if (PQntuples(r.get()) == 1) {
                o.table = PQgetvalue(r.get(), 0, 0);
                o.column = PQgetvalue(r.get(), 0, 1);
            }
        }
        out.push_back(std::move(o));
    }
    return kOk;
}

int32_t PgStatement::Execute(Sqlca &ca)
{
    Close();
    int32_t rc;
    Result r = Run(ca, rc);
    if (rc == kOk && r) {
        const char *n = PQcmdTuples(r.get());
        ca.rows = kind == Kind::kOther || !n || !*n ? 0 : std::atoi(n);
    }
    return rc;
}

int32_t PgStatement::Open(Sqlca &ca)
{
    Close();
    int32_t rc;
    Result r = Run(ca, rc);
    if (rc == kOk)
        res_ = std::move(r);
    return rc;
}

} // namespace

int32_t OpenPostgres(const Target &t, std::unique_ptr<Connection> &out, Sqlca &ca)
{
    std::unique_ptr<PGconn, ConnCloser> c(PQconnectdb(t.pg_conninfo.c_str()));
    if (!c || PQstatus(c.get()) != CONNECTION_OK) {
        std::string m = c ? PQerrorMessage(c.get()) : "out of memory";
        return Fail(ca, kSystemError, m, 0, "08001");
    }
    auto conn = std::make_unique<PgConnection>(c.release());
    std::string setup =
        "SET client_min_messages = warning; SET lock_timeout = " + std::to_string(t.lock_timeout_ms) + ";";
    if (t.full_sync)
        setup += " SET synchronous_commit = on;";
    if (!t.pg_schema.empty() && t.create)
        setup += " CREATE SCHEMA IF NOT EXISTS " + Quote(t.pg_schema) + ";";
    if (!t.pg_schema.empty()) {
        // Only the creation of a database makes its schema: any other open of a missing one
        // is refused (invalid_schema_name).
        std::string literal = "'";
        for (char ch : t.pg_schema) {
            if (ch == '\'')
                literal += '\'';
            literal += ch;
        }
        literal += "'";
        setup += " DO $kqz$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = " + literal +
                 ") THEN RAISE EXCEPTION 'no such schema' USING ERRCODE = '3F000'; END IF; END $kqz$;";
        setup += " SET search_path TO " + Quote(t.pg_schema) + ";";
    }
    int32_t rc = conn->Simple(setup.c_str(), ca);
    if (rc != kOk && std::string_view(ca.state) == "3F000")
        return Fail(ca, kNoSuchDatabase, "no such database: schema " + t.pg_schema);
    if (rc != kOk)
        return rc;
    if (std::string z = LocalZone(); !z.empty()) {
        // A zone the server does not know leaves the server's own; not a reason to fail.
        std::string lit = "SET TIME ZONE '";
        for (char ch : z) {
            if (ch == '\'')
                lit += '\'';
            lit += ch;
        }
        Sqlca ignore;
        conn->Simple((lit + "'").c_str(), ignore);
    }
    out = std::move(conn);
    return kOk;
}

std::string PgReaderRole(const Target &t)
{
    std::string name = "kqzread_" + (t.pg_schema.empty() ? std::string("public") : t.pg_schema.substr(0, 55));
    for (char &ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

int32_t OpenPostgresReader(const Target &t, std::unique_ptr<Connection> &out, Sqlca &ca)
{
    // The session itself is the reader role's, so no statement can take on another role:
    // a role set after logging on could be set back by the query.
    const std::string role = PgReaderRole(t);
    const char *keys[] = {"dbname", "user", nullptr};
    const char *values[] = {t.pg_conninfo.c_str(), role.c_str(), nullptr};
    std::unique_ptr<PGconn, ConnCloser> c(PQconnectdbParams(keys, values, 1));
    if (!c || PQstatus(c.get()) != CONNECTION_OK) {
        std::string m = c ? PQerrorMessage(c.get()) : "out of memory";
        return Fail(ca, kSystemError, m, 0, "08001");
    }
    auto conn = std::make_unique<PgConnection>(c.release());
    std::string setup = "SET client_min_messages = warning; SET default_transaction_read_only = on;";
    if (!t.pg_schema.empty())
        setup += " SET search_path TO " + Quote(t.pg_schema) + ";";
    if (int32_t rc = conn->Simple(setup.c_str(), ca); rc != kOk)
        return rc;
    out = std::move(conn);
    return kOk;
}

std::string Literal(std::string_view v)
{
    std::string l = "'";
    for (char ch : v) {
        if (ch == '\'')
            l += '\'';
        l += ch;
    }
    return l + "'";
}

int32_t PgDropReader(Connection &c, const Target &t, Sqlca &ca)
{
    const std::string sql = "DO $kqz$ DECLARE role text := " + Literal(PgReaderRole(t)) +
                            "; schema text := " + Literal(t.pg_schema.empty() ? "public" : t.pg_schema) +
                            "; BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role) THEN "
                            "IF EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = schema) THEN "
                            "EXECUTE format('ALTER DEFAULT PRIVILEGES IN SCHEMA %I REVOKE ALL ON TABLES FROM %I', "
                            "schema, role); END IF; "
                            "EXECUTE format('DROP OWNED BY %I', role); EXECUTE format('DROP ROLE %I', role); "
                            "END IF; END $kqz$;";
    return static_cast<PgConnection &>(c).Simple(sql.c_str(), ca);
}

int32_t PgGrantReader(Connection &c, const Target &t, const ReadRules &rules, Sqlca &ca)
{
    const auto literal = Literal;
    const std::string role = PgReaderRole(t);
    std::string allowed = "false";
    for (const auto &p : rules.table_prefixes)
        allowed += " OR upper(r.relname) LIKE " + literal(kqz::AsciiUpper(p) + "%");
    std::string hidden = "false";
    for (const auto &h : rules.hidden_columns) {
        const std::size_t dot = h.find('.');
        if (dot == std::string::npos)
            continue;
        hidden += " OR (upper(r.relname) = " + literal(kqz::AsciiUpper(h.substr(0, dot))) +
                  " AND upper(a.attname) = " + literal(kqz::AsciiUpper(h.substr(dot + 1))) + ")";
    }
    const std::string sql =
        "DO $kqz$ DECLARE r record; cols text; role text := " + literal(role) +
        "; BEGIN "
        "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role) THEN "
        "EXECUTE format('CREATE ROLE %I LOGIN NOINHERIT', role); END IF; "
        "EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), role); "
        "EXECUTE format('ALTER DEFAULT PRIVILEGES IN SCHEMA %I GRANT SELECT ON TABLES TO %I', current_schema(), role); "
        "FOR r IN SELECT c.oid, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'm', 'p') LOOP "
        "EXECUTE format('REVOKE ALL ON %I FROM %I', r.relname, role); "
        "IF " +
        allowed +
        " THEN "
        "IF EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = r.oid AND a.attnum > 0 AND (" +
        hidden +
        ")) THEN "
        "SELECT string_agg(quote_ident(a.attname), ', ') INTO cols FROM pg_attribute a "
        "WHERE a.attrelid = r.oid AND a.attnum > 0 AND NOT a.attisdropped AND NOT (" +
        hidden +
        "); "
        "IF cols IS NOT NULL THEN EXECUTE format('GRANT SELECT (%s) ON %I TO %I', cols, r.relname, role); END IF; "
        "ELSE EXECUTE format('GRANT SELECT ON %I TO %I', r.relname, role); END IF; "
        "END IF; END LOOP; END $kqz$;";
    return static_cast<PgConnection &>(c).Simple(sql.c_str(), ca);
}

} // namespace kqz::sql::detail
