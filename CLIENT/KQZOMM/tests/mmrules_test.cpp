// The mail manager's window-free rules: the grouping of received
// attachments, the storing of one message with its roll-back, the prompts
// of failures, the course through the selected messages, the saved choices,
// the address list's line, and the items' export loop and part files.
#include "mmrecvcore.h"
#include "mmsendcore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kqz::mm {
namespace {

// ---- receiving ------------------------------------------------------------

TEST(ReceiveRules, InterchangeByName)
{
    const std::pair<const char *, bool> cases[] = {
        {"DATA.CIF", true},   {"DATA.CIFX", true}, {"DATA.cif", false},     {"DATA.Cif", false},
        {"DATA.CI", false},   {"DATA", false},     {"A.B.CIF", true},       {"CIF", false},
        {"X.CIF.TXT", false}, {".CIF", true},      {"ABCDEB01.TIF", false}, {"", false},
    };
    for (const auto &[name, cif] : cases)
        EXPECT_EQ(NameAsksInterchange(name), cif) << name;
}

TEST(ReceiveRules, ContinuationOfWorkFileNames)
{
    struct Case {
        const char *prev, *cur;
        bool prevCif, curCif;
        Continuation want;
    };
    const Continuation fresh{true, kKindBase};
    const Case cases[] = {
        {"", "ABCDEB01.TIF", false, false, fresh},
        {"ABCDEB01.TIF", "ABCDEB02.TIF", false, false, {false, kKindBase}},
        {"ABCDEB01.TIF", "ABCDEB03.TIF", false, false, fresh},
        {"ABCDEB09.TIF", "ABCDEB0A.TIF", false, false, {false, kKindBase}},
        {"ABCDEB0Z.TIF", "ABCDEB10.TIF", false, false, {false, kKindBase}},
        {"ABCDEB02.TIF", "ABCDEN01.TXT", false, false, {false, kKindNoteLog}},
        {"ABCDEB02.TIF", "ABCDEN02.TXT", false, false, fresh},
        {"ABCDEN01.TXT", "ABCDEN02.TXT", false, false, {false, kKindNoteLog}},
        {"ABCDEN01.TXT", "ABCDEA01.XYZ", false, false, {false, kKindBase}},
        {"ABCDEB01.TIF", "ABCDEA01.XYZ", false, false, {false, kKindBase}},
        {"ABCDEA01.XYZ", "ABCDEA02.XYZ", false, false, {false, kKindBase}},
        {"ABCDEA01.XYZ", "ABCDEB02.TIF", false, false, fresh},
        {"ABCDEA01.XYZ", "ABCDEN01.TXT", false, false, fresh},
        {"ABCDEB01.TIF", "ABCDXB02.TIF", false, false, fresh},
        {"ABCDEB01.TIF", "OTHER.TXT", false, false, fresh},
        {"ABCDEB1.TIF", "ABCDEB2.TIF", false, false, fresh},
        {"ABCDEB01.TIF", "ABCDEB02.TIF", true, false, fresh},
        {"ABCDEB01.TIF", "ABCDEB02.TIF", false, true, fresh},
        {"ABCDEB01.TIF", "ABCDEb02.TIF", false, false, fresh},
        {"ABCDEB01.TIF", "ABCDEB0!.TIF", false, false, fresh},
        {"ABCDEB01", "ABCDEB02", false, false, fresh},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetermineItemContinuation(c.prev, c.cur, c.prevCif, c.curCif), c.want) << c.prev << " " << c.cur;
}

// A library of items and parts that the storing of a message fills, with
// faults on call.
struct FakeLibrary {
    struct Part {
        std::string path;
        uint32_t contentClass, part, kind;
    };
    struct Item {
        bool folder = false;
        std::vector<Part> parts;
        std::vector<std::string> holds;
    };
    std::map<std::string, Item> items;
    std::set<std::string> basket;
    int next = 0;
    bool stop = false;
    std::string failStoreOf, failCatalogOf, failFolderAddOf;
    uint32_t failInterchange = 0;
    bool interchangeMakesFolder = false;

    std::string NewId() { return "ID" + std::to_string(++next); }

