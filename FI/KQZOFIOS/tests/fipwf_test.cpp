// Work-basket and work-flow definitions, lists and information over the
// library client's stand-in for the request daemon, on a session built by
// hand: with caches, and without them (a light session), where the stand-in
// answers each order as the test shapes it and the test reads back what each
// call handed over, request by request and order by order.
#include "fipint.h"
#include "fipwip.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmwf.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fipfakeorders.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "kqzlcord.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The entries take their parameter block as an untyped pointer, so the compiler can't catch a
// block of the wrong type. A test fills the matching structure by position: its own size first,
// then the session, the call's arguments and the RCSTRUCT for the results last.
extern "C" USHORT CreateWorkBasket(void *);
extern "C" USHORT ModifyWorkBasket(void *);
extern "C" USHORT DeleteWorkBasket(void *);
extern "C" USHORT CreateWorkFlow(void *);
extern "C" USHORT ModifyWorkFlow(void *);
extern "C" USHORT DeleteWorkFlow(void *);
extern "C" USHORT ListWorkBaskets(void *);
extern "C" USHORT ListWorkFlows(void *);
extern "C" USHORT GetWorkBasketInfo(void *);
extern "C" USHORT GetWorkFlowInfo(void *);

namespace {

using kqz::fmtest::Bytes;
using kqz::ls::OrderCode;

using kqz::fiptest::Code;
// These are order codes, which the tests compare with what a call sent. Replies carry codes of
// another enumeration, ReplyCode, so a canned answer is built with the reply code that belongs to
// its order.
constexpr uint16_t kStat = Code(OrderCode::kStaticQuery), kDyn = Code(OrderCode::kDynamicQuery),
                   kSearch = Code(OrderCode::kViewSearch), kStore = Code(OrderCode::kStoreItem),
                   kValues = Code(OrderCode::kSetAttrValues), kItemAttrs = Code(OrderCode::kItemAttr),
                   kLink = Code(OrderCode::kLink), kDiscard = Code(OrderCode::kDiscard);

// The ids are exactly 16 characters long, the width of an ITEMID cell, so Fixed(id, 16) adds no
// blanks and the id read back compares equal. A sorts before B, which lets a test tell a kept
// order from a sorted one.
constexpr const char *kBasketA = "WBAAAAAAAAAAAAAA";
constexpr const char *kBasketB = "WBBBBBBBBBBBBBBB";
constexpr const char *kFlow = "WFFFFFFFFFFFFFFF";
constexpr const char *kAclItem = "ACLITEM000000001";

// ---- replies ------------------------------------------------------------------------

struct Col {
    std::string name;
    // The width counts the bytes a cell takes up in a row, including whatever stands before its
    // text. An 80-character VARCHAR slot is therefore 82 wide, because of its two-byte length
    // word. Described adds up the widths to get the row length, so a wrong one shifts the cells
    // behind it.
    uint16_t type, width;
};
constexpr uint16_t kChar = 452, kVarchar = 448, kInteger = 496;

// A query reply of described columns and the rows given, each row the
// concatenation of its cells.
Bytes Described(uint16_t usCode, const std::vector<Col> &cols, const std::vector<std::string> &rows)
{
    using namespace kqz::fmtest;
    // The reply is built front to back: the head up to kOffQueryText, two 16-bit words of which
    // the second is the column count, one descriptor per column, a 32-bit length, then the rows
    // without separators. Later columns are found by adding up widths, so the cells of a row must
    // follow the order of cols.
    Bytes r = kqz::lcfake::MakeReply(usCode, 0, kOffQueryText);
    r.resize(kOffQueryText + 4);
    kqz::bytes::PutLe16(r.data() + kOffQueryText, 2);
    kqz::bytes::PutLe16(r.data() + kOffQueryText + 2, static_cast<uint16_t>(cols.size()));
    size_t cbRow = 0;
    for (const Col &c : cols) {
        Bytes d(kColumnDescriptor, 0);
        kqz::bytes::PutLe16(d.data() + kOffColumnLength, c.width);
        // The name field is 18 characters, filled with blanks and without a terminating zero. A
        // longer name would be cut by the resize.
        std::string name = c.name;
        name.resize(18, ' ');
        std::memcpy(d.data() + 4, name.data(), 18);
        kqz::bytes::PutLe16(d.data() + kOffColumnType, c.type);
        r.insert(r.end(), d.begin(), d.end());
        cbRow += c.width;
    }
    // The row data's length counts its own four bytes: two rows of one 16-byte column give 2 * 16
    // + 4 = 36, and no rows give 4. The pointer is taken after the resize, since growing the
    // vector may move its buffer.
    r.resize(r.size() + 4);
    kqz::bytes::PutLe32(r.data() + r.size() - 4, static_cast<uint32_t>(rows.size() * cbRow + 4));
    for (std::string row : rows) {
        // A short row is filled with blanks up to the full width, so a test may leave out trailing
        // columns it doesn't care about. A row that is too long is cut, which keeps the length
        // written above true.
        row.resize(cbRow, ' ');
        r.insert(r.end(), row.begin(), row.end());
    }
    // The total length at the start can be written only now that descriptors and rows are
    // appended; the reply has grown since MakeReply built its head.
    kqz::bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    return r;
}
std::string Fixed(const std::string &text, size_t width)
{
    // Text longer than the width is cut, not refused, so a cell can't push the following ones out
    // of place.
    std::string cell = text;
    cell.resize(width, ' ');
    return cell;
}
// A VARCHAR cell: its length word (counting itself) and the slot.
std::string Var(const std::string &text, size_t slot)
{
    // For "Intake" the word is 6 + 2 = 8, stored low byte first as 08 00, followed by the text and
    // blanks up to the slot. The cell takes slot + 2 bytes, which is the width its column must
    // declare. The braces below build a string of two characters, so a zero high byte is kept.
    const auto word = static_cast<uint16_t>(text.size() + 2);
    std::string cell{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
    return cell + Fixed(text, slot);
}
std::string Int(long n)
{
    // Integers travel as right-aligned text of 11 characters, the width of the kInteger columns
    // here: 250 becomes eight blanks and "250". That is enough for a signed 32-bit value with its
    // sign; a longer number would widen the cell and shift the rest of the row.
    char num[16];
    std::snprintf(num, sizeof num, "%11ld", n);
    return num;
}
std::string Attr(int n)
{
    // Attribute 4 gives "ATTRIBUTE00004", 14 characters, which fits the 18-character name field of
    // a column descriptor.
    char name[20];
    std::snprintf(name, sizeof name, "ATTRIBUTE%05d", n);
    return name;
}

Bytes StatRows(const std::vector<Col> &cols, const std::vector<std::string> &rows)
{
    return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), cols, rows);
}
// The rows of a name query: the item ids found.
Bytes IdRows(const std::vector<std::string> &ids)
{
    // An empty list still gives a well-formed reply with its column described and no rows. That is
    // how the tests say "not found", as opposed to a failed query.
    std::vector<std::string> rows;
    for (const std::string &id : ids)
        rows.push_back(Fixed(id, 16));
    return StatRows({{"ITEMID", kChar, 16}}, rows);
}
Bytes Count(long n)
{
    // A count is one row even when it is zero, so Count(0) is a different answer from a reply
    // without rows.
    return StatRows({{"NUMITEMS", kInteger, 11}}, {Int(n)});
}
Bytes Types(const std::vector<int> &types)
{
    // One row stands for one kind of item among those asked about, not for one item: two baskets
    // are answered by the single row 4. No rows mean that none of the ids exists.
    std::vector<std::string> rows;
    for (int t : types) {
        char num[8];
        std::snprintf(num, sizeof num, "%6d", t);
        rows.emplace_back(num);
    }
    return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery), {{"SEMTYPE", 500, 6}}, rows);
}
Bytes AclName(const std::string &name)
{
    return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery), {{"ITEMNAME", kVarchar, 52}}, {Var(name, 50)});
}

