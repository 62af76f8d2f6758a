/*
 * Draws a quad that fills the viewport, with texture coordinates shifted by dx and dy steps of
 * 1/side. The begin and end functions bracket the drawing: the first leaves the projection matrix
 * mode selected, and the second relies on that to pop both stacks in reverse order.
 */
#include "postfx/gl/gl_extensions.h"
#include "postfx/host/effect_host.h"

void beginViewportQuad() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
}

void endViewportQuad() {
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void drawOffsetQuad(int side, int dx, int dy) {
    const float step = 1.0f / static_cast<float>(side);
    beginViewportQuad();

    // With side 256 and dx 2, s runs from 0.0078125 to 1.0078125; the wrap mode decides what is
    // sampled past 1.
    const float s0 = static_cast<float>(dx) * step;
    const float s1 = s0 + 1.0f;
    const float t0 = static_cast<float>(dy) * step;
    const float t1 = t0 + 1.0f;
    // Unit 1 gets the same coordinates; without multitexturing only unit 0 is fed.
    const PFNGLMULTITEXCOORD2FARBPROC unit1 = glExtensions.glMultiTexCoord2fARB;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(s0, t1);
    if (unit1 != nullptr) unit1(GL_TEXTURE1_ARB, s0, t1);
    glVertex2i(-1, 1);
    glTexCoord2f(s0, t0);
    if (unit1 != nullptr) unit1(GL_TEXTURE1_ARB, s0, t0);
    glVertex2i(-1, -1);
    glTexCoord2f(s1, t1);
    if (unit1 != nullptr) unit1(GL_TEXTURE1_ARB, s1, t1);
    glVertex2i(1, 1);
    glTexCoord2f(s1, t0);
    if (unit1 != nullptr) unit1(GL_TEXTURE1_ARB, s1, t0);
    glVertex2i(1, -1);
    glEnd();
    endViewportQuad();
}
