/*
 * The program's side of the result channel (see result_channel.h): taken
 * when the layer loads, written by an exit handler registered then, so it
 * runs after every handler the program registers later (its exit list, its
 * static objects) and sees the value of the exit that really ends the
 * process, a nested one included.
 */
#include "result_channel.h"

#include "kqz/dos_proc.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_channel = -1;
pid_t g_program = 0; // the process the channel belongs to, not a forked copy
// The code KqzExitProgram named as success for a shell, while it ends the program.
std::atomic<bool> g_haveShellSuccess{false};
std::atomic<int32_t> g_shellSuccess{0};

// "FD:PID" naming a pipe of our parent's.
int TakeChannel(const char *value)
{
    char *end = nullptr;
    errno = 0;
    long fd = std::strtol(value, &end, 10);
    if (errno || end == value || *end != ':' || fd < 0 || fd > 1 << 20)
        return -1;
    const char *pidText = end + 1;
    long starter = std::strtol(pidText, &end, 10);
    if (errno || end == pidText || *end != '\0' || starter != static_cast<long>(getppid()))
        return -1;
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC); // ours alone, not our programs'
    return static_cast<int>(fd);
}

void OnExit(int status, void *)
{
    std::optional<int32_t> success;
    if (g_haveShellSuccess.load())
        success = g_shellSuccess.load();
    const int kept = kqz::result::StatusFor(static_cast<int32_t>(status), success);
    if (g_channel >= 0 && getpid() == g_program) {
        const int fd = g_channel;
        g_channel = -1;
        auto rec = kqz::result::Encode({static_cast<int32_t>(status), kept});
        ssize_t n;
        do
            n = write(fd, rec.data(), rec.size());
        while (n < 0 && errno == EINTR);
        close(fd);
    }
    if (kept != (status & 0xFF))
        std::exit(kept); // the handlers not yet run still run; this one does not again
}

__attribute__((constructor)) void AttachResultChannel()
{
    g_program = getpid();
    if (const char *value = std::getenv(kqz::result::kEnvName)) {
        g_channel = TakeChannel(value);
        unsetenv(kqz::result::kEnvName);
    }
    on_exit(OnExit, nullptr);
}

} // namespace

void kqz::result::SetShellSuccess(int32_t code)
{
    g_shellSuccess.store(code);
    g_haveShellSuccess.store(true);
}

extern "C" void KqzExitProgram(int32_t code, int32_t shellSuccess)
{
    kqz::result::SetShellSuccess(shellSuccess);
    std::exit(code);
}
