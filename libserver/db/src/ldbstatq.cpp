/*
 * The statements of the built-in static queries: one fixed text per query
 * number and variant, each the cursor of its own prepared statement, so a
 * query's open, fetches and close never meet another query's. Values only
 * ever reach the database bound; no text is built at run time.
 *
 * The selection follows the parameter names: a named value selects rows whose
 * column of that name has it, a lowest and highest value a range; rows come
 * in key order (the limited queries count their distinct keys on it). The
 * catalogue's attributes, index classes and views (2, 3, 4) start at their
 * number instead: a client's logon reads the whole catalogue from number 1 up,
 * and a caller after one of them takes the first row.
 * Columns the catalogue does not keep (storage classes of a part, a
 * patron's password) are selected as constants: blanks and zeros.
 */
#include "kqz/ascii.h"
#include "kqzldb.h"
#include "ldbexec.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kqz::ldb;

namespace {

// Runs a catalogue query picked by number and variant, and lists the indexes of a class's
// attribute table. LdbStaticQueryCursor gets the text from Find; action 1 binds and opens, 2
// fetches one row into the caller's descriptor and 3 closes. The cursor outlasts the call, so the
// caller must pass the same number and variant from open to close. LdbFetchClassIndex takes the
// same three actions over the database's own catalogue. The macros are pieces of SQL joined at
// compile time, and a column's place in them is its place in the row.
#define KQZ_ITEM_COLS                                                                                            \
    "i.ITEMID, i.CONTAINER, i.SEMTYPE, i.ACCESSLISTCODE, i.OWNERUSERID, i.INDXCLASCODE, i.SECURITY, i.CREATED, " \
    "i.CHANGED, i.WIPSTATUS, i.USERTS, i.USERFLAGS, i.ITEMFLAGS, i.ITEMNAME"
// Queries 27, 53 and 62 share this list and must name QDTPARTS as p. Query 10 has a list of its
// own, with constants in it and with names in place of the server and collection codes, so its
// rows need another layout.
#define KQZ_PART_COLS                                                                                \
    "p.ITEMID, p.REPTYPE, p.PARTNUM, p.PARTLEN, p.VERSIONNUM, p.CREATED, p.CHANGED, p.OBJSERVCODE, " \
    "p.SMSCOLLCODE, p.PARTFLAGS, p.CONTENTCLASS, p.PARTLOC, p.AFFILIATIONS, p.PARTSEQNUMBER, p.PARTDESCR"
// Query 80 puts the child's SEMTYPE and ITEMNAME after these columns, and query 30 spells out that
// same longer row by hand. A column added here would move the last two in 80 but not in 30.
#define KQZ_LINK_COLS "l.PARENTITEMID, l.CHILDITEMID, l.LINKITEMID, l.LINKKIND, l.CHANGED, l.PARENTLOC, l.CHILDLOC"
// Shared by the four variants of 20 and by 42, so one row layout serves them all. Each of these
// texts has to name QDTEVENTS as e.
#define KQZ_EVENT_COLS                                                                              \
    "e.SESSIONTS, e.EVENTCODE, e.CREATED, e.USERID, e.ITEMID, e.REPTYPE, e.PARTNUM, e.VERSIONNUM, " \
    "e.UNITOFMEASR, e.MEASURE, e.LOCATION, e.EVENTDATA"
#define KQZ_OS_COLS                                                                                      \
    "o.OBJSERVCODE, o.OBJSERVNAME, o.SYSID, o.TXNNAME, o.HLQNAME, o.USERID, o.CHANGED, o.OBJSERVFLAGS, " \
    "o.CONNTYPE, o.PORT, o.INETADDR"
// All of these come from c. The join to QDTOBJECTSERVER in 7 and 8 only turns the server's name
// into its code, and 9, which lists the collections of all servers, does without it.
#define KQZ_COLL_COLS "c.OBJSERVCODE, c.SMSCOLLCODE, c.USERID, c.CHANGED, c.SMSCOLLNAME"
#define KQZ_SUSP_COLS                                                                                \
    "s.ITEMID, s.INDEXCLASSCODE, s.SUSPENSIONTYPE, s.RELEASETYPE, s.AWAITINGCLASSCODE, s.NEXTWBID, " \
    "s.ENTEREDSUSPEND, s.EXPIRES, s.ENTEREDSUSPEND"
// Used by the variants of 19 and by 63. Query 63 brings its own FROM, because it finds the items
// by name and has no range of creation times.
#define KQZ_SLIP_COLS "w.ITEMID, w.USERNAME, w.GROUPID, w.CREATED, w.EXPIRES"
// Queries 12, 66 and 67 give this row. Query 82 reads the same table but starts with PRIVCODE and
// has PRIVILEGE ahead of PRIVDESCR, so a layout made for one does not fit the other.
#define KQZ_PRIV_COLS "r.PRIVNAME, r.PRIVDESCR, r.PRIVILEGE"
// The patron columns: its name, a blank password, its set's name, its default
// list's item id, the name of the patron that owns its new items (not of the
// one that defined it), its securities and default storage.
#define KQZ_PATRON_COLS                                                                                      \
    "u.USERNAME, '', COALESCE(r.PRIVNAME, ''), COALESCE(a.ACCESSLISTITEMID, ''), COALESCE(m.USERNAME, ''), " \
    "u.SECURITY, u.DFLTITEMSECURITY, COALESCE(o.OBJSERVNAME, ''), COALESCE(c.SMSCOLLNAME, '')"
// TYPEOFUSER of a user and of a group.
#define KQZ_PATRON_USER  "0"
// This is SQL text, pasted between the string literals of query 68 as its counterpart is in 72. It
// has to stay a quoted literal, since an integer constant would not join with its neighbours.
#define KQZ_PATRON_GROUP "1"
// The joins are outer ones, so a patron without a privilege set, default list, item owner, server
// or collection still gives a row, with the blanks that COALESCE supplies. QDTPATRONS occurs
// twice: u is the patron listed, m the owner of its new items. The collection is matched on the
// server code as well as its own code, so that an equal code under another server adds no second
// row.
#define KQZ_PATRON_FROM                                                           \
    " FROM QDTPATRONS u LEFT JOIN QDTPRIVILEGES r ON r.PRIVCODE = u.USERPRIVCODE" \
    " LEFT JOIN QDTACCESSCODES a ON a.ACCESSLISTCODE = u.DFLTACCLISTCODE"         \
    " LEFT JOIN QDTPATRONS m ON m.USERID = u.DFLTITEMOWNER"                       \
    " LEFT JOIN QDTOBJECTSERVER o ON o.OBJSERVCODE = u.DFLTOBJSERVCODE"           \
    " LEFT JOIN QDTCOLLNAME c ON c.OBJSERVCODE = u.DFLTOBJSERVCODE AND c.SMSCOLLCODE = u.DFLTCOLLCODE"
// Both names fall back to blanks, so a blank here means that the entry's patron or privilege set
// was not found, not that the entry is missing.
#define KQZ_ACL_COLS "l.ACCESSLISTCODE, l.USERKIND, COALESCE(u.USERNAME, ''), COALESCE(r.PRIVNAME, '')"
// There is no WHERE in this piece: 76 adds only its order, 77 its condition first. Query 81 joins
// QDTPRIVILEGES with an inner join and so drops an entry whose set is not found, which 76 and 77
// keep.
#define KQZ_ACL_FROM                                                      \
    " FROM QDTACCESSLIST l LEFT JOIN QDTPATRONS u ON u.USERID = l.USERID" \
    " LEFT JOIN QDTPRIVILEGES r ON r.PRIVCODE = l.PRIVCODE"
// The descriptions are joined without a condition on SEQNUM, so a list with two description rows
// comes back twice, in SEQNUM order, and one without a description comes back once with a blank
// text.
#define KQZ_NAMEDESC_COLS "i.ITEMNAME, COALESCE(d.ITEMDESCR, ''), i.ACCESSLISTCODE"
// The access lists: items of the semantic type bound first whose access list
// is the one their own id names. The top folder shares that type but is
// guarded by another item's list; work baskets, work flows and documents
// are of other types.
#define KQZ_NAMEDESC_FROM                                                                   \
    " FROM QDTITEMS i JOIN QDTACCESSCODES a ON a.ACCESSLISTCODE = i.ACCESSLISTCODE"         \
    " AND a.ACCESSLISTITEMID = i.ITEMID LEFT JOIN QDTDESCRIPTIONS d ON d.ITEMID = i.ITEMID" \
    " WHERE i.SEMTYPE = ?"
// Queries 4 and 29 give the same row and differ only in what they start from and sort by: the
// view's number in 4, its class in 29.
#define KQZ_VIEW_COLS                                                                        \
    "v.VIEWID, v.CLASSID, COALESCE(k.KEYWORDSTRING, ''), COALESCE(a.ACCESSLISTITEMID, ''), " \
    "v.DLLSTATUS, v.VIEWFLAGS"
// The first question mark of 4 and 29 is in here, so the language is value 1 and the starting
// number value 2. The language is tested in the join and not in WHERE; a view with no keyword in
// that language thus keeps its row and gets a blank name. QDTNLSKEYWORDS holds names of several
// kinds, and KEYWORDCLASSFI tells them apart: 1 goes with attributes, 2 with classes, 3 with views
// and 4 with properties.
#define KQZ_VIEW_FROM                                                                                     \
    " FROM QDTVIEWDEFS v LEFT JOIN QDTNLSKEYWORDS k ON k.KEYWORDCLASSFI = 3 AND k.KEYWORDCODE = v.VIEWID" \
    " AND k.LANGUAGECODE = ? LEFT JOIN QDTACCESSCODES a ON a.ACCESSLISTCODE = v.ACCESSLISTCODE"
// Goes between the FROM part and the WHERE of queries 2, 13 and 14, which makes the language value
// 1 and the starting number value 2 there. It expects QDTATTRDEFS under the alias a. The view and
// class queries use a for QDTACCESSCODES, so this piece cannot be pasted into them as it stands.
#define KQZ_ATTR_NAME                                                                       \
    " LEFT JOIN QDTNLSKEYWORDS k ON k.KEYWORDCLASSFI = 1 AND k.KEYWORDCODE = a.ATTRIBUTEID" \
    " AND k.LANGUAGECODE = ?"
// Unlike the other column lists this one ends with its own FROM and join, and the two variants of
// 18 add just a WHERE or an ORDER BY. A new column therefore goes ahead of the FROM inside the
// macro and cannot be added by a query. The join is an outer one, so a configuration whose access
// list is not found is still listed.
#define KQZ_CNTL_COLS                                                                                           \
    "c.CONFIGID, c.TABLEPREFIX, c.LANGUAGECODE, c.COLUMNLIMIT, c.ROWLIMIT, c.TOMBSTONEREQ, c.CHECKOUTMIN, "     \
    "c.CHECKOUTMAX, c.MAXFAILEDLOGONS, c.PASSWORDDURATION, c.OWNERENABLED, c.PUBACCESSENABLED, "                \
    "c.ACCESSLISTCHOICE, COALESCE(a.ACCESSLISTITEMID, ''), c.SMSCHOICE, c.MAXVERSIONS, c.ALLOWDYNQUERY, "       \
    "c.DLLTHRESHOLD, c.QUERYTHRESHOLD, c.CHECKTESSAL, c.ITEMREFERENCEFLAG, c.LIBCODEPAGE, c.CLIENTTIMEOUT, "    \
    "c.OBJSERVTIMEOUT, c.PROCESSMAX, c.USERID, c.CREATED, c.CACHETABLEFLAGS, c.RESTRICTLOGONS, c.CONTROLFLAGS " \
    "FROM QDTCNTL c LEFT JOIN QDTACCESSCODES a ON a.ACCESSLISTCODE = c.ACCESSLISTITEMID"
// Ends inside a WHERE, so a variant of 19 goes on with AND or directly with ORDER BY. The range of
// creation times, both ends included, is values 1 and 2; patron, group and item follow in that
// order, less those that the variant leaves open. Variant 5 is 1 + 4, any patron and any item, and
// so takes three values: the two times and the group.
#define KQZ_SLIP_FROM " FROM QDTCHECKEDOUT w WHERE w.CREATED BETWEEN ? AND ?"

// One entry of the table that Find searches. Query and variant together are the key, and a pair
// must not occur twice, because the first match is taken. The entries are never copied or moved
// after start-up, so a pointer to text stays good while the process runs.
struct Text {
    int16_t query;
    int16_t variant;
    StatementText text;
};

// Variants: 18 has two (a range of configuration ids, every row); 19 one per
// choice of "any" among its patron (1), group (2) and item (4); 20 one per
// open end of its item range (1 no lowest, 2 no highest).
const Text kTexts[] = {
    {1, 0, StatementText("SELECT " KQZ_ITEM_COLS " FROM QDTITEMS i WHERE i.ITEMNAME = ? ORDER BY i.ITEMID")},
    {2, 0,
     StatementText("SELECT a.ATTRIBUTEID, a.SQLTYPE, a.MINIMUMSIZE, a.MAXIMUMSIZE, a.USERFLAGS, "
                   "COALESCE(k.KEYWORDSTRING, '') FROM QDTATTRDEFS a" KQZ_ATTR_NAME
                   " WHERE a.ATTRIBUTEID >= ? ORDER BY a.ATTRIBUTEID")},
    {3, 0,
     StatementText("SELECT d.CLASSID, d.PARENTCLASSID, d.CLASSFLAGS, d.DLLSTATUS, COALESCE(k.KEYWORDSTRING, ''), "
                   "COALESCE(a.ACCESSLISTITEMID, ''), COALESCE(o.OBJSERVNAME, ''), COALESCE(c.SMSCOLLNAME, ''), "
                   "d.DFLTMAXVERSIONS, COALESCE(u.USERNAME, ''), d.CREATED FROM QDTCLASSDEFS d "
                   "LEFT JOIN QDTNLSKEYWORDS k ON k.KEYWORDCLASSFI = 2 AND k.KEYWORDCODE = d.CLASSID "
                   "AND k.LANGUAGECODE = ? LEFT JOIN QDTACCESSCODES a ON a.ACCESSLISTCODE = d.DFLTACCLISTCODE "
                   "LEFT JOIN QDTOBJECTSERVER o ON o.OBJSERVCODE = d.DFLTOBJSERVCODE "
                   "LEFT JOIN QDTCOLLNAME c ON c.OBJSERVCODE = d.DFLTOBJSERVCODE AND c.SMSCOLLCODE = d.DFLTCOLLCODE "
                   "LEFT JOIN QDTPATRONS u ON u.USERID = d.USERID WHERE d.CLASSID >= ? ORDER BY d.CLASSID")},
    {4, 0, StatementText("SELECT " KQZ_VIEW_COLS KQZ_VIEW_FROM " WHERE v.VIEWID >= ? ORDER BY v.VIEWID")},
    {5, 0, StatementText("SELECT " KQZ_OS_COLS " FROM QDTOBJECTSERVER o WHERE o.OBJSERVNAME = ?")},
    {6, 0, StatementText("SELECT " KQZ_OS_COLS " FROM QDTOBJECTSERVER o ORDER BY o.OBJSERVCODE")},
    {7, 0,
     StatementText("SELECT " KQZ_COLL_COLS " FROM QDTCOLLNAME c JOIN QDTOBJECTSERVER o ON o.OBJSERVCODE = "
                   "c.OBJSERVCODE WHERE o.OBJSERVNAME = ? AND c.SMSCOLLNAME = ?")},
    {8, 0,
     StatementText("SELECT " KQZ_COLL_COLS " FROM QDTCOLLNAME c JOIN QDTOBJECTSERVER o ON o.OBJSERVCODE = "
                   "c.OBJSERVCODE WHERE o.OBJSERVNAME = ? ORDER BY c.SMSCOLLCODE")},
    {9, 0, StatementText("SELECT " KQZ_COLL_COLS " FROM QDTCOLLNAME c ORDER BY c.OBJSERVCODE, c.SMSCOLLCODE")},
    {10, 0,
     StatementText("SELECT p.ITEMID, p.REPTYPE, p.PARTNUM, p.PARTLEN, p.VERSIONNUM, p.CREATED, p.CHANGED, "
                   "p.CONTENTCLASS, '', '', '', 0, 0, 0, 0, '', '', '', '', COALESCE(o.OBJSERVNAME, ''), "
                   "COALESCE(c.SMSCOLLNAME, '') FROM QDTPARTS p "
                   "LEFT JOIN QDTOBJECTSERVER o ON o.OBJSERVCODE = p.OBJSERVCODE "
                   "LEFT JOIN QDTCOLLNAME c ON c.OBJSERVCODE = p.OBJSERVCODE AND c.SMSCOLLCODE = p.SMSCOLLCODE "
                   "WHERE p.ITEMID = ? AND p.REPTYPE = ? AND p.PARTNUM = ?")},
    {12, 0,
     StatementText("SELECT " KQZ_PRIV_COLS " FROM QDTPATRONS u JOIN QDTPRIVILEGES r ON r.PRIVCODE = "
                   "u.USERPRIVCODE WHERE u.USERNAME = ?")},
    {13, 0,
     StatementText("SELECT ca.CLASSID, ca.SEQUENCENUM, ca.ATTRIBUTEID, ca.ATTRFLAGS, a.SQLTYPE, a.MINIMUMSIZE, "
                   "a.MAXIMUMSIZE, a.USERFLAGS, COALESCE(k.KEYWORDSTRING, '') FROM QDTCLASSATTRS ca "
                   "JOIN QDTATTRDEFS a ON a.ATTRIBUTEID = ca.ATTRIBUTEID" KQZ_ATTR_NAME
                   " WHERE ca.CLASSID >= ? ORDER BY ca.CLASSID, ca.SEQUENCENUM, ca.ATTRIBUTEID")},
    {14, 0,
     StatementText(
         "SELECT va.VIEWID, v.CLASSID, va.SEQUENCENUM, va.ATTRIBUTEID, a.SQLTYPE, a.MINIMUMSIZE, "
         "a.MAXIMUMSIZE, a.USERFLAGS, va.VIEWATTRFLAGS, COALESCE(ca.ATTRFLAGS, 0), "
         "COALESCE(k.KEYWORDSTRING, '') FROM QDTVIEWATTRS va JOIN QDTVIEWDEFS v ON v.VIEWID = va.VIEWID "
         "JOIN QDTATTRDEFS a ON a.ATTRIBUTEID = va.ATTRIBUTEID "
         "LEFT JOIN QDTCLASSATTRS ca ON ca.CLASSID = v.CLASSID AND ca.ATTRIBUTEID = va.ATTRIBUTEID" KQZ_ATTR_NAME
         " WHERE va.VIEWID >= ? ORDER BY va.VIEWID, va.SEQUENCENUM, va.ATTRIBUTEID")},
    {15, 0, StatementText("SELECT LANGUAGECODE, LANGUAGENAME FROM QDTNLSLANGUAGES ORDER BY LANGUAGECODE")},
    {16, 0,
     StatementText("SELECT LANGUAGECODE, KEYWORDCLASSFI, KEYWORDCODE, KEYWORDSTRING FROM QDTNLSKEYWORDS "
                   "WHERE LANGUAGECODE BETWEEN ? AND ? AND KEYWORDCLASSFI BETWEEN ? AND ? "
                   "AND KEYWORDCODE BETWEEN ? AND ? ORDER BY LANGUAGECODE, KEYWORDCLASSFI, KEYWORDCODE")},
    // The suspensions whose time has come, for the check that releases them: one
    // still running, or waiting for an item of a class only, stays held.
    {17, 0,
     StatementText("SELECT ITEMID, NEXTWBID FROM QDTWIPSUSPITEMS WHERE ITEMID >= ? AND EXPIRES <= CURRENT TIMESTAMP "
                   "ORDER BY ITEMID, NEXTWBID")},
    {18, 0, StatementText("SELECT " KQZ_CNTL_COLS " WHERE c.CONFIGID BETWEEN ? AND ? ORDER BY c.CONFIGID")},
    {18, 1, StatementText("SELECT " KQZ_CNTL_COLS " ORDER BY c.CONFIGID")},
    {19, 0,
     StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM
                   " AND w.USERNAME = ? AND w.GROUPID = ? AND w.ITEMID = ? ORDER BY w.ITEMID")},
    {19, 1,
     StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " AND w.GROUPID = ? AND w.ITEMID = ? ORDER BY w.ITEMID")},
    {19, 2,
     StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " AND w.USERNAME = ? AND w.ITEMID = ? ORDER BY w.ITEMID")},
    {19, 3, StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " AND w.ITEMID = ? ORDER BY w.ITEMID")},
    {19, 4,
     StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " AND w.USERNAME = ? AND w.GROUPID = ? ORDER BY w.ITEMID")},
    {19, 5, StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " AND w.GROUPID = ? ORDER BY w.ITEMID")},
    {19, 6, StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " AND w.USERNAME = ? ORDER BY w.ITEMID")},
    {19, 7, StatementText("SELECT " KQZ_SLIP_COLS KQZ_SLIP_FROM " ORDER BY w.ITEMID")},
    {20, 0,
     StatementText("SELECT " KQZ_EVENT_COLS " FROM QDTEVENTS e WHERE e.EVENTCODE BETWEEN ? AND ? AND e.ITEMID "
                   "BETWEEN ? AND ? AND e.CREATED BETWEEN ? AND ? ORDER BY e.ITEMID, e.CREATED")},
    {20, 1,
     StatementText("SELECT " KQZ_EVENT_COLS " FROM QDTEVENTS e WHERE e.EVENTCODE BETWEEN ? AND ? AND e.ITEMID "
                   "<= ? AND e.CREATED BETWEEN ? AND ? ORDER BY e.ITEMID, e.CREATED")},
    {20, 2,
     StatementText("SELECT " KQZ_EVENT_COLS " FROM QDTEVENTS e WHERE e.EVENTCODE BETWEEN ? AND ? AND e.ITEMID "
                   ">= ? AND e.CREATED BETWEEN ? AND ? ORDER BY e.ITEMID, e.CREATED")},
    {20, 3,
     StatementText("SELECT " KQZ_EVENT_COLS " FROM QDTEVENTS e WHERE e.EVENTCODE BETWEEN ? AND ? "
                   "AND e.CREATED BETWEEN ? AND ? ORDER BY e.ITEMID, e.CREATED")},
    {21, 0, StatementText("SELECT " KQZ_ITEM_COLS " FROM QDTITEMS i WHERE i.ITEMID = ?")},
    {22, 0,
     StatementText("SELECT i.ITEMID, l.ACCESSLISTCODE, l.USERID, l.USERKIND, l.PRIVCODE FROM QDTITEMS i "
                   "JOIN QDTACCESSLIST l ON l.ACCESSLISTCODE = i.ACCESSLISTCODE WHERE i.ITEMID = ? "
                   "ORDER BY l.USERKIND, l.USERID")},
    {23, 0,
     StatementText("SELECT " KQZ_LINK_COLS " FROM QDTLINKS l WHERE l.PARENTITEMID = ? OR l.CHILDITEMID = ? "
                   "ORDER BY l.PARENTITEMID, l.CHILDITEMID, l.LINKITEMID")},
    {24, 0,
     StatementText("SELECT p.ITEMID, COALESCE(k.KEYWORDSTRING, ''), p.CHANGED, p.VALUE FROM QDTPROPERTIES p "
                   "LEFT JOIN QDTNLSKEYWORDS k ON k.KEYWORDCLASSFI = 4 AND k.KEYWORDCODE = p.PROPERTY "
                   "AND k.LANGUAGECODE = ? WHERE p.ITEMID = ? ORDER BY p.PROPERTY, p.VALUE")},
    {25, 0,
     StatementText("SELECT ITEMID, SEQNUM, CHANGED, ITEMDESCR FROM QDTDESCRIPTIONS WHERE ITEMID = ? ORDER BY SEQNUM")},
    {26, 0,
     StatementText("SELECT ITEMID, USERID, CHANGED, NAME, DIRECTORY FROM QDTNAMES WHERE ITEMID = ? "
                   "ORDER BY USERID, DIRECTORY, NAME")},
    {27, 0, StatementText("SELECT " KQZ_PART_COLS " FROM QDTPARTS p WHERE p.ITEMID = ? ORDER BY p.REPTYPE, p.PARTNUM")},
    {28, 0,
     StatementText("SELECT EVENTCODE, CREATED, MEASURE, EVENTDATA, LOCATION FROM QDTEVENTS WHERE EVENTCODE = ? "
                   "AND LOCATION = ? ORDER BY CREATED")},
    {29, 0, StatementText("SELECT " KQZ_VIEW_COLS KQZ_VIEW_FROM " WHERE v.CLASSID >= ? ORDER BY v.CLASSID, v.VIEWID")},
    {30, 0,
     StatementText("SELECT l.PARENTITEMID, l.CHILDITEMID, l.LINKITEMID, l.LINKKIND, l.CHANGED, l.PARENTLOC, "
                   "l.CHILDLOC, c.SEMTYPE, c.ITEMNAME FROM QDTLINKS l JOIN QDTITEMS p ON p.ITEMID = l.PARENTITEMID "
                   "JOIN QDTITEMS c ON c.ITEMID = l.CHILDITEMID WHERE p.ITEMNAME = ? "
                   "ORDER BY l.PARENTITEMID, l.CHILDITEMID, l.LINKITEMID")},
    {32, 0,
     StatementText("SELECT WORKFLOWID, ITEMID, BASEPRIORITY, CURRENTPRIORITY, ENTEREDWB, WIPSTATUS FROM QDTWIPITEMS "
                   "WHERE WORKBASKETID = ? ORDER BY WORKBASKETORDER, ITEMID")},
    {35, 0,
     StatementText("SELECT " KQZ_LINK_COLS " FROM QDTLINKS l WHERE l.PARENTITEMID = ? "
                   "ORDER BY l.CHILDITEMID, l.LINKITEMID")},
    {36, 0,
     StatementText("SELECT " KQZ_LINK_COLS " FROM QDTLINKS l WHERE l.CHILDITEMID = ? "
                   "ORDER BY l.PARENTITEMID, l.LINKITEMID")},
    {37, 0,
     StatementText("SELECT WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, INDEXCLASSCODE, "
                   "BASEPRIORITY, CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF, ENTEREDWF FROM QDTWIPITEMS "
                   "WHERE ITEMID = ?")},
    {38, 0,
     StatementText("SELECT CHILDITEMID, LINKITEMID FROM QDTLINKS WHERE PARENTITEMID = ? "
                   "ORDER BY CHILDITEMID, LINKITEMID")},
    {39, 0,
     StatementText("SELECT CHILDITEMID FROM QDTLINKS WHERE PARENTITEMID = ? AND LINKITEMID = ? ORDER BY CHILDITEMID")},
    {40, 0, StatementText("SELECT ITEMNAME FROM QDTITEMS WHERE ITEMID = ?")},
    {42, 0, StatementText("SELECT " KQZ_EVENT_COLS " FROM QDTEVENTS e WHERE e.ITEMID = ? ORDER BY e.CREATED")},
    {43, 0, StatementText("SELECT ITEMID, WIPSTATUS FROM QDTITEMS WHERE ITEMID = ?")},
    {45, 0, StatementText("SELECT PASSWDCHNGDT FROM QDTPATRONS WHERE USERNAME = ?")},
    {46, 0, StatementText("SELECT ITEMNAME, ITEMID, ACCESSLISTCODE FROM QDTITEMS ORDER BY ITEMID")},
    {47, 0,
     StatementText("SELECT PARENTITEMID, CHILDITEMID, LINKITEMID FROM QDTLINKS "
                   "ORDER BY PARENTITEMID, CHILDITEMID, LINKITEMID")},
    {51, 0,
     StatementText("SELECT " KQZ_SUSP_COLS " FROM QDTWIPSUSPITEMS s WHERE s.ITEMID = ? ORDER BY s.AWAITINGCLASSCODE")},
    {52, 0,
     StatementText("SELECT " KQZ_SUSP_COLS " FROM QDTWIPSUSPITEMS s WHERE s.ITEMID >= ? "
                   "ORDER BY s.ITEMID, s.AWAITINGCLASSCODE")},
    {53, 0,
     StatementText("SELECT " KQZ_PART_COLS " FROM QDTPARTS p WHERE p.ITEMID = ? AND p.AFFILIATIONS = ? "
                   "ORDER BY p.REPTYPE, p.PARTNUM")},
    {54, 0,
     StatementText("SELECT p.ITEMID, p.PARTNUM, p.REPTYPE, p.VERSIONNUM FROM QDTPARTS p JOIN QDTITEMS i "
                   "ON i.ITEMID = p.ITEMID WHERE i.ITEMNAME = ? ORDER BY p.ITEMID, p.REPTYPE, p.PARTNUM")},
    {55, 0,
     StatementText("SELECT " KQZ_LINK_COLS " FROM QDTLINKS l WHERE l.CHILDITEMID = ? AND l.LINKKIND = ? "
                   "ORDER BY l.PARENTITEMID, l.LINKITEMID")},
    {56, 0, StatementText("SELECT DLLSTATUS FROM QDTCLASSDEFS WHERE CLASSID = ?")},
    {57, 0, StatementText("SELECT ITEMID, ITEMSTATUS FROM QDTWIPITEMS WHERE WORKFLOWID = ? ORDER BY ITEMID")},
    {58, 0,
     StatementText("SELECT p.ITEMID, p.PROPERTY, p.CHANGED, p.VALUE FROM QDTPROPERTIES p JOIN QDTITEMS i "
                   "ON i.ITEMID = p.ITEMID WHERE i.ITEMNAME = ? ORDER BY p.ITEMID, p.PROPERTY, p.VALUE")},
    {59, 0,
     StatementText("SELECT d.ITEMID, d.SEQNUM, d.CHANGED, d.ITEMDESCR FROM QDTDESCRIPTIONS d JOIN QDTITEMS i "
                   "ON i.ITEMID = d.ITEMID WHERE i.ITEMNAME = ? ORDER BY d.ITEMID, d.SEQNUM")},
    {60, 0,
     StatementText("SELECT " KQZ_LINK_COLS " FROM QDTLINKS l JOIN QDTITEMS i ON i.ITEMID = l.PARENTITEMID "
                   "WHERE i.ITEMNAME = ? ORDER BY l.PARENTITEMID, l.CHILDITEMID, l.LINKITEMID")},
    {61, 0, StatementText("SELECT " KQZ_ITEM_COLS " FROM QDTITEMS i WHERE i.ITEMNAME = ? ORDER BY i.ITEMID")},
    {62, 0,
     StatementText("SELECT " KQZ_PART_COLS " FROM QDTPARTS p JOIN QDTITEMS i ON i.ITEMID = p.ITEMID "
                   "WHERE i.ITEMNAME = ? ORDER BY p.ITEMID, p.REPTYPE, p.PARTNUM")},
    {63, 0,
     StatementText("SELECT " KQZ_SLIP_COLS " FROM QDTCHECKEDOUT w JOIN QDTITEMS i ON i.ITEMID = w.ITEMID "
                   "WHERE i.ITEMNAME = ? ORDER BY w.ITEMID")},
    {65, 0,
     StatementText("SELECT w.USERNAME, w.ITEMID FROM QDTCHECKEDOUT w JOIN QDTLINKS l ON l.PARENTITEMID = w.ITEMID "
                   "WHERE l.CHILDITEMID = ? AND w.USERNAME = ? ORDER BY w.ITEMID")},
    {66, 0, StatementText("SELECT " KQZ_PRIV_COLS " FROM QDTPRIVILEGES r ORDER BY r.PRIVNAME")},
    {67, 0, StatementText("SELECT " KQZ_PRIV_COLS " FROM QDTPRIVILEGES r WHERE r.PRIVNAME = ?")},
    // All groups, and all users: a group is a patron of its own type, and
    // neither listing holds the other's.
    {68, 0,
     StatementText("SELECT USERID, USERNAME FROM QDTPATRONS WHERE TYPEOFUSER = " KQZ_PATRON_GROUP
                   " ORDER BY USERNAME")},
    {69, 0, StatementText("SELECT USERID, USERNAME FROM QDTPATRONS WHERE USERNAME = ?")},
    {70, 0,
     StatementText("SELECT g.USERID, g.USERNAME FROM QDTPATRONS u JOIN QDTPATRONGROUP pg ON pg.USERID = u.USERID "
                   "JOIN QDTPATRONS g ON g.USERID = pg.GROUPID WHERE u.USERNAME = ? ORDER BY g.USERNAME")},
    {71, 0,
     StatementText("SELECT u.USERID, u.USERNAME FROM QDTPATRONS g JOIN QDTPATRONGROUP pg ON pg.GROUPID = g.USERID "
                   "JOIN QDTPATRONS u ON u.USERID = pg.USERID WHERE g.USERNAME = ? ORDER BY u.USERNAME")},
    {72, 0,
     StatementText("SELECT " KQZ_PATRON_COLS KQZ_PATRON_FROM " WHERE u.TYPEOFUSER = " KQZ_PATRON_USER
                   " ORDER BY u.USERNAME")},
    {73, 0, StatementText("SELECT " KQZ_PATRON_COLS KQZ_PATRON_FROM " WHERE u.USERNAME = ?")},
    {74, 0, StatementText("SELECT " KQZ_NAMEDESC_COLS KQZ_NAMEDESC_FROM " ORDER BY i.ITEMID, d.SEQNUM")},
    {75, 0,
     StatementText("SELECT " KQZ_NAMEDESC_COLS KQZ_NAMEDESC_FROM " AND i.ITEMNAME = ? ORDER BY i.ITEMID, d.SEQNUM")},
    {76, 0, StatementText("SELECT " KQZ_ACL_COLS KQZ_ACL_FROM " ORDER BY l.ACCESSLISTCODE, l.USERKIND, l.USERID")},
    {77, 0,
     StatementText("SELECT " KQZ_ACL_COLS KQZ_ACL_FROM " WHERE l.ACCESSLISTCODE = ? ORDER BY l.USERKIND, l.USERID")},
    {78, 0, StatementText("SELECT CLASSID FROM QDTCLASSATTRS WHERE ATTRIBUTEID = ? ORDER BY CLASSID")},
    {79, 0, StatementText("SELECT " KQZ_ITEM_COLS " FROM QDTITEMS i WHERE i.CONTAINER = ? ORDER BY i.ITEMID")},
    {80, 0,
     StatementText("SELECT " KQZ_LINK_COLS ", c.SEMTYPE, c.ITEMNAME FROM QDTLINKS l JOIN QDTITEMS c "
                   "ON c.ITEMID = l.CHILDITEMID WHERE l.PARENTITEMID = ? ORDER BY l.CHILDITEMID, l.LINKITEMID")},
    {81, 0,
     StatementText(
         "SELECT a.ACCESSLISTITEMID, COALESCE(u.USERNAME, ''), l.USERKIND, r.PRIVILEGE FROM QDTACCESSCODES a "
         "JOIN QDTACCESSLIST l ON l.ACCESSLISTCODE = a.ACCESSLISTCODE "
         "LEFT JOIN QDTPATRONS u ON u.USERID = l.USERID "
         "JOIN QDTPRIVILEGES r ON r.PRIVCODE = l.PRIVCODE ORDER BY a.ACCESSLISTITEMID, l.USERKIND, l.USERID")},
    {82, 0, StatementText("SELECT PRIVCODE, PRIVNAME, PRIVILEGE, PRIVDESCR FROM QDTPRIVILEGES ORDER BY PRIVCODE")},
    {83, 0,
     StatementText("SELECT USERID, USERNAME, '', MANAGER, USERPRIVCODE, DFLTACCLISTCODE, DFLTITEMOWNER, SECURITY, "
                   "DFLTITEMSECURITY, DFLTOBJSERVCODE, DFLTCOLLCODE, TYPEOFUSER, PASSWDCHNGDT, FAILEDLOGONS "
                   "FROM QDTPATRONS WHERE USERNAME BETWEEN ? AND ? ORDER BY USERNAME")},
};

