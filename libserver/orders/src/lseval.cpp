// Evaluated privileges: what an access list grants the session's patron, and
// the cache of those evaluations in the patron's active-users entry, which
// every child processor serving the patron shares.
#include "kqzldb.h"
#include "kqzlli.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using kqz::ls::Get32;

constexpr const char *kSource = "KQZPLLPR";
// Byte size of one privilege set. Copies and merges here move this many bytes with no length
// check, so a buffer a caller passes for privileges must hold all 50.
constexpr std::size_t kSet = 50;
// The security generation lives in a symbol of the active-users table whose
// key no patron name can take (patron names come from the database, which
// holds no control characters in them).
constexpr const char *kGenerationKey = "\x01SECURITY";

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {})
{
    // An empty insert becomes a null pointer. The string built from kSource is a temporary, but it
    // lives until the whole LLsPrbMSG call has ended, so the pointer taken from it stays valid for
    // that call.
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(msg, 2, secondary, s, kSource, line, p(a), p(b), p(kSource), nullptr);
}

// A failure reported and returned in one.
template <typename... Inserts>
APIRET Fail(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    // Report has room for two inserts, so passing more than two does not compile.
    Report(code, secondary, s, line, std::string(inserts)...);
    return code;
}

bool Has(const uint8_t *set, unsigned n)
{
    return kqz::ls::HasPrivilege(set, n);
}

void Or(uint8_t *into, const uint8_t *from)
{
    for (std::size_t i = 0; i < kSet; ++i)
        into[i] |= from[i];
}

// 0 held, 7098 when an accompanying privilege 58 or 15 is missing.
APIRET Held(const uint8_t *set, int32_t f15, int32_t f58)
{
    // Privilege 58 is tested before 15, and each only when its flag is set. The main privilege is
    // not looked at here; callers test it with Has first.
    if (f58 && !Has(set, 58))
        return LS_RC_CONDITION;
    if (f15 && !Has(set, 15))
        return LS_RC_CONDITION;
    return 0;
}

// The security generation; the caller holds the table's mutex.
uint64_t Generation()
{
    // Gives 0 when the table or the symbol is absent, so until a change has been noted, entries
    // are stamped 0 and match. The value is copied out bytewise because symbol data need not be
    // aligned for a 64-bit read.
    PSSTTABLE t = kqz::ls::ActiveUsersTable();
    PSSTSYMBOL sym = nullptr;
    if (!t || SstLookupSymbol(t, kGenerationKey, &sym) != 0 || !sym)
        return 0;
    uint64_t g;
    std::memcpy(&g, SST_DATA(sym), sizeof g);
    return g;
}

LS_LINK *EvalHead(LS_SESSION_DATA *s)
{
    // This is the address of the chain's head word, not of an entry. Null means there is no cache
    // to use, while a head word of 0 means an empty chain. Links hold offsets that MemPointer and
    // MemOffset convert.
    return static_cast<LS_LINK *>(s->pEvalPrivs);
}

// A privilege code's set: 0; 7084 not found; 7085 another failure.
APIRET PrivSet(LS_SESSION_DATA *s, int16_t code, uint8_t *set, int32_t *sql)
{
    *sql = LdbSelectPrivileges(s, code, set);
    if (*sql == 0)
        return 0;
    return *sql == kqz::sql::kNotFound ? LS_RC_PRIVSET_MISSING : LS_RC_PRIVSET_READ;
}

