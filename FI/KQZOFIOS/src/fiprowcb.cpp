// The row readers that many operations hand to ProcessQueryRows for replies
// that list item ids or small numbers. Each always answers 0: a reply row is
// what the library server sent, and the caller has counted the rows and made
// room for every one before it walks them again with a reader.
#include "fipcache.h"
#include "fipint.h"

#include <cstring>

namespace kqz::fip {

namespace {

// A small integer column's text is 6 characters; a wider column is read as
// far as this buffer goes, which still holds any 16-bit number.
constexpr size_t kShortTextRoom = 20;
// The class-priority column and the room its value is read from.
constexpr USHORT kPriorityColumn = 8;
constexpr size_t kPriorityTextRoom = 11;

} // namespace

USHORT ProcessItemIDRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *)
{
    auto **ppCursor = static_cast<char **>(pUserData);
    if (!pRow || !ppCursor || !*ppCursor)
        return 0;
    std::memcpy(*ppCursor, pRow, FM_ITEMID_SIZE - 1);
    (*ppCursor)[FM_ITEMID_SIZE - 1] = '\0';
    *ppCursor += FM_ITEMID_SIZE;
    return 0;
}

USHORT ProcessShortValueRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto **ppCursor = static_cast<USHORT **>(pUserData);
    if (!ppCursor || !*ppCursor)
        return 0;
    long value = 0;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        if (!c.fNull)
            value = ReadNumber(c.pValue, std::min(c.cbValue, kShortTextRoom));
        return false; // the first column only
    });
    **ppCursor = static_cast<USHORT>(value);
    ++*ppCursor;
    return 0;
}

USHORT ProcessClassPriorityRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto **ppValue = static_cast<USHORT **>(pUserData);
    if (!ppValue || !*ppValue)
        return 0;
    USHORT usColumn = 0;
    ForEachColumn(pRow, usColumns, pColumns, [&](const Column &c) {
        if (usColumn++ != kPriorityColumn)
            return true;
        **ppValue = static_cast<USHORT>(c.fNull ? 0 : ReadNumber(c.pValue, std::min(c.cbValue, kPriorityTextRoom)));
        return false;
    });
    return 0;
}

} // namespace kqz::fip
