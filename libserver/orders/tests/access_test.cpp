// The access check of an order (lsaccess.cpp): the privilege each order and
// action needs, the patron's set, the item's and class's lists, represented
// patrons.
#include "kqzlluq.h"
#include "pipefixture.h"

using namespace kqz::pipetest;
using kqz::ls::OrderCode;
using kqz::ls::Wire;

namespace {

// --- Access check of an order -------------------------------------------------------

class Access : public Eval {
protected:
    void SetUp() override
    {
        Eval::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(InsertPrivDef(s, 13, {63, 37, 66}, "CLERKPRIVS", "c"), 0);
        ASSERT_EQ(InsertPrivDef(s, 14, {37}, "SETACL", "c"), 0);
        ASSERT_EQ(InsertPrivDef(s, 15, {76}, "RELOCATE", "c"), 0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 7, "CLERK", Enciphered("clerk").c_str(), 0, 13, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
        ASSERT_EQ(LdbCommit(), 0);
        clerk_ = std::make_unique<LS_SESSION_DATA>();
        *clerk_ = *two;
        pub_ = std::make_unique<LS_SESSION_DATA>();
        *pub_ = *two;
        ASSERT_EQ(Order(clerk_.get(), Connect("CLERK", "clerk", "W5")), 0u);
        ASSERT_EQ(Order(pub_.get(), Connect(LS_PUBLIC_PATRON, kPublicPw, "W6")), 0u);
    }
    // code: an order's, or a static query's number in its place.
    APIRET Access_(LS_SESSION_DATA *session, uint16_t code, char action, const char *item = nullptr, int16_t cls = 0,
                   int32_t condition = 0)
    {
        int32_t secondary = 0;
        return LLsCheckAccess(session, item, 0, cls, 0, code, action, 0, nullptr, 0, 0, 0, 0, 0, 0, condition, out,
                              &secondary);
    }
    std::unique_ptr<LS_SESSION_DATA> clerk_, pub_;
    uint8_t out[50];
};

TEST_P(Access, OrdersMapToTheirPrivileges)
{
    // Privileges are numbered, not named: the numbers are those of the privilege set's bits.
    constexpr uint16_t kPastUserQueries = LUQ_LAST_QUERY + 1; // neither an order nor a static query
    const struct {
        uint16_t code; // an order's, or a static query's number
        char action;
        APIRET rc;
        uint16_t priv;
    } cases[] = {
        {Wire(OrderCode::kDescribe), '1', 0, 63}, {Wire(OrderCode::kDescribe), '0', 0, 64},
        {Wire(OrderCode::kDescribe), '3', 0, 65}, {Wire(OrderCode::kDescribe), '4', LS_RC_BAD_ACTION, 0},
        {Wire(OrderCode::kDiscard), '8', 0, 56},  {Wire(OrderCode::kSetAttrValues), '0', 0, 110},
        {Wire(OrderCode::kSetAcl), '2', 0, 39},   {18, 0, 0, 0},
        {100, 0, LS_RC_STATIC_RESERVED, 0},       {84, 0, LS_RC_STATIC_RESERVED, 0},
        {256, 0, LS_RC_STATIC_RESERVED, 0},       {257, 0, 0, 128},
        {0, 0, LS_RC_NO_PRIV_MAPPING, 0},         {kPastUserQueries, 0, LS_RC_NO_PRIV_MAPPING, 0},
        {33, 0, LS_RC_NO_PRIV_MAPPING, 0},        {Wire(OrderCode::kQueryPrivs), '0', 0, 44},
    };
    for (const auto &c : cases) {
        uint16_t priv = 99;
        int32_t c15 = 0, c58 = 0;
        EXPECT_EQ(LLsMapOrderPrivilege(c.code, c.action, 0, 0, 0, 0, 0, 0, &priv, &c15, &c58), c.rc) << c.code;
        EXPECT_EQ(priv, c.priv) << c.code;
    }
    // Through the check: static query 18 needs nothing, 100 is refused before any handler.
    EXPECT_EQ(Access_(s, 18, 0), 0u);
    EXPECT_EQ(Access_(s, 100, 0), LS_RC_STATIC_RESERVED);
    EXPECT_EQ(Access_(s, Wire(OrderCode::kDescribe), '4', "DOC1"), LS_RC_BAD_ACTION);
}

TEST_P(Access, ThePublicPatronHasNoWayRoundTheLists)
{
    // Its default set holds neither define patron nor describe.
    EXPECT_EQ(Access_(pub_.get(), Wire(OrderCode::kDefPatron), '0'), LS_RC_PRIV_MISSING);
    // It holds update part location, but the item's list gives the public nothing.
    EXPECT_EQ(Access_(pub_.get(), Wire(OrderCode::kUpdatePartLoc), '0', "DOC1"), LS_RC_ACL_MISSING);
    // Not even with privilege 8 in its set: the public patron is anyone.
    pub_->patron.abPrivileges[1] |= 0x80;
    EXPECT_EQ(Access_(pub_.get(), Wire(OrderCode::kUpdatePartLoc), '0', "DOC1"), LS_RC_ACL_MISSING);
    AclEntry(0, 0, 15);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(pub_.get(), Wire(OrderCode::kUpdatePartLoc), '0', "DOC1"), 0u);
}

TEST_P(Access, PrivilegeEightPassesItemChecks)
{
    EXPECT_EQ(Access_(s, Wire(OrderCode::kDescribe), '1', "DOC1"), 0u);
    EXPECT_EQ(std::memcmp(out, s->patron.abPrivileges, 50), 0);
}

TEST_P(Access, AnItemsListDecidesForAnOrdinaryPatron)
{
    // Without the privilege in its set: refused, the default exit keeping the refusal.
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kDescribe), '0', "DOC1"), LS_RC_PRIV_MISSING);
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kDescribe), '1', "DOC1"), LS_RC_ACL_MISSING);
    AclEntry(7, 3, 10);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kDescribe), '1', "DOC1"), 0u);
    // The privileges on the item: its set, limited to the free ones and what the list grants.
    EXPECT_EQ(out[7] & 0x01, 0x01); // 63 granted
    EXPECT_EQ(out[4] & 0x04, 0x04); // 37 is list-free
    EXPECT_EQ(out[8] & 0x20, 0x00); // 66 is held, but neither free nor granted
    // Both an item and a class.
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kDescribe), '1', "DOC1", 3), LS_RC_ITEM_AND_CLASS);
    // Without an object: the set decides, with 15 as a condition where the order asks.
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kCheckout), '0', nullptr, 0, 1), LS_RC_CONDITION);
    EXPECT_EQ(Access_(s, Wire(OrderCode::kCheckout), '0', nullptr, 0, 1), 0u);
    // No patron on the session.
    LS_SESSION_DATA none = *clerk_;
    std::memset(none.patron.szUserName, 0, sizeof none.patron.szUserName);
    EXPECT_EQ(Access_(&none, Wire(OrderCode::kDescribe), '1', "DOC1"), LS_RC_NO_SESSION_PATRON);
}

