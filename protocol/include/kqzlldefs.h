// The layouts of the attribute, index-class, class-view and database-index
// definition orders (own form, offsets from the order's start, header
// included) and the one encoder of each, with which clients, tools and tests
// write them. The handlers read them by the same names.
#ifndef KQZ_LLDEFS_H
#define KQZ_LLDEFS_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlltext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kqz::ls::defs {

// Define attribute (1912).
namespace attr {
constexpr uint32_t kAction = 10;
constexpr uint32_t kNumber = 11;
constexpr uint32_t kLanguage = 13;
constexpr uint32_t kType = 16;
constexpr uint32_t kMinimum = 18;
constexpr uint32_t kMaximum = 22;
constexpr uint32_t kUserFlags = 26;
constexpr uint32_t kName = 30;
constexpr uint32_t kLanguageWidth = 3;
} // namespace attr

// Define index class (1923); the attribute entries are the order's last 4 x N bytes.
namespace cls {
constexpr uint32_t kAction = 10;
constexpr uint32_t kClass = 11;
constexpr uint32_t kLanguage = 13;
constexpr uint32_t kParent = 16;
constexpr uint32_t kOsFlag = 18;
constexpr uint32_t kOsName = 19;
constexpr uint32_t kCollFlag = 45;
constexpr uint32_t kCollName = 46;
constexpr uint32_t kVersionsFlag = 90;
constexpr uint32_t kVersions = 91;
constexpr uint32_t kAclFlag = 93;
constexpr uint32_t kAclKind = 94;
constexpr uint32_t kAclItem = 95;
constexpr uint32_t kAttrsChanged = 111;
constexpr uint32_t kCount = 112;
constexpr uint32_t kName = 114;
constexpr uint32_t kOsWidth = 26;
constexpr uint32_t kCollWidth = 44;
constexpr uint32_t kItemWidth = 16;
constexpr uint32_t kLanguageWidth = 3;
} // namespace cls

// Define class view (1934); the attribute entries as for 1923.
namespace view {
constexpr uint32_t kAction = 10;
constexpr uint32_t kClass = 11;
constexpr uint32_t kView = 13;
constexpr uint32_t kLanguage = 15;
constexpr uint32_t kSecGiven = 18;
constexpr uint32_t kSecFromPatron = 19;
constexpr uint32_t kSecValue = 20;
constexpr uint32_t kOwnerGiven = 22;
constexpr uint32_t kOwnerIsSession = 23;
constexpr uint32_t kOwnerName = 24;
constexpr uint32_t kAclGiven = 50;
constexpr uint32_t kAclFromClass = 51;
constexpr uint32_t kAclItem = 52;
constexpr uint32_t kOwnerFlagGiven = 68;
constexpr uint32_t kOwnerFlagValue = 69;
constexpr uint32_t kDefineFlagGiven = 70;
constexpr uint32_t kDefineFlagValue = 71;
constexpr uint32_t kAttrsChanged = 72;
constexpr uint32_t kCount = 73;
constexpr uint32_t kName = 75;
constexpr uint32_t kOwnerWidth = 26;
constexpr uint32_t kItemWidth = 16;
constexpr uint32_t kLanguageWidth = 3;
} // namespace view

// Define database index (1976); the attribute entries follow the name.
namespace dbindex {
constexpr uint32_t kIxAction = 10;
constexpr uint32_t kIxClass = 11;
constexpr uint32_t kIxUnique = 13;
constexpr uint32_t kIxCount = 15;
constexpr uint32_t kIxName = 17;
constexpr uint32_t kIxNameWidth = 18;
constexpr uint32_t kIxEnd = kIxName + kIxNameWidth;
} // namespace dbindex

constexpr uint32_t kNameLengthWord = 2;
// An attribute entry: number and flags.
using Entry = std::pair<int16_t, int16_t>;

namespace detail {
inline std::string Order(uint16_t code, uint32_t length)
{
    std::string o(length, '\0');
    LsWriteOrderHeader(o.data(), length, 0, code);
    return o;
}
inline uint8_t *At(std::string &o, uint32_t at)
{
    return reinterpret_cast<uint8_t *>(o.data()) + at;
}
inline void Text(std::string &o, uint32_t at, const std::string &v, uint32_t width)
{
    text::Pad(o.data() + at, width, v);
}
// The entries appended, the header's length made the order's.
inline std::string WithEntries(std::string o, const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) {
        uint8_t b[4];
        field::Put16(b, static_cast<uint16_t>(e.first));
        field::Put16(b + 2, static_cast<uint16_t>(e.second));
        o.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    LS_ORDER_HEADER h;
    LsReadOrderHeader(o.data(), &h);
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), h.usOrderNum, h.usCode);
    return o;
}
// The name's length word, text and zero byte, then the entries.
inline std::string WithNameAndEntries(std::string o, uint32_t nameAt, const std::string &name,
                                      const std::vector<Entry> &entries)
{
    const std::string n = name.substr(0, 32);
    o.resize(nameAt);
    o.append(kNameLengthWord + n.size() + 1, '\0');
    field::Put16(At(o, nameAt), static_cast<uint16_t>(kNameLengthWord + n.size()));
    std::memcpy(o.data() + nameAt + kNameLengthWord, n.data(), n.size());
    return WithEntries(std::move(o), entries);
}
} // namespace detail

