// The order descriptor module: tables against the published counts and
// lengths, the client's packaging, and the length walk of received orders.
#include "kqzfield.h"
#include "kqzllrs.h"
#include "kqzllcodes.h"
#include "orderkit.h"

#include "kqz/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

namespace orderkit = kqz::orderkit;

// Adds up an order's length on the wire with its variable texts empty. For 1912 the one text
// starts at 30, its length word takes 2 bytes and the terminator behind it 1, which gives the
// published 33.
uint32_t WireFixedLength(PFNLSDESC fn)
{
    uint16_t n = 0;
    const ISOFIELDDESC *d = nullptr;
    fn(&n, &d);
    // The order header takes 10 bytes and is not part of a descriptor table, so the first table
    // field lies at offset 10.
    uint32_t len = 10;
    for (uint16_t i = 0; i < n; ++i)
        len += d[i].bType == ISO_FT_VARCHAR ? 2 : d[i].ulLength;
    return len;
}

// The count starts at zero, so a descriptor function that sets nothing shows up as a wrong count
// and not as a random one.
uint16_t Count(PFNLSDESC fn)
{
    uint16_t n = 0;
    const ISOFIELDDESC *d = nullptr;
    fn(&n, &d);
    return n;
}

using kqz::field::Put16;
using kqz::field::Put32;

TEST(OrderTables, CountsOfEveryDescriptorFunction)
{
    // Pairs each descriptor function with the number of fields its table must report. Adding or
    // removing a field means changing the number here and, for a listed order, its fixed length in
    // the next test.
    const std::vector<std::pair<PFNLSDESC, uint16_t>> table = {
        {LLsQueryGenericHeaderDesc, 4},      {LLsQueryConnectOrderDesc, 23},      {LLsQueryDescItemOrderDesc, 5},
        {LLsQueryEndTransOrderDesc, 1},      {LLsQueryDefPatronOrderDesc, 24},    {LLsQueryRecordOrderDesc, 13},
        {LLsQueryDiscardOrderDesc, 37},      {LLsQueryItemPropOrderDesc, 7},      {LLsQueryLinkItemOrderDesc, 10},
        {LLsQueryMoveOrderDesc, 37},         {LLsQueryNameItemOrderDesc, 7},      {LLsQueryQueryOrderDesc, 7},
        {LLsQueryStatQueryOrderDesc, 8},     {LLsQuerySetItemAttrOrderDesc, 29},  {LLsQuerySetPartAttrOrderDesc, 16},
        {LLsQueryRetrieveOrderDesc, 37},     {LLsQueryStoreItemOrderDesc, 18},    {LLsQueryStoreBlobOrderDesc, 39},
        {LLsQueryUpdatePartLocOrderDesc, 3}, {LLsQueryUpdateSMSOrderDesc, 14},    {LLsQueryLogoffPatronOrderDesc, 4},
        {LLsQueryCheckOrderDesc, 8},         {LLsQueryDefprivsOrderDesc, 6},      {LLsQueryPatronprivsOrderDesc, 3},
        {LLsQuerySetACLOrderDesc, 7},        {LLsQueryQryWBItemOrderDesc, 2},     {LLsQueryDefSMSOrderDesc, 6},
        {LLsQueryWorkslipOrderDesc, 23},     {LLsQuerySuspendOrderDesc, 15},      {LLsQueryDefControlOrderDesc, 56},
        {LLsQueryDiscEventsOrderDesc, 8},    {LLsQueryDefObjOrderDesc, 18},       {LLsQueryDefNlsLangOrderDesc, 4},
        {LLsQueryDefNlsKeyOrderDesc, 6},     {LLsQueryDefAttributeOrderDesc, 9},  {LLsQueryDefIndexClassOrderDesc, 17},
        {LLsQueryDefDBMSIndexOrderDesc, 5},  {LLsQueryDefClassViewOrderDesc, 21}, {LLsQuerySetAttrValuesOrderDesc, 6},
        {LLsQueryViewSearchOrderDesc, 7},    {LLsQueryGenericReplyDesc, 27},      {LLsQueryConnectReplyDesc, 5},
        {LLsQueryCheckoutReplyDesc, 4},      {LLsQueryPatronprivsReplyDesc, 2},   {LLsQueryQueryReplyDesc, 5},
        {LLsQueryRetrieveReplyDesc, 21},     {LLsQueryStoreItemReplyDesc, 1},     {LLsQueryStoreReplyDesc, 3},
        {LLsQueryUnfinishedReplyDesc, 4},    {LLsQueryUnknownReplyDesc, 1},       {LLsQueryDefAttributeReplyDesc, 1},
        {LLsQueryDefIndexClassReplyDesc, 1}, {LLsQuerySetAttrValuesReplyDesc, 1}, {LLsQueryDefClassViewReplyDesc, 1},
    };
    for (const auto &[fn, count] : table)
        EXPECT_EQ(Count(fn), count);
    // Reply lengths follow from the tables: generic part plus reply fields.
    EXPECT_EQ(WireFixedLength(LLsQueryGenericHeaderDesc), 20u);
    // 10 bytes of header and 132 of generic reply fields. The 132 is taken off the reply lengths
    // below.
    EXPECT_EQ(WireFixedLength(LLsQueryGenericReplyDesc), 142u);
    // The table holds just the reply's own fields, while the whole connect reply of 181 bytes also
    // has the generic ones: 181 - 132 = 49, that is 10 of header and 39 of its own.
    EXPECT_EQ(WireFixedLength(LLsQueryConnectReplyDesc), 181u - 132u);
    EXPECT_EQ(WireFixedLength(LLsQueryRetrieveReplyDesc), 393u - 132u);
    EXPECT_EQ(WireFixedLength(LLsQueryPatronprivsReplyDesc), 568u - 132u);
    EXPECT_EQ(WireFixedLength(LLsQueryUnfinishedReplyDesc), 152u - 132u);
    EXPECT_EQ(WireFixedLength(LLsQueryConnectOrderDesc), 286u);
}

