// The writer: the golden files byte for byte from their records, its order
// checks and limits, and its temporary unit file.
#include "cif_testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace ciftest;

namespace {

// One open writer over a file in a scratch root, closed and freed at the end.
class CifWriter : public ::testing::Test {
protected:
    // KQZROOT points at the scratch root, so the temporary unit files land in its WORK folder and
    // go away with it.
    void SetUp() override
    {
        setenv("KQZROOT", dir.path.c_str(), 1);
        cif = dir.path / "out.cif";
    }
    void TearDown() override
    {
        // A context whose file is not open has lDepth -1, and a failed open can leave one behind;
        // closing is tried only from 0 up. The block itself is freed either way, since closing
        // does not free it.
        if (ctx && ctx->lDepth >= 0)
            Qx3CloseExportCIF(ctx, &rc);
        std::free(ctx);
        unsetenv("KQZROOT");
    }
    LONG Open(ULONG ccsid = 850, const char *lang = nullptr, const char *const texts[4] = nullptr, ULONG nAttr = 0,
              ULONG nClass = 0, const CIFATTRDEFSTRUCT *attrs = nullptr, const CIFCLASSDEFSTRUCT *classes = nullptr)
    {
        const char *const none[4] = {nullptr, nullptr, nullptr, nullptr};
        const char *const *t = texts ? texts : none;
        const LONG r =
            Qx3OpenExportCIF(cif.c_str(), ccsid, lang, t[0], t[1], t[2], t[3], nAttr, nClass, attrs, classes, &rc);
        // ctx is set whatever the result, because a failed open may still hand back a context to
        // free. The block it held before is not freed here, so a test that opens again after a
        // successful open frees the old one first.
        ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
        return r;
    }
    // Pairs each count with its array for the tests; the call itself wants both counts first and
    // then both arrays.
    LONG Item(USHORT kind, ULONG nNotes = 0, const CIUNOTESTRUCT *notes = nullptr, ULONG nAttrs = 0,
              const CIFATTRVALSTRUCT *attrs = nullptr)
    {
        return Qx3InsExportItem(ctx, kind, nNotes, nAttrs, notes, attrs, &rc);
    }
    LONG End() { return Qx3EndExportItem(ctx, &rc); }
    // The writer takes a part as a path, not as bytes, so the contents go into a scratch file
    // first. The running number gives each part a file of its own.
    LONG Part(ULONG mode, const std::string &bytes, ULONG nAttrs = 0, const CIFATTRVALSTRUCT *attrs = nullptr)
    {
        const std::filesystem::path p = dir.path / ("part" + std::to_string(++parts));
        WriteFile(p, bytes);
        return Qx3InsExportObject(ctx, mode, nAttrs, attrs, p.c_str(), &rc);
    }
    // Closes the unit and the file; the file's bytes.
    std::string Finish()
    {
        // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(Qx3CloseExportCIU(ctx, &rc), 0);
        EXPECT_EQ(Qx3CloseExportCIF(ctx, &rc), 0);
        return ReadFile(cif);
    }
    // The member hides the test kit's function of the same name, hence the qualified call.
    std::string Golden(const char *name) { return ReadFile(ciftest::Golden(std::string(name) + ".cif")); }

    TempDir dir;
    std::filesystem::path cif;
    // Shared by all calls of a test, so a result such as the item number in ulParam1 has to be
    // read before the next call.
    RCSTRUCT rc{};
    CIFCONTEXT *ctx = nullptr;
    int parts = 0;
};

char *Text(const char *s)
{
    return const_cast<char *>(s);
}

// The document is inserted before the folder is ended, which nests it. The first End closes the
// document, the second the folder.
TEST_F(CifWriter, MinimalFileWithDefaultsIsTheGoldenFile)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_FOLDER), 0);
    // A successful insert returns the new item's number, counted from 1; a later duplicate refers
    // to the item by it.
    EXPECT_EQ(rc.ulParam1, 1u);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    EXPECT_EQ(rc.ulParam1, 2u);
    ASSERT_EQ(End(), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Finish(), Golden("minimal"));
}

