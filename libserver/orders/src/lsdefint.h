// What the attribute, index-class, class-view and database-index definitions
// share: the reading of their orders' variable parts, the names that may reach
// a statement text, and the walk up a class's ancestors.
#ifndef KQZ_LSDEFINT_H
#define KQZ_LSDEFINT_H

#include "kqzldb.h"
#include "lsint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::ls::def {

constexpr uint32_t kLengthWord = 2;   // a variable text's length word counts itself
constexpr uint32_t kEntrySize = 4;    // an attribute entry: number and flags, 16 bits each
constexpr std::size_t kNameMax = 32;  // a catalogue name's characters
constexpr int kCapacity = 100;        // own attributes, inherited attributes, ancestors
constexpr uint16_t kKeyAttribute = 1; // keyword classes of the catalogue's names
constexpr uint16_t kKeyClass = 2;
constexpr uint16_t kKeyView = 3;

// One entry of an order's attribute list.
struct AttrEntry {
    int16_t attr;
    int16_t flags;
};
static_assert(sizeof(AttrEntry) == kEntrySize, "an attribute entry is two 16-bit words");

// The variable text whose length word is at `at` of the order (own form,
// header included): false when the word or the text lies outside the order,
// the word is below its own size or the text is longer than `max`. The text
// ends at its first zero byte.
inline bool OrderText(const uint8_t *order, uint32_t length, uint32_t at, std::size_t max, std::string &out)
{
    if (at + kLengthWord > length)
        return false;
    const uint32_t word = Get16(order + at);
    if (word < kLengthWord || word - kLengthWord > max || at + word > length)
        return false;
    out.assign(reinterpret_cast<const char *>(order + at + kLengthWord), word - kLengthWord);
    out.resize(strnlen(out.c_str(), out.size()));
    return true;
}

// The last count entries of the order; false when the order cannot hold them
// after its fixed part.
inline bool OrderEntries(const uint8_t *order, uint32_t length, uint32_t fixedEnd, uint32_t count,
                         std::vector<AttrEntry> &out)
{
    if (count > static_cast<uint32_t>(kCapacity) || length < fixedEnd + kEntrySize * count)
        return false;
    out.clear();
    const uint8_t *p = order + length - kEntrySize * count;
    for (uint32_t i = 0; i < count; ++i, p += kEntrySize)
        out.push_back({static_cast<int16_t>(Get16(p)), static_cast<int16_t>(Get16(p + 2))});
    return true;
}

// The name and attribute entries (the last 4 x N bytes) of an order whose
// count N is at countAt and whose fixed part ends at fixedEnd; no name is read
// when name is null. False when the order cannot hold them.
inline bool ReadDefOrder(const uint8_t *order, uint32_t length, uint32_t countAt, uint32_t fixedEnd, uint32_t nameAt,
                         std::string *name, std::vector<AttrEntry> &attrs)
{
    if (length < countAt + kLengthWord || !OrderEntries(order, length, fixedEnd, Get16(order + countAt), attrs))
        return false;
    return !name ||
           OrderText(order, length - kEntrySize * static_cast<uint32_t>(attrs.size()), nameAt, kNameMax, *name);
}

// The checks a definition order with an attribute list starts with: its fixed
// part reaches the name and its count fits the capacity. 0 with the count, or
// the code already answered in the reply.
inline APIRET CheckListOrder(LS_SESSION_DATA *s, const char *source, const void *order, const void *list,
                             uint32_t countAt, uint32_t nameAt, void *reply, uint16_t &count)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    if (h.ulLength < nameAt)
        return Answered(reply, Fail(source, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)));
    count = Get16(static_cast<const uint8_t *>(order) + countAt);
    if (count > kCapacity || (count && !list))
        return Answered(reply, Fail(source, LS_RC_CLASS_CAPACITY, count, s, __LINE__));
    return 0;
}

// A name that may be written into a statement: an upper-case letter, then at
// most 29 upper-case letters, digits or underscores.
inline bool StatementName(const std::string &name)
{
    if (name.empty() || name.size() > 30 || name[0] < 'A' || name[0] > 'Z')
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// An attribute table's or database view's name: the prefix and five digits.
inline bool NumberedName(const std::string &name, const char *prefix)
{
    if (name.size() != 8 || name.compare(0, 3, prefix) != 0)
        return false;
    for (std::size_t i = 3; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// "<prefix>%.5u" of a number (the prefixes of attribute tables and views).
inline std::string Numbered(const char *prefix, int number)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%.5u", prefix, static_cast<unsigned>(number) & 0xFFFFu);
    return buf;
}

// The ancestors of a class, parent first, up to the root: 0, or the database
// code of a failed read, or -1 when the chain is longer than the capacity
// (which also stops a chain that loops).
inline int32_t Ancestors(LS_SESSION_DATA *s, int16_t cls, std::vector<int16_t> &out)
{
    out.clear();
    int16_t cur = cls;
    for (;;) {
        int16_t parent = 0;
        const int32_t sql = LdbSelectParentClassID(s, cur, &parent);
        if (sql != 0)
            return sql;
        if (parent == 0 || parent == cur)
            return 0;
        if (out.size() >= static_cast<std::size_t>(kCapacity))
            return -1;
        out.push_back(parent);
        cur = parent;
    }
}

// The number an add gave, in the reply's 16-bit field after the generic part.
inline void SetReplyNumber(void *reply, int16_t number)
{
    Put16(static_cast<uint8_t *>(reply) + LS_GENERIC_REPLY_LENGTH, static_cast<uint16_t>(number));
}

// A blank-padded character field as text without trailing blanks.
inline std::string Field(const uint8_t *order, uint32_t at, std::size_t width)
{
    return TextField(order + at, width);
}

} // namespace kqz::ls::def

#endif
