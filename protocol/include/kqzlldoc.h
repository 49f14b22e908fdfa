// The layouts of the document orders a client sends about items it keeps:
// check-out (1023) and check-in (1012), describe (1045), property (1345), set
// item attributes (1212), the record orders (1412, 1423), names (1312) and
// links (1223), in own form after the 10-byte order header,
// with the one encoder of each order and the one decoder of the check reply,
// with which clients, tests and the driver script write and read them. The
// handlers read them by the same names.
#ifndef KQZ_LLDOC_H
#define KQZ_LLDOC_H

#include "kqzfield.h"
#include "kqzlladmin.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kqz::ls::doc {

constexpr uint32_t kBody = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kIdWidth = 16, kPatronWidth = 26, kStampWidth = 26;

// Check-out and check-in share one layout; each reads its own fields.
enum CkAt : uint32_t {
    kCkUnused = 0,
    kCkItem = 27,     // check-out: the item
    kCkMode = 43,     // check-in: "0" to "3"
    kCkSecond = 44,   // check-out: the group id; check-in: the item or the group id
    kCkContents = 60, // check-out: "1" the folder's whole tree too
    kCkHours = 61,
    kCkItemRef = 65, // "1": the item's CHANGED stamp is refreshed with each check-out row
    kCkEnd = 66,
};
static_assert(kBody + kCkEnd == 76, "the check-out order");

// The reply: the generic reply (row count at +44), three reserved numbers, then
// the list of items held by someone (a count, a length word of 42 x n + 2, the
// entries) and a closing word of 2.
constexpr uint32_t kCkReplyReserved = LS_GENERIC_REPLY_LENGTH, kCkReplyCount = kCkReplyReserved + 6,
                   kCkReplyListWord = kCkReplyCount + 2, kCkReplyEntries = kCkReplyListWord + 2;
constexpr uint32_t kCkEntryWidth = kIdWidth + kPatronWidth, kCkMaxEntries = 47;
constexpr uint32_t kCkReplyFixed = kCkReplyEntries + sizeof(uint16_t);
constexpr uint32_t CheckReplyLength(uint32_t entries)
{
    return kCkReplyFixed + kCkEntryWidth * entries;
}
static_assert(kCkReplyEntries == 152 && CheckReplyLength(kCkMaxEntries) == 2128, "the check-out reply");
// A folder with its tree: the folder itself and at most this many members.
constexpr uint32_t kTreeMembers = 203;

// The check-in modes.
constexpr char kCiByPatron = '0', kCiByGroup = '1', kCiOwnItem = '2', kCiAnyItem = '3';

struct Check {
    bool checkin = false;
    std::string item;   // check-out
    char mode = '0';    // check-in
    std::string second; // group id, or the check-in's item
    char contents = '0';
    int32_t hours = 1;
    char itemRef = '0';
};

namespace detail {
using kqz::ls::admin::detail::Text;
} // namespace detail

inline std::string EncodeCheck(const Check &v)
{
    std::string o(kBody + kCkEnd, ' ');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0,
                       Wire(v.checkin ? OrderCode::kCheckin : OrderCode::kCheckout));
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    detail::Text(o, kCkItem, v.item, kIdWidth);
    b[kCkMode] = static_cast<uint8_t>(v.mode);
    detail::Text(o, kCkSecond, v.second, kIdWidth);
    b[kCkContents] = static_cast<uint8_t>(v.contents);
    field::Put32(b + kCkHours, static_cast<uint32_t>(v.hours));
    b[kCkItemRef] = static_cast<uint8_t>(v.itemRef);
    return o;
}

struct Held {
    std::string item;   // blank-padded
    std::string patron; // blank-padded; blanks when nobody holds it
};

// The list of a check-out or check-in reply of the given length; false when
// the reply's fields do not add up.
inline bool DecodeCheckList(const void *reply, uint32_t length, std::vector<Held> &out)
{
    const auto *r = static_cast<const uint8_t *>(reply);
    out.clear();
    if (length < kCkReplyFixed)
        return false;
    const uint16_t n = field::Get16(r + kCkReplyCount);
    if (n > kCkMaxEntries || CheckReplyLength(n) != length ||
        field::Get16(r + kCkReplyListWord) != kCkEntryWidth * n + 2 ||
        field::Get16(r + kCkReplyEntries + kCkEntryWidth * n) != 2)
        return false;
    for (uint16_t i = 0; i < n; ++i) {
        const auto *e = reinterpret_cast<const char *>(r + kCkReplyEntries + kCkEntryWidth * i);
        out.push_back({std::string(e, kIdWidth), std::string(e + kIdWidth, kPatronWidth)});
    }
    return true;
}

// A variable text: a length word that counts itself, the characters, a zero byte.
constexpr uint32_t kLengthWord = sizeof(uint16_t);