// Inserts an evaluation into the patron's chain in ascending code order; a
// code already there (another process was quicker) keeps its entry.
void Cache(LS_SESSION_DATA *s, int32_t acl, const uint8_t *set, int32_t publicOnly)
{
    LS_LINK *head = EvalHead(s);
    if (!head)
        return;
    // The entry is allocated and filled before the mutex is taken, which keeps the locked part
    // short. From here on, each way out must either link the entry or free it.
    auto *e = static_cast<LS_EVALPRIV_ENTRY *>(MemMalloc(sizeof(LS_EVALPRIV_ENTRY)));
    if (!e)
        return;
    std::memset(e, 0, sizeof *e);
    e->lAclCode = acl;
    e->fRepresented = s->patron.fRepresented ? 1 : 0;
    e->fLogonFlag = s->patron.fLogonFlag ? 1 : 0;
    std::memcpy(e->abPrivileges, set, kSet);
    e->fPublicOnly = publicOnly;
    kqz::ls::MemTableLock lock(s, LS_TABLE_ACTVUSER, "Active Users");
    if (lock.rc() != 0) {
        Report(LLI_TABLE_BUSY, 0, s, __LINE__, "Request", "Active Users");
        MemFree(e);
        return;
    }
    e->ullGeneration = Generation();
    // link addresses the word to be changed, be it the head or some entry's ulNext, so inserting
    // at the front needs no special case. With codes 10 and 30 in the chain and 20 to add, it
    // stops at the ulNext of 10, which still names 30.
    LS_LINK *link = head;
    while (*link != 0) {
        auto *n = static_cast<LS_EVALPRIV_ENTRY *>(MemPointer(*link));
        if (!n || n->lAclCode >= acl)
            break;
        link = &n->ulNext;
    }
    auto *at = *link ? static_cast<LS_EVALPRIV_ENTRY *>(MemPointer(*link)) : nullptr;
    if (at && at->lAclCode == acl) {
        // An older evaluation of the same list, or one of the public entry
        // alone, is replaced; a current full one stays.
        if (at->ullGeneration == e->ullGeneration && !(at->fPublicOnly && !publicOnly)) {
            MemFree(e);
            return;
        }
        // The replacement takes over the old entry's successor before the old one is unlinked and
        // freed; freeing first would lose the rest of the chain.
        e->ulNext = at->ulNext;
        *link = MemOffset(e);
        MemFree(at);
        return;
    }
    e->ulNext = *link;
    *link = MemOffset(e);
}

// What the database read yields for a view or an item. The view flag selects which family of
// return codes Evaluate uses. Evaluate ignores security and userFlags, which are only handed back
// to the caller, and the zero defaults are what a caller sees if the read fills nothing in.
struct Object {
    bool view;
    int32_t acl = 0, owner = 0;
    int16_t security = 0, userFlags = 0, flags = 0;
};