// Covers two attribute definitions, one without a description, and a class that uses them.
// Attribute 13 is optional in the class but has no definition among attrs, and the open still
// accepts it.
TEST_F(CifWriter, HeaderDefinitionsAreTheGoldenFile)
{
    const CIFATTRDEFSTRUCT attrs[] = {{11, 4, Text("ACCOUNT"), Text("Account number")}, {12, 2, Text("NAME"), nullptr}};
    CIFCLASSDEFSTRUCT cls{};
    cls.usClassId = 5;
    cls.pszName = Text("W2 FORMS");
    cls.pszDescription = Text("Tax forms");
    cls.ulRequired = 2;
    cls.ausRequired[0] = 11;
    cls.ausRequired[1] = 12;
    cls.ulOptional = 1;
    cls.ausOptional[0] = 13;
    ASSERT_EQ(Open(850, "ENU", nullptr, 2, 1, attrs, &cls), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Finish(), Golden("header_defs"));
}

TEST_F(CifWriter, NotesAndValuesAreTheGoldenFile)
{
    // Zeroed so that the second note, given only a user, has an empty time stamp, no description
    // and no content.
    CIUNOTESTRUCT notes[2] = {};
    std::strcpy(notes[0].szTimestamp, "2026-12-19-10.30.00.000000");
    notes[0].pszUserId = Text("ALICE");
    notes[0].pszDescription = Text("memo");
    notes[0].pContent = Text("Hello");
    notes[0].ulContentLength = 5;
    notes[1].pszUserId = Text("BOB");
    uint16_t v14 = 500, v1000 = 1000;
    uint8_t v6 = 7;
    const CIFATTRVALSTRUCT attrs[] = {
        Sys(14, &v14, 2),        Sys(6, &v6, 1),
        Sys(3, Text("W2 A"), 4), Sys(5, Text("2026-12-19-10.30.00.000000"), 26),
        User(11, 4, &v1000, 2),  User(12, 2, Text("Smith"), 5),
    };
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT, 2, notes, 6, attrs), 0);
    ASSERT_EQ(End(), 0);
    const std::string file = Finish();
    EXPECT_EQ(file, Golden("notes_attrs"));
    // The user attribute 11 on its own: 80 02 00 0B is its id in two bytes, 81 02 03 E8 the value
    // 1000 with the high byte first, whatever the order in memory, and 00 00 ends the element
    // opened by 30 80.
    EXPECT_NE(file.find(Bytes({0x30, 0x80, 0x80, 0x02, 0x00, 0x0B, 0x81, 0x02, 0x03, 0xE8, 0x00, 0x00})),
              std::string::npos);
}

// Both parts are inserted between one Item and its End, so the second finds the wrapper already
// open. Their attribute 6 differs, 1 and 2, which keeps them apart in the file.
TEST_F(CifWriter, WrappedPartsOpenTheWrapperOnceAndAreTheGoldenFile)
{
    uint8_t one = 1, two = 2;
    const CIFATTRVALSTRUCT a1 = Sys(6, &one, 1), a2 = Sys(6, &two, 1);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    ASSERT_EQ(Part(CIF_PART_WRAPPED, "abc", 1, &a1), 0);
    ASSERT_EQ(Part(CIF_PART_WRAPPED, "defg", 1, &a2), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Finish(), Golden("wrapped"));
}

// The first folder is item 1, its document 2 and the second folder 3, so the duplicate with number
// 2 puts the document into the second folder as well. A duplicate opens nothing: the one End after
// it closes the folder.
TEST_F(CifWriter, DuplicateInsideAFolderIsTheGoldenFile)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_FOLDER), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    ASSERT_EQ(End(), 0);
    ASSERT_EQ(End(), 0);
    ASSERT_EQ(Item(CIF_KIND_FOLDER), 0);
    ASSERT_EQ(Qx3InsExportDuplicate(ctx, 2, &rc), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Finish(), Golden("duplicate"));
}

