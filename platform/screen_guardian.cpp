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
// (SDL's message-box helper among them), so it closes exactly when the program ends.

#include "platform/screen_guardian.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::detail {
namespace {

char guardianName[] = "vantry-screen-guardian";
char guardianFlag[] = "--vantry-screen-guardian";
constexpr char readyByte = 'R';
constexpr int readyTimeoutMs = 20000;  // the guardian loads the whole program's libraries first

enum MessageKind : int { Arm = 1, Disarm = 2 };

struct GuardianMessage {
    int kind = 0;
    ScreenSetting original;
    ScreenSetting applied;
};

int guardianSocket = -1;

// In every child forked after the guardian started: the child's copy of the program's end goes, so that it
// cannot keep the socket open after the program has ended.
void closeGuardianSocketInChild() {
    if (guardianSocket >= 0) close(guardianSocket);
    guardianSocket = -1;
}

// ----- the guardian process -----

[[noreturn]] int endGuardianOnLostServer(Display*) { _exit(0); }

int runGuardian(int socket) {
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetIOErrorHandler(endGuardianOnLostServer);  // the server is gone: so is every mode
    if (!screenHasRandr(display)) return 1;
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
            if (watched[1].revents & (POLLHUP | POLLERR)) _exit(0);
        }
        if (watched[0].revents == 0) continue;
        GuardianMessage message;
        const ssize_t length = recv(socket, &message, sizeof(message), 0);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;  // the program has ended, however it ended
        if (length != static_cast<ssize_t>(sizeof(message))) continue;
        if (message.kind == Arm) {
            armed = message;
            isArmed = true;
        } else if (message.kind == Disarm) {
            isArmed = false;
        }
    }
    if (isArmed) restoreScreenSetting(display, armed.applied, armed.original);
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

bool guardianGone() {
    pollfd state{guardianSocket, POLLIN, 0};
    return poll(&state, 1, 0) != 0;  // it sends nothing after the ready byte: readable means closed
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

}  // namespace

bool startScreenGuardian() {
    if (guardianSocket >= 0) {
        if (!guardianGone()) return true;
        close(guardianSocket);
        guardianSocket = -1;
    }
    static bool forkHandlerInstalled = false;
    if (!forkHandlerInstalled) {
        if (pthread_atfork(nullptr, nullptr, closeGuardianSocketInChild) != 0) return false;
        forkHandlerInstalled = true;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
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
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!waitUntilReady(pair[0])) {
        close(pair[0]);
        return false;
    }
    guardianSocket = pair[0];
    return true;
}

bool armScreenGuardian(const ScreenSetting& original, const ScreenSetting& applied) {
    if (guardianSocket < 0) return false;
    GuardianMessage message;
    message.kind = Arm;
    message.original = original;
    message.applied = applied;
    if (send(guardianSocket, &message, sizeof(message), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(message)))
        return true;
    close(guardianSocket);
    guardianSocket = -1;
    return false;
}

void disarmScreenGuardian() {
    if (guardianSocket < 0) return;
    GuardianMessage message;
    message.kind = Disarm;
    if (send(guardianSocket, &message, sizeof(message), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(message))) {
        close(guardianSocket);
        guardianSocket = -1;
    }
}

}  // namespace platform::detail
