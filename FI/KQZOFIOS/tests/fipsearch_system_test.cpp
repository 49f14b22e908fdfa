// Search through its public entry against the real servers of the test kit,
// on SQLite and PostgreSQL: a document of the kit's class with a number in
// its integer attribute is found by "A<attribute> EQ <number>" in the
// class's view and over every class, a number nobody holds finds nothing,
// two documents go into a result folder, and the entry's own checks refuse
// bad arguments before anything runs.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmreply.h"
#include "kqzfmsearch.h"
#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzllrs.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr uint32_t kDocument = 1;
constexpr USHORT kAddRow = 1;
constexpr ULONG kFnCreate = 68;
constexpr LONG kVarchar = 448;
// The library server reads the return limit as a signed number and gives no
// rows for the 0xFFFFFFFF that stands for no limit; these searches name one.
constexpr ULONG kReturnLimit = 1000;

class SearchSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.processors = 1;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon("FIPSRCH");
    }

    // A document of the kit's class with its title, stored through the
    // session's library session, and the number written into its integer
    // attribute on the library database (the client's value orders carry
    // texts). Its id, empty on failure.
    std::string Document(const std::string &title, int pages)
    {
        QX3SESSION *s = Session();
        auto *lib = static_cast<PLIBSESSION>(s->pSession);
        char id[LIB_ITEMID_BUFFER] = {};
        LibItemInfoRecord item{};
        CoSetItemAttrsStoreOnly(&item, kDocument);
        EXPECT_EQ(LibStoreItemOnly(lib, &item, kDocument, id), 0);
        ATTRVALUELIST value{};
        value.usAttrID = system_.indexClass().attrs[kTitle];
        value.lAttrType = kVarchar;
        value.sLength = -1;
        value.value.pszValue = title.c_str();
        EXPECT_EQ(
            LibSetAttrValues(lib, kAddRow, id, static_cast<uint16_t>(system_.indexClass().view), 1, nullptr, 1, &value),
            0);
        RCSTRUCT rc{};
        DOCSSRESPONSEINFO info{};
        const USHORT result = SubmitRequestBlock(s, FM_SUBMIT_COMMIT, kFnCreate, &info, &rc);
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
        EXPECT_EQ(result, 0) << info.lLibraryCode << " " << info.lSQLCode << "\n" << system_.Logs();
        if (result != 0)
            return {};
        const IndexClass &cls = system_.indexClass();
        EXPECT_EQ(system_.LibrarySql("UPDATE " + cls.Table() + " SET " + cls.Column(kPages) + " = " +
                                     std::to_string(pages) + " WHERE ITEMID = '" + std::string(id, 16) + "'"),
                  0);
        return std::string(id, 16);
    }

    std::string PagesEq(int pages) const
    {
        return "A" + std::to_string(system_.indexClass().attrs[kPages]) + " EQ " + std::to_string(pages);
    }

    LONG Find(const std::string &text, ULONG ulMemList, ULONG fSearch, RCSTRUCT &rc, USHORT usTypeFilter = 1)
    {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = fSearch;
        c.ulReturnLimit = kReturnLimit;
        c.pszSearchString = copy.data();
        c.usViewID = fSearch == FM_SEARCH_VIEW ? static_cast<USHORT>(system_.indexClass().view) : 0;
        rc = RCSTRUCT{};
        const LONG r = ZarUdiSearch(h, nullptr, nullptr, 1, usTypeFilter, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c,
                                    ulMemList, nullptr, &rc);
        EXPECT_EQ(std::string(copy.data()), text) << "the caller's text is never written";
        return r;
    }

    std::vector<std::string> Ids(const RCSTRUCT &rc)
    {
        std::vector<std::string> ids;
        const auto *p = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; p && i < rc.ulParam2; ++i)
            ids.emplace_back(p + i * FM_ITEMID_SIZE);
        return ids;
    }
    void Free(const RCSTRUCT &result)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiFree(h, reinterpret_cast<void *>(result.ulParam1), &rc), 0);
    }
};

