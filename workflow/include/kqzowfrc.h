/*
 * KQZOWFRC: the high-level work-flow entries for programs. Each entry checks
 * its arguments, sends one request to KQZOWFSV through the broker, writes
 * an entry and an exit record to the daily log and returns 0 or a code
 * (900 to 942 the interface's own, else the service call's or the
 * library's). Fixed-width types only, as kqzowful.h.
 */
#ifndef KQZOWFRC_H
#define KQZOWFRC_H

#include "kqzowful.h"

/* Item, folder and work-basket ids: 16 characters and a NUL. */
#define QHL_ID_LEN  16u
#define QHL_ID_SIZE 17u
/* The user id QHLGETQMUSERID gives: 8 characters and a NUL. */
#define QHL_USERID_SIZE 9u

KQZWF_BEGIN_C

KQZWFAPI uint32_t QHLGETQMUSERID(char *pszUserId);
KQZWFAPI uint32_t QHLADDFOLDERITEM(const char *pszItemId, const char *pszFolderId);
KQZWFAPI uint32_t QHLREMOVEFOLDERITEM(const char *pszItemId, const char *pszFolderId);

KQZWF_END_C

#endif