// Describe item: the action, the item, the description's number, its text.
enum DsAt : uint32_t { kDsAction = 0, kDsItem = 1, kDsNumber = 17, kDsText = 19 };
static_assert(kBody + kDsText + kLengthWord + 1 == 32, "the describe order with an empty text");
constexpr char kDsUpdate = '0', kDsAdd = '1', kDsDelete = '2', kDsDeleteFrom = '3';
constexpr uint32_t kMaxDescription = 3900;

// Item property: the action, the item, the language, then the property's name
// and its value as variable texts one after the other.
enum PrAt : uint32_t { kPrAction = 0, kPrItem = 1, kPrLanguage = 17, kPrName = 20 };
constexpr uint32_t kLanguageWidth = 3, kMaxPropertyName = 32, kMaxPropertyValue = 100;
constexpr char kPrAdd = '0', kPrChange = '1', kPrDelete = '2', kPrDeleteAll = '3';
// Properties are national-language keywords of this class.
constexpr int16_t kPropertyKeywordClass = 4;

// Record usage and record event: two time stamps (the second checked), the
// event's code, unit and measure, the part, then the location and the event
// data as variable texts.
enum RcAt : uint32_t {
    kRcStamp1 = 0,
    kRcStamp2 = 26,
    kRcCode = 52,
    kRcUnit = 54,
    kRcMeasure = 56,
    kRcItem = 60,
    kRcRepType = 76,
    kRcPart = 84,
    kRcVersion = 88,
    kRcLocation = 90,
};
constexpr uint32_t kRepTypeWidth = 8, kMaxLocationWord = 98, kMaxEventDataWord = 220;
static_assert(kBody + kRcLocation + 2 * (kLengthWord + 1) == 106, "the record order with empty texts");

// Set item attributes: each change behind its flag character ("1": change).
enum IaAt : uint32_t {
    kIaItem = 0,
    kIaContainerFlag = 16,
    kIaContainer = 17,
    kIaSemTypeFlag = 33,
    kIaSemType = 34,
    kIaOwnerFlag = 36,
    kIaOwnDefaultFlag = 37,
    kIaOwner = 38,
    kIaUserTsFlag = 64,
    kIaLogonTsFlag = 65,
    kIaUserTs = 66,
    kIaSecurityFlag = 92,
    kIaSecurity = 93,
    kIaAclFlag = 95,
    kIaAclOption = 96,
    kIaAclItem = 97,
    kIaFlag40Flag = 113,
    kIaFlag40 = 114,
    kIaFlag80Flag = 115,
    kIaFlag80 = 116,
    kIaUserFlagsFlag = 117,
    kIaUserFlags = 118,
    kIaClassFlag = 120,
    kIaClass = 121,
    kIaNameFlag = 123,
    kIaName = 124,
};
// Behind the name's terminator: the item row's work-in-process status behind
// its flag, counted from the end of the name.
enum IaWipAt : uint32_t { kIaWipFlag = 0, kIaWipStatus = 1, kIaWipEnd = 3 };
static_assert(kBody + kIaName + kLengthWord + 1 + kIaWipEnd == 140, "the set-item-attributes order with an empty name");
constexpr uint32_t kMaxItemName = 50;

struct ItemAttributes {
    std::string item;
    char containerFlag = '0';
    std::string container;
    char semTypeFlag = '0';
    int16_t semType = 0;
    char ownerFlag = '0', ownDefaultFlag = '0';
    std::string owner;
    char userTsFlag = '0', logonTsFlag = '0';
    std::string userTs;
    char securityFlag = '0';
    int16_t security = 0;
    char aclFlag = '0', aclOption = '5';
    std::string aclItem;
    char flag40Flag = '0', flag40 = '0', flag80Flag = '0', flag80 = '0';
    char userFlagsFlag = '0';
    int16_t userFlags = 0;
    char classFlag = '0';
    int16_t indexClass = 0;
    char nameFlag = '0';
    std::string name;
    char wipFlag = '0';
    uint16_t wipStatus = 0;
};

// Where a set-item-attributes body's status fields begin: behind the name that
// its length word at kIaName measures; 0 when the body cannot hold them.
inline uint32_t ItemAttrWipAt(const uint8_t *body, uint32_t bodyLength)
{
    if (bodyLength < kIaName + kLengthWord)
        return 0;
    const uint32_t word = field::Get16(body + kIaName);
    const uint32_t at = kIaName + word + 1;
    return word >= kLengthWord && at + kIaWipEnd <= bodyLength ? at : 0;
}

struct ItemAttrWip {
    char flag = '0';
    uint16_t status = 0;
};

