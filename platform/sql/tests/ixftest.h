// Exchange files in tests: a file's bytes, bytes written to memory, a file's decoded rows,
// and a row as one comparable text.
#ifndef KQZ_IXFTEST_H
#define KQZ_IXFTEST_H

#include "kqz/ixf.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Bytes written kept in memory.
class StringSink final : public kqz::sql::ixf::Sink {
public:
    bool Write(const uint8_t *data, std::size_t n) override
    {
        out.append(reinterpret_cast<const char *>(data), n);
        return true;
    }
    std::string out;
};

struct Decoded {
    int32_t rc = 0; // kNotFound when the file was read to its sound end
    kqz::sql::ixf::Header header;
    std::vector<kqz::sql::ixf::Row> rows;
};

inline Decoded Decode(const std::string &bytes)
{
    kqz::sql::ixf::MemorySource src(bytes);
    kqz::sql::ixf::Reader r(src);
    Decoded d;
    if ((d.rc = r.ReadHeader(d.header)) != kqz::sql::kOk)
        return d;
    kqz::sql::ixf::Row row;
    while ((d.rc = r.ReadRow(row)) == kqz::sql::kOk)
        d.rows.push_back(row);
    return d;
}

// A row's values as one text: numbers exactly (doubles by their bits), bytes as they are.
inline std::string Canon(const kqz::sql::ixf::Row &row)
{
    std::string out;
    for (const auto &v : row) {
        uint64_t bits;
        std::memcpy(&bits, &v.d, sizeof bits);
        out += v.null ? std::string("<null>") : std::to_string(v.i) + "/" + std::to_string(bits) + "/[" + v.bytes + "]";
        out += '|';
    }
    return out;
}

#endif
