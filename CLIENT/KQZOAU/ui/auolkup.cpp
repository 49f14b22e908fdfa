/*
 * The client base's library look-ups. The display count is computed once
 * without a lock: two threads asking first at the same time compute the same
 * value. A row limit of 0 gives 0, which marks a count not computed, so the
 * next call computes it again.
 */
#include "kqzaulkup.h"

#include "uicore.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr const char *kSource = "..\\SRC\\auolkup.c";
constexpr const char *kDisplayCountSetting = "KQZDISPLAYCOUNT";
constexpr LONG kDefaultCount = 200;
constexpr ULONG kCapWithoutLimit = 5000;
constexpr ULONG kMsgLibraryCall = 6506;
constexpr ULONG kMsgSettings = 6540;
constexpr ULONG kStrNoInserts = 20807;
constexpr ULONG kStrCallFailed = 20827;
constexpr USHORT kRcNoValue = 5425;
constexpr USHORT kCollectionGroup = 3300;
constexpr USHORT kCollectionItem = 3302, kCollectionItem8Or64 = 3304, kCollectionItem16 = 3306;
constexpr SHORT kReservedServer = 0;

std::atomic<SHORT> displayCount{0};

// KQZDISPLAYCOUNT as a positive number within 16 bits, or 0.
LONG SettingCount()
{
    const char *v = std::getenv(kDisplayCountSetting);
    if (!v || !*v)
        return 0;
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end || errno == ERANGE || n <= 0)
        return 0;
    return n > std::numeric_limits<SHORT>::max() ? std::numeric_limits<SHORT>::max() : static_cast<LONG>(n);
}

std::string_view TrimmedRight(const char *text, size_t cap = std::string_view::npos)
{
    std::string_view v(text, cap == std::string_view::npos ? std::strlen(text) : strnlen(text, cap));
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return v;
}

void LogCall(ULONG line, const char *call, ULONG code)
{
    const std::string text = std::to_string(code);
    DALogError(kSource, static_cast<USHORT>(line), kMsgLibraryCall, code, kStrCallFailed, call, text.c_str(), nullptr);
}

void Free(SIMSESSION *session, uintptr_t block)
{
    RCSTRUCT rc{};
    if (block)
        ZarUdiFree(session, reinterpret_cast<void *>(block), &rc);
}

// A class that names no collection of its own answers the library's
// reserved collection, which lives on the reserved object server (code 0)
// and can hold no part: a part stored there is refused. Only a collection
// the library lists on another server is the class's own; else the record
// stays empty and the library places the part by its default.
USHORT OnAStoringServer(SIMSESSION *session, const char *name, bool *pStores)
{
    *pStores = false;
    const std::string_view wanted = TrimmedRight(name);
    if (wanted.empty())
        return 0;
    RCSTRUCT list{};
    if (auto lc = static_cast<USHORT>(Qx3ListObjServColl(session, nullptr, nullptr, &list)); lc != 0)
        return lc;
    const auto *colls = reinterpret_cast<const COLLINFOSTRUCT *>(list.ulParam1);
    for (uintptr_t i = 0; colls && i < list.ulParam2 && !*pStores; ++i)
        *pStores = colls[i].sCollObjServCode != kReservedServer &&
                   TrimmedRight(colls[i].szSMSCollName, sizeof colls[i].szSMSCollName) == wanted;
    Free(session, list.ulParam1);
    return 0;
}

} // namespace

using kqz::au::Traced;

KQZ_BEGIN_C

SHORT GetDisplayCount(SIMSESSION *hSession)
{
    Traced t("GetDisplayCount");
    if (SHORT kept = displayCount.load())
        return kept;
    LONG count = SettingCount();
    if (count <= 0)
        count = kDefaultCount;
    if (count > kDefaultCount) {
        RCSTRUCT rc{};
        ULONG cap = kCapWithoutLimit;
        auto code = static_cast<USHORT>(Qx3ListControlParams(hSession, nullptr, &rc));
        if (code == 0 && rc.ulParam1) {
            cap = reinterpret_cast<const CONTROLPARAMS *>(rc.ulParam1)->ulRowLimit;
            Free(hSession, rc.ulParam1);
        } else {
            LogCall(__LINE__, "Qx3ListControlParams", code);
        }
        if (cap < static_cast<ULONG>(count))
            count = static_cast<LONG>(cap);
    }
    displayCount.store(static_cast<SHORT>(count));
    return static_cast<SHORT>(count);
}

