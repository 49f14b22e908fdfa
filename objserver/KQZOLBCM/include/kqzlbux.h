/*
 * KQZOLBUX, the object server's volume exit. When the object server
 * examines a volume for a store it calls Qx3DAZEExit with: a 16-bit code
 * (0); the volume's parameter block (QX3_PARAM_SIZE bytes, the volume's
 * record at the offsets below); a status record (request kind 3 and the
 * volume's status character); and a reply block of QX3_REPLY_SIZE bytes
 * cleared to zero. The 32-bit word at QX3_REPLY_VERDICT is the exit's
 * verdict: 0 accepts the volume, 9882 rejects it. An exit that returns 0
 * with the status character set to "F" makes the object server mark the
 * volume full.
 *
 * The default module accepts every volume and changes nothing else. An
 * installation replaces it with its own KQZOLBUX.so (same entry) in the
 * root's DLL folder.
 */
#ifndef KQZ_LBUX_H
#define KQZ_LBUX_H

#include "kqz/dos_base.h"

#include <stdint.h>

#define LBUX_MODULE "KQZOLBUX"
#define LBUX_ENTRY  "Qx3DAZEExit"

#define QX3_PARAM_SIZE     2530u
#define QX3_REPLY_SIZE     44u
#define QX3_REPLY_VERDICT  4u /* int32: 0 accept, QX3_REJECT reject */
#define QX3_ACCEPT         0
#define QX3_REJECT         9882
#define QX3_REQUEST_VOLUME 3 /* the status record's request kind */
#define QX3_STATUS_FULL    'F'

/* The volume's record in the parameter block (own byte order). */
#define QX3_PARAM_KIND       0u    /* int32, 4 */
#define QX3_PARAM_LABEL      2318u /* 33 characters */
#define QX3_PARAM_SERIAL     2351u /* int32 */
#define QX3_PARAM_CAPACITY   2355u /* double: whole bytes, cut to 32 bits */
#define QX3_PARAM_FREE       2363u /* double, as the capacity */
#define QX3_PARAM_ATTRIBUTES 2371u /* int32 */
#define QX3_PARAM_MEDIA      2375u /* int16 */
#define QX3_PARAM_BUCKETS    2377u /* int16 */
#define QX3_PARAM_LENGTH     2379u /* int16: QX3_PARAM_SIZE */
#define QX3_PARAM_STATUS     2381u /* the status character */
#define QX3_PARAM_OFFLINE    2382u /* 139 characters: the offline location */
#define QX3_PARAM_STGCLASS   2521u /* 9 characters: the storage-class name */

#pragma pack(push, 1)
typedef struct QX3_VOLUME_STATUS {
    uint16_t usRequest; /* QX3_REQUEST_VOLUME */
    char chStatus;
} QX3_VOLUME_STATUS;
#pragma pack(pop)

KQZ_BEGIN_C

typedef APIRET QX3DAZEEXIT(uint16_t usCode, const void *pParams, QX3_VOLUME_STATUS *pStatus, void *pReply);

KQZAPI QX3DAZEEXIT Qx3DAZEExit;

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(QX3_VOLUME_STATUS) == 3, "the status record is 3 bytes");
static_assert(QX3_PARAM_STGCLASS + 9 == QX3_PARAM_SIZE, "the volume's record ends the parameter block");
#endif

#endif
