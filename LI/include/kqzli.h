/*
 * Communications isolator: connections, servers, sessions, messages and the
 * typed field codec (KQZOLIIA), on this machine.
 *
 * Every handle (connection, server, client session, or the server's record
 * of a client session, its "response handle") begins with an ISOHANDLE that
 * holds the partner's conversion settings; the codec reads only that head, so
 * a bare ISOHANDLE describes a partner too. Handles are checked against the
 * live ones before use: a stale or foreign handle gets a code, never a crash.
 *
 * Messages begin with the 10-byte ISOMSGHDR. One of more than 64 KiB is a
 * giveable block: a successful IsoSend hands the block to the receiver's
 * process (no byte is copied on the way). A smaller one is copied, as many
 * bytes as are sent, so a buffer sent with little of it used costs little.
 * A message allocated here and not sent is freed with IsoFreeMsg; after a
 * failed send the caller still owns it.
 *
 * The isolator program (KQZOLIIS) brokers names and starts sessions; its
 * control protocol is private to this library and the program (LI/proto).
 * A server learns who its client is from the isolator (IsoQueryClientWsId),
 * never from a field the client wrote.
 *
 * Workstation id: "KQZNET", ".", up to 8 letters or digits of the host name,
 * upper-cased (at most 17 characters); every connection of a machine has it.
 */
#ifndef KQZLI_H
#define KQZLI_H

#include "kqz/dos_base.h"

#pragma pack(push, 1)
typedef struct ISOMSGHDR {
    uint32_t ulSize;       /* total size of the message */
    uint16_t usCode;       /* message code */
    uint32_t ulRespHandle; /* the receiver's session id */
} ISOMSGHDR;

typedef struct ISOFIELDDESC {
    uint8_t bType;     /* ISO_FT_* */
    uint32_t ulLength; /* bytes the field takes in the record */
} ISOFIELDDESC;
#pragma pack(pop)

/* Field types. */
#define ISO_FT_SHORT    1u /* 16-bit integer, length 2 */
#define ISO_FT_LONG     2u /* 32-bit integer, length 4 */
#define ISO_FT_FIXCHAR  3u /* characters, blank-padded */
#define ISO_FT_VARCHAR  4u /* 16-bit count, then characters */
#define ISO_FT_LVARCHAR 5u /* 32-bit count, then characters */
#define ISO_FT_FIXBYTE  6u /* bytes, unchanged */
#define ISO_FT_VARBYTE  7u /* 16-bit count, then bytes */
#define ISO_FT_DOUBLE   9u /* 8-byte floating point, length 8 */

/* Partner conversion settings (ISOHANDLE.flConv). */
#define ISO_CONV_SWAP 0x1u /* the partner keeps its integers in the other byte order */
#define ISO_CONV_HEXFLOAT \
    0x2u /* the partner's doubles are hexadecimal floating point:
                                  sign bit, 7-bit exponent of 16 biased by 64, 56-bit
                                  fraction, in the partner's byte order */

/* The code-page conversion exit, module KQZOLIIC, loaded when a partner's
 * code page (ISOHANDLE.ulCodePage, not 0) differs from this process's: its
 * entry ISO_CP_EXIT_ENTRY converts cbIn bytes from page cpFrom to page cpTo
 * into at most cbOut bytes, *pcbOut the bytes written; 0, or non-zero when
 * the text cannot be converted or does not fit (the calls answer 9048). A
 * replacement exit keeps this signature. */
#define ISO_CP_EXIT_MODULE "KQZOLIIC"
#define ISO_CP_EXIT_ENTRY  "IsoCpConvert"
typedef APIRET (*PFNISOCPEXIT)(ULONG cpFrom, ULONG cpTo, const char *pIn, ULONG cbIn, char *pOut, ULONG cbOut,
                               ULONG *pcbOut);

/* Message codes. */
#define ISO_MSG_INITCLIENT   4u
#define ISO_MSG_ENDCLIENT    6u
#define ISO_MSG_DEFENDCLIENT 15u
#define ISO_MSG_LOSTCLIENT   150u /* -> 9036 */
#define ISO_MSG_LOSTSERVER   151u /* -> 9020 */
#define ISO_MSG_APPL         256u
#define ISO_MSG_REPLYBUF     300u
#define ISO_MSG_UTIL         350u
#define ISO_MSG_DATA         768u
#define ISO_WM_MESSAGE       4097u

/* The isolator program's queue: it runs when the queue is there. */
#define ISO_QUEUE_NAME "\\QUEUES\\KQZOLIIS"