// 127 is the largest length that fits in one byte with the top bit clear. From 128 on the first
// byte only tells how many length bytes follow, as 82 and 84 do in the test of the part sizes.
TEST_F(CifWriter, TextsOf127And128BytesAreTheGoldenFile)
{
    std::string s127;
    for (int i = 0; i < 127; ++i)
        s127.push_back(static_cast<char>('A' + i % 26));
    std::string s128 = s127 + "Z";
    const CIFATTRVALSTRUCT attrs[] = {Sys(3, s127.data(), 127), Sys(7, s128.data(), 128)};
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT, 0, nullptr, 2, attrs), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Finish(), Golden("texts"));
}

TEST_F(CifWriter, PartsOfEverySizeBoundaryAreTheGoldenFile)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    for (size_t n : {0u, 10u, 65534u, 65535u}) {
        std::string bytes;
        // The step 7 is odd, so 256 bytes in a row are all different and a lost or shifted block
        // shows. The size sets the first byte: 10 for the part of 10 bytes, 254 and 255 for the
        // two large ones.
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<char>((i * 7 + n) & 255));
        ASSERT_EQ(Part(CIF_PART_SINGLE, bytes), 0);
    }
    ASSERT_EQ(End(), 0);
    const std::string file = Finish();
    EXPECT_EQ(file, Golden("parts"));
    // An empty part is still written as a part, with a length of zero in the two-byte form and
    // then its end.
    EXPECT_NE(file.find(Bytes({0xA0, 0x80, 0x04, 0x82, 0x00, 0x00, 0x00, 0x00})), std::string::npos);
    // 65534 is the last size with a two-byte length. 65535 would fit in two bytes too, but the
    // format goes over to four there, as the next check shows.
    EXPECT_NE(file.find(Bytes({0x04, 0x82, 0xFF, 0xFE})), std::string::npos);
    EXPECT_NE(file.find(Bytes({0x04, 0x84, 0x00, 0x00, 0xFF, 0xFF})), std::string::npos);
}

TEST_F(CifWriter, TextsAreWrittenInTheFilesCodePage)
{
    const char *const texts[4] = {"Bücher", "Größe", "Café", "Señor"};
    for (ULONG page : {850u, 500u}) {
        SCOPED_TRACE(page);
        // The length counts the caller's UTF-8 bytes before conversion: six characters, of which
        // the sharp s takes two bytes, make 7. In either code page of the loop the text is one
        // byte shorter.
        const CIFATTRVALSTRUCT attr = Sys(3, Text("Straße"), 7);
        ASSERT_EQ(Open(page, "DEU", texts), 0);
        ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
        ASSERT_EQ(Item(CIF_KIND_DOCUMENT, 0, nullptr, 1, &attr), 0);
        ASSERT_EQ(End(), 0);
        EXPECT_EQ(Finish(), Golden(page == 850 ? "cp850" : "cp500"));
        // The next pass opens the same path again and overwrites ctx, so this context is freed
        // now; the null keeps TearDown from freeing it twice if that pass stops early.
        std::free(ctx);
        ctx = nullptr;
    }
}

TEST_F(CifWriter, HeaderDefaultsAndAbsentSets)
{
    ASSERT_EQ(
        Qx3OpenExportCIF(cif.c_str(), 37, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &rc), 0);
    ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &rc), 0);
    // Keeps the bytes of the first file, since the second open below writes over the same path.
    // The check of the tail at the end still refers to this copy.
    const std::string file = ReadFile(cif);
    EXPECT_NE(file.find(Bytes({0x42, 0x01, 37})), std::string::npos) << "a CCSID below 256 takes one byte";
    std::free(ctx);
    ctx = nullptr;
    ASSERT_EQ(Open(0), 0);
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &rc), 0);
    // 04 B8 is 1208, the CCSID of UTF-8. It is above 255 and so takes two bytes, where 37 took
    // one.
    EXPECT_EQ(ReadFile(cif).substr(6, 4), Bytes({0x42, 0x02, 0x04, 0xB8})) << "no CCSID given: the process's, UTF-8";
    const std::string tail = Bytes({0xA4, 0x80, 0x00, 0x00, 0x31, 0x80, 0x00, 0x00});
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << "an empty A4, no A5, the set of units and its end";
}

