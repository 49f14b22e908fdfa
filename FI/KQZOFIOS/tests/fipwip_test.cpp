// Items through work flows and work baskets by their public entries over the
// library client's stand-in for the request daemon: the session is logged
// on for real, its work-basket, work-flow and class caches are then given
// the baskets and flows of the test, the stand-in answers each order from
// the item's state that the test sets, and the test reads back each
// request's orders: the workslip's fields, the events and the check-out.
#include "fipwip.h"
#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmwip.h"
#include "kqzllcodes.h"
#include "kqzlldoc.h"
#include "kqzllrs.h"
#include "kqzllwip.h"

#include "fipfakeorders.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The operations as the entries reach them: C linkage and one untyped pointer to a parameter
// block. They are declared here so that kOperations can list them by name. The tests go in through
// the Qx3 entries, which check their arguments first; RemoveWorkBasketItem is also called directly
// with its own block, because its checks for null ids lie behind the entry's.
extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);
extern "C" USHORT StartWorkFlow(void *);
extern "C" USHORT RouteWipItem(void *);
extern "C" USHORT ChangeWorkFlow(void *);
extern "C" USHORT CompleteWorkFlow(void *);
extern "C" USHORT RemoveFromWorkFlow(void *);
extern "C" USHORT GetNextWorkBasketInWorkFlow(void *);
extern "C" USHORT AddWorkBasketItem(void *);
extern "C" USHORT RemoveWorkBasketItem(void *);
extern "C" USHORT GetNextWorkBasketItem(void *);
extern "C" USHORT GetWorkBasketItemPriority(void *);
extern "C" USHORT SetWorkBasketItemPriority(void *);

namespace {

using kqz::fmtest::Bytes;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
namespace wip = kqz::ls::wip;

using kqz::fiptest::Code;
using kqz::fiptest::CodesButEnd;
using kqz::fiptest::kOrderHeader;
using kqz::fiptest::Order;
using kqz::fiptest::Registered;
// A reference to the function under a shorter name. The closing order of a request is not in its
// result, so orders.back() in the tests is the last order that does work, for example the
// check-in.
constexpr auto &OrdersOf = kqz::fiptest::OrdersButEnd;

// The ids are exactly 16 characters, the width of the id columns. The replies pad or cut cells to
// that width, so a longer id would come back shortened and no longer compare equal.
constexpr const char *kItem = "ITEM0000000000A1";
constexpr const char *kWBIntake = "WBA0000000000001"; // limit 5
constexpr const char *kWBReview = "WBB0000000000002"; // no limit
// This basket belongs to neither flow below. That makes it the target for a route off the flow's
// order, and its limit of 2 is low enough to be reached with a small count.
constexpr const char *kWBFull = "WBC0000000000003";   // limit 2
constexpr const char *kWFClaims = "WFA0000000000001"; // Intake, Review
constexpr const char *kWFAudit = "WFB0000000000002";  // Review; its events are logged
constexpr const char *kUnknown = "NOPE000000000000";
constexpr USHORT kClass = 7;
// Differs from the priority 17 of a default workslip and from the priorities the tests pass, so a
// 42 in an order can only have come from the class.
constexpr ULONG kClassPriority = 42;
// Layout of the holder list in a check-out reply: a count at 148, then entries from 152 on. An
// entry is a 16-character item id followed by a 26-character user id, 42 bytes in all, so a reply
// with one holder is 152 + 42 = 194 bytes long.
constexpr size_t kOffHolderCount = 148, kOffHolders = 152, kHolderEntry = 16 + 26;
constexpr int32_t kLibHeldByOther = 7126;
constexpr int32_t kLibSlipExists = 7413;
// Column widths. 6 has to agree with the "%6ld" in Small, and 26 is the length of a time stamp
// written like 2026-01-02-03.04.05.000000. The stamp width also places the event code, which
// follows two of them.
constexpr uint16_t kSmall = 6, kStamp = 26;
// The record-event order: two time stamps, then the event code.
constexpr size_t kOffEventCode = kOrderHeader + 2 * kStamp;

// Handed to the base fixture by the constructor of WipOverFake. Logon and Logoff are listed with
// the work-flow operations because the session under test is a real one. A new operation that a
// test reaches through an entry needs its declaration above and a line here.
const std::vector<Registered> kOperations = {
    {"Logon", Logon},
    {"Logoff", Logoff},
    {"StartWorkFlow", StartWorkFlow},
    {"RouteWipItem", RouteWipItem},
    {"ChangeWorkFlow", ChangeWorkFlow},
    {"CompleteWorkFlow", CompleteWorkFlow},
    {"RemoveFromWorkFlow", RemoveFromWorkFlow},
    {"GetNextWorkBasketInWorkFlow", GetNextWorkBasketInWorkFlow},
    {"AddWorkBasketItem", AddWorkBasketItem},
    {"RemoveWorkBasketItem", RemoveWorkBasketItem},
    {"GetNextWorkBasketItem", GetNextWorkBasketItem},
    {"GetWorkBasketItemPriority", GetWorkBasketItemPriority},
    {"SetWorkBasketItemPriority", SetWorkBasketItemPriority},
};

// ---- replies --------------------------------------------------------------

struct Col {
    const char *name;
    // Used twice for a column: as the length in its descriptor and as the width its cells are
    // padded or cut to. The client finds the cells by these lengths, so both must come from the
    // same number.
    uint16_t width;
};

// A query reply whose columns carry names, as the library server's do.
Bytes NamedRows(const std::vector<Col> &cols, const std::vector<std::vector<std::string>> &rows,
                uint16_t usReply = kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery))
{
    using namespace kqz::fmtest;
    // The reply is built front to back: header, query text, column count, one descriptor for a
    // column, data length, rows. The query text is left empty, and its two-byte length field holds
    // 2 because it counts itself.
    Bytes r = kqz::lcfake::MakeReply(usReply, 0, kOffQueryText);
    r.resize(kOffQueryText + 2);
    kqz::bytes::PutLe16(r.data() + kOffQueryText, 2);
    r.resize(r.size() + 2);
    // The vector is grown first and r.data() is taken again afterwards, because growing may move
    // the bytes and leave an earlier pointer dangling. The same order of steps is kept for the
    // data length further down.
    kqz::bytes::PutLe16(r.data() + r.size() - 2, static_cast<uint16_t>(cols.size()));
    size_t cbRow = 0;
    for (const Col &c : cols) {
        Bytes d(kColumnDescriptor);
        kqz::bytes::PutLe16(d.data() + kOffColumnLength, c.width);
        std::string name = c.name;
        // The name field is 18 characters, blank-padded, at offset 4 of the descriptor. The resize
        // also cuts a longer name, so the copy below cannot run past the field.
        name.resize(18, ' ');
        std::memcpy(d.data() + 4, name.data(), name.size());
        kqz::bytes::PutLe16(d.data() + kOffColumnType, kSqlChar);
        r.insert(r.end(), d.begin(), d.end());
        cbRow += c.width;
    }
    r.resize(r.size() + 4);
    // The data length counts its own four bytes. One item row of widths 16 + 6 + 6 + 6 = 34 gives
    // 38, and a reply without rows gives 4, which is how the tests say that nothing was found.
    kqz::bytes::PutLe32(r.data() + r.size() - 4, static_cast<uint32_t>(rows.size() * cbRow + 4));
    for (const auto &row : rows)
        for (size_t i = 0; i < cols.size(); ++i) {
            // A row may have fewer cells than there are columns; the rest go out blank. A cell
            // longer than its column is cut and surplus cells are ignored, so a row takes exactly
            // cbRow bytes and the length written above stays true.
            std::string cell = i < row.size() ? row[i] : "";
            cell.resize(cols[i].width, ' ');
            r.insert(r.end(), cell.begin(), cell.end());
        }
    // The total length at the very start can be set only now that the last row is in.
    kqz::bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    return r;
}

std::string Small(long n)
{
    // Right-aligned in six characters, so Small(17) is four blanks and 17. The buffer has room for
    // seven characters and the terminator, but a value wider than six would lose its last digit
    // when NamedRows cuts the cell.
    char num[8];
    std::snprintf(num, sizeof num, "%6ld", n);
    return num;
}

// The item as the library holds it.
struct ItemState {
    // The defaults describe an item that may enter a flow: it has a row, an accepted type, an
    // index class, status 0 and no workslip. Tests reset with item = {} and then change just what
    // their case is about.
    bool fRow = true;
    long type = 1;
    USHORT usClass = kClass;
    // Kept apart from the workslip's status on purpose. The two can disagree, and several tests
    // set them differently to show which one an operation goes by.
    USHORT usRowStatus = 0;
    // As the cases below use them, the status bits are 0x01 routed, 0x02 in a flow, 0x04 cannot
    // complete, 0x08 removed, 0x10 completed, 0x20 suspended and 0x40 activated. The order is the
    // one-based place of the basket in its flow, or 0 when the item entered at a basket other than
    // the flow's first or is in no flow.
    struct Slip {
        std::string flow = kWFClaims, basket = kWBIntake;
        long order = 1, status = 2, current = 17;
    };
    std::optional<Slip> slip;
    long count = 0; // of the basket counted
};

