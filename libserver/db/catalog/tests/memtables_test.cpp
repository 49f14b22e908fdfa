// The in-memory catalogue tables over a fresh library database: the load, answers that
// agree with the database's without a statement, stale marking by other processes, the
// table mutexes (held, timed out, left by a killed holder), and what never reaches shared
// memory. Other processes are real ones (fork), attached as a child processor attaches.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "libdbtest.h"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kqz::sql;

namespace {

// This one name serves for the shared memory group, the tables made in it and the control load. A
// control lookup under another name is refused with 7671.
constexpr const char *kServer = "LBSRV1";
// The id that KQZADMIN resolves to in the fresh database; the second-process test compares it with
// what the lookup answers.
constexpr int32_t kAdmin = 1;

// Every wait of these tests is bounded.
bool ReadByte(int fd, int ms = 20000)
{
    // False comes back on a time-out, an error or end of file. After a fork both processes hold
    // both ends of a pipe, so a partner that dies early gives no end of file while the reader's
    // own write end is open; the time-out ends the wait then.
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1;
}
// The byte is a signal and its value is not looked at. One byte fits in an empty pipe, so the
// writer goes on without waiting for the reader.
bool WriteByte(int fd)
{
    char c = 'x';
    return ::write(fd, &c, 1) == 1;
}

// Made before the fork, so that parent and child share the two ends. If pipe() fails, both entries
// stay -1 and the destructor closes nothing.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    int r() const { return fd[0]; }
    int w() const { return fd[1]; }
};

// The session block of the process; the control loader fills its head.
LS_SESSION_DATA *S()
{
    // Zeroed once per process and kept from one test to the next. A forked child starts with a
    // copy of its parent's block, control head included, and what it writes there afterwards is
    // not seen by the parent.
    static LS_SESSION_DATA block{};
    return &block;
}

// 1 when the table is loaded at its current generation and the tables are enabled, 0 otherwise. A
// 0 therefore does not tell a stale table from a disabled one.
int Clean(int t)
{
    return LLiTableClean(LLiGetMemTable(static_cast<uint16_t>(t)));
}

// Strings the raw bytes of its arguments together, so that two answers can be compared in one
// step. Arrays are taken by reference and go in whole, with the bytes a call left untouched:
// Bytes(rc, pw) for an int32_t and a char[8] is 12 bytes. The questions below pass their return
// code first, because the comparison reads it back from the first four bytes.
template <typename... T>
std::string Bytes(const T &...v)
{
    std::string s;
    (s.append(reinterpret_cast<const char *>(&v), sizeof v), ...);
    return s;
}

// The enciphered form is exactly eight bytes without a terminator. The string is built with its
// length, so a zero byte among them would not cut it short; callers hand on c_str() as a pointer
// to the eight bytes.
std::string Pw(const char *clear)
{
    uint8_t v[8];
    EXPECT_EQ(kqz::libdb::EncipherPassword(clear, v), 0);
    return std::string(reinterpret_cast<char *>(v), 8);
}

// Each test gets a memory group and a set of tables of its own. The tables are created but not
// loaded, so a test that wants answers from memory calls LoadAll first, after it has committed the
// rows the load is to find. A test with a second process forks a child, which calls Attach before
// anything else.
class MemTablesTest : public LibDbTest {
protected:
    void SetUp() override
    {
        LibDbTest::SetUp();
        // A skip or a fatal failure in the base class only returns from the base SetUp. Without
        // this check the code below would go on to make shared memory for a test that will not
        // run.
        if (IsSkipped() || HasFatalFailure())
            return;
        // 0 starts a new memory environment. The handle it answers is what a child passes to
        // MemInitialize to reach the same one.
        handle = MemInitialize(0);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(MemDefineMemoryGroup(MEM_GROUP_CREATE, kServer, 1u << 20), 0u);
        ASSERT_EQ(MemDefineMemoryUser(MEM_USER_JOIN), 0u);
        ASSERT_EQ(MemSelectMemoryGroup(kServer), 0u);
        ASSERT_EQ(LLiCreateMemoryTables(kServer, &tables), 0);
    }
    // The test framework runs this after a skipped or failed SetUp too, so it must cope with
    // memory that was never set up. The tables are detached before the memory beneath them is
    // given up.
    void TearDown() override
    {
        LLiDetachMemoryTables();
        // A test that stops at a failed assertion while the tables are disabled would otherwise
        // pass that setting on to the next test in this process.
        LLiEnableInMemoryTables(1);
        // Repeated until the call no longer answers 0, so that an initialisation left open does
        // not reach the next test.
        while (MemTerminate() == 0) {
        }
        LibDbTest::TearDown();
    }
    // Loads every table that has a loader. The control data lands both in the fixture's copy and
    // in the head of the session block; the prefix and the four counts are dropped here, as the
    // control row's own test looks at them.
    int16_t LoadAll()
    {
        uint16_t a = 0, b = 0, c = 0, d = 0;
        char prefix[8];
        return LLsLoadMemoryTables(S(), kServer, "OKVCONFIG", &control, prefix, &a, &b, &c, &d);
    }
    // What a child processor does to reach its server's tables; the reserved range makes
    // it map the group at another address than its parent.
    int Attach()
    {
        ::mmap(nullptr, 256u << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // Given the parent's handle, the call must answer that same handle, or the child would be
        // in some other memory. The codes 90 to 94 lie apart from the small numbers the children
        // return themselves, so the exit status tells whether attaching failed and at which step.
        if (MemInitialize(handle) != handle)
            return 90;
        if (MemDefineMemoryUser(MEM_USER_JOIN) != 0)
            return 91;
        if (MemSelectMemoryGroup(kServer) != 0)
            return 92;
        if (LLiAttachMemoryTables(kServer, tables) != 0)
            return 93;
        // The child opens the database for itself, so its statements and its commit or rollback
        // make up a unit of work apart from its parent's.
        return OpenDb() == kOk ? 0 : 94;
    }
    // A class with three attributes (ids 2, 10, 1) and a view with five.
    void AddClassAndView()
    {
        // The ids are picked so that three orders differ: by number 1, 2, 10; by the text of the
        // id 1, 10, 2; by the class's sequence numbers 2, 10, 1. A lookup that sorts in the wrong
        // way shows at once.
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 1, 452, 1, 10, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 2, 496, 4, 4, 0), 0);
        ASSERT_EQ(LdbInsertAttrDefs(nullptr, 10, 448, 0, 40000, 7), 0); // a size past 16 bits
        ASSERT_EQ(
            LdbInsertClassDefs(nullptr, 1, 0, "AVT00001", "CLV00001", "KQZA0001", -1, 12, 3, 1, 1, 1, 4, 2, kAdmin), 0);
        // Each row is class, attribute, sequence number, flags. Attribute 10 alone carries flag 1,
        // which the class lookup later has to give back with it.
        for (const char *row : {"1, 2, 1, 0", "1, 10, 2, 1", "1, 1, 3, 0"})
            ASSERT_EQ(ExecuteImmediate(std::string("INSERT INTO QDTCLASSATTRS (CLASSID, ATTRIBUTEID, SEQUENCENUM, "
                                                   "ATTRFLAGS) VALUES (") +
                                       row + ")"),
                      kOk);
        ASSERT_EQ(LdbInsertViewDefs(nullptr, 1, 1, "ICV00001", 2, 3, kAdmin, 5), 0);
        int16_t seq = 1;
        // Three negative ids stand beside two ids defined above, numbered 1 to 5 in this order.
        // The view therefore has five attributes, more than the two entries the view question
        // leaves room for.
        for (int16_t a : {-1, -2, -3, 10, 2})
            ASSERT_EQ(LdbInsertViewAttrs(nullptr, 1, a, seq++, 2), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    // These two handles are all a child needs to find its server's tables. The fork copies them
    // with the rest of the fixture, and Attach hands them on.
    ULONG handle = 0;
    ULONG tables = 0;
    LLI_CONTROL_DATA control{};
};

TEST_P(MemTablesTest, EveryTableStartsStaleAndLoadsFromAFreshDatabase)
{
    for (int t = 0; t < LS_MEM_TABLES; ++t)
        EXPECT_EQ(Clean(t), 0) << t;
    // Before the first load every question goes to the database.
    int32_t id = 0;
    // The statement count is how these tests see where an answer came from: unchanged means
    // memory, risen means the database. It is taken anew before each question it is to judge.
    uint64_t before = StatementCount();
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "KQZADMIN", &id), 0);
    EXPECT_GT(StatementCount(), before);

    ASSERT_EQ(LoadAll(), 0);
    for (int t :
         {LS_TABLE_OBJSERV, LS_TABLE_SMSCOLL, LS_TABLE_ATTRDEF, LS_TABLE_CLASSDEF, LS_TABLE_VIEWDEF, LS_TABLE_QRYEXPR,
          LS_TABLE_STATQRYS, LS_TABLE_PATRONS, LS_TABLE_NLSLANG, LS_TABLE_PRIVS, LS_TABLE_PATGRP, LS_TABLE_CONTROL})
        EXPECT_EQ(Clean(t), 1) << t;
    // The active users live only in memory: nothing loads them.
    EXPECT_EQ(Clean(LS_TABLE_ACTVUSER), 0);

    EXPECT_STREQ(control.szConfigId, "OKVCONFIG");
    int16_t column = control.sColumnLimit; // a packed field: read by value
    EXPECT_EQ(column, 50);
    // Fixed-width fields are padded with blanks and have no terminator, so they are compared
    // through strings built with an explicit length.
    EXPECT_EQ(std::string(control.achAccessListItemId, 16), "Top Folder      ");
    EXPECT_EQ(std::string(control.achLanguageCode, 3), "ENU");
    LLI_CONTROL_DATA shared{};
    ASSERT_EQ(LLiSelectControlData(S(), kServer, &shared), 0);
    // The lookup copies the control data out of shared memory. It must equal, byte for byte, what
    // the loader gave its caller.
    EXPECT_EQ(std::memcmp(&shared, &control, sizeof control), 0);
    EXPECT_EQ(LLiSelectControlData(S(), "OTHER", &shared), 7671);
}

