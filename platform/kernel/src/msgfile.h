/*
 * The binary message file: what kqzmsgc writes and DosGetMessage reads.
 *
 *   header   32 bytes: magic "KQZMSG\x1A\0", version (u16), index record size
 *            (u16), component prefix (3 letters and a zero), message count,
 *            offset of the index, offset of the texts, size of the file
 *            (u32 each)
 *   index    one 16-byte record per message in ascending number order:
 *            number, offset of its text from the start of the file, length
 *            of the text (u32 each), type letter, 3 zero bytes
 *   texts    the message texts, lines joined by "\n", no terminators
 *
 * Every number is little-endian. A file is checked whole when loaded, so a
 * lookup never reads outside it.
 */
#ifndef KQZ_KERNEL_MSGFILE_H
#define KQZ_KERNEL_MSGFILE_H

#include "kqz/bytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::msgfile {

inline constexpr std::array<uint8_t, 8> kMagic{'K', 'Q', 'Z', 'M', 'S', 'G', 0x1A, 0};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kIndexRecordSize = 16;
inline constexpr size_t kPrefixSize = 3;
inline constexpr uint32_t kMaxNumber = 99999; // five digits

static_assert(8 + 2 + 2 + 4 + 4 + 4 + 4 + 4 == kHeaderSize);
static_assert(4 + 4 + 4 + 1 + 3 == kIndexRecordSize);

struct Header {
    std::string prefix; // 3 letters
    uint32_t count = 0;
    uint32_t indexOffset = 0;
    uint32_t textOffset = 0;
    uint32_t fileSize = 0;
};

struct IndexRecord {
    uint32_t number = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    char type = '?';
};

struct Message {
    uint32_t number;
    char type;
    std::string text;
};

inline bool ValidType(char t)
{
    return t == 'E' || t == 'W' || t == 'I' || t == 'H' || t == 'P' || t == '?';
}

inline bool ValidPrefix(std::string_view p)
{
    if (p.size() != kPrefixSize)
        return false;
    for (char c : p)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

inline void EncodeHeader(const Header &h, std::span<uint8_t, kHeaderSize> out)
{
    using namespace kqz::bytes;
    uint8_t *p = out.data();
    std::memcpy(p, kMagic.data(), kMagic.size());
    PutLe16(p + 8, kVersion);
    PutLe16(p + 10, static_cast<uint16_t>(kIndexRecordSize));
    std::memset(p + 12, 0, 4);
    std::memcpy(p + 12, h.prefix.data(), std::min(h.prefix.size(), kPrefixSize));
    PutLe32(p + 16, h.count);
    PutLe32(p + 20, h.indexOffset);
    PutLe32(p + 24, h.textOffset);
    PutLe32(p + 28, h.fileSize);
}

// Nothing when the magic, version, record size or prefix is wrong.
inline std::optional<Header> DecodeHeader(std::span<const uint8_t, kHeaderSize> in)
{
    using namespace kqz::bytes;
    const uint8_t *p = in.data();
    if (std::memcmp(p, kMagic.data(), kMagic.size()) != 0 || GetLe16(p + 8) != kVersion ||
        GetLe16(p + 10) != kIndexRecordSize || p[15] != 0)
        return std::nullopt;
    Header h;
    h.prefix.assign(reinterpret_cast<const char *>(p + 12), kPrefixSize);
    if (!ValidPrefix(h.prefix))
        return std::nullopt;
    h.count = GetLe32(p + 16);
    h.indexOffset = GetLe32(p + 20);
    h.textOffset = GetLe32(p + 24);
    h.fileSize = GetLe32(p + 28);
    return h;
}

inline void EncodeIndexRecord(const IndexRecord &r, std::span<uint8_t, kIndexRecordSize> out)
{
    using namespace kqz::bytes;
    uint8_t *p = out.data();
    PutLe32(p, r.number);
    PutLe32(p + 4, r.offset);
    PutLe32(p + 8, r.length);
    p[12] = static_cast<uint8_t>(r.type);
    p[13] = p[14] = p[15] = 0;
}

inline IndexRecord DecodeIndexRecord(std::span<const uint8_t, kIndexRecordSize> in)
{
    using namespace kqz::bytes;
    const uint8_t *p = in.data();
    return {GetLe32(p), GetLe32(p + 4), GetLe32(p + 8), static_cast<char>(p[12])};
}

// The whole file for messages in ascending number order.
inline std::vector<uint8_t> Build(std::string_view prefix, const std::vector<Message> &messages)
{
    const size_t indexOffset = kHeaderSize;
    const size_t textOffset = indexOffset + messages.size() * kIndexRecordSize;
    size_t size = textOffset;
    for (const Message &m : messages)
        size += m.text.size();
    std::vector<uint8_t> file(size);
    Header h{std::string(prefix), static_cast<uint32_t>(messages.size()), static_cast<uint32_t>(indexOffset),
             static_cast<uint32_t>(textOffset), static_cast<uint32_t>(size)};
    EncodeHeader(h, std::span<uint8_t, kHeaderSize>(file.data(), kHeaderSize));
    size_t at = textOffset;
    for (size_t i = 0; i < messages.size(); ++i) {
        const Message &m = messages[i];
        IndexRecord r{m.number, static_cast<uint32_t>(at), static_cast<uint32_t>(m.text.size()), m.type};
        EncodeIndexRecord(r, std::span<uint8_t, kIndexRecordSize>(file.data() + indexOffset + i * kIndexRecordSize,
                                                                  kIndexRecordSize));
        std::memcpy(file.data() + at, m.text.data(), m.text.size());
        at += m.text.size();
    }
    return file;
}

struct Catalog {
    std::string prefix;
    std::vector<IndexRecord> index; // ascending numbers
    std::vector<uint8_t> bytes;

    const IndexRecord *Find(uint32_t number) const
    {
        size_t lo = 0, hi = index.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (index[mid].number < number)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < index.size() && index[lo].number == number ? &index[lo] : nullptr;
    }
    std::string_view Text(const IndexRecord &r) const
    {
        return {reinterpret_cast<const char *>(bytes.data()) + r.offset, r.length};
    }
};

// Checks a whole file; nothing when any part of it is out of shape.
inline std::optional<Catalog> Load(std::vector<uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize || bytes.size() > UINT32_MAX)
        return std::nullopt;
    auto h = DecodeHeader(std::span<const uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));
    if (!h || h->fileSize != bytes.size() || h->indexOffset < kHeaderSize)
        return std::nullopt;
    const uint64_t indexEnd = uint64_t{h->indexOffset} + uint64_t{h->count} * kIndexRecordSize;
    if (indexEnd > h->textOffset || h->textOffset > bytes.size())
        return std::nullopt;
    Catalog c;
    c.prefix = h->prefix;
    c.index.reserve(h->count);
    for (uint32_t i = 0; i < h->count; ++i) {
        IndexRecord r = DecodeIndexRecord(std::span<const uint8_t, kIndexRecordSize>(
            bytes.data() + h->indexOffset + size_t{i} * kIndexRecordSize, kIndexRecordSize));
        if (!ValidType(r.type) || r.number > kMaxNumber || r.offset < h->textOffset ||
            uint64_t{r.offset} + r.length > bytes.size() || (!c.index.empty() && r.number <= c.index.back().number))
            return std::nullopt;
        c.index.push_back(r);
    }
    c.bytes = std::move(bytes);
    return c;
}

} // namespace kqz::msgfile

#endif
