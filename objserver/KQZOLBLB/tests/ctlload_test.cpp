// The control block loaded from the object-server database, on both backends:
// what a good set of definitions loads to, each refusal of the load, the
// shutdown write-back, the start-up checks and the database's start.
#include "ctlload_test.h"

#include "kqzlbdb.h"
#include "kqzprb.h"

#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace kqz::sql;

namespace {

// Loads a small set of storage-management definitions from a new database into a control block and
// compares the block's fields and tables with those rows. Define changes rows and commits, Load
// then fills a fresh block in `control`, and accessors such as LbsVolumeTable find the tables
// inside that block. The write-back tests go the other way: they change the block, end it and
// query the database. Two tests fork a child, because they need a process that dies holding a
// claim or one that runs without its root setting.
class CtlLoad : public CtlDbTest {};

// Goes through the block from its plain fields to its tables. Table counts are mostly checked with
// ASSERT before the entries are indexed, so a table that loaded short ends the test instead of
// sending a loop past its last entry.
TEST_P(CtlLoad, GoodDefinitionsLoadIntoTablesOrderedForTheSearches)
{
    ASSERT_EQ(Load(), 0u);
    EXPECT_FALSE(InUnitOfWork()) << "the load leaves no unit of work open";
    LBS_CONTROL *c = control;
    EXPECT_EQ(processors, 2u);
    EXPECT_STREQ(c->szConfigId, "CFG1");
    // V hands the macro a copy: EXPECT_EQ binds its arguments by reference, which a field of a
    // packed record does not allow.
    EXPECT_EQ(V(c->lProcTimeout), -1);
    EXPECT_EQ(V(c->lMountTimeout), 30000);
    EXPECT_EQ(V(c->sPurgeInterval), 30);
    EXPECT_EQ(V(c->sPercent), 50);
    // Sunday first: 2230 for 90 minutes; Monday 0100 for 60; Saturday 0200 for 120.
    EXPECT_EQ(V(c->migSchedule[0].usStartHour), 22);
    EXPECT_EQ(V(c->migSchedule[0].usStartMinute), 30);
    EXPECT_EQ(V(c->migSchedule[0].usDuration), 90);
    EXPECT_EQ(V(c->migSchedule[1].usStartHour), 1);
    EXPECT_EQ(V(c->migSchedule[6].usDuration), 120);
    EXPECT_STREQ(c->szVolumeRootPath, "\\OBJ\\");
    EXPECT_STREQ(c->szLibPatron, "PATRON");
    EXPECT_STREQ(c->szLibPassword, "PASSW0RD");
    EXPECT_EQ(ProblemLog().find("PASSW0RD"), std::string::npos) << "the patron's password is never reported";

    LBS_STAGING *st = LbsStaging(c);
    EXPECT_EQ(V(st->usStagingId), 1u);
    EXPECT_STREQ(st->szPath, "S:\\STAGE\\");
    EXPECT_EQ(V(st->usPercentStart), 90u);

    ASSERT_EQ(V(c->ulVolumeCount), 3u);
    EXPECT_EQ(V(c->ulOverflowCount), 1u);
    EXPECT_EQ(V(c->ulVolumeTableReady), 1u);
    LBS_VOLUME *v = LbsVolumeTable(c);
    for (uint32_t i = 0; i < 3; ++i) {
        // The volumes are expected in ascending id order with ulPosition equal to the index: entry
        // 1 holds volume 20 at position 1.
        EXPECT_EQ(V(v[i].lVolumeId), static_cast<int32_t>(10 * (i + 1)));
        EXPECT_EQ(V(v[i].ulPosition), i);
        // The current bucket has to lie below the bucket count. A volume with 0 buckets is
        // compared with 1 instead, which leaves 0 as the only current bucket it may have.
        EXPECT_LT(V(v[i].usCurrentBucket), v[i].usBuckets == 0 ? 1 : V(v[i].usBuckets));
    }
    EXPECT_STREQ(v[1].szOfflineLocation, "SHELF");
    // Comparing addresses shows that the search returns the entry inside the block, not a copy, so
    // a caller's change to it reaches the table.
    EXPECT_EQ(LbsFindVolumeByID(30, c->hmtxVolumeTable, c->ulVolumeCount, v), &v[2]);

    // Names byte by byte: upper case before lower case on both backends.
    ASSERT_EQ(V(c->usCollectionCount), 4u);
    LBS_COLLECTION *col = LbsCollectionTable(c);
    // 'Z' is 0x5A and 'a' is 0x61, so ZETA comes before alpha; a collation that ignores case would
    // put alpha first. Looking each name up afterwards shows that the loaded order suits
    // LbsFindCollection.
    const char *names[] = {"COLLA", "COLLB", "ZETA", "alpha"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(col[i].szName, names[i]);
        EXPECT_EQ(LbsFindCollection(names[i], c->usCollectionCount, col), &col[i]);
        // Only one storage group is loaded, as checked further down, so the index into the group
        // table can only be 0.
        EXPECT_EQ(V(col[i].usStgGroupIndex), 0u);
    }
    ASSERT_EQ(V(c->usMgtClassCount), 2u);
    LBS_MGTCLASS *m = LbsFindMgtClass("MGCB", c->usMgtClassCount, LbsMgtClassTable(c));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(V(m->usMgtClassId), 7u);
    EXPECT_EQ(V(m->sNextMgtClassId), 3);
    ASSERT_EQ(V(m->usTransitionCount), 1u);
    const LBS_TRANSITION *t = LbsTransitions(c, m);
    EXPECT_EQ(V(t->usSequence), 1u);
    EXPECT_EQ(V(t->usStgClassId), 5u);
    // The transition carries the attributes of its storage class itself, so a check can judge the
    // class even when the group does not contain it.
    EXPECT_EQ(V(t->ulStgClassAttributes), LBS_STC_LOCAL);
    EXPECT_EQ(V(t->lCycleDays), 7);
    EXPECT_EQ(V(t->lValue), 71);

    ASSERT_EQ(V(c->usObjServerCount), 2u);
    EXPECT_STREQ(LbsFindObjectServerByID(2, 2, LbsObjServerTable(c))->szName, "OBJSRV2");
    ASSERT_EQ(V(c->usLibServerCount), 1u);
    EXPECT_EQ(V(LbsLibServerTable(c)->lValue), 11);

    ASSERT_EQ(V(c->usStgGroupCount), 1u);
    LBS_STGGROUP *g = LbsStgGroupTable(c);
    ASSERT_EQ(V(g->usStgClassCount), 2u);
    LBS_STGCLASS *cls = LbsStgClasses(c, g);
    EXPECT_EQ(V(cls[0].usStgClassId), 4u);
    EXPECT_EQ(V(cls[0].oVolumeRefs), 0u) << "a class without bit 0 gets no volume references";
    EXPECT_EQ(V(cls[1].usStgClassId), 5u);
    EXPECT_EQ(V(cls[1].lValue), 50);
    // Both classes get a mutex, also the one that has no volume references.
    EXPECT_NE(V(cls[0].hmtx), 0u);
    EXPECT_NE(V(cls[1].hmtx), 0u);
    ASSERT_EQ(V(cls[1].ulVolumeCount), 3u);
    EXPECT_EQ(V(cls[1].ulOverflowCount), 1u);
    // A reference pairs a volume id with that volume's index in the volume table. All three
    // volumes belong to the group and both lists run by id, so reference 2 holds id 30 and index
    // 2.
    LBS_VOLREF *refs = LbsVolumeRefs(c, &cls[1]);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(V(refs[i].lVolumeId), static_cast<int32_t>(10 * (i + 1)));
        EXPECT_EQ(V(refs[i].ulVolumeIndex), i);
    }
    // Class 4 is in the table as cls[0], yet 4 & 3 is 0, so the search passes over it. A null
    // result here does not mean that the id is unknown.
    EXPECT_EQ(LbsFindStorageClassByID(4, 2, cls, LBS_STC_ANY), nullptr) << "attributes 4 with mask 3";

