// The default user-query exit (module KQZOLLUQ): one sample query, 257, the
// items whose name matches a pattern. Its statement is the module's own; it
// runs on the calling thread's connection, so it sees the caller's unit of
// work.
#include "kqzlluq.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using namespace kqz::sql;

// The database's code for a parameter value that is malformed or too large.
constexpr int32_t kBadParameter = -302;
constexpr std::size_t kPatternMax = 50;

const STATICQUERY_FIELDINFO kInputs[] = {
    {kTypeVarchar, 50, ""},
};

const STATICQUERY_FIELDINFO kOutputs[] = {
    {kTypeChar, 16, "ITEMID"},           {kTypeChar, 16, "CONTAINER"},     {kTypeSmallint, 2, "SEMTYPE"},
    {kTypeInteger, 4, "ACCESSLISTCODE"}, {kTypeInteger, 4, "OWNERUSERID"}, {kTypeSmallint, 2, "INDXCLASCODE"},
    {kTypeSmallint, 2, "SECURITY"},      {kTypeTimestamp, 26, "CREATED"},  {kTypeTimestamp, 26, "CHANGED"},
    {kTypeSmallint, 2, "WIPSTATUS"},     {kTypeTimestamp, 26, "USERTS"},   {kTypeSmallint, 2, "USERFLAGS"},
    {kTypeSmallint, 2, "ITEMFLAGS"},     {kTypeVarchar, 50, "ITEMNAME"},
};
constexpr int kColumns = static_cast<int>(sizeof kOutputs / sizeof kOutputs[0]);

const StatementText kSample("SELECT ITEMID, CONTAINER, SEMTYPE, ACCESSLISTCODE, OWNERUSERID, INDXCLASCODE, SECURITY, "
                            "CREATED, CHANGED, WIPSTATUS, USERTS, USERFLAGS, ITEMFLAGS, ITEMNAME FROM QDTITEMS "
                            "WHERE ITEMNAME LIKE ? ORDER BY ITEMID");

void DescribeInputs(uint16_t *pusCount, const STATICQUERY_FIELDINFO **ppInfo)
{
    if (pusCount)
        *pusCount = 1;
    if (ppInfo)
        *ppInfo = kInputs;
}

void DescribeOutputs(uint16_t *pusCount, const STATICQUERY_FIELDINFO **ppInfo)
{
    if (pusCount)
        *pusCount = kColumns;
    if (ppInfo)
        *ppInfo = kOutputs;
}

// One column of the current row into the address the caller set in the
// descriptor area, in the form that entry's type asks for.
int32_t FetchColumn(Query &q, int col, const LDB_SQLVAR &v)
{
    int16_t *ind = (v.sqltype & 1) ? v.sqlind : nullptr;
    if (!v.sqldata || ((v.sqltype & 1) && !ind) || v.sqllen < 0)
        return kSystemError;
    switch (v.sqltype & ~1) {
    case kTypeChar:
    case kTypeTimestamp: return q.GetChar(col, static_cast<char *>(v.sqldata), static_cast<std::size_t>(v.sqllen), ind);
    case kTypeVarchar: {
        // A 16-bit length, then at most sqllen characters.
        auto *out = static_cast<uint8_t *>(v.sqldata);
        std::size_t n = 0;
        int16_t indicator = 0;
        const int32_t rc = q.GetBlob(col, out + 2, static_cast<std::size_t>(v.sqllen), n, ind ? &indicator : nullptr);
        if (rc != kOk)
            return rc;
        if (ind)
            *ind = indicator;
        if (indicator >= 0) {
            const auto n16 = static_cast<int16_t>(n);
            std::memcpy(out, &n16, 2);
        }
        return kOk;
    }
    case kTypeSmallint: {
        int16_t value = 0;
        const int32_t rc = q.GetSmall(col, value, ind);
        if (rc == kOk && !(ind && *ind < 0))
            std::memcpy(v.sqldata, &value, 2);
        return rc;
    }
    case kTypeInteger: {
        int32_t value = 0;
        const int32_t rc = q.GetInt(col, value, ind);
        if (rc == kOk && !(ind && *ind < 0))
            std::memcpy(v.sqldata, &value, 4);
        return rc;
    }
    default: return kSystemError;
    }
}

int32_t Open(uint16_t usNumFields, const uint16_t *ausFieldWidths, uint8_t *const *apbFields)
{
    // The pattern comes from a client's order: its length word is checked
    // against the bytes the order really gave before a character is read.
    if (usNumFields < 1 || !ausFieldWidths || !apbFields || !apbFields[0] || ausFieldWidths[0] < 2)
        return kBadParameter;
    uint16_t length;
    std::memcpy(&length, apbFields[0], 2);
    if (length < 2 || length > ausFieldWidths[0] || length - 2u > kPatternMax)
        return kBadParameter;
    char pattern[kPatternMax + 1] = {};
    std::memcpy(pattern, apbFields[0] + 2, length - 2u);
    Query q(kSample);
    q.Close();
    q.BindVarchar(1, pattern);
    return q.Open();
}

int32_t Cursor(LS_SESSION_DATA *, CURSOR_OPCODE op, uint16_t usNumFields, const uint16_t *ausFieldWidths,
               uint8_t *const *apbFields, LDB_SQLDA *pSqlda)
{
    switch (op) {
    case CURSOR_OPCODE_OPENCURSOR: return Open(usNumFields, ausFieldWidths, apbFields);
    case CURSOR_OPCODE_FETCH: {
        if (!pSqlda)
            return kSystemError;
        Query q(kSample);
        const int32_t rc = q.Fetch();
        if (rc != kOk)
            return rc;
        const int n = std::min<int>({pSqlda->sqld, pSqlda->sqln, kColumns});
        for (int i = 0; i < n; ++i)
            if (const int32_t c = FetchColumn(q, i, pSqlda->sqlvar[i]); c != kOk)
                return c;
        return kOk;
    }
    case CURSOR_OPCODE_CLOSECURSOR: {
        Query q(kSample);
        q.Close();
        return kOk;
    }
    default: return LUQ_BAD_OPCODE;
    }
}

} // namespace

extern "C" {

APIRET LibUserQueryExit(uint16_t usQuery, QUERY_DESCRIBER **ppInputs, QUERY_DESCRIBER **ppOutputs,
                        QUERY_CURSOR **ppCursor)
{
    const bool sample = usQuery == LUQ_SAMPLE_QUERY;
    if (ppInputs)
        *ppInputs = sample ? DescribeInputs : nullptr;
    if (ppOutputs)
        *ppOutputs = sample ? DescribeOutputs : nullptr;
    if (ppCursor)
        *ppCursor = sample ? Cursor : nullptr;
    return sample ? NO_ERROR : LUQ_NO_QUERY;
}

} // extern "C"
