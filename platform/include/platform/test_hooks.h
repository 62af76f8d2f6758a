// Hooks into the platform layer for tests and the capture harness: make one platform step fail, record and
// answer message boxes, trace the calls of the window and context life cycle, and hold the tick count.
// Programs never call these; without them the layer behaves as the real platform.
//
// Which backend defines each hook is marked before it, "Defined by: ...". The Linux backend (sdl) defines all of
// them; the Windows backend only the message boxes and the tick count, so a test that calls another hook does
// not link there; the web backend none (the test build of its pages has its own, platform/web/test_hooks.js,
// read from the page's address). Each backend's CMakeLists.txt says what it provides of the rest of the contract.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

namespace platform {

// Every step that a test can make fail. A failing step returns what the platform returns on failure
// (0, FALSE or a null handle) and does nothing else.
enum class Step {
    RegisterClass,
    UnregisterClass,
    ChangeDisplaySettings,
    ApplyDisplayMode,  // the display lists the full-screen mode but cannot switch to it
    CreateWindow,
    DestroyWindow,
    GetDC,
    ReleaseDC,
    ChoosePixelFormat,
    SetPixelFormat,
    CreateContext,
    DeleteContext,
    MakeCurrent,          // any wglMakeCurrent with a context
    MakeCurrentNone,      // wglMakeCurrent(NULL, NULL)
    ChoosePbufferFormat,  // wglChoosePixelFormatARB finds no format
    CreatePbuffer,
    GetPbufferDC,
    QueryPbuffer,
    BindTexImage,
    ReleaseTexImage,
    GuardianGoneBeforeArm,  // the screen's guardians end between their start and their arm
    ScreenSizeRefused,      // the X server refuses the screen size of a mode change (its CRTC already set)
    Count
};

// Defined by: sdl.
// Makes `step` fail on its (skip + 1)-th call from now on, `times` times in a row (0: for ever).
void failStep(Step step, unsigned skip = 0, unsigned times = 0);
// Makes every P-buffer that is created from now on report this size when queried (0: the real size).
void reportPBufferSize(int width, int height);
// Forgets every injected failure and reported size.
void clearFaults();

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type;
    bool hasOwner;
};
// Defined by: sdl, windows.
// While a responder is installed, message boxes are not shown: each is recorded and answered by the
// responder (IDOK, IDYES, IDNO, ...). Without one, boxes are shown for real.
typedef int (*MessageBoxResponder)(const MessageBoxRecord& box);
void answerMessageBoxes(MessageBoxResponder responder);
const std::vector<MessageBoxRecord>& recordedMessageBoxes();
void clearRecordedMessageBoxes();

// Defined by: sdl.
// While tracing, the layer appends one line per life-cycle call ("RegisterClassA VantryWindowClass",
// "wglMakeCurrent window", ...) to the trace, so tests can compare orders of opening and closing.
void startTrace();
void stopTrace();
const std::vector<std::string>& trace();
// Lets a test add its own marks (for example from effect hooks) into the same trace.
void traceNote(const std::string& line);

// Defined by: sdl, windows.
// Holds GetTickCount at `ticks` until releaseTickCount().
void holdTickCount(DWORD ticks);
void releaseTickCount();

// Defined by: sdl.
// Queues a message as the display would deliver it to the given window (key presses, size changes, close
// requests), to be retrieved by PeekMessageA in order.
void deliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Defined by: sdl.
// The layer's count of ShowCursor: 0 or more while the cursor is visible.
int cursorDisplayCount();
// Defined by: sdl.
// Whether a window of the layer is currently covering a changed full-screen display mode.
bool fullscreenModeActive();
// Defined by: sdl.
// The X screen's size as the display reports it now; false where there is no X display.
bool screenSize(int* width, int* height);
// Defined by: sdl.
// The X screen's physical size in millimetres, as it reports it now (its resolution with screenSize).
bool screenPhysicalSize(int* widthMm, int* heightMm);
// Defined by: sdl.
// What each CRTC that shows something shows now: its place and size on the screen, from the top left.
struct ScreenArea {
    int x;
    int y;
    int width;
    int height;
};
std::vector<ScreenArea> screenAreas();
// Defined by: sdl.
// While set, no guardian process is started for a display mode change (the mode is then given back only by
// the program itself), so that a test sees the program's own restore alone.
void keepScreenGuardianAway(bool away);

// Defined by: sdl.
// How many windows, rendering contexts and P-buffers are alive: what a program that reopens its window
// must not pile up.
struct LiveObjects {
    int windows;
    int contexts;
    int pbuffers;
};
LiveObjects liveObjects();

// Defined by: sdl.
// What the layer's context and P-buffer calls cost while timing is on: for each kind of call, how often it
// ran and the wall-clock time spent inside it (the driver's flushes and waits included). For the harness's
// measurements; nothing is timed unless asked.
enum class TimedCall { MakeCurrentPBuffer, MakeCurrentWindow, BindTexImage, ReleaseTexImage, SwapBuffers, Count };
struct CallTime {
    unsigned long long calls;
    unsigned long long nanoseconds;     // wall time inside the calls
    unsigned long long cpuNanoseconds;  // the calling thread's time on a processor inside them
};
void timeCalls(bool on);
// The totals since timing was last switched on.
CallTime callTime(TimedCall call);
const char* timedCallName(TimedCall call);
// Waits until every frame handed to a presenting thread has been presented.
void waitUntilPresented();
// false: every SwapBuffers swaps on the calling thread (a window's presenting thread is ended); true (the
// default): frames go to the presenting thread where there can be one. For measuring one against the other.
void usePresentingThread(bool use);

// Defined by: sdl.
// The attribute lists of the last wglChoosePixelFormatARB and wglCreatePbufferARB calls, as handed over: the
// integer pairs in their order with the terminating 0, and the other arguments.
struct PBufferRequests {
    std::vector<int> pixelFormatAttributes;
    bool floatAttributesGiven;
    unsigned maxFormats;
    std::vector<int> pbufferAttributes;
    int pbufferFormat;
    int pbufferWidth;
    int pbufferHeight;
};
const PBufferRequests& lastPBufferRequests();

}  // namespace platform
