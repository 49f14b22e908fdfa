// The storage-management session: its record, the registry of live
// sessions, the way to the isolator, the exchange that every worker runs
// (lock, one order out, one reply back) and the frame of the entries that go
// through the dispatcher.
#ifndef KQZ_SMSSESSION_H
#define KQZ_SMSSESSION_H

#include "smsorder.h"

#include "kqzfmcore.h"
#include "kqzsms.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The workers, bound to their call names for the dispatcher.
extern "C" {
KQZAPI USHORT LbsSMSUpdateEntity(void *pBlock);
KQZAPI USHORT LbsSMSDeleteEntity(void *pBlock);
KQZAPI USHORT LbsSMSCreateEntity(void *pBlock);
KQZAPI USHORT LbsSMSAssociateEntity(void *pBlock);
KQZAPI USHORT LbsSMSDisAssociateEntity(void *pBlock);
KQZAPI USHORT LbsSMSQueryEntityInfo(void *pBlock);
KQZAPI USHORT LbsSMSQueryAssociatedEntity(void *pBlock);
KQZAPI USHORT LbsSMSValidateEntities(void *pBlock);
}

struct SMSSESSION {
    HMTX hmtx = 0;                  // serialises the session's exchanges
    ISOCONNECTION *pConn = nullptr; // the isolator connection
    ISOSESSION *pIso = nullptr;     // the client session to "<server>ADMIN"
    ULONG *pReportWord = nullptr;   // the problem-reporting registration's level word
    ULONG ulAuthority = 0;          // from the log-on reply; bit 0 allows changes
    ULONG ulTimeout = 0;            // ms a worker waits for its lock and its reply
    ULONG fSwapped = 0;             // the server keeps the other byte order
};

namespace kqz::sms {

// The isolator calls the interface makes; tests put a server of their own here.
struct Wire {
    uint16_t (*connect)(const char *pszClient, ISOCONNECTION **ppConn);
    uint16_t (*disconnect)(ISOCONNECTION *pConn);
    uint16_t (*initClient)(const char *pszServer, ISOCONNECTION *pConn, ISOSESSION **ppSession);
    uint16_t (*endClient)(ISOCONNECTION *pConn, ISOSESSION *pSession);
    APIRET (*listServers)(ISOCONNECTION *pConn, ULONG *pulCount, void **ppList);
    void *(*allocMsg)(HISO h, ULONG cb);
    uint16_t (*freeMsg)(HISO h, void *pMsg);
    uint16_t (*send)(HISO h, void *pMsg, ULONG cb, ULONG flSend);
    uint16_t (*receive)(HISO h, void **ppMsg, ULONG *pcb, ULONG ulTimeout, HISO *phResp);
};
const Wire &TheWire();
// Null puts the isolator back.
void SetWire(const Wire *pWire);

inline constexpr uint16_t kAuthorityChange = 1;
inline constexpr ULONG kLogonWait = 600000;
inline constexpr ULONG kMinTimeout = 30000;
inline constexpr ULONG kNoTimeLimit = 0xFFFFFFFFu;

// The reply time-out that LBS_SMS_TIMEOUT gives.
ULONG TimeoutFromEnvironment();

// A use of a live session; empty for a handle that is not one.
using SessionRef = std::shared_ptr<SMSSESSION>;
SessionRef FindSession(const SMSSESSION *h);
// The session of a worker's block; for none, 9966 is stored in the RCSTRUCT.
SessionRef WorkerSession(const SMSSESSION *h, RCSTRUCT *pRC);
// Registers a new session record; false when there is no memory.
bool RegisterSession(const std::shared_ptr<SMSSESSION> &s);
// Takes the handle out of the registry: the record goes with its last use.
SessionRef UnregisterSession(const SMSSESSION *h);
// The number of live sessions (for leak checks).
std::size_t LiveSessions();

inline Form FormOf(const SMSSESSION &s)
{
    return Form{s.fSwapped != 0, s.pIso};
}

// Reports a failure to problem reporting with the operation's word.
void Report(ULONG ulCode, const char *pszWord, ULONG ulUnderlying);
inline bool InRange(ULONG rc)
{
    return rc >= SMSA_RC_FIRST && rc <= SMSA_RC_LAST;
}

// One reply message, copied out of the isolator's.
struct Reply {
    std::vector<unsigned char> bytes;
    std::size_t Segments() const { return bytes.size() / kSegment; }
    Segment At(std::size_t i, const Form &form) { return Segment(bytes.data() + i * kSegment, form); }
};

// Sends the order whole and receives one reply of at least one segment: 0 or 9953. The
// isolator's messages are freed here; a failure to free the reply sets *pfFreeFailed.
uint16_t SendOrder(SMSSESSION &s, std::vector<unsigned char> &order);
uint16_t ReceiveReply(SMSSESSION &s, ULONG ulTimeout, Reply &reply, bool *pfFreeFailed);

// What a worker's exchange varies.
struct Exchange {
    Op op = Op::kQuery;
    uint32_t entity = 0;
    std::size_t segments = 1;
    bool fChange = false; // needs authority bit 0
    uint16_t rcNoLock = SMSA_RC_NO_LOCK;
    uint16_t rcNoOrder = SMSA_RC_EXCHANGE;
    bool fNoTimeLimit = false; // waits for the reply without a time limit
    // Packs the order (the header is already there): 0 or the code that skips the send.
    std::function<uint16_t(std::vector<unsigned char> &order, const Form &form)> pack;
    // Reads the reply (and any further messages) when its code was 0: 0 or a code.
    std::function<uint16_t(SMSSESSION &s, Reply &reply, const Form &form)> take;
};

// The worker's exchange under the session's lock; the result, also in ulRC.
uint16_t RunExchange(SMSSESSION &s, const Exchange &x, RCSTRUCT *pRC);

// The entry frame: the substitute asynchronous-control record, the dispatch and
// the mapping of the dispatcher's code. fKeep9770 lets 9770 through.
LONG Dispatch(const char *pszWorker, ULONG ulFunction, Op op, PARMDESC *pDesc, ULONG cDesc, ASYNCCTLSTRUCT *pAsyncCtl,
              RCSTRUCT *pRC, bool fKeep9770 = false);
// Whether the call was handed to a thread of the dispatcher (its worker then owns
// what the block points to).
bool AsksAsync(const ASYNCCTLSTRUCT *pAsyncCtl);

// An entry's refusal before the dispatch: the code into a usable RCSTRUCT.
LONG Refuse(USHORT rc, RCSTRUCT *pRC);
// Stores the code into a usable RCSTRUCT and returns it as the entry's LONG.
LONG Store(USHORT rc, RCSTRUCT *pRC);

// A folded copy of a name, or none for a null one.
struct Name {
    std::string text;
    bool fGiven = false;
    const char *c_str() const { return fGiven ? text.c_str() : nullptr; }
};
Name CopyName(const char *psz, bool fFold);

// Lists of the queries: one zero-filled block that remembers its count and type.
void *AllocList(std::size_t count, std::size_t recordSize);
std::size_t ListCount(const void *pList);
void FreeList(void *pList, uint32_t entity);

} // namespace kqz::sms

namespace kqz::api_desc {

// Descriptor 0: the argument block.
template <class B>
PARMDESC Block(B &b)
{
    return PARMDESC{static_cast<ULONG>(sizeof(B)), 0, 0, &b};
}
// A name: checks nothing, and travels with the block of an asynchronous call.
inline PARMDESC Name(const char **ppsz)
{
    return PARMDESC{0, 0, 1, ppsz};
}

} // namespace kqz::api_desc

#endif