TEST_F(CifWriter, CallsOutOfOrderAreRefused)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    // No item is open yet, so a part has no document to go to and End has nothing to close; each
    // case has its own code.
    EXPECT_EQ(Part(CIF_PART_SINGLE, "x"), CIF_RC_NO_DOCUMENT);
    EXPECT_EQ(End(), CIF_RC_NO_ITEM);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    EXPECT_EQ(Item(CIF_KIND_DOCUMENT), CIF_RC_DOC_IN_DOC);
    // A document is open here, yet the answer is about the unknown kind and not about the nesting:
    // the kind is judged first.
    EXPECT_EQ(Item(3), CIF_RC_INVALID);
    EXPECT_EQ(Qx3InsExportObject(ctx, CIF_PART_SINGLE, 0, nullptr, (dir.path / "none").c_str(), &rc), CIF_RC_FILE);
    // The document can still be ended, so none of the refused calls above closed it or opened
    // another item.
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Qx3OpenExportCIU(ctx, &rc), CIF_RC_ITEMS_OPEN) << "the unit is still open";
}

// Closing the unit succeeds although the folder is open; the fault is reported only when the file
// closes. The last bytes are the folder, its number 1 and the start of its contents, then a single
// end pair where a complete file would have one for each open level.
TEST_F(CifWriter, ClosingWithAFolderOpenLeavesTheFileWithoutItsEnd)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_FOLDER), 0);
    ASSERT_EQ(Qx3CloseExportCIU(ctx, &rc), 0);
    EXPECT_EQ(Qx3CloseExportCIF(ctx, &rc), CIF_RC_ITEMS_OPEN);
    const std::string file = ReadFile(cif);
    // The unit ends with its own pair after the folder's opened contents.
    EXPECT_EQ(file.substr(file.size() - 9), Bytes({0x65, 0x80, 0x44, 0x01, 0x01, 0x31, 0x80, 0x00, 0x00}));
    // The close that answered ITEMS_OPEN has closed the file all the same, so a second one finds
    // nothing open.
    EXPECT_EQ(Qx3CloseExportCIF(ctx, &rc), CIF_RC_NOT_OPEN);
}

