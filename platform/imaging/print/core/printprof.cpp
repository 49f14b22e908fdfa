/*
 * The print-profile format: a fixed little-endian header and the
 * destination's bytes (printprof.h, README of platform/imaging).
 */
#include "printprof.h"

namespace kqz::print {

namespace {

// The code point at s[i] (its length into len), or -1 for bytes that are no
// shortest form of a Unicode scalar value.
long CodePoint(std::string_view s, size_t i, size_t &len)
{
    // The cast comes first because plain char may be signed: 0xE2 would read as a negative number
    // and the comparisons below would go wrong.
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        len = 1;
        return lead;
    }
    // The high bits of the lead byte give the length: 0xE2 & 0xF0 is 0xE0, so 3 bytes. A
    // continuation byte (0x80 to 0xBF) or a lead from 0xF8 up gives 0 and is refused.
    len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || s.size() - i < len)
        return -1;
    // The mask keeps the lead's payload bits, 0x0F for three bytes. E2 82 AC starts as 2, becomes
    // 0x82 with the second byte and 0x20AC with the third.
    long cp = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The least value each length may carry, indexed by len. C0 AF decodes to 0x2F, below the 0x80
    // of two bytes, so a slash cannot pass in a longer form.
    static constexpr long kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return cp;
}

// UTF-8 without C0 or C1 controls or DEL.
bool Printable(std::string_view s)
{
    // CodePoint sets len before the step is taken. A refused byte can leave len at 0, so the loop
    // must return on it rather than advance.
    for (size_t i = 0, len = 0; i < s.size(); i += len) {
        const long cp = CodePoint(s, i, len);
        // The -1 of a malformed sequence is below 0x20 too, so this one test refuses bad encoding
        // and control characters, an embedded NUL among them.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return false;
    }
    return true;
}

// Needs at + 1 inside b; Decode checks the header's size before it calls this. The bytes 2C 01
// give 0x2C | 0x01 << 8, which is 300.
uint16_t U16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void PutU16(std::string &b, size_t at, uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Clears the profile so that no half-read field gets out, but keeps the version, which a caller
// can still report for a file of another format version.
Read Refuse(Read r, const char *why)
{
    r.ok = false;
    r.profile = {};
    r.reason = why;
    return r;
}

} // namespace

// A value outside the enumeration falls through to the empty name, and PaperValue relies on that.
// A new paper needs its name here, or both Encode and Decode refuse it.
std::string_view PaperName(Paper p)
{
    switch (p) {
    case Paper::A4: return "A4";
    case Paper::Letter: return "Letter";
    case Paper::Legal: return "Legal";
    case Paper::A3: return "A3";
    case Paper::A5: return "A5";
    }
    return {};
}

std::string_view OrientationName(Orientation o)
{
    return o == Orientation::Landscape ? "Landscape" : o == Orientation::Portrait ? "Portrait" : "";
}

std::string_view DuplexName(Duplex d)
{
    // None is 0 in the file, so a zero byte is a good duplex value, while a zero paper,
    // orientation or scaling is refused.
    switch (d) {
    case Duplex::None: return "One-sided";
    case Duplex::LongEdge: return "Two-sided, long edge";
    case Duplex::ShortEdge: return "Two-sided, short edge";
    }
    return {};
}

std::string_view ScalingName(Scaling s)
{
    return s == Scaling::FitToPaper ? "Fit to paper" : s == Scaling::ActualSize ? "Actual size" : "";
}

bool PaperValue(uint8_t v)
{
    return !PaperName(static_cast<Paper>(v)).empty();
}
bool OrientationValue(uint8_t v)
{
    return !OrientationName(static_cast<Orientation>(v)).empty();
}
bool DuplexValue(uint8_t v)
{
    return !DuplexName(static_cast<Duplex>(v)).empty();
}
bool ScalingValue(uint8_t v)
{
    return !ScalingName(static_cast<Scaling>(v)).empty();
}

bool NameValid(std::string_view name)
{
    if (name.empty() || name.size() > kNameMax || name == "." || name == "..")
        return false;
    // A search by bytes is enough, since the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above and cannot equal one of these separators.
    return name.find_first_of("/\\:") == std::string_view::npos && Printable(name);
}

