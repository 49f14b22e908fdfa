/*
 * Answers test requests by message code, hands a session request on to another server, and gives
 * clients calls to open a session, send an echo message piece by piece and check the answer. Echo
 * and block bodies are byte patterns computed from position, so a receiver recomputes them instead
 * of keeping a copy. Pieces go out in order: the first buffer holds the header and the total size,
 * and the last is sent with ISO_SEND_WHOLE.
 */
#include "li_testsrv.h"
#include "isostats.h"

#include "kqz/dos_proc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Copies body into a new message, so body may point into the request being answered. The new
// message is freed here only when the send fails.
APIRET Reply(HISO resp, uint16_t code, const void *body, ULONG cb)
{
    auto *m = static_cast<unsigned char *>(IsoAllocMsg(resp, code, sizeof(ISOMSGHDR) + cb));
    if (!m)
        return ISO_RC_NO_MEMORY;
    if (cb)
        std::memcpy(m + sizeof(ISOMSGHDR), body, cb);
    APIRET rc = IsoSend(resp, 0, sizeof(ISOMSGHDR) + cb, m, ISO_SEND_WHOLE);
    if (rc != NO_ERROR)
        IsoFreeMsg(resp, m);
    return rc;
}

// The first buffer carries the header and the total; the others follow as
// pieces of the same message.
APIRET ReplyBlock(HISO resp)
{
    auto *first = static_cast<unsigned char *>(IsoAllocMsg(resp, LT_BLOCK, LT_BLOCK_BUFFER));
    if (!first)
        return ISO_RC_NO_MEMORY;
    for (uint32_t i = sizeof(ISOMSGHDR); i < LT_BLOCK_BUFFER; ++i)
        first[i] = LtPattern(i);
    // The total counts the header too: 49 * 61440 = 3010560 bytes.
    reinterpret_cast<ISOMSGHDR *>(first)->ulSize = LT_BLOCK_BUFFERS * LT_BLOCK_BUFFER;
    APIRET rc = IsoSend(resp, 0, LT_BLOCK_BUFFER, first, ISO_SEND_PIECE);
    if (rc != NO_ERROR)
        return rc;
    for (uint32_t b = 1; b < LT_BLOCK_BUFFERS && rc == NO_ERROR; ++b) {
        auto *buf = static_cast<unsigned char *>(IsoSubAllocMsg(resp, LT_BLOCK_BUFFER));
        if (!buf)
            return ISO_RC_NO_MEMORY;
        // Positions run on through the whole message. 61440 * 7 is a multiple of 256, so only the
        // i / 61440 term tells buffers apart: buffer 1 starts with byte 1, buffer 2 with byte 2,
        // and a swap shows.
        for (uint32_t i = 0; i < LT_BLOCK_BUFFER; ++i)
            buf[i] = LtPattern(b * LT_BLOCK_BUFFER + i);
        rc = IsoSend(resp, 0, LT_BLOCK_BUFFER, buf, b + 1 == LT_BLOCK_BUFFERS ? ISO_SEND_WHOLE : ISO_SEND_PIECE);
    }
    return rc;
}

} // namespace

