/*
 * The library database's schema and default rows. Statement texts use the
 * database layer's portable types; the layer makes them STRICT tables with
 * length and range checks on SQLite and plain tables on PostgreSQL, so both
 * hold the same tables, keys, constraints and rows.
 *
 * CHAR values written as literals here follow the layer's rule for CHAR
 * values: no trailing blanks, an all-blank value as one blank.
 */
#include "kqz/ascii.h"
#include "kqz/defcoll.h"
#include "kqzlibdb.h"
#include "ldbreader.h"

#include "kqz/sql.h"
#include "kqzcmn.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace kqz::libdb {
namespace {

using namespace kqz::sql;

// One catalogue table with the statements that make it. The name has three uses: it is the step
// reported while the statements run, the table named in a failure, and the entry CatalogueTables
// hands out.
struct Table {
    // Must point at text that lives as long as the program, as a string literal does:
    // CatalogueTables keeps views of it after the vector from Schema is gone.
    const char *name;
    // Run in this order, so CREATE TABLE comes first and the indexes on that table follow it.
    std::vector<std::string> statements;
};

// Fills up to two %d places in a statement text. A format with one place, as for QDTPROPERTIES,
// leaves b unused, which printf formatting permits. Text beyond 1023 characters would be cut
// without an error, so a much longer statement needs a larger buffer.
std::string Fmt(const char *f, int a, int b = 0)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// Builds the whole table list from four widths in the settings: label, name, directory and value
// length. They go into the statement text as plain numbers and are not checked here;
// CreateLibraryDatabase checks their ranges before it calls this. The table names do not depend on
// the settings.
std::vector<Table> Schema(const CreateSettings &s)
{
    const std::string label = std::to_string(s.label_length);
    // Shared by QDTITEMS and QDTGRAVEYARD, so that both have the same columns in the same order
    // after ItemID and Container. The default item rows are inserted by position, so a column
    // added or moved here also changes what WriteRows must supply. The graveyard takes the columns
    // without the keys: it may hold an item ID more than once, and its rows do not tie down a
    // class or an access code.
    const std::string item_columns = "SemType       SMALLINT  NOT null, "
                                     "AccessListCode INTEGER  NOT null, "
                                     "OwnerUserID   INTEGER   NOT null, "
                                     "IndxClasCode  SMALLINT  NOT null, "
                                     "Security      SMALLINT  NOT null, "
                                     "Created       TIMESTAMP NOT null, "
                                     "Changed       TIMESTAMP NOT null, "
                                     "WIPStatus     SMALLINT  NOT null, "
                                     "UserTS        TIMESTAMP NOT null, "
                                     "UserFlags     SMALLINT  NOT null, "
                                     "ItemFlags     SMALLINT  NOT null, "
                                     "ItemName      VARCHAR(" +
                                     label + ") NOT null";
    // The order is the order of creation, and a table named in a foreign key has to exist before
    // the table that refers to it: QDTATTRDEFS before QDTCLASSATTRS, QDTPATRONS before QDTNAMES,
    // QDTCLASSDEFS and QDTACCESSCODES before QDTITEMS, and QDTITEMS before QDTCHECKEDOUT. A new
    // table goes after those it refers to.
    return {
        {"QDTNLSLANGUAGES",
         {"CREATE TABLE QDTNLSLANGUAGES (LANGUAGECODE CHAR(3) NOT NULL, LANGUAGENAME VARCHAR(32) NOT NULL, "
          "UNIQUE(LANGUAGENAME))",
          "CREATE UNIQUE INDEX QDUXNLSLANGS01 ON QDTNLSLANGUAGES (LANGUAGECODE)"}},
        {"QDTNLSKEYWORDS",
         {"CREATE TABLE QDTNLSKEYWORDS (KEYWORDCLASSFI SMALLINT NOT NULL, LANGUAGECODE CHAR(3) NOT NULL, "
          "KEYWORDCODE SMALLINT NOT NULL, KEYWORDSTRING VARCHAR(32) NOT NULL)",
          "CREATE UNIQUE INDEX QDUXNLSKEYWORK01 ON QDTNLSKEYWORDS (KEYWORDCLASSFI, LANGUAGECODE, KEYWORDCODE)",
          "CREATE INDEX QDXNLSKEYWORD02 ON QDTNLSKEYWORDS (KEYWORDCLASSFI, LANGUAGECODE, KEYWORDSTRING)"}},
        {"QDTCNTL",
         {"CREATE TABLE QDTCNTL (CONFIGID CHAR(16) NOT NULL, TABLEPREFIX CHAR(8) NOT NULL, "
          "LANGUAGECODE CHAR(3) NOT NULL, COLUMNLIMIT SMALLINT NOT NULL, ROWLIMIT INTEGER NOT NULL, "
          "TOMBSTONEREQ SMALLINT NOT NULL, CHECKOUTMIN INTEGER NOT NULL, CHECKOUTMAX INTEGER NOT NULL, "
          "MAXFAILEDLOGONS SMALLINT NOT NULL, PASSWORDDURATION SMALLINT NOT NULL, "
          "OWNERENABLED SMALLINT NOT NULL, PUBACCESSENABLED SMALLINT NOT NULL, "
          "ACCESSLISTCHOICE SMALLINT NOT NULL, ACCESSLISTITEMID INTEGER NOT NULL, "
          "SMSCHOICE SMALLINT NOT NULL, MAXVERSIONS SMALLINT NOT NULL, ALLOWDYNQUERY SMALLINT NOT NULL, "
          "DLLTHRESHOLD SMALLINT NOT NULL, QUERYTHRESHOLD SMALLINT NOT NULL, CHECKTESSAL SMALLINT NOT NULL, "
          "ITEMREFERENCEFLAG SMALLINT NOT NULL, LIBCODEPAGE SMALLINT NOT NULL, "
          "CLIENTTIMEOUT INTEGER NOT NULL, OBJSERVTIMEOUT INTEGER NOT NULL, PROCESSMAX SMALLINT NOT NULL, "
          "CACHETABLEFLAGS SMALLINT NOT NULL, USERID INTEGER NOT NULL, CREATED TIMESTAMP NOT NULL, "
          "RESTRICTLOGONS SMALLINT NOT NULL, CONTROLFLAGS INTEGER NOT NULL)",
          "CREATE UNIQUE INDEX QDUXCNTL01 ON QDTCNTL (CONFIGID)"}},
        {"QDTOBJECTSERVER",
         {"CREATE TABLE QDTOBJECTSERVER (OBJSERVCODE SMALLINT NOT NULL, OBJSERVNAME CHAR(26) NOT NULL, "
          "SYSID CHAR(4) NOT NULL, TXNNAME CHAR(4) NOT NULL, HLQNAME CHAR(8) NOT NULL, "
          "USERID INTEGER NOT NULL, CHANGED TIMESTAMP NOT NULL, OBJSERVFLAGS SMALLINT NOT NULL, "
          "CONNTYPE CHAR(1) NOT NULL, INETADDR CHAR(64) NOT NULL, PORT INTEGER NOT NULL, "
          "PRIMARY KEY(OBJSERVCODE))",
          "CREATE UNIQUE INDEX QDUXOBJSERV02 ON QDTOBJECTSERVER (OBJSERVNAME)"}},
        {"QDTCOLLNAME",
         {"CREATE TABLE QDTCOLLNAME (OBJSERVCODE SMALLINT NOT NULL, SMSCOLLCODE SMALLINT NOT NULL, "
          "USERID INTEGER NOT NULL, CHANGED TIMESTAMP NOT NULL, SMSCOLLNAME VARCHAR(44) NOT NULL, "
          "PRIMARY KEY(OBJSERVCODE, SMSCOLLCODE))",
          "CREATE UNIQUE INDEX QDUXCOLLNAME02 ON QDTCOLLNAME (OBJSERVCODE, SMSCOLLNAME)"}},
        {"QDTACCESSCODES",
         {"CREATE TABLE QDTACCESSCODES (ACCESSLISTCODE INTEGER NOT NULL, ACCESSLISTITEMID CHAR(16) NOT NULL, "
          "PRIMARY KEY(ACCESSLISTCODE))",
          "CREATE INDEX QDXACCESSCODES02 ON QDTACCESSCODES (ACCESSLISTITEMID)"}},
        {"QDTPRIVILEGES",
         {"CREATE TABLE QDTPRIVILEGES (PRIVCODE SMALLINT NOT NULL, PRIVNAME CHAR(26) NOT NULL, "
          "PRIVILEGE VARCHAR(254) FOR BIT DATA NOT NULL, PRIVDESCR CHAR(254) NOT NULL, PRIMARY KEY(PRIVCODE))",
          "CREATE UNIQUE INDEX QDUXPRIVNAME02 ON QDTPRIVILEGES (PRIVNAME)"}},
        {"QDTATTRDEFS",
         {"CREATE TABLE QDTATTRDEFS (ATTRIBUTEID SMALLINT NOT NULL, SQLTYPE SMALLINT NOT NULL, "
          "MINIMUMSIZE INTEGER NOT NULL, MAXIMUMSIZE INTEGER NOT NULL, USERFLAGS INTEGER NOT NULL, "
          "PRIMARY KEY(ATTRIBUTEID))"}},
        {"QDTCLASSDEFS",
         {"CREATE TABLE QDTCLASSDEFS (CLASSID SMALLINT NOT NULL, PARENTCLASSID SMALLINT NOT NULL, "
          "CLASSTABLENAME CHAR(18) NOT NULL, CLASSVIEWNAME CHAR(18) NOT NULL, DLLNAME CHAR(8) NOT NULL, "
          "DLLSTATUS SMALLINT NOT NULL, SECONDARYCODE INTEGER NOT NULL, DLLGENERATION SMALLINT NOT NULL, "
          "DFLTACCLISTCODE INTEGER NOT NULL, DFLTOBJSERVCODE SMALLINT NOT NULL, DFLTCOLLCODE SMALLINT NOT NULL, "
          "DFLTMAXVERSIONS SMALLINT NOT NULL, CLASSFLAGS SMALLINT NOT NULL, USERID INTEGER NOT NULL, "
          "CREATED TIMESTAMP NOT NULL, PRIMARY KEY(CLASSID))"}},
        {"QDTCLASSATTRS",
         {"CREATE TABLE QDTCLASSATTRS (CLASSID SMALLINT NOT NULL, ATTRIBUTEID SMALLINT NOT NULL, "
          "SEQUENCENUM SMALLINT NOT NULL, ATTRFLAGS SMALLINT NOT NULL, "
          "FOREIGN KEY(ATTRIBUTEID) REFERENCES QDTATTRDEFS ON DELETE RESTRICT)",
          "CREATE UNIQUE INDEX QDUXCLASSATTR01 ON QDTCLASSATTRS (CLASSID, ATTRIBUTEID)",
          "CREATE INDEX QDXCLASSATTR02 ON QDTCLASSATTRS (ATTRIBUTEID)"}},
        {"QDTPATRONS",
         {"CREATE TABLE QDTPATRONS (USERID INTEGER NOT NULL, USERNAME CHAR(26) NOT NULL, "
          "PASSWORD VARCHAR(" +
              std::to_string(kPasswordHashWidth) +
              ") NOT NULL, MANAGER INTEGER NOT NULL, "
              "USERPRIVCODE SMALLINT NOT NULL, DFLTACCLISTCODE INTEGER NOT NULL, DFLTITEMOWNER INTEGER NOT NULL, "
              "SECURITY SMALLINT NOT NULL, DFLTITEMSECURITY SMALLINT NOT NULL, DFLTOBJSERVCODE SMALLINT NOT NULL, "
              "DFLTCOLLCODE SMALLINT NOT NULL, TYPEOFUSER SMALLINT NOT NULL, PASSWDCHNGDT DATE NOT NULL, "
              "FAILEDLOGONS SMALLINT NOT NULL, PRIMARY KEY(USERID))",
          "CREATE UNIQUE INDEX QDUXPATRONNAME02 ON QDTPATRONS (USERNAME)"}},
        {"QDTPATRONGROUP",
         {"CREATE TABLE QDTPATRONGROUP (USERID INTEGER NOT NULL, GROUPID INTEGER NOT NULL)",
          "CREATE UNIQUE INDEX QDUXPATRONGROUP01 ON QDTPATRONGROUP (USERID, GROUPID)"}},
        {"QDTVIEWDEFS",
         {"CREATE TABLE QDTVIEWDEFS (VIEWID SMALLINT NOT NULL, CLASSID SMALLINT NOT NULL, "
          "VIEWNAME CHAR(18) NOT NULL, VIEWFLAGS SMALLINT NOT NULL, VIEWDATA INTEGER NOT NULL, "
          "CHANGED TIMESTAMP NOT NULL, DLLNAME CHAR(8) NOT NULL, PREVDLLNAME CHAR(8) NOT NULL, "
          "DLLSTATUS SMALLINT NOT NULL, SECONDARYCODE INTEGER NOT NULL, DLLGENERATION SMALLINT NOT NULL, "
          "SECURITY SMALLINT NOT NULL, OWNERUSERID INTEGER NOT NULL, ACCESSLISTCODE INTEGER NOT NULL, "
          "PRIMARY KEY(VIEWID))"}},
        {"QDTVIEWATTRS",
         {"CREATE TABLE QDTVIEWATTRS (VIEWID SMALLINT NOT NULL, ATTRIBUTEID SMALLINT NOT NULL, "
          "SEQUENCENUM SMALLINT NOT NULL, VIEWATTRFLAGS SMALLINT NOT NULL)",
          "CREATE UNIQUE INDEX QDUXVIEWATTR01 ON QDTVIEWATTRS (VIEWID, ATTRIBUTEID)",
          "CREATE INDEX QDXVIEWATTR02 ON QDTVIEWATTRS (ATTRIBUTEID)"}},
        {"QDTITEMS",
         {"CREATE TABLE QDTITEMS (ItemID        CHAR(16)  NOT null, Container     CHAR(16)  NOT null, " + item_columns +
              ", PRIMARY KEY(ItemID), FOREIGN KEY(IndxClasCode) REFERENCES QDTCLASSDEFS ON DELETE RESTRICT,"
              "FOREIGN KEY(AccessListCode) REFERENCES QDTACCESSCODES ON DELETE RESTRICT)",
          "CREATE INDEX QDXITEMS02 ON QDTITEMS (Container)"}},
        {"QDTGRAVEYARD",
         {"CREATE TABLE QDTGRAVEYARD (ItemID       char(16)  NOT null, Container     char(16)  NOT null, " +
          item_columns + ")"}},
        {"QDTNAMES",
         {Fmt("CREATE TABLE QDTNAMES ( ItemID      CHAR(16)            NOT null, UserID        INTEGER             "
              "NOT null, Changed       TIMESTAMP           NOT null, Name          VARCHAR(%d)         NOT null, "
              "Directory     VARCHAR(%d)         NOT null, FOREIGN KEY(UserID) REFERENCES QDTPATRONS ON DELETE "
              "CASCADE )",
              s.name_length, s.directory_length),
          "CREATE UNIQUE INDEX QDUXNAMES01 ON QDTNAMES (UserID, Directory, Name)",
          "CREATE INDEX QDXNAMES02 ON QDTNAMES (ItemID)"}},
        {"QDTPROPERTIES",
         {Fmt("CREATE TABLE QDTPROPERTIES ( ItemID      CHAR(16)        NOT null, Property      SMALLINT        "
              "NOT null, Changed       TIMESTAMP       NOT null, Value         VARCHAR(%d)     NOT null )",
              s.value_length),
          "CREATE UNIQUE INDEX QDUXPROPERTIES01 ON QDTPROPERTIES (ItemID, Property, Value)"}},
        {"QDTDESCRIPTIONS",
         {"CREATE TABLE QDTDESCRIPTIONS (ITEMID CHAR(16) NOT NULL, SEQNUM SMALLINT NOT NULL, "
          "CHANGED TIMESTAMP NOT NULL, ITEMDESCR VARCHAR(3900) NOT NULL)",
          "CREATE UNIQUE INDEX QDUXDESCR01 ON QDTDESCRIPTIONS (ITEMID, SEQNUM)"}},
        {"QDTLINKS",
         {"CREATE TABLE QDTLINKS (PARENTITEMID CHAR(16) NOT NULL, CHILDITEMID CHAR(16) NOT NULL, "
          "LINKITEMID CHAR(16) NOT NULL, LINKKIND SMALLINT NOT NULL, CHANGED TIMESTAMP NOT NULL, "
          "PARENTLOC VARCHAR(88) NOT NULL, CHILDLOC VARCHAR(88) NOT NULL)",
          "CREATE INDEX QDXLINKS01 ON QDTLINKS (PARENTITEMID)", "CREATE INDEX QDXLINKS02 ON QDTLINKS (CHILDITEMID)",
          "CREATE UNIQUE INDEX QDUXLINKS03 ON QDTLINKS (PARENTITEMID, CHILDITEMID, LINKITEMID, LINKKIND)"}},
        {"QDTCHECKEDOUT",
         {"CREATE TABLE QDTCHECKEDOUT (ITEMID CHAR(16) NOT NULL, USERNAME CHAR(26) NOT NULL, "
          "GROUPID CHAR(16) NOT NULL, CREATED TIMESTAMP NOT NULL, EXPIRES TIMESTAMP NOT NULL, "
          "FOREIGN KEY(ITEMID) REFERENCES QDTITEMS ON DELETE CASCADE)",
          "CREATE UNIQUE INDEX QDUXCHKOUT01 ON QDTCHECKEDOUT (ITEMID)"}},
        {"QDTPARTS",
         {"CREATE TABLE QDTPARTS (ITEMID CHAR(16) NOT NULL, REPTYPE CHAR(8) NOT NULL, PARTNUM INTEGER NOT NULL, "
          "PARTLEN INTEGER NOT NULL, VERSIONNUM SMALLINT NOT NULL, CREATED TIMESTAMP NOT NULL, "
          "CHANGED TIMESTAMP NOT NULL, OBJSERVCODE SMALLINT NOT NULL, SMSCOLLCODE SMALLINT NOT NULL, "
          "PARTFLAGS SMALLINT NOT NULL, CONTENTCLASS SMALLINT NOT NULL, PARTLOC VARCHAR(98) NOT NULL, "
          "AFFILIATIONS SMALLINT NOT NULL, PARTSEQNUMBER INTEGER NOT NULL, PARTDESCR VARCHAR(200) NOT NULL, "
          "PRIMARY KEY(ITEMID, REPTYPE, PARTNUM))"}},
        {"QDTACCESSLIST",
         {"CREATE TABLE QDTACCESSLIST (ACCESSLISTCODE INTEGER NOT NULL, USERID INTEGER NOT NULL, "
          "USERKIND SMALLINT NOT NULL, PRIVCODE SMALLINT NOT NULL, "
          "FOREIGN KEY(ACCESSLISTCODE) REFERENCES QDTACCESSCODES ON DELETE RESTRICT)",
          "CREATE UNIQUE INDEX QDUXACCLIST01 ON QDTACCESSLIST (ACCESSLISTCODE, USERID, USERKIND)"}},
        {"QDTWIPITEMS",
         {"CREATE TABLE QDTWIPITEMS (WORKFLOWID CHAR(16) NOT NULL, WORKBASKETID CHAR(16) NOT NULL, "
          "WORKBASKETORDER SMALLINT NOT NULL, WIPSTATUS SMALLINT NOT NULL, WIPFLAG SMALLINT NOT NULL, "
          "ITEMID CHAR(16) NOT NULL, INDEXCLASSCODE SMALLINT NOT NULL, BASEPRIORITY SMALLINT NOT NULL, "
          "CURRENTPRIORITY SMALLINT NOT NULL, ITEMSTATUS SMALLINT NOT NULL, ENTEREDWB TIMESTAMP NOT NULL, "
          "ENTEREDWF TIMESTAMP NOT NULL, PRIMARY KEY(ITEMID))",
          "CREATE INDEX QDXWIPITEMS02 ON QDTWIPITEMS (WORKBASKETID, WORKBASKETORDER)"}},
        {"QDTWIPSUSPITEMS",
         {"CREATE TABLE QDTWIPSUSPITEMS (ITEMID CHAR(16) NOT NULL, INDEXCLASSCODE SMALLINT NOT NULL, "
          "SUSPENSIONTYPE SMALLINT NOT NULL, RELEASETYPE SMALLINT NOT NULL, AWAITINGCLASSCODE SMALLINT NOT NULL, "
          "NEXTWBID CHAR(16) NOT NULL, ENTEREDSUSPEND TIMESTAMP NOT NULL, EXPIRES TIMESTAMP NOT NULL, "
          "PRIMARY KEY(ITEMID, AWAITINGCLASSCODE))"}},
        {"QDTEVENTS",
         {"CREATE TABLE QDTEVENTS (SESSIONTS TIMESTAMP NOT NULL, EVENTCODE SMALLINT NOT NULL, "
          "CREATED TIMESTAMP NOT NULL, USERID INTEGER NOT NULL, ITEMID CHAR(16) NOT NULL, "
          "REPTYPE CHAR(8) NOT NULL, PARTNUM INTEGER NOT NULL, VERSIONNUM SMALLINT NOT NULL, "
          "UNITOFMEASR SMALLINT NOT NULL, MEASURE INTEGER NOT NULL, LOCATION VARCHAR(98) NOT NULL, "
          "EVENTDATA VARCHAR(220) NOT NULL)",
          "CREATE INDEX QDXEVENT01 ON QDTEVENTS (ITEMID, EVENTCODE, CREATED)"}},
        {"QDTQUERYEXPRS",
         {"CREATE TABLE QDTQUERYEXPRS (NODEID INTEGER NOT NULL, OPERATOR SMALLINT NOT NULL, "
          "SMALLOPERAND1 SMALLINT, LARGEOPERAND1 INTEGER, SMALLOPERAND2 SMALLINT, LARGEOPERAND2 INTEGER, "
          "PRIMARY KEY(NODEID))",
          "CREATE INDEX QDXQUERYEXPRS02 ON QDTQUERYEXPRS (OPERATOR)"}},
        {"QDTSTATICQUERIES",
         {"CREATE TABLE QDTSTATICQUERIES (VIEWID SMALLINT NOT NULL, EXPRID INTEGER NOT NULL, "
          "USECOUNT SMALLINT NOT NULL)",
          "CREATE UNIQUE INDEX QDUXSTATQURY01 ON QDTSTATICQUERIES (VIEWID, EXPRID)"}},
        {"QDTQDTABLES",
         {"CREATE TABLE QDTQDTABLES (CREATED TIMESTAMP NOT NULL, TABLEKIND SMALLINT NOT NULL, "
          "COMPONENT CHAR(4) NOT NULL, TABLENAME CHAR(27) NOT NULL, INDEXNAME CHAR(27) NOT NULL)",
          "CREATE UNIQUE INDEX QDUXQDTABLES02 ON QDTQDTABLES (TABLENAME)"}},
        {"QDTFOREIGNPARTSNMS",
         {"CREATE TABLE QDTFOREIGNPARTSNMS (ITEMID CHAR(16) NOT NULL, REPTYPE CHAR(8) NOT NULL, "
          "PARTNUM INTEGER NOT NULL, FOREIGNNAME CHAR(44) NOT NULL)",
          "CREATE UNIQUE INDEX QDUXFRGNPARTSNMS01 ON QDTFOREIGNPARTSNMS (ITEMID, REPTYPE, PARTNUM)",
          "CREATE INDEX QDXFRGNPARTSNMS02 ON QDTFOREIGNPARTSNMS (FOREIGNNAME)"}},
    };
}

// The registered index of each table's row in QDTQDTABLES, in the order the rows go in.
const struct {
    // Every table of Schema has an entry except QDTQDTABLES itself. A name may stand here once
    // only, since QDUXQDTABLES02 makes TABLENAME unique.
    const char *table;
    // Null is registered as the word NONE. It does not mean that the table has no index: QDTITEMS,
    // for one, has a primary key and QDXITEMS02.
    const char *index;
} kRegistered[] = {
    {"QDTITEMS", nullptr},
    {"QDTPROPERTIES", nullptr},
    {"QDTLINKS", "QDUXLINKS03"},
    {"QDTNAMES", "QDUXNAMES01"},
    {"QDTDESCRIPTIONS", "QDUXDESCR01"},
    {"QDTCHECKEDOUT", "QDUXCHKOUT01"},
    {"QDTPARTS", nullptr},
    {"QDTCOLLNAME", nullptr},
    {"QDTATTRDEFS", nullptr},
    {"QDTCLASSDEFS", nullptr},
    {"QDTCLASSATTRS", "QDUXCLASSATTR01"},
    {"QDTVIEWDEFS", nullptr},
    {"QDTVIEWATTRS", "QDUXVIEWATTR01"},
    {"QDTQUERYEXPRS", nullptr},
    {"QDTSTATICQUERIES", "QDUXSTATQURY01"},
    {"QDTPRIVILEGES", nullptr},
    {"QDTPATRONS", nullptr},
    {"QDTPATRONGROUP", "QDUXPATRONGROUP01"},
    {"QDTACCESSCODES", nullptr},
    {"QDTACCESSLIST", "QDUXACCLIST01"},
    {"QDTWIPITEMS", nullptr},
    {"QDTWIPSUSPITEMS", nullptr},
    {"QDTNLSLANGUAGES", "QDUXNLSLANGS01"},
    {"QDTNLSKEYWORDS", "QDUXNLSKEYWORK01"},
    {"QDTCNTL", "QDUXCNTL01"},
    {"QDTOBJECTSERVER", nullptr},
    {"QDTEVENTS", "QDXEVENT01"},
    {"QDTGRAVEYARD", nullptr},
    {"QDTFOREIGNPARTSNMS", "QDUXFRGNPARTSNMS01"},
};

// One default row of QDTPRIVILEGES. Other default rows refer to it by code: the access lists use 0
// and 1, the two patrons 2 and 1, so renumbering here means changing those as well.
struct Privilege {
    int code;
    const char *name;
    const char *descr;
    // Each set built here is 50 bytes long, whatever the length of the text it came from.
    std::vector<uint8_t> bits;
};

// Turns pairs of hex digits into bytes, then pads with zero bytes or cuts to exactly total bytes.
// Setting 0x20 folds a letter to lower case, so "0B" and "0b" both give 0 * 16 + 11 = 11. An odd
// last digit is dropped and other characters are not rejected, so this suits only literals known
// to be well formed.
std::vector<uint8_t> Hex(const char *hex, std::size_t total = 50)
{
    std::vector<uint8_t> out;
    for (const char *p = hex; p[0] && p[1]; p += 2) {
        auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        out.push_back(static_cast<uint8_t>(v(p[0]) * 16 + v(p[1])));
    }
    out.resize(total, 0);
    return out;
}

std::vector<Privilege> Privileges()
{
    // A set with a single bit on, in byte 9; all other bytes stay zero.
    std::vector<uint8_t> lbos(50, 0);
    lbos[9] = 0x08;
    auto user = Hex("0001000000087FFFFFFC040102FFC00FFFFF7F4F8000007FF00000000000003FFFFFF0");
    // Starts as a copy of the basic user set and differs from it in byte 15 alone, so a change to
    // the user set carries over to this one, except in that byte.
    auto view = user;
    view[15] = 0x0B;
    return {
        {0, "NOPRIVS", "NO PRIVILEGES", std::vector<uint8_t>(50, 0x00)},
        {1, "MAXPRIVS", "ALL PRIVILEGES", std::vector<uint8_t>(50, 0xFF)},
        {2, "LBOSPRIVS", "DAZE PRIVILEGES", lbos},
        {3, "USERPRIVS", "BASIC USER PRIVILEGES", user},
        {4, "VIEWPRIVS", "USER PRIVILEGES W/O SEARCH", view},
        {5, "ADMINPRIVS", "ADMINISTRATOR PRIVILEGES",
         Hex("00018183FFFFFFFFFFFE07FFFFFFC00FFFFFFFFFFC08007FF0FC00000010003FFFFFF8")},
        {6, "FAXSERVERPRIVS", "FAX SERVER PRIVILEGES", Hex("00018000000871803022000000FF0007E8BD040000000018")},
    };
}

// Names its columns because the markers do not follow the table's order: the bits are the second
// marker here but the third column of the table.
const StatementText
    kInsertPrivilege("INSERT INTO QDTPRIVILEGES (PRIVCODE, PRIVILEGE, PRIVNAME, PRIVDESCR) VALUES (?, ?, ?, ?)");
// Goes by column position. The 14 markers match the 14 columns of QDTPATRONS as Schema lists them,
// so a change to that table has to be made here and in the binding code of WriteRows too.
const StatementText kInsertPatron("INSERT INTO QDTPATRONS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const StatementText kInsertObjServer1(
    "INSERT INTO QDTOBJECTSERVER VALUES (1, ?, 'Sys1', 'Txn1', 'HLQ1', 0, CURRENT TIMESTAMP, 0, ' ', ' ', 0)");
const StatementText kInsertQdTable("INSERT INTO QDTQDTABLES VALUES (CURRENT TIMESTAMP, 1, 'LBLS', ?, ?)");
const StatementText kSelectKey("SELECT FINGERPRINT FROM QDTINSTKEY");
const StatementText kInsertKey("INSERT INTO QDTINSTKEY (FINGERPRINT) VALUES (?)");
// Kept apart from Schema because it is made in two places: with a new database, and by
// RecordInstallationKey for a database that does not have it yet. For the same reason
// CatalogueTables does not list it.
constexpr const char *kCreateKeyTable = "CREATE TABLE QDTINSTKEY (FINGERPRINT VARCHAR(127) NOT NULL)";
const StatementText kProbeCatalogue("SELECT COUNT(*) FROM QDTCNTL");
static_assert(CMN_KEY_PRINT_SIZE == kPasswordHashWidth + 1, "a fingerprint fits its column");

// Carries one unit of work from its first statement to commit or rollback. Run and Check report
// each step and note a failure, but they do not stop anything themselves: the caller must end its
// work at the first false and pass that result to Finish.
class Creation {
public:
    // Keeps a reference to the settings' callback, not a copy, so the settings must outlive this
    // object. The failure pointer may be null; then only the code is kept.
    Creation(CreateFailure *f, const CreateSettings &s) : failure_(f), onStep_(s.on_step) {}

