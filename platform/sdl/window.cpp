// Top-level windows on SDL: creation, showing, destruction, the window's own device context, and the
// messages Win32 sends from inside these calls (WM_CREATE, WM_SIZE, WM_ACTIVATE, WM_DESTROY).

#include "platform/sdl/handles.h"

#include <cstring>

namespace platform::detail {
namespace {

constexpr int maxWindows = 8;
Window* windows[maxWindows];

// The frame a window of this style gets around its client area. The window manager draws the real frame;
// these metrics only keep AdjustWindowRectEx and CreateWindowExA consistent with each other, so that a
// window created with an adjusted rectangle has exactly the requested client area.
RECT frameExtents(DWORD style) {
    RECT frame{0, 0, 0, 0};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const LONG border = (style & WS_THICKFRAME) ? 8 : 3;
        frame = RECT{-border, -(border + 23), border, border};
    }
    return frame;
}

bool registerWindow(Window* window) {
    for (Window*& slot : windows) {
        if (slot == nullptr) {
            slot = window;
            return true;
        }
    }
    return false;
}

void unregisterWindow(Window* window) {
    for (Window*& slot : windows)
        if (slot == window) slot = nullptr;
}

// SDL's Wayland driver repeats a held key itself, and stops when the key is released or the keyboard leaves
// the window's surface. The leave from a surface already destroyed reaches SDL without its surface, which SDL
// ignores: a key held while its window goes away (F8, which replaces the window) would go on repeating into
// the next window, where SDL, whose key state was reset with the old window, takes it for a new press. So on
// Wayland a window that has the keyboard is hidden and kept, without a Window of its own, until the keyboard
// has left it (SDL has then stopped the repeat), and destroyed after that from the message pump.
constexpr int maxRetired = 4;
SDL_Window* retired[maxRetired];

bool onWayland() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

void destroySdlWindow(SDL_Window* sdl) {
    if (!onWayland() || SDL_GetKeyboardFocus() != sdl) {
        SDL_DestroyWindow(sdl);
        return;
    }
    SDL_HideWindow(sdl);
    if (retired[maxRetired - 1] != nullptr) {  // all kept ones still wait: the oldest goes now
        SDL_DestroyWindow(retired[0]);
        for (int i = 1; i < maxRetired; ++i) retired[i - 1] = retired[i];
        retired[maxRetired - 1] = nullptr;
    }
    for (SDL_Window*& slot : retired) {
        if (slot == nullptr) {
            slot = sdl;
            return;
        }
    }
}

}  // namespace

void destroyLeftWindows() {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    int kept = 0;
    for (SDL_Window* sdl : retired) {
        if (sdl == nullptr) continue;
        if (sdl == focus)
            retired[kept++] = sdl;
        else
            SDL_DestroyWindow(sdl);
    }
    for (int i = kept; i < maxRetired; ++i) retired[i] = nullptr;
}

Window* liveWindow(HWND handle) {
    if (handle == nullptr) return nullptr;
    for (Window* window : windows)
        if (reinterpret_cast<HWND>(window) == handle) return window;
    return nullptr;
}

int liveWindowCount() {
    int count = 0;
    for (const Window* window : windows) count += window != nullptr ? 1 : 0;
    return count;
}

Window* windowForSdlId(Uint32 id) {
    for (Window* window : windows)
        if (window != nullptr && window->sdlId == id) return window;
    return nullptr;
}

Window* firstWindow() {
    for (Window* window : windows)
        if (window != nullptr) return window;
    return nullptr;
}

DeviceContext* liveDeviceContext(HDC handle) {
    auto* deviceContext = reinterpret_cast<DeviceContext*>(handle);
    if (deviceContext == nullptr) return nullptr;
    for (Window* window : windows)
        if (window != nullptr && &window->deviceContext == deviceContext) return deviceContext;
    return isPBufferDeviceContext(deviceContext) ? deviceContext : nullptr;
}

bool classHasWindows(const char* className) {
    for (Window* window : windows)
        if (window != nullptr && std::strcmp(window->className, className) == 0) return true;
    return false;
}

