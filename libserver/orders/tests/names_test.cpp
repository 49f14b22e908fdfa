// Names and links over a fresh library database: a patron's names by
// action, names of another patron refused before anything is read, links by
// action with the access each needs, and the stamps the control row asks for.
#include "itemfixture.h"
#include "kqzlldoc.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kqz::pipetest;
namespace doc = kqz::ls::doc;

// AgeEveryItem writes this same text, so a CHANGED stamp that differs from it was set afterwards.
constexpr const char *kOld = kLongAgo;

// Sends name and link orders as CLERK, patron 7, while s stays logged on as the administrator.
// Each order goes through Call, which leaves the reply's row count in rows_ for the step tables to
// compare.
class NameLinkOrders : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        // A skip or fatal failure in the base ends only the base's SetUp, so without this test the
        // inserts would go on with no usable session.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Usable items governed by their lists: DOC1 to DOC3 by the one that gives
        // everything, LOCKED by the one that gives nothing.
        for (auto [id, acl] :
             {std::pair{"DOC1", 1}, std::pair{"DOC2", 1}, std::pair{"DOC3", 1}, std::pair{"LOCKED", 2}})
            ASSERT_EQ(
                LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, acl, 0, 0, nullptr, nullptr, kOld, 0, 0x12, id), 0);
        // A clerk who may name and link, acting on items by their lists alone.
        ASSERT_EQ(InsertPrivDef(s, 13, {67, 68, 69, 70, 71}, "NAMERS", "n"), 0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 7, "CLERK", Enciphered("clerk").c_str(), 0, 13, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
        // The stamping test rolls back after each case; rows committed here survive that, so the
        // items and the clerk are there for the next case.
        ASSERT_EQ(LdbCommit(), 0);
        clerk_ = std::make_unique<LS_SESSION_DATA>();
        *clerk_ = *two;
        ASSERT_EQ(ConnectOrder::Order(clerk_.get(), Connect("CLERK", "clerk", "W5")), 0u);
        cs = clerk_.get();
        // Stamping starts switched off; the test of the stamps sets the flag itself.
        cs->control.fItemReference = 0;
    }
    // Does for the clerk's session what Run does for s, and also takes the row count. The length
    // must fit in reply_, which the base sizes.
    APIRET Call(Entry entry, const std::string &order, uint32_t length)
    {
        // The fill keeps an earlier reply from passing for this one: a return code or row count
        // the entry fails to write reads as 0xEE bytes.
        std::memset(reply_, 0xEE, sizeof reply_);
        void *end = nullptr;
        const APIRET rc = entry(cs, order.data(), reply_, &end);
        EXPECT_EQ(end, reply_ + length);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply_), rc);
        rows_ = kqz::ls::reply::RowCount(reply_);
        return rc;
    }
    // The patron goes into the order as a field of its own, apart from the session's logon, so a
    // test can ask for another patron's names.
    APIRET Name(char action, const char *item, const std::string &name, const std::string &dir,
                const char *patron = "CLERK")
    {
        return Call(LLsProcessNameOrder, doc::EncodeName({action, item, patron, name, dir}), LS_GENERIC_REPLY_LENGTH);
    }
    // With throughFlag '0' the through item is ignored and the link goes through the top folder;
    // with '1' the named item counts.
    APIRET Link(char action, const char *parent, const char *child, char throughFlag = '0', const char *through = "",
                int16_t kind = 1)
    {
        doc::Link v;
        v.action = action;
        v.parent = parent;
        v.child = child;
        v.throughFlag = throughFlag;
        v.through = through;
        v.kind = kind;
        v.parentLoc = "p";
        v.childLoc = "c";
        return Call(LLsProcessLinkOrder, doc::EncodeLink(v), doc::kLkReplyLength);
    }
    // Owns the session that cs points into, so cs is valid only as long as the fixture.
    std::unique_ptr<LS_SESSION_DATA> clerk_;
    LS_SESSION_DATA *cs = nullptr; // the clerk's session
    int32_t rows_ = -1;
};

TEST_P(NameLinkOrders, AnotherPatronsNamesAreRefusedBeforeAnythingIsRead)
{
    // Even for an item that does not exist, and for every action.
    for (char action : {'0', '2', '4', '6'}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(Name(action, "NOSUCH", "n", "d", "BERT"), LS_RC_NAME_OTHER_PATRON);
    }
    ASSERT_EQ(Name('0', "DOC1", "n", "d"), 0u);
    // CLERKS is the clerk's own name plus one letter, so a comparison that stopped after five
    // characters would accept it and action '6' would delete the name just added.
    EXPECT_EQ(Name('6', "DOC1", "n", "d", "CLERKS"), LS_RC_NAME_OTHER_PATRON);
    char item[16];
    // Finding the name again shows that the refused order deleted nothing.
    EXPECT_EQ(LdbSelectNamedItem(nullptr, cs->patron.lPatronNumber, "n", "d", item), 0);
}

