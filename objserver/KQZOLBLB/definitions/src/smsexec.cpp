/*
 * Turns typed values into statement binds, and database return codes into the 16-bit results that
 * callers hand back. A failure goes through DbFail, which reports it with ReportDb and then maps
 * it with DbCode; EndUnit takes the same path when a commit fails. NextId relies on a lock that
 * lasts until the unit ends, so the new id has to be used before EndUnit runs.
 */
#include "smsexec.h"

#include "dbint.h"

#include "kqzcmn.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace kqz::lbsms {
namespace {

constexpr uint32_t kMsgDbError = 9981;
constexpr std::size_t kOperationWidth = 40;

} // namespace

void BindOne(Query &q, int index, int64_t value)
{
    q.BindInt(index, value);
}

void BindOne(Query &q, int index, double value)
{
    q.BindDouble(index, value);
}

void BindOne(Query &q, int index, Fixed value)
{
    // A null text is bound as an empty one.
    q.BindChar(index, value.text ? value.text : "", value.width);
}

void BindOne(Query &q, int index, Var value)
{
    q.BindVarchar(index, value.text ? value.text : "");
}

void ReportDb(const char *operation, int32_t sqlcode, const char *step, const char *source, int line, const char *text)
{
    std::string op(operation ? operation : "");
    // This also cuts: a 43-character operation loses its last 3.
    op.resize(kOperationWidth, ' ');
    int32_t code = sqlcode;
    UtlPrbMsg(kMsgDbError, PRB_SEV_ERROR, nullptr, source, static_cast<ULONG>(line), 0, text, op.c_str(), &code,
              step ? step : "");
}

void ReportText(uint32_t msg, uint32_t severity, const char *text, const char *ins1, const char *ins2,
                const char *source, int line)
{
    UtlPrbMsg(msg, severity, nullptr, source, static_cast<ULONG>(line), 0, text, ins1, ins2);
}

uint16_t DbCode(int32_t sqlcode)
{
    return IsTimeout(sqlcode) ? SMS_RC_DB_BUSY : SMS_RC_DB_ERROR;
}

uint16_t DbFail(const char *operation, int32_t sqlcode, const char *step, const char *source, int line)
{
    ReportDb(operation, sqlcode, step, source, line);
    return DbCode(sqlcode);
}

uint16_t EndUnit(uint16_t rc, const char *operation)
{
    if (rc != 0) {
        // The rollback's own result is dropped, so the caller's first error survives.
        kqz::sql::Rollback();
        return rc;
    }
    int32_t c = kqz::sql::Commit();
    if (c != 0) {
        kqz::sql::Rollback();
        return DbFail(operation, c, "COMMIT", __FILE__, __LINE__);
    }
    return 0;
}

int32_t NextId(const StatementText &max_id, int32_t &id)
{
    int32_t highest = 0;
    const int32_t rc = kqz::lbdb::detail::HighestIdUnderWriteLock(max_id, highest);
    // On failure id keeps its old value; a highest id of 41 gives 42.
    if (rc == 0)
        id = highest + 1;
    return rc;
}

void Today(char (&date)[SMS_DATE_LEN + 1])
{
    date[SMS_DATE_LEN] = '\0';
    CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr)), date);
}

} // namespace kqz::lbsms
