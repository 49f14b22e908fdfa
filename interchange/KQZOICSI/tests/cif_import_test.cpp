// The import over a stand-in library: which definitions it matches, creates
// or refuses, how it waits for a new class, and what it creates from the
// units of a file, also when the file or the library fails half-way.
#include "cif_testkit.h"
#include "cifimport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

using namespace ciftest;
using namespace kqz::cifimp;

namespace {

// The two codes that Fail puts into the caller's record. Tests look for them in rc to prove that
// the record of the failed library call reached the caller of the import.
constexpr ULONG kStandInFailure = 7001;
constexpr ULONG kStandInExt = 42;

// A library in memory that records what the import asks of it and fails a
// named call on demand.
class StandIn final : public Library {
public:
    struct Attr {
        USHORT id;
        std::string name;
        USHORT type;
    };
    struct Class {
        USHORT id;
        std::string name;
        std::vector<USHORT> attrs;
    };
    // A value is nullopt when the import passed a null pointer, so a test can tell a null value
    // from an empty string.
    struct Item {
        std::string id;
        USHORT type;
        USHORT cls;
        std::vector<std::pair<USHORT, std::optional<std::string>>> values;
        ULONG access;
    };
    // The lengths in writes show how the import cut a part into pieces, while bytes holds the
    // joined result.
    struct Part {
        std::string item;
        ULONG number;
        ULONG contentClass;
        ULONG affiliated;
        std::string bytes;
        std::vector<ULONG> writes;
        bool closed = false;
    };
    // The attribute list is kept apart from info, because info points to the caller's array and
    // CreateClass clears that pointer in its copy.
    struct NewClass {
        CLASSINFOSTRUCT info;
        std::vector<CLASSATTRSTRUCT> attrs;
    };

    std::vector<Attr> attrs;
    // The one class present from the start. Items that get no other class land in it, so the
    // import's default class must exist here.
    std::vector<Class> classes{{6, "NoIndex", {}}};
    std::vector<Item> items;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<Part> parts;
    std::vector<ATTRINFOSTRUCT> newAttrs;
    std::vector<NewClass> newClasses;
    std::deque<ULONG> statusAnswers; // ulParam1 of each status answer; 0 once they run out
    std::vector<ULONG> pauses;
    // The match is on one exact call. A call listed with 2 passes the first time, fails the second
    // and passes again from the third on.
    std::map<std::string, int> failAt; // call name: the call (from 1) that fails
    // Counts run on across several imports in one test until the library is replaced with a fresh
    // StandIn, so a number in failAt counts from the start of the library and not of the import.
    std::map<std::string, int> calls;
    USHORT nextClassId = 1234;

