// The staging-area recovery's rules, each as a small fixture of staged files
// and an object row, on a loaded control block and on both backends.
#include "ctlload_test.h"
#include "rcstage.h"

#include "kqzlbdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kqz::rc;

namespace {

// Calls the staging recovery directly in the test's process, so each rule can be checked without
// starting the program. A test puts rows in the catalogue with Row and files in the staging
// directory with Put, calls Run and compares Files and the catalogued size with what the rule
// should leave. An object can have up to four files: its plain name P and the same name with
// .BAK!, .REN! or .DEL! behind it. Which of them survives depends on the row's status and on whose
// size matches the row. Some repairs need two runs, so several tests call Run again and also check
// that a settled area stays as it is.
constexpr const char *kStage = "S:\\STAGE\\";

class StagingRecovery : public CtlDbTest {
protected:
    void SetUp() override
    {
        CtlDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(Load(), 0u);
        // The path can be set only once Load has provided the control block. It ends in a
        // backslash and names the directory that dir names on the host.
        std::snprintf(LbsStaging(control)->szPath, LBS_STAGEPATH_SIZE, "%s", kStage);
        dir = root + "/DRIVES/S/STAGE";
        fs::create_directories(dir);
    }

    // An object row of collection 1 (management class 3, storage class 5, volume 10).
    void Row(const char *name, char status, double size, int collection = 1)
    {
        ASSERT_EQ(LbsCatalogStoredObject(name, size, static_cast<int16_t>(collection), 3, 5, 0), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        // The row is created as a normal stored object and committed; status and volume are then
        // forced by SQL, so any status can be tested without going through the steps that lead to
        // it.
        ASSERT_NO_FATAL_FAILURE(Define({std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = '") + status +
                                        "', OBJ_VOLUMEID = 10 WHERE OBJ_OBJECTNAME = '" + name + "'"}));
    }
    // The mode is set last, since the content has to be written while the file is still writable.
    // Writable is the default, so a "(ro)" seen later on such a file was set by the recovery.
    void Put(const std::string &file, const std::string &content, bool readOnly = false)
    {
        const std::string host = dir + "/" + file;
        std::ofstream(host) << content;
        fs::permissions(host, readOnly ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
    }
    // The staging directory: each file's content, with "(ro)" behind a read-only one.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::directory_iterator(dir)) {
            std::ifstream in(e.path());
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            out[e.path().filename().string()] = data + ((st.st_mode & 0222) == 0 ? "(ro)" : "");
        }
        return out;
    }
    // Gives -1 when the query fails, a value no real size can have.
    double Catalogued(const char *name)
    {
        LBS_OBJECTROW row{};
        return LbsQueryObjectCatalogRetrieve(name, &row) == 0 ? row.dSize : -1;
    }
    // Each call gets a fresh context, so a second run knows only the files, the catalogue and the
    // control block. The reports, in contrast, pile up in the fixture over all runs of a test.
    uint16_t Run()
    {
        StageContext ctx;
        ctx.control = control;
        ctx.onReport = [this](const StageReport &r) { reports.push_back(r.msg); };
        return LbsRecoverStagingArea(ctx);
    }

