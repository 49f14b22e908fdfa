// Search over the library client's stand-in for the request daemon: the
// item-search orders are read back from the handed-over requests by the
// order's descriptor (view, kind, scope, return limit, flags and the packed
// nodes), and the replies carry the rows each test gives per order.
#include "fipsearch.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmlookup.h"
#include "kqzfmitem.h"
#include "kqzfmsearch.h"
#include "kqzfmtoc.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fipfakeorders.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Search is declared by hand with an untyped argument, and C linkage carries no parameter types,
// so the linker would not notice a changed signature. Run passes the address of a SEARCHDATA.
extern "C" USHORT Search(void *);

namespace {

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kViewSearchOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kViewSearch);
constexpr uint16_t kLinkOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kLink);
constexpr uint16_t kStoreItemOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kStoreItem);
constexpr uint16_t kSetValuesOrder = static_cast<uint16_t>(kqz::ls::OrderCode::kSetAttrValues);
// The width of the item-id column in the replies built by QueryReply. Id yields exactly this many
// characters, 4 letters and 12 digits.
constexpr uint16_t kIdColumn = 16;

// One item-search order as the library server receives it.
struct SearchOrder {
    // All values are as read from the packed order, so a limit of 0 given by the caller shows up
    // here as 0xFFFFFFFF and not as 0.
    uint16_t view = 0, kind = 0, scope = 0;
    uint32_t limit = 0;
    char flag1 = 0, flag2 = 0;
    std::string nodes; // "op@attr=value,value" per node, root first
};

// Says whether a node has bytes in the value area. DecodeSearchOrder moves its value cursor only
// for these operators, so a wrong answer for one operator would misread the values of the nodes
// after it.
bool CarriesValue(uint16_t op)
{
    return (op >= FM_OP_EQ && op <= FM_OP_LIKE) || (op >= FM_OP_NOTLIKE && op <= FM_OP_NOTBETWEEN);
}

// Reads the fixed fields through the order's own descriptor and then walks two areas in parallel:
// the node entries, and the values that belong to them. The nodes become one string, so a test can
// compare the whole expression at once.
SearchOrder DecodeSearchOrder(const uint8_t *p, uint32_t cb)
{
    SearchOrder o;
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    LLsQueryOrderDescFunction(kViewSearchOrder)(&count, &desc);
    // The descriptor covers only what follows the order header, so the offset starts behind it.
    size_t at = sizeof(LS_ORDER_HEADER);
    // The offset is the sum of the lengths passed so far, and f only selects the length to add.
    // The calls below therefore have to run through 0 to 6 in sequence without leaving one out.
    auto next = [&](uint16_t f) {
        const size_t here = at;
        at += desc[f].ulLength;
        return p + here;
    };
    o.view = GetLe16(next(0));
    o.kind = GetLe16(next(1));
    o.scope = GetLe16(next(2));
    o.limit = GetLe32(next(3));
    o.flag1 = static_cast<char>(*next(4));
    o.flag2 = static_cast<char>(*next(5));
    const uint16_t n = GetLe16(next(6));
    // The values are packed one behind the other in node order, with no link from the entry to its
    // value. This cursor is the only thing that pairs them.
    const uint8_t *value = p + LS_CL_1965_VALBYTES + 2;
    for (uint16_t i = 0; i < n; ++i) {
        // An entry takes 8 bytes, with the operator at offset 0 and the attribute at offset 2.
        const uint8_t *e = p + LS_CL_1965_ENTRIES + i * 8u;
        const uint16_t op = GetLe16(e);
        o.nodes += (i ? "|" : "") + std::to_string(op);
        // AND, OR and NOT have neither attribute nor value, so only the operator is written and
        // the value cursor stays where it is.
        if (op == FM_OP_AND || op == FM_OP_OR || op == FM_OP_NOT)
            continue;
        // The attribute is read as signed because system attributes travel as small negative
        // numbers: the tests see A61441 as -3 and A61446 as -9.
        o.nodes += "@" + std::to_string(static_cast<int16_t>(GetLe16(e + 2)));
        if (!CarriesValue(op))
            continue;
        // The two BETWEEN forms own two consecutive values, joined by a comma in the text. The
        // other operators with a value own one.
        for (int k = 0; k < (op == FM_OP_BETWEEN || op == FM_OP_NOTBETWEEN ? 2 : 1); ++k) {
            // The length word counts itself: for the value 42 it holds 4, which leaves 2
            // characters.
            const uint16_t len = static_cast<uint16_t>(GetLe16(value) - 2);
            // A value that would run past the end of the order stops the decoding. The nodes read
            // so far are returned, so the comparison in the test fails with a shortened string.
            if (value + 2 + len > p + cb)
                return o;
            o.nodes += (k ? "," : "=") + std::string(reinterpret_cast<const char *>(value + 2), len);
            // The step covers the 2-byte length word, the text and 6 more bytes, so the value 42
            // moves the cursor by 10.
            value += len + 8u;
        }
    }
    return o;
}

// The orders of one handed-over request, by code.
struct Orders {
    // Kept in the sequence of the request, so position 0 here is the order that rowsOfOrder
    // answers under key 0.
    std::vector<SearchOrder> searches;
    int links = 0, stores = 0, setValues = 0;
};

// The qualified function of the same name splits the request into raw orders. This one decodes the
// searches and merely counts the other three kinds, each comparison adding 0 or 1. Orders with
// other codes are passed over.
Orders OrdersOf(const kqz::lcfake::Request &r)
{
    Orders out;
    for (const kqz::fiptest::Order &o : kqz::fiptest::OrdersOf(r)) {
        if (o.code == kViewSearchOrder)
            out.searches.push_back(DecodeSearchOrder(reinterpret_cast<const uint8_t *>(o.bytes.data()),
                                                     static_cast<uint32_t>(o.bytes.size())));
        out.links += o.code == kLinkOrder;
        out.stores += o.code == kStoreItemOrder;
        out.setValues += o.code == kSetValuesOrder;
    }
    return out;
}

