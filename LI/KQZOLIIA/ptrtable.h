// A table keyed by address: the live handles and messages of this process.
//
// Every send and every receive makes one entry and drops one, so the table
// allocates nothing then: open addressing with linear probing in one array
// that only grows (at half full), and deletion by shifting the following
// entries back, which leaves no tombstones to slow later look-ups. Insert
// answers false when the array cannot grow; nothing here throws. Not
// thread-safe: the interface's lock guards it.
#ifndef KQZ_LI_PTRTABLE_H
#define KQZ_LI_PTRTABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kqz::li {

template <class V>
class PtrTable {
public:
    V *Find(const void *key)
    {
        if (!key || !cap_)
            return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & (cap_ - 1)) {
            if (slots_[i].key == key)
                return &slots_[i].value;
            if (!slots_[i].key)
                return nullptr;
        }
    }

    bool Contains(const void *key) { return Find(key) != nullptr; }

    // Adds key, or replaces its value when it is there already.
    bool Insert(const void *key, const V &value)
    {
        if (!key)
            return false;
        if (V *v = Find(key)) {
            *v = value;
            return true;
        }
        if ((used_ + 1) * 2 > cap_ && !Grow())
            return false;
        Place(key, value);
        ++used_;
        return true;
    }

    void Erase(const void *key)
    {
        if (!key || !cap_)
            return;
        size_t i = Home(key);
        while (slots_[i].key != key) {
            if (!slots_[i].key)
                return;
            i = (i + 1) & (cap_ - 1);
        }
        // Moves back every later entry of the run that could not stay behind
        // the gap: one whose home is not cyclically within (gap, j].
        for (size_t j = (i + 1) & (cap_ - 1); slots_[j].key; j = (j + 1) & (cap_ - 1)) {
            size_t home = Home(slots_[j].key);
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --used_;
    }

    size_t Size() const { return used_; }

    // f(key, value&) for every entry; f must not change the table.
    template <class F>
    void ForEach(F f)
    {
        for (size_t i = 0; i < cap_; ++i)
            if (slots_[i].key)
                f(slots_[i].key, slots_[i].value);
    }

private:
    struct Slot {
        const void *key = nullptr;
        V value{};
    };

    size_t Home(const void *key) const
    {
        // Fibonacci hashing: blocks are aligned, so the low bits say little.
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (cap_ - 1);
    }

    void Place(const void *key, const V &value)
    {
        size_t i = Home(key);
        while (slots_[i].key)
            i = (i + 1) & (cap_ - 1);
        slots_[i].key = key;
        slots_[i].value = value;
    }

    bool Grow()
    {
        size_t cap = cap_ ? cap_ * 2 : 64;
        std::unique_ptr<Slot[]> fresh;
        try {
            fresh = std::make_unique<Slot[]>(cap);
        } catch (const std::bad_alloc &) {
            return false;
        }
        std::unique_ptr<Slot[]> old = std::move(slots_);
        size_t oldCap = cap_;
        slots_ = std::move(fresh);
        cap_ = cap;
        for (size_t i = 0; i < oldCap; ++i)
            if (old[i].key)
                Place(old[i].key, old[i].value);
        return true;
    }

    std::unique_ptr<Slot[]> slots_;
    size_t cap_ = 0; // 0 or a power of two
    size_t used_ = 0;
};

} // namespace kqz::li

#endif
