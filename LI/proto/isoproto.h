/*
 * The isolator program's control protocol (KQZOLIIS), private to the
 * isolator library (KQZOLIIA) and the isolator's own programs: no other
 * caller writes these records; they use the calls of kqzli.h.
 *
 * Queue: ISO_QUEUE_NAME, owned by the isolator.
 * Every control message is one Control record (host byte order: the isolator
 * and its clients share this machine). The isolator takes the sender's
 * process id from the kernel, never from the message, and accepts a request
 * on a connection only from the process that made it.
 *   20 connect     name = connection name, queue = the caller's private
 *                  queue (owned by the caller). Answer 27 on that queue:
 *                  rc (0, 9004 name taken), id = connection id, wsId.
 *   21 disconnect  id = connection id; answer 27. Ends its servers.
 *   22 register    id = connection id, name = server name, queue = the
 *                  server's queue (owned by the caller); answer 27 (9004 when
 *                  the name is registered).
 *   23 end server  id, name; answer 27.
 *   24 get net id  id, name; answer 27 with type, text1 (network id),
 *                  text2 (second parameter), or 9032.
 *   25 create net  id, name, type, text1, text2; answer 27 with
 *                  name = the entry's name, held by the connection until it
 *                  ends or deletes it (9004 for an entry that exists with
 *                  other fields, 9006 when the table holds its most entries
 *                  made at run time).
 *   29 delete net  id, name = an entry the connection holds; answer 27
 *                  (9032 for one it does not hold).
 *   26 terminate   the isolator answers nothing and ends.
 *   14 list        queue = the caller's queue; answer 27 with value = the
 *                  count, followed by that many ServerEntry records (below).
 *    4 session request, client to isolator: id = connection id, name =
 *                  server, queue = the session's reply queue (owned by the
 *                  caller), value = priority (9999 none), session = the
 *                  client's session id. The isolator forwards it to the
 *                  server's queue with pid = the client's process and
 *                  wsId = the client connection's workstation id, both its
 *                  own knowledge; a server accepts message 4 only from the
 *                  isolator or over a live session (a passed request).
 *                  Answers come on the reply queue as 28. From the isolator:
 *                  rc 0 with value 1 (forwarded to the server whose process
 *                  is pid, which answers), 9031 being started (re-send), 9032
 *                  unknown server, 9005 not reachable, or rc 0 with value 2
 *                  for a server on another machine: the isolator itself is
 *                  the partner (queue its queue for the session, id its
 *                  session id, conv and codePage the remote partner's
 *                  conversion settings). From the server: rc 0 (accepted;
 *                  queue = the server's queue, id = the server's session id)
 *                  or 9030 rejected. session names the client's session in
 *                  every answer. A request the isolator forwards for a client
 *                  on another machine names the isolator's process and queue,
 *                  the remote workstation id, and in conv and codePage the
 *                  conversion the server's session must do.
 *    6, 15         end of a client (15 deferred, value = the value), client
 *                  to server; the server answers 28 to an end (6) only.
 *    6             server to client: the server ended the session.
 * These records travel with the control bit of the queue request word, which
 * no message of a partner (IsoSend) carries: a partner's message of code 4, 6
 * or 15 is its message, never a session request or an end.
 * Session messages go straight between the partners' queues; the header's
 * response handle is the receiver's session id. Queue request word (Request
 * below): 0x100 + 1 (first piece, with the header) + 2 (more pieces follow)
 * + 4 (a control record of the isolator's, always one whole first piece);
 * a later piece has no header, so its word names the receiver's session in
 * its upper bits. Pieces of one send come in order from the session's
 * partner and are joined per session, never per process: every session with
 * another machine comes from the same isolator program. A later piece that
 * continues no message of its own session is dropped.
 * Workstation id: "KQZNET", ".", up to 8 letters or digits of the host name,
 * upper-cased (at most 17 characters); every connection of a machine has it.
 */