LRESULT sendToWindow(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr || window->procedure == nullptr) return 0;
    return window->procedure(reinterpret_cast<HWND>(window), message, wParam, lParam);
}

}  // namespace platform::detail

namespace platform {
LiveObjects liveObjects() {
    return LiveObjects{detail::liveWindowCount(), detail::liveContextCount(), detail::livePBufferCount()};
}
}  // namespace platform

using namespace platform::detail;

BOOL WINAPI AdjustWindowRectEx(RECT* rectangle, DWORD style, BOOL menu, DWORD) {
    if (rectangle == nullptr || menu) return FALSE;
    const RECT frame = frameExtents(style);
    rectangle->left += frame.left;
    rectangle->top += frame.top;
    rectangle->right += frame.right;
    rectangle->bottom += frame.bottom;
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD extendedStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID) {
    traceCall("CreateWindowExA", windowName != nullptr ? windowName : "");
    if (shouldFail(platform::Step::CreateWindow)) return nullptr;
    const WNDCLASSA* windowClass = registeredClass(className);
    if (windowClass == nullptr || parent != nullptr || menu != nullptr || instance != windowClass->hInstance)
        return nullptr;
    if (!ensureVideo()) return nullptr;

    const RECT frame = frameExtents(style);
    int clientWidth = width - (frame.right - frame.left);
    int clientHeight = height - (frame.bottom - frame.top);
    if (clientWidth <= 0 || clientHeight <= 0) return nullptr;

    SDL_DisplayMode mode{};
    const bool fullscreen = (style & WS_POPUP) && takePendingFullscreenMode(&mode);
    const bool overChangedScreen = fullscreen && pendingFullscreenModeOnScreen();
    // Over a changed mode the window covers the output that shows it: at the CRTC's corner, which is the
    // screen's only where that output is the first, and as large as the CRTC shows, which is the mode turned
    // on a rotated output (480 x 640 for 640 x 480).
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    if (overChangedScreen && x == 0 && y == 0 && fullscreenArea(&areaX, &areaY, &areaWidth, &areaHeight)) {
        x = frame.left;
        y = areaY + frame.top;
        clientWidth = areaWidth;
        clientHeight = areaHeight;
    }
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (fullscreen && !overChangedScreen) {
        flags |= SDL_WINDOW_FULLSCREEN;
    } else {
        flags |= SDL_WINDOW_HIDDEN;
        if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
        if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    }

    // The GL format is fixed when the SDL window is made; it satisfies every request the programs make
    // (RGB 8 bits each, depth 24, stencil 8, double-buffered) and no profile is asked for, which gives a
    // compatibility context. The window's buffer has no alpha, as a window on Windows shows none: a
    // compositor that takes a surface's alpha as its coverage (Wayland's, whose buffer format follows the
    // GL format, as Mesa's software path offers no opaque presentation) would otherwise blend the desktop
    // into every pixel that a frame leaves with an alpha below 1. P-buffers are framebuffer objects with
    // alpha of their own.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    auto* window = new Window;
    window->procedure = windowClass->lpfnWndProc;
    window->className = windowClass->lpszClassName;
    window->style = style;
    window->extendedStyle = extendedStyle;
    window->fullscreen = fullscreen;
    window->deviceContext.window = window;
    beginCollectingXErrors();
    window->sdl = SDL_CreateWindow(windowName != nullptr ? windowName : "", x - frame.left, y - frame.top, clientWidth,
                                   clientHeight, flags);
    endCollectingXErrors(window->sdl);
    if (window->sdl == nullptr || !registerWindow(window)) {
        if (window->sdl != nullptr) SDL_DestroyWindow(window->sdl);
        delete window;
        return nullptr;
    }
    window->sdlId = SDL_GetWindowID(window->sdl);
    watchWaylandConnection(window->sdl);
    if (SDL_Surface* icon = iconSurface(windowClass->hIcon)) SDL_SetWindowIcon(window->sdl, icon);

    if (overChangedScreen) {
        markFullScreenWindow(window->sdl);
        noteFullscreenWindow(window);
    } else if (fullscreen) {
        // A display that cannot give the window exactly the requested mode refuses the window.
        SDL_SetWindowDisplayMode(window->sdl, &mode);
        SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN);
        int shownWidth = 0, shownHeight = 0;
        SDL_GetWindowSize(window->sdl, &shownWidth, &shownHeight);
        if (shownWidth != clientWidth || shownHeight != clientHeight) {
            unregisterWindow(window);
            SDL_DestroyWindow(window->sdl);
            delete window;
            return nullptr;
        }
        noteFullscreenWindow(window);
    }

    const HWND handle = reinterpret_cast<HWND>(window);
    sendToWindow(window, WM_CREATE, 0, 0);
    window->reportedWidth = clientWidth;
    window->reportedHeight = clientHeight;
    sendToWindow(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(clientWidth, clientHeight));
    return handle;
}

