// Window class registry: RegisterClassA and UnregisterClassA.

#include "platform/web/handles.h"

#include <map>
#include <string>

namespace {

// Keeps a copy of each registered class under its name, where window creation finds the procedure
// through registeredClass.
std::map<std::string, WNDCLASSA> classes;
ATOM nextAtom = 0xC000;

}  // namespace

// The pointer leads into the map. Registering other classes leaves it valid, but unregistering
// this one does not. The name must not be null.
const WNDCLASSA* platform::web::registeredClass(const char* className) {
    auto found = classes.find(className);
    return found != classes.end() ? &found->second : nullptr;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return 0;
    // A name already in use is refused, and the first registration stays as it was.
    if (classes.count(windowClass->lpszClassName) != 0) return 0;
    classes[windowClass->lpszClassName] = *windowClass;
    return nextAtom++;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (className == nullptr) return FALSE;
    auto found = classes.find(className);
    if (found == classes.end()) return FALSE;
    // Win32 refuses while a window of the class exists.
    const platform::web::CanvasWindow* window = platform::web::canvasWindow();
    if (window != nullptr && window->procedure == found->second.lpfnWndProc) return FALSE;
    classes.erase(found);
    return TRUE;
}