TEST(OrderTables, OrderListHoldsTheFortyFourOrdersInOrder)
{
    // The codes are in list order, which is not numeric order; each list position is compared, so
    // a moved entry fails as well as a missing one.
    const uint16_t expected[] = {1812, 1889, 2023, 2034, 2145, 2156, 1045, 1134, 1112, 1345, 1223,
                                 1312, 1367, 1512, 1523, 1534, 1212, 1323, 2012, 1612, 2221, 2176,
                                 2196, 1023, 1012, 1234, 1412, 1423, 1056, 1089, 1356, 1912, 1923,
                                 1976, 1934, 1954, 1965, 1987, 1998, 2112, 2123, 2134, 2334, 2289};
    // Fixed lengths and packaging kinds as published; 1212 has three bytes
    // more, the item row's status behind its name.
    const std::map<uint16_t, std::pair<uint16_t, bool>> published = {
        {1012, {76, true}},  {1023, {76, true}},  {1045, {32, true}},   {1056, {251, true}},  {1089, {251, true}},
        {1112, {364, true}}, {1134, {11, true}},  {1212, {140, true}},  {1223, {68, true}},   {1234, {364, true}},
        {1312, {59, true}},  {1323, {59, true}},  {1345, {36, true}},   {1356, {29, true}},   {1367, {25, true}},
        {1412, {106, true}}, {1423, {106, true}}, {1512, {364, true}},  {1523, {364, true}},  {1534, {364, true}},
        {1612, {350, true}}, {1812, {43, false}}, {1889, {158, false}}, {1912, {33, true}},   {1923, {117, true}},
        {1934, {78, true}},  {1954, {51, true}},  {1965, {24, true}},   {1976, {35, true}},   {1987, {17, true}},
        {1998, {21, true}},  {2012, {128, true}}, {2023, {135, false}}, {2034, {110, false}}, {2112, {693, false}},
        {2123, {38, false}}, {2134, {84, false}}, {2145, {135, false}}, {2156, {85, false}},  {2176, {139, true}},
        {2196, {55, false}}, {2221, {124, true}}, {2334, {28, false}},  {2289, {10, false}}};
    uint16_t count = 0;
    const LS_ORDER_DESC_ENTRY *list = nullptr;
    LLsQueryLCToLSOrderDescList(&count, &list);
    // An ASSERT, because the loop indexes expected, which has 44 elements, with the list's own
    // count.
    ASSERT_EQ(count, 44);
    for (uint16_t i = 0; i < count; ++i) {
        const LS_ORDER_DESC_ENTRY &e = list[i];
        SCOPED_TRACE(e.usOrderCode);
        EXPECT_EQ(e.usOrderCode, expected[i]);
        // at() throws for a code that has no published row, so an unexpected order ends the test
        // instead of gaining an empty row.
        const auto &pub = published.at(e.usOrderCode);
        EXPECT_EQ(e.usFixedLength, pub.first);
        // The stored length and the one added up from the descriptor table are checked separately,
        // so neither can drift from the other.
        EXPECT_EQ(WireFixedLength(e.pfnDesc), pub.first);
        // Entries without a packaging function of their own, such as 1812 and 2196, are packed by
        // LibPackageStandardOrder in the tests below.
        EXPECT_EQ(e.pfnPackage != nullptr, pub.second);
        // These six codes carry a length function in addition to the table. In 1923 and 1954, for
        // example, a count inside the order decides how many entries follow.
        const bool variable = e.usOrderCode == 1356 || e.usOrderCode == 1923 || e.usOrderCode == 1934 ||
                              e.usOrderCode == 1954 || e.usOrderCode == 1965 || e.usOrderCode == 1976;
        EXPECT_EQ(e.pfnVarLength != nullptr, variable);
        const std::string name = e.pszStructName;
        // The suffix has 9 characters.
        EXPECT_EQ(name.substr(name.size() - 9), "_ORDER_CL");
        LS_ORDER_DESC_ENTRY copy{};
        // The lookup by code must give the same entry as the walk through the list.
        ASSERT_EQ(LLsQueryLCToLSOrderDescriptor(e.usOrderCode, &copy), 0u);
        EXPECT_EQ(copy.pfnDesc, e.pfnDesc);
    }
}

TEST(OrderTables, ConnectAndUnknownCodesHaveNoListEntry)
{
    LS_ORDER_DESC_ENTRY entry;
    // A known pattern, so that the comparison below shows whether a failed lookup touched the
    // caller's entry.
    std::memset(&entry, 0x5A, sizeof entry);
    const LS_ORDER_DESC_ENTRY before = entry;
    EXPECT_EQ(LLsQueryLCToLSOrderDescriptor(1034, &entry), 1u);
    EXPECT_EQ(LLsQueryLCToLSOrderDescriptor(4711, &entry), 1u);
    EXPECT_EQ(std::memcmp(&entry, &before, sizeof entry), 0);
    // Connect has a descriptor function although the list has no entry for it; an unknown code has
    // neither.
    EXPECT_EQ(LLsQueryOrderDescFunction(1034), &LLsQueryConnectOrderDesc);
    EXPECT_EQ(LLsQueryOrderDescFunction(4711), nullptr);
}

TEST(ClientPackaging, ActionAndFlagCharacters)
{
    // Codes 1 to 3 become the digit one lower. Both 4 and -7 become 9, while 0 gives the zero
    // character and not a digit.
    EXPECT_EQ(LibActionCodeToByteCode(1), '0');
    EXPECT_EQ(LibActionCodeToByteCode(2), '1');
    EXPECT_EQ(LibActionCodeToByteCode(3), '2');
    EXPECT_EQ(LibActionCodeToByteCode(4), '9');
    EXPECT_EQ(LibActionCodeToByteCode(0), '\0');
    EXPECT_STREQ(LibActionCodeToByteStr(3), "2");
    EXPECT_STREQ(LibActionCodeToByteStr(-7), "9");
}

TEST(ClientPackaging, OwnPackagingGivesThePublishedClientLengths)
{
    // The client form keeps the full room for a variable text, the wire form a 2-byte length word
    // and the characters used. So 1912 has 63 bytes here, with 32 for its text, and 63 - 32 + 2 =
    // 33 on the wire; 1212 has 188 here and 188 - 50 + 2 = 140 there.
    const std::map<uint16_t, uint32_t> lengths = {
        {1012, 76},    {1023, 76},  {1045, 16414}, {1056, 251}, {1089, 251}, {1112, 608}, {1134, 11},    {1212, 188},
        {1223, 240},   {1234, 608}, {1312, 255},   {1323, 353}, {1345, 164}, {1356, 71},  {1367, 16407}, {1412, 16584},
        {1423, 16584}, {1512, 608}, {1523, 608},   {1534, 608}, {1612, 686}, {1912, 63},  {1923, 547},   {1934, 508},
        {1954, 353},   {1965, 426}, {1976, 435},   {1987, 47},  {1998, 51},  {2012, 176}, {2176, 139},   {2221, 124}};
    for (const auto &[code, length] : lengths) {
        SCOPED_TRACE(code);
        LS_ORDER_DESC_ENTRY e{};
        ASSERT_EQ(LLsQueryLCToLSOrderDescriptor(code, &e), 0u);
        ASSERT_NE(e.pfnPackage, nullptr);
        // The fill differs from the expected header values, so these must have been written by the
        // packaging function.
        std::vector<uint8_t> element(LS_ORDER_ELEMENT_SIZE, 0xCC);
        // With no arguments at all the functions still succeed and give the full client length.
        const LS_ARGLIST none{0, nullptr};
        ASSERT_EQ(e.pfnPackage(element.data(), &none), 0u);
        LS_ORDER_HEADER h;
        // The order does not start at the element's first byte but at LS_ORDER_ELEMENT_OFFSET. The
        // header is copied out, which avoids an unaligned read.
        std::memcpy(&h, element.data() + LS_ORDER_ELEMENT_OFFSET, sizeof h);
        EXPECT_EQ(h.ulLength, length);
        EXPECT_EQ(h.usCode, code);
    }
}

