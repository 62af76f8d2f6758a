// The glow: the floor, darkened and with the bunny's outline cut out, is drawn into the 64 x 64 scene
// buffer, blurred horizontally into the work buffer and vertically back, and added over the lit bunny in the
// window.

#include "programs/glow/glow_effect.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/host/effect_host.h"
#include "postfx/scene/scene_fixtures.h"
#include "programs/glow/blur_weights.h"

namespace {

// The side of both P-buffers.
constexpr int bufferSide = 64;

enum class Direction { horizontal, vertical };

// Draws the seven weighted taps of the image bound on unit 0 into the current P-buffer, which blends
// additively over black: the taps come in the order 0, +1, -1, +2, -2, +3, -3 texels.
void blurPass(Direction direction) {
    for (int i = 0; i <= 3; ++i) {
        const float w = blurWeight(i);
        glColor4f(w, w, w, w);
        if (direction == Direction::horizontal)
            drawOffsetQuad(bufferSide, i, 0);
        else
            drawOffsetQuad(bufferSide, 0, i);
        if (i == 0) continue;
        if (direction == Direction::horizontal)
            drawOffsetQuad(bufferSide, -i, 0);
        else
            drawOffsetQuad(bufferSide, 0, -i);
    }
}

void drawSilhouette() {
    glDisable(GL_LIGHTING);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    drawBunny();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4ub(55, 55, 55, 55);
    drawFloor();
}

// The P-buffers' texture names were made in the window's context. In a P-buffer's own context, where WGL
// shares no objects unless asked to, the same name is a fresh object with GL's default, mipmapped
// minification. A driver that binds only level 0 of the image (Wine's WGL ignores WGL_MIPMAP_TEXTURE_ARB)
// leaves such an object incomplete, and it samples white. The taps sample texel centres at 1:1, so a
// non-mipmapped filter gives the same picture wherever the mipmaps are there.
void useImageLevelZero() { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); }

void blurBetweenBuffers() {
    if (!workBuffer->makeCurrent()) endWithFailure();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, sceneBuffer->textureName);
    useImageLevelZero();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!sceneBuffer->bindImage()) endWithFailure();
    blurPass(Direction::horizontal);
    if (!sceneBuffer->releaseImage()) endWithFailure();

    if (!sceneBuffer->makeCurrent()) endWithFailure();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, workBuffer->textureName);
    useImageLevelZero();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!workBuffer->bindImage()) endWithFailure();
    blurPass(Direction::vertical);
    if (!workBuffer->releaseImage()) endWithFailure();
}

void compositeGlow() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    drawBunny();

    if (glExtensions.glActiveTextureARB != nullptr) glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, sceneBuffer->textureName);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!sceneBuffer->bindImage()) endWithFailure();
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    drawOffsetQuad(bufferSide, 0, 0);
    if (!sceneBuffer->releaseImage()) endWithFailure();
}

}  // namespace

const EffectProgram glowEffect = {
    /*bufferSide=*/bufferSide,
    /*buildResources=*/nullptr,
    /*drawScene=*/drawSilhouette,
    /*runPasses=*/blurBetweenBuffers,
    /*composite=*/compositeGlow,
};