// Answers the read of the item row. With fRow off the reply still has its four columns but no row,
// so the client sees a query that succeeded and found nothing, not a failed one.
Bytes ItemInfoReply(const ItemState &st)
{
    std::vector<std::vector<std::string>> rows;
    if (st.fRow)
        rows.push_back({kItem, Small(st.type), Small(st.usClass), Small(st.usRowStatus)});
    return NamedRows({{"ITEMID", 16}, {"SEMTYPE", kSmall}, {"INDXCLASCODE", kSmall}, {"WIPSTATUS", kSmall}}, rows);
}
// Answers the read of the workslip, in the same way without a row when the item has none. The base
// priority is not among the columns here; BasketItems carries it for the read of a whole basket.
Bytes SlipReply(const ItemState &st)
{
    std::vector<std::vector<std::string>> rows;
    if (st.slip)
        rows.push_back({st.slip->flow, st.slip->basket, Small(st.slip->order), Small(st.slip->status),
                        Small(st.slip->current), "2026-01-02-03.04.05.000000"});
    return NamedRows({{"WORKFLOWID", 16},
                      {"WORKBASKETID", 16},
                      {"WORKBASKETORDER", kSmall},
                      {"WIPSTATUS", kSmall},
                      {"CURRENTPRIORITY", kSmall},
                      {"ENTEREDWB", kStamp}},
                     rows);
}
Bytes CountReply(long n)
{
    // Eleven characters hold a signed 32-bit number with its sign. The digits are left-aligned
    // here, since NamedRows pads on the right.
    return NamedRows({{"NUMITEMS", 11}}, {{std::to_string(n)}});
}

// A check-out reply naming the user who holds the item.
Bytes HeldReply(const char *pszHolder)
{
    // Besides the holder entry, the reply needs library code 7126 as its result; the two together
    // are what the client turns into FM_RC_CHECKED_OUT_BY_OTHER with the holder's name.
    Bytes r = kqz::fmtest::Reply(Code(ReplyCode::kCheckout), {kLibHeldByOther}, kOffHolders + kHolderEntry);
    kqz::bytes::PutLe16(r.data() + kOffHolderCount, 1);
    // Starting from blanks leaves the short user id padded to its field. The name must not exceed
    // 26 characters: replace would make the entry longer than 42 bytes, and the copy below would
    // then write past the end of the reply.
    std::string entry(kHolderEntry, ' ');
    entry.replace(0, 16, kItem);
    entry.replace(16, std::strlen(pszHolder), pszHolder);
    std::memcpy(r.data() + kOffHolders, entry.data(), entry.size());
    return r;
}

// ---- orders ---------------------------------------------------------------

// A workslip order read back by the fields' names.
struct Slip {
    char action = 0;
    // An empty optional means that the order marks the field as not given, which is different from
    // a given 0. A completed item, for example, has order 0 written but its basket not given.
    std::optional<std::string> flow, basket;
    std::optional<int> order, status, base, current;
    bool fStampWB = false, fStampWF = false;
};
// A value field is a flag byte followed by two bytes, low byte first. The value is read only when
// the flag says it is given, as the bytes behind an unset flag carry no meaning.
std::optional<int> Value(const std::string &b, uint32_t flagAt)
{
    if (b[wip::kBody + flagAt] != wip::kGiven)
        return std::nullopt;
    // The value is signed in the order. The detour through int16_t keeps negative numbers
    // negative: the bytes of 60000 would come back as -5536, not as 60000.
    return static_cast<int16_t>(
        kqz::bytes::GetLe16(reinterpret_cast<const uint8_t *>(b.data()) + wip::kBody + flagAt + 1));
}
std::optional<std::string> Text(const std::string &b, uint32_t flagAt)
{
    if (b[wip::kBody + flagAt] != wip::kGiven)
        return std::nullopt;
    // The id sits in a field of fixed width after its flag. Trailing blanks and null bytes are
    // taken off so that it compares equal to a plain string; a blank inside, as in Top Folder,
    // stays.
    std::string t = b.substr(wip::kBody + flagAt + 1, wip::kIdWidth);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
        t.pop_back();
    return t;
}
// Gives the order's numbered value slots their meaning: 1 is the place in the flow, 2 the status,
// 5 the base priority and 6 the current priority. Stamp 1 belongs to the basket and stamp 2 to the
// flow. The result holds copies, so it may outlive the order it was read from.
Slip SlipOf(const Order &o)
{
    Slip s;
    s.action = o.bytes[wip::kBody + wip::kWsAction];
    s.flow = Text(o.bytes, wip::kWsFlowFlag);
    s.basket = Text(o.bytes, wip::kWsBasketFlag);
    s.order = Value(o.bytes, wip::kWsValue1Flag);
    s.status = Value(o.bytes, wip::kWsValue2Flag);
    s.base = Value(o.bytes, wip::kWsValue5Flag);
    s.current = Value(o.bytes, wip::kWsValue6Flag);
    s.fStampWB = o.bytes[wip::kBody + wip::kWsStamp1Flag] == wip::kGiven;
    s.fStampWF = o.bytes[wip::kBody + wip::kWsStamp2Flag] == wip::kGiven;
    return s;
}

// The item-row status a set-item-attributes order (as the library client
// packs it) carries; nothing when it carries none, or when it also changes
// one of the row's other columns.
std::optional<int> RowStatusOf(const Order &o)
{
    namespace doc = kqz::ls::doc;
    // Too short an order could not hold the status, and reading it would run past the end of the
    // bytes.
    if (o.bytes.size() < LS_CL_1212_WIPSTATUS + sizeof(uint16_t))
        return std::nullopt;
    const auto *b = reinterpret_cast<const uint8_t *>(o.bytes.data());
    // Requiring these flags to be '0' is what lets a test claim that the status alone was written.
    // An order that also changed, say, the item's class or name yields nothing and fails the
    // comparison with the expected status.
    for (uint32_t flag : {doc::kIaContainerFlag, doc::kIaSemTypeFlag, doc::kIaOwnerFlag, doc::kIaUserTsFlag,
                          doc::kIaSecurityFlag, doc::kIaAclFlag, doc::kIaFlag40Flag, doc::kIaFlag80Flag,
                          doc::kIaUserFlagsFlag, doc::kIaClassFlag, doc::kIaNameFlag})
        if (b[doc::kBody + flag] != '0')
            return std::nullopt;
    if (b[LS_CL_1212_WIPFLAG] != '1')
        return std::nullopt;
    return kqz::bytes::GetLe16(b + LS_CL_1212_WIPSTATUS);
}

std::string Why(const RCSTRUCT &rc)
{
    // ulExtReason is a number that holds the address of the response details, or 0 when there are
    // none, in which case the extended code is shown instead. Googletest evaluates the streamed
    // text only for a failed check, so the details are not read when a call succeeds.
    const auto *p = reinterpret_cast<const DOCSSRESPONSEINFO *>(rc.ulExtReason);
    return p ? std::string(p->szLibClientAPIName) + " " + std::to_string(p->sClientCode) + " library " +
                   std::to_string(p->lLibraryCode)
             : "ulExtRC " + std::to_string(rc.ulExtRC);
}

// Logs on through the base fixture, fills the session's caches by hand and answers reads from
// item. A test sets item, takes a mark, calls an entry, then reads the requests sent since the
// mark. Nothing writes back into item: after a call that changes the workslip, the test itself has
// to set the new state before the next call that depends on it.
class WipOverFake : public kqz::fiptest::LoggedOnOverFake {
protected:
    WipOverFake() : LoggedOnOverFake(kOperations) {}

    void SetUp() override
    {
        LoggedOnOverFake::SetUp();
        // A failed ASSERT inside the base SetUp returns from that function only. Without this
        // check the code would go on to use a session handle that the failed logon may not have
        // set.
        if (HasFatalFailure())
            return;
        s = static_cast<QX3SESSION *>(h->pPlatsession);
        // Switches the history events on. With 0 the operations send no event orders, which
        // shortens their requests and moves the orders behind the events one place forward.
        s->ulEventLogControl = 1;
        InstallCaches();
    }

