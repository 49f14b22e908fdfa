// Work slips and suspensions. A work slip places an item in a work flow and a
// work basket, so the patron must be allowed the order on each item it names:
// the item, the basket and the flow (an item in no work flow stands under the
// top folder, which is nobody's to check). A change or delete reads the slip
// first, so that the basket and flow it leaves are checked as well as the
// ones it enters, and so that a change keeps every value the order does not
// give. An add holds the basket's item row first, so that no slip is written
// into a basket that is gone or going. A suspension concerns its item alone,
// which the pipeline checks before the handler runs.
//
// Nothing is rolled back here: a refused or failed order leaves the unit of
// work to the end of the transaction.
#include "kqzldb.h"
#include "kqzllwip.h"
#include "lsdoc.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using namespace kqz::ls::wip;
using kqz::ls::Fail;
using kqz::ls::Get16;

constexpr const char *kSourceSlip = "KQZPLLWS", *kSourceSusp = "KQZPLLWU";
constexpr const char *kLabel = "Define Workslip";

std::string Trim(const char *p, std::size_t w)
{
    return kqz::ls::TextField(p, w);
}

// One order's reading of its body and the answers it gives.
class WipOrder {
public:
    WipOrder(LS_SESSION_DATA *s, const uint8_t *b, uint16_t number, void *reply, const char *source)
        : s_(s), b_(b), number_(number), reply_(reply), source_(source), action_(static_cast<char>(b[0]))
    {
    }
    char Action() const { return action_; }
    bool Given(uint32_t flagAt) const { return b_[flagAt] == kGiven; }
    int16_t Short(uint32_t at) const { return static_cast<int16_t>(Get16(b_ + at)); }
    // A 16-bit value behind its flag, or the current one when the order does not give it.
    int16_t ShortOr(uint32_t flagAt, int16_t current) const { return Given(flagAt) ? Short(flagAt + 1) : current; }
    // A text field of the order into a terminated buffer of its width.
    template <std::size_t N>
    void Copy(uint32_t at, char (&out)[N]) const
    {
        std::memcpy(out, b_ + at, N - 1);
        out[N - 1] = '\0';
    }
    // A text behind its flag, or the current one.
    template <std::size_t N>
    void CopyOr(uint32_t flagAt, char (&out)[N]) const
    {
        if (Given(flagAt))
            Copy(flagAt + 1, out);
    }

    // The access check on each item named, in turn (null: none); the first refusal.
    APIRET Access(std::initializer_list<const char *> items) const
    {
        for (const char *item : items)
            if (item)
                if (APIRET rc = Access(item))
                    return rc;
        return 0;
    }
    // The access check of the order's code and action on one item; a refusal
    // answers with its code and detail and is reported with the item checked.
    APIRET Access(const char *item) const
    {
        int32_t secondary = 0;
        uint8_t privs[50];
        const APIRET rc = LLsCheckAccess(s_, item, 0, 0, 0, kqz::ls::Wire(kqz::ls::OrderCode::kDefWorkslip), action_, 0,
                                         nullptr, 0, 0, 0, 0, 0, 0, 0, privs, &secondary);
        if (rc == 0 || rc == LS_RC_CONDITION)
            return 0;
        kqz::ls::reply::SetSecondary(reply_, secondary);
        return Fail(source_, rc, static_cast<ULONG>(secondary), s_, __LINE__, std::to_string(number_),
                    std::string(1, action_), Trim(item, kIdWidth), std::to_string(secondary));
    }
    // A refusal with the database's code in the reply.
    APIRET Refuse(APIRET code, int32_t sql, ULONG line, const std::string &a = {}, const std::string &b = {},
                  const std::string &c = {}, const std::string &d = {}) const
    {
        kqz::ls::reply::SetSecondary(reply_, sql);
        return Fail(source_, code, static_cast<ULONG>(sql), s_, line, a, b, c, d);
    }
    APIRET BadAction(ULONG line) const
    {
        return Fail(source_, LS_RC_DEF_ACTION, 0, s_, line, std::to_string(number_), std::string(1, action_));
    }
    APIRET Done() const
    {
        kqz::ls::reply::SetRowCount(reply_, kqz::ls::doc::RowsTouched());
        return 0;
    }
    LS_SESSION_DATA *Session() const { return s_; }

private:
    LS_SESSION_DATA *s_;
    const uint8_t *b_;
    uint16_t number_;
    void *reply_;
    const char *source_;
    char action_;
};

