// The catalogue caches built from hand-made reply rows laid out as the
// library server writes them: the cases the kit's library cannot produce.
#include "fipcache.h"
#include "fipint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kqz::fip {
namespace {

// A fixed row under construction: fields written at their offsets.
class RowText {
public:
    // Every position starts as a blank, so a field that a row builder leaves out reads as blanks.
    explicit RowText(size_t width) : b_(width, ' ') {}
    // Numbers stand at the right of their field with blanks before them: 42 in a field of width 6
    // fills its last two positions. The text must not be longer than the field, because the start
    // is worked out backwards from the field's end.
    RowText &Number(size_t at, size_t width, long n)
    {
        const std::string t = std::to_string(n);
        b_.replace(at + width - t.size(), t.size(), t);
        return *this;
    }
    // Replaces as many characters as it writes, so the row keeps its width as long as the text
    // ends inside it. Nothing is cut to the room of a field here; a long text runs into the
    // positions behind it.
    RowText &Chars(size_t at, const std::string &t)
    {
        b_.replace(at, t.size(), t);
        return *this;
    }
    // A variable text: its length word counts itself.
    RowText &Varchar(size_t at, const std::string &t)
    {
        // For "Invoices" the length word is 8 + 2 = 10, stored low byte first as 0x0A, 0x00, and
        // the eight characters follow it.
        const auto len = static_cast<uint16_t>(t.size() + 2);
        b_[at] = static_cast<char>(len & 0xFF);
        b_[at + 1] = static_cast<char>(len >> 8);
        return Chars(at + 2, t);
    }
    // Hands out a reference to the row's own string. The row builders return std::string by value,
    // so the text is copied before the temporary RowText goes away.
    const std::string &str() const { return b_; }

private:
    std::string b_;
};

// A row is as wide as the offset of its last field plus that field's size, here and for the two
// widths below. A field added behind the last one needs a new sum.
constexpr size_t kViewRowWidth = kViewPrivs + FM_PRIV_CHARS;
constexpr size_t kClassRowWidth = kClassMaxVersions + kSmallWidth;
// The 2 is the length word in front of the name's characters.
constexpr size_t kVaRowWidth = kVaName + 2 + kVaNameWidth;

// Without an argument of its own the view gets 400 characters '0', that is no privilege bit set. A
// test that needs a bit passes its own string of FM_PRIV_CHARS characters.
std::string ViewRow(int view, int cls, const std::string &name, const std::string &privs = std::string(400, '0'))
{
    return RowText(kViewRowWidth)
        .Number(kViewId, kSmallWidth, view)
        .Number(kViewClass, kSmallWidth, cls)
        .Varchar(kViewName, name)
        .Chars(kViewAcl, "ACL0000000000001")
        .Chars(kViewPrivs, privs)
        .str();
}

// Apart from id and name all classes are alike. The store site is followed by a blank and more
// text, so that a reader has to stop at the blank to get "OBJSRV01".
std::string ClassRow(int cls, const std::string &name)
{
    return RowText(kClassRowWidth)
        .Number(kClassId, kSmallWidth, cls)
        .Varchar(kClassName, name)
        .Chars(kClassAcl, "ACL0000000000001")
        .Chars(kClassStoreSite, "OBJSRV01 more")
        .Varchar(kClassCollection, "WXN.CLLCT001")
        .Number(kClassMaxVersions, kSmallWidth, 3)
        .str();
}

// The tests fill this by position, so the order of the members matters: {10, 10, 7, 448, 1, 1,
// "Title"} is view 10, class 10, attribute 7, SQL type 448, view flags 1, class flags 1.
struct VaRow {
    int view, cls, attr, sqlType, viewFlags, classFlags;
    std::string name;
};

std::string AttrRow(const VaRow &r)
{
    return RowText(kVaRowWidth)
        .Number(kVaView, kSmallWidth, r.view)
        .Number(kVaClass, kSmallWidth, r.cls)
        .Number(kVaAttr, kSmallWidth, r.attr)
        .Number(kVaSqlType, kSmallWidth, r.sqlType)
        .Number(kVaMin, kIntegerWidth, 1)
        .Number(kVaMax, kIntegerWidth, 40)
        .Number(kVaUserFlags, kIntegerWidth, 0)
        .Number(kVaViewFlags, kSmallWidth, r.viewFlags)
        .Number(kVaClassFlags, kSmallWidth, r.classFlags)
        .Varchar(kVaName, r.name)
        .str();
}

// The replies of a logon as rows, walked as ProcessQueryRows walks them.
struct Replies {
    // Keyed by reply number. Looking up a number that a test never filled creates an empty list,
    // so such a reply is answered with no rows and return code 0.
    std::map<SHORT, std::vector<std::string>> rows;
    // The function returned keeps a pointer to this object and reads the rows when it is called,
    // so the object must outlive it and later changes to the rows are seen.
    RowWalk Walker()
    {
        return [this](SHORT sReply, USHORT usLimit, USHORT *pusRows, PFNQUERYROW pfn, void *pUser) -> USHORT {
            const auto &r = rows[sReply];
            // The count is stored before the limit is tested, so the caller learns the number of
            // rows even when the walk is refused.
            if (pusRows)
                *pusRows = static_cast<USHORT>(r.size());
            // Too many rows are refused as a whole: no row has been handed out yet when this
            // returns.
            if (r.size() > usLimit)
                return FM_RC_TOO_MANY_ROWS;
            // With a null pfn the loop does not run and the call only counts. Otherwise the first
            // nonzero code of pfn ends the walk and becomes the result. These rows have a fixed
            // layout, so they go out with 0 columns and no description.
            for (size_t i = 0; pfn && i < r.size(); ++i)
                if (USHORT rc = pfn(static_cast<USHORT>(i), usLimit, r[i].data(), pUser, 0, nullptr); rc != 0)
                    return rc;
            return 0;
        };
    }
};

class CacheBuild : public ::testing::Test {
protected:
    // GoogleTest runs this after a failed assertion in the test body too, so the caches are
    // released on each path.
    void TearDown() override { FreeCaches(&s); }
    // Drives the build in its order: the class caches come from the replies first, then the class
    // rows and after them the view rows go through their row functions.
    void Build()
    {
        ASSERT_EQ(BuildClassCaches(&s, replies.Walker()), 0);
        // One CacheWalk serves the class rows and the view rows, so whatever the row functions
        // keep in it lasts from the first class to the last view.
        CacheWalk w;
        w.pSession = &s;
        for (size_t i = 0; i < replies.rows[kReplyClasses].size(); ++i)
            ASSERT_EQ(ProcessClassRow(static_cast<USHORT>(i), 0, replies.rows[kReplyClasses][i].data(), &w, 0, nullptr),
                      0);
        for (size_t i = 0; i < replies.rows[kReplyViews].size(); ++i)
            ASSERT_EQ(ProcessViewRow(static_cast<USHORT>(i), 0, replies.rows[kReplyViews][i].data(), &w, 0, nullptr),
                      0);
    }
    // The braces zero the session, so the caches start with null pointers and counts of 0.
    QX3SESSION s{};
    Replies replies;
};

TEST_F(CacheBuild, AClassWithoutViewsIsAbsentAndAnAttributeOfSeveralViewsIsListedOnce)
{
    // Class 11 is the one that no view row names. It stands between the other two, so dropping it
    // has to close a gap and not just shorten the list.
    replies.rows[kReplyClasses] = {ClassRow(10, "Invoices"), ClassRow(11, "No views"), ClassRow(12, "Letters")};
    replies.rows[kReplyViews] = {ViewRow(10, 10, "Invoices"), ViewRow(20, 10, "Invoice summary"),
                                 ViewRow(12, 12, "Letters")};
    // Attribute 7 is in three views; the rows of one view come together.
    replies.rows[kReplyViewAttrs] = {
        AttrRow({10, 10, 7, 448, 1, 1, "Title"}),    AttrRow({10, 10, 8, 496, 2, 0, "Pages"}),
        AttrRow({20, 10, 7, 448, 2, 0, "Title"}),    AttrRow({12, 12, 7, 448, 3, 0, "Title"}),
        AttrRow({12, 12, 9, 384, 1, 0, "Filed on"}),
    };
    Build();

    // An ASSERT, because the lines below index the first two classes.
    ASSERT_EQ(s.usNumIndexClass, 2) << "the class without views left the cache";
    EXPECT_EQ(s.pClassInfo[0].usIndexClass, 10);
    // Class 12 was the third row and is now the second entry.
    EXPECT_EQ(s.pClassInfo[1].usIndexClass, 12);
    EXPECT_EQ(FindClass(&s, 11), nullptr);
    EXPECT_STREQ(s.pClassInfo[0].szClassName, "Invoices");
    EXPECT_STREQ(s.pClassInfo[0].szStoreSite, "OBJSRV01") << "up to the first blank";
    EXPECT_STREQ(s.pClassInfo[0].szCollectionName, "WXN.CLLCT001");
    EXPECT_EQ(s.pClassInfo[0].usMaxVersions, 3);
    EXPECT_EQ(s.pClassInfo[0].usNumViews, 2);

    // Five attribute rows came in, but 7 occurs three times, which leaves three records.
    ASSERT_EQ(s.ulNumAttrs, 3u) << "attributes 7, 8 and 9, each once";
    // Views 10 and 12 have two attributes each and view 20 has one, so the largest number is 2.
    EXPECT_EQ(s.usMaxNbrAttrsPerView, 2);
    const SESSIONVIEWINFO *v10 = FindView(&s, 10), *v20 = FindView(&s, 20), *v12 = FindView(&s, 12);
    ASSERT_TRUE(v10 && v20 && v12);
    EXPECT_STREQ(v20->szViewName, "Invoice summary");
    // Every view's entry of attribute 7 points at the one record.
    const ULONG title = v10->pAttrInfo[0].ulAttrListIndex;
    EXPECT_EQ(v20->pAttrInfo[0].ulAttrListIndex, title);
    EXPECT_EQ(v12->pAttrInfo[0].ulAttrListIndex, title);
    EXPECT_EQ(s.pAttrDataList[title].sConstant, 7);
    EXPECT_STREQ(s.pAttrDataList[title].chAttributeName, "Title");
    // SQL type 448 in the row becomes data type 1; below, 384 becomes 7.
    EXPECT_EQ(s.pAttrDataList[title].usDataType, 1);
    EXPECT_EQ(s.pAttrDataList[v12->pAttrInfo[1].ulAttrListIndex].usDataType, 7) << "a date";
    // The style per view: flag 1 reads, 2 updates, else 6; the optional bit.
    EXPECT_EQ(v10->pAttrInfo[0].usAttrStyle, 2 | 1);
    EXPECT_EQ(v10->pAttrInfo[1].usAttrStyle, 4);
    EXPECT_EQ(v12->pAttrInfo[0].usAttrStyle, 6);
}

TEST_F(CacheBuild, AViewWithoutAttributesHasNoArray)
{
    replies.rows[kReplyClasses] = {ClassRow(10, "Invoices")};
    replies.rows[kReplyViews] = {ViewRow(10, 10, "Invoices"), ViewRow(21, 10, "Empty")};
    // Both attribute-less view 21 and view 10 belong to class 10, but only view 10 has a row here.
    // View 21 must still be found, with a count of 0 and a null array.
    replies.rows[kReplyViewAttrs] = {AttrRow({10, 10, 7, 448, 1, 0, "Title"})};
    Build();
    const SESSIONVIEWINFO *v = FindView(&s, 21);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->usNumAttrs, 0);
    EXPECT_EQ(v->pAttrInfo, nullptr);
}

