// Content classes, object servers, collections and national languages
// through their public entries over the library client's stand-in for the
// request daemon: the session is logged on for real, the stand-in answers
// each order as the test shapes it, and the test reads back what each call
// handed over.
#include "kqzapi.h"
#include "kqzfmadmin.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmsess.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include "fipfakeorders.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);

namespace {

using kqz::fmtest::Bytes;
using kqz::ls::OrderCode;

using kqz::fiptest::Code;
using kqz::fiptest::kOrderHeader;
using kqz::fiptest::LogonReply;
using kqz::fiptest::Order;
using kqz::fiptest::Registered;
// A second name for the function that splits a request into its orders.
constexpr auto &OrdersOf = kqz::fiptest::OrdersButEnd;

// The define-object-server order: its eight change bits after the action and
// the two names.
constexpr size_t kOffObjServMask = kOrderHeader + 1 + 26 + 26, kObjServMaskBits = 8;

// The operations under the names they are registered by; the public entries reach them through
// this binding, so an entry tested here needs its operation in the table.
const std::vector<Registered> kOperations = {
    {"Logon", Logon},
    {"Logoff", Logoff},
    {"AddContentClass", AddContentClass},
    {"ModifyContentClass", ModifyContentClass},
    {"DeleteContentClass", DeleteContentClass},
    {"ListContentClasses", ListContentClasses},
    {"DefineObjServ", DefineObjServ},
    {"ListObjServ", ListObjServ},
    {"DefineObjServColl", DefineObjServColl},
    {"ListObjServColl", ListObjServColl},
    {"DefineNatLang", DefineNatLang},
    {"ListNatLang", ListNatLang},
};

// Fills with blanks up to n characters, and cuts a longer text to n, so a fixed-width field can
// never push the next one out of place.
std::string Pad(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}
// A right-aligned decimal: Num(7, 11) is ten blanks and "7". The width is a minimum; the buffer of
// 16 holds the widest field used here, 11, with its terminator.
std::string Num(long n, size_t width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%*ld", static_cast<int>(width), n);
    return buf;
}
// Two bytes, low byte first: 4097 (0x1001) becomes 01 10.
std::string Word(size_t n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
}

// A content class as the view search answers it: id, number, name, the
// description's null indicator and its text with its length word.
struct CcRow {
    std::string id;
    int number;
    std::string name;
    std::string desc;
};
Bytes ViewSearchReply(const std::vector<CcRow> &rows)
{
    // Fixed widths up to the last column, whose 2 + 254 bytes are the length word and the longest
    // text.
    const std::vector<kqz::fmtest::Column> columns = {
        {"ITEMID", 16}, {"ATTR1", 6}, {"ATTR2", 8}, {"NULL3", 1}, {"ATTR3", 2 + 254}};
    std::vector<Bytes> texts;
    // The length word counts its own two bytes: for "system" it is 8. An empty description goes
    // out as a value of length 2 with the indicator "0", not as a null. Number 12 travels as four
    // blanks and "12", TIFF with four blanks behind it.
    for (const CcRow &r : rows)
        texts.push_back(kqz::fmtest::Text(Pad(r.id, 16) + Num(r.number, 6) + Pad(r.name, 8) + "0" +
                                          Word(r.desc.size() + 2) + r.desc));
    return kqz::fmtest::QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch), columns, texts);
}

// One row of one column of the width given.
Bytes WideRows(const std::vector<std::string> &rows, uint16_t cbRow)
{
    // The rows are passed as they are, so each must already be cbRow bytes long; the row makers
    // below see to that.
    std::vector<Bytes> texts;
    for (const std::string &r : rows)
        texts.push_back(kqz::fmtest::Text(r));
    return kqz::fmtest::QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"ROW", cbRow}}, texts);
}

// An object-server row of the text query.
constexpr uint16_t kObjServRow = 189;
std::string ObjServRow(int code, const std::string &name, const std::string &sysId)
{
    // The widths add up to kObjServRow: 6 + 26 + 26 + 4 + 8 + 11 + 26 + 6 + 1 + 11 + 64 = 189. A
    // field changed here has to keep its width, or those behind it are read from the wrong place.
    // The list test expects the 1 before the "T" as the flags and 8080 as the port.
    std::string r = Num(code, 6) + Pad(name, 26) + Pad(sysId, 26) + Pad("TXN1", 4) + Pad("HLQ", 8) + Num(7, 11) +
                    Pad("2026-12-19-10.00.00.000000", 26) + Num(1, 6) + "T" + Num(8080, 11) + Pad("host.example", 64);
    return r;
}

