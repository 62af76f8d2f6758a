// The program's window and rendering context: opening, closing, the view size, the context's defaults and
// the window procedure.

#include "postfx/shell/app_window.h"

#include "postfx/shell/effect_hooks.h"

#include <cstring>

// active starts true because the main loop draws only while it is set, so frames do not depend on
// an activation message having arrived first.
AppWindow appWindow = {nullptr, nullptr, nullptr, nullptr, 0, 0, FALSE, TRUE, {0}};

namespace {

// Keys that went down since the main loop last asked for them, beside the key states of the record.
BYTE keysPressed[256];

const char className[] = "VantryWindowClass";

// What the window runs: nothing until useEffectHooks.
void doNothing() {}
const EffectHooks noEffect = {/*initEffect=*/doNothing, /*renderFrame=*/doNothing, /*shutdownEffect=*/doNothing};
// Never null: it points at the do-nothing hooks until others are handed over, so opening and
// closing call through it without a check.
const EffectHooks* effectHooks = &noEffect;

// Built on the first open from that open's colour depth and reused by every later open.
PIXELFORMATDESCRIPTOR pixelFormatRequest;
bool pixelFormatRequestBuilt = false;

void buildPixelFormatRequest(INT32 colourBits) {
    std::memset(&pixelFormatRequest, 0, sizeof(pixelFormatRequest));
    pixelFormatRequest.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pixelFormatRequest.nVersion = 1;
    pixelFormatRequest.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_GENERIC_ACCELERATED;
    pixelFormatRequest.iPixelType = PFD_TYPE_RGBA;
    pixelFormatRequest.cColorBits = static_cast<BYTE>(colourBits);
    // No alpha: the pictures never read the window's alpha, and where a format with alpha is a window of its own
    // depth (Wine on a 24-bit X screen gives it a 32-bit ARGB visual) that alpha reaches the screen, and
    // dither, whose window keeps alpha 0 wherever its alpha test discards, shows black.
    pixelFormatRequest.cAlphaBits = 0;
    pixelFormatRequest.cDepthBits = 16;
    pixelFormatRequest.cStencilBits = 4;
    pixelFormatRequest.iLayerType = PFD_MAIN_PLANE;
    pixelFormatRequestBuilt = true;
}

// The box has no owner window, so it can be shown before the window exists and after it has been
// destroyed.
void reportError(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_ICONERROR); }

// A failure after the window exists: release everything made so far, then tell the user.
AppWindowOpening failOpen(const char* text) {
    // Closing comes first so that a full-screen mode is undone and the message appears on the
    // normal desktop.
    closeAppWindow();
    reportError(text, "Vantry: Error");
    return {AppWindowOpening::failed};
}

}  // namespace

void useEffectHooks(const EffectHooks& hooks) { effectHooks = &hooks; }

const EffectHooks& effectHooksInUse() { return *effectHooks; }

// Each step needs the result of the one before: class, window, device context, pixel format,
// rendering context. The handles go straight into appWindow, where closeAppWindow finds whatever a
// failed open has made so far.
AppWindowOpening openAppWindow(const char* title, INT32 width, INT32 height, INT32 colourBits, bool fullscreen) {
    appWindow.width = width;
    appWindow.height = height;
    appWindow.fullscreen = fullscreen ? TRUE : FALSE;
    appWindow.instance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass{};
    // CS_OWNDC gives the window a private device context for its whole life, so the one fetched
    // below can be kept for rendering and for presenting every frame.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = appWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = appWindow.instance;
    windowClass.hIcon = LoadIconA(appWindow.instance, MAKEINTRESOURCEA(101));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Without a background brush Windows does not erase the client area before painting, which
    // would flicker between frames.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = className;
    // Registered before the display mode changes, so a failure here has nothing to undo. A name
    // still registered would make this fail, which is why closeAppWindow unregisters it before a
    // reopen.
    if (RegisterClassA(&windowClass) == 0) {
        reportError("Fensterklasse konnte nicht registriert werden", "Vantry: Win Error");
        return {AppWindowOpening::failed};
    }

    if (appWindow.fullscreen) {
        DEVMODEA mode;
        std::memset(&mode, 0, sizeof(mode));
        mode.dmSize = sizeof(mode);
        // Only the members flagged here are taken from the record; the refresh rate is left to the
        // system.
        mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
        mode.dmBitsPerPel = static_cast<DWORD>(colourBits);
        mode.dmPelsWidth = static_cast<DWORD>(width);
        mode.dmPelsHeight = static_cast<DWORD>(height);
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            if (MessageBoxA(nullptr, "Vollbild Modus wird nicht unterstützt. Weiter im Fenster ?", "Vantry: OpenGL",
                            MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
                return {AppWindowOpening::declined};
            }
            // The window style below, the restore in closeAppWindow and the next F8 flip all read
            // this flag, so it must name the mode really in use.
            appWindow.fullscreen = FALSE;
        }
    }

    DWORD style;
    DWORD extendedStyle;
    if (appWindow.fullscreen) {
        style = WS_POPUP;
        extendedStyle = WS_EX_APPWINDOW;
        // ShowCursor counts its calls, so this one must be matched by exactly one ShowCursor(TRUE)
        // in closeAppWindow.
        ShowCursor(FALSE);
    } else {
        style = WS_OVERLAPPEDWINDOW;
        extendedStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    }

    // width and height are the drawing area; the call grows the rectangle by the frame. With
    // 8-pixel side borders, 0..640 becomes -8..648, so the outer width is the difference, 656. A
    // popup has no frame and keeps its size.
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, style, FALSE, extendedStyle);
    // Windows already calls appWindowProc during this call, while appWindow.window is not yet set.
    appWindow.window = CreateWindowExA(extendedStyle, className, title, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                       outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                       appWindow.instance, nullptr);
    if (appWindow.window == nullptr) {
        // Told like the class registration's failure: otherwise the program would end as if closed.
        closeAppWindow();
        reportError("Fenster konnte nicht erzeugt werden", "Vantry: Win Error");
        return {AppWindowOpening::failed};
    }

    if (!pixelFormatRequestBuilt) buildPixelFormatRequest(colourBits);

    appWindow.deviceContext = GetDC(appWindow.window);
    if (appWindow.deviceContext == nullptr) return failOpen("OpenGL Device Context konnte nicht erzeugt werden");
    const int format = ChoosePixelFormat(appWindow.deviceContext, &pixelFormatRequest);
    if (format == 0) return failOpen("Es wurde kein passendes Pixelformat gefunden");
    // Must precede wglCreateContext, which takes the format from the device context. A window's
    // pixel format can be set only once, so each open starts with a new window.
    if (!SetPixelFormat(appWindow.deviceContext, format, &pixelFormatRequest))
        return failOpen("Pixelformat konnnte nicht gesetzt werden");
    appWindow.renderContext = wglCreateContext(appWindow.deviceContext);
    if (appWindow.renderContext == nullptr) return failOpen("Es konnte kein OpenGL Rendering Context erzeugt werden");
    if (!wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext))
        return failOpen("OpenGl Rendering Context konnte nicht aktiviert werden");

    // Showing the window can send WM_SIZE straight to appWindowProc, which makes GL calls; the
    // context is therefore made current before this.
    ShowWindow(appWindow.window, SW_SHOW);
    resizeView(width, height);
    applyGlDefaults();
    // The effect host ends the process itself when its start-up fails.
    effectHooks->initEffect();
    return {AppWindowOpening::opened};
}

