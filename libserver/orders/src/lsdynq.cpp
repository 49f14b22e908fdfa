// The dynamic cursor's runs: a query a client wrote (read-only, on the
// connection of its own the database layer keeps for such queries) and the
// view search's dynamic way (the text has a marker per value, the values are
// bound). Both write their rows through the query result writers, and both
// check every row of an item the session's patron may not see.
//
// The view search order itself: its reply head, its values read from the
// order within the order's bytes, the tree, the texts, the run and the
// report of the expression to the main program.
#include "kqzllqry.h"
#include "kqzllquery.h"
#include "kqzllqx.h"
#include "lsint.h"
#include "lsqx.h"

#include "kqz/ascii.h"
#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kqz::ls::qx {
namespace {

// The view-search and query orders (own form) by the layout's names.
namespace vs = kqz::ls::query::vs;
namespace dq = kqz::ls::query::dq;
// The query order's longest length and its text's shortest.
constexpr uint32_t kDqMaxLength = 16407, kDqTextMin = 15;
// The reply's text field: 400 characters.
constexpr uint16_t kReplyText = 400;
constexpr char kSearchHead[] = "LibItemSearch ()";
constexpr char kStaticSearch[] = "Static Search";
constexpr uint16_t kOptionTextOnly = 4;
constexpr uint16_t kCompileNoReport = 1;
// An item's access list that holds no entry for the patron, by the two ways
// of reading it (as the row checks of the static queries count them).
constexpr APIRET kRcItemNotSeen1 = 7076, kRcItemNotSeen2 = 7077;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Binds the values at the markers of the prepared dynamic statement.
void Bind(kqz::sql::Query &q, const std::vector<BoundValue> &values)
{
    int i = 0;
    for (const BoundValue &v : values) {
        ++i;
        const auto *p = static_cast<const char *>(v.data);
        switch (v.type) {
        case kFloat:
        case kDecimal:
            if (v.data) {
                double d = 0;
                std::memcpy(&d, p, sizeof d);
                q.BindDouble(i, d);
            } else {
                // An IN list's number: as written, the column's type decides.
                q.BindVarchar(i, v.text);
            }
            break;
        case kInteger: {
            int32_t n = 0;
            std::memcpy(&n, p, sizeof n);
            q.BindInt(i, n);
            break;
        }
        case kSmallint: {
            int16_t n = 0;
            std::memcpy(&n, p, sizeof n);
            q.BindInt(i, n);
            break;
        }
        case kVarchar: q.BindVarchar(i, v.data ? std::string_view(p, v.length) : std::string_view(v.text)); break;
        default: q.BindChar(i, std::string_view(p, v.length)); break;
        }
    }
}

// The column of a result that carries item ids: the first named ITEMID that
// holds 16 characters; -1 when there is none.
int ItemIdColumn(const LDB_SQLDA *da)
{
    for (int i = 0; i < da->sqld && i < da->sqln; ++i) {
        const LDB_SQLVAR &v = da->sqlvar[i];
        const std::string name(v.sqlname.data, static_cast<std::size_t>(std::clamp<int16_t>(v.sqlname.length, 0, 30)));
        if (kqz::AsciiUpper(name) == "ITEMID" && (v.sqltype & ~1) == kChar && v.sqllen == 16)
            return i;
    }
    return -1;
}

// Whether the session's patron may see the item of a fetched row of a query
// it wrote, by the privilege the query needs on the item's access list: 0
// it may, 1 the row is left out, or the check's failure.
APIRET ItemVisible(LS_SESSION_DATA *s, const LDB_SQLVAR &v, bool patrons)
{
    if (!v.sqldata || (v.sqlind && *v.sqlind < 0))
        return 0;
    char id[17] = {};
    std::memcpy(id, v.sqldata, 16);
    uint8_t privs[50] = {};
    int32_t secondary = 0;
    const APIRET rc = LLsCheckAccess(s, id, 0, 0, 0, Wire(OrderCode::kDynamicQuery), 0, 0, nullptr, 0, 0, 0,
                                     patrons ? 1 : 0, 0, 0, 0, privs, &secondary);
    switch (rc) {
    case 0:
    case LS_RC_CONDITION: return 0;
    case LS_RC_ACL_MISSING:
    case LS_RC_PRIV_MISSING:
    case LS_RC_ACL_NONE:
    case LS_RC_EXIT1_REFUSED:
    case LS_RC_EXIT2_REFUSED:
    case kRcItemNotSeen1:
    case kRcItemNotSeen2: return 1;
    default: return Fail(kSource, rc, static_cast<ULONG>(secondary), s, __LINE__, "1367", id);
    }
}

} // namespace

