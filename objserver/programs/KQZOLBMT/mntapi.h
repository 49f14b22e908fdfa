/*
 * What the mounter uses of the mount manager: the records of its calls and
 * notices and the calls themselves (the mount manager's public header will
 * take this place); the volume key and information are the device managers'.
 *
 * Records are packed and little-endian, as the mount manager lays them out.
 * The offline notice (10019) comes from the mount manager's threads of this
 * process; the withdrawal notice (10020) from the worker whose mount wait
 * ended. Either reaches the operator window as a block of this process, never
 * as an address of another one, and the window frees it (DosFreeMem) once it
 * has taken what it needs.
 */
#ifndef KQZ_MNTAPI_H
#define KQZ_MNTAPI_H

#include "kqz/dos_base.h"
#include "kqzdevmgr.h"

#include <stddef.h>
#include <stdint.h>

/* The operator window's notices. */
#define MNT_WM_OFFLINE   10019u
#define MNT_WM_WITHDRAWN 10020u

/* MntRouteOfflineRequest's actions. */
#define MNT_ROUTE_LOAD   1u
#define MNT_ROUTE_DEFER  2u
#define MNT_ROUTE_CANCEL 3u

/* What a requester's wait ends with when the operator deletes its request. */
#define MNT_RC_OPERATOR_CANCELLED 2052u

#pragma pack(push, 1)
typedef struct MNT_RESULT {
    uint32_t cb; /* 44 */
    uint32_t ulRC;
    uint8_t abUnused[2];
    uint16_t usDmtIndex;
    uint32_t ul1;
    uint32_t ul2;
    uint8_t abRest[24];
} MNT_RESULT;

/* The offline notice: mount id, key, the request's date and time (hours,
 * minutes, seconds, hundredths, day, month, year (16 bits), time zone (16
 * bits), weekday). */
typedef struct MNT_OPERMSG {
    uint16_t usMountId;
    MNT_VOLKEY key;
    uint8_t abDateTime[11];
} MNT_OPERMSG;

/* The withdrawal notice. */
typedef struct MNT_OFFLINE_WITHDRAWN {
    uint8_t abUnused[2];
    char szLabel[MNT_LABEL_SIZE];
    uint32_t ulSerial;
} MNT_OFFLINE_WITHDRAWN;
#pragma pack(pop)

static_assert(sizeof(MNT_RESULT) == 44, "a result record is 44 bytes");
static_assert(sizeof(MNT_OPERMSG) == 54 && offsetof(MNT_OPERMSG, abDateTime) == 43, "an offline notice is 54 bytes");
static_assert(sizeof(MNT_OFFLINE_WITHDRAWN) == 39 && offsetof(MNT_OFFLINE_WITHDRAWN, ulSerial) == 35,
              "a withdrawal notice is 39 bytes");

KQZ_BEGIN_C

uint16_t MntInitPrimary(uint32_t hwndEUI, const char *pszServer, uint16_t usNumber, PID pid, MNT_RESULT *pResult);
uint16_t MntFreePrimary(MNT_RESULT *pResult);
uint16_t MntRouteOfflineRequest(uint16_t usMountId, uint8_t bAction, uint16_t usDmtIndex, MNT_RESULT *pResult);
uint16_t MntQueryVolume(uint16_t usCount, MNT_VOLKEY *pKeys, MNT_VOLINFO *pInfo, uint16_t fQuick, MNT_RESULT *pResult);

KQZ_END_C

#endif