    LBS_COLLECTION *pc = nullptr;
    LBS_MGTCLASS *pm = nullptr;
    LBS_STGCLASS *ps = nullptr;
    EXPECT_EQ(LbsLookupObjectSMSInfo(c, 2, 7, 5, &pc, &pm, &ps), 0u);
    // The conditional keeps a failed lookup from dereferencing a null pointer; it shows up as a
    // name mismatch instead.
    EXPECT_STREQ(ps ? ps->szName : "", "STCB");
}

// The unchanged statement count shows that the refusal comes before any SQL is run. The processor
// count starts at 9 so that the 0 afterwards must have been written by the refused call. NOSUCH is
// short enough but has no definition, and gets the same code.
TEST_P(CtlLoad, AConfigurationIdOfSeventeenCharactersIsRefusedWithoutTheDatabase)
{
    const uint64_t before = StatementCount();
    uint16_t n = 9;
    EXPECT_EQ(LbsQuerySMSTables(control, &n, "CFG4567890123456X"), LBS_RC_CONFIG_UNKNOWN);
    EXPECT_EQ(StatementCount(), before);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Load("NOSUCH"), LBS_RC_CONFIG_UNKNOWN);
}

// One change to the good definitions and what the load makes of it.
struct LoadCase {
    const char *what;
    std::vector<std::string> sql;
    APIRET rc;
    // Left empty where the load is refused and there is nothing to look at. Otherwise it receives
    // the loaded block and checks what became of the changed value.
    std::function<void(const LBS_CONTROL *)> check;
};

