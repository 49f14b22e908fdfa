// The child order processor's own calls, shared by the program and its tests:
// events to the main program's consumer, the clearing of the session block
// between clients, and the sending of a reply block.
#ifndef KQZ_LLCH_H
#define KQZ_LLCH_H

#include "kqzfield.h"
#include "kqzllchmsg.h"
#include "kqzllcm.h"
#include "kqzllls.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <cstring>
#include <string>

namespace kqz::llch {

constexpr const char *kSource = "KQZPLLCH";
constexpr APIRET kRcInternal = 7474, kRcNoMessage = 7449, kRcNoClient = 7451, kRcDatabase = 7560, kRcEndErrors = 7566,
                 kRcArguments = 7551;

// The entries of the component log's message table (LLsLogMessageTable) that
// the child writes.
enum LogEntry : ULONG {
    kLogEnter = LLS_LOG_ENTER,
    kLogExit = LLS_LOG_EXIT,
    kLogText = LLS_LOG_TEXT,
    kLogOpCode = LLS_LOG_OPCODE,
    kLogEndClient = LLS_LOG_END_CLIENT,
    kLogClientGone = LLS_LOG_CLIENT_GONE,
};

inline void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
                   const std::string &b = {}, const std::string &c = {}, const std::string &d = {})
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(msg, 2, secondary, s, kSource, line, p(a), p(b), p(c), p(d));
}

// A failure reported and returned in one.
template <typename... Inserts>
APIRET Fail(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    Report(code, secondary, s, line, std::string(inserts)...);
    return code;
}

inline void LogEnter(HLOG log, const char *fn)
{
    (void)LogMessage(log, LOG_CLASS_TRACE, kLogEnter, kSource, 0, fn);
}
inline void LogExit(HLOG log, const char *fn)
{
    (void)LogMessage(log, LOG_CLASS_TRACE, kLogExit, kSource, 0, fn);
}
inline void LogText(HLOG log, ULONG cls, const std::string &text)
{
    (void)LogMessage(log, cls, kLogText, kSource, 0, text.c_str());
}

} // namespace kqz::llch

extern "C" {

/* Sends a 60-byte event (EncodeEvent) on the session: 0; 7449 no message,
 * 7474 the send failed. */
APIRET LLsNotifyMonitor(HLOG hLog, const char *pszName, HISO hSession, uint16_t usEvent);
/* Clears what a client session left in the session block. */
APIRET LLsInitializeControlSessionData(HLOG hLog, LS_SESSION_DATA *pSession);
/* Sends the closed reply buffers of the list as the pieces of one message to
 * the client: 0 (also with no buffer in use); 7451 without a client; the
 * conversion's code; 7474 a failed send. Every buffer is given away or freed. */
APIRET LLsSendResponse(LS_SESSION_DATA *pSession, HLOG hLog, LS_REPLY_BUFFER *pList, ISOCONNECTION *hConn,
                       HISO hClient);
}

#endif
