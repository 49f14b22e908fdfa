// An administrator forcing patrons off the library: their workstation
// entries leave the shared active-users table, and the main program's
// consumer hears of each so that it can end the client sessions. The
// first-work-basket-item order lives here too; it is accepted and does
// nothing.
#include "kqzlli.h"
#include "kqzmem.h"
#include "lsint.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using kqz::ls::FreeChain;
using kqz::ls::Get32;
using kqz::ls::Put32;
using kqz::ls::SharedAt;
using kqz::ls::TextField;

constexpr const char *kSource = "KQZPLLLP";
constexpr const char *kLabel = "Active Users";
constexpr uint32_t kReplyLength = LS_GENERIC_REPLY_LENGTH;
// The log-off-patron order up to its workstation name.
constexpr uint32_t kOrderLength = 55;
// The order's fields: "1" for one patron and its name, "1" for one
// workstation and its name.
constexpr uint32_t kOnePatronAt = sizeof(LS_ORDER_HEADER), kPatronAt = kOnePatronAt + 1, kPatronWidth = 26;
constexpr uint32_t kOneWorkstationAt = kPatronAt + kPatronWidth, kWorkstationAt = kOneWorkstationAt + 1,
                   kWorkstationWidth = 17;
static_assert(kWorkstationAt + kWorkstationWidth == kOrderLength, "the log-off-patron order's fields");

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {})
{
    kqz::ls::ReportFrom(kSource, msg, 2, secondary, s, line, a, b, c);
}

// A failure reported and returned in one.
template <typename... Inserts>
APIRET Fail(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    Report(code, secondary, s, line, std::string(inserts)...);
    return code;
}

// The session's own logon: the same patron (the represented one for a
// represented logon) on the same workstation.
bool Own(const LS_SESSION_DATA *s, const std::string &patron, const std::string &ws)
{
    const std::string mine = s->patron.fRepresented
                                 ? TextField(s->patron.achRepUserName, sizeof s->patron.achRepUserName)
                                 : TextField(s->patron.szUserName, sizeof s->patron.szUserName);
    return !mine.empty() && mine == patron && TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation) == ws;
}

// Ends one workstation entry of a patron (*link the word that points at it).
APIRET LLsLogoffSession(LS_SESSION_DATA *s, LS_ACTIVE_USER *e, LS_LINK *link, LS_ACTIVE_WORKSTATION *w,
                        const std::string &patron)
{
    const std::string ws = TextField(w->szName, sizeof w->szName);
    const bool own = Own(s, patron, ws);
    // The session's own entry cannot go while this very request is answered: it is
    // marked, and goes with its client session or with a second such order.
    if (own && w->sLogoffMark != 1) {
        w->sLogoffMark = 1;
        return 0;
    }
    *link = w->ulNext;
    MemFree(w);
    // Represented logons made from that workstation end with it.
    for (uint32_t o = e->ulRepresented; o != 0;) {
        auto *r = SharedAt<LS_REPRESENTED_LOGON>(o);
        if (!r)
            break;
        if (TextField(r->szWorkstation, sizeof r->szWorkstation) == ws && r->sLogons > 0) {
            r->sLogons = 0;
            FreeChain(r->ulEvalPrivs);
            FreeChain(r->ulGroups);
        }
        o = r->ulNext;
    }
    if (patron != LS_PUBLIC_PATRON)
        (void)LLsNotifyConsumer(s, LS_EVENT_LOGOFF);
    if (own)
        kqz::ls::EndLogon(s);
    return 0;
}

// The patron's lists go with its last workstation. The entry itself stays in
// the table, as after a log off by the connect order: sessions of other
// children may still point at it until the consumer has forced them out.
void LastWorkstationGone(LS_ACTIVE_USER *e)
{
    FreeChain(e->ulEvalPrivs);
    FreeChain(e->ulGroups);
    for (uint32_t o = e->ulRepresented; o != 0;) {
        auto *r = SharedAt<LS_REPRESENTED_LOGON>(o);
        if (!r)
            break;
        r->sLogons = 0;
        FreeChain(r->ulEvalPrivs);
        FreeChain(r->ulGroups);
        o = r->ulNext;
    }
}

struct Walk {
    LS_LOGGED_ON_RECORD *out = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool broken = false;
    bool logons = false; // the record's number is the workstation's logon count, not its mark
};