    // The baskets, flows and one class of the tests, where the logon would
    // have put them; the logoff frees them.
    void InstallCaches()
    {
        struct WB {
            const char *id, *name;
            USHORT limit;
        };
        const WB baskets[] = {{kWBIntake, "Intake", 5}, {kWBReview, "Review", 0xFFFF}, {kWBFull, "Full", 2}};
        // The blocks come from calloc since they pass to the session and are freed with it, so
        // they must not be new'd or static. The zeroed memory also gives the fields not set here a
        // defined value, such as the history setting of Claims, which therefore is not a logged
        // flow.
        s->pWBCacheInfo = static_cast<WORKBASKETCACHEINFO *>(std::calloc(3, sizeof(WORKBASKETCACHEINFO)));
        // The counts and the array sizes are written out as 3 and must follow the table above when
        // a basket is added. Review's limit 0xFFFF stands for no limit: the load-limit test
        // expects no count for it.
        s->usNumWorkBaskets = 3;
        for (size_t i = 0; i < 3; ++i) {
            std::strcpy(s->pWBCacheInfo[i].szWBItemID, baskets[i].id);
            std::strcpy(s->pWBCacheInfo[i].szWorkBasketName, baskets[i].name);
            s->pWBCacheInfo[i].usWBLoadLimit = baskets[i].limit;
        }
        // One block holds the basket ids of both flows, a slot of FM_ITEMID_SIZE for an id: slots
        // 0 and 1 are Intake and Review for Claims, slot 2 is Review for Audit. The flows' pWbIds
        // point into this block and own nothing, and the order of the slots is the order of the
        // flow.
        s->pWFWBItems = static_cast<char *>(std::calloc(3, FM_ITEMID_SIZE));
        std::strcpy(s->pWFWBItems, kWBIntake);
        std::strcpy(s->pWFWBItems + FM_ITEMID_SIZE, kWBReview);
        std::strcpy(s->pWFWBItems + 2 * FM_ITEMID_SIZE, kWBReview);
        s->pWFCacheInfo = static_cast<WORKFLOWCACHEINFO *>(std::calloc(2, sizeof(WORKFLOWCACHEINFO)));
        s->usNumWorkFlows = 2;
        WORKFLOWCACHEINFO &claims = s->pWFCacheInfo[0];
        std::strcpy(claims.szWFItemID, kWFClaims);
        std::strcpy(claims.szWorkFlowName, "Claims");
        claims.pWbIds = s->pWFWBItems;
        claims.usNbrWbIds = 2;
        WORKFLOWCACHEINFO &audit = s->pWFCacheInfo[1];
        std::strcpy(audit.szWFItemID, kWFAudit);
        std::strcpy(audit.szWorkFlowName, "Audit");
        audit.pWbIds = s->pWFWBItems + 2 * FM_ITEMID_SIZE;
        audit.usNbrWbIds = 1;
        // Makes Audit the logged flow. Starting it or changing into it is then expected to record
        // the _LOG variant of the event code, while Claims records the plain one.
        audit.usHistoryLogDisposition = FM_WF_HISTORY_LOG;
    }
    void InstallClassCache()
    {
        // Not part of InstallCaches, because one test needs a session without a class cache to see
        // the class definition read from the library. With this cache in place a class other than
        // 7 counts as unknown.
        s->pClassInfo = static_cast<SESSIONCLASSINFO *>(std::calloc(1, sizeof(SESSIONCLASSINFO)));
        s->usNumIndexClass = 1;
        s->pClassInfo[0].usIndexClass = kClass;
        s->pClassInfo[0].ulDefaultPriority = kClassPriority;
    }

    // The stand-in's answers: the item's row, its workslip and the count as
    // the first request of a call asks them (every read is a statistics
    // query), the test's own answer first.
    Bytes Answer(uint16_t code, uint16_t index) override
    {
        // The test's function is asked for every order but need not answer: an empty result falls
        // through to the answers below. It can thus replace a single reply, such as the
        // check-out's, and leave the reads as they are.
        if (answer)
            if (Bytes b = answer(code, index); !b.empty())
                return b;
        switch (static_cast<OrderCode>(code)) {
        case OrderCode::kStaticQuery:
            // The index is the order's zero-based place within its request, and since all reads
            // share one code it is the only thing that tells them apart. First comes the item row,
            // then the workslip if the operation asks for it, then the count.
            if (index == 0)
                return ItemInfoReply(item);
            // Without a workslip read the count moves up to index 1. A test of such an operation
            // clears fSlipAsked, or the client would get workslip columns where it expects a
            // number.
            return index == 1 && fSlipAsked ? SlipReply(item) : CountReply(item.count);
        // The change orders, such as the check-out, the workslip order and the events, get no
        // particular reply from here, and the calls in the tests succeed with that.
        default: return {};
        }
    }
    // The mark is the number of requests sent before the call, so it must not be larger than the
    // present number. The result is a copy and stays valid when later calls add requests.
    std::vector<kqz::lcfake::Request> Since(size_t mark) const
    {
        return std::vector<kqz::lcfake::Request>(fake->requests.begin() + static_cast<long>(mark),
                                                 fake->requests.end());
    }
    // The orders of the last request of a call.
    std::vector<Order> LastOrders() const { return OrdersOf(fake->requests.back()); }
    // The pointer leads into the vector that was passed in. Callers either keep that vector in a
    // variable or, as in SlipOf(*Find(LastOrders(), ...)), finish with the order inside the same
    // expression, before the temporary vector is gone.
    static const Order *Find(const std::vector<Order> &orders, OrderCode code, size_t nth = 0)
    {
        // The count goes down only at an order with the right code, because && stops before it
        // otherwise. With nth 1 the first match finds 1, leaves 0 and is passed over; the second
        // match finds 0 and is returned.
        for (const Order &o : orders)
            if (o.code == Code(code) && nth-- == 0)
                return &o;
        return nullptr;
    }
    // Returns the whole orders, header included, so that kOffEventCode, which counts from the
    // start of the order, can be applied to them and Has can search their text.
    static std::vector<std::string> Events(const std::vector<Order> &orders)
    {
        std::vector<std::string> texts;
        for (const Order &o : orders)
            if (o.code == Code(OrderCode::kRecordEvent))
                texts.push_back(o.bytes);
        return texts;
    }

    QX3SESSION *s = nullptr;
    // Read at the moment an order is answered, not when the call starts. It can therefore be
    // changed freely between two calls, and lambdas that refer to it see the new state.
    ItemState item;
    bool fSlipAsked = true;
    std::function<Bytes(uint16_t, uint16_t)> answer;
};

bool Has(const std::string &haystack, const std::string &needle)
{
    // The event orders contain binary fields and null bytes. Searching them as std::string covers
    // the full length, where a C string search would stop at the first null.
    return haystack.find(needle) != std::string::npos;
}

// ---- StartWorkFlow --------------------------------------------------------

TEST_F(WipOverFake, StartWorkFlowWritesTheWorkslipItsOrderAndItsEvents)
{
    struct Case {
        const char *what;
        USHORT priority;
        const char *start; // null: the flow's first
        const char *flow;
        // An empty base expects both priorities to be left out of the order, since the current
        // priority is compared with the same value below.
        std::optional<int> order, base;
        const char *basketName;
        // Searched with its quotation marks, as the event writes it. A bare 5 could also be found
        // in another number or in an id.
        const char *priorityShown;
        SHORT startEvent;
    };
    // The third case shows what the order field says: Review is not the first basket of Claims, so
    // an item that starts there gets 0 and not 2. In the fourth no priority is given, and the
    // event shows 0 because a new workslip has no earlier one to keep.
    const Case cases[] = {
        {"the flow's first basket", 100, nullptr, kWFClaims, 1, 100, "Intake", "\"100\"", FM_EVENT_WF_START},
        {"given the first basket", 5, kWBIntake, kWFClaims, 1, 5, "Intake", "\"5\"", FM_EVENT_WF_START},
        {"another start basket", 5, kWBReview, kWFClaims, 0, 5, "Review", "\"5\"", FM_EVENT_WF_START},
        {"60000 leaves the priorities out", FM_PRIORITY_KEEP, nullptr, kWFClaims, 1, std::nullopt, "Intake", "\"0\"",
         FM_EVENT_WF_START},
        {"a logged flow", 1, nullptr, kWFAudit, 1, 1, "Review", "\"1\"", FM_EVENT_WF_START_LOG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        RCSTRUCT rc{};
        const size_t mark = Mark();
        ASSERT_EQ(Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(c.flow),
                                   const_cast<char *>(c.start), 0, c.priority, nullptr, &rc),
                  0)
            << Why(rc);
        const auto sent = Since(mark);
        // Two requests are the rule for a change: a read that lets the operation check everything,
        // then one request with all changes between a check-out and a check-in. Checking the size
        // first also protects sent[1].
        ASSERT_EQ(sent.size(), 2u) << "a read, then the change";
        const auto orders = OrdersOf(sent[1]);
        ASSERT_EQ(orders.front().code, Code(OrderCode::kCheckout));
        EXPECT_EQ(orders.back().code, Code(OrderCode::kCheckin)) << "the call's own check-out is taken back";
        const Order *o = Find(orders, OrderCode::kDefWorkslip);
        ASSERT_NE(o, nullptr);
        const Slip slip = SlipOf(*o);
        EXPECT_EQ(slip.action, wip::kAdd) << "an item without a workslip gets one";
        EXPECT_EQ(slip.flow, std::string(c.flow));
        EXPECT_EQ(slip.order, c.order);
        EXPECT_EQ(slip.base, c.base);
        EXPECT_EQ(slip.current, c.base);
        EXPECT_EQ(slip.status, FM_WIP_IN_FLOW);
        EXPECT_TRUE(slip.fStampWB && slip.fStampWF);
        const auto events = Events(orders);
        // A start records two events: the first carries the code that tells a logged flow from an
        // unlogged one, the second names the basket and the priority.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(kqz::bytes::GetLe16(reinterpret_cast<const uint8_t *>(events[0].data()) + kOffEventCode),
                  static_cast<uint16_t>(c.startEvent));
        EXPECT_TRUE(Has(events[1], c.basketName)) << events[1];
        EXPECT_TRUE(Has(events[1], c.priorityShown)) << events[1];
    }
}

