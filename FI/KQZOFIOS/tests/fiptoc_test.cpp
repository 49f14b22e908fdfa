// The table-of-contents, snapshot and folder operations where no library is
// needed: the contents query's text, the checks that answer before anything
// is sent, the handle checks, and the readers of reply rows and texts, over
// rows made by hand.
#include "fiptocint.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmtoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// These entries take their parameter block as an untyped pointer, so the compiler can't tell
// whether a test passes the struct that an entry expects. Each call below has to pair the two by
// hand.
USHORT GetTOC(void *);
USHORT TOCCount(void *);
USHORT TOCStatus(void *);
USHORT GetTOCUpdates(void *);
USHORT CloseTOC(void *);
USHORT GetTOCData(void *);
USHORT AddFolderItem(void *);
USHORT GetItemXREF(void *);
}

namespace kqz::fip::toc {
namespace {

constexpr char kFolder[] = "FOLDER0000000001";
constexpr char kBasket[] = "BASKET0000000001";

// Count and list come from one vector, so they can't disagree, and an empty vector goes in as
// count 0 with a null list. A failed build is only recorded here, because an ASSERT can't be used
// in a function that returns a value; the caller then compares whatever text is left.
std::string Query(USHORT usType, const char *pszId, USHORT usItems, USHORT usWip, USHORT usSuspend,
                  std::vector<USHORT> classes = {}, ULONG ulFunction = FM_FN_GETTOC)
{
    std::string q;
    EXPECT_EQ(BuildTOCQuery(usType, pszId, usItems, usWip, usSuspend, static_cast<USHORT>(classes.size()),
                            classes.empty() ? nullptr : classes.data(), ulFunction, q),
              0);
    return q;
}

TEST(TOCQuery, TheTextsOfFoldersAndWorkBasketsAreTheLibrarysOwn)
{
    // The wanted texts are compared byte for byte, doubled and trailing blanks included. Work
    // states become status numbers: 32 is added for suspended items and 64 for active ones. States
    // 0x05 of suspended items thus give 32+1=33 for bit 1, while bit 4 brings both 36 and 48. With
    // all states and both suspensions no status condition is written, and the count has no ORDER
    // BY.
    struct Case {
        const char *what;
        std::string got, want;
    } cases[] = {
        {"a folder, both types, all states, three classes",
         Query(FM_ITEMTYPE_FOLDER, kFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, {5, 7, 9}),
         "SELECT S.CHILDITEMID, I.SEMTYPE, I.CHANGED, I.INDXCLASCODE FROM QDTLINKS S, QDTITEMS I WHERE "
         "S.PARENTITEMID = 'FOLDER0000000001' AND S.CHILDITEMID=I.ITEMID AND (I.SEMTYPE = 1 OR I.SEMTYPE = 2)  AND "
         "S.LINKKIND=1  AND (  I.INDXCLASCODE= 5  OR  I.INDXCLASCODE= 7  OR  I.INDXCLASCODE= 9 ) ORDER BY "
         "S.CHILDITEMID"},
        {"a folder, documents, states 1 and 4 of suspended items",
         Query(FM_ITEMTYPE_FOLDER, kFolder, FM_TOC_TYPE_DOCUMENTS, 0x05, FM_TOC_SUSPENDED),
         "SELECT S.CHILDITEMID, I.SEMTYPE, I.CHANGED, I.INDXCLASCODE FROM QDTLINKS S, QDTITEMS I WHERE "
         "S.PARENTITEMID = 'FOLDER0000000001' AND S.CHILDITEMID=I.ITEMID AND ( I.SEMTYPE=1  )  AND (  "
         "I.WIPSTATUS=33  OR  I.WIPSTATUS=48 OR I.WIPSTATUS=36  )  AND S.LINKKIND=1 ORDER BY S.CHILDITEMID"},
        {"a work basket, folders, states 2 and 4 of both kinds",
         Query(FM_ITEMTYPE_WORKBASKET, kBasket, FM_TOC_TYPE_FOLDERS, 0x06, FM_TOC_BOTH, {3}),
         "SELECT W.ITEMID, I.SEMTYPE, I.CHANGED, I.INDXCLASCODE FROM QDTWIPITEMS W, QDTITEMS I WHERE "
         "W.WORKBASKETID= 'BASKET0000000001' AND W.ITEMID=I.ITEMID AND (  I.SEMTYPE=2  )  AND (  I.WIPSTATUS=34 "
         "OR I.WIPSTATUS=66  OR  I.WIPSTATUS=48 OR I.WIPSTATUS=80 OR I.WIPSTATUS=36 OR I.WIPSTATUS=68  )  AND ( "
         " I.INDXCLASCODE=3 ) ORDER BY W.ITEMID"},
        {"the count of a work basket's active items",
         Query(FM_ITEMTYPE_WORKBASKET, kBasket, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_ACTIVE, {}, FM_FN_TOCCOUNT),
         "SELECT COUNT(*) FROM QDTWIPITEMS W, QDTITEMS I WHERE W.WORKBASKETID= 'BASKET0000000001' AND "
         "W.ITEMID=I.ITEMID AND (I.SEMTYPE=1 OR I.SEMTYPE=2)  AND (I.WIPSTATUS=65 OR I.WIPSTATUS=66 OR "
         "I.WIPSTATUS=68 OR I.WIPSTATUS=72 OR I.WIPSTATUS=80 ) "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TOCQuery, AnIdNeverChangesTheFormOfTheQuery)
{
    // A quote stays inside the literal, doubled.
    const std::string q = Query(FM_ITEMTYPE_FOLDER, "A' OR 'X'='X", FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH);
    // The id has 12 characters, so the cut at 16 plays no part here. Its four quotes come out as
    // eight, and the single quote before AND is the one that closes the literal.
    EXPECT_NE(q.find("S.PARENTITEMID = 'A'' OR ''X''=''X' AND"), std::string::npos) << q;
    // Only 16 characters of an id are read; a control character refuses it.
    std::string cut;
    EXPECT_EQ(BuildTOCQuery(FM_ITEMTYPE_FOLDER, "0123456789ABCDEF-more", FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH,
                            0, nullptr, FM_FN_GETTOC, cut),
              0);
    // The closing quote directly after F shows that "-more" was dropped before the literal was
    // ended, and that the longer id is no error.
    EXPECT_NE(cut.find("'0123456789ABCDEF' AND"), std::string::npos);
    // The output starts with a known text, so the last check can show that a refusal leaves the
    // caller's string alone.
    std::string refused = "unchanged";
    EXPECT_EQ(BuildTOCQuery(FM_ITEMTYPE_FOLDER, "AB\nC", FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr,
                            FM_FN_GETTOC, refused),
              FM_RC_BAD_ITEM_ID_TEXT);
    EXPECT_EQ(refused, "unchanged");
}

TEST(TOCQuery, AClassListThatDoesNotFitTheQueryTextIsRefused)
{
    // One class number repeated is enough to fill the text, since duplicates take up room like
    // others. With 15 characters for "I.INDXCLASCODE=" and 5 digits, each class needs at least 20
    // characters: some 2,000 for 100 classes, over 40,000 for 2000.
    std::vector<USHORT> classes(100, 12345);
    std::string q;
    EXPECT_EQ(BuildTOCQuery(FM_ITEMTYPE_FOLDER, kFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 100,
                            classes.data(), FM_FN_GETTOC, q),
              0);
    // The limit is inclusive: a text of exactly LIB_MAX_SELECT_TEXT characters would still pass.
    EXPECT_LE(q.size(), LIB_MAX_SELECT_TEXT);
    classes.assign(2000, 12345);
    std::string tooLong;
    EXPECT_EQ(BuildTOCQuery(FM_ITEMTYPE_FOLDER, kFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 2000,
                            classes.data(), FM_FN_GETTOC, tooLong),
              FM_RC_TOC_QUERY_TOO_LONG);
    // A list that is too long gives no shortened query, which would silently leave out classes;
    // the output stays empty.
    EXPECT_TRUE(tooLong.empty());
}

// ---- checks made before anything is sent --------------------------------
//
// The blocks carry no session: a call that got past its checks would fail
// on it, so a right code here shows that the call answered before sending.

TEST(TOCChecks, TheFilterChecksLetTheLastFailingOneDecide)
{
    // Two rows break two rules at once to fix the order of the checks. A missing id with type 3
    // answers with the type's code, and type 3 with suspension 16 answers with the suspension's
    // code, so a later failure overwrites an earlier one.
    struct Case {
        const char *what;
        const char *id;
        USHORT type, wip, suspend, classes;
        USHORT want;
    } cases[] = {
        {"no item id", nullptr, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, FM_RC_NO_ITEM_ID},
        {"no item id, type 3", nullptr, 3, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, FM_RC_BAD_TYPE_FILTER},
        {"work state 0", kFolder, FM_TOC_TYPE_BOTH, 0, FM_TOC_BOTH, 0, FM_RC_BAD_WIP_FILTER},
        {"work state 0x20", kFolder, FM_TOC_TYPE_BOTH, 0x20, FM_TOC_BOTH, 0, FM_RC_BAD_WIP_FILTER},
        {"bad type and suspension", kFolder, 3, FM_TOC_WIP_ALL, 16, 0, FM_RC_BAD_SUSPEND_FILTER},
        {"classes without a list", kFolder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 2, FM_RC_BAD_CLASS_LIST},
    };
    for (const Case &c : cases) {
        RCSTRUCT rc{};
        GETTOCDATA b{};
        b.pszItemID = const_cast<char *>(c.id);
        b.usItemType = c.type;
        b.usWipFilter = c.wip;
        b.usSuspendFilter = c.suspend;
        // Only the count is set. The list pointer stays null from the braces above, and the last
        // row depends on that: 2 classes announced, none supplied.
        b.usNbrOfClasses = c.classes;
        b.pRC = &rc;
        EXPECT_EQ(GetTOC(&b), c.want) << c.what;
        // The code has to arrive twice, as the return value and in the caller's RCSTRUCT, because
        // callers may look at either.
        EXPECT_EQ(rc.ulRC, c.want) << c.what;
        EXPECT_EQ(rc.ulParam2, 0u) << c.what;
    }
    // The count takes one work state only.
    for (const USHORT wip : {USHORT{3}, USHORT{0x10}, USHORT{0x81}}) {
        // The value 3 joins states 1 and 2, a kind of mix that the contents query takes, as with
        // 0x05 and 0x06 above. The count refuses it, and refuses the single bit 0x10 as well.
        RCSTRUCT rc{};
        COUNTTOCDATA b{};
        b.pitemidItem = const_cast<char *>(kFolder);
        b.usItemType = FM_TOC_TYPE_BOTH;
        b.usWipFilter = wip;
        b.usSuspendFilter = FM_TOC_BOTH;
        b.pRC = &rc;
        EXPECT_EQ(TOCCount(&b), FM_RC_BAD_WIP_FILTER) << wip;
    }
}

TEST(TOCChecks, AHandleThatIsNotALiveOneIsRefusedUnread)
{
    // A block with the right tag that no GetTOC handed out.
    TOCCONTROLSTRUCT forged{};
    // Tag and entry count look like those of a live handle, so a check of the tag alone would let
    // this block through. It lies on the stack, and a close that went on to free it would be
    // undefined behaviour.
    forged.ulCheckValue = FM_TAG_TOC;
    forged.ulNumOfTOCEntries = 5;
    RCSTRUCT rc{};
    CLOSETOCDATA close{};
    close.hTOC = &forged;
    close.pRC = &rc;
    EXPECT_EQ(CloseTOC(&close), FM_RC_BAD_TOC_HANDLE);
    close.hTOC = nullptr;
    EXPECT_EQ(CloseTOC(&close), FM_RC_BAD_TOC_HANDLE);

    TOCSTATUSDATA status{};
    status.hTOC = &forged;
    status.pRC = &rc;
    // Option and handle are both wrong here, so the code returned shows which of the two decides.
    status.fCheck = 3;
    EXPECT_EQ(TOCStatus(&status), FM_RC_BAD_TOC_CHECK) << "the option is checked first";
    status.fCheck = FM_TOC_CHECK_STAMPS;
    EXPECT_EQ(TOCStatus(&status), FM_RC_BAD_TOC_HANDLE);

    GETTOCUPDATESDATA upd{};
    upd.hTOC = &forged;
    upd.pRC = &rc;
    upd.fUpdate = 0;
    EXPECT_EQ(GetTOCUpdates(&upd), FM_RC_BAD_TOC_UPDATE) << "the option's code replaces the handle's";
    // With a valid option only the handle is left to fail, and its code comes through.
    upd.fUpdate = FM_TOC_CHECK_CONTENTS;
    EXPECT_EQ(GetTOCUpdates(&upd), FM_RC_BAD_TOC_HANDLE);
}

TEST(TOCChecks, SnapshotFlagsFoldersAndCrossReferencesAnswerBeforeSending)
{
    TOCENTRYSTRUCT entry{};
    std::strcpy(entry.szItemID, kFolder);
    // The entry and its count are in order, so the flags alone can cause the refusal. 0x04 and
    // 0x10 are refused singly and joined as 0x14, and the last value works out as 0x3B. The braces
    // give each element the type ULONG, as a braced list in a range-for needs a single type.
    for (const ULONG flags : {ULONG{0x04}, ULONG{0x10}, ULONG{32}, ULONG{0x14}, ULONG{0x1B} | 0x20}) {
        RCSTRUCT rc{};
        GETTOCDATADATA b{};
        b.pTOCEntries = &entry;
        b.ulNumEntries = 1;
        b.ulDataFlags = flags;
        b.pRC = &rc;
        EXPECT_EQ(GetTOCData(&b), FM_RC_BAD_TOCDATA_FLAGS) << flags;
    }
    RCSTRUCT rc{};
    ADDFOLDERITEMDATA add{};
    add.pszFolderID = const_cast<char *>(kFolder);
    // Folder and item are the same id, so this is a folder being put into itself.
    add.pszItemID = const_cast<char *>(kFolder);
    add.pRC = &rc;
    EXPECT_EQ(AddFolderItem(&add), FM_RC_SAME_FOLDER_ITEM);
    GETITEMXREFDATA xref{};
    xref.pszItemID = const_cast<char *>(kFolder);
    xref.ulFilter = 1;
    xref.pRC = &rc;
    EXPECT_EQ(GetItemXREF(&xref), FM_RC_BAD_XREF_FILTER);
    EXPECT_EQ(rc.usParam, 0);
}

// ---- rows and texts of the library ---------------------------------------

constexpr size_t kDesc = kColumnDescSize;

// A described row made by hand: columns of names, types and widths.
struct Rows {
    // Descriptors and values grow side by side, one descriptor of kDesc bytes for each column. The
    // values lie end to end without separators, so a column starts at the sum of the widths before
    // it, and n has to go up with each column added.
    std::vector<char> desc, row;
    USHORT n = 0;
    Rows &Col(const char *name, USHORT type, const std::string &value, USHORT width = 0)
    {
        // A width of 0 means the value's own length. A larger width pads the value with blanks on
        // the right, a smaller one cuts it.
        const USHORT w = width ? width : static_cast<USHORT>(value.size());
        std::vector<char> d(kDesc, 0);
        // Numbers are stored low byte first: a width of 26 becomes 26, 0 and type 452 becomes
        // 0xC4, 0x01.
        d[2] = static_cast<char>(w & 0xFF);
        d[3] = static_cast<char>(w >> 8);
        std::memset(d.data() + 4, ' ', kColumnNameSize);
        // The name is padded with blanks and has no terminator. It must not be longer than
        // kColumnNameSize, since the copy doesn't check.
        std::memcpy(d.data() + 4, name, std::strlen(name));
        d[22] = static_cast<char>(type & 0xFF);
        d[23] = static_cast<char>(type >> 8);
        desc.insert(desc.end(), d.begin(), d.end());
        std::string v = value;
        v.resize(w, ' ');
        row.insert(row.end(), v.begin(), v.end());
        ++n;
        return *this;
    }
    Rows &Varchar(const char *name, const std::string &text, USHORT slot)
    {
        // The length in front counts its own two bytes: "ABCDEFGHIJ" is stored as 12 followed by
        // 10 characters. The slot grows by the same two bytes, so a slot of 10 holds that text
        // exactly.
        std::string v(2, '\0');
        v[0] = static_cast<char>((text.size() + 2) & 0xFF);
        v[1] = static_cast<char>((text.size() + 2) >> 8);
        v += text;
        return Col(name, 448, v, static_cast<USHORT>(slot + 2));
    }
};

TEST(TOCRows, TheCheckOutHolderIsCutAtTheFirstBlankAfterTheName)
{
    Rows r;
    r.Col("ITEMID", 452, "ITEM000000000001").Col("USERNAME", 452, "  BOB SMITH", 26);
    char user[SIM_USERID_SIZE];
    // Filling the buffer with x makes a missing terminator show up in the string comparison.
    std::memset(user, 'x', sizeof user);
    EXPECT_EQ(ProcessCheckedOutProc(0, 1, r.row.data(), user, r.n, r.desc.data()), 0);
    // The two leading blanks are kept; only a blank that follows the name ends it.
    EXPECT_STREQ(user, "  BOB");
}

TEST(TOCRows, AnnotationTextsAreReadWithinTheirLengthsAndRanges)
{
    ANNOTATIONSTRUCT a{};
    ASSERT_TRUE(ParseAnnotation("ANNOT:SIZE:120 PART:3 PAGE:2 X:10 Y:20 T:1", a));
    EXPECT_EQ(a.ulStruct, 120u);
    EXPECT_EQ(a.ulPart, 3u);
    EXPECT_EQ(a.ulPageNumber, 2u);
    EXPECT_EQ(a.usX, 10);
    EXPECT_EQ(a.usY, 20);
    EXPECT_EQ(a.usT, 1);
    ANNOTATIONSTRUCT b{};
    // 65535 is the largest value that usX can hold. The 65536 in the list below would wrap to 0 if
    // it were merely narrowed, which is why it has to be refused.
    ASSERT_TRUE(ParseAnnotation("ANNOT:SIZE:7 PART:4 PAGE:1 X:65535 Y:0 T:2", b));
    EXPECT_EQ(b.usX, 65535);
    for (const char *bad : {"ANNOT:SIZE:7 PART:4 PAGE:1 X:65536 Y:0 T:2", "ANNOT:SIZE:7 PART:4", "", "NOTE"}) {
        ANNOTATIONSTRUCT c{};
        EXPECT_FALSE(ParseAnnotation(bad, c)) << bad;
        EXPECT_EQ(c.usX, 0) << bad;
    }
    // A text that its length ends before its last number is read as far as
    // the length goes.
    const std::string_view cut("ANNOT:SIZE:1 PART:1 PAGE:1 X:1 Y:1 T:9999", 38);
    // The 38 characters end just after the first 9 of 9999. A reader that ran on to the terminator
    // of the literal would return 9999 here.
    ANNOTATIONSTRUCT d{};
    ASSERT_TRUE(ParseAnnotation(cut, d));
    EXPECT_EQ(d.usT, 9);
}

TEST(TOCRows, SnapshotValuesAreCutAtTheRoomOfTheirCachedDefinition)
{
    // The cached definitions: a text of 4, a small integer, an integer.
    std::vector<AttrVal> attrs(3);
    const USHORT ids[] = {11, 12, 13}, types[] = {1, 3, 4};
    // The room includes the terminator: 5 leaves space for 4 characters.
    const size_t rooms[] = {5, 7, 12};
    for (size_t i = 0; i < attrs.size(); ++i) {
        attrs[i].a.ulStruct = ATTRLISTSTRUCT_STRUCT;
        attrs[i].a.usAttrId = ids[i];
        attrs[i].a.usAttrType = types[i];
        attrs[i].room = rooms[i];
    }
    // The library's row: the text lengthened since, a small integer with
    // leading blanks and zeros, a null integer.
    Rows r;
    r.Col("ITEMID", 452, "ITEM000000000001")
        .Varchar("ATTRIBUTE00011", "ABCDEFGHIJ", 10)
        .Col("ATTRIBUTE00012", 500, "  0042", 6)
        .Col("ATTRIBUTE00013", 497, "1", 12);
    EXPECT_EQ(ReadSnapAttrRow(0, 1, r.row.data(), &attrs, r.n, r.desc.data()), 0);
    ASSERT_TRUE(attrs[0].value.has_value());
    // Reading keeps all ten characters although the room is 5; the cut is made only when the
    // snapshot is packed.
    EXPECT_EQ(*attrs[0].value, "ABCDEFGHIJ");
    EXPECT_EQ(*attrs[1].value, "42");
    // A null is kept as an absent value, distinct from an empty text.
    EXPECT_FALSE(attrs[2].value.has_value());
    EXPECT_EQ(attrs[2].a.fAttrFlags & 0x10u, 0u);

    std::vector<SnapBuild> snaps(1);
    snaps[0].Init("ITEM000000000001", false);
    snaps[0].snap.usNumViews = 1;
    snaps[0].attrs = attrs;
    auto *block = static_cast<SNAPSHOTSTRUCT *>(PackSnapshots(snaps));
    ASSERT_NE(block, nullptr);
    const ICVIEWSTRUCT *v = block->pICView;
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->usNumAttributes, 3);
    // Room 5 keeps "ABCD" and the terminator, and flag 0x10 is now set on the attribute whose text
    // was cut.
    EXPECT_STREQ(v->PATTRLISTSTRUCT[0].pszAttributeValue, "ABCD");
    EXPECT_EQ(v->PATTRLISTSTRUCT[0].fAttrFlags & 0x10u, 0x10u);
    EXPECT_STREQ(v->PATTRLISTSTRUCT[1].pszAttributeValue, "42");
    EXPECT_EQ(v->PATTRLISTSTRUCT[2].pszAttributeValue, nullptr);
    // The block has to be known as a result block and is taken back before it is freed. If that
    // fails, the test stops without freeing it.
    ASSERT_TRUE(FmTakeResultBlock(block));
    std::free(block);
}

} // namespace
} // namespace kqz::fip::toc
