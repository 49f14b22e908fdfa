// The connect order: log on, log off and attach, and the active-users table
// that all child processors of the server share.
#include "kqzldb.h"
#include "kqzllevent.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <algorithm>
#include <string>

namespace kqz::ls {

// The ACTVUSER table's symbol table: word 1 of its descriptor holds the
// table's group offset (the catalogue keeps the descriptor layout).
PSSTTABLE ActiveUsersTable()
{
    const auto *d = reinterpret_cast<const uint8_t *>(LLiGetMemTable(LS_TABLE_ACTVUSER));
    return d ? static_cast<PSSTTABLE>(MemPointer(Get32(d + 4))) : nullptr;
}

void FreeChain(LS_LINK &head)
{
    for (uint32_t o = head; o != 0;) {
        void *r = MemPointer(o);
        if (!r)
            break;
        o = Get32(r);
        MemFree(r);
    }
    head = 0;
}

} // namespace kqz::ls

namespace {

using kqz::ls::Get32;
using kqz::ls::Put32;
using kqz::ls::SharedAt;
using kqz::ls::TextField;

constexpr const char *kSource = "KQZPLLCN";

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

using kqz::ls::FreeChain;

PSSTTABLE ActiveUsers()
{
    return kqz::ls::ActiveUsersTable();
}

LS_ACTIVE_WORKSTATION *FindWorkstation(LS_ACTIVE_USER *e, const std::string &ws, LS_LINK **ppLink = nullptr)
{
    LS_LINK *link = &e->ulWorkstations;
    for (uint32_t o = *link; o != 0;) {
        auto *w = SharedAt<LS_ACTIVE_WORKSTATION>(o);
        if (!w)
            break;
        if (TextField(w->szName, sizeof w->szName) == ws) {
            if (ppLink)
                *ppLink = link;
            return w;
        }
        link = &w->ulNext;
        o = w->ulNext;
    }
    return nullptr;
}

void Attach(LS_SESSION_DATA *s, LS_ACTIVE_USER *e)
{
    s->pActiveUser = e;
    s->pEvalPrivs = &e->ulEvalPrivs;
    s->pGroups = &e->ulGroups;
}

void Detach(LS_SESSION_DATA *s)
{
    s->pActiveUser = nullptr;
    s->pEvalPrivs = nullptr;
    s->pGroups = nullptr;
}

// Writes the session's logon into the child's logon record, the record's one
// encoder (LLsEndRecordedLogon its decoder). Called under the ACTVUSER mutex
// next to the change of the table, so that a child that dies leaves a record
// that names what the table holds for it.
void NoteLogon(LS_SESSION_DATA *s)
{
    auto *record = static_cast<LS_LOGON_RECORD *>(s->pLogonRecord);
    if (!record)
        return;
    LS_LOGON_RECORD r{};
    r.fLoggedOn = s->fLoggedOn ? 1 : 0;
    if (r.fLoggedOn) {
        std::memcpy(r.szUserName, s->patron.szUserName, sizeof r.szUserName - 1);
        std::memcpy(r.szWorkstation, s->patron.szWorkstation, sizeof r.szWorkstation - 1);
        r.fRepresented = s->patron.fRepresented != 0 ? 1 : 0;
        std::memcpy(r.achRepUserName, s->patron.achRepUserName, sizeof r.achRepUserName);
    }
    std::memcpy(record, &r, sizeof r);
}

void FreeRepresented(LS_ACTIVE_USER *e);
void EndTableLogon(LS_SESSION_DATA *s, PSSTTABLE t);
using kqz::ls::CheckPatron;
using kqz::ls::LogonState;

// The entry of a patron, installed when absent.
LS_ACTIVE_USER *Install(PSSTTABLE t, const std::string &key, bool *created)
{
    PSSTSYMBOL sym = nullptr;
    *created = false;
    if (SstLookupSymbol(t, key.c_str(), &sym) == 0 && sym)
        return static_cast<LS_ACTIVE_USER *>(SST_DATA(sym));
    if (SstInstallSymbol(t, key.c_str(), 0, sizeof(LS_ACTIVE_USER), &sym) != 0 || !sym)
        return nullptr;
    *created = true;
    return static_cast<LS_ACTIVE_USER *>(SST_DATA(sym));
}

LS_ACTIVE_USER *Find(PSSTTABLE t, const std::string &key)
{
    PSSTSYMBOL sym = nullptr;
    if (SstLookupSymbol(t, key.c_str(), &sym) != 0 || !sym)
        return nullptr;
    return static_cast<LS_ACTIVE_USER *>(SST_DATA(sym));
}

void Remove(LS_SESSION_DATA *s, PSSTTABLE t, const std::string &key)
{
    if (LS_ACTIVE_USER *e = Find(t, key)) {
        FreeChain(e->ulWorkstations);
        FreeChain(e->ulEvalPrivs);
        FreeChain(e->ulGroups);
        FreeRepresented(e);
    }
    if (SstRemoveSymbol(t, key.c_str(), nullptr) != 0)
        Report(LS_RC_ENTRY_UPDATE, 0, s, __LINE__, key);
}

void RollbackIf(bool change)
{
    if (change)
        (void)LdbRollback();
}

// Whether the entry holds a logon besides the one session's at ws: at
// another workstation, or a second one at ws.
bool OtherLogons(LS_ACTIVE_USER *e, const std::string &ws)
{
    for (uint32_t o = e->ulWorkstations; o != 0;) {
        auto *w = SharedAt<LS_ACTIVE_WORKSTATION>(o);
        if (!w)
            break;
        if (TextField(w->szName, sizeof w->szName) != ws || w->sLogons > 1)
            return true;
        o = w->ulNext;
    }
    return false;
}

// Enters a logon of a patron (part, keyed by key) at a workstation into the
// active-users table: the control row's uniqueness rules, the entry filled with
// the patron and its groups on its first logon (fresh privileges on a later
// one), the workstation counted. A failure is reported and removes an entry
// this call created; *ppEntry stays null when no entry could be had at all.
// The caller rolls back and tells the consumer of a new workstation.
APIRET EnterLogon(LS_SESSION_DATA *s, PSSTTABLE t, const std::string &key, const LS_PATRON_DATA &part,
                  const std::string &ws, bool change, uint8_t *reply, LS_ACTIVE_USER **ppEntry, bool *pCreated,
                  bool *pNewWorkstation)
{
    const bool isPublic = key == LS_PUBLIC_PATRON;
    *ppEntry = nullptr;
    *pCreated = *pNewWorkstation = false;
    bool created = false;
    LS_ACTIVE_USER *e = Install(t, key, &created);
    if (!e) {
        return Fail(LS_RC_NO_ENTRY, 0, s, __LINE__, key);
    }
    *ppEntry = e;
    *pCreated = created;
    const bool existed = !created && e->ulWorkstations != 0;
    // A logon whose request goes on to log the patron off is how a patron
    // ends its own other logons: the uniqueness rules would refuse exactly
    // the logon that is to end them. It counts as a logon all the same, and
    // the log off takes it along with the others.
    const bool rules = !isPublic && !s->fLogoffPatronNext;
    auto fail = [&](APIRET rc) {
        if (created)
            Remove(s, t, key);
        return rc;
    };
    if (existed) {
        if (rules && s->control.sRestrictLogons == 2) {
            const bool here = TextField(e->patron.szWorkstation, sizeof e->patron.szWorkstation) == ws;
            const APIRET rc = here ? LS_RC_HERE_ALREADY : LS_RC_ELSEWHERE;
            Report(rc, 0, s, __LINE__, key, ws);
            return fail(rc);
        }
        if (change) {
            Report(LS_RC_CHANGE_ELSEWHERE, 0, s, __LINE__, key);
            return fail(LS_RC_CHANGE_ELSEWHERE);
        }
        // The first logon's workstation stays the entry's; its privileges are the fresh ones.
        std::memcpy(e->patron.abPrivileges, part.abPrivileges, sizeof e->patron.abPrivileges);
    } else {
        e->patron = part;
        std::memset(e->patron.achPassword, 0, sizeof e->patron.achPassword);
        FreeChain(e->ulEvalPrivs);
        FreeChain(e->ulGroups);
        FreeRepresented(e);
        FreeChain(e->ulWorkstations);
        if (APIRET rc = LLsFetchPatronGroups(s, part.lPatronNumber, &e->ulGroups, reply))
            return fail(rc);
    }
    if (LS_ACTIVE_WORKSTATION *w = FindWorkstation(e, ws)) {
        if (w->sLogons < INT16_MAX)
            ++w->sLogons;
        return 0;
    }
    if (existed && rules && s->control.sRestrictLogons == 1) {
        Report(LS_RC_ELSEWHERE, 0, s, __LINE__, key, ws);
        return fail(LS_RC_ELSEWHERE);
    }
    auto *w = static_cast<LS_ACTIVE_WORKSTATION *>(MemMalloc(sizeof(LS_ACTIVE_WORKSTATION)));
    if (!w) {
        Report(LS_RC_NO_ENTRY, 0, s, __LINE__, key);
        return fail(LS_RC_NO_ENTRY);
    }
    std::memset(w, 0, sizeof *w);
    std::memcpy(w->szName, ws.data(), std::min<std::size_t>(ws.size(), 17));
    w->sLogons = 1;
    w->ulNext = e->ulWorkstations;
    e->ulWorkstations = MemOffset(w);
    *pNewWorkstation = true;
    return 0;
}

// A connect of a session that is logged on already as this patron at this
// workstation (a session kept open between requests): the password is
// checked, and with the change flag changed, as at any logon, but the logon
// stays the one it was, neither counted again nor refused by the uniqueness
// rules as a second one. A change waits, as at a logon, for every other
// logon of the patron to end. A refusal ends the session's logon: the failed
// connect leaves the session without a patron, so its end could no longer
// find the logon to count it off.
APIRET LogOnAgain(LS_SESSION_DATA *s, const uint8_t *o, uint8_t *reply, PSSTTABLE t, const std::string &name,
                  const std::string &ws, bool change, LogonState *state)
{
    auto *e = static_cast<LS_ACTIVE_USER *>(s->pActiveUser);
    auto refused = [&](APIRET rc) {
        RollbackIf(change);
        EndTableLogon(s, t);
        return rc;
    };
    if (APIRET rc = CheckPatron(s, o, reply, false, s->patron, state))
        return refused(rc);
    if (change && OtherLogons(e, ws))
        return refused(Fail(LS_RC_CHANGE_ELSEWHERE, 0, s, __LINE__, name));
    std::memcpy(e->patron.abPrivileges, s->patron.abPrivileges, sizeof e->patron.abPrivileges);
    Attach(s, e);
    return 0;
}

APIRET LogOn(LS_SESSION_DATA *s, const uint8_t *o, uint8_t *reply, PSSTTABLE t, const std::string &name,
             const std::string &ws, LogonState *state)
{
    const bool isPublic = name == LS_PUBLIC_PATRON;
    const bool change = o[LS_CONN_CHANGE_FLAG] == '1';
    if (s->fLoggedOn && s->pActiveUser && !s->patron.fRepresented &&
        TextField(s->patron.szUserName, sizeof s->patron.szUserName) == name &&
        TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation) == ws &&
        FindWorkstation(static_cast<LS_ACTIVE_USER *>(s->pActiveUser), ws))
        return LogOnAgain(s, o, reply, t, name, ws, change, state);
    // Every logon is checked against the database, entry or not: a changed
    // password, a lock-out or an expiry takes effect at once. Only a patron
    // of the database reaches the table.
    if (APIRET rc = CheckPatron(s, o, reply, false, s->patron, state)) {
        RollbackIf(change);
        return rc;
    }
    LS_ACTIVE_USER *e = nullptr;
    bool created = false, newWorkstation = false;
    if (APIRET rc = EnterLogon(s, t, name, s->patron, ws, change, reply, &e, &created, &newWorkstation)) {
        RollbackIf(change);
        return rc;
    }
    if (newWorkstation && !isPublic)
        (void)LLsNotifyConsumer(s, LS_EVENT_LOGON);
    Attach(s, e);
    return 0;
}

