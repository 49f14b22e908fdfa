// The text routines that need no library: the pieces of a page text, notes
// wrapped for printing, attribute values as display texts, the listing's
// sort values, its pages laid out from a listing built here, and the sort
// exits of the sample exit module over such a listing.
#include "toclist.h"

#include "sortexit/seen.h"

#include "fixture.h"

#include "kqzaumem.h"

#include "kqz/win_prf.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kqz::pmtext;

// Runs during static initialization, before a test makes a window. The third argument of setenv
// replaces a value already set, so the tests need no display even where the shell names another
// platform. The constant exists to carry the call.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// Gives a text that Free, or a list that takes it over, can release. A literal could not be handed
// over as PSZ_OWNED.
char *Owned(const char *text)
{
    return Copy(text);
}

// ---- pieces of a page text ----

TEST(PrintTextPieces, OwnedAndBorrowedPiecesFlattenInOrder)
{
    // The list starts as null; the first move creates it, which is why its address is passed.
    PSZLIST *list = nullptr;
    char *owned = Owned("Title");
    char borrowedText[] = "\r\n";
    char *borrowed = borrowedText;
    // The text's address is passed too, so that the call can null the caller's pointer when it
    // takes the text over.
    ASSERT_EQ(PM_MoveStringToList(&list, &owned, PSZ_OWNED), 0);
    EXPECT_EQ(owned, nullptr) << "the list owns the text now";
    ASSERT_EQ(PM_MoveStringToList(&list, &borrowed, PSZ_BORROWED), 0);
    EXPECT_EQ(borrowed, borrowedText) << "a borrowed text stays the caller's";
    char *second = Owned("Memo");
    ASSERT_EQ(PM_MoveStringToList(&list, &second, PSZ_OWNED), 0);
    // 5 for "Title", 2 for the line end, 4 for "Memo": the length leaves out the final NUL.
    EXPECT_EQ(PM_StrLenOfPszList(list), 11u);
    char *flat = nullptr;
    ASSERT_EQ(PM_FlattenPszList(list, &flat), 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_STREQ(flat, "Title\r\nMemo");
    EXPECT_EQ(PM_StrLenOfPszList(list), 11u) << "flattening leaves the list";
    // The flat text is a buffer of its own and is freed apart from the list.
    Free(flat);
    PM_FreeStringList(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_STREQ(borrowedText, "\r\n") << "freeing the list leaves borrowed texts alone";
    // Freeing a second time, now with a null list, must do nothing.
    PM_FreeStringList(&list);
}

TEST(PrintTextPieces, EmptyList)
{
    // Starts as a bad pointer, so the null expected below can only have been written by the call.
    char *flat = reinterpret_cast<char *>(1);
    EXPECT_EQ(PM_FlattenPszList(nullptr, &flat), 0);
    EXPECT_EQ(flat, nullptr);
    EXPECT_EQ(PM_StrLenOfPszList(nullptr), 0u);
}

// ---- notes ----

std::string Times(const std::string &s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(PrintNotes, HardEndsStayAndLongLinesBreakAtWords)
{
    // The expected texts below are counted out for a width of 72; another width stops the build
    // here instead of failing the cases one by one.
    static_assert(PM_NOTE_WIDTH == 72);
    const std::string a70(70, 'a'), x100(100, 'x'), e = "\xC3\xA9"; // é, two bytes
    struct Case {
        const char *what;
        std::string note, wrapped;
    };
    // "\r\n" is a hard end taken from the note, "\r\r\n" a break the wrapping put in. Seventy
    // letters and a blank make 71, and "bbbbb" would bring the line to 76, so the break falls
    // after the blank. "word " takes 5 characters: 14 of them make 70 and the next does not fit,
    // so 40 words split into 14, 14 and 12. Eighty two-byte characters split into 72 and 8,
    // although the first line then holds 144 bytes.
    const Case cases[] = {
        {"paragraphs", "one\ntwo\n\nthree\n", "one\r\ntwo\r\n\r\nthree\r\n"},
        {"CR LF line ends as hard ends", "one\r\ntwo", "one\r\ntwo"},
        {"a line of exactly the width", std::string(72, 'w'), std::string(72, 'w')},
        {"break after the blank", a70 + " bbbbb", a70 + " \r\r\nbbbbb"},
        {"a word longer than the width", x100, std::string(72, 'x') + "\r\r\n" + std::string(28, 'x')},
        {"words over three lines", Times("word ", 40),
         Times("word ", 14) + "\r\r\n" + Times("word ", 14) + "\r\r\n" + Times("word ", 12)},
        {"multi-byte characters are counted and never split", Times(e, 80), Times(e, 72) + "\r\r\n" + Times(e, 8)},
        {"a long line between hard ends", "top\n" + x100 + "\nend",
         "top\r\n" + std::string(72, 'x') + "\r\r\n" + std::string(28, 'x') + "\r\nend"},
        {"empty note", "", ""},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        // A value that no case expects, so a length left unset is noticed.
        ULONG n = 99;
        ASSERT_EQ(WordWrap(0, c.note.c_str(), static_cast<ULONG>(c.note.size()), &out, &n, nullptr), 0) << c.what;
        ASSERT_NE(out, nullptr) << c.what;
        // Comparing over n and then checking strlen against n shows two things: the length leaves
        // out the NUL, and the NUL stands right behind the text.
        EXPECT_EQ(std::string(out, n), c.wrapped) << c.what;
        EXPECT_EQ(std::strlen(out), n) << c.what;
        FreeNoteBuffers(nullptr, out);
    }
}

TEST(PrintNotes, AnEarlierFailureIsHandedOn)
{
    // Both outputs start with leftovers: a call that is handed a failure must still reset them,
    // since the caller may free the buffer without looking at the code.
    char *out = reinterpret_cast<char *>(1);
    ULONG n = 5;
    EXPECT_EQ(WordWrap(6511, "text", 4, &out, &n, nullptr), 6511);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0u);
}

// ---- the fax side's privilege test ----

TEST(FaxPrivilege, BothCodesAreNeeded)
{
    struct Case {
        std::vector<USHORT> codes;
        bool faxed;
    };
    // Either code alone is refused; the last case alone has both.
    const Case cases[] = {
        {{}, false},
        {{kPrivFax}, false},
        {{kPrivFaxSend}, false},
        {{kPrivFax, kPrivFaxSend}, true},
    };
    for (const Case &c : cases) {
        // Each case starts from a zeroed buffer, so no code carries over from the case before.
        char priv[PMTEXT_PRIV_SIZE] = {};
        ASSERT_EQ(Qx3SetPrivBuffer(priv, 0), 0);
        for (USHORT code : c.codes)
            ASSERT_EQ(Qx3SetPrivBuffer(priv, code), 0) << code;
        EXPECT_EQ(FaxGranted(priv), c.faxed) << c.codes.size();
    }
}

// ---- display texts ----

class AttrDisplay : public FreshRoot {};

std::string Shown(const char *value, USHORT type)
{
    // The converted text may lie in this local buffer; the returned string is built from it before
    // the buffer goes away.
    char buf[64];
    return ConvertAttrToAscii(value, type, buf, sizeof buf, nullptr);
}

TEST_F(AttrDisplay, EachTypeInTheNationalForm)
{
    struct Case {
        const char *value;
        USHORT type;
        const char *shown;
    };
    // Texts keep their trailing blanks, while integers lose their leading ones and decimals their
    // leading zeros. The date moves its year to the end, and 19.05.09 becomes 07:05:09PM.
    // FM_ATTR_FLOAT and the type 12 give a fixed sentence in place of the value.
    const Case cases[] = {
        {"abc  ", FM_ATTR_VARCHAR, "abc  "},
        {"CODE1   ", FM_ATTR_CHAR, "CODE1   "},
        {"2001-07-04-19.05.09.000000", FM_ATTR_TIMESTAMP, "2001-07-04-19.05.09.000000"},
        {"   42", FM_ATTR_SMALLINT, "42"},
        {"  -7", FM_ATTR_INTEGER, "-7"},
        {"1.5", FM_ATTR_FLOAT, "Attribute type not handled."},
        {"1", 12, "Attribute type not handled."},
        {"000123.45", FM_ATTR_DECIMAL, "123.45"},
        {"2001-07-04", FM_ATTR_DATE, "07-04-2001"},
        {"19.05.09", FM_ATTR_TIME, "07:05:09PM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shown(c.value, c.type), c.shown) << c.value << " type " << c.type;
}

TEST_F(AttrDisplay, DecimalsTakeTheNationalSeparatorOnce)
{
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "TL_National", "sDecimal", ",;"));
    EXPECT_EQ(Shown("000123.45", FM_ATTR_DECIMAL), "123,45") << "the separator's first character";
    // Leading zeros go first, then the first point is replaced: "0012.5.3" becomes "12,5.3".
    EXPECT_EQ(Shown("0012.5.3", FM_ATTR_DECIMAL), "12,5.3") << "only the first point";
    // Without a point no separator is added.
    EXPECT_EQ(Shown("12", FM_ATTR_DECIMAL), "12");
}

TEST_F(AttrDisplay, ATextLongerThanTheBufferIsCut)
{
    // Room for three characters and the NUL, so "abcdef" comes back as "abc".
    char buf[4];
    EXPECT_STREQ(ConvertAttrToAscii("abcdef", FM_ATTR_VARCHAR, buf, sizeof buf, nullptr), "abc");
}

// A snapshot without a view part: the "no name" string, an empty class name, no attributes.
TEST_F(AttrDisplay, ASnapshotWithoutAView)
{
    // Zeroed apart from the two fields set below, so there is no view to take a name, a class or
    // attributes from.
    SNAPSHOTSTRUCT lib{};
    lib.ulStruct = SNAPSHOTSTRUCT_STRUCT;
    lib.usItemType = PMTEXT_TYPE_FOLDER;
    for (USHORT side : {PMTEXT_FOR_PRINT, PMTEXT_FOR_FAX}) {
        // Comes from Alloc, not from the stack, because FreeAsciiSnapshot releases the structure
        // as well as its texts and then nulls the pointer.
        auto *snap = static_cast<ASCIISNAPSHOT *>(Alloc(sizeof(ASCIISNAPSHOT)));
        ASSERT_EQ(FillAsciiSnapshot(nullptr, &lib, 1, side, snap), 0);
        EXPECT_STREQ(snap->pszItemName, "(no name)");
        EXPECT_STREQ(snap->pszClassName, "");
        EXPECT_STREQ(snap->pszItemType, "Folder");
        EXPECT_EQ(snap->pAttrs, nullptr);
        EXPECT_EQ(snap->usNumAttrs, 0);
        FreeAsciiSnapshot(nullptr, nullptr, &snap);
        EXPECT_EQ(snap, nullptr);
    }
}

// ---- sort values ----

TEST(ListingSort, SortValuesCompareByTheirType)
{
    struct Case {
        const char *a, *b;
        USHORT type;
        int sign;
    };
    // Integers compare by value, so 9 comes before 10, and "abc" sorts below 5 as a zero would.
    // Decimals compare by their whole part: 12.9 equals 12.1 but precedes 13.1. Dates compare by
    // year first, though the text begins with the month, and 07:05:09PM is later than 09:00:00AM.
    // Character types compare as text, which puts "10" before "9".
    const Case cases[] = {
        {"9", "10", FM_ATTR_SMALLINT, -1},
        {"10", "9", FM_ATTR_INTEGER, 1},
        {" -3", "2", FM_ATTR_SMALLINT, -1},
        {"abc", "5", FM_ATTR_INTEGER, -1},
        {"12.9", "12.1", FM_ATTR_DECIMAL, 0},
        {"12.9", "13.1", FM_ATTR_DECIMAL, -1},
        {"12-31-2000", "01-01-2001", FM_ATTR_DATE, -1},
        {"07-04-2001", "07-04-2001", FM_ATTR_DATE, 0},
        {"07:05:09PM", "09:00:00AM", FM_ATTR_TIME, 1},
        {"alpha", "beta", FM_ATTR_VARCHAR, -1},
        {"10", "9", FM_ATTR_CHAR, -1},
    };
    for (const Case &c : cases) {
        const int r = CompareSortValues(c.a, c.b, c.type);
        // Reduces the result to -1, 0 or 1, because just the sign of a comparison counts, not its
        // size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " : " << c.b << " type " << c.type;
    }
}

// ---- a listing built here ----

struct ClassSpec {
    USHORT code;
    const char *name;
    std::vector<USHORT> columns;
    USHORT sortDir = kSortNone;
    // A position in columns, not an attribute id; Build looks the id up there. It must be below
    // the number of columns.
    USHORT sortColumn = 0;
    USHORT sortType = FM_ATTR_VARCHAR;
};
struct ItemSpec {
    // A position in the vector of classes, not the class's code.
    USHORT classPos;
    // One text for each column of the item's class, in the same order, so the first one belongs to
    // the type column.
    std::vector<const char *> values;
    const char *id = "";
};

// An attribute id used in a column needs an entry in Build's table of names, which is read with
// at() and throws for an unknown id.
constexpr USHORT kTitle = 101, kPages = 102, kFiled = 103;

// Builds the listing as FormatTOCList leaves it before sorting, with the attributes'
// names, then its widths and sort keys; FreeBuilt frees it.
TOCLIST *Build(const std::vector<ClassSpec> &classes, const std::vector<ItemSpec> &items)
{
    // The type column's name is eight blanks, as wide as "Document", so its heading prints blank
    // while its rule still shows eight dashes.
    const std::map<USHORT, std::pair<const char *, USHORT>> names{{kColType, {"        ", FM_ATTR_VARCHAR}},
                                                                  {kTitle, {"Title", FM_ATTR_VARCHAR}},
                                                                  {kPages, {"Pages", FM_ATTR_INTEGER}},
                                                                  {kFiled, {"Filed on", FM_ATTR_DATE}}};
    auto *list = static_cast<TOCLIST *>(Alloc(sizeof(TOCLIST)));
    list->usNumClasses = static_cast<USHORT>(classes.size());
    list->pClasses = static_cast<TOCCLASS *>(Alloc(sizeof(TOCCLASS) * classes.size()));
    // Points at the link to fill next, first the list's own and then that of the last record.
    // Attributes are thus appended in the order of their first use, with no special case for an
    // empty chain.
    TOCATTR **tail = &list->pAttrs;
    for (size_t c = 0; c < classes.size(); ++c) {
        TOCCLASS &cls = list->pClasses[c];
        cls.usClass = classes[c].code;
        cls.pInfo = static_cast<CLASSINFOSTRUCT *>(Alloc(sizeof(CLASSINFOSTRUCT)));
        std::snprintf(cls.pInfo->szClassName, sizeof cls.pInfo->szClassName, "%s", classes[c].name);
        cls.usNumColumns = static_cast<USHORT>(classes[c].columns.size());
        cls.pusColumns = static_cast<USHORT *>(Alloc(sizeof(USHORT) * cls.usNumColumns));
        for (USHORT k = 0; k < cls.usNumColumns; ++k) {
            const USHORT id = cls.pusColumns[k] = classes[c].columns[k];
            // An attribute used by two classes, such as Title in Alpha and Beta, gets one record.
            // This works because each new record is linked in before the next column is looked up.
            if (FindAttr(list, id))
                continue;
            auto *a = static_cast<TOCATTR *>(Alloc(sizeof(TOCATTR)));
            a->usAttrId = id;
            a->fOwn = 1;
            a->pInfo = static_cast<ATTRINFOSTRUCT *>(Alloc(sizeof(ATTRINFOSTRUCT)));
            std::snprintf(a->pInfo->szAttributeName, sizeof a->pInfo->szAttributeName, "%s", names.at(id).first);
            a->usAttrType = a->pInfo->usAttrType = names.at(id).second;
            *tail = a;
            tail = &a->pNext;
        }
        cls.usSortDir = classes[c].sortDir;
        cls.usSortColumn = classes[c].sortColumn;
        // Read even for a class without a sort direction, so each class needs at least one column,
        // and the columns must be filled in by now.
        cls.usSortAttr = cls.pusColumns[cls.usSortColumn];
        cls.usSortType = classes[c].sortType;
    }
    list->usNumItems = static_cast<USHORT>(items.size());
    list->pItems = static_cast<TOCITEM *>(Alloc(sizeof(TOCITEM) * items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        TOCITEM &it = list->pItems[i];
        it.usClassPos = items[i].classPos;
        it.usNumValues = static_cast<USHORT>(items[i].values.size());
        // The array and its texts are allocated one by one, since FreeTocList releases them along
        // with the listing.
        it.ppszValues = static_cast<char **>(Alloc(sizeof(char *) * it.usNumValues));
        for (USHORT k = 0; k < it.usNumValues; ++k)
            it.ppszValues[k] = Copy(items[i].values[k]);
        std::snprintf(it.szItemID, sizeof it.szItemID, "%s", items[i].id);
    }
    // Widths and sort keys are derived from the columns and values, so these calls come after the
    // items are complete.
    Widths(list);
    SortKeys(list);
    return list;
}

void FreeBuilt(TOCLIST *list)
{
    // The class infos were allocated by Build without a library session. They are released here
    // and nulled, so that FreeTocList, called with a null session, finds none left to deal with.
    for (USHORT c = 0; c < list->usNumClasses; ++c) {
        Free(list->pClasses[c].pInfo);
        list->pClasses[c].pInfo = nullptr;
    }
    FreeTocList(nullptr, list);
}

// The pages the listing stores, as texts in order.
struct Store {
    std::vector<std::string> pages;
    // Static, because the request takes a plain function pointer; the Store itself travels in ctx.
    static USHORT Put(void *ctx, ULONG hWorkingSet, const char *text, ULONG cb, ULONG *phPage)
    {
        auto *s = static_cast<Store *>(ctx);
        // 77 is the working set that Lay passes; it must arrive here unchanged.
        EXPECT_EQ(hWorkingSet, 77u);
        EXPECT_EQ(cb, std::strlen(text) + 1) << "the text and its NUL";
        // The page is stored before its handle is made from the count, so the first page gets 1001
        // and the second 1002.
        s->pages.emplace_back(text);
        *phPage = 1000 + static_cast<ULONG>(s->pages.size());
        return 0;
    }
};

class ListingPages : public FreshRoot {
protected:
    void TearDown() override
    {
        // A test that ended before it built a listing leaves this null.
        if (list)
            FreeBuilt(list);
        Free(handles);
        FreshRoot::TearDown();
    }
    // Lays the listing out; the stored pages in store.pages.
    USHORT Lay()
    {
        // No stop flag and no windows to report to, just the store function and its context.
        PMTEXTREQ req{nullptr, 0, 0, &Store::Put, &store};
        // Arrays rather than literals because the snapshot's texts are pointers to writable
        // characters; they outlive the call that reads them.
        char type[] = "Folder", name[] = "Projects";
        ASCIISNAPSHOT folder{};
        folder.pszItemType = type;
        folder.pszItemName = name;
        return PutTOCListInWs(0, &req, list, &folder, 77, nullptr, &handles);
    }
    // Builds what stands above the items of a page: the contents line, the class line, the column
    // names and their rules. The callers pass names and rules already padded to the column widths.
    static std::string Heading(int page, int of, const char *cls, const std::string &names, const std::string &rules)
    {
        return "\r\nContents of Folder Projects, page " + std::to_string(page) + " of " + std::to_string(of) +
               "\r\n\r\n\r\nIndex class: " + cls + "\r\n\r\n" + names + "\r\n" + rules + "\r\n\r\n";
    }
    TOCLIST *list = nullptr;
    ULONG *handles = nullptr;
    Store store;
};

// Two classes, sorted as FormatTOCList sorts them: a page for each, widths over the whole
// listing, the type column's blank heading.
TEST_F(ListingPages, OnePagePerClassByteForByte)
{
    // The items arrive mixed and Beta's come first. The sort must bring Alpha's item to the front
    // and order Beta's by Pages, its column 2, as numbers.
    list = Build(
        {{11, "Alpha", {kColType, kTitle}}, {12, "Beta", {kColType, kTitle, kPages}, kSortUp, 2, FM_ATTR_INTEGER}},
        {{1, {"Document", "Report", "10"}},
         {0, {"Folder", "Memo"}},
         {1, {"Document", "A much longer title", "9"}},
         {1, {"Document", "", ""}}});
    SortItems(list);
    ASSERT_EQ(Lay(), 0);
    ASSERT_NE(handles, nullptr);
    // The array begins with the number of pages; the handles follow from index 1.
    EXPECT_EQ(handles[0], 2u);
    EXPECT_EQ(handles[1], 1001u);
    EXPECT_EQ(handles[2], 1002u);
    ASSERT_EQ(store.pages.size(), 2u);
    // Title is as wide as its longest value over both pages plus one (20), Pages as its name.
    const std::string title = "Title               ", titleRule = "------------------- ";
    EXPECT_EQ(store.pages[0], Heading(1, 2, "Alpha", "         " + title, "-------- " + titleRule) +
                                  "Folder   Memo                \r\n\r\n");
    // A row is 9 characters for the type, 20 for the title and 6 for the pages, 35 in total, and
    // blanks fill it where a value is empty.
    EXPECT_EQ(store.pages[1],
              Heading(2, 2, "Beta", "         " + title + "Pages ", "-------- " + titleRule + "----- ") +
                  "Document                           \r\n\r\n"
                  "Document A much longer title 9     \r\n\r\n"
                  "Document Report              10    \r\n\r\n")
        << "an empty value sorts first and leaves its columns blank; 9 before 10";
}

TEST_F(ListingPages, DescendingAndUnsortedClasses)
{
    // The two classes are interleaved, so the sort must group them first. Alpha then runs down by
    // number, 100, 10, 9, where a comparison as text would put 9 first. Beta has no direction and
    // must keep b before a, as they came.
    list = Build({{11, "Alpha", {kColType, kPages}, kSortDown, 1, FM_ATTR_INTEGER}, {12, "Beta", {kColType, kTitle}}},
                 {{0, {"Document", "9"}},
                  {1, {"Document", "b"}},
                  {0, {"Document", "10"}},
                  {1, {"Document", "a"}},
                  {0, {"Document", "100"}}});
    SortItems(list);
    std::vector<std::string> order;
    for (USHORT i = 0; i < list->usNumItems; ++i)
        order.emplace_back(list->pItems[i].ppszValues[1]);
    EXPECT_EQ(order, (std::vector<std::string>{"100", "10", "9", "b", "a"})) << "no direction keeps the order";
}

TEST_F(ListingPages, NoItemNoPageNoArray)
{
    list = Build({}, {});
    EXPECT_EQ(Lay(), 0);
    EXPECT_EQ(handles, nullptr);
    EXPECT_TRUE(store.pages.empty());
}

TEST_F(ListingPages, WithoutAStoreOrAfterAFailure)
{
    list = Build({{11, "Alpha", {kColType}}}, {{0, {"Document"}}});
    // A null request means there is nowhere to put a page; the call still succeeds.
    EXPECT_EQ(PutTOCListInWs(0, nullptr, list, nullptr, 0, nullptr, &handles), 0) << "no store: nothing stored";
    Free(handles);
    // Cleared so that the null checked below speaks for the failing call and not for the one
    // before.
    handles = nullptr;
    // The code of an earlier step goes in and comes out unchanged, and no array is made.
    EXPECT_EQ(PutTOCListInWs(36, nullptr, list, nullptr, 0, nullptr, &handles), 36);
    EXPECT_EQ(handles, nullptr);
}

// ---- the sort exits of the sample module ----

class SortExit : public ListingPages {
protected:
    void SetUp() override
    {
        ListingPages::SetUp();
        // RTLD_LOCAL keeps the module's names out of the global scope, so the tests reach its
        // functions through dlsym and this handle.
        module = dlopen(KQZ_SORTEXIT_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // Alpha leaves its order to the exit, while Beta sorts itself. Alpha's items arrive as c,
        // a, b, so the order that SortItems gives them differs from the order of arrival.
        list = Build(
            {{11, "Alpha", {kColType, kTitle, kPages}, kSortByExit, 1}, {12, "Beta", {kColType, kTitle}, kSortUp, 1}},
            {{0, {"Document", "c", "3"}, "ITEMC"},
             {1, {"Document", "z"}, "ITEMZ"},
             {0, {"Document", "a", "1"}, "ITEMA"},
             {0, {"Folder", "b", "2"}, "ITEMB"}});
        SortItems(list);
        // The range of items belonging to the class, both ends included, is set by hand here.
        // After the sort Alpha holds positions 0 to 2 and Beta position 3.
        list->pClasses[0].usFirst = 0;
        list->pClasses[0].usLast = 2;
    }
    void TearDown() override
    {
        // Null when the module failed to load or the test has closed it already.
        if (module)
            dlclose(module);
        ListingPages::TearDown();
    }
    PFNUXTOCSORT Exit(const char *name) { return reinterpret_cast<PFNUXTOCSORT>(dlsym(module, name)); }
    std::vector<std::string> Titles()
    {
        std::vector<std::string> t;
        // A minus sign behind a title marks an item the exit left out; it stays in the listing at
        // its place.
        for (USHORT i = 0; i < list->usNumItems; ++i)
            t.push_back(std::string(list->pItems[i].ppszValues[1]) + (list->pItems[i].fExcluded ? "-" : ""));
        return t;
    }
    void *module = nullptr;
};

TEST_F(SortExit, TheExitsAnswersDecideTheClassOrder)
{
    struct Case {
        const char *entry;
        std::vector<std::string> titles;
        size_t pages;
    };
    // Each exit gets Alpha's a, b, c; Beta's z never moves. The reversed order is taken over.
    // Leaving out marks the items and costs the class its page. The refusing exit reverses too,
    // but its nonzero answer discards that. The last exit turns the array into a, b, a, which
    // names one item twice and loses another, so the order stays as it was.
    const Case cases[] = {
        {"TocSortReverse", {"c", "b", "a", "z"}, 2},
        {"TocSortExcludeAll", {"a-", "b-", "c-", "z"}, 1},
        {"TocSortRefuse", {"a", "b", "c", "z"}, 2},
        {"TocSortTwice", {"a", "b", "c", "z"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // An exit changes the order and the marks of the listing, so each case drops the old one,
        // together with its handles and pages, and builds it again.
        FreeBuilt(list);
        Free(handles);
        handles = nullptr;
        store.pages.clear();
        SetUp();
        PFNUXTOCSORT exit = Exit(c.entry);
        ASSERT_NE(exit, nullptr);
        ApplySortExit(nullptr, 0, list, list->pClasses[0], exit, "ADMIN");
        EXPECT_EQ(Titles(), c.titles);
        ASSERT_EQ(Lay(), 0);
        ASSERT_EQ(store.pages.size(), c.pages);
        // The total counts classes and the page number counts stored pages. With Alpha left out,
        // Beta's page therefore reads "page 1 of 2".
        EXPECT_NE(store.pages.back().find("page " + std::to_string(c.pages) + " of 2"), std::string::npos)
            << "a class left out entirely still counts: " << store.pages.back();
        dlclose(module);
        // Nulled so that TearDown does not close the module a second time.
        module = nullptr;
    }
}

TEST_F(SortExit, TheExitSeesTheColumnsFromTheSecondOn)
{
    ApplySortExit(nullptr, 0, list, list->pClasses[0], Exit("TocSortReverse"), "ADMIN");
    // The record lies in the module's own memory, so it is read through the same handle while the
    // module is still loaded.
    const SortExitSeen seen = ReadSortExitSeen(module);
    ASSERT_TRUE(seen.ok);
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(seen.call, UX_SORT_CALL);
    // Three columns less the type column.
    EXPECT_EQ(seen.attrs, 2);
    EXPECT_EQ(seen.ids, std::to_string(kTitle) + "," + std::to_string(kPages)) << "the type column is not";
    // SortItems has put a in front, and the exit notes its input before it reverses the array.
    EXPECT_EQ(seen.values, "a,1") << "the first item's texts from its second column on";
    EXPECT_EQ(seen.user, "ADMIN");
}

TEST(SortExitRecords, LayoutOfTheProgrammingInterface)
{
    // The offsets hold only with one-byte packing: the pointer ppszValues stands at 23, right
    // behind the two bytes of usPriority at 21. Default alignment would move it to 24, and exits
    // built against the documented layout would read the wrong bytes.
    static_assert(sizeof(void *) == 8, "the offsets documented are those of a 64-bit process");
    EXPECT_EQ(offsetof(UXATTRTABLE, pAttrs), 4u);
    EXPECT_EQ(offsetof(UXATTRTABLE, usNumAttrIds), 4u + sizeof(void *));
    EXPECT_EQ(offsetof(UXUSERSTRUCT, szItemID), 4u);
    EXPECT_EQ(offsetof(UXUSERSTRUCT, usPriority), 21u);
    EXPECT_EQ(offsetof(UXUSERSTRUCT, ppszValues), 23u);
    EXPECT_EQ(offsetof(UXUSERSTRUCT, ulReserved), 23u + sizeof(void *));
    EXPECT_EQ(offsetof(UXUSERSTRUCT, pAttrTable), 35u);
    EXPECT_EQ(offsetof(UXUSERSTRUCT, fExclude), 47u);
    EXPECT_EQ(offsetof(UXUSERSTRUCT, ulInitialPos), offsetof(UXUSERSTRUCT, fExclude) + 2u);
}

} // namespace
