/*
 * Copies of documents through the entry, on a broker over a copy of the
 * sample library: the entry's refusals (nothing sent), where the copy's
 * values come from, and that a copy that cannot be made whole leaves
 * nothing behind.
 */
#include "wfsystem.h"

#include "kqzfmdefs.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"

#include "kqz/dos_mem.h"

#include <map>
#include <optional>

namespace kqz::syskit {
namespace {

using Values = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A copy asked for, what it answers and, when it is made, the copy's class and values.
struct CopyCase {
    const char *name;
    std::string item;
    const char *cls;
    Pairs pairs;
    uint32_t rc;
    const char *wantClass = nullptr;
    Values want = {};
};

// The entries' view of pairs of texts (valid while they are).
std::vector<QHLATTRPAIR> AttrPairs(const Pairs &pairs)
{
    std::vector<QHLATTRPAIR> out;
    for (const auto &[n, v] : pairs)
        out.push_back({n.c_str(), v.c_str()});
    return out;
}

class CopyDoc : public WorkflowSystem {
protected:
    // A customer's letter filed from a file: its id.
    std::string CustomerLetter(const std::string &bytes, const char *correspondent = "Quay master")
    {
        const QHLATTRPAIR pairs[] = {
            {"Customer number", "17"}, {"Correspondent", correspondent}, {"Written on", "2026-05-04"}};
        char id[QHL_ID_SIZE] = "";
        EXPECT_EQ(QHLIMPORTDOCOBJ(File("letter.txt", bytes).c_str(), "TEXT", "Customer letters", 3, pairs, id), 0u)
            << Log();
        return id;
    }
    // An item's class and its non-empty values, as the entries tell them.
    std::pair<std::string, Values> Info(const std::string &item)
    {
        void *pb = nullptr;
        EXPECT_EQ(QHLLISTITEMINFO(item.c_str(), &pb), 0u) << item << "\n" << Log();
        if (!pb)
            return {};
        const auto *head = static_cast<const QHLITEMINFO *>(pb);
        const auto *pairs = reinterpret_cast<const QHLATTROFFSETS *>(static_cast<const char *>(pb) + head->ulPairs);
        Values values;
        for (uint16_t i = 0; i < head->usNumAttrs; ++i)
            if (const char *v = QHLITEMINFOTEXT(pb, pairs[i].ulValue); v && *v)
                values[QHLITEMINFOTEXT(pb, pairs[i].ulName)] = v;
        std::pair<std::string, Values> out{head->szIndexClass, values};
        DosFreeMem(pb);
        return out;
    }
    int64_t Items() { return system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS"); }
    int64_t Parts() { return system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS"); }
    // The base part of a document as exported.
    std::string Exported(const std::string &item)
    {
        const std::string out = system_.root() + "/exported.bin";
        std::filesystem::remove(out);
        EXPECT_EQ(QHLEXPORTDOCOBJ(item.c_str(), out.c_str(), nullptr), 0u) << Log();
        return Slurp(out);
    }
};

TEST_F(CopyDoc, TheEntryRefusesBadArgumentsBeforeSending)
{
    const std::string doc = CustomerLetter("refused\n");
    const std::string class33(33, 'C'), big(2100, 'v');
    struct {
        const char *name;
        const char *item;
        const char *cls;
        std::vector<QHLATTRPAIR> pairs;
        bool buffer;
        uint32_t rc;
    } cases[] = {
        {"a null id", nullptr, nullptr, {}, true, 909},
        {"an id of 15 characters", "ABCDEFGHIJKLMNO", nullptr, {}, true, 909},
        {"an id of 17 characters", "ABCDEFGHIJKLMNOPQ", nullptr, {}, true, 909},
        {"a class of 33 characters", doc.c_str(), class33.c_str(), {}, true, 901},
        {"a name given twice", doc.c_str(), "Customer notes", {{"Note title", "a"}, {"Note title", "b"}}, true, 906},
        {"an empty name", doc.c_str(), "Customer notes", {{"", "a"}}, true, 906},
        {"a null name", doc.c_str(), "Customer notes", {{nullptr, "a"}}, true, 906},
        {"a null value", doc.c_str(), "Customer notes", {{"Note title", nullptr}}, true, 906},
        {"no place for the new id", doc.c_str(), nullptr, {}, false, WF_RC_BAD_COUNT},
        {"a request reaching 4091 bytes",
         doc.c_str(),
         "Customer notes",
         {{"a", big.c_str()}, {"b", big.c_str()}},
         true,
         WF_RC_TOO_BIG},
    };
    const size_t sent = Count("COPYDOCSRV();Entry");
    for (auto &c : cases) {
        char id[QHL_ID_SIZE] = "x";
        EXPECT_EQ(
            QHLCOPYDOC(c.item, c.cls, static_cast<uint16_t>(c.pairs.size()), c.pairs.data(), c.buffer ? id : nullptr),
            c.rc)
            << c.name;
        EXPECT_STREQ(id, c.buffer ? "" : "x") << c.name;
    }
    EXPECT_EQ(Count("COPYDOCSRV();Entry"), sent) << "nothing was sent";
    EXPECT_NE(Log().find("QHLCOPYDOC();Exit, duplicate or invalid input Attribute specs"), std::string::npos);
    // Without a class the pairs are neither checked nor sent.
    const QHLATTRPAIR twice[] = {{"Note title", "a"}, {"Note title", "b"}};
    char id[QHL_ID_SIZE];
    EXPECT_EQ(QHLCOPYDOC(doc.c_str(), "", 2, twice, id), 0u) << Log();
}

TEST_F(CopyDoc, ValuesComeFromTheCallerOrFromLikeNamedAttributes)
{
    const std::string doc = CustomerLetter("the customer's letter\n");
    const auto [sourceClass, source] = Info(doc);
    ASSERT_EQ(source.size(), 3u);
    char folder[QHL_ID_SIZE];
    const QHLATTRPAIR kase{"Case", "Pier 4"};
    ASSERT_EQ(QHLCREATEFOLDER("Case files", 1, &kase, folder), 0u) << Log();
    Values renamed = source;
    renamed["Correspondent"] = "Harbour master";
    const CopyCase cases[] = {
        {"no class: the source's class and values", doc, nullptr, {}, 0, "Customer letters", source},
        {"its own class, one value given",
         doc,
         "Customer letters",
         {{"Correspondent", "Harbour master"}},
         0,
         "Customer letters",
         renamed},
        {"another class takes the like-named value",
         doc,
         "Customer notes",
         {{"Note title", "Copied"}},
         0,
         "Customer notes",
         {{"Customer number", "17"}, {"Note title", "Copied"}}},
        {"another class, a required value left empty", doc, "Customer notes", {}, 933, nullptr, {}},
        {"nothing alike, the required value given",
         doc,
         "Letters",
         {{"Sender", "Dock office"}},
         0,
         "Letters",
         {{"Sender", "Dock office"}}},
        {"an attribute the class lacks", doc, "Letters", {{"Sender", "x"}, {"Note title", "y"}}, 906, nullptr, {}},
        {"no such class", doc, "Lettres", {}, 935, nullptr, {}},
        {"a folder", folder, nullptr, {}, 909, nullptr, {}},
        {"an id the library does not know", std::string(16, 'Z'), nullptr, {}, WF_RC_BAD_ITEM, nullptr, {}},
    };
    for (const CopyCase &c : cases) {
        const std::vector<QHLATTRPAIR> pairs = AttrPairs(c.pairs);
        const int64_t before = Items();
        char id[QHL_ID_SIZE] = "";
        ASSERT_EQ(QHLCOPYDOC(c.item.c_str(), c.cls, static_cast<uint16_t>(pairs.size()), pairs.data(), id), c.rc)
            << c.name << "\n"
            << Log();
        EXPECT_EQ(Items(), before + (c.rc == 0 ? 1 : 0)) << c.name;
        if (c.rc != 0) {
            EXPECT_STREQ(id, "") << c.name;
            continue;
        }
        ASSERT_EQ(std::strlen(id), QHL_ID_LEN) << c.name;
        EXPECT_NE(doc, id);
        const auto [cls, values] = Info(id);
        EXPECT_EQ(cls, c.wantClass) << c.name;
        EXPECT_EQ(values, c.want) << c.name;
        EXPECT_EQ(Exported(id), "the customer's letter\n") << "the part came along: " << c.name;
    }
    EXPECT_EQ(Info(doc), std::make_pair(sourceClass, source)) << "the source is as it was";
}

// The document's third part is listed by the library but not held by the
// object server: its copy fails after two parts were copied.
TEST_F(CopyDoc, AFailedPartCopyRemovesTheNewDocumentWithItsParts)
{
    const std::string doc = CustomerLetter("first part\n");
    SIMSESSION *s = Logon();
    ASSERT_NE(s, nullptr);
    const std::string second = "second part, from memory";
    OBJ part2{};
    part2.ulStruct = OBJ_STRUCT;
    part2.ulPart = 2;
    std::snprintf(part2.szItemID, sizeof part2.szItemID, "%s", doc.c_str());
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiStoreNewObject(s, &part2, 0, nullptr, second.data(), static_cast<ULONG>(second.size()), 0, 0,
                                   nullptr, nullptr, &rc),
              0)
        << system_.Logs();
    Free(s, rc.ulParam1);
    RCSTRUCT off{};
    ZarUdiLogoff(s, nullptr, &off);

    // Whole, the copy has both parts.
    char whole[QHL_ID_SIZE] = "";
    ASSERT_EQ(QHLCOPYDOC(doc.c_str(), nullptr, 0, nullptr, whole), 0u) << Log();
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + std::string(whole) + "'"), 2);
    EXPECT_EQ(Exported(whole), "first part\n");

