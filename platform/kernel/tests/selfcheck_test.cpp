// The self-check program against roots it can and cannot use.
#include "fixture.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SelfCheck = FreshRoot;

struct Outcome {
    int exit = -1;
    std::string said;
};

Outcome RunSelfCheck(const std::string &log, bool asStranger)
{
    auto run = [&] {
        const pid_t pid = StartLoggedProgram(KQZKT_SELFCHECK, {}, log);
        return WaitLoggedProgram(pid);
    };
    Outcome o;
    std::filesystem::remove(log); // a log of the other user's is not opened over
    if (asStranger) {
        // The stranger's log is made for it: it may write nothing of the root's.
        WriteHost(log, "");
        if (chown(log.c_str(), kStrangerUid, kStrangerUid) != 0)
            return o;
        o.exit = WaitChild(ForkAsStranger([&] { return run(); }));
    } else {
        o.exit = run();
    }
    o.said = ReadHost(log);
    return o;
}

// On a sound root every check passes; on a root whose LOG folder its owner
// cannot write, or one of another user, the program fails at once and says
// why rather than failing later at something that only follows from it.
TEST_F(SelfCheck, PassesOnASoundRootAndSaysWhyItCannotUseAnother)
{
    const std::string log = "/tmp/kqzkt-selfcheck-" + std::to_string(getpid()) + ".log";
    Outcome sound = RunSelfCheck(log, false);
    EXPECT_EQ(sound.exit, 0) << sound.said;
    EXPECT_NE(sound.said.find("all checks passed"), std::string::npos) << sound.said;

    if (geteuid() != 0) {
        std::filesystem::remove(log);
        GTEST_SKIP() << "needs root to give the root to another user and to run as one";
    }
    const Outcome stranger = RunSelfCheck(log, true);
    EXPECT_EQ(stranger.exit, 1) << stranger.said;
    EXPECT_NE(stranger.said.find("FAILED: the installation at " + root + " belongs to user root (uid 0)"),
              std::string::npos)
        << stranger.said;

    // A root of the stranger's, whose LOG its owner may not write: refused
    // to its owner and to root alike (root could write it, the owner not).
    const std::string logDir = root + "/LOG";
    ASSERT_EQ(chown(root.c_str(), kStrangerUid, kStrangerUid), 0);
    ASSERT_EQ(chown(logDir.c_str(), kStrangerUid, kStrangerUid), 0);
    ASSERT_EQ(chmod(logDir.c_str(), 0500), 0);
    for (bool asStranger : {true, false}) {
        SCOPED_TRACE(asStranger ? "run by the owner" : "run by root");
        const Outcome o = RunSelfCheck(log, asStranger);
        EXPECT_EQ(o.exit, 1) << o.said;
        EXPECT_NE(o.said.find("FAILED: " + logDir + " cannot be written"), std::string::npos) << o.said;
        EXPECT_EQ(o.said.find("create queue"), std::string::npos) << o.said;
    }
    chmod(logDir.c_str(), 0700);
    std::filesystem::remove(log);
}

} // namespace
