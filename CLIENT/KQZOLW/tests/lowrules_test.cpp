// The library object window's rules without windows: the priority setting,
// the stored layout records and keys, the pane order, the cross-process
// block, the cuts of names and the enabling of the file menu.
#include "lowrules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>

namespace kqz::low {
namespace {

// PriorityDelta turns the text of the setting into a number and falls back to 0 for what it can't
// use. The bounds are 31 and -31, both included; a value beyond them is not clamped, so "32" gives
// 0 and not 31. An unset value (null) and an empty one count as 0 too.
TEST(LowRules, PriorityDelta)
{
    const struct {
        const char *value;
        int32_t delta;
    } rows[] = {{nullptr, 0}, {"", 0}, {"31", 31}, {"-31", -31}, {"32", 0}, {"-32", 0}, {"x", 0}, {"5", 5}};
    // The message spells out a null value because streaming a null char pointer is undefined
    // behaviour.
    for (const auto &r : rows)
        EXPECT_EQ(PriorityDelta(r.value), r.delta) << (r.value ? r.value : "(unset)");
    // Five hundred digits fit no integer type. The result must still be 0, so the conversion has
    // to notice the overflow instead of wrapping round to some number within the bounds.
    EXPECT_EQ(PriorityDelta(std::string(500, '1').c_str()), 0);
}

// The keys are fixed numbers, so they are spelled out here rather than computed. KindOf's second
// argument splits folders into two layout kinds with order keys of their own, 1 and 3. Documents
// and work queues follow with 4 and 5, and their frames' position keys, 24 and 30, lie six apart.
TEST(LowRules, LayoutKeys)
{
    EXPECT_EQ(PositionKey(KindOf(LOW_OBJ_DOCUMENT, false), kSlotFrame), 24);
    EXPECT_EQ(PositionKey(KindOf(LOW_OBJ_FOLDER, false), LOW_PANE_NOTE), 14);
    EXPECT_EQ(PositionKey(KindOf(LOW_OBJ_FOLDER, true), 0), 1);
    EXPECT_EQ(PositionKey(KindOf(LOW_OBJ_WORKQ, false), kSlotFrame), 30);
    EXPECT_EQ(OrderKey(KindOf(LOW_OBJ_FOLDER, true)), 1);
    EXPECT_EQ(OrderKey(KindOf(LOW_OBJ_FOLDER, false)), 3);
    EXPECT_EQ(OrderKey(KindOf(LOW_OBJ_DOCUMENT, false)), 4);
    EXPECT_EQ(OrderKey(KindOf(LOW_OBJ_WORKQ, false)), 5);
}

TEST(LowRules, LayoutRecordRoundTripAndHiddenPane)
{
    // A hidden pane is stored with shown 0 and an all-zero position.
    LayoutPosition hidden;
    // The shown flag is left at its default, which the checks below take as hidden. x and cx are
    // given values on purpose, so that the zeros found in the record prove that the encoder
    // dropped them.
    hidden.slot = LOW_PANE_INDEX;
    hidden.kind = 3;
    hidden.x = 50;
    hidden.cx = 70;
    uint8_t b[kLayoutRecordSize];
    EncodeLayout(hidden, b);
    EXPECT_EQ(b[0], LOW_PANE_INDEX);
    EXPECT_EQ(b[38], 0);
    EXPECT_EQ(b[39], 1);
    // Bytes 2 to 37 must be zero. The bytes around them are checked on their own above, except
    // byte 1, which is not looked at.
    for (size_t i = 2; i < 38; ++i)
        EXPECT_EQ(b[i], 0) << i;
    // Decoding gives an optional. The ASSERT after it ends the test before an empty one could be
    // dereferenced.
    auto back = DecodeLayout(b, sizeof b);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->shown);
    EXPECT_EQ(back->cx, 0);
    // A maximised frame keeps its restore rectangle with the maximised bit.
    SWP now{SWP_MAXIMIZE | SWP_SHOW, 1000, 2000, 0, 0, 0, 0};
    // SWP lists its members as fl, cy, cx, y, x, so this is a rectangle 400 wide and 300 high at x
    // 10, y 20. The maximised one above is 2000 by 1000 at the origin; no number is shared, so a
    // mix-up of the two would show.
    SWP restore{0, 300, 400, 20, 10, 0, 0};
    // The place and size come from the restore rectangle, the maximised bit from the current
    // position. After the round trip fl holds SWP_MAXIMIZE alone: SWP_SHOW is not kept there, as
    // being shown has a field of its own.
    LayoutPosition p = PositionToStore(kSlotFrame, LayoutKind::Document, now, &restore);
    EncodeLayout(p, b);
    back = DecodeLayout(b, sizeof b);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->shown);
    EXPECT_EQ(back->fl, static_cast<ULONG>(SWP_MAXIMIZE));
    EXPECT_EQ(back->x, 10);
    EXPECT_EQ(back->y, 20);
    EXPECT_EQ(back->cx, 400);
    EXPECT_EQ(back->cy, 300);
    // Values of another size are not records.
    EXPECT_FALSE(DecodeLayout(b, sizeof b - 1));
    // With no value at all the size has to be refused before the pointer is read.
    EXPECT_FALSE(DecodeLayout(nullptr, 0));
}