TEST_F(CacheBuild, ANameLongerThanItsFieldIsCutAtTheFieldsRoom)
{
    // The length word of such a name says 40 + 2 = 42, so the cut has to come from the room of the
    // field and not from the length the row gives.
    const std::string longName(40, 'N');
    replies.rows[kReplyClasses] = {ClassRow(10, longName)};
    replies.rows[kReplyViews] = {ViewRow(10, 10, longName)};
    Build();
    EXPECT_EQ(std::string(s.pClassInfo[0].szClassName), std::string(kClassNameWidth, 'N'));
    // One position of the view name's field is left for the terminating null.
    EXPECT_EQ(std::strlen(FindView(&s, 10)->szViewName), FM_VIEWNAME_SIZE - 1u);
}

// The expected place follows from the position: byte is one / 8 and bits is 0x80 shifted right by
// one % 8.
struct PackCase {
    const char *what;
    size_t one; // the position of the only '1'
    size_t byte;
    UCHAR bits;
};

TEST(PackPrivString, EachCharacterGoesToItsBitMostSignificantFirst)
{
    // The cases lie on both sides of a byte boundary and at both ends. For 399, 399 / 8 is 49 with
    // remainder 7, and 0x80 >> 7 is 0x01.
    const PackCase cases[] = {
        {"the first character", 0, 0, 0x80},
        {"the eighth", 7, 0, 0x01},
        {"the ninth", 8, 1, 0x80},
        {"the last", 399, 49, 0x01},
    };
    for (const PackCase &c : cases) {
        std::string chars(FM_PRIV_CHARS, '0');
        chars[c.one] = '1';
        UCHAR packed[FM_PRIV_PACKED];
        // The buffer starts as 0xEE, so a byte that PackPrivString fails to write, or only ORs
        // into, does not come out as 0.
        std::memset(packed, 0xEE, sizeof packed);
        PackPrivString(chars.data(), packed);
        for (size_t i = 0; i < FM_PRIV_PACKED; ++i)
            EXPECT_EQ(packed[i], i == c.byte ? c.bits : 0) << c.what << ", byte " << i;
    }
}