TEST_F(WipOverFake, StartWorkFlowRefusesBeforeItChangesAnything)
{
    struct Case {
        const char *what;
        USHORT priority;
        ULONG overload;
        const char *flow, *start;
        std::function<void(ItemState &)> state;
        USHORT rc;
        // 0 when the arguments and the session's caches are enough to refuse the call, 1 when the
        // item's state had to be read first. Two would mean that the change was sent.
        size_t requests;
    };
    auto none = [](ItemState &) {};
    // Priorities end at 31999, apart from the special values 60000 and 60001. The second case has
    // two wrong arguments and so fixes the order of the checks: here the overload flag comes
    // before the priority, whereas RouteWipItem has it the other way round.
    const Case cases[] = {
        {"priority 32000", 32000, 0, kWFClaims, nullptr, none, FM_RC_BAD_PRIORITY, 0},
        {"overload 2 decides over the priority", 32000, 2, kWFClaims, nullptr, none, FM_RC_BAD_OVERLOAD_FLAG, 0},
        {"unknown flow", 1, 0, kUnknown, nullptr, none, FM_RC_WF_UNKNOWN, 0},
        {"unknown start basket", 1, 0, kWFClaims, kUnknown, none, FM_RC_WB_NOT_CACHED, 0},
        {"no item row", 1, 0, kWFClaims, nullptr, [](ItemState &i) { i.fRow = false; }, FM_RC_NOT_DOC_OR_FOLDER, 1},
        {"a work basket item", 1, 0, kWFClaims, nullptr, [](ItemState &i) { i.type = 4; }, FM_RC_NOT_DOC_OR_FOLDER, 1},
        {"no index class", 1, 0, kWFClaims, nullptr, [](ItemState &i) { i.usClass = 0; }, FM_RC_NO_INDEX_CLASS, 1},
        {"already in a flow", 1, 0, kWFClaims, nullptr,
         [](ItemState &i) {
             i.slip = ItemState::Slip{};
             i.usRowStatus = FM_WIP_IN_FLOW;
         },
         FM_RC_IN_WORKFLOW, 1},
        {"a full basket", 1, 0, kWFClaims, kWBFull, [](ItemState &i) { i.count = 2; }, FM_RC_WB_FULL, 1},
        {"60001 without the class in the cache", FM_PRIORITY_DEFAULT, 0, kWFClaims, nullptr,
         [](ItemState &i) { i.usClass = 99; }, FM_RC_NO_CLASS_PRIORITY, 1},
    };
    // Needed for the last case. With a class cache, class 99 is looked up there and refused after
    // the one read; without it the client would search for the class definition in a further
    // request, and the expected number would not hold.
    InstallClassCache();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        c.state(item);
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(c.flow),
                                   const_cast<char *>(c.start), c.overload, c.priority, nullptr, &rc),
                  c.rc);
        // The code is expected in two places, the return value and the result structure, as
        // callers may look at either.
        EXPECT_EQ(rc.ulRC, c.rc);
        EXPECT_EQ(Since(mark).size(), c.requests) << "nothing after the read";
    }
}

TEST_F(WipOverFake, TheLoadLimitIsCountedOnlyWhenItHolds)
{
    struct Case {
        const char *what;
        const char *start;
        ULONG overload;
        long count;
        bool counted;
        USHORT rc;
    };
    // Kept in step with the caches: Full has the limit 2, so a count of 1 lets the item in and a
    // count of 2 refuses it. The two cases with a count of 9 pass because the count is never asked
    // for, which is what the last check confirms.
    const Case cases[] = {
        {"below its limit", kWBFull, 0, 1, true, 0},
        {"at its limit", kWBFull, 0, 2, true, FM_RC_WB_FULL},
        {"overloaded on purpose", kWBFull, 1, 9, false, 0},
        {"a basket without a limit", kWBReview, 0, 9, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        item.count = c.count;
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFClaims),
                                   const_cast<char *>(c.start), c.overload, 1, nullptr, &rc),
                  c.rc);
        const auto sent = Since(mark);
        ASSERT_FALSE(sent.empty());
        // The first request always reads the item row and the workslip, making two orders. A third
        // one is the count of the basket's items, sent only when a limit exists and the caller has
        // not set overload.
        EXPECT_EQ(CodesButEnd(sent[0]).size(), c.counted ? 3u : 2u);
    }
}

TEST_F(WipOverFake, Priority60001TakesTheClassDefault)
{
    InstallClassCache();
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFClaims), nullptr, 0,
                               FM_PRIORITY_DEFAULT, nullptr, &rc),
              0)
        << Why(rc);
    const auto orders = LastOrders();
    // The item's class is 7, which the cache maps to 42. The order and the event must both show
    // this number and not the 60001 that was passed in.
    EXPECT_EQ(SlipOf(*Find(orders, OrderCode::kDefWorkslip)).base, static_cast<int>(kClassPriority));
    EXPECT_TRUE(Has(Events(orders).back(), "\"42\""));

    item = {};
    ASSERT_EQ(Qx3AddWorkBasketItem(h, const_cast<char *>(kWBIntake), const_cast<char *>(kItem), FM_PRIORITY_DEFAULT, 0,
                                   nullptr, &rc),
              0)
        << Why(rc);
    // A basket item gets the class default as its current priority, checked here separately from
    // the base priority that the start above is checked for.
    EXPECT_EQ(SlipOf(*Find(LastOrders(), OrderCode::kDefWorkslip)).current, static_cast<int>(kClassPriority));
    EXPECT_TRUE(Has(Events(LastOrders()).back(), "\"42\""));
}

// Without a class cache the class's definition item is searched for in a
// request of its own, its ninth column the default; no definition gives 8177.
TEST_F(WipOverFake, Priority60001WithoutAClassCacheReadsTheClassDefinition)
{
    // The eight blank cells put the default into the ninth column, where the client looks for it;
    // the column names A1 to A9 carry no meaning of their own.
    std::vector<std::vector<std::string>> definition = {{"", "", "", "", "", "", "", "", Small(kClassPriority)}};
    // Holds definition by reference, so emptying the vector later in the test changes what the
    // same function answers.
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code != Code(OrderCode::kViewSearch))
            return {};
        std::vector<Col> cols;
        for (const char *name : {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9"})
            cols.push_back({name, kSmall});
        return NamedRows(cols, definition, kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch));
    };
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3AddWorkBasketItem(h, const_cast<char *>(kWBIntake), const_cast<char *>(kItem), FM_PRIORITY_DEFAULT, 0,
                                   nullptr, &rc),
              0)
        << Why(rc);
    EXPECT_EQ(SlipOf(*Find(LastOrders(), OrderCode::kDefWorkslip)).current, static_cast<int>(kClassPriority));
    // Looks through all requests since the logon, as the search travels in a request of its own
    // before the one that changes the workslip. Seeing 42 alone would not show where it was read.
    bool fSearched = false;
    for (const auto &r : fake->requests)
        for (const Order &o : OrdersOf(r))
            fSearched = fSearched || o.code == Code(OrderCode::kViewSearch);
    EXPECT_TRUE(fSearched);

    // The search now succeeds without a row. This must end in FM_RC_NO_CLASS_PRIORITY and must not
    // lead to a workslip with priority 0 or 60001.
    definition.clear();
    item = {};
    const size_t mark = fake->requests.size();
    EXPECT_EQ(Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFClaims), nullptr, 0,
                               FM_PRIORITY_DEFAULT, nullptr, &rc),
              FM_RC_NO_CLASS_PRIORITY);
    for (const auto &r : Since(mark))
        EXPECT_EQ(Find(OrdersOf(r), OrderCode::kDefWorkslip), nullptr) << "nothing changed";
}

TEST_F(WipOverFake, WithEventsOffNoHistoryOrderGoesAndTheCallsSucceed)
{
    s->ulEventLogControl = 0;
    RCSTRUCT rc{};
    ASSERT_EQ(
        Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFClaims), nullptr, 0, 1, nullptr, &rc), 0);
    EXPECT_TRUE(Events(LastOrders()).empty());
    // The start above did not change item, so the workslip is set by hand; without it the route
    // would fail with FM_RC_MISSING_ROW. It then serves the two calls after it as well.
    item.slip = ItemState::Slip{};
    ASSERT_EQ(Qx3RouteWipItem(h, const_cast<char *>(kItem), const_cast<char *>(kWBReview), 0, 3, nullptr, &rc), 0);
    EXPECT_TRUE(Events(LastOrders()).empty());
    ASSERT_EQ(Qx3SetWorkBasketItemPriority(h, const_cast<char *>(kItem), 9, nullptr, &rc), 0);
    EXPECT_TRUE(Events(LastOrders()).empty());
    ASSERT_EQ(Qx3CompleteWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), 0);
    EXPECT_TRUE(Events(LastOrders()).empty());
}

TEST_F(WipOverFake, AnotherUsersCheckOutIsRefusedWithTheHolder)
{
    // Replaces just the reply to the check-out. The read before it still sees a free item, so the
    // refusal can come only from the library and not from the client's own checks.
    answer = [](uint16_t code, uint16_t) -> Bytes {
        return code == Code(OrderCode::kCheckout) ? HeldReply("BOB") : Bytes{};
    };
    RCSTRUCT rc{};
    ASSERT_EQ(
        Qx3StartWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFClaims), nullptr, 0, 1, nullptr, &rc),
        FM_RC_CHECKED_OUT_BY_OTHER);
    // usParam 1 announces one result in ulParam1. The user id was sent padded with blanks to 26
    // characters and has to arrive without them.
    ASSERT_EQ(rc.usParam, 1);
    const auto *holder = reinterpret_cast<const USERACCESSSTRUCT *>(rc.ulParam1);
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->useridCheckout, "BOB");
    EXPECT_STREQ(holder->szItemID, kItem);
    // The structure belongs to the caller and is given back with Free, as are the other results
    // handed out through ulParam1 and ulParam2 in these tests.
    Free(rc.ulParam1);
}

