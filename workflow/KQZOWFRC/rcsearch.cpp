// The entries of the attribute search and the advanced search.
#include "rcentry.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

constexpr uint32_t kRcBadClass = 901, kRcTooSmall = 914, kRcNoCriteria = 933;
constexpr uint32_t kClassField = QHL_CLASSNAME_MAX + 1, kIdEntry = sizeof(ITEMID);
// Attribute search: pid, class, count wanted, pair count, pairs.
constexpr uint32_t kSearchHead = kPidField + kClassField + 2 + 2; // 41
// Advanced search: the fixed request.
constexpr uint32_t kAdvCountAt = kPidField + kClassField, kAdvCriteriaAt = kAdvCountAt + 2,
                   kAdvCriteriaField = QHL_CRITERIA_MAX + 1, kAdvStatAt = kAdvCriteriaAt + kAdvCriteriaField,
                   kAdvFolderAt = kAdvStatAt + 8, kAdvRequest = kAdvFolderAt + kClassField;
static_assert(kSearchHead == 41 && kAdvRequest == 337);

// The exit of both: the broker's code in the first field, the service's in the second.
uint32_t Finish(const char *fn, uint32_t rc, uint32_t serviceRc)
{
    STORELOG(static_cast<int32_t>(rc), static_cast<int32_t>(serviceRc), WF_LOG_MISC, 0, "", "", "", fn,
             "SbmCallService", "RC2 contains return from Service function.");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

uint32_t Send(const char *function, const std::vector<uint8_t> &req, uint16_t *pusNumItems, ITEMID *pItems,
              uint32_t *serviceRc)
{
    uint32_t cb = *pusNumItems * kIdEntry;
    const uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, function, const_cast<uint8_t *>(req.data()),
                                       static_cast<uint32_t>(req.size()), pItems, &cb, serviceRc, kServiceTimeout);
    if (rc == 0)
        *pusNumItems = static_cast<uint16_t>(cb / kIdEntry);
    return rc;
}

} // namespace

extern "C" {

uint32_t QHLSEARCHITEM(const char *pszClassName, uint16_t usCount, const QHLATTRPAIR *pPairs, uint16_t *pusNumItems,
                       ITEMID *pItems)
{
    const char *fn = "QHLSEARCHITEM";
    Log(fn, 0, 0, "Entry");
    if (!pusNumItems || !pItems)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "NULL pointer specified for NumItems of ItemBuffer.");
    if (*pusNumItems == 0)
        return Exit(fn, kRcTooSmall, *pusNumItems, "ItemIds able to fit in return buffer stored in RC2.");
    if (!pszClassName)
        return Exit(fn, kRcBadClass, 0, "NULL pointer specified for Index Class name.");
    const size_t len = std::strlen(pszClassName);
    if (len == 0 || len > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, static_cast<uint32_t>(len), "Illegal Index ClassName length stored in RC2.");
    if (usCount && !pPairs)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "NULL pointer specified for attribute pairs.");
    std::vector<uint8_t> req(kSearchHead, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszClassName, len);
    PutLe16(&req[kPidField + kClassField], *pusNumItems);
    PutLe16(&req[kPidField + kClassField + 2], usCount);
    uint32_t reached = 0;
    if (PackAttrPairs(req, usCount, pPairs, &reached))
        return Exit(fn, WF_RC_TOO_BIG, reached, "More SendBufferSize needed, value stored in RC2.");
    uint32_t serviceRc = 0;
    const uint32_t rc = Send("SEARCHITEMSRV", req, pusNumItems, pItems, &serviceRc);
    return Finish(fn, rc, serviceRc);
}

uint32_t QHLSEARCHADV(const char *pszClassName, const char *pszCriteria, uint16_t usStatDyn, uint16_t usTypeFilter,
                      uint16_t fWipFilter, uint16_t usSuspendFilter, const char *pszFolderClass, uint16_t *pusNumItems,
                      ITEMID *pItems)
{
    const char *fn = "QHLSEARCHADV";
    Log(fn, 0, 0, "Entry");
    const char *cls = pszClassName ? pszClassName : "";
    const char *folder = pszFolderClass ? pszFolderClass : "";
    if (!pusNumItems || !pItems)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "NULL pointer specified for NumItems of ItemBuffer.");
    if (*pusNumItems == 0)
        return Exit(fn, kRcTooSmall, 0, "ItemIds able to fit in return buffer stored in RC2.");
    if (!pszCriteria)
        return Exit(fn, kRcNoCriteria, 0, "NULL pointer specified for Search Criteria.");
    const size_t clsLen = std::strlen(cls), critLen = std::strlen(pszCriteria), folderLen = std::strlen(folder);
    if (clsLen > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, static_cast<uint32_t>(clsLen), "Index ClassName length too large, stored in RC2.");
    if (critLen > QHL_CRITERIA_MAX)
        return Exit(fn, kRcTooSmall, static_cast<uint32_t>(critLen),
                    "Search Criteria length too large, stored in RC2.");
    if (folderLen > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, static_cast<uint32_t>(folderLen),
                    "Folder ClassName length too large, stored in RC2.");
    std::vector<uint8_t> req(kAdvRequest, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], cls, clsLen);
    PutLe16(&req[kAdvCountAt], *pusNumItems);
    std::memcpy(&req[kAdvCriteriaAt], pszCriteria, critLen);
    PutLe16(&req[kAdvStatAt], usStatDyn);
    PutLe16(&req[kAdvStatAt + 2], usTypeFilter);
    PutLe16(&req[kAdvStatAt + 4], fWipFilter);
    PutLe16(&req[kAdvStatAt + 6], usSuspendFilter);
    std::memcpy(&req[kAdvFolderAt], folder, folderLen);
    uint32_t serviceRc = 0;
    const uint32_t rc = Send("SEARCHADVSRV", req, pusNumItems, pItems, &serviceRc);
    return Finish(fn, rc, serviceRc);
}

} // extern "C"
