/*
 * Export file names and file lists on a root of their own: drive C is a
 * folder of the test, the names are looked for and reserved there through
 * the kernel layer, and four threads name files at once.
 */
#include "kqzoem.h"

#include "fixture.h"

#include "kqzfmsettings.h"

#include "kqz/dos_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// EM_SearchForFile answers with these two values for a name that is taken and one that is free.
// Another value means the search itself failed, which must not be read as a free name.
constexpr ULONG kNoName = EM_RC_NO_FILENAME;
constexpr ULONG kFound = 0, kNotFound = 2;
constexpr const char *kTarget = "C:\\EXPORT\\";

class ExportNames : public FreshRoot {
protected:
    void SetUp() override
    {
        // The base class goes first because root is used for the paths below.
        FreshRoot::SetUp();
        KqzSetFileFault(nullptr);
        c = fs::path(root) / "VOL" / "C";
        fs::create_directories(c / "EXPORT");
        // The drive table ties the letter C to the host folder, so it has to be written before a
        // test uses a C: path.
        WriteHost((fs::path(root) / DRIVE_TABLE).string(), "C FIXED " + c.string() + "\n");
    }
    void TearDown() override
    {
        // Cleared here as well as in SetUp, because TearDown runs even when an ASSERT ends a test
        // early with its fault still set.
        KqzSetFileFault(nullptr);
        FreshRoot::TearDown();
    }
    // A file of the export folder, made empty.
    void Touch(const std::string &name) { WriteHost((c / "EXPORT" / name).string(), ""); }
    bool Exists(const std::string &name) const { return fs::exists(c / "EXPORT" / name); }
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(c / "EXPORT"))
            names.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to let two listings
        // be compared directly.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The name generated: its result and the full path.
    std::pair<ULONG, std::string> Generate(const char *item, bool parts, const char *ext = ".MDI",
                                           const char *target = kTarget, ULONG useName = 1)
    {
        char path[EM_FILENAME_SIZE];
        // The buffer is filled with non-zero bytes so that an empty path in the result proves the
        // call wrote the terminator itself, on failure too.
        std::memset(path, 'x', sizeof path);
        const ULONG r = EM_GenerateUniqueFileName(0, useName, item, parts ? 1 : 0, target, ext, path);
        return {r, path};
    }
    fs::path c;
};

// Space and slash are dropped, giving Invoice202305, and the first eight characters make Invoice2.
// Once that is taken, the stem is cut to six characters to leave room for two digits: Invoic01,
// then Invoic02.
TEST_F(ExportNames, AnInterchangeFileTakesTheCleanedNameThenNumbersACutStem)
{
    auto [r, path] = Generate("Invoice 2023/05", false, ".CIF");
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(path, "C:\\EXPORT\\Invoice2.CIF");
    EXPECT_TRUE(Exists("Invoice2.CIF")) << "the placeholder is the file itself";
    // The placeholder of the first call still stands in the folder, and that alone makes the same
    // request move on to a number.
    std::tie(r, path) = Generate("Invoice 2023/05", false, ".CIF");
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(path, "C:\\EXPORT\\Invoic01.CIF");
    std::tie(r, path) = Generate("Invoice 2023/05", false, ".CIF");
    EXPECT_EQ(path, "C:\\EXPORT\\Invoic02.CIF");
}

// A part file name is a five-character stem, a part letter and a two-character number. AB is
// padded with zeros to AB000, and B01 follows. The stem is reserved as a whole, so a base, note or
// annotation file under it sends the search to AB001.
TEST_F(ExportNames, PartFilesPadTheStemAndAnyPartOfItTakesIt)
{
    auto [r, path] = Generate("AB", true);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(path, "C:\\EXPORT\\AB000B01.MDI");
    EXPECT_EQ(Listing(), std::vector<std::string>{"AB000B01"}) << "the placeholder has no extension";

    // The placeholder goes away first, so that the note file is the only thing left that can hold
    // AB000.
    fs::remove(c / "EXPORT" / "AB000B01");
    Touch("AB000N07.TIF");
    std::tie(r, path) = Generate("AB", true);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(path, "C:\\EXPORT\\AB001B01.MDI") << "a note file alone takes the stem";

    fs::remove(c / "EXPORT" / "AB000N07.TIF");
    Touch("ab000a01.txt");
    std::tie(r, path) = Generate("AB", true);
    EXPECT_EQ(path, "C:\\EXPORT\\AB002B01.MDI") << "an annotation file in other case too; AB001B01 is reserved";
}