// A privilege string with a few bits set, and its packed form.
std::string Privs()
{
    // The chosen positions are the edges of the packed form: the first and last bit of byte 0, the
    // first of byte 1 and the last of the whole string. A reversed bit order or a loop that ends
    // one short changes at least one of them.
    std::string p(FM_PRIV_CHARS, '0');
    for (size_t i : {0u, 7u, 8u, 399u})
        p[i] = '1';
    return p;
}
void Pack(const std::string &chars, UCHAR *packed)
{
    // Character 0 goes to the highest bit of byte 0. The string from Privs packs to 0x81 in byte 0
    // (positions 0 and 7), 0x80 in byte 1 (position 8) and 0x01 in byte 49 (position 399). The
    // string must have at least FM_PRIV_CHARS characters, as it is indexed without a check.
    std::memset(packed, 0, FM_PRIV_PACKED);
    for (size_t i = 0; i < FM_PRIV_CHARS; ++i)
        if (chars[i] == '1')
            packed[i / 8] |= static_cast<UCHAR>(0x80u >> (i % 8));
}

// The tests concatenate their cells in this order. The odd type kVarchar + 1 marks the column that
// may be null: its cell starts with an indicator character, hence the width 1 + 10, and the
// indicator "1" stands for no value.
const std::vector<Col> kBasketCols = {
    {"ITEMID", kChar, 16},   {Attr(4), kVarchar, 82}, {Attr(5), kInteger, 11},         {Attr(6), kInteger, 11},
    {Attr(7), kInteger, 11}, {Attr(8), kVarchar, 34}, {Attr(9), kVarchar + 1, 1 + 10}, {"EVALPRIVS", kChar, 400}};
const std::vector<Col> kFlowCols = {
    {"ITEMID", kChar, 16}, {Attr(10), kVarchar, 32}, {Attr(11), 500, 6}, {"EVALPRIVS", kChar, 400}};

// ---- the orders a call handed over ----------------------------------------------------

using kqz::fiptest::CodesOf;
using kqz::fiptest::Order;
using kqz::fiptest::OrdersButEnd;
// The length the set-values order gives the value of an attribute; -1 when
// it carries none of that attribute.
int ValueLength(const Order &o, uint16_t usAttr)
{
    // An entry is six bytes, with the attribute number in its first word and the value's length at
    // offset 4; the number of entries stands at offset 49. A length of 0 means the attribute is in
    // the order without a value, which callers must keep apart from -1, where the attribute isn't
    // mentioned.
    constexpr size_t kEntry = 6, kCountAt = 49;
    for (uint16_t i = 0; i < o.Get16(kCountAt); ++i)
        if (o.Get16(LS_CL_1954_ENTRIES + i * kEntry) == usAttr)
            return o.Get16(LS_CL_1954_ENTRIES + i * kEntry + 4);
    return -1;
}
using Codes = std::vector<uint16_t>;

