// The sample exits over a stand-in for the library's lists of attributes and
// classes: the renames of the two name exits, the type check skipped for
// files of this system, and the setup exit's mapping of the other system's
// values to attributes and classes the library has, every list given back.
#include "kqzapi.h"
#include "kqzcifexit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The library as the exits see it.
struct Library {
    // Pairs of id and name. Their order is the order the exits see, which decides the answer when
    // several names match.
    std::vector<std::pair<USHORT, std::string>> attrs, classes;
    // A value other than 0 makes Qx3ListAttrs fail before it hands out a list, so a failed call
    // raises attrLists but not listsHanded.
    LONG attrListRc = 0;
    int listsHanded = 0, listsFreed = 0, attrLists = 0, classLists = 0;
} g_library;

// Fills the result the way NameList in the exits reads it: the block's address in ulParam1 and the
// number of names in ulParam2. The block then belongs to the caller, who gives it back through
// ZarUdiFree.
LONG HandNames(const std::vector<std::pair<USHORT, std::string>> &names, RCSTRUCT *pRC)
{
    // The extra entry keeps the allocation above zero bytes even without names. calloc may return
    // null for zero bytes, and NameList frees only a block that is not null, so the counts of
    // lists handed out and freed could then differ.
    auto *list = static_cast<NAMESTRUCT *>(std::calloc(names.size() + 1, sizeof(NAMESTRUCT)));
    for (size_t i = 0; i < names.size(); ++i) {
        list[i].ulStruct = NAMESTRUCT_STRUCT;
        list[i].usID = names[i].first;
        // A name longer than the field is cut, and the field still ends in a NUL.
        std::snprintf(list[i].szName, sizeof list[i].szName, "%s", names[i].second.c_str());
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = names.size();
    ++g_library.listsHanded;
    return 0;
}

} // namespace

extern "C" {
LONG Qx3ListAttrs(SIMSESSION *, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    ++g_library.attrLists;
    if (g_library.attrListRc != 0)
        return g_library.attrListRc;
    return HandNames(g_library.attrs, pRC);
}
LONG ZarUdiListClasses(SIMSESSION *, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    ++g_library.classLists;
    return HandNames(g_library.classes, pRC);
}
// Counts the call and releases the block HandNames allocated, so it must stay paired with calloc.
LONG ZarUdiFree(SIMSESSION *, void *pBlock, RCSTRUCT *)
{
    ++g_library.listsFreed;
    std::free(pBlock);
    return 0;
}
}

