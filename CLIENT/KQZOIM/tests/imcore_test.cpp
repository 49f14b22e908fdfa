// The import manager's window-free rules: masks, what the path field's text
// means, the files list's filter, the settings record and where the dialog
// opens, and one file's course with its roll-back.
#include "imcore.h"

#include "kqzaucfrec.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kqz::im {
namespace {

// What follows the last backslash counts as a mask if it has a dot; otherwise the answer is "*.*".
// The dot in "C:\A.B\FILES" belongs to a folder and does not count, and a text without any
// backslash gives "*.*" even when it looks like a file name. The mask keeps its case.
TEST(ImportRules, MaskOfATypedPath)
{
    const std::pair<const char *, const char *> cases[] = {
        {"D:\\LETTERS\\*.TXT", "*.TXT"},
        {"C:\\DOCS\\", "*.*"},
        {"C:\\DOCS\\REPORT.DOC", "REPORT.DOC"},
        {"C:\\DOCS", "*.*"},
        {"C:\\A.B\\FILES", "*.*"},
        {"C:\\", "*.*"},
        {"C:\\IMPORT\\*.txt", "*.txt"},
        {"NOSLASH.TXT", "*.*"},
        {"C:\\a name with blanks.tif", "a name with blanks.tif"},
    };
    for (const auto &[text, mask] : cases)
        EXPECT_EQ(DetermineFileNameMask(text), mask) << text;
}

// The mask has to cover the whole name: "*.txt" refuses "letter.txt.png". A star may stand for
// nothing, a question mark takes exactly one character, and the dot is literal, so "txt" fails
// "*.txt". The exception is "*.*", which also takes "README", a name without a dot.
TEST(ImportRules, MasksMatchWithoutRegardToCase)
{
    struct Case {
        const char *mask, *name;
        bool match;
    };
    const Case cases[] = {
        {"*.txt", "letter.txt", true},
        {"*.txt", "NOTES.TXT", true},
        {"*.TXT", "notes.Txt", true},
        {"*.txt", "letter.txt.png", false},
        {"*.txt", "txt", false},
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"REPORT.DOC", "report.doc", true},
        {"REPORT.DOC", "REPORT.DOCX", false},
        {"?.tif", "a.tif", true},
        {"?.tif", "ab.tif", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*", "", true},
        {"x", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(ImportRules, PathFieldTexts)
{
    // Three characters of root and kPathMax - 3 letters make exactly kPathMax, the longest text
    // still taken as a path; the case with one more "b" is TooLong.
    const std::string longest = "C:\\" + std::string(kPathMax - 3, 'a');
    // A leading blank asks for a refresh even when a path follows it. Without one, the text counts
    // as a path once drive letter, colon and backslash are all there, so "C:DOCS\" is still Typing
    // despite its length.
    const std::pair<std::string, PathText> cases[] = {
        {" ", PathText::Refresh},
        {"  ", PathText::Refresh},
        {" C:\\", PathText::Refresh},
        {"", PathText::Typing},
        {"C", PathText::Typing},
        {"C:", PathText::Typing},
        {"C:DOCS\\", PathText::Typing},
        {"C:\\", PathText::Path},
        {"d:\\x\\*.tif", PathText::Path},
        {longest, PathText::Path},
        {longest + "b", PathText::TooLong},
    };
    for (const auto &[text, kind] : cases)
        EXPECT_EQ(ClassifyPathText(text), kind) << text;
}

// The name is compared with the last part of each selected path, whatever its folder: "scan.TIF"
// is found although it was chosen from C:\OTHER. Unlike the masks, this comparison heeds case.
TEST(ImportRules, FilesNamedInTheSelectedListAreLeftOut)
{
    const std::vector<std::string> selected = {"C:\\IMPORT\\letter.txt", "C:\\OTHER\\scan.TIF"};
    EXPECT_TRUE(NamedInSelected("letter.txt", selected));
    EXPECT_TRUE(NamedInSelected("scan.TIF", selected));
    EXPECT_FALSE(NamedInSelected("scan.tif", selected)) << "case counts";
    EXPECT_FALSE(NamedInSelected("memo.txt", selected));
    EXPECT_FALSE(NamedInSelected("memo.txt", {}));
}

TEST(ImportSettings, RecordRoundTripsAndAbsentRecordsGiveNothing)
{
    Choices c;
    c.interchange = true;
    c.contentClass = 14;
    c.addToBasket = false;
    c.basketId = "A1001001A00A00A0";
    c.path = "d:\\SCANS\\*.TIF";
    const std::vector<uint8_t> record = RecordFromChoices(c);
    ASSERT_EQ(record.size(), aucf::kImportDialogLen);
    const auto back = ChoicesFromRecord(record);
    ASSERT_TRUE(back);
    Choices want = c;
    // The drive letter comes back in upper case, so the expected value differs from what was put
    // in; the rest of the path is unchanged.
    want.path = "D:\\SCANS\\*.TIF";
    EXPECT_EQ(*back, want);

    EXPECT_FALSE(ChoicesFromRecord(std::vector<uint8_t>(aucf::kImportDialogLen, 0))) << "valid flag 0";
    // The bytes are 1 and not 0, so that the length, not a zero valid flag, is the reason for the
    // refusal.
    EXPECT_FALSE(ChoicesFromRecord(std::vector<uint8_t>(10, 1))) << "short record";
}

TEST(ImportSettings, APathLongerThanTheRecordIsNotCut)
{
    Choices c;
    // Root, run of letters and mask come to kImportDirectoryLen + 7 characters. The record must
    // stay valid all the same, with an empty path and the other choices intact.
    c.path = "C:\\" + std::string(aucf::kImportDirectoryLen, 'x') + "\\*.*";
    const auto back = ChoicesFromRecord(RecordFromChoices(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "") << "kept out whole rather than cut";
    EXPECT_EQ(back->contentClass, c.contentClass);
}

TEST(ImportSettings, WhereTheDialogOpens)
{
    const std::set<std::string> dirs = {"C:\\", "D:\\SCANS\\", "E:\\"};
    // Stands in for the disk, so no real folder is needed. Folders are asked for with their
    // trailing backslash, the form in which the set holds them.
    const auto exists = [&](const std::string &d) { return dirs.count(d) != 0; };
    struct Case {
        std::string saved;
        char first;
        std::string dir, mask;
    };
    // The first drive is 'A' in every row while "A:\" is not in the set, so the rows that fall
    // back show that "C:\" is preferred when it exists. A folder that is gone takes its mask with
    // it: "D:\GONE\*.TIF" opens with "*.*".
    const Case cases[] = {
        {"C:\\", 'A', "C:\\", "*.*"},                      // first use
        {"D:\\SCANS\\*.TIF", 'A', "D:\\SCANS\\", "*.TIF"}, // remembered
        {"D:\\SCANS\\", 'A', "D:\\SCANS\\", "*.*"},        // folder without a mask
        {"D:\\GONE\\*.TIF", 'A', "C:\\", "*.*"},           // removed since
        {"", 'A', "C:\\", "*.*"},                          // a path the record could not keep
        {"garbage", 'A', "C:\\", "*.*"},
    };
    for (const Case &c : cases) {
        const Opening o = OpeningFor(c.saved, exists, c.first);
        EXPECT_EQ(o.directory, c.dir) << c.saved;
        EXPECT_EQ(o.mask, c.mask) << c.saved;
    }
    // Without a drive C the first drive of the table stands in for it.
    const Opening o = OpeningFor(
        "Q:\\X\\", [](const std::string &d) { return d == "E:\\"; }, 'E');
    EXPECT_EQ(o.directory, "E:\\");
}

// A fake library: what was made, added and deleted.
struct Library {
    // Handed out whatever interchangeResult says, which lets a test play a reader that made some
    // items and then failed.
    std::vector<Made> interchangeItems;
    uint32_t interchangeResult = 0;
    uint32_t plainResult = 0;
    std::set<std::string> basketRefuses;
    bool stop = false;
    std::vector<std::string> added, deleted;
    int plainStores = 0, basketCalls = 0;

    // The callbacks hold a pointer to this Library, so it must outlive the FileCalls returned.
    // Results and refusals are read at the time of each call, not when Calls runs.
    FileCalls Calls()
    {
        FileCalls c;
        c.importInterchange = [this](const std::string &, std::vector<Made> *made) {
            *made = interchangeItems;
            return interchangeResult;
        };
        c.storePlain = [this](const std::string &, std::string *id) {
            // Failed attempts are counted too, but leave *id unset. In a new Library the first
            // document is therefore "DOC1", the id the tables below rely on.
            ++plainStores;
            if (plainResult != 0)
                return plainResult;
            *id = "DOC" + std::to_string(plainStores);
            return 0u;
        };
        c.addToBasket = [this](const std::string &id) -> uint32_t {
            // Counted before the refusal, so a refused add shows as one call with nothing in
            // added.
            ++basketCalls;
            if (basketRefuses.count(id))
                return 8472;
            added.push_back(id);
            return 0;
        };
        // Leaves added alone: an item that went into the basket and was then rolled back appears
        // in both lists.
        c.deleteItem = [this](const std::string &id) { deleted.push_back(id); };
        c.stopped = [this] { return stop; };
        return c;
    }
};

TEST(ImportFileCourse, PlainFiles)
{
    struct Case {
        const char *name;
        bool toBasket;
        uint32_t storeResult;
        bool basketRefuses, stop;
        uint32_t result;
        std::vector<std::string> added, deleted;
        int basketCalls;
    };
    // A failed store returns its own code and never reaches the basket. A stop is not an error:
    // the result stays 0, yet DOC1, already in the basket, is deleted again.
    const Case cases[] = {
        {"into the basket", true, 0, false, false, 0, {"DOC1"}, {}, 1},
        {"no work basket makes no basket call", false, 0, false, false, 0, {}, {}, 0},
        {"a store that fails leaves nothing to undo", true, 6073, false, false, 6073, {}, {}, 0},
        {"a refused basket add deletes the document", true, 0, true, false, 8472, {}, {"DOC1"}, 1},
        {"a stop during the file deletes what it made", true, 0, false, true, 0, {"DOC1"}, {"DOC1"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new Library for each row starts the ids at DOC1 again and keeps one row's calls out of
        // the next.
        Library lib;
        lib.plainResult = c.storeResult;
        lib.stop = c.stop;
        if (c.basketRefuses)
            lib.basketRefuses = {"DOC1"};
        EXPECT_EQ(ImportFile(lib.Calls(), "C:\\IMPORT\\a.txt", false, c.toBasket), c.result);
        EXPECT_EQ(lib.added, c.added);
        EXPECT_EQ(lib.deleted, c.deleted);
        EXPECT_EQ(lib.basketCalls, c.basketCalls);
    }
}

// An interchange file of a folder with two documents and one more document.
TEST(ImportFileCourse, InterchangeFolderCase)
{
    // The second string names the item that holds this one; empty means top level.
    const std::vector<Made> items = {{"FOLDER", ""}, {"INSIDE1", "FOLDER"}, {"INSIDE2", "FOLDER"}, {"FURTHER", ""}};
    {
        Library lib;
        lib.interchangeItems = items;
        EXPECT_EQ(ImportFile(lib.Calls(), "C:\\X.CIF", true, true), 0u);
        EXPECT_EQ(lib.added, (std::vector<std::string>{"FOLDER", "FURTHER"})) << "only the top-level items";
        EXPECT_TRUE(lib.deleted.empty());
    }
    {
        Library lib;
        lib.interchangeItems = items;
        // FOLDER goes in first, then FURTHER is refused and its 8472 becomes the result. The
        // roll-back runs backwards over the top-level items, the refused one included.
        lib.basketRefuses = {"FURTHER"};
        EXPECT_EQ(ImportFile(lib.Calls(), "C:\\X.CIF", true, true), 8472u);
        EXPECT_EQ(lib.added, (std::vector<std::string>{"FOLDER"}));
        EXPECT_EQ(lib.deleted, (std::vector<std::string>{"FURTHER", "FOLDER"}))
            << "the further document and the folder, not the documents inside it";
    }
    {
        // A damaged file leaves nothing of what the reader made before it.
        Library lib;
        // Here the reader itself fails, and the roll-back differs from the one after a refused
        // basket: every item made is deleted, contained ones too, last made first, so INSIDE1 goes
        // before the folder that holds it.
        lib.interchangeItems = {{"FOLDER", ""}, {"INSIDE1", "FOLDER"}};
        lib.interchangeResult = 9409;
        EXPECT_EQ(ImportFile(lib.Calls(), "C:\\BAD.CIF", true, true), 9409u);
        EXPECT_EQ(lib.deleted, (std::vector<std::string>{"INSIDE1", "FOLDER"}));
        EXPECT_EQ(lib.basketCalls, 0);
    }
}

} // namespace
} // namespace kqz::im
