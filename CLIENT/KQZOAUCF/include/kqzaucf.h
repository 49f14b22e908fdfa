/*
 * KQZOAUCF: the logged-on user's client settings for one client process.
 *
 * Qx3InitAuCnf (found by name by the logon module) makes the store ready
 * after a logon: it starts the item cache and the viewer ring and builds the
 * tables of index classes and views. Settings are addressed by a group and
 * an item number: group 3000 is the user's own, read from the configuration
 * server at the first get or put and written back only by Qx3TermAuCnf at a
 * normal end; groups 3300, 3500 and 3600 are the library's, read from the
 * library and kept for the process. Saved searches are stored as records of
 * their own, public ones for every user of the library server.
 *
 * Every configuration session the store opens presents the user's
 * configuration ticket, fetched from the library server once after logon; a
 * ticket the configuration server refuses or finds expired (9141) is
 * fetched again once and the request repeated. A request that is not
 * authorised (9140) is logged and the defaults stay.
 *
 * Library server names longer than 8 characters make group names that the
 * store refuses: Qx3InitAuCnf answers 5433 for them and the client goes on
 * without stored settings.
 *
 * All calls of the loaded settings are serialised: a get or put during the
 * load, from any thread, waits for it, and after Qx3TermAuCnf answers 5430.
 */
#ifndef KQZAUCF_H
#define KQZAUCF_H

#include "kqzfmrec.h"

#include "kqz/dos_base.h"
#include "kqz/win_base.h"

/* Results of the store's calls. */
#define AUCF_RC_NO_MEMORY        5001u
#define AUCF_RC_START_FAILED     5015u /* the item cache or the viewer ring did not start */
#define AUCF_RC_BAD_SESSION      5410u
#define AUCF_RC_BAD_GROUP        5411u
#define AUCF_RC_BAD_ITEM         5412u
#define AUCF_RC_ITEM_RANGE       5413u
#define AUCF_RC_NO_KEY           5414u
#define AUCF_RC_NO_BUFFER        5416u
#define AUCF_RC_BAD_LENGTH       5417u
#define AUCF_RC_NO_RC            5418u
#define AUCF_RC_SEARCH_FAILED    5419u
#define AUCF_RC_FAILED           5420u
#define AUCF_RC_NOT_SET          5421u
#define AUCF_RC_READ_ONLY        5422u
#define AUCF_RC_KEY_RANGE        5423u
#define AUCF_RC_NOT_LOADED       5424u
#define AUCF_RC_NO_VALUE         5425u
#define AUCF_RC_NOT_A_KEY        5426u
#define AUCF_RC_BAD_POSITION     5427u
#define AUCF_RC_TEXT_CUT         5428u
#define AUCF_RC_BUFFER_SMALL     5429u
#define AUCF_RC_NOT_INITIALISED  5430u
#define AUCF_RC_SERVER_NAME_LONG 5433u /* ours: a library server name of more than 8 characters */
#define AUCF_RC_INITIALISED      3016u
#define AUCF_RC_NO_SESSION       6080u

/* Internal results, seen in ulExtRC. */
#define AUCF_XRC_NOT_SET      2701u
#define AUCF_XRC_KEY_RANGE    2702u
#define AUCF_XRC_NOT_LOADED   2703u
#define AUCF_XRC_BUFFER_SMALL 2705u

/* The groups of settings. */
#define AUCF_GROUP_USER   3000u
#define AUCF_GROUP_CLASS  3300u
#define AUCF_GROUP_VIEW   3500u
#define AUCF_GROUP_BASKET 3600u

/* Settings of group 3000. */
#define AUCF_CURRENT_WORKBASKET 3001u
#define AUCF_BROWSE_MODE        3002u
#define AUCF_FILEROOM_BROWSE    3003u
#define AUCF_WORKQUEUE_VIEW     3004u
#define AUCF_ADDSEARCH_FILTER   3005u
#define AUCF_SELECT_FILTER      3006u
#define AUCF_WINDOW_PLACEMENT   3007u
#define AUCF_AUTO_CLOSE         3008u
#define AUCF_CONSOLE_TOC        3009u
#define AUCF_DEFAULT_CLASS      3010u
#define AUCF_FILEROOM_FILTER    3011u
#define AUCF_SCALE              3012u
#define AUCF_VIEW_LIST_LAYOUT   3013u
#define AUCF_CLASS_FORM_ORDER   3014u
#define AUCF_SCANNER_WORKBASKET 3015u
#define AUCF_IMPORT_WORKBASKET  3016u
#define AUCF_VIEW_SORT_FIELD    3017u
#define AUCF_VIEW_SORT_DIR      3018u
#define AUCF_BASKET_COUNTS      3019u
#define AUCF_Z_ORDER            3020u
#define AUCF_FOLDER_ADD_CLASS   3021u
#define AUCF_DEFAULT_POP        3022u
#define AUCF_USER_ID            3023u
#define AUCF_PRINT_DEFAULTS     3024u
#define AUCF_ATTRIBUTE_VALUE    3025u
#define AUCF_SCAN_DEFAULTS      3026u
#define AUCF_IMPORT_DEFAULTS    3027u
#define AUCF_VIEW_WIN_LAYOUT    3028u
#define AUCF_SCAN_WIN_LAYOUT    3029u
#define AUCF_SEND_MESSAGE       3030u
#define AUCF_SEND_MAIL          3031u
#define AUCF_RECEIVE_MAIL       3032u

/* Saved searches: public ones for every user of the library server, private
 * ones for their owner. */
#define AUCF_SEARCH_PUBLIC  1u
#define AUCF_SEARCH_PRIVATE 2u

KQZ_BEGIN_C

/* hab and usNumber are accepted and not used. */
KQZAPI USHORT Qx3InitAuCnf(SIMSESSION *hSession, const char *pszUserId, HWND hwndOwner, HAB hab, USHORT usNumber,
                           const char *pszServer);
/* pKey: a 16-bit id, or the 17-byte work-basket id of group 3600; pKey2 is
 * not used. ulParam1 of *pRC receives the size read or written. */
KQZAPI USHORT AuCnfGetVal(SIMSESSION *hSession, USHORT usGroup, USHORT usItem, const void *pKey, const void *pKey2,
                          void *pBuffer, LONG lLength, RCSTRUCT *pRC);
KQZAPI USHORT AuCnfPutVal(SIMSESSION *hSession, USHORT usGroup, USHORT usItem, const void *pKey, const void *pKey2,
                          const void *pData, LONG lLength, RCSTRUCT *pRC);
/* Writes the changed settings back and frees the store; 0. */
KQZAPI USHORT Qx3TermAuCnf(const char *pszUserId);

/* The saved searches of the kind (all of them for a null name) packed back
 * to back in one block of the client allocator, which the caller frees. */
KQZAPI USHORT AuCnfGetSearchItems(const char *pszName, USHORT usKind, ULONG *pulCount, void **ppBuffer);
KQZAPI USHORT AuCnfDeleteSearch(const char *pszName, USHORT usKind, void *pUnused);
/* pRecord: a saved search, its 32-bit length first and its end marker last. */
KQZAPI USHORT AuCnfUpdateSearch(const char *pszName, USHORT usKind, const void *pRecord);

KQZ_END_C

#endif
