// Holding one of the control block's shared mutexes for a scope.
#ifndef KQZ_LBHOLD_H
#define KQZ_LBHOLD_H

#include "kqz/dos_sem.h"

namespace kqz::lb {

// Holds a shared mutex; one a dead holder left counts as had.
class MutexHold {
public:
    explicit MutexHold(HMTX h) : h_(h)
    {
        const APIRET rc = DosRequestMutexSem(h, SEM_INDEFINITE_WAIT);
        held_ = rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED;
    }
    ~MutexHold()
    {
        if (held_)
            (void)DosReleaseMutexSem(h_);
    }
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;
    bool Held() const { return held_; }

private:
    HMTX h_;
    bool held_ = false;
};

} // namespace kqz::lb

#endif
