/*
 * A walk's numbered steps run in order under their names: a step that fails
 * fatally ends the walk, since the steps after it start from where it left
 * the client.
 */
#ifndef KQZ_WALK_WALKSTEPS_H
#define KQZ_WALK_WALKSTEPS_H

#include <gtest/gtest.h>

#include <cstddef>

namespace kqz::walk {

template <class W>
struct WalkStep {
    const char *name;
    void (W::*run)();
};

template <class W, size_t N>
void RunSteps(W *walk, const WalkStep<W> (&steps)[N])
{
    for (const WalkStep<W> &step : steps) {
        SCOPED_TRACE(step.name);
        (walk->*step.run)();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace kqz::walk

#endif