/* IsoSend's argument 5. */
#define ISO_SEND_WHOLE 1u /* a whole message (0 counts as this) */
#define ISO_SEND_PIECE 2u /* more pieces of this message follow */

/* IsoInitServer endpoint types and flags. */
#define ISO_EP_QUEUE 1u
#define ISO_EP_WINDOW \
    2u /* a window of the caller's process; ERROR_INVALID_FUNCTION when built
                            without the window layer */
#define ISO_SRV_RAWINIT \
    0x1u /* flag: deliver session requests (4) and ends (6, 15) to the caller,
                                as a window endpoint gets them, for IsoPassInitClient/IsoRejectInitClient */
#define ISO_SRV_TELLPASSED \
    0x2u /* flag: a queue endpoint also gets each session request that another process
                                handed on to it (4), once accepted, with the new session, as a window endpoint
                                gets it: a processor that serves handed-on sessions learns when one begins */

/* The network-table entries made at run time (IsoCreateNetServer) that the
 * isolator holds at most. */
#define ISO_MAX_ADDED_ENTRIES 256u

#define ISO_PRIORITY_NONE 9999u
#define ISO_NAME_LEN      36 /* server and connection names, with the NUL */
#define ISO_WSID_LEN      18 /* workstation id, with the NUL */
#define ISO_NETID_LEN     65
#define ISO_NETPARM_LEN   18

/* Result codes. */
#define ISO_RC_NAME_TAKEN      9004
#define ISO_RC_NOT_REACHED     9005
#define ISO_RC_NO_MEMORY       9006
#define ISO_RC_NO_ANSWER       9007
#define ISO_RC_QUEUE_FAILED    9008
#define ISO_RC_WRONG_HANDLE    9010
#define ISO_RC_QUEUE_IO        9011
#define ISO_RC_TIMEOUT         9013
#define ISO_RC_SERVER_LOST     9020
#define ISO_RC_REJECTED        9030
#define ISO_RC_STARTING        9031
#define ISO_RC_NOT_IN_TABLE    9032
#define ISO_RC_NOT_STARTED     9035
#define ISO_RC_CLIENT_LOST     9036
#define ISO_RC_NULL_CONNECTION 9041
#define ISO_RC_PRIORITY        9042
#define ISO_RC_NO_WSID         9045
#define ISO_RC_UNKNOWN_HANDLE  9046
#define ISO_RC_CONVERSION      9048
#define ISO_RC_MUTEX_FAILED    9052
#define ISO_RC_BAD_FIELD       9055

/* The common head of every isolator handle. */
typedef struct ISOHANDLE {
    uint32_t ulKind;     /* 0 for a bare partner description */
    uint32_t flConv;     /* ISO_CONV_* */
    uint32_t ulCodePage; /* the partner's code page; 0 or ours: no conversion */
} ISOHANDLE;

typedef struct ISOCONNECTION ISOCONNECTION;
typedef struct ISOSERVER ISOSERVER;
typedef struct ISOSESSION ISOSESSION;
/* Any handle: connection, server, session, response handle. */
typedef void *HISO;

/* An entry of IsoListServers. */
#pragma pack(push, 1)
typedef struct ISOSERVERENTRY {
    char szName[ISO_NAME_LEN]; /* NUL-terminated */
    char szType[9];            /* the name server's type text, NUL-terminated; may be empty */
    uint32_t fLocal;           /* 1: runs on this machine (the isolator knows it) */
} ISOSERVERENTRY;
#pragma pack(pop)

KQZ_BEGIN_C

/* A. Connections and identification. */
KQZAPI APIRET IsoConnect(const char *pszName, ISOCONNECTION **ppConn);
KQZAPI APIRET IsoDisconnect(ISOCONNECTION *pConn);
KQZAPI APIRET IsoGetWorkStationID(ISOCONNECTION *pConn, char *pszWsId);
KQZAPI APIRET IsoGetNetID(ISOCONNECTION *pConn, const char *pszServer, char *pchType, char *pszNetId, char *pszSecond);
/* Adds the entry "<network id>.<server>" (cut to 35 characters) for a server
 * of another machine; its name goes to pszEntryName (ISO_NAME_LEN bytes)
 * when given. The entry is the connection's: it goes when the connection
 * ends, or with IsoDeleteNetServer. An entry of that name with other fields
 * (the table file's, or another connection's) is not changed: 9004; the
 * isolator holds at most 256 entries made at run time: beyond, 9006. */
