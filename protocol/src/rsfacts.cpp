// One entry per order and reply code: everything a partner of the wire
// knows about the code. The order list the library client packages from is
// the listed orders' entries, in this table's order.
#include "kqzllfacts.h"
#include "rsint.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using kqz::ls::ClientReads;
using kqz::ls::OrderCode;
using kqz::ls::OrderFacts;
using kqz::ls::PackPlan;
using kqz::ls::ReplyBody;
using kqz::ls::ReplyCode;
using kqz::ls::ReplyFacts;
using kqz::ls::VarPart;
using kqz::ls::Wire;

// The variable parts. A value entry is (attribute id,) type, length; a
// search node kind or operator, attribute, type, length.
constexpr VarPart kAttrValues{
    49,    LS_MAX_1954_VALUES,   6, false, 2, 4, -1, false, false, LS_CL_1954_ENTRIES, LS_CL_1954_VALBYTES,
    16233, LS_RC_TOO_MANY_VALUES};
// An entry here is 4 bytes, the type at 0 and the length at 2, with no attribute id in front. The
// -1 stands for an entry without a kind, so ReadValueEntry counts one value for each. The count at
// 27 takes 2 bytes and ends at 29, the fixed length in the kStaticQuery row: the entries follow
// the count directly.
constexpr VarPart kHostVars{
    27,    LS_MAX_1356_HOSTVARS,   4, false, 0, 2, -1, true, false, LS_CL_1356_ENTRIES, LS_CL_1356_VALBYTES,
    16515, LS_RC_TOO_MANY_HOSTVARS};
// An entry is 8 bytes: kind at 0, attribute at 2, type at 4, length at 6. Because a kind is
// present, ReadValueEntry asks SearchValues how many values the node has, so a node can own none,
// one or two. The count at 22 ends at 24, the fixed length of kViewSearch.
constexpr VarPart kSearchNodes{
    22,    LS_MAX_1965_NODES,   8, false, 4, 6, 0, false, true, LS_CL_1965_ENTRIES, LS_CL_1965_VALBYTES,
    16160, LS_RC_TOO_MANY_NODES};
// Builds a part whose entries, two shorts each, close the order: no value-bytes field and no
// values follow them, so the type and length offsets stay 0 and go unread. The count lies among
// the fixed fields instead of at their end; for the index order it is at 15 while the fixed part
// runs to 35. That is why the receiving side has to find the entries from the end of the order.
constexpr VarPart Entries(uint32_t countAt, uint32_t clientEntriesAt, APIRET tooMany)
{
    return {countAt, LS_MAX_ATTR_ENTRIES, 4, true, 0, 0, -1, false, false, clientEntriesAt, 0, 0, tooMany};
}
constexpr VarPart kClassAttrs = Entries(112, LS_CL_1923_ENTRIES, LS_RC_TOO_MANY_ENTRIES);
constexpr VarPart kViewAttrs = Entries(73, LS_CL_1934_ENTRIES, LS_RC_TOO_MANY_ENTRIES);
constexpr VarPart kIndexAttrs = Entries(15, LS_CL_1976_ENTRIES, LS_RC_TOO_MANY_INDEXES);

// 26 characters, carried by the plans of kRetrieveByName and kRetrieveByLabel, which otherwise
// match the kRetrieve plan in their kind digits.
constexpr const char *kFixedTimestamp = "1990-01-01.12.00.00.000000";

// One row as it is written in kOrders. The members are filled by position, so their sequence must
// stay that of the rows: O(name) supplies the first two, and the three defaults at the end let a
// plain order stop after its structure name.
struct Order {
    OrderCode code;
    ReplyCode reply;
    PFNLSDESC desc;
    PFNLSPACKAGE package;
    PFNLSVARLEN varLength;
    uint16_t fixedLength;
    const char *structName;
    // Stays empty in the rows without a packaging function; a row with OWN gives its operations
    // here.
    PackPlan plan = {};
    // Set in the rows that also name a VAR length function. ConvertOrderBody takes null to mean
    // that the fixed fields are the whole body.
    const VarPart *var = nullptr;
    // False keeps a row out of FindEntry and OrderList, while FindOrderFacts still finds it and a
    // received message of that code is still converted.
    bool listed = true;
};

