// The checks of the caller's handles, records and pointer arguments, and the
// string checks that the operations share.
//
// An address a caller gives is judged by the process's own mapping table,
// never by touching it: a bad pointer is refused with a code, it cannot
// fault the caller's process inside the library. A session handle is read
// only once the registry of live handles (fmreg.cpp) knows it.
#include "fmint.h"
#include "kqzfmcore.h"

#include "kqzdbcs.h"
#include "kqzprb.h"

#include "kqz/dos_nls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/uio.h>
#include <unistd.h>

namespace {

struct Mapping {
    uintptr_t lo = 0, hi = 0;
    bool r = false, w = false, x = false;
    bool fModule = false; // backed by a file: a loaded program or module
};

// The process's mapping table, read whole. Empty when it cannot be read.
std::string ReadMaps()
{
    std::string text;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    std::array<char, 16384> buf;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

bool ParseHex(std::string_view &s, uintptr_t &v)
{
    v = 0;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            break;
        v = v * 16 + static_cast<uintptr_t>(d);
    }
    if (i == 0)
        return false;
    s.remove_prefix(i);
    return true;
}

// One line: "lo-hi perms offset dev inode [path]".
bool ParseLine(std::string_view line, Mapping &m)
{
    if (!ParseHex(line, m.lo) || line.empty() || line[0] != '-')
        return false;
    line.remove_prefix(1);
    if (!ParseHex(line, m.hi) || line.size() < 5 || line[0] != ' ')
        return false;
    m.r = line[1] == 'r';
    m.w = line[2] == 'w';
    m.x = line[3] == 'x';
    // The path is the sixth field; a module's starts with '/'.
    int fields = 0;
    size_t i = 0;
    while (i < line.size() && fields < 5) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        ++fields;
        if (fields == 5)
            break;
        while (i < line.size() && line[i] != ' ')
            ++i;
    }
    m.fModule = fields == 5 && i < line.size() && line[i] == '/';
    return true;
}

bool Fits(const Mapping &m, ULONG ulKind)
{
    switch (ulKind) {
    case FM_PTR_DATA: return m.r && !(m.x && !m.w);
    case FM_PTR_WRITE: return m.r && m.w;
    case FM_PTR_CODE: return m.x && !m.w && m.fModule;
    default: return false;
    }
}

// Without a mapping table, the kernel's copying call still tells a readable
// range from an unreadable one.
bool Readable(const void *p, size_t cb)
{
    std::array<char, 256> sink;
    const auto *q = static_cast<const char *>(p);
    while (cb > 0) {
        const size_t n = std::min(cb, sink.size());
        iovec local{sink.data(), n};
        iovec remote{const_cast<char *>(q), n};
        if (process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(n))
            return false;
        q += n;
        cb -= n;
    }
    return true;
}

// The bytes from a that lie in consecutive mappings of the kind (0 when a
// itself is not in one), looking no further than cbWanted.
size_t UsableExtent(uintptr_t a, size_t cbWanted, ULONG ulKind, bool &fNoTable)
{
    const std::string maps = ReadMaps();
    fNoTable = maps.empty();
    if (fNoTable)
        return 0;
    uintptr_t cur = a;
    const uintptr_t end = cbWanted > UINTPTR_MAX - a ? UINTPTR_MAX : a + cbWanted;
    std::string_view rest(maps);
    while (!rest.empty() && cur < end) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        Mapping m;
        if (!ParseLine(line, m) || m.hi <= cur)
            continue;
        if (m.lo > cur || !Fits(m, ulKind))
            break;
        cur = m.hi;
    }
    return cur - a;
}

constexpr std::array<const char *, 52> kLanguageCodes = {
    "AFR", "ARA", "BEL", "BGR", "CAT", "CHT", "CHS", "CSY", "DAN", "DEU", "DES", "ELL", "ENA",
    "ENG", "ENU", "ENP", "ESP", "FIN", "FRA", "FRB", "FRC", "FRS", "GAE", "HEB", "HRV", "HUN",
    "ISL", "ITA", "ITS", "JPN", "KOR", "MKD", "NLD", "NLB", "NON", "NOR", "PLK", "PTB", "PTG",
    "RMS", "ROM", "RUS", "SKY", "SLO", "SQI", "SRB", "SRL", "SVE", "THA", "TRK", "UKR", "URD"};

constexpr ULONG kMsgValidChars = 2225;
constexpr const char *kMessageFile = "KQZOUTMS.MSG";
constexpr size_t kValidCharsSize = 256;

// The valid characters of names, read once per process; a failed read is
// tried again at the next call.
struct ValidChars {
    std::mutex m;
    std::atomic<bool> fLoaded{false};
    char set[kValidCharsSize + 1] = {};
};

ValidChars &TheValidChars()
{
    static ValidChars v;
    return v;
}