    std::string dir;
    std::vector<uint16_t> reports;
};

// One object with its files before and after a single run. The row's size is compared too, because
// some rules correct the catalogue and not the file.
struct RuleCase {
    const char *name;
    char status;
    double catalogued;
    // Contents of P, B, R and D before (null: no such file); P of an 'S' or 'U' object starts read-only.
    const char *p, *b, *r, *d;
    std::map<std::string, std::string> after; // by suffix ("" for P)
    double catalogueAfter;
};

// In PlainFollowedByMatchingRename the row says 5, "pppp" has 4 bytes and "rrrrr" has 5, so the
// rename file takes the plain name. With no matching file at all an 'S' object keeps what it has
// and the row gives way, from 9 to 3 for "rrr". An 'A' object has its home on a volume, so there a
// staged file of the wrong size is deleted and the row stays at 9.
const RuleCase kRules[] = {
    {"OnlyBackupAndDeleteOfStaged", 'S', 4, nullptr, "bbbb", nullptr, "dddd", {{"", "bbbb(ro)"}}, 4},
    {"PlainFollowedByMatchingRename", 'S', 5, "pppp", nullptr, "rrrrr", nullptr, {{"", "rrrrr(ro)"}}, 5},
    {"StagedRenameOfWrongSizeWithoutP", 'S', 9, nullptr, nullptr, "rrr", nullptr, {{".REN!", "rrr"}}, 3},
    {"StagedPlainOfWrongSizeCorrected", 'S', 9, "ppp", nullptr, nullptr, nullptr, {{"", "ppp(ro)"}}, 3},
    {"StagedRenameBesideMatchingP", 'S', 3, "ppp", nullptr, "rrrr", nullptr, {{"", "ppp(ro)"}}, 3},
    {"StagedBackupOfWrongSizeBesideMatchingP",
     'S',
     3,
     "ppp",
     "bbbbb",
     nullptr,
     nullptr,
     {{"", "ppp(ro)"}, {".BAK!", "bbbbb"}},
     3},
    {"StagedDeleteOfWrongSizeWithoutP", 'S', 9, nullptr, nullptr, nullptr, "dd", {{".DEL!", "dd"}}, 2},
    {"ArchivedCopyBecomesWritable", 'A', 3, "ppp", nullptr, nullptr, nullptr, {{"", "ppp"}}, 3},
    {"ArchivedCopyOfWrongSizeGoes", 'A', 9, "ppp", nullptr, nullptr, nullptr, {}, 9},
    {"ArchivedWithRenameLosesBoth", 'A', 3, "ppp", nullptr, "rrr", nullptr, {}, 3},
    {"ArchivedDeleteWithoutPComesBack", 'A', 3, nullptr, nullptr, nullptr, "ddd", {{"", "ddd"}}, 3},
    {"DiscardedLosesEveryFile", 'D', 3, "ppp", "bbb", nullptr, "ddd", {}, 3},
    {"ReplacedPlainThatMatchesStaysReadOnly", 'U', 3, "ppp", nullptr, nullptr, nullptr, {{"", "ppp(ro)"}}, 3},
    {"ReplacedRenameReplacesWrongP", 'U', 3, "pppp", nullptr, "rrr", nullptr, {{"", "rrr(ro)"}}, 3},
};

class StagingRules : public StagingRecovery {};

TEST_P(StagingRules, EachRuleLeavesTheObjectAsTheCatalogueSays)
{
    for (const RuleCase &c : kRules) {
        SCOPED_TRACE(c.name);
        // The name is new for each case because the rows stay in the catalogue; only the files are
        // cleared between cases.
        const std::string object = std::string("OBJ.") + c.name;
        const std::string p = "00001." + object;
        ASSERT_NO_FATAL_FAILURE(Row(object.c_str(), c.status, c.catalogued));
        // For these two statuses the staged file may be the only good copy, and it is kept
        // read-only in normal operation.
        const bool onlyCopy = c.status == 'S' || c.status == 'U';
        if (c.p)
            Put(p, c.p, onlyCopy);
        if (c.b)
            Put(p + ".BAK!", c.b);
        if (c.r)
            Put(p + ".REN!", c.r);
        if (c.d)
            Put(p + ".DEL!", c.d);
        EXPECT_EQ(Run(), 0);
        std::map<std::string, std::string> want;
        for (const auto &[suffix, content] : c.after)
            want[p + suffix] = content;
        // The whole directory is compared, so a file left over fails the case just as a missing
        // one does.
        EXPECT_EQ(Files(), want);
        EXPECT_EQ(Catalogued(object.c_str()), c.catalogueAfter);
        // Each case starts from an empty staging directory.
        for (const auto &e : fs::directory_iterator(dir))
            fs::remove(e.path());
    }
}

TEST_P(StagingRules, ASecondRunChangesNothingAndAWaitingCopyIsTakenByIt)
{
    // The row says 9 while the waiting file has 3 bytes. The first run corrects the row to 3 and
    // leaves the name alone; the second finds a match and renames the file.
    ASSERT_NO_FATAL_FAILURE(Row("OBJ.WAITS", 'S', 9));
    ASSERT_NO_FATAL_FAILURE(Row("OBJ.CLEAN", 'A', 2));
    Put("00001.OBJ.WAITS.REN!", "rrr");
    // A copy of an archived object starts read-only here and has to end up writable, since the
    // volume holds the object.
    Put("00001.OBJ.CLEAN", "cc", true);
    ASSERT_EQ(Run(), 0);
    // The catalogue took the waiting copy's size; the next run renames it into place.
    ASSERT_EQ(Files(),
              (std::map<std::string, std::string>{{"00001.OBJ.WAITS.REN!", "rrr"}, {"00001.OBJ.CLEAN", "cc"}}));
    ASSERT_EQ(Run(), 0);
    const auto settled = Files();
    EXPECT_EQ(settled, (std::map<std::string, std::string>{{"00001.OBJ.WAITS", "rrr(ro)"}, {"00001.OBJ.CLEAN", "cc"}}));
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Files(), settled);
    EXPECT_EQ(Catalogued("OBJ.WAITS"), 3);
}

TEST_P(StagingRules, TheOnlyCopyStaysReadOnlyWhenItsRulesFail)
{
    // A replaced part of the wrong size cannot be restored: its volume is in no table here.
    ASSERT_NO_FATAL_FAILURE(Row("OBJ.STUCK", 'U', 9));
    ASSERT_NO_FATAL_FAILURE(Define({"UPDATE BASE_OBJECTS SET OBJ_VOLUMEID = 999 WHERE OBJ_OBJECTNAME = 'OBJ.STUCK'"}));
    // Put leaves the file writable, so the "(ro)" expected below shows that it is protected even
    // though no rule could mend it.
    Put("00001.OBJ.STUCK", "sss");
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00001.OBJ.STUCK", "sss(ro)"}}));
}

