// The import into a running library, on both database backends: the golden
// files become folders and documents whose parts read back as the file's
// bytes, and a file whose definitions name the kit's class and attributes
// files its document in that class with the values converted, and an item
// whose parent is no folder of the import goes to the top.
#include "syslogon.h"

#include "cif_testkit.h"
#include "kqzapi.h"
#include "kqzcifimp.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

class ImportSystem : public LoggedOnSystemTest {
protected:
    ImportSystem() : LoggedOnSystemTest("CIFIMP") {}
    void TearDown() override
    {
        if (table)
            Free(reinterpret_cast<uintptr_t>(table));
        LogonSystemTest::TearDown();
    }
    LONG ImportUnits(const std::string &path)
    {
        if (table)
            Free(reinterpret_cast<uintptr_t>(table));
        rc = {};
        const LONG r = Qx3ImportCIUs(h, path.c_str(), &rc);
        table = reinterpret_cast<CIFITEMMAPSTRUCT *>(rc.ulParam1);
        return r;
    }
    std::vector<CIFITEMMAPSTRUCT> Table() const
    {
        return table ? std::vector<CIFITEMMAPSTRUCT>(table, table + rc.ulParam2) : std::vector<CIFITEMMAPSTRUCT>{};
    }
    // A part's bytes, empty when it cannot be opened.
    std::string ReadPart(const char *itemId, ULONG part)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::strcpy(o.szItemID, itemId);
        RCSTRUCT r{};
        if (ZarUdiOpenObject(h, &o, 1, 0, 0, 0, nullptr, &r) != 0)
            return "<no part>";
        auto *acc = reinterpret_cast<OBJACC *>(r.ulParam1);
        std::string out(70000, '\0');
        r = {};
        // An empty part answers its first read with the end of the part.
        const LONG read = ZarUdiReadObject(h, acc, out.data(), static_cast<ULONG>(out.size()), nullptr, &r);
        if (read == FM_RC_OBJ_READ_AT_END)
            out.clear();
        else {
            EXPECT_EQ(read, 0);
            out.resize(r.ulParam2);
        }
        r = {};
        EXPECT_EQ(ZarUdiCloseObject(h, acc, 0, nullptr, &r), 0);
        return out;
    }
    std::string Value(const char *itemId, USHORT attr)
    {
        RCSTRUCT r{};
        EXPECT_EQ(
            ZarUdiOpenItemAttr(h, itemId, static_cast<USHORT>(system_.indexClass().id), FM_ACCESS_READ, nullptr, &r), 0)
            << system_.Logs();
        auto *item = reinterpret_cast<ITEM *>(r.ulParam1);
        if (!item)
            return "<not open>";
        r = {};
        EXPECT_EQ(ZarUdiReadAttr(h, item, attr, nullptr, &r), 0);
        std::string v = r.ulParam1 ? reinterpret_cast<const char *>(r.ulParam1) : "<none>";
        if (r.ulParam1)
            Free(r.ulParam1);
        r = {};
        EXPECT_EQ(ZarUdiCloseAttr(h, item, FM_CLOSE_DROP, nullptr, &r), 0);
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
    }

    // The ids of the items a folder holds, empty when it cannot be read.
    std::vector<std::string> Contents(const char *folderId)
    {
        std::string folder = folderId;
        RCSTRUCT r{};
        std::vector<std::string> ids;
        if (ZarUdiGetTOC(h, folder.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr, nullptr,
                         &r) != 0)
            return ids;
        const auto *entries = reinterpret_cast<const TOCENTRYSTRUCT *>(r.ulParam1);
        for (USHORT i = 0; entries && i < r.usParam; ++i)
            ids.emplace_back(entries[i].szItemID);
        RCSTRUCT closed{};
        EXPECT_EQ(Qx3CloseTOC(h, reinterpret_cast<TOCCONTROLSTRUCT *>(r.ulParam2), nullptr, &closed), 0);
        return ids;
    }

    RCSTRUCT rc{};
    CIFITEMMAPSTRUCT *table = nullptr;
    ciftest::TempDir dir;
};

