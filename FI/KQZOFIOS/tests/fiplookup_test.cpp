// The catalogue lookups over a session whose caches the test builds by hand:
// what each call answers from the caches, the codes of unknown ids, the
// system attributes, the current view, and the helpers the lookups share
// (packed privileges, user flags, random names, text helpers, and the text
// row readers, which never write past a field).
#include "fiprows.h"
#include "kqzfmcore.h"
#include "kqzapi.h"
#include "kqzfmlookupops.h"
#include "kqzfmtrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// Stored in fSessionType by the two tests that show a light session being answered: for a system
// attribute, and from the class cache.
constexpr ULONG kLight = 1;

// Three classes: one of two views (the second of another access), one whose
// base view has no attributes, one whose name fills its field without a NUL.
class CachedSession : public ::testing::Test {
protected:
    // The cache is a chain of pointers into the fixture's own arrays: session to classes, class to
    // its first view, view to its attribute entries, and those by index into attrs. gtest builds a
    // new fixture for each test, so a test may change the cache, such as the current view, without
    // affecting the next one.
    void SetUp() override
    {
        attrs[0] = Attr("Amount", 101, 4, 4, 4, 128 + 1);
        // The flags are chosen so that several options decode at once: 2048 gives type flag 4, 64
        // symmetric swapping, 8 and 2 the mode and the horizontal orientation, and 1 bidirectional
        // use.
        attrs[1] = Attr("Customer", 102, 1, 1, 40, 2048 + 64 + 8 + 2 + 1);
        attrs[2] = Attr("Pages", 103, 3, 0, 5, 0);
        // The first number is an index into attrs, not an attribute id. In the second, bit 1 marks
        // the attribute as optional and the bits 2 and 4 are the access, so 7 reads as optional
        // with access 6 and 2 as required with access 2.
        invoiceAttrs[0] = {0, 2};     // Amount: required, read
        invoiceAttrs[1] = {1, 7};     // Customer: optional, read and update
        summaryAttrs[0] = {1, 4 | 1}; // Customer: optional, update

        // The base view has the id of its class, 10, and stands first in the class's views. The
        // expected usViewID of 10 for the class rests on this.
        views[0] = View(10, "Invoices", invoiceAttrs, 2);
        std::strcpy(views[0].szAccessListName, "CLERKS");
        views[0].achViewPrivString[0] = 0x80;
        // Sets the lowest bit of the last packed byte, which must come out as the last of the
        // expanded characters.
        views[0].achViewPrivString[FM_PRIV_PACKED - 1] = 0x01;
        views[1] = View(11, "Invoice summary", summaryAttrs, 1);
        // 0x40 expands to "01" at the front where the base view's 0x80 gives "10", so a lookup
        // that took the class's privileges for the view would show.
        views[1].achViewPrivString[0] = 0x40;
        // A view without attributes has a null array and a count of 0. It is what makes class 20
        // drop out of the filtered class list.
        views[2] = View(20, "Empty", nullptr, 0);
        views[3] = View(30, "Long", summaryAttrs, 1);

        // Takes views[0] and views[1] as one run, so the order of the views array matters: an
        // entry put between them would become a view of this class.
        classes[0] = Class(10, "Invoices", &views[0], 2);
        classes[0].achClassPrivString[0] = 0x80;
        classes[0].achClassPrivString[FM_PRIV_PACKED - 1] = 0x01;
        std::strcpy(classes[0].szCollectionName, "WXN.CLLCT001");
        std::strcpy(classes[0].szStoreSite, "OBJSYS");
        classes[0].usMaxVersions = 3;
        classes[1] = Class(20, "Empty", &views[2], 1);
        classes[2] = Class(30, "", &views[3], 1);
        // Overwrites the terminator as well, so the name has no end inside its field. A lookup
        // that copied up to a NUL would read on into the members behind it.
        std::memset(classes[2].szClassName, 'L', sizeof classes[2].szClassName);

        // The session gets the addresses, not copies. The counts set beside them must match the
        // arrays, since the lookups know the length from nowhere else in this cache.
        session.pClassInfo = classes;
        session.usNumIndexClass = 3;
        session.pAttrDataList = attrs;
        session.ulNumAttrs = 3;
        std::strcpy(session.pszDefaultLanguageCode, "ENU");
    }
    void TearDown() override
    {
        // The blocks are kept until the test has ended, so a pointer from Result stays readable
        // after a later Run. An address is passed to free only if FmTakeResultBlock still
        // recognises it as a result block.
        for (uintptr_t p : handed)
            if (FmTakeResultBlock(reinterpret_cast<void *>(p)))
                std::free(reinterpret_cast<void *>(p));
    }