// A work slip as its row holds it.
struct Slip {
    char flow[kIdWidth + 1] = {}, basket[kIdWidth + 1] = {};
    int16_t order = 0, status = 0, flag = 0, basePri = 0, curPri = 0, itemStatus = 0;
    char enteredWb[kStampWidth + 1] = {}, enteredWf[kStampWidth + 1] = {};
};

bool IsTopFolder(const char *id)
{
    return std::memcmp(id, LS_TOP_FOLDER_ID, kIdWidth) == 0;
}

// The answer to a delete: nothing there is 7671, another failure the order's own code.
APIRET Deleted(const WipOrder &o, int32_t sql, const char *item, const char *table, const char *statement,
               APIRET failed)
{
    if (sql == kqz::sql::kNotFound)
        return o.Refuse(LS_RC_ROW_MISSING, sql, __LINE__, kLabel, table, statement, Trim(item, kIdWidth));
    if (sql != 0)
        return o.Refuse(failed, sql, __LINE__, Trim(item, kIdWidth), std::to_string(sql));
    return o.Done();
}

APIRET AddSlip(const WipOrder &o, const char *item)
{
    Slip w;
    if (o.Given(kWsFlowFlag))
        o.Copy(kWsFlow, w.flow);
    else
        std::memcpy(w.flow, LS_TOP_FOLDER_ID, kIdWidth);
    o.Copy(kWsBasket, w.basket);
    if (APIRET rc = o.Access(item))
        return rc;
    // The basket must still be there, and must stay until the slip is committed:
    // a slip into a deleted basket would put the item where nobody finds it. A
    // basket that is gone answers so whatever the patron's lists would say of it.
    if (const int32_t held = LdbHoldWorkbasket(o.Session(), w.basket); held == kqz::sql::kNotFound)
        return o.Refuse(LS_RC_NOT_FOUND, held, __LINE__, "QDTITEMS", Trim(w.basket, kIdWidth));
    else if (held != 0)
        return o.Refuse(LS_RC_DATABASE, held, __LINE__, "Hold Workbasket", "QDTITEMS", "UPDATE", std::to_string(held));
    if (APIRET rc = o.Access({w.basket, o.Given(kWsFlowFlag) ? w.flow : nullptr}))
        return rc;
    o.Copy(kWsStamp1, w.enteredWb);
    o.Copy(kWsStamp2, w.enteredWf);
    const int32_t sql = LdbInsertWorkslip(o.Session(), w.flow, w.basket, o.Short(kWsValue1), o.Short(kWsValue2),
                                          o.Short(kWsValue3), item, o.Short(kWsValue4), o.Short(kWsValue5),
                                          o.Short(kWsValue6), o.Short(kWsValue7), o.Given(kWsStamp1Flag) ? kGiven : '0',
                                          w.enteredWb, o.Given(kWsStamp2Flag) ? kGiven : '0', w.enteredWf);
    if (sql == kqz::sql::kDuplicateKey)
        return o.Refuse(LS_RC_WS_EXISTS, sql, __LINE__, Trim(item, kIdWidth));
    if (sql != 0)
        return o.Refuse(LS_RC_DATABASE, sql, __LINE__, "Insert Workslip", "WIPITEMS", "INSERT", std::to_string(sql));
    return o.Done();
}

// Reads the item's slip; a slip that is not there answers 7671 with the statement named.
APIRET ReadSlip(const WipOrder &o, const char *item, Slip &w, const char *statement)
{
    const int32_t sql = LdbSelectWorkslip(o.Session(), item, w.flow, w.basket, &w.order, &w.status, &w.flag, &w.basePri,
                                          &w.curPri, &w.itemStatus, w.enteredWb, w.enteredWf);
    if (sql == kqz::sql::kNotFound)
        return o.Refuse(LS_RC_ROW_MISSING, sql, __LINE__, kLabel, "WIPITEMS", statement, Trim(item, kIdWidth));
    if (sql != 0)
        return o.Refuse(LS_RC_DATABASE, sql, __LINE__, kLabel, "WIPITEMS", "SELECT", std::to_string(sql));
    return 0;
}