TEST(ClientPackaging, StandardPackagingCutsAndPadsFixedCharacters)
{
    // 36 characters for a field of 26, so the last ten must be dropped without an error.
    const char *longName = "A-PATRON-NAME-LONGER-THAN-TWENTY-SIX";
    const uintptr_t args[] = {reinterpret_cast<uintptr_t>("1"), reinterpret_cast<uintptr_t>(longName),
                              reinterpret_cast<uintptr_t>("0"), reinterpret_cast<uintptr_t>("WS")};
    const LS_ARGLIST list{4, args};
    // Larger than the 55 bytes of the order, so the bytes behind it can show an overrun.
    uint8_t order[64];
    std::memset(order, 0xCC, sizeof order);
    // The fields follow the header without gaps: a flag at 10, the name at 11 to 36, a flag at 37
    // and 17 characters from 38, which ends at 55.
    ASSERT_EQ(LibPackageStandardOrder(2196, sizeof order, 3, LLsQueryLogoffPatronOrderDesc, &list, order), 0u);
    LS_ORDER_HEADER h;
    std::memcpy(&h, order, sizeof h);
    EXPECT_EQ(h.ulLength, 55u);
    EXPECT_EQ(h.usOrderNum, 3);
    EXPECT_EQ(h.usCode, 2196);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(order + 11), 26), std::string(longName, 26));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(order + 38), 17), "WS" + std::string(15, ' '));
    EXPECT_EQ(order[55], 0xCC); // nothing written past the order
    // An area too small for the layout is refused, not overrun.
    EXPECT_EQ(LibPackageStandardOrder(2196, 40, 3, LLsQueryLogoffPatronOrderDesc, &list, order), 7470u);
}

TEST(ClientPackaging, VariableTextKeepsItsTerminator)
{
    // Longer than the 44 characters that the field takes.
    std::string text(60, 'x');
    // The two zeros belong to the one-byte terminator fields behind the two texts. The fixed
    // length confirms this layout: 10 + 1 + 26 + 2 + 1 + 2 + 1 = 43.
    const uintptr_t args[] = {reinterpret_cast<uintptr_t>("0"),          reinterpret_cast<uintptr_t>("COLL"),
                              reinterpret_cast<uintptr_t>(text.c_str()), 0,
                              reinterpret_cast<uintptr_t>("B"),          0};
    const LS_ARGLIST list{6, args};
    std::vector<uint8_t> order(200, 0xCC);
    // An area size of 0 is accepted here, unlike the 40 in the test above, so zero does not count
    // as too small; the caller must bring enough room itself.
    ASSERT_EQ(LibPackageStandardOrder(1812, 0, 1, LLsQueryDefSMSOrderDesc, &list, order.data()), 0u);
    // strlen stops at 44 because the text was cut and then ended; with no terminator it would run
    // on into the filler bytes.
    EXPECT_EQ(std::strlen(reinterpret_cast<char *>(&order[37])), 44u);
    uint32_t wire = 0;
    ASSERT_EQ(LibQueryOrderLength(1812, &wire, order.data()), 0u);
    // The fixed 43 bytes, the 44 characters kept of the long text and the one character of "B".
    // The terminators are already in the 43.
    EXPECT_EQ(wire, 43u + 44u + 1u);
    EXPECT_EQ(LibQueryOrderLength(4711, &wire, order.data()), 8616u);
}

TEST(ClientPackaging, NewBlobGetsANewItemIdWrittenBack)
{
    orderkit::Sample s = orderkit::MakeSample(1612, 1); // variant 1 passes "NewBlob"
    ASSERT_EQ(s.rc, 0u);
    // The id is 16 characters in two halves of eight, and each half must begin with a letter. The
    // other positions may also hold digits or the three signs of the alphabet.
    const std::string id(reinterpret_cast<const char *>(s.order() + 27), 16);
    EXPECT_TRUE(id[0] >= 'A' && id[0] <= 'Z') << id;
    EXPECT_TRUE(id[8] >= 'A' && id[8] <= 'Z') << id;
    static const std::string alphabet = "#$@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (char c : id)
        EXPECT_NE(alphabet.find(c), std::string::npos) << id;
    // The collection defaulted, the store kind became its character.
    EXPECT_EQ(s.order()[10], '3');
    // 16 characters and the terminator.
    char a[17], b[17];
    LibMakeItemId(a);
    LibMakeItemId(b);
    EXPECT_EQ(std::strlen(a), 16u);
    EXPECT_STRNE(a, b);
}