    // Starts from a zeroed record, so fields not passed in are 0. The name is copied without a
    // length check and must fit its field with the terminator.
    static ATTRDATA Attr(const char *name, SHORT id, USHORT type, LONG min, LONG max, ULONG flags)
    {
        ATTRDATA a{};
        std::strcpy(a.chAttributeName, name);
        a.sConstant = id;
        a.usDataType = type;
        a.lMinLength = min;
        a.lMaxLength = max;
        a.ulUserFlags = flags;
        return a;
    }
    // Keeps the pointer to the attribute entries, which must outlive the view, and n must be the
    // number of entries behind it.
    static SESSIONVIEWINFO View(USHORT id, const char *name, SESSIONATTRINFO *pAttrs, USHORT n)
    {
        SESSIONVIEWINFO v{};
        v.usView = id;
        std::strcpy(v.szViewName, name);
        v.pAttrInfo = pAttrs;
        v.usNumAttrs = n;
        return v;
    }
    // pViews points at the first of n views that lie side by side in an array. The current view
    // index stays 0, so the base view is current at first.
    static SESSIONCLASSINFO Class(USHORT id, const char *name, SESSIONVIEWINFO *pViews, USHORT n)
    {
        SESSIONCLASSINFO c{};
        c.usIndexClass = id;
        std::strcpy(c.szClassName, name);
        c.pViewInfo = pViews;
        c.usNumViews = n;
        return c;
    }

    // Runs an operation on a block of the session; the result's block is
    // freed at the end of the test.
    template <typename Block>
    USHORT Run(USHORT (*op)(void *), Block block)
    {
        // A fresh record for each call keeps one call's codes and counts from being taken for the
        // next one's.
        rc = RCSTRUCT{};
        // The odd value makes an operation that forgets to clear its result visible: the failure
        // cases expect 0 here.
        rc.ulParam1 = 0xDEAD; // cleared by every call
        // The block came in by value, so these fields are set on a copy. The caller's block stays
        // as it was and can be run again with another id.
        block.cbStruct = sizeof block;
        block.pSession = &session;
        block.pRC = &rc;
        const USHORT code = op(&block);
        // The code is given twice, as the return value and in the record, and both must agree.
        EXPECT_EQ(rc.ulRC, code);
        // usParam 1 says that ulParam1 is the address of a block. Other results are plain values,
        // such as view id 10 from GetIndexClassView, and must not reach free.
        if (rc.ulParam1 && rc.usParam == 1)
            handed.push_back(rc.ulParam1);
        return code;
    }
    template <typename T>
    const T *Result() const
    {
        // Reads the record of the latest Run. The cast is unchecked, so T must be the type that
        // operation hands back and the call must have succeeded with a block.
        return reinterpret_cast<const T *>(rc.ulParam1);
    }

    // These arrays are members rather than locals of SetUp because the session points into them
    // for the whole test.
    ATTRDATA attrs[3]{};
    SESSIONATTRINFO invoiceAttrs[2]{}, summaryAttrs[1]{};
    SESSIONVIEWINFO views[4]{};
    SESSIONCLASSINFO classes[3]{};
    QX3SESSION session{};
    RCSTRUCT rc{};
    // Addresses of the blocks handed out so far, which TearDown goes through.
    std::vector<uintptr_t> handed;
};

