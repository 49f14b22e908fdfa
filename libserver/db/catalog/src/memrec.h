// Inside KQZOLLIO: the records of the in-memory catalogue tables, as the data
// areas of shared symbols (kqzmem.h). Packed, little-endian, read and written
// through the helpers below only. Text is stored NUL-terminated without
// trailing blanks and handed out blank-padded to its column's width. Links to
// other records (list heads, list next words) are group offsets.
//
// Attribute sizes are kept at 32 bits (the columns are INTEGER), so that a
// record answers as the database row does for any size.
#ifndef KQZ_CATALOG_MEMREC_H
#define KQZ_CATALOG_MEMREC_H

#include "kqz/bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kqz::lli::rec {

// Object server (table 0), keyed by its trimmed name.
namespace os {
inline constexpr std::size_t kCode = 0, kFlags = 2, kPort = 4, kConnType = 8, kInetAddr = 9, kSysId = 74, kTxnName = 79,
                             kHlq = 84, kSize = 93;
} // namespace os
// Collection (table 1), keyed "%hu.%s" by object-server code and name.
namespace coll {
inline constexpr std::size_t kObjServ = 0, kCode = 2, kName = 4, kSize = 49;
} // namespace coll
// Attribute definition (table 2), keyed by the id in decimal.
namespace attr {
inline constexpr std::size_t kId = 0, kSqlType = 2, kMin = 4, kMax = 8, kUserFlags = 12, kReserved = 16, kSize = 51;
} // namespace attr
// An element of a class's or view's attribute list: a detached symbol keyed by the
// attribute id in decimal, chained through its head's next word in key order.
namespace elem {
inline constexpr std::size_t kId = 0, kSqlType = 2, kMin = 4, kMax = 8, kFlags = 12, kSize = 38;
} // namespace elem
// Index class (table 3), keyed by the class id in decimal.
namespace cls {
inline constexpr std::size_t kId = 0, kParent = 2, kTable = 4, kView = 23, kDll = 42, kObjServ = 51, kColl = 53,
                             kMaxVersions = 55, kFlags = 57, kSecondary = 59, kAcl = 63, kStatus = 67, kGeneration = 69,
                             kList = 106, kSize = 110;
} // namespace cls
// Class view (table 4), keyed by the view id in decimal.
namespace view {
inline constexpr std::size_t kId = 0, kClass = 2, kName = 4, kFlags = 23, kData = 25, kChanged = 29, kDll = 56,
                             kPrevDll = 65, kStatus = 74, kSecondary = 76, kGeneration = 80, kSecurity = 82,
                             kOwner = 84, kAcl = 88, kList = 127, kSize = 131;
} // namespace view
// Patron (table 7), keyed by the trimmed user name. The password field stays empty.
namespace patron {
inline constexpr std::size_t kName = 16, kId = 43, kPassword = 47, kManager = 56, kPriv = 60, kAcl = 62, kOwner = 66,
                             kSecurity = 70, kItemSecurity = 72, kObjServ = 74, kColl = 76, kType = 78, kDate = 80,
                             kFailed = 91, kSize = 93;
} // namespace patron
// Privilege set (table 9), keyed "%hd" by its code.
namespace priv {
inline constexpr std::size_t kCode = 0, kName = 2, kBits = 29, kDescr = 79, kSize = 334;
inline constexpr std::size_t kBitsSize = 50;
} // namespace priv
// National language (table 8), keyed by its 3-character code: the code and the name,
// each terminated.
namespace nls {
inline constexpr std::size_t kCode = 0, kName = 4, kSize = 37;
inline constexpr std::size_t kCodeWidth = 3, kNameWidth = 32;
} // namespace nls
// Memberships of one patron (table 11), keyed "%d" by its user id: a list head; each
// member is an 8-byte group block: next offset, then the group's user id.
namespace patgrp {
inline constexpr std::size_t kList = 0, kSize = 4;
inline constexpr std::size_t kLinkNext = 0, kLinkGroup = 4, kLinkSize = 8;
} // namespace patgrp
// A stored search-shape node (table 5): a group block in the list of its
// operator, linked by the first word. Operands are the group offsets of the
// child nodes' blocks, so an offset is the handle of a shape everywhere.
namespace expr {
inline constexpr std::size_t kLink = 0, kId = 4, kOp = 8, kLeft = 10, kAttr = 14, kType = 18, kMax = 20, kMin = 24,
                             kRight = 32, kSecond = 36, kSecondType = 40, kSecondLen = 42, kSize = 54;
} // namespace expr
// Static queries (table 6): a view entry in the descriptor's list, sorted by view,
// heading its queries, sorted by expression id.
namespace sview {
inline constexpr std::size_t kLink = 0, kView = 4, kList = 6, kSize = 10;
} // namespace sview
namespace squery {
inline constexpr std::size_t kLink = 0, kExpr = 4, kUses = 8, kSize = 10;
} // namespace squery

// A field at off of the record at base.
inline int16_t Get16(const void *base, std::size_t off)
{
    return static_cast<int16_t>(bytes::GetLe16(static_cast<const char *>(base) + off));
}
inline int32_t Get32(const void *base, std::size_t off)
{
    return static_cast<int32_t>(bytes::GetLe32(static_cast<const char *>(base) + off));
}
inline uint32_t GetU32(const void *base, std::size_t off)
{
    return bytes::GetLe32(static_cast<const char *>(base) + off);
}
inline void Put16(void *base, std::size_t off, int32_t v)
{
    bytes::PutLe16(static_cast<char *>(base) + off, static_cast<uint16_t>(v));
}
inline void Put32(void *base, std::size_t off, int64_t v)
{
    bytes::PutLe32(static_cast<char *>(base) + off, static_cast<uint32_t>(v));
}

// Stores up to width characters of a fixed field (up to its first NUL) without trailing
// blanks, terminated; the field takes width + 1 bytes.
inline void PutText(void *base, std::size_t off, const char *text, std::size_t width)
{
    char *p = static_cast<char *>(base) + off;
    std::size_t n = 0;
    while (text && n < width && text[n] != '\0')
        ++n;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    if (n)
        std::memcpy(p, text, n);
    p[n] = '\0';
}
// Hands a stored text out blank-padded to width, without terminator.
inline void GetText(const void *base, std::size_t off, char *out, std::size_t width)
{
    if (!out)
        return;
    const char *p = static_cast<const char *>(base) + off;
    std::size_t n = strnlen(p, width);
    std::memcpy(out, p, n);
    std::memset(out + n, ' ', width - n);
}
inline std::string_view TextOf(const void *base, std::size_t off, std::size_t width)
{
    const char *p = static_cast<const char *>(base) + off;
    return {p, strnlen(p, width)};
}

} // namespace kqz::lli::rec

#endif