TEST_F(ExportNames, NoUsableNameTakesTheDefaultStem)
{
    struct Case {
        const char *item;
        ULONG useName;
        const char *why;
    };
    // The four rows end in the same stem: ITEM, padded with one zero to five characters, then B01.
    const Case cases[] = {
        {"", 1, "empty"},
        {" *?/.:-", 1, "only refused characters"},
        {nullptr, 1, "none"},
        {"Letter", 0, "the name not to be used"},
    };
    for (const Case &k : cases) {
        auto [r, path] = Generate(k.item, true, ".MDI", kTarget, k.useName);
        ASSERT_EQ(r, 0u) << k.why;
        EXPECT_EQ(path, "C:\\EXPORT\\ITEM0B01.MDI") << k.why;
        // Each case needs the default stem free again, since a placeholder left here would change
        // the name the next case gets.
        fs::remove(c / "EXPORT" / "ITEM0B01");
    }
}

TEST_F(ExportNames, NoFreeNameOrNoFolderGivesNoNameAndAnEmptyPath)
{
    Touch("Invoice2.CIF");
    // With the plain name taken above, these 99 files use up every two-digit number from 01 to 99,
    // so nothing is left to try.
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Invoic%02d.CIF", n);
        Touch(name);
    }
    const auto before = Listing();
    auto [r, path] = Generate("Invoice 2023/05", false, ".CIF");
    EXPECT_EQ(r, kNoName);
    EXPECT_EQ(path, "");
    EXPECT_EQ(Listing(), before) << "nothing reserved";

    std::tie(r, path) = Generate("AB", true, ".MDI", "C:\\NOWHERE\\");
    EXPECT_EQ(r, kNoName);
    EXPECT_EQ(path, "");
    EXPECT_FALSE(fs::exists(c / "NOWHERE"));

    // The cast gives both list elements the type const char *; a bare nullptr would keep the
    // loop's list type from being deduced.
    for (const char *none : {"", static_cast<const char *>(nullptr)}) {
        std::tie(r, path) = Generate("AB", true, ".MDI", none);
        EXPECT_EQ(r, kNoName) << "no target folder";
        EXPECT_EQ(path, "");
    }
}

TEST_F(ExportNames, AFailedSearchOrPlaceholderGivesNoNameAndLeavesNothing)
{
    // With the plain name taken, the search has to go on to Invoic01, where the fault waits.
    Touch("Invoice2.CIF");
    // The search for the first numbered name cannot read the folder: no
    // later number is tried, since its answer would not be known either.
    ASSERT_EQ(KqzSetFileFault("DosFindFirst:C:\\EXPORT\\Invoic01.CIF:5"), 0u);
    auto [r, path] = Generate("Invoice 2023/05", false, ".CIF");
    EXPECT_EQ(r, kNoName);
    EXPECT_EQ(path, "");
    EXPECT_EQ(Listing(), std::vector<std::string>{"Invoice2.CIF"});

    KqzSetFileFault(nullptr);
    // The last field limits the fault to one failure, which is why the same request succeeds
    // further down without the fault being cleared.
    ASSERT_EQ(KqzSetFileFault("DosOpen:C:\\EXPORT\\*:ENOSPC:1"), 0u);
    std::tie(r, path) = Generate("AB", true);
    EXPECT_EQ(r, kNoName) << "a full disk takes no placeholder";
    EXPECT_EQ(path, "");
    EXPECT_EQ(Listing(), std::vector<std::string>{"Invoice2.CIF"});
    std::tie(r, path) = Generate("AB", true);
    EXPECT_EQ(r, 0u) << "room again";
    // Getting AB000 and not AB001 shows that the failed attempt left no reservation behind.
    EXPECT_EQ(path, "C:\\EXPORT\\AB000B01.MDI");
}