// Gives ids of equal length that differ only in the number: Id(7) is ITEM000000000007. The buffer
// has the size of one slot in a result list, terminator included.
std::string Id(int n)
{
    char id[FM_ITEMID_SIZE];
    std::snprintf(id, sizeof id, "ITEM%012d", n);
    return id;
}

// The ids of a result list.
std::vector<std::string> IdsOf(const RCSTRUCT &rc)
{
    // The result list is one array of zero-terminated ids, FM_ITEMID_SIZE bytes apart, with its
    // address in ulParam1 and its count in ulParam2. A null address gives an empty list whatever
    // the count says.
    std::vector<std::string> ids;
    const auto *p = reinterpret_cast<const char *>(rc.ulParam1);
    for (uintptr_t i = 0; p && i < rc.ulParam2; ++i)
        ids.emplace_back(p + i * FM_ITEMID_SIZE);
    return ids;
}

// The defaults name view 110, which BuildCaches creates. A search over every class has to set
// usView to 0, because a view id given together with that scope is refused.
struct Criterion {
    std::string text;
    ULONG fSearch = FM_SEARCH_VIEW;
    USHORT usView = 110;
    ULONG ulLimit = 0;
};

// The defaults form a call that passes every check and sends one order. A test changes only what
// it is about, so a different outcome can be traced to that change.
struct Call {
    std::vector<Criterion> criteria{Criterion{"A5 EQ 1"}};
    ULONG ulMemList = SIM_SEARCH_MEMLIST;
    USHORT usStatDyn = 1;
    USHORT usType = FM_TYPEFILTER_ANY;
    ULONG fWip = FM_WIPFILTER_ALL;
    USHORT usSuspend = FM_SUSPEND_BOTH;
    USHORT usIndexClass = 0;
    char *pszItemFilter = nullptr;
};

// Runs Search on a session whose index-class cache is written by hand. The fake answers each
// search order with the rows of rowsOfOrder, Run makes the call and takes charge of its result,
// and Sent shows what was handed over.
class SearchOverFake : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        s.pSession = Connected();
        ASSERT_NE(s.pSession, nullptr);
        // This session does not come from a logon, so its semaphores have to be created here
        // before Search gets it, and closed again in TearDown.
        ASSERT_EQ(sCreateMutexSem(&s.hmtxUserExitSem), 0);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxTimeoutSem), 0);
        BuildCaches();
        // Called with an order's code and its index within the request. The empty answer for other
        // codes lets them succeed, which the folder tests rely on for their store and link orders.
        fake->replyOf = [this](uint16_t usCode, uint16_t usIndex) -> Bytes {
            if (usCode != kViewSearchOrder)
                return {};
            std::vector<std::string> rows;
            // An index without an entry keeps the empty row list, so a test that sets no rows gets
            // a successful search with no hits.
            if (auto it = rowsOfOrder.find(usIndex); it != rowsOfOrder.end())
                rows = it->second;
            Bytes r = kqz::fmtest::QueryReply(rows, kIdColumn);
            // The reply code of the finished reply is overwritten, because it has to be that of a
            // view search for the order it answers.
            kqz::bytes::PutLe16(r.data() + offsetof(LS_ORDER_HEADER, usCode),
                                kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch));
            return r;
        };
        // Requests handed over before the test body starts are skipped, so the first Sent of a
        // test shows only the test's own.
        sent = fake->requests.size();
    }
    void TearDown() override
    {
        fake->replyOf = {}; // a test's own answers may hold its locals
        (void)LibAbortRequest(static_cast<PLIBSESSION>(s.pSession));
        (void)sCloseMutexSem(s.hmtxUserExitSem);
        (void)sCloseMutexSem(s.hmtxTimeoutSem);
        // The base class is torn down last, since the lines above still use its fake and the
        // library session.
        LcSessionFixture::TearDown();
    }

    // Classes 10 and 20 with their views 110 (attributes 5 and 7) and 120
    // (attributes 5 and 9), and the system class 30 with view 130 (5).
    void BuildCaches()
    {
        attrs = {ATTRDATA{}, ATTRDATA{}, ATTRDATA{}};
        const SHORT ids[] = {5, 7, 9};
        for (size_t i = 0; i < attrs.size(); ++i) {
            attrs[i].sConstant = ids[i];
            attrs[i].usDataType = 1;
            // The cached length of 20 is the limit at which the snapshot tests see a longer value
            // cut.
            attrs[i].lMaxLength = 20;
        }
        // The first number of each pair is an index into attrs and not an attribute id: 0, 1 and 2
        // stand for attributes 5, 7 and 9.
        viewAttrs = {{{0, 2}, {1, 2}}, {{0, 2}, {2, 2}}, {{0, 2}}};
        const USHORT viewIds[] = {110, 120, 130};
        // Both vectors get their full size before the loop takes addresses into them. Growing
        // views later would leave the pViewInfo pointers of the classes dangling.
        views.resize(3);
        classes.resize(3);
        for (size_t i = 0; i < 3; ++i) {
            views[i] = SESSIONVIEWINFO{};
            views[i].usView = viewIds[i];
            views[i].usNumAttrs = static_cast<USHORT>(viewAttrs[i].size());
            views[i].pAttrInfo = viewAttrs[i].data();
            classes[i] = SESSIONCLASSINFO{};
            classes[i].usIndexClass = static_cast<USHORT>(10 * (i + 1));
            // Only the third class, 30, is a system class. A search over every class leaves it
            // out, so such a search sends two orders and not three.
            classes[i].bSystemIndexClass = i == 2;
            classes[i].usNumViews = 1;
            classes[i].pViewInfo = &views[i];
        }
        s.usNumIndexClass = 3;
        s.pClassInfo = classes.data();
        s.ulNumAttrs = static_cast<ULONG>(attrs.size());
        s.pAttrDataList = attrs.data();
        // This has to match the largest view above. A view with a third attribute needs a higher
        // number here.
        s.usMaxNbrAttrsPerView = 2;
    }

    // Runs Search with private copies of the criteria, as the entry hands
    // them over; the result is the caller's and freed at the end of the test.
    USHORT Run(const Call &c)
    {
        // The array and its texts come from the C heap because Search takes them over and frees
        // them. Zeroed memory keeps the fields not set below at 0.
        auto *pCopy =
            static_cast<LIBSEARCHCRITERIASTRUCT *>(std::calloc(c.criteria.size(), LIBSEARCHCRITERIASTRUCT_SIZE));
        for (size_t i = 0; i < c.criteria.size(); ++i) {
            pCopy[i].ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
            pCopy[i].ulReturnLimit = c.criteria[i].ulLimit;
            pCopy[i].fSearch = c.criteria[i].fSearch;
            pCopy[i].pszSearchString = strdup(c.criteria[i].text.c_str());
            pCopy[i].usViewID = c.criteria[i].usView;
        }
        SEARCHDATA d{};
        d.cbStruct = SEARCHDATA_SIZE;
        d.pSession = &s;
        d.pszItemFilter = c.pszItemFilter;
        d.usStatDyn = c.usStatDyn;
        d.usTypeFilter = c.usType;
        d.fWipFilter = c.fWip;
        d.usSuspendFilter = c.usSuspend;
        d.usIndexClass = c.usIndexClass;
        d.usNumCriteria = static_cast<USHORT>(c.criteria.size());
        d.pCriteria = pCopy;
        d.ulMemListRequest = c.ulMemList;
        d.pRC = &rc;
        // The block of the previous run is released before Search overwrites rc, so a test may
        // call Run repeatedly. Pointers into an earlier result are invalid from here on.
        FreeResult();
        const USHORT code = Search(&d);
        EXPECT_EQ(d.pCriteria, nullptr) << "the criteria copies are Search's to free";
        EXPECT_EQ(rc.ulRC, code);
        // A usParam of 1 says that ulParam1 is the address of a result block. With any other value
        // there is nothing to own, and result stays null.
        if (rc.usParam == 1)
            result = reinterpret_cast<void *>(rc.ulParam1);
        return code;
    }
    void FreeResult()
    {
        // The block is freed only if FmTakeResultBlock hands it over. Because result is cleared
        // afterwards, a second call does nothing.
        if (result && FmTakeResultBlock(result))
            std::free(result);
        result = nullptr;
    }

    // The orders of the requests handed over since the last call.
    std::vector<Orders> Sent()
    {
        // The mark moves to the end with each call, so a second call without a search in between
        // returns an empty list. Tests that need the orders more than once keep the returned
        // vector.
        std::vector<Orders> out;
        for (size_t i = sent; i < fake->requests.size(); ++i)
            out.push_back(OrdersOf(fake->requests[i]));
        sent = fake->requests.size();
        return out;
    }

    QX3SESSION s{};
    RCSTRUCT rc{};
    void *result = nullptr;
    size_t sent = 0;
    // Rows by the index of the search order in its request. In a search over every class, 0 is
    // view 110 and 1 is view 120.
    std::map<uint16_t, std::vector<std::string>> rowsOfOrder;
    // The session s holds raw pointers into these four vectors, so they must not be resized while
    // a test uses the session.
    std::vector<ATTRDATA> attrs;
    std::vector<std::vector<SESSIONATTRINFO>> viewAttrs;
    std::vector<SESSIONVIEWINFO> views;
    std::vector<SESSIONCLASSINFO> classes;