// Each question asked of the tables and, with them disabled, of the database: the same
// answer, and none of the table answers costs a statement.
TEST_P(MemTablesTest, AnswersAsTheDatabaseWithoutAStatement)
{
    // The class and the view have to be committed before the load. Otherwise their questions would
    // find nothing and fail the check for return code 0 at the end of the loop.
    AddClassAndView();
    ASSERT_EQ(LoadAll(), 0);
    struct Case {
        const char *what;
        std::function<std::string()> ask;
    };
    // Each question sets its outputs to a value no answer is expected to have (-7, 'Z' or 0x5A)
    // wherever a path might leave them alone. A field or tail byte that one path writes and the
    // other does not then shows as a difference. The questions capture nothing, so the same one
    // can be asked twice.
    const std::vector<Case> cases = {
        {"patron id",
         [] {
             int32_t id = -7;
             int32_t rc = LdbSelectPatronsUserID(S(), "KQZADMIN", &id);
             return Bytes(rc, id);
         }},
        {"patron 1",
         [] {
             int32_t id = -7;
             int16_t p = -7, o = -7;
             // The name comes with trailing blanks and must find the same patron as the bare name,
             // from memory and from the database alike.
             int32_t rc = LdbSelectPatrons1(S(), "KQZADMIN  ", &id, &p, &o);
             return Bytes(rc, id, p, o);
         }},
        {"patron 3",
         [] {
             int32_t id = -7;
             int16_t t = -7;
             int32_t rc = LdbSelectPatrons3(S(), "KQZ$PUBLIC", &id, &t);
             return Bytes(rc, id, t);
         }},
        {"patron 4",
         [] {
             char pw[8];
             std::memset(pw, 'Z', 8);
             int32_t m = -7, a = -7, o = -7;
             int16_t p = -7, s = -7, is = -7, os = -7, c = -7, t = -7;
             int32_t rc = LdbSelectPatrons4(S(), "KQZADMIN", pw, &m, &p, &a, &o, &s, &is, &os, &c, &t);
             return Bytes(rc, pw, m, p, a, o, s, is, os, c, t);
         }},
        {"patron 6",
         [] {
             int32_t id = -7;
             int16_t p = -7, o = -7, c = -7;
             int32_t rc = LdbSelectPatrons6(S(), "KQZADMIN", &id, &p, &o, &c);
             return Bytes(rc, id, p, o, c);
         }},
        {"logon info",
         [] {
             char pw[8], date[10];
             std::memset(pw, 'Z', 8);
             std::memset(date, 'Z', 10);
             int32_t id = -7, m = -7, a = -7, o = -7;
             int16_t p = -7, s = -7, is = -7, os = -7, c = -7, t = -7, f = -7;
             int32_t rc =
                 LdbSelectPatronConnOrdrInfo(S(), "KQZADMIN", &id, pw, &m, &p, &a, &o, &s, &is, &os, &c, &t, date, &f);
             return Bytes(rc, id, pw, m, p, a, o, s, is, os, c, t, date, f);
         }},
        {"patron name",
         [] {
             char n[26];
             std::memset(n, 'Z', 26);
             int32_t rc = LdbSelectPatronName(S(), kAdmin, n);
             return Bytes(rc, n);
         }},
        {"object server 1",
         [] {
             // The first three fields have no preset: both paths must fill them to their full
             // width, or the bytes compared would be whatever was on the stack.
             char sys[4], txn[4], hlq[8], conn[1], addr[64];
             std::memset(addr, 'Z', 64);
             std::memset(conn, 'Z', 1);
             int16_t f = -7, code = -7;
             int32_t port = -7;
             int32_t rc = LdbSelectObjectServer1(S(), "OBJSERV0", sys, txn, hlq, &f, &code, conn, &port, addr);
             return Bytes(rc, sys, txn, hlq, f, code, conn, port, addr);
         }},
        {"object server 3",
         [] {
             char name[26], sys[4], txn[4], hlq[8];
             int16_t f = -7;
             int32_t rc = LdbSelectObjectServer3(S(), 1, name, sys, txn, hlq, &f);
             return Bytes(rc, name, sys, txn, hlq, f);
         }},
        {"object server code",
         [] {
             int16_t c = -7;
             int32_t rc = LdbSelectObjectServerCode(S(), "OBJSERV0", &c);
             return Bytes(rc, c);
         }},
        {"collection by name",
         [] {
             int16_t c = -7;
             int32_t rc = LdbSelectCollectionByName(S(), 1, "WXN.CLLCT001", &c);
             return Bytes(rc, c);
         }},
        {"collection by code",
         [] {
             char n[45];
             std::memset(n, 'Z', 45);
             int32_t rc = LdbSelectCollectionByCode(S(), 1, 1, n);
             return Bytes(rc, n);
         }},
        {"attribute 10",
         [] {
             int16_t t = -7;
             int32_t mi = -7, ma = -7;
             int32_t rc = LdbSelectAttrDefs(S(), 10, &t, &mi, &ma);
             return Bytes(rc, t, mi, ma);
         }},
        {"attribute -13",
         [] {
             int16_t t = -7;
             int32_t mi = -7, ma = -7;
             int32_t rc = LdbSelectAttrDefs(S(), -13, &t, &mi, &ma);
             return Bytes(rc, t, mi, ma);
         }},
        {"privileges 1",
         [] {
             uint8_t b[50];
             int32_t rc = LdbSelectPrivileges(S(), 1, b);
             return Bytes(rc, b);
         }},
        {"privileges 0",
         [] {
             uint8_t b[50];
             std::memset(b, 0x5A, 50);
             int32_t rc = LdbSelectPrivileges(S(), 0, b);
             return Bytes(rc, b);
         }},
        {"privilege info 5",
         [] {
             uint8_t b[50];
             char n[26];
             int32_t rc = LdbSelectPrivInfo(S(), 5, b, n);
             return Bytes(rc, b, n);
         }},
        {"class table",
         [] {
             char n[19];
             std::memset(n, 'Z', 19);
             int32_t rc = LdbSelectClassTable(S(), 1, n);
             return Bytes(rc, n);
         }},
        {"class info",
         [] {
             int16_t o = -7, c = -7, m = -7;
             int32_t a = -7;
             int32_t rc = LdbSelectClassInfo(S(), 1, &o, &c, &m, &a);
             return Bytes(rc, o, c, m, a);
         }},
        {"class object server",
         [] {
             int16_t o = -7, c = -7;
             int32_t rc = LdbSelectClassObjServInfo(S(), 1, &o, &c);
             return Bytes(rc, o, c);
         }},
        {"class access list",
         [] {
             int32_t a = -7;
             int32_t rc = LdbSelectClassDfltACLCode(S(), 1, &a);
             return Bytes(rc, a);
         }},
        {"class module",
         [] {
             int16_t g = -7, st = -7;
             int32_t sc = -7;
             char d[9];
             std::memset(d, 'Z', 9);
             int32_t rc = LdbSelectClassDLLInfo(S(), 1, &g, &st, &sc, d);
             return Bytes(rc, g, st, sc, d);
         }},
        {"view class",
         [] {
             int16_t c = -7;
             int32_t rc = LdbSelectViewClassID(S(), 1, &c);
             return Bytes(rc, c);
         }},
        {"view access",
         [] {
             int32_t a = -7, o = -7;
             int16_t s = -7, f = -7;
             int32_t rc = LdbSelectACViewDefInfo(S(), 1, &a, &o, &s, &f);
             return Bytes(rc, a, o, s, f);
         }},
        {"view access list",
         [] {
             int32_t a = -7;
             int32_t rc = LdbSelectViewACL(S(), 1, &a);
             return Bytes(rc, a);
         }},
        {"view module",
         [] {
             int16_t c = -7, g = -7, st = -7;
             int32_t sc = -7;
             char d[8], p[8], n[18];
             int32_t rc = LdbSelectViewDLLInfo(S(), 1, &c, &g, &st, &sc, d, p, n);
             return Bytes(rc, c, g, st, sc, d, p, n);
         }},
        // Two entries filled; the count is all five on both paths.
        {"view attributes",
         [] {
             LS_VIEWATTR_ENTRY e[3];
             // Room for three entries while the call is told two. The third keeps its 0x5A bytes
             // on both paths unless one of them writes past the limit it was given.
             std::memset(e, 0x5A, sizeof e);
             int16_t n = -7;
             int32_t rc = LdbQueryViewAttrs(S(), 1, 2, &n, e);
             return Bytes(rc, n, e);
         }},
    };
    for (const Case &c : cases) {
        uint64_t before = StatementCount();
        std::string memory = c.ask();
        EXPECT_EQ(StatementCount(), before) << c.what << ": a statement ran";
        // The call answers the setting it replaces: 1 here, because the tables were enabled, and 0
        // below when they are enabled again. Nothing is unloaded in between, so the next question
        // is answered from memory once more.
        EXPECT_EQ(LLiEnableInMemoryTables(0), 1);
        std::string database = c.ask();
        // The count taken before the memory answer still serves, since that answer was just shown
        // to have cost no statement.
        EXPECT_GT(StatementCount(), before) << c.what;
        EXPECT_EQ(LLiEnableInMemoryTables(1), 0);
        EXPECT_EQ(memory, database) << c.what;
        // Two equal failures would pass the comparison above. The return code is read back from
        // the front of the bytes, to make sure that both paths really found the row.
        int32_t rc;
        std::memcpy(&rc, memory.data(), 4);
        EXPECT_EQ(rc, 0) << c.what;
    }

    int16_t count = -1;
    LS_VIEWATTR_ENTRY e[4];
    ASSERT_EQ(LLiQueryViewAttrs(S(), 1, 2, &count, e), 0);
    EXPECT_EQ(count, 5);
    // With room for 0 entries the call still answers 0 and the full count, so a caller can ask for
    // the size first.
    ASSERT_EQ(LLiQueryViewAttrs(S(), 1, 0, &count, e), 0);
    EXPECT_EQ(count, 5);
    // A class's attributes are ordered by the text of their ids.
    ASSERT_EQ(LLiQueryClassAttrs(S(), 1, 4, &count, e), 0);
    ASSERT_EQ(count, 3);
    // The entries are packed, so the fields are copied out before the checks, which take their
    // arguments by reference. The order 1, 10, 2 is that of the texts "1", "10", "2"; entry 1 is
    // thus attribute 10, with its flag 1 and its size 40000.
    int16_t ids[3] = {e[0].sAttrId, e[1].sAttrId, e[2].sAttrId};
    int16_t flags10 = e[1].sViewFlags;
    int32_t max10 = e[1].lMaxSize;
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 10);
    EXPECT_EQ(ids[2], 2);
    EXPECT_EQ(flags10, 1);
    EXPECT_EQ(max10, 40000);
    EXPECT_EQ(LLiQueryClassAttrs(S(), 2, 4, &count, e), 7001);
    EXPECT_EQ(LLiSelectViewDef(S(), 9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 7571);
}

