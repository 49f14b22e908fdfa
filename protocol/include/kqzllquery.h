// The layouts of the three query orders in own form (offsets from the order's
// start, header included): the view search, the static query and the dynamic
// query, each with its one encoder, with which clients, tools and tests write
// them. The handlers read them by the same names.
#ifndef KQZ_LLQUERY_H
#define KQZ_LLQUERY_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::ls::query {

// The word before a query's values: their bytes, counting itself.
constexpr uint32_t kValueBytesWord = 2;

// View search (1965): the fixed fields, then one entry per search node, the
// word of the values' bytes and the values.
namespace vs {
constexpr uint32_t kView = 10;
constexpr uint32_t kOption = 12;
constexpr uint32_t kCompile = 14;
constexpr uint32_t kMaxRows = 16;
constexpr uint32_t kForm = 20;
constexpr uint32_t kPrivChoice = 21;
constexpr uint32_t kCount = 22;
constexpr uint32_t kEntries = 24;
// A node's entry: operator, attribute, value type, value length.
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kEntryOp = 0;
constexpr uint32_t kEntryAttr = 2;
constexpr uint32_t kEntryType = 4;
constexpr uint32_t kEntryLength = 6;
// A varying value travels as its length word (counting itself), its
// characters and six bytes more.
constexpr uint32_t kVaryingLengthWord = 2;
constexpr uint32_t kVaryingPad = 6;
} // namespace vs

// Static query (1356): the fixed fields, then a type and a length per
// parameter, the word of the values' bytes and the values.
namespace sq {
constexpr uint32_t kMaxRows = 10;
constexpr uint32_t kForm = 21;
constexpr uint32_t kPrivChoice = 22;
constexpr uint32_t kNumber = 23;
constexpr uint32_t kCount = 27;
constexpr uint32_t kEntries = 29;
constexpr uint32_t kEntrySize = 4;
constexpr uint32_t kEntryType = 0;
constexpr uint32_t kEntryLength = 2;
} // namespace sq

// Dynamic query (1367): the fixed fields, then the text as a length word that
// counts itself, the characters and the text's terminating byte, the order's
// last; the order is never shorter than kMinLength.
namespace dq {
constexpr uint32_t kMaxRows = 10;
constexpr uint32_t kForm = 21;
constexpr uint32_t kText = 22;
constexpr uint32_t kTextLengthWord = 2;
constexpr uint32_t kTerminator = 1;
constexpr uint32_t kMinLength = 38;
} // namespace dq

namespace detail {
inline uint8_t *At(std::string &o, uint32_t at)
{
    return reinterpret_cast<uint8_t *>(o.data()) + at;
}
inline std::string Word(uint16_t v)
{
    std::string w(sizeof v, '\0');
    field::Put16(reinterpret_cast<uint8_t *>(w.data()), v);
    return w;
}
inline std::string WithHeader(std::string o, uint16_t orderNum, OrderCode code)
{
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), orderNum, Wire(code));
    return o;
}
} // namespace detail

// One node of a view search as its entry names it; its values are in the
// order's values, in the node's order.
struct SearchEntry {
    uint16_t op = 0;
    int16_t attr = 0;
    uint16_t type = 0;
    uint16_t length = 0;
};
struct ViewSearch {
    uint16_t orderNum = 1;
    int16_t view = 1;
    uint16_t option = 1;
    uint16_t compile = 1;
    int32_t maxRows = 100;
    char form = '0';
    char privChoice = '0';
    std::vector<SearchEntry> entries;
    std::string values; // the values as they travel, one after the other
};
// A varying value of a search as it travels.
inline std::string VaryingSearchValue(std::string_view text)
{
    return detail::Word(static_cast<uint16_t>(text.size() + vs::kVaryingLengthWord)) + std::string(text) +
           std::string(vs::kVaryingPad, '\0');
}
inline std::string EncodeViewSearch(const ViewSearch &v)
{
    using namespace vs;
    std::string o(kEntries, '\0');
    field::Put16(detail::At(o, kView), static_cast<uint16_t>(v.view));
    field::Put16(detail::At(o, kOption), v.option);
    field::Put16(detail::At(o, kCompile), v.compile);
    field::Put32(detail::At(o, kMaxRows), static_cast<uint32_t>(v.maxRows));
    o[kForm] = v.form;
    o[kPrivChoice] = v.privChoice;
    field::Put16(detail::At(o, kCount), static_cast<uint16_t>(v.entries.size()));
    for (const SearchEntry &e : v.entries) {
        const auto at = static_cast<uint32_t>(o.size());
        o.resize(at + kEntrySize, '\0');
        field::Put16(detail::At(o, at + kEntryOp), e.op);
        field::Put16(detail::At(o, at + kEntryAttr), static_cast<uint16_t>(e.attr));
        field::Put16(detail::At(o, at + kEntryType), e.type);
        field::Put16(detail::At(o, at + kEntryLength), e.length);
    }
    o += detail::Word(static_cast<uint16_t>(v.values.size() + kValueBytesWord)) + v.values;
    return detail::WithHeader(std::move(o), v.orderNum, OrderCode::kViewSearch);
}

// One parameter of a static query: its type code and its bytes as they travel.
struct StaticParam {
    uint16_t type = 0;
    std::string bytes;
};
struct StaticQuery {
    uint16_t orderNum = 1;
    int32_t number = 0;
    int32_t maxRows = 100;
    char form = '0';
    char privChoice = '0';
    std::vector<StaticParam> params;
};
inline std::string EncodeStaticQuery(const StaticQuery &q)
{
    using namespace sq;
    std::string o(kEntries, '\0');
    field::Put32(detail::At(o, kMaxRows), static_cast<uint32_t>(q.maxRows));
    o[kForm] = q.form;
    o[kPrivChoice] = q.privChoice;
    field::Put32(detail::At(o, kNumber), static_cast<uint32_t>(q.number));
    field::Put16(detail::At(o, kCount), static_cast<uint16_t>(q.params.size()));
    std::string values;
    for (const StaticParam &p : q.params) {
        const auto at = static_cast<uint32_t>(o.size());
        o.resize(at + kEntrySize, '\0');
        field::Put16(detail::At(o, at + kEntryType), p.type);
        field::Put16(detail::At(o, at + kEntryLength), static_cast<uint16_t>(p.bytes.size()));
        values += p.bytes;
    }
    o += detail::Word(static_cast<uint16_t>(values.size() + kValueBytesWord)) + values;
    return detail::WithHeader(std::move(o), q.orderNum, OrderCode::kStaticQuery);
}

struct DynamicQuery {
    uint16_t orderNum = 1;
    int32_t maxRows = 100;
    char form = '0';
    std::string text;
    // Zero bytes after the terminator up to the order's least length (an order
    // a server refuses when the text is shorter than that leaves room for).
    bool fillToLeast = false;
};
inline std::string EncodeDynamicQuery(const DynamicQuery &q)
{
    using namespace dq;
    std::string o(kText, '\0');
    field::Put32(detail::At(o, kMaxRows), static_cast<uint32_t>(q.maxRows));
    o[kForm] = q.form;
    o += detail::Word(static_cast<uint16_t>(q.text.size() + kTextLengthWord)) + q.text + std::string(kTerminator, '\0');
    if (q.fillToLeast)
        o.resize(std::max<size_t>(o.size(), kMinLength), '\0');
    return detail::WithHeader(std::move(o), q.orderNum, OrderCode::kDynamicQuery);
}

} // namespace kqz::ls::query

#endif
