// Work slips and suspensions through the order pipeline over a fresh library
// database, with the items, baskets and flows made by the store-item order:
// what an add, a change and a delete write, which items each checks, and the
// answers for rows that are or are not there.
#include "itemfixture.h"
#include "kqzllitem.h"
#include "kqzllwip.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kqz::pipetest;
namespace wip = kqz::ls::wip;
namespace item = kqz::ls::item;

constexpr const char *kStamp1 = "2026-02-03-04.05.06.000007";
constexpr const char *kStamp2 = "2026-05-06-07.08.09.000010";

std::string Padded(const std::string &v, std::size_t w)
{
    return (v + std::string(w, ' ')).substr(0, w);
}

// A work slip as its row reads; "missing" in flow without the row.
struct SlipRow {
    std::string flow, basket;
    int16_t v[7] = {}; // values 1 to 7 (value 4: the row's class, read apart)
    std::string enteredWb, enteredWf;
};

SlipRow ReadSlip(const char *id)
{
    SlipRow r;
    char flow[16], basket[16], wb[26], wf[26];
    int16_t ord, st, fl, bp, cp, is;
    if (LdbSelectWorkslip(nullptr, id, flow, basket, &ord, &st, &fl, &bp, &cp, &is, wb, wf) != 0) {
        r.flow = "missing";
        return r;
    }
    r.flow.assign(flow, 16);
    r.basket.assign(basket, 16);
    const int16_t v[7] = {ord, st, fl, 0, bp, cp, is};
    std::memcpy(r.v, v, sizeof v);
    r.enteredWb.assign(wb, 26);
    r.enteredWf.assign(wf, 26);
    return r;
}