TEST(ClientPackaging, RefusalsOfTheOwnFunctions)
{
    std::vector<uint8_t> element(LS_ORDER_ELEMENT_SIZE);
    LS_ORDER_DESC_ENTRY e{};
    // Looks the code up afresh for each call and packs into the shared element; the tests here
    // look at the return code alone. args must outlive the call, as the list only points at its
    // data.
    auto pack = [&](uint16_t code, std::vector<uintptr_t> args) {
        LLsQueryLCToLSOrderDescriptor(code, &e);
        const LS_ARGLIST list{static_cast<uint32_t>(args.size()), args.data()};
        return e.pfnPackage(element.data(), &list);
    };
    // Check-in kind outside 0 to 3.
    EXPECT_EQ(pack(1012, {0, 0, 0, 4}), 8619u);
    EXPECT_EQ(pack(1012, {0, 0, 0, 3}), 0u);
    // Set attribute values: fixed args then count and records.
    ATTRVALUELIST date{};
    date.lAttrType = 384;
    date.sLength = 8;
    date.value.pszValue = "2020-01-01";
    // The five fixed arguments. The count of records therefore stands at args[5] and the pointer
    // to them at args[6], which the cases below change in place.
    const uintptr_t fixed6[] = {1, 0, 0, 0, 0};
    std::vector<uintptr_t> args(fixed6, fixed6 + 5);
    args.push_back(1);
    args.push_back(reinterpret_cast<uintptr_t>(&date));
    EXPECT_EQ(pack(1954, args), 8710u);
    // One more than the 50 that are accepted. The records are valid in themselves, so the first
    // refusal is due to the count, and the same array passes with a count of 50.
    std::vector<ATTRVALUELIST> many(51);
    for (auto &v : many) {
        v.lAttrType = 500;
        v.sLength = 2;
    }
    args[5] = 51;
    args[6] = reinterpret_cast<uintptr_t>(many.data());
    EXPECT_EQ(pack(1954, args), 8687u);
    args[5] = 50;
    EXPECT_EQ(pack(1954, args), 0u);
    // A single unknown type among 50 records refuses the whole order.
    many[0].lAttrType = 777;
    EXPECT_EQ(pack(1954, args), 8712u);
    // View search: too many nodes, a number where a text is needed, an empty value.
    std::vector<LS_SEARCH_NODE> nodes(51);
    // Six fixed arguments come first here, so the node count is at index 6 and the pointer at
    // index 7.
    std::vector<uintptr_t> vs = {0, 0, 0, 0, 0, 0, 51, reinterpret_cast<uintptr_t>(nodes.data())};
    EXPECT_EQ(pack(1965, vs), 8673u);
    int32_t num = 5;
    // The node points at an integer of 4 bytes.
    nodes[0] = {5, 1, 496, 4, &num, nullptr};
    vs[6] = 1;
    EXPECT_EQ(pack(1965, vs), 8737u);
    // The pointer leads to "x" but the length is 0: it is the length that makes the value empty.
    nodes[0] = {1, 1, 452, 0, "x", nullptr};
    EXPECT_EQ(pack(1965, vs), 8740u);
    // Class view entries take flags 1 to 3 only.
    LibAttrIDEntry entry{7, 0};
    std::vector<uintptr_t> cv(19, 0); // the fields before the entries, less the count and terminator
    cv.push_back(1);
    cv.push_back(reinterpret_cast<uintptr_t>(&entry));
    EXPECT_EQ(pack(1934, cv), 8729u);
    entry.sFlag = 3;
    EXPECT_EQ(pack(1934, cv), 0u);
}

// Packs one order with its own function into a fresh element and keeps the
// order's bytes.
class OwnPack : public ::testing::Test {
protected:
    APIRET Pack(uint16_t code, const std::vector<uintptr_t> &args)
    {
        // Refills the whole element, so no byte of an earlier Pack can satisfy a later check.
        element.assign(LS_ORDER_ELEMENT_SIZE, 0xEE);
        LS_ORDER_DESC_ENTRY e{};
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method must
        // return one.
        EXPECT_EQ(LLsQueryLCToLSOrderDescriptor(code, &e), 0u);
        const LS_ARGLIST list{static_cast<uint32_t>(args.size()), args.data()};
        return e.pfnPackage(element.data(), &list);
    }
    // Offsets in these tests count from the order's header, not from the start of the element.
    const uint8_t *Order() const { return element.data() + LS_ORDER_ELEMENT_OFFSET; }
    char At(size_t off) const { return static_cast<char>(Order()[off]); }
    std::string Text(size_t off, size_t n) const
    {
        return std::string(reinterpret_cast<const char *>(Order() + off), n);
    }
    // Copied because several of these fields, such as those at 103 and 187, lie at odd offsets.
    int16_t Short(size_t off) const
    {
        int16_t v;
        std::memcpy(&v, Order() + off, 2);
        return v;
    }
    uint32_t Length() const
    {
        uint32_t v;
        std::memcpy(&v, Order(), 4);
        return v;
    }
    // The text must not be longer than n: the subtraction is unsigned and would wrap to a huge
    // length.
    static std::string Pad(const std::string &t, size_t n) { return t + std::string(n - t.size(), ' '); }
    // Argument lists carry pointers and numbers alike as uintptr_t; this is the form for the
    // pointers.
    static uintptr_t A(const void *p) { return reinterpret_cast<uintptr_t>(p); }
    std::vector<uint8_t> element;
};

// The nine change flags of define patron, in field order, and the mask bit
// that gives each.
struct PatronFlag {
    // The bit in the caller's mask; each entry of the table has exactly one.
    uint32_t bit;
    // Offset of the flag in the order. The value it belongs to starts at the next byte, such as
    // the new name at 67 behind the flag at 66.
    size_t at;
};
// The bits do not rise with the offsets, so the mask cannot be spread over the flags by shifting.
// Together the nine bits make 0x1FF.
constexpr PatronFlag kPatronFlags[] = {{0x100, 66}, {0x01, 93},  {0x40, 102}, {0x02, 129}, {0x08, 156},
                                       {0x10, 183}, {0x20, 186}, {0x04, 189}, {0x80, 206}};