// The fixture keeps a hand-built session on top of a connected library client. A test sets
// `answer` to shape the replies, calls an entry through one of the helpers or with its own block,
// then checks the orders that Sent returns. The session starts without caches and without the
// light flag, so a test adds what it needs.
class WfOps : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        void *lib = Connected();
        ASSERT_NE(lib, nullptr);
        ASSERT_TRUE(kqz::fiptest::PrepareSession(s, lib, "ALICE"));
        // The hook goes through Answer and reads `answer` afresh for each order, so a test can
        // exchange its replies between two calls without touching the hook.
        fake->replyOf = [this](uint16_t code, uint16_t index) { return Answer(code, index); };
        // Taken last, so that requests sent while connecting and preparing the session don't show
        // up in the first Sent of a test.
        mark = fake->requests.size();
    }
    void TearDown() override
    {
        // The hook must go first. The `answer` of a test usually refers to local variables of the
        // test body, which are gone by now, so an order sent during the clean-up must not reach
        // it.
        fake->replyOf = nullptr;
        kqz::fiptest::CloseSessionLocks(s);
        (void)LibAbortRequest(static_cast<PLIBSESSION>(s.pSession));
        std::free(rc.ulExtReason ? reinterpret_cast<void *>(rc.ulExtReason) : nullptr);
        LcSessionFixture::TearDown();
    }

    Bytes Answer(uint16_t code, uint16_t index)
    {
        // The test's own answer comes first, and an empty result from it means "no opinion". The
        // query kinds below then get a reply without rows, so a library that knows nothing is the
        // default. For other orders the empty result is handed on to the fake. The index is the
        // order's place in its request, counted from 0.
        if (answer)
            if (Bytes b = answer(code, index); !b.empty())
                return b;
        if (code == kStat)
            return StatRows({{"ITEMID", kChar, 16}}, {});
        if (code == kDyn)
            return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery), {{"X", kChar, 4}}, {});
        if (code == kSearch)
            return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), {{"ITEMID", kChar, 16}}, {});
        return {};
    }
    // This sets the flag bit and nothing here clears it again, so a test that covers both kinds of
    // session has to run its cached part first.
    void Light() { s.fSessionType |= 1; }
    // The orders of every request handed over since the mark.
    std::vector<std::vector<Order>> Sent()
    {
        // Reading moves the mark, so a second call returns just what was sent in between. Some
        // tests call it purely to discard requests before the next step. The outer vector has one
        // element per request, the inner one its orders without the closing one.
        std::vector<std::vector<Order>> sent;
        for (size_t i = mark; i < fake->requests.size(); ++i)
            sent.push_back(OrdersButEnd(fake->requests[i]));
        mark = fake->requests.size();
        return sent;
    }
    template <typename T>
    static T *Take(uintptr_t block)
    {
        // FmTakeResultBlock has to recognise the pointer as a result block; afterwards the test
        // owns it and releases it with std::free. Null passes, because failing calls and empty
        // lists return no block.
        auto *p = reinterpret_cast<T *>(block);
        EXPECT_TRUE(p == nullptr || FmTakeResultBlock(p)) << "a block the caller frees with ZarUdiFree";
        return p;
    }

    USHORT BasketInfo(const char *id, WORKBASKETINFOSTRUCT *out)
    {
        // The block takes a pointer to writable characters, so the constant id is copied first.
        // The copy is bounded by the buffer and always terminated.
        char buf[FM_ITEMID_SIZE];
        std::snprintf(buf, sizeof buf, "%s", id);
        GETWORKBASKETINFODATA b{GETWORKBASKETINFODATA_SIZE, &s, buf, nullptr, &rc};
        const USHORT code = GetWorkBasketInfo(&b);
        // The block is taken whatever the code says, so one returned together with an error is
        // reported by the check below and still released.
        auto *wb = Take<WORKBASKETINFOSTRUCT>(rc.ulParam1);
        if (wb)
            *out = *wb;
        std::free(wb);
        EXPECT_EQ(rc.ulRC, code);
        // rc lives on from call to call. A failing call that follows a successful one therefore
        // passes only if the entry clears the earlier ulParam1.
        EXPECT_EQ(code == 0, wb != nullptr) << "a failing call returns no block";
        return code;
    }
    // The flow's record and its baskets' ids.
    USHORT FlowInfo(const char *id, bool fCount, WFINFOSTRUCT *out, std::vector<std::string> *baskets)
    {
        char buf[FM_ITEMID_SIZE];
        std::snprintf(buf, sizeof buf, "%s", id);
        GETWORKFLOWINFODATA b{GETWORKFLOWINFODATA_SIZE, &s, buf, nullptr, fCount ? 1u : 0u, &rc};
        const USHORT code = GetWorkFlowInfo(&b);
        auto *wf = Take<WFINFOSTRUCT>(rc.ulParam1);
        EXPECT_EQ(code == 0, wf != nullptr) << "a failing call returns no block";
        if (!wf)
            return code;
        *out = *wf;
        baskets->clear();
        // The ids lie in slots of FM_ITEMID_SIZE bytes, each ended by a zero, so slot i starts at
        // i * FM_ITEMID_SIZE. They are copied to strings before the array is released.
        for (USHORT i = 0; i < wf->usNbrWbIds; ++i)
            baskets->emplace_back(wf->pWbIds + i * FM_ITEMID_SIZE);
        EXPECT_EQ(wf->pWbIds == nullptr, wf->usNbrWbIds == 0);
        // The id array is a result block of its own, not part of the record. It has to be released
        // first, since its address is read from the record.
        std::free(Take<char>(reinterpret_cast<uintptr_t>(wf->pWbIds)));
        std::free(wf);
        return code;
    }
    // The list a list call returned, as id=name texts.
    std::vector<std::string> Listed(USHORT (*pfn)(void *))
    {
        // Both list entries accept this block and both return WFLISTSTRUCT elements, so one helper
        // serves baskets and flows. An empty list must be a null pointer together with a count of
        // 0.
        LISTWORKBASKETDATA b{LISTWORKBASKETDATA_SIZE, &s, nullptr, &rc};
        EXPECT_EQ(pfn(&b), 0);
        EXPECT_EQ(rc.usParam, 1);
        auto *list = Take<WFLISTSTRUCT>(rc.ulParam1);
        EXPECT_EQ(list == nullptr, rc.ulParam2 == 0);
        std::vector<std::string> out;
        for (ULONG i = 0; list && i < rc.ulParam2; ++i) {
            EXPECT_EQ(list[i].ulStruct, WFLISTSTRUCT_STRUCT);
            out.push_back(std::string(list[i].itemidWF) + "=" + list[i].szWorkFlowName);
        }
        std::free(list);
        return out;
    }

    QX3SESSION s{};
    RCSTRUCT rc{};
    // The number of requests already read; Sent starts from here.
    size_t mark = 0;
    // Gets an order's code and its index in the request, and returns the whole reply, or nothing
    // to fall back on the defaults in Answer.
    std::function<Bytes(uint16_t, uint16_t)> answer;
};

// ---- lists ------------------------------------------------------------------------------

