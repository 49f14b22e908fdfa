// A document through a work flow of two work baskets by the public entries
// against the real library server of the test kit, on both database
// backends: started at the flow's first basket, handed out as that basket's
// next item, routed to the second, given a priority, completed, taken out of
// its basket and put into one again, with the refusals the library's own
// answers give (routed to the basket it is in, completed twice, a second
// workslip, a priority for an item without one); a suspended item is not
// handed out until it is activated.
//
// The baskets and the flow are items of the library that the session's
// caches name, as a logon would have cached their definitions.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzfmtrans.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

// The servers, the administrator's session, and the items of a test.
class WipSystemBase : public LogonSystemTest {
protected:
    // False when the test is skipped or could not log on.
    bool StartAndLogOn()
    {
        options_.processors = 2;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return false;
        Logon("FIPWIP");
        return !HasFatalFailure();
    }
    USHORT Class() const { return static_cast<USHORT>(system_.indexClass().id); }
    std::string Create(USHORT usType, USHORT usClass)
    {
        std::vector<ATTRLISTSTRUCT> attrs;
        if (usClass != 0) {
            attrs.push_back(Value(system_.indexClass().attrs[kTitle], "Claim 17"));
            attrs.push_back(Value(system_.indexClass().attrs[kCode], "CLM"));
        }
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(h, usType, usClass, static_cast<USHORT>(attrs.size()),
                                   attrs.empty() ? nullptr : attrs.data(), 0, nullptr, &rc),
                  0)
            << system_.Logs();
        return Taken(rc.ulParam1);
    }
    static ATTRLISTSTRUCT Value(ULONG id, const char *value)
    {
        return ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(value), 0, static_cast<USHORT>(id), 0};
    }
    char *Id(const std::string &id) { return const_cast<char *>(id.c_str()); }
    // The id a call handed out in a result field, freed.
    std::string Taken(uintptr_t block)
    {
        if (!block)
            return {};
        std::string id(reinterpret_cast<const char *>(block));
        Free(block);
        return id;
    }

    std::string first, second, flow;
};

class WipSystem : public WipSystemBase {
protected:
    void SetUp() override
    {
        if (!StartAndLogOn())
            return;
        first = Create(FM_ITEMTYPE_FOLDER, 0);
        second = Create(FM_ITEMTYPE_FOLDER, 0);
        flow = Create(FM_ITEMTYPE_FOLDER, 0);
        doc = Create(FM_ITEMTYPE_DOCUMENT, Class());
        ASSERT_EQ(doc.size(), 16u) << system_.Logs();
        Cache();
    }

    // The two baskets (the first with room for one item) and the flow of
    // both into the session's caches; the logoff frees them.
    void Cache()
    {
        QX3SESSION *s = Session();
        ASSERT_EQ(s->pWBCacheInfo, nullptr);
        s->pWBCacheInfo = static_cast<WORKBASKETCACHEINFO *>(std::calloc(2, sizeof(WORKBASKETCACHEINFO)));
        s->usNumWorkBaskets = 2;
        std::strcpy(s->pWBCacheInfo[0].szWBItemID, first.c_str());
        std::strcpy(s->pWBCacheInfo[0].szWorkBasketName, "Intake");
        s->pWBCacheInfo[0].usWBLoadLimit = 1;
        std::strcpy(s->pWBCacheInfo[1].szWBItemID, second.c_str());
        std::strcpy(s->pWBCacheInfo[1].szWorkBasketName, "Review");
        s->pWBCacheInfo[1].usWBLoadLimit = 0xFFFF;
        s->pWFWBItems = static_cast<char *>(std::calloc(2, FM_ITEMID_SIZE));
        std::strcpy(s->pWFWBItems, first.c_str());
        std::strcpy(s->pWFWBItems + FM_ITEMID_SIZE, second.c_str());
        s->pWFCacheInfo = static_cast<WORKFLOWCACHEINFO *>(std::calloc(1, sizeof(WORKFLOWCACHEINFO)));
        s->usNumWorkFlows = 1;
        std::strcpy(s->pWFCacheInfo[0].szWFItemID, flow.c_str());
        std::strcpy(s->pWFCacheInfo[0].szWorkFlowName, "Claims");
        s->pWFCacheInfo[0].pWbIds = s->pWFWBItems;
        s->pWFCacheInfo[0].usNbrWbIds = 2;
    }
    std::string doc;
};

