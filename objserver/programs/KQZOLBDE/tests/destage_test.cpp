// The destager's passes in one process, on both backends: a test mounter
// (MTMOUNTER) hosts the mount manager with the fixed-disk device manager for
// drive E: of a fresh root, the control block is loaded from the database's
// configuration, parts are stored into staging on drive S: and catalogued
// as a processor stores them, and this process destages them as the
// destager does.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbstage.h"
#include "kqzolbde.h"
#include "kqzomt.h"
#include "osdbtest.h"
#include "stagetest.h"
#include "testmounter.h"

#include "kqz/sql.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::sql;

namespace {

constexpr const char *kServer = "DSTSRV";

class Destage : public MountedStageDbTest {
protected:
    Destage() : MountedStageDbTest(kServer, "DSTDB", "DST") {}

    static LBS_OBJECTROW Row(const std::string &name)
    {
        LBS_OBJECTROW row{};
        (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
        return row;
    }
    // The host path of a row's volume file (default layout).
    std::string VolumeFile(const LBS_OBJECTROW &row) const
    {
        return VolumeHostPath(root, 'E', row.lPathId, row.szFileName);
    }
    // Every pass ends with the only copies read-only: the staged file of
    // every part in status S or U, under its own name or its transition name.
    uint16_t Pass()
    {
        ULONG shutdown = 0, disabled = 0;
        HISO session = nullptr;
        const uint16_t rc = LbsDestageObjects(nullptr, control, mounter.area(), 0, 0, &shutdown, &disabled, &session);
        std::vector<ColumnDescription> cols;
        EXPECT_EQ(PrepareDynamic("SELECT OBJ_OBJECTNAME FROM BASE_OBJECTS WHERE OBJ_STATUS IN ('S', 'U')", cols), kOk);
        Query q(kDynamic);
        EXPECT_EQ(q.Open(), kOk);
        char name[LBS_OBJNAME_LEN];
        while (q.Fetch() == kOk && q.GetChar(0, name, LBS_OBJNAME_LEN) == kOk) {
            std::string n(name, LBS_OBJNAME_LEN);
            n.erase(n.find_last_not_of(' ') + 1);
            const std::string staged = fs::exists(Staged(n)) ? Staged(n) : Staged(n) + ".REN!";
            if (fs::exists(staged)) {
                EXPECT_FALSE(Writable(staged)) << n << ": the only copy is writable";
            }
        }
        q.Close();
        Commit();
        return rc;
    }
};

TEST_P(Destage, ANewPartIsCopiedReadOnlyAndTheStagedCopyBecomesWritable)
{
    const std::string data(300, 'n');
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.1", data));
    EXPECT_EQ(Pass(), ERROR_NO_MORE_FILES);

    const LBS_OBJECTROW row = Row("DOC.PART.1");
    EXPECT_EQ(row.chStatus, LBS_OBJ_ARCHIVED);
    EXPECT_EQ(row.lVolumeId, 10);
    EXPECT_TRUE(row.lPathId == 0 || row.lPathId == 1) << "a bucket of the volume";
    EXPECT_EQ(std::strlen(row.szFileName), 12u);
    EXPECT_NE(std::string(row.achActionDate, LBS_DATE_LEN), std::string(10, ' '));
    const std::string copy = VolumeFile(row);
    EXPECT_EQ(ReadHost(copy), data);
    EXPECT_FALSE(Writable(copy));
    EXPECT_EQ(VolumeFiles(root).size(), 1u);
    EXPECT_TRUE(Writable(Staged("DOC.PART.1"))) << "keeps its name and may be purged";
    EXPECT_FALSE(fs::exists(Staged("DOC.PART.1.REN!")));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0) << "the unit released the claim";
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0) << "the volume was dismounted";

