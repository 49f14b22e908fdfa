// The storage-management definitions on a fresh object-server database: their
// refusals change nothing and leave no unit of work open.
#include "smstest.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace kqz::sql;

namespace {

class SmsDefTest : public SmsTest {
protected:
    // Every statement function ends the unit of work it began.
    static uint16_t Ended(uint16_t rc)
    {
        EXPECT_FALSE(InUnitOfWork());
        return rc;
    }

    SMS_STGCLASS Class(const char *name, int32_t attributes = 0) const
    {
        SMS_STGCLASS c{};
        std::strcpy(c.szName, name);
        c.lAttributes = attributes;
        return c;
    }

    int16_t MakeClass(const char *name, int32_t attributes = 0, bool in_group = true)
    {
        SMS_STGCLASS c = Class(name, attributes);
        if (attributes & SMS_STC_REMOTE)
            c.sServerID = 1;
        EXPECT_EQ(LbsInsertSMSStgClass(&c), 0);
        int16_t id = 0;
        EXPECT_EQ(LbsQuerySMSStgClassID(name, &id), 0);
        if (in_group) {
            EXPECT_EQ(LbsAssociateStgGrpStgCls(group, id), 0);
        }
        return id;
    }

    static SMS_TRANSDEF Trans(const char *cls, int32_t days = 10)
    {
        SMS_TRANSDEF t{};
        std::strcpy(t.szStgClassName, cls);
        t.lDays = days;
        return t;
    }

    static SMS_MGTCLASS Mgt(const char *name)
    {
        SMS_MGTCLASS m{};
        std::strcpy(m.szName, name);
        m.lDays = 30;
        return m;
    }

    static SMS_COLLECTION Coll(const char *name, int16_t grp, int16_t mgt)
    {
        SMS_COLLECTION c{};
        std::strcpy(c.szName, name);
        c.sStgGroupID = grp;
        c.sMgtClassID = mgt;
        return c;
    }

    static SMS_CONTROL Control(const char *id)
    {
        SMS_CONTROL c{};
        std::strcpy(c.szConfigID, id);
        std::strcpy(c.szText, "test configuration");
        c.sNumProcessors = 2;
        c.lMountTimeout = 60000;
        c.sDestageInterval = 5;
        c.sBatchSize = 10;
        c.sLimit2 = 10;
        c.sPercent = 50;
        for (auto &d : c.aDays) {
            std::strcpy(d.szTime, "0100");
            d.sDuration = 60;
        }
        return c;
    }