// The indexes of a table as the database's own catalogue keeps them: their names
// and the statements that make them.
const StatementText kSqliteIndexes("SELECT upper(name), sql FROM sqlite_master WHERE type = 'index' "
                                   "AND upper(tbl_name) = ? AND sql IS NOT NULL ORDER BY 1");
// Takes the table's name as its single value, as the SQLite text does, so the caller binds both
// alike. to_regclass gives null for a table that does not exist, which makes an empty listing and
// no error, and it folds an unquoted name to lower case, so that AVT00007 finds avt00007.
// pg_get_indexdef writes out a CREATE INDEX statement, which gives ColumnList the same kind of
// text from either database.
const StatementText kPgIndexes("SELECT upper(c.relname), pg_get_indexdef(i.indexrelid) FROM pg_index i "
                               "JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = to_regclass(?) ORDER BY 1");

// Room for any index name the two databases' catalogues give (PostgreSQL's
// identifiers are at most 63 bytes).
constexpr std::size_t kWidestCatalogueName = 129;

// The backend is asked for anew at each call. An open, its fetches and its close must run under
// the same one, or a fetch would turn to the other statement's cursor.
const StatementText &Indexes()
{
    return kqz::sql::CurrentBackend() == kqz::sql::Backend::kSQLite ? kSqliteIndexes : kPgIndexes;
}

