// The item cache. The table lock (a named mutex of the kernel layer, so that
// a second cache of one name is seen) guards the symbol table, the entries'
// lock words and the list of unused entries, and is held only while an
// entry is looked up, locked, unlocked, created or removed; an entry is held
// by one thread for a whole operation, library call included. Blocks handed
// to callers are copies of the client allocator, their pointers into
// themselves, so that a caller may keep one after the entry is gone. No
// exception reaches a caller: each entry answers a lack of memory with its
// code for one.
#include "kqzauci.h"
#include "kqzauci_env.h"

#include "../../KQZOAUCF/src/aucfbase.h"

#include "kqzapi.h"
#include "kqzcmn.h"
#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzsym.h"

#include "kqz/dos_sem.h"
#include "kqz/instfile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One minute. TableLock gives up after this wait, and its callers then answer
// AUCACHE_RC_TABLE_TIMEOUT or, in Unlock and the dump thread, do nothing.
constexpr ULONG kTableWaitMs = 60000;
// With the pause below, LockEntry tries a busy entry 360 times with 359 pauses between the tries,
// so it sleeps about 35.9 seconds before it answers AUCACHE_RC_BUSY.
constexpr int kLockAttempts = 360;
constexpr ULONG kRetryPauseMs = 100;
constexpr ULONG kSnapshotAttrs = 7; // the snapshot's attribute reading
constexpr ULONG kSymHead = 9;       // the symbol table's node head in the entry size
constexpr USHORT kWipSuspended = 0x20, kWipNotShown = 0x20 | 0x40;
constexpr const char kSemPrefix[] = "\\SEM32\\";
constexpr const char kCacheName[] = "DACACHE";
constexpr const char kDumpEvent[] = "\\SEM32\\CACHEDUMPSEM";
constexpr const char kDumpFile[] = "SymDump.txt";
constexpr const char kDebugSetting[] = "CACHEDEBUG";

// The primes from 37 to 9973 that bucket counts are taken from.
std::vector<ULONG> Primes()
{
    std::vector<ULONG> p;
    for (ULONG n = 37; n <= 9973; ++n) {
        bool prime = true;
        // Trial division up to the square root is enough, since a composite number has a divisor
        // no larger than that. The loop ends as soon as one divisor is found.
        for (ULONG d = 2; d * d <= n && prime; ++d)
            prime = n % d != 0;
        if (prime)
            p.push_back(n);
    }
    return p;
}

// Takes the first prime strictly above the hint: the default hint of 1000 gives 1009, and a hint
// of 41 gives 43. Without prime sizing, or with a hint of 37 or less, the answer is 37. From 9973
// upwards no listed prime is larger, so the answer stays at 9973.
ULONG Buckets(bool primeSizing, ULONG hint)
{
    static const std::vector<ULONG> primes = Primes();
    if (!primeSizing || hint <= primes.front())
        return primes.front();
    for (ULONG p : primes)
        if (p > hint)
            return p;
    return primes.back();
}

// What the cache keeps per item id. The symbol table holds just a pointer to this heap object, so
// the address of `data` given to a caller stays the same until Drop deletes the entry. All fields
// but `data` change under the table lock; `data` belongs to the thread that holds the entry.
struct Entry {
    AUCACHEENTRY data{};
    std::string name;
    // Has a meaning only while `locks` is above 0; the last Unlock resets it.
    std::thread::id holder{};
    // Nesting depth of the holder's locks. The same thread may lock again, as TocChunk does, and
    // the entry becomes free for others when the depth is back at 0.
    unsigned locks = 0;
    std::chrono::steady_clock::time_point lastUse{};
    // The entry's own place in AUCACHE::unused, so that Unlist can erase it without a search. It
    // may be used only while `listed` is true.
    std::list<Entry *>::iterator unused{};
    bool listed = false;
};

// Atomic because AuCacheQueryCounters reads them without the table lock while other threads count.
struct Counters {
    std::atomic<ULONG> hits{0}, misses{0}, removes{0}, collisions{0};
};
Counters counters;

// A static inside the function, so the default calls are in place at first use, whatever the order
// in which global objects are built.
kqz::auci::Env &CurrentEnv()
{
    static kqz::auci::Env env = kqz::auci::DefaultEnv();
    return env;
}

// Clears the pointers and sizes after freeing, so a second call on the same data finds nothing
// left to free. It leaves fValid alone; callers that keep the entry reset that themselves.
void FreeBlocks(AUCACHEENTRY &d)
{
    AUCF_FREE(d.pItemInfo);
    AUCF_FREE(d.pHistory);
    AUCF_FREE(d.pCriteria);
    AUCF_FREE(d.pSnapshot);
    d.pItemInfo = d.pHistory = d.pCriteria = d.pSnapshot = nullptr;
    d.cbHistory = d.cbCriteria = d.cbSnapshot = 0;
}

} // namespace

// The entries reached through the table are owned by the cache. An entry is in `unused` when
// nobody has it locked and its usage count was 0 at its last unlock.
struct AUCACHE {
    std::string semName;
    USHORT entrySize = 0;
    ULONG buckets = 0;
    PSYMTABLE table = nullptr;
    HMTX mutex = 0;
    std::list<Entry *> unused; // most recently used first
};