const char *LoadValidChars()
{
    ValidChars &v = TheValidChars();
    if (v.fLoaded.load(std::memory_order_acquire))
        return v.set;
    std::lock_guard lk(v.m);
    if (v.fLoaded.load(std::memory_order_relaxed))
        return v.set;
    char buf[kValidCharsSize] = {};
    ULONG cb = 0;
    const APIRET rc = DosGetMessage(nullptr, 0, buf, sizeof buf, kMsgValidChars, kMessageFile, &cb);
    if (rc != NO_ERROR || cb == 0) {
        kqz::fm::Report(FM_RC_BAD_CHARSET, kqz::fm::kSourceUtil, __LINE__, rc);
        return nullptr;
    }
    std::memcpy(v.set, buf, std::min<size_t>(cb, kValidCharsSize));
    v.fLoaded.store(true, std::memory_order_release);
    return v.set;
}

bool SameType(const SIMSESSION &h, const char *type)
{
    return std::memcmp(h.pszPlatformType, type, sizeof h.pszPlatformType) == 0;
}

USHORT CheckHandle(SIMSESSION *hSession, bool fCheckValue)
{
    if (!hSession || !kqz::fm::IsLiveHandle(hSession))
        return FM_RC_BAD_SESSION;
    const SIMSESSION &h = *hSession;
    if (!h.pPlatsession)
        return FM_RC_BAD_SESSION;
    const bool fQx3 = SameType(h, "QX3");
    if (!fQx3 && !SameType(h, "DUX") && !SameType(h, "ZEP"))
        return FM_RC_BAD_SESSION;
    if (fCheckValue && h.ulCheckData != SIM_CHECK_DATA)
        return FM_RC_BAD_SESSION;
    if (fQx3 && sCheckPointer(h.pvPlatformData, QX3SESSIONDATA_SIZE, FM_PTR_DATA) != 0)
        return FM_RC_BAD_SESSION;
    return 0;
}

} // namespace

namespace kqz::fm {

size_t SafeStringLength(const char *psz, bool &fTerminated)
{
    fTerminated = false;
    if (!psz)
        return 0;
    // Most strings end well inside their first page; the table is read once
    // per string only when a string runs on.
    bool fNoTable = false;
    const size_t cbExtent = UsableExtent(reinterpret_cast<uintptr_t>(psz), SIZE_MAX, FM_PTR_DATA, fNoTable);
    if (fNoTable) {
        // Byte by byte through the kernel: slow, but it cannot fault.
        size_t n = 0;
        char c = 0;
        while (Readable(psz + n, 1)) {
            std::memcpy(&c, psz + n, 1);
            if (c == '\0') {
                fTerminated = true;
                return n;
            }
            ++n;
        }
        return n;
    }
    const size_t n = strnlen(psz, cbExtent);
    fTerminated = n < cbExtent;
    return n;
}

USHORT CheckRecords(RCSTRUCT *pRC, ASYNCCTLSTRUCT *pAsyncCtl)
{
    // The core writes into both records, so both must be writable.
    if (sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) != 0)
        return FM_RC_BAD_RCSTRUCT;
    USHORT rc = 0;
    if (pAsyncCtl) {
        constexpr ULONG kKnown = FM_OPT_SYNC | FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN | FM_OPT_NOTIFY_SEM;
        constexpr ULONG kNotify = FM_OPT_NOTIFY_WIN | FM_OPT_NOTIFY_SEM;
        if (sCheckPointer(pAsyncCtl, ASYNCCTLSTRUCT_SIZE, FM_PTR_WRITE) != 0) {
            rc = FM_RC_BAD_ASYNCCTL;
        } else {
            const ULONG f = pAsyncCtl->fOptions;
            if (f & ~kKnown)
                rc = FM_RC_BAD_OPTIONS;
            else if (((f & kNotify) != 0) != (pAsyncCtl->hSync != 0))
                rc = FM_RC_BAD_HSYNC;
            else if ((f & FM_OPT_NOTIFY_WIN) && pAsyncCtl->ulMsgId < FM_MIN_MSGID)
                rc = FM_RC_BAD_MSGID;
            else if ((f & (FM_OPT_SYNC | FM_OPT_ASYNC)) == (FM_OPT_SYNC | FM_OPT_ASYNC) || (f & kNotify) == kNotify)
                rc = FM_RC_BAD_OPTIONS;
        }
    }
    return rc;
}

} // namespace kqz::fm

KQZ_BEGIN_C

KQZAPI USHORT sCheckPointer(const void *p, ULONG cb, ULONG ulKind)
{
    if (!p || (ulKind != FM_PTR_DATA && ulKind != FM_PTR_CODE && ulKind != FM_PTR_WRITE))
        return 1;
    const size_t cbWanted = cb ? cb : 1;
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (cbWanted - 1 > UINTPTR_MAX - a)
        return 1;
    bool fNoTable = false;
    const size_t cbUsable = UsableExtent(a, cbWanted, ulKind, fNoTable);
    if (fNoTable)
        return ulKind != FM_PTR_CODE && Readable(p, cbWanted) ? 0 : 1;
    return cbUsable >= cbWanted ? 0 : 1;
}

KQZAPI USHORT CheckSession(SIMSESSION *hSession)
{
    return CheckHandle(hSession, true);
}