// The states the panes open with, worked out afresh from the request, the
// stored layout and the kind, each stored record as the window reads it back.
TEST(LowRules, PanesOpenAsAskedOrAsTheLayoutStoredThem)
{
    // These are the outcomes of reading a stored record: none could be read, one that says shown,
    // one that says hidden, and one of the right size holding nothing but zeros.
    enum Stored { kUnread, kShownRecord, kHiddenRecord, kAllZero };
    auto record = [](Stored st) -> std::optional<LayoutPosition> {
        if (st == kUnread)
            return std::nullopt;
        // The buffer starts as zeros, so the all-zero case skips the encoding and hands it to
        // DecodeLayout as it is. The two real records go through EncodeLayout first and so are
        // tested in the form in which they are stored.
        uint8_t b[kLayoutRecordSize] = {};
        if (st != kAllZero) {
            LayoutPosition p;
            p.slot = LOW_PANE_NOTE;
            p.kind = 3;
            p.shown = st == kShownRecord;
            p.cx = p.cy = 100;
            EncodeLayout(p, b);
        }
        return DecodeLayout(b, sizeof b);
    };
    struct Row {
        const char *name;
        size_t pane;
        USHORT asked;
        bool resultFolder, noSaved;
        Stored stored;
        USHORT want;
    };
    // The rows fix an order of precedence. A state asked for (not 0) wins over everything; with
    // noSaved set the record is ignored, so the third row shows its pane in spite of a hidden
    // record; otherwise a usable record decides. What is left takes the default: shown, except for
    // a result folder, whose note and index forms hide while its contents show.
    const Row rows[] = {
        {"asked hidden beats a record shown", LOW_PANE_NOTE, LOW_DISPLAY_HIDDEN, false, false, kShownRecord,
         LOW_DISPLAY_HIDDEN},
        {"asked not seen beats the default", LOW_PANE_SELMGR, LOW_DISPLAY_NOTSEEN, false, true, kUnread,
         LOW_DISPLAY_NOTSEEN},
        {"no layout: a document's pane shows", LOW_PANE_INDEX, 0, false, true, kHiddenRecord, LOW_DISPLAY_SHOWN},
        {"no layout: a result folder's form hides", LOW_PANE_INDEX, 0, true, true, kUnread, LOW_DISPLAY_HIDDEN},
        {"no layout: a result folder's contents show", LOW_PANE_SELMGR, 0, true, true, kUnread, LOW_DISPLAY_SHOWN},
        {"stored shown", LOW_PANE_NOTE, 0, false, false, kShownRecord, LOW_DISPLAY_SHOWN},
        {"stored hidden", LOW_PANE_NOTE, 0, false, false, kHiddenRecord, LOW_DISPLAY_HIDDEN},
        {"stored shown, of a result folder", LOW_PANE_VIEW, 0, true, false, kShownRecord, LOW_DISPLAY_SHOWN},
        {"unreadable record: the default", LOW_PANE_NOTE, 0, false, false, kUnread, LOW_DISPLAY_SHOWN},
        {"unreadable record of a result folder", LOW_PANE_NOTE, 0, true, false, kUnread, LOW_DISPLAY_HIDDEN},
        {"all-zero record: the default", LOW_PANE_INDEX, 0, false, false, kAllZero, LOW_DISPLAY_SHOWN},
        {"all-zero record of a result folder", LOW_PANE_INDEX, 0, true, false, kAllZero, LOW_DISPLAY_HIDDEN},
    };
    // The record is built anew for each row and passed as an optional, so an unreadable one
    // reaches FreshDisplayState as an empty value and not as zeros.
    for (const Row &r : rows)
        EXPECT_EQ(FreshDisplayState(r.pane, r.asked, r.resultFolder, r.noSaved, record(r.stored)), r.want) << r.name;
}