APIRET Evaluate(LS_SESSION_DATA *s, Object &obj, int32_t sqlRead, uint16_t usPriv, int32_t fDefinition, int32_t f15,
                int32_t f58, uint16_t usOrder, char chAction, int32_t *pfDecided, char *pchOwner, uint8_t *privs,
                int32_t *plSql)
{
    // decided stays 0 while an error or an unusable object prevents a verdict, so a caller can
    // tell a refusal from a failure to evaluate.
    int32_t decided = 0, sql = 0;
    uint8_t set[kSet] = {};
    auto out = [&](APIRET rc) {
        if (pfDecided)
            *pfDecided = decided;
        if (plSql)
            *plSql = sql;
        return rc;
    };
    if (sqlRead != 0) {
        sql = sqlRead;
        if (sqlRead == kqz::sql::kNotFound)
            return out(obj.view ? LS_RC_NO_VIEW : LS_RC_NO_ITEM);
        return out(obj.view ? LS_RC_VIEW_READ : LS_RC_ITEM_READ);
    }
    char owner[26] = {};
    if (obj.owner == s->patron.lPatronNumber) {
        // The name may fill all 26 bytes, leaving no terminator, so the copy is bounded and a
        // receiver must provide 26 bytes and not rely on a closing null.
        std::memcpy(owner, s->patron.szUserName, strnlen(s->patron.szUserName, 26));
    } else {
        sql = LdbSelectPatronName(s, obj.owner, owner);
        // An owner no longer on record does not stop the evaluation: the name is blanked and the
        // access list still decides. sql keeps kNotFound, so plSql can be nonzero beside a return
        // code of 0.
        if (sql == kqz::sql::kNotFound) {
            std::memset(owner, 0, sizeof owner);
        } else if (sql != 0) {
            return out(LS_RC_OWNER_READ);
        }
    }
    if (pchOwner)
        std::memcpy(pchOwner, owner, sizeof owner);
    // Of these three bits only 0x10 may be set. Flags 0x12 give 0x10 and pass; flags 0x16 give
    // 0x14 and are refused, with decided still 0.
    if ((obj.flags & 0x1C) != 0x10)
        return out(obj.view ? LS_RC_VIEW_UNUSABLE : LS_RC_ITEM_UNUSABLE);
    decided = 1;
    // Unlike out, result also hands back the privilege set. Returns made through out leave the
    // caller's privs buffer untouched.
    auto result = [&](APIRET rc) {
        if (privs)
            std::memcpy(privs, set, kSet);
        return out(rc);
    };
    // This stands before the owner shortcut, so owning the object does not lift the refusal. For
    // an item fDefinition alone is enough; for a view the order must also be kDefClassView.
    if ((obj.flags & 0x80) == 0 && fDefinition &&
        (!obj.view || usOrder == kqz::ls::Wire(kqz::ls::OrderCode::kDefClassView)))
        return out(obj.view ? LS_RC_VIEW_DEFINITION : LS_RC_ITEM_DEFINITION);
    // The owner gets a full set without a look at the list. The accompanying privileges 15 and 58
    // need no test, since all bits are on.
    if (s->control.fOwnerEnabled && (obj.flags & 0x40) && obj.owner == s->patron.lPatronNumber) {
        std::memset(set, 0xFF, kSet);
        return result(0);
    }
    if ((obj.flags & 0x03) != 2)
        return out(obj.view ? LS_RC_VIEW_NO_ACL_MODE : LS_RC_ITEM_NO_ACL_MODE);
    // Codes 0 and 1 never reach the cache or the list records: 0 refuses with an empty set, 1
    // grants everything.
    if (obj.acl == 0)
        return result(LS_RC_ACL_NONE);
    if (obj.acl == 1) {
        std::memset(set, 0xFF, kSet);
        return result(0);
    }

    const bool actionP = chAction == 'P';
    LS_EVALPRIV_ENTRY *entry = nullptr;
    int32_t publicOnly = 0, found = 0;
    // Three outcomes matter below: 0 is a current entry with set filled in, 1 is a miss, and
    // LLI_TABLE_BUSY means the cache could not be read, in which case the list is still evaluated
    // but not cached.
    const APIRET look = LLsFindEvalPrivileges(s, obj.acl, &entry, &publicOnly, &found, set);
    if (look == 0) {
        // A public-only entry can settle a grant, but not for action 'P', which needs the patron's
        // own or group records consulted. A full entry that lacks the privilege is a final
        // refusal.
        if (Has(set, usPriv) && !(publicOnly && actionP))
            return result(Held(set, f15, f58));
        if (!publicOnly)
            return result(LS_RC_ACL_MISSING);
        // Public grants only: the patron's own or its groups' entries may give more.
        int32_t consulted = actionP ? 1 : 0, pub = 0;
        uint8_t start[kSet];
        std::memcpy(start, set, kSet);
        // set works both ways here: it goes in as the public grants, sparing their query, and
        // comes back as the evaluated set. consulted likewise goes in as the action 'P' flag and
        // comes back telling whether own or group records were consulted.
        APIRET rc = LLsEvalACLPrivileges(s, obj.acl, 1, usPriv, f15, f58, &decided, &pub, &consulted, set, &sql);
        if (rc == 0)
            decided = 1;
        if (consulted)
            Cache(s, obj.acl, set, 0);
        return result(rc);
    }
    // A list without records can grant nothing to anyone, so for this order and action privilege
    // 36 in the patron's own set decides. With one record or more, the ordinary evaluation below
    // applies.
    if (usOrder == kqz::ls::Wire(kqz::ls::OrderCode::kSetAcl) && chAction == '0') {
        int32_t count = 0;
        sql = LdbSelectCountACLRecords(s, obj.acl, &count);
        if (sql != 0) {
            decided = 0;
            return out(LS_RC_ACL_COUNT);
        }
        if (count == 0)
            return result(Has(s->patron.abPrivileges, 36) ? 0 : LS_RC_PRIV_MISSING);
    }
    int32_t consulted = actionP ? 1 : 0;
    std::memset(set, 0, kSet);
    APIRET rc = LLsEvalACLPrivileges(s, obj.acl, 0, usPriv, f15, f58, &decided, &publicOnly, &consulted, set, &sql);
    // A lock failure caches nothing: the table may be in any state.
    if ((publicOnly || consulted) && look != LLI_TABLE_BUSY && decided)
        Cache(s, obj.acl, set, publicOnly);
    return result(rc);
}

} // namespace