// A collection row of the binary query.
constexpr uint16_t kCollRow = 34 + 2 + 44;
std::string CollRow(int server, int code, const std::string &name)
{
    // 2 + 2 + 4 + 26 bytes make the 34 before the name's length word. For "CBR.CLLCT001" that word
    // is 14, the 12 characters and itself; the blanks up to 44 lie beyond that length.
    return Word(server) + Word(code) + std::string(4, '\0') + std::string(26, ' ') + Word(name.size() + 2) +
           Pad(name, 44);
}

// A language row of the binary query.
constexpr uint16_t kLangRow = 3 + 2 + 32;
std::string LangRow(const std::string &code, const std::string &name)
{
    // A three-letter code, the length word and 32 characters. "English" has the word 9; a code of
    // another length would shift the rest of the row.
    return code + Word(name.size() + 2) + Pad(name, 32);
}

class AdminOverFake : public kqz::fiptest::LoggedOnOverFake {
protected:
    AdminOverFake() : LoggedOnOverFake(kOperations) {}

    void SetUp() override
    {
        LoggedOnOverFake::SetUp();
        // Set after the logon, so that the logon's own requests do not count as sent by the call
        // under test.
        mark = fake->requests.size();
    }
    Bytes Answer(uint16_t code, uint16_t) override
    {
        if (code == Code(OrderCode::kViewSearch)) {
            // The n-th search gets the n-th prepared view, and a search past the last one finds
            // nothing. New views therefore need searches put back to 0, or they would be passed
            // over.
            const size_t n = searches++;
            return ViewSearchReply(n < views.size() ? views[n] : std::vector<CcRow>{});
        }
        // Unlike the views, a query stays in force until it is replaced.
        if (code == Code(OrderCode::kStaticQuery) && query)
            return query();
        return {};
    }
    // The codes of the orders handed over since the mark, request by request.
    std::vector<std::vector<uint16_t>> Sent() const
    {
        std::vector<std::vector<uint16_t>> out;
        for (size_t i = mark; i < fake->requests.size(); ++i) {
            std::vector<uint16_t> codes;
            for (const Order &o : OrdersOf(fake->requests[i]))
                codes.push_back(o.code);
            out.push_back(codes);
        }
        return out;
    }
    // Looks at the last request whatever the mark is.
    std::vector<Order> LastOrders() const { return OrdersOf(fake->requests.back()); }
    static CONTENTCLASSINFO Class(const char *pszName, const char *pszDesc, USHORT usId = 0)
    {
        CONTENTCLASSINFO c{};
        c.cbStruct = CONTENTCLASSINFO_STRUCT;
        c.usContentClsID = usId;
        std::strcpy(c.szCCName, pszName);
        std::strcpy(c.szCCDesc, pszDesc);
        return c;
    }

    size_t mark = 0;
    std::vector<std::vector<CcRow>> views; // the answers of the view searches, in order
    size_t searches = 0;
    std::function<Bytes()> query;
};

constexpr uint16_t kSearch = Code(OrderCode::kViewSearch);
constexpr uint16_t kStore = Code(OrderCode::kStoreItem);
constexpr uint16_t kSetValues = Code(OrderCode::kSetAttrValues);

// ---- content classes ------------------------------------------------------------

TEST_F(AdminOverFake, AnAddedClassTakesTheNextNumberUnlessItsNameOrTheNumbersAreUsedUp)
{
    struct Case {
        const char *what;
        std::vector<CcRow> existing;
        const char *name;
        USHORT rc;
        USHORT id; // the caller's number after the call
    };
    // The next number is the highest in use plus one, but not below 4097: with only system class
    // 12 it is 4097, with 4097 and 4200 it is 4201. At 32767 there is none left and the caller's
    // number becomes 0. "INVOICE" is stored as eight characters with a trailing blank and still
    // counts as the same name; that refusal leaves 4096, one below the first user number.
    const Case cases[] = {
        {"the first user class", {{"SYS0000000000001", 12, "TIFF", "system"}}, "INVOICE", 0, 4097},
        {"the highest plus one",
         {{"ID00000000000001", 4097, "A", ""}, {"ID00000000000002", 4200, "B", ""}},
         "INVOICE",
         0,
         4201},
        {"a name the library keeps blank-padded", {{"ID00000000000001", 4097, "INVOICE", ""}}, "INVOICE", 8276, 4096},
        {"no number left", {{"ID00000000000001", 32767, "LAST", ""}}, "INVOICE", 8274, 0},
    };
    // A name that fills its field without a terminator is refused unsent.
    CONTENTCLASSINFO unended = Class("", "");
    std::memset(unended.szCCName, 'N', sizeof unended.szCCName);
    RCSTRUCT refused{};
    EXPECT_EQ(Qx3AddContentClass(h, &unended, nullptr, &refused), FM_RC_BAD_CC_RECORD);
    EXPECT_TRUE(Sent().empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One view for the first search. The look-up after the store goes past the end and gets an
        // empty reply, which tells the add that nobody else holds its number.
        views = {c.existing};
        searches = 0;
        mark = fake->requests.size();
        CONTENTCLASSINFO cc = Class(c.name, "Invoices of suppliers");
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3AddContentClass(h, &cc, nullptr, &rc), c.rc);
        EXPECT_EQ(cc.usContentClsID, c.id);
        const auto sent = Sent();
        if (c.rc != 0) {
            // Nothing is stored after a refusal.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], std::vector<uint16_t>{kSearch});
            continue;
        }
        EXPECT_EQ(rc.ulParam1, c.id);
        EXPECT_EQ(rc.usParam, 0);
        // Search, store, look-up. The item and its attribute values travel in one request, and the
        // look-up must follow in a later one: an add made by someone else after the search shows
        // only there.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1], (std::vector<uint16_t>{kStore, kSetValues}));
        EXPECT_EQ(sent[2], std::vector<uint16_t>{kSearch});
    }
}

