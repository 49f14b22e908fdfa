// What the store, copy and delete operations take from the settings of the
// document-part library and from the open-part side: the piece size, the
// part cache setting, and the hand-out of a new open-part handle.
#ifndef KQZ_FO2SHARED_H
#define KQZ_FO2SHARED_H

#include "kqzfmobj.h"
#include "kqzfopiece.h"

struct QX3SESSION;

#include <cstddef>
#include <cstdint>

namespace kqz::fo {

// The piece size of MAXPIECE in bytes, read now; 0: nothing is split. A
// value that does not begin with a number, or one whose bytes would not fit
// 32 bits, is 0.
ULONG PieceSizeNow();

// The part cache setting (KQZFMCACHE), read once: retrieves of an open or
// of a delete's piece scan use option 8 (bit 1); stored elements carry the
// value 1 instead of -2 (bit 2).
bool CacheFetchesCached();
bool CacheStoresCached();

// A new memory-held handle of a part opened for update with a copy of the
// bytes given (a buffer of its own even for no bytes): tag, access level,
// its mutex, and registered. 0, 5001 or the mutex's code (the handle is then
// as it was given: the caller frees it with FreeUnusedHandle).
USHORT HandOutMemoryHandle(OBJACC *pHandle, const OBJ &obj, const void *pBytes, ULONG cb);
// Frees a handle that was never handed out, and its buffer.
void FreeUnusedHandle(OBJACC *pHandle);

// The session's turn at the workstation element store: held while an
// operation finds, reads and releases the elements of parts it fetched, so
// that another call of the session does not take them meanwhile. Waited for
// 500 000 ms; rc() is 0 or the wait's code.
class ElementLock {
public:
    explicit ElementLock(QX3SESSION *s);
    ~ElementLock();
    ElementLock(const ElementLock &) = delete;
    ElementLock &operator=(const ElementLock &) = delete;
    USHORT rc() const { return rc_; }

private:
    USHORT rc_ = 0;
    bool held_ = false;
};

} // namespace kqz::fo

#endif
