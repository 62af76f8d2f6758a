// The guardian that gives the screen's mode back once the program is gone (screen_guardian.h).
//
// The program forks twice and the grandchild executes the program's own binary again (/proc/self/exe) with
// the arguments below; a constructor of this file sees them before main and runs the guardian instead of the
// program. Between fork and exec only async-signal-safe calls are made, since other threads (the driver's,
// SDL's) may hold locks at the moment of the fork. The guardian has a session of its own, so a signal to the
// program's process group does not end it, and it is no child of the program (the program's message boxes end
// their children on a termination request).
//
// The socket is a SOCK_SEQPACKET pair: the guardian sends one byte when its X connection is open; the program
// sends whole messages (arm, disarm). The program's end is closed on exec and in every child forked later
// (SDL's message-box helper among them), so it closes exactly when the program ends. The guardian sends
// nothing after its first byte but a last one when the X server is gone, so the program's end becomes
// readable only when the guardian is ending: a thread of the program waits for that and, while the program is
// armed, starts a new guardian and tells it what the old one knew.

#include "platform/sdl/x11/screen_guardian.h"

#include "platform/test_hooks.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::detail {
namespace {

char guardianName[] = "vantry-screen-guardian";
char guardianFlag[] = "--vantry-screen-guardian";
constexpr char readyByte = 'R';
constexpr char serverGoneByte = 'G';
constexpr int readyTimeoutMs = 20000;  // the guardian loads the whole program's libraries first

enum MessageKind : int { Arm = 1, Disarm = 2 };

struct GuardianMessage {
    int kind = 0;
    ScreenSetting original;
    int ownCount = 0;
    ChangeMark own[maxOwnChanges];
};

std::mutex guardianLock;  // guards what follows; the watching thread shares it
// Atomic besides: a child forked by any thread reads it without the lock, which another thread may hold.
std::atomic<int> guardianSocket{-1};
GuardianMessage armedMessage;  // what the guardian was last told while armed, for a new one
bool armedNow = false;
int watcherWake = -1;  // an eventfd: the socket changed, the watching thread looks again
bool watcherStarted = false;
bool keptAway = false;

// In every child forked after the guardian started: the child's copy of the program's end goes, so that it
// cannot keep the socket open after the program has ended.
void closeGuardianSocketInChild() {
    const int socket = guardianSocket.exchange(-1);
    if (socket >= 0) close(socket);
}

// ----- the guardian process -----

int programSocket = -1;  // in the guardian process: its end of the socket

// The server is gone, and so is every mode: the program hears so, and starts no new guardian for it.
[[noreturn]] int endGuardianOnLostServer(Display*) {
    send(programSocket, &serverGoneByte, 1, MSG_NOSIGNAL);
    _exit(0);
}

int runGuardian(int socket) {
    programSocket = socket;
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetIOErrorHandler(endGuardianOnLostServer);
    if (!screenHasRandr(display)) return 1;
    const ::Window clockWindow = createClockWindow(display);
    if (send(socket, &readyByte, 1, MSG_NOSIGNAL) != 1) return 1;

    GuardianMessage armed;
    bool isArmed = false;
    pollfd watched[2] = {{socket, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents != 0) {
            while (XPending(display) > 0) {  // reads the connection; a closed one ends the guardian
                XEvent event;
                XNextEvent(display, &event);
            }
            if (watched[1].revents & (POLLHUP | POLLERR)) endGuardianOnLostServer(display);
        }
        if (watched[0].revents == 0) continue;
        GuardianMessage message;
        const ssize_t length = recv(socket, &message, sizeof(message), 0);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;  // the program has ended, however it ended
        if (length != static_cast<ssize_t>(sizeof(message))) continue;
        if (message.kind == Arm && message.ownCount >= 0 && message.ownCount <= maxOwnChanges) {
            armed = message;
            isArmed = true;
        } else if (message.kind == Disarm) {
            isArmed = false;
        }
    }
    if (isArmed) restoreOwnSetting(display, clockWindow, armed.original, armed.own, armed.ownCount, nullptr);
    XCloseDisplay(display);
    return 0;
}

// Runs before main in every process of this binary: the guardian's arguments make it the guardian.
__attribute__((constructor)) void runGuardianWhenAsked(int argc, char** argv, char**) {
    if (argc != 3 || std::strcmp(argv[0], guardianName) != 0 || std::strcmp(argv[1], guardianFlag) != 0) return;
    char* end = nullptr;
    const long socket = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || socket < 3 || socket > 1 << 20) _exit(1);
    _exit(runGuardian(static_cast<int>(socket)));
}

// ----- starting it -----

// In the forked child: only async-signal-safe calls until the exec.
[[noreturn]] void becomeGuardian(int socket, char** arguments) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(nothing, 2);
    }
    if (fcntl(socket, F_SETFD, 0) != 0) _exit(1);
    // Every other descriptor goes, the program's X connection above all: the server must see it close when
    // the program ends.
    if (socket > 3) close_range(3, static_cast<unsigned>(socket) - 1, 0);
    close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve("/proc/self/exe", arguments, environ);
    _exit(127);
}

