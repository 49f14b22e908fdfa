// The storage-management queries and volume checks on a fresh object-server database.
#include "smstest.h"

#include "kqzlbdb.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kqz::sql;

namespace {

// The helpers fill the tables through the library's own inserts and find new ids by name, so a
// test needs no SQL for ordinary set-up.
class SmsQueryTest : public SmsTest {
protected:
    // A failed insert ends only this helper, and the test goes on. The names are copied without a
    // length check and must fit szName.
    void AddGroups(std::initializer_list<const char *> names)
    {
        for (const char *n : names) {
            SMS_STGGROUP g{};
            std::strcpy(g.szName, n);
            ASSERT_EQ(LbsInsertSMSStgGroup(&g), 0);
        }
    }

    // The count is taken by value because the query overwrites it with the number of records
    // found. The pointer starts as 1, not null, so the check on failure proves that the query
    // itself cleared it.
    static std::vector<std::string> GroupNames(const char *name, uint16_t count, uint16_t *rc_out = nullptr)
    {
        SMS_STGGROUP *out = reinterpret_cast<SMS_STGGROUP *>(1);
        uint16_t rc = LbsQuerySMSStgGroup(name, &count, &out);
        if (rc_out)
            *rc_out = rc;
        std::vector<std::string> names;
        if (rc != 0) {
            EXPECT_EQ(out, nullptr);
            return names;
        }
        for (uint16_t i = 0; i < count; ++i)
            names.push_back(out[i].szName);
        std::free(out);
        return names;
    }

    // A class with the remote attribute gets server id 1, others 0. A group of 0 means that the
    // class is left without a group.
    int16_t AddClass(const char *name, int32_t attributes, int16_t grp)
    {
        SMS_STGCLASS c{};
        std::strcpy(c.szName, name);
        c.lAttributes = attributes;
        c.sServerID = (attributes & SMS_STC_REMOTE) ? 1 : 0;
        EXPECT_EQ(LbsInsertSMSStgClass(&c), 0);
        int16_t id = 0;
        EXPECT_EQ(LbsQuerySMSStgClassID(name, &id), 0);
        if (grp) {
            EXPECT_EQ(LbsAssociateStgGrpStgCls(grp, id), 0);
        }
        return id;
    }

