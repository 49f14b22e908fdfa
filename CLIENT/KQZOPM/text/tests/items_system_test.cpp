// The text routines against the kit's library: the selection decomposed
// through real folders (duplicates, folders holding each other, nesting,
// the keep and expand choices, a failing type query, a stop, the fax side),
// item snapshots as texts, and the folder listing from the user's column and
// sort settings laid out byte for byte.
#include "toclist.h"

#include "sortexit/seen.h"

#include "kqzaucf.h"
#include "syslogon.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::pmtext;

constexpr USHORT kLogonNumber = 25081;

// Fixture for the text routines. SetUp logs on and starts the client settings, and Item creates
// items and remembers their titles by id. The tests can therefore state expected lists as titles
// although the ids are known only at run time.
class PrintItems : public LoggedOnSystemTest {
protected:
    // Set in the constructor because that runs before SetUp, so the option is in place when the
    // base class's SetUp starts.
    PrintItems() : LoggedOnSystemTest("KQZOPM") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns to this point. Without this
        // check the settings would be started without a logon.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Both 0 and AUCF_RC_INITIALISED count as started. The assertion comes before cnf_ is set,
        // so a refused start leaves the flag false.
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init << system_.Logs();
        cnf_ = true;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp failed fatally, so the flag decides whether
        // there is anything to end. The settings end before the base class's TearDown, the reverse
        // of SetUp's order.
        if (cnf_)
            Qx3TermAuCnf(kAdmin);
        LoggedOnSystemTest::TearDown();
    }
    // A new item of the kit's class, its title and further values by attribute index.
    std::string Item(USHORT type, const char *title, const std::map<size_t, const char *> &more = {})
    {
        // The title is the first value, followed by the others in ascending attribute index, the
        // order in which std::map iterates.
        std::vector<ATTRLISTSTRUCT> values{Value(Attr(kTitle), title)};
        for (const auto &[a, v] : more)
            values.push_back(Value(Attr(a), v));
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns a
        // string. A failed creation is reported and the test carries on.
        const Created c = CreateItem(type, Class(), values);
        EXPECT_EQ(c.r, 0) << system_.Logs();
        names_[c.id] = title;
        return c.id;
    }
    // Returns success as a bool so that callers can wrap it in ASSERT_TRUE. The library's
    // parameters are not const, hence the casts.
    bool AddTo(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        return ZarUdiAddFolderItem(h, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()), nullptr,
                                   &rc) == 0;
    }
    // The ids back to back in their 17-byte fields.
    static std::string Selection(const std::vector<std::string> &ids)
    {
        std::string s;
        for (const std::string &id : ids) {
            // The field starts zero-filled and at most PMTEXT_ITEMID_SIZE - 1 characters go in, so
            // its last byte stays zero. With 17-byte fields a 16-character id fills bytes 0 to 15,
            // byte 16 ends it, and the next id starts at offset 17.
            std::string field(PMTEXT_ITEMID_SIZE, '\0');
            std::memcpy(field.data(), id.data(), std::min<size_t>(id.size(), PMTEXT_ITEMID_SIZE - 1));
            s += field;
        }
        return s;
    }
    // The titles of the output list, in order.
    std::vector<std::string> Titles(const OUTPUTITEM *list)
    {
        std::vector<std::string> t;
        // An id that Item did not create shows as "?" and the id, so a mismatch stays readable.
        // The count check also keeps operator[] from inserting empty names.
        for (const OUTPUTITEM *p = list; p; p = p->pNext)
            t.push_back(names_.count(p->szItemID) ? names_[p->szItemID] : std::string("?") + p->szItemID);
        return t;
    }
    std::string Setting(USHORT item, USHORT key, const std::string &text)
    {
        RCSTRUCT rc{};
        // The length includes the terminating null: "61439,61443,61444,61445" has 23 characters
        // and is stored as 24 bytes.
        EXPECT_EQ(
            AuCnfPutVal(h, AUCF_GROUP_USER, item, &key, nullptr, text.c_str(), static_cast<LONG>(text.size() + 1), &rc),
            0);
        return text;
    }
    void Short(USHORT item, USHORT key, USHORT value)
    {
        RCSTRUCT rc{};
        // Stores the number in binary, sizeof value bytes, where Setting stores text. The sort
        // field and the sort direction are set this way.
        EXPECT_EQ(AuCnfPutVal(h, AUCF_GROUP_USER, item, &key, nullptr, &value, sizeof value, &rc), 0);
    }
    // Title by item id, filled by Item and read by Titles.
    std::map<std::string, std::string> names_;
    // True once the client's settings have started. A derived fixture with its own SetUp must set
    // it too, because TearDown relies on it.
    bool cnf_ = false;
};