TEST_P(SearchSystem, ADocumentIsFoundByItsIntegerAttribute)
{
    const std::string id = Document("Found by its pages", 4242);
    ASSERT_FALSE(id.empty());
    (void)Document("Another number", 17);
    for (const ULONG fSearch : {FM_SEARCH_VIEW, FM_SEARCH_ALL_CLASSES}) {
        SCOPED_TRACE(fSearch);
        RCSTRUCT rc{};
        ASSERT_EQ(Find(PagesEq(4242), SIM_SEARCH_MEMLIST, fSearch, rc), 0) << rc.ulExtRC << "\n" << system_.Logs();
        ASSERT_EQ(rc.usParam, 1);
        EXPECT_EQ(Ids(rc), std::vector<std::string>{id});
        Free(rc);
    }

    RCSTRUCT none{};
    ASSERT_EQ(Find(PagesEq(31337), SIM_SEARCH_MEMLIST, FM_SEARCH_VIEW, none), 0);
    EXPECT_EQ(none.usParam, 0);
    EXPECT_EQ(none.ulParam1, 0u);

    // A folder is no document: the item-type filter 2 finds nothing here.
    ASSERT_EQ(Find(PagesEq(4242), SIM_SEARCH_MEMLIST, FM_SEARCH_VIEW, none, 2), 0);
    EXPECT_EQ(none.usParam, 0);
}

// The snapshot of a found document carries the values stored, and with the
// system attributes its work state, time stamp and name.
TEST_P(SearchSystem, ASnapshotOfTheFoundDocumentHoldsItsValues)
{
    const std::string id = Document("Snapshot title", 555);
    ASSERT_FALSE(id.empty());
    const IndexClass &cls = system_.indexClass();
    for (const ULONG form : {SIM_SEARCH_USER_ATTR, SIM_SEARCH_USER_SYSTEM_ATTR}) {
        SCOPED_TRACE(form);
        RCSTRUCT rc{};
        ASSERT_EQ(Find(PagesEq(555), form, FM_SEARCH_VIEW, rc), 0) << rc.ulExtRC << "\n" << system_.Logs();
        ASSERT_EQ(rc.usParam, 1);
        ASSERT_EQ(rc.ulParam2, 1u);
        const auto *sn = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        EXPECT_EQ(std::string(sn->szItemID), id);
        ASSERT_NE(sn->pICView, nullptr);
        EXPECT_EQ(sn->pICView->usViewId, cls.view);
        EXPECT_EQ(sn->pICView->usIndexClass, cls.id);
        std::map<USHORT, std::string> values;
        for (USHORT i = 0; i < sn->pICView->usNumAttributes; ++i) {
            const ATTRLISTSTRUCT &a = sn->pICView->PATTRLISTSTRUCT[i];
            values[a.usAttrId] = a.pszAttributeValue ? a.pszAttributeValue : "";
        }
        EXPECT_EQ(values[static_cast<USHORT>(cls.attrs[kTitle])], "Snapshot title");
        EXPECT_EQ(values[static_cast<USHORT>(cls.attrs[kPages])], "555");
        EXPECT_EQ(values[static_cast<USHORT>(cls.attrs[kCode])], "");
        if (form == SIM_SEARCH_USER_SYSTEM_ATTR) {
            EXPECT_EQ(sn->pICView->usNumAttributes, kClassAttributeCount + 3);
            EXPECT_FALSE(values[FM_SYS_ATTR_WIP].empty());
            EXPECT_EQ(values[FM_SYS_ATTR_USERTS].size(), 26u) << values[FM_SYS_ATTR_USERTS];
            EXPECT_TRUE(values.count(FM_SYS_ATTR_ITEMNAME)) << "a document stored without a name";
            EXPECT_EQ(sn->usItemType, 1);
            EXPECT_EQ(std::strlen(sn->tsCreate), 26u);
        } else {
            EXPECT_EQ(sn->pICView->usNumAttributes, kClassAttributeCount);
        }
        Free(rc);
    }
}

