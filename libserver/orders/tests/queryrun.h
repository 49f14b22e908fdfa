// Runs a query-like order's handler (1367, 1965) into one reply buffer and
// reads its reply back: what the query and view-search tests share.
#ifndef KQZ_QUERYRUN_H
#define KQZ_QUERYRUN_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllqry.h"
#include "kqzllquery.h"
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

// A query order (1367) in own form, of character results.
inline std::string QueryOrder(const std::string &text, int32_t maxRows = 100)
{
    kqz::ls::query::DynamicQuery q;
    q.maxRows = maxRows;
    q.text = text;
    return kqz::ls::query::EncodeDynamicQuery(q);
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

// A view-search order in own form: each node's values as they travel (a
// varying one as its length word, its characters and six bytes more; CHAR as its
// characters; INTEGER as 4 bytes), its entry's length the last value's.
inline std::string SearchOrder(const std::vector<Node> &nodes, uint16_t option = 1, uint16_t compile = 1,
                               char privChoice = '0', int32_t maxRows = 100, int16_t view = 1)
{
    kqz::ls::query::ViewSearch o;
    o.view = view;
    o.option = option;
    o.compile = compile;
    o.maxRows = maxRows;
    o.privChoice = privChoice;
    for (const Node &n : nodes) {
        kqz::ls::query::SearchEntry e;
        e.op = n.op;
        e.attr = n.attr;
        e.type = static_cast<uint16_t>(n.type);
        const bool none = n.v1.empty() && n.type != kNodeInteger;
        for (const std::string *v : {&n.v1, &n.v2}) {
            if (v == &n.v2 && n.v2.empty())
                break;
            if (none)
                break;
            if (n.type == kNodeVarchar) {
                o.values += kqz::ls::query::VaryingSearchValue(*v);
                e.length = static_cast<uint16_t>(v->size() + kqz::ls::query::vs::kVaryingLengthWord);
            } else if (n.type == kNodeInteger) {
                std::string w(4, '\0');
                kqz::field::Put32(reinterpret_cast<uint8_t *>(w.data()), static_cast<uint32_t>(std::stol(*v)));
                o.values += w;
                e.length = 4;
            } else {
                o.values += *v;
                e.length = static_cast<uint16_t>(v->size());
            }
        }
        o.entries.push_back(e);
    }
    return kqz::ls::query::EncodeViewSearch(o);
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
