/*
 * What the security handlers share with the other handlers of the server:
 * the access-list code of an access-list item, the top folder's item id,
 * the semantic type of access-list items, and the date a password set now
 * must be changed by. The security orders' records themselves are the
 * wire's (kqzllsec.h).
 *
 * Every change of patrons' privilege sets, memberships, privilege sets or
 * access-list entries raises the server's security generation in the unit
 * of work that makes it, and once more when that unit of work ends, so that
 * no session keeps an evaluation made from the rows before the change.
 */
#ifndef KQZ_LLACL_H
#define KQZ_LLACL_H

#include "kqzllls.h"
#include "kqzllsec.h"

#include <cstdint>
#include <string>

#define LS_TOP_FOLDER_ID "Top Folder      "
/* The semantic type of an access-list item, which is its own access list. */
#define LS_ACCESS_LIST_SEMTYPE 512

KQZ_BEGIN_C

/* The access-list code of an access-list item (16 characters): the one kept
 * for it; else, with fCreate, a new random code kept for it from now on;
 * without fCreate only when exactly one item has the id. 0 with the code;
 * 7105 (100 in *plCode), 7637, 7638, 7639, 7640 (the database code in
 * *plCode). */
KQZAPI APIRET LLsGetACLCode(LS_SESSION_DATA *pSession, const char *pchItemId, int32_t fCreate, int32_t *plCode);

KQZ_END_C

namespace kqz::ls {
// Today plus a number of days as a database date "YYYY-MM-DD": the date a
// password set now must be changed by.
KQZAPI std::string DatePlusDays(int64_t days);
} // namespace kqz::ls

#endif
