// The storage-management session, its exchange and the entry frame; see smssession.h.
// Also the log-on and the log-off.
#include "smssession.h"

#include "kqz/dos_sem.h"
#include "kqzlbco.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace kqz::sms {

namespace {

constexpr const char *kComponent = "DAZE";
constexpr const char *kEndpointSuffix = "ADMIN";
constexpr const char *kSwappedType = "KQZOSPEW";
constexpr ULONG kSeverity = 1;
constexpr ULONG kDefaultTimeout = 600000;

// Filled by position, so the functions must stay in the order of Wire's members.
const Wire kIsolator = {LbsIsoConnect,     LbsIsoDisconnect,    LbsIsoInitClient, LbsIsoEndClient, IsoListServers,
                        LbsIsoAllocateMsg, LbsIsoDeallocateMsg, LbsIsoSend,       LbsIsoReceive};
const Wire *g_wire = &kIsolator;

// Holds a reference to each session that is logged on. The mutex guards the map only; a session's
// exchanges are kept apart by the session's own hmtx.
struct Registry {
    std::mutex m;
    std::unordered_map<const SMSSESSION *, SessionRef> live;
};

Registry &TheRegistry()
{
    // Built at the first use, so the registry is ready however early a call comes.
    static Registry r;
    return r;
}

} // namespace

const Wire &TheWire()
{
    return *g_wire;
}

void SetWire(const Wire *pWire)
{
    // Null restores the isolator's own functions. The table is kept by pointer, not copied, so it
    // must outlive every call that uses it.
    g_wire = pWire ? pWire : &kIsolator;
}

ULONG TimeoutFromEnvironment()
{
    // Read at each log-on and kept in the session, so a change in the environment affects later
    // log-ons only. Text that does not begin with a number parses as 0 and is held against
    // kMinTimeout like any other value; below that limit the default of 600000 applies.
    const char *v = std::getenv("LBS_SMS_TIMEOUT");
    if (!v)
        return kDefaultTimeout;
    // A negative value counts as a very large one.
    const auto ms = static_cast<ULONG>(std::strtoll(v, nullptr, 10));
    return ms < kMinTimeout ? kDefaultTimeout : ms;
}

SessionRef FindSession(const SMSSESSION *h)
{
    if (!h)
        return {};
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.m);
    // The handle serves only as a key and is not dereferenced, so a handle already logged off can
    // be looked up without touching its memory. The reference is copied under the lock and keeps
    // the session alive when a log-off follows at once.
    const auto it = r.live.find(h);
    return it == r.live.end() ? SessionRef{} : it->second;
}

SessionRef WorkerSession(const SMSSESSION *h, RCSTRUCT *pRC)
{
    SessionRef s = FindSession(h);
    if (!s)
        Store(SMSA_RC_NO_SESSION, pRC);
    return s;
}

bool RegisterSession(const std::shared_ptr<SMSSESSION> &s)
{
    Registry &r = TheRegistry();
    // A failed allocation in the map comes back as false; the session is then not registered and
    // the caller still has to tear it down.
    try {
        std::lock_guard<std::mutex> hold(r.m);
        r.live.emplace(s.get(), s);
        return true;
    } catch (...) {
        return false;
    }
}

SessionRef UnregisterSession(const SMSSESSION *h)
{
    if (!h)
        return {};
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.m);
    const auto it = r.live.find(h);
    if (it == r.live.end())
        return {};
    // Moved out and erased under one lock, so of two log-offs with the same handle only one gets
    // the session and the other finds nothing.
    SessionRef s = std::move(it->second);
    r.live.erase(it);
    return s;
}

std::size_t LiveSessions()
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.m);
    return r.live.size();
}

// The file and line reported are those of this function, so pszWord and the codes are what tell
// one caller's report from another's.
void Report(ULONG ulCode, const char *pszWord, ULONG ulUnderlying)
{
    char code[16];
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(ulUnderlying));
    (void)UtlPrbMsg(ulCode, kSeverity, nullptr, __FILE__, __LINE__, ulUnderlying, nullptr, pszWord, code);
}

// ---- The exchange ---------------------------------------------------------------

