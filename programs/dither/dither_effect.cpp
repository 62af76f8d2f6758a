// dither: the scene's luminance plus a fixed noise decides, per window pixel, whether a white fragment
// passes the alpha test; the density of the white stipple follows the scene's brightness.

#include "postfx/gl/gl_extensions.h"
#include "postfx/gl/register_combiners.h"
#include "postfx/host/effect_host.h"
#include "programs/dither/noise_texture.h"

namespace {

void buildResources() {
    if (!buildNoiseTexture()) {
        MessageBoxA(nullptr, "Nicht genug Speicher für die Rauschtextur !", "Vantry", MB_OK | MB_ICONERROR);
        endWithFailure();
    }
}

// spare0.rgb = luminance (stage 0); spare0 = white with alpha luminance + noise - 0.5 (stage 1); the final
// combiner outputs spare0.
void setupDitherCombiners(const RegisterCombiners& rc) {
    const GLfloat luminance[4] = {0.3f, 0.59f, 0.11f, 0.0f};
    rc.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    rc.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, luminance);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                         GL_RGB);
    rc.glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
                          GL_TRUE, GL_FALSE, GL_FALSE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerOutputNV(GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                          GL_FALSE, GL_FALSE, GL_FALSE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_BLUE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_BLUE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_C_NV, GL_TEXTURE1_ARB, GL_HALF_BIAS_NORMAL_NV, GL_BLUE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_BLUE);
    rc.glCombinerOutputNV(GL_COMBINER1_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                          GL_FALSE, GL_FALSE, GL_FALSE);
    rc.glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
}

void compositeDither() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // Without the combiners or a second texture unit the stipple cannot be computed: the window then shows
    // its background, with the inset and the help overlay, and nothing null is ever called.
    const bool canRun = registerCombinersAvailable() && glExtensions.glActiveTextureARB != nullptr &&
                        glExtensions.maxTextureUnits >= 2;
    if (canRun) {
        const RegisterCombiners& rc = registerCombiners();
        setupDitherCombiners(rc);
        glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        noiseTexture->bind();
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, sceneBuffer->textureName);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (!sceneBuffer->bindImage()) endWithFailure();
        rc.enable();
        drawOffsetQuad(0, 0);
        rc.disable();
        if (!sceneBuffer->releaseImage()) endWithFailure();
    }
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

}  // namespace

const EffectProgram effectProgram = {noiseSide, buildResources, drawLitBunny, nullptr, compositeDither};
