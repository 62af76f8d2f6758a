// The thread's message queue: SDL events become posted window messages; PeekMessageA retrieves them in
// order, and WM_QUIT once the queue is otherwise empty, as on Win32. The queue is a fixed ring, so pumping
// messages allocates nothing.

#include "platform/sdl/handles.h"
#include "platform/sdl/key_mapping.h"

namespace platform::detail {
namespace {

constexpr int queueCapacity = 1024;
MSG queue[queueCapacity];
int queueHead = 0;
int queueLength = 0;
bool quitPosted = false;
int quitCode = 0;

bool matchesFilter(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window != nullptr && msg.hwnd != window) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

void postKey(Window* window, const SDL_KeyboardEvent& key, bool down) {
    const UINT code = virtualKeyFor(key.keysym.sym);
    if (code == 0) return;
    // Alt, F10 and keys pressed with Alt are system keys on Win32: they never reach WM_KEYDOWN.
    const bool system = code == VK_MENU || code == VK_F10 || (key.keysym.mod & KMOD_ALT);
    UINT message;
    if (system)
        message = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    else
        message = down ? WM_KEYDOWN : WM_KEYUP;
    LPARAM flags = 1 | (static_cast<LPARAM>(key.keysym.scancode & 0xff) << 16);
    if (key.repeat || !down) flags |= LPARAM(1) << 30;
    if (!down) flags |= LPARAM(1) << 31;
    postToQueue(reinterpret_cast<HWND>(window), message, code, flags);
}

void postWindowEvent(Window* window, const SDL_WindowEvent& event) {
    const HWND handle = reinterpret_cast<HWND>(window);
    const bool minimised = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Only a new size: a repeated one would reach the window procedure while initEffect's P-buffer
        // context is still current (before the first frame) and reset that context's viewport.
        if (!minimised && (event.data1 != window->reportedWidth || event.data2 != window->reportedHeight)) {
            window->reportedWidth = event.data1;
            window->reportedHeight = event.data2;
            postToQueue(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.data1, event.data2));
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        postToQueue(handle, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        window->reportedWidth = 0;
        window->reportedHeight = 0;
        postToQueue(handle, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
        break;
    case SDL_WINDOWEVENT_RESTORED: {
        int width = 0, height = 0;
        SDL_GetWindowSize(window->sdl, &width, &height);
        window->reportedWidth = width;
        window->reportedHeight = height;
        postToQueue(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
        postToQueue(handle, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        postToQueue(handle, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimised ? 1 : 0), 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        postToQueue(handle, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimised ? 1 : 0), 0);
        break;
    case SDL_WINDOWEVENT_CLOSE: postToQueue(handle, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

// Turns one SDL event into the window messages Win32 would post.
void postSdlEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (Window* window = windowForSdlId(event.window.windowID)) postWindowEvent(window, event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (Window* window = windowForSdlId(event.key.windowID)) postKey(window, event.key, event.type == SDL_KEYDOWN);
        break;
    case SDL_QUIT:
        // A quit request (a session end; termination requests, where main() did not take them) closes the
        // program as its close button does. SDL sends the same event when it loses its Wayland connection.
        endIfWaylandConnectionLost();
        if (Window* window = firstWindow()) postToQueue(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
        break;
    default: break;
    }
}

// Turns every pending SDL event into the window messages Win32 would post.
void pumpSdlEvents() {
    // A termination request closes the program's window; before there is one it waits.
    notePump();
    if (Window* window = firstWindow()) {
        if (takeTerminationRequest()) postToQueue(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    followScreenChanges();
    SDL_Event event;
    while (SDL_PollEvent(&event)) postSdlEvent(event);
    destroyLeftWindows();
}

}  // namespace

void postToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (queueLength == queueCapacity) return;  // a full queue drops new messages, as Win32's does
    MSG& slot = queue[(queueHead + queueLength) % queueCapacity];
    slot = MSG{window, message, wParam, lParam, GetTickCount(), POINT{0, 0}};
    ++queueLength;
}

void forgetQueuedMessages(HWND window) {
    int kept = 0;
    for (int i = 0; i < queueLength; ++i) {
        const MSG msg = queue[(queueHead + i) % queueCapacity];
        if (msg.hwnd != window) queue[(queueHead + kept++) % queueCapacity] = msg;
    }
    queueLength = kept;
}

}  // namespace platform::detail

namespace platform {
void deliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    detail::postToQueue(window, message, wParam, lParam);
}
}  // namespace platform

using namespace platform::detail;

BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    if (msg == nullptr) return FALSE;
    pumpSdlEvents();
    for (int i = 0; i < queueLength; ++i) {
        const int index = (queueHead + i) % queueCapacity;
        if (!matchesFilter(queue[index], window, filterMin, filterMax)) continue;
        *msg = queue[index];
        if (removeMessage & PM_REMOVE) {
            for (int j = i; j > 0; --j)
                queue[(queueHead + j) % queueCapacity] = queue[(queueHead + j - 1) % queueCapacity];
            queueHead = (queueHead + 1) % queueCapacity;
            --queueLength;
        }
        return TRUE;
    }
    if (quitPosted && ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, GetTickCount(), POINT{0, 0}};
        if (removeMessage & PM_REMOVE) quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI WaitMessage(void) {
    pumpSdlEvents();
    // Without video there is nothing that could ever deliver a message.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return queueLength > 0 || quitPosted ? TRUE : FALSE;
    // Some SDL events post no message (mouse motion, for one): wait again until one does.
    while (queueLength == 0 && !quitPosted) {
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) return FALSE;
        postSdlEvent(event);
    }
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    // Character messages are not used by the programs; key messages pass unchanged.
    return msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (msg == nullptr) return 0;
    Window* window = liveWindow(msg->hwnd);
    if (window == nullptr) return 0;
    return sendToWindow(window, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && liveWindow(window) == nullptr) return FALSE;
    postToQueue(window, message, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return sendToWindow(liveWindow(window), message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    quitPosted = true;
    quitCode = exitCode;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}
