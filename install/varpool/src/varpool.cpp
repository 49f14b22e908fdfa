/*
 * The install variable pool (see kqzvarpool.h).
 *
 * The kernel's named segment holds a control page and then the pool block:
 *
 *   control page: magic, committed bytes of the block, the robust mutex
 *   block:        NAME=value\0NAME=value\0\0
 *
 * The creator fills the control page and only then sets its magic, so a
 * process that opens the segment meanwhile waits for the magic before it
 * takes the mutex. The segment goes when the last process that maps it lets
 * go: each operation of a process that only opened it lets go before it
 * returns; the process that created it keeps it until it ends.
 *
 * A process killed while it held the mutex may have left a half-moved pool.
 * The next one to take the mutex walks the entries and ends the pool at the
 * first that is not a whole entry, and drops later copies of a name, so the
 * pool stays a run of entries ended by two NUL bytes.
 */
#include "kqzvarpool.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kqz/dos_mem.h"
#include "kqz/instfile.h"
#include "kqzinstparse.h"

namespace {

constexpr char kPrefixMarker[] = "QJVPREFIX:QJV";
constexpr uint32_t kControlBytes = QJV_POOL_PAGE_BYTES;
constexpr uint32_t kSegmentBytes = kControlBytes + QJV_POOL_MAX_BYTES;
constexpr uint32_t kControlMagic = 0x4c4f4f50; // "POOL"
constexpr uint32_t kOwnerBufferBytes = 50;
constexpr uint32_t kIniNameBytes = 256;
constexpr uint32_t kIniValueBytes = 256;
constexpr size_t kIniFileLimit = 1u << 20;

struct Control {
    uint32_t magic;
    uint32_t committed; // bytes of the block, from its start, a multiple of a page
    pthread_mutex_t mutex;
};
static_assert(sizeof(Control) <= kControlBytes, "the block follows the control page");

// The segment this process created and keeps until it ends.
std::atomic<char *> g_created{nullptr};

Control *ControlOf(const char *block)
{
    return reinterpret_cast<Control *>(const_cast<char *>(block) - kControlBytes);
}

char *BlockOf(void *area)
{
    return static_cast<char *>(area) + kControlBytes;
}

std::string BlockName()
{
    char prefix[4];
    QjvQueryPrefix(prefix);
    return std::string(QJV_POOL_BLOCK_PREFIX) + prefix;
}

// The name as the pool keeps it; empty when it cannot be one (an entry must
// begin with its name and have its "=" right behind it).
std::string UpperName(const char *name)
{
    std::string s(name);
    if (s.empty() || s.find('=') != std::string::npos)
        return {};
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool WaitReady(void *area)
{
    auto *c = static_cast<Control *>(area);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::atomic_ref(c->magic).load(std::memory_order_acquire) != kControlMagic) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Ends the pool at the first broken entry and drops later copies of a name.
void Repair(char *block)
{
    std::set<std::string> seen;
    uint32_t read = 0, write = 0;
    while (read < QJV_POOL_MAX_BYTES - 1 && block[read] != '\0') {
        const char *e = block + read;
        const void *nul = std::memchr(e, '\0', QJV_POOL_MAX_BYTES - 1 - read);
        if (!nul)
            break;
        std::string_view entry(e, static_cast<const char *>(nul) - e);
        size_t eq = entry.find('=');
        if (eq == 0 || eq == std::string_view::npos)
            break;
        std::string name(entry.substr(0, eq));
        if (seen.insert(name).second) {
            std::memmove(block + write, e, entry.size() + 1);
            write += static_cast<uint32_t>(entry.size() + 1);
        }
        read += static_cast<uint32_t>(entry.size() + 1);
    }
    block[write] = '\0';
    if (write == 0)
        block[1] = '\0';
    else
        block[write + 1] = '\0';
}

bool Lock(char *block)
{
    Control *c = ControlOf(block);
    int rc = pthread_mutex_lock(&c->mutex);
    if (rc == EOWNERDEAD) {
        Repair(block);
        pthread_mutex_consistent(&c->mutex);
        return true;
    }
    return rc == 0;
}

void Unlock(char *block)
{
    pthread_mutex_unlock(&ControlOf(block)->mutex);
}

// An opened segment of this process, let go at the end of the operation
// unless this process created it.
class Access {
public:
    // Opens the pool; with create, makes it when there is none.
    explicit Access(bool create)
    {
        if (char *mine = g_created.load()) {
            block_ = mine;
            return;
        }
        std::string name = BlockName();
        for (int attempt = 0; attempt < 20 && !block_; ++attempt) {
            void *area = nullptr;
            APIRET rc = DosGetNamedSharedMem(&area, name.c_str(), PAG_READ | PAG_WRITE);
            if (rc == NO_ERROR) {
                if (!WaitReady(area)) {
                    DosFreeMem(area);
                    return;
                }
                block_ = BlockOf(area);
                opened_ = true;
                return;
            }
            if (rc != ERROR_FILE_NOT_FOUND || !create)
                return;
            char *start = nullptr;
            if (InitVarpool(name.c_str(), &start)) {
                char *expected = nullptr;
                if (g_created.compare_exchange_strong(expected, start))
                    block_ = start;
                else { // another thread of ours made it first
                    DosFreeMem(start - kControlBytes);
                    block_ = expected;
                }
            }
            // else: another process made it just now; open that one
        }
    }
    ~Access()
    {
        if (opened_)
            DosFreeMem(block_ - kControlBytes);
    }
    Access(const Access &) = delete;
    Access &operator=(const Access &) = delete;

    char *Block() const { return block_; }
    char *Release()
    {
        opened_ = false;
        return block_;
    }

private:
    char *block_ = nullptr;
    bool opened_ = false;
};

class Locked {
public:
    explicit Locked(char *block) : block_(block && Lock(block) ? block : nullptr) {}
    ~Locked()
    {
        if (block_)
            Unlock(block_);
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    explicit operator bool() const { return block_ != nullptr; }

private:
    char *block_;
};

void CopyOut(const char *value, char *buf, uint32_t *pcb)
{
    size_t len = std::strlen(value);
    uint32_t cap = buf ? *pcb : 0;
    if (cap == 0)
        return;
    if (len + 1 <= cap) {
        std::memcpy(buf, value, len + 1);
        *pcb = static_cast<uint32_t>(len + 1);
    } else {
        std::memcpy(buf, value, cap - 1);
        buf[cap - 1] = '\0';
    }
}

int32_t FromEnvironment(const std::string &name, char *buf, uint32_t *pcb)
{
    const char *v = std::getenv(name.c_str());
    if (!v) {
        if (buf && *pcb)
            buf[0] = '\0';
        *pcb = 0;
        return QJV_VAR_MISSING;
    }
    CopyOut(v, buf, pcb);
    return QJV_VAR_IN_ENV;
}

uint32_t RoundToPage(uint32_t n)
{
    return (n + QJV_POOL_PAGE_BYTES - 1) / QJV_POOL_PAGE_BYTES * QJV_POOL_PAGE_BYTES;
}

// Makes the block's pages up to cbEnd usable now rather than on first touch,
// so that a pool that cannot grow says so here instead of faulting later.
bool Commit(char *block, uint32_t cbEnd)
{
    Control *c = ControlOf(block);
    uint32_t target = RoundToPage(cbEnd);
    if (target <= c->committed)
        return true;
    long page = sysconf(_SC_PAGESIZE);
    auto from = reinterpret_cast<uintptr_t>(block + c->committed) / page * page;
    auto to = (reinterpret_cast<uintptr_t>(block + target) + page - 1) / page * page;
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno != EINVAL)
        return false;
#else
    (void)from;
    (void)to;
#endif
    c->committed = target;
    return true;
}

} // namespace

extern "C" {

int32_t QjvQueryPrefix(char *pBuf)
{
    if (!pBuf)
        return 0;
    const char *colon = std::strchr(kPrefixMarker, ':');
    std::memcpy(pBuf, colon + 1, 3);
    pBuf[3] = '\0';
    return 0;
}

int32_t InitVarpool(const char *pszBlockName, char **ppStart)
{
    if (ppStart)
        *ppStart = nullptr;
    if (!pszBlockName || !ppStart)
        return 0;
    void *area = nullptr;
    if (DosAllocSharedMem(&area, pszBlockName, kSegmentBytes, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
        return 0;
    auto *c = static_cast<Control *>(area);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(&c->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        DosFreeMem(area);
        return 0;
    }
    char *block = BlockOf(area);
    c->committed = 0;
    if (!Commit(block, 1)) {
        DosFreeMem(area);
        return 0;
    }
    block[0] = '\0';
    block[1] = '\0';
    std::atomic_ref(c->magic).store(kControlMagic, std::memory_order_release);
    *ppStart = block;
    return 1;
}

int32_t FindVarPtr(const char *pszUpperName, const char *pBlock, const char **ppEntry)
{
    if (ppEntry)
        *ppEntry = nullptr;
    if (!pszUpperName || !pBlock || !ppEntry)
        return 0;
    std::string pattern = std::string(pszUpperName) + "=";
    for (const char *e = pBlock; *e; e += std::strlen(e) + 1) {
        if (std::strncmp(e, pattern.c_str(), pattern.size()) == 0) {
            *ppEntry = e;
            return 1;
        }
    }
    return 0;
}

int32_t RemoveVarFromPool(const char *pszUpperName, char *pBlock)
{
    const char *found = nullptr;
    if (!FindVarPtr(pszUpperName, pBlock, &found))
        return 0;
    char *entry = const_cast<char *>(found);
    size_t len = std::strlen(entry) + 1;
    uint32_t size = GetVarpoolSize(pBlock);
    // Everything behind the entry, through the pool's final NUL.
    size_t tail = pBlock + size - (entry + len);
    std::memmove(entry, entry + len, tail);
    if (entry == pBlock && tail == 1)
        pBlock[1] = '\0';
    return 1;
}

uint32_t GetVarpoolSize(const char *pBlock)
{
    if (!pBlock)
        return 0;
    if (pBlock[0] == '\0')
        return QJV_POOL_EMPTY_BYTES;
    const char *e = pBlock;
    while (*e)
        e += std::strlen(e) + 1;
    return static_cast<uint32_t>(e - pBlock + 1);
}

uint32_t OverPageBoundary(uint32_t cbNeeded, const char *pBlock)
{
    uint32_t rounded = RoundToPage(cbNeeded);
    return rounded > RoundToPage(ControlOf(pBlock)->committed) ? rounded : 0;
}

uint32_t QjvCommittedBytes(const char *pBlock)
{
    return pBlock ? ControlOf(pBlock)->committed : 0;
}

int32_t getvar(const char *pszName, char *pBuf, uint32_t *pcb)
{
    if (!pszName || !pcb)
        return QJV_VAR_MISSING;
    std::string name = UpperName(pszName);
    if (name.empty()) { // no entry can have such a name, nor an environment variable
        if (pBuf && *pcb)
            pBuf[0] = '\0';
        *pcb = 0;
        return QJV_VAR_MISSING;
    }
    Access access(false);
    if (char *block = access.Block()) {
        Locked lock(block);
        const char *entry = nullptr;
        if (lock && FindVarPtr(name.c_str(), block, &entry)) {
            CopyOut(entry + name.size() + 1, pBuf, pcb);
            return QJV_VAR_IN_POOL;
        }
    }
    return FromEnvironment(name, pBuf, pcb);
}

int32_t putvar(const char *pszName, const char *pszValue)
{
    if (!pszName)
        return 0;
    std::string name = UpperName(pszName);
    if (name.empty())
        return 0;
    Access access(true);
    char *block = access.Block();
    if (!block)
        return 0;
    Locked lock(block);
    if (!lock)
        return 0;
    RemoveVarFromPool(name.c_str(), block);
    if (!pszValue)
        return 1;
    size_t valueLen = std::strlen(pszValue);
    uint64_t entryLen = name.size() + valueLen + 2;
    uint32_t size = GetVarpoolSize(block);
    if (entryLen + size > QJV_POOL_MAX_BYTES)
        return 0;
    uint32_t newSize = static_cast<uint32_t>(entryLen + size);
    if (OverPageBoundary(newSize, block) && !Commit(block, newSize))
        return 0;
    // The empty pool's two NULs become the new entry's NUL and the final one.
    uint32_t keep = block[0] == '\0' ? 1 : size;
    std::memmove(block + entryLen, block, keep);
    std::memcpy(block, name.data(), name.size());
    block[name.size()] = '=';
    std::memcpy(block + name.size() + 1, pszValue, valueLen + 1);
    return 1;
}

int32_t getowner(void)
{
    char buf[kOwnerBufferBytes];
    uint32_t cb = sizeof buf;
    if (getvar("QJVIOWNER", buf, &cb) == QJV_VAR_MISSING || buf[0] == '\0')
        return 0;
    // A handle is decimal digits only; anything else names no window.
    uint32_t v = 0;
    for (const char *p = buf; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    return static_cast<int32_t>(v);
}

int32_t disableentry(const char *pszAnswer)
{
    if (!pszAnswer)
        return 0;
    bool yes = strcasecmp(pszAnswer, "YES") == 0;
    putvar("QJVIDISABLE", yes ? "TRUE" : "FALSE");
    return yes ? 1 : 0;
}

int32_t getproductdir(const char *pszApp, const char *pszPart2, const char *pszPart3, QJVPRODUCTDIR *pOut)
{
    if (!pszApp || !pszPart2 || !pszPart3 || !pOut)
        return 0;
    char path[kIniNameBytes];
    uint32_t cb = sizeof path;
    if (getvar("QJVINIFILENAME", path, &cb) == QJV_VAR_MISSING || !path[0])
        return 0;
    std::string section = std::string("QJVINST_") + pszApp + "_" + pszPart2 + "_" + pszPart3;
    std::vector<uint8_t> bytes;
    if (kqz::ReadInstallationFile(path, kIniFileLimit, bytes) != kqz::InstFileStatus::Ok)
        return 0;
    kqz::inst::IniFile ini =
        kqz::inst::ParseIni(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    auto cut = [](const std::string &s, size_t n) { return s.substr(0, n); };
    auto app = ini.Get(section, "ApplicationName");
    if (!app || cut(*app, kIniValueBytes - 1) != pszApp)
        return 0;
    auto put = [&](const char *key, char *field) {
        auto v = ini.Get(section, key);
        if (v && !v->empty()) {
            std::string s = cut(cut(*v, kIniValueBytes - 1), QJV_PRODUCT_PATH_BYTES - 1);
            std::memcpy(field, s.c_str(), s.size() + 1);
        }
    };
    put("FilePath", pOut->szFilePath);
    put("WorkPath", pOut->szWorkPath);
    return 1;
}

char *QjvLockPool(void)
{
    Access access(false);
    char *block = access.Block();
    if (!block || !Lock(block))
        return nullptr;
    return access.Release();
}

void QjvUnlockPool(char *pBlock)
{
    if (!pBlock)
        return;
    Unlock(pBlock);
    if (pBlock != g_created.load())
        DosFreeMem(pBlock - kControlBytes);
}

void QjvReleaseCreatedPool(void)
{
    if (char *mine = g_created.exchange(nullptr))
        DosFreeMem(mine - kControlBytes);
}

} // extern "C"
