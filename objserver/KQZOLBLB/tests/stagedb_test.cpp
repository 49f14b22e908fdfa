// Volume selection over a control block loaded from the object-server
// database, on both backends: the mount manager is a stand-in that reports
// every volume offline, and the overflow assignment goes through the
// statement library, which the selection finds by name.
#include "ctlload_test.h"

#include "kqzdevmgr.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzomt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int g_mounts = 0;

// Every volume is known to the mount manager but not in a drive it can use.
uint16_t OfflineQuery(uint16_t, MNT_VOLKEY *, MNT_VOLINFO *pInfos, uint32_t, MNT_RESULT *pResult)
{
    kqz::devmgr::VolInfo info;
    info.state = 1;
    kqz::devmgr::EncodeVolInfo(info, pInfos);
    pResult->ulRC = 0;
    return 0;
}

// Mounts on a drive that does not exist, so nothing can be written there.
uint16_t MountNowhere(MNT_CLIENTAREA *, const char *, uint32_t, uint16_t, uint32_t, MNT_VOLKEY *, MNT_VOLINFO *pInfo,
                      uint16_t *pusMountId)
{
    ++g_mounts;
    kqz::devmgr::VolInfo info;
    info.state = MNT_VOLSTATE_MOUNTED;
    info.location = "Q:";
    kqz::devmgr::EncodeVolInfo(info, pInfo);
    *pusMountId = 1;
    return 0;
}

uint16_t Dismount(uint16_t)
{
    return 0;
}

class StageDb : public CtlDbTest {
protected:
    void SetUp() override
    {
        CtlDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(Load(), 0u);
        // Only the mount manager is a stand-in: the statements are the library's.
        const LBS_VOLSERVICES services{OfflineQuery, MountNowhere, Dismount, nullptr, nullptr, nullptr};
        LbsSetVolumeServices(&services);
        g_mounts = 0;
    }
    void TearDown() override
    {
        LbsSetVolumeServices(nullptr);
        CtlDbTest::TearDown();
    }
    LBS_STGCLASS *Class5() const
    {
        LBS_STGGROUP *g = LbsStgGroupTable(control);
        return LbsFindStorageClassByID(5, g->usStgClassCount, LbsStgClasses(control, g), LBS_STC_ANY);
    }
    // Whether the volume's row holds the status.
    static bool Has(int volume, char status)
    {
        return Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_VOLUMEID = " + std::to_string(volume) +
                      " AND VOL_STATUS = '" + std::string(1, status) + "'") == 1;
    }
};

TEST_P(StageDb, AnOfflineOverflowVolumeIsAssignedInTheDatabaseAndUndoneWhenTheStoreFails)
{
    LBS_STGCLASS *cls = Class5();
    ASSERT_NE(cls, nullptr);
    LBS_OBJECTROW object{};
    std::strcpy(object.szObjectName, "DOC.PART.1");
    object.sCollectionId = 1;
    object.dSize = 1000;

    // VOL10 and VOL30 are assigned but offline; VOL20, the overflow volume,
    // is taken in the second pass and assigned (it belongs to the group already).
    LBS_VOLREF *cursor = nullptr;
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    ASSERT_EQ(LbsSelectVolumeForStore(&object, control, 0, 0, cls, 1, &cursor, &chosen, &overflow), 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(V(chosen->lVolumeId), 20);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(V(chosen->chStatus), 'A');
    EXPECT_EQ(V(cursor->chStatus), LBS_REF_ASSIGNED);
    EXPECT_TRUE(Has(20, 'A'));
    LbsCompleteOverflowAssignment(control, cls, cursor, chosen, 'O');

    // The direct store takes it the same way, cannot write, and undoes the
    // assignment in the cache and in the database.
    char path[LBS_MAX_PATH + 1];
    MNT_CLIENTAREA area{};
    EXPECT_NE(LbsStoreObjectDirect(&object, control, 0, 0, &area, cls, 1, std::string(1000, 'z').data(), 1000, path),
              0);
    EXPECT_EQ(g_mounts, 1);
    EXPECT_EQ(V(chosen->chStatus), 'O');
    EXPECT_EQ(V(cursor->chStatus), 'O');
    EXPECT_TRUE(Has(20, 'O'));
    EXPECT_TRUE(Has(10, 'A'));
}

INSTANTIATE_TEST_SUITE_P(Backends, StageDb, KQZ_DB_BACKENDS, BackendName);

} // namespace
