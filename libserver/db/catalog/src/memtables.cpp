/*
 * The in-memory catalogue tables: descriptors and currency, the table
 * mutexes, stale marking, and the lookups and in-place updates that the
 * statement functions call.
 *
 * Descriptor block (in the group, 8-byte aligned):
 *     0  magic "KQZT"   4  table count   8  the change clock (u64, atomic)
 *     16 + 32 * n: table n:  0 mutex handle (u32)   4 anchor (group offset:
 *        a symbol table; QRYEXPR: 17 list heads; STATQRYS: itself a list
 *        head)   8 generation (u64, atomic)   16 loaded generation (u64,
 *        atomic)   24 load epoch (u64, atomic: raised by every load)
 * The counters are read and written as atomics in place: the block is shared
 * by every process of the server, and a plain load of a word that another
 * process stores would be a data race.
 *
 * Each process keeps, per table, an index of the records by key and in the
 * order the symbol table visits them, built on first use after each load (its
 * epoch says which load it describes). It is read and rebuilt only under the
 * table's mutex, which no load releases before it is done, so it never points
 * at a freed record; a lookup then costs the mutex and a hash probe.
 */
#include "memtables.h"

#include "kqzmem.h"
#include "kqzprb.h"
#include "kqzsem.h"
#include "kqz/sql.h"
#include "kqz/timestamp.h"
#include "memrec.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kqz::lli {
namespace {

constexpr uint32_t kMagic = 0x54515A4Bu; // "KQZT"
constexpr std::size_t kHead = 16;
constexpr std::size_t kClockAt = 8;
constexpr std::size_t kDescSize = 32;
constexpr std::size_t kDescMutex = 0, kDescAnchor = 4, kDescGeneration = 8, kDescLoaded = 16, kDescEpoch = 24;
constexpr std::size_t kBlockSize = kHead + LS_MEM_TABLES * kDescSize;
constexpr std::size_t kQryExprHeads = 17 * 4;
constexpr ULONG kErrorOwnerDied = 105;
constexpr ULONG kErrorDuplicateName = 285;

const char *const kTableNames[LS_MEM_TABLES] = {"\\OBJSERV.TBL", "\\SMSCOLL.TBL", "\\ATTRDEF.TBL",  "\\CLASSDEF.TBL",
                                                "\\VIEWDEF.TBL", "\\QRYEXPR.TBL", "\\STATQRYS.TBL", "\\PATRONS.TBL",
                                                "\\NLSLANG.TBL", "\\PRIVS.TBL",   "\\ACTVUSER.TBL", "\\PATGRP.TBL",
                                                "\\CONTROL.TBL"};

bool HasSymbolTable(int t)
{
    return t != LS_TABLE_QRYEXPR && t != LS_TABLE_STATQRYS;
}

// This process's view of one table's records, valid for one load.
struct Index {
    uint64_t epoch = 0; // 0: none
    std::unordered_map<std::string, void *> by_key;
    std::vector<void *> visited; // the symbol table's visiting order
};

struct Attachment {
    std::mutex mu; // attach and detach
    std::atomic<std::byte *> block{nullptr};
    std::byte *base = nullptr; // the group's address in this process
    HMTX mutex[LS_MEM_TABLES] = {};
    Index index[LS_MEM_TABLES];
};
Attachment g_att;
std::atomic<bool> g_enabled{true};
// The change clock of a process without an attachment.
std::atomic<uint64_t> g_ownClock{0};

// The calling thread's unit of work: tables it marked stale, tables it changed in place,
// tables whose mutex it holds until the unit ends.
thread_local uint32_t t_changed = 0;
thread_local uint32_t t_in_place = 0;
thread_local uint32_t t_held = 0;

std::byte *Desc(int t)
{
    std::byte *b = g_att.block.load(std::memory_order_acquire);
    if (!b || t < 0 || t >= LS_MEM_TABLES)
        return nullptr;
    return b + kHead + static_cast<std::size_t>(t) * kDescSize;
}

std::atomic_ref<uint64_t> Counter(std::byte *desc, std::size_t off)
{
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t *>(desc + off));
}

void Bump(int t)
{
    if (std::byte *d = Desc(t))
        Counter(d, kDescGeneration).fetch_add(1, std::memory_order_acq_rel);
}

