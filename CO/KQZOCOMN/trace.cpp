// The shared trace: the root's trace control block in named shared memory and
// each process's wrapping trace file under the root's LOG folder.
//
// The block is made once per root by the first process that attaches while
// KQZTRACELEV asks for a trace; the kernel hands a new segment out zeroed and
// before we have filled it, so the block has a ready word of its own that its
// creator sets last and that an opener waits for. Process-table entries are
// claimed with an atomic compare-and-swap of their pid word, so no mutex is
// needed and a process that dies leaves nothing locked: its entry is taken
// over once its pid is gone.

#include "kqztrace.h"
#include "kqzprivfile.h"
#include "trace_internal.h"

#include "kqz/timestamp.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>

CmnGlobalVarBlk *pCmnGlobalVarBlk = nullptr;

namespace kqz::trace {
namespace {

constexpr ULONG kReadyWaitMs = 2000;
constexpr std::string_view kWrapMark = CMN_TRACE_WRAP_MARK;

// "0x1F" is hex, anything else decimal; nothing when the text is not a number.
bool ParseNumber(const char *text, uint32_t &value)
{
    if (!text || !*text)
        return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (!*text)
        return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, base);
    if (*end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

uint32_t EnvNumber(const char *name, uint32_t fallback)
{
    uint32_t v = 0;
    return ParseNumber(std::getenv(name), v) ? v : fallback;
}

std::atomic_ref<uint32_t> Word(uint32_t &w)
{
    return std::atomic_ref<uint32_t>(w);
}

bool WaitReady(CmnGlobalVarBlk *b)
{
    for (ULONG waited = 0; waited < kReadyWaitMs; ++waited) {
        if (Word(b->ulReady).load(std::memory_order_acquire) == CMN_TRACE_READY)
            return true;
        DosSleep(1);
    }
    return false;
}

void Fill(CmnGlobalVarBlk *b, uint32_t levels)
{
    std::memcpy(b->achEye, CMN_TRACE_EYE, sizeof b->achEye);
    b->usVersion = CMN_TRACE_VERSION;
    b->usProcMax = CMN_TRACE_PROCS;
    b->ulLevelMask = levels;
    b->ulCompMask = EnvNumber("KQZCOMP", 0xFFFFFFFFu);
    b->bObjSrvComp = static_cast<uint8_t>(b->ulCompMask & 0xFFu);
    uint32_t cap = EnvNumber("KQZMAXLOGSIZE", CMN_TRACE_DEFAULT_MAX);
    b->ulMaxLogSize = cap < CMN_TRACE_MIN_MAX ? CMN_TRACE_MIN_MAX : cap;
    Word(b->ulReady).store(CMN_TRACE_READY, std::memory_order_release);
}

CmnGlobalVarBlk *Opened(void *p)
{
    auto *b = static_cast<CmnGlobalVarBlk *>(p);
    ULONG cb = 0, flags = 0;
    if (DosQueryMem(p, &cb, &flags) != NO_ERROR || cb < sizeof(CmnGlobalVarBlk) || !WaitReady(b)) {
        DosFreeMem(p);
        return nullptr;
    }
    return b;
}

// Claims a free entry, or one whose process is gone; -1 when the table is full.
int ClaimEntry(CmnGlobalVarBlk *b, PID pid, ULONG kind, const char *name)
{
    for (unsigned i = 0; i < b->usProcMax && i < CMN_TRACE_PROCS; ++i) {
        CMNTRACEPROC &e = b->aProc[i];
        uint32_t seen = Word(e.ulPid).load();
        if (seen != 0 && (seen == pid || DosProcessAlive(seen)))
            continue;
        if (!Word(e.ulPid).compare_exchange_strong(seen, pid))
            continue;
        e.ulKind = kind;
        std::memset(e.szName, 0, sizeof e.szName);
        if (name)
            std::strncpy(e.szName, name, sizeof e.szName - 1);
        return static_cast<int>(i);
    }
    return -1;
}

// Error levels need only their level bit; the others also a component bit
// of the mask or of byte 18.
bool Selected(const CmnGlobalVarBlk &b, ULONG component, ULONG level)
{
    if ((level & b.ulLevelMask) == 0)
        return false;
    if (level & (CMN_TRACE_ERROR | CMN_TRACE_ERRORLOG))
        return true;
    return (component & (b.ulCompMask | b.bObjSrvComp)) != 0;
}

std::string_view BaseName(const char *path)
{
    if (!path)
        return {};
    std::string_view s = path;
    size_t cut = s.find_last_of("/\\");
    return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

// The process's trace: its file, where the next record goes, its table entry.
class ProcessTrace {
public:
    APIRET Init(ULONG kind, const char *name)
    {
        std::lock_guard lk(lock_);
        if (block_ && owner_ == DosQueryPid())
            return NO_ERROR;
        Forget();
        CmnGlobalVarBlk *b = MapBlock(true);
        if (!b)
            return NO_ERROR;
        block_ = b;
        owner_ = DosQueryPid();
        kind_ = kind;
        name_ = name ? name : "";
        entry_ = ClaimEntry(b, owner_, kind, name);
        pCmnGlobalVarBlk = b;
        return OpenFile() ? NO_ERROR : 8u;
    }

    APIRET Term()
    {
        std::lock_guard lk(lock_);
        if (!block_)
            return NO_ERROR;
        if (owner_ != DosQueryPid()) {
            // A forked child's copy of its parent's trace: the mapping and
            // the entry stay the parent's.
            CloseFile();
            block_ = nullptr;
            pCmnGlobalVarBlk = nullptr;
            return NO_ERROR;
        }
        if (EnsureFile())
            Write(Record(0, "CmnTermLog", CMN_TRACE_EXIT, nullptr, 0, nullptr, CMN_TRACE_NO_RC, "trace ended"));
        CloseFile();
        if (entry_ >= 0) {
            uint32_t me = owner_;
            Word(block_->aProc[entry_].ulPid).compare_exchange_strong(me, 0u);
        }
        pCmnGlobalVarBlk = nullptr;
        UnmapBlock(block_);
        block_ = nullptr;
        entry_ = -1;
        return NO_ERROR;
    }

    // Selection is decided under the lock: CmnTermLog on another thread may
    // be letting the block go.
    void Log(ULONG component, const char *function, ULONG level, const char *source, ULONG line, const char *called,
             ULONG rc, const char *format, va_list args)
    {
        std::lock_guard lk(lock_);
        if (!block_ || !Selected(*block_, component, level) || !EnsureFile())
            return;
        std::string text;
        if (format) {
            char buf[1024];
            int n = std::vsnprintf(buf, sizeof buf, format, args);
            if (n > 0)
                text.assign(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
        }
        Write(Record(component, function, level, source, line, called, rc, format ? text.c_str() : nullptr));
    }

    // Held across a fork, so that the child's copy is not left locked by a
    // thread that the child does not have.
    void LockForFork() { lock_.lock(); }
    void UnlockAfterFork() { lock_.unlock(); }

private:
    std::string Record(ULONG component, const char *function, ULONG level, const char *source, ULONG line,
                       const char *called, ULONG rc, const char *text)
    {
        char head[160];
        std::snprintf(head, sizeof head, "%s %lu %lu C=%08lX L=%04lX ", kqz::CurrentTimestamp().c_str(),
                      static_cast<unsigned long>(DosQueryPid()), static_cast<unsigned long>(DosQueryTid()),
                      static_cast<unsigned long>(component), static_cast<unsigned long>(level));
        std::string r = head;
        r += function ? function : "-";
        r += ' ';
        r += BaseName(source);
        char num[40];
        std::snprintf(num, sizeof num, "(%05lu)", static_cast<unsigned long>(line));
        r += num;
        if (called) {
            r += ' ';
            r += called;
        }
        if (rc != CMN_TRACE_NO_RC) {
            std::snprintf(num, sizeof num, " rc=%lu", static_cast<unsigned long>(rc));
            r += num;
        }
        if (text) {
            r += ": ";
            r += text;
        }
        for (char &c : r)
            if (c == '\n' || c == '\r')
                c = ' ';
        r += '\n';
        return r;
    }

    bool OpenFile()
    {
        std::filesystem::path dir = std::filesystem::path(KqzRootDir()) / "LOG";
        (void)KqzMakeOwnerFolder(dir.c_str());
        char name[40];
        std::snprintf(name, sizeof name, "KQZT%lu.TRC", static_cast<unsigned long>(DosQueryPid()));
        // "e": programs this process starts must not inherit the trace file.
        file_ = kqz::cmn::OpenPrivateFile((dir / name).c_str(), "w+be");
        filePid_ = DosQueryPid();
        if (!file_)
            return false;
        char head[200];
        std::snprintf(head, sizeof head, "KQZ trace of process %lu (%.*s), kind %lu, started %s\n",
                      static_cast<unsigned long>(filePid_), static_cast<int>(CMN_TRACE_NAME_MAX), name_.c_str(),
                      static_cast<unsigned long>(kind_), kqz::CurrentTimestamp().c_str());
        start_ = static_cast<long>(std::strlen(head));
        std::fwrite(head, 1, static_cast<size_t>(start_), file_);
        std::fwrite(kWrapMark.data(), 1, kWrapMark.size(), file_);
        std::fflush(file_);
        next_ = start_;
        return true;
    }

    // A forked child traces into a file of its own.
    bool EnsureFile()
    {
        if (file_ && filePid_ == DosQueryPid())
            return true;
        CloseFile();
        return OpenFile();
    }

    void CloseFile()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
    }

    void Write(std::string record)
    {
        long cap =
            static_cast<long>(block_->ulMaxLogSize < CMN_TRACE_MIN_MAX ? CMN_TRACE_MIN_MAX : block_->ulMaxLogSize);
        long room = cap - start_ - static_cast<long>(kWrapMark.size());
        if (room <= 1)
            return;
        if (static_cast<long>(record.size()) > room) {
            record.resize(static_cast<size_t>(room - 1));
            record += '\n';
        }
        if (next_ + static_cast<long>(record.size()) > room + start_) {
            // The mark after the last record before the wrap would be read
            // as the newest end: blank it, the mark moves to the new end.
            std::string blank(kWrapMark.size() - 1, ' ');
            blank += '\n';
            if (std::fseek(file_, next_, SEEK_SET) == 0)
                std::fwrite(blank.data(), 1, blank.size(), file_);
            next_ = start_;
        }
        std::string out = record;
        out += kWrapMark;
        if (std::fseek(file_, next_, SEEK_SET) != 0)
            return;
        std::fwrite(out.data(), 1, out.size(), file_);
        std::fflush(file_);
        next_ += static_cast<long>(record.size());
    }

    // Drops a forked child's copy of its parent's trace.
    void Forget()
    {
        CloseFile();
        block_ = nullptr;
        entry_ = -1;
        pCmnGlobalVarBlk = nullptr;
    }

    std::mutex lock_;
    CmnGlobalVarBlk *block_ = nullptr;
    PID owner_ = 0;
    int entry_ = -1;
    ULONG kind_ = 0;
    std::string name_;
    std::FILE *file_ = nullptr;
    PID filePid_ = 0;
    long start_ = 0;
    long next_ = 0;
};

// Never destroyed: an exit list may end the trace after static destructors.
ProcessTrace &Trace()
{
    alignas(ProcessTrace) static unsigned char storage[sizeof(ProcessTrace)];
    static ProcessTrace *trace = [] {
        ProcessTrace *t = std::construct_at(reinterpret_cast<ProcessTrace *>(storage));
        pthread_atfork([] { Trace().LockForFork(); }, [] { Trace().UnlockAfterFork(); },
                       [] { Trace().UnlockAfterFork(); });
        return t;
    }();
    return *trace;
}

} // namespace

CmnGlobalVarBlk *MapBlock(bool mayCreate)
{
    void *p = nullptr;
    if (DosGetNamedSharedMem(&p, CMN_TRACE_SHMEM, PAG_READ | PAG_WRITE) == NO_ERROR)
        return Opened(p);
    uint32_t levels = 0;
    if (!mayCreate || !ParseNumber(std::getenv("KQZTRACELEV"), levels) || levels == 0)
        return nullptr;
    APIRET rc = DosAllocSharedMem(&p, CMN_TRACE_SHMEM, sizeof(CmnGlobalVarBlk), PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc == ERROR_ALREADY_EXISTS) {
        if (DosGetNamedSharedMem(&p, CMN_TRACE_SHMEM, PAG_READ | PAG_WRITE) != NO_ERROR)
            return nullptr;
        return Opened(p);
    }
    if (rc != NO_ERROR)
        return nullptr;
    auto *b = static_cast<CmnGlobalVarBlk *>(p);
    Fill(b, levels);
    return b;
}

void UnmapBlock(CmnGlobalVarBlk *block)
{
    if (block)
        DosFreeMem(block);
}

} // namespace kqz::trace

extern "C" {

APIRET CmnInitLog(ULONG ulKind, const char *pszName)
{
    return kqz::trace::Trace().Init(ulKind, pszName);
}

APIRET CmnTermLog(void)
{
    return kqz::trace::Trace().Term();
}

void CmnLogFunc(ULONG ulComponent, const char *pszFunction, ULONG ulLevel, ULONG /*ulReserved*/, const char *pszSource,
                ULONG ulLine, const char *pszCalled, ULONG ulReturnCode, const char *pszFormat, ...)
{
    // Tracing off costs one load.
    if (!pCmnGlobalVarBlk)
        return;
    va_list args;
    va_start(args, pszFormat);
    kqz::trace::Trace().Log(ulComponent, pszFunction, ulLevel, pszSource, ulLine, pszCalled, ulReturnCode, pszFormat,
                            args);
    va_end(args);
}

} // extern "C"