// Another object in the same window: the main panes go as asked, the forms
// keep what the user made of them.
TEST(LowRules, PanesKeptForTheNextObject)
{
    struct Row {
        size_t pane;
        USHORT asked, now, want;
    };
    // For the view and contents panes the request is handed back unchanged, even when it is 0 and
    // the pane is now shown. For the note and index forms 0 means keep the present state, with one
    // exception: a form that was not to be seen becomes shown again, so that the ban does not pass
    // to the next object. A request other than 0 wins for the forms as well.
    const Row rows[] = {
        {LOW_PANE_VIEW, 0, LOW_DISPLAY_SHOWN, 0},
        {LOW_PANE_SELMGR, LOW_DISPLAY_HIDDEN, LOW_DISPLAY_SHOWN, LOW_DISPLAY_HIDDEN},
        {LOW_PANE_NOTE, 0, LOW_DISPLAY_HIDDEN, LOW_DISPLAY_HIDDEN},
        {LOW_PANE_INDEX, 0, LOW_DISPLAY_SHOWN, LOW_DISPLAY_SHOWN},
        {LOW_PANE_INDEX, 0, LOW_DISPLAY_NOTSEEN, LOW_DISPLAY_SHOWN},
        {LOW_PANE_NOTE, LOW_DISPLAY_NOTSEEN, LOW_DISPLAY_SHOWN, LOW_DISPLAY_NOTSEEN},
    };
    for (const Row &r : rows)
        EXPECT_EQ(KeptDisplayState(r.pane, r.asked, r.now), r.want) << r.pane << " asked " << r.asked;
}