bool Current(std::byte *d)
{
    if (!d || !g_enabled.load(std::memory_order_acquire))
        return false;
    uint64_t loaded = Counter(d, kDescLoaded).load(std::memory_order_acquire);
    return loaded != 0 && loaded == Counter(d, kDescGeneration).load(std::memory_order_acquire);
}

std::string MutexName(std::string_view server, int t)
{
    return "\\SEM32\\" + std::string(server) + kTableNames[t];
}

void Report(ULONG rc, LS_SESSION_DATA *session, const char *label, int line)
{
    char code[16];
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(rc));
    LLsPrbMSG(LLI_TABLE_BUSY, 2, rc, session, "KQZPLLMT", static_cast<ULONG>(line), code, "Request", label, "KQZPLLMT");
}

// How long the long holders (definitions, in-place updates, the active-users table)
// wait for a table's mutex: KQZTABLEWAIT milliseconds when it is a number from 1 to
// the full wait, else the full wait; a setting of the installation, so that tests and
// impatient sites need not wait five minutes for a busy table.
ULONG LongWaitMs()
{
    const char *v = std::getenv(LLI_WAIT_LONG_SETTING);
    char *end = nullptr;
    const long n = v && *v ? std::strtol(v, &end, 10) : 0;
    return v && *v && *end == '\0' && n > 0 && static_cast<unsigned long>(n) <= LLI_WAIT_LONG ? static_cast<ULONG>(n)
                                                                                              : LLI_WAIT_LONG;
}

// The table's mutex within the wait: 0 when had. A holder that died may have left a
// record half written, so its table goes stale before anyone reads it.
ULONG Request(int t, ULONG wait_ms)
{
    HMTX h = g_att.mutex[t];
    if (!h)
        return LLI_NO_TABLES;
    ULONG rc = SemMtxSemRequest(h, wait_ms, nullptr);
    if (rc == kErrorOwnerDied) {
        Bump(t);
        rc = 0;
    }
    return rc;
}

void Release(int t)
{
    if (HMTX h = g_att.mutex[t])
        SemMtxSemClear(h, nullptr);
}

// A group offset at this process's address (the group stays where it was attached).
void *At(uint32_t off)
{
    return off && g_att.base ? g_att.base + off : nullptr;
}

PSSTTABLE TableOf(int t)
{
    std::byte *d = Desc(t);
    if (!d || !HasSymbolTable(t))
        return nullptr;
    return static_cast<PSSTTABLE>(At(rec::GetU32(d, kDescAnchor)));
}

// The table's index as of its current load; the caller holds the table's mutex.
const Index &IndexOf(int t)
{
    Index &ix = g_att.index[t];
    uint64_t epoch = Counter(Desc(t), kDescEpoch).load(std::memory_order_acquire);
    if (ix.epoch == epoch)
        return ix;
    ix.by_key.clear();
    ix.visited.clear();
    ix.epoch = 0;
    APIRET rc = SstProcessSymbols(
        TableOf(t),
        [](void *user, PSSTSYMBOL sym) -> int32_t {
            auto *i = static_cast<Index *>(user);
            i->by_key.emplace(SstSymbolKey(sym), SST_DATA(sym));
            i->visited.push_back(SST_DATA(sym));
            return 0;
        },
        &ix);
    if (rc != 0) {
        // Not every record was seen: answer nothing from this index (absent keys send the
        // lookup to the database) and build it again next time.
        ix.by_key.clear();
        ix.visited.clear();
        return ix;
    }
    ix.epoch = epoch;
    return ix;
}

bool AttachLocked(const char *server, std::byte *block, ULONG offset, bool create)
{
    HMTX handles[LS_MEM_TABLES] = {};
    for (int t = 0; t < LS_MEM_TABLES; ++t) {
        std::string name = MutexName(server, t);
        ULONG rc = create ? SemCreateMtxSem(name.c_str(), &handles[t]) : kErrorDuplicateName;
        // A server started again after a crash finds its mutexes still there.
        if (rc == kErrorDuplicateName)
            rc = SemOpenMtxSem(name.c_str(), &handles[t]);
        if (rc == kErrorOwnerDied)
            rc = 0; // opened; the next request sees to the table
        if (rc != 0) {
            for (int i = 0; i < t; ++i)
                SemMtxSemClose(handles[i]);
            return false;
        }
        if (create)
            rec::Put32(block + kHead + static_cast<std::size_t>(t) * kDescSize, kDescMutex, handles[t]);
    }
    // A handle is the mutex's id in the whole root: attaching again (a forked child does)
    // opens the very handle it had, and closing the old one would close the new.
    for (int t = 0; t < LS_MEM_TABLES; ++t) {
        if (g_att.mutex[t] && g_att.mutex[t] != handles[t])
            SemMtxSemClose(g_att.mutex[t]);
        g_att.mutex[t] = handles[t];
        g_att.index[t] = Index{};
    }
    g_att.base = block - offset;
    g_att.block.store(block, std::memory_order_release);
    return true;
}

