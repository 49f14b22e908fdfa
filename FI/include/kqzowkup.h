/*
 * KQZOWKUP, the extended-search exit of the client interface. The entries
 * that keep a part's companion search item in step call it, when asked,
 * after their work: with the session handle, the extended-search type text,
 * three texts it may use (the item id and the part number among them) and
 * the caller's RCSTRUCT. A non-zero result is a failure of that call.
 *
 * The default module knows the types "XQ" and "ZKV" and does nothing for
 * them; any other type gives 6382. An installation replaces it with its own
 * KQZOWKUP.so (same entry) in the root's DLL folder; the interface loads it
 * by name.
 */
#ifndef KQZ_OWKUP_H
#define KQZ_OWKUP_H

#include "kqzfmrec.h"

#define WKUP_MODULE       "KQZOWKUP"
#define WKUP_ENTRY        "ZarUdiProcExtSrch"
#define WKUP_UNKNOWN_TYPE 6382 /* an extended-search type the exit does not know */

/* The types the default exit knows. */
#define WKUP_TYPE_XQ  "XQ"
#define WKUP_TYPE_ZKV "ZKV"

KQZ_BEGIN_C

/* The session handle; the type text; three texts the default exit does not
 * read; the caller's RCSTRUCT (may be null). 0, 6382 or the session check's
 * code, also in ulRC of a writable RCSTRUCT whose results are cleared. */
typedef LONG ZARUDIPROCEXTSRCH(SIMSESSION *hSession, const char *pszType, const char *pszValue1, const char *pszValue2,
                               const char *pszValue3, RCSTRUCT *pRC);

KQZAPI ZARUDIPROCEXTSRCH ZarUdiProcExtSrch;

KQZ_END_C

#endif
