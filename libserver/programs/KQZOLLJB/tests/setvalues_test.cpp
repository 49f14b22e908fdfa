// The set-attribute-values order against modules the jobber's generator built:
// what the order leaves in the attribute tables of a class and its subclass.
#include "kqzldb.h"
#include "kqzllavt.h"
#include "kqzllitem.h"
#include "kqzlljbgen.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "libdbtest.h"

#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kqz::lljb;
namespace item = kqz::ls::item;

namespace {

constexpr const char *kServer = "LIBSRV1";
// The subclass has the root as its parent, and an item of the subclass has a row in the tables of
// both classes under the same ITEMID.
constexpr int16_t kRoot = 1, kSub = 2;
constexpr int16_t kTitle = 1, kNote = 2, kCount = 3; // VARCHAR required, VARCHAR nullable, INTEGER nullable

// SetUp defines a two-class library, has a module generated for each class and checks both
// results. The tests then send orders through Set, read the tables with Row, the item's class with
// ItemClass and the refused attribute with ShortValue.
class SetValuesTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        // An ASSERT or a skip in the base SetUp ends just that function, so its outcome must be
        // tested here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        std::strcpy(session.szServerName, kServer);
        session.control.sAccessListChoice = 2;
        // The old value is copied before setenv, which may invalidate the pointer getenv gave.
        // hadLib tells an unset variable from an empty one.
        const char *old = std::getenv("LIB");
        oldLib = old ? old : "";
        hadLib = old != nullptr;
        setenv("LIB", KQZ_ROOT_DLL, 1);