TEST_F(CifWriter, TwoUnitsEndWithTheSecondUnitsPairAndOneMore)
{
    ASSERT_EQ(Open(), 0);
    for (int unit = 0; unit < 2; ++unit) {
        ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
        ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
        ASSERT_EQ(End(), 0);
        ASSERT_EQ(Qx3CloseExportCIU(ctx, &rc), 0);
    }
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &rc), 0);
    const std::string file = ReadFile(cif);
    // The second unit's document has number 2: items are numbered through the whole file, not anew
    // in each unit. The three end pairs belong to the document, its unit and the set of units.
    EXPECT_EQ(file.substr(file.size() - 11), Bytes({0x67, 0x80, 0x44, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(CifWriter, NumbersAboveOneByteTakeTwo)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
        ASSERT_EQ(End(), 0);
    }
    ASSERT_EQ(Qx3InsExportDuplicate(ctx, 300, &rc), 0);
    const std::string file = Finish();
    // Item 255 is the last with a one-byte number, FF. Item 256 follows with 02 01 00, and the
    // duplicate's reference to 300 is 01 2C.
    EXPECT_NE(file.find(Bytes({0x67, 0x80, 0x44, 0x01, 0xFF, 0x00, 0x00})), std::string::npos);
    EXPECT_NE(file.find(Bytes({0x67, 0x80, 0x44, 0x02, 0x01, 0x00, 0x00, 0x00})), std::string::npos);
    EXPECT_NE(file.find(Bytes({0x33, 0x02, 0x01, 0x2C})), std::string::npos);
    const ReadResult r = ReadAll(cif);
    ASSERT_EQ(r.unitRc, 0);
    ASSERT_EQ(r.units.size(), 1u);
    // The reader shows a duplicate as an item of kind 0 that carries the number of the item it
    // repeats.
    EXPECT_NE(r.units[0].find("item parent 0 number 300 kind 0"), std::string::npos);
}

// Signed integers travel as two's complement in their width.
TEST_F(CifWriter, NegativeIntegersRoundTripInTheirWidth)
{
    int16_t minus5 = -5;
    int32_t minusBig = -70000;
    const CIFATTRVALSTRUCT attrs[] = {Sys(14, &minus5, 2), Sys(0, &minusBig, 4), User(9, 4, &minus5, 2)};
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT, 0, nullptr, 3, attrs), 0);
    ASSERT_EQ(End(), 0);
    const std::string file = Finish();
    // -5 in two bytes is FF FB and -70000 in four is FF FE EE 90, since 4294967296 - 70000 =
    // 4294897296.
    EXPECT_NE(file.find(Bytes({0x4B, 0x01, 14, 0x02, 0x02, 0xFF, 0xFB})), std::string::npos);
    EXPECT_NE(file.find(Bytes({0x4B, 0x01, 0, 0x02, 0x04, 0xFF, 0xFE, 0xEE, 0x90})), std::string::npos);
    EXPECT_NE(file.find(Bytes({0x80, 0x02, 0x00, 0x09, 0x81, 0x02, 0xFF, 0xFB})), std::string::npos);
    const ReadResult r = ReadAll(cif);
    ASSERT_EQ(r.units.size(), 1u);
    // The reader gives the system values back unsigned, -5 as 65536 - 5 = 65531, and the user
    // value as hex digits. Whoever needs the sign has to take it from the width.
    EXPECT_NE(r.units[0].find(" sys 14 len 2 = 65531\n sys 0 len 4 = 4294897296\n user 9 len 2 = FFFB\n"),
              std::string::npos)
        << r.units[0];
}

TEST_F(CifWriter, ValuesTheFileCannotCarryAreRefused)
{
    uint8_t b = 1;
    uint32_t three = 3;
    const CIFATTRVALSTRUCT set = Sys(200, &b, 1), okvc = Sys(3, Text("kept"), 4);
    const CIFATTRVALSTRUCT setThenText[] = {set, okvc};
    const CIFATTRVALSTRUCT userDate = User(1, 7, Text("2026-01-01"), 10);
    const CIFATTRVALSTRUCT badWidth = Sys(14, &three, 3);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    // These two refusals open no item and use up no number: the document written after them is
    // still number 1 in the check below.
    EXPECT_EQ(Item(CIF_KIND_DOCUMENT, 0, nullptr, 1, &userDate), CIF_RC_TYPE);
    EXPECT_EQ(Item(CIF_KIND_DOCUMENT, 0, nullptr, 1, &badWidth), CIF_RC_INVALID);
    // A value of type SET is left out; the rest of the item is written.
    EXPECT_EQ(Item(CIF_KIND_DOCUMENT, 0, nullptr, 2, setThenText), CIF_RC_INVALID);
    // The call before answered INVALID but did open the document, unlike the two refusals above
    // it, so this End is needed and succeeds.
    ASSERT_EQ(End(), 0);
    Finish();
    const ReadResult r = ReadAll(cif);
    ASSERT_EQ(r.unitRc, 0);
    ASSERT_EQ(r.units.size(), 1u);
    EXPECT_NE(r.units[0].find("item parent 0 number 1 kind 1 notes 0 attrs 1 parts 0\n sys 3 len 4 = 'kept'"),
              std::string::npos)
        << r.units[0];
}

