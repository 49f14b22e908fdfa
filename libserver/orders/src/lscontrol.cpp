// The control-parameter order (2145) creates, changes or deletes a row of
// the library's control parameters, and the discard-events order (2156)
// clears the event journal by code range, item and time range.
//
// A control row is read by a library server only when it starts, so a
// change here reaches the sessions of a running server at its next start.
// The row the database creation program wrote ("OKVCONFIG") is the one every
// server falls back on and can be neither changed nor deleted. Values that a
// server refuses when it loads a row are refused here too, so that no order
// leaves a configuration behind that no server could start with.
#include "kqzldb.h"
#include "kqzlladmin.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::TextField;

constexpr const char *kSourceCt = "KQZPLLCT";
constexpr const char *kSourceEv = "KQZPLLEV";
constexpr const char *kDefine = "Define Control";
constexpr const char *kControl = "CONTROL";
constexpr const char *kDefaultConfig = "OKVCONFIG";
constexpr uint16_t kControlReply = kqz::ls::Wire(kqz::ls::ReplyCode::kDefControl);
constexpr uint16_t kEventsReply = kqz::ls::Wire(kqz::ls::ReplyCode::kDiscardEvents);
using namespace kqz::ls::admin;

// One control row, in the statement functions' terms.
struct ControlRow {
    char prefix[kPrefixWidth + 1] = "        ";
    char language[kLanguageWidth + 1] = "ENU";
    int16_t columnLimit = 50;
    int32_t rowLimit = 5000;
    int16_t tombstone = 0;
    int32_t checkoutMin = 0;
    int32_t checkoutMax = 500;
    int16_t failedLogons = 3;
    int16_t passwordDays = 365;
    int16_t owner = 1;
    int16_t publicAccess = 1;
    int16_t aclChoice = 0;
    int32_t aclCode = 0;
    int16_t smsChoice = 0;
    int16_t maxVersions = 10;
    // The three values a new row takes from the default row (see DefaultsForNew).
    int16_t dynQuery = 0;
    int16_t dllThreshold = 0;
    int16_t checkTessal = 0;
    int16_t queryThreshold = 5;
    int16_t itemReference = 0;
    int16_t codePage = 500;
    int32_t clientTimeout = 600000;
    int32_t objServTimeout = 600000;
    int16_t processMax = 1;
    int16_t cacheFlags = 511;
    int16_t restrictLogons = 0;
    int32_t controlFlags = 1;
    int32_t userId = 0;
};

// What the database creation program writes into the default row for the
// three values the order's own defaults leave open, for a library whose
// default row has gone.
constexpr int16_t kDefaultRowDynQuery = 1, kDefaultRowDllThreshold = 10, kDefaultRowCheckTessal = 0;

int32_t Select(LS_SESSION_DATA *s, const std::string &id, ControlRow &r)
{
    char created[26];
    return LdbSelectCntl(s, id.c_str(), r.prefix, r.language, &r.columnLimit, &r.rowLimit, &r.tombstone, &r.checkoutMin,
                         &r.checkoutMax, &r.failedLogons, &r.passwordDays, &r.owner, &r.publicAccess, &r.aclChoice,
                         &r.aclCode, &r.smsChoice, &r.dynQuery, &r.dllThreshold, &r.queryThreshold, &r.checkTessal,
                         &r.maxVersions, &r.itemReference, &r.codePage, &r.clientTimeout, &r.objServTimeout,
                         &r.processMax, &r.cacheFlags, &r.userId, created, &r.restrictLogons, &r.controlFlags);
}

int32_t Write(LS_SESSION_DATA *s, bool create, const std::string &id, const ControlRow &r)
{
    auto *write = create ? LdbInsertCntl : LdbUpdateCntl;
    return write(s, id.c_str(), r.prefix, r.language, r.columnLimit, r.rowLimit, r.tombstone, r.checkoutMin,
                 r.checkoutMax, r.failedLogons, r.passwordDays, r.owner, r.publicAccess, r.aclChoice, r.aclCode,
                 r.smsChoice, r.dynQuery, r.dllThreshold, r.queryThreshold, r.checkTessal, r.maxVersions,
                 r.itemReference, r.codePage, r.clientTimeout, r.objServTimeout, r.processMax, r.cacheFlags, r.userId,
                 nullptr, r.restrictLogons, r.controlFlags);
}

