// The Win32 subset on a web page: the module, window classes, the one window (the page's canvas, with the
// window's title as the page's title), the message queue fed by the page's key, visibility and close
// events, message boxes as HTML dialogs, full screen through the browser's full-screen API, and the tick
// count. The page's script (shell.html, object vantryPage) owns the elements; these functions ask it.

#include "platform/web/handles.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

// clang-format off
EM_JS(void, pageSetTitle, (const char* title), { vantryPage.setTitle(UTF8ToString(title)); });
EM_JS(void, pageSetCanvasSize, (int width, int height), { vantryPage.setCanvasSize(width, height); });
EM_JS(void, pageShowCursor, (int visible), { vantryPage.showCursor(visible != 0); });
// Moves the events the page has queued since the last call into the message buffer: three integers
// (message, wParam, lParam) each, as many as fit; returns how many events were moved.
EM_JS(int, pageTakeEvents, (int* buffer, int capacity), {
    var events = vantryPage.takeEvents(capacity);
    for (var i = 0; i < events.length; ++i) {
        HEAP32[(buffer >> 2) + 3 * i] = events[i][0];
        HEAP32[(buffer >> 2) + 3 * i + 1] = events[i][1];
        HEAP32[(buffer >> 2) + 3 * i + 2] = events[i][2];
    }
    return events.length;
});
EM_ASYNC_JS(int, pageMessageBox, (const char* text, const char* caption, int type), {
    return await vantryPage.messageBox(UTF8ToString(text), UTF8ToString(caption), type);
});
EM_ASYNC_JS(int, pageEnterFullscreen, (), { return await vantryPage.enterFullscreen(); });
EM_JS(void, pageLeaveFullscreen, (), { vantryPage.leaveFullscreen(); });
EM_ASYNC_JS(void, pageWaitForFrame, (), { await vantryPage.waitForFrame(); });
EM_ASYNC_JS(void, pageWaitForEvent, (), { await vantryPage.waitForEvent(); });
EM_JS(int, pageHidden, (), { return vantryPage.hidden() ? 1 : 0; });
EM_JS(double, pageHeldTicks, (), { return vantryPage.heldTicks(); });
EM_JS(double, pageNow, (), { return performance.now(); });
// clang-format on

namespace platform::web {
namespace {

struct QueuedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::deque<QueuedMessage> queue;

std::map<std::string, WNDCLASSA> classes;
ATOM nextAtom = 0xC000;

CanvasWindow* theWindow = nullptr;
bool fullscreenPending = false;
int cursorCount = 0;

struct Module {
    int unused;
} module;

LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) {
    if (theWindow == nullptr || theWindow->procedure == nullptr) return 0;
    return theWindow->procedure(canvasWindowHandle(), message, wParam, lParam);
}

// The page's events as window messages, appended to the queue.
void takePageEvents() {
    int events[3 * 32];
    int count;
    while ((count = pageTakeEvents(events, 32)) > 0) {
        for (int i = 0; i < count; ++i) {
            if (theWindow == nullptr) continue;
            queue.push_back({canvasWindowHandle(), static_cast<UINT>(events[3 * i]),
                             static_cast<WPARAM>(static_cast<unsigned>(events[3 * i + 1])),
                             static_cast<LPARAM>(events[3 * i + 2])});
        }
        if (count < 32) break;
    }
}

}  // namespace

CanvasWindow* liveCanvasWindow(HWND handle) {
    return theWindow != nullptr && handle == canvasWindowHandle() ? theWindow : nullptr;
}

HWND canvasWindowHandle() { return reinterpret_cast<HWND>(theWindow); }

}  // namespace platform::web

using namespace platform::web;

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(&module) : nullptr;
}

DWORD WINAPI GetTickCount(void) {
    const double held = pageHeldTicks();
    const double ticks = held >= 0 ? held : pageNow();
    return static_cast<DWORD>(static_cast<unsigned long long>(ticks));
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return 0;
    if (classes.count(windowClass->lpszClassName) != 0) return 0;
    classes[windowClass->lpszClassName] = *windowClass;
    return nextAtom++;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (className == nullptr) return FALSE;
    auto found = classes.find(className);
    if (found == classes.end()) return FALSE;
    // Win32 refuses while a window of the class exists.
    if (theWindow != nullptr && theWindow->procedure == found->second.lpfnWndProc) return FALSE;
    classes.erase(found);
    return TRUE;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(&module); }
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(&module); }

