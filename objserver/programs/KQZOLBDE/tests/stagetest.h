// What the destager's tests on a database share: the storage-management
// definitions of one fixed-disk volume and the parts' classes, the store of a
// part as a processor does it, and where its copies lie.
#ifndef KQZ_STAGETEST_H
#define KQZ_STAGETEST_H

#include "kqzcmn.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbstage.h"
#include "osdbtest.h"
#include "stagedefs.h"
#include "testmounter.h"

#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// A second fixed-disk volume VOLF (11, label serial 0000BEEF) of a class 5
// in the same storage group, served on drive F with VOLE's E.
inline std::vector<std::string> SecondVolumeDefinitions()
{
    return {
        "UPDATE BASE_DEVMGR SET DEV_DRIVES = " + std::to_string((1u << ('E' - 'A')) | (1u << ('F' - 'A'))),
        "INSERT INTO BASE_STORAGECLASS VALUES (5, 'SECOND', 1, 0, ' ', ' ', ' ', 50)",
        "INSERT INTO BASE_STGCLSDEV VALUES (5, 1)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 5)",
        "INSERT INTO BASE_VOLUMES VALUES (11, 'VOLF', 48879, 5, 1000000000, 900000000, 0, 1, 'A', 2, "
        "'2026-01-01', ' ')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 11)",
    };
}

// Beside the second volume: management classes that move a part from class 4
// to 5 after ten days (9) and stage it every seven days three times (16).
inline std::vector<std::string> MoveClassDefinitions()
{
    std::vector<std::string> sql = SecondVolumeDefinitions();
    for (const char *more : {
             "INSERT INTO BASE_MGTCLASS VALUES (9, 'MGMOVE', 0, 0, 90)",
             "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 4, 91, 10, 0, 0)",
             "INSERT INTO BASE_MGTTRANS VALUES (9, 2, 5, 92, 0, 0, 0)",
             "INSERT INTO BASE_MGTCLASS VALUES (16, 'MGSTAGE', 0, 0, 160)",
             "INSERT INTO BASE_MGTTRANS VALUES (16, 1, 4, 161, 0, 7, 3)",
         })
        sql.push_back(more);
    return sql;
}

// Stores a part as a processor does: the staged file, then (unless catalogue
// is false) its row.
inline void Store(const std::string &name, const std::string &data, int16_t mgt = kLocalMgt, int16_t cls = kLocalClass,
                  bool catalogue = true)
{
    char path[LBS_MAX_PATH + 1];
    ASSERT_EQ(LbsStoreObjectInStagingArea(kStage, 2000, nullptr, kCollection, name.c_str(), data.data(),
                                          static_cast<double>(data.size()), path),
              0);
    if (!catalogue)
        return;
    ASSERT_EQ(LbsCatalogStoredObject(name.c_str(), static_cast<double>(data.size()), kCollection, mgt, cls, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
}

// The host path of a part's staged file under the fresh root.
inline std::string StagedFile(const std::string &root, const std::string &name)
{
    return root + "/DRIVES/S/STAGE/00001." + name;
}

// The host path of a volume file of the default layout (collection 1) in a
// bucket of the volume in a drive of the fresh root.
inline std::string VolumeHostPath(const std::string &root, char drive, int32_t bucket, const std::string &file)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", static_cast<int>(bucket));
    return root + "/DRIVES/" + drive + "/OBJ/00001/" + b + "/" + file;
}

inline bool Writable(const std::string &host)
{
    namespace fs = std::filesystem;
    return (fs::status(host).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// Every file under the object directory of the volume in the drive (VOLE's E: unless told).
inline std::vector<std::string> VolumeFiles(const std::string &root, char drive = 'E')
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const fs::path dir = root + "/DRIVES/" + drive + "/OBJ";
    if (fs::exists(dir))
        for (const auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path().string());
    return files;
}

// The catalogue's date so many days back (ahead, when negative).
inline std::string DateDaysAgo(int days)
{
    char text[LBS_DATE_LEN + 1] = {};
    (void)CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr) - static_cast<std::time_t>(days) * 86400), text);
    return std::string(text, LBS_DATE_LEN);
}

// A fresh root and a database of the given name holding the definitions above,
// with the staging folder on drive S: and VOLE's label on drive E:.
class StageDbTest : public OsDbTest {
protected:
    explicit StageDbTest(const char *database) : database_(database) {}
    // A derived SetUp returns at once when this one skipped or failed.
    void SetUp() override
    {
        OsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_NO_FATAL_FAILURE(UseDatabaseByName(database_));
        for (const std::string &s : Definitions())
            ASSERT_EQ(Sql(s), kqz::sql::kOk) << s;
        std::filesystem::create_directories(root + "/DRIVES/S/STAGE");
        LabelDrive(root, 'E', "VOLE", "0000ABCD");
    }

    std::string Staged(const std::string &name) const { return StagedFile(root, name); }

private:
    const char *database_;
};

// The same world served: more definitions and drives of the test's own,
// then a test mounter with the fixed-disk device manager and the server's control block
// loaded from configuration CFG1.
class MountedStageDbTest : public StageDbTest {
protected:
    MountedStageDbTest(const char *server, const char *database, const char *block)
        : StageDbTest(database), server_(server), database_(database), block_(block)
    {
    }
    virtual std::vector<std::string> MoreDefinitions() const { return {}; }
    virtual void LabelMoreDrives() {}
    void SetUp() override
    {
        StageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const std::string &s : MoreDefinitions())
            ASSERT_EQ(Sql(s), kqz::sql::kOk) << s;
        LabelMoreDrives();
        ASSERT_NO_FATAL_FAILURE(mounter.Start(server_, database_, root + "/notes"));
        ASSERT_EQ(LbsAllocateControl(block_, &control), NO_ERROR);
        uint16_t processors = 0;
        ASSERT_EQ(LbsQuerySMSTables(control, &processors, "CFG1"), 0u);
    }
    void TearDown() override
    {
        mounter.Stop();
        if (control)
            LbsDeallocateControl(control);
        StageDbTest::TearDown();
    }

    TestMounter mounter;
    LBS_CONTROL *control = nullptr;

private:
    const char *server_;
    const char *database_;
    const char *block_;
};

#endif
