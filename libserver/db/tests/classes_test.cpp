// Index classes and the bookkeeping of their generated modules.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>
#include <poll.h>
#include <set>
#include <unistd.h>

using namespace kqz::sql;

namespace {

// Follows index classes and their views through storage, change and deletion, and through the life
// of the modules generated for them. A class with status -1 asks for a module; a claim turns this
// into 7376 and commits, a result is then recorded, and a retry can set the status back to -1. The
// tests take the steps in that order, and one lets two processes compete for the claims. Names
// come back blank-padded to their column width, some without a terminator.
class ClassesTest : public LibDbTest {
protected:
    // The default status -1 makes the new class claimable by LdbFindUnGenedDLLInfo; pass 0 for a
    // class whose module is current. The table name is built from the id, so 3 gives AVT00003.
    static int32_t AddClass(int16_t id, int16_t status = -1)
    {
        char table[19];
        std::snprintf(table, sizeof table, "AVT%05d", id);
        return LdbInsertClassDefs(nullptr, id, 0, table, "VIEW", "DLL", status, 0, 0, 1, 1, 1, 10, 0, 1);
    }
};

TEST_P(ClassesTest, ClassRows)
{
    ASSERT_EQ(AddClass(1), 0);
    EXPECT_EQ(AddClass(1), kDuplicateKey);
    EXPECT_EQ(LdbValidateClassID(nullptr, 1), 0);
    EXPECT_EQ(LdbValidateClassID(nullptr, 2), kNotFound);
    char table[19];
    // Filled with x so that missing padding or a missing terminator would be visible: the result
    // must be 8 characters, 10 blanks and a zero in the 19th byte.
    std::memset(table, 'x', sizeof table);
    ASSERT_EQ(LdbSelectClassTable(nullptr, 1, table), 0);
    EXPECT_STREQ(table, "AVT00001          ");
    int16_t os, coll, maxver, parent, max;
    int32_t acl;
    ASSERT_EQ(LdbSelectClassInfo(nullptr, 1, &os, &coll, &maxver, &acl), 0);
    EXPECT_EQ(maxver, 10);
    ASSERT_EQ(LdbSelectParentClassID(nullptr, 1, &parent), 0);
    ASSERT_EQ(LdbSelectMaxClassID(nullptr, &max), 0);
    EXPECT_EQ(max, 1);
    // View 5 is written directly under class 1 to show that changing the class's access list also
    // changes its views.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTVIEWDEFS VALUES (5, 1, 'ICV00005', 0, 0, CURRENT TIMESTAMP, 'M', 'P', "
                               "1, 0, 0, 0, 1, 1)"),
              0);
    ASSERT_EQ(LdbUpdateClassInfo(nullptr, 1, 2, 1, 1, 7, 1), 0);
    ASSERT_EQ(LdbSelectClassDfltACLCode(nullptr, 1, &acl), 0);
    EXPECT_EQ(acl, 2);
    ASSERT_EQ(LdbSelectViewACL(nullptr, 5, &acl), 0);
    EXPECT_EQ(acl, 2); // the class's views follow
    EXPECT_EQ(LdbUpdateClassInfo(nullptr, 9, 2, 1, 1, 7, 1), kNotFound);

    // The class scan: one row per class attribute, from the lowest id on.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (1, -1, 1, 1)"), 0);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (1, -13, 2, 0)"), 0);
    int16_t cls, flags, status, gen, first, attr, aflags, type;
    int32_t seccode, min, mx;
    // These buffers have exactly the column width, with no room for a terminator, so they must not
    // be read as C strings.
    char view[18], dll[8];
    int rows = 0;
    ASSERT_EQ(LdbFetchClassDefsRow(nullptr, 1, 1, &cls, &parent, table, view, dll, &os, &coll, &maxver, &flags, &acl,
                                   &seccode, &status, &gen, &first, &attr, &aflags, &type, &min, &mx),
              0);
    while (LdbFetchClassDefsRow(nullptr, 2, 1, &cls, &parent, table, view, dll, &os, &coll, &maxver, &flags, &acl,
                                &seccode, &status, &gen, &first, &attr, &aflags, &type, &min, &mx) == 0) {
        EXPECT_EQ(cls, 1);
        ++rows;
    }
    EXPECT_EQ(rows, 2);
    // The outputs still hold the last delivered row after the scan ends; 448 is the type of
    // attribute -13.
    EXPECT_EQ(type, 448);

    // Views and attributes of the class go first, the class row itself last.
    EXPECT_EQ(LdbDeleteClassViewDefs(nullptr, 1), 0);
    EXPECT_EQ(LdbDeleteClassViewDefs(nullptr, 1), kNotFound);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTCLASSATTRS"), 0);
    EXPECT_EQ(LdbDeleteClassDef(nullptr, 1), 0);
}

