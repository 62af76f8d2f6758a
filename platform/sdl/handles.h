// Private to the SDL backend: the objects behind the Win32 and WGL handles, and the helpers the
// backend's files share. Only platform/sdl/ includes it (its include root is not given to other layers).
#pragma once

#include "platform/test_hooks.h"
#include "platform/wgl.h"

#include <SDL.h>

namespace platform::detail {

struct Window;
struct PBuffer;
struct Presenter;

// A device context is either a window's own (CS_OWNDC) or a P-buffer's.
struct DeviceContext {
    Window* window = nullptr;    // the window whose drawable it draws on (a P-buffer's owning window)
    PBuffer* pbuffer = nullptr;  // set for a P-buffer's device context
    int pixelFormat = 0;
};

struct Window {
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;
    WNDPROC procedure = nullptr;
    const char* className = nullptr;  // the registered class's name (owned by the class registry)
    DWORD style = 0;
    DWORD extendedStyle = 0;
    bool fullscreen = false;
    DeviceContext deviceContext;
    unsigned shareGroup = 0;  // share group of the first context made on this window (0: none yet)
    // The client size last given to the window procedure in WM_SIZE. SDL repeats a size it has already
    // reported (a full-screen window's SIZE_CHANGED after creation); Win32 sends WM_SIZE only for a new size.
    int reportedWidth = -1;
    int reportedHeight = -1;
    // The thread that presents this window's frames (presenter.cpp), started on the first swap; null before
    // and where swaps are made on the calling thread.
    Presenter* presenter = nullptr;
    bool presentOnCallingThread = false;  // no presenting thread could be started for this window
    // The window's context was made current after another context since the last swap: the frame does not
    // draw into the window straight after its swap, so the swap can go on while the next frame begins.
    bool switchedToSinceSwap = false;
    // A hidden window of the window's pixel format, made with the presenting thread: P-buffer contexts are
    // made current on it, as they draw only into their framebuffer objects. The window's own drawable is then
    // used by one thread at a time, the presenting thread's swap or the main thread's drawing; Mesa's state
    // of a drawable is not safe for use from two threads at once.
    SDL_Window* pbufferDrawable = nullptr;
};

// Rendering context: an SDL GL context. Contexts made for P-buffers share objects with their window's
// first context, so the P-buffer's colour texture can be sampled wherever its image is bound.
struct Context {
    SDL_GLContext sdl = nullptr;
    Window* window = nullptr;
    unsigned shareGroup = 0;
    bool forPBuffer = false;
    PBuffer* framebufferFor = nullptr;  // the P-buffer whose framebuffer object this context holds
    GLuint framebuffer = 0;
    bool activated = false;
    // Texture units this context has selected through the glActiveTexture it was handed (unit 0 always):
    // the only units on which a texture can be bound, unless a function that binds by unit was handed out.
    unsigned selectedUnits = 1;
    GLint textureUnitCount = 0;  // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, up to 32; 0 until first asked
};

struct PBuffer {
    Window* window = nullptr;
    DeviceContext deviceContext;
    int width = 0;
    int height = 0;
    int reportedWidth = 0;
    int reportedHeight = 0;
    bool bindable = false;  // created with a texture format
    bool mipmapped = false;
    unsigned shareGroup = 0;
    GLuint colourTexture = 0;
    GLuint depthBuffer = 0;
    GLuint sampler = 0;
    // What the sampler was last given (the sampler's initial state until then): filtering and wrap modes.
    GLint samplerParameters[4] = {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    // While the image is bound: the context, the texture object it replaced and the units it is bound on.
    bool bound = false;
    Context* boundContext = nullptr;
    GLuint boundObject = 0;
    unsigned boundUnits = 0;
};

// Starts SDL's video subsystem once; false when no video driver is available.
bool ensureVideo();

// Termination requests (SIGTERM, SIGINT) of a program (termination.cpp): main() installs the handling before
// WinMain. A request is a close of the window, taken by the message pump; a program still here a short
// grace after it is ended by its signal. From a signal handler: a request (noteTerminationRequest), or only
// its grace (startTerminationGrace: a message box closes itself on the request). SIGPIPE is ignored there too,
// so that a write to a lost X connection takes the lost-connection path.
void handleTerminationRequests();
void noteTerminationRequest(int number);
void startTerminationGrace(int number);
bool takeTerminationRequest();
// Each run of the message pump: how long the program's frames take, which the grace allows for.
void notePump();

// Around SDL calls that send GLX requests (making an OpenGL window or a context): X errors are counted
// instead of ending the process in Xlib's default handler. The end waits for the server's answers on the
// window's connection and returns how many errors came.
void beginCollectingXErrors();
int endCollectingXErrors(SDL_Window* window);

// Fault injection: true when this call of `step` is to fail.
bool shouldFail(Step step);
// Appends a line to the life-cycle trace while tracing is on.
void traceCall(const char* line);
void traceCall(const char* call, const char* detail);

// Times one call of the layer while platform::timeCalls is on (faults.cpp).
class CallTimer {
public:
    explicit CallTimer(platform::TimedCall call);
    ~CallTimer();
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

private:
    platform::TimedCall call_;
    unsigned long long start_;
    unsigned long long cpuStart_;
};

// The live device context behind a handle, checked by address against every live window and P-buffer
// before anything is read through it; null for a stale or foreign handle.
DeviceContext* liveDeviceContext(HDC handle);
bool isPBufferDeviceContext(const DeviceContext* deviceContext);

// Window registry.
Window* liveWindow(HWND handle);
int liveWindowCount();
Window* windowForSdlId(Uint32 id);
Window* firstWindow();
// Destroys the SDL windows of destroyed windows that were kept until the keyboard left them (Wayland); called
// from the message pump.
void destroyLeftWindows();
bool classHasWindows(const char* className);
// The registered procedure and icon of a class; null when the class is not registered.
const WNDCLASSA* registeredClass(const char* className);

// Delivers a message to a window's procedure at once, as SendMessage does.
LRESULT sendToWindow(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
// Appends a message to the thread's queue.
void postToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops queued messages for a window that is going away.
void forgetQueuedMessages(HWND window);

// Context bookkeeping shared by the context and P-buffer files.
Context* currentContext();
DeviceContext* currentDeviceContext();
// Makes `context` current on `deviceContext` for internal work and returns what was current before.
struct Binding {
    DeviceContext* deviceContext;
    Context* context;
};
Binding currentBinding();
bool bindContext(DeviceContext* deviceContext, Context* context);
// False when the driver refuses to make the earlier binding current again.
bool restoreBinding(const Binding& binding);
// The handle of a live context, null for none.
HGLRC handleOfContext(const Context* context);
int liveContextCount();
int livePBufferCount();
// The window's first context that is still alive, if any: the share group's root.
Context* shareRoot(Window* window);
// Presenting (presenter.cpp): SwapBuffers of a window hands the frame to the window's presenting thread
// where there is one, and swaps on the calling thread elsewhere.
bool presentWindow(Window* window);
// Waits until the frame handed over last has been presented: before the window's back buffer is touched.
void finishPresenting(Window* window);
// Presents what is handed over, then ends the window's presenting thread and deletes its context.
void stopPresenting(Window* window);
// Switching contexts past SDL (presenter.cpp): SDL_GL_MakeCurrent waits for a round trip to the X server
// at every call. On SDL's X11 driver, once SDL's contexts have been seen to be GLX contexts, a switch
// between two contexts calls glXMakeCurrent itself; false where that is not possible (the caller then
// goes through SDL). Afterwards SDL's own record of the current context is out of date until
// syncSdlBinding() makes it true again, before every SDL call that reads it.
bool makeCurrentPastSdl(SDL_Window* drawable, SDL_GLContext context);
// After a switch through SDL: whether the GLX context now current is `context` (checked once).
void noteSdlBinding(SDL_GLContext context);
void syncSdlBinding();

// The P-buffer file's work when a context goes away or a P-buffer is released implicitly.
// False when the context that holds the image could not be made current to release it.
bool releaseImageOf(PBuffer* pbuffer);
// Binds a P-buffer's framebuffer object in a context being made current on the P-buffer's device context
// (making the object when the context last drew into another P-buffer).
void attachPBufferFramebuffer(Context* context, PBuffer* pbuffer);
// Marks images bound in a context that is being deleted as no longer bound.
void forgetContextInPBuffers(Context* context);

// A WGL extension function by name; the P-buffer file's table, ended by a null name, is what
// wglGetProcAddress hands out for "wgl" names.
struct WglFunction {
    const char* name;
    PROC function;
};
extern const WglFunction wglFunctions[];
// What wglGetProcAddress hands out for a GL function found as `function`: a function that selects a texture
// unit is handed out wrapped, so the P-buffer file knows which units a context can have bound textures on.
PROC trackedUnitFunction(const char* name, PROC function);

// The X screen's mode, changed through RandR on a connection of the layer's own and given back on every way
// out of the process (x11/screen_mode.cpp).
enum class ScreenModeResult { Applied, NoSuchMode, Failed, Unavailable };
ScreenModeResult applyScreenMode(int width, int height);
// Back to the mode before the first applyScreenMode; nothing when it was not changed.
void restoreScreenMode();
// From the start of the video on: a lost X connection ends the process with status 1, the mode given back.
void handleLostConnection();
// On SDL's quit event: a program whose Wayland connection is lost ends here with status 1; nothing otherwise
// (wayland_connection.cpp).
void endIfWaylandConnectionLost();
// From the first Wayland window on: a thread ends the program the same way when the connection is lost while
// the main thread waits inside SDL for the compositor; nothing for a window that is not a Wayland one.
void watchWaylandConnection(SDL_Window* window);
bool screenModeChanged();
// Where the program's window was when it went (its centre on the screen): full screen changes the output
// that shows this point.
void noteWindowCentre(int x, int y);
// The part of the screen that the CRTC of the granted full-screen mode shows now; false when there is none.
bool fullscreenArea(int* x, int* y, int* width, int* height);
// Takes in the server's RandR events of the layer's connection; true when any came since the last call.
bool screenChangedSince();
// Moves and sizes the full-screen window over a changed mode to its CRTC's area again, when the screen's
// mode changed under it (another program gave the mode back, say); called from the message pump.
void followScreenChanges();

// Whether the X server is XWayland, whose mode changes are emulated per client (x11/xwayland.cpp).
bool screenIsXWayland();

// Display mode waiting for the next full-screen window, set by ChangeDisplaySettingsA.
bool takePendingFullscreenMode(SDL_DisplayMode* mode);
// True when the waiting mode is on the screen already (changed through RandR): the full-screen window is then
// a borderless window over the whole screen that the window manager shows in its full-screen state, and SDL
// is not asked to change the mode (SDL would give back the mode it found at its start, whoever set it since).
bool pendingFullscreenModeOnScreen();
// Asks the window manager to show the (not yet mapped) window in its full-screen state.
void markFullScreenWindow(SDL_Window* window);
void noteFullscreenWindow(Window* window);

// The program icon with the given resource id, as an SDL surface (null when there is none).
SDL_Surface* iconSurface(HICON icon);

}  // namespace platform::detail