#ifndef KQZ_LI_ISOPROTO_H
#define KQZ_LI_ISOPROTO_H

#include "kqzli.h"

#include "kqz/dos_queue.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace kqz::li::proto {

// Codes of the control records (the message header's usCode).
enum Code : uint16_t {
    kSessionRequest = ISO_MSG_INITCLIENT,
    kEndClient = ISO_MSG_ENDCLIENT,
    kListServers = 14,
    kDeferredEnd = ISO_MSG_DEFENDCLIENT,
    kConnect = 20,
    kDisconnect = 21,
    kRegister = 22,
    kEndServer = 23,
    kGetNetId = 24,
    kCreateNet = 25,
    kTerminate = 26,
    kAnswer = 27,
    kSessionAnswer = 28,
    kDeleteNet = 29,
};

// The isolator's answer to a session request: what became of it (value).
// kHandedOn is no answer but a note from the server the request is with: it
// has handed the request on to the process ulPid, which answers it; the
// client watches that process from then on.
enum Forwarded : uint32_t { kToServer = 1, kRemotePartner = 2, kHandedOn = 3 };

// Queue request words: bit 8 marks the protocol's elements, bit 0 a first
// piece, bit 1 that more pieces follow, bit 2 a control record of the
// isolator's (the library's or the isolator program's own, never a partner's
// message); bits 9 to 31 name a later piece's session. A control record is
// always one whole first piece.
constexpr ULONG kRequestBase = 0x100u;
constexpr ULONG kRequestFirst = 1u;
constexpr ULONG kRequestMore = 2u;
constexpr ULONG kRequestControl = 4u;
constexpr ULONG kRequestWhole = kRequestBase | kRequestFirst;
constexpr ULONG kRequestControlWhole = kRequestWhole | kRequestControl;
constexpr unsigned kRequestSessionShift = 9;
constexpr ULONG kRequestFixedBits = 0x1F8u; // bits 3 to 8: only bit 8 is set
// Session ids stay at or below this, so that a later piece's word can name them.
constexpr uint32_t kMaxSessionId = 0xFFFFFFFFu >> kRequestSessionShift;

struct Request {
    bool first = false;
    bool more = false;
    uint32_t session = 0; // a later piece's: the receiver's session it continues
    bool control = false; // a control record (first and whole)
};

// The one encoder of a request word.
constexpr ULONG EncodeRequest(const Request &r)
{
    return kRequestBase | (r.first ? kRequestFirst : 0u) | (r.more ? kRequestMore : 0u) |
           (r.control && r.first && !r.more ? kRequestControl : 0u) |
           (r.first ? 0u : (r.session & kMaxSessionId) << kRequestSessionShift);
}

// The one decoder; false for a word that is not the protocol's (a first
// piece names no session in its word, and only a whole first piece is a
// control record).
constexpr bool DecodeRequest(ULONG w, Request &out)
{
    if ((w & kRequestFixedBits) != kRequestBase)
        return false;
    out.first = (w & kRequestFirst) != 0;
    out.more = (w & kRequestMore) != 0;
    out.control = (w & kRequestControl) != 0;
    out.session = w >> kRequestSessionShift;
    return (!out.first || out.session == 0) && (!out.control || (out.first && !out.more));
}

static_assert(EncodeRequest({true, false, 0}) == kRequestWhole, "a whole message is one first piece");
static_assert(EncodeRequest({true, false, 0, true}) == kRequestControlWhole, "a control record is one whole piece");

// The session id after id, within 1 to kMaxSessionId.
constexpr uint32_t NextSessionId(uint32_t id)
{
    return id >= kMaxSessionId ? 1 : id + 1;
}

constexpr size_t kQueueLen = 64;

