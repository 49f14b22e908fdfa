// Names, links and descriptions on a fresh library database: the walks over
// a patron's named items, and which deletes refresh the items that lose a
// name or a link.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzllses.h"
#include "libdbtest.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace kqz::sql;

namespace {

// Starting value of each item's CHANGED. SetUp writes the same text out in its UPDATE, so the two
// must stay equal: Refreshed takes anything that differs from kOld as a new stamp.
constexpr const char *kOld = "2001-01-01-00.00.00.000000";
constexpr int32_t kAdmin = 1; // the library's first patron

// Rows the tests share: names ay and bee in directory d1 for items A and B, see in d2 for C, and
// links from the parents A and C to the child B. Each test commits or rolls back on its own; the
// committed state from SetUp is what a rollback returns to.
class NameRows : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp only returns from that function, so it has
        // to be asked for again here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        session_ = std::make_unique<LS_SESSION_DATA>();
        std::memset(session_.get(), 0, sizeof(LS_SESSION_DATA));
        for (const char *id : {"A", "B", "C"})
            ASSERT_EQ(LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr, kOld, 0, 0, id), 0);
        // B goes in before A, so a walk that followed the order of insertion would not give the
        // ascending ids the test expects.
        ASSERT_EQ(LdbInsertNames(nullptr, "B", kAdmin, "bee", "d1"), 0);
        ASSERT_EQ(LdbInsertNames(nullptr, "A", kAdmin, "ay", "d1"), 0);
        ASSERT_EQ(LdbInsertNames(nullptr, "C", kAdmin, "see", "d2"), 0);
        // The first id is the parent, the second the child: B ends up with two parents, A and C.
        ASSERT_EQ(LdbInsertLinks(nullptr, "A", "B", "Top Folder", 1, "p", "c"), 0);
        ASSERT_EQ(LdbInsertLinks(nullptr, "C", "B", "Top Folder", 1, "p", "c"), 0);
        // Inserting an item sets its CHANGED from the change clock, not from kOld, so all stamps
        // are put back once the rows are there.
        ASSERT_EQ(LdbExecuteImmediate("UPDATE QDTITEMS SET CHANGED = '2001-01-01-00.00.00.000000'"), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    // Reads the whole item row and hands out only CHANGED. An item that can't be read gives
    // "missing", which differs from kOld and so counts as refreshed in Refreshed.
    static std::string Changed(const char *id)
    {
        char container[16], created[26], changed[26], userts[26], name[51];
        int16_t sem, status, sec, cls, uf, itf;
        int32_t owner, acl;
        if (LdbSelectItems(nullptr, id, container, &sem, &owner, &status, &acl, &sec, &cls, created, changed, userts,
                           &uf, &itf, name) != 0)
            return "missing";
        // The buffer has no terminator, hence the explicit 26 characters.
        return std::string(changed, 26);
    }
    // "1" for each of A, B, C whose CHANGED was refreshed.
    static std::string Refreshed()
    {
        std::string r;
        // The position stands for the item: "010" means that only B has a new stamp.
        for (const char *id : {"A", "B", "C"})
            r += Changed(id) != kOld ? '1' : '0';
        return r;
    }
    std::unique_ptr<LS_SESSION_DATA> session_;
};

TEST_P(NameRows, WalksGoUpFromTheLowestIdToTheEnd)
{
    const char start[16] = {};
    char id[16];
    ASSERT_EQ(LdbSelectNextItemInDir(nullptr, kAdmin, "d1", start, id), 0);
    EXPECT_EQ(std::string(id, 1), "A");
    // The same buffer is the start and the result, so the function must be done with the key
    // before it writes the id it found.
    ASSERT_EQ(LdbSelectNextItemInDir(nullptr, kAdmin, "d1", id, id), 0);
    EXPECT_EQ(std::string(id, 1), "B");
    // C is next by id but lies in d2. The end of a walk is kNullWithoutIndicator, not kNotFound,
    // and a caller's loop has to stop on it.
    EXPECT_EQ(LdbSelectNextItemInDir(nullptr, kAdmin, "d1", id, id), kNullWithoutIndicator);
    std::string all;
    // The walk over all directories takes the last id as its next start and ends with the first
    // code other than 0.
    for (int rc = LdbSelectNextNamedItemForUser(nullptr, kAdmin, start, id); rc == 0;
         rc = LdbSelectNextNamedItemForUser(nullptr, kAdmin, id, id))
        all += std::string(id, 1);
    EXPECT_EQ(all, "ABC");
    char named[16];
    ASSERT_EQ(LdbSelectNamedItem(nullptr, kAdmin, "see", "d2", named), 0);
    EXPECT_EQ(std::string(named, 1), "C");
    // The name exists, but in d2: name and directory must both match.
    EXPECT_EQ(LdbSelectNamedItem(nullptr, kAdmin, "see", "d1", named), kNotFound);
    // A patron can use a name once in a directory, whichever item it is for: bee in d1 already
    // belongs to B.
    EXPECT_EQ(LdbInsertNames(nullptr, "C", kAdmin, "bee", "d1"), kDuplicateKey);
}

