// The guardians that give the screen's mode back once the program is gone (screen_guardian.h).
//
// For each guardian the program forks twice and the grandchild executes the program's own binary again
// (/proc/self/exe) with the arguments below; a constructor of this file sees them before main and runs the guardian
// instead of the program. Between fork and exec only async-signal-safe calls are made, since other threads (the
// driver's, SDL's) may hold locks at the moment of the fork. The guardian has a session of its own, so a signal to the
// program's process group does not end it, and it is no child of the program (the program's message boxes end
// their children on a termination request).
//
// The socket is a SOCK_SEQPACKET pair: the guardian sends one byte when its X connection is open; the program
// sends whole messages (arm, disarm). The program's end is closed on exec and in every child forked later
// (SDL's message-box helper among them), so it closes exactly when the program ends. The guardian sends
// nothing after its first byte but a last one when the X server is gone, so the program's end becomes
// readable only when the guardian is ending: a thread of the program waits for that and, while the program is
// armed, starts a new guardian and tells it what the old one knew. A guardian watches the server's events
// from its start, so that it sees the program's own marks around each change (screen_setting.h); one started
// later, while the change is on the screen, takes the CRTC for the program's as long as it shows the change.

#include "platform/sdl/x11/screen_guardian.h"

#include "platform/sdl/handles.h"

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
constexpr int guardianCount = 2;

enum MessageKind : int { Arm = 1, Disarm = 2 };

struct GuardianMessage {
    int kind = 0;
    int replacement = 0;  // started while the change was on the screen already
    ScreenSetting original;
    ScreenSetting changed;
};

std::mutex guardianLock;  // guards what follows; the watching thread shares it
// Atomic besides: a child forked by any thread reads them without the lock, which another thread may hold.
std::atomic<int> guardianSockets[guardianCount] = {-1, -1};
GuardianMessage armedMessage;  // what the guardian was last told while armed, for a new one
bool armedNow = false;
int watcherWake = -1;  // an eventfd: the socket changed, the watching thread looks again
bool watcherStarted = false;
bool keptAway = false;

// In every child forked after the guardian started: the child's copy of the program's end goes, so that it
// cannot keep the socket open after the program has ended.
void closeGuardianSocketInChild() {
    for (auto& guardianSocket : guardianSockets) {
        const int socket = guardianSocket.exchange(-1);
        if (socket >= 0) close(socket);
    }
}

// ----- the guardian process -----

int programSocket = -1;  // in the guardian process: its end of the socket

// The server is gone, and so is every mode: the program hears so, and starts no new guardian for it.
[[noreturn]] int endGuardianOnLostServer(Display*) {
    send(programSocket, &serverGoneByte, 1, MSG_NOSIGNAL);
    _exit(0);
}

