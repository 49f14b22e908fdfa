#include "fixture.h"

#include "kqz/rootns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::string MakeFreshRoot()
{
    char tmpl[] = "/tmp/kqzroot-XXXXXX";
    char *dir = mkdtemp(tmpl);
    if (!dir)
        return {};
    std::string root = dir;
    for (const char *sub : {"BIN", "DLL", "LOG"})
        std::filesystem::create_directories(root + "/" + sub);
    setenv("KQZROOT", root.c_str(), 1);
    return root;
}

void RemoveRoot(const std::string &root)
{
    if (root.empty())
        return;
    setenv("KQZROOT", root.c_str(), 1);
    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void FreshRoot::SetUp()
{
    root = MakeFreshRoot();
    ASSERT_FALSE(root.empty());
    // The test uses the root for its whole run, as a program of the
    // installation does: what its children leave behind stays until it ends.
    kqz::ns::ShmDir();
}

void FreshRoot::TearDown()
{
    RemoveRoot(root);
}

pid_t ForkChild(const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = fn();
        } catch (...) {
            rc = 99;
        }
        _exit(rc);
    }
    return pid;
}

pid_t ForkAsStranger(const std::function<int()> &fn)
{
    return ForkChild([&] {
        if (setgroups(0, nullptr) != 0 || setresgid(kStrangerUid, kStrangerUid, kStrangerUid) != 0 ||
            setresuid(kStrangerUid, kStrangerUid, kStrangerUid) != 0)
            return 90;
        return fn();
    });
}

int WaitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

uint16_t FreeTcpPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

int RunProgram(const char *name)
{
    const char *argv[] = {nullptr};
    RESULTCODES res{};
    char obj[256];
    if (DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, name) != NO_ERROR)
        return -1;
    return static_cast<int>(res.codeResult);
}

std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHost(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}