// One table of selections runs against the same folders. Each case gives the keep and expand
// choices and the titles expected in order, and the expected count is the number of those titles.
TEST_P(PrintItems, DecompositionThroughFolders)
{
    const std::string d1 = Item(PMTEXT_TYPE_DOCUMENT, "D1"), d2 = Item(PMTEXT_TYPE_DOCUMENT, "D2"),
                      d3 = Item(PMTEXT_TYPE_DOCUMENT, "D3"), f1 = Item(PMTEXT_TYPE_FOLDER, "F1"),
                      f2 = Item(PMTEXT_TYPE_FOLDER, "F2"), f3 = Item(PMTEXT_TYPE_FOLDER, "F3"),
                      f4 = Item(PMTEXT_TYPE_FOLDER, "F4");
    // F1 holds D1 and F2, F2 holds D2 and F1 again; F3 is empty; F4 holds D3.
    ASSERT_TRUE(AddTo(f1, d1));
    ASSERT_TRUE(AddTo(f1, f2));
    ASSERT_TRUE(AddTo(f2, d2));
    ASSERT_TRUE(AddTo(f2, f1)) << "folders may hold each other";
    ASSERT_TRUE(AddTo(f4, d3));
    // The contents come in table-of-contents order: F1's as the library lists them.
    TOCENTRYSTRUCT *entries = nullptr;
    USHORT n = 0;
    // The test does not assume an order for F1's two entries. It asks the library and builds the
    // expectations from the answer; the count is asserted before entries[0] is read.
    ASSERT_EQ(GetItemsInFolder2(h, f1.c_str(), &entries, &n), 0);
    ASSERT_EQ(n, 2);
    const bool docFirst = std::string(entries[0].szItemID) == d1;
    FreeFolderList2(entries);
    using V = std::vector<std::string>;
    // A folder's contents follow it directly, before its next sibling. If F2 is listed first, D2
    // therefore comes ahead of D1. F1 inside F2 adds nothing, having been entered already.
    const V f1Kept = docFirst ? V{"F1", "D1", "F2", "D2"} : V{"F1", "F2", "D2", "D1"};
    const V f1Docs = docFirst ? V{"D1", "D2"} : V{"D2", "D1"};
    struct Case {
        const char *what;
        std::vector<std::string> selection;
        ULONG keep, expand;
        V titles;
    };
    // In the second case D2 is listed from the selection, and F1 then brings D1 and F2. The D2
    // inside F2 is already listed and is passed over, so the result is D2, D1 whichever entry of
    // F1 comes first.
    const Case cases[] = {
        {"a document selected twice", {d1, d1}, 0, 1, {"D1"}},
        {"selected and inside a selected folder: at its first place",
         {d2, f1},
         0,
         1,
         docFirst ? V{"D2", "D1"} : V{"D2", "D1"}},
        {"folders holding each other are entered once", {f1}, 0, 1, f1Docs},
        {"kept folders come before their contents", {f1}, 1, 1, f1Kept},
        {"a nested folder's contents right after it",
         {f4, f1},
         1,
         1,
         [&] {
             // F4 is selected first, so its own D3 precedes everything from F1. With D1 ahead of
             // F2 the whole list is F4, D3, F1, D1, F2, D2.
             V v{"F4", "D3"};
             v.insert(v.end(), f1Kept.begin(), f1Kept.end());
             return v;
         }()},
        {"not expanded, not kept: only documents selected", {f1, d3, f4}, 0, 0, {"D3"}},
        {"not expanded, kept", {f1, d3}, 1, 0, {"F1", "D3"}},
        {"an empty folder kept", {f3}, 1, 1, {"F3"}},
        {"an empty folder not kept", {f3}, 0, 1, {}},
    };
    for (const Case &c : cases) {
        // The string holds zero bytes between the ids, so it is passed as data with a count of
        // ids, not of bytes and not as a C string.
        const std::string sel = Selection(c.selection);
        OUTPUTITEM *list = nullptr;
        // Starts at a value that no case expects, so a call that leaves the count untouched fails,
        // even where 0 is expected.
        USHORT count = 99;
        EXPECT_EQ(DecomposeList(h, nullptr, sel.data(), static_cast<USHORT>(c.selection.size()), &list, &count, c.keep,
                                c.expand, PMTEXT_FOR_PRINT),
                  0)
            << c.what << system_.Logs();
        EXPECT_EQ(Titles(list), c.titles) << c.what;
        EXPECT_EQ(count, c.titles.size()) << c.what;
        // After a successful walk no entry may still be marked temporary. The next test shows the
        // mark on a folder that a failed walk leaves in the list.
        for (const OUTPUTITEM *p = list; p; p = p->pNext)
            EXPECT_EQ(p->fTemporary, 0u) << c.what;
        // The checks above are non-fatal, so each case's list is released even when its
        // expectations fail.
        FreePMOutputList(list);
    }
}