    // Rows come after every table: from then on a new step is a group of rows.
    void BeginRows() { rows_ = true; }
    // Announces the step before the statement runs, so that a listener knows what is under way
    // while it runs. Check names the same step again afterwards, and Tell drops the repeat.
    bool Run(const std::string &step, const std::string &sql)
    {
        Tell(step);
        int32_t rc = ExecuteImmediate(sql);
        return Check(step, rc);
    }
    // Takes the result of work done outside Run, such as a Query with bound values or a grant. Any
    // code but 0 counts as a failure.
    bool Check(const std::string &step, int32_t rc)
    {
        Tell(step);
        if (rc == 0)
            return true;
        code_ = rc;
        if (failure_) {
            failure_->sqlcode = rc;
            failure_->step = step;
            // Copied now, while the failed statement is the last one run; Finish calls Rollback
            // only later.
            failure_->message = LastSqlca().message;
        }
        return false;
    }
    int32_t code() const { return code_; }
    // Ends the unit of work: commits what went well, else rolls everything back.
    int32_t Finish(bool ok)
    {
        // The result returned is the code noted by the failed Check. Passing false without such a
        // failure would return 0, which reads as success, so each false must come from Run or
        // Check.
        if (!ok) {
            Rollback();
            return code_;
        }
        // A commit can fail although every statement went well; it is then reported as a step of
        // its own, named "commit".
        int32_t rc = Commit();
        if (rc != 0)
            Check("commit", rc);
        return rc;
    }

private:
    void Tell(const std::string &step)
    {
        // Several statements for one table in a row give one call: a table and its two indexes are
        // announced once. Only the step just before is compared, so a table's name is announced
        // again when its rows go in. The first group of rows has to differ in name from the last
        // table made, or the change to rows would go unannounced.
        if (!onStep_ || step == last_)
            return;
        last_ = step;
        onStep_(step, rows_);
    }

