// The one window: the page's canvas, with the window's title as the page's title. Creation, showing,
// destruction, the window's own device context, and the messages Win32 sends from inside these calls
// (WM_CREATE, WM_SIZE, WM_SHOWWINDOW, WM_ACTIVATE, WM_DESTROY). The page's script (shell.html, object
// vantryPage) owns the elements; the files of this backend ask it.

#include "platform/web/handles.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, pageSetTitle, (const char* title), { vantryPage.setTitle(UTF8ToString(title)); });
EM_JS(void, pageSetCanvasSize, (int width, int height), { vantryPage.setCanvasSize(width, height); });
EM_JS(int, pageHidden, (), { return vantryPage.hidden() ? 1 : 0; });
// clang-format on

namespace platform::web {
namespace {

CanvasWindow* theWindow = nullptr;

}  // namespace

CanvasWindow* liveCanvasWindow(HWND handle) {
    return theWindow != nullptr && handle == canvasWindowHandle() ? theWindow : nullptr;
}

HWND canvasWindowHandle() { return reinterpret_cast<HWND>(theWindow); }

CanvasWindow* canvasWindow() { return theWindow; }

LRESULT sendToCanvasWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    if (theWindow == nullptr || theWindow->procedure == nullptr) return 0;
    return theWindow->procedure(canvasWindowHandle(), message, wParam, lParam);
}

}  // namespace platform::web

using namespace platform::web;

// The canvas has no frame: the window is its client area.
BOOL WINAPI AdjustWindowRectEx(RECT* rectangle, DWORD, BOOL, DWORD) { return rectangle != nullptr; }

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int width, int height,
                            HWND, HMENU, HINSTANCE, LPVOID) {
    const WNDCLASSA* windowClass = className != nullptr ? registeredClass(className) : nullptr;
    if (windowClass == nullptr || theWindow != nullptr) return nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    theWindow = new CanvasWindow;
    theWindow->procedure = windowClass->lpfnWndProc;
    theWindow->width = width;
    theWindow->height = height;
    const bool fullscreenRequested = takeFullscreenRequest();  // a request is for the next window only
    theWindow->fullscreen = (style & WS_POPUP) != 0 && fullscreenRequested;
    pageSetTitle(windowName != nullptr ? windowName : "");
    pageSetCanvasSize(width, height);
    takePageEvents();
    clearMessageQueue();  // what happened before the window existed is not its business
    sendToCanvasWindow(WM_CREATE, 0, 0);
    sendToCanvasWindow(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return canvasWindowHandle();
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (liveCanvasWindow(window) == nullptr) return FALSE;
    if (command == SW_HIDE) {
        sendToCanvasWindow(WM_SHOWWINDOW, FALSE, 0);
        return TRUE;
    }
    sendToCanvasWindow(WM_SHOWWINDOW, TRUE, 0);
    // A window opened in a hidden page (a background tab) starts minimised, as the page tells a minimise;
    // the page's next visibility change restores it.
    if (pageHidden()) {
        sendToCanvasWindow(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        sendToCanvasWindow(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
        return TRUE;
    }
    sendToCanvasWindow(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    sendToCanvasWindow(WM_SIZE, SIZE_RESTORED, MAKELPARAM(theWindow->width, theWindow->height));
    return TRUE;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (liveCanvasWindow(window) == nullptr) return FALSE;
    sendToCanvasWindow(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    sendToCanvasWindow(WM_DESTROY, 0, 0);
    sendToCanvasWindow(WM_NCDESTROY, 0, 0);
    dropMessagesFor(window);
    if (theWindow->fullscreen) leaveFullscreen();
    delete theWindow;
    theWindow = nullptr;
    return TRUE;
}

HWND WINAPI GetFocus(void) { return canvasWindowHandle(); }

// The window's device context is the window itself (CS_OWNDC: one for its lifetime).
HDC WINAPI GetDC(HWND window) { return liveCanvasWindow(window) != nullptr ? reinterpret_cast<HDC>(window) : nullptr; }
int WINAPI ReleaseDC(HWND window, HDC deviceContext) {
    return liveCanvasWindow(window) != nullptr && deviceContext == reinterpret_cast<HDC>(window) ? 1 : 0;
}