TEST_P(PrintItems, AFailingTypeQueryEndsAndAStopCutsShort)
{
    const std::string d1 = Item(PMTEXT_TYPE_DOCUMENT, "D1"), d2 = Item(PMTEXT_TYPE_DOCUMENT, "D2"),
                      f1 = Item(PMTEXT_TYPE_FOLDER, "F1");
    ASSERT_TRUE(AddTo(f1, d2));
    // An empty id goes to the library, whose refusal ends the walk: what was listed stays,
    // the temporary folder too.
    const std::string sel = Selection({f1, d1, "", d2});
    OUTPUTITEM *list = nullptr;
    USHORT count = 0;
    // Keep is 0, so a completed walk would not list F1. Here F1, its content D2 and then D1 are
    // listed before the third id is refused, which leaves three entries including the folder. The
    // fourth id is not reached.
    EXPECT_NE(DecomposeList(h, nullptr, sel.data(), 4, &list, &count, 0, 1, PMTEXT_FOR_PRINT), 0);
    EXPECT_EQ(Titles(list), (std::vector<std::string>{"F1", "D2", "D1"}));
    EXPECT_EQ(count, 3);
    // Fatal on purpose, because the next check reads through the pointer.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->fTemporary, 1u) << "left in place after a failure";
    FreePMOutputList(list);
    // A stop already set: nothing looked at, 0.
    const ULONG stop = 1;
    // list still holds the freed pointer and count still holds 3 from the call before. The null
    // and the 0 checked below can therefore only come from this call.
    EXPECT_EQ(DecomposeList(h, &stop, sel.data(), 4, &list, &count, 0, 1, PMTEXT_FOR_PRINT), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_P(PrintItems, TheFaxSideListsDocumentsOnly)
{
    const std::string d1 = Item(PMTEXT_TYPE_DOCUMENT, "D1"), d2 = Item(PMTEXT_TYPE_DOCUMENT, "D2"),
                      f1 = Item(PMTEXT_TYPE_FOLDER, "F1");
    ASSERT_TRUE(AddTo(f1, d2));
    EXPECT_EQ(HavePrivelege(h, d1.c_str()), 1u) << "the kit's class grants everything";
    EXPECT_EQ(HavePrivelege(h, "NOSUCHITEM000000"), 0u) << "an unreadable item is not faxed, no error";
    const std::string sel = Selection({f1, d1});
    OUTPUTITEM *list = nullptr;
    USHORT count = 0;
    // With keep 0 and expand 1 the folder is left out and its content takes its place, so D2 comes
    // before the separately selected D1.
    ASSERT_EQ(DecomposeList(h, nullptr, sel.data(), 2, &list, &count, 0, 1, PMTEXT_FOR_FAX), 0);
    EXPECT_EQ(Titles(list), (std::vector<std::string>{"D2", "D1"}));
    EXPECT_EQ(count, 2);
    // Lists made for the fax side are released with FreeFAOutputList, those made for printing with
    // FreePMOutputList.
    FreeFAOutputList(list);
}

// The first attribute of that name, or null. Entries without a name are skipped. The snapshot must
// not be null, and the result points into its array, so it must not be used after the snapshot is
// freed.
const ASCIIATTR *Named(const ASCIISNAPSHOT *s, const std::string &name)
{
    for (USHORT i = 0; i < s->usNumAttrs; ++i)
        if (s->pAttrs[i].pszName && name == s->pAttrs[i].pszName)
            return &s->pAttrs[i];
    return nullptr;
}

// Covers the printing and the fax form of a snapshot, with and without attributes, and the release
// through FreeAsciiSnapshot, which resets the caller's pointer and accepts null.
TEST_P(PrintItems, SnapshotsAsTexts)
{
    const std::string doc = Item(
        PMTEXT_TYPE_DOCUMENT, "Quarterly",
        {{kCode, "AB"}, {kFiledOn, "2001-07-04"}, {kFiledAt, "19.05.09"}, {kStamped, "2001-07-04-19.05.09.000000"}});
    const std::string folder = Item(PMTEXT_TYPE_FOLDER, "Projects");
    ASCIISNAPSHOT *s = nullptr;
    // The 1 asks for the attributes; the folder's call further down passes 0 and gets a null
    // pAttrs.
    ASSERT_EQ(GetAsciiSnapshotClosed(h, nullptr, doc.c_str(), 1, &s, PMTEXT_FOR_PRINT), 0) << system_.Logs();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->pszItemName, "(no name)") << "no naming attribute set for the view";
    EXPECT_STREQ(s->pszItemType, "Document");
    EXPECT_EQ(s->usItemType, PMTEXT_TYPE_DOCUMENT);
    EXPECT_STRNE(s->pszClassName, "");
    EXPECT_EQ(std::strlen(s->szPrivString), 400u) << "the view's privilege string";
    struct Want {
        const char *name;
        const char *value; // null: no value
    };
    // Dates and times are rewritten for display: 2001-07-04 becomes 07-04-2001, and hour 19
    // becomes 07 with PM. The timestamp keeps its stored form. Pages was given no value, yet its
    // attribute must still be listed, with a null text.
    const Want wants[] = {{"Title", "Quarterly"},
                          {"Code", "AB"},
                          {"Filed on", "07-04-2001"},
                          {"Filed at", "07:05:09PM"},
                          {"Stamped", "2001-07-04-19.05.09.000000"},
                          {"Pages", nullptr}};
    for (const Want &w : wants) {
        const ASCIIATTR *a = Named(s, w.name);
        ASSERT_NE(a, nullptr) << w.name;
        if (w.value) {
            // Must be fatal: building a std::string from a null pointer in the next check is
            // undefined.
            ASSERT_NE(a->pszValue, nullptr) << w.name;
            // Compares only as many characters as the wanted text has, so "AB" also matches a
            // value padded with blanks to its fixed width.
            EXPECT_EQ(std::string(a->pszValue).substr(0, std::strlen(w.value)), w.value) << w.name;
        } else {
            EXPECT_EQ(a->pszValue, nullptr) << w.name << " has no value";
        }
    }
    FreeAsciiSnapshot(h, nullptr, &s);
    EXPECT_EQ(s, nullptr);
    FreeAsciiSnapshot(h, nullptr, &s) /* a second free through the same pointer */;

    ASSERT_EQ(GetAsciiSnapshotClosed(h, nullptr, folder.c_str(), 0, &s, PMTEXT_FOR_FAX), 0);
    EXPECT_STREQ(s->pszItemType, "Folder");
    EXPECT_EQ(s->pAttrs, nullptr) << "not asked for";
    EXPECT_STREQ(s->pszClassName, kClassName) << "the fax side names the index class";
    EXPECT_STREQ(s->szPrivString, "") << "the fax side carries none";
    FreeAsciiSnapshot(h, nullptr, &s);

    // s is null here after the free above, so the free that follows is valid whether or not the
    // refused call sets it.
    EXPECT_NE(GetAsciiSnapshotClosed(h, nullptr, "NOSUCHITEM000000", 1, &s, PMTEXT_FOR_PRINT), 0);
    FreeAsciiSnapshot(h, nullptr, &s);
}

// Stands in for the page store: Put keeps a copy of each page's text and hands out 1, 2, 3 and so
// on as handles. Clearing texts restarts the numbering.
struct Pages {
    std::vector<std::string> texts;
    static USHORT Put(void *ctx, ULONG, const char *text, ULONG, ULONG *phPage)
    {
        // ctx is the last member of PMTEXTREQ, which the tests set to the address of their Pages
        // object. That object must outlive the calls that use the request.
        auto *p = static_cast<Pages *>(ctx);
        p->texts.emplace_back(text);
        *phPage = static_cast<ULONG>(p->texts.size());
        return 0;
    }
};

TEST_P(PrintItems, TheListingFromTheUsersSettings)
{
    const std::string folder = Item(PMTEXT_TYPE_FOLDER, "Projects");
    // As texts "10" would sort before "9", so these values tell a sort by number from a sort by
    // characters. The expected order, Unpaged, Nine, Ten, is also the reverse of the order in
    // which they are added.
    const std::string ten = Item(PMTEXT_TYPE_DOCUMENT, "Ten", {{kPages, "10"}}),
                      nine = Item(PMTEXT_TYPE_DOCUMENT, "Nine", {{kPages, "9"}}),
                      none = Item(PMTEXT_TYPE_DOCUMENT, "Unpaged");
    for (const std::string &d : {ten, nine, none})
        ASSERT_TRUE(AddTo(folder, d));
    Pages pages;
    PMTEXTREQ req{nullptr, 0, 0, &Pages::Put, &pages};
    ASCIISNAPSHOT *fs = nullptr;
    // Supplies the folder's type and name for the page heading and serves both layouts below, so
    // it is freed at the end of the test.
    ASSERT_EQ(GetAsciiSnapshotClosed(h, nullptr, folder.c_str(), 0, &fs, PMTEXT_FOR_PRINT), 0);
    // Sorted by Pages, ascending: numbers by value; the item without pages has an empty value.
    const std::string columns = std::to_string(Attr(kTitle)) + "," + std::to_string(Attr(kPages));
    // The layout setting is a text of attribute ids separated by commas; the type column is not
    // named in it and the listing puts it first.
    Setting(AUCF_VIEW_LIST_LAYOUT, Class(), columns);
    Short(AUCF_VIEW_SORT_FIELD, Class(), Attr(kPages));
    Short(AUCF_VIEW_SORT_DIR, Class(), kSortUp);
    TOCLIST *list = nullptr;
    ASSERT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0) << system_.Logs();
    ULONG *handles = nullptr;
    ASSERT_EQ(PutTOCListInWs(0, &req, list, fs, 0, h, &handles), 0);
    ASSERT_NE(handles, nullptr);
    EXPECT_EQ(handles[0], 1u);
    ASSERT_EQ(pages.texts.size(), 1u);
    // Each column is one wider than its longest text: "Document" gives 9, "Unpaged" 8 and the
    // heading "Pages" 6. The dashes fill the width less that one blank. The type column has a
    // blank heading, so the heading line starts with nine blanks.
    EXPECT_EQ(pages.texts[0], std::string("\r\nContents of Folder (no name), page 1 of 1\r\n\r\n\r\nIndex class: ") +
                                  kClassName +
                                  "\r\n\r\n"
                                  "         Title   Pages \r\n"
                                  "-------- ------- ----- \r\n\r\n"
                                  "Document Unpaged       \r\n\r\n"
                                  "Document Nine    9     \r\n\r\n"
                                  "Document Ten     10    \r\n\r\n");
    FreeTocList(h, list);
    kqz::pmtext::Free(handles);

    // The columns the listing fills itself, for items in no work flow and not checked out.
    Setting(AUCF_VIEW_LIST_LAYOUT, Class(), "61439,61443,61444,61445");
    // Drops the first layout's page, so that the size check below counts only the new one.
    pages.texts.clear();
    ASSERT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0) << system_.Logs();
    ASSERT_EQ(PutTOCListInWs(0, &req, list, fs, 0, h, &handles), 0);
    ASSERT_EQ(pages.texts.size(), 1u);
    // The leading line break ties the heading to the start of a line. Here the headings set the
    // widths, 9, 9, 10 and 12; the empty checkout column leaves "Active" followed by 4 + 12 = 16
    // blanks.
    EXPECT_NE(pages.texts[0].find("\r\n         Priority Workflow Suspended Checkout id \r\n"
                                  "-------- -------- -------- --------- ----------- \r\n\r\n"
                                  "Document 0        None     Active                \r\n\r\n"),
              std::string::npos)
        << pages.texts[0];
    FreeTocList(h, list);
    kqz::pmtext::Free(handles);

    // Blanks alone separate nothing: one id is taken, with the type column.
    Setting(AUCF_VIEW_LIST_LAYOUT, Class(), std::to_string(Attr(kTitle)) + " " + std::to_string(Attr(kPages)));
    ASSERT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0);
    ASSERT_EQ(list->usNumClasses, 1);
    EXPECT_EQ(std::vector<USHORT>(list->pClasses[0].pusColumns,
                                  list->pClasses[0].pusColumns + list->pClasses[0].usNumColumns),
              (std::vector<USHORT>{kColType, Attr(kTitle)}));
    // The sort field and direction set earlier still apply, but Pages is no longer among the
    // columns.
    EXPECT_EQ(list->pClasses[0].usSortDir, kSortNone) << "the sort attribute is no column: no sorting";
    FreeTocList(h, list);

    // Empty tokens are skipped; a trailing comma adds nothing.
    Setting(AUCF_VIEW_LIST_LAYOUT, Class(), std::to_string(Attr(kTitle)) + ",," + std::to_string(Attr(kPages)) + ",");
    ASSERT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0);
    EXPECT_EQ(std::vector<USHORT>(list->pClasses[0].pusColumns,
                                  list->pClasses[0].pusColumns + list->pClasses[0].usNumColumns),
              (std::vector<USHORT>{kColType, Attr(kTitle), Attr(kPages)}));
    FreeTocList(h, list);

    FreeAsciiSnapshot(h, nullptr, &fs);
}

