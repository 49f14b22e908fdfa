// The static-query order and the frame every query-like order shares: the
// reply's query head, the run of one cursor function into the reply buffers,
// and the finishing of the reply (an empty result when nothing was
// described, the closing value, the row count).
//
// The parameters of a static query come from a client: their count, types
// and lengths are checked against the query's input description, and each
// value against the bytes the order really holds, before a cursor sees one.
// Rows of items the session's patron may not see never reach the reply: the
// checked queries check every row, whatever the order's privilege choice
// says; the choice only adds the evaluated-privileges column.
#include "kqz/ascii.h"
#include "kqzllqry.h"
#include "kqzllquery.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::Put16;
using kqz::ls::Put32;
namespace reply = kqz::ls::reply;

constexpr const char *kSource = "KQZPLLQY";

// The static-query order (own form) by the layout's names, and its longest length.
namespace sq = kqz::ls::query::sq;
using kqz::ls::query::kValueBytesWord;
constexpr uint32_t kSqMaxLength = 1093;

constexpr uint16_t kChar = 452, kVarchar = 448;

// The query head's fixed part after the generic reply, the text's length word
// counted: "L", the form, the length word, then the column count and the row
// block's length that every result has.
constexpr uint32_t kHeadBeforeText = sizeof(LS_QUERY_REPLY_HEAD);
constexpr uint32_t kEmptyResult = sizeof(uint16_t) + sizeof(uint32_t);
constexpr uint16_t kClosing = 2;

LS_REPLY_BUFFER &Current(LS_REPLY_BUFFER *list)
{
    return list[list[0].cbSize];
}

void Report(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {}, const std::string &d = {})
{
    kqz::ls::ReportFrom(kSource, code, 2, secondary, s, line, a, b, c, d);
}

// The checked static queries: their rows name items, classes or views.
bool IsChecked(uint32_t q)
{
    switch (q) {
    case 1:
    case 3:
    case 4:
    case 10:
    case 13:
    case 14:
    case 17:
    case 29:
    case 30:
    case 35:
    case 36: return true;
    default: return q >= 19 && q <= 27;
    }
}

// The work block of one run, zero-filled, freed with the run.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// The parameters against the query's input description: 0, or the specific
// code with the failing parameter's index.
APIRET CheckParameters(uint16_t n, const uint8_t *entries, const uint16_t *widths, uint8_t *const *fields,
                       QUERY_DESCRIBER *inputs, uint32_t *failed)
{
    *failed = 0;
    // A compiled view search has no input describer: its search function checks
    // each value against its attribute itself.
    if (!inputs)
        return 0;
    uint16_t count = 0;
    const STATICQUERY_FIELDINFO *info = nullptr;
    inputs(&count, &info);
    if (count != n || (count && !info))
        return LS_RC_QRY_PARM_COUNT;
    for (uint32_t i = 0; i < n; ++i) {
        *failed = i;
        const uint16_t type = entries ? Get16(entries + i * sq::kEntrySize + sq::kEntryType) : 0;
        if (type != static_cast<uint16_t>(info[i].sSQLType))
            return LS_RC_QRY_PARM_TYPE;
        const uint32_t max = static_cast<uint32_t>(std::max<int16_t>(info[i].sSQLLen, 0));
        if ((type & ~1u) == kVarchar) {
            const uint32_t word = widths[i] >= 2 && fields[i] ? Get16(fields[i]) : 0;
            if (word < 2 || word > max + 2 || word > widths[i])
                return LS_RC_QRY_PARM_LENGTH;
        } else if ((type & ~1u) == kChar && widths[i] > max) {
            return LS_RC_QRY_PARM_LENGTH;
        }
    }
    return 0;
}

