// The search benchmark's library: one index class of ten attributes with its
// attribute table, indexes on three of them (four in a library that ignores
// case), its view and an items row for
// every item, written through the database layer's statements in large units
// of work (no orders: a million items take minutes, not hours). The numbers
// of the class, its view and its attributes (and with them the names of its
// table, view and indexes) are 1 unless given: a library that holds
// definitions of its own takes free ones.
//
// Item i (from 0) has the values:
//   1 CHAR(16)    "K" and i / 10 in seven digits   (indexed; ten items a key)
//   2 CHAR(16)    "P" and i in seven digits        (indexed; prefix searches)
//   3 CHAR(16)    "Name" and i in seven digits, mixed case (indexed when case is ignored)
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
#include "kqzllindex.h"

#include "kqz/sql.h"

#include <cstdio>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace kqz::bench {

inline constexpr int16_t kSearchClass = 1, kSearchView = 1;
inline constexpr const char *kSearchViewName = "ICV00001";

// The numbers the library's definitions take: the class, its view, and the
// first of ten consecutive attribute numbers.
struct SearchLibraryIds {
    int16_t cls = kSearchClass;
    int16_t view = kSearchView;
    int16_t firstAttr = 1;
    // Its indexes made as in a library whose searches ignore case: the third
    // attribute indexed too, and every index of a character attribute with its
    // companion over the upper-cased values.
    bool ignoresCase = false;
};

// One attribute: its number (from 1, before the first attribute's offset),
// type and sizes.
struct SearchAttr {
    int16_t id, type;
    int32_t min, max;
};
inline constexpr SearchAttr kSearchAttrs[] = {{1, 452, 1, 16},  {2, 452, 1, 16}, {3, 452, 1, 16}, {4, 452, 1, 16},
                                              {5, 496, 4, 4},   {6, 496, 4, 4},  {7, 496, 4, 4},  {8, 448, 0, 40},
                                              {9, 384, 10, 10}, {10, 500, 2, 2}};
inline constexpr size_t kSearchAttrCount = std::size(kSearchAttrs);
// The character types, whose indexes have companions when case is ignored.
inline constexpr int16_t kSearchCharType = 452, kSearchVarcharType = 448;

inline std::string Padded(const char *prefix, long n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%s%07ld", prefix, n);
    return b;
}

// The library's number of the i-th attribute (from 0).
inline int16_t SearchAttrId(const SearchLibraryIds &ids, size_t i)
{
    return static_cast<int16_t>(ids.firstAttr + kSearchAttrs[i].id - 1);
}
// A name of the library's form: a prefix and a number in five digits.
inline std::string SearchName(const char *prefix, long n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%s%05ld", prefix, n);
    return b;
}
// The column of the i-th attribute (from 0) in the class's table and view.
inline std::string SearchColumn(const SearchLibraryIds &ids, size_t i)
{
    return SearchName("ATTRIBUTE", SearchAttrId(ids, i));
}
// The view's name, which the bare statements read.
inline std::string SearchViewName(const SearchLibraryIds &ids)
{
    return SearchName("ICV", ids.view);
}

// A statement text made at run time, prepared once per thread like a fixed
// one: the text lives as long as the program.
inline const kqz::sql::StatementText &SearchStatement(const std::string &text)
{
    static std::deque<std::string> texts;
    static std::deque<kqz::sql::StatementText> statements;
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text)
            return statements[i];
    texts.push_back(text);
    return statements.emplace_back(texts.back().c_str());
}

