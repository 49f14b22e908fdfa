// The facts of every order and reply code against the descriptors and the
// order list they must agree with, so that a code added to one and not the
// other, or a variable part placed where its order has no count, fails here.
#include "kqzllfacts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using kqz::ls::ClientReads;
using kqz::ls::FindOrderFacts;
using kqz::ls::FindReplyFacts;
using kqz::ls::OrderCode;
using kqz::ls::OrderFacts;
using kqz::ls::ReplyBody;
using kqz::ls::ReplyCode;
using kqz::ls::ReplyFacts;
using kqz::ls::Wire;

struct Field {
    uint8_t type;
    uint32_t at, width;
};

// The fields of a descriptor with their places: in client form (a variable
// text takes its maximum) or on the wire with every variable text empty.
std::vector<Field> Fields(PFNLSDESC fn, uint32_t start, bool client)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    std::vector<Field> out;
    uint32_t at = start;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t w = desc[i].bType == ISO_FT_VARCHAR && !client ? 2 : desc[i].ulLength;
        out.push_back({desc[i].bType, at, w});
        at += w;
    }
    out.push_back({0, at, 0}); // the end
    return out;
}

TEST(Facts, TheListedOrdersAreTheOrderListInItsOrderAndTheConnectIsTheDaemons)
{
    uint16_t count = 0;
    const LS_ORDER_DESC_ENTRY *list = nullptr;
    LLsQueryLCToLSOrderDescList(&count, &list);
    size_t n = 0;
    std::set<uint16_t> codes;
    for (const OrderFacts &o : kqz::ls::OrderFactsTable()) {
        EXPECT_TRUE(codes.insert(o.entry.usOrderCode).second) << o.entry.usOrderCode << " twice";
        EXPECT_EQ(FindOrderFacts(o.entry.usOrderCode), &o);
        EXPECT_EQ(LLsQueryOrderDescFunction(o.entry.usOrderCode), o.entry.pfnDesc);
        if (!o.listed) {
            EXPECT_EQ(o.Code(), OrderCode::kConnect);
            continue;
        }
        ASSERT_LT(n, count);
        EXPECT_EQ(list[n].usOrderCode, o.entry.usOrderCode) << n;
        EXPECT_EQ(list[n].pfnDesc, o.entry.pfnDesc) << o.entry.usOrderCode;
        ++n;
    }
    EXPECT_EQ(n, count);
    EXPECT_EQ(FindOrderFacts(4711), nullptr);
}

TEST(Facts, AnOrdersOwnPackagingHasItsPlanAndItsVariablePartItsLength)
{
    for (const OrderFacts &o : kqz::ls::OrderFactsTable()) {
        const uint16_t c = o.entry.usOrderCode;
        EXPECT_EQ(o.entry.pfnPackage != nullptr, o.plan.ops != nullptr) << c;
        EXPECT_EQ(o.entry.pfnVarLength != nullptr, o.var != nullptr) << c;
        const ReplyFacts *r = FindReplyFacts(Wire(o.reply));
        ASSERT_NE(r, nullptr) << c << " is answered with a reply without facts";
        EXPECT_EQ(r->code, o.reply);
    }
}

// The count of a variable part is a short of the order's fields at its
// place; a part with values follows its count, the last field, with room
// for its largest count of entries before the value-bytes word.
TEST(Facts, AVariablePartsCountIsAShortOfItsOrderAndItsEntriesFollowIt)
{
    int parts = 0;
    for (const OrderFacts &o : kqz::ls::OrderFactsTable()) {
        if (!o.var)
            continue;
        ++parts;
        const kqz::ls::VarPart &v = *o.var;
        const uint16_t c = o.entry.usOrderCode;
        const std::vector<Field> client = Fields(o.entry.pfnDesc, sizeof(LS_ORDER_HEADER), true);
        bool found = false;
        for (const Field &f : client)
            found = found || (f.at == v.countAt && f.type == ISO_FT_SHORT);
        EXPECT_TRUE(found) << c << ": no short at " << v.countAt;
        EXPECT_LT(v.typeAt, v.entryWidth) << c;
        EXPECT_LT(v.lengthAt, v.entryWidth) << c;
        EXPECT_EQ(v.entryWidth % 2, 0u) << c;
        EXPECT_NE(v.tooMany, 0u) << c;
        if (v.trailing) {
            EXPECT_EQ(v.clientValueBytesAt, 0u) << c;
            EXPECT_GE(v.clientEntriesAt, client.back().at) << c;
            continue;
        }
        EXPECT_EQ(v.countAt + 2, client.back().at) << c << ": the count is not the last field";
        EXPECT_EQ(v.clientEntriesAt, client.back().at) << c;
        EXPECT_EQ(v.clientValueBytesAt, v.clientEntriesAt + v.limit * v.entryWidth) << c;
        EXPECT_GT(v.clientValueRoom, 2u) << c;
    }
    EXPECT_EQ(parts, 6);
}

// The shortest reply a partner converts is the generic part and the fixed
// fields behind it, every variable text empty.
TEST(Facts, AReplysShortestLengthIsItsFixedFields)
{
    std::set<uint16_t> codes;
    for (const ReplyFacts &r : kqz::ls::ReplyFactsTable()) {
        const uint16_t c = Wire(r.code);
        EXPECT_TRUE(codes.insert(c).second) << c << " twice";
        EXPECT_EQ(FindReplyFacts(c), &r);
        switch (r.body) {
        case ReplyBody::kFields:
        case ReplyBody::kOneShort:
            ASSERT_NE(r.desc, nullptr) << c;
            EXPECT_EQ(r.minimum, Fields(r.desc, LS_GENERIC_REPLY_LENGTH, false).back().at) << c;
            break;
        case ReplyBody::kGenericOnly:
            EXPECT_EQ(r.desc, nullptr) << c;
            EXPECT_EQ(r.minimum, LS_GENERIC_REPLY_LENGTH) << c;
            break;
        case ReplyBody::kQueryRows:
            EXPECT_EQ(r.desc, nullptr) << c;
            EXPECT_GT(r.minimum, LS_GENERIC_REPLY_LENGTH) << c;
            break;
        }
        // Only a short behind the generic part can be a generated id.
        EXPECT_TRUE(!r.generatedId || r.body == ReplyBody::kOneShort) << c;
        EXPECT_TRUE(r.client != ClientReads::kValue || r.body == ReplyBody::kOneShort) << c;
    }
    // The pipeline's own replies.
    EXPECT_NE(FindReplyFacts(Wire(ReplyCode::kUnfinished)), nullptr);
    EXPECT_NE(FindReplyFacts(Wire(ReplyCode::kUnknown)), nullptr);
    EXPECT_EQ(FindReplyFacts(Wire(OrderCode::kConnect)), nullptr);
}

TEST(Facts, SearchNodesCarryTheValuesTheirKindsName)
{
    struct Case {
        int16_t kind;
        int values;
        bool varchar;
    };
    const Case cases[] = {{0, 0, false},  {1, 1, false},  {5, 1, false},  {6, 0, false}, {8, 0, false},
                          {9, 1, false},  {10, 2, false}, {11, 1, true},  {12, 1, true}, {13, 1, false},
                          {14, 1, false}, {15, 2, false}, {16, 0, false}, {-1, 0, false}};
    for (const Case &k : cases) {
        EXPECT_EQ(kqz::ls::SearchValues(k.kind), k.values) << k.kind;
        EXPECT_EQ(kqz::ls::SearchValuesAsVarchar(k.kind), k.varchar) << k.kind;
    }
}

} // namespace
