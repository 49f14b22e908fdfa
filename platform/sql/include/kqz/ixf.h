/*
 * Database layer: export and import in the integrated exchange format (".IXF"), a binary
 * file of ours that carries one table's rows from one installation to another, between
 * SQLite and PostgreSQL alike.
 *
 * The file (every number little-endian, whatever the machine):
 *
 *   file header, 16 bytes
 *     0  magic "KQZIXF1\n" (8 bytes; the digit is the format's version)
 *     8  u16  number of columns, 1 to kMaxColumns
 *    10  u16  length of the table name, 0 to kMaxNameLength (0: the rows of a query)
 *    12  u32  reserved, 0
 *   the table name (that many bytes, no terminator)
 *   one column header per column, 8 bytes, each followed by the column's name
 *     0  u16  SQL type code of kqz/sql.h, plus 1 when the column is nullable: DATE 384,
 *             TIMESTAMP 392, VARCHAR 448, CHAR 452, FLOAT 480, DECIMAL 484, INTEGER 496,
 *             SMALLINT 500
 *     2  u16  length: the characters of CHAR and VARCHAR (1 to 32767), 10 for DATE, 26
 *             for TIMESTAMP, 2 / 4 / 8 for SMALLINT / INTEGER / FLOAT, and for DECIMAL
 *             the precision (1 to 31) in the low byte, the scale (up to the precision) in
 *             the high byte
 *     4  u8   flags: bit 0 "bit data" (bytes, not text); other bits 0
 *     5  u8   length of the name, 1 to kMaxNameLength
 *     6  u16  reserved, 0
 *   rows, each a marker byte 'R', then the columns in order:
 *     a nullable column: one indicator byte, 0x00 a value follows, 0xFF null (no value)
 *     SMALLINT 2 bytes, INTEGER 4 bytes (two's complement); FLOAT 8 bytes (IEEE 754
 *     binary64, not a NaN); DECIMAL(p,s) p / 2 + 1 bytes of packed decimal (two digits a
 *     byte, the sign 0xC or 0xD in the last half byte); CHAR, VARCHAR, DATE and TIMESTAMP
 *     a u16 length (up to the column's length) and that many bytes (CHAR without its
 *     trailing blanks, as the database keeps it)
 *   end record, 13 bytes: the marker 'E', u64 the number of rows, u32 the CRC-32 (the one
 *   of zlib and PNG) of every byte of the file before the marker. Nothing follows it.
 *
 * A file is untrusted: every count and length is checked before it is used, a file that
 * ends early or whose end record does not match what came before is refused, and an
 * import runs in one unit of work, so that a refused file or row leaves nothing of it.
 *
 * Both operations work on the calling thread's database connection (kqz/sql.h) and use
 * its dynamic statement. The message file, when named, is written anew by each call:
 * one line for each thing worth telling, the last the outcome.
 */
#ifndef KQZ_IXF_H
#define KQZ_IXF_H

#include "kqz/sql.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sql::ixf {

// Results besides the database's own codes.
// The import is in the table, but the message file notes something worth a look (a
// column whose type or length differs from the file's).
inline constexpr int32_t kWarnings = 3107;
// The data file or the message file cannot be opened, read or written.
inline constexpr int32_t kFileError = -3001;
// The action string, the file-type modifier or the query is not one this layer knows.
inline constexpr int32_t kBadRequest = -3011;
// The file is not an exchange file, or a header, a record or its end is not valid.
inline constexpr int32_t kCorrupt = -3301;
// The file ends before its end record.
inline constexpr int32_t kTruncated = -3302;
// The file's columns do not fit the table (their number, or a name for a new table).
inline constexpr int32_t kColumnsDiffer = -3303;
// Export: a value does not fit the column it was described with.
inline constexpr int32_t kValueTooLong = -3304;

inline constexpr std::size_t kMaxColumns = 750;
inline constexpr std::size_t kMaxNameLength = 128;

// The format's layout (see above).
namespace layout {
inline constexpr char kMagic[] = "KQZIXF1\n";
inline constexpr std::size_t kMagicSize = 8;
inline constexpr std::size_t kColumnsOffset = 8;
inline constexpr std::size_t kNameLengthOffset = 10;
inline constexpr std::size_t kReservedOffset = 12;
inline constexpr std::size_t kFileHeaderSize = 16;
static_assert(sizeof kMagic - 1 == kMagicSize && kReservedOffset + 4 == kFileHeaderSize);

inline constexpr std::size_t kColTypeOffset = 0;
inline constexpr std::size_t kColLengthOffset = 2;
inline constexpr std::size_t kColFlagsOffset = 4;
inline constexpr std::size_t kColNameLengthOffset = 5;
inline constexpr std::size_t kColReservedOffset = 6;
inline constexpr std::size_t kColumnHeaderSize = 8;
static_assert(kColReservedOffset + 2 == kColumnHeaderSize);

inline constexpr uint8_t kFlagBitData = 0x01;
inline constexpr uint8_t kRowMarker = 'R';
inline constexpr uint8_t kEndMarker = 'E';
inline constexpr uint8_t kValuePresent = 0x00;
inline constexpr uint8_t kValueNull = 0xFF;
inline constexpr std::size_t kEndRowsOffset = 1;
inline constexpr std::size_t kEndCrcOffset = 9;
inline constexpr std::size_t kEndSize = 13;
static_assert(kEndCrcOffset + 4 == kEndSize);
} // namespace layout