    // Names are appended to out, which is not cleared first. Attributes made by CreateAttr show up
    // in the next listing.
    Step ListAttrs(std::vector<Named> &out, RCSTRUCT &rc) override
    {
        if (Fails("ListAttrs", rc))
            return Step::Failed;
        for (const Attr &a : attrs)
            out.push_back({a.id, a.name});
        return Step::Ok;
    }
    // An id that is not in attrs fails with the same record as a planned failure.
    Step AttrType(USHORT attr, USHORT &type, RCSTRUCT &rc) override
    {
        if (Fails("AttrType", rc))
            return Step::Failed;
        for (const Attr &a : attrs)
            if (a.id == attr) {
                type = a.type;
                return Step::Ok;
            }
        return Fail(rc);
    }
    Step CreateAttr(ATTRINFOSTRUCT &info, USHORT &attr, RCSTRUCT &rc) override
    {
        if (Fails("CreateAttr", rc))
            return Step::Failed;
        newAttrs.push_back(info);
        // The id is taken before the push, so an empty library hands out 100, 101 and so on, and
        // one with a single attribute starts at 101. The attributes that tests set up use ids in
        // the twenties and so do not clash.
        attr = static_cast<USHORT>(100 + attrs.size());
        attrs.push_back({attr, info.szAttributeName, info.usAttrType});
        return Step::Ok;
    }
    Step ListClasses(std::vector<Named> &out, RCSTRUCT &rc) override
    {
        if (Fails("ListClasses", rc))
            return Step::Failed;
        for (const Class &c : classes)
            out.push_back({c.id, c.name});
        return Step::Ok;
    }
    // Unlike the two listings, this replaces what out held. An unknown class fails even when no
    // failure was planned.
    Step ClassAttrs(USHORT cls, std::vector<USHORT> &out, RCSTRUCT &rc) override
    {
        if (Fails("ClassAttrs", rc))
            return Step::Failed;
        for (const Class &c : classes)
            if (c.id == cls) {
                out = c.attrs;
                return Step::Ok;
            }
        return Fail(rc);
    }
    // Records the request twice: in newClasses as the import stated it, with the required flags,
    // and in classes as a listing later returns it, with the ids only.
    Step CreateClass(CLASSINFOSTRUCT &info, USHORT &cls, RCSTRUCT &rc) override
    {
        if (Fails("CreateClass", rc))
            return Step::Failed;
        NewClass n{info, {}};
        std::vector<USHORT> ids;
        // The entries are copied one by one because the array belongs to the caller and may be
        // gone by the time a test looks at them.
        for (USHORT i = 0; i < info.usNbrAttrIds; ++i) {
            n.attrs.push_back(info.pClassAttrStruct[i]);
            ids.push_back(info.pClassAttrStruct[i].usAttrId);
        }
        n.info.pClassAttrStruct = nullptr;
        newClasses.push_back(n);
        // Ids start at 1234 in each fresh library, which lets a test check that a four-digit id is
        // written without being cut.
        cls = nextClassId++;
        classes.push_back({cls, info.szClassName, ids});
        return Step::Ok;
    }
    // The class id is not looked at; the answers come from statusAnswers in order, whichever class
    // is asked about. The call itself succeeds and the state of the class is in ulParam1.
    Step ClassStatus(USHORT, RCSTRUCT &rc) override
    {
        if (Fails("ClassStatus", rc))
            return Step::Failed;
        rc.usParam = 1;
        rc.ulParam1 = 0;
        if (!statusAnswers.empty()) {
            rc.ulParam1 = statusAnswers.front();
            // The last answer stays in the queue unless it is 0, so {7376} answers 7376 forever,
            // while {1, 0} answers 1, then 0, and goes on with 0 once the queue is empty.
            if (statusAnswers.size() > 1 || rc.ulParam1 == 0)
                statusAnswers.pop_front();
        }
        return Step::Ok;
    }
    // Only notes the time asked for, so tests of long waits finish at once and can check each
    // pause.
    void Pause(ULONG ms) override { pauses.push_back(ms); }
    // The item is stored and id is set before the release step can fail. With ReleaseFailed the
    // item therefore exists, and the import has to report it.
    Step CreateItem(USHORT type, USHORT cls, std::span<const ATTRLISTSTRUCT> values, ULONG access, std::string &id,
                    RCSTRUCT &rc) override
    {
        if (Fails("CreateItem", rc))
            return Step::Failed;
        Item it{"ITEM" + std::to_string(items.size() + 1), type, cls, {}, access};
        it.id.resize(16, '0');
        for (const ATTRLISTSTRUCT &v : values)
            it.values.emplace_back(v.usAttrId, v.pszAttributeValue ? std::optional<std::string>(v.pszAttributeValue)
                                                                   : std::nullopt);
        items.push_back(it);
        id = it.id;
        RCSTRUCT ignored{};
        return Fails("ReleaseItemId", ignored) ? Step::ReleaseFailed : Step::Ok;
    }
    Step AddFolderItem(const std::string &folder, const std::string &item, RCSTRUCT &rc) override
    {
        if (Fails("AddFolderItem", rc))
            return Step::Failed;
        links.emplace_back(folder, item);
        return Step::Ok;
    }
    // The handle is the position of the part counted from 1, so the first part gets 1 and a valid
    // handle is never null. WritePart and ClosePart subtract 1 to find the part again.
    Step CreatePart(OBJ &obj, ULONG contentClass, ULONG affiliated, PartHandle &part, RCSTRUCT &rc) override
    {
        if (Fails("CreatePart", rc))
            return Step::Failed;
        parts.push_back({obj.szItemID, obj.ulPart, contentClass, affiliated, {}, {}});
        part.access = reinterpret_cast<void *>(parts.size());
        return Step::Ok;
    }
    Step WritePart(PartHandle &part, const void *bytes, ULONG length, RCSTRUCT &rc) override
    {
        if (Fails("WritePart", rc))
            return Step::Failed;
        // A null handle wraps round to a huge index here, and at() then throws instead of touching
        // another part's bytes.
        Part &p = parts.at(reinterpret_cast<uintptr_t>(part.access) - 1);
        p.bytes.append(static_cast<const char *>(bytes), length);
        p.writes.push_back(length);
        return Step::Ok;
    }
    Step ClosePart(PartHandle &part, RCSTRUCT &rc) override
    {
        // The part is marked closed before the planned failure is looked up, so a close that
        // reports an error still counts as an attempt to close.
        parts.at(reinterpret_cast<uintptr_t>(part.access) - 1).closed = true;
        return Fails("ClosePart", rc) ? Step::Failed : Step::Ok;
    }
    CIFITEMMAPSTRUCT *AllocItemTable(size_t entries) override
    {
        tables.emplace_back(static_cast<CIFITEMMAPSTRUCT *>(std::calloc(entries, sizeof(CIFITEMMAPSTRUCT))));
        return tables.back().get();
    }

    // The pointer leads into items and may become invalid when another item is created.
    const Item *ItemById(const std::string &id) const
    {
        for (const Item &i : items)
            if (i.id == id)
                return &i;
        return nullptr;
    }

private:
    // Counts the call first and then compares, so numbers start at 1. Each override passes its own
    // name; CreateItem also counts a second one, ReleaseItemId, which is reached only when the
    // item was stored.
    bool Fails(const std::string &call, RCSTRUCT &rc)
    {
        const int n = ++calls[call];
        const auto it = failAt.find(call);
        if (it == failAt.end() || it->second != n)
            return false;
        Fail(rc);
        return true;
    }
    static Step Fail(RCSTRUCT &rc)
    {
        rc.ulRC = kStandInFailure;
        rc.ulExtRC = kStandInExt;
        return Step::Failed;
    }