// Regroups a row into the layout of OrderFacts: the six values of the C interface become the
// nested entry, and the rest stands beside it. List can therefore copy an entry whole without
// touching the plan or the variable part.
constexpr OrderFacts Make(const Order &o)
{
    return {
        {Wire(o.code), o.desc, o.package, o.varLength, o.fixedLength, o.structName}, o.reply, o.listed, o.var, o.plan};
}

// An order and the reply of the same name that answers it.
#define O(name)   OrderCode::name, ReplyCode::name
// Pastes the number onto the function name, so OWN(1045) is &kqz::rs::PackOwn1045. A number that
// rsint.h does not declare fails to compile.
#define OWN(code) &kqz::rs::PackOwn##code
#define VAR(code) &kqz::rs::VarLength##code
// The sequence of the rows is visible outside through OrderList, so moving a row moves it there
// too. Orders may share a descriptor, as kCheckin and kCheckout do, but each needs its own code,
// because the index keeps one row per code. For an order with a variable part, the VAR function
// and the VarPart must describe the same entries: one serves the length, the other the conversion.
const OrderFacts kOrders[] = {
    Make({O(kDefSms), LLsQueryDefSMSOrderDesc, nullptr, nullptr, 43, "SMS_ORDER_CL"}),
    Make({O(kDefObj), LLsQueryDefObjOrderDesc, nullptr, nullptr, 158, "OBJ_ORDER_CL"}),
    Make({O(kDefWorkslip), LLsQueryWorkslipOrderDesc, nullptr, nullptr, 135, "DEFWORKSLIP_ORDER_CL"}),
    Make({O(kDefSuspend), LLsQuerySuspendOrderDesc, nullptr, nullptr, 110, "DEFSUSPEND_ORDER_CL"}),
    Make({O(kDefControl), LLsQueryDefControlOrderDesc, nullptr, nullptr, 135, "DEFCONTROL_ORDER_CL"}),
    Make({O(kDiscardEvents), LLsQueryDiscEventsOrderDesc, nullptr, nullptr, 85, "DISCARDEVENTS_ORDER_CL"}),
    Make({O(kDescribe),
          LLsQueryDescItemOrderDesc,
          OWN(1045),
          nullptr,
          32,
          "DESCRIBE_ORDER_CL",
          {"ktttz", {0, "2103", 0}}}),
    Make({O(kEndTrans), LLsQueryEndTransOrderDesc, OWN(1134), nullptr, 11, "ENDTRANS_ORDER_CL", {"R"}}),
    Make({O(kDiscard),
          LLsQueryDiscardOrderDesc,
          OWN(1112),
          nullptr,
          364,
          "DISCARD_ORDER_CL",
          {"k", {0, "4357968BACD", 0}}}),
    Make({O(kProperty), LLsQueryItemPropOrderDesc, OWN(1345), nullptr, 36, "PROPERTY_ORDER_CL", {"k", {0, "0132", 0}}}),
    Make({O(kLink), LLsQueryLinkItemOrderDesc, OWN(1223), nullptr, 68, "LINK_ORDER_CL", {"k", {0, "01243", 0}}}),
    Make({O(kName), LLsQueryNameItemOrderDesc, OWN(1312), nullptr, 59, "NAME_ORDER_CL", {"k", {0, "0123456", 0}}}),
    Make({O(kDynamicQuery), LLsQueryQueryOrderDesc, OWN(1367), nullptr, 25, "DQUERY_ORDER_CL", {""}}),
    Make({O(kRetrieve),
          LLsQueryRetrieveOrderDesc,
          OWN(1512),
          nullptr,
          364,
          "RETRIEVE_ORDER_CL",
          {"k", {0, "3012456", 0}}}),
    Make({O(kRetrieveByName),
          LLsQueryRetrieveOrderDesc,
          OWN(1523),
          nullptr,
          364,
          "RETRNAME_ORDER_CL",
          {"ktttttttC", {0, "3012456", 0}, kFixedTimestamp}}),
    Make({O(kRetrieveByLabel),
          LLsQueryRetrieveOrderDesc,
          OWN(1534),
          nullptr,
          364,
          "RETRLABEL_ORDER_CL",
          {"ktttttttC", {0, "3012456", 0}, kFixedTimestamp}}),
    Make({O(kItemAttr),
          LLsQuerySetItemAttrOrderDesc,
          OWN(1212),
          nullptr,
          140,
          "ITEMATTR_ORDER_CL",
          {"t0000000000000000000000000000"}}),
    Make({O(kPartAttr), LLsQuerySetPartAttrOrderDesc, OWN(1323), nullptr, 59, "PARTATTR_ORDER_CL", {""}}),
    Make({O(kStoreItem),
          LLsQueryStoreItemOrderDesc,
          OWN(2012),
          nullptr,
          128,
          "STOREITEM_ORDER_CL",
          {"NtttD", {}, "Top Folder"}}),
    Make({O(kStore),
          LLsQueryStoreBlobOrderDesc,
          OWN(1612),
          nullptr,
          350,
          "STORE_ORDER_CL",
          {"ktI"
           "tttttt"
           "S"
           "ttttttttttttttttttttttt"
           "tztz"
           "D",
           {0, "2233", 0},
           "DOCSSMANAGED"}}),
    Make({O(kUpdatePartLoc), LLsQueryUpdatePartLocOrderDesc, OWN(2221), nullptr, 124, "UPDATEPARTLOC_ORDER_CL", {""}}),
    Make({O(kUpdateSms), LLsQueryUpdateSMSOrderDesc, OWN(2176), nullptr, 139, "UPDATESMS_ORDER_CL", {""}}),
    Make({O(kLogoffPatron), LLsQueryLogoffPatronOrderDesc, nullptr, nullptr, 55, "LOGOFFPATRON_ORDER_CL"}),
    Make({O(kCheckout), LLsQueryCheckOrderDesc, OWN(1023), nullptr, 76, "CHECKOUT_ORDER_CL", {"tttttttt"}}),
    Make({O(kCheckin),
          LLsQueryCheckOrderDesc,
          OWN(1012),
          nullptr,
          76,
          "CHECKIN_ORDER_CL",
          {"tttktttt", {0, "0123", LS_RC_BAD_KIND}}}),
    Make({O(kMoveBlobs), LLsQueryMoveOrderDesc, OWN(1234), nullptr, 364, "MOVEBLOBS_ORDER_CL", {"k", {3, "0123", 0}}}),
    Make({O(kRecordUsage), LLsQueryRecordOrderDesc, OWN(1412), nullptr, 106, "RECORDUSAGE_ORDER_CL", {"T"}}),
    Make({O(kRecordEvent), LLsQueryRecordOrderDesc, OWN(1423), nullptr, 106, "RECORDEVENT_ORDER_CL", {"T"}}),
    Make({O(kDefPatron),
          LLsQueryDefPatronOrderDesc,
          OWN(1056),
          nullptr,
          251,
          "DEFPATRON_ORDER_CL",
          {"at0Pttmtftftftftftftftft"}}),
    Make({O(kDefGroup), LLsQueryDefPatronOrderDesc, OWN(1089), nullptr, 251, "DEFGROUP_ORDER_CL", {"a"}}),
    Make({O(kStaticQuery),
          LLsQueryStatQueryOrderDesc,
          OWN(1356),
          VAR(1356),
          29,
          "SQUERY_ORDER_CL",
          {"ttttttt0"},
          &kHostVars}),
    Make({O(kDefAttribute), LLsQueryDefAttributeOrderDesc, OWN(1912), nullptr, 33, "DEFATTRIBUTE_ORDER_CL", {"a"}}),
    Make({O(kDefIndexClass),
          LLsQueryDefIndexClassOrderDesc,
          OWN(1923),
          VAR(1923),
          117,
          "DEFINDEXCLASS_ORDER_CL",
          {"attttttttttttt0"},
          &kClassAttrs}),
    Make({O(kDefDbmsIndex),
          LLsQueryDefDBMSIndexOrderDesc,
          OWN(1976),
          VAR(1976),
          35,
          "DEFCLASSDBMSINDEX_ORDER_CL",
          {"att0t"},
          &kIndexAttrs}),
    Make({O(kDefClassView),
          LLsQueryDefClassViewOrderDesc,
          OWN(1934),
          VAR(1934),
          78,
          "DEFCLASSVIEW_ORDER_CL",
          {"atttGttGttGttGtGtt0"},
          &kViewAttrs}),
    Make({O(kSetAttrValues),
          LLsQuerySetAttrValuesOrderDesc,
          OWN(1954),
          VAR(1954),
          51,
          "SETATTRVALUES_ORDER_CL",
          {"atttt0"},
          &kAttrValues}),
    Make({O(kViewSearch),
          LLsQueryViewSearchOrderDesc,
          OWN(1965),
          VAR(1965),
          24,
          "VIEWSEARCH_ORDER_CL",
          {"tttttt0"},
          &kSearchNodes}),
    Make({O(kDefNlsLanguage), LLsQueryDefNlsLangOrderDesc, OWN(1987), nullptr, 17, "DEFNLSLANGUAGE_ORDER_CL", {"a"}}),
    Make({O(kDefNlsKeyword), LLsQueryDefNlsKeyOrderDesc, OWN(1998), nullptr, 21, "DEFNLSKEYWORD_ORDER_CL", {"a"}}),
    Make({O(kDefPrivs), LLsQueryDefprivsOrderDesc, nullptr, nullptr, 693, "DEFPRIVS_ORDER_CL"}),
    Make({O(kQueryPrivs), LLsQueryPatronprivsOrderDesc, nullptr, nullptr, 38, "QUERYPRIVS_ORDER_CL"}),
    Make({O(kSetAcl), LLsQuerySetACLOrderDesc, nullptr, nullptr, 84, "SETACL_ORDER_CL"}),
    Make({O(kQueryFirstWbItem), LLsQueryQryWBItemOrderDesc, nullptr, nullptr, 28, "QRYFIRSTWBITEM_ORDER_CL"}),
    Make({O(kConfigTicket), LLsQueryConfigTicketOrderDesc, nullptr, nullptr, 10, "CONFIGTICKET_ORDER_CL"}),
    // The daemon writes the connect order itself: no client packages one.
    Make({O(kConnect), LLsQueryConnectOrderDesc, nullptr, nullptr, 0, "CONNECT_ORDER", {}, nullptr, false}),
};
#undef O
#undef OWN
#undef VAR
// List has room for LS_ORDER_LIST_COUNT entries and copies each listed row, so exactly one row may
// have listed false. The assertion counts rows, not flags: a new order needs the constant raised,
// and a second unlisted one needs this sum changed as well.
static_assert(std::size(kOrders) == LS_ORDER_LIST_COUNT + 1, "the listed orders and the connect");

