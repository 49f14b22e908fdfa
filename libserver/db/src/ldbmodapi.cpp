// The C interface that generated modules run their statements through. Texts
// are interned for the process: a child processor loads and frees a module for
// every call, and a new StatementText each time would prepare (and keep) the
// same statement again on every call.
#include "kqzldbc.h"

#include "kqz/sql.h"
#include "kqzldb.h"
#include "ldbexec.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct LDB_STMT {
    explicit LDB_STMT(const kqz::sql::StatementText &t) : query(t) {}
    kqz::sql::Query query;
};

namespace {

const kqz::sql::StatementText *Interned(const char *text)
{
    static std::mutex mu;
    static std::map<std::string, std::unique_ptr<kqz::sql::StatementText>> texts;
    std::lock_guard lock(mu);
    auto &slot = texts[text];
    if (!slot) {
        // StatementText keeps the pointer: the map's key owns the characters.
        auto it = texts.find(text);
        slot = std::make_unique<kqz::sql::StatementText>(it->first.c_str());
    }
    return slot.get();
}

// Runs a call for code outside the project: nothing thrown crosses the C
// interface; a failure inside reads as a system error.
template <class F>
int32_t Guarded(F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return kqz::sql::kSystemError;
    }
}

} // namespace

LDB_STMT *LdbStmtBegin(const char *pszText)
{
    if (!pszText || std::strlen(pszText) > kqz::sql::kMaxStatementText)
        return nullptr;
    try {
        return new LDB_STMT(*Interned(pszText));
    } catch (...) {
        return nullptr;
    }
}

void LdbStmtEnd(LDB_STMT *pStmt)
{
    delete pStmt;
}

void LdbStmtBindInt(LDB_STMT *p, int16_t param, int32_t value, int16_t ind)
{
    (void)Guarded([&] {
        if (ind < 0)
            p->query.BindNull(param);
        else
            p->query.BindInt(param, value);
        return 0;
    });
}

void LdbStmtBindDouble(LDB_STMT *p, int16_t param, double value, int16_t ind)
{
    (void)Guarded([&] {
        if (ind < 0)
            p->query.BindNull(param);
        else
            p->query.BindDouble(param, value);
        return 0;
    });
}

void LdbStmtBindChar(LDB_STMT *p, int16_t param, const char *value, int32_t width, int16_t ind)
{
    (void)Guarded([&] {
        if (ind < 0 || !value || width <= 0)
            p->query.BindNull(param);
        else
            p->query.BindChar(param, std::string_view(value, strnlen(value, static_cast<size_t>(width))));
        return 0;
    });
}

void LdbStmtBindVarchar(LDB_STMT *p, int16_t param, const char *value, int32_t length, int16_t ind)
{
    (void)Guarded([&] {
        if (ind < 0 || !value || length < 0)
            p->query.BindNull(param);
        else
            p->query.BindVarchar(param, std::string_view(value, static_cast<size_t>(length)));
        return 0;
    });
}

int32_t LdbStmtExecute(LDB_STMT *p)
{
    return Guarded([&] { return p->query.Execute(); });
}

int32_t LdbStmtSelectOne(LDB_STMT *p)
{
    return Guarded([&] { return p->query.SelectOne(); });
}

int32_t LdbStmtGetSmall(LDB_STMT *p, int16_t col, int16_t *value, int16_t *ind)
{
    return Guarded([&] { return p->query.GetSmall(col, *value, ind); });
}

int32_t LdbStmtGetInt(LDB_STMT *p, int16_t col, int32_t *value, int16_t *ind)
{
    return Guarded([&] { return p->query.GetInt(col, *value, ind); });
}

int32_t LdbStmtGetDouble(LDB_STMT *p, int16_t col, double *value, int16_t *ind)
{
    return Guarded([&] { return p->query.GetDouble(col, *value, ind); });
}

int32_t LdbStmtGetChar(LDB_STMT *p, int16_t col, char *value, int32_t width, int16_t *ind)
{
    return Guarded([&]() -> int32_t {
        if (width <= 0)
            return kqz::sql::kValueTooLong;
        return p->query.GetChar(col, value, static_cast<size_t>(width), ind);
    });
}