TEST_F(CacheBuild, TheClassPrivilegeStringIsThatOfTheViewWithTheClassesId)
{
    std::string privs(FM_PRIV_CHARS, '0');
    privs[0] = '1';
    replies.rows[kReplyClasses] = {ClassRow(10, "Invoices")};
    // The view with the class's own id comes second and is the only one with a bit set. Taking the
    // privileges of the first view of the class would give 0 instead of 0x80.
    replies.rows[kReplyViews] = {ViewRow(20, 10, "Summary"), ViewRow(10, 10, "Invoices", privs)};
    Build();
    EXPECT_EQ(s.pClassInfo[0].achClassPrivString[0], 0x80);
    EXPECT_EQ(FindView(&s, 20)->achViewPrivString[0], 0);
}

// ---- described rows --------------------------------------------------------------

struct Col {
    std::string name;
    uint16_t type;
    std::string value; // as it stands in the row (with an indicator when nullable)
};

// The descriptions lie end to end, kColumnDescSize bytes each, and so do the values in row, with
// no gaps. A column is found only by adding up the widths of those before it.
struct DescribedRow {
    std::string desc, row;
    USHORT cols = 0;
};

DescribedRow Describe(const std::vector<Col> &cols)
{
    DescribedRow r;
    for (const Col &c : cols) {
        // Bytes of the description that are not set below stay zero.
        std::string d(kColumnDescSize, '\0');
        // The width counts the indicator too: "0" + Right(25, 11) is described as 12, stored as
        // 0x0C, 0x00.
        const auto width = static_cast<uint16_t>(c.value.size());
        d[2] = static_cast<char>(width & 0xFF);
        d[3] = static_cast<char>(width >> 8);
        std::string name = c.name;
        // Brings the name to exactly the field's size with blanks, so the replacement below leaves
        // the length of d unchanged and the type bytes at 22 and 23 in place.
        name.resize(kColumnNameSize, ' ');
        d.replace(4, kColumnNameSize, name);
        d[22] = static_cast<char>(c.type & 0xFF);
        d[23] = static_cast<char>(c.type >> 8);
        r.desc += d;
        r.row += c.value;
        ++r.cols;
    }
    return r;
}

