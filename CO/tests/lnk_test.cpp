// Linked chains: order kept by the inserts, the outputs of find and remove,
// and the compare callbacks.

#include "kqzlnk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// A caller's record: the link, then its data.
struct Order {
    // The link must stay the first member: Tags() and the assertions cast link pointers straight
    // back to Order.
    LNK link;
    uint32_t number;
    uint16_t code;
    char name[12];
    int tag; // identifies the record in assertions
};

// Key offsets count from the first byte after the link.
constexpr ULONG kNumberKey = offsetof(Order, number) - sizeof(LNK);
// code follows the four bytes of number without padding, so this offset is kNumberKey + 4, and
// kNameKey is two more, kNumberKey + 6.
constexpr ULONG kCodeKey = offsetof(Order, code) - sizeof(LNK);
constexpr ULONG kNameKey = offsetof(Order, name) - sizeof(LNK);

// Gives each test an empty chain and a store that owns the records. The chain only points at them,
// so a chain of Make() records must not go to LnkDestroyLinkChain, which frees its elements.
class Chain : public ::testing::Test {
protected:
    Order *Make(int tag, uint16_t code = 0, const char *name = "", uint32_t number = 0)
    {
        Order &o = store_.emplace_back();
        std::memset(&o, 0xAB, sizeof o); // a stale link must not survive an insert
        o.number = number;
        o.code = code;
        // Clearing all 12 bytes and copying at most 11 keeps a terminating zero, which
        // LnkCompareStrings needs; a longer name is cut.
        std::memset(o.name, 0, sizeof o.name);
        std::memcpy(o.name, name, std::min(std::strlen(name), sizeof o.name - 1));
        o.tag = tag;
        return &o;
    }

    std::vector<int> Tags() const
    {
        std::vector<int> tags;
        // The walk ends only at a null pNext, so an insert that left the 0xAB fill in the tail's
        // link would send it to a wild address.
        for (LNK *l = head; l; l = l->pNext)
            tags.push_back(reinterpret_cast<Order *>(l)->tag);
        return tags;
    }

    // Null is the empty chain. Calls that may change the first element take the address of this
    // pointer.
    PLNK head = nullptr;

private:
    std::deque<Order> store_; // stable addresses
};

using V = std::vector<int>;

TEST_F(Chain, AppendPrefixAndRemoveFirstKeepTheirEnds)
{
    LnkAppendLink(&head, Make(1));
    LnkAppendLink(&head, Make(2));
    LnkPrefixLink(&head, Make(0));
    LnkAppendLink(&head, Make(3));
    EXPECT_EQ(Tags(), (V{0, 1, 2, 3}));
    EXPECT_EQ(LnkNumLinks(head), 4u);

    void *first = nullptr;
    ASSERT_EQ(LnkRemoveFirstLink(&head, &first), 0u);
    EXPECT_EQ(static_cast<Order *>(first)->tag, 0);
    EXPECT_EQ(Tags(), (V{1, 2, 3}));

    // Callers free whole lists by looping until the chain is empty.
    int removed = 0;
    // The call that finds the chain empty returns nonzero and also sets the output to null, which
    // is checked below.
    while (LnkRemoveFirstLink(&head, &first) == 0)
        ++removed;
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(LnkNumLinks(head), 0u);
}

TEST_F(Chain, RemoveLinkAnywhereOrReportsAbsence)
{
    Order *o[4];
    for (int i = 0; i < 4; ++i)
        LnkAppendLink(&head, o[i] = Make(i));
    // The chain goes from 0 1 2 3 to 0 1 3, then 1 3, then 1, so each removal meets a different
    // position.
    EXPECT_EQ(LnkRemoveLink(&head, o[2]), 0u); // middle
    EXPECT_EQ(LnkRemoveLink(&head, o[0]), 0u); // head
    EXPECT_EQ(LnkRemoveLink(&head, o[3]), 0u); // tail
    EXPECT_EQ(Tags(), (V{1}));
    // Already unlinked above, so this is a miss; the next call tries a record that was never
    // linked. Neither may disturb the chain.
    EXPECT_EQ(LnkRemoveLink(&head, o[2]), 1u);
    EXPECT_EQ(LnkRemoveLink(&head, Make(9)), 1u);
    EXPECT_EQ(Tags(), (V{1}));
}