bool ValidServer(const char *server)
{
    return server && *server && std::strlen(server) <= 35;
}

// Lookup frame: the mutex (1000 ms), a current table, the body, the release. A table
// already stale sends the caller to the database at once: a definer may hold its mutex
// to the end of its unit of work, and its table is stale from its first change on.
template <typename F>
int32_t Lookup(int t, int32_t stale, F &&body)
{
    std::byte *d = Desc(t);
    if (!d || !Current(d))
        return stale;
    if (Request(t, LLI_WAIT_LOOKUP) != 0)
        return LLI_TABLE_BUSY;
    int32_t rc = stale;
    if (Current(d))
        rc = body(IndexOf(t));
    Release(t);
    return rc;
}

void *Find(const Index &ix, const std::string &key)
{
    auto it = ix.by_key.find(key);
    return it == ix.by_key.end() ? nullptr : it->second;
}

// Visits every record in the symbol table's order; the last one accepted is the answer.
template <typename P>
void *Scan(const Index &ix, P &&accept)
{
    void *found = nullptr;
    for (void *r : ix.visited)
        if (accept(r))
            found = r;
    return found;
}

// A record's key: its symbol's, in the head before the data area.
const char *KeyOf(const void *record)
{
    return SstSymbolKey(reinterpret_cast<const SSTSYMBOL *>(static_cast<const char *>(record) - SST_HEAD_SIZE));
}

std::string IdKey(int v)
{
    return std::to_string(v);
}

template <typename T>
void Set(T *out, T v)
{
    if (out)
        *out = v;
}

// Fills up to capacity entries from a record's attribute list; the count is all of them.
int32_t QueryAttrs(const void *record, std::size_t list_off, int16_t capacity, int16_t *count,
                   LS_VIEWATTR_ENTRY *entries)
{
    int n = 0;
    for (uint32_t off = rec::GetU32(record, list_off); off != 0;) {
        auto *sym = static_cast<PSSTSYMBOL>(At(off));
        if (!sym)
            break;
        const void *e = SST_DATA(sym);
        if (n < capacity && entries) {
            LS_VIEWATTR_ENTRY v{};
            v.sAttrId = rec::Get16(e, rec::elem::kId);
            v.sSqlType = rec::Get16(e, rec::elem::kSqlType);
            v.lMinSize = rec::Get32(e, rec::elem::kMin);
            v.lMaxSize = rec::Get32(e, rec::elem::kMax);
            v.sViewFlags = rec::Get16(e, rec::elem::kFlags);
            entries[n] = v;
        }
        ++n;
        off = rec::GetU32(sym, SST_HEAD_NEXT);
    }
    Set(count, static_cast<int16_t>(n));
    return 0;
}

void PatronOut(const void *r, char *pw, int32_t *mgr, int16_t *priv, int32_t *acl, int32_t *owner, int16_t *sec,
               int16_t *isec, int16_t *os, int16_t *coll, int16_t *type, char *date, int16_t *failed)
{
    namespace p = rec::patron;
    rec::GetText(r, p::kPassword, pw, 8);
    Set(mgr, rec::Get32(r, p::kManager));
    Set(priv, rec::Get16(r, p::kPriv));
    Set(acl, rec::Get32(r, p::kAcl));
    Set(owner, rec::Get32(r, p::kOwner));
    Set(sec, rec::Get16(r, p::kSecurity));
    Set(isec, rec::Get16(r, p::kItemSecurity));
    Set(os, rec::Get16(r, p::kObjServ));
    Set(coll, rec::Get16(r, p::kColl));
    Set(type, rec::Get16(r, p::kType));
    rec::GetText(r, p::kDate, date, 10);
    Set(failed, rec::Get16(r, p::kFailed));
}