KQZAPI USHORT CheckSessionPatron(SIMSESSION *hSession)
{
    return CheckHandle(hSession, false);
}

KQZAPI USHORT CheckArgs(RCSTRUCT *pRC, ASYNCCTLSTRUCT *pAsyncCtl)
{
    const USHORT rc = kqz::fm::CheckRecords(pRC, pAsyncCtl);
    if (rc != FM_RC_BAD_RCSTRUCT)
        pRC->ulRC = rc;
    return rc;
}

KQZAPI USHORT sCheckPointerList(const PARMDESC *pDesc, ULONG cDesc)
{
    for (ULONG i = 1; pDesc && i < cDesc; ++i) {
        const PARMDESC &d = pDesc[i];
        void *p = nullptr;
        std::memcpy(&p, d.ppParm, sizeof p);
        const bool fBad = p ? sCheckPointer(p, d.ulLength ? d.ulLength : 1, FM_PTR_DATA) != 0 : d.usRequired == 1;
        const auto code = static_cast<USHORT>(d.ulErrorCode & 0xFFFFu);
        if (fBad && code != 0)
            return code;
    }
    return 0;
}

KQZAPI USHORT sCheckOIMPointer(const void *pBlock, ULONG cbExpected)
{
    if (const USHORT rc = sCheckPointer(pBlock, cbExpected, FM_PTR_DATA); rc != 0)
        return rc;
    USHORT cbStruct = 0;
    std::memcpy(&cbStruct, pBlock, sizeof cbStruct);
    return cbStruct == cbExpected ? 0 : 1;
}

KQZAPI ULONG ulCheckInternalStruct(ULONG ulKind, const void *pHandle)
{
    ULONG tag = 0, cb = 0;
    switch (ulKind) {
    case FM_HANDLE_ITEM: tag = FM_TAG_ITEM, cb = FM_SIZE_ITEM; break;
    case FM_HANDLE_OBJACC: tag = FM_TAG_OBJACC, cb = FM_SIZE_OBJACC; break;
    case FM_HANDLE_TOC: tag = FM_TAG_TOC, cb = FM_SIZE_TOC; break;
    default: return 1;
    }
    if (!pHandle || sCheckPointer(pHandle, cb, FM_PTR_DATA) != 0)
        return 1;
    ULONG first = 0;
    std::memcpy(&first, pHandle, sizeof first);
    return first == tag ? 0 : 1;
}

KQZAPI USHORT ValidateString(const char *psz, ULONG ulMin, ULONG ulMax, USHORT usBadChar, USHORT usBadLength)
{
    const char *set = LoadValidChars();
    if (!set)
        return FM_RC_BAD_CHARSET;
    const char *s = psz ? psz : "";
    const size_t len = std::strlen(s);
    if (mc_strspn(s, set) < len)
        return usBadChar;
    if (len < ulMin || len > ulMax)
        return usBadLength;
    return 0;
}

KQZAPI ULONG CheckValidLanguageCode(const char *pszCode)
{
    if (!pszCode || std::strlen(pszCode) != 3)
        return 0;
    for (const char *code : kLanguageCodes)
        if (std::strcmp(code, pszCode) == 0)
            return 1;
    return 0;
}

KQZAPI USHORT NLSstrupr(char *psz)
{
    if (!psz)
        return 0;
    const COUNTRYCODE cc{0, 0};
    return static_cast<USHORT>(DosMapCase(static_cast<ULONG>(std::strlen(psz)), &cc, psz));
}

KQZAPI USHORT sGetSystemType(const char *pszLibrary, char *pszType)
{
    if (!pszType)
        return FM_RC_BAD_SYSTEM_TYPE;
    std::memset(pszType, 0, FM_SYSTYPE_SIZE);
    const std::string_view lib = pszLibrary ? pszLibrary : "";
    std::string type;
    if (const char *env = std::getenv("KQZLIB")) {
        const std::string_view s(env);
        size_t i = 0;
        auto skip = [&](std::string_view chars) {
            while (i < s.size() && chars.find(s[i]) != std::string_view::npos)
                ++i;
        };
        auto take = [&](char stop) {
            const size_t start = i;
            while (i < s.size() && s[i] != stop && s[i] != ' ')
                ++i;
            const std::string_view word = s.substr(start, i - start);
            while (i < s.size() && s[i] != stop)
                ++i;
            return word;
        };
        skip(" ");
        while (i < s.size()) {
            const std::string_view name = take(',');
            skip(" ,");
            const std::string_view found = take(';');
            if (name == lib) {
                type.assign(found);
                break;
            }
            skip("; ");
        }
    }
    if (type.empty())
        type = "QX3";
    std::memcpy(pszType, type.data(), std::min<size_t>(type.size(), FM_SYSTYPE_SIZE - 1));
    const bool fGood = type == "QX3" || type.starts_with("DUX") || type.starts_with("ZEP");
    return fGood ? 0 : FM_RC_BAD_SYSTEM_TYPE;
}

KQZ_END_C