// Ends one logon of the entry's patron on the workstation (whole: every logon
// there): the workstation goes with its last logon, and the consumer hears of
// it for any patron but the public one; the patron's lists go with its last
// workstation.
void DropLogon(LS_SESSION_DATA *s, LS_ACTIVE_USER *e, const std::string &name, const std::string &ws, bool whole)
{
    LS_LINK *link = nullptr;
    LS_ACTIVE_WORKSTATION *w = FindWorkstation(e, ws, &link);
    if (!w)
        return;
    if (whole || w->sLogons < 2) {
        *link = w->ulNext;
        MemFree(w);
        if (name != LS_PUBLIC_PATRON)
            (void)LLsNotifyConsumer(s, LS_EVENT_LOGOFF);
    } else {
        --w->sLogons;
    }
    if (e->ulWorkstations == 0) {
        FreeChain(e->ulEvalPrivs);
        FreeChain(e->ulGroups);
    }
}

// A represented logon's record gives up one logon; its lists go with the last.
void DropRecordLogon(LS_REPRESENTED_LOGON *r)
{
    if (r->sLogons < 2) {
        r->sLogons = 0;
        FreeChain(r->ulEvalPrivs);
        FreeChain(r->ulGroups);
    } else {
        --r->sLogons;
    }
}

