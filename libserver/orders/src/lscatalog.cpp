// The order catalogue: each order's facts (its reply and descriptor among
// them), access rule, privilege mapping and handler in one entry. The access rules read the order fields
// the pipeline checks (offsets of the order in own form).
#include "kqzllcat.h"
#include "lsint.h"
#include "lspart.h"
#include "lsqx.h"
#include "lssec.h"

#include "kqzcnftk.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

using kqz::ls::AccessAsk;
using kqz::ls::Batching;
using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::OrderCode;
using kqz::ls::OrderEntry;
using kqz::ls::Privilege;
using kqz::ls::PrivilegeAsk;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

// ---- access rules -------------------------------------------------------------

bool AnyOne(const AccessAsk &a, std::initializer_list<uint32_t> offs)
{
    for (uint32_t off : offs)
        if (off < a.length && a.order[off] == '1')
            return true;
    return false;
}

std::string Trimmed(const void *p, std::size_t width, bool upper = false)
{
    std::string v = kqz::ls::TextField(p, width);
    if (upper)
        for (char &c : v)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return v;
}

// The session patron's name as an order's name field compares with it.
bool IsSessionPatron(const AccessAsk &a, uint32_t at, bool upper)
{
    return Trimmed(a.order + at, 26, upper) == Trimmed(a.session->patron.szUserName, 26, upper);
}

// The 16-character item id at an offset, or none when the order is shorter.
struct Item {
    Item(const AccessAsk &a, uint32_t at)
    {
        if (at + 16 <= a.length)
            std::memcpy(id, a.order + at, 16);
    }
    char id[17] = {};
};

struct Check {
    const AccessAsk &a;
    int32_t *secondary;
    APIRET operator()(uint16_t what, char act, const char *item, int16_t cls, int32_t x1, int32_t x2, int32_t move,
                      int32_t rep = 0) const
    {
        uint8_t privs[50];
        return LLsCheckAccess(a.session, item, 0, cls, 0, what, act, 0, nullptr, rep, 0, 0, x1, x2, move, 0, privs,
                              secondary);
    }
    APIRET Plain(const char *item = nullptr) const { return (*this)(Wire(a.code), a.action, item, 0, 0, 0, 0); }
};

// The order's code and action, nothing named.
APIRET Plain(const AccessAsk &a, int32_t *sec)
{
    return Check{a, sec}.Plain();
}
// The code and action on the item named at the offset.
template <uint32_t At>
APIRET OnItem(const AccessAsk &a, int32_t *sec)
{
    return Check{a, sec}.Plain(Item(a, At).id);
}
// The code with action "0" on the item named at the offset (none: 0).
template <uint32_t At>
APIRET ActionZeroOn(const AccessAsk &a, int32_t *sec)
{
    return Check{a, sec}(Wire(a.code), '0', At ? Item(a, At).id : nullptr, 0, 0, 0, 0);
}

APIRET ConnectRule(const AccessAsk &a, int32_t *sec)
{
    // A represented logon needs the connecting patron's privilege to represent.
    if (a.length > LS_CONN_REP_FLAG && a.order[LS_CONN_REP_FLAG] == '1' && a.action == '0') {
        std::memcpy(a.session->patron.achRepUserName, a.order + LS_CONN_REP_PATRON,
                    sizeof a.session->patron.achRepUserName);
        return Check{a, sec}(Wire(a.code), a.action, nullptr, 0, 0, 0, 0, 1);
    }
    return 0;
}

APIRET DefPatronRule(const AccessAsk &a, int32_t *sec)
{
    // A patron changing nothing but its own password.
    const bool own = a.action == '1' && a.length > 206 && a.order[93] == '1' &&
                     !AnyOne(a, {102, 129, 156, 183, 186, 189, 206}) && IsSessionPatron(a, 13, false);
    return own ? 0 : Plain(a, sec);
}

APIRET ItemAttrRule(const AccessAsk &a, int32_t *sec)
{
    const Check check{a, sec};
    const Item item(a, 10);
    APIRET rc = 0;
    if (AnyOne(a, {26, 43, 74, 127, 130, 133}))
        rc = check.Plain(item.id);
    if ((rc == 0 || rc == LS_RC_CONDITION) && AnyOne(a, {46, 102, 105, 123, 125}))
        rc = check(Wire(a.code), a.action, item.id, 0, 1, 1, 0);
    return rc;
}