// The acceptance case: a second process attaches, answers from memory without a statement,
// and its change makes the table stale in both processes.
TEST_P(MemTablesTest, ChangeInAnotherProcessMakesTheTableStaleForAll)
{
    ASSERT_EQ(LoadAll(), 0);
    int32_t id = 0;
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "NEWBIE", &id), kNotFound); // from the database, as absent
    // Enciphered before the fork: the child finds the finished bytes in its copy of the memory,
    // and the parent uses the same ones again for the duplicate insert at the end.
    const std::string pw = Pw("newbie");
    pid_t child = ForkChild([&] {
        if (int rc = Attach())
            return rc;
        int32_t id = 0;
        uint64_t before = StatementCount();
        if (LdbSelectPatronsUserID(S(), "KQZADMIN", &id) != 0 || id != kAdmin)
            return 1;
        if (StatementCount() != before)
            return 2;
        if (LdbInsertPatrons(S(), 4242, "NEWBIE", pw.c_str(), kAdmin, 3, 0, 4242, 0, 0, 1, 1, 0, "2030-01-01") != 0)
            return 3;
        // The table is stale as soon as the insert succeeds, before the commit. Lookups in any
        // attached process turn to the database from this moment on.
        if (Clean(LS_TABLE_PATRONS) != 0)
            return 4;
        if (LdbInsertPatronGroup(S(), 4242, kAdmin) != 0)
            return 5;
        return LdbCommit() == 0 ? 0 : 6;
    });
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 0);
    EXPECT_EQ(Clean(LS_TABLE_PATGRP), 0);
    // Stale marks go by table. The patron and its group membership touched two tables, and the
    // object servers are still answered from memory.
    EXPECT_EQ(Clean(LS_TABLE_OBJSERV), 1);
    uint64_t before = StatementCount();
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "NEWBIE", &id), 0);
    EXPECT_EQ(id, 4242);
    EXPECT_GT(StatementCount(), before);

    // The jobber's reload makes it current again, with the new patron.
    ASSERT_EQ(LLsLoadMemPatrons(S()), 0);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1);
    before = StatementCount();
    id = 0;
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "NEWBIE", &id), 0);
    EXPECT_EQ(id, 4242);
    EXPECT_EQ(StatementCount(), before);

    // A failed change leaves the table as it was.
    EXPECT_EQ(LdbInsertPatrons(S(), 4242, "NEWBIE", pw.c_str(), kAdmin, 3, 0, 4242, 0, 0, 1, 1, 0, "2030-01-01"),
              kDuplicateKey);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1);
}

