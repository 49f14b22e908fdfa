/*
 * The privilege checks of an export: the logged-on user's own string and
 * the string the library gives the user for an item's index class, tested
 * for exporting at all (6), base parts (164) and notes (157).
 */
#include "emint.h"
#include "names.h"

#include "kqzfmsettings.h"

#include <cstring>

namespace {

using kqz::em::LogFailure;
using kqz::em::Ports;
using kqz::em::Traced;

// Decides from a privilege string whether an export may run and which parts it may include.
// EM_GetAndCheckUserPrivString fetches the user's string and passes it to EM_CheckPrivString,
// while EM_GetICPrivString fetches the string of an item's class and keeps it with the caller from
// one item to the next.
constexpr USHORT kClassKind = 1; // Qx3QueryClassPriv of an index class

void Clear(ULONG *flag)
{
    if (flag)
        *flag = 0;
}

void Set(ULONG *flag)
{
    if (flag)
        *flag = 1;
}

} // namespace

KQZ_BEGIN_C

ULONG EM_CheckPrivString(const char *pszPrivString, ULONG *pfBase, ULONG *pfNotes, ULONG *pfAnnotations)
{
    Traced trace("EM_CheckPrivString");
    // The flags are cleared first, so a refusal or an early failure leaves them at 0.
    Clear(pfBase);
    Clear(pfNotes);
    Clear(pfAnnotations);
    auto &p = Ports();
    bool granted = false;
    if (const LONG r = p.granted(pszPrivString, EM_PRIV_EXPORT, &granted); r != 0) {
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3QueryPrivBuffer");
        return static_cast<ULONG>(r);
    }
    if (!granted) {
        LogFailure(nullptr, __LINE__, EM_RC_NO_EXPORT, EM_RC_NO_EXPORT, nullptr);
        return EM_RC_NO_EXPORT;
    }
    ULONG result = 0;
    if (const LONG r = p.granted(pszPrivString, EM_PRIV_BASE, &granted); r != 0) {
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3QueryPrivBuffer");
        result = static_cast<ULONG>(r);
    } else if (granted) {
        Set(pfBase);
    }
    // A failed base query skips the notes query. If the notes query fails, *pfBase may already be
    // 1, so the flags count only with a result of 0.
    if (result == 0) {
        if (const LONG r = p.granted(pszPrivString, EM_PRIV_NOTES, &granted); r != 0) {
            LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3QueryPrivBuffer");
            result = static_cast<ULONG>(r);
        } else if (granted) {
            Set(pfNotes);
        }
    }
    // Annotations have no privilege code of their own here; they follow from the export grant once
    // both queries have succeeded.
    if (result == 0)
        Set(pfAnnotations);
    return result;
}

ULONG EM_GetAndCheckUserPrivString(ULONG *pfBase, ULONG *pfNotes, ULONG *pfAnnotations)
{
    Traced trace("EM_GetAndCheckUserPrivString");
    char priv[FM_PRIVSTRING_BYTES] = {};
    // An empty string is treated like a missing one. EM_CheckPrivString is not reached then, so
    // the flags are cleared here.
    if (!Ports().userPriv(priv) || !priv[0]) {
        Clear(pfBase);
        Clear(pfNotes);
        Clear(pfAnnotations);
        LogFailure(nullptr, __LINE__, kqz::em::kMsgBadArgument, EM_RC_NO_PRIVSTRING, "GetPrivString");
        return EM_RC_NO_PRIVSTRING;
    }
    return EM_CheckPrivString(priv, pfBase, pfNotes, pfAnnotations);
}

ULONG EM_GetICPrivString(SIMSESSION *hSession, const char *pszItemID, USHORT *pusClass, char **ppszPrivString,
                         ULONG *pfNewString)
{
    Traced trace("EM_GetICPrivString");
    if (!pszItemID || !pusClass || !ppszPrivString) {
        LogFailure(nullptr, __LINE__, kqz::em::kMsgBadArgument, EM_RC_NO_PRIVSTRING, nullptr);
        return EM_RC_NO_PRIVSTRING;
    }
    auto &p = Ports();
    USHORT cls = 0;
    if (const LONG r = p.itemClass(hSession, pszItemID, &cls); r != 0) {
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "ZarUdiGetItemInfo");
        return static_cast<ULONG>(r);
    }
    // An item of the same class as the one before reuses the caller's string without another
    // library call.
    if (cls == *pusClass && *ppszPrivString && **ppszPrivString)
        return 0;
    char *priv = nullptr;
    if (const LONG r = p.classPriv(hSession, kClassKind, cls, &priv); r != 0) {
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3QueryClassPriv");
        return static_cast<ULONG>(r);
    }
    if (!priv) {
        LogFailure(nullptr, __LINE__, EM_RC_NO_PRIVSTRING, EM_RC_NO_PRIVSTRING, "Qx3QueryClassPriv");
        return EM_RC_NO_PRIVSTRING;
    }
    // The old string is freed only once the new one is in hand, so a failure above leaves the
    // caller's class and string as they were.
    if (*ppszPrivString)
        p.freeBlock(hSession, *ppszPrivString);
    *pusClass = cls;
    *ppszPrivString = priv;
    // Set on a new string but not cleared on reuse, so the caller must zero it before the call.
    if (pfNewString)
        *pfNewString = 1;
    return 0;
}

KQZ_END_C