#pragma pack(push, 1)
// The control record. Every text is NUL-terminated within its field once
// decoded.
struct Control {
    ISOMSGHDR hdr;
    uint32_t ulRc;
    uint32_t ulId;
    uint32_t ulSession;
    uint32_t ulValue;
    uint32_t ulPid;
    char szName[ISO_NAME_LEN];
    char szQueue[kQueueLen];
    char szWsId[ISO_WSID_LEN];
    char chType;
    char szText1[ISO_NETID_LEN];
    char szText2[ISO_NETPARM_LEN];
    uint32_t flConv; /* remote partners: the partner's conversion settings */
    uint32_t ulCodePage;
};
#pragma pack(pop)
static_assert(sizeof(Control) == 240, "a control record is 240 bytes");

// A fresh record of a code, its size set.
inline Control NewControl(uint16_t code)
{
    Control m{};
    m.hdr.ulSize = sizeof m;
    m.hdr.usCode = code;
    return m;
}

// The one decoder: a record of at least the control record's size, its texts
// cut to their fields. False for anything shorter.
inline bool DecodeControl(const void *p, size_t cb, Control &out)
{
    if (!p || cb < sizeof(Control))
        return false;
    std::memcpy(&out, p, sizeof out);
    out.szName[sizeof out.szName - 1] = '\0';
    out.szQueue[sizeof out.szQueue - 1] = '\0';
    out.szWsId[sizeof out.szWsId - 1] = '\0';
    out.szText1[sizeof out.szText1 - 1] = '\0';
    out.szText2[sizeof out.szText2 - 1] = '\0';
    return true;
}

// The code of a record, read without decoding it; 0 when it is too short.
inline uint16_t CodeOf(const void *p, size_t cb)
{
    if (!p || cb < sizeof(ISOMSGHDR))
        return 0;
    ISOMSGHDR h;
    std::memcpy(&h, p, sizeof h);
    return h.usCode;
}

// The one encoder: writes the record to a queue as one whole first piece.
// It is small, so the queue copies it.
inline APIRET SendControl(HQUEUE hq, Control m)
{
    m.hdr.ulSize = sizeof m;
    return DosWriteQueue(hq, kRequestControlWhole, sizeof m, &m, 0);
}

// Reaching a partner's queue to answer a session request (a client's reply
// queue, or the queue of the server that accepted). A queue that is gone, or
// that another process owns, has nobody waiting on it: that is final, as is
// a write whose reader has gone. What passes is the writer running short of
// descriptors or the system of socket buffers (a flood of sessions does
// that): such a step is tried again for a short while, since a client left
// unanswered waits out its whole bound.
inline constexpr int kAnswerTries = 10;
inline constexpr int kAnswerPauseMaxMs = 100; // the pause doubles from 1 ms up to this

inline bool Passing(APIRET rc)
{
    return rc == ERROR_QUE_NO_MEMORY;
}

template <class Step>
APIRET TryAnswerStep(Step step)
{
    APIRET rc = step();
    for (int i = 1, pause = 1; i < kAnswerTries && Passing(rc); ++i, pause = std::min(2 * pause, kAnswerPauseMaxMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        rc = step();
    }
    return rc;
}

// Opens the queue an answer names, when process owner owns it.
inline APIRET OpenPartnerQueue(const char *queue, PID owner, HQUEUE *phq)
{
    return TryAnswerStep([&] { return kqz::OpenOwnedQueue(queue, owner, phq); });
}

// Writes a control record to a partner's queue.
inline APIRET SendToPartner(HQUEUE hq, const Control &m)
{
    return TryAnswerStep([&] { return SendControl(hq, m); });
}

// Whether a step that failed had nobody left to hear it.
inline bool PartnerGone(APIRET rc)
{
    return rc == ERROR_QUE_NAME_NOT_EXIST || rc == ERROR_ACCESS_DENIED || rc == ERROR_QUE_INVALID_HANDLE;
}

// A text into a field of cap bytes, cut and NUL-terminated.
inline void PutText(char *field, size_t cap, std::string_view text)
{
    const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace kqz::li::proto

#endif