// A load that reads the database while another process's change is not yet committed
// must not leave the table current once that change commits.
TEST_P(MemTablesTest, LoadDuringAnUncommittedChangeStaysStaleAfterItsCommit)
{
    ASSERT_EQ(LoadAll(), 0);
    // One pipe tells the parent that the change is made but not committed; the other lets the
    // child commit. Without this order the load could run before the update or after the commit,
    // and the case would not be tested.
    Pipe changed, go;
    pid_t child = ForkChild([&] {
        if (int rc = Attach())
            return rc;
        // Sets the privilege set to 4. This marks the table stale for the first time, and the load
        // below removes that mark again.
        if (LdbUpdatePatrons1(S(), "KQZADMIN", nullptr, kAdmin, 4, 0, kAdmin, 1, 1, 0, 0, 0, nullptr) != 0)
            return 1;
        if (!WriteByte(changed.w()) || !ReadByte(go.r()))
            return 2;
        return LdbCommit() == 0 ? 0 : 3;
    });
    ASSERT_TRUE(ReadByte(changed.r()));
    ASSERT_EQ(LLsLoadMemPatrons(S()), 0); // reads the committed row: privilege set 1
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1);
    ASSERT_TRUE(WriteByte(go.w()));
    ASSERT_EQ(WaitChild(child), 0);
    // The tables a unit changed are marked a second time after its commit. Without that second
    // mark the table would stay current with the old row and go on answering privilege set 1,
    // where the database now has 4.
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 0);
    int32_t id = 0;
    int16_t priv = 0, os = 0;
    ASSERT_EQ(LdbSelectPatrons1(S(), "KQZADMIN", &id, &priv, &os), 0);
    EXPECT_EQ(priv, 4);
}

TEST_P(MemTablesTest, PasswordAndFailedLogonsChangeTheRecordInPlace)
{
    ASSERT_EQ(LoadAll(), 0);
    const std::string pw = Pw("secret2");
    ASSERT_EQ(LdbUpdatePassword(S(), "KQZADMIN", pw.c_str(), "2031-02-03"), 0);
    ASSERT_EQ(LdbUpdateFailedLogons(S(), "KQZADMIN", 3), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // Both updates write the new values into the loaded record instead of marking the table stale,
    // and the commit leaves it current. A logon that changes the failure count therefore does not
    // send later lookups to the database.
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1);

    char pwout[8], date[10];
    int32_t id = 0, m, a, o;
    int16_t p, s, is, os, c, t, failed = 0;
    uint64_t before = StatementCount();
    ASSERT_EQ(
        LdbSelectPatronConnOrdrInfo(S(), "KQZADMIN", &id, pwout, &m, &p, &a, &o, &s, &is, &os, &c, &t, date, &failed),
        0);
    EXPECT_EQ(StatementCount(), before);
    EXPECT_EQ(std::string(date, 10), "2031-02-03");
    // The memory record has no password to give: the field comes back as eight blanks. Checking a
    // password is left to the call below, which compares with what the database stores.
    EXPECT_EQ(std::string(pwout, 8), "        ");
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(LdbCheckPatronPassword(S(), "KQZADMIN", pw.c_str()), 0);

    // A rolled-back change must not survive in memory.
    ASSERT_EQ(LdbUpdatePassword(S(), "KQZADMIN", Pw("other").c_str(), "2032-01-01"), 0);
    ASSERT_EQ(LdbRollback(), 0);
    // The update had already written 2032-01-01 into the record, and a rollback does not undo
    // shared memory. The table is marked stale instead, so the next lookup reads the old date
    // 2031-02-03 from the database.
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 0);
    ASSERT_EQ(
        LdbSelectPatronConnOrdrInfo(S(), "KQZADMIN", &id, pwout, &m, &p, &a, &o, &s, &is, &os, &c, &t, date, &failed),
        0);
    EXPECT_EQ(std::string(date, 10), "2031-02-03");
}

TEST_P(MemTablesTest, ViewModuleInformationInPlaceOrStale)
{
    AddClassAndView();
    ASSERT_EQ(LoadAll(), 0);
    // With 1 as the second argument the new module data go into the loaded record and the table
    // stays current. Generation 4, status 0, code 17 and the two module names are what the lookup
    // below must give without a statement.
    ASSERT_EQ(LdbUpdateViewDLLInfo(S(), 1, 1, 1, 4, 0, 17, "KQZV0004", "KQZV0003"), 0);
    EXPECT_EQ(Clean(LS_TABLE_VIEWDEF), 1);
    int16_t cls, gen = 0, status = -1;
    int32_t sc = 0;
    char dll[8], prev[8], name[18];
    uint64_t before = StatementCount();
    ASSERT_EQ(LdbSelectViewDLLInfo(S(), 1, &cls, &gen, &status, &sc, dll, prev, name), 0);
    EXPECT_EQ(StatementCount(), before);
    EXPECT_EQ(gen, 4);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sc, 17);
    EXPECT_EQ(std::string(dll, 8), "KQZV0004");
    EXPECT_EQ(std::string(prev, 8), "KQZV0003");
    EXPECT_EQ(std::string(name, 18), "ICV00001          ");
    // The table is current here, so a view that it does not hold is an error. The same call on the
    // stale table further down answers 0.
    EXPECT_EQ(LLiUpdateIndexClassView(S(), 99, 0, 0, 0, "X", "Y"), 7571);

    // Left to the caller's commit, the change makes the table stale instead.
    ASSERT_EQ(LdbUpdateViewDLLInfo(S(), 0, 1, 1, 5, -1, 0, "KQZV0005", "KQZV0004"), 0);
    EXPECT_EQ(Clean(LS_TABLE_VIEWDEF), 0);
    EXPECT_EQ(LLiUpdateIndexClassView(S(), 99, 0, 0, 0, "X", "Y"), 0); // stale: nothing written
    ASSERT_EQ(LdbCommit(), 0);
}

