// The piece map of a document part stored in pieces.
//
// A part larger than the piece size is stored as pieces (parts of the same
// item and part number whose representation types are the piece names) and
// a map, stored as the part's own content. The map is a 56-byte head and one
// 28-byte entry per piece, all numbers 32-bit little-endian:
//
//   head   0 head length (56)   4 pieces n   8 map length (56 + 28 n)
//         12 part length (the sum of the pieces)   32 the marker and its NUL
//   entry  0 piece number (1 to n)   4 piece length   16 piece name and its NUL
//
// The map is read from the library, so it is untrusted: DecodePieceMap
// accepts only a map whose entries lie inside it, that counts at least one
// piece, whose pieces are not empty and add up to the head's part length,
// and whose piece names are terminated. Nothing else reads a map's bytes.
#ifndef KQZFOSPLIT_H
#define KQZFOSPLIT_H

#include "kqzfmobj.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kqz::fo {

inline constexpr uint32_t kPieceMapHeadSize = 56;
inline constexpr uint32_t kPieceEntrySize = 28;
inline constexpr size_t kPieceMapMarkerOffset = 32;
inline constexpr char kPieceMapMarker[] = "PIECE_MAP_DATA_AREA";
inline constexpr size_t kPieceMapMarkerSize = sizeof kPieceMapMarker; // with its NUL
// The shortest content that can be a map: the head up to the marker's end.
inline constexpr size_t kPieceMapMinProbe = kPieceMapMarkerOffset + kPieceMapMarkerSize;
inline constexpr size_t kPieceNameSize = FM_OBJ_REPTYPE_SIZE;
inline constexpr char kPieceNameTemplate[] = "PCE00000";
// MAXPIECE counts in units of this many bytes.
inline constexpr uint32_t kPieceUnit = 1000000;

// Offsets of the head's and an entry's fields.
inline constexpr size_t kHeadLengthAt = 0;
inline constexpr size_t kHeadCountAt = 4;
inline constexpr size_t kHeadMapLengthAt = 8;
inline constexpr size_t kHeadTotalAt = 12;
inline constexpr size_t kEntryNumberAt = 0;
inline constexpr size_t kEntryLengthAt = 4;
inline constexpr size_t kEntryNameAt = 16;

struct PieceEntry {
    uint32_t ulNumber = 0;
    uint32_t ulLength = 0;
    std::string name; // at most 8 characters
};

struct PieceMap {
    uint32_t ulTotal = 0; // the part's length, the sum of the pieces
    std::vector<PieceEntry> entries;
};

// The map's length in bytes for n pieces.
constexpr size_t PieceMapLength(size_t n)
{
    return kPieceMapHeadSize + kPieceEntrySize * n;
}

// True when the content is a map: long enough to hold the marker, and the
// marker is there. Whether the map holds together is DecodePieceMap's.
bool IsPieceMap(std::span<const uint8_t> content);

// The next name of "PCE00000"'s series: the last four characters count up as
// a decimal number, the carry stopping at the fourth digit from the end.
void NextPieceName(char (&name)[kPieceNameSize]);

// The pieces of a part of ulTotal bytes in pieces of ulPieceSize (above 0):
// all of the piece size but the last, which has the remainder or the whole
// piece size; numbered from 1 and named PCE00001 onward. A total of 0 gives
// no pieces.
PieceMap SplitPieces(uint32_t ulTotal, uint32_t ulPieceSize);

// The map's bytes; reserved bytes are zero.
std::vector<uint8_t> EncodePieceMap(const PieceMap &map);

// 0 with *pMap filled, or FM_RC_OBJ_BAD_PIECE_MAP with *pMap untouched.
USHORT DecodePieceMap(std::span<const uint8_t> bytes, PieceMap *pMap);

} // namespace kqz::fo

#endif