KQZAPI APIRET IsoCreateNetServer(ISOCONNECTION *pConn, const char *pszServer, char chType, const char *pszNetId,
                                 const char *pszSecond, char *pszEntryName);
/* Gives up the connection's entry that IsoCreateNetServer made; the entry
 * goes when no connection holds it. 9032 for an entry the connection does
 * not hold (never one of the table file's). */
KQZAPI APIRET IsoDeleteNetServer(ISOCONNECTION *pConn, const char *pszEntryName);
/* The servers the isolator knows, merged with the name server's list
 * (KQZONSVR, "NAMELIST", group "NAMESERVER"): *ppList gets *pulCount
 * ISOSERVERENTRY records (read them with kqz::li::DecodeServerEntry),
 * allocated with malloc, the caller frees it with free; none: count 0, null. */
KQZAPI APIRET IsoListServers(ISOCONNECTION *pConn, ULONG *pulCount, void **ppList);

/* B. Servers and sessions. */
KQZAPI APIRET IsoInitServer(ISOCONNECTION *pConn, const char *pszName, ULONG hwnd, ULONG ulWinMsg, ULONG ulType,
                            ULONG flFlags, ULONG ulValue, ULONG ulReserved, ISOSERVER **ppServer);
/* Window endpoints (ulType ISO_EP_WINDOW): hwnd must be a window of the
 * calling process (else ERROR_INVALID_PARAMETER); ulWinMsg is the message it
 * gets, 0 for ISO_WM_MESSAGE. Posted window messages carry only numbers to
 * another process, so the messages still travel as giveable blocks on a
 * private queue of the server's process, and a thread of the library in that
 * process reads the queue and posts each whole message to the window: mp1 its
 * size, mp2 its address in this process. Messages reach the window in the
 * order they were read. The window owns each message and frees it
 * (IsoFreeMsg or CmnFreeStorage); IsoQueryRespHandle gives the session a
 * message came on, to answer with IsoSend. Without ISO_SRV_RAWINIT a session
 * request is accepted first and then posted (code 4) with its new session;
 * ends of sessions are handled by the library. IsoEndServer stops the thread. */
KQZAPI APIRET IsoEndServer(ISOCONNECTION *pConn, ISOSERVER *pServer);
KQZAPI APIRET IsoInitClient(ISOCONNECTION *pConn, const char *pszServer, ULONG ulValue, ULONG ulOption,
                            ULONG ulReserved1, ULONG ulReserved2, ISOSESSION **ppSession);
/* pszReplyQueue: in, a queue name to create, or empty (then out, the generated
 * name; at least 64 bytes); null: generated. ulTimeout in ms, -1 no limit. */
KQZAPI APIRET IsoInitClient2(ISOCONNECTION *pConn, char *pszServer, char *pszReplyQueue, ULONG ulQueueKind,
                             ULONG ulReserved1, ULONG ulReserved2, ISOSESSION **ppSession, ULONG ulPriority,
                             ULONG ulTimeout);
KQZAPI APIRET IsoEndClient(ISOCONNECTION *pConn, ISOSESSION *pSession);
KQZAPI APIRET IsoDeferredEndClient(ISOCONNECTION *pConn, ISOSESSION *pSession, ULONG ulValue);
/* ISO_RC_CLIENT_LOST: the requesting client has gone or stopped waiting; the request
 * stays the caller's (IsoRejectInitClient frees it). */
KQZAPI APIRET IsoPassInitClient(void *pRequest, HISO hSession);
/* Refuses a session request and frees it. 0 when no client waits for it any
 * more (told it is refused, or gone); ISO_RC_QUEUE_IO (ISO_RC_NO_MEMORY) when
 * the client's reply queue could not be reached, also after a short retry: that
 * client's wait then ends at its own bound. */
KQZAPI APIRET IsoRejectInitClient(void *pRequest);
/* Whether a message a receive delivered is the isolator's own notice (a
 * session request handed to the caller, or the end of a session) rather than
 * a message of the partner, which may carry any code, 4, 6 and 15 too: only
 * a notice is a session request (IsoPassInitClient and IsoRejectInitClient
 * refuse any other message with ERROR_INVALID_PARAMETER) or an end: 1, else 0. */
KQZAPI ULONG IsoIsNotice(const void *pMsg);
KQZAPI APIRET IsoValidateRespHandle(ISOSERVER *pServer, HISO hResp, ULONG ulOption);
/* Ends the session an end notice (6 or 15) names and frees the notice. Any
 * other message, a partner's of code 6 or 15 too, is refused with
 * ERROR_INVALID_PARAMETER and stays the caller's: its session goes on. */
