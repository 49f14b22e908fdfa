// The extended-search part entries against the real servers of the test
// kit, on SQLite and PostgreSQL: with a search class "KQZ$SEARCH" of eight
// attributes defined through the public calls, parts are stored, replaced
// and deleted with their search items kept in step, with and without the
// default exit (called by name); a library without the class, or with a
// class of seven attributes, answers after the part step.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmsearch.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr auto kModuleWait = std::chrono::seconds(300);
constexpr uintptr_t kModuleBuilding = 7376;
constexpr USHORT kVarChar = 1, kChar = 2, kSmall = 3, kInteger = 4;
// The attributes of a search item, in the class's order.
constexpr size_t kStateAttr = 2, kStampAttr = 3, kItemAttr = 4, kPartAttr = 6;
// A view's module in the library's bookkeeping: none yet, or built.
constexpr int64_t kViewNoModule = 1, kViewModuleBuilding = kModuleBuilding, kViewModuleBuilt = 0;
// The search over documents in any work state, suspended or not.
constexpr USHORT kStaticSearch = 1, kDocuments = 1;
constexpr ULONG kAnyWipState = 128;
constexpr USHORT kAnySuspension = 128;

class ExtSearchSystem : public LogonSystemTest {
protected:
    void Logon() { LogonSystemTest::Logon("FIEXTSRC"); }
    // A search may hand out no block at all.
    void Free(uintptr_t block)
    {
        if (block)
            LogonSystemTest::Free(block);
    }
    // The search class, of the first count attributes of a search item, its
    // module built, seen by a new logon: the attribute ids in the class's
    // order.
    std::vector<USHORT> DefineSearchClass(size_t count = FM_ES_ATTR_COUNT)
    {
        Logon();
        std::vector<USHORT> ids = {
            CreateAttr("ES value 1", kVarChar, 1, 40), CreateAttr("ES value 2", kVarChar, 1, 40),
            CreateAttr("ES state", kSmall, 0, 0),      CreateAttr("ES stamp", kChar, 26, 26),
            CreateAttr("ES item", kChar, 16, 16),      CreateAttr("ES class", kSmall, 0, 0),
            CreateAttr("ES part", kInteger, 0, 0),     CreateAttr("ES value 3", kVarChar, 1, 40),
        };
        ids.resize(count);
        std::vector<CLASSATTRSTRUCT> attrs;
        for (USHORT id : ids)
            attrs.push_back(ClassAttr(id));
        classId = DefineClass(FM_ES_CLASS_NAME, attrs);
        return ids;
    }
    // An attribute value of an item of the search class.
    std::string Value(const char *item, USHORT attr)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiOpenItemAttr(h, item, classId, FM_ACCESS_READ, nullptr, &rc), 0) << system_.Logs();
        auto *open = reinterpret_cast<ITEM *>(rc.ulParam1);
        std::string value;
        RCSTRUCT r{};
        EXPECT_EQ(ZarUdiReadAttr(h, open, attr, nullptr, &r), 0);
        if (r.ulParam1)
            value = reinterpret_cast<const char *>(r.ulParam1);
        Free(r.ulParam1);
        RCSTRUCT c{};
        EXPECT_EQ(ZarUdiCloseAttr(h, open, FM_CLOSE_DROP, nullptr, &c), 0);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    }

    // The search items of a part, found through the search class as any
    // program would search it.
    std::vector<std::string> SearchItems(const std::vector<USHORT> &attrs, const std::string &item, ULONG ulPart)
    {
        std::string text = "(A" + std::to_string(attrs[kItemAttr]) + " == \"" + item + "\") AND (A" +
                           std::to_string(attrs[kPartAttr]) + " == \"" + std::to_string(ulPart) + "\")";
        LIBSEARCHCRITERIASTRUCT crit{};
        crit.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        crit.pszSearchString = text.data();
        crit.usViewID = classId;
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiSearch(h, nullptr, nullptr, kStaticSearch, kDocuments, kAnyWipState, kAnySuspension, 0, 1,
                               &crit, SIM_SEARCH_MEMLIST, nullptr, &rc),
                  0)
            << system_.Logs();
        std::vector<std::string> ids;
        const auto *hits = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; hits && i < rc.ulParam2; ++i)
            ids.emplace_back(hits + i * FM_ITEM_ID_SIZE);
        Free(rc.ulParam1);
        return ids;
    }
    // The module of the search class's view (whose id is the class's) in
    // the library's bookkeeping, and how often its least used search was
    // asked for.
    struct ViewModule {
        int64_t status, generation, fewestUses;
    };
    ViewModule Module()
    {
        const std::string view = " WHERE VIEWID = " + std::to_string(classId);
        return {system_.LibraryNumber("SELECT DLLSTATUS FROM QDTVIEWDEFS" + view),
                system_.LibraryNumber("SELECT DLLGENERATION FROM QDTVIEWDEFS" + view),
                system_.LibraryNumber("SELECT MIN(USECOUNT) FROM QDTSTATICQUERIES" + view)};
    }

    // A new item with its first part, stored without a search item.
    std::string NewItem()
    {
        RCSTRUCT rc{};
        OBJ first{};
        first.ulStruct = OBJ_STRUCT;
        EXPECT_EQ(ZarUdiCreateObject(h, &first, 0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, &rc), 0) << system_.Logs();
        if (!rc.ulParam1)
            return {};
        const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
        Free(rc.ulParam1);
        return item;
    }
    OBJ Part(const std::string &item, ULONG ulPart)
    {
        OBJ part{};
        part.ulStruct = OBJ_STRUCT;
        std::snprintf(part.szItemID, sizeof part.szItemID, "%s", item.c_str());
        part.ulPart = ulPart;
        return part;
    }
    // A part stored without a search item.
    void StorePlain(const std::string &item, ULONG ulPart, uint8_t fill)
    {
        const std::vector<uint8_t> bytes(kPartSize, fill);
        OBJ part = Part(item, ulPart);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiStoreNewObject(h, &part, 0, nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), 0, 0,
                                       nullptr, nullptr, &rc),
                  0)
            << system_.Logs();
    }
    // A part stored with its search item through the entry: its code, the
    // search item's id in searchItem.
    LONG StoreWithSearchItem(const std::string &item, ULONG ulPart, BOOL32 fCallExit, std::string &searchItem)
    {
        const std::vector<uint8_t> bytes(kPartSize, 0x41);
        OBJ part = Part(item, ulPart);
        RCSTRUCT rc{};
        const LONG r =
            ZarUdiCreateItemPartExtSrch(h, nullptr, 0, 0, item.c_str(), &part, 0, 0, nullptr, nullptr, bytes.data(),
                                        static_cast<ULONG>(bytes.size()), "XQ", "second", "third", fCallExit, 0, &rc);
        last = rc;
        if (r == 0 && rc.ulParam2) {
            searchItem = reinterpret_cast<const char *>(rc.ulParam2);
            Free(rc.ulParam2);
        }
        return r;
    }
    // The first byte of a stored part.
    int FirstByte(const std::string &item, ULONG ulPart)
    {
        OBJ part = Part(item, ulPart);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiOpenObject(h, &part, kReadLevel, 0, 0, 0, nullptr, &rc), 0) << system_.Logs();
        auto *open = reinterpret_cast<OBJACC *>(rc.ulParam1);
        if (!open)
            return -1;
        uint8_t byte = 0;
        RCSTRUCT r{};
        EXPECT_EQ(ZarUdiReadObject(h, open, &byte, 1, nullptr, &r), 0);
        RCSTRUCT c{};
        EXPECT_EQ(ZarUdiCloseObject(h, open, 0, nullptr, &c), 0);
        return byte;
    }

    static constexpr size_t kPartSize = 3000;
    static constexpr ULONG kReadLevel = 0;
    USHORT classId = 0;
    RCSTRUCT last{};
};

