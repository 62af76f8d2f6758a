// The state of an OpenGL context that the steps of one of a program's contexts may set and the steps of
// another may read: what a frame that runs every context's steps in one context keeps apart for each (the
// floor frame, bench/one_context_buffers.h). It is the fixed-function state of the compatibility profile:
// the capabilities, the colour, depth and stencil buffers' settings, blending and the alpha test, rasterisation,
// hints, fog, the light model, every light and both faces' material, the current colour, normal and texture
// coordinates, the viewport and the scissor box, every texture unit's enables, bindings and environment, and
// the program in use. Of the modelview, projection and texture matrices only an identity is given back (a new
// context's, and what a quad over the viewport leaves): the driver keeps a matrix's history with it and picks
// its way of inverting it by that history, so a matrix loaded from saved values lights the next draws with
// other rounding than the context's own would. The host sets the camera in the scene buffer's and the
// window's context at every frame. Not kept: client arrays and their pointers (each draw sets its own), pixel
// storage, clip plane equations, texture coordinate generation's planes; objects (textures, framebuffers) are
// shared as in a program's share group. A step that relies on other state of its own context draws a
// different picture in the floor, and the floor's picture comparison (bench/compare_captures.py --floor)
// fails.
#pragma once

#include <vector>

using ContextState = std::vector<double>;

// Reads the current context's state into `state` (sized on the first read, reused after).
void readContextState(ContextState& state);

// Makes the current context's state `wanted`, given that it is `current` now: only what differs is set.
void applyContextState(const ContextState& wanted, const ContextState& current);

// A state's viewport and scissor box, as a new context made current on a drawable of this size has them.
void setDrawableSize(ContextState& state, int width, int height);