TEST_P(ClassesTest, ModuleBookkeeping)
{
    int16_t cls, gen, status;
    int32_t seccode;
    char dll[9], table[18];
    EXPECT_EQ(LdbFindUnGenedDLLInfo(nullptr, &cls, &gen, &status, &seccode, dll, table), kNotFound);
    ASSERT_EQ(AddClass(3), 0);
    ASSERT_EQ(LdbFindUnGenedDLLInfo(nullptr, &cls, &gen, &status, &seccode, dll, table), 0);
    EXPECT_EQ(cls, 3);
    // The caller gets the status from before the claim, -1, while the stored row already says
    // 7376.
    EXPECT_EQ(status, -1);
    // The buffer has 18 characters and no terminator, so only the first 8 are compared.
    EXPECT_EQ(std::string(table, 8), "AVT00003");
    EXPECT_FALSE(InUnitOfWork()); // the claim is committed
    ASSERT_EQ(LdbSelectClassDLLInfo(nullptr, 3, &gen, &status, &seccode, dll), 0);
    EXPECT_EQ(status, 7376);
    EXPECT_STREQ(dll, "DLL     ");
    // A claimed class is no longer offered, so a second call finds nothing.
    EXPECT_EQ(LdbFindUnGenedDLLInfo(nullptr, &cls, &gen, &status, &seccode, dll, table), kNotFound);

    // In progress stays unless the reset includes it; a failure goes back to requested.
    ASSERT_EQ(LdbRetryAllBadDLLs(nullptr, 0), 0);
    ASSERT_EQ(LdbSelectClassDLLInfo(nullptr, 3, &gen, &status, &seccode, dll), 0);
    EXPECT_EQ(status, 7376);
    // With 1 the reset also takes back claims in progress, so a class whose worker went away can
    // be claimed again.
    ASSERT_EQ(LdbRetryAllBadDLLs(nullptr, 1), 0);
    ASSERT_EQ(LdbSelectClassDLLInfo(nullptr, 3, &gen, &status, &seccode, dll), 0);
    EXPECT_EQ(status, -1);
    // The 1 after the handle makes the call commit, as the next check shows. The status 7348 is
    // reset even by the narrower retry, while generation number 1 stays.
    ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, 3, 1, 7348, 12, "DLLB"), 0);
    EXPECT_FALSE(InUnitOfWork());
    ASSERT_EQ(LdbRetryAllBadDLLs(nullptr, 0), 0);
    ASSERT_EQ(LdbSelectClassDLLInfo(nullptr, 3, &gen, &status, &seccode, dll), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(gen, 1);
    EXPECT_EQ(LdbUpdateClassDLLInfo(nullptr, 0, 9, 1, 0, 0, "X"), kNotFound);

    ASSERT_EQ(LdbInsertViewDefs(nullptr, 4, 3, "ICV00004", 1, 0, 1, 0), 0);
    ASSERT_EQ(LdbUpdateViewDLLInfo(nullptr, 1, 3, 4, 2, 0, 0, "VDLL", " "), 0);
    int16_t vcls;
    char prev[8], vname[18];
    ASSERT_EQ(LdbSelectViewDLLInfo(nullptr, 4, &vcls, &gen, &status, &seccode, dll, prev, vname), 0);
    EXPECT_EQ(vcls, 3);
    EXPECT_EQ(gen, 2);
    EXPECT_EQ(std::string(dll, 8), "VDLL    ");
    // A blank previous name is padded like any other: eight blanks, not an empty string.
    EXPECT_EQ(std::string(prev, 8), "        ");
}

// Two processes claiming at once: every class is claimed exactly once.
TEST_P(ClassesTest, ConcurrentClaimersNeverShareAClass)
{
    const int kClasses = 30;
    for (int i = 1; i <= kClasses; ++i)
        ASSERT_EQ(AddClass(static_cast<int16_t>(i)), 0);
    // The children use connections of their own and see only committed rows.
    ASSERT_EQ(Commit(), 0);
    // The parent gives up its connection before forking, and each child opens its own.
    StopUsing();
    // The pipe carries the claimed ids to the parent. Writes of two bytes are atomic, so the ids
    // of two writers can't mix.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The exit codes tell the failed step: 1 for opening, 2 for claiming, 3 for writing. Running
    // out of classes is the normal end, 0.
    auto claimer = [&] {
        if (OpenDb(20000) != 0)
            return 1;
        for (;;) {
            int16_t cls, gen, status;
            int32_t seccode;
            char dll[9], table[18];
            int32_t rc = LdbFindUnGenedDLLInfo(nullptr, &cls, &gen, &status, &seccode, dll, table);
            if (rc == kNotFound)
                return 0;
            if (rc != 0)
                return 2;
            if (write(out[1], &cls, sizeof cls) != sizeof cls)
                return 3;
        }
    };
    pid_t a = ForkChild(claimer);
    pid_t b = ForkChild(claimer);
    // Waiting before reading works because 30 ids of 2 bytes are 60 bytes, which fit in the pipe,
    // so no child blocks on a write.
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    // Closing the parent's write end lets read return 0 once the pipe is drained, which ends the
    // loop below.
    close(out[1]);
    // A multiset keeps duplicates, so a class claimed twice counts as 2; a plain set would hide
    // it.
    std::multiset<int> claimed;
    int16_t cls;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 1000) == 1 && read(out[0], &cls, sizeof cls) == sizeof cls)
        claimed.insert(cls);
    close(out[0]);
    EXPECT_EQ(claimed.size(), static_cast<std::size_t>(kClasses));
    for (int i = 1; i <= kClasses; ++i)
        EXPECT_EQ(claimed.count(i), 1u) << "class " << i;
}

} // namespace

