// What the item and open-attribute calls share on top of fipint.h: the
// clearing of their results, the submit's code as they see it, the library
// client's refusal, the freeing of a response and the item id as a handle
// keeps it.
#ifndef KQZ_FIPITEMOPS_H
#define KQZ_FIPITEMOPS_H

#include "kqzfmitem.h"
#include "kqzfmreply.h"
#include "kqzfmutil.h"

#include "kqzlcpart.h"

#include <cstring>

namespace kqz::fip::items {

inline void ClearResults(RCSTRUCT *pRC, bool fParam2 = true)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    if (fParam2)
        pRC->ulParam2 = 0;
}

inline USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// A submit's code as the call sees it: a failed reply gives its own code.
inline USHORT Submitted(USHORT rc, const DOCSSRESPONSEINFO &info)
{
    if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
        (void)LogDocSSError(&info);
        rc = static_cast<USHORT>(info.lFMCode);
    }
    return rc;
}

inline USHORT LibFailed(QX3SESSION *s, const char *pszApi, uint16_t rcLib, RCSTRUCT *pRC)
{
    (void)ReturnExtError(s, FM_RC_LIBCLIENT_FAILED, pszApi, rcLib, pRC);
    return FM_RC_LIBCLIENT_FAILED;
}

// Frees a response, 6288 when that fails and nothing failed before.
inline USHORT FreeReply(PLIBSESSION lib, LSTELEMHANDLE *&reply, USHORT rc, RCSTRUCT *pRC)
{
    if (!reply)
        return rc;
    const uint16_t rcFree = LibFreeItemPart(lib, LIB_PART_FREE_FORCE, reply);
    reply = nullptr;
    if (rcFree != 0 && rc == 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibFreeItemPart", rcFree, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return rc;
}

// The item id as the handle keeps it: 16 characters and a NUL.
inline void CopyItemId(char *pDst, const char *pszSrc)
{
    std::memset(pDst, 0, FM_ITEMID_SIZE);
    std::memcpy(pDst, pszSrc, strnlen(pszSrc, FM_ITEMID_SIZE - 1));
}

} // namespace kqz::fip::items

#endif
