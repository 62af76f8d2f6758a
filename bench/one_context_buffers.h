// The P-buffers and their contexts inside the window's one context, for the floor frame: each P-buffer is a
// framebuffer object with a colour texture of its size and format (RGBA8, immutable storage for every mip
// level, linear filtering, as the platform's P-buffers) and a 16-bit depth buffer; the texture is its
// textureName, so that binding and releasing its image are nothing. Each P-buffer's context is the state it
// would hold (bench/context_state.h): making it current puts the state of the context left aside, sets what
// differs and binds its framebuffer; a new one starts with the state of a new context. No context is
// switched.
#pragma once

// Hands the effect host this realisation of its P-buffers, with the window's context current, before the
// host's start-up; the state of a new context is read from one made for that and deleted at once. False
// (after a message) when that context cannot be had.
bool beginOneContextBuffers();
// Hands back WGL's P-buffers, for buffers made from then on.
void endOneContextBuffers();

// The window's context made current, as the programs' wglMakeCurrent onto the window.
void makeWindowCurrentInOneContext();