TEST_P(PrintItems, DefaultColumnsEmptyFoldersAndAStop)
{
    const std::string folder = Item(PMTEXT_TYPE_FOLDER, "Projects"), empty = Item(PMTEXT_TYPE_FOLDER, "Empty");
    // Added as B, then A, so the ascending order checked below cannot come from the order of
    // adding.
    ASSERT_TRUE(AddTo(folder, Item(PMTEXT_TYPE_DOCUMENT, "B")));
    ASSERT_TRUE(AddTo(folder, Item(PMTEXT_TYPE_DOCUMENT, "A")));
    // No function to store pages is set. FormatTOCList does not need one here, nor does
    // PutTOCListInWs for the empty folder, which yields no page.
    PMTEXTREQ req{};
    // No column setting: the class's attributes in definition order, no type column; sorted
    // by the first of them once a direction is set.
    Short(AUCF_VIEW_SORT_DIR, Class(), kSortUp);
    TOCLIST *list = nullptr;
    ASSERT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0) << system_.Logs();
    ASSERT_EQ(list->usNumClasses, 1);
    const TOCCLASS &cls = list->pClasses[0];
    std::vector<USHORT> want;
    for (size_t i = 0; i < kClassAttributeCount; ++i)
        want.push_back(Attr(i));
    EXPECT_EQ(std::vector<USHORT>(cls.pusColumns, cls.pusColumns + cls.usNumColumns), want);
    // Without a sort field setting the first column is the sort attribute.
    EXPECT_EQ(cls.usSortAttr, Attr(kTitle));
    ASSERT_EQ(list->usNumItems, 2);
    // ppszValues runs parallel to the class's pusColumns. With no type column in front, index 0 is
    // the title.
    EXPECT_STREQ(list->pItems[0].ppszValues[0], "A");
    EXPECT_STREQ(list->pItems[1].ppszValues[0], "B");
    FreeTocList(h, list);

    ASSERT_EQ(FormatTOCList(0, &req, h, empty.c_str(), &list), 0);
    // A non-null start value, never dereferenced, so that the null checked below must have been
    // written by the call. The list in the stop case starts the same way.
    ULONG *handles = reinterpret_cast<ULONG *>(1);
    EXPECT_EQ(PutTOCListInWs(0, &req, list, nullptr, 0, h, &handles), 0);
    EXPECT_EQ(handles, nullptr) << "an empty folder: no page";
    FreeTocList(h, list);

    const ULONG stop = 1;
    req.pfStop = &stop;
    list = reinterpret_cast<TOCLIST *>(1);
    EXPECT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0);
    EXPECT_EQ(list, nullptr) << "a set stop flag returns at once";
}