int32_t LdbStmtGetVarchar(LDB_STMT *p, int16_t col, char *value, int32_t capacity, int16_t *length, int16_t *ind)
{
    return Guarded([&]() -> int32_t {
        if (capacity <= 0 || capacity > INT16_MAX)
            return kqz::sql::kValueTooLong;
        std::vector<char> buf(static_cast<size_t>(capacity) + 1);
        int16_t own = 0;
        const int32_t rc = p->query.GetVarchar(col, buf.data(), buf.size(), ind ? ind : &own);
        if (rc != 0)
            return rc;
        if (!ind && own < 0)
            return kqz::sql::kNullWithoutIndicator;
        if ((ind && *ind < 0) || own < 0)
            return 0;
        const size_t n = strnlen(buf.data(), buf.size());
        std::memcpy(value, buf.data(), n);
        *length = static_cast<int16_t>(n);
        return 0;
    });
}

// ---- the view modules' cursors ---------------------------------------------------------

struct LDB_CURSOR {
    explicit LDB_CURSOR(const kqz::sql::StatementText &t) : query(t) {}
    kqz::sql::Query query;
};

namespace {

constexpr size_t kCursorNameMax = 31;
constexpr int32_t kCursorNotOpen = -501;

// A thread's cursors by name: a search opens, fetches and closes its cursor on
// one thread, as the statements run on that thread's connection.
std::map<std::string, std::unique_ptr<LDB_CURSOR>> &Cursors()
{
    thread_local std::map<std::string, std::unique_ptr<LDB_CURSOR>> cursors;
    return cursors;
}

bool CursorName(const char *name)
{
    if (!name || !*name || std::strlen(name) > kCursorNameMax)
        return false;
    for (const char *p = name; *p; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

LDB_CURSOR *Named(const char *name)
{
    if (!CursorName(name))
        return nullptr;
    auto it = Cursors().find(name);
    return it == Cursors().end() ? nullptr : it->second.get();
}

// A cursor's query outlives its record (the statement is the thread's), so
// the record is closed before it goes: an open statement left behind holds
// its connection's snapshot of the database, and the connection would go on
// reading old rows and be refused its next write.
void Drop(std::unique_ptr<LDB_CURSOR> &slot)
{
    if (slot && slot->query.IsOpen())
        slot->query.Close();
    slot.reset();
}

} // namespace

LDB_CURSOR *LdbCursorBegin(const char *pszName, const char *pszText)
{
    if (!CursorName(pszName) || !pszText || std::strlen(pszText) > kqz::sql::kMaxStatementText)
        return nullptr;
    try {
        auto &slot = Cursors()[pszName];
        Drop(slot); // an open cursor of that name is closed first
        slot = std::make_unique<LDB_CURSOR>(*Interned(pszText));
        return slot.get();
    } catch (...) {
        return nullptr;
    }
}

void LdbCursorBindInt(LDB_CURSOR *p, int16_t param, int32_t value)
{
    (void)Guarded([&] {
        p->query.BindInt(param, value);
        return 0;
    });
}

void LdbCursorBindDouble(LDB_CURSOR *p, int16_t param, double value)
{
    (void)Guarded([&] {
        p->query.BindDouble(param, value);
        return 0;
    });
}

void LdbCursorBindChar(LDB_CURSOR *p, int16_t param, const char *value, int32_t width)
{
    (void)Guarded([&] {
        p->query.BindChar(param, std::string_view(value ? value : "",
                                                  value && width > 0 ? strnlen(value, static_cast<size_t>(width)) : 0));
        return 0;
    });
}

void LdbCursorBindVarchar(LDB_CURSOR *p, int16_t param, const char *value, int32_t length)
{
    (void)Guarded([&] {
        p->query.BindVarchar(
            param, std::string_view(value ? value : "", value && length > 0 ? static_cast<size_t>(length) : 0));
        return 0;
    });
}

int32_t LdbCursorOpen(LDB_CURSOR *p)
{
    return p ? Guarded([&] { return p->query.Open(); }) : kCursorNotOpen;
}

int32_t LdbCursorFetch(const char *pszName, void *pSqlda)
{
    LDB_CURSOR *c = Named(pszName);
    if (!c || !c->query.IsOpen())
        return kCursorNotOpen;
    return Guarded([&] {
        const int32_t rc = c->query.Fetch();
        return rc != 0 ? rc : kqz::ldb::FetchIntoDescriptor(c->query, static_cast<LDB_SQLDA *>(pSqlda));
    });
}

int32_t LdbCursorClose(const char *pszName)
{
    if (!CursorName(pszName))
        return 0;
    auto it = Cursors().find(pszName);
    if (it != Cursors().end()) {
        Drop(it->second);
        Cursors().erase(it);
    }
    return 0;
}