TEST_P(ImportSystem, GoldenFilesArriveWithTheirFoldersAndParts)
{
    ASSERT_EQ(ImportUnits(ciftest::Golden("duplicate.cif")), 0) << rc.ulRC << " " << system_.Logs();
    const std::vector<CIFITEMMAPSTRUCT> dup = Table();
    ASSERT_EQ(dup.size(), 3u);
    EXPECT_STREQ(dup[1].szFolderID, dup[0].szItemID) << "the document is filed in its folder";
    for (const CIFITEMMAPSTRUCT &e : dup)
        EXPECT_EQ(std::strlen(e.szItemID), 16u);

    // The golden parts are 0, 10, 65 534 and 65 535 bytes at known places;
    // the empty one is compared by its existence only (the library reads a
    // created part that was never written as one NUL byte).
    ASSERT_EQ(ImportUnits(ciftest::Golden("parts.cif")), 0) << rc.ulRC << " " << system_.Logs();
    const std::vector<CIFITEMMAPSTRUCT> parts = Table();
    ASSERT_EQ(parts.size(), 1u);
    const std::string file = ciftest::ReadFile(ciftest::Golden("parts.cif"));
    struct Span {
        size_t at, length;
    };
    const Span spans[] = {{124, 0}, {132, 10}, {150, 65534}, {65694, 65535}};
    for (ULONG p = 0; p < std::size(spans); ++p) {
        SCOPED_TRACE(p + 1);
        const std::string got = ReadPart(parts[0].szItemID, p + 1);
        if (spans[p].length == 0)
            EXPECT_NE(got, "<no part>");
        else
            EXPECT_EQ(got, file.substr(spans[p].at, spans[p].length));
    }
}

TEST_P(ImportSystem, ADocumentOfTheKitsClassGetsItsValuesConverted)
{
    const IndexClass &kit = system_.indexClass();
    const std::string cif = (dir.path / "values.cif").string();
    CIFATTRDEFSTRUCT defs[] = {{1, 8, const_cast<char *>(kClassAttributes[kTitle].name), nullptr},
                               {2, 4, const_cast<char *>(kClassAttributes[kPages].name), nullptr}};
    CIFCLASSDEFSTRUCT cls{};
    cls.usClassId = 3;
    cls.pszName = const_cast<char *>(kClassName);
    cls.ulRequired = 1;
    cls.ausRequired[0] = 1;
    cls.ulOptional = 1;
    cls.ausOptional[0] = 2;
    RCSTRUCT w{};
    ASSERT_EQ(Qx3OpenExportCIF(cif.c_str(), 850, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1, defs, &cls, &w), 0);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(w.ulParam1);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &w), 0);
    USHORT fileClass = 3;
    int16_t pages = 258;
    char title[] = "Imported";
    const CIFATTRVALSTRUCT values[] = {
        {CIF_VALUE_SYSTEM, 2, &fileClass, 14, 0}, {CIF_VALUE_USER, 5, title, 1, 8}, {CIF_VALUE_USER, 2, &pages, 2, 4}};
    ASSERT_EQ(Qx3InsExportItem(ctx, CIF_KIND_DOCUMENT, 0, 3, nullptr, values, &w), 0);
    const std::string partFile = (dir.path / "part").string();
    ciftest::WriteFile(partFile, "page bytes");
    ASSERT_EQ(Qx3InsExportObject(ctx, CIF_PART_SINGLE, 0, nullptr, partFile.c_str(), &w), 0);
    ASSERT_EQ(Qx3EndExportItem(ctx, &w), 0);
    ASSERT_EQ(Qx3CloseExportCIU(ctx, &w), 0);
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &w), 0);
    std::free(ctx);

    // Every definition exists already, so the units come in the same call.
    rc = {};
    ASSERT_EQ(Qx3Import(h, cif.c_str(), 1, &rc), 0) << rc.ulRC << " " << rc.ulExtRC << " " << system_.Logs();
    table = reinterpret_cast<CIFITEMMAPSTRUCT *>(rc.ulParam1);
    const std::vector<CIFITEMMAPSTRUCT> t = Table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(Value(t[0].szItemID, static_cast<USHORT>(kit.attrs[kTitle])), "Imported");
    EXPECT_EQ(Value(t[0].szItemID, static_cast<USHORT>(kit.attrs[kPages])), "258");
    EXPECT_EQ(ReadPart(t[0].szItemID, 1), "page bytes");
}