// The steps share one set of rows, so their order matters. After the five adds, four names are
// stored: letter and reply in inbox, letter and note in archive. Actions '2', '3' and '5' take
// away reply, the inbox letter and note, which leaves action '4' a single row in archive.
TEST_P(NameLinkOrders, NamesByAction)
{
    struct Step {
        char action;
        const char *item;
        std::string name, dir;
        APIRET rc;
        // The count expected in the reply; a refused step must report 0.
        int32_t rows;
    } steps[] = {
        {'0', "DOC1", "letter", "inbox", 0, 1},
        {'0', "DOC2", "letter", "inbox", LS_RC_NAME_EXISTS, 0},
        {'0', "DOC2", "reply", "inbox", 0, 1},
        {'0', "DOC1", "letter", "archive", 0, 1},
        {'0', "DOC3", "note", "archive", 0, 1},
        {'0', "LOCKED", "secret", "inbox", LS_RC_ACL_MISSING, 0}, // the access check on the item
        {'1', "DOC1", "letter", "inbox", LS_RC_NAME_RENAME, 0},
        {'2', "", "reply", "inbox", 0, 1},                 // found by name: the item field is not read
        {'2', "", "reply", "inbox", LS_RC_ROW_MISSING, 0}, //
        {'3', "DOC1", "", "inbox", 0, 1},
        {'3', "DOC1", "", "inbox", LS_RC_ROW_MISSING, 0},
        {'5', "DOC3", "", "", 0, 1},
        {'5', "DOC3", "", "", LS_RC_NAMES_NONE_FOR_ITEM, 0},
        {'4', "", "", "archive", 0, 1},
        {'4', "", "", "archive", LS_RC_NAMES_NONE_IN_DIR, 0},
        {'0', "DOC1", "a", "x", 0, 1},
        {'0', "DOC2", "b", "y", 0, 1},
        {'6', "", "", "", 0, 2},
        {'6', "", "", "", LS_RC_NO_ROW_TO_CHANGE, 0},
        {'7', "DOC1", "a", "x", LS_RC_BAD_LENGTHS, 0},
        {'0', "DOC1", std::string(81, 'n'), "x", LS_RC_NAME_TOO_LONG, 0},
        {'0', "DOC1", "a", std::string(121, 'd'), LS_RC_DIRECTORY_TOO_LONG, 0},
    };
    // Counts from zero because actions repeat: step 7 is the first delete by name.
    int n = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        EXPECT_EQ(Name(st.action, st.item, st.name, st.dir), st.rc);
        EXPECT_EQ(rows_, st.rows);
    }
}

// Each step builds on the links left before it. Three are stored: DOC1 to DOC2 through the top
// folder, the same pair through DOC3, and DOC3 to DOC2. Action '2' removes the first, so action
// '3' on child DOC2 finds two, and action '4' on parent DOC1 then finds none.
TEST_P(NameLinkOrders, LinksByAction)
{
    struct Step {
        char action;
        const char *parent, *child;
        char throughFlag;
        const char *through;
        APIRET rc;
        int32_t rows;
    } steps[] = {
        {'0', "DOC1", "DOC2", '0', "DOC3", 0, 1},                       // stored through the top folder
        {'0', "DOC1", "DOC2", '1', "Top Folder", LS_RC_LINK_EXISTS, 0}, // the same link
        {'0', "DOC1", "DOC2", '1', "DOC3", 0, 1},                       // through DOC3: another link
        {'0', "DOC3", "DOC2", '0', "", 0, 1},
        {'2', "DOC1", "DOC2", '1', "Top Folder", 0, 1},
        {'2', "DOC1", "DOC2", '0', "DOC3", LS_RC_LINK_NONE, 0},
        {'3', "", "DOC2", '0', "", 0, 2},
        {'3', "", "DOC2", '0', "", LS_RC_LINK_NONE_OF_CHILD, 0},
        {'4', "DOC1", "", '0', "", LS_RC_LINK_NONE_OF_PARENT, 0},
        {'1', "DOC1", "DOC2", '0', "", LS_RC_BAD_LENGTHS, 0},
        // A patron who may change only one side may cut the tie but not make it.
        {'0', "LOCKED", "DOC1", '0', "", LS_RC_ACL_MISSING, 0},
        {'0', "DOC1", "LOCKED", '0', "", LS_RC_ACL_MISSING, 0},
    };
    int n = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        EXPECT_EQ(Link(st.action, st.parent, st.child, st.throughFlag, st.through), st.rc);
        EXPECT_EQ(rows_, st.rows);
    }
    // These links are inserted directly because the order refuses to make them. Removing succeeds
    // with the locked item on either side.
    for (auto [parent, child] : {std::pair{"LOCKED", "DOC1"}, std::pair{"DOC1", "LOCKED"}}) {
        ASSERT_EQ(LdbInsertLinks(nullptr, parent, child, "Top Folder", 1, "", ""), 0);
        EXPECT_EQ(Link('2', parent, child), 0u) << parent << " " << child;
    }
    // With the locked item at both ends there is no side the clerk may change, so even the removal
    // is refused.
    ASSERT_EQ(LdbInsertLinks(nullptr, "LOCKED", "LOCKED", "Top Folder", 1, "", ""), 0);
    EXPECT_EQ(Link('2', "LOCKED", "LOCKED"), LS_RC_ACL_MISSING);
}

