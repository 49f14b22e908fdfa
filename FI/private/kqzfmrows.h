/*
 * The columns of a described query row, and the check-out rows of one item.
 *
 * A query reply describes its columns in 24-byte descriptors (length, name,
 * type); ForEachColumn walks a row by them, and every value is read within
 * the width its descriptor gives, so a short or odd row never leads a reader
 * past it. FindColumn finds a column by its name with the case of its letters
 * ignored: a query text the library hands to the database comes back with
 * the names the database gives, which may be in lower case.
 *
 * The check-out rows of an item are asked for and read by the operations of
 * items and of document parts alike: QueryCheckOutRows adds the query to the
 * open request, ReadCheckOutHolder is the row reader of its reply.
 */
#ifndef KQZFMROWS_H
#define KQZFMROWS_H

#include "kqzfmreply.h"
#include "kqzfmsess.h"

#include "kqzlc.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kqz::fm {

// A column descriptor: its described length at 2, its name (blank-padded)
// at 4, its type at 22 (the low bit: nullable).
inline constexpr size_t kColumnDescSize = 24;
inline constexpr size_t kColumnLengthAt = 2, kColumnNameAt = 4, kColumnTypeAt = 22;
inline constexpr size_t kColumnNameSize = 18;
// A decimal column's described length packs its scale (high byte) and its
// digits (low byte); its text takes the digits, a sign and a point.
inline constexpr USHORT kColumnTypeDecimal = 484;
inline constexpr size_t kDecimalDigitsMask = 0xFF, kDecimalSignAndPoint = 2;
// A nullable column's value follows its indicator character.
inline constexpr char kColumnNullIndicator = '1';

struct Column {
    std::string_view name; // blanks cut
    USHORT usType;         // without the null bit
    bool fNull;            // a nullable column whose indicator says null
    const char *pValue;    // after the indicator
    size_t cbValue;
};

// Calls fn(Column) for each column of a described row; stops when fn answers
// false.
template <typename Fn>
void ForEachColumn(const void *pRow, USHORT usColumns, const void *pColumns, Fn &&fn)
{
    const auto *row = static_cast<const char *>(pRow);
    const auto *desc = static_cast<const char *>(pColumns);
    if (!row || !desc)
        return;
    const auto get16 = [](const char *p) {
        const auto *b = reinterpret_cast<const unsigned char *>(p);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    };
    size_t at = 0;
    for (USHORT i = 0; i < usColumns; ++i) {
        const char *d = desc + i * kColumnDescSize;
        std::string_view name(d + kColumnNameAt, kColumnNameSize);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
            name.remove_suffix(1);
        const USHORT type = get16(d + kColumnTypeAt);
        const bool nullable = (type & 1u) != 0;
        size_t width = get16(d + kColumnLengthAt);
        if ((type & ~1u) == kColumnTypeDecimal)
            width = (width & kDecimalDigitsMask) + kDecimalSignAndPoint + (nullable ? 1 : 0);
        Column c{name, static_cast<USHORT>(type & ~1u), false, row + at, width};
        if (nullable && width > 0) {
            c.fNull = row[at] == kColumnNullIndicator;
            c.pValue = row + at + 1;
            c.cbValue = c.fNull ? 0 : width - 1;
        }
        if (!fn(c))
            return;
        at += width;
    }
}

// Whether a column's name begins with prefix, the case of its letters
// ignored: PostgreSQL names the columns of a query in lower case.
inline bool ColumnNameStartsWith(std::string_view name, std::string_view prefix)
{
    const auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (upper(name[i]) != upper(prefix[i]))
            return false;
    return true;
}
inline bool SameColumnName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ColumnNameStartsWith(a, b);
}

// The first column of the row whose name is name, the case of its letters
// ignored; none when the row has no such column.
inline std::optional<Column> FindColumn(const void *pRow, USHORT usColumns, const void *pColumns, std::string_view name)
{
    std::optional<Column> found;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        if (!SameColumnName(c.name, name))
            return true;
        found = c;
        return false;
    });
    return found;
}

// The column at index i of the row (from 0); none when the row is shorter.
inline std::optional<Column> ColumnAt(const void *pRow, USHORT usColumns, const void *pColumns, size_t i)
{
    std::optional<Column> found;
    size_t n = 0;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        if (n++ != i)
            return true;
        found = c;
        return false;
    });
    return found;
}

// Adds the query of the item's check-out rows to the open request of the
// library-client session: every row of the item, whenever it was made (the
// library selects the rows by the time of their creation). 0, or 6288 naming
// "LibQueryCheckedOut" with the extended error.
KQZAPI USHORT QueryCheckOutRows(PLIBSESSION pLib, const char *pszItemID, RCSTRUCT *pRC);

// The row reader of the check-out query's reply: the holder's name (the
// USERNAME column, or the row's second column when none is named so) into
// the 27-byte text at pUserData, at most 26 characters, cut at the first
// blank that follows a non-blank character (leading blanks stay). A row
// without such a column gives an empty text. 0.
KQZAPI USHORT ReadCheckOutHolder(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUserData, USHORT usColumns,
                                 const void *pColumns);

} // namespace kqz::fm
#endif

#endif
