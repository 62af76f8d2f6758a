// Display-mode changes and the cursor. A full-screen mode is granted only when the display lists exactly the
// requested size; the mode is applied when the full-screen window is created and given back at restore.
// ShowCursor keeps Win32's display counter; the cursor shows while the counter is 0 or more.

#include "platform/platform_state.h"

namespace {

// Set by a granted mode request and cleared only by a restore; pendingMode has a meaning only
// while this is true.
bool modePending = false;
SDL_DisplayMode pendingMode{};
// May outlive the window it names, so it is passed through liveWindow before use.
platform::detail::Window* fullscreenWindow = nullptr;
int cursorCount = 0;

// Treats 24 and 32 bits as the same depth, since a display may report 24 bits where the program
// asks for 32. Other depths must match exactly: a request for 16 fits a 16-bit format but not a
// 15-bit one.
bool sameDepth(DWORD bitsPerPixel, Uint32 format) {
    const int bits = SDL_BITSPERPIXEL(format);
    const bool displayTrueColour = bits == 24 || bits == 32;
    const bool requestTrueColour = bitsPerPixel == 24 || bitsPerPixel == 32;
    return displayTrueColour ? requestTrueColour : static_cast<int>(bitsPerPixel) == bits;
}

}  // namespace

namespace platform {
int cursorDisplayCount() { return cursorCount; }
bool fullscreenModeActive() { return detail::liveWindow(reinterpret_cast<HWND>(fullscreenWindow)) != nullptr; }
}  // namespace platform

namespace platform::detail {

// Leaves the mode pending after handing it out, and leaves *mode untouched when there is none.
bool takePendingFullscreenMode(SDL_DisplayMode* mode) {
    if (!modePending) return false;
    *mode = pendingMode;
    return true;
}

void noteFullscreenWindow(Window* window) { fullscreenWindow = window; }

}  // namespace platform::detail

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    using namespace platform::detail;
    traceCall(mode != nullptr ? "ChangeDisplaySettingsA mode" : "ChangeDisplaySettingsA restore");
    if (shouldFail(platform::Step::ChangeDisplaySettings)) return DISP_CHANGE_FAILED;
    // A null mode is Win32's request to restore the desktop. It succeeds even when no full-screen
    // window is left, and the flags are not looked at.
    if (mode == nullptr) {
        modePending = false;
        if (Window* window = liveWindow(reinterpret_cast<HWND>(fullscreenWindow))) {
            SDL_SetWindowFullscreen(window->sdl, 0);
            window->fullscreen = false;
        }
        fullscreenWindow = nullptr;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (flags != CDS_FULLSCREEN && flags != 0) return DISP_CHANGE_FAILED;
    if (mode->dmSize < sizeof(DEVMODEA) || !ensureVideo()) return DISP_CHANGE_FAILED;
    const DWORD wanted = DM_PELSWIDTH | DM_PELSHEIGHT;
    if ((mode->dmFields & wanted) != wanted) return DISP_CHANGE_BADMODE;

    const int modes = SDL_GetNumDisplayModes(0);
    // When SDL reports an error the count is negative, the loop does not run and the answer is a
    // bad mode. A refusal keeps an earlier pending mode.
    for (int i = 0; i < modes; ++i) {
        SDL_DisplayMode candidate{};
        if (SDL_GetDisplayMode(0, i, &candidate) != 0) continue;
        if (candidate.w != static_cast<int>(mode->dmPelsWidth) || candidate.h != static_cast<int>(mode->dmPelsHeight))
            continue;
        // The depth counts only when the caller marked that field as set.
        if ((mode->dmFields & DM_BITSPERPEL) && !sameDepth(mode->dmBitsPerPel, candidate.format)) continue;
        pendingMode = candidate;
        modePending = true;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

// Calls have to balance: from 0, two calls with FALSE give -2, and the cursor shows again only
// after two with TRUE.
int WINAPI ShowCursor(BOOL show) {
    platform::detail::traceCall(show ? "ShowCursor TRUE" : "ShowCursor FALSE");
    cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount;
}
