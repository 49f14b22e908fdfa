// Descriptions, property values and the record orders over a fresh library
// database: numbering, the actions and their refusals, keyword codes of
// property names, the check-out test, the item's CHANGED stamp, and the
// record orders' field checks.
#include "itemfixture.h"
#include "kqzlldoc.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::pipetest;
namespace doc = kqz::ls::doc;

// The two stamps lie on either side of the present. kOld is the CHANGED stamp the items start
// with, so a stamped item is one whose value differs from it, and it also serves as the end of a
// hold that is already over. kLater is the end of a hold still in force.
constexpr const char *kOld = kLongAgo;
constexpr const char *kLater = "2099-01-01-00.00.00.000000";

// Base of all the fixtures here. It supplies DOC1 and DOC2 in the top folder, and the helpers
// encode an order, run it through its entry point and keep the row count of the reply for the test
// to check.
class DescribeOrders : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before the database and the session are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The id is also passed as the item's name, which is why later tests expect an item that
        // was not renamed to be called "DOC1".
        for (const char *id : {"DOC1", "DOC2"})
            ASSERT_EQ(LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr, kOld, 0, 0, id), 0);
        ASSERT_EQ(LdbCommit(), 0);
        // Stamping of items is off unless a test turns it on.
        s->control.fItemReference = 0;
    }
    // The row count is read from the reply that Run has just filled, so the order of the two lines
    // matters. Each call overwrites rows_; check it before sending the next order.
    APIRET Order(APIRET (*entry)(LS_SESSION_DATA *, const void *, void *, void **), const std::string &o)
    {
        const APIRET rc = Run(entry, o, LS_GENERIC_REPLY_LENGTH);
        rows_ = kqz::ls::reply::RowCount(reply_);
        return rc;
    }
    APIRET Describe(char action, int16_t number, const std::string &text = "text", const char *item = "DOC1")
    {
        return Order(LLsProcessDescribeOrder, doc::EncodeDescribe({action, item, number, text}));
    }
    APIRET Property(char action, const std::string &name, const std::string &value, const char *item = "DOC1")
    {
        doc::Property v;
        v.action = action;
        v.item = item;
        v.name = name;
        v.value = value;
        return Order(LLsProcessPropertyOrder, doc::EncodeProperty(v));
    }
    // An item without descriptions gives 0. The start value -1 keeps a select that wrote nothing
    // apart from that.
    static int16_t Highest(const char *item = "DOC1")
    {
        int16_t n = -1;
        EXPECT_EQ(LdbSelectMaxDescriptionNum(nullptr, item, &n), 0);
        return n;
    }
    // Stays -1 until the first order has run, which differs from the 0 a refused order reports.
    int32_t rows_ = -1;
};

TEST_P(DescribeOrders, DescriptionsAreNumberedAndRemovedByAction)
{
    // The steps build on each other. Three adds leave numbers 1, 2 and 3; deleting 3 leaves two
    // rows, so action 3 from number 1 reports 2 rows and the highest number falls to 0. A step
    // inserted in between shifts the expected values of those after it.
    struct Step {
        char action;
        int16_t number;
        APIRET rc;
        int32_t rows;
        int16_t highest; // afterwards
    } steps[] = {
        {'1', 0, 0, 1, 1},                     // the first gets number 1
        {'1', 77, 0, 1, 2},                    // the order's number is not used
        {'1', 0, 0, 1, 3},                     //
        {'0', 2, 0, 1, 3},                     // update
        {'0', 9, LS_RC_DESCR_NONE, 0, 3},      //
        {'2', 3, 0, 1, 2},                     // delete one
        {'2', 3, LS_RC_DESCR_NONE, 0, 2},      //
        {'3', 1, 0, 2, 0},                     // from number 1 on: all
        {'3', 1, LS_RC_DESCR_NONE, 0, 0},      //
        {'5', 1, LS_RC_BAD_ACTION_CHAR, 0, 0}, //
    };
    int n = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        // A wrong return code ends the test, because the following steps rely on the rows this one
        // leaves.
        ASSERT_EQ(Describe(st.action, st.number, "line " + std::to_string(n)), st.rc);
        EXPECT_EQ(rows_, st.rows);
        EXPECT_EQ(Highest(), st.highest);
    }
    // No number is left after 32767.
    ASSERT_EQ(LdbInsertDescriptions(nullptr, "DOC2", 32767, "last"), 0);
    // DOC2 has a single description, yet it is full: the next number follows from the highest one
    // present, not from the number of rows, and 32767 is the largest value an int16_t holds.
    EXPECT_EQ(Describe('1', 0, "one more", "DOC2"), LS_RC_DESCR_FULL);
    EXPECT_EQ(Highest("DOC2"), 32767);
}

