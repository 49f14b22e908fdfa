// For the tests that put an environment of their own in place before every
// print: the module's environment is never to be reached.
#ifndef KQZ_PM_TESTS_NOENV_H
#define KQZ_PM_TESTS_NOENV_H

#include "pmthread.h"

#include <gtest/gtest.h>

#include <cstdlib>

kqz::pm::PrintEnv &kqz::pm::ModuleEnv()
{
    ADD_FAILURE() << "the module's environment was reached";
    std::abort();
}

#endif