void ObjServOut(const void *r, char *sysid, char *txn, char *hlq, int16_t *flags, char *conn, int32_t *port, char *addr)
{
    namespace o = rec::os;
    rec::GetText(r, o::kSysId, sysid, 4);
    rec::GetText(r, o::kTxnName, txn, 4);
    rec::GetText(r, o::kHlq, hlq, 8);
    Set(flags, rec::Get16(r, o::kFlags));
    rec::GetText(r, o::kConnType, conn, 1);
    Set(port, rec::Get32(r, o::kPort));
    rec::GetText(r, o::kInetAddr, addr, 64);
}

} // namespace

bool Attached()
{
    return g_att.block.load(std::memory_order_acquire) != nullptr;
}

void MarkStale(std::initializer_list<int> tables)
{
    if (!Attached())
        return;
    for (int t : tables) {
        Bump(t);
        t_changed |= 1u << t;
    }
}

void NoteInPlace(int table)
{
    if (Attached())
        t_in_place |= 1u << table;
}

void EndUnitOfWork(bool committed)
{
    uint32_t again = t_changed | (committed ? 0u : t_in_place);
    t_changed = 0;
    t_in_place = 0;
    for (int t = 0; t < LS_MEM_TABLES; ++t)
        if (again & (1u << t))
            Bump(t);
    // Stale first, then free: the next holder reloads what this unit changed.
    ReleaseUnitHolds();
}

void ReleaseUnitHolds()
{
    const uint32_t held = t_held;
    t_held = 0;
    for (int t = 0; t < LS_MEM_TABLES; ++t)
        if (held & (1u << t))
            Release(t);
}

Hold::Hold(int table, const char *label, uint32_t wait_ms) : table_(table)
{
    if (!Desc(table))
        return;
    ULONG rc = Request(table, wait_ms);
    if (rc != 0) {
        Report(rc, nullptr, label, __LINE__);
        rc_ = LLI_TABLE_BUSY;
        return;
    }
    held_ = true;
}

Hold::~Hold()
{
    if (held_)
        Release(table_);
}

PSSTTABLE SymbolTable(int table)
{
    return TableOf(table);
}

uint64_t BeginLoad(int table)
{
    std::byte *d = Desc(table);
    if (!d)
        return 0;
    Counter(d, kDescLoaded).store(0, std::memory_order_release);
    Counter(d, kDescEpoch).fetch_add(1, std::memory_order_acq_rel);
    return Counter(d, kDescGeneration).load(std::memory_order_acquire);
}

void SetLoaded(int table, uint64_t generation)
{
    if (std::byte *d = Desc(table))
        Counter(d, kDescLoaded).store(generation, std::memory_order_release);
}

std::byte *ExprListHeads()
{
    std::byte *d = Desc(LS_TABLE_QRYEXPR);
    return d ? static_cast<std::byte *>(At(rec::GetU32(d, kDescAnchor))) : nullptr;
}

std::byte *StaticQueryHead()
{
    std::byte *d = Desc(LS_TABLE_STATQRYS);
    return d ? d + kDescAnchor : nullptr;
}

void *GroupAt(uint32_t offset)
{
    return At(offset);
}

bool TableCurrent(int table)
{
    return Current(Desc(table));
}

} // namespace kqz::lli

using namespace kqz::lli;
namespace rec = kqz::lli::rec;

