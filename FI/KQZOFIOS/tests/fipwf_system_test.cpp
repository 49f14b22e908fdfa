// Work baskets and work flows through the public entries against the real
// servers of the test kit, on SQLite and PostgreSQL: two baskets and a flow of
// them defined, seen by the session's caches only after a new logon, read the
// same from the caches and from the library server (a light session),
// changed, refused where a listed basket is none, and deleted again.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmwf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kAccessList = "All Privileges";
constexpr ULONG kLight = 1;

class WfSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.indexClass = false;
        SystemTest::SetUp();
    }
    void Logon(ULONG fSession = 0) { LogonSystemTest::Logon("FIPWF", fSession); }
    std::string Taken(const RCSTRUCT &rc)
    {
        auto *id = reinterpret_cast<char *>(rc.ulParam1);
        std::string text = id ? id : "";
        if (id)
            Free(rc.ulParam1);
        return text;
    }
    std::string CreateBasket(const char *name, USHORT usLimit)
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::strcpy(wb.szWorkBasketName, name);
        std::strcpy(wb.chAccessListName, kAccessList);
        wb.usWBLoadLimit = usLimit;
        wb.bRemoveAfterIndex = 1;
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkBasket(h, &wb, nullptr, &rc), 0) << system_.Logs();
        EXPECT_EQ(rc.usParam, 1);
        return Taken(rc);
    }
    USHORT CreateFlow(const char *name, const std::vector<std::string> &baskets, std::string *pId)
    {
        std::vector<char> ids(baskets.size() * FM_ITEMID_SIZE + 1, '\0');
        for (size_t i = 0; i < baskets.size(); ++i)
            std::memcpy(ids.data() + i * FM_ITEMID_SIZE, baskets[i].c_str(), FM_ITEMID_SIZE - 1);
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::strcpy(wf.szWorkFlowName, name);
        std::strcpy(wf.chAccessListName, kAccessList);
        wf.cmdHistoryLogDisposition = 2;
        wf.usNbrWbIds = static_cast<USHORT>(baskets.size());
        wf.pWbIds = baskets.empty() ? nullptr : ids.data();
        RCSTRUCT rc{};
        const auto code = static_cast<USHORT>(Qx3CreateWorkFlow(h, &wf, nullptr, &rc));
        *pId = Taken(rc);
        return code;
    }
    // Whether the definition item is named by its prefix and its own id.
    bool NamedById(const char *pszPrefix, const std::string &id) const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE ITEMID = '" + id + "' AND ITEMNAME = '" +
                                     pszPrefix + id + "'") == 1;
    }
    std::vector<std::string> List(bool fFlows)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(fFlows ? Qx3ListWorkFlows(h, nullptr, &rc) : Qx3ListWorkBaskets(h, nullptr, &rc), 0);
        EXPECT_EQ(rc.usParam, 1);
        std::vector<std::string> out;
        auto *list = reinterpret_cast<WFLISTSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; list && i < rc.ulParam2; ++i)
            out.push_back(std::string(list[i].itemidWF) + "=" + list[i].szWorkFlowName);
        if (list)
            Free(rc.ulParam1);
        std::sort(out.begin(), out.end());
        return out;
    }
    USHORT Basket(const std::string &id, WORKBASKETINFOSTRUCT *out)
    {
        RCSTRUCT rc{};
        char buf[FM_ITEMID_SIZE];
        std::strcpy(buf, id.c_str());
        const auto code = static_cast<USHORT>(Qx3GetWorkBasketInfo(h, buf, nullptr, &rc));
        if (code == 0) {
            *out = *reinterpret_cast<WORKBASKETINFOSTRUCT *>(rc.ulParam1);
            Free(rc.ulParam1);
        }
        return code;
    }
    USHORT Flow(const std::string &id, bool fCount, WFINFOSTRUCT *out, std::vector<std::string> *baskets)
    {
        RCSTRUCT rc{};
        char buf[FM_ITEMID_SIZE];
        std::strcpy(buf, id.c_str());
        const auto code = static_cast<USHORT>(Qx3GetWorkFlowInfo(h, buf, fCount ? 1 : 0, nullptr, &rc));
        if (code != 0)
            return code;
        auto *wf = reinterpret_cast<WFINFOSTRUCT *>(rc.ulParam1);
        *out = *wf;
        baskets->clear();
        for (USHORT i = 0; i < wf->usNbrWbIds; ++i)
            baskets->emplace_back(wf->pWbIds + i * FM_ITEMID_SIZE);
        if (wf->pWbIds)
            Free(reinterpret_cast<uintptr_t>(wf->pWbIds));
        Free(rc.ulParam1);
        out->pWbIds = nullptr;
        return code;
    }
    static bool PrivilegeString(const char *psz)
    {
        const std::string p(psz);
        return p.size() == FM_WF_PRIVSTRING_SIZE - 1 && p.find_first_not_of("01") == std::string::npos;
    }
};

