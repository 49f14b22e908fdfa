// Item history and suspension through their public entries against the real
// servers of the test kit: an event a program writes is listed with its
// message text and location and deleted again; an item is suspended without
// criteria (its row and event), read back, activated, and activated once
// more in vain.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmhist.h"
#include "kqzfmreply.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

// Runs the history and suspension entries over a real logon and checks them twice: through what
// the public calls hand back, and through SQL counts on the library's own tables. SetUp starts the
// servers and logs on, and each test then builds its items and baskets with the helpers and reads
// events back through History. The helpers copy what they need out of a result block and free it
// at once, so a test only frees the blocks it asks for itself. The session sits in h and changes
// when a test logs off and on again, so a pointer taken from h must not be kept across that.
class HistSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        // The option has to be set before SystemTest::SetUp, which brings up the servers by it.
        options_.objectServer = fObjectServer_;
        SystemTest::SetUp();
        // A skip or a fatal failure inside SystemTest::SetUp only returns from that function, so
        // it is tested here; otherwise the logon would run against servers that are not there.
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon("FIPHIST");
    }
    // Read once, in SetUp: a derived fixture has to change it before it calls HistSystem::SetUp.
    bool fObjectServer_ = false;
    // The entry borrows the pointer and copies nothing, so the string must outlive the call the
    // list is passed to; the callers pass literals. The const_cast is there only because the field
    // is not const.
    static ATTRLISTSTRUCT Value(USHORT id, const char *value)
    {
        return ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(value), 0, id, 0};
    }
    USHORT Attr(size_t i) const { return static_cast<USHORT>(system_.indexClass().attrs[i]); }
    // A document of the kit's class.
    std::string NewDocument(USHORT usType = FM_ITEMTYPE_DOCUMENT)
    {
        // The five class attributes are addressed by the ids the kit's class got in this library,
        // looked up through Attr; the item name has a fixed id of its own.
        std::vector<ATTRLISTSTRUCT> attrs = {Value(Attr(kTitle), "Invoice"),      Value(Attr(kCode), "INV"),
                                             Value(Attr(kFiledOn), "2026-03-31"), Value(Attr(kFiledAt), "14.30.00"),
                                             Value(Attr(kPages), "12"),           Value(OIM_ID_ITEM_NAME, "Invoice")};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(h, usType, static_cast<USHORT>(system_.indexClass().id),
                                   static_cast<USHORT>(attrs.size()), attrs.data(), 0, nullptr, &rc),
                  0)
            << system_.Logs();
        // Only a usParam of 1 says that ulParam1 points to an id. Anything else gives an empty
        // string, which the tests check before they go on.
        if (rc.usParam != 1)
            return {};
        std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        return id;
    }
    // Holds its own strings, so the entries stay usable after the list they were read from is
    // freed.
    struct Listed {
        USHORT usCode;
        std::string text, location;
    };
    // The id comes by value because the call wants a writable buffer. A failed call is recorded as
    // a test failure here, so an empty result cannot pass unnoticed for an empty history.
    std::vector<Listed> History(std::string id, ULONG fRequest = FM_HISTORY_ALL)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListHistory(h, id.data(), fRequest, nullptr, &rc), 0) << system_.Logs();
        std::vector<Listed> out;
        const auto *list = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        if (!list)
            return out;
        EXPECT_EQ(rc.usParam, 1);
        for (ULONG i = 0; i < list->ulNumOfEntries; ++i) {
            const HISTLOGENTRY &e = list->EventLogEntries[i];
            out.push_back({e.usEventCode, e.pszEventText, e.szLocation});
        }
        // A list without entries is still a block to be freed, and it carries a structure size of
        // its own.
        if (list->ulNumOfEntries == 0) {
            EXPECT_EQ(list->cbStruct, LISTHISTORYSTRUCT_EMPTY_STRUCT);
        }
        Free(rc.ulParam1);
        return out;
    }
    std::string NewBasket(const char *pszName)
    {
        // The name is copied without a length check, so it must fit szWorkBasketName with its
        // terminator.
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::strcpy(wb.szWorkBasketName, pszName);
        wb.usWBLoadLimit = 0xFFFF;
        std::strcpy(wb.chAccessListName, "All Privileges"); // one the library is made with
        // Through the operation itself: the test needs the basket, not its entry.
        RCSTRUCT rc{};
        CREATEWORKBASKETDATA b{};
        b.cbStruct = CREATEWORKBASKETDATA_SIZE;
        b.pSession = static_cast<QX3SESSION *>(h->pPlatsession);
        b.pWorkBasketInfo = &wb;
        b.pRC = &rc;
        EXPECT_EQ(CreateWorkBasket(&b), 0) << system_.Logs();
        if (rc.ulParam1 == 0)
            return {};
        std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        return id;
    }
    // A folder's release when an item of the one class arrives, with its
    // deadline in the first basket and its next basket the second.
    static RELCRITERIASTRUCT Criteria(const std::string &deadline, const std::string &ready, USHORT (&classes)[1])
    {
        RELCRITERIASTRUCT crit{};
        crit.usReleaseType = FM_RELTYPE_ANY;
        std::strcpy(crit.itemidDeadlineWB, deadline.c_str());
        std::strcpy(crit.tsExpDateTime, "2030-06-30-12.00.00.000000");
        std::strcpy(crit.itemidReadyWB, ready.c_str());
        crit.usNumAwaitedClasses = 1;
        // The criteria point at the caller's array, which must live as long as they are used.
        // Taking it as a reference to an array of exactly one keeps it in step with the count of
        // 1.
        crit.pusAwaitedClasses = classes;
        return crit;
    }
    // A workslip of the item in the basket, written through the session's
    // library session.
    void PutInBasket(const std::string &id, const std::string &basket)
    {
        auto *s = static_cast<QX3SESSION *>(h->pPlatsession);
        RCSTRUCT rc{};
        auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, &rc));
        LibWorkslipRecord w{};
        w.fWorkbasketId = 1;
        // At most one byte less than the field is copied, so the zero from the initialisation
        // stays as terminator even for an id that is too long.
        std::memcpy(w.achWorkbasketId, basket.data(), std::min(basket.size(), sizeof w.achWorkbasketId - 1));
        w.fValue2 = 1;
        w.usValue2 = 1;
        w.fValue3 = 1;
        w.usValue4 = static_cast<uint16_t>(system_.indexClass().id);
        // This only defines the workslip on the library session; the submit with commit below is
        // what makes it take effect, and the basket test depends on that.
        ASSERT_EQ(LibDefineWorkslip(lib, 1, id.c_str(), &w), 0);
        DOCSSRESPONSEINFO info{};
        info.ulStruct = DOCSSRESPONSEINFO_STRUCT;
        constexpr ULONG kSetUpCall = 10;
        ASSERT_EQ(SubmitRequestBlock(s, FM_SUBMIT_COMMIT, kSetUpCall, &info, &rc), 0) << system_.Logs();
    }
    // Counts in the table itself, independent of what the calls report: 0 for an item that is not
    // suspended, 1 for a suspension without criteria, 2 for one with a date and a single class.
    int64_t SuspensionRows(const std::string &id) const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + id + "'");
    }
};