TEST_P(DescribeOrders, AnItemHeldByAnotherPatronIsNotChanged)
{
    // The holds are written directly to the table, so that another patron can own them. They
    // differ in their end alone: DOC1's is still to come, DOC2's has passed.
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC1", "BERT", "G", kLater), 0);
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC2", "BERT", "G", kOld), 0);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Describe('1', 0), LS_RC_HELD_BY_ANOTHER);
    EXPECT_EQ(rows_, 0);
    EXPECT_EQ(Highest(), 0);
    // The property order must apply the same hold check as the describe order.
    EXPECT_EQ(Property('0', "Colour", "red"), LS_RC_HELD_BY_ANOTHER);
    // An expired hold gives way and is removed.
    EXPECT_EQ(Describe('1', 0, "text", "DOC2"), 0u);
    char user[26], expires[26];
    EXPECT_EQ(LdbSelectCheckedout2(nullptr, "DOC2", user, expires), kNotFound);
    // The patron's own hold is no obstacle.
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC2", "KQZADMIN", "G", kLater), 0);
    EXPECT_EQ(Describe('1', 0, "text", "DOC2"), 0u);
}

TEST_P(DescribeOrders, TheControlRowDecidesWhetherTheItemIsStamped)
{
    for (int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // Sets the CHANGED stamps back to kOld. It is repeated before each order, since with flag
        // 1 the stamp left by the describe order would otherwise make the check after the property
        // order pass by itself.
        ASSERT_EQ(AgeEveryItem(), 0);
        s->control.fItemReference = flag;
        ASSERT_EQ(Describe('1', 0), 0u);
        EXPECT_EQ(ItemChanged("DOC1") != kOld, flag == 1);
        ASSERT_EQ(AgeEveryItem(), 0);
        // The value differs in each pass, "v0" and then "v1", because adding a value the item
        // already has under that name is refused as a duplicate.
        ASSERT_EQ(Property('0', "Colour", "v" + std::to_string(flag)), 0u);
        EXPECT_EQ(ItemChanged("DOC1") != kOld, flag == 1);
        // A refused change stamps nothing.
        ASSERT_EQ(AgeEveryItem(), 0);
        // DOC1 has no description 999, so the delete finds nothing. DOC2 is checked as well
        // because no order in this test names it.
        ASSERT_EQ(Describe('2', 999), LS_RC_DESCR_NONE);
        EXPECT_EQ(ItemChanged("DOC1"), kOld);
        EXPECT_EQ(ItemChanged("DOC2"), kOld);
    }
}

TEST_P(DescribeOrders, APropertyNameBecomesAKeywordInEveryLanguageOnce)
{
    // With a second language present, the test can tell a keyword added for each language from one
    // added for a single language.
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO QDTNLSLANGUAGES VALUES ('DEU', 'GERMAN')"), 0);
    int16_t before = 0;
    // The database may already hold keywords of this class, so the expected code is taken relative
    // to the highest one found: before + 1.
    ASSERT_EQ(LdbSelectMaxNLSKeywordCode(nullptr, "ENU", doc::kPropertyKeywordClass, &before), 0);
    ASSERT_EQ(Property('0', "Colour", "red"), 0u);
    EXPECT_EQ(rows_, 1);
    int16_t code = 0, other = 0;
    ASSERT_EQ(LdbSelectNLSKeywordCode(nullptr, "ENU", doc::kPropertyKeywordClass, "Colour", &code), 0);
    EXPECT_EQ(code, before + 1);
    // In the other language the name is stored with a leading asterisk, under the same code.
    ASSERT_EQ(LdbSelectNLSKeywordCode(nullptr, "DEU", doc::kPropertyKeywordClass, "*Colour", &other), 0);
    EXPECT_EQ(other, code);

    // A second item reuses the code; no keyword is added.
    ASSERT_EQ(Property('0', "Colour", "red", "DOC2"), 0u);
    int16_t after = 0;
    ASSERT_EQ(LdbSelectMaxNLSKeywordCode(nullptr, "ENU", doc::kPropertyKeywordClass, &after), 0);
    EXPECT_EQ(after, code);
    // The value under that code: a duplicate is refused, a delete finds it.
    EXPECT_EQ(LdbInsertProperties(nullptr, "DOC2", code, nullptr, "\x05\x00red"), kDuplicateKey);
}