APIRET LogOffOrAttach(LS_SESSION_DATA *s, const uint8_t *o, uint8_t *reply, PSSTTABLE t, const std::string &name,
                      const std::string &ws, bool logOff, LogonState *state)
{
    // The patron's password, as for a logon: a name and a workstation are no credentials.
    if (APIRET rc = CheckPatron(s, o, reply, false, s->patron, state)) {
        Detach(s);
        return rc;
    }
    LS_ACTIVE_USER *e = Find(t, name);
    if (!e || !FindWorkstation(e, ws)) {
        Detach(s);
        return Fail(LS_RC_NOT_LOGGED_ON, 0, s, __LINE__, name, ws);
    }
    Attach(s, e);
    if (!logOff)
        return 0;
    // A workstation that a log-off-patron order marked while this session ran
    // goes whole with the session's logon, as at the session's end.
    DropLogon(s, e, name, ws, FindWorkstation(e, ws)->sLogoffMark == 1);
    // Logged off: the session keeps no tie to the entry and no authority.
    kqz::ls::EndLogon(s);
    return 0;
}

LS_REPRESENTED_LOGON *FindRecord(LS_ACTIVE_USER *e, const std::string &patron)
{
    for (uint32_t o = e->ulRepresented; o != 0;) {
        auto *r = SharedAt<LS_REPRESENTED_LOGON>(o);
        if (!r)
            break;
        if (TextField(r->patron.szUserName, sizeof r->patron.szUserName) == patron)
            return r;
        o = r->ulNext;
    }
    return nullptr;
}

