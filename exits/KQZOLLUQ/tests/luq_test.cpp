// The default user-query exit, loaded by name as the library server loads
// it: query 257 and nothing else, its descriptions, and the cursor's refusals
// that need no database. Its rows are read in the order-processing tests,
// which have a library database.
#include "fixture.h"
#include "kqzlluq.h"

#include "kqz/dos.h"

#include <cstring>
#include <string>

namespace {

// Stand-ins for what an output held before the call.
void StaleDescriber(uint16_t *, const STATICQUERY_FIELDINFO **) {}
int32_t StaleCursor(LS_SESSION_DATA *, CURSOR_OPCODE, uint16_t, const uint16_t *, uint8_t *const *, LDB_SQLDA *)
{
    return 0;
}

class DefaultUserQueries : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        char fail[256] = {};
        HMODULE mod = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, LUQ_MODULE, &mod), NO_ERROR) << fail;
        PFN fn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(mod, 0, LUQ_ENTRY, &fn), NO_ERROR);
        exit = reinterpret_cast<LIBUSERQUERYEXIT *>(reinterpret_cast<void (*)()>(fn));
    }
    LIBUSERQUERYEXIT *exit = nullptr;
};

TEST_F(DefaultUserQueries, OnlyTheSampleIsServed)
{
    const struct {
        uint16_t query;
        APIRET rc;
    } cases[] = {
        {257, 0}, {256, 7150}, {258, 7150}, {0, 7150}, {1, 7150}, {1000, 7150}, {65535, 7150},
    };
    for (const auto &c : cases) {
        QUERY_DESCRIBER *in = StaleDescriber, *out = StaleDescriber;
        QUERY_CURSOR *cursor = StaleCursor;
        EXPECT_EQ(exit(c.query, &in, &out, &cursor), c.rc) << c.query;
        // Served: the sample's own functions; else nulls, never what was there.
        EXPECT_EQ(in == nullptr, c.rc != 0) << c.query;
        EXPECT_EQ(out == nullptr, c.rc != 0) << c.query;
        EXPECT_EQ(cursor == nullptr, c.rc != 0) << c.query;
        EXPECT_NE(in, StaleDescriber);
        EXPECT_NE(cursor, StaleCursor);
    }
}

TEST_F(DefaultUserQueries, TheSampleDescribesAPatternAndTheItemColumns)
{
    QUERY_DESCRIBER *in = nullptr, *out = nullptr;
    QUERY_CURSOR *cursor = nullptr;
    ASSERT_EQ(exit(LUQ_SAMPLE_QUERY, &in, &out, &cursor), 0u);
    uint16_t n = 0;
    const STATICQUERY_FIELDINFO *info = nullptr;
    in(&n, &info);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(info[0].sSQLType, 448);
    EXPECT_EQ(info[0].sSQLLen, 50);
    ASSERT_NE(info[0].pszSQLName, nullptr);

    const struct {
        const char *name;
        int16_t type, length;
    } columns[] = {
        {"ITEMID", 452, 16},     {"CONTAINER", 452, 16},   {"SEMTYPE", 500, 2},  {"ACCESSLISTCODE", 496, 4},
        {"OWNERUSERID", 496, 4}, {"INDXCLASCODE", 500, 2}, {"SECURITY", 500, 2}, {"CREATED", 392, 26},
        {"CHANGED", 392, 26},    {"WIPSTATUS", 500, 2},    {"USERTS", 392, 26},  {"USERFLAGS", 500, 2},
        {"ITEMFLAGS", 500, 2},   {"ITEMNAME", 448, 50},
    };
    out(&n, &info);
    ASSERT_EQ(n, 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_STREQ(info[i].pszSQLName, columns[i].name);
        EXPECT_EQ(info[i].sSQLType, columns[i].type) << columns[i].name;
        EXPECT_EQ(info[i].sSQLLen, columns[i].length) << columns[i].name;
    }
}

TEST_F(DefaultUserQueries, TheCursorRefusesWhatItDoesNotServe)
{
    QUERY_DESCRIBER *in = nullptr, *out = nullptr;
    QUERY_CURSOR *cursor = nullptr;
    ASSERT_EQ(exit(LUQ_SAMPLE_QUERY, &in, &out, &cursor), 0u);
    for (int op : {0, 4, 5, 6, 7, 8, 9, 15})
        EXPECT_EQ(cursor(nullptr, static_cast<CURSOR_OPCODE>(op), 0, nullptr, nullptr, nullptr), 7474) << op;
    // A pattern whose length word is below its own two bytes, beyond the bytes the
    // order gave, or over 50 characters is refused before the database is asked.
    uint8_t value[60] = {};
    uint8_t *fields[] = {value};
    const struct {
        uint16_t length, width;
    } bad[] = {{0, 10}, {1, 10}, {11, 10}, {53, 60}, {3, 1}};
    for (const auto &b : bad) {
        std::memcpy(value, &b.length, 2);
        const uint16_t widths[] = {b.width};
        EXPECT_EQ(cursor(nullptr, CURSOR_OPCODE_OPENCURSOR, 1, widths, fields, nullptr), -302) << b.length;
    }
    const uint16_t widths[] = {10};
    EXPECT_EQ(cursor(nullptr, CURSOR_OPCODE_OPENCURSOR, 0, widths, fields, nullptr), -302);
    EXPECT_EQ(cursor(nullptr, CURSOR_OPCODE_FETCH, 0, nullptr, nullptr, nullptr), -901);
    // A good pattern on a thread that uses no database: the database's code, no crash.
    std::memcpy(value,
                "\x05\x00"
                "A%%",
                5);
    const uint16_t five[] = {5};
    EXPECT_EQ(cursor(nullptr, CURSOR_OPCODE_OPENCURSOR, 1, five, fields, nullptr), -1024);
}

} // namespace