namespace {

// Keeps the pointer without copying the text, so the text must outlive the header; the tests pass
// literals or null.
CIFHEADERSTRUCT Header(const char *pszSourceType)
{
    CIFHEADERSTRUCT h{};
    h.pszSourceType = const_cast<char *>(pszSourceType);
    return h;
}

// The two comparisons differ: the name must match exactly and in case, while the source only has
// to begin with QX/3 in any case. So "exampleinput" is not renamed though its source skips the
// type check, and "QX/" is one character too short to skip it.
TEST(CifSampleExits, TheAttributeExitRenamesByExactNameAndTrustsTheTypesOfThisSystemsFiles)
{
    const struct {
        const char *name;
        const char *source;
        ULONG replaced;
        const char *newName;
        ULONG noTypeCheck;
    } cases[] = {
        {"EXAMPLEINPUT", "qx/3 library", 1, "EXAMPLEOUTPUT", 1},
        {"EXAMPLEINPUT", "DUX", 1, "EXAMPLEOUTPUT", 0},
        {"EXAMPLEINPUT", nullptr, 1, "EXAMPLEOUTPUT", 0},
        {"exampleinput", "QX/3", 0, "", 1},
        {"EXAMPLEINPUTS", "QX/", 0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + (c.source ? c.source : "null"));
        const CIFHEADERSTRUCT h = Header(c.source);
        // Zeroed because the exit leaves the buffer alone when no name matches; the expected empty
        // name depends on it.
        char newName[CIFEXIT_NAME_SIZE] = {};
        // The 7 shows that the exit itself writes 0 when nothing matches. The type check flag must
        // start at 0, since the exit sets it to 1 but never clears it.
        ULONG replaced = 7, noTypeCheck = 0;
        EXPECT_EQ(Qx3ImportAttrExit(nullptr, c.name, &h, newName, &replaced, &noTypeCheck), 0);
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_STREQ(newName, c.newName);
        EXPECT_EQ(noTypeCheck, c.noTypeCheck);
    }
}

TEST(CifSampleExits, TheClassExitRenamesEachOfItsClasses)
{
    const struct {
        const char *name;
        ULONG replaced;
        const char *newName;
    } cases[] = {
        {"QX3FIRSTCLASS", 1, "SBIDFIRSTCLASS"},
        {"QX3LASTCLASS", 1, "SBIDSOMECLASS"},
        {"QX3OTHERCLASS", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char newName[CIFEXIT_NAME_SIZE] = {};
        ULONG replaced = 7;
        EXPECT_EQ(Qx3ImportClassExit(nullptr, c.name, newName, &replaced), 0);
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_STREQ(newName, c.newName);
    }
}

// An element of one value and the answers the setup exit gives for it.
struct OneValue {
    // The text is declared before the value and so is built first; length and pointer are taken
    // from the stored copy, not from psz.
    OneValue(ULONG kind, USHORT id, const char *psz) : text(psz), value{kind, 0, nullptr, id, 0}
    {
        value.ulLength = static_cast<ULONG>(text.size());
        value.pValue = text.data();
        item.ulAttrs = 1;
        item.ppAttrs = values;
    }
    // A copy would keep pointers into the object it came from: pValue to its text, values to its
    // value and ppAttrs to its array.
    OneValue(const OneValue &) = delete;
    OneValue &operator=(const OneValue &) = delete;
    // Each call writes into the same result members, so what an earlier call left in classFound,
    // attrId and classId stays unless the exit sets it again.
    USHORT Setup(const CIFHEADERSTRUCT &h, ULONG ulIndex = 0)
    {
        return Qx3ImportSetupAttrExit(nullptr, &handled, &classFound, ulIndex, &attrId, &classId, &h, &item);
    }

    std::string text;
    CIFATTRVALSTRUCT value;
    // The null entry lies beyond the one value that ulAttrs counts.
    CIFATTRVALSTRUCT *values[2] = {&value, nullptr};
    CIUITEMSTRUCT item{};
    // The exit clears handled at its start, which the 7 makes visible. It only ever sets
    // classFound, so that one has to begin at 0.
    ULONG handled = 7, classFound = 0;
    USHORT attrId = 0, classId = 0;
};

TEST(CifSampleExits, TheSetupExitMapsTheOtherSystemsValuesToWhatTheLibraryHas)
{
    // Both 41 and 42 equal SSN when case is ignored; the exit stops at the first, so 41 is
    // expected.
    const std::vector<std::pair<USHORT, std::string>> withSsn = {{40, "NAME"}, {41, "ssn"}, {42, "SSN"}};
    // For the text "w2 1999" the keyword is W2. Class 5 does not begin with it, class 7 does, and
    // class 9 is never reached.
    const std::vector<std::pair<USHORT, std::string>> classes = {{5, "Receipts"}, {7, "w2 forms"}, {9, "W2 old"}};
    const struct {
        const char *what;
        const char *source;
        ULONG kind;
        USHORT id;
        const char *text;
        std::vector<std::pair<USHORT, std::string>> attrs;
        ULONG handled;
        USHORT attrId;
        ULONG classFound;
        USHORT classId;
    } cases[] = {
        {"an SSN goes to the first attribute of that name in any case", "DUXBURY 4.2", CIF_VALUE_SYSTEM, 8,
         "123-45-6789", withSsn, 1, 41, 0, 0},
        {"without an SSN attribute the value is the import's",
         "DUX",
         CIF_VALUE_SYSTEM,
         8,
         "123-45-6789",
         {},
         0,
         0,
         0,
         0},
        {"a user value 8 is no SSN", "DUX", CIF_VALUE_USER, 8, "123-45-6789", withSsn, 0, 0, 0, 0},
        {"a user value 2 is the name", "dux", CIF_VALUE_USER, 2, "Smith", withSsn, 1, 40, 0, 0},
        {"a keyword selects the first class that begins with it",
         "DUX",
         CIF_VALUE_SYSTEM,
         11,
         "w2 1999",
         {},
         0,
         0,
         1,
         7},
        {"a keyword in a user value 20 as well", "DUX", CIF_VALUE_USER, 20, "RECEIPTS 2001", {}, 0, 0, 1, 5},
        {"a text without a keyword selects nothing", "DUX", CIF_VALUE_SYSTEM, 11, "misc", {}, 0, 0, 0, 0},
        {"no class begins with the keyword", "DUX", CIF_VALUE_SYSTEM, 11, "1040 EZ", {}, 0, 0, 0, 0},
        {"files of this system are the import's", "QX/3", CIF_VALUE_SYSTEM, 8, "123-45-6789", withSsn, 0, 0, 0, 0},
        {"files of no named source are the import's", nullptr, CIF_VALUE_SYSTEM, 11, "w2 1999", withSsn, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh library per case sets the counters back to 0, so the comparison of lists below
        // concerns this case alone.
        g_library = Library{};
        g_library.attrs = c.attrs;
        g_library.classes = classes;
        OneValue v(c.kind, c.id, c.text);
        EXPECT_EQ(v.Setup(Header(c.source)), 0);
        EXPECT_EQ(v.handled, c.handled);
        EXPECT_EQ(v.attrId, c.attrId);
        EXPECT_EQ(v.classFound, c.classFound);
        EXPECT_EQ(v.classId, c.classId);
        // Holds for lists without a match too, as NameList frees its block on leaving the scope.
        // Where the exit lists nothing, both counts are 0.
        EXPECT_EQ(g_library.listsFreed, g_library.listsHanded);
    }
}

// One element serves three calls in a row, and the library's counters run on through them.
TEST(CifSampleExits, TheSetupExitListsNothingForAFileOfAnotherSourceAndAnswersAFailedList)
{
    g_library = Library{};
    OneValue v(CIF_VALUE_SYSTEM, 8, "abc");
    EXPECT_EQ(v.Setup(Header("FILESYS")), 0);
    EXPECT_EQ(v.handled, 0u);
    // The source is compared before the exit asks for a list, so neither kind of list may have
    // been requested.
    EXPECT_EQ(g_library.attrLists + g_library.classLists, 0);

    // An index past the element's values reads nothing.
    EXPECT_EQ(v.Setup(Header("DUX"), 1), 0);
    EXPECT_EQ(v.handled, 0u);
    // Still 0 after two calls: the index 1 is not below ulAttrs, which is 1, and the exit returns
    // before listing.
    EXPECT_EQ(g_library.attrLists, 0);

    // Any code other than 0 would do: the exit does not pass it on but answers with its own 9424.
    g_library.attrListRc = 6001;
    EXPECT_EQ(v.Setup(Header("DUX")), 9424);
    EXPECT_EQ(v.handled, 0u);
}

} // namespace
