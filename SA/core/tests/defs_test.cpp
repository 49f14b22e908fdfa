// The readers of definition items and of the language, collection and
// attribute replies, and what a change of an index class calls.
#include "kqzsadefs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

TEST(DefItemTexts, TextsThatDoNotFitTheirFieldAreTakenAsEmpty)
{
    // Value 1 is 6 characters wide, value 9 (the workflow item id) 80.
    std::vector<std::optional<std::string>> values(kIndexDefTexts);
    values[0] = "123456";              // exactly fits
    values[1] = "1234567";             // one too many
    values[2] = std::nullopt;          // no value stored
    values[8] = std::string(80, 'W');  // fits the item-id field
    values[12] = std::string(33, 'x'); // a 32-character field given 33
    // The explicit length of 4 keeps the zero inside the string; built from the bare literal it
    // would stop at "ab".
    values[13] = std::string("ab\0c", 4);
    const std::vector<std::string> t = DefTextsOf(values, kIndexDefWidths);
    ASSERT_EQ(t.size(), kIndexDefTexts);
    EXPECT_EQ(t[0], "123456");
    // Seven characters in a field of six give an empty text, not the first six characters. The
    // same holds for the 33 characters below and for the text with a zero inside.
    EXPECT_EQ(t[1], "");
    EXPECT_EQ(t[2], "");
    EXPECT_EQ(t[8], std::string(80, 'W'));
    EXPECT_EQ(t[12], "");
    EXPECT_EQ(t[13], "");
}

TEST(DefItemTexts, FewerValuesThanTextsLeaveTheRestEmpty)
{
    const std::vector<std::optional<std::string>> values = {"1", "2"};
    const std::vector<std::string> t = DefTextsOf(values, kViewDefWidths);
    EXPECT_EQ(t, (std::vector<std::string>{"1", "2", "", "", "", ""}));
}

TEST(DefItemTexts, CreatedValuesStartWithTheIdInDecimal)
{
    const std::vector<std::string> texts(kViewDefTexts, "t");
    // The ID takes slot 0 and moves the texts up by one, so text n is found at v[n] and v[6] holds
    // the last of the six.
    const std::vector<std::string> v = DefValuesOf(65535, texts);
    ASSERT_EQ(v.size(), kViewDefValues);
    EXPECT_EQ(v[0], "65535");
    EXPECT_EQ(v[6], "t");
}

TEST(DefItemSearch, ExactlyOneItemIsFound)
{
    char ids[2][17] = {"A1001001A26A23B0", "A1001001A26A23B1"};
    std::string id;
    // With a count of 1 only the first 17-byte cell is read, 16 characters and a terminator, even
    // though the block holds a second ID.
    EXPECT_EQ(DefItemOfSearch(ids, 1, &id), kStatusOk);
    EXPECT_EQ(id, "A1001001A26A23B0");
    struct Case {
        const void *block;
        ULONG count;
    };
    const char empty[17] = {};
    // No match, two matches, a count without a block and a match with an empty ID all give the
    // same status, so a caller cannot tell them apart by it.
    for (const Case c : {Case{ids, 0}, Case{ids, 2}, Case{nullptr, 1}, Case{empty, 1}})
        EXPECT_EQ(DefItemOfSearch(c.block, c.count, &id), kStatusNoData) << c.count;
}

TEST(DefClassNames, SystemClassesAreKnownWithOrWithoutTheirStarAndBlanks)
{
    struct Case {
        const char *name;
        int kind;
    };
    // The length passed includes the terminator, so the reader must cope with a zero inside the
    // counted characters. One leading star and trailing blanks are dropped, then the whole name
    // must match: "*KQZ$INDX  " gives 0, while a second star or an extra character gives -1.
    for (const Case c : {Case{"KQZ$INDX", 0}, Case{"*KQZ$INDX  ", 0}, Case{"KQZ$VIEW", 1}, Case{"*KQZ$VIEW", 1},
                         Case{"KQZ$INDX2", -1}, Case{"MYKQZ$VIEW", -1}, Case{"**KQZ$VIEW", -1}})
        EXPECT_EQ(DefClassOfName(c.name, std::strlen(c.name) + 1), c.kind) << c.name;
    // Both lengths count the terminator. The prefix may follow a star but no other character, so
    // the leading A in the second name rules it out.
    EXPECT_TRUE(HasReservedPrefix("*KQZ$ANY", 9));
    EXPECT_FALSE(HasReservedPrefix("AKQZ$", 6));
}

