// The export against a running library on both backends, every file read
// back with the reader: a folder with its documents, notes, values of every
// kind and parts in both forms, an item met again written as a duplicate,
// and the refusals that come before the file exists.
#include "cif_testkit.h"
#include "kqzcifse.h"
#include "syslogon.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr USHORT kAffNote = 64;
constexpr USHORT kSysIndexClass = 14, kSysContentClass = 6;

// One element of a unit as the reader gave it.
struct Element {
    ULONG parent = 0, number = 0, kind = 0;
    std::vector<std::string> notes;
    std::map<std::pair<ULONG, USHORT>, std::string> values; // (kind, id) -> bytes, "<null>" for none
    struct Part {
        std::string bytes;
        std::map<USHORT, std::string> values;
    };
    std::vector<Part> parts;
};

std::string ValueBytes(const CIFATTRVALSTRUCT &v)
{
    return v.pValue ? std::string(static_cast<const char *>(v.pValue), v.ulLength) : "<null>";
}

// Every unit of a file; empty with a failure when the reader refused it.
std::vector<std::vector<Element>> ReadUnits(const std::string &path)
{
    std::vector<std::vector<Element>> units;
    const std::string file = ciftest::ReadFile(path);
    RCSTRUCT rc{};
    const LONG open = Qx3OpenImportCIF(path.c_str(), &rc);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    EXPECT_EQ(open, 0);
    if (open == 0) {
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3ReadImportHeader(ctx, &rc), 0);
        std::free(reinterpret_cast<void *>(rc.ulParam1));
        for (ULONG more = 1; more;) {
            rc = RCSTRUCT{};
            const LONG r = Qx3ReadImportCIU(ctx, &rc);
            EXPECT_EQ(r, 0);
            if (r != 0)
                break;
            const auto *u = reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1);
            more = u->fMore;
            std::vector<Element> &elements = units.emplace_back();
            for (const CIUITEMSTRUCT *i = u->pFirstItem; i; i = i->pNext) {
                Element &e = elements.emplace_back();
                e.parent = i->ulParent;
                e.number = i->ulItemNumber;
                e.kind = i->ulKind;
                for (ULONG n = 0; i->pNoteSet && n < i->pNoteSet->ulNotes; ++n) {
                    const CIUNOTESTRUCT &note = i->pNoteSet->aNotes[n];
                    e.notes.emplace_back(note.pContent ? note.pContent : "");
                }
                for (ULONG a = 0; a < i->ulAttrs; ++a)
                    e.values[{i->ppAttrs[a]->ulKind, i->ppAttrs[a]->usAttrId}] = ValueBytes(*i->ppAttrs[a]);
                for (ULONG p = 0; p < i->ulParts; ++p) {
                    const CIUOBJECTSTRUCT &part = *i->ppParts[p];
                    Element::Part &out = e.parts.emplace_back();
                    out.bytes = file.substr(part.ulOffset, part.ulLength);
                    for (ULONG a = 0; a < part.ulAttrs; ++a)
                        out.values[part.ppAttrs[a]->usAttrId] = ValueBytes(*part.ppAttrs[a]);
                }
            }
        }
    }
    if (open == 0) {
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3CloseImportCIF(ctx, &rc), 0);
    }
    ciftest::FreeContext(ctx);
    return units;
}

std::string Native16(int16_t v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
std::string Native32(uint32_t v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
// A user value as the file holds it: integers most significant byte first.
std::string Big16(int16_t v)
{
    const auto u = static_cast<uint16_t>(v);
    return std::string{static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
}

class ExportSystem : public LoggedOnSystemTest {
protected:
    ExportSystem() : LoggedOnSystemTest("CIFEXPRT") {}
    std::string CifPath(const char *name) const { return system_.root() + "/" + name; }

    std::string Create(USHORT usType, USHORT usClass, std::vector<ATTRLISTSTRUCT> attrs)
    {
        Created c = CreateItem(usType, usClass, std::move(attrs));
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    }
    std::string Folder(const char *title) { return Create(FM_ITEMTYPE_FOLDER, Class(), {Value(Attr(kTitle), title)}); }
    void File(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(
            ZarUdiAddFolderItem(h, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()), nullptr, &rc),
            0)
            << system_.Logs();
    }
    void Store(const std::string &item, ULONG part, ULONG conCls, const std::string &bytes)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiStoreNewObject(h, &o, conCls, nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), 0, 0,
                                       nullptr, nullptr, &rc),
                  0)
            << system_.Logs();
    }
    // The content class the library reports for a part: what travels.
    std::string ContentClass(const std::string &item, ULONG part)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiQueryObject(h, &o, nullptr, &rc), 0);
        if (!rc.ulParam1)
            return {};
        const uint32_t cls = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjConCls;
        Free(rc.ulParam1);
        return Native32(cls);
    }
    LONG Export(const std::string &path, std::vector<std::string> ids, RCSTRUCT *pRC)
    {
        std::vector<char *> list;
        for (std::string &id : ids)
            list.push_back(id.data());
        *pRC = RCSTRUCT{};
        return Qx3Export(h, path.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                         static_cast<ULONG>(list.size()), list.data(), pRC);
    }
    USHORT CreateAttr(const std::string &name, USHORT usType)
    {
        return LogonSystemTest::CreateAttr(name, usType, 1, 8);
    }
};

