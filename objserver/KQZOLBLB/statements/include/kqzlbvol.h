/*
 * KQZOLBLB: the volume statements that hand over storage-management volume
 * records (kqzlbsms.h); the other volume statements are in kqzlbdb.h.
 */
#ifndef KQZ_LBVOL_H
#define KQZ_LBVOL_H

#include "kqzlbdb.h"
#include "kqzlbsms.h"

KQZ_BEGIN_C

/* A volume row as the volume reads hand it over: its id, then the storage-management
 * volume record (without the referenced date). */
typedef struct LBS_VOLUMEINFO {
    int32_t lVolumeId;
    SMS_VOLUME vol;
} LBS_VOLUMEINFO;

/* Checks a label's status against its storage-group associations: A or F need one, U
 * and O none, and an overflow volume must belong to every group of its class. 0; 9905
 * (unknown label: status X); 9908 (status set to the volume's, or O); 9861. Commits. */
KQZAPI int16_t LbsCheckVolumeStatus(char *pchStatus, const char *pszLabel);
/* Reads the rows of the label into the caller's array of usMax records; *pusCount the
 * number read. 0, 9861, 9904 (bucket count out of range) or 9912 (none). Commits. */
KQZAPI int16_t LbsQueryVolumeInfo(const char *pszLabel, uint16_t *pusCount, LBS_VOLUMEINFO *pInfo, uint16_t usMax);
/* Reads the label's row; an unknown label leaves the record untouched and answers 0. */
KQZAPI int16_t LbsQueryVolumeInfoByName(const char *pszLabel, LBS_VOLUMEINFO *pInfo);
KQZ_END_C

#endif
