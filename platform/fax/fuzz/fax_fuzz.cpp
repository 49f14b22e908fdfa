/*
 * The first byte chooses: the rest as a send request (a 16-bit little-endian
 * count, then the block) through the checker, the decoder and the length
 * walk; as a line table or a routing table; or as a control or receipt record.
 * What the checker takes must decode, encode again to a block of the same
 * length, walk to its own length and give each record its selection area.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "faxtables.h"
#include "kqz/faxrec.h"
#include "spool.h"

namespace {

namespace fax = kqz::fax;

void Request(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const uint32_t count = data[0] | data[1] << 8;
    const std::span<const uint8_t> block(data + 2, size - 2);
    uint32_t at = 0;
    const fax::RecordFault fault = fax::CheckRequest(block, count, &at);
    const auto records = fax::DecodeRequest(block, count);
    if ((fault == fax::RecordFault::None) != records.has_value())
        __builtin_trap();
    if (!records)
        return;
    if (fax::RequestLength(block.data(), count) != block.size())
        __builtin_trap();
    std::vector<uint8_t> again;
    for (const fax::SendRecord &r : *records)
        if (!fax::EncodeRecord(r, again))
            __builtin_trap();
    if (again.size() != block.size())
        __builtin_trap();
    std::vector<uint8_t> copy(block.begin(), block.end());
    size_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (fax::SelectionOf(copy, offset).size() != fax::kSelectionLen)
            __builtin_trap();
        offset += (*records)[i].kind == fax::kKindItem ? fax::kItemRecordSize : fax::kFileRecordSize;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: Request(data + 1, size - 1); break;
    case 1: {
        const fax::LineTable t = fax::ParseLineTable(text);
        for (const fax::FaxLine &l : t.lines)
            if (l.name.empty() || l.numbers.empty() || !fax::ValidNumber(l.numbers.front()))
                __builtin_trap();
        break;
    }
    case 2: {
        const fax::RouteTable t = fax::ParseRouteTable(text);
        for (const fax::FaxRoute &r : t.routes)
            if (r.basket.empty() || r.basket.size() > fax::kBasketMax || !fax::ValidNumber(r.number))
                __builtin_trap();
        break;
    }
    case 3: fax::DecodeControl({data + 1, size - 1}); break;
    default: fax::DecodeReceipt({data + 1, size - 1}); break;
    }
    return 0;
}