// One column of a file.
struct Column {
    int16_t type = kTypeVarchar + 1; // the code; odd when nullable
    int16_t length = 1;
    bool bit_data = false;
    std::string name;

    int16_t BaseType() const { return static_cast<int16_t>(type & ~1); }
    bool Nullable() const { return (type & 1) != 0; }
    int Precision() const { return length & 0xFF; }
    int Scale() const { return (length >> 8) & 0xFF; }
};

struct Header {
    std::string table;
    std::vector<Column> columns;
};

// One value: numbers in i or d, the bytes of text and of packed decimals in bytes.
struct Value {
    bool null = false;
    int64_t i = 0;
    double d = 0;
    std::string bytes;
};
using Row = std::vector<Value>;

// Whether a column header is one the format allows (the reader's own check).
bool ValidColumn(const Column &c);
// Packed decimal of precision p and scale s as text ("-12.50"); false when a half byte is
// not a digit or the sign is not 0xC or 0xD.
bool DecimalText(std::span<const uint8_t> packed, int precision, int scale, std::string &out);

// Where a reader takes its bytes from.
class Source {
public:
    virtual ~Source() = default;
    // Up to n bytes into out; fewer only at the end (or on an error, see Failed).
    virtual std::size_t Read(uint8_t *out, std::size_t n) = 0;
    virtual bool Failed() const { return false; }
};

// Bytes in memory (kept by the caller) as a source.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit MemorySource(std::string_view bytes)
        : bytes_(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())
    {
    }
    std::size_t Read(uint8_t *out, std::size_t n) override;

private:
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The one decoder: the header first, then the rows up to the end record.
class Reader {
public:
    explicit Reader(Source &source) : source_(source) {}
    // 0, kCorrupt, kTruncated or kFileError; error() says what and where.
    int32_t ReadHeader(Header &out);
    // 0 and the next row; kNotFound at a sound end record (nothing after it); or an error.
    int32_t ReadRow(Row &out);
    const std::string &error() const { return error_; }
    uint64_t rows() const { return rows_; }

private:
    bool Take(uint8_t *out, std::size_t n);
    int32_t Bad(int32_t code, std::string text);
    Source &source_;
    Header header_;
    uint32_t crc_ = 0;
    uint64_t offset_ = 0;
    uint64_t rows_ = 0;
    bool short_ = false;
    std::string error_;
};

// Where a writer puts its bytes; false when they could not be written.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const uint8_t *data, std::size_t n) = 0;
};

// The one encoder. Values must fit their columns (CheckValue): the writer writes what it
// is given.
class Writer {
public:
    explicit Writer(Sink &sink) : sink_(sink) {}
    bool WriteHeader(const Header &h);
    bool WriteRow(const Row &row);
    bool Finish();

private:
    bool Put(const uint8_t *data, std::size_t n);
    Sink &sink_;
    Header header_;
    uint32_t crc_ = 0;
    uint64_t rows_ = 0;
};

// Whether a value fits its column as the format requires (null only where nullable,
// lengths, decimal digits, no NaN).
bool CheckValue(const Column &c, const Value &v);

// Exports the rows of a query (SELECT or VALUES) into a data file (replacing one of that
// name), messages into msgfile (none when empty). The header names the table when the
// query reads one table ("SELECT ... FROM name ..."); a column of that table that holds
// bit data is marked so. 0, or the failing code; the data file appears whole or not at
// all, and a failed export leaves an earlier file of that name as it was.
// rows, when given, receives the number of rows written.
int32_t Export(std::string_view query, const std::string &datafile, const std::string &msgfile,
               uint64_t *rows = nullptr);

// Imports a data file into a table in one unit of work, which it commits (the caller's
// open unit of work is committed first, as the database's import does). The action:
//   "INSERT INTO name"          adds the rows to the table
//   "REPLACE INTO name"         deletes the table's rows first
//   "CREATE INTO name"          makes the table from the file's columns (-601 if it exists)
//   "REPLACE_CREATE INTO name"  REPLACE when the table exists, else CREATE
// Columns go by position. The file-type modifier must be empty (there are none yet).
// 0; kWarnings when it is in but the message file notes something; else the code of the
// failure (the file's, or the database's for a refused row), with nothing of it left.
// rows, when given, receives the number of rows imported.
int32_t Import(const std::string &datafile, std::string_view action, std::string_view modifier,
               const std::string &msgfile, uint64_t *rows = nullptr);

} // namespace kqz::sql::ixf

#endif