APIRET RunDynamic(LS_SESSION_DATA *s, const char *text, const std::vector<BoundValue> *values, char form,
                  int32_t maxRows, uint16_t query, int32_t rowCheck, int32_t privileges, LS_REPLY_BUFFER *list,
                  void *reply, LS_QUERY_RUN *run)
{
    run->fNoDescriptions = 1;
    uint32_t max = static_cast<uint32_t>(std::max(maxRows, 0));
    if (s->control.lRowLimit > 0)
        max = std::min(max, static_cast<uint32_t>(s->control.lRowLimit));
    // The control record is packed: its field is copied, never bound to a reference.
    const int16_t limit = std::max<int16_t>(int16_t{s->control.sColumnLimit}, 1);
    std::unique_ptr<uint8_t, FreeDeleter> work(static_cast<uint8_t *>(std::calloc(1, LS_QRY_WORK_SIZE(limit))));
    if (!work) {
        s->fSevereError = 1;
        return Fail(kSource, LS_RC_NO_REPLY_BUFFER, 0, s, __LINE__, "LLsAllocate");
    }
    auto *da = reinterpret_cast<LDB_SQLDA *>(work.get());
    const char *what = query == LS_QRY_VIEW_SEARCH ? "Item Search" : "Dynamic Query";
    // A query a client wrote runs read-only; a search's text is the server's own.
    const int32_t prepared =
        values ? LdbCreateDynamicCursor(text, limit, da) : LdbCreateReadOnlyCursor(text, limit, da);
    if (prepared != 0) {
        run->lSecondary = prepared;
        return Fail(kSource, LS_RC_QRY_DYN_NOT_SQL, static_cast<ULONG>(prepared), s, __LINE__, what, "DynQueryCursor",
                    "PREPARE");
    }
    LS_QUERY_CONTEXT c = LsQueryContext(s, reply, &run->pWrite, work.get(), limit, list, privileges, form);
    if (const APIRET rc = LLsLoadColumnDescriptions(da, &c)) {
        (void)LdbFetchDynamicQueryRow(3, da);
        return rc;
    }
    run->fNoDescriptions = 0;
    int32_t opened;
    {
        kqz::sql::Query q(kqz::sql::kDynamic);
        if (values)
            Bind(q, *values);
        opened = q.Open();
    }
    if (opened != 0) {
        run->lSecondary = opened;
        // The reader's refusal of something it may not do shows only when it runs on
        // some databases: it is the same refusal as at the prepare.
        const APIRET code = opened == kqz::sql::kNotAuthorized ? LS_RC_QRY_DYN_NOT_SQL : LS_RC_DATABASE;
        return Fail(kSource, code, static_cast<ULONG>(opened), s, __LINE__, what, "DynQueryCursor", "OPENCURSOR");
    }
    // Rows of a query a client wrote that carry an item id are checked as a
    // search's rows are: an item the patron may not see never shows.
    const int items = values ? -1 : ItemIdColumn(da);
    const bool patrons = !values && LLsCheckQueryTables(text, static_cast<uint32_t>(std::strlen(text))) != 0;
    int32_t last = 0;
    while (run->ulRows < max && (last = LdbFetchDynamicQueryRow(2, da)) == 0) {
        if (items >= 0) {
            const APIRET seen = ItemVisible(s, da->sqlvar[items], patrons);
            if (seen == 1)
                continue;
            if (seen != 0) {
                (void)LdbFetchDynamicQueryRow(3, da);
                return seen;
            }
        }
        if (const APIRET rc = LLsLoadRowData(da, max, &c, &run->ulRows, query, rowCheck, privileges)) {
            (void)LdbFetchDynamicQueryRow(3, da);
            return rc;
        }
    }
    (void)LdbFetchDynamicQueryRow(3, da);
    if (last != 0 && last != kqz::sql::kNotFound) {
        run->lSecondary = last;
        const APIRET code = last == kqz::sql::kNotAuthorized ? LS_RC_QRY_DYN_NOT_SQL : LS_RC_DATABASE;
        return Fail(kSource, code, static_cast<ULONG>(last), s, __LINE__, what, "DynQueryCursor", "FETCH");
    }
    return 0;
}

