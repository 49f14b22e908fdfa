/*
 * WFTESTSV, a user service module for the tests: a routine that echoes its
 * input (after the caller's process id) and one that sleeps first, each
 * writing a record that carries its request's process id, one that
 * counts what its block holds beyond its input, and a pair of which one
 * names its caller for the rest of its thread and the other no caller.
 */
#include "kqzowfbk.h"
#include "kqzowful.h"

#include "kqz/bytes.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

ULONG Echo(SRVCALLSTRUCT *, void *pData, ULONG *pcbData, ULONG cbCapacity, ULONG sleepMs, const char *name)
{
    const ULONG in = *pcbData;
    *pcbData = 0;
    if (in < 8)
        return WF_RC_BAD_COUNT;
    auto *d = static_cast<uint8_t *>(pData);
    KqzWfSetRequestPid(kqz::bytes::GetLe32(d));
    const ULONG reply = kqz::bytes::GetLe32(d + 4); // bytes wanted back
    if (sleepMs)
        DosSleep(sleepMs);
    STORELOG(0, 0, WF_LOG_MISC, 0, "", "", "", name, "", ("Echo of " + std::to_string(reply)).c_str());
    KqzWfSetRequestPid(0);
    // The reply: the input's bytes after the head, repeated up to the size wanted.
    std::string body(reinterpret_cast<const char *>(d + 8), in - 8);
    if (body.empty())
        body = "x";
    std::string out;
    while (out.size() < reply)
        out += body;
    // The data area holds the larger of input and capacity: a reply up to
    // that size fits, and one above the caller's capacity is the caller's to cut.
    out.resize(std::min<size_t>(reply, std::max(in, cbCapacity)));
    std::memcpy(d, out.data(), out.size());
    *pcbData = static_cast<ULONG>(out.size());
    return 0;
}

ULONG ECHOSRV(SRVCALLSTRUCT *c, void *p, ULONG *n, ULONG cap)
{
    return Echo(c, p, n, cap, 0, "ECHOSRV");
}
ULONG SLEEPSRV(SRVCALLSTRUCT *c, void *p, ULONG *n, ULONG cap)
{
    return Echo(c, p, n, cap, 1500, "SLEEPSRV");
}
// No reply; the service code is the number of bytes of the data area past
// the input that are not 0 (a block as it is made holds none).
ULONG DIRTSRV(SRVCALLSTRUCT *, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    const ULONG in = *pcbData;
    *pcbData = 0;
    const auto *d = static_cast<const uint8_t *>(pData);
    return static_cast<ULONG>(std::count_if(d + in, d + std::max(in, cbCapacity), [](uint8_t b) { return b != 0; }));
}

// The id of the content class named after the process id, as 2 bytes.
ULONG CCSRV(SRVCALLSTRUCT *c, void *pData, ULONG *pcbData, ULONG)
{
    const ULONG in = *pcbData;
    *pcbData = 0;
    if (in < 5)
        return WF_RC_BAD_COUNT;
    auto *d = static_cast<uint8_t *>(pData);
    const std::string name(reinterpret_cast<const char *>(d + 4),
                           strnlen(reinterpret_cast<const char *>(d + 4), in - 4));
    USHORT id = 0;
    ULONG rc = Service_GetContentClass(c, name.c_str(), &id);
    kqz::bytes::PutLe16(d, id);
    *pcbData = 2;
    return rc;
}

// The storage record of the class named after the process id.
ULONG SMSSRV(SRVCALLSTRUCT *c, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    const ULONG in = *pcbData;
    *pcbData = 0;
    if (in < 5 || cbCapacity < SMSRECORD_SIZE)
        return WF_RC_BAD_COUNT;
    auto *d = static_cast<uint8_t *>(pData);
    const std::string name(reinterpret_cast<const char *>(d + 4),
                           strnlen(reinterpret_cast<const char *>(d + 4), in - 4));
    ULONG rc = Service_GetSMSInfo(c, name.c_str(), 0, d);
    *pcbData = SMSRECORD_SIZE;
    return rc;
}

// Names the caller's process id for its records and leaves it named.
ULONG STAMPSRV(SRVCALLSTRUCT *, void *pData, ULONG *pcbData, ULONG)
{
    if (*pcbData < 4)
        return WF_RC_BAD_COUNT;
    *pcbData = 0;
    KqzWfSetRequestPid(kqz::bytes::GetLe32(static_cast<const uint8_t *>(pData)));
    STORELOG(0, 0, WF_LOG_MISC, 0, "", "", "", "STAMPSRV", "", "Stamped");
    return 0;
}
// A record that names no caller.
ULONG MARKSRV(SRVCALLSTRUCT *, void *, ULONG *pcbData, ULONG)
{
    *pcbData = 0;
    STORELOG(0, 0, WF_LOG_MISC, 0, "", "", "", "MARKSRV", "", "Mark");
    return 0;
}

} // namespace

extern "C" KQZAPI PFNSERVICE Service_FindRoutine(const char *pszName)
{
    if (!pszName)
        return nullptr;
    if (std::strcmp(pszName, "ECHOSRV") == 0)
        return ECHOSRV;
    if (std::strcmp(pszName, "SLEEPSRV") == 0)
        return SLEEPSRV;
    if (std::strcmp(pszName, "DIRTSRV") == 0)
        return DIRTSRV;
    if (std::strcmp(pszName, "CCSRV") == 0)
        return CCSRV;
    if (std::strcmp(pszName, "SMSSRV") == 0)
        return SMSSRV;
    if (std::strcmp(pszName, "STAMPSRV") == 0)
        return STAMPSRV;
    if (std::strcmp(pszName, "MARKSRV") == 0)
        return MARKSRV;
    return nullptr;
}
