#include "wphist.h"

#include <algorithm>
#include <cstring>

namespace kqz::wp {

namespace {

// The in-memory entry is never smaller than the packed one it is counted as,
// so a size worked out from the packed counts never reaches past the block.
static_assert(HISTLOGENTRY_SIZE >= HISTLOGENTRY_STRUCT);

uintptr_t Address(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Reads a field at an offset without assuming the block is aligned.
template <typename T>
T Field(const unsigned char *base, size_t offset)
{
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

constexpr size_t kCountAt = offsetof(LISTHISTORYSTRUCT, ulNumOfEntries);
constexpr size_t kSizeAt = offsetof(LISTHISTORYSTRUCT, cbStruct);
constexpr size_t kTextAt = offsetof(HISTLOGENTRY, pszEventText);

// The room the packed size leaves the texts, or false when it leaves none.
bool TextRoom(uint64_t packed, uint64_t slots, uint64_t *room)
{
    const uint64_t fixed = LISTHISTORYSTRUCT_HEADER_STRUCT + slots * HISTLOGENTRY_STRUCT;
    if (packed < fixed)
        return false;
    *room = packed - fixed;
    return true;
}

} // namespace

size_t HistoryExtent(const LISTHISTORYSTRUCT *block)
{
    if (!block)
        return 0;
    const uint64_t n = block->ulNumOfEntries, packed = block->cbStruct;
    const uint64_t slots = std::max<uint64_t>(n, 1);
    uint64_t room = 0;
    if (!TextRoom(packed, slots, &room))
        return 0;
    const uint64_t array = LISTHISTORYSTRUCT_HEADER_SIZE + slots * HISTLOGENTRY_SIZE;
    if (n == 0 || !block->EventLogEntries[0].pszEventText)
        return static_cast<size_t>(array + room);
    // The texts begin behind the entries the library made room for, which
    // may be more than it filled: the first text's place tells how many.
    const uintptr_t base = Address(block), first = Address(block->EventLogEntries[0].pszEventText);
    if (first < base + array || (first - base - LISTHISTORYSTRUCT_HEADER_SIZE) % HISTLOGENTRY_SIZE != 0)
        return static_cast<size_t>(array + room);
    const uint64_t made = (first - base - LISTHISTORYSTRUCT_HEADER_SIZE) / HISTLOGENTRY_SIZE;
    if (!TextRoom(packed, made, &room))
        return static_cast<size_t>(array);
    return static_cast<size_t>((first - base) + room);
}

HistoryRead ReadHistory(const void *block, size_t avail, std::vector<std::string_view> *texts)
{
    texts->clear();
    const auto *base = static_cast<const unsigned char *>(block);
    if (!base || avail < LISTHISTORYSTRUCT_HEADER_SIZE)
        return HistoryRead::kShort;
    const uint64_t n = Field<ULONG>(base, kCountAt), packed = Field<ULONG>(base, kSizeAt);
    const uint64_t slots = std::max<uint64_t>(n, 1);
    if (slots > (avail - LISTHISTORYSTRUCT_HEADER_SIZE) / HISTLOGENTRY_SIZE)
        return HistoryRead::kShort;
    uint64_t room = 0;
    if (!TextRoom(packed, slots, &room))
        return HistoryRead::kBadSize;
    const uintptr_t from = Address(base) + LISTHISTORYSTRUCT_HEADER_SIZE + slots * HISTLOGENTRY_SIZE;
    const uintptr_t end = Address(base) + avail;
    uint64_t used = 0;
    texts->reserve(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
        const size_t at = LISTHISTORYSTRUCT_HEADER_SIZE + static_cast<size_t>(i) * HISTLOGENTRY_SIZE + kTextAt;
        const char *text = Field<const char *>(base, at);
        if (!text) {
            texts->emplace_back();
            continue;
        }
        const uintptr_t t = Address(text);
        if (t < from || t >= end) {
            texts->clear();
            return HistoryRead::kBadText;
        }
        const size_t len = strnlen(text, end - t);
        if (len == end - t) {
            texts->clear();
            return HistoryRead::kBadText;
        }
        used += len + 1;
        if (used > room) {
            texts->clear();
            return HistoryRead::kTooLarge;
        }
        texts->emplace_back(text, len);
    }
    return HistoryRead::kOk;
}

std::string LogText(const std::vector<std::string_view> &texts)
{
    std::string out;
    for (std::string_view t : texts) {
        if (out.size() >= kLogTextMax)
            break;
        out.append(t.substr(0, kLogTextMax - out.size()));
    }
    std::replace(out.begin(), out.end(), '\0', ' ');
    return out;
}

namespace {

long TwoThirds(long v)
{
    return v / 3 * 2;
}

} // namespace

LogPlace CascadePlace(long ownerCx, long ownerCy, long step, unsigned position)
{
    const long k = static_cast<long>(position % kCascadeDepth);
    const long cx = TwoThirds(ownerCx), cy = TwoThirds(ownerCy);
    return {k * step, ownerCy - cy - k * step, cx, cy};
}

LogPlace SinglePlace(long ownerCx, long ownerCy, long step, const LogPlace *saved)
{
    if (saved && saved->cx != 0 && saved->cy != 0)
        return *saved;
    const long cx = TwoThirds(ownerCx), cy = TwoThirds(ownerCy);
    return {step, ownerCy - cy - step, cx, cy};
}

} // namespace kqz::wp
