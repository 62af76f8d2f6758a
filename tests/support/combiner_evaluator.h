// A CPU evaluation of register-combiner state for one fragment, written straight from the extension's
// arithmetic, to check what the GPU draws with the same state.
#pragma once

#include "postfx/gl/combiner_state.h"

#include <array>

namespace testing_support {

using Rgba = std::array<float, 4>;

// The register values a fragment brings to general combiner 0, components from 0 to 1.
// Where the extension leaves a register undefined, the evaluation uses 0, as the emulation does: the RGB of
// spare0, all of spare1, the secondary colour's alpha and the texture registers of untextured units.
struct CombinerRegisterInputs {
    Rgba primaryColor{};
    Rgba secondaryColor{};
    Rgba texels[maxCombinerTextureUnits]{};
    bool textured[maxCombinerTextureUnits]{};
    Rgba fog{0.0f, 0.0f, 0.0f, 1.0f};  // fog colour, alpha the fog factor (1 while fog is off)
};

// The fragment colour the final combiner writes, clamped to [0, 1] as a fixed-point colour buffer stores it.
Rgba evaluateCombiners(const CombinerState& state, const CombinerRegisterInputs& inputs);

}  // namespace testing_support