    // A second pass finds no read-only file and copies nothing.
    EXPECT_EQ(Pass(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(VolumeFiles(root).size(), 1u);
}

TEST_P(Destage, FilesOfSeveralBatchesAllReachTheVolumeAndFillItsBucketsInTurn)
{
    // Batches of two: five files are three batches, the last one short.
    for (const char *name : {"E.P.1", "D.P.1", "C.P.1", "B.P.1", "A.P.1"})
        ASSERT_NO_FATAL_FAILURE(Store(name, std::string(100, name[0])));
    EXPECT_EQ(Pass(), ERROR_NO_MORE_FILES);
    std::map<int, int> buckets;
    for (const char *name : {"E.P.1", "D.P.1", "C.P.1", "B.P.1", "A.P.1"}) {
        const LBS_OBJECTROW row = Row(name);
        EXPECT_EQ(row.chStatus, LBS_OBJ_ARCHIVED) << name;
        EXPECT_EQ(ReadHost(VolumeFile(row)), std::string(100, name[0])) << name;
        ++buckets[row.lPathId];
    }
    ASSERT_EQ(buckets.size(), 2u) << "the buckets are filled in turn";
    EXPECT_EQ(buckets.begin()->second + buckets.rbegin()->second, 5);
    EXPECT_LE(std::abs(buckets.begin()->second - buckets.rbegin()->second), 1);
}

// Files the destager leaves where they are: what is done to them, and that
// no volume file results.
struct Untouched {
    const char *what;
    int16_t mgt, cls;
    bool catalogue;
    bool writable; // made writable before the pass
    char status;   // the row's status set before the pass (0: as stored)
    char expected; // the row's status after (0: no row)
    bool writableAfter;
};

TEST_P(Destage, FilesWithNothingToCopyStayWhereTheyAre)
{
    const Untouched cases[] = {
        {"already destaged", kLocalMgt, kLocalClass, true, true, LBS_OBJ_ARCHIVED, LBS_OBJ_ARCHIVED, true},
        {"discarded", kLocalMgt, kLocalClass, true, false, LBS_OBJ_DISCARDED, LBS_OBJ_DISCARDED, false},
        {"no row", kLocalMgt, kLocalClass, false, false, 0, 0, false},
        {"class not local", kOtherMgt, kOtherClass, true, false, 0, LBS_OBJ_STAGED, false},
    };
    int i = 0;
    for (const Untouched &c : cases) {
        const std::string name = "KEEP.P." + std::to_string(++i);
        ASSERT_NO_FATAL_FAILURE(Store(name, "kept", c.mgt, c.cls, c.catalogue));
        if (c.writable)
            fs::permissions(Staged(name), fs::perms::owner_write, fs::perm_options::add);
        if (c.status) {
            ASSERT_EQ(Sql(std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = '") + c.status +
                          "' WHERE OBJ_OBJECTNAME = '" + name + "'"),
                      kOk);
        }
        EXPECT_EQ(Pass(), ERROR_NO_MORE_FILES) << c.what;
        const LBS_OBJECTROW row = Row(name);
        EXPECT_EQ(row.chStatus, c.expected ? c.expected : '\0') << c.what;
        EXPECT_EQ(Writable(Staged(name)), c.writableAfter) << c.what;
        EXPECT_EQ(ReadHost(Staged(name)), "kept") << c.what;
        EXPECT_FALSE(fs::exists(Staged(name) + ".REN!")) << c.what;
        EXPECT_TRUE(VolumeFiles(root).empty()) << c.what;
        if (std::string(c.what) == "class not local") {
            EXPECT_NE(std::string(row.achActionDate, LBS_DATE_LEN), LBS_NO_ACTION_DATE)
                << "the action date is computed anew";
        }
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
}

TEST_P(Destage, AReplacedPartGetsANewCopyAndItsOldVolumeFileGoesAfterTheCommit)
{
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.2", "first version"));
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    const LBS_OBJECTROW first = Row("DOC.PART.2");
    const std::string oldCopy = VolumeFile(first);
    ASSERT_EQ(ReadHost(oldCopy), "first version");

    // A replace: a new read-only staged file, the row marked U.
    fs::remove(Staged("DOC.PART.2"));
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.2", "second version", kLocalMgt, kLocalClass, false));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'U', OBJ_SIZE = 14 WHERE OBJ_OBJECTNAME = 'DOC.PART.2'"), kOk);
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);

