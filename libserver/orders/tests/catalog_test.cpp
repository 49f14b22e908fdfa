// The order catalogue against the descriptors: every order that has a
// descriptor has exactly one entry and every entry has the order's
// descriptor, so that an order added to one and not the other fails here.
#include "kqzllcat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

using kqz::ls::FindOrder;
using kqz::ls::OrderCatalogue;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

TEST(Catalogue, EveryOrderWithADescriptorHasOneEntryAndNoOther)
{
    for (uint32_t code = 0; code <= UINT16_MAX; ++code) {
        const PFNLSDESC desc = LLsQueryOrderDescFunction(static_cast<uint16_t>(code));
        const kqz::ls::OrderEntry *e = FindOrder(static_cast<uint16_t>(code));
        if (!desc) {
            EXPECT_EQ(e, nullptr) << code << " has an entry but no descriptor";
            continue;
        }
        ASSERT_NE(e, nullptr) << code << " has a descriptor but no entry";
        EXPECT_EQ(e->facts->entry.pfnDesc, desc) << code;
    }
    std::set<uint16_t> codes;
    for (const auto &e : OrderCatalogue()) {
        EXPECT_TRUE(codes.insert(Wire(e.code)).second) << Wire(e.code) << " twice";
        EXPECT_EQ(FindOrder(Wire(e.code)), &e);
    }
    // The order list and the connect order, which has a descriptor but no list entry.
    uint16_t listed = 0;
    LLsQueryLCToLSOrderDescList(&listed, nullptr);
    EXPECT_EQ(codes.size(), listed + 1u);
}

TEST(Catalogue, RepliesSwapTheOrdersLastTwoDigits)
{
    for (const auto &e : OrderCatalogue()) {
        const uint16_t c = Wire(e.code);
        const uint16_t swapped = static_cast<uint16_t>(c / 100 * 100 + c % 10 * 10 + c / 10 % 10);
        EXPECT_EQ(Wire(e.facts->reply), swapped) << c;
        EXPECT_GE(e.replyLength, LS_GENERIC_REPLY_LENGTH) << c;
    }
}

TEST(Catalogue, OnlyTheConnectOpensAndOnlyTheEndTransactionClosesABatch)
{
    for (const auto &e : OrderCatalogue()) {
        EXPECT_EQ(e.batching == kqz::ls::Batching::kOpens, e.code == OrderCode::kConnect) << Wire(e.code);
        EXPECT_EQ(e.batching == kqz::ls::Batching::kCloses, e.code == OrderCode::kEndTrans) << Wire(e.code);
    }
}

} // namespace
