/*
 * Storage-management definitions: the inserts, updates and deletes of the
 * entities, their associations, the name-to-id look-ups and the two volume
 * checks the volume statements use.
 *
 * Each public function is one unit of work, ended by EndUnit on every path. The
 * internal steps (look-ups, status writes, id reads) never end a unit, so that
 * a function built of several of them commits or rolls back all at once: a
 * management class with all its transitions, a volume's association with its
 * status "A". New ids are read under the write lock (NextId), and an insert
 * first looks for its name under that lock, so two processes creating at once
 * neither share an id nor both create one name.
 *
 * Predicates the statements decide for themselves:
 * - A volume is assigned when it belongs to any storage group.
 * - A storage class may leave a storage group while no volume of that class is in
 *   the group, and no collection of the group depends on the pair: neither one
 *   whose default management class moves objects into the class, nor one whose
 *   objects lie in the class.
 * - A storage class whose attributes change while objects lie in it is refused.
 * - MGC_VALUE is 0 on insert and keeps its value on update (no order carries it).
 */
#include "kqzprb.h"
#include "smsexec.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kqz::lbsms;
using kqz::sql::kDuplicateKey;
using kqz::sql::kForeignKeyDelete;
using kqz::sql::kForeignKeyInsert;
using kqz::sql::kNotFound;