    ReceiveCalls Calls()
    {
        ReceiveCalls c;
        c.createFolder = [this](std::string *id) {
            *id = NewId();
            items[*id].folder = true;
            return 0u;
        };
        c.storeNew = [this](const std::string &path, uint32_t cls, std::string *id) -> uint32_t {
            if (path == failStoreOf)
                return 4493;
            *id = NewId();
            items[*id].parts.push_back({path, cls, 0, kKindBase});
            return 0;
        };
        c.catalogPart = [this](const std::string &id, const std::string &path, uint32_t cls, uint32_t part,
                               uint32_t kind) -> uint32_t {
            if (path == failCatalogOf)
                return 6506;
            items.at(id).parts.push_back({path, cls, part, kind});
            return 0;
        };
        c.importInterchange = [this](const std::string &, std::vector<Made> *made) -> uint32_t {
            const std::string top = NewId();
            items[top].folder = interchangeMakesFolder;
            made->push_back({top, {}});
            if (interchangeMakesFolder) {
                const std::string inner = NewId();
                items[inner];
                items[top].holds.push_back(inner);
                made->push_back({inner, top});
            }
            return failInterchange;
        };
        c.addFolderItem = [this](const std::string &folder, const std::string &id) -> uint32_t {
            if (!failFolderAddOf.empty() && items.at(id).parts.size() && items.at(id).parts[0].path == failFolderAddOf)
                return 6506;
            items.at(folder).holds.push_back(id);
            return 0;
        };
        c.addToBasket = [this](const std::string &id) {
            basket.insert(id);
            return 0u;
        };
        c.deleteItem = [this](const std::string &id) {
            items.erase(id);
            basket.erase(id);
        };
        c.stopped = [this] { return stop; };
        return c;
    }
};

ReceivedMessage Message(std::vector<std::string> names, uint32_t cls = 0)
{
    ReceivedMessage m;
    m.notePath = "NOTE";
    for (const std::string &n : names)
        m.attachments.push_back(Attachment{n, "W/" + n, false, cls});
    return m;
}

TEST(ReceiveRules, FolderModeGroupsTheSendersPartFiles)
{
    FakeLibrary lib;
    ReceivedMessage m =
        Message({"ABCDEB01.TIF", "ABCDEB02.TIF", "ABCDEN01.TXT", "ABCDEA01.XYZ", "OTHER.TXT"}, /*cls*/ 5);
    std::string failed;
    ASSERT_EQ(ImportMessage(lib.Calls(), {true, true}, m, &failed), 0u);
    // The folder, the note document, the grouped document and OTHER.TXT's.
    ASSERT_EQ(lib.items.size(), 4u);
    const auto &folder = lib.items.at("ID1");
    ASSERT_TRUE(folder.folder);
    ASSERT_EQ(folder.holds, (std::vector<std::string>{"ID2", "ID3", "ID4"}));
    EXPECT_EQ(lib.basket, (std::set<std::string>{"ID1"})); // the folder alone goes into the basket
    const auto &note = lib.items.at("ID2").parts;
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(note[0].path, "NOTE");
    EXPECT_EQ(note[0].contentClass, kClassNoteText);
    const auto &grouped = lib.items.at("ID3").parts;
    ASSERT_EQ(grouped.size(), 4u);
    const std::tuple<uint32_t, uint32_t, uint32_t> want[] = {
        {0, kKindBase, 5}, {2, kKindBase, 5}, {3, kKindNoteLog, kClassNoteLog}, {4, kKindBase, 5}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(grouped[i].part, std::get<0>(want[i])) << i;
        EXPECT_EQ(grouped[i].kind, std::get<1>(want[i])) << i;
        EXPECT_EQ(grouped[i].contentClass, std::get<2>(want[i])) << i;
    }
    ASSERT_EQ(lib.items.at("ID4").parts.size(), 1u);
    EXPECT_EQ(lib.items.at("ID4").parts[0].path, "W/OTHER.TXT");
}

TEST(ReceiveRules, DocumentModeMakesTheAttachmentsPartsOfTheNote)
{
    FakeLibrary lib;
    ReceivedMessage m = Message({"A.TXT", "B.TIF", "C.DOC"}, 1);
    std::string failed;
    ASSERT_EQ(ImportMessage(lib.Calls(), {false, true}, m, &failed), 0u);
    ASSERT_EQ(lib.items.size(), 1u);
    const auto &parts = lib.items.begin()->second.parts;
    ASSERT_EQ(parts.size(), 4u);
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(parts[i].part, i + 1);
        EXPECT_EQ(parts[i].kind, kKindBase);
    }
    EXPECT_EQ(lib.basket, (std::set<std::string>{lib.items.begin()->first}));
}

