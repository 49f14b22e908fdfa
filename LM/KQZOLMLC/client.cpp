// Sessions with a list manager server, list records and element retrieval.
//
// A session is one isolator connection and one isolator session to the
// server; its requests are answered in turn, so a per-session mutex keeps
// threads of the caller from mixing their exchanges. Sessions and list
// records are checked against the live ones before use: a stale or foreign
// pointer gets a code, never a crash.
#include "kqzlm.h"
#include "lmref.h"
#include "lmproto.h"
#include "lmwire.h"

#include "kqzcmn.h"
#include "kqzli.h"
#include "kqz/dos_proc.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

constexpr ULONG kOpenWaitMs = 10000;   // the server may still be registering
constexpr ULONG kAnswerWaitMs = 60000; // a server answers every request
// Shorter than the wait for an answer, so a thread queued behind a slow exchange can get
// LM_RC_NO_MUTEX while that exchange is still running.
constexpr auto kMutexWait = std::chrono::seconds(30);

// What stands behind a caller's LSTSESSION pointer. The address of pub is both the caller's handle
// and the key in g_sessions, so a Session must not move once it is published. mu serialises the
// exchanges, and ref is the number that list records carry as ulSession.
struct Session {
    LSTSESSION pub{};
    LSTLIST catalogue{};
    ISOCONNECTION *conn = nullptr;
    ISOSESSION *ses = nullptr;
    uint32_t ref = 0;
    std::timed_mutex mu;
};

// An open list. owner is a plain pointer; it stays good because LstDisconnectListMgr removes a
// session and its lists from the maps under one hold of g_mu.
struct List {
    LSTLIST pub{};
    Session *owner = nullptr;
    uint32_t ref = 0;
};

// Guards both maps. It is not held across an exchange, so a slow server blocks the users of its
// own session but not the lookups of others.
std::mutex g_mu;
std::map<const LSTSESSION *, std::shared_ptr<Session>> g_sessions;
std::map<const LSTLIST *, std::unique_ptr<List>> g_lists;

// The caller holds g_mu; the copy keeps the session alive through an exchange.
std::shared_ptr<Session> FindSession(const LSTSESSION *p)
{
    // The lookup compares addresses only and does not dereference p, which is why a stale pointer
    // can be passed in.
    auto it = g_sessions.find(p);
    return it == g_sessions.end() ? nullptr : it->second;
}

// The session is ended before the connection because ending it needs the connection. Both pointers
// are cleared, so a half-built Session can be passed and a repeated call does nothing.
void EndIsolator(Session &s)
{
    if (s.ses)
        IsoEndClient(s.conn, s.ses);
    if (s.conn)
        IsoDisconnect(s.conn);
    s.ses = nullptr;
    s.conn = nullptr;
}

// One request and its answer. The caller holds the session's mutex.
APIRET Exchange(Session &s, ULONG code, const void *fields, ULONG cb, void **ppAnswer, ULONG *pcbAnswer)
{
    // Limits a request to the largest data plus 4096 bytes; anything larger is refused before a
    // message is allocated.
    if (cb > LM_MAX_DATA + 4096u)
        return LM_RC_BAD_NAME;
    const ULONG total = sizeof(ISOMSGHDR) + cb;
    auto *msg = static_cast<unsigned char *>(IsoAllocMsg(s.ses, code, total));
    if (!msg)
        return LM_RC_NO_MEMORY;
    if (cb)
        std::memcpy(msg + sizeof(ISOMSGHDR), fields, cb);
    // If sending fails the message still belongs to this side and is freed here; after a
    // successful send it is not touched again.
    if (IsoSend(s.ses, 0, total, msg, ISO_SEND_WHOLE) != NO_ERROR) {
        IsoFreeMsg(s.ses, msg);
        return LM_RC_EXCHANGE;
    }
    void *reply = nullptr;
    ULONG cbReply = 0;
    if (IsoReceive(s.ses, kAnswerWaitMs, &reply, &cbReply, nullptr) != NO_ERROR)
        return LM_RC_EXCHANGE;
    const auto *hdr = static_cast<const ISOMSGHDR *>(reply);
    APIRET rc = LM_RC_EXCHANGE;
    // A reply counts only if it has room for the header and the 4-byte result and carries the code
    // of the request. Anything else leaves rc at LM_RC_EXCHANGE.
    if (cbReply >= sizeof(ISOMSGHDR) + 4 && hdr->usCode == code) {
        kqz::lm::wire::Reader r(static_cast<const unsigned char *>(reply) + sizeof(ISOMSGHDR),
                                cbReply - sizeof(ISOMSGHDR));
        uint32_t result = 0;
        // Cannot run short, since the length test above included these four bytes.
        r.U32(result);
        rc = result;
        // The caller gets a malloc'ed copy of what follows the result, because the reply itself
        // goes back to the isolator below. The copy is made whatever the result says; Request
        // discards it again on an error.
        if (ppAnswer) {
            const ULONG rest = cbReply - sizeof(ISOMSGHDR) - 4;
            // malloc(0) may return null, which would look like a lack of memory; an answer without
            // a body therefore still gets a one-byte block.
            void *copy = std::malloc(rest ? rest : 1);
            if (!copy) {
                rc = LM_RC_NO_MEMORY;
            } else {
                std::memcpy(copy, static_cast<const unsigned char *>(reply) + sizeof(ISOMSGHDR) + 4, rest);
                *ppAnswer = copy;
                if (pcbAnswer)
                    *pcbAnswer = rest;
            }
        }
    }
    IsoFreeMsg(s.ses, reply);
    return rc;
}

