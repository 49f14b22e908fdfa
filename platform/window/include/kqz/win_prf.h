/*
 * Window layer: profiles.
 *
 * Settings by application and key in the user's and the system's profile
 * files under the root.
 */
#ifndef KQZ_WIN_PRF_H
#define KQZ_WIN_PRF_H

#include "win_base.h"

KQZ_BEGIN_C

/* Profiles. */
#define HINI_PROFILE       ((HINI)0)
#define HINI_USERPROFILE   ((HINI)-1)
#define HINI_SYSTEMPROFILE ((HINI)-2)

/* Profiles: a settings file under the root (user ZYR.INI, system ZYRSYS.INI). */
KQZAPI LONG PrfQueryProfileInt(HINI hini, const char *pszApp, const char *pszKey, LONG sDefault);
KQZAPI ULONG PrfQueryProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszDefault,
                                   char *pBuffer, ULONG cchBufferMax);
KQZAPI BOOL PrfWriteProfileString(HINI hini, const char *pszApp, const char *pszKey, const char *pszData);

KQZ_END_C

#endif