TEST_F(CachedSession, ListClassesLeavesOutAClassWhoseBaseViewHasNoAttributesOnlyWhenAsked)
{
    ASSERT_EQ(Run(ListClasses, LISTCLASSESDATA{}), 0);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 3u);
    // The result is an array of entries in cache order, with their number in ulParam2.
    const auto *list = Result<NAMESTRUCT>();
    EXPECT_TRUE(FmIsResultBlock(list)) << "a block ZarUdiFree frees";
    EXPECT_EQ(list[0].ulStruct, NAMESTRUCT_STRUCT);
    EXPECT_EQ(list[0].usID, 10);
    EXPECT_STREQ(list[0].szName, "Invoices");
    EXPECT_EQ(list[1].usID, 20);
    // The cached field has no terminator, so the entry must be cut at its own size less one and
    // closed there.
    EXPECT_EQ(std::string(list[2].szName), std::string(FM_LK_NAME_SIZE - 1, 'L'))
        << "a cached name that fills its field is cut at the entry's room";
    EXPECT_EQ(list[2].szDescription[0], '\0');

    LISTCLASSESDATA withAttrs{};
    withAttrs.fClassOptions = FM_LISTCLASSES_WITH_ATTRS;
    ASSERT_EQ(Run(ListClasses, withAttrs), 0);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *kept = Result<NAMESTRUCT>();
    // The kept classes close up: 10 and 30 are neighbours, and the count is 2 rather than 3 with a
    // gap left by 20.
    EXPECT_EQ(kept[0].usID, 10);
    EXPECT_EQ(kept[1].usID, 30) << "Empty's base view has no attributes";
}

TEST_F(CachedSession, ListAttrsAndListClassViewsFromTheCache)
{
    ASSERT_EQ(Run(ListAttrs, LISTATTRSDATA{}), 0);
    ASSERT_EQ(rc.ulParam2, 3u);
    // The entries follow the order of the cached attributes, so index 1 is Customer with id 102.
    EXPECT_EQ(Result<NAMESTRUCT>()[1].usID, 102);
    EXPECT_STREQ(Result<NAMESTRUCT>()[1].szName, "Customer");

    struct Case {
        USHORT classId;
        USHORT code;
        ULONG count;
    };
    // Class id 0 gets the same code as the unknown 99. Class 20 still gives one view, because a
    // view without attributes counts as a view here.
    for (const Case &c : {Case{0, FM_RC_CLASS_WITHOUT_VIEW, 0}, Case{99, FM_RC_CLASS_WITHOUT_VIEW, 0}, Case{10, 0, 2},
                          Case{20, 0, 1}}) {
        SCOPED_TRACE(c.classId);
        LISTCLASSVIEWSDATA b{};
        b.usClassId = c.classId;
        EXPECT_EQ(Run(ListClassViews, b), c.code);
        EXPECT_EQ(rc.ulParam2, c.count);
        // An address must be present exactly when the call succeeds. On a refusal the value that
        // Run planted has to be gone.
        EXPECT_EQ(rc.ulParam1 != 0, c.code == 0);
    }
    LISTCLASSVIEWSDATA b{};
    b.usClassId = 10;
    ASSERT_EQ(Run(ListClassViews, b), 0);
    EXPECT_EQ(Result<NAMESTRUCT>()[1].usID, 11);
    EXPECT_STREQ(Result<NAMESTRUCT>()[1].szName, "Invoice summary");
}