// The canvas has no frame: the window is its client area.
BOOL WINAPI AdjustWindowRectEx(RECT* rectangle, DWORD, BOOL, DWORD) { return rectangle != nullptr; }

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int width, int height,
                            HWND, HMENU, HINSTANCE, LPVOID) {
    if (className == nullptr || classes.count(className) == 0 || theWindow != nullptr) return nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    theWindow = new CanvasWindow;
    theWindow->procedure = classes[className].lpfnWndProc;
    theWindow->width = width;
    theWindow->height = height;
    theWindow->fullscreen = (style & WS_POPUP) != 0 && fullscreenPending;
    fullscreenPending = false;
    pageSetTitle(windowName != nullptr ? windowName : "");
    pageSetCanvasSize(width, height);
    takePageEvents();
    queue.clear();  // what happened before the window existed is not its business
    send(WM_CREATE, 0, 0);
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return canvasWindowHandle();
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (liveCanvasWindow(window) == nullptr) return FALSE;
    if (command == SW_HIDE) {
        send(WM_SHOWWINDOW, FALSE, 0);
        return TRUE;
    }
    send(WM_SHOWWINDOW, TRUE, 0);
    // A window opened in a hidden page (a background tab) starts minimised, as the page tells a minimise;
    // the page's next visibility change restores it.
    if (pageHidden()) {
        send(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
        return TRUE;
    }
    send(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(theWindow->width, theWindow->height));
    return TRUE;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (liveCanvasWindow(window) == nullptr) return FALSE;
    send(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    send(WM_DESTROY, 0, 0);
    send(WM_NCDESTROY, 0, 0);
    for (auto it = queue.begin(); it != queue.end();) it = it->window == window ? queue.erase(it) : it + 1;
    if (theWindow->fullscreen) pageLeaveFullscreen();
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

BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT, UINT, UINT removeMessage) {
    takePageEvents();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (window != nullptr && it->window != window) continue;
        if (msg != nullptr) {
            *msg = MSG{};
            msg->hwnd = it->window;
            msg->message = it->message;
            msg->wParam = it->wParam;
            msg->lParam = it->lParam;
            msg->time = GetTickCount();
        }
        if (removeMessage & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

// Sleeps, letting the page run, until the page has queued an event.
BOOL WINAPI WaitMessage(void) {
    takePageEvents();
    while (queue.empty()) {
        pageWaitForEvent();
        takePageEvents();
    }
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) { return msg != nullptr; }

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (msg == nullptr || liveCanvasWindow(msg->hwnd) == nullptr) return 0;
    return send(msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && liveCanvasWindow(window) == nullptr) return FALSE;
    queue.push_back({window, message, wParam, lParam});
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return liveCanvasWindow(window) != nullptr ? send(message, wParam, lParam) : 0;
}

void WINAPI PostQuitMessage(int exitCode) { queue.push_back({nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0}); }

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return pageMessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "Error", static_cast<int>(type));
}

// Full screen is the browser's full-screen API on the canvas's frame, with the canvas scaled to fill the
// screen; the program keeps drawing its 640 x 480 frame. The browser may refuse (no user gesture, a
// policy): that is a mode the display does not offer.
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    if (mode == nullptr) {
        pageLeaveFullscreen();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!pageEnterFullscreen()) return DISP_CHANGE_FAILED;
    fullscreenPending = true;
    return DISP_CHANGE_SUCCESSFUL;
}

int WINAPI ShowCursor(BOOL show) {
    cursorCount += show ? 1 : -1;
    pageShowCursor(cursorCount >= 0);
    return cursorCount;
}

int WINAPI ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* request) {
    if (deviceContext == nullptr || request == nullptr) return 0;
    // The canvas offers RGBA8 with a 24-bit depth and an 8-bit stencil buffer, double-buffered.
    if (request->cColorBits > 32 || request->cDepthBits > 24 || request->cStencilBits > 8) return 0;
    return 1;
}

BOOL WINAPI SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR*) {
    return deviceContext != nullptr && format == 1;
}

// The frame is shown when control returns to the browser: the program's loop yields here until the
// browser's next animation frame.
BOOL WINAPI SwapBuffers(HDC deviceContext) {
    if (deviceContext == nullptr || liveCanvasWindow(reinterpret_cast<HWND>(deviceContext)) == nullptr) return FALSE;
    pageWaitForFrame();
    return TRUE;
}