    CreateFailure *failure_;
    const std::function<void(std::string_view, bool)> &onStep_;
    std::string last_;
    bool rows_ = false;
    int32_t code_ = 0;
};

// The prefix for names registered in QDTQDTABLES. A creator given in the settings is used as
// typed; without one, the login name of the effective user is taken in upper case. The result is
// still empty if that user has no password entry, and registered names then begin with the dot.
std::string Creator(const CreateSettings &s)
{
    std::string c = s.creator;
    if (c.empty()) {
        if (const passwd *pw = ::getpwuid(::geteuid()))
            c = pw->pw_name;
        c = kqz::AsciiUpper(c);
    }
    // Eight is what the 27-character columns leave room for: 8 + 1 for the dot + 18 for the
    // longest name, QDTFOREIGNPARTSNMS, makes 27.
    if (c.size() > 8)
        c.resize(8);
    // Comes after the cut because the cut can leave a blank at the end: "LIBRARY ADMIN" becomes
    // "LIBRARY " and then "LIBRARY".
    while (!c.empty() && c.back() == ' ')
        c.pop_back();
    return c;
}

// Inserts the default rows and stops at the first that fails, with the failure already noted in
// cr. Rows that foreign keys point to go in first: the access codes before the items and access
// lists, and class 0 before the first item.
bool WriteRows(const CreateSettings &s, Creation &cr)
{
    if (!cr.Run("QDTNLSLANGUAGES", "INSERT INTO QDTNLSLANGUAGES VALUES ( 'ENU', 'US_ENGLISH')"))
        return false;
    // Values go by column position: 50 lands in COLUMNLIMIT, 5000 in ROWLIMIT, 3 in
    // MAXFAILEDLOGONS and 365 in PASSWORDDURATION. A column added in the middle of QDTCNTL would
    // shift those after it.
    if (!cr.Run("QDTCNTL",
                "INSERT INTO QDTCNTL VALUES ('OKVCONFIG', 'OKVPROD', 'ENU', 50, 5000,   0,   0, 500,   3, 365,   "
                "0,   1,   2,   0,   0,  10,   1,  10,   5,   0,   1, 850, 720000,480000, 5, 32767, 0, CURRENT "
                "TIMESTAMP, 1, 1) "))
        return false;
    if (!cr.Run("QDTOBJECTSERVER", "INSERT INTO QDTOBJECTSERVER VALUES ( 0, 'OBJSERV0', ' ', ' ', ' ', 0, "
                                   "CURRENT TIMESTAMP,0,' ',' ',0)"))
        return false;
    // Object server 1 gets a row either way, under the configured name or under a default one.
    // Collection 1 below and the defaults of KQZADMIN both use code 1.
    if (!s.objserver_db.empty()) {
        // The name is a setting: it goes in as a value, never as statement text.
        Query q(kInsertObjServer1);
        q.BindChar(1, s.objserver_db, 26);
        if (!cr.Check("QDTOBJECTSERVER", q.Execute()))
            return false;
    } else if (!cr.Run("QDTOBJECTSERVER", "INSERT INTO QDTOBJECTSERVER VALUES ( 1, 'OBJSRVR2', ' ', ' ', ' ', "
                                          "0, CURRENT TIMESTAMP, 0,' ',' ',0)")) {
        return false;
    }
    // The collection name is joined into the statement text, which works because it is a constant
    // of the program; it must not contain a quote. The three access codes name the items that are
    // inserted further down.
    if (!cr.Run("QDTCOLLNAME", "INSERT INTO QDTCOLLNAME VALUES ( 0, 0, 0, CURRENT TIMESTAMP, 'RESERVEDCOLL0')") ||
        !cr.Run("QDTCOLLNAME", std::string("INSERT INTO QDTCOLLNAME VALUES ( 1, 1, 0, CURRENT TIMESTAMP, '") +
                                   kqz::kDefaultCollection + "')") ||
        !cr.Run("QDTACCESSCODES", "INSERT INTO QDTACCESSCODES VALUES ( 0, 'Top Folder')") ||
        !cr.Run("QDTACCESSCODES", "INSERT INTO QDTACCESSCODES VALUES ( 1, 'ALLPRIVILEGESACL')") ||
        !cr.Run("QDTACCESSCODES", "INSERT INTO QDTACCESSCODES VALUES ( 2, 'NOPRIVILEGESACL')"))
        return false;
    for (const auto &p : Privileges()) {
        Query q(kInsertPrivilege);
        q.BindInt(1, p.code);
        q.BindBlob(2, p.bits);
        q.BindChar(3, p.name, 26);
        q.BindChar(4, p.descr, 254);
        if (!cr.Check("QDTPRIVILEGES", q.Execute()))
            return false;
    }
    // The values of one default patron. The password is a pointer into the settings, so no further
    // copy of the clear text is made here.
    struct Patron {
        int id;
        const char *name;
        const std::string *password;
        // Holds the numeric columns in table order, leaving out the date: v[0] to v[8] are MANAGER
        // to TYPEOFUSER, and v[9] is FAILEDLOGONS.
        int v[10];
    } patrons[] = {
        {0, "KQZ$PUBLIC", &s.public_password, {0, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, "KQZADMIN", &s.admin_password, {1, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
    };
    // A password passes through the same two stages as at a later check: it is enciphered into 8
    // bytes, and those bytes are hashed. Only the hash reaches the table.
    for (const auto &p : patrons) {
        uint8_t enciphered[8];
        if (EncipherPassword(*p.password, enciphered) != 0)
            return cr.Check("QDTPATRONS", kSystemError);
        std::string hash = HashPassword(std::span<const uint8_t, 8>(enciphered, 8));
        // Wiped before the hash is looked at, so the enciphered password is gone whether hashing
        // worked or not.
        sodium_memzero(enciphered, sizeof enciphered);
        if (hash.empty())
            return cr.Check("QDTPATRONS", kSystemError);
        Query q(kInsertPatron);
        q.BindInt(1, p.id);
        q.BindChar(2, p.name, 26);
        q.BindVarchar(3, hash);
        // Fills markers 4 to 12. Marker 13 is the date, which sits between TYPEOFUSER and
        // FAILEDLOGONS, so the tenth number is bound on its own as marker 14.
        for (int i = 0; i < 9; ++i)
            q.BindInt(4 + i, p.v[i]);
        q.BindChar(13, "9999-12-31", 10);
        q.BindInt(14, p.v[9]);
        if (!cr.Check("QDTPATRONS", q.Execute()))
            return false;
    }
    // The order matters: each item refers to class 0, so the class row leads. 'Top Folder System
    // Created' has 25 characters, the most of the three item names. With a label length of 24 the
    // settings are accepted, this insert fails, and the whole creation is rolled back.
    const char *items[] = {
        "INSERT INTO QDTCLASSDEFS VALUES (0, 0, 'CLASSTABLENAME', 'DBMSCLASSVIEWNAME', 'DLLNAME', 1, 0, 0, 0, 0, "
        "0, 0, 0, 0,  CURRENT TIMESTAMP) ",
        "INSERT INTO QDTITEMS VALUES ( 'Top Folder',  'Top Folder',  512,  1,  0,  0,  0,  CURRENT TIMESTAMP,  "
        "CURRENT TIMESTAMP,  0,  CURRENT TIMESTAMP,  0,  210, 'Top Folder System Created')",
        "INSERT INTO QDTDESCRIPTIONS VALUES ( 'Top Folder',  0,  CURRENT TIMESTAMP, 'No Privileges')",
        "INSERT INTO QDTACCESSLIST VALUES ( 0,  0,  0,  0)",
        "INSERT INTO QDTITEMS VALUES ( 'ALLPRIVILEGESACL',  'Top Folder',  512,  1,  0,  0,  0,  CURRENT "
        "TIMESTAMP,  CURRENT TIMESTAMP,  0,  CURRENT TIMESTAMP,  0,  210, 'All Privileges')",
        "INSERT INTO QDTDESCRIPTIONS VALUES ( 'ALLPRIVILEGESACL',  1,  CURRENT TIMESTAMP, 'All Privileges')",
        "INSERT INTO QDTACCESSLIST VALUES ( 1,  0,  0,  1)",
        "INSERT INTO QDTITEMS VALUES ( 'NOPRIVILEGESACL',  'Top Folder',  512,  2,  0,  0,  0,  CURRENT "
        "TIMESTAMP,  CURRENT TIMESTAMP,  0,  CURRENT TIMESTAMP,  0,  210, 'No Privileges')",
        "INSERT INTO QDTDESCRIPTIONS VALUES ( 'NOPRIVILEGESACL',  1,  CURRENT TIMESTAMP, 'No Privileges')",
        "INSERT INTO QDTACCESSLIST VALUES ( 2,  0,  0,  0)",
    };
    // The class row is reported under its own table; the description and access list rows are
    // reported as part of QDTITEMS, so a failure named QDTITEMS may come from one of those.
    for (const char *sql : items)
        if (!cr.Run(std::strstr(sql, "QDTCLASSDEFS") ? "QDTCLASSDEFS" : "QDTITEMS", sql))
            return false;
    const struct {
        int id, type, min, max;
    } attrs[] = {{-1, 452, 16, 16}, {-2, 452, 16, 16}, {-3, 500, 2, 2},   {-4, 496, 4, 4}, {-5, 500, 2, 2},
                 {-6, 500, 2, 2},   {-7, 392, 26, 26}, {-8, 392, 26, 26}, {-9, 500, 2, 2}, {-10, 392, 26, 26},
                 {-11, 500, 2, 2},  {-12, 500, 2, 2},  {-13, 448, 0, 50}};
    // The numbers come from the constants above, so they can be formatted straight into the text.
    // The last entry gives VALUES (-13, 448, 0, 50, 0).
    for (const auto &a : attrs) {
        char sql[256];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO QDTATTRDEFS (ATTRIBUTEID, SQLTYPE, MINIMUMSIZE, MAXIMUMSIZE, USERFLAGS) "
                      "VALUES (%d, %d, %d, %d, 0)",
                      a.id, a.type, a.min, a.max);
        if (!cr.Run("QDTATTRDEFS", sql))
            return false;
    }
    const std::string creator = Creator(s);
    // Registers one table under the creator's name. With creator KQZ, QDTLINKS goes in as
    // KQZ.QDTLINKS with index KQZ.QDUXLINKS03, while QDTITEMS gets the bare word NONE, without a
    // prefix.
    auto reg = [&](const std::string &table, const char *index) {
        Query q(kInsertQdTable);
        q.BindChar(1, creator + "." + table, 27);
        q.BindChar(2, index ? creator + "." + index : std::string("NONE"), 27);
        return cr.Check("QDTQDTABLES", q.Execute());
    };
    for (const auto &r : kRegistered)
        if (!reg(r.table, r.index))
            return false;
    // Only registers the sample tables' names, AVT00001 to AVT00007, and AVT00008 as well when
    // sample data is wanted; no table is created here. Without import_samples, sample_data has no
    // effect.
    if (s.import_samples) {
        int last = s.sample_data ? 8 : 7;
        for (int i = 1; i <= last; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "AVT%05d", i);
            if (!reg(name, nullptr))
                return false;
        }
    }
    return true;
}

// The fingerprint of the root's key in the key table's one row; false with failure filled.
bool WriteKeyRecord(Creation &cr, const char *print)
{
    Query q(kInsertKey);
    q.BindVarchar(1, print);
    return cr.Check("QDTINSTKEY", q.Execute());
}

} // namespace

// The names in creation order, built on the first call and kept from then on. The key table and
// the unsettled table are not among them, as they are created outside Schema.
const std::vector<std::string_view> &CatalogueTables()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        // Default settings will do, because they affect only column widths and just the names are
        // kept.
        CreateSettings s;
        for (const auto &t : Schema(s))
            v.emplace_back(t.name);
        return v;
    }();
    return names;
}

