// The discard and replace orders through the dispatch of a served object
// server, on both backends: what each leaves in the catalogue and in staging,
// when its commit fails, when its reply cannot be sent, and how the library
// server's end of transaction makes it final or undoes it.
#include "servedtest.h"

#include "kqzlbdb.h"
#include "kqzlbwork.h"
#include "kqzoswire.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace fs = std::filesystem;
using namespace served;

namespace {

// Every order sent through this fixture leaves its work undecided when it comes from the library
// server, so a test must settle it itself: LbsSettleSessionWork with '1' makes the work final,
// with '0' it undoes it.
class Discard : public OrderTest {
protected:
    Reply DiscardOf(const std::string &name, bool clientGone = false)
    {
        // With clientGone set no reply comes back, so the caller may look only at the catalogue
        // and the staging area and must not read a result out of the returned Reply.
        return Run(NormalOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), name), clientGone);
    }
};

TEST_P(Discard, EachStatusLeavesItsOwnCatalogueAndStaging)
{
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.ARCHIVED", "on the volume"));
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged bytes"));
    // The figure is set after the stores, so whatever they added to it does not count. "staged
    // bytes" is 12 bytes long, which leaves 1000 - 12 = 988 once that discard is final; the
    // archived object's discard must not change the figure.
    LbsStaging(control)->dSpaceUsed = 1000;
    // The order of the rows matters: the third repeats the first and gets 9937 only because the
    // first discard has already been settled and left its row at 'D'. An object with no row at all
    // gets 9924 instead.
    const struct {
        const char *name;
        uint32_t result;
        char status; // after the end of transaction; 0: no row
    } cases[] = {
        {"OBJ.ARCHIVED", 0, 'D'},
        {"OBJ.STAGED", 0, 0},
        {"OBJ.ARCHIVED", 9937, 'D'}, // a second discard
        {"OBJ.NOTHERE", 9924, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = DiscardOf(c.name);
        ASSERT_TRUE(r.arrived);
        EXPECT_EQ(r.Code(), 1132);
        EXPECT_EQ(r.ServerCode(), c.result);
        // The end of transaction is run after the refused orders too; with nothing recorded for
        // them it must still return 0 and leave the status as it was.
        ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
        EXPECT_EQ(Row(c.name).chStatus, c.status);
    }
    EXPECT_FALSE(fs::exists(Staged("OBJ.STAGED")));
    EXPECT_EQ(SpaceUsed(), 1000 - 12) << "the staged file's size leaves the space used";
    EXPECT_TRUE(fs::exists(ArchivedFile(1))) << "the volume copy waits for the migrator";
    EXPECT_TRUE(TransitionFiles().empty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
}

TEST_P(Discard, UndoneWorkLeavesTheObjectReadable)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged bytes"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.ARCHIVED", "on the volume"));
    // Rolled back by the library server, or a reply that could not be sent
    // and the session's end: both undo the work.
    for (bool clientGone : {false, true}) {
        // The second pass discards the same two objects again, which works only if the first pass
        // really brought both back. One settlement covers both discards of a pass, as they belong
        // to the same session's work.
        SCOPED_TRACE(clientGone ? "reply not sent" : "rolled back");
        for (const char *name : {"OBJ.STAGED", "OBJ.ARCHIVED"}) {
            const Reply r = DiscardOf(name, clientGone);
            if (!clientGone) {
                EXPECT_EQ(r.ServerCode(), 0u);
            }
        }
        EXPECT_EQ(Row("OBJ.STAGED").chStatus, 0) << "gone until the end of transaction decides";
        ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
        EXPECT_EQ(Row("OBJ.STAGED").chStatus, 'S');
        EXPECT_EQ(ReadHost(Staged("OBJ.STAGED")), "staged bytes");
        // Content alone would not show a complete undo: the file must also have lost its write
        // permission again, since it is the only copy of the object.
        EXPECT_FALSE(Writable(Staged("OBJ.STAGED")));
        EXPECT_EQ(Row("OBJ.ARCHIVED").chStatus, 'A');
        EXPECT_TRUE(TransitionFiles().empty());
    }
}