public:
    // The last result stays readable through the whole test body and is released only here.
    ~SearchOverFake() override { FreeResult(); }
};

// ---- checks, before anything is sent --------------------------------------

struct Refusal {
    const char *name;
    Call call;
    USHORT code;
};

// Takes a plain function pointer, so only lambdas without captures fit. That is enough for
// building the table of constants below.
Call With(void (*change)(Call &))
{
    Call c;
    change(c);
    return c;
}

// An array and not a literal, because pszItemFilter is a pointer to writable characters.
char kFilter[] = "A1 EQ 1";

// Each row starts from the valid default call. Its name also becomes part of the test name, so
// names must still differ once every character other than letters and digits has turned into an
// underscore.
const Refusal kRefusals[] = {
    {"snapshots of two criteria", With([](Call &c) {
         // The second criterion is well formed by itself, so it is the combination of two criteria
         // with a snapshot form that is refused.
         c.ulMemList = SIM_SEARCH_USER_ATTR;
         c.criteria.push_back(Criterion{"A5 EQ 2"});
     }),
     FM_RC_SEARCH_BAD_ARG},
    {"usStatDyn 3", With([](Call &c) { c.usStatDyn = 3; }), FM_RC_SEARCH_BAD_STATDYN},
    {"work-state bit outside the filter", With([](Call &c) { c.fWip = 0x10; }), FM_RC_SEARCH_BAD_WIPFILTER},
    {"every work state and one more", With([](Call &c) { c.fWip = 0x81; }), FM_RC_SEARCH_BAD_WIPFILTER},
    {"suspension filter", With([](Call &c) { c.usSuspend = 0x10; }), FM_RC_SEARCH_BAD_SUSPEND},
    {"item filter", With([](Call &c) { c.pszItemFilter = kFilter; }), FM_RC_SEARCH_BAD_ARG},
    {"two criteria over every class", With([](Call &c) {
         // Both criteria carry view id 0, as this scope demands. Otherwise the row could end in
         // the view-id refusal that the next one covers.
         c.criteria = {Criterion{"A5 EQ 1", FM_SEARCH_ALL_CLASSES, 0}, Criterion{"A5 EQ 1", FM_SEARCH_ALL_CLASSES, 0}};
     }),
     FM_RC_SEARCH_TWO_ALL},
    {"every class with a view", With([](Call &c) { c.criteria[0].fSearch = FM_SEARCH_ALL_CLASSES; }),
     FM_RC_SEARCH_VIEW_ID},
    {"one view without its id", With([](Call &c) { c.criteria[0].usView = 0; }), FM_RC_SEARCH_VIEW_ID},
    {"fSearch 2", With([](Call &c) { c.criteria[0].fSearch = 2; }), FM_RC_SEARCH_BAD_FSEARCH},
    {"syntax error", With([](Call &c) { c.criteria[0].text = "A5 EQ"; }), FM_RC_PARSE_SYNTAX},
    {"unknown view", With([](Call &c) { c.criteria[0].usView = 999; }), FM_RC_SEARCH_VIEW_UNKNOWN},
    {"attribute of another view", With([](Call &c) { c.criteria[0].text = "A9 EQ 1"; }), FM_RC_SEARCH_BAD_ATTR},
    {"unknown system attribute", With([](Call &c) { c.criteria[0].text = "A61450 EQ 'x'"; }), FM_RC_SEARCH_BAD_ATTR},
    {"no class holds the attribute", With([](Call &c) {
         // Over every class an attribute that fits no view gives this code. With one named view
         // the same kind of mistake gives FM_RC_SEARCH_BAD_ATTR, as in the rows above.
         c.criteria[0] = Criterion{"A99 EQ 1", FM_SEARCH_ALL_CLASSES, 0};
     }),
     FM_RC_SEARCH_NO_VIEW},
    {"more attributes than the list holds", With([](Call &c) {
         // The text names 103 different attributes, A1000 to A1102. None of them is in view 110,
         // so getting this code and not FM_RC_SEARCH_BAD_ATTR shows that the list fills up before
         // the view is compared.
         std::string t = "A1000 EQ 1";
         for (int a = 1001; a < 1103; ++a)
             t += " OR A" + std::to_string(a) + " EQ 1";
         c.criteria[0].text = t;
     }),
     FM_RC_SEARCH_TOO_MANY_ATTRS},
    {"composed text that does not parse", With([](Call &c) {
         // The type filter matters here: it makes Search wrap the text in a further condition, and
         // the open quote then swallows the closing parenthesis and everything added behind it.
         c.usType = 1;
         c.criteria[0].text = "A5 EQ 1 \"left open";
     }),
     FM_RC_SEARCH_COMPOSED},
};