APIRET MoveRule(const AccessAsk &a, int32_t *sec)
{
    return Check{a, sec}(Wire(a.code), a.action, Item(a, 28).id, 0, 0, 0, a.length > 354 && a.order[354] == '1');
}

APIRET StaticQueryRule(const AccessAsk &a, int32_t *sec)
{
    // The static query's number takes the order code's place.
    return Check{a, sec}(a.length >= 25 ? Get16(a.order + 23) : 0, a.action, nullptr, 0, 0, 0, 0);
}

APIRET ClassViewRule(const AccessAsk &a, int32_t *sec)
{
    return Check{a, sec}(Wire(a.code), a.action, nullptr, 0, 0, a.action == '1' && AnyOne(a, {18, 22, 50, 68, 70}), 0);
}

APIRET SetAttrValuesRule(const AccessAsk &a, int32_t *sec)
{
    const Check check{a, sec};
    const Item item(a, 11);
    const int16_t view = a.length >= 29 ? static_cast<int16_t>(Get16(a.order + 27)) : 0;
    APIRET rc = check(Wire(a.code), a.action, item.id, view, 0, 0, 0);
    if ((rc == 0 || rc == LS_RC_CONDITION) && a.length >= 33 && Get32(a.order + 29) == 0)
        rc = check(Wire(a.code), a.action, item.id, view, 1, 1, 0);
    return rc;
}

APIRET ViewSearchRule(const AccessAsk &a, int32_t *sec)
{
    const int16_t view = a.length >= 12 ? static_cast<int16_t>(Get16(a.order + 10)) : 0;
    return Check{a, sec}(Wire(a.code), a.action, nullptr, view, 0, 0, 0);
}

APIRET QueryPrivsRule(const AccessAsk &a, int32_t *sec)
{
    // One's own privileges need no privilege; another patron's do.
    if (a.length < 38 || a.order[11] != '1' || IsSessionPatron(a, 12, true))
        return 0;
    return Plain(a, sec);
}

APIRET SetAclRule(const AccessAsk &a, int32_t *sec)
{
    const Check check{a, sec};
    if (a.length > 37 && a.order[37] == '1')
        return check.Plain(Item(a, 40).id);
    const int16_t view = a.length >= 40 ? static_cast<int16_t>(Get16(a.order + 38)) : 0;
    return check(Wire(a.code), a.action, nullptr, view, 0, 0, 0);
}

APIRET LogoffPatronRule(const AccessAsk &a, int32_t *sec)
{
    if (a.length >= 37 && IsSessionPatron(a, 11, true))
        return 0;
    return Plain(a, sec);
}
// Whoever may repoint a part may repoint any: never the public patron, whose
// password is everyone's, whatever its privilege set holds.
APIRET UpdatePartLocRule(const AccessAsk &a, int32_t *sec)
{
    if (Trimmed(a.session->patron.szUserName, 26) == LS_PUBLIC_PATRON)
        return LS_RC_PRIV_MISSING;
    return Plain(a, sec);
}

// ---- privilege mappings ----------------------------------------------------------

// One privilege by action: pairs of action characters and privileges.
APIRET ByAction(char action, std::initializer_list<std::pair<const char *, uint16_t>> rows, Privilege &m)
{
    for (const auto &r : rows)
        if (action != 0 && std::strchr(r.first, action)) {
            m.priv = r.second;
            return 0;
        }
    return LS_RC_BAD_ACTION;
}

template <uint16_t P>
APIRET Fixed(const PrivilegeAsk &, Privilege &m)
{
    m.priv = P;
    return 0;
}
// "01" the first privilege, "2" the second.
template <uint16_t Define, uint16_t Delete>
APIRET DefineOrDelete(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"01", Define}, {"2", Delete}}, m);
}
// "2" the second privilege, any other action the first: the handler answers
// an action it does not know with its own code.
template <uint16_t Define, uint16_t Delete>
APIRET DeleteOrElseDefine(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.action == '2' ? Delete : Define;
    return 0;
}
// "1" the second privilege, "2" the third, any other action the first: the
// handler answers an action it does not know with its own code.
template <uint16_t Add, uint16_t Change, uint16_t Delete>
APIRET ThreeWaysElseAdd(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.action == '1' ? Change : a.action == '2' ? Delete : Add;
    return 0;
}
// "0", "1" and "2" a privilege each.
template <uint16_t Add, uint16_t Change, uint16_t Delete>
APIRET ThreeWays(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"0", Add}, {"1", Change}, {"2", Delete}}, m);
}

