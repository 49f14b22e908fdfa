// The codes of the library server's orders and replies, and of the object
// servers' orders it sends, by name. The numbers are the wire contract with
// the library client, the request daemon and the object servers; everything
// else names them from here.
#ifndef KQZ_LLCODES_H
#define KQZ_LLCODES_H

#include <cstdint>

namespace kqz::ls {

// A library-server order, as its header's code field carries it.
enum class OrderCode : uint16_t {
    kCheckin = 1012,
    kCheckout = 1023,
    kConnect = 1034,
    kDescribe = 1045,
    kDefPatron = 1056,
    kDefGroup = 1089,
    kDiscard = 1112,
    kEndTrans = 1134,
    kItemAttr = 1212,
    kLink = 1223,
    kMoveBlobs = 1234,
    kName = 1312,
    kPartAttr = 1323,
    kProperty = 1345,
    kStaticQuery = 1356,
    kDynamicQuery = 1367,
    kRecordUsage = 1412,
    kRecordEvent = 1423,
    kRetrieve = 1512,
    kRetrieveByName = 1523,
    kRetrieveByLabel = 1534,
    kStore = 1612,
    kDefSms = 1812,
    kDefObj = 1889,
    kDefAttribute = 1912,
    kDefIndexClass = 1923,
    kDefClassView = 1934,
    kSetAttrValues = 1954,
    kViewSearch = 1965,
    kDefDbmsIndex = 1976,
    kDefNlsLanguage = 1987,
    kDefNlsKeyword = 1998,
    kStoreItem = 2012,
    kDefWorkslip = 2023,
    kDefSuspend = 2034,
    kDefPrivs = 2112,
    kQueryPrivs = 2123,
    kSetAcl = 2134,
    kDefControl = 2145,
    kDiscardEvents = 2156,
    kUpdateSms = 2176,
    kLogoffPatron = 2196,
    kUpdatePartLoc = 2221,
    kConfigTicket = 2289, // a configuration ticket for the session's patron
    kQueryFirstWbItem = 2334,
};

// A library-server reply: the order's code with its last two digits swapped
// (a few differ), and the pipeline's own unfinished and unknown-order replies.
enum class ReplyCode : uint16_t {
    kCheckin = 1021,
    kCheckout = 1032,
    kConnect = 1043,
    kDescribe = 1054,
    kDefPatron = 1065,
    kDefGroup = 1098,
    kDiscard = 1121,
    kEndTrans = 1143,
    kItemAttr = 1221,
    kLink = 1232,
    kMoveBlobs = 1243,
    kName = 1321,
    kPartAttr = 1332,
    kWithoutOrder = 1343,
    kProperty = 1354,
    kStaticQuery = 1365,
    kDynamicQuery = 1376,
    kRecordUsage = 1421,
    kRecordEvent = 1432,
    kRetrieve = 1521,
    kRetrieveByName = 1532,
    kRetrieveByLabel = 1543,
    kStore = 1621,
    kUnfinished = 1721,
    kDefSms = 1821,
    kDefObj = 1898,
    kDefAttribute = 1921,
    kDefIndexClass = 1932,
    kDefClassView = 1943,
    kSetAttrValues = 1945,
    kViewSearch = 1956,
    kDefDbmsIndex = 1967,
    kDefNlsLanguage = 1978,
    kDefNlsKeyword = 1989,
    kStoreItem = 2021,
    kDefWorkslip = 2032,
    kDefSuspend = 2043,
    kDefPrivs = 2121,
    kQueryPrivs = 2132,
    kSetAcl = 2143,
    kDefControl = 2154,
    kDiscardEvents = 2165,
    kUpdateSms = 2167,
    kLogoffPatron = 2169,
    kUpdatePartLoc = 2212,
    kConfigTicket = 2298,
    kQueryFirstWbItem = 2343,
    kUnknown = 9921,
};

// The orders the library server sends an object server, and their answers.
enum class ObjServCode : uint16_t {
    kDelete = 1123,
    kDeleteReply = 1132,
    kEndTrans = 1145,
    kEndTransReply = 1154,
    kMove = 1245,
    kMoveReply = 1254,
    kMoveFrom = 1256,      // an object server fetches the part a move sends it from the one that held it
    kMoveFromReply = 1265, // the holder's answer, carrying the part
    kReplace = 1445,
    kReplaceReply = 1454,
    kRetrieve = 1545,
    kRetrieveReply = 1554,
    kStore = 1623,
    kStoreReply = 1632,
    kMigrate = 2312, // an object server hands a part to another one's collection
    kMigrateReply = 2321,
    kQuery = 1845, // an object's storage information
    kQueryReply = 1854,
    kUpdateStorage = 1856, // gives an object another collection, classes or retention
    kUpdateStorageReply = 1865,
    kUnknownReply = 9912, // the object server knows no such order
};

// The number a code travels as.
constexpr uint16_t Wire(OrderCode c)
{
    return static_cast<uint16_t>(c);
}
constexpr uint16_t Wire(ReplyCode c)
{
    return static_cast<uint16_t>(c);
}
constexpr uint16_t Wire(ObjServCode c)
{
    return static_cast<uint16_t>(c);
}

} // namespace kqz::ls

/* The return codes of a library-server reply that the rooms beyond the
 * library server tell apart: the library client, the client interface and
 * the utilities read them from the reply, the tests of every room expect
 * them. */
