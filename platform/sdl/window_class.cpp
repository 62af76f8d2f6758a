// Window class registry: RegisterClassA and UnregisterClassA over a small fixed table.

#include "platform/sdl/handles.h"

#include <cstring>
#include <string>

namespace {

// Keeps window classes by name in a fixed table, from which CreateWindowExA takes the procedure,
// icon and owning instance through registeredClass. Registration copies the caller's definition
// into a free slot, and unregistration empties the slot for reuse. The table takes no lock of its
// own.
struct ClassEntry {
    bool used = false;
    std::string name;
    WNDCLASSA definition{};
};

constexpr int maxClasses = 16;
ClassEntry classes[maxClasses];

ClassEntry* findClass(const char* name) {
    if (name == nullptr) return nullptr;
    // The comparison is exact, so names that differ only in case are separate classes.
    for (ClassEntry& entry : classes)
        if (entry.used && entry.name == name) return &entry;
    return nullptr;
}

}  // namespace

namespace platform::detail {

const WNDCLASSA* registeredClass(const char* className) {
    ClassEntry* entry = findClass(className);
    return entry != nullptr ? &entry->definition : nullptr;
}

}  // namespace platform::detail

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    using namespace platform::detail;
    traceCall("RegisterClassA",
              windowClass != nullptr && windowClass->lpszClassName != nullptr ? windowClass->lpszClassName : "(null)");
    if (shouldFail(platform::Step::RegisterClass)) return 0;
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return 0;
    if (findClass(windowClass->lpszClassName) != nullptr) return 0;  // the class already exists
    for (int i = 0; i < maxClasses; ++i) {
        ClassEntry& entry = classes[i];
        if (entry.used) continue;
        entry.used = true;
        entry.name = windowClass->lpszClassName;
        entry.definition = *windowClass;
        // The copied pointer still refers to the caller's string, so it is turned to the entry's
        // own copy; windows keep this pointer as their className.
        entry.definition.lpszClassName = entry.name.c_str();
        entry.definition.lpszMenuName = nullptr;
        // The slot gives the atom, so slot 2 returns 0xC002, never the 0 that means failure.
        return static_cast<ATOM>(0xC000 + i);
    }
    return 0;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    using namespace platform::detail;
    traceCall("UnregisterClassA", className != nullptr ? className : "(null)");
    if (shouldFail(platform::Step::UnregisterClass)) return FALSE;
    ClassEntry* entry = findClass(className);
    if (entry == nullptr || entry->definition.hInstance != instance) return FALSE;
    // Must come before the name is cleared, since live windows still point into it.
    if (classHasWindows(entry->name.c_str())) return FALSE;  // a window of the class still exists
    entry->used = false;
    entry->name.clear();
    entry->definition = WNDCLASSA{};
    return TRUE;
}