TEST_P(StagingRules, InvalidAndOrphanedNamesAreDeleted)
{
    ASSERT_NO_FATAL_FAILURE(Row("OBJ.KEPT", 'S', 2));
    // Each of these files fails for a different reason. The first and the third differ from a
    // valid name only in the collection number or in having no row, so the file next to them that
    // is kept shows that nothing more is deleted.
    Put("00000.OBJ.KEPT", "zz");        // no collection
    Put("00001.OBJ.KEPT.OLD!", "xx");   // a '!' name without a known suffix
    Put("00001.OBJ.NOROW", "nn", true); // no catalogue row
    Put("NODOT", "x");
    Put("00001.OBJ.KEPT", "kk", true);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00001.OBJ.KEPT", "kk(ro)"}}));
}

TEST_P(StagingRules, ANameThatBeginsLikeTheLastOneIsStillTaken)
{
    // "00001.AB" is taken first; "00001.ABC" holds that name but is another object.
    ASSERT_NO_FATAL_FAILURE(Row("AB", 'S', 2));
    ASSERT_NO_FATAL_FAILURE(Row("ABC", 'S', 3));
    Put("00001.AB", "ab");
    Put("00001.ABC", "abc");
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00001.AB", "ab(ro)"}, {"00001.ABC", "abc(ro)"}}));
}

TEST_P(StagingRules, AFileOfTheWrongCollectionIsRenamedForTheNextRun)
{
    // The row belongs to collection 2 but the file's name says 3. The catalogue decides, and the
    // prefix changes from 00003 to 00002.
    ASSERT_NO_FATAL_FAILURE(Row("OBJ.MOVED", 'S', 2, 2));
    Put("00003.OBJ.MOVED", "mm");
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00002.OBJ.MOVED", "mm(ro)"}}));
    EXPECT_NE(std::find(reports.begin(), reports.end(), kMsgRenamedCollection), reports.end());
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00002.OBJ.MOVED", "mm(ro)"}}));
}

TEST_P(StagingRules, ACatalogueThatCannotBeReadCostsNoFile)
{
    ASSERT_NO_FATAL_FAILURE(Row("OBJ.SAFE", 'S', 2));
    Put("00001.OBJ.SAFE", "ss", true);
    // With the table gone the query fails, which must not be mistaken for a row that does not
    // exist: a file without a row is deleted, this one has to stay.
    ASSERT_NO_FATAL_FAILURE(Define({"ALTER TABLE BASE_OBJECTS RENAME TO BASE_OBJECTS_AWAY"}));
    EXPECT_EQ(Run(), 0);
    // Put back before the checks so that the database is whole again for whatever uses it next.
    ASSERT_NO_FATAL_FAILURE(Define({"ALTER TABLE BASE_OBJECTS_AWAY RENAME TO BASE_OBJECTS"}));
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00001.OBJ.SAFE", "ss(ro)"}}));
    EXPECT_NE(std::find(reports.begin(), reports.end(), kMsgCatalogueFailed), reports.end());
}

TEST_P(StagingRules, TheSpaceUsedIsRecomputedFromTheFiles)
{
    Put("00001.A", "12345");
    Put("00001.B", "123");
    LBS_STAGING *staging = LbsStaging(control);
    // A value far from the truth shows that the sum replaces the old figure: 5 + 3 bytes give 8.
    // The files need no rows for this.
    staging->dSpaceUsed = 999999;
    ASSERT_EQ(LbsSyncStageSpace(staging), 0);
    EXPECT_EQ(staging->dSpaceUsed, 8);
}

TEST(StagedNames, AreTakenApartByTheirLastComponent)
{
    // A dot in the staging directory's path never becomes part of the object name.
    const StagedName n = LbsParseStagedFileName("S:\\ST.AGE\\00012.DOC.PART.REN!");
    // "00012" is read as the number 12, the .REN! ending is taken off, and the dot inside DOC.PART
    // stays. The names of the sibling files are then built from the plain one, whichever of them
    // was parsed.
    EXPECT_EQ(n.kind, StagedKind::kRename);
    EXPECT_EQ(n.collection, 12);
    EXPECT_EQ(n.object, "DOC.PART");
    EXPECT_EQ(n.p, "S:\\ST.AGE\\00012.DOC.PART");
    EXPECT_EQ(n.d, "S:\\ST.AGE\\00012.DOC.PART.DEL!");
    // The '!' alone does not make a known kind; it takes one of the full endings.
    EXPECT_EQ(LbsParseStagedFileName("S:\\STAGE\\00012.DOC!").kind, StagedKind::kOther);
    // A prefix that is no number gives collection 0, which the recovery treats as invalid.
    EXPECT_EQ(LbsParseStagedFileName("S:\\STAGE\\ABCDE.DOC").collection, 0);
    // The eight-digit prefix alone is not enough to count as cached; the length of the name behind
    // it matters too.
    EXPECT_TRUE(LbsParseStagedFileName("S:\\STAGE\\20260101." + std::string(50, 'N')).cached);
    EXPECT_FALSE(LbsParseStagedFileName("S:\\STAGE\\20260101.SHORT").cached);
}

// Only the parameterized tests run once per backend; the name parsing above needs no database and
// runs once.
INSTANTIATE_TEST_SUITE_P(Backends, StagingRules, KQZ_DB_BACKENDS, BackendName);

} // namespace