// Each case changes the good definitions, loads them into a new block, compares the code and then
// restores the rows. Limits are tried from both sides where possible: a duration of 1440 loads and
// 1441 is refused. Cases with code 0 are values the load accepts or corrects.
TEST_P(CtlLoad, EachDefinitionOutOfRangeStopsTheLoadWithItsCode)
{
    const std::vector<LoadCase> cases = {
        {"purge interval 0 loads as none",
         {"UPDATE BASE_CONTROL SET CTL_PURGEINTERVAL = 0"},
         0,
         [](const LBS_CONTROL *c) { EXPECT_EQ(V(c->sPurgeInterval), -1); }},
        {"purge interval 1441", {"UPDATE BASE_CONTROL SET CTL_PURGEINTERVAL = 1441"}, LBS_RC_BAD_PURGEINTERVAL, {}},
        {"processors 0", {"UPDATE BASE_CONTROL SET CTL_NUMPROCESSORS = 0"}, LBS_RC_BAD_PROCESSORS, {}},
        {"mount time-out 29999 warns and loads",
         {"UPDATE BASE_CONTROL SET CTL_MOUNTTIMEOUT = 29999"},
         0,
         [](const LBS_CONTROL *c) { EXPECT_EQ(V(c->lMountTimeout), 29999); }},
        {"mount time-out -2", {"UPDATE BASE_CONTROL SET CTL_MOUNTTIMEOUT = -2"}, LBS_RC_BAD_MOUNTTIMEOUT, {}},
        {"schedule 2400", {"UPDATE BASE_CONTROL SET CTL_WEDTIME = '2400'"}, LBS_RC_BAD_SCHEDTIME, {}},
        {"schedule 12x4", {"UPDATE BASE_CONTROL SET CTL_WEDTIME = '12x4'"}, LBS_RC_BAD_SCHEDTIME, {}},
        {"schedule 2359 for 1440 minutes",
         {"UPDATE BASE_CONTROL SET CTL_WEDTIME = '2359', CTL_WEDDURATION = 1440"},
         0,
         [](const LBS_CONTROL *c) {
             // Index 3 is Wednesday, counting from Sunday as 0. "2359" splits into hour 23 and
             // minute 59, the last start time of a day, since 2400 is refused.
             EXPECT_EQ(V(c->migSchedule[3].usStartHour), 23);
             EXPECT_EQ(V(c->migSchedule[3].usStartMinute), 59);
             EXPECT_EQ(V(c->migSchedule[3].usDuration), 1440);
         }},
        {"duration 1441", {"UPDATE BASE_CONTROL SET CTL_WEDDURATION = 1441"}, LBS_RC_BAD_SCHEDDURATION, {}},
        {"duration -1", {"UPDATE BASE_CONTROL SET CTL_WEDDURATION = -1"}, LBS_RC_BAD_SCHEDDURATION, {}},
        {"root string without its backslash",
         {"UPDATE BASE_STRINGS SET STR_TEXT = '\\OBJ' WHERE STR_STRINGID = 1"},
         LBS_RC_BAD_ROOTPATH,
         {}},
        {"free space above the size",
         {"UPDATE BASE_VOLUMES SET VOL_FREESPACE = 2000000 WHERE VOL_VOLUMEID = 20"},
         0,
         [](const LBS_CONTROL *c) {
             // Entry 1 is volume 20. Its free space of 2000000 exceeds its size of 1000000, and
             // the load cuts it down to the size rather than refusing the volume.
             const LBS_VOLUME *v = LbsVolumeTable(c);
             EXPECT_EQ(V(v[1].dFreeSpace), V(v[1].dSize));
             EXPECT_EQ(V(v[1].dSize), 1000000.0);
         }},
        {"101 buckets",
         {"UPDATE BASE_VOLUMES SET VOL_NUMBUCKETS = 101 WHERE VOL_VOLUMEID = 20"},
         LBS_RC_BAD_BUCKETS,
         {}},
        {"status X", {"UPDATE BASE_VOLUMES SET VOL_STATUS = 'X' WHERE VOL_VOLUMEID = 30"}, LBS_RC_BAD_VOLSTATUS, {}},
        {"a group whose classes all lack bit 0",
         {"UPDATE BASE_STORAGECLASS SET STC_ATTRIBUTES = 4 WHERE STC_STGCLASSID = 5"},
         0,
         [](const LBS_CONTROL *c) {
             // Class 5 has lost bit 0 and class 4 never had it, so neither gets references
             // although the group still has volumes. The reverse, a local class in a group without
             // volumes, stops the load in the last case.
             const LBS_STGGROUP *g = LbsStgGroupTable(c);
             const LBS_STGCLASS *cls = LbsStgClasses(c, g);
             for (uint16_t i = 0; i < g->usStgClassCount; ++i) {
                 EXPECT_EQ(V(cls[i].oVolumeRefs), 0u);
                 EXPECT_EQ(V(cls[i].ulVolumeCount), 0u);
             }
         }},
        {"two library servers", {"INSERT INTO BASE_LIBSERVERS VALUES (2, 'LIBSRV2', 0)"}, LBS_RC_LIBSERVER_COUNT, {}},
        {"no library patron", {"DELETE FROM BASE_LIBPATRON"}, LBS_RC_PATRON_COUNT, {}},
        {"staging start 50, stop 60",
         {"UPDATE BASE_STAGING SET STA_PERCENTSTART = 50, STA_PERCENTSTOP = 60"},
         LBS_RC_BAD_STAGESTART,
         {}},
        {"staging start 60, stop 50",
         {"UPDATE BASE_STAGING SET STA_PERCENTSTART = 60, STA_PERCENTSTOP = 50"},
         0,
         [](const LBS_CONTROL *c) {
             // Staging may stop below its start value, as 60 and 50 do here; the case before it,
             // with the stop above the start, is refused.
             EXPECT_EQ(V(LbsStaging(c)->usPercentStart), 60u);
             EXPECT_EQ(V(LbsStaging(c)->usPercentStop), 50u);
         }},
        {"staging size 0", {"UPDATE BASE_STAGING SET STA_SIZE = 0"}, LBS_RC_BAD_STAGESIZE, {}},
        {"no collections",
         {"DELETE FROM BASE_COLLECTIONS"},
         0,
         [](const LBS_CONTROL *c) {
             // An empty table has count 0 and offset 0, so code that walks it has to go by the
             // count before using the offset.
             EXPECT_EQ(V(c->usCollectionCount), 0u);
             EXPECT_EQ(V(c->oCollectionTable), 0u);
         }},
        {"negative management-class days", {"UPDATE BASE_MGTCLASS SET MGC_DAYS = -1"}, LBS_RC_NEGATIVE_MGTDAYS, {}},
        {"unknown next management class",
         {"UPDATE BASE_MGTCLASS SET MGC_NEXTMGTCLASSID = 99 WHERE MGC_MGTCLASSID = 7"},
         LBS_RC_UNKNOWN_NEXTMGT,
         {}},
        {"a management class without transitions",
         {"DELETE FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = 7"},
         LBS_RC_NO_TRANSITIONS,
         {}},
        {"negative cycle days", {"UPDATE BASE_MGTTRANS SET TRN_CYCLEDAYS = -1"}, LBS_RC_NEGATIVE_CYCLEDAYS, {}},
        {"a remote class without a server",
         {"UPDATE BASE_STORAGECLASS SET STC_ATTRIBUTES = 2 WHERE STC_STGCLASSID = 4"},
         LBS_RC_NO_STGCLASS,
         {}},
        {"a local class without volumes in its group", {"DELETE FROM BASE_STGGRPVOLUME"}, LBS_RC_CLASS_NO_VOLUMES, {}},
    };
    for (const LoadCase &k : cases) {
        SCOPED_TRACE(k.what);
        // A failed ASSERT inside Define only returns from Define. The wrapper turns it into an end
        // of the whole test, so no case runs on half-changed definitions.
        ASSERT_NO_FATAL_FAILURE(Define(k.sql));
        EXPECT_EQ(Load(), k.rc);
        EXPECT_FALSE(InUnitOfWork());
        // HasFailure covers the whole test, not just this case: after a first failure the later
        // cases still compare their codes but skip their checks.
        if (k.check && !HasFailure())
            k.check(control);
        // Back to the good definitions for the next case.
        ASSERT_EQ(Rollback(), kOk);
        // Rows that refer to others are deleted before the rows they refer to, such as transitions
        // before management classes and group memberships before volumes. The string and staging
        // rows are not deleted; the columns the cases change are set back by updates.
        ASSERT_NO_FATAL_FAILURE(
            Define({"DELETE FROM BASE_COLLECTIONS", "DELETE FROM BASE_MGTTRANS", "DELETE FROM BASE_MGTCLASS",
                    "DELETE FROM BASE_STGGRPVOLUME", "DELETE FROM BASE_STGGRPCLASS", "DELETE FROM BASE_VOLUMES",
                    "DELETE FROM BASE_STGGROUP", "DELETE FROM BASE_STORAGECLASS", "DELETE FROM BASE_OBJSERVERS",
                    "DELETE FROM BASE_LIBPATRON", "DELETE FROM BASE_LIBSERVERS", "DELETE FROM BASE_CONTROL",
                    "UPDATE BASE_STRINGS SET STR_TEXT = '\\OBJ\\' WHERE STR_STRINGID = 1",
                    "UPDATE BASE_STAGING SET STA_PERCENTSTART = 90, STA_PERCENTSTOP = 70, "
                    "STA_SIZE = 104857600"}));
        ASSERT_NO_FATAL_FAILURE(Define(Baseline()));
    }
    // The count of two library servers goes with the report.
    bool counted = false;
    for (const auto &r : Problems(LBS_RC_LIBSERVER_COUNT))
        counted = counted || r[kPrbInsert1] == "2";
    EXPECT_TRUE(counted);
}