TEST_F(OwnPack, DefinePatronTakesItsChangeFlagsFromOneMask)
{
    // Holds zero bytes and bytes above 0x7F, so a copy made as text would stop after the first
    // character.
    const uint8_t password[8] = {'P', 0x00, 0xFF, 'W', 0x7F, 0x80, 'D', 0x01};
    // Varies just the name and the mask. The -5 is cut to 16 bits first, because a negative number
    // may not stand in a braced list of unsigned values.
    auto args = [&](const char *name, uint32_t mask) {
        return std::vector<uintptr_t>{2,
                                      A("1"),
                                      A(name),
                                      A(""),
                                      A("1"),
                                      mask,
                                      A("NEWNAME"),
                                      A(password),
                                      A("OBJSRV"),
                                      A("PRIVSET"),
                                      A("OWNER"),
                                      static_cast<uintptr_t>(-5 & 0xFFFF),
                                      300,
                                      A("ACLITEMID0000001"),
                                      A("COLLECTION")};
    };
    // 0x1FF sets all nine mask bits.
    ASSERT_EQ(Pack(1056, args("SOMEONE", 0x1FF)), 0u);
    EXPECT_EQ(Length(), 251u);
    EXPECT_EQ(At(10), '1') << "interface change";
    EXPECT_EQ(At(11), '1') << "a group";
    EXPECT_EQ(At(12), '1') << "a named patron";
    EXPECT_EQ(Text(13, 26), Pad("SOMEONE", 26));
    EXPECT_EQ(Text(39, 26), std::string(26, ' '));
    EXPECT_EQ(At(65), '1');
    EXPECT_EQ(Text(67, 26), Pad("NEWNAME", 26));
    EXPECT_EQ(std::memcmp(Order() + 94, password, 8), 0) << "the password's 8 bytes, zero bytes included";
    EXPECT_EQ(Text(103, 26), Pad("OBJSRV", 26));
    EXPECT_EQ(Text(130, 26), Pad("PRIVSET", 26));
    EXPECT_EQ(Text(157, 26), Pad("OWNER", 26));
    // The argument was 0xFFFB, or 65531, which read back as a signed 16-bit number is -5.
    EXPECT_EQ(Short(184), -5);
    EXPECT_EQ(Short(187), 300);
    EXPECT_EQ(Text(190, 16), "ACLITEMID0000001");
    EXPECT_EQ(Text(207, 44), Pad("COLLECTION", 44));
    for (const PatronFlag &f : kPatronFlags)
        EXPECT_EQ(At(f.at), '1') << f.at;

    // Each bit sets its own flag and no other.
    for (const PatronFlag &one : kPatronFlags) {
        SCOPED_TRACE(one.bit);
        // 0x200 lies outside the nine flags and must change none of them.
        ASSERT_EQ(Pack(1056, args("SOMEONE", one.bit | 0x200)), 0u);
        for (const PatronFlag &f : kPatronFlags)
            EXPECT_EQ(At(f.at), f.bit == one.bit ? '1' : '0') << f.at;
    }

    // The session's own patron: no name, and the named flag "0".
    ASSERT_EQ(Pack(1056, args("SESS_PATRON", 0x01)), 0u);
    EXPECT_EQ(At(12), '0');
    EXPECT_EQ(Text(13, 26), std::string(26, ' '));
    // The password flag still follows the mask when the session's own patron is meant.
    EXPECT_EQ(At(93), '1');
    ASSERT_EQ(Pack(1056, args("SESS_PATRONX", 0)), 0u);
    EXPECT_EQ(At(12), '1') << "only the exact name stands for the own patron";
    EXPECT_EQ(Text(13, 26), Pad("SESS_PATRONX", 26));
}

TEST_F(OwnPack, SetItemAttributesFlagsEachGivenValue)
{
    // Nothing given: every change flag "0", values zero, the container named.
    ASSERT_EQ(Pack(1212, {A("ITEM000000000001"), 0}), 0u);
    // The same length as with all values given, since the name keeps its full room.
    EXPECT_EQ(Length(), 188u);
    EXPECT_EQ(Text(10, 16), "ITEM000000000001");
    // The container is named even though its change flag is "0".
    EXPECT_EQ(Text(27, 16), Pad("Top Folder", 16));
    // The cast gives the braced list a single element type, which the loop over it requires.
    for (size_t flag : {26, 43, 46, 74, 102, 105, 123, 125, 127, 130, 133, static_cast<int>(LS_CL_1212_WIPFLAG)})
        EXPECT_EQ(At(flag), '0') << flag;
    // A value that is not given is a zero byte, even in the character fields at 47, 124 and 126.
    // That differs from the character "0", which means given but off, as the second part of the
    // test shows.
    for (size_t zero : {44, 47, 48, 75, 76, 103, 106, 107, 124, 126, 128, 131, 134})
        EXPECT_EQ(Order()[zero], 0) << zero;
    EXPECT_EQ(Short(LS_CL_1212_WIPSTATUS), 0);

    // Value-initialised, so a group not named below would count as not given. Each group has its
    // own switch next to its value, which lets a value of zero be given on purpose.
    LS_ITEMATTR_VALUES v{};
    v.fContainer = 1;
    v.pszContainer = "FOLDER0000000001";
    v.fSemType = 1;
    v.sSemType = 512;
    v.fOwner = 1;
    v.fOwnDefault = 0;
    v.pszOwner = "ANOWNER";
    v.fUserTime = 1;
    // Any non-zero number means on; the 7 must arrive as the character "1" and not as itself.
    v.fLogonTime = 7;
    v.pszUserTime = "2001-02-03-04.05.06.000007";
    v.fSecurity = 1;
    v.sSecurity = -2;
    v.fACL = 1;
    v.lACLOption = 4;
    v.pszACLItemId = "ACL0000000000001";
    v.fFlag40 = 1;
    v.fFlag40On = 1;
    v.fFlag80 = 1;
    // Given but off: the change flag at 125 becomes "1" and the value at 126 becomes "0".
    v.fFlag80On = 0;
    v.fUserFlags = 1;
    v.sUserFlags = 65;
    v.fIndexClass = 1;
    v.sIndexClass = 12;
    v.fName = 1;
    v.pszName = "A name of the item";
    v.fWipStatus = 1;
    // The two bytes differ, so a swapped order would show.
    v.usWipStatus = 0x0122;
    ASSERT_EQ(Pack(1212, {A("ITEM000000000001"), A(&v)}), 0u);
    EXPECT_EQ(Length(), 188u);
    for (size_t flag : {26, 43, 46, 74, 102, 105, 123, 125, 127, 130, 133, static_cast<int>(LS_CL_1212_WIPFLAG)})
        EXPECT_EQ(At(flag), '1') << flag;
    EXPECT_EQ(Text(27, 16), "FOLDER0000000001");
    EXPECT_EQ(Short(44), 512);
    EXPECT_EQ(At(47), '0');
    EXPECT_EQ(Text(48, 26), Pad("ANOWNER", 26));
    EXPECT_EQ(At(75), '1');
    EXPECT_EQ(Text(76, 26), "2001-02-03-04.05.06.000007");
    EXPECT_EQ(Short(103), -2);
    EXPECT_EQ(At(106), '4');
    EXPECT_EQ(Text(107, 16), "ACL0000000000001");
    EXPECT_EQ(At(124), '1');
    EXPECT_EQ(At(126), '0');
    EXPECT_EQ(Short(128), 65);
    EXPECT_EQ(Short(131), 12);
    EXPECT_STREQ(reinterpret_cast<const char *>(Order() + 134), "A name of the item");
    // The name starts at 134 and has room for 50 characters, so this terminator stays at 184
    // however short the name is.
    EXPECT_EQ(Order()[184], 0) << "the name's terminator";
    EXPECT_EQ(Short(LS_CL_1212_WIPSTATUS), 0x0122) << "the status behind the name's terminator";

    // One group alone; a given but empty container moves to the top folder.
    LS_ITEMATTR_VALUES one{};
    one.fContainer = 1;
    one.pszContainer = "";
    ASSERT_EQ(Pack(1212, {A("ITEM000000000001"), A(&one)}), 0u);
    EXPECT_EQ(At(26), '1');
    EXPECT_EQ(Text(27, 16), Pad("Top Folder", 16));
    for (size_t flag : {43, 46, 74, 102, 105, 123, 125, 127, 130, 133, static_cast<int>(LS_CL_1212_WIPFLAG)})
        EXPECT_EQ(At(flag), '0') << flag;
    // The wire length counts the name's characters only.
    uint32_t wire = 0;
    ASSERT_EQ(Pack(1212, {A("ITEM000000000001"), A(&v)}), 0u);
    // Measured on the client form that Pack has just built, where the length in the header is
    // still 188.
    ASSERT_EQ(LibQueryOrderLength(1212, &wire, Order()), 0u);
    // The 140 fixed bytes already include the status behind the name, and the name has 18
    // characters, which gives 158.
    EXPECT_EQ(wire, 140u + 18u);
}

