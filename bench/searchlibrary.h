// The search benchmark's library: one index class of ten attributes with its
// attribute table, indexes on three of them, its view and an items row for
// every item, written through the database layer's statements in large units
// of work (no orders: a million items take minutes, not hours).
//
// Item i (from 0) has the values:
//   1 CHAR(16)    "K" and i / 10 in seven digits   (indexed; ten items a key)
//   2 CHAR(16)    "P" and i in seven digits        (indexed; prefix searches)
//   3 CHAR(16)    "Name" and i in seven digits, mixed case
//   4 CHAR(16)    "Region" and i % 50
//   5 INTEGER     i                                (indexed; ranges)
//   6 INTEGER     i % 1000
//   7 INTEGER     i % 7
//   8 VARCHAR(40) "note " and i
//   9 DATE        a day of 2026
//  10 SMALLINT    i % 100
#ifndef KQZ_BENCH_SEARCHLIBRARY_H
#define KQZ_BENCH_SEARCHLIBRARY_H

#include "kqzldb.h"

#include "kqz/sql.h"

#include <cstdio>
#include <string>

namespace kqz::bench {

inline constexpr int16_t kSearchClass = 1, kSearchView = 1;
inline constexpr const char *kSearchViewName = "ICV00001";

// One attribute: its number, type and sizes.
struct SearchAttr {
    int16_t id, type;
    int32_t min, max;
};
inline constexpr SearchAttr kSearchAttrs[] = {{1, 452, 1, 16},  {2, 452, 1, 16}, {3, 452, 1, 16}, {4, 452, 1, 16},
                                              {5, 496, 4, 4},   {6, 496, 4, 4},  {7, 496, 4, 4},  {8, 448, 0, 40},
                                              {9, 384, 10, 10}, {10, 500, 2, 2}};

inline std::string Padded(const char *prefix, long n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%s%07ld", prefix, n);
    return b;
}

// Adds the class, its table, view and items to the thread's library database:
// 0 or the first failing statement's code (message on stderr).
inline int32_t BuildSearchLibrary(long items)
{
    using kqz::sql::ExecuteImmediate;
    auto fail = [](const char *what, int32_t rc) {
        std::fprintf(stderr, "search library: %s: %d %s\n", what, rc, kqz::sql::LastSqlca().message.c_str());
        return rc;
    };
    for (const SearchAttr &a : kSearchAttrs)
        if (int32_t rc = LdbInsertAttrDefs(nullptr, a.id, a.type, a.min, a.max, 0))
            return fail("attribute", rc);
    if (int32_t rc =
            LdbInsertClassDefs(nullptr, kSearchClass, 0, "AVT00001", "CLV00001", " ", 0, 0, 0, 1, 1, 1, 10, 0, 1))
        return fail("class", rc);
    for (const char *s :
         {"CREATE TABLE AVT00001 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00001 CHAR(16), ATTRIBUTE00002 CHAR(16), "
          "ATTRIBUTE00003 CHAR(16), ATTRIBUTE00004 CHAR(16), ATTRIBUTE00005 INTEGER, ATTRIBUTE00006 INTEGER, "
          "ATTRIBUTE00007 INTEGER, ATTRIBUTE00008 VARCHAR(40), ATTRIBUTE00009 DATE, ATTRIBUTE00010 SMALLINT, "
          "PRIMARY KEY (ITEMID))",
          "CREATE VIEW ICV00001 AS SELECT ITEMID, ATTRIBUTE00001, ATTRIBUTE00002, ATTRIBUTE00003, ATTRIBUTE00004, "
          "ATTRIBUTE00005, ATTRIBUTE00006, ATTRIBUTE00007, ATTRIBUTE00008, ATTRIBUTE00009, ATTRIBUTE00010 FROM "
          "AVT00001"})
        if (int32_t rc = ExecuteImmediate(s))
            return fail("table", rc);
    int16_t seq = 1;
    for (const SearchAttr &a : kSearchAttrs) {
        const std::string row = "INSERT INTO QDTCLASSATTRS (CLASSID, ATTRIBUTEID, SEQUENCENUM, ATTRFLAGS) VALUES (1, " +
                                std::to_string(a.id) + ", " + std::to_string(seq++) + ", 1)";
        if (int32_t rc = ExecuteImmediate(row))
            return fail("class attribute", rc);
    }
    if (int32_t rc = LdbInsertViewDefs(nullptr, kSearchView, kSearchClass, kSearchViewName, 1, 3, 1, 0))
        return fail("view", rc);
    seq = 1;
    for (const SearchAttr &a : kSearchAttrs)
        if (int32_t rc = LdbInsertViewAttrs(nullptr, kSearchView, a.id, seq++, 0))
            return fail("view attribute", rc);
    if (int32_t rc = LdbCommit())
        return fail("commit", rc);

    static const kqz::sql::StatementText insert(
        "INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001, ATTRIBUTE00002, ATTRIBUTE00003, ATTRIBUTE00004, "
        "ATTRIBUTE00005, ATTRIBUTE00006, ATTRIBUTE00007, ATTRIBUTE00008, ATTRIBUTE00009, ATTRIBUTE00010) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    constexpr long kUnit = 20000;
    for (long i = 0; i < items; ++i) {
        const std::string id = Padded("SRCHITEM", i);
        if (int32_t rc = LdbInsertItems(nullptr, id.c_str(), "Top Folder", 1, 1, 0, 1, 0, kSearchClass, nullptr,
                                        nullptr, "2026-01-01-00.00.00.000000", 0, 0, id.c_str()))
            return fail("item", rc);
        kqz::sql::Query q(insert);
        char date[16];
        std::snprintf(date, sizeof date, "2026-%02ld-%02ld", 1 + i % 12, 1 + i % 28);
        q.BindChar(1, id);
        q.BindChar(2, Padded("K", i / 10));
        q.BindChar(3, Padded("P", i));
        q.BindChar(4, Padded(i % 2 ? "NaMe" : "name", i));
        q.BindChar(5, "Region" + std::to_string(i % 50));
        q.BindInt(6, i);
        q.BindInt(7, i % 1000);
        q.BindInt(8, i % 7);
        q.BindVarchar(9, "note " + std::to_string(i));
        q.BindChar(10, date);
        q.BindInt(11, i % 100);
        if (int32_t rc = q.Execute())
            return fail("row", rc);
        if ((i + 1) % kUnit == 0)
            if (int32_t rc = LdbCommit())
                return fail("commit", rc);
    }
    for (const char *s :
         {"CREATE INDEX AVX000011 ON AVT00001 (ATTRIBUTE00001)", "CREATE INDEX AVX000012 ON AVT00001 (ATTRIBUTE00002)",
          "CREATE INDEX AVX000015 ON AVT00001 (ATTRIBUTE00005)"})
        if (int32_t rc = ExecuteImmediate(s))
            return fail("index", rc);
    return LdbCommit();
}

} // namespace kqz::bench

#endif
