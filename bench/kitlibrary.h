// The search benchmark's library written in bulk into the library of the test
// kit's running system: its class, view and attributes take the numbers after
// the library's own definitions.
#ifndef KQZ_BENCH_KITLIBRARY_H
#define KQZ_BENCH_KITLIBRARY_H

#include "searchlibrary.h"
#include "syskit.h"

#include "kqz/sql.h"

#include <thread>

namespace kqz::bench {

// Writes the items from a thread of its own (which has its own database):
// 0 or the failing statement's code; *pIds gets the numbers taken.
inline int32_t WriteKitSearchLibrary(const kqz::syskit::System &system, long items, SearchLibraryIds *pIds)
{
    SearchLibraryIds ids;
    ids.cls = static_cast<int16_t>(system.LibraryNumber("SELECT MAX(CLASSID) FROM QDTCLASSDEFS") + 1);
    ids.view = static_cast<int16_t>(system.LibraryNumber("SELECT MAX(VIEWID) FROM QDTVIEWDEFS") + 1);
    ids.firstAttr = static_cast<int16_t>(system.LibraryNumber("SELECT MAX(ATTRIBUTEID) FROM QDTATTRDEFS") + 1);
    int32_t built = -1;
    std::thread builder([&] {
        if ((built = kqz::sql::StartUsing(kqz::syskit::kLibrary)) != kqz::sql::kOk)
            return;
        built = BuildSearchLibrary(items, ids);
        (void)kqz::sql::StopUsing();
    });
    builder.join();
    if (pIds)
        *pIds = ids;
    return built;
}

} // namespace kqz::bench

#endif