extern "C" {

int32_t LLiCreateMemoryTables(const char *server, ULONG *tables)
{
    if (!ValidServer(server) || !tables)
        return LLI_NO_TABLES;
    std::lock_guard lk(g_att.mu);
    auto *block = static_cast<std::byte *>(MemMalloc(kBlockSize));
    if (!block)
        return LLI_NO_TABLE_SPACE; // also when no group is selected
    std::memset(block, 0, kBlockSize);
    rec::Put32(block, 0, kMagic);
    rec::Put32(block, 4, LS_MEM_TABLES);
    for (int t = 0; t < LS_MEM_TABLES; ++t) {
        std::byte *d = block + kHead + static_cast<std::size_t>(t) * kDescSize;
        ULONG anchor = 0;
        if (HasSymbolTable(t)) {
            PSSTTABLE st = SstCreateSymbolTable(SST_DEFAULT_BUCKETS, 0, nullptr);
            if (!st)
                return LLI_NO_TABLE_SPACE;
            anchor = MemOffset(st);
        } else if (t == LS_TABLE_QRYEXPR) {
            void *heads = MemMalloc(kQryExprHeads);
            if (!heads)
                return LLI_NO_TABLE_SPACE;
            std::memset(heads, 0, kQryExprHeads);
            anchor = MemOffset(heads);
        }
        rec::Put32(d, kDescAnchor, anchor);
        // Every table starts stale: generation 1, nothing loaded.
        Counter(d, kDescGeneration).store(1);
        Counter(d, kDescLoaded).store(0);
    }
    ULONG offset = MemOffset(block);
    if (!AttachLocked(server, block, offset, true))
        return LLI_NO_TABLE_MUTEX;
    *tables = offset;
    return 0;
}

int32_t LLiAttachMemoryTables(const char *server, ULONG tables)
{
    if (!ValidServer(server))
        return LLI_NO_TABLES;
    auto *block = static_cast<std::byte *>(MemPointer(tables));
    if (!block || rec::GetU32(block, 0) != kMagic || rec::GetU32(block, 4) != LS_MEM_TABLES)
        return LLI_NO_TABLES;
    std::lock_guard lk(g_att.mu);
    return AttachLocked(server, block, tables, false) ? 0 : LLI_NO_TABLE_MUTEX;
}

int64_t LLiNextChangeTime(int64_t now)
{
    const auto want = static_cast<uint64_t>(std::max<int64_t>(now, 0));
    auto draw = [want](auto &&clock) {
        uint64_t last = clock.load(std::memory_order_relaxed), next = 0;
        do
            next = std::max(want, last + 1);
        while (!clock.compare_exchange_weak(last, next, std::memory_order_acq_rel, std::memory_order_relaxed));
        return static_cast<int64_t>(next);
    };
    if (std::byte *b = g_att.block.load(std::memory_order_acquire))
        return draw(std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t *>(b + kClockAt)));
    return draw(g_ownClock);
}

void LLiFreshTimestamp(char *stamp)
{
    // The clock counts local time, so that the texts rise even when the local time
    // is set back (the end of summer time): stamps then advance by a microsecond
    // each until the local time passes the last one given.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t secs = ts.tv_sec;
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    const int64_t local = (static_cast<int64_t>(secs) + tm.tm_gmtoff) * 1000000 + ts.tv_nsec / 1000;
    const int64_t next = LLiNextChangeTime(local);
    const std::time_t whole = static_cast<std::time_t>(next / 1000000);
    std::tm out{};
    ::gmtime_r(&whole, &out);
    kqz::FormatTimestamp(stamp, out, static_cast<long>(next % 1000000));
}

void LLiDetachMemoryTables(void)
{
    ReleaseUnitHolds();
    std::lock_guard lk(g_att.mu);
    g_att.block.store(nullptr, std::memory_order_release);
    g_att.base = nullptr;
    for (Index &ix : g_att.index)
        ix = Index{};
    for (HMTX &h : g_att.mutex) {
        if (h)
            SemMtxSemClose(h);
        h = 0;
    }
}

LS_MEM_TABLE *LLiGetMemTable(uint16_t t)
{
    return reinterpret_cast<LS_MEM_TABLE *>(Desc(t));
}

int32_t LLiTableClean(const LS_MEM_TABLE *table)
{
    return Current(reinterpret_cast<std::byte *>(const_cast<LS_MEM_TABLE *>(table))) ? 1 : 0;
}

int32_t LLiInvalidateMemoryTable(LS_SESSION_DATA *session, uint16_t t)
{
    if (!session || !Desc(t))
        return LLI_NO_TABLES;
    MarkStale({t});
    return 0;
}

int32_t LLiEnableInMemoryTables(int32_t flag)
{
    g_enabled.store(flag != 0, std::memory_order_release);
    return flag == 0 ? 1 : 0;
}

void LLiQueryChangedTables(uint32_t changed[LS_MEM_TABLES])
{
    if (!changed)
        return;
    for (int t = 0; t < LS_MEM_TABLES; ++t)
        changed[t] = (t_changed >> t) & 1u;
}

int32_t LLiLockMemoryTable(LS_SESSION_DATA *session, uint16_t t, const char *label)
{
    if (!session || !Desc(t))
        return LLI_NO_TABLES;
    ULONG rc = Request(t, LongWaitMs());
    if (rc != 0) {
        Report(rc, session, label ? label : "", __LINE__);
        return LLI_TABLE_BUSY;
    }
    return 0;
}

