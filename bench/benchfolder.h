// What the benchmarks of the client's folder windows share: the client's
// logon (a session and the configuration store), a folder's table of contents
// read through the public interface as the contents pane reads it
// (ZarUdiGetTOC, the data of every entry in requests of kTocChunk,
// Qx3CloseTOC: the side a pane or a results window is held against), and
// the milliseconds and medians both sides are told in.
#ifndef KQZ_BENCHFOLDER_H
#define KQZ_BENCHFOLDER_H

#include "benchapi.h"

#include "kqzaucf.h"
#include "kqzfmdefs.h"
#include "kqzfmtoc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace kqz::bench {

inline double MsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Logs the session on and opens the configuration store for the
// administrator as the client does; false, with the reason printed at the
// indent, when either failed.
inline bool ClientLogon(ApiSession &api, const kqz::syskit::System &system, USHORT logonNumber, const char *indent)
{
    if (const LONG code = api.Logon(system.adminPassword().c_str()); code != 0) {
        std::printf("%sZarUdiLogon %ld\n%s", indent, static_cast<long>(code), system.Logs().c_str());
        return false;
    }
    if (const USHORT r = Qx3InitAuCnf(api.handle(), kqz::syskit::kAdmin, 0, 0, logonNumber, kqz::syskit::kLibrary);
        r != 0) {
        std::printf("%sQx3InitAuCnf %u\n", indent, r);
        return false;
    }
    return true;
}

inline constexpr ULONG kTocChunk = 50;
inline constexpr ULONG kTocDataAll = 31; // the data the pane's item cache asks for

// The number of entries read, or -1 when a call failed.
inline long ReadFolderToc(const ApiSession &api, char *folder)
{
    RCSTRUCT rc{};
    if (ZarUdiGetTOC(api.handle(), folder, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr, nullptr,
                     &rc) != 0)
        return -1;
    auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    auto *entries = reinterpret_cast<TOCENTRYSTRUCT *>(rc.ulParam1);
    const ULONG n = rc.usParam;
    bool ok = true;
    for (ULONG at = 0; at < n && ok; at += kTocChunk) {
        RCSTRUCT d{};
        const ULONG count = std::min(kTocChunk, n - at);
        const LONG r = ZarUdiGetTOCData(api.handle(), entries + at, count, kTocDataAll, nullptr, &d);
        ok = r == 0 || r == FM_RC_NO_WORKFLOW;
        // One snapshot block per entry.
        auto **snaps = reinterpret_cast<void **>(d.ulParam1);
        for (ULONG k = 0; snaps && k < count; ++k)
            api.Free(reinterpret_cast<uintptr_t>(snaps[k]));
        api.Free(d.ulParam1);
    }
    RCSTRUCT c{};
    Qx3CloseTOC(api.handle(), toc, nullptr, &c);
    return ok ? static_cast<long>(n) : -1;
}

} // namespace kqz::bench

#endif