namespace {

// The value slots of a view-search order: one per node, a second for BETWEEN
// and NOT BETWEEN, each within the order's bytes. False when a value passes
// the order's end or has a type no value can have.
bool ReadSlots(const uint8_t *o, uint32_t cb, uint16_t n, std::vector<uint16_t> &lengths,
               std::vector<uint8_t *> &values)
{
    const uint8_t *end = o + cb;
    const uint8_t *at = o + vs::kEntries + vs::kEntrySize * n + kqz::ls::query::kValueBytesWord;
    lengths.assign(LS_MAX_VALUE_SLOTS, 0);
    values.assign(LS_MAX_VALUE_SLOTS, nullptr);
    uint16_t slot = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t *e = o + vs::kEntries + vs::kEntrySize * i;
        const uint16_t op = Get16(e + vs::kEntryOp);
        uint16_t type = Get16(e + vs::kEntryType);
        const uint16_t len = Get16(e + vs::kEntryLength);
        const int count = op == LS_EXPR_BETWEEN || op == LS_EXPR_NOT_BETWEEN ? 2 : 1;
        if (op == LS_EXPR_IN || op == LS_EXPR_NOT_IN)
            type = kVarchar;
        const bool carries = IsComparison(op) && op != LS_EXPR_IS_NULL && op != LS_EXPR_IS_NOT_NULL && len != 0;
        for (int k = 0; k < count; ++k, ++slot) {
            if (!carries)
                continue;
            const auto left = static_cast<uint32_t>(end - at);
            uint32_t take = 0, width = 0;
            switch (type & ~1u) {
            case kVarchar:
                if (left < 2)
                    return false;
                width = std::max<uint32_t>(Get16(at), 2);
                take = width + vs::kVaryingPad;
                break;
            case kDate:
            case kTime:
            case kTimestamp:
            case kChar: take = width = len; break;
            case kFloat:
            case kDecimal: take = width = 8; break;
            case kInteger: take = width = 4; break;
            case kSmallint: take = width = 2; break;
            default: return false;
            }
            if (take > left)
                return false;
            lengths[slot] = static_cast<uint16_t>(width);
            values[slot] = const_cast<uint8_t *>(at);
            at += take;
        }
    }
    return true;
}

// Puts a text into the reply's 400-character field, blank-padded, cut at 400.
void SetReplyText(void *reply, const char *text)
{
    auto *field = static_cast<uint8_t *>(reply) + sizeof(LS_QUERY_REPLY_HEAD);
    std::memset(field, ' ', kReplyText);
    std::memcpy(field, text, std::min<std::size_t>(std::strlen(text), kReplyText));
}

} // namespace
} // namespace kqz::ls::qx

using namespace kqz::ls;
using namespace kqz::ls::qx;

