// Internal view of the order processing library: byte helpers, problem
// reports and the field helpers with the number of bytes they used.
#ifndef KQZ_LSINT_H
#define KQZ_LSINT_H

#include "kqzllcat.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzlltext.h"
#include "kqzllacl.h"
#include "kqzfield.h"
#include "kqzmem.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::ls {

using field::Get16;
using field::Get32;
using field::Put16;
using field::Put32;

// Whether a privilege set (50 bytes) holds privilege n: bit 7 - n % 8 of byte n / 8.
inline bool HasPrivilege(const uint8_t *set, unsigned n)
{
    return n < 400 && (set[n / 8] & (0x80u >> (n % 8))) != 0;
}

// Number inserts go to the report as texts, whatever the message table says.
inline std::string Num(uint64_t v)
{
    return std::to_string(v);
}

// Files a problem report under a unit's own source name; empty inserts are left
// out. Reports are advisory, so their own failure (reporting not started) is ignored.
inline void ReportFrom(const char *source, ULONG msg, ULONG severity, ULONG secondary, LS_SESSION_DATA *s, ULONG line,
                       const std::string &a = {}, const std::string &b = {}, const std::string &c = {},
                       const std::string &d = {})
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(msg, severity, secondary, s, source, line, p(a), p(b), p(c), p(d));
}

// The packing units' source name.
constexpr const char *kPackSource = "KQZPLLPK";

// A report of the packing and pipeline units.
inline void Report(ULONG msg, ULONG severity, ULONG secondary, LS_SESSION_DATA *pSession, ULONG line,
                   const std::string &a = {}, const std::string &b = {}, const std::string &c = {})
{
    ReportFrom(kPackSource, msg, severity, secondary, pSession, line, a, b, c);
}

// A fixed-width blank-padded text field without its trailing blanks and without
// anything from a zero byte on.
inline std::string TextField(const void *v, std::size_t width)
{
    return text::Trimmed(v, width);
}

// A record of the shared memory group by its offset (null for offset 0).
template <typename T>
T *SharedAt(uint32_t off)
{
    return static_cast<T *>(MemPointer(off));
}

// Starts a handler's reply: the header answering the order under the reply code,
// and where the reply ends. Gives the order's header.
inline LS_ORDER_HEADER StartReply(const void *order, uint8_t *reply, uint32_t length, uint16_t code, void **ppEnd)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    LsWriteOrderHeader(reply, length, h.usOrderNum, code);
    if (ppEnd)
        *ppEnd = reply + length;
    return h;
}

// The active-users table's shared symbol table (null when the process has no
// tables), and the freeing of a chain of group records that lead with their
// next offset (lsactive.cpp).
PSSTTABLE ActiveUsersTable();
void FreeChain(LS_LINK &head);

// The state of one connect order, made by its handler and gone with it: the
// passwords of the order checked before the handler takes the active-users
// table (a check costs a deliberate hash computation; made under the table's
// mutex it would hold up every other logon of the server for that long), the
// installation key's record read then too (a statement and a file read that
// nothing under that mutex changes), and the public patron's back-off after a
// failed logon, taken once the table is let go so that one guesser does not
// hold up every logon (lslogon.cpp).
class LogonState {
public:
    LogonState() = default;
    ~LogonState() { Forget(); }
    LogonState(const LogonState &) = delete;
    LogonState &operator=(const LogonState &) = delete;

    // Checks the order's patron's password and the represented patron's.
    void Precheck(LS_SESSION_DATA *s, const uint8_t *order);
    // The precheck's answer for the name and password, else a fresh check;
    // *due as LdbCheckPatronPasswordDue gives it.
    int32_t CheckPassword(LS_SESSION_DATA *s, const std::string &name, const char *sent, int16_t *due) const;
    // The precheck's installation-key verdict, reported as LLsCheckInstallationKey
    // reports it, else a fresh check.
    APIRET CheckKey(LS_SESSION_DATA *s) const;
    // A back-off to wait once the table is let go.
    void DeferBackoff(int64_t ms) { pendingMs_ = ms; }
    // Waits the deferred back-off, if any.
    void TakeBackoff();

private:
    void Forget();
    struct Prechecked {
        std::string name;
        char sent[9];
        int32_t result;
        int16_t due;
    };
    std::vector<Prechecked> prechecked_;
    // The key record's verdict and code (kqz::libdb::KeyCheck) when the precheck read it.
    bool keyRead_ = false;
    int keyVerdict_ = 0;
    int32_t keyCode_ = 0;
    int64_t pendingMs_ = 0;
};

// The checks of one patron of a connect order (lslogon.cpp): the connecting
// one into the session's patron part, or the represented one into *part. The
// secondary code goes to the reply. Without a state the password is checked
// here and a back-off waited at once.
APIRET CheckPatron(LS_SESSION_DATA *s, const uint8_t *order, uint8_t *reply, bool represented, LS_PATRON_DATA &part,
                   LogonState *state);

// After a change of security data anywhere in the server, the session's
// patron privileges and groups are read again before its next request
// (lseval.cpp).
void RefreshPatronSecurity(LS_SESSION_DATA *s);

// The session's logon ends: no tie to an active-users entry, no patron, no
// authority (lsactive.cpp, the one writer of the logged-on flag).
void EndLogon(LS_SESSION_DATA *s);