int32_t LLiHoldMemoryTableForUnit(LS_SESSION_DATA *session, uint16_t t, const char *label)
{
    if (!session || !Desc(t))
        return LLI_NO_TABLES;
    if (t_held & (1u << t))
        return 0;
    if (const int32_t rc = LLiLockMemoryTable(session, t, label); rc != 0)
        return rc;
    t_held |= 1u << t;
    return 0;
}

int32_t LLiUnlockMemoryTable(LS_SESSION_DATA *session, uint16_t t, const char *)
{
    if (!session || !Desc(t))
        return LLI_NO_TABLES;
    Release(t);
    return 0;
}

int32_t LLiUpdateIndexClassView(LS_SESSION_DATA *session, int16_t id, int16_t status, int32_t seccode, int16_t gen,
                                const char *dll, const char *prevdll)
{
    std::byte *d = Desc(LS_TABLE_VIEWDEF);
    if (!d)
        return 0;
    ULONG rc = Request(LS_TABLE_VIEWDEF, LLI_WAIT_VIEW);
    if (rc != 0) {
        Report(rc, session, "Class Views", __LINE__);
        MarkStale({LS_TABLE_VIEWDEF});
        return LLI_TABLE_BUSY;
    }
    int32_t result = 0;
    if (Current(d)) {
        void *r = Find(IndexOf(LS_TABLE_VIEWDEF), IdKey(id));
        if (!r) {
            result = 7571;
        } else {
            namespace v = rec::view;
            rec::Put16(r, v::kStatus, status);
            rec::Put32(r, v::kSecondary, seccode);
            rec::Put16(r, v::kGeneration, gen);
            rec::PutText(r, v::kDll, dll, 8);
            rec::PutText(r, v::kPrevDll, prevdll, 8);
            NoteInPlace(LS_TABLE_VIEWDEF);
        }
    }
    Release(LS_TABLE_VIEWDEF);
    return result;
}

int32_t LLiSelectObjServByName(LS_SESSION_DATA *, const char *name, int16_t *code, char *sysid, char *txn, char *hlq,
                               int16_t *flags, char *conn, int32_t *port, char *addr)
{
    return Lookup(LS_TABLE_OBJSERV, 7024, [&](const Index &t) -> int32_t {
        const void *r = Find(t, kqz::sql::TrimChar(name ? name : "", 26));
        if (!r)
            return 7024;
        Set(code, rec::Get16(r, rec::os::kCode));
        ObjServOut(r, sysid, txn, hlq, flags, conn, port, addr);
        return 0;
    });
}

int32_t LLiSelectObjServByCode(LS_SESSION_DATA *, int16_t code, char *name, char *sysid, char *txn, char *hlq,
                               int16_t *flags, char *conn, int32_t *port, char *addr)
{
    return Lookup(LS_TABLE_OBJSERV, 7024, [&](const Index &t) -> int32_t {
        const void *found = Scan(t, [&](const void *r) { return rec::Get16(r, rec::os::kCode) == code; });
        if (!found)
            return 7024;
        if (name) {
            // The key is the trimmed name; hand it out as the database does, padded.
            std::string_view key = KeyOf(found);
            std::size_t n = std::min<std::size_t>(key.size(), 26);
            std::memcpy(name, key.data(), n);
            std::memset(name + n, ' ', 26 - n);
        }
        ObjServOut(found, sysid, txn, hlq, flags, conn, port, addr);
        return 0;
    });
}

int32_t LLiSelectCollCodeByName(LS_SESSION_DATA *, int16_t os, const char *name, int16_t *coll)
{
    return Lookup(LS_TABLE_SMSCOLL, 7045, [&](const Index &t) -> int32_t {
        char key[80];
        std::snprintf(key, sizeof key, "%hu.%.44s", static_cast<unsigned short>(os), name ? name : "");
        const void *r = Find(t, key);
        if (!r)
            return 7045;
        Set(coll, rec::Get16(r, rec::coll::kCode));
        return 0;
    });
}

int32_t LLiSelectCollNameByCode(LS_SESSION_DATA *, int16_t os, int16_t code, char *name)
{
    return Lookup(LS_TABLE_SMSCOLL, 7045, [&](const Index &t) -> int32_t {
        const void *r = Scan(t, [&](const void *d) {
            return rec::Get16(d, rec::coll::kObjServ) == os && rec::Get16(d, rec::coll::kCode) == code;
        });
        if (!r)
            return 7045;
        if (name) {
            std::string_view v = rec::TextOf(r, rec::coll::kName, 44);
            std::memcpy(name, v.data(), v.size());
            name[v.size()] = '\0';
        }
        return 0;
    });
}

