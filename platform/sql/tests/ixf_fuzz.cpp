// Fuzz target: exchange files are untrusted. Each input is read as a file, either as it
// is, or as a sound file of a fixed table layout made from the input and then spoilt at
// one byte the input chooses. Whatever it holds, the reader answers a code and never reads
// out of bounds; a file it reads to its end is written again byte for byte by the writer;
// and its import into a scratch database is all or nothing: either every row is in the
// new table, or there is no table.
#include "fuzzdir.h"
#include "ixftest.h"
#include "kqz/ixf.h"
#include "kqz/sql.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace kqz::sql;
namespace ixf = kqz::sql::ixf;

struct Scratch {
    FuzzDir dir;
    bool ok = false;
    Scratch()
    {
        setenv("KQZROOT", dir.path.c_str(), 1);
        Target t;
        t.sqlite_path = dir.path + "/FUZZ.db";
        t.create = true;
        ok = Open(t) == kOk;
    }
    ~Scratch()
    {
        StopUsing();
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir.path, ec))
            std::filesystem::remove_all(e.path(), ec);
    }
};

// A sound file of every column type, its values taken from the input.
std::string Sound(const uint8_t *data, std::size_t size)
{
    ixf::Header h;
    h.table = "FUZZ";
    const struct {
        int16_t type, length;
        bool bits;
        const char *name;
    } cols[] = {{kTypeInteger, 4, false, "ID"},        {kTypeSmallint + 1, 2, false, "S"},
                {kTypeFloat + 1, 8, false, "F"},       {kTypeDecimal + 1, 7 | (2 << 8), false, "D"},
                {kTypeChar + 1, 5, false, "C"},        {kTypeVarchar + 1, 9, true, "B"},
                {kTypeTimestamp + 1, 26, false, "TS"}, {kTypeDate, 10, false, "DT"}};
    for (const auto &c : cols)
        h.columns.push_back({c.type, c.length, c.bits, c.name});
    StringSink sink;
    ixf::Writer w(sink);
    w.WriteHeader(h);
    std::size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    for (int r = 0; at < size && r < 64; ++r) {
        ixf::Row row(h.columns.size());
        row[0].i = r;
        row[1].null = byte() & 1;
        row[1].i = static_cast<int16_t>(byte() << 8 | byte());
        row[2].null = byte() & 1;
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k)
            bits = bits << 8 | byte();
        std::memcpy(&row[2].d, &bits, sizeof bits);
        if (row[2].d != row[2].d)
            row[2].d = 0;
        row[3].null = byte() & 1;
        row[3].bytes = {static_cast<char>(byte() % 10 * 16 + byte() % 10), static_cast<char>(byte() % 10 * 16), '\0',
                        static_cast<char>((byte() & 1) ? 0x0C : 0x0D)};
        for (std::size_t k : {4u, 5u}) {
            row[k].null = byte() & 1;
            row[k].bytes.assign(byte() % (k == 4 ? 6 : 10), static_cast<char>(byte()));
        }
        row[6].null = byte() & 1;
        row[6].bytes = "2026-12-17-21.05.33.123456";
        row[7].bytes = "2026-12-17";
        w.WriteRow(row);
    }
    w.Finish();
    std::string s = sink.out;
    if (size > 2 && data[1] != 0)
        s[data[1] * 7919u % s.size()] ^= static_cast<char>(data[2] | 1);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch scratch;
    if (!scratch.ok || size == 0)
        return 0;
    const std::string file =
        (data[0] & 1) ? Sound(data + 1, size - 1) : std::string(reinterpret_cast<const char *>(data + 1), size - 1);

    ixf::MemorySource src(file);
    ixf::Reader reader(src);
    ixf::Header h;
    int32_t rc = reader.ReadHeader(h);
    std::vector<ixf::Row> rows;
    ixf::Row row;
    while (rc == kOk && (rc = reader.ReadRow(row)) == kOk)
        rows.push_back(row);
    if (rc == kNotFound) {
        StringSink again;
        ixf::Writer w(again);
        bool ok = w.WriteHeader(h);
        for (const auto &r : rows)
            ok = ok && w.WriteRow(r);
        if (!ok || !w.Finish() || again.out != file)
            std::abort();
    } else if (rc != ixf::kCorrupt && rc != ixf::kTruncated) {
        std::abort();
    }

    const std::string path = scratch.dir.path + "/in.ixf";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    uint64_t n = 0;
    const int32_t imported = ixf::Import(path, "CREATE INTO T", "", "", &n);
    std::vector<ColumnDescription> cols;
    const bool exists = PrepareDynamic("SELECT COUNT(*) FROM T", cols) == kOk;
    if (imported == kOk || imported == ixf::kWarnings) {
        Query q(kDynamic);
        int32_t count = -1;
        if (!exists || rc != kNotFound || q.SelectOne() != kOk || q.GetInt(0, count) != kOk ||
            static_cast<uint64_t>(count) != rows.size() || n != rows.size())
            std::abort();
        if (ExecuteImmediate("DROP TABLE T") != kOk || Commit() != kOk)
            std::abort();
    } else if (exists) {
        std::abort();
    }
    return 0;
}