// The bytes a parameter value takes in the order, or 0 when it passes the end.
uint32_t ValueBytes(uint16_t type, uint16_t length, const uint8_t *at, const uint8_t *end)
{
    const uint32_t left = static_cast<uint32_t>(end - at);
    uint32_t take = length;
    switch (type & ~1u) {
    case 448:
        if (left < 2)
            return 0;
        take = std::max<uint32_t>(Get16(at), 2);
        break;
    case 480:
    case 484: take = 8; break;
    case 496: take = 4; break;
    case 500: take = 2; break;
    default: break;
    }
    return take <= left ? take : 0;
}

// The descriptor area of a result from an output describer.
void BuildDescriptor(LDB_SQLDA *da, int16_t limit, uint16_t count, const STATICQUERY_FIELDINFO *info)
{
    std::memcpy(da->sqldaid, "SQLDA   ", sizeof da->sqldaid);
    da->sqldabc = LDB_SQLDA_SIZE(limit);
    da->sqln = limit;
    da->sqld = static_cast<int16_t>(count);
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(std::max<int16_t>(limit, 0)); ++i) {
        LDB_SQLVAR &v = da->sqlvar[i];
        v.sqltype = info[i].sSQLType;
        v.sqllen = info[i].sSQLLen;
        v.sqldata = nullptr;
        v.sqlind = nullptr;
        const char *name = info[i].pszSQLName ? info[i].pszSQLName : "";
        const std::size_t len = strnlen(name, sizeof v.sqlname.data);
        std::memset(v.sqlname.data, 0, sizeof v.sqlname.data);
        std::memcpy(v.sqlname.data, name, len);
        v.sqlname.length = static_cast<int16_t>(len);
    }
}

} // namespace

