/*
 * The object-server database's schema in the current layout, the rows no
 * administration order can create (the one staging row and string 1, the
 * volumes' object root path) and the schema mark, written in one unit of work:
 * afterwards either all of it is there or nothing is.
 *
 * Keys. Device managers, storage classes, volumes, storage groups and object
 * servers are referenced with deletion restricted, so deleting one that is
 * still named gives -532 and naming one that does not exist gives -530:
 * volumes, transitions, storage-group classes and storage-class device
 * managers name storage classes; storage-class device managers name device
 * managers; storage-group classes and volumes and collections name storage
 * groups; storage-group volumes name volumes. A storage class names its
 * object server only when it moves objects to one (0 otherwise), so that
 * reference is kept by a trigger that refuses the deletion of a named server
 * with the same code. Names of collections, management classes, storage
 * classes, storage groups and object servers are unique.
 *
 * The frame's own tables: BASE_CLAIMS (one claim per object, dbclaim.cpp),
 * BASE_CLAIMFILES (the files a claim recorded), BASE_INSTKEY (the fingerprint
 * of the installation key, dbkey.cpp) and BASE_SCHEMAMARK (the layout this
 * database carries). What a later layout added to them is also
 * kept as the statements that bring a database made before it forward.
 */
#include "dbint.h"

#include "kqzcmn.h"

#include <cstdio>
#include <span>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

struct Table {
    const char *name;
    std::vector<const char *> statements;
};

