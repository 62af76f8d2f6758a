// What a frame drew, as the driver counts it: for each step of the host's frame, the fragments that passed
// the depth test and the primitives the vertex stage emitted. A benchmark uses it to prove that the frames
// it times draw the bunny, and to find the steps that draw the mesh.
#pragma once

#include "postfx/host/effect_host.h"

#include <cstdint>
#include <string>

// The passes are counted in the scene buffer's context, where they start and end.
struct StepDraws {
    bool counted;  // false for a step that was not run or that switches contexts (no query spans two)
    uint64_t samplesPassed;
    uint64_t primitives;
};

struct FrameDraws {
    StepDraws steps[frameStepCount];
    const StepDraws& operator[](FrameStep step) const { return steps[static_cast<int>(step)]; }
};

// Which steps a frame runs: bit n for FrameStep n.
using StepSelection = unsigned;
constexpr StepSelection allFrameSteps = (1u << frameStepCount) - 1;
inline bool selects(StepSelection selection, FrameStep step) { return (selection >> static_cast<int>(step)) & 1u; }

// Runs the selected steps of one frame in their order, each inside an occlusion query and a primitives query
// of the context it runs in (waiting for each result), and then presents, as the programs' loop does.
FrameDraws countFrameDraws(StepSelection selection);

// The triangles of one draw of the mesh as it is drawn now (the strip or the triangle list).
uint64_t meshTrianglesPerDraw();

// The steps that drew at least one whole mesh.
StepSelection stepsDrawingTheMesh(const FrameDraws& draws);

// Empty when the frame drew the bunny into the scene buffer: the scene content drew the whole mesh and it
// covered a good part of the buffer. Otherwise what was wrong.
std::string bunnyMissing(const FrameDraws& draws);

// "scene content: 94924 primitives, 48000 fragments; composite: ..." for the steps that drew anything.
std::string describeDraws(const FrameDraws& draws);