namespace {

// Operation words of the reports, as the system's message texts name them.
constexpr const char *kOpQueryMgtId = "Query Management Class ID";
constexpr const char *kOpQueryGrpId = "Query Storage Group ID";
constexpr const char *kOpQueryClsId = "Query Storage Class ID";
constexpr const char *kOpQueryVolId = "Query Volume ID";
constexpr const char *kOpQueryDevId = "Query Device Manager ID";
constexpr const char *kOpQueryColId = "Query Collection ID";
constexpr const char *kOpInsColl = "Insert Collection";
constexpr const char *kOpUpdColl = "Update Collection";
constexpr const char *kOpDelColl = "Delete Collection";
constexpr const char *kOpInsDev = "Insert Device Manger";
constexpr const char *kOpUpdDev = "Update Device Manger";
constexpr const char *kOpDelDev = "Delete Device Manger";
constexpr const char *kOpInsCls = "Insert Storage Class";
constexpr const char *kOpUpdCls = "Update Storage Class";
constexpr const char *kOpDelCls = "Delete Storage Class";
constexpr const char *kOpInsVol = "Insert Storage Class";
constexpr const char *kOpUpdVol = "Update Volume";
constexpr const char *kOpDelVol = "Delete Volume";
constexpr const char *kOpInsMgt = "Insert Management Class";
constexpr const char *kOpUpdMgt = "Update Management Class";
constexpr const char *kOpInsGrp = "Insert Storage Group";
constexpr const char *kOpUpdGrp = "Update Storage Group";
constexpr const char *kOpDelGrp = "Delete Storage Group";
constexpr const char *kOpInsCtl = "Insert Control";
constexpr const char *kOpUpdCtl = "Update Control";
constexpr const char *kOpDelCtl = "Delete Control";
constexpr const char *kOpInsLogon = "Insert Logon";
constexpr const char *kOpUpdLogon = "Update Logon";
constexpr const char *kOpUpdStager = "Update Stager";
constexpr const char *kOpUpdString = "Update String";
constexpr const char *kOpAscGrpVol = "Associate StgGrpVolume";
constexpr const char *kOpDisGrpVol = "Disassociate Storage Group From Volume";
constexpr const char *kOpAscGrpCls = "Associate StgGrpStgCls";
constexpr const char *kOpDisGrpCls = "Disassociate Storage Group Storage Class";
constexpr const char *kOpAscClsDev = "Associate StgClsDevice";
constexpr const char *kOpDisClsDev = "Disassociate Storage Class Device Manger";
constexpr const char *kOpValAssigned = "Validate Volume Assignned";
constexpr const char *kOpVolStatus = "Process Volume Status";

// Messages reported beside 9981.
constexpr uint32_t kMsgDuplicateTransition = 9712;
// DisassociateGroupClass uses this number for two cases: a default management class that still
// moves objects into the storage class, and a dependant count that could not be read. In the
// second case the SQL code goes along as the last insert, which tells the two apart in the report.
constexpr uint32_t kMsgGroupClassInUse = 9770;
constexpr uint32_t kMsgInvalidStgClass = 9877;
constexpr uint32_t kMsgMixedGroup = 9939;
constexpr uint32_t kMsgStillReferenced = 9954;

// Name-to-id look-ups.
const StatementText kMgtIdByName("SELECT MGC_MGTCLASSID FROM BASE_MGTCLASS WHERE MGC_NAME = ?");
const StatementText kGrpIdByName("SELECT SGP_STGGROUPID FROM BASE_STGGROUP WHERE SGP_NAME = ?");
const StatementText kClsIdByName("SELECT STC_STGCLASSID FROM BASE_STORAGECLASS WHERE STC_NAME = ?");
const StatementText kVolIdByLabel("SELECT VOL_VOLUMEID FROM BASE_VOLUMES WHERE VOL_LABEL = ?");
const StatementText kDevIdByName("SELECT DEV_DEVMGRID FROM BASE_DEVMGR WHERE DEV_MODULE = ?");
const StatementText kColIdByName("SELECT COL_COLLECTIONID FROM BASE_COLLECTIONS WHERE COL_NAME = ?");

// Highest ids.
const StatementText kMaxColl("SELECT COALESCE(MAX(COL_COLLECTIONID), 0) FROM BASE_COLLECTIONS");
// MAX over an empty table is NULL, and COALESCE turns it into 0, so NextId gets a number to start
// from even before the first row exists.
const StatementText kMaxDev("SELECT COALESCE(MAX(DEV_DEVMGRID), 0) FROM BASE_DEVMGR");
const StatementText kMaxCls("SELECT COALESCE(MAX(STC_STGCLASSID), 0) FROM BASE_STORAGECLASS");
const StatementText kMaxVol("SELECT COALESCE(MAX(VOL_VOLUMEID), 0) FROM BASE_VOLUMES");
const StatementText kMaxMgt("SELECT COALESCE(MAX(MGC_MGTCLASSID), 0) FROM BASE_MGTCLASS");
const StatementText kMaxGrp("SELECT COALESCE(MAX(SGP_STGGROUPID), 0) FROM BASE_STGGROUP");
const StatementText kMaxLib("SELECT COALESCE(MAX(LSV_SERVERID), 0) FROM BASE_LIBSERVERS");
const StatementText kMaxObs("SELECT COALESCE(MAX(OSV_SERVERID), 0) FROM BASE_OBJSERVERS");

// Names taken (looked for under the write lock, before an insert).
const StatementText kCountCollName("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_NAME = ?");
// A COUNT without GROUP BY yields one row even when nothing matches, so a free name shows as 0 and
// not as kNotFound. That is why CountOf can treat any nonzero code as a failure.
const StatementText kCountDevName("SELECT COUNT(*) FROM BASE_DEVMGR WHERE DEV_MODULE = ?");
const StatementText kCountClsName("SELECT COUNT(*) FROM BASE_STORAGECLASS WHERE STC_NAME = ?");
const StatementText kCountVolLabel("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_LABEL = ?");
const StatementText kCountMgtName("SELECT COUNT(*) FROM BASE_MGTCLASS WHERE MGC_NAME = ?");
const StatementText kCountGrpName("SELECT COUNT(*) FROM BASE_STGGROUP WHERE SGP_NAME = ?");
const StatementText kCountCtlId("SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_CONFIGID = ?");
const StatementText kCountPatron("SELECT COUNT(*) FROM BASE_LIBPATRON WHERE LPT_PATRON = ?");
const StatementText kCountLibName("SELECT COUNT(*) FROM BASE_LIBSERVERS WHERE LSV_NAME = ?");
const StatementText kCountObsName("SELECT COUNT(*) FROM BASE_OBJSERVERS WHERE OSV_NAME = ?");

// Collections. A transition leaves the collection's group when its storage class is
// not one of the group's classes.
const StatementText kCountForeignTrans("SELECT COUNT(*) FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? AND "
                                       "TRN_STGCLASSID NOT IN (SELECT SGC_STGCLASSID FROM BASE_STGGRPCLASS "
                                       "WHERE SGC_STGGROUPID = ?)");
// Takes the same two markers in the same order as kCountForeignTrans, but joins the storage
// classes to get names. A transition whose class has no row is therefore counted by the other
// statement and not listed by this one.
const StatementText kForeignTransNames("SELECT DISTINCT STC_NAME FROM BASE_MGTTRANS, BASE_STORAGECLASS "
                                       "WHERE TRN_MGTCLASSID = ? AND STC_STGCLASSID = TRN_STGCLASSID AND "
                                       "TRN_STGCLASSID NOT IN (SELECT SGC_STGCLASSID FROM BASE_STGGRPCLASS "
                                       "WHERE SGC_STGGROUPID = ?) ORDER BY STC_NAME");
const StatementText kInsColl("INSERT INTO BASE_COLLECTIONS (COL_COLLECTIONID, COL_NAME, COL_STGGROUPID, "
                             "COL_MGTCLASSID) VALUES (?, ?, ?, ?)");
// Goes from the collection's name to its objects in one statement, so a name without a collection
// gives 0 rather than an error. UpdateCollection relies on this and leaves a missing collection to
// be noticed by its UPDATE.
const StatementText kCountCollObjects("SELECT COUNT(*) FROM BASE_OBJECTS, BASE_COLLECTIONS WHERE COL_NAME = ? AND "
                                      "OBJ_COLLECTIONID = COL_COLLECTIONID");
// The new name is the first marker and the old name the last. Both are bound as texts of the same
// width, so exchanging them would compile and then search for the row under its future name.
const StatementText kUpdColl("UPDATE BASE_COLLECTIONS SET COL_NAME = ?, COL_STGGROUPID = ?, COL_MGTCLASSID = ? "
                             "WHERE COL_NAME = ?");
const StatementText kCountObjectsOfColl("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_COLLECTIONID = ?");
const StatementText kDelColl("DELETE FROM BASE_COLLECTIONS WHERE COL_NAME = ?");

// Device managers.
const StatementText kInsDev("INSERT INTO BASE_DEVMGR (DEV_DEVMGRID, DEV_MODULE, DEV_DRIVES, DEV_USEDRIVES, "
                            "DEV_TEXT, DEV_PARAMETERS) VALUES (?, ?, ?, ?, ?, ?)");
const StatementText kUpdDev("UPDATE BASE_DEVMGR SET DEV_MODULE = ?, DEV_DRIVES = ?, DEV_USEDRIVES = ?, "
                            "DEV_TEXT = ?, DEV_PARAMETERS = ? WHERE DEV_MODULE = ?");
const StatementText kDelDev("DELETE FROM BASE_DEVMGR WHERE DEV_MODULE = ?");

// Storage classes.
const StatementText kInsCls("INSERT INTO BASE_STORAGECLASS (STC_STGCLASSID, STC_NAME, STC_ATTRIBUTES, "
                            "STC_SERVERID, STC_REMOTECOLLECTION, STC_REMOTEMGTCLASS, STC_REMOTESTGCLASS, "
                            "STC_VALUE) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
const StatementText kClsAttributes("SELECT STC_ATTRIBUTES FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = ?");
const StatementText kCountObjectsOfCls("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STGCLASSID = ?");
const StatementText kUpdClsAll("UPDATE BASE_STORAGECLASS SET STC_NAME = ?, STC_ATTRIBUTES = ?, STC_SERVERID = ?, "
                               "STC_REMOTECOLLECTION = ?, STC_REMOTEMGTCLASS = ?, STC_REMOTESTGCLASS = ?, "
                               "STC_VALUE = ? WHERE STC_NAME = ?");
// Leaves out the three remote names and STC_VALUE, which therefore keep what the row holds.
// UpdateStgClass takes this form when the order has server id 0.
const StatementText kUpdClsLocal("UPDATE BASE_STORAGECLASS SET STC_NAME = ?, STC_ATTRIBUTES = ?, STC_SERVERID = ? "
                                 "WHERE STC_NAME = ?");
const StatementText kDelCls("DELETE FROM BASE_STORAGECLASS WHERE STC_NAME = ?");
const StatementText kClsName("SELECT STC_NAME FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = ?");

// Volumes.
const StatementText kCountClsById("SELECT COUNT(*) FROM BASE_STORAGECLASS WHERE STC_STGCLASSID = ?");
const StatementText kInsVol("INSERT INTO BASE_VOLUMES (VOL_VOLUMEID, VOL_LABEL, VOL_SERIAL, VOL_STGCLASSID, "
                            "VOL_SIZE, VOL_FREESPACE, VOL_ATTRIBUTES, VOL_MEDIATYPE, VOL_STATUS, VOL_NUMBUCKETS, "
                            "VOL_OFFLINELOC, VOL_REFERENCEDDATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// VOL_REFERENCEDDATE is absent from the list, so the date written by the insert survives an
// update. The id is absent too, and the rows that refer to the volume by id stay attached when the
// label changes.
const StatementText kUpdVol("UPDATE BASE_VOLUMES SET VOL_LABEL = ?, VOL_SERIAL = ?, VOL_SIZE = ?, "
                            "VOL_FREESPACE = ?, VOL_ATTRIBUTES = ?, VOL_MEDIATYPE = ?, VOL_STATUS = ?, "
                            "VOL_NUMBUCKETS = ?, VOL_STGCLASSID = ?, VOL_OFFLINELOC = ? WHERE VOL_LABEL = ?");
const StatementText kCountObjectsOnVol("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_VOLUMEID = ?");
const StatementText kDelVol("DELETE FROM BASE_VOLUMES WHERE VOL_LABEL = ?");
// Counts over all storage groups, which is the test of being assigned. kCountGrpVol asks about one
// given group and cannot stand in for it.
const StatementText kCountVolGroups("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_VOLUMEID = ?");
const StatementText kVolStatus("SELECT VOL_STATUS FROM BASE_VOLUMES WHERE VOL_VOLUMEID = ?");
const StatementText kSetVolStatus("UPDATE BASE_VOLUMES SET VOL_STATUS = ? WHERE VOL_VOLUMEID = ?");

// Management classes and their transitions.
const StatementText kInsMgt("INSERT INTO BASE_MGTCLASS (MGC_MGTCLASSID, MGC_NAME, MGC_DAYS, MGC_NEXTMGTCLASSID, "
                            "MGC_VALUE) VALUES (?, ?, ?, ?, 0)");
// Fetches id and attributes together, since InsertTransitions needs both for each transition. It
// reads them by position, 0 for the id and 1 for the attributes, so the column order must stay.
const StatementText kClsByName("SELECT STC_STGCLASSID, STC_ATTRIBUTES FROM BASE_STORAGECLASS WHERE STC_NAME = ?");
const StatementText kCountTransOfCls("SELECT COUNT(*) FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ? AND "
                                     "TRN_STGCLASSID = ?");
const StatementText kInsTrans("INSERT INTO BASE_MGTTRANS (TRN_MGTCLASSID, TRN_SEQUENCE, TRN_STGCLASSID, TRN_VALUE, "
                              "TRN_DAYS, TRN_CYCLEDAYS, TRN_CYCLECOUNT) VALUES (?, ?, ?, ?, ?, ?, ?)");
const StatementText kUpdMgt("UPDATE BASE_MGTCLASS SET MGC_NAME = ?, MGC_DAYS = ?, MGC_NEXTMGTCLASSID = ? "
                            "WHERE MGC_NAME = ?");
// Removes the whole list of a management class. UpdateMgtClass writes the list again from sequence
// 1, and DeleteMgtClass clears it before the class row goes.
const StatementText kDelTrans("DELETE FROM BASE_MGTTRANS WHERE TRN_MGTCLASSID = ?");
const StatementText kCountDefaultOf("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_MGTCLASSID = ?");
const StatementText kCountObjectsOfMgt("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_MGTCLASSID = ?");
const StatementText kDelMgt("DELETE FROM BASE_MGTCLASS WHERE MGC_MGTCLASSID = ?");

// Storage groups.
const StatementText kInsGrp("INSERT INTO BASE_STGGROUP (SGP_STGGROUPID, SGP_NAME) VALUES (?, ?)");
const StatementText kUpdGrp("UPDATE BASE_STGGROUP SET SGP_NAME = ? WHERE SGP_NAME = ?");
const StatementText kDelGrp("DELETE FROM BASE_STGGROUP WHERE SGP_NAME = ?");

// Configurations.
const StatementText kInsCtl("INSERT INTO BASE_CONTROL (CTL_CONFIGID, CTL_ACTIVE, CTL_TEXT, CTL_NUMPROCESSORS, "
                            "CTL_PROCTIMEOUT, CTL_ISOTIMEOUT, CTL_PURGETIMEOUT, CTL_MOUNTTIMEOUT, "
                            "CTL_PURGEINTERVAL, CTL_MIGRATEINTERVAL, CTL_DESTAGEINTERVAL, CTL_BATCHSIZE, "
                            "CTL_LIMIT2, CTL_PERCENT, CTL_MONTIME, CTL_MONDURATION, CTL_TUETIME, "
                            "CTL_TUEDURATION, CTL_WEDTIME, CTL_WEDDURATION, CTL_THUTIME, CTL_THUDURATION, "
                            "CTL_FRITIME, CTL_FRIDURATION, CTL_SATTIME, CTL_SATDURATION, CTL_SUNTIME, "
                            "CTL_SUNDURATION) VALUES (?, 'N', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                            "?, ?, ?, ?, ?, ?, ?, ?, ?)");
// The first 27 markers stand in the same order as those of kInsCtl, because WithControl feeds both
// statements, and the 28th is the old configuration id. CTL_ACTIVE is not set here, so an update
// leaves the active flag as it is, while an insert starts with 'N'.
const StatementText kUpdCtl("UPDATE BASE_CONTROL SET CTL_CONFIGID = ?, CTL_TEXT = ?, CTL_NUMPROCESSORS = ?, "
                            "CTL_PROCTIMEOUT = ?, CTL_ISOTIMEOUT = ?, CTL_PURGETIMEOUT = ?, CTL_MOUNTTIMEOUT = ?, "
                            "CTL_PURGEINTERVAL = ?, CTL_MIGRATEINTERVAL = ?, CTL_DESTAGEINTERVAL = ?, "
                            "CTL_BATCHSIZE = ?, CTL_LIMIT2 = ?, CTL_PERCENT = ?, CTL_MONTIME = ?, "
                            "CTL_MONDURATION = ?, CTL_TUETIME = ?, CTL_TUEDURATION = ?, CTL_WEDTIME = ?, "
                            "CTL_WEDDURATION = ?, CTL_THUTIME = ?, CTL_THUDURATION = ?, CTL_FRITIME = ?, "
                            "CTL_FRIDURATION = ?, CTL_SATTIME = ?, CTL_SATDURATION = ?, CTL_SUNTIME = ?, "
                            "CTL_SUNDURATION = ? WHERE CTL_CONFIGID = ?");
const StatementText kCountCtl("SELECT COUNT(*) FROM BASE_CONTROL");
const StatementText kCtlActive("SELECT CTL_ACTIVE FROM BASE_CONTROL WHERE CTL_CONFIGID = ?");
const StatementText kDelCtl("DELETE FROM BASE_CONTROL WHERE CTL_CONFIGID = ?");

// Library patrons and servers.
const StatementText kInsPatron("INSERT INTO BASE_LIBPATRON (LPT_PATRON, LPT_PASSWD, LPT_VALUE, LPT_SERVERID) "
                               "VALUES (?, ?, ?, ?)");
const StatementText kUpdPatron("UPDATE BASE_LIBPATRON SET LPT_PATRON = ?, LPT_PASSWD = ?, LPT_VALUE = ?, "
                               "LPT_SERVERID = ? WHERE LPT_PATRON = ?");
const StatementText kDelPatron("DELETE FROM BASE_LIBPATRON WHERE LPT_PATRON = ?");
// Has no WHERE clause: CheckPatron walks through the whole table and compares in the program, not
// in the database.
const StatementText kPatrons("SELECT LPT_PATRON, LPT_PASSWD FROM BASE_LIBPATRON");
const StatementText kInsLib("INSERT INTO BASE_LIBSERVERS (LSV_SERVERID, LSV_NAME, LSV_VALUE) VALUES (?, ?, ?)");
const StatementText kUpdLib("UPDATE BASE_LIBSERVERS SET LSV_NAME = ?, LSV_VALUE = ? WHERE LSV_NAME = ?");
const StatementText kDelLib("DELETE FROM BASE_LIBSERVERS WHERE LSV_NAME = ?");
const StatementText kInsObs("INSERT INTO BASE_OBJSERVERS (OSV_SERVERID, OSV_NAME, OSV_VALUE) VALUES (?, ?, ?)");
const StatementText kUpdObs("UPDATE BASE_OBJSERVERS SET OSV_NAME = ?, OSV_VALUE = ? WHERE OSV_NAME = ?");
const StatementText kDelObs("DELETE FROM BASE_OBJSERVERS WHERE OSV_NAME = ?");

// Staging row and the volume root string.
const StatementText kUpdStager("UPDATE BASE_STAGING SET STA_SIZE = ?, STA_SPACEUSED = ?, STA_PERCENTSTART = ?, "
                               "STA_PERCENTSTOP = ?, STA_PATH = ?");
// The row is fixed by its id 1, so UpdateString needs no key from its caller and finds nothing to
// update when that row is missing.
const StatementText kUpdString("UPDATE BASE_STRINGS SET STR_USECOUNT = ?, STR_TEXT = ? WHERE STR_STRINGID = 1");

// Associations.
const StatementText kVolClass("SELECT VOL_STGCLASSID FROM BASE_VOLUMES WHERE VOL_VOLUMEID = ?");
const StatementText kCountGrpCls("SELECT COUNT(*) FROM BASE_STGGRPCLASS WHERE SGC_STGGROUPID = ? AND "
                                 "SGC_STGCLASSID = ?");
const StatementText kCountGrpVol("SELECT COUNT(*) FROM BASE_STGGRPVOLUME WHERE SGV_STGGROUPID = ? AND "
                                 "SGV_VOLUMEID = ?");
const StatementText kInsGrpVol("INSERT INTO BASE_STGGRPVOLUME (SGV_STGGROUPID, SGV_VOLUMEID) VALUES (?, ?)");
// The volume is the first marker here and the group the second, the reverse of the other group and
// volume statements. Both are integers, so a call with the arguments exchanged would compile and
// count the wrong rows.
const StatementText kCountGroupObjectsOnVol("SELECT COUNT(*) FROM BASE_OBJECTS, BASE_COLLECTIONS WHERE "
                                            "OBJ_VOLUMEID = ? AND COL_COLLECTIONID = OBJ_COLLECTIONID AND "
                                            "COL_STGGROUPID = ?");
const StatementText kDelGrpVol("DELETE FROM BASE_STGGRPVOLUME WHERE SGV_STGGROUPID = ? AND SGV_VOLUMEID = ?");
const StatementText kInsGrpCls("INSERT INTO BASE_STGGRPCLASS (SGC_STGGROUPID, SGC_STGCLASSID) VALUES (?, ?)");
// Reaches the class through the volume's own row, as the association table holds the group and the
// volume but no class.
const StatementText kCountGroupVolsOfCls("SELECT COUNT(*) FROM BASE_STGGRPVOLUME, BASE_VOLUMES WHERE "
                                         "SGV_STGGROUPID = ? AND VOL_VOLUMEID = SGV_VOLUMEID AND "
                                         "VOL_STGCLASSID = ?");
// The dependants of a group/class pair: the group's collections at all, those whose
// default management class moves objects into the class, those with objects in it.
const StatementText kCountGroupColls("SELECT COUNT(*) FROM BASE_COLLECTIONS WHERE COL_STGGROUPID = ?");
// Counts pairs of collection and transition, so one management class shared by three collections
// of the group adds 3. The caller asks just whether the number is above 0.
const StatementText kCountGroupCollsTrans("SELECT COUNT(*) FROM BASE_COLLECTIONS, BASE_MGTTRANS WHERE "
                                          "COL_STGGROUPID = ? AND TRN_MGTCLASSID = COL_MGTCLASSID AND "
                                          "TRN_STGCLASSID = ?");
const StatementText kCountGroupObjectsInCls("SELECT COUNT(*) FROM BASE_OBJECTS, BASE_COLLECTIONS WHERE "
                                            "COL_STGGROUPID = ? AND OBJ_COLLECTIONID = COL_COLLECTIONID AND "
                                            "OBJ_STGCLASSID = ?");
const StatementText kDelGrpCls("DELETE FROM BASE_STGGRPCLASS WHERE SGC_STGGROUPID = ? AND SGC_STGCLASSID = ?");
const StatementText kCountClsDev("SELECT COUNT(*) FROM BASE_STGCLSDEV WHERE SCD_STGCLASSID = ? AND "
                                 "SCD_DEVMGRID = ?");
const StatementText kInsClsDev("INSERT INTO BASE_STGCLSDEV (SCD_STGCLASSID, SCD_DEVMGRID) VALUES (?, ?)");
const StatementText kDelClsDev("DELETE FROM BASE_STGCLSDEV WHERE SCD_STGCLASSID = ? AND SCD_DEVMGRID = ?");

// Room for 159 characters and the terminator. Format and FormatNumber cut a longer report text at
// that length, since snprintf never writes past the size it is given.
constexpr std::size_t kReportText = 160;

// The format must hold exactly one %s, and the value must not be null. The result is returned as a
// string of its own, so nothing points into the local buffer after the return.
std::string Format(const char *format, const char *value)
{
    char text[kReportText];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The format must use %ld to agree with the long parameter; an int32_t argument is widened by the
// call itself. With 3 the format "%ld Volumes still assocated" gives "3 Volumes still assocated".
std::string FormatNumber(const char *format, long value)
{
    char text[kReportText];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A text of at most width characters, so that a longer one never reaches a column cut.
std::string Clip(const char *text, std::size_t width)
{
    // A null pointer becomes an empty text, so callers can pass optional fields of an order
    // unchecked.
    std::string s(text ? text : "");
    // With a width of 8, a text of nine characters loses its last one, while a text of eight or
    // fewer is returned unchanged.
    if (s.size() > width)
        s.resize(width);
    return s;
}

// A name-to-id look-up inside the caller's unit of work.
uint16_t LookupId(const StatementText &st, const char *name, std::size_t width, uint16_t none, const char *op,
                  int32_t &id)
{
    int32_t value = 0;
    int32_t rc = SelectInt(st, value, Fixed{name, width});
    // Having no such row is an ordinary answer: the caller's own code for it is returned and no
    // report is made here. Other nonzero codes are database failures and go through SMS_DBFAIL.
    if (rc == kNotFound)
        return none;
    if (rc != 0)
        return SMS_DBFAIL(op, rc, nullptr);
    // The caller's id is written on success alone, so after a nonzero return it still holds what
    // the caller put there.
    id = value;
    return 0;
}

uint16_t LookupId16(const StatementText &st, const char *name, std::size_t width, uint16_t none, const char *op,
                    int16_t *out)
{
    int32_t id = 0;
    uint16_t rc = LookupId(st, name, width, none, op, id);
    // A caller that passes no place for the id still learns from the return code whether the name
    // exists. On a failed look-up the target is left untouched.
    if (rc == 0 && out)
        *out = static_cast<int16_t>(id);
    return rc;
}

// A count inside the caller's unit of work; a failure is reported under the step.
uint16_t CountOf(int32_t &n, const char *op, const char *step, const StatementText &st, auto... args)
{
    // The arguments are bound in the order given, so they must follow the order of the markers in
    // the statement; the compiler checks neither their number nor their meaning.
    int32_t rc = SelectInt(st, n, args...);
    return rc == 0 ? 0 : SMS_DBFAIL(op, rc, step);
}

// The first step of every insert of a named entity: the write lock, the name looked
// for under it, and the new id when the entity is numbered (max_id not null).
uint16_t BeginInsert(const char *op, const StatementText &count_name, Fixed name, const StatementText *max_id,
                     int32_t &id)
{
    int32_t rc = 0;
    // The id comes before the count because NextId takes the write lock, and the name has to be
    // looked for under that lock. With a null max_id this step is skipped and id keeps the
    // caller's value.
    if (max_id) {
        rc = NextId(*max_id, id);
        if (rc != 0)
            return SMS_DBFAIL(op, rc, "NEXT ID");
    }
    int32_t n = 0;
    if (uint16_t c = CountOf(n, op, "COUNT", count_name, name))
        return c;
    // A taken name is found before the INSERT is tried. The callers still test the INSERT for
    // kDuplicateKey, so a unique key in the database leads to the same return code.
    return n > 0 ? SMS_RC_DUPLICATE_NAME : 0;
}

// A change of name to a name another row holds: labels, module names and library-server
// names have no unique key of their own, so the look-ups by name could find two rows.
uint16_t RenameTaken(const char *op, const StatementText &count_name, Fixed name, const char *old)
{
    // An order that keeps its name must skip the count, which would find the row itself, return 1
    // and refuse every update without a rename. Both texts are cut to the column width and trimmed
    // first, so that they are compared in the form the column can hold.
    if (kqz::sql::TrimChar(Clip(name.text, name.width)) == kqz::sql::TrimChar(Clip(old, name.width)))
        return 0;
    int32_t n = 0;
    if (uint16_t rc = CountOf(n, op, "COUNT", count_name, name))
        return rc;
    return n > 0 ? SMS_RC_DUPLICATE_NAME : 0;
}

uint16_t NormaliseAttributes(int32_t attributes)
{
    uint32_t a = static_cast<uint32_t>(attributes);
    // A class that claims to be neither local nor remote is taken as local. A class with one of
    // the two bits, or with both, keeps them as they are.
    if ((a & (SMS_STC_LOCAL | SMS_STC_REMOTE)) == 0)
        a |= SMS_STC_LOCAL;
    // Bits outside the mask are dropped without an error, so the stored value can differ from the
    // ordered one. UpdateStgClass compares again after this step for that reason.
    return static_cast<uint16_t>(a & SMS_STC_ATTRMASK);
}

// The invalid-storage-class report names the class, or its id when it has no row.
void ReportInvalidClass(const char *name, int32_t sqlcode)
{
    // Text and code are kept in named strings because ReportText receives plain pointers, which
    // have to stay valid until the call returns.
    std::string text = Format("Invalid storage class = %s", name);
    std::string code = std::to_string(sqlcode);
    ReportText(kMsgInvalidStgClass, PRB_SEV_ERROR, text.c_str(), name, code.c_str(), __FILE__, __LINE__);
}

std::string ClassNameOf(int32_t cls)
{
    char name[SMS_CLASSNAME_LEN + 1] = {};
    Query q(kClsName);
    Bind(q, cls);
    // Both steps must succeed for the name to be used. With no row, a failed query or an
    // unreadable column, the id itself is returned as text, 12 as "12", so the report has
    // something to show and the caller has no error to handle.
    if (q.SelectOne() == 0 && GetText(q, 0, name, SMS_CLASSNAME_LEN) == 0)
        return name;
    return std::to_string(cls);
}

// The transitions of a management class, sequence 1 to n. A failure of the storage
// class's check comes back as its own code with reported = the code was reported.
uint16_t InsertTransitions(int32_t mgt, const char *mgt_name, const SMS_TRANSDEF *trans, uint16_t n, const char *op)
{
    // A count without an array is refused before the loop touches the pointer. With n equal to 0 a
    // null pointer is fine, the loop does not run, and the class ends up without transitions.
    if (n > 0 && !trans)
        return SMS_RC_NO_STGCLASS;
    for (uint16_t i = 0; i < n; ++i) {
        const SMS_TRANSDEF &t = trans[i];
        Query q(kClsByName);
        Bind(q, Fixed{t.szStgClassName, SMS_CLASSNAME_LEN});
        int32_t rc = q.SelectOne();
        int32_t cls = 0, attributes = 0;
        // The two values are read just when a row was found; otherwise they stay 0 and one of the
        // tests below returns before they are used.
        if (rc == 0) {
            q.GetInt(0, cls);
            q.GetInt(1, attributes);
        }
        std::string cls_name = Clip(t.szStgClassName, SMS_CLASSNAME_LEN);
        // Tested ahead of the general failure so that an unknown class name is reported with that
        // name and gets its own code, while a real database error goes through SMS_DBFAIL.
        if (rc == kNotFound) {
            ReportInvalidClass(cls_name.c_str(), rc);
            return SMS_RC_NO_STGCLASS;
        }
        if (rc != 0)
            return SMS_DBFAIL(op, rc, "Storage Class");
        // A remote class may stand in the last place and nowhere else. With n = 3, a remote class
        // at i = 1 gives 2 != 3 and is refused, while at i = 2 it gives 3 != 3, which is false,
        // and passes.
        if ((static_cast<uint32_t>(attributes) & SMS_STC_REMOTE) && i + 1 != n)
            return SMS_RC_REMOTE_NOT_LAST;
        // One storage class appears in one transition of a class at most.
        int32_t twice = 0;
        // The rows of earlier rounds are already in the table, as all rounds run in one unit of
        // work, so this count finds a class that appeared earlier in the same order.
        if (uint16_t c = CountOf(twice, op, "COUNT", kCountTransOfCls, mgt, cls))
            return c;
        // The sequence stored is the array position plus one: the first transition gets 1 and the
        // last one n. After a repeated class the insert is skipped and rc is still 0 from the
        // class query, so the next test has to look at the count as well.
        if (twice == 0)
            rc = Exec(kInsTrans, mgt, static_cast<int32_t>(i + 1), cls, t.lValue, t.lDays, t.lCycleDays, t.lCycleCount);
        // The count and the unique key of the table lead to the same report and the same code,
        // whichever of them notices the repeated class.
        if (twice > 0 || rc == kDuplicateKey) {
            std::string mname = Clip(mgt_name, SMS_CLASSNAME_LEN);
            ReportText(kMsgDuplicateTransition, PRB_SEV_ERROR, nullptr, mname.c_str(), cls_name.c_str(), __FILE__,
                       __LINE__);
            return SMS_RC_DUPLICATE_TRANSITION;
        }
        if (rc != 0)
            return SMS_DBFAIL(op, rc, "INSERT");
    }
    return 0;
}

// Counts the transitions of the management class that leave the storage group.
uint16_t CountForeignTransitions(int16_t mgt, int16_t grp, const char *op, int32_t &n)
{
    // No step name is passed, so a failure is reported with just the operation of the calling
    // insert or update.
    return CountOf(n, op, nullptr, kCountForeignTrans, mgt, grp);
}

uint16_t WriteStatus(int32_t volume, char status)
{
    // The single character is made into a terminated text, because Fixed takes a text with a width
    // and not a character.
    char text[2] = {status, '\0'};
    int32_t rc = Exec(kSetVolStatus, Fixed{text, 1}, volume);
    // An UPDATE that touches no row means the volume id is unknown. This is the one check of the
    // id when a caller writes a status directly.
    if (rc == kNotFound)
        return SMS_RC_NO_VOLUME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpVolStatus, rc, "UPDATE STATUS");
}

uint16_t InsertCollection(const SMS_COLLECTION &c)
{
    int32_t n = 0;
    if (uint16_t rc = CountForeignTransitions(c.sMgtClassID, c.sStgGroupID, kOpInsColl, n))
        return rc;
    // The cursor runs just to name the offending classes; the refusal itself is already decided by
    // the count, whatever the cursor yields. A collection in a group with classes 1 and 2 whose
    // management class moves objects into class 3 ends here with n = 1.
    if (n > 0) {
        Query q(kForeignTransNames);
        Bind(q, c.sMgtClassID, c.sStgGroupID);
        // When the names cannot be read, one report without a class name is made, and the order is
        // refused with the same code as otherwise.
        if (q.Open() != 0) {
            ReportText(kMsgMixedGroup, PRB_SEV_ERROR, nullptr, kOpInsColl, nullptr, __FILE__, __LINE__);
            return SMS_RC_MIXED_GROUP;
        }
        // Makes one report per class, so the operator sees all classes missing from the group at
        // once. The loop ends on any nonzero code, be it the end of the rows or a failure, since
        // both lead to the same return.
        while (q.Fetch() == 0) {
            char name[SMS_CLASSNAME_LEN + 1] = {};
            GetText(q, 0, name, SMS_CLASSNAME_LEN);
            std::string text = Format("Storage Class %s in MGT Trans but not in GRPCLASS Table", name);
            ReportText(kMsgMixedGroup, PRB_SEV_ERROR, text.c_str(), kOpInsColl, name, __FILE__, __LINE__);
        }
        q.Close();
        return SMS_RC_MIXED_GROUP;
    }
    int32_t id = 0;
    // The group check comes first, so a collection that is refused for its transitions never gets
    // as far as reading a new id.
    if (uint16_t rc = BeginInsert(kOpInsColl, kCountCollName, Fixed{c.szName, SMS_COLLNAME_LEN}, &kMaxColl, id))
        return rc;
    int32_t rc = Exec(kInsColl, id, Fixed{c.szName, SMS_COLLNAME_LEN}, c.sStgGroupID, c.sMgtClassID);
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsColl, rc, "INSERT");
}

// Changes a collection while no object lies in it: with objects present, a new storage group or
// management class would apply to objects placed under the previous ones. The order's group and
// management class must also fit each other, by the same rule as on insert.
uint16_t UpdateCollection(const SMS_COLLECTION &c, const char *old)
{
    int32_t n = 0;
    if (uint16_t rc = CountOf(n, kOpUpdColl, "COUNT", kCountCollObjects, Fixed{old, SMS_COLLNAME_LEN}))
        return rc;
    if (n > 0)
        return SMS_RC_IN_USE;
    // The counter n is used again for another question; this is correct because the code above has
    // already returned for every value above 0.
    if (uint16_t rc = CountForeignTransitions(c.sMgtClassID, c.sStgGroupID, kOpUpdColl, n))
        return rc;
    if (n > 0) {
        ReportText(kMsgMixedGroup, PRB_SEV_ERROR, "Update SMS Collection", kOpUpdColl, nullptr, __FILE__, __LINE__);
        return SMS_RC_MIXED_GROUP;
    }
    // The collection's existence is not checked earlier, as an unknown old name simply counts 0
    // objects. It shows up here as kNotFound.
    int32_t rc =
        Exec(kUpdColl, Fixed{c.szName, SMS_COLLNAME_LEN}, c.sStgGroupID, c.sMgtClassID, Fixed{old, SMS_COLLNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdColl, rc, "UPDATE");
}

// The id is looked up first because objects refer to their collection by number. The look-up also
// separates an unknown collection, SMS_RC_NO_COLLECTION, from one that still holds objects,
// SMS_RC_IN_USE.
uint16_t DeleteCollection(const SMS_COLLECTION &c)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kColIdByName, c.szName, SMS_COLLNAME_LEN, SMS_RC_NO_COLLECTION, kOpQueryColId, id))
        return rc;
    int32_t n = 0;
    if (uint16_t rc = CountOf(n, kOpDelColl, "SELECT", kCountObjectsOfColl, id))
        return rc;
    if (n > 0)
        return SMS_RC_IN_USE;
    int32_t rc = Exec(kDelColl, Fixed{c.szName, SMS_COLLNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelColl, rc, "DELETE");
}

const char *UseDrives(const SMS_DEVMGR &d)
{
    return d.lUseDrives ? "Y" : "N";
}

uint16_t InsertDevMgr(const SMS_DEVMGR &d)
{
    int32_t id = 0;
    if (uint16_t rc = BeginInsert(kOpInsDev, kCountDevName, Fixed{d.szModule, SMS_CLASSNAME_LEN}, &kMaxDev, id))
        return rc;
    // Var carries no width, unlike Fixed, so the two free texts are cut to their column lengths by
    // hand. The strings must outlive the Exec call, which gets pointers into them.
    std::string text = Clip(d.szText, SMS_DEVTEXT_LEN), parms = Clip(d.szParameters, SMS_DEVPARMS_LEN);
    int32_t rc = Exec(kInsDev, id, Fixed{d.szModule, SMS_CLASSNAME_LEN}, static_cast<int64_t>(d.ulDrives),
                      Fixed{UseDrives(d), 1}, Var{text.c_str()}, Var{parms.c_str()});
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsDev, rc, "INSERT");
}

// A change of module name is checked against the other rows first; the update then finds its row
// by the old name and may replace all other columns, but not the id.
uint16_t UpdateDevMgr(const SMS_DEVMGR &d, const char *old)
{
    if (uint16_t rc = RenameTaken(kOpUpdDev, kCountDevName, Fixed{d.szModule, SMS_CLASSNAME_LEN}, old))
        return rc;
    std::string text = Clip(d.szText, SMS_DEVTEXT_LEN), parms = Clip(d.szParameters, SMS_DEVPARMS_LEN);
    int32_t rc = Exec(kUpdDev, Fixed{d.szModule, SMS_CLASSNAME_LEN}, static_cast<int64_t>(d.ulDrives),
                      Fixed{UseDrives(d), 1}, Var{text.c_str()}, Var{parms.c_str()}, Fixed{old, SMS_CLASSNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdDev, rc, "UPDATE");
}

uint16_t DeleteDevMgr(const SMS_DEVMGR &d)
{
    int32_t rc = Exec(kDelDev, Fixed{d.szModule, SMS_CLASSNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    // The database's foreign key decides whether the device manager is still in use; no count is
    // made beforehand. This refusal gets its own code, so that a caller can tell it from a
    // failure.
    if (rc == kForeignKeyDelete) {
        std::string text = FormatNumber("Device manager  still assocated SQL Code %ld", rc);
        ReportDb(kOpDelDev, rc, "DELETE", __FILE__, __LINE__, text.c_str());
        return SMS_RC_STILL_REFERENCED;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelDev, rc, "DELETE");
}

uint16_t InsertStgClass(const SMS_STGCLASS &s)
{
    int32_t id = 0;
    if (uint16_t rc = BeginInsert(kOpInsCls, kCountClsName, Fixed{s.szName, SMS_CLASSNAME_LEN}, &kMaxCls, id))
        return rc;
    // The attributes are stored in their normalised form, not as ordered, so a later order with
    // the same raw value may differ from the row. The cast brings them back to the 32-bit type
    // that UpdateStgClass binds for this column.
    int32_t rc =
        Exec(kInsCls, id, Fixed{s.szName, SMS_CLASSNAME_LEN}, static_cast<int32_t>(NormaliseAttributes(s.lAttributes)),
             s.sServerID, Fixed{s.szRemoteCollection, SMS_COLLNAME_LEN}, Fixed{s.szRemoteMgtClass, SMS_CLASSNAME_LEN},
             Fixed{s.szRemoteStgClass, SMS_CLASSNAME_LEN}, s.lValue);
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsCls, rc, "INSERT");
}

// Finds the row by its old name, compares the attributes with the stored ones and refuses a real
// change while objects lie in the class. A rename or a new server does not by itself count as such
// a change.
uint16_t UpdateStgClass(const SMS_STGCLASS &s, const char *old)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kClsIdByName, old, SMS_CLASSNAME_LEN, SMS_RC_NOTHING_TO_UPDATE, kOpUpdCls, id))
        return rc;
    int32_t stored = 0;
    // Any nonzero code is a failure here, kNotFound included, because the look-up above has just
    // found the row in the same unit of work.
    if (int32_t rc = SelectInt(kClsAttributes, stored, id))
        return SMS_DBFAIL(kOpUpdCls, rc, "SELECT");
    int32_t attributes = s.lAttributes;
    if (attributes != stored) {
        attributes = NormaliseAttributes(attributes);
        // Objects already placed by the old attributes would be served by the wrong rules.
        int32_t n = 0;
        if (uint16_t rc = CountOf(n, kOpUpdCls, "COUNT", kCountObjectsOfCls, id))
            return rc;
        // The second comparison lets through an order that differs just in form. If the row holds
        // the local bit alone and the order holds no bit at all, the raw values differ, the
        // normalised ones are equal, and the update goes on even with objects in the class.
        if (attributes != stored && n > 0)
            return SMS_RC_CLASS_ATTRIB_IN_USE;
    }
    int32_t rc;
    // The order's server id picks the statement. A nonzero id writes the remote names and the
    // value from the order; 0 writes name, attributes and server id and leaves the rest of the row
    // alone.
    if (s.sServerID != 0)
        rc = Exec(kUpdClsAll, Fixed{s.szName, SMS_CLASSNAME_LEN}, attributes, s.sServerID,
                  Fixed{s.szRemoteCollection, SMS_COLLNAME_LEN}, Fixed{s.szRemoteMgtClass, SMS_CLASSNAME_LEN},
                  Fixed{s.szRemoteStgClass, SMS_CLASSNAME_LEN}, s.lValue, Fixed{old, SMS_CLASSNAME_LEN});
    else
        rc = Exec(kUpdClsLocal, Fixed{s.szName, SMS_CLASSNAME_LEN}, attributes, s.sServerID,
                  Fixed{old, SMS_CLASSNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdCls, rc, "UPDATE");
}

// Two different barriers stand before the delete: objects in the class are counted here and give
// SMS_RC_IN_USE, while rows that refer to the class are found by the foreign key and give
// SMS_RC_STILL_REFERENCED.
uint16_t DeleteStgClass(const SMS_STGCLASS &s)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kClsIdByName, s.szName, SMS_CLASSNAME_LEN, SMS_RC_NO_STGCLASS, kOpQueryClsId, id))
        return rc;
    int32_t n = 0;
    if (uint16_t rc = CountOf(n, kOpDelCls, "SELECT", kCountObjectsOfCls, id))
        return rc;
    if (n > 0)
        return SMS_RC_IN_USE;
    int32_t rc = Exec(kDelCls, Fixed{s.szName, SMS_CLASSNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    if (rc == kForeignKeyDelete) {
        SMS_REPORT(kOpDelCls, rc, "DELETE");
        return SMS_RC_STILL_REFERENCED;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelCls, rc, "DELETE");
}

uint16_t InsertVolume(const SMS_VOLUME &v)
{
    int32_t id = 0;
    // Does the work of BeginInsert step by step, so that the failures carry the volume's own step
    // names. The order matters in the same way: the id, and with it the write lock, comes before
    // the look at the label.
    int32_t rc = NextId(kMaxVol, id);
    if (rc != 0)
        return SMS_DBFAIL(kOpInsVol, rc, "Incrementing Volume ID");
    int32_t n = 0;
    if (uint16_t c = CountOf(n, kOpInsVol, "COUNT", kCountVolLabel, Fixed{v.szLabel, SMS_LABEL_LEN}))
        return c;
    if (n > 0)
        return SMS_RC_DUPLICATE_NAME;
    // The class is checked ahead of the insert so that its id can be named in the report. The
    // foreign key test after the insert gives the same return code should the database refuse the
    // class.
    if (uint16_t c = CountOf(n, kOpInsVol, "Storage Class", kCountClsById, v.sStgClassID))
        return c;
    if (n == 0) {
        ReportInvalidClass(std::to_string(v.sStgClassID).c_str(), kNotFound);
        return SMS_RC_NO_STGCLASS;
    }
    // A new volume gets the current day as its referenced date. The buffer is one longer than the
    // date for the terminator.
    char today[SMS_DATE_LEN + 1];
    Today(today);
    char status[2] = {v.chStatus, '\0'};
    std::string offline = Clip(v.szOfflineLoc, SMS_OFFLINELOC_LEN);
    rc = Exec(kInsVol, id, Fixed{v.szLabel, SMS_LABEL_LEN}, v.lSerial, v.sStgClassID, v.dSize, v.dFreeSpace,
              v.sAttributes, v.sMediaType, Fixed{status, 1}, v.sNumBuckets, Var{offline.c_str()}, Var{today});
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    if (rc == kForeignKeyInsert) {
        SMS_REPORT(kOpInsVol, rc, "INSERT VOLUME");
        return SMS_RC_NO_STGCLASS;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsVol, rc, "INSERT VOLUME");
}

// Returns 1 for a volume in at least one storage group and 0 for one in none, with failures coming
// back through the same value. Callers must therefore test for 1 and for 0 and not just for
// nonzero. An unknown volume id counts no rows and gives 0.
uint16_t ValidateAssigned(int32_t volume)
{
    int32_t n = 0;
    int32_t rc = SelectInt(kCountVolGroups, n, volume);
    if (rc != 0)
        return SMS_DBFAIL(kOpValAssigned, rc, nullptr);
    return n > 0 ? 1 : 0;
}

bool StatusIs(char status, char a, char b)
{
    return status == a || status == b;
}

// Keeps the status of a volume in step with its group membership: an order may choose between two
// states, but cannot move the volume across the line between assigned and unassigned. That move
// belongs to the association functions, which write the status themselves.
uint16_t UpdateVolume(const SMS_VOLUME &v, const char *old)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kVolIdByLabel, old, SMS_LABEL_LEN, SMS_RC_NO_VOLUME, kOpQueryVolId, id))
        return rc;
    uint16_t assigned = ValidateAssigned(id);
    // A volume in a group may be marked assigned or full. Marking it unassigned here is refused,
    // as its row in the association table would remain.
    if (assigned == 1 && !StatusIs(v.chStatus, SMS_VOL_ASSIGNED, SMS_VOL_FULL))
        return SMS_RC_STATUS_ASSIGNED;
    // The mirror case: a volume in no group may be unassigned or overflow, and an order for
    // assigned or full is refused.
    if (assigned == 0 && !StatusIs(v.chStatus, SMS_VOL_UNASSIGNED, SMS_VOL_OVERFLOW))
        return SMS_RC_STATUS_UNASSIGNED;
    // A failure code is neither 1 nor 0 and so passes both tests above untouched; it is returned
    // here, before anything is written.
    if (assigned > 1)
        return assigned;
    // Runs after the status checks, so an order that breaks both rules gets the status code and
    // not the one for the duplicate label.
    if (uint16_t rc = RenameTaken(kOpUpdVol, kCountVolLabel, Fixed{v.szLabel, SMS_LABEL_LEN}, old))
        return rc;
    char status[2] = {v.chStatus, '\0'};
    std::string offline = Clip(v.szOfflineLoc, SMS_OFFLINELOC_LEN);
    int32_t rc =
        Exec(kUpdVol, Fixed{v.szLabel, SMS_LABEL_LEN}, v.lSerial, v.dSize, v.dFreeSpace, v.sAttributes, v.sMediaType,
             Fixed{status, 1}, v.sNumBuckets, v.sStgClassID, Var{offline.c_str()}, Fixed{old, SMS_LABEL_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdVol, rc, nullptr);
}