const std::vector<Table> &Schema()
{
    static const std::vector<Table> schema = {
        {"BASE_STORAGECLASS",
         {"CREATE TABLE BASE_STORAGECLASS (STC_STGCLASSID SMALLINT NOT NULL, STC_NAME CHAR(8) NOT NULL, "
          "STC_ATTRIBUTES INTEGER NOT NULL, STC_SERVERID SMALLINT NOT NULL, STC_REMOTECOLLECTION CHAR(44) NOT NULL, "
          "STC_REMOTEMGTCLASS CHAR(8) NOT NULL, STC_REMOTESTGCLASS CHAR(8) NOT NULL, STC_VALUE INTEGER NOT NULL, "
          "PRIMARY KEY(STC_STGCLASSID))",
          "CREATE UNIQUE INDEX BASE_STORAGECLASS_NAME ON BASE_STORAGECLASS (STC_NAME)"}},
        {"BASE_DEVMGR",
         {"CREATE TABLE BASE_DEVMGR (DEV_DEVMGRID SMALLINT NOT NULL, DEV_MODULE CHAR(8) NOT NULL, "
          "DEV_DRIVES INTEGER NOT NULL, DEV_USEDRIVES CHAR(1) NOT NULL, DEV_TEXT VARCHAR(80) NOT NULL, "
          "DEV_PARAMETERS VARCHAR(128) NOT NULL, PRIMARY KEY(DEV_DEVMGRID))"}},
        {"BASE_OBJSERVERS",
         {"CREATE TABLE BASE_OBJSERVERS (OSV_SERVERID SMALLINT NOT NULL, OSV_NAME CHAR(26) NOT NULL, "
          "OSV_VALUE INTEGER NOT NULL, PRIMARY KEY(OSV_SERVERID))",
          "CREATE UNIQUE INDEX BASE_OBJSERVERS_NAME ON BASE_OBJSERVERS (OSV_NAME)"}},
        {"BASE_STGGROUP",
         {"CREATE TABLE BASE_STGGROUP (SGP_STGGROUPID SMALLINT NOT NULL, SGP_NAME CHAR(32) NOT NULL, "
          "PRIMARY KEY(SGP_STGGROUPID))",
          "CREATE UNIQUE INDEX BASE_STGGROUP_NAME ON BASE_STGGROUP (SGP_NAME)"}},
        {"BASE_VOLUMES",
         {"CREATE TABLE BASE_VOLUMES (VOL_VOLUMEID INTEGER NOT NULL, VOL_LABEL CHAR(32) NOT NULL, "
          "VOL_SERIAL INTEGER NOT NULL, VOL_STGCLASSID SMALLINT NOT NULL, VOL_SIZE FLOAT NOT NULL, "
          "VOL_FREESPACE FLOAT NOT NULL, VOL_ATTRIBUTES SMALLINT NOT NULL, VOL_MEDIATYPE SMALLINT NOT NULL, "
          "VOL_STATUS CHAR(1) NOT NULL, VOL_NUMBUCKETS SMALLINT NOT NULL, VOL_REFERENCEDDATE DATE NOT NULL, "
          "VOL_OFFLINELOC VARCHAR(128) NOT NULL, PRIMARY KEY(VOL_VOLUMEID), "
          "FOREIGN KEY(VOL_STGCLASSID) REFERENCES BASE_STORAGECLASS ON DELETE RESTRICT ON UPDATE RESTRICT)",
          "CREATE INDEX BASE_VOLUMES_LABEL ON BASE_VOLUMES (VOL_LABEL)",
          "CREATE INDEX BASE_VOLUMES_STGCLASS ON BASE_VOLUMES (VOL_STGCLASSID)"}},
        {"BASE_MGTCLASS",
         {"CREATE TABLE BASE_MGTCLASS (MGC_MGTCLASSID SMALLINT NOT NULL, MGC_NAME CHAR(8) NOT NULL, "
          "MGC_DAYS INTEGER NOT NULL, MGC_NEXTMGTCLASSID SMALLINT NOT NULL, MGC_VALUE INTEGER NOT NULL, "
          "PRIMARY KEY(MGC_MGTCLASSID))",
          "CREATE UNIQUE INDEX BASE_MGTCLASS_NAME ON BASE_MGTCLASS (MGC_NAME)"}},
        {"BASE_MGTTRANS",
         {"CREATE TABLE BASE_MGTTRANS (TRN_MGTCLASSID SMALLINT NOT NULL, TRN_SEQUENCE SMALLINT NOT NULL, "
          "TRN_STGCLASSID SMALLINT NOT NULL, TRN_VALUE INTEGER NOT NULL, TRN_DAYS INTEGER NOT NULL, "
          "TRN_CYCLEDAYS INTEGER NOT NULL, TRN_CYCLECOUNT INTEGER NOT NULL, "
          "PRIMARY KEY(TRN_MGTCLASSID, TRN_SEQUENCE), "
          "FOREIGN KEY(TRN_STGCLASSID) REFERENCES BASE_STORAGECLASS ON DELETE RESTRICT)",
          "CREATE INDEX BASE_MGTTRANS_STGCLASS ON BASE_MGTTRANS (TRN_STGCLASSID)"}},
        {"BASE_STGGRPCLASS",
         {"CREATE TABLE BASE_STGGRPCLASS (SGC_STGGROUPID SMALLINT NOT NULL, SGC_STGCLASSID SMALLINT NOT NULL, "
          "PRIMARY KEY(SGC_STGGROUPID, SGC_STGCLASSID), "
          "FOREIGN KEY(SGC_STGGROUPID) REFERENCES BASE_STGGROUP ON DELETE RESTRICT, "
          "FOREIGN KEY(SGC_STGCLASSID) REFERENCES BASE_STORAGECLASS ON DELETE RESTRICT)",
          "CREATE INDEX BASE_STGGRPCLASS_CLASS ON BASE_STGGRPCLASS (SGC_STGCLASSID)"}},
        {"BASE_STGGRPVOLUME",
         {"CREATE TABLE BASE_STGGRPVOLUME (SGV_STGGROUPID SMALLINT NOT NULL, SGV_VOLUMEID INTEGER NOT NULL, "
          "PRIMARY KEY(SGV_STGGROUPID, SGV_VOLUMEID), "
          "FOREIGN KEY(SGV_STGGROUPID) REFERENCES BASE_STGGROUP ON DELETE RESTRICT, "
          "FOREIGN KEY(SGV_VOLUMEID) REFERENCES BASE_VOLUMES ON DELETE RESTRICT)",
          "CREATE INDEX BASE_STGGRPVOLUME_VOLUME ON BASE_STGGRPVOLUME (SGV_VOLUMEID)"}},
        {"BASE_COLLECTIONS",
         {"CREATE TABLE BASE_COLLECTIONS (COL_COLLECTIONID SMALLINT NOT NULL, COL_NAME CHAR(44) NOT NULL, "
          "COL_STGGROUPID SMALLINT NOT NULL, COL_MGTCLASSID SMALLINT NOT NULL, PRIMARY KEY(COL_COLLECTIONID), "
          "FOREIGN KEY(COL_STGGROUPID) REFERENCES BASE_STGGROUP ON DELETE RESTRICT)",
          "CREATE UNIQUE INDEX BASE_COLLECTIONS_NAME ON BASE_COLLECTIONS (COL_NAME)",
          "CREATE INDEX BASE_COLLECTIONS_STGGROUP ON BASE_COLLECTIONS (COL_STGGROUPID)"}},
        {"BASE_STGCLSDEV",
         {"CREATE TABLE BASE_STGCLSDEV (SCD_STGCLASSID SMALLINT NOT NULL, SCD_DEVMGRID SMALLINT NOT NULL, "
          "PRIMARY KEY(SCD_STGCLASSID, SCD_DEVMGRID), "
          "FOREIGN KEY(SCD_STGCLASSID) REFERENCES BASE_STORAGECLASS ON DELETE RESTRICT, "
          "FOREIGN KEY(SCD_DEVMGRID) REFERENCES BASE_DEVMGR ON DELETE RESTRICT)",
          "CREATE INDEX BASE_STGCLSDEV_DEVMGR ON BASE_STGCLSDEV (SCD_DEVMGRID)"}},
        {"BASE_LIBSERVERS",
         {"CREATE TABLE BASE_LIBSERVERS (LSV_SERVERID SMALLINT NOT NULL, LSV_NAME CHAR(26) NOT NULL, "
          "LSV_VALUE INTEGER NOT NULL, PRIMARY KEY(LSV_SERVERID))"}},
        {"BASE_LIBPATRON",
         {"CREATE TABLE BASE_LIBPATRON (LPT_SERVERID SMALLINT NOT NULL, LPT_PATRON CHAR(26) NOT NULL, "
          "LPT_PASSWD CHAR(8) NOT NULL, LPT_VALUE INTEGER NOT NULL, PRIMARY KEY(LPT_SERVERID))"}},
        {"BASE_STRINGS",
         {"CREATE TABLE BASE_STRINGS (STR_STRINGID INTEGER NOT NULL, STR_USECOUNT INTEGER NOT NULL, "
          "STR_TEXT VARCHAR(254) NOT NULL, PRIMARY KEY(STR_STRINGID))"}},
        {"BASE_STAGING",
         {"CREATE TABLE BASE_STAGING (STA_ID SMALLINT NOT NULL, STA_SIZE FLOAT NOT NULL, "
          "STA_SPACEUSED FLOAT NOT NULL, STA_PERCENTSTART SMALLINT NOT NULL, STA_PERCENTSTOP SMALLINT NOT NULL, "
          "STA_SERVERACTIVE CHAR(1) NOT NULL, STA_PATH VARCHAR(80) NOT NULL, PRIMARY KEY(STA_ID))"}},
        {"BASE_CONTROL",
         {"CREATE TABLE BASE_CONTROL (CTL_CONFIGID CHAR(16) NOT NULL, CTL_ACTIVE CHAR(1) NOT NULL, "
          "CTL_TEXT CHAR(80) NOT NULL, CTL_NUMPROCESSORS SMALLINT NOT NULL, CTL_PROCTIMEOUT INTEGER NOT NULL, "
          "CTL_ISOTIMEOUT INTEGER NOT NULL, CTL_PURGETIMEOUT INTEGER NOT NULL, CTL_MOUNTTIMEOUT INTEGER NOT NULL, "
          "CTL_PURGEINTERVAL SMALLINT NOT NULL, CTL_MIGRATEINTERVAL SMALLINT NOT NULL, "
          "CTL_DESTAGEINTERVAL SMALLINT NOT NULL, CTL_BATCHSIZE SMALLINT NOT NULL, CTL_LIMIT2 SMALLINT NOT NULL, "
          "CTL_PERCENT SMALLINT NOT NULL, CTL_MONTIME CHAR(4) NOT NULL, CTL_MONDURATION SMALLINT NOT NULL, "
          "CTL_TUETIME CHAR(4) NOT NULL, CTL_TUEDURATION SMALLINT NOT NULL, CTL_WEDTIME CHAR(4) NOT NULL, "
          "CTL_WEDDURATION SMALLINT NOT NULL, CTL_THUTIME CHAR(4) NOT NULL, CTL_THUDURATION SMALLINT NOT NULL, "
          "CTL_FRITIME CHAR(4) NOT NULL, CTL_FRIDURATION SMALLINT NOT NULL, CTL_SATTIME CHAR(4) NOT NULL, "
          "CTL_SATDURATION SMALLINT NOT NULL, CTL_SUNTIME CHAR(4) NOT NULL, CTL_SUNDURATION SMALLINT NOT NULL, "
          "PRIMARY KEY(CTL_CONFIGID))"}},
        {"BASE_OBJECTS",
         {"CREATE TABLE BASE_OBJECTS (OBJ_OBJECTNAME CHAR(44) NOT NULL, OBJ_COLLECTIONID SMALLINT NOT NULL, "
          "OBJ_MGTCLASSID SMALLINT NOT NULL, OBJ_STGCLASSID SMALLINT NOT NULL, OBJ_VOLUMEID INTEGER NOT NULL, "
          "OBJ_PATH INTEGER NOT NULL, OBJ_FILENAME CHAR(12) NOT NULL, OBJ_ATTRIBUTES SMALLINT NOT NULL, "
          "OBJ_STATUS CHAR(1) NOT NULL, OBJ_SIZE FLOAT NOT NULL, OBJ_CREATEDATE TIMESTAMP NOT NULL, "
          "OBJ_REFERENCEDDATE TIMESTAMP NOT NULL, OBJ_ACTIONDATE DATE NOT NULL, OBJ_MGTCLASSDATE DATE NOT NULL, "
          "OBJ_STGCLASSDATE DATE NOT NULL, OBJ_RETENTION INTEGER NOT NULL, OBJ_LIBRARYID SMALLINT NOT NULL, "
          "OBJ_CONTENTSTAMP CHAR(26) NOT NULL DEFAULT '', PRIMARY KEY(OBJ_OBJECTNAME))",
          "CREATE INDEX BASE_OBJECTS_VOLUME ON BASE_OBJECTS (OBJ_VOLUMEID)",
          "CREATE INDEX BASE_OBJECTS_ACTION ON BASE_OBJECTS (OBJ_ACTIONDATE)",
          "CREATE INDEX BASE_OBJECTS_COLLECTION ON BASE_OBJECTS (OBJ_COLLECTIONID)",
          "CREATE INDEX BASE_OBJECTS_STGCLASS ON BASE_OBJECTS (OBJ_STGCLASSID)",
          "CREATE INDEX BASE_OBJECTS_MGTCLASS ON BASE_OBJECTS (OBJ_MGTCLASSID)"}},
        {"BASE_CLAIMS",
         {"CREATE TABLE BASE_CLAIMS (CLM_OBJECTNAME CHAR(44) NOT NULL, CLM_PROCESS INTEGER NOT NULL, "
          "CLM_STARTED TIMESTAMP NOT NULL, PRIMARY KEY(CLM_OBJECTNAME))",
          "CREATE INDEX BASE_CLAIMS_PROCESS ON BASE_CLAIMS (CLM_PROCESS)"}},
        {"BASE_CLAIMFILES",
         {"CREATE TABLE BASE_CLAIMFILES (CLF_OBJECTNAME CHAR(44) NOT NULL, CLF_PROCESS INTEGER NOT NULL, "
          "CLF_PATH VARCHAR(254) NOT NULL, CLF_VOLUMEID INTEGER NOT NULL, CLF_KIND SMALLINT NOT NULL, "
          "PRIMARY KEY(CLF_OBJECTNAME, CLF_PATH))",
          "CREATE INDEX BASE_CLAIMFILES_PROCESS ON BASE_CLAIMFILES (CLF_PROCESS)"}},
        {"BASE_INSTKEY", {detail::kCreateKeyTable}},
        {"BASE_SCHEMAMARK",
         {"CREATE TABLE BASE_SCHEMAMARK (SCM_LAYOUT SMALLINT NOT NULL, SCM_WRITTEN TIMESTAMP NOT NULL)"}},
    };
    return schema;
}