// The tiles go to the view window or else the contents, then the forms.
TEST(LowRules, TileOrder)
{
    constexpr USHORT S = LOW_DISPLAY_SHOWN, H = LOW_DISPLAY_HIDDEN, N = LOW_DISPLAY_NOTSEEN;
    struct Row {
        // The array is indexed by pane number, and the wanted list holds such numbers in tiling
        // order.
        std::array<USHORT, 4> display;
        std::vector<size_t> want;
    };
    // View and contents share the first place. In the second row the view may not be seen, so
    // contents (3) leads and the one shown form (2) follows. In the third both are shown and the
    // view alone is tiled: contents are left out, not put behind it. With nothing shown the list
    // is empty.
    const Row rows[] = {
        {{S, S, S, N}, {0, 1, 2}},
        {{N, H, S, S}, {3, 2}},
        {{S, H, H, S}, {0}},
        {{H, H, H, H}, {}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TileOrder(r.display), r.want);
}

TEST(LowRules, PaneOrder)
{
    EXPECT_EQ(PaneOrderText({0, 2}), "0,2");
    EXPECT_EQ(PaneOrderText({}), "");
    const char text[] = "3,x,1,,9,0";
    // Parsing drops what is no pane number and carries on: "x", the empty entry between the two
    // commas and the 9 all go, while 3, 1 and 0 keep their order. One bad entry therefore does not
    // cost the whole stored order.
    EXPECT_EQ(ParsePaneOrder(text, std::strlen(text)), (std::vector<int>{3, 1, 0}));
}

// The block is encoded into a buffer of exactly kXreqSize bytes and decoded into a second
// structure. The same buffer is then spoiled in one way at a time to see it refused.
TEST(LowRules, CrossBlockRoundTripAndRefusals)
{
    CrossRequest c;
    c.kind = kXreqOpen;
    c.requester = 4242;
    c.hev = 7;
    c.hwndRequester = 99;
    c.ulResultMsg = 5000;
    // The uid is copied and compared as UID_LENGTH raw bytes, not as a terminated string.
    std::memcpy(c.uid, "A1001001A00A00A0", UID_LENGTH);
    c.usOptions = 1;
    c.ausStates[2] = LOW_DISPLAY_HIDDEN;
    c.usExtraWord = 3;
    c.ulRequestFlags = 0x200;
    c.usObjType = LOW_OBJ_DOCUMENT;
    // All eight bytes differ and the upper half is not zero, so a value cut to 32 bits or with its
    // bytes out of order would fail the comparison.
    c.ulApplData = 0x1122334455667788ull;
    uint8_t b[kXreqSize];
    EncodeCross(c, b);
    CrossRequest d;
    ASSERT_TRUE(DecodeCross(b, sizeof b, &d));
    EXPECT_EQ(d.requester, 4242u);
    EXPECT_EQ(d.hwndRequester, 99u);
    EXPECT_EQ(std::memcmp(d.uid, c.uid, UID_LENGTH), 0);
    EXPECT_EQ(d.ausStates[2], LOW_DISPLAY_HIDDEN);
    EXPECT_EQ(d.usExtraWord, 3);
    EXPECT_EQ(d.ulApplData, c.ulApplData);
    // A block that was just encoded as a request must not read as already answered.
    EXPECT_FALSE(d.answered);
    EXPECT_FALSE(DecodeCross(b, sizeof b - 1, &d));
    // One changed bit in the first byte is enough for a refusal.
    b[0] ^= 1;
    EXPECT_FALSE(DecodeCross(b, sizeof b, &d));
    // Flipping the same bit again restores the byte, so the next refusal can come only from the
    // kind.
    b[0] ^= 1;
    b[4] = 9; // no such kind
    EXPECT_FALSE(DecodeCross(b, sizeof b, &d));
}

TEST(LowRules, Cuts)
{
    // The name is longer than each of the three limits, so every call has to cut: 300 characters
    // become 256, 80 and 59. A null name gives an empty string.
    const std::string longName(300, 'n');
    EXPECT_EQ(Cut(longName.c_str(), kNameMax).size(), 256u);
    EXPECT_EQ(Cut(longName.c_str(), kChangedNameMax).size(), 80u);
    EXPECT_EQ(Cut(longName.c_str(), kCaptionMax).size(), 59u);
    EXPECT_EQ(Cut(nullptr, 10), "");
}

// The file menu over object kind × rights × request flag bits.
TEST(LowRules, FileMenuEnabling)
{
    // The starting point grants every right and has a fax device; the rest keeps its defaults.
    // Rows change only the facts they are about, so an item that goes off can be put down to that
    // change.
    MenuFacts base;
    base.objectType = LOW_OBJ_DOCUMENT;
    base.rightSave = base.rightPrint = base.rightFax = base.rightOutput = base.rightDelete = true;
    base.faxDevice = true;
    struct Row {
        const char *name;
        MenuFacts facts;
        // Only the items named in a row are checked; other items of the menu may be in either
        // state.
        std::map<USHORT, bool> expect;
    };
    // The change is made to a copy, so no row sees what another one altered.
    auto with = [&](auto change) {
        MenuFacts f = base;
        change(f);
        return f;
    };
    // The levels work together. An own level of 1 turns off 15130, 15142 and 15153 but leaves
    // printing (15129) on; printing goes only in the row where the own, note and index levels are
    // all 1.
    const Row rows[] = {
        {"all rights, update",
         base,
         {{15123, true}, {15134, true}, {15129, true}, {15130, true}, {15142, true}, {15132, true}}},
        {"display only",
         with([](MenuFacts &f) { f.displayOnly = true; }),
         {{15123, false}, {15152, false}, {15134, false}, {15132, false}, {15129, true}}},
        {"flag 0x200", with([](MenuFacts &f) { f.requestFlags = LOW_RQF_NOPRINT; }), {{15129, false}, {15123, true}}},
        {"work queue", with([](MenuFacts &f) { f.objectType = LOW_OBJ_WORKQ; }), {{15123, false}}},
        {"opening",
         with([](MenuFacts &f) { f.busy = f.opening = true; }),
         {{15135, false}, {15133, false}, {15123, false}, {15129, false}}},
        {"export running", with([](MenuFacts &f) { f.outputRunning = true; }), {{15123, false}, {15132, false}}},
        {"no fax device", with([](MenuFacts &f) { f.faxDevice = false; }), {{15130, false}, {15151, false}}},
        {"own level 1",
         with([](MenuFacts &f) { f.ownLevel = 1; }),
         {{15130, false}, {15142, false}, {15153, false}, {15129, true}}},
        {"all levels 1", with([](MenuFacts &f) { f.ownLevel = f.noteLevel = f.indexLevel = 1; }), {{15129, false}}},
        {"stand-in print", with([](MenuFacts &f) { f.printModule = false; }), {{15129, false}}},
        {"stand-in mail", with([](MenuFacts &f) { f.mailModule = false; }), {{15153, false}, {15154, false}}},
        {"nothing to act on", with([](MenuFacts &f) { f.act = false; }), {{15129, false}, {15132, false}}},
        {"folder, other items, level 2",
         with([](MenuFacts &f) {
             // The delete right is still set from the base. Item 15132 goes off because the
             // selection is not the folder itself and the folder level is 2.
             f.objectType = LOW_OBJ_FOLDER;
             f.same = false;
             f.folderLevel = 2;
         }),
         {{15132, false}}},
    };
    for (const Row &r : rows) {
        const auto items = FileMenu(r.facts);
        for (const auto &[id, enabled] : r.expect) {
            // Without this flag an item absent from the menu would pass unnoticed, since the
            // comparison inside the loop would never run.
            bool found = false;
            for (const MenuItem &m : items)
                if (m.id == id) {
                    found = true;
                    EXPECT_EQ(m.enabled, enabled) << r.name << " item " << id;
                }
            EXPECT_TRUE(found) << r.name << " item " << id;
        }
    }
}

} // namespace
} // namespace kqz::low