TEST_F(Chain, InsertDataLinkKeepsAscendingOrderWithEqualKeysInFront)
{
    // The return value is the element in front of the inserted one, or null when the new element
    // became the head.
    EXPECT_EQ(LnkInsertDataLink(&head, Make(1, 20), kCodeKey, LnkCompareUShorts), nullptr);
    Order *ten = Make(2, 10);
    EXPECT_EQ(LnkInsertDataLink(&head, ten, kCodeKey, LnkCompareUShorts), nullptr); // new head
    Order *thirty = Make(3, 30);
    EXPECT_EQ(static_cast<Order *>(LnkInsertDataLink(&head, thirty, kCodeKey, LnkCompareUShorts))->tag, 1);
    // An equal key goes in front of the equal ones already there.
    EXPECT_EQ(LnkInsertDataLink(&head, Make(4, 20), kCodeKey, LnkCompareUShorts), ten);
    // The chain is now 10, 20 (tag 4), 20 (tag 1), 30. Tag 5 goes before tag 4, so the predecessor
    // is again the element with code 10.
    EXPECT_EQ(LnkInsertDataLink(&head, Make(5, 20), kCodeKey, LnkCompareUShorts), ten);
    EXPECT_EQ(LnkInsertDataLink(&head, Make(6, 40), kCodeKey, LnkCompareUShorts), thirty);
    EXPECT_EQ(Tags(), (V{2, 5, 4, 1, 3, 6}));
}

TEST_F(Chain, InsertUniqueRefusesAnEqualKeyWith12100)
{
    EXPECT_EQ(LnkInsertUniqueDataLink(&head, Make(1, 0, "MARTA"), kNameKey, LnkCompareStrings), 0u);
    EXPECT_EQ(LnkInsertUniqueDataLink(&head, Make(2, 0, "ANTON"), kNameKey, LnkCompareStrings), 0u);
    EXPECT_EQ(LnkInsertUniqueDataLink(&head, Make(3, 0, "ZORA"), kNameKey, LnkCompareStrings), 0u);
    EXPECT_EQ(LnkInsertUniqueDataLink(&head, Make(4, 0, "MARTIN"), kNameKey, LnkCompareStrings), 0u);
    EXPECT_EQ(Tags(), (V{2, 1, 4, 3}));

    // The duplicates match the head, an inner element and the tail; a refused record must leave
    // the chain as it was.
    for (const char *dup : {"ANTON", "MARTA", "ZORA"}) {
        SCOPED_TRACE(dup);
        Order *again = Make(9, 0, dup);
        EXPECT_EQ(LnkInsertUniqueDataLink(&head, again, kNameKey, LnkCompareStrings), LNK_DUPLICATE_KEY);
        EXPECT_EQ(Tags(), (V{2, 1, 4, 3}));
    }
}

