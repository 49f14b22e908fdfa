/*
 * Level files: the record of which version and service level of a product
 * is installed. A package carries its level file; an installation keeps the
 * one of the level it holds. The format is little-endian:
 *
 *   offset 0          2 bytes  signature 0xFFFF
 *   offset 33         4 bytes  offset D of the level record
 *   D + 3             1 byte   major version digit (high 4 bits), first minor digit (low 4 bits)
 *   D + 4             1 byte   second minor digit (low 4 bits)
 *   D + 7             8 bytes  current service level text (letters and digits)
 *   D + 15            8 bytes  previous service level text
 *   D + 23           80 bytes  title (ends at the first NUL)
 *   D + 103           9 bytes  component identifier
 *   D + 112           1 byte   revision, 0 for none
 *
 * A file is whole when its size + 1 is at least D + 133. A file larger than
 * kMaxFileBytes, or without the signature, is no level file at all: readers
 * treat it as missing. The decoder works on bytes alone and never reads past
 * them; the file calls read through the kernel layer's bounded readers.
 */
#ifndef KQZ_SYSLEVEL_H
#define KQZ_SYSLEVEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::syslevel {

inline constexpr size_t kMaxFileBytes = 32000;
inline constexpr uint16_t kSignature = 0xFFFF;
inline constexpr size_t kSignatureAt = 0;
inline constexpr size_t kRecordOffsetAt = 33;
// Places within the level record.
inline constexpr size_t kVersionAt = 3;
inline constexpr size_t kMinorAt = 4;
inline constexpr size_t kCurrentCsdAt = 7;
inline constexpr size_t kPreviousCsdAt = 15;
inline constexpr size_t kCsdBytes = 8;
inline constexpr size_t kTitleAt = 23;
inline constexpr size_t kTitleBytes = 80;
inline constexpr size_t kComponentAt = 103;
inline constexpr size_t kComponentBytes = 9;
inline constexpr size_t kRevisionAt = 112;
// A file is whole when size + 1 >= D + kWholeEnd.
inline constexpr size_t kWholeEnd = 133;
// Where the writer puts the level record.
inline constexpr uint32_t kWrittenRecordAt = 64;

struct Level {
    unsigned major = 0;      // 0..15
    unsigned minor1 = 0;     // 0..15
    unsigned minor2 = 0;     // 0..15
    unsigned revision = 0;   // 0..255, 0 for none
    std::string currentCsd;  // up to kCsdBytes letters and digits
    std::string previousCsd; // the same
    std::string title;       // up to kTitleBytes, no NUL
    std::string component;   // up to kComponentBytes, no NUL

    bool operator==(const Level &) const = default;
};

enum class Decoded {
    Ok,
    Missing, // too large, or without the signature: no level file
    Invalid, // the signature, but too short for its record
};

// Takes a level file's bytes apart.
Decoded Decode(const uint8_t *data, size_t size, Level &out);

// The bytes of a level file holding the level. Values beyond their field
// (a digit over 15, a text too long, a service level with other characters
// than letters and digits, a NUL in a text) make it fail: false, out empty.
bool Encode(const Level &level, std::vector<uint8_t> &out);

// Writes a new current service level into a level file's bytes, the old
// current one becoming the previous one; every other byte stays. Missing or
// Invalid as Decode answers (bytes untouched); Ok when written. A service
// level that Encode would refuse is Invalid too, and so is a file whose
// service level fields lie over the record offset.
Decoded ReplaceCsd(std::vector<uint8_t> &file, std::string_view csd);

// "1.20", with ".r" after it when the revision is not 0.
std::string VersionText(const Level &level);
// Sets the digits and revision from a version text "M.mm" or "M.mm.r";
// false (level untouched) for any other text.
bool ParseVersionText(std::string_view text, Level &level);
// The version text read as a decimal number: "1.20" is 1.2.
double NumericVersion(std::string_view versionText);
// The number within a service level text: the first two characters are
// skipped, a third one too when it is a letter; then, after blanks, an
// optional sign and the decimal digits. 0 when there are none.
long CsdNumber(std::string_view csdText);
// The service level text of a number, as packages of ours write it.
std::string CsdText(unsigned number);
// Whether the text fits a service level field.
bool IsCsdText(std::string_view text);

enum class ReadStatus {
    Ok,
    Missing,    // not there, not a regular file, too large, or no signature
    Invalid,    // the signature, but too short for its record
    Unreadable, // the system refused it; *err holds errno
};

// Reads the level file at a host path through the kernel layer's bounded
// reader (no FIFO or device is ever waited for).
ReadStatus ReadFile(const char *hostPath, Level &out, int *err);

} // namespace kqz::syslevel

#endif
