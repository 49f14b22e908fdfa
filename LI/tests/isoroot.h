// A fresh root whose isolator program the first connection starts, with the
// connection and the forked partners of a test ended and the isolator stopped
// at its end.
#ifndef KQZLI_TESTS_ISOROOT_H
#define KQZLI_TESTS_ISOROOT_H

#include "fixture.h"

#include "kqzli.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

class IsolatorRoot : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
    }
    void TearDown() override
    {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            WaitChild(pid);
        }
        if (conn_)
            IsoDisconnect(conn_);
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        FreshRoot::TearDown();
    }

    ISOCONNECTION *conn_ = nullptr;
    std::vector<pid_t> children_;
};

#endif