// The status fields of a set-item-attributes body; false when it has none.
inline bool DecodeItemAttrWip(const uint8_t *body, uint32_t bodyLength, ItemAttrWip &out)
{
    const uint32_t at = ItemAttrWipAt(body, bodyLength);
    if (at == 0)
        return false;
    out.flag = static_cast<char>(body[at + kIaWipFlag]);
    out.status = field::Get16(body + at + kIaWipStatus);
    return true;
}

// Name item: the action, the item, the patron (the session's own), then the
// name and the directory as variable texts.
enum NmAt : uint32_t { kNmAction = 0, kNmItem = 1, kNmPatron = 17, kNmName = 43 };
constexpr uint32_t kMaxName = 80, kMaxDirectory = 120;
constexpr uint32_t kNmLeast = kBody + kNmName + 2 * (kLengthWord + 1), kNmMost = kNmLeast + kMaxName + kMaxDirectory;
static_assert(kNmLeast == 59 && kNmMost == 259, "the name order's bounds");
constexpr char kNmAdd = '0', kNmRename = '1', kNmDelete = '2', kNmDeleteItemInDir = '3', kNmDeleteDir = '4',
               kNmDeleteItem = '5', kNmDeleteAll = '6';

// Link items: the action, parent and child, the item linked through behind its
// flag ("0": the top folder), the kind, then the two location texts.
enum LkAt : uint32_t {
    kLkAction = 0,
    kLkParent = 1,
    kLkChild = 17,
    kLkThroughFlag = 33,
    kLkThrough = 34,
    kLkKind = 50,
    kLkParentLoc = 52
};
constexpr uint32_t kMaxLinkText = 88;
constexpr uint32_t kLkLeast = kBody + kLkParentLoc + 2 * (kLengthWord + 1), kLkMost = kLkLeast + 2 * kMaxLinkText;
static_assert(kLkLeast == 68 && kLkMost == 244, "the link order's bounds");
constexpr char kLkAdd = '0', kLkRemove = '2', kLkRemoveOfChild = '3', kLkRemoveOfParent = '4';
// The link reply: the generic reply and a 16-bit 0.
constexpr uint32_t kLkReplyLength = LS_GENERIC_REPLY_LENGTH + sizeof(uint16_t);

struct Name {
    char action = kNmAdd;
    std::string item;
    std::string patron;
    std::string name;
    std::string directory;
};

struct Link {
    char action = kLkAdd;
    std::string parent, child;
    char throughFlag = '0';
    std::string through;
    int16_t kind = 1;
    std::string parentLoc, childLoc;
};

struct Describe {
    char action = kDsAdd;
    std::string item;
    int16_t number = 0;
    std::string text;
};

struct Property {
    char action = kPrAdd;
    std::string item;
    std::string language = "ENU";
    std::string name;
    std::string value;
};

struct Record {
    bool usage = false; // 1412, else 1423
    std::string stamp2 = "2026-01-01-00.00.00.000000";
    int16_t code = 2;
    int16_t unit = 1;
    int32_t measure = 0;
    std::string item;
    std::string repType;
    int32_t part = 0;
    int16_t version = 0;
    std::string location;
    std::string data;
    // Length words as sent when not 0 (tests of a bad length).
    uint16_t locationWord = 0, dataWord = 0;
};

namespace detail {
// Appends a variable text; word 0: its own length.
inline void Append(std::string &o, const std::string &v, uint16_t word = 0)
{
    std::string w(kLengthWord, '\0');
    field::Put16(reinterpret_cast<uint8_t *>(w.data()), word ? word : static_cast<uint16_t>(kLengthWord + v.size()));
    o += w + v + std::string(1, '\0');
}
inline std::string Finish(std::string o, OrderCode code)
{
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(code));
    return o;
}
} // namespace detail

inline std::string EncodeDescribe(const Describe &v)
{
    std::string o(kBody + kDsText, ' ');
    o[kBody + kDsAction] = v.action;
    detail::Text(o, kDsItem, v.item, kIdWidth);
    field::Put16(reinterpret_cast<uint8_t *>(o.data()) + kBody + kDsNumber, static_cast<uint16_t>(v.number));
    detail::Append(o, v.text);
    return detail::Finish(std::move(o), OrderCode::kDescribe);
}

inline std::string EncodeProperty(const Property &v)
{
    std::string o(kBody + kPrName, ' ');
    o[kBody + kPrAction] = v.action;
    detail::Text(o, kPrItem, v.item, kIdWidth);
    detail::Text(o, kPrLanguage, v.language, kLanguageWidth);
    detail::Append(o, v.name);
    detail::Append(o, v.value);
    return detail::Finish(std::move(o), OrderCode::kProperty);
}

