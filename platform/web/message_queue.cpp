// The message queue, fed by the page's key, visibility and close events and by PostMessageA; PeekMessageA
// retrieves the messages in order, and WaitMessage lets the page run until it has queued an event.

#include "platform/web/handles.h"

#include <emscripten.h>

#include <deque>

// clang-format off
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
EM_ASYNC_JS(void, pageWaitForEvent, (), { await vantryPage.waitForEvent(); });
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

}  // namespace

// The page's events as window messages, appended to the queue.
void takePageEvents() {
    int events[3 * 32];
    int count;
    while ((count = pageTakeEvents(events, 32)) > 0) {
        for (int i = 0; i < count; ++i) {
            if (canvasWindow() == nullptr) continue;
            queue.push_back({canvasWindowHandle(), static_cast<UINT>(events[3 * i]),
                             static_cast<WPARAM>(static_cast<unsigned>(events[3 * i + 1])),
                             static_cast<LPARAM>(events[3 * i + 2])});
        }
        if (count < 32) break;
    }
}

void clearMessageQueue() { queue.clear(); }

void dropMessagesFor(HWND window) {
    for (auto it = queue.begin(); it != queue.end();) it = it->window == window ? queue.erase(it) : it + 1;
}

}  // namespace platform::web

using namespace platform::web;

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
    return sendToCanvasWindow(msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && liveCanvasWindow(window) == nullptr) return FALSE;
    queue.push_back({window, message, wParam, lParam});
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return liveCanvasWindow(window) != nullptr ? sendToCanvasWindow(message, wParam, lParam) : 0;
}

void WINAPI PostQuitMessage(int exitCode) { queue.push_back({nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0}); }

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}