TEST_F(OwnPack, ChangingAClassViewSetsEveryGivenFlag)
{
    // Attribute 7 with flag 2, within the accepted range of 1 to 3.
    const LibAttrIDEntry entry{7, 2};
    // The five given-flags are passed as "0" and the other flags as "1", the attribute list's flag
    // excepted. So a "1" at one of the five offsets must come from the packaging, not from the
    // caller.
    auto args = [&](uintptr_t action) {
        return std::vector<uintptr_t>{action,
                                      3,
                                      9,
                                      A("ENU"),
                                      A("0"),
                                      A("1"),
                                      21,
                                      A("0"),
                                      A("1"),
                                      A("OWNER"),
                                      A("0"),
                                      A("1"),
                                      A("ACL0000000000001"),
                                      A("0"),
                                      A("1"),
                                      A("0"),
                                      A("1"),
                                      A("0"),
                                      A("VIEWNAME"),
                                      1,
                                      A(&entry)};
    };
    // Offsets of the flags that a change sets by itself, whatever the caller passes for them.
    const size_t given[] = {18, 22, 50, 68, 70};
    ASSERT_EQ(Pack(1934, args(2)), 0u);
    // Action 2 is the change; LibActionCodeToByteCode gives the same "1" for it.
    EXPECT_EQ(At(10), '1');
    for (size_t at : given)
        EXPECT_EQ(At(at), '1') << at;
    // The values and the other flags are the caller's.
    EXPECT_EQ(Short(11), 3);
    EXPECT_EQ(Short(13), 9);
    EXPECT_EQ(Text(15, 3), "ENU");
    EXPECT_EQ(At(19), '1');
    EXPECT_EQ(Short(20), 21);
    EXPECT_EQ(At(23), '1');
    EXPECT_EQ(Text(24, 26), Pad("OWNER", 26));
    EXPECT_EQ(At(51), '1');
    EXPECT_EQ(Text(52, 16), "ACL0000000000001");
    EXPECT_EQ(At(69), '1');
    EXPECT_EQ(At(71), '1');
    // Passed as "0" and left so even for a change: a caller who changes the attribute list must
    // set this flag himself.
    EXPECT_EQ(At(72), '0') << "the attribute list is not a given-flag";
    EXPECT_EQ(Short(73), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(Order() + 75), "VIEWNAME");
    // The entries start at a fixed offset behind the name's full room, not straight behind its
    // terminator. Each has the attribute number in two bytes and its flag in the next two.
    EXPECT_EQ(Short(LS_CL_1934_ENTRIES), 7);
    EXPECT_EQ(Short(LS_CL_1934_ENTRIES + 2), 2);
    // An add and a delete keep the flags as given.
    for (uintptr_t action : {1u, 3u}) {
        // Repacks from the same arguments with another action, so the action alone decides whether
        // the five flags are set.
        ASSERT_EQ(Pack(1934, args(action)), 0u);
        for (size_t at : given)
            EXPECT_EQ(At(at), '0') << action << " " << at;
    }
}

TEST(ClientPackaging, KindsBecomeTheirCharacters)
{
    // One order code, the kind passed as its first argument and the character that must come out.
    struct Case {
        uint16_t code;
        int32_t kind;
        char expected;
    };
    // The first field of each order; an unknown kind becomes "9" for the server to refuse.
    const Case cases[] = {{1112, 0, '4'}, {1112, 7, 'B'}, {1112, 10, 'D'}, {1112, 11, '9'}, {1045, 0, '2'},
                          {1045, 3, '3'}, {1223, 3, '4'}, {1223, 4, '3'},  {1234, 3, '0'},  {1234, 6, '3'},
                          {1234, 2, '9'}, {1312, 6, '6'}, {1345, 2, '3'},  {1512, 0, '3'},  {1512, 6, '6'},
                          {1523, 1, '0'}, {1612, 1, '2'}, {1612, 2, '3'},  {1134, 1, '0'},  {1134, 0, '1'},
                          {1912, 1, '0'}, {1987, 3, '2'}, {1954, 4, '9'}};
    std::vector<uint8_t> element(LS_ORDER_ELEMENT_SIZE);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " kind " + std::to_string(c.kind));
        LS_ORDER_DESC_ENTRY e{};
        ASSERT_EQ(LLsQueryLCToLSOrderDescriptor(c.code, &e), 0u);
        // Only the kind is passed; the functions accept the missing arguments, so the return code
        // stays 0 even where the kind is unknown.
        const uintptr_t args[] = {static_cast<uintptr_t>(c.kind)};
        const LS_ARGLIST list{1, args};
        ASSERT_EQ(e.pfnPackage(element.data(), &list), 0u);
        // Offset 10 is the first byte behind the order header.
        EXPECT_EQ(static_cast<char>(element[LS_ORDER_ELEMENT_OFFSET + 10]), c.expected);
    }
    // The fixed time stamp of retrieve by name, and the time of a record order.
    orderkit::Sample byName = orderkit::MakeSample(1523, 0);
    // Compared character by character, including the dot after the day, where the other time
    // stamps have a dash.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(byName.order() + 84), 26), "1990-01-01.12.00.00.000000");
    orderkit::Sample usage = orderkit::MakeSample(1412, 0);
    const std::string stamp(reinterpret_cast<const char *>(usage.order() + 10), 26);
    EXPECT_EQ(stamp.size(), 26u);
    EXPECT_EQ(stamp[4], '-');
    // The first 19 characters run to the seconds; the fraction is zero because this stamp is kept
    // to the second.
    EXPECT_EQ(stamp.substr(19), ".000000");
}