// Blanks, tabs and line feeds go from both ends; those inside stay, since ColumnList splits the
// name from the direction at them. A text of nothing else gives an empty string.
std::string Trim(const std::string &v)
{
    const std::size_t b = v.find_first_not_of(" \t\n");
    const std::size_t e = v.find_last_not_of(" \t\n");
    // For two blanks, AGE DESC and one more blank, b is 2 and e is 9, so 8 characters are kept.
    // The test on b comes first because both are npos when nothing is found.
    return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
}

// The column list of an index's statement: each column with "+" before it for
// ascending or "-" for descending, the names as the statement has them.
std::string ColumnList(const std::string &statement)
{
    // The search runs on a copy in capitals, so that keywords are found in either case. The names
    // are cut from that copy as well and come out in capitals, also where PostgreSQL gives them in
    // lower case.
    const std::string text = kqz::AsciiUpper(statement);
    const std::size_t on = text.find(" ON ");
    // Only a bracket after ON can open the list. PostgreSQL writes USING and the index method
    // between the table and the bracket, and the search passes over them. A missing ON is carried
    // on as npos for the test below.
    const std::size_t open = on == std::string::npos ? std::string::npos : text.find('(', on);
    const std::size_t close = text.rfind(')');
    // A statement without a list of the expected form gives an empty string, which the caller
    // hands on as an empty column list and not as an error.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    std::string out;
    std::size_t from = open + 1;
    // For CREATE INDEX X1 ON T1 (NAME, AGE DESC) the first round takes NAME and the second AGE
    // DESC, and the result is +NAME-AGE.
    while (from <= close) {
        std::size_t comma = text.find(',', from);
        // The last column has no comma after it, so the closing bracket ends it instead. from then
        // becomes close + 1, which ends the loop.
        if (comma == std::string::npos || comma > close)
            comma = close;
        const std::string part = Trim(text.substr(from, comma - from));
        const std::size_t space = part.find(' ');
        // This relies on the trimming above: the blank after a comma would otherwise be the first
        // one found and leave an empty name. A part with no blank gives npos, and substr then
        // takes all of it.
        std::string column = part.substr(0, space);
        // A quoted name loses its quotes, so "AGE" and AGE come out the same. The size is tested
        // because a single quote mark would be front and back at once, and size() - 2 would wrap
        // round.
        if (column.size() > 1 && column.front() == '"' && column.back() == '"')
            column = column.substr(1, column.size() - 2);
        // The blank in the search text matters: a column called DESCR has none before it after
        // trimming and stays ascending, while AGE DESC is found. No direction in the statement
        // means ascending, the default in SQL.
        out += (part.find(" DESC") != std::string::npos ? "-" : "+") + column;
        from = comma + 1;
    }
    return out;
}