TEST_F(WfOps, ListsFromTheCachesSendNothingAndKeepTheCacheOrder)
{
    // B is put before A on purpose: a list that sorted by id or by name would come out the other
    // way round and fail.
    WORKBASKETCACHEINFO wbs[2] = {};
    std::strcpy(wbs[0].szWBItemID, kBasketB);
    std::strcpy(wbs[0].szWorkBasketName, "Second");
    std::strcpy(wbs[1].szWBItemID, kBasketA);
    std::strcpy(wbs[1].szWorkBasketName, "First");
    WORKFLOWCACHEINFO wfs[1] = {};
    std::strcpy(wfs[0].szWFItemID, kFlow);
    std::strcpy(wfs[0].szWorkFlowName, "Claims");

    // A library without definitions: a result of none.
    EXPECT_TRUE(Listed(ListWorkBaskets).empty());
    EXPECT_TRUE(Listed(ListWorkFlows).empty());

    s.pWBCacheInfo = wbs;
    s.usNumWorkBaskets = 2;
    s.pWFCacheInfo = wfs;
    s.usNumWorkFlows = 1;
    EXPECT_EQ(Listed(ListWorkBaskets),
              (std::vector<std::string>{std::string(kBasketB) + "=Second", std::string(kBasketA) + "=First"}));
    EXPECT_EQ(Listed(ListWorkFlows), (std::vector<std::string>{std::string(kFlow) + "=Claims"}));
    EXPECT_TRUE(Sent().empty());
    // The caches are local arrays while the session outlives the test body, so the pointers are
    // dropped before TearDown works on the session.
    s.pWBCacheInfo = nullptr;
    s.pWFCacheInfo = nullptr;
}

TEST_F(WfOps, ListsWithoutCachesSearchTheDefinitionClassByItsNameAttribute)
{
    Light();
    struct Case {
        const char *what;
        USHORT (*pfn)(void *);
        int nameAttr;
        size_t nameSlot;
    };
    const Case cases[] = {{"baskets", ListWorkBaskets, 4, 80}, {"flows", ListWorkFlows, 10, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The answer set further down refers to `cols` of the previous round, which no longer
        // exists. It has to be dropped before the next list call, and dropping it also brings back
        // the default reply without rows.
        answer = nullptr;
        EXPECT_TRUE(Listed(c.pfn).empty()) << "a library without definitions";
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(CodesOf(sent[0]), Codes{kSearch});

        const std::vector<Col> cols = {{Attr(c.nameAttr), kVarchar, static_cast<uint16_t>(c.nameSlot + 2)},
                                       {"ITEMID", kChar, 16}};
        answer = [&](uint16_t code, uint16_t) -> Bytes {
            if (code != kSearch)
                return {};
            return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), cols,
                             {Var("Intake", c.nameSlot) + kBasketA, Var("Review", c.nameSlot) + kBasketB});
        };
        EXPECT_EQ(Listed(c.pfn),
                  (std::vector<std::string>{std::string(kBasketA) + "=Intake", std::string(kBasketB) + "=Review"}));
        // Discards the request of the second list, so that the next round again finds exactly one.
        Sent();
    }
}

// ---- information ------------------------------------------------------------------------

TEST_F(WfOps, BasketInformationIsTheSameFromTheCacheAndFromTheLibrary)
{
    const std::string privs = Privs();
    WORKBASKETCACHEINFO wb{};
    wb.fRemoveAfterIndex = 1;
    wb.usWBLoadLimit = 250;
    std::strcpy(wb.szWorkBasketName, "Intake");
    std::strcpy(wb.szAccessListName, "CLAIMSACL");
    std::strcpy(wb.szWBUsrFun, "OnArrive");
    Pack(privs, wb.achWBPrivString);
    std::strcpy(wb.szWBItemID, kBasketA);
    s.pWBCacheInfo = &wb;
    s.usNumWorkBaskets = 1;
    WORKBASKETINFOSTRUCT cached{};
    ASSERT_EQ(BasketInfo(kBasketA, &cached), 0);
    EXPECT_TRUE(Sent().empty());
    // The failing call leaves `cached` untouched, since the helper copies only when it got a
    // block. The comparison further down relies on that.
    EXPECT_EQ(BasketInfo(kBasketB, &cached), FM_RC_WB_UNKNOWN) << "not in the cache";
    s.pWBCacheInfo = nullptr;

    Light();
    // The cells follow kBasketCols: id, name, load limit 250, remove-after-index 1, system control
    // 0, the function exit, a null DLL exit with its indicator and ten blanks, then the privileges
    // as characters. In the cache the same privileges are packed bits, so the two paths convert
    // them differently.
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == kSearch)
            return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), kBasketCols,
                             {Fixed(kBasketA, 16) + Var("Intake", 80) + Int(250) + Int(1) + Int(0) +
                              Var("OnArrive", 32) + "1" + Fixed("", 10) + privs});
        if (code == kDyn)
            return AclName("CLAIMSACL");
        return {};
    };
    WORKBASKETINFOSTRUCT read{};
    ASSERT_EQ(BasketInfo(kBasketA, &read), 0) << rc.ulExtRC;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The access list's name is asked for in the same request as the basket's row, so one trip to
    // the server is enough.
    EXPECT_EQ(CodesOf(sent[0]), (Codes{kSearch, kDyn}));
    EXPECT_TRUE(sent[0][0].Has(kBasketA));

    EXPECT_EQ(read.cbStruct, WORKBASKETINFOSTRUCT_STRUCT);
    // The comparison covers the whole structure, including the bytes behind the end of each
    // string. Both paths must therefore start from a cleared record; leftovers in unused bytes
    // would fail here although the fields below agree.
    EXPECT_EQ(std::memcmp(&read, &cached, sizeof read), 0) << "the same record either way";
    EXPECT_STREQ(read.szWorkBasketName, "Intake");
    EXPECT_STREQ(read.chAccessListName, "CLAIMSACL");
    EXPECT_EQ(read.usWBLoadLimit, 250);
    EXPECT_EQ(read.bRemoveAfterIndex, 1u);
    EXPECT_EQ(read.bSystemCntl, 0u);
    EXPECT_STREQ(read.szWBUsrFun, "OnArrive");
    EXPECT_STREQ(read.szWBUsrDLL, "") << "a null value";
    EXPECT_EQ(std::string(read.szWorkBasketPrivString), privs);
}