// A time zone far from universal time for one test, so that local and
// universal time stamps differ.
class FarZone {
public:
    // Changes the zone of the whole process, so an object must not overlap with other work that
    // depends on local time. The destructor puts the old state back.
    FarZone()
    {
        // The value is copied at once, since the setenv below may overwrite the storage that
        // getenv points to.
        if (const char *tz = std::getenv("TZ"))
            saved_ = tz, had_ = true;
        // In this notation the sign is reversed: -11 means 11 hours ahead of universal time.
        setenv("TZ", "KQZ-11", 1);
        // Makes the C library read the changed variable; the same call is needed after restoring
        // it.
        tzset();
    }
    // A variable that was not set is removed again and not set to an empty text, which would be a
    // different state.
    ~FarZone()
    {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    // Tells an unset TZ from one that was set but empty; saved_ is empty in both cases.
    bool had_ = false;
};

// The current second as a universal time stamp, independent of the zone that FarZone sets.
std::string UniversalNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The buffer has its full length beforehand because FormatTimestamp writes into it in place.
    std::string s(kqz::kTimestampLen, '0');
    kqz::FormatTimestamp(s.data(), tm, 0);
    return s;
}

TEST(ClientPackaging, PackedTimeStampsTakeTheirOrdersZone)
{
    // Must come before the first time stamp is taken and live until the last, or the bounds and
    // the packed values would be in different zones.
    FarZone zone;
    // A store without the part's changed time stamp takes the local time now,
    // as the catalogue keeps its time stamps; a record order its packing time
    // in universal time to the second.
    constexpr size_t kStoreChangedAt = 103, kRecordTimeAt = 10;
    // The packed stamps must lie between readings taken before and after packing. Plain string
    // comparison works because the fields have fixed widths and run from year to fraction. With
    // the zones 11 hours apart, a stamp in the wrong one falls outside its bounds.
    const std::string localBefore = kqz::CurrentTimestamp(), universalBefore = UniversalNow();
    orderkit::Sample store = orderkit::MakeSample(kqz::ls::Wire(kqz::ls::OrderCode::kStore), 1); // no time stamp
    orderkit::Sample usage = orderkit::MakeSample(kqz::ls::Wire(kqz::ls::OrderCode::kRecordUsage), 0);
    const std::string localAfter = kqz::CurrentTimestamp(), universalAfter = UniversalNow();
    ASSERT_EQ(store.rc, 0u);
    ASSERT_EQ(usage.rc, 0u);
    const std::string changed(reinterpret_cast<const char *>(store.order() + kStoreChangedAt), kqz::kTimestampLen);
    EXPECT_LE(localBefore, changed);
    EXPECT_GE(localAfter, changed);
    // Both bounds are whole seconds like the stamp itself, so one packed within the same second
    // compares equal and still passes.
    const std::string recorded(reinterpret_cast<const char *>(usage.order() + kRecordTimeAt), kqz::kTimestampLen);
    EXPECT_LE(universalBefore, recorded);
    EXPECT_GE(universalAfter, recorded);
    // A time stamp the caller gives is kept as it is.
    orderkit::Sample given = orderkit::MakeSample(kqz::ls::Wire(kqz::ls::OrderCode::kStore), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(given.order() + kStoreChangedAt), kqz::kTimestampLen),
              "2001-02-03-04.05.06.000007");
}

TEST(ClientPackaging, WireLengthRefusesCountsAboveTheRoom)
{
    // This variant carries 100 attribute entries, the most that 1923 takes.
    orderkit::Sample s = orderkit::MakeSample(1923, 7);
    ASSERT_EQ(s.rc, 0u);
    uint32_t len = 0;
    ASSERT_EQ(LibQueryOrderLength(1923, &len, s.order()), 0u);
    // 117 fixed bytes, 100 entries of 4 bytes each and the characters of the text at 114. The text
    // is counted by its own length and not by its room.
    EXPECT_EQ(len, 117u + 400u + static_cast<uint32_t>(std::strlen(reinterpret_cast<const char *>(s.order() + 114))));
    // 600 bytes cover the whole client form of 547, so the length function reads nothing beyond
    // the copy. The sample itself stays unspoiled.
    std::vector<uint8_t> spoiled(s.order(), s.order() + 600);
    // The count lies at 112; 101 is one above the limit.
    Put16(&spoiled[112], 101);
    EXPECT_EQ(LibQueryOrderLength(1923, &len, spoiled.data()), 8684u);
    orderkit::Sample v = orderkit::MakeSample(1954, 0);
    std::vector<uint8_t> values(v.order(), v.order() + LS_MAX_CLIENT_ORDER);
    // The count lies at 49 and may be at most 50; the refusal code is the same as the one the
    // packaging gives for too many values.
    Put16(&values[49], 51);
    EXPECT_EQ(LibQueryOrderLength(1954, &len, values.data()), 8687u);
}

// ---- length walk --------------------------------------------------------------

class Walk : public ::testing::Test {
protected:
    // An order in own form with every variable field empty.
    std::vector<uint8_t> Empty(uint16_t code)
    {
        // Builds the order from the same descriptor table that the length walk is tested against,
        // starting with a header of ten zero bytes.
        PFNLSDESC fn = LLsQueryOrderDescFunction(code);
        uint16_t n = 0;
        const ISOFIELDDESC *d = nullptr;
        fn(&n, &d);
        std::vector<uint8_t> o(10);
        for (uint16_t i = 0; i < n; ++i) {
            // The offset is taken before the resize, which may move the vector's storage, so no
            // pointer is kept across it.
            const size_t at = o.size();
            if (d[i].bType == ISO_FT_VARCHAR) {
                o.resize(at + 2);
                // The length word counts its own two bytes, so 2 means an empty text and 0 or 1
                // can never be right.
                Put16(&o[at], 2);
            } else {
                // Blanks suit the fixed character fields; the other fixed types are set back to
                // zero, so that counts among them announce no entries.
                o.resize(at + d[i].ulLength, ' ');
                if (d[i].bType != ISO_FT_FIXCHAR)
                    std::memset(&o[at], 0, d[i].ulLength);
            }
        }
        // These three orders end in one more field with a length word that their tables do not
        // list, so it is added here by hand.
        if (code == 1954 || code == 1356 || code == 1965) {
            o.resize(o.size() + 2);
            Put16(&o[o.size() - 2], 2);
        }
        // Written last, because the length is not known before all fields are in place.
        Put32(&o[0], static_cast<uint32_t>(o.size()));
        Put16(&o[6], code);
        return o;
    }
    // Asks for the verdict alone: no list of field positions and no count of them.
    APIRET Check(const std::vector<uint8_t> &o)
    {
        return LLsValidateOrderLength(o.data(), o.size(), nullptr, 0, nullptr);
    }
};

