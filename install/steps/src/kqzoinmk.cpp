/*
 * kqzoinmk: verifies a library server's database after its installation:
 * every catalogue table, the installation key's record, the default rows,
 * every index class with its table and attributes (the system classes among
 * them when the library has classes), and every statement of the server's
 * bind list bound again.
 *
 *   kqzoinmk kqzoinvv DATABASE FOLDER SQLPATH
 *
 * FOLDER is the installation folder followed by "/LIB" (the list is its
 * BIND/<database>.BSP); SQLPATH names the database product's programs, which
 * this database layer does not need. The database lives where the library
 * server finds it (the root's record, else KQZ_LIBDB_PG, KQZ_LIBDB_SCHEMA).
 *
 * Writes, in the current directory, the report KQZOINVR.RJP (one line
 * beginning with the word "ERROR" per finding, then a summary line without
 * that word) and its log kqzoinvr.log (each check and what it found).
 *
 * Exit codes: 0 sound; 8951 a finding; 8961 an argument missing; 8975 an
 * argument refused.
 */
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqzinstcmd.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"
#include "kqzavtsamples.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"

namespace {

namespace sql = kqz::sql;

constexpr int kExitSound = 0;
constexpr int kExitFindings = 8951;
constexpr int kExitMissing = 8961;
constexpr int kExitRefused = 8975;
constexpr const char *kVerb = "kqzoinvv";
constexpr const char *kReportFile = "KQZOINVR.RJP";
constexpr const char *kLogFile = "kqzoinvr.log";
constexpr const char *kBindMessages = "kqzoinvr.bnd";
constexpr size_t kMaxDatabase = 8;
// What the creation registers in the table of tables besides the class tables.
constexpr int64_t kRegisteredTables = 29;
constexpr size_t kTableNameWidth = 18;

// A default row the creation writes: its table and the condition that finds it.
struct DefaultRow {
    const char *table;
    const char *where;
    int64_t atLeast;
};
constexpr DefaultRow kDefaultRows[] = {
    {"QDTNLSLANGUAGES", "LANGUAGECODE = 'ENU'", 1},
    {"QDTCNTL", "CONFIGID = 'OKVCONFIG'", 1},
    {"QDTOBJECTSERVER", "OBJSERVCODE = 0", 1},
    {"QDTOBJECTSERVER", "OBJSERVCODE = 1", 1},
    {"QDTCOLLNAME", "OBJSERVCODE = 0 AND SMSCOLLCODE = 0", 1},
    {"QDTCOLLNAME", "OBJSERVCODE = 1 AND SMSCOLLCODE = 1", 1},
    {"QDTACCESSCODES", "ACCESSLISTCODE = 0", 1},
    {"QDTACCESSCODES", "ACCESSLISTCODE = 1", 1},
    {"QDTACCESSCODES", "ACCESSLISTCODE = 2", 1},
    {"QDTPRIVILEGES", "PRIVCODE >= 0", 1},
    {"QDTPATRONS", "USERID = 0 AND USERNAME = 'KQZ$PUBLIC'", 1},
    {"QDTPATRONS", "USERID = 1 AND USERNAME = 'KQZADMIN'", 1},
    {"QDTCLASSDEFS", "CLASSID = 0", 1},
    {"QDTITEMS", "ITEMID = 'Top Folder'", 1},
    {"QDTITEMS", "ITEMID = 'ALLPRIVILEGESACL'", 1},
    {"QDTITEMS", "ITEMID = 'NOPRIVILEGESACL'", 1},
    {"QDTDESCRIPTIONS", "ITEMID = 'Top Folder' AND SEQNUM = 0", 1},
    {"QDTDESCRIPTIONS", "ITEMID = 'ALLPRIVILEGESACL' AND SEQNUM = 1", 1},
    {"QDTDESCRIPTIONS", "ITEMID = 'NOPRIVILEGESACL' AND SEQNUM = 1", 1},
    {"QDTACCESSLIST", "ACCESSLISTCODE = 0", 1},
    {"QDTACCESSLIST", "ACCESSLISTCODE = 1", 1},
    {"QDTACCESSLIST", "ACCESSLISTCODE = 2", 1},
    {"QDTATTRDEFS", "ATTRIBUTEID BETWEEN -13 AND -1", 13},
    {"QDTQDTABLES", "COMPONENT = 'LBLS'", kRegisteredTables},
};

// A table name read from the database goes into a statement text only when
// it is a plain name of letters and digits.
bool IsPlainTableName(const std::string &name)
{
    if (name.empty() || name.size() > kTableNameWidth)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

class Verification {
public:
    Verification(FILE *report, FILE *log) : report_(report), log_(log) {}

    void Log(const std::string &line) { std::fprintf(log_, "%s\n", line.c_str()); }
    void Finding(const std::string &line)
    {
        ++findings_;
        std::fprintf(report_, "ERROR %s\n", line.c_str());
        Log("ERROR " + line);
    }
    int findings() const { return findings_; }

    // COUNT(*) of a query text: 0 with n set, else the SQL code.
    int32_t Count(const std::string &text, int64_t &n)
    {
        std::vector<sql::ColumnDescription> cols;
        int32_t rc = sql::PrepareDynamic(text, cols);
        if (rc == sql::kOk) {
            sql::Query q(sql::kDynamic);
            rc = q.SelectOne();
            if (rc == sql::kOk)
                rc = q.GetInt64(0, n);
        }
        (void)sql::Commit();
        return rc;
    }
    bool Expect(const std::string &what, const std::string &text, int64_t atLeast)
    {
        int64_t n = 0;
        if (int32_t rc = Count(text, n); rc != sql::kOk) {
            Finding(what + ": SQL" + std::to_string(rc) + " " + sql::LastSqlca().message);
            return false;
        }
        if (n < atLeast) {
            Finding(what + ": " + std::to_string(n) + " rows, " + std::to_string(atLeast) + " wanted");
            return false;
        }
        Log(what + ": " + std::to_string(n) + " rows");
        return true;
    }

    void Tables()
    {
        for (std::string_view t : kqz::libdb::CatalogueTables())
            Expect("table " + std::string(t), "SELECT COUNT(*) FROM " + std::string(t), 0);
    }
    void Key()
    {
        const kqz::libdb::KeyCheck k = kqz::libdb::CheckInstallationKey();
        (void)sql::Commit();
        if (k.verdict == kqz::libdb::KeyVerdict::kMatches)
            Log("installation key: the database was made under the root's key");
        else
            Finding("installation key: the database's record does not match the root's key (verdict " +
                    std::to_string(static_cast<int>(k.verdict)) + ", code " + std::to_string(k.code) + ")");
    }
    void DefaultRows()
    {
        for (const DefaultRow &r : kDefaultRows)
            Expect(std::string("default row ") + r.table + " " + r.where,
                   std::string("SELECT COUNT(*) FROM ") + r.table + " WHERE " + r.where, r.atLeast);
    }
    void Classes()
    {
        struct Class {
            int16_t id;
            std::string table;
        };
        std::vector<Class> classes;
        {
            static const sql::StatementText kClasses(
                "SELECT CLASSID, CLASSTABLENAME FROM QDTCLASSDEFS WHERE CLASSID > 0 ORDER BY CLASSID");
            sql::Query q(kClasses);
            int32_t rc = q.Open();
            while (rc == sql::kOk && (rc = q.Fetch()) == sql::kOk) {
                Class c;
                char table[kTableNameWidth + 1] = "";
                q.GetSmall(0, c.id);
                q.GetChar(1, table, kTableNameWidth);
                c.table = sql::TrimChar(std::string_view(table, kTableNameWidth));
                classes.push_back(c);
            }
            q.Close();
            (void)sql::Commit();
            if (rc != sql::kNotFound) {
                Finding("index classes: SQL" + std::to_string(rc) + " " + sql::LastSqlca().message);
                return;
            }
        }
        if (!classes.empty()) {
            for (const auto &s : kqz::avtsamples::kClasses)
                Expect("system class " + std::to_string(s.classId),
                       "SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID = " + std::to_string(s.classId), 1);
        }
        for (const Class &c : classes) {
            const std::string id = std::to_string(c.id);
            if (!IsPlainTableName(c.table)) {
                Finding("class " + id + ": its table name is no table name");
                continue;
            }
            Expect("class " + id + " table " + c.table, "SELECT COUNT(*) FROM " + c.table, 0);
            Expect("class " + id + " attributes", "SELECT COUNT(*) FROM QDTCLASSATTRS WHERE CLASSID = " + id, 1);
            int64_t missing = 0;
            const int32_t rc = Count("SELECT COUNT(*) FROM QDTCLASSATTRS A WHERE A.CLASSID = " + id +
                                         " AND NOT EXISTS (SELECT 1 FROM QDTATTRDEFS D WHERE D.ATTRIBUTEID = "
                                         "A.ATTRIBUTEID)",
                                     missing);
            if (rc != sql::kOk || missing != 0)
                Finding("class " + id + ": " + std::to_string(missing) + " attributes without their definition");
        }
    }
    void BindList(const std::string &list)
    {
        const int32_t rc = sql::Bind(list, kBindMessages);
        (void)sql::Rollback();
        const int before = findings_;
        FILE *m = std::fopen(kBindMessages, "r");
        char line[1024];
        while (m && std::fgets(line, sizeof line, m)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            // Each file's last line counts its statements; the others are failures.
            if (rc != sql::kOk && s.find(" statements, ") == std::string::npos)
                Finding("bind " + s);
            else
                Log("bind " + s);
        }
        if (m)
            std::fclose(m);
        unlink(kBindMessages);
        if (rc != sql::kOk && findings_ == before)
            Finding("bind list " + list + ": not bound, code " + std::to_string(rc));
    }

private:
    FILE *report_;
    FILE *log_;
    int findings_ = 0;
};

FILE *OpenOwnerOnly(const char *name)
{
    unlink(name);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd < 0 ? nullptr : fdopen(fd, "w");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || std::string(argv[1]) != kVerb) {
        std::fprintf(stderr, "usage: kqzoinmk %s DATABASE FOLDER SQLPATH\n", kVerb);
        return kExitMissing;
    }
    const std::string db = argv[2];
    std::string folder = argv[3];
    sql::Target target;
    if (db.size() > kMaxDatabase || !sql::ResolveDatabase(db, target)) {
        std::fprintf(stderr, "kqzoinmk: %s is no database name\n", argv[2]);
        return kExitRefused;
    }
    if (folder.ends_with("/LIB"))
        folder.resize(folder.size() - 4);
    if (!kqz::instcmd::IsInstallationFolder(folder)) {
        std::fprintf(stderr, "kqzoinmk: %s is no installation folder\n", argv[3]);
        return kExitRefused;
    }
    FILE *report = OpenOwnerOnly(kReportFile);
    FILE *log = OpenOwnerOnly(kLogFile);
    if (!report || !log) {
        std::fprintf(stderr, "kqzoinmk: the report cannot be written here\n");
        return kExitFindings;
    }
    Verification v(report, log);
    v.Log("verification of " + db + " in " + folder);
    (void)kqz::libdb::UseLibraryPlace(db);
    if (int32_t rc = sql::StartUsing(db); rc != sql::kOk) {
        v.Finding("database " + db + ": cannot be used: SQL" + std::to_string(rc) + " " + sql::LastSqlca().message);
    } else if (!kqz::libdb::HoldsCatalogue()) {
        v.Finding("database " + db + ": holds no library catalogue");
    } else {
        v.Tables();
        v.Key();
        v.DefaultRows();
        v.Classes();
        v.BindList(folder + "/BIND/@" + db + ".BSP");
    }
    (void)sql::StopUsing();
    std::fprintf(report, "%s: %d findings\n", db.c_str(), v.findings());
    v.Log(db + ": " + std::to_string(v.findings()) + " findings");
    const bool written = std::fclose(report) == 0;
    std::fclose(log);
    if (!written)
        return kExitFindings;
    return v.findings() ? kExitFindings : kExitSound;
}