TEST_P(ExtSearchSystem, APartIsStoredWithASearchItemOfItsEightValues)
{
    const std::vector<USHORT> attrs = DefineSearchClass();
    ASSERT_FALSE(HasFailure());
    const std::string item = NewItem();
    ASSERT_FALSE(item.empty());

    std::string searchItem;
    ASSERT_EQ(StoreWithSearchItem(item, 2, 1, searchItem), 0) << last.hErrLog << "\n" << system_.Logs();
    ASSERT_FALSE(searchItem.empty());
    EXPECT_EQ(Value(searchItem.c_str(), attrs[kStateAttr]), FM_ES_STATE_LIVE);
    EXPECT_EQ(Value(searchItem.c_str(), attrs[kItemAttr]), item);
    EXPECT_EQ(Value(searchItem.c_str(), attrs[kPartAttr]), "2");
}

// A delete and a replace find the search items of their part, and only
// those, with and without the exit: a deleted part's item is marked gone, and
// live again when a part takes its place by a replace; a deleted item's
// search items are all marked gone.
TEST_P(ExtSearchSystem, ADeleteAndAReplaceRemarkTheSearchItemsOfTheirPart)
{
    const std::vector<USHORT> attrs = DefineSearchClass();
    ASSERT_FALSE(HasFailure());
    const std::string item = NewItem();
    ASSERT_FALSE(item.empty());
    std::string second, third;
    ASSERT_EQ(StoreWithSearchItem(item, 2, 1, second), 0) << last.hErrLog << "\n" << system_.Logs();
    ASSERT_EQ(StoreWithSearchItem(item, 3, 0, third), 0) << last.hErrLog << "\n" << system_.Logs();

    // Part 2 deleted, with the exit.
    OBJ dest = Part(item, 2);
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(h, nullptr, &dest, "XQ", "second", 1, &rc), 0) << rc.hErrLog << "\n"
                                                                                         << system_.Logs();
    EXPECT_EQ(rc.hErrLog, 0u);
    EXPECT_EQ(Value(second.c_str(), attrs[kStateAttr]), FM_ES_STATE_GONE);
    EXPECT_EQ(Value(second.c_str(), attrs[kStampAttr]), FM_ES_STAMP);
    EXPECT_EQ(Value(third.c_str(), attrs[kStateAttr]), FM_ES_STATE_LIVE);

    // Part 2 stored again and replaced by part 9, without the exit.
    StorePlain(item, 2, 0x42);
    StorePlain(item, 9, 0x43);
    dest = Part(item, 2);
    OBJ src = Part(item, 9);
    ASSERT_EQ(ZarUdiReplacePartExtSrch(h, &dest, &src, "XQ", "second", 0, &rc), 0) << rc.hErrLog << "\n"
                                                                                   << system_.Logs();
    EXPECT_EQ(rc.hErrLog, 0u);
    EXPECT_EQ(FirstByte(item, 2), 0x43) << "the part holds the source's bytes";
    EXPECT_EQ(Value(second.c_str(), attrs[kStateAttr]), FM_ES_STATE_LIVE);
    EXPECT_EQ(Value(third.c_str(), attrs[kStateAttr]), FM_ES_STATE_LIVE);

    // The re-marking search, asked for often enough, is compiled into the
    // search class's module: part 2 is replaced until it is, each replace
    // finding the one search item of the part and adding none.
    const std::vector<std::string> onlySecond = {second}, onlyThird = {third};
    auto replaceSecond = [&](uint8_t fill) {
        StorePlain(item, 9, fill);
        OBJ to = Part(item, 2), from = Part(item, 9);
        RCSTRUCT r{};
        EXPECT_EQ(ZarUdiReplacePartExtSrch(h, &to, &from, "XQ", "second", 0, &r), 0) << r.hErrLog << "\n"
                                                                                     << system_.Logs();
        EXPECT_EQ(Value(second.c_str(), attrs[kStateAttr]), FM_ES_STATE_LIVE);
    };
    // A search is compiled once it has been asked for as often as the
    // control row says: the module is built (again) after every search of
    // the view got there, seen building then or as a later generation.
    const int64_t threshold = system_.LibraryNumber("SELECT DLLTHRESHOLD FROM QDTCNTL");
    ViewModule module = Module();
    EXPECT_EQ(module.status, kViewNoModule);
    int64_t generationThen = -1;
    bool rebuilt = false;
    for (const auto until = std::chrono::steady_clock::now() + kModuleWait;
         !(module.status == kViewModuleBuilt && rebuilt) &&
         (module.status == kViewNoModule || module.status == kViewModuleBuilding ||
          module.status == kViewModuleBuilt) &&
         std::chrono::steady_clock::now() < until && !HasFailure();) {
        replaceSecond(0x45);
        module = Module();
        if (module.fewestUses >= threshold) {
            if (generationThen < 0)
                generationThen = module.generation;
            rebuilt = rebuilt || module.status == kViewModuleBuilding || module.generation > generationThen;
        }
    }
    ASSERT_EQ(module.status, kViewModuleBuilt) << "the view's module was not built with the search\n" << system_.Logs();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(SearchItems(attrs, item, 2), onlySecond);
    EXPECT_EQ(SearchItems(attrs, item, 3), onlyThird);
    // Through the module, a delete and a replace re-mark as before.
    dest = Part(item, 2);
    ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(h, nullptr, &dest, "XQ", "second", 0, &rc), 0) << rc.hErrLog << "\n"
                                                                                         << system_.Logs();
    EXPECT_EQ(Value(second.c_str(), attrs[kStateAttr]), FM_ES_STATE_GONE);
    EXPECT_EQ(Value(third.c_str(), attrs[kStateAttr]), FM_ES_STATE_LIVE);
    StorePlain(item, 2, 0x46);
    replaceSecond(0x47);
    EXPECT_EQ(FirstByte(item, 2), 0x47);
    EXPECT_EQ(SearchItems(attrs, item, 2), onlySecond) << "one search item per part";

    // The whole item deleted, without the exit.
    ASSERT_EQ(ZarUdiDeleteItemPartExtSrch(h, item.c_str(), nullptr, "XQ", "second", 0, &rc), 0) << rc.hErrLog << "\n"
                                                                                                << system_.Logs();
    EXPECT_EQ(rc.hErrLog, 0u);
    EXPECT_EQ(Value(second.c_str(), attrs[kStateAttr]), FM_ES_STATE_GONE);
    EXPECT_EQ(Value(third.c_str(), attrs[kStateAttr]), FM_ES_STATE_GONE);
    EXPECT_EQ(Value(third.c_str(), attrs[kItemAttr]), item) << "search items are never deleted";

    // A part without a search item: the part step is done, then 6380.
    const std::string other = NewItem();
    ASSERT_FALSE(other.empty());
    StorePlain(other, 5, 0x44);
    dest = Part(other, 1);
    src = Part(other, 5);
    EXPECT_EQ(ZarUdiReplacePartExtSrch(h, &dest, &src, "XQ", "second", 0, &rc), FM_RC_ES_NOT_FOUND);
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_RC_ES_NOT_FOUND));
    EXPECT_EQ(FirstByte(other, 1), 0x44) << "the part was copied";
    dest = Part(other, 1);
    EXPECT_EQ(ZarUdiDeleteItemPartExtSrch(h, nullptr, &dest, "XQ", "second", 0, &rc), FM_RC_ES_NOT_FOUND);
    EXPECT_EQ(rc.hErrLog, static_cast<ULONG>(FM_ES_STEP_SEARCH));
    dest = Part(other, 1);
    RCSTRUCT q{};
    EXPECT_NE(ZarUdiQueryObject(h, &dest, nullptr, &q), 0) << "the part stays deleted";
}

