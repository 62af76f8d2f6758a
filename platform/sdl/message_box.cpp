// MessageBoxA on SDL's message boxes. Texts are UTF-8. Where no display can show a box, its caption and text
// go to standard error and the default button answers, so a program without a display still ends cleanly.
// SDL shows its X11 box in a child process; where that fails, and where no X11 video is up, it tries zenity
// (installed on every GNOME desktop), another child. Both behave alike here: a termination request ends the
// program and closes the box, and without a display only our own line reaches standard error.

#include "platform/sdl/handles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

platform::MessageBoxResponder responder = nullptr;
std::vector<platform::MessageBoxRecord> recorded;

struct ButtonSet {
    SDL_MessageBoxButtonData buttons[3];
    int count;
    int closedAnswer;  // the answer when the box is closed without a button
};

ButtonSet buttonsFor(UINT type) {
    const Uint32 returnKey = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const Uint32 escapeKey = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    switch (type & MB_TYPEMASK) {
    case MB_YESNO: return ButtonSet{{{returnKey, IDYES, "Ja"}, {escapeKey, IDNO, "Nein"}, {}}, 2, IDNO};
    case MB_OKCANCEL: return ButtonSet{{{returnKey, IDOK, "OK"}, {escapeKey, IDCANCEL, "Abbrechen"}, {}}, 2, IDCANCEL};
    case MB_YESNOCANCEL:
        return ButtonSet{
            {{returnKey, IDYES, "Ja"}, {0, IDNO, "Nein"}, {escapeKey, IDCANCEL, "Abbrechen"}}, 3, IDCANCEL};
    default: return ButtonSet{{{returnKey | escapeKey, IDOK, "OK"}, {}, {}}, 1, IDOK};
    }
}

Uint32 iconFlags(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

volatile std::sig_atomic_t terminatedDuringBox = 0;
// The children of the thread that shows the box (/proc/self/task/<id>/children), written before the handler
// below is in place; empty while no box is shown.
char boxChildren[64] = "";

// SDL shows a box from a child process and waits for it, so a termination request (SIGTERM, SIGINT) that
// arrives meanwhile would wait for the user's answer. This handler, in place while a box is shown, ends the
// showing thread's children instead: the box closes as if the user had closed it, and the program then ends
// as on a close. The request may be delivered to any thread, so the children are looked up by the showing
// thread's id. Only async-signal-safe calls: open, read, kill, close.
void closeBoxOnTermination(int number) {
    terminatedDuringBox = 1;
    platform::detail::startTerminationGrace(number);
    if (boxChildren[0] == '\0') return;
    const int children = open(boxChildren, O_RDONLY | O_CLOEXEC);
    if (children < 0) return;
    char text[256];
    const ssize_t length = read(children, text, sizeof(text));
    close(children);
    long pid = 0;
    for (ssize_t i = 0; i <= length; ++i) {
        if (i < length && text[i] >= '0' && text[i] <= '9') {
            pid = pid * 10 + (text[i] - '0');
        } else if (pid > 0) {
            kill(static_cast<pid_t>(pid), SIGKILL);  // a forked box has this handler too: SIGTERM would not end it
            pid = 0;
        }
    }
}

// A box killed above is a failed box to SDL, which then tries the next kind (zenity's, after its X11 box) in a
// new child. A child forked after a termination request ends at once, so that no further box opens.
void endChildAfterTermination() {
    if (terminatedDuringBox != 0) _exit(1);
}

// Whether a box could be shown: a Wayland display is named, or the X display named can be reached (SDL's own
// connection to it counts). Without one zenity's toolkit would print its own complaint in place of the
// program's message, and report the box as shown.
bool displayReachable() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') return true;
    const char* x11 = std::getenv("DISPLAY");
    if (x11 == nullptr || x11[0] == '\0') return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && SDL_strcmp(driver, "x11") == 0) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

// SDL_ShowMessageBox with the handlers above in place; true when a termination request closed the box.
bool showClosedByTermination(const SDL_MessageBoxData& box, int* answer, int* result) {
    static const bool forkHandlerInstalled = pthread_atfork(nullptr, nullptr, endChildAfterTermination) == 0;
    (void)forkHandlerInstalled;
    struct sigaction closing = {};
    closing.sa_handler = closeBoxOnTermination;
    sigemptyset(&closing.sa_mask);
    struct sigaction previousTerm = {};
    struct sigaction previousInt = {};
    terminatedDuringBox = 0;
    std::snprintf(boxChildren, sizeof(boxChildren), "/proc/self/task/%ld/children", syscall(SYS_gettid));
    sigaction(SIGTERM, &closing, &previousTerm);
    sigaction(SIGINT, &closing, &previousInt);
    *result = SDL_ShowMessageBox(&box, answer);
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    boxChildren[0] = '\0';
    const bool terminated = terminatedDuringBox != 0;
    terminatedDuringBox = 0;
    return terminated;
}

}  // namespace

namespace platform {
void answerMessageBoxes(MessageBoxResponder answer) { responder = answer; }
const std::vector<MessageBoxRecord>& recordedMessageBoxes() { return recorded; }
void clearRecordedMessageBoxes() { recorded.clear(); }
}  // namespace platform

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace platform::detail;
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "Error";
    traceCall("MessageBoxA", text);
    if (responder != nullptr) {
        recorded.push_back(platform::MessageBoxRecord{text, caption, type, liveWindow(owner) != nullptr});
        return responder(recorded.back());
    }

    const ButtonSet set = buttonsFor(type);
    platform::detail::Window* ownerWindow = liveWindow(owner);
    SDL_MessageBoxData box{};
    box.flags = iconFlags(type);
    box.window = ownerWindow != nullptr ? ownerWindow->sdl : nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = set.count;
    box.buttons = set.buttons;
    int answer = -1;
    int result = 0;
    if (!displayReachable()) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return set.buttons[0].buttonid;
    }
    if (showClosedByTermination(box, &answer, &result)) {
        // The request still ends the program as a close does, once the caller is back in the main loop.
        if (platform::detail::Window* window = firstWindow())
            postToQueue(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
        return set.closedAnswer;
    }
    if (result != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return set.buttons[0].buttonid;
    }
    return answer < 0 ? set.closedAnswer : answer;
}