TEST_P(MemTablesTest, DisablingAndMarkingStale)
{
    ASSERT_EQ(LoadAll(), 0);
    EXPECT_EQ(LLiEnableInMemoryTables(0), 1);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 0);
    int32_t id = 0;
    uint64_t before = StatementCount();
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "KQZADMIN", &id), 0);
    EXPECT_GT(StatementCount(), before);
    EXPECT_EQ(LLiEnableInMemoryTables(1), 0);
    // Disabling hides the tables without unloading them. The patrons are current again with no
    // load in between, because their generation has not moved.
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1);
    EXPECT_EQ(Clean(LS_TABLE_ACTVUSER), 0); // stale ones stay stale

    // A null session block is refused before anything is marked, as the next line shows.
    // LS_MEM_TABLES is one past the last table number and is refused with the same code.
    EXPECT_EQ(LLiInvalidateMemoryTable(nullptr, LS_TABLE_PRIVS), 7472);
    EXPECT_EQ(Clean(LS_TABLE_PRIVS), 1);
    EXPECT_EQ(LLiInvalidateMemoryTable(S(), LS_MEM_TABLES), 7472);
    ASSERT_EQ(LLiInvalidateMemoryTable(S(), LS_TABLE_PRIVS), 0);
    EXPECT_EQ(Clean(LS_TABLE_PRIVS), 0);
    uint32_t changed[LS_MEM_TABLES];
    // Answers what the calling thread's unit of work has marked so far, one entry per table. The
    // commit ends the unit, and the second query finds the entry at 0 again.
    LLiQueryChangedTables(changed);
    EXPECT_EQ(changed[LS_TABLE_PRIVS], 1u);
    EXPECT_EQ(changed[LS_TABLE_PATRONS], 0u);
    ASSERT_EQ(LdbCommit(), 0);
    LLiQueryChangedTables(changed);
    EXPECT_EQ(changed[LS_TABLE_PRIVS], 0u);

    // A load right after a change that came first is current; a mark right after a load
    // is not lost, however close the two come.
    ASSERT_EQ(LLsLoadMemPrivileges(S()), 0);
    EXPECT_EQ(Clean(LS_TABLE_PRIVS), 1);
    ASSERT_EQ(LLiInvalidateMemoryTable(S(), LS_TABLE_PRIVS), 0);
    EXPECT_EQ(Clean(LS_TABLE_PRIVS), 0);
    ASSERT_EQ(LdbRollback(), 0);

    // Class and view records carry an attribute's type and sizes; a patron's memberships
    // go with it.
    ASSERT_EQ(LoadAll(), 0);
    ASSERT_EQ(LdbUpdateAttrDefs(S(), -13, 448, 0, 60), 0);
    EXPECT_EQ(Clean(LS_TABLE_ATTRDEF), 0);
    EXPECT_EQ(Clean(LS_TABLE_CLASSDEF), 0);
    EXPECT_EQ(Clean(LS_TABLE_VIEWDEF), 0);
    ASSERT_EQ(LdbInsertPatronGroup(S(), kAdmin, 0), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // The insert above made this table stale. Unless it is loaded again after the commit, the
    // check that the delete marks it would pass without the delete doing anything.
    ASSERT_EQ(LLsLoadMemPatronGroups(S()), 0);
    ASSERT_EQ(LdbDeletePatrons(S(), "KQZADMIN"), 0);
    EXPECT_EQ(Clean(LS_TABLE_PATGRP), 0);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 0);
    ASSERT_EQ(LdbRollback(), 0);
}

TEST_P(MemTablesTest, MutexHeldPastTheLookupWaitSendsTheLookupToTheDatabase)
{
    ASSERT_EQ(LoadAll(), 0);
    Pipe locked, go;
    pid_t child = ForkChild([&] {
        if (int rc = Attach())
            return rc;
        // A child takes the mutex because the wait has to be seen across processes, as it is
        // between a server's processors.
        if (LLiLockMemoryTable(S(), LS_TABLE_PATRONS, "PATRONS") != 0)
            return 1;
        if (!WriteByte(locked.w()))
            return 2;
        if (!ReadByte(go.r()))
            return 3;
        return LLiUnlockMemoryTable(S(), LS_TABLE_PATRONS, "PATRONS") == 0 ? 0 : 4;
    });
    ASSERT_TRUE(ReadByte(locked.r()));
    int32_t id = 0;
    // The table's own lookup gives up after its wait and answers 7437. The statement function
    // below meets the same busy mutex, but turns to the database and still finds the patron.
    EXPECT_EQ(LLiSelectPatronByName(S(), "KQZADMIN", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr),
              7437);
    uint64_t before = StatementCount();
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "KQZADMIN", &id), 0);
    EXPECT_EQ(id, kAdmin);
    EXPECT_GT(StatementCount(), before);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1); // busy is not stale
    // The other tables are not held.
    int16_t code = -1;
    before = StatementCount();
    ASSERT_EQ(LdbSelectObjectServerCode(S(), "OBJSERV0", &code), 0);
    // Each table has its own mutex, so a lookup in another table is not delayed by the one the
    // child holds.
    EXPECT_EQ(StatementCount(), before);
    ASSERT_TRUE(WriteByte(go.w()));
    ASSERT_EQ(WaitChild(child), 0);
    before = StatementCount();
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "KQZADMIN", &id), 0);
    EXPECT_EQ(StatementCount(), before);
}

// A definer's hold lasts its unit of work: taken once however often it is
// asked for, freed by the commit or rollback that ends the unit (another
// process then gets the table), and a lookup of the table it made stale goes
// to the database without waiting behind it.
TEST_P(MemTablesTest, AUnitOfWorkHoldsItsTableUntilItEnds)
{
    ASSERT_EQ(LoadAll(), 0);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ASSERT_EQ(LLiHoldMemoryTableForUnit(S(), LS_TABLE_PRIVS, "PRIVS"), 0);
        // Asking again within the same unit adds nothing that must be released on its own: the
        // child gets the mutex after a single commit or rollback.
        ASSERT_EQ(LLiHoldMemoryTableForUnit(S(), LS_TABLE_PRIVS, "PRIVS"), 0);
        ASSERT_EQ(LLiInvalidateMemoryTable(S(), LS_TABLE_PRIVS), 0);
        Pipe tried, go;
        pid_t child = ForkChild([&] {
            if (int rc = Attach())
                return rc;
            // The environment belongs to the child, so the shorter wait does not touch the parent.
            // It turns the long wait for a held mutex into 50 ms, and the larger value set below
            // leaves time to get the freed one.
            setenv(LLI_WAIT_LONG_SETTING, "50", 1);
            // Held by the parent's unit: not had, and the stale table is not waited for.
            const bool busy = LLiLockMemoryTable(S(), LS_TABLE_PRIVS, "PRIVS") == LLI_TABLE_BUSY;
            char name[26];
            // The lookup sees that the table is stale and answers 7041 at once. The busy code here
            // would mean that it had waited behind the holder for data it could not use.
            const bool stale = LLiSelectPrivilege(S(), 1, name, nullptr, nullptr) == 7041;
            if (!WriteByte(tried.w()) || !ReadByte(go.r()))
                return 2;
            // The unit is over: the table is free.
            setenv(LLI_WAIT_LONG_SETTING, "5000", 1);
            const bool freed = LLiLockMemoryTable(S(), LS_TABLE_PRIVS, "PRIVS") == 0 &&
                               LLiUnlockMemoryTable(S(), LS_TABLE_PRIVS, "PRIVS") == 0;
            // The three findings share one exit code, and 2 is kept for a broken pipe exchange.
            // They are judged together at the end, so the parent is let go on even when the first
            // two fail.
            return busy && stale && freed ? 0 : 3;
        });
        ASSERT_TRUE(ReadByte(tried.r()));
        ASSERT_EQ(commit ? LdbCommit() : LdbRollback(), 0);
        ASSERT_TRUE(WriteByte(go.w()));
        EXPECT_EQ(WaitChild(child), 0);
        // The next pass needs a current table to start from, as this one was left stale by its
        // mark.
        ASSERT_EQ(LoadAll(), 0);
    }
}

