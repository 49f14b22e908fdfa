// What the work-basket and work-flow definition calls and their lists and
// information calls share: the attribute numbers of the two definition
// classes, the one-id statistics queries and their count reader, the
// look-ups of a definition in the session's caches, and the count of a
// flow's items.
#ifndef KQZ_FIPWF_H
#define KQZ_FIPWF_H

#include "fipwip.h"
#include "kqzfmwf.h"

namespace kqz::fip::wf {

using kqz::fm::Request;
using toc::kIdChars;

// Statistics queries read by these calls.
inline constexpr uint16_t kQueryLinksOfItem = 35, kQueryFlowLinks = 38, kQueryItemName = 40;
inline constexpr uint16_t kQueryFlowItemCount = 48, kQueryBasketItemCount = 49, kQueryAwaitingBasket = 64;
inline constexpr ULONG kFlowLinkRows = 10000, kLinkRows = 50000;

// The prefixes of the definition items' names.
inline constexpr char kBasketPrefix[] = "KQZ$WB";
inline constexpr char kFlowPrefix[] = "KQZ$WF";
// A definition item's name: the prefix and at most 16 characters of the id.
struct DefinitionName {
    char sz[sizeof kBasketPrefix - 1 + FM_ITEMID_SIZE];
    DefinitionName(const char *pszPrefix, const char *pszId);
};

// The work-flow definition class and its attribute numbers (class, name,
// history-log disposition; the rest 0). 0.
USHORT GetWFClassAttrIDs(USHORT *pusClass, WORKBASKETATTRIDS *pIds);

// Adds a statistics query with one parameter, the item id as fixed
// characters. 0, or 6288 naming "LibStatQuery".
USHORT QueryById(Request &req, uint16_t usQuery, ULONG ulMaxRows, const char *pszId);

// Adds the count of the flow's items (statistics query 48). With fSubmit it
// also submits the request (function FM_FN_GETWORKFLOWINFO), reads the count
// into pInfo->usNbrItemsinWf and releases the reply. 0 or the first code.
USHORT CountFlowItems(Request &req, const char *pszWFID, bool fSubmit, WFINFOSTRUCT *pInfo);

// stand-in until wt-wip lands: the work-basket definition class and its
// attribute numbers.
USHORT GetWBClassAttrIDs(USHORT *pusClass, WORKBASKETATTRIDS *pIds);
// stand-in until wt-wip lands: the count column (its name begins with N) of
// a count row into the USHORT the user data points to.
USHORT ProcessWFCount(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// stand-in until wt-wip lands: the number of items in a work basket
// (statistics query 49).
USHORT QueryWBItemCount(Request &req, const char *pszWBID);
// stand-in until wt-wip lands: 1 and the cache entry whose id is the given
// one (the first match), else 0.
int FindWBIDInCache(QX3SESSION *s, WORKBASKETCACHEINFO **ppEntry, const char *pszWBID);
int FindWFIDInCache(QX3SESSION *s, WORKFLOWCACHEINFO **ppEntry, const char *pszWFID);

} // namespace kqz::fip::wf

#endif