class SearchRefusals : public SearchOverFake, public ::testing::WithParamInterface<Refusal> {};

// GoogleTest finds this function by argument lookup and prints the row's name in messages. Without
// it the parameter would be shown as raw bytes.
void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.name;
}

TEST_P(SearchRefusals, SendNothingAndEmptyTheSearchFolder)
{
    // The old id is planted so that the last check can tell an emptied field from one that was
    // empty all along.
    std::strcpy(s.szSearchFolderID, "OLDFOLDER0000001");
    EXPECT_EQ(Run(GetParam().call), GetParam().code);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_STREQ(s.szSearchFolderID, "");
}

// GoogleTest accepts only letters, digits and underscores in these names, so "fSearch 2" becomes
// fSearch_2. The cast to unsigned char keeps isalnum defined for every character value.
INSTANTIATE_TEST_SUITE_P(Checks, SearchRefusals, ::testing::ValuesIn(kRefusals), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST_F(SearchOverFake, ASessionWithoutIndexClassesFindsNoView)
{
    // Only the count is cleared, while the class pointer stays set. The default criterion names
    // view 110, and the outcome still differs from the unknown-view code given when classes exist.
    s.usNumIndexClass = 0;
    EXPECT_EQ(Run(Call{}), FM_RC_SEARCH_NO_VIEW);
}

// The work state is a system attribute every view passes; the name is not.
TEST_F(SearchOverFake, KnownSystemAttributesPassEveryView)
{
    Call c;
    // Neither attribute is listed in view 110. No rows are set, so success with an empty result
    // shows that the attribute check let both through.
    c.criteria[0].text = "A61446 EQ 33 AND A61441 EQ 1";
    EXPECT_EQ(Run(c), 0);
    EXPECT_EQ(rc.usParam, 0) << "nothing found";
}

// ---- the orders and the results ---------------------------------------------

TEST_F(SearchOverFake, AnItemFoundThroughTwoViewsIsListedOnce)
{
    // Item 2 is a hit in both views. The merged list keeps the place of its first appearance,
    // which gives 1, 2, 3.
    rowsOfOrder = {{0, {Id(1), Id(2)}}, {1, {Id(2), Id(3)}}};
    Call c;
    c.criteria[0] = Criterion{"A5 EQ 42", FM_SEARCH_ALL_CLASSES, 0, 7};
    ASSERT_EQ(Run(c), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(IdsOf(rc), (std::vector<std::string>{Id(1), Id(2), Id(3)}));
    EXPECT_TRUE(FmIsResultBlock(result));

    const std::vector<Orders> sentNow = Sent();
    ASSERT_EQ(sentNow.size(), 1u) << "one request carries every order";
    const std::vector<SearchOrder> &o = sentNow[0].searches;
    ASSERT_EQ(o.size(), 2u) << "the system class is not searched";
    EXPECT_EQ(o[0].view, 110);
    EXPECT_EQ(o[1].view, 120);
    for (const SearchOrder &order : o) {
        // Kind 1 asks for a list with rows. The other tests see 2 and 3 for the two snapshot forms
        // and 4 for usStatDyn 0.
        EXPECT_EQ(order.kind, 1);
        EXPECT_EQ(order.scope, 3);
        EXPECT_EQ(order.limit, 7u);
        EXPECT_EQ(order.flag1, '1');
        EXPECT_EQ(order.flag2, '0');
        // One node: operator 1, which EQ becomes, on attribute 5 with the value 42.
        EXPECT_EQ(order.nodes, "1@5=42");
    }
}

// usStatDyn 0 lets the library server search without rows coming back; the
// composed filters and the return limit 0 reach the order as they are meant.
TEST_F(SearchOverFake, StatDynZeroSendsKindFourAndReturnsNothing)
{
    // A row is offered on purpose: even when the reply carries one, the result has to stay empty.
    rowsOfOrder = {{0, {Id(1)}}};
    Call c;
    c.usStatDyn = 0;
    c.usType = 1;
    c.fWip = 0x01;
    c.usSuspend = FM_SUSPEND_ACTIVE;
    ASSERT_EQ(Run(c), 0);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    const std::vector<Orders> sentNow = Sent();
    ASSERT_EQ(sentNow.size(), 1u);
    ASSERT_EQ(sentNow[0].searches.size(), 1u);
    const SearchOrder &o = sentNow[0].searches[0];
    EXPECT_EQ(o.kind, 4);
    EXPECT_EQ(o.scope, 2);
    EXPECT_EQ(o.limit, 0xFFFFFFFFu);
    // The nodes run from the root with the right operand before the left. The outer AND (6) is
    // followed by the work state, then comes the inner AND with the item type, and the caller's
    // own condition is last. The 65 is the active bit 0x40 plus the work-state bit 0x01.
    EXPECT_EQ(o.nodes, "6|1@-9=65|6|1@-3=1|1@5=1");
}

TEST_F(SearchOverFake, ScopesFollowStatDyn)
{
    // Together with the previous test this covers the accepted values 0, 1, 2 and 4. The value 3
    // is missing because it is refused.
    for (const auto &[statDyn, scope] : std::vector<std::pair<USHORT, uint16_t>>{{1, 3}, {2, 1}, {4, 3}}) {
        Call c;
        c.usStatDyn = statDyn;
        ASSERT_EQ(Run(c), 0);
        const std::vector<Orders> sentNow = Sent();
        ASSERT_EQ(sentNow.size(), 1u);
        ASSERT_EQ(sentNow[0].searches.size(), 1u);
        EXPECT_EQ(sentNow[0].searches[0].scope, scope) << statDyn;
    }
}

TEST_F(SearchOverFake, MemListOneListsOneItemAndFilesTwoInAFolder)
{
    rowsOfOrder = {{0, {Id(1)}}};
    Call c;
    c.ulMemList = SIM_SEARCH_MEMLIST_ONE;
    ASSERT_EQ(Run(c), 0);
    EXPECT_EQ(IdsOf(rc), std::vector<std::string>{Id(1)});
    EXPECT_EQ(Sent().size(), 1u) << "no folder";
    EXPECT_STREQ(s.szSearchFolderID, "");

    // Three rows with a repeated id make two different items, and that is what turns the answer
    // from a list into a folder.
    rowsOfOrder = {{0, {Id(1), Id(2), Id(1)}}};
    c.usIndexClass = 20;
    ASSERT_EQ(Run(c), 0);
    ASSERT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam2, 2u);
    // In the folder case the block holds just the folder's id, while ulParam2 still counts the
    // items found. IdsOf must not be used on such a result, since it would take that count for the
    // number of ids.
    const std::string folder(reinterpret_cast<const char *>(rc.ulParam1));
    EXPECT_EQ(folder.size(), 16u);
    EXPECT_EQ(folder, s.szSearchFolderID);
    const std::vector<Orders> sentNow = Sent();
    ASSERT_EQ(sentNow.size(), 3u) << "the search, the folder, one batch of links";
    // Whether a folder is needed is known only after the rows are back, so the order goes out as
    // for a list. SIM_SEARCH_MAKE_FOLDER sets this flag to 1 from the start.
    EXPECT_EQ(sentNow[0].searches[0].flag2, '0') << "asked as a list";
    EXPECT_EQ(sentNow[1].stores, 1);
    EXPECT_EQ(sentNow[1].setValues, 1) << "the folder's row in its class's view";
    EXPECT_EQ(sentNow[2].links, 2) << "each item linked once";

    // A later search that finds nothing empties the search folder.
    rowsOfOrder.clear();
    ASSERT_EQ(Run(c), 0);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_STREQ(s.szSearchFolderID, "");
}

TEST_F(SearchOverFake, AHundredAndTwentyItemsAreLinkedFiftyToARequest)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back(Id(i));
    rowsOfOrder = {{0, rows}};
    Call c;
    c.ulMemList = SIM_SEARCH_MAKE_FOLDER;
    ASSERT_EQ(Run(c), 0);
    EXPECT_EQ(rc.ulParam2, 120u);
    const std::vector<Orders> sentNow = Sent();
    // One search, one folder and three batches of links: 120 items split into 50, 50 and 20.
    ASSERT_EQ(sentNow.size(), 5u);
    EXPECT_EQ(sentNow[0].searches[0].flag2, '1') << "asked for a folder";
    EXPECT_EQ(sentNow[1].stores, 1);
    EXPECT_EQ(sentNow[1].setValues, 0) << "a folder of no class";
    EXPECT_EQ(sentNow[2].links, 50);
    EXPECT_EQ(sentNow[3].links, 50);
    EXPECT_EQ(sentNow[4].links, 20);
}