TEST_P(Discard, AFailingCommitAnswersItsCodeAndRenamesTheFileBack)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged bytes"));
    // The seam is in place for this one order and taken out before the checks, so that reading the
    // row back does not run into the failing commit. No end of transaction follows: the order
    // itself has to undo the rename when its commit fails.
    kqz::lbdb::testing::SetCommitSeam(FailingCommit);
    const Reply r = DiscardOf("OBJ.STAGED");
    kqz::lbdb::testing::SetCommitSeam(nullptr);
    EXPECT_EQ(r.ServerCode(), 9929u);
    EXPECT_EQ(lastRc, 9929u);
    // The posted number packs two values: the command 2150 in the low 16 bits and the reason 100
    // in the high 16 bits. The vector's single element also shows that the command was posted
    // once, not once for each step that failed.
    EXPECT_EQ(posted, (std::vector<uint32_t>{2150u | 100u << 16})) << "a database failure disables the server";
    EXPECT_EQ(Row("OBJ.STAGED").chStatus, 'S');
    EXPECT_EQ(ReadHost(Staged("OBJ.STAGED")), "staged bytes");
    EXPECT_TRUE(TransitionFiles().empty());
}

TEST_P(Discard, OneAnotherObjectServerSendsIsFinalAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged bytes"));
    LbsStaging(control)->dSpaceUsed = 100;
    const Reply r = Run(ServerDiscard(Client(), "OBJ.STAGED"));
    EXPECT_EQ(r.ServerCode(), 0u);
    // The count starts at 9 so that a query which returned 0 without filling it in would fail the
    // next check. The same trick is used wherever undecided work is counted in these tests.
    uint32_t undecided = 9;
    ASSERT_EQ(LbsQuerySessionWork(&undecided), 0);
    EXPECT_EQ(undecided, 0u) << "no library-server transaction to wait for";
    EXPECT_FALSE(fs::exists(Staged("OBJ.STAGED")));
    EXPECT_EQ(SpaceUsed(), 100 - 12);
    EXPECT_TRUE(TransitionFiles().empty());
}

class Replace : public OrderTest {
protected:
    Reply ReplaceOf(const std::string &source, const std::string &target, bool clientGone = false)
    {
        Pair p;
        p.source = source;
        p.target = target;
        return Run(PairOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), p), clientGone);
    }
    // Only the stamp of the identifying fields is replaced; user and workstation keep their
    // defaults. The stamp is 26 characters, exactly the width PairOrder gives it, so nothing is
    // cut or padded.
    Reply ReplaceStamped(const std::string &source, const std::string &target, const std::string &stamp)
    {
        Pair p;
        p.source = source;
        p.target = target;
        Who w;
        w.stamp = stamp;
        return Run(PairOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), p, w));
    }
    // The storage query's answer: its result and the content stamp it names.
    std::pair<uint32_t, std::string> ContentStamp(const std::string &name)
    {
        const Reply r = Run(SmsOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kQuery), Sms{name}));
        // A missing or short answer gives the result ~0, which no expected value in the tests
        // equals, and a text in place of the stamp that says what went wrong. The length is
        // checked before decoding because the decoder reads a whole LBS_SMS_REPLY.
        if (!r.arrived)
            return {~0u, "no answer"};
        if (r.body.size() < sizeof(LBS_SMS_REPLY))
            return {~0u, "a short answer"};
        LBS_SMS_REPLY a;
        LsDecodeLbsSmsReply(r.body.data(), &a);
        std::string stamp(a.achContentStamp, sizeof a.achContentStamp);
        // For an all-blank stamp find_last_not_of gives npos, npos + 1 wraps to 0 and the whole
        // text is erased, so an object without a stamp yields the empty string.
        stamp.erase(stamp.find_last_not_of(' ') + 1);
        return {r.SmsResult(), stamp};
    }
};

