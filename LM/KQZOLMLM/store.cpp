// The list manager's store on SQLite; see store.h for what it promises.
#include "store.h"

#include "kqzlm.h"

#include <sqlite3.h>

namespace kqz::lm::store {

namespace {

// Keeps named lists and their elements in two SQLite tables, through statements that Open prepares
// once and later calls reuse by index. A change runs as Begin or BeginOnList, then its steps, then
// Finish or Commit, so a list's row and its elements change together; reads run outside an
// explicit transaction. Code turns SQLite failures into the manager's return codes. The connection
// and statements are shared without a lock here, so calls on one Store must not overlap, and Open
// must have succeeded first.
const char *const kSql[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT 1 FROM lists WHERE name = ?1",
    "INSERT OR IGNORE INTO lists(name) VALUES (?1)",
    "INSERT INTO elements(list, grp, item, data, creator) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(list, grp, item) DO UPDATE SET data = excluded.data",
    "SELECT data FROM elements WHERE list = ?1 AND grp = ?2 AND item = ?3",
    "DELETE FROM elements WHERE list = ?1 AND grp = ?2 AND item = ?3",
    "DELETE FROM elements WHERE list = ?1 AND grp = ?2",
    "DELETE FROM lists WHERE name = ?1",
    "DELETE FROM elements WHERE list = ?1",
    "SELECT grp, item, data, creator FROM elements WHERE list = ?1 ORDER BY grp, item",
    "SELECT grp, item, data, creator FROM elements WHERE list = ?1 AND grp = ?2 ORDER BY item",
    "SELECT grp, item, data, creator FROM elements WHERE list = ?1 AND grp = ?2 AND item = ?3",
    "SELECT name FROM lists ORDER BY name",
    "SELECT creator FROM elements WHERE list = ?1 AND grp = ?2 AND item = ?3",
};
// Stmt values index these texts, so both must keep the same order: kGet is 6 and picks the seventh
// text. The check catches a missing text, not two that are swapped.
static_assert(sizeof kSql / sizeof kSql[0] == 16, "one text per statement");

// The one primary key serves lookups by list, by group and by item. IF NOT EXISTS leaves an older
// elements table as it is, so AddCreatorColumn has to follow.
const char kSchema[] = "CREATE TABLE IF NOT EXISTS lists(name TEXT PRIMARY KEY) WITHOUT ROWID;"
                       "CREATE TABLE IF NOT EXISTS elements(list TEXT NOT NULL, grp TEXT NOT NULL, item TEXT NOT NULL,"
                       " data BLOB NOT NULL, creator TEXT NOT NULL DEFAULT '', PRIMARY KEY(list, grp, item))"
                       " WITHOUT ROWID;";

void Bind(sqlite3_stmt *st, int i, std::string_view s)
{
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

std::string Text(sqlite3_stmt *st, int col)
{
    // The blob pointer is good only until the statement steps again or is reset, so the bytes are
    // copied. SQLite gives null for a zero-length blob, which becomes an empty string.
    const void *p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    return p ? std::string(static_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
}

// Resets a statement when the scope ends, whatever path leaves it.
struct Use {
    explicit Use(sqlite3_stmt *s) : st(s) {}
    ~Use()
    {
        // A SELECT left on a row keeps its read transaction open, and a reset alone keeps the old
        // bindings, so both are undone before the next use.
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
    sqlite3_stmt *st;
};

} // namespace

Store::~Store()
{
    // sqlite3_close refuses while statements remain, so they go first. Finalizing null does
    // nothing, which covers an Open that stopped partway.
    for (sqlite3_stmt *&s : stmts_)
        sqlite3_finalize(s);
    if (db_)
        sqlite3_close(db_);
}

bool Store::Open(const std::string &path, std::string &err)
{
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        err = db_ ? sqlite3_errmsg(db_) : "cannot open";
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    char *msg = nullptr;
    rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, &msg);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        err = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return false;
    }
    // Must come before the loop below: two inserts and reads name creator, and preparing them
    // without the column fails.
    if (!AddCreatorColumn(err))
        return false;
    for (int i = 0; i < kCount; ++i) {
        if (sqlite3_prepare_v3(db_, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[i], nullptr) != SQLITE_OK) {
            err = sqlite3_errmsg(db_);
            return false;
        }
    }
    return true;
}

bool Store::AddCreatorColumn(std::string &err)
{
    sqlite3_stmt *info = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM pragma_table_info('elements') WHERE name = 'creator'", -1, &info,
                           nullptr) != SQLITE_OK) {
        err = sqlite3_errmsg(db_);
        return false;
    }
    const int step = sqlite3_step(info);
    sqlite3_finalize(info);
    if (step == SQLITE_ROW)
        return true;
    if (step != SQLITE_DONE) {
        err = sqlite3_errmsg(db_);
        return false;
    }
    // Every element written before the column has no known creator.
    char *msg = nullptr;
    if (sqlite3_exec(db_, "ALTER TABLE elements ADD COLUMN creator TEXT NOT NULL DEFAULT ''", nullptr, nullptr, &msg) !=
        SQLITE_OK) {
        err = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

sqlite3_stmt *Store::Prep(Stmt s)
{
    return stmts_[s];
}

APIRET Store::Code(int rc) const
{
    // The low byte is the primary result; extended codes add detail above it.
    // SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 0xFF = 5, which is SQLITE_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return LM_RC_BUSY;
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_TOOBIG: return LM_RC_NO_MEMORY;
    default: return LM_RC_EXCHANGE;
    }
}

APIRET Store::Begin()
{
    // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens here and
    // not halfway through a change. On failure there is nothing to roll back.
    Use u(Prep(kBegin));
    int rc = sqlite3_step(u.st);
    return rc == SQLITE_DONE ? NO_ERROR : Code(rc);
}

APIRET Store::Commit()
{
    Use u(Prep(kCommit));
    int rc = sqlite3_step(u.st);
    if (rc == SQLITE_DONE)
        return NO_ERROR;
    APIRET out = Code(rc);
    // A COMMIT that fails with SQLITE_BUSY leaves the transaction open, and the next BEGIN would
    // then fail inside it.
    Rollback();
    return out;
}

void Store::Rollback()
{
    // Some errors, such as a full disk, can make SQLite roll back by itself. Autocommit is then on
    // again and a ROLLBACK would only fail.
    if (sqlite3_get_autocommit(db_))
        return;
    Use u(Prep(kRollback));
    sqlite3_step(u.st);
}

APIRET Store::BeginOnList(std::string_view list)
{
    APIRET rc = Begin();
    if (rc != NO_ERROR)
        return rc;
    // Looked up under the write lock, so no other connection can remove the list between this
    // check and the change.
    if (!ListExists(list, rc)) {
        Rollback();
        return rc != NO_ERROR ? rc : LM_RC_NO_LIST;
    }
    return NO_ERROR;
}

APIRET Store::Finish(int step)
{
    if (step != SQLITE_DONE) {
        Rollback();
        return Code(step);
    }
    return Commit();
}

bool Store::ListExists(std::string_view list, APIRET &rc)
{
    Use u(Prep(kHasList));
    Bind(u.st, 1, list);
    int s = sqlite3_step(u.st);
    rc = s == SQLITE_ROW || s == SQLITE_DONE ? NO_ERROR : Code(s);
    return s == SQLITE_ROW;
}

APIRET Store::Write(std::string_view list, std::string_view group, std::string_view item, std::string_view data,
                    std::string_view creator)
{
    APIRET rc = Begin();
    if (rc != NO_ERROR)
        return rc;
    int s;
    {
        Use u(Prep(kAddList));
        Bind(u.st, 1, list);
        s = sqlite3_step(u.st);
    }
    if (s == SQLITE_DONE) {
        Use u(Prep(kPut));
        Bind(u.st, 1, list);
        Bind(u.st, 2, group);
        Bind(u.st, 3, item);
        // A null pointer would bind SQL NULL, which the NOT NULL data column refuses, so empty
        // data passes a non-null pointer with length 0.
        sqlite3_bind_blob(u.st, 4, data.empty() ? "" : data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        Bind(u.st, 5, creator);
        s = sqlite3_step(u.st);
    }
    return Finish(s);
}

APIRET Store::Read(std::string_view list, std::string_view group, std::string_view item, std::string &data)
{
    {
        Use u(Prep(kGet));
        Bind(u.st, 1, list);
        Bind(u.st, 2, group);
        Bind(u.st, 3, item);
        int s = sqlite3_step(u.st);
        if (s == SQLITE_ROW) {
            data = Text(u.st, 0);
            return NO_ERROR;
        }
        if (s != SQLITE_DONE)
            return Code(s);
    }
    // No row can mean a missing element or a missing list; this second lookup tells them apart.
    // data is left untouched.
    APIRET rc = NO_ERROR;
    if (!ListExists(list, rc))
        return rc != NO_ERROR ? rc : LM_RC_NO_LIST;
    return LM_RC_NO_ELEMENT;
}

APIRET Store::Find(std::string_view list, std::string_view group, std::string_view item, bool &exists,
                   std::string &creator)
{
    Use u(Prep(kCreator));
    Bind(u.st, 1, list);
    Bind(u.st, 2, group);
    Bind(u.st, 3, item);
    const int s = sqlite3_step(u.st);
    // A missing list looks like a missing element here: exists is false and the result is
    // NO_ERROR.
    exists = s == SQLITE_ROW;
    creator = exists ? Text(u.st, 0) : std::string();
    return s == SQLITE_ROW || s == SQLITE_DONE ? NO_ERROR : Code(s);
}

APIRET Store::Remove(std::string_view list, std::string_view group, std::string_view item)
{
    if (APIRET rc = BeginOnList(list))
        return rc;
    Use u(Prep(kDel));
    Bind(u.st, 1, list);
    Bind(u.st, 2, group);
    Bind(u.st, 3, item);
    int s = sqlite3_step(u.st);
    if (s != SQLITE_DONE) {
        Rollback();
        return Code(s);
    }
    // A DELETE that matches nothing also ends in SQLITE_DONE, so the row count decides.
    // RemoveGroup makes no such check: a group without elements gives NO_ERROR.
    if (sqlite3_changes(db_) == 0) {
        Rollback();
        return LM_RC_NO_ELEMENT;
    }
    return Commit();
}

APIRET Store::RemoveGroup(std::string_view list, std::string_view group)
{
    if (APIRET rc = BeginOnList(list))
        return rc;
    Use u(Prep(kDelGroup));
    Bind(u.st, 1, list);
    Bind(u.st, 2, group);
    int s = sqlite3_step(u.st);
    return Finish(s);
}

APIRET Store::Destroy(std::string_view list)
{
    if (APIRET rc = BeginOnList(list))
        return rc;
    int s;
    {
        // The tables have no foreign key, so the elements are deleted explicitly. Left behind,
        // they would reappear once Write recreated a list of that name.
        Use u(Prep(kDelElems));
        Bind(u.st, 1, list);
        s = sqlite3_step(u.st);
    }
    if (s == SQLITE_DONE) {
        Use u(Prep(kDelList));
        Bind(u.st, 1, list);
        s = sqlite3_step(u.st);
    }
    return Finish(s);
}

APIRET Store::Enumerate(std::string_view list, std::string_view group, std::string_view item, bool withData,
                        std::vector<Element> &out)
{
    out.clear();
    APIRET rc = NO_ERROR;
    if (!ListExists(list, rc))
        return rc != NO_ERROR ? rc : LM_RC_NO_LIST;
    // item counts only together with a group: an empty group with item "X" takes kEnumAll and
    // returns the whole list. The binds below repeat this choice, since kEnumAll has no ?2.
    Stmt which = group.empty() ? kEnumAll : item.empty() ? kEnumGroup : kEnumItem;
    Use u(Prep(which));
    Bind(u.st, 1, list);
    if (!group.empty())
        Bind(u.st, 2, group);
    if (!group.empty() && !item.empty())
        Bind(u.st, 3, item);
    int s;
    while ((s = sqlite3_step(u.st)) == SQLITE_ROW) {
        Element e{Text(u.st, 0), Text(u.st, 1), withData ? Text(u.st, 2) : std::string(), Text(u.st, 3)};
        out.push_back(std::move(e));
    }
    return s == SQLITE_DONE ? NO_ERROR : Code(s);
}

APIRET Store::Lists(std::vector<std::string> &out)
{
    out.clear();
    Use u(Prep(kLists));
    int s;
    while ((s = sqlite3_step(u.st)) == SQLITE_ROW)
        out.push_back(Text(u.st, 0));
    return s == SQLITE_DONE ? NO_ERROR : Code(s);
}

} // namespace kqz::lm::store