// ---- RouteWipItem ---------------------------------------------------------

TEST_F(WipOverFake, RouteWipItemMovesTheItemAndCountsItsOrder)
{
    struct Case {
        const char *what;
        std::optional<ItemState::Slip> slip;
        const char *target;
        SHORT priority;
        // An empty order or current means that the field is left out of the change and the library
        // keeps what it has, so these cases differ from a case where 0 is written.
        std::optional<int> order, current;
        int status;
        const char *shown;
    };
    // The four starting points: in place 1 of the flow; in the flow but entered at a basket out of
    // order, hence 0; in a basket without a flow; and at place 1 with the marks 0x04 cannot
    // complete and 0x20 suspended.
    const ItemState::Slip atFirst{kWFClaims, kWBIntake, 1, 2, 17};
    const ItemState::Slip enteredElsewhere{kWFClaims, kWBReview, 0, 2, 17};
    const ItemState::Slip noFlow{"Top Folder", kWBIntake, 0, 0, 17};
    const ItemState::Slip cannotComplete{kWFClaims, kWBIntake, 1, 0x04 | 0x20, 17};
    // The next place is the present order plus one. From order 1 the flow's second basket is
    // Review, so routing there writes 2; from order 0 the next is Intake, which writes 1. A target
    // that is not the next basket leaves the order out. In the last case 0x24 loses 0x04, gains
    // 0x01 and keeps 0x20, which gives 0x21.
    const Case cases[] = {
        {"to the next basket", atFirst, kWBReview, 8, 2, 8, 2, "\"8\""},
        {"entered at another basket, back to the first", enteredElsewhere, kWBIntake, 8, 1, 8, 2, "\"8\""},
        {"to a basket off the flow's order", atFirst, kWBFull, 8, std::nullopt, 8, 2, "\"8\""},
        {"-5536 keeps the priorities", atFirst, kWBReview, -5536, 2, std::nullopt, 2, "\"17\""},
        {"a basket without a flow keeps order and status", noFlow, kWBReview, 3, std::nullopt, 3, 0, "\"3\""},
        {"an item that cannot complete is marked routed", cannotComplete, kWBReview, 3, 2, 3, 0x21, "\"3\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        item.slip = c.slip;
        // Row and workslip agree here, so that the expected status follows from one value. Cases
        // where they differ are in AChangeOfStateWritesTheItemRowsStatusToo.
        item.usRowStatus = static_cast<USHORT>(c.slip ? c.slip->status : 0);
        RCSTRUCT rc{};
        ASSERT_EQ(
            Qx3RouteWipItem(h, const_cast<char *>(kItem), const_cast<char *>(c.target), 0, c.priority, nullptr, &rc), 0)
            << Why(rc);
        const auto orders = LastOrders();
        const Slip slip = SlipOf(*Find(orders, OrderCode::kDefWorkslip));
        EXPECT_EQ(slip.action, wip::kChange);
        // A route stays within the flow: the flow is left out and its time stamp not renewed,
        // while the basket gets both a new value and a new stamp.
        EXPECT_EQ(slip.flow, std::nullopt);
        EXPECT_EQ(slip.basket, std::string(c.target));
        EXPECT_EQ(slip.order, c.order);
        EXPECT_EQ(slip.current, c.current);
        EXPECT_EQ(slip.status, c.status);
        EXPECT_TRUE(slip.fStampWB);
        EXPECT_FALSE(slip.fStampWF);
        const auto events = Events(orders);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(Has(events[0], c.shown)) << events[0];
    }
}

TEST_F(WipOverFake, RouteWipItemRefusals)
{
    struct Case {
        const char *what;
        const char *target;
        ULONG overload;
        SHORT priority;
        bool fSlip;
        long count;
        USHORT rc;
    };
    // The priority is a SHORT here, so 60001 arrives as 60001 - 65536 = -5535. Unlike 60000, which
    // arrives as -5536 and keeps the priorities, it is refused. With both arguments wrong the
    // priority's code wins.
    const Case cases[] = {
        {"60001", kWBReview, 0, static_cast<SHORT>(-5535), true, 0, FM_RC_BAD_PRIORITY},
        {"-1", kWBReview, 0, -1, true, 0, FM_RC_BAD_PRIORITY},
        {"overload 3", kWBReview, 3, 1, true, 0, FM_RC_BAD_OVERLOAD_FLAG},
        {"both wrong: the priority decides", kWBReview, 3, -1, true, 0, FM_RC_BAD_PRIORITY},
        {"unknown basket", kUnknown, 0, 1, true, 0, FM_RC_WB_NOT_CACHED},
        {"no workslip", kWBReview, 0, 1, false, 0, FM_RC_MISSING_ROW},
        {"the basket it is in", kWBIntake, 0, 1, true, 0, FM_RC_ALREADY_IN_BASKET},
        {"a full basket", kWBFull, 0, 1, true, 2, FM_RC_WB_FULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        if (c.fSlip)
            item.slip = ItemState::Slip{};
        item.count = c.count;
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3RouteWipItem(h, const_cast<char *>(kItem), const_cast<char *>(c.target), c.overload, c.priority,
                                  nullptr, &rc),
                  c.rc);
        // Some of these cases are refused only after a read, so the number of requests varies and
        // just the absence of a workslip order is checked.
        for (const auto &r : Since(mark))
            EXPECT_EQ(Find(OrdersOf(r), OrderCode::kDefWorkslip), nullptr) << "nothing changed";
    }
}

// ---- ChangeWorkFlow, CompleteWorkFlow, RemoveFromWorkFlow -------------------

TEST_F(WipOverFake, ChangeWorkFlowIntoTheStateTheItemHasWritesNothing)
{
    item.slip = ItemState::Slip{kWFClaims, kWBIntake, 1, 2, 17};
    item.usRowStatus = 2;
    RCSTRUCT rc{};
    size_t mark = Mark();
    ASSERT_EQ(Qx3ChangeWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFClaims), nullptr, &rc), 0);
    // The item already is in Claims at its first basket, so the call succeeds without a change
    // request, and with it without a check-out and an event.
    EXPECT_EQ(Since(mark).size(), 1u) << "the read alone";

    mark = Mark();
    ASSERT_EQ(Qx3ChangeWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFAudit), nullptr, &rc), 0)
        << Why(rc);
    ASSERT_EQ(Since(mark).size(), 2u);
    const auto orders = LastOrders();
    const Slip slip = SlipOf(*Find(orders, OrderCode::kDefWorkslip));
    // The item moves to the first basket of the new flow, here Review with order 1, although it
    // was in Intake before. The priority is not touched.
    EXPECT_EQ(slip.flow, std::string(kWFAudit));
    EXPECT_EQ(slip.basket, std::string(kWBReview));
    EXPECT_EQ(slip.order, 1);
    EXPECT_EQ(slip.current, std::nullopt);
    const auto events = Events(orders);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(kqz::bytes::GetLe16(reinterpret_cast<const uint8_t *>(events[0].data()) + kOffEventCode),
              FM_EVENT_WF_CHANGE_LOG);
    // The event names the old flow and then the new one, by the names from the cache and not by
    // the ids.
    EXPECT_TRUE(Has(events[0], "\"Claims\",\"Audit\""));

    // Sets the workslip and the row to removed, 0x08. The workslip still exists, yet the call
    // reports a missing row, because the item has to be in a flow for this operation.
    item.slip->status = item.usRowStatus = 0x08;
    EXPECT_EQ(Qx3ChangeWorkFlow(h, const_cast<char *>(kItem), const_cast<char *>(kWFAudit), nullptr, &rc),
              FM_RC_MISSING_ROW)
        << "an item out of its flow";
}

TEST_F(WipOverFake, CompletingTwiceFailsTheSecondTime)
{
    item.slip = ItemState::Slip{kWFClaims, kWBReview, 2, 0x22, 17};
    item.usRowStatus = 0x22;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3CompleteWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), 0) << Why(rc);
    // Completing takes 0x22 to 0x30: 0x02 goes, 0x10 comes and 0x20 stays. The workslip itself
    // remains, set to Top Folder with order 0, and as the basket is left out the item stays in
    // Review.
    const Slip slip = SlipOf(*Find(LastOrders(), OrderCode::kDefWorkslip));
    EXPECT_EQ(slip.flow, std::string("Top Folder"));
    EXPECT_EQ(slip.basket, std::nullopt);
    EXPECT_EQ(slip.order, 0);
    EXPECT_EQ(slip.status, 0x30) << "completed, the suspension mark kept";
    EXPECT_FALSE(slip.fStampWB || slip.fStampWF);

    // The state that the first call wrote, entered by hand. The second call reads it and stops
    // there, so the code comes after exactly one request.
    item.slip = ItemState::Slip{"Top Folder", kWBReview, 0, 0x30, 17};
    item.usRowStatus = 0x30;
    const size_t mark = Mark();
    EXPECT_EQ(Qx3CompleteWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), FM_RC_NOT_IN_WORKFLOW);
    EXPECT_EQ(Since(mark).size(), 1u);
    // An item that never was in a flow gets the same code as one that is completed; only an item
    // without any workslip is reported as a missing row.
    item.slip = ItemState::Slip{"Top Folder", kWBReview, 0, 0, 17};
    item.usRowStatus = 0;
    EXPECT_EQ(Qx3CompleteWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), FM_RC_NOT_IN_WORKFLOW);
    item.slip.reset();
    EXPECT_EQ(Qx3CompleteWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), FM_RC_MISSING_ROW);
}

