/*
 * KQZOLLUX, the library server's access-control exits. The access check of
 * an order asks them when it has reached a decision of its own (granted or
 * refused) and lets them keep it, overturn it or refuse. An installation
 * replaces the module with its own KQZOLLUX.so of the same entries in the
 * root's DLL folder; the library server loads it by name once and calls the
 * entries through the types below.
 *
 * Every text and set handed to an exit is the server's copy: an exit cannot
 * change the session through them. The answer character is cleared before
 * the call; an exit must write one of the three answers below and return 0.
 * Anything else (no answer, another character, a non-zero result, a module
 * or entry that cannot be loaded) refuses the order: the server never takes
 * an answer it does not know for a grant.
 */
#ifndef KQZ_LLUX_H
#define KQZ_LLUX_H

#include "kqz/dos_base.h"

#include <stdint.h>

#define LUX_MODULE    "KQZOLLUX"
#define LUX_ENTRY_ONE "LibACUserExitOne"
#define LUX_ENTRY_TWO "LibACUserExitTwo"

/* Answer characters. */
#define LUX_KEEP   '0' /* the server's own decision stands */
#define LUX_ALLOW  '1'
#define LUX_REFUSE '2'

/* List kinds of the second exit. */
#define LUX_KIND_ITEM  10 /* the item's access list */
#define LUX_KIND_CLASS 11 /* the index class's (view's) access list */
#define LUX_KIND_BOTH  12 /* the item's after the class's */

KQZ_BEGIN_C

/* The first exit: the patron (name, zero-terminated; its 50-byte privilege
 * set; the 16-bit value its patron row keeps for the exits), the order code
 * (or static query number) and action character, whether the server grants
 * (1) or refuses (0), the server's code for its decision (0, 7098, 7069, ...),
 * and the workstation name (zero-terminated). */
typedef APIRET LIBACUSEREXITONE(const char *pszPatron, const uint8_t *pbPrivileges, int16_t sPatronValue,
                                uint16_t usOrder, char chAction, int32_t fGranted, int32_t lServerCode,
                                const char *pszWorkstation, char *pchAnswer);

/* The second exit, asked when an access list was evaluated, with the first
 * exit's arguments and: the list kind; the item id (16 characters, not
 * terminated; blanks when no item is named) and the class code (0: none);
 * the name fields that the item's and the class's evaluations give (the
 * objects' owners, 26 characters each, not terminated); the item's
 * security, user flags and flag word and the class's value, then the
 * class's flag word; the privileges the item's list and the class's list
 * grant (50 bytes each). What does not apply to the kind is blank or 0. */
typedef APIRET LIBACUSEREXITTWO(const char *pszPatron, const uint8_t *pbPrivileges, int16_t sPatronValue,
                                uint16_t usOrder, char chAction, int32_t fGranted, int32_t lServerCode, int16_t sKind,
                                const char *pchItemId, int16_t sClass, const char *pchItemName,
                                const char *pchClassName, int16_t sItemSecurity, int16_t sItemUserFlags,
                                int16_t sItemFlags, int16_t sClassValue, int16_t sClassFlags,
                                const uint8_t *pbItemPrivileges, const uint8_t *pbClassPrivileges,
                                const char *pszWorkstation, char *pchAnswer);

KQZAPI LIBACUSEREXITONE LibACUserExitOne;
KQZAPI LIBACUSEREXITTWO LibACUserExitTwo;

KQZ_END_C

#endif
