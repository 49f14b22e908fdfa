// Runs a query-like order's handler (1367, 1965) into one reply buffer and
// reads its reply back: what the query and view-search tests share.
#ifndef KQZ_QUERYRUN_H
#define KQZ_QUERYRUN_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllqry.h"
#include "kqzllreply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqz::querytest {

struct QueryResult {
    APIRET rc = 0;
    int32_t secondary = 0;
    std::string text; // the reply's text (a view search's field without its trailing blanks)
    uint16_t columns = 0;
    uint32_t rows = 0;
    std::vector<std::string> rowBytes; // each row as the reply carries it
    std::string bytes;                 // the whole reply
};

// The handler's call: the reply (at the start of the first buffer), the list, the
// end out; its code.
using QueryCall = std::function<APIRET(void *reply, LS_REPLY_BUFFER *list, void **end)>;

// The one encoder of a query order (1367) in own form: maximum rows at 10, the
// form at 21, the text at 22 (a length word that counts itself, then the
// characters, then the text's terminating byte).
inline std::string QueryOrder(const std::string &text, int32_t maxRows = 100)
{
    std::string o(22, '\0');
    kqz::field::Put32(reinterpret_cast<uint8_t *>(o.data()) + 10, static_cast<uint32_t>(maxRows));
    o[21] = '0';
    std::string word(2, '\0');
    kqz::field::Put16(reinterpret_cast<uint8_t *>(word.data()), static_cast<uint16_t>(text.size() + 2));
    o += word + text + std::string(1, '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 1, kqz::ls::Wire(kqz::ls::OrderCode::kDynamicQuery));
    return o;
}

// The value types of a search node that travel in a form of their own.
constexpr int16_t kNodeVarchar = 448, kNodeInteger = 496;

// One node of a view-search order (1965) as a client sends it: its operator,
// attribute, value type and values.
struct Node {
    uint16_t op;
    int16_t attr = 0;
    int16_t type = 0;
    std::string v1 = {}, v2 = {};
};

// The one encoder of a view-search order in own form: the entries, the word of
// the values' bytes, then each value (a varying one as its length word, its
// characters and six bytes more; CHAR as its characters; INTEGER as 4 bytes).
inline std::string SearchOrder(const std::vector<Node> &nodes, uint16_t option = 1, uint16_t compile = 1,
                               char privChoice = '0', int32_t maxRows = 100, int16_t view = 1)
{
    std::string values;
    std::string entries;
    for (const Node &n : nodes) {
        std::string e(8, '\0');
        auto *p = reinterpret_cast<uint8_t *>(e.data());
        kqz::field::Put16(p, n.op);
        kqz::field::Put16(p + 2, static_cast<uint16_t>(n.attr));
        kqz::field::Put16(p + 4, static_cast<uint16_t>(n.type));
        const bool none = n.v1.empty() && n.type != kNodeInteger;
        uint16_t len = 0;
        for (const std::string *v : {&n.v1, &n.v2}) {
            if (v == &n.v2 && n.v2.empty())
                break;
            if (none)
                break;
            if (n.type == kNodeVarchar) {
                std::string w(2, '\0');
                kqz::field::Put16(reinterpret_cast<uint8_t *>(w.data()), static_cast<uint16_t>(v->size() + 2));
                values += w + *v + std::string(6, '\0');
                len = static_cast<uint16_t>(v->size() + 2);
            } else if (n.type == kNodeInteger) {
                std::string w(4, '\0');
                kqz::field::Put32(reinterpret_cast<uint8_t *>(w.data()), static_cast<uint32_t>(std::stol(*v)));
                values += w;
                len = 4;
            } else {
                values += *v;
                len = static_cast<uint16_t>(v->size());
            }
        }
        kqz::field::Put16(p + 6, len);
        entries += e;
    }
    std::string o(24, '\0');
    auto *p = reinterpret_cast<uint8_t *>(o.data());
    kqz::field::Put16(p + 10, static_cast<uint16_t>(view));
    kqz::field::Put16(p + 12, option);
    kqz::field::Put16(p + 14, compile);
    kqz::field::Put32(p + 16, static_cast<uint32_t>(maxRows));
    o[20] = '0';
    o[21] = privChoice;
    kqz::field::Put16(p + 22, static_cast<uint16_t>(nodes.size()));
    std::string bytes(2, '\0');
    kqz::field::Put16(reinterpret_cast<uint8_t *>(bytes.data()), static_cast<uint16_t>(values.size() + 2));
    o += entries + bytes + values;
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 1, kqz::ls::Wire(kqz::ls::OrderCode::kViewSearch));
    return o;
}

inline QueryResult RunQuery(LS_SESSION_DATA *s, const QueryCall &call)
{
    std::vector<uint8_t> buffer(LS_REPLY_FIRST_SIZE);
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    list[0].pBuffer = buffer.data();
    list[0].cbSize = 1;
    list[1] = {buffer.data(), LS_REPLY_FIRST_SIZE, LS_REPLY_FIRST_SIZE};
    void *end = nullptr;
    QueryResult r;
    r.rc = call(buffer.data(), list, &end);
    (void)LLsCommR(s, 1);
    EXPECT_EQ(kqz::ls::reply::ReturnCode(buffer.data()), r.rc);
    const auto used = static_cast<uint32_t>(static_cast<uint8_t *>(end) - buffer.data());
    EXPECT_EQ(kqz::field::Get32(buffer.data()), used) << "the reply's length is where it ends";
    r.bytes.assign(reinterpret_cast<const char *>(buffer.data()), used);
    int32_t rc = 0;
    std::vector<char> text(LS_REPLY_FIRST_SIZE);
    const uint8_t *firstColumn = nullptr, *firstRow = nullptr;
    uint32_t width = 0;
    EXPECT_EQ(LLsParseSearchReply(s, buffer.data(), used, &rc, &r.secondary, static_cast<uint32_t>(text.size()),
                                  text.data(), &r.columns, &firstColumn, &width, &r.rows, &firstRow),
              0u);
    const uint32_t textLength = kqz::field::Get16(buffer.data() + offsetof(LS_QUERY_REPLY_HEAD, usTextLength));
    r.text.assign(reinterpret_cast<const char *>(buffer.data()) + sizeof(LS_QUERY_REPLY_HEAD),
                  textLength >= 2 ? textLength - 2 : 0);
    r.text.erase(r.text.find_last_not_of(' ') + 1);
    for (uint32_t i = 0; i < r.rows && firstRow; ++i)
        r.rowBytes.emplace_back(reinterpret_cast<const char *>(firstRow) + i * width, width);
    return r;
}

} // namespace kqz::querytest

#endif