TEST_F(WipOverFake, RemoveFromWorkFlowMarksTheItemRemoved)
{
    item.slip = ItemState::Slip{kWFClaims, kWBReview, 2, 0x42, 17};
    item.usRowStatus = 0x42;
    RCSTRUCT rc{};
    // A leftover value, so that the check for 0 shows the call clearing the result and not merely
    // leaving it alone.
    rc.ulParam2 = 99;
    ASSERT_EQ(Qx3RemoveFromWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), 0) << Why(rc);
    EXPECT_EQ(rc.ulParam2, 0u);
    const auto orders = LastOrders();
    // 0x42 becomes 0x48: the in-flow bit 0x02 is exchanged for the removed bit 0x08, and the
    // activation 0x40 stays.
    EXPECT_EQ(SlipOf(*Find(orders, OrderCode::kDefWorkslip)).status, 0x48);
    ASSERT_EQ(Events(orders).size(), 1u);
    // A workslip with status 0 gives FM_RC_MISSING_ROW here, where CompleteWorkFlow answers
    // FM_RC_NOT_IN_WORKFLOW for the same state.
    item.slip->status = item.usRowStatus = 0;
    EXPECT_EQ(Qx3RemoveFromWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), FM_RC_MISSING_ROW);
}

TEST_F(WipOverFake, AChangeOfStateWritesTheItemRowsStatusToo)
{
    using Call = std::function<USHORT(RCSTRUCT &)>;
    auto *id = const_cast<char *>(kItem);
    // The five calls are wrapped to share one signature, with their arguments fixed, so that the
    // table can combine any of them with a starting state.
    const Call start = [&](RCSTRUCT &rc) {
        return Qx3StartWorkFlow(h, id, const_cast<char *>(kWFClaims), nullptr, 0, 5, nullptr, &rc);
    };
    const Call route = [&](RCSTRUCT &rc) {
        return Qx3RouteWipItem(h, id, const_cast<char *>(kWBReview), 0, 3, nullptr, &rc);
    };
    const Call change = [&](RCSTRUCT &rc) {
        return Qx3ChangeWorkFlow(h, id, const_cast<char *>(kWFAudit), nullptr, &rc);
    };
    const Call complete = [&](RCSTRUCT &rc) { return Qx3CompleteWorkFlow(h, id, nullptr, &rc); };
    const Call remove = [&](RCSTRUCT &rc) { return Qx3RemoveFromWorkFlow(h, id, nullptr, &rc); };
    struct Case {
        const char *what;
        std::optional<ItemState::Slip> slip;
        USHORT rowBefore;
        Call call;
        std::optional<int> slipAfter;
        std::optional<int> rowAfter; // nothing: no status order
    };
    // The new status is worked out from the row's suspended and activated marks: with 0x22 on the
    // workslip and 0x42 on the row, completing gives 0x50 and not 0x30. A route sends no status
    // order when the row already has the result, as with 0x22 before and after; changing the flow
    // sends one even then.
    const Case cases[] = {
        {"started", std::nullopt, 0, start, FM_WIP_IN_FLOW, FM_WIP_IN_FLOW},
        {"started while suspended", std::nullopt, 0x20, start, 0x22, 0x22},
        {"routed, marked routed with its suspension kept", ItemState::Slip{kWFClaims, kWBIntake, 1, 0x24, 17}, 0x24,
         route, 0x21, 0x21},
        {"routed in the state it has", ItemState::Slip{kWFClaims, kWBIntake, 1, 2, 17}, 2, route, 2, std::nullopt},
        // The row's marks are the item's: a workslip that missed a
        // suspension or an activation takes them from the row.
        {"routed while suspended", ItemState::Slip{kWFClaims, kWBIntake, 1, 2, 17}, 0x22, route, 0x22, std::nullopt},
        {"into another flow while suspended", ItemState::Slip{kWFClaims, kWBIntake, 1, 2, 17}, 0x22, change, 0x22,
         0x22},
        {"completed", ItemState::Slip{kWFClaims, kWBReview, 2, 0x22, 17}, 0x22, complete, 0x30, 0x30},
        {"completed after an activation the workslip never saw", ItemState::Slip{kWFClaims, kWBReview, 2, 0x22, 17},
         0x42, complete, 0x50, 0x50},
        {"removed from its flow", ItemState::Slip{kWFClaims, kWBReview, 2, 0x42, 17}, 0x42, remove, 0x48, 0x48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        item.slip = c.slip;
        item.usRowStatus = c.rowBefore;
        RCSTRUCT rc{};
        ASSERT_EQ(c.call(rc), 0) << Why(rc);
        const auto orders = LastOrders();
        // The workslip's status and the row's are checked separately, since the workslip may need
        // correcting while the row is already right.
        EXPECT_EQ(SlipOf(*Find(orders, OrderCode::kDefWorkslip)).status, c.slipAfter);
        const Order *attrs = Find(orders, OrderCode::kItemAttr);
        if (!c.rowAfter) {
            EXPECT_EQ(attrs, nullptr);
            continue;
        }
        ASSERT_NE(attrs, nullptr);
        EXPECT_EQ(RowStatusOf(*attrs), c.rowAfter) << "the status alone";
        // The check-in being last in the same request shows that the row's status went out under
        // the call's own check-out and not in a later request.
        EXPECT_EQ(orders.back().code, Code(OrderCode::kCheckin)) << "in the change's own request";
    }
}

// ---- work-basket items ------------------------------------------------------

TEST_F(WipOverFake, AddWorkBasketItemChecksAndInserts)
{
    struct Case {
        const char *what;
        const char *basket;
        USHORT priority;
        ULONG overload;
        long count;
        USHORT rc;
    };
    // The limits differ from those of StartWorkFlow: 60000 is refused, as a new basket item has no
    // earlier priority to keep. 31999 is the highest plain priority that is accepted.
    const Case cases[] = {
        {"60000 is no priority here", kWBIntake, FM_PRIORITY_KEEP, 0, 0, FM_RC_BAD_PRIORITY},
        {"32000", kWBIntake, 32000, 0, 0, FM_RC_BAD_PRIORITY},
        {"overload 2", kWBIntake, 1, 2, 0, FM_RC_BAD_OVERLOAD_FLAG},
        {"unknown basket", kUnknown, 1, 0, 0, FM_RC_WB_NOT_CACHED},
        {"a full basket", kWBFull, 1, 0, 2, FM_RC_WB_FULL},
        {"overloaded on purpose", kWBFull, 1, 1, 2, 0},
        {"31999", kWBIntake, 31999, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item = {};
        item.count = c.count;
        // This operation asks for the item row and then directly for the count, so the count is
        // expected at index 1. Left at true, the full basket would not be seen as full.
        fSlipAsked = false;
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3AddWorkBasketItem(h, const_cast<char *>(c.basket), const_cast<char *>(kItem), c.priority,
                                       c.overload, nullptr, &rc),
                  c.rc)
            << Why(rc);
        const auto sent = Since(mark);
        if (c.rc != 0) {
            for (const auto &r : sent)
                EXPECT_EQ(Find(OrdersOf(r), OrderCode::kDefWorkslip), nullptr);
            continue;
        }
        // As with the flow operations, a read and then the change; here, however, the change
        // carries no check-out.
        ASSERT_EQ(sent.size(), 2u);
        const auto orders = OrdersOf(sent[1]);
        EXPECT_EQ(Find(orders, OrderCode::kCheckout), nullptr) << "the item is not checked out";
        const Slip slip = SlipOf(*Find(orders, OrderCode::kDefWorkslip));
        EXPECT_EQ(slip.action, wip::kAdd);
        EXPECT_EQ(slip.flow, std::nullopt) << "the library stores Top Folder";
        EXPECT_EQ(slip.basket, std::string(c.basket));
        EXPECT_EQ(slip.current, static_cast<int>(c.priority));
        EXPECT_EQ(Events(orders).size(), 1u);
    }

    // The read shows no workslip, but the library refuses the insert with 7413, as it would if one
    // had been added in between. The client has to turn that into FM_RC_HAS_WORKSLIP.
    answer = [](uint16_t code, uint16_t) -> Bytes {
        return code == Code(OrderCode::kDefWorkslip)
                   ? kqz::fmtest::Reply(Code(ReplyCode::kDefWorkslip), {kLibSlipExists})
                   : Bytes{};
    };
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3AddWorkBasketItem(h, const_cast<char *>(kWBIntake), const_cast<char *>(kItem), 1, 0, nullptr, &rc),
              FM_RC_HAS_WORKSLIP);
    // The failed call leaves its response details to the caller, who has to free them; a plain
    // free is right for this block.
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
}