// The target keeps the stamp the replace names its content by: the storage
// query returns it once the work is final, the undone replace puts the old
// stamp back with the old content, and while another session's work on the
// object is undecided the query asks to be tried again.
TEST_P(Replace, TheTargetNamesItsContentByTheReplacesStampUntilTheReplaceIsUndone)
{
    // The two stamps differ in their last digit only, so a stamp that was cut short or left over
    // from the wrong replace does not pass for the other one.
    constexpr const char *kFirst = "2027-01-02-03.04.05.000006", *kSecond = "2027-01-02-03.04.05.000007";
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.SOURCE", "the new content"));
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.TARGET", "old"));
    using Answer = std::pair<uint32_t, std::string>;
    EXPECT_EQ(ContentStamp("OBJ.TARGET"), Answer(0u, "")) << "a store's content names no replace";
    ASSERT_EQ(ReplaceStamped("OBJ.SOURCE", "OBJ.TARGET", kFirst).ServerCode(), 0u);
    ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
    EXPECT_EQ(ContentStamp("OBJ.TARGET"), Answer(0u, kFirst));
    EXPECT_EQ(Row("OBJ.TARGET").dSize, 15.0);

    ASSERT_NO_FATAL_FAILURE(Store("OBJ.OTHER", "other bytes"));
    ASSERT_EQ(ReplaceStamped("OBJ.OTHER", "OBJ.TARGET", kSecond).ServerCode(), 0u);
    ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
    EXPECT_EQ(ContentStamp("OBJ.TARGET"), Answer(0u, kFirst)) << "the undone replace's stamp stayed";
    EXPECT_EQ(ReadHost(Staged("OBJ.TARGET")), "the new content");

    // Work of another process on the object, not yet decided.
    ASSERT_EQ(Sql("INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH, CLF_VOLUMEID, CLF_KIND) "
                  "VALUES ('OBJ.TARGET', 999999, 'X', 0, " +
                  std::to_string(LBS_WORK_NEWFILE) + ")"),
              kqz::sql::kOk);
    // The inserted row is enough to make the query answer a lock time-out, although the object's
    // own row is final and unchanged. Once the row is deleted the same query gives the first stamp
    // again.
    EXPECT_EQ(ContentStamp("OBJ.TARGET").first, static_cast<uint32_t>(LBSRCOD_LOCK_TIMEOUT));
    ASSERT_EQ(Sql("DELETE FROM BASE_CLAIMFILES WHERE CLF_PROCESS = 999999"), kqz::sql::kOk);
    EXPECT_EQ(ContentStamp("OBJ.TARGET"), Answer(0u, kFirst));
}

TEST_P(Replace, AnObjectByItselfIsRefusedWithoutTheCatalogue)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.ONE", "one"));
    const Reply r = ReplaceOf("OBJ.ONE", "OBJ.ONE");
    EXPECT_EQ(r.Code(), 1454);
    EXPECT_EQ(r.ServerCode(), 9938u);
    // The refusal comes before any work is recorded: with source and target the same file, a
    // replace that had begun would have moved the only copy aside before reading it.
    uint32_t undecided = 9;
    ASSERT_EQ(LbsQuerySessionWork(&undecided), 0);
    EXPECT_EQ(undecided, 0u);
    EXPECT_EQ(ReadHost(Staged("OBJ.ONE")), "one");
}

TEST_P(Replace, AnArchivedTargetTakesTheSourceAndLosesItsVolumeCopy)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.SOURCE", "the new content"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.TARGET", "old"));
    const Reply r = ReplaceOf("OBJ.SOURCE", "OBJ.TARGET");
    EXPECT_EQ(r.ServerCode(), 0u);
    ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
    const LBS_OBJECTROW row = Row("OBJ.TARGET");
    // An archived target changes to 'U' because its valid content is now the staged file, while a
    // target that was staged already stays at 'S', as the test with a source on a volume shows.
    EXPECT_EQ(row.chStatus, 'U');
    EXPECT_EQ(row.dSize, 15.0);
    EXPECT_EQ(ReadHost(Staged("OBJ.TARGET")), "the new content");
    EXPECT_FALSE(Writable(Staged("OBJ.TARGET"))) << "the destager's to copy";
    EXPECT_FALSE(fs::exists(ArchivedFile(1)));
    EXPECT_TRUE(TransitionFiles().empty());
}

// A volume that must be mounted to be read: the old copy's name, journalled
// under the replace's own mount, no longer reaches the file once that mount
// has ended. The end of transaction mounts the volume again and removes it.
TEST_P(Replace, AnOldCopyOnAVolumeThatMustBeMountedGoesAtTheEndOfTransaction)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.SOURCE", "the new content"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.TARGET", "old"));
    EXPECT_EQ(ReplaceOf("OBJ.SOURCE", "OBJ.TARGET").ServerCode(), 0u);
    // The journalled path is overwritten with one that leads nowhere, so the settlement cannot
    // succeed by the path alone and has to find the file through its volume. The file is then
    // checked to be still there, which shows that the replace itself did not remove it.
    ASSERT_EQ(Sql("UPDATE BASE_CLAIMFILES SET CLF_PATH = 'X:\\UNMOUNTED\\ARCH1.DAT' WHERE CLF_KIND = " +
                  std::to_string(LBS_WORK_DROPFILE)),
              kqz::sql::kOk);
    ASSERT_TRUE(fs::exists(ArchivedFile(1)));
    ASSERT_EQ(LbsSettleSessionWorkMounted('1', mounter.area(), nullptr), 0);
    EXPECT_FALSE(fs::exists(ArchivedFile(1))) << "the old copy is left on its volume";
    EXPECT_EQ(Row("OBJ.TARGET").chStatus, 'U');
    uint32_t undecided = 9;
    ASSERT_EQ(LbsQuerySessionWork(&undecided), 0);
    // No undecided work left means that the journal entry for the old copy was completed as well,
    // not only the catalogue row.
    EXPECT_EQ(undecided, 0u);
}