TEST_P(MemTablesTest, KilledHolderOfATableMutexBlocksNobody)
{
    ASSERT_EQ(LoadAll(), 0);
    Pipe locked;
    pid_t child = ForkChild([&] {
        if (int rc = Attach())
            return rc;
        if (LLiLockMemoryTable(S(), LS_TABLE_PATRONS, "PATRONS") != 0)
            return 1;
        if (!WriteByte(locked.w()))
            return 2;
        ::sleep(20); // killed before
        return 3;
    });
    ASSERT_TRUE(ReadByte(locked.r()));
    ::kill(child, SIGKILL);
    // A child ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    // This proves that it died while holding the mutex and did not return by itself.
    EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
    // The next owner takes the mutex over; the table the dead holder may have been
    // changing is stale from then on, and the answer comes from the database.
    int32_t id = 0;
    ASSERT_EQ(LdbSelectPatronsUserID(S(), "KQZADMIN", &id), 0);
    EXPECT_EQ(id, kAdmin);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 0);
    // The update needs the mutex again, and so does the load after it. Both must work normally
    // once the dead holder's mutex has been taken over, and the load must make the table current.
    ASSERT_EQ(LdbUpdatePassword(S(), "KQZADMIN", Pw("after").c_str(), "2033-03-03"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LLsLoadMemPatrons(S()), 0);
    EXPECT_EQ(Clean(LS_TABLE_PATRONS), 1);
}

// Two claimers in two processes, both holding the class table while they claim.
TEST_P(MemTablesTest, TwoClaimersNeverTakeTheSameClass)
{
    // Six classes with the same generation data, none of them claimed yet. The table name is made
    // from the number, so class 3 has AVT00003.
    for (int16_t c = 1; c <= 6; ++c) {
        char table[19];
        std::snprintf(table, sizeof table, "AVT%05d", c);
        ASSERT_EQ(LdbInsertClassDefs(nullptr, c, 0, table, table, "KQZA0000", -1, 0, 0, 1, 1, 1, 1, 0, kAdmin), 0);
    }
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LoadAll(), 0);
    Pipe claims;
    // Both children run the same loop, claiming one class after another until none is left. How
    // the six are shared out depends on timing, so the test looks at both children's claims
    // together and not at who made them.
    auto claimer = [&] {
        if (int rc = Attach())
            return rc;
        for (;;) {
            int16_t cls = 0, gen, status;
            int32_t sc;
            char dll[8], table[18];
            int32_t rc = LdbFindUnGenedDLLInfo(S(), &cls, &gen, &status, &sc, dll, table);
            if (rc == kNotFound)
                return 0;
            if (rc != 0)
                return 1;
            // The ids run from 1 to 6 and fit in one byte. Single-byte writes to a pipe do not
            // mix, so both children can use the same one.
            char b = static_cast<char>(cls);
            if (::write(claims.w(), &b, 1) != 1)
                return 2;
        }
    };
    pid_t a = ForkChild(claimer);
    pid_t b = ForkChild(claimer);
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    // A multiset keeps duplicates: a class claimed twice gives two equal entries and fails the
    // comparison, where a set would hide it.
    std::multiset<int> got;
    char c;
    pollfd p{claims.r(), POLLIN, 0};
    // Both writers have ended, so everything is already in the pipe and the poll need not wait.
    // The parent still holds the write end itself; a plain read of the emptied pipe would block
    // and not report its end.
    while (::poll(&p, 1, 0) == 1 && ::read(claims.r(), &c, 1) == 1)
        got.insert(c);
    EXPECT_EQ(got, (std::multiset<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Clean(LS_TABLE_CLASSDEF), 0);
}

// The change clock is one for every process attached to the server's tables: a time
// another process drew is not drawn again, and one behind the last drawn comes after it.
TEST_P(MemTablesTest, TheChangeClockIsOneForEveryProcessOfTheServer)
{
    constexpr int64_t kThen = 1'000'000'000'000'000; // long before any real stamp
    // The clock of freshly created tables lies below this time, so the first draw gets the time it
    // asked for.
    EXPECT_EQ(LLiNextChangeTime(kThen), kThen);
    pid_t child = ForkChild([&] {
        if (int rc = Attach())
            return rc;
        // A draw gives the asked time or one more than the last drawn, whichever is later. The
        // parent drew kThen, so the child gets kThen + 1; asking for kThen - 5 next gives kThen +
        // 2. Back in the parent the same question gives kThen + 3, while kThen + 100 is ahead of
        // the clock and is given as asked.
        if (LLiNextChangeTime(kThen) != kThen + 1)
            return 1;
        return LLiNextChangeTime(kThen - 5) == kThen + 2 ? 0 : 2;
    });
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(LLiNextChangeTime(kThen), kThen + 3);
    EXPECT_EQ(LLiNextChangeTime(kThen + 100), kThen + 100);
    // The texts rise with the clock, however close together they are drawn.
    std::vector<std::string> stamps;
    for (int i = 0; i < 50; ++i) {
        char stamp[26];
        LLiFreshTimestamp(stamp);
        // A stamp is 26 characters without a terminator, so its length is given. The width is
        // fixed, which lets plain string order stand for order in time; the comparison is strict,
        // so two equal stamps fail as well.
        stamps.emplace_back(stamp, sizeof stamp);
    }
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_LT(stamps[i - 1], stamps[i]);
}