namespace kqz::low {
namespace {

// The rights from a privilege string, and the request flag bits that take
// them away whatever the privileges.
TEST(LowRules, ObjectRights)
{
    struct Row {
        const char *name;
        USHORT type;
        ULONG flags;
        std::vector<USHORT> granted;
        bool print, fax, output, del, save;
    };
    // A document's own rights need no 164: the first row grants fax and output without it, unlike
    // a document selected in a folder. Code 165 counts for saving a document but not a folder. In
    // the last row the flags remove print, fax, output and delete although their codes are
    // granted, and save stays, as none of these flags touches it.
    const Row rows[] = {
        {"everything", LOW_OBJ_DOCUMENT, 0, {2, 4, 6, 151, 159}, true, true, true, true, true},
        {"nothing", LOW_OBJ_DOCUMENT, 0, {}, false, false, false, false, false},
        {"165 saves a document", LOW_OBJ_DOCUMENT, 0, {165}, false, false, false, false, true},
        {"165 saves no folder", LOW_OBJ_FOLDER, 0, {165}, false, false, false, false, false},
        {"155 saves a folder", LOW_OBJ_FOLDER, 0, {155}, false, false, false, false, true},
        {"flags off",
         LOW_OBJ_DOCUMENT,
         0x200 | 0x02 | 0x04 | 0x08,
         {2, 4, 6, 151, 156},
         false,
         false,
         false,
         false,
         true},
    };
    for (const Row &r : rows) {
        MenuFacts f;
        f.objectType = r.type;
        f.requestFlags = r.flags;
        // The lookup is a lambda without captures, so the list of codes travels through the
        // untyped context pointer. The cast inside must name the very type whose address is passed
        // as the last argument.
        ObjectRights(
            f,
            [](const void *ctx, USHORT p) {
                const auto *g = static_cast<const std::vector<USHORT> *>(ctx);
                return std::find(g->begin(), g->end(), p) != g->end();
            },
            &r.granted);
        EXPECT_EQ(f.rightPrint, r.print) << r.name;
        EXPECT_EQ(f.rightFax, r.fax) << r.name;
        EXPECT_EQ(f.rightOutput, r.output) << r.name;
        EXPECT_EQ(f.rightDelete, r.del) << r.name;
        EXPECT_EQ(f.rightSave, r.save) << r.name;
    }
}

} // namespace
} // namespace kqz::low

