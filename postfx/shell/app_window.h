// The program's one window with its OpenGL rendering context, and the state the main loop reads.
#pragma once

#include "platform/wgl.h"

struct AppWindow {
    HINSTANCE instance;
    HWND window;
    HDC deviceContext;
    HGLRC renderContext;
    INT32 width;
    INT32 height;
    BOOL fullscreen;
    BOOL active;
    BYTE keys[256];
};

// The process's one record: everything zero at start, except active, which starts true.
extern AppWindow appWindow;

// What an openAppWindow did: opened the window; failed, having said why and released what it made; or
// ended at the user's No to the full-screen question, the one failed open that is the user's choice, not a
// failure. True only when the window was opened.
struct AppWindowOpening {
    enum Outcome { opened, failed, declined } outcome;
    explicit operator bool() const { return outcome == opened; }
};

// Registers the class, changes the display mode (full screen only), creates the window, sets its pixel
// format, creates and activates the rendering context, shows the window and starts the effect host.
AppWindowOpening openAppWindow(const char* title, INT32 width, INT32 height, INT32 colourBits, bool fullscreen);
// Stops the effect host and releases what exists, in the opposite order; safe on a partly opened window.
void closeAppWindow();
// Stores the drawing area's size and resets viewport and matrices of the current context.
void resizeView(INT32 width, INT32 height);
// Sets the current context's default state.
void applyGlDefaults();
LRESULT CALLBACK appWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