// Objects on the volume are counted by its id and give SMS_RC_IN_USE. Whatever else refers to the
// volume is left to the foreign key, which answers after the delete has been tried.
uint16_t DeleteVolume(const SMS_VOLUME &v)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kVolIdByLabel, v.szLabel, SMS_LABEL_LEN, SMS_RC_NO_VOLUME, kOpQueryVolId, id))
        return rc;
    int32_t n = 0;
    if (uint16_t rc = CountOf(n, kOpDelVol, "OBJECT TABLE", kCountObjectsOnVol, id))
        return rc;
    if (n > 0)
        return SMS_RC_IN_USE;
    int32_t rc = Exec(kDelVol, Fixed{v.szLabel, SMS_LABEL_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    if (rc == kForeignKeyDelete) {
        ReportText(kMsgStillReferenced, PRB_SEV_ERROR, nullptr, kOpDelVol, "DELETE VOLUME", __FILE__, __LINE__);
        return SMS_RC_STILL_REFERENCED;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelVol, rc, "DELETE VOLUME");
}

// The class row is written first because each transition carries the new id. A transition that is
// refused makes the whole function return nonzero, and the class row just inserted must not
// survive it; the unit of work takes care of both together.
uint16_t InsertMgtClass(const SMS_MGTCLASS &m, const SMS_TRANSDEF *trans, uint16_t n)
{
    int32_t id = 0;
    if (uint16_t rc = BeginInsert(kOpInsMgt, kCountMgtName, Fixed{m.szName, SMS_CLASSNAME_LEN}, &kMaxMgt, id))
        return rc;
    int32_t rc = Exec(kInsMgt, id, Fixed{m.szName, SMS_CLASSNAME_LEN}, m.lDays, m.sNextMgtClassID);
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    if (rc != 0)
        return SMS_DBFAIL(kOpInsMgt, rc, "INSERT");
    return InsertTransitions(id, m.szName, trans, n, kOpInsMgt);
}

// A class's transitions are replaced as a whole by the order's, also when the class
// had none before.
uint16_t UpdateMgtClass(const SMS_MGTCLASS &m, const char *old, const SMS_TRANSDEF *trans, uint16_t n)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kMgtIdByName, old, SMS_CLASSNAME_LEN, SMS_RC_NO_MGTCLASS, kOpQueryMgtId, id))
        return rc;
    int32_t rc =
        Exec(kUpdMgt, Fixed{m.szName, SMS_CLASSNAME_LEN}, m.lDays, m.sNextMgtClassID, Fixed{old, SMS_CLASSNAME_LEN});
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    if (rc != 0)
        return SMS_DBFAIL(kOpInsMgt, rc, "UPDATE");
    // The old list has to go before the new one is written. If the class led to storage classes 3
    // and 5 and the order names 5 again, the count in InsertTransitions would find the old row and
    // refuse the order as a duplicate.
    rc = Exec(kDelTrans, id);
    // kNotFound just says that the class had no transitions so far, which is allowed.
    if (rc != 0 && rc != kNotFound)
        return SMS_DBFAIL(kOpUpdMgt, rc, "DELETE MGTTRANS");
    uint16_t c = InsertTransitions(id, m.szName, trans, n, kOpUpdMgt);
    // Three outcomes of the transition step are merged into SMS_RC_DB_ERROR after a report with
    // the original code. A repeated storage class keeps its own code, so on an update it is the
    // one fault of the list that the caller can recognise directly.
    if (c == SMS_RC_NO_STGCLASS || c == SMS_RC_REMOTE_NOT_LAST || c == SMS_RC_DB_ERROR) {
        SMS_REPORT(kOpUpdMgt, c, "Storage Class");
        return SMS_RC_DB_ERROR;
    }
    return c;
}