APIRET LtOpen(ISOCONNECTION *c, const char *name, ISOSESSION **ps)
{
    // Starting with the retry code lets the loop run; any other result ends it at once. 200 tries
    // with 25 ms pauses make the five seconds.
    APIRET rc = ISO_RC_NOT_IN_TABLE;
    for (int i = 0; i < 200 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
        char n[ISO_NAME_LEN];
        std::snprintf(n, sizeof n, "%s", name);
        rc = IsoInitClient2(c, n, nullptr, 1, 0, 0, ps, ISO_PRIORITY_NONE, 5000);
        if (rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(25);
    }
    return rc;
}

// Call with k = 0 first, then upwards: only that call allocates the message and writes its total.
APIRET LtSendEchoPiece(HISO s, uint32_t seed, uint32_t k, uint32_t pieces, uint32_t pieceSize)
{
    const bool first = k == 0;
    auto *p = static_cast<unsigned char *>(first ? IsoAllocMsg(s, LT_ECHO, pieceSize) : IsoSubAllocMsg(s, pieceSize));
    if (!p)
        return ISO_RC_NO_MEMORY;
    const uint32_t at = k * pieceSize;
    // Body positions leave out the header. With 4096-byte pieces and a 10-byte header, piece 0
    // ends at body byte 4085 and piece 1 starts at 4086.
    for (uint32_t i = first ? sizeof(ISOMSGHDR) : 0; i < pieceSize; ++i)
        p[i] = LtBodyByte(seed, at + i - sizeof(ISOMSGHDR));
    if (first)
        reinterpret_cast<ISOMSGHDR *>(p)->ulSize = pieces * pieceSize;
    // With pieces == 1 the first piece is also the last and goes out whole.
    APIRET rc = IsoSend(s, 0, pieceSize, p, k + 1 == pieces ? ISO_SEND_WHOLE : ISO_SEND_PIECE);
    if (rc != NO_ERROR)
        IsoFreeMsg(s, p);
    return rc;
}

// When the receive fails, its code is returned and wrong keeps the caller's value.
APIRET LtReceiveEcho(HISO s, uint32_t seed, uint32_t total, ULONG timeoutMs, uint32_t &wrong)
{
    void *r = nullptr;
    ULONG cb = 0;
    APIRET rc = IsoReceive(s, timeoutMs, &r, &cb, nullptr);
    if (rc != NO_ERROR)
        return rc;
    const auto *b = static_cast<const unsigned char *>(r);
    // Counts the whole body as wrong until size and code match; for a total of 4000 that is 3990.
    wrong = total - sizeof(ISOMSGHDR);
    if (cb == total && reinterpret_cast<const ISOMSGHDR *>(r)->usCode == LT_ECHO) {
        wrong = 0;
        for (uint32_t i = sizeof(ISOMSGHDR); i < cb; ++i)
            wrong += b[i] != LtBodyByte(seed, i - sizeof(ISOMSGHDR));
    }
    IsoFreeMsg(s, r);
    return NO_ERROR;
}

// Returns 10 when connecting fails, 11 when registering fails, 12 when a receive error ends the
// loop, and 0 after LT_QUIT or an end notice.
int LtServeEcho(const char *name, unsigned idleMs, bool untilEnd)
{
    ISOCONNECTION *conn = nullptr;
    std::string cname = std::string("SRV.") + name;
    if (IsoConnect(cname.c_str(), &conn) != NO_ERROR)
        return 10;
    ISOSERVER *srv = nullptr;
    if (IsoInitServer(conn, name, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR)
        return 11;
    int result = 12;
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        APIRET rc =
            untilEnd ? IsoRecvMsgAndEnd(srv, idleMs, &msg, &cb, &resp) : IsoReceive(srv, idleMs, &msg, &cb, &resp);
        // A lost client does not stop the server; the next receive waits the full idleMs again.
        if (rc == ISO_RC_CLIENT_LOST)
            continue;
        if (rc != NO_ERROR)
            break;
        auto *hdr = static_cast<ISOMSGHDR *>(msg);
        auto *body = static_cast<unsigned char *>(msg) + sizeof(ISOMSGHDR);
        const ULONG cbBody = cb - sizeof(ISOMSGHDR);
        const uint16_t code = hdr->usCode;
        // Only the isolator's notice is an end; a client's message may carry its code.
        if (IsoIsNotice(msg) && (code == ISO_MSG_ENDCLIENT || code == ISO_MSG_DEFENDCLIENT)) {
            // The break skips the common IsoFreeMsg below, so the notice is left to this call.
            IsoDefEndClientProc(srv, msg);
            result = 0;
            break;
        }
        if (code == LT_QUIT) {
            IsoFreeMsg(srv, msg);
            result = 0;
            break;
        }
        if (code == LT_ECHO) {
            Reply(resp, LT_ECHO, body, cbBody);
        } else if (code == LT_SUM) {
            uint64_t sum = 0;
            for (ULONG i = 0; i < cbBody; ++i)
                sum += body[i];
            Reply(resp, LT_SUM, &sum, sizeof sum);
        } else if (code == LT_PID) {
            PID pid = DosQueryPid();
            Reply(resp, LT_PID, &pid, sizeof pid);
        } else if (code == LT_WSID) {
            char ws[ISO_WSID_LEN] = {};
            APIRET got = IsoQueryClientWsId(resp, ws);
            // The id travels without its terminating null; the receiver takes its length from the
            // message size.
            Reply(resp, LT_WSID, got == NO_ERROR ? ws : "?", got == NO_ERROR ? std::strlen(ws) : 1);
        } else if (code == LT_REMOTE) {
            BOOL32 remote = 0;
            const char *answer = IsoQueryClientRemote(resp, &remote) != NO_ERROR ? "?" : remote ? "1" : "0";
            Reply(resp, LT_REMOTE, answer, 1);
        } else if (code == LT_STATS) {
            const uint64_t dropped = kqz::li::QueryStats().droppedPieces;
            Reply(resp, LT_STATS, &dropped, sizeof dropped);
        } else if (code == LT_BLOCK) {
            ReplyBlock(resp);
        } else if (code == LT_PAUSE && cbBody >= sizeof(uint32_t)) {
            uint32_t ms = 0;
            // Copied because the body follows a 10-byte header and may not be aligned for a
            // uint32_t.
            std::memcpy(&ms, body, sizeof ms);
            DosSleep(ms);
        }
        IsoFreeMsg(srv, msg);
    }
    IsoEndServer(conn, srv);
    IsoDisconnect(conn);
    return result;
}

// Returns 10 to 13 for the step that failed: registering, reaching the child, receiving the
// request, passing it on. The child session must be open before the request can be passed.
int LtServePassing(const char *name, const char *child)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    const std::string cname = std::string("SRV.") + name;
    if (IsoConnect(cname.c_str(), &conn) || IsoInitServer(conn, name, 0, 0, ISO_EP_QUEUE, ISO_SRV_RAWINIT, 0, 0, &srv))
        return 10;
    ISOSESSION *toChild = nullptr;
    char childName[ISO_NAME_LEN] = {};
    // The zeroed array and the length less one keep the name terminated, cutting a longer one.
    std::strncpy(childName, child, sizeof childName - 1);
    APIRET rc = ISO_RC_NOT_IN_TABLE;
    for (int i = 0; i < 200 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
        rc = IsoInitClient2(conn, childName, nullptr, 1, 0, 0, &toChild, ISO_PRIORITY_NONE, 5000);
        if (rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(25);
    }
    if (rc != NO_ERROR)
        return 11;
    void *msg = nullptr;
    ULONG cb = 0;
    if (IsoReceive(srv, 20000, &msg, &cb, nullptr) != NO_ERROR)
        return 12;
    if (IsoPassInitClient(msg, toChild) != NO_ERROR)
        return 13;
    // Keep the session to the child until the client is done.
    msg = nullptr;
    // The result is ignored: a message or a failed wait of up to 20 seconds both lead to 0.
    IsoReceive(srv, 20000, &msg, &cb, nullptr);
    return 0;
}
