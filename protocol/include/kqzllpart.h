// The layouts of the store order (1612) and the three retrieve orders (1512,
// 1523, 1534) in own form, after the 10-byte order header, their replies, the
// part-flag bits of a part row, and the one encoder of each order, with which
// clients, tests, the driver script and the benchmark write them. The
// handlers read them by the same names.
#ifndef KQZ_LLPART_H
#define KQZ_LLPART_H

#include "kqzfield.h"
#include "kqzlladmin.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlltext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kqz::ls::part {

constexpr uint32_t kBody = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kIdWidth = 16, kRepWidth = 8, kStampWidth = 26, kKeyWidth = 41, kPatronWidth = 26;
constexpr uint32_t kNetNameWidth = 64, kNodeWidth = 17, kEndpointWidth = 35, kServerWidth = 26, kClassWidth = 8;
constexpr uint32_t kLengthWord = sizeof(uint16_t);

// Part flags of a part row.
constexpr int16_t kFlagForeign = 0x01, kFlagManaged = 0x02, kFlagNoContent = 0x04, kFlagPending = 0x20,
                  kFlagForeignName = 0x40;
// Locations of parts an object server keeps.
constexpr const char *kManaged = "DOCSSMANAGED";
constexpr const char *kManagedNoContent = "DOCSSMANAGED-NOCONTENT";
// Longest variable texts of the store order.
constexpr uint32_t kMaxForeignName = 98, kMaxDescription = 200, kMaxCollection = 44;

// Store: each option character before the value it governs.
enum StAt : uint32_t {
    kStType = 0,
    kStItem = 17,
    kStRep = 33,
    kStPart = 41,
    kStVersion = 45,
    kStKey = 47,
    kStLength = 88,
    kStPass1 = 92,
    kStChanged = 93,
    kStNetType = 149,
    kStPass2 = 150,
    kStNetName = 151,
    kStNode = 215,
    kStEndpoint = 232,
    kStServerDefault = 267,
    kStServer = 268,
    kStCollDefault = 294,
    kStForeign = 295,
    kStContentFlag = 296,
    kStContent = 297,
    kStAffFlag = 299,
    kStAff = 300,
    kStSeqFlag = 302,
    kStSeq = 303,
    kStMgmtFlag = 307,
    kStMgmt = 308,
    kStStorFlag = 316,
    kStStor = 317,
    kStRetFlag = 325,
    kStRet = 326,
    kStDescFlag = 330,
    kStForeignName = 331, // then the description and the collection, each a variable text
};
constexpr uint32_t kStLeast = kStForeignName + 3 * (kLengthWord + 1);
static_assert(kBody + kStLeast == 350, "the store order with three empty texts");
// The reply: the generic reply, the item id, the representation type as received, the part number.
constexpr uint32_t kStReplyItem = LS_GENERIC_REPLY_LENGTH, kStReplyRep = kStReplyItem + kIdWidth,
                   kStReplyPart = kStReplyRep + kRepWidth, kStReplyLength = kStReplyPart + 4;
static_assert(kStReplyLength == 170, "the store reply");

// Retrieve: the same layout as discard and move.
enum RtAt : uint32_t {
    kRtType = 0,
    kRtClient = 2,
    kRtItem = 18,
    kRtRep = 34,
    kRtPart = 42,
    kRtChanged = 74,
    kRtCompare = 100,
    kRtNetType = 101,
    kRtPass = 102,
    kRtNetName = 103,
    kRtNode = 167,
    kRtEndpoint = 184,
    kRtOwnerFlag = 219,
    kRtOwner = 220,
    kRtName = 345, // then the directory and the item name, each a variable text
};
constexpr uint32_t kRtLeast = kRtName + 3 * (kLengthWord + 1);
static_assert(kBody + kRtLeast == 364, "the retrieve order with three empty texts");
constexpr uint32_t kMaxName = 80, kMaxDirectory = 120, kMaxItemName = 50;
// The move order's own fields in the same layout.
enum MvAt : uint32_t {
    kMvServerFlag = 248, // "0": the target server is named in the next field
    kMvServer = 249,
    kMvCollFlag = 275, // "0": the target collection is named in the next field
    kMvColl = 276,
    kMvMgmtFlag = 321,
    kMvMgmt = 322,
    kMvStorFlag = 330,
    kMvStor = 331,
    kMvRetFlag = 339,
    kMvRet = 340,
    kMvWait = 344,
};
constexpr char kMoveAction = '0', kCacheCopyAction = '4';
// The reply.
enum RrAt : uint32_t {
    kRrItem = 142,
    kRrRep = 158,
    kRrPart = 166,
    kRrZero = 170,
    kRrNa1 = 172,
    kRrNa2 = 188,
    kRrCurrent = 214,
    kRrNow = 215,
    kRrChanged = 241,
    kRrNa3 = 267,
    kRrNa4 = 293,
    kRrZero2 = 319,
    kRrFlag = 323,
    kRrNotAppl = 324,
    kRrLength = 354,
    kRrNa5 = 358,
    kRrFlag2 = 384,
    kRrVariables = 385,
    kRrLength393 = 393,
};
constexpr uint32_t kRrReplyLength = kRrLength393;
constexpr const char *kPutTimestamp = "put timestamp here";