// The dynamic-query flag, the module threshold and the security-manager flag
// of a new row are those of the default row: the order's own table gives
// them no default, and the default row is what a server without a row of its
// own runs with.
int32_t DefaultsForNew(LS_SESSION_DATA *s, ControlRow &r)
{
    ControlRow def;
    const int32_t sql = Select(s, kDefaultConfig, def);
    if (sql == kqz::sql::kNotFound) {
        r.dynQuery = kDefaultRowDynQuery;
        r.dllThreshold = kDefaultRowDllThreshold;
        r.checkTessal = kDefaultRowCheckTessal;
        return 0;
    }
    if (sql == 0) {
        r.dynQuery = def.dynQuery;
        r.dllThreshold = def.dllThreshold;
        r.checkTessal = def.checkTessal;
    }
    return sql;
}

// The order's values over the row: each whose flag is "1".
class Given {
public:
    explicit Given(const uint8_t *body) : b_(body) {}
    bool Has(uint32_t at) const { return b_[at] == '1'; }
    void Short(uint32_t at, int16_t &v) const
    {
        if (Has(at))
            v = static_cast<int16_t>(Get16(b_ + at + 1));
    }
    void Long(uint32_t at, int32_t &v) const
    {
        if (Has(at))
            v = static_cast<int32_t>(Get32(b_ + at + 1));
    }
    // A flag value: 1 when its character is "1", else 0.
    void Flag(uint32_t at, int16_t &v) const
    {
        if (Has(at))
            v = b_[at + 1] == '1' ? 1 : 0;
    }
    void Text(uint32_t at, char *v, std::size_t width) const
    {
        if (Has(at)) {
            std::memcpy(v, b_ + at + 1, width);
            v[width] = '\0';
        }
    }
    std::string Item(uint32_t at) const { return TextField(b_ + at + 1, kItemWidth); }

private:
    const uint8_t *b_;
};

void Apply(const Given &g, ControlRow &r)
{
    g.Text(kCtPrefix, r.prefix, kPrefixWidth);
    g.Short(kCtColumnLimit, r.columnLimit);
    g.Long(kCtRowLimit, r.rowLimit);
    g.Flag(kCtTombstone, r.tombstone);
    g.Long(kCtCheckoutMin, r.checkoutMin);
    g.Long(kCtCheckoutMax, r.checkoutMax);
    g.Short(kCtFailedLogons, r.failedLogons);
    g.Short(kCtPasswordDays, r.passwordDays);
    g.Flag(kCtOwner, r.owner);
    g.Flag(kCtPublic, r.publicAccess);
    g.Short(kCtAclChoice, r.aclChoice);
    g.Short(kCtSmsChoice, r.smsChoice);
    g.Short(kCtMaxVersions, r.maxVersions);
    g.Flag(kCtDynQuery, r.dynQuery);
    g.Short(kCtDllThreshold, r.dllThreshold);
    g.Short(kCtQueryThreshold, r.queryThreshold);
    g.Flag(kCtCheckTessal, r.checkTessal);
    g.Flag(kCtItemReference, r.itemReference);
    g.Short(kCtCodePage, r.codePage);
    g.Long(kCtClientTimeout, r.clientTimeout);
    g.Long(kCtObjServTimeout, r.objServTimeout);
    g.Short(kCtProcessMax, r.processMax);
    g.Short(kCtCacheFlags, r.cacheFlags);
    g.Short(kCtRestrictLogons, r.restrictLogons);
    g.Text(kCtLanguage, r.language, kLanguageWidth);
    g.Long(kCtControlFlags, r.controlFlags);
}

