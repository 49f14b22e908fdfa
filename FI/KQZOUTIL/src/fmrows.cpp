#include "kqzfmrows.h"

#include "kqzfmutil.h"

#include "kqzlcord.h"

#include <algorithm>
#include <cstring>

namespace kqz::fm {
namespace {

// The rows asked for: one item has few check-outs, but none may be missed.
constexpr uint32_t kCheckOutRowsAsked = 10000;
constexpr uint32_t kRowsAsText = 1;
constexpr size_t kHolderChars = SIM_USERID_SIZE - 1;
constexpr size_t kHolderColumn = 1;
constexpr std::string_view kHolderName = "USERNAME";

} // namespace

USHORT QueryCheckOutRows(PLIBSESSION pLib, const char *pszItemID, RCSTRUCT *pRC)
{
    // No times are given: the library selects the rows by the time they were
    // made, and without a range it takes every row of the item, where one
    // starting "now" would find none.
    if (const uint16_t rcLib = LibQueryCheckedoutInfo(pLib, pszItemID, nullptr, nullptr, nullptr, nullptr,
                                                      kCheckOutRowsAsked, kRowsAsText);
        rcLib != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibQueryCheckedOut", rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return 0;
}

USHORT ReadCheckOutHolder(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *pszUser = static_cast<char *>(pUserData);
    if (!pszUser)
        return 0;
    std::optional<Column> c = FindColumn(pRow, usColumns, pColumns, kHolderName);
    if (!c)
        c = ColumnAt(pRow, usColumns, pColumns, kHolderColumn);
    std::string_view v;
    if (c && !c->fNull)
        v = std::string_view(c->pValue, strnlen(c->pValue, std::min(c->cbValue, kHolderChars)));
    std::memcpy(pszUser, v.data(), v.size());
    std::memset(pszUser + v.size(), 0, SIM_USERID_SIZE - v.size());
    bool fSeen = false;
    for (size_t i = 0; i < v.size(); ++i) {
        if (pszUser[i] != ' ') {
            fSeen = true;
        } else if (fSeen) {
            pszUser[i] = '\0';
            break;
        }
    }
    return 0;
}

} // namespace kqz::fm