// The handlers the catalogue names (the pipeline writes their code into the
// reply). The public C entry points of the same orders answer their direct
// callers' replies with the code through Answered.
APIRET ConnectHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET EndTransactionHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET LogoffPatronHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET FirstWbItemHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// A configuration ticket for the session's patron (lscnftk.cpp).
APIRET ConfigTicketHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// National languages and keywords (lsnls.cpp).
APIRET DefNlsLangHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefNlsKeyHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// Store item and set attribute values (lsstoreitem.cpp, lsattrval.cpp).
APIRET StoreItemHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET SetAttrValuesHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// Check-out and check-in (lscheckout.cpp).
APIRET CheckoutHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET CheckinHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// The check-out test of the orders that change an item: 0 when nobody else
// holds it (another patron's expired check-out is removed); `held` (7658
// unless the order has a code of its own) when another patron does; 7670,
// 7671 (the secondary code to the reply, reported under the caller's source
// name).
APIRET CheckoutTest(LS_SESSION_DATA *s, const char *item, void *reply, const char *source,
                    APIRET held = LS_RC_HELD_BY_ANOTHER);
// Descriptions, properties, item attributes and the record orders (lsdescribe.cpp).
APIRET DescribeHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET PropertyHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET ItemAttrHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET RecordHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// Names and links (lsnames.cpp).
APIRET NameHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET LinkHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// Work slips and suspensions (lsworkslip.cpp).
APIRET WorkslipHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET SuspendHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// The reply buffers of the request the pipeline runs on this thread, for the
// handlers whose replies go on into further buffers (the query results). A
// handler that takes them keeps the buffers' room itself: the pipeline then
// leaves the room of its reply alone. A query result (1365, 1376, 1956) whose
// order did not reach a handler that took them is answered empty by the
// pipeline. Null outside a pipeline's handler.
LS_REPLY_BUFFER *TakeRequestBuffers();
// Every logged-on workstation of every patron but the public one, as
// LLsListActiveUsers lists them (lslogoff.cpp); with `logons` each record's
// number is the workstation's count of logons instead of its log-off mark.
APIRET ListActiveWorkstations(LS_SESSION_DATA *s, uint32_t *count, LS_LOGGED_ON_RECORD **records, bool logons);
// The static-query order (lsquery.cpp).
APIRET StaticQueryHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);

// The generated modules a process keeps loaded between calls, one per class
// (attribute table) and one per view (searches).
enum class ModuleKind : char { kClass = 'A', kView = 'V' };
// Loads a generated module for one call (the caller frees its handle): only
// a file of this account's own folder that no one else may write
// (ERROR_ACCESS_DENIED otherwise); the owner's kept use follows the file.
APIRET LoadKeptModule(ModuleKind kind, int32_t id, const std::string &dir, const std::string &file, HMODULE *h);
// The owner's kept use given back: its module may not be loaded now.
void DropKeptModule(ModuleKind kind, int32_t id);
inline APIRET Answered(void *r, APIRET rc)
{
    reply::SetReturnCode(r, rc);
    return rc;
}

// A failure reported and returned in one: the report under the unit's source
// name with its inserts, the code for the caller to return.
template <typename... Inserts>
APIRET Fail(const char *source, APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    ReportFrom(source, code, 2, secondary, s, line, std::string(inserts)...);
    return code;
}

// A definition order takes its catalogue table's mutex before its first
// statement and keeps it until its unit of work ends, however it ends
// (LLiHoldMemoryTableForUnit): definers of one table go one unit of work at a
// time, and a second definition of the table in the same unit does not wait
// for itself. 0 held; 7472 no tables in the session; 7437 not had in time
// (reported with the label).
inline APIRET HoldTableForUnit(LS_SESSION_DATA *s, uint16_t table, const char *label)
{
    return static_cast<APIRET>(LLiHoldMemoryTableForUnit(s, table, label));
}

// Holds one in-memory catalogue table's mutex for a scope, waiting as long as
// the long holders wait (LLiLockMemoryTable reports a wait that fails).
class MemTableLock {
public:
    MemTableLock(LS_SESSION_DATA *s, uint16_t table, const char *label)
        : s_(s), table_(table), label_(label), rc_(LLiLockMemoryTable(s, table, label))
    {
    }
    ~MemTableLock()
    {
        if (rc_ == 0)
            (void)LLiUnlockMemoryTable(s_, table_, label_);
    }
    MemTableLock(const MemTableLock &) = delete;
    MemTableLock &operator=(const MemTableLock &) = delete;
    // 0 held; 7472 no tables in the session; 7437 not had in time.
    APIRET rc() const { return static_cast<APIRET>(rc_); }

private:
    LS_SESSION_DATA *s_;
    uint16_t table_;
    const char *label_;
    int32_t rc_;
};

// The control-parameter, discard-events, define-object-server and
// define-collection orders (lscontrol.cpp, lsobjserv.cpp).
APIRET DefControlHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DiscardEventsHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefObjServerHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefSmsCollHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);

// The attribute, index-class, class-view and database-index definitions
// (lsattrdef.cpp, lsclassdef.cpp, lsviewdef.cpp).
APIRET DefAttributeHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefIndexClassHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefClassViewHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET DefDbmsIndexHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);

} // namespace kqz::ls

#endif