namespace {

// The cache behind all the Au...Item calls and AuGetTOCData. It is null until AuInitCache
// succeeds, and those calls answer AUCACHE_RC_NOT_MADE while it is.
AUCACHE *theCache = nullptr;
std::once_flag dumpOnce;

// Holds the table lock for a scope. Getting the lock can fail, so Result must be asked before the
// table, the unused list or an entry's lock words are touched.
struct TableLock {
    explicit TableLock(AUCACHE *c) : c_(c), rc_(DosRequestMutexSem(c->mutex, kTableWaitMs)) {}
    ~TableLock()
    {
        // A mutex that was not obtained must not be released, so the destructor looks at the
        // result of the request first.
        if (rc_ == NO_ERROR)
            DosReleaseMutexSem(c_->mutex);
    }
    // 0, or the cache's result for a lock not had.
    USHORT Result() const
    {
        if (rc_ == NO_ERROR)
            return 0;
        // A timeout gets the cache's own code; other semaphore errors are passed on with their own
        // number.
        return rc_ == ERROR_TIMEOUT ? AUCACHE_RC_TABLE_TIMEOUT : static_cast<USHORT>(rc_);
    }

private:
    AUCACHE *c_;
    APIRET rc_;
};

// The data area of a symbol holds one Entry pointer. The reference lets AuCACHEGetItemSymbol store
// the pointer through the same function that Lookup reads it with.
Entry *&Slot(PSYMBOL sym)
{
    return *static_cast<Entry **>(SYM_DATA(sym));
}

// Null when the id has no symbol. The table lock must be held, since another thread could
// otherwise remove the symbol between the search and the read of its slot.
Entry *Lookup(AUCACHE *c, const char *name)
{
    PSYMBOL sym = nullptr;
    return SymLookupSymbol(c->table, name, &sym) == SYM_OK && sym ? Slot(sym) : nullptr;
}

// Does nothing for an entry that is not listed, so callers need not check first.
void Unlist(AUCACHE *c, Entry *e)
{
    if (e->listed) {
        c->unused.erase(e->unused);
        e->listed = false;
    }
}

// Ends an entry completely. The list is left first, because it would otherwise keep a pointer to
// freed memory, and the symbol is removed before the delete because its name is read from the
// entry. The table lock must be held, and no thread other than the caller may have the entry
// locked.
void Drop(AUCACHE *c, Entry *e)
{
    Unlist(c, e);
    FreeBlocks(e->data);
    SymRemoveSymbol(c->table, e->name.c_str(), nullptr);
    delete e;
}

// Keeps the unused entries within their bound; the table lock is held.
void Trim(AUCACHE *c)
{
    // The back of the list is the entry released longest ago. With the bound at 20000, the release
    // that makes 20001 drops one entry; the one just released sits at the front and stays.
    while (c->unused.size() > AUCACHE_MAX_UNUSED) {
        Entry *old = c->unused.back();
        Drop(c, old);
        ++counters.removes;
    }
}

// Gives back one lock level of the calling thread. An unknown id, an entry without a lock and an
// entry held by another thread are left as they are. Once the last level is gone the caller must
// not use its AUCACHEENTRY pointer any more, because another thread may change or drop the entry.
void Unlock(AUCACHE *c, const char *name)
{
    TableLock lock(c);
    if (lock.Result())
        return;
    Entry *e = Lookup(c, name);
    if (!e || e->locks == 0 || e->holder != std::this_thread::get_id())
        return;
    // An inner level of a nested lock: the thread still holds the entry, so it must not become
    // listed or open to others yet.
    if (--e->locks)
        return;
    e->holder = {};
    // An entry with a usage count above 0 is kept off the list, so Trim cannot drop it however
    // long it goes unread.
    if (e->data.ulUsageCount == 0) {
        c->unused.push_front(e);
        e->unused = c->unused.begin();
        e->listed = true;
        Trim(c);
    }
}

// An entry locked for the caller under the retry rule: 0 with the entry, or
// the call's result (5, or 20 with the lock's result in ulExtRC).
USHORT LockEntry(const char *name, AUCACHEENTRY **out, RCSTRUCT *rc)
{
    // The table lock is taken and given back inside each try, so the holder of the entry can
    // release it during the pause.
    for (int attempt = 0;; ++attempt) {
        const USHORT r = AuCACHEGetItemSymbol(theCache, name, out);
        if (r == AUCACHE_RC_FOUND)
            return 0;
        if (r == AUCACHE_RC_CREATED) {
            // A new entry starts with no blocks, no users and nothing valid, which makes the first
            // read of any kind fetch.
            FreeBlocks(**out);
            (*out)->ulUsageCount = 0;
            (*out)->fValid = 0;
            return 0;
        }
        // Only a busy entry is worth waiting for. Other results, such as a table timeout, end the
        // loop at once, with their code kept for the caller in ulExtRC.
        if (r != AUCACHE_RC_BUSY) {
            if (rc)
                rc->ulExtRC = r;
            return AUCACHE_RC_LOCK_FAILED;
        }
        if (attempt + 1 >= kLockAttempts)
            return AUCACHE_RC_BUSY;
        CurrentEnv().pause(kRetryPauseMs);
    }
}

// ---- copies of the library's blocks ----------------------------------------------

void *Copy(const void *p, size_t n)
{
    void *b = AUCF_ALLOC(n);
    if (b)
        std::memcpy(b, p, n);
    return b;
}

// A history block: the header, the entries (one zeroed without events) and
// the texts behind them.
void *CopyHistory(const LISTHISTORYSTRUCT *h, ULONG &size)
{
    // The size is added up first so that everything fits one block, which a caller frees with one
    // call. Two events with the texts "ab" and none need the header, two entries and 3 bytes of
    // text.
    const size_t n = h->ulNumOfEntries;
    const size_t slots = std::max<size_t>(n, 1);
    size_t total = LISTHISTORYSTRUCT_HEADER_SIZE + slots * sizeof(HISTLOGENTRY);
    for (size_t i = 0; i < n; ++i)
        if (const char *t = h->EventLogEntries[i].pszEventText)
            total += std::strlen(t) + 1;
    auto *b = static_cast<uint8_t *>(AUCF_ALLOC(total));
    if (!b)
        return nullptr;
    auto *out = reinterpret_cast<LISTHISTORYSTRUCT *>(b);
    out->cbStruct = h->cbStruct;
    out->ulNumOfEntries = h->ulNumOfEntries;
    // Texts start behind the last entry slot, counting the one slot that is kept even when there
    // are no events.
    char *texts = reinterpret_cast<char *>(b + LISTHISTORYSTRUCT_HEADER_SIZE + slots * sizeof(HISTLOGENTRY));
    for (size_t i = 0; i < n; ++i) {
        HISTLOGENTRY &e = out->EventLogEntries[i];
        // The whole entry is copied, then its text pointer is turned to the copy below. An event
        // without a text keeps its null pointer.
        e = h->EventLogEntries[i];
        if (const char *t = h->EventLogEntries[i].pszEventText) {
            const size_t len = std::strlen(t) + 1;
            std::memcpy(texts, t, len);
            e.pszEventText = texts;
            texts += len;
        }
    }
    size = static_cast<ULONG>(total);
    return b;
}

// Puts the awaited classes directly behind the structure in the same block. A count that comes
// without a list is treated as no classes, so nothing is read through a null pointer.
void *CopyCriteria(const RELCRITERIASTRUCT *r, ULONG &size)
{
    const size_t classes = r->pusAwaitedClasses ? r->usNumAwaitedClasses : 0;
    const size_t total = sizeof(RELCRITERIASTRUCT) + classes * sizeof(USHORT);
    auto *b = static_cast<uint8_t *>(AUCF_ALLOC(total));
    if (!b)
        return nullptr;
    auto *out = reinterpret_cast<RELCRITERIASTRUCT *>(b);
    *out = *r;
    // The structure copy brought along the source's pointer; it is cleared so that the copy never
    // refers to memory that the source's owner frees.
    out->pusAwaitedClasses = nullptr;
    if (classes) {
        auto *list = reinterpret_cast<USHORT *>(b + sizeof(RELCRITERIASTRUCT));
        std::memcpy(list, r->pusAwaitedClasses, classes * sizeof(USHORT));
        out->pusAwaitedClasses = list;
    }
    size = static_cast<ULONG>(total);
    return b;
}

// A snapshot in one block: the snapshot, its work-management part, then each
// view part with its attribute entries and their texts; every pointer points
// into the block. Null when a view part counts attributes it does not have.
// Places the pieces of a block: records at their alignment, texts where
// they fall. Without a block it only counts, so that one walk sizes the
// block and a second fills it.
struct Placer {
    uint8_t *block = nullptr;
    size_t at = 0;
    void *Take(size_t n, size_t align)
    {
        // Rounds the offset up to the next multiple of the alignment: offset 13 with alignment 8
        // becomes 16, and 16 stays 16. An alignment of 1 leaves the offset unchanged.
        at = (at + align - 1) / align * align;
        // Null in the counting pass. The offset still advances, so both passes arrive at the same
        // positions.
        void *p = block ? block + at : nullptr;
        at += n;
        return p;
    }
};

// Lays the snapshot out through the placer; false when a view part counts
// attributes it does not have.
bool LaySnapshot(const SNAPSHOTSTRUCT *s, Placer &pl)
{
    // Both passes must make the same Take calls in the same order, so the calls depend on the
    // source snapshot alone; whether there is a block decides only what is written. A new piece
    // has to be added in that way, or the second pass would run past the size counted by the
    // first.
    auto *out = static_cast<SNAPSHOTSTRUCT *>(pl.Take(sizeof(SNAPSHOTSTRUCT), alignof(SNAPSHOTSTRUCT)));
    if (out) {
        *out = *s;
        // Cleared because the copied pointers still refer to the source; they are set again below
        // for the parts that exist.
        out->pWmSnapshot = nullptr;
        out->pICView = nullptr;
    }
    if (s->pWmSnapshot) {
        auto *wm = static_cast<WMSNAPSHOTSTRUCT *>(pl.Take(sizeof(WMSNAPSHOTSTRUCT), alignof(WMSNAPSHOTSTRUCT)));
        if (out) {
            *wm = *s->pWmSnapshot;
            out->pWmSnapshot = wm;
        }
    }
    // Points to the place where the next view's address belongs: first the snapshot's own pointer,
    // then the pNextICView of the view laid out last. This keeps the views in their order without
    // a special case for the first.
    ICVIEWSTRUCT **link = out ? &out->pICView : nullptr;
    for (const ICVIEWSTRUCT *v = s->pICView; v; v = v->pNextICView) {
        if (v->usNumAttributes && !v->PATTRLISTSTRUCT)
            return false;
        auto *cv = static_cast<ICVIEWSTRUCT *>(pl.Take(sizeof(ICVIEWSTRUCT), alignof(ICVIEWSTRUCT)));
        ATTRLISTSTRUCT *attrs = nullptr;
        if (v->usNumAttributes)
            attrs = static_cast<ATTRLISTSTRUCT *>(
                pl.Take(v->usNumAttributes * sizeof(ATTRLISTSTRUCT), alignof(ATTRLISTSTRUCT)));
        if (cv) {
            *cv = *v;
            cv->pNextICView = nullptr;
            cv->PATTRLISTSTRUCT = attrs;
            *link = cv;
            link = &cv->pNextICView;
            for (USHORT i = 0; i < v->usNumAttributes; ++i)
                attrs[i] = v->PATTRLISTSTRUCT[i];
        }
        // Each text with its NUL and one spare byte.
        for (USHORT i = 0; i < v->usNumAttributes; ++i) {
            if (const char *t = v->PATTRLISTSTRUCT[i].pszAttributeValue) {
                const size_t len = std::strlen(t);
                // A text "abc" takes 5 bytes, of which 4 are copied. Alignment 1 packs the texts
                // closely; the next view rounds the offset up again.
                auto *p = static_cast<char *>(pl.Take(len + 2, 1));
                if (p) {
                    std::memcpy(p, t, len + 1);
                    attrs[i].pszAttributeValue = p;
                }
            }
        }
    }
    return true;
}

// The first walk counts and also finds out whether the snapshot is consistent, so nothing has been
// allocated when it fails. The second walk repeats it on the same unchanged source, which is why
// its result need not be looked at.
void *CopySnapshot(const SNAPSHOTSTRUCT *s, ULONG &size)
{
    Placer count;
    if (!LaySnapshot(s, count))
        return nullptr;
    auto *b = static_cast<uint8_t *>(AUCF_ALLOC(count.at));
    if (!b)
        return nullptr;
    Placer fill{b, 0};
    LaySnapshot(s, fill);
    size = static_cast<ULONG>(count.at);
    return b;
}

// Item information that a cached snapshot gives.
void *InfoFromSnapshot(const SNAPSHOTSTRUCT *s)
{
    // Fields that the snapshot does not supply stay zero, among them the index class without a
    // view and the work status without a work-management part.
    ITEMINFOSTRUCT info{};
    info.ulStruct = ITEMINFOSTRUCT_STRUCT;
    info.usItemType = s->usItemType;
    info.ulOpenStatus = s->ulOpenStatus;
    // Copies no more than the smaller of the two fields holds, then forces a terminator, as a
    // full-length source might not bring one.
    std::memcpy(info.useridCheckout, s->useridCheckout, std::min(sizeof info.useridCheckout, sizeof s->useridCheckout));
    info.useridCheckout[sizeof info.useridCheckout - 1] = 0;
    if (s->pICView)
        info.usIndexClass = s->pICView->usIndexClass;
    if (s->pWmSnapshot) {
        // The suspended bit becomes a flag of its own, and both 0x20 and 0x40 are taken out of the
        // status: 0x21 gives fSuspended 1 and status 0x01, while 0x41 gives 0 and 0x01.
        info.fSuspended = (s->pWmSnapshot->usWIPStatus & kWipSuspended) ? 1 : 0;
        info.usWipStatus = static_cast<USHORT>(s->pWmSnapshot->usWIPStatus & ~kWipNotShown);
    }
    return Copy(&info, sizeof info);
}

// Blocks that came from the library go back through the same Env that delivered them, not through
// AUCF_FREE, which is for the cache's own copies. Its result is ignored, so a failed free does not
// change the answer of the read.
void LibraryFree(SIMSESSION *h, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc{};
    CurrentEnv().free(h, reinterpret_cast<void *>(block), &rc);
}

// The dump thread: the table and the counters to the dump file at each post.
void DumpThread()
{
    HEV ev = 0;
    if (DosCreateEventSem(kDumpEvent, &ev, DC_SEM_SHARED, 0) != NO_ERROR)
        return;
    for (;;) {
        if (DosWaitEventSem(ev, static_cast<ULONG>(-1)) != NO_ERROR)
            return;
        ULONG posts = 0;
        // Reset before the dump is written, so a post that arrives while writing causes one more
        // dump. Several posts before the reset give one dump together.
        DosResetEventSem(ev, &posts);
        AUCACHE *c = theCache;
        if (!c)
            continue;
        TableLock lock(c);
        if (lock.Result())
            continue;
        SymDumpSymbolTbl(c->table);
        // The counters follow the table in the same file, which the table's
        // dump names relative to the process's folder as this does.
        const int fd = kqz::OpenInstallationOutput(kDumpFile, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            continue;
        // From here the stream owns the descriptor: fclose closes both, and the descriptor is
        // closed by hand only when no stream was made.
        FILE *f = fdopen(fd, "a");
        if (!f) {
            close(fd);
            continue;
        }
        std::fprintf(f, "\n\nHits = %lu\nMisses = %lu\nRemoves = %lu\nCollisions = %lu\n",
                     static_cast<unsigned long>(counters.hits), static_cast<unsigned long>(counters.misses),
                     static_cast<unsigned long>(counters.removes), static_cast<unsigned long>(counters.collisions));
        std::fclose(f);
    }
}

} // namespace

namespace kqz::auci {

Env DefaultEnv()
{
    Env e;
    e.getItemSnapshot = ZarUdiGetItemSnapshot;
    e.getItemInfo = ZarUdiGetItemInfo;
    e.listHistory = Qx3ListHistory;
    e.getSuspendCriteria = Qx3GetSuspendCriteria;
    e.getTOCData = ZarUdiGetTOCData;
    e.free = ZarUdiFree;
    e.pause = [](ULONG ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return e;
}

// Exchanges the whole set without taking a lock, so no other thread may be inside a cache call at
// the time. The returned value lets the caller put the former set back.
Env SetEnv(const Env &env)
{
    Env old = CurrentEnv();
    CurrentEnv() = env;
    return old;
}

} // namespace kqz::auci

// Builds a cache in steps, undoing the earlier ones when a later one fails, and stores it in
// *ppCache only on success. The entry size counts the symbol head too, so less than 9 is refused.
KQZAPI USHORT AuCACHEInit(AUCACHE **ppCache, const char *pszName, USHORT usEntrySize, BOOL32 fPrimeSizing,
                          ULONG ulSizeHint)
{
    try {
        kqz::aucf::base::Traced t("AuCACHEInit");
        if (!ppCache || !pszName || std::strlen(pszName) > AUCACHE_MAX_NAME || usEntrySize < kSymHead)
            return AUCACHE_RC_BAD_ARGS;
        auto *c = new (std::nothrow) AUCACHE;
        if (!c)
            return AUCACHE_RC_NO_MEMORY;
        c->semName = std::string(kSemPrefix) + pszName;
        c->entrySize = usEntrySize;
        // The name makes the mutex visible beyond this cache, and a duplicate name is how an
        // existing cache of the same name is noticed.
        const APIRET rc = DosCreateMutexSem(c->semName.c_str(), &c->mutex, DC_SEM_SHARED, 0);
        if (rc != NO_ERROR) {
            delete c;
            return rc == ERROR_DUPLICATE_NAME ? AUCACHE_RC_EXISTS : static_cast<USHORT>(rc);
        }
        c->buckets = Buckets(fPrimeSizing != 0, ulSizeHint);
        c->table = SymCreateSymbolTable(c->buckets, 0, nullptr);
        if (!c->table) {
            DosCloseMutexSem(c->mutex);
            delete c;
            return AUCACHE_RC_NO_MEMORY;
        }
        // The setting needs only to exist; its value is not read. At most one dump thread is
        // started per process, and it dumps the process's cache in theCache, not the one being
        // made here.
        if (std::getenv(kDebugSetting))
            std::call_once(dumpOnce, [] { std::thread(DumpThread).detach(); });
        *ppCache = c;
        return 0;
    } catch (...) {
        return AUCACHE_RC_NO_MEMORY;
    }
}

KQZAPI ULONG AuCACHEQueryBuckets(const AUCACHE *pCache)
{
    return pCache ? pCache->buckets : 0;
}

// Can be called again: once the cache exists it answers 0 without making another.
KQZAPI USHORT AuInitCache(void)
{
    try {
        kqz::aucf::base::Traced t("AuInitCache");
        if (theCache)
            return 0;
        // Named after the process, so that each client process has its own.
        PIDINFO pid{};
        // Process 4242 gets the name DACACHE4242 and thereby the mutex \SEM32\DACACHE4242. Without
        // a process id the plain name is used.
        const std::string name =
            DosGetPID(&pid) == NO_ERROR ? kCacheName + std::to_string(static_cast<unsigned long>(pid.pid)) : kCacheName;
        AUCACHE *c = nullptr;
        const USHORT rc = AuCACHEInit(&c, name.c_str(), AUCACHE_ENTRY_SIZE, 1, AUCACHE_SIZE_HINT);
        if (rc == 0) {
            theCache = c;
            return 0;
        }
        return rc == AUCACHE_RC_EXISTS ? 0 : 20;
    } catch (...) {
        return 20;
    }
}

// Finds or creates the entry and leaves it locked for the calling thread. FOUND and CREATED both
// oblige the caller to release it, once per call; with any other result no lock was taken and
// *ppEntry is untouched. The table lock ends with this function, while the entry's lock lasts
// until the release.
KQZAPI USHORT AuCACHEGetItemSymbol(AUCACHE *pCache, const char *pszItemId, AUCACHEENTRY **ppEntry)
{
    try {
        if (!pCache || !pCache->table || !pCache->mutex || !pszItemId || !ppEntry)
            return AUCACHE_RC_NO_CACHE;
        TableLock lock(pCache);
        if (const USHORT r = lock.Result())
            return r;
        const auto me = std::this_thread::get_id();
        if (Entry *e = Lookup(pCache, pszItemId)) {
            // Counts any entry that is present, even a busy one, so each retry of LockEntry adds
            // one hit and one collision.
            ++counters.hits;
            if (e->locks && e->holder != me) {
                ++counters.collisions;
                return AUCACHE_RC_BUSY;
            }
            // A locked entry must not stay on the unused list, where a release in another thread
            // could let Trim delete it under its holder. Unlock lists it again.
            Unlist(pCache, e);
            e->holder = me;
            ++e->locks;
            e->lastUse = std::chrono::steady_clock::now();
            *ppEntry = &e->data;
            return AUCACHE_RC_FOUND;
        }
        ++counters.misses;
        PSYMBOL sym = nullptr;
        // The entry size includes the symbol head: 53 - 9 leaves 44 bytes of data. Small sizes are
        // raised so that the Entry pointer fits.
        const ULONG data = std::max<ULONG>(pCache->entrySize - kSymHead, sizeof(Entry *));
        const APIRET r = SymInstallSymbol(pCache->table, pszItemId, 0, data, &sym);
        if (r != SYM_OK || !sym)
            return static_cast<USHORT>(r ? r : SYM_NO_MEMORY);
        auto *e = new (std::nothrow) Entry;
        if (!e) {
            // A symbol without an entry must not remain, because the next Lookup would read a slot
            // that was never filled.
            SymRemoveSymbol(pCache->table, pszItemId, nullptr);
            return AUCACHE_RC_NO_MEMORY;
        }
        e->name = pszItemId;
        e->holder = me;
        e->locks = 1;
        e->lastUse = std::chrono::steady_clock::now();
        // The slot is filled while the table lock is still held, so other threads see the symbol
        // only together with its entry.
        Slot(sym) = e;
        *ppEntry = &e->data;
        return AUCACHE_RC_CREATED;
    } catch (...) {
        return AUCACHE_RC_NO_MEMORY;
    }
}

KQZAPI USHORT AuCACHEReleaseItemSymbol(AUCACHE *pCache, const char *pszItemId)
{
    try {
        if (!pCache || !pszItemId)
            return AUCACHE_RC_NO_CACHE;
        // Unlock reports nothing, so 0 here does not tell whether the thread really held the
        // entry.
        Unlock(pCache, pszItemId);
        return 0;
    } catch (...) {
        return 0;
    }
}

// Needs exactly one lock, held by the calling thread. Success deletes the entry along with that
// lock, so the caller must neither release it afterwards nor use its pointer; after a failure the
// lock, if it had one, is still there.
KQZAPI USHORT AuCACHERemoveItemSymbol(AUCACHE *pCache, const char *pszItemId)
{
    try {
        if (!pCache || !pCache->table || !pCache->mutex || !pszItemId)
            return AUCACHE_RC_NO_CACHE;
        TableLock lock(pCache);
        if (const USHORT r = lock.Result())
            return r;
        Entry *e = Lookup(pCache, pszItemId);
        if (!e)
            return AUCACHE_RC_NO_ENTRY;
        if (e->locks == 0)
            return AUCACHE_RC_NOT_LOCKED;
        // The holder is compared only after the check for a lock, because it means nothing in an
        // unlocked entry.
        if (e->holder != std::this_thread::get_id())
            return AUCACHE_RC_OTHER_THREAD;
        if (e->locks > 1)
            return AUCACHE_RC_LOCKED_TWICE;
        Drop(pCache, e);
        ++counters.removes;
        return 0;
    } catch (...) {
        return AUCACHE_RC_REMOVE_FAILED;
    }
}

KQZAPI void AuCacheQueryCounters(ULONG *pulHits, ULONG *pulMisses, ULONG *pulRemoves, ULONG *pulCollisions)
{
    if (pulHits)
        *pulHits = counters.hits;
    if (pulMisses)
        *pulMisses = counters.misses;
    if (pulRemoves)
        *pulRemoves = counters.removes;
    if (pulCollisions)
        *pulCollisions = counters.collisions;
}

namespace {

// Fetches one kind from the library into the entry: 0, 15 (the library's
// record in the caller's), or 16.
// A snapshot of an item outside every work flow comes with 6066 (no
// work-management part): it is a snapshot all the same, and is kept.
template <typename Call, typename Keep>
USHORT Fetch(SIMSESSION *h, RCSTRUCT *pRC, Call call, Keep keep, bool noWorkflowIsData = false)
{
    RCSTRUCT rc{};
    const LONG r = call(&rc);
    *pRC = rc;
    if (r != 0 && !(noWorkflowIsData && r == FM_RC_NO_WORKFLOW && rc.ulParam1))
        return AUCACHE_RC_LIBRARY;
    // `keep` must copy what it needs, since the library's block is freed right after it, whether
    // the copy succeeded or not.
    const USHORT k = keep(rc.ulParam1);
    LibraryFree(h, rc.ulParam1);
    return k;
}

// Brings one kind of an entry up to date: a slot that is valid is kept as it
// is; otherwise it is emptied and filled anew from the library's block by
// `copy`. A kind that may be empty (no history, no criteria) is valid without
// a block; the others need one.
template <typename Call, typename CopyBlock>
USHORT Refresh(SIMSESSION *h, RCSTRUCT *pRC, AUCACHEENTRY *e, void *AUCACHEENTRY::*slot, ULONG validBit,
               bool mayBeEmpty, Call call, CopyBlock copy, bool noWorkflowIsData = false)
{
    if ((e->fValid & validBit) && e->*slot)
        return 0;
    // The valid bit goes first and comes back only after a successful fetch, so a library error or
    // a failed copy leaves an empty slot that the next read fills.
    e->fValid &= ~validBit;
    AUCF_FREE(e->*slot);
    e->*slot = nullptr;
    return Fetch(
        h, pRC, call,
        [&](uintptr_t block) -> USHORT {
            if (block) {
                e->*slot = copy(block);
                if (!(e->*slot))
                    return AUCACHE_RC_NO_DATA;
            } else if (!mayBeEmpty) {
                return AUCACHE_RC_NO_DATA;
            }
            e->fValid |= validBit;
            return 0;
        },
        noWorkflowIsData);
}

} // namespace

// Answers with a copy in pRC->ulParam1 that belongs to the caller; the entry's own block is never
// handed out. The entry stays locked through the library call, so a second reader of the same item
// waits and then finds the data there.
KQZAPI USHORT AuGetItemInfo(SIMSESSION *hSession, const char *pszItemId, USHORT usKind, BOOL32 fCountUse, void *,
                            RCSTRUCT *pRC)
{
    try {
        kqz::aucf::base::Traced t("AuGetItemInfo");
        if (!pRC)
            return AUCACHE_RC_BAD_KIND;
        std::memset(pRC, 0, sizeof *pRC);
        if (!theCache)
            return AUCACHE_RC_NOT_MADE;
        if (!pszItemId)
            return AUCACHE_RC_LOCK_FAILED;
        AUCACHEENTRY *e = nullptr;
        if (const USHORT r = LockEntry(pszItemId, &e, pRC))
            return r;
        // Done before the fetch, so a read that then fails has been counted as well.
        if (fCountUse)
            ++e->ulUsageCount;
        auto &env = CurrentEnv();
        // The library calls take a writable id, so they get a local one, cut to FM_ITEMID_SIZE - 1
        // characters and always terminated. The entry itself is found by the id as passed in.
        char id[FM_ITEMID_SIZE] = {};
        std::strncpy(id, pszItemId, sizeof id - 1);
        USHORT result = 0;
        void *copy = nullptr;
        switch (usKind) {
        case AUCACHE_HISTORY:
            result = Refresh(
                hSession, pRC, e, &AUCACHEENTRY::pHistory, AUCACHE_VALID_HISTORY, true,
                [&](RCSTRUCT *rc) { return env.listHistory(hSession, id, 0, nullptr, rc); },
                [&](uintptr_t block) {
                    return CopyHistory(reinterpret_cast<const LISTHISTORYSTRUCT *>(block), e->cbHistory);
                });
            // The second copy, from the entry to the caller, is made while the entry is still
            // locked; after the unlock another thread could free the source.
            if (result == 0 && e->pHistory)
                copy = CopyHistory(static_cast<const LISTHISTORYSTRUCT *>(e->pHistory), e->cbHistory);
            break;
        case AUCACHE_CRITERIA:
            result = Refresh(
                hSession, pRC, e, &AUCACHEENTRY::pCriteria, AUCACHE_VALID_CRITERIA, true,
                [&](RCSTRUCT *rc) { return env.getSuspendCriteria(hSession, id, nullptr, rc); },
                [&](uintptr_t block) {
                    const auto *r = reinterpret_cast<const RELCRITERIASTRUCT *>(block);
                    // The order matters: the classes are copied before their list is freed, and
                    // the structure that points to the list is freed later, by Fetch. A list
                    // directly behind the structure is part of the same block and must not be
                    // freed separately.
                    void *kept = CopyCriteria(r, e->cbCriteria);
                    // The class list is a block of its own.
                    if (r->pusAwaitedClasses &&
                        reinterpret_cast<const void *>(r->pusAwaitedClasses) != reinterpret_cast<const void *>(r + 1))
                        LibraryFree(hSession, reinterpret_cast<uintptr_t>(r->pusAwaitedClasses));
                    return kept;
                });
            if (result == 0 && e->pCriteria)
                copy = CopyCriteria(static_cast<const RELCRITERIASTRUCT *>(e->pCriteria), e->cbCriteria);
            break;
        case AUCACHE_SNAPSHOT:
            result = Refresh(
                hSession, pRC, e, &AUCACHEENTRY::pSnapshot, AUCACHE_VALID_SNAPSHOT, false,
                [&](RCSTRUCT *rc) { return env.getItemSnapshot(hSession, id, kSnapshotAttrs, nullptr, rc); },
                [&](uintptr_t block) {
                    return CopySnapshot(reinterpret_cast<const SNAPSHOTSTRUCT *>(block), e->cbSnapshot);
                },
                true);
            if (result == 0)
                copy = CopySnapshot(static_cast<const SNAPSHOTSTRUCT *>(e->pSnapshot), e->cbSnapshot);
            break;
        case AUCACHE_ITEMINFO:
            // Three sources in order of preference: valid item information in the entry, then a
            // valid snapshot, which saves a library call, and last the library itself.
            if (!((e->fValid & AUCACHE_VALID_ITEMINFO) && e->pItemInfo) && (e->fValid & AUCACHE_VALID_SNAPSHOT) &&
                e->pSnapshot) {
                // Built from the snapshot and kept, but not marked valid: the
                // snapshot may be invalidated on its own.
                AUCF_FREE(e->pItemInfo);
                e->pItemInfo = InfoFromSnapshot(static_cast<const SNAPSHOTSTRUCT *>(e->pSnapshot));
                if (!e->pItemInfo)
                    result = AUCACHE_RC_NO_DATA;
            } else {
                result = Refresh(
                    hSession, pRC, e, &AUCACHEENTRY::pItemInfo, AUCACHE_VALID_ITEMINFO, false,
                    [&](RCSTRUCT *rc) { return env.getItemInfo(hSession, id, 0, nullptr, rc); },
                    [](uintptr_t block) {
                        return Copy(reinterpret_cast<const void *>(block), sizeof(ITEMINFOSTRUCT));
                    });
            }
            if (result == 0 && e->pItemInfo)
                copy = Copy(e->pItemInfo, sizeof(ITEMINFOSTRUCT));
            break;
        default: result = AUCACHE_RC_BAD_KIND; break;
        }
        // Separates "nothing there" from "no memory": an item without history or criteria answers
        // 0 with a null ulParam1, while a block that exists but could not be copied answers
        // AUCACHE_RC_NO_DATA.
        const bool wantCopy =
            result == 0 && (usKind == AUCACHE_SNAPSHOT || usKind == AUCACHE_ITEMINFO ||
                            (usKind == AUCACHE_HISTORY && e->pHistory) || (usKind == AUCACHE_CRITERIA && e->pCriteria));
        if (wantCopy && !copy)
            result = AUCACHE_RC_NO_DATA;
        // Replaces the library's pointer that Fetch copied into pRC, as that block has been freed
        // by now. After an error the caller finds null here.
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(copy);
        Unlock(theCache, pszItemId);
        return result;
    } catch (...) {
        return AUCACHE_RC_NO_DATA;
    }
}

// Stores a copy of pData, creating the entry if the id is new; the caller keeps its own block. The
// usage count is not raised, so an entry nobody uses goes to the unused list at the unlock.
KQZAPI USHORT AuPutItemInfo(void *, const char *pszItemId, USHORT usKind, const void *pData, RCSTRUCT *pRC)
{
    try {
        kqz::aucf::base::Traced t("AuPutItemInfo");
        if (!theCache)
            return AUCACHE_RC_NOT_MADE;
        if (!pszItemId)
            return AUCACHE_RC_LOCK_FAILED;
        AUCACHEENTRY *e = nullptr;
        USHORT result = LockEntry(pszItemId, &e, pRC);
        if (result == 0) {
            switch (usKind) {
            case AUCACHE_ITEMINFO:
                AUCF_FREE(e->pItemInfo);
                e->pItemInfo = pData ? Copy(pData, sizeof(ITEMINFOSTRUCT)) : nullptr;
                // Item information and a snapshot need data: null clears the slot and its valid
                // bit and answers AUCACHE_RC_NO_DATA. For history and criteria, null means that
                // the item has none, and the kind is marked valid.
                result = e->pItemInfo ? 0 : AUCACHE_RC_NO_DATA;
                (result ? e->fValid &= ~AUCACHE_VALID_ITEMINFO : e->fValid |= AUCACHE_VALID_ITEMINFO);
                break;
            case AUCACHE_HISTORY:
                AUCF_FREE(e->pHistory);
                e->pHistory = nullptr;
                if (pData && !(e->pHistory = CopyHistory(static_cast<const LISTHISTORYSTRUCT *>(pData), e->cbHistory)))
                    result = AUCACHE_RC_NO_DATA;
                (result ? e->fValid &= ~AUCACHE_VALID_HISTORY : e->fValid |= AUCACHE_VALID_HISTORY);
                break;
            case AUCACHE_CRITERIA:
                AUCF_FREE(e->pCriteria);
                e->pCriteria = nullptr;
                if (pData &&
                    !(e->pCriteria = CopyCriteria(static_cast<const RELCRITERIASTRUCT *>(pData), e->cbCriteria)))
                    result = AUCACHE_RC_NO_DATA;
                (result ? e->fValid &= ~AUCACHE_VALID_CRITERIA : e->fValid |= AUCACHE_VALID_CRITERIA);
                break;
            case AUCACHE_SNAPSHOT:
                AUCF_FREE(e->pSnapshot);
                e->pSnapshot =
                    pData ? CopySnapshot(static_cast<const SNAPSHOTSTRUCT *>(pData), e->cbSnapshot) : nullptr;
                result = e->pSnapshot ? 0 : AUCACHE_RC_NO_DATA;
                (result ? e->fValid &= ~AUCACHE_VALID_SNAPSHOT : e->fValid |= AUCACHE_VALID_SNAPSHOT);
                break;
            default: result = AUCACHE_RC_BAD_KIND; break;
            }
            Unlock(theCache, pszItemId);
        }
        if (pRC)
            pRC->ulRC = result;
        return result;
    } catch (...) {
        return AUCACHE_RC_NO_DATA;
    }
}

// The last user takes the entry away: a count of 2 becomes 1 and the data stays, a count of 1
// becomes 0 and the entry is removed. The count never falls below 0. An unknown id is first
// created by LockEntry and then removed again, with result 0.
KQZAPI USHORT AuDecrementItemUsageCount(void *, const char *pszItemId, RCSTRUCT *pRC)
{
    try {
        kqz::aucf::base::Traced t("AuDecrementItemUsageCount");
        if (!theCache)
            return AUCACHE_RC_NOT_MADE;
        if (!pszItemId)
            return AUCACHE_RC_LOCK_FAILED;
        AUCACHEENTRY *e = nullptr;
        USHORT result = LockEntry(pszItemId, &e, pRC);
        if (result == 0) {
            if (e->ulUsageCount > 0)
                --e->ulUsageCount;
            if (e->ulUsageCount > 0) {
                Unlock(theCache, pszItemId);
            } else {
                e->fValid = 0;
                FreeBlocks(*e);
                // Removal consumes the lock. It is refused, for example, when this thread holds
                // the entry more than once; the lock taken above must then be given back, and the
                // entry stays behind emptied.
                if (AuCACHERemoveItemSymbol(theCache, pszItemId) != 0)
                    Unlock(theCache, pszItemId);
            }
        }
        if (pRC)
            pRC->ulRC = result;
        return result;
    } catch (...) {
        return AUCACHE_RC_NO_DATA;
    }
}

KQZAPI USHORT AuInvalidateItem(void *, const char *pszItemId, ULONG fFlags, RCSTRUCT *pRC)
{
    try {
        kqz::aucf::base::Traced t("AuInvalidateItem");
        if (!theCache)
            return AUCACHE_RC_NOT_MADE;
        if (!pszItemId)
            return AUCACHE_RC_LOCK_FAILED;
        AUCACHEENTRY *e = nullptr;
        USHORT result = LockEntry(pszItemId, &e, pRC);
        if (result == 0) {
            // Takes the valid flags, not the kinds: criteria are kind 3 but flag 8. With all 15
            // set, flag 4 leaves 11, so just the snapshot is fetched again. The blocks stay until
            // Refresh or a put replaces them, and the usage count is unchanged.
            e->fValid &= ~fFlags;
            Unlock(theCache, pszItemId);
        }
        if (pRC)
            pRC->ulRC = result;
        return result;
    } catch (...) {
        return AUCACHE_RC_NO_DATA;
    }
}

namespace {

// Either of these results from a chunk makes AuGetTOCData stop before the remaining chunks.
constexpr LONG kRcEndFetchA = 6057, kRcEndFetchB = 6259;

// Reads a table of contents and fills the snapshots of its items on the way. It works in three
// steps: lock the entries that lack a snapshot, call the library once for the chunk, then store
// the snapshots and unlock. Ids whose snapshot is cached or whose entry is busy are blanked in the
// caller's array.
LONG TocChunk(SIMSESSION *h, TOCENTRYSTRUCT *entries, ULONG n, ULONG options, RCSTRUCT *pRC)
{
    // Remembers which positions own a lock, so that the last loop releases just those. An id that
    // occurs twice is locked twice and released twice.
    std::vector<bool> held(n, false);
    for (ULONG i = 0; i < n; ++i) {
        TOCENTRYSTRUCT &t = entries[i];
        if (!t.szItemID[0])
            continue;
        AUCACHEENTRY *e = nullptr;
        const USHORT r = AuCACHEGetItemSymbol(theCache, t.szItemID, &e);
        if (r == AUCACHE_RC_FOUND && (e->fValid & AUCACHE_VALID_SNAPSHOT) && e->pSnapshot) {
            Unlock(theCache, t.szItemID);
            std::memset(t.szItemID, 0, sizeof t.szItemID);
        } else if (r == AUCACHE_RC_FOUND || r == AUCACHE_RC_CREATED) {
            if (r == AUCACHE_RC_CREATED) {
                e->ulUsageCount = 0;
                e->fValid = 0;
            }
            // The old snapshot goes before the call, so an entry for which the library delivers
            // nothing is left without one instead of with an outdated one.
            e->fValid &= ~AUCACHE_VALID_SNAPSHOT;
            AUCF_FREE(e->pSnapshot);
            e->pSnapshot = nullptr;
            held[i] = true;
        } else if (r == AUCACHE_RC_BUSY) {
            std::memset(t.szItemID, 0, sizeof t.szItemID);
        }
    }
    auto &env = CurrentEnv();
    RCSTRUCT rc{};
    const LONG r = env.getTOCData(h, entries, n, options, nullptr, &rc);
    *pRC = rc;
    if (r == 0 && rc.ulParam1) {
        const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < n; ++i) {
            // Results are matched by position and confirmed by id, so an entry never receives the
            // snapshot of another item.
            if (!held[i] || std::strncmp(snaps[i].szItemID, entries[i].szItemID, sizeof entries[i].szItemID) != 0)
                continue;
            AUCACHEENTRY *e = nullptr;
            // The entry is this thread's already: the lock nests.
            if (AuCACHEGetItemSymbol(theCache, entries[i].szItemID, &e) <= AUCACHE_RC_CREATED) {
                // With an id listed twice, the first pass has already stored a copy; it is freed
                // here before the second replaces it.
                AUCF_FREE(e->pSnapshot);
                e->pSnapshot = CopySnapshot(&snaps[i], e->cbSnapshot);
                if (e->pSnapshot)
                    e->fValid |= AUCACHE_VALID_SNAPSHOT;
                // Gives back the nested level alone; the lock from the first loop stays until the
                // end.
                Unlock(theCache, entries[i].szItemID);
            }
        }
        LibraryFree(h, rc.ulParam1);
    }
    // Runs after failed library calls too, as the entries would otherwise stay locked. Positions
    // marked as held kept their ids, which Unlock needs to find the entries.
    for (ULONG i = 0; i < n; ++i)
        if (held[i])
            Unlock(theCache, entries[i].szItemID);
    return r;
}

} // namespace

KQZAPI USHORT AuGetTOCData(SIMSESSION *hSession, TOCENTRYSTRUCT *pEntries, ULONG ulNumEntries, ULONG fOptions,
                           RCSTRUCT *pRC)
{
    try {
        kqz::aucf::base::Traced t("AuGetTOCData");
        if (!pRC)
            return AUCACHE_RC_BAD_KIND;
        std::memset(pRC, 0, sizeof *pRC);
        if (!pEntries || ulNumEntries == 0)
            return 0;
        if (!theCache)
            return AUCACHE_RC_NOT_MADE;
        LONG last = 0;
        // 120 entries go out as chunks of 50, 50 and 20, which bounds how many entries are locked
        // at once. Each chunk overwrites pRC, so pRC and the answer describe the last chunk that
        // ran.
        for (ULONG at = 0; at < ulNumEntries; at += AUCACHE_TOC_CHUNK) {
            const ULONG n = std::min<ULONG>(AUCACHE_TOC_CHUNK, ulNumEntries - at);
            last = TocChunk(hSession, pEntries + at, n, fOptions, pRC);
            if (last == kRcEndFetchA || last == kRcEndFetchB)
                break;
        }
        return static_cast<USHORT>(last);
    } catch (...) {
        return AUCACHE_RC_NO_DATA;
    }
}
