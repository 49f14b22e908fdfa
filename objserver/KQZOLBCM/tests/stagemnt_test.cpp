// The direct store through the real mount manager: a test mounter
// (MTMOUNTER) loads the fixed-disk device manager KQZOHDDM for drive E: of a
// fresh root, and this process attaches as a worker. The selection and the
// store find the mount manager's and the statements' entries by name.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbsms.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzomt.h"
#include "osdbtest.h"
#include "testmounter.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char *kServer = "STSRV";

class RealMounter : public OsDbTest {
protected:
    void SetUp() override
    {
        OsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(UseDatabaseByName("STDB"));

        int16_t dm = 0;
        ASSERT_NO_FATAL_FAILURE(AddDeviceManager("KQZOHDDM", "E", &dm));
        SMS_STGCLASS sc{};
        std::strcpy(sc.szName, "STCE");
        sc.lAttributes = SMS_STC_LOCAL;
        ASSERT_EQ(LbsInsertSMSStgClass(&sc), 0);
        ASSERT_EQ(LbsQuerySMSStgClassID("STCE", &classId), 0);
        ASSERT_EQ(LbsAssociateStgClsDevice(classId, dm), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);

        LabelDrive(root, 'E', "VOLE", "0000ABCD");
        ASSERT_NO_FATAL_FAILURE(mounter.Start(kServer, "STDB", root + "/notes"));
        ASSERT_NO_FATAL_FAILURE(BuildControl());
    }
    void TearDown() override
    {
        mounter.Stop();
        if (control)
            LbsDeallocateControl(control);
        OsDbTest::TearDown();
    }

    // One volume, VOLE, of unknown size (so it is queried), in one class.
    void BuildControl()
    {
        ASSERT_NO_FATAL_FAILURE(AllocateMountControl("STM", &control));
        volume = static_cast<LBS_VOLUME *>(LbsControlAlloc(control, sizeof(LBS_VOLUME)));
        cls = static_cast<LBS_STGCLASS *>(LbsControlAlloc(control, sizeof(LBS_STGCLASS)));
        auto *ref = static_cast<LBS_VOLREF *>(LbsControlAlloc(control, sizeof(LBS_VOLREF)));
        ASSERT_TRUE(volume && cls && ref);
        control->oVolumeTable = LbsCtlOffset(control, volume);
        control->ulVolumeCount = 1;
        volume->lVolumeId = 1;
        std::strcpy(volume->szLabel, "VOLE");
        volume->usStgClassId = static_cast<uint16_t>(classId);
        volume->chStatus = LBS_VOL_ASSIGNED;
        volume->usBuckets = 2;
        cls->usStgClassId = static_cast<uint16_t>(classId);
        std::strcpy(cls->szName, "STCE");
        ASSERT_EQ(DosCreateMutexSem(nullptr, &cls->hmtx, DC_SEM_SHARED, 0), NO_ERROR);
        cls->ulVolumeCount = 1;
        cls->oVolumeRefs = LbsCtlOffset(control, ref);
        *ref = LBS_VOLREF{1, 0, 0, LBS_VOL_ASSIGNED};
    }

    int16_t classId = 0;
    TestMounter mounter;
    LBS_CONTROL *control = nullptr;
    LBS_VOLUME *volume = nullptr;
    LBS_STGCLASS *cls = nullptr;
};

TEST_P(RealMounter, DirectStoresMountTheFixedDiskAndTakeItsBucketsInTurn)
{
    LBS_OBJECTROW object{};
    std::strcpy(object.szObjectName, "DOC.PART.1");
    object.sCollectionId = 1;
    object.dSize = 45;
    const std::string data(45, 'd');
    char first[LBS_MAX_PATH + 1], second[LBS_MAX_PATH + 1];
    ASSERT_EQ(LbsStoreObjectDirect(&object, control, 0, 0, mounter.area(), cls, 1, data.data(), 45, first), 0);
    EXPECT_EQ(object.lPathId, 0);
    // The sizes the device manager reported (the host's disk, which others
    // share: only their presence is certain; the fall by each part is tested
    // with the stand-in).
    EXPECT_GT(volume->dSize, 0.0);
    EXPECT_GT(volume->dFreeSpace, 0.0);
    EXPECT_EQ(volume->ulSerial, 0xABCDu);
    ASSERT_EQ(LbsStoreObjectDirect(&object, control, 0, 0, mounter.area(), cls, 1, data.data(), 45, second), 0);
    EXPECT_EQ(object.lPathId, 1);
    EXPECT_EQ(std::string(first, 16), "E:\\OBJ\\00001\\00\\");
    EXPECT_EQ(std::string(second, 16), "E:\\OBJ\\00001\\01\\");
    for (const char *p : {first, second}) {
        std::string host = root + "/DRIVES/E" + std::string(p + 2);
        std::replace(host.begin(), host.end(), '\\', '/');
        std::ifstream in(host);
        std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read, data) << host;
    }
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0) << "every mount was dismounted";
}

INSTANTIATE_TEST_SUITE_P(Backends, RealMounter, KQZ_DB_BACKENDS, BackendName);

} // namespace
