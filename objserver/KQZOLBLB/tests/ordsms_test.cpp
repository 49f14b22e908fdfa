// The storage-management query and update orders, the remote migration an
// object server receives and the move-from it answers, through the dispatch
// of a served object server on both backends.
#include "servedtest.h"

#include "kqzlbdb.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace served;

namespace {

// The tests share one path: SmsOrder builds the order for Client() with the function code on the
// wire, Run passes it to the served object server, and the Reply is what the test reads. Query and
// Update differ in the code and in how much of the Sms they fill: a query needs the object's name
// alone.
class StorageManagement : public OrderTest {
protected:
    Reply Query(const std::string &name)
    {
        return Run(SmsOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kQuery), Sms{name}));
    }
    // An empty name in s leaves that setting as it is, so a test fills in just what it wants
    // changed.
    Reply Update(const Sms &s, bool clientGone = false)
    {
        return Run(SmsOrder(Client(), kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), s), clientGone);
    }
};

TEST_P(StorageManagement, AQueryTellsHowFarTheBytesAre)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.ONLINE", "on VOLE", 10));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.AWAY", "on VOLG", 12));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.GONE", "discarded", 10));
    // The row stays and only its status changes. That separates 9937, a discarded object still in
    // the table, from 9924, a name without a row.
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D' WHERE OBJ_OBJECTNAME = 'OBJ.GONE'"), kqz::sql::kOk);
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_RETENTION = -1 WHERE OBJ_OBJECTNAME = 'OBJ.STAGED'"), kqz::sql::kOk);
    // A refused query answers location and time as 0, so those columns are checked for the failing
    // cases too.
    const struct {
        const char *name;
        uint32_t result, location, time;
    } cases[] = {
        {"OBJ.STAGED", 0, 1, 300},  // staged: without the mount manager
        {"OBJ.ONLINE", 0, 3, 1200}, // a fixed disk is always online
        {"OBJ.AWAY", 0, 5, 120000}, // a volume in no drive
        {"OBJ.GONE", 9937, 0, 0},   {"OBJ.NOTHERE", 9924, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = Query(c.name);
        // Without a reply there are no fields to compare, so this ends the whole test instead of
        // going on to the next case.
        ASSERT_TRUE(r.arrived);
        EXPECT_EQ(r.Code(), 1854);
        EXPECT_EQ(r.SmsResult(), c.result);
        EXPECT_EQ(r.SmsLocation(), c.location);
        EXPECT_EQ(r.SmsTime(), c.time);
        if (c.result == 0) {
            EXPECT_EQ(r.SmsCollection(), "COLLA");
        }
    }
    EXPECT_EQ(Query("OBJ.STAGED").SmsRetention(), 30u) << "-1 stands for the class's default retention";
}

TEST_P(StorageManagement, AStagedObjectOnlyChangesItsRow)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged"));
    // To the other storage class of its collection, and to the other
    // management class with the default retention (-1).
    Sms toSecond{"OBJ.STAGED", "", "SECOND"};
    // The row ends up with 90, the number the new class gives, and not with the -1 that was sent.
    // A query, in contrast, resolves a -1 that is already in the row.
    Sms toMgcb{"OBJ.STAGED", "", "", "MGCB"};
    toMgcb.retention = -1;
    EXPECT_EQ(Update(toSecond).SmsResult(), 0u);
    LBS_OBJECTROW row = Row("OBJ.STAGED");
    EXPECT_EQ(row.sStgClassId, 5);
    // The status stays 'S' because the bytes are in staging already. An archived object moved to
    // another class gets 'U' instead.
    EXPECT_EQ(row.chStatus, 'S');
    EXPECT_EQ(Update(toMgcb).SmsResult(), 0u);
    EXPECT_EQ(Row("OBJ.STAGED").sMgtClassId, 9);
    EXPECT_EQ(Scalar("SELECT OBJ_RETENTION FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'OBJ.STAGED'"), 90)
        << "the new class's default";
    EXPECT_EQ(ReadHost(Staged("OBJ.STAGED")), "staged");
    EXPECT_FALSE(Writable(Staged("OBJ.STAGED")));
    EXPECT_TRUE(TransitionFiles().empty());
}

