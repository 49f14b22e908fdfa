// Creation of a library database: tables, default rows value by value, all-or-nothing,
// and the codes the catalogue's statements rely on.
#include "kqzlibdb.h"
#include "sqltest.h"

#include "kqzcmn.h"
#include "kqz/defcoll.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kqz::sql;
using namespace kqz::libdb;

namespace {

// Creates whole library databases with CreateLibraryDatabase and checks what is left behind:
// tables, default rows, hashed passwords, the installation's key, and the codes that constraints
// return. Tests start from the small set of settings built here and change one or two of them for
// their case. The fixture's helpers turn a one-row query into a plain value, with failures mapped
// to a value the expectation can show. Creation is expected to work completely or leave nothing,
// so the failure tests count the catalogue's tables afterwards.
CreateSettings Settings()
{
    CreateSettings s;
    s.creator = "KQZINST";
    s.public_password = "pubpw";
    s.admin_password = "Secret1";
    return s;
}

class CreateTest : public DbTest {
protected:
    // A single number from a query text (rows counted, lengths ...); -1 on failure.
    static int64_t Number(const std::string &text)
    {
        // The text is stored first, so the pointer given to StatementText stays valid after this
        // call returns.
        texts().push_back(text);
        StatementText st(texts().back().c_str());
        Query q(st);
        int64_t n = -1;
        // A null, such as MIN over no rows, also ends as -1. Use this only where -1 can't be a
        // real result.
        if (q.SelectOne() == kOk && q.GetInt64(0, n) != kOk)
            n = -1;
        return n;
    }
    // The comparison is on the full column width, so the expected value needs its padding: OSDB1
    // read with width 8 is followed by three blanks.
    static std::string Text(const std::string &text, std::size_t width)
    {
        texts().push_back(text);
        StatementText st(texts().back().c_str());
        Query q(st);
        std::string out(width, '?');
        if (q.SelectOne() != kOk || q.GetChar(0, out.data(), width) != kOk)
            return "<none>";
        return out;
    }
    static std::vector<std::string> &texts()
    {
        // The space is reserved before the first push because growth would move the strings, and
        // short strings keep their characters inside the object, so earlier c_str() pointers would
        // dangle. This holds for up to 4096 texts in a process.
        static std::vector<std::string> v;
        if (v.capacity() < 4096)
            v.reserve(4096);
        return v;
    }
    static bool TableExists(std::string_view t)
    {
        // The condition matches no row, so the table's contents stay. Only kUndefinedObject counts
        // as missing; any other code, even an error, reads as present.
        return ExecuteImmediate("DELETE FROM " + std::string(t) + " WHERE 1 = 0") != kUndefinedObject;
    }
    static int TablesPresent()
    {
        int n = 0;
        // The bool adds 0 or 1. Tables outside the catalogue list, such as KQZUNSETTLED and the
        // key table, are not counted.
        for (auto t : CatalogueTables())
            n += TableExists(t);
        return n;
    }
};

TEST_P(CreateTest, CreatesThirtyTablesAndRegistersThem)
{
    // The import samples add 7 registered rows to the basic 29, and the sample data adds one more:
    // 29, 36, 37.
    struct Case {
        bool import_samples, sample_data;
        int registered;
    } cases[] = {{false, false, 29}, {true, false, 36}, {true, true, 37}};
    for (const auto &c : cases) {
        CreateSettings s = Settings();
        s.import_samples = c.import_samples;
        s.sample_data = c.sample_data;
        CreateFailure f;
        ASSERT_EQ(CreateLibraryDatabase(s, &f), kOk) << f.step << ": " << f.message;
        EXPECT_EQ(TablesPresent(), kCatalogueTables);
        // The record of unsettled units is made too, and registered nowhere.
        EXPECT_TRUE(TableExists("KQZUNSETTLED"));
        EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTQDTABLES"), c.registered);
        // Table and index names are registered with the creator in front, and the table name is
        // padded to 27.
        EXPECT_EQ(Text("SELECT TABLENAME FROM QDTQDTABLES WHERE INDEXNAME = 'KQZINST.QDUXLINKS03'", 27),
                  "KQZINST.QDTLINKS           ");
        // Start again on an empty database for the next case.
        ASSERT_EQ(ExecuteImmediate("DROP TABLE " + std::string(kKeyTable)), kOk);
        ASSERT_EQ(ExecuteImmediate("DROP TABLE KQZUNSETTLED"), kOk);
        // Dropped in reverse order of the list, so that tables holding foreign keys go before the
        // ones they refer to.
        for (auto it = CatalogueTables().rbegin(); it != CatalogueTables().rend(); ++it)
            ASSERT_EQ(ExecuteImmediate("DROP TABLE " + std::string(*it)), kOk) << *it;
        ASSERT_EQ(Commit(), kOk);
    }
}

TEST_P(CreateTest, DefaultRowsValueByValue)
{
    CreateSettings s = Settings();
    s.objserver_db = "OSDB1";
    ASSERT_EQ(CreateLibraryDatabase(s), kOk) << LastSqlca().message;

    const StatementText cntl("SELECT * FROM QDTCNTL");
    Query q(cntl);
    ASSERT_EQ(q.SelectOne(), kOk);
    // The columns are read by position: 3 texts, 24 numbers, a time stamp and 2 more numbers make
    // 30. A column added or moved shifts the checks below.
    ASSERT_EQ(q.Columns(), 30);
    char text[17];
    q.GetChar(0, text, 16);
    EXPECT_EQ(std::string(text, 16), "OKVCONFIG       ");
    q.GetChar(1, text, 8);
    EXPECT_EQ(std::string(text, 8), "OKVPROD ");
    q.GetChar(2, text, 3);
    EXPECT_EQ(std::string(text, 3), "ENU");
    const int64_t numbers[] = {50, 5000, 0,  0, 500, 3, 365, 0,      1,      2, 0,     0,
                               10, 1,    10, 5, 0,   1, 850, 720000, 480000, 5, 32767, 0};
    for (int i = 0; i < 24; ++i) {
        // A start value that is not in the list makes a failed read show up as a mismatch.
        int64_t v = -99;
        q.GetInt64(3 + i, v);
        EXPECT_EQ(v, numbers[i]) << "column " << 4 + i;
    }
    char ts[26];
    q.GetChar(27, ts, 26);
    // The form is that of 2026-01-01-00.00.00.000000: a dash, not a blank, between day and hour at
    // index 10, and a dot before the fraction at index 19.
    EXPECT_EQ(ts[4], '-');
    EXPECT_EQ(ts[10], '-');
    EXPECT_EQ(ts[19], '.');
    int64_t v = 0;
    q.GetInt64(28, v);
    EXPECT_EQ(v, 1);
    q.GetInt64(29, v);
    EXPECT_EQ(v, 1);

    EXPECT_EQ(Text("SELECT SYSID FROM QDTOBJECTSERVER WHERE OBJSERVCODE = 1", 4), "Sys1");
    EXPECT_EQ(Text("SELECT OBJSERVNAME FROM QDTOBJECTSERVER WHERE OBJSERVCODE = 1", 8), "OSDB1   ");
    EXPECT_EQ(Text("SELECT SYSID FROM QDTOBJECTSERVER WHERE OBJSERVCODE = 0", 4), "    ");
    // The first object server's collection is the one a server added later gets.
    const std::string coll = kqz::kDefaultCollection;
    EXPECT_EQ(Text("SELECT SMSCOLLNAME FROM QDTCOLLNAME WHERE OBJSERVCODE = 1 AND SMSCOLLCODE = 1", coll.size()), coll);

    // Privilege sets, byte by byte.
    const StatementText privs("SELECT PRIVCODE, PRIVILEGE, PRIVNAME FROM QDTPRIVILEGES ORDER BY PRIVCODE");
    Query p(privs);
    ASSERT_EQ(p.Open(), kOk);
    std::vector<std::vector<uint8_t>> bits;
    // The rows come in order of PRIVCODE, so bits[i] is the set with the i-th lowest code, counted
    // from 0.
    while (p.Fetch() == kOk) {
        uint8_t b[254];
        std::size_t n = 0;
        p.GetBlob(1, b, sizeof b, n);
        bits.emplace_back(b, b + n);
    }
    ASSERT_EQ(bits.size(), 7u);
    for (const auto &b : bits)
        EXPECT_EQ(b.size(), 50u);
    EXPECT_EQ(bits[0], std::vector<uint8_t>(50, 0));
    EXPECT_EQ(bits[1], std::vector<uint8_t>(50, 0xFF));
    EXPECT_EQ(bits[2][9], 0x08);
    EXPECT_EQ(bits[3][0], 0x00);
    EXPECT_EQ(bits[3][1], 0x01);
    EXPECT_EQ(bits[3][5], 0x08);
    EXPECT_EQ(bits[3][15], 0x0F);
    EXPECT_EQ(bits[4][15], 0x0B);
    // Sets 3 and 4 differ in one bit of byte 15: 0x0F against 0x0B, which lacks 0x04. Once that
    // byte is made equal, comparing the whole sets proves that the other 49 bytes agree.
    bits[4][15] = 0x0F;
    EXPECT_EQ(bits[3], bits[4]);
    EXPECT_EQ(bits[3][34], 0xF0);
    EXPECT_EQ(bits[3][35], 0x00);
    EXPECT_EQ(bits[5][2], 0x81);
    EXPECT_EQ(bits[5][34], 0xF8);
    EXPECT_EQ(bits[6][23], 0x18);
    EXPECT_EQ(bits[6][24], 0x00);

    // The thirteen system attributes.
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTATTRDEFS WHERE ATTRIBUTEID BETWEEN -13 AND -1"), 13);
    EXPECT_EQ(Number("SELECT SQLTYPE FROM QDTATTRDEFS WHERE ATTRIBUTEID = -13"), 448);
    EXPECT_EQ(Number("SELECT MAXIMUMSIZE FROM QDTATTRDEFS WHERE ATTRIBUTEID = -13"), 50);
    // The terms stand for 2 + 6 + 1 + 3 + 1 = 13 attributes and add up to 6024. The sum runs over
    // the whole table, so an additional attribute with a positive type would break it.
    EXPECT_EQ(Number("SELECT SUM(SQLTYPE) FROM QDTATTRDEFS"), 452 * 2 + 500 * 6 + 496 + 392 * 3 + 448);

    // Top Folder and the access-list items.
    EXPECT_EQ(Text("SELECT ITEMNAME FROM QDTITEMS WHERE ITEMID = 'Top Folder'", 25), "Top Folder System Created");
    EXPECT_EQ(Number("SELECT SEMTYPE + ITEMFLAGS FROM QDTITEMS WHERE ITEMID = 'Top Folder'"), 512 + 210);
    EXPECT_EQ(Number("SELECT ACCESSLISTCODE FROM QDTITEMS WHERE ITEMID = 'NOPRIVILEGESACL'"), 2);
    EXPECT_EQ(Number("SELECT PRIVCODE FROM QDTACCESSLIST WHERE ACCESSLISTCODE = 1"), 1);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTDESCRIPTIONS"), 3);
    EXPECT_EQ(Text("SELECT PASSWDCHNGDT FROM QDTPATRONS WHERE USERNAME = 'KQZADMIN'", 10), "9999-12-31");

    // One statement, one current time stamp.
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTITEMS WHERE CREATED = CHANGED AND CHANGED = USERTS"), 3);
    // Every time stamp the defaults wrote has 26 characters.
    for (const char *t : {"SELECT MIN(length(CREATED)) FROM QDTCNTL", "SELECT MAX(length(CHANGED)) FROM QDTITEMS",
                          "SELECT MIN(length(USERTS)) FROM QDTITEMS", "SELECT MIN(length(CREATED)) FROM QDTQDTABLES"})
        EXPECT_EQ(Number(t), 26) << t;
}

TEST_P(CreateTest, PasswordsAreSlowHashesOfTheEncipheredValue)
{
    ASSERT_EQ(CreateLibraryDatabase(Settings()), kOk);
    const StatementText pw("SELECT PASSWORD FROM QDTPATRONS WHERE USERNAME = ?");
    Query q(pw);
    q.BindChar(1, "KQZADMIN", 26);
    ASSERT_EQ(q.SelectOne(), kOk);
    char stored[kPasswordHashWidth + 1];
    ASSERT_EQ(q.GetVarchar(0, stored, sizeof stored), kOk);
    EXPECT_EQ(std::strncmp(stored, "$argon2id$", 10), 0) << stored;
    // The upper-cased password must not appear in readable form in the stored value.
    EXPECT_EQ(std::strstr(stored, "SECRET1"), nullptr);
    uint8_t right[8], wrong[8];
    ASSERT_EQ(EncipherPassword("secret1", right), 0); // the client upper-cases
    // The public password is enciphered correctly but belongs to another patron, so the check must
    // fail on the value and not on its form.
    ASSERT_EQ(EncipherPassword("pubpw", wrong), 0);
    EXPECT_TRUE(VerifyPassword(stored, std::span<const uint8_t, 8>(right, 8)));
    EXPECT_FALSE(VerifyPassword(stored, std::span<const uint8_t, 8>(wrong, 8)));
}

// The passwords are enciphered with the installation's key, so creation is
// what makes the key (owner-only, when the root has none) and records its
// fingerprint; a second database of the root is bound to the same key.
TEST_P(CreateTest, CreationMakesTheKeyWhenThereIsNoneAndRecordsIt)
{
    const std::string keyFile = root + "/KQZOCMN.KEY";
    ASSERT_FALSE(std::filesystem::exists(keyFile));
    // With the mask cleared, the mode 0600 can only come from the code that makes the file. The
    // mask applies to the whole process, so it is put back before any assertion can leave the
    // test.
    const mode_t old = umask(0);
    const int32_t rc = CreateLibraryDatabase(Settings());
    umask(old);
    ASSERT_EQ(rc, kOk);
    struct stat st {};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    // 07777 also covers the set-id and sticky bits, so none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 8);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM " + std::string(kKeyTable)), 1);
    EXPECT_EQ(CheckInstallationKey().verdict, KeyVerdict::kMatches);

    // Another key in the file's place, then none: each told apart.
    std::ifstream in(keyFile, std::ios::binary);
    // The created key is kept so that it can be put back later; a new one would not match the
    // recorded fingerprint.
    const std::string key((std::istreambuf_iterator<char>(in)), {});
    {
        // The inner block closes the stream, so the bytes are in the file before the next check
        // reads it.
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out << std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    }
    EXPECT_EQ(CheckInstallationKey().verdict, KeyVerdict::kDiffers);
    std::filesystem::remove(keyFile);
    const KeyCheck none = CheckInstallationKey();
    EXPECT_EQ(none.verdict, KeyVerdict::kNoKey);
    EXPECT_EQ(none.code, static_cast<int32_t>(CMN_KEY_MISSING));
    EXPECT_FALSE(std::filesystem::exists(keyFile)) << "the check makes no key";
    {
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out << key;
    }
    // The same bytes in a newly written file match again, so the verdict depends on the key's
    // contents and not on the file itself.
    EXPECT_EQ(CheckInstallationKey().verdict, KeyVerdict::kMatches);

    // Recording is for databases made before keys were recorded, and happens once.
    EXPECT_EQ(RecordInstallationKey(), kDuplicateKey);
    ASSERT_EQ(ExecuteImmediate("DROP TABLE " + std::string(kKeyTable)), kOk);
    // Committed, because the rollback below would otherwise bring the key table back.
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(CheckInstallationKey().verdict, KeyVerdict::kNotRecorded);
    (void)Rollback();
    // Without a file, recording must fail and must not make a key: a fresh one could not be the
    // key that enciphered the passwords already stored.
    std::filesystem::remove(keyFile);
    CreateFailure f;
    EXPECT_EQ(RecordInstallationKey(&f), -1) << "never with a key made for it";
    EXPECT_FALSE(std::filesystem::exists(keyFile));
    {
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out << key;
    }
    // With the old key back, recording succeeds once, and the repeat further down is refused as a
    // duplicate.
    ASSERT_EQ(RecordInstallationKey(), kOk);
    EXPECT_EQ(CheckInstallationKey().verdict, KeyVerdict::kMatches);
    EXPECT_EQ(RecordInstallationKey(), kDuplicateKey);
}

TEST_P(CreateTest, MissingSettingsRunNothing)
{
    CreateSettings s = Settings();
    s.admin_password.clear();
    CreateFailure f;
    EXPECT_EQ(CreateLibraryDatabase(s, &f), -1);
    // The settings are checked before any table is made, so the failed step is "settings" and no
    // table is there afterwards.
    EXPECT_EQ(f.step, "settings");
    EXPECT_EQ(TablesPresent(), 0);
}

TEST_P(CreateTest, AFailureHalfwayLeavesNoTables)
{
    {
        // The top folder's name does not fit a label length of 24.
        CreateSettings s = Settings();
        // "Top Folder System Created" has 25 characters, one more than this limit, so creation
        // gets as far as the default rows of QDTITEMS before it fails.
        s.label_length = 24;
        CreateFailure f;
        EXPECT_EQ(CreateLibraryDatabase(s, &f), kValueTooLong);
        EXPECT_EQ(f.step, "QDTITEMS");
        EXPECT_EQ(TablesPresent(), 0);
    }
    {
        // A table in the way stops creation at its turn; what was created before goes too.
        ASSERT_EQ(ExecuteImmediate("CREATE TABLE QDTPATRONS (X INTEGER)"), kOk);
        // Committed so that the rollback of the failed creation can't remove the obstacle as well.
        ASSERT_EQ(Commit(), kOk);
        CreateFailure f;
        EXPECT_EQ(CreateLibraryDatabase(Settings(), &f), kDuplicateObject);
        EXPECT_EQ(f.step, "QDTPATRONS");
        // The one table left is the test's own QDTPATRONS.
        EXPECT_EQ(TablesPresent(), 1);
    }
}

TEST_P(CreateTest, TheDatabaseAnswersWithTheOriginalCodes)
{
    ASSERT_EQ(CreateLibraryDatabase(Settings()), kOk);
    // The %d takes the access list code: 77 has no list and must be refused, while 1 exists after
    // creation.
    const std::string item = "INSERT INTO QDTITEMS VALUES ('ITEM1', 'Top Folder', 1, %d, 0, 0, 0, "
                             "CURRENT TIMESTAMP, CURRENT TIMESTAMP, 0, CURRENT TIMESTAMP, 0, 0, 'x')";
    char unknown_acl[512], known_acl[512];
    std::snprintf(unknown_acl, sizeof unknown_acl, item.c_str(), 77);
    std::snprintf(known_acl, sizeof known_acl, item.c_str(), 1);
    // The statements run in this order in one unit of work, and later ones need earlier ones.
    // ITEM1 must exist before its descriptions, and the class attribute must be stored before the
    // delete of attribute -1 can be refused. Keep the order when adding cases.
    struct Case {
        const char *what;
        std::string sql;
        int32_t code;
    } cases[] = {
        {"second control row", "INSERT INTO QDTCNTL SELECT * FROM QDTCNTL", kDuplicateKey},
        {"delete of a missing patron", "DELETE FROM QDTPATRONS WHERE USERID = 4711", kNotFound},
        {"item with an unknown access list", unknown_acl, kForeignKeyInsert},
        {"item with a known access list", known_acl, kOk},
        {"check-out of a missing item",
         "INSERT INTO QDTCHECKEDOUT VALUES ('NOSUCH', 'KQZADMIN', 'G', "
         "CURRENT TIMESTAMP, CURRENT TIMESTAMP)",
         kForeignKeyInsert},
        {"class attribute", "INSERT INTO QDTCLASSATTRS VALUES (0, -1, 1, 0)", kOk},
        {"delete of an attribute a class uses", "DELETE FROM QDTATTRDEFS WHERE ATTRIBUTEID = -1", kForeignKeyDelete},
        {"access list entry of a missing list", "INSERT INTO QDTACCESSLIST VALUES (99, 0, 0, 0)", kForeignKeyInsert},
        {"delete of a used access list", "DELETE FROM QDTACCESSCODES WHERE ACCESSLISTCODE = 1", kForeignKeyDelete},
        {"description of 3900",
         "INSERT INTO QDTDESCRIPTIONS VALUES ('ITEM1', 5, CURRENT TIMESTAMP, '" + std::string(3900, 'd') + "')", kOk},
        {"description of 3901",
         "INSERT INTO QDTDESCRIPTIONS VALUES ('ITEM1', 6, CURRENT TIMESTAMP, '" + std::string(3901, 'd') + "')",
         kValueTooLong},
        {"second language of the same name", "INSERT INTO QDTNLSLANGUAGES VALUES ('DEU', 'US_ENGLISH')", kDuplicateKey},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExecuteImmediate(c.sql), c.code) << c.what << ": " << LastSqlca().message;

    EXPECT_EQ(Number("SELECT USERID FROM QDTPATRONS WHERE USERID = 4711"), -1);
    {
        const StatementText missing("SELECT USERID FROM QDTPATRONS WHERE USERID = 4711");
        Query q(missing);
        // No row is kNotFound here, which Number above can only show as -1.
        EXPECT_EQ(q.SelectOne(), kNotFound);
        const StatementText max("SELECT MAX(VIEWID) FROM QDTVIEWDEFS");
        Query m(max);
        // MAX over an empty table still returns one row, holding a null. So the select succeeds,
        // and it is the read without a null indicator that reports the special code.
        ASSERT_EQ(m.SelectOne(), kOk);
        int16_t v;
        EXPECT_EQ(m.GetSmall(0, v), kNullWithoutIndicator);
    }
    {
        // "Top Folder" padded to 16 matches, and comes back padded.
        const StatementText top("SELECT ITEMID FROM QDTITEMS WHERE ITEMID = ?");
        Query q(top);
        // Sixteen characters are bound: the ten of the name and six blanks, the same form in which
        // the column is read back.
        q.BindChar(1, "Top Folder      ", 16);
        ASSERT_EQ(q.SelectOne(), kOk);
        char id[16];
        q.GetChar(0, id, 16);
        EXPECT_EQ(std::string(id, 16), "Top Folder      ");
    }
    {
        // An all-blank patron name is stored as one blank.
        const StatementText ins("INSERT INTO QDTPATRONS VALUES (9, ?, ' ', 1, 3, 0, 0, 0, 0, 0, 0, 1, "
                                "'9999-12-31', 0)");
        Query q(ins);
        q.BindChar(1, std::string(26, ' '), 26);
        ASSERT_EQ(q.Execute(), kOk);
        EXPECT_EQ(Number("SELECT length(USERNAME) FROM QDTPATRONS WHERE USERID = 9"), 1);
    }
    // The refused check-out above left no row, and MIN over no rows is null, hence -1.
    EXPECT_EQ(Number("SELECT MIN(length(CREATED)) FROM QDTCHECKEDOUT"), -1); // none written
    // The refused statements must not have spoiled the unit of work: the commit still succeeds.
    EXPECT_EQ(Commit(), kOk);
}

} // namespace