// Refuses in a fixed order: first a class that is the default of some collection, then one that
// objects still carry. Just when both counts are 0 are the transitions and then the class deleted.
uint16_t DeleteMgtClass(const SMS_MGTCLASS &m)
{
    int32_t id = 0;
    if (uint16_t rc = LookupId(kMgtIdByName, m.szName, SMS_CLASSNAME_LEN, SMS_RC_NO_MGTCLASS, kOpQueryMgtId, id))
        return rc;
    int32_t n = 0;
    if (uint16_t rc = CountOf(n, kOpUpdMgt, "CHECKING OBJECT TABLE", kCountDefaultOf, id))
        return rc;
    if (n > 0)
        return SMS_RC_DEFAULT_MGTCLASS;
    if (uint16_t rc = CountOf(n, kOpUpdMgt, "CHECKING OBJECT TABLE", kCountObjectsOfMgt, id))
        return rc;
    if (n > 0)
        return SMS_RC_IN_USE;
    // The transitions hold the class's id, so they are removed before the row they belong to. A
    // class without any gives kNotFound, which is no obstacle.
    int32_t rc = Exec(kDelTrans, id);
    if (rc != 0 && rc != kNotFound)
        return SMS_DBFAIL(kOpUpdMgt, rc, "DELETE MGTTRANS");
    rc = Exec(kDelMgt, id);
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdMgt, rc, "DELETE MGTCLS");
}

