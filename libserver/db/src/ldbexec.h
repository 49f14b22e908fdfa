/*
 * The statement functions' common part: a function is its statement text plus
 * a list of inputs (copied in by the fixed-width text rule) and outputs
 * (copied out blank-padded, or NUL-terminated for varying text), so each Ldb
 * function is one line over these helpers.
 */
#ifndef KQZ_LDBEXEC_H
#define KQZ_LDBEXEC_H

#include "kqz/sql.h"
#include "memtables.h"

#include <cstdint>
#include <initializer_list>

namespace kqz::ldb {

using kqz::sql::StatementText;

struct In {
    enum class K { kChar, kNum, kVarchar, kBlob } k;
    const char *text = nullptr;
    std::size_t width = 0;
    int64_t num = 0;
};
inline In Char(const char *s, std::size_t w)
{
    return {In::K::kChar, s ? s : "", w, 0};
}
inline In Num(int64_t v)
{
    return {In::K::kNum, nullptr, 0, v};
}
inline In Varchar(const char *s)
{
    return {In::K::kVarchar, s ? s : "", 0, 0};
}
inline In Blob(const void *p, std::size_t n)
{
    return {In::K::kBlob, static_cast<const char *>(p), n, 0};
}

// A CHANGED value of an item from the server's change clock (LLiFreshTimestamp),
// drawn when made: every statement that sets an item's CHANGED binds one, so that
// an item's stamps rise across every process of the server as its parts' do.
class FreshStamp {
public:
    FreshStamp() { LLiFreshTimestamp(text_); }
    In Bound() const { return Char(text_, sizeof text_ - 1); }

private:
    char text_[27] = {};
};

struct Out {
    enum class K { kChar, kSmall, kInt, kVarchar, kBlob } k;
    void *p;
    std::size_t width = 0;
};
inline Out OChar(char *p, std::size_t w)
{
    return {Out::K::kChar, p, w};
}
inline Out OSmall(int16_t *p)
{
    return {Out::K::kSmall, p, 0};
}
inline Out OInt(int32_t *p)
{
    return {Out::K::kInt, p, 0};
}
inline Out OVarchar(char *p, std::size_t size)
{
    return {Out::K::kVarchar, p, size};
}
inline Out OBlob(uint8_t *p, std::size_t size)
{
    return {Out::K::kBlob, p, size};
}

void Bind(sql::Query &q, std::initializer_list<In> in);
// Copies the current row into the addresses of a descriptor area, each column in the
// form its entry's type asks for (ldbframe.cpp): 0, -305, or -901 for an entry without
// an address.
int32_t FetchIntoDescriptor(sql::Query &q, _LDB_SQLDA *da);
// Copies the current row into the outputs (null pointers skipped); 0 or -305.
int32_t CopyOut(sql::Query &q, std::initializer_list<Out> out);

// A statement without rows (insert, update, delete).
int32_t Exec(const StatementText &st, std::initializer_list<In> in);
// A single-row select into the outputs.
int32_t SelectInto(const StatementText &st, std::initializer_list<In> in, std::initializer_list<Out> out);

// A cursor opened, fetched once and closed: the first row, however many there are.
int32_t SelectFirst(const StatementText &st, std::initializer_list<In> in, std::initializer_list<Out> out);

// The explicit-action cursor: 1 open, 2 fetch into the outputs, 3 close, other 7474.
int32_t ActionCursor(const StatementText &st, int action, std::initializer_list<In> in, std::initializer_list<Out> out);
// The self-opening cursor without an action: opens with the key when closed, fetches
// one row, closes at 100.
int32_t SelfOpeningCursor(const StatementText &st, std::initializer_list<In> in, std::initializer_list<Out> out);

// The self-opening cursor with an action: 1 opens with the key (no fetch), 3 closes,
// anything else fetches (opening first when closed). At 100 it closes; another fetch
// error closes it too unless keep_open_on_error.
int32_t ActionSelfOpeningCursor(const StatementText &st, int action, std::initializer_list<In> in,
                                std::initializer_list<Out> out, bool keep_open_on_error = false);

inline constexpr int32_t kUnknownAction = 7474;

// A change of cached catalogue data marks its in-memory tables stale, only when it
// succeeded.
inline int32_t Stale(int32_t rc, std::initializer_list<int> tables)
{
    if (rc == 0)
        kqz::lli::MarkStale(tables);
    return rc;
}

} // namespace kqz::ldb

#endif
