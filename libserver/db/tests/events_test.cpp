// The event journal and item tombstones on a fresh library database.
#include "kqzldb.h"
#include "libdbtest.h"

#include <set>
#include <string>

using namespace kqz::sql;

namespace {

// The session stamp the tests hand in. It lies in the past, so a CREATED taken from the database's
// clock cannot equal it.
constexpr const char *kStamp = "2024-05-06-07.08.09.100000";

// MEASURE serves as the row's key here: Insert sets it, SetCreated finds the row by it, and Left
// tells by it which rows survived a delete. Tests must give each event its own number.
class EventsTest : public LibDbTest {
protected:
    // An event whose measure names it.
    int32_t Insert(int16_t code, const char *item, int32_t measure, const char *data = "data",
                   const char *sessionTs = kStamp)
    {
        return LdbInsertEvents(nullptr, sessionTs, code, 7, item, "FRN", 1, 2, 3, measure, "loc", data);
    }
    // The insert takes no creation time, as the database sets it, so a test of time ranges has to
    // move CREATED afterwards.
    void SetCreated(int32_t measure, const char *created)
    {
        ASSERT_EQ(ExecuteImmediate(("UPDATE QDTEVENTS SET CREATED = '" + std::string(created) +
                                    "' WHERE MEASURE = " + std::to_string(measure))
                                       .c_str()),
                  kOk);
    }
    // Returned as a set because the query has no ORDER BY and the rows may come in any order.
    std::set<int32_t> Left()
    {
        static const StatementText kAll("SELECT MEASURE FROM QDTEVENTS");
        Query q(kAll);
        std::set<int32_t> out;
        EXPECT_EQ(q.Open(), kOk);
        while (q.Fetch() == kOk) {
            int32_t m = 0;
            q.GetInt(0, m);
            out.insert(m);
        }
        return out;
    }
};

TEST_P(EventsTest, EventsOfOneTransactionShareItsStampAndKeepTheirOwnCreation)
{
    ASSERT_EQ(Insert(1, "ITEM1", 1), kOk);
    ASSERT_EQ(Insert(2, "ITEM1", 2), kOk);
    static const StatementText kRows("SELECT SESSIONTS, CREATED FROM QDTEVENTS ORDER BY MEASURE");
    Query q(kRows);
    ASSERT_EQ(q.Open(), kOk);
    std::string created[2];
    for (auto &c : created) {
        ASSERT_EQ(q.Fetch(), kOk);
        char ts[26], cr[26];
        ASSERT_EQ(q.GetChar(0, ts, 26), kOk);
        ASSERT_EQ(q.GetChar(1, cr, 26), kOk);
        EXPECT_EQ(std::string(ts, 26), kStamp);
        c.assign(cr, 26);
    }
    q.Close();
    // Each row's creation is the database's own moment of writing it.
    EXPECT_NE(created[0], kStamp);
    // Equal stamps are allowed, since both inserts may fall within the clock's resolution.
    // Comparing the texts compares the times, as every field has a fixed width and the largest
    // unit comes first.
    EXPECT_LE(created[0], created[1]);
    EXPECT_EQ(Commit(), kOk);
}

TEST_P(EventsTest, ATextLongerThanItsColumnIsRefusedAndNothingInserted)
{
    // The data text is one character over the 220 that the last insert of this test shows to fit.
    const std::string data(221, 'd'), location(99, 'l');
    EXPECT_EQ(Insert(1, "ITEM1", 1, data.c_str()), kValueTooLong);
    // Here the data is a short text that fits, so the refusal can come from the location alone.
    EXPECT_EQ(LdbInsertEvents(nullptr, kStamp, 1, 7, "ITEM1", "FRN", 1, 2, 3, 2, location.c_str(), "x"), kValueTooLong);
    EXPECT_TRUE(Left().empty());
    // At its column's width it goes in.
    EXPECT_EQ(Insert(1, "ITEM1", 3, std::string(220, 'd').c_str()), kOk);
    EXPECT_EQ(Left(), (std::set<int32_t>{3}));
}

// The ranges include both their ends, and the time ranges go by CREATED.
TEST_P(EventsTest, RangesIncludeTheirEnds)
{
    // Rows 1 and 2 sit exactly on the ends of all three ranges. Each other row misses one range
    // and lies within the other two, so a survivor points at the condition that kept it: row 3 has
    // code 9 against 10 to 20, while its item B and its June date are inside.
    const struct {
        int16_t code;
        const char *item;
        const char *created;
    } rows[] = {
        {10, "A", "2021-01-01-00.00.00.000000"}, // 1: every low end
        {20, "C", "2021-12-31-23.59.59.999999"}, // 2: every high end
        {9, "B", "2021-06-01-00.00.00.000000"},  // 3: code below
        {15, "D", "2021-06-01-00.00.00.000000"}, // 4: item above
        {15, "B", "2020-12-31-23.59.59.999999"}, // 5: time before
    };
    for (int i = 0; i < 5; ++i) {
        // The measure is the row's number in the table above, which is what the sets below list.
        ASSERT_EQ(Insert(rows[i].code, rows[i].item, i + 1), kOk);
        SetCreated(i + 1, rows[i].created);
    }
    EXPECT_EQ(
        LdbDeleteSomeEvents(nullptr, 10, 20, "A", "C", "2021-01-01-00.00.00.000000", "2021-12-31-23.59.59.999999"),
        kOk);
    EXPECT_EQ(Left(), (std::set<int32_t>{3, 4, 5}));
    // Takes item B within the year, whatever its code, so row 3 goes now. Row 5 is item B too, but
    // its stamp is one microsecond before the low end, and it stays.
    EXPECT_EQ(LdbDeleteEvents5(nullptr, "B", "2021-01-01-00.00.00.000000", "2021-12-31-23.59.59.999999"), kOk);
    EXPECT_EQ(Left(), (std::set<int32_t>{4, 5}));
    // The same delete a second time: rows 4 and 5 are still in the table, but none matches, and
    // that is kNotFound rather than kOk.
    EXPECT_EQ(
        LdbDeleteSomeEvents(nullptr, 10, 20, "A", "C", "2021-01-01-00.00.00.000000", "2021-12-31-23.59.59.999999"),
        kNotFound);
}

TEST_P(EventsTest, DeletingWhatIsNotThereAnswersNotFound)
{
    EXPECT_EQ(LdbDeleteAllEvents(nullptr), kNotFound);
    ASSERT_EQ(Insert(1, "ITEM1", 1), kOk);
    EXPECT_EQ(LdbDeleteEvents6(nullptr, "ITEM2"), kNotFound);
    EXPECT_EQ(LdbDeleteEvents4(nullptr, 2, 5), kNotFound);
    // Finding ITEM1 here also shows that the two calls before it answered kNotFound without
    // removing the row.
    EXPECT_EQ(LdbDeleteEvents6(nullptr, "ITEM1"), kOk);
    EXPECT_TRUE(Left().empty());
}

TEST_P(EventsTest, ATombstoneKeepsTheWholeItem)
{
    // The numbers all differ, so two columns exchanged between the insert and the table would show
    // in the comparison at the end.
    ASSERT_EQ(LdbInsertTombstone(nullptr, "ITEM1", "FOLDER1", 2, 1, 0, 5, 6, 7, "2020-01-01-00.00.00.000000",
                                 "2021-01-01-00.00.00.000000", "2022-01-01-00.00.00.000000", 8, 9, "an item"),
              kOk);
    static const StatementText kRow("SELECT ITEMID, CONTAINER, SEMTYPE, ACCESSLISTCODE, INDXCLASCODE, OWNERUSERID, "
                                    "SECURITY, WIPSTATUS, CREATED, CHANGED, USERTS, USERFLAGS, ITEMFLAGS, ITEMNAME "
                                    "FROM QDTGRAVEYARD");
    Query q(kRow);
    ASSERT_EQ(q.SelectOne(), kOk);
    char id[16], cont[16], created[26], changed[26], userts[26], name[51];
    int32_t acl = 0, owner = 0;
    // The class starts at -1 because its expected value is 0; the others expect something other
    // than 0 and can start there. Either way a value that was not read is noticed.
    int16_t sem = 0, cls = -1, sec = 0, wip = 0, uf = 0, itf = 0;
    ASSERT_EQ(q.GetChar(0, id, 16), kOk);
    ASSERT_EQ(q.GetChar(1, cont, 16), kOk);
    q.GetSmall(2, sem);
    q.GetInt(3, acl);
    q.GetSmall(4, cls);
    q.GetInt(5, owner);
    q.GetSmall(6, sec);
    q.GetSmall(7, wip);
    q.GetChar(8, created, 26);
    q.GetChar(9, changed, 26);
    q.GetChar(10, userts, 26);
    q.GetSmall(11, uf);
    q.GetSmall(12, itf);
    q.GetVarchar(13, name, sizeof name);
    // The ids are padded to 16 characters, so just their leading part is compared.
    EXPECT_EQ(std::string(id, 5), "ITEM1");
    EXPECT_EQ(std::string(cont, 7), "FOLDER1");
    EXPECT_EQ(std::string(changed, 26), "2021-01-01-00.00.00.000000");
    EXPECT_EQ(std::string(userts, 4), "2022");
    EXPECT_EQ((std::vector<int>{sem, acl, cls, owner, sec, wip, uf, itf}), (std::vector<int>{2, 1, 0, 5, 6, 7, 8, 9}));
    EXPECT_STREQ(name, "an item");
}

} // namespace

// Without this the TEST_P bodies above would not run; each runs once per backend.
INSTANTIATE_TEST_SUITE_P(Backends, EventsTest, KQZ_DB_BACKENDS, BackendName);