extern "C" {

KQZAPI void LLsStartQueryReply(LS_SESSION_DATA *pSession, void *pReply, uint16_t usReplyCode, const void *pOrder,
                               char chForm, const char *pchText, uint16_t cbText, LS_REPLY_BUFFER *pList,
                               LS_QUERY_RUN *pRun)
{
    (void)pSession;
    auto *r = static_cast<uint8_t *>(pReply);
    LS_ORDER_HEADER h{};
    if (pOrder)
        LsReadOrderHeader(pOrder, &h);
    const uint32_t length = kHeadBeforeText + cbText + kEmptyResult;
    LsWriteOrderHeader(r, length, h.usOrderNum, usReplyCode);
    reply::EncodeQueryHead(r, {0, chForm == '1', static_cast<uint16_t>(cbText + sizeof(uint16_t))});
    r[offsetof(LS_QUERY_REPLY_HEAD, chForm)] = static_cast<uint8_t>(chForm);
    if (cbText)
        std::memcpy(r + kHeadBeforeText, pchText, cbText);
    if (pList) {
        LS_REPLY_BUFFER &cur = Current(pList);
        cur.cbLeft -= std::min(cur.cbLeft, length);
    }
    *pRun = LS_QUERY_RUN{};
    pRun->pWrite = r + kHeadBeforeText + cbText;
    pRun->fNoDescriptions = 1;
}

KQZAPI void *LLsFinishQueryReply(LS_SESSION_DATA *pSession, void *pReply, APIRET rc, LS_REPLY_BUFFER *pList,
                                 LS_QUERY_RUN *pRun)
{
    (void)pSession;
    auto *r = static_cast<uint8_t *>(pReply);
    if (pRun->fNoDescriptions) {
        // The head counted the empty result already.
        Put16(pRun->pWrite, 0);
        Put32(pRun->pWrite + sizeof(uint16_t), sizeof(uint32_t));
        pRun->pWrite += kEmptyResult;
    }
    Put16(pRun->pWrite, kClosing);
    pRun->pWrite += sizeof(uint16_t);
    Put32(r, Get32(r) + sizeof(uint16_t));
    if (pList) {
        LS_REPLY_BUFFER &cur = Current(pList);
        if (rc == LS_RC_REPLY_OVERFLOW) {
            // The last buffer ends where its rows and the closing value end.
            cur.cbSize = static_cast<uint32_t>(pRun->pWrite - static_cast<uint8_t *>(cur.pBuffer));
            cur.cbLeft = 0;
        } else {
            cur.cbLeft -= std::min<uint32_t>(cur.cbLeft, sizeof(uint16_t));
        }
    }
    Put32(r + offsetof(LS_GENERIC_REPLY, alValues1), pRun->ulRows);
    reply::SetReturnCode(r, rc != 0 && pRun->lReplyCode != 0 ? pRun->lReplyCode : rc);
    if (rc != 0)
        reply::SetSecondary(r, pRun->lSecondary);
    return pRun->pWrite;
}

KQZAPI APIRET LLsRunStaticQuery(LS_SESSION_DATA *pSession, int32_t lMaxRows, uint16_t usNumFields,
                                const uint8_t *pEntries, const uint16_t *ausFieldWidths, uint8_t *const *apbFields,
                                QUERY_DESCRIBER *pInputs, QUERY_DESCRIBER *pOutputs, QUERY_CURSOR *pCursor, char chForm,
                                uint16_t usQuery, int32_t fRowCheck, int32_t fPrivileges, LS_REPLY_BUFFER *pList,
                                void *pReply, LS_QUERY_RUN *pRun)
{
    if (!pSession || !pOutputs || !pCursor || !pList || !pReply || !pRun ||
        (usNumFields && (!ausFieldWidths || !apbFields)))
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    uint32_t max = static_cast<uint32_t>(std::max(lMaxRows, 0));
    if (s->control.lRowLimit > 0)
        max = std::min(max, static_cast<uint32_t>(s->control.lRowLimit));
    // The control record is packed: its field is copied, never bound to a reference.
    const int16_t limit = std::max<int16_t>(int16_t{s->control.sColumnLimit}, 1);
    Block work(static_cast<uint8_t *>(std::calloc(1, LS_QRY_WORK_SIZE(limit))));
    if (!work) {
        Report(LS_RC_NO_REPLY_BUFFER, 0, s, __LINE__, "StaticQuery");
        s->fSevereError = 1;
        return LS_RC_NO_REPLY_BUFFER;
    }
    if (pInputs || usNumFields) {
        uint32_t failed = 0;
        if (const APIRET rc = CheckParameters(usNumFields, pEntries, ausFieldWidths, apbFields, pInputs, &failed)) {
            pRun->lSecondary = static_cast<int32_t>(failed);
            pRun->lReplyCode = LS_RC_QRY_PARAMETER;
            Report(LS_RC_QRY_PARAMETER, rc, s, __LINE__, std::to_string(usQuery), std::to_string(failed));
            return rc;
        }
    }
    auto *da = reinterpret_cast<LDB_SQLDA *>(work.get());
    uint16_t columns = 0;
    const STATICQUERY_FIELDINFO *info = nullptr;
    pOutputs(&columns, &info);
    BuildDescriptor(da, limit, info ? columns : 0, info);
    LS_QUERY_CONTEXT c = LsQueryContext(s, pReply, &pRun->pWrite, work.get(), limit, pList, fPrivileges, chForm);
    if (const APIRET rc = LLsLoadColumnDescriptions(da, &c); rc != 0) {
        Report(LS_RC_QRY_DESCRIPTIONS, rc, s, __LINE__, std::to_string(usQuery));
        pRun->lReplyCode = LS_RC_QRY_DESCRIPTIONS;
        return rc;
    }
    pRun->fNoDescriptions = 0;

    const bool trans = usQuery == LS_QRY_VIEW_SEARCH && s->control.fCaseInsensitive;
    const CURSOR_OPCODE open = trans ? CURSOR_OPCODE_OPENCURSOR_TRANS : CURSOR_OPCODE_OPENCURSOR;
    const CURSOR_OPCODE fetch = trans ? CURSOR_OPCODE_FETCH_TRANS : CURSOR_OPCODE_FETCH;
    const CURSOR_OPCODE close = trans ? CURSOR_OPCODE_CLOSECURSOR_TRANS : CURSOR_OPCODE_CLOSECURSOR;
    const int32_t opened = pCursor(s, open, usNumFields, ausFieldWidths, apbFields, da);
    if (opened != 0) {
        // The report, which carries the cursor's result as its secondary code,
        // is the server's one record of the failure: nothing goes to the
        // standard output of the process the orders run in.
        const char *what = opened == 1 ? "BAD ATTR LENGTH" : opened == 2 ? "BAD ATTRIBUTE" : "SQL ERROR";
        Report(LS_RC_QRY_OPEN, static_cast<ULONG>(opened), s, __LINE__, what, std::to_string(usQuery));
        pRun->lSecondary = opened;
        return LS_RC_QRY_OPEN;
    }
    int32_t last = 0;
    APIRET rowFailed = 0;
    while ((last == 0 || last == LS_RC_QRY_SKIP_ROW) && pRun->ulRows < max && rowFailed == 0) {
        last = pCursor(s, fetch, usNumFields, ausFieldWidths, apbFields, da);
        if (last == 0)
            rowFailed = LLsLoadRowData(da, max, &c, &pRun->ulRows, usQuery, fRowCheck, fPrivileges);
    }
    if (last != 0 && last != kqz::sql::kNotFound && last != LS_RC_QRY_SKIP_ROW && rowFailed == 0) {
        Report(LS_RC_QRY_FETCH, static_cast<ULONG>(last), s, __LINE__, std::to_string(usQuery));
        (void)pCursor(s, close, usNumFields, ausFieldWidths, apbFields, da);
        pRun->lSecondary = last;
        return LS_RC_QRY_FETCH;
    }
    const int32_t closed = pCursor(s, close, usNumFields, ausFieldWidths, apbFields, da);
    if (rowFailed != 0)
        return rowFailed;
    if (closed != 0) {
        Report(LS_RC_QRY_CLOSE, static_cast<ULONG>(closed), s, __LINE__, std::to_string(usQuery));
        pRun->lSecondary = closed;
        return LS_RC_QRY_CLOSE;
    }
    return 0;
}

KQZAPI APIRET LLsProcessStatQueryOrder(LS_SESSION_DATA *pSession, const void *pOrder, uint32_t cbOrder,
                                       int32_t fOrderCheck, void *pReply, LS_REPLY_BUFFER *pList, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply || !pList)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    // An order too short for its fixed fields is answered without reading them.
    const bool whole = cbOrder >= sq::kEntries;
    const auto number = whole ? static_cast<int32_t>(Get32(o + sq::kNumber)) : 0;
    const char form = whole ? static_cast<char>(o[sq::kForm]) : '0';
    char text[32];
    const int cb = std::snprintf(text, sizeof text, "STATIC QUERY %u", static_cast<unsigned>(number));
    LS_QUERY_RUN run;
    LLsStartQueryReply(s, pReply, kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), pOrder, form, text,
                       static_cast<uint16_t>(cb), pList, &run);
    auto finish = [&](APIRET rc) {
        void *end = LLsFinishQueryReply(s, pReply, rc, pList, &run);
        if (ppEnd)
            *ppEnd = end;
        return rc;
    };
    if (!whole || cbOrder > kSqMaxLength) {
        Report(LS_RC_BAD_LENGTHS, cbOrder, s, __LINE__, std::to_string(number), std::to_string(cbOrder));
        return finish(LS_RC_BAD_LENGTHS);
    }
    if (static_cast<int32_t>(Get32(o + sq::kMaxRows)) <= 0)
        return finish(LS_RC_QRY_NO_ROWS);

    QUERY_DESCRIBER *inputs = nullptr, *outputs = nullptr;
    QUERY_CURSOR *cursor = nullptr;
    APIRET found = LS_RC_QRY_NO_QUERY;
    if (number >= 1 && number <= 256)
        found = LLsGetStaticQuery(static_cast<uint16_t>(number), &inputs, &outputs, &cursor);
    else if (number >= LUQ_FIRST_QUERY && number <= LUQ_LAST_QUERY)
        found = LLsGetUserQuery(s, static_cast<uint16_t>(number), &inputs, &outputs, &cursor);
    if (found != 0) {
        Report(LS_RC_QRY_NO_QUERY, found, s, __LINE__, std::to_string(number));
        run.lSecondary = static_cast<int32_t>(found);
        return finish(LS_RC_QRY_NO_QUERY);
    }

    // The parameter values as the order carries them: the entries, a word of
    // the values' bytes, then each value.
    const uint16_t n = Get16(o + sq::kCount);
    const uint8_t *end = o + cbOrder;
    const uint64_t valuesAt = sq::kEntries + static_cast<uint64_t>(sq::kEntrySize) * n + kValueBytesWord;
    std::vector<uint16_t> widths(n);
    std::vector<uint8_t *> fields(n);
    if (valuesAt > cbOrder) {
        Report(LS_RC_BAD_LENGTHS, cbOrder, s, __LINE__, std::to_string(number), std::to_string(n));
        return finish(LS_RC_BAD_LENGTHS);
    }
    const uint8_t *at = o + valuesAt;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *e = o + sq::kEntries + i * sq::kEntrySize;
        const uint32_t take = ValueBytes(Get16(e + sq::kEntryType), Get16(e + sq::kEntryLength), at, end);
        if (take == 0 && Get16(e + sq::kEntryLength) != 0) {
            Report(LS_RC_BAD_LENGTHS, cbOrder, s, __LINE__, std::to_string(number), std::to_string(i));
            return finish(LS_RC_BAD_LENGTHS);
        }
        widths[i] = static_cast<uint16_t>(take);
        fields[i] = const_cast<uint8_t *>(at);
        at += take;
    }

    // The checked queries check every row whether or not the order's own check
    // asked for it (fOrderCheck) and whatever its privilege choice says: a row
    // of an item the patron may not see is never delivered. The choice "1"
    // only adds the evaluated privileges.
    (void)fOrderCheck;
    const bool checked = IsChecked(static_cast<uint32_t>(number));
    const char choice = static_cast<char>(o[sq::kPrivChoice]);
    const APIRET rc =
        LLsRunStaticQuery(s, static_cast<int32_t>(Get32(o + sq::kMaxRows)), n, o + sq::kEntries, widths.data(),
                          fields.data(), inputs, outputs, cursor, form, checked ? static_cast<uint16_t>(number) : 0,
                          checked ? 1 : 0, checked && choice == '1' ? 1 : 0, pList, pReply, &run);
    finish(rc);
    if (rc == 0 && number == 10 && !run.fNoDescriptions && run.ulRows == 1)
        return LLsQueryObjInfo(s, pOrder, pReply);
    return rc;
}