TEST_F(CachedSession, GetClassInfoOfAClassAndOfAView)
{
    struct Case {
        USHORT type, id, code;
    };
    // Type 3 is refused even with id 10, which exists, so the type is judged before the id. Id 11
    // is a view, and asking for it as a class finds nothing: the two kinds of id are looked up
    // apart.
    for (const Case &c :
         {Case{3, 0, FM_RC_BAD_CLASS_TYPE}, Case{3, 10, FM_RC_BAD_CLASS_TYPE}, Case{1, 0, FM_RC_CLASS_NOT_FOUND},
          Case{1, 11, FM_RC_CLASS_NOT_FOUND}, Case{2, 99, FM_RC_CLASS_NOT_FOUND}}) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.id));
        GETCLASSINFODATA b{};
        b.usClassType = c.type;
        b.usID = c.id;
        EXPECT_EQ(Run(GetClassInfo, b), c.code);
        EXPECT_EQ(rc.ulParam1, 0u);
    }

    GETCLASSINFODATA b{};
    b.usClassType = FM_CLASSTYPE_CLASS;
    b.usID = 10;
    ASSERT_EQ(Run(GetClassInfo, b), 0);
    ASSERT_EQ(rc.usParam, 1);
    const auto *info = Result<CLASSINFOSTRUCT>();
    EXPECT_EQ(info->ulStruct, CLASSINFOSTRUCT_STRUCT);
    EXPECT_STREQ(info->szClassName, "Invoices");
    EXPECT_EQ(info->usViewID, 10) << "from the cache: the base view";
    EXPECT_EQ(info->usIndexClass, 10);
    EXPECT_EQ(info->usMaxVersions, 3);
    EXPECT_STREQ(info->szACLName, "CLERKS");
    EXPECT_STREQ(info->achLanguageCode, "ENU");
    EXPECT_STREQ(info->szCollectionName, "WXN.CLLCT001");
    EXPECT_STREQ(info->szStoreSite, "OBJSYS");
    ASSERT_EQ(info->usNbrAttrIds, 2);
    // The attribute entries start directly behind the fixed part, in the same allocation. One free
    // therefore releases both, and pClassAttrStruct must not be freed by itself.
    ASSERT_EQ(reinterpret_cast<const char *>(info->pClassAttrStruct),
              reinterpret_cast<const char *>(info) + CLASSINFOSTRUCT_SIZE)
        << "one block";
    EXPECT_EQ(info->pClassAttrStruct[0].usAttrId, 101);
    // The cached value is 2: bit 1 is not set, so the attribute is required, and the access is the
    // 2 itself.
    EXPECT_TRUE(info->pClassAttrStruct[0].fAttrRequiredField);
    EXPECT_EQ(info->pClassAttrStruct[0].fAttrAccess, 2u);
    EXPECT_EQ(info->pClassAttrStruct[1].usAttrId, 102);
    EXPECT_FALSE(info->pClassAttrStruct[1].fAttrRequiredField);
    // The cached 7 is 4 + 2 + 1. The 1 is taken out as the optional mark, which leaves 4 + 2 = 6.
    EXPECT_EQ(info->pClassAttrStruct[1].fAttrAccess, 6u);

    b.usClassType = FM_CLASSTYPE_VIEW;
    b.usID = 11;
    ASSERT_EQ(Run(GetClassInfo, b), 0);
    const auto *view = Result<CLASSINFOSTRUCT>();
    EXPECT_STREQ(view->szClassName, "Invoice summary") << "a view's definition has the view's name";
    // The view has id 11, but the index class is that of the class it belongs to, 10.
    EXPECT_EQ(view->usIndexClass, 10);
    EXPECT_EQ(view->usViewID, 11);
    EXPECT_EQ(view->usMaxVersions, 3) << "from the cache: its class's values";
    EXPECT_STREQ(view->szStoreSite, "OBJSYS");
    ASSERT_EQ(view->usNbrAttrIds, 1);
    // The cached 5 is 4 + 1, so update access remains and the attribute is optional.
    EXPECT_EQ(view->pClassAttrStruct[0].fAttrAccess, 4u);
    EXPECT_FALSE(view->pClassAttrStruct[0].fAttrRequiredField);
}

TEST_F(CachedSession, QueryClassPrivGivesFourHundredCharactersMostSignificantBitFirst)
{
    QUERYCLASSPRIVDATA b{};
    b.usClassType = FM_CLASSTYPE_CLASS;
    b.usID = 10;
    ASSERT_EQ(Run(QueryClassPriv, b), 0);
    const std::string privs = Result<char>();
    // The size is taken up to the first NUL, so this also shows that the text is terminated at the
    // right place.
    ASSERT_EQ(privs.size(), size_t{FM_PRIV_CHARS});
    EXPECT_EQ(privs.substr(0, 2), "10");
    // Comes from the 0x01 in the last packed byte, which proves that the expansion runs through to
    // the end.
    EXPECT_EQ(privs.back(), '1');
    EXPECT_EQ(privs.find_first_not_of("01"), std::string::npos);

    b.usClassType = FM_CLASSTYPE_VIEW;
    b.usID = 11;
    ASSERT_EQ(Run(QueryClassPriv, b), 0);
    EXPECT_EQ(std::string(Result<char>()).substr(0, 2), "01") << "the view's own privileges";

    struct Case {
        USHORT type, id, code;
    };
    // The same block is used again with other ids. Both fields are set for each case, so nothing
    // of the view query before is left.
    for (const Case &c :
         {Case{3, 0, FM_RC_BAD_CLASS_TYPE}, Case{1, 0, FM_RC_CLASS_NOT_FOUND}, Case{2, 77, FM_RC_CLASS_NOT_FOUND}}) {
        b.usClassType = c.type;
        b.usID = c.id;
        EXPECT_EQ(Run(QueryClassPriv, b), c.code);
        EXPECT_EQ(rc.ulParam1, 0u);
    }
}

