// MessageBoxA as the page's HTML dialog; the program waits, letting the page run, until it is answered.

#include "platform/web/handles.h"

#include <emscripten.h>

// clang-format off
EM_ASYNC_JS(int, pageMessageBox, (const char* text, const char* caption, int type), {
    return await vantryPage.messageBox(UTF8ToString(text), UTF8ToString(caption), type);
});
// clang-format on

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    return pageMessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "Error", static_cast<int>(type));
}
