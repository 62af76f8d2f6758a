/*
 * Opens the window with fixed settings, taking the mode from appWindow.fullscreen; a switch closes
 * before flipping it, because closing reads the flag to restore the desktop.
 */
#include "postfx/shell/program_window.h"

#include "postfx/shell/app_window.h"

const char programWindowTitle[] = "Vantry Post-Processing Effects";

AppWindowOpening openProgramWindow() {
    return openAppWindow(programWindowTitle, programWindowWidth, programWindowHeight, programColourDepth,
                         appWindow.fullscreen != FALSE);
}

AppWindowOpening switchDisplayMode() {
    closeAppWindow();
    appWindow.fullscreen = !appWindow.fullscreen;
    return openProgramWindow();
}