    int16_t MgtId(const char *name)
    {
        int16_t id = 0;
        EXPECT_EQ(LbsQuerySMSMgtClassID(name, &id), 0);
        return id;
    }
};

TEST_P(SmsDefTest, CreatingAnExistingNameChangesNothing)
{
    DefineBasics();
    SMS_TRANSDEF t = Trans("LOCAL1");
    SMS_MGTCLASS m = Mgt("MGT1");
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, &t, 1), 0);
    SMS_COLLECTION c = Coll("COLL1", group, MgtId("MGT1"));
    ASSERT_EQ(LbsInsertSMSCollection(&c), 0);
    SMS_DEVMGR d{};
    std::strcpy(d.szModule, "KQZOHDDM");
    ASSERT_EQ(LbsInsertSMSDevMgr(&d), 0);
    SMS_CONTROL ctl = Control("CONFIG1");
    ASSERT_EQ(LbsInsertSMSControl(&ctl), 0);
    SMS_SERVER lib{}, obs{};
    std::strcpy(lib.szName, "LIBSRV");
    std::strcpy(obs.szName, "OBJSRV2");
    ASSERT_EQ(LbsInsertLibServer(&lib), 0);
    ASSERT_EQ(LbsInsertObjServer(&obs), 0);
    SMS_LOGON logon{};
    std::strcpy(logon.szUserID, "PATRON");
    std::strcpy(logon.szPassword, "SECRET1");
    logon.sLibServerID = 1;
    ASSERT_EQ(LbsInsertLibPatron(&logon), 0);

    SMS_STGGROUP g{};
    std::strcpy(g.szName, "GROUP1");
    SMS_STGCLASS cls2 = Class("LOCAL1", 2);
    cls2.sServerID = 1;
    SMS_VOLUME v{};
    std::strcpy(v.szLabel, "VOL1");
    v.sStgClassID = cls;
    v.chStatus = 'U';
    SMS_TRANSDEF t2 = Trans("LOCAL1", 99);
    SMS_MGTCLASS m2 = Mgt("MGT1");
    m2.lDays = 1;
    SMS_LOGON logon2 = logon;
    std::strcpy(logon2.szPassword, "OTHER");
    struct Case {
        const char *what;
        std::function<uint16_t()> create;
        const char *count;
    } cases[] = {
        {"storage group", [&] { return LbsInsertSMSStgGroup(&g); }, "SELECT COUNT(*) FROM BASE_STGGROUP"},
        {"storage class", [&] { return LbsInsertSMSStgClass(&cls2); }, "SELECT COUNT(*) FROM BASE_STORAGECLASS"},
        {"volume", [&] { return LbsInsertSMSVolume(&v); }, "SELECT COUNT(*) FROM BASE_VOLUMES"},
        {"management class", [&] { return LbsInsertSMSMgtClass(&m2, &t2, 1); },
         "SELECT SUM(MGC_DAYS) + COUNT(*) FROM BASE_MGTCLASS"},
        {"transitions", [&] { return LbsInsertSMSMgtClass(&m2, &t2, 1); }, "SELECT SUM(TRN_DAYS) FROM BASE_MGTTRANS"},
        {"collection", [&] { return LbsInsertSMSCollection(&c); }, "SELECT COUNT(*) FROM BASE_COLLECTIONS"},
        {"device manager", [&] { return LbsInsertSMSDevMgr(&d); }, "SELECT COUNT(*) FROM BASE_DEVMGR"},
        {"configuration", [&] { return LbsInsertSMSControl(&ctl); }, "SELECT COUNT(*) FROM BASE_CONTROL"},
        {"library server", [&] { return LbsInsertLibServer(&lib); }, "SELECT COUNT(*) FROM BASE_LIBSERVERS"},
        {"object server", [&] { return LbsInsertObjServer(&obs); }, "SELECT COUNT(*) FROM BASE_OBJSERVERS"},
        {"library patron", [&] { return LbsInsertLibPatron(&logon2); }, "SELECT COUNT(*) FROM BASE_LIBPATRON"},
    };
    for (const Case &k : cases) {
        long before = Scalar(k.count);
        EXPECT_EQ(Ended(k.create()), SMS_RC_DUPLICATE_NAME) << k.what;
        EXPECT_EQ(Scalar(k.count), before) << k.what;
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_LIBPATRON WHERE LPT_PASSWD = 'SECRET1'"), 1);

    // Taking another entity's name in a change is refused too.
    std::strcpy(v.szLabel, "VOL2");
    v.chStatus = 'U';
    ASSERT_EQ(LbsInsertSMSVolume(&v), 0);
    v.chStatus = 'A';
    std::strcpy(v.szLabel, "VOL1");
    EXPECT_EQ(Ended(LbsUpdateSMSVolume(&v, "VOL1")), 0);
    EXPECT_EQ(Ended(LbsUpdateSMSVolume(&v, "VOL2")), SMS_RC_STATUS_UNASSIGNED);
    v.chStatus = 'U';
    EXPECT_EQ(Ended(LbsUpdateSMSVolume(&v, "VOL2")), SMS_RC_DUPLICATE_NAME);
    SMS_DEVMGR d2 = d;
    std::strcpy(d2.szModule, "OTHERDM");
    ASSERT_EQ(LbsInsertSMSDevMgr(&d2), 0);
    EXPECT_EQ(Ended(LbsUpdateSMSDevMgr(&d, "OTHERDM")), SMS_RC_DUPLICATE_NAME);
    SMS_STGGROUP g2{};
    std::strcpy(g2.szName, "GROUP2");
    ASSERT_EQ(LbsInsertSMSStgGroup(&g2), 0);
    EXPECT_EQ(Ended(LbsUpdateSMSStgGroup(&g, "GROUP2")), SMS_RC_DUPLICATE_NAME);
    SMS_SERVER lib2 = lib;
    std::strcpy(lib2.szName, "LIBSRV2");
    ASSERT_EQ(LbsInsertLibServer(&lib2), 0);
    EXPECT_EQ(Ended(LbsUpdateLibServer(&lib, "LIBSRV2")), SMS_RC_DB_ERROR);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_LIBSERVERS WHERE LSV_NAME = 'LIBSRV'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_LABEL = 'VOL1'"), 1);
}

