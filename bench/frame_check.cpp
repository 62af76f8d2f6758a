// Runs a frame step by step under driver queries and judges from the counts whether the mesh was
// drawn. countFrameDraws fills a FrameDraws; stepsDrawingTheMesh and bunnyMissing compare it with
// the live mesh, so the mesh's draw mode must stay the same between counting and judging. The
// macro has to come before the GL headers, which declare the query functions only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/frame_check.h"

#include "platform/wgl.h"
#include "postfx/scene/mesh.h"
#include "postfx/shell/app_window.h"

#include <cstdio>

namespace {

// Fewer fragments than this in the scene buffer: no bunny there (it covers about a fifth of a 64 x 64 buffer,
// and far more of a 512 x 512 one).
constexpr uint64_t minimumBunnySamples = 500;

}  // namespace

FrameDraws countFrameDraws(StepSelection selection) {
    // Zeroed, so a step that is left out or switches contexts keeps counted == false.
    FrameDraws draws{};
    for (int index = 0; index < frameStepCount; ++index) {
        const FrameStep step = static_cast<FrameStep>(index);
        if (!selects(selection, step)) continue;
        // A query belongs to the context it was begun in; the steps that switch contexts run uncounted.
        if (step == FrameStep::sceneSetup || step == FrameStep::toWindow) {
            runFrameStep(step);
            continue;
        }
        GLuint queries[2] = {0, 0};
        glGenQueries(2, queries);
        glBeginQuery(GL_SAMPLES_PASSED, queries[0]);
        glBeginQuery(GL_PRIMITIVES_GENERATED, queries[1]);
        runFrameStep(step);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint64 samples = 0, primitives = 0;
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &samples);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &primitives);
        glDeleteQueries(2, queries);
        draws.steps[index] = StepDraws{true, samples, primitives};
    }
    SwapBuffers(appWindow.deviceContext);
    return draws;
}

uint64_t meshTrianglesPerDraw() {
    // A strip of n indices makes n - 2 triangles: 5 indices give 3, and fewer than 3 give none.
    if (mesh.stripMode == 1) return mesh.stripIndexCount >= 3 ? mesh.stripIndexCount - 2 : 0;
    return mesh.triangleCount;
}

StepSelection stepsDrawingTheMesh(const FrameDraws& draws) {
    const uint64_t triangles = meshTrianglesPerDraw();
    StepSelection selection = 0;
    // Without triangles > 0, an empty mesh would select every counted step. For a mesh of 100
    // triangles, a step with 250 primitives is selected and one with 99 is not; if steps 2 and 4
    // qualify, the result is binary 10100.
    for (int index = 0; index < frameStepCount; ++index)
        if (draws.steps[index].counted && triangles > 0 && draws.steps[index].primitives >= triangles)
            selection |= 1u << index;
    return selection;
}

std::string bunnyMissing(const FrameDraws& draws) {
    const StepDraws& scene = draws[FrameStep::sceneContent];
    const uint64_t triangles = meshTrianglesPerDraw();
    char text[256];
    // Tested first, since no primitive count is below 0 and the comparison further down would let
    // an empty mesh pass.
    if (triangles == 0) return "the mesh has no triangles";
    if (!scene.counted) return "the scene content was not counted";
    if (scene.primitives < triangles) {
        std::snprintf(text, sizeof(text), "the scene content drew %llu primitives, the mesh has %llu",
                      static_cast<unsigned long long>(scene.primitives), static_cast<unsigned long long>(triangles));
        return text;
    }
    // Primitives are counted before clipping and the depth test, so a mesh drawn out of view
    // passes the check above and is caught here: 499 fragments fail, 500 pass.
    if (scene.samplesPassed < minimumBunnySamples) {
        std::snprintf(text, sizeof(text), "the scene content passed only %llu fragments",
                      static_cast<unsigned long long>(scene.samplesPassed));
        return text;
    }
    return "";
}

std::string describeDraws(const FrameDraws& draws) {
    std::string text;
    for (int index = 0; index < frameStepCount; ++index) {
        const StepDraws& step = draws.steps[index];
        if (!step.counted || (step.primitives == 0 && step.samplesPassed == 0)) continue;
        char part[160];
        // The separator depends on text, not on index, so steps left out at the start leave no
        // stray "; ".
        std::snprintf(part, sizeof(part), "%s%s: %llu primitives, %llu fragments", text.empty() ? "" : "; ",
                      frameStepName(static_cast<FrameStep>(index)), static_cast<unsigned long long>(step.primitives),
                      static_cast<unsigned long long>(step.samplesPassed));
        text += part;
    }
    return text;
}