void closeAppWindow() {
    // Runs while the rendering context still exists, because the effect needs it to release its
    // own resources.
    effectHooks->shutdownEffect();

    // The flag is read but not cleared: switchDisplayMode flips it after this call to find the
    // next mode.
    if (appWindow.fullscreen) {
        ChangeDisplaySettingsA(nullptr, 0);
        ShowCursor(TRUE);
    }

    // Each handle is tested and then set to null, so a partly opened window releases only what it
    // has. A failed release is reported and the rest still goes ahead.
    if (appWindow.renderContext != nullptr) {
        if (!wglMakeCurrent(nullptr, nullptr))
            reportError("DC/RC konnte nicht freigegeben werden", "Vantry: OGL Error");
        if (!wglDeleteContext(appWindow.renderContext))
            reportError("Rendering Context konnte nicht freigegeben werden", "Vantry: OGL Error");
        appWindow.renderContext = nullptr;
    }
    if (appWindow.deviceContext != nullptr) {
        if (!ReleaseDC(appWindow.window, appWindow.deviceContext))
            reportError("Device Context konnte nicht freigegeben werden", "Vantry: OGL Error");
        appWindow.deviceContext = nullptr;
    }
    if (appWindow.window != nullptr) {
        if (!DestroyWindow(appWindow.window)) reportError("HWND konnte nicht freigegeben werden", "Vantry: OGL Error");
        appWindow.window = nullptr;
    }
    // Comes last because a class cannot be unregistered while a window of it exists.
    if (!UnregisterClassA(className, appWindow.instance))
        reportError("Regsitrierung der Fensterklasse konnte nicht rückgängig gemacht werden", "Vantry: OGL Error");
}

bool takeKeyPress(UINT code) {
    if (code >= 256) return false;
    const bool pressed = appWindow.keys[code] != 0 || keysPressed[code] != 0;
    keysPressed[code] = 0;
    return pressed;
}

void resizeView(INT32 width, INT32 height) {
    if (height == 0) height = 1;
    appWindow.width = width;
    appWindow.height = height;
    // The WM_SIZE sent from inside CreateWindowExA comes before the window's context exists: without a
    // current context there is no view to reset (openAppWindow sets it once its context is current), and a
    // GL call would go to no context at all.
    if (wglGetCurrentContext() == nullptr) return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// These settings belong to the context, so they are applied again after every open, including each
// F8 switch.
void applyGlDefaults() {
    glShadeModel(GL_SMOOTH);
    glClearColor(0.2f, 0.2f, 0.3f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    // Fragments at equal depth pass too, so geometry drawn again at the same depth is not
    // rejected.
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

LRESULT CALLBACK appWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // The view to reset is the window's. Between the effect host's start-up and the first frame a
        // P-buffer's context is current, and a size message then must not give that buffer the window's
        // viewport; so the window's context is made current first where it exists.
        if (appWindow.renderContext != nullptr && wglGetCurrentContext() != appWindow.renderContext)
            wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
        resizeView(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ACTIVATE:
        // Only minimising stops drawing; a window that merely loses the focus keeps running.
        appWindow.active = HIWORD(wParam) == 0 ? TRUE : FALSE;
        return 0;
    case WM_CLOSE: PostQuitMessage(0); return 0;
    case WM_KEYDOWN:
        if (wParam < 256) {
            appWindow.keys[wParam] = 1;
            keysPressed[wParam] = 1;
        }
        return 0;
    case WM_KEYUP:
        if (wParam < 256) appWindow.keys[wParam] = 0;
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