TEST_F(CachedSession, GetAttrInfoOfSystemAttributesNeedsNeitherCacheNorServer)
{
    // A light session without a library session: a request would fail.
    session.fSessionType = kLight;
    session.pSession = nullptr;
    GETATTRINFODATA b{};
    b.usAttributeId = 61450;
    ASSERT_EQ(Run(GetAttrInfo, b), 0);
    const auto *a = Result<ATTRINFOSTRUCT>();
    EXPECT_EQ(a->ulStruct, ATTRINFOSTRUCT_STRUCT);
    EXPECT_STREQ(a->szAttributeName, "OIM_ID_ITEM_NAME");
    EXPECT_EQ(a->usAttrType, 1);
    EXPECT_EQ(a->lMax, 50);
    EXPECT_STREQ(a->achLanguageCode, "ENU");

    // Two ids close to the known 61450 and the two ends of the USHORT range. Without a library
    // session the answer must still be that the attribute does not exist, not the code of a failed
    // request.
    for (USHORT id : {USHORT{61443}, USHORT{61451}, USHORT{0xFFFF}, USHORT{0}}) {
        SCOPED_TRACE(id);
        b.usAttributeId = id;
        EXPECT_EQ(Run(GetAttrInfo, b), FM_RC_ATTR_NOT_FOUND);
        EXPECT_EQ(rc.ulParam1, 0u);
        // No block may be announced on a refusal, or a caller would take ulParam1 for an address.
        EXPECT_EQ(rc.usParam, 0);
    }
}

TEST_F(CachedSession, GetAttrInfoFromTheCacheDecodesTheUserFlags)
{
    GETATTRINFODATA b{};
    b.usAttributeId = 102;
    ASSERT_EQ(Run(GetAttrInfo, b), 0);
    const auto *a = Result<ATTRINFOSTRUCT>();
    EXPECT_STREQ(a->szAttributeName, "Customer");
    EXPECT_EQ(a->usAttrType, 1);
    EXPECT_EQ(a->lMin, 1);
    EXPECT_EQ(a->lMax, 40);
    // The flags are 2123 = 2048 + 64 + 8 + 2 + 1. The 2048 becomes type flag 4, and the remaining
    // 75 is split into the options checked below.
    EXPECT_EQ(a->fTypeFlags, 4u);
    EXPECT_TRUE(a->fSymmetricSwapping);
    EXPECT_EQ(a->usMode, 1);
    EXPECT_EQ(a->usHorizontalOrientation, 1);
    EXPECT_TRUE(a->fUseBidirectional);

    b.usAttributeId = 999;
    EXPECT_EQ(Run(GetAttrInfo, b), FM_RC_ATTR_NOT_FOUND);
    EXPECT_EQ(rc.ulParam1, 0u);
}

TEST_F(CachedSession, SetIndexClassViewChangesTheCurrentView)
{
    GETINDEXCLASSVIEWDATA get{};
    get.usClassId = 10;
    ASSERT_EQ(Run(GetIndexClassView, get), 0);
    // No view has been set yet, so the index is 0 and the answer is the id of the class's first
    // view.
    EXPECT_EQ(rc.ulParam1, 10u);
    EXPECT_EQ(rc.usParam, 0) << "the view id is a value, not a block";

    struct Case {
        USHORT classId, viewId, code;
    };
    // View 20 exists in the cache but belongs to another class, and that gets a code of its own.
    // The valid pair comes last, so the index checked afterwards is the one it set.
    for (const Case &c :
         {Case{99, 10, FM_RC_CLASS_NOT_CACHED}, Case{10, 20, FM_RC_VIEW_NOT_OF_CLASS}, Case{10, 11, 0}}) {
        SETINDEXCLASSVIEWDATA set{};
        set.usClassId = c.classId;
        set.usClassViewId = c.viewId;
        EXPECT_EQ(Run(SetIndexClassView, set), c.code);
    }
    // What is stored is the position of the view within its class, not its id: view 11 is the
    // second of class 10, so the index is 1.
    EXPECT_EQ(classes[0].usCurrentViewIndex, 1);

    // A light session reads the cache all the same.
    session.fSessionType = kLight;
    ASSERT_EQ(Run(GetIndexClassView, get), 0);
    // The way back: index 1 of class 10 is turned into view id 11 again.
    EXPECT_EQ(rc.ulParam1, 11u);
    get.usClassId = 99;
    EXPECT_EQ(Run(GetIndexClassView, get), FM_RC_CLASS_NOT_CACHED);
}