// Builds a zeroed reply record with its structure number set; snprintf cuts a long text to the
// field and still terminates it.
NATLANGSINFOSTRUCT Lang(const char *code, const char *name)
{
    NATLANGSINFOSTRUCT l{};
    l.ulStruct = NATLANGSINFOSTRUCT_STRUCT;
    std::snprintf(l.szLanguageCode, sizeof l.szLanguageCode, "%s", code);
    std::snprintf(l.szLanguageName, sizeof l.szLanguageName, "%s", name);
    return l;
}

NAMELANGUAGESTRUCT Name(const char *code, const char *name)
{
    NAMELANGUAGESTRUCT n{};
    n.ulStruct = NAMELANGUAGESTRUCT_STRUCT;
    std::snprintf(n.achLanguageCode, sizeof n.achLanguageCode, "%s", code);
    std::snprintf(n.szName, sizeof n.szName, "%s", name);
    return n;
}

class ClassNames : public ::testing::Test {
protected:
    // The languages stand as ENU, then DEU, and the decoded entries are expected in this order
    // whatever order the names come in.
    std::vector<NATLANGSINFOSTRUCT> langs_ = {Lang("ENU", "English"), Lang("DEU", "German")};
    std::vector<LangEntry> out_;
};

TEST_F(ClassNames, NamesGoToTheLanguageOfTheirCode)
{
    // The library answers in its own order.
    const std::vector<NAMELANGUAGESTRUCT> names = {Name("DEU", "Rechnung"), Name("ENU", "Invoice")};
    // Names are joined by language code, not by position: the first name here is DEU's and must
    // land in the second entry. The edited name starts equal to the one read and the entry starts
    // unchanged, so later edits can be told from what was stored.
    ASSERT_EQ(DecodeClassNames(langs_.data(), 2, names.data(), 2, true, &out_), kStatusOk);
    ASSERT_EQ(out_.size(), 2u);
    EXPECT_EQ(out_[0].code, "ENU");
    EXPECT_EQ(out_[0].nameRead, "Invoice");
    EXPECT_EQ(out_[0].nameEdited, "Invoice");
    EXPECT_EQ(out_[1].nameRead, "Rechnung");
    EXPECT_FALSE(out_[1].changed);
}

TEST_F(ClassNames, ANewClassGetsTheLanguagesWithEmptyNames)
{
    // With the flag false, no names and a count of 0 are accepted. With it true, the test below
    // expects a null name list or a count that differs from the languages' to be refused.
    ASSERT_EQ(DecodeClassNames(langs_.data(), 2, nullptr, 0, false, &out_), kStatusOk);
    ASSERT_EQ(out_.size(), 2u);
    EXPECT_EQ(out_[1].language, "German");
    EXPECT_TRUE(out_[0].nameRead.empty() && out_[1].nameRead.empty());
}

TEST_F(ClassNames, CountsThatDoNotMatchTheDataAreRefused)
{
    const std::vector<NAMELANGUAGESTRUCT> one = {Name("ENU", "Invoice")};
    struct Case {
        const NATLANGSINFOSTRUCT *langs;
        ULONG langCount;
        const NAMELANGUAGESTRUCT *names;
        ULONG nameCount;
    };
    for (const Case c :
         {Case{langs_.data(), 2, one.data(), 1}, Case{langs_.data(), 2, nullptr, 2}, Case{nullptr, 2, one.data(), 2}}) {
        // The list starts with one entry, so finding it empty afterwards proves that a refused
        // reply clears old entries rather than leaving them to be taken for new ones.
        out_ = {LangEntry{}};
        EXPECT_EQ(DecodeClassNames(c.langs, c.langCount, c.names, c.nameCount, true, &out_), kStatusNoData);
        EXPECT_TRUE(out_.empty());
    }
}

