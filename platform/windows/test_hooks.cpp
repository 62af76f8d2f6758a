// The test hooks of a Windows test build, for the unit tests and the capture harness: message boxes
// recorded and answered, and GetTickCount held. The framework calls both through the import table that
// <windows.h> declares (__imp_MessageBoxA, __imp_GetTickCount); this file defines those two slots itself,
// so the linker takes them from here instead of from user32 and kernel32. Only test executables link it.

#include "platform/test_hooks.h"

#include <cstdio>

namespace {

platform::MessageBoxResponder responder = nullptr;
std::vector<platform::MessageBoxRecord> recorded;

bool tickHeld = false;
DWORD heldTicks = 0;

// Without a responder a box is not shown either, since nobody could answer it: as the Linux layer does
// without a display, caption and text go to standard error and the default answer is taken.
int WINAPI recordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    platform::MessageBoxRecord box{text != nullptr ? text : "", caption != nullptr ? caption : "", type,
                                   owner != nullptr};
    if (responder != nullptr) {
        recorded.push_back(box);
        return responder(recorded.back());
    }
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}

DWORD WINAPI heldTickCount(void) {
    if (tickHeld) return heldTicks;
    // The system's own count while none is held.
    static const auto systemTickCount = reinterpret_cast<DWORD(WINAPI*)(void)>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
    return systemTickCount();
}

}  // namespace

extern "C" {
decltype(&MessageBoxA) __imp_MessageBoxA = recordMessageBox;
decltype(&GetTickCount) __imp_GetTickCount = heldTickCount;
}

namespace platform {

void answerMessageBoxes(MessageBoxResponder answer) { responder = answer; }
const std::vector<MessageBoxRecord>& recordedMessageBoxes() { return recorded; }
void clearRecordedMessageBoxes() { recorded.clear(); }

void holdTickCount(DWORD ticks) {
    heldTicks = ticks;
    tickHeld = true;
}
void releaseTickCount() { tickHeld = false; }

}  // namespace platform