// Right(-7, 6) is four blanks and "-7". The width must be at least the length of the number, since
// the difference is unsigned.
std::string Right(long n, size_t width)
{
    std::string t = std::to_string(n);
    return std::string(width - t.size(), ' ') + t;
}

// The result has width + 2 characters however short the text is: Var("CLERKS", 50) has 52, the
// first byte being 8. Only the low byte of the length word is set, which is enough for texts up to
// 253 characters.
std::string Var(const std::string &t, size_t width)
{
    std::string out(2, '\0');
    out[0] = static_cast<char>(t.size() + 2);
    out += t;
    out.resize(width + 2, ' ');
    return out;
}

TEST(DescribedRows, AWorkFlowsBasketsAreCachedInTheOrderOfTheirLinks)
{
    QX3SESSION s{};
    CacheWalk w;
    w.pSession = &s;
    // The flows are cached before the links, because each link row names its flow by item id.
    ASSERT_EQ(CreateWFCache(&s, 2), 0);
    const DescribedRow wf0 = Describe({{"ITEMID", 452, "WFITEM0000000001"}});
    const DescribedRow wf1 = Describe({{"ITEMID", 452, "WFITEM0000000002"}});
    ASSERT_EQ(ProcessWFRow(0, 0, wf0.row.data(), &w, wf0.cols, wf0.desc.data()), 0);
    ASSERT_EQ(ProcessWFRow(1, 0, wf1.row.data(), &w, wf1.cols, wf1.desc.data()), 0);
    // The links come by flow and then by basket id; the link ids give the
    // flow's order: the third basket first, then the first, then the second.
    const struct {
        const char *flow, *basket, *link;
    } rows[] = {
        {"WFITEM0000000001", "WBITEM0000000001", "LINK000000000002"},
        {"WFITEM0000000001", "WBITEM0000000002", "LINK000000000003"},
        {"WFITEM0000000001", "WBITEM0000000003", "LINK000000000001"},
        {"WFITEM0000000002", "WBITEM0000000001", "LINK000000000009"},
    };
    // The 4 is the number of links over all flows together, and the same number goes to
    // ProcessWBInWFRow as the limit.
    ASSERT_EQ(CreateWBsInWFs(&s, 4), 0);
    USHORT n = 0;
    for (const auto &r : rows) {
        const DescribedRow link =
            Describe({{"PARENTITEMID", 452, r.flow}, {"CHILDITEMID", 452, r.basket}, {"LINKITEMID", 452, r.link}});
        ASSERT_EQ(ProcessWBInWFRow(n, 4, link.row.data(), &w, link.cols, link.desc.data()), 0);
        ++n;
    }
    // Ordering comes after the last link row, as the basket with the lowest link id arrives third.
    // It gets the same walk that the link rows were given.
    OrderWBsInWFs(&s, w);
    ASSERT_EQ(s.pWFCacheInfo[0].usNbrWbIds, 3);
    const char *expected[] = {"WBITEM0000000003", "WBITEM0000000001", "WBITEM0000000002"};
    // The basket ids of a flow form one block, each id null-terminated and FM_ITEMID_SIZE after
    // the one before.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_STREQ(s.pWFCacheInfo[0].pWbIds + i * FM_ITEMID_SIZE, expected[i]) << i;
    ASSERT_EQ(s.pWFCacheInfo[1].usNbrWbIds, 1);
    EXPECT_STREQ(s.pWFCacheInfo[1].pWbIds, "WBITEM0000000001") << "the next flow keeps its own";
    // These tests do not use the CacheBuild fixture, so they release the caches themselves.
    FreeCaches(&s);
}