TEST_P(DescribeOrders, PropertyActions)
{
    // Exactly at the limit, so the step that appends one more "v" is the first length to be
    // refused.
    const std::string longest(doc::kMaxPropertyValue, 'v');
    // The steps share one item and build on each other. Three values are added and one is deleted,
    // so "delete all" reports 2 rows. Deleting a single missing value and deleting all of none
    // give different codes. Action 1 is refused even for a value that exists.
    struct Step {
        const char *what;
        char action;
        const char *name;
        std::string value;
        APIRET rc;
        int32_t rows;
    } steps[] = {
        {"add", '0', "Size", "big", 0, 1},
        {"add another value", '0', "Size", "small", 0, 1},
        {"add the longest value", '0', "Size", longest, 0, 1},
        {"add a value twice", '0', "Size", "big", LS_RC_PROP_DUPLICATE, 0},
        {"change", '1', "Size", "big", LS_RC_PROP_CHANGE, 0},
        {"delete one", '2', "Size", "big", 0, 1},
        {"delete it again", '2', "Size", "big", LS_RC_PROP_NONE, 0},
        {"delete all", '3', "Size", "", 0, 2},
        {"delete all of none", '3', "Size", "", LS_RC_ROW_MISSING, 0},
        {"unknown action", '8', "Size", "x", LS_RC_BAD_ACTION_CHAR, 0},
        {"empty name", '0', "", "x", LS_RC_BAD_LENGTHS, 0},
        {"name too long", '0', "N123456789012345678901234567890123", "x", LS_RC_BAD_LENGTHS, 0},
        {"value too long", '0', "Size", longest + "v", LS_RC_BAD_LENGTHS, 0},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        ASSERT_EQ(Property(st.action, st.name, st.value), st.rc);
        EXPECT_EQ(rows_, st.rows);
    }
}

// --- Set item attributes --------------------------------------------------------------

class ItemAttrOrders : public DescribeOrders {
protected:
    APIRET Set(const doc::ItemAttributes &v) { return Order(LLsProcessItemAttrOrder, doc::EncodeItemAttributes(v)); }
    // Names the item and leaves the other fields at their defaults, so a test switches on just the
    // flags for the changes it is about.
    static doc::ItemAttributes Of(const char *item)
    {
        doc::ItemAttributes v;
        v.item = item;
        return v;
    }
    static ItemRow Read(const char *id)
    {
        ItemRow r;
        EXPECT_TRUE(ReadItem(id, r)) << id;
        return r;
    }
};

TEST_P(ItemAttrOrders, ANewContainerMustLieOutsideTheItemsTree)
{
    // FOLD holds SUB, which holds LEAF.
    for (auto [id, in] : {std::pair{"FOLD", "Top Folder"}, std::pair{"SUB", "FOLD"}, std::pair{"LEAF", "SUB"}})
        ASSERT_EQ(LdbInsertItems(nullptr, id, in, 1, 1, 0, 1, 0, 0, nullptr, nullptr, kOld, 0, 0, id), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // The order of the cases matters. FOLD into LEAF is refused while LEAF lies under SUB and
    // FOLD; once LEAF has moved to DOC1, its way up no longer passes FOLD and the same move
    // succeeds.
    struct Case {
        const char *item, *container;
        APIRET rc;
    } cases[] = {
        {"FOLD", "LEAF", LS_RC_IA_OWN_TREE},
        {"FOLD", "SUB", LS_RC_IA_OWN_TREE},
        {"FOLD", "FOLD", LS_RC_IA_OWN_TREE},
        {"FOLD", "NOSUCH", LS_RC_IA_NO_ITEM},
        {"NOSUCH", "DOC1", LS_RC_IA_NO_ITEM},
        {"LEAF", "DOC1", 0},
        {"FOLD", "LEAF", 0}, // LEAF is no longer below FOLD
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " into " + c.container);
        doc::ItemAttributes v = Of(c.item);
        v.containerFlag = '1';
        v.container = c.container;
        // Each order also asks for a new name, so a refused container must be seen to hold back
        // the rename too.
        v.nameFlag = '1';
        v.name = "renamed";
        // NOSUCH has no row, and Read would report that as a test failure.
        const std::string before = std::string(c.item) == "NOSUCH" ? "" : Read(c.item).container;
        ASSERT_EQ(Set(v), c.rc);
        EXPECT_EQ(rows_, c.rc == 0 ? 1 : 0);
        if (std::string(c.item) == "NOSUCH")
            continue;
        const ItemRow r = Read(c.item);
        // Containers are read back padded with blanks to 16 characters. Twelve blanks suffice
        // because the containers accepted here, DOC1 and LEAF, have four letters; a shorter one
        // would need more.
        EXPECT_EQ(r.container, c.rc == 0 ? (std::string(c.container) + "            ").substr(0, 16) : before);
        // A refused item keeps its id as its name. This holds because no item is refused after an
        // order for it has succeeded; such a case would find "renamed" already there.
        EXPECT_EQ(r.name, c.rc == 0 ? "renamed" : c.item);
    }
}

