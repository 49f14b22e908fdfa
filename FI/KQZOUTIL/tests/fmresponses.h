// Responses as the library server's replies come back in them, built byte by
// byte for the reply readers of the client interface, and a stand-in for the
// library client's free call that counts what it frees.
#ifndef KQZ_FMRESPONSES_H
#define KQZ_FMRESPONSES_H

#include "kqz/bytes.h"
#include "kqzfmreply.h"
#include "kqzllcodes.h"
#include "lcfake.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::fmtest {

using Bytes = std::vector<uint8_t>;

// Offsets of a reply's codes (the generic part every reply starts with).
inline constexpr size_t kOffCacheCode = 48;
inline constexpr size_t kOffIsoCode = 52;
inline constexpr size_t kOffObjServerCode = 56;
inline constexpr size_t kOffLibraryCode = 92;
inline constexpr size_t kOffSqlCode = 96;
inline constexpr size_t kOffGeneratedId = 142;
// A query reply: its text's length word, then text, column count, column
// descriptors and the row area behind its length word.
inline constexpr size_t kOffQueryText = 154;
inline constexpr size_t kColumnDescriptor = 24;
inline constexpr size_t kOffColumnLength = 2;
inline constexpr size_t kOffColumnName = 4, kColumnName = 18;
inline constexpr size_t kOffColumnType = 22;
inline constexpr uint16_t kSqlChar = 452;
inline constexpr uint16_t kStatQueryOrder = 1356;

struct Codes {
    int32_t library = 0, sql = 0, objServer = 0, cache = 0, iso = 0;
};

// Long enough for the check-in and check-out replies' item counts.
inline Bytes Reply(uint16_t usCode, const Codes &c = {}, size_t cb = 160)
{
    Bytes r = kqz::lcfake::MakeReply(usCode, c.library, cb);
    kqz::bytes::PutLe32(r.data() + kOffSqlCode, static_cast<uint32_t>(c.sql));
    kqz::bytes::PutLe32(r.data() + kOffObjServerCode, static_cast<uint32_t>(c.objServer));
    kqz::bytes::PutLe32(r.data() + kOffCacheCode, static_cast<uint32_t>(c.cache));
    kqz::bytes::PutLe32(r.data() + kOffIsoCode, static_cast<uint32_t>(c.iso));
    return r;
}

// A define reply with the identifier the library server generated.
inline Bytes DefineReply(uint16_t usCode, uint16_t usId)
{
    Bytes r = Reply(usCode);
    kqz::bytes::PutLe16(r.data() + kOffGeneratedId, usId);
    return r;
}

// A statistics-query reply of one fixed-character column of cbColumn bytes
// and the rows given (each cut or padded to the column).
inline Bytes QueryReply(const std::vector<std::string> &rows, uint16_t cbColumn = 4)
{
    Bytes r = kqz::lcfake::MakeReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), 0, kOffQueryText);
    r.resize(kOffQueryText + 2);
    kqz::bytes::PutLe16(r.data() + kOffQueryText, 2); // no text
    r.resize(r.size() + 2);
    kqz::bytes::PutLe16(r.data() + r.size() - 2, 1);
    Bytes d(kColumnDescriptor);
    kqz::bytes::PutLe16(d.data() + kOffColumnLength, cbColumn);
    kqz::bytes::PutLe16(d.data() + kOffColumnType, kSqlChar);
    r.insert(r.end(), d.begin(), d.end());
    r.resize(r.size() + 4);
    kqz::bytes::PutLe32(r.data() + r.size() - 4, static_cast<uint32_t>(rows.size() * cbColumn + 4));
    for (const std::string &row : rows) {
        std::string cell = row;
        cell.resize(cbColumn, ' ');
        r.insert(r.end(), cell.begin(), cell.end());
    }
    kqz::bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    return r;
}

// A query reply (of the reply code given) with named columns of the widths
// and types given, and rows of bytes (each cut or padded to the row's width).
struct Column {
    std::string name;
    uint16_t width;
    uint16_t type = kSqlChar;
};
inline Bytes QueryReply(uint16_t usCode, const std::vector<Column> &columns, const std::vector<Bytes> &rows)
{
    Bytes r = kqz::lcfake::MakeReply(usCode, 0, kOffQueryText);
    r.resize(kOffQueryText + 2);
    kqz::bytes::PutLe16(r.data() + kOffQueryText, 2);
    r.resize(r.size() + 2);
    kqz::bytes::PutLe16(r.data() + r.size() - 2, static_cast<uint16_t>(columns.size()));
    size_t rowLength = 0;
    for (const Column &c : columns) {
        Bytes d(kColumnDescriptor, 0);
        kqz::bytes::PutLe16(d.data() + kOffColumnLength, c.width);
        std::memcpy(d.data() + kOffColumnName, c.name.data(), std::min(c.name.size(), kColumnName));
        kqz::bytes::PutLe16(d.data() + kOffColumnType, c.type);
        r.insert(r.end(), d.begin(), d.end());
        rowLength += c.width;
    }
    r.resize(r.size() + 4);
    kqz::bytes::PutLe32(r.data() + r.size() - 4, static_cast<uint32_t>(rows.size() * rowLength + 4));
    for (Bytes row : rows) {
        row.resize(rowLength, ' ');
        r.insert(r.end(), row.begin(), row.end());
    }
    kqz::bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    return r;
}
// The bytes of a text.
inline Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A response element of one order per reply (the reply's code as the
// order's: the readers look only at the replies). A connect reply in front
// is reply 0; otherwise the first reply is reply 1.
class Response {
public:
    explicit Response(const std::vector<Bytes> &replies)
    {
        std::vector<Bytes> orders;
        for (const Bytes &r : replies)
            if (kqz::bytes::GetLe16(r.data() + 6) != kqz::ls::Wire(kqz::ls::ReplyCode::kConnect))
                orders.push_back(kqz::lcfake::MakeOrder(kStatQueryOrder));
        bytes_ = kqz::lcfake::MakeResponse(orders, replies);
        element_ = kqz::lcfake::MakeElement(bytes_);
    }
    ~Response() { Free(); }
    Response(const Response &) = delete;
    Response &operator=(const Response &) = delete;

    LSTELEMHANDLE *get() const { return element_; }
    // Gives the element away (to a code that frees it).
    LSTELEMHANDLE *release()
    {
        LSTELEMHANDLE *p = element_;
        element_ = nullptr;
        return p;
    }
    void Free()
    {
        kqz::lcfake::FreeElement(element_);
        element_ = nullptr;
    }

private:
    Bytes bytes_;
    LSTELEMHANDLE *element_ = nullptr;
};

// What the stand-in of LibFreeItemPart saw, and the code it answers.
struct Frees {
    int count = 0;
    uint16_t rc = 0;
};
Frees &FreeCalls();

// The extended-error record attached to an RCSTRUCT, freed with it.
struct RC {
    RCSTRUCT rc{};
    ~RC() { std::free(reinterpret_cast<void *>(rc.ulExtReason)); }
    const DOCSSRESPONSEINFO *Attached() const { return reinterpret_cast<const DOCSSRESPONSEINFO *>(rc.ulExtReason); }
};

} // namespace kqz::fmtest

#endif
