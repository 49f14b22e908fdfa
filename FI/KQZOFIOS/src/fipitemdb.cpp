// The queries of one item that operations of every kind add to their
// requests (its check-out records of any time, the folders that hold it, its
// work-in-process row) and the reader of a check-out row's holder. They lean
// on the header's row readers alone, so an operation built from its sources
// needs only this file to call them.
#include "fiptocint.h"

namespace {

using namespace kqz::fip::toc;

constexpr uint16_t kQueryFolders = 55;
constexpr uint16_t kQueryWipItem = 37;
constexpr int16_t kLinkKindFolder = 1;
constexpr size_t kUserChars = SIM_USERID_SIZE - 1;

USHORT Failed(RCSTRUCT *pRC, const char *pszApi, uint16_t rcLib)
{
    (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, pszApi, rcLib, pRC);
    return FM_RC_LIBCLIENT_FAILED;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT QueryItemDB(void *pLibSession, const char *pszItemID, void *pUnused, USHORT usKind, RCSTRUCT *pRC)
{
    (void)pUnused;
    auto *lib = static_cast<PLIBSESSION>(pLibSession);
    if (usKind == FM_QUERYDB_CHECKOUT) {
        // Every check-out row of the item: the library applies a lower time
        // limit to the rows' creation, so "as of now" would find none.
        if (const uint16_t rcLib =
                LibQueryCheckedoutInfo(lib, pszItemID, nullptr, nullptr, nullptr, nullptr, kRowsAsked, kTextRows);
            rcLib != 0)
            return Failed(pRC, "LibQueryCheckedOut", rcLib);
    } else if (usKind == FM_QUERYDB_FOLDERS) {
        const ATTRVALUELIST crit[] = {CharCriterion(pszItemID), SmallCriterion(kLinkKindFolder)};
        if (const uint16_t rcLib = LibStatQuery(lib, kQueryFolders, kRowsAsked, kTextRows, 0, 2, crit); rcLib != 0)
            return Failed(pRC, "LibStatQuery", rcLib);
    }
    return 0;
}

KQZAPI USHORT QueryWipItem(void *pLibSession, const char *pszItemID, RCSTRUCT *pRC)
{
    const ATTRVALUELIST crit = CharCriterion(pszItemID);
    if (const uint16_t rcLib =
            LibStatQuery(static_cast<PLIBSESSION>(pLibSession), kQueryWipItem, kOneRow, kTextRows, 0, 1, &crit);
        rcLib != 0)
        return Failed(pRC, "LibStatQuery", rcLib);
    return 0;
}

KQZAPI USHORT ProcessCheckedOutProc(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns,
                                    const void *pColumns)
{
    auto *pszUser = static_cast<char *>(pUserData);
    if (!pszUser)
        return 0;
    // The holder follows the item id; read within the row's described width.
    const Row r(pRow, usColumns, pColumns);
    const kqz::fip::Column *c = r.Find("USERNAME");
    if (!c)
        c = r.At(1);
    Row::Text(c, kUserChars, pszUser, SIM_USERID_SIZE);
    bool fSeen = false;
    for (size_t i = 0; i < kUserChars && pszUser[i]; ++i) {
        if (pszUser[i] != ' ')
            fSeen = true;
        else if (fSeen) {
            pszUser[i] = '\0';
            break;
        }
    }
    return 0;
}

KQZ_END_C