TEST_P(ItemAttrOrders, ItemFlagsTakeTheirBaseValuesWithAFlagChange)
{
    // Worked through for the first case: 0x0D loses 0x01, 0x04 and 0x08 and becomes 0, the base
    // values 0x02 and 0x10 make 0x12, and the requested 0x40 gives 0x52. In the last case neither
    // change flag is set, so even the base values stay away.
    struct Case {
        int16_t before;
        char f40Flag, f40, f80Flag, f80;
        int16_t after;
    } cases[] = {
        {0x0D, '1', '1', '0', '0', 0x52}, // 0x01, 0x04, 0x08 cleared, 0x02 and 0x10 set
        {0xCD, '1', '0', '0', '0', 0x92}, // 0x80 kept, 0x40 cleared
        {0x21, '0', '0', '1', '1', 0xB2}, // 0x20 kept
        {0x0D, '0', '1', '0', '1', 0x0D}, // values without their flags change nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        // Writes the whole row again, since the order of the previous case has left its own flags
        // in it.
        ASSERT_EQ(LdbUpdateItems2(nullptr, "DOC1", "Top Folder", 1, 1, kOld, 0, "DOC1", 0, c.before, 0, 1, nullptr), 0);
        doc::ItemAttributes v = Of("DOC1");
        v.flag40Flag = c.f40Flag;
        v.flag40 = c.f40;
        v.flag80Flag = c.f80Flag;
        v.flag80 = c.f80;
        ASSERT_EQ(Set(v), 0u);
        EXPECT_EQ(Read("DOC1").flags, c.after);
    }
}

TEST_P(ItemAttrOrders, AccessListOwnerAndNameRules)
{
    // The patron's list and the control row's list get different codes, so that the code stored
    // with the item can be told apart by its source.
    s->patron.lAccessListCode = 2;
    s->control.lAccessListCode = 1;
    // Whether an option is accepted can depend on the control row's choice: option 0 passes with
    // choice 0 and is refused with choice 3.
    struct Case {
        char option;
        int16_t choice;
        const char *list;
        APIRET rc;
        int32_t acl;
    } cases[] = {
        {'0', 0, "NOPRIVILEGESACL", 0, 2},
        {'0', 3, "NOPRIVILEGESACL", LS_RC_SI_ACL_NOT_ALLOWED, 1},
        {'1', 4, "", 0, 2},
        {'2', 0, "", LS_RC_IA_NO_CLASS, 1},
        {'3', 1, "", LS_RC_SI_ACL_NOT_ALLOWED, 1},
        {'4', 3, "", 0, 1},
        {'5', 2, "", 0, 0},
        {'9', 0, "", LS_RC_SI_ACL_OPTION, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.option) + " " + std::to_string(c.choice));
        // Puts the item back on list 1, which is what a refused case must still find.
        ASSERT_EQ(LdbUpdateItems2(nullptr, "DOC1", "Top Folder", 1, 1, kOld, 0, "DOC1", 0, 0, 0, 1, nullptr), 0);
        s->control.sAccessListChoice = c.choice;
        doc::ItemAttributes v = Of("DOC1");
        v.aclFlag = '1';
        v.aclOption = c.option;
        v.aclItem = c.list;
        ASSERT_EQ(Set(v), c.rc);
        EXPECT_EQ(Read("DOC1").acl, c.acl);
    }
    // The owner: a named patron, or one that does not exist.
    doc::ItemAttributes v = Of("DOC1");
    v.ownerFlag = '1';
    v.owner = "KQZADMIN";
    ASSERT_EQ(Set(v), 0u);
    v.owner = "NOBODY";
    EXPECT_EQ(Set(v), LS_RC_ROW_MISSING);
    // An empty name or one of 51 characters is refused.
    for (const std::string &name : {std::string(), std::string(51, 'n')}) {
        // Starts from fresh attributes. The ones above still ask for the owner NOBODY, and that
        // refusal could take the place of the one for the name.
        doc::ItemAttributes n = Of("DOC1");
        n.nameFlag = '1';
        n.name = name;
        EXPECT_EQ(Set(n), LS_RC_IA_NAME_LENGTH) << name.size();
    }
}

