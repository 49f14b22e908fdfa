// The queries of one item that operations of every kind add to their
// requests (its check-out records of any time, the folders that hold it, its
// work-in-process row) and the reader of a check-out row's holder, under the
// names other operations find them by. The check-out query and its reader
// are the core's, which the document-part operations call too.
#include "fiptocint.h"
#include "kqzfmrows.h"

namespace {

using namespace kqz::fip::toc;

constexpr uint16_t kQueryFolders = 55;
constexpr uint16_t kQueryWipItem = 37;
constexpr int16_t kLinkKindFolder = 1;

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
    if (usKind == FM_QUERYDB_CHECKOUT)
        return kqz::fm::QueryCheckOutRows(lib, pszItemID, pRC);
    if (usKind == FM_QUERYDB_FOLDERS) {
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

KQZAPI USHORT ProcessCheckedOutProc(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUserData, USHORT usColumns,
                                    const void *pColumns)
{
    return kqz::fm::ReadCheckOutHolder(usRow, ulLimit, pRow, pUserData, usColumns, pColumns);
}

KQZ_END_C
