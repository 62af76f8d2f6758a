// Random register-combiner set-up calls for the tests that compare a drawing with the CPU evaluation: every
// call is one that `state` accepts, so the state stays valid and the calls cover stage counts, constants,
// colour-sum clamping, general inputs and outputs in both portions, and final-combiner inputs.
#pragma once

#include "postfx/gl/combiner_state.h"
#include "postfx/gl/register_combiners.h"

#include <random>

namespace testing_support {

// Makes `count` calls through `combiners`, each first tried on a copy of `state`; `combiners` is expected to
// apply every call to `state` as well, so that the next call is chosen against the state reached.
void makeRandomCombinerCalls(std::mt19937& random, int count, const CombinerState& state,
                             const RegisterCombiners& combiners);

}  // namespace testing_support