// The object-server reference of remote storage classes (see the head of this file).
const char *const kServerGuardSqlite[] = {
    "CREATE TRIGGER BASE_OBJSERVERS_INUSE BEFORE DELETE ON BASE_OBJSERVERS FOR EACH ROW "
    "WHEN EXISTS (SELECT 1 FROM BASE_STORAGECLASS WHERE STC_SERVERID = OLD.OSV_SERVERID) "
    "BEGIN SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed: object server still named'); END",
};
const char *const kServerGuardPostgres[] = {
    "CREATE FUNCTION base_objservers_inuse() RETURNS trigger LANGUAGE plpgsql AS $kqz$ BEGIN "
    "IF EXISTS (SELECT 1 FROM BASE_STORAGECLASS WHERE STC_SERVERID = OLD.OSV_SERVERID) THEN "
    "RAISE EXCEPTION 'object server still named by a storage class' USING ERRCODE = '23503'; END IF; "
    "RETURN OLD; END $kqz$",
    "CREATE TRIGGER BASE_OBJSERVERS_INUSE BEFORE DELETE ON BASE_OBJSERVERS FOR EACH ROW "
    "EXECUTE FUNCTION base_objservers_inuse()",
};

// What layouts after the earlier ones added to the frame's tables, each with the query
// that fails on a database without it. Claim-file records written before the volume and
// kind columns were all of files being created whose volume nobody knew.
struct Addition {
    const char *probe;
    std::vector<const char *> statements;
};
static_assert(LBS_CLAIM_CREATED == 0, "records made before the kind column are created files");
const Addition kAdditions[] = {
    {"SELECT CLF_VOLUMEID, CLF_KIND FROM BASE_CLAIMFILES",
     {"ALTER TABLE BASE_CLAIMFILES ADD COLUMN CLF_VOLUMEID INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE BASE_CLAIMFILES ADD COLUMN CLF_KIND SMALLINT NOT NULL DEFAULT 0",
      "CREATE INDEX BASE_CLAIMFILES_PROCESS ON BASE_CLAIMFILES (CLF_PROCESS)"}},
    // An object catalogued before replaces kept their content's stamp holds what a store
    // brought, or content no library still asks about: blanks.
    {"SELECT OBJ_CONTENTSTAMP FROM BASE_OBJECTS",
     {"ALTER TABLE BASE_OBJECTS ADD COLUMN OBJ_CONTENTSTAMP CHAR(26) NOT NULL DEFAULT ''"}},
};

