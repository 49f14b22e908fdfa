/*
 * The administration program's privilege exit and its string comparison,
 * in the module KQZOSAXT that an installation may replace by one of the same
 * name and entries.
 *
 * Qx3ExitChangeApplPriv is called right before a privilege set is created,
 * with the new set's text (SAXT_PRIV_CHARS characters '0' or '1', changeable
 * in place); its result is ignored. The default changes nothing.
 *
 * Qx3ExitCompareStrings sorts the program's lists: WCS_EQ, WCS_LT (the
 * first sorts before the second), WCS_GT, or WCS_ERROR, by the collation of
 * the process's country and code page.
 */
#ifndef KQZ_SAXT_H
#define KQZ_SAXT_H

#include "kqzapi.h"

#include "kqz/win.h"

KQZ_BEGIN_C

#define SAXT_MODULE     "KQZOSAXT"
#define SAXT_PRIV_CHARS 400

typedef LONG(QX3EXITCHANGEAPPLPRIV)(SIMSESSION *hSession, const char *pszUserId, HWND hwndParent, HWND hwndDlg,
                                    ULONG ulReserved, char *pszPrivText);
typedef USHORT(QX3EXITCOMPARESTRINGS)(HAB hab, const char *psz1, const char *psz2);

KQZAPI LONG Qx3ExitChangeApplPriv(SIMSESSION *hSession, const char *pszUserId, HWND hwndParent, HWND hwndDlg,
                                  ULONG ulReserved, char *pszPrivText);
KQZAPI USHORT Qx3ExitCompareStrings(HAB hab, const char *psz1, const char *psz2);

KQZ_END_C

#endif