TEST_P(WipSystem, ADocumentGoesThroughAFlowOfTwoBaskets)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartWorkFlow(h, Id(doc), Id(flow), nullptr, 0, 10, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3StartWorkFlow(h, Id(doc), Id(flow), nullptr, 0, 10, nullptr, &rc), FM_RC_IN_WORKFLOW);

    ASSERT_EQ(Qx3GetNextWorkBasketItem(h, Id(first), 0, 0, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Taken(rc.ulParam2), doc);
    ASSERT_EQ(Qx3GetWorkBasketItemPriority(h, Id(doc), nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 10u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(rc.ulParam1)), 26u) << "the time it entered the basket";
    Free(rc.ulParam1);
    ASSERT_EQ(Qx3GetNextWorkBasketInWorkFlow(h, Id(doc), nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    EXPECT_EQ(Taken(rc.ulParam1), second);

    // The first basket is full now: another item is refused there.
    const std::string other = Create(FM_ITEMTYPE_DOCUMENT, Class());
    EXPECT_EQ(Qx3AddWorkBasketItem(h, Id(first), Id(other), 1, 0, nullptr, &rc), FM_RC_WB_FULL);

    ASSERT_EQ(Qx3RouteWipItem(h, Id(doc), Id(second), 0, 20, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3RouteWipItem(h, Id(doc), Id(second), 0, 20, nullptr, &rc), FM_RC_ALREADY_IN_BASKET);
    ASSERT_EQ(Qx3GetNextWorkBasketInWorkFlow(h, Id(doc), nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 0) << "the flow's last basket";
    ASSERT_EQ(Qx3SetWorkBasketItemPriority(h, Id(doc), 31999, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3GetWorkBasketItemPriority(h, Id(doc), nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 31999u);
    Free(rc.ulParam1);

    ASSERT_EQ(Qx3CompleteWorkFlow(h, Id(doc), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3CompleteWorkFlow(h, Id(doc), nullptr, &rc), FM_RC_NOT_IN_WORKFLOW);
    EXPECT_EQ(Qx3GetNextWorkBasketInWorkFlow(h, Id(doc), nullptr, &rc), FM_RC_NOT_IN_WORKFLOW);

    ASSERT_EQ(Qx3RemoveWorkBasketItem(h, Id(second), Id(doc), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3SetWorkBasketItemPriority(h, Id(doc), 1, nullptr, &rc), FM_RC_NO_WORKSLIP);
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
    rc.ulExtReason = 0;
    EXPECT_EQ(Qx3GetWorkBasketItemPriority(h, Id(doc), nullptr, &rc), FM_RC_NO_WORKSLIP);

    ASSERT_EQ(Qx3AddWorkBasketItem(h, Id(second), Id(doc), 5, 0, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Qx3AddWorkBasketItem(h, Id(second), Id(doc), 5, 0, nullptr, &rc), FM_RC_HAS_WORKSLIP);
    std::free(reinterpret_cast<void *>(rc.ulExtReason));
    rc.ulExtReason = 0;

    // Handed out and opened for update in one call.
    ASSERT_EQ(Qx3GetNextWorkBasketItem(h, Id(second), 1, FM_ACCESS_UPDATE, nullptr, &rc), 0) << system_.Logs();
    auto *item = reinterpret_cast<ITEM *>(rc.ulParam1);
    EXPECT_NE(item, nullptr);
    EXPECT_EQ(Taken(rc.ulParam2), doc);
    RCSTRUCT closed{};
    EXPECT_EQ(ZarUdiCloseAttr(h, item, FM_CLOSE_DROP, nullptr, &closed), 0);
}

TEST_P(WipSystem, ASuspendedItemIsNotHandedOutUntilItIsActivated)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartWorkFlow(h, Id(doc), Id(flow), nullptr, 0, 10, nullptr, &rc), 0) << system_.Logs();
    ITEMINFOSTRUCT info{};
    ASSERT_EQ(ZarUdiGetItemInfo(h, doc.c_str(), 0, nullptr, &rc), 0) << system_.Logs();
    std::memcpy(&info, reinterpret_cast<const void *>(rc.ulParam1), sizeof info);
    Free(rc.ulParam1);
    EXPECT_EQ(info.usWipStatus, FM_WIP_IN_FLOW) << "the item row knows the item is in a flow";
    EXPECT_FALSE(info.fSuspended);
    // A check-out and a check-in of an item in a flow are events of its history.
    ASSERT_EQ(Qx3CheckOutItem(h, Id(doc), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3CheckInItem(h, Id(doc), nullptr, &rc), 0) << system_.Logs();
    for (int code : {FM_EVENT_CHECKOUT, FM_EVENT_CHECKIN})
        EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTEVENTS WHERE ITEMID = '" + doc +
                                        "' AND EVENTCODE = " + std::to_string(code)),
                  1)
            << code;

    // The item row and the workslip hold the same marks at every step.
    const auto statuses = [&] {
        return std::pair{system_.LibraryNumber("SELECT WIPSTATUS FROM QDTITEMS WHERE ITEMID = '" + doc + "'"),
                         system_.LibraryNumber("SELECT WIPSTATUS FROM QDTWIPITEMS WHERE ITEMID = '" + doc + "'")};
    };
    const auto both = [](long status) { return std::pair{status, status}; };
    ASSERT_EQ(Qx3SuspendItem(h, Id(doc), nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(statuses(), both(FM_WIP_IN_FLOW | FM_WIP_SUSPENDED));
    EXPECT_EQ(Qx3GetNextWorkBasketItem(h, Id(first), 0, 0, nullptr, &rc), FM_RC_WB_EMPTY)
        << "the basket's only item is suspended";
    ASSERT_EQ(ZarUdiGetItemInfo(h, doc.c_str(), 0, nullptr, &rc), 0) << system_.Logs();
    std::memcpy(&info, reinterpret_cast<const void *>(rc.ulParam1), sizeof info);
    Free(rc.ulParam1);
    EXPECT_TRUE(info.fSuspended);
    EXPECT_EQ(info.usWipStatus, FM_WIP_IN_FLOW);

    ASSERT_EQ(Qx3ActivateItem(h, Id(doc), nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Qx3GetNextWorkBasketItem(h, Id(first), 0, 0, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Taken(rc.ulParam2), doc);
    EXPECT_EQ(statuses(), both(FM_WIP_IN_FLOW | FM_WIP_ACTIVATED));
    // A work-flow change keeps the activation on both.
    ASSERT_EQ(Qx3RouteWipItem(h, Id(doc), Id(second), 0, 5, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(statuses(), both(FM_WIP_IN_FLOW | FM_WIP_ACTIVATED));
    ASSERT_EQ(Qx3CompleteWorkFlow(h, Id(doc), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(statuses(), both(FM_WIP_COMPLETED | FM_WIP_ACTIVATED));
}

// The same path with baskets and a flow defined in the library: a new
// logon caches them, and a session without caches reads them from the
// library server.
class WipDefinedSystem : public WipSystemBase {
protected:
    void SetUp() override
    {
        if (!StartAndLogOn())
            return;
        first = NewWorkBasket("Intake");
        second = NewWorkBasket("Review");
        // The logon's cache lists a flow's baskets in the order of their
        // ids, so the flow is defined in that order.
        if (second < first)
            std::swap(first, second);
        flow = CreateFlow("Claims");
        ASSERT_EQ(flow.size(), 16u) << system_.Logs();
        Logoff();
    }
    std::string CreateFlow(const char *name)
    {
        char ids[2 * FM_ITEMID_SIZE + 1] = {};
        std::memcpy(ids, first.c_str(), FM_ITEMID_SIZE - 1);
        std::memcpy(ids + FM_ITEMID_SIZE, second.c_str(), FM_ITEMID_SIZE - 1);
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::strcpy(wf.szWorkFlowName, name);
        std::strcpy(wf.chAccessListName, "All Privileges");
        wf.cmdHistoryLogDisposition = 1;
        wf.usNbrWbIds = 2;
        wf.pWbIds = ids;
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkFlow(h, &wf, nullptr, &rc), 0) << system_.Logs();
        return Taken(rc.ulParam1);
    }
    // The items the flow holds, as the cross-reference lists them.
    std::vector<std::string> ItemsOfFlow()
    {
        RCSTRUCT rc{};
        rc.ulParam2 = 0xBAD;
        EXPECT_EQ(Qx3XrefWorkFlow(h, flow.data(), nullptr, &rc), 0) << system_.Logs();
        std::vector<std::string> ids;
        if (rc.usParam != 1)
            return ids;
        const char *p = reinterpret_cast<const char *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            ids.emplace_back(p + i * FM_ITEMID_SIZE);
        RCSTRUCT freed{};
        (void)ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &freed);
        return ids;
    }
    // Start, hand out, route, the flow's end, complete: the path of the
    // session logged on now.
    void RunThePath()
    {
        std::string doc = Create(FM_ITEMTYPE_DOCUMENT, Class());
        ASSERT_EQ(doc.size(), 16u);
        char *item = doc.data();
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3StartWorkFlow(h, item, flow.data(), nullptr, 0, 7, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(ItemsOfFlow(), std::vector<std::string>{doc});
        ASSERT_EQ(Qx3GetNextWorkBasketItem(h, first.data(), 0, 0, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(Taken(rc.ulParam2), doc);
        ASSERT_EQ(Qx3RouteWipItem(h, item, second.data(), 0, 9, nullptr, &rc), 0) << system_.Logs();
        ASSERT_EQ(Qx3GetNextWorkBasketInWorkFlow(h, item, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(rc.usParam, 0) << "the flow's last basket";
        ASSERT_EQ(Qx3CompleteWorkFlow(h, item, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(Qx3CompleteWorkFlow(h, item, nullptr, &rc), FM_RC_NOT_IN_WORKFLOW);
        EXPECT_TRUE(ItemsOfFlow().empty()) << "a completed item has left the flow";
        if (Session()->ulEventLogControl != 0) {
            // Started (2), entered (9), routed (3), completed (6).
            EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTEVENTS WHERE ITEMID = '" + doc + "'"), 4);
        }
    }
};

TEST_P(WipDefinedSystem, TheDefinedFlowIsWalkedFromTheCachesAndFromTheLibrary)
{
    Logon("FIPWIP");
    RunThePath();
    Logoff();
    constexpr ULONG kLight = 1;
    Logon("FIPWIP", kLight);
    RunThePath();
}

// A basket deleted after the session read it takes no item: a session that
// still caches it hears so from the library server, one without caches from
// its own search, and neither leaves a workslip or an entry event behind.
TEST_P(WipDefinedSystem, AnAddIntoABasketDeletedSinceTheLogonFails)
{
    Logon("FIPWIP");
    std::string later = NewWorkBasket("Later");
    ASSERT_EQ(later.size(), 16u) << system_.Logs();
    Logoff();
    const auto cached = [&] {
        const QX3SESSION *s = Session();
        for (USHORT i = 0; s->pWBCacheInfo && i < s->usNumWorkBaskets; ++i)
            if (later == s->pWBCacheInfo[i].szWBItemID)
                return true;
        return false;
    };
    constexpr ULONG kLight = 1;
    const struct {
        const char *what;
        ULONG logon;
        bool cached;
    } cases[] = {{"the session caches the basket", 0, true}, {"the session has no caches", kLight, false}};
    bool deleted = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Logon("FIPWIP", c.logon);
        ASSERT_EQ(cached(), c.cached);
        RCSTRUCT rc{};
        if (!deleted) {
            ASSERT_EQ(Qx3DeleteWorkBasket(h, later.data(), nullptr, &rc), 0) << system_.Logs();
            deleted = true;
            ASSERT_EQ(cached(), c.cached) << "the delete leaves the session's cache as it was";
        }
        std::string doc = Create(FM_ITEMTYPE_DOCUMENT, Class());
        ASSERT_EQ(doc.size(), 16u);
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3AddWorkBasketItem(h, later.data(), doc.data(), 5, 0, nullptr, &rc), FM_RC_NOT_A_WORKBASKET)
            << system_.Logs();
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_NOT_A_WORKBASKET));
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
        const std::string of = " WHERE ITEMID = '" + doc + "'";
        EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTWIPITEMS" + of), 0);
        EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTEVENTS" + of), 0);
        // A basket that is there takes the item.
        rc = RCSTRUCT{};
        EXPECT_EQ(Qx3AddWorkBasketItem(h, first.data(), doc.data(), 5, 0, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTWIPITEMS" + of), 1);
        Logoff();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, WipDefinedSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, WipSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