    // The item tables handed out, freed with the stand-in (also when a test
    // starts over with a fresh one).
    struct Free {
        void operator()(void *p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<CIFITEMMAPSTRUCT, Free>> tables;
};

// Writes interchange files with the writer, one call per element.
class FileMaker {
public:
    // Opens the file and its first unit, so elements can be added at once. The writer returns its
    // context through rc_.ulParam1, and all later calls work on it. Empty lists are passed as a
    // count of 0 and a null pointer.
    FileMaker(const std::filesystem::path &dir, const std::filesystem::path &file,
              const std::vector<CIFATTRDEFSTRUCT> &attrDefs = {}, const std::vector<CIFCLASSDEFSTRUCT> &classDefs = {},
              const char *sourceType = nullptr)
        : dir_(dir)
    {
        EXPECT_EQ(Qx3OpenExportCIF(file.c_str(), 850, nullptr, sourceType, nullptr, nullptr, nullptr,
                                   static_cast<ULONG>(attrDefs.size()), static_cast<ULONG>(classDefs.size()),
                                   attrDefs.empty() ? nullptr : attrDefs.data(),
                                   classDefs.empty() ? nullptr : classDefs.data(), &rc_),
                  0);
        ctx_ = reinterpret_cast<CIFCONTEXT *>(rc_.ulParam1);
        EXPECT_EQ(Qx3OpenExportCIU(ctx_, &rc_), 0);
    }
    ~FileMaker() { std::free(ctx_); }
    // Opens an element that stays open until the matching End. An Item called before that End is
    // nested, which is how a folder gets its contents. The calls return a reference, so a chain
    // keeps working on the one maker that owns the context.
    FileMaker &Item(USHORT kind, std::vector<CIFATTRVALSTRUCT> values = {}, std::vector<CIUNOTESTRUCT> notes = {})
    {
        EXPECT_EQ(Qx3InsExportItem(ctx_, kind, static_cast<ULONG>(notes.size()), static_cast<ULONG>(values.size()),
                                   notes.empty() ? nullptr : notes.data(), values.empty() ? nullptr : values.data(),
                                   &rc_),
                  0);
        return *this;
    }
    FileMaker &End()
    {
        EXPECT_EQ(Qx3EndExportItem(ctx_, &rc_), 0);
        return *this;
    }
    // The number is that of the element referred to, in the order of the Item calls from 1, nested
    // ones included: a document inside the first folder is 2.
    FileMaker &Duplicate(ULONG number)
    {
        EXPECT_EQ(Qx3InsExportDuplicate(ctx_, number, &rc_), 0);
        return *this;
    }
    // The writer takes a part from a file, so the bytes first go to a file of their own in the
    // test's directory. The counter keeps the names within one maker apart.
    FileMaker &Part(ULONG mode, const std::string &bytes, std::vector<CIFATTRVALSTRUCT> values = {})
    {
        const std::filesystem::path p = dir_ / ("part" + std::to_string(++parts_));
        WriteFile(p, bytes);
        EXPECT_EQ(Qx3InsExportObject(ctx_, mode, static_cast<ULONG>(values.size()),
                                     values.empty() ? nullptr : values.data(), p.c_str(), &rc_),
                  0);
        return *this;
    }
    FileMaker &NextUnit()
    {
        EXPECT_EQ(Qx3CloseExportCIU(ctx_, &rc_), 0);
        EXPECT_EQ(Qx3OpenExportCIU(ctx_, &rc_), 0);
        return *this;
    }
    // The unit has to be closed before the file. A chain that ends without this call leaves an
    // unfinished file.
    void Close()
    {
        EXPECT_EQ(Qx3CloseExportCIU(ctx_, &rc_), 0);
        EXPECT_EQ(Qx3CloseExportCIF(ctx_, &rc_), 0);
    }

private:
    std::filesystem::path dir_;
    RCSTRUCT rc_{};
    CIFCONTEXT *ctx_ = nullptr;
    int parts_ = 0;
};

// Only the pointer to the name is kept, so the name must live as long as the definition; the tests
// pass string literals.
CIFATTRDEFSTRUCT AttrDef(USHORT id, USHORT type, const char *name)
{
    return CIFATTRDEFSTRUCT{id, type, const_cast<char *>(name), nullptr};
}

// The ids in both lists are the file's own, as given to AttrDef, not the library's. The lists are
// copied without a check of their length, so they must fit the arrays of the structure.
CIFCLASSDEFSTRUCT ClassDef(USHORT id, const char *name, std::vector<USHORT> required, std::vector<USHORT> optional)
{
    CIFCLASSDEFSTRUCT c{};
    c.usClassId = id;
    c.pszName = const_cast<char *>(name);
    c.ulRequired = static_cast<ULONG>(required.size());
    c.ulOptional = static_cast<ULONG>(optional.size());
    std::copy(required.begin(), required.end(), c.ausRequired);
    std::copy(optional.begin(), optional.end(), c.ausOptional);
    return c;
}

class CifImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the import's root directory at the test's own temporary one, so the tests do not
        // depend on the machine's settings.
        setenv("KQZROOT", dir.path.c_str(), 1);
        cif = dir.path / "in.cif";
    }
    void TearDown() override { unsetenv("KQZROOT"); }

    // Matches or creates the definitions only, while Units imports the units only and does not
    // create definitions. Whole goes through RunImport, which joins the two steps. All three leave
    // their result in the same rc.
    LONG Header(bool create) { return kqz::cifimp::Run(lib, exits, nullptr, cif.c_str(), Mode::Header, create, &rc); }
    LONG Units() { return kqz::cifimp::Run(lib, exits, nullptr, cif.c_str(), Mode::Units, false, &rc); }
    LONG Whole(bool definitions) { return RunImport(lib, exits, nullptr, cif.c_str(), definitions, &rc); }
    // Copies the item table that the last import left in rc: the address is in ulParam1 and the
    // number of entries in ulParam2. A null address gives an empty list. Call it before lib is
    // replaced, since the library owns the memory.
    std::vector<CIFITEMMAPSTRUCT> Table() const
    {
        const auto *t = reinterpret_cast<const CIFITEMMAPSTRUCT *>(rc.ulParam1);
        return t ? std::vector<CIFITEMMAPSTRUCT>(t, t + rc.ulParam2) : std::vector<CIFITEMMAPSTRUCT>{};
    }
    // Every item of the table is in the library, and every item the library
    // was asked to create apart from class settings is in the table.
    void ExpectTableMatchesLibrary() const
    {
        const std::vector<CIFITEMMAPSTRUCT> t = Table();
        size_t created = 0;
        for (const StandIn::Item &i : lib.items)
            if (i.cls != kClassSettingsClass && i.cls != kClassSearchSettingsClass)
                ++created;
        EXPECT_EQ(t.size(), created);
        for (const CIFITEMMAPSTRUCT &e : t)
            EXPECT_NE(lib.ItemById(e.szItemID), nullptr) << e.szItemID;
    }