TEST(ObjServReplies, ACountWithoutItsListIsRefused)
{
    std::vector<ObjServEntry> servers{ObjServEntry{}};
    std::vector<CollectionEntry> colls{CollectionEntry{}};
    EXPECT_EQ(DecodeObjServers(nullptr, 1, &servers), kStatusNoData);
    EXPECT_TRUE(servers.empty());
    EXPECT_EQ(DecodeCollections(nullptr, 3, &colls), kStatusNoData);
    EXPECT_TRUE(colls.empty());
    // A null list is refused only when the count claims entries; null with a count of 0 is a valid
    // empty reply.
    EXPECT_EQ(DecodeCollections(nullptr, 0, &colls), kStatusOk);

    OBJSERVINFOSTRUCT os{};
    os.sObjServCode = 2;
    // The name is padded with blanks to 26 characters, and the decoded name must come back without
    // them.
    std::snprintf(os.szObjServName, sizeof os.szObjServName, "%-26s", "OBJSRV1");
    COLLINFOSTRUCT c[2] = {};
    c[0].sSMSCollCode = 1;
    std::snprintf(c[0].szSMSCollName, sizeof c[0].szSMSCollName, "%s", "CBR.CLLCT001");
    // A name filling its whole field has no terminating zero inside it.
    c[1].sSMSCollCode = 7;
    std::memset(c[1].szSMSCollName, 'N', sizeof c[1].szSMSCollName);
    ASSERT_EQ(DecodeObjServers(&os, 1, &servers), kStatusOk);
    EXPECT_EQ(servers[0].name, "OBJSRV1");
    ASSERT_EQ(DecodeCollections(c, 2, &colls), kStatusOk);
    EXPECT_EQ(colls[0].name, "CBR.CLLCT001");
    EXPECT_EQ(colls[1].name, std::string(sizeof c[1].szSMSCollName, 'N'));
}

TEST(AttrReplies, ReservedAttributesStandWithoutClasses)
{
    NAMESTRUCT a[2] = {};
    a[0].usID = 5;
    std::snprintf(a[0].szName, sizeof a[0].szName, "%s", "*KQZ$CLASS");
    a[1].usID = 6;
    std::snprintf(a[1].szName, sizeof a[1].szName, "%s", "Supplier");
    std::vector<AttrXref> out;
    ASSERT_EQ(DecodeAttrNames(a, 2, &out), kStatusOk);
    EXPECT_TRUE(out[0].reserved);
    EXPECT_FALSE(out[1].reserved);
    // Classes are added one attribute at a time, after the names have been decoded. A null list
    // with a count of 2 is refused.
    EXPECT_EQ(DecodeXref(nullptr, 2, &out[1]), kStatusNoData);
    const USHORT used[] = {3, 9};
    ASSERT_EQ(DecodeXref(used, 2, &out[1]), kStatusOk);
    EXPECT_EQ(out[1].classes, (std::vector<uint16_t>{3, 9}));
}

TEST(ClassModify, FlagsChooseTheCallsInOrder)
{
    EXPECT_TRUE(PlanClassModify(0, false).Empty());

    const ClassModifyPlan names = PlanClassModify(kChangeNames, false);
    EXPECT_TRUE(names.names);
    EXPECT_FALSE(names.modifyClass);
    EXPECT_TRUE(names.indexTexts.empty() && names.viewTexts.empty());

    // A changed definition brings the class modify, then the names and the view item after it.
    // Alone it needs two class operations, but with a changed attribute list only one.
    const ClassModifyPlan def = PlanClassModify(kChangeDefinition, false);
    EXPECT_TRUE(def.modifyClass && def.namesAfterModify && def.viewItemAfterModify);
    EXPECT_EQ(def.classOperations, 2);
    EXPECT_EQ(PlanClassModify(kChangeDefinition | kChangeAttrList, false).classOperations, 1);
    // A view has no item of its class to make when its definition changes.
    EXPECT_FALSE(PlanClassModify(kChangeDefinition, true).viewItemAfterModify);

    // 0x4 is bit 2, 0x100 is bit 8 and 0x200000 is bit 21, giving texts 1, 7 and 20, so text n of
    // the index sits at bit n + 1. The lists come out in ascending order.
    const ClassModifyPlan texts = PlanClassModify(0x4 | 0x100 | 0x200000 | kChangeViewText2 | 0x8000000, false);
    EXPECT_EQ(texts.indexTexts, (std::vector<size_t>{1, 7, 20}));
    EXPECT_EQ(texts.viewTexts, (std::vector<size_t>{2, 6}));
    // A view keeps no definition texts of a class.
    EXPECT_TRUE(PlanClassModify(0x4, true).Empty());
}

