// Items and check-out rows on a fresh library database.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>

using namespace kqz::sql;

namespace {

class ItemsTest : public LibDbTest {
protected:
    // Items are named doc unless a test says otherwise; the read by a shared name relies on that.
    // The fixed stamp is the one read back as USERTS.
    static int32_t Add(const char *id, const char *container, int32_t acl = 1, const char *name = "doc")
    {
        return LdbInsertItems(nullptr, id, container, 1, 1, 0, acl, 0, 0, nullptr, nullptr,
                              "2026-01-01-00.00.00.000000", 0, 0, name);
    }
};

TEST_P(ItemsTest, ReadsAndChanges)
{
    // The same buffer carries the key in and the id found out. The column is 16 wide, so the ten
    // characters of the name are followed by six blanks.
    char id[17] = "Top Folder      ";
    ASSERT_EQ(LdbSelectItemsItemID(nullptr, id), 0);
    EXPECT_EQ(std::string(id, 16), "Top Folder      ");

    ASSERT_EQ(Add("DOC1", "Top Folder"), 0);
    EXPECT_EQ(Add("DOC1", "Top Folder"), kDuplicateKey);
    // No access list has the code 99, so the foreign key refuses the row. DOC2 therefore does not
    // exist and is missing from the counts below.
    EXPECT_EQ(Add("DOC2", "Top Folder", 99), kForeignKeyInsert);

    char container[16], created[26], changed[26], userts[26], name[51];
    int16_t sem, status, sec, cls, uf, itf;
    int32_t owner, acl;
    ASSERT_EQ(LdbSelectItems(nullptr, "DOC1", container, &sem, &owner, &status, &acl, &sec, &cls, created, changed,
                             userts, &uf, &itf, name),
              0);
    EXPECT_EQ(std::string(container, 16), "Top Folder      ");
    EXPECT_STREQ(name, "doc");
    EXPECT_EQ(std::string(userts, 26), "2026-01-01-00.00.00.000000");
    EXPECT_NE(std::string(created, 26), "2026-01-01-00.00.00.000000"); // the database's own time

    ASSERT_EQ(LdbUpdateItems2(nullptr, "DOC1", "ALLPRIVILEGESACL", 2, 5, "2027-01-01-00.00.00.000000", 3, "renamed", 4,
                              6, 0, 2, nullptr),
              0);
    // This id fills all 16 characters of the column, so it has neither blanks nor a terminator
    // after it.
    ASSERT_EQ(LdbSelectItems2(nullptr, "DOC1", container, &sem, &owner, userts, &uf, name, &sec, &itf, &cls, &acl), 0);
    EXPECT_EQ(std::string(container, 16), "ALLPRIVILEGESACL");
    EXPECT_EQ(owner, 5);
    EXPECT_EQ(acl, 2);
    EXPECT_STREQ(name, "renamed");
    // The work status has a statement of its own and leaves the other columns.
    ASSERT_EQ(LdbUpdateItemsWIPStatus(nullptr, "DOC1", 0x22), 0);
    ASSERT_EQ(LdbSelectItemsWIPStatus(nullptr, "DOC1", &status), 0);
    EXPECT_EQ(status, 0x22);
    ASSERT_EQ(LdbSelectItems2(nullptr, "DOC1", container, &sem, &owner, userts, &uf, name, &sec, &itf, &cls, &acl), 0);
    EXPECT_STREQ(name, "renamed");
    EXPECT_EQ(LdbUpdateItemsWIPStatus(nullptr, "NOSUCH", 0x22), kNotFound);
    EXPECT_EQ(LdbUpdateItems1(nullptr, "NOSUCH", "x", 1, 1, "n"), kNotFound);
    // The name column takes 50 characters, which is why the buffers for it have 51 with the
    // terminator. One more is refused, not cut.
    EXPECT_EQ(LdbUpdateItems1(nullptr, "DOC1", "Top Folder", 1, 1, std::string(51, 'n').c_str()), kValueTooLong);
    // Puts DOC1 back under its old name and container, which the read by name and the count of
    // moved rows below depend on.
    ASSERT_EQ(LdbUpdateItems1(nullptr, "DOC1", "Top Folder", 1, 1, "doc"), 0);

    // The read by name is single-row: a name two items share is the database's error.
    EXPECT_EQ(LdbSelectItemByItemName(nullptr, "doc", id), 0);
    EXPECT_EQ(std::string(id, 4), "DOC1");
    ASSERT_EQ(Add("DOC3", "Top Folder", 1, "doc"), 0);
    EXPECT_EQ(LdbSelectItemByItemName(nullptr, "doc", id), kMoreThanOneRow);

    int32_t count = -1;
    ASSERT_EQ(LdbSelectNumItemsInClass(nullptr, 0, &count), 0);
    // DOC1 and DOC3 plus the three items a fresh database already has in class 0.
    EXPECT_EQ(count, 5);
    ASSERT_EQ(LdbSelectNumItemsInClass(nullptr, 9, &count), 0);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(LdbUpdateItemsContainer(nullptr, "EMPTYFOLDER", "Top Folder"), kNotFound);
    ASSERT_EQ(LdbUpdateItemsContainer(nullptr, "Top Folder", "Top Folder"), 0);
    // Moving the items to the container they are in still counts each row matched, all five of
    // them. An unchanged value is not a kNotFound; an empty container, as in the call before, is.
    EXPECT_EQ(LastSqlca().rows, 5);
    EXPECT_EQ(LdbDeleteItem(nullptr, "DOC3"), 0);
    EXPECT_EQ(LdbDeleteItem(nullptr, "DOC3"), kNotFound);
}

// One function opens, reads and closes: a call with no cursor open opens it for the given
// container, later calls move it on, and kNotFound ends it. A caller that stops early and asks for
// another container goes on getting items of the first.
TEST_P(ItemsTest, ContainerCursor)
{
    ASSERT_EQ(Add("A1", "FOLDER"), 0);
    ASSERT_EQ(Add("A2", "FOLDER"), 0);
    char item[16];
    // An empty container ends its cursor at once, so the next call can open one for FOLDER.
    EXPECT_EQ(LdbFetchItemByContainer(nullptr, "EMPTY", item), kNotFound);
    ASSERT_EQ(LdbFetchItemByContainer(nullptr, "FOLDER", item), 0);
    EXPECT_EQ(std::string(item, 2), "A1");
    // While open, the key of later calls is not used.
    ASSERT_EQ(LdbFetchItemByContainer(nullptr, "OTHER", item), 0);
    EXPECT_EQ(std::string(item, 2), "A2");
    EXPECT_EQ(LdbFetchItemByContainer(nullptr, "FOLDER", item), kNotFound);
    // After 100 a new key opens a new cursor.
    ASSERT_EQ(LdbFetchItemByContainer(nullptr, "Top Folder", item), 0);
    EXPECT_EQ(std::string(item, 16), "ALLPRIVILEGESACL");
}

TEST_P(ItemsTest, CheckOuts)
{
    ASSERT_EQ(Add("DOC1", "Top Folder"), 0);
    // For a missing item the flag decides the answer: '1' gives kNotFound, '0' the database's
    // foreign key error. Callers have to expect either, depending on what they pass.
    EXPECT_EQ(LdbInsertCheckedout(nullptr, '1', "NOSUCH", "KQZADMIN", "G1", "2030-01-01-00.00.00.000000"), kNotFound);
    EXPECT_EQ(LdbInsertCheckedout(nullptr, '0', "NOSUCH", "KQZADMIN", "G1", "2030-01-01-00.00.00.000000"),
              kForeignKeyInsert);
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '1', "DOC1", "KQZADMIN", "G1", "2030-01-01-00.00.00.000000"), 0);
    // An item has at most one check-out row. Even the same user and group cannot add a second.
    EXPECT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC1", "KQZADMIN", "G1", "2030-01-01-00.00.00.000000"), kDuplicateKey);
    char user[26], group[16], created[26], expires[26];
    ASSERT_EQ(LdbSelectCheckedout(nullptr, "DOC1", user, group, created, expires), 0);
    EXPECT_EQ(std::string(user, 9), "KQZADMIN ");
    EXPECT_EQ(std::string(expires, 26), "2030-01-01-00.00.00.000000");
    // The creation time is not known beforehand, so just its form is checked: the character after
    // the ten of the date is the dash before the hour.
    EXPECT_EQ(created[10], '-');
}

} // namespace

// Registers the suite for each backend, so the error codes above have to come out the same on
// every one.
INSTANTIATE_TEST_SUITE_P(Backends, ItemsTest, KQZ_DB_BACKENDS, BackendName);