// The request daemon's object endpoint as the daemon writes it into an order.
struct DaemonAddress {
    char netType = '0';
    std::string netName, node, endpoint = "KQZODAOS";
};

struct Store {
    char type = '2';
    std::string item, rep = "2";
    int32_t part = 1;
    int16_t version = 0;
    std::string key;
    int32_t length = 0;
    char pass1 = '0', pass2 = '0';
    std::string changed; // empty: blanks, no check
    DaemonAddress daemon;
    char serverDefault = '1';
    std::string server;
    char collDefault = '1';
    char foreign = '0';
    char contentFlag = '0';
    int16_t content = 0;
    char affFlag = '0';
    int16_t aff = 0;
    char seqFlag = '0';
    int32_t seq = 0;
    char descFlag = '0';
    std::string foreignName, description, collection;
    // Length words as sent when not 0 (tests of a bad length).
    uint16_t foreignWord = 0;
};

struct Retrieve {
    uint16_t code = Wire(OrderCode::kRetrieve); // or the move's, with the fields below
    std::string targetServer, targetCollection; // a move's; empty: the defaults decide
    char wait = '0';
    char type = '1';
    std::string client, item, rep = "2";
    int32_t part = 1;
    std::string changed;
    char compare = '0';
    DaemonAddress daemon;
    char ownerFlag = '0';
    std::string owner, name, directory, itemName;
};

namespace detail {
using kqz::ls::admin::detail::Text;
using kqz::ls::admin::detail::Variable;
inline uint8_t *Body(std::string &o)
{
    return reinterpret_cast<uint8_t *>(o.data()) + kBody;
}
// Where an order keeps the daemon's address (offsets in the body).
struct AddressAt {
    uint32_t netType, netName, node, endpoint;
};
inline constexpr AddressAt kStoreAddress{kStNetType, kStNetName, kStNode, kStEndpoint};
inline constexpr AddressAt kRetrieveAddress{kRtNetType, kRtNetName, kRtNode, kRtEndpoint};
inline void PutAddress(uint8_t *body, const AddressAt &at, const DaemonAddress &a)
{
    body[at.netType] = static_cast<uint8_t>(a.netType);
    text::Pad(body + at.netName, kNetNameWidth, a.netName);
    text::Pad(body + at.node, kNodeWidth, a.node);
    text::Pad(body + at.endpoint, kEndpointWidth, a.endpoint);
}
} // namespace detail

// The fields a client leaves to the request daemon, written by the daemon
// into an order in own form (its bytes from the order header on): the
// daemon's address in a store order and in each retrieve order, and in a
// store order the part's object key, zeros behind it (the object server
// reads the key to its first zero). The order's code decides the layout;
// false, with nothing written, for an order of another code or one too short
// for the fields.
inline bool WriteDaemonFields(std::span<uint8_t> order, uint16_t code, const DaemonAddress &a, std::string_view key)
{
    const bool store = code == Wire(OrderCode::kStore);
    const bool retrieve = code == Wire(OrderCode::kRetrieve) || code == Wire(OrderCode::kRetrieveByName) ||
                          code == Wire(OrderCode::kRetrieveByLabel);
    if (!store && !retrieve)
        return false;
    if (order.size() < kBody + (store ? kStLeast : kRtLeast))
        return false;
    uint8_t *b = order.data() + kBody;
    if (retrieve) {
        detail::PutAddress(b, detail::kRetrieveAddress, a);
        return true;
    }
    detail::PutAddress(b, detail::kStoreAddress, a);
    std::memset(b + kStKey, 0, kKeyWidth);
    std::memcpy(b + kStKey, key.data(), std::min<size_t>(key.size(), kKeyWidth));
    return true;
}

// What a store order names its part by, from which the part's object key is
// made: the item id and the representation type (fixed texts of their
// widths) and the part number. False for an order too short to hold them.
struct StorePartName {
    std::string_view item, rep;
    uint32_t part = 0;
};
inline bool ReadStorePartName(std::span<const uint8_t> order, StorePartName &out)
{
    if (order.size() < kBody + kStVersion)
        return false;
    const char *b = reinterpret_cast<const char *>(order.data() + kBody);
    out.item = std::string_view(b + kStItem, kIdWidth);
    out.rep = std::string_view(b + kStRep, kRepWidth);
    out.part = field::Get32(order.data() + kBody + kStPart);
    return true;
}

