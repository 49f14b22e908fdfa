/*
 * Items through the entries on a broker over a copy of the sample library:
 * files filed as documents and written back, check-in and check-out,
 * deletion and the change of an item's index class.
 */
#include "wfsystem.h"

#include "kqz/bytes.h"

#include <cstring>

namespace kqz::syskit {
namespace {

// Both helpers use EXPECT checks because gtest's ASSERT macros return without a value and so
// cannot stand in a function that returns a string. After a failure a test therefore goes on with
// whatever id or class name came back.
class Items : public WorkflowSystem {
protected:
    // A text document of the letters class filed from a file: its id.
    std::string Letter(const std::string &bytes)
    {
        // Letters requires a Sender: the import and re-index tests get 933 without one. The pair
        // is therefore sent with each document filed here.
        const QHLATTRPAIR sender{"Sender", "Harbour office"};
        char id[QHL_ID_SIZE] = "";
        EXPECT_EQ(QHLIMPORTDOCOBJ(File("letter.txt", bytes).c_str(), "TEXT", "Letters", 1, &sender, id), 0u) << Log();
        EXPECT_EQ(std::strlen(id), QHL_ID_LEN);
        return id;
    }
    // The index class the library holds the item in now.
    std::string ClassOf(const std::string &id)
    {
        // Starting from null lets a failed call give an empty class name, which then fails the
        // caller's comparison instead of reading through a bad pointer.
        void *pb = nullptr;
        EXPECT_EQ(QHLLISTITEMINFO(id.c_str(), &pb), 0u) << Log();
        // The name is copied into a string before the block is freed, since szIndexClass lies
        // inside that block.
        const std::string cls = pb ? static_cast<const QHLITEMINFO *>(pb)->szIndexClass : "";
        if (pb)
            QHLFREEITEMINFO(pb);
        return cls;
    }
};

// A row owns its names and values as strings. The pairs handed to the entry are built from them
// inside the loop and hold only pointers.
struct ImportCase {
    const char *name;
    std::string file;
    const char *contentClass;
    std::string indexClass;
    std::vector<std::pair<std::string, std::string>> pairs;
    uint32_t rc;
    bool creates; // the library was asked to create an item
};

// A refused row must leave two traces: an empty id and no new create line in the log. The first
// row sends an attribute that no class check could accept and still succeeds, because without an
// index class the pairs are dropped; the log line with 0 attributes confirms it.
TEST_F(Items, ImportChecksEverythingBeforeCreating)
{
    const std::string there = File("there.txt", "filed bytes\n");
    const std::string missing = system_.root() + "/missing.txt";
    const ImportCase cases[] = {
        {"no class: class 6, the pairs are not sent", there, "TEXT", "", {{"Nope", "x"}}, 0, true},
        {"a class with its required value", there, "TEXT", "Letters", {{"Sender", "Quay"}}, 0, true},
        {"a file that does not exist", missing, "TEXT", "Letters", {{"Sender", "Quay"}}, WF_RC_NO_FILE, false},
        {"a required value missing", there, "TEXT", "Letters", {}, 933, false},
        {"an attribute the class lacks", there, "TEXT", "Letters", {{"Sender", "a"}, {"Nope", "b"}}, 906, false},
        {"no such index class", there, "TEXT", "Lettres", {}, 905, false},
        {"no such content class", there, "NOSUCH", "", {}, 921, false},
        {"content classes compare exactly", there, "text", "", {}, 921, false},
        {"a content class of 9 characters", there, "TEXTTEXTT", "", {}, 923, false},
        {"no content class", there, "", "", {}, 923, false},
        {"no file name", "", "TEXT", "", {}, 922, false},
        {"a file name of 253 characters", std::string(253, 'f'), "TEXT", "", {}, 922, false},
        {"a class name of 33 characters", there, "TEXT", std::string(33, 'C'), {}, 901, false},
    };
    for (const ImportCase &c : cases) {
        // The log keeps the lines of earlier rows, so a creation shows as a rise over this number
        // and not as a fixed count.
        const size_t before = Count("IMPORTDOCSRV(ZarUdiCreateItem)");
        std::vector<QHLATTRPAIR> pairs;
        // The structured binding refers to the strings in the table, which outlive the call, so
        // the pointers stay valid while the entry reads them.
        for (auto &[n, v] : c.pairs)
            pairs.push_back({n.c_str(), v.c_str()});
        // The non-empty start value makes the length check below meaningful: a refused import has
        // to clear the id, not just leave it alone.
        char id[QHL_ID_SIZE] = "x";
        EXPECT_EQ(QHLIMPORTDOCOBJ(c.file.c_str(), c.contentClass, c.indexClass.c_str(),
                                  static_cast<uint16_t>(pairs.size()), pairs.data(), id),
                  c.rc)
            << c.name << "\n"
            << Log();
        EXPECT_EQ(std::strlen(id), c.rc == 0 ? QHL_ID_LEN : 0u) << c.name;
        EXPECT_EQ(Count("IMPORTDOCSRV(ZarUdiCreateItem)") > before, c.creates) << c.name;
    }
    // The missing file is the one WF_RC_NO_FILE row, and this line shows that the service itself
    // tried to open it. The other refusals come back with different codes.
    EXPECT_NE(Log().find("IMPORTDOCSRV();Exit - Could not open import file"), std::string::npos);
    EXPECT_NE(Log().find("Entry - IndexClass [], # of Attributes [0]."), std::string::npos);
    // The file and content class are good here, but there is no cell to receive the id, and the
    // entry answers with a code instead of writing through null.
    EXPECT_EQ(QHLIMPORTDOCOBJ(there.c_str(), "TEXT", nullptr, 0, nullptr, nullptr), WF_RC_BAD_COUNT);
}

TEST_F(Items, ExportWritesExactlyTheStoredBytes)
{
    // NULs and every byte value survive the round trip.
    std::string bytes;
    // The loop writes 768 bytes, the values 0 to 255 three times over, so a copy that stops at a
    // NUL or translates line ends would differ.
    for (int i = 0; i < 3 * 256; ++i)
        bytes += static_cast<char>(i);
    const std::string doc = Letter(bytes);
    const std::string out = system_.root() + "/out.bin";
    ASSERT_EQ(QHLEXPORTDOCOBJ(doc.c_str(), out.c_str(), nullptr), 0u) << Log();
    EXPECT_EQ(Slurp(out), bytes);
    // An earlier file is replaced, not added to.
    ASSERT_EQ(QHLEXPORTDOCOBJ(doc.c_str(), out.c_str(), ""), 0u) << Log();
    EXPECT_EQ(Slurp(out), bytes);

    char folder[QHL_ID_SIZE];
    const QHLATTRPAIR kase{"Case", "Dock 9"};
    ASSERT_EQ(QHLCREATEFOLDER("Case files", 1, &kase, folder), 0u) << Log();
    // A name of 252 characters that the broker can create.
    std::string longName = system_.root() + "/";
    // Pads the path to 252 characters in total. With a root of 20 characters the prefix is 21 long
    // and 231 letters are added.
    longName += std::string(252 - longName.size(), 'n');
    // A prefix below 242 characters leaves at least 11 letters for the file name, so the row
    // expected to succeed has a real name to create.
    ASSERT_LT(system_.root().size() + 1, 252u - 10);
    // The rows pin both sides of the name limit, 252 accepted and 253 refused with 922, and show
    // that a folder, a short id and an unknown id share the answer 909.
    struct {
        const char *name;
        std::string item, file;
        const char *contentClass;
        uint32_t rc;
    } cases[] = {
        {"a name of 252 characters", doc, longName, nullptr, 0},
        {"a name of 253 characters", doc, longName + "n", nullptr, 922},
        {"no name", doc, "", nullptr, 922},
        {"a folder", folder, out, nullptr, 909},
        {"an id of 15 characters", doc.substr(1), out, nullptr, 909},
        {"an id the library does not know", std::string(16, 'Z'), out, nullptr, 909},
        {"a content class of 9 characters", doc, out, "TEXTTEXTT", 923},
        {"an unknown content class", doc, out, "NOSUCH", 921},
        {"a folder the broker cannot write in", doc, system_.root() + "/no/such/dir/f", nullptr, WF_RC_NO_FILE},
    };
    for (auto &c : cases)
        EXPECT_EQ(QHLEXPORTDOCOBJ(c.item.c_str(), c.file.c_str(), c.contentClass), c.rc) << c.name << "\n" << Log();
    // The first row wrote this file. Its contents are read only after the refused rows have run,
    // so they must not have disturbed it either.
    EXPECT_EQ(Slurp(longName), bytes);
    EXPECT_NE(Log().find("EXPORTDOCSRV();Exit, Item not a document, does not exist or QM error"), std::string::npos);
}

TEST_F(Items, CheckInAndOutForTheBrokersUser)
{
    const std::string doc = Letter("checked\n");
    // The rows share this buffer and none of them expects 924, so the text must still be there
    // after the loop.
    char holder[QHL_HOLDER_SIZE] = "untouched";
    // The steps depend on their order. The document starts checked in, so the first check-in gets
    // 926; the check-out makes the next check-in valid, and the one after that gets 926 again.
    struct {
        const char *name;
        // Check-in and check-out have the same signature, which lets one table drive both through
        // a function pointer.
        uint32_t (*entry)(const char *, char *);
        std::string item;
        uint32_t rc;
    } steps[] = {
        {"check-in of an item not checked out", QHLCHECKINITEM, doc, 926},
        {"check-out", QHLCHECKOUTITEM, doc, 0},
        {"check-in", QHLCHECKINITEM, doc, 0},
        {"check-in once more", QHLCHECKINITEM, doc, 926},
        {"an id of 15 characters", QHLCHECKOUTITEM, doc.substr(1), WF_RC_BAD_ITEM},
        {"an id of 17 characters", QHLCHECKINITEM, doc + "X", WF_RC_BAD_ITEM},
        {"an id the library does not know", QHLCHECKOUTITEM, std::string(16, 'Z'), WF_RC_BAD_ITEM},
    };
    for (auto &s : steps)
        EXPECT_EQ(s.entry(s.item.c_str(), holder), s.rc) << s.name << "\n" << Log();
    EXPECT_STREQ(holder, "untouched") << "only 924 names a holder";
    // The log is searched for the document's own id, so a check-out of some other item would not
    // satisfy this.
    EXPECT_NE(Log().find("CHECKOUTITEMSRV();Exit, Item [" + doc + "] successfully checked out."), std::string::npos);
    EXPECT_NE(Log().find("CHECKINITEMSRV();Exit, Item is not yet checked-out."), std::string::npos);
    EXPECT_EQ(QHLCHECKINITEM(nullptr, holder), WF_RC_BAD_ITEM);
}

TEST_F(Items, DeletionOfDocumentsAndFolders)
{
    const std::string doc = Letter("to go\n");
    char folder[QHL_ID_SIZE];
    // A null class with no pairs is accepted, which gives a folder to delete without choosing an
    // index class.
    ASSERT_EQ(QHLCREATEFOLDER(nullptr, 0, nullptr, folder), 0u) << Log();
    // The rows run in order: the document is deleted by the first, so the third meets an id that
    // was valid a moment ago and must get the same answer as one the library never had.
    struct {
        const char *name;
        std::string item;
        uint32_t rc;
    } cases[] = {
        {"a document", doc, 0},
        {"a folder", folder, 0},
        {"the document again", doc, WF_RC_BAD_ITEM},
        {"an id of 15 characters", doc.substr(1), WF_RC_BAD_ITEM},
        {"an id the library does not know", std::string(16, 'Z'), WF_RC_BAD_ITEM},
    };
    for (auto &c : cases)
        EXPECT_EQ(QHLDELETEITEM(c.item.c_str()), c.rc) << c.name << "\n" << Log();
    EXPECT_EQ(QHLDELETEITEM(nullptr), WF_RC_BAD_ITEM);
    EXPECT_NE(Log().find("DELETEITEMSRV(ZarUdiDeleteItem);Exit, Item successfully deleted."), std::string::npos);
    // The deleted document has nothing left to export.
    EXPECT_EQ(QHLEXPORTDOCOBJ(doc.c_str(), (system_.root() + "/gone").c_str(), nullptr), 909u);
}

TEST_F(Items, ChangeOfIndexIsAllOrNothing)
{
    const std::string doc = Letter("re-indexed\n");
    // Kept as a named string because the table stores its c_str pointer. A temporary would be gone
    // before the loop uses it.
    const std::string class33(33, 'C');
    // Any code of the library: the change was refused.
    constexpr uint32_t kRefused = ~0u;
    // The rows build on one another. The document begins in Letters, the row named "another class"
    // moves it to Invoices, and the last row tries to move it back with a 41-character Sender and
    // must fail, leaving it in Invoices.
    struct {
        const char *name;
        std::string item;
        const char *className;
        std::vector<std::pair<std::string, std::string>> pairs;
        uint32_t rc;
    } cases[] = {
        {"a null class", doc, nullptr, {}, 901},
        {"an empty class", doc, "", {}, 901},
        {"a class of 33 characters", doc, class33.c_str(), {}, 901},
        {"an id of 15 characters", doc.substr(1), "Invoices", {}, WF_RC_BAD_ITEM},
        {"an attribute the class lacks", doc, "Invoices", {{"Supplier", "A"}, {"Sender", "B"}}, 906},
        {"a required value missing", doc, "Invoices", {}, 933},
        {"the present class, new values", doc, "Letters", {{"Sender", "Pilot"}}, 0},
        {"another class", doc, "Invoices", {{"Supplier", "Tug co"}}, 0},
        // Refused at the save, after the class was changed on the handle.
        {"a value over the attribute's length", doc, "Letters", {{"Sender", std::string(41, 's')}}, kRefused},
    };
    // Holds the count of move lines after the previous row, so each pass can tell whether its own
    // call added one.
    size_t moved = 0;
    for (auto &c : cases) {
        std::vector<QHLATTRPAIR> pairs;
        for (auto &[n, v] : c.pairs)
            pairs.push_back({n.c_str(), v.c_str()});
        const uint32_t rc =
            QHLCHANGEITEMINDEX(c.item.c_str(), c.className, static_cast<uint16_t>(pairs.size()), pairs.data());
        const size_t now = Count("CHANGEITEMINDEXSRV(ZarUdiChangeObjectSMS)");
        // The exact code for this refusal is not fixed by the test; any non-zero answer counts.
        if (c.rc == kRefused)
            EXPECT_NE(rc, 0u) << c.name;
        else
            EXPECT_EQ(rc, c.rc) << c.name << "\n" << Log();
        // The parts follow only a change of class that was made.
        const bool classChanged = std::strcmp(c.name, "another class") == 0;
        EXPECT_EQ(now > moved, classChanged) << c.name << "\n" << Log();
        moved = now;
        // A refused change leaves the item in the class it was in.
        EXPECT_EQ(ClassOf(doc), now > 0 ? "Invoices" : "Letters") << c.name << "\n" << Log();
    }
    // A check-out and an export show the item whole after all of it.
    EXPECT_EQ(QHLCHECKOUTITEM(doc.c_str(), nullptr), 0u) << Log();
    EXPECT_EQ(QHLCHECKINITEM(doc.c_str(), nullptr), 0u) << Log();
    const std::string out = system_.root() + "/after.txt";
    ASSERT_EQ(QHLEXPORTDOCOBJ(doc.c_str(), out.c_str(), nullptr), 0u) << Log();
    EXPECT_EQ(Slurp(out), "re-indexed\n");
}

// Another user holds an item (or its folder) checked out: written for the
// test straight into the library's table, since long before the calls.
TEST_F(Items, WhatAnotherUserHoldsIsNeitherTakenOutNorReindexed)
{
    constexpr const char *kClerk = "CLERK1";
    // Puts a checkout row for the clerk straight into the table, with the item's id in the first
    // and third columns. It returns what LibrarySql returns, and the callers require 0 before they
    // rely on the hold.
    auto hold = [&](const std::string &id) {
        return system_.LibrarySql("INSERT INTO QDTCHECKEDOUT VALUES ('" + id + "', '" + kClerk + "', '" + id +
                                  "', '2020-01-02-03.04.05.000000', '2099-12-31-23.59.59.000000')");
    };
    // Deletes by item id alone, so it ends the hold whoever the row names.
    auto release = [&](const std::string &id) {
        return system_.LibrarySql("DELETE FROM QDTCHECKEDOUT WHERE ITEMID = '" + id + "'");
    };

    // A folder held elsewhere: its item stays in it, and the log names the holder.
    const std::string doc = Letter("in a held folder\n");
    char folder[QHL_ID_SIZE];
    const QHLATTRPAIR kase{"Case", "Held"};
    ASSERT_EQ(QHLCREATEFOLDER("Case files", 1, &kase, folder), 0u) << Log();
    ASSERT_EQ(QHLADDFOLDERITEM(doc.c_str(), folder), 0u) << Log();
    // The hold is on the folder and not on the document, so the 924 below comes from the container
    // being checked out.
    ASSERT_EQ(hold(folder), 0);
    EXPECT_EQ(QHLREMOVEFOLDERITEM(doc.c_str(), folder), 924u) << Log();
    EXPECT_NE(
        Log().find("REMOVEFOLDERITEMSRV(ZarUdiRemoveFolderItem);Exit, Folder containing Item is checked out by [" +
                   std::string(kClerk) + "]."),
        std::string::npos)
        << Log();
    ASSERT_EQ(release(folder), 0);
    // Success here also proves the refused call changed nothing: an item already taken out could
    // not be removed a second time.
    EXPECT_EQ(QHLREMOVEFOLDERITEM(doc.c_str(), folder), 0u) << "it was still there\n" << Log();

    // An item held elsewhere keeps its class, its values and its parts' storage.
    const QHLATTRPAIR supplier{"Supplier", "Tug co"};
    ASSERT_EQ(hold(doc), 0);
    // Taken before the refused call, because the parts' storage must not be touched when the item
    // cannot be changed.
    const size_t moved = Count("CHANGEITEMINDEXSRV(ZarUdiChangeObjectSMS)");
    EXPECT_EQ(QHLCHANGEITEMINDEX(doc.c_str(), "Invoices", 1, &supplier), 924u) << Log();
    EXPECT_EQ(Count("CHANGEITEMINDEXSRV(ZarUdiChangeObjectSMS)"), moved);
    EXPECT_EQ(ClassOf(doc), "Letters");
    ASSERT_EQ(release(doc), 0);
    // The same call with the same pair now succeeds, so the clerk's row was what stood in its way.
    EXPECT_EQ(QHLCHANGEITEMINDEX(doc.c_str(), "Invoices", 1, &supplier), 0u) << Log();
    EXPECT_EQ(ClassOf(doc), "Invoices");
}

// A note block of the test's process holding text (with its NUL counted).
void *NoteWith(const std::string &text, uint32_t count)
{
    void *note = nullptr;
    EXPECT_EQ(QHLALLOCNOTE(&note), 0u);
    auto *p = static_cast<uint8_t *>(note);
    // The block starts with a 4-byte little-endian count, and the text follows at offset 4.
    bytes::PutLe32(p, count);
    // Copies at most the block size less 5: 4 bytes for the count and one left over at the end.
    // Longer texts are cut here while the declared count stays as given.
    std::memcpy(p + 4, text.data(), std::min<size_t>(text.size(), QHL_NOTE_BLOCK - 5));
    return note;
}

TEST_F(Items, NoteLogGrowsShrinksAndComesBackByteForByte)
{
    const std::string doc = Letter("noted\n");
    const std::string back = system_.root() + "/note.out";
    // Reads the log through a file and returns its bytes. The keyword has to be a writable array,
    // since the entry changes its letters in place.
    auto get = [&]() {
        char key[] = "get";
        EXPECT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), key, nullptr, back.c_str()), 0u) << Log();
        EXPECT_STREQ(key, "GET") << "the keyword is upper-cased in place";
        return Slurp(back);
    };
    // Sends the text in a block and returns the entry's code. The entry sets the pointer to null
    // when it takes the block, so nothing is left to free here.
    auto put = [&](const char *keyword, const std::string &text) {
        char key[16];
        std::snprintf(key, sizeof key, "%s", keyword);
        // One is added for the closing NUL, so "first" is sent with a count of 6.
        void *note = NoteWith(text, static_cast<uint32_t>(text.size() + 1));
        const uint32_t rc = QHLADMINITEMNOTELOG(doc.c_str(), key, &note, nullptr);
        EXPECT_EQ(note, nullptr) << "the block went to the broker";
        return rc;
    };
    char getKey[] = "GET", delKey[] = "DELETE";
    void *cell = nullptr;
    EXPECT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), getKey, &cell, nullptr), 938u) << "no note log yet";
    EXPECT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), delKey, nullptr, nullptr), 938u);
    ASSERT_EQ(put("APPEND", "first"), 0u) << Log();
    ASSERT_EQ(put("append", "second"), 0u) << Log();
    // The length is given because the text has a NUL inside: 6 bytes for "first" and 7 for
    // "second" make 13. Without it the string would end after "first".
    EXPECT_EQ(get(), std::string("first\0second\0", 13)) << "each text with its NUL";
    ASSERT_EQ(put("REPLACE", "x"), 0u) << Log();
    EXPECT_EQ(get(), std::string("x\0", 2)) << "a shorter text shrinks the log";
    ASSERT_EQ(put("REPLACE", "a longer text"), 0u) << Log();
    EXPECT_EQ(get(), std::string("a longer text\0", 14));
    char appendKey[] = "APPEND";
    // The 13 bytes are 11 letters and blanks, a NUL and a 0xff, so the file does not end in a NUL
    // as the block texts do.
    const std::string from = File("note.in", std::string("from a file\0\xff", 13));
    ASSERT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), appendKey, nullptr, from.c_str()), 0u) << Log();
    const std::string stored = get();
    // The 14 bytes already stored plus the file's 13 make 27. No NUL is added after the file's
    // last byte.
    EXPECT_EQ(stored, std::string("a longer text\0from a file\0\xff", 27)) << "a file's bytes as they are";

    // Into a block of this process: the count and the bytes, then a NUL.
    std::strcpy(getKey, "GET");
    ASSERT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), getKey, &cell, nullptr), 0u) << Log();
    ASSERT_NE(cell, nullptr);
    const auto *p = static_cast<const uint8_t *>(cell);
    // With 27 bytes stored, the count reads 27, the text fills offsets 4 to 30 and the extra NUL
    // at offset 31 is not counted.
    EXPECT_EQ(bytes::GetLe32(p), stored.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p + 4), stored.size()), stored);
    EXPECT_EQ(p[4 + stored.size()], 0);
    EXPECT_EQ(QHLFREENOTE(cell), 0u);

    // Texts a note block cannot carry are refused before anything is copied.
    const size_t sent = Count("ADMINITEMNOTELOGSRV();Entry");
    // Two limits meet here. A block over its limit is refused before the service is entered, while
    // a file over its limit is refused with the same 903 only by the service, which is the one
    // that reads it.
    struct {
        const char *name;
        const char *keyword;
        uint32_t count; // of the block sent; 0 none
        std::string file;
        bool withCell;
        uint32_t rc;
        bool reachesService;
    } cases[] = {
        {"a text of the most a block carries", "REPLACE", QHL_NOTE_MAX + 1, "", true, 0, true},
        {"one byte more", "REPLACE", QHL_NOTE_MAX + 2, "", true, 903, false},
        {"a file of a block's size", "REPLACE", 0, File("big.in", std::string(QHL_NOTE_BLOCK, 'b')), false, 0, true},
        {"a file one byte larger", "REPLACE", 0, File("bigger.in", std::string(QHL_NOTE_BLOCK + 1, 'b')), false, 903,
         true},
        {"a read without a place for the text", "GET", 0, "", false, 902, false},
        {"an unknown keyword", "FETCH", 0, back, false, 910, false},
        {"neither text nor file", "APPEND", 0, "", true, 910, false},
        {"both text and file", "APPEND", 2, back, true, 910, false},
        {"a file name of 253 characters", "APPEND", 0, std::string(253, 'f'), false, 922, false},
        {"a file that does not exist", "APPEND", 0, system_.root() + "/none.in", false, WF_RC_NO_FILE, true},
    };
    for (auto &c : cases) {
        char key[16];
        std::snprintf(key, sizeof key, "%s", c.keyword);
        // The declared count may exceed the text that fits the block, so the text is shortened and
        // the count is passed unchanged.
        void *note =
            c.count ? NoteWith(std::string(std::min<size_t>(c.count, QHL_NOTE_BLOCK - 5), 'n'), c.count) : nullptr;
        const size_t before = Count("ADMINITEMNOTELOGSRV();Entry");
        // A cell holding null and no cell at all are different arguments: "neither text nor file"
        // passes the address of a null pointer.
        EXPECT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), key, c.withCell ? &note : nullptr,
                                      c.file.empty() ? nullptr : c.file.c_str()),
                  c.rc)
            << c.name << "\n"
            << Log();
        EXPECT_EQ(Count("ADMINITEMNOTELOGSRV();Entry") > before, c.reachesService) << c.name;
        // An accepted block has already been handed over and its pointer set to null, so only
        // blocks from refused calls are freed here.
        if (note)
            QHLFREENOTE(note);
    }
    EXPECT_GT(Count("ADMINITEMNOTELOGSRV();Entry"), sent);
    // The last accepted row replaced the log with the file of exactly one block, so those bytes
    // must still be there after the refusals that followed.
    EXPECT_EQ(get(), std::string(QHL_NOTE_BLOCK, 'b')) << "the refused ones changed nothing";
    EXPECT_EQ(QHLADMINITEMNOTELOG(doc.substr(1).c_str(), getKey, &cell, nullptr), WF_RC_BAD_ITEM);
    std::strcpy(delKey, "DELETE");
    EXPECT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), delKey, nullptr, nullptr), 0u) << Log();
    std::strcpy(getKey, "GET");
    // After the deletion the item answers 938 again, as it did before its first text was appended.
    EXPECT_EQ(QHLADMINITEMNOTELOG(doc.c_str(), getKey, nullptr, back.c_str()), 938u);
}

} // namespace
} // namespace kqz::syskit