TEST_P(StorageManagement, AnArchivedObjectMovesThroughStaging)
{
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.NEAR", "on VOLE", 10));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.AWAY", "on VOLG", 12));
    // Option 1 wants a volume that is online: VOLG is not.
    Sms away{"OBJ.AWAY", "", "SECOND"};
    // The refusal has to come before any copying: the row keeps class 4 and no staged file
    // appears.
    away.option = '1';
    EXPECT_EQ(Update(away).SmsResult(), 9936u);
    EXPECT_EQ(Row("OBJ.AWAY").sStgClassId, 4) << "nothing changed";
    EXPECT_FALSE(fs::exists(Staged("OBJ.AWAY")));
    // A volume at hand: copied into staging, the row restaged, the old copy gone.
    const Reply r = Update(Sms{"OBJ.NEAR", "COLLB", "SECOND"});
    EXPECT_EQ(r.Code(), 1865);
    EXPECT_EQ(r.SmsResult(), 0u);
    const LBS_OBJECTROW row = Row("OBJ.NEAR");
    EXPECT_EQ(row.chStatus, 'U');
    EXPECT_EQ(row.sCollectionId, 2);
    EXPECT_EQ(row.sStgClassId, 5);
    // The count runs over the whole table, so 1 also proves that the refused OBJ.AWAY did not get
    // this action date.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_ACTIONDATE = '" LBS_NO_ACTION_DATE "'"), 1)
        << "the destager's to copy, not the migrator's";
    // The collection's id is part of the staged file's name, as five digits: COLLB has id 2, which
    // gives 00002. A move to another collection therefore changes the file name as well as the
    // row.
    const std::string staged = root + "/DRIVES/S/STAGE/00002.OBJ.NEAR";
    EXPECT_EQ(ReadHost(staged), "on VOLE");
    EXPECT_FALSE(Writable(staged));
    EXPECT_FALSE(fs::exists(ArchivedFile(1)));
    EXPECT_TRUE(TransitionFiles().empty());
}

TEST_P(StorageManagement, AnOfflineVolumeCopyIsRecordedForALaterDelete)
{
    // An archived object on VOLG, with a cached copy in staging.
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.AWAY", "on VOLG", 12));
    // VOLG is in no drive, so this staged copy is what supplies the bytes for the move.
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.AWAY", "on VOLG", kLocalMgt, kLocalClass, false));
    EXPECT_EQ(Update(Sms{"OBJ.AWAY", "", "SECOND"}).SmsResult(), 0u);
    EXPECT_EQ(Row("OBJ.AWAY").chStatus, 'U');
    // One object now accounts for two rows: its own, with status 'U', and one under the deleted
    // prefix that still holds volume 12. Without the second row nothing would say that an old copy
    // is left on that volume.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME LIKE '" LBS_DELETED_PREFIX
                     "%' AND OBJ_STATUS = 'D' AND OBJ_VOLUMEID = 12"),
              1)
        << "the migrator's discard removes the file when VOLG is back";
}

TEST_P(StorageManagement, AFailingCommitKeepsTheOnlyCopyReadOnlyUnderItsName)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged"));
    // Set after Store, whose own commit has to succeed, and taken out right after the order. The
    // hook outlives the call, so leaving it in would make later commits fail too, also those of
    // other tests.
    kqz::lbdb::testing::SetCommitSeam(FailingCommit);
    // Collection and class both change, so a successful move would rename the file to the 00002
    // prefix. After the failed commit, the row and the file name both have to be the old ones.
    const Reply r = Update(Sms{"OBJ.STAGED", "COLLB", "SECOND"});
    kqz::lbdb::testing::SetCommitSeam(nullptr);
    EXPECT_EQ(r.SmsResult(), 9929u);
    const LBS_OBJECTROW row = Row("OBJ.STAGED");
    EXPECT_EQ(row.sCollectionId, 1);
    EXPECT_EQ(row.sStgClassId, 4);
    EXPECT_EQ(ReadHost(Staged("OBJ.STAGED")), "staged");
    EXPECT_FALSE(Writable(Staged("OBJ.STAGED"))) << "the purger deletes writable staged files";
    EXPECT_FALSE(fs::exists(root + "/DRIVES/S/STAGE/00002.OBJ.STAGED"));
    EXPECT_TRUE(TransitionFiles().empty());
}