TEST_F(WfOps, UnknownDefinitionsAreRefusedOnBothPathsWithNoBlock)
{
    // The library has no definition row: a flow's id asked as a basket's
    // finds none in the basket class, and the other way round.
    for (bool fLight : {false, true}) {
        SCOPED_TRACE(fLight ? "light" : "cached");
        if (fLight)
            Light();
        WORKBASKETINFOSTRUCT wb{};
        EXPECT_EQ(BasketInfo(kFlow, &wb), FM_RC_WB_UNKNOWN);
        WFINFOSTRUCT wf{};
        std::vector<std::string> ids;
        EXPECT_EQ(FlowInfo(kBasketA, true, &wf, &ids), FM_RC_WF_UNKNOWN);
    }
}

TEST_F(WfOps, FlowInformationCountsItemsOnlyWhenAskedAndListsItsBasketsInFlowOrder)
{
    Light();
    std::vector<std::string> links;
    // The two static queries can be told apart only by their place: the search is order 0, the
    // links order 1, the access-list name order 2 and the count order 3. Changing the order of the
    // calls in the entry means changing these indexes. `links` is captured by reference, so a case
    // just replaces the rows.
    answer = [&](uint16_t code, uint16_t index) -> Bytes {
        if (code == kSearch)
            return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), kFlowCols,
                             {Fixed(kFlow, 16) + Var("Claims", 30) + "     2" + Privs()});
        if (code == kStat && index == 1)
            return StatRows({{"CHILDITEMID", kChar, 16}, {"LINKITEMID", kChar, 16}}, links);
        if (code == kStat && index == 3)
            return Count(7);
        if (code == kDyn)
            return AclName("CLAIMSACL");
        return {};
    };
    struct Case {
        const char *what;
        bool fCount;
        std::vector<std::string> links;
        Codes orders;
        USHORT items;
        std::vector<std::string> baskets;
    };
    const Case cases[] = {
        {"no baskets, not counted", false, {}, {kSearch, kStat, kDyn}, 0, {}},
        {"no baskets, counted", true, {}, {kSearch, kStat, kDyn, kStat}, 7, {}},
        // The library orders the links by basket; the flow's order is the
        // link ids.
        {"two baskets",
         false,
         {Fixed(kBasketA, 16) + Fixed("00002", 16), Fixed(kBasketB, 16) + Fixed("00001", 16)},
         {kSearch, kStat, kDyn},
         0,
         {kBasketB, kBasketA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        links = c.links;
        WFINFOSTRUCT wf{};
        std::vector<std::string> baskets;
        ASSERT_EQ(FlowInfo(kFlow, c.fCount, &wf, &baskets), 0);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // Without caches the count is sent even for a flow that turns out to have no baskets: it
        // travels in the same request as the link query, before the links are known.
        EXPECT_EQ(CodesOf(sent[0]), c.orders);
        EXPECT_EQ(wf.cbStruct, WFINFOSTRUCT_STRUCT);
        EXPECT_STREQ(wf.szWorkFlowName, "Claims");
        EXPECT_STREQ(wf.chAccessListName, "CLAIMSACL");
        EXPECT_EQ(wf.cmdHistoryLogDisposition, 2);
        EXPECT_EQ(wf.usNbrItemsinWf, c.items);
        // In the last case basket A has link id 00002 and basket B 00001, so the expected list is
        // B, A although the rows arrive as A, B.
        EXPECT_EQ(baskets, c.baskets);
        EXPECT_EQ(std::string(wf.szWorkFlowPrivString), Privs());
    }
}

TEST_F(WfOps, ACachedFlowIsCountedThroughTheLibraryOnlyWhenAskedAndWhenItHasBaskets)
{
    char ids[2 * FM_ITEMID_SIZE] = {};
    std::strcpy(ids, kBasketA);
    std::strcpy(ids + FM_ITEMID_SIZE, kBasketB);
    WORKFLOWCACHEINFO wf{};
    std::strcpy(wf.szWFItemID, kFlow);
    std::strcpy(wf.szWorkFlowName, "Claims");
    wf.usHistoryLogDisposition = 1;
    s.pWFCacheInfo = &wf;
    s.usNumWorkFlows = 1;
    // The library would count 3 from the start, so the 0 expected below shows that it wasn't
    // asked, not that it had nothing to count.
    answer = [](uint16_t code, uint16_t) { return code == kStat ? Count(3) : Bytes{}; };

    WFINFOSTRUCT read{};
    std::vector<std::string> baskets;
    ASSERT_EQ(FlowInfo(kFlow, true, &read, &baskets), 0);
    EXPECT_TRUE(baskets.empty());
    EXPECT_EQ(read.usNbrItemsinWf, 0);
    EXPECT_TRUE(Sent().empty()) << "a flow without baskets is not counted";

    // The session points at this very record, so changing it here changes the cache for the next
    // call.
    wf.pWbIds = ids;
    wf.usNbrWbIds = 2;
    ASSERT_EQ(FlowInfo(kFlow, false, &read, &baskets), 0);
    EXPECT_EQ(baskets, (std::vector<std::string>{kBasketA, kBasketB}));
    EXPECT_EQ(read.usNbrItemsinWf, 0);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(FlowInfo(kFlow, true, &read, &baskets), 0);
    EXPECT_EQ(read.usNbrItemsinWf, 3);
    EXPECT_EQ(read.cmdHistoryLogDisposition, 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CodesOf(sent[0]), Codes{kStat});
    EXPECT_TRUE(sent[0][0].Has(kFlow));
    s.pWFCacheInfo = nullptr;
}

TEST_F(WfOps, AFolderReleasedToABasketFindsItInTheCacheOrAsksTheLibrary)
{
    WORKBASKETCACHEINFO wb{};
    std::strcpy(wb.szWBItemID, kBasketA);
    s.pWBCacheInfo = &wb;
    s.usNumWorkBaskets = 1;
    // The two paths refuse with different codes: a basket missing from the cache gives
    // FM_RC_NOT_A_WORKBASKET, one missing in the library FM_RC_WB_UNKNOWN. A caller that tests for
    // one code must allow for both.
    EXPECT_EQ(kqz::fip::toc::CheckWorkBasketKnown(&s, &rc, kBasketA), 0);
    EXPECT_EQ(kqz::fip::toc::CheckWorkBasketKnown(&s, &rc, kBasketB), FM_RC_NOT_A_WORKBASKET);
    EXPECT_TRUE(Sent().empty());
    s.pWBCacheInfo = nullptr;

    Light();
    bool fKnown = false;
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == kSearch && fKnown)
            return Described(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), kBasketCols,
                             {Fixed(kBasketA, 16) + Var("Intake", 80)});
        return {};
    };
    // An arbitrary mark in the caller's results. The lookup through the library needs results of
    // its own, and this shows that they don't spill over into the caller's, whether the lookup
    // fails or succeeds.
    rc.usParam = 9;
    EXPECT_EQ(kqz::fip::toc::CheckWorkBasketKnown(&s, &rc, kBasketA), FM_RC_WB_UNKNOWN) << "the library's answer";
    fKnown = true;
    EXPECT_EQ(kqz::fip::toc::CheckWorkBasketKnown(&s, &rc, kBasketA), 0);
    EXPECT_EQ(rc.usParam, 9) << "the caller's results stay as they are";
    EXPECT_EQ(Sent().size(), 2u);
}