TEST(DescribedRows, AccessListsWorkBasketsAndWorkFlowsTakeTheirNamesFromTheAccessListCache)
{
    QX3SESSION s{};
    CacheWalk w;
    w.pSession = &s;
    // The access lists are cached first, because the basket row further down carries only a code
    // and gets its list name from this cache.
    ASSERT_EQ(AllocACLs(&s, 2), 0);
    const DescribedRow acl0 = Describe({{"ITEMNAME", 448, Var("PUBLIC-ACCESS-LIST-LONG", 50)},
                                        {"ITEMID", 452, "ACLITEM000000001"},
                                        {"ACCESSLISTCODE", 496, Right(5, kIntegerWidth)}});
    const DescribedRow acl1 = Describe({{"ITEMNAME", 448, Var("CLERKS", 50)},
                                        {"ITEMID", 452, "ACLITEM000000002"},
                                        {"ACCESSLISTCODE", 496, Right(6, 11)}});
    ASSERT_EQ(ProcessACLRow(0, 0, acl0.row.data(), &w, acl0.cols, acl0.desc.data()), 0);
    ASSERT_EQ(ProcessACLRow(1, 0, acl1.row.data(), &w, acl1.cols, acl1.desc.data()), 0);
    EXPECT_STREQ(s.pACLCacheInfo[0].szAccessListName, "PUBLIC-ACCESS-LI") << "16 characters kept";
    EXPECT_EQ(s.pACLCacheInfo[1].ulACLCode, 6u);
    // The result is the address of the cache entry itself, not of a copy.
    EXPECT_EQ(FindACLIDInCache(&s, "ACLITEM000000002"), &s.pACLCacheInfo[1]);

    std::string eval(FM_PRIV_CHARS, '0');
    eval[0] = '1';
    ASSERT_EQ(CreateWBCache(&s, 1), 0);
    // Code 6 is that of the second access list, so the basket must end up with "CLERKS". The first
    // two columns are nullable, and their indicators move the columns behind them by one position
    // each.
    const DescribedRow wb = Describe({{"ATTRIBUTE00004", 449, "0" + Var("Claims", 80)},
                                      {"ATTRIBUTE00005", 497, "0" + Right(25, 11)},
                                      {"ITEMID", 452, "WBITEM0000000001"},
                                      {"ACCESSLIST", 496, Right(6, 11)},
                                      {"EVAL", 452, eval}});
    ASSERT_EQ(ProcessWBRow(0, 0, wb.row.data(), &w, wb.cols, wb.desc.data()), 0);
    EXPECT_STREQ(s.pWBCacheInfo[0].szWorkBasketName, "Claims");
    EXPECT_EQ(s.pWBCacheInfo[0].usWBLoadLimit, 25);
    EXPECT_STREQ(s.pWBCacheInfo[0].szWBItemID, "WBITEM0000000001");
    EXPECT_STREQ(s.pWBCacheInfo[0].szAccessListName, "CLERKS");
    EXPECT_EQ(s.pWBCacheInfo[0].achWBPrivString[0], 0x80);

    // Two work flows, the second without work baskets.
    ASSERT_EQ(CreateWFCache(&s, 2), 0);
    const DescribedRow wf0 =
        Describe({{"ATTRIBUTE00010", 448, Var("Claims flow", 30)}, {"ITEMID", 452, "WFITEM0000000001"}});
    const DescribedRow wf1 =
        Describe({{"ATTRIBUTE00010", 448, Var("Idle flow", 30)}, {"ITEMID", 452, "WFITEM0000000002"}});
    ASSERT_EQ(ProcessWFRow(0, 0, wf0.row.data(), &w, wf0.cols, wf0.desc.data()), 0);
    ASSERT_EQ(ProcessWFRow(1, 0, wf1.row.data(), &w, wf1.cols, wf1.desc.data()), 0);
    ASSERT_EQ(CreateWBsInWFs(&s, 1), 0);
    // The link id is blank and OrderWBsInWFs is not called here: count and basket id are already
    // in the flow after the link row.
    const DescribedRow link = Describe({{"PARENTITEMID", 452, "WFITEM0000000001"},
                                        {"CHILDITEMID", 452, "WBITEM0000000001"},
                                        {"LINKITEMID", 452, "                "}});
    ASSERT_EQ(ProcessWBInWFRow(0, 1, link.row.data(), &w, link.cols, link.desc.data()), 0);
    EXPECT_EQ(s.pWFCacheInfo[0].usNbrWbIds, 1);
    ASSERT_NE(s.pWFCacheInfo[0].pWbIds, nullptr);
    EXPECT_STREQ(s.pWFCacheInfo[0].pWbIds, "WBITEM0000000001");
    EXPECT_EQ(s.pWFCacheInfo[1].pWbIds, nullptr) << "a work flow without work baskets";
    EXPECT_EQ(s.pWFCacheInfo[1].usNbrWbIds, 0);
    FreeCaches(&s);
    // FreeCaches also clears the pointer and the count, so the session does not go on pointing at
    // released memory.
    EXPECT_EQ(s.pACLCacheInfo, nullptr);
    EXPECT_EQ(s.usNumACLs, 0);
}