int32_t Visit(void *user, PSSTSYMBOL sym)
{
    auto *walk = static_cast<Walk *>(user);
    const char *key = SstSymbolKey(sym);
    if (!key) {
        walk->broken = true;
        return 0;
    }
    if (std::strcmp(key, LS_PUBLIC_PATRON) == 0)
        return 0;
    const auto *e = static_cast<const LS_ACTIVE_USER *>(SST_DATA(sym));
    uint32_t guard = 0;
    for (uint32_t o = e->ulWorkstations; o != 0 && ++guard < 100000;) {
        const auto *w = SharedAt<LS_ACTIVE_WORKSTATION>(o);
        if (!w) {
            walk->broken = true;
            break;
        }
        if (walk->out && walk->count < walk->capacity) {
            LS_LOGGED_ON_RECORD &r = walk->out[walk->count];
            std::memset(&r, 0, sizeof r);
            std::memcpy(r.szPatron, key, strnlen(key, sizeof r.szPatron - 1));
            std::memcpy(r.szWorkstation, w->szName, strnlen(w->szName, sizeof r.szWorkstation - 1));
            r.sLogoffMark = walk->logons ? w->sLogons : w->sLogoffMark;
        }
        ++walk->count;
        o = w->ulNext;
    }
    return 0;
}

} // namespace