// The replies. The shortest reply a partner converts is its fixed part, the
// variable fields empty; a query reply's is its head with an empty text.
constexpr uint32_t kGeneric = LS_GENERIC_REPLY_LENGTH;
// The generic part and one 2-byte number behind it.
constexpr uint32_t kOneShort = kGeneric + 2;
constexpr uint32_t kQueryHead = 164;

// For replies with fields of their own behind the generic part. ConvertReplyBody converts the
// generic part first and then runs desc from LS_GENERIC_REPLY_LENGTH on, so desc must not describe
// the generic fields again.
constexpr ReplyFacts Fields(ReplyCode c, PFNLSDESC desc, uint32_t minimum, ClientReads client = ClientReads::kCodes)
{
    return {c, ReplyBody::kFields, desc, minimum, client, false};
}
// The caller says whether the short is a generated id: it is for the attribute, index class and
// class view replies, but not for kSetAttrValues, where it is a count.
constexpr ReplyFacts OneShort(ReplyCode c, PFNLSDESC desc, bool generatedId, ClientReads client = ClientReads::kValue)
{
    return {c, ReplyBody::kOneShort, desc, kOneShort, client, generatedId};
}
// The descriptor is null because the columns, and with them the row layout, differ from one result
// to the next. ConvertReplyBody stops after the generic part, and ConvertQueryHead works out the
// rest from the message itself.
constexpr ReplyFacts Rows(ReplyCode c)
{
    return {c, ReplyBody::kQueryRows, nullptr, kQueryHead, ClientReads::kCodes, false};
}
// For replies that end with the generic part; the null descriptor leaves ConvertReplyBody nothing
// more to do.
constexpr ReplyFacts Generic(ReplyCode c, ClientReads client = ClientReads::kCodes)
{
    return {c, ReplyBody::kGenericOnly, nullptr, kGeneric, client, false};
}

