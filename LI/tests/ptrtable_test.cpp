// The interface's table of live handles and messages against a standard map:
// every run of inserts, replacements and erases must leave both holding the
// same entries, also when many keys share a home slot and the table grows.
#include <gtest/gtest.h>

#include "ptrtable.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

const void *Key(uintptr_t n)
{
    return reinterpret_cast<const void *>(n);
}

void ExpectSame(kqz::li::PtrTable<int> &t, const std::unordered_map<const void *, int> &m,
                const std::vector<const void *> &keys)
{
    ASSERT_EQ(t.Size(), m.size());
    for (const void *k : keys) {
        auto it = m.find(k);
        int *v = t.Find(k);
        if (it == m.end()) {
            EXPECT_EQ(v, nullptr) << k;
        } else {
            ASSERT_NE(v, nullptr) << k;
            EXPECT_EQ(*v, it->second) << k;
        }
    }
    size_t seen = 0;
    t.ForEach([&](const void *k, int &v) {
        ++seen;
        auto it = m.find(k);
        ASSERT_NE(it, m.end());
        EXPECT_EQ(v, it->second);
    });
    EXPECT_EQ(seen, m.size());
}

TEST(PtrTable, MatchesAMapThroughRandomRuns)
{
    // Block-aligned addresses, as the table holds them, in a narrow range so
    // that runs of neighbouring slots form and erases must close their gaps.
    struct Case {
        uintptr_t stride;
        size_t keys;
    };
    const Case cases[] = {{16, 40}, {64, 300}, {4096, 3000}, {1, 5000}};
    std::mt19937 rng(20261217);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stride);
        kqz::li::PtrTable<int> t;
        std::unordered_map<const void *, int> m;
        std::vector<const void *> keys;
        for (size_t i = 1; i <= c.keys; ++i)
            keys.push_back(Key(0x10000 + i * c.stride));
        for (int step = 0; step < 60000; ++step) {
            const void *k = keys[rng() % keys.size()];
            if (rng() % 3 == 0) {
                t.Erase(k);
                m.erase(k);
            } else {
                ASSERT_TRUE(t.Insert(k, step));
                m[k] = step;
            }
            if (step % 5000 == 0)
                ExpectSame(t, m, keys);
        }
        ExpectSame(t, m, keys);
        for (const void *k : keys) {
            t.Erase(k);
            m.erase(k);
        }
        ExpectSame(t, m, keys);
    }
}

TEST(PtrTable, NullIsNeverAKey)
{
    kqz::li::PtrTable<int> t;
    EXPECT_FALSE(t.Insert(nullptr, 1));
    EXPECT_EQ(t.Find(nullptr), nullptr);
    t.Erase(nullptr);
    t.Erase(Key(64)); // nothing there: no effect
    EXPECT_EQ(t.Size(), 0u);
}

} // namespace