        // These definitions give type and length limits only, such as 1 to 20 characters for the
        // title. Whether a value may be left out is set per class by the flags below.
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, kTitle, 448, 1, 20, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, kNote, 448, 0, 20, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, kCount, 496, 0, 4, 0), 0);
        // The root's table comes first because the subclass's foreign key refers to it. The ON
        // DELETE CASCADE is what takes the subclass row away when the root row is deleted.
        for (const char *create :
             {"CREATE TABLE AVT00001 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00001 VARCHAR(20) NOT NULL, "
              "ATTRIBUTE00002 VARCHAR(20), PRIMARY KEY (ITEMID))",
              "CREATE TABLE AVT00002 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00003 INTEGER, PRIMARY KEY (ITEMID), "
              "FOREIGN KEY (ITEMID) REFERENCES AVT00001 ON DELETE CASCADE)"})
            ASSERT_EQ(kqz::sql::ExecuteImmediate(create), 0) << create;
        // The flags must agree with the CREATE TABLE texts above: kTitle has flag 0 and a NOT NULL
        // column, the other two have flag 1 and nullable columns.
        const struct {
            int16_t cls, parent;
            const char *table, *view;
            std::vector<std::pair<int16_t, int16_t>> attrs; // number, flags (1: may be empty)
        } classes[] = {{kRoot, 0, "AVT00001", "ICV00001", {{kTitle, 0}, {kNote, 1}}},
                       {kSub, kRoot, "AVT00002", "ICV00002", {{kCount, 1}}}};
        for (const auto &c : classes) {
            ASSERT_EQ(LdbInsertClassDefs(nullptr, c.cls, c.parent, c.table, c.view, "", -1, 0, 0, 1, 1, 1, 10, 0, 1),
                      0);
            ASSERT_EQ(LdbInsertViewDefs(nullptr, c.cls, c.cls, c.view, 1, 18, 1, 0), 0);
            // The sequence starts again for each class, so the root's attributes get 1 and 2 and
            // the subclass's single one gets 1.
            int16_t seq = 0;
            for (const auto &[attr, flags] : c.attrs)
                ASSERT_EQ(LdbInsertClassAttrs(nullptr, c.cls, attr, ++seq, flags), 0);
        }
        // Every attribute of both classes may be changed through either view.
        int16_t seq = 0;
        for (int16_t view : {kRoot, kSub})
            for (int16_t attr : {kTitle, kNote, kCount}) {
                // kCount is left out of the root's view, which the "not in the view" case depends
                // on. seq runs on across the views: the root's gets 1 and 2, the subclass's 3, 4
                // and 5.
                if (view == kSub || attr != kCount) {
                    ASSERT_EQ(LdbInsertViewAttrs(nullptr, view, attr, ++seq, 3), 0);
                }
            }
        for (const char *id : {"DOC1", "DOC2", "DOC3", "DOC4"})
            ASSERT_EQ(LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, 2, 0, 0, nullptr, nullptr,
                                     "2026-01-01-00.00.00.000000", 0, 0x12, id),
                      0);
        ASSERT_EQ(kqz::sql::Commit(), 0);
        LoadedModules modules;
        ASSERT_EQ(LLsGenerateAVTDLLs(&session, modules), 1);
        for (int16_t cls : {kRoot, kSub}) {
            // Starting at -1 keeps a status that was never filled in from passing as the 0 that
            // means built.
            int16_t generation = 0, status = -1;
            int32_t secondary = 0;
            char name[9] = {};
            ASSERT_EQ(LdbSelectClassDLLInfo(nullptr, cls, &generation, &status, &secondary, name), 0);
            ASSERT_EQ(status, 0) << cls << " secondary " << secondary;
        }
        (void)kqz::sql::Commit();
    }
    void TearDown() override
    {
        // A LIB that did not exist before is removed again instead of being left behind as an
        // empty string.
        if (hadLib)
            setenv("LIB", oldLib.c_str(), 1);
        else
            unsetenv("LIB");
        LibDbTest::TearDown();
    }
    // Encodes the values as an order and calls its handler directly, without a server. The tests
    // pass '0' to add, '1' to change and '2' to remove. Each call may write reply, so read
    // ShortValue before the next one.
    APIRET Set(char action, const char *id, int16_t view, std::vector<item::SetValue> values)
    {
        item::SetValues v;
        v.action = action;
        v.item = id;
        v.view = view;
        v.values = std::move(values);
        const std::string o = item::EncodeSetValues(v);
        void *end = nullptr;
        return LLsProcessSetAttrValuesOrder(&session, o.data(), reply, &end);
    }
    // The type can be overridden so that a test can send a value whose type differs from the
    // attribute's definition.
    static item::SetValue Text(int16_t attr, const std::string &text, int16_t type = 448)
    {
        item::SetValue v;
        v.attr = attr;
        v.type = type;
        v.text = text;
        return v;
    }
    static item::SetValue Number(int16_t attr, int64_t n)
    {
        item::SetValue v;
        v.attr = attr;
        v.type = 496;
        v.number = n;
        return v;
    }
    // An item's row of a table as "title|note" ("-" for NULL), or "none".
    static std::string Row(const char *table, const char *id)
    {
        std::vector<kqz::sql::ColumnDescription> cols;
        // Any table name other than AVT00001 is read as the subclass's table, so a third table
        // would need its own column list here.
        const std::string columns =
            std::string(table) == "AVT00001" ? "ATTRIBUTE00001, ATTRIBUTE00002" : "ATTRIBUTE00003";
        // The statement must be prepared before the kDynamic query below is made, since that query
        // runs whatever was prepared last.
        EXPECT_EQ(kqz::sql::PrepareDynamic("SELECT " + columns + " FROM " + table + " WHERE ITEMID = ?", cols), 0);
        kqz::sql::Query q(kqz::sql::kDynamic);
        q.BindChar(1, id, 16);
        // Any nonzero result gives "none", a failed select as well as a missing row.
        if (q.SelectOne() != 0)
            return "none";
        std::string out;
        for (int c = 0; c < q.Columns(); ++c) {
            char v[64] = {};
            int16_t ind = 0;
            // A negative indicator marks NULL. The INTEGER column is fetched as text too, so 42 is
            // compared as "42".
            q.GetVarchar(c, v, sizeof v, &ind);
            out += (c ? "|" : "") + (ind < 0 ? std::string("-") : std::string(v));
        }
        return out;
    }
    int16_t ItemClass(const char *id)
    {
        int16_t cls = -1;
        int32_t acl = 0;
        EXPECT_EQ(LdbSelectItemsClassInfo(nullptr, id, &cls, &acl), 0);
        return cls;
    }
    int16_t ShortValue() const
    {
        int16_t v;
        // The tests expect the number of the refused attribute at offset 100. memcpy reads it
        // without requiring the byte buffer to be aligned for an int16_t.
        std::memcpy(&v, reply + 100, sizeof v);
        return v;
    }

    LS_SESSION_DATA session{};
    uint8_t reply[item::kSaReplyLength];
    std::string oldLib;
    bool hadLib = false;
};

