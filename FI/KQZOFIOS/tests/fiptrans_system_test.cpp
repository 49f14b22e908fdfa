// Definitions, check-out and transactions through the public entries against
// the real servers of the test kit, on SQLite and PostgreSQL: the five
// attributes and the index class of a document, its module waited for with
// the class's status, an index on the integer attribute; an item checked out
// and in, as the library's check-out table shows; and transactions whose
// back-out leaves nothing behind and whose commit keeps what was made.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmdefs.h"
#include "kqzfmlookup.h"
#include "kqzfmreply.h"
#include "kqzfmtrans.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kLanguage = "ENU";
constexpr uint32_t kDocument = 1;
// The module of a new class is built by the jobber: a generous bound.
constexpr auto kModuleWait = std::chrono::seconds(300);
// At this interval the wait comes to at most about 1500 status calls.
constexpr auto kPoll = std::chrono::milliseconds(200);
// Module states of an index class as the library keeps them.
constexpr uintptr_t kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = 7376;

// Attribute types of the definitions.
constexpr USHORT kVarChar = 1, kChar = 2, kInteger = 4, kDecimal = 6, kDate = 7;

// Tests act through h, the session that Logon opens, and check the outcome by asking the library's
// tables through system_. A result is therefore not judged by the client's own answer alone.
class TransSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        // The options have to be set before the set-up that is called last. That call names
        // SystemTest directly, so it would pass over a SetUp of LogonSystemTest's own.
        options_.objectServer = false;
        options_.indexClass = false;
        // A transaction keeps a conversation of its own beside the calls'.
        options_.processors = 2;
        SystemTest::SetUp();
    }
    // This hides the base's Logon, which takes other arguments, so the base's has to be called by
    // its qualified name.
    void Logon(ULONG fSession = 0) { LogonSystemTest::Logon("FIPTRANS", fSession); }
    // The meaning of min and max depends on the type, and the callers supply fitting pairs. The
    // name is copied without a length check and must fit szAttributeName.
    static ATTRINFOSTRUCT Attr(const char *name, USHORT type, LONG min, LONG max)
    {
        ATTRINFOSTRUCT a{};
        a.ulStruct = ATTRINFOSTRUCT_STRUCT;
        a.usAttrType = type;
        a.lMin = min;
        a.lMax = max;
        std::strcpy(a.szAttributeName, name);
        std::strcpy(a.achLanguageCode, kLanguage);
        return a;
    }
    // The session may be h or the handle of a transaction, which decides whether the attribute is
    // made outside or inside it. The new id comes back in ulParam1. A failure is recorded without
    // stopping the test, so callers that build on the id check for that themselves.
    USHORT CreateAttr(SIMSESSION *on, ATTRINFOSTRUCT a)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateAttr(on, &a, nullptr, &rc), 0) << a.szAttributeName << "\n" << system_.Logs();
        EXPECT_NE(rc.ulParam1, 0u);
        return static_cast<USHORT>(rc.ulParam1);
    }
    int64_t AttrRows(USHORT id) const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTATTRDEFS WHERE ATTRIBUTEID = " + std::to_string(id));
    }
    int64_t CheckOutRows(const std::string &item) const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTCHECKEDOUT WHERE ITEMID = '" + item + "'");
    }
    // A new document made through the library client in a session of its own.
    std::string NewItem()
    {
        // The session is separate from h and is closed again before the id is returned, so the
        // item belongs to no session that the tests go on to use.
        PLIBSESSION lib = nullptr;
        EXPECT_EQ(LibStartSession("", "", "", "", 0, 0, &lib, 0), 0);
        EXPECT_EQ(LibChooseLibrary(lib, kLibrary, "FIPITEM", kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        EXPECT_EQ(LibConnectLibrary(lib, LC_CONNECT_PRIORITY), 0);
        char id[LIB_ITEMID_BUFFER] = {};
        EXPECT_EQ(LibStoreItemOnly(lib, nullptr, kDocument, id), 0);
        // Store and commit travel in one request. The item can be relied on only once the response
        // to it has been waited for.
        EXPECT_EQ(LibEndTransaction(lib, LC_END_COMMIT), 0);
        ULONG request = 0;
        EXPECT_EQ(LibEndRequest(lib, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &request), 0);
        LSTELEMHANDLE *response = nullptr;
        EXPECT_EQ(LibGetResponse(lib, request, LC_RESPONSE_WAIT_MS, &response), 0);
        // After a failed wait the response is still null and there is nothing to give back.
        if (response)
            (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, response);
        (void)LibDisconnectLibrary(lib);
        (void)LibEndSession(lib);
        // The buffer starts zeroed, so if no id was written the result is an empty string.
        return id;
    }
    std::vector<std::string> CheckedOut()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListCheckedOutItems(h, nullptr, nullptr, &rc), 0);
        std::vector<std::string> ids;
        // ulParam1 holds the address of the ids, which lie FM_ITEMID_SIZE bytes apart, and
        // ulParam2 their number. The ids are copied into strings before the block is freed; a null
        // address means an empty list.
        const auto *p = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; p && i < rc.ulParam2; ++i)
            ids.emplace_back(p + i * FM_ITEMID_SIZE);
        if (p)
            Free(rc.ulParam1);
        return ids;
    }
};