// Finds the session, waits for its turn and exchanges. The outputs are cleared first, and the
// caller owns an answer block only when the code is NO_ERROR.
APIRET Request(LSTSESSION *pSession, ULONG code, const void *fields, ULONG cb, void **ppAnswer, ULONG *pcbAnswer)
{
    if (ppAnswer)
        *ppAnswer = nullptr;
    if (pcbAnswer)
        *pcbAnswer = 0;
    std::shared_ptr<Session> s;
    {
        // g_mu covers just the lookup. The shared pointer then keeps the Session in memory even if
        // another thread takes it out of the map while this one waits.
        std::lock_guard<std::mutex> lk(g_mu);
        s = FindSession(pSession);
    }
    if (!s)
        return LM_RC_INVALID_LIST;
    std::unique_lock<std::timed_mutex> lk(s->mu, std::defer_lock);
    if (!lk.try_lock_for(kMutexWait))
        return LM_RC_NO_MUTEX;
    APIRET rc = Exchange(*s, code, fields, cb, ppAnswer, pcbAnswer);
    // The server may send a body along with an error result; it is freed here so that callers such
    // as LstRetrieveElement can return on an error without cleaning up.
    if (rc != NO_ERROR && ppAnswer && *ppAnswer) {
        std::free(*ppAnswer);
        *ppAnswer = nullptr;
        if (pcbAnswer)
            *pcbAnswer = 0;
    }
    return rc;
}

// Connects under a random name and draws a new one while the name is already taken, 20 times at
// most. Any other result, good or bad, ends the loop at once. rc starts as ISO_RC_NAME_TAKEN only
// to let the first attempt run.
APIRET ConnectIsolator(ISOCONNECTION **ppConn)
{
    APIRET rc = ISO_RC_NAME_TAKEN;
    for (int i = 0; i < 20 && rc == ISO_RC_NAME_TAKEN; ++i) {
        char letters[17] = {};
        CmnGenerateRandomString(letters, sizeof letters);
        std::string name = std::string("KQZOLMLC.") + letters;
        rc = IsoConnect(name.c_str(), ppConn);
    }
    return rc;
}

} // namespace

