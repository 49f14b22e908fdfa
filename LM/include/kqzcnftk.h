/*
 * The configuration ticket: the library server's word on who a configuration
 * session acts for.
 *
 * The configuration server knows from the isolator which workstation its
 * peer is, and nothing about users. A client logged on to its library
 * server asks it for a ticket (order 2289, through Qx3GetConfigTicket); the
 * library server fills it from the session's own logon and seals it with
 * the configuration key, which it shares with the configuration server
 * alone; the client presents it on its configuration session
 * (CnfPresentTicket), and the server checks the seal, the times and the
 * workstation before it acts for that user with the ticket's rights.
 *
 * The record is 128 bytes, little-endian, at the offsets below; the seal is
 * BLAKE2b keyed with the configuration key over bytes 0 to 95, compared in
 * constant time. Texts are NUL-terminated within their fields. Only
 * CnfEncodeTicket writes the record and only CnfDecodeTicket reads it; only
 * CnfSealTicket and CnfCheckTicket make or check a seal.
 *
 * The configuration key: 32 random bytes in the owner-only file KQZCNF.KEY
 * at the top of the root (KQZOLMLM -makekey makes it, never over one that
 * exists). A ticket is kept in memory only: it is never logged, traced or
 * written to a file.
 */
#ifndef KQZCNFTK_H
#define KQZCNFTK_H

#include "kqz/dos_base.h"

#define CNF_TICKET_SIZE    128u
#define CNF_TICKET_VERSION 1u
#define CNF_TICKET_SEALED  96u /* the bytes the seal covers */
#define CNF_KEY_SIZE       32u
#define CNF_KEY_FILE       "KQZCNF.KEY"

/* Offsets in the record. */
#define CNF_TK_OFF_VERSION     0u
#define CNF_TK_OFF_SIZE        4u
#define CNF_TK_OFF_LIBRARY     8u
#define CNF_TK_OFF_USER        17u
#define CNF_TK_OFF_WORKSTATION 26u
#define CNF_TK_OFF_RIGHTS      44u
#define CNF_TK_OFF_ISSUED      48u
#define CNF_TK_OFF_EXPIRES     56u
#define CNF_TK_OFF_NONCE       64u
#define CNF_TK_OFF_SEAL        96u

/* Field widths, with the terminating NUL of the texts. */
#define CNF_TK_LIBRARY_SIZE     9u  /* the library server's short name, at most 8 characters */
#define CNF_TK_USER_SIZE        9u  /* the patron's user id, upper case, at most 8 characters */
#define CNF_TK_WORKSTATION_SIZE 18u /* the client's workstation id as the isolator gave it */
#define CNF_TK_NONCE_SIZE       32u
#define CNF_TK_SEAL_SIZE        32u

/* Rights: the library privileges the patron held when the ticket was issued. */
#define CNF_RIGHT_USERS     0x1u /* privilege 101, user administration */
#define CNF_RIGHT_CLASSES   0x2u /* privilege 111, content classes */
#define CNF_RIGHT_UTILITIES 0x4u /* privilege 175, utilities */
#define CNF_PRIV_USERS      101u
#define CNF_PRIV_CLASSES    111u
#define CNF_PRIV_UTILITIES  175u

/* A ticket issued this much ahead of the checking server's clock is refused:
 * the clocks of the two machines must agree within it. */
#define CNF_TICKET_AHEAD_SECONDS 300u
/* The life of a ticket (KQZCNFTICKETLIFE of the library server, in seconds). */
#define CNF_TICKET_LIFE_SETTING "KQZCNFTICKETLIFE"
#define CNF_TICKET_LIFE_DEFAULT 900u
#define CNF_TICKET_LIFE_MIN     60u
#define CNF_TICKET_LIFE_MAX     86400u

/* The ticket as it travels and as a client keeps it. */
typedef struct CNFTICKET {
    uint8_t abTicket[CNF_TICKET_SIZE];
} CNFTICKET;