// Only the creation of a database makes one: opening a database that was never made is
// refused with its own code, on either backend, and leaves nothing for a second open.
TEST_P(CreateTest, OpeningADatabaseThatWasNeverMadeMakesNothing)
{
    Target never = target;
    never.create = false;
    // An empty connection string means the SQLite backend, where the missing database is a file
    // that does not exist; otherwise it is a schema name with nothing behind it.
    if (never.pg_conninfo.empty())
        never.sqlite_path = root + "/never.db";
    else
        never.pg_schema = target.pg_schema + "_never";
    // If the first attempt left a file or schema behind, the second could find it and return
    // another code.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Open(never), kNoSuchDatabase) << LastSqlca().message;
        EXPECT_FALSE(Connected());
    }
    if (never.pg_conninfo.empty()) {
        // The path must still be free after two attempts, so not even an empty file may remain.
        EXPECT_NE(::access(never.sqlite_path.c_str(), F_OK), 0);
    }
    // The test's own database, which was made, opens as before.
    Target made = target;
    // With creation switched off, only a database that already exists can be opened, so success
    // shows that the refusal above depends on the target and not on the switch.
    made.create = false;
    ASSERT_EQ(Open(made), kOk) << LastSqlca().message;
}

INSTANTIATE_TEST_SUITE_P(Backends, CreateTest, KQZ_DB_BACKENDS, BackendName);
