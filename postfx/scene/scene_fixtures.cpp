/*
 * Draws with fixed-function OpenGL and takes its motion from GetTickCount, so speed does not
 * depend on the frame rate. setupCamera loads the view that drawBunny and drawFloor build on, so
 * it must run before them. drawInset and drawHelpOverlay load their own matrices, so scene drawing
 * after them needs setupCamera again. Texturing, blending and depth testing stay as the last
 * function set them.
 */
#include "postfx/scene/scene_fixtures.h"

#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer.h"
#include "postfx/scene/mesh.h"
#include "postfx/shell/app_window.h"

#include <cmath>

float lightPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
float spotDirection[4] = {0.0f, 0.0f, 0.0f, 1.0f};
Texture* helpTexture = nullptr;
Texture* floorTexture = nullptr;

void setupLight() {
    const GLfloat ambient[] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 18.0f);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    const GLfloat materialAmbient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat materialDiffuse[] = {0.7f, 0.7f, 0.7f, 1.0f};
    const GLfloat materialSpecular[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat shininess[] = {40.0f};
    const GLfloat emission[] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, materialAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, materialDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialSpecular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
}

void animateLight() {
    // Computed in double precision from the full tick count: the angle is never reduced modulo 2 pi.
    const double a = static_cast<double>(GetTickCount()) * 0.001;
    // The light circles the y axis at radius 2 in about 6.3 seconds while its height swings
    // between 2 and 4 in about 51. At a = 0 it stands at (2, 3, 0) with direction (-2, -3, 0),
    // which aims at the origin.
    lightPosition[0] = static_cast<float>(2.0 * std::cos(a));
    lightPosition[1] = static_cast<float>(3.0 + std::sin(0.123 * a));
    lightPosition[2] = static_cast<float>(2.0 * std::sin(a));
    spotDirection[0] = -lightPosition[0];
    spotDirection[1] = -lightPosition[1];
    spotDirection[2] = -lightPosition[2];
}

void setupCamera() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A height of 0 would divide by zero in the aspect ratio.
    const double height = appWindow.height < 1 ? 1.0 : static_cast<double>(appWindow.height);
    // The window's aspect ratio in every context: a square P-buffer image comes out in the window's
    // proportions when it is stretched over the window.
    const double aspect = static_cast<double>(appWindow.width) / height;
    gluPerspective(45.0, aspect, static_cast<double>(0.1f), 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Vertices meet these in reverse order: the turn about y (20 degrees a second), the 30 degree
    // tilt, then the shift 4 units away from the eye.
    glTranslatef(0.0f, 0.0f, -4.0f);
    glRotatef(30.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(static_cast<float>(static_cast<double>(GetTickCount()) * 0.02), 0.0f, 1.0f, 0.0f);
}

void drawBunny() {
    glPushMatrix();
    // The scale by 4 below would otherwise change the normals' length and with it the lighting.
    glEnable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    // Ten degrees a second against the camera's twenty, so on screen the bunny turns at ten and
    // the floor at twenty.
    glRotatef(static_cast<float>(static_cast<double>(GetTickCount()) * -0.01), 0.0f, 1.0f, 0.0f);
    glScalef(4.0f, 4.0f, 4.0f);
    drawMesh();
    glPopMatrix();
}

void drawFloor() {
    glEnable(GL_TEXTURE_2D);
    floorTexture->bind();
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-10.0f, -1.0f, -10.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-10.0f, -1.0f, 10.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(10.0f, -1.0f, 10.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(10.0f, -1.0f, -10.0f);
    glEnd();
}

bool drawInset(PBuffer& buffer) {
    if (glExtensions.glActiveTextureARB != nullptr) {
        glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, buffer.textureName);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!buffer.bindImage()) return false;

    // With both matrices at identity the vertices are clip coordinates: the strip takes a quarter
    // of the width and of the height, 160 x 120 pixels in a 640 x 480 viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, 0.5f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(-0.5f, 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
    return buffer.releaseImage();
}

void releaseHelpTexture() {
    // Texture has no destructor, so this frees only the wrapper and makes no GL call; it needs no
    // current context.
    delete helpTexture;
    helpTexture = nullptr;
}

void loadHelpTexture() {
    releaseHelpTexture();
    helpTexture = new Texture;
    helpTexture->loadBmp("./data/keys.bmp");
}

void drawHelpOverlay() {
    helpTexture->bind();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps pixels to clip space with the origin at the bottom left: at width 640, x = 0 gives -1
    // and x = 640 gives 1. The image then covers x 384 to 640.
    glTranslatef(-1.0f, -1.0f, 0.0f);
    glScalef(2.0f / static_cast<float>(appWindow.width), 2.0f / static_cast<float>(appWindow.height), 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Texels are added to the frame, so black ones leave it unchanged.
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4ub(255, 255, 255, 255);
    glDisable(GL_LIGHTING);
    const GLint right = appWindow.width;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3i(right - 256, 0, 0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3i(right, 0, 0);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3i(right - 256, 256, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3i(right, 256, 0);
    glEnd();
    // Lighting comes back on whatever it was before; blending stays on and depth testing off.
    glEnable(GL_LIGHTING);
}