APIRET CheckoutPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = 66;
    m.c15 = a.condition != 0;
    return 0;
}
APIRET ConnectPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.represented ? 16 : 0;
    return 0;
}
APIRET DescribePrivilege(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"1", 63}, {"0", 64}, {"23", 65}}, m);
}
APIRET DiscardPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    if (a.action != 0 && std::strchr("345", a.action)) {
        m.priv = 59;
        return 0;
    }
    if (a.action != 0 && std::strchr("6789ABCD", a.action)) {
        m.priv = a.discard ? 57 : 56;
        m.c58 = (a.action == '8' || a.action == 'C') && a.condition;
        return 0;
    }
    return LS_RC_BAD_ACTION;
}
APIRET ItemAttrPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.extra1 ? 53 : 52;
    return 0;
}
APIRET LinkPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"0", 67}, {"1", 68}, {"234", 69}}, m);
}
APIRET MovePrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.move ? 86 : 85;
    return 0;
}
APIRET NamePrivilege(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"01", 70}, {"23456", 71}}, m);
}
APIRET PropertyPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"01", 72}, {"23", 73}}, m);
}
APIRET DynamicQueryPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.extra1 ? 124 : 126;
    return 0;
}
// A replace ("3") needs its own privilege; the handler answers a store type it
// does not know with its own code.
APIRET StorePrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = a.action == '3' ? 51 : 50;
    return 0;
}
APIRET SetAttrValuesPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    return ByAction(a.action, {{"0", static_cast<uint16_t>(a.extra2 ? 111 : 110)}, {"1", 112}, {"2", 113}}, m);
}
APIRET ViewSearchPrivilege(const PrivilegeAsk &a, Privilege &m)
{
    m.priv = 125;
    m.c15 = !a.condition;
    return 0;
}

// ---- the catalogue -----------------------------------------------------------------

constexpr uint16_t kGeneric = LS_GENERIC_REPLY_LENGTH;
constexpr uint16_t kOneShort = kGeneric + 2;                         // a reply of one short after the generic part
constexpr uint32_t kQueryResultSpace = 10240;                        // a query result's first part
constexpr uint32_t kCheckoutSpace = 2152;                            // the check-out reply with its variable part
constexpr uint32_t kRetrieveSpace = 801;                             // the retrieve reply with its variable parts
constexpr uint16_t kCheckoutLength = 152;                            // the check-out reply, its variable part empty
constexpr uint16_t kRetrieveLength = 393;                            // the retrieve reply, its variable parts empty
constexpr uint16_t kStoreLength = 170;                               // the store reply
constexpr uint16_t kStoreItemLength = 158;                           // the store-item reply
constexpr uint16_t kPatronPrivsLength = 568;                         // the patron-privileges reply
constexpr uint16_t kConfigTicketLength = kGeneric + CNF_TICKET_SIZE; // the ticket behind the generic part
constexpr auto kIn = Batching::kInside;

const kqz::ls::OrderFacts *FactsOf(OrderCode code)
{
    return kqz::ls::FindOrderFacts(Wire(code));
}

// An order's entry: its code and facts, and what the server adds.
#define ENTRY(name, length, space, batching, governs, access, privilege, handler)                               \
    OrderEntry                                                                                                  \
    {                                                                                                           \
        OrderCode::name, FactsOf(OrderCode::name), length, space, batching, governs, access, privilege, handler \
    }