inline std::string EncodeRecord(const Record &v)
{
    std::string o(kBody + kRcLocation, ' ');
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    detail::Text(o, kRcStamp2, v.stamp2, kStampWidth);
    field::Put16(b + kRcCode, static_cast<uint16_t>(v.code));
    field::Put16(b + kRcUnit, static_cast<uint16_t>(v.unit));
    field::Put32(b + kRcMeasure, static_cast<uint32_t>(v.measure));
    detail::Text(o, kRcItem, v.item, kIdWidth);
    detail::Text(o, kRcRepType, v.repType, kRepTypeWidth);
    field::Put32(b + kRcPart, static_cast<uint32_t>(v.part));
    field::Put16(b + kRcVersion, static_cast<uint16_t>(v.version));
    detail::Append(o, v.location, v.locationWord);
    detail::Append(o, v.data, v.dataWord);
    return detail::Finish(std::move(o), v.usage ? OrderCode::kRecordUsage : OrderCode::kRecordEvent);
}

inline std::string EncodeItemAttributes(const ItemAttributes &v)
{
    std::string o(kBody + kIaName, ' ');
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    detail::Text(o, kIaItem, v.item, kIdWidth);
    b[kIaContainerFlag] = static_cast<uint8_t>(v.containerFlag);
    detail::Text(o, kIaContainer, v.container, kIdWidth);
    b[kIaSemTypeFlag] = static_cast<uint8_t>(v.semTypeFlag);
    field::Put16(b + kIaSemType, static_cast<uint16_t>(v.semType));
    b[kIaOwnerFlag] = static_cast<uint8_t>(v.ownerFlag);
    b[kIaOwnDefaultFlag] = static_cast<uint8_t>(v.ownDefaultFlag);
    detail::Text(o, kIaOwner, v.owner, kPatronWidth);
    b[kIaUserTsFlag] = static_cast<uint8_t>(v.userTsFlag);
    b[kIaLogonTsFlag] = static_cast<uint8_t>(v.logonTsFlag);
    detail::Text(o, kIaUserTs, v.userTs, kStampWidth);
    b[kIaSecurityFlag] = static_cast<uint8_t>(v.securityFlag);
    field::Put16(b + kIaSecurity, static_cast<uint16_t>(v.security));
    b[kIaAclFlag] = static_cast<uint8_t>(v.aclFlag);
    b[kIaAclOption] = static_cast<uint8_t>(v.aclOption);
    detail::Text(o, kIaAclItem, v.aclItem, kIdWidth);
    b[kIaFlag40Flag] = static_cast<uint8_t>(v.flag40Flag);
    b[kIaFlag40] = static_cast<uint8_t>(v.flag40);
    b[kIaFlag80Flag] = static_cast<uint8_t>(v.flag80Flag);
    b[kIaFlag80] = static_cast<uint8_t>(v.flag80);
    b[kIaUserFlagsFlag] = static_cast<uint8_t>(v.userFlagsFlag);
    field::Put16(b + kIaUserFlags, static_cast<uint16_t>(v.userFlags));
    b[kIaClassFlag] = static_cast<uint8_t>(v.classFlag);
    field::Put16(b + kIaClass, static_cast<uint16_t>(v.indexClass));
    b[kIaNameFlag] = static_cast<uint8_t>(v.nameFlag);
    detail::Append(o, v.name);
    std::string wip(kIaWipEnd, '\0');
    wip[kIaWipFlag] = v.wipFlag;
    field::Put16(reinterpret_cast<uint8_t *>(wip.data()) + kIaWipStatus, v.wipStatus);
    o += wip;
    return detail::Finish(std::move(o), OrderCode::kItemAttr);
}

inline std::string EncodeName(const Name &v)
{
    std::string o(kBody + kNmName, ' ');
    o[kBody + kNmAction] = v.action;
    detail::Text(o, kNmItem, v.item, kIdWidth);
    detail::Text(o, kNmPatron, v.patron, kPatronWidth);
    detail::Append(o, v.name);
    detail::Append(o, v.directory);
    return detail::Finish(std::move(o), OrderCode::kName);
}

inline std::string EncodeLink(const Link &v)
{
    std::string o(kBody + kLkParentLoc, ' ');
    o[kBody + kLkAction] = v.action;
    detail::Text(o, kLkParent, v.parent, kIdWidth);
    detail::Text(o, kLkChild, v.child, kIdWidth);
    o[kBody + kLkThroughFlag] = v.throughFlag;
    detail::Text(o, kLkThrough, v.through, kIdWidth);
    field::Put16(reinterpret_cast<uint8_t *>(o.data()) + kBody + kLkKind, static_cast<uint16_t>(v.kind));
    detail::Append(o, v.parentLoc);
    detail::Append(o, v.childLoc);
    return detail::Finish(std::move(o), OrderCode::kLink);
}

// A check-out holds while its expiry (calendar time) is not earlier than now:
// one that ends this very second still holds.
constexpr bool CheckoutHolds(int64_t expires, int64_t now)
{
    return expires >= now;
}

} // namespace kqz::ls::doc

#endif
