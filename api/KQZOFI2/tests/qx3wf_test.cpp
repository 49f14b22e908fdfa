// The work-basket and work-flow entries over test calls bound in place of
// the operations: the code of each required pointer left null, a session
// that is not one, and what each hands its operation in its block.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmwf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

namespace {

struct Seen {
    int runs = 0;
    std::string call;
    char *pWbIds = nullptr;
    WFINFOSTRUCT *pwfInfo = nullptr;
    BOOL32 fItemCount = 0;
};
Seen g_seen;

// What an operation's block tells, beyond that it ran.
template <typename Block>
void Look(Block &)
{
}
void Look(CREATEWORKFLOWDATA &b)
{
    g_seen.pWbIds = b.pWbIds;
    g_seen.pwfInfo = b.pwfInfo;
}
void Look(GETWORKFLOWINFODATA &b)
{
    g_seen.fItemCount = b.fItemCount;
}

// The operation that an entry dispatches to, known by its block.
template <typename Block>
USHORT Fake(void *p)
{
    auto &b = *static_cast<Block *>(p);
    EXPECT_EQ(b.cbStruct, sizeof(Block));
    ++g_seen.runs;
    g_seen.call = typeid(Block).name();
    Look(b);
    b.pRC->ulRC = 0;
    return 0;
}

struct Bound {
    const char *name;
    PFNFMIMPL pfn;
};
const Bound kFakes[] = {
    {"CreateWorkBasket", Fake<CREATEWORKBASKETDATA>},   {"ModifyWorkBasket", Fake<MODIFYWORKBASKETDATA>},
    {"DeleteWorkBasket", Fake<DELETEWORKBASKETDATA>},   {"ListWorkBaskets", Fake<LISTWORKBASKETDATA>},
    {"GetWorkBasketInfo", Fake<GETWORKBASKETINFODATA>}, {"CreateWorkFlow", Fake<CREATEWORKFLOWDATA>},
    {"ModifyWorkFlow", Fake<MODIFYWORKFLOWDATA>},       {"DeleteWorkFlow", Fake<DELETEWORKFLOWDATA>},
    {"ListWorkFlows", Fake<LISTWORKFLOWSDATA>},         {"GetWorkFlowInfo", Fake<GETWORKFLOWINFODATA>},
};

class WfEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Bound &b : kFakes)
            ASSERT_EQ(FmRegisterFunction(b.name, b.pfn), 0);
        // A handle of a further platform: no library session is opened for it.
        std::memcpy(handle.pszPlatformType, "DUX", 4);
        handle.pPlatsession = &platform;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        g_seen = Seen{};
        std::strcpy(id, "ITEM000000000001");
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
    }
    void TearDown() override
    {
        FmRetireHandle(&handle);
        for (const Bound &b : kFakes)
            (void)FmRegisterFunction(b.name, nullptr);
    }

    QX3SESSION platform{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    RCSTRUCT rc{};
    char id[FM_ITEMID_SIZE] = {};
    WORKBASKETINFOSTRUCT wb{};
    WFINFOSTRUCT wf{};
};

// Each entry with its pointers as given, on a session.
using Entry = std::function<LONG(SIMSESSION *, RCSTRUCT *)>;