TEST_F(SearchOverFake, AFolderOfAnUncachedClassIsNotMade)
{
    rowsOfOrder = {{0, {Id(1), Id(2)}}};
    Call c;
    c.ulMemList = SIM_SEARCH_MAKE_FOLDER;
    // Class 77 is not among the cached classes. The search itself still runs, as the one request
    // below shows, and the refusal comes only when the folder is due.
    c.usIndexClass = 77;
    EXPECT_EQ(Run(c), FM_RC_CLASS_WITHOUT_VIEW);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_STREQ(s.szSearchFolderID, "");
}

// The library refuses the links of the second batch: the call fails with the
// reply's code, the first batch stays linked and no folder is handed out.
TEST_F(SearchOverFake, AFailedBatchOfLinksEndsTheLinking)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back(Id(i));
    rowsOfOrder = {{0, rows}};
    // A copy of the fixture's answer function, taken before it is replaced, so that search orders
    // still get their rows. The new function refers to this and the other locals.
    auto search = fake->replyOf;
    int linkRequests = 0;
    // The highest possible index, so the very first link order already counts as the start of
    // request 1.
    uint16_t lastLinkIndex = 0xFFFF;
    fake->replyOf = [&](uint16_t usCode, uint16_t usIndex) -> Bytes {
        if (usCode != kLinkOrder)
            return search(usCode, usIndex);
        // Indexes rise within a request, so one that is not above the last marks a new request.
        // After 0 to 49 the next 0 raises the count to 2, and from then on each link order of that
        // batch is answered with the failure.
        if (usIndex <= lastLinkIndex)
            ++linkRequests;
        lastLinkIndex = usIndex;
        kqz::fmtest::Codes failed;
        failed.library = 7000;
        return linkRequests == 2 ? kqz::fmtest::Reply(static_cast<uint16_t>(kqz::ls::ReplyCode::kLink), failed)
                                 : Bytes{};
    };
    std::strcpy(s.szSearchFolderID, "OLDFOLDER0000001");
    Call c;
    c.ulMemList = SIM_SEARCH_MAKE_FOLDER;
    const USHORT code = Run(c);
    EXPECT_NE(code, 0);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_STREQ(s.szSearchFolderID, "");
    const std::vector<Orders> sentNow = Sent();
    ASSERT_EQ(sentNow.size(), 4u) << "the search, the folder and two batches; the third is never sent";
    EXPECT_EQ(sentNow[2].links, 50);
    EXPECT_EQ(sentNow[3].links, 50);
    // After a failure ulExtReason holds allocated error details that belong to the caller. It is
    // zeroed after the free so that no stale address stays in rc.
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
    rc.ulExtReason = 0;
}

