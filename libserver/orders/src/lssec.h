// What the security orders' handlers share: the handlers the order catalogue
// names and the way a handler answers a refusal.
#ifndef KQZ_LSSEC_H
#define KQZ_LSSEC_H

#include "kqzldb.h"
#include "kqzlli.h"
#include "kqzllacl.h"
#include "lsint.h"

#include <string>

namespace kqz::ls {

// A database failure of a handler: reported as 7670 with its inserts, the
// database code into the reply's secondary code.
template <typename... Inserts>
APIRET DatabaseFailure(const char *source, LS_SESSION_DATA *s, void *reply, int32_t sql, ULONG line,
                       const Inserts &...inserts)
{
    reply::SetSecondary(reply, sql);
    return Fail(source, LS_RC_DATABASE, static_cast<ULONG>(sql), s, line, inserts...);
}

// The session patron's name without trailing blanks.
inline std::string SessionPatron(const LS_SESSION_DATA *s)
{
    return TextField(s->patron.szUserName, sizeof s->patron.szUserName);
}

// Notes a change of security data in the calling thread's unit of work: the
// security generation rises now and again when the unit of work ends
// (LLsCommR), so that an evaluation made meanwhile from the rows before the
// change is not kept (lsbuffer.cpp).
void NoteSecurityChangeInUnit(LS_SESSION_DATA *s);

// The handlers (lspatron.cpp, lsprivs.cpp).
APIRET DefinePatronHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET PatronGroupHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefinePrivilegesHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET QueryPatronPrivilegesHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET SetAccessListHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);

} // namespace kqz::ls

#endif