TEST(DescribedRows, ANullPriorityCountsAsZero)
{
    QX3SESSION s{};
    ASSERT_EQ(AllocClasses(&s, 2), 0);
    s.pClassInfo[0].usIndexClass = 10;
    // Starts at 99, so the expected 0 shows that the null was stored and not that the field was
    // left alone.
    s.pClassInfo[0].ulDefaultPriority = 99;
    s.pClassInfo[1].usIndexClass = 12;
    CacheWalk w;
    w.pSession = &s;
    // ATTRIBUTE00012 holds 10 here and 12 in the next row, the class ids set above. ATTRIBUTE00019
    // is the priority: indicator '1' with blanks behind it, then '0' with 300.
    const DescribedRow nullPriority =
        Describe({{"ATTRIBUTE00012", 501, "0" + Right(10, 6)}, {"ATTRIBUTE00019", 497, "1" + std::string(11, ' ')}});
    const DescribedRow priority =
        Describe({{"ATTRIBUTE00012", 501, "0" + Right(12, 6)}, {"ATTRIBUTE00019", 497, "0" + Right(300, 11)}});
    ASSERT_EQ(ProcessICRow(0, 0, nullPriority.row.data(), &w, nullPriority.cols, nullPriority.desc.data()), 0);
    ASSERT_EQ(ProcessICRow(1, 0, priority.row.data(), &w, priority.cols, priority.desc.data()), 0);
    EXPECT_EQ(s.pClassInfo[0].ulDefaultPriority, 0u);
    EXPECT_EQ(s.pClassInfo[1].ulDefaultPriority, 300u);
    FreeCaches(&s);
}