TEST(ClassModify, EveryTextHasItsOwnBit)
{
    uint32_t all = 0;
    for (size_t i = 1; i <= kIndexDefTexts; ++i)
        all |= DefTextBit(i);
    for (size_t i = 1; i <= kViewDefTexts; ++i) {
        // The check comes before the bit is merged, so a view text that shares a bit with an index
        // text or an earlier view text fails here. Merged first, it would collide with itself.
        EXPECT_EQ(all & ViewTextBit(i), 0u) << i;
        all |= ViewTextBit(i);
    }
    EXPECT_EQ(all & (kChangeNames | kChangeDefinition | kChangeAttrList), 0u);
    // Texts are numbered from 1; a number outside the range, such as 0 or view text 7, gets no bit
    // and so cannot set off a change.
    EXPECT_EQ(DefTextBit(0), 0u);
    EXPECT_EQ(ViewTextBit(7), 0u);
}

TEST(IndexAdd, AFailureIsShownByTheDatabasesReason)
{
    struct Case {
        ULONG rc, ext;
        uintptr_t reason;
        ULONG shown;
    };
    // The reason counts only when the extended code is 7496: 605 then shows 8529, but with 7311
    // the extended code itself is shown. An unknown reason such as 7, or an extended code of 0,
    // falls back to the main return code.
    for (const Case c : {Case{6288, 7496, 104, 8527}, Case{6288, 7496, 199, 8527}, Case{6288, 7496, 601, 8528},
                         Case{6288, 7496, 605, 8529}, Case{6288, 7496, 7, 6288}, Case{6288, 7311, 605, 7311},
                         Case{8186, 0, 0, 8186}}) {
        RCSTRUCT rc{};
        rc.ulRC = c.rc;
        rc.ulExtRC = c.ext;
        rc.ulExtReason = c.reason;
        EXPECT_EQ(IndexAddFailure(rc), c.shown) << c.ext << "/" << c.reason;
    }
}

TEST(StoreSites, AServerIsNamedByItsNamePastTheNetwork)
{
    struct Case {
        const char *server, *site;
    };
    // The site is what follows the last dot, cut to eight characters: "A.B.LONGSERVERNAME" gives
    // "LONGSERV". "NET." leaves nothing.
    for (const Case c : {Case{"NET.OBJSYS", "OBJSYS"}, Case{"OBJSRV1", "OBJSRV1"},
                         Case{"A.B.LONGSERVERNAME", "LONGSERV"}, Case{"NET.", ""}}) {
        EXPECT_EQ(StoreSiteOf(c.server), c.site) << c.server;
        // An empty site must match no server, not even the one it was derived from; otherwise a
        // server without a usable name would pass as a site.
        EXPECT_EQ(ServerIsSite(c.server, c.site), *c.site != 0) << c.server;
    }
    EXPECT_FALSE(ServerIsSite("NET.OBJSYS", "NET.OBJS")) << "not the first characters of the whole name";
}

TEST(RecordNames, AClassWithoutANameInTheUsersLanguageShowsAStar)
{
    const std::vector<LangEntry> langs = {{false, "ENU", "English", "", ""}, {false, "DEU", "German", "Akte", "Akte"}};
    // ENU has an entry but an empty name, so the class name passed in is shown behind a star. The
    // star marks the fallback; DEU's own name appears without it.
    EXPECT_EQ(RecordNameOf(langs, "ENU", "AKTE"), "*AKTE");
    EXPECT_EQ(RecordNameOf(langs, "DEU", "AKTE"), "Akte");
}

} // namespace
} // namespace kqz::sa
