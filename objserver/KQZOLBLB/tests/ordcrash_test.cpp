// A processor killed (SIGKILL) inside a discard, a replace or a storage-
// management update, and the recovery after it (the dead process's claims
// and journal broken, the staging area's transition files settled), on both
// backends: every acknowledged part is readable with its bytes, no transition
// file is left, and the only copy of a staged object stays read-only.
#include "rcstage.h"
#include "servedtest.h"

#include "kqzlbdb.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Crash : public OrderTest {
protected:
    // Runs one order in a worker process that kills itself at the step.
    int RunWorker(const char *step, const std::vector<std::string> &args)
    {
        const std::string token = std::to_string(LbsControlToken(control));
        std::vector<std::string> all = {KQZ_ORD_CRASH_WORKER, "ORDDB", "ORD", token};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t worker = fork();
        if (worker == 0) {
            setenv("KQZLBSSTOPAT", step, 1);
            std::vector<char *> argv;
            for (std::string &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        EXPECT_EQ(waitpid(worker, &status, 0), worker);
        return status;
    }
    void Recover()
    {
        // A killed process's claims are taken over once its database session has ended too.
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
        uint32_t broken = 0;
        ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
        kqz::rc::StageContext ctx;
        ctx.control = control;
        ctx.area = mounter.area();
        ASSERT_EQ(kqz::rc::LbsRecoverStagingArea(ctx), 0);
    }
};

TEST_P(Crash, WhatAKilledProcessorLeavesTheRecoverySettles)
{
    const struct {
        const char *step;
        std::vector<std::string> args;
        const char *object;
        char status;
        int collection; // where the object's staged file is after the recovery
        double size;
        const char *bytes;
    } cases[] = {
        // Not committed, or committed but never answered: undone.
        {"discard-renamed", {"discard", "OBJ.D1"}, "OBJ.D1", 'S', 1, 8, "staged 1"},
        {"discard-committed", {"discard", "OBJ.D2"}, "OBJ.D2", 'S', 1, 8, "staged 2"},
        {"replace-copied", {"replace", "OBJ.SRC", "OBJ.T1"}, "OBJ.T1", 'S', 1, 8, "target 1"},
        {"replace-committed", {"replace", "OBJ.SRC", "OBJ.T2"}, "OBJ.T2", 'S', 1, 8, "target 2"},
        {"update-renamed", {"update", "OBJ.U1", "COLLB", "SECOND"}, "OBJ.U1", 'S', 1, 8, "update 1"},
        // An update is no part of the library server's unit: committed, it stays.
        {"update-committed", {"update", "OBJ.U2", "COLLB", "SECOND"}, "OBJ.U2", 'S', 2, 8, "update 2"},
    };
    ASSERT_NO_FATAL_FAILURE(Store("OBJ.SRC", "the new content"));
    for (const auto &c : cases)
        ASSERT_NO_FATAL_FAILURE(Store(c.object, c.bytes));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const int status = RunWorker(c.step, c.args);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the worker ended with " << status;
        ASSERT_NO_FATAL_FAILURE(Recover());
        const LBS_OBJECTROW row = Row(c.object);
        EXPECT_EQ(row.chStatus, c.status);
        EXPECT_EQ(row.sCollectionId, c.collection);
        EXPECT_EQ(row.dSize, c.size);
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%05d.", c.collection);
        const std::string staged = root + "/DRIVES/S/STAGE/" + prefix + c.object;
        EXPECT_EQ(ReadHost(staged), c.bytes);
        EXPECT_FALSE(Writable(staged));
        EXPECT_TRUE(TransitionFiles().empty());
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    }
    EXPECT_EQ(ReadHost(Staged("OBJ.SRC")), "the new content");
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, KQZ_DB_BACKENDS, BackendName);

} // namespace
