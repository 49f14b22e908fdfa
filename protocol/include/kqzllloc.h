// The layouts of update part location (2221) and update storage information
// (2176) in own form, after the 10-byte order header, with the one encoder of
// each, with which clients, object servers and tests write them. The
// handlers read them by the same names.
#ifndef KQZ_LLLOC_H
#define KQZ_LLLOC_H

#include "kqzfield.h"
#include "kqzlladmin.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kqz::ls::loc {

constexpr uint32_t kBody = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kObjectWidth = 44, kServerWidth = 26, kCollWidth = 44, kIdWidth = 16, kRepWidth = 8, kClassWidth = 8;

// Update part location: the object name, then where its content lives now.
enum UlAt : uint32_t { kUlObject = 0, kUlServer = 44, kUlColl = 70, kUlEnd = 114 };
static_assert(kBody + kUlEnd == 124, "the update-part-location order");

// Update storage information: the part, a 16-bit number the update does not use,
// the new collection behind its flag ("1": change it; with the default flag
// "1" the item's default collection), the class names and the value behind
// theirs.
enum UsAt : uint32_t {
    kUsItem = 0,
    kUsRep = 16,
    kUsPart = 24,
    kUsNumber = 28,
    kUsNewCollFlag = 30,
    kUsDefaultCollFlag = 31,
    kUsColl = 32,
    kUsFirstFlag = 76,
    kUsFirst = 77,
    kUsSecondFlag = 85,
    kUsSecond = 86,
    kUsValueFlag = 94,
    kUsValue = 95,
    kUsUnused = 99,
    kUsEnd = 129,
};
static_assert(kBody + kUsEnd == 139, "the update-storage-information order");

struct Location {
    std::string object, server, collection;
    uint16_t mark = 0; // the header's field at +8 (LS_LOC_STAMP_ASKED asks for the stamp)
};

struct Storage {
    std::string item, rep = "TIFF";
    int32_t part = 1;
    int16_t number = 0;
    char newColl = '0', defaultColl = '0';
    std::string collection;
    char firstFlag = '0';
    std::string first;
    char secondFlag = '0';
    std::string second;
    char valueFlag = '0';
    int32_t value = 0;
};

namespace detail {
using kqz::ls::admin::detail::Text;
} // namespace detail

inline std::string EncodeLocation(const Location &v)
{
    std::string o(kBody + kUlEnd, ' ');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kUpdatePartLoc));
    field::Put16(reinterpret_cast<uint8_t *>(o.data()) + offsetof(LS_ORDER_HEADER, usReserved), v.mark);
    detail::Text(o, kUlObject, v.object, kObjectWidth);
    detail::Text(o, kUlServer, v.server, kServerWidth);
    detail::Text(o, kUlColl, v.collection, kCollWidth);
    return o;
}

inline std::string EncodeStorage(const Storage &v)
{
    std::string o(kBody + kUsEnd, ' ');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kUpdateSms));
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    detail::Text(o, kUsItem, v.item, kIdWidth);
    detail::Text(o, kUsRep, v.rep, kRepWidth);
    field::Put32(b + kUsPart, static_cast<uint32_t>(v.part));
    field::Put16(b + kUsNumber, static_cast<uint16_t>(v.number));
    b[kUsNewCollFlag] = static_cast<uint8_t>(v.newColl);
    b[kUsDefaultCollFlag] = static_cast<uint8_t>(v.defaultColl);
    detail::Text(o, kUsColl, v.collection, kCollWidth);
    b[kUsFirstFlag] = static_cast<uint8_t>(v.firstFlag);
    detail::Text(o, kUsFirst, v.first, kClassWidth);
    b[kUsSecondFlag] = static_cast<uint8_t>(v.secondFlag);
    detail::Text(o, kUsSecond, v.second, kClassWidth);
    b[kUsValueFlag] = static_cast<uint8_t>(v.valueFlag);
    field::Put32(b + kUsValue, static_cast<uint32_t>(v.value));
    return o;
}

} // namespace kqz::ls::loc

#endif