    TempDir dir;
    std::filesystem::path cif;
    // The framework builds a new fixture for each test, so the library starts empty. Tests that
    // import several times assign a fresh StandIn, which also resets the planned failures, the
    // counts and the next class id.
    StandIn lib;
    Exits exits;
    RCSTRUCT rc{};
};

// ---- definitions -----------------------------------------------------------

struct TypeCase {
    USHORT fileType;
    USHORT libType;
    LONG expected;
};

class AttrTypes : public CifImport, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(AttrTypes, AnExistingAttributeIsAcceptedOnlyWithACompatibleType)
{
    const TypeCase c = GetParam();
    lib.attrs = {{20, "AMOUNT", c.libType}};
    FileMaker(dir.path, cif, {AttrDef(1, c.fileType, "AMOUNT")}).Close();
    // Creation is allowed here on purpose: a type that does not fit must lead to a refusal and not
    // to a second attribute.
    EXPECT_EQ(Header(true), c.expected);
    EXPECT_TRUE(lib.newAttrs.empty()) << "a same-named attribute is never created again";
}

// File type 4 goes with both integer sizes, and 11 with a float but not with text. The refused
// pairs also show that 5 does not go with an integer and 3 not with a time stamp.
INSTANTIATE_TEST_SUITE_P(Table, AttrTypes,
                         ::testing::Values(TypeCase{4, FM_ATTR_SMALLINT, 0}, TypeCase{4, FM_ATTR_INTEGER, 0},
                                           TypeCase{11, FM_ATTR_FLOAT, 0}, TypeCase{11, FM_ATTR_CHAR, CIF_RC_NO_ATTR},
                                           TypeCase{2, FM_ATTR_DATE, 0}, TypeCase{3, FM_ATTR_TIMESTAMP, CIF_RC_NO_ATTR},
                                           TypeCase{9, FM_ATTR_VARCHAR, 0},
                                           TypeCase{5, FM_ATTR_INTEGER, CIF_RC_NO_ATTR}));

TEST_F(CifImport, MissingDefinitionsAreCreatedWithTheirTypeSettingsAndClassSettings)
{
    FileMaker(dir.path, cif, {AttrDef(1, 4, "COUNT"), AttrDef(2, 5, "PRICE"), AttrDef(3, 8, "NAME")},
              {ClassDef(7, "ORDERS", {1, 3}, {2})})
        .Close();
    EXPECT_EQ(Header(true), CIF_RC_DEFS_CREATED);
    ASSERT_EQ(lib.newAttrs.size(), 3u);
    EXPECT_EQ(lib.newAttrs[0].usAttrType, FM_ATTR_INTEGER);
    EXPECT_EQ(lib.newAttrs[0].lMax, 2147483647);
    EXPECT_EQ(lib.newAttrs[1].usAttrType, FM_ATTR_DECIMAL);
    EXPECT_EQ(lib.newAttrs[1].lMin, 4);
    EXPECT_EQ(lib.newAttrs[1].lMax, 15);
    EXPECT_EQ(lib.newAttrs[2].usAttrType, FM_ATTR_VARCHAR);
    EXPECT_EQ(lib.newAttrs[2].lMax, 80);
    EXPECT_STREQ(lib.newAttrs[2].achLanguageCode, "ENU");

    ASSERT_EQ(lib.newClasses.size(), 1u);
    const StandIn::NewClass &c = lib.newClasses[0];
    EXPECT_STREQ(c.info.szClassName, "ORDERS");
    ASSERT_EQ(c.attrs.size(), 3u);
    // The class lists its required attributes first and the optional ones after them. The file's
    // ids 1, 3, 2 thus become the library ids 100, 102, 101, which is why entry 1 is compared with
    // the third attribute.
    EXPECT_EQ(c.attrs[0].usAttrId, lib.attrs[0].id);
    EXPECT_TRUE(c.attrs[0].fAttrRequiredField);
    EXPECT_EQ(c.attrs[1].usAttrId, lib.attrs[2].id);
    EXPECT_TRUE(c.attrs[1].fAttrRequiredField);
    EXPECT_EQ(c.attrs[2].usAttrId, lib.attrs[1].id);
    EXPECT_FALSE(c.attrs[2].fAttrRequiredField);

    // Both settings items carry the new class's id in full (1234, not 123).
    ASSERT_EQ(lib.items.size(), 2u);
    EXPECT_EQ(lib.items[0].cls, kClassSettingsClass);
    ASSERT_EQ(lib.items[0].values.size(), 21u);
    // The first value is the class id as text, under attribute 12. The value at index 7 has
    // attribute 19, that is 12 + 7.
    EXPECT_EQ(lib.items[0].values[0], (std::pair<USHORT, std::optional<std::string>>{12, "1234"}));
    EXPECT_EQ(lib.items[0].values[7], (std::pair<USHORT, std::optional<std::string>>{19, "100"}));
    EXPECT_EQ(lib.items[1].cls, kClassSearchSettingsClass);
    ASSERT_EQ(lib.items[1].values.size(), 7u);
    EXPECT_EQ(lib.items[1].values[0], (std::pair<USHORT, std::optional<std::string>>{33, "1234"}));
    EXPECT_EQ(lib.items[1].values[1], (std::pair<USHORT, std::optional<std::string>>{34, "40"}));
}

TEST_F(CifImport, WithoutCreationAnUnknownClassIsRefusedAndNothingIsCreated)
{
    // The attribute exists with a fitting type, so the refusal can only come from the class.
    lib.attrs = {{20, "COUNT", FM_ATTR_INTEGER}};
    FileMaker(dir.path, cif, {AttrDef(1, 4, "COUNT")}, {ClassDef(7, "ORDERS", {1}, {})}).Close();
    EXPECT_EQ(Header(false), CIF_RC_NO_CLASS);
    EXPECT_TRUE(lib.newAttrs.empty());
    EXPECT_TRUE(lib.newClasses.empty());
    EXPECT_TRUE(lib.items.empty());
}

TEST_F(CifImport, AClassNamingAnAttributeOutsideTheHeaderIsRefused)
{
    lib.attrs = {{20, "COUNT", FM_ATTR_INTEGER}};
    // The class names attribute 9 as optional, but the header defines only 1. Even an optional
    // attribute has to be defined, and the refusal comes before the class is created.
    FileMaker(dir.path, cif, {AttrDef(1, 4, "COUNT")}, {ClassDef(7, "ORDERS", {1}, {9})}).Close();
    EXPECT_EQ(Header(true), CIF_RC_NO_CLASS);
    EXPECT_TRUE(lib.newClasses.empty());
}

TEST_F(CifImport, MoreAttributeDefinitionsThanTheImportMapsAreRefusedBeforeAnyIsCreated)
{
    const std::string minimal = ReadFile(Golden("minimal.cif"));
    const size_t defs = 0x65; // inside the golden file's empty set of definitions
    std::string many;
    // One definition more than the limit, so the test meets the first count that is refused.
    for (int i = 0; i < CIF_MAX_ATTR_DEFS + 1; ++i) {
        const std::string name = "A" + std::to_string(i);
        // The number i + 1 is split into two bytes, high byte first: i = 255 gives 1 and 0. The
        // length of the name takes a single byte, which is enough for names such as A0 or A12.
        many += Bytes({0x30, 0x80, 0x80, 0x02, (i + 1) >> 8, (i + 1) & 0xFF, 0x81, 0x01, 0x08, 0x82});
        many += static_cast<char>(name.size()) + name + std::string(2, '\0');
    }
    WriteFile(cif, minimal.substr(0, defs) + many + minimal.substr(defs));
    EXPECT_EQ(Header(true), CIF_RC_ATTR_DEFS);
    EXPECT_TRUE(lib.newAttrs.empty());
    EXPECT_TRUE(lib.calls.empty()) << "the library is not even asked";
}

// Gives each attribute the same new name, one that no test library holds.
USHORT RenameToUnknown(SIMSESSION *, const char *, const CIFHEADERSTRUCT *, char *pszNewName, ULONG *pfReplaced,
                       ULONG *)
{
    std::strcpy(pszNewName, "NOSUCHATTR");
    *pfReplaced = 1;
    return 0;
}

// Renames only the one attribute it knows, but turns the type check off for each attribute it is
// asked about.
USHORT RenameToKnownWithoutTypeCheck(SIMSESSION *, const char *pszName, const CIFHEADERSTRUCT *, char *pszNewName,
                                     ULONG *pfReplaced, ULONG *pfNoTypeCheck)
{
    if (std::strcmp(pszName, "EXAMPLEINPUT") == 0) {
        std::strcpy(pszNewName, "EXAMPLEOUTPUT");
        *pfReplaced = 1;
    }
    *pfNoTypeCheck = 1;
    return 0;
}

TEST_F(CifImport, AnExitsRenamingMustNameAnAttributeTheLibraryHas)
{
    FileMaker(dir.path, cif, {AttrDef(1, 4, "EXAMPLEINPUT")}).Close();
    exits.attr = RenameToUnknown;
    // Although creation is allowed, a name that comes from the exit is not created when the
    // library lacks it.
    EXPECT_EQ(Header(true), CIF_RC_NO_ATTR);
    EXPECT_TRUE(lib.newAttrs.empty());

    lib.attrs = {{20, "EXAMPLEOUTPUT", FM_ATTR_CHAR}};
    exits.attr = RenameToKnownWithoutTypeCheck;
    EXPECT_EQ(Header(true), 0) << "renamed, and the text type is not checked against the file's integer";
    EXPECT_TRUE(lib.newAttrs.empty());
}

TEST_F(CifImport, ANewClassIsWaitedForWithGrowingPausesAndABound)
{
    FileMaker(dir.path, cif, {}, {ClassDef(7, "EMPTY", {}, {})}).Close();
    // Asked for (-1) and not yet taken up by the builder, then building.
    lib.statusAnswers = {0xFFFF, 7376, 1, 7376, 0};
    EXPECT_EQ(Header(true), CIF_RC_DEFS_CREATED);
    // Four answers other than 0 lead to four pauses, each twice as long as the one before. The
    // fifth answer is 0 and ends the wait.
    EXPECT_EQ(lib.pauses, (std::vector<ULONG>{50, 100, 200, 400}));
    EXPECT_EQ(lib.items.size(), 2u) << "the settings items follow the wait";

    // A class that stays in building is given up after the bound.
    lib = StandIn{};
    lib.statusAnswers = {7376};
    EXPECT_EQ(Header(true), CIF_RC_NO_CLASS);
    ULONG waited = 0;
    for (ULONG p : lib.pauses) {
        EXPECT_LE(p, kLastPauseMs);
        waited += p;
    }
    // The wait may pass the bound only by a part of its last pause: the total is at least the
    // bound but less than the bound plus one longest pause.
    EXPECT_GE(waited, kClassWaitBoundMs);
    EXPECT_LT(waited, kClassWaitBoundMs + kLastPauseMs);
    EXPECT_TRUE(lib.items.empty());

    // Any other status is a failure at once.
    lib = StandIn{};
    lib.statusAnswers = {9999};
    EXPECT_EQ(Header(true), CIF_RC_NO_CLASS);
    EXPECT_TRUE(lib.pauses.empty());
}

TEST_F(CifImport, AFailedLibraryCallLeavesItsRecordWithTheCaller)
{
    FileMaker(dir.path, cif, {AttrDef(1, 4, "COUNT")}).Close();
    lib.failAt["CreateAttr"] = 1;
    EXPECT_EQ(Header(true), CIF_RC_NO_ATTR);
    EXPECT_EQ(rc.ulRC, kStandInFailure);
    EXPECT_EQ(rc.ulExtRC, kStandInExt);

    // Assigning the whole map also removes the CreateAttr failure. The count of ListAttrs is not
    // reset: the import above made the first call, so 2 hits the one made by the next import.
    lib.failAt = {{"ListAttrs", 2}};
    EXPECT_EQ(Header(true), CIF_RC_ATTR_LIST);
    EXPECT_EQ(rc.ulRC, kStandInFailure);
}

TEST_F(CifImport, TheWholeImportStopsAfterCreatingDefinitionsAndGoesOnWhenAllExist)
{
    int n = 1000;
    FileMaker(dir.path, cif, {AttrDef(1, 4, "COUNT")})
        .Item(CIF_KIND_DOCUMENT, {User(1, 4, &n, sizeof n)})
        .End()
        .Close();
    EXPECT_EQ(Whole(true), CIF_RC_DEFS_CREATED);
    EXPECT_TRUE(lib.items.empty()) << "no unit is imported in the call that created definitions";

    // The same call again: COUNT is now in the library, nothing has to be created, and the import
    // goes on to the units.
    EXPECT_EQ(Whole(true), 0);
    ASSERT_EQ(lib.items.size(), 1u);
    EXPECT_EQ(Table().size(), 1u);
}

// ---- units -----------------------------------------------------------------

TEST_F(CifImport, ValuesAreConvertedByTheLibrarysTypeAndKeptOnlyWhenTheClassHasThem)
{
    lib.attrs = {{20, "COUNT", FM_ATTR_INTEGER}, {21, "SMALL", FM_ATTR_SMALLINT}, {22, "NAME", FM_ATTR_VARCHAR},
                 {23, "OTHER", FM_ATTR_VARCHAR}, {24, "DAY", FM_ATTR_DATE},       {25, "STAMP", FM_ATTR_TIMESTAMP},
                 {26, "SENT", FM_ATTR_TIMESTAMP}};
    // The class lacks attribute 23, so the value for OTHER is dropped although both the file and
    // the library define that attribute.
    lib.classes.push_back({30, "ORDERS", {20, 21, 22, 24, 25, 26}});
    int16_t v258 = 258;
    int16_t minus5 = -5;
    char name[] = "M\xC3\xBCller"; // in UTF-8; the file holds it in code page 850
    char other[] = "dropped";
    // Dates and time stamps share the file type 2: each takes its attribute's form.
    char stamp[] = "2026-04-17-10.11.12.000013", day[] = "2026-04-17", sent[] = "2026-04-18-08.00.00.000000";
    // The file's class 7 is found through its name: the header calls it ORDERS, and the library
    // has ORDERS under 30. Class 8 has no definition in the header and so no name to look up.
    USHORT fileClass = 7;
    USHORT unknownClass = 8;
    FileMaker(dir.path, cif,
              {AttrDef(1, 4, "COUNT"), AttrDef(2, 4, "SMALL"), AttrDef(3, 8, "NAME"), AttrDef(4, 8, "OTHER"),
               AttrDef(5, 2, "DAY"), AttrDef(6, 2, "STAMP"), AttrDef(7, 2, "SENT")},
              {ClassDef(7, "ORDERS", {1}, {2, 3, 5, 6, 7})})
        .Item(CIF_KIND_DOCUMENT,
              {Sys(14, &fileClass, 2), User(1, 4, &v258, 2), User(2, 4, &minus5, 2), User(3, 8, name, 5),
               User(4, 8, other, 7), User(5, 2, stamp, 26), User(6, 2, day, 10), User(7, 2, sent, 26)})
        .End()
        .Item(CIF_KIND_DOCUMENT, {Sys(14, &unknownClass, 2), User(3, 8, name, 7)})
        .End()
        .Close();
    ASSERT_EQ(Units(), 0);
    ASSERT_EQ(lib.items.size(), 2u);
    const StandIn::Item &first = lib.items[0];
    EXPECT_EQ(first.cls, 30);
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(first.values,
              (std::vector<std::pair<USHORT, std::optional<std::string>>>{{20, "258"},
                                                                          {21, "-5"},
                                                                          {22, "M\xC3\xBCller"},
                                                                          {24, "2026-04-17"},
                                                                          {25, "2026-04-17-00.00.00.000000"},
                                                                          {26, "2026-04-18-08.00.00.000000"}}));
    EXPECT_EQ(lib.items[1].cls, kDefaultClass) << "a class id outside the header";
    EXPECT_TRUE(lib.items[1].values.empty()) << "the default class has none of the attributes";
}

// A setup exit of a site: system value 8 goes to library attribute 21, and a
// system value 11 picks the element's class.
USHORT MapSystemValues(SIMSESSION *, ULONG *pfHandled, ULONG *pfClassFound, ULONG ulIndex, USHORT *pusAttrId,
                       USHORT *pusIndexClass, const CIFHEADERSTRUCT *, const CIUITEMSTRUCT *pItem)
{
    const CIFATTRVALSTRUCT &v = *pItem->ppAttrs[ulIndex];
    // User values are left to the import's own mapping through the header's definitions.
    if (v.ulKind != CIF_VALUE_SYSTEM)
        return 0;
    if (v.usAttrId == 8) {
        *pfHandled = 1;
        *pusAttrId = 21;
    } else if (v.usAttrId == 11) {
        *pfClassFound = 1;
        *pusIndexClass = 30;
    } else if (v.usAttrId == 29) {
        *pfHandled = 1;
        *pusAttrId = 22;
    }
    return 0;
}

TEST_F(CifImport, TheSetupExitMapsSystemValuesAndChoosesTheClass)
{
    lib.attrs = {{21, "SSN", FM_ATTR_VARCHAR}, {22, "VERSION", FM_ATTR_SMALLINT}};
    lib.classes.push_back({30, "W2 FORMS", {21, 22}});
    exits.setup = MapSystemValues;
    char ssn[] = "123-45-6789";
    // This value only picks the class. The exit does not mark it as handled, so it does not appear
    // among the stored values.
    char kind[] = "w2 1999";
    int16_t version = -3;
    USHORT fileClass = 7; // not in the header: the exit's class stands
    // The header defines no attributes, so the two stored values can only have reached the library
    // through the exit.
    FileMaker(dir.path, cif)
        .Item(CIF_KIND_DOCUMENT, {Sys(11, kind, 7), Sys(14, &fileClass, 2), Sys(8, ssn, 11), Sys(29, &version, 2)})
        .End()
        .Close();
    ASSERT_EQ(Units(), 0) << rc.ulRC;
    ASSERT_EQ(lib.items.size(), 1u);
    EXPECT_EQ(lib.items[0].cls, 30);
    EXPECT_EQ(lib.items[0].values,
              (std::vector<std::pair<USHORT, std::optional<std::string>>>{{21, "123-45-6789"}, {22, "-3"}}));
}

TEST_F(CifImport, AUserValueWithoutADefinitionIsRefused)
{
    lib.attrs = {{20, "COUNT", FM_ATTR_INTEGER}};
    int n = 1;
    FileMaker(dir.path, cif, {AttrDef(1, 4, "COUNT")}).Item(CIF_KIND_FOLDER, {User(5, 4, &n, 4)}).End().Close();
    // The folder is not created either, so an element's values are resolved before the library is
    // asked for the item.
    EXPECT_EQ(Units(), CIF_RC_NO_CLASS);
    EXPECT_TRUE(lib.items.empty());
}

TEST_F(CifImport, FoldersHoldTheirItemsAndDuplicatesAddLinksOnly)
{
    FileMaker(dir.path, cif)
        .Item(CIF_KIND_FOLDER)                                                                             // 1
        .Item(CIF_KIND_DOCUMENT, {}, {CIUNOTESTRUCT{"", 4, const_cast<char *>("memo"), nullptr, nullptr}}) // 2
        .End()
        .End()
        .Item(CIF_KIND_FOLDER)
        .Duplicate(2)
        .Duplicate(9)
        .End()
        .Close();
    ASSERT_EQ(Units(), 0);
    const std::vector<CIFITEMMAPSTRUCT> t = Table();
    // Two folders, the document, and one folder made for the unknown number 9. The duplicate of 2
    // adds a link but no entry, because the document was already created.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].ulItemNumber, 1u);
    // An element at the top of a unit has an empty folder id; a nested one carries the library id
    // of the folder around it.
    EXPECT_STREQ(t[0].szFolderID, "");
    EXPECT_EQ(t[1].ulItemNumber, 2u);
    EXPECT_STREQ(t[1].szFolderID, t[0].szItemID);
    EXPECT_STREQ(t[2].szFolderID, "");
    // The duplicate of an unknown number becomes an empty folder in class 6.
    EXPECT_EQ(t[3].ulItemNumber, 9u);
    EXPECT_STREQ(t[3].szFolderID, t[2].szItemID);
    const StandIn::Item *empty = lib.ItemById(t[3].szItemID);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type, 2);
    EXPECT_EQ(empty->cls, kDefaultClass);
    // The document is in both folders, created once.
    EXPECT_EQ(lib.links,
              (std::vector<std::pair<std::string, std::string>>{
                  {t[0].szItemID, t[1].szItemID}, {t[2].szItemID, t[1].szItemID}, {t[2].szItemID, t[3].szItemID}}));
    // The note is the document's first part, an affiliated one.
    ASSERT_EQ(lib.parts.size(), 1u);
    EXPECT_EQ(lib.parts[0].item, t[1].szItemID);
    EXPECT_EQ(lib.parts[0].number, 1u);
    EXPECT_EQ(lib.parts[0].affiliated, 64u);
    EXPECT_EQ(lib.parts[0].contentClass, 400u);
    EXPECT_EQ(lib.parts[0].bytes, "memo");
}

