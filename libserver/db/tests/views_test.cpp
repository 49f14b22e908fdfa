// View definitions and their attributes on a fresh library database.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>
#include <vector>

using namespace kqz::sql;

namespace {

class ViewsTest : public LibDbTest {};

// Receives one row of the view cursor, a definition joined with one of its attributes, so the
// view's own fields repeat for each attribute.
struct Row {
    int16_t view, cls, flags, dllstatus, gen, sec, seq, attr, aflags, type;
    int32_t data, seccode, owner, acl, min, max;
    char name[19], changed[26], dll[8], prev[8];
};

// The test passes mode 1 before the first row, 2 for each row and 3 when it is done. Rows arrive
// in r only through these pointers.
int32_t FetchRow(int16_t mode, int16_t low, Row &r)
{
    return LdbFetchViewDefsRow(nullptr, mode, low, &r.view, &r.cls, r.name, &r.flags, &r.data, r.changed, r.dll, r.prev,
                               &r.dllstatus, &r.seccode, &r.gen, &r.sec, &r.owner, &r.acl, &r.seq, &r.attr, &r.aflags,
                               &r.type, &r.min, &r.max);
}

TEST_P(ViewsTest, DefinitionsAndCursors)
{
    int16_t max = 77;
    // The maximum over an empty table is an SQL NULL, and the call has no indicator to report it
    // with, hence this code and not 0.
    EXPECT_EQ(LdbSelectMaxViewID(nullptr, &max), kNullWithoutIndicator); // the first view will be 1
    ASSERT_EQ(LdbInsertViewDefs(nullptr, 1, 0, "ICV00001", 1, 3, 1, 0), 0);
    EXPECT_EQ(LdbInsertViewDefs(nullptr, 1, 0, "ICV00001", 1, 3, 1, 0), kDuplicateKey);
    ASSERT_EQ(LdbInsertViewDefs(nullptr, 2, 0, "ICV00002", 1, 3, 1, 0), 0);
    ASSERT_EQ(LdbSelectMaxViewID(nullptr, &max), 0);
    EXPECT_EQ(max, 2);
    char name[19];
    ASSERT_EQ(LdbSelectViewDBMSViewName(nullptr, 1, name), 0);
    EXPECT_STREQ(name, "ICV00001");
    int16_t cls = -1;
    ASSERT_EQ(LdbSelectViewClassID(nullptr, 2, &cls), 0);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(LdbSelectViewClassID(nullptr, 3, &cls), kNotFound);

    // Attribute -3 gets 3 as its next value, and so on: five rows for view 1.
    for (int16_t a : {-1, -2, -3, -4, -5})
        ASSERT_EQ(LdbInsertViewAttrs(nullptr, 1, a, static_cast<int16_t>(-a), 0), 0);
    ASSERT_EQ(LdbInsertViewAttrs(nullptr, 2, -13, 1, 1), 0);
    // The third value differs from the row above and the insert still collides, so view and
    // attribute alone make the key.
    EXPECT_EQ(LdbInsertViewAttrs(nullptr, 2, -13, 2, 1), kDuplicateKey);

    // Capacity 2 of five: two entries, the count of all.
    LS_VIEWATTR_ENTRY e[3];
    // A known fill makes an entry that was not written recognisable: its id reads 0x7F7F. The
    // array has one entry more than the capacity passed, to catch a write past it.
    std::memset(e, 0x7F, sizeof e);
    int16_t count = 0;
    ASSERT_EQ(LdbQueryViewAttrs(nullptr, 1, 2, &count, e), 0);
    EXPECT_EQ(count, 5);
    // Entries are 14 bytes, packed: read their fields by value.
    int16_t id0 = e[0].sAttrId, id1 = e[1].sAttrId, id2 = e[2].sAttrId;
    int32_t max1 = e[1].lMaxSize;
    EXPECT_EQ(id0, -1);
    EXPECT_EQ(id1, -2);
    EXPECT_EQ(max1, 16);
    EXPECT_EQ(id2, 0x7F7F);
    // A view without attributes has its own code, not kNotFound, and the count is reset from 5 to
    // 0.
    EXPECT_EQ(LdbQueryViewAttrs(nullptr, 3, 2, &count, e), 7571);
    EXPECT_EQ(count, 0);

    // The view cursor: rows of one view together, then 100, then from the start again.
    Row r;
    ASSERT_EQ(FetchRow(1, 1, r), 0);
    std::vector<std::pair<int, int>> rows;
    int32_t rc;
    // Five attributes of view 1 and one of view 2 make the six rows expected below.
    while ((rc = FetchRow(2, 1, r)) == 0)
        rows.emplace_back(r.view, r.attr);
    EXPECT_EQ(rc, kNotFound);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.front(), std::make_pair(1, -1));
    EXPECT_EQ(rows.back(), std::make_pair(2, -13));
    // The fetch that ended the loop left r alone, so it still holds the last row.
    EXPECT_STREQ(r.name, "ICV00002");
    // No new mode 1 call is needed after the end; the next fetch starts over at view 1.
    ASSERT_EQ(FetchRow(2, 1, r), 0);
    EXPECT_EQ(r.view, 1);
    EXPECT_EQ(FetchRow(3, 1, r), 0);

    int16_t seq, attr, aflags, type;
    int32_t min, mx;
    EXPECT_EQ(LdbFetchViewAttrDef(nullptr, 9, 1, &seq, &attr, &aflags, &type, &min, &mx), 7474);
    ASSERT_EQ(LdbFetchViewAttrDef(nullptr, 1, 2, &seq, &attr, &aflags, &type, &min, &mx), 0);
    ASSERT_EQ(LdbFetchViewAttrDef(nullptr, 2, 2, &seq, &attr, &aflags, &type, &min, &mx), 0);
    EXPECT_EQ(type, 448);
    // View 2 has a single attribute, so the second fetch is already past the end.
    EXPECT_EQ(LdbFetchViewAttrDef(nullptr, 2, 2, &seq, &attr, &aflags, &type, &min, &mx), kNotFound);
    EXPECT_EQ(LdbFetchViewAttrDef(nullptr, 3, 2, &seq, &attr, &aflags, &type, &min, &mx), 0);

    ASSERT_EQ(LdbDeleteViewAttrs(nullptr, 1), 0);
    // Read straight after the delete, because the SQLCA describes the latest statement only.
    EXPECT_EQ(LastSqlca().rows, 5);
    EXPECT_EQ(LdbDeleteViewAttrs(nullptr, 1), kNotFound);
    ASSERT_EQ(LdbDeleteViewDef(nullptr, 1), 0);
    EXPECT_EQ(LdbDeleteViewDef(nullptr, 1), kNotFound);
}

} // namespace

// Runs each TEST_P above once for every backend in KQZ_DB_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Backends, ViewsTest, KQZ_DB_BACKENDS, BackendName);