TEST_F(ExportNames, AFolderOfAnotherFileNameTakesTheStemToo)
{
    fs::create_directories(c / "EXPORT" / "Report.CIF");
    auto [r, path] = Generate("Report", false, ".CIF");
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(path, "C:\\EXPORT\\Report01.CIF");
}

TEST_F(ExportNames, TheDriveRootIsATarget)
{
    auto [r, path] = Generate("Root", false, ".CIF", "C:\\");
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(path, "C:\\Root.CIF");
    EXPECT_TRUE(fs::exists(c / "Root.CIF"));
}

TEST_F(ExportNames, FourExportsAtOnceNeverShareAName)
{
    constexpr int kThreads = 4, kEach = 20;
    // The outer vector has its full size before the threads start and each thread appends only to
    // its own element, so no lock is needed. The results are read after the joins.
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                char path[EM_FILENAME_SIZE] = {};
                const bool parts = (i % 2) == 0;
                // Part names are cut to the folder and the five-character stem, because two
                // exports sharing a stem would clash even with different numbers. Interchange
                // names are compared whole. A failed call adds nothing and shows up as a short
                // list below.
                if (EM_GenerateUniqueFileName(0, 1, "Same Name", parts ? 1 : 0, kTarget, parts ? ".MDI" : ".CIF",
                                              path) == 0)
                    got[t].push_back(std::string(path).substr(0, parts ? std::strlen(kTarget) + 5 : std::string::npos));
            }
        });
    for (auto &th : threads)
        th.join();
    std::set<std::string> all;
    size_t count = 0;
    for (const auto &names : got) {
        EXPECT_EQ(names.size(), static_cast<size_t>(kEach));
        count += names.size();
        all.insert(names.begin(), names.end());
    }
    // The set drops duplicates, so its size equals the count of 80 only if no name was given out
    // twice.
    EXPECT_EQ(all.size(), count) << "a stem or file given twice";
    EXPECT_EQ(Listing().size(), count) << "one placeholder per name";
}

TEST_F(ExportNames, SearchCountsBaseNoteAndAnnotationFiles)
{
    struct Case {
        const char *present;
        const char *asked;
        ULONG parts;
        ULONG result;
    };
    // With parts set, the first five characters must match and a B, N or A must follow; number and
    // extension do not matter, so ABCDEA0Z.XYZ blocks ABCDEB01.MDI while ABCDEX01.MDI does not.
    // Without parts the whole name must match, in either case.
    const Case cases[] = {
        {"ABCDEB07.TIF", "ABCDEB01.MDI", 1, kFound},    {"ABCDEN01.TXT", "ABCDEB01.MDI", 1, kFound},
        {"ABCDEA0Z.XYZ", "ABCDEB01.MDI", 1, kFound},    {"ABCDEB01", "ABCDEB01.MDI", 1, kFound},
        {"ABCDFB01.MDI", "ABCDEB01.MDI", 1, kNotFound}, {"ABCDEX01.MDI", "ABCDEB01.MDI", 1, kNotFound},
        {"ABCDEB07.TIF", "ABCDEB01.MDI", 0, kNotFound}, {"NAME.CIF", "name.cif", 0, kFound},
    };
    for (const Case &k : cases) {
        for (const auto &e : fs::directory_iterator(c / "EXPORT"))
            fs::remove_all(e.path());
        Touch(k.present);
        EXPECT_EQ(EM_SearchForFile(0, "C:\\EXPORT", k.asked, k.parts), k.result) << k.present << " for " << k.asked;
    }
    const ULONG missing = EM_SearchForFile(0, "C:\\NOWHERE", "A.CIF", 0);
    EXPECT_NE(missing, kFound);
    EXPECT_NE(missing, kNotFound) << "a folder that is not there is an error, not a free name";
}