// ---- work-basket definitions --------------------------------------------------------------

WORKBASKETINFOSTRUCT Basket(const char *name, const char *acl)
{
    // What isn't set stays zero, so the record has no exit function or DLL until a test fills them
    // in.
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::strcpy(wb.szWorkBasketName, name);
    std::strcpy(wb.chAccessListName, acl);
    wb.usWBLoadLimit = 0xFFFF;
    return wb;
}

TEST_F(WfOps, CreateWorkBasketIsCheckedBeforeItStoresAnything)
{
    struct Case {
        const char *what;
        WORKBASKETINFOSTRUCT wb;
        bool fAclFound;
        USHORT code;
        size_t requests;
    };
    const Case cases[] = {
        {"no name", Basket("", "CLAIMSACL"), true, FM_RC_NO_WB_NAME, 0},
        {"no access list", Basket("Intake", ""), true, FM_RC_WF_ACL_NAME_REQUIRED, 0},
        {"an unknown access list", Basket("Intake", "NOSUCHACL"), false, FM_RC_WF_ACL_NOT_FOUND, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases would find their access list, so their refusal can come only from
        // the check of the record. In the third the empty result falls back to the default reply
        // without rows, which costs the one request expected.
        answer = [&](uint16_t code, uint16_t) { return code == kStat && c.fAclFound ? IdRows({kAclItem}) : Bytes{}; };
        WORKBASKETINFOSTRUCT wb = c.wb;
        CREATEWORKBASKETDATA b{CREATEWORKBASKETDATA_SIZE, &s, &wb, nullptr, &rc};
        EXPECT_EQ(CreateWorkBasket(&b), c.code);
        EXPECT_EQ(rc.ulRC, c.code);
        EXPECT_EQ(rc.ulParam1, 0u);
        EXPECT_EQ(Sent().size(), c.requests);
    }
}

TEST_F(WfOps, CreateWorkBasketNamesItsItemByItsIdAndStoresEmptyExitsAsNoValue)
{
    // The access-list query answers with two rows. The new item has to carry the first one, which
    // the last check of the loop looks for.
    answer = [](uint16_t code, uint16_t) { return code == kStat ? IdRows({kAclItem, "OTHER"}) : Bytes{}; };
    WORKBASKETINFOSTRUCT wb = Basket("Intake", "CLAIMSACL");
    std::strcpy(wb.szWBUsrDLL, "EXITS");
    struct Case {
        const char *what;
        const char *fun, *dll;
        int funLength, dllLength;
    };
    const Case cases[] = {{"both given", "OnArrive", "EXITS", 8, 5}, {"both empty", "", "", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::strcpy(wb.szWBUsrFun, c.fun);
        std::strcpy(wb.szWBUsrDLL, c.dll);
        CREATEWORKBASKETDATA b{CREATEWORKBASKETDATA_SIZE, &s, &wb, nullptr, &rc};
        ASSERT_EQ(CreateWorkBasket(&b), 0);
        EXPECT_EQ(rc.usParam, 1);
        auto *id = Take<char>(rc.ulParam1);
        ASSERT_NE(id, nullptr);
        const std::string newId = id;
        std::free(id);
        EXPECT_EQ(newId.size(), 16u);
        EXPECT_NE(newId, "NullBlob");

        auto sent = Sent();
        // Two requests are needed, because the access list's item id from the first answer goes
        // into the orders of the second.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(CodesOf(sent[0]), Codes{kStat});
        EXPECT_TRUE(sent[0][0].Has("CLAIMSACL"));
        ASSERT_EQ(CodesOf(sent[1]), (Codes{kStore, kValues, kItemAttrs}));
        const Order &values = sent[1][1];
        EXPECT_TRUE(values.Has(newId));
        EXPECT_EQ(ValueLength(values, 4), 6);
        // An empty exit stays in the order with length 0, so the expected value is 0 and not -1.
        // Given exits have their text length: "OnArrive" 8 and "EXITS" 5.
        EXPECT_EQ(ValueLength(values, 8), c.funLength);
        EXPECT_EQ(ValueLength(values, 9), c.dllLength);
        EXPECT_TRUE(sent[1][2].Has("KQZ$WB" + newId)) << "the name is the prefix and the new id";
        EXPECT_TRUE(sent[1][2].Has(kAclItem));
    }
}

TEST_F(WfOps, ModifyWorkBasketChangesTheValuesAloneAndLeavesTheAccessList)
{
    char id[FM_ITEMID_SIZE];
    std::strcpy(id, kBasketA);
    // The record names another access list to show that a change ignores it: no query looks it up
    // and the name doesn't appear in the order sent.
    WORKBASKETINFOSTRUCT wb = Basket("Renamed", "ANOTHERACL");
    MODIFYWORKBASKETDATA b{MODIFYWORKBASKETDATA_SIZE, &s, id, &wb, nullptr, &rc};
    ASSERT_EQ(ModifyWorkBasket(&b), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(CodesOf(sent[0]), Codes{kValues});
    EXPECT_TRUE(sent[0][0].Has(kBasketA));
    EXPECT_FALSE(sent[0][0].Has("ANOTHERACL"));
    EXPECT_EQ(ValueLength(sent[0][0], 4), 7);

    // The same block is used again with one thing broken at a time. The id is put back before the
    // name is emptied, as otherwise the missing id could hide the missing name.
    b.pWBitemID = nullptr;
    EXPECT_EQ(ModifyWorkBasket(&b), FM_RC_NO_WB_ID);
    b.pWBitemID = id;
    wb.szWorkBasketName[0] = '\0';
    EXPECT_EQ(ModifyWorkBasket(&b), FM_RC_NO_WB_NAME);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(WfOps, DeleteWorkBasketLooksAtItsItemsFirstThenLinksThenSuspendedItems)
{
    struct Case {
        const char *what;
        long items, links, awaiting;
        USHORT code;
    };
    const Case cases[] = {
        {"items, links and awaiting items", 3, 2, 1, FM_RC_WB_HOLDS_ITEMS},
        {"links and awaiting items", 0, 2, 1, FM_RC_WB_LINKED},
        {"awaiting items", 0, 0, 1, FM_RC_WB_AWAITED},
        {"nothing left", 0, 0, 0, 0},
    };
    char id[FM_ITEMID_SIZE];
    std::strcpy(id, kBasketA);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The index picks the question: order 0 counts the items in the basket, order 1 lists its
        // links as rows, order 2 counts the suspended items that wait for it. The links are rows,
        // so a number of 2 is given as two equal ids.
        answer = [&](uint16_t code, uint16_t index) -> Bytes {
            if (code != kStat)
                return {};
            if (index == 1)
                return IdRows(std::vector<std::string>(static_cast<size_t>(c.links), kFlow));
            return Count(index == 0 ? c.items : c.awaiting);
        };
        DELETEWORKBASKETDATA b{DELETEWORKBASKETDATA_SIZE, &s, id, nullptr, &rc};
        EXPECT_EQ(DeleteWorkBasket(&b), c.code);
        auto sent = Sent();
        // The three questions go out together whatever the first answer is, and the discard
        // follows in a second request only when none of them found anything. With 3 items, 2 links
        // and 1 waiting item the code is the one for items, which fixes the precedence.
        ASSERT_EQ(sent.size(), c.code == 0 ? 2u : 1u);
        EXPECT_EQ(CodesOf(sent[0]), (Codes{kStat, kStat, kStat}));
        if (c.code == 0) {
            EXPECT_EQ(CodesOf(sent[1]), Codes{kDiscard});
            EXPECT_TRUE(sent[1][0].Has(kBasketA));
        }
    }
    DELETEWORKBASKETDATA b{DELETEWORKBASKETDATA_SIZE, &s, nullptr, nullptr, &rc};
    EXPECT_EQ(DeleteWorkBasket(&b), FM_RC_NO_WB_ID);
}

// ---- work-flow definitions -----------------------------------------------------------------

WFINFOSTRUCT Flow(USHORT usDisposition, char *pIds, USHORT usIds)
{
    // The record just borrows the id array, so the caller has to keep it alive during the call. A
    // count without an array is possible on purpose, for the test of that refusal.
    WFINFOSTRUCT wf{};
    wf.cbStruct = WFINFOSTRUCT_STRUCT;
    std::strcpy(wf.szWorkFlowName, "Claims");
    std::strcpy(wf.chAccessListName, "CLAIMSACL");
    wf.cmdHistoryLogDisposition = usDisposition;
    wf.pWbIds = pIds;
    wf.usNbrWbIds = usIds;
    return wf;
}

TEST_F(WfOps, CreateWorkFlowStoresOnlyWhenEveryListedBasketIsABasket)
{
    char ids[2 * FM_ITEMID_SIZE] = {};
    std::strcpy(ids, kBasketA);
    std::strcpy(ids + FM_ITEMID_SIZE, kBasketB);
    struct Case {
        const char *what;
        USHORT usIds;
        std::vector<int> types;
        USHORT code;
        Codes first, second;
    };
    const Case cases[] = {
        {"no baskets: no type query, no links", 0, {}, 0, {kStat}, {kStore, kValues, kItemAttrs}},
        {"two baskets", 2, {4}, 0, {kStat, kDyn}, {kStore, kValues, kItemAttrs, kLink, kLink}},
        {"a document among them", 2, {1, 4}, FM_RC_NOT_A_WORKBASKET, {kStat, kDyn}, {}},
        {"only documents", 2, {1}, FM_RC_NOT_A_WORKBASKET, {kStat, kDyn}, {}},
        {"no such items", 2, {}, FM_RC_NOT_A_WORKBASKET, {kStat, kDyn}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The listed baskets are judged by the kinds of item found. The single kind 4 is accepted;
        // 1 and 4 together, 1 alone and no kind at all are refused, so neither "one basket is
        // among them" nor "nothing wrong was found" is enough.
        answer = [&](uint16_t code, uint16_t) -> Bytes {
            if (code == kStat)
                return IdRows({kAclItem});
            if (code == kDyn)
                return Types(c.types);
            return {};
        };
        // The ids are handed over in the block's own field, while the record carries only their
        // count and a null pointer.
        WFINFOSTRUCT wf = Flow(2, nullptr, c.usIds);
        CREATEWORKFLOWDATA b{CREATEWORKFLOWDATA_SIZE, &s, &wf, c.usIds ? ids : nullptr, nullptr, &rc};
        EXPECT_EQ(CreateWorkFlow(&b), c.code);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), c.second.empty() ? 1u : 2u);
        EXPECT_EQ(CodesOf(sent[0]), c.first);
        if (c.code != 0) {
            EXPECT_EQ(rc.ulParam1, 0u);
            continue;
        }
        auto *id = Take<char>(rc.ulParam1);
        ASSERT_NE(id, nullptr);
        const std::string newId = id;
        std::free(id);
        ASSERT_EQ(CodesOf(sent[1]), c.second);
        EXPECT_TRUE(sent[1][0].Has(kAclItem)) << "stored under the access list";
        EXPECT_TRUE(sent[1][2].Has("KQZ$WF" + newId));
        if (c.usIds != 0) {
            // Both ids are checked by one query, as a quoted list in the order given.
            EXPECT_TRUE(sent[0][1].Has(std::string("'") + kBasketA + "', '" + kBasketB + "'"));
            // Links are numbered from 1 in five digits, following the caller's list. Reading a
            // flow sorts by these numbers, so they are what keeps the order of its baskets.
            EXPECT_TRUE(sent[1][3].Has(kBasketA) && sent[1][3].Has("00001"));
            EXPECT_TRUE(sent[1][4].Has(kBasketB) && sent[1][4].Has("00002"));
        }
    }
}

TEST_F(WfOps, CreateWorkFlowRefusesABadRecordBeforeSending)
{
    struct Case {
        const char *what;
        WFINFOSTRUCT wf;
        USHORT code;
    };
    const Case cases[] = {
        {"baskets counted, none given", Flow(1, nullptr, 1), FM_RC_WB_IDS_MISSING},
        {"disposition 0", Flow(0, nullptr, 0), FM_RC_BAD_HISTORY_DISP},
        {"disposition 3", Flow(3, nullptr, 0), FM_RC_BAD_HISTORY_DISP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WFINFOSTRUCT wf = c.wf;
        CREATEWORKFLOWDATA b{CREATEWORKFLOWDATA_SIZE, &s, &wf, nullptr, nullptr, &rc};
        EXPECT_EQ(CreateWorkFlow(&b), c.code);
        EXPECT_TRUE(Sent().empty());
    }
    // With a valid record the access list is the next thing to be looked up. It isn't found, so
    // the call ends after that one request and stores nothing.
    answer = [](uint16_t code, uint16_t) { return code == kStat ? IdRows({}) : Bytes{}; };
    WFINFOSTRUCT wf = Flow(1, nullptr, 0);
    CREATEWORKFLOWDATA b{CREATEWORKFLOWDATA_SIZE, &s, &wf, nullptr, nullptr, &rc};
    EXPECT_EQ(CreateWorkFlow(&b), FM_RC_WF_ACL_NOT_FOUND);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(WfOps, ModifyWorkFlowLeavesTheFlowsBasketsAsTheyWere)
{
    // The record below lists a basket, so the missing link orders in the second request show that
    // the list is ignored rather than empty.
    char ids[FM_ITEMID_SIZE] = {};
    std::strcpy(ids, kBasketB);
    char id[FM_ITEMID_SIZE];
    std::strcpy(id, kFlow);
    struct Case {
        const char *what;
        bool fFlow, fAcl;
        USHORT code;
    };
    const Case cases[] = {
        {"found", true, true, 0},
        {"no such flow", false, true, FM_RC_WF_UNKNOWN},
        {"no such access list", true, false, FM_RC_WF_ACL_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Order 0 looks for the flow's item by its name, the prefix and its id, and order 1 for
        // the access list. Both are sent in one request, so the second is asked even when the flow
        // doesn't exist.
        answer = [&](uint16_t code, uint16_t index) -> Bytes {
            if (code != kStat)
                return {};
            return index == 0 ? IdRows(c.fFlow ? std::vector<std::string>{kFlow} : std::vector<std::string>{})
                              : IdRows(c.fAcl ? std::vector<std::string>{kAclItem} : std::vector<std::string>{});
        };
        WFINFOSTRUCT wf = Flow(1, ids, 1);
        MODIFYWORKFLOWDATA b{MODIFYWORKFLOWDATA_SIZE, &s, id, &wf, nullptr, &rc};
        EXPECT_EQ(ModifyWorkFlow(&b), c.code);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), c.code == 0 ? 2u : 1u);
        ASSERT_EQ(CodesOf(sent[0]), (Codes{kStat, kStat}));
        EXPECT_TRUE(sent[0][0].Has(std::string("KQZ$WF") + kFlow));
        if (c.code == 0) {
            EXPECT_EQ(CodesOf(sent[1]), (Codes{kValues, kItemAttrs})) << "no links";
            EXPECT_TRUE(sent[1][1].Has(kAclItem));
        }
    }
    // The disposition is checked before either lookup, so a value out of range sends nothing.
    WFINFOSTRUCT wf = Flow(5, ids, 1);
    MODIFYWORKFLOWDATA b{MODIFYWORKFLOWDATA_SIZE, &s, id, &wf, nullptr, &rc};
    EXPECT_EQ(ModifyWorkFlow(&b), FM_RC_BAD_HISTORY_DISP);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(WfOps, DeleteWorkFlowIsRefusedWhileTheFlowHoldsItems)
{
    char id[FM_ITEMID_SIZE];
    std::strcpy(id, kFlow);
    struct Case {
        const char *what;
        long items;
        bool fFlow;
        USHORT code;
    };
    const Case cases[] = {
        {"items", 2, true, FM_RC_WF_HOLDS_ITEMS},
        {"no such flow", 0, false, FM_RC_WF_UNKNOWN},
        {"empty", 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Order 0 counts the items in the flow and order 1 looks for the flow itself. An unknown
        // flow also counts 0 items, so the count alone couldn't tell it from an empty one.
        answer = [&](uint16_t code, uint16_t index) -> Bytes {
            if (code != kStat)
                return {};
            return index == 0 ? Count(c.items)
                              : IdRows(c.fFlow ? std::vector<std::string>{kFlow} : std::vector<std::string>{});
        };
        DELETEWORKFLOWDATA b{DELETEWORKFLOWDATA_SIZE, &s, id, nullptr, &rc};
        EXPECT_EQ(DeleteWorkFlow(&b), c.code);
        auto sent = Sent();
        // The discard needs both answers and so goes in a second request; a refused call stops
        // after the first and leaves the flow as it was.
        ASSERT_EQ(sent.size(), c.code == 0 ? 2u : 1u);
        EXPECT_EQ(CodesOf(sent[0]), (Codes{kStat, kStat}));
        if (c.code == 0) {
            EXPECT_EQ(CodesOf(sent[1]), Codes{kDiscard});
        }
    }
}

} // namespace
