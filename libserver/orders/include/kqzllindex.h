// The statements of a database index on an index class's attribute table.
//
// A library whose searches ignore case compares TRANSLATE(column) with a value
// the server upper-cased; an index over the column as stored cannot serve that
// comparison, so an index made in such a library that holds a character column
// gets a companion over the upper-cased values: the same columns in the same
// order, each character column as TRANSLATE(column). The companion is never
// unique: uniqueness stays the plain index's, and values that differ in case
// only stay distinct.
//
// The companion's name is the index's name padded with underscores to the
// widest name an order carries, then "_UC" and the name's length in two
// digits. It is longer than any name an order can give, so no index of the
// order's own is ever taken for a companion (nor dropped as one), and the
// length makes it one name for one index even when names end in underscores.
//
// Header-only: the library's own builders (the benchmarks') make their indexes
// with the same statements.
#ifndef KQZ_LLINDEX_H
#define KQZ_LLINDEX_H

#include <cstddef>
#include <string>
#include <vector>

namespace kqz::ls::index {

// The widest name the order carries; a companion's name is longer.
inline constexpr std::size_t kOrderNameWidth = 18;
inline constexpr const char *kUpperMark = "_UC";

// One column of an index, first column first.
struct Column {
    std::string name;        // the attribute's column (ATTRIBUTE and five digits)
    bool descending = false; // the order's sort flag 1
    bool text = false;       // a character column (CHAR or VARCHAR)
};

// The companion's name of an index's name; "" for a name wider than an order's.
inline std::string UpperName(const std::string &name)
{
    if (name.empty() || name.size() > kOrderNameWidth)
        return {};
    const std::size_t n = name.size();
    return name + std::string(kOrderNameWidth - n, '_') + kUpperMark + static_cast<char>('0' + n / 10) +
           static_cast<char>('0' + n % 10);
}

// Whether an index over these columns gets a companion in a library that ignores case.
inline bool NeedsUpper(const std::vector<Column> &columns)
{
    for (const Column &c : columns)
        if (c.text)
            return true;
    return false;
}

namespace detail {
inline std::string Create(bool unique, const std::string &name, const std::string &table,
                          const std::vector<Column> &columns, bool upper)
{
    std::string text = std::string("CREATE ") + (unique ? "UNIQUE INDEX " : "INDEX ") + name + " ON " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column &c = columns[i];
        text += i ? ", " : "";
        text += upper && c.text ? "TRANSLATE(" + c.name + ")" : c.name;
        text += c.descending ? " DESC" : " ASC";
    }
    return text + ")";
}
} // namespace detail

// CREATE [UNIQUE] INDEX name ON table (column ASC|DESC, ...).
inline std::string CreateText(bool unique, const std::string &name, const std::string &table,
                              const std::vector<Column> &columns)
{
    return detail::Create(unique, name, table, columns, false);
}

// The companion's CREATE INDEX (never unique); "" when the index needs none or
// its name is wider than an order's.
inline std::string UpperCreateText(const std::string &name, const std::string &table,
                                   const std::vector<Column> &columns)
{
    const std::string upper = UpperName(name);
    if (upper.empty() || !NeedsUpper(columns))
        return {};
    return detail::Create(false, upper, table, columns, true);
}

inline std::string DropText(const std::string &name)
{
    return "DROP INDEX " + name;
}

// The companion's DROP: an index made while the library heeded case has none.
inline std::string UpperDropText(const std::string &name)
{
    const std::string upper = UpperName(name);
    return upper.empty() ? std::string() : "DROP INDEX IF EXISTS " + upper;
}

} // namespace kqz::ls::index

#endif