// An interchange attachment in document mode is an item of its own, and the
// parts after it still continue the note document's numbering.
TEST(ReceiveRules, InterchangeInDocumentModeKeepsTheNotesNumbering)
{
    FakeLibrary lib;
    ReceivedMessage m = Message({"A.TXT", "DATA.CIF", "B.TXT"});
    std::string failed;
    ASSERT_EQ(ImportMessage(lib.Calls(), {false, false}, m, &failed), 0u);
    ASSERT_EQ(lib.items.size(), 2u);
    const auto &parts = lib.items.at("ID1").parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].part, 2u);
    EXPECT_EQ(parts[2].part, 3u);
    EXPECT_TRUE(m.attachments[1].interchange);
}

TEST(ReceiveRules, ChoiceByNameComparesThreeCharactersWithCase)
{
    FakeLibrary lib;
    ReceivedMessage m = Message({"DATA.cif", "DATA.CIFX"});
    std::string failed;
    ASSERT_EQ(ImportMessage(lib.Calls(), {true, false}, m, &failed), 0u);
    EXPECT_FALSE(m.attachments[0].interchange);
    EXPECT_TRUE(m.attachments[1].interchange);
    // Folder, note, DATA.cif as a part of class 0, the interchange item.
    ASSERT_EQ(lib.items.size(), 4u);
    EXPECT_EQ(lib.items.at("ID3").parts.at(0).contentClass, 0u);
    EXPECT_TRUE(lib.items.at("ID4").parts.empty());
}

// Whatever step fails, or a stop asked for, nothing of the message stays,
// and the failing attachment is named.
TEST(ReceiveRules, AFailedMessageLeavesNothing)
{
    struct Case {
        const char *what;
        std::function<void(FakeLibrary &)> fault;
        bool folderMode;
        uint32_t rc;
        const char *failed;
    };
    const Case cases[] = {
        {"note not stored", [](FakeLibrary &l) { l.failStoreOf = "NOTE"; }, true, 4493, ""},
        {"second new item", [](FakeLibrary &l) { l.failStoreOf = "W/OTHER.TXT"; }, true, 4493, "OTHER.TXT"},
        {"a continuation", [](FakeLibrary &l) { l.failCatalogOf = "W/ABCDEB02.TIF"; }, true, 6506, "ABCDEB02.TIF"},
        {"a document-mode part", [](FakeLibrary &l) { l.failCatalogOf = "W/OTHER.TXT"; }, false, 6506, "OTHER.TXT"},
        {"not an interchange file", [](FakeLibrary &l) { l.failInterchange = 9409; }, true, 9409, "X.CIF"},
        {"interchange with folders",
         [](FakeLibrary &l) {
             l.failInterchange = 9414;
             l.interchangeMakesFolder = true;
         },
         false, 9414, "X.CIF"},
        {"folder add", [](FakeLibrary &l) { l.failFolderAddOf = "W/OTHER.TXT"; }, true, 6506, "OTHER.TXT"},
        {"stopped", [](FakeLibrary &l) { l.stop = true; }, true, 0, ""},
    };
    for (const Case &c : cases) {
        FakeLibrary lib;
        c.fault(lib);
        ReceivedMessage m = Message({"ABCDEB01.TIF", "ABCDEB02.TIF", "OTHER.TXT", "X.CIF"});
        std::string failed;
        EXPECT_EQ(ImportMessage(lib.Calls(), {c.folderMode, true}, m, &failed), c.rc) << c.what;
        EXPECT_TRUE(lib.items.empty()) << c.what << ": " << lib.items.size() << " items left";
        EXPECT_TRUE(lib.basket.empty()) << c.what;
        EXPECT_EQ(failed, c.failed) << c.what;
    }
}

