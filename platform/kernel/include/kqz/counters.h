/*
 * Kernel layer: the work counters of the benchmarks.
 *
 * A benchmark that runs the whole system wants to know, beside its rates,
 * how much work a document took in every process together: queue messages,
 * shared blocks, syncs, database commits, bytes written. Each process of the
 * system counts them into one shared file when the setting KQZCOUNTFILE
 * names it; the benchmark makes the file before it starts the system (every
 * process it starts inherits the setting) and reads it between its phases.
 *
 * Inert unless the setting is set, which it never is outside benchmarks: a
 * count then costs one load and a branch. A file that is not a counters file
 * of this layout (wrong magic, version or size) is never written.
 *
 * The file: a header of 16 bytes in host order (the magic "KQZCOUNT", the
 * layout's version, the number of counters), then one 64-bit count per
 * counter in the order of Counter below. Counts are added atomically, so
 * processes and threads may count at once; a reader sees each count whole.
 */
#ifndef KQZ_COUNTERS_H
#define KQZ_COUNTERS_H

#include <array>
#include <cstdint>
#include <string>

namespace kqz::counters {

// The setting that names the counters file.
inline constexpr const char *kSetting = "KQZCOUNTFILE";

enum class Counter : uint32_t {
    kQueueMessages,    // messages written to another process's queue
    kQueueOpens,       // queues of other processes opened
    kBlocksMade,       // giveable shared blocks made
    kBlockBytes,       // their sizes together
    kFileSyncs,        // a file's data and metadata synced (fsync)
    kFolderSyncs,      // a folder synced after a name in it changed
    kLogSyncs,         // a database's log synced after a commit the layer itself takes
    kCommits,          // units of work committed through the database layer
    kFileBytesWritten, // bytes written to files through the file calls
    kCount
};
inline constexpr std::size_t kCounters = static_cast<std::size_t>(Counter::kCount);

// One reading of every count.
using Snapshot = std::array<uint64_t, kCounters>;

// Adds n to the counter when this process counts.
void Add(Counter c, uint64_t n = 1) noexcept;

// Makes (or empties) the counters file at path, owner-only: 0 or an errno.
int Create(const std::string &path);

// Reads the counters file at path into *out: 0, or an errno (EINVAL when the
// file is not a counters file this layer can read).
int Read(const std::string &path, Snapshot *out);

// The difference of two readings, counter by counter.
Snapshot Since(const Snapshot &before, const Snapshot &after);

} // namespace kqz::counters

#endif