BOOL WINAPI ShowWindow(HWND handle, int command) {
    traceCall("ShowWindow");
    Window* window = liveWindow(handle);
    if (window == nullptr) return FALSE;
    const bool wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
    if (command == SW_HIDE) {
        SDL_HideWindow(window->sdl);
        sendToWindow(window, WM_SHOWWINDOW, FALSE, 0);
        return wasVisible;
    }
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
        SDL_MinimizeWindow(window->sdl);
        return wasVisible;
    }
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
    int clientWidth = 0, clientHeight = 0;
    SDL_GetWindowSize(window->sdl, &clientWidth, &clientHeight);
    sendToWindow(window, WM_SHOWWINDOW, TRUE, 0);
    sendToWindow(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    window->reportedWidth = clientWidth;
    window->reportedHeight = clientHeight;
    sendToWindow(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(clientWidth, clientHeight));
    return wasVisible;
}

BOOL WINAPI DestroyWindow(HWND handle) {
    traceCall("DestroyWindow");
    if (shouldFail(platform::Step::DestroyWindow)) return FALSE;
    Window* window = liveWindow(handle);
    if (window == nullptr) return FALSE;
    sendToWindow(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    sendToWindow(window, WM_DESTROY, 0, 0);
    sendToWindow(window, WM_NCDESTROY, 0, 0);
    stopPresenting(window);
    if (window->pbufferDrawable != nullptr) SDL_DestroyWindow(window->pbufferDrawable);
    int shownX = 0, shownY = 0, shownWidth = 0, shownHeight = 0;
    SDL_GetWindowPosition(window->sdl, &shownX, &shownY);
    SDL_GetWindowSize(window->sdl, &shownWidth, &shownHeight);
    noteWindowCentre(shownX + shownWidth / 2, shownY + shownHeight / 2);
    if (window->fullscreen) SDL_SetWindowFullscreen(window->sdl, 0);
    unregisterWindow(window);
    forgetQueuedMessages(handle);
    destroySdlWindow(window->sdl);
    delete window;
    return TRUE;
}

HWND WINAPI GetFocus(void) {
    SDL_Window* focused = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardFocus() : nullptr;
    if (focused == nullptr) return nullptr;
    return reinterpret_cast<HWND>(windowForSdlId(SDL_GetWindowID(focused)));
}

HDC WINAPI GetDC(HWND handle) {
    traceCall("GetDC");
    if (shouldFail(platform::Step::GetDC)) return nullptr;
    Window* window = liveWindow(handle);
    if (window == nullptr) return nullptr;
    return reinterpret_cast<HDC>(&window->deviceContext);
}

int WINAPI ReleaseDC(HWND handle, HDC deviceContext) {
    traceCall("ReleaseDC");
    if (shouldFail(platform::Step::ReleaseDC)) return 0;
    Window* window = liveWindow(handle);
    if (window == nullptr || deviceContext != reinterpret_cast<HDC>(&window->deviceContext)) return 0;
    return 1;  // a class device context (CS_OWNDC) stays with its window until the window is destroyed
}