// A search reply that fails gives its translated code and no result.
TEST_F(SearchOverFake, AFailedSearchReplyGivesItsCode)
{
    // Replaces the fixture's answers altogether, so rowsOfOrder plays no part in this test.
    fake->replyOf = [](uint16_t usCode, uint16_t) -> Bytes {
        if (usCode != kViewSearchOrder)
            return {};
        kqz::fmtest::Codes failed;
        failed.library = 7000;
        return kqz::fmtest::Reply(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), failed);
    };
    EXPECT_NE(Run(Call{}), 0);
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
    rc.ulExtReason = 0;
}

// More nodes than one order takes: the library client refuses the order.
TEST_F(SearchOverFake, AnOrderTheLibraryClientRefusesGives6288)
{
    // The loop makes 26 comparisons joined by 25 ORs, which is 51 nodes. The text is valid, so the
    // failure comes from packing the order and not from the parser.
    std::string t = "A5 EQ 0";
    for (int i = 1; i < 26; ++i)
        t += " OR A5 EQ " + std::to_string(i);
    Call c;
    c.criteria[0].text = t;
    EXPECT_EQ(Run(c), FM_RC_LIBCLIENT_FAILED);
    // For this failure ulExtReason points to a record that names the library function and its
    // client code. It is read before the free below.
    const auto *info = reinterpret_cast<const DOCSSRESPONSEINFO *>(rc.ulExtReason);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->szLibClientAPIName, "LibItemSearch");
    EXPECT_NE(info->sClientCode, 0);
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
    rc.ulExtReason = 0;
    EXPECT_TRUE(Sent().empty());
}

// A caller's criterion is wrapped in the filters' conditions; quotes,
// parentheses and operators in it never reach out of its parentheses: a text
// that would is refused, and a quoted one stays one value.
TEST_F(SearchOverFake, ACriterionNeverChangesTheFormOfTheComposedExpression)
{
    struct Pasted {
        std::string text;
        USHORT code;
        std::string nodes;
    };
    // The first text would be well formed once wrapped, so only parsing it by itself catches it.
    // The next three are open at their end and would absorb the added condition. In the last two,
    // a doubled quote inside a quoted value stands for one quote, so parentheses and operators
    // remain part of the value.
    const Pasted cases[] = {
        {"A5 EQ 1) OR (A5 NEQ 1", FM_RC_PARSE_SYNTAX, ""},
        {"A5 EQ 1 \"left open", FM_RC_SEARCH_COMPOSED, ""},
        {"A5 EQ 'left open", FM_RC_SEARCH_COMPOSED, ""},
        {"A5 EQ 'x\\", FM_RC_SEARCH_COMPOSED, ""},
        {"A5 EQ 'it''s) OR (A5 NEQ ''1'", 0, "6|1@-3=1|1@5=it's) OR (A5 NEQ '1"},
        {"A5 EQ \"a\"\") OR A61441 EQ 2 OR (\"", 0, "6|1@-3=1|1@5=a\") OR A61441 EQ 2 OR ("},
    };
    for (const Pasted &p : cases) {
        SCOPED_TRACE(p.text);
        Call c;
        // With the default type filter the text would go through unwrapped and the cases would
        // prove nothing.
        c.usType = 1;
        c.criteria[0].text = p.text;
        EXPECT_EQ(Run(c), p.code);
        const std::vector<Orders> sentNow = Sent();
        if (p.code != 0) {
            EXPECT_TRUE(sentNow.empty());
            continue;
        }
        ASSERT_EQ(sentNow.size(), 1u);
        ASSERT_EQ(sentNow[0].searches.size(), 1u);
        EXPECT_EQ(sentNow[0].searches[0].nodes, p.nodes);
    }
}

// ---- composed texts ---------------------------------------------------------

struct Composed {
    USHORT type;
    ULONG wip;
    USHORT suspend;
    std::string text;
};