// Shared memory of the root is the owner's alone, and no form of a password is in it.
TEST_P(MemTablesTest, NoPasswordEverInSharedMemory)
{
    const std::string pw = Pw("shhh");
    ASSERT_EQ(LdbInsertPatrons(S(), 77, "WHISPER", pw.c_str(), kAdmin, 3, 0, 77, 0, 0, 1, 1, 0, "2030-01-01"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LoadAll(), 0);
    // The password travels three ways here: the insert, the load of the tables and the update that
    // changes a record in place. Each could have left a copy in shared memory, so all of them run
    // before the files are searched.
    ASSERT_EQ(LdbUpdatePassword(S(), "WHISPER", pw.c_str(), "2030-06-06"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(LdbCheckPatronPassword(S(), "WHISPER", pw.c_str()), 0);
    char out[8];
    int32_t m, a, o;
    int16_t p, s, is, os, c, t;
    ASSERT_EQ(LdbSelectPatrons4(S(), "WHISPER", out, &m, &p, &a, &o, &s, &is, &os, &c, &t), 0);

    char stored[200] = {};
    // The stored form is read with a plain statement, since the lookup functions do not hand it
    // out. The length check after it makes sure there is a real text to search for.
    const StatementText sel("SELECT PASSWORD FROM QDTPATRONS WHERE USERNAME = 'WHISPER'");
    Query q(sel);
    ASSERT_EQ(q.SelectOne(), kOk);
    ASSERT_EQ(q.GetVarchar(0, stored, sizeof stored), kOk);
    const std::string hash = stored;
    ASSERT_GT(hash.size(), 20u);

    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::set<std::string> files;
    while (std::getline(maps, line)) {
        // The path runs from here to the end of the line. A file mapped in several pieces has
        // several lines in the list, and the set keeps it once.
        auto at = line.find("/dev/shm/kqz-");
        // A segment whose name is gone can no longer be opened by anyone.
        if (at != std::string::npos && line.find(" (deleted)") == std::string::npos)
            files.insert(line.substr(at));
    }
    // Without this the loop could find no file at all, or not the group the tables are in, and the
    // test would pass having searched nothing.
    bool group_seen = false;
    for (const std::string &f : files) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        // Read and write for the owner, nothing for the group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        if (f.find("KQZGRP") != std::string::npos)
            group_seen = true;
        std::ifstream in(f, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        const std::string bytes = data.str();
        // Three things are looked for in the whole file: the enciphered bytes the callers pass,
        // this patron's stored form, and the prefix such stored forms begin with, which would also
        // give away another patron's.
        EXPECT_EQ(bytes.find(pw), std::string::npos) << f;
        EXPECT_EQ(bytes.find(hash), std::string::npos) << f;
        EXPECT_EQ(bytes.find("$argon2id$"), std::string::npos) << f;
    }
    EXPECT_TRUE(group_seen);
}

TEST_P(MemTablesTest, ControlRowIsValidated)
{
    // A case is one assignment that spoils or moves a single column, the assignment that undoes
    // it, and the code the loader must answer.
    struct Case {
        const char *set;
        const char *restore; // the value the fresh row has
        int16_t code;
    };
    // Several cases sit right at a limit: a column limit of 29 is refused and 30 is taken. A
    // check-out minimum of 501 is refused because of another column, being above the maximum of
    // 500 that the fresh row has.
    const Case cases[] = {
        {"COLUMNLIMIT = 29", "COLUMNLIMIT = 50", 7701},
        {"COLUMNLIMIT = 1001", "COLUMNLIMIT = 50", 7701},
        {"ROWLIMIT = -1", "ROWLIMIT = 5000", 7710},
        {"CHECKOUTMAX = -1", "CHECKOUTMAX = 500", 7702},
        {"PROCESSMAX = 0", "PROCESSMAX = 5", 7703},
        {"CLIENTTIMEOUT = -5", "CLIENTTIMEOUT = 720000", 7706},
        {"OBJSERVTIMEOUT = -5", "OBJSERVTIMEOUT = 480000", 7707},
        {"MAXFAILEDLOGONS = -1", "MAXFAILEDLOGONS = 3", 7708},
        {"PASSWORDDURATION = -1", "PASSWORDDURATION = 365", 7709},
        {"CHECKOUTMIN = 501", "CHECKOUTMIN = 0", 7711},
        {"TOMBSTONEREQ = 2", "TOMBSTONEREQ = 0", 7716},
        {"ACCESSLISTITEMID = 99", "ACCESSLISTITEMID = 0", 7464},
        {"DLLTHRESHOLD = 0", "DLLTHRESHOLD = 10", 0},
        {"COLUMNLIMIT = 30", "COLUMNLIMIT = 50", 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ExecuteImmediate(std::string("UPDATE QDTCNTL SET ") + c.set), kOk) << c.set;
        // Preset to 9, a value the checks below do not accept, so a count the loader failed to
        // write cannot pass for a right one.
        uint16_t n[4] = {9, 9, 9, 9};
        char prefix[8] = {};
        LLI_CONTROL_DATA d{};
        EXPECT_EQ(LLsLoadMemControlData(S(), kServer, "OKVCONFIG", &d, prefix, &n[0], &n[1], &n[2], &n[3]), c.code)
            << c.set;
        if (c.code == 0) {
            EXPECT_EQ(n[0], 5u);
            EXPECT_EQ(n[2], 5u);
            EXPECT_EQ(n[3], 0u);
            EXPECT_EQ(std::string(prefix, 8), "OKVPROD ");
            unsigned threshold = d.usDllThreshold;
            EXPECT_EQ(threshold, std::string(c.set) == "DLLTHRESHOLD = 0" ? 1u : 10u) << "0 is taken as 1";
        }
        // Each case puts its column back before the next one starts. A leftover bad value could be
        // refused first and hide the code the next case is about.
        ASSERT_EQ(ExecuteImmediate(std::string("UPDATE QDTCNTL SET ") + c.restore), kOk);
        ASSERT_EQ(LdbCommit(), 0);
    }
    uint16_t n[4];
    LLI_CONTROL_DATA d{};
    // Seventeen characters are too long for a configuration id and answer 7700. The next call's
    // sixteen just fit, so the id is looked up and, as no row has it, the answer is 7671. Both
    // calls also pass a null prefix.
    EXPECT_EQ(LLsLoadMemControlData(S(), kServer, "CONFIG67890123456", &d, nullptr, &n[0], &n[1], &n[2], &n[3]), 7700);
    EXPECT_EQ(LLsLoadMemControlData(S(), kServer, "CONFIG6789012345", &d, nullptr, &n[0], &n[1], &n[2], &n[3]), 7671);
}

TEST_P(MemTablesTest, NationalLanguagesAreAnsweredByCodeFromTheTable)
{
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "DEU", "GERMAN"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LoadAll(), 0);
    ASSERT_EQ(Clean(LS_TABLE_NLSLANG), 1);
    char padded[33];
    ASSERT_EQ(LLiSelectNLSLanguageName(S(), "ENU", padded), 0);
    // The table's lookup gives the name padded to 32 characters: the ten of US_ENGLISH and 22
    // blanks. The statement function further down cuts the blanks and ends the text with a zero,
    // as a read from the database does.
    EXPECT_EQ(std::string(padded, 32), "US_ENGLISH" + std::string(22, ' '));
    EXPECT_EQ(LLiSelectNLSLanguageName(S(), "ITA", padded), 7445);

    // Both reads answer from memory, in the form the database read gives.
    uint64_t before = StatementCount();
    char name[33];
    std::memset(name, 'x', sizeof name);
    // The first three characters are what counts as the code, so DEUTSCH finds DEU. The buffer was
    // filled with 'x' first, so a missing terminator would show in the comparison.
    ASSERT_EQ(LdbSelectNLSLanguageName(S(), "DEUTSCH", name), 0);
    EXPECT_STREQ(name, "GERMAN");
    EXPECT_EQ(LdbSelectNLSLanguage(S(), "ENU"), 0);
    EXPECT_EQ(StatementCount(), before);

    // A change makes the table stale; the reads then go to the database and see it.
    ASSERT_EQ(LdbUpdateNLSLanguage(S(), "DEU", "DEUTSCH"), 0);
    EXPECT_EQ(Clean(LS_TABLE_NLSLANG), 0);
    // A stale table answers 7445 even for a language it holds, the same as for one it lacks. The
    // caller cannot take this code as proof that the language does not exist; the statement
    // function asks the database instead.
    EXPECT_EQ(LLiSelectNLSLanguageName(S(), "DEU", padded), 7445);
    ASSERT_EQ(LdbSelectNLSLanguageName(S(), "DEU", name), 0);
    EXPECT_STREQ(name, "DEUTSCH");
    EXPECT_GT(StatementCount(), before);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LLsLoadMemNLSLanguages(S()), 0);
    ASSERT_EQ(LLiSelectNLSLanguageName(S(), "DEU", padded), 0);
    EXPECT_EQ(std::string(padded, 7), "DEUTSCH");
    // A failed change leaves the table as it was.
    EXPECT_EQ(LdbInsertNLSLanguage(S(), "ENU", "AGAIN"), kDuplicateKey);
    EXPECT_EQ(Clean(LS_TABLE_NLSLANG), 1);
}

// The control data is the head of the session block, field for field as the loader fills
// it; the server name and table prefix go to their places after it.
TEST_P(MemTablesTest, ControlLoadFillsTheSessionBlockHead)
{
    // The block is packed, so each field starts where the one before it ends, at odd offsets too:
    // the id takes 17 bytes, the 2-byte column limit starts at 17 and the row limit at 19. A field
    // added or resized moves all that follow it, and the table names the first one that is off.
    const struct {
        const char *field;
        std::size_t at, want;
    } layout[] = {
        {"config id", offsetof(LS_CONTROL_DATA, szConfigId), 0},
        {"column limit", offsetof(LS_CONTROL_DATA, sColumnLimit), 17},
        {"row limit", offsetof(LS_CONTROL_DATA, lRowLimit), 19},
        {"checkout min", offsetof(LS_CONTROL_DATA, lCheckoutMin), 23},
        {"checkout max", offsetof(LS_CONTROL_DATA, lCheckoutMax), 27},
        {"object-server time-out", offsetof(LS_CONTROL_DATA, lObjServTimeout), 31},
        {"client time-out", offsetof(LS_CONTROL_DATA, lClientTimeout), 35},
        {"tombstone", offsetof(LS_CONTROL_DATA, fTombstone), 39},
        {"sms choice", offsetof(LS_CONTROL_DATA, sSMSChoice), 43},
        {"password duration", offsetof(LS_CONTROL_DATA, sPasswordDuration), 45},
        {"owner enabled", offsetof(LS_CONTROL_DATA, fOwnerEnabled), 47},
        {"public access", offsetof(LS_CONTROL_DATA, fPublicAccess), 51},
        {"item reference", offsetof(LS_CONTROL_DATA, fItemReference), 55},
        {"access-list choice", offsetof(LS_CONTROL_DATA, sAccessListChoice), 59},
        {"access-list item", offsetof(LS_CONTROL_DATA, achAccessListItemId), 61},
        {"access-list code", offsetof(LS_CONTROL_DATA, lAccessListCode), 77},
        {"max failed logons", offsetof(LS_CONTROL_DATA, sMaxFailedLogons), 81},
        {"language", offsetof(LS_CONTROL_DATA, achLanguageCode), 83},
        {"module threshold", offsetof(LS_CONTROL_DATA, usDllThreshold), 86},
        {"restrict logons", offsetof(LS_CONTROL_DATA, sRestrictLogons), 88},
        {"query threshold", offsetof(LS_CONTROL_DATA, usQueryThreshold), 90},
        {"reserved", offsetof(LS_CONTROL_DATA, abReserved), 92},
        {"load time stamp", offsetof(LS_CONTROL_DATA, achTimestamp), 100},
        {"control flags", offsetof(LS_CONTROL_DATA, flControlFlags), 126},
        {"control flag bit 0", offsetof(LS_CONTROL_DATA, fCaseInsensitive), 130},
        {"dynamic queries", offsetof(LS_CONTROL_DATA, fAllowDynQuery), 134},
        {"check", offsetof(LS_CONTROL_DATA, fCheckTessal), 138},
        {"size", sizeof(LS_CONTROL_DATA), 142},
        {"session head", offsetof(LS_SESSION_DATA, control), 0},
    };
    for (const auto &l : layout)
        EXPECT_EQ(l.at, l.want) << l.field;

    // The values are set apart from one another where the field allows it, so that two swapped
    // fields show. The flag word 3 has bit 0 set, and the field for that bit must come out as 1.
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET CONTROLFLAGS = 3, SMSCHOICE = 2, ALLOWDYNQUERY = 1, "
                               "OWNERENABLED = 1, TOMBSTONEREQ = 1, CLIENTTIMEOUT = 1234, OBJSERVTIMEOUT = 5678"),
              kOk);
    ASSERT_EQ(LdbCommit(), 0);
    LS_SESSION_DATA session;
    // The session block starts as 0x5A bytes and the second output as zeros. They can only end up
    // equal over the whole head if the loader writes every byte of both, the reserved ones
    // included.
    std::memset(&session, 0x5A, sizeof session);
    LLI_CONTROL_DATA out{};
    uint16_t n[4];
    char prefix[8];
    ASSERT_EQ(LLsLoadMemControlData(&session, kServer, "OKVCONFIG", &out, prefix, &n[0], &n[1], &n[2], &n[3]), 0);
    EXPECT_EQ(std::memcmp(&session.control, &out, sizeof out), 0);
    EXPECT_STREQ(session.szServerName, kServer);
    EXPECT_EQ(std::string(session.achTablePrefix, 8), "OKVPROD ");
    const LS_CONTROL_DATA &c = session.control;
    EXPECT_STREQ(c.szConfigId, "OKVCONFIG");
    // Packed fields are copied into plain variables first, because the checks take references and
    // these fields may not be aligned.
    int32_t flags = c.flControlFlags, bit0 = c.fCaseInsensitive, dyn = c.fAllowDynQuery, owner = c.fOwnerEnabled,
            tomb = c.fTombstone, client = c.lClientTimeout, objserv = c.lObjServTimeout;
    int16_t sms = c.sSMSChoice;
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(bit0, 1);
    EXPECT_EQ(dyn, 1);
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(tomb, 1);
    EXPECT_EQ(client, 1234);
    EXPECT_EQ(objserv, 5678);
    EXPECT_EQ(sms, 2);
    EXPECT_EQ(std::string(c.achLanguageCode, 3), "ENU");
    EXPECT_EQ(std::string(c.abReserved, c.abReserved + 8), std::string(8, '\0'));
    // Two of the separators are enough to tell that a time stamp text was written: the dash after
    // the four-digit year and the point before the fraction.
    EXPECT_EQ(c.achTimestamp[4], '-');
    EXPECT_EQ(c.achTimestamp[19], '.');
    // What a child processor copies into its own session block is the same head.
    LS_SESSION_DATA child{};
    // The child's block starts as zeros and receives the data from shared memory, not from the
    // loader. Equality with the first session shows that both ways fill the same layout.
    ASSERT_EQ(LLiSelectControlData(&child, kServer, &child.control), 0);
    EXPECT_EQ(std::memcmp(&child.control, &session.control, sizeof child.control), 0);
}

TEST_P(MemTablesTest, ALibraryWithoutObjectServersOrCollectionsDoesNotLoad)
{
    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTCOLLNAME"), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    // An empty result is an error for this table and not an empty load: the loader answers 7721
    // and the table stays stale. The object servers' loader does the same with 7720.
    EXPECT_EQ(LLsLoadMemCollections(S()), 7721);
    EXPECT_EQ(Clean(LS_TABLE_SMSCOLL), 0);
    ASSERT_EQ(ExecuteImmediate("DELETE FROM QDTOBJECTSERVER"), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(LLsLoadMemObjServers(S()), 7720);
    EXPECT_EQ(Clean(LS_TABLE_OBJSERV), 0);
}

// Each test above runs once for each database backend in the list, and the backend's name becomes
// part of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, MemTablesTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