TEST_P(CtlLoad, TheVolumeWriteBackKeepsEveryEntryThatCouldBeWritten)
{
    ASSERT_EQ(Load(), 0u);
    LBS_VOLUME *v = LbsVolumeTable(control);
    for (uint32_t i = 0; i < 3; ++i)
        v[i].dFreeSpace = 1000 * (i + 1);
    // The second entry's row is gone: its write fails, the others are committed.
    ASSERT_NO_FATAL_FAILURE(Define(
        {"DELETE FROM BASE_STGGRPVOLUME WHERE SGV_VOLUMEID = 20", "DELETE FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 20"}));
    // The result is 1 with one of three entries failing. Volumes 10 and 30 must still reach the
    // database with 1000 and 3000, so one failed write may not roll back the others.
    EXPECT_EQ(LbsTerminateVolumeTable(control->hmtxVolumeTable, v, control->ulVolumeCount), 1u);
    // The mutex handle went to the write-back, so the block must not carry it on into the
    // tear-down.
    control->hmtxVolumeTable = 0;
    EXPECT_FALSE(InUnitOfWork());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 10 AND VOL_FREESPACE = 1000"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 30 AND VOL_FREESPACE = 3000"), 1);
}

TEST_P(CtlLoad, TheStagingWriteBackClearsTheServerActiveFlag)
{
    // Starting from 'Y' means that the 'N' found at the end can only come from the write-back.
    ASSERT_NO_FATAL_FAILURE(Define({"UPDATE BASE_STAGING SET STA_SERVERACTIVE = 'Y'"}));
    ASSERT_EQ(Load(), 0u);
    LBS_STAGING *st = LbsStaging(control);
    EXPECT_EQ(V(st->ulServerActive), 1u);
    st->dSpaceUsed = 12345;
    EXPECT_EQ(LbsTerminateStaging(st), 0u);
    st->hmtx = 0;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STAGING WHERE STA_SERVERACTIVE = 'N' AND STA_SPACEUSED = 12345"), 1);
}

