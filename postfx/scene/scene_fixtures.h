// The scene and frame decorations all three programs share: light and material, the light's orbit, the
// camera, the turning bunny, the floor, the inset of a P-buffer's image and the additive key-help overlay.
// Each works on the context current when it is called and changes only the state it names.
#pragma once

#include "postfx/scene/texture.h"

class PBuffer;

// Position and spot direction of light 0 in scene coordinates, rewritten by animateLight once per frame.
extern float lightPosition[4];
extern float spotDirection[4];
// The key-help image of the current window context, made by loadHelpTexture.
extern Texture* helpTexture;
// The floor image of the scene buffer's context; the effect host loads it, drawFloor binds it.
extern Texture* floorTexture;

void setupLight();
void animateLight();
void setupCamera();
void drawBunny();
void drawFloor();
// Draws the buffer's image into the window's top-left quarter; false when binding or releasing failed.
bool drawInset(PBuffer& buffer);
void loadHelpTexture();
void drawHelpOverlay();

// The help texture's wrappers of earlier window contexts are released when a new one is made, so that
// switching display modes does not grow memory; the GL texture ended with its context.
void releaseHelpTexture();
