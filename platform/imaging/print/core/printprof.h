/*
 * Print-option profiles as bytes: the one writer and the one reader of the
 * profile format (README of platform/imaging, "Print profiles"), and the rule
 * for profile names. No window and no printer: this is what a fuzz target
 * runs.
 *
 * The reader takes bytes from outside (a profile file is an installation
 * file, but anyone who can write the root can put any bytes there): every
 * field is bounded and checked, and the whole profile is refused at the first
 * that does not pass, with the reason.
 */
#ifndef KQZ_PRINT_PRINTPROF_H
#define KQZ_PRINT_PRINTPROF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::print {

constexpr std::string_view kMagic = "KQZPRTPF"; // the first 8 bytes
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 20;       // the fixed fields, the destination's bytes follow
constexpr size_t kNameMax = 255;         // bytes of a profile name
constexpr size_t kDestinationMax = 1023; // bytes of a printer name or a folder path
constexpr size_t kFileMax = kHeaderSize + kDestinationMax;
constexpr uint16_t kCopiesMax = 99;

// Offsets of the fields (all numbers little-endian).
namespace field {
constexpr size_t kVersion = 8;      // u16
constexpr size_t kDestKind = 10;    // u8 Destination
constexpr size_t kPaper = 11;       // u8 Paper
constexpr size_t kOrientation = 12; // u8 Orientation
constexpr size_t kDuplex = 13;      // u8 Duplex
constexpr size_t kScaling = 14;     // u8 Scaling
constexpr size_t kReserved = 15;    // u8, 0
constexpr size_t kCopies = 16;      // u16, 1 to kCopiesMax
constexpr size_t kDestLength = 18;  // u16, 1 to kDestinationMax, the bytes after the header
} // namespace field

// The values as stored; each enumeration's numbers are the file's.
enum class Destination : uint8_t { Printer = 1, PdfFolder = 2 };
enum class Paper : uint8_t { A4 = 1, Letter = 2, Legal = 3, A3 = 4, A5 = 5 };
enum class Orientation : uint8_t { Portrait = 1, Landscape = 2 };
enum class Duplex : uint8_t { None = 0, LongEdge = 1, ShortEdge = 2 };
enum class Scaling : uint8_t { FitToPaper = 1, ActualSize = 2 };

struct Profile {
    Destination destination = Destination::PdfFolder;
    std::string target; // the printer's name, or the folder's absolute path
    Paper paper = Paper::A4;
    Orientation orientation = Orientation::Portrait;
    Duplex duplex = Duplex::None;
    Scaling scaling = Scaling::FitToPaper;
    uint16_t copies = 1;
    bool operator==(const Profile &) const = default;
};

// The names a dialog offers and a reader of the enumerations checks against.
std::string_view PaperName(Paper p);
std::string_view OrientationName(Orientation o);
std::string_view DuplexName(Duplex d);
std::string_view ScalingName(Scaling s);
bool PaperValue(uint8_t v);
bool OrientationValue(uint8_t v);
bool DuplexValue(uint8_t v);
bool ScalingValue(uint8_t v);

// A plain name: 1 to kNameMax bytes of UTF-8, no control character, none of
// "/\:", not "." or "..".
bool NameValid(std::string_view name);
// A destination as a profile may hold it: a printer name (UTF-8 without control
// characters or "/"), or an absolute folder path without "." or ".." steps.
bool TargetValid(Destination d, std::string_view target);

// The file's bytes; empty when a field would not pass the reader.
std::string Encode(const Profile &p);

struct Read {
    bool ok = false;
    Profile profile;
    uint16_t version = 0; // when the version field was there
    std::string reason;   // when not ok
};
Read Decode(std::string_view bytes);

} // namespace kqz::print

#endif
