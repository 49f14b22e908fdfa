// The layouts of the store-item order (2012) and the set-attribute-values
// order (1954) in own form, after the 10-byte order header, and the one
// encoder of each, with which clients, tests, the driver script and the
// benchmark write them. The handlers read them by the same names.
#ifndef KQZ_LLITEM_H
#define KQZ_LLITEM_H

#include "kqzfield.h"
#include "kqzlladmin.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::ls::item {

constexpr uint32_t kBody = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kIdWidth = 16, kStampWidth = 26, kPatronWidth = 26, kLengthWord = sizeof(uint16_t);
constexpr uint32_t kMaxNameLength = 50;

// Store item: each option character before the value it governs.
enum SiAt : uint32_t {
    kSiItem = 0,
    kSiSemType = 16,
    kSiContainer = 18,
    kSiUserTsFlag = 34,
    kSiUserTs = 35,
    kSiSecurityFlag = 61,
    kSiSecurity = 62,
    kSiOwnerFlag = 64,
    kSiOwner = 65,
    kSiAclOption = 91,
    kSiAclItem = 92,
    kSiFlag40 = 108,
    kSiFlag80 = 109,
    kSiUserFlags = 110,
    kSiClass = 112,
    kSiNameFlag = 114,
    kSiName = 115, // a variable text: its length word, the characters, a zero byte
};
constexpr uint32_t kSiLeast = kSiName + kLengthWord + 1;
static_assert(kBody + kSiLeast == 128, "the store-item order with an empty name");
// The reply: the generic reply and the item id.
constexpr uint32_t kSiReplyItem = LS_GENERIC_REPLY_LENGTH, kSiReplyLength = kSiReplyItem + kIdWidth;
static_assert(kSiReplyLength == 158, "the store-item reply");

// Set attribute values: the fixed part, then one entry per value (attribute,
// type code, length), then a word holding 2 and the bytes of all values, then
// the values in entry order. A VARCHAR value leads with a length word that
// counts itself; an entry of length 0 has no value bytes.
enum SaAt : uint32_t {
    kSaAction = 0,
    kSaItem = 1,
    kSaView = 17,
    kSaClassAclFlag = 19,
    kSaAclItem = 23,
    kSaCount = 39,
    kSaEntries = 41,
};
constexpr uint32_t kSaEntryWidth = 6, kSaEntryAttr = 0, kSaEntryType = 2, kSaEntryLength = 4;
constexpr uint32_t kSaMaxValues = 50, kSaMaxValueBytes = 16233;
static_assert(kBody + kSaEntries == 51, "the set-attribute-values order's fixed part");
// The reply: the generic reply and one 16-bit field; the field and the generic
// reply's 16-bit value (+100) both name a refused attribute or a failed build's code.
constexpr uint32_t kSaReplyValue = LS_GENERIC_REPLY_LENGTH, kSaReplyLength = kSaReplyValue + 2;
static_assert(kSaReplyLength == 144, "the set-attribute-values reply");

struct StoreItem {
    std::string item;
    std::string container = "Top Folder";
    int16_t semType = 1;
    char userTsFlag = '1'; // "0": the next field is the user time stamp
    std::string userTs;
    char securityFlag = '1'; // "1": the patron's default item security
    int16_t security = 0;
    char ownerFlag = '0'; // "1": the patron's default item owner
    std::string owner;    // empty: the session patron
    char aclOption = '5';
    std::string aclItem;
    char flag40 = '0', flag80 = '0';
    int16_t userFlags = 0;
    int16_t indexClass = 0;
    char nameFlag = '0'; // "1": the name below, else the item id
    std::string name;
    // The length word as sent when not 0 (tests of a bad length).
    uint16_t nameLengthWord = 0;
};

struct SetValue {
    int16_t attr = 0;
    int16_t type = 0;
    bool null = false;  // length 0: no value
    std::string text;   // character types
    int64_t number = 0; // INTEGER, SMALLINT
    double real = 0;    // FLOAT, DECIMAL
};

struct SetValues {
    char action = '0';
    std::string item;
    int16_t view = 0;
    int32_t classAcl = 1; // non-zero: the class's default access list
    std::string aclItem;
    std::vector<SetValue> values;
};

namespace detail {
using kqz::ls::admin::detail::Text;
inline uint8_t *Body(std::string &o)
{
    return reinterpret_cast<uint8_t *>(o.data()) + kBody;
}
} // namespace detail