// A later failure also takes away what an interchange file put inside its
// own folders.
TEST(ReceiveRules, ALaterFailureTakesTheInterchangeFoldersContents)
{
    FakeLibrary lib;
    lib.interchangeMakesFolder = true;
    lib.failStoreOf = "W/LAST.TXT";
    ReceivedMessage m = Message({"X.CIF", "LAST.TXT"});
    std::string failed;
    EXPECT_EQ(ImportMessage(lib.Calls(), {true, false}, m, &failed), 4493u);
    EXPECT_TRUE(lib.items.empty());
}

TEST(ReceiveRules, PromptsOfFailures)
{
    const std::tuple<uint32_t, uint32_t, bool> cases[] = {
        {6975, 6975, true},  {4479, 6984, true},  {6937, 6984, true},  {4493, 4493, true}, {9409, 6987, false},
        {9414, 6987, false}, {9430, 6988, false}, {9429, 6989, false}, {6506, 4492, true}, {1, 4492, true},
    };
    for (const auto &[rc, msg, ari] : cases)
        EXPECT_EQ(PromptForReceiveFailure(rc), (ReceivePrompt{msg, ari})) << rc;
}

// Skipped messages come back after the others; every handled one gets its
// mark and the course ends when none is left.
TEST(ReceiveRules, SelectedMessagesComeRound)
{
    std::vector<MessageMark> marks = {{true, false}, {false, false}, {true, false}, {true, false}};
    auto c = FirstSelected(marks);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 0u);
    // The first is skipped, the second (record 2) received.
    c = NextSelected(marks, *c);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 2u);
    EXPECT_EQ(c->position, 1u);
    EXPECT_TRUE(c->firstPass);
    marks[2].received = true;
    c = NextSelected(marks, *c);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 3u);
    marks[3].received = true;
    // Past the last: the skipped first comes back, in a later pass.
    c = NextSelected(marks, *c);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 0u);
    EXPECT_EQ(c->position, 0u);
    EXPECT_FALSE(c->firstPass);
    marks[0].received = true;
    EXPECT_FALSE(NextSelected(marks, *c));
    EXPECT_FALSE(FirstSelected({{false, false}}));
}

TEST(ReceiveRules, SavedChoices)
{
    const ReceiveChoices defaults;
    EXPECT_EQ(defaults.format, 2u);
    EXPECT_EQ(defaults.contentClass, 1u);
    EXPECT_TRUE(defaults.addToBasket && defaults.folderPerMessage && defaults.unreadOnly);
    EXPECT_TRUE(defaults.basketId.empty());

    ReceiveChoices c;
    c.format = 3;
    c.contentClass = 0;
    c.addToBasket = false;
    c.basketId = "B000000000000017";
    c.folderPerMessage = false;
    c.unreadOnly = false;
    const std::vector<uint8_t> rec = RecordFromReceiveChoices(c);
    ASSERT_EQ(rec.size(), 39u);
    EXPECT_EQ(ReceiveChoicesFromRecord(rec), c);
    // Not written, too short, or a format out of range: the defaults hold.
    std::vector<uint8_t> unsaved(39, 0);
    EXPECT_FALSE(ReceiveChoicesFromRecord(unsaved));
    EXPECT_FALSE(ReceiveChoicesFromRecord(std::vector<uint8_t>(rec.begin(), rec.begin() + 20)));
    std::vector<uint8_t> bad = rec;
    bad[4] = 9;
    EXPECT_FALSE(ReceiveChoicesFromRecord(bad));
}

// ---- sending ----------------------------------------------------------------

TEST(SendRules, SendEnabled)
{
    const std::tuple<bool, const char *, const char *, bool> cases[] = {
        {false, "", "note", false}, {false, "CLERK1", "", false}, {false, "CLERK1", "note", true},
        {true, "", "note", false},  {true, "CLERK1", "", true},   {true, "CLERK1", "note", true},
    };
    for (const auto &[items, to, note, on] : cases)
        EXPECT_EQ(SendEnabled(items, to, note), on) << items << " '" << to << "' '" << note << "'";
}

