// The main road of parts at the library through the public entries, against
// the real library and object servers of the test kit, on SQLite and
// PostgreSQL: a new item with an empty part, a part stored from memory and
// one from a file, their information, a copy of one onto the other, the
// copy's content saved into a local file as its part goes, and a delete;
// copies mixed with an item's update cycles keep every cycle whole.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13 + i / 97);
    return b;
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One entry of an item's listing of its parts: what the listing tells.
struct Listed {
    ULONG ulPart, ulType, ulConCls;
    bool operator==(const Listed &) const = default;
    bool operator<(const Listed &o) const { return ulPart < o.ulPart; }
    friend std::ostream &operator<<(std::ostream &os, const Listed &l)
    {
        return os << "part " << l.ulPart << " type " << l.ulType << " class " << l.ulConCls;
    }
};

class PartsSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.processors = processors_;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon("FO2TEST");
    }
    OBJ Part(const char *item, ULONG part)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
        return o;
    }

    // A new item, named by the library as its empty first part is created.
    std::string NewItem(ULONG ulConCls = 0, ULONG ulAffiliatedType = 0)
    {
        RCSTRUCT rc{};
        OBJ first = Part("", 0);
        EXPECT_EQ(ZarUdiCreateObject(h, &first, ulConCls, nullptr, 0, 0, 0, 0, ulAffiliatedType, nullptr, nullptr, &rc),
                  0)
            << system_.Logs();
        if (!rc.ulParam1)
            return {};
        const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
        Free(rc.ulParam1);
        return item;
    }

    int processors_ = 1;
};