uint16_t InsertStgGroup(const SMS_STGGROUP &g)
{
    int32_t id = 0;
    if (uint16_t rc = BeginInsert(kOpInsGrp, kCountGrpName, Fixed{g.szName, SMS_GROUPNAME_LEN}, &kMaxGrp, id))
        return rc;
    int32_t rc = Exec(kInsGrp, id, Fixed{g.szName, SMS_GROUPNAME_LEN});
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsGrp, rc, "INSERT");
}

uint16_t UpdateStgGroup(const SMS_STGGROUP &g, const char *old)
{
    int32_t rc = Exec(kUpdGrp, Fixed{g.szName, SMS_GROUPNAME_LEN}, Fixed{old, SMS_GROUPNAME_LEN});
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdGrp, rc, "UPDATE");
}

// No count is made in advance: a group that other rows refer to is recognised by the foreign key
// error of the DELETE itself.
uint16_t DeleteStgGroup(const SMS_STGGROUP &g)
{
    int32_t rc = Exec(kDelGrp, Fixed{g.szName, SMS_GROUPNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    if (rc == kForeignKeyDelete) {
        SMS_REPORT(kOpDelGrp, rc, "DELETE");
        return SMS_RC_STILL_REFERENCED;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelGrp, rc, "DELETE");
}

// The control row's 27 values other than its id and active flag, in column order.
struct ControlValues {
    // Owns the cut copies of the texts. The bound values point into this struct, so it has to live
    // until the statement has run.
    std::string text;
    char times[SMS_DAYS_PER_WEEK][SMS_SCHEDTIME_LEN + 1];
};

template <class F>
int32_t WithControl(const SMS_CONTROL &c, F run)
{
    // The struct is local to this function and run is called before it returns, which is what
    // keeps the pointers valid. A run that stored its arguments for later use would break this.
    ControlValues v{Clip(c.szText, SMS_CTLTEXT_LEN), {}};
    for (int d = 0; d < SMS_DAYS_PER_WEEK; ++d) {
        std::string t = Clip(c.aDays[d].szTime, SMS_SCHEDTIME_LEN);
        // The copy includes the terminator. It fits, since Clip leaves at most SMS_SCHEDTIME_LEN
        // characters and each row of the array has one more.
        std::memcpy(v.times[d], t.c_str(), t.size() + 1);
    }
    auto day = [&](int d) { return Fixed{v.times[d], SMS_SCHEDTIME_LEN}; };
    // Hands over 27 values: the id, the text, 11 numbers and seven pairs of time and duration, 1 +
    // 1 + 11 + 14. Day 0 goes to the Monday columns and day 6 to the Sunday ones. A new column
    // needs a change in kInsCtl, in kUpdCtl and here, at the same position in all three.
    return run(Fixed{c.szConfigID, SMS_CONFIGID_LEN}, Fixed{v.text.c_str(), SMS_CTLTEXT_LEN}, c.sNumProcessors,
               c.lProcTimeout, c.lIsoTimeout, c.lPurgeTimeout, c.lMountTimeout, c.sPurgeInterval, c.sMigrateInterval,
               c.sDestageInterval, c.sBatchSize, c.sLimit2, c.sPercent, day(0), c.aDays[0].sDuration, day(1),
               c.aDays[1].sDuration, day(2), c.aDays[2].sDuration, day(3), c.aDays[3].sDuration, day(4),
               c.aDays[4].sDuration, day(5), c.aDays[5].sDuration, day(6), c.aDays[6].sDuration);
}

uint16_t InsertControl(const SMS_CONTROL &c)
{
    int32_t unused = 0;
    // Configurations are keyed by their text id, so no number is asked for: the null max_id makes
    // BeginInsert do nothing but look for the id.
    if (uint16_t rc = BeginInsert(kOpInsCtl, kCountCtlId, Fixed{c.szConfigID, SMS_CONFIGID_LEN}, nullptr, unused))
        return rc;
    int32_t rc = WithControl(c, [](const auto &...values) { return Exec(kInsCtl, values...); });
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsCtl, rc, "INSERT");
}

uint16_t UpdateControl(const SMS_CONTROL &c, const char *old)
{
    int32_t rc = WithControl(c, [old](const auto &...values) {
        // The old id is added behind the shared values because the WHERE clause holds the last
        // marker. It may equal the new one, in which case the row simply keeps its id.
        return Exec(kUpdCtl, values..., Fixed{old, SMS_CONFIGID_LEN});
    });
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdCtl, rc, "UPDATE");
}

