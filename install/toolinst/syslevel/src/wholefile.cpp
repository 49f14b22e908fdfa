// Files written anew as a whole (kqz/wholefile.h).

#include "kqz/wholefile.h"

#include "kqz/dos_file.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace kqz {
namespace {

// The held break signals, given back as they were when it ends.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

private:
    sigset_t old_;
};

// Tries this many names before it gives up: each is taken only by a new
// file of this process left by an earlier run with the same process id.
constexpr int kNameAttempts = 100;

} // namespace

APIRET WriteWholeFile(const std::string &path, std::string_view bytes, ULONG attributes)
{
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    HeldSignals held;
    HFILE hf = 0;
    std::string temp;
    APIRET rc = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && rc == ERROR_FILE_EXISTS; ++attempt) {
        temp = folder + KQZ_COPY_TEMP_PREFIX + std::to_string(getpid()) + "." + std::to_string(counter++);
        ULONG action = 0;
        rc = DosOpen(temp.c_str(), &hf, &action, 0, attributes, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                     OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
        if (rc == ERROR_OPEN_FAILED)
            rc = ERROR_FILE_EXISTS;
    }
    if (rc != NO_ERROR)
        return rc;
    ULONG written = 0;
    rc = DosWrite(hf, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (rc == NO_ERROR && written != bytes.size())
        rc = ERROR_DISK_FULL;
    if (rc == NO_ERROR)
        rc = DosResetBuffer(hf);
    if (APIRET closed = DosClose(hf); rc == NO_ERROR)
        rc = closed;
    if (rc == NO_ERROR)
        rc = KqzCommitCopy(temp.c_str(), path.c_str());
    if (rc != NO_ERROR)
        DosDelete(temp.c_str());
    return rc;
}

} // namespace kqz