TEST_P(ExportSystem, AFolderTravelsWithItsDocumentsAndAnItemMetAgainAsADuplicate)
{
    // A class of a new small integer and the kit's title and code.
    const USHORT offset = CreateAttr("Offset", FM_ATTR_SMALLINT);
    const USHORT newClass =
        DefineClass("Export test", {ClassAttr(Attr(kTitle), true), ClassAttr(Attr(kCode)), ClassAttr(offset)});
    ASSERT_FALSE(HasFailure());

    // The folder holds a document of two parts and a note, with a small
    // integer of -5 and a code without value, and one of one part.
    const std::string folder = Folder("Exported folder");
    const std::string twoParts =
        Create(FM_ITEMTYPE_DOCUMENT, newClass, {Value(Attr(kTitle), "Two parts"), Value(offset, "-5")});
    const std::string onePart =
        Create(FM_ITEMTYPE_DOCUMENT, Class(), {Value(Attr(kTitle), "One part"), Value(Attr(kPages), "1000")});
    ASSERT_FALSE(folder.empty() || twoParts.empty() || onePart.empty());
    File(folder, twoParts);
    File(folder, onePart);
    const std::string first(300, 'a'), second = "second part", only = "the only part";
    constexpr ULONG kFirstClass = 7, kSecondClass = 9, kOnlyClass = 11;
    Store(twoParts, 1, kFirstClass, first);
    Store(twoParts, 2, kSecondClass, second);
    // The public store calls keep a part as content; the library row makes
    // this one a note.
    Store(twoParts, 3, 0, "a note's text");
    ASSERT_EQ(system_.LibrarySql("UPDATE QDTPARTS SET AFFILIATIONS = " + std::to_string(kAffNote) +
                                 " WHERE ITEMID = '" + twoParts + "' AND PARTNUM = 3"),
              0);
    Store(onePart, 1, kOnlyClass, only);
    ASSERT_FALSE(HasFailure());

    RCSTRUCT rc{};
    const std::string cif = CifPath("folder.cif");
    ASSERT_EQ(Export(cif, {folder, onePart, folder}, &rc), 0) << rc.ulRC << "\n" << system_.Logs();
    EXPECT_EQ(rc.ulRC, 0u);
    const auto units = ReadUnits(cif);
    ASSERT_EQ(units.size(), 3u);

    // The folder's unit: the folder, then its two documents inside it.
    ASSERT_EQ(units[0].size(), 3u);
    const Element &f = units[0][0];
    EXPECT_EQ(f.kind, ULONG{CIF_KIND_FOLDER});
    EXPECT_EQ(f.parent, 0u);
    EXPECT_EQ((f.values.at({CIF_VALUE_SYSTEM, kSysIndexClass})), Native16(static_cast<int16_t>(Class())));
    const Element *wrapped = nullptr, *single = nullptr;
    for (const Element &e : {units[0][1], units[0][2]}) {
        EXPECT_EQ(e.kind, ULONG{CIF_KIND_DOCUMENT});
        EXPECT_EQ(e.parent, f.number);
    }
    wrapped = units[0][1].parts.size() == 2 ? &units[0][1] : &units[0][2];
    single = wrapped == &units[0][1] ? &units[0][2] : &units[0][1];

    // Two parts: the wrapped form, each part with its own content class,
    // none among the item's values.
    ASSERT_EQ(wrapped->parts.size(), 2u);
    EXPECT_EQ(wrapped->parts[0].bytes, first);
    EXPECT_EQ(wrapped->parts[0].values.at(kSysContentClass), ContentClass(twoParts, 1));
    EXPECT_EQ(wrapped->parts[1].bytes, second);
    EXPECT_EQ(wrapped->parts[1].values.at(kSysContentClass), ContentClass(twoParts, 2));
    EXPECT_EQ(wrapped->values.count({CIF_VALUE_SYSTEM, kSysContentClass}), 0u);
    EXPECT_EQ((wrapped->values.at({CIF_VALUE_SYSTEM, kSysIndexClass})), Native16(static_cast<int16_t>(newClass)));
    EXPECT_EQ((wrapped->values.at({CIF_VALUE_USER, offset})), Big16(-5));
    EXPECT_EQ((wrapped->values.at({CIF_VALUE_USER, Attr(kCode)})), "<null>");
    EXPECT_EQ(wrapped->notes, std::vector<std::string>{"a note's text"});

    // One part: the single form, its content class among the item's values.
    ASSERT_EQ(single->parts.size(), 1u);
    EXPECT_EQ(single->parts[0].bytes, only);
    EXPECT_TRUE(single->parts[0].values.empty());
    EXPECT_EQ((single->values.at({CIF_VALUE_SYSTEM, kSysContentClass})), ContentClass(onePart, 1));

    // Named again later, the folder's document and the folder itself are
    // duplicates of their first numbers.
    for (size_t u : {1u, 2u}) {
        ASSERT_EQ(units[u].size(), 1u) << u;
        EXPECT_EQ(units[u][0].kind, ULONG{CIF_KIND_OTHER});
        EXPECT_TRUE(units[u][0].values.empty());
    }
    EXPECT_EQ(units[1][0].number, single->number);
    EXPECT_EQ(units[2][0].number, f.number);

    // A caller that drives the writer itself: the item and what it holds go
    // into the caller's open unit, a second call within the unit as a whole
    // item again (duplicates span one call).
    {
        const std::string own = CifPath("own.cif");
        RCSTRUCT w{};
        ASSERT_EQ(
            Qx3OpenExportCIF(own.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &w),
            0);
        auto *ctx = reinterpret_cast<CIFCONTEXT *>(w.ulParam1);
        ASSERT_EQ(Qx3OpenExportCIU(ctx, &w), 0);
        EXPECT_EQ(Qx3ExportToCIF(h, ctx, folder.c_str(), &rc), 0) << rc.ulRC;
        EXPECT_EQ(Qx3ExportToCIF(h, ctx, "", &rc), CIF_RC_INVALID);
        EXPECT_EQ(Qx3CloseExportCIU(ctx, &w), 0);
        EXPECT_EQ(Qx3CloseExportCIF(ctx, &w), 0);
        std::free(ctx);
        const auto ownUnits = ReadUnits(own);
        ASSERT_EQ(ownUnits.size(), 1u);
        ASSERT_EQ(ownUnits[0].size(), 3u);
        EXPECT_EQ(ownUnits[0][0].kind, ULONG{CIF_KIND_FOLDER});
        EXPECT_EQ(ownUnits[0][1].parent, ownUnits[0][0].number);
        EXPECT_EQ(ownUnits[0][2].parent, ownUnits[0][0].number);
    }

    // The same document twice in one call: the second unit holds only a
    // duplicate of the first's number.
    const std::string twice = CifPath("twice.cif");
    ASSERT_EQ(Export(twice, {onePart, onePart}, &rc), 0) << rc.ulRC;
    const auto again = ReadUnits(twice);
    ASSERT_EQ(again.size(), 2u);
    ASSERT_EQ(again[0].size(), 1u);
    ASSERT_EQ(again[1].size(), 1u);
    EXPECT_EQ(again[0][0].kind, ULONG{CIF_KIND_DOCUMENT});
    EXPECT_EQ(again[1][0].kind, ULONG{CIF_KIND_OTHER});
    EXPECT_EQ(again[1][0].number, again[0][0].number);

    // A folder made without an index class travels with class 0 and no
    // values of its own, its document inside it as before.
    const std::string plain = Create(FM_ITEMTYPE_FOLDER, 0, {});
    ASSERT_FALSE(plain.empty());
    File(plain, onePart);
    const std::string unclassed = CifPath("unclassed.cif");
    ASSERT_EQ(Export(unclassed, {plain}, &rc), 0) << rc.ulRC << " " << rc.ulExtRC;
    const auto bare = ReadUnits(unclassed);
    ASSERT_EQ(bare.size(), 1u);
    ASSERT_EQ(bare[0].size(), 2u);
    EXPECT_EQ(bare[0][0].kind, ULONG{CIF_KIND_FOLDER});
    EXPECT_EQ(bare[0][0].values,
              (std::map<std::pair<ULONG, USHORT>, std::string>{{{CIF_VALUE_SYSTEM, kSysIndexClass}, Native16(0)}}));
    EXPECT_EQ(bare[0][1].parent, bare[0][0].number);
    ASSERT_EQ(bare[0][1].parts.size(), 1u);
    EXPECT_EQ(bare[0][1].parts[0].bytes, only);
}