TEST_F(AdminOverFake, AnAddWhoseNumberAnotherAddTookIsNumberedAgain)
{
    // Another administrator's add stores 4098 between this add's search and
    // its store: the look-up after the store finds it. Its item id sorts
    // after any the library client makes up, so this add takes the very next
    // number.
    views = {{{"ID00000000000001", 4097, "A", ""}},
             {{"ZZZZZZZZZZZZZZZZ", 4098, "OTHER", ""}},
             {{"ID00000000000001", 4097, "A", ""}, {"ZZZZZZZZZZZZZZZZ", 4098, "OTHER", ""}},
             {}};
    // The four views answer the searches in turn: 4097 is the highest, so 4098 is stored; the
    // look-up finds another item with 4098, so the own row is taken back; the new search shows
    // 4098 as the highest, so 4099 is stored; the last look-up is empty and the number stands.
    CONTENTCLASSINFO cc = Class("INVOICE", "");
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3AddContentClass(h, &cc, nullptr, &rc), 0);
    EXPECT_EQ(cc.usContentClsID, 4099);
    EXPECT_EQ(rc.ulParam1, 4099u);
    // Search, store, look-up, its own row taken back, search, store, look-up.
    const std::vector<std::vector<uint16_t>> expected = {{kSearch}, {kStore, kSetValues}, {kSearch}, {kSetValues},
                                                         {kSearch}, {kStore, kSetValues}, {kSearch}};
    EXPECT_EQ(Sent(), expected);
}

TEST_F(AdminOverFake, AnAddThatKeepsLosingItsNumberGivesUpAfterThreeRetries)
{
    // Two views for each of the four attempts: an empty search, which leads to 4097 each time, and
    // a look-up in which another item already has 4097. The ids have 16 characters, 15 and the
    // digit, as the id column does.
    for (int i = 0; i < 4; ++i) {
        views.push_back({});
        views.push_back({{"OTHERADMIN00000" + std::to_string(i), 4097, "OTHER", ""}});
    }
    CONTENTCLASSINFO cc = Class("INVOICE", "");
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3AddContentClass(h, &cc, nullptr, &rc), FM_RC_NO_CC_NUMBER_LEFT);
    EXPECT_EQ(cc.usContentClsID, 0);
    size_t stores = 0, takenBack = 0;
    for (const auto &r : Sent()) {
        // A comparison adds 1 or 0. A store is recognised by its two orders, a row taken back by
        // its single attribute order.
        stores += r.size() == 2;
        takenBack += r == std::vector<uint16_t>{kSetValues};
    }
    // The first attempt and three retries.
    EXPECT_EQ(stores, 4u);
    EXPECT_EQ(takenBack, 4u); // no row of a given-up add stays
}

TEST_F(AdminOverFake, ReservedModeStoresTheCallersNumberWithoutComparingNames)
{
    RCSTRUCT rc{};
    // The flag is read from the platform session behind the handle, so it is set there.
    static_cast<QX3SESSION *>(h->pPlatsession)->bOKVReserve = 1;
    // The same name is already stored; outside this mode the add would be refused for it.
    views = {{{"ID00000000000001", 4097, "INVOICE", ""}}};
    mark = fake->requests.size();
    CONTENTCLASSINFO cc = Class("INVOICE", "", 17);
    ASSERT_EQ(Qx3AddContentClass(h, &cc, nullptr, &rc), 0);
    EXPECT_EQ(cc.usContentClsID, 17);
    EXPECT_EQ(rc.ulParam1, 17u);
    EXPECT_EQ(Sent().size(), 2u); // the number is the caller's: no look-up
}