// A decimal column is described by its digits and scale, not by its width:
// the columns behind it are found all the same.
TEST(DescribedRows, ADecimalColumnTakesItsDigitsASignAndAPointAndTheNextColumnsFollow)
{
    // The value is 0x0209: the low byte holds the 9 digits, the high byte the scale of 2.
    constexpr uint16_t kNineDigitsScaleTwo = (2 << 8) | 9;
    // Nine digits, a sign and a point make the 11 characters of "+0001234.50". The nullable
    // columns have an indicator in front and take 12, also when null.
    DescribedRow r = Describe({{"ATTRIBUTE00001", 484, "+0001234.50"},
                               {"ATTRIBUTE00002", 485, "0-0000012.25"},
                               {"ATTRIBUTE00003", 485, "1           "},
                               {"ATTRIBUTE00004", 452, "REF-2026-117    "}});
    // Describe has put the plain widths 11, 12 and 12 into these two bytes; digits and scale now
    // take their place. Read as a width, 0x0209 would be 521 and lead far past the row. The fourth
    // column keeps its width of 16.
    for (size_t col : {0, 1, 2}) {
        r.desc[col * kColumnDescSize + 2] = static_cast<char>(kNineDigitsScaleTwo & 0xFF);
        r.desc[col * kColumnDescSize + 3] = static_cast<char>(kNineDigitsScaleTwo >> 8);
    }
    std::vector<std::pair<std::string, std::string>> seen;
    // The value is read only when the column is not null. The indicator is no part of it:
    // "0-0000012.25" is expected as "-0000012.25".
    ForEachColumn(r.row.data(), r.cols, r.desc.data(), [&](const Column &c) {
        seen.emplace_back(std::string(c.name), c.fNull ? "<null>" : std::string(c.pValue, c.cbValue));
        return true;
    });
    const std::vector<std::pair<std::string, std::string>> expected{{"ATTRIBUTE00001", "+0001234.50"},
                                                                    {"ATTRIBUTE00002", "-0000012.25"},
                                                                    {"ATTRIBUTE00003", "<null>"},
                                                                    {"ATTRIBUTE00004", "REF-2026-117    "}};
    EXPECT_EQ(seen, expected);
}

