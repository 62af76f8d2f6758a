/*
 * Resets and tears down the process-wide shell state, such as faults, message boxes, keys and the
 * program window, around a single test.
 */
#include "tests/support/shell_state.h"

#include "platform/win32.h"
#include "postfx/shell/app_window.h"
#include "tests/support/message_boxes.h"

namespace testing_support {

void startShellTest(platform::MessageBoxResponder answer) {
    platform::clearFaults();
    platform::answerMessageBoxes(answer);
    platform::clearRecordedMessageBoxes();
    appWindow.active = TRUE;
    appWindow.fullscreen = FALSE;
    // No key down, and no press left over from an earlier test.
    for (UINT code = 0; code < 256; ++code) {
        appWindow.keys[code] = 0;
        takeKeyPress(code);
    }
}

void endShellTest() {
    platform::stopTrace();
    platform::clearFaults();
    // Either handle alone is enough to need closing, as a test may stop half-way. The window goes
    // before its class, because Windows refuses to unregister a class still in use.
    if (appWindow.window != nullptr || appWindow.renderContext != nullptr) closeAppWindow();
    UnregisterClassA("VantryWindowClass", GetModuleHandleA(nullptr));
    platform::answerMessageBoxes(testing_support::refuseMessageBox);
}

}  // namespace testing_support