extern "C" {

// Builds the session in stages: isolator connection, isolator session, logon, and only then the
// entry in g_sessions. Until that entry exists no other thread can reach the Session, so the logon
// exchange runs without its mutex. Each later stage undoes the earlier ones when it fails.
KQZAPI APIRET LstConnectListMgr(const char *pszServer, const char *pszConnName, const char *, ULONG ulValue,
                                LSTSESSION **ppSession)
{
    if (!ppSession)
        return LM_RC_NULL_ARG;
    *ppSession = nullptr;
    std::string_view server = pszServer ? std::string_view(pszServer) : std::string_view(LM_DEFAULT_SERVER);
    // The limit of ISO_NAME_LEN - 1 keeps the last byte of srv below free for the terminating
    // zero.
    if (!pszConnName || !kqz::lm::wire::NameOk(pszConnName, LM_MAX_LOGON) ||
        !kqz::lm::wire::NameOk(server, ISO_NAME_LEN - 1))
        return LM_RC_BAD_NAME;
    std::shared_ptr<Session> s;
    try {
        s = std::make_shared<Session>();
    } catch (const std::bad_alloc &) {
        return LM_RC_NO_MEMORY;
    }
    std::string name = kqz::AsciiUpper(pszConnName);
    std::memcpy(s->pub.achName, name.data(), name.size());
    s->pub.ulOne = 1;
    s->pub.ulValue = ulValue;
    s->pub.chZero = '0';
    if (ConnectIsolator(&s->conn) != NO_ERROR)
        return LM_RC_EXCHANGE;
    char srv[ISO_NAME_LEN] = {};
    std::memcpy(srv, server.data(), server.size());
    if (IsoInitClient2(s->conn, srv, nullptr, 1, 0, 0, &s->ses, ISO_PRIORITY_NONE, kOpenWaitMs) != NO_ERROR) {
        // Makes EndIsolator close the connection only, whatever the failed call may have stored in
        // the session pointer.
        s->ses = nullptr;
        EndIsolator(*s);
        return LM_RC_EXCHANGE;
    }
    kqz::lm::proto::Request logon;
    logon.code = kqz::lm::proto::kLogon;
    logon.name = name;
    logon.value = ulValue;
    const kqz::lm::wire::Writer w = kqz::lm::proto::EncodeRequest(logon);
    APIRET rc = Exchange(*s, logon.code, w.Bytes().data(), static_cast<ULONG>(w.Bytes().size()), nullptr, nullptr);
    if (rc != NO_ERROR) {
        EndIsolator(*s);
        return rc;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    // The session gets its number first because the catalogue record stores it. Both are
    // registered as not owned: they are members of the Session, and ref::Drop must not pass them
    // to free.
    s->ref = kqz::lm::ref::Add(&s->pub, false);
    s->catalogue.ulSession = s->ref;
    s->pub.ulList = kqz::lm::ref::Add(&s->catalogue, false);
    LSTSESSION *out = &s->pub;
    try {
        g_sessions[out] = s;
    } catch (const std::bad_alloc &) {
        // The map could not take the session, so both numbers are given back and the isolator side
        // is closed before the Session goes away with s.
        kqz::lm::ref::Drop(s->pub.ulList);
        kqz::lm::ref::Drop(s->ref);
        EndIsolator(*s);
        return LM_RC_NO_MEMORY;
    }
    *ppSession = out;
    return NO_ERROR;
}

// Takes the session out of the maps first and only then logs off, so requests that start from now
// on find nothing and get LM_RC_INVALID_LIST. A null session is accepted as already disconnected.
KQZAPI APIRET LstDisconnectListMgr(LSTSESSION *pSession)
{
    if (!pSession)
        return NO_ERROR;
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_sessions.find(pSession);
        if (it == g_sessions.end())
            return LM_RC_INVALID_LIST;
        s = std::move(it->second);
        g_sessions.erase(it);
        for (auto lit = g_lists.begin(); lit != g_lists.end();) {
            // Lists of this session go in the same locked step because their owner pointer would
            // otherwise outlive the Session. erase returns the next position, so the loop advances
            // by itself only for lists that stay.
            if (lit->second->owner == s.get()) {
                kqz::lm::ref::Drop(lit->second->ref);
                lit = g_lists.erase(lit);
            } else {
                ++lit;
            }
        }
    }
    // A thread still inside an exchange finishes first.
    std::unique_lock<std::timed_mutex> lk(s->mu, std::defer_lock);
    if (!lk.try_lock_for(kMutexWait))
        return LM_RC_NO_MUTEX;
    // The result of the logoff is ignored, since the isolator session is closed in either case.
    Exchange(*s, kqz::lm::proto::kLogoff, nullptr, 0, nullptr, nullptr);
    EndIsolator(*s);
    kqz::lm::ref::Drop(s->pub.ulList);
    kqz::lm::ref::Drop(s->ref);
    lk.unlock();
    return NO_ERROR;
}

// Creates a local record only; the server is not asked, so success does not show that the list
// exists. The name is stored upper-cased, and the record stays until LstCloseList or the end of
// its session.
KQZAPI APIRET LstOpenList(LSTSESSION *pSession, const char *pszList, LSTLIST **ppList)
{
    if (!ppList)
        return LM_RC_NULL_ELEMENT;
    *ppList = nullptr;
    if (!pszList || !kqz::lm::wire::NameOk(pszList, LM_MAX_LIST))
        return LM_RC_BAD_NAME;
    // Held to the end, so the session cannot be disconnected between its lookup and the moment the
    // new list records it as owner.
    std::lock_guard<std::mutex> lk(g_mu);
    std::shared_ptr<Session> s = FindSession(pSession);
    if (!s)
        return LM_RC_INVALID_LIST;
    auto l = std::unique_ptr<List>(new (std::nothrow) List());
    if (!l)
        return LM_RC_NO_MEMORY;
    std::string name = kqz::AsciiUpper(pszList);
    std::memcpy(l->pub.szName, name.data(), name.size());
    l->pub.ulSession = s->ref;
    l->owner = s.get();
    l->ref = kqz::lm::ref::Add(&l->pub, false);
    if (!l->ref)
        return LM_RC_NO_MEMORY;
    // The address is taken before the move because l is empty afterwards; the List itself stays
    // where it is, only its ownership passes to the map.
    LSTLIST *out = &l->pub;
    try {
        g_lists[out] = std::move(l);
    } catch (const std::bad_alloc &) {
        return LM_RC_NO_MEMORY;
    }
    *ppList = out;
    return NO_ERROR;
}

// Forgets the local record without telling the server. Elements retrieved through the list stay
// usable, but the number in their ulList then resolves to nothing.
KQZAPI APIRET LstCloseList(LSTLIST *pList)
{
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_lists.find(pList);
    if (!pList || it == g_lists.end())
        return LM_RC_INVALID_LIST;
    kqz::lm::ref::Drop(it->second->ref);
    g_lists.erase(it);
    return NO_ERROR;
}

// Fetches one element by key and returns it as a handle with its own copy of the data. The list is
// checked before ppElement, so an invalid list is reported first and leaves ppElement untouched.
// LstLCFreeElement releases the handle and its data together.
KQZAPI APIRET LstRetrieveElement(LSTLIST *pList, ULONG, const char *pszKey, ULONG ulOption, ULONG, ULONG,
                                 LSTELEMHANDLE **ppElement)
{
    LSTSESSION *session = nullptr;
    uint32_t listRef = 0;
    std::string listName;
    {
        // Copies what the request needs while the maps are locked, then lets go before the
        // exchange. session is used afterwards only as a lookup key in Request, so a disconnect in
        // between gives LM_RC_INVALID_LIST.
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_lists.find(pList);
        if (!pList || it == g_lists.end())
            return LM_RC_INVALID_LIST;
        session = &it->second->owner->pub;
        listRef = it->second->ref;
        listName = it->second->pub.szName;
    }
    if (!ppElement)
        return LM_RC_NULL_ELEMENT;
    *ppElement = nullptr;
    if (!pszKey || !kqz::lm::wire::NameOk(pszKey, LM_MAX_KEY))
        return LM_RC_BAD_NAME;
    if (ulOption != LM_OPT_RETRIEVE && ulOption != LM_OPT_RETRIEVE8)
        return LM_RC_BAD_OPTION;
    std::string key = kqz::AsciiUpper(pszKey);
    kqz::lm::proto::Request retrieve;
    retrieve.code = ulOption == LM_OPT_RETRIEVE8 ? kqz::lm::proto::kRetrieve8 : kqz::lm::proto::kRetrieve;
    retrieve.list = listName;
    retrieve.key = key;
    const kqz::lm::wire::Writer w = kqz::lm::proto::EncodeRequest(retrieve);
    void *answer = nullptr;
    ULONG cbAnswer = 0;
    APIRET rc =
        Request(session, retrieve.code, w.Bytes().data(), static_cast<ULONG>(w.Bytes().size()), &answer, &cbAnswer);
    if (rc != NO_ERROR)
        return rc;
    // data will point into the answer, so the answer can be freed only after the copy into
    // storage.
    kqz::lm::wire::Reader r(answer, cbAnswer);
    const unsigned char *data = nullptr;
    uint32_t cbData = 0;
    if (!r.Data(data, cbData)) {
        std::free(answer);
        return LM_RC_EXCHANGE;
    }
    auto *e = static_cast<LSTELEMHANDLE *>(std::calloc(1, sizeof(LSTELEMHANDLE)));
    void *storage = std::malloc(cbData ? cbData : 1);
    // Registered as owned: from here on the reference table frees the block when its number is
    // dropped.
    uint32_t ref = storage ? kqz::lm::ref::Add(storage, true) : 0;
    if (!e || !ref) {
        std::free(e);
        // Exactly one of the two may release storage. With a number, Drop frees the block through
        // the table; without one the table never took it, and it is freed directly.
        if (ref)
            kqz::lm::ref::Drop(ref);
        else
            std::free(storage);
        std::free(answer);
        return LM_RC_NO_MEMORY;
    }
    if (cbData)
        std::memcpy(storage, data, cbData);
    std::free(answer);
    e->ulOwner = DosQueryPid();
    e->ulWord12 = 1;
    e->ulState = 1;
    e->ulList = listRef;
    e->bStoreType = 1;
    e->ulStorage = ref;
    e->ulLength = cbData;
    // The handle came from calloc, so a shorter key is followed by zeros. A key of full length
    // need not be, which is why LstQueryElementKey bounds its read.
    std::memcpy(e->szKey, key.data(), key.size());
    e->ulLocal = 0;
    // Without this entry LstLCFreeElement would refuse the handle.
    kqz::lm::ref::Track(e);
    *ppElement = e;
    return NO_ERROR;
}

// The exported way to Request, used by the configuration functions for their own request codes. A
// null pFields is allowed when cbFields is 0. The caller frees the answer with free.
KQZAPI APIRET LstLCRequest(LSTSESSION *pSession, ULONG ulCode, const void *pFields, ULONG cbFields, void **ppAnswer,
                           ULONG *pcbAnswer)
{
    if (cbFields && !pFields)
        return LM_RC_NULL_ARG;
    return Request(pSession, ulCode, pFields, cbFields, ppAnswer, pcbAnswer);
}

} // extern "C"