TEST_P(ImportSystem, MissingDefinitionsAreCreatedFirstAndTheUnitsComeInTheNextCall)
{
    const std::string cif = (dir.path / "defs.cif").string();
    CIFATTRDEFSTRUCT defs[] = {{1, 4, const_cast<char *>("Imported amount"), nullptr}};
    CIFCLASSDEFSTRUCT cls{};
    cls.usClassId = 3;
    cls.pszName = const_cast<char *>("Imported orders");
    cls.ulRequired = 1;
    cls.ausRequired[0] = 1;
    RCSTRUCT w{};
    ASSERT_EQ(Qx3OpenExportCIF(cif.c_str(), 850, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, defs, &cls, &w), 0);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(w.ulParam1);
    ASSERT_EQ(Qx3OpenExportCIU(ctx, &w), 0);
    USHORT fileClass = 3;
    int32_t amount = 1000;
    const CIFATTRVALSTRUCT values[] = {{CIF_VALUE_SYSTEM, 2, &fileClass, 14, 0}, {CIF_VALUE_USER, 4, &amount, 1, 4}};
    ASSERT_EQ(Qx3InsExportItem(ctx, CIF_KIND_DOCUMENT, 0, 2, nullptr, values, &w), 0);
    ASSERT_EQ(Qx3EndExportItem(ctx, &w), 0);
    ASSERT_EQ(Qx3CloseExportCIU(ctx, &w), 0);
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &w), 0);
    std::free(ctx);

    rc = {};
    ASSERT_EQ(Qx3Import(h, cif.c_str(), 1, &rc), CIF_RC_DEFS_CREATED)
        << rc.ulRC << " " << rc.ulExtRC << " " << system_.Logs();
    // A session sees new definitions from its next logon on.
    Logoff();
    Logon("CIFIMP");
    rc = {};
    ASSERT_EQ(Qx3Import(h, cif.c_str(), 1, &rc), 0) << rc.ulRC << " " << rc.ulExtRC << " " << system_.Logs();
    table = reinterpret_cast<CIFITEMMAPSTRUCT *>(rc.ulParam1);
    ASSERT_EQ(Table().size(), 1u);

    RCSTRUCT r{};
    ASSERT_EQ(ZarUdiListClasses(h, 0, nullptr, &r), 0);
    const auto *list = reinterpret_cast<const NAMESTRUCT *>(r.ulParam1);
    USHORT created = 0;
    for (uintptr_t i = 0; i < r.ulParam2; ++i)
        if (std::strcmp(list[i].szName, "Imported orders") == 0)
            created = list[i].usID;
    Free(r.ulParam1);
    ASSERT_NE(created, 0) << "the class was created";
    r = {};
    ASSERT_EQ(ZarUdiOpenItemAttr(h, table[0].szItemID, created, FM_ACCESS_READ, nullptr, &r), 0) << system_.Logs();
    auto *item = reinterpret_cast<ITEM *>(r.ulParam1);
    r = {};
    EXPECT_EQ(ZarUdiCloseAttr(h, item, FM_CLOSE_DROP, nullptr, &r), 0);
}

// The golden file of a folder 1 holding document 2 and a folder 3 holding a
// duplicate of 2, with one folder's tag made a document's (which another
// writer's file may fill with contents): what such a document holds goes
// to the top, a duplicate inside it links nothing, and the rest is filed.
TEST_P(ImportSystem, AnItemWhoseParentIsNotACreatedFolderGoesToTheTop)
{
    constexpr size_t kFirstFolderTag = 0x71, kSecondFolderTag = 0x83;
    constexpr char kDocumentTag = 0x67;
    const std::string golden = ciftest::ReadFile(ciftest::Golden("duplicate.cif"));
    ASSERT_EQ(golden[kFirstFolderTag], 0x65);
    ASSERT_EQ(golden[kSecondFolderTag], 0x65);
    const struct {
        const char *what;
        size_t documentAt;
        // By element 1, 2 and 3: filed in the folder of that element (0: at the top).
        ULONG filedIn[3];
    } cases[] = {
        {"a document holding a document", kFirstFolderTag, {0, 0, 0}},
        {"a document holding a duplicate", kSecondFolderTag, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = golden;
        bytes[c.documentAt] = kDocumentTag;
        const std::string path = (dir.path / "parents.cif").string();
        ciftest::WriteFile(path, bytes);
        ASSERT_EQ(ImportUnits(path), 0) << rc.ulRC << " " << rc.ulExtReason << " " << system_.Logs();
        const std::vector<CIFITEMMAPSTRUCT> t = Table();
        ASSERT_EQ(t.size(), 3u) << "the duplicate adds no entry";
        for (ULONG n = 0; n < 3; ++n) {
            SCOPED_TRACE(n + 1);
            EXPECT_EQ(t[n].ulItemNumber, n + 1);
            EXPECT_EQ(std::strlen(t[n].szItemID), 16u);
            EXPECT_STREQ(t[n].szFolderID, c.filedIn[n] ? t[c.filedIn[n] - 1].szItemID : "");
        }
        // Folder 3 of the first file holds the document by the duplicate;
        // the document 3 of the second holds nothing.
        const std::vector<std::string> third = Contents(t[2].szItemID);
        if (c.documentAt == kFirstFolderTag)
            EXPECT_EQ(third, std::vector<std::string>{t[1].szItemID});
        else
            EXPECT_TRUE(third.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