const StatementText kInsertStaging("INSERT INTO BASE_STAGING (STA_ID, STA_SIZE, STA_SPACEUSED, STA_PERCENTSTART, "
                                   "STA_PERCENTSTOP, STA_SERVERACTIVE, STA_PATH) VALUES (1, ?, 0, ?, ?, 'N', ?)");
const StatementText kInsertRoot("INSERT INTO BASE_STRINGS (STR_STRINGID, STR_USECOUNT, STR_TEXT) VALUES (1, 1, ?)");

bool Valid(const CreateSettings &s, std::string &why)
{
    if (s.staging_path.empty() || s.staging_path.size() > 80 || s.staging_path.back() != '\\')
        why = "the staging path must end with a backslash and hold at most 80 characters";
    else if (!(s.staging_size > 0))
        why = "the staging size must be positive";
    else if (s.percent_start < 1 || s.percent_start > 100 || s.percent_stop < 0 || s.percent_stop > 99 ||
             s.percent_stop > s.percent_start)
        why = "the staging percentages must be 1 to 100 and 0 to 99, the stop at most the start";
    else if (s.volume_root.size() < 1 || s.volume_root.size() > LBS_STRING_LEN || s.volume_root.front() != '\\' ||
             s.volume_root.back() != '\\')
        why = "the volume root path must begin and end with a backslash";
    return why.empty();
}

} // namespace

