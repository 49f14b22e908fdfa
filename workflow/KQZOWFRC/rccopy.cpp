// The entry that copies a document, into its own class or another.
#include "rcentry.h"

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

// Checks the caller's arguments, packs them into one flat request and has the broker's COPYDOCSRV
// service make the copy, whose item id comes back in the caller's buffer. The request head has
// fixed offsets: process id at 0, item id at 4, class at 21, pair count at 54, with the head
// ending at 56.
constexpr uint32_t kClassField = 33;
constexpr uint32_t kCopyHead = kPidField + QHL_ID_SIZE + kClassField + 2; // 56
static_assert(kCopyHead == 56);
constexpr uint32_t kRcBadClass = 901, kRcNotDocument = 909, kRcBadAttr = 906;

} // namespace

extern "C" {

uint32_t QHLCOPYDOC(const char *pszItemId, const char *pszIndexClass, uint16_t usCount, const QHLATTRPAIR *pPairs,
                    char *pszNewItemId)
{
    const char *fn = "QHLCOPYDOC";
    Log(fn, 0, 0, "Entry");
    // Emptied before the checks, so a rejected call leaves no old id behind.
    if (pszNewItemId)
        pszNewItemId[0] = '\0';
    if (!IsId(pszItemId))
        return Exit(fn, kRcNotDocument, 0, "Exit, invalid input Item ID");
    const size_t clsLen = pszIndexClass ? std::strlen(pszIndexClass) : 0;
    if (clsLen > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, static_cast<uint32_t>(clsLen), "Exit, invalid input Index Class");
    // Attributes belong to a class, so without one the pairs are ignored, and a null pPairs then
    // passes the check below.
    if (clsLen == 0)
        usCount = 0;
    if (!pszNewItemId)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for ItemID Buffer.");
    if (usCount && !pPairs)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for attribute pairs.");
    std::set<std::string> names;
    for (uint16_t i = 0; i < usCount; ++i) {
        const QHLATTRPAIR &p = pPairs[i];
        // The insert comes last, after the null checks it depends on. Names are compared exactly,
        // and the index of the bad pair goes out as second code: two pairs both named "A" fail
        // with 1. An empty value is allowed, a null one is not.
        if (!p.pszName || !*p.pszName || !p.pszValue || !names.insert(p.pszName).second)
            return Exit(fn, kRcBadAttr, i, "Exit, duplicate or invalid input Attribute specs");
    }
    // The zero fill terminates the id and the class, which are copied without their end byte.
    std::vector<uint8_t> req(kCopyHead, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    if (clsLen)
        std::memcpy(&req[kPidField + QHL_ID_SIZE], pszIndexClass, clsLen);
    PutLe16(&req[kCopyHead - 2], usCount);
    uint32_t reached = 0;
    if (PackAttrPairs(req, usCount, pPairs, &reached))
        return Exit(fn, WF_RC_TOO_BIG, reached, "Exit, more SendBufferSize needed, value stored in RC2.");
    char reply[QHL_ID_SIZE] = {};
    uint32_t cb = sizeof reply, serviceRc = 0;
    const uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "COPYDOCSRV", req.data(),
                                       static_cast<uint32_t>(req.size()), reply, &cb, &serviceRc, kServiceTimeout);
    if (rc == 0 && serviceRc == 0 && cb > 0) {
        // The reply's last byte is overwritten by the terminator, so the service has to count one
        // in cb: a full reply of 17 ends at index 16.
        reply[std::min<uint32_t>(cb, QHL_ID_SIZE) - 1] = '\0';
        std::memcpy(pszNewItemId, reply, QHL_ID_SIZE);
        return Exit(fn, 0, 0, "Exit, new ItemID = [" + std::string(pszNewItemId) + "].");
    }
    Log(fn, rc, serviceRc, "Exit, service API failed.");
    CLOSELOG();
    // The call's own code goes before the service's.
    return rc ? rc : serviceRc;
}

} // extern "C"