TEST_F(AdminOverFake, ListsTheRangeAskedForWithNamesAndDescriptionsTrimmed)
{
    RCSTRUCT rc{};
    // An unknown type is refused before the search, so searches is still 0 for the view set next.
    EXPECT_EQ(Qx3ListContentClasses(h, 3, nullptr, &rc), FM_RC_BAD_CC_LIST_TYPE);
    EXPECT_TRUE(Sent().empty());

    views = {{}};
    // An empty range is an error for this call, where the lists of servers and languages report
    // success.
    EXPECT_EQ(Qx3ListContentClasses(h, FM_CC_LIST_USER, nullptr, &rc), FM_RC_NO_CONTENT_CLASSES);
    EXPECT_EQ(rc.usParam, 0);

    // One description with trailing blanks, to be trimmed, and one of 60 characters, of which the
    // field takes the first 40.
    const std::string longDesc(60, 'd');
    views = {{{"ID00000000000001", 4097, "INV", "Invoices   "}, {"ID00000000000002", 4098, "LETTERS", longDesc}}};
    searches = 0;
    ASSERT_EQ(Qx3ListContentClasses(h, FM_CC_LIST_USER, nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
    EXPECT_EQ(list[0].cbStruct, CONTENTCLASSINFO_STRUCT);
    EXPECT_EQ(list[0].usContentClsID, 4097);
    EXPECT_STREQ(list[0].szCCName, "INV");
    EXPECT_STREQ(list[0].szCCDesc, "Invoices");
    EXPECT_EQ(std::string(list[1].szCCDesc), longDesc.substr(0, 40)); // cut to the field
    // The block belongs to the caller; list points into it and ends here.
    Free(rc.ulParam1);
}

TEST_F(AdminOverFake, ListSearchesCarryTheRangeOfTheirType)
{
    // The number of expression nodes follows the order's fixed values.
    struct Case {
        USHORT type;
        size_t nodes;
    };
    // The list of all classes carries no condition, and each of the two ranges carries three
    // nodes.
    for (const Case c : {Case{FM_CC_LIST_ALL, 0}, Case{FM_CC_LIST_SYSTEM, 3}, Case{FM_CC_LIST_USER, 3}}) {
        SCOPED_TRACE(c.type);
        // One row is enough, but there has to be one: an empty answer would make the call fail.
        views = {{{"ID00000000000001", 1, "A", ""}}};
        searches = 0;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3ListContentClasses(h, c.type, nullptr, &rc), 0);
        Free(rc.ulParam1);
        const std::vector<Order> orders = LastOrders();
        ASSERT_EQ(orders.size(), 1u);
        const std::string &o = orders[0].bytes;
        // Checked first, since the count is read from the two bytes just before
        // LS_CL_1965_ENTRIES.
        ASSERT_GT(o.size(), LS_CL_1965_ENTRIES);
        EXPECT_EQ(kqz::bytes::GetLe16(reinterpret_cast<const uint8_t *>(o.data()) + LS_CL_1965_ENTRIES - 2), c.nodes);
    }
}

TEST_F(AdminOverFake, ModifyAndDeleteFindTheClassByItsNumber)
{
    RCSTRUCT rc{};
    views = {{}};
    CONTENTCLASSINFO cc = Class("INV", "New", 4097);
    // The class is looked for before anything is written, so an unknown number costs one search
    // and no change.
    EXPECT_EQ(Qx3ModifyContentClass(h, &cc, nullptr, &rc), FM_RC_NO_CONTENT_CLASS);
    EXPECT_EQ(Sent().size(), 1u);

    struct Case {
        const char *what;
        const char *name;
        USHORT rc;
    };
    const Case cases[] = {
        {"a short name matches the stored blank-padded one", "INV", 0},
        {"another name", "LETTERS", FM_RC_CC_NAME_MISMATCH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        views = {{{"ID00000000000001", 4097, "INV     ", "Old"}}};
        searches = 0;
        mark = fake->requests.size();
        cc = Class(c.name, "", 4097);
        EXPECT_EQ(Qx3ModifyContentClass(h, &cc, nullptr, &rc), c.rc);
        // A match is the search and the change; a mismatch stops after the search.
        EXPECT_EQ(Sent().size(), c.rc == 0 ? 2u : 1u);
    }

    // Number 0 is refused by itself; it is never searched for.
    EXPECT_EQ(Qx3DeleteContentClass(h, 0, nullptr, &rc), FM_RC_CC_NUMBER_ZERO);
    views = {{{"ID00000000000001", 4097, "INV", ""}}};
    searches = 0;
    mark = fake->requests.size();
    ASSERT_EQ(Qx3DeleteContentClass(h, 4097, nullptr, &rc), 0);
    // The class is removed by an attribute order on the item that the search found.
    const std::vector<std::vector<uint16_t>> expected = {{kSearch}, {kSetValues}};
    EXPECT_EQ(Sent(), expected);
}

// The library's content classes as a stand-in keeps them for sessions that
// add at once: the view searches answer from its rows, the attribute orders
// add and take back rows.
class Catalogue {
public:
    Bytes Answer(uint16_t code, const std::string &order)
    {
        // Two sessions add from two threads, so each order is answered with the rows held still. A
        // search and the store after it are separate calls, though, and the other session can come
        // in between: that is the race the test wants.
        std::lock_guard lk(lock_);
        const auto *o = reinterpret_cast<const uint8_t *>(order.data());
        if (code == kSearchCode) {
            // A search too short to hold a first value is answered with nothing instead of being
            // read past its end.
            if (order.size() < kSearchValues + 2)
                return {};
            const uint16_t nodes = kqz::bytes::GetLe16(o + LS_CL_1965_ENTRIES - 2);
            const uint16_t number = kqz::bytes::GetLe16(o + kSearchValues);
            std::vector<CcRow> out;
            for (const CcRow &r : rows_)
                if (nodes != 1 || r.number == number)
                    out.push_back(r);
            return ViewSearchReply(out);
        }
        if (code == kSetCode && order.size() > kSetItemId + kItemIdChars) {
            const std::string id = order.substr(kSetItemId, kItemIdChars);
            // A delete drops the row by its item id, so a session that takes its row back cannot
            // hit the other's row with the same number. Other actions add a row with the number in
            // the first value; its name is a fixed "C", which no class of the test is called, so
            // no add is refused for its name.
            if (o[kSetAction] == kDeleteAction)
                std::erase_if(rows_, [&](const CcRow &r) { return r.id == id; });
            else if (order.size() >= kSetValues + 2)
                rows_.push_back({id, kqz::bytes::GetLe16(o + kSetValues), "C", ""});
        }
        return {};
    }
    std::vector<CcRow> Rows()
    {
        // The copy is made under the lock; the caller can then walk it freely.
        std::lock_guard lk(lock_);
        return rows_;
    }

private:
    static constexpr uint16_t kSearchCode = Code(OrderCode::kViewSearch), kSetCode = Code(OrderCode::kSetAttrValues);
    // The first value of a view search, and the action, item id and first
    // value of an attribute order.
    static constexpr size_t kSearchValues = LS_CL_1965_VALBYTES + 2;
    static constexpr size_t kSetAction = kOrderHeader, kSetItemId = kOrderHeader + 1,
                            kSetValues = LS_CL_1954_VALBYTES + 2;
    // The action travels as a digit from "0" (add).
    static constexpr uint8_t kDeleteAction = '2';
    static constexpr size_t kItemIdChars = 16;
    // Guards rows_.
    std::mutex lock_;
    // The seed holds 4097, so the first number given out is 4098.
    std::vector<CcRow> rows_{{"ID00000000000001", 4097, "SEED", ""}};
};

TEST_F(AdminOverFake, TwoSessionsAddingAtOnceBothSucceedWithDifferentNumbers)
{
    // The stand-in's hook sees the orders of a request one by one: it keeps
    // the request's bytes to find each order's.
    Catalogue catalogue;
    // The second logon needs logon replies; the hook for the catalogue replaces this one only
    // after it.
    fake->replyOf = LogonReply;
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiLogon("LIBRARY", "APP", "bob", "Secret2", nullptr, nullptr, nullptr, 0, nullptr, &rc), 0);
    auto *other = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    // The block is freed here only when FmTakeResultBlock accepts it.
    if (void *info = reinterpret_cast<void *>(rc.ulParam2); info && FmTakeResultBlock(info))
        std::free(info);
    fake->replyOf = [&](uint16_t code, uint16_t index) -> Bytes {
        // The index picks the order within the request; one past the orders listed gets an empty
        // reply.
        const std::vector<Order> orders = OrdersOf(fake->requests.back());
        return index < orders.size() ? catalogue.Answer(code, orders[index].bytes) : Bytes{};
    };

    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const std::string na = "A" + std::to_string(round), nb = "B" + std::to_string(round);
        CONTENTCLASSINFO a = Class(na.c_str(), ""), b = Class(nb.c_str(), "");
        RCSTRUCT rcA{}, rcB{};
        LONG resultA = -1, resultB = -1;
        // The thread works on a and rcA alone, and the join comes before they are read. Both
        // results start at -1, so a call that did not set its result could not pass for a success.
        std::thread t([&] { resultA = Qx3AddContentClass(h, &a, nullptr, &rcA); });
        resultB = Qx3AddContentClass(other, &b, nullptr, &rcB);
        t.join();
        ASSERT_EQ(resultA, 0) << "round " << round;
        ASSERT_EQ(resultB, 0) << "round " << round;
        EXPECT_NE(a.usContentClsID, b.usContentClsID);
    }
    // Every stored number is one class's.
    const std::vector<CcRow> rows = catalogue.Rows();
    // The seed and two rows for each of the 20 rounds, 41 in all. A row not taken back after a
    // lost number would make it more, and one lost would make it fewer.
    ASSERT_EQ(rows.size(), 1u + 2 * kRounds);
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_NE(rows[i].number, rows[j].number);

    // The hook refers to the catalogue, a local of this test, so it is removed before the
    // catalogue ends; the logoff is then answered without it.
    fake->replyOf = nullptr;
    EXPECT_EQ(ZarUdiLogoff(other, nullptr, &rc), 0);
}