TEST_F(CifImport, GoldenFilesCreateTheirElements)
{
    struct Case {
        const char *file;
        size_t entries;
        size_t links;
    };
    for (const Case c :
         {Case{"minimal.cif", 2, 1}, Case{"duplicate.cif", 3, 2}, Case{"filetab.cif", 2, 0}, Case{"parts.cif", 1, 0}}) {
        SCOPED_TRACE(c.file);
        // A fresh library for each file keeps the counts of items and links to that file alone.
        lib = StandIn{};
        cif = Golden(c.file);
        ASSERT_EQ(Units(), 0);
        EXPECT_EQ(Table().size(), c.entries);
        EXPECT_EQ(lib.links.size(), c.links);
        ExpectTableMatchesLibrary();
    }
}

// Content parts of a document as records of the file: segmented, plain and
// wrapped forms, each record's bytes appended to the part it belongs to.
std::string DocumentWith(const std::string &contents)
{
    const std::string parts = ReadFile(Golden("parts.cif"));
    const size_t start = 0x76; // the golden document's first content
    return parts.substr(0, start) + contents + std::string(8, '\0');
}

// Writes a tag, one length byte and the bytes. The length must stay below 128, since in the
// encoding rules of ASN.1 larger values of that byte announce another form of length.
std::string Primitive(uint8_t tag, const std::string &bytes)
{
    return std::string(1, static_cast<char>(tag)) + static_cast<char>(bytes.size()) + bytes;
}