    // The volume goes in with status 'U' unless told otherwise and belongs to no group yet; tests
    // that need it in one associate it by the id returned here.
    int32_t AddVolume(const char *label, int16_t c, char status = 'U')
    {
        SMS_VOLUME v{};
        std::strcpy(v.szLabel, label);
        v.sStgClassID = c;
        v.chStatus = status;
        EXPECT_EQ(LbsInsertSMSVolume(&v), 0);
        int32_t id = 0;
        EXPECT_EQ(LbsQuerySMSVolumeID(label, &id), 0);
        return id;
    }
};

TEST_P(SmsQueryTest, NamedAndUnnamedQueriesCountTheirRecords)
{
    AddGroups({"DELTA", "ALPHA", "CHARLIE", "BRAVO", "ECHO"});
    // Count 1 with a name means that record alone. Any other count with a name gives that name and
    // all after it: CHARLIE with 2 still returns three names. Without a name the count is an upper
    // limit, so 3 gives the first three in name order and 0 gives none.
    struct {
        const char *name;
        uint16_t count;
        std::vector<std::string> expected;
    } cases[] = {
        {"CHARLIE", 1, {"CHARLIE"}},
        {"CHARLIE", 2, {"CHARLIE", "DELTA", "ECHO"}},
        {"CHARLIE", 0, {"CHARLIE", "DELTA", "ECHO"}},
        {"ALPHA", 100, {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"}},
        {"", 3, {"ALPHA", "BRAVO", "CHARLIE"}},
        {"", 9, {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"}},
        {"", 0, {}},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(GroupNames(k.name, k.count), k.expected) << "'" << k.name << "' " << k.count;
        EXPECT_FALSE(InUnitOfWork());
    }
    // BETA would sort between ALPHA and BRAVO. With count 1 the query must not fall through to
    // BRAVO but report that nothing was found, and it does so without a 9981 entry in the problem
    // log.
    uint16_t rc = 0;
    EXPECT_TRUE(GroupNames("BETA", 1, &rc).empty());
    EXPECT_EQ(rc, SMS_RC_NOTHING_TO_UPDATE);
    EXPECT_TRUE(Problems(9981).empty());
}

TEST_P(SmsQueryTest, EveryEntityReadsBackAsWritten)
{
    DefineBasics();
    // Has to exist before the management classes are inserted, because the second transition below
    // refers to it by name.
    int16_t remote = AddClass("REMOTE1", SMS_STC_REMOTE, group);
    (void)remote;
    // Used for both management classes: MGTB gets the two transitions, MGTA only the first.
    SMS_TRANSDEF t[2] = {};
    std::strcpy(t[0].szStgClassName, "LOCAL1");
    t[0].lValue = 1;
    t[0].lDays = 2;
    t[0].lCycleDays = 3;
    t[0].lCycleCount = 4;
    std::strcpy(t[1].szStgClassName, "REMOTE1");
    t[1].lDays = 9;
    SMS_MGTCLASS m{};
    std::strcpy(m.szName, "MGTB");
    m.lDays = 365;
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, t, 2), 0);
    // MGTB is inserted first because MGTA points to it as its next class and needs its id. The
    // query further down returns MGTA first, so the result follows the names and not the order of
    // insertion.
    std::strcpy(m.szName, "MGTA");
    int16_t mgtb = 0;
    ASSERT_EQ(LbsQuerySMSMgtClassID("MGTB", &mgtb), 0);
    m.sNextMgtClassID = mgtb;
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, t, 1), 0);

    uint16_t n = 10;
    SMS_MGTCLASS *mgts = nullptr;
    ASSERT_EQ(LbsQuerySMSMgtClass("", &n, &mgts), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(mgts[0].szName, "MGTA");
    EXPECT_EQ(mgts[0].sNextMgtClassID, mgtb);
    ASSERT_EQ(mgts[0].sTransCount, 1);
    EXPECT_EQ(mgts[0].pTransitions[0].lCycleCount, 4);
    ASSERT_EQ(mgts[1].sTransCount, 2);
    EXPECT_EQ(mgts[1].lDays, 365);
    // The test never set a sequence number; the insert numbers the transitions by their place in
    // the array, starting at 1.
    EXPECT_EQ(mgts[1].pTransitions[1].sSequence, 2);
    EXPECT_EQ(mgts[1].pTransitions[1].lDays, 9);
    char name[SMS_CLASSNAME_LEN + 1];
    // What comes back is the id of the storage class, while the insert was given its name, so the
    // id is turned into a name again for the comparison.
    ASSERT_EQ(LbsQueryStgClassName(mgts[1].pTransitions[1].sStgClassID, name), 0);
    EXPECT_STREQ(name, "REMOTE1");
    std::free(mgts);

    SMS_VOLUME v{};
    std::strcpy(v.szLabel, "VOL1");
    v.lSerial = 0x1234;
    v.sStgClassID = cls;
    // Too large for 32 bits, yet a whole number that a double holds exactly, so the comparison
    // after reading back can ask for equality.
    v.dSize = 4.5e12;
    v.dFreeSpace = 1.25e12;
    v.sAttributes = 5;
    v.sMediaType = 2;
    v.chStatus = 'F';
    v.sNumBuckets = 100;
    std::strcpy(v.szOfflineLoc, "Shelf 3, room 12");
    // The second argument names the row to change; the structure gives its new contents. The row
    // must already be there, and DefineBasics is what has run before.
    ASSERT_EQ(LbsUpdateSMSVolume(&v, "VOL1"), 0);
    n = 1;
    SMS_VOLUME *vols = nullptr;
    ASSERT_EQ(LbsQuerySMSVolume("VOL1", &n, &vols), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(vols[0].lSerial, 0x1234);
    EXPECT_EQ(vols[0].dSize, 4.5e12);
    EXPECT_EQ(vols[0].dFreeSpace, 1.25e12);
    EXPECT_EQ(vols[0].sAttributes, 5);
    EXPECT_EQ(vols[0].chStatus, 'F');
    EXPECT_EQ(vols[0].sNumBuckets, 100);
    EXPECT_STREQ(vols[0].szOfflineLoc, "Shelf 3, room 12");
    EXPECT_EQ(std::string(vols[0].achReferencedDate, 4).size(), 4u);
    // The date was not set by this test. A dash in fifth place shows that it came back with a
    // four-digit year in front.
    EXPECT_EQ(vols[0].achReferencedDate[4], '-');
    std::free(vols);

    SMS_DEVMGR d{};
    std::strcpy(d.szModule, "KQZOHDDM");
    d.ulDrives = 1u << 4;
    // Written as 7 but expected back as 1: the column keeps a yes or no, not the number. The drive
    // mask, by contrast, returns unchanged as 1 << 4 = 16.
    d.lUseDrives = 7;
    std::strcpy(d.szText, "E:");
    std::strcpy(d.szParameters, "/fixed");
    ASSERT_EQ(LbsInsertSMSDevMgr(&d), 0);
    n = 1;
    SMS_DEVMGR *devs = nullptr;
    ASSERT_EQ(LbsQuerySMSDevMgr("KQZOHDDM", &n, &devs), 0);
    EXPECT_EQ(devs[0].ulDrives, 16u);
    EXPECT_EQ(devs[0].lUseDrives, 1);
    EXPECT_STREQ(devs[0].szText, "E:");
    EXPECT_STREQ(devs[0].szParameters, "/fixed");
    std::free(devs);

    SMS_CONTROL c{};
    std::strcpy(c.szConfigID, "OKVCONFIG");
    std::strcpy(c.szText, "text");
    c.sNumProcessors = 3;
    c.lIsoTimeout = -1;
    c.sPercent = 40;
    // Gives each day a value of its own, so that mixed-up columns would show. Day 6 becomes "0630"
    // with a duration of 60.
    for (int i = 0; i < SMS_DAYS_PER_WEEK; ++i) {
        std::snprintf(c.aDays[i].szTime, sizeof c.aDays[i].szTime, "%02d30", i);
        c.aDays[i].sDuration = static_cast<int16_t>(i * 10);
    }
    ASSERT_EQ(LbsInsertSMSControl(&c), 0);
    n = 1;
    SMS_CONTROL *ctls = nullptr;
    ASSERT_EQ(LbsQuerySMSControl("OKVCONFIG", &n, &ctls), 0);
    // The test left chActive at zero, so the 'N' comes from the library: a newly inserted
    // configuration is not the active one.
    EXPECT_EQ(ctls[0].chActive, 'N');
    EXPECT_EQ(ctls[0].sNumProcessors, 3);
    EXPECT_EQ(ctls[0].lIsoTimeout, -1);
    EXPECT_EQ(ctls[0].sPercent, 40);
    EXPECT_STREQ(ctls[0].aDays[6].szTime, "0630");
    EXPECT_EQ(ctls[0].aDays[6].sDuration, 60);
    EXPECT_STREQ(ctls[0].szText, "text");
    std::free(ctls);

    SMS_SERVER s{};
    std::strcpy(s.szName, "LIBSRV");
    s.lValue = 42;
    ASSERT_EQ(LbsInsertLibServer(&s), 0);
    int16_t lib = 0;
    ASSERT_EQ(LbsQueryLibServerID("LIBSRV", &lib), 0);
    EXPECT_EQ(lib, 1);
    EXPECT_EQ(LbsQueryLibServerID("NOSUCH", &lib), SMS_RC_NO_LIBSERVER);
    n = 5;
    SMS_SERVER *srvs = nullptr;
    ASSERT_EQ(LbsQuerySMSLibServer("", &n, &srvs), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(srvs[0].lValue, 42);
    std::free(srvs);
    // The query replaced the 5 asked for by the 1 found, so the count is set again before its next
    // use.
    n = 5;
    // No object server has been defined, which here is a success with count 0 and not an error.
    ASSERT_EQ(LbsQuerySMSObjServer("", &n, &srvs), 0);
    EXPECT_EQ(n, 0);
    std::free(srvs);
}

TEST_P(SmsQueryTest, LogonQueryGivesPasswordsOnlyWhenAsked)
{
    uint16_t n = 5;
    SMS_LOGON *out = nullptr;
    // Nothing has been inserted yet. For the patron table this gives SMS_RC_NO_MEMORY, where the
    // collection query, for one, succeeds with count 0, so callers cannot treat all empty tables
    // alike.
    EXPECT_EQ(LbsQuerySMSLibPatron("", &n, &out, 0), SMS_RC_NO_MEMORY);
    SMS_LOGON l{};
    std::strcpy(l.szUserID, "PATRON");
    std::strcpy(l.szPassword, "PW123456");
    l.lValue = 9;
    l.sLibServerID = 1;
    ASSERT_EQ(LbsInsertLibPatron(&l), 0);
    n = 1;
    ASSERT_EQ(LbsQuerySMSLibPatron("PATRON", &n, &out, 0), 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(out[0].szUserID, "PATRON");
    EXPECT_EQ(out[0].lValue, 9);
    EXPECT_EQ(out[0].sLibServerID, 1);
    // The last argument was 0, so the password comes back empty although the row holds one; the
    // same query with 1 delivers it.
    EXPECT_STREQ(out[0].szPassword, "");
    std::free(out);
    n = 1;
    ASSERT_EQ(LbsQuerySMSLibPatron("PATRON", &n, &out, 1), 0);
    EXPECT_STREQ(out[0].szPassword, "PW123456");
    std::free(out);
    EXPECT_EQ(LbsQuerySMSLibPatron("NOBODY", &n, &out, 0), SMS_RC_NOTHING_TO_UPDATE);
    // The pointer still held the address freed just above. A failing query must set it to null, or
    // a caller that frees its result regardless would free that address twice.
    EXPECT_EQ(out, nullptr);
}

TEST_P(SmsQueryTest, EmptyTablesAndUnknownNames)
{
    uint16_t n = 5;
    SMS_MGTCLASS *mgts = nullptr;
    EXPECT_EQ(LbsQuerySMSMgtClass("", &n, &mgts), SMS_RC_NOTHING_TO_DELETE);
    EXPECT_EQ(mgts, nullptr);
    n = 5;
    SMS_COLLECTION *colls = nullptr;
    // Success with count 0 still hands out a buffer, which the caller has to free. The
    // management-class query above reports its empty table as an error and gives none.
    ASSERT_EQ(LbsQuerySMSCollection("", &n, &colls), 0);
    EXPECT_EQ(n, 0);
    EXPECT_NE(colls, nullptr);
    std::free(colls);
    n = 1;
    colls = nullptr;
    EXPECT_EQ(LbsQuerySMSCollection("NOSUCH", &n, &colls), SMS_RC_NOTHING_TO_UPDATE);
    EXPECT_EQ(colls, nullptr);
    char name[SMS_COLLNAME_LEN + 1];
    // The look-ups run while the array is being filled and share one name buffer. That works
    // because all of them are expected to fail and only their codes are compared.
    struct {
        const char *what;
        int rc, expected;
    } lookups[] = {
        {"management class", LbsQueryMgtClassName(1, name), SMS_RC_NO_MGTCLASS},
        {"collection", LbsQueryCollectionName(1, name), SMS_RC_NO_COLLECTION},
        {"storage group", LbsQueryStgGroupName(1, name), SMS_RC_NO_STGGROUP},
        {"volume", LbsQueryVolumeName(1, name), SMS_RC_NO_VOLUME},
        {"device manager", LbsQueryDevMgrName(1, name), SMS_RC_NO_DEVMGR},
        {"storage class", LbsQueryStgClassName(1, name), SMS_RC_NO_STGCLASS},
        {"library server", LbsQueryLibServerName(1, name), SMS_RC_NO_LIBSERVER},
        {"object server", LbsQueryObjServerName(1, name), SMS_RC_NO_OBJSERVER},
    };
    for (auto k : lookups)
        EXPECT_EQ(k.rc, k.expected) << k.what;
    int16_t id = 0;
    EXPECT_EQ(LbsQueryLibServerID("", &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(LbsQuerySMSStgGroupID("NOSUCH", &id), SMS_RC_NO_STGGROUP);
    // Only the storage-class look-up reports its missing id.
    ASSERT_EQ(Problems(9981).size(), 1u);
}

TEST_P(SmsQueryTest, AssociationQueries)
{
    // The group ids 1, 2 and 3 written as literals below rely on a fresh database that numbers
    // groups in the order of insertion.
    AddGroups({"G1", "G2", "G3"});
    int16_t c[4];
    const char *names[] = {"C1", "C2", "C3", "C4"};
    for (int i = 0; i < 4; ++i)
        c[i] = AddClass(names[i], 0, 0);
    // Seven pairs: G1 with all four classes, G2 with two, G3 with one.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(LbsAssociateStgGrpStgCls(1, c[i]), 0);
    ASSERT_EQ(LbsAssociateStgGrpStgCls(2, c[0]), 0);
    ASSERT_EQ(LbsAssociateStgGrpStgCls(2, c[3]), 0);
    ASSERT_EQ(LbsAssociateStgGrpStgCls(3, c[2]), 0);
    // Id 0 stands for all groups, and there the count limits the result: 5 gives 5 of the 7 pairs,
    // 20 gives all 7. For a single group the count going in is ignored: group 2 asked with 1 still
    // returns both of its classes.
    struct {
        int16_t id;
        uint16_t count_in, count_out;
    } cases[] = {{0, SMS_COUNT_ALL, 7}, {0, 5, 5}, {0, 20, 7}, {1, 0, 4}, {2, 1, 2}};
    for (auto k : cases) {
        uint16_t n = k.count_in;
        int16_t *ids = nullptr;
        ASSERT_EQ(LbsQueryStgGroupStgClasses(k.id, &n, &ids), 0) << k.id << "/" << k.count_in;
        EXPECT_EQ(n, k.count_out) << k.id << "/" << k.count_in;
        std::free(ids);
    }
    uint16_t n = 0;
    int16_t *ids = nullptr;
    // The same pairs seen from the other side: C1 was put into G1 and G2, so both ids come back,
    // in ascending order.
    ASSERT_EQ(LbsQueryStgClassStgGroups(c[0], &n, &ids), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    std::free(ids);
    ids = nullptr;
    // An id that belongs to no class is an error here, not an empty list, and the pointer stays
    // null.
    EXPECT_EQ(LbsQueryStgClassStgGroups(c[1] + 100, &n, &ids), SMS_RC_NOTHING_TO_DELETE);
    EXPECT_EQ(ids, nullptr);

    // The volumes of a group come back as 32-bit ids.
    group = 1;
    // V1 is of class C1, which G1 and G2 share, so it can go into both groups. V2 is of class C2,
    // which only G1 has.
    int32_t v1 = AddVolume("V1", c[0]);
    int32_t v2 = AddVolume("V2", c[1]);
    ASSERT_EQ(LbsAssociateStgGrpVolume(1, v1), 0);
    ASSERT_EQ(LbsAssociateStgGrpVolume(1, v2), 0);
    ASSERT_EQ(LbsAssociateStgGrpVolume(2, v1), 0);
    n = 0;
    int32_t *vols = nullptr;
    ASSERT_EQ(LbsQueryStgGroupVolumes(1, &n, &vols), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(vols[0], v1);
    EXPECT_EQ(vols[1], v2);
    std::free(vols);
    n = 0;
    ASSERT_EQ(LbsQueryVolumeStgGroups(v1, &n, &ids), 0);
    EXPECT_EQ(n, 2);
    std::free(ids);

    // The answer is 1 for a pair that belongs together and 0 otherwise: V2 is in group 1 but not
    // in group 2, and C3 is in group 3 while C2 is not.
    EXPECT_EQ(LbsValidateSMSEntities(SMS_VALIDATE_STGGRP_VOLUME, 1, v2), 1);
    EXPECT_EQ(LbsValidateSMSEntities(SMS_VALIDATE_STGGRP_VOLUME2, 2, v2), 0);
    EXPECT_EQ(LbsValidateSMSEntities(SMS_VALIDATE_STGCLASS_STGGRP, c[2], 3), 1);
    EXPECT_EQ(LbsValidateSMSEntities(SMS_VALIDATE_STGCLASS_STGGRP, c[1], 3), 0);
    EXPECT_EQ(LbsValidateSMSEntities(4, 1, 1), 0);
    SMS_TRANSDEF t[2] = {};
    std::strcpy(t[0].szStgClassName, "C1");
    std::strcpy(t[1].szStgClassName, "C4");
    SMS_MGTCLASS m{};
    std::strcpy(m.szName, "M1");
    ASSERT_EQ(LbsInsertSMSMgtClass(&m, t, 2), 0);
    // Group 2 holds both C1 and C4, group 3 only C3, so the answers are 1 and 0. A group holding
    // just one of the two classes is not tried here.
    EXPECT_EQ(LbsValidateSMSEntities(SMS_VALIDATE_MGTCLASS_STGGRP, 1, 2), 1);
    EXPECT_EQ(LbsValidateSMSEntities(SMS_VALIDATE_MGTCLASS_STGGRP, 1, 3), 0);
}

TEST_P(SmsQueryTest, StartUpVolumeChecks)
{
    AddGroups({"GOODGRP", "BADGRP"});
    int16_t local = AddClass("LOCAL", 0, 1);
    int16_t remote = AddClass("REMOTE", SMS_STC_REMOTE, 2);
    group = 1;
    int32_t v1 = AddVolume("LVOL1", local);
    int32_t v2 = AddVolume("LVOL2", local);
    int32_t v3 = AddVolume("RVOL", remote);
    ASSERT_EQ(LbsAssociateStgGrpVolume(1, v1), 0);
    // LVOL1's class belongs to group 1, and group 2 has no volumes yet, so both groups pass before
    // the bad rows are added.
    EXPECT_EQ(LbsQueryInvalidStgGrpVolumes(1, "GOODGRP"), 0);
    EXPECT_EQ(LbsQueryInvalidStgGrpVolumes(2, "BADGRP"), 0);
    // Volumes that came into a group whose classes they do not share.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO BASE_STGGRPVOLUME VALUES (2, " + std::to_string(v1) + ")"), kOk);
    // These rows go straight into the table, past LbsAssociateStgGrpVolume, and the commit below
    // makes them lasting before the checks run.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO BASE_STGGRPVOLUME VALUES (2, " + std::to_string(v2) + ")"), kOk);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO BASE_STGGRPVOLUME VALUES (1, " + std::to_string(v3) + ")"), kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(LbsQueryInvalidStgGrpVolumes(1, "GOODGRP"), 0); // only a remote class's volume
    EXPECT_TRUE(Problems(9790).empty());
    EXPECT_EQ(LbsQueryInvalidStgGrpVolumes(2, "BADGRP"), SMS_RC_INVALID_STGGRP_VOLS);
    // One 9790 entry for each of the two misplaced volumes, LVOL1 and LVOL2. The 9915 entry comes
    // once for the group and carries LVOL2, the later of the two.
    EXPECT_EQ(Problems(9790).size(), 2u);
    auto bad = Problems(9915);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0][kPrbInsert1], "LVOL2");
    EXPECT_EQ(bad[0][kPrbInsert1 + 1], "BADGRP");
    EXPECT_FALSE(InUnitOfWork());

    // A drive's label that is none of ours passes; one of ours needs a device manager.
    EXPECT_EQ(LbsValidateDevAccess("FOREIGN"), 0);
    // LVOL1 is known, but its class has no device manager, so access is refused. Defining one is
    // the first step; the class must then be associated with it, here by id 1, the first row of a
    // fresh table.
    EXPECT_EQ(LbsValidateDevAccess("LVOL1"), SMS_RC_STATUS_ASSIGNED);
    SMS_DEVMGR d{};
    std::strcpy(d.szModule, "KQZOHDDM");
    ASSERT_EQ(LbsInsertSMSDevMgr(&d), 0);
    ASSERT_EQ(LbsAssociateStgClsDevice(local, 1), 0);
    EXPECT_EQ(LbsValidateDevAccess("LVOL1"), 0);

    // Active volumes of a class: those that can take its objects.
    int32_t n = -1;
    // Starts as 1 so that the null expected below must have been written by the call.
    SMS_VOLSTATUS *list = reinterpret_cast<SMS_VOLSTATUS *>(1);
    // RVOL is of this class but has kept its status 'U', so it does not count as active. The call
    // still succeeds, with count 0, and leaves a 9881 entry in the problem log.
    ASSERT_EQ(LbsFindVolumesByStgClass(remote, &n, &list), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list, nullptr);
    auto none = Problems(9881);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0][kPrbText], "No Active Volume for Stg Class");
    ASSERT_EQ(LbsFindVolumesByStgClass(local, &n, &list), 0);
    // Both LVOL1 and LVOL2 are of this class and were added with status 'U'. Only LVOL1 was put
    // into a group through the library call, and only it is listed, now with status 'A'.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0].lVolumeID, v1);
    EXPECT_EQ(list[0].chStatus, 'A');
    std::free(list);
}

TEST_P(SmsQueryTest, ObjectRowsForStorageManagement)
{
    // The numbers are, in order, the collection, management class, storage class and volume ids,
    // as the checks below show.
    AddObject("OBJ1", 3, 4, 5, 6);
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogSMSQuery("OBJ1", &row), 0);
    EXPECT_EQ(row.sCollectionId, 3);
    EXPECT_EQ(row.sStgClassId, 5);
    EXPECT_EQ(row.lVolumeId, 6);
    EXPECT_EQ(row.chStatus, 'A');
    // The date fields have a fixed width and cannot be relied on to end in a zero, so the string
    // is built with an explicit length.
    EXPECT_EQ(std::string(row.achStgClassDate, LBS_DATE_LEN), "2026-01-03");
    EXPECT_EQ(row.lRetention, 7);
    EXPECT_EQ(LbsQueryObjectCatalogSMSQuery("NOSUCH", &row), LBS_SQL_NOT_FOUND);
    // The row still held collection 3 from the query before; a failed look-up clears it, so no old
    // values can be taken for a result.
    EXPECT_EQ(row.sCollectionId, 0);
    // No claim has been made yet, and an update without one is refused before it writes anything.
    EXPECT_EQ(LbsUpdateObjectRowSMSUpdate(&row), LBS_SQL_CURSOR_NOT_OPEN);

    ASSERT_EQ(LbsFetchNLockObjectRowSMSUpdate("OBJ1", &row), 0);
    EXPECT_FALSE(InUnitOfWork()); // the claim is committed, no unit stays open
    EXPECT_EQ(row.sMgtClassId, 4);
    EXPECT_STREQ(row.szFileName, "F.DAT");
    EXPECT_EQ(row.dSize, 10.0);
    EXPECT_EQ(std::string(row.achMgtClassDate, LBS_DATE_LEN), "2026-01-02");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 1);

    // Another process waits for the claim and gives up after its lock time-out; its
    // reads do not wait.
    StopUsing();
    // Set before the fork so that the child inherits it, and removed again afterwards so that the
    // parent's own waits are not shortened.
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "200", 1);
    // The child opens its own connection. Its exit code names the step that failed: 10 for
    // opening, 11 for the plain read, 12 for a claim that did not time out; 0 means all went as
    // expected.
    pid_t other = ForkChild([&] {
        if (OpenDb() != kOk)
            return 10;
        LBS_OBJECTROW r{};
        if (LbsQueryObjectCatalogSMSQuery("OBJ1", &r) != 0)
            return 11;
        return LbsFetchNLockObjectRowSMSUpdate("OBJ1", &r) == LBS_SQL_TIMEOUT ? 0 : 12;
    });
    EXPECT_EQ(WaitChild(other), 0);
    unsetenv("KQZ_OBJDB_LOCK_TIMEOUT");
    // The parent gave up its connection before the fork. The claim is a committed row and outlives
    // that, so the update below still succeeds without fetching the object again.
    ASSERT_EQ(OpenDb(), kOk);

    row.sCollectionId = 9;
    row.sStgClassId = 8;
    row.chStatus = 'U';
    std::memcpy(row.achActionDate, "2027-05-05", LBS_DATE_LEN);
    row.lRetention = 99;
    ASSERT_EQ(LbsUpdateObjectRowSMSUpdate(&row), 0);
    // The update leaves the commit to its caller. Afterwards the new values are in place and the
    // claim row is gone, so a second update fails until the object is fetched again.
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_COLLECTIONID = 9 AND OBJ_STGCLASSID = 8 AND "
                     "OBJ_STATUS = 'U' AND OBJ_ACTIONDATE = '2027-05-05' AND OBJ_RETENTION = 99"),
              1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    EXPECT_EQ(LbsUpdateObjectRowSMSUpdate(&row), LBS_SQL_CURSOR_NOT_OPEN);

    // A claim lost meanwhile writes nothing.
    ASSERT_EQ(LbsFetchNLockObjectRowSMSUpdate("OBJ1", &row), 0);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM BASE_CLAIMS"), kOk);
    ASSERT_EQ(Commit(), kOk);
    row.lRetention = 1;
    // A different code from the one for an update without a claim: this process did make one, but
    // its row has since vanished. The retention below therefore stays 99 and does not become 1.
    EXPECT_EQ(LbsUpdateObjectRowSMSUpdate(&row), LBS_SQL_NOT_POSITIONED);
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
    EXPECT_EQ(Scalar("SELECT OBJ_RETENTION FROM BASE_OBJECTS"), 99);
    EXPECT_EQ(LbsFetchNLockObjectRowSMSUpdate("NOSUCH", &row), LBS_SQL_NOT_FOUND);
    // A fetch that finds no object must not leave a claim behind either.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
}

// A read inside a caller's unit of work leaves that unit to the caller.
TEST_P(SmsQueryTest, ReadsLeaveTheCallersUnitOfWork)
{
    DefineBasics();
    // The uncommitted update opens the unit of work. The reads that follow include look-ups that
    // fail and a refused check, since an error path could end the unit just as well.
    ASSERT_EQ(ExecuteImmediate("UPDATE BASE_STAGING SET STA_SPACEUSED = 5"), kOk);
    int16_t id = 0;
    EXPECT_EQ(LbsQuerySMSStgClassID("LOCAL1", &id), 0);
    EXPECT_EQ(LbsQuerySMSStgGroupID("NOSUCH", &id), SMS_RC_NO_STGGROUP);
    uint16_t n = 9;
    SMS_STGGROUP *groups = nullptr;
    EXPECT_EQ(LbsQuerySMSStgGroup("", &n, &groups), 0);
    std::free(groups);
    EXPECT_EQ(LbsValidateDevAccess("VOL1"), SMS_RC_STATUS_ASSIGNED);
    EXPECT_TRUE(InUnitOfWork());
    // Had any of the reads committed, the 5 would have survived this rollback; the 0 read back
    // shows that none did.
    ASSERT_EQ(Rollback(), kOk);
    EXPECT_EQ(Scalar("SELECT STA_SPACEUSED FROM BASE_STAGING"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SmsQueryTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