const std::vector<std::string_view> &Tables()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const auto &t : Schema())
            v.emplace_back(t.name);
        return v;
    }();
    return names;
}

int32_t BringFrameTablesForward(bool &added)
{
    added = false;
    for (const Addition &a : kAdditions) {
        std::vector<ColumnDescription> columns;
        int32_t rc = PrepareDynamic(a.probe, columns);
        if (rc == kOk)
            continue;
        if (rc != kUndefinedColumn)
            return rc;
        for (const char *text : a.statements)
            if ((rc = ExecuteImmediate(text)) != kOk && rc != kDuplicateObject)
                return rc;
        added = true;
    }
    return kOk;
}

int32_t CreateObjectDatabase(const CreateSettings &settings, CreateFailure *failure)
{
    CreateFailure local;
    CreateFailure &f = failure ? *failure : local;
    f = CreateFailure{};
    if (std::string why; !Valid(settings, why)) {
        f.sqlcode = -1;
        f.step = "settings";
        f.message = why;
        return -1;
    }
    auto fail = [&](int32_t rc, const char *step) {
        f.sqlcode = rc;
        f.step = step;
        f.message = LastSqlca().message;
        Rollback();
        return rc;
    };
    for (const auto &t : Schema())
        for (const char *text : t.statements)
            if (int32_t rc = ExecuteImmediate(text))
                return fail(rc, t.name);
    const bool sqlite = CurrentBackend() == Backend::kSQLite;
    for (const char *text :
         sqlite ? std::span<const char *const>(kServerGuardSqlite) : std::span<const char *const>(kServerGuardPostgres))
        if (int32_t rc = ExecuteImmediate(text))
            return fail(rc, "BASE_OBJSERVERS");
    {
        Query q(kInsertStaging);
        q.BindDouble(1, settings.staging_size);
        q.BindInt(2, settings.percent_start);
        q.BindInt(3, settings.percent_stop);
        q.BindVarchar(4, settings.staging_path);
        if (int32_t rc = q.Execute())
            return fail(rc, "BASE_STAGING");
    }
    {
        Query q(kInsertRoot);
        q.BindVarchar(1, settings.volume_root);
        if (int32_t rc = q.Execute())
            return fail(rc, "BASE_STRINGS");
    }
    // The key is the library's, made with the library database; a root without one
    // yet gets a database without a record, which starts.
    char print[CMN_KEY_PRINT_SIZE] = {};
    const APIRET key = CmnKeyFingerprint(print, sizeof print);
    if (key != 0 && key != CMN_KEY_MISSING) {
        Rollback();
        f = {-1, "key", "the installation key file KQZOCMN.KEY cannot be used"};
        return -1;
    }
    if (key == 0)
        if (int32_t rc = detail::WriteKeyRecord(print))
            return fail(rc, "BASE_INSTKEY");
    if (int32_t rc = WriteSchemaMark(LBS_DB_LAYOUT_CURRENT))
        return fail(rc, "BASE_SCHEMAMARK");
    if (int32_t rc = Commit())
        return fail(rc, "COMMIT");
    return kOk;
}

} // namespace kqz::lbdb
