/*
 * The C entries of a device manager that keeps one manager object from
 * DevMgrInit to DevMgrFree (the diskette and the optical library): each
 * entry checks its arguments and hands the call to the object. The class
 * offers Init(Init, DEVMGR_INIT_RESULT *), Mount, Dismount, Query and Free
 * with the entries' arguments. DevMgrQueryOnlineVolumes answers 0 and fills
 * nothing.
 */
#ifndef KQZ_DMENTRIES_H
#define KQZ_DMENTRIES_H

#include "kqzdmlib.h"

#include <memory>

/* Defines the six C entries of one device-manager module around a single gManager, so it is
   expanded once in a module, at global scope. DevMgrInit drops any earlier manager before it even
   checks its arguments, and publishes the new object only when its Init gave a code that IsError
   does not count as an error. A start with a warning therefore keeps its manager, while a failed
   one is destroyed on return. Until a start holds, and again after DevMgrFree, mount, dismount and
   query answer DEVMGR_RC_SYSTEM. DevMgrFree without a manager answers 0, and otherwise destroys
   the object whatever code its Free gave. */
#define KQZ_DEVMGR_ENTRIES(Manager)                                                                      \
    namespace {                                                                                          \
    std::unique_ptr<Manager> gManager;                                                                   \
    }                                                                                                    \
    extern "C" {                                                                                         \
    uint16_t DevMgrInit(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult)                                 \
    {                                                                                                    \
        gManager.reset();                                                                                \
        if (!pInit || !pResult)                                                                          \
            return DEVMGR_RC_SYSTEM;                                                                     \
        auto dm = std::make_unique<Manager>();                                                           \
        uint16_t rc = dm->Init(::kqz::devmgr::DecodeInit(*pInit), pResult);                              \
        if (!::kqz::devmgr::IsError(rc))                                                                 \
            gManager = std::move(dm);                                                                    \
        return rc;                                                                                       \
    }                                                                                                    \
    uint16_t DevMgrMountVolume(MNT_VOLKEY *pKey, uint32_t ulWait, uint8_t bPriority, uint16_t usMountId, \
                               MNT_VOLINFO *pInfo)                                                       \
    {                                                                                                    \
        if (!gManager || !pKey || !pInfo)                                                                \
            return DEVMGR_RC_SYSTEM;                                                                     \
        return gManager->Mount(pKey, ulWait, bPriority, usMountId, pInfo);                               \
    }                                                                                                    \
    uint16_t DevMgrDismountVolume(uint16_t usMountId, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo)              \
    {                                                                                                    \
        if (!gManager || !pKey || !pInfo)                                                                \
            return DEVMGR_RC_SYSTEM;                                                                     \
        return gManager->Dismount(usMountId, pKey, pInfo);                                               \
    }                                                                                                    \
    uint16_t DevMgrQueryVolume(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound)                 \
    {                                                                                                    \
        if (!gManager || !pKey || !pInfo || !pulFound)                                                   \
            return DEVMGR_RC_SYSTEM;                                                                     \
        return gManager->Query(pKey, pInfo, pulFound);                                                   \
    }                                                                                                    \
    uint16_t DevMgrQueryOnlineVolumes(uint16_t *pusCount, DEVMGR_ONLINEVOL **)                           \
    {                                                                                                    \
        if (pusCount)                                                                                    \
            *pusCount = 0;                                                                               \
        return 0;                                                                                        \
    }                                                                                                    \
    uint16_t DevMgrFree(void)                                                                            \
    {                                                                                                    \
        if (!gManager)                                                                                   \
            return 0;                                                                                    \
        uint16_t rc = gManager->Free();                                                                  \
        gManager.reset();                                                                                \
        return rc;                                                                                       \
    }                                                                                                    \
    }

#endif