bool waitUntilReady(int socket) {
    pollfd ready{socket, POLLIN, 0};
    int result = 0;
    do {
        result = poll(&ready, 1, readyTimeoutMs);
    } while (result < 0 && errno == EINTR);
    char byte = 0;
    return result == 1 && recv(socket, &byte, 1, 0) == 1 && byte == readyByte;
}

// A new guardian, once it has its X connection: the program's end of its socket, or -1.
int launchGuardian() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    char descriptor[16];
    std::snprintf(descriptor, sizeof(descriptor), "%d", pair[1]);
    char* arguments[] = {guardianName, guardianFlag, descriptor, nullptr};

    // No signal handler of the program may run in the child before the exec.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = fork();
    if (child == 0) becomeGuardian(pair[1], arguments);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(pair[1]);
    if (child < 0) {
        close(pair[0]);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!waitUntilReady(pair[0])) {
        close(pair[0]);
        return -1;
    }
    return pair[0];
}

bool sendMessage(int socket, const GuardianMessage& message) {
    return send(socket, &message, sizeof(message), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(message));
}

void wakeWatcher() {
    const uint64_t one = 1;
    if (watcherWake >= 0 && write(watcherWake, &one, sizeof(one)) < 0) {
    }
}

// The guardian's socket replaced: with the lock held.
void replaceSocket(int socket) {
    if (guardianSocket >= 0) close(guardianSocket);
    guardianSocket = socket;
    wakeWatcher();
}

// The watching thread: waits until the guardian is gone, and while the program is armed starts a new one at
// once and tells it what the old one knew, so that the program is never without a guardian in full screen.
void watchGuardian() {
    for (;;) {
        int watched = -1;
        {
            const std::lock_guard<std::mutex> hold(guardianLock);
            watched = guardianSocket;
        }
        pollfd events[2] = {{watcherWake, POLLIN, 0}, {watched, POLLIN, 0}};  // -1: not watched
        if (poll(events, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (events[0].revents != 0) {
            uint64_t count = 0;
            if (read(watcherWake, &count, sizeof(count)) < 0) {
            }
            continue;
        }
        if (events[1].revents == 0) continue;
        {
            const std::lock_guard<std::mutex> hold(guardianLock);
            if (guardianSocket != watched) continue;
            // A guardian that saw the X server go says so: the program is ending with it, and a new guardian
            // could not connect anyway.
            char byte = 0;
            const bool serverGone = recv(guardianSocket, &byte, 1, MSG_DONTWAIT) == 1 && byte == serverGoneByte;
            close(guardianSocket);
            guardianSocket = -1;
            if (!armedNow || serverGone) continue;
        }
        const int fresh = launchGuardian();  // without the lock: it can take a while
        if (fresh < 0) continue;
        const std::lock_guard<std::mutex> hold(guardianLock);
        if (guardianSocket < 0 && armedNow && sendMessage(fresh, armedMessage)) {
            guardianSocket = fresh;
        } else {
            close(fresh);  // the program started one itself meanwhile, or needs none now
        }
    }
}

// With the lock held: a running guardian, started when there is none; the watching thread runs from the
// first one on.
bool ensureGuardianLocked() {
    if (guardianSocket >= 0) {
        pollfd state{guardianSocket, POLLIN, 0};
        if (poll(&state, 1, 0) == 0) return true;  // readable: it is ending or gone
        replaceSocket(-1);
    }
    static bool forkHandlerInstalled = false;
    if (!forkHandlerInstalled) {
        if (pthread_atfork(nullptr, nullptr, closeGuardianSocketInChild) != 0) return false;
        forkHandlerInstalled = true;
    }
    if (!watcherStarted) {
        watcherWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (watcherWake < 0) return false;
        try {
            std::thread(watchGuardian).detach();
        } catch (const std::system_error&) {
            return false;
        }
        watcherStarted = true;
    }
    const int socket = launchGuardian();
    if (socket < 0) return false;
    replaceSocket(socket);
    return true;
}

}  // namespace

bool startScreenGuardian() {
    const std::lock_guard<std::mutex> hold(guardianLock);
    return keptAway || ensureGuardianLocked();
}

bool armScreenGuardian(const ScreenSetting& original, const ChangeMark* own, int ownCount) {
    const std::lock_guard<std::mutex> hold(guardianLock);
    if (keptAway) return true;
    GuardianMessage message;
    message.kind = Arm;
    message.original = original;
    message.ownCount = ownCount < maxOwnChanges ? ownCount : maxOwnChanges;
    for (int i = 0; i < message.ownCount; ++i) message.own[i] = own[i];
    // No guardian is started here: the caller holds the server, and a new guardian's connection would wait
    // for it.
    if (guardianSocket >= 0 && sendMessage(guardianSocket, message)) {
        armedMessage = message;
        armedNow = true;
        return true;
    }
    replaceSocket(-1);
    return false;
}

void disarmScreenGuardian() {
    const std::lock_guard<std::mutex> hold(guardianLock);
    armedNow = false;
    if (keptAway || guardianSocket < 0) return;
    GuardianMessage message;
    message.kind = Disarm;
    if (!sendMessage(guardianSocket, message)) replaceSocket(-1);
}

}  // namespace platform::detail

namespace platform {
void keepScreenGuardianAway(bool away) {
    const std::lock_guard<std::mutex> hold(detail::guardianLock);
    detail::keptAway = away;
}
}  // namespace platform