    ASSERT_EQ(system_.LibrarySql("INSERT INTO QDTPARTS SELECT ITEMID, REPTYPE, 3, PARTLEN, VERSIONNUM, CREATED, "
                                 "CHANGED, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, CONTENTCLASS, PARTLOC, AFFILIATIONS, "
                                 "3, PARTDESCR FROM QDTPARTS WHERE ITEMID = '" +
                                 doc + "' AND PARTNUM = 2"),
              0);
    const int64_t items = Items(), parts = Parts();
    const size_t copies = Count("COPYDOCSRV(ZarUdiCopyObject);Entry");
    char id[QHL_ID_SIZE] = "x";
    const uint32_t code = QHLCOPYDOC(doc.c_str(), nullptr, 0, nullptr, id);
    EXPECT_NE(code, 0u) << Log();
    EXPECT_STREQ(id, "");
    EXPECT_EQ(Count("COPYDOCSRV(ZarUdiCopyObject);Entry"), copies + 3) << "two copies made, the third failed";
    EXPECT_EQ(Items(), items) << "the new document is gone";
    EXPECT_EQ(Parts(), parts) << "with its parts";
    const std::string log = Log();
    EXPECT_NE(log.find("COPYDOCSRV(ZarUdiDeleteItem);Entry, deleting newly created Item due to prior error"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("rc=" + std::to_string(code) +
                       ",0 COPYDOCSRV();Exit, unable to create new Affiliated Objects and copy from the original Item"),
              std::string::npos)
        << "the failing code is returned\n"
        << log;
}

// A source without parts, and a unique key left to the source's value in
// its own class: refused before anything is created.
TEST_F(CopyDoc, WhatCannotBeCopiedCreatesNothing)
{
    const std::string bare = CustomerLetter("parts removed\n", "Bare owner");
    ASSERT_EQ(system_.LibrarySql("DELETE FROM QDTPARTS WHERE ITEMID = '" + bare + "'"), 0);
    const std::string keyed = CustomerLetter("a keyed letter\n", "Keyed owner");

    // The customer's letters are kept unique by their correspondent.
    SIMSESSION *s = Logon();
    ASSERT_NE(s, nullptr);
    RCSTRUCT rc{};
    std::optional<USHORT> cls;
    ASSERT_EQ(ZarUdiListClasses(s, 0, nullptr, &rc), 0);
    for (ULONG i = 0; i < rc.ulParam2; ++i)
        if (std::string(reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i].szName) == "Customer letters")
            cls = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i].usID;
    Free(s, rc.ulParam1);
    ASSERT_TRUE(cls);
    ASSERT_EQ(ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, *cls, nullptr, &rc), 0);
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    std::optional<USHORT> correspondent;
    for (USHORT a = 0; a < info->usNbrAttrIds; ++a) {
        RCSTRUCT arc{};
        ASSERT_EQ(ZarUdiGetAttrInfo(s, info->pClassAttrStruct[a].usAttrId, nullptr, &arc), 0);
        if (std::string(reinterpret_cast<const ATTRINFOSTRUCT *>(arc.ulParam1)->szAttributeName) == "Correspondent")
            correspondent = info->pClassAttrStruct[a].usAttrId;
        Free(s, arc.ulParam1);
    }
    Free(s, rc.ulParam1);
    ASSERT_TRUE(correspondent);
    CLASSINDEXATTRSTRUCT key{CLASSINDEXATTRSTRUCT_STRUCT, *correspondent, FM_SORT_ASCENDING};
    CLASSINDEXSTRUCT index{CLASSINDEXSTRUCT_STRUCT, FM_INDEX_UNIQUE, &key, 1, "BYCORR"};
    const LONG added = Qx3AddIndex(s, *cls, &index, nullptr, &rc);
    RCSTRUCT off{};
    ZarUdiLogoff(s, nullptr, &off);
    ASSERT_EQ(added, 0) << system_.Logs();

    const CopyCase cases[] = {
        {"a source without parts", bare, "Customer letters", {{"Correspondent", "New owner"}}, 931},
        {"into another class, without parts", bare, "Customer notes", {{"Note title", "x"}}, 931},
        {"a unique key in its own class", keyed, nullptr, {}, 933},
        {"the unique key named", keyed, "Customer letters", {}, 933},
        {"the unique key given anew", keyed, "Customer letters", {{"Correspondent", "Pilot"}}, 0},
        {"a unique key into another class", keyed, "Customer notes", {{"Note title", "y"}}, 0},
    };
    for (const CopyCase &c : cases) {
        const std::vector<QHLATTRPAIR> pairs = AttrPairs(c.pairs);
        const int64_t before = Items();
        const size_t creates = Count("COPYDOCSRV(ZarUdiCreateItem)");
        char id[QHL_ID_SIZE] = "x";
        EXPECT_EQ(QHLCOPYDOC(c.item.c_str(), c.cls, static_cast<uint16_t>(pairs.size()), pairs.data(), id), c.rc)
            << c.name << "\n"
            << Log();
        EXPECT_EQ(std::strlen(id), c.rc == 0 ? QHL_ID_LEN : 0u) << c.name;
        EXPECT_EQ(Items(), before + (c.rc == 0 ? 1 : 0)) << c.name;
        if (c.rc != 0) {
            EXPECT_EQ(Count("COPYDOCSRV(ZarUdiCreateItem)"), creates) << "no creation was tried: " << c.name;
        }
    }
    EXPECT_NE(Log().find("COPYDOCSRV();Exit, unable to get any of the Affiliated objects of the original Item"),
              std::string::npos);
}

} // namespace
} // namespace kqz::syskit
