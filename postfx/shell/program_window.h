// The programs' window as the main loop opens it: its title, client size and colour depth, first in a
// window and then, with every F8, in the other display mode.
#pragma once

#include "postfx/shell/app_window.h"

extern const char programWindowTitle[];
constexpr INT32 programWindowWidth = 640;
constexpr INT32 programWindowHeight = 480;
constexpr INT32 programColourDepth = 32;

// Opens the programs' window in the display mode appWindow.fullscreen names.
AppWindowOpening openProgramWindow();
// The F8 step: closes the window, flips appWindow.fullscreen and opens the window again in that mode.
// False when it cannot be opened again.
AppWindowOpening switchDisplayMode();
