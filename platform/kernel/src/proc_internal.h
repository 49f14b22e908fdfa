/*
 * Small pieces shared by the process, module, exit-list, country and message
 * units of the kernel layer.
 *
 * Process-wide tables live in NoDestroy holders: detached threads (child
 * watchers, the exit-list signal watcher) may still use them while the
 * process runs its static destructors, so they are never destroyed.
 */
#ifndef KQZ_KERNEL_PROC_INTERNAL_H
#define KQZ_KERNEL_PROC_INTERNAL_H

#include "kqz/dos_base.h"
#include "kqz/unique_fd.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace kqz {

template <class T>
class NoDestroy {
public:
    template <class... Args>
    explicit NoDestroy(Args &&...args)
    {
        std::construct_at(reinterpret_cast<T *>(storage_), std::forward<Args>(args)...);
    }
    NoDestroy(const NoDestroy &) = delete;
    NoDestroy &operator=(const NoDestroy &) = delete;
    T &operator*() { return *std::launder(reinterpret_cast<T *>(storage_)); }
    T *operator->() { return &**this; }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// Copies text into a caller's buffer of cb bytes, cut to fit and terminated
// (when cb > 0): the form the calls use for names they hand back.
inline void CopyTerminated(std::string_view text, char *buf, ULONG cb)
{
    if (!buf || cb == 0)
        return;
    size_t n = std::min<size_t>(text.size(), cb - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// Runs the exit list now, when the process ends in order and it has not run:
// for a last step of the end that must come after every routine.
void RunExitListAtEnd();

} // namespace kqz

#endif