// Runs each delete with the reference flag on and off and compares the stamps. The rows are
// removed and the return code is the same in both runs; only the refresh depends on the flag.
TEST_P(NameRows, DeletesRefreshTheItemsTheyTouchOnlyWhenAsked)
{
    struct Case {
        const char *what;
        // A plain function pointer is enough as the lambdas capture nothing; the session comes in
        // as the argument.
        int32_t (*remove)(LS_SESSION_DATA *);
        int32_t rc;
        // Expected result of Refreshed with the flag on. Deleting the links of child B gives
        // "101", because its parents A and C lose a link; deleting those of parent A gives "010".
        const char *refreshed;
    } cases[] = {
        {"a name", [](LS_SESSION_DATA *s) { return LdbDeleteName(s, kAdmin, "bee", "d1"); }, 0, "010"},
        {"a directory", [](LS_SESSION_DATA *s) { return LdbDeleteNamesForUserAndDir(s, kAdmin, "d1"); }, 0, "110"},
        {"all names", [](LS_SESSION_DATA *s) { return LdbDeleteNamesForUser(s, kAdmin); }, 0, "111"},
        {"no names", [](LS_SESSION_DATA *s) { return LdbDeleteNamesForUserAndDir(s, kAdmin, "d9"); }, kNotFound, "000"},
        {"the child's links", [](LS_SESSION_DATA *s) { return LdbDeleteLinksForChild(s, "B"); }, 0, "101"},
        {"the parent's links", [](LS_SESSION_DATA *s) { return LdbDeleteLinksForParent(s, "A"); }, 0, "010"},
        {"no links", [](LS_SESSION_DATA *s) { return LdbDeleteLinksForParent(s, "B"); }, kNotFound, "000"},
        // The one-item deletes leave the stamp to their caller.
        {"an item's names", [](LS_SESSION_DATA *) { return LdbDeleteItemNamesForUser(nullptr, kAdmin, "A"); }, 0,
         "000"},
    };
    for (int32_t flag : {1, 0}) {
        session_->control.fItemReference = flag;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " flag " + std::to_string(flag));
            EXPECT_EQ(c.remove(session_.get()), c.rc);
            EXPECT_EQ(Refreshed(), flag == 1 ? c.refreshed : "000");
            // Brings back the deleted rows and the old stamps, so no case depends on the one
            // before it.
            ASSERT_EQ(LdbRollback(), 0);
        }
    }
    // A name of an item that is gone is removed all the same.
    session_->control.fItemReference = 1;
    // With the flag on, the refresh finds no row for C; that must not turn the result of the
    // delete into kNotFound.
    ASSERT_EQ(LdbExecuteImmediate("DELETE FROM QDTITEMS WHERE ITEMID = 'C'"), 0);
    EXPECT_EQ(LdbDeleteName(session_.get(), kAdmin, "see", "d2"), 0);
}