TEST_F(CifWriter, LimitsAreRefusedBeforeAnythingIsWritten)
{
    CIFCLASSDEFSTRUCT cls{};
    cls.ulRequired = CIF_MAX_CLASS_ATTRS + 1;
    EXPECT_EQ(Open(850, nullptr, nullptr, 0, 1, nullptr, &cls), CIF_RC_LIMIT);
    // One letter too many: the codes the other tests pass, ENU and DEU, have three.
    EXPECT_EQ(Open(850, "ENGL"), CIF_RC_LIMIT);
    const std::vector<CIFATTRDEFSTRUCT> defs(CIF_MAX_ATTR_DEFS + 1);
    EXPECT_EQ(Open(850, nullptr, nullptr, CIF_MAX_ATTR_DEFS + 1, 0, defs.data(), nullptr), CIF_RC_LIMIT);
    EXPECT_EQ(Open(850, nullptr, nullptr, 1, 0, nullptr, nullptr), CIF_RC_INVALID);
    // The refused opens did not even create the file, so their limits are checked before the path
    // is touched.
    EXPECT_FALSE(std::filesystem::exists(cif));
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    for (ULONG i = 0; i < CIF_MAX_NESTING; ++i)
        ASSERT_EQ(Item(CIF_KIND_FOLDER), 0);
    // The limit on nesting counts folders. The refused one leaves the depth as it was, and a
    // document still fits into the innermost folder.
    EXPECT_EQ(Item(CIF_KIND_FOLDER), CIF_RC_LIMIT);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0) << "a document inside 40 folders";
    std::vector<CIUNOTESTRUCT> notes(CIF_MAX_NOTES + 1);
    // The document has to end before the check of the notes, or the next insert could be refused
    // for a document inside a document instead.
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(Item(CIF_KIND_DOCUMENT, CIF_MAX_NOTES + 1, notes.data()), CIF_RC_LIMIT);
    for (ULONG i = 0; i < CIF_MAX_NESTING; ++i)
        ASSERT_EQ(End(), 0);
    // The folders and the one document already make CIF_MAX_NESTING + 1 elements; refused items do
    // not count. The loop fills the unit to exactly CIF_MAX_ELEMENTS, so the next duplicate is the
    // first one too many.
    for (ULONG i = CIF_MAX_NESTING + 1; i < CIF_MAX_ELEMENTS; ++i)
        ASSERT_EQ(Qx3InsExportDuplicate(ctx, 1, &rc), 0);
    EXPECT_EQ(Qx3InsExportDuplicate(ctx, 1, &rc), CIF_RC_LIMIT);
    Finish();
    const ReadResult r = ReadAll(cif);
    EXPECT_EQ(r.unitRc, 0) << "the reader reads what the writer let through";
}

TEST_F(CifWriter, UnitsGoThroughAnOwnerOnlyTemporaryFileThatIsRemoved)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    // A copy, because the name is still needed after the unit has closed and the context has moved
    // on to the next one.
    const std::filesystem::path temp = ctx->szTempName;
    EXPECT_EQ(temp.parent_path(), dir.path / "WORK");
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A long unit, then a short one written over it: the file gets only
    // the short unit's own bytes.
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    ASSERT_EQ(Part(CIF_PART_SINGLE, std::string(5000, 'x')), 0);
    ASSERT_EQ(End(), 0);
    ASSERT_EQ(Qx3CloseExportCIU(ctx, &rc), 0);
    EXPECT_FALSE(std::filesystem::exists(temp)) << "removed when the unit closes";
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    ASSERT_EQ(Part(CIF_PART_SINGLE, "yyy"), 0);
    ASSERT_EQ(End(), 0);
    const std::string file = Finish();
    // One x more would mean that bytes of the long unit were copied again behind the short one.
    EXPECT_EQ(std::count(file.begin(), file.end(), 'x'), 5000);
    const std::string tail = Bytes({0x04, 0x82, 0x00, 0x03}) + "yyy" + std::string(8, '\0');
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail)
        << "the part's, the document's, the unit's, the file's ends";
    const ReadResult r = ReadAll(cif);
    EXPECT_EQ(r.unitRc, 0);
    EXPECT_EQ(r.units.size(), 2u);
    // A unit left open when the file closes is removed as well.
    std::free(ctx);
    ctx = nullptr;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    const std::filesystem::path second = ctx->szTempName;
    ASSERT_TRUE(std::filesystem::exists(second));
    // The unit left open makes the close fail, but its temporary file is removed all the same.
    EXPECT_EQ(Qx3CloseExportCIF(ctx, &rc), CIF_RC_ITEMS_OPEN);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "WORK"));
}