TEST_F(WipOverFake, RemoveWorkBasketItemDeletesTheWorkslipWithItsEvent)
{
    // The item row read back in the delete's request is the only read.
    answer = [&](uint16_t code, uint16_t) {
        return code == Code(OrderCode::kStaticQuery) ? ItemInfoReply(item) : Bytes{};
    };
    item.slip = ItemState::Slip{kWFClaims, kWBIntake, 1, 0x22, 17};
    item.usRowStatus = 0x22;
    RCSTRUCT rc{};
    size_t mark = Mark();
    ASSERT_EQ(Qx3RemoveWorkBasketItem(h, const_cast<char *>(kWBIntake), const_cast<char *>(kItem), nullptr, &rc), 0)
        << Why(rc);
    // The delete, then the item row's status on its own: the item was in a
    // flow, so it is marked removed with its suspension kept.
    ASSERT_EQ(Since(mark).size(), 2u);
    // The request before the last is the delete; the last is the status change. The reference
    // points into the list of requests and may not be used after a further call, which can make
    // that list move.
    const auto &removal = fake->requests.at(fake->requests.size() - 2);
    const auto orders = OrdersOf(removal);
    // The read of the item row stands after the delete but before the check-in, so the row is read
    // while the item is still checked out.
    EXPECT_EQ(CodesButEnd(removal), (std::vector<uint16_t>{Code(OrderCode::kCheckout), Code(OrderCode::kDefWorkslip),
                                                           Code(OrderCode::kRecordEvent), Code(OrderCode::kStaticQuery),
                                                           Code(OrderCode::kCheckin)}));
    EXPECT_EQ(SlipOf(*Find(orders, OrderCode::kDefWorkslip)).action, wip::kDelete);
    EXPECT_TRUE(Has(Events(orders).at(0), "\"Intake\""));
    const auto status = LastOrders();
    ASSERT_EQ(status.size(), 1u);
    ASSERT_EQ(status[0].code, Code(OrderCode::kItemAttr));
    // 0x22 turns into 0x28: 0x02 is exchanged for 0x08 and the suspension stays. The status order
    // is the only one in its request.
    EXPECT_EQ(RowStatusOf(status[0]), 0x28);

    // An item in a basket without a flow keeps its row as it is.
    item.slip = ItemState::Slip{"Top Folder", kWBIntake, 0, 0, 17};
    item.usRowStatus = 0;
    mark = Mark();
    ASSERT_EQ(Qx3RemoveWorkBasketItem(h, const_cast<char *>(kWBIntake), const_cast<char *>(kItem), nullptr, &rc), 0)
        << Why(rc);
    for (const auto &r : Since(mark))
        EXPECT_EQ(Find(OrdersOf(r), OrderCode::kItemAttr), nullptr);

    EXPECT_EQ(Qx3RemoveWorkBasketItem(h, const_cast<char *>(kUnknown), const_cast<char *>(kItem), nullptr, &rc),
              FM_RC_WB_NOT_CACHED);
    // The operation's own checks, the basket's first.
    REMOVEWORKBASKETITEMDATA b{REMOVEWORKBASKETITEMDATA_SIZE, s, nullptr, nullptr, nullptr, &rc};
    // Called directly with a valid session and null ids. Through the entry these codes cannot be
    // seen, as it refuses a null id with a code of its own. Both ids are missing at first, which
    // shows that the basket is checked before the item.
    EXPECT_EQ(RemoveWorkBasketItem(&b), FM_RC_NO_BASKET_ID);
    b.pitemidWB = const_cast<char *>(kWBIntake);
    EXPECT_EQ(RemoveWorkBasketItem(&b), FM_RC_NO_ITEM_ID);
}

// Whether the removed item was in a flow is the item row's word, read back in
// the delete's own request (its reply after the check-out, the delete and
// the event, each when there is one), whatever the workslip's status said.
TEST_F(WipOverFake, RemoveWorkBasketItemDecidesByTheItemRowReadWithTheDelete)
{
    // The first two cases set row and workslip against each other: with the row at 0x42 the item
    // is marked 0x48 even though its workslip says 0, while a workslip at 0x22 with the row at 0
    // causes no status order at all.
    const struct {
        const char *what;
        USHORT row, slip;
        ULONG events;
        std::optional<int> marked;
    } cases[] = {
        {"in a flow by its row alone", 0x42, 0x00, 1, 0x48},
        {"in a flow by its workslip alone", 0x00, 0x22, 1, std::nullopt},
        {"suspended on its row", 0x22, 0x02, 1, 0x28},
        {"without events", 0x02, 0x00, 0, 0x08},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s->ulEventLogControl = c.events;
        item.slip = ItemState::Slip{kWFClaims, kWBIntake, 1, c.slip, 17};
        item.usRowStatus = c.row;
        // Only the reply at the item row's place carries the row; any other
        // read sees an item that is in no flow.
        answer = [&](uint16_t code, uint16_t index) {
            if (code != Code(OrderCode::kStaticQuery))
                return Bytes{};
            ItemState st = item;
            // Check-out, delete, event and read have the places 0 to 3; without events the read
            // moves up to 2. A client that took the reply from another place would see status 0
            // and mark nothing, and the first case would fail.
            if (index != (c.events ? 3 : 2))
                st.usRowStatus = 0;
            return ItemInfoReply(st);
        };
        RCSTRUCT rc{};
        const size_t mark = Mark();
        ASSERT_EQ(Qx3RemoveWorkBasketItem(h, const_cast<char *>(kWBIntake), const_cast<char *>(kItem), nullptr, &rc), 0)
            << Why(rc);
        // Stays empty when no request has a status order, which is the expected result for an item
        // that is in no flow by its row.
        std::optional<int> marked;
        for (const auto &r : Since(mark)) {
            const auto orders = OrdersOf(r);
            if (const Order *o = Find(orders, OrderCode::kItemAttr))
                marked = RowStatusOf(*o);
        }
        EXPECT_EQ(marked, c.marked);
    }
    // The function refers to the loop's c, which no longer exists. The fixture outlives the loop,
    // and a later request would otherwise call it.
    answer = nullptr;
}

TEST_F(WipOverFake, SetWorkBasketItemPriorityKeepsTheBasePriority)
{
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3SetWorkBasketItemPriority(h, const_cast<char *>(kItem), 31999, nullptr, &rc), 0) << Why(rc);
    const Slip slip = SlipOf(*Find(LastOrders(), OrderCode::kDefWorkslip));
    EXPECT_EQ(slip.current, 31999);
    EXPECT_EQ(slip.base, std::nullopt) << "the base priority stays";
    EXPECT_TRUE(Has(Events(LastOrders()).at(0), "\"31999\""));
    const size_t mark = Mark();
    EXPECT_EQ(Qx3SetWorkBasketItemPriority(h, const_cast<char *>(kItem), 32000, nullptr, &rc), FM_RC_BAD_PRIORITY);
    // The priority is checked before anything is sent, so the refusal costs no request.
    EXPECT_EQ(Since(mark).size(), 0u);
}

TEST_F(WipOverFake, GetWorkBasketItemPriorityHandsOutTheEntryTime)
{
    item.slip = ItemState::Slip{};
    fSlipAsked = false;
    // This operation asks for the workslip first, where the fixture would answer with the item
    // row, so the test answers the query itself.
    answer = [this](uint16_t code, uint16_t) -> Bytes {
        return code == Code(OrderCode::kStaticQuery) ? SlipReply(item) : Bytes{};
    };
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3GetWorkBasketItemPriority(h, const_cast<char *>(kItem), nullptr, &rc), 0) << Why(rc);
    // One pointer result, the entry time as a string in ulParam1, and the current priority as a
    // plain number in ulParam2. Only the first has to be freed.
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam2, 17u);
    EXPECT_STREQ(reinterpret_cast<const char *>(rc.ulParam1), "2026-01-02-03.04.05.000000");
    Free(rc.ulParam1);
    item.slip.reset();
    // A missing workslip has its own code here, not the FM_RC_MISSING_ROW that the flow operations
    // give.
    EXPECT_EQ(Qx3GetWorkBasketItemPriority(h, const_cast<char *>(kItem), nullptr, &rc), FM_RC_NO_WORKSLIP);
}

TEST_F(WipOverFake, GetNextWorkBasketInWorkFlowFollowsTheFlowsOrder)
{
    struct Case {
        const char *what;
        ItemState::Slip slip;
        USHORT rc;
        const char *next; // null: none
    };
    // The present order serves as the zero-based index of the next basket: order 1 gives Review,
    // order 0 gives Intake, and order 2 lies behind the two baskets of Claims. That last one is a
    // success without a result, not an error.
    const Case cases[] = {
        {"at the first basket", {kWFClaims, kWBIntake, 1, 2, 0}, 0, kWBReview},
        {"entered at another basket", {kWFClaims, kWBReview, 0, 2, 0}, 0, kWBIntake},
        {"at the last basket", {kWFClaims, kWBReview, 2, 2, 0}, 0, nullptr},
        {"in no flow", {"Top Folder", kWBReview, 0, 0, 0}, FM_RC_NOT_IN_WORKFLOW, nullptr},
        {"a flow the session does not know", {kUnknown, kWBReview, 1, 2, 0}, FM_RC_ITEM_NOT_FOUND, nullptr},
    };
    answer = [this](uint16_t code, uint16_t) -> Bytes {
        return code == Code(OrderCode::kStaticQuery) ? SlipReply(item) : Bytes{};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        item.slip = c.slip;
        RCSTRUCT rc{};
        // A value the call must overwrite in every case, with 1 for a basket found and with 0 for
        // none or a failure.
        rc.usParam = 7;
        ASSERT_EQ(Qx3GetNextWorkBasketInWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), c.rc);
        EXPECT_EQ(rc.usParam, c.next ? 1 : 0);
        if (c.next) {
            EXPECT_STREQ(reinterpret_cast<const char *>(rc.ulParam1), c.next);
            Free(rc.ulParam1);
        } else {
            EXPECT_EQ(rc.ulParam1, 0u);
        }
    }
    item.slip.reset();
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3GetNextWorkBasketInWorkFlow(h, const_cast<char *>(kItem), nullptr, &rc), FM_RC_MISSING_ROW);
}

