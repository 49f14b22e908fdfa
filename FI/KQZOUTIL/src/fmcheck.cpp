// The checks of the caller's handles, records and pointer arguments, and the
// string checks that the operations share.
//
// An address a caller gives is judged without touching it, by the kernel's
// copying call (can it be read?), an atomic add of 0 done by the kernel (can
// it be written?) and the loader's table of modules (is it code?): a bad
// pointer is refused with a code, it cannot fault the caller's process
// inside the library. A session handle is read
// only once the registry of live handles (fmreg.cpp) knows it.
#include "fmint.h"
#include "kqzfmcore.h"

#include "kqzdbcs.h"
#include "kqzprb.h"

#include "kqz/dos_nls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <linux/futex.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

size_t PageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Whether every page of the range can be read: the kernel's copying call
// reads one byte of each page, and fails at the first that cannot be read.
bool Readable(uintptr_t a, size_t cb)
{
    const size_t page = PageSize();
    const uintptr_t last = a + cb - 1;
    std::array<char, 64> sink;
    std::array<iovec, 64> remote;
    uintptr_t at = a;
    while (true) {
        size_t n = 0;
        for (; n < remote.size(); ++n) {
            remote[n] = iovec{reinterpret_cast<void *>(at), 1};
            const uintptr_t next = (at & ~(page - 1)) + page;
            if (next == 0 || next > last) {
                ++n;
                at = 0;
                break;
            }
            at = next;
        }
        iovec local{sink.data(), n};
        if (process_vm_readv(::getpid(), &local, 1, remote.data(), n, 0) != static_cast<ssize_t>(n))
            return false;
        if (at == 0)
            return true;
    }
}

// Whether every page of the range can be written, without changing a byte:
// the kernel adds 0 atomically to an aligned word of each page and answers
// EFAULT where it cannot (a word next to the range shares its page).
bool Writable(uintptr_t a, size_t cb)
{
    const size_t page = PageSize();
    const uintptr_t last = a + cb - 1;
    for (uintptr_t at = a;;) {
        auto *word = reinterpret_cast<uint32_t *>(at & ~uintptr_t{3});
        constexpr int kAddZero = FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0);
        if (::syscall(SYS_futex, word, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0, nullptr, word, kAddZero) < 0)
            return false;
        const uintptr_t next = (at & ~(page - 1)) + page;
        if (next == 0 || next > last)
            return true;
        at = next;
    }
}

// Whether the range lies within (or, for data, touches) an executable
// segment of the program or of a loaded module, by the loader's own table.
enum class Overlap { Within, Touches };

bool ModuleCode(uintptr_t a, size_t cb, Overlap how)
{
    struct Query {
        uintptr_t lo, hi;
        Overlap how;
        bool fFound;
    } q{a, a + cb, how, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &q = *static_cast<Query *>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || (ph.p_flags & PF_W))
                    continue;
                const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
                const uintptr_t hi = lo + ph.p_memsz;
                if (q.how == Overlap::Within ? q.lo >= lo && q.hi <= hi : q.lo < hi && lo < q.hi) {
                    q.fFound = true;
                    return 1;
                }
            }
            return 0;
        },
        &q);
    return q.fFound;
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
    // Page by page through the kernel's copying call: a string that runs
    // into memory that cannot be read ends there, unterminated.
    const size_t page = PageSize();
    std::array<char, 4096> chunk;
    size_t n = 0;
    for (;;) {
        const auto at = reinterpret_cast<uintptr_t>(psz) + n;
        const size_t cb = std::min(chunk.size(), page - (at & (page - 1)));
        iovec local{chunk.data(), cb};
        iovec remote{reinterpret_cast<void *>(at), cb};
        if (process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(cb))
            return n;
        if (const void *nul = std::memchr(chunk.data(), '\0', cb)) {
            fTerminated = true;
            return n + static_cast<size_t>(static_cast<const char *>(nul) - chunk.data());
        }
        n += cb;
    }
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
    if (!p)
        return 1;
    const size_t cbWanted = cb ? cb : 1;
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (cbWanted - 1 > UINTPTR_MAX - a)
        return 1;
    switch (ulKind) {
    case FM_PTR_CODE: return ModuleCode(a, cbWanted, Overlap::Within) ? 0 : 1;
    case FM_PTR_DATA: return Readable(a, cbWanted) && !ModuleCode(a, cbWanted, Overlap::Touches) ? 0 : 1;
    case FM_PTR_WRITE: return Readable(a, cbWanted) && Writable(a, cbWanted) ? 0 : 1;
    default: return 1;
    }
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