namespace kqz::ls {

void RefreshPatronSecurity(LS_SESSION_DATA *s)
{
    // Represented patrons are skipped, as are sessions lacking a logon, an active-users entry or a
    // group chain.
    if (!s || !s->fLoggedOn || !s->pActiveUser || !s->pGroups || s->patron.fRepresented)
        return;
    uint64_t generation = 0;
    {
        // The mutex is held just long enough to read the counter, and the database reads below run
        // without it. Because the counter is read first, a change noted during those reads leaves
        // the session behind and the next call reads again.
        kqz::ls::MemTableLock lock(s, LS_TABLE_ACTVUSER, "Active Users");
        if (lock.rc() != 0)
            return;
        generation = Generation();
    }
    if (generation == s->ullSecurityGeneration)
        return;
    // A patron whose set cannot be read holds nothing until it can.
    const std::string name = TextField(s->patron.szUserName, sizeof s->patron.szUserName);
    uint8_t set[kSet] = {};
    int16_t code = 0;
    bool read = LdbSelectPatronPrivs(s, name.c_str(), &code) == 0 && LdbSelectPrivileges(s, code, set) == 0;
    if (!read)
        std::memset(set, 0, kSet);
    // The session's copy changes before the second lock is tried. If that lock fails, the shared
    // entry keeps its old set, and the unchanged session generation makes the next call try again.
    std::memcpy(s->patron.abPrivileges, set, kSet);
    // A failed fetch frees what it read; the old groups stay until a read succeeds.
    LS_LINK fresh = 0;
    const bool groupsRead = LLsFetchPatronGroups(s, s->patron.lPatronNumber, &fresh, nullptr) == 0;
    kqz::ls::MemTableLock lock(s, LS_TABLE_ACTVUSER, "Active Users");
    if (lock.rc() != 0) {
        if (groupsRead)
            FreeChain(fresh);
        return;
    }
    // The swap and the freeing share one hold of the mutex because LLsEvalACLPrivileges walks this
    // chain under the same mutex.
    if (groupsRead) {
        auto *head = static_cast<LS_LINK *>(s->pGroups);
        LS_LINK old = *head;
        *head = fresh;
        FreeChain(old);
    }
    auto *entry = static_cast<LS_ACTIVE_USER *>(s->pActiveUser);
    std::memcpy(entry->patron.abPrivileges, set, kSet);
    // The generation advances only when both reads worked; after a partial failure the next call
    // repeats them.
    if (read && groupsRead)
        s->ullSecurityGeneration = generation;
}

} // namespace kqz::ls