    const LBS_OBJECTROW second = Row("DOC.PART.2");
    EXPECT_EQ(second.chStatus, LBS_OBJ_ARCHIVED);
    EXPECT_EQ(second.sAttributes, 0);
    EXPECT_STRNE(second.szFileName, first.szFileName);
    EXPECT_EQ(ReadHost(VolumeFile(second)), "second version");
    EXPECT_FALSE(fs::exists(oldCopy)) << "the old copy was removed";
    EXPECT_EQ(VolumeFiles(root).size(), 1u);
    EXPECT_TRUE(Writable(Staged("DOC.PART.2")));
}

TEST_P(Destage, AReplacedPartWhoseOldCopyLayOnAStringPathLowersThatStringsUseCount)
{
    // The old copy lies under a path of the string table.
    ASSERT_EQ(Sql("INSERT INTO BASE_STRINGS (STR_STRINGID, STR_USECOUNT, STR_TEXT) VALUES (2, 3, '\\OLD\\')"), kOk);
    fs::create_directories(root + "/DRIVES/E/OLD");
    const std::string oldCopy = root + "/DRIVES/E/OLD/OLDCOPY.ABC";
    std::ofstream(oldCopy) << "old";
    fs::permissions(oldCopy, fs::perms::owner_read);
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.5", "new"));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'U', OBJ_VOLUMEID = 10, OBJ_ATTRIBUTES = 4, OBJ_PATH = 2, "
                  "OBJ_FILENAME = 'OLDCOPY.ABC' WHERE OBJ_OBJECTNAME = 'DOC.PART.5'"),
              kOk);
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    const LBS_OBJECTROW row = Row("DOC.PART.5");
    EXPECT_EQ(row.chStatus, LBS_OBJ_ARCHIVED);
    EXPECT_EQ(row.sAttributes, 0) << "the default layout";
    EXPECT_EQ(ReadHost(VolumeFile(row)), "new");
    EXPECT_FALSE(fs::exists(oldCopy));
    EXPECT_EQ(Scalar("SELECT STR_USECOUNT FROM BASE_STRINGS WHERE STR_STRINGID = 2"), 2);
}

TEST_P(Destage, AReplacedPartOfAClassThatMovesToAnotherServerGoesToItsOldVolumesLocalClass)
{
    // The old copy lies on VOLE (class 4) in the default layout.
    fs::create_directories(root + "/DRIVES/E/OBJ/00001/00");
    const std::string oldCopy = root + "/DRIVES/E/OBJ/00001/00/OLDCOPY.ABC";
    std::ofstream(oldCopy) << "old";
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.6", "newer", kOtherMgt, kOtherClass));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'U', OBJ_VOLUMEID = 10, OBJ_FILENAME = 'OLDCOPY.ABC' "
                  "WHERE OBJ_OBJECTNAME = 'DOC.PART.6'"),
              kOk);
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    const LBS_OBJECTROW row = Row("DOC.PART.6");
    EXPECT_EQ(row.chStatus, LBS_OBJ_ARCHIVED);
    EXPECT_EQ(row.lVolumeId, 10) << "a volume of the old volume's class";
    EXPECT_EQ(ReadHost(VolumeFile(row)), "newer");
    EXPECT_FALSE(fs::exists(oldCopy));
    EXPECT_TRUE(Writable(Staged("DOC.PART.6")));
}

TEST_P(Destage, AReadOnlyStagedFileOfAnArchivedRowIsOnlyMadeWritable)
{
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.3", "archived"));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A' WHERE OBJ_OBJECTNAME = 'DOC.PART.3'"), kOk);
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(Writable(Staged("DOC.PART.3")));
    EXPECT_TRUE(VolumeFiles(root).empty());
}