TEST_P(SearchSystem, TwoHitsOfMemListOneGoIntoANewFolder)
{
    const std::string a = Document("First of two", 77);
    const std::string b = Document("Second of two", 77);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    RCSTRUCT rc{};
    ASSERT_EQ(Find(PagesEq(77), SIM_SEARCH_MEMLIST_ONE, FM_SEARCH_VIEW, rc), 0) << rc.ulExtRC << "\n" << system_.Logs();
    ASSERT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam2, 2u);
    const std::string folder(reinterpret_cast<const char *>(rc.ulParam1));
    EXPECT_EQ(folder.size(), 16u);
    EXPECT_NE(folder, a);
    EXPECT_NE(folder, b);
    EXPECT_EQ(folder, Session()->szSearchFolderID);
    Free(rc);

    // The folder is an item of the library now, of item type 2, and holds
    // both documents.
    EXPECT_EQ(system_.LibraryNumber("SELECT SEMTYPE FROM QDTITEMS WHERE ITEMID = '" + folder + "'"), 2);
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTLINKS WHERE PARENTITEMID = '" + folder +
                                    "' AND CHILDITEMID IN ('" + a + "', '" + b + "')"),
              2);
}

// On a thread of its own the search works on the entry's copies: the
// caller's criteria and text may change as soon as the entry returns.
TEST_P(SearchSystem, AnAsynchronousSearchReadsOnlyItsOwnCopies)
{
    const std::string id = Document("Found later", 9090);
    ASSERT_FALSE(id.empty());
    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
    RCSTRUCT rc{};
    {
        std::string text = PagesEq(9090);
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.ulReturnLimit = kReturnLimit;
        c.pszSearchString = text.data();
        c.usViewID = static_cast<USHORT>(system_.indexClass().view);
        ASSERT_EQ(ZarUdiSearch(h, nullptr, nullptr, 1, 1, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c,
                               SIM_SEARCH_MEMLIST, &async, &rc),
                  0);
        text.assign(text.size(), 'X');
        c = LIBSEARCHCRITERIASTRUCT{};
    }
    ASSERT_EQ(SemWaitEventSem(hev, 120000), 0u);
    (void)SemCloseEventSem(hev);
    ASSERT_EQ(rc.ulRC, 0u) << rc.ulExtRC << system_.Logs();
    EXPECT_EQ(Ids(rc), std::vector<std::string>{id});
    Free(rc);
}

TEST_P(SearchSystem, TheEntryRefusesBadArgumentsBeforeAnythingRuns)
{
    char text[] = "A1 EQ 1";
    LIBSEARCHCRITERIASTRUCT two[2] = {};
    two[0].pszSearchString = text;
    two[0].usViewID = static_cast<USHORT>(system_.indexClass().view);
    two[1].usViewID = two[0].usViewID;
    struct Case {
        const char *name;
        USHORT statDyn, type, count;
        LIBSEARCHCRITERIASTRUCT *criteria;
        USHORT code;
    };
    const Case cases[] = {
        {"usStatDyn 4", 4, 1, 1, two, FM_RC_SEARCH_BAD_STATDYN},
        {"item type 3", 1, 3, 1, two, FM_RC_SEARCH_BAD_TYPEFILTER},
        {"no criteria", 1, 1, 0, two, FM_RC_SEARCH_NO_CRITERIA},
        {"no criteria array", 1, 1, 1, nullptr, FM_RC_SEARCH_NO_CRITERIA},
        {"second text missing", 1, 1, 2, two, FM_RC_SEARCH_BAD_STRING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiSearch(h, nullptr, nullptr, c.statDyn, c.type, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, c.count,
                               c.criteria, SIM_SEARCH_MEMLIST, nullptr, &rc),
                  c.code);
        EXPECT_EQ(rc.ulRC, c.code);
        EXPECT_EQ(rc.usParam, 0);
    }
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiSearch(nullptr, nullptr, nullptr, 1, 1, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, two,
                           SIM_SEARCH_MEMLIST, nullptr, &rc),
              FM_RC_BAD_SESSION);
}

INSTANTIATE_TEST_SUITE_P(Backends, SearchSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