// Without a search class, and with one of seven attributes, each entry does
// its part step and then answers with the class's code, naming the step
// that found it.
TEST_P(ExtSearchSystem, WithoutAUsableSearchClassEachEntryAnswersAfterItsPartStep)
{
    const struct {
        size_t attrs; // 0: no class
        LONG rc;
        ULONG ulStep;
    } cases[] = {{0, FM_RC_ES_NO_CLASS, FM_ES_STEP_LISTCLASSES},
                 {FM_ES_ATTR_COUNT - 1, FM_RC_ES_BAD_CLASS, FM_ES_STEP_CLASSINFO}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attrs);
        if (c.attrs) {
            Logoff();
            DefineSearchClass(c.attrs);
        } else {
            Logon();
        }
        ASSERT_FALSE(HasFailure());
        const std::string item = NewItem();
        ASSERT_FALSE(item.empty());
        std::string none;
        EXPECT_EQ(StoreWithSearchItem(item, 2, 1, none), c.rc) << system_.Logs();
        EXPECT_EQ(last.hErrLog, c.ulStep);
        EXPECT_EQ(FirstByte(item, 2), 0x41) << "the part is stored";

        StorePlain(item, 3, 0x42);
        OBJ dest = Part(item, 2), src = Part(item, 3);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiReplacePartExtSrch(h, &dest, &src, "XQ", "second", 1, &rc), c.rc);
        EXPECT_EQ(rc.hErrLog, c.ulStep);
        EXPECT_EQ(FirstByte(item, 2), 0x42) << "the part is copied";

        dest = Part(item, 2);
        EXPECT_EQ(ZarUdiDeleteItemPartExtSrch(h, nullptr, &dest, "XQ", "second", 1, &rc), c.rc);
        EXPECT_EQ(rc.hErrLog, c.ulStep);
        dest = Part(item, 2);
        RCSTRUCT q{};
        EXPECT_NE(ZarUdiQueryObject(h, &dest, nullptr, &q), 0) << "the part is deleted";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ExtSearchSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