const OrderEntry kCatalogue[] = {
    ENTRY(kCheckin, kCheckoutLength, kCheckoutSpace, kIn, false, nullptr, Fixed<78>, kqz::ls::CheckinHandler),
    ENTRY(kCheckout, kCheckoutLength, kCheckoutSpace, kIn, false, nullptr, CheckoutPrivilege, kqz::ls::CheckoutHandler),
    ENTRY(kConnect, LS_CONNECT_REPLY_LENGTH, LS_CONNECT_REPLY_LENGTH, Batching::kOpens, false, ConnectRule,
          ConnectPrivilege, kqz::ls::ConnectHandler),
    ENTRY(kDescribe, kGeneric, kGeneric, kIn, false, OnItem<11>, DescribePrivilege, kqz::ls::DescribeHandler),
    ENTRY(kDefPatron, kGeneric, kGeneric, kIn, false, DefPatronRule, (DeleteOrElseDefine<30, 31>),
          kqz::ls::DefinePatronHandler),
    ENTRY(kDefGroup, kGeneric, kGeneric, kIn, false, Plain, (DeleteOrElseDefine<32, 33>), kqz::ls::PatronGroupHandler),
    // A discard asks its access checks itself, of the item and of each member of a tree.
    ENTRY(kDiscard, kGeneric, kGeneric, kIn, false, nullptr, DiscardPrivilege, kqz::ls::DiscardHandler),
    ENTRY(kEndTrans, kGeneric, kGeneric, Batching::kCloses, false, nullptr, nullptr, kqz::ls::EndTransactionHandler),
    ENTRY(kItemAttr, kGeneric, kGeneric, kIn, false, ItemAttrRule, ItemAttrPrivilege, kqz::ls::ItemAttrHandler),
    ENTRY(kLink, kOneShort, kOneShort, kIn, false, nullptr, LinkPrivilege, kqz::ls::LinkHandler),
    ENTRY(kMoveBlobs, kGeneric, kGeneric, kIn, false, MoveRule, MovePrivilege, kqz::ls::MoveHandler),
    ENTRY(kName, kGeneric, kGeneric, kIn, false, nullptr, NamePrivilege, kqz::ls::NameHandler),
    ENTRY(kPartAttr, kGeneric, kGeneric, kIn, false, OnItem<10>, Fixed<54>, kqz::ls::PartAttrHandler),
    ENTRY(kProperty, kGeneric, kGeneric, kIn, false, OnItem<11>, PropertyPrivilege, kqz::ls::PropertyHandler),
    ENTRY(kStaticQuery, kGeneric, kQueryResultSpace, kIn, false, StaticQueryRule, nullptr, kqz::ls::StaticQueryHandler),
    ENTRY(kDynamicQuery, kGeneric, kQueryResultSpace, kIn, false, nullptr, DynamicQueryPrivilege,
          kqz::ls::QueryHandler),
    ENTRY(kRecordUsage, kGeneric, kGeneric, kIn, false, OnItem<70>, Fixed<74>, kqz::ls::RecordHandler),
    ENTRY(kRecordEvent, kGeneric, kGeneric, kIn, false, OnItem<70>, Fixed<74>, kqz::ls::RecordHandler),
    // A retrieve by name is checked by its handler on the item the name resolves to.
    ENTRY(kRetrieve, kRetrieveLength, kRetrieveSpace, kIn, false, OnItem<28>, Fixed<55>, kqz::ls::RetrieveHandler),
    ENTRY(kRetrieveByName, kRetrieveLength, kRetrieveSpace, kIn, false, nullptr, Fixed<55>, kqz::ls::RetrieveHandler),
    ENTRY(kRetrieveByLabel, kRetrieveLength, kRetrieveSpace, kIn, false, nullptr, Fixed<55>, kqz::ls::RetrieveHandler),
    ENTRY(kStore, kStoreLength, kStoreLength, kIn, false, OnItem<27>, StorePrivilege, kqz::ls::StoreHandler),
    ENTRY(kDefSms, kGeneric, kGeneric, kIn, false, Plain, (DeleteOrElseDefine<89, 90>), kqz::ls::DefSmsCollHandler),
    ENTRY(kDefObj, kGeneric, kGeneric, kIn, false, Plain, (DeleteOrElseDefine<87, 88>), kqz::ls::DefObjServerHandler),
    ENTRY(kDefAttribute, kOneShort, kOneShort, kIn, false, Plain, (DefineOrDelete<91, 92>),
          kqz::ls::DefAttributeHandler),
    ENTRY(kDefIndexClass, kOneShort, kOneShort, kIn, true, Plain, (DefineOrDelete<93, 94>),
          kqz::ls::DefIndexClassHandler),
    ENTRY(kDefClassView, kOneShort, kOneShort, kIn, true, ClassViewRule, (DefineOrDelete<95, 96>),
          kqz::ls::DefClassViewHandler),
    ENTRY(kSetAttrValues, kOneShort, kOneShort, kIn, false, SetAttrValuesRule, SetAttrValuesPrivilege,
          kqz::ls::SetAttrValuesHandler),
    ENTRY(kViewSearch, kGeneric, kQueryResultSpace, kIn, false, ViewSearchRule, ViewSearchPrivilege,
          kqz::ls::ViewSearchHandler),
    ENTRY(kDefDbmsIndex, kGeneric, kGeneric, kIn, false, Plain, (DefineOrDelete<97, 98>), kqz::ls::DefDbmsIndexHandler),
    ENTRY(kDefNlsLanguage, kGeneric, kGeneric, kIn, false, Plain, (DeleteOrElseDefine<99, 100>),
          kqz::ls::DefNlsLangHandler),
    ENTRY(kDefNlsKeyword, kGeneric, kGeneric, kIn, false, Plain, (ThreeWaysElseAdd<101, 102, 103>),
          kqz::ls::DefNlsKeyHandler),
    ENTRY(kStoreItem, kStoreItemLength, kStoreItemLength, kIn, true, nullptr, Fixed<49>, kqz::ls::StoreItemHandler),
    // The work-slip handler checks each item it names itself; both handlers answer an
    // action they do not know with their own code.
    ENTRY(kDefWorkslip, kGeneric, kGeneric, kIn, false, nullptr, (ThreeWaysElseAdd<104, 105, 106>),
          kqz::ls::WorkslipHandler),
    ENTRY(kDefSuspend, kGeneric, kGeneric, kIn, false, OnItem<11>, (ThreeWaysElseAdd<107, 108, 109>),
          kqz::ls::SuspendHandler),
    ENTRY(kDefPrivs, kGeneric, kGeneric, kIn, false, Plain, (DeleteOrElseDefine<34, 35>),
          kqz::ls::DefinePrivilegesHandler),
    // Another patron's privileges, as the static query of a named patron's set gives
    // them; the pipeline asks nothing of a patron that queries its own.
    ENTRY(kQueryPrivs, kPatronPrivsLength, kQueryResultSpace, kIn, false, QueryPrivsRule, Fixed<44>,
          kqz::ls::QueryPatronPrivilegesHandler),
    ENTRY(kSetAcl, kGeneric, kGeneric, kIn, true, SetAclRule, (ThreeWaysElseAdd<37, 38, 39>),
          kqz::ls::SetAccessListHandler),
    ENTRY(kDefControl, kGeneric, kGeneric, kIn, false, Plain, (DeleteOrElseDefine<40, 41>), kqz::ls::DefControlHandler),
    ENTRY(kDiscardEvents, kGeneric, kGeneric, kIn, false, ActionZeroOn<0>, Fixed<75>, kqz::ls::DiscardEventsHandler),
    ENTRY(kUpdateSms, kGeneric, kGeneric, kIn, false, ActionZeroOn<10>, Fixed<77>, kqz::ls::UpdateSmsHandler),
    ENTRY(kLogoffPatron, kGeneric, kGeneric, kIn, false, LogoffPatronRule, Fixed<23>, kqz::ls::LogoffPatronHandler),
    ENTRY(kUpdatePartLoc, kGeneric, kGeneric, kIn, false, UpdatePartLocRule, Fixed<76>, kqz::ls::UpdatePartLocHandler),
    ENTRY(kQueryFirstWbItem, kGeneric, kGeneric, kIn, false, nullptr, nullptr, kqz::ls::FirstWbItemHandler),
    // Any logged-on patron asks for its own ticket; the handler decides who gets none.
    ENTRY(kConfigTicket, kConfigTicketLength, kConfigTicketLength, kIn, false, nullptr, nullptr,
          kqz::ls::ConfigTicketHandler),
};

#undef ENTRY

} // namespace

namespace kqz::ls {

std::span<const OrderEntry> OrderCatalogue()
{
    return kCatalogue;
}

const OrderEntry *FindOrder(uint16_t code)
{
    for (const OrderEntry &e : kCatalogue)
        if (Wire(e.code) == code)
            return &e;
    return nullptr;
}

} // namespace kqz::ls