struct Attribute {
    char action = '0';
    int16_t number = 0;
    std::string language = "ENU";
    int16_t type = 452;
    int32_t min = 0, max = 1;
    int32_t userFlags = 0;
    std::string name;
};
inline std::string EncodeDefAttribute(const Attribute &a)
{
    using namespace attr;
    std::string o = detail::Order(Wire(OrderCode::kDefAttribute), kName);
    o[kAction] = a.action;
    field::Put16(detail::At(o, kNumber), static_cast<uint16_t>(a.number));
    detail::Text(o, kLanguage, a.language, kLanguageWidth);
    field::Put16(detail::At(o, kType), static_cast<uint16_t>(a.type));
    field::Put32(detail::At(o, kMinimum), static_cast<uint32_t>(a.min));
    field::Put32(detail::At(o, kMaximum), static_cast<uint32_t>(a.max));
    field::Put32(detail::At(o, kUserFlags), static_cast<uint32_t>(a.userFlags));
    return detail::WithNameAndEntries(o, kName, a.name, {});
}

struct IndexClass {
    char action = '0';
    int16_t number = 0;
    std::string language = "ENU";
    int16_t parent = 0;
    char osGiven = '0';
    std::string objServer;
    char collGiven = '0';
    std::string collection;
    char versionsGiven = '0';
    int16_t versions = 0;
    char aclGiven = '0';
    char aclKind = '4';
    std::string aclItem;
    char attrsChanged = '0';
    std::string name;
    std::vector<Entry> attrs; // number, flags (bit 0: may be empty)
};
inline std::string EncodeDefIndexClass(const IndexClass &c)
{
    using namespace cls;
    std::string o = detail::Order(Wire(OrderCode::kDefIndexClass), kName);
    o[kAction] = c.action;
    field::Put16(detail::At(o, kClass), static_cast<uint16_t>(c.number));
    detail::Text(o, kLanguage, c.language, kLanguageWidth);
    field::Put16(detail::At(o, kParent), static_cast<uint16_t>(c.parent));
    o[kOsFlag] = c.osGiven;
    detail::Text(o, kOsName, c.objServer, kOsWidth);
    o[kCollFlag] = c.collGiven;
    detail::Text(o, kCollName, c.collection, kCollWidth);
    o[kVersionsFlag] = c.versionsGiven;
    field::Put16(detail::At(o, kVersions), static_cast<uint16_t>(c.versions));
    o[kAclFlag] = c.aclGiven;
    o[kAclKind] = c.aclKind;
    detail::Text(o, kAclItem, c.aclItem, kItemWidth);
    o[kAttrsChanged] = c.attrsChanged;
    field::Put16(detail::At(o, kCount), static_cast<uint16_t>(c.attrs.size()));
    return detail::WithNameAndEntries(o, kName, c.name, c.attrs);
}

struct ClassView {
    char action = '0';
    int16_t cls = 0;
    int16_t view = 0;
    std::string language = "ENU";
    char secGiven = '0', secFromPatron = '0';
    int16_t security = 0;
    char ownerGiven = '0', ownerIsSession = '1';
    std::string owner;
    char aclGiven = '0', aclFromClass = '1';
    std::string aclItem;
    char ownerFlagGiven = '0', ownerFlag = '0', defineFlagGiven = '0', defineFlag = '0';
    char attrsChanged = '0';
    std::string name;
    std::vector<Entry> attrs; // number, flags in the view (2: updatable)
};
inline std::string EncodeDefClassView(const ClassView &v)
{
    using namespace view;
    std::string o = detail::Order(Wire(OrderCode::kDefClassView), kName);
    o[kAction] = v.action;
    field::Put16(detail::At(o, kClass), static_cast<uint16_t>(v.cls));
    field::Put16(detail::At(o, kView), static_cast<uint16_t>(v.view));
    detail::Text(o, kLanguage, v.language, kLanguageWidth);
    o[kSecGiven] = v.secGiven;
    o[kSecFromPatron] = v.secFromPatron;
    field::Put16(detail::At(o, kSecValue), static_cast<uint16_t>(v.security));
    o[kOwnerGiven] = v.ownerGiven;
    o[kOwnerIsSession] = v.ownerIsSession;
    detail::Text(o, kOwnerName, v.owner, kOwnerWidth);
    o[kAclGiven] = v.aclGiven;
    o[kAclFromClass] = v.aclFromClass;
    detail::Text(o, kAclItem, v.aclItem, kItemWidth);
    o[kOwnerFlagGiven] = v.ownerFlagGiven;
    o[kOwnerFlagValue] = v.ownerFlag;
    o[kDefineFlagGiven] = v.defineFlagGiven;
    o[kDefineFlagValue] = v.defineFlag;
    o[kAttrsChanged] = v.attrsChanged;
    field::Put16(detail::At(o, kCount), static_cast<uint16_t>(v.attrs.size()));
    return detail::WithNameAndEntries(o, kName, v.name, v.attrs);
}

struct DbmsIndex {
    char action = '0';
    int16_t cls = 0;
    uint16_t unique = 0;
    std::string name;
    std::vector<Entry> attrs; // number, sort (1: descending)
};
inline std::string EncodeDefDbmsIndex(const DbmsIndex &x)
{
    using namespace dbindex;
    std::string o = detail::Order(Wire(OrderCode::kDefDbmsIndex), kIxEnd);
    o[kIxAction] = x.action;
    field::Put16(detail::At(o, kIxClass), static_cast<uint16_t>(x.cls));
    field::Put16(detail::At(o, kIxUnique), x.unique);
    field::Put16(detail::At(o, kIxCount), static_cast<uint16_t>(x.attrs.size()));
    detail::Text(o, kIxName, x.name, kIxNameWidth);
    return detail::WithEntries(std::move(o), x.attrs);
}

} // namespace kqz::ls::defs

#endif