TEST_P(Replace, AStagedTargetKeepsItsOnlyCopyUntilTheWorkIsDecided)
{
    // Read-only as stored, or left writable: either is the only copy.
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        // Each pass uses its own pair of objects: the eighth character, 'W' or 'R', is taken over
        // into the source's name, giving OBJ.SRCW for OBJ.TGTW. What one pass leaves behind cannot
        // influence the other.
        const std::string target = writable ? "OBJ.TGTW" : "OBJ.TGTR";
        ASSERT_NO_FATAL_FAILURE(Store("OBJ.SRC" + target.substr(7), "new"));
        ASSERT_NO_FATAL_FAILURE(Store(target, "the old content"));
        if (writable)
            fs::permissions(Staged(target), fs::perms::owner_write, fs::perm_options::add);
        // The reply cannot be sent: the session's end undoes the work.
        (void)ReplaceOf("OBJ.SRC" + target.substr(7), target, true);
        EXPECT_TRUE(fs::exists(Staged(target) + ".BAK!")) << "kept aside until the work is decided";
        ASSERT_EQ(LbsSettleSessionWork('0', nullptr), 0);
        EXPECT_EQ(ReadHost(Staged(target)), "the old content");
        EXPECT_EQ(Writable(Staged(target)), writable) << "its mode as it was";
        EXPECT_EQ(Row(target).dSize, 15.0);
        EXPECT_TRUE(TransitionFiles().empty());
    }
}

TEST_P(Replace, ASourceOnAVolumeIsReadFromTheMountedVolume)
{
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.SOURCE", "from the volume"));
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.TARGET", "old"));
    const Reply r = ReplaceOf("OBJ.SOURCE", "OBJ.TARGET");
    EXPECT_EQ(r.ServerCode(), 0u);
    ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
    EXPECT_EQ(ReadHost(Staged("OBJ.TARGET")), "from the volume");
    EXPECT_EQ(Row("OBJ.TARGET").chStatus, 'S') << "a staged target keeps its status";
    // The volume is looked up in the control block's own table, because a mount count left above 0
    // there would outlive the order and would not show in the reply or in the target's content.
    const LBS_VOLUME *vole =
        LbsFindVolumeByID(10, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
    ASSERT_NE(vole, nullptr);
    EXPECT_EQ(vole->ulMounted, 0u) << "dismounted before the order ended";
    EXPECT_TRUE(TransitionFiles().empty());
}

TEST_P(Replace, AFailingCommitLeavesTheTargetAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.SOURCE", "new"));
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "the old content"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.ARCHIVED", "archived"));
    for (const char *target : {"OBJ.STAGED", "OBJ.ARCHIVED"}) {
        SCOPED_TRACE(target);
        kqz::lbdb::testing::SetCommitSeam(FailingCommit);
        const Reply r = ReplaceOf("OBJ.SOURCE", target);
        kqz::lbdb::testing::SetCommitSeam(nullptr);
        EXPECT_EQ(r.ServerCode(), 9929u);
        // The end of transaction says commit on purpose: after a failed replace there must be
        // nothing left that it could make final. The sizes tell old from new, 15 and 8 bytes
        // against the source's 3.
        ASSERT_EQ(LbsSettleSessionWork('1', nullptr), 0);
        EXPECT_EQ(Row(target).dSize, std::string(target) == "OBJ.STAGED" ? 15.0 : 8.0);
        EXPECT_TRUE(TransitionFiles().empty());
    }
    EXPECT_EQ(ReadHost(Staged("OBJ.STAGED")), "the old content");
    EXPECT_FALSE(Writable(Staged("OBJ.STAGED")));
    // The archived object had no staged file before the order, so the copy made for it must be
    // gone again, while its volume copy is still the valid one.
    EXPECT_FALSE(fs::exists(Staged("OBJ.ARCHIVED")));
    EXPECT_TRUE(fs::exists(ArchivedFile(1)));
}

// Each test of both fixtures runs once for every backend in KQZ_DB_BACKENDS, with BackendName
// supplying the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Discard, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Replace, KQZ_DB_BACKENDS, BackendName);

} // namespace