// Gives null for a pair that is not in the table, such as query 1 with variant 1. A variant is
// thus never replaced by variant 0 of the same query.
const StatementText *Find(int16_t query, int16_t variant)
{
    for (const Text &t : kTexts)
        if (t.query == query && t.variant == variant)
            return &t.text;
    return nullptr;
}

} // namespace

extern "C" {

// One step of a listing for each call. Action 1 reads usCount and pValues, which must follow the
// order of the question marks in the text; action 2 reads only pSqlda, and action 3 none of them.
int32_t LdbStaticQueryCursor(LS_SESSION_DATA *, int16_t sQuery, int16_t sVariant, uint8_t chAction, uint16_t usCount,
                             const LDB_STATQ_VALUE *pValues, LDB_SQLDA *pSqlda)
{
    // Looked up ahead of the action, so a pair that is not in the table gives kSystemError for a
    // close too.
    const StatementText *text = Find(sQuery, sVariant);
    if (!text)
        return kqz::sql::kSystemError;
    // q lives for this call only, but it is made from the table's own statement object each time,
    // and that is how a fetch reaches the cursor an earlier call opened.
    kqz::sql::Query q(*text);
    switch (chAction) {
    case 1: {
        // A null array is accepted with a count of zero, which suits texts without a question mark
        // such as query 6 or variant 1 of 18.
        if (usCount && !pValues)
            return kqz::sql::kSystemError;
        // An earlier run of the same query is ended before new values are bound, so a caller that
        // stopped half way through the rows can open again without a close of its own.
        q.Close();
        for (uint16_t i = 0; i < usCount; ++i) {
            // Parameters count from 1 and the array from 0. For query 4, pValues[0] is the
            // language and pValues[1] the lowest view number.
            const LDB_STATQ_VALUE &v = pValues[i];
            // A kind other than LDB_STATQ_NUMBER and LDB_STATQ_CHAR is bound as text of varying
            // length, and a null text pointer as an empty string. An empty string is a value to
            // compare with; it does not leave the condition out, for which a query needs another
            // variant.
            if (v.chKind == LDB_STATQ_NUMBER)
                q.BindInt(i + 1, v.lNumber);
            else if (v.chKind == LDB_STATQ_CHAR)
                q.BindChar(i + 1, v.pszText ? v.pszText : "");
            else
                q.BindVarchar(i + 1, v.pszText ? v.pszText : "");
        }
        return q.Open();
    }
    case 2: {
        // Tested before the fetch, so a call without a descriptor does not use up a row.
        if (!pSqlda)
            return kqz::sql::kSystemError;
        // The end of the rows comes back this way as well. The descriptor is not touched then, so
        // the caller must look at the code before it reads any column.
        const int32_t rc = q.Fetch();
        if (rc != kqz::sql::kOk)
            return rc;
        return FetchIntoDescriptor(q, pSqlda);
    }
    case 3: q.Close(); return kqz::sql::kOk;
    default: return kUnknownAction;
    }
}

// The caller's buffers must hold LDB_INDEX_NAME_SIZE and LDB_INDEX_COLUMNS_SIZE bytes, while
// pchRule gets a single character without a terminator. All three are written by action 2 only,
// and only when a row was found.
int32_t LdbFetchClassIndex(LS_SESSION_DATA *, int16_t sClass, uint8_t chAction, char *pszIndexName, char *pchRule,
                           char *pszColumns)
{
    kqz::sql::Query q(Indexes());
    switch (chAction) {
    case 1: {
        char table[16];
        // The precision pads with zeros: class 7 gives AVT00007 and the largest, 32767, gives
        // AVT32767. A 16-bit number makes at most nine characters, a minus sign included, so the
        // buffer has room.
        std::snprintf(table, sizeof table, "AVT%.5d", static_cast<int>(sClass));
        // The table is a bound value and not part of the text, so all classes share one statement.
        // Opening class 8 ends an unfinished listing of class 7, and fetch and close do not look
        // at sClass.
        q.Close();
        q.BindVarchar(1, table);
        return q.Open();
    }
    case 2: {
        if (!pszIndexName || !pchRule || !pszColumns)
            return kqz::sql::kSystemError;
        // A name wider than an index order's is no index the library's orders
        // made (the companion of a library that ignores case is one): not listed.
        char name[kWidestCatalogueName] = {};
        // Room for the whole index statement, taken from the heap because of its size. It is made
        // once for the call and used again for each row that the loop passes over.
        std::vector<char> text(16384);
        int32_t rc = kqz::sql::kOk;
        // One call may read several rows: names that are too wide are passed over until one fits
        // or Fetch gives another code than kOk, as it does after the last row.
        do {
            if ((rc = q.Fetch()) != kqz::sql::kOk)
                return rc;
            // Column 1 is read only if column 0 was, so rc holds the code of the one that failed.
            // Nothing has been written to the caller's buffers by then.
            if ((rc = q.GetVarchar(0, name, sizeof name)) != kqz::sql::kOk ||
                (rc = q.GetVarchar(1, text.data(), text.size())) != kqz::sql::kOk)
                return rc;
        } while (std::strlen(name) >= LDB_INDEX_NAME_SIZE);
        // The loop ends only with a name shorter than LDB_INDEX_NAME_SIZE, so the name and its
        // terminator fit.
        std::strcpy(pszIndexName, name);
        *pchRule = kqz::AsciiUpper(text.data()).find("UNIQUE") != std::string::npos ? 'U' : 'D';
        // One byte is kept back for the terminator, which is what makes the plain copy below fit
        // the caller's buffer.
        const std::string columns = ColumnList(text.data()).substr(0, LDB_INDEX_COLUMNS_SIZE - 1);
        std::strcpy(pszColumns, columns.c_str());
        return kqz::sql::kOk;
    }
    case 3: q.Close(); return kqz::sql::kOk;
    default: return kUnknownAction;
    }
}

} // extern "C"
