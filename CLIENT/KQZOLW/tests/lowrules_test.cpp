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

TEST(LowRules, PriorityDelta)
{
    const struct {
        const char *value;
        int32_t delta;
    } rows[] = {{nullptr, 0}, {"", 0}, {"31", 31}, {"-31", -31}, {"32", 0}, {"-32", 0}, {"x", 0}, {"5", 5}};
    for (const auto &r : rows)
        EXPECT_EQ(PriorityDelta(r.value), r.delta) << (r.value ? r.value : "(unset)");
    EXPECT_EQ(PriorityDelta(std::string(500, '1').c_str()), 0);
}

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
    hidden.slot = LOW_PANE_INDEX;
    hidden.kind = 3;
    hidden.x = 50;
    hidden.cx = 70;
    uint8_t b[kLayoutRecordSize];
    EncodeLayout(hidden, b);
    EXPECT_EQ(b[0], LOW_PANE_INDEX);
    EXPECT_EQ(b[38], 0);
    EXPECT_EQ(b[39], 1);
    for (size_t i = 2; i < 38; ++i)
        EXPECT_EQ(b[i], 0) << i;
    auto back = DecodeLayout(b, sizeof b);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->shown);
    EXPECT_EQ(back->cx, 0);
    // A maximised frame keeps its restore rectangle with the maximised bit.
    SWP now{SWP_MAXIMIZE | SWP_SHOW, 1000, 2000, 0, 0, 0, 0};
    SWP restore{0, 300, 400, 20, 10, 0, 0};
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
    EXPECT_FALSE(DecodeLayout(nullptr, 0));
}

TEST(LowRules, PaneOrder)
{
    EXPECT_EQ(PaneOrderText({0, 2}), "0,2");
    EXPECT_EQ(PaneOrderText({}), "");
    const char text[] = "3,x,1,,9,0";
    EXPECT_EQ(ParsePaneOrder(text, std::strlen(text)), (std::vector<int>{3, 1, 0}));
}

TEST(LowRules, CrossBlockRoundTripAndRefusals)
{
    CrossRequest c;
    c.kind = kXreqOpen;
    c.requester = 4242;
    c.hev = 7;
    c.hwndRequester = 99;
    c.ulResultMsg = 5000;
    std::memcpy(c.uid, "A1001001A00A00A0", UID_LENGTH);
    c.usOptions = 1;
    c.ausStates[2] = LOW_DISPLAY_HIDDEN;
    c.usExtraWord = 3;
    c.ulRequestFlags = 0x200;
    c.usObjType = LOW_OBJ_DOCUMENT;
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
    EXPECT_FALSE(d.answered);
    EXPECT_FALSE(DecodeCross(b, sizeof b - 1, &d));
    b[0] ^= 1;
    EXPECT_FALSE(DecodeCross(b, sizeof b, &d));
    b[0] ^= 1;
    b[4] = 9; // no such kind
    EXPECT_FALSE(DecodeCross(b, sizeof b, &d));
}

TEST(LowRules, Cuts)
{
    const std::string longName(300, 'n');
    EXPECT_EQ(Cut(longName.c_str(), kNameMax).size(), 256u);
    EXPECT_EQ(Cut(longName.c_str(), kChangedNameMax).size(), 80u);
    EXPECT_EQ(Cut(longName.c_str(), kCaptionMax).size(), 59u);
    EXPECT_EQ(Cut(nullptr, 10), "");
}

// The file menu over object kind × rights × request flag bits.
TEST(LowRules, FileMenuEnabling)
{
    MenuFacts base;
    base.objectType = LOW_OBJ_DOCUMENT;
    base.rightSave = base.rightPrint = base.rightFax = base.rightOutput = base.rightDelete = true;
    base.faxDevice = true;
    struct Row {
        const char *name;
        MenuFacts facts;
        std::map<USHORT, bool> expect;
    };
    auto with = [&](auto change) {
        MenuFacts f = base;
        change(f);
        return f;
    };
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
             f.objectType = LOW_OBJ_FOLDER;
             f.same = false;
             f.folderLevel = 2;
         }),
         {{15132, false}}},
    };
    for (const Row &r : rows) {
        const auto items = FileMenu(r.facts);
        for (const auto &[id, enabled] : r.expect) {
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