TEST_P(Access, SettingAnAccessListNeedsTheItemsOwnList)
{
    // An empty list takes a first entry only from a holder of privilege 36.
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAcl), '0', "DOC1"), LS_RC_PRIV_MISSING);
    // Privilege 37 alone is no licence to rewrite any item's list.
    AclEntry(5, 2, 11);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAcl), '0', "DOC1"), LS_RC_ACL_MISSING);
    AclEntry(7, 3, 14);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAcl), '0', "DOC1"), 0u);
    // Without privilege 37 in the set: refused before any list is read.
    EXPECT_EQ(Access_(pub_.get(), Wire(OrderCode::kSetAcl), '0', "DOC1"), LS_RC_PRIV_MISSING);
}

TEST_P(Access, SettingAttributeValuesAsksTheViewsListAndTheItems)
{
    ASSERT_EQ(InsertPrivDef(s, 16, {110}, "SETVALUES", "c"), 0);
    // A view of list 50, and an item of the list that grants nothing.
    ASSERT_EQ(LdbInsertViewDefs(s, 9, 0, "VIEW9", 50, 0x12, 0, 0), 0);
    ASSERT_EQ(LdbInsertNewACLCode(s, 60, "ACL60"), 0);
    ASSERT_EQ(Item("DOC2", 60, 0x12, 0), 0);
    ASSERT_EQ(LdbCommit(), 0);
    clerk_->patron.abPrivileges[13] |= 0x02; // 110
    clerk_->control.sAccessListChoice = 0;
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAttrValues), '0', "DOC1", 9),
              LS_RC_ACL_MISSING); // the view's list gives nothing
    AclEntry(7, 3, 16);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAttrValues), '0', "DOC1", 9), 0u);
    // The item's own list is asked as well, unless the control turns that off.
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAttrValues), '0', "DOC2", 9), LS_RC_ACL_MISSING);
    clerk_->control.sAccessListChoice = 2;
    EXPECT_EQ(Access_(clerk_.get(), Wire(OrderCode::kSetAttrValues), '0', "DOC2", 9), 0u);
}

