/*
 * The exchange format's one encoder and one decoder (the layout is in kqz/ixf.h). The
 * decoder trusts nothing it reads: every count and length is checked against the format's
 * limits and the column it belongs to before a byte of it is taken, and the running CRC
 * of the end record catches what is well formed but not what was written.
 */
#include "kqz/ixf.h"

#include "ixfshown.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kqz::sql::ixf {
namespace {

using namespace layout;

// Builds the table for the reflected CRC-32 polynomial at compile time: entry n is what eight
// single-bit steps make of the byte n. For n = 0x80, seven shifts bring the bit down to 1 and the
// eighth step yields 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The CRC-32 carried on over more bytes (start with 0).
uint32_t Crc(uint32_t crc, const uint8_t *p, std::size_t n)
{
    // Undoes the closing inversion of the previous call, so that Crc(Crc(0, a), b) equals the CRC
    // of a followed by b. With n = 0 the two inversions cancel and crc comes back unchanged.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Writes v least significant byte first whatever the host's byte order; the value is shifted as
// unsigned, so a negative one goes out as two's complement. An int16_t of -2 becomes FE FF.
template <typename T>
void PutLe(uint8_t *p, T v)
{
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
// The inverse of PutLe. Each byte is widened to U before its shift, since a plain int could not
// take the upper bytes of a 64-bit value; the cast back to T restores the sign, so FE FF read as
// int16_t is -2.
template <typename T>
T GetLe(const uint8_t *p)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u = static_cast<U>(u | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
    return static_cast<T>(u);
}

// The size of a fixed-size value of the column's type; 0 for one with its own length.
std::size_t FixedSize(const Column &c)
{
    switch (c.BaseType()) {
    case kTypeSmallint: return 2;
    case kTypeInteger: return 4;
    case kTypeFloat: return 8;
    // Packed decimal holds two digits a byte, with the sign in the last half byte: precision 5
    // takes 3 bytes, and so does 4 with its padding half byte. The greatest precision, 31, takes
    // 16, the size of ReadRow's buffer.
    case kTypeDecimal: return static_cast<std::size_t>(c.Precision() / 2 + 1);
    default: return 0;
    }
}

// Digits in every half byte but the last, a sign there, and with an even precision the
// first half byte (no digit of the value) 0.
bool PackedValid(std::span<const uint8_t> packed, int precision)
{
    // Comes before any indexing: a size that matches is at least 1, so packed[0] here and
    // packed.back() in DecimalText exist.
    if (packed.size() != static_cast<std::size_t>(precision / 2 + 1))
        return false;
    if (precision % 2 == 0 && (packed[0] >> 4) != 0)
        return false;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        uint8_t hi = packed[i] >> 4, lo = packed[i] & 0x0F;
        if (hi > 9)
            return false;
        // The low half of the last byte must be a sign, C or D (minus); in the bytes before it, it
        // is a digit like the high half.
        if (i + 1 < packed.size() ? lo > 9 : (lo != 0x0C && lo != 0x0D))
            return false;
    }
    return true;
}

} // namespace

// Both directions pass through this check, Reader::ReadHeader and Writer::WriteHeader, so the row
// code can rely on a known type and a positive length. Types of one size must state exactly that
// length, and only character columns may carry bit_data.
bool ValidColumn(const Column &c)
{
    if (c.name.empty() || c.name.size() > kMaxNameLength)
        return false;
    switch (c.BaseType()) {
    case kTypeChar:
    case kTypeVarchar: return c.length >= 1;
    case kTypeDate: return c.length == 10 && !c.bit_data;
    case kTypeTimestamp: return c.length == 26 && !c.bit_data;
    case kTypeSmallint: return c.length == 2 && !c.bit_data;
    case kTypeInteger: return c.length == 4 && !c.bit_data;
    case kTypeFloat: return c.length == 8 && !c.bit_data;
    case kTypeDecimal:
        // The length of a decimal column is tested for its sign bit too, as it is a signed 16-bit
        // field.
        return c.Precision() >= 1 && c.Precision() <= 31 && c.Scale() <= c.Precision() && !c.bit_data &&
               (c.length & 0x8000) == 0;
    default: return false;
    }
}

// Turns a packed value into plain text, leaving out untouched when the input is not valid. With
// precision 5 and scale 2, the bytes 12 34 5C give the digits 12345 and the text 123.45; with
// precision 4 and scale 2, 01 23 4D gives 01234, loses the leading 0 and becomes -12.34.
bool DecimalText(std::span<const uint8_t> packed, int precision, int scale, std::string &out)
{
    if (precision < 1 || precision > 31 || scale < 0 || scale > precision || !PackedValid(packed, precision))
        return false;
    std::string digits;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        digits += static_cast<char>('0' + (packed[i] >> 4));
        if (i + 1 < packed.size())
            digits += static_cast<char>('0' + (packed[i] & 0x0F));
    }
    // An even precision leaves a leading half byte that is no digit of the value.
    if (static_cast<int>(digits.size()) > precision)
        digits.erase(0, 1);
    bool negative = (packed.back() & 0x0F) == 0x0D;
    std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(scale));
    std::string frac = digits.substr(digits.size() - static_cast<std::size_t>(scale));
    // Leading zeros go from the whole part only, with one kept if nothing else is there: 00005
    // with scale 2 reads 0.05. The fraction keeps all its digits, so the scale stays visible.
    std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    out = (negative ? "-" : "") + whole + (frac.empty() ? "" : "." + frac);
    return true;
}