TEST_P(SmsDefTest, CollectionMustKeepItsTransitionsInItsGroup)
{
    DefineBasics();
    MakeClass("OUTSIDE1", 0, false);
    MakeClass("OUTSIDE2", 0, false);
    SMS_TRANSDEF t[] = {Trans("LOCAL1"), Trans("OUTSIDE1"), Trans("OUTSIDE2")};
    SMS_MGTCLASS m = Mgt("WIDE");
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, t, 3), 0);
    SMS_MGTCLASS n = Mgt("NARROW");
    ASSERT_EQ(LbsInsertSMSMgtClass(&n, t, 1), 0);

    SMS_COLLECTION c = Coll("COLL1", group, MgtId("WIDE"));
    EXPECT_EQ(Ended(LbsInsertSMSCollection(&c)), SMS_RC_MIXED_GROUP);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_COLLECTIONS"), 0);
    auto reports = Problems(9939);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0][kPrbText].find("OUTSIDE1"), std::string::npos);
    EXPECT_NE(reports[1][kPrbText].find("OUTSIDE2"), std::string::npos);

    c.sMgtClassID = MgtId("NARROW");
    ASSERT_EQ(LbsInsertSMSCollection(&c), 0);
    SMS_COLLECTION wide = Coll("COLL2", group, MgtId("WIDE"));
    EXPECT_EQ(Ended(LbsUpdateSMSCollection(&wide, "COLL1")), SMS_RC_MIXED_GROUP);
    EXPECT_EQ(Problems(9939).back()[kPrbText], "Update SMS Collection");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_NAME = 'COLL1'"), 1);
}

TEST_P(SmsDefTest, EntitiesWithObjectsStay)
{
    DefineBasics();
    SMS_TRANSDEF t = Trans("LOCAL1");
    SMS_MGTCLASS m = Mgt("MGT1");
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, &t, 1), 0);
    SMS_COLLECTION c = Coll("COLL1", group, MgtId("MGT1"));
    ASSERT_EQ(LbsInsertSMSCollection(&c), 0);
    int16_t coll = 0;
    ASSERT_EQ(LbsQuerySMSCollectionID("COLL1", &coll), 0);
    AddObject("OBJ1", coll, MgtId("MGT1"), cls, volume);

    SMS_COLLECTION renamed = Coll("COLL9", group, MgtId("MGT1"));
    EXPECT_EQ(Ended(LbsUpdateSMSCollection(&renamed, "COLL1")), SMS_RC_IN_USE);
    EXPECT_EQ(Ended(LbsDeleteSMSCollection(&c)), SMS_RC_IN_USE);
    SMS_STGCLASS sc = Class("LOCAL1");
    EXPECT_EQ(Ended(LbsDeleteSMSStgClass(&sc)), SMS_RC_IN_USE);
    SMS_VOLUME v{};
    std::strcpy(v.szLabel, "VOL1");
    EXPECT_EQ(Ended(LbsDeleteSMSVolume(&v)), SMS_RC_IN_USE);
    EXPECT_EQ(Ended(LbsDeleteSMSMgtClass(&m)), SMS_RC_DEFAULT_MGTCLASS);
    EXPECT_EQ(Ended(LbsDisassociateStgGrpVolume(group, volume)), SMS_RC_IN_USE);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_NAME = 'COLL1'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STORAGECLASS"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES"), 1);

    // A management class that is nobody's default but still has objects stays too.
    SMS_COLLECTION other = Coll("COLL2", group, MgtId("MGT1"));
    ASSERT_EQ(LbsInsertSMSCollection(&other), 0);
    SMS_MGTCLASS m2 = Mgt("MGT2");
    ASSERT_EQ(LbsInsertSMSMgtClass(&m2, &t, 1), 0);
    AddObject("OBJ2", coll, MgtId("MGT2"), cls, 0);
    EXPECT_EQ(Ended(LbsDeleteSMSMgtClass(&m2)), SMS_RC_IN_USE);
    // A class whose objects were placed by its attributes keeps them.
    SMS_STGCLASS remote = Class("LOCAL1", SMS_STC_REMOTE);
    remote.sServerID = 1;
    EXPECT_EQ(Ended(LbsUpdateSMSStgClass(&remote, "LOCAL1")), SMS_RC_CLASS_ATTRIB_IN_USE);
    EXPECT_EQ(Scalar("SELECT STC_ATTRIBUTES FROM BASE_STORAGECLASS"), 1);
}

