// The history events of the calls that change items (see fipevent.h).
#include "fipevent.h"

#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzlcord.h"

#include <cstdio>

namespace kqz::fip {

namespace {

// An event of the client interface names no part of the item.
constexpr const char *kNoPartRepType = "     ";
constexpr int32_t kNoPart = 0;
constexpr int16_t kNoVersion = 0;
constexpr ULONG kRecordNone = 0;

} // namespace

USHORT AddHistoryEvent(QX3SESSION *s, SHORT sEventCode, const char *pszText, const char *pszLocation,
                       const char *pszItemID, RCSTRUCT *pRC, bool *pfAdded)
{
    // Tested before the library session is fetched: with event control 0 the caller gets 0, as
    // after a recorded event, and only *pfAdded tells the two apart.
    if (s->ulEventLogControl == kRecordNone)
        return 0;
    auto *pLib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    if (const uint16_t rcLib =
            LibRecordEvent(pLib, sEventCode, pszText, pszItemID, kNoPartRepType, kNoPart, kNoVersion, pszLocation);
        rcLib != 0) {
        (void)ReturnExtError(s, FM_RC_LIBCLIENT_FAILED, "LibRecordEvent", rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    // Reached only after LibRecordEvent returned 0, so one flag passed through several calls ends
    // up true if at least one of them added an order.
    if (pfAdded)
        *pfAdded = true;
    return 0;
}

USHORT RecordItemEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID, SHORT sEventCode, bool *pfAdded)
{
    char szText[kEventTextSize];
    // The buffer keeps 220 characters and the terminator, so an id of up to 218 characters fits
    // with both its quotes.
    std::snprintf(szText, sizeof szText, "\"%s\"", s->pszUserIDSession);
    return AddHistoryEvent(s, sEventCode, szText, nullptr, pszItemID, pRC, pfAdded);
}

USHORT RecordFolderEvent(QX3SESSION *s, RCSTRUCT *pRC, SHORT sEventCode, const char *pszItemID, const char *pszText1,
                         const char *pszText2, bool *pfAdded)
{
    char szText[kEventTextSize];
    // A null text becomes an empty field, which keeps the second text in second place: null and AB
    // give "","AB". Quotes and comma take 5 characters, leaving 215 for both texts.
    std::snprintf(szText, sizeof szText, "\"%s\",\"%s\"", pszText1 ? pszText1 : "", pszText2 ? pszText2 : "");
    return AddHistoryEvent(s, sEventCode, szText, nullptr, pszItemID, pRC, pfAdded);
}

} // namespace kqz::fip