TEST_F(ExportNames, DeletingTheFilesOfAListGoesOnPastAMissingOne)
{
    Touch("A01.TIF");
    Touch("A03.TIF");
    // The list starts as a null head, and its address is passed so that the first call can set it.
    // Later names go to the end, as the order check shows.
    EM_FILENODE *list = nullptr;
    for (const char *name : {"C:\\EXPORT\\A01.TIF", "C:\\EXPORT\\A02.TIF", "C:\\EXPORT\\A03.TIF"})
        ASSERT_EQ(EM_AddFileToList(&list, name), 0u);
    std::vector<std::string> order;
    for (const EM_FILENODE *n = list; n; n = n->pNext)
        order.push_back(n->szFileName);
    EXPECT_EQ(order, (std::vector<std::string>{"C:\\EXPORT\\A01.TIF", "C:\\EXPORT\\A02.TIF", "C:\\EXPORT\\A03.TIF"}));
    // A02.TIF was never created, so its deletion cannot succeed, yet the result is still 0.
    EXPECT_EQ(EM_DeleteFilesInList(0, list), 0u);
    EXPECT_TRUE(Listing().empty()) << "the third deleted after the second was missing";
    ASSERT_NE(list, nullptr) << "the list stays";
    // Deleting the files leaves the nodes in place, so the list has to be freed by a call of its
    // own; a null list is accepted.
    EXPECT_EQ(EM_FreeFileList(list), 0u);
    EXPECT_EQ(EM_FreeFileList(nullptr), 0u);
}

// ---- names without the file system ----

TEST(ExportNameParts, SuffixTakesPartLetterAndBase36Number)
{
    struct Case {
        const char *name;
        USHORT kind;
        ULONG part;
        const char *out;
    };
    const Case cases[] = {
        {"D:\\OUT\\ABCDEB01.MDI", EM_PART_NOTE, 36, "D:\\OUT\\ABCDEN10.MDI"},
        {"D:\\OUT\\ABCDEB01.MDI", EM_PART_BASE, 0, "D:\\OUT\\ABCDEB??.MDI"},
        {"D:\\OUT\\ABCDEB01.MDI", EM_PART_ANNOTATION, 1295, "D:\\OUT\\ABCDEAZZ.MDI"},
        {"D:\\OUT\\ABCDEB01.MDI", EM_PART_BASE, 1296, "D:\\OUT\\ABCDEB01.MDI"},
        {"D:\\OUT\\ABCDEB01.MDI", 2, 10, "D:\\OUT\\ABCDEB0A.MDI"},
        {"D:\\OUT\\ABCDEB01", EM_PART_NOTE, 2, "D:\\OUT\\ABCDEB01"},
        {"D:\\O.UT\\ABCDEB01", EM_PART_NOTE, 2, "D:\\O.UT\\ABCDEB01"},
        {"A.MDI", EM_PART_NOTE, 2, "A.MDI"},
    };
    for (const Case &k : cases) {
        char out[EM_FILENAME_SIZE] = {};
        EM_ChangeFileNameSuffix(k.name, k.kind, k.part, out);
        EXPECT_STREQ(out, k.out) << k.name << " kind " << k.kind << " part " << k.part;
    }
}

TEST(ExportNameParts, ExtensionIsReplacedCutOrRemoved)
{
    struct Case {
        const char *name;
        const char *ext;
        const char *out;
    };
    // An extension is cut to the dot and three characters, so .TIFF becomes .TIF, and an empty one
    // removes what was there. A dot in a folder name, as in X.Y, does not start an extension.
    const Case cases[] = {
        {"C:\\X\\ABCDEB01.MDI", ".TIF", "C:\\X\\ABCDEB01.TIF"},
        {"C:\\X\\ABCDEB01", ".TIF", "C:\\X\\ABCDEB01.TIF"},
        {"C:\\X\\ABCDEB01.MDI", "", "C:\\X\\ABCDEB01"},
        {"C:\\X\\A.MDI", ".TIFF", "C:\\X\\A.TIF"},
        {"C:\\X.Y\\A", ".TIF", "C:\\X.Y\\A.TIF"},
    };
    for (const Case &k : cases) {
        char out[EM_FILENAME_SIZE] = {};
        EM_ChangeFileNameExtension(k.name, k.ext, out);
        EXPECT_STREQ(out, k.out) << k.name << " + " << k.ext;
    }
}