APIRET ChangeSlip(const WipOrder &o, const char *item)
{
    Slip w;
    if (APIRET rc = ReadSlip(o, item, w, "SELECT"))
        return rc;
    o.CopyOr(kWsBasketFlag, w.basket);
    o.CopyOr(kWsFlowFlag, w.flow);
    if (APIRET rc = o.Access(item))
        return rc;
    // A slip moved into another basket holds that basket as an add does: never into one
    // that is gone or going.
    if (o.Given(kWsBasketFlag)) {
        if (const int32_t held = LdbHoldWorkbasket(o.Session(), w.basket); held == kqz::sql::kNotFound)
            return o.Refuse(LS_RC_NOT_FOUND, held, __LINE__, "QDTITEMS", Trim(w.basket, kIdWidth));
        else if (held != 0)
            return o.Refuse(LS_RC_DATABASE, held, __LINE__, "Hold Workbasket", "QDTITEMS", "UPDATE",
                            std::to_string(held));
    }
    if (APIRET rc = o.Access({o.Given(kWsBasketFlag) ? w.basket : nullptr, o.Given(kWsFlowFlag) ? w.flow : nullptr}))
        return rc;
    o.CopyOr(kWsStamp1Flag, w.enteredWb);
    o.CopyOr(kWsStamp2Flag, w.enteredWf);
    const int32_t sql = LdbUpdateWorkslip(o.Session(), w.flow, w.basket, o.ShortOr(kWsValue1Flag, w.order),
                                          o.ShortOr(kWsValue2Flag, w.status), o.ShortOr(kWsValue3Flag, w.flag), item,
                                          o.ShortOr(kWsValue5Flag, w.basePri), o.ShortOr(kWsValue6Flag, w.curPri),
                                          o.ShortOr(kWsValue7Flag, w.itemStatus), w.enteredWb, w.enteredWf);
    if (sql != 0)
        return o.Refuse(LS_RC_WS_CHANGE, sql, __LINE__, Trim(item, kIdWidth), std::to_string(sql));
    return o.Done();
}

APIRET DeleteSlip(const WipOrder &o, const char *item)
{
    Slip w;
    if (APIRET rc = ReadSlip(o, item, w, "DELETEWorkslip"))
        return rc;
    if (APIRET rc = o.Access({item, w.basket, IsTopFolder(w.flow) ? nullptr : w.flow}))
        return rc;
    return Deleted(o, LdbDeleteWorkslip(o.Session(), item), item, "WIPITEMS", "DELETEWorkslip", LS_RC_WS_DELETE);
}

// A suspension as its row holds it.
struct Suspension {
    int16_t type = 0, release = 0;
    char nextWb[kIdWidth + 1] = {}, entered[kStampWidth + 1] = {}, expires[kStampWidth + 1] = {};
};

APIRET AddSuspension(const WipOrder &o, const char *item)
{
    Suspension u;
    o.Copy(kSuId, u.nextWb);
    o.Copy(kSuStamp1, u.entered);
    o.Copy(kSuStamp2, u.expires);
    // A suspension until a time awaits no class.
    const int16_t key = o.Given(kSuStamp1Flag) ? 0 : o.Short(kSuKey);
    const int32_t sql = LdbInsertSuspendedItem(o.Session(), item, o.Short(kSuValueA), o.Short(kSuValueB),
                                               o.Short(kSuValueC), key, u.nextWb, o.Given(kSuStamp1Flag) ? kGiven : '0',
                                               u.entered, o.Given(kSuStamp2Flag) ? kGiven : '0', u.expires);
    if (sql == kqz::sql::kDuplicateKey)
        return o.Refuse(LS_RC_SUSP_EXISTS, sql, __LINE__, Trim(item, kIdWidth));
    if (sql != 0)
        return o.Refuse(LS_RC_DATABASE, sql, __LINE__, "Insert SuspItem", "WIPSUSPITEMS", "INSERT",
                        std::to_string(sql));
    return o.Done();
}