inline std::string EncodeStoreItem(const StoreItem &v)
{
    const std::string name = v.name.substr(0, kMaxNameLength);
    std::string o(kBody + kSiLeast + name.size(), '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kStoreItem));
    uint8_t *b = detail::Body(o);
    detail::Text(o, kSiItem, v.item, kIdWidth);
    field::Put16(b + kSiSemType, static_cast<uint16_t>(v.semType));
    detail::Text(o, kSiContainer, v.container, kIdWidth);
    b[kSiUserTsFlag] = static_cast<uint8_t>(v.userTsFlag);
    detail::Text(o, kSiUserTs, v.userTs, kStampWidth);
    b[kSiSecurityFlag] = static_cast<uint8_t>(v.securityFlag);
    field::Put16(b + kSiSecurity, static_cast<uint16_t>(v.security));
    b[kSiOwnerFlag] = static_cast<uint8_t>(v.ownerFlag);
    detail::Text(o, kSiOwner, v.owner, kPatronWidth);
    b[kSiAclOption] = static_cast<uint8_t>(v.aclOption);
    detail::Text(o, kSiAclItem, v.aclItem, kIdWidth);
    b[kSiFlag40] = static_cast<uint8_t>(v.flag40);
    b[kSiFlag80] = static_cast<uint8_t>(v.flag80);
    field::Put16(b + kSiUserFlags, static_cast<uint16_t>(v.userFlags));
    field::Put16(b + kSiClass, static_cast<uint16_t>(v.indexClass));
    b[kSiNameFlag] = static_cast<uint8_t>(v.nameFlag);
    field::Put16(b + kSiName, v.nameLengthWord ? v.nameLengthWord : static_cast<uint16_t>(kLengthWord + name.size()));
    std::memcpy(b + kSiName + kLengthWord, name.data(), name.size());
    return o;
}

// The bytes one value takes in the order (and its entry's length), by type.
inline std::string ValueBytes(const SetValue &v, uint16_t &entryLength)
{
    std::string bytes;
    entryLength = 0;
    if (v.null)
        return bytes;
    switch (v.type) {
    case 448: {
        bytes.resize(kLengthWord);
        field::Put16(reinterpret_cast<uint8_t *>(bytes.data()), static_cast<uint16_t>(kLengthWord + v.text.size()));
        bytes += v.text;
        entryLength = static_cast<uint16_t>(bytes.size());
        return bytes;
    }
    case 480:
    case 484: bytes.assign(reinterpret_cast<const char *>(&v.real), sizeof v.real); break;
    case 496: {
        const auto n = static_cast<int32_t>(v.number);
        bytes.assign(reinterpret_cast<const char *>(&n), sizeof n);
        break;
    }
    case 500: {
        const auto n = static_cast<int16_t>(v.number);
        bytes.assign(reinterpret_cast<const char *>(&n), sizeof n);
        break;
    }
    default: bytes = v.text; break;
    }
    entryLength = static_cast<uint16_t>(bytes.size());
    return bytes;
}

inline std::string EncodeSetValues(const SetValues &v)
{
    const std::size_t n = std::min<std::size_t>(v.values.size(), kSaMaxValues);
    std::string entries(n * kSaEntryWidth, '\0'), values;
    for (std::size_t i = 0; i < n; ++i) {
        uint16_t length = 0;
        values += ValueBytes(v.values[i], length);
        auto *e = reinterpret_cast<uint8_t *>(entries.data()) + i * kSaEntryWidth;
        field::Put16(e + kSaEntryAttr, static_cast<uint16_t>(v.values[i].attr));
        field::Put16(e + kSaEntryType, static_cast<uint16_t>(v.values[i].type));
        field::Put16(e + kSaEntryLength, length);
    }
    std::string o(kBody + kSaEntries, '\0');
    LsWriteOrderHeader(o.data(), 0, 0, Wire(OrderCode::kSetAttrValues));
    uint8_t *b = detail::Body(o);
    b[kSaAction] = static_cast<uint8_t>(v.action);
    detail::Text(o, kSaItem, v.item, kIdWidth);
    field::Put16(b + kSaView, static_cast<uint16_t>(v.view));
    field::Put32(b + kSaClassAclFlag, static_cast<uint32_t>(v.classAcl));
    detail::Text(o, kSaAclItem, v.aclItem, kIdWidth);
    field::Put16(b + kSaCount, static_cast<uint16_t>(n));
    std::string word(kLengthWord, '\0');
    field::Put16(reinterpret_cast<uint8_t *>(word.data()), static_cast<uint16_t>(kLengthWord + values.size()));
    o += entries + word + values;
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kSetAttrValues));
    return o;
}

} // namespace kqz::ls::item

#endif
