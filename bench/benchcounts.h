// The work of every process of a benchmark's system, counted by the kernel
// layer's work counters (kqz/counters.h) and read around a measured window, so
// that a benchmark prints beside its rate what each unit of work cost in
// messages, blocks, syncs, commits and bytes. A change that adds a hop shows
// in these counts before it shows in a rate.
#ifndef KQZ_BENCH_BENCHCOUNTS_H
#define KQZ_BENCH_BENCHCOUNTS_H

#include "kqz/counters.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kqz::bench {

// The counts of one measured window and the rounds done in it.
struct WorkWindow {
    kqz::counters::Snapshot counts{};
    long rounds = 0;
    bool read = false; // both readings were taken
};

// Makes this run's counters file and names it in the setting, so that every
// process started from here on counts into it. Called first in main, before
// any system starts; the file goes when the program ends. False (and nothing
// counted) when it cannot be made.
inline bool CountWork()
{
    static std::string path;
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/kqz-bench-counts." + std::to_string(getpid());
    if (kqz::counters::Create(path) != 0)
        return false;
    setenv(kqz::counters::kSetting, path.c_str(), 1);
    std::atexit([] { unlink(path.c_str()); });
    return true;
}

// The current counts of this run's file; false when nothing is counted.
inline bool ReadWork(kqz::counters::Snapshot *out)
{
    const char *path = std::getenv(kqz::counters::kSetting);
    return path && *path && kqz::counters::Read(path, out) == 0;
}

// Ends a window begun with the reading `before`: the counts since then and the
// rounds done; nothing is kept when the counts cannot be read now.
inline void EndWork(const kqz::counters::Snapshot &before, long rounds, WorkWindow *w)
{
    kqz::counters::Snapshot after{};
    w->read = ReadWork(&after);
    w->counts = kqz::counters::Since(before, after);
    w->rounds = rounds;
}

// One line of the window's counts per round ("document", "search", ...);
// partBytes, when not 0, also gives the bytes written to files and the shared
// blocks made as multiples of the part.
inline void PrintWork(const char *indent, const WorkWindow &w, const char *round, size_t partBytes)
{
    using kqz::counters::Counter;
    if (!w.read || w.rounds <= 0)
        return;
    const auto per = [&](Counter c) {
        return static_cast<double>(w.counts[static_cast<size_t>(c)]) / static_cast<double>(w.rounds);
    };
    std::printf("%sper %s: %.1f queue messages, %.1f queue opens, %.1f blocks made, %.1f fsync (%.1f of folders), "
                "%.1f log syncs, %.1f commits",
                indent, round, per(Counter::kQueueMessages), per(Counter::kQueueOpens), per(Counter::kBlocksMade),
                per(Counter::kFileSyncs) + per(Counter::kFolderSyncs), per(Counter::kFolderSyncs),
                per(Counter::kLogSyncs), per(Counter::kCommits));
    if (partBytes)
        std::printf("; the part's size %.2fx written to files, %.2fx in blocks made",
                    per(Counter::kFileBytesWritten) / static_cast<double>(partBytes),
                    per(Counter::kBlockBytes) / static_cast<double>(partBytes));
    std::printf("\n");
}

} // namespace kqz::bench

#endif