int32_t LLiSelectAttrDef(LS_SESSION_DATA *, int16_t id, int16_t *type, int32_t *min, int32_t *max, int16_t *reserved)
{
    return Lookup(LS_TABLE_ATTRDEF, 7569, [&](const Index &t) -> int32_t {
        const void *r = Find(t, IdKey(id));
        if (!r)
            return 7569;
        Set(type, rec::Get16(r, rec::attr::kSqlType));
        Set(min, rec::Get32(r, rec::attr::kMin));
        Set(max, rec::Get32(r, rec::attr::kMax));
        Set(reserved, rec::Get16(r, rec::attr::kReserved));
        return 0;
    });
}

int32_t LLiSelectClassDef(LS_SESSION_DATA *, int16_t id, int16_t *parent, char *table, char *view, char *dll,
                          int16_t *os, int16_t *coll, int16_t *maxver, int16_t *flags, int32_t *seccode, int32_t *acl,
                          int16_t *status, int16_t *gen)
{
    return Lookup(LS_TABLE_CLASSDEF, 7347, [&](const Index &t) -> int32_t {
        const void *r = Find(t, IdKey(id));
        if (!r)
            return 7001;
        namespace c = rec::cls;
        Set(parent, rec::Get16(r, c::kParent));
        rec::GetText(r, c::kTable, table, 18);
        rec::GetText(r, c::kView, view, 18);
        rec::GetText(r, c::kDll, dll, 8);
        Set(os, rec::Get16(r, c::kObjServ));
        Set(coll, rec::Get16(r, c::kColl));
        Set(maxver, rec::Get16(r, c::kMaxVersions));
        Set(flags, rec::Get16(r, c::kFlags));
        Set(seccode, rec::Get32(r, c::kSecondary));
        Set(acl, rec::Get32(r, c::kAcl));
        Set(status, rec::Get16(r, c::kStatus));
        Set(gen, rec::Get16(r, c::kGeneration));
        return 0;
    });
}

int32_t LLiQueryClassAttrs(LS_SESSION_DATA *, int16_t id, int16_t capacity, int16_t *count, LS_VIEWATTR_ENTRY *entries)
{
    return Lookup(LS_TABLE_CLASSDEF, 7347, [&](const Index &t) -> int32_t {
        const void *r = Find(t, IdKey(id));
        if (!r)
            return 7001;
        return QueryAttrs(r, rec::cls::kList, capacity, count, entries);
    });
}

int32_t LLiSelectViewDef(LS_SESSION_DATA *, int16_t id, int16_t *cls, char *dll, char *prevdll, int16_t *status,
                         int32_t *acl, int16_t *gen, int32_t *seccode, char *name)
{
    return Lookup(LS_TABLE_VIEWDEF, 7448, [&](const Index &t) -> int32_t {
        const void *r = Find(t, IdKey(id));
        if (!r)
            return 7571;
        namespace v = rec::view;
        Set(cls, rec::Get16(r, v::kClass));
        rec::GetText(r, v::kDll, dll, 8);
        rec::GetText(r, v::kPrevDll, prevdll, 8);
        Set(status, rec::Get16(r, v::kStatus));
        Set(acl, rec::Get32(r, v::kAcl));
        Set(gen, rec::Get16(r, v::kGeneration));
        Set(seccode, rec::Get32(r, v::kSecondary));
        rec::GetText(r, v::kName, name, 18);
        return 0;
    });
}

int32_t LLiQueryViewAttrs(LS_SESSION_DATA *, int16_t id, int16_t capacity, int16_t *count, LS_VIEWATTR_ENTRY *entries)
{
    return Lookup(LS_TABLE_VIEWDEF, 7448, [&](const Index &t) -> int32_t {
        const void *r = Find(t, IdKey(id));
        if (!r)
            return 7571;
        return QueryAttrs(r, rec::view::kList, capacity, count, entries);
    });
}

