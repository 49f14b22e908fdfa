// What the work-basket and work-flow definition calls and their lists and
// information calls share: the attribute numbers of the two definition
// classes and the count of a flow's items. The look-ups in the session's
// caches, the one-id statistics queries and their count reader are the
// work-in-process steps' (fipwip.h), which the item calls share.
#ifndef KQZ_FIPWF_H
#define KQZ_FIPWF_H

#include "fipwip.h"
#include "kqzfmwf.h"

namespace kqz::fip::wf {

using kqz::fm::Request;
using toc::FindWBIDInCache;
using toc::FindWFIDInCache;
using toc::kIdChars;
using toc::ProcessWFCount;
using toc::QueryById;
using toc::QueryWBItemCount;

// Statistics queries read by these calls.
inline constexpr uint16_t kQueryLinksOfItem = 35, kQueryFlowLinks = 38, kQueryItemName = 40;
inline constexpr uint16_t kQueryFlowItemCount = 48, kQueryAwaitingBasket = 64;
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

// Adds the count of the flow's items (statistics query 48). With fSubmit it
// also submits the request (function FM_FN_GETWORKFLOWINFO), reads the count
// into pInfo->usNbrItemsinWf and releases the reply. 0 or the first code.
USHORT CountFlowItems(Request &req, const char *pszWFID, bool fSubmit, WFINFOSTRUCT *pInfo);

// The work-basket definition class and its attribute numbers. 0.
USHORT GetWBClassAttrIDs(USHORT *pusClass, WORKBASKETATTRIDS *pIds);

} // namespace kqz::fip::wf

#endif
