/*
 * The item helpers on the kit's library (SQLite): display names through the
 * user's naming setting, export item lists of real documents and folders
 * (folders inside each other among them), and the administrator's class
 * privileges.
 */
#include "kqzoem.h"

#include "kqzaucf.h"
#include "syslogon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

// The settings class gets this many attributes; the test fills in just the first two, so the
// others stay without a value.
constexpr int kViewSettings = 7;
constexpr size_t kCodeAttr = 1; // the class's optional fixed-width text

// The helpers create items and folder links through the library's own calls and turn a returned
// node chain into a plain vector, so a test compares values and holds no node pointers.
class ItemHelpersOnLibrary : public LoggedOnSystemTest {
protected:
    ItemHelpersOnLibrary() : LoggedOnSystemTest("KQZOIMG") { options_.nameServer = false; }

    std::string NewItem(USHORT type, const char *title, const char *code = nullptr)
    {
        std::vector<ATTRLISTSTRUCT> values{Value(Attr(0), title)};
        // Without a code the attribute is not passed at all, which gives an item with no value
        // rather than one with an empty text.
        if (code)
            values.push_back(Value(Attr(kCodeAttr), code));
        const Created c = CreateItem(type, Class(), values);
        // An ASSERT cannot be used in a function that returns a value, so a failure is just
        // recorded here; tests call HasFailure() before they rely on the identifiers.
        EXPECT_EQ(c.r, 0) << title << "\n" << system_.Logs();
        return c.id;
    }
    void Link(const std::string &folder, const std::string &item)
    {
        // The call takes writable character pointers, so it works on local copies and the caller's
        // identifiers stay untouched.
        std::string f = folder, i = item;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiAddFolderItem(h, f.data(), i.data(), nullptr, &rc), 0) << system_.Logs();
    }
    static std::string IdList(std::initializer_list<std::string> ids)
    {
        std::string list;
        for (std::string id : ids) {
            // Entries have a fixed width and no separator: a shorter identifier is filled with NUL
            // bytes. Form depends on this when it divides the list's size by EM_ITEMID_SIZE to get
            // the count.
            id.resize(EM_ITEMID_SIZE, '\0');
            list += id;
        }
        return list;
    }
    // The nodes the list holds, in order.
    std::vector<std::pair<std::string, USHORT>> Form(const std::string &list, ULONG contents, ULONG *r)
    {
        USHORT count = 0;
        EM_ITEMNODE *head = nullptr;
        *r = EM_FormExportItemIDList(h, static_cast<USHORT>(list.size() / EM_ITEMID_SIZE), list.data(), contents,
                                     &count, &head);
        std::vector<std::pair<std::string, USHORT>> nodes;
        for (const EM_ITEMNODE *n = head; n; n = n->pNext)
            nodes.emplace_back(n->szItemID, n->usItemType);
        // The reported count has to match the chain on failure as well, since Form makes this
        // check whatever the result was.
        EXPECT_EQ(count, nodes.size());
        // The chain can go now, because the vector holds copies of the identifiers.
        EM_FreeItemList(head);
        return nodes;
    }
};