KQZAPI APIRET IsoDefEndClientProc(ISOSERVER *pServer, void *pEndMsg);
KQZAPI APIRET IsoForceOutClient(ISOSERVER *pServer, HISO hResp);
/* The workstation id of the client of a session this process serves (hResp,
 * as IsoReceive gave it), as the isolator told it when the session began (for
 * a client on another machine, the id its isolator program sent): a server
 * learns who its client is from here, never from a field the client wrote.
 * ISO_RC_UNKNOWN_HANDLE for a handle that is not such a session, 9045 when
 * the session came without one. pszWsId: ISO_WSID_LEN bytes. */
KQZAPI APIRET IsoQueryClientWsId(HISO hResp, char *pszWsId);
/* The process of this machine at the other end of a session this process
 * serves (hResp, as IsoReceive gave it): the client's process, or this
 * machine's isolator program for a client on another machine. A server
 * that takes orders only from the program that started it compares this
 * with its parent. ISO_RC_UNKNOWN_HANDLE for a handle that is not such a
 * session. */
KQZAPI APIRET IsoQueryPartnerPid(HISO hResp, PID *pPid);
/* Whether the client of a session this process serves (hResp, as
 * IsoReceive gave it) is on another machine: *pfRemote 1 when the session
 * came through this machine's isolator program from another machine, 0 for
 * a process of this machine. The isolator's record of the session request,
 * never a field the client wrote. ISO_RC_UNKNOWN_HANDLE for a handle that is
 * not such a session; ERROR_INVALID_PARAMETER for a null pfRemote. */
KQZAPI APIRET IsoQueryClientRemote(HISO hResp, BOOL32 *pfRemote);
/* The session a message posted to a window endpoint came on (null for a raw
 * session request); ISO_RC_WRONG_HANDLE for a message not delivered here. */
KQZAPI APIRET IsoQueryRespHandle(void *pMsg, HISO *phResp);

/* C. Messages. */
KQZAPI void *IsoAllocMsg(HISO h, ULONG ulCode, ULONG cb);
KQZAPI void *IsoSubAllocMsg(HISO h, ULONG cb);
KQZAPI APIRET IsoFreeMsg(HISO h, void *pMsg);
KQZAPI APIRET IsoSend(HISO h, ULONG ulPriority, ULONG cb, void *pMsg, ULONG flSend);
/* h: a server or a client session; ulTimeout ms, -1 no limit, 0 poll. */
KQZAPI APIRET IsoReceive(HISO h, ULONG ulTimeout, void **ppMsg, ULONG *pcb, HISO *phResp);
KQZAPI APIRET IsoRecvMsgAndEnd(HISO h, ULONG ulTimeout, void **ppMsg, ULONG *pcb, HISO *phResp);

/* D. Typed field codec. */
KQZAPI APIRET IsoGetShort(HISO h, void *pDest, const void *pSrc);
KQZAPI APIRET IsoGetLong(HISO h, void *pDest, const void *pSrc);
KQZAPI APIRET IsoPutShort(HISO h, void *pDest, const void *pSrc);
KQZAPI APIRET IsoPutLong(HISO h, void *pDest, const void *pSrc);
KQZAPI APIRET IsoGetDouble(HISO h, double *pDest, const void *pSrc);
KQZAPI APIRET IsoPutDouble(HISO h, void *pDest, const double *pSrc);
KQZAPI uint16_t IsoGetNetShort(HISO h, uint16_t us);
KQZAPI uint32_t IsoGetNetLong(HISO h, uint32_t ul);
KQZAPI uint16_t IsoPutNetShort(HISO h, uint16_t us);
KQZAPI uint32_t IsoPutNetLong(HISO h, uint32_t ul);
KQZAPI APIRET IsoGetFixChar(HISO h, char *pDest, const char *pSrc, ULONG fTerminate, ULONG cbWidth);
KQZAPI APIRET IsoPutFixChar(HISO h, char *pDest, const char *pszSrc, ULONG cbWidth);
/* Writes a 16-bit count (the characters plus its own 2 bytes), then at most
 * cbLength characters of the text; the next field is at offset + strlen + 2.
 * In a message allocated for a partner of another code page the text is
 * converted; callers find the next field by the text's own length, so a text
 * whose conversion changes its length in bytes is refused with 9048. */
KQZAPI APIRET IsoPutVarChar(void *pMsg, ULONG ulOffset, const char *pszText, ULONG cbLength);
/* Reads a variable field written by IsoPutVarChar into a text of at most
 * cbTarget bytes with its NUL. */