// The first value of the row a server would refuse to start with: its code
// and the value, or 0.
struct Refusal {
    APIRET code = 0;
    int64_t value = 0;
};
Refusal Check(const ControlRow &r)
{
    const struct {
        bool bad;
        APIRET code;
        int64_t value;
    } checks[] = {
        {r.columnLimit < LS_CONTROL_MIN_COLUMNS || r.columnLimit > LS_CONTROL_MAX_COLUMNS, LS_RC_CONTROL_COLUMNS,
         r.columnLimit},
        {r.rowLimit < 0, LS_RC_CONTROL_ROWS, r.rowLimit},
        {r.checkoutMax < 0, LS_RC_CONTROL_CHECKOUT_MAX, r.checkoutMax},
        {r.processMax < 1, LS_RC_CONTROL_PROCESSES, r.processMax},
        {r.clientTimeout < 0, LS_RC_CONTROL_CLIENT_WAIT, r.clientTimeout},
        {r.objServTimeout < 0, LS_RC_CONTROL_OBJSERV_WAIT, r.objServTimeout},
        {r.failedLogons < 0, LS_RC_CONTROL_FAILED_LOGONS, r.failedLogons},
        {r.passwordDays < 0, LS_RC_CONTROL_PASSWORD_DAYS, r.passwordDays},
        {r.checkoutMin > r.checkoutMax, LS_RC_CONTROL_CHECKOUT_MIN, r.checkoutMin},
    };
    for (const auto &c : checks)
        if (c.bad)
            return {c.code, c.value};
    return {};
}

APIRET Database(LS_SESSION_DATA *s, int32_t sql, const char *statement, ULONG line)
{
    return kqz::ls::Fail(kSourceCt, LS_RC_DATABASE, sql, s, line, kDefine, kControl, statement, std::to_string(sql));
}

// The control order's work: its code, *sql the statement's code.
APIRET DefineControl(LS_SESSION_DATA *s, const uint8_t *b, int32_t *sql)
{
    using kqz::ls::Fail;
    const char action = static_cast<char>(b[kCtAction]);
    const std::string id = TextField(b + kCtConfigId, kConfigIdWidth);
    if (action != LS_ACTION_ADD && action != LS_ACTION_CHANGE && action != LS_ACTION_DELETE)
        return Fail(kSourceCt, LS_RC_UNKNOWN_ACTION, 0, s, __LINE__, std::string(1, action));
    if (id.empty())
        return Fail(kSourceCt, LS_RC_CONTROL_ID, 0, s, __LINE__, "0");
    const bool isDefault = id == kDefaultConfig;

    if (action == LS_ACTION_DELETE) {
        if (isDefault)
            return Fail(kSourceCt, LS_RC_CONTROL_NO_DELETE, 0, s, __LINE__, id);
        *sql = LdbDeleteCntl(s, id.c_str());
        if (*sql == kqz::sql::kNotFound)
            return Fail(kSourceCt, LS_RC_CONTROL_UNKNOWN, *sql, s, __LINE__, id);
        return *sql == 0 ? 0 : Database(s, *sql, "Delete", __LINE__);
    }

    ControlRow row;
    const bool create = action == LS_ACTION_ADD;
    if (create) {
        *sql = DefaultsForNew(s, row);
        if (*sql != 0)
            return Database(s, *sql, "Select", __LINE__);
    } else {
        if (isDefault)
            return Fail(kSourceCt, LS_RC_CONTROL_NO_CHANGE, 0, s, __LINE__, id);
        *sql = Select(s, id, row);
        if (*sql == kqz::sql::kNotFound)
            return Fail(kSourceCt, LS_RC_CONTROL_UNKNOWN, *sql, s, __LINE__, id);
        if (*sql != 0)
            return Database(s, *sql, "Select", __LINE__);
    }
    const Given given(b);
    Apply(given, row);
    if (const Refusal no = Check(row); no.code != 0)
        return Fail(kSourceCt, no.code, 0, s, __LINE__, std::to_string(no.value));
    if (given.Has(kCtAclItem)) {
        const std::string item = given.Item(kCtAclItem);
        *sql = LdbSelectACLCode(s, item.c_str(), &row.aclCode);
        if (*sql != 0)
            return Fail(kSourceCt, LS_RC_CONTROL_ACL_ITEM, *sql, s, __LINE__, item);
    }
    row.userId = s->patron.lPatronNumber;
    *sql = Write(s, create, id, row);
    if (create && *sql == kqz::sql::kDuplicateKey)
        return Fail(kSourceCt, LS_RC_CONTROL_EXISTS, *sql, s, __LINE__, id);
    if (!create && *sql == kqz::sql::kNotFound)
        return Fail(kSourceCt, LS_RC_CONTROL_UNKNOWN, *sql, s, __LINE__, id);
    return *sql == 0 ? 0 : Database(s, *sql, create ? "Insert" : "Update", __LINE__);
}

