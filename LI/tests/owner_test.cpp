// An installation belongs to its owner: another local user can neither keep
// it from starting by taking its names first, nor use it, and is told so.
#include "isoroot.h"
#include "li_testsrv.h"

#include "kqzli.h"
#include "kqz/rootns.h"

#include "../../platform/kernel/src/rootns.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

class LiOwner : public IsolatorRoot {};

// What a program run as the stranger said and how it ended.
struct Outcome {
    int exit = -1;
    std::string said;
};

Outcome RunAsStranger(const std::string &program, const std::vector<std::string> &args)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t pid = ForkAsStranger([&] {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        return 91;
    });
    close(out[1]);
    Outcome o;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        o.said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    o.exit = WaitChild(pid);
    return o;
}

// Each program of the installation, started by a user who is not its owner,
// says whose installation it is, names both users, and ends with a failure,
// before it tries anything whose failure would say something less true.
TEST_F(LiOwner, ProgramsTellAnotherUserWhoseInstallationItIs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const struct Case {
        const char *program;
        std::vector<std::string> args;
    } cases[] = {
        {LI_ISOLATOR, {}},
        {LI_ISOLATOR_STOP, {}},
        {LI_LISTMANAGER, {}},
        {LI_CHILD, {"LIBSRV", "00000000"}},
        {LI_CHILD_DRIVER, {"serve", "LIBSRV"}},
        {LI_SELFCHECK, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const Outcome o = RunAsStranger(c.program, c.args);
        EXPECT_NE(o.exit, 0) << o.said;
        EXPECT_NE(o.exit, 90) << "could not become the stranger";
        EXPECT_NE(o.exit, 91) << "could not start the program";
        EXPECT_NE(o.said.find("the installation at " + std::string(KqzRootDir()) + " belongs to user root (uid 0)"),
                  std::string::npos)
            << o.said;
        EXPECT_NE(o.said.find("user nobody (uid 65534) may not use it"), std::string::npos) << o.said;
    }
    EXPECT_FALSE(std::filesystem::exists(std::string(KqzRootDir()) + "/LOG/LIBSRV")) << "a refused program wrote";
}

// A stranger who takes the names a root's isolator once had (the abstract
// socket named from the root's id and the namespace folder /dev/shm names
// from it) keeps nothing from starting: the isolator starts, a server
// registers and a client's session is served.
TEST_F(LiOwner, NamesTakenFirstByAnotherUserKeepNothingFromServing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const std::string oldFolder = kqz::ns::ShmDir();
    KqzRemoveRootNamespace();
    const std::string oldSocket = "kqz-" + kqz::ns::RootId() + "-" + *kqz::ns::ObjectFile(ISO_QUEUE_NAME, "\\QUEUES\\");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t squatter = ForkAsStranger([&] {
        if (mkdir(oldFolder.c_str(), 0777) != 0 || chmod(oldFolder.c_str(), 0777) != 0)
            return 1;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, oldSocket.data(), oldSocket.size());
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + oldSocket.size())) != 0 ||
            listen(fd, 8) != 0)
            return 2;
        (void)!write(ready[1], "r", 1);
        pause();
        return 0;
    });
    children_.push_back(squatter);
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the stranger could not take the old names";
    close(ready[0]);

    children_.push_back(ForkChild([] { return LtServeEcho("ECHO", 10000, true); }));
    ASSERT_EQ(IsoConnect("TESTCLIENT", &conn_), 0u);
    ISOSESSION *s = nullptr;
    ASSERT_EQ(LtOpen(conn_, "ECHO", &s), 0u);
    constexpr uint32_t kSize = 4000;
    ASSERT_EQ(LtSendEchoPiece(s, 7, 0, 1, kSize), 0u);
    uint32_t wrong = 1;
    ASSERT_EQ(LtReceiveEcho(s, 7, kSize, 10000, wrong), 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(kqz::ns::ShmDir(), oldFolder);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(oldFolder, ec)) << "the installation used the stranger's folder";
    std::filesystem::remove_all(oldFolder, ec);
}

} // namespace