std::string OnBehalf(std::string order, const char *represented, const char *clear)
{
    order[LS_CONN_REP_FLAG] = '1';
    order.replace(LS_CONN_REP_PATRON, 26, std::string(26, ' '));
    order.replace(LS_CONN_REP_PATRON, std::strlen(represented), represented);
    order.replace(LS_CONN_REP_PASSWORD, 8, Enciphered(clear));
    return order;
}

TEST_P(Access, AConnectingPatronActsForARepresentedOne)
{
    LS_SESSION_DATA *c = clerk_.get();
    // Both passwords count.
    EXPECT_EQ(Order(c, OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", "guess")), LS_RC_WRONG_PASSWORD);
    EXPECT_EQ(Order(c, OnBehalf(Connect("CLERK", "guess", "W7"), "KQZADMIN", kAdminPw)), LS_RC_WRONG_PASSWORD);
    EXPECT_EQ(Order(c, OnBehalf(Connect("CLERK", "clerk", "W7"), "NOBODY", kAdminPw)), LS_RC_NO_SUCH_PATRON);
    ASSERT_EQ(Order(c, OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw)), 0u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(Workstation(e, "W7"), nullptr);
    ASSERT_NE(uint32_t{e->ulRepresented}, 0u);
    auto *r = static_cast<LS_REPRESENTED_LOGON *>(MemPointer(e->ulRepresented));
    EXPECT_STREQ(r->patron.szUserName, "CLERK");
    EXPECT_EQ(+r->sLogons, 1);
    EXPECT_EQ(c->pActiveUser, e);
    EXPECT_EQ(c->pEvalPrivs, &r->ulEvalPrivs);
    EXPECT_STREQ(c->patron.szUserName, "CLERK");
    EXPECT_EQ(c->patron.fRepresented, 1);
    EXPECT_EQ(std::string(c->patron.achRepUserName, 8), "KQZADMIN");
    for (char ch : c->patron.achRepPassword)
        EXPECT_EQ(ch, 0);
    // A represented logon is checked against the represented patron's set.
    int32_t secondary = 0;
    EXPECT_EQ(LLsCheckAccess(c, nullptr, 0, 0, 0, Wire(OrderCode::kDefPatron), '0', 0, nullptr, 1, 0, 0, 0, 0, 0, 0,
                             out, &secondary),
              0u);
    EXPECT_EQ(Access_(c, Wire(OrderCode::kDefPatron), '0'), LS_RC_PRIV_MISSING);

    // Attach and log off need both passwords too.
    EXPECT_EQ(Order(two, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", "guess"), '2')),
              LS_RC_WRONG_PASSWORD);
    ASSERT_EQ(Order(two, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw), '2')), 0u);
    EXPECT_EQ(two->pEvalPrivs, &r->ulEvalPrivs);
    ASSERT_EQ(Order(c, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw), '1')), 0u);
    EXPECT_EQ(+r->sLogons, 0);
    EXPECT_EQ(Workstation(e, "W7"), nullptr);
    EXPECT_EQ(c->pActiveUser, nullptr);
    EXPECT_EQ(Order(c, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw), '1')),
              LS_RC_NOT_LOGGED_ON);
}

INSTANTIATE_TEST_SUITE_P(Backends, Access, KQZ_DB_BACKENDS, BackendName);

} // namespace