// The one rule for a single value, asked by the reader after decoding and by the writer before
// encoding, so the writer refuses what the reader would refuse. A null is judged by the column
// alone.
bool CheckValue(const Column &c, const Value &v)
{
    if (v.null)
        return c.Nullable();
    switch (c.BaseType()) {
    case kTypeSmallint: return v.i >= INT16_MIN && v.i <= INT16_MAX;
    case kTypeInteger: return v.i >= INT32_MIN && v.i <= INT32_MAX;
    case kTypeFloat: return !std::isnan(v.d);
    case kTypeDecimal:
        return PackedValid({reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size()}, c.Precision());
    // Date and timestamp come here with the character types: they are stored as text, and the
    // column's length is the upper bound.
    default: return v.bytes.size() <= static_cast<std::size_t>(c.length);
    }
}

// ---------------------------------------------------------------------------------------
// Reader

std::size_t MemorySource::Read(uint8_t *out, std::size_t n)
{
    // Clamping keeps at_ from passing the end, so the subtraction cannot wrap; at the end the
    // result is 0.
    n = std::min(n, bytes_.size() - at_);
    if (n)
        std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
}

// Header and row bytes are read through here, which keeps the CRC and the offset for messages in
// step with what was consumed. A short read sets short_, which Bad uses to tell an early end from
// a failed source. Zero bytes succeed without asking the source.
bool Reader::Take(uint8_t *out, std::size_t n)
{
    std::size_t got = n ? source_.Read(out, n) : 0;
    crc_ = Crc(crc_, out, got);
    offset_ += got;
    if (got != n)
        short_ = true;
    return got == n;
}

int32_t Reader::Bad(int32_t code, std::string text)
{
    // After a short read the source decides the code, whatever the caller passed: a read error
    // must not be reported as a truncated file.
    if (short_)
        code = source_.Failed() ? kFileError : kTruncated;
    if (code == kTruncated)
        text = "the file ends early, at byte " + std::to_string(offset_) + " (" + text + ")";
    else if (code == kFileError)
        text = "the file cannot be read at byte " + std::to_string(offset_);
    else
        text += " at byte " + std::to_string(offset_);
    error_ = std::move(text);
    return code;
}

int32_t Reader::ReadHeader(Header &out)
{
    uint8_t h[kFileHeaderSize];
    if (!Take(h, sizeof h))
        return Bad(kTruncated, "in the file header");
    if (std::memcmp(h, kMagic, kMagicSize) != 0)
        return Bad(kCorrupt, "not an exchange file of this format");
    const uint16_t ncols = GetLe<uint16_t>(h + kColumnsOffset);
    const uint16_t nlen = GetLe<uint16_t>(h + kNameLengthOffset);
    if (ncols < 1 || ncols > kMaxColumns)
        return Bad(kCorrupt, "column count " + std::to_string(ncols) + " out of range");
    // Checked before the resize below, so the length from the file never sizes the string beyond
    // the limit.
    if (nlen > kMaxNameLength)
        return Bad(kCorrupt, "table name length " + std::to_string(nlen) + " out of range");
    if (GetLe<uint32_t>(h + kReservedOffset) != 0)
        return Bad(kCorrupt, "reserved field not 0");
    Header hd;
    hd.table.resize(nlen);
    if (!Take(reinterpret_cast<uint8_t *>(hd.table.data()), nlen))
        return Bad(kTruncated, "in the table name");
    for (uint16_t k = 0; k < ncols; ++k) {
        uint8_t ch[kColumnHeaderSize];
        if (!Take(ch, sizeof ch))
            return Bad(kTruncated, "in column header " + std::to_string(k + 1));
        Column c;
        c.type = GetLe<int16_t>(ch + kColTypeOffset);
        c.length = GetLe<int16_t>(ch + kColLengthOffset);
        const uint8_t flags = ch[kColFlagsOffset];
        const uint8_t len = ch[kColNameLengthOffset];
        if ((flags & ~kFlagBitData) != 0 || GetLe<uint16_t>(ch + kColReservedOffset) != 0)
            return Bad(kCorrupt, "column " + std::to_string(k + 1) + ": unknown flags");
        c.bit_data = (flags & kFlagBitData) != 0;
        c.name.resize(len);
        if (!Take(reinterpret_cast<uint8_t *>(c.name.data()), len))
            return Bad(kTruncated, "in the name of column " + std::to_string(k + 1));
        if (!ValidColumn(c))
            return Bad(kCorrupt, "column " + std::to_string(k + 1) + " (" + Shown(c.name) + "): type " +
                                     std::to_string(c.type) + " length " + std::to_string(c.length) + " not valid");
        hd.columns.push_back(std::move(c));
    }
    // Stored only once every column has passed ValidColumn. A failed ReadHeader thus changes
    // neither header_ nor out.
    header_ = hd;
    out = std::move(hd);
    return kOk;
}

