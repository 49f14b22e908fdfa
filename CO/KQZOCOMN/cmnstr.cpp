// String tables: interned, reference-counted texts in process memory.
//
// The bucket rule (first four bytes, little-endian, modulo the count) and the
// descending order inside a bucket are part of the table's contract, as
// callers size their tables for it. An entry's text never moves once
// installed: forward_list nodes are stable, so the address handed out stays
// valid until the entry goes.

#include "cmnstr.h"

#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct STRTABLE {
    struct Entry {
        std::string text;
        uint32_t refs;
    };
    std::vector<std::forward_list<Entry>> buckets;

    std::forward_list<Entry> &BucketOf(const char *text)
    {
        uint32_t word = 0;
        for (int i = 0; i < 4 && text[i]; ++i)
            word |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        return buckets[word % buckets.size()];
    }
};

namespace {

// strcmp orders by unsigned bytes, which is the order a bucket keeps.
int Compare(const std::string &a, const char *b)
{
    return std::strcmp(a.c_str(), b);
}

} // namespace

namespace kqz::cmn {

APIRET StrReleaseString(PSTRTABLE table, const char *text)
{
    if (!table || !text)
        return 1;
    auto &bucket = table->BucketOf(text);
    for (auto before = bucket.before_begin(), it = bucket.begin(); it != bucket.end(); before = it++) {
        int rc = Compare(it->text, text);
        if (rc < 0)
            break;
        if (rc == 0) {
            if (--it->refs == 0)
                bucket.erase_after(before);
            return 0;
        }
    }
    return 1;
}

void StrVisit(PSTRTABLE table, const std::function<void(std::size_t bucket, const char *text, uint32_t refs)> &fn)
{
    if (!table)
        return;
    for (std::size_t i = 0; i < table->buckets.size(); ++i)
        for (const auto &entry : table->buckets[i])
            fn(i, entry.text.c_str(), entry.refs);
}

} // namespace kqz::cmn

extern "C" {

PSTRTABLE StrCreateStringTable(uint16_t usBuckets, ULONG /*ulUnused*/)
{
    try {
        auto table = std::make_unique<STRTABLE>();
        table->buckets.resize(usBuckets ? usBuckets : STR_DEFAULT_BUCKETS);
        return table.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

APIRET StrDestroyStringTable(PSTRTABLE pTable)
{
    std::unique_ptr<STRTABLE> owned(pTable);
    return 0;
}

const char *StrInstallString(PSTRTABLE pTable, const char *pszText)
{
    if (!pTable || !pszText)
        return nullptr;
    auto &bucket = pTable->BucketOf(pszText);
    auto before = bucket.before_begin();
    for (auto it = bucket.begin(); it != bucket.end(); before = it++) {
        int rc = Compare(it->text, pszText);
        if (rc == 0) {
            ++it->refs;
            return it->text.c_str();
        }
        if (rc < 0)
            break;
    }
    try {
        auto inserted = bucket.insert_after(before, STRTABLE::Entry{std::string(pszText), 1});
        return inserted->text.c_str();
    } catch (const std::bad_alloc &) {
        return nullptr;
    } catch (const std::length_error &) {
        return nullptr;
    }
}

} // extern "C"