TEST_P(ItemAttrOrders, TheRowsWorkStatusChangesBehindItsFlagOnly)
{
    // The status the row is given before each case. It differs from the values the orders ask for,
    // so both a change and its absence show.
    constexpr int16_t kInFlow = 0x02;
    struct Case {
        const char *what;
        char flag;
        uint16_t status;
        bool longestName;
        char aclOption; // 0: no access-list change
        APIRET rc;
        int16_t after;
    } cases[] = {
        {"suspended", '1', 0x22, false, 0, 0, 0x22},
        {"a value without its flag", '0', 0x20, false, 0, 0, kInFlow},
        {"a refused order changes nothing", '1', 0x20, false, '9', LS_RC_SI_ACL_OPTION, kInFlow},
        {"activated, behind the longest name", '1', 0x42, true, 0, 0, 0x42}, // last: it renames
    };
    const std::string longest(doc::kMaxItemName, 'r');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the status but not the name, which is why the renaming case has to come last.
        ASSERT_EQ(LdbUpdateItemsWIPStatus(nullptr, "DOC1", kInFlow), 0);
        doc::ItemAttributes v = Of("DOC1");
        v.wipFlag = c.flag;
        v.wipStatus = c.status;
        // The status fields stand at the end of the body, after the name, so the longest name
        // tests that they are still found there.
        if (c.longestName) {
            v.nameFlag = '1';
            v.name = longest;
        }
        // Tests for the null character, not the digit: option '0' is a real option and would count
        // as a change here.
        if (c.aclOption) {
            v.aclFlag = '1';
            v.aclOption = c.aclOption;
        }
        ASSERT_EQ(Set(v), c.rc);
        EXPECT_EQ(rows_, c.rc == 0 ? 1 : 0);
        int16_t status = -1;
        ASSERT_EQ(LdbSelectItemsWIPStatus(nullptr, "DOC1", &status), 0);
        EXPECT_EQ(status, c.after);
        EXPECT_EQ(Read("DOC1").name, c.longestName ? longest : std::string("DOC1"));
    }
    doc::ItemAttributes gone = Of("NOSUCH");
    gone.wipFlag = '1';
    gone.wipStatus = 0x20;
    EXPECT_EQ(Set(gone), LS_RC_IA_NO_ITEM);

    // A body that ends before the status fields changes the rest only.
    ASSERT_EQ(LdbUpdateItemsWIPStatus(nullptr, "DOC1", kInFlow), 0);
    doc::ItemAttributes named = Of("DOC1");
    named.nameFlag = '1';
    named.name = "short";
    named.wipFlag = '1';
    named.wipStatus = 0x20;
    std::string cut = doc::EncodeItemAttributes(named);
    // Drops the status fields from the end of the encoded body. They asked for 0x20, so a status
    // still at kInFlow afterwards shows that the missing fields were not acted on.
    cut.resize(cut.size() - doc::kIaWipEnd);
    // The header states the length of the order and was written for the full body, so it is
    // written again for the shortened one.
    LsWriteOrderHeader(cut.data(), static_cast<uint32_t>(cut.size()), 0, kqz::ls::Wire(kqz::ls::OrderCode::kItemAttr));
    // Goes to Order directly, because Set would encode the attributes anew and bring the status
    // fields back.
    ASSERT_EQ(Order(LLsProcessItemAttrOrder, cut), 0u);
    int16_t status = -1;
    ASSERT_EQ(LdbSelectItemsWIPStatus(nullptr, "DOC1", &status), 0);
    EXPECT_EQ(status, kInFlow);
    EXPECT_EQ(Read("DOC1").name, "short");
}