extern "C" {

KQZAPI APIRET LLsRunDynamicQuery(LS_SESSION_DATA *pSession, const char *pszText, char chForm, int32_t lMaxRows,
                                 uint16_t usQuery, int32_t fRowCheck, int32_t fPrivileges, LS_REPLY_BUFFER *pList,
                                 void *pReply, LS_QUERY_RUN *pRun)
{
    if (!pSession || !pszText || !pList || !pReply || !pRun)
        return ERROR_INVALID_PARAMETER;
    return RunDynamic(pSession, pszText, nullptr, chForm, lMaxRows, usQuery, fRowCheck, fPrivileges, pList, pReply,
                      pRun);
}

KQZAPI APIRET LLsProcessViewSearchOrder(LS_SESSION_DATA *pSession, const void *pOrder, uint32_t cbOrder,
                                        int32_t fOrderCheck, void *pReply, LS_REPLY_BUFFER *pList, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply || !pList)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    const char form = cbOrder > vs::kForm && o[vs::kForm] == '1' ? '1' : '0';
    char head[kReplyText];
    std::memset(head, ' ', sizeof head);
    std::memcpy(head, kSearchHead, sizeof kSearchHead - 1);
    LS_QUERY_RUN run;
    LLsStartQueryReply(s, pReply, Wire(ReplyCode::kViewSearch), pOrder, form, head, kReplyText, pList, &run);
    auto finish = [&](APIRET rc) {
        void *end = LLsFinishQueryReply(s, pReply, rc, pList, &run);
        if (ppEnd)
            *ppEnd = end;
        return rc;
    };
    const uint16_t n = cbOrder >= vs::kEntries ? Get16(o + vs::kCount) : 0;
    if (cbOrder < vs::kEntries || n > LS_EXPR_MAX_NODES ||
        cbOrder < vs::kEntries + vs::kEntrySize * static_cast<uint32_t>(n) + kqz::ls::query::kValueBytesWord) {
        Fail(kSource, LS_RC_BAD_LENGTHS, cbOrder, s, __LINE__, "1965", Num(n));
        return finish(LS_RC_BAD_LENGTHS);
    }
    std::vector<uint16_t> lengths;
    std::vector<uint8_t *> values;
    if (!ReadSlots(o, cbOrder, n, lengths, values)) {
        Fail(kSource, LS_RC_BAD_LENGTHS, cbOrder, s, __LINE__, "1965", Num(n));
        return finish(LS_RC_BAD_LENGTHS);
    }
    const auto view = static_cast<int16_t>(Get16(o + vs::kView));
    const uint16_t option = Get16(o + vs::kOption);
    const uint16_t compile = Get16(o + vs::kCompile);
    LS_EXPR_NODE *tree = nullptr;
    int32_t items = 0;
    uint16_t used = 0;
    if (const APIRET rc =
            LLsBuildSearchTree(s, view, n, o + vs::kEntries, lengths.data(), values.data(), &tree, &items, &used))
        return finish(rc);

    // Every row is checked, whatever the privilege choice says: it only adds the
    // evaluated-privileges column.
    (void)fOrderCheck;
    const int32_t privileges = cbOrder > vs::kPrivChoice && o[vs::kPrivChoice] != '0' ? 1 : 0;
    // The limit is unsigned on the wire: the client interface sends all ones
    // for no limit, which the session's row limit still bounds.
    const uint32_t wireMax = Get32(o + vs::kMaxRows);
    const auto maxRows = static_cast<int32_t>(std::min<uint32_t>(wireMax, INT32_MAX));

    // The compiled search of the view's module, when the shape has one.
    int32_t exprId = 0;
    LS_VIEW_DESCRIBER *describe = nullptr;
    LS_VIEW_SEARCH *search = nullptr;
    HMODULE module = 0;
    if (LLsFindStaticSearch(s, view, tree, option, &exprId, &describe, &search, &module) == 0) {
        SetReplyText(pReply, kStaticSearch);
        if (option == kOptionTextOnly)
            return finish(0);
        // A compiled search that fails leaves no trace: the reply is set back to
        // where it stood and the dynamic way runs.
        LS_REPLY_BUFFER saved[LS_REPLY_BUFFER_ENTRIES];
        std::memcpy(saved, pList, sizeof saved);
        const uint32_t length = Get32(pReply);
        const LS_QUERY_RUN before = run;
        const APIRET rc = LLsRunStaticQuery(s, maxRows, used, nullptr, lengths.data(), values.data(), nullptr, describe,
                                            search, form, LS_QRY_VIEW_SEARCH, 1, privileges, pList, pReply, &run);
        (void)DosFreeModule(module);
        if (rc == 0)
            return finish(0);
        for (uint32_t i = saved[0].cbSize + 1; i <= pList[0].cbSize && i < LS_REPLY_BUFFER_ENTRIES; ++i)
            if (pList[i].pBuffer && s->hIsoConnection)
                IsoFreeMsg(s->hIsoConnection, pList[i].pBuffer);
        std::memcpy(pList, saved, sizeof saved);
        Put32(static_cast<uint8_t *>(pReply), length);
        run = before;
        s->fRollbackPending = 0;
        reply::SetReturnCode(pReply, 0);
        reply::SetSecondary(pReply, 0);
    }

    // The text the client is shown (values as literals) and the text that runs.
    std::string shown(LS_SEARCH_TEXT_MAX + 1, '\0'), runs(LS_SEARCH_TEXT_MAX + 1, '\0');
    if (const APIRET rc = LLsBuildSearchSQL(s, view, option, n, tree, items, 0, shown.data()))
        return finish(rc);
    if (const APIRET rc = LLsBuildSearchSQL(s, view, option, n, tree, items, 1, runs.data()))
        return finish(rc);
    SetReplyText(pReply, shown.c_str());
    if (option == kOptionTextOnly)
        return finish(0);
    std::vector<BoundValue> bound;
    if (!CollectBoundValues(tree, bound)) {
        Fail(kSource, LS_RC_BAD_SEARCH_VALUE, 0, s, __LINE__, "1965");
        return finish(LS_RC_BAD_SEARCH_VALUE);
    }
    const APIRET rc =
        RunDynamic(s, runs.c_str(), &bound, form, maxRows, LS_QRY_VIEW_SEARCH, 1, privileges, pList, pReply, &run);
    finish(rc);
    // Only a search that took the dynamic way from the start is counted.
    if (rc == 0 && !module && compile != kCompileNoReport && s->control.usQueryThreshold != 0 && n > 0)
        (void)LLsReportQueryExpr(s, view, n, tree, compile);
    return rc;
}