// Management classes 8 (classes 5, then the remote 6) and 9 (6, then 5).
const std::vector<std::string> kRemote = {
    "INSERT INTO BASE_STORAGECLASS VALUES (6, 'STCR', 2, 1, 'RCOLL', 'RMGT', 'RSTC', 0)",
    "INSERT INTO BASE_MGTCLASS VALUES (8, 'MGCLAST', 0, 0, 0)",
    "INSERT INTO BASE_MGTTRANS VALUES (8, 1, 5, 0, 10, 0, 0)",
    "INSERT INTO BASE_MGTTRANS VALUES (8, 2, 6, 0, 10, 0, 0)",
    "INSERT INTO BASE_MGTCLASS VALUES (9, 'MGCFIRST', 0, 0, 0)",
    "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 6, 0, 10, 0, 0)",
    "INSERT INTO BASE_MGTTRANS VALUES (9, 2, 5, 0, 10, 0, 0)",
};

TEST_P(CtlLoad, AClassThatMovesObjectsAwayMayOnlyBeTheLastTransition)
{
    // The remote class outside the group (its transition's attributes decide) and in it.
    for (bool inGroup : {false, true}) {
        SCOPED_TRACE(inGroup ? "in the group" : "outside the group");
        // The order of the passes matters: the first one inserts class 6 and both management
        // classes, and the second only adds that existing class to group 1.
        if (!inGroup)
            ASSERT_NO_FATAL_FAILURE(Define(kRemote));
        else
            ASSERT_NO_FATAL_FAILURE(Define({"INSERT INTO BASE_STGGRPCLASS VALUES (1, 6)"}));
        ASSERT_EQ(Load(), 0u);
        const LBS_STGGROUP *g = LbsStgGroupTable(control);
        LBS_MGTCLASS *table = LbsMgtClassTable(control);
        EXPECT_EQ(LbsValidateMgtClassStgGrp(control, LbsFindMgtClass("MGCLAST", control->usMgtClassCount, table), g),
                  0u);
        // MGCFIRST goes to class 6 first and to class 5 second, so objects would have to move on
        // after leaving for the remote class. MGCLAST has the same two steps the other way round
        // and passes.
        EXPECT_EQ(LbsValidateMgtClassStgGrp(control, LbsFindMgtClass("MGCFIRST", control->usMgtClassCount, table), g),
                  LBS_RC_BAD_TRANSITION);
        // This passes although MGCFIRST is loaded, because no collection has it as its default
        // class yet.
        EXPECT_EQ(LbsValidateCollectionMgtClass(control), 0u);
    }
    const auto reports = Problems(LBS_RC_BAD_TRANSITION);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()[kPrbInsert1], "STCR");
    EXPECT_EQ(reports.back()[kPrbInsert1 + 1], "GROUP");

    // A collection whose default class begins with the remote class fails the check.
    ASSERT_NO_FATAL_FAILURE(Define({"INSERT INTO BASE_COLLECTIONS VALUES (5, 'COLLR', 1, 9)"}));
    // The load accepts the new collection with class 9; only the start-up check refuses it.
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(LbsValidateCollectionMgtClass(control), LBS_RC_BAD_TRANSITION);
}