APIRET ChangeSuspension(const WipOrder &o, const char *item)
{
    Suspension u;
    const int16_t key = o.Short(kSuKey);
    int32_t sql = LdbSelectSuspendedItem(o.Session(), item, &u.type, &u.release, key, u.nextWb, u.entered, u.expires);
    if (sql == kqz::sql::kNotFound)
        return o.Refuse(LS_RC_ROW_MISSING, sql, __LINE__, kLabel, "WIPSUSPITEMS", "SELECT", Trim(item, kIdWidth));
    if (sql != 0)
        return o.Refuse(LS_RC_DATABASE, sql, __LINE__, kLabel, "WIPSUSPITEMS", "SELECT", std::to_string(sql));
    o.CopyOr(kSuIdFlag, u.nextWb);
    o.CopyOr(kSuStamp1Flag, u.entered);
    o.CopyOr(kSuStamp2Flag, u.expires);
    sql = LdbUpdateSuspendedItem(o.Session(), item, o.ShortOr(kSuValueBFlag, u.type),
                                 o.ShortOr(kSuValueCFlag, u.release), key, u.nextWb, u.entered, u.expires);
    if (sql != 0)
        return o.Refuse(LS_RC_SUSP_CHANGE, sql, __LINE__, Trim(item, kIdWidth), std::to_string(sql));
    return o.Done();
}

APIRET DeleteSuspensions(const WipOrder &o, const char *item)
{
    int32_t sql = 0;
    const char *statement = nullptr;
    switch (o.Short(kSuScope)) {
    case kScopeOne:
        sql = LdbDeleteOneSuspItem(o.Session(), item, o.Short(kSuKey));
        statement = "DELETEOneITem";
        break;
    case kScopeAwaiting:
        sql = LdbDeleteSuspForClass(o.Session(), item);
        statement = "DELETEForClass";
        break;
    case kScopeAll:
        sql = LdbDeleteAllSuspItem(o.Session(), item);
        statement = "DELETEAllSusp";
        break;
    default: return 0; // a scope that removes nothing
    }
    return Deleted(o, sql, item, "WIPSUSPITEMS", statement, LS_RC_SUSP_DELETE);
}

// The handlers of one order's three actions, and where its item id stands.
struct Actions {
    uint32_t itemAt;
    APIRET (*add)(const WipOrder &, const char *);
    APIRET (*change)(const WipOrder &, const char *);
    APIRET (*remove)(const WipOrder &, const char *);
};
constexpr Actions kSlipActions{kWsItem, AddSlip, ChangeSlip, DeleteSlip};
constexpr Actions kSuspendActions{kSuItem, AddSuspension, ChangeSuspension, DeleteSuspensions};

APIRET ByAction(const WipOrder &o, const Actions &a)
{
    char item[kIdWidth + 1];
    o.Copy(a.itemAt, item);
    switch (o.Action()) {
    case kAdd: return a.add(o, item);
    case kChange: return a.change(o, item);
    case kDelete: return a.remove(o, item);
    default: return o.BadAction(__LINE__);
    }
}

APIRET Run(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd, kqz::ls::ReplyCode code,
           uint32_t bodyLength, const char *source, const Actions &actions)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = kqz::ls::StartReply(order, r, LS_GENERIC_REPLY_LENGTH, Wire(code), ppEnd);
    kqz::ls::reply::SetRowCount(reply, 0);
    if (h.ulLength != kBody + bodyLength)
        return Fail(source, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const APIRET rc =
        ByAction(WipOrder(s, static_cast<const uint8_t *>(order) + kBody, h.usOrderNum, reply, source), actions);
    if (rc != 0)
        kqz::ls::reply::SetRowCount(reply, 0);
    return rc;
}

} // namespace

namespace kqz::ls {

APIRET WorkslipHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kDefWorkslip, kWsEnd, kSourceSlip, kSlipActions);
}

APIRET SuspendHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kDefSuspend, kSuEnd, kSourceSusp, kSuspendActions);
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsProcessWorkslipOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::WorkslipHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessSuspendOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::SuspendHandler(pSession, pOrder, pReply, ppEnd));
}

} // extern "C"