bool TargetValid(Destination d, std::string_view target)
{
    if (target.empty() || target.size() > kDestinationMax || !Printable(target))
        return false;
    if (d == Destination::Printer)
        return target.find('/') == std::string_view::npos;
    if (d != Destination::PdfFolder || target[0] != '/')
        return false;
    // Every step a name of its own: the folder is where the path says, never above it.
    for (size_t at = 1; at <= target.size();) {
        // In "/a//b" the second step is empty before the end and is refused. In "/a/" the empty
        // step reaches the end and is allowed, as is "/" alone.
        size_t end = target.find('/', at);
        if (end == std::string_view::npos)
            end = target.size();
        const std::string_view step = target.substr(at, end - at);
        if (step == "." || step == ".." || (step.empty() && end != target.size()))
            return false;
        at = end + 1;
    }
    return true;
}

std::string Encode(const Profile &p)
{
    // The same checks as the reader's, so what is written can be read back. The length limit in
    // TargetValid also makes the 16-bit cast of the size below lossless.
    if (!TargetValid(p.destination, p.target) || !PaperValue(static_cast<uint8_t>(p.paper)) ||
        !OrientationValue(static_cast<uint8_t>(p.orientation)) || !DuplexValue(static_cast<uint8_t>(p.duplex)) ||
        !ScalingValue(static_cast<uint8_t>(p.scaling)) || p.copies < 1 || p.copies > kCopiesMax)
        return {};
    // Zero filling also sets the reserved byte, which is not written below and which Decode
    // requires to be 0.
    std::string b(kHeaderSize, '\0');
    b.replace(0, kMagic.size(), kMagic);
    PutU16(b, field::kVersion, kVersion);
    b[field::kDestKind] = static_cast<char>(p.destination);
    b[field::kPaper] = static_cast<char>(p.paper);
    b[field::kOrientation] = static_cast<char>(p.orientation);
    b[field::kDuplex] = static_cast<char>(p.duplex);
    b[field::kScaling] = static_cast<char>(p.scaling);
    PutU16(b, field::kCopies, p.copies);
    PutU16(b, field::kDestLength, static_cast<uint16_t>(p.target.size()));
    return b + p.target;
}

Read Decode(std::string_view b)
{
    Read r;
    if (b.size() > kFileMax)
        return Refuse(r, "the file is larger than a profile");
    // No field may be read before this size check, since the offsets reach up to the last byte of
    // the header.
    if (b.size() < kHeaderSize || b.substr(0, kMagic.size()) != kMagic)
        return Refuse(r, "the file is no print profile");
    r.version = U16(b, field::kVersion);
    if (r.version != kVersion)
        return Refuse(r, "a version of the format this system does not read");
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(b[at]); };
    const uint8_t dest = byte(field::kDestKind);
    if (dest != static_cast<uint8_t>(Destination::Printer) && dest != static_cast<uint8_t>(Destination::PdfFolder))
        return Refuse(r, "an unknown kind of destination");
    if (!PaperValue(byte(field::kPaper)) || !OrientationValue(byte(field::kOrientation)) ||
        !DuplexValue(byte(field::kDuplex)) || !ScalingValue(byte(field::kScaling)) || byte(field::kReserved) != 0)
        return Refuse(r, "a paper, orientation, duplex or scaling value that does not fit");
    const uint16_t copies = U16(b, field::kCopies);
    if (copies < 1 || copies > kCopiesMax)
        return Refuse(r, "a number of copies out of its range");
    // Equality refuses both a cut file and one with bytes added: a file of 25 bytes must state 5.
    // The size check above keeps the subtraction from wrapping.
    if (U16(b, field::kDestLength) != b.size() - kHeaderSize)
        return Refuse(r, "the destination's length is not the rest of the file");
    Profile &p = r.profile;
    p.destination = static_cast<Destination>(dest);
    p.target = std::string(b.substr(kHeaderSize));
    if (!TargetValid(p.destination, p.target))
        return Refuse(r, "the destination is no printer name or absolute folder path");
    p.paper = static_cast<Paper>(byte(field::kPaper));
    p.orientation = static_cast<Orientation>(byte(field::kOrientation));
    p.duplex = static_cast<Duplex>(byte(field::kDuplex));
    p.scaling = static_cast<Scaling>(byte(field::kScaling));
    p.copies = copies;
    r.ok = true;
    return r;
}

} // namespace kqz::print