namespace kqz::low {
namespace {

// A privilege string of the tests: the granted codes between blanks.
bool Granted(const char *priv, USHORT code)
{
    // Blanks at both ends let the first and last codes match like those between. Searching for the
    // code with its blanks keeps 4 from being found inside "164". A null string grants nothing.
    const std::string s = std::string(" ") + (priv ? priv : "") + " ";
    return s.find(" " + std::to_string(code) + " ") != std::string::npos;
}

// What a folder's or work queue's file menu acts on when its contents pane
// has items selected: any item's right grants it, a document needs 164
// besides for fax, export and mail, and with nothing selected only the
// folder's own save right stands.
TEST(LowRules, SelectionRights)
{
    struct Row {
        const char *name;
        USHORT objectType;
        ULONG flags;
        std::vector<SelectedItem> items;
        bool itself;
        // One digit per fact, in the order of the got array below; the two must be changed
        // together.
        const char *expect; // act, same, print, fax, output, delete, save: 1 or 0 each
    };
    const SelectedItem docAll{LOW_OBJ_DOCUMENT, "2 4 6 151 164 159"}, docNo164{LOW_OBJ_DOCUMENT, "2 4 6"},
        folderOut{LOW_OBJ_FOLDER, "4 6"}, doc165{LOW_OBJ_DOCUMENT, "165"}, folder165{LOW_OBJ_FOLDER, "165"},
        nothing{LOW_OBJ_DOCUMENT, ""};
    constexpr ULONG kAllOff = LOW_RQF_NOPRINT | kRqfNoFax | kRqfNoExportMail | kRqfNoDelete;
    // "1010000" for a document with 2, 4 and 6 reads: there is something to act on, it is not the
    // folder itself, and only printing is allowed, since fax and output lack 164. The folder item
    // with 4 and 6 gets both without it. Rights are gathered over the items, so one without any
    // privilege takes nothing from the others.
    const Row rows[] = {
        {"nothing selected: the folder's own save", LOW_OBJ_FOLDER, 0, {}, false, "0000001"},
        {"nothing selected in a work queue", LOW_OBJ_WORKQ, 0, {}, false, "0000000"},
        {"the folder itself", LOW_OBJ_FOLDER, 0, {folderOut}, true, "1101100"},
        {"one other item", LOW_OBJ_FOLDER, 0, {docAll}, false, "1011111"},
        {"a document without 164", LOW_OBJ_FOLDER, 0, {docNo164}, false, "1010000"},
        {"a folder item needs no 164", LOW_OBJ_FOLDER, 0, {folderOut}, false, "1001100"},
        {"rights gathered over items", LOW_OBJ_FOLDER, 0, {nothing, docNo164, docAll}, false, "1011111"},
        {"165 saves a document item", LOW_OBJ_WORKQ, 0, {doc165}, false, "1000001"},
        {"165 saves no folder item", LOW_OBJ_WORKQ, 0, {folder165}, false, "1000000"},
        {"the flags take rights away", LOW_OBJ_FOLDER, kAllOff, {docAll}, false, "1000001"},
        {"two items, one the folder", LOW_OBJ_FOLDER, 0, {folderOut, docAll}, false, "1011111"},
    };
    for (const Row &r : rows) {
        MenuFacts f;
        f.objectType = r.objectType;
        f.requestFlags = r.flags;
        // SelectionRights must overwrite these. If it only added rights, the rows with nothing
        // selected would still show print and delete.
        f.rightPrint = f.rightDelete = true; // left from an earlier initialisation
        // The string holds the folder's own privileges. With nothing selected only its save right
        // counts, for a folder but not for a work queue; its 2 and 151 grant no print or delete.
        // With the folder itself selected the item's privileges decide, so save is off there
        // despite the 159.
        SelectionRights(f, r.items.data(), r.items.size(), r.itself, "159 2 151", Granted);
        const bool got[] = {f.act, f.same, f.rightPrint, f.rightFax, f.rightOutput, f.rightDelete, f.rightSave};
        std::string text;
        for (bool g : got)
            text += g ? '1' : '0';
        EXPECT_EQ(text, r.expect) << r.name;
    }
    // A folder window with other items selected and a low folder-index
    // level may not delete them; with the folder itself it may.
    MenuFacts f;
    f.objectType = LOW_OBJ_FOLDER;
    f.folderLevel = 2;
    SelectionRights(f, &docAll, 1, false, "", Granted);
    // An item that is not in the menu counts as not enabled.
    auto enabled = [](const MenuFacts &m, USHORT id) {
        for (const MenuItem &i : FileMenu(m))
            if (i.id == id)
                return i.enabled;
        return false;
    };
    EXPECT_FALSE(enabled(f, 15132));
    const SelectedItem itself{LOW_OBJ_FOLDER, "151"};
    // The same facts are used again with the folder level still 2, so only the selection being the
    // folder itself can bring delete back.
    SelectionRights(f, &itself, 1, true, "", Granted);
    EXPECT_TRUE(enabled(f, 15132));
}

// The options submenus: each pane's command is off while that pane shows
// the object or is busy, when the user may not see it, and when there is
// nothing for it to show.
TEST(LowRules, OptionsMenuEnabling)
{
    OptionsFacts doc;
    doc.objectType = LOW_OBJ_DOCUMENT;
    doc.open = true;
    doc.hasEntries = true;
    // The folder starts as a copy of the document's facts, so it too is open and has entries.
    OptionsFacts folder = doc;
    folder.objectType = LOW_OBJ_FOLDER;
    folder.hasPanePart = true;
    // The facts come in by value, so doc and folder stay unchanged for later rows and for the
    // checks at the end.
    auto with = [](OptionsFacts f, auto change) {
        change(f);
        return f;
    };
    struct Row {
        const char *name;
        OptionsFacts facts;
        std::map<USHORT, bool> expect;
    };
    const Row rows[] = {
        {"nothing shown yet", doc, {{15023, true}, {15024, true}, {15025, true}}},
        {"a folder", folder, {{15037, true}, {15024, true}, {15025, true}}},
        {"no object",
         with(doc, [](OptionsFacts &f) { f.open = false; }),
         {{15023, false}, {15024, false}, {15025, false}}},
        {"view window shows it",
         with(doc, [](OptionsFacts &f) { f.status[LOW_PANE_VIEW] = LOW_PANE_OPEN; }),
         {{15023, false}, {15024, true}}},
        {"index form saving",
         with(doc, [](OptionsFacts &f) { f.status[LOW_PANE_INDEX] = LOW_PANE_SAVING; }),
         {{15024, false}}},
        {"note form opening",
         with(doc, [](OptionsFacts &f) { f.status[LOW_PANE_NOTE] = LOW_PANE_OPENING; }),
         {{15025, false}}},
        {"index form not to be seen",
         with(doc, [](OptionsFacts &f) { f.display[LOW_PANE_INDEX] = LOW_DISPLAY_NOTSEEN; }),
         {{15024, false}}},
        {"display only without entries",
         with(doc,
              [](OptionsFacts &f) {
                  // For display only, a pane needs something to show: no entries turns the view
                  // command off, and no note turns the note command off, as nothing may be added.
                  f.displayOnly = true;
                  f.hasEntries = false;
              }),
         {{15023, false}, {15025, false}}},
        {"display only with a note",
         with(doc,
              [](OptionsFacts &f) {
                  // Entries are still set from the base, so view and note are both on once a note
                  // exists.
                  f.displayOnly = true;
                  f.hasNote = true;
              }),
         {{15023, true}, {15025, true}}},
        {"note level 2 without a note", with(doc, [](OptionsFacts &f) { f.noteLevel = 2; }), {{15025, false}}},
        {"no note may be added", with(doc, [](OptionsFacts &f) { f.requestFlags = LOW_RQF_NONOTE; }), {{15025, false}}},
        {"display-only search results",
         with(folder,
              [](OptionsFacts &f) {
                  // Search results for display only lose the index form's command, while the
                  // contents can still be opened.
                  f.displayOnly = true;
                  f.resultFolder = true;
              }),
         {{15024, false}, {15037, true}}},
        {"contents pane shows the folder",
         with(folder, [](OptionsFacts &f) { f.status[LOW_PANE_SELMGR] = LOW_PANE_OPEN; }),
         {{15037, false}}},
    };
    for (const Row &r : rows) {
        const auto items = OptionsMenu(r.facts);
        for (const auto &[id, enabled] : r.expect) {
            const auto it = std::find_if(items.begin(), items.end(), [&](const MenuItem &m) { return m.id == id; });
            // This has to be an ASSERT: the next line dereferences the iterator, which must not be
            // the end.
            ASSERT_NE(it, items.end()) << r.name << " item " << id;
            EXPECT_EQ(it->enabled, enabled) << r.name << " item " << id;
        }
    }
    // A document's menu has no contents command, a folder's no view command.
    for (const MenuItem &m : OptionsMenu(doc))
        EXPECT_NE(m.id, 15037);
    for (const MenuItem &m : OptionsMenu(folder))
        EXPECT_NE(m.id, 15023);
}

// The ring commands stay only while an open-into-ring runs or the object
// is a ring member that is not a search-result folder.
TEST(LowRules, RingItemsStay)
{
    const struct {
        bool member, resultFolder, operation, keep;
    } rows[] = {
        {false, false, false, false}, {false, false, true, true}, {true, false, false, true},
        {true, true, true, false},    {false, true, true, true},
    };
    for (const auto &r : rows)
        EXPECT_EQ(KeepRingItems(r.member, r.resultFolder, r.operation), r.keep)
            << r.member << r.resultFolder << r.operation;
}

} // namespace
} // namespace kqz::low

