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
#include "kqzllreply.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kqz::fm {

// A column descriptor (the query result's layout, LS_QUERY_COLUMN): its
// described length, its name (blank-padded), its type (the low bit:
// nullable).
inline constexpr size_t kColumnDescSize = kqz::ls::reply::kQueryColumnSize;
inline constexpr size_t kColumnLengthAt = offsetof(LS_QUERY_COLUMN, usWidth),
                        kColumnNameAt = offsetof(LS_QUERY_COLUMN, achName),
                        kColumnTypeAt = offsetof(LS_QUERY_COLUMN, usType);
inline constexpr size_t kColumnNameSize = sizeof(LS_QUERY_COLUMN::achName);
// A decimal column's described length packs its scale (high byte) and its
// digits (low byte); its text takes the digits, a sign and a point.
inline constexpr USHORT kColumnTypeDecimal = kqz::ls::reply::kDecimalType;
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
    namespace reply = kqz::ls::reply;
    const auto *row = static_cast<const char *>(pRow);
    if (!row || !pColumns)
        return;
    size_t at = 0;
    for (USHORT i = 0; i < usColumns; ++i) {
        const void *d = reply::QueryColumnAt(pColumns, i);
        std::string_view name = reply::QueryColumnName(d);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
            name.remove_suffix(1);
        // A row of a query reply carries its numbers as text.
        const reply::QueryColumn col = reply::DecodeQueryColumn(d);
        const bool nullable = (col.type & reply::kNullIndicatorBit) != 0;
        const size_t width = reply::ValueWidth(col, true);
        Column c{name, static_cast<USHORT>(col.type & ~reply::kNullIndicatorBit), false, row + at, width};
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