// Reads one row into out and returns kOk, or kNotFound once the end record has been read and
// agrees with the file. On an error out may hold part of a row.
int32_t Reader::ReadRow(Row &out)
{
    if (header_.columns.empty())
        return Bad(kCorrupt, "no header read");
    // The end record's CRC covers everything before that record. Take adds the marker to crc_
    // before it is known which kind of record follows, so the earlier value is kept for the
    // comparison.
    const uint32_t crc_before = crc_;
    uint8_t marker;
    if (!Take(&marker, 1))
        return Bad(kTruncated, "no end record");
    if (marker == kEndMarker) {
        uint8_t e[kEndSize - 1];
        if (!Take(e, sizeof e))
            return Bad(kTruncated, "in the end record");
        // The marker is already consumed, and the layout's offsets count from it; hence the - 1.
        const uint64_t rows = GetLe<uint64_t>(e + kEndRowsOffset - 1);
        const uint32_t crc = GetLe<uint32_t>(e + kEndCrcOffset - 1);
        if (rows != rows_)
            return Bad(kCorrupt, "the end record counts " + std::to_string(rows) + " rows, the file holds " +
                                     std::to_string(rows_));
        if (crc != crc_before)
            return Bad(kCorrupt, "the check sum of the end record does not match the file");
        uint8_t extra;
        // Asks the source directly, because here a read of nothing is the good outcome, and Take
        // would note it as a short read. Failed then separates a true end from a read error.
        if (source_.Read(&extra, 1) != 0)
            return Bad(kCorrupt, "bytes after the end record");
        if (source_.Failed())
            return Bad(kFileError, "");
        return kNotFound;
    }
    if (marker != kRowMarker)
        return Bad(kCorrupt, "row " + std::to_string(rows_ + 1) + ": no row marker");
    const std::string where = "row " + std::to_string(rows_ + 1) + ", column ";
    out.resize(header_.columns.size());
    for (std::size_t k = 0; k < header_.columns.size(); ++k) {
        const Column &c = header_.columns[k];
        Value &v = out[k];
        // The caller may pass the same Row again; without the reset a null would keep the previous
        // row's data.
        v = Value{};
        const std::string at = where + std::to_string(k + 1);
        if (c.Nullable()) {
            uint8_t ind;
            if (!Take(&ind, 1))
                return Bad(kTruncated, at);
            if (ind != kValuePresent && ind != kValueNull)
                return Bad(kCorrupt, at + ": null indicator not valid");
            if (ind == kValueNull) {
                v.null = true;
                continue;
            }
        }
        uint8_t buf[16];
        const std::size_t fixed = FixedSize(c);
        if (fixed) {
            if (!Take(buf, fixed))
                return Bad(kTruncated, at);
            switch (c.BaseType()) {
            case kTypeSmallint: v.i = GetLe<int16_t>(buf); break;
            case kTypeInteger: v.i = GetLe<int32_t>(buf); break;
            case kTypeFloat: {
                const uint64_t bits = GetLe<uint64_t>(buf);
                std::memcpy(&v.d, &bits, sizeof v.d);
                break;
            }
            default: v.bytes.assign(reinterpret_cast<const char *>(buf), fixed); break;
            }
        } else {
            uint8_t lb[2];
            if (!Take(lb, sizeof lb))
                return Bad(kTruncated, at);
            const uint16_t len = GetLe<uint16_t>(lb);
            // ValidColumn has made the length at least 1, so the cast to unsigned does not alter
            // it. The test precedes the resize, which bounds the allocation by the column.
            if (len > static_cast<uint16_t>(c.length))
                return Bad(kCorrupt,
                           at + ": length " + std::to_string(len) + " over the column's " + std::to_string(c.length));
            v.bytes.resize(len);
            if (!Take(reinterpret_cast<uint8_t *>(v.bytes.data()), len))
                return Bad(kTruncated, at);
        }
        if (!CheckValue(c, v))
            return Bad(kCorrupt, at + ": value not valid for its type");
    }
    // Only complete rows count; the total is what the end record must state.
    ++rows_;
    return kOk;
}