TEST_F(WfEntries, ARequiredPointerLeftNullGivesItsCodeAndABadSessionGives6080)
{
    struct Case {
        const char *what;
        const char *block; // of the operation it dispatches to
        Entry good;
        Entry null;
        USHORT code;
    };
    const Case cases[] = {
        {"CreateWorkBasket record", typeid(CREATEWORKBASKETDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateWorkBasket(h, &wb, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateWorkBasket(h, nullptr, nullptr, r); }, FM_RC_BAD_WB_RECORD},
        {"ModifyWorkBasket id", typeid(MODIFYWORKBASKETDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkBasket(h, id, &wb, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkBasket(h, nullptr, &wb, nullptr, r); },
         FM_RC_BAD_WB_ID_ARG},
        {"ModifyWorkBasket record", typeid(MODIFYWORKBASKETDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkBasket(h, id, &wb, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkBasket(h, id, nullptr, nullptr, r); },
         FM_RC_BAD_WB_RECORD},
        {"DeleteWorkBasket id", typeid(DELETEWORKBASKETDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteWorkBasket(h, id, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteWorkBasket(h, nullptr, nullptr, r); }, FM_RC_BAD_WB_ID_ARG},
        {"GetWorkBasketInfo id", typeid(GETWORKBASKETINFODATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkBasketInfo(h, id, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkBasketInfo(h, nullptr, nullptr, r); }, FM_RC_BAD_WB_ID_ARG},
        {"CreateWorkFlow record", typeid(CREATEWORKFLOWDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateWorkFlow(h, &wf, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateWorkFlow(h, nullptr, nullptr, r); }, FM_RC_BAD_WF_RECORD},
        {"ModifyWorkFlow id", typeid(MODIFYWORKFLOWDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkFlow(h, id, &wf, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkFlow(h, nullptr, &wf, nullptr, r); },
         FM_RC_BAD_WF_ID_ARG},
        {"ModifyWorkFlow record", typeid(MODIFYWORKFLOWDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkFlow(h, id, &wf, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkFlow(h, id, nullptr, nullptr, r); },
         FM_RC_BAD_WF_RECORD},
        {"DeleteWorkFlow id", typeid(DELETEWORKFLOWDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteWorkFlow(h, id, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteWorkFlow(h, nullptr, nullptr, r); }, FM_RC_BAD_WF_ID_ARG},
        {"GetWorkFlowInfo id", typeid(GETWORKFLOWINFODATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkFlowInfo(h, id, 0, nullptr, r); },
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkFlowInfo(h, nullptr, 0, nullptr, r); },
         FM_RC_BAD_ITEM_ID_ARG},
        {"ListWorkBaskets", typeid(LISTWORKBASKETDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ListWorkBaskets(h, nullptr, r); }, nullptr, 0},
        {"ListWorkFlows", typeid(LISTWORKFLOWSDATA).name(),
         [&](SIMSESSION *h, RCSTRUCT *r) { return Qx3ListWorkFlows(h, nullptr, r); }, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_seen = Seen{};
        EXPECT_EQ(c.good(&handle, &rc), 0);
        EXPECT_EQ(g_seen.runs, 1);
        EXPECT_EQ(g_seen.call, c.block);
        if (c.null) {
            EXPECT_EQ(c.null(&handle, &rc), c.code);
            EXPECT_EQ(rc.ulRC, c.code);
            EXPECT_EQ(g_seen.runs, 1) << "refused before its operation";
        }
        // A handle that is none: the results cleared, nothing else touched.
        SIMSESSION none{};
        RCSTRUCT bad{};
        bad.usParam = 1;
        bad.ulParam1 = bad.ulParam2 = 7;
        bad.ulExtRC = 5;
        EXPECT_EQ(c.good(&none, &bad), FM_RC_BAD_SESSION);
        EXPECT_EQ(bad.ulRC, FM_RC_BAD_SESSION);
        EXPECT_EQ(bad.usParam, 0);
        EXPECT_EQ(bad.ulParam1, 0u);
        EXPECT_EQ(bad.ulParam2, 0u);
        EXPECT_EQ(bad.ulExtRC, 5u);
        EXPECT_EQ(g_seen.runs, 1);
    }
}

TEST_F(WfEntries, CreateWorkFlowHandsTheRecordsBasketsBesideItAndGetWorkFlowInfoTheCountFlag)
{
    char ids[2 * FM_ITEMID_SIZE] = "WB00000000000001";
    wf.pWbIds = ids;
    wf.usNbrWbIds = 2;
    ASSERT_EQ(Qx3CreateWorkFlow(&handle, &wf, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.pWbIds, ids);
    // Counted but not given: the operation answers for it.
    wf.pWbIds = nullptr;
    ASSERT_EQ(Qx3CreateWorkFlow(&handle, &wf, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.pWbIds, nullptr);
    EXPECT_EQ(g_seen.runs, 2);

    ASSERT_EQ(Qx3GetWorkFlowInfo(&handle, id, 1, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.fItemCount, 1u);
    ASSERT_EQ(Qx3GetWorkFlowInfo(&handle, id, 0, nullptr, &rc), 0);
    EXPECT_EQ(g_seen.fItemCount, 0u);
}

} // namespace