KQZAPI APIRET IsoGetVarChar(HISO h, char *pszTarget, const void *pSrc, ULONG cbTarget);
KQZAPI APIRET IsoGetFixByte(HISO h, void *pDest, const void *pSrc, ULONG cb);
KQZAPI APIRET IsoPutFixByte(HISO h, void *pDest, const void *pSrc, ULONG cb);
KQZAPI APIRET IsoPackNetFields(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, void *pTarget,
                               ULONG *pcbOut);
KQZAPI APIRET IsoUnpackNetFields(HISO h, ULONG cDesc, const ISOFIELDDESC *pDesc, const void *pSrc, ULONG ulIgnored,
                                 void *pTarget, ULONG *pcbOut);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(ISOMSGHDR) == 10, "the message header is 10 bytes");
static_assert(sizeof(ISOFIELDDESC) == 5, "a field descriptor is 5 bytes");
static_assert(sizeof(ISOSERVERENTRY) == 49, "a server entry is 49 bytes");

#include <cstdlib>
#include <cstring>
#include <string>

namespace kqz::li {

// How many monitor clients of other machines a server's consumer serves at
// once, each through a network-table entry it makes for it and gives up when
// it stops serving it: KQZFARMONITORS, 1 to ISO_MAX_ADDED_ENTRIES, 32 when
// it is not set or not such a number.
constexpr const char *kFarMonitorsSetting = "KQZFARMONITORS";
constexpr size_t kFarMonitorsDefault = 32;

inline size_t FarMonitorLimit()
{
    const char *v = std::getenv(kFarMonitorsSetting);
    char *end = nullptr;
    const unsigned long n = v && *v ? std::strtoul(v, &end, 10) : 0;
    return end && *end == '\0' && n >= 1 && n <= ISO_MAX_ADDED_ENTRIES ? n : kFarMonitorsDefault;
}

// Which of the isolator's own notices a message that a receive delivered is:
// none for every message of a partner, whatever code its header carries, so
// that no partner begins or ends a session with a message of its own.
enum class Notice { kNone, kSessionRequest, kEnd };

inline Notice NoticeOf(const void *msg)
{
    if (!msg || !IsoIsNotice(msg))
        return Notice::kNone;
    ISOMSGHDR head;
    std::memcpy(&head, msg, sizeof head);
    if (head.usCode == ISO_MSG_INITCLIENT)
        return Notice::kSessionRequest;
    if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT)
        return Notice::kEnd;
    return Notice::kNone;
}

// An entry of IsoListServers (and of the isolator's answer to the list
// request), decoded.
struct ServerEntry {
    std::string name; // at most 35 characters
    std::string type; // at most 8 characters
    uint32_t local = 0;
};

inline ISOSERVERENTRY EncodeServerEntry(const ServerEntry &e)
{
    ISOSERVERENTRY out{};
    const size_t name = e.name.size() < sizeof out.szName - 1 ? e.name.size() : sizeof out.szName - 1;
    const size_t type = e.type.size() < sizeof out.szType - 1 ? e.type.size() : sizeof out.szType - 1;
    std::memcpy(out.szName, e.name.data(), name);
    std::memcpy(out.szType, e.type.data(), type);
    out.fLocal = e.local;
    return out;
}

// p: sizeof(ISOSERVERENTRY) bytes at any address.
inline ServerEntry DecodeServerEntry(const void *p)
{
    ISOSERVERENTRY in;
    std::memcpy(&in, p, sizeof in);
    ServerEntry e;
    e.name.assign(in.szName, strnlen(in.szName, sizeof in.szName - 1));
    e.type.assign(in.szType, strnlen(in.szType, sizeof in.szType - 1));
    e.local = in.fLocal;
    return e;
}

// The name a window of this machine registers with a server under:
// "<workstation id>.<name>", cut to most characters, the workstation id read
// on a connection of its own under the client name "TEMP". 0, or the
// isolator's code.
inline APIRET LocalRegistrationName(const std::string &name, size_t most, std::string &out)
{
    ISOCONNECTION *temp = nullptr;
    char ws[ISO_WSID_LEN] = {};
    APIRET rc = IsoConnect("TEMP", &temp);
    if (rc == NO_ERROR)
        rc = IsoGetWorkStationID(temp, ws);
    if (temp)
        (void)IsoDisconnect(temp);
    if (rc == NO_ERROR)
        out = (std::string(ws) + "." + name).substr(0, most);
    return rc;
}

} // namespace kqz::li
#endif

#endif