TEST_P(StorageManagement, UnknownSettingsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged"));
    // The cases run one after the other on the same stored object. Each must leave class 4, the
    // bytes and the name untouched, or the next one would start from a different state; hence the
    // checks inside the loop.
    const struct {
        Sms order;
        uint32_t result;
    } cases[] = {
        {{"OBJ.STAGED", "NOCOLL"}, 9933},
        {{"OBJ.STAGED", "", "", "NOMGT"}, 9934},
        {{"OBJ.STAGED", "", "NOCLASS"}, 9939},
        {{"OBJ.STAGED", "", "ELSE"}, 9934}, // a class of the group without a transition in MGCA
        {{"OBJ.NOTHERE", "", "SECOND"}, 9924},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(Update(c.order).SmsResult(), c.result);
        EXPECT_EQ(Row("OBJ.STAGED").sStgClassId, 4);
        EXPECT_EQ(ReadHost(Staged("OBJ.STAGED")), "staged");
        EXPECT_TRUE(TransitionFiles().empty());
    }
}

class RemoteMigration : public OrderTest {
protected:
    // With clientGone set the reply cannot be sent, and the returned Reply has nothing to check.
    Reply Receive(const Migrate &m, bool clientGone = false) { return Run(MigrateOrder(Client(), m), clientGone); }
};

TEST_P(RemoteMigration, AReceivedObjectIsCataloguedAndStaged)
{
    Migrate m{"OBJ.MIGRATED", "COLLA", "", "", "the migrated bytes"};
    // Starting from zero makes the later check exact: "the migrated bytes" is 18 bytes long, and
    // SpaceUsed() must be 18.
    LbsStaging(control)->dSpaceUsed = 0;
    const Reply r = Receive(m);
    EXPECT_EQ(r.Code(), 2321);
    EXPECT_EQ(r.MigrateResult(), 0u);
    const LBS_OBJECTROW row = Row("OBJ.MIGRATED");
    EXPECT_EQ(row.chStatus, 'S');
    EXPECT_EQ(row.sMgtClassId, 3);
    EXPECT_EQ(row.sStgClassId, 4) << "the default class's first transition";
    EXPECT_EQ(ReadHost(Staged("OBJ.MIGRATED")), "the migrated bytes");
    EXPECT_FALSE(Writable(Staged("OBJ.MIGRATED")));
    EXPECT_EQ(SpaceUsed(), 18);
    // Starts at a value other than 0, so that the 0 expected below must have been written by the
    // call.
    uint32_t undecided = 9;
    ASSERT_EQ(LbsQuerySessionWork(&undecided), 0);
    EXPECT_EQ(undecided, 0u) << "an object server's order is final at once";
}

TEST_P(RemoteMigration, ARefusedOrderStoresNothing)
{
    Migrate longer{"OBJ.LONGER", "COLLA", "", "", "bytes"};
    Order o = MigrateOrder(Client(), longer);
    // The order announces the 5 bytes of "bytes" and now carries 6. This has to happen before the
    // table below, which takes a copy of o.
    o.Append("!"); // one byte more than the part announced
    Migrate noTransition{"OBJ.ELSE", "COLLA", "SECOND", "MGCB", "bytes"};
    // The migration order answers 9939 for a class without a transition, while the update order
    // answers 9934 for the same mismatch.
    noTransition.stgClass = "FIXED"; // of the group, but MGCB has no transition to it
    Migrate unknownColl{"OBJ.COLL", "NOCOLL", "", "", "bytes"};
    const struct {
        Order order;
        const char *name;
        uint32_t result;
    } cases[] = {
        {o, "OBJ.LONGER", 9926},
        {MigrateOrder(Client(), noTransition), "OBJ.ELSE", 9939},
        {MigrateOrder(Client(), unknownColl), "OBJ.COLL", 9933},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.order).MigrateResult(), c.result);
        // Row gives status 0 for a name that has no row, so this checks that nothing was
        // catalogued.
        EXPECT_EQ(Row(c.name).chStatus, 0);
        EXPECT_FALSE(fs::exists(Staged(c.name)));
    }
}

TEST_P(RemoteMigration, NoCopyStaysWhenTheWorkCannotBeAnswered)
{
    // A reply that cannot be sent, and a commit that fails.
    (void)Receive(Migrate{"OBJ.UNANSWERED", "COLLA", "", "", "bytes"}, true);
    // Set for the second order only. The first must fail at its reply and not at the commit, so
    // that each order tests a different point of failure.
    kqz::lbdb::testing::SetCommitSeam(FailingCommit);
    const Reply r = Receive(Migrate{"OBJ.UNCOMMITTED", "COLLA", "", "", "bytes"});
    kqz::lbdb::testing::SetCommitSeam(nullptr);
    EXPECT_EQ(r.MigrateResult(), 9929u);
    // Row and staged file must go together: a row alone would name bytes that are not there, and a
    // file alone would belong to no object.
    for (const char *name : {"OBJ.UNANSWERED", "OBJ.UNCOMMITTED"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Row(name).chStatus, 0);
        EXPECT_FALSE(fs::exists(Staged(name)));
    }
}