TEST_P(NameLinkOrders, TheControlRowDecidesWhichItemsAreStamped)
{
    struct Case {
        const char *what;
        bool name; // else a link
        char action;
        const char *a, *b;
        const char *stamped; // of DOC1, DOC2, DOC3: "1" stamped
    } cases[] = {
        {"add a name", true, '0', "DOC1", "", "100"},
        {"delete a name by item", true, '5', "DOC2", "", "010"},
        {"delete a directory", true, '4', "", "", "001"}, // the items losing names: DOC3's
        {"add a link", false, '0', "DOC1", "DOC2", "110"},
        {"remove a link", false, '2', "DOC2", "DOC3", "011"},
        {"remove the child's links", false, '3', "", "DOC2", "111"}, // the child and its parents
        {"remove the parent's links", false, '4', "DOC3", "", "011"},
    };
    // With flag 0 the same orders must still succeed, but no item may get a new stamp.
    for (int32_t flag : {1, 0}) {
        cs->control.fItemReference = flag;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " flag " + std::to_string(flag));
            // Every case starts from these rows, and the expected stamps follow from them. Child
            // DOC2 has parents DOC1 and DOC3, so removing its links gives "111"; parent DOC3 has
            // only DOC2 as child, which gives "011".
            ASSERT_EQ(LdbInsertNames(nullptr, "DOC2", cs->patron.lPatronNumber, "two", "dir"), 0);
            ASSERT_EQ(LdbInsertNames(nullptr, "DOC3", cs->patron.lPatronNumber, "three", "dir"), 0);
            ASSERT_EQ(LdbInsertLinks(nullptr, "DOC2", "DOC3", "Top Folder", 1, "", ""), 0);
            // Kind 2 keeps this link distinct from the kind 1 link between the same items that the
            // "add a link" case makes.
            ASSERT_EQ(LdbInsertLinks(nullptr, "DOC1", "DOC2", "Top Folder", 2, "", ""), 0);
            ASSERT_EQ(LdbInsertLinks(nullptr, "DOC3", "DOC2", "Top Folder", 3, "", ""), 0);
            // Takes DOC2's name out of the directory so that only DOC3 loses one; otherwise DOC2
            // would be due a stamp as well.
            if (std::string(c.what) == "delete a directory") {
                ASSERT_EQ(LdbDeleteNamesForItemAndDir(nullptr, "DOC2", cs->patron.lPatronNumber, "dir"), 0);
            }
            // Ageing comes after the preparation and directly before the order, so a newer stamp
            // can only be the order's work.
            ASSERT_EQ(AgeEveryItem(), 0);
            const APIRET rc = c.name ? Name(c.action, c.a, "one", "dir") : Link(c.action, c.a, c.b, '0', "", 1);
            ASSERT_EQ(rc, 0u);
            const char *ids[] = {"DOC1", "DOC2", "DOC3"};
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ItemChanged(ids[i]) != kOld, flag == 1 && c.stamped[i] == '1') << ids[i];
            // Takes back the case's rows and stamps, so that the next case can insert the same
            // names and links without meeting duplicates.
            ASSERT_EQ(LdbRollback(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, NameLinkOrders, KQZ_DB_BACKENDS, BackendName);

} // namespace
