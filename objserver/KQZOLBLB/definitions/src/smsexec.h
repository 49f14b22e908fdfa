/*
 * The storage-management statements' common part: binding values the way the
 * object-server tables keep them, reading texts back trimmed, the report of a
 * failing statement, the mapping of database codes to the statements' codes,
 * the end of a function's unit of work, new ids, and the blocks handed to
 * callers.
 */
#ifndef KQZ_LBSMS_EXEC_H
#define KQZ_LBSMS_EXEC_H

#include "dbint.h"
#include "kqz/sql.h"
#include "kqzlbsms.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kqz::lbsms {

using kqz::sql::Query;
using kqz::sql::StatementText;

// A fixed-width text column's value: the text up to its NUL or the width.
struct Fixed {
    const char *text;
    std::size_t width;
};
// A varying text column's value.
struct Var {
    const char *text;
};

void BindOne(Query &q, int index, int64_t value);
void BindOne(Query &q, int index, double value);
void BindOne(Query &q, int index, Fixed value);
void BindOne(Query &q, int index, Var value);
inline void BindOne(Query &q, int index, int32_t value)
{
    BindOne(q, index, static_cast<int64_t>(value));
}
inline void BindOne(Query &q, int index, int16_t value)
{
    BindOne(q, index, static_cast<int64_t>(value));
}

template <class... A>
void Bind(Query &q, const A &...args)
{
    int index = 0;
    (BindOne(q, ++index, args), ...);
}

// Reads a text column into a buffer of width + 1 bytes, cut to the width, trailing
// blanks removed, terminated.
inline int32_t GetText(Query &q, int column, char *out, std::size_t width)
{
    return kqz::lbdb::detail::GetText(q, column, out, width + 1);
}

// Runs a statement without rows.
template <class... A>
int32_t Exec(const StatementText &st, const A &...args)
{
    Query q(st);
    Bind(q, args...);
    return q.Execute();
}

// A single-value count (or id) query: 0 with the value, 100 for no row, or the code.
template <class... A>
int32_t SelectInt(const StatementText &st, int32_t &out, const A &...args)
{
    Query q(st);
    Bind(q, args...);
    int32_t rc = q.SelectOne();
    if (rc == 0)
        rc = q.GetInt(0, out);
    return rc;
}

// Reports problem 9981 (type 1) with the operation word padded to 40 characters, the
// SQL code and the step word (none when null), and the text when one is given. Never
// given a password.
void ReportDb(const char *operation, int32_t sqlcode, const char *step, const char *source, int line,
              const char *text = nullptr);
// Reports a numbered problem with a text and up to two text inserts.
void ReportText(uint32_t msg, uint32_t severity, const char *text, const char *ins1, const char *ins2,
                const char *source, int line);

// The statements' code for a failed database call: a lock or busy time-out, which
// passes, is SMS_RC_DB_BUSY; anything else SMS_RC_DB_ERROR.
uint16_t DbCode(int32_t sqlcode);
// Reports the failure and answers DbCode.
uint16_t DbFail(const char *operation, int32_t sqlcode, const char *step, const char *source, int line);
#define SMS_DBFAIL(op, rc, step) ::kqz::lbsms::DbFail(op, rc, step, __FILE__, __LINE__)
#define SMS_REPORT(op, rc, step) ::kqz::lbsms::ReportDb(op, rc, step, __FILE__, __LINE__)

// A database code cut to the 16-bit result.
inline uint16_t Cut(int32_t sqlcode)
{
    return static_cast<uint16_t>(sqlcode & 0xFFFF);
}
inline bool IsTimeout(int32_t sqlcode)
{
    return sqlcode == kqz::sql::kDeadlock || sqlcode == kqz::sql::kBusy;
}

// Ends the unit of work the function began: commit after 0, roll back after anything
// else. A failed commit is reported under the operation word and becomes the result.
uint16_t EndUnit(uint16_t rc, const char *operation);

// The end of a function that only reads: the layer begins a unit of work with the first
// change, so a read has none of its own to end, and a caller's unit it runs in (a claim's
// fetch and its update, say) stays the caller's to end.
inline uint16_t EndRead(uint16_t rc)
{
    return rc;
}

// Takes the write lock of the storage-management definitions for the rest of the unit
// of work, so that the next id read under it is not taken by another process in the
// meantime; then reads one more than the highest id of the statement (1 for none).
int32_t NextId(const StatementText &max_id, int32_t &id);

// Today's local date, yyyy-mm-dd, terminated.
void Today(char (&date)[SMS_DATE_LEN + 1]);

// A zero-filled block of n records for a caller, who frees it with LbsDeallocate
// (never null for n == 0 unless memory ran out).
inline void *AllocRecords(std::size_t n, std::size_t size)
{
    return kqz::lbdb::detail::AllocateList(n * size);
}

} // namespace kqz::lbsms

#endif