// Adds the class, its table, view and items to the thread's library database:
// 0 or the first failing statement's code (message on stderr).
inline int32_t BuildSearchLibrary(long items, const SearchLibraryIds &ids = {})
{
    using kqz::sql::ExecuteImmediate;
    auto fail = [](const char *what, int32_t rc) {
        std::fprintf(stderr, "search library: %s: %d %s\n", what, rc, kqz::sql::LastSqlca().message.c_str());
        return rc;
    };
    const std::string table = SearchName("AVT", ids.cls), view = SearchViewName(ids);
    for (size_t i = 0; i < kSearchAttrCount; ++i) {
        const SearchAttr &a = kSearchAttrs[i];
        if (int32_t rc = LdbInsertAttrDefs(nullptr, SearchAttrId(ids, i), a.type, a.min, a.max, 0))
            return fail("attribute", rc);
    }
    if (int32_t rc = LdbInsertClassDefs(nullptr, ids.cls, 0, table.c_str(), SearchName("CLV", ids.cls).c_str(), " ", 0,
                                        0, 0, 1, 1, 1, 10, 0, 1))
        return fail("class", rc);
    static const char *const kColumnTypes[kSearchAttrCount] = {"CHAR(16)", "CHAR(16)", "CHAR(16)", "CHAR(16)",
                                                               "INTEGER",  "INTEGER",  "INTEGER",  "VARCHAR(40)",
                                                               "DATE",     "SMALLINT"};
    std::string create = "CREATE TABLE " + table + " (ITEMID CHAR(16) NOT NULL";
    std::string columns = "ITEMID";
    for (size_t i = 0; i < kSearchAttrCount; ++i) {
        create += ", " + SearchColumn(ids, i) + " " + kColumnTypes[i];
        columns += ", " + SearchColumn(ids, i);
    }
    create += ", PRIMARY KEY (ITEMID))";
    for (const std::string &s : {create, "CREATE VIEW " + view + " AS SELECT " + columns + " FROM " + table})
        if (int32_t rc = ExecuteImmediate(s))
            return fail("table", rc);
    for (size_t i = 0; i < kSearchAttrCount; ++i) {
        const std::string row = "INSERT INTO QDTCLASSATTRS (CLASSID, ATTRIBUTEID, SEQUENCENUM, ATTRFLAGS) VALUES (" +
                                std::to_string(ids.cls) + ", " + std::to_string(SearchAttrId(ids, i)) + ", " +
                                std::to_string(i + 1) + ", 1)";
        if (int32_t rc = ExecuteImmediate(row))
            return fail("class attribute", rc);
    }
    if (int32_t rc = LdbInsertViewDefs(nullptr, ids.view, ids.cls, view.c_str(), 1, 3, 1, 0))
        return fail("view", rc);
    for (size_t i = 0; i < kSearchAttrCount; ++i)
        if (int32_t rc = LdbInsertViewAttrs(nullptr, ids.view, SearchAttrId(ids, i), static_cast<int16_t>(i + 1), 0))
            return fail("view attribute", rc);
    if (int32_t rc = LdbCommit())
        return fail("commit", rc);

    const kqz::sql::StatementText &insert =
        SearchStatement("INSERT INTO " + table + " (" + columns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    constexpr long kUnit = 20000;
    for (long i = 0; i < items; ++i) {
        const std::string id = Padded("SRCHITEM", i);
        if (int32_t rc = LdbInsertItems(nullptr, id.c_str(), "Top Folder", 1, 1, 0, 1, 0, ids.cls, nullptr, nullptr,
                                        "2026-01-01-00.00.00.000000", 0, 0, id.c_str()))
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
    // Indexes on the first, second and fifth attributes (and the third in a
    // library that ignores case), made with the statements the index order runs.
    std::vector<size_t> indexed = {0u, 1u, 4u};
    if (ids.ignoresCase)
        indexed.insert(indexed.begin() + 2, 2u);
    for (const size_t i : indexed) {
        const std::string name = SearchName("AVX", ids.cls) + std::to_string(SearchAttrId(ids, i));
        const int16_t type = static_cast<int16_t>(kSearchAttrs[i].type & ~1);
        const std::vector<kqz::ls::index::Column> columns = {
            {SearchColumn(ids, i), false, type == kSearchCharType || type == kSearchVarcharType}};
        std::vector<std::string> texts = {kqz::ls::index::CreateText(false, name, table, columns)};
        if (ids.ignoresCase && kqz::ls::index::NeedsUpper(columns))
            texts.push_back(kqz::ls::index::UpperCreateText(name, table, columns));
        for (const std::string &text : texts)
            if (int32_t rc = ExecuteImmediate(text))
                return fail("index", rc);
    }
    if (int32_t rc = LdbCommit())
        return fail("commit", rc);
    // A library loaded in bulk is measured as one whose statistics have been
    // gathered, as after any bulk load: otherwise the planner's choice for the
    // first searches depends on when the database's own analysis comes round.
    for (const std::string &t : {table, std::string("QDTITEMS")})
        if (int32_t rc = ExecuteImmediate("ANALYZE " + t))
            return fail("analyze", rc);
    return LdbCommit();
}

} // namespace kqz::bench

#endif
