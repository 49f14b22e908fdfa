// kqzselfcheck: shows that the kernel layer works on this machine and root.
//
// The parent creates a queue and a named mutex, starts itself as a detached
// session that writes a giveable block to that queue and then holds the mutex
// until it is killed; the parent checks the block, sees the mutex handed over
// with "owner died", and checks the message service. Exit status 0 when all
// checks pass. Run without arguments. Before all that it checks that the
// root is this user's to use and that its owner can write its LOG folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/dos.h"
#include "kqz/rootns.h"

namespace {

constexpr const char *kQueue = "\\QUEUES\\KQZSELFCHECK";
constexpr const char *kMutex = "\\SEM32\\KQZSELFCHECK.RUN";
constexpr ULONG kBlockSize = 1u << 20;

int Fail(const char *what, APIRET rc)
{
    std::printf("selfcheck: FAILED: %s (code %u)\n", what, rc);
    return 1;
}

// Why the installation's owner cannot write the root's LOG folder (made,
// owner-only, when it is missing), or "" when it can: a folder of the owner's
// that the owner may write, and a file this process can make in it.
std::string LogProblem()
{
    const std::string log = std::string(KqzRootDir()) + "/LOG";
    if (mkdir(log.c_str(), 0700) != 0 && errno != EEXIST)
        return log + " cannot be made: " + std::strerror(errno);
    struct stat st;
    if (lstat(log.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return log + " is not a folder";
    const uid_t owner = kqz::ns::InstallationOwner();
    if (owner != 0 && (st.st_uid != owner || (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)))
        return log + " cannot be written by the installation's owner (uid " + std::to_string(owner) + ")";
    const std::string probe = log + "/.kqzselfcheck." + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return log + " cannot be written: " + std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return {};
}

unsigned char Pattern(ULONG i)
{
    return static_cast<unsigned char>((i * 131u) >> 3);
}

// The started session: hands a block to the parent, then holds the mutex.
int Child()
{
    PID owner = 0;
    HQUEUE hq = 0;
    if (DosOpenQueue(&owner, &hq, kQueue) != NO_ERROR)
        return 2;
    HMTX hmtx = 0;
    if (DosOpenMutexSem(kMutex, &hmtx) != NO_ERROR || DosRequestMutexSem(hmtx, 5000) != NO_ERROR)
        return 3;
    void *block = nullptr;
    if (DosAllocSharedMem(&block, nullptr, kBlockSize, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE) != NO_ERROR)
        return 4;
    auto *bytes = static_cast<unsigned char *>(block);
    for (ULONG i = 0; i < kBlockSize; ++i)
        bytes[i] = Pattern(i);
    if (DosGiveSharedMem(block, owner, PAG_READ | PAG_WRITE) != NO_ERROR)
        return 5;
    APIRET rc = DosWriteQueue(hq, 7, kBlockSize, block, 3);
    DosFreeMem(block);
    if (rc != NO_ERROR)
        return 6;
    for (;;) // holds the mutex until the parent ends this session
        DosSleep(1000);
}

int Parent(const char *self)
{
    std::printf("selfcheck: root %s\n", KqzRootDir());
    if (const auto refusal = kqz::ns::OwnerRefusal()) {
        std::printf("selfcheck: FAILED: %s\n", refusal->c_str());
        return 1;
    }
    if (const std::string problem = LogProblem(); !problem.empty()) {
        std::printf("selfcheck: FAILED: %s\n", problem.c_str());
        return 1;
    }
    HQUEUE hq = 0;
    APIRET rc = DosCreateQueue(&hq, QUE_PRIORITY, kQueue);
    if (rc != NO_ERROR)
        return Fail("create queue", rc);
    HMTX hmtx = 0;
    if ((rc = DosCreateMutexSem(kMutex, &hmtx, DC_SEM_SHARED, 0)) != NO_ERROR)
        return Fail("create named mutex", rc);

    const char *argv[] = {"child", nullptr};
    STARTDATA sd{};
    sd.Related = SSF_RELATED_CHILD;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmTitle = "kqzselfcheck child";
    sd.PgmName = self;
    sd.PgmArgv = argv;
    ULONG session = 0;
    PID pid = 0;
    if ((rc = DosStartSession(&sd, &session, &pid)) != NO_ERROR)
        return Fail("start session", rc);
    std::printf("selfcheck: started session %u, process %u\n", session, pid);

    REQUESTDATA req{};
    ULONG cb = 0, prio = 0;
    void *data = nullptr;
    if ((rc = DosReadQueueTimed(hq, &req, &cb, &data, 10000, &prio)) != NO_ERROR)
        return Fail("read the session's element", rc);
    const auto *bytes = static_cast<const unsigned char *>(data);
    bool same = cb == kBlockSize && req.pid == pid && req.ulData == 7 && prio == 3;
    for (ULONG i = 0; same && i < kBlockSize; ++i)
        same = bytes[i] == Pattern(i);
    DosFreeMem(data);
    if (!same)
        return Fail("the block from the session differs", 0);
    std::printf("selfcheck: queue element of %u bytes from process %u, giveable block intact\n", cb, req.pid);

    // The session holds the mutex now; once it is killed, the mutex comes to us as "owner died".
    if ((rc = DosRequestMutexSem(hmtx, 100)) != ERROR_TIMEOUT)
        return Fail("a held mutex should time out", rc);
    if ((rc = DosKillProcess(DKP_PROCESS, pid)) != NO_ERROR)
        return Fail("kill the session", rc);
    RESULTCODES res{};
    PID ended = 0;
    DosWaitChild(DCWA_PROCESS, 0, &res, &ended, pid);
    if ((rc = DosRequestMutexSem(hmtx, 10000)) != ERROR_SEM_OWNER_DIED)
        return Fail("mutex of a killed holder should answer owner died", rc);
    DosReleaseMutexSem(hmtx);
    std::printf("selfcheck: named mutex handed over after its holder was killed\n");

    char text[64];
    ULONG len = 0;
    rc = DosGetMessage(nullptr, 0, text, sizeof text, 9999, "KQZSELF.MSG", &len);
    if (rc != ERROR_FILE_NOT_FOUND)
        return Fail("a missing message file should be reported", rc);
    std::printf("selfcheck: message service answers\n");

    DosCloseMutexSem(hmtx);
    DosCloseQueue(hq);
    std::printf("selfcheck: all checks passed\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return Child();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return Fail("find own program", 0);
    self[n] = 0;
    return Parent(self);
}