TEST_F(CifImport, PartRecordsBecomeLibraryPartsAtEveryFirstSegment)
{
    struct Case {
        const char *name;
        std::string contents;
        std::vector<std::string> parts;
    };
    // An opening, two segments and two closing zero bytes. The import must join the segments into
    // the single part bbbcc.
    const std::string segmented = "\xA0\x80" + Primitive(0x04, "bbb") + Primitive(0x04, "cc") + std::string(2, '\0');
    const std::vector<Case> cases = {
        {"plain, then a segmented content", Primitive(0x80, "aaaa") + segmented, {"aaaa", "bbbcc"}},
        {"two plain records", Primitive(0x80, "aaaa") + Primitive(0x80, "xy"), {"aaaaxy"}},
        {"two segmented contents", segmented + segmented, {"bbbcc", "bbbcc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lib = StandIn{};
        WriteFile(cif, DocumentWith(c.contents));
        ASSERT_EQ(Units(), 0) << rc.ulRC;
        std::vector<std::string> got;
        for (const StandIn::Part &p : lib.parts) {
            EXPECT_TRUE(p.closed);
            // Content parts carry 128 here, while a note stored as a part carries 64.
            EXPECT_EQ(p.affiliated, 128u);
            got.push_back(p.bytes);
        }
        EXPECT_EQ(got, c.parts);
    }
}

TEST_F(CifImport, PartsTakeTheirContentClassAndALargePartMovesInPieces)
{
    uint32_t docClass = 5;
    uint32_t ownClass = 9;
    // Large enough for three writes: two full pieces of 8388608 bytes leave 20000000 - 16777216 =
    // 3222784 for the last.
    const std::string big(20000000, 'z');
    FileMaker(dir.path, cif)
        .Item(CIF_KIND_DOCUMENT, {Sys(6, &docClass, 4)})
        .Part(CIF_PART_WRAPPED, "first")
        .Part(CIF_PART_WRAPPED, "second", {Sys(6, &ownClass, 4)})
        .End()
        .NextUnit() // a part of a later unit lies at its own offset
        .Item(CIF_KIND_DOCUMENT)
        .Part(CIF_PART_SINGLE, big)
        .End()
        .Close();
    ASSERT_EQ(Units(), 0) << rc.ulRC;
    ASSERT_EQ(lib.parts.size(), 3u);
    EXPECT_EQ(lib.parts[0].bytes, "first");
    EXPECT_EQ(lib.parts[1].bytes, "second");
    // The part's own value 6 wins over the one given by its document, 9 over 5.
    EXPECT_EQ(lib.parts[1].contentClass, ownClass);
    EXPECT_EQ(lib.parts[2].contentClass, 0u) << "nothing carries over from the earlier document";
    EXPECT_EQ(lib.parts[2].writes, (std::vector<ULONG>{8388608, 8388608, 3222784}));
    EXPECT_EQ(lib.parts[2].bytes.size(), big.size());
}

// ---- failures --------------------------------------------------------------

TEST_F(CifImport, ALibraryFailureHandsBackTheItemsCreatedSoFar)
{
    struct Case {
        const char *call;
        int at;
        LONG expected;
        size_t entries;
        ULONG element;
        bool copied; // the caller sees the failed call's record
    };
    // The file holds folder 1 with documents 2 and 3, and only 2 has a part. When linking document
    // 2 or storing its part fails, the document already exists, so two entries are expected. When
    // the third CreateItem fails, folder and document 2 remain, and element 3 is reported.
    for (const Case c :
         {Case{"CreateItem", 3, CIF_RC_CREATE_ITEM, 2, 3, true},
          Case{"AddFolderItem", 1, CIF_RC_ADD_FOLDER, 2, 2, true},
          Case{"CreatePart", 1, CIF_RC_CREATE_PART, 2, 2, true}, Case{"WritePart", 1, CIF_RC_WRITE_PART, 2, 2, true},
          Case{"ClosePart", 1, CIF_RC_CLOSE_PART, 2, 2, true}, Case{"ReleaseItemId", 2, CIF_RC_RELEASE, 2, 2, false}}) {
        SCOPED_TRACE(c.call);
        lib = StandIn{};
        lib.failAt[c.call] = c.at;
        FileMaker(dir.path, cif)
            .Item(CIF_KIND_FOLDER)
            .Item(CIF_KIND_DOCUMENT)
            .Part(CIF_PART_SINGLE, "bytes")
            .End()
            .Item(CIF_KIND_DOCUMENT)
            .End()
            .End()
            .Close();
        EXPECT_EQ(Units(), c.expected);
        if (c.copied) {
            EXPECT_EQ(rc.ulExtRC, kStandInExt) << "the failed call's record";
        }
        EXPECT_EQ(Table().size(), c.entries);
        // The high 16 bits hold the unit and the low 16 bits the element, so a failure at element
        // 3 of unit 1 gives 65536 + 3 = 65539.
        EXPECT_EQ(rc.ulExtReason, (1u << 16) | c.element) << "unit 1, the failing element";
        // Run after a failure, this shows that the table leaves out no created item and names none
        // that the library lacks.
        ExpectTableMatchesLibrary();
        for (const StandIn::Part &p : lib.parts)
            EXPECT_TRUE(p.closed) << "no part is left open";
    }
}

TEST_F(CifImport, ADamagedUnitCreatesNothingOfItselfAndKeepsTheUnitsBefore)
{
    uint32_t cls = 1;
    FileMaker(dir.path, cif)
        .Item(CIF_KIND_FOLDER)
        .End()
        .NextUnit()
        .Item(CIF_KIND_FOLDER, {Sys(6, &cls, 4)})
        .Item(CIF_KIND_DOCUMENT)
        .Part(CIF_PART_SINGLE, std::string(100, 'p'))
        .End()
        .End()
        .Close();
    std::string bytes = ReadFile(cif);
    // Cut the file inside the second unit's content part.
    bytes.resize(bytes.size() - 40);
    WriteFile(cif, bytes);
    // The folder of the second unit lies before the cut and could be read, yet it must not be
    // created: a unit is checked to its end before the library is asked for its first item.
    EXPECT_EQ(Units(), CIF_RC_TRUNCATED);
    const std::vector<CIFITEMMAPSTRUCT> t = Table();
    ASSERT_EQ(t.size(), 1u) << "the first unit's folder, and nothing of the second";
    EXPECT_EQ(lib.items.size(), 1u);
    // Only the unit in the high half is checked; the element in the low half is left open.
    EXPECT_EQ(rc.ulExtReason >> 16, 2u);
}

TEST_F(CifImport, TheItemTableRefusesTheElementPastItsEndBeforeCreatingIt)
{
    {
        FileMaker f(dir.path, cif);
        // One element more than the table holds. A new unit starts after every CIF_MAX_ELEMENTS
        // elements, so that the limit of a single unit is not what stops the import. The test i >
        // 0 avoids an empty first unit.
        for (int i = 0; i < CIF_MAX_IMPORT_ITEMS + 1; ++i) {
            if (i > 0 && i % CIF_MAX_ELEMENTS == 0)
                f.NextUnit();
            f.Item(CIF_KIND_FOLDER, {}, {CIUNOTESTRUCT{"", 1, const_cast<char *>("n"), nullptr, nullptr}}).End();
        }
        f.Close();
    }
    EXPECT_EQ(Units(), CIF_RC_ITEM_TABLE);
    // Exactly the number that fits was created. The element past the end is refused first, so no
    // item exists in the library that the table could not report.
    EXPECT_EQ(lib.items.size(), static_cast<size_t>(CIF_MAX_IMPORT_ITEMS));
    EXPECT_EQ(Table().size(), static_cast<size_t>(CIF_MAX_IMPORT_ITEMS));
}

} // namespace