uint16_t SendOrder(SMSSESSION &s, std::vector<unsigned char> &order)
{
    // Copies the order into a message of the isolator and sends it. The order stays with the
    // caller, who can clear or drop it afterwards.
    const Wire &w = TheWire();
    const auto cb = static_cast<ULONG>(order.size());
    auto *msg = static_cast<unsigned char *>(w.allocMsg(s.pIso, cb));
    if (!msg)
        return SMSA_RC_EXCHANGE;
    // The first sizeof(ISOMSGHDR) bytes are the isolator's and are left as allocMsg made them. The
    // order must be at least that long, or the subtraction would wrap; an order of one segment is.
    std::memcpy(msg + sizeof(ISOMSGHDR), order.data() + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
    // Only a failed send frees the message here. After a successful one it is not touched again.
    if (w.send(s.pIso, msg, cb, ISO_SEND_WHOLE) != 0) {
        (void)w.freeMsg(s.pIso, msg);
        return SMSA_RC_EXCHANGE;
    }
    return 0;
}

uint16_t ReceiveReply(SMSSESSION &s, ULONG ulTimeout, Reply &reply, bool *pfFreeFailed)
{
    // Gives a copy of the next message and returns the isolator's buffer in every case where one
    // came. A result of 0 promises at least one whole segment, which is why callers read segment 0
    // without a check.
    const Wire &w = TheWire();
    void *msg = nullptr;
    ULONG cb = 0;
    HISO resp = nullptr;
    if (w.receive(s.pIso, &msg, &cb, ulTimeout, &resp) != 0 || !msg)
        return SMSA_RC_EXCHANGE;
    uint16_t rc = 0;
    try {
        // Whole segments only: a tail shorter than a segment is never read.
        const std::size_t whole = cb / kSegment * kSegment;
        const auto *b = static_cast<const unsigned char *>(msg);
        reply.bytes.assign(b, b + whole);
    } catch (...) {
        rc = SMSA_RC_NO_MEMORY;
    }
    if (rc == 0 && reply.Segments() == 0)
        rc = SMSA_RC_EXCHANGE;
    // A failed free does not spoil the reply already copied. It is noted apart from the result, so
    // the caller can decide which of the two to return.
    if (w.freeMsg(s.pIso, msg) != 0 && pfFreeFailed)
        *pfFreeFailed = true;
    return rc;
}

uint16_t RunExchange(SMSSESSION &s, const Exchange &x, RCSTRUCT *pRC)
{
    // One order and its reply, with the session lock held from before the send until take has
    // finished. Two threads on one session therefore never receive each other's replies. Whatever
    // pack and take do happens inside that lock, so they must not start another exchange on the
    // same session.
    const Form form = FormOf(s);
    const char *word = OpWord(x.op);
    uint16_t rc = 0;
    // The authority bits from the log-on decide this without the lock and without any traffic to
    // the server.
    if (x.fChange && !(s.ulAuthority & kAuthorityChange)) {
        rc = SMSA_RC_NOT_AUTHORISED;
    } else if (DosRequestMutexSem(s.hmtx, s.ulTimeout) != NO_ERROR) {
        // The caller chooses the code for a lock not obtained within the session's timeout, as it
        // does for a failed allocation of the order.
        rc = x.rcNoLock;
    } else {
        std::vector<unsigned char> order;
        if (!s.pIso) {
            // Logged off while this exchange waited for the lock.
            rc = SMSA_RC_NO_SESSION;
        } else {
            try {
                // Zeroed, so fields that pack does not set go out as 0 or empty text. Three
                // segments make 7860 bytes.
                order.assign(x.segments * kSegment, 0);
            } catch (...) {
                rc = x.rcNoOrder;
            }
        }
        if (rc == 0) {
            // The header goes into segment 0 before pack runs, so pack can rely on it; a code
            // other than 0 from pack keeps the order from being sent.
            At(order, 0, form).PutHeader(x.op, x.entity);
            if (x.pack)
                rc = x.pack(order, form);
        }
        if (rc == 0)
            rc = SendOrder(s, order);
        bool fFreeFailed = false;
        if (rc == 0) {
            Reply reply;
            rc = ReceiveReply(s, x.fNoTimeLimit ? kNoTimeLimit : s.ulTimeout, reply, &fFreeFailed);
            if (rc != 0) {
                std::string response = std::string(word) + " RESPONSE";
                Report(rc, response.c_str(), rc);
            } else {
                // Without a take step the server's code is the result. With one, take decides, and
                // it runs even when the server's code is not 0, so it has to read that code
                // itself.
                rc = reply.At(0, form).U16(field::kResult);
                if (pRC)
                    pRC->ulRC = rc;
                if (x.take)
                    rc = x.take(s, reply, form);
            }
        }
        // An earlier error wins: the failed free is then only reported. It becomes the result only
        // when everything else went well. The release of the lock below follows the same rule.
        if (fFreeFailed) {
            if (rc != 0)
                Report(SMSA_RC_EXCHANGE, word, rc);
            else
                rc = SMSA_RC_EXCHANGE;
        }
        if (DosReleaseMutexSem(s.hmtx) != NO_ERROR) {
            if (rc != 0)
                Report(SMSA_RC_NO_UNLOCK, word, rc);
            else
                rc = SMSA_RC_NO_UNLOCK;
        }
    }
    // A code for which InRange holds is not reported here; workers such as LbsSMSQueryEntityInfo
    // report their failures themselves.
    if (rc != 0 && !InRange(rc))
        Report(rc, word, rc);
    // Written again because take, the free or the release may have changed the code since the
    // server's result was stored.
    if (pRC)
        pRC->ulRC = rc;
    return rc;
}

// ---- The entry frame --------------------------------------------------------------

namespace {

SIMSESSION &DispatchSession()
{
    // The dispatcher's public record: the platform type and nothing else, so
    // that it does no library-session work for these calls.
    static SIMSESSION s = [] {
        SIMSESSION r{};
        // Copies the whole field from a literal of 4 bytes with its terminator, so the field must
        // not be larger than that.
        std::memcpy(r.pszPlatformType, "QX3", sizeof r.pszPlatformType);
        return r;
    }();
    return s;
}

bool Usable(const RCSTRUCT *pRC)
{
    // The pointer is tested for writing over the full record before Refuse or Store touches it; a
    // bad one costs the caller only the stored code, as the return value still carries it.
    return pRC && sCheckPointer(const_cast<RCSTRUCT *>(pRC), RCSTRUCT_SIZE, FM_PTR_WRITE) == 0;
}

constexpr USHORT kKeep9770 = 9770;

} // namespace

bool AsksAsync(const ASYNCCTLSTRUCT *pAsyncCtl)
{
    // The order matters: null, then readable, then the option bit. A record that fails the check
    // counts as synchronous.
    return pAsyncCtl &&
           sCheckPointer(const_cast<ASYNCCTLSTRUCT *>(pAsyncCtl), sizeof(ASYNCCTLSTRUCT), FM_PTR_DATA) == 0 &&
           (pAsyncCtl->fOptions & FM_OPT_ASYNC) != 0;
}

LONG Refuse(USHORT rc, RCSTRUCT *pRC)
{
    // Also clears the parameters, so a refused call leaves no old list pointer or count in the
    // caller's record. Store changes the code alone, for calls whose results must stay.
    if (Usable(pRC)) {
        pRC->ulRC = rc;
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
    return static_cast<LONG>(rc);
}

LONG Store(USHORT rc, RCSTRUCT *pRC)
{
    if (Usable(pRC))
        pRC->ulRC = rc;
    return static_cast<LONG>(rc);
}

LONG Dispatch(const char *pszWorker, ULONG ulFunction, Op op, PARMDESC *pDesc, ULONG cDesc, ASYNCCTLSTRUCT *pAsyncCtl,
              RCSTRUCT *pRC, bool fKeep9770)
{
    // A synchronous call without notification when the caller gave no record.
    ASYNCCTLSTRUCT substitute{};
    substitute.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    substitute.fOptions = FM_OPT_SYNC;
    ASYNCCTLSTRUCT *pCtl = pAsyncCtl ? pAsyncCtl : &substitute;
    // Decided before the call, so the answer does not depend on what the record holds once the
    // worker is running.
    const bool fAsync = AsksAsync(pCtl);
    const USHORT got = RunFtn(pszWorker, ulFunction, pDesc, cDesc, &DispatchSession(), pCtl, pRC);
    // The dispatcher's own codes are translated: a bad return record, four neighbouring codes for
    // a bad async record, and any other code outside the range, which is reported with its real
    // value. Code 9770 passes unchanged only for callers that set fKeep9770.
    USHORT rc = got;
    if (got == FM_RC_BAD_RCSTRUCT)
        rc = SMSA_RC_BAD_RCSTRUCT;
    else if (got >= FM_RC_BAD_ASYNCCTL && got <= FM_RC_BAD_ASYNCCTL + 3)
        rc = SMSA_RC_BAD_ASYNCCTL;
    else if (got != 0 && !InRange(got) && !(fKeep9770 && got == kKeep9770)) {
        Report(SMSA_RC_OUTSIDE_RANGE, OpWord(op), got);
        rc = SMSA_RC_OUTSIDE_RANGE;
    }
    // A call that runs on the dispatcher's thread writes its own code when it ends.
    if (fAsync && got == 0)
        return 0;
    // The record itself was found bad, so nothing is written to it.
    if (rc == SMSA_RC_BAD_RCSTRUCT)
        return static_cast<LONG>(rc);
    return Store(rc, pRC);
}

Name CopyName(const char *psz, bool fFold)
{
    Name n;
    if (!psz)
        return n;
    n.text = psz;
    // Marks a pointer that was given, even to an empty string; a null pointer returns above with
    // the mark unset, which keeps the two cases apart.
    n.fGiven = true;
    if (fFold)
        Fold(n.text.data());
    return n;
}

// ---- Lists ------------------------------------------------------------------------

namespace {

// The head of a list block: the number of records and their size.
struct ListHead {
    std::size_t count;
    std::size_t size;
};
// The head's size rounded up to the strictest alignment, so that the records behind it are aligned
// for any type. A head of 8 bytes with an alignment of 16 gives (8 + 15) / 16 * 16 = 16.
constexpr std::size_t kHead =
    (sizeof(ListHead) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

ListHead *HeadOf(const void *pList)
{
    // Valid only for a pointer that AllocList returned; one into the middle of a list would lead
    // to record bytes instead of the head.
    return reinterpret_cast<ListHead *>(static_cast<unsigned char *>(const_cast<void *>(pList)) - kHead);
}

} // namespace

void *AllocList(std::size_t count, std::size_t recordSize)
{
    // Head and records share one zeroed block. The zeros matter for management classes: a
    // transition pointer not yet filled is null, so a half-built list can be freed.
    auto *block = static_cast<unsigned char *>(std::calloc(1, kHead + count * recordSize));
    if (!block)
        return nullptr;
    auto *head = reinterpret_cast<ListHead *>(block);
    head->count = count;
    head->size = recordSize;
    return block + kHead;
}

std::size_t ListCount(const void *pList)
{
    return pList ? HeadOf(pList)->count : 0;
}

void FreeList(void *pList, uint32_t entity)
{
    if (!pList)
        return;
    ListHead *head = HeadOf(pList);
    // The record size is checked besides the type the caller names. A list of names freed as
    // management classes would otherwise have its text taken for pointers.
    if (entity == SMS_ENTITY_MGTCLASS && head->size == sizeof(SMSMGTCLASS)) {
        auto *classes = static_cast<SMSMGTCLASS *>(pList);
        for (std::size_t i = 0; i < head->count; ++i) {
            std::free(classes[i].pTransitions);
            classes[i].pTransitions = nullptr;
        }
    }
    // The block begins at its head, so this releases the records too.
    std::free(head);
}

} // namespace kqz::sms

// ---- Log-on and log-off ----------------------------------------------------------

namespace {

using namespace kqz::sms;

// The server kind from the isolator's list: the last entry with the server's name
// and the other kind's type decides.
bool ServerIsSwapped(const void *pList, ULONG count, const char *pszServer)
{
    const auto *entries = static_cast<const unsigned char *>(pList);
    // An entry of the same name but another type does not end the search: one entry that matches
    // in both name and type is enough. With a count of 0 the loop is not entered and the server
    // counts as ordinary.
    for (ULONG i = count; i-- > 0;) {
        ISOSERVERENTRY e;
        // Copied out so that the list need not be aligned for the structure.
        std::memcpy(&e, entries + i * sizeof e, sizeof e);
        if (std::memcmp(e.szType, kSwappedType, sizeof e.szType) == 0 &&
            strncasecmp(e.szName, pszServer, sizeof e.szName) == 0)
            return true;
    }
    return false;
}

// The log-on order: 0 with the authority bits, the server's code, or 9953.
uint16_t LogonExchange(SMSSESSION &s, const char *pszUser, const char *pszPassword)
{
    // Does not use RunExchange, which needs the session's lock: that lock is created only after a
    // successful log-on. Until then the session is not registered, so no other thread can reach
    // it.
    const Form form = FormOf(s);
    std::vector<unsigned char> order(kSegment, 0);
    Segment o = At(order, 0, form);
    o.PutHeader(Op::kLogon, SMS_ENTITY_LOGON);
    o.PutText(field::kLogUser, pszUser, kLogonUserMost);
    o.PutText(field::kLogPassword, pszPassword, kLogonPasswordMost);
    uint16_t rc = SendOrder(s, order);
    // No copy of the password stays behind.
    std::memset(order.data() + field::kLogPassword.offset, 0, Size(field::kLogPassword));
    if (rc != 0)
        return rc;
    Reply reply;
    bool fFreeFailed = false;
    rc = ReceiveReply(s, kLogonWait, reply, &fFreeFailed);
    if (rc == 0) {
        rc = reply.At(0, form).U16(field::kResult);
        if (rc == 0)
            s.ulAuthority = reply.At(0, form).U32(field::kLogonResult);
    }
    // Overrides even a successful log-on; the caller then tears the session down, so authority
    // bits already stored have no effect.
    if (fFreeFailed)
        rc = SMSA_RC_EXCHANGE;
    return rc;
}

// A folded copy of a text of at most most characters.
std::string Folded(const char *psz, std::size_t most)
{
    // Null becomes an empty string, and a longer text is cut without an error. The caller has to
    // test for null itself where that matters, as the log-on does for the user.
    std::string t(psz ? psz : "");
    if (t.size() > most)
        t.resize(most);
    Fold(t.data());
    return t;
}

constexpr std::size_t kServerMost = ISO_NAME_LEN - 1 - 5; // leaves room for "ADMIN"

} // namespace

extern "C" KQZAPI LONG Qx3SMSLogonDAZE(const char *pszUserId, const char *pszPassword, const char *pszServer,
                                       SMSSESSION **phSession, RCSTRUCT *pRC)
{
    const Wire &w = TheWire();
    std::string user = Folded(pszUserId, kLogonUserMost);
    std::string password = Folded(pszPassword, kLogonPasswordMost);
    const std::string server = Folded(pszServer, kServerMost);
    const std::string endpoint = server + kEndpointSuffix;

    // One level word for every registration: problem reporting keeps reading it.
    static ULONG word = 1;
    (void)UtlPrbStrt(kComponent, &word);
    uint16_t rc = 0;
    ISOCONNECTION *conn = nullptr;
    ISOSESSION *iso = nullptr;
    bool fSwapped = false;
    // Each failure in this chain undoes what the steps before it opened, in reverse order, so
    // after it no connection is left for the clean-up further down, which runs only when all three
    // steps succeeded.
    if (!pszUserId) {
        rc = SMSA_RC_NO_USER;
    } else if (w.connect(user.c_str(), &conn) != 0) {
        rc = SMSA_RC_ISOLATOR;
    } else if (w.initClient(endpoint.c_str(), conn, &iso) != 0) {
        (void)w.disconnect(conn);
        rc = SMSA_RC_ISOLATOR;
    } else {
        ULONG count = 0;
        void *list = nullptr;
        if (w.listServers(conn, &count, &list) != NO_ERROR) {
            (void)w.endClient(conn, iso);
            (void)w.disconnect(conn);
            rc = SMSA_RC_ISOLATOR;
        } else {
            fSwapped = ServerIsSwapped(list, count, server.c_str());
            // The list comes from the isolator but is freed here; only the answer taken from it is
            // kept.
            std::free(list);
        }
    }

    std::shared_ptr<SMSSESSION> s;
    if (rc == 0) {
        try {
            s = std::make_shared<SMSSESSION>();
        } catch (...) {
            rc = SMSA_RC_NO_MEMORY;
        }
        bool fClose = rc != 0;
        if (s) {
            s->pConn = conn;
            s->pIso = iso;
            // Has to be set before LogonExchange, which builds the order in the form of the
            // server's kind.
            s->fSwapped = fSwapped ? 1 : 0;
            rc = LogonExchange(*s, user.c_str(), password.c_str());
            // Created only once the server has accepted the user, so a refused log-on needs no
            // semaphore.
            if (rc == 0 && DosCreateMutexSem(nullptr, &s->hmtx, DC_SEM_SHARED, 0) != NO_ERROR)
                rc = SMSA_RC_LOCK_CREATE;
            if (rc == 0) {
                s->pReportWord = &word;
                s->ulTimeout = TimeoutFromEnvironment();
                // Registered last: from here on other threads can find the session, and its lock
                // and timeout must already be set.
                if (!RegisterSession(s))
                    rc = SMSA_RC_NO_MEMORY;
            }
            fClose = rc != 0;
        }
        if (fClose) {
            if (s && s->hmtx)
                (void)DosCloseMutexSem(s->hmtx);
            // The connection is still known from the local pointers, so it can be ended after the
            // session object is gone.
            s.reset();
            if (w.endClient(conn, iso) != 0)
                rc = SMSA_RC_EXCHANGE;
            else if (const uint16_t d = w.disconnect(conn); d != 0)
                rc = d;
        }
    }
    std::fill(password.begin(), password.end(), '\0');
    // Written on success only; after a failure the caller's handle variable keeps its old value.
    if (rc == 0 && phSession)
        *phSession = s.get();
    // Ends the problem reporting started above, after the last report. A successful log-on leaves
    // it running until the log-off.
    if (rc != 0) {
        Report(rc, OpWord(Op::kLogon), rc);
        (void)UtlPrbStop();
    }
    return Store(rc, pRC);
}

extern "C" KQZAPI LONG Qx3SMSLogoffDAZE(SMSSESSION *hSession, RCSTRUCT *pRC)
{
    const char *word = "LOGOFF";
    // Taken out of the registry first, so new calls no longer find the session while this one
    // waits for an exchange still running.
    SessionRef s = UnregisterSession(hSession);
    if (!s) {
        Report(SMSA_RC_NO_SESSION, word, SMSA_RC_NO_SESSION);
        return Store(SMSA_RC_NO_SESSION, pRC);
    }
    // Another thread's exchange may still be reading the connection: it is ended after that
    // exchange, never under it. A lock already gone cannot be held by anyone.
    const bool fLocked = DosRequestMutexSem(s->hmtx, SEM_INDEFINITE_WAIT) == NO_ERROR;
    // A failure does not stop the log-off: every step below is still tried and reported, and the
    // last failure gives the code returned.
    const Wire &w = TheWire();
    uint16_t rc = 0;
    if (w.endClient(s->pConn, s->pIso) != 0) {
        rc = SMSA_RC_ISOLATOR;
        Report(rc, word, rc);
    }
    if (w.disconnect(s->pConn) != 0) {
        rc = SMSA_RC_ISOLATOR;
        Report(rc, word, rc);
    }
    s->pConn = nullptr;
    // Cleared while the lock is held. An exchange that was waiting for the lock sees the null and
    // ends with SMSA_RC_NO_SESSION instead of using a closed connection.
    s->pIso = nullptr;
    if (fLocked)
        (void)DosReleaseMutexSem(s->hmtx);
    if (DosCloseMutexSem(s->hmtx) != NO_ERROR) {
        rc = SMSA_RC_LOCK_CLOSE;
        Report(rc, word, rc);
    }
    // Drops this reference only; a worker still holding one keeps the object alive until it
    // returns.
    s.reset();
    (void)UtlPrbStop();
    return Store(rc, pRC);
}