TEST(LookupHelpers, ExpandPrivStringPutsTheMostSignificantBitFirst)
{
    UCHAR packed[FM_PRIV_PACKED] = {};
    packed[0] = 0xA0;
    packed[1] = 0x01;
    char text[FM_LK_PRIVSTRING_SIZE];
    // Filled with a visible character first, so that a missing terminator could not be hidden by
    // zeros already in the buffer.
    std::memset(text, 'x', sizeof text);
    ExpandPrivString(packed, text);
    // 0xA0 is 1010 0000 and 0x01 is 0000 0001, so the first two bytes give these sixteen
    // characters.
    EXPECT_EQ(std::string(text, 16), "1010000000000001");
    EXPECT_EQ(text[FM_PRIV_CHARS], '\0');
    EXPECT_EQ(std::strlen(text), size_t{FM_PRIV_CHARS});
}

TEST(LookupHelpers, TextHelpers)
{
    struct Trim {
        const char *in, *out;
    };
    // A text of blanks alone must end up empty without the search running past its front. Leading
    // and inner blanks stay.
    for (const Trim &t : {Trim{"", ""}, Trim{"   ", ""}, Trim{"AB  ", "AB"}, Trim{" A B ", " A B"}}) {
        char buf[16];
        std::strcpy(buf, t.in);
        TrimTrailingBlanks(buf);
        EXPECT_STREQ(buf, t.out);
    }
    // Eight characters and no terminator, which is why the helper needs the size.
    char field[8] = {' ', 'A', 'B', ' ', 'C', ' ', ' ', 'D'};
    CutAtBlanks(field, sizeof field);
    // The blanks at 3, 5 and 6 become NULs while the one at 0 stays. Both strings are built with a
    // length of 8, as a comparison of C strings would end at the first NUL.
    EXPECT_EQ(std::string(field, sizeof field), std::string(" AB\0C\0\0D", 8));
}

TEST(LookupHelpers, MakeRandomNameDrawsNewLettersEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        // The size passed counts the terminator, so 9 gives eight letters.
        char name[9];
        ASSERT_EQ(MakeRandomName(name, sizeof name), name);
        ASSERT_EQ(std::strlen(name), 8u);
        EXPECT_EQ(std::string(name).find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
        seen.insert(name);
    }
    // The letters are random, so a chance repeat is allowed for: 16 different names out of 20 are
    // enough.
    EXPECT_GT(seen.size(), 15u) << "names of one second differ";
    char one[1] = {'x'};
    // With room for one character, the terminator takes it and the name is empty.
    EXPECT_STREQ(MakeRandomName(one, 1), "");
    EXPECT_EQ(MakeRandomName(nullptr, 9), nullptr);
}

TEST(LookupHelpers, DecodeAttrUserFlags)
{
    struct Case {
        ULONG flags;
        USHORT type;
        ULONG typeFlag;
        USHORT numSel, mode, vertical, horizontal;
        BOOL32 symmetric, shaping, bidi;
    };
    // The type flag is taken first and what is left is read as options. For 1024 + 128 + 1 with
    // type 4, the 1024 gives type flag 2, the 128 the numeric default and the last 1 bidirectional
    // use. Texts and numbers read the rest differently: 64 is an option for type 1 but spoils the
    // remainder for type 4.
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {8192 + 512, 1, 16, 0, 0, 0, 0, 0, 0, 0},    // the highest type flag; 512 left is 256 or more
        {1024 + 128 + 1, 4, 2, 1, 0, 0, 0, 0, 0, 1}, // numbers: 128 and 1
        {64 + 1, 4, 0, 0, 0, 0, 0, 0, 0, 0},         // numbers: a remainder other than 1
        {128 + 64 + 32 + 8 + 4 + 2 + 1, 2, 0, 1, 1, 1, 1, 1, 1, 1},
        {64 + 16 + 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}, // 17 left: nothing further, taken options stay
        {8 + 2, 1, 0, 0, 1, 0, 1, 0, 0, 0},       // options without 1: no bidirectional
        {128 + 1, 7, 0, 0, 0, 0, 0, 0, 0, 0},     // dates carry no options
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " type " + std::to_string(c.type));
        // Zeroed for each case, so a 0 in the table also covers a field the decoder leaves alone.
        ATTRINFOSTRUCT a{};
        DecodeAttrUserFlags(c.flags, c.type, &a);
        EXPECT_EQ(a.fTypeFlags, c.typeFlag);
        EXPECT_EQ(a.usNumericSelectionDefault, c.numSel);
        EXPECT_EQ(a.usMode, c.mode);
        EXPECT_EQ(a.usVerticalOrientation, c.vertical);
        EXPECT_EQ(a.usHorizontalOrientation, c.horizontal);
        EXPECT_EQ(a.fSymmetricSwapping, c.symmetric);
        EXPECT_EQ(a.fShaping, c.shaping);
        EXPECT_EQ(a.fUseBidirectional, c.bidi);
    }
    EXPECT_EQ(DataTypeOfSqlType(448), 1);
    EXPECT_EQ(DataTypeOfSqlType(392), 9);
    // A type without an entry gives 0, even 449 right beside the known 448.
    EXPECT_EQ(DataTypeOfSqlType(449), 0);
}

