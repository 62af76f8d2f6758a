// The module handle and the icon and cursor resources: the page has one module and no resources to load, so
// each is a handle that is not null.

#include "platform/web/handles.h"

namespace {

struct Module {
    int unused;
} module;

}  // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    return moduleName == nullptr ? reinterpret_cast<HMODULE>(&module) : nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(&module); }
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(&module); }