using RC = ReplyCode;
// Each reply code may stand here once, in whatever sequence, since FindReplyFacts goes by code.
// kUnfinished and kUnknown have no order of the same name in kOrders; the other rows do.
constexpr ReplyFacts kReplies[] = {
    Fields(RC::kConnect, LLsQueryConnectReplyDesc, 181),
    Fields(RC::kCheckin, LLsQueryCheckoutReplyDesc, 152, ClientReads::kItems),
    Fields(RC::kCheckout, LLsQueryCheckoutReplyDesc, 152, ClientReads::kItems),
    Fields(RC::kRetrieve, LLsQueryRetrieveReplyDesc, 393),
    Fields(RC::kRetrieveByName, LLsQueryRetrieveReplyDesc, 393),
    Fields(RC::kRetrieveByLabel, LLsQueryRetrieveReplyDesc, 393),
    Fields(RC::kStore, LLsQueryStoreReplyDesc, 170),
    Fields(RC::kStoreItem, LLsQueryStoreItemReplyDesc, 158),
    Fields(RC::kUnfinished, LLsQueryUnfinishedReplyDesc, 152),
    Fields(RC::kQueryPrivs, LLsQueryPatronprivsReplyDesc, 568),
    Fields(RC::kConfigTicket, LLsQueryConfigTicketReplyDesc, kGeneric + 128), // the ticket behind the generic part
    OneShort(RC::kDefAttribute, LLsQueryDefAttributeReplyDesc, true),
    OneShort(RC::kDefIndexClass, LLsQueryDefIndexClassReplyDesc, true),
    OneShort(RC::kDefClassView, LLsQueryDefClassViewReplyDesc, true),
    // The number of values set, and the library server's answer to an order it does not know.
    OneShort(RC::kSetAttrValues, LLsQuerySetAttrValuesReplyDesc, false),
    OneShort(RC::kUnknown, LLsQueryUnknownReplyDesc, false, ClientReads::kNothing),
    Rows(RC::kStaticQuery),
    Rows(RC::kDynamicQuery),
    Rows(RC::kViewSearch),
    Generic(RC::kDescribe),
    Generic(RC::kDefPatron),
    Generic(RC::kDefGroup),
    Generic(RC::kDiscard),
    Generic(RC::kEndTrans),
    Generic(RC::kItemAttr),
    Generic(RC::kLink),
    Generic(RC::kMoveBlobs),
    Generic(RC::kName),
    Generic(RC::kPartAttr),
    Generic(RC::kProperty),
    Generic(RC::kRecordUsage),
    Generic(RC::kRecordEvent),
    Generic(RC::kDefSms),
    Generic(RC::kDefObj),
    Generic(RC::kDefDbmsIndex),
    Generic(RC::kDefNlsLanguage),
    Generic(RC::kDefNlsKeyword),
    Generic(RC::kDefWorkslip),
    Generic(RC::kDefSuspend),
    Generic(RC::kDefPrivs),
    Generic(RC::kSetAcl),
    Generic(RC::kDefControl),
    Generic(RC::kDiscardEvents),
    Generic(RC::kUpdateSms),
    Generic(RC::kLogoffPatron),
    Generic(RC::kUpdatePartLoc),
    // Answers the first-work-basket-item order, which the pipeline dispatches.
    Generic(RC::kQueryFirstWbItem, ClientReads::kNothing),
};