void FreeRepresented(LS_ACTIVE_USER *e)
{
    for (uint32_t o = e->ulRepresented; o != 0;) {
        auto *r = SharedAt<LS_REPRESENTED_LOGON>(o);
        if (!r)
            break;
        FreeChain(r->ulEvalPrivs);
        FreeChain(r->ulGroups);
        o = r->ulNext;
    }
    FreeChain(e->ulRepresented);
}

// Ends the session's logon in the table, the caller holding the ACTVUSER
// mutex: one logon of its workstation, or the workstation whole when an
// administrator's log off waited for this session.
void EndTableLogon(LS_SESSION_DATA *s, PSSTTABLE t)
{
    const std::string name = TextField(s->patron.szUserName, sizeof s->patron.szUserName);
    const std::string ws = TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation);
    const bool represented = s->patron.fRepresented != 0;
    const std::string rep = TextField(s->patron.achRepUserName, sizeof s->patron.achRepUserName);
    if (LS_ACTIVE_USER *e = t ? Find(t, represented ? rep : name) : nullptr) {
        LS_ACTIVE_WORKSTATION *w = FindWorkstation(e, ws);
        const bool marked = w && w->sLogoffMark == 1;
        if (represented) {
            if (LS_REPRESENTED_LOGON *r = FindRecord(e, name); r && r->sLogons > 0)
                DropRecordLogon(r);
        }
        DropLogon(s, e, represented ? rep : name, ws, marked);
    }
    kqz::ls::EndLogon(s);
}