// A text row's variable column whose length word claims more than its slot,
// and a text longer than the field it goes to: cut, never written past.
TEST(TextRows, VariableColumnsAreCutAtTheirSlotAndAtTheField)
{
    namespace rows = kqz::fi::rows;
    std::string row(2 + 40, 'N');
    // The length word has its low byte first and counts its own two bytes: 200 + 0 * 256 = 200,
    // less 2 is 198, while the row holds 40.
    row[0] = static_cast<char>(200); // 198 characters claimed
    row[1] = 0;
    // The guard lies directly behind the field, so a write one character too far changes a '#'.
    struct Guarded {
        char field[FM_LK_NAME_SIZE];
        char guard[8];
    } out;
    std::memset(&out, '#', sizeof out);
    // The 32 is the room for text without the length word, so the claimed 198 is cut to 32.
    rows::Variable(row.data(), 0, 32, out.field, sizeof out.field);
    EXPECT_EQ(std::string(out.field), std::string(32, 'N'));
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(8, '#'));

    char small[9];
    std::memset(small, '#', sizeof small);
    // Here the slot would allow 40 characters, and the field is the limit: 9 less the terminator
    // leaves 8.
    rows::Variable(row.data(), 0, 40, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(8, 'N'));

    // Taking 2 from this length would give -1, which must count as an empty text and not as a huge
    // unsigned length.
    row[0] = 1; // a length word below its own size: no text
    rows::Variable(row.data(), 0, 32, out.field, sizeof out.field);
    EXPECT_STREQ(out.field, "");

    EXPECT_EQ(rows::Number("    42", 0, 6), 42);
    // Leading blanks are skipped, the sign is read, and the x inside the column ends the number.
    EXPECT_EQ(rows::Number("   -7x", 0, 6), -7);
    EXPECT_EQ(rows::Number("123456789", 0, 3), 123) << "nothing past the column";
}

} // namespace