TEST(ComposeSearchText, WritesTheFiltersAsConditionsOnSystemAttributes)
{
    // A state is written as the suspension bit plus the work-state bit: 0x20 and 0x01 give 33. Bit
    // 0x04 yields two states, 36 and 48 under 0x20. Suspension 0x80 writes both variants of each
    // state, work state 0x80 names all five, and 0x80 for both, or work state 0, adds no state
    // condition.
    const Composed cases[] = {
        {FM_TYPEFILTER_ANY, 0x80, 0x80, "A5 EQ 1"},
        {1, 0x80, 0x80, "((A5 EQ 1) AND A61441 EQ 1)"},
        {2, 0, 0x20, "((A5 EQ 1) AND A61441 EQ 2)"},
        {1, 0x05, 0x20, "((((A5 EQ 1) AND A61441 EQ 1)) AND (A61446 EQ 33  OR A61446 EQ 36  OR A61446 EQ 48 ))"},
        {FM_TYPEFILTER_ANY, 0x02, 0x40, "((A5 EQ 1) AND (A61446 EQ 66 ))"},
        {FM_TYPEFILTER_ANY, 0x0F, 0x80,
         "((A5 EQ 1) AND (A61446 EQ 33  OR A61446 EQ 65  OR A61446 EQ 34  OR A61446 EQ 66  OR A61446 EQ 40  OR "
         "A61446 EQ 72  OR A61446 EQ 36  OR A61446 EQ 68  OR A61446 EQ 48  OR A61446 EQ 80 ))"},
        {FM_TYPEFILTER_ANY, 0x80, 0x20,
         "((A5 EQ 1) AND (A61446 EQ 33 OR A61446 EQ 34 OR A61446 EQ 40 OR A61446 EQ 36 OR A61446 EQ 48))"},
        {FM_TYPEFILTER_ANY, 0x80, 0x40,
         "((A5 EQ 1) AND (A61446 EQ 65 OR A61446 EQ 66 OR A61446 EQ 72 OR A61446 EQ 68 OR A61446 EQ 80))"},
    };
    for (const Composed &c : cases) {
        // The comparison is exact, including the blanks, which differ between picked states and
        // the full set. Parsing the text afterwards shows that it is also a valid expression.
        const std::string t = kqz::fip::ComposeSearchText("A5 EQ 1", c.type, c.wip, c.suspend);
        EXPECT_EQ(t, c.text) << c.type << " " << c.wip << " " << c.suspend;
        EXPRDATA e;
        EXPECT_EQ(ParseSearchExpression(t.c_str(), &e), 0) << t;
        FreeSearchExpression(&e);
    }
}

} // namespace

namespace {

// ---- snapshots ----------------------------------------------------------------

struct ReplyColumn {
    std::string name;
    // The width is that of the column in the row. For type 448 it includes the 2-byte length word,
    // so a width of 22 leaves room for 20 characters.
    uint16_t type, width;
};

// A described query reply of the columns and rows given; each row is the
// values of its columns, cut or padded to their widths (a type-448 value gets
// its length word).
Bytes DescribedReply(const std::vector<ReplyColumn> &cols, const std::vector<std::vector<std::string>> &rows)
{
    using kqz::bytes::PutLe16;
    using kqz::bytes::PutLe32;
    // The reply is built front to back: header, column count, one descriptor per column, the size
    // of the row data, and the rows.
    Bytes r = kqz::lcfake::MakeReply(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), 0, kqz::fmtest::kOffQueryText);
    r.resize(r.size() + 4);
    PutLe16(r.data() + kqz::fmtest::kOffQueryText, 2);
    PutLe16(r.data() + kqz::fmtest::kOffQueryText + 2, static_cast<uint16_t>(cols.size()));
    size_t width = 0;
    for (const ReplyColumn &c : cols) {
        Bytes d(kqz::fmtest::kColumnDescriptor, 0);
        PutLe16(d.data() + kqz::fmtest::kOffColumnLength, c.width);
        std::string name = c.name;
        // Names fill a fixed field of 18 bytes padded with blanks, and a longer name would be cut.
        name.resize(18, ' ');
        std::memcpy(d.data() + 4, name.data(), 18);
        PutLe16(d.data() + kqz::fmtest::kOffColumnType, c.type);
        r.insert(r.end(), d.begin(), d.end());
        width += c.width;
    }
    r.resize(r.size() + 4);
    // The size word counts its own 4 bytes. Two rows of the 89-byte layout kView110 give 182.
    PutLe32(r.data() + r.size() - 4, static_cast<uint32_t>(rows.size() * width + 4));
    for (const auto &row : rows) {
        for (size_t i = 0; i < cols.size(); ++i) {
            std::string cell(cols[i].width, ' ');
            // A row may be shorter than the column list, and its missing cells are then sent as
            // empty values.
            const std::string &v = i < row.size() ? row[i] : std::string();
            if (cols[i].type == 448) {
                const size_t n = std::min<size_t>(v.size(), cols[i].width - 2u);
                // The length word counts itself as well, so "short" is stored with 7 and an empty
                // value with 2.
                PutLe16(reinterpret_cast<uint8_t *>(cell.data()), static_cast<uint16_t>(n + 2));
                cell.replace(2, n, v.substr(0, n));
            } else {
                cell.replace(0, std::min(v.size(), cell.size()), v.substr(0, cell.size()));
            }
            r.insert(r.end(), cell.begin(), cell.end());
        }
    }
    // The total length goes into the first four bytes last, because it is known only after the
    // final row is appended.
    PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    return r;
}

// Replaces the fixture's plain id rows with fully described replies, since a snapshot needs the
// columns' names, types and widths. Tests fill replies, and rowsOfOrder has no effect here.
class SnapshotSearch : public SearchOverFake {
protected:
    void SetUp() override
    {
        SearchOverFake::SetUp();
        // This has to follow the base SetUp, which builds the attribute list afresh.
        attrs[0].usDataType = 4; // attribute 5: an integer
        fake->replyOf = [this](uint16_t usCode, uint16_t usIndex) -> Bytes {
            if (usCode != kViewSearchOrder)
                return {};
            if (auto it = replies.find(usIndex); it != replies.end())
                return it->second;
            // An order without a prepared reply gets a valid one with the id column and no rows,
            // which counts as nothing found.
            return DescribedReply({{"ITEMID", 452, 16}}, {});
        };
    }
    // The values of a snapshot's attributes: "id=value" or "id" for none.
    static std::vector<std::string> Values(const SNAPSHOTSTRUCT &sn)
    {
        std::vector<std::string> out;
        for (USHORT i = 0; i < sn.pICView->usNumAttributes; ++i) {
            const ATTRLISTSTRUCT &a = sn.pICView->PATTRLISTSTRUCT[i];
            out.push_back(std::to_string(a.usAttrId) +
                          (a.pszAttributeValue ? "=" + std::string(a.pszAttributeValue) : std::string()));
            // Flag 0x10 has to be set exactly when a value is present, and this is checked for
            // each attribute that passes through here.
            EXPECT_EQ((a.fAttrFlags & 0x10) != 0, a.pszAttributeValue != nullptr) << out.back();
        }
        return out;
    }
    std::map<uint16_t, Bytes> replies;
};

