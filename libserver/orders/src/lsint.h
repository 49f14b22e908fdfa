// Internal view of the order processing library: byte helpers, problem
// reports and the field helpers with the number of bytes they used.
#ifndef KQZ_LSINT_H
#define KQZ_LSINT_H

#include "kqzllcat.h"
#include "kqzllls.h"
#include "kqzfield.h"
#include "kqzmem.h"
#include "kqzprb.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::ls {

using field::Get16;
using field::Get32;
using field::Put16;
using field::Put32;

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

// A report of the packing and pipeline units.
inline void Report(ULONG msg, ULONG severity, ULONG secondary, LS_SESSION_DATA *pSession, ULONG line,
                   const std::string &a = {}, const std::string &b = {}, const std::string &c = {})
{
    ReportFrom("KQZPLLPK", msg, severity, secondary, pSession, line, a, b, c);
}

// A fixed-width blank-padded text field without its trailing blanks and without
// anything from a zero byte on.
inline std::string TextField(const void *v, std::size_t width)
{
    const auto *p = static_cast<const char *>(v);
    std::size_t n = strnlen(p, width);
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return std::string(p, n);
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

// The public patron's back-off after a failed logon. The connect order defers
// it until it has let go of the active-users table, so that one guesser does
// not hold up every logon of the server (lslogon.cpp).
void DeferBackoff(bool defer);
void TakeBackoff();

// The connect order checks the passwords its order carries before it takes the
// active-users table, and forgets them when it is done (lslogon.cpp).
void PrecheckPasswords(LS_SESSION_DATA *s, const uint8_t *order);
void ForgetPrecheckedPasswords();

APIRET PackFieldsAt(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, const uint8_t *src,
                    uint8_t *dst, bool lengthFromWord, uint16_t *pusDone, uint32_t *pcbUsed);
APIRET UnpackFieldsAt(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, uint32_t cbTotal,
                      const uint8_t *src, uint32_t fCharOption, uint8_t *dst, uint16_t *pusFailed, uint32_t *pcbUsed);

} // namespace kqz::ls

#endif