TEST_F(Walk, EveryOrderWithEmptyFieldsIsExactlyItsFixedLength)
{
    for (uint16_t code : orderkit::AllOrderCodes()) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> o = Empty(code);
        LS_ORDER_DESC_ENTRY e{};
        // An order without a list entry, such as connect, has no fixed length to compare but must
        // still pass the length walk.
        if (LLsQueryLCToLSOrderDescriptor(code, &e) == 0) {
            const bool values = code == 1954 || code == 1356 || code == 1965;
            EXPECT_EQ(o.size(), e.usFixedLength + (values ? 2u : 0u));
        }
        EXPECT_EQ(Check(o), 0u);
        // One byte more or less is a length mismatch.
        std::vector<uint8_t> longer = o;
        longer.push_back(0);
        // The header is corrected along with the extra byte. The header then agrees with the
        // buffer, and the refusal must come from walking the fields.
        Put32(&longer[0], static_cast<uint32_t>(longer.size()));
        EXPECT_EQ(Check(longer), 7018u);
    }
}

TEST_F(Walk, VariableFieldLengthBounds)
{
    // 1912 define attribute: one varchar of at most 32 at +30.
    std::vector<uint8_t> o = Empty(1912);
    // Sets the length word apart from the number of characters really there, so that the two can
    // disagree. The first 30 bytes come from the empty order, and the terminator and the header
    // length follow from the characters.
    auto withText = [&](uint16_t word, size_t chars) {
        std::vector<uint8_t> v(o.begin(), o.begin() + 30);
        v.resize(32 + chars, 'q');
        Put16(&v[30], word);
        v.push_back(0);
        Put32(&v[0], static_cast<uint32_t>(v.size()));
        return v;
    };
    // The word is 34 for 32 characters, since it counts itself.
    EXPECT_EQ(Check(withText(34, 32)), 0u);    // L - 2 at the maximum
    EXPECT_EQ(Check(withText(35, 33)), 7018u); // one above
    EXPECT_EQ(Check(withText(1, 0)), 7018u);   // L = 1
    EXPECT_EQ(Check(withText(0, 0)), 7018u);
    // The word leads to 30 + 34 + 1 = 65 bytes, while 31 characters make just 64.
    EXPECT_EQ(Check(withText(34, 31)), 7018u); // the word says more than is there
    std::vector<uint8_t> good = withText(7, 5);
    // Room for four positions, though this order has a single variable field; found tells how many
    // were filled.
    const uint8_t *fields[4] = {};
    uint32_t found = 0;
    ASSERT_EQ(LLsValidateOrderLength(good.data(), good.size(), fields, 4, &found), 0u);
    ASSERT_EQ(found, 1u);
    // The position is that of the length word, not of the first character two bytes later.
    EXPECT_EQ(fields[0], good.data() + 30);
}

TEST_F(Walk, SetAttributeValuesTakesFiftyValues)
{
    auto order = [&](uint16_t n) {
        std::vector<uint8_t> o = Empty(1954);
        // Cuts off the empty value field that Empty added, since the entries must go between the
        // count and that field.
        o.resize(51);
        Put16(&o[49], n);
        for (uint16_t i = 0; i < n; ++i) {
            // One entry of six bytes: the attribute number, the type 500 and the value length 2.
            uint8_t e[6];
            Put16(e, i);
            Put16(e + 2, 500);
            Put16(e + 4, 2);
            o.insert(o.end(), e, e + 6);
        }
        const size_t at = o.size();
        o.resize(at + 2 + 2u * n);
        // The word counts itself and two bytes for each value, so 50 values give 102. The whole
        // order is then 51 + 300 + 102 = 453 bytes.
        Put16(&o[at], static_cast<uint16_t>(2 + 2 * n));
        Put32(&o[0], static_cast<uint32_t>(o.size()));
        return o;
    };
    EXPECT_EQ(Check(order(50)), 0u);
    EXPECT_EQ(Check(order(51)), 7018u);
    // The value-bytes field must agree with the entries.
    std::vector<uint8_t> o = order(3);
    // Three entries of six bytes end at 51 + 18. The field there holds 2 + 6 = 8; writing 6
    // contradicts the lengths that the entries state, though the order's total length is
    // unchanged.
    Put16(&o[51 + 18], 6);
    EXPECT_EQ(Check(o), 7018u);
}

TEST_F(Walk, AttributeEntriesBeyondTheOrder)
{
    std::vector<uint8_t> o = Empty(1923); // 117 bytes
    // Two entries of 4 bytes, for which the order then grows by 8 bytes to 125.
    Put16(&o[112], 2);
    o.resize(o.size() + 8);
    Put32(&o[0], static_cast<uint32_t>(o.size()));
    EXPECT_EQ(Check(o), 0u);
    // 40 is within the limit of 100 but the entries do not fit, which has its own return code.
    Put16(&o[112], 40); // 10 + 160 > 125
    EXPECT_EQ(Check(o), 7471u);
    // Above the limit, the count is refused with the plain length error although 101 entries would
    // not fit either; the limit is judged first.
    Put16(&o[112], 101);
    EXPECT_EQ(Check(o), 7018u);
}

TEST_F(Walk, HeaderFaults)
{
    std::vector<uint8_t> o = Empty(1134);
    // Fewer bytes than a header has, whatever length the header states.
    EXPECT_EQ(LLsValidateOrderLength(o.data(), 9, nullptr, 0, nullptr), 7018u);
    // Now the buffer is long enough but the stated length is shorter than a header.
    Put32(&o[0], 9);
    EXPECT_EQ(Check(o), 7018u);
    Put32(&o[0], 12); // more than the bytes given
    EXPECT_EQ(Check(o), 7018u);
    // The true length of 1134 again, a header and one byte, so that only the unknown code is left
    // to be refused, with a return code of its own.
    Put32(&o[0], 11);
    Put16(&o[6], 4711);
    EXPECT_EQ(Check(o), 7025u);
}

} // namespace
