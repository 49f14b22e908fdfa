// The search tables built from the library's lists, and the check of a
// saved search against them.
#include "srfixture.h"

#include <gtest/gtest.h>

#include <map>

namespace kqz::sr {
namespace {

using namespace test;

// A library of classes, views and attributes held in maps.
class MapCatalog : public SearchCatalog {
public:
    std::vector<Named> classes;
    std::map<uint16_t, std::vector<Named>> views;
    std::map<uint16_t, std::vector<uint16_t>> viewAttrs;
    std::map<uint16_t, bool> searchable;
    std::map<uint16_t, AttrDef> attrs;
    // Any value but 0 is returned by AttrInfo in place of an answer, which lets a test fail the
    // build at that call.
    uint32_t failAttrInfo = 0;

    uint32_t ListClasses(std::vector<Named> &out) override
    {
        out = classes;
        return 0;
    }
    bool IsReservedClass(const std::string &name) override { return name.rfind("KQZ", 0) == 0; }
    uint32_t ListViews(uint16_t classId, std::vector<Named> &out) override
    {
        // An id that is not in the map gets an empty list and success, so a class without views
        // looks like an ordinary answer and the build itself has to notice it.
        out = views[classId];
        return 0;
    }
    uint32_t ViewAttrs(uint16_t viewId, std::vector<uint16_t> &out) override
    {
        out = viewAttrs[viewId];
        return 0;
    }
    uint32_t CanSearch(uint16_t viewId, bool &out) override
    {
        // A view that is not in the map reads as false, that is, not searchable.
        out = searchable[viewId];
        return 0;
    }
    uint32_t ListAttrs(std::vector<uint16_t> &out) override
    {
        // The map hands out the ids in ascending order, whatever order the views use.
        for (const auto &[id, def] : attrs)
            out.push_back(id);
        return 0;
    }
    bool IsReservedAttr(uint16_t id) override { return id >= 61440; }
    uint32_t AttrInfo(uint16_t id, AttrDef &out) override
    {
        if (failAttrInfo)
            return failAttrInfo;
        // Throws for an id that is not in the map, so a build that asks for an attribute the
        // library lacks ends the test with an error.
        out = attrs.at(id);
        return 0;
    }
};

// Holds one reserved class and one reserved attribute, 61441, for the build to leave out. View 100
// lists its attributes as 3, 1 so that the view's own order can be told from a sorted one.
MapCatalog Library()
{
    MapCatalog c;
    c.classes = {{7, "Invoice"}, {9, "KQZRESERVED"}, {8, "Letter"}};
    c.views[7] = {{100, "Invoices"}, {101, "Invoice totals"}};
    c.views[8] = {{110, "Letters"}};
    c.viewAttrs = {{100, {3, 1}}, {101, {3}}, {110, {1}}};
    c.searchable = {{100, true}, {101, false}, {110, true}};
    c.attrs = {{1, {1, "Name", kTypeVarChar, kClassAn, 1, 10}},
               {3, {3, "Amount", kTypeInteger, 0, 0, 100}},
               {61441, {61441, "Reserved", kTypeInteger, 0, 0, 1}}};
    return c;
}

TEST(SearchTables, BuiltFromTheLibraryWithTheAllClassesEntryFirst)
{
    MapCatalog lib = Library();
    SearchTables t;
    ASSERT_EQ(BuildSearchTables(lib, "ALL CLASSES", "ALL VIEWS", t).code, 0u);
    ASSERT_EQ(t.classes.size(), 3u); // the reserved class left out
    EXPECT_EQ(t.classes[0].classId, kAllClasses);
    EXPECT_EQ(t.classes[0].views[0].name, "ALL VIEWS");
    // The entry for all views holds the attributes in ascending order, while view 100 below keeps
    // the library's order of 3, 1.
    EXPECT_EQ(t.classes[0].views[0].attrIds, (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(t.classes[1].name, "Invoice");
    EXPECT_EQ(t.View(100)->attrIds, (std::vector<uint16_t>{3, 1}));
    EXPECT_FALSE(t.View(101)->searchable);
    EXPECT_EQ(t.Attr(61441), nullptr);
    // The reserved 61441 must not count here, or the highest id would be far above the real
    // attributes.
    EXPECT_EQ(t.HighestAttrId(), 3);
}

TEST(SearchTables, OnlyReservedClassesLeaveTheAllClassesEntryAlone)
{
    MapCatalog lib = Library();
    lib.classes = {{9, "KQZRESERVED"}};
    SearchTables t;
    ASSERT_EQ(BuildSearchTables(lib, "ALL CLASSES", "ALL VIEWS", t).code, 0u);
    ASSERT_EQ(t.classes.size(), 1u);
    EXPECT_EQ(t.classes[0].classId, kAllClasses);
}

TEST(SearchTables, FailuresStopTheBuild)
{
    MapCatalog lib = Library();
    // Letter keeps its place in the class list but has no views left, and the build names that
    // class as the one that failed.
    lib.views[8].clear();
    SearchTables t;
    TableBuild b = BuildSearchTables(lib, "A", "B", t);
    EXPECT_EQ(b.code, kRcViewless);
    EXPECT_EQ(b.failed, "Letter");

    // A fresh library gives Letter its views back, so the second failure can come from AttrInfo
    // alone. Its code is passed on unchanged, together with the name of the call.
    lib = Library();
    lib.failAttrInfo = 6301;
    b = BuildSearchTables(lib, "A", "B", t);
    EXPECT_EQ(b.code, 6301u);
    EXPECT_EQ(b.failed, "GetAttrInfo");
}

TEST(SearchTables, SavedSearchesAreCheckedAgainstTheTables)
{
    const SearchTables t = Tables();
    // The same attribute, kSmall, gives three answers: accepted over all views, refused in kHidden
    // because the view is not searchable, and refused in kInvoices because the view lacks it.
    struct Case {
        const char *what;
        SearchClause clause;
        uint16_t code;
    } const cases[] = {
        {"a searchable view", {kInvoices, {{0, kAmount, kOpEqual, 0, "1"}}}, 0},
        {"all views", {kAllViews, {{0, kSmall, kOpEqual, 0, "1"}}}, 0},
        {"a view the user may not search", {kHidden, {{0, kSmall, kOpEqual, 0, "1"}}}, kRcNotSearchable},
        {"a view that is gone", {555, {{0, kAmount, kOpEqual, 0, "1"}}}, kRcViewUnknown},
        {"an attribute outside the view", {kInvoices, {{0, kSmall, kOpEqual, 0, "1"}}}, kRcAttrNotInView},
        {"an attribute that is gone", {kAllViews, {{0, 77, kOpEqual, 0, "1"}}}, kRcAttrNotInView},
    };
    for (const Case &c : cases) {
        SavedSearch s;
        // The first clause is good in each case, so an error code also shows that the check goes
        // on past the first clause.
        s.clauses = {{kInvoices, {{0, kName, kOpEqual, 0, "x"}}}, c.clause};
        EXPECT_EQ(VerifySearch(t, s), c.code) << c.what;
    }
}

} // namespace
} // namespace kqz::sr