uint16_t DeleteControl(const SMS_CONTROL &c)
{
    int32_t rows = 0;
    if (uint16_t rc = CountOf(rows, kOpDelCtl, "COUNT", kCountCtl))
        return rc;
    Query q(kCtlActive);
    Bind(q, Fixed{c.szConfigID, SMS_CONFIGID_LEN});
    int32_t rc = q.SelectOne();
    char active[2] = {};
    // A failure in reading the column takes the place of the query's code, so the tests below
    // cover both steps. An unknown configuration id is answered with SMS_RC_NOTHING_TO_DELETE.
    if (rc == 0)
        rc = GetText(q, 0, active, 1);
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    if (rc != 0)
        return SMS_DBFAIL(kOpDelCtl, rc, "SELECT");
    if (active[0] != 'Y' && rows <= 1)
        return SMS_RC_LAST_CONFIGURATION;
    rc = Exec(kDelCtl, Fixed{c.szConfigID, SMS_CONFIGID_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelCtl, rc, "DELETE");
}

// A patron is keyed by user id and has no number, hence the null max_id.
uint16_t InsertPatron(const SMS_LOGON &l)
{
    int32_t unused = 0;
    if (uint16_t rc = BeginInsert(kOpInsLogon, kCountPatron, Fixed{l.szUserID, SMS_SERVERNAME_LEN}, nullptr, unused))
        return rc;
    int32_t rc = Exec(kInsPatron, Fixed{l.szUserID, SMS_SERVERNAME_LEN}, Fixed{l.szPassword, SMS_PASSWORD_LEN},
                      l.lValue, l.sLibServerID);
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpInsLogon, rc, "INSERT");
}

