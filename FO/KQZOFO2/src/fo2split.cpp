// The piece map's one writer and one reader (kqzfosplit.h).
#include "kqzfosplit.h"

#include "kqz/bytes.h"

#include <algorithm>
#include <cstring>

namespace kqz::fo {

bool IsPieceMap(std::span<const uint8_t> content)
{
    return content.size() >= kPieceMapMinProbe &&
           std::memcmp(content.data() + kPieceMapMarkerOffset, kPieceMapMarker, kPieceMapMarkerSize) == 0;
}

void NextPieceName(char (&name)[kPieceNameSize])
{
    constexpr size_t kDigits = 4;
    const size_t last = std::strlen(kPieceNameTemplate) - 1;
    for (size_t i = 0; i < kDigits; ++i) {
        char &c = name[last - i];
        if (c < '0' || c > '8') {
            c = '0';
            continue; // carry into the next digit
        }
        ++c;
        return;
    }
}

PieceMap SplitPieces(uint32_t ulTotal, uint32_t ulPieceSize)
{
    PieceMap map;
    map.ulTotal = ulTotal;
    if (ulPieceSize == 0 || ulTotal == 0)
        return map;
    const uint32_t n = ulTotal / ulPieceSize + (ulTotal % ulPieceSize ? 1 : 0);
    char name[kPieceNameSize];
    std::memcpy(name, kPieceNameTemplate, sizeof kPieceNameTemplate);
    map.entries.reserve(n);
    for (uint32_t i = 1; i <= n; ++i) {
        NextPieceName(name);
        const uint32_t cb = i < n || ulTotal % ulPieceSize == 0 ? ulPieceSize : ulTotal % ulPieceSize;
        map.entries.push_back(PieceEntry{i, cb, name});
    }
    return map;
}

std::vector<uint8_t> EncodePieceMap(const PieceMap &map)
{
    std::vector<uint8_t> out(PieceMapLength(map.entries.size()), 0);
    uint8_t *p = out.data();
    bytes::PutLe32(p + kHeadLengthAt, kPieceMapHeadSize);
    bytes::PutLe32(p + kHeadCountAt, static_cast<uint32_t>(map.entries.size()));
    bytes::PutLe32(p + kHeadMapLengthAt, static_cast<uint32_t>(out.size()));
    bytes::PutLe32(p + kHeadTotalAt, map.ulTotal);
    std::memcpy(p + kPieceMapMarkerOffset, kPieceMapMarker, kPieceMapMarkerSize);
    for (size_t i = 0; i < map.entries.size(); ++i) {
        uint8_t *e = p + kPieceMapHeadSize + kPieceEntrySize * i;
        const PieceEntry &entry = map.entries[i];
        bytes::PutLe32(e + kEntryNumberAt, entry.ulNumber);
        bytes::PutLe32(e + kEntryLengthAt, entry.ulLength);
        std::memcpy(e + kEntryNameAt, entry.name.data(), std::min(entry.name.size(), kPieceNameSize - 1));
    }
    return out;
}

USHORT DecodePieceMap(std::span<const uint8_t> in, PieceMap *pMap)
{
    if (!pMap || in.size() < kPieceMapHeadSize || !IsPieceMap(in))
        return FM_RC_OBJ_BAD_PIECE_MAP;
    const uint8_t *p = in.data();
    const uint64_t head = bytes::GetLe32(p + kHeadLengthAt);
    const uint64_t n = bytes::GetLe32(p + kHeadCountAt);
    // 64-bit sums: no count or length in the map can wrap them.
    if (head < kPieceMapHeadSize || n == 0 || head + kPieceEntrySize * n > in.size())
        return FM_RC_OBJ_BAD_PIECE_MAP;
    PieceMap map;
    map.ulTotal = bytes::GetLe32(p + kHeadTotalAt);
    map.entries.reserve(static_cast<size_t>(n));
    uint64_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t *e = p + head + kPieceEntrySize * i;
        PieceEntry entry;
        entry.ulNumber = bytes::GetLe32(e + kEntryNumberAt);
        entry.ulLength = bytes::GetLe32(e + kEntryLengthAt);
        const auto *name = reinterpret_cast<const char *>(e + kEntryNameAt);
        const size_t cchName = strnlen(name, kPieceNameSize);
        if (entry.ulLength == 0 || cchName == 0 || cchName == kPieceNameSize)
            return FM_RC_OBJ_BAD_PIECE_MAP;
        entry.name.assign(name, cchName);
        sum += entry.ulLength;
        map.entries.push_back(std::move(entry));
    }
    if (sum != map.ulTotal)
        return FM_RC_OBJ_BAD_PIECE_MAP;
    *pMap = std::move(map);
    return 0;
}

} // namespace kqz::fo