// --- The record orders ---------------------------------------------------------------

class RecordOrders : public DescribeOrders {
protected:
    APIRET Record(const doc::Record &v) { return Order(LLsProcessRecordOrder, doc::EncodeRecord(v)); }
    // Returns the number of the item's events and, through stamps, how many different session time
    // stamps they carry. A failure gives -1 and may leave stamps untouched, so the caller
    // initializes it.
    static int32_t Events(const char *item, int32_t *stamps)
    {
        static const StatementText kCount("SELECT COUNT(*), COUNT(DISTINCT SESSIONTS) FROM QDTEVENTS WHERE ITEMID = ?");
        Query q(kCount);
        q.BindChar(1, item, 16);
        int32_t n = -1;
        if (q.SelectOne() != 0 || q.GetInt(0, n) != 0 || q.GetInt(1, *stamps) != 0)
            return -1;
        return n;
    }
};

TEST_P(RecordOrders, FieldsAreCheckedBeforeTheRowIsWritten)
{
    // location and data are the lengths of generated texts. 96 and 218 are the longest accepted;
    // 97 and 219 are refused. The two words let a case state a length that does not fit its text,
    // such as 200 with five characters of data. Unit 0 is refused for usage but accepted for an
    // event.
    struct Case {
        const char *what;
        bool usage;
        int16_t code, unit;
        const char *stamp;
        std::size_t location, data;
        uint16_t locationWord, dataWord;
        APIRET rc;
    } cases[] = {
        {"an event", false, 2, 0, "2026-01-01-00.00.00.000000", 10, 10, 0, 0, 0},
        {"usage", true, 2, 3, "2026-01-01-00.00.00.000000", 0, 0, 0, 0, 0},
        {"the longest texts", false, 9, 0, "2026-01-01-00.00.00.000000", 96, 218, 0, 0, 0},
        {"event code 0", false, 0, 1, "2026-01-01-00.00.00.000000", 0, 0, 0, 0, LS_RC_REC_CODE},
        {"event code 1", false, 1, 1, "2026-01-01-00.00.00.000000", 0, 0, 0, 0, LS_RC_REC_CODE},
        {"usage without unit", true, 2, 0, "2026-01-01-00.00.00.000000", 0, 0, 0, 0, LS_RC_REC_UNIT},
        {"no time stamp", false, 2, 1, "2026-01-01 00:00:00", 0, 0, 0, 0, LS_RC_REC_TIMESTAMP},
        {"location too long", false, 2, 1, "2026-01-01-00.00.00.000000", 97, 0, 0, 0, LS_RC_REC_LOCATION},
        {"location word 1", false, 2, 1, "2026-01-01-00.00.00.000000", 0, 0, 1, 0, LS_RC_REC_LOCATION},
        {"data too long", false, 2, 1, "2026-01-01-00.00.00.000000", 0, 219, 0, 0, LS_RC_REC_DATA},
        {"data past the order", false, 2, 1, "2026-01-01-00.00.00.000000", 0, 5, 0, 200, LS_RC_REC_DATA},
    };
    // Counts the accepted records. Nothing is deleted between cases, so the table must hold
    // exactly this many: a refused record adds no row, and usage records land in the same table as
    // events.
    int ok = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        doc::Record v;
        v.usage = c.usage;
        v.code = c.code;
        v.unit = c.unit;
        v.stamp2 = c.stamp;
        v.item = "DOC1";
        v.location = std::string(c.location, 'l');
        v.data = std::string(c.data, 'd');
        v.locationWord = c.locationWord;
        v.dataWord = c.dataWord;
        ASSERT_EQ(Record(v), c.rc);
        EXPECT_EQ(rows_, c.rc == 0 ? 1 : 0);
        ok += c.rc == 0;
        int32_t stamps = 0;
        EXPECT_EQ(Events("DOC1", &stamps), ok);
        // Every event of the session shares its time stamp.
        EXPECT_EQ(stamps, ok ? 1 : 0);
    }
}

// Runs the suite once for each database backend. A derived fixture does not inherit the tests of
// its base, so each of the three suites needs its own line, and a new fixture with parameterized
// tests needs one too.
INSTANTIATE_TEST_SUITE_P(Backends, DescribeOrders, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ItemAttrOrders, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RecordOrders, KQZ_DB_BACKENDS, BackendName);

} // namespace