TEST_P(CtlLoad, TheStartUpVolumeCheckPassesAGoodGroupAndFailsAForeignLocalVolume)
{
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(LbsValidateStgGrpVolumes(control->usStgGroupCount, LbsStgGroupTable(control)), 0u);
    ASSERT_NO_FATAL_FAILURE(Define({"INSERT INTO BASE_STORAGECLASS VALUES (11, 'OTHER', 1, 0, ' ', ' ', ' ', 0)",
                                    "INSERT INTO BASE_VOLUMES VALUES (40, 'VOL40', 4, 11, 1000000, 1000, 0, 1, 'A', "
                                    "10, '2026-01-01', ' ')",
                                    "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 40)"}));
    // The block has not been loaded again, so the different answer comes from the rows just
    // inserted: volume 40 belongs to local class 11, which is not a class of group 1.
    EXPECT_NE(LbsValidateStgGrpVolumes(control->usStgGroupCount, LbsStgGroupTable(control)), 0u);
}

// A process that breaks a dead claim inside its own fetch gives the space of the
// files it removes back to the block it maps, without being told which one.
TEST_P(CtlLoad, ABrokenClaimGivesItsFilesSpaceBackToTheBlockTheProcessMaps)
{
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(LbsProcessControl(), control);
    ASSERT_EQ(LbsCatalogStoredObject("DOC.PART.9", 3, 1, 3, 5, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    std::filesystem::create_directories(root + "/DRIVES/E/OBJ/00001/00");
    std::ofstream(root + "/DRIVES/E/OBJ/00001/00/HALF.DAT") << "twelve bytes";
    // The fetch below meets the dead claim without waiting for the killed process's database
    // session first; this gives it up to two seconds to get the claim.
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "2000", 1);
    const pid_t claimer = ForkChild([&] {
        if (OpenDb() != kOk)
            return 2;
        LBS_OBJECTROW row{};
        LBS_CLAIMFILE copy{};
        std::snprintf(copy.szPath, sizeof copy.szPath, "%s", "E:\\OBJ\\00001\\00\\HALF.DAT");
        copy.lVolumeId = 10;
        // The child claims the object and records HALF.DAT as its file on volume 10. Killing
        // itself right after skips all clean-up, so the claim and the record stay behind.
        if (LbsFetchNLockObjectRowDestage("DOC.PART.9", &row) != 0 || LbsClaimRecord("DOC.PART.9", &copy) != 0)
            return 3;
        ::kill(::getpid(), SIGKILL);
        return 4;
    });
    // A death by signal is reported as 128 plus its number, here 137. A 2, 3 or 4 instead tells
    // which step of the child went wrong.
    ASSERT_EQ(WaitChild(claimer), 128 + SIGKILL);
    LBS_VOLUME *volume =
        LbsFindVolumeByID(10, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
    ASSERT_NE(volume, nullptr);
    const double before = volume->dFreeSpace;
    LBS_OBJECTROW row{};
    // This fetch breaks the dead claim. The object's row does not name HALF.DAT, so the file is
    // removed and its 12 bytes are added to volume 10 in this process's block.
    ASSERT_EQ(LbsFetchNLockObjectRowDestage("DOC.PART.9", &row), 0);
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/DRIVES/E/OBJ/00001/00/HALF.DAT"));
    EXPECT_EQ(volume->dFreeSpace, before + 12);
    unsetenv("KQZ_OBJDB_LOCK_TIMEOUT");
    LbsDeallocateControl(control);
    control = nullptr;
    EXPECT_EQ(LbsProcessControl(), nullptr) << "a released block is no longer reached";
}

TEST_P(CtlLoad, WithoutTheRootTheDatabaseStartsAndTheAnswerIsStill9804)
{
    // The connection is closed before the fork so that the child does not share it and has to make
    // its own start.
    StopUsing();
    // At most eight characters, and different for test processes running side by side: process
    // 1234567 gives CTL34567.
    const std::string name = "CTL" + std::to_string(::getpid() % 100000);
    const pid_t child = ForkChild([&] {
        // Reports would go to the build's root: this process reports nothing.
        UtlPrbStop();
        unsetenv("KQZROOT");
        if (GetParam() == Backend::kPostgres) {
            setenv("KQZ_OBJDB_PG", target.pg_conninfo.c_str(), 1);
            setenv("KQZ_OBJDB_SCHEMA", target.pg_schema.c_str(), 1);
        } else {
            // The database of that name where a start without the root looks for it.
            if (kqz::lbdb::StartUsingNewObjectDatabase(name) != kOk || kqz::lbdb::CreateObjectDatabase({}) != kOk)
                return 1;
            // Creating the database leaves it open; it is closed so that LbsInitializeDBManager
            // has to start it itself.
            StopUsing();
        }
        if (LbsInitializeDBManager(name.c_str(), "USER", "SECRET") != LBS_RC_NO_ROOT)
            return 2;
        // The code for the missing root does not mean that the start failed: the child must be
        // connected and able to read the one staging row.
        return Connected() && Scalar("SELECT COUNT(*) FROM BASE_STAGING") == 1 ? 0 : 3;
    });
    const int rc = WaitChild(child);
    if (GetParam() == Backend::kSQLite) {
        // With the variable unset, KqzRootDir answers the same directory the child used. It is set
        // again at once, before anything else needs the test's root.
        unsetenv("KQZROOT");
        const std::string file = std::string(KqzRootDir()) + "/DB/" + name + ".osdb";
        setenv("KQZROOT", root.c_str(), 1);
        // SQLite may leave its -wal and -shm files beside the database; removing a file that is
        // not there is no error.
        for (const char *suffix : {"", "-wal", "-shm", ".use"})
            std::filesystem::remove(file + suffix);
    }
    EXPECT_EQ(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CtlLoad, KQZ_DB_BACKENDS, BackendName);

} // namespace
