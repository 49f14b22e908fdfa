// The entries that create a folder.
#include "rcentry.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

// Both entries check their arguments, let PackCreate build the request and let SendCreate call the
// service and sort out its answer. The create-and-add request differs only in the item id placed
// in front, which moves the create part from offset 0 to 17, and in the service named.
constexpr uint32_t kClassField = 33, kCountField = 2;
constexpr uint32_t kCreateHead = kPidField + kClassField + kCountField; // 39
constexpr uint32_t kRcBadClass = 901, kRcReplyTooSmall = 914;

// The create request after prefix bytes: process id, class, count, pairs.
// 0, or 903 with the size reached in *reached.
uint32_t PackCreate(std::vector<uint8_t> &req, const char *className, uint16_t count, const QHLATTRPAIR *pairs,
                    uint32_t *reached)
{
    // Offsets count from the bytes already in req. They are added anew at each access because
    // resize may move the buffer, which would leave a kept pointer dangling.
    const size_t base = req.size();
    req.resize(base + kCreateHead, 0);
    PutLe32(&req[base], static_cast<uint32_t>(getpid()));
    const size_t nameLen = className ? std::strlen(className) : 0;
    // The length is not checked here: the callers must have held it to QHL_CLASSNAME_MAX, or the
    // copy would run over the count field. The empty string keeps a null pointer away from memcpy.
    std::memcpy(&req[base + kPidField], className ? className : "", nameLen);
    if (nameLen == 0)
        count = 0;
    PutLe16(&req[base + kPidField + kClassField], count);
    if (PackPairs(req, count, pairs, reached))
        return WF_RC_TOO_BIG;
    return 0;
}

// Sends a create request; the new folder's id into folder. A missing item
// (only the create-and-add request names one) is 907.
uint32_t SendCreate(const char *fn, const char *function, const std::vector<uint8_t> &req, char *folder)
{
    // On input cb is the room in folder, so the caller's buffer must hold QHL_ID_SIZE bytes; on
    // return it is the length of the reply.
    uint32_t cb = QHL_ID_SIZE, serviceRc = 0;
    uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, function, req.data(),
                                 static_cast<uint32_t>(req.size()), folder, &cb, &serviceRc, kServiceTimeout);
    if (rc == 0 && serviceRc == 0 && cb > 0) {
        folder[std::min(cb, QHL_ID_SIZE) - 1] = '\0';
        return Exit(fn, 0, 0, "Exit, new FolderID = [" + std::string(folder) + "].");
    }
    // The service was given the caller's buffer directly, so whatever a failed call left there is
    // removed.
    folder[0] = '\0';
    if (rc == 0 && serviceRc == kLibItemMissing)
        return Exit(fn, WF_RC_BAD_ITEM, serviceRc, "Exit, invalid ItemID or does not exist.");
    Log(fn, rc, serviceRc, "Exit, service API failed.");
    CLOSELOG();
    // The first nonzero code wins, the call's before the service's. If both are 0 the reply was
    // empty, and 914 keeps that from looking like success.
    return rc ? rc : serviceRc ? serviceRc : kRcReplyTooSmall;
}

} // namespace

extern "C" {

uint32_t QHLCREATEFOLDER(const char *pszClassName, uint16_t usCount, const QHLATTRPAIR *pPairs, char *pszFolderId)
{
    const char *fn = "QHLCREATEFOLDER";
    Log(fn, 0, 0, "Entry");
    CLOSELOG();
    if (!pszFolderId)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for FolderId Buffer.");
    pszFolderId[0] = '\0';
    if (pszClassName && std::strlen(pszClassName) > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, 0, "Exit, Illegal Index ClassName length.");
    // Tested on the count as given: a nonzero count with null pairs is refused even without a
    // class, although PackCreate would then set the count to 0.
    if (usCount && !pPairs)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for attribute pairs.");
    std::vector<uint8_t> req;
    uint32_t reached = 0;
    if (PackCreate(req, pszClassName, usCount, pPairs, &reached))
        return Exit(fn, WF_RC_TOO_BIG, reached, "Exit, more SendBufferSize needed, value stored in RC2.");
    return SendCreate(fn, "CREATEFOLDERSRV", req, pszFolderId);
}

uint32_t QHLCREATEFOLDERADDITEM(const char *pszClassName, uint16_t usCount, const QHLATTRPAIR *pPairs,
                                const char *pszItemId, char *pszFolderId)
{
    const char *fn = "QHLCREATEFOLDERADDITEM";
    Log(fn, 0, 0, "Entry");
    CLOSELOG();
    if (pszClassName && std::strlen(pszClassName) > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, 0, "Exit, NULL pointer or invalid Index Class name specified.");
    // Only the length is tested here. Whether the item exists is found out by the service, and
    // SendCreate turns that answer into 907.
    if (!pszItemId || std::strlen(pszItemId) != QHL_ID_LEN)
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, invalid ItemID.");
    if (!pszFolderId)
        return Exit(fn, WF_RC_BAD_FOLDER, 0, "Exit, NULL pointer specified for FolderId Buffer.");
    // The buffer is emptied only after the class and item checks, so a call refused by those
    // leaves it untouched.
    pszFolderId[0] = '\0';
    if (usCount && !pPairs)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for attribute pairs.");
    // The item id takes the first 17 bytes, zero-filled behind the copied characters. PackCreate
    // then appends its 39, so the head ends at 56.
    std::vector<uint8_t> req(QHL_ID_SIZE, 0);
    std::memcpy(req.data(), pszItemId, QHL_ID_LEN);
    uint32_t reached = 0;
    if (PackCreate(req, pszClassName, usCount, pPairs, &reached))
        return Exit(fn, WF_RC_TOO_BIG, reached, "Exit, more SendBufferSize needed, value stored in RC2.");
    return SendCreate(fn, "CREATEFOLDERADDITEMSRV", req, pszFolderId);
}

} // extern "C"
