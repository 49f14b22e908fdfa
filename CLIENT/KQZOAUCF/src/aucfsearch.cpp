// Saved searches: public ones in the list named after the library server,
// private ones in the user's list, handed back packed in one block. Each call
// opens and closes its own configuration session, so they may come from any
// thread; a failed read hands the caller no block.
#include "aucfbase.h"
#include "aucfstore.h"

#include <cstring>
#include <span>

namespace kqz::aucf {

namespace {

constexpr size_t kFirstSlot = 4096;
// Slots grow by doubling up to the largest element the store keeps.
constexpr size_t kLargestSlot = size_t{LM_MAX_DATA} + 1;
constexpr const char *kAllItems = "ALL";
// The most a read may hold in its slots: records from another program whose
// length words announce more fail the read rather than the process.
constexpr size_t kMostBytes = size_t{256} << 20;

struct Where {
    std::string list, group;
};

// The common checks: 0 with where the kind's searches live, or the code.
uint16_t Locate(State &s, uint16_t kind, Where &w)
{
    if (s.userId.empty() || s.terminated)
        return AUCF_RC_NOT_INITIALISED;
    if (kind == AUCF_SEARCH_PUBLIC)
        w = Where{s.server, s.publicGroup};
    else if (kind == AUCF_SEARCH_PRIVATE)
        w = Where{s.userId, s.privateGroup};
    else
        return AUCF_RC_NO_VALUE;
    return 0;
}

// A search's name as the store takes item names.
bool NameFits(const char *name)
{
    return name && *name && strnlen(name, kMaxItemName + 1) <= kMaxItemName;
}

} // namespace

} // namespace kqz::aucf

using namespace kqz::aucf;

KQZAPI USHORT AuCnfGetSearchItems(const char *pszName, USHORT usKind, ULONG *pulCount, void **ppBuffer)
{
    try {
        base::Traced t("AuCnfGetSearchItems");
        if (pulCount)
            *pulCount = 0;
        if (ppBuffer)
            *ppBuffer = nullptr;
        State &s = TheState();
        Where w;
        {
            std::lock_guard lock(s.mutex);
            if (const uint16_t rc = Locate(s, usKind, w))
                return rc;
        }
        if (!pulCount || !ppBuffer)
            return AUCF_RC_FAILED;
        if (pszName && !NameFits(pszName))
            return AUCF_RC_NOT_SET;
        const char *item = pszName ? pszName : kAllItems;

        std::lock_guard lock(s.mutex); // the ticket may be fetched again
        ConfigSession cs(s);
        if (cs.Open() != 0)
            return AUCF_RC_FAILED;
        std::vector<std::vector<uint8_t>> found;
        for (size_t slot = kFirstSlot;;) {
            ULONG count = 0;
            void *records = nullptr;
            const uint32_t rc = cs.Run([&](LSTSESSION *ls) {
                CnfFree(&records);
                records = nullptr;
                return CnfReadData(ls, w.list.c_str(), w.group.c_str(), item, static_cast<ULONG>(slot), 0, &count,
                                   &records, nullptr);
            });
            if (rc == kCnfNoList || rc == kCnfNoElement || (rc == 0 && count == 0)) {
                CnfFree(&records);
                return AUCF_RC_NOT_SET;
            }
            if (rc != 0) {
                CnfFree(&records);
                return AUCF_RC_FAILED;
            }
            // Each element's data into a slot of its own, then the completeness
            // check: a record longer than its slot was cut by it.
            if (count > kMostBytes / slot)
                return AUCF_RC_FAILED;
            std::vector<uint8_t> slots(count * slot);
            CnfCopyData(slots.data(), records, count, static_cast<ULONG>(slot));
            CnfFree(&records);
            size_t longest = 0;
            bool broken = false;
            found.clear();
            for (ULONG i = 0; i < count && !broken; ++i) {
                const std::span<const uint8_t> r(slots.data() + i * slot, slot);
                const auto len = SavedSearchLength(r);
                if (len && *len > slot)
                    longest = std::max<size_t>(longest, *len);
                else if (!SavedSearchComplete(r))
                    broken = true;
                else
                    found.emplace_back(r.begin(), r.begin() + *len);
            }
            if (broken)
                return AUCF_RC_FAILED;
            if (!longest)
                break;
            // Read again with the slot doubled as often as the longest cut
            // record needs, at once.
            while (slot < longest && slot <= kLargestSlot)
                slot *= 2;
            if (slot > kLargestSlot)
                return AUCF_RC_FAILED;
        }
        // Packed: each record where the one before it ends.
        size_t total = 0;
        for (const auto &r : found)
            total += r.size();
        auto *out = static_cast<uint8_t *>(AUCF_ALLOC(total));
        if (!out)
            return AUCF_RC_NO_MEMORY;
        size_t at = 0;
        for (const auto &r : found) {
            std::memcpy(out + at, r.data(), r.size());
            at += r.size();
        }
        *pulCount = static_cast<ULONG>(found.size());
        *ppBuffer = out;
        return 0;
    } catch (...) {
        return AUCF_RC_NO_MEMORY;
    }
}

KQZAPI USHORT AuCnfDeleteSearch(const char *pszName, USHORT usKind, void *)
{
    try {
        base::Traced t("AuCnfDeleteSearch");
        State &s = TheState();
        std::lock_guard lock(s.mutex);
        Where w;
        if (const uint16_t rc = Locate(s, usKind, w))
            return rc;
        if (!NameFits(pszName))
            return AUCF_RC_FAILED;
        ConfigSession cs(s);
        if (cs.Open() != 0)
            return AUCF_RC_FAILED;
        const uint32_t rc = cs.Run([&](LSTSESSION *ls) {
            return CnfWriteData(ls, w.list.c_str(), w.group.c_str(), pszName, nullptr, 0, 0, nullptr);
        });
        return rc == 0 ? 0 : AUCF_RC_FAILED;
    } catch (...) {
        return AUCF_RC_NO_MEMORY;
    }
}

KQZAPI USHORT AuCnfUpdateSearch(const char *pszName, USHORT usKind, const void *pRecord)
{
    try {
        base::Traced t("AuCnfUpdateSearch");
        State &s = TheState();
        std::lock_guard lock(s.mutex);
        Where w;
        if (const uint16_t rc = Locate(s, usKind, w))
            return rc;
        if (!pRecord)
            return AUCF_RC_BAD_LENGTH;
        const auto len = SavedSearchLength(std::span(static_cast<const uint8_t *>(pRecord), 4));
        // The length word says how far the record may be read; it must leave
        // room for itself and the end marker, and fit the store.
        if (!len || *len < kSavedSearchMinLen || *len > LM_MAX_DATA)
            return AUCF_RC_BAD_LENGTH;
        const std::span<const uint8_t> record(static_cast<const uint8_t *>(pRecord), *len);
        if (!SavedSearchComplete(record))
            return AUCF_RC_BAD_LENGTH;
        if (!NameFits(pszName))
            return AUCF_RC_FAILED;
        ConfigSession cs(s);
        if (cs.Open() != 0)
            return AUCF_RC_FAILED;
        const uint32_t rc = cs.Run([&](LSTSESSION *ls) {
            return CnfWriteData(ls, w.list.c_str(), w.group.c_str(), pszName, record.data(),
                                static_cast<ULONG>(record.size()), 0, nullptr);
        });
        return rc == 0 ? 0 : AUCF_RC_FAILED;
    } catch (...) {
        return AUCF_RC_NO_MEMORY;
    }
}