std::string Trimmed(const char (&v)[16])
{
    std::string s(v, 16);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void ExpectSlip(const char *id, const char *flow, const char *basket, const std::vector<int16_t> &values,
                const char *enteredWb, const char *enteredWf)
{
    SCOPED_TRACE(id);
    const SlipRow row = ReadSlip(id);
    EXPECT_EQ(row.flow, Padded(flow, 16));
    EXPECT_EQ(row.basket, Padded(basket, 16));
    for (std::size_t i = 0; i < values.size() && i < 7; ++i)
        EXPECT_EQ(row.v[i], values[i]) << "value " << i + 1;
    EXPECT_EQ(row.enteredWb, enteredWb);
    EXPECT_EQ(row.enteredWf, enteredWf);
}

// The suspension of an item and key value: its values B and C and next basket, or
// "missing".
std::string ReadSuspension(const char *id, int16_t key)
{
    int16_t type = 0, release = 0;
    char next[16], entered[26], expires[26];
    if (LdbSelectSuspendedItem(nullptr, id, &type, &release, key, next, entered, expires) != 0)
        return "missing";
    return std::to_string(type) + "/" + std::to_string(release) + "/" + Trimmed(next);
}

int CountSuspensions()
{
    int32_t n = -1;
    EXPECT_EQ(LdbSelectSuspItemCount(nullptr, &n), 0);
    return n;
}

class WipPipeline : public ThroughPipeline<ItemOrders> {
protected:
    void SetUp() override
    {
        ThroughPipeline<ItemOrders>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The items, baskets and flows the orders name, open to everyone; LOCKED and
        // LOCKEDWB under the list that gives nothing.
        s->control.lAccessListCode = 1;
        std::memcpy(s->control.achAccessListItemId, "ALLPRIVILEGESACL", 16);
        s->control.sAccessListChoice = 0;
        StoreItems({"DOC1", "DOC2", "DOC3", "DOC4", "WB1", "WB2", "FLOW1"}, "ALLPRIVILEGESACL");
        // The patron's own list, which the control row's choice 1 takes.
        const int32_t own = s->patron.lAccessListCode;
        s->control.sAccessListChoice = 1;
        s->patron.lAccessListCode = 2;
        StoreItems({"LOCKED", "LOCKEDWB"}, "NOPRIVILEGESACL");
        s->control.sAccessListChoice = 0;
        s->patron.lAccessListCode = own;

        // The orders then run as a clerk who may do everything with work slips and
        // suspensions, on the items the lists let it.
        ASSERT_EQ(InsertPrivDef(s, 13, {104, 105, 106, 107, 108, 109}, "WIPCLERK", "w"), 0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 7, "CLERK", Enciphered("clerk").c_str(), 0, 13, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
        ASSERT_EQ(LdbCommit(), 0);
        clerk_ = std::make_unique<LS_SESSION_DATA>();
        *clerk_ = *two;
        clerk_->hIsoConnection = conn_;
        ASSERT_EQ(ConnectOrder::Order(clerk_.get(), Connect("CLERK", "clerk", "W5")), 0u);
        admin_ = s;
        s = clerk_.get();
    }
    void StoreItems(const std::vector<std::string> &ids, const char *list)
    {
        std::vector<std::string> orders;
        for (const std::string &id : ids) {
            item::StoreItem v;
            v.item = id;
            v.aclOption = '0';
            v.aclItem = list;
            orders.push_back(item::EncodeStoreItem(v));
        }
        orders.push_back(EndTransaction());
        for (const Reply &r : Run(orders))
            ASSERT_EQ(r.rc, 0) << r.code;
    }
    // One order and the end of its unit of work; the order's reply.
    Reply One(const std::string &order)
    {
        const std::vector<Reply> r = Run({order, EndTransaction()});
        EXPECT_EQ(r.size(), 2u);
        if (r.size() != 2)
            return {};
        EXPECT_EQ(r[0].bytes.size(), LS_GENERIC_REPLY_LENGTH);
        return r[0];
    }
    Reply Slip(const wip::Workslip &v)
    {
        const Reply r = One(wip::EncodeWorkslip(v));
        EXPECT_EQ(r.code, kqz::ls::Wire(kqz::ls::ReplyCode::kDefWorkslip));
        return r;
    }
    Reply Suspend(const wip::Suspend &v)
    {
        const Reply r = One(wip::EncodeSuspend(v));
        EXPECT_EQ(r.code, kqz::ls::Wire(kqz::ls::ReplyCode::kDefSuspend));
        return r;
    }
    std::unique_ptr<LS_SESSION_DATA> clerk_;
    LS_SESSION_DATA *admin_ = nullptr; // holds every privilege: no list is read for it
    static int32_t Rows(const Reply &r) { return kqz::ls::reply::RowCount(r.bytes.data()); }
    static int32_t Sql(const Reply &r) { return kqz::ls::reply::Secondary(r.bytes.data()); }
    // An add of every value, the flow only when one is named.
    static wip::Workslip Add(const char *id, const char *basket, const char *flow = nullptr)
    {
        wip::Workslip v;
        v.item = id;
        v.basket = {'1', basket};
        v.flow = flow ? wip::FlaggedText{'1', flow} : wip::FlaggedText{'0', "LOCKED"};
        v.value1 = {'1', 11};
        v.value2 = {'1', 12};
        v.value3 = {'1', 13};
        v.value4 = 14;
        v.value5 = {'1', 15};
        v.value6 = {'1', 16};
        v.value7 = {'1', 17};
        v.stamp1 = {'1', kStamp1};
        v.stamp2 = {'1', kStamp2};
        return v;
    }
    static wip::Workslip Change(const char *id) { return WithAction(id, wip::kChange); }
    static wip::Workslip Delete(const char *id) { return WithAction(id, wip::kDelete); }
    static wip::Workslip WithAction(const char *id, char action)
    {
        wip::Workslip v;
        v.action = action;
        v.item = id;
        return v;
    }
};

// Without a work flow the slip stands under the top folder, and the flow field is
// neither read nor checked (it names an item the patron may not touch).
TEST_P(WipPipeline, AnAddWithoutFlowStandsUnderTheTopFolder)
{
    Reply r = Slip(Add("DOC1", "WB1"));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Rows(r), 1);
    ExpectSlip("DOC1", "Top Folder", "WB1", {11, 12, 13, 0, 15, 16, 17}, kStamp1, kStamp2);

    // A second slip of the item, whatever it names.
    r = Slip(Add("DOC1", "WB2", "FLOW1"));
    EXPECT_EQ(r.rc, static_cast<int32_t>(LS_RC_WS_EXISTS));
    EXPECT_EQ(Sql(r), kqz::sql::kDuplicateKey);
    EXPECT_EQ(Rows(r), 0);
    EXPECT_EQ(ReadSlip("DOC1").basket, Padded("WB1", 16));

    // A named flow is the slip's; stamps not given are the database's.
    wip::Workslip v = Add("DOC2", "WB1", "FLOW1");
    v.stamp1.flag = '0';
    v.stamp2.flag = '0';
    ASSERT_EQ(Slip(v).rc, 0);
    const SlipRow row = ReadSlip("DOC2");
    EXPECT_EQ(row.flow, Padded("FLOW1", 16));
    EXPECT_NE(row.enteredWb, kStamp1);
    EXPECT_NE(row.enteredWf, kStamp2);
}

// Every item an order names or leaves is checked; a refusal answers with the
// check's code and changes nothing.
TEST_P(WipPipeline, EachItemConcernedIsChecked)
{
    // Slips the clerk could not have made: in a locked basket, and in a locked flow.
    ASSERT_EQ(Slip(Add("DOC1", "WB1", "FLOW1")).rc, 0);
    ASSERT_EQ(LdbInsertWorkslip(nullptr, "Top Folder", "LOCKEDWB", 1, 2, 3, "DOC3", 0, 4, 5, 6, '0', "", '0', ""), 0);
    ASSERT_EQ(LdbInsertWorkslip(nullptr, "LOCKED", "WB1", 1, 2, 3, "DOC4", 0, 4, 5, 6, '0', "", '0', ""), 0);
    ASSERT_EQ(LdbCommit(), 0);
    wip::Workslip toLockedBasket = Change("DOC1"), toLockedFlow = Change("DOC1");
    toLockedBasket.basket = {'1', "LOCKEDWB"};
    toLockedFlow.flow = {'1', "LOCKED"};
    const struct {
        const char *what;
        wip::Workslip order;
    } cases[] = {
        {"add of a locked item", Add("LOCKED", "WB1")},
        {"add into a locked basket", Add("DOC2", "LOCKEDWB")},
        {"add into a locked flow", Add("DOC2", "WB1", "LOCKED")},
        {"change into a locked basket", toLockedBasket},
        {"change into a locked flow", toLockedFlow},
        {"delete from a locked basket", Delete("DOC3")},
        {"delete from a locked flow", Delete("DOC4")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = Slip(c.order);
        EXPECT_EQ(r.rc, static_cast<int32_t>(LS_RC_ACL_MISSING));
        EXPECT_EQ(Rows(r), 0);
    }
    const SlipRow row = ReadSlip("DOC1");
    EXPECT_EQ(row.basket, Padded("WB1", 16));
    EXPECT_EQ(row.flow, Padded("FLOW1", 16));
    EXPECT_EQ(ReadSlip("LOCKED").flow, "missing");
    EXPECT_EQ(ReadSlip("DOC3").basket, Padded("LOCKEDWB", 16));
    EXPECT_EQ(ReadSlip("DOC4").flow, Padded("LOCKED", 16));
    EXPECT_EQ(ReadSlip("DOC2").flow, "missing");
}

// A slip needs its basket: one never made, or deleted since the caller read it,
// is refused with the basket named, and no slip is written, for a patron whose
// lists are read as for one whose privileges need none.
TEST_P(WipPipeline, AnAddIntoABasketThatIsGoneIsRefused)
{
    ASSERT_EQ(LdbDeleteItem(nullptr, "WB2"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    const struct {
        const char *what, *basket, *flow;
        LS_SESSION_DATA *patron;
    } cases[] = {
        {"a basket never made", "NOSUCHWB", nullptr, clerk_.get()},
        {"a deleted basket", "WB2", nullptr, clerk_.get()},
        {"a deleted basket of a flow", "WB2", "FLOW1", clerk_.get()},
        {"a basket never made, the administrator", "NOSUCHWB", nullptr, admin_},
        {"a deleted basket, the administrator", "WB2", "FLOW1", admin_},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s = c.patron;
        const Reply r = Slip(Add("DOC1", c.basket, c.flow));
        s = clerk_.get();
        EXPECT_EQ(r.rc, static_cast<int32_t>(LS_RC_NOT_FOUND));
        EXPECT_EQ(Sql(r), kqz::sql::kNotFound);
        EXPECT_EQ(Rows(r), 0);
        EXPECT_EQ(ReadSlip("DOC1").flow, "missing");
    }
    // A basket that is there takes the slip.
    const Reply r = Slip(Add("DOC1", "WB1"));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Rows(r), 1);
    EXPECT_EQ(ReadSlip("DOC1").basket, Padded("WB1", 16));

    // Nor is a slip moved into a basket that is gone: it stays where it was.
    for (const char *gone : {"WB2", "NOSUCHWB"}) {
        SCOPED_TRACE(gone);
        wip::Workslip v = Change("DOC1");
        v.basket = {'1', gone};
        const Reply moved = Slip(v);
        EXPECT_EQ(moved.rc, static_cast<int32_t>(LS_RC_NOT_FOUND));
        EXPECT_EQ(Sql(moved), kqz::sql::kNotFound);
        EXPECT_EQ(ReadSlip("DOC1").basket, Padded("WB1", 16));
    }
}

TEST_P(WipPipeline, AChangeTakesTheGivenFieldsAndKeepsTheOthers)
{
    ASSERT_EQ(Slip(Add("DOC1", "WB1")).rc, 0);
    wip::Workslip v = Change("DOC1");
    v.basket = {'1', "WB2"};
    v.value2 = {'1', 22};
    v.value6 = {'1', 26};
    v.value4 = 99; // an add's value only
    v.stamp2 = {'1', kStamp1};
    // Values behind a flag other than "1" are not given.
    v.value1 = {'0', 21};
    v.flow = {'0', "FLOW1"};
    v.stamp1 = {'2', kStamp2};
    const Reply r = Slip(v);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Rows(r), 1);
    ExpectSlip("DOC1", "Top Folder", "WB2", {11, 22, 13, 0, 15, 26, 17}, kStamp1, kStamp1);
}

TEST_P(WipPipeline, ADeleteNeedsTheSlip)
{
    for (const char *id : {"DOC1", "NOSUCHITEM"}) {
        SCOPED_TRACE(id);
        const Reply r = Slip(Delete(id));
        EXPECT_EQ(r.rc, static_cast<int32_t>(LS_RC_ROW_MISSING));
        EXPECT_EQ(Sql(r), kqz::sql::kNotFound);
    }
    EXPECT_EQ(Slip(Change("DOC1")).rc, static_cast<int32_t>(LS_RC_ROW_MISSING));
    ASSERT_EQ(Slip(Add("DOC1", "WB1", "FLOW1")).rc, 0);
    const Reply r = Slip(Delete("DOC1"));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Rows(r), 1);
    EXPECT_EQ(ReadSlip("DOC1").flow, "missing");
    EXPECT_EQ(Slip(Delete("DOC1")).rc, static_cast<int32_t>(LS_RC_ROW_MISSING));
}

// An action outside "0" to "2" is answered before any check or statement, by both orders.
TEST_P(WipPipeline, AnUnknownActionIsRefused)
{
    for (char action : {'3', '9', ' ', 'A'}) {
        SCOPED_TRACE(std::string(1, action));
        wip::Workslip w = Add("DOC1", "WB1");
        w.action = action;
        EXPECT_EQ(Slip(w).rc, static_cast<int32_t>(LS_RC_DEF_ACTION));
        wip::Suspend u;
        u.action = action;
        u.item = "DOC1";
        u.scope = wip::kScopeAll;
        EXPECT_EQ(Suspend(u).rc, static_cast<int32_t>(LS_RC_DEF_ACTION));
    }
    EXPECT_EQ(ReadSlip("DOC1").flow, "missing");
    EXPECT_EQ(CountSuspensions(), 0);
}

wip::Suspend SuspendAdd(const char *id, int16_t key, char stamp1Flag, int16_t b = 1, int16_t c = 2)
{
    wip::Suspend v;
    v.item = id;
    v.key = key;
    v.valueA = 7;
    v.valueB = {'0', b}; // an add takes the values, whatever their flags
    v.valueC = {'0', c};
    v.id = {'0', "WB2"};
    v.stamp1 = {stamp1Flag, kStamp1};
    v.stamp2 = {'1', kStamp2};
    return v;
}

TEST_P(WipPipeline, SuspensionsByKeyValue)
{
    // A suspension until a time awaits no class: its key value is 0.
    Reply r = Suspend(SuspendAdd("DOC1", 5, '1'));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Rows(r), 1);
    EXPECT_EQ(ReadSuspension("DOC1", 0), "1/2/WB2");
    EXPECT_EQ(ReadSuspension("DOC1", 5), "missing");
    ASSERT_EQ(Suspend(SuspendAdd("DOC1", 5, '0', 3, 4)).rc, 0);
    EXPECT_EQ(ReadSuspension("DOC1", 5), "3/4/WB2");
    ASSERT_EQ(Suspend(SuspendAdd("DOC1", 6, '0')).rc, 0);
    ASSERT_EQ(Suspend(SuspendAdd("DOC2", 6, '0')).rc, 0);
    r = Suspend(SuspendAdd("DOC1", 6, '0'));
    EXPECT_EQ(r.rc, static_cast<int32_t>(LS_RC_SUSP_EXISTS));
    EXPECT_EQ(Sql(r), kqz::sql::kDuplicateKey);

    // A change takes the given values and keeps the others.
    wip::Suspend change;
    change.action = wip::kChange;
    change.item = "DOC1";
    change.key = 5;
    change.valueB = {'0', 90};
    change.valueC = {'1', 40};
    change.id = {'1', "WB1"};
    ASSERT_EQ(Suspend(change).rc, 0);
    EXPECT_EQ(ReadSuspension("DOC1", 5), "3/40/WB1");
    change.key = 9;
    EXPECT_EQ(Suspend(change).rc, static_cast<int32_t>(LS_RC_ROW_MISSING));

    // Deletes by scope; a scope outside 0 to 2 removes nothing and answers 0.
    wip::Suspend del;
    del.action = wip::kDelete;
    del.item = "DOC1";
    const struct {
        int16_t scope, key;
        int32_t rc, rows, left;
    } steps[] = {
        {3, 0, 0, 0, 4},
        {-1, 0, 0, 0, 4},
        {0, 6, 0, 1, 3},
        {0, 6, LS_RC_ROW_MISSING, 0, 3},
        {1, 0, 0, 1, 2}, // the rows that await a class: 5, not 0
        {1, 0, LS_RC_ROW_MISSING, 0, 2},
        {2, 0, 0, 1, 1},
        {2, 0, LS_RC_ROW_MISSING, 0, 1},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE("scope " + std::to_string(st.scope) + " key " + std::to_string(st.key));
        del.scope = st.scope;
        del.key = st.key;
        r = Suspend(del);
        EXPECT_EQ(r.rc, st.rc);
        EXPECT_EQ(Rows(r), st.rows);
        EXPECT_EQ(CountSuspensions(), st.left);
    }
    EXPECT_EQ(ReadSuspension("DOC2", 6), "1/2/WB2");
}

// The pipeline checks a suspension's item before the handler runs; a refusal is the
// order's answer.
TEST_P(WipPipeline, ASuspensionOfALockedItemIsRefused)
{
    const Reply r = Suspend(SuspendAdd("LOCKED", 5, '0'));
    EXPECT_EQ(r.rc, static_cast<int32_t>(LS_RC_ACL_MISSING));
    EXPECT_EQ(CountSuspensions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, WipPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