TEST(SendRules, SavedChoices)
{
    // First use: the middle priority and interchange files.
    const SendChoices first;
    EXPECT_EQ(first.priority, 1u);
    EXPECT_TRUE(first.interchange);

    SendChoices parts{2, false, true, true};
    EXPECT_EQ(RecordFromItemsChoices(parts).size(), 18u);
    EXPECT_EQ(ItemsChoicesFromRecord(RecordFromItemsChoices(parts)), parts);
    // With interchange files the include flags are stored as 0.
    const std::vector<uint8_t> cif = RecordFromItemsChoices({0, true, true, true});
    EXPECT_EQ(std::vector<uint8_t>(cif.begin() + 10, cif.end()), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(ItemsChoicesFromRecord(cif), (SendChoices{0, true, false, false}));

    const std::vector<uint8_t> msg = RecordFromMessageChoices({2, true, false, false});
    EXPECT_EQ(msg.size(), 6u);
    EXPECT_EQ(MessageChoicesFromRecord(msg)->priority, 2u);
    EXPECT_FALSE(MessageChoicesFromRecord(std::vector<uint8_t>(6, 0)));
    EXPECT_FALSE(ItemsChoicesFromRecord(std::vector<uint8_t>(msg.begin(), msg.end())));
    std::vector<uint8_t> badPriority = msg;
    badPriority[4] = 3;
    EXPECT_FALSE(MessageChoicesFromRecord(badPriority));
}

TEST(SendRules, AddressListAppendsUpToTheLineLimit)
{
    // Appended to what was typed, with the separator; an empty line takes
    // the first name alone.
    Gathered g = GatherNames("ME", {"CLERK1", "KQZADMIN"}, ';');
    EXPECT_EQ(g.line, "ME;CLERK1;KQZADMIN");
    EXPECT_FALSE(g.refused);
    g = GatherNames("", {"CLERK1"}, '|');
    EXPECT_EQ(g.line, "CLERK1");

    // A line of 1 015 characters takes a six-letter name (1 022) and refuses
    // the next and every later one.
    const std::string typed(1015, 'x');
    g = GatherNames(typed, {"CLERK1", "A", "B"}, ';');
    EXPECT_EQ(g.line.size(), 1022u);
    EXPECT_EQ(g.line, typed + ";CLERK1");
    EXPECT_EQ(g.refused, 1u);
    g = GatherNames(std::string(1016, 'x'), {"CLERK1", "A"}, ';');
    EXPECT_EQ(g.line.size(), 1016u);
    EXPECT_EQ(g.refused, 0u);
}

TEST(SendRules, WhereARefusedNameStands)
{
    EXPECT_EQ(FindRecipient("A;NOBODY;B", "NOBODY", "NOBODY"), (NamePlace{0, 2}));
    EXPECT_EQ(FindRecipient("A;B", "C;NOBODY", "NOBODY"), (NamePlace{1, 2}));
    EXPECT_FALSE(FindRecipient("A", "B", "NOBODY"));
    EXPECT_FALSE(FindRecipient("A", "B", ""));
}

TEST(SendRules, PromptsOfFailedItems)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{6991, 6992}, {4493, 4493}, {6984, 4493}, {9415, 4493}, {4479, 4491},
                                                   {6985, 4491}, {2941, 4491}, {2937, 4491}, {6506, 4491}};
    for (const auto &[rc, msg] : cases)
        EXPECT_EQ(PromptForSendFailure(rc), msg) << rc;
}

// The export loop over items with an answer per failure.
TEST(SendRules, ItemsExportAnswers)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> results; // of the export calls, in order
        std::vector<int> answers;      // to the prompts, in order
        uint32_t rc;
        size_t done, calls;
        bool cancelled;
    };
    const Case cases[] = {
        {"all well", {0, 0, 0}, {}, 0, 3, 3, false},
        {"ignore", {4491, 0, 0}, {kAnswerIgnore}, 0, 2, 3, false},
        {"retry", {6984, 0, 0, 0}, {kAnswerRetry}, 0, 3, 4, false},
        {"abort", {0, 6985, 0}, {kAnswerAbort}, 6985, 1, 2, true},
        {"closed box", {0, 6985, 0}, {0}, 6985, 1, 2, false},
    };
    for (const Case &c : cases) {
        size_t call = 0, asked = 0;
        bool cancelled = false;
        std::vector<uint32_t> messages;
        SendLoopCalls calls;
        calls.exportItem = [&](size_t) { return c.results.at(call++); };
        calls.ask = [&](uint32_t m, size_t) {
            messages.push_back(m);
            return c.answers.at(asked++);
        };
        calls.cancelled = [&] { return cancelled; };
        calls.cancel = [&] { cancelled = true; };
        size_t done = 0;
        EXPECT_EQ(RunItemsExport(calls, 3, &done), c.rc) << c.what;
        EXPECT_EQ(done, c.done) << c.what;
        EXPECT_EQ(call, c.calls) << c.what;
        EXPECT_EQ(cancelled, c.cancelled) << c.what;
        EXPECT_EQ(asked, c.answers.size()) << c.what;
    }
}