// Makes the 8-byte form of a password that HashPassword and VerifyPassword take. It uses at most
// the first 8 characters, stops at a zero byte, folds ASCII letters to upper case and fills up
// with zero bytes. "Library01" and "LIBRARY0" therefore give the same block. Returns the result of
// CmnEncrypt, and out is of use only when that is 0.
int32_t EncipherPassword(std::string_view clear, uint8_t out[8])
{
    uint8_t block[8] = {};
    for (std::size_t i = 0; i < clear.size() && i < 8 && clear[i] != '\0'; ++i)
        block[i] = kqz::AsciiUpper(static_cast<unsigned char>(clear[i]));
    int32_t rc = CmnEncrypt(block, out);
    // An ordinary memset just before the return could be optimised away; sodium_memzero is not.
    sodium_memzero(block, sizeof block);
    return rc;
}

// Returns a text that holds the algorithm, its cost settings, a random salt and the hash. Because
// of the salt, hashing the same password twice gives two different texts, so a stored hash must be
// checked with VerifyPassword and never by comparing strings. An empty result means failure, for
// instance when the memory for the hash cannot be had.
std::string HashPassword(std::span<const uint8_t, 8> enciphered)
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is an
    // error and repeated calls do no harm.
    if (sodium_init() < 0)
        return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, reinterpret_cast<const char *>(enciphered.data()), enciphered.size(), kHashPasses,
                              kHashMemory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