// One of eight deletions by the order's three flags.
int32_t DeleteEvents(LS_SESSION_DATA *s, const uint8_t *b)
{
    const bool codes = b[kEvCodeFlag] == '1', item = b[kEvItemFlag] == '1', times = b[kEvTimeFlag] == '1';
    const auto low = static_cast<int16_t>(Get16(b + kEvLowCode)), high = static_cast<int16_t>(Get16(b + kEvHighCode));
    const std::string id = TextField(b + kEvItem, kItemWidth);
    const std::string from = TextField(b + kEvFrom, kTsWidth), to = TextField(b + kEvTo, kTsWidth);
    if (codes && item && times)
        return LdbDeleteEvents1(s, low, high, id.c_str(), from.c_str(), to.c_str());
    if (codes && item)
        return LdbDeleteEvents2(s, low, high, id.c_str());
    if (codes && times)
        return LdbDeleteEvents3(s, low, high, from.c_str(), to.c_str());
    if (codes)
        return LdbDeleteEvents4(s, low, high);
    if (item && times)
        return LdbDeleteEvents5(s, id.c_str(), from.c_str(), to.c_str());
    if (item)
        return LdbDeleteEvents6(s, id.c_str());
    if (times)
        return LdbDeleteEvents7(s, from.c_str(), to.c_str());
    return LdbDeleteAllEvents(s);
}

// The reply's codes: the return code and the statement's code.
APIRET Answer(void *reply, APIRET rc, int32_t sql)
{
    kqz::ls::reply::SetSecondary(reply, sql);
    return kqz::ls::Answered(reply, rc);
}

} // namespace

namespace kqz::ls {

APIRET DefControlHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h =
        StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH, kControlReply, ppEnd);
    if (h.ulLength < kBody + kCtEnd)
        return Answer(reply, Fail(kSourceCt, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)), 0);
    int32_t sql = 0;
    const APIRET rc = DefineControl(s, static_cast<const uint8_t *>(order) + kBody, &sql);
    // The order's entry reports every failure once more under its own name.
    if (rc != 0)
        ReportFrom(kSourceCt, rc, 2, static_cast<ULONG>(sql), s, __LINE__);
    return Answer(reply, rc, sql);
}

APIRET DiscardEventsHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h =
        StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH, kEventsReply, ppEnd);
    if (h.ulLength < kBody + kEvEnd)
        return Answer(reply, Fail(kSourceEv, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)), 0);
    const int32_t sql = DeleteEvents(s, static_cast<const uint8_t *>(order) + kBody);
    // An empty journal, or nothing in the ranges, is no failure.
    if (sql == 0 || sql == kqz::sql::kNotFound)
        return Answer(reply, 0, sql);
    return Answer(
        reply,
        Fail(kSourceEv, LS_RC_DATABASE, sql, s, __LINE__, "Discard Events", "EVENTS", "Delete", std::to_string(sql)),
        sql);
}

} // namespace kqz::ls
