// Fuzz target: received request blocks and reply buffers are untrusted. A
// correct order of every code, from a byte-swapped or a same-order partner,
// is spoiled by the input (bytes overwritten, the block cut) or replaced by
// the input outright; the conversion, then the length walk of whatever
// converted, must answer a code of theirs and never touch a byte outside
// the block (each block lives in a buffer of exactly its size).
#include "kqzllls.h"
#include "orderkit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

namespace orderkit = kqz::orderkit;

bool Known(APIRET rc, bool walk)
{
    if (walk)
        return rc == 0 || rc == LS_RC_BAD_LENGTHS || rc == LS_RC_BAD_DESC_TYPE || rc == LS_RC_ENTRIES_TOO_LONG ||
               rc == LS_RC_UNKNOWN_ORDER;
    switch (rc) {
    case 0:
    case LS_RC_UNKNOWN_CODE:
    case LS_RC_BAD_VALUE_TYPE_S:
    case LS_RC_NO_ENTRY_MEMORY:
    case LS_RC_ENTRIES_TOO_LONG:
    case LS_RC_FIELDS:
    case LS_RC_BAD_FIELD_TYPE:
    case LS_RC_PAST_REMAINING:
    case LS_RC_NOT_AT_LENGTH: return true;
    default: return false;
    }
}

const std::vector<uint8_t> &Wire(uint16_t code, int variant, bool swapped)
{
    static std::map<uint32_t, std::vector<uint8_t>> cache;
    const uint32_t key = code * 32u + variant * 2u + (swapped ? 1u : 0u);
    auto it = cache.find(key);
    if (it == cache.end()) {
        orderkit::Sample s = orderkit::MakeSample(code, variant);
        it =
            cache.emplace(key, orderkit::ClientToWire(s.order(), swapped ? orderkit::SwappedPartner() : nullptr)).first;
    }
    return it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<uint16_t> codes = orderkit::AllOrderCodes();
    if (size < 3)
        return 0;
    const uint16_t code = codes[data[0] % codes.size()];
    const int variant = data[1] % 8;
    const unsigned mode = data[1] >> 3;
    const bool swapped = (mode & 1) == 0;
    HISO h = swapped ? orderkit::SwappedPartner() : nullptr;
    data += 2;
    size -= 2;

    std::vector<uint8_t> block;
    if (mode & 2) {
        block.assign(data, data + size);
    } else {
        // Two samples back to back, then three-byte edits: offset (2 bytes), value.
        block = Wire(code, variant, swapped);
        const auto &next = Wire(codes[(data[0] + 7) % codes.size()], (variant + 3) % 8, swapped);
        block.insert(block.end(), next.begin(), next.end());
        size_t i = 0;
        for (; i + 3 <= size && i < 3 * 16; i += 3) {
            const size_t at = (data[i] | (data[i + 1] << 8)) % block.size();
            block[at] = data[i + 2];
        }
        if (mode & 4)
            block.resize(block.size() - (data[0] % (block.size() + 1)));
    }

    LS_SESSION_DATA session{};
    std::vector<uint8_t> exact(block);
    APIRET rc = LLsUnpackSingleMsg(&session, h, static_cast<uint32_t>(exact.size()), exact.data(), exact.data());
    if (!Known(rc, false))
        std::abort();
    if (rc == 0) {
        // The walk of every converted order stays inside it.
        size_t at = 0;
        while (at < exact.size()) {
            uint32_t len;
            std::memcpy(&len, exact.data() + at, 4);
            const size_t left = exact.size() - at;
            if (len < sizeof(LS_ORDER_HEADER) || len > left)
                len = static_cast<uint32_t>(left);
            std::vector<uint8_t> one(exact.begin() + at, exact.begin() + at + len);
            const uint8_t *fields[8];
            uint32_t found = 0;
            if (!Known(LLsValidateOrderLength(one.data(), static_cast<uint32_t>(one.size()), fields, 8, &found), true))
                std::abort();
            if (found > 8)
                std::abort();
            at += len;
        }
    }
    LLsFreeOrderStats(&session);

    if (mode & 8) {
        // The same bytes as a reply buffer of the library server's own.
        std::vector<uint8_t> buf(block.size() + sizeof(ISOMSGHDR));
        std::memcpy(buf.data() + sizeof(ISOMSGHDR), block.data(), block.size());
        const uint32_t total = static_cast<uint32_t>(buf.size());
        std::memcpy(buf.data(), &total, 4);
        LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
        list[0] = {buf.data(), 1, 0};
        list[1] = {buf.data(), total, 0};
        rc = LLsPackMultISOMsg(&session, h, list);
        if (!Known(rc, false) && rc != ERROR_INVALID_PARAMETER)
            std::abort();
    }
    return 0;
}