void AttachRecord(LS_SESSION_DATA *s, LS_ACTIVE_USER *e, LS_REPRESENTED_LOGON *r)
{
    s->pActiveUser = e;
    s->pEvalPrivs = &r->ulEvalPrivs;
    s->pGroups = &r->ulGroups;
}

APIRET Represented(LS_SESSION_DATA *s, const uint8_t *o, uint8_t *reply, PSSTTABLE t, const std::string &ws,
                   LogonState *state)
{
    const std::string name = TextField(o + LS_CONN_PATRON, 26);
    const std::string rep = TextField(o + LS_CONN_REP_PATRON, 26);
    const bool repPublic = rep == LS_PUBLIC_PATRON;
    const bool change = o[LS_CONN_CHANGE_FLAG] == '1';
    // Both patrons' passwords, for every action.
    LS_PATRON_DATA repPart{};
    APIRET rc = CheckPatron(s, o, reply, true, repPart, state);
    if (rc == 0)
        rc = CheckPatron(s, o, reply, false, s->patron, state);
    if (rc != 0) {
        RollbackIf(change);
        Detach(s);
        return rc;
    }
    std::memset(repPart.achPassword, 0, sizeof repPart.achPassword);
    LS_PATRON_DATA mine = s->patron;
    std::memset(mine.achPassword, 0, sizeof mine.achPassword);
    const char action = o[LS_CONN_ACTION];
    if (action == '1' || action == '2') {
        LS_ACTIVE_USER *e = Find(t, rep);
        LS_ACTIVE_WORKSTATION *w = e ? FindWorkstation(e, ws) : nullptr;
        LS_REPRESENTED_LOGON *r = w ? FindRecord(e, name) : nullptr;
        if (!r || r->sLogons == 0) {
            Detach(s);
            return Fail(LS_RC_NOT_LOGGED_ON, 0, s, __LINE__, name, rep, ws);
        }
        AttachRecord(s, e, r);
        if (action == '2')
            return 0;
        DropRecordLogon(r);
        DropLogon(s, e, rep, ws, false);
        kqz::ls::EndLogon(s);
        return 0;
    }
    if (action != '0') {
        Detach(s);
        return LS_RC_NOT_LOGGED_ON;
    }
    LS_ACTIVE_USER *e = nullptr;
    bool created = false, newWorkstation = false;
    if (APIRET code = EnterLogon(s, t, rep, repPart, ws, change, reply, &e, &created, &newWorkstation)) {
        RollbackIf(change);
        if (e)
            Detach(s);
        return code;
    }
    auto fail = [&](APIRET code) {
        RollbackIf(change);
        if (created)
            Remove(s, t, rep);
        Detach(s);
        return code;
    };
    LS_REPRESENTED_LOGON *r = FindRecord(e, name);
    if (r && r->sLogons > 0) {
        if (r->sLogons < INT16_MAX)
            ++r->sLogons;
    } else {
        if (!r) {
            r = static_cast<LS_REPRESENTED_LOGON *>(MemMalloc(sizeof(LS_REPRESENTED_LOGON)));
            if (!r) {
                Report(LS_RC_NO_ENTRY, 0, s, __LINE__, name);
                return fail(LS_RC_NO_ENTRY);
            }
            std::memset(r, 0, sizeof *r);
            r->ulNext = e->ulRepresented;
            e->ulRepresented = MemOffset(r);
        }
        FreeChain(r->ulEvalPrivs);
        FreeChain(r->ulGroups);
        r->patron = mine;
        std::memset(r->szWorkstation, 0, sizeof r->szWorkstation);
        std::memcpy(r->szWorkstation, ws.data(), std::min<std::size_t>(ws.size(), 17));
        r->sLogons = 1;
        if (APIRET code = LLsFetchPatronGroups(s, mine.lPatronNumber, &r->ulGroups, reply))
            return fail(code);
    }
    if (newWorkstation && !repPublic)
        (void)LLsNotifyConsumer(s, LS_EVENT_LOGON);
    AttachRecord(s, e, r);
    return 0;
}

