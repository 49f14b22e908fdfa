// Reply buffers of a request and the end of the session's unit of work.
#include "kqzldb.h"
#include "lssec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kReserve = 4096;
constexpr uint32_t kLastEntry = 49;

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a)
{
    (void)LLsPrbMSG(msg, 2, secondary, s, "KQZPLLBF", line, a.c_str(), nullptr, nullptr, nullptr);
}

// A failure reported and returned in one.
template <typename... Inserts>
APIRET Fail(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    Report(code, secondary, s, line, std::string(inserts)...);
    return code;
}

// Whether the calling thread's unit of work changed security data.
thread_local bool t_securityChanged = false;

} // namespace

namespace kqz::ls {

void NoteSecurityChangeInUnit(LS_SESSION_DATA *s)
{
    t_securityChanged = true;
    (void)LLsNoteSecurityChange(s);
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsCheckBuffer(LS_SESSION_DATA *pSession, LS_REPLY_BUFFER *pList, uint32_t cbNeeded, uint32_t cbWanted,
                             void **ppNew)
{
    if (!pSession || !pList)
        return ERROR_INVALID_PARAMETER;
    const uint32_t current = pList[0].cbSize;
    if (current < 1 || current > kLastEntry)
        return ERROR_INVALID_PARAMETER;
    LS_REPLY_BUFFER &cur = pList[current];
    // 64-bit sum: a need near 4 GiB must not wrap round into "it fits".
    if (static_cast<uint64_t>(cur.cbLeft) >= static_cast<uint64_t>(cbNeeded) + kReserve)
        return 0;
    // Closed once: a buffer whose size already is its used length has nothing left.
    cur.cbSize = cur.cbLeft <= cur.cbSize ? cur.cbSize - cur.cbLeft : 0;
    cur.cbLeft = 0;
    if (current == kLastEntry) {
        return Fail(LS_RC_REPLY_OVERFLOW, LS_RC_REPLY_OVERFLOW, pSession, __LINE__, kqz::ls::Num(current));
    }
    const uint32_t size = std::max(cbWanted, LS_REPLY_FIRST_SIZE);
    void *p = pSession->hIsoConnection ? IsoSubAllocMsg(pSession->hIsoConnection, size) : nullptr;
    if (!p) {
        return Fail(LS_RC_NO_REPLY_BUFFER, LS_RC_NO_REPLY_BUFFER, pSession, __LINE__, "LLsCheckBuffer");
    }
    std::memset(p, 0, size);
    pList[current + 1].pBuffer = p;
    pList[current + 1].cbSize = size;
    pList[current + 1].cbLeft = size;
    pList[0].cbSize = current + 1;
    if (ppNew)
        *ppNew = p;
    return 0;
}

KQZAPI APIRET LLsCommR(LS_SESSION_DATA *pSession, int32_t fCommit)
{
    const int32_t sql = fCommit ? LdbCommit() : LdbRollback();
    // An evaluation made while the change was not yet visible to others
    // would outlive it: once the unit of work is over, every one made before
    // is made again.
    if (t_securityChanged) {
        t_securityChanged = false;
        (void)LLsNoteSecurityChange(pSession);
    }
    if (sql == 0)
        return 0;
    const ULONG msg = fCommit ? LS_RC_COMMIT_FAILED : LS_RC_ROLLBACK_FAILED;
    return Fail(msg, static_cast<ULONG>(sql), pSession, __LINE__, std::to_string(sql));
}

} // extern "C"
