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
#define LS_RC_ROLLED_BACK  7008 /* the order asked for a rollback */
#define LS_RC_NOT_RUN      7013 /* an unfinished order: one before it failed */
#define LS_RC_BATCH_FAILED 7014 /* an order of a batch that failed after it */
#define LS_RC_DOOMED       7035 /* severe error or rollback pending: rolled back */
#define LS_RC_CONDITION    7098 /* an accompanying privilege (15 or 58) is missing */
#define LS_RC_NO_LOGON     7738 /* an order other than a connect before a logon */
#define LS_RC_OS_SEND      7666 /* an order could not be sent to its object server */
#define LS_RC_OS_RECEIVE   7667 /* the object server's answer did not come */

#endif