// The two forms of the connect order, the caller holding the ACTVUSER mutex.
APIRET RepresentedConnect(const uint8_t *o, uint8_t *reply, LS_SESSION_DATA *s, LogonState *state)
{
    s->fUnitOfWorkOpen = 1;
    s->fRollbackPending = 0;
    const std::string ws =
        s->szIsoWorkstation[0] != 0 ? TextField(s->szIsoWorkstation, 17) : TextField(o + LS_CONN_WORKSTATION, 17);
    PSSTTABLE t = ActiveUsers();
    if (!t) {
        return Fail(LS_RC_NO_ENTRY, 0, s, __LINE__);
    }
    return Represented(s, o, reply, t, ws, state);
}

APIRET OwnConnect(const uint8_t *o, uint8_t *reply, LS_SESSION_DATA *s, LogonState *state)
{
    s->fUnitOfWorkOpen = 1;
    s->fRollbackPending = 0;
    if (o[LS_CONN_PREFIX] != ' ')
        std::memcpy(s->achTablePrefix, o + LS_CONN_PREFIX, sizeof s->achTablePrefix);
    const std::string stamp = kqz::sql::CurrentTimestamp();
    std::memset(s->control.achTimestamp, ' ', sizeof s->control.achTimestamp);
    std::memcpy(s->control.achTimestamp, stamp.data(), std::min(stamp.size(), sizeof s->control.achTimestamp));
    kqz::ls::reply::SetConnectTimestamp(reply, s->control.achTimestamp);

    const std::string name = TextField(o + LS_CONN_PATRON, 26);
    const std::string ws =
        s->szIsoWorkstation[0] != 0 ? TextField(s->szIsoWorkstation, 17) : TextField(o + LS_CONN_WORKSTATION, 17);
    PSSTTABLE t = ActiveUsers();
    if (!t) {
        return Fail(LS_RC_NO_ENTRY, 0, s, __LINE__, name);
    }
    switch (o[LS_CONN_ACTION]) {
    case '0': return LogOn(s, o, reply, t, name, ws, state);
    case '1':
    case '2': return LogOffOrAttach(s, o, reply, t, name, ws, o[LS_CONN_ACTION] == '1', state);
    default: Detach(s); return Fail(LS_RC_NOT_LOGGED_ON, 0, s, __LINE__, name);
    }
}

} // namespace

