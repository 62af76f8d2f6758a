// edges: one quad samples the scene image on four units, each one texel left, right, below or above, and
// the register combiners output min(1, 12 (h^2 + v^2)) from the horizontal and vertical differences of
// summed colour: a grey edge image.

#include "programs/edges/edges_effect.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/gl/register_combiners.h"
#include "postfx/host/effect_host.h"
#include "programs/edges/edge_combiners.h"

#include <initializer_list>

namespace {

constexpr int sceneSide = 512;

// One quad over the viewport with the four neighbour coordinates on units 0 to 3.
void drawNeighbourQuad(int n) {
    const float d = 1.0f / static_cast<float>(n);
    const PFNGLMULTITEXCOORD2FARBPROC coordinate = glExtensions.glMultiTexCoord2fARB;
    beginViewportQuad();
    const struct {
        float s, t;
        GLint x, y;
    } corners[] = {{0.0f, 1.0f, -1, 1}, {0.0f, 0.0f, -1, -1}, {1.0f, 1.0f, 1, 1}, {1.0f, 0.0f, 1, -1}};
    glBegin(GL_TRIANGLE_STRIP);
    for (const auto& corner : corners) {
        coordinate(GL_TEXTURE0_ARB, corner.s - d, corner.t);
        coordinate(GL_TEXTURE1_ARB, corner.s + d, corner.t);
        coordinate(GL_TEXTURE2_ARB, corner.s, corner.t - d);
        coordinate(GL_TEXTURE3_ARB, corner.s, corner.t + d);
        glVertex2i(corner.x, corner.y);
    }
    glEnd();
    endViewportQuad();
}

void compositeEdges() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // Without the combiners, multitexturing or four units the edge image cannot be computed: the window
    // then shows its background, with the inset and the help overlay, and nothing null is ever called.
    const GlExtensions& gl = glExtensions;
    if (!registerCombinersAvailable() || gl.glActiveTextureARB == nullptr || gl.glMultiTexCoord2fARB == nullptr ||
        gl.maxTextureUnits < 4)
        return;
    const RegisterCombiners& rc = registerCombiners();
    setupEdgeCombiners(rc);
    const GLenum units[] = {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB};
    for (GLenum unit : units) {
        gl.glActiveTextureARB(unit);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, sceneBuffer->textureName);
    }
    if (!sceneBuffer->bindImage()) endWithFailure();
    rc.enable();
    drawNeighbourQuad(sceneSide);
    rc.disable();
    glDisable(GL_BLEND);
    if (!sceneBuffer->releaseImage()) endWithFailure();
    for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
        gl.glActiveTextureARB(unit);
        glDisable(GL_TEXTURE_2D);
    }
}

}  // namespace

const EffectProgram edgesEffect = {
    /*bufferSide=*/sceneSide,
    /*buildResources=*/nullptr,
    /*drawScene=*/drawLitBunny,
    /*runPasses=*/nullptr,
    /*composite=*/compositeEdges,
};