TEST_P(ItemHelpersOnLibrary, ListsExpandRealFoldersOnceAndPrivilegesComeFromTheClass)
{
    const std::string d1 = NewItem(EM_ITEM_DOCUMENT, "Letter");
    const std::string d2 = NewItem(EM_ITEM_DOCUMENT, "Invoice");
    const std::string fa = NewItem(EM_ITEM_FOLDER, "Customer 17");
    const std::string fb = NewItem(EM_ITEM_FOLDER, "Customer 18");
    ASSERT_FALSE(HasFailure());
    Link(fa, fb);
    // With this cycle, an expansion that did not remember listed folders would never end.
    Link(fb, fa); // each inside the other
    Link(fa, d1);
    Link(fb, d2);

    ULONG r = 1;
    auto nodes = Form(IdList({d1, d1}), 1, &r);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(nodes, (std::vector<std::pair<std::string, USHORT>>{{d1, EM_ITEM_DOCUMENT}})) << "named twice";

    nodes = Form(IdList({fa}), 0, &r);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(nodes, (std::vector<std::pair<std::string, USHORT>>{{fa, EM_ITEM_FOLDER}})) << "contents left out";

    nodes = Form(IdList({fa, d2}), 1, &r);
    EXPECT_EQ(r, 0u) << system_.Logs();
    // The size is asserted first because front() on an empty vector is undefined. It also
    // completes the map comparison below: a map would swallow a duplicate, but four nodes with
    // four different keys means no item came twice.
    ASSERT_EQ(nodes.size(), 4u) << "each of the four once";
    EXPECT_EQ(nodes.front(), std::make_pair(fa, USHORT{EM_ITEM_FOLDER}));
    // A map drops the order, so only the chosen folder's first place is fixed here, not the order
    // in which the library returns contents.
    std::map<std::string, USHORT> seen(nodes.begin(), nodes.end());
    EXPECT_EQ(seen, (std::map<std::string, USHORT>{
                        {fa, EM_ITEM_FOLDER}, {fb, EM_ITEM_FOLDER}, {d1, EM_ITEM_DOCUMENT}, {d2, EM_ITEM_DOCUMENT}}));

    nodes = Form(IdList({"NOSUCHITEM000000"}), 1, &r);
    EXPECT_NE(r, 0u) << "an item the library does not know";
    EXPECT_TRUE(nodes.empty());

    // The class grants everything: its string allows base parts, notes and annotations.
    USHORT cls = 0;
    // Together cls, priv and fresh are a cache the caller keeps between calls; a null string makes
    // the first call fetch.
    char *priv = nullptr;
    ULONG fresh = 0;
    ASSERT_EQ(EM_GetICPrivString(h, d1.c_str(), &cls, &priv, &fresh), 0u) << system_.Logs();
    EXPECT_EQ(cls, Class());
    EXPECT_EQ(fresh, 1u);
    ASSERT_NE(priv, nullptr);
    ULONG f[3] = {};
    EXPECT_EQ(EM_CheckPrivString(priv, &f[0], &f[1], &f[2]), 0u);
    EXPECT_EQ((std::vector<ULONG>{f[0], f[1], f[2]}), (std::vector<ULONG>{1, 1, 1}));
    // A cache hit leaves the flag alone, so it must be cleared for the next check to mean
    // anything.
    fresh = 0;
    ASSERT_EQ(EM_GetICPrivString(h, d2.c_str(), &cls, &priv, &fresh), 0u);
    EXPECT_EQ(fresh, 0u) << "the same class asks nothing again";
    // One release is enough: the second call kept the string of the first.
    Free(reinterpret_cast<uintptr_t>(priv));

    CONTENTCLASSHANDLER *records = nullptr;
    ULONG count = 0;
    EXPECT_EQ(EM_GetContentClassHandlers(h, &records, &count), 0u) << system_.Logs();
    // Whether the library has handler records is left open; the pointer and the count just have to
    // agree.
    EXPECT_EQ(records == nullptr, count == 0);
    if (records)
        Free(reinterpret_cast<uintptr_t>(records));
}

TEST_P(ItemHelpersOnLibrary, AnItemIsNamedByTheAttributeTheUsersSettingNames)
{
    // The library's view settings name the kit's class's items by their code
    // (setting 3501, position 1 of the settings class), keyed by the class.
    std::vector<CLASSATTRSTRUCT> settings;
    for (int i = 0; i < kViewSettings; ++i)
        settings.push_back(ClassAttr(CreateAttr("View setting " + std::to_string(i), FM_ATTR_VARCHAR, 1, 40)));
    const USHORT viewSettings = DefineClass("*KQZ$VIEW", settings);
    ASSERT_NE(viewSettings, 0);
    // Both numbers are stored as decimal text, the class as the key and the attribute as the value
    // beside it.
    const std::string key = std::to_string(Class()), naming = std::to_string(Attr(kCodeAttr));
    const Created setting =
        CreateItem(EM_ITEM_DOCUMENT, viewSettings,
                   {Value(settings[0].usAttrId, key.c_str()), Value(settings[1].usAttrId, naming.c_str())});
    ASSERT_EQ(setting.r, 0) << system_.Logs();
    const std::string named = NewItem(EM_ITEM_DOCUMENT, "Letter", "C17");
    const std::string unnamed = NewItem(EM_ITEM_DOCUMENT, "Invoice");
    // Stops here if NewItem failed, as the identifiers would then be unusable.
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, 0, kLibrary), 0) << system_.Logs();

    char name[EM_ITEMNAME_SIZE];
    // The filler shows that the text and its terminator were written by the call.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(EU_GetItemName(h, named.c_str(), sizeof name, name), 0u) << system_.Logs();
    EXPECT_STREQ(name, "C17") << "a fixed-width text without its padding";
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(EU_GetItemName(h, unnamed.c_str(), sizeof name, name), 0u) << system_.Logs();
    EXPECT_STREQ(name, "") << "no value, no name";
    // The buffer already holds an empty name from the check before; without new filler the last
    // comparison would pass even if the failing call wrote nothing.
    std::memset(name, 'x', sizeof name);
    EXPECT_NE(EU_GetItemName(h, "NOSUCHITEM000000", sizeof name, name), 0u);
    EXPECT_STREQ(name, "");
    // The checks since the start of the configuration are EXPECTs, so a failed one still reaches
    // this call.
    Qx3TermAuCnf(kAdmin);
}

INSTANTIATE_TEST_SUITE_P(Kit, ItemHelpersOnLibrary, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
