// The first storage of an object server, run as the step program on a fresh
// root, on each backend: what it defines, what it refuses before anything is
// made, that a failure leaves nothing behind, and that a second run leaves
// an existing object database alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbload.h"
#include "kqzvarpool.h"
#include "runkit.h"
#include "sqltest.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
using namespace kqz::sql;

// Each test runs a copy of the step as a child process and then inspects what it left: rows read
// over a connection of the test's own, the label record under DRIVES/E, and the error log. Input
// reaches the step through the variable pool that SetUp fills. The tests end their own transaction
// and connection before they run the step again, so the two do not meet in the database.
constexpr const char *kDatabase = "OBJDB";

// GetParam() decides two things here: whether SetUp exports a PostgreSQL target, and whether
// DatabaseHasTables looks for a database file before it connects.
class FirstStorage : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be asked for here before its target is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The step makes its database by name, where the object server's settings put it.
        StopUsing();
        if (GetParam() == Backend::kPostgres) {
            // TearDown removes both variables again, since they would otherwise stay set for later
            // tests in this process.
            setenv("KQZ_OBJDB_PG", target.pg_conninfo.c_str(), 1);
            setenv("KQZ_OBJDB_SCHEMA", target.pg_schema.c_str(), 1);
        }
        kit::CopyProgram(KQZ_KQZOINOS, root + "/BIN/KQZOINOS");
        putvar("QJVINONINTERACT", "YES");
        putvar("QJVIERRORLOG", (root + "/LOG/QJVINSTS.OUT").c_str());
        // Cleared so that the outcome does not depend on the shell the tests were started from.
        unsetenv("KQZ_INIT_PUBLIC_PASSWORD");
        fs::create_directories(root + "/SYSTEM");
        // The line end is not part of the password: the stored logon is expected to be the eight
        // characters pub8word. OPEN.PWD differs by its group read bit and LONG.PWD by a ninth
        // character, so each can be refused for one reason.
        kit::WriteAll(root + "/SYSTEM/PUBLIC.PWD", "pub8word\n");
        kit::WriteAll(root + "/SYSTEM/OPEN.PWD", "pub8word", 0640);
        kit::WriteAll(root + "/SYSTEM/LONG.PWD", "ninechars");
        Defaults();
    }
    void Defaults()
    {
        // Names are given in lower case while the tests look for OBJDB and LIBDB, which checks the
        // folding. One drive comes without a colon and one with it; S: is expected to become
        // DRIVES/S.
        Values({{"KQZODBNAME", "objdb"},
                {"KQZOSVOLDRIVE", "E"},
                {"KQZOSVOLLABEL", "VOL1"},
                {"KQZOSSTAGEDRIVE", "S:"},
                {"KQZLDBNAME", "libdb"},
                {"KQZPUBLICPWFILE", root + "/SYSTEM/PUBLIC.PWD"}});
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        unsetenv("KQZ_OBJDB_PG");
        unsetenv("KQZ_OBJDB_SCHEMA");
        DbTest::TearDown();
    }
    void Values(const std::vector<std::pair<const char *, std::optional<std::string>>> &values)
    {
        // An empty optional reaches putvar as a null pointer, which is how a case takes away a
        // value that Defaults() has set.
        for (const auto &[n, v] : values)
            putvar(n, v ? v->c_str() : nullptr);
    }
    // The codes compared need more than the eight bits of a plain exit status, in which 8961 would
    // read as 1; the kit's result carries the whole number.
    int64_t Run() { return kit::Run(root + "/BIN/KQZOINOS", {}, {"KQZROOT=" + root}, root).code; }
    // Opens the step's database on this thread.
    bool UseNamed(bool create = false)
    {
        Target named;
        if (!kqz::lbdb::ResolveObjectDatabase(kDatabase, named))
            return false;
        // Looking at the database must not make it, so creation is off unless a test asks for it,
        // as the one that plants a table does.
        named.create = create;
        return Open(named) == kOk;
    }
    // One number the statement selects; -1 when it cannot be read.
    int32_t Number(const std::string &text)
    {
        StatementText st(text.c_str());
        Query q(st);
        // Starting at -1 keeps a failed select apart from a count of 0, so a table that exists but
        // is empty still counts as present in DatabaseHasTables.
        int32_t n = -1;
        if (q.SelectOne() == 0)
            q.GetInt(0, n);
        return n;
    }
    bool DatabaseHasTables()
    {
        if (GetParam() == Backend::kSQLite) {
            Target named;
            kqz::lbdb::ResolveObjectDatabase(kDatabase, named);
            if (!fs::exists(named.sqlite_path))
                return false;
        }
        if (!UseNamed())
            return false;
        bool has = Number("SELECT COUNT(*) FROM BASE_CONTROL") >= 0;
        // Ends the transaction the select began, also when the select failed for want of the
        // table, before the connection is given up.
        Rollback();
        StopUsing();
        return has;
    }
    std::string Label() { return kit::ReadAll(root + "/DRIVES/E/" + DRIVE_LABEL_FILE); }
};