TEST_P(ExportSystem, ATreeTheFileCannotHoldIsRefusedBeforeTheFileIsCreated)
{
    // 41 folders, each inside the one before.
    std::vector<std::string> chain;
    for (int depth = 0; depth <= CIF_MAX_NESTING; ++depth) {
        chain.push_back(Folder(("Level " + std::to_string(depth)).c_str()));
        ASSERT_FALSE(chain.back().empty());
        if (depth > 0)
            File(chain[chain.size() - 2], chain.back());
    }
    ASSERT_FALSE(HasFailure());

    RCSTRUCT rc{};
    const struct {
        const char *what;
        std::vector<std::string> ids;
        LONG code;
    } refused[] = {
        {"folders nested one deeper than a file holds", {chain[0]}, CIF_RC_INVALID},
        {"an empty item id after a good one", {chain[CIF_MAX_NESTING], ""}, CIF_RC_INVALID},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        const std::string cif = CifPath("refused.cif");
        EXPECT_EQ(Export(cif, c.ids, &rc), c.code);
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(c.code));
        EXPECT_FALSE(std::filesystem::exists(cif));
    }

    // An item the library does not have: the snapshot's own record comes
    // back, with the export's code as the result.
    const std::string cif = CifPath("unknown.cif");
    EXPECT_EQ(Export(cif, {"A1001001A26L19B0"}, &rc), CIF_RC_SNAPSHOT);
    EXPECT_NE(rc.ulRC, 0u);
    EXPECT_NE(rc.ulRC, ULONG{CIF_RC_SNAPSHOT});
    EXPECT_FALSE(std::filesystem::exists(cif));

    // A file the writer cannot create: its code, in ulRC and ulExtRC.
    EXPECT_EQ(Export(system_.root() + "/no such folder/x.cif", {chain[CIF_MAX_NESTING]}, &rc), CIF_RC_FILE);
    EXPECT_EQ(rc.ulRC, ULONG{CIF_RC_FILE});
    EXPECT_EQ(rc.ulExtRC, ULONG{CIF_RC_FILE});

    // One level less fits, and reads back folder inside folder.
    const std::string deepest = CifPath("deep.cif");
    ASSERT_EQ(Export(deepest, {chain[1]}, &rc), 0) << rc.ulRC;
    const auto units = ReadUnits(deepest);
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(units[0].size(), size_t{CIF_MAX_NESTING});
    for (size_t i = 1; i < units[0].size(); ++i)
        EXPECT_EQ(units[0][i].parent, units[0][i - 1].number);
}

