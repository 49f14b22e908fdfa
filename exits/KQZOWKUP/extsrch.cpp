// The default extended-search exit (module KQZOWKUP): the two types it
// knows are done at once, any other is refused.
#include "kqzowkup.h"

#include "kqzfmcore.h"

#include <cstdint>
#include <cstring>

namespace {

// Both known types get the same answer; only Unknown changes the result.
enum class SearchType { Unknown, XQ, ZKV };

SearchType TypeOf(const char *pszType)
{
    if (!pszType)
        return SearchType::Unknown;
    if (std::strcmp(pszType, WKUP_TYPE_XQ) == 0)
        return SearchType::XQ;
    if (std::strcmp(pszType, WKUP_TYPE_ZKV) == 0)
        return SearchType::ZKV;
    return SearchType::Unknown;
}

// Widens with the sign, so codes from 0x8000 up come back negative: 0xFFFF gives -1, while 5 stays
// 5.
LONG AsLong(USHORT rc)
{
    return static_cast<int16_t>(rc);
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiProcExtSrch(SIMSESSION *hSession, const char *pszType, const char *, const char *, const char *,
                              RCSTRUCT *pRC)
{
    const SearchType type = TypeOf(pszType);
    // Checked before anything is written; without a usable record the caller still gets the return
    // code.
    const bool fRecord = pRC && sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) == 0;
    // The session is tested before the type counts, so a bad session with an unknown type reports
    // the session's code.
    if (const USHORT rc = CheckSession(hSession); rc != 0) {
        if (fRecord) {
            pRC->ulStruct = RCSTRUCT_STRUCT;
            pRC->ulRC = rc;
            pRC->usParam = 0;
            pRC->ulParam1 = 0;
            pRC->ulParam2 = 0;
        }
        return AsLong(rc);
    }
    const USHORT rc = type == SearchType::Unknown ? WKUP_UNKNOWN_TYPE : 0;
    if (fRecord) {
        pRC->ulStruct = RCSTRUCT_STRUCT;
        pRC->ulRC = rc;
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
        pRC->ulExtRC = 0;
        pRC->ulExtReason = 0;
        pRC->hErrLog = 0;
    }
    return AsLong(rc);
}

KQZ_END_C