TEST_P(FirstStorage, DefinesTheServersStorageOnce)
{
    ASSERT_EQ(Run(), 0) << kit::ReadAll(root + "/LOG/QJVINSTS.OUT");
    std::string label = Label();
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    ASSERT_EQ(label.rfind("label=VOL1\nserial=", 0), 0u) << label;
    struct stat st {};
    ASSERT_EQ(stat((root + "/DRIVES/E/" + DRIVE_LABEL_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the label record is the owner's alone";
    EXPECT_TRUE(fs::is_directory(root + "/DRIVES/S/STAGE"));
    // Skips the seven characters of "serial=" and reads eight hexadecimal digits: 0000001F gives
    // 31. The later cast to int32_t turns a serial from 80000000 upward into the negative number a
    // 32-bit read returns.
    long serial = std::stol(label.substr(label.find("serial=") + 7, 8), nullptr, 16);

    ASSERT_TRUE(UseNamed());
    // Each query yields one integer. The drive value is a bit mask counted from A, so E is 1 << 4,
    // or 16. A joined count of 1 shows that the rows exist and that their identifiers match; a
    // wrong identifier would give 0.
    struct Case {
        const char *what;
        std::string query;
        int32_t want;
    } cases[] = {
        {"the fixed disk serves drive E", "SELECT DEV_DRIVES FROM BASE_DEVMGR WHERE DEV_MODULE = 'KQZOHDDM'",
         1 << ('E' - 'A')},
        {"one device manager", "SELECT COUNT(*) FROM BASE_DEVMGR", 1},
        {"the class serves through it",
         "SELECT COUNT(*) FROM BASE_STGCLSDEV d JOIN BASE_STORAGECLASS c ON c.STC_STGCLASSID = d.SCD_STGCLASSID "
         "WHERE c.STC_NAME = 'FIXED'",
         1},
        {"the class is in the group",
         "SELECT COUNT(*) FROM BASE_STGGRPCLASS g JOIN BASE_STGGROUP p ON p.SGP_STGGROUPID = g.SGC_STGGROUPID "
         "WHERE p.SGP_NAME = 'GROUP1'",
         1},
        {"the volume's serial is the label record's", "SELECT VOL_SERIAL FROM BASE_VOLUMES WHERE VOL_LABEL = 'VOL1'",
         static_cast<int32_t>(serial)},
        {"the volume is assigned", "SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_STATUS = 'A'", 1},
        {"the volume is in the group", "SELECT COUNT(*) FROM BASE_STGGRPVOLUME", 1},
        {"the management class keeps parts on FIXED",
         "SELECT COUNT(*) FROM BASE_MGTTRANS t JOIN BASE_MGTCLASS m ON m.MGC_MGTCLASSID = t.TRN_MGTCLASSID "
         "WHERE m.MGC_NAME = 'MGCA'",
         1},
        {"the library's collection", "SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_NAME = 'WXN.CLLCT001'", 1},
        {"the active configuration",
         "SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_CONFIGID = 'OKVCONFIG' AND CTL_ACTIVE = 'Y'", 1},
        {"one library server, by its database's name", "SELECT COUNT(*) FROM BASE_LIBSERVERS WHERE LSV_NAME = 'LIBDB'",
         1},
        {"the only library server", "SELECT COUNT(*) FROM BASE_LIBSERVERS", 1},
        {"the public patron's logon there",
         "SELECT COUNT(*) FROM BASE_LIBPATRON p JOIN BASE_LIBSERVERS l ON l.LSV_SERVERID = p.LPT_SERVERID "
         "WHERE p.LPT_PATRON = 'KQZ$PUBLIC' AND p.LPT_PASSWD = 'pub8word'",
         1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Number(c.query), c.want) << c.what << ": " << LastSqlca().message;
    // Ends the selects' transaction but keeps the connection, which stays open until the control
    // block has been loaded and checked.
    Rollback();

    // The object server's start takes the storage as it stands: its control
    // block loads from the configuration, the library's server and logon among it.
    LBS_CONTROL *control = nullptr;
    // Fatal on failure, because the lines below dereference the control block.
    ASSERT_EQ(LbsAllocateControl("OBJDB", &control), 0u);
    uint16_t processors = 0;
    EXPECT_EQ(LbsQuerySMSTables(control, &processors, "OKVCONFIG"), 0u);
    EXPECT_EQ(control->usLibServerCount, 1u);
    EXPECT_STREQ(control->szLibPatron, "KQZ$PUBLIC");
    EXPECT_EQ(LbsValidateCollectionMgtClass(control), 0u);
    LbsDeallocateControl(control);
    Rollback();
    StopUsing();

    // A second installation leaves the database and its volume as they are.
    ASSERT_EQ(Run(), 0);
    // The comparison includes the serial, so a volume labelled anew under the same name would
    // show.
    EXPECT_EQ(Label(), label);
    ASSERT_TRUE(UseNamed());
    EXPECT_EQ(Number("SELECT COUNT(*) FROM BASE_VOLUMES"), 1);
    Rollback();
    StopUsing();
}

TEST_P(FirstStorage, RefusedValuesMakeNothing)
{
    struct Case {
        const char *what;
        const char *name;
        std::optional<std::string> value;
        int64_t want;
    } cases[] = {
        {"no database name", "KQZODBNAME", std::nullopt, 8961},
        {"no staging drive", "KQZOSSTAGEDRIVE", std::nullopt, 8961},
        {"drive A", "KQZOSVOLDRIVE", "A", 8975},
        {"drive B:", "KQZOSSTAGEDRIVE", "B:", 8975},
        {"not a drive", "KQZOSVOLDRIVE", "E:/x", 8975},
        {"a name beginning with a digit", "KQZODBNAME", "1OBJ", 8975},
        {"a name of nine characters", "KQZODBNAME", "OBJDB1234", 8975},
        {"a name that is a path", "KQZODBNAME", "../OBJ", 8975},
        {"a label of twelve characters", "KQZOSVOLLABEL", "VOLUME123456", 8975},
        {"a label with a blank", "KQZOSVOLLABEL", "VOL 1", 8975},
        {"no library", "KQZLDBNAME", std::nullopt, 8961},
        {"a library name that is a path", "KQZLDBNAME", "../LIB", 8975},
        {"no public password", "KQZPUBLICPWFILE", std::nullopt, 8961},
        {"a password file others may read", "KQZPUBLICPWFILE", root + "/SYSTEM/OPEN.PWD", 8975},
        {"a password the logon row cannot hold", "KQZPUBLICPWFILE", root + "/SYSTEM/LONG.PWD", 8975},
        {"a missing password file", "KQZPUBLICPWFILE", root + "/SYSTEM/NONE.PWD", 8975},
    };
    for (const auto &c : cases) {
        // The pool keeps the previous case's value, so the full set is put back before one value
        // is changed. A missing value is expected to end in 8961 and an unacceptable one in 8975.
        Defaults();
        Values({{c.name, c.value}});
        EXPECT_EQ(Run(), c.want) << c.what;
        EXPECT_FALSE(DatabaseHasTables()) << c.what;
        EXPECT_FALSE(fs::exists(root + "/DRIVES")) << c.what;
    }
    // Read once for the whole table: a single logged refusal satisfies it.
    EXPECT_NE(kit::ReadAll(root + "/LOG/QJVINSTS.OUT").find("KQZ8975E"), std::string::npos);

    // A volume drive that holds another volume is not taken over.
    Defaults();
    fs::create_directories(root + "/DRIVES/E");
    // The planted record has the same two-line form as a real one, so the refusal rests on the
    // label it holds.
    kit::WriteAll(root + "/DRIVES/E/" + DRIVE_LABEL_FILE, "label=OTHER\nserial=00000001\n");
    EXPECT_EQ(Run(), 8975);
    EXPECT_EQ(Label(), "label=OTHER\nserial=00000001\n");
    EXPECT_FALSE(DatabaseHasTables());
}

TEST_P(FirstStorage, AFailureLeavesNothingBehind)
{
    // A table of the server's layout that stands in the way of its creation.
    ASSERT_TRUE(UseNamed(true));
    ASSERT_EQ(ExecuteImmediate("CREATE TABLE BASE_CONTROL (X INTEGER)"), kOk);
    // The step is another process and sees the planted table only once it is committed.
    ASSERT_EQ(Commit(), kOk);
    StopUsing();
    EXPECT_EQ(Run(), 8918);
    EXPECT_NE(kit::ReadAll(root + "/LOG/QJVINSTS.OUT").find("KQZ8918E"), std::string::npos);
    // The planted BASE_CONTROL would itself answer the count with 0, so this holds only when that
    // table cannot be read any more either.
    EXPECT_FALSE(DatabaseHasTables()) << "its tables were dropped again";
    EXPECT_FALSE(fs::exists(root + "/DRIVES/E/" + DRIVE_LABEL_FILE)) << "the label record it wrote went";
}

INSTANTIATE_TEST_SUITE_P(Backends, FirstStorage, KQZ_DB_BACKENDS, BackendName);

} // namespace