// ---- the shared row readers -------------------------------------------------

TEST(SharedRowReaders, ItemIdsAndNumbersFillConsecutiveSlots)
{
    char ids[2 * FM_ITEMID_SIZE];
    // No zero byte is in the buffer beforehand, so the string comparisons below hold only if each
    // id gets its own terminator.
    std::memset(ids, 'x', sizeof ids);
    char *cursor = ids;
    // The first row runs on behind the id, and just 16 characters may be taken from it.
    const char *rows[] = {"AAAAAAAAAAAAAAAAtail", "BBBBBBBBBBBBBBBB"};
    for (const char *row : rows)
        EXPECT_EQ(ProcessItemIDRow(0, 0, row, &cursor, 0, nullptr), 0);
    // The cursor is passed by its address and moves on by FM_ITEMID_SIZE for each row, so after
    // two rows it stands at the end of the buffer.
    EXPECT_EQ(cursor, ids + sizeof ids);
    EXPECT_STREQ(ids, "AAAAAAAAAAAAAAAA");
    EXPECT_STREQ(ids + FM_ITEMID_SIZE, "BBBBBBBBBBBBBBBB");

    // A plain small integer, a nullable one with a value, a null one.
    const DescribedRow plain = Describe({{"ATTRIBUTE00001", 500, Right(42, 6)}});
    const DescribedRow value = Describe({{"ATTRIBUTE00001", 501, "0" + Right(-7, 6)}});
    // There is a 99 behind the null indicator, so the 0 expected below must come from the
    // indicator and not from a blank value.
    const DescribedRow null = Describe({{"ATTRIBUTE00001", 501, "1" + Right(99, 6)}});
    USHORT numbers[3] = {11, 11, 11};
    USHORT *at = numbers;
    for (const DescribedRow *r : {&plain, &value, &null})
        EXPECT_EQ(ProcessShortValueRow(0, 0, r->row.data(), &at, r->cols, r->desc.data()), 0);
    EXPECT_EQ(at, numbers + 3);
    EXPECT_EQ(numbers[0], 42);
    // The slots are unsigned, so -7 is held as 65529 and is cast back for the comparison.
    EXPECT_EQ(static_cast<SHORT>(numbers[1]), -7);
    EXPECT_EQ(numbers[2], 0) << "a null value reads as 0";
}

TEST(SharedRowReaders, ClassPriorityIsTheNinthColumnPastNullIndicators)
{
    // The first column is nullable: its indicator shifts every later column.
    std::vector<Col> cols{{"ITEMID", 453, "0ITEM000000000001"}};
    // These columns hold 1 to 7, so a count that is off by one column towards the front gives 7
    // and not 37.
    for (int i = 1; i < 8; ++i)
        cols.push_back({"COL" + std::to_string(i), 500, Right(i, 6)});
    cols.push_back({"PRIORITY", 496, Right(37, 11)});
    const DescribedRow row = Describe(cols);
    USHORT priority = 0;
    USHORT *p = &priority;
    EXPECT_EQ(ProcessClassPriorityRow(0, 0, row.row.data(), &p, row.cols, row.desc.data()), 0);
    EXPECT_EQ(priority, 37);

    // Fewer than nine columns store nothing.
    const DescribedRow short8 = Describe(std::vector<Col>(cols.begin(), cols.begin() + 8));
    // A known value is put in first: the short row still returns 0, and the 5 has to be there
    // afterwards.
    priority = 5;
    EXPECT_EQ(ProcessClassPriorityRow(0, 0, short8.row.data(), &p, short8.cols, short8.desc.data()), 0);
    EXPECT_EQ(priority, 5);
}

} // namespace
} // namespace kqz::fip