int32_t LLiSelectViewACInfo(LS_SESSION_DATA *, int16_t id, int32_t *acl, int32_t *owner, int16_t *sec, int16_t *flags)
{
    return Lookup(LS_TABLE_VIEWDEF, 7448, [&](const Index &t) -> int32_t {
        const void *r = Find(t, IdKey(id));
        if (!r)
            return 7571;
        Set(acl, rec::Get32(r, rec::view::kAcl));
        Set(owner, rec::Get32(r, rec::view::kOwner));
        Set(sec, rec::Get16(r, rec::view::kSecurity));
        Set(flags, rec::Get16(r, rec::view::kFlags));
        return 0;
    });
}

int32_t LLiSelectPatronByName(LS_SESSION_DATA *, const char *name, int32_t *id, char *pw, int32_t *mgr, int16_t *priv,
                              int32_t *acl, int32_t *owner, int16_t *sec, int16_t *isec, int16_t *os, int16_t *coll,
                              int16_t *type, char *date, int16_t *failed)
{
    return Lookup(LS_TABLE_PATRONS, 7734, [&](const Index &t) -> int32_t {
        const void *r = Find(t, kqz::sql::TrimChar(name ? name : "", 26));
        if (!r)
            return 7734;
        Set(id, rec::Get32(r, rec::patron::kId));
        PatronOut(r, pw, mgr, priv, acl, owner, sec, isec, os, coll, type, date, failed);
        return 0;
    });
}

int32_t LLiSelectPatronByID(LS_SESSION_DATA *, int32_t id, char *name, char *pw, int32_t *mgr, int16_t *priv,
                            int32_t *acl, int32_t *owner, int16_t *sec, int16_t *isec, int16_t *os, int16_t *coll,
                            int16_t *type, char *date, int16_t *failed)
{
    return Lookup(LS_TABLE_PATRONS, 7734, [&](const Index &t) -> int32_t {
        const void *r = Scan(t, [&](const void *d) { return rec::Get32(d, rec::patron::kId) == id; });
        if (!r)
            return 7734;
        rec::GetText(r, rec::patron::kName, name, 26);
        PatronOut(r, pw, mgr, priv, acl, owner, sec, isec, os, coll, type, date, failed);
        return 0;
    });
}

int32_t LLiSelectPrivilege(LS_SESSION_DATA *, int16_t code, char *name, uint8_t *bits, char *descr)
{
    return Lookup(LS_TABLE_PRIVS, 7041, [&](const Index &t) -> int32_t {
        char key[8];
        std::snprintf(key, sizeof key, "%hd", code);
        const void *r = Find(t, key);
        if (!r)
            return 7041;
        namespace p = rec::priv;
        rec::GetText(r, p::kName, name, 26);
        if (bits) {
            if (code == 0)
                std::memset(bits, 0, p::kBitsSize);
            else
                std::memcpy(bits, static_cast<const char *>(r) + p::kBits, p::kBitsSize);
        }
        rec::GetText(r, p::kDescr, descr, 254);
        return 0;
    });
}

int32_t LLiSelectNLSLanguageName(LS_SESSION_DATA *, const char *code, char *name)
{
    return Lookup(LS_TABLE_NLSLANG, 7445, [&](const Index &t) -> int32_t {
        const void *r = Find(t, kqz::sql::TrimChar(code ? code : "", rec::nls::kCodeWidth));
        if (!r)
            return 7445;
        rec::GetText(r, rec::nls::kName, name, rec::nls::kNameWidth);
        return 0;
    });
}

int32_t LLiUpdatePatronPassword(LS_SESSION_DATA *, const char *name, const char *, const char *date)
{
    Lookup(LS_TABLE_PATRONS, 0, [&](const Index &t) -> int32_t {
        if (void *r = Find(t, kqz::sql::TrimChar(name ? name : "", 26))) {
            rec::PutText(r, rec::patron::kDate, date, 10);
            NoteInPlace(LS_TABLE_PATRONS);
        }
        return 0;
    });
    return 0;
}

int32_t LLiUpdatePatronFailedLogons(LS_SESSION_DATA *, const char *name, int16_t count)
{
    Lookup(LS_TABLE_PATRONS, 0, [&](const Index &t) -> int32_t {
        if (void *r = Find(t, kqz::sql::TrimChar(name ? name : "", 26))) {
            rec::Put16(r, rec::patron::kFailed, count);
            NoteInPlace(LS_TABLE_PATRONS);
        }
        return 0;
    });
    return 0;
}

} // extern "C"