TEST_P(WfSystem, DefinitionsAreReadTheSameFromTheCachesAndTheLibraryAndGoAgain)
{
    Logon();
    const std::string a = CreateBasket("Intake", 0xFFFF);
    const std::string b = CreateBasket("Review", 20);
    ASSERT_EQ(a.size(), 16u);
    ASSERT_EQ(b.size(), 16u);
    EXPECT_TRUE(NamedById("KQZ$WB", a));
    // The flow runs from the later basket to the earlier one, so that its
    // order is not the order of the ids.
    std::string flow;
    ASSERT_EQ(CreateFlow("Claims", {b, a}, &flow), 0) << system_.Logs();
    EXPECT_TRUE(NamedById("KQZ$WF", flow));
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTLINKS WHERE PARENTITEMID = '" + flow + "'"), 2);

    // The caches of this session were built before.
    WORKBASKETINFOSTRUCT wb{};
    EXPECT_EQ(Basket(a, &wb), FM_RC_WB_UNKNOWN);
    EXPECT_TRUE(List(false).empty());

    // Listed, named as they were created, and the same from either path.
    Logoff();
    std::vector<WORKBASKETINFOSTRUCT> basketReads;
    std::vector<WFINFOSTRUCT> flowReads;
    for (ULONG fSession : {ULONG{0}, kLight}) {
        SCOPED_TRACE(fSession == kLight ? "light" : "cached");
        Logon(fSession);
        EXPECT_EQ(List(false), (std::vector<std::string>{std::min(a + "=Intake", b + "=Review"),
                                                         std::max(a + "=Intake", b + "=Review")}));
        EXPECT_EQ(List(true), std::vector<std::string>{flow + "=Claims"});
        ASSERT_EQ(Basket(b, &wb), 0);
        EXPECT_STREQ(wb.szWorkBasketName, "Review");
        EXPECT_EQ(wb.usWBLoadLimit, 20);
        EXPECT_EQ(wb.bRemoveAfterIndex, 1u);
        EXPECT_STREQ(wb.szWBUsrFun, "");
        EXPECT_TRUE(PrivilegeString(wb.szWorkBasketPrivString));
        basketReads.push_back(wb);
        EXPECT_EQ(Basket(flow, &wb), FM_RC_WB_UNKNOWN) << "a flow is no basket";

        WFINFOSTRUCT wf{};
        std::vector<std::string> baskets;
        ASSERT_EQ(Flow(flow, true, &wf, &baskets), 0) << system_.Logs();
        EXPECT_STREQ(wf.szWorkFlowName, "Claims");
        EXPECT_EQ(wf.cmdHistoryLogDisposition, 2);
        EXPECT_EQ(wf.usNbrItemsinWf, 0);
        EXPECT_TRUE(PrivilegeString(wf.szWorkFlowPrivString));
        if (fSession == kLight) {
            EXPECT_EQ(baskets, (std::vector<std::string>{b, a})) << "in flow order";
            EXPECT_STREQ(wb.chAccessListName, kAccessList);
            EXPECT_STREQ(wf.chAccessListName, kAccessList);
        }
        flowReads.push_back(wf);
        Logoff();
    }
    // The access-list names of the caches are the logon's to fill; the rest
    // of the records agree byte for byte.
    for (WORKBASKETINFOSTRUCT &r : basketReads)
        std::memset(r.chAccessListName, 0, sizeof r.chAccessListName);
    EXPECT_EQ(std::memcmp(&basketReads[0], &basketReads[1], sizeof wb), 0);
    EXPECT_STREQ(flowReads[0].szWorkFlowPrivString, flowReads[1].szWorkFlowPrivString);

    // Changes reach the library server at once.
    Logon(kLight);
    WORKBASKETINFOSTRUCT changed = basketReads[1];
    std::strcpy(changed.szWorkBasketName, "Second review");
    changed.usWBLoadLimit = 5;
    char id[FM_ITEMID_SIZE];
    std::strcpy(id, b.c_str());
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ModifyWorkBasket(h, id, &changed, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Basket(b, &wb), 0);
    EXPECT_STREQ(wb.szWorkBasketName, "Second review");
    EXPECT_EQ(wb.usWBLoadLimit, 5);

    WFINFOSTRUCT wf = flowReads[1];
    wf.cmdHistoryLogDisposition = 1;
    std::strcpy(wf.szWorkFlowName, "Claims again");
    std::strcpy(id, flow.c_str());
    ASSERT_EQ(Qx3ModifyWorkFlow(h, id, &wf, nullptr, &rc), 0) << system_.Logs();
    std::vector<std::string> baskets;
    ASSERT_EQ(Flow(flow, false, &wf, &baskets), 0);
    EXPECT_STREQ(wf.szWorkFlowName, "Claims again");
    EXPECT_EQ(wf.cmdHistoryLogDisposition, 1);
    EXPECT_EQ(baskets, (std::vector<std::string>{b, a}));

    // A flow that names an item of another kind among its baskets.
    std::string none;
    EXPECT_EQ(CreateFlow("Wrong", {a, flow}, &none), FM_RC_NOT_A_WORKBASKET);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(List(true).size(), 1u) << "nothing created";

    // Deleted again: the flow first, then its baskets.
    ASSERT_EQ(Qx3DeleteWorkFlow(h, id, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Flow(flow, false, &wf, &baskets), FM_RC_WF_UNKNOWN);
    EXPECT_EQ(Qx3DeleteWorkFlow(h, id, nullptr, &rc), FM_RC_WF_UNKNOWN);
    for (const std::string &basket : {a, b}) {
        std::strcpy(id, basket.c_str());
        EXPECT_EQ(Qx3DeleteWorkBasket(h, id, nullptr, &rc), 0) << system_.Logs();
    }
    EXPECT_TRUE(List(false).empty());
    EXPECT_TRUE(List(true).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, WfSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
