/*
 * Runs a fixed statement in one call: Bind puts the inputs into a Query, the Query executes or
 * fetches, and CopyOut moves the current row into the caller's variables. Parameters count from 1
 * and columns from 0. The Query objects are local, but an open cursor outlives them with its
 * statement, which is how the cursor helpers continue a walk from one call to the next. Inputs
 * matter only when a cursor is opened; later fetches ignore them.
 */
#include "ldbexec.h"

#include <cstring>

namespace kqz::ldb {

void Bind(sql::Query &q, std::initializer_list<In> in)
{
    int i = 1;
    for (const In &v : in) {
        switch (v.k) {
        case In::K::kChar: q.BindChar(i, v.text, v.width); break;
        case In::K::kNum: q.BindInt(i, v.num); break;
        case In::K::kVarchar: q.BindVarchar(i, v.text); break;
        case In::K::kBlob:
            q.BindBlob(i, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(v.text), v.width));
            break;
        }
        ++i;
    }
}

int32_t CopyOut(sql::Query &q, std::initializer_list<Out> out)
{
    int32_t rc = 0;
    int col = 0;
    for (const Out &o : out) {
        int32_t r = 0;
        // A null pointer skips the copy but still counts as a column, so the later outputs stay in
        // step with the SELECT list.
        if (o.p) {
            switch (o.k) {
            case Out::K::kChar: r = q.GetChar(col, static_cast<char *>(o.p), o.width); break;
            case Out::K::kSmall: r = q.GetSmall(col, *static_cast<int16_t *>(o.p)); break;
            case Out::K::kInt: r = q.GetInt(col, *static_cast<int32_t *>(o.p)); break;
            case Out::K::kVarchar: r = q.GetVarchar(col, static_cast<char *>(o.p), o.width); break;
            case Out::K::kBlob: {
                std::size_t n = 0;
                r = q.GetBlob(col, static_cast<uint8_t *>(o.p), o.width, n);
                // The rest of the buffer is zeroed, so that old bytes do not survive behind a
                // shorter value.
                if (r == 0 && n < o.width)
                    std::memset(static_cast<uint8_t *>(o.p) + n, 0, o.width - n);
                break;
            }
            }
        }
        // The first failure is the one reported, yet the remaining columns are still copied.
        if (r != 0 && rc == 0)
            rc = r;
        ++col;
    }
    return rc;
}

int32_t Exec(const StatementText &st, std::initializer_list<In> in)
{
    sql::Query q(st);
    Bind(q, in);
    return q.Execute();
}

int32_t SelectInto(const StatementText &st, std::initializer_list<In> in, std::initializer_list<Out> out)
{
    sql::Query q(st);
    Bind(q, in);
    int32_t rc = q.SelectOne();
    // With more than one row the outputs are filled as well and that code is kept; a copy failure
    // replaces only a 0.
    if (rc == 0 || rc == sql::kMoreThanOneRow) {
        int32_t c = CopyOut(q, out);
        if (rc == 0)
            rc = c;
    }
    return rc;
}

int32_t SelectFirst(const StatementText &st, std::initializer_list<In> in, std::initializer_list<Out> out)
{
    sql::Query q(st);
    // A cursor left open under this statement is dropped first, so that the fetch gives the first
    // row for this key.
    q.Close();
    Bind(q, in);
    int32_t rc = q.Open();
    if (rc != 0)
        return rc;
    rc = q.Fetch();
    if (rc == 0)
        rc = CopyOut(q, out);
    q.Close();
    return rc;
}

int32_t ActionCursor(const StatementText &st, int action, std::initializer_list<In> in, std::initializer_list<Out> out)
{
    sql::Query q(st);
    switch (action) {
    case 1: Bind(q, in); return q.Open();
    case 2: {
        int32_t rc = q.Fetch();
        if (rc == 0)
            rc = CopyOut(q, out);
        return rc;
    }
    case 3: q.Close(); return 0;
    default: return kUnknownAction;
    }
}

int32_t SelfOpeningCursor(const StatementText &st, std::initializer_list<In> in, std::initializer_list<Out> out)
{
    sql::Query q(st);
    if (!q.IsOpen()) {
        Bind(q, in);
        int32_t rc = q.Open();
        if (rc != 0)
            return rc;
    }
    int32_t rc = q.Fetch();
    // Closed at the end so that the next call opens again with its own key; other errors leave the
    // cursor open.
    if (rc == sql::kNotFound) {
        q.Close();
        return rc;
    }
    if (rc == 0)
        rc = CopyOut(q, out);
    return rc;
}

int32_t ActionSelfOpeningCursor(const StatementText &st, int action, std::initializer_list<In> in,
                                std::initializer_list<Out> out, bool keep_open_on_error)
{
    sql::Query q(st);
    if (action == 1) {
        // Action 1 restarts the walk with the new key, even in the middle of an old one.
        q.Close();
        Bind(q, in);
        return q.Open();
    }
    if (action == 3) {
        // Closing is what the callers mean by it; a flag without an open cursor would only
        // make the next fetch fail.
        q.Close();
        return 0;
    }
    if (!q.IsOpen()) {
        Bind(q, in);
        int32_t rc = q.Open();
        if (rc != 0)
            return rc;
    }
    int32_t rc = q.Fetch();
    if (rc == 0)
        return CopyOut(q, out);
    if (rc == sql::kNotFound || !keep_open_on_error)
        q.Close();
    return rc;
}

} // namespace kqz::ldb
