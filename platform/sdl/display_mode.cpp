// Display-mode changes and the cursor. A full-screen mode is granted only when the display lists exactly the
// requested size and switches to it: on X the mode is applied here, through RandR, so that a display that
// cannot switch refuses the request as Win32 does; elsewhere (SDL's off-screen driver) it is applied when the
// full-screen window is created. A restore gives the mode back.
// ShowCursor keeps Win32's display counter; the cursor shows while the counter is 0 or more.

#include "platform/sdl/handles.h"

#include <cstring>

namespace {

bool modePending = false;
bool modeOnScreen = false;
SDL_DisplayMode pendingMode{};
platform::detail::Window* fullscreenWindow = nullptr;
int cursorCount = 0;
// The full-screen window that follows its CRTC, and the part of the screen it is to cover.
platform::detail::Window* followed = nullptr;
SDL_Rect followedArea{};
int corrections = 0;
Uint32 lastCorrection = 0;
constexpr int maxCorrections = 8;
constexpr Uint32 correctionInterval = 250;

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

bool takePendingFullscreenMode(SDL_DisplayMode* mode) {
    if (!modePending) return false;
    *mode = pendingMode;
    return true;
}

bool pendingFullscreenModeOnScreen() { return modePending && modeOnScreen; }

void noteFullscreenWindow(Window* window) { fullscreenWindow = window; }

void followScreenChanges() {
    // The layer's connection is read on every pass, so that the server's events never pile up there.
    const bool screenChanged = screenChangedSince();
    Window* window = liveWindow(reinterpret_cast<HWND>(fullscreenWindow));
    if (window == nullptr || !pendingFullscreenModeOnScreen()) {
        followed = nullptr;
        return;
    }
    // The CRTC's area is read again when the screen changed (and for a new window); a window manager that
    // placed the window elsewhere (on the output with the pointer, say) is answered a few times, a quarter
    // of a second apart, not fought for ever.
    const Uint32 now = SDL_GetTicks();
    if (screenChanged || window != followed) {
        if (!fullscreenArea(&followedArea.x, &followedArea.y, &followedArea.w, &followedArea.h)) return;
        followed = window;
        corrections = 0;
        lastCorrection = now - correctionInterval;
    }
    if (corrections >= maxCorrections || now - lastCorrection < correctionInterval) return;
    int shownX = 0, shownY = 0, shownWidth = 0, shownHeight = 0;
    SDL_GetWindowPosition(window->sdl, &shownX, &shownY);
    SDL_GetWindowSize(window->sdl, &shownWidth, &shownHeight);
    if (shownX == followedArea.x && shownY == followedArea.y && shownWidth == followedArea.w &&
        shownHeight == followedArea.h)
        return;
    ++corrections;
    lastCorrection = now;
    // The window's new size reaches the program as WM_SIZE, as a resized window's does.
    SDL_SetWindowSize(window->sdl, followedArea.w, followedArea.h);
    SDL_SetWindowPosition(window->sdl, followedArea.x, followedArea.y);
}

}  // namespace platform::detail

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    using namespace platform::detail;
    traceCall(mode != nullptr ? "ChangeDisplaySettingsA mode" : "ChangeDisplaySettingsA restore");
    if (shouldFail(platform::Step::ChangeDisplaySettings)) return DISP_CHANGE_FAILED;
    if (mode == nullptr) {
        modePending = false;
        if (Window* window = liveWindow(reinterpret_cast<HWND>(fullscreenWindow))) {
            SDL_SetWindowFullscreen(window->sdl, 0);
            window->fullscreen = false;
        }
        fullscreenWindow = nullptr;
        restoreScreenMode();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (flags != CDS_FULLSCREEN && flags != 0) return DISP_CHANGE_FAILED;
    if (mode->dmSize < sizeof(DEVMODEA) || !ensureVideo()) return DISP_CHANGE_FAILED;
    const DWORD wanted = DM_PELSWIDTH | DM_PELSHEIGHT;
    if ((mode->dmFields & wanted) != wanted) return DISP_CHANGE_BADMODE;

    const int width = static_cast<int>(mode->dmPelsWidth), height = static_cast<int>(mode->dmPelsHeight);
    // A message box takes the focus from the full-screen window; SDL would then iconify the window and give
    // its mode up, and the program would run on unseen. Win32 keeps both while the box is shown.
    const auto grant = [](const SDL_DisplayMode& granted, bool onScreen) {
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        pendingMode = granted;
        modePending = true;
        modeOnScreen = onScreen;
        return DISP_CHANGE_SUCCESSFUL;
    };
    // On X the output that the window was on decides (RandR lists each output's modes; SDL only the first
    // display's). XWayland's modes are emulated for the client that owns the window, SDL's connection: SDL
    // applies the mode when it makes the full-screen window (x11/xwayland.cpp).
    SDL_DisplayMode desktop{};
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 && !screenIsXWayland() &&
        SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        if ((mode->dmFields & DM_BITSPERPEL) && !sameDepth(mode->dmBitsPerPel, desktop.format))
            return DISP_CHANGE_BADMODE;
        ScreenModeResult result = ScreenModeResult::Failed;
        if (!shouldFail(platform::Step::ApplyDisplayMode)) result = applyScreenMode(width, height);
        switch (result) {
        case ScreenModeResult::Applied: {
            SDL_DisplayMode granted = desktop;
            granted.w = width;
            granted.h = height;
            return grant(granted, true);
        }
        case ScreenModeResult::NoSuchMode: return DISP_CHANGE_BADMODE;
        case ScreenModeResult::Failed: return DISP_CHANGE_FAILED;
        case ScreenModeResult::Unavailable: break;  // no RandR: the window's creation applies it
        }
    }
    const int modes = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < modes; ++i) {
        SDL_DisplayMode candidate{};
        if (SDL_GetDisplayMode(0, i, &candidate) != 0) continue;
        if (candidate.w != width || candidate.h != height) continue;
        if ((mode->dmFields & DM_BITSPERPEL) && !sameDepth(mode->dmBitsPerPel, candidate.format)) continue;
        if (shouldFail(platform::Step::ApplyDisplayMode)) return DISP_CHANGE_FAILED;
        return grant(candidate, false);
    }
    return DISP_CHANGE_BADMODE;
}

int WINAPI ShowCursor(BOOL show) {
    platform::detail::traceCall(show ? "ShowCursor TRUE" : "ShowCursor FALSE");
    cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount;
}