// A cancel seen after an item's export stops the loop without a prompt.
TEST(SendRules, ACancelDuringAnItemEndsWithoutAPrompt)
{
    bool cancelled = false;
    size_t calls = 0;
    SendLoopCalls c;
    c.exportItem = [&](size_t) {
        ++calls;
        cancelled = true;
        return 4493u;
    };
    c.ask = [](uint32_t, size_t) -> int {
        ADD_FAILURE() << "asked";
        return kAnswerIgnore;
    };
    c.cancelled = [&] { return cancelled; };
    c.cancel = [] {};
    size_t done = 9;
    RunItemsExport(c, 5, &done);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(done, 0u);
}

TEST(SendRules, PartFilesOfAnItem)
{
    struct Case {
        const char *what;
        bool document;
        std::vector<uint32_t> kinds;
        PartRights rights;
        uint32_t rc;
        std::vector<std::pair<uint32_t, uint32_t>> files; // kind, number
    };
    PartRights all;
    all.userBase = all.classBase = all.userNotes = all.classNotes = true;
    all.includeNotes = all.includeAnnotations = true;
    PartRights noNotes = all;
    noNotes.includeNotes = false;
    PartRights noBase = all;
    noBase.classBase = false;
    const Case cases[] = {
        {"document", true, {128, 64, 128, 8}, all, 0, {{128, 1}, {128, 2}, {64, 1}, {8, 1}}},
        {"notes not chosen", true, {128, 64, 8}, noNotes, 0, {{128, 1}, {8, 1}}},
        {"no base part", true, {64, 8}, all, 6985, {}},
        {"no parts at all", true, {}, all, 6985, {}},
        {"no right to base parts", true, {128, 64}, noBase, 2941, {}},
        {"folder with notes", false, {64, 8, 64}, all, 0, {{64, 1}, {64, 2}, {8, 1}}},
        {"folder without parts", false, {}, all, 0, {}},
        {"folder's base parts are not its own", false, {128}, all, 0, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> made;
        PartCalls calls;
        calls.copy = [&](size_t e, uint32_t kind, uint32_t number) {
            EXPECT_EQ(c.kinds.at(e), kind) << c.what;
            made.emplace_back(kind, number);
            return 0u;
        };
        calls.cancelled = [] { return false; };
        size_t files = 0;
        EXPECT_EQ(ExportItemParts(calls, c.document, c.kinds, c.rights, &files), c.rc) << c.what;
        // Sorted by kind as the export goes: base, notes, annotations.
        EXPECT_EQ(made, c.files) << c.what;
        EXPECT_EQ(files, c.files.size()) << c.what;
    }
}

TEST(SendRules, PartFilesStopAtTheLastNumberAndAtAFailure)
{
    PartRights all;
    all.userBase = all.classBase = true;
    std::vector<uint32_t> kinds(1300, 128);
    uint32_t last = 0;
    PartCalls calls;
    calls.copy = [&](size_t, uint32_t, uint32_t n) {
        last = n;
        return 0u;
    };
    calls.cancelled = [] { return false; };
    size_t files = 0;
    EXPECT_EQ(ExportItemParts(calls, true, kinds, all, &files), 0u);
    EXPECT_EQ(files, 1295u);
    EXPECT_EQ(last, 1295u);

    // A failed copy ends the item with its code, not with "no base part".
    calls.copy = [](size_t e, uint32_t, uint32_t) { return e == 0 ? 6984u : 0u; };
    EXPECT_EQ(ExportItemParts(calls, true, {128, 128}, all, &files), 6984u);
    EXPECT_EQ(files, 0u);
}

} // namespace
} // namespace kqz::mm