TEST_F(Chain, FindGivesTheFirstEqualElementAndItsPredecessor)
{
    Order *o[5];
    const uint32_t numbers[] = {7, 3, 9, 3, 0xFFFFFFFF};
    for (int i = 0; i < 5; ++i)
        LnkAppendLink(&head, o[i] = Make(i, 0, "", numbers[i]));

    struct Case {
        uint32_t key;
        Order *found;
        Order *prev;
    } cases[] = {
        {7, o[0], nullptr}, // at the head: no predecessor
        {3, o[1], o[0]},    // the first of two equal keys
        {9, o[2], o[1]},
        {0xFFFFFFFF, o[4], o[3]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // prev starts non-null so that the null expected for a match at the head proves the call
        // wrote it.
        void *found = nullptr, *prev = reinterpret_cast<void *>(1);
        ASSERT_EQ(LnkFindDataLink(head, &c.key, kNumberKey, LnkCompareULongs, &found, &prev), 0u);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(prev, c.prev);
    }

    uint32_t missing = 4;
    // Both outputs start at a real record, so a miss has to clear them rather than leave them
    // alone.
    void *found = o[0], *prev = o[0];
    EXPECT_EQ(LnkFindDataLink(head, &missing, kNumberKey, LnkCompareULongs, &found, &prev), 1u);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(LnkFindDataLink(nullptr, &missing, kNumberKey, LnkCompareULongs, &found, &prev), 1u);
    EXPECT_EQ(LnkNumLinks(head), 5u); // finding unlinks nothing
}

TEST_F(Chain, RemoveDataLinkUnlinksTheFirstEqualElement)
{
    Order *o[4];
    const uint16_t codes[] = {5, 8, 8, 2};
    for (int i = 0; i < 4; ++i)
        LnkAppendLink(&head, o[i] = Make(i, codes[i]));

    uint16_t key = 8;
    void *found = nullptr, *prev = nullptr;
    // The key is passed as a bare value: the offset applies to the chain's elements, not to the
    // key pointer.
    ASSERT_EQ(LnkRemoveDataLink(&head, &key, kCodeKey, LnkCompareUShorts, &found, &prev), 0u);
    EXPECT_EQ(found, o[1]);
    EXPECT_EQ(prev, o[0]);
    // The removed element's own link is cleared, so it no longer leads into the chain.
    EXPECT_EQ(o[1]->link.pNext, nullptr);
    EXPECT_EQ(Tags(), (V{0, 2, 3}));

    key = 5;
    ASSERT_EQ(LnkRemoveDataLink(&head, &key, kCodeKey, LnkCompareUShorts, &found, &prev), 0u);
    EXPECT_EQ(found, o[0]);
    // The removed element was the head, so the predecessor left from the previous call must be
    // overwritten with null.
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(Tags(), (V{2, 3}));

    key = 5;
    EXPECT_EQ(LnkRemoveDataLink(&head, &key, kCodeKey, LnkCompareUShorts, &found, &prev), 1u);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(Tags(), (V{2, 3}));
}

TEST_F(Chain, FindNthCountsFromOneAndTakesZeroAsOne)
{
    for (int i = 1; i <= 3; ++i)
        LnkAppendLink(&head, Make(i));
    // With three elements, 0 and 1 both give the first, 3 is the last hit, and 4 or the largest
    // ULONG runs off the end with return code 1 and a null link.
    struct Case {
        ULONG n;
        APIRET rc;
        int tag;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 1, 0}, {0xFFFFFFFF, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        void *link = reinterpret_cast<void *>(1);
        ASSERT_EQ(LnkFindNthLink(head, c.n, &link), c.rc);
        if (c.rc == 0)
            EXPECT_EQ(static_cast<Order *>(link)->tag, c.tag);
        else
            EXPECT_EQ(link, nullptr);
    }
    void *link = nullptr;
    // Zero counts as one, but an empty chain has no first element either, so this is a miss.
    EXPECT_EQ(LnkFindNthLink(nullptr, 0, &link), 1u);
}

TEST_F(Chain, DestroyFreesMallocElementsAndClearsTheHead)
{
    for (int i = 0; i < 3; ++i) {
        // Each element is its own heap block because the destroy call frees them one by one;
        // records from Make() live inside the deque and cannot be freed that way.
        auto *o = static_cast<Order *>(std::calloc(1, sizeof(Order)));
        ASSERT_NE(o, nullptr);
        LnkAppendLink(&head, o);
    }
    LnkDestroyLinkChain(&head);
    EXPECT_EQ(head, nullptr);
    LnkDestroyLinkChain(&head); // an empty chain is fine
}

TEST(LnkCompare, UnsignedKeysAndTexts)
{
    // 65535 must count as large: read as a signed 16-bit value it would be -1 and sort below 1.
    struct U16 {
        uint16_t a, b;
        int16_t want;
    } shorts[] = {{1, 2, -1}, {2, 2, 0}, {65535, 1, 1}, {0, 65535, -1}};
    for (const U16 &c : shorts) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(LnkCompareUShorts(&c.a, &c.b), c.want);
    }
    // Differences that do not fit 16 bits must still give the right sign.
    struct U32 {
        // 0x10000 - 0 cut to 16 bits is 0 and would look equal. 0x80000000 against 0x7FFFFFFF
        // catches a signed comparison, which would reverse the order.
        uint32_t a, b;
        int16_t want;
    } longs[] = {{0x10000, 0, 1}, {0, 0x10000, -1}, {0xFFFFFFFF, 1, 1}, {7, 7, 0}, {0x80000000u, 0x7FFFFFFF, 1}};
    for (const U32 &c : longs) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(LnkCompareULongs(&c.a, &c.b), c.want);
    }
    // Results are exactly -1, 0 or 1, not just a sign. The last pair needs bytes compared as
    // unsigned: 0xC3 is 195, above z at 122, but negative as a signed char.
    struct Text {
        const char *a, *b;
        int16_t want;
    } texts[] = {{"ABC", "ABD", -1}, {"ABC", "ABC", 0}, {"ABCD", "ABC", 1}, {"", "A", -1}, {"\xC3\xA9", "z", 1}};
    for (const Text &c : texts) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(LnkCompareStrings(c.a, c.b), c.want);
    }
}

} // namespace