// A library whose queries are wide enough for the values of a class of more
// attributes than a file's class definition holds in one list.
class WideExportSystem : public ExportSystem {
protected:
    static constexpr int kColumnLimit = 100;
    void SetUp() override
    {
        options_.librarySql.push_back("UPDATE QDTCNTL SET COLUMNLIMIT = " + std::to_string(kColumnLimit));
        ExportSystem::SetUp();
    }
};

// A list of a class definition holds CIF_MAX_CLASS_ATTRS ids: a class with
// one optional attribute more cannot travel, and nothing is written.
TEST_P(WideExportSystem, AClassWithMoreAttributesThanAListHoldsIsRefusedBeforeTheFileIsCreated)
{
    std::vector<CLASSATTRSTRUCT> attrs;
    for (int i = 0; i <= CIF_MAX_CLASS_ATTRS; ++i)
        attrs.push_back(ClassAttr(CreateAttr("Wide " + std::to_string(i), FM_ATTR_VARCHAR)));
    const USHORT wide = DefineClass("Wide class", attrs);
    ASSERT_FALSE(HasFailure());
    const std::string doc = Create(FM_ITEMTYPE_DOCUMENT, wide, {});
    ASSERT_FALSE(doc.empty());

    RCSTRUCT rc{};
    const std::string cif = CifPath("wide.cif");
    EXPECT_EQ(Export(cif, {doc}, &rc), CIF_RC_CLASS_ATTRS);
    EXPECT_EQ(rc.ulRC, ULONG{CIF_RC_CLASS_ATTRS});
    EXPECT_FALSE(std::filesystem::exists(cif));
}

INSTANTIATE_TEST_SUITE_P(Backends, ExportSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, WideExportSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