// ---- object servers, collections, languages --------------------------------------

TEST_F(AdminOverFake, ObjectServerListLeavesOutTheReservedServer)
{
    RCSTRUCT rc{};
    // With the reserved server as the single row the call still succeeds with usParam 1, but there
    // is no block: address and count are 0, and nothing is to be freed.
    query = [] { return WideRows({ObjServRow(0, "OBJSERV0", "")}, kObjServRow); };
    ASSERT_EQ(Qx3ListObjServ(h, nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);

    query = [] {
        // Code 0 marks the reserved server: three rows arrive, two are handed over, and the first
        // record is that of code 3.
        return WideRows({ObjServRow(0, "OBJSERV0", ""), ObjServRow(3, "OS3", "SYS3"), ObjServRow(4, "OS4", "S4")},
                        kObjServRow);
    };
    ASSERT_EQ(Qx3ListObjServ(h, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *list = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
    EXPECT_EQ(list[0].ulStruct, OBJSERVINFOSTRUCT_STRUCT);
    EXPECT_EQ(list[0].sObjServCode, 3);
    EXPECT_STREQ(list[0].szObjServName, "OS3");
    EXPECT_STREQ(list[0].szSysID, "SYS3");
    EXPECT_STREQ(list[0].szTxnName, "TXN1");
    EXPECT_STREQ(list[0].szHlqName, "HLQ");
    EXPECT_EQ(list[0].chConnType, 'T');
    EXPECT_EQ(list[0].ulPort, 8080u);
    EXPECT_EQ(list[0].usObjServFlags, 1);
    EXPECT_STREQ(list[0].szInetAddr, "host.example");
    EXPECT_EQ(list[1].sObjServCode, 4);
    Free(rc.ulParam1);
}

TEST_F(AdminOverFake, CollectionAndLanguageListsReadTheirRows)
{
    RCSTRUCT rc{};
    // The collection under server code 0 is dropped, so the count is 1 and the first record is the
    // second row.
    query = [] { return WideRows({CollRow(0, 1, "RESERVED"), CollRow(3, 5, "CBR.CLLCT001")}, kCollRow); };
    char server[] = "OS3";
    ASSERT_EQ(Qx3ListObjServColl(h, server, nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *coll = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
    EXPECT_EQ(coll[0].cbStruct, COLLINFOSTRUCT_STRUCT);
    EXPECT_EQ(coll[0].sSMSCollCode, 5);
    EXPECT_EQ(coll[0].sCollObjServCode, 3);
    EXPECT_STREQ(coll[0].szSMSCollName, "CBR.CLLCT001");
    Free(rc.ulParam1);

    query = [] { return WideRows({}, kLangRow); };
    ASSERT_EQ(Qx3ListNatLang(h, nullptr, &rc), 0);
    // An empty language list is a success with usParam 0; the server list reports 1 in that case.
    EXPECT_EQ(rc.usParam, 0);
    EXPECT_EQ(rc.ulParam2, 0u);

    query = [] { return WideRows({LangRow("ENU", "English"), LangRow("DEU", "Deutsch")}, kLangRow); };
    ASSERT_EQ(Qx3ListNatLang(h, nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *lang = reinterpret_cast<const NATLANGSINFOSTRUCT *>(rc.ulParam1);
    EXPECT_EQ(lang[0].ulStruct, NATLANGSINFOSTRUCT_STRUCT);
    EXPECT_STREQ(lang[0].szLanguageCode, "ENU");
    EXPECT_STREQ(lang[1].szLanguageName, "Deutsch");
    Free(rc.ulParam1);
}

// The change bits of the object-server order the operation sends.
std::string MaskOf(const Order &o)
{
    // One character, "0" or "1", for each bit, so the text compares directly with the cases below.
    return o.bytes.substr(kOffObjServMask, kObjServMaskBits);
}

TEST_F(AdminOverFake, ObjectServerChangeSetsOnlyTheBitsOfWhatItGives)
{
    char name[] = "os3", sysId[] = "SYS9", inet[] = "h";
    struct Case {
        const char *what;
        USHORT action;
        char *sysId;
        ULONG connType, port;
        char *inet;
        const char *bits; // bit 0 first
    };
    // Each change here has bit 4 set, even one that gives nothing new; the system identifier adds
    // bit 1, and connection type, address and port together add bits 5 to 7. An add sets bit 0
    // alone, however many fields it gives.
    const Case cases[] = {
        {"only the system id", FM_DEFINE_CHANGE, sysId, 0, 0, nullptr, "01001000"},
        {"port and connection type 0 are no change", FM_DEFINE_CHANGE, nullptr, 0, 0, nullptr, "00001000"},
        {"connection type, address, port", FM_DEFINE_CHANGE, nullptr, 'T', 9, inet, "00001111"},
        {"an add", FM_DEFINE_ADD, sysId, 'T', 9, inet, "10000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DFNOBJSERVDATA d{};
        RCSTRUCT rc{};
        d.cbStruct = DFNOBJSERVDATA_SIZE;
        // The operation is called directly, without its public entry, so the block takes the
        // platform session itself and not the handle.
        d.pSession = static_cast<QX3SESSION *>(h->pPlatsession);
        d.pszObjectServerName = name;
        d.pszSysID = c.sysId;
        d.ulConnType = c.connType;
        d.ulPort = c.port;
        d.pszInetAddr = c.inet;
        d.usOSAction = c.action;
        d.pRC = &rc;
        ASSERT_EQ(DefineObjServ(&d), 0);
        const std::vector<Order> orders = LastOrders();
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(MaskOf(orders[0]), c.bits);
        // The name goes upper-cased; the caller's stays as it was.
        EXPECT_NE(orders[0].bytes.find("OS3"), std::string::npos);
        EXPECT_STREQ(name, "os3");
    }
}

TEST_F(AdminOverFake, DefineCallsRefuseBadArgumentsBeforeSendingAnything)
{
    char server[] = "os3", coll[] = "coll", code[] = "ENU", unknown[] = "XYZ", lname[] = "English", empty[] = "";
    OBJSERVINFOSTRUCT os{};
    os.ulStruct = OBJSERVINFOSTRUCT_STRUCT;
    std::strcpy(os.szObjServName, "OS3");
    struct Case {
        const char *what;
        // Each call captures the arrays above by reference, so the cases work on the same names.
        std::function<LONG(RCSTRUCT *)> call;
        USHORT rc;
    };
    // Each case is wrong in one respect, except the last: there code and name are bad as well, and
    // the action must still be what is reported.
    const Case cases[] = {
        {"object-server action 4", [&](RCSTRUCT *rc) { return Qx3DefineObjServ(h, &os, nullptr, 4, nullptr, rc); },
         FM_RC_BAD_OS_ACTION},
        {"collection action 5",
         [&](RCSTRUCT *rc) { return Qx3DefineObjServColl(h, 5, server, coll, nullptr, nullptr, rc); },
         FM_RC_BAD_OS_ACTION},
        {"rename without a new name",
         [&](RCSTRUCT *rc) { return Qx3DefineObjServColl(h, FM_DEFINE_CHANGE, server, coll, nullptr, nullptr, rc); },
         FM_RC_NO_NEW_COLL_NAME},
        {"a code not in the list",
         [&](RCSTRUCT *rc) { return Qx3DefineNatLang(h, FM_DEFINE_ADD, unknown, lname, nullptr, rc); },
         FM_RC_BAD_LANGUAGE_CODE},
        {"an empty name, even for a delete",
         [&](RCSTRUCT *rc) { return Qx3DefineNatLang(h, FM_DEFINE_DELETE, code, empty, nullptr, rc); },
         FM_RC_NO_LANGUAGE_NAME},
        {"language action 4 whatever else is wrong",
         [&](RCSTRUCT *rc) { return Qx3DefineNatLang(h, 4, unknown, empty, nullptr, rc); }, FM_RC_BAD_LANGUAGE_ACTION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Moved up for each case, so that an order sent by mistake shows under the case that sent
        // it.
        mark = fake->requests.size();
        RCSTRUCT rc{};
        EXPECT_EQ(c.call(&rc), c.rc);
        EXPECT_EQ(rc.ulRC, c.rc);
        EXPECT_TRUE(Sent().empty());
    }
    // The collection call leaves the caller's names upper-cased.
    char newColl[] = "coll2";
    RCSTRUCT rc{};
    // The same server and collection go through once a new name is given, which shows that the
    // refusal above was for the missing name.
    ASSERT_EQ(Qx3DefineObjServColl(h, FM_DEFINE_CHANGE, server, coll, newColl, nullptr, &rc), 0);
    EXPECT_STREQ(server, "OS3");
    EXPECT_STREQ(coll, "COLL");
    EXPECT_STREQ(newColl, "COLL2");
    EXPECT_EQ(LastOrders().at(0).code, Code(OrderCode::kDefSms));
    // ENU is a listed code, so the add that was refused for XYZ is now sent.
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_ADD, code, lname, nullptr, &rc), 0);
    EXPECT_EQ(LastOrders().at(0).code, Code(OrderCode::kDefNlsLanguage));
}

// ---- the entries' checks ----------------------------------------------------------

TEST_F(AdminOverFake, EntriesRefuseMissingArgumentsAndBadSessionsBeforeDispatch)
{
    // An address in the first page, which no program maps.
    static constexpr uintptr_t kUnreadable = 16;
    char name[] = "OS3";
    struct Case {
        const char *what;
        // The session is a parameter and not captured, because each call is made twice: on the
        // valid session, and on one that was never registered.
        std::function<LONG(SIMSESSION *, RCSTRUCT *)> call;
        USHORT rc;
    };
    const Case cases[] = {
        {"modify without a record",
         [](SIMSESSION *s, RCSTRUCT *rc) { return Qx3ModifyContentClass(s, nullptr, nullptr, rc); },
         FM_RC_BAD_CC_RECORD},
        {"add without a record",
         [](SIMSESSION *s, RCSTRUCT *rc) { return Qx3AddContentClass(s, nullptr, nullptr, rc); }, FM_RC_NO_CC_RECORD},
        {"object server without a record",
         [](SIMSESSION *s, RCSTRUCT *rc) { return Qx3DefineObjServ(s, nullptr, nullptr, 1, nullptr, rc); },
         FM_RC_BAD_OS_ARGUMENT},
        {"an object-server record that cannot be read",
         [](SIMSESSION *s, RCSTRUCT *rc) {
             // Not null, so a plain null check would let it through; the entry has to find out
             // that the record cannot be read and return a code, since a read at this address
             // would end the test program.
             return Qx3DefineObjServ(s, reinterpret_cast<OBJSERVINFOSTRUCT *>(kUnreadable), nullptr, 1, nullptr, rc);
         },
         FM_RC_BAD_OS_ARGUMENT},
        {"a content-class record that cannot be read",
         [](SIMSESSION *s, RCSTRUCT *rc) {
             // Differs from the null record above, which has a code of its own: FM_RC_NO_CC_RECORD
             // for none, FM_RC_BAD_CC_RECORD for one that cannot be read.
             return Qx3AddContentClass(s, reinterpret_cast<CONTENTCLASSINFO *>(kUnreadable), nullptr, rc);
         },
         FM_RC_BAD_CC_RECORD},
        {"collection without a server",
         [&](SIMSESSION *s, RCSTRUCT *rc) { return Qx3DefineObjServColl(s, 1, nullptr, name, nullptr, nullptr, rc); },
         FM_RC_BAD_OS_ARGUMENT},
        {"collection without a name",
         [&](SIMSESSION *s, RCSTRUCT *rc) { return Qx3DefineObjServColl(s, 1, name, nullptr, nullptr, nullptr, rc); },
         FM_RC_NO_NEW_COLL_NAME},
        {"language without a code",
         [&](SIMSESSION *s, RCSTRUCT *rc) { return Qx3DefineNatLang(s, 1, nullptr, name, nullptr, rc); },
         FM_RC_BAD_LANGUAGE_CODE_AR},
        {"language without a name",
         [&](SIMSESSION *s, RCSTRUCT *rc) { return Qx3DefineNatLang(s, 1, name, nullptr, nullptr, rc); },
         FM_RC_BAD_LANGUAGE_NAME_AR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mark = fake->requests.size();
        RCSTRUCT rc{};
        EXPECT_EQ(c.call(h, &rc), c.rc);
        EXPECT_TRUE(Sent().empty());
        // A bad session: 6080 with the results cleared and the rest untouched.
        RCSTRUCT bad{};
        // Filled with values that are not 0, so that the checks can tell a cleared field from one
        // left alone: the three results go to 0, the extended code stays 77.
        bad.usParam = 1;
        bad.ulParam1 = 2;
        bad.ulParam2 = 3;
        bad.ulExtRC = 77;
        SIMSESSION none{};
        // The arguments are the same bad ones as before, yet the session is what is reported: it
        // is checked ahead of them.
        EXPECT_EQ(c.call(&none, &bad), FM_RC_BAD_SESSION);
        EXPECT_EQ(bad.ulRC, FM_RC_BAD_SESSION);
        EXPECT_EQ(bad.usParam, 0);
        EXPECT_EQ(bad.ulParam1, 0u);
        EXPECT_EQ(bad.ulParam2, 0u);
        EXPECT_EQ(bad.ulExtRC, 77u);
    }
}

} // namespace