TEST_P(SetValuesTest, AddChangeAndRemoveThroughTheClassModule)
{
    ASSERT_EQ(Set('0', "DOC1", kRoot, {Text(kTitle, "Annual report"), Text(kNote, "draft")}), 0u);
    EXPECT_EQ(ItemClass("DOC1"), kRoot);
    EXPECT_EQ(Row("AVT00001", "DOC1"), "Annual report|draft");

    // A change keeps the columns it does not name; an empty VARCHAR empties a
    // nullable column and is refused for a required one.
    ASSERT_EQ(Set('1', "DOC1", kRoot, {Text(kNote, "final")}), 0u);
    EXPECT_EQ(Row("AVT00001", "DOC1"), "Annual report|final");
    ASSERT_EQ(Set('1', "DOC1", kRoot, {Text(kNote, "")}), 0u);
    EXPECT_EQ(Row("AVT00001", "DOC1"), "Annual report|-");

    // Each case breaks one rule: 21 characters against a maximum of 20, type 452 against the
    // defined 448, an empty text for a NOT NULL column, and an attribute outside the root's view.
    const struct {
        const char *name;
        item::SetValue value;
        APIRET rc;
    } refused[] = {
        {"required emptied", Text(kTitle, ""), LS_RC_SAV_REQUIRED},
        {"wrong type", Text(kTitle, "x", 452), LS_RC_SAV_TYPE},
        {"too long", Text(kTitle, std::string(21, 'x')), LS_RC_SAV_LENGTH},
        {"not in the view", Number(kCount, 5), LS_RC_SAV_NOT_IN_VIEW},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Set('1', "DOC1", kRoot, {r.value}), r.rc);
        EXPECT_EQ(ShortValue(), r.value.attr);
        // The row must be unchanged after every refusal, which also lets each case start from the
        // same state.
        EXPECT_EQ(Row("AVT00001", "DOC1"), "Annual report|-");
    }
    // An add without the required value names it.
    EXPECT_EQ(Set('0', "DOC2", kRoot, {Text(kNote, "x")}), static_cast<APIRET>(LS_RC_SAV_REQUIRED));
    EXPECT_EQ(ShortValue(), kTitle);

    ASSERT_EQ(Set('2', "DOC1", kRoot, {}), 0u);
    EXPECT_EQ(Row("AVT00001", "DOC1"), "none");
    EXPECT_EQ(ItemClass("DOC1"), 0);
}

TEST_P(SetValuesTest, ASubclassRowFollowsItsRootRow)
{
    // One order through the subclass's view fills both tables: the title goes to the root's row
    // and the number to the subclass's. The note is not sent and stays NULL.
    ASSERT_EQ(Set('0', "DOC3", kSub, {Text(kTitle, "Invoice"), Number(kCount, 42)}), 0u);
    EXPECT_EQ(ItemClass("DOC3"), kSub);
    EXPECT_EQ(Row("AVT00001", "DOC3"), "Invoice|-");
    EXPECT_EQ(Row("AVT00002", "DOC3"), "42");
    // Through the root's view only the root's attributes are shown.
    EXPECT_EQ(Set('1', "DOC3", kRoot, {Text(kNote, "x")}), static_cast<APIRET>(LS_RC_SAV_VIEW));

    // Removing the class deletes the root's row, and the subclass's row with it.
    ASSERT_EQ(Set('2', "DOC3", kSub, {}), 0u);
    EXPECT_EQ(Row("AVT00001", "DOC3"), "none");
    EXPECT_EQ(Row("AVT00002", "DOC3"), "none");
    EXPECT_EQ(ItemClass("DOC3"), 0);

    // An item with a class but no row leaves its class all the same.
    ASSERT_EQ(LdbUpdateItemsClassInfo(nullptr, "DOC4", kSub, 2, nullptr), 0);
    // DOC4 was given its class directly, without an attribute row, so the removal finds nothing to
    // delete and must still succeed.
    ASSERT_EQ(Set('2', "DOC4", kSub, {}), 0u);
    EXPECT_EQ(ItemClass("DOC4"), 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, SetValuesTest, KQZ_DB_BACKENDS, BackendName);