// The rows of a whole basket, with the status in the last column, behind the entry time. This
// position is what the test below relies on to tell a read by column name from a read at a fixed
// place.
Bytes BasketItems(const std::vector<std::vector<std::string>> &rows)
{
    return NamedRows({{"WORKFLOWID", 16},
                      {"ITEMID", 16},
                      {"BASEPRIORITY", kSmall},
                      {"CURRENTPRIORITY", kSmall},
                      {"ENTEREDWB", kStamp},
                      {"WIPSTATUS", kSmall}},
                     rows);
}

TEST_F(WipOverFake, GetNextWorkBasketItemReadsTheStatusByItsColumn)
{
    // Empty for the first calls and filled later; the answer refers to it and hands out whatever
    // it holds at that time.
    std::vector<std::vector<std::string>> rows;
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        return code == Code(OrderCode::kStaticQuery) ? BasketItems(rows) : Bytes{};
    };
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3GetNextWorkBasketItem(h, const_cast<char *>(kWBIntake), 0, 0, nullptr, &rc), FM_RC_WB_EMPTY);
    EXPECT_EQ(Qx3GetNextWorkBasketItem(h, const_cast<char *>(kUnknown), 0, 0, nullptr, &rc), FM_RC_WB_NOT_CACHED);
    EXPECT_EQ(Qx3GetNextWorkBasketItem(h, const_cast<char *>(kWBIntake), 2, 0, nullptr, &rc), FM_RC_BAD_OPEN_FLAG);
    // The access level 5 is refused with the open flag at 1, while the same level passes below
    // with the flag at 0.
    EXPECT_EQ(Qx3GetNextWorkBasketItem(h, const_cast<char *>(kWBIntake), 1, 5, nullptr, &rc), FM_RC_BAD_ACCESS_LEVEL);

    // The entry time's first digits would read as a status of 2026, which
    // has the activated bit; the status column says suspended.
    rows = {{kWFClaims, kItem, Small(1), Small(9), "2026-01-02-03.04.05.000000", Small(0x22)}};
    ASSERT_EQ(Qx3GetNextWorkBasketItem(h, const_cast<char *>(kWBIntake), 0, 5, nullptr, &rc), 0)
        << "the level is checked only with fOpen";
    // A basket that has items but none to hand out is a success with an empty string, unlike the
    // basket without rows, which gives FM_RC_WB_EMPTY. The empty string is allocated too and has
    // to be freed.
    EXPECT_STREQ(reinterpret_cast<const char *>(rc.ulParam2), "") << "a suspended item is not handed out";
    Free(rc.ulParam2);

    // Changes the status cell alone, from suspended to in a flow, so that the different result can
    // come from nothing else.
    rows[0][5] = Small(0x02);
    ASSERT_EQ(Qx3GetNextWorkBasketItem(h, const_cast<char *>(kWBIntake), 0, 0, nullptr, &rc), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(rc.ulParam2), kItem);
    Free(rc.ulParam2);
}

// Tests the choice itself, without a session. The two vectors run in parallel, an entry's priority
// and status at the same index, and the result is that index or -1. An entry with 0x20 is passed
// over unless 0x40 is set too, so 0x60 may be chosen and 0x22 may not.
TEST(WipChoice, TheHighestEligiblePriorityWinsAndTheFirstOnATie)
{
    using kqz::fip::toc::ChooseBasketEntry;
    struct Case {
        const char *what;
        std::vector<LONG> priorities, statuses;
        long chosen;
    };
    const Case cases[] = {
        {"none", {}, {}, -1},
        {"highest", {1, 9, 5}, {0, 0, 0}, 1},
        {"tie: first", {9, 9}, {2, 2}, 0},
        {"suspended skipped", {1, 9}, {0, 0x20}, 0},
        {"activated again", {1, 9}, {0, 0x60}, 1},
        {"all suspended", {1, 9}, {0x22, 0x20}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseBasketEntry(c.priorities, c.statuses), c.chosen);
    }
}

// ---- the entries' checks ------------------------------------------------------

TEST_F(WipOverFake, TheEntriesRefuseANullRequiredIdWithItsOwnCode)
{
    // Serves as item, flow and basket id alike. The null beside it is refused before any id is
    // looked up, so it only has to be something other than null.
    char *id = const_cast<char *>(kItem);
    struct Case {
        const char *what;
        std::function<LONG(RCSTRUCT *)> call;
        USHORT rc;
    };
    // The codes follow the entry and not the kind of argument: a null flow gives
    // FM_RC_BAD_ITEM_ID_ARG in StartWorkFlow but FM_RC_WIPITEM_ARG in ChangeWorkFlow. They have to
    // be kept one by one.
    const Case cases[] = {
        {"StartWorkFlow item", [&](RCSTRUCT *r) { return Qx3StartWorkFlow(h, nullptr, id, nullptr, 0, 1, nullptr, r); },
         FM_RC_BAD_ITEM_ID_ARG},
        {"StartWorkFlow flow", [&](RCSTRUCT *r) { return Qx3StartWorkFlow(h, id, nullptr, nullptr, 0, 1, nullptr, r); },
         FM_RC_BAD_ITEM_ID_ARG},
        {"RouteWipItem item", [&](RCSTRUCT *r) { return Qx3RouteWipItem(h, nullptr, id, 0, 1, nullptr, r); },
         FM_RC_WIPITEM_ARG},
        {"RouteWipItem basket", [&](RCSTRUCT *r) { return Qx3RouteWipItem(h, id, nullptr, 0, 1, nullptr, r); },
         FM_RC_BAD_WB_ID_ARG},
        {"ChangeWorkFlow flow", [&](RCSTRUCT *r) { return Qx3ChangeWorkFlow(h, id, nullptr, nullptr, r); },
         FM_RC_WIPITEM_ARG},
        {"CompleteWorkFlow", [&](RCSTRUCT *r) { return Qx3CompleteWorkFlow(h, nullptr, nullptr, r); },
         FM_RC_WIPITEM_ARG},
        {"RemoveFromWorkFlow", [&](RCSTRUCT *r) { return Qx3RemoveFromWorkFlow(h, nullptr, nullptr, r); },
         FM_RC_WIPITEM_ARG},
        {"GetNextWorkBasketInWorkFlow",
         [&](RCSTRUCT *r) { return Qx3GetNextWorkBasketInWorkFlow(h, nullptr, nullptr, r); }, FM_RC_WIPITEM_ARG},
        {"AddWorkBasketItem basket",
         [&](RCSTRUCT *r) { return Qx3AddWorkBasketItem(h, nullptr, id, 1, 0, nullptr, r); }, FM_RC_BAD_WB_ID_ARG},
        {"AddWorkBasketItem item", [&](RCSTRUCT *r) { return Qx3AddWorkBasketItem(h, id, nullptr, 1, 0, nullptr, r); },
         FM_RC_BAD_ITEM_ID_ARG},
        {"RemoveWorkBasketItem basket",
         [&](RCSTRUCT *r) { return Qx3RemoveWorkBasketItem(h, nullptr, id, nullptr, r); }, FM_RC_BAD_WB_ID_ARG},
        {"GetNextWorkBasketItem", [&](RCSTRUCT *r) { return Qx3GetNextWorkBasketItem(h, nullptr, 0, 0, nullptr, r); },
         FM_RC_BAD_WB_ID_ARG},
        {"GetWorkBasketItemPriority", [&](RCSTRUCT *r) { return Qx3GetWorkBasketItemPriority(h, nullptr, nullptr, r); },
         FM_RC_WBITEM_ARG},
        {"SetWorkBasketItemPriority",
         [&](RCSTRUCT *r) { return Qx3SetWorkBasketItemPriority(h, nullptr, 1, nullptr, r); }, FM_RC_WBITEM_ARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(c.call(&rc), c.rc);
        EXPECT_EQ(rc.ulRC, c.rc);
        // The entries stop before the operation runs, so not even a read is sent.
        EXPECT_TRUE(Since(mark).empty());
    }

    // A bad session: 6080, the results cleared, the rest untouched.
    RCSTRUCT rc{};
    // Different values other than 0, so that a field which was cleared can be told from one that
    // was left alone: the first three must become 0, and ulExtRC must still be 6.
    rc.usParam = 3;
    rc.ulParam1 = 4;
    rc.ulParam2 = 5;
    rc.ulExtRC = 6;
    EXPECT_EQ(Qx3CompleteWorkFlow(nullptr, id, nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(rc.ulExtRC, 6u);
}

} // namespace