// The test defined further down runs on the backends too, because googletest combines tests and
// instantiations at start-up and not at this point.
INSTANTIATE_TEST_SUITE_P(Backends, ClassesTest, KQZ_DB_BACKENDS, BackendName);

namespace {

TEST_P(ClassesTest, ModuleFilesAndAttributeLists)
{
    ASSERT_EQ(AddClass(1, 0), 0); // current module "DLL"
    ASSERT_EQ(AddClass(2, -1), 0);
    // The rows go in against their sequence numbers, -13 with 2 before -1 with 1, so the list must
    // be ordered by sequence and not by insertion.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (1, -13, 2, 1)"), 0);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (1, -1, 1, 0)"), 0);

    // Room for three entries of 49 bytes: the id at offset 0, the type at 2, the length at 6. The
    // type is not aligned for an int32_t, hence the memcpy calls.
    uint8_t list[3 * 49];
    int16_t mins[3] = {-9, -9, -9}, count = -1;
    ASSERT_EQ(LdbFillAVTlist(nullptr, 1, list, &count, mins), 0);
    ASSERT_EQ(count, 2);
    int16_t id;
    int32_t type;
    int16_t len;
    std::memcpy(&id, list, 2);
    std::memcpy(&type, list + 2, 4);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(type, 452);
    std::memcpy(&id, list + 49, 2);
    std::memcpy(&type, list + 51, 4);
    std::memcpy(&len, list + 55, 2);
    EXPECT_EQ(id, -13);
    // The nullable mark adds one to the stored type: 448 becomes 449, while -1 with flag 0 keeps
    // its 452.
    EXPECT_EQ(type, 449); // nullable form
    EXPECT_EQ(len, 50);
    EXPECT_EQ(mins[0], 16);
    EXPECT_EQ(mins[1], 0);
    // No attributes is a success with count 0 here.
    ASSERT_EQ(LdbFillAVTlist(nullptr, 2, list, &count, mins), 0);
    EXPECT_EQ(count, 0);

    struct Case {
        int16_t cls;
        const char *dll;
        int32_t keep;
    } cases[] = {
        {1, "DLL", 1},   // a class carries the name
        {2, "OLD", 1},   // its successor is pending
        {1, "OLDER", 0}, // superseded by a current module
        {9, "GONE", 0},  // the class no longer exists
    };
    for (const auto &c : cases)
        EXPECT_EQ(LdbIsClassDLLCurrent(nullptr, c.cls, c.dll), c.keep) << c.dll;

    ASSERT_EQ(LdbInsertViewDefs(nullptr, 7, 1, "ICV00007", 1, 0, 1, 0), 0);
    ASSERT_EQ(LdbUpdateViewDLLInfo(nullptr, 0, 1, 7, 0, 1, 0, "VNEW", " "), 0);
    EXPECT_EQ(LdbIsViewDLLCurrent(nullptr, 7, "VNEW"), 0); // a view without a module yet
    EXPECT_EQ(LdbIsViewDLLCurrent(nullptr, 7, "VOLD"), 0);

    int16_t cls;
    char dll[8];
    ASSERT_EQ(LdbFetchValidClassDllInfo(nullptr, 2, &cls, dll), 0);
    // Only class 1, with status 0, is listed; class 2 is still waiting at -1.
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(LdbFetchValidClassDllInfo(nullptr, 2, &cls, dll), kNotFound);
    ASSERT_EQ(LdbFetchDLLNames(nullptr, 1, 1, dll), 0);
    EXPECT_EQ(std::string(dll, 8), "DLL     ");
    EXPECT_EQ(LdbFetchDLLNames(nullptr, 2, 1, dll), kNotFound);
    EXPECT_EQ(LdbFetchValidViewDllInfo(nullptr, 2, &cls, dll), kNotFound);

    // Claiming a view.
    ASSERT_EQ(LdbUpdateViewDLLInfo(nullptr, 1, 1, 7, 3, -1, 0, "VNEXT", "VPREV"), 0);
    int16_t view, gen, status;
    int32_t seccode;
    char prev[8], vname[18];
    ASSERT_EQ(LdbFindViewToBeWorked(nullptr, &cls, &view, &gen, &status, &seccode, dll, prev, vname), 0);
    EXPECT_EQ(view, 7);
    EXPECT_EQ(gen, 3);
    EXPECT_EQ(std::string(prev, 8), "VPREV   ");
    EXPECT_EQ(LdbFindViewToBeWorked(nullptr, &cls, &view, &gen, &status, &seccode, dll, prev, vname), kNotFound);
}

} // namespace