namespace {

// Every entry of the lookups checks its session before anything else: a null
// handle is refused with 6080 in a usable RCSTRUCT, and nothing is dispatched.
TEST(LookupEntries, RefuseANullSession)
{
    using Entry = std::function<LONG(RCSTRUCT *)>;
    // The entries differ in their parameters, so each is wrapped to take just the record. The
    // other arguments are placeholders, since the null handle has to be refused before they
    // matter.
    const std::vector<std::pair<const char *, Entry>> entries = {
        {"ZarUdiGetSessionType", [](RCSTRUCT *p) { return ZarUdiGetSessionType(nullptr, nullptr, p); }},
        {"ZarUdiListClasses", [](RCSTRUCT *p) { return ZarUdiListClasses(nullptr, 1, nullptr, p); }},
        {"ZarUdiListClassViews", [](RCSTRUCT *p) { return ZarUdiListClassViews(nullptr, 1, nullptr, p); }},
        {"ZarUdiGetClassInfo", [](RCSTRUCT *p) { return ZarUdiGetClassInfo(nullptr, 1, 1, nullptr, p); }},
        {"ZarUdiGetAttrInfo", [](RCSTRUCT *p) { return ZarUdiGetAttrInfo(nullptr, 1, nullptr, p); }},
        {"ZarUdiGetIndexClassView", [](RCSTRUCT *p) { return ZarUdiGetIndexClassView(nullptr, 1, nullptr, p); }},
        {"ZarUdiSetIndexClassView", [](RCSTRUCT *p) { return ZarUdiSetIndexClassView(nullptr, 1, 1, nullptr, p); }},
        {"Qx3ListAttrs", [](RCSTRUCT *p) { return Qx3ListAttrs(nullptr, nullptr, p); }},
        {"Qx3ListAttrNames", [](RCSTRUCT *p) { return Qx3ListAttrNames(nullptr, 1, nullptr, p); }},
        {"Qx3ListClassNames", [](RCSTRUCT *p) { return Qx3ListClassNames(nullptr, 1, nullptr, p); }},
        {"Qx3ListClassViewNames", [](RCSTRUCT *p) { return Qx3ListClassViewNames(nullptr, 1, nullptr, p); }},
        {"Qx3QueryClassPriv", [](RCSTRUCT *p) { return Qx3QueryClassPriv(nullptr, 1, 1, nullptr, p); }},
    };
    for (const auto &[name, entry] : entries) {
        SCOPED_TRACE(name);
        RCSTRUCT rc{};
        // Two marks with opposite outcomes: the refusal must clear ulParam1, so that no old value
        // passes for a result, and must leave ulExtRC at 55.
        rc.ulParam1 = 7;
        rc.ulExtRC = 55;
        EXPECT_EQ(entry(&rc), FM_RC_BAD_SESSION);
        EXPECT_EQ(rc.ulRC, FM_RC_BAD_SESSION);
        EXPECT_EQ(rc.ulParam1, 0u);
        EXPECT_EQ(rc.ulExtRC, 55u) << "nothing else of the record is touched";
        // Without a record the code still comes back as the return value, so the refusal must
        // check the pointer before it writes.
        EXPECT_EQ(entry(nullptr), FM_RC_BAD_SESSION);
    }
}

} // namespace

namespace {

// The interface trace writes the lookups' blocks field by field, and the
// attribute definition a GetAttrInfo call hands back as its header line only.
TEST(LookupTrace, WritesTheBlockAndTheAttributeDefinitionsHeader)
{
    namespace fs = std::filesystem;
    // The trace file is written to the current directory, which belongs to the whole process. It
    // is remembered here so the tests that follow run where they started.
    const fs::path saved = fs::current_path();
    // Must be a writable array: mkdtemp replaces the X characters in place, and afterwards this
    // holds the name of the new directory.
    char pattern[] = "/tmp/fiplookup_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::current_path(pattern);
    FmTraceReset();
    ::setenv("KQZFMDUMP", "", 1);

    RCSTRUCT rc{};
    ATTRINFOSTRUCT info{};
    info.ulStruct = ATTRINFOSTRUCT_STRUCT;
    std::strcpy(info.szAttributeName, "Title");
    GETATTRINFODATA block{};
    block.cbStruct = sizeof block;
    block.usAttributeId = 4711;
    block.pRC = &rc;
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_GETATTRINFO, &block);
    // Set between the two trace calls, as an operation would do it. The end of the call finds the
    // attribute definition through this address, so info must still exist then.
    rc.usParam = 1;
    rc.ulParam1 = reinterpret_cast<uintptr_t>(&info);
    TraceCallEnd(&rc, nullptr, FM_FN_GETATTRINFO, &block);
    FmTraceReset();
    ::unsetenv("KQZFMDUMP");

    std::ifstream in("FMDUMP.TXT");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The step back out comes before the removal, so the process is not left in a directory that
    // no longer exists. The text has been read by then.
    fs::current_path(saved);
    fs::remove_all(pattern);
    EXPECT_NE(text.find("ZARUDIGETATTRINFO"), std::string::npos) << text;
    EXPECT_NE(text.find("GETATTRINFODATA"), std::string::npos) << text;
    EXPECT_NE(text.find("usAttributeId"), std::string::npos) << text;
    EXPECT_NE(text.find("4711"), std::string::npos) << text;
    EXPECT_NE(text.find("pAttrInfo"), std::string::npos) << text;
    // Lines for the single members would carry this prefix, so its absence shows that only the
    // line for the pointer itself was written.
    EXPECT_EQ(text.find("pAttrInfo->"), std::string::npos) << "a header line only:\n" << text;
}

} // namespace