TEST_P(RemoteMigration, AnObjectOfTheSameNameIsNeverReplaced)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.KEPT", "acknowledged"));
    // A store that never completed left a row without its staged file.
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.LEFTOVER", "lost"));
    // Staged files are read-only, and Windows refuses to delete such a file. fs::remove would then
    // throw and end the test.
    fs::permissions(Staged("OBJ.LEFTOVER"), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(Staged("OBJ.LEFTOVER"));
    EXPECT_EQ(Receive(Migrate{"OBJ.KEPT", "COLLA", "", "", "other"}).MigrateResult(), 9948u);
    EXPECT_EQ(ReadHost(Staged("OBJ.KEPT")), "acknowledged");
    // 12 is the length of "acknowledged"; the refused order brought the 5 bytes of "other".
    EXPECT_EQ(Row("OBJ.KEPT").dSize, 12.0);
    // A row alone does not hold the name. With its staged file missing there is nothing to lose,
    // so the order is accepted and the new bytes are staged.
    EXPECT_EQ(Receive(Migrate{"OBJ.LEFTOVER", "COLLA", "", "", "arrived"}).MigrateResult(), 0u);
    EXPECT_EQ(ReadHost(Staged("OBJ.LEFTOVER")), "arrived");
    EXPECT_TRUE(posted.empty()) << "a refused name does not disable the server";
}

class MoveFrom : public OrderTest {};

TEST_P(MoveFrom, TheSourceSendsTheBytesFromStagingOrItsVolume)
{
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.STAGED", "staged bytes"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.ARCHIVED", "volume bytes"));
    ASSERT_NO_FATAL_FAILURE(Archive("OBJ.GONE", "discarded"));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D' WHERE OBJ_OBJECTNAME = 'OBJ.GONE'"), kqz::sql::kOk);
    // The last case names an object that exists, but under an unknown collection, and must get
    // 9933 rather than the bytes.
    const struct {
        const char *name, *collection;
        uint32_t result;
        std::string bytes;
    } cases[] = {
        {"OBJ.STAGED", "COLLA", 0, "staged bytes"},
        {"OBJ.ARCHIVED", "COLLA", 0, "volume bytes"},
        {"OBJ.GONE", "COLLA", 9937, ""},
        {"OBJ.NOTHERE", "COLLA", 9924, ""},
        {"OBJ.STAGED", "NOCOLL", 9933, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.collection);
        const Reply r = Run(MoveFromOrder(Client(), c.name, c.collection, static_cast<uint32_t>(c.bytes.size())));
        ASSERT_TRUE(r.arrived);
        EXPECT_EQ(r.Code(), 1265);
        EXPECT_EQ(r.MoveFromResult(), c.result);
        // The fixed part is 34 bytes. "staged bytes" has 12, so that reply is 46 long, and a
        // failure is exactly 34.
        EXPECT_EQ(r.body.size(), 34 + c.bytes.size()) << "a failure carries no part";
        // Guards the range below: with a body shorter than the offset, begin would lie past end,
        // which is undefined behaviour.
        if (r.body.size() >= Reply::kMoveFromBytesAt) {
            EXPECT_EQ(std::string(r.body.begin() + Reply::kMoveFromBytesAt, r.body.end()), c.bytes);
        }
    }
    // Sending OBJ.ARCHIVED needed its volume, and the volume table shows whether it was released
    // afterwards.
    const LBS_VOLUME *vole =
        LbsFindVolumeByID(10, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
    ASSERT_NE(vole, nullptr);
    EXPECT_EQ(vole->ulMounted, 0u) << "dismounted after the send";
    EXPECT_EQ(Row("OBJ.ARCHIVED").chStatus, 'A') << "a move-from changes nothing";
}

// A TEST_P suite runs only through such a line, once for each backend, so a new fixture needs its
// own.
INSTANTIATE_TEST_SUITE_P(Backends, StorageManagement, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RemoteMigration, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, MoveFrom, KQZ_DB_BACKENDS, BackendName);

} // namespace