TEST_P(PartsSystem, PartsAreStoredQueriedCopiedSavedAndDeleted)
{
    RCSTRUCT rc{};
    // A new item with an empty first part.
    OBJ first = Part("", 0);
    ASSERT_EQ(ZarUdiCreateObject(h, &first, 0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, &rc), 0) << system_.Logs();
    const OBJ created = *reinterpret_cast<const OBJ *>(rc.ulParam1);
    Free(rc.ulParam1);
    EXPECT_EQ(created.ulPart, 1u);
    ASSERT_EQ(std::strlen(created.szItemID), 16u) << "the library named the item";
    const std::string item = created.szItemID;

    // A part from memory and one from a file.
    const Bytes memory = Content(70000, 1), file = Content(123457, 2);
    OBJ second = Part(item.c_str(), 2);
    ASSERT_EQ(ZarUdiStoreNewObject(h, &second, 0, nullptr, memory.data(), static_cast<ULONG>(memory.size()), 0, 0,
                                   nullptr, nullptr, &rc),
              0)
        << system_.Logs();
    const std::string path = system_.root() + "/catalog.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    OBJ third = Part(item.c_str(), 3);
    ASSERT_EQ(ZarUdiCatalogObject(h, &third, 0, nullptr, path.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, &rc), 0)
        << system_.Logs();
    Free(rc.ulParam1);

    // Their information.
    for (const auto &[part, size] : {std::pair<ULONG, size_t>{2, memory.size()}, {3, file.size()}}) {
        OBJ o = Part(item.c_str(), part);
        ASSERT_EQ(ZarUdiQueryObject(h, &o, nullptr, &rc), 0) << system_.Logs();
        ASSERT_EQ(rc.usParam, 1u);
        const auto *info = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(info->ulStruct, OBJINFOSTRUCT_STRUCT);
        EXPECT_EQ(info->ulObjSize, size) << part;
        Free(rc.ulParam1);
    }
    // Staged, and moved to the kit's collection named in lower case.
    EXPECT_EQ(ZarUdiStageObject(h, &second, 0, 0, nullptr, &rc), 0) << system_.Logs();
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    std::snprintf(sms.szCollectionName, sizeof sms.szCollectionName, "%s", kCollection);
    for (char *c = sms.szCollectionName; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    EXPECT_EQ(ZarUdiChangeObjectSMS(h, &second, &sms, 0, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(ZarUdiQueryObject(h, &second, nullptr, &rc), 0);
    EXPECT_STREQ(reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->szCollectionName, kCollection);
    Free(rc.ulParam1);

    OBJ missing = Part(item.c_str(), 9);
    EXPECT_EQ(ZarUdiQueryObject(h, &missing, nullptr, &rc), FM_RC_OBJ_NO_PART_INFO);

    // The file's part copied onto the empty one, the source discarded.
    OBJ dest = Part(item.c_str(), 1), src = Part(item.c_str(), 3);
    ASSERT_EQ(ZarUdiCopyObject(h, &dest, &src, nullptr, 0, 1, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(ZarUdiQueryObject(h, &src, nullptr, &rc), FM_RC_OBJ_NO_PART_INFO) << "the source is gone";
    OBJ onMissing = Part(item.c_str(), 8);
    EXPECT_EQ(ZarUdiCopyObject(h, &onMissing, &second, nullptr, 0, 0, nullptr, &rc), FM_RC_OBJ_NO_PART_INFO);

    // The copy's content saved as its part goes.
    const std::string saved = system_.root() + "/saved.bin";
    ASSERT_EQ(ZarUdiDeleteObjectReference(h, &dest, saved.c_str(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rc.ulParam1)), saved);
    Free(rc.ulParam1);
    EXPECT_EQ(ReadFile(saved), file);
    EXPECT_EQ(ZarUdiQueryObject(h, &dest, nullptr, &rc), FM_RC_OBJ_NO_PART_INFO);

    // The memory part copied over a part with content of its own.
    const Bytes old = Content(999, 9);
    OBJ fourth = Part(item.c_str(), 4);
    ASSERT_EQ(ZarUdiStoreNewObject(h, &fourth, 0, nullptr, old.data(), static_cast<ULONG>(old.size()), 0, 0, nullptr,
                                   nullptr, &rc),
              0);
    ASSERT_EQ(ZarUdiCopyObject(h, &fourth, &second, nullptr, 0, 0, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(ZarUdiQueryObject(h, &second, nullptr, &rc), 0) << "the source stays";
    Free(rc.ulParam1);
    const std::string savedFourth = system_.root() + "/fourth.bin";
    ASSERT_EQ(ZarUdiDeleteObjectReference(h, &fourth, savedFourth.c_str(), nullptr, &rc), 0) << system_.Logs();
    Free(rc.ulParam1);
    EXPECT_EQ(ReadFile(savedFourth), memory);

    // A destination of a short representation type, named in lower case.
    OBJ typed = Part(item.c_str(), 6);
    std::snprintf(typed.chRepType, sizeof typed.chRepType, "tiff");
    ASSERT_EQ(ZarUdiStoreNewObject(h, &typed, 0, nullptr, old.data(), 10, 0, 0, nullptr, nullptr, &rc), 0);
    ASSERT_EQ(ZarUdiCopyObject(h, &typed, &second, nullptr, 0, 0, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(ZarUdiQueryObject(h, &typed, nullptr, &rc), 0);
    EXPECT_EQ(reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjSize, memory.size());
    Free(rc.ulParam1);

    // The memory part deleted.
    ASSERT_EQ(ZarUdiDeleteObject(h, &second, 0, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(ZarUdiQueryObject(h, &second, nullptr, &rc), FM_RC_OBJ_NO_PART_INFO);
}

// Part 0 of a known item asks the library for its highest number and takes
// the next.
TEST_P(PartsSystem, PartZeroOfAnItemTakesTheNumberAfterItsHighest)
{
    RCSTRUCT rc{};
    const std::string item = NewItem();
    ASSERT_FALSE(item.empty());
    for (ULONG expected : {2u, 3u}) {
        OBJ next = Part(item.c_str(), 0);
        ASSERT_EQ(ZarUdiCreateObject(h, &next, 0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(reinterpret_cast<const OBJ *>(rc.ulParam1)->ulPart, expected);
        Free(rc.ulParam1);
        EXPECT_EQ(system_.LibraryNumber("SELECT MAX(PARTNUM) FROM QDTPARTS WHERE ITEMID = '" + item + "'"),
                  static_cast<int64_t>(expected));
    }
}

TEST_P(PartsSystem, APartStoredInPiecesIsDeletedWithItsPieces)
{
    RCSTRUCT rc{};
    const std::string item = NewItem();
    ASSERT_FALSE(item.empty());

    setenv("MAXPIECE", "1", 1);
    const Bytes content = Content(2500000, 7);
    OBJ five = Part(item.c_str(), 5);
    const LONG stored = ZarUdiStoreNewObject(h, &five, 0, nullptr, content.data(), static_cast<ULONG>(content.size()),
                                             0, 0, nullptr, nullptr, &rc);
    unsetenv("MAXPIECE");
    ASSERT_EQ(stored, 0) << system_.Logs();
    // The part holds the map; each piece is a part of its own.
    const struct {
        const char *rep;
        ULONG size;
    } parts[] = {{"", 140}, {"PCE00001", 1000000}, {"PCE00002", 1000000}, {"PCE00003", 500000}};
    for (const auto &p : parts) {
        OBJ o = Part(item.c_str(), 5);
        std::snprintf(o.chRepType, sizeof o.chRepType, "%s", p.rep);
        ASSERT_EQ(ZarUdiQueryObject(h, &o, nullptr, &rc), 0) << p.rep;
        EXPECT_EQ(reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjSize, p.size) << p.rep;
        Free(rc.ulParam1);
    }
    ASSERT_EQ(ZarUdiDeleteObject(h, &five, 0, nullptr, &rc), 0) << system_.Logs();
    for (const auto &p : parts) {
        OBJ o = Part(item.c_str(), 5);
        std::snprintf(o.chRepType, sizeof o.chRepType, "%s", p.rep);
        EXPECT_EQ(ZarUdiQueryObject(h, &o, nullptr, &rc), FM_RC_OBJ_NO_PART_INFO) << p.rep;
    }
}

TEST_P(PartsSystem, AnExtendedSearchStoreWithoutTheSearchClassStoresThePartAndAnswers6381)
{
    RCSTRUCT rc{};
    const std::string item = NewItem();
    ASSERT_FALSE(item.empty());
    const Bytes content = Content(5000, 3);
    OBJ part = Part("", 2);
    EXPECT_EQ(ZarUdiCreateItemPartExtSrch(h, nullptr, 0, 0, item.c_str(), &part, 0, 0, nullptr, nullptr, content.data(),
                                          static_cast<ULONG>(content.size()), "XQ", "b", "c", 1, 0, &rc),
              FM_RC_ES_NO_CLASS)
        << system_.Logs();
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_LISTCLASSES));
    OBJ stored = Part(item.c_str(), 2);
    ASSERT_EQ(ZarUdiQueryObject(h, &stored, nullptr, &rc), 0) << "the part stays stored";
    EXPECT_EQ(reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjSize, content.size());
    Free(rc.ulParam1);
}

// What an item's listings go by: each new part keeps the content class and
// the affiliated type its store gave it, whichever call stored it, and the
// listing of one type names exactly the parts of that type, an annotation
// with its place; a part given no type is a content part, and the pieces of
// a split one are not listed.
TEST_P(PartsSystem, APartIsListedByItsAffiliatedTypeAndAnswersItsContentClass)
{
    const auto list = [&](const std::string &item, USHORT usType) {
        RCSTRUCT rc{};
        std::string id = item;
        EXPECT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), usType, nullptr, &rc), 0) << system_.Logs();
        std::vector<Listed> out;
        const auto *e = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; e && i < rc.ulParam2; ++i)
            out.push_back({e[i].Obj.ulPart, e[i].ulObjType, e[i].ulObjConCls});
        if (e)
            Free(rc.ulParam1);
        std::sort(out.begin(), out.end());
        return out;
    };

    RCSTRUCT rc{};
    // An empty content part first.
    const std::string item = NewItem(5, 128);
    ASSERT_FALSE(item.empty());

    const Bytes bytes = Content(3000, 4);
    const std::string path = system_.root() + "/note.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A content part given no type, a note from a file, an activity log.
    OBJ second = Part(item.c_str(), 2), third = Part(item.c_str(), 3), fourth = Part(item.c_str(), 4);
    ASSERT_EQ(ZarUdiStoreNewObject(h, &second, 7, nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), 0, 0,
                                   nullptr, nullptr, &rc),
              0)
        << system_.Logs();
    ASSERT_EQ(ZarUdiCatalogObject(h, &third, 400, nullptr, path.c_str(), 0, 0, 0, 0, 64, nullptr, nullptr, &rc), 0)
        << system_.Logs();
    Free(rc.ulParam1);
    ASSERT_EQ(ZarUdiStoreNewObject(h, &fourth, 401, nullptr, bytes.data(), 100, 0, 16, nullptr, nullptr, &rc), 0)
        << system_.Logs();
    // A note made empty and written through its handle, as the note form does.
    OBJ fifth = Part(item.c_str(), 5);
    ASSERT_EQ(ZarUdiCreateObject(h, &fifth, 400, nullptr, 2, 2, 1, 0, 64, nullptr, nullptr, &rc), 0) << system_.Logs();
    Free(rc.ulParam1);
    auto *note = reinterpret_cast<OBJACC *>(rc.ulParam2);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(ZarUdiWriteObject(h, note, bytes.data(), 10, nullptr, &rc), 0);
    ASSERT_EQ(ZarUdiCloseObject(h, note, 1, nullptr, &rc), 0) << system_.Logs();
    // An annotation with its place on its part's page.
    ANNOTATIONSTRUCT place{ANNOTATIONSTRUCT_SIZE, 2, 3, 40, 50, 1, 0};
    OBJ sixth = Part(item.c_str(), 6);
    ASSERT_EQ(ZarUdiStoreNewObject(h, &sixth, 1, nullptr, bytes.data(), 20, 0, 8, &place, nullptr, &rc), 0)
        << system_.Logs();

    // The library tells nothing of a part without content but its row.
    for (const auto &[part, conCls] : {std::pair<ULONG, ULONG>{2, 7}, {3, 400}, {4, 401}, {5, 400}, {6, 1}}) {
        OBJ o = Part(item.c_str(), part);
        ASSERT_EQ(ZarUdiQueryObject(h, &o, nullptr, &rc), 0) << part;
        EXPECT_EQ(reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjConCls, conCls) << part;
        Free(rc.ulParam1);
    }
    using L = std::vector<Listed>;
    EXPECT_EQ(list(item, 128), (L{{1, 128, 5}, {2, 128, 7}})) << "the empty one stays listed";
    EXPECT_EQ(list(item, 64), (L{{3, 64, 400}, {5, 64, 400}}));
    EXPECT_EQ(list(item, 16), (L{{4, 16, 401}}));
    EXPECT_EQ(list(item, 8), (L{{6, 8, 1}}));
    EXPECT_EQ(list(item, 256), (L{{1, 128, 5}, {2, 128, 7}, {3, 64, 400}, {4, 16, 401}, {5, 64, 400}, {6, 8, 1}}));
    std::string id = item;
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), 8, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    const ANNOTATIONSTRUCT read = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1)->AnnotationData;
    Free(rc.ulParam1);
    EXPECT_EQ(std::vector<ULONG>({read.ulStruct, read.ulPart, read.ulPageNumber, read.usX, read.usY, read.usT}),
              std::vector<ULONG>({ANNOTATIONSTRUCT_SIZE, 2, 3, 40, 50, 1}));

    // A part stored in pieces is listed once.
    OBJ seventh = Part(item.c_str(), 7);
    setenv("MAXPIECE", "1", 1);
    const Bytes large = Content(2500000, 8);
    const LONG stored = ZarUdiStoreNewObject(h, &seventh, 9, nullptr, large.data(), static_cast<ULONG>(large.size()), 0,
                                             128, nullptr, nullptr, &rc);
    unsetenv("MAXPIECE");
    ASSERT_EQ(stored, 0) << system_.Logs();
    EXPECT_EQ(list(item, 128), (L{{1, 128, 5}, {2, 128, 7}, {7, 128, 9}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, PartsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// Copies and an item's update cycles in one session: parts stored, copied
// onto others and discarded between opens for update, writes, saves and
// closes of the item, every cycle whole and the session's check-out list
// holding nothing of the item once its last handle is closed.
class CopyCycleSystem : public PartsSystem {
protected:
    USHORT Class() const { return static_cast<USHORT>(system_.indexClass().id); }
    USHORT Title() const { return static_cast<USHORT>(system_.indexClass().attrs[kTitle]); }

    std::string CreateDocument()
    {
        ATTRLISTSTRUCT title{ATTRLISTSTRUCT_STRUCT, const_cast<char *>("Copied parts"), 0, Title(), 0};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(h, FM_ITEMTYPE_DOCUMENT, Class(), 1, &title, 0, nullptr, &rc), 0) << system_.Logs();
        if (rc.usParam != 1 || !rc.ulParam1)
            return {};
        const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        return id;
    }
    // Opens the item for update, writes its title, saves and closes: the
    // first step that failed with its codes, or "" when all passed.
    std::string UpdateCycle(const std::string &id, int round)
    {
        RCSTRUCT rc{};
        auto failed = [&rc](const char *step, LONG r) {
            return std::string(step) + " " + std::to_string(r) + " (extended " + std::to_string(rc.ulExtRC) + ")";
        };
        if (LONG r = ZarUdiOpenItemAttr(h, id.c_str(), Class(), FM_ACCESS_UPDATE, nullptr, &rc); r != 0)
            return failed("open", r);
        auto *item = reinterpret_cast<ITEM *>(rc.ulParam1);
        const std::string title = "Round " + std::to_string(round);
        std::string first;
        if (LONG r = ZarUdiWriteAttr(h, item, Title(), title.c_str(), nullptr, &rc); r != 0)
            first = failed("write", r);
        else if ((r = ZarUdiSaveAttr(h, item, nullptr, &rc)) != 0)
            first = failed("save", r);
        if (LONG r = ZarUdiCloseAttr(h, item, FM_CLOSE_DROP, nullptr, &rc); r != 0 && first.empty())
            first = failed("close", r);
        return first;
    }

    // The sequence, cRounds times over one new document of the kit's class.
    void CopyAndUpdate(int cRounds)
    {
        const std::string item = CreateDocument();
        ASSERT_EQ(item.size(), 16u) << system_.Logs();
        const Bytes one = Content(3000, 4), two = Content(4100, 5);
        RCSTRUCT rc{};
        for (ULONG part : {1u, 2u}) {
            OBJ o = Part(item.c_str(), part);
            ASSERT_EQ(ZarUdiStoreNewObject(h, &o, 0, nullptr, one.data(), static_cast<ULONG>(one.size()), 0, 0, nullptr,
                                           nullptr, &rc),
                      0)
                << system_.Logs();
        }
        for (int round = 0; round < cRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // A new part of the item, copied onto its parts 1 and 2 and
            // discarded with the second copy.
            OBJ src = Part(item.c_str(), 10 + static_cast<ULONG>(round));
            ASSERT_EQ(ZarUdiStoreNewObject(h, &src, 0, nullptr, two.data(), static_cast<ULONG>(two.size()), 0, 0,
                                           nullptr, nullptr, &rc),
                      0)
                << system_.Logs();
            for (ULONG part : {1u, 2u}) {
                OBJ dest = Part(item.c_str(), part);
                ASSERT_EQ(ZarUdiCopyObject(h, &dest, &src, nullptr, 0, part == 2 ? 1 : 0, nullptr, &rc), 0)
                    << part << system_.Logs();
            }
            ASSERT_EQ(UpdateCycle(item, round), "") << system_.Logs();
            OBJ copied = Part(item.c_str(), 2);
            ASSERT_EQ(ZarUdiQueryObject(h, &copied, nullptr, &rc), 0);
            EXPECT_EQ(reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjSize, two.size());
            Free(rc.ulParam1);
        }
        // The last close gave the item back: nothing of the session holds it.
        ITEMCHECKOUTLIST *entry = nullptr;
        BOOL32 fFound = 0;
        ASSERT_EQ(FmCheckOutStatus(Session(), item.c_str(), &entry, &fFound, &rc), 0);
        if (fFound) {
            EXPECT_EQ(FmCheckOutStatusRelease(Session(), item.c_str(), entry, &rc), 0);
        }
        EXPECT_FALSE(fFound);
    }
};

TEST_P(CopyCycleSystem, CopiesBetweenUpdateCyclesOfAnItemLeaveEveryCycleWhole)
{
    CopyAndUpdate(12);
}

// The same session served by two library-server children: a child that read
// an item's attribute row with a view cursor and left it once kept reading
// the database as it was then, so a later cycle's check-in found no check-out
// (7128) or its write met the database busy (-913).
class CopyCycleTwoChildrenSystem : public CopyCycleSystem {
protected:
    CopyCycleTwoChildrenSystem() { processors_ = 2; }
};

TEST_P(CopyCycleTwoChildrenSystem, CopiesBetweenUpdateCyclesOfAnItemLeaveEveryCycleWhole)
{
    CopyAndUpdate(30);
}

INSTANTIATE_TEST_SUITE_P(Backends, CopyCycleSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, CopyCycleTwoChildrenSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