// Every statement that sets an item's CHANGED draws it from the server's change clock:
// with the clock a minute ahead of the database's time, as when other processes have
// drawn that far, each stamp comes after the last one drawn.
TEST_P(NameRows, AnItemsChangeStampsComeFromTheChangeClock)
{
    (void)LLiNextChangeTime(LLiNextChangeTime(0) + 60'000'000);
    char drawn[26];
    // Drawn after the clock was pushed 60'000'000 microseconds on. A stamp taken from the
    // database's own time would now be about a minute too early and fail the comparison below.
    LLiFreshTimestamp(drawn);
    std::string last(drawn, sizeof drawn);
    session_->control.fItemReference = 1;
    LS_SESSION_DATA *s = session_.get();
    const struct {
        const char *what, *item;
        // Unlike the table of deletes this needs std::function, since two of the steps capture the
        // session.
        std::function<int32_t()> change;
    } steps[] = {
        {"a new item", "D",
         [] {
             // kOld is passed in, yet CHANGED must come out later than the last stamp drawn.
             return LdbInsertItems(nullptr, "D", "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr, kOld, 0, 0, "D");
         }},
        {"a refresh", "A", [] { return LdbUpdateItemsChanged(nullptr, "A", nullptr); }},
        {"a check-out", "C",
         [] { return LdbInsertCheckedout(nullptr, '1', "C", "KQZADMIN", "G", "2099-01-01-00.00.00.000000"); }},
        {"its check-in", "C", [] { return LdbDeleteCheckedoutItem(nullptr, '1', "C"); }},
        {"a patron's check-ins", "D",
         [] {
             // A failed check-out is handed on as the step's result, so it isn't hidden by the
             // check-in after it. The check-in names only the patron; D is found through its
             // check-out.
             const int32_t rc = LdbInsertCheckedout(nullptr, '0', "D", "KQZADMIN", "G", "2099-01-01-00.00.00.000000");
             return rc != 0 ? rc : LdbDeleteCheckedoutByUser(nullptr, '1', "KQZADMIN");
         }},
        {"a removed name", "B", [s] { return LdbDeleteName(s, kAdmin, "bee", "d1"); }},
        {"removed links", "B", [s] { return LdbDeleteLinksForParent(s, "A"); }},
    };
    // The steps build on each other without a rollback: C must be checked out before it is checked
    // in. Each stamp is compared with that of the step before, even when that was another item's.
    for (const auto &st : steps) {
        SCOPED_TRACE(st.what);
        ASSERT_EQ(st.change(), 0);
        const std::string now = Changed(st.item);
        // Comparing as text gives the order in time, since the stamps have a fixed width and run
        // from the year down to the microseconds.
        EXPECT_GT(now, last);
        last = now;
    }
}

TEST_P(NameRows, DescriptionsAndPropertiesByNumberAndValue)
{
    // Starts at -1 so that the 0 for an item without descriptions is seen to be written by the
    // call.
    int16_t highest = -1;
    ASSERT_EQ(LdbSelectMaxDescriptionNum(nullptr, "A", &highest), 0);
    EXPECT_EQ(highest, 0);
    // The gap is intended: the highest number is 5 while there are only three rows, so a count
    // would be noticed.
    for (int16_t n : {1, 2, 5})
        ASSERT_EQ(LdbInsertDescriptions(nullptr, "A", n, "line"), 0);
    ASSERT_EQ(LdbSelectMaxDescriptionNum(nullptr, "A", &highest), 0);
    EXPECT_EQ(highest, 5);
    // An update does not fill the gap at 3 with a new row.
    EXPECT_EQ(LdbUpdateDescription(nullptr, "A", 3, "x"), kNotFound);
    // Removes number 2 and all above it: 2 and 5 go, 1 stays.
    EXPECT_EQ(LdbDeleteRemainingDescriptions(nullptr, "A", 2), 0);
    ASSERT_EQ(LdbSelectMaxDescriptionNum(nullptr, "A", &highest), 0);
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(LdbDeleteRemainingDescriptions(nullptr, "A", 2), kNotFound);

    // A value of 100 characters is kept whole; the length word counts itself.
    std::string value(2, '\0');
    const uint16_t word = 102;
    // The length goes in front of the text as a 16-bit word in the machine's byte order.
    std::memcpy(value.data(), &word, 2);
    value += std::string(100, 'v');
    ASSERT_EQ(LdbInsertProperties(nullptr, "A", 7, nullptr, value.data()), 0);
    EXPECT_EQ(LdbInsertProperties(nullptr, "A", 7, nullptr, value.data()), kDuplicateKey);
    // The delete takes plain terminated text without a length word and compares all of it: 99
    // characters don't match the 100 stored, which also shows that nothing was cut off.
    EXPECT_EQ(LdbDeleteProperty(nullptr, "A", 7, std::string(99, 'v').c_str()), kNotFound);
    EXPECT_EQ(LdbDeleteProperty(nullptr, "A", 7, std::string(100, 'v').c_str()), 0);
    EXPECT_EQ(LdbDeletePropertyType(nullptr, "A", 7), kNotFound);
}

INSTANTIATE_TEST_SUITE_P(Backends, NameRows, KQZ_DB_BACKENDS, BackendName);

} // namespace