// The listed orders' entries, for the C interface of the order list.
struct List {
    std::array<LS_ORDER_DESC_ENTRY, LS_ORDER_LIST_COUNT> entries{};
    // Copies the listed entries closed up: n moves on for a listed row alone, so an unlisted one
    // leaves no gap wherever it stands in kOrders.
    List()
    {
        size_t n = 0;
        for (const OrderFacts &o : kOrders)
            if (o.listed)
                entries[n++] = o.entry;
    }
};

} // namespace

namespace kqz::ls {

std::span<const OrderFacts> OrderFactsTable()
{
    return kOrders;
}

namespace {

// Every code is below this; a lookup by code is one step, as every order
// and reply of every request asks it several times.
constexpr uint16_t kCodeRoom = 10000;

// Builds a table from code to row number plus one, which leaves 0 free to mean that no row has the
// code. The first row is stored as 1, and the finders subtract the one again. If two rows had the
// same code, the later would replace the earlier. A row's code must be below kCodeRoom, as it is
// used as the subscript unchecked.
template <typename Entry, size_t N, typename CodeOf>
std::array<uint8_t, kCodeRoom> IndexOf(const Entry (&table)[N], CodeOf code)
{
    // The largest number stored is N itself, because of the added one.
    static_assert(N < 255, "an index fits a byte");
    std::array<uint8_t, kCodeRoom> index{};
    for (size_t i = 0; i < N; ++i)
        index[code(table[i])] = static_cast<uint8_t>(i + 1);
    return index;
}

} // namespace

// Finds unlisted orders too, unlike FindEntry. The pointer leads into kOrders and stays good for
// the whole run.
const OrderFacts *FindOrderFacts(uint16_t code)
{
    // Built on the first call and kept; the language makes concurrent first calls wait for the one
    // that builds it.
    static const std::array<uint8_t, kCodeRoom> index =
        IndexOf(kOrders, [](const OrderFacts &o) { return o.entry.usOrderCode; });
    // The code can come straight from a received header, so it is compared with kCodeRoom before
    // it is a subscript: 12000 gives 0 and so null.
    const uint8_t at = code < kCodeRoom ? index[code] : 0;
    return at ? &kOrders[at - 1] : nullptr;
}

std::span<const ReplyFacts> ReplyFactsTable()
{
    return kReplies;
}

// Works as FindOrderFacts does, over an index of its own, so an order and its reply could have the
// same number without a clash.
const ReplyFacts *FindReplyFacts(uint16_t code)
{
    static const std::array<uint8_t, kCodeRoom> index =
        IndexOf(kReplies, [](const ReplyFacts &r) { return Wire(r.code); });
    const uint8_t at = code < kCodeRoom ? index[code] : 0;
    return at ? &kReplies[at - 1] : nullptr;
}

// How many values a search node of this kind has in the variable part. Values repeats its
// conversion that many times and skips the node on 0, so a wrong count here would shift every
// value that follows. A kind not named in the switch counts as having none.
int SearchValues(int16_t kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14: return 1;
    case 10:
    case 15: return 2;
    default: return 0;
    }
}

// For these two kinds ReadValueEntry replaces the entry's own type with 448, so the value is read
// with a length word in front whatever type the node states. Both must also have a value in
// SearchValues, where each counts one.
bool SearchValuesAsVarchar(int16_t kind)
{
    return kind == 11 || kind == 12;
}

} // namespace kqz::ls

namespace kqz::rs {

// The connect order has facts but is not listed, so it gives null here just as an unknown code
// does. The entry returned is the one in kOrders, not the copy that OrderList hands out, so
// pointers from the two must not be compared.
const LS_ORDER_DESC_ENTRY *FindEntry(uint16_t usCode)
{
    const kqz::ls::OrderFacts *o = kqz::ls::FindOrderFacts(usCode);
    return o && o->listed ? &o->entry : nullptr;
}

// Points to LS_ORDER_LIST_COUNT entries with no closing mark; the caller has to stop by that
// count. The array is built on the first call and shared by all later ones.
const LS_ORDER_DESC_ENTRY *OrderList()
{
    static const List list;
    return list.entries.data();
}

} // namespace kqz::rs