inline std::string EncodeStore(const Store &v)
{
    const std::string foreign = v.foreignName.substr(0, 200), desc = v.description.substr(0, kMaxDescription),
                      coll = v.collection.substr(0, kMaxCollection);
    std::string o(kBody + kStLeast + foreign.size() + desc.size() + coll.size(), '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kStore));
    uint8_t *b = detail::Body(o);
    std::memset(b, ' ', kStForeignName);
    b[kStType] = static_cast<uint8_t>(v.type);
    detail::Text(o, kStItem, v.item, kIdWidth);
    detail::Text(o, kStRep, v.rep, kRepWidth);
    field::Put32(b + kStPart, static_cast<uint32_t>(v.part));
    field::Put16(b + kStVersion, static_cast<uint16_t>(v.version));
    detail::Text(o, kStKey, v.key, kKeyWidth);
    field::Put32(b + kStLength, static_cast<uint32_t>(v.length));
    b[kStPass1] = static_cast<uint8_t>(v.pass1);
    detail::Text(o, kStChanged, v.changed, kStampWidth);
    detail::PutAddress(b, detail::kStoreAddress, v.daemon);
    b[kStPass2] = static_cast<uint8_t>(v.pass2);
    b[kStServerDefault] = static_cast<uint8_t>(v.serverDefault);
    detail::Text(o, kStServer, v.server, kServerWidth);
    b[kStCollDefault] = static_cast<uint8_t>(v.collDefault);
    b[kStForeign] = static_cast<uint8_t>(v.foreign);
    b[kStContentFlag] = static_cast<uint8_t>(v.contentFlag);
    field::Put16(b + kStContent, static_cast<uint16_t>(v.content));
    b[kStAffFlag] = static_cast<uint8_t>(v.affFlag);
    field::Put16(b + kStAff, static_cast<uint16_t>(v.aff));
    b[kStSeqFlag] = static_cast<uint8_t>(v.seqFlag);
    field::Put32(b + kStSeq, static_cast<uint32_t>(v.seq));
    b[kStMgmtFlag] = '0';
    b[kStStorFlag] = '0';
    b[kStRetFlag] = '0';
    field::Put32(b + kStRet, 0);
    b[kStDescFlag] = static_cast<uint8_t>(v.descFlag);
    uint32_t at = detail::Variable(o, kStForeignName, foreign);
    if (v.foreignWord)
        field::Put16(b + kStForeignName, v.foreignWord);
    at = detail::Variable(o, at, desc);
    detail::Variable(o, at, coll);
    return o;
}

inline std::string EncodeRetrieve(const Retrieve &v)
{
    const std::string name = v.name.substr(0, kMaxName), dir = v.directory.substr(0, kMaxDirectory),
                      label = v.itemName.substr(0, kMaxItemName);
    std::string o(kBody + kRtLeast + name.size() + dir.size() + label.size(), '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, v.code);
    uint8_t *b = detail::Body(o);
    std::memset(b, ' ', kRtName);
    b[kRtType] = static_cast<uint8_t>(v.type);
    detail::Text(o, kRtClient, v.client, kIdWidth);
    detail::Text(o, kRtItem, v.item, kIdWidth);
    detail::Text(o, kRtRep, v.rep, kRepWidth);
    field::Put32(b + kRtPart, static_cast<uint32_t>(v.part));
    field::Put16(b + kRtPart + 4, 0);
    detail::Text(o, kRtChanged, v.changed, kStampWidth);
    b[kRtCompare] = static_cast<uint8_t>(v.compare);
    detail::PutAddress(b, detail::kRetrieveAddress, v.daemon);
    b[kRtPass] = '0';
    b[kRtOwnerFlag] = static_cast<uint8_t>(v.ownerFlag);
    detail::Text(o, kRtOwner, v.owner, kPatronWidth);
    b[kMvServerFlag] = v.targetServer.empty() ? '1' : '0';
    detail::Text(o, kMvServer, v.targetServer, kServerWidth);
    b[kMvCollFlag] = v.targetCollection.empty() ? '1' : '0';
    detail::Text(o, kMvColl, v.targetCollection, kMaxCollection);
    b[kMvMgmtFlag] = b[kMvStorFlag] = b[kMvRetFlag] = '0';
    field::Put32(b + kMvRet, 0);
    b[kMvWait] = static_cast<uint8_t>(v.wait);
    uint32_t at = detail::Variable(o, kRtName, name);
    at = detail::Variable(o, at, dir);
    detail::Variable(o, at, label);
    return o;
}

// Discard (1112) has the retrieve's layout: its three options take the places
// a retrieve gives its compare flag and the daemon's first two fields, and
// nothing behind them is read.
enum DcAt : uint32_t {
    kDcType = kRtType,
    kDcItem = kRtItem,
    kDcRep = kRtRep,
    kDcPart = kRtPart,
    kDcDeleteOption = kRtCompare, // "1": the object servers are told to delete for good
    kDcTombstone = kRtNetType,    // "1": a tombstone of each item discarded
    kDcItemOption = kRtPass,      // type "7": "1" the item goes with its last part
};
// The discard types: what goes, and how the item's own rows go with it.
constexpr char kDcItem6 = '6', kDcPart7 = '7', kDcTree8 = '8', kDcRep9 = '9', kDcItemLinksA = 'A', kDcPartB = 'B',
               kDcTreeLinksC = 'C', kDcItemD = 'D';

struct Discard {
    char type = kDcItem6;
    std::string item, rep;
    int32_t part = 0;
    char deleteOption = '0', tombstone = '0', itemOption = '0';
};

inline std::string EncodeDiscard(const Discard &v)
{
    std::string o(kBody + kRtLeast, '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kDiscard));
    uint8_t *b = detail::Body(o);
    std::memset(b, ' ', kRtName);
    b[kDcType] = static_cast<uint8_t>(v.type);
    detail::Text(o, kDcItem, v.item, kIdWidth);
    detail::Text(o, kDcRep, v.rep, kRepWidth);
    field::Put32(b + kDcPart, static_cast<uint32_t>(v.part));
    b[kDcDeleteOption] = static_cast<uint8_t>(v.deleteOption);
    b[kDcTombstone] = static_cast<uint8_t>(v.tombstone);
    b[kDcItemOption] = static_cast<uint8_t>(v.itemOption);
    uint32_t at = detail::Variable(o, kRtName, {});
    at = detail::Variable(o, at, {});
    detail::Variable(o, at, {});
    return o;
}

// Set part attributes (1323): the part's key, then each change behind its flag
// character ("1": change), then the location and the description as variable
// texts.
enum PaAt : uint32_t {
    kPaItem = 0,
    kPaRep = 16,
    kPaPart = 24,
    kPaContentFlag = 30,
    kPaContent = 31,
    kPaAffFlag = 33,
    kPaAff = 34,
    kPaSeqFlag = 36,
    kPaSeq = 37,
    kPaLocationFlag = 41,
    kPaDescFlag = 42,
    kPaLocation = 43, // then the description
};
constexpr uint32_t kPaLeast = kPaLocation + 2 * (kLengthWord + 1);
static_assert(kBody + kPaLeast == 59, "the set-part-attributes order with two empty texts");
constexpr uint32_t kMaxLocation = 98;

struct PartAttributes {
    std::string item, rep;
    int32_t part = 1;
    char contentFlag = '0';
    int16_t content = 0;
    char affFlag = '0';
    int16_t aff = 0;
    char seqFlag = '0';
    int32_t seq = 0;
    char locationFlag = '0', descFlag = '0';
    std::string location, description;
    // Length words as sent when not 0 (tests of a bad length).
    uint16_t locationWord = 0, descWord = 0;
};

inline std::string EncodePartAttributes(const PartAttributes &v)
{
    const std::string loc = v.location.substr(0, 200), desc = v.description.substr(0, 400);
    std::string o(kBody + kPaLeast + loc.size() + desc.size(), '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kPartAttr));
    uint8_t *b = detail::Body(o);
    detail::Text(o, kPaItem, v.item, kIdWidth);
    detail::Text(o, kPaRep, v.rep, kRepWidth);
    field::Put32(b + kPaPart, static_cast<uint32_t>(v.part));
    b[kPaContentFlag] = static_cast<uint8_t>(v.contentFlag);
    field::Put16(b + kPaContent, static_cast<uint16_t>(v.content));
    b[kPaAffFlag] = static_cast<uint8_t>(v.affFlag);
    field::Put16(b + kPaAff, static_cast<uint16_t>(v.aff));
    b[kPaSeqFlag] = static_cast<uint8_t>(v.seqFlag);
    field::Put32(b + kPaSeq, static_cast<uint32_t>(v.seq));
    b[kPaLocationFlag] = static_cast<uint8_t>(v.locationFlag);
    b[kPaDescFlag] = static_cast<uint8_t>(v.descFlag);
    const uint32_t at = detail::Variable(o, kPaLocation, loc);
    if (v.locationWord)
        field::Put16(b + kPaLocation, v.locationWord);
    detail::Variable(o, at, desc);
    if (v.descWord)
        field::Put16(b + at, v.descWord);
    return o;
}

} // namespace kqz::ls::part

#endif