KQZAPI APIRET LLsCheckQueryTables(const char *pchText, uint32_t cbText)
{
    if (!pchText)
        return 0;
    const std::string t = kqz::AsciiUpper(std::string_view(pchText, strnlen(pchText, cbText)));
    std::size_t from = t.find("FROM");
    while (from != std::string::npos) {
        std::size_t end = t.find("WHERE", from);
        if (end == std::string::npos)
            end = t.find("GROUP BY", from);
        if (end == std::string::npos)
            end = t.find("HAVING", from);
        if (end == std::string::npos)
            end = t.size();
        if (t.substr(from, end - from).find("QDTPATRONS") != std::string::npos)
            return LS_RC_QRY_PATRONS;
        from = end < t.size() ? t.find("FROM", end) : std::string::npos;
    }
    return 0;
}

} // extern "C"

namespace kqz::ls {

APIRET StaticQueryHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    const APIRET rc = LLsProcessStatQueryOrder(s, order, h.ulLength, 0, reply, TakeRequestBuffers(), ppEnd);
    // The reply carries 7536 and 7537 in place of the specific codes: the
    // pipeline writes what the handler answers.
    if (rc == 0)
        return 0;
    const APIRET shown = reply::ReturnCode(reply);
    return shown != 0 ? shown : rc;
}

} // namespace kqz::ls