namespace kqz::low {
namespace {

// The main pane of the next object takes the state the main pane of the
// object before had; a pane its kind has no use for may not be seen.
TEST(LowRules, InheritDisplayStates)
{
    constexpr USHORT D = LOW_DISPLAY_DECIDE, S = LOW_DISPLAY_SHOWN, H = LOW_DISPLAY_HIDDEN, N = LOW_DISPLAY_NOTSEEN;
    struct Row {
        const char *name;
        USHORT type, previous;
        bool recompute;
        // The arrays are indexed by pane, the view at 0 and the contents at 3. display holds the
        // states before the change, asked the request, and expect the request after the call.
        std::array<USHORT, 4> display, asked, expect;
    };
    // In the first row the folder's contents are hidden (H at 3), so the document's view becomes H
    // at 0 and its unused contents pane N. A main pane that was not to be seen is passed on as
    // hidden, not as N. A state already asked for stands. After a work queue the two forms become
    // hidden without recompute, but stay undecided with it.
    const Row rows[] = {
        {"document after a folder with hidden contents",
         LOW_OBJ_DOCUMENT,
         LOW_OBJ_FOLDER,
         true,
         {N, S, S, H},
         {D, D, D, D},
         {H, D, D, N}},
        {"document after a folder whose contents may not be seen",
         LOW_OBJ_DOCUMENT,
         LOW_OBJ_FOLDER,
         true,
         {N, S, S, N},
         {D, D, D, D},
         {H, D, D, N}},
        {"document after a document keeps the view's state",
         LOW_OBJ_DOCUMENT,
         LOW_OBJ_DOCUMENT,
         true,
         {H, S, S, N},
         {D, D, D, D},
         {H, D, D, N}},
        {"a requested state stands", LOW_OBJ_DOCUMENT, LOW_OBJ_FOLDER, true, {N, S, S, H}, {S, D, D, D}, {S, D, D, N}},
        {"folder after a document", LOW_OBJ_FOLDER, LOW_OBJ_DOCUMENT, true, {N, S, S, N}, {D, D, D, D}, {N, D, D, H}},
        {"work queue", LOW_OBJ_WORKQ, LOW_OBJ_DOCUMENT, true, {S, S, S, N}, {D, D, D, D}, {N, N, N, D}},
        {"document after a work queue keeps note and index hidden",
         LOW_OBJ_DOCUMENT,
         LOW_OBJ_WORKQ,
         false,
         {N, N, N, S},
         {D, D, D, D},
         {S, H, H, N}},
        {"work queue after a work queue keeps its contents' state",
         LOW_OBJ_WORKQ,
         LOW_OBJ_WORKQ,
         false,
         {N, N, N, H},
         {D, D, D, D},
         {N, N, N, H}},
        {"afresh after a work queue", LOW_OBJ_DOCUMENT, LOW_OBJ_WORKQ, true, {N, N, N, S}, {D, D, D, D}, {S, D, D, N}},
    };
    for (const Row &r : rows) {
        // InheritDisplayStates writes its answer into the array it is given, so it works on a copy
        // of the row's request.
        std::array<USHORT, 4> asked = r.asked;
        InheritDisplayStates(r.type, r.previous, r.recompute, r.display, asked);
        EXPECT_EQ(asked, r.expect) << r.name;
    }
}

} // namespace
} // namespace kqz::low