#define LS_RC_ROLLED_BACK  7008 /* the order asked for a rollback (also when there was nothing to back out) */
#define LS_RC_NOT_RUN      7013 /* an unfinished order: one before it failed */
#define LS_RC_BATCH_FAILED 7014 /* an order of a batch that failed after it */
#define LS_RC_DOOMED       7035 /* severe error or rollback pending: rolled back */
#define LS_RC_CONDITION    7098 /* an accompanying privilege (15 or 58) is missing */
#define LS_RC_NO_LOGON     7738 /* an order other than a connect before a logon */
#define LS_RC_OS_SEND      7666 /* an order could not be sent to its object server */
#define LS_RC_OS_RECEIVE   7667 /* the object server's answer did not come */

/* The return codes that the reply-rule tables of the client interface and
 * of the utilities translate, and the library server's handlers answer. */
#define LS_RC_NOT_FOUND         7001 /* the row the order names was not found */
#define LS_RC_DUPLICATE         7004 /* the row the order adds exists already */
#define LS_RC_WS_NOT_FOUND      7012 /* the work slip the order names is not there */
#define LS_RC_CO_NO_ITEM        7017 /* the item to check out does not exist */
#define LS_RC_SMS_NOT_UPDATED   7050 /* the part's storage-management values were not changed */
#define LS_RC_WRONG_PASSWORD    7051 /* the logon's password does not match */
#define LS_RC_PRIV_MISSING      7069 /* the patron lacks the privilege the order needs */
#define LS_RC_NO_ITEM           7071 /* no item of the id */
#define LS_RC_ITEM_NOT_SEEN     7077 /* the item's access list has no entry for the patron */
#define LS_RC_ACL_MISSING       7083 /* the patron's access could not be evaluated: no access list */
#define LS_RC_CO_TOP_GROUP      7120 /* the group id is the top folder's */
#define LS_RC_CI_NONE           7123 /* the patron holds nothing */
#define LS_RC_CO_HELD           7126 /* held by another patron (named in the list) */
#define LS_RC_CI_NONE_FOR_ITEM  7128 /* the item is not checked out (by the patron) */
#define LS_RC_PATRON_UNKNOWN    7193 /* no patron of the name */
#define LS_RC_ST_PART_EXISTS    7224 /* the part to store exists already */
#define LS_RC_DC_ACL_IN_USE     7299 /* the access list still guards other objects */
#define LS_RC_ATTR_IN_USE       7334 /* an index class still uses the attribute */
#define LS_RC_CLASS_HAS_ITEMS   7345 /* the index class still has items */
#define LS_RC_CLASS_MODULE_BUSY 7376 /* the class's attribute-table module is being built */
#define LS_RC_SAV_CLASS_INFO    7380 /* the item's class and access list cannot be read or written */
#define LS_RC_SAV_REQUIRED      7395 /* a required attribute missing or empty */
#define LS_RC_WS_EXISTS         7413 /* the item has a work slip already */
#define LS_RC_WS_DELETE         7415 /* a work slip could not be deleted */
#define LS_RC_NLS_LANG_EXISTS   7443 /* the language code is defined already */
#define LS_RC_NLS_NAME_TAKEN    7444 /* another language has that name */
#define LS_RC_NLS_NO_LANGUAGE   7445 /* the language is not defined */
#define LS_RC_CONTROL_EXISTS    7446 /* the configuration id exists (create) */
#define LS_RC_CONTROL_UNKNOWN   7447 /* no row of the configuration id (change, delete) */
#define LS_RC_CLASS_NAME_ADD    7624
#define LS_RC_AVT_STATEMENT     7632
#define LS_RC_OS_NO_COLLECTION  7641 /* no collection of the code */
#define LS_RC_OS_NO_SERVER      7642 /* no object server of the code */
#define LS_RC_OS_COLLECTION     7644 /* the collection could not be read */
#define LS_RC_OS_CLASS          7645 /* the item's index class's defaults could not be read */
#define LS_RC_OS_SERVER_READ    7648 /* the object server could not be read */
#define LS_RC_DATABASE          7670 /* a database request failed (its code the secondary) */
#define LS_RC_ROW_MISSING       7671 /* a row that must exist was not found */
#define LS_RC_NO_ROW_TO_CHANGE  7672 /* a row to change or delete was not found */
#define LS_RC_INSERT_DUPLICATE  7673 /* the row an insert adds exists already (a duplicate key) */
#define LS_RC_CONTROL_NO_CHANGE 7730 /* the default row "OKVCONFIG" cannot be changed */
#define LS_RC_CONTROL_NO_DELETE 7731 /* nor deleted */

/* The object server's results that a reply carries in its object-server
 * field. */
#define LS_OS_RC_FILE_ACCESS      9927 /* a file could not be opened, renamed, dated or moded */
#define LS_OS_RC_NO_COLLECTION    9933 /* unknown or empty collection */
#define LS_OS_RC_NO_MGMT_CLASS    9934 /* no valid management class */
#define LS_OS_RC_NOT_MOUNTED      9936 /* the part's volume does not suit the option */
#define LS_OS_RC_NO_STORAGE_CLASS 9939 /* unknown storage class */

/* The code of a reply's cache field when the conversation went before the
 * reply came (beside the isolator's codes, kqzli.h). */
#define LS_CACHE_RC_WAIT_ENDED 9024

/* The database codes a reply carries as its secondary code. */
#define LS_SQL_NOT_FOUND     100
#define LS_SQL_DUPLICATE     (-1)   /* a duplicate as some databases report it */
#define LS_SQL_FK_DELETE     (-532) /* a delete of a row that others still reference */
#define LS_SQL_DUPLICATE_KEY (-803)

#endif