TEST_P(HistSystem, AWrittenEventIsListedWithItsTextAndLocationAndDeletedAgain)
{
    std::string id = NewDocument();
    // FM_ITEM_ID_SIZE includes the terminator, hence one less for the string.
    ASSERT_EQ(id.size(), FM_ITEM_ID_SIZE - 1u);
    EXPECT_TRUE(History(id).empty());

    RCSTRUCT rc{};
    char text[] = "\"parcel\" sent, any text";
    char location[] = "DESK 4";
    ASSERT_EQ(Qx3WriteHistoryEvent(h, id.data(), 500, text, location, nullptr, &rc), 0) << system_.Logs();
    // Both requests give the same single event, because this item has no history-log part that the
    // wider one could add.
    for (const ULONG fRequest : {ULONG{FM_HISTORY_ALL}, ULONG{FM_HISTORY_LIBRARY_ONLY}}) {
        const std::vector<Listed> listed = History(id, fRequest);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].usCode, 500);
        EXPECT_NE(listed[0].text.find(std::string("Event: ") + text), std::string::npos) << listed[0].text;
        EXPECT_EQ(listed[0].location, location);
    }

    ASSERT_EQ(Qx3DeleteHistory(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_TRUE(History(id).empty());

    char unknown[] = "NOSUCHITEM000001";
    EXPECT_EQ(Qx3ListHistory(h, unknown, FM_HISTORY_ALL, nullptr, &rc), FM_RC_NO_ITEM_ID);
    // The item exists, so the refusal can only come from the request value, which is neither of
    // the two used above.
    EXPECT_EQ(Qx3ListHistory(h, id.data(), 2, nullptr, &rc), FM_RC_HIST_BAD_REQUEST);
}

TEST_P(HistSystem, AnItemIsSuspendedWithoutCriteriaReadBackAndActivatedOnce)
{
    std::string id = NewDocument();
    ASSERT_FALSE(id.empty());
    RCSTRUCT rc{};
    // An item that was never suspended is no error: the call succeeds and hands back no block.
    ASSERT_EQ(Qx3GetSuspendCriteria(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(rc.ulParam1, 0u) << "never suspended";

    ASSERT_EQ(Qx3SuspendItem(h, id.data(), nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(SuspensionRows(id), 1);
    ASSERT_EQ(Qx3GetSuspendCriteria(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    auto *crit = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
    ASSERT_NE(crit, nullptr);
    EXPECT_EQ(crit->ulStruct, 0u);
    EXPECT_EQ(crit->usReleaseType, FM_RELTYPE_NONE);
    EXPECT_EQ(crit->pusAwaitedClasses, nullptr);
    // There is no class array in this answer, so one block is all there is to free.
    Free(rc.ulParam1);

    ASSERT_EQ(Qx3ActivateItem(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(SuspensionRows(id), 0);
    EXPECT_EQ(Qx3ActivateItem(h, id.data(), nullptr, &rc), FM_RC_NOT_SUSPENDED);
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTCHECKEDOUT WHERE ITEMID = '" + id + "'"), 0)
        << "the refused activation takes its check-out back";

    std::vector<USHORT> codes;
    for (const Listed &l : History(id))
        codes.push_back(l.usCode);
    // Events come back in the order they happened, and the refused second activation left none.
    EXPECT_EQ(codes, (std::vector<USHORT>{FM_EVENT_SUSPENDED, FM_EVENT_ACTIVATED}));
}

TEST_P(HistSystem, AFolderWaitsForAClassAndADateAndItsCriteriaAndEventSayWhichBaskets)
{
    const std::string late = NewBasket("LATE"), ready = NewBasket("READY");
    ASSERT_FALSE(late.empty());
    ASSERT_FALSE(ready.empty());
    // The new baskets reach the session's caches at its next logon.
    Logoff();
    Logon("FIPHIST");
    std::string folder = NewDocument(FM_ITEMTYPE_FOLDER);
    std::string document = NewDocument();
    ASSERT_FALSE(folder.empty());

    USHORT classes[1] = {static_cast<USHORT>(system_.indexClass().id)};
    RELCRITERIASTRUCT crit = Criteria(late, ready, classes);
    RCSTRUCT rc{};
    // It is the criteria that need a folder: the test above suspends a plain document without any.
    // The refusal must come before a row is written.
    EXPECT_EQ(Qx3SuspendItem(h, document.data(), &crit, nullptr, &rc), FM_RC_SUSP_NOT_FOLDER);
    EXPECT_EQ(SuspensionRows(document), 0);
    ASSERT_EQ(Qx3SuspendItem(h, folder.data(), &crit, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(SuspensionRows(folder), 2) << "the date row and one class row";

    ASSERT_EQ(Qx3GetSuspendCriteria(h, folder.data(), nullptr, &rc), 0) << system_.Logs();
    auto *back = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->usReleaseType, FM_RELTYPE_ANY);
    EXPECT_EQ(std::string(back->tsExpDateTime), crit.tsExpDateTime);
    EXPECT_EQ(std::string(back->itemidDeadlineWB), late);
    EXPECT_EQ(std::string(back->itemidReadyWB), ready);
    ASSERT_EQ(back->usNumAwaitedClasses, 1);
    ASSERT_NE(back->pusAwaitedClasses, nullptr);
    EXPECT_EQ(back->pusAwaitedClasses[0], classes[0]);
    // The class array is a result block of its own. It has to go first, since its address is read
    // from the block freed next.
    Free(reinterpret_cast<uintptr_t>(back->pusAwaitedClasses));
    Free(rc.ulParam1);

    const std::vector<Listed> listed = History(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].usCode, FM_EVENT_SUSPENDED_ANY);
    // The criteria carry basket ids, while the event text shows the baskets' names.
    EXPECT_NE(listed[0].text.find("until 2030-06-30-12.00.00.000000 (LATE), waiting for: "), std::string::npos)
        << listed[0].text;
    EXPECT_NE(listed[0].text.find(" (READY)."), std::string::npos) << listed[0].text;

    // An item in a work basket keeps its history.
    PutInBasket(document, ready);
    char text[] = "\"kept\"";
    char location[] = "";
    ASSERT_EQ(Qx3WriteHistoryEvent(h, document.data(), 501, text, location, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3DeleteHistory(h, document.data(), nullptr, &rc), FM_RC_HIST_ITEM_IN_FLOW);
    // The one event is the 501 just written, so the refused suspension further up recorded nothing
    // for this document either.
    EXPECT_EQ(History(document).size(), 1u);
}

// A session without caches asks the library for the baskets a suspension
// names (GetWorkBasketInfo's library path): baskets made after its logon are
// found and named in the event, and an id that is no basket there is refused
// before anything is written.
TEST_P(HistSystem, ASessionWithoutCachesAsksTheLibraryForTheBasketsASuspensionNames)
{
    // SetUp has already logged on an ordinary session; it is ended so that h becomes the one
    // without caches.
    Logoff();
    constexpr ULONG kLight = 1;
    Logon("FIPHIST", kLight);
    const std::string late = NewBasket("LATE"), ready = NewBasket("READY");
    ASSERT_FALSE(late.empty());
    ASSERT_FALSE(ready.empty());
    const std::string folder = NewDocument(FM_ITEMTYPE_FOLDER), other = NewDocument(FM_ITEMTYPE_FOLDER);
    ASSERT_FALSE(folder.empty());
    ASSERT_FALSE(other.empty());
    USHORT classes[1] = {static_cast<USHORT>(system_.indexClass().id)};
    // The second folder stands in as the ready basket: its id belongs to a real item, just not to
    // a basket.
    RELCRITERIASTRUCT crit = Criteria(late, other, classes);
    RCSTRUCT rc{};
    // The call wants a writable id and folder is const, so a temporary copy is passed; it lives
    // until the whole expression has ended, which covers the call.
    EXPECT_EQ(Qx3SuspendItem(h, std::string(folder).data(), &crit, nullptr, &rc), FM_RC_WB_UNKNOWN);
    EXPECT_EQ(SuspensionRows(folder), 0);
    EXPECT_TRUE(History(folder).empty());

    // Only the ready basket changes, so the success that follows shows that it alone caused the
    // refusal.
    std::strcpy(crit.itemidReadyWB, ready.c_str());
    ASSERT_EQ(Qx3SuspendItem(h, std::string(folder).data(), &crit, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(SuspensionRows(folder), 2);
    const std::vector<Listed> listed = History(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].text.find(" (LATE), waiting for: "), std::string::npos) << listed[0].text;
    EXPECT_NE(listed[0].text.find(" (READY)."), std::string::npos) << listed[0].text;
}

TEST_P(HistSystem, ASessionThatRecordsNoEventsWritesNoneAndStillSucceeds)
{
    std::string id = NewDocument();
    ASSERT_FALSE(id.empty());
    Logoff();
    // The variable is set only around the logon, and the session must keep to it afterwards. It is
    // removed before the first check, so that a failing check cannot leave it set for later tests.
    ASSERT_EQ(setenv("KQZFMEVENTS", "0", 1), 0);
    Logon("FIPHIST");
    (void)unsetenv("KQZFMEVENTS");
    RCSTRUCT rc{};
    char text[] = "\"nothing\"";
    char location[] = "";
    // With events off, writing one still returns 0; the empty history at the end is the only sign
    // that nothing was stored.
    EXPECT_EQ(Qx3WriteHistoryEvent(h, id.data(), 500, text, location, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3SuspendItem(h, id.data(), nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3ActivateItem(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_TRUE(History(id).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, HistSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// With the object server, for the parts an item's older history lies in.
class HistPartSystem : public HistSystem {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which reads the flag when it starts the servers.
        fObjectServer_ = true;
        HistSystem::SetUp();
    }
};

TEST_P(HistPartSystem, AHistoryLogPartFollowsTheLibrarysEventsAndGoesWithThem)
{
    std::string id = NewDocument();
    ASSERT_FALSE(id.empty());
    RCSTRUCT rc{};
    char text[] = "\"now\"";
    char location[] = "";
    ASSERT_EQ(Qx3WriteHistoryEvent(h, id.data(), 500, text, location, nullptr, &rc), 0) << system_.Logs();

    // Two older records (a check-in and a check-out of BERT) and no more,
    // stored as the item's history-log part.
    std::vector<unsigned char> part;
    for (const char letter : {'I', 'O'}) {
        // A record is 15 bytes: the letter at 0, the user name padded with blanks to nine
        // characters at 5 to 13, zeros elsewhere. Two of them make a part of 30 bytes.
        std::vector<unsigned char> r(15, 0);
        r[0] = static_cast<unsigned char>(letter);
        std::memcpy(r.data() + 5, "BERT     ", 9);
        part.insert(part.end(), r.begin(), r.end());
    }
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    obj.ulPart = 2;
    // The terminator is not copied; it comes from the zeroed structure.
    std::memcpy(obj.szItemID, id.data(), id.size());
    std::strcpy(obj.chRepType, "HISTLOG");
    ASSERT_EQ(ZarUdiStoreNewObject(h, &obj, 0, nullptr, part.data(), static_cast<ULONG>(part.size()), 0,
                                   FM_HISTORY_AFFILIATION_TYPE, nullptr, nullptr, &rc),
              0)
        << system_.Logs();

    std::vector<USHORT> codes;
    for (const Listed &l : History(id))
        codes.push_back(l.usCode);
    EXPECT_EQ(codes, (std::vector<USHORT>{500, FM_EVENT_OLD_LOG_HEADER, 7, 8}));
    EXPECT_EQ(History(id, FM_HISTORY_LIBRARY_ONLY).size(), 1u) << "the part only when asked for";

    ASSERT_EQ(Qx3DeleteHistory(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    // Deleting the history removes the part but keeps the item, which is why the last listing
    // succeeds and is merely empty.
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE ITEMID = '" + id + "'"), 1);
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "'"), 0);
    EXPECT_TRUE(History(id).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, HistPartSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