TEST_F(CifWriter, AContentFileBeyondFourGigabytesIsRefusedBeforeItIsWritten)
{
    const std::filesystem::path big = dir.path / "big";
    WriteFile(big, "");
    // 0x100000000 is one more than FF FF FF FF, the largest length that four bytes can hold.
    std::filesystem::resize_file(big, 0x100000000ull); // sparse
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    EXPECT_EQ(Qx3InsExportObject(ctx, CIF_PART_SINGLE, 0, nullptr, big.c_str(), &rc), CIF_RC_LIMIT);
    // The refused part leaves the document open and intact, so the file can be completed and read
    // back.
    ASSERT_EQ(End(), 0);
    const std::string file = Finish();
    EXPECT_EQ(file.find(Bytes({0xA0, 0x80})), std::string::npos) << "nothing of the part was written";
    EXPECT_EQ(ReadAll(cif).unitRc, 0);
}

TEST_F(CifWriter, AWriteThatFailsIsReportedAtTheLatestWhenTheFileCloses)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // On Linux this device opens normally and fails each write with "no space left", so the error
    // cannot show before buffered bytes are really written.
    cif = "/dev/full";
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
    ASSERT_EQ(Item(CIF_KIND_DOCUMENT), 0);
    // Succeeds because the part goes to the unit's temporary file under WORK. Its 100000 bytes
    // reach the full device only when the unit is copied at its close.
    ASSERT_EQ(Part(CIF_PART_SINGLE, std::string(100000, 'x')), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Qx3CloseExportCIU(ctx, &rc), CIF_RC_WRITE) << "the unit does not fit";
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(CIF_RC_WRITE));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "WORK")) << "the unit's temporary file is gone";
    // The failure sticks: closing the file reports it again, even for a caller who ignored the
    // result of the unit's close.
    EXPECT_EQ(Qx3CloseExportCIF(ctx, &rc), CIF_RC_WRITE);
}

TEST_F(CifWriter, AUnitWithoutATemporaryFileLeavesNoStartInTheFile)
{
    ASSERT_EQ(Open(), 0);
    WriteFile(dir.path / "notafolder", "");
    // The root is looked up when a unit opens, not when the file does, so the change takes effect
    // here. A plain file as root leaves no place for a WORK folder.
    setenv("KQZROOT", (dir.path / "notafolder").c_str(), 1);
    EXPECT_EQ(Qx3OpenExportCIU(ctx, &rc), CIF_RC_FILE);
    setenv("KQZROOT", dir.path.c_str(), 1);
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &rc), 0);
    const std::string file = ReadFile(cif);
    // An empty set of units and its end: the failed unit wrote nothing and does not count as open,
    // so the close above succeeds.
    EXPECT_EQ(file.substr(file.size() - 4), Bytes({0x31, 0x80, 0x00, 0x00}));
}

// Two kinds of failed open: an empty name yields no context at all, while a path that cannot be
// created yields one with lDepth -1 that the caller must free. Calls on that context answer
// NOT_OPEN, as does ending an item on a null one.
TEST_F(CifWriter, CallsWithoutAnOpenFileAreRefused)
{
    EXPECT_EQ(Qx3OpenExportCIF("", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &rc),
              CIF_RC_NO_NAME);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(Qx3OpenExportCIF((dir.path / "no/such/dir.cif").c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               0, 0, nullptr, nullptr, &rc),
              CIF_RC_FILE);
    ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    ASSERT_NE(ctx, nullptr) << "the context comes back to be freed";
    EXPECT_EQ(ctx->lDepth, -1);
    EXPECT_EQ(Qx3OpenExportCIU(ctx, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Item(CIF_KIND_FOLDER), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3InsExportDuplicate(ctx, 1, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(End(), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3CloseExportCIU(ctx, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3CloseExportCIF(ctx, &rc), CIF_RC_NOT_OPEN);
    EXPECT_EQ(Qx3EndExportItem(nullptr, &rc), CIF_RC_NOT_OPEN);
}

} // namespace