TEST_P(SmsDefTest, StillReferencedEntitiesAreRefused)
{
    DefineBasics();
    SMS_DEVMGR d{};
    std::strcpy(d.szModule, "KQZOHDDM");
    ASSERT_EQ(LbsInsertSMSDevMgr(&d), 0);
    int16_t dev = 0;
    ASSERT_EQ(LbsQuerySMSDevMgrID("KQZOHDDM", &dev), 0);
    ASSERT_EQ(LbsAssociateStgClsDevice(cls, dev), 0);
    EXPECT_EQ(Ended(LbsAssociateStgClsDevice(cls, dev)), SMS_RC_ALREADY_ASSOCIATED);
    EXPECT_EQ(Ended(LbsDeleteSMSDevMgr(&d)), SMS_RC_STILL_REFERENCED);
    auto reports = Problems(9981);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back()[kPrbText].find("still assocated SQL Code -532"), std::string::npos)
        << reports.back()[kPrbText];
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_DEVMGR"), 1);

    EXPECT_EQ(Ended(LbsDisassociateStgGrpStgCls(group, cls)), SMS_RC_STILL_REFERENCED);
    EXPECT_NE(Problems(9954).back()[kPrbText].find("1 Volumes still assocated"), std::string::npos);
    SMS_STGGROUP g{};
    std::strcpy(g.szName, "GROUP1");
    EXPECT_EQ(Ended(LbsDeleteSMSStgGroup(&g)), SMS_RC_STILL_REFERENCED);
    EXPECT_EQ(Ended(LbsDisassociateStgClsDevice(cls, dev)), 0);
    EXPECT_EQ(Ended(LbsDisassociateStgClsDevice(cls, dev)), SMS_RC_NOTHING_TO_DELETE);
    EXPECT_EQ(Ended(LbsDeleteSMSDevMgr(&d)), 0);
    EXPECT_EQ(Ended(LbsDeleteSMSDevMgr(&d)), SMS_RC_NOTHING_TO_DELETE);
}