// ---------------------------------------------------------------------------------------
// Writer

bool Writer::Put(const uint8_t *data, std::size_t n)
{
    crc_ = Crc(crc_, data, n);
    return sink_.Write(data, n);
}

bool Writer::WriteHeader(const Header &h)
{
    if (h.columns.empty() || h.columns.size() > kMaxColumns || h.table.size() > kMaxNameLength)
        return false;
    for (const auto &c : h.columns)
        if (!ValidColumn(c))
            return false;
    header_ = h;
    // Zeroed so that the reserved bytes go out as 0, which ReadHeader insists on; the column
    // headers below are zeroed for the same reason.
    uint8_t fh[kFileHeaderSize] = {};
    std::memcpy(fh, kMagic, kMagicSize);
    PutLe<uint16_t>(fh + kColumnsOffset, static_cast<uint16_t>(h.columns.size()));
    PutLe<uint16_t>(fh + kNameLengthOffset, static_cast<uint16_t>(h.table.size()));
    if (!Put(fh, sizeof fh) || !Put(reinterpret_cast<const uint8_t *>(h.table.data()), h.table.size()))
        return false;
    for (const auto &c : h.columns) {
        uint8_t ch[kColumnHeaderSize] = {};
        PutLe<int16_t>(ch + kColTypeOffset, c.type);
        PutLe<int16_t>(ch + kColLengthOffset, c.length);
        ch[kColFlagsOffset] = c.bit_data ? kFlagBitData : 0;
        ch[kColNameLengthOffset] = static_cast<uint8_t>(c.name.size());
        if (!Put(ch, sizeof ch) || !Put(reinterpret_cast<const uint8_t *>(c.name.data()), c.name.size()))
            return false;
    }
    return true;
}

bool Writer::WriteRow(const Row &row)
{
    if (row.size() != header_.columns.size())
        return false;
    // The row is assembled in memory and put out in one piece, so a value refused halfway leaves
    // nothing of it in the sink or the CRC. A nullable smallint of 5 adds the present indicator
    // and 05 00; a varchar AB in a column not nullable adds 02 00 41 42.
    std::string out(1, static_cast<char>(kRowMarker));
    for (std::size_t k = 0; k < row.size(); ++k) {
        const Column &c = header_.columns[k];
        const Value &v = row[k];
        if (!CheckValue(c, v))
            return false;
        if (c.Nullable())
            out += static_cast<char>(v.null ? kValueNull : kValuePresent);
        if (v.null)
            continue;
        uint8_t buf[8];
        switch (c.BaseType()) {
        case kTypeSmallint:
            // CheckValue has confirmed the range, so narrowing loses nothing.
            PutLe<int16_t>(buf, static_cast<int16_t>(v.i));
            out.append(reinterpret_cast<char *>(buf), 2);
            break;
        case kTypeInteger:
            PutLe<int32_t>(buf, static_cast<int32_t>(v.i));
            out.append(reinterpret_cast<char *>(buf), 4);
            break;
        case kTypeFloat: {
            uint64_t bits;
            std::memcpy(&bits, &v.d, sizeof bits);
            PutLe<uint64_t>(buf, bits);
            out.append(reinterpret_cast<char *>(buf), 8);
            break;
        }
        // Written without a length: the reader derives the size from the precision, and CheckValue
        // has made sure the bytes match it.
        case kTypeDecimal: out += v.bytes; break;
        default:
            PutLe<uint16_t>(buf, static_cast<uint16_t>(v.bytes.size()));
            out.append(reinterpret_cast<char *>(buf), 2);
            out += v.bytes;
            break;
        }
    }
    ++rows_;
    return Put(reinterpret_cast<const uint8_t *>(out.data()), out.size());
}

bool Writer::Finish()
{
    uint8_t e[kEndSize];
    e[0] = kEndMarker;
    PutLe<uint64_t>(e + kEndRowsOffset, rows_);
    PutLe<uint32_t>(e + kEndCrcOffset, crc_);
    // Goes to the sink directly and not through Put, as the CRC stored in the record covers only
    // the bytes before it.
    return sink_.Write(e, sizeof e);
}

} // namespace kqz::sql::ixf
