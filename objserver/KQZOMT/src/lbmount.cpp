/*
 * The object server's mount wrappers: a process's mount area, a mount that
 * waits for its outcome with a time-out, and the dismount.
 *
 * A mount that times out is dismounted (which cancels it wherever it waits)
 * and the operator window is told with a withdrawal, carried to the mounter
 * as a queue element with the key's first 39 bytes. A mount whose mounter
 * goes away ends with 9754 at once instead of waiting out its time-out.
 */
#include "mtint.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"

#include <cstring>
#include <string>

using namespace kqz::mnt;

extern "C" {

APIRET LbsAllocateMounterSharedMem(MNT_CLIENTAREA **ppArea)
{
    if (!ppArea)
        return ERROR_INVALID_PARAMETER;
    *ppArea = nullptr;
    void *block = nullptr;
    APIRET rc =
        DosAllocSharedMem(&block, nullptr, MNT_CLIENTAREA_SIZE, OBJ_GIVEABLE | PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR)
        return rc;
    std::memset(block, 0, MNT_CLIENTAREA_SIZE);
    auto *area = static_cast<MNT_CLIENTAREA *>(block);
    HEV hev = 0;
    if ((rc = DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0)) != NO_ERROR) {
        DosFreeMem(block);
        return rc;
    }
    area->hev = hev;
    *ppArea = area;
    return NO_ERROR;
}

APIRET LbsFreeMounterSharedMem(MNT_CLIENTAREA *pArea)
{
    if (!pArea)
        return ERROR_INVALID_PARAMETER;
    if (pArea->hev)
        DosCloseEventSem(pArea->hev);
    return DosFreeMem(pArea);
}

uint16_t LbsDismountVolume(uint16_t usMountId)
{
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    uint16_t rc = MntDismountVolume(usMountId, &result);
    if (rc != 0)
        MNT_REPORT(9824, "LbsDismountVolume", "MntDismountVolume", rc, std::to_string(usMountId));
    return static_cast<uint16_t>(result.ulRC);
}

uint16_t LbsMountVolume(MNT_CLIENTAREA *pArea, const char *pszLabel, uint32_t ulSerial, uint16_t usClassId,
                        uint32_t ulTimeout, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint16_t *pusMountId)
{
    if (pusMountId)
        *pusMountId = 0;
    if (!pArea || !pszLabel)
        return MNT_RC_MOUNT_FAILED;
    kqz::devmgr::EncodeVolKey({pszLabel, ulSerial, usClassId}, &pArea->key);
    std::memset(&pArea->result, 0, sizeof pArea->result);
    pArea->result.ulSize = MNT_RESULT_SIZE;
    std::memset(&pArea->info, 0, sizeof pArea->info);
    pArea->info.usSize = MNT_VOLINFO_SIZE;
    ULONG posts = 0;
    if (APIRET rc = DosResetEventSem(pArea->hev, &posts); rc != NO_ERROR && rc != ERROR_ALREADY_RESET)
        return MNT_RC_EVENT_FAILED;

    uint16_t id = 0;
    if (uint16_t rc = MntMountVolume(&pArea->key, 2, 1, pArea->hev, &pArea->info, &id, &pArea->result); rc != 0) {
        MNT_REPORT(MNT_RC_MOUNT_FAILED, "LbsMountVolume", "MntMountVolume", rc, pszLabel);
        return MNT_RC_MOUNT_FAILED;
    }
    APIRET wait = WaitOnMounter(pArea->hev, ulTimeout);
    if (wait == NO_ERROR) {
        uint16_t code = static_cast<uint16_t>(pArea->result.ulRC);
        if (code != 0) {
            if (code != MNT_RC_OPERATOR_CANCELLED)
                LbsDismountVolume(id);
            return code;
        }
        if (pKey)
            std::memcpy(pKey, &pArea->key, sizeof *pKey);
        if (pInfo)
            std::memcpy(pInfo, &pArea->info, sizeof *pInfo);
        if (pusMountId)
            *pusMountId = id;
        return 0;
    }
    if (wait != ERROR_TIMEOUT)
        return MNT_RC_INTERNAL; // the mounter is gone
    LbsDismountVolume(id);
    MNT_OFFLINE_WITHDRAWN notice{};
    std::memcpy(&notice, &pArea->key, sizeof notice);
    DosWriteQueue(Proc().queues[kMRQ], kMrqWithdraw | id, sizeof notice, &notice, 0);
    MNT_REPORT(MNT_RC_MOUNT_FAILED, "LbsMountVolume", "DosWaitEventSem", ERROR_TIMEOUT, pszLabel);
    return MNT_RC_MOUNT_FAILED;
}

uint16_t LbsNotifyOfflineVolume(const MNT_VOLKEY *pKey)
{
    if (!pKey)
        return MNT_RC_SYSTEM;
    HQUEUE hq = Proc().queues[kMRQ];
    if (!hq)
        return MNT_RC_INIT_FAILED;
    MNT_OPERMSG notice{};
    std::memcpy(&notice.key, pKey, sizeof notice.key);
    notice.when = Now();
    return DosWriteQueue(hq, kMrqOffline, sizeof notice, &notice, 0) == NO_ERROR ? 0 : MNT_RC_SYSTEM;
}

} // extern "C"