TEST_P(TransSystem, TheDefinitionsOfADocumentClassWithItsIndex)
{
    Logon();
    ATTRINFOSTRUCT code = Attr("Code", kChar, 1, 16);
    // Bidirectional mode 2 passes the checks and is stored as mode 0.
    code.fUseBidirectional = 1;
    code.usMode = 2;
    // Elements of a braced list are evaluated in order, so the positions are fixed: ids[1] is the
    // integer "Number", used for the cross-reference and the index, and ids[4] is "Code".
    const USHORT ids[] = {
        CreateAttr(h, Attr("Title", kVarChar, 1, 40)),
        CreateAttr(h, Attr("Number", kInteger, 0, 0)),
        CreateAttr(h, Attr("Filed on", kDate, 10, 10)),
        CreateAttr(h, Attr("Amount", kDecimal, 2, 10)),
        CreateAttr(h, code),
    };
    // CreateAttr doesn't stop on an error, so the test ends here before a class is built from bad
    // ids.
    ASSERT_FALSE(HasFailure());

    CLASSATTRSTRUCT attrs[std::size(ids)] = {};
    for (size_t i = 0; i < std::size(ids); ++i)
        attrs[i] = CLASSATTRSTRUCT{CLASSATTRSTRUCT_STRUCT, i == 0 ? 1u : 0u, 0, ids[i]};
    CLASSINFOSTRUCT c{};
    c.ulStruct = CLASSINFOSTRUCT_STRUCT;
    std::strcpy(c.szClassName, "Invoices");
    std::strcpy(c.achLanguageCode, kLanguage);
    c.usNbrAttrIds = static_cast<USHORT>(std::size(ids));
    // The definition points into the local array, which has to live until Qx3CreateClass returns.
    c.pClassAttrStruct = attrs;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_KEEP, nullptr, &rc), 0) << system_.Logs();
    // The class id is copied out at once, because the calls that follow reuse rc.
    const auto classId = static_cast<USHORT>(rc.ulParam1);
    ASSERT_NE(classId, 0);
    ASSERT_EQ(Qx3XrefAttr(h, ids[1], nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(reinterpret_cast<const USHORT *>(rc.ulParam1)[0], classId);
    Free(rc.ulParam1);
    // The session's end hands the class's module to the jobber.
    Logoff();

    Logon(FM_SESSION_LIGHT);
    // Starting from "requested" means that a loop which never got a status can't pass as a
    // finished module.
    uintptr_t status = kModuleRequested;
    const auto until = std::chrono::steady_clock::now() + kModuleWait;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(Qx3GetIndexClassStatus(h, classId, nullptr, &rc), 0);
        status = rc.ulParam1;
        // Any state other than the two waiting ones ends the loop, so a failed build shows at once
        // and doesn't use up the whole wait.
        if (status != kModuleRequested && status != kModuleBuilding)
            break;
        std::this_thread::sleep_for(kPoll);
    }
    ASSERT_EQ(status, kModuleBuilt) << system_.Logs();
    EXPECT_EQ(rc.usParam, 0);

    ASSERT_EQ(ZarUdiGetClassIndexes(h, classId, nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    // Without an index the address is null, so there is no block to free.
    EXPECT_EQ(rc.ulParam1, 0u) << "no index yet";
    CLASSINDEXATTRSTRUCT on{CLASSINDEXATTRSTRUCT_STRUCT, ids[1], FM_SORT_ASCENDING};
    CLASSINDEXSTRUCT index{};
    index.ulStruct = CLASSINDEXSTRUCT_STRUCT;
    index.fIndexFlags = FM_INDEX_NONUNIQUE;
    index.usNbrAttrIds = 1;
    index.pClassIndexAttr = &on;
    std::strcpy(index.szIndexName, "IXNUMBER");
    ASSERT_EQ(Qx3AddIndex(h, classId, &index, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(ZarUdiGetClassIndexes(h, classId, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *got = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
    EXPECT_STREQ(got->szIndexName, "IXNUMBER");
    EXPECT_EQ(got->fIndexFlags, FM_INDEX_NONUNIQUE);
    // The count is asserted before the first element is read, since an index without attributes
    // would leave nothing to read there.
    ASSERT_EQ(got->usNbrAttrIds, 1);
    EXPECT_EQ(got->pClassIndexAttr[0].usAttrId, ids[1]);
    EXPECT_EQ(got->pClassIndexAttr[0].usIndexSortOrder, FM_SORT_ASCENDING);
    // Index and attributes are read through the returned block, so it is freed only after the last
    // check on them.
    Free(rc.ulParam1);

    ASSERT_EQ(ZarUdiGetAttrInfo(h, ids[4], nullptr, &rc), 0);
    const auto *info = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
    EXPECT_EQ(info->fUseBidirectional, 1u);
    EXPECT_EQ(info->usMode, 0) << "mode 2 reads back as 0";
    Free(rc.ulParam1);

    char name[] = "IXNUMBER";
    ASSERT_EQ(Qx3DeleteIndex(h, classId, name, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(ZarUdiGetClassIndexes(h, classId, nullptr, &rc), 0);
    // Deleting the index by its name brings the class back to having none.
    EXPECT_EQ(rc.ulParam2, 0u);
}

TEST_P(TransSystem, AnItemIsCheckedOutAndInAndListedWhileItIsOut)
{
    const std::string item = NewItem();
    // FM_ITEMID_SIZE counts the terminator. An empty id from a failed NewItem ends the test here,
    // before any call uses it.
    ASSERT_EQ(item.size(), FM_ITEMID_SIZE - 1u);
    Logon();
    std::vector<char> id(item.begin(), item.end());
    id.push_back('\0');
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3CheckOutItem(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(CheckOutRows(item), 1);
    EXPECT_EQ(CheckedOut(), std::vector<std::string>{item});
    // A second check-out by the same session succeeds and isn't counted: the single check-in below
    // is enough to remove the row.
    ASSERT_EQ(Qx3CheckOutItem(h, id.data(), nullptr, &rc), 0) << "held already";

    ASSERT_EQ(Qx3CheckInItem(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(CheckOutRows(item), 0);
    EXPECT_TRUE(CheckedOut().empty());
}

TEST_P(TransSystem, AnOpenHandleGoesToUpdateAccessAndBackCheckingItsItemOutAndIn)
{
    const std::string item = NewItem();
    Logon();
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiOpenItemAttr(h, item.c_str(), 0, FM_ACCESS_READ, nullptr, &rc), 0) << system_.Logs();
    auto *open = reinterpret_cast<ITEM *>(rc.ulParam1);
    ASSERT_NE(open, nullptr);
    // Opening for read access takes no check-out; the row appears only with the change to update
    // access.
    EXPECT_EQ(CheckOutRows(item), 0);

    ASSERT_EQ(Qx3ChangeItemAccess(h, open, FM_ACCESS_UPDATE, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(open->usAccessLevel, FM_ACCESS_UPDATE);
    EXPECT_EQ(CheckOutRows(item), 1);
    // Asking for the level that the handle already has is an error, unlike the repeated check-out
    // of an item.
    EXPECT_EQ(Qx3ChangeItemAccess(h, open, FM_ACCESS_UPDATE, nullptr, &rc), FM_RC_BAD_ACCESS_LEVEL);

    ASSERT_EQ(Qx3ChangeItemAccess(h, open, FM_ACCESS_READ, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(open->usAccessLevel, FM_ACCESS_READ);
    EXPECT_EQ(CheckOutRows(item), 0);
    ASSERT_EQ(ZarUdiCloseAttr(h, open, FM_CLOSE_DROP, nullptr, &rc), 0);
    // After the close the pointer serves only as a value to be looked up and refused. The test
    // must not read through it any more.
    EXPECT_EQ(Qx3ChangeItemAccess(h, open, FM_ACCESS_UPDATE, nullptr, &rc), FM_RC_BAD_ITEM_HANDLE) << "closed";
}

TEST_P(TransSystem, ABackOutLeavesNothingAndACommitKeepsWhatTheTransactionMade)
{
    Logon();
    // Both rounds use one session and the same attribute names, so the commit starts from what the
    // back-out left.
    for (const USHORT action : {FM_END_ROLLBACK, FM_END_COMMIT}) {
        SCOPED_TRACE(action == FM_END_COMMIT ? "commit" : "back-out");
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3StartTransaction(h, nullptr, &rc), 0) << system_.Logs();
        // The transaction has a session handle of its own. Calls made on t belong to it, while
        // calls on h stay outside.
        auto *t = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        const USHORT first = CreateAttr(t, Attr("Made inside", kInteger, 0, 0));
        const USHORT second = CreateAttr(t, Attr("Made inside too", kInteger, 0, 0));
        ASSERT_EQ(Qx3EndTransaction(t, action, nullptr, &rc), 0) << system_.Logs();
        const int64_t kept = action == FM_END_COMMIT ? 1 : 0;
        EXPECT_EQ(AttrRows(first), kept);
        EXPECT_EQ(AttrRows(second), kept);
        // Ending the transaction also ends its handle, whichever way it was ended.
        EXPECT_EQ(CheckSession(t), FM_RC_BAD_SESSION);
    }

    // A failed call spoils the transaction: asked to commit, it backs out.
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartTransaction(h, nullptr, &rc), 0);
    auto *t = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    const USHORT made = CreateAttr(t, Attr("Made before a failure", kInteger, 0, 0));
    // Type 5 is none of the attribute types defined above, so the call fails on its checks.
    ATTRINFOSTRUCT floating = Attr("Floating", 5, 0, 8);
    EXPECT_EQ(Qx3CreateAttr(t, &floating, nullptr, &rc), FM_RC_BAD_ATTR_TYPE);
    // The return code is 0 although the commit became a back-out, so a caller can't tell from it
    // that the work is gone. The library's rows show it: the attribute made before the failure is
    // missing too.
    ASSERT_EQ(Qx3EndTransaction(t, FM_END_COMMIT, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(AttrRows(made), 0);

    // The session works on outside any transaction.
    const USHORT after = CreateAttr(h, Attr("Made after", kInteger, 0, 0));
    EXPECT_EQ(AttrRows(after), 1);
}

// The kit's object server is NET.OBJSYS in the library, longer than the 8
// characters of a class's store site. A class definition names it by the
// short name it goes by itself, the class reads back so both from the server
// and from a session's cache, and a name that no server goes by is refused as
// before.
TEST_P(TransSystem, AClassNamesAnObjectServerOfALongNameByTheShortNameItGoesBy)
{
    Logon();
    CLASSATTRSTRUCT attr{CLASSATTRSTRUCT_STRUCT, 1, 0, CreateAttr(h, Attr("Reference", kVarChar, 1, 20))};
    // The definition returned holds a pointer to attr, which is captured by reference and outlives
    // both uses, so copying the struct is harmless.
    auto definition = [&](const char *name, const char *site) {
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::strcpy(c.szClassName, name);
        std::strcpy(c.achLanguageCode, kLanguage);
        std::strcpy(c.szStoreSite, site);
        std::strcpy(c.szCollectionName, kCollection);
        c.usNbrAttrIds = 1;
        c.pClassAttrStruct = &attr;
        return c;
    };
    RCSTRUCT rc{};
    CLASSINFOSTRUCT nowhere = definition("Stored nowhere", "NOSUCH");
    EXPECT_NE(Qx3CreateClass(h, &nowhere, 0, FM_ACL_KEEP, nullptr, &rc), 0);
    CLASSINFOSTRUCT stored = definition("Stored on OBJSYS", "OBJSYS");
    ASSERT_EQ(Qx3CreateClass(h, &stored, 0, FM_ACL_KEEP, nullptr, &rc), 0) << system_.Logs();
    const auto classId = static_cast<USHORT>(rc.ulParam1);
    // The class row stores a server code, not the name, so 1 here shows that the short name was
    // resolved to a server.
    EXPECT_EQ(
        system_.LibraryNumber("SELECT DFLTOBJSERVCODE FROM QDTCLASSDEFS WHERE CLASSID = " + std::to_string(classId)),
        1);
    // The test is still logged on when the loop starts, so each round logs off first. The fresh
    // session can't answer from what an earlier one had read.
    for (const ULONG session : {ULONG{FM_SESSION_LIGHT}, ULONG{0}}) {
        SCOPED_TRACE(session == 0 ? "from the cache" : "from the server");
        Logoff();
        Logon(session);
        ASSERT_EQ(ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, classId, nullptr, &rc), 0);
        const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
        EXPECT_STREQ(info->szStoreSite, "OBJSYS");
        EXPECT_STREQ(info->szCollectionName, kCollection);
        Free(rc.ulParam1);
    }
}

// Each test above runs once for every backend in the list, with BackendCaseName naming the runs.
INSTANTIATE_TEST_SUITE_P(Backends, TransSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
