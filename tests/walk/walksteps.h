/*
 * A walk's numbered steps run in order under their names: a step that fails
 * fatally ends the walk, since the steps after it start from where it left
 * the client. A walk may run only the steps KQZ_WALK_STEPS names.
 */
#ifndef KQZ_WALK_WALKSTEPS_H
#define KQZ_WALK_WALKSTEPS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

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

// A step with its number, for the walks whose steps scripts/run picks.
template <class W>
struct NumberedStep {
    int number;
    WalkStep<W> step;
};

// Whether KQZ_WALK_STEPS (numbers separated by commas) names the step; all
// steps run when it is unset or empty.
inline bool StepChosen(int number)
{
    const char *named = std::getenv("KQZ_WALK_STEPS");
    if (!named || !*named)
        return true;
    const std::string list = std::string(",") + named + ",";
    return list.find("," + std::to_string(number) + ",") != std::string::npos;
}

// The chosen steps run in order, as RunSteps runs them.
template <class W, size_t N>
void RunChosenSteps(W *walk, const NumberedStep<W> (&steps)[N])
{
    for (const NumberedStep<W> &n : steps) {
        if (!StepChosen(n.number))
            continue;
        SCOPED_TRACE(n.step.name);
        (walk->*n.step.run)();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace kqz::walk

#endif