/* The ticket's fields, decoded. */
typedef struct CNFTICKETFIELDS {
    uint32_t ulVersion;
    uint32_t ulSize;
    char szLibrary[CNF_TK_LIBRARY_SIZE];
    char szUserId[CNF_TK_USER_SIZE];
    char szWorkstation[CNF_TK_WORKSTATION_SIZE];
    uint32_t flRights;   /* CNF_RIGHT_* */
    uint64_t ullIssued;  /* seconds of UTC */
    uint64_t ullExpires; /* seconds of UTC */
    uint8_t abNonce[CNF_TK_NONCE_SIZE];
    uint8_t abSeal[CNF_TK_SEAL_SIZE];
} CNFTICKETFIELDS;

KQZ_BEGIN_C

/* The record of the fields; texts are cut to their fields and NUL-filled. */
KQZAPI void CnfEncodeTicket(const CNFTICKETFIELDS *pIn, CNFTICKET *pOut);
/* The fields of cb bytes at p: 0; 9141 (LM_RC_BAD_TICKET) when cb is not
 * 128 or a text does not end within its field (*pOut cleared). Nothing is
 * checked beyond the form: CnfCheckTicket does that. */
KQZAPI APIRET CnfDecodeTicket(const void *p, ULONG cb, CNFTICKETFIELDS *pOut);
/* Seals the fields under the 32-byte key: sets version and size, a fresh
 * nonce and the seal (in *pFields too) and writes the record. 0; 9142 when
 * no random bytes can be had. */
KQZAPI APIRET CnfSealTicket(CNFTICKETFIELDS *pFields, const uint8_t *pKey, CNFTICKET *pOut);
/* Checks cb bytes at p as a ticket presented at ullNow (seconds of UTC) on
 * a session from workstation pszWorkstation: size and version, the seal
 * under the key, issued no later than 300 s after ullNow, not expired at
 * ullNow, and its workstation pszWorkstation. 0 with the fields in *pOut
 * (may be null); 9141 for any failure (*pOut cleared). */
KQZAPI APIRET CnfCheckTicket(const void *p, ULONG cb, const uint8_t *pKey, const char *pszWorkstation, uint64_t ullNow,
                             CNFTICKETFIELDS *pOut);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(CNFTICKET) == CNF_TICKET_SIZE, "a ticket is 128 bytes");
static_assert(CNF_TK_OFF_LIBRARY + CNF_TK_LIBRARY_SIZE == CNF_TK_OFF_USER &&
                  CNF_TK_OFF_USER + CNF_TK_USER_SIZE == CNF_TK_OFF_WORKSTATION &&
                  CNF_TK_OFF_WORKSTATION + CNF_TK_WORKSTATION_SIZE == CNF_TK_OFF_RIGHTS &&
                  CNF_TK_OFF_NONCE + CNF_TK_NONCE_SIZE == CNF_TK_OFF_SEAL &&
                  CNF_TK_OFF_SEAL + CNF_TK_SEAL_SIZE == CNF_TICKET_SIZE && CNF_TK_OFF_SEAL == CNF_TICKET_SEALED,
              "the ticket's fields lie back to back");

#include "kqz/keyfile.h"
#include "kqz/kqzroot.h"

#include <array>
#include <string>

namespace kqz::cnf {

using Key = std::array<uint8_t, CNF_KEY_SIZE>;

// The configuration key file of the root in KQZROOT.
inline std::string KeyPath()
{
    return std::string(KqzRootDir()) + "/" + CNF_KEY_FILE;
}

// Reads the root's configuration key: a file that others may read, or of
// another size, is no key (the answer says why, KeyFileProblem tells it).
inline kqz::KeyFileRc ReadKey(Key &key)
{
    return kqz::ReadKeyFile(KeyPath().c_str(), key.data(), key.size());
}

} // namespace kqz::cnf
#endif

#endif