USHORT GetSMS(SIMSESSION *hSession, ULONG ulKind, USHORT usClassId, SMS *pSms)
{
    Traced t("GetSMS");
    std::memset(pSms, 0, sizeof *pSms);
    pSms->ulStruct = SMS_STRUCT;
    USHORT item = ulKind == 16                    ? kCollectionItem16
                  : (ulKind == 8 || ulKind == 64) ? kCollectionItem8Or64
                                                  : kCollectionItem;
    USHORT classId = usClassId;
    USHORT collection = 0;
    RCSTRUCT rc{};
    USHORT code = kqz::au::ReadSetting(hSession, kCollectionGroup, item, &classId, &collection, sizeof collection, &rc);
    if (code == 0) {
        RCSTRUCT list{};
        auto lc = static_cast<USHORT>(Qx3ListObjServColl(hSession, nullptr, nullptr, &list));
        if (lc != 0)
            return lc;
        auto *colls = reinterpret_cast<const COLLINFOSTRUCT *>(list.ulParam1);
        for (uintptr_t i = 0; colls && i < list.ulParam2; ++i) {
            if (static_cast<USHORT>(colls[i].sSMSCollCode) == collection) {
                StrCopy(pSms->szCollectionName, colls[i].szSMSCollName, sizeof pSms->szCollectionName);
                break;
            }
        }
        Free(hSession, list.ulParam1);
        return 0;
    }
    if (code != kRcNoValue)
        DALogError(kSource, __LINE__, kMsgSettings, code, kStrNoInserts, nullptr);
    RCSTRUCT info{};
    auto ic = static_cast<USHORT>(ZarUdiGetClassInfo(hSession, FM_CLASSTYPE_CLASS, usClassId, nullptr, &info));
    if (ic != 0 || !info.ulParam1) {
        DALogError(kSource, __LINE__, kMsgLibraryCall, ic, kStrNoInserts, nullptr);
        return 1;
    }
    char own[sizeof pSms->szCollectionName];
    StrCopy(own, reinterpret_cast<const CLASSINFOSTRUCT *>(info.ulParam1)->szCollectionName, sizeof own);
    Free(hSession, info.ulParam1);
    bool stores = false;
    if (const USHORT lc = OnAStoringServer(hSession, own, &stores); lc != 0)
        return lc;
    if (stores)
        StrCopy(pSms->szCollectionName, own, sizeof pSms->szCollectionName);
    return 0;
}

USHORT PlixGetObjectName(SIMSESSION *hSession, const char *pszItemId, USHORT usSize, char *pszName)
{
    Traced t("PlixGetObjectName");
    RCSTRUCT rc{};
    auto code = static_cast<USHORT>(ZarUdiGetItemInfo(hSession, pszItemId, 0, nullptr, &rc));
    if (code != 0)
        return code;
    USHORT classId = rc.ulParam1 ? reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass : 0;
    Free(hSession, rc.ulParam1);
    RCSTRUCT info{};
    code = static_cast<USHORT>(ZarUdiGetClassInfo(hSession, FM_CLASSTYPE_CLASS, classId, nullptr, &info));
    if (code != 0)
        return code;
    if (info.ulParam1 && pszName)
        StrCopy(pszName, reinterpret_cast<const CLASSINFOSTRUCT *>(info.ulParam1)->szClassName, usSize);
    Free(hSession, info.ulParam1);
    return 0;
}

USHORT QueryOnlineStatus(SIMSESSION *hSession, OBJ *pObj, USHORT *pusStatus, ULONG *pulSize)
{
    Traced t("QueryOnlineStatus");
    RCSTRUCT rc{};
    if (ZarUdiQueryObject(hSession, pObj, nullptr, &rc) != 0 || !rc.ulParam1)
        return 4;
    if (pulSize)
        *pulSize = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjSize;
    if (pusStatus)
        *pusStatus = 0;
    Free(hSession, rc.ulParam1);
    return 0;
}

KQZ_END_C
