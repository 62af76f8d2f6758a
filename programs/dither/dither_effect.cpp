// dither: the scene's luminance plus a fixed noise decides, per window pixel, whether a white fragment
// passes the alpha test; the density of the white stipple follows the scene's brightness.

#include "programs/dither/dither_effect.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/gl/register_combiners.h"
#include "postfx/host/effect_host.h"
#include "programs/dither/dither_combiners.h"
#include "programs/dither/noise_texture.h"

namespace {

void buildResources() {
    if (!buildNoiseTexture()) {
        MessageBoxA(nullptr, "Nicht genug Speicher für die Rauschtextur !", "Vantry", MB_OK | MB_ICONERROR);
        endWithFailure();
    }
}

void compositeDither() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // Without the combiners or a second texture unit the stipple cannot be computed: the window then shows
    // its background, with the inset and the help overlay, and nothing null is ever called.
    const bool canRun =
        registerCombinersAvailable() && glExtensions.glActiveTextureARB != nullptr && glExtensions.maxTextureUnits >= 2;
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
        drawOffsetQuad(noiseSide, 0, 0);
        rc.disable();
        if (!sceneBuffer->releaseImage()) endWithFailure();
    }
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

}  // namespace

const EffectProgram ditherEffect = {
    /*bufferSide=*/noiseSide,
    /*buildResources=*/buildResources,
    /*drawScene=*/drawLitBunny,
    /*runPasses=*/nullptr,
    /*composite=*/compositeDither,
};