// True only for a well-formed hash made with other cost settings than the present ones. Raising
// kHashPasses or kHashMemory thus makes older hashes answer true, while they still verify, since
// each carries its own settings.
bool PasswordNeedsRehash(std::string_view stored)
{
    if (sodium_init() < 0 || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    // The library wants a zero-terminated text, which a string_view does not promise. The length
    // check above leaves at least one byte of this zeroed buffer untouched, and that byte ends the
    // text.
    char buf[crypto_pwhash_STRBYTES] = {};
    std::memcpy(buf, stored.data(), stored.size());
    // -1 (not a hash of this kind) is no hash to replace: it never matched either.
    return crypto_pwhash_str_needs_rehash(buf, kHashPasses, kHashMemory) == 1;
}

// Expects the block from EncipherPassword, not the clear password. A stored text that is too long
// or not a hash gives false, just as a wrong password does.
bool VerifyPassword(std::string_view stored, std::span<const uint8_t, 8> enciphered)
{
    if (sodium_init() < 0 || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    char buf[crypto_pwhash_STRBYTES] = {};
    std::memcpy(buf, stored.data(), stored.size());
    return crypto_pwhash_str_verify(buf, reinterpret_cast<const char *>(enciphered.data()), enciphered.size()) == 0;
}

// Checks the settings, makes sure of the key file, then creates tables, rows, key record and
// reader role in one unit of work. Both SQLite and PostgreSQL can roll back CREATE TABLE, so a
// failure at any step takes the tables away along with the rows. Returns 0 on success; failure may
// be null.
int32_t CreateLibraryDatabase(const CreateSettings &s, CreateFailure *failure)
{
    // Reports a refusal that comes before any statement has run, so there is nothing to roll back.
    auto bad = [&](const char *what) {
        if (failure) {
            failure->sqlcode = -1;
            failure->step = "settings";
            failure->message = what;
        }
        return -1;
    };
    // The widths the install program accepts; the label length may be below what the
    // default rows need, and then the top folder's row fails as it should.
    if (s.label_length < 1 || s.label_length > 50)
        return bad("label length must be 1 to 50");
    if (s.value_length < 1 || s.value_length > 100)
        return bad("value length must be 1 to 100");
    if (s.name_length < 25 || s.name_length > 80)
        return bad("name length must be 25 to 80");
    if (s.directory_length < 1 || s.directory_length > 120)
        return bad("directory length must be 1 to 120");
    if (s.public_password.empty() || s.admin_password.empty())
        return bad("the initial passwords of KQZ$PUBLIC and KQZADMIN are required settings");
    if (s.objserver_db.size() > 8)
        return bad("object-server database name longer than 8");
    if (!Connected())
        return bad("no database in use");
    // Only creation makes the installation's key; an existing one is kept.
    char print[CMN_KEY_PRINT_SIZE] = {};
    // The key has to exist before the rows are written, since the patrons' passwords are
    // enciphered on the way in. The key file is not part of the unit of work: it stays when the
    // creation fails later, and the next attempt uses it again.
    if (CmnCreateKey() != 0 || CmnKeyFingerprint(print, sizeof print) != 0)
        return bad("the installation key file KQZOCMN.KEY cannot be made or is damaged");

    Creation cr(failure, s);
    // Drops whatever was still open on the connection, so that the commit at the end covers the
    // statements of this creation alone.
    Rollback();
    bool ok = true;
    for (const auto &t : Schema(s)) {
        for (const auto &sql : t.statements)
            if (!(ok = cr.Run(t.name, sql)))
                break;
        if (!ok)
            break;
    }
    cr.BeginRows();
    if (ok)
        ok = WriteRows(s, cr);
    // From here on each step runs only if all before it went well, which keeps the first failure
    // as the one reported.
    if (ok)
        ok = cr.Run("QDTINSTKEY", kCreateKeyTable) && WriteKeyRecord(cr, print);
    if (ok)
        ok = cr.Run("KQZUNSETTLED", kUnsettledTable);
    if (ok)
        ok = cr.Check("reader role", GrantReader(kqz::ldb::CatalogueReadRules()));
    return cr.Finish(ok);
}

// Compares the fingerprint stored in the database with the key of this installation. It reads only
// and does not end the unit of work, so a caller that goes on to write should roll back first, as
// RecordInstallationKey does.
KeyCheck CheckInstallationKey()
{
    Query q(kSelectKey);
    int32_t rc = q.SelectOne();
    char stored[CMN_KEY_PRINT_SIZE] = {};
    if (rc == 0)
        rc = q.GetVarchar(0, stored, sizeof stored);
    // No table and no row both mean that nothing was recorded. The code is passed on because
    // RecordInstallationKey needs to tell them apart.
    if (rc == kUndefinedObject || rc == kNotFound)
        return {KeyVerdict::kNotRecorded, rc};
    if (rc != 0)
        return {KeyVerdict::kDatabaseError, rc};
    const APIRET key = CmnCheckKeyFingerprint(stored);
    if (key == 0)
        return {KeyVerdict::kMatches, 0};
    if (key == CMN_KEY_DIFFERS)
        return {KeyVerdict::kDiffers, 0};
    return {KeyVerdict::kNoKey, static_cast<int32_t>(key)};
}

// Records the present key in a database that has no record of one. It never replaces a record: if
// one is there, it returns kDuplicateKey even when the fingerprint is the same. Unlike creation,
// it does not make a key when the file is missing.
int32_t RecordInstallationKey(CreateFailure *failure)
{
    char print[CMN_KEY_PRINT_SIZE] = {};
    if (CmnKeyFingerprint(print, sizeof print) != 0) {
        if (failure)
            *failure = {-1, "key", "the installation key file KQZOCMN.KEY is missing or damaged"};
        return -1;
    }
    const KeyCheck now = CheckInstallationKey();
    (void)Rollback(); // a failed read of a missing table may have spoilt the unit of work
    if (now.verdict != KeyVerdict::kNotRecorded) {
        if (failure)
            *failure = {kDuplicateKey, "QDTINSTKEY", "a key is recorded already"};
        return now.verdict == KeyVerdict::kDatabaseError ? now.code : kDuplicateKey;
    }
    // Declared before cr because cr keeps a reference to its callback.
    const CreateSettings none;
    Creation cr(failure, none);
    // kNotFound means that the table is there but empty, so only the row is added; otherwise the
    // table was missing and is created first. Both go into one unit of work, so a failed insert
    // leaves no empty table behind.
    bool ok = (now.code == kNotFound || cr.Run("QDTINSTKEY", kCreateKeyTable)) && WriteKeyRecord(cr, print);
    return cr.Finish(ok);
}

// Tells whether the database in use already has a catalogue. The count gives a row even for an
// empty table, so what matters is whether the table exists, not what it holds.
bool HoldsCatalogue()
{
    // The control table is the one every library database has from its creation on.
    Query q(kProbeCatalogue);
    const int32_t rc = q.SelectOne();
    (void)Rollback();
    // Any other error also answers true, so a database that could not be read is not taken for an
    // empty one.
    return rc != kUndefinedObject;
}

// Opens the named database with the create option set. It makes no tables: that is left to
// CreateLibraryDatabase, which refuses to run while no database is in use.
int32_t StartUsingNewDatabase(std::string_view name)
{
    Target t;
    if (!ResolveDatabase(name, t))
        return StartUsing(name); // says what is wrong with the name
    t.create = true;
    t.use_mode = 'S';
    return Open(t);
}

} // namespace kqz::libdb