TEST_P(Destage, AStagedFileWhoseClaimIsLostLeavesNoCopyAndStaysReadOnly)
{
    ASSERT_NO_FATAL_FAILURE(Store("DOC.PART.4", "claimed"));
    // Another live process holds the object: the fetch waits for the claim
    // up to the lock time-out and gives up.
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "200", 1);
    ASSERT_EQ(Sql("INSERT INTO BASE_CLAIMS (CLM_OBJECTNAME, CLM_PROCESS, CLM_STARTED) VALUES ('DOC.PART.4', " +
                  std::to_string(mounter.pid()) + ", CURRENT TIMESTAMP)"),
              kOk);
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(Row("DOC.PART.4").chStatus, LBS_OBJ_STAGED);
    EXPECT_FALSE(Writable(Staged("DOC.PART.4")));
    EXPECT_TRUE(VolumeFiles(root).empty());

    // Once the claim is gone the next pass destages it.
    ASSERT_EQ(Sql("DELETE FROM BASE_CLAIMS"), kOk);
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(Row("DOC.PART.4").chStatus, LBS_OBJ_ARCHIVED);
}

TEST_P(Destage, ARowThatCannotBeWrittenAfterAGoodCopyLeavesNoCopyAndTheStagedFileAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(Store("FAIL.P.1", "refused"));
    // The database refuses to repoint the row to a volume (and only that:
    // the fetch's own update of the row goes through).
    if (GetParam() == Backend::kPostgres) {
        ASSERT_EQ(Sql("CREATE FUNCTION KQZREFUSE() RETURNS trigger AS $$ BEGIN IF NEW.OBJ_STATUS = 'A' THEN "
                      "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"),
                  kOk);
        ASSERT_EQ(Sql("CREATE TRIGGER KQZREFUSE BEFORE UPDATE ON BASE_OBJECTS FOR EACH ROW EXECUTE FUNCTION "
                      "KQZREFUSE()"),
                  kOk);
    } else {
        ASSERT_EQ(Sql("CREATE TRIGGER KQZREFUSE BEFORE UPDATE ON BASE_OBJECTS FOR EACH ROW WHEN NEW.OBJ_STATUS = 'A' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  kOk);
    }
    ASSERT_EQ(Pass(), ERROR_NO_MORE_FILES);
    const LBS_OBJECTROW row = Row("FAIL.P.1");
    EXPECT_EQ(row.chStatus, LBS_OBJ_STAGED);
    EXPECT_EQ(row.lVolumeId, 0);
    EXPECT_TRUE(fs::exists(root + "/DRIVES/E/OBJ/00001")) << "the copy's directories were made";
    EXPECT_TRUE(VolumeFiles(root).empty()) << "the copy was removed";
    EXPECT_EQ(ReadHost(Staged("FAIL.P.1")), "refused") << "under its own name";
    EXPECT_FALSE(Writable(Staged("FAIL.P.1")));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0) << "the volume was dismounted";
}

INSTANTIATE_TEST_SUITE_P(Backends, Destage, KQZ_DB_BACKENDS, BackendName);

TEST(DestagingList, FilesOfABatchGoInObjectNameOrderWhateverTheirCollection)
{
    // The staging path holds a '.', which never counts as the name's start.
    const char *stage = "S:\\ST.AGE\\";
    const char *names[] = {"00002.BETA.1", "00001.GAMMA.1", "00003.ALPHA.1"};
    std::vector<FILEFINDBUF3> records(3);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].oNextEntryOffset = i + 1 < records.size() ? sizeof(FILEFINDBUF3) : 0;
        std::snprintf(records[i].achName, sizeof records[i].achName, "%s", names[i]);
    }
    std::vector<LBS_DESTAGE_ENTRY> entries(3);
    LBS_DESTAGE_ENTRY *head = nullptr;
    ASSERT_EQ(LbsAddFilesToDestagingList(stage, records.data(), 3, entries.data(), &head), 0);
    std::vector<std::string> order;
    for (LBS_DESTAGE_ENTRY *e = head; e; e = e->pNext)
        order.push_back(e->szPath);
    EXPECT_EQ(order, (std::vector<std::string>{std::string(stage) + names[2], std::string(stage) + names[0],
                                               std::string(stage) + names[1]}));
}

} // namespace