namespace kqz::ls {

void EndLogon(LS_SESSION_DATA *s)
{
    Detach(s);
    s->fLoggedOn = 0;
    std::memset(s->patron.szUserName, 0, sizeof s->patron.szUserName);
    std::memset(s->patron.abPrivileges, 0, sizeof s->patron.abPrivileges);
    s->patron.lPatronNumber = 0;
    NoteLogon(s);
}

APIRET ConnectHandler(LS_SESSION_DATA *s, const void *pOrder, void *pReply, void **ppEnd)
{
    const auto *o = static_cast<const uint8_t *>(pOrder);
    auto *r = static_cast<uint8_t *>(pReply);
    (void)StartReply(o, r, LS_CONNECT_REPLY_LENGTH, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), ppEnd);
    reply::StartConnect(r, o);

    APIRET rc = 0;
    LogonState state;
    state.Precheck(s, o);
    const bool locked = LLiLockMemoryTable(s, LS_TABLE_ACTVUSER, "Request") == 0;
    if (!locked) {
        rc = LLI_TABLE_BUSY;
    } else if (TextField(o + LS_CONN_PATRON, 26).empty()) {
        rc = LS_RC_NO_PATRON_NAME;
        ::Report(rc, 0, s, __LINE__);
    } else if (o[LS_CONN_REP_FLAG] != '0') {
        rc = RepresentedConnect(o, r, s, &state);
    } else {
        rc = OwnConnect(o, r, s, &state);
    }
    if (rc != 0) {
        LS_PATRON_DATA &p = s->patron;
        std::memset(p.szUserName, 0, sizeof p.szUserName);
        std::memset(p.szSecondName, 0, sizeof p.szSecondName);
        std::memset(p.szWorkstation, 0, sizeof p.szWorkstation);
        std::memset(p.abPrivileges, 0, sizeof p.abPrivileges);
        p.lPatronNumber = 0;
        p.fRepresented = 0;
        std::memset(p.achRepUserName, 0, sizeof p.achRepUserName);
        std::memset(s->control.achTimestamp, ' ', sizeof s->control.achTimestamp);
        if (o[LS_CONN_CHANGE_FLAG] == '1')
            (void)LLiInvalidateMemoryTable(s, LS_TABLE_PATRONS);
    }
    // A log off ends the session's logon (EndLogon); every other successful connect starts one.
    if (rc == 0 && o[LS_CONN_ACTION] != '1')
        s->fLoggedOn = 1;
    if (locked) {
        if (rc == 0)
            NoteLogon(s);
        (void)LLiUnlockMemoryTable(s, LS_TABLE_ACTVUSER, "Request");
    }
    state.TakeBackoff();
    if (rc == 0)
        reply::SetSecondary(r, 0);
    return rc;
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsProcessCSConnOrder(const void *pOrder, void *pReply, LS_SESSION_DATA *pSession)
{
    if (!pOrder || !pReply || !pSession)
        return ERROR_INVALID_PARAMETER;
    return RepresentedConnect(static_cast<const uint8_t *>(pOrder), static_cast<uint8_t *>(pReply), pSession, nullptr);
}

KQZAPI APIRET LLsProcessConnOrder(const void *pOrder, void *pReply, LS_SESSION_DATA *pSession)
{
    if (!pOrder || !pReply || !pSession)
        return ERROR_INVALID_PARAMETER;
    return OwnConnect(static_cast<const uint8_t *>(pOrder), static_cast<uint8_t *>(pReply), pSession, nullptr);
}

KQZAPI APIRET LLsProcessConnectOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    // A direct caller has no pipeline to start the reply.
    std::memset(pReply, 0, LS_CONNECT_REPLY_LENGTH);
    return kqz::ls::Answered(pReply, kqz::ls::ConnectHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsFetchPatronGroups(LS_SESSION_DATA *pSession, int32_t lPatron, LS_LINK *pulList, void *pReply)
{
    if (!pulList)
        return ERROR_INVALID_PARAMETER;
    LS_LINK *tail = pulList;
    while (*tail != 0) {
        auto *g = SharedAt<LS_GROUP_RECORD>(*tail);
        if (!g)
            break;
        tail = &g->ulNext;
    }
    LS_LINK *const first = tail;
    for (;;) {
        int32_t group = 0;
        const int32_t sql = LdbFetchPatronGroup(pSession, lPatron, &group);
        if (sql == kqz::sql::kNotFound)
            return 0;
        if (sql != 0) {
            if (pReply)
                kqz::ls::reply::SetSecondary(pReply, sql);
            Report(LS_RC_DATABASE, static_cast<ULONG>(sql), pSession, __LINE__, "Connect", "PATRONGROUP", "Fetch");
            FreeChain(*first);
            return LS_RC_DATABASE;
        }
        auto *g = static_cast<LS_GROUP_RECORD *>(MemMalloc(sizeof(LS_GROUP_RECORD)));
        if (!g) {
            Report(LS_RC_NO_GROUP_MEMORY, 0, pSession, __LINE__, "MemMalloc", "Load Groups");
            FreeChain(*first);
            return LS_RC_NO_GROUP_MEMORY;
        }
        g->ulNext = 0;
        g->lGroup = group;
        *tail = MemOffset(g);
        tail = &g->ulNext;
    }
}

KQZAPI APIRET LLsEndSessionLogon(LS_SESSION_DATA *pSession)
{
    if (!pSession)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    if (!s->fLoggedOn)
        return 0;
    APIRET rc = LLiLockMemoryTable(s, LS_TABLE_ACTVUSER, "Request");
    if (rc == 0) {
        EndTableLogon(s, ActiveUsers());
        (void)LLiUnlockMemoryTable(s, LS_TABLE_ACTVUSER, "Request");
    }
    kqz::ls::EndLogon(s);
    return rc;
}

KQZAPI APIRET LLsEndRecordedLogon(LS_SESSION_DATA *pOwn, void *pRecord)
{
    if (!pOwn || !pRecord)
        return ERROR_INVALID_PARAMETER;
    LS_LOGON_RECORD r{};
    std::memcpy(&r, pRecord, sizeof r);
    // The caller's block reaches the tables, the log and the consumer; the
    // patron part is the dead session's, as far as ending its logon needs it.
    LS_SESSION_DATA s = *pOwn;
    Detach(&s);
    std::memset(&s.patron, 0, sizeof s.patron);
    s.pLogonRecord = pRecord;
    s.fLoggedOn = r.fLoggedOn != 0 ? 1 : 0;
    std::memcpy(s.patron.szUserName, r.szUserName, sizeof r.szUserName - 1);
    std::memcpy(s.patron.szWorkstation, r.szWorkstation, sizeof r.szWorkstation - 1);
    s.patron.fRepresented = r.fRepresented;
    std::memcpy(s.patron.achRepUserName, r.achRepUserName, sizeof r.achRepUserName);
    return LLsEndSessionLogon(&s);
}

KQZAPI APIRET LLsNotifyConsumer(LS_SESSION_DATA *pSession, uint16_t usEvent)
{
    if (!pSession || !pSession->hConsumerSession)
        return LS_RC_NO_ENTRY_MEMORY;
    using kqz::ls::event::kLogonEventSize;
    void *msg = IsoAllocMsg(pSession->hConsumerSession, ISO_MSG_APPL, kLogonEventSize);
    if (!msg) {
        return Fail(LS_RC_NO_ENTRY_MEMORY, 0, pSession, __LINE__, "LLsNotifyConsumer");
    }
    kqz::ls::event::EncodeLogonEvent(msg, usEvent);
    const APIRET rc = IsoSend(pSession->hConsumerSession, 0, kLogonEventSize, msg, ISO_SEND_WHOLE);
    if (rc != 0)
        IsoFreeMsg(pSession->hConsumerSession, msg);
    return rc;
}

} // extern "C"
