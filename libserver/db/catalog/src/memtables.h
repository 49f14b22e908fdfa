// Inside KQZOLLIO: what the statement functions and the loaders need of the
// in-memory catalogue tables beyond the exported calls of kqzlli.h.
#ifndef KQZ_CATALOG_MEMTABLES_H
#define KQZ_CATALOG_MEMTABLES_H

#include "kqzlli.h"
#include "kqzmem.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kqz::lli {

// Whether this process is attached to a server's tables.
bool Attached();

// Marks the tables stale after a successful change of their data, and remembers them in
// the calling thread's unit of work. Nothing happens without an attachment.
void MarkStale(std::initializer_list<int> tables);
// A record of the table was changed in place in the calling thread's unit of work.
void NoteInPlace(int table);
// Called after every commit (committed true) or rollback of the calling thread: the
// tables its unit changed are marked stale once more (and, on a rollback, the tables it
// changed in place too, whose records may now say more than the database). Then the
// mutexes the unit held (LLiHoldMemoryTableForUnit) are released.
void EndUnitOfWork(bool committed);
// Releases the mutexes the calling thread's unit of work holds.
void ReleaseUnitHolds();

// Holds a table's mutex for a scope, as the statement functions that "hold" a table do
// (300000 ms, problem 7437 with the label on failure). Without an attachment nothing is
// held and the hold counts as had: there is no memory to keep in step with the database.
class Hold {
public:
    Hold(int table, const char *label, uint32_t wait_ms = LLI_WAIT_LONG);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    // 0, or 7437 when the mutex was not had.
    int32_t rc() const { return rc_; }

private:
    int table_;
    bool held_ = false;
    int32_t rc_ = 0;
};

// For the loaders, which hold the table's mutex: the table's shared symbol table (null
// without an attachment or for the list tables); BeginLoad marks the table unloaded,
// starts a new load epoch and answers the generation the load will stand for;
// SetLoaded records it once the load is complete.
PSSTTABLE SymbolTable(int table);
uint64_t BeginLoad(int table);
void SetLoaded(int table, uint64_t generation);

// The list tables' anchors, for their loaders and lookups (the caller holds the
// table's mutex): QRYEXPR's 17 list heads and STATQRYS's one view list head are
// group-offset words at these addresses; null without an attachment.
std::byte *ExprListHeads();
std::byte *StaticQueryHead();
// A group offset at this process's address; null for 0.
void *GroupAt(uint32_t offset);
// Whether the table is current (tables enabled and loaded at its generation).
bool TableCurrent(int table);

} // namespace kqz::lli

#endif