KQZAPI APIRET LLsProcessQueryOrder(LS_SESSION_DATA *pSession, const void *pOrder, uint32_t cbOrder, void *pReply,
                                   LS_REPLY_BUFFER *pList, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply || !pList)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    const char form = cbOrder > dq::kForm && o[dq::kForm] == '1' ? '1' : '0';
    // The text as the order holds it, within the order's bytes.
    const uint32_t word = cbOrder >= dq::kText + dq::kTextLengthWord ? Get16(o + dq::kText) : 0;
    const uint32_t chars = word >= 2 ? std::min<uint32_t>(word - 2, cbOrder - dq::kText - 2) : 0;
    const char *text = reinterpret_cast<const char *>(o + dq::kText + 2);
    LS_QUERY_RUN run;
    LLsStartQueryReply(s, pReply, Wire(ReplyCode::kDynamicQuery), pOrder, form, text,
                       static_cast<uint16_t>(std::min<uint32_t>(chars, LS_SEARCH_TEXT_MAX)), pList, &run);
    auto finish = [&](APIRET rc) {
        void *end = LLsFinishQueryReply(s, pReply, rc, pList, &run);
        if (ppEnd)
            *ppEnd = end;
        return rc;
    };
    if (!s->control.fAllowDynQuery)
        return finish(LS_RC_QRY_DYN_OFF);
    // A text within the order must end where the order does, with its
    // terminating byte: a text without it is a malformed order.
    const bool textInside = word >= 2 && dq::kText + word <= cbOrder;
    if (cbOrder > kDqMaxLength || cbOrder < dq::kMinLength ||
        (textInside && cbOrder != dq::kText + word + dq::kTerminator)) {
        Fail(kSource, LS_RC_BAD_LENGTHS, cbOrder, s, __LINE__, "1367", Num(cbOrder));
        return finish(LS_RC_BAD_LENGTHS);
    }
    if (static_cast<int32_t>(Get32(o + dq::kMaxRows)) <= 0)
        return finish(LS_RC_QRY_NO_ROWS);
    if (word < 2 || word - 2 != chars || chars < kDqTextMin || chars > LS_SEARCH_TEXT_MAX) {
        Fail(kSource, LS_RC_QRY_TEXT_LENGTH, chars, s, __LINE__, "1367", Num(chars));
        return finish(LS_RC_QRY_TEXT_LENGTH);
    }
    const std::string query(text, chars);
    // A text that reads the patron table needs the stronger privilege.
    const bool patrons = LLsCheckQueryTables(query.c_str(), chars) == LS_RC_QRY_PATRONS;
    uint8_t privs[50] = {};
    int32_t secondary = 0;
    const APIRET allowed = LLsCheckAccess(s, nullptr, 0, 0, 0, Wire(OrderCode::kDynamicQuery), 0, 0, nullptr, 0, 0, 0,
                                          patrons ? 1 : 0, 0, 0, 0, privs, &secondary);
    if (allowed != 0 && allowed != LS_RC_CONDITION) {
        run.lSecondary = secondary;
        Fail(kSource, allowed, static_cast<ULONG>(secondary), s, __LINE__, "1367", patrons ? "QDTPATRONS" : "");
        return finish(allowed);
    }
    return finish(LLsRunDynamicQuery(s, query.c_str(), form, static_cast<int32_t>(Get32(o + dq::kMaxRows)), 0, 0, 0,
                                     pList, pReply, &run));
}

} // extern "C"

namespace kqz::ls {

APIRET QueryHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    return LLsProcessQueryOrder(s, order, h.ulLength, reply, TakeRequestBuffers(), ppEnd);
}

APIRET ViewSearchHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    return LLsProcessViewSearchOrder(s, order, h.ulLength, 0, reply, TakeRequestBuffers(), ppEnd);
}

} // namespace kqz::ls