extern "C" {

// One counter serves the whole table, so a single change outdates the cached evaluations of all
// patrons. Going from 4 to 5, an entry stamped 4 becomes a miss in LLsFindEvalPrivileges and Cache
// later replaces it. Call this once the change can be read from the database; otherwise a session
// may reread old data and record the new generation.
KQZAPI APIRET LLsNoteSecurityChange(LS_SESSION_DATA *pSession)
{
    PSSTTABLE t = kqz::ls::ActiveUsersTable();
    if (!t)
        return LLI_NO_TABLES;
    kqz::ls::MemTableLock lock(pSession, LS_TABLE_ACTVUSER, "Active Users");
    if (lock.rc() != 0)
        return static_cast<APIRET>(lock.rc());
    PSSTSYMBOL sym = nullptr;
    if (SstInstallSymbol(t, kGenerationKey, 0, sizeof(uint64_t), &sym) > 1 || !sym)
        return LLI_NO_TABLES;
    uint64_t g;
    std::memcpy(&g, SST_DATA(sym), sizeof g);
    ++g;
    std::memcpy(SST_DATA(sym), &g, sizeof g);
    return 0;
}

// Returns 0 for a current entry, 1 for a miss and LLI_TABLE_BUSY when the mutex cannot be had. The
// public-only flag and the privileges are written only on a hit, so callers must preset them.
KQZAPI APIRET LLsFindEvalPrivileges(LS_SESSION_DATA *pSession, int32_t lAclCode, LS_EVALPRIV_ENTRY **ppEntry,
                                    int32_t *pfPublicOnly, int32_t *pfFound, uint8_t *pbPrivileges)
{
    if (ppEntry)
        *ppEntry = nullptr;
    if (pfFound)
        *pfFound = 0;
    if (!pSession || !EvalHead(pSession))
        return 1;
    kqz::ls::MemTableLock lock(pSession, LS_TABLE_ACTVUSER, "Active Users");
    if (lock.rc() != 0) {
        return Fail(LLI_TABLE_BUSY, 0, pSession, __LINE__, "Request", "Active Users");
    }
    const uint64_t generation = Generation();
    for (uint32_t o = *EvalHead(pSession); o != 0;) {
        auto *e = static_cast<LS_EVALPRIV_ENTRY *>(MemPointer(o));
        // The chain ascends by code, so a larger code proves the wanted one absent: looking for 20
        // among 10 and 30 ends at 30.
        if (!e || e->lAclCode > lAclCode)
            break;
        if (e->lAclCode == lAclCode) {
            // Evaluated before a change of lists, sets or groups: not to be trusted.
            if (e->ullGeneration != generation)
                return 1;
            if (ppEntry)
                *ppEntry = e;
            if (pfPublicOnly)
                *pfPublicOnly = e->fPublicOnly;
            if (pfFound)
                *pfFound = 1;
            if (pbPrivileges)
                std::memcpy(pbPrivileges, e->abPrivileges, kSet);
            return 0;
        }
        o = e->ulNext;
    }
    return 1;
}

// Looks at public grants, then the patron's own record, then its groups. An own record shuts the
// groups out: if it grants 5 and a group grants 7, privilege 7 is refused unless the public grants
// have it. Public grants are merged into either result.
KQZAPI APIRET LLsEvalACLPrivileges(LS_SESSION_DATA *pSession, int32_t lAclCode, int32_t fStart, uint16_t usPriv,
                                   int32_t f15, int32_t f58, int32_t *pfDecided, int32_t *pfPublicOnly,
                                   int32_t *pfActionP, uint8_t *pbPrivileges, int32_t *plSql)
{
    if (!pSession || !pbPrivileges)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    int32_t decided = 1, publicOnly = 0, consulted = 0, sql = 0;
    const bool actionP = pfActionP && *pfActionP;
    uint8_t pub[kSet] = {}, work[kSet] = {};
    bool havePublic = false;
    // Writes the working set back on each exit, so a failure before any merge returns zeros, even
    // over the starting set the caller passed in.
    auto out = [&](APIRET rc) {
        std::memcpy(pbPrivileges, work, kSet);
        if (pfDecided)
            *pfDecided = decided;
        if (pfPublicOnly)
            *pfPublicOnly = publicOnly;
        if (pfActionP)
            *pfActionP = consulted;
        if (plSql)
            *plSql = sql;
        return rc;
    };
    if (fStart) {
        std::memcpy(pub, pbPrivileges, kSet);
        havePublic = true;
    } else if (s->control.fPublicAccess) {
        int16_t code = 0;
        sql = LdbSelectPubUserPrivInfo(s, lAclCode, 0, 0, &code);
        if (sql == 0) {
            if (APIRET rc = PrivSet(s, code, pub, &sql)) {
                decided = 0;
                return out(rc);
            }
            havePublic = true;
            // Stopping here saves the own and group queries but leaves the set incomplete.
            // publicOnly records that, so a later request for a privilege missing from it goes on
            // to those records.
            if (Has(pub, usPriv) && !actionP) {
                publicOnly = 1;
                std::memcpy(work, pub, kSet);
                return out(Held(work, f15, f58));
            }
        } else if (sql != kqz::sql::kNotFound) {
            decided = 0;
            return out(LS_RC_PUBLIC_READ);
        }
    }
    consulted = 1;
    int16_t code = 0;
    sql = LdbSelectPubUserPrivInfo(s, lAclCode, s->patron.lPatronNumber, 3, &code);
    if (sql == 0) {
        uint8_t own[kSet];
        if (APIRET rc = PrivSet(s, code, own, &sql)) {
            decided = 0;
            return out(rc);
        }
        std::memcpy(work, own, kSet);
        if (havePublic)
            Or(work, pub);
        return out(Has(work, usPriv) ? Held(work, f15, f58) : LS_RC_ACL_MISSING);
    }
    if (sql != kqz::sql::kNotFound) {
        decided = 0;
        consulted = 0;
        return out(LS_RC_USER_READ);
    }
    uint8_t groups[kSet] = {};
    int members = 0;
    {
        // Held across the group queries, since g points into the shared chain and
        // RefreshPatronSecurity frees that chain under this mutex. The early returns release it
        // through the lock's scope.
        kqz::ls::MemTableLock lock(s, LS_TABLE_ACTVUSER, "Active Users");
        if (lock.rc() != 0) {
            Report(LLI_TABLE_BUSY, 0, s, __LINE__, "Request", "Active Users");
            decided = 0;
            return out(LLI_TABLE_BUSY);
        }
        // The chain's head word sits in the shared group at any address.
        uint32_t first = 0;
        if (s->pGroups)
            std::memcpy(&first, s->pGroups, sizeof first);
        for (uint32_t o = first; o != 0;) {
            const auto *g = static_cast<const LS_GROUP_RECORD *>(MemPointer(o));
            if (!g)
                break;
            // Counts memberships, not records found. A patron whose groups have no record on this
            // list still takes the group result below, which is then the public grants alone.
            ++members;
            sql = LdbSelectPubUserPrivInfo(s, lAclCode, g->lGroup, 2, &code);
            if (sql == 0) {
                uint8_t gs[kSet];
                if (APIRET rc = PrivSet(s, code, gs, &sql)) {
                    decided = 0;
                    return out(rc);
                }
                Or(groups, gs);
            } else if (sql != kqz::sql::kNotFound) {
                decided = 0;
                consulted = 0;
                return out(LS_RC_GROUP_READ);
            }
            o = g->ulNext;
        }
    }
    if (members > 0) {
        std::memcpy(work, groups, kSet);
        if (havePublic)
            Or(work, pub);
        return out(Has(work, usPriv) ? Held(work, f15, f58) : LS_RC_ACL_MISSING);
    }
    if (havePublic) {
        std::memcpy(work, pub, kSet);
        // Only action 'P' can still be granted here. For other actions, public grants holding the
        // privilege were accepted earlier, either above or from the cache in Evaluate.
        if (actionP && Has(work, usPriv))
            return out(Held(work, f15, f58));
    } else {
        sql = kqz::sql::kNotFound;
    }
    return out(LS_RC_ACL_MISSING);
}

KQZAPI APIRET LLsEvalViewPrivileges(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usPriv, int32_t fDefinition,
                                    int32_t f15, int32_t f58, uint16_t usOrder, char chAction, int32_t *pfDecided,
                                    char *pchOwner, int16_t *psSecurity, int16_t *psFlags, int32_t *plAclCode,
                                    uint8_t *pbPrivileges, int32_t *plSql)
{
    if (!pSession)
        return ERROR_INVALID_PARAMETER;
    Object obj{true};
    const int32_t sql = LdbSelectACViewDefInfo(pSession, sView, &obj.acl, &obj.owner, &obj.security, &obj.flags);
    const APIRET rc = Evaluate(pSession, obj, sql, usPriv, fDefinition, f15, f58, usOrder, chAction, pfDecided,
                               pchOwner, pbPrivileges, plSql);
    // These are filled whatever Evaluate returned, so the caller sees the view's values beside a
    // refusal too.
    if (psSecurity)
        *psSecurity = obj.security;
    if (psFlags)
        *psFlags = obj.flags;
    if (plAclCode)
        *plAclCode = obj.acl;
    return rc;
}

KQZAPI APIRET LLsEvalItemPrivileges(LS_SESSION_DATA *pSession, const char *pchItemId, uint16_t usPriv,
                                    int32_t fDefinition, int32_t f15, int32_t f58, uint16_t usOrder, char chAction,
                                    int32_t *pfDecided, char *pchOwner, int16_t *psSecurity, int16_t *psUserFlags,
                                    int16_t *psFlags, int32_t *plAclCode, uint8_t *pbPrivileges, int32_t *plSql)
{
    if (!pSession || !pchItemId)
        return ERROR_INVALID_PARAMETER;
    Object obj{false};
    char item[17] = {};
    // At most 16 characters are taken and the 17th byte stays null, so the id need not be
    // terminated if it fills 16 bytes; a 20-character id is looked up by its first 16.
    std::memcpy(item, pchItemId, strnlen(pchItemId, 16));
    const int32_t sql =
        LdbSelectACItemDefInfo(pSession, item, &obj.acl, &obj.owner, &obj.security, &obj.userFlags, &obj.flags);
    const APIRET rc = Evaluate(pSession, obj, sql, usPriv, fDefinition, f15, f58, usOrder, chAction, pfDecided,
                               pchOwner, pbPrivileges, plSql);
    if (psSecurity)
        *psSecurity = obj.security;
    if (psUserFlags)
        *psUserFlags = obj.userFlags;
    if (psFlags)
        *psFlags = obj.flags;
    if (plAclCode)
        *plAclCode = obj.acl;
    return rc;
}

} // extern "C"