TEST_P(SmsDefTest, ManagementClassTransitions)
{
    DefineBasics();
    MakeClass("LOCAL2");
    MakeClass("REMOTE1", SMS_STC_REMOTE);

    SMS_MGTCLASS m = Mgt("TWICE");
    SMS_TRANSDEF twice[] = {Trans("LOCAL1"), Trans("LOCAL2"), Trans("LOCAL1")};
    EXPECT_EQ(Ended(LbsInsertSMSMgtClass(&m, twice, 3)), SMS_RC_DUPLICATE_TRANSITION);
    auto dup = Problems(9712);
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(dup[0][kPrbInsert1], "TWICE");
    EXPECT_EQ(dup[0][kPrbInsert1 + 1], "LOCAL1");

    SMS_TRANSDEF remote_first[] = {Trans("REMOTE1"), Trans("LOCAL1")};
    SMS_TRANSDEF unknown[] = {Trans("LOCAL1"), Trans("NOSUCH")};
    m = Mgt("BAD");
    EXPECT_EQ(Ended(LbsInsertSMSMgtClass(&m, remote_first, 2)), SMS_RC_REMOTE_NOT_LAST);
    EXPECT_EQ(Ended(LbsInsertSMSMgtClass(&m, unknown, 2)), SMS_RC_NO_STGCLASS);
    EXPECT_NE(Problems(9877).back()[kPrbText].find("Invalid storage class = NOSUCH"), std::string::npos);
    // A class is there with all its transitions or not at all.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTCLASS"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTTRANS"), 0);

    SMS_TRANSDEF good[] = {Trans("LOCAL1", 5), Trans("LOCAL2", 6), Trans("REMOTE1", 7)};
    m = Mgt("GOOD");
    ASSERT_EQ(Ended(LbsInsertSMSMgtClass(&m, good, 3)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTTRANS WHERE TRN_SEQUENCE = 3 AND TRN_DAYS = 7"), 1);
    EXPECT_EQ(Scalar("SELECT MGC_VALUE FROM BASE_MGTCLASS"), 0);

    // A change that fails in its transitions keeps the class as it was.
    SMS_MGTCLASS changed = Mgt("GOOD2");
    EXPECT_EQ(Ended(LbsUpdateSMSMgtClass(&changed, "GOOD", remote_first, 2)), SMS_RC_DB_ERROR);
    EXPECT_EQ(Ended(LbsUpdateSMSMgtClass(&changed, "GOOD", twice, 3)), SMS_RC_DUPLICATE_TRANSITION);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTCLASS WHERE MGC_NAME = 'GOOD'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTTRANS"), 3);
    ASSERT_EQ(Ended(LbsUpdateSMSMgtClass(&changed, "GOOD", good, 2)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTTRANS"), 2);
    EXPECT_EQ(Ended(LbsUpdateSMSMgtClass(&changed, "GOOD", good, 2)), SMS_RC_NO_MGTCLASS);

    // A class without transition rows takes the order's transitions, and can be deleted.
    ASSERT_EQ(ExecuteImmediate("DELETE FROM BASE_MGTTRANS"), kOk);
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(Ended(LbsUpdateSMSMgtClass(&changed, "GOOD2", good, 3)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTTRANS"), 3);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM BASE_MGTTRANS"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Ended(LbsDeleteSMSMgtClass(&changed)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTCLASS"), 0);
    EXPECT_EQ(Ended(LbsDeleteSMSMgtClass(&changed)), SMS_RC_NO_MGTCLASS);
}

TEST_P(SmsDefTest, OnlyConfigurationIsDeletedOnlyWhenActive)
{
    SMS_CONTROL a = Control("CONFIGA"), b = Control("CONFIGB");
    ASSERT_EQ(LbsInsertSMSControl(&a), 0);
    EXPECT_EQ(Ended(LbsDeleteSMSControl(&a)), SMS_RC_LAST_CONFIGURATION);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CONTROL"), 1);
    ASSERT_EQ(ExecuteImmediate("UPDATE BASE_CONTROL SET CTL_ACTIVE = 'Y'"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Ended(LbsDeleteSMSControl(&a)), 0);
    EXPECT_EQ(Ended(LbsDeleteSMSControl(&a)), SMS_RC_NOTHING_TO_DELETE);

    ASSERT_EQ(LbsInsertSMSControl(&a), 0);
    ASSERT_EQ(LbsInsertSMSControl(&b), 0);
    EXPECT_EQ(Ended(LbsDeleteSMSControl(&b)), 0);
    EXPECT_EQ(Ended(LbsDeleteSMSControl(&a)), SMS_RC_LAST_CONFIGURATION);

    // A change keeps the active flag and writes the rest.
    SMS_CONTROL c = Control("CONFIGC");
    c.lMountTimeout = 45000;
    c.aDays[6].sDuration = 1440;
    ASSERT_EQ(Ended(LbsUpdateSMSControl(&c, "CONFIGA")), 0);
    EXPECT_EQ(Scalar("SELECT CTL_MOUNTTIMEOUT FROM BASE_CONTROL WHERE CTL_CONFIGID = 'CONFIGC'"), 45000);
    EXPECT_EQ(Scalar("SELECT CTL_SUNDURATION FROM BASE_CONTROL"), 1440);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_ACTIVE = 'N'"), 1);
    EXPECT_EQ(Ended(LbsUpdateSMSControl(&c, "CONFIGA")), SMS_RC_NOTHING_TO_UPDATE);
}

TEST_P(SmsDefTest, VolumeStatusFollowsItsGroups)
{
    DefineBasics();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_STATUS = 'A'"), 1);
    SMS_VOLUME v{};
    std::strcpy(v.szLabel, "VOL1");
    v.sStgClassID = cls;
    struct {
        char status;
        uint16_t in_group, in_none;
    } cases[] = {{'A', 0, SMS_RC_STATUS_UNASSIGNED},
                 {'F', 0, SMS_RC_STATUS_UNASSIGNED},
                 {'U', SMS_RC_STATUS_ASSIGNED, 0},
                 {'O', SMS_RC_STATUS_ASSIGNED, 0},
                 {'X', SMS_RC_STATUS_ASSIGNED, SMS_RC_STATUS_UNASSIGNED}};
    for (auto k : cases) {
        v.chStatus = k.status;
        EXPECT_EQ(Ended(LbsUpdateSMSVolume(&v, "VOL1")), k.in_group) << k.status;
    }
    ASSERT_EQ(Ended(LbsDisassociateStgGrpVolume(group, volume)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_STATUS = 'U'"), 1);
    EXPECT_EQ(Ended(LbsDisassociateStgGrpVolume(group, volume)), SMS_RC_NOTHING_TO_DELETE);
    for (auto k : cases) {
        v.chStatus = k.status;
        EXPECT_EQ(Ended(LbsUpdateSMSVolume(&v, "VOL1")), k.in_none) << k.status;
    }
    char status = 0;
    ASSERT_EQ(LbsProcessVolumeStatus(SMS_VOLSTATUS_READ, volume, &status), 0);
    EXPECT_EQ(status, 'O');
    EXPECT_EQ(LbsProcessVolumeStatus(SMS_VOLSTATUS_READ, volume + 1, &status), SMS_RC_NO_VOLUME);
    EXPECT_EQ(LbsProcessVolumeStatus(3, volume, &status), 0);
    SMS_VOLUME none{};
    std::strcpy(none.szLabel, "NOSUCH");
    EXPECT_EQ(Ended(LbsUpdateSMSVolume(&none, "NOSUCH")), SMS_RC_NO_VOLUME);
    EXPECT_EQ(Ended(LbsDeleteSMSVolume(&none)), SMS_RC_NO_VOLUME);
}

TEST_P(SmsDefTest, VolumeAssociation)
{
    DefineBasics();
    EXPECT_EQ(Ended(LbsAssociateStgGrpVolume(group, volume)), SMS_RC_ALREADY_ASSOCIATED);
    SMS_STGGROUP g{};
    std::strcpy(g.szName, "GROUP2");
    ASSERT_EQ(LbsInsertSMSStgGroup(&g), 0);
    int16_t group2 = 0;
    ASSERT_EQ(LbsQuerySMSStgGroupID("GROUP2", &group2), 0);
    EXPECT_EQ(Ended(LbsAssociateStgGrpVolume(group2, volume)), SMS_RC_NO_STGCLASS);
    EXPECT_NE(Problems(9877).back()[kPrbText].find("Invalid storage class = LOCAL1"), std::string::npos);
    EXPECT_EQ(Ended(LbsAssociateStgGrpVolume(group, volume + 1)), SMS_RC_NO_VOLUME);

    // A volume id beyond 16 bits is associated as itself.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO BASE_VOLUMES SELECT 70000, 'BIGVOL', VOL_SERIAL, VOL_STGCLASSID, "
                               "VOL_SIZE, VOL_FREESPACE, VOL_ATTRIBUTES, VOL_MEDIATYPE, 'U', VOL_NUMBUCKETS, "
                               "VOL_REFERENCEDDATE, VOL_OFFLINELOC FROM BASE_VOLUMES"),
              kOk);
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(Ended(LbsAssociateStgGrpVolume(group, 70000)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_VOLUMEID = 70000"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 70000 AND VOL_STATUS = 'A'"), 1);
    ASSERT_EQ(Ended(LbsDisassociateStgGrpVolume(group, 70000)), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_VOLUMEID = 70000"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_VOLUMEID = " + std::to_string(volume)), 1);

    // The class leaves the group once its volumes are gone, unless a collection needs it.
    ASSERT_EQ(LbsDisassociateStgGrpVolume(group, volume), 0);
    SMS_TRANSDEF t = Trans("LOCAL1");
    SMS_MGTCLASS m = Mgt("MGT1");
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, &t, 1), 0);
    SMS_COLLECTION c = Coll("COLL1", group, MgtId("MGT1"));
    ASSERT_EQ(LbsInsertSMSCollection(&c), 0);
    EXPECT_EQ(Ended(LbsDisassociateStgGrpStgCls(group, cls)), SMS_RC_IN_USE);
    ASSERT_EQ(LbsDeleteSMSCollection(&c), 0);
    EXPECT_EQ(Ended(LbsDisassociateStgGrpStgCls(group, cls)), 0);
    EXPECT_EQ(Ended(LbsDisassociateStgGrpStgCls(group, cls)), SMS_RC_NOTHING_TO_DELETE);
}

TEST_P(SmsDefTest, StorageClassChangeToLocalKeepsRemoteFields)
{
    SMS_STGCLASS r = Class("REMOTE1", SMS_STC_REMOTE);
    r.sServerID = 3;
    r.lValue = 77;
    std::strcpy(r.szRemoteCollection, "FAR.COLL");
    std::strcpy(r.szRemoteMgtClass, "FARMGT");
    std::strcpy(r.szRemoteStgClass, "FARSTG");
    ASSERT_EQ(LbsInsertSMSStgClass(&r), 0);
    SMS_STGCLASS local = Class("LOCALX");
    ASSERT_EQ(Ended(LbsUpdateSMSStgClass(&local, "REMOTE1")), 0);
    uint16_t n = 1;
    SMS_STGCLASS *out = nullptr;
    ASSERT_EQ(LbsQuerySMSStgClass("LOCALX", &n, &out), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].lAttributes, 1);
    EXPECT_EQ(out[0].sServerID, 0);
    EXPECT_EQ(out[0].lValue, 77);
    EXPECT_STREQ(out[0].szRemoteCollection, "FAR.COLL");
    EXPECT_STREQ(out[0].szRemoteMgtClass, "FARMGT");
    EXPECT_STREQ(out[0].szRemoteStgClass, "FARSTG");
    std::free(out);
    // Only the low five bits are kept, and no bit at all means local.
    SMS_STGCLASS odd = Class("ODD", 0x24);
    ASSERT_EQ(LbsInsertSMSStgClass(&odd), 0);
    EXPECT_EQ(Scalar("SELECT STC_ATTRIBUTES FROM BASE_STORAGECLASS WHERE STC_NAME = 'ODD'"), 5);
    EXPECT_EQ(Ended(LbsUpdateSMSStgClass(&odd, "NOSUCH")), SMS_RC_NOTHING_TO_UPDATE);
}

TEST_P(SmsDefTest, PatronLogonCheckNeverReportsThePassword)
{
    SMS_LOGON l{};
    std::strcpy(l.szUserID, "PATRON");
    std::strcpy(l.szPassword, "S3CRETPW");
    l.sLibServerID = 1;
    ASSERT_EQ(LbsInsertLibPatron(&l), 0);
    int32_t result = -1;
    ASSERT_EQ(LbsCheckLibPatron(&l, &result), 0);
    EXPECT_EQ(result, 1);
    struct {
        const char *user, *password;
    } wrong[] = {{"PATRON", "S3CRETPX"}, {"PATRON", "S3CRET"}, {"PATRON", ""}, {"OTHER", "S3CRETPW"}};
    for (auto w : wrong) {
        SMS_LOGON x{};
        std::strcpy(x.szUserID, w.user);
        std::strcpy(x.szPassword, w.password);
        ASSERT_EQ(Ended(LbsCheckLibPatron(&x, &result)), 0);
        EXPECT_EQ(result, 0) << w.user << "/" << w.password;
    }
    // Refusals and failures of patron statements report without the password.
    EXPECT_EQ(Ended(LbsInsertLibPatron(&l)), SMS_RC_DUPLICATE_NAME);
    ASSERT_EQ(ExecuteImmediate("DROP TABLE BASE_LIBPATRON"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Ended(LbsUpdateLibPatron(&l, "PATRON")), SMS_RC_DB_ERROR);
    EXPECT_NE(LbsCheckLibPatron(&l, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Problems(9981).empty());
    EXPECT_EQ(ProblemLog().find("S3CRETPW"), std::string::npos);
}

// Two processes creating at once never receive the same id.
TEST_P(SmsDefTest, ConcurrentInsertsTakeDistinctIds)
{
    constexpr int kEach = 15;
    StopUsing();
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = ForkChild([&, p] {
            if (OpenDb(20000) != kOk)
                return 10;
            for (int i = 0; i < kEach; ++i) {
                SMS_STGGROUP g{};
                std::snprintf(g.szName, sizeof g.szName, "P%dG%d", p, i);
                if (LbsInsertSMSStgGroup(&g) != 0)
                    return 20 + i;
            }
            StopUsing();
            return 0;
        });
    }
    for (pid_t pid : pids)
        EXPECT_EQ(WaitChild(pid), 0);
    ASSERT_EQ(OpenDb(), kOk);
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT SGP_STGGROUPID) FROM BASE_STGGROUP"), 2 * kEach);
}

// A lock held past the lock time-out is a passing contention, not a database failure.
TEST_P(SmsDefTest, LockTimeoutIsBusyNotFailure)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int back[2];
    ASSERT_EQ(pipe(back), 0);
    // SQLite's locks do not survive a fork in a connection: no connection crosses one.
    StopUsing();
    pid_t holder = ForkChild([&] {
        if (OpenDb() != kOk)
            return 10;
        if (ExecuteImmediate("UPDATE BASE_STAGING SET STA_SPACEUSED = 1") != kOk)
            return 11;
        char c = 1;
        if (write(back[1], &c, 1) != 1)
            return 12;
        if (read(fds[0], &c, 1) != 1) // holds the lock until the test has tried
            return 13;
        Rollback();
        StopUsing();
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(back[0], &c, 1), 1);
    ASSERT_EQ(OpenDb(300), kOk);
    SMS_STGGROUP g{};
    std::strcpy(g.szName, "BLOCKED");
    EXPECT_EQ(Ended(LbsInsertSMSStgGroup(&g)), SMS_RC_DB_BUSY);
    ASSERT_EQ(write(fds[1], &c, 1), 1);
    EXPECT_EQ(WaitChild(holder), 0);
    for (int fd : {fds[0], fds[1], back[0], back[1]})
        close(fd);
    EXPECT_EQ(Ended(LbsInsertSMSStgGroup(&g)), 0);
}

TEST_P(SmsDefTest, StagerAndStringRows)
{
    SMS_STAGER s{};
    s.dSize = 3.0 * 1048576 * 1024;
    s.dSpaceUsed = 12345.5;
    s.sPercentStart = 80;
    s.sPercentStop = 20;
    std::strcpy(s.szPath, "T:\\NEWSTAGE\\");
    ASSERT_EQ(Ended(LbsUpdateSMSStager(&s)), 0);
    SMS_STAGER *out = nullptr;
    ASSERT_EQ(LbsQuerySMSStager(&out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->sStagingID, 1);
    EXPECT_EQ(out->dSize, s.dSize);
    EXPECT_EQ(out->dSpaceUsed, s.dSpaceUsed);
    EXPECT_EQ(out->sPercentStart, 80);
    EXPECT_STREQ(out->szPath, "T:\\NEWSTAGE\\");
    std::free(out);

    SMS_STRING str{};
    str.lUseCount = 4;
    std::strcpy(str.szText, "\\OBJECTS\\");
    ASSERT_EQ(Ended(LbsUpdateSMSString(&str)), 0);
    SMS_STRING *sout = nullptr;
    ASSERT_EQ(LbsQuerySMSString(&sout), 0);
    EXPECT_EQ(sout->lUseCount, 4);
    EXPECT_STREQ(sout->szText, "\\OBJECTS\\");
    std::free(sout);
}

INSTANTIATE_TEST_SUITE_P(Backends, SmsDefTest, KQZ_DB_BACKENDS, BackendName);

} // namespace

// A statement that fails is reported with its word and the database's own code, as a
// number the report can show.
TEST_P(SmsDefTest, AFailedStatementIsReportedWithItsCode)
{
    ASSERT_EQ(ExecuteImmediate("DROP TABLE BASE_CLAIMFILES"), kOk);
    ASSERT_EQ(ExecuteImmediate("DROP TABLE BASE_CLAIMS"), kOk);
    ASSERT_EQ(ExecuteImmediate("DROP TABLE BASE_OBJECTS"), kOk);
    ASSERT_EQ(Commit(), kOk);
    LBS_OBJECTROW row{};
    const int16_t rc = LbsQueryObjectCatalogRetrieve("GONE.OBJ", &row);
    ASSERT_NE(rc, 0);
    const auto reports = Problems(LBSMSG_STATEMENT);
    ASSERT_FALSE(reports.empty());
    const std::string text = reports.back()[kPrbText];
    EXPECT_NE(text.find("FETCH"), std::string::npos) << text;
    const std::size_t at = text.find("SQL code ");
    ASSERT_NE(at, std::string::npos) << text;
    const long code = std::strtol(text.c_str() + at + 9, nullptr, 10);
    EXPECT_LT(code, 0) << text;
    EXPECT_GT(code, -100000) << text;
}