// One message from the program, when there is one: false when the program has ended, however it ended.
bool readMessage(int socket, GuardianMessage* armed, bool* isArmed, Display* display, CrtcOwnership* ownership) {
    GuardianMessage message;
    const ssize_t length = recv(socket, &message, sizeof(message), MSG_DONTWAIT);
    if (length < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (length == 0) return false;
    if (length != static_cast<ssize_t>(sizeof(message))) return true;
    if (message.kind == Arm) {
        if (!*isArmed || ownership->crtc != message.original.crtc) {
            ownership->crtc = message.original.crtc;
            ownership->inChange = false;
            ownership->owned = message.replacement != 0 && crtcShowsSetting(display, message.changed);
        }
        *armed = message;
        *isArmed = true;
    } else if (message.kind == Disarm) {
        *isArmed = false;
    }
    return true;
}

int runGuardian(int socket, long programId) {
    programSocket = socket;
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSetIOErrorHandler(endGuardianOnLostServer);
    CrtcOwnership ownership;
    if (!screenHasRandr(display) || !watchOwnership(display, &ownership.randrEventBase)) return 1;
    ownershipMarks(display, programId, &ownership.begin, &ownership.end);
    if (send(socket, &readyByte, 1, MSG_NOSIGNAL) != 1) return 1;

    GuardianMessage armed;
    bool isArmed = false;
    bool programRuns = true;
    pollfd watched[2] = {{socket, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    while (programRuns) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The program's messages first: it tells of a change before it marks the change on the server.
        while (programRuns && (watched[0].revents != 0)) {
            programRuns = readMessage(socket, &armed, &isArmed, display, &ownership);
            pollfd more{socket, POLLIN, 0};
            if (!programRuns || poll(&more, 1, 0) != 1) break;
        }
        while (XPending(display) > 0) {  // reads the connection; a closed one ends the guardian
            XEvent event;
            XNextEvent(display, &event);
            noteOwnershipEvent(&ownership, event);
        }
        if (watched[1].revents & (POLLHUP | POLLERR)) endGuardianOnLostServer(display);
    }
    if (isArmed) restoreOwnSetting(display, &ownership, armed.original, armed.changed, true);
    XCloseDisplay(display);
    return 0;
}

// Runs before main in every process of this binary: the guardian's arguments make it the guardian.
__attribute__((constructor)) void runGuardianWhenAsked(int argc, char** argv, char**) {
    if (argc != 4 || std::strcmp(argv[0], guardianName) != 0 || std::strcmp(argv[1], guardianFlag) != 0) return;
    char* end = nullptr;
    const long socket = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || socket < 3 || socket > 1 << 20) _exit(1);
    const long programId = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || programId <= 0) _exit(1);
    _exit(runGuardian(static_cast<int>(socket), programId));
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
    char program[24];
    std::snprintf(program, sizeof(program), "%ld", static_cast<long>(getpid()));
    char* arguments[] = {guardianName, guardianFlag, descriptor, program, nullptr};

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

// A guardian's socket replaced: with the lock held.
void replaceSocket(int slot, int socket) {
    if (guardianSockets[slot] >= 0) close(guardianSockets[slot]);
    guardianSockets[slot] = socket;
    wakeWatcher();
}

// The watching thread: waits until a guardian is gone, and while the program is armed starts a new one at
// once and tells it what the old one knew, so that the program in full screen always has two.
void watchGuardian() {
    for (;;) {
        int watched[guardianCount];
        {
            const std::lock_guard<std::mutex> hold(guardianLock);
            for (int i = 0; i < guardianCount; ++i) watched[i] = guardianSockets[i];
        }
        pollfd events[1 + guardianCount] = {{watcherWake, POLLIN, 0}};
        for (int i = 0; i < guardianCount; ++i) events[1 + i] = {watched[i], POLLIN, 0};  // -1: not watched
        if (poll(events, 1 + guardianCount, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (events[0].revents != 0) {
            uint64_t count = 0;
            if (read(watcherWake, &count, sizeof(count)) < 0) {
            }
            continue;
        }
        for (int slot = 0; slot < guardianCount; ++slot) {
            if (events[1 + slot].revents == 0) continue;
            GuardianMessage message;
            {
                const std::lock_guard<std::mutex> hold(guardianLock);
                if (guardianSockets[slot] != watched[slot]) continue;
                // A guardian that saw the X server go says so: the program is ending with it, and a new
                // guardian could not connect anyway.
                char byte = 0;
                const bool serverGone =
                    recv(guardianSockets[slot], &byte, 1, MSG_DONTWAIT) == 1 && byte == serverGoneByte;
                close(guardianSockets[slot]);
                guardianSockets[slot] = -1;
                if (!armedNow || serverGone) continue;
                message = armedMessage;
            }
            message.replacement = 1;
            const int fresh = launchGuardian();  // without the lock: it can take a while
            if (fresh < 0) continue;
            const std::lock_guard<std::mutex> hold(guardianLock);
            if (guardianSockets[slot] < 0 && armedNow && sendMessage(fresh, message)) {
                guardianSockets[slot] = fresh;
            } else {
                close(fresh);  // the program started one itself meanwhile, or needs none now
            }
        }
    }
}

// With the lock held: every guardian running, started where there is none; the watching thread runs from
// the first one on. True when at least one runs.
bool ensureGuardiansLocked() {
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
    bool running = false;
    for (int slot = 0; slot < guardianCount; ++slot) {
        if (guardianSockets[slot] >= 0) {
            pollfd state{guardianSockets[slot], POLLIN, 0};
            if (poll(&state, 1, 0) == 0) {
                running = true;
                continue;
            }
            replaceSocket(slot, -1);  // readable: it is ending or gone
        }
        const int socket = launchGuardian();
        if (socket < 0) continue;
        replaceSocket(slot, socket);
        running = true;
    }
    if (running && platform::detail::shouldFail(platform::Step::GuardianGoneBeforeArm)) {
        for (int slot = 0; slot < guardianCount; ++slot) replaceSocket(slot, -1);
        usleep(20000);  // each closed socket ends its guardian; the arm then finds none
    }
    return running;
}

}  // namespace

bool startScreenGuardian() {
    const std::lock_guard<std::mutex> hold(guardianLock);
    return keptAway || ensureGuardiansLocked();
}

bool armScreenGuardian(const ScreenSetting& original, const ScreenSetting& changed) {
    const std::lock_guard<std::mutex> hold(guardianLock);
    if (keptAway) return true;
    GuardianMessage message;
    message.kind = Arm;
    message.original = original;
    message.changed = changed;
    bool told = false;
    for (int slot = 0; slot < guardianCount; ++slot) {
        if (guardianSockets[slot] >= 0 && sendMessage(guardianSockets[slot], message))
            told = true;
        else
            replaceSocket(slot, -1);
    }
    if (told) {
        armedMessage = message;
        armedNow = true;
    }
    return told;
}

void disarmScreenGuardian() {
    const std::lock_guard<std::mutex> hold(guardianLock);
    armedNow = false;
    if (keptAway) return;
    GuardianMessage message;
    message.kind = Disarm;
    for (int slot = 0; slot < guardianCount; ++slot)
        if (guardianSockets[slot] >= 0 && !sendMessage(guardianSockets[slot], message)) replaceSocket(slot, -1);
}

}  // namespace platform::detail

namespace platform {
void keepScreenGuardianAway(bool away) {
    const std::lock_guard<std::mutex> hold(detail::guardianLock);
    detail::keptAway = away;
}
}  // namespace platform