// Attribute 7 gets 60 characters of room here against 20 in the cached definition, so an overlong
// value reaches the snapshot code whole.
const std::vector<ReplyColumn> kView110 = {
    {"ITEMID", 452, 16}, {"ATTRIBUTE00005", 452, 11}, {"ATTRIBUTE00007", 448, 62}};
const std::vector<ReplyColumn> kView120 = {
    {"ITEMID", 452, 16}, {"ATTRIBUTE00005", 452, 11}, {"ATTRIBUTE00009", 448, 22}};

// One criterion over every class: each snapshot is laid out with the view of
// the reply its row came from, and a value longer than the session's cached
// definition (lengthened after logon) is cut at the definition's length.
TEST_F(SnapshotSearch, EachSnapshotHasTheViewItsRowCameFrom)
{
    const std::string longer(40, 'x');
    // The three rows cover a number with leading zeros, a text beyond the cached length, and an
    // integer column holding only blanks.
    replies[0] = DescribedReply(kView110, {{Id(1), "0042", longer}, {Id(2), "", "short"}});
    replies[1] = DescribedReply(kView120, {{Id(3), "7", "nine"}});
    Call c;
    c.criteria[0] = Criterion{"A5 GT 0", FM_SEARCH_ALL_CLASSES, 0};
    c.ulMemList = SIM_SEARCH_USER_ATTR;
    ASSERT_EQ(Run(c), 0);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 3u);
    EXPECT_TRUE(FmIsResultBlock(result));
    const auto *sn = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    const std::vector<Orders> sentNow = Sent();
    ASSERT_EQ(sentNow.size(), 1u);
    for (const SearchOrder &o : sentNow[0].searches)
        EXPECT_EQ(o.kind, 2);

    EXPECT_STREQ(sn[0].szItemID, Id(1).c_str());
    EXPECT_EQ(sn[0].ulOpenStatus, FM_OPEN_STATUS_CLOSED);
    EXPECT_EQ(sn[0].usNumViews, 1);
    EXPECT_EQ(sn[0].pICView->usViewId, 110);
    EXPECT_EQ(sn[0].pICView->usIndexClass, 10);
    // The integer 0042 comes out as 42, and the 40 characters are cut to the 20 of lMaxLength.
    EXPECT_EQ(Values(sn[0]), (std::vector<std::string>{"5=42", "7=" + std::string(20, 'x')}));
    // A blank integer column gives a null value pointer and not an empty string, so the entry is a
    // bare 5.
    EXPECT_EQ(Values(sn[1]), (std::vector<std::string>{"5", "7=short"}));
    // The third row came with the reply to order 1, so its snapshot has view 120 and class 20
    // although all three share one block.
    EXPECT_EQ(sn[2].pICView->usViewId, 120);
    EXPECT_EQ(sn[2].pICView->usIndexClass, 20);
    EXPECT_EQ(Values(sn[2]), (std::vector<std::string>{"5=7", "9=nine"}));

    // Every record and value lies inside the one block.
    const auto *begin = reinterpret_cast<const char *>(sn);
    for (int i = 0; i < 3; ++i)
        for (USHORT k = 0; k < sn[i].pICView->usNumAttributes; ++k)
            if (const char *v = sn[i].pICView->PATTRLISTSTRUCT[k].pszAttributeValue) {
                EXPECT_GT(v, begin);
            }
}

TEST_F(SnapshotSearch, SystemAttributesFollowTheViewsOwn)
{
    std::vector<ReplyColumn> cols = kView110;
    cols.push_back({"WIP", 452, 6});
    cols.push_back({"USERTS", 452, 26});
    cols.push_back({"ITEMNAME", 448, 52});
    // The cells follow the column order: the three of view 110 first, then the three system
    // columns.
    replies[0] = DescribedReply(cols, {{Id(4), "1", "a", "65", "2024-01-02-03.04.05.000006", "Report"}});
    Call c;
    c.ulMemList = SIM_SEARCH_USER_SYSTEM_ATTR;
    ASSERT_EQ(Run(c), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *sn = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    // Two attributes of the view plus three system attributes.
    EXPECT_EQ(sn->pICView->usNumAttributes, 5);
    EXPECT_EQ(Values(*sn),
              (std::vector<std::string>{"5=1", "7=a", "61446=65", "61447=2024-01-02-03.04.05.000006", "61450=Report"}));
    const ATTRLISTSTRUCT *a = sn->pICView->PATTRLISTSTRUCT;
    EXPECT_EQ(a[2].usAttrType, 2);
    EXPECT_EQ(a[3].usAttrType, 9);
    EXPECT_EQ(a[4].usAttrType, 1);
    // The value flag 0x10 is masked out, because Values has already checked it.
    EXPECT_EQ(a[4].fAttrFlags & ~0x10u, 6u);
    EXPECT_EQ(Sent()[0].searches[0].kind, 3);
}

TEST_F(SnapshotSearch, NoRowsGiveNoBlock)
{
    Call c;
    c.ulMemList = SIM_SEARCH_USER_ATTR;
    ASSERT_EQ(Run(c), 0);
    // With no hits there is no block at all, so the caller has nothing to read or to free.
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam1, 0u);
}

} // namespace
