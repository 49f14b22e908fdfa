// The import into a running library, on both database backends: the golden
// files become folders and documents whose parts read back as the file's
// bytes, and a file whose definitions name the kit's class and attributes
// files its document in that class with the values converted.
#include "syslogon.h"

#include "cif_testkit.h"
#include "kqzapi.h"
#include "kqzcifimp.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

class ImportSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.processors = 2;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon("CIFIMP");
    }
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
        o.ulStruct = OBJ_SIZE;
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

INSTANTIATE_TEST_SUITE_P(Backends, ImportSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