uint16_t UpdatePatron(const SMS_LOGON &l, const char *old)
{
    int32_t rc = Exec(kUpdPatron, Fixed{l.szUserID, SMS_SERVERNAME_LEN}, Fixed{l.szPassword, SMS_PASSWORD_LEN},
                      l.lValue, l.sLibServerID, Fixed{old, SMS_SERVERNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdLogon, rc, "UPDATE");
}

uint16_t DeletePatron(const SMS_LOGON &l)
{
    int32_t rc = Exec(kDelPatron, Fixed{l.szUserID, SMS_SERVERNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdLogon, rc, "DELETE");
}

// Compares the two passwords, blank-padded to their width, in a time that does not
// depend on where they differ.
bool SamePassword(const char *given, const char *stored)
{
    char a[SMS_PASSWORD_LEN], b[SMS_PASSWORD_LEN];
    // Filling with blanks makes a short password equal to the same one read back from a padded
    // column: "AB" and "AB" followed by blanks give the same array.
    std::memset(a, ' ', sizeof a);
    std::memset(b, ' ', sizeof b);
    std::string g = Clip(given, SMS_PASSWORD_LEN), s = Clip(stored, SMS_PASSWORD_LEN);
    std::memcpy(a, g.data(), g.size());
    std::memcpy(b, s.data(), s.size());
    // Every position is visited and its difference collected; there is no early exit. 'A' against
    // 'C' is 0x41 ^ 0x43 = 0x02, which leaves diff nonzero for good, as later equal positions add
    // just 0.
    unsigned diff = 0;
    for (std::size_t i = 0; i < sizeof a; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Answers two things apart from each other: the return code says whether the table could be read,
// and result says whether a row matched. An unknown user and a wrong password both give code 0
// with result 0.
uint16_t CheckPatron(const SMS_LOGON &l, int32_t &result)
{
    result = 0;
    std::string user = kqz::sql::TrimChar(Clip(l.szUserID, SMS_SERVERNAME_LEN));
    Query q(kPatrons);
    int32_t rc = q.Open();
    if (rc != 0)
        return kqz::lbsms::Cut(rc);
    bool match = false;
    // Runs to the end of the table even after a match, so the work does not depend on where the
    // patron stands. The code that ends the loop stays in rc and is judged after the cursor is
    // closed.
    while ((rc = q.Fetch()) == 0) {
        char patron[SMS_SERVERNAME_LEN + 1] = {}, password[SMS_PASSWORD_LEN + 1] = {};
        GetText(q, 0, patron, SMS_SERVERNAME_LEN);
        GetText(q, 1, password, SMS_PASSWORD_LEN);
        // Computed before the names are compared and kept in a variable; written inside the
        // condition, the comparison would be skipped for rows with another user or after a match.
        bool same = SamePassword(l.szPassword, password);
        match = match || (user == patron && same);
        // Wipes the stored password from the local buffer before the next row is read.
        std::memset(password, 0, sizeof password);
    }
    q.Close();
    // kNotFound is the normal end of the rows. Any other code means that the table was not read to
    // its end, and then result stays 0 even if a match had been seen.
    if (rc != kNotFound)
        return kqz::lbsms::Cut(rc);
    result = match ? 1 : 0;
    return 0;
}

// Lets library servers and object servers share one set of insert, update and delete functions:
// the two tables have the same shape and differ in their statements. The members are references to
// the statements defined above, which last as long as the program.
struct ServerTable {
    const StatementText &count_name;
    const StatementText &max_id;
    const StatementText &insert;
    const StatementText &update;
    const StatementText &del;
    const char *op_insert;
    // Selects the places where the two kinds answer differently: the code for a name already in
    // use on update, and that for a row still referred to on delete.
    bool object_server;
};

const ServerTable kLibServers{kCountLibName, kMaxLib, kInsLib, kUpdLib, kDelLib, kOpInsLogon, false};
const ServerTable kObjServers{kCountObsName, kMaxObs, kInsObs, kUpdObs, kDelObs, kOpInsLogon, true};

// Works on whichever table it is handed. Each kind is numbered from its own highest id, so a
// library server and an object server may have the same id.
uint16_t InsertServer(const ServerTable &t, const SMS_SERVER &s)
{
    int32_t id = 0;
    if (uint16_t rc = BeginInsert(t.op_insert, t.count_name, Fixed{s.szName, SMS_SERVERNAME_LEN}, &t.max_id, id))
        return rc;
    int32_t rc = Exec(t.insert, id, Fixed{s.szName, SMS_SERVERNAME_LEN}, s.lValue);
    if (rc == kDuplicateKey)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(t.op_insert, rc, "INSERT");
}

uint16_t UpdateServer(const ServerTable &t, const SMS_SERVER &s, const char *old)
{
    // A library server taking a name in use is refused as a database failure would be.
    if (uint16_t rc = RenameTaken(kOpUpdColl, t.count_name, Fixed{s.szName, SMS_SERVERNAME_LEN}, old))
        return rc == SMS_RC_DUPLICATE_NAME && !t.object_server ? SMS_RC_DB_ERROR : rc;
    int32_t rc = Exec(t.update, Fixed{s.szName, SMS_SERVERNAME_LEN}, s.lValue, Fixed{old, SMS_SERVERNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    // For a library server the duplicate key falls through to the general failure below, in line
    // with the answer given above for a name already taken.
    if (rc == kDuplicateKey && t.object_server)
        return SMS_RC_DUPLICATE_NAME;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdColl, rc, "UPDATE");
}

uint16_t DeleteServer(const ServerTable &t, const SMS_SERVER &s)
{
    int32_t rc = Exec(t.del, Fixed{s.szName, SMS_SERVERNAME_LEN});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    // An object server that is still referred to gets a code of its own. For a library server the
    // same database error is reported as an ordinary failure.
    if (rc == kForeignKeyDelete && t.object_server) {
        SMS_REPORT(kOpDelColl, rc, "DELETE");
        return SMS_RC_STILL_REFERENCED;
    }
    return rc == 0 ? 0 : SMS_DBFAIL(kOpDelColl, rc, "DELETE");
}

uint16_t UpdateStager(const SMS_STAGER &s)
{
    std::string path = Clip(s.szPath, SMS_STAGEPATH_LEN);
    // The statement has no WHERE clause and writes every row of the staging table, so it suits a
    // table with a single row. The path is cut beforehand because Var has no width.
    int32_t rc = Exec(kUpdStager, s.dSize, s.dSpaceUsed, s.sPercentStart, s.sPercentStop, Var{path.c_str()});
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdStager, rc, "UPDATE");
}

uint16_t UpdateString(const SMS_STRING &s)
{
    std::string text = Clip(s.szText, SMS_STRING_LEN);
    int32_t rc = Exec(kUpdString, s.lUseCount, Var{text.c_str()});
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_UPDATE;
    return rc == 0 ? 0 : SMS_DBFAIL(kOpUpdString, rc, "UPDATE");
}

// Puts a volume into a group in four steps: find the volume's class, check that the group has this
// class, insert the pair, set the status. For volume 7 of class 3 and group 2, the pair (2, 3)
// must already exist among the group's classes before (2, 7) is written.
uint16_t AssociateGroupVolume(int16_t grp, int32_t vol)
{
    int32_t cls = 0;
    int32_t rc = SelectInt(kVolClass, cls, vol);
    if (rc == kNotFound)
        return SMS_RC_NO_VOLUME;
    if (rc != 0)
        return SMS_DBFAIL(kOpAscGrpVol, rc, "STORAGE CLASS CHECK");
    int32_t n = 0;
    if (uint16_t c = CountOf(n, kOpAscGrpVol, "COUNT", kCountGrpCls, grp, cls))
        return c;
    // The class must be associated with the group first; otherwise the group would hold a volume
    // of a class it does not have. The report names the class and not the volume.
    if (n < 1) {
        ReportInvalidClass(ClassNameOf(cls).c_str(), 0);
        return SMS_RC_NO_STGCLASS;
    }
    if (uint16_t c = CountOf(n, kOpAscGrpVol, "COUNT", kCountGrpVol, grp, vol))
        return c;
    // A pair already present is treated as if the INSERT had run into the key, so both cases share
    // one return and the status is left alone.
    rc = n > 0 ? kDuplicateKey : Exec(kInsGrpVol, grp, vol);
    if (rc == kDuplicateKey)
        return SMS_RC_ALREADY_ASSOCIATED;
    if (rc != 0)
        return SMS_DBFAIL(kOpAscGrpVol, rc, "INSERT");
    // Belongs to the same unit of work as the INSERT: if this write fails, its code is returned
    // and the association does not stand alone. UpdateVolume depends on the two agreeing.
    return WriteStatus(vol, SMS_VOL_ASSIGNED);
}

uint16_t DisassociateGroupVolume(int16_t grp, int32_t vol)
{
    int32_t n = 0;
    // Looks for objects on this volume that belong to collections of this group. Objects of other
    // groups on the same volume do not stand in the way. The volume is passed first here, as the
    // statement demands.
    if (uint16_t c = CountOf(n, kOpDisGrpVol, "SELECT", kCountGroupObjectsOnVol, vol, grp))
        return c;
    if (n > 0)
        return SMS_RC_IN_USE;
    int32_t rc = Exec(kDelGrpVol, grp, vol);
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    if (rc != 0)
        return SMS_DBFAIL(kOpDisGrpVol, rc, "DELETE");
    // Counted after the DELETE, so the pair just removed is no longer included.
    if (uint16_t c = CountOf(n, kOpDisGrpVol, "COUNT", kCountVolGroups, vol))
        return c;
    // The volume becomes unassigned when its last group is gone. In groups 1 and 2, leaving group
    // 1 gives n = 1 and keeps the status; leaving group 2 afterwards gives n = 0 and sets it to
    // unassigned.
    return n == 0 ? WriteStatus(vol, SMS_VOL_UNASSIGNED) : 0;
}

// Serves both group with class and class with device manager. The ids are bound in the order a, b
// to both statements, so the two statements of a call have to name their columns in the same
// order.
uint16_t AssociatePair(const StatementText &count, const StatementText &insert, const char *op, int16_t a, int16_t b)
{
    int32_t n = 0;
    if (uint16_t c = CountOf(n, op, "COUNT", count, a, b))
        return c;
    if (n > 0)
        return SMS_RC_ALREADY_ASSOCIATED;
    int32_t rc = Exec(insert, a, b);
    if (rc == kDuplicateKey)
        return SMS_RC_ALREADY_ASSOCIATED;
    return rc == 0 ? 0 : SMS_DBFAIL(op, rc, "INSERT");
}

// Removes the pair without asking whether anything depends on it. DisassociateGroupClass makes its
// checks before it comes here, while the pair of class and device manager is deleted directly.
uint16_t DeletePair(const StatementText &del, const char *op, int16_t a, int16_t b)
{
    int32_t rc = Exec(del, a, b);
    if (rc == kNotFound)
        return SMS_RC_NOTHING_TO_DELETE;
    return rc == 0 ? 0 : SMS_DBFAIL(op, rc, "DELETE");
}

// Refuses in steps, from the cheapest question to the widest: volumes of the class in the group,
// then transitions into the class from the group's collections, then objects of those collections
// in the class. The pair is deleted when none of them is found.
uint16_t DisassociateGroupClass(int16_t grp, int16_t cls)
{
    int32_t n = 0;
    if (uint16_t c = CountOf(n, kOpDisGrpCls, "COUNT", kCountGroupVolsOfCls, grp, cls))
        return c;
    if (n > 0) {
        std::string text = FormatNumber("%ld Volumes still assocated", n);
        ReportText(kMsgStillReferenced, PRB_SEV_ERROR, text.c_str(), kOpDisGrpCls, nullptr, __FILE__, __LINE__);
        return SMS_RC_STILL_REFERENCED;
    }
    // Returns false after reporting a failed count with its SQL code. The callers then answer with
    // SMS_RC_STGGRP_CLASS_IN_USE, so a pair whose dependants cannot be determined stays in place.
    auto count = [&](const StatementText &st, int32_t &out, bool with_class) -> bool {
        int32_t rc = with_class ? SelectInt(st, out, grp, cls) : SelectInt(st, out, grp);
        if (rc == 0)
            return true;
        std::string code = std::to_string(rc);
        ReportText(kMsgGroupClassInUse, PRB_SEV_ERROR, nullptr, kOpDisGrpCls, code.c_str(), __FILE__, __LINE__);
        return false;
    };
    int32_t first = 0, deciding = 0;
    if (!count(kCountGroupColls, first, false))
        return SMS_RC_STGGRP_CLASS_IN_USE;
    // A group without collections needs no further look: both statements below join on the group's
    // collections and could not find a row.
    if (first > 0) {
        if (!count(kCountGroupCollsTrans, deciding, true))
            return SMS_RC_STGGRP_CLASS_IN_USE;
        // A transition into the class forbids the removal even if no object has been moved yet,
        // because the collection's management class would then lead out of its group.
        // InsertCollection refuses such a collection in the first place.
        if (deciding > 0) {
            ReportText(kMsgGroupClassInUse, PRB_SEV_ERROR, "Storage group/storage class still associated", kOpDisGrpCls,
                       nullptr, __FILE__, __LINE__);
            return SMS_RC_IN_USE;
        }
        // Covers objects that lie in the class although the default management class of their
        // collection has no transition into it.
        if (!count(kCountGroupObjectsInCls, deciding, true))
            return SMS_RC_STGGRP_CLASS_IN_USE;
        if (deciding > 0)
            return SMS_RC_IN_USE;
    }
    return DeletePair(kDelGrpCls, kOpDisGrpCls, grp, cls);
}

uint16_t ProcessStatus(int16_t kind, int32_t vol, char *status)
{
    // Without a place for the answer nothing is read, and the call counts as successful.
    if (!status)
        return 0;
    if (kind == SMS_VOLSTATUS_READ) {
        Query q(kVolStatus);
        Bind(q, vol);
        int32_t rc = q.SelectOne();
        char text[2] = {};
        // The column's code replaces the query's, so one pair of tests serves both. The caller's
        // character is written after these tests and so stays unchanged on an error.
        if (rc == 0)
            rc = GetText(q, 0, text, 1);
        if (rc == kNotFound)
            return SMS_RC_NO_VOLUME;
        if (rc != 0)
            return SMS_DBFAIL(kOpVolStatus, rc, "SELECT STATUS");
        *status = text[0];
        return 0;
    }
    return 0;
}

} // namespace

extern "C" {

KQZAPI int16_t LbsQuerySMSMgtClassID(const char *pszName, int16_t *psID)
{
    return EndRead(LookupId16(kMgtIdByName, pszName, SMS_CLASSNAME_LEN, SMS_RC_NO_MGTCLASS, kOpQueryMgtId, psID));
}

KQZAPI int16_t LbsQuerySMSStgGroupID(const char *pszName, int16_t *psID)
{
    return EndRead(LookupId16(kGrpIdByName, pszName, SMS_GROUPNAME_LEN, SMS_RC_NO_STGGROUP, kOpQueryGrpId, psID));
}

KQZAPI int16_t LbsQuerySMSStgClassID(const char *pszName, int16_t *psID)
{
    return EndRead(LookupId16(kClsIdByName, pszName, SMS_CLASSNAME_LEN, SMS_RC_NO_STGCLASS, kOpQueryClsId, psID));
}

// Volume ids are handed out with 32 bits, unlike the other look-ups here, so this function does
// the work of LookupId16 itself without narrowing the id.
KQZAPI int16_t LbsQuerySMSVolumeID(const char *pszLabel, int32_t *plID)
{
    int32_t id = 0;
    uint16_t rc = LookupId(kVolIdByLabel, pszLabel, SMS_LABEL_LEN, SMS_RC_NO_VOLUME, kOpQueryVolId, id);
    if (rc == 0 && plID)
        *plID = id;
    return EndRead(rc);
}

KQZAPI int16_t LbsQuerySMSDevMgrID(const char *pszModule, int16_t *psID)
{
    return EndRead(LookupId16(kDevIdByName, pszModule, SMS_CLASSNAME_LEN, SMS_RC_NO_DEVMGR, kOpQueryDevId, psID));
}

KQZAPI int16_t LbsQuerySMSCollectionID(const char *pszName, int16_t *psID)
{
    return EndRead(LookupId16(kColIdByName, pszName, SMS_COLLNAME_LEN, SMS_RC_NO_COLLECTION, kOpQueryColId, psID));
}

// Every definition refuses a missing record as "nothing to change".
#define SMS_NEED(p, code)  \
    do {                   \
        if (!(p))          \
            return (code); \
    } while (0)

KQZAPI int16_t LbsInsertSMSCollection(const SMS_COLLECTION *pColl)
{
    // The check must stand before the call, because the argument list already dereferences the
    // pointer. The macro returns straight from this function, so no unit of work has been started
    // by then.
    SMS_NEED(pColl, SMS_RC_NO_COLLECTION);
    return EndUnit(InsertCollection(*pColl), kOpInsColl);
}

KQZAPI int16_t LbsUpdateSMSCollection(const SMS_COLLECTION *pColl, const char *pszOldName)
{
    SMS_NEED(pColl && pszOldName, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateCollection(*pColl, pszOldName), kOpUpdColl);
}

KQZAPI int16_t LbsDeleteSMSCollection(const SMS_COLLECTION *pColl)
{
    SMS_NEED(pColl, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteCollection(*pColl), kOpDelColl);
}

KQZAPI int16_t LbsInsertSMSDevMgr(const SMS_DEVMGR *pDev)
{
    SMS_NEED(pDev, SMS_RC_NO_DEVMGR);
    return EndUnit(InsertDevMgr(*pDev), kOpInsDev);
}

KQZAPI int16_t LbsUpdateSMSDevMgr(const SMS_DEVMGR *pDev, const char *pszOldModule)
{
    SMS_NEED(pDev && pszOldModule, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateDevMgr(*pDev, pszOldModule), kOpUpdDev);
}

KQZAPI int16_t LbsDeleteSMSDevMgr(const SMS_DEVMGR *pDev)
{
    SMS_NEED(pDev, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteDevMgr(*pDev), kOpDelDev);
}

KQZAPI int16_t LbsInsertSMSStgClass(const SMS_STGCLASS *pCls)
{
    SMS_NEED(pCls, SMS_RC_NO_STGCLASS);
    return EndUnit(InsertStgClass(*pCls), kOpInsCls);
}

KQZAPI int16_t LbsUpdateSMSStgClass(const SMS_STGCLASS *pCls, const char *pszOldName)
{
    SMS_NEED(pCls && pszOldName, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateStgClass(*pCls, pszOldName), kOpUpdCls);
}

KQZAPI int16_t LbsDeleteSMSStgClass(const SMS_STGCLASS *pCls)
{
    SMS_NEED(pCls, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteStgClass(*pCls), kOpDelCls);
}

KQZAPI int16_t LbsInsertSMSVolume(const SMS_VOLUME *pVol)
{
    SMS_NEED(pVol, SMS_RC_NO_VOLUME);
    return EndUnit(InsertVolume(*pVol), kOpInsVol);
}

KQZAPI int16_t LbsUpdateSMSVolume(const SMS_VOLUME *pVol, const char *pszOldLabel)
{
    SMS_NEED(pVol && pszOldLabel, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateVolume(*pVol, pszOldLabel), kOpUpdVol);
}

KQZAPI int16_t LbsDeleteSMSVolume(const SMS_VOLUME *pVol)
{
    SMS_NEED(pVol, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteVolume(*pVol), kOpDelVol);
}

// A class without transitions is ordered with cTrans equal to 0, and pTrans may then be null. A
// null pTrans with a higher count is refused by InsertTransitions, and the class row is not kept.
KQZAPI int16_t LbsInsertSMSMgtClass(const SMS_MGTCLASS *pMgt, const SMS_TRANSDEF *pTrans, uint16_t cTrans)
{
    SMS_NEED(pMgt, SMS_RC_NO_MGTCLASS);
    return EndUnit(InsertMgtClass(*pMgt, pTrans, cTrans), kOpInsMgt);
}

KQZAPI int16_t LbsUpdateSMSMgtClass(const SMS_MGTCLASS *pMgt, const char *pszOldName, const SMS_TRANSDEF *pTrans,
                                    uint16_t cTrans)
{
    // An order with cTrans equal to 0 is valid and leaves the class without transitions, since the
    // previous list is deleted in any case. Callers who want to keep the list have to send it
    // again in full.
    SMS_NEED(pMgt && pszOldName, SMS_RC_NO_MGTCLASS);
    return EndUnit(UpdateMgtClass(*pMgt, pszOldName, pTrans, cTrans), kOpUpdMgt);
}

KQZAPI int16_t LbsDeleteSMSMgtClass(const SMS_MGTCLASS *pMgt)
{
    SMS_NEED(pMgt, SMS_RC_NO_MGTCLASS);
    return EndUnit(DeleteMgtClass(*pMgt), kOpUpdMgt);
}

KQZAPI int16_t LbsInsertSMSStgGroup(const SMS_STGGROUP *pGrp)
{
    SMS_NEED(pGrp, SMS_RC_NO_STGGROUP);
    return EndUnit(InsertStgGroup(*pGrp), kOpInsGrp);
}

KQZAPI int16_t LbsUpdateSMSStgGroup(const SMS_STGGROUP *pGrp, const char *pszOldName)
{
    SMS_NEED(pGrp && pszOldName, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateStgGroup(*pGrp, pszOldName), kOpUpdGrp);
}

KQZAPI int16_t LbsDeleteSMSStgGroup(const SMS_STGGROUP *pGrp)
{
    SMS_NEED(pGrp, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteStgGroup(*pGrp), kOpDelGrp);
}

KQZAPI int16_t LbsInsertSMSControl(const SMS_CONTROL *pCtl)
{
    SMS_NEED(pCtl, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(InsertControl(*pCtl), kOpInsCtl);
}

KQZAPI int16_t LbsUpdateSMSControl(const SMS_CONTROL *pCtl, const char *pszOldConfigID)
{
    SMS_NEED(pCtl && pszOldConfigID, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateControl(*pCtl, pszOldConfigID), kOpUpdCtl);
}

KQZAPI int16_t LbsDeleteSMSControl(const SMS_CONTROL *pCtl)
{
    SMS_NEED(pCtl, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteControl(*pCtl), kOpDelCtl);
}

KQZAPI int16_t LbsInsertLibPatron(const SMS_LOGON *pLogon)
{
    SMS_NEED(pLogon, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(InsertPatron(*pLogon), kOpInsLogon);
}

KQZAPI int16_t LbsUpdateLibPatron(const SMS_LOGON *pLogon, const char *pszOldUserID)
{
    SMS_NEED(pLogon && pszOldUserID, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdatePatron(*pLogon, pszOldUserID), kOpUpdLogon);
}

KQZAPI int16_t LbsDeleteLibPatron(const SMS_LOGON *pLogon)
{
    SMS_NEED(pLogon, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeletePatron(*pLogon), kOpUpdLogon);
}

KQZAPI int16_t LbsCheckLibPatron(const SMS_LOGON *pLogon, int32_t *plResult)
{
    int32_t result = 0;
    // A missing record is answered like a failed logon, with result 0 and no error, and the table
    // is not read.
    uint16_t rc = pLogon ? CheckPatron(*pLogon, result) : 0;
    // Written on failure too, where it is 0, so a caller that overlooks the return code does not
    // act on an old value.
    if (plResult)
        *plResult = result;
    return EndRead(rc);
}

KQZAPI int16_t LbsInsertLibServer(const SMS_SERVER *pSrv)
{
    SMS_NEED(pSrv, SMS_RC_NO_LIBSERVER);
    // The table argument is the one difference from LbsInsertObjServer apart from the code for a
    // null record; the same holds for the update and delete pairs below.
    return EndUnit(InsertServer(kLibServers, *pSrv), kOpInsLogon);
}

KQZAPI int16_t LbsUpdateLibServer(const SMS_SERVER *pSrv, const char *pszOldName)
{
    SMS_NEED(pSrv && pszOldName, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateServer(kLibServers, *pSrv, pszOldName), kOpUpdColl);
}

KQZAPI int16_t LbsDeleteLibServer(const SMS_SERVER *pSrv)
{
    SMS_NEED(pSrv, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteServer(kLibServers, *pSrv), kOpDelColl);
}

KQZAPI int16_t LbsInsertObjServer(const SMS_SERVER *pSrv)
{
    SMS_NEED(pSrv, SMS_RC_NO_OBJSERVER);
    return EndUnit(InsertServer(kObjServers, *pSrv), kOpInsLogon);
}

KQZAPI int16_t LbsUpdateObjServer(const SMS_SERVER *pSrv, const char *pszOldName)
{
    SMS_NEED(pSrv && pszOldName, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateServer(kObjServers, *pSrv, pszOldName), kOpUpdColl);
}

KQZAPI int16_t LbsDeleteObjServer(const SMS_SERVER *pSrv)
{
    SMS_NEED(pSrv, SMS_RC_NOTHING_TO_DELETE);
    return EndUnit(DeleteServer(kObjServers, *pSrv), kOpDelColl);
}

KQZAPI int16_t LbsUpdateSMSStager(const SMS_STAGER *pStager)
{
    SMS_NEED(pStager, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateStager(*pStager), kOpUpdStager);
}

KQZAPI int16_t LbsUpdateSMSString(const SMS_STRING *pString)
{
    SMS_NEED(pString, SMS_RC_NOTHING_TO_UPDATE);
    return EndUnit(UpdateString(*pString), kOpUpdString);
}

KQZAPI int16_t LbsAssociateStgGrpVolume(int16_t sStgGroupID, int32_t lVolumeID)
{
    // The new row and the volume's status are ended as one unit here, which is why neither
    // AssociateGroupVolume nor WriteStatus may end a unit on its own.
    return EndUnit(AssociateGroupVolume(sStgGroupID, lVolumeID), kOpAscGrpVol);
}

KQZAPI int16_t LbsDisassociateStgGrpVolume(int16_t sStgGroupID, int32_t lVolumeID)
{
    return EndUnit(DisassociateGroupVolume(sStgGroupID, lVolumeID), kOpDisGrpVol);
}

KQZAPI int16_t LbsAssociateStgGrpStgCls(int16_t sStgGroupID, int16_t sStgClassID)
{
    // The count and the insert statement must belong to the same table, and the group comes first
    // in both. The group's existence is not checked beforehand.
    return EndUnit(AssociatePair(kCountGrpCls, kInsGrpCls, kOpAscGrpCls, sStgGroupID, sStgClassID), kOpAscGrpCls);
}

KQZAPI int16_t LbsDisassociateStgGrpStgCls(int16_t sStgGroupID, int16_t sStgClassID)
{
    return EndUnit(DisassociateGroupClass(sStgGroupID, sStgClassID), kOpDisGrpCls);
}

KQZAPI int16_t LbsAssociateStgClsDevice(int16_t sStgClassID, int16_t sDevMgrID)
{
    // Uses the same helper as the group and class pair, with the storage class now in first place
    // and the device manager in second.
    return EndUnit(AssociatePair(kCountClsDev, kInsClsDev, kOpAscClsDev, sStgClassID, sDevMgrID), kOpAscClsDev);
}

KQZAPI int16_t LbsDisassociateStgClsDevice(int16_t sStgClassID, int16_t sDevMgrID)
{
    return EndUnit(DeletePair(kDelClsDev, kOpDisClsDev, sStgClassID, sDevMgrID), kOpDisClsDev);
}

KQZAPI int16_t LbsValidateVolumeAssigned(int32_t lVolumeID, int16_t)
{
    // Passes on the threefold answer of ValidateAssigned: 1 for assigned, 0 for not assigned,
    // another value for a failure. The second argument has no influence on it.
    return ValidateAssigned(lVolumeID);
}

KQZAPI int16_t LbsProcessVolumeStatus(int16_t sKind, int32_t lVolumeID, char *pchStatus)
{
    // Writing changes the database and is therefore ended as a unit of its own, unlike the
    // internal WriteStatus calls of the association functions. A null pointer gives no status to
    // write, so nothing is done and 0 is returned.
    if (sKind == SMS_VOLSTATUS_WRITE)
        return pchStatus ? EndUnit(WriteStatus(lVolumeID, *pchStatus), kOpVolStatus) : 0;
    // Gets every kind except write. ProcessStatus reads the status for SMS_VOLSTATUS_READ and
    // answers 0 for an unknown kind without touching the character.
    return ProcessStatus(sKind, lVolumeID, pchStatus);
}

} // extern "C"
