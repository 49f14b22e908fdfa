// What the store, copy and delete operations take from the open-part side
// of the library: the settings read as theirs, and a new open-part handle
// handed out as theirs are, so that reads, writes and closes serve it.
#ifndef KQZ_FO2SHARED_H
#define KQZ_FO2SHARED_H

#include "fo2int.h"

#include <cstddef>
#include <cstdint>

namespace kqz::fo {

// The piece size of MAXPIECE in bytes, read now; 0: nothing is split.
inline ULONG PieceSizeNow()
{
    return PieceSizeSetting();
}

// The part cache setting's bits: retrieves with option 8; stored elements
// carrying the value 1 instead of -2.
inline bool CacheFetchesCached()
{
    return (PartCacheSetting() & kCacheRetrieve) != 0;
}
inline bool CacheStoresCached()
{
    return (PartCacheSetting() & kCacheStoredElements) != 0;
}

// A new memory-held handle of a part opened for update, its content a copy
// of the bytes given (one placeholder byte for a new empty part): filled and
// published. 0, or a code (the handle is then freed).
USHORT HandOutMemoryHandle(OBJACC *pHandle, const OBJ &obj, const void *pBytes, ULONG cb);

} // namespace kqz::fo

#endif