namespace kqz::ls {

APIRET LogoffPatronHandler(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    auto *r = static_cast<uint8_t *>(pReply);
    const LS_ORDER_HEADER h =
        kqz::ls::StartReply(o, r, kReplyLength, kqz::ls::Wire(kqz::ls::ReplyCode::kLogoffPatron), ppEnd);
    APIRET rc = 0;
    if (h.ulLength < kOrderLength)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const bool onePatron = o[kOnePatronAt] == '1';
    const bool oneWorkstation = o[kOneWorkstationAt] == '1';
    const std::string ws = oneWorkstation ? TextField(o + kWorkstationAt, kWorkstationWidth) : std::string();
    if (onePatron) {
        rc = LLsLogoffPatron(s, oneWorkstation ? LS_LOGOFF_WORKSTATION : LS_LOGOFF_ALL_WORKSTATIONS,
                             TextField(o + kPatronAt, kPatronWidth).c_str(), oneWorkstation ? ws.c_str() : nullptr);
    } else {
        uint32_t count = 0;
        LS_LOGGED_ON_RECORD *list = nullptr;
        rc = LLsListActiveUsers(s, &count, &list);
        // The list has a record per workstation; every workstation of a patron goes
        // with its first record, so each patron is logged off once.
        std::set<std::string> done;
        for (uint32_t i = 0; rc == 0 && i < count; ++i) {
            const std::string patron = TextField(list[i].szPatron, sizeof list[i].szPatron);
            if (!oneWorkstation && !done.insert(patron).second)
                continue;
            rc = LLsLogoffPatron(s, oneWorkstation ? LS_LOGOFF_WORKSTATIONS_NAMED : LS_LOGOFF_ALL_WORKSTATIONS,
                                 patron.c_str(), oneWorkstation ? ws.c_str() : nullptr);
            // Gone meanwhile (another child's log off): nothing left to do for it.
            if (rc == LS_RC_LOGOFF_NOT_ON)
                rc = 0;
        }
        std::free(list);
    }
    return rc;
}

APIRET FirstWbItemHandler(LS_SESSION_DATA *, const void *pOrder, void *pReply, void **ppEnd)
{
    (void)StartReply(pOrder, static_cast<uint8_t *>(pReply), kReplyLength,
                     kqz::ls::Wire(kqz::ls::ReplyCode::kQueryFirstWbItem), ppEnd);
    return 0;
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsLogoffPatron(LS_SESSION_DATA *pSession, int32_t lMode, const char *pszPatron,
                              const char *pszWorkstation)
{
    if (!pSession || !pszPatron || (lMode != LS_LOGOFF_ALL_WORKSTATIONS && !pszWorkstation))
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const std::string patron = TextField(pszPatron, 26);
    const std::string ws = pszWorkstation ? TextField(pszWorkstation, 17) : std::string();
    kqz::ls::MemTableLock lock(s, LS_TABLE_ACTVUSER, "Request");
    if (lock.rc() != 0) {
        return Fail(LLI_TABLE_BUSY, 0, s, __LINE__, "Request", kLabel, kSource);
    }
    PSSTTABLE t = kqz::ls::ActiveUsersTable();
    PSSTSYMBOL sym = nullptr;
    if (!t) {
        return Fail(LS_RC_LOGOFF_LOOKUP, 0, s, __LINE__, patron);
    }
    const APIRET found = SstLookupSymbol(t, patron.c_str(), &sym);
    auto *e = found == 0 && sym ? static_cast<LS_ACTIVE_USER *>(SST_DATA(sym)) : nullptr;
    if (found != 0 && found != SST_NOT_FOUND) {
        return Fail(LS_RC_LOGOFF_LOOKUP, found, s, __LINE__, patron, std::to_string(found));
    }
    // An entry without workstations is a patron that logged off before.
    if (!e || e->ulWorkstations == 0) {
        return Fail(LS_RC_LOGOFF_NOT_ON, 0, s, __LINE__, patron);
    }
    APIRET rc = 0;
    bool any = false;
    LS_LINK *link = &e->ulWorkstations;
    for (uint32_t o = *link; o != 0 && rc == 0;) {
        auto *w = SharedAt<LS_ACTIVE_WORKSTATION>(o);
        if (!w) {
            rc = LS_RC_LOGOFF_REMOVE_WS;
            Report(rc, 0, s, __LINE__, patron, ws, std::to_string(o));
            break;
        }
        const uint32_t next = w->ulNext;
        const bool match = lMode == LS_LOGOFF_ALL_WORKSTATIONS || TextField(w->szName, sizeof w->szName) == ws;
        if (!match) {
            link = &w->ulNext;
            o = next;
            continue;
        }
        any = true;
        rc = LLsLogoffSession(s, e, link, w, patron);
        // A marked entry stays in the list; a removed one was unlinked.
        if (*link == o)
            link = &w->ulNext;
        o = next;
        if (lMode == LS_LOGOFF_WORKSTATION)
            break;
    }
    if (rc == 0 && !any && lMode == LS_LOGOFF_WORKSTATION) {
        Report(LS_RC_LOGOFF_NO_WS, 0, s, __LINE__, patron, ws);
        rc = LS_RC_LOGOFF_NO_WS;
    }
    if (e->ulWorkstations == 0)
        LastWorkstationGone(e);
    return rc;
}

KQZAPI APIRET LLsListActiveUsers(LS_SESSION_DATA *pSession, uint32_t *pulCount, LS_LOGGED_ON_RECORD **ppRecords)
{
    return kqz::ls::ListActiveWorkstations(pSession, pulCount, ppRecords, false);
}

} // extern "C"

namespace kqz::ls {

APIRET ListActiveWorkstations(LS_SESSION_DATA *pSession, uint32_t *pulCount, LS_LOGGED_ON_RECORD **ppRecords,
                              bool logons)
{
    if (!pSession || !pulCount || !ppRecords)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    *pulCount = 0;
    *ppRecords = nullptr;
    kqz::ls::MemTableLock lock(s, LS_TABLE_ACTVUSER, "Request");
    if (lock.rc() != 0) {
        return ::Fail(LLI_TABLE_BUSY, 0, s, __LINE__, "Request", kLabel, kSource);
    }
    PSSTTABLE t = kqz::ls::ActiveUsersTable();
    if (!t)
        return 0;
    Walk walk;
    walk.logons = logons;
    if (SstProcessSymbols(t, Visit, &walk) != 0 || walk.broken) {
        return ::Fail(LS_RC_LOGOFF_WALK, 0, s, __LINE__);
    }
    if (walk.count == 0)
        return 0;
    auto *out = static_cast<LS_LOGGED_ON_RECORD *>(std::malloc(walk.count * sizeof(LS_LOGGED_ON_RECORD)));
    if (!out) {
        return ::Fail(LS_RC_NO_GROUP_MEMORY, 0, s, __LINE__, "malloc", std::to_string(walk.count * 47),
                      "Logoff Patron");
    }
    Walk fill;
    fill.logons = logons;
    fill.out = out;
    fill.capacity = walk.count;
    if (SstProcessSymbols(t, Visit, &fill) != 0 || fill.broken) {
        std::free(out);
        return ::Fail(LS_RC_LOGOFF_WALK, 0, s, __LINE__);
    }
    *pulCount = std::min(fill.count, walk.count);
    *ppRecords = out;
    return 0;
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsLogoffPatronOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::LogoffPatronHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsQueryFirstWBItem(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::FirstWbItemHandler(pSession, pOrder, pReply, ppEnd));
}

} // extern "C"
