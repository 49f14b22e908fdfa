// The entries of the library user id and of folder items.
#include "rcentry.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace kqz::wfrc;

// Process id and two 17-byte id fields: 4 + 2 * 17 = 38, with the folder id at offset 21.
constexpr uint32_t kFolderItemRequest = kPidField + 2 * QHL_ID_SIZE; // 38

// The request of both folder-item routines: process id, item id, folder id.
void PackFolderItem(uint8_t *req, const char *item, const char *folder)
{
    // The callers pass an uninitialised array. Clearing it also supplies the NUL behind both ids,
    // because only QHL_ID_LEN characters of each are copied.
    std::memset(req, 0, kFolderItemRequest);
    PutLe32(req, static_cast<uint32_t>(getpid()));
    // Both ids must have passed IsId, since the copy takes a fixed length whatever the string
    // holds.
    std::memcpy(req + kPidField, item, QHL_ID_LEN);
    std::memcpy(req + kPidField + QHL_ID_SIZE, folder, QHL_ID_LEN);
}

} // namespace

extern "C" {

// An empty id is the only sign of a failure.
uint32_t QHLGETQMUSERID(char *pszUserId)
{
    if (!pszUserId)
        return 0;
    pszUserId[0] = '\0';
    // The reply goes straight into the caller's buffer, which therefore must hold QHL_USERID_SIZE
    // bytes.
    uint32_t cb = QHL_USERID_SIZE, serviceRc = 0;
    uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "GETQMUSERIDSRV", nullptr, 0, pszUserId, &cb,
                                 &serviceRc, kServiceTimeout);
    // The last byte received is made the terminator, and the cap keeps it inside the buffer: a
    // reply of 8 bytes ends at index 7.
    if (rc == 0 && serviceRc == 0 && cb > 0)
        pszUserId[std::min(cb, QHL_USERID_SIZE) - 1] = '\0';
    else
        pszUserId[0] = '\0';
    return 0;
}

uint32_t QHLADDFOLDERITEM(const char *pszItemId, const char *pszFolderId)
{
    const char *fn = "QHLADDFOLDERITEM";
    Log(fn, 0, 0, "Entry");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, invalid ItemID.");
    if (!IsId(pszFolderId))
        return Exit(fn, WF_RC_BAD_FOLDER, 0, "Exit, invalid FolderID.");
    // Comes after both length checks, so strcmp sees two non-null strings. It keeps a folder from
    // being put into itself.
    if (std::strcmp(pszItemId, pszFolderId) == 0)
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, ItemID and FolderID CANNOT be identical.");
    uint8_t req[kFolderItemRequest];
    PackFolderItem(req, pszItemId, pszFolderId);
    uint32_t cb = 0, serviceRc = 0;
    uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "ADDFOLDERITEMSRV", req, sizeof req, nullptr, &cb,
                                 &serviceRc, kServiceTimeout);
    if (rc == 0 && serviceRc == 0)
        return Exit(fn, 0, 0, "Exit, Item [" + std::string(pszItemId) + "] added to Folder [" + pszFolderId + "].");
    // The library's codes for missing objects become the same codes as a malformed id gives, while
    // the log keeps the service's own code. They are looked at only when the broker call worked.
    if (rc == 0 && serviceRc == kLibItemMissing)
        return Exit(fn, WF_RC_BAD_ITEM, serviceRc, "Exit, invalid ItemID or does not exist.");
    if (rc == 0 && serviceRc == kLibFolderMissing)
        return Exit(fn, WF_RC_BAD_FOLDER, serviceRc, "Exit, invalid FolderID or does not exist.");
    Log(fn, rc, serviceRc, "Exit, service API failed.");
    CLOSELOG();
    // The broker's code comes first: the service's code matters only if the call got through.
    return rc ? rc : serviceRc;
}

uint32_t QHLREMOVEFOLDERITEM(const char *pszItemId, const char *pszFolderId)
{
    const char *fn = "QHLREMOVEFOLDERITEM";
    // Logged before the checks, so null ids have to be replaced by empty text here.
    Log(fn, 0, 0,
        "Entry, ItemID[" + std::string(pszItemId ? pszItemId : "") + "], FolderID[" + (pszFolderId ? pszFolderId : "") +
            "].");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID.");
    if (!IsId(pszFolderId))
        return Exit(fn, WF_RC_BAD_FOLDER, 0, "Exit, invalid input FolderID.");
    uint8_t req[kFolderItemRequest];
    PackFolderItem(req, pszItemId, pszFolderId);
    uint32_t cb = 0, serviceRc = 0;
    uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "REMOVEFOLDERITEMSRV", req, sizeof req, nullptr,
                                 &cb, &serviceRc, kServiceTimeout);
    Log(fn, rc, serviceRc, "Exit");
    CLOSELOG();
    // Unlike the add entry, library codes aren't translated: a missing item comes back as 6223.
    return rc ? rc : serviceRc;
}

} // extern "C"