TEST(ExportNameParts, NumbersFillTheirWidthOrWriteNothing)
{
    struct Case {
        ULONG value;
        USHORT radix, width;
        ULONG result;
        const char *out;
    };
    // A value that does not fit its width gives 0 and leaves the buffer alone: 100 needs three
    // decimal digits, 1296 three in base 36. Shorter values are padded with zeros on the left.
    const Case cases[] = {
        {5, 10, 2, 1, "05"},    {100, 10, 2, 0, "##"}, {99, 10, 2, 1, "99"},
        {35, 36, 2, 1, "0Z"},   {36, 36, 2, 1, "10"},  {1295, 36, 2, 1, "ZZ"},
        {1296, 36, 2, 0, "##"}, {0, 10, 3, 1, "000"},  {255, 16, 4, 1, "00FF"},
    };
    for (const Case &k : cases) {
        char out[8];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(EM_ULongToCharArray(k.value, k.radix, k.width, out), k.result) << k.value;
        // The comparison is limited to the expected length because the digits are not followed by
        // a terminator.
        EXPECT_EQ(std::string(out, std::strlen(k.out)), k.out) << k.value;
        EXPECT_EQ(out[std::strlen(k.out)], '#') << "no terminator written for " << k.value;
    }
}

TEST(ExportNameParts, ExtensionByModeKindAndContentClass)
{
    std::vector<CONTENTCLASSHANDLER> handlers(3);
    handlers[0].ulContentClassID = 1;
    std::strcpy(handlers[0].szExtension, "JPG");
    handlers[1].ulContentClassID = 2; // no extension set: the built-in one
    // The same class as the first entry with another extension: the JPG expected below shows that
    // the first match wins.
    handlers[2].ulContentClassID = 1;
    std::strcpy(handlers[2].szExtension, "PNG");
    struct Case {
        USHORT type;
        ULONG interchange, cls;
        bool withHandlers;
        const char *ext;
    };
    // Interchange mode decides first and gives .CIF for documents and folders alike; otherwise a
    // folder gives .NTE. For a document, a handler's extension comes before the built-in one, as
    // class 1 shows with .JPG against .MDI. Class 43 has no handler and falls back to the built-in
    // .TXT.
    const Case cases[] = {
        {EM_ITEM_DOCUMENT, 1, 1, true, ".CIF"},   {EM_ITEM_FOLDER, 1, 1, false, ".CIF"},
        {EM_ITEM_FOLDER, 0, 1, true, ".NTE"},     {EM_ITEM_DOCUMENT, 0, 1, false, ".MDI"},
        {EM_ITEM_DOCUMENT, 0, 1, true, ".JPG"},   {EM_ITEM_DOCUMENT, 0, 2, true, ".TIF"},
        {EM_ITEM_DOCUMENT, 0, 43, true, ".TXT"},  {EM_ITEM_DOCUMENT, 0, 400, false, ".NTE"},
        {EM_ITEM_DOCUMENT, 0, 150, false, ".WP"}, {EM_ITEM_DOCUMENT, 0, 999, false, ".KQZ"},
        {EM_ITEM_DOCUMENT, 0, 7, false, ".KQZ"},  {EM_ITEM_DOCUMENT, 0, 401, false, ".HST"},
    };
    for (const Case &k : cases) {
        char ext[EM_EXTENSION_SIZE];
        std::memset(ext, 'x', sizeof ext);
        // The count stays 3 even when the table pointer is null, so the null pointer alone must
        // turn the handler lookup off.
        EM_GetFileNameExtension(k.type, k.interchange, k.cls, k.withHandlers ? handlers.data() : nullptr,
                                static_cast<ULONG>(handlers.size()), ext);
        EXPECT_STREQ(ext, k.ext) << "type " << k.type << " class " << k.cls;
    }
}

} // namespace