INSTANTIATE_TEST_SUITE_P(Kit, PrintItems, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// Three index classes, two of them with sort exits of the sample module named in the
// settings of their views, made before the client's settings start.
class PrintListingClasses : public PrintItems {
protected:
    void SetUp() override
    {
        // Calls the base class's SetUp and not PrintItems::SetUp, which would start the client's
        // settings before the classes and view settings exist. The start is therefore repeated at
        // the end of this method.
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::vector<CLASSATTRSTRUCT> two{ClassAttr(Attr(kTitle)), ClassAttr(Attr(kCode))};
        // Beta is defined before Alpha, so pages in name order cannot be mistaken for pages in
        // order of creation.
        beta_ = DefineClass("Beta docs", two);
        alpha_ = DefineClass("Alpha docs", two);
        // One text attribute per setting, addressed by position: 0 holds the view's number as the
        // key, and the constants below name the other positions in use.
        std::vector<CLASSATTRSTRUCT> settings;
        for (int i = 0; i < kViewSettings; ++i)
            settings.push_back(ClassAttr(CreateAttr("View setting " + std::to_string(i), FM_ATTR_VARCHAR, 1, 40)));
        const USHORT viewSettings = DefineClass("*KQZ$VIEW", settings);
        ASSERT_NE(viewSettings, 0);
        ASSERT_NE(alpha_, 0);
        ASSERT_NE(beta_, 0);
        const std::string module = system_.root() + "/DLL/" + kModule + ".so";
        std::filesystem::copy_file(KQZ_SORTEXIT_FILE, module, std::filesystem::copy_options::overwrite_existing);
        // Replaces the copied file's mode with 0755, so the result does not depend on the mode of
        // the source file.
        std::filesystem::permissions(module, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
        // An ASSERT inside a helper leaves only that helper. This wrapper carries the failure on
        // and ends SetUp as well.
        ASSERT_NO_FATAL_FAILURE(NameExit(viewSettings, alpha_, "TocSortReverse"));
        ASSERT_NO_FATAL_FAILURE(NameExit(viewSettings, beta_, "TocSortRefuse"));
        // The kit's view names its items by their title.
        ASSERT_NO_FATAL_FAILURE(ViewSettings(viewSettings, static_cast<USHORT>(system_.indexClass().view),
                                             {{kNamingAt, std::to_string(Attr(kTitle))}}));
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init << system_.Logs();
        cnf_ = true;
    }
    // A settings item of the view: its values by setting position (the key first).
    void ViewSettings(USHORT viewSettings, USHORT view, const std::map<size_t, std::string> &values)
    {
        RCSTRUCT rc{};
        // On success ulParam1 carries the address of the class's description, from which positions
        // are turned into attribute ids.
        ASSERT_EQ(ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, viewSettings, nullptr, &rc), 0);
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        const std::string key = std::to_string(view);
        std::vector<ATTRLISTSTRUCT> list{Value(info->pClassAttrStruct[0].usAttrId, key.c_str())};
        for (const auto &[at, v] : values)
            list.push_back(Value(info->pClassAttrStruct[at].usAttrId, v.c_str()));
        const Created c = CreateItem(PMTEXT_TYPE_DOCUMENT, viewSettings, list);
        // Released after the last use of info and before the assertion, which would otherwise
        // leave the method without freeing it.
        Free(rc.ulParam1);
        ASSERT_EQ(c.r, 0) << system_.Logs();
    }
    // Names the exit's entry and module in the settings of the class's view.
    void NameExit(USHORT viewSettings, USHORT cls, const char *entry)
    {
        RCSTRUCT rc{};
        // Settings are keyed by view, not by class, so the class's view is looked up first. Its
        // number is in the low 16 bits of ulParam1, hence the mask.
        ASSERT_EQ(ZarUdiGetIndexClassView(h, cls, nullptr, &rc), 0);
        ViewSettings(viewSettings, static_cast<USHORT>(rc.ulParam1 & 0xFFFFu),
                     {{kExitEntryAt, entry}, {kExitModuleAt, kModule}});
    }
    // An item of the class with its title and code.
    std::string Of(USHORT cls, const char *title, const char *code)
    {
        // Unlike Item this does not enter the title in names_, so Titles would show such an item
        // as "?" and its id.
        const Created c = CreateItem(PMTEXT_TYPE_DOCUMENT, cls, {Value(Attr(kTitle), title), Value(Attr(kCode), code)});
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    }
    // Positions run from 0 to 6, and kExitModuleAt uses the last, so this number cannot be lowered
    // without moving it.
    static constexpr int kViewSettings = 7;
    static constexpr size_t kNamingAt = 1, kExitEntryAt = 5, kExitModuleAt = 6; // settings 3501, 3505, 3506
    static constexpr const char *kModule = "KQZTSORT";
    USHORT alpha_ = 0, beta_ = 0;
};

// Items of three classes are added interleaved and must come out as three pages. The first two
// classes have exits, one that reorders and one that refuses, and the exit module is then asked
// what it was last given.
TEST_P(PrintListingClasses, APagePerClassInNameOrderWithTheExitsOrder)
{
    const std::string folder = Item(PMTEXT_TYPE_FOLDER, "Projects");
    for (const std::string &d : {Of(alpha_, "c", "C3"), Of(beta_, "y", "Y"), Of(alpha_, "a", "A1"),
                                 Item(PMTEXT_TYPE_DOCUMENT, "k"), Of(alpha_, "b", "B2"), Of(beta_, "x", "X")})
        ASSERT_TRUE(AddTo(folder, d));
    Pages pages;
    PMTEXTREQ req{nullptr, 0, 0, &Pages::Put, &pages};
    TOCLIST *list = nullptr;
    ASSERT_EQ(FormatTOCList(0, &req, h, folder.c_str(), &list), 0) << system_.Logs();
    EXPECT_EQ(list->fExit, 1u);
    ULONG *handles = nullptr;
    ASSERT_EQ(PutTOCListInWs(0, &req, list, nullptr, 0, h, &handles), 0);
    FreeTocList(h, list);
    ASSERT_NE(handles, nullptr);
    // The first element is the number of pages. Put gave the first page handle 1, so the 3 cannot
    // be a handle.
    EXPECT_EQ(handles[0], 3u);
    kqz::pmtext::Free(handles);
    ASSERT_EQ(pages.texts.size(), 3u);
    const char *classes[] = {"Alpha docs", "Beta docs", kClassName};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(pages.texts[i].find("page " + std::to_string(i + 1) + " of 3\r\n"), std::string::npos)
            << pages.texts[i];
        EXPECT_NE(pages.texts[i].find(std::string("Index class: ") + classes[i] + "\r\n"), std::string::npos)
            << pages.texts[i];
    }
    // Alpha's exit reversed the ascending order; Beta's refused, which keeps it ascending.
    const auto order = [](const std::string &page, std::vector<std::string> titles) {
        size_t at = 0;
        for (const std::string &t : titles) {
            // Each title must stand at the start of a line and be followed by a blank, and it is
            // searched from just past the previous match. For c, b, a the check fails if b occurs
            // only above c.
            const size_t next = page.find("\r\n" + t + " ", at);
            if (next == std::string::npos)
                return false;
            at = next + 1;
        }
        return true;
    };
    EXPECT_TRUE(order(pages.texts[0], {"c", "b", "a"})) << pages.texts[0];
    EXPECT_TRUE(order(pages.texts[1], {"x", "y"})) << pages.texts[1];

    // With RTLD_NOLOAD dlopen returns a handle only if the module is already in the process. The
    // handle refers to that same loaded copy, so the values read are those recorded during the
    // listing.
    void *module = dlopen((system_.root() + "/DLL/" + kModule + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << "the listing loaded the exit module from the root";
    const SortExitSeen seen = ReadSortExitSeen(module);
    ASSERT_TRUE(seen.ok);
    // One call each for Alpha and Beta; the kit's own class has no exit named.
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.count, 2) << "Beta's items, called last";
    EXPECT_EQ(seen.attrs, 1) << "the class's attributes from the second on";
    EXPECT_EQ(seen.ids, std::to_string(Attr(kCode)));
    // Beta's items were added as y, then x, but the first item handed over is x. The exit thus
    // receives the range already sorted.
    EXPECT_EQ(seen.values, "X       ") << "the fixed-width code as the library gives it";
    // The exit is given the user id in upper case. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    std::string admin = kAdmin;
    for (char &ch : admin)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(seen.user, admin);
    // Gives back the reference that dlopen added even though it loaded nothing.
    dlclose(module);
}

TEST_P(PrintListingClasses, AViewsNamingAttributeNamesItsItems)
{
    // SetUp gave the kit's view a naming attribute, the title, while Alpha's view has settings
    // only for its exit. A settings item alone therefore does not name the items.
    const std::string named = Item(PMTEXT_TYPE_DOCUMENT, "Quarterly report"), other = Of(alpha_, "a", "A1");
    ASCIISNAPSHOT *s = nullptr;
    ASSERT_EQ(GetAsciiSnapshotClosed(h, nullptr, named.c_str(), 0, &s, PMTEXT_FOR_FAX), 0) << system_.Logs();
    EXPECT_STREQ(s->pszItemName, "Quarterly report");
    FreeAsciiSnapshot(h, nullptr, &s);
    ASSERT_EQ(GetAsciiSnapshotClosed(h, nullptr, other.c_str(), 0, &s, PMTEXT_FOR_PRINT), 0);
    EXPECT_STREQ(s->pszItemName, "(no name)") << "a view without a naming attribute";
    EXPECT_STREQ(s->pszClassName, "Alpha docs");
    FreeAsciiSnapshot(h, nullptr, &s);
}

// Tests of a TEST_P suite run only through an instantiation of that suite, so the derived fixture
// needs its own.
INSTANTIATE_TEST_SUITE_P(Kit, PrintListingClasses, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
